#pragma once

// The main window on test devices: a device manager whose only device type is a test type (the
// window never opens the machine's devices), settings in memory or in a temporary file with the
// application's options, and helpers to read the saved keys back.
//
// Windows need an X display. CTest runs host_tests through WithVirtualDisplay.sh, which gives
// every run an Xvfb display of its own; where none can start, the window tests skip themselves.

#include "HostTestSupport.h"
#include "MessageLoopWait.h"
#include "OstrelSettingsFile.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TARNjuce_StandaloneFilterWindow.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace windowtest
{

/** Runs an X tool (xwininfo, xdotool, import) to its end while the message loop runs, so that
    the window answers whatever the tool makes the X server send it; its output, or empty when
    it did not start or did not end within the time given. */
inline juce::String runXTool (const juce::StringArray& command, int timeoutMs = 10000)
{
    juce::ChildProcess tool;

    if (! tool.start (command, juce::ChildProcess::wantStdOut))
        return {};

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (tool.isRunning() && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    if (tool.isRunning())
    {
        tool.kill();
        return {};
    }

    return tool.readAllProcessOutput();
}

inline bool hasXTool (const char* name)
{
    return juce::File ("/usr/bin").getChildFile (name).existsAsFile();
}

/** The native window of a desktop component, as the X tools name it ("0x..."), or empty. */
inline juce::String nativeWindowId (juce::Component& window)
{
    if (auto* peer = window.getPeer())
        return "0x" + juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle());

    return {};
}

/** The place that xwininfo's report on a window gives. */
inline juce::Rectangle<int> boundsInWindowInfo (const juce::String& info)
{
    const auto lines = juce::StringArray::fromLines (info);
    auto valueOf = [&] (const char* key)
    {
        for (auto& line : lines)
            if (line.trim().startsWith (key))
                return line.fromFirstOccurrenceOf (key, false, false).trim().getIntValue();

        return -1;
    };

    if (lines.isEmpty())
        return {};

    return { valueOf ("Absolute upper-left X:"), valueOf ("Absolute upper-left Y:"), valueOf ("Width:"), valueOf ("Height:") };
}

/** Where the X server has a native window (its inside, without the window manager's frame), in
    screen pixels, as xwininfo reports it; empty when the window or xwininfo is missing. */
inline juce::Rectangle<int> serverBounds (const juce::String& windowId)
{
    return boundsInWindowInfo (runXTool ({ "xwininfo", "-id", windowId }));
}

inline juce::Rectangle<int> serverBounds (juce::Component& window)
{
    const auto id = nativeWindowId (window);
    return id.isEmpty() ? juce::Rectangle<int>() : serverBounds (id);
}

using testsupport::waitFor;

/** Runs the message loop until the window system has placed a window that has just been shown,
    or made anew (as switching "always on top" does): the X server shows its native window, the
    window manager has framed it (it has set _NET_FRAME_EXTENTS), the window's place and size on
    the server have stayed the same for 300 ms, and the window knows them (its screen bounds are
    the server's). Until then a window can still be at the server's (0,0), moving or growing, and
    a click aimed at it lands elsewhere. A test clicks on, or checks the place of, a freshly shown
    or re-made window only after this. Whether it came within the time given (a loaded machine is
    slow), and if not, what was missing. */
inline ::testing::AssertionResult waitUntilPlaced (juce::Component& window, int timeoutMs = 20000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    juce::Rectangle<int> last;
    auto sameSince = juce::Time::getMillisecondCounter();
    juce::String missing;

    for (;;)
    {
        const auto id = nativeWindowId (window);
        const auto info = id.isEmpty() ? juce::String() : runXTool ({ "xwininfo", "-id", id });
        const auto now = boundsInWindowInfo (info);

        if (now != last)
        {
            last = now;
            sameSince = juce::Time::getMillisecondCounter();
        }

        if (id.isEmpty() || ! window.isShowing())
            missing = "the window is not on show";
        else if (! info.contains ("IsViewable"))
            missing = "the X server does not show it";
        else if (! runXTool ({ "xprop", "-id", id, "_NET_FRAME_EXTENTS" }).contains ("="))
            missing = "the window manager has not framed it";
        else if (juce::Time::getMillisecondCounter() - sameSince < 300)
            missing = "its place on the server " + now.toString() + " is still changing";
        else if (window.getScreenBounds() != now)
            missing = "it puts itself at " + window.getScreenBounds().toString() + ", the server at " + now.toString();
        else
            return ::testing::AssertionSuccess();

        if (juce::Time::getMillisecondCounter() >= end)
            return ::testing::AssertionFailure() << "the window was not placed within " << timeoutMs << " ms: " << missing;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    }
}

/** The window's place on the X server once the window system has placed it (waitUntilPlaced). */
inline juce::Rectangle<int> settledServerBounds (juce::Component& window)
{
    EXPECT_TRUE (waitUntilPlaced (window));
    return serverBounds (window);
}

/** The window manager's frame round a native window (_NET_FRAME_EXTENTS, read with xprop);
    empty when it has none or does not say. */
inline juce::BorderSize<int> frameExtents (const juce::String& windowId)
{
    const auto text = runXTool ({ "xprop", "-id", windowId, "_NET_FRAME_EXTENTS" });

    if (! text.contains ("="))
        return {};

    juce::StringArray sizes;
    sizes.addTokens (text.fromFirstOccurrenceOf ("=", false, false), ",", {});
    sizes.trim();

    if (sizes.size() != 4)
        return {};

    // left, right, top, bottom
    return { sizes[2].getIntValue(), sizes[0].getIntValue(), sizes[3].getIntValue(), sizes[1].getIntValue() };
}

/** The corner of the window manager's frame round the window, as the X server has it. */
inline juce::Point<int> serverFrameCorner (juce::Component& window)
{
    const auto frame = frameExtents (nativeWindowId (window));
    return serverBounds (window).getPosition() - juce::Point<int> (frame.getLeft(), frame.getTop());
}

/** A click of the first mouse button at a point of the screen, as a user makes it (xdotool). */
inline void clickOnScreen (juce::Point<int> point)
{
    runXTool ({ "xdotool", "mousemove", juce::String (point.x), juce::String (point.y), "click", "1" });
}

/** Where a component of a window is on the screen, worked out from where the X server has the
    window (the window's own idea of its place may lag behind the window manager's moves). */
inline juce::Point<int> serverCentreOf (juce::Component& component, juce::Component& window)
{
    const auto inWindow = window.getLocalArea (&component, component.getLocalBounds()).getCentre();
    return serverBounds (window).getPosition() + inWindow;
}

/** A picture of the whole virtual screen, for a human to look at when a window test fails. */
inline void saveScreenshot (const juce::String& name)
{
    if (hasXTool ("import"))
        if (const auto file = testsupport::newArtefactFile (name, ".png"); file != juce::File())
            runXTool ({ "import", "-window", "root", file.getFullPathName() });
}

inline bool hasDisplay()
{
    return ! juce::Desktop::getInstance().getDisplays().displays.isEmpty();
}

#define OSTREL_SKIP_WITHOUT_DISPLAY()                                                                      \
    if (! windowtest::hasDisplay())                                                                        \
        GTEST_SKIP() << "no X display: CTest runs these under Xvfb (tests/host/WithVirtualDisplay.sh)"

/** The test devices: "Six channels" (the default) and "Two channels", of one type whose devices
    serve input and output alike. Notes, as it is destroyed, whatever the test asks. */
class TestDeviceManager : public juce::AudioDeviceManager
{
public:
    /** With `otherType`, a second test type "Ostrel other" follows the first. */
    explicit TestDeviceManager (bool otherType = false) : withOtherType (otherType) {}

    ~TestDeviceManager() override
    {
        if (onDestruction)
            onDestruction();
    }

    /** The test types, each in a `SafelyReleasedDeviceType` as the program's types are. */
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        types.add (new SafelyReleasedDeviceType (std::make_unique<hosttest::FakeDeviceType> (
            "Ostrel test", false, std::vector<hosttest::FakeDeviceSpec> { hosttest::deviceSpec ("Six channels", 6, 6),
                                                                           hosttest::deviceSpec ("Two channels", 2, 2) })));

        if (withOtherType)
            types.add (new SafelyReleasedDeviceType (std::make_unique<hosttest::FakeDeviceType> (
                "Ostrel other", false, std::vector<hosttest::FakeDeviceSpec> { hosttest::deviceSpec ("Other six", 6, 6) })));
    }

    std::function<void()> onDestruction;

private:
    const bool withOtherType;
};

/** The saved set-up that names a device of the test type. */
inline juce::String setupXml (const juce::String& device)
{
    return "<DEVICESETUP deviceType=\"Ostrel test\" audioOutputDeviceName=\"" + device
           + "\" audioInputDeviceName=\"" + device + "\"/>";
}

/** A processor state in the settings' text form (base64 of the framework's binary XML). */
inline juce::String filterStateText (const juce::String& stateXml)
{
    const auto xml = juce::parseXML (stateXml);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    return block.toBase64Encoding();
}

/** The XML element that a "filterState" text holds, or null. */
inline std::unique_ptr<juce::XmlElement> decodeFilterState (const juce::String& text)
{
    juce::MemoryBlock block;

    if (! block.fromBase64Encoding (text) || block.getSize() == 0)
        return nullptr;

    return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
}

/** Settings in memory, key names compared without case as in the application's file. When the
    window deletes them (last of all), they leave a copy of what they hold in `finalCopy`. */
class RecordingSettings : public juce::PropertySet
{
public:
    explicit RecordingSettings (std::shared_ptr<juce::PropertySet> finalCopyToFill)
        : juce::PropertySet (true), finalCopy (std::move (finalCopyToFill))
    {
    }

    ~RecordingSettings() override { finalCopy->addAllPropertiesFrom (*this); }

private:
    std::shared_ptr<juce::PropertySet> finalCopy;
};

/** Builds main windows on the test devices and keeps an eye on their device managers. */
class WindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        OSTREL_SKIP_WITHOUT_DISPLAY();

        TARNStandaloneFilterWindow::deviceManagerMaker = [this]
        {
            auto manager = std::make_unique<TestDeviceManager> (withOtherDeviceType);
            manager->onDestruction = [this] { managerDestroyed(); };
            lastManager = manager.get();
            return std::unique_ptr<juce::AudioDeviceManager> (std::move (manager));
        };
    }

    void TearDown() override
    {
        window.reset();
        TARNStandaloneFilterWindow::deviceManagerMaker = nullptr;
        hosttest::drainMessages();
    }

    /** Called while the window's device manager is being destroyed. */
    virtual void managerDestroyed() {}

    /** Whether the windows made next offer a second test device type. */
    bool withOtherDeviceType = false;

    /** A window with settings in memory holding the given keys; what they hold when the window
        has gone is in `saved`. */
    TARNStandaloneFilterWindow& makeWindow (std::initializer_list<std::pair<const char*, juce::String>> keys)
    {
        auto settings = std::make_unique<RecordingSettings> (saved);

        for (auto& [key, value] : keys)
            settings->setValue (key, value);

        return makeWindow (std::move (settings));
    }

    /** A window with the given settings object (null allowed), which the window owns. */
    TARNStandaloneFilterWindow& makeWindow (std::unique_ptr<juce::PropertySet> settings)
    {
        window = std::make_unique<TARNStandaloneFilterWindow> ("Ostrel", juce::Colours::black, settings.release());
        return *window;
    }

    /** The keys the settings held when the window deleted them. */
    std::shared_ptr<juce::PropertySet> saved = std::make_shared<juce::PropertySet> (true);

    /** Dresses the window as the application does when it starts (the system's title bar,
        resizable without a corner resizer) and shows it; true once it is the active window and
        the window system has placed it. */
    ::testing::AssertionResult showAsTheApplicationDoes (TARNStandaloneFilterWindow& w)
    {
        w.setTitleBarButtonsRequired (juce::DocumentWindow::allButtons, true);
        w.setColour (juce::DocumentWindow::textColourId, juce::Colours::white);
        w.setUsingNativeTitleBar (true);
        w.setContentComponentSize (editor().getWidth(), editor().getHeight());
        w.setTitleBarTextCentred (true);
        w.setVisible (true);
        w.setResizable (true, false);
        return showAndActivate (w);
    }

    /** Shows the window and brings it to the front, as the application does; true once the
        window manager has made it the active window and the window system has placed it. */
    ::testing::AssertionResult showAndActivate (TARNStandaloneFilterWindow& w)
    {
        w.setVisible (true);
        w.toFront (true);

        if (! waitFor ([&] { return w.isActiveWindow(); }))
            return ::testing::AssertionFailure() << "the window manager did not make the window the active one";

        hosttest::drainMessages();
        return waitUntilPlaced (w);
    }

    OstrelAudioProcessor& processor() { return *dynamic_cast<OstrelAudioProcessor*> (window->getFilter()); }

    TarnjuceLoudnessAudioProcessorEditor& editor()
    {
        return *dynamic_cast<TarnjuceLoudnessAudioProcessorEditor*> (window->getFilter()->getActiveEditor());
    }

    std::unique_ptr<TARNStandaloneFilterWindow> window;
    TestDeviceManager* lastManager = nullptr;
    hosttest::LogCapture log;
};

/** Whether every reading of the current level (the momentary bar, the short-term pointer and
    value, the true-peak bars) has fallen to the bottom, as for silence (the bars' release and
    the pointer's glide approach it within a few seconds). */
inline bool liveReadingsFell (TarnjuceLoudnessAudioProcessorEditor& e)
{
    bool fell = e.momentaryMeter.getLevel() <= 0.05f && e.shortTermPointer.getValue() <= 0.05f
                && e.shortTermValueLabel.getText() == "-";

    for (auto& bar : e.tpMeters)
        fell = fell && bar.getLevel() <= 0.05f;

    return fell;
}

/** The live readings as text, for a failure message. */
inline juce::String liveReadings (TarnjuceLoudnessAudioProcessorEditor& e)
{
    juce::String text;
    text << "momentary bar " << e.momentaryMeter.getLevel() << ", short term " << e.shortTermValueLabel.getText()
         << " at " << e.shortTermPointer.getValue() << ", true-peak bars";

    for (auto& bar : e.tpMeters)
        text << " " << bar.getLevel();

    return text;
}

/** The programme's record as the editor shows it: integrated loudness, range, maxima, counts and
    the measured time. */
inline juce::String shownRecord (TarnjuceLoudnessAudioProcessorEditor& e)
{
    juce::String text;

    for (auto* label : { &e.programLoudnessValue, &e.loudnessRangeValue, &e.integratedValueLabel, &e.maxMomentaryValue,
                         &e.maxShortTermValue, &e.maxTruePeakValue, &e.momentaryHitsValue, &e.shortTermHitsValue,
                         &e.elapsedTimeLabel })
        text << label->getText() << "|";

    for (auto& label : e.tpValueLabels)
        text << label.getText() << "|";

    return text;
}

/** How many lines of the log contain the text. */
inline int linesContaining (const juce::StringArray& lines, const juce::String& text)
{
    int count = 0;

    for (auto& line : lines)
        count += line.contains (text) ? 1 : 0;

    return count;
}

} // namespace windowtest
