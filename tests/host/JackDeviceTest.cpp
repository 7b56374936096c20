// The dialog and the main window on a real device: a JACK server with its dummy backend (six
// capture and six playback ports at 48 kHz) that the test starts under a server name of its own
// and stops at the end. JUCE lists the server's ports as the JACK device "system"; the dialog's
// channel selectors decide which of them the meter's client is connected to, and the meter must
// find its channels among whatever ports are connected in the end (JACK runs every connected
// port of the client).

#include "HostTestSupport.h"
#include "PluginProcessor.h"
#include "TARNAudioDeviceSelectorComponent.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <atomic>
#include <cmath>

#include <csignal>
#include <cstring>
#include <functional>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace hosttest;

namespace
{
    /** A jackd process with the dummy backend, stopped (SIGTERM, then SIGKILL) when destroyed. */
    class DummyJackServer
    {
    public:
        DummyJackServer()
            : name ("ostrel-test-" + juce::String ((int) ::getpid())),
              logFile (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name + ".log"))
        {
        }

        ~DummyJackServer() { stop(); logFile.deleteFile(); }

        /** Starts jackd; false (with the reason) when it cannot run here. */
        bool start (juce::String& reason)
        {
            // Every JACK client of this process, JUCE's included, talks to this server only.
            ::setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
            ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

            const char* args[] = { "jackd", "-n", name.toRawUTF8(), "--no-realtime",
                                   "-d", "dummy", "-r", "48000", "-p", "512", "-C", "6", "-P", "6", nullptr };

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 1, logFile.getFullPathName().toRawUTF8(),
                                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2 (&actions, 1, 2);
            posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

            const auto result = posix_spawnp (&pid, "jackd", &actions, nullptr, const_cast<char**> (args), environ);
            posix_spawn_file_actions_destroy (&actions);

            if (result != 0)
            {
                pid = -1;
                reason = "jackd could not be started (" + juce::String (std::strerror (result)) + ")";
                return false;
            }

            // Ready when JUCE's JACK type lists the server's ports as the device "system".
            std::unique_ptr<juce::AudioIODeviceType> jack (juce::AudioIODeviceType::createAudioIODeviceType_JACK());

            // (Until the server is up, every attempt makes libjack print a complaint.)
            juce::Thread::sleep (300);

            for (int attempt = 0; attempt < 100; ++attempt)
            {
                if (hasExited())
                {
                    reason = "jackd exited at start: " + logFile.loadFileAsString().trim();
                    return false;
                }

                jack->scanForDevices();

                if (jack->getDeviceNames (true).contains ("system") && jack->getDeviceNames (false).contains ("system"))
                    return true;

                juce::Thread::sleep (100);
            }

            reason = "jackd did not answer within 10 s: " + logFile.loadFileAsString().trim();
            return false;
        }

        void stop()
        {
            if (pid <= 0)
                return;

            ::kill (pid, SIGTERM);

            for (int i = 0; i < 50 && ! hasExited(); ++i)
                juce::Thread::sleep (100);

            if (pid > 0)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
                pid = -1;
            }
        }

        const juce::String name;

    private:
        bool hasExited()
        {
            if (pid <= 0)
                return true;

            if (::waitpid (pid, nullptr, WNOHANG) == pid)
            {
                pid = -1;
                return true;
            }

            return false;
        }

        juce::File logFile;
        pid_t pid = -1;
    };

    /** Runs the message loop until the condition holds (JACK reports connections from its own
        thread) or five seconds have passed. */
    bool pumpUntil (const std::function<bool()>& condition)
    {
        const auto end = juce::Time::getMillisecondCounter() + 5000;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() > end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        drainMessages();
        return condition();
    }

    juce::String text (const int32_t* v)
    {
        juce::StringArray parts;
        for (int i = 0; i < 6; ++i)
            parts.add (juce::String (v[i]));
        return "{" + parts.joinIntoString (",") + "}";
    }
}

TEST (JackDummyDevice, SelectorsDecideTheConnectedPorts)
{
    DummyJackServer server;
    juce::String reason;

    if (! server.start (reason))
        GTEST_SKIP() << "no JACK server with the dummy backend can run here: " << reason;

    {
        AlertCapture alerts;
        LogCapture log;

        auto manager = std::make_unique<juce::AudioDeviceManager>();
        manager->addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK()));
        ASSERT_EQ (manager->initialise (6, 6, nullptr, false), juce::String());

        auto* device = manager->getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getTypeName(), "JACK");
        EXPECT_EQ (device->getName(), "system");
        EXPECT_EQ (device->getInputChannelNames().size(), 6);
        EXPECT_EQ (device->getOutputChannelNames().size(), 6);
        EXPECT_EQ (device->getCurrentSampleRate(), 48000.0);
        EXPECT_EQ (device->getCurrentBufferSizeSamples(), 512);

        // A meter restored with the full 5.1 routing on both sides.
        OstrelAudioProcessor processor;
        const int identity[6] = { 0, 1, 2, 3, 4, 5 };
        processor.saveNewInputStateVector (identity);
        processor.saveNewOutputStateVector (identity);

        auto dialog = std::make_unique<TARNAudioDeviceSelectorComponent> (*manager, 6, 6, 6, 6, false, false, &processor);
        dialog->setSize (615, 610);

        auto activeIn = [&] { auto* d = manager->getCurrentAudioDevice(); return d != nullptr ? bitsText (d->getActiveInputChannels()) : juce::String ("no device"); };
        auto activeOut = [&] { auto* d = manager->getCurrentAudioDevice(); return d != nullptr ? bitsText (d->getActiveOutputChannels()) : juce::String ("no device"); };

        EXPECT_TRUE (pumpUntil ([&] { return activeIn() == "{0,1,2,3,4,5}" && activeOut() == "{0,1,2,3,4,5}"; }))
            << "in " << activeIn() << ", out " << activeOut();

        auto* panel = dialog->getSettingsPanel();
        ASSERT_NE (panel, nullptr);
        auto& in = *panel->getInputChannelSelector();
        auto& out = *panel->getOutputChannelSelector();

        EXPECT_EQ (in.getChannelNames().size(), 6);
        EXPECT_EQ (out.getChannelNames().size(), 6);
        EXPECT_EQ (panel->getInputDeviceCombo()->getText(), "system");
        EXPECT_EQ (panel->getOutputDeviceCombo()->getText(), "system");
        EXPECT_EQ (panel->getSampleRateCombo()->getText(), "48000 Hz");
        EXPECT_EQ (panel->getBufferSizeCombo()->getText(), "512 samples (10.7 ms)");

        // The user takes C and LFE off the input side and L off the output side.
        in.getSlotCombo (2)->setSelectedId (-1);
        in.getSlotCombo (3)->setSelectedId (-1);
        out.getSlotCombo (0)->setSelectedId (-1);

        EXPECT_TRUE (pumpUntil ([&] { return activeIn() == "{0,1,4,5}" && activeOut() == "{1,2,3,4,5}"; }))
            << "in " << activeIn() << ", out " << activeOut();
        EXPECT_EQ (text (processor.inputStateVector), "{0,1,-1,-1,4,5}");
        EXPECT_EQ (text (processor.inputChannelsVector), "{0,1,-1,-1,2,3}");
        EXPECT_EQ (text (processor.outputStateVector), "{-1,1,2,3,4,5}");

        // Then routes capture 3 to RS after all: it is greyed out in the other slots.
        in.getSlotCombo (5)->setSelectedId (3);

        EXPECT_TRUE (pumpUntil ([&] { return activeIn() == "{0,1,2,4}"; })) << "in " << activeIn();
        EXPECT_EQ (text (processor.inputStateVector), "{0,1,-1,-1,4,2}");
        EXPECT_FALSE (in.getSlotCombo (0)->isItemEnabled (3));
        EXPECT_TRUE (in.getSlotCombo (0)->isItemEnabled (6));

        EXPECT_TRUE (alerts.alerts.empty());
        EXPECT_FALSE (log.lines.contains ("Cannot set this channel layout!"));

        dialog.reset();
        manager->closeAudioDevice();
        manager.reset();
        drainMessages (2);
    }

    server.stop();
}

//==============================================================================
// The main window on the JACK dummy server, with a client of the test's own that plays a level of
// its own into each of the meter's inputs and listens to each of its outputs.

namespace
{
    /** The JACK client "ostrel-probe": output ports feed_1 to feed_6, each playing a constant level
        of its own (feed k plays k / 10), and input ports tap_1 to tap_6, whose latest sample it
        keeps, with a count of the cycles it has run. */
    class JackProbe
    {
    public:
        JackProbe()
        {
            jack_status_t status {};
            client = jack_client_open ("ostrel-probe", JackNoStartServer, &status);

            if (client == nullptr)
                return;

            for (int k = 0; k < 6; ++k)
            {
                const auto n = juce::String (k + 1);
                feeds[k] = jack_port_register (client, ("feed_" + n).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
                taps[k] = jack_port_register (client, ("tap_" + n).toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            }

            jack_set_process_callback (client, process, this);

            if (jack_activate (client) != 0)
            {
                jack_client_close (client);
                client = nullptr;
            }
        }

        ~JackProbe()
        {
            if (client != nullptr)
            {
                jack_deactivate (client);
                jack_client_close (client);
            }
        }

        bool isRunning() const noexcept { return client != nullptr; }

        static float level (int k) noexcept { return 0.1f * (float) (k + 1); }

        /** Connects two ports by their full names; true when they are connected afterwards. */
        bool connect (const juce::String& from, const juce::String& to)
        {
            const auto result = jack_connect (client, from.toRawUTF8(), to.toRawUTF8());
            return result == 0 || result == EEXIST;
        }

        juce::String feed (int k) const { return jack_port_name (feeds[k]); }
        juce::String tap (int k) const  { return jack_port_name (taps[k]); }

        /** What the taps heard in the latest cycle, e.g. "{0.60,0.00,0.00,0.20,0.00,0.00}". */
        juce::String heard() const
        {
            juce::StringArray levels;

            for (auto& h : heardLevels)
                levels.add (juce::String (h.load(), 2));

            return "{" + levels.joinIntoString (",") + "}";
        }

        /** Runs the message loop until the probe has run `count` more cycles: whatever the taps
            hold then left the meter after everything that happened before the call. */
        bool waitForCycles (int count)
        {
            const auto target = cycles.load() + (uint64_t) count;
            const auto end = juce::Time::getMillisecondCounter() + 5000;

            while (cycles.load() < target)
            {
                if (juce::Time::getMillisecondCounter() > end)
                    return false;

                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            }

            return true;
        }

    private:
        static int process (jack_nframes_t numFrames, void* arg)
        {
            auto& probe = *static_cast<JackProbe*> (arg);

            for (int k = 0; k < 6; ++k)
            {
                auto* out = static_cast<float*> (jack_port_get_buffer (probe.feeds[k], numFrames));
                std::fill (out, out + numFrames, level (k));

                const auto* in = static_cast<const float*> (jack_port_get_buffer (probe.taps[k], numFrames));
                probe.heardLevels[k] = numFrames > 0 ? in[numFrames - 1] : 0.0f;
            }

            ++probe.cycles;
            return 0;
        }

        jack_client_t* client = nullptr;
        jack_port_t* feeds[6] = {};
        jack_port_t* taps[6] = {};
        std::atomic<float> heardLevels[6] {};
        std::atomic<uint64_t> cycles { 0 };
    };

    juce::String meterPort (const char* side, int k)
    {
        return "JUCEJack:" + juce::String (side) + "_" + juce::String (k + 1);
    }

    /** The saved set-up of the JACK device "system", with the channel masks of another run. */
    juce::String jackSetupXml (const char* inputMask, const char* outputMask)
    {
        return juce::String ("<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" audioInputDeviceName=\"system\"")
               + " audioDeviceInChans=\"" + inputMask + "\" audioDeviceOutChans=\"" + outputMask + "\"/>";
    }

    juce::String layoutState (const char* input, const char* output)
    {
        return windowtest::filterStateText ("<MYPLUGINSETTINGS settingsInputLayout=\"" + juce::String (input)
                                            + "\" settingsOutputLayout=\"" + juce::String (output) + "\"/>");
    }

    /** The main window on a JACK device manager, with a dummy server of its own. */
    class JackWindow : public windowtest::WindowTest
    {
    protected:
        void SetUp() override
        {
            WindowTest::SetUp();

            if (IsSkipped())
                return;

            juce::String reason;

            if (! server.start (reason))
                GTEST_SKIP() << "no JACK server with the dummy backend can run here: " << reason;

            TARNStandaloneFilterWindow::deviceManagerMaker = []
            {
                auto manager = std::make_unique<juce::AudioDeviceManager>();
                manager->addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_JACK()));
                return manager;
            };
        }

        juce::AudioIODevice* device() const { return window->getDeviceManager()->getCurrentAudioDevice(); }

        juce::String activeInputs() const
        {
            auto* d = device();
            return d != nullptr && d->isOpen() ? hosttest::bitsText (d->getActiveInputChannels()) : juce::String ("no device");
        }

        juce::String activeOutputs() const
        {
            auto* d = device();
            return d != nullptr && d->isOpen() ? hosttest::bitsText (d->getActiveOutputChannels()) : juce::String ("no device");
        }

        /** The meter's true-peak maxima (dBTP) per slot since it was reset, e.g. "{-4.4,-14,-70,...}". */
        juce::String maxTruePeaks()
        {
            const auto m = processor().copyForDisplay().meterValues;
            juce::StringArray peaks;

            for (auto p : m.maxTruePeaks)
                peaks.add (juce::String (std::round (p)));

            return "{" + peaks.joinIntoString (",") + "}";
        }

        DummyJackServer server;
    };
}

// L measures device input 6 and R input 2; L goes out on output 4 and R on output 1. At start
// the saved set-up's masks (another run's) give way to the layouts; then other ports of the
// meter's client get connected, one of them to an unmapped input, and then all six of each side:
// the device runs every connected port, and the outputs and the meters must still carry exactly
// the mapped channels.
TEST_F (JackWindow, OutputsAndMetersCarryTheMappedChannelsWhateverPortsAreConnected)
{
    makeWindow ({ { "audioSetup", jackSetupXml ("11", "11") },
                  { "filterState", layoutState ("5;1;-1;-1;-1;-1;", "3;0;-1;-1;-1;-1;") } });

    // (The server may report a connection a cycle late, and the device then restarts with it.)
    ASSERT_TRUE (window->getDeviceOpenError().isEmpty()) << window->getDeviceOpenError();
    EXPECT_TRUE (pumpUntil ([&] { return activeInputs() == "{1,5}" && activeOutputs() == "{0,3}"; }))
        << "the device opens the channels the layouts name, not " << activeInputs() << " and " << activeOutputs();

    JackProbe probe;
    ASSERT_TRUE (probe.isRunning());

    // Levels in: input 2 plays 0.2 and input 6 plays 0.6 (the server's own capture ports are
    // silent). Out: taps 1 and 4 listen to the two mapped outputs.
    ASSERT_TRUE (probe.connect (probe.feed (1), meterPort ("in", 1)));
    ASSERT_TRUE (probe.connect (probe.feed (5), meterPort ("in", 5)));
    ASSERT_TRUE (probe.connect (meterPort ("out", 0), probe.tap (0)));
    ASSERT_TRUE (probe.connect (meterPort ("out", 3), probe.tap (3)));

    // L reads 0.6 (-4.4 dBTP), R 0.2 (-14.0 dBTP), the other slots nothing.
    const juce::String meters = "{-4,-14,-70,-70,-70,-70}";

    struct Stage
    {
        const char* name;
        std::function<void()> connect;
        const char* activeIn;
        const char* activeOut;
        const char* heard;
    };

    const Stage stages[] = {
        { "mapped ports only", [] {}, "{1,5}", "{0,3}", "{0.20,0.00,0.00,0.60,0.00,0.00}" },
        { "an extra client on the unmapped input 1",
          [&] { ASSERT_TRUE (probe.connect (probe.feed (0), meterPort ("in", 0))); },
          "{0,1,5}", "{0,3}", "{0.20,0.00,0.00,0.60,0.00,0.00}" },
        { "all six ports of each side",
          [&]
          {
              for (int k = 0; k < 6; ++k)
              {
                  ASSERT_TRUE (probe.connect (probe.feed (k), meterPort ("in", k)));
                  ASSERT_TRUE (probe.connect (meterPort ("out", k), probe.tap (k)));
              }
          },
          "{0,1,2,3,4,5}", "{0,1,2,3,4,5}", "{0.20,0.00,0.00,0.60,0.00,0.00}" },
    };

    for (auto& stage : stages)
    {
        SCOPED_TRACE (stage.name);
        stage.connect();

        // The device restarts with the new ports (on the message loop); from then on the meter
        // must route by them.
        ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == stage.activeIn && activeOutputs() == stage.activeOut; }))
            << "in " << activeInputs() << ", out " << activeOutputs();

        // The levels settle in the true-peak filters before the meters are cleared.
        ASSERT_TRUE (probe.waitForCycles (8));
        processor().onResetPressed();
        ASSERT_TRUE (probe.waitForCycles (16));

        EXPECT_EQ (probe.heard(), stage.heard);
        EXPECT_EQ (maxTruePeaks(), meters);
    }
}

// The server goes away while the meter runs (the device is left without a single port), or is not
// there at start. Opening and closing the audio settings dialog and quitting keep the routing and
// the device the user chose.
TEST_F (JackWindow, TheDialogOpenedWhileTheServerIsGoneKeepsTheSavedRouting)
{
    const char* inputLayout = "5;1;2;3;4;0;";
    const char* outputLayout = "3;0;1;2;-1;5;";

    for (const bool goneAtStart : { false, true })
    {
        SCOPED_TRACE (goneAtStart ? "server gone at start" : "server gone while running");

        if (goneAtStart)
            server.stop();

        makeWindow ({ { "audioSetup", jackSetupXml ("111111", "111111") }, { "filterState", layoutState (inputLayout, outputLayout) } });

        if (goneAtStart)
        {
            EXPECT_FALSE (window->getDeviceOpenError().isEmpty());
        }
        else
        {
            ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == "{0,1,2,3,4,5}"; })) << activeInputs();
            server.stop();
            ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == "no device"; })) << activeInputs();
            showAudioSetup (window.get());
        }

        ASSERT_TRUE (pumpUntil ([&] { return window->getAudioSettingsDialog() != nullptr; }));
        auto* selector = dynamic_cast<TARNAudioDeviceSelectorComponent*> (window->getAudioSettingsDialog()->getContentComponent());
        ASSERT_NE (selector, nullptr);

        if (auto* panel = selector->getSettingsPanel())
        {
            if (auto* in = panel->getInputChannelSelector())
            {
                EXPECT_EQ (in->getSlotCombo (0)->getText(), "<< channel 6 unavailable >>") << "L shows its input as it is";
            }
        }

        window->getAudioSettingsDialog()->closeButtonPressed();
        ASSERT_TRUE (pumpUntil ([&] { return window->getAudioSettingsDialog() == nullptr; }));

        window.reset();

        const auto state = windowtest::decodeFilterState (saved->getValue ("filterState"));
        ASSERT_NE (state, nullptr);
        EXPECT_EQ (state->getStringAttribute ("settingsInputLayout"), inputLayout);
        EXPECT_EQ (state->getStringAttribute ("settingsOutputLayout"), outputLayout);

        const auto setup = saved->getXmlValue ("audioSetup");
        ASSERT_NE (setup, nullptr) << saved->getValue ("audioSetup");
        EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
        EXPECT_EQ (setup->getStringAttribute ("audioInputDeviceName"), "system");
        EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName"), "system");
    }
}
