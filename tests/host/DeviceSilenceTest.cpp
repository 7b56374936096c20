// The main window when its device stops delivering audio: a device that hangs (no more blocks,
// nothing announced) and one that stops by itself from a thread of its own, as a JACK device does
// when its server shuts down. Six tones play into the meter from a thread that runs the test
// device's blocks at the device's pace; the real window, editor and message loop do the rest.

#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace hosttest;

namespace
{
    /** Runs blocks of the test device from a thread of its own, one block per block period, as a
        device's audio thread does: a tone on each input, 6 + 3k dB below full scale on input k
        (the tone has whole periods in each block, so every block is the same). Hangs (delivers
        nothing, announces nothing) while `hung` is set. */
    class BlockFeeder : public juce::Thread
    {
    public:
        explicit BlockFeeder (FakeDevice& d)
            : juce::Thread ("test device blocks"), device (d),
              inputs (6, d.getCurrentBufferSizeSamples()), outputs (6, d.getCurrentBufferSizeSamples())
        {
            const int length = inputs.getNumSamples();

            for (int k = 0; k < 6; ++k)
                for (int i = 0; i < length; ++i)
                    inputs.setSample (k, i, (float) (std::pow (10.0, (-6.0 - 3.0 * k) / 20.0)
                                                     * std::sin (2.0 * juce::MathConstants<double>::pi * 8.0 * i / length)));

            startThread();
        }

        ~BlockFeeder() override { stopThread (2000); }

        void run() override
        {
            const double periodMs = 1000.0 * inputs.getNumSamples() / device.getCurrentSampleRate();
            auto next = juce::Time::getMillisecondCounterHiRes();

            while (! threadShouldExit())
            {
                if (! hung)
                    device.runBlock (inputs, outputs);

                next += periodMs;
                const auto wait = next - juce::Time::getMillisecondCounterHiRes();

                if (wait > 0)
                    juce::Thread::wait ((int) std::ceil (wait));
            }
        }

        std::atomic<bool> hung { false };

    private:
        FakeDevice& device;
        juce::AudioBuffer<float> inputs, outputs;
    };

    class DeviceSilence : public windowtest::WindowTest
    {
    protected:
        void SetUp() override
        {
            WindowTest::SetUp();

            if (IsSkipped())
                return;

            FakeDevice::deletedWhileClosing = 0;
            makeWindow ({ { "audioSetup", windowtest::setupXml ("Six channels") },
                          { "filterState", windowtest::filterStateText ("<MYPLUGINSETTINGS settingsInputLayout=\"0;1;2;3;4;5;\""
                                                                        " settingsOutputLayout=\"0;1;2;3;4;5;\"/>") } });
            ASSERT_TRUE (window->getDeviceOpenError().isEmpty()) << window->getDeviceOpenError();
            device = asFakeDevice (window->getDeviceManager()->getCurrentAudioDevice());
            ASSERT_NE (device, nullptr);
            ASSERT_TRUE (device->isPlaying());

            // The play button on; the tones play until the short-term loudness shows.
            editor().playStopButton.triggerClick();
            feeder = std::make_unique<BlockFeeder> (*device);
            ASSERT_TRUE (windowtest::waitFor ([&] { return editor().shortTermValueLabel.getText() != "-"
                                                           && editor().tpMeters[0].getLevel() > 0.5f; }, 10000))
                << "the tones are measured";
        }

        void TearDown() override
        {
            feeder.reset();
            WindowTest::TearDown();
        }

        int linesContaining (const juce::String& text) const { return windowtest::linesContaining (log.lines, text); }
        bool liveReadingsFell() { return windowtest::liveReadingsFell (editor()); }
        juce::String liveReadings() { return windowtest::liveReadings (editor()); }
        juce::String record() { return windowtest::shownRecord (editor()); }

        juce::String logText() const { return log.lines.joinIntoString ("\n"); }

        FakeDevice* device = nullptr;
        std::unique_ptr<BlockFeeder> feeder;

        static constexpr const char* noAudioLine = "No audio arrives from the audio device \"Six channels\" (Ostrel test)";
        static constexpr const char* againLine = "Audio arrives again from the audio device \"Six channels\" (Ostrel test)";
        static constexpr const char* stopLine = "The audio device \"Six channels\" (Ostrel test) has stopped by itself";
    };
}

// The device hangs: no block arrives and nothing is announced. The live readings fall as for
// silence while the record stands, the log says so once; when blocks arrive again the meter
// measures them with no action of the user's, and the log says that once.
TEST_F (DeviceSilence, AHungDeviceLetsTheLiveReadingsFallAndIsMeasuredAgainWhenItResumes)
{
    feeder->hung = true;

    // The last blocks' windows reach the record within a few of the loudness thread's passes.
    juce::Thread::sleep (300);
    ASSERT_TRUE (windowtest::waitFor ([&] { return linesContaining (noAudioLine) == 1; }, 3000)) << logText();
    const auto before = record();

    EXPECT_TRUE (windowtest::waitFor ([&] { return liveReadingsFell(); }, 5000)) << liveReadings();

    windowtest::waitFor ([] { return false; }, 600);
    const auto during = record();
    const auto elapsed = editor().elapsedTimeLabel.getText();
    EXPECT_EQ (during, before) << "the programme's record stands";
    EXPECT_NE (editor().programLoudnessValue.getText(), "-");
    EXPECT_NE (editor().maxTruePeakValue.getText(), "-");
    EXPECT_EQ (linesContaining (noAudioLine), 1) << logText();
    EXPECT_EQ (linesContaining ("Audio arrives again"), 0) << logText();
    EXPECT_EQ (asFakeDevice (window->getDeviceManager()->getCurrentAudioDevice()), device) << "a hung device is not let go";

    feeder->hung = false;
    ASSERT_TRUE (windowtest::waitFor ([&] { return linesContaining (againLine) == 1; }, 3000)) << logText();
    EXPECT_TRUE (windowtest::waitFor ([&] { return editor().momentaryMeter.getLevel() > 0.5f && editor().tpMeters[0].getLevel() > 0.5f
                                                   && editor().shortTermValueLabel.getText() != "-"; }, 5000))
        << liveReadings();
    EXPECT_TRUE (windowtest::waitFor ([&] { return editor().elapsedTimeLabel.getText() != elapsed; }, 3000)) << "measured again";
    EXPECT_EQ (linesContaining (noAudioLine), 1) << logText();
    EXPECT_EQ (window->getAudioSettingsDialog(), nullptr);
}

// The hung device is prepared again (the user picks another block size, and the device restarts
// with it) and still delivers nothing: the log says once that no audio arrives, and not that it
// arrives again until blocks do.
TEST_F (DeviceSilence, ADeviceThatIsPreparedAgainButDeliversNothingStaysWithoutAudio)
{
    feeder->hung = true;
    ASSERT_TRUE (windowtest::waitFor ([&] { return linesContaining (noAudioLine) == 1; }, 3000)) << logText();

    auto* manager = window->getDeviceManager();
    auto setup = manager->getAudioDeviceSetup();
    setup.bufferSize = 480;
    ASSERT_EQ (manager->setAudioDeviceSetup (setup, true), juce::String());
    ASSERT_EQ (asFakeDevice (manager->getCurrentAudioDevice()), device);
    ASSERT_TRUE (device->isPlaying());
    ASSERT_EQ (device->getCurrentBufferSizeSamples(), 480);

    // Clearly longer than the window's look at arriving audio and the silence limit together.
    windowtest::waitFor ([] { return false; }, 2500);
    EXPECT_EQ (linesContaining ("Audio arrives again"), 0) << logText();
    EXPECT_EQ (linesContaining (noAudioLine), 1) << logText();
    EXPECT_TRUE (windowtest::waitFor ([&] { return liveReadingsFell(); }, 5000)) << liveReadings();
    EXPECT_EQ (linesContaining ("Audio arrives again"), 0) << logText();

    // Blocks of the new size arrive.
    feeder.reset();
    feeder = std::make_unique<BlockFeeder> (*device);
    ASSERT_TRUE (windowtest::waitFor ([&] { return linesContaining (againLine) == 1; }, 3000)) << logText();
    EXPECT_TRUE (windowtest::waitFor ([&] { return editor().momentaryMeter.getLevel() > 0.5f; }, 5000)) << liveReadings();
    EXPECT_EQ (linesContaining (noAudioLine), 1) << logText();
}

// The device stops by itself from a thread of its own, as JACK's does when its server shuts down:
// the device manager's notice, not a later look, has the stop logged; the device is let go (and
// the audio settings opened) once its own thread, which comes back into it after it reads closed,
// has ended. The saved set-up stays. The live readings fall while the record stands.
TEST_F (DeviceSilence, ADeviceThatStopsByItselfIsNoticedOnItsNoticeAndTheLiveReadingsFall)
{
    // (The device delivers nothing from its stop on.)
    feeder.reset();
    device->stopByItself();

    // The thread needs nothing of the message thread; the notice waits, posted, meanwhile.
    for (int i = 0; i < 400 && ! device->hasClosedByItself(); ++i)
        juce::Thread::sleep (5);

    ASSERT_TRUE (device->hasClosedByItself());

    // The notice is a message of the device manager's: delivering what is posted is enough.
    drainMessages();
    EXPECT_EQ (linesContaining (stopLine), 1) << logText();
    EXPECT_TRUE (windowtest::waitFor ([&] { return window->getDeviceManager()->getCurrentAudioDevice() == nullptr
                                                    && window->getAudioSettingsDialog() != nullptr; }, 3000));
    EXPECT_EQ (FakeDevice::deletedWhileClosing.load(), 0);
    device = nullptr;

    const auto before = record();
    EXPECT_TRUE (windowtest::waitFor ([&] { return liveReadingsFell(); }, 5000)) << liveReadings();
    EXPECT_EQ (record(), before);
    EXPECT_TRUE (windowtest::waitFor ([&] { return linesContaining (noAudioLine) == 1; }, 3000)) << logText();
    EXPECT_EQ (linesContaining (stopLine), 1) << logText();
    EXPECT_EQ (FakeDevice::deletedWhileClosing.load(), 0);

    feeder.reset();
    window.reset();
    const auto setup = saved->getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName"), "Six channels");
}

// The stop is announced while the device's own thread is still closing it: the window takes it for
// stopped only once that thread has marked it closed, and lets it go only once that thread (which
// comes back into it afterwards) has ended. Choosing the device again opens a new one.
TEST_F (DeviceSilence, ADeviceIsLetGoOnlyWhenItsOwnThreadHasEndedAndIsOpenedAnewWhenChosen)
{
    feeder.reset();
    device->stopByItself (true);

    windowtest::waitFor ([] { return false; }, 600);
    EXPECT_EQ (asFakeDevice (window->getDeviceManager()->getCurrentAudioDevice()), device) << "let go while its thread closes it";
    EXPECT_EQ (linesContaining ("has stopped"), 0) << logText();
    EXPECT_EQ (FakeDevice::deletedWhileClosing.load(), 0);

    if (asFakeDevice (window->getDeviceManager()->getCurrentAudioDevice()) == device)
        device->finishClosing();

    EXPECT_TRUE (windowtest::waitFor ([&] { return linesContaining (stopLine) == 1; }, 2000)) << logText();
    EXPECT_TRUE (windowtest::waitFor ([&] { return window->getDeviceManager()->getCurrentAudioDevice() == nullptr; }, 2000));
    EXPECT_TRUE (windowtest::waitFor ([&] { return window->getAudioSettingsDialog() != nullptr; }, 2000));
    EXPECT_EQ (FakeDevice::deletedWhileClosing.load(), 0);

    // The user chooses the same device again in the dialog: a new device opens.
    auto* selector = window->getAudioSettingsDialog() != nullptr
                         ? dynamic_cast<TARNAudioDeviceSelectorComponent*> (window->getAudioSettingsDialog()->getContentComponent())
                         : nullptr;
    ASSERT_NE (selector, nullptr);
    ASSERT_NE (selector->getSettingsPanel(), nullptr);
    auto* outputs = selector->getSettingsPanel()->getOutputDeviceCombo();
    ASSERT_NE (outputs, nullptr);
    outputs->setText ("Six channels", juce::sendNotificationAsync);
    drainMessages();

    // (The stopped device is gone now; the new one may even sit where it was.)
    auto* reopened = asFakeDevice (window->getDeviceManager()->getCurrentAudioDevice());
    device = nullptr;
    ASSERT_NE (reopened, nullptr);
    EXPECT_FALSE (reopened->hasClosedByItself());
    EXPECT_TRUE (reopened->isOpen());
    EXPECT_EQ (FakeDevice::deletedWhileClosing.load(), 0);
}

//==============================================================================
// Every path that lets go of a device lets go of one that stopped by itself only once its own
// thread, which comes back into it after it reads closed, has ended: a device choice, a type
// switch, a change of rate or buffer size in the audio settings, and quitting. Each choice is
// delivered as the framework delivers a pick, asynchronously, and comes just after the device
// read closed, before the window's own look at the stop.
namespace
{
    enum class LetGoPath { deviceChosen, typeSwitched, sampleRateChosen, bufferSizeChosen, quit };

    struct LetGoCase
    {
        const char* name;
        LetGoPath path;
    };

    class StoppedDeviceLetGo : public DeviceSilence,
                               public ::testing::WithParamInterface<LetGoCase>
    {
    protected:
        void SetUp() override
        {
            withOtherDeviceType = true;
            DeviceSilence::SetUp();
        }

        TARNAudioDeviceSelectorComponent* openSettings()
        {
            showAudioSetup (window.get());
            drainMessages();
            auto* dialog = window->getAudioSettingsDialog();
            return dialog != nullptr ? dynamic_cast<TARNAudioDeviceSelectorComponent*> (dialog->getContentComponent()) : nullptr;
        }
    };
}

TEST_P (StoppedDeviceLetGo, OnlyOnceItsOwnThreadHasEnded)
{
    const auto path = GetParam().path;
    AlertCapture alerts;

    auto* selector = openSettings();
    ASSERT_NE (selector, nullptr);
    auto* panel = selector->getSettingsPanel();
    ASSERT_NE (panel, nullptr);
    ASSERT_NE (panel->getSampleRateCombo(), nullptr);
    ASSERT_NE (panel->getBufferSizeCombo(), nullptr);
    ASSERT_NE (selector->getTypeCombo(), nullptr);
    feeder.reset();

    // The user's pick, posted as the framework posts it.
    switch (path)
    {
        case LetGoPath::deviceChosen:     panel->getOutputDeviceCombo()->setText ("Two channels", juce::sendNotificationAsync); break;
        case LetGoPath::typeSwitched:     selector->getTypeCombo()->setSelectedId (2, juce::sendNotificationAsync); break;
        case LetGoPath::sampleRateChosen: panel->getSampleRateCombo()->setSelectedId (44100, juce::sendNotificationAsync); break;
        case LetGoPath::bufferSizeChosen: panel->getBufferSizeCombo()->setSelectedId (256, juce::sendNotificationAsync); break;
        case LetGoPath::quit:             break;
    }

    device->stopByItself();

    for (int i = 0; i < 400 && ! device->hasClosedByItself(); ++i)
        juce::Thread::sleep (5);

    ASSERT_TRUE (device->hasClosedByItself());

    if (path == LetGoPath::quit)
    {
        device = nullptr;
        window.reset();
        EXPECT_EQ (FakeDevice::deletedWhileClosing.load(), 0);
        const auto setup = saved->getXmlValue ("audioSetup");
        ASSERT_NE (setup, nullptr);
        EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName"), "Six channels") << "the saved set-up stays";
        return;
    }

    drainMessages();
    device = nullptr;
    EXPECT_EQ (FakeDevice::deletedWhileClosing.load(), 0);

    auto* manager = window->getDeviceManager();
    auto* current = manager->getCurrentAudioDevice();

    switch (path)
    {
        case LetGoPath::deviceChosen:
            ASSERT_NE (current, nullptr);
            EXPECT_EQ (current->getName(), "Two channels");
            EXPECT_TRUE (current->isOpen());
            EXPECT_TRUE (alerts.alerts.empty());
            break;

        case LetGoPath::typeSwitched:
            EXPECT_EQ (manager->getCurrentAudioDeviceType(), "Ostrel other");
            ASSERT_NE (current, nullptr);
            EXPECT_EQ (current->getName(), "Other six");
            EXPECT_TRUE (current->isOpen());
            EXPECT_TRUE (alerts.alerts.empty());
            break;

        case LetGoPath::sampleRateChosen:
        case LetGoPath::bufferSizeChosen:
            // The stopped device does not open again: the choice reports the device's reason,
            // and the device is let go.
            EXPECT_EQ (current, nullptr);
            ASSERT_EQ (alerts.alerts.size(), 1u);
            EXPECT_EQ (alerts.alerts[0].message, "Fake device Six channels has stopped");
            break;

        case LetGoPath::quit:
            break;
    }

    // The window's own look at the stop comes afterwards.
    drainMessages();
    EXPECT_EQ (FakeDevice::deletedWhileClosing.load(), 0);
}

INSTANTIATE_TEST_SUITE_P (EveryPath, StoppedDeviceLetGo,
                          ::testing::Values (LetGoCase { "DeviceChosen", LetGoPath::deviceChosen },
                                             LetGoCase { "TypeSwitched", LetGoPath::typeSwitched },
                                             LetGoCase { "SampleRateChosen", LetGoPath::sampleRateChosen },
                                             LetGoCase { "BufferSizeChosen", LetGoPath::bufferSizeChosen },
                                             LetGoCase { "Quit", LetGoPath::quit }),
                          [] (const auto& info) { return std::string (info.param.name); });
