// Shows the editor for a processor in a real window and saves a screenshot of the window with
// each of the four pages chosen: the way to look at the meter without an audio device.
//
//   editor_screenshots OUTPUT_FOLDER      (needs an X display and ImageMagick's `import`)

#include "PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>

namespace
{
    // A visible, fixed-size window that shows the editor without owning it, so that main keeps
    // ownership of the editor.
    class ScreenshotWindow : public juce::DocumentWindow
    {
    public:
        explicit ScreenshotWindow (juce::Component& content)
            : juce::DocumentWindow ("Ostrel", juce::Colours::black, juce::DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar (true);
            // Passing true makes the window take the editor's size. The window does not delete the
            // editor, which is a local in main.
            setContentNonOwned (&content, true);
            setResizable (false, false);
            setTopLeftPosition (20, 20);
            setVisible (true);
        }

        // Left empty, so the close button does nothing while the shots are taken.
        void closeButtonPressed() override {}
    };

    bool capture (juce::Component& window, const juce::File& file)
    {
        auto* peer = window.getPeer();

        if (peer == nullptr)
            return false;

        // The native window handle is written in hexadecimal and handed to import with a 0x
        // prefix.
        const auto windowId = juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle());
        juce::ChildProcess import;

        if (! import.start (juce::StringArray { "import", "-window", "0x" + windowId, file.getFullPathName() }))
            return false;

        import.waitForProcessToFinish (20000);
        // The wait gives up after 20 seconds. Success needs a zero exit code and an output file
        // that exists.
        return import.getExitCode() == 0 && file.existsAsFile();
    }
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    OstrelAudioProcessor processor;
    TarnjuceLoudnessAudioProcessorEditor editor (&processor);
    ScreenshotWindow window (editor);

    const char* names[] = { "true-peak", "statistics", "settings", "about" };
    bool ok = true;

    for (int tab = 0; tab < 4; ++tab)
    {
        // The default argument sends a change message, so the editor switches page through its
        // listener once the message loop runs.
        editor.pageTabBar.setCurrentTabIndex (tab);
        // 700 ms of message loop lets that message arrive and the window repaint before the
        // capture.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (700);

        const auto file = folder.getChildFile (juce::String ("ostrel-") + names[tab] + ".png");

        if (! capture (window, file))
        {
            std::fprintf (stderr, "could not capture %s\n", file.getFullPathName().toRawUTF8());
            ok = false;
        }
        else
        {
            std::printf ("%s\n", file.getFullPathName().toRawUTF8());
        }
    }

    // The exit code is 0 only if all four captures worked, 1 if any failed, and 2 for wrong usage.
    return ok ? 0 : 1;
}
