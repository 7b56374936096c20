#pragma once

// The main window on test devices: a device manager whose only device type is a test type (the
// window never opens the machine's devices), settings in memory or in a temporary file with the
// application's options, and helpers to read the saved keys back.
//
// Windows need an X display. CTest runs host_tests through WithVirtualDisplay.sh, which gives
// every run an Xvfb display of its own; where none can start, the window tests skip themselves.

#include "HostTestSupport.h"
#include "OstrelSettingsFile.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "TARNjuce_StandaloneFilterWindow.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace windowtest
{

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
    ~TestDeviceManager() override
    {
        if (onDestruction)
            onDestruction();
    }

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override
    {
        types.add (new hosttest::FakeDeviceType ("Ostrel test", false,
                                                 { hosttest::deviceSpec ("Six channels", 6, 6),
                                                   hosttest::deviceSpec ("Two channels", 2, 2) }));
    }

    std::function<void()> onDestruction;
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
            auto manager = std::make_unique<TestDeviceManager>();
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

    /** Shows the window and brings it to the front, as the application does; true once the
        window manager has made it the active window (within two seconds). */
    bool showAndActivate (TARNStandaloneFilterWindow& w)
    {
        w.setVisible (true);
        w.toFront (true);

        for (int i = 0; i < 100 && ! w.isActiveWindow(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

        hosttest::drainMessages();
        return w.isActiveWindow();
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

} // namespace windowtest
