// The end-to-end test's helper: writes and reads the application's settings file in the
// framework's own formats (the processor state is base64 of the framework's binary XML, which a
// shell cannot produce), and compares a recording of the meter's outputs with the signal that was
// played into its inputs.
//
//   ostrel_e2e_tool write FILE [key=value]...        keys: filterState=<state XML>,
//                                                    audioSetup=<DEVICESETUP XML>, others as text
//   ostrel_e2e_tool read FILE KEY                    prints the value; filterState as its XML
//   ostrel_e2e_tool compare SOURCE RECORDING MAP     MAP: for each recorded channel, the source
//                                                    channel it must carry, e.g. "0,1,2,3,4,5"
//   ostrel_e2e_tool close WINDOW                     asks the window manager to close the window,
//                                                    as its close button does (xdotool cannot)

#include "OstrelSettingsFile.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_core/juce_core.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iostream>

namespace
{
    int fail (const juce::String& message)
    {
        std::cerr << "ostrel_e2e_tool: " << message << std::endl;
        return 1;
    }

    int writeSettings (const juce::File& file, const juce::StringArray& assignments)
    {
        file.getParentDirectory().createDirectory();
        juce::PropertiesFile settings (file, ostrelSettingsOptions());

        for (const auto& assignment : assignments)
        {
            const auto key = assignment.upToFirstOccurrenceOf ("=", false, false);
            const auto value = assignment.fromFirstOccurrenceOf ("=", false, false);

            if (key.isEmpty() || ! assignment.containsChar ('='))
                return fail ("not a key=value pair: " + assignment);

            if (key.equalsIgnoreCase ("filterState"))
            {
                const auto xml = juce::parseXML (value);

                if (xml == nullptr)
                    return fail ("filterState is not XML");

                juce::MemoryBlock state;
                juce::AudioProcessor::copyXmlToBinary (*xml, state);
                settings.setValue (key, state.toBase64Encoding());
            }
            else if (key.equalsIgnoreCase ("audioSetup"))
            {
                const auto xml = juce::parseXML (value);

                if (xml == nullptr)
                    return fail ("audioSetup is not XML");

                settings.setValue (key, xml.get());
            }
            else
            {
                settings.setValue (key, value);
            }
        }

        return settings.saveIfNeeded() ? 0 : fail ("cannot write " + file.getFullPathName());
    }

    int readSetting (const juce::File& file, const juce::String& key)
    {
        if (! file.existsAsFile())
            return fail ("no file " + file.getFullPathName());

        juce::PropertiesFile settings (file, ostrelSettingsOptions());

        if (! settings.containsKey (key))
            return fail ("no key " + key);

        auto value = settings.getValue (key);

        if (key.equalsIgnoreCase ("filterState"))
        {
            juce::MemoryBlock state;

            if (! state.fromBase64Encoding (value))
                return fail ("filterState is not base64");

            const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());

            if (xml == nullptr)
                return fail ("filterState holds no XML");

            value = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
        }

        std::cout << value << std::endl;
        return 0;
    }

    std::unique_ptr<juce::AudioFormatReader> openAudio (juce::AudioFormatManager& formats, const juce::File& file)
    {
        return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file));
    }

    int firstNonZeroFrame (const juce::AudioBuffer<float>& buffer)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                if (buffer.getSample (ch, i) != 0.0f)
                    return i;

        return -1;
    }

    // The recording starts before the signal and ends after it; the meter delays every channel
    // alike, so the first sound in the recording is the first sample of the signal. Every
    // recorded channel must then hold its source channel sample for sample, bit for bit, and
    // silence after the signal's end.
    int compareRecording (const juce::File& sourceFile, const juce::File& recordingFile, const juce::String& mapText)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        auto sourceReader = openAudio (formats, sourceFile);
        auto recordingReader = openAudio (formats, recordingFile);

        if (sourceReader == nullptr || recordingReader == nullptr)
            return fail ("cannot read the source or the recording");

        juce::StringArray mapFields;
        mapFields.addTokens (mapText, ",", {});
        const int recordedChannels = (int) recordingReader->numChannels;

        if (mapFields.size() != recordedChannels)
            return fail ("the map names " + juce::String (mapFields.size()) + " channels, the recording has "
                         + juce::String (recordedChannels));

        juce::AudioBuffer<float> source ((int) sourceReader->numChannels, (int) sourceReader->lengthInSamples);
        juce::AudioBuffer<float> recording (recordedChannels, (int) recordingReader->lengthInSamples);
        sourceReader->read (&source, 0, source.getNumSamples(), 0, true, true);
        recordingReader->read (&recording, 0, recording.getNumSamples(), 0, true, true);

        const int sourceStart = firstNonZeroFrame (source);
        const int offset = firstNonZeroFrame (recording);

        if (sourceStart < 0)
            return fail ("the source is silent");

        if (offset < 0)
            return fail ("the recording is silent");

        const int start = offset - sourceStart;

        if (start < 0 || start + source.getNumSamples() > recording.getNumSamples())
            return fail ("the recording (" + juce::String (recording.getNumSamples()) + " frames, sound from frame "
                         + juce::String (offset) + ") does not hold the whole signal ("
                         + juce::String (source.getNumSamples()) + " frames)");

        int failures = 0;

        for (int ch = 0; ch < recordedChannels; ++ch)
        {
            const int from = mapFields[ch].getIntValue();
            int differing = 0, firstDifference = -1;
            double largestDifference = 0.0;

            for (int i = 0; i < recording.getNumSamples(); ++i)
            {
                const int sourceIndex = i - start;
                const float expected = (from >= 0 && sourceIndex >= 0 && sourceIndex < source.getNumSamples())
                                           ? source.getSample (from, sourceIndex)
                                           : 0.0f;
                const float got = recording.getSample (ch, i);

                if (std::memcmp (&expected, &got, sizeof (float)) != 0 && ! (expected == 0.0f && got == 0.0f))
                {
                    if (differing++ == 0)
                        firstDifference = i;

                    largestDifference = std::max (largestDifference, std::abs ((double) got - (double) expected));
                }
            }

            std::cout << "channel " << ch << " <- source " << from << ": "
                      << (differing == 0 ? juce::String ("bit-exact")
                                         : juce::String (differing) + " samples differ, first at frame "
                                               + juce::String (firstDifference) + ", by up to "
                                               + juce::String (largestDifference * 8388608.0, 3) + " steps of 2^-23")
                      << std::endl;

            failures += differing > 0 ? 1 : 0;
        }

        std::cout << "signal at frame " << start << " of " << recording.getNumSamples() << std::endl;
        return failures == 0 ? 0 : 1;
    }

    // A pager's request (_NET_CLOSE_WINDOW) to the window manager, which then asks the
    // application to close the window (WM_DELETE_WINDOW), as when the user clicks the close button.
    int closeWindow (const juce::String& windowText)
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return fail ("no X display");

        const auto window = (Window) windowText.getLargeIntValue();
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom (display, "_NET_CLOSE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = CurrentTime;
        event.xclient.data.l[1] = 2;   // the request comes from a pager, on the user's behalf

        const auto sent = XSendEvent (display, DefaultRootWindow (display), False,
                                      SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XSync (display, False);
        XCloseDisplay (display);
        return sent != 0 ? 0 : fail ("the request could not be sent");
    }
}

int main (int argc, char** argv)
{
    // The properties file saves through the message thread's timers.
    juce::ScopedJuceInitialiser_GUI framework;
    const juce::StringArray args (argv + 1, argc - 1);

    if (args.size() >= 2 && args[0] == "write")
        return writeSettings (juce::File (args[1]), juce::StringArray (args.begin() + 2, args.size() - 2));

    if (args.size() == 3 && args[0] == "read")
        return readSetting (juce::File (args[1]), args[2]);

    if (args.size() == 4 && args[0] == "compare")
        return compareRecording (juce::File (args[1]), juce::File (args[2]), args[3]);

    if (args.size() == 2 && args[0] == "close")
        return closeWindow (args[1]);

    std::cerr << "usage: ostrel_e2e_tool write FILE [key=value]... | read FILE KEY | compare SOURCE RECORDING MAP"
              << " | close WINDOW"
              << std::endl;
    return 2;
}
