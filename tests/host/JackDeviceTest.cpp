// The dialog and the main window on a real device: a JACK server with its dummy backend (six
// capture and six playback ports at 48 kHz) that the test starts under a server name of its own
// and stops at the end. JUCE lists the server's ports as the JACK device "system"; the dialog's
// channel selectors decide which of them the meter's client is connected to, and the meter must
// find its channels among whatever ports are connected in the end (JACK runs every connected
// port of the client).

#include "HostTestSupport.h"
#include "OstrelJackDeviceType.h"
#include "SafeDeviceRelease.h"
#include "PluginProcessor.h"
#include "TARNAudioDeviceSelectorComponent.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>
#include <jack/jack.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <dlfcn.h>
#include <iostream>

#include <csignal>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <thread>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace hosttest;
using Selector = AudioDeviceSettingsPanel::TARNChannelSelectorDropBox;

namespace
{
    /** A jackd process with the dummy backend, stopped (SIGTERM, then SIGKILL) when destroyed.
        It never outlives the test program, whatever way that ends (a failure, a crash, a kill):
        started through setpriv, it gets SIGTERM from the kernel when the thread that started
        it (the message thread) ends, and shuts down as when stopped. */
    class DummyJackServer
    {
    public:
        DummyJackServer()
            : name ("ostrel-test-" + juce::String ((int) ::getpid())),
              logFile (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name + ".log"))
        {
        }

        ~DummyJackServer() { resume(); stop(); logFile.deleteFile(); }

        /** Starts jackd with this many capture and playback ports, without real-time scheduling
            or, given a priority, real-time at that priority; false (with the reason) when it
            cannot run here. */
        bool start (juce::String& reason, int numChannels = 6, int realtimePriority = 0)
        {

            // Every JACK client of this process, JUCE's included, talks to this server only.
            ::setenv ("JACK_DEFAULT_SERVER", name.toRawUTF8(), 1);
            ::setenv ("JACK_NO_AUDIO_RESERVATION", "1", 1);

            const juce::String channels (numChannels), priority (realtimePriority);
            std::vector<const char*> args { "setpriv", "--pdeathsig", "TERM", "--", "jackd", "-n", name.toRawUTF8() };

            if (realtimePriority > 0)
                args.insert (args.end(), { "--realtime", "--realtime-priority", priority.toRawUTF8() });
            else
                args.push_back ("--no-realtime");

            args.insert (args.end(), { "-d", "dummy", "-r", "48000", "-p", "512",
                                       "-C", channels.toRawUTF8(), "-P", channels.toRawUTF8(), nullptr });

            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init (&actions);
            posix_spawn_file_actions_addopen (&actions, 1, logFile.getFullPathName().toRawUTF8(),
                                              O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2 (&actions, 1, 2);
            posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

            const auto result = posix_spawnp (&pid, "setpriv", &actions, nullptr, const_cast<char**> (args.data()), environ);
            posix_spawn_file_actions_destroy (&actions);

            if (result != 0)
            {
                pid = -1;
                reason = "setpriv (util-linux) could not start jackd (" + juce::String (std::strerror (result)) + ")";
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

            removeLeftFiles();
        }

        /** Asks the server to shut down (SIGTERM) and returns at once; `stop` waits for it. */
        bool terminate() { return pid > 0 && ::kill (pid, SIGTERM) == 0; }

        /** The server hangs (SIGSTOP): it runs no cycle and tells its clients nothing. */
        bool pause()  { return pid > 0 && ::kill (pid, SIGSTOP) == 0; }
        /** The hung server goes on (SIGCONT). */
        bool resume() { return pid > 0 && ::kill (pid, SIGCONT) == 0; }

        const juce::String name;

    private:
        /** The files of this server that jackd leaves in /dev/shm when it stops while clients are
            still attached (the semaphore of each, "jack_sem.<uid>_<server>_<client>") or when it
            was killed: those with this server's name, no others. */
        void removeLeftFiles() const
        {
            const juce::String uid ((int) ::getuid());

            for (const auto& pattern : { "jack_sem." + uid + "_" + name + "_*", "jack_" + name + "_" + uid + "_*" })
                for (const auto& file : juce::File ("/dev/shm").findChildFiles (juce::File::findFiles, false, pattern))
                    file.deleteFile();
        }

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

    /** The slot's text when its channel (from 0) is one that no running device has. */
    juce::String unavailableText (int channel)
    {
        return channel < 0 ? juce::String ("<< none >>")
                           : "<< channel " + juce::String (channel + 1) + " unavailable >>";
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
        of its own (feed k plays k / 10; with `tones`, a 750 Hz tone of that peak level), and input
        ports tap_1 to tap_6, whose latest sample it keeps, with a count of the cycles it has run. */
    class JackProbe
    {
    public:
        explicit JackProbe (const char* clientName = "ostrel-probe", bool playTones = false) : tones (playTones)
        {
            jack_status_t status {};
            client = jack_client_open (clientName, (jack_options_t) (JackUseExactName | JackNoStartServer), &status);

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

        bool disconnect (const juce::String& from, const juce::String& to)
        {
            return jack_disconnect (client, from.toRawUTF8(), to.toRawUTF8()) == 0;
        }

        /** Switches the server's freewheel mode, as any JACK client may (an editor exporting a mix
            faster than real time). */
        bool setFreewheel (bool on) { return jack_set_freewheel (client, on ? 1 : 0) == 0; }

        /** How the probe's process thread ran in its latest cycle, e.g. "SCHED_FIFO 35": the
            server gives every client's process thread the same scheduling. */
        juce::String processThreadScheduling() const
        {
            return schedulingText (processPolicy.load(), processPriority.load());
        }

        static juce::String schedulingText (int policy, int priority)
        {
            const char* name = policy == SCHED_OTHER ? "SCHED_OTHER" : policy == SCHED_FIFO ? "SCHED_FIFO"
                             : policy == SCHED_RR ? "SCHED_RR" : "another policy";
            return juce::String (name) + " " + juce::String (priority);
        }

        /** Asks the server for another buffer size, as any JACK client (jack_bufsize) may. */
        bool setBufferSize (int frames) { return jack_set_buffer_size (client, (jack_nframes_t) frames) == 0; }

        int bufferSize() const { return (int) jack_get_buffer_size (client); }

        juce::String feed (int k) const { return jack_port_name (feeds[k]); }
        juce::String tap (int k) const  { return jack_port_name (taps[k]); }

        /** Every connection of the server's graph, one "source -> destination" line each, sorted
            (what `jack_lsp -c` shows). */
        juce::String connections() const
        {
            juce::StringArray lines;

            if (const char** ports = jack_get_ports (client, nullptr, nullptr, JackPortIsOutput))
            {
                for (int i = 0; ports[i] != nullptr; ++i)
                {
                    if (const char** others = jack_port_get_all_connections (client, jack_port_by_name (client, ports[i])))
                    {
                        for (int j = 0; others[j] != nullptr; ++j)
                            lines.add (juce::String (ports[i]) + " -> " + others[j]);

                        jack_free (others);
                    }
                }

                jack_free (ports);
            }

            lines.sort (false);
            return lines.joinIntoString ("\n");
        }

        /** Takes every connection between the server's own ports and the meter's away. */
        void disconnectSystemPorts()
        {
            for (auto& line : juce::StringArray::fromLines (connections()))
            {
                const auto from = line.upToFirstOccurrenceOf (" -> ", false, false);
                const auto to = line.fromFirstOccurrenceOf (" -> ", false, false);

                if ((from.startsWith ("system:") && to.startsWith ("Ostrel:"))
                     || (from.startsWith ("Ostrel:") && to.startsWith ("system:")))
                    disconnect (from, to);
            }
        }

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

                if (probe.tones)
                    for (jack_nframes_t i = 0; i < numFrames; ++i)
                        out[i] = level (k) * (float) std::sin (2.0 * juce::MathConstants<double>::pi * (double) ((probe.frames + i) % 64) / 64.0);
                else
                    std::fill (out, out + numFrames, level (k));

                const auto* in = static_cast<const float*> (jack_port_get_buffer (probe.taps[k], numFrames));
                probe.heardLevels[k] = numFrames > 0 ? in[numFrames - 1] : 0.0f;
            }

            sched_param param {};
            probe.processPolicy = sched_getscheduler (0);
            sched_getparam (0, &param);
            probe.processPriority = param.sched_priority;

            ++probe.cycles;
            probe.frames += numFrames;
            return 0;
        }

        const bool tones;
        uint64_t frames = 0;
        jack_client_t* client = nullptr;
        jack_port_t* feeds[6] = {};
        jack_port_t* taps[6] = {};
        std::atomic<float> heardLevels[6] {};
        std::atomic<uint64_t> cycles { 0 };
        std::atomic<int> processPolicy { -1 }, processPriority { -1 };
    };

    juce::String meterPort (const char* side, int k)
    {
        return "Ostrel:" + juce::String (side) + "_" + juce::String (k + 1);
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

            if (! server.start (reason, 6, serverRealtimePriority))
                GTEST_SKIP() << "no JACK server with the dummy backend can run here: " << reason;

            TARNStandaloneFilterWindow::deviceManagerMaker = []
            {
                auto manager = std::make_unique<juce::AudioDeviceManager>();
                manager->addAudioDeviceType (OstrelJackDeviceType::create());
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
        // 0: the server runs without real-time scheduling, as the README and most tests start it.
        int serverRealtimePriority = 0;
    };
}

// The meter's JACK client is named after the program; a second meter client of this process (the
// device of a second window's manager) gets the server's suffix. Neither device list offers
// either of them, while other programs' clients stay offered: a client of this process with
// another name, and a client of another process that the server named as it names a second meter.
TEST (JackClientNames, TheMetersClientsAreNamedOstrelAndNeverOfferedAsDevices)
{
    DummyJackServer server;
    juce::String reason;

    if (! server.start (reason))
        GTEST_SKIP() << "no JACK server with the dummy backend can run here: " << reason;

    {
        AlertCapture alerts;
        LogCapture log;

        auto makeManager = []
        {
            auto manager = std::make_unique<juce::AudioDeviceManager>();
            manager->addAudioDeviceType (OstrelJackDeviceType::create());
            return manager;
        };

        auto first = makeManager();
        ASSERT_EQ (first->initialise (6, 6, nullptr, false), juce::String());
        auto second = makeManager();
        ASSERT_EQ (second->initialise (6, 6, nullptr, false), juce::String());

        JackProbe other ("Ostrel-Other");
        ASSERT_TRUE (other.isRunning());

        // Another program whose client the server names "Ostrel-02" (a metronome: output ports only).
        pid_t metronome = -1;
        const char* args[] = { "jack_metro", "-n", "Ostrel", "-b", "60", nullptr };
        ASSERT_EQ (posix_spawnp (&metronome, "jack_metro", nullptr, nullptr, const_cast<char**> (args), environ), 0);

        auto* type = second->getAvailableDeviceTypes()[0];
        const auto listed = [&] { type->scanForDevices(); return type->getDeviceNames (true).contains ("Ostrel-02"); };
        EXPECT_TRUE (pumpUntil (listed)) << type->getDeviceNames (true).joinIntoString (", ");

        // The names the server gave.
        EXPECT_TRUE (other.connect ("Ostrel:out_1", other.tap (0)));
        EXPECT_TRUE (other.connect ("Ostrel-01:out_1", other.tap (1)));
        EXPECT_TRUE (other.connect (other.feed (0), "Ostrel:in_1"));
        EXPECT_TRUE (other.connect (other.feed (1), "Ostrel-01:in_1"));

        for (auto* manager : { first.get(), second.get() })
        {
            auto* jack = manager->getAvailableDeviceTypes()[0];
            jack->scanForDevices();
            const auto inputs = jack->getDeviceNames (true);
            const auto outputs = jack->getDeviceNames (false);
            SCOPED_TRACE ((manager == first.get() ? "first manager: " : "second manager: ")
                          + inputs.joinIntoString (", ") + " / " + outputs.joinIntoString (", "));

            for (auto* own : { "Ostrel", "Ostrel-01" })
            {
                EXPECT_FALSE (inputs.contains (own)) << own;
                EXPECT_FALSE (outputs.contains (own)) << own;
            }

            EXPECT_EQ (inputs.indexOf ("system"), 0);
            EXPECT_TRUE (inputs.contains ("Ostrel-Other"));
            EXPECT_TRUE (inputs.contains ("Ostrel-02"));
            EXPECT_EQ (outputs.indexOf ("system"), 0);
            EXPECT_TRUE (outputs.contains ("Ostrel-Other"));
            EXPECT_FALSE (outputs.contains ("Ostrel-02")) << "it has no input ports";

            EXPECT_EQ (jack->getIndexOfDevice (manager->getCurrentAudioDevice(), true), 0);
            EXPECT_EQ (jack->getIndexOfDevice (manager->getCurrentAudioDevice(), false), 0);
        }

        // What the user sees: the second window's dialog lists its devices as the type does.
        {
            auto dialog = std::make_unique<TARNAudioDeviceSelectorComponent> (*second, 6, 6, 6, 6, false, false, nullptr);
            dialog->setSize (615, 610);
            drainMessages();
            auto& inputCombo = *dialog->getSettingsPanel()->getInputDeviceCombo();
            inputCombo.showPopup();
            drainMessages (2);
            inputCombo.hidePopup();

            juce::StringArray offered;
            for (int i = 0; i < inputCombo.getNumItems(); ++i)
                offered.add (inputCombo.getItemText (i));

            EXPECT_EQ (offered.joinIntoString (", "), "system, Ostrel-Other, Ostrel-02");
            EXPECT_EQ (inputCombo.getText(), "system");
            dialog.reset();
            drainMessages (2);
        }

        ::kill (metronome, SIGTERM);
        ::waitpid (metronome, nullptr, 0);

        EXPECT_TRUE (alerts.alerts.empty());
        second->closeAudioDevice();
        first->closeAudioDevice();
        second.reset();
        first.reset();
        drainMessages (2);
    }

    server.stop();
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

// Another program raises the server's buffer size while the meter runs: the device goes on with
// blocks eight times as long as the player and the meter were prepared for, without starting
// again. Six inputs are measured and two outputs passed on, so the player's own buffers carry four
// channels of each block. Every block must still be measured and passed on whole, with nothing
// written past a buffer.
TEST_F (JackWindow, ABufferSizeRaisedByAnotherProgramIsPlayedInFull)
{
    makeWindow ({ { "audioSetup", jackSetupXml ("111111", "11") },
                  { "filterState", layoutState ("0;1;2;3;4;5;", "0;1;-1;-1;-1;-1;") } });

    ASSERT_TRUE (window->getDeviceOpenError().isEmpty()) << window->getDeviceOpenError();
    ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == "{0,1,2,3,4,5}" && activeOutputs() == "{0,1}"; }))
        << "in " << activeInputs() << ", out " << activeOutputs();

    JackProbe probe;
    ASSERT_TRUE (probe.isRunning());
    probe.disconnectSystemPorts();

    for (int k = 0; k < 6; ++k)
        ASSERT_TRUE (probe.connect (probe.feed (k), meterPort ("in", k)));

    ASSERT_TRUE (probe.connect (meterPort ("out", 0), probe.tap (0)));
    ASSERT_TRUE (probe.connect (meterPort ("out", 1), probe.tap (1)));
    ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == "{0,1,2,3,4,5}" && activeOutputs() == "{0,1}"; }));

    ASSERT_TRUE (probe.setBufferSize (4096));
    ASSERT_TRUE (pumpUntil ([&] { return probe.bufferSize() == 4096; }));

    // Each slot's level in, L and R out; the levels settle in the true-peak filters before the
    // meters are cleared.
    ASSERT_TRUE (probe.waitForCycles (4));
    processor().onResetPressed();
    ASSERT_TRUE (probe.waitForCycles (6));

    EXPECT_EQ (probe.heard(), "{0.10,0.20,0.00,0.00,0.00,0.00}");
    EXPECT_EQ (maxTruePeaks(), "{-20,-14,-10,-8,-6,-4}");
    EXPECT_EQ (activeInputs(), "{0,1,2,3,4,5}");
    EXPECT_EQ (activeOutputs(), "{0,1}");
}

// The server goes away while the meter runs (the device is left without a single port), or is not
// there at start. The audio settings dialog opens by itself and shows the saved routing in all
// twelve slots; closing it and quitting keep the routing and the device the user chose.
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
            ASSERT_EQ (window->getAudioSettingsDialog(), nullptr);
            server.stop();
            ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == "no device"; })) << activeInputs();
        }

        ASSERT_TRUE (pumpUntil ([&] { return window->getAudioSettingsDialog() != nullptr; })) << "the dialog opens by itself: " << log.lines.joinIntoString ("|");
        auto* selector = dynamic_cast<TARNAudioDeviceSelectorComponent*> (window->getAudioSettingsDialog()->getContentComponent());
        ASSERT_NE (selector, nullptr);
        auto* panel = selector->getSettingsPanel();
        ASSERT_NE (panel, nullptr);
        ASSERT_TRUE (pumpUntil ([&] { return panel->getSampleRateCombo() == nullptr; })) << "no device runs";
        auto* in = panel->getInputChannelSelector();
        auto* out = panel->getOutputChannelSelector();
        ASSERT_NE (in, nullptr) << "the input slots are shown without a device";
        ASSERT_NE (out, nullptr) << "the output slots are shown without a device";

        const int inputs[6] = { 5, 1, 2, 3, 4, 0 };
        const int outputs[6] = { 3, 0, 1, 2, -1, 5 };

        for (int slot = 0; slot < 6; ++slot)
        {
            EXPECT_EQ (in->getSlotCombo (slot)->getText(), unavailableText (inputs[slot])) << "input slot " << slot;
            EXPECT_EQ (out->getSlotCombo (slot)->getText(), unavailableText (outputs[slot])) << "output slot " << slot;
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

//==============================================================================
// Looking at the audio settings, and coming back after the server went away.

namespace
{
    /** The connection list with one more line, as `connections` sorts it. */
    juce::String withConnection (const juce::String& connections, const juce::String& line)
    {
        auto lines = juce::StringArray::fromLines (connections);
        lines.add (line);
        lines.sort (false);
        return lines.joinIntoString ("\n");
    }

    class JackWindowWithDialog : public JackWindow
    {
    protected:
        TARNAudioDeviceSelectorComponent* dialogContent() const
        {
            auto* dialog = window->getAudioSettingsDialog();
            return dialog != nullptr ? dynamic_cast<TARNAudioDeviceSelectorComponent*> (dialog->getContentComponent()) : nullptr;
        }

        AudioDeviceSettingsPanel* panel() const
        {
            auto* content = dialogContent();
            return content != nullptr ? content->getSettingsPanel() : nullptr;
        }

        /** The id under which the list offers this item (the list read anew, as when opened). */
        static int idOf (juce::ComboBox& combo, const juce::String& text)
        {
            combo.showPopup();
            drainMessages (2);
            int id = 0;

            for (int i = 0; i < combo.getNumItems(); ++i)
                if (combo.getItemText (i) == text)
                    id = combo.getItemId (i);

            combo.hidePopup();
            drainMessages (2);
            return id;
        }

        /** Chooses a device as the user does: the list opens (and is read anew from the server),
            and the item picked is announced asynchronously. */
        static void chooseDevice (juce::ComboBox& combo, const juce::String& name)
        {
            const int id = idOf (combo, name);

            ASSERT_NE (id, 0) << "the list offers no " << name;
            combo.setSelectedId (id);
        }

        void closeDialog()
        {
            if (auto* dialog = window->getAudioSettingsDialog())
                dialog->closeButtonPressed();

            ASSERT_TRUE (pumpUntil ([&] { return window->getAudioSettingsDialog() == nullptr; }));
        }

        void expectSavedRouting (const char* input, const char* output)
        {
            const auto state = windowtest::decodeFilterState (saved->getValue ("filterState"));
            ASSERT_NE (state, nullptr);
            EXPECT_EQ (state->getStringAttribute ("settingsInputLayout"), input);
            EXPECT_EQ (state->getStringAttribute ("settingsOutputLayout"), output);

            const auto setup = saved->getXmlValue ("audioSetup");
            ASSERT_NE (setup, nullptr) << saved->getValue ("audioSetup");
            EXPECT_EQ (setup->getStringAttribute ("deviceType"), "JACK");
            EXPECT_EQ (setup->getStringAttribute ("audioInputDeviceName"), "system");
            EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName"), "system");
        }

        juce::String layoutText (const int32_t* v) const
        {
            juce::String t;
            for (int i = 0; i < 6; ++i)
                t << juce::String (v[i]) << ";";
            return t;
        }
    };
}

// Another program monitors through the meter: its client feeds the meter's inputs 1, 2 and 6 and
// listens to outputs 1 and 4, and the server's own ports are disconnected. Opening the audio
// settings, a connection change while they are open (the device restarts, the dialog rebuilds and
// refills its combos), more change broadcasts and closing the dialog must leave every connection
// as it was: setting the device up again would reconnect the meter to the server's ports.
TEST_F (JackWindowWithDialog, LookingAtTheAudioSettingsLeavesTheConnectionsAsTheyAre)
{
    makeWindow ({ { "audioSetup", jackSetupXml ("111111", "111111") },
                  { "filterState", layoutState ("0;1;2;3;4;5;", "0;1;2;3;4;5;") } });
    ASSERT_TRUE (window->getDeviceOpenError().isEmpty()) << window->getDeviceOpenError();
    ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == "{0,1,2,3,4,5}" && activeOutputs() == "{0,1,2,3,4,5}"; }))
        << activeInputs() << " " << activeOutputs();

    JackProbe probe;
    ASSERT_TRUE (probe.isRunning());
    probe.disconnectSystemPorts();
    ASSERT_TRUE (probe.connect (probe.feed (0), meterPort ("in", 0)));
    ASSERT_TRUE (probe.connect (probe.feed (1), meterPort ("in", 1)));
    ASSERT_TRUE (probe.connect (probe.feed (5), meterPort ("in", 5)));
    ASSERT_TRUE (probe.connect (meterPort ("out", 0), probe.tap (0)));
    ASSERT_TRUE (probe.connect (meterPort ("out", 3), probe.tap (3)));
    ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == "{0,1,5}" && activeOutputs() == "{0,3}"; }))
        << activeInputs() << " " << activeOutputs();

    auto connections = probe.connections();
    ASSERT_FALSE (connections.contains ("system:")) << connections;
    ASSERT_EQ (juce::StringArray::fromLines (connections).size(), 5) << connections;

    // (Each check first lets the message loop deliver everything posted, and the server run a
    // few cycles, so that a reopened client would have been reconnected by then.)
    auto settle = [&] { ASSERT_TRUE (probe.waitForCycles (20)); drainMessages(); };

    showAudioSetup (window.get());
    ASSERT_TRUE (pumpUntil ([&] { return panel() != nullptr; }));
    settle();
    EXPECT_EQ (probe.connections(), connections) << "opening the dialog";

    ASSERT_NE (panel()->getInputDeviceCombo(), nullptr);
    EXPECT_EQ (panel()->getInputDeviceCombo()->getText(), "system");
    ASSERT_NE (panel()->getSampleRateCombo(), nullptr);
    EXPECT_EQ (panel()->getSampleRateCombo()->getText(), "48000 Hz");
    EXPECT_EQ (panel()->getInputChannelSelector()->getSlotCombo (2)->getSelectedId(), 3) << "C shows its input";

    ASSERT_TRUE (probe.connect (probe.feed (2), meterPort ("in", 2)));
    connections = withConnection (connections, probe.feed (2) + " -> " + meterPort ("in", 2));
    ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == "{0,1,2,5}"; })) << activeInputs();
    settle();
    EXPECT_EQ (probe.connections(), connections) << "a connection made while the dialog is open";

    for (int broadcast = 0; broadcast < 3; ++broadcast)
    {
        window->getDeviceManager()->sendChangeMessage();
        settle();
    }

    EXPECT_EQ (probe.connections(), connections) << "change broadcasts while the dialog is open";

    closeDialog();
    settle();
    EXPECT_EQ (probe.connections(), connections) << "closing the dialog";

    // The meter measured, and passed on, what the other program plays throughout: L, R, C and RS
    // on inputs 1, 2, 3 and 6 (0.1, 0.2, 0.3 and 0.6), L out on output 1.
    ASSERT_TRUE (probe.waitForCycles (8));
    processor().onResetPressed();
    ASSERT_TRUE (probe.waitForCycles (16));
    EXPECT_EQ (maxTruePeaks(), "{-20,-14,-10,-70,-70,-4}");
    EXPECT_EQ (probe.heard(), "{0.10,0.00,0.00,0.00,0.00,0.00}");
}

// The server shuts down while the meter runs and starts again, with as many ports as before and
// then with fewer. Each time the meter notices (a log line, the audio settings open by
// themselves); choosing "system" again opens the device with the saved routing, and the meter
// measures and passes audio on again. The saved routing survives it all.
TEST_F (JackWindowWithDialog, AServerThatRestartsIsNoticedAndTheDeviceChosenAgainMeasures)
{
    const char* inputLayout = "5;1;-1;-1;-1;-1;";
    const char* outputLayout = "3;0;-1;-1;-1;-1;";

    makeWindow ({ { "audioSetup", jackSetupXml ("100010", "1001") }, { "filterState", layoutState (inputLayout, outputLayout) } });
    ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == "{1,5}" && activeOutputs() == "{0,3}"; }))
        << activeInputs() << " " << activeOutputs();

    struct Restart
    {
        int channels;
        const char* activeIn;
        const char* activeOut;
        const char* meters;
        const char* heard;
    };

    // L measures input 6 and goes out on output 4, R measures input 2 and goes out on output 1;
    // the probe feeds 0.6 into input 6 (when there is one) and 0.2 into input 2.
    const Restart restarts[] = {
        { 6, "{1,5}", "{0,3}", "{-4,-14,-70,-70,-70,-70}", "{0.20,0.00,0.00,0.60,0.00,0.00}" },
        { 4, "{1}", "{0,3}", "{-70,-14,-70,-70,-70,-70}", "{0.20,0.00,0.00,0.00,0.00,0.00}" },
    };

    for (auto& restart : restarts)
    {
        SCOPED_TRACE ("restarted with " + juce::String (restart.channels) + " ports each way");
        log.lines.clear();

        server.stop();
        ASSERT_TRUE (pumpUntil ([&] { return panel() != nullptr; })) << "the audio settings open by themselves";
        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("has stopped")) << log.lines.joinIntoString ("\n");
        EXPECT_EQ (activeInputs(), "no device");

        // Nothing runs: no device is selected, and the twelve slots show the saved routing.
        ASSERT_TRUE (pumpUntil ([&] { return panel()->getSampleRateCombo() == nullptr; }));
        EXPECT_EQ (panel()->getInputDeviceCombo()->getSelectedId(), 0);
        EXPECT_EQ (panel()->getOutputDeviceCombo()->getSelectedId(), 0);
        ASSERT_NE (panel()->getInputChannelSelector(), nullptr);
        ASSERT_NE (panel()->getOutputChannelSelector(), nullptr);
        EXPECT_EQ (panel()->getInputChannelSelector()->getSlotCombo (0)->getText(), unavailableText (5));
        EXPECT_EQ (panel()->getInputChannelSelector()->getSlotCombo (1)->getText(), unavailableText (1));
        EXPECT_EQ (panel()->getOutputChannelSelector()->getSlotCombo (0)->getText(), unavailableText (3));

        juce::String reason;
        ASSERT_TRUE (server.start (reason, restart.channels)) << reason;

        chooseDevice (*panel()->getInputDeviceCombo(), "system");
        ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == restart.activeIn && activeOutputs() == restart.activeOut; }))
            << activeInputs() << " " << activeOutputs();

        EXPECT_EQ (layoutText (processor().inputStateVector), inputLayout);
        EXPECT_EQ (layoutText (processor().outputStateVector), outputLayout);

        // Once the device runs, the slots list its channels.
        auto& in = *panel()->getInputChannelSelector();
        EXPECT_EQ (in.getChannelNames().size(), restart.channels);
        EXPECT_EQ (in.getSlotCombo (1)->getText(), in.getChannelNames()[1]);
        EXPECT_EQ (panel()->getInputDeviceCombo()->getText(), "system");
        EXPECT_EQ (panel()->getOutputDeviceCombo()->getText(), "system");

        {
            JackProbe probe;
            ASSERT_TRUE (probe.isRunning());
            ASSERT_TRUE (probe.connect (probe.feed (1), meterPort ("in", 1)));

            if (restart.channels >= 6)
            {
                ASSERT_TRUE (probe.connect (probe.feed (5), meterPort ("in", 5)));
            }

            ASSERT_TRUE (probe.connect (meterPort ("out", 0), probe.tap (0)));
            ASSERT_TRUE (probe.connect (meterPort ("out", 3), probe.tap (3)));

            ASSERT_TRUE (probe.waitForCycles (8));
            drainMessages();
            processor().onResetPressed();
            ASSERT_TRUE (probe.waitForCycles (16));

            EXPECT_EQ (maxTruePeaks(), restart.meters);
            EXPECT_EQ (probe.heard(), restart.heard);
        }

        closeDialog();
    }

    window.reset();
    expectSavedRouting (inputLayout, outputLayout);
}

// Started before the server, with a saved set-up naming "system": the audio settings open by
// themselves and show the saved routing in all twelve slots. The user starts the server and
// chooses "system" as input and output, the device the saved routing was made for: both layouts
// stay, in the meter and in what it saves at quit.
TEST_F (JackWindowWithDialog, ChoosingTheSavedDeviceKeepsTheSavedRouting)
{
    const char* inputLayout = "7;2;0;5;3;6;";
    const char* outputLayout = "4;0;7;1;5;6;";
    const int inputs[6] = { 7, 2, 0, 5, 3, 6 };
    const int outputs[6] = { 4, 0, 7, 1, 5, 6 };

    server.stop();
    makeWindow ({ { "audioSetup", jackSetupXml ("111111", "111111") }, { "filterState", layoutState (inputLayout, outputLayout) } });
    EXPECT_FALSE (window->getDeviceOpenError().isEmpty());
    ASSERT_TRUE (pumpUntil ([&] { return panel() != nullptr; }));

    auto* inSelector = panel()->getInputChannelSelector();
    auto* outSelector = panel()->getOutputChannelSelector();
    ASSERT_NE (inSelector, nullptr) << "the input slots are shown without a device";
    ASSERT_NE (outSelector, nullptr) << "the output slots are shown without a device";

    for (int slot = 0; slot < 6; ++slot)
    {
        EXPECT_EQ (inSelector->getSlotCombo (slot)->getText(), unavailableText (inputs[slot])) << "input slot " << slot;
        EXPECT_EQ (outSelector->getSlotCombo (slot)->getText(), unavailableText (outputs[slot])) << "output slot " << slot;
        EXPECT_FALSE (inSelector->getSlotCombo (slot)->isItemEnabled (Selector::unavailableItemId));
    }

    juce::String reason;
    ASSERT_TRUE (server.start (reason)) << reason;

    chooseDevice (*panel()->getInputDeviceCombo(), "system");
    ASSERT_TRUE (pumpUntil ([&] { return activeInputs() != "no device"; }));
    chooseDevice (*panel()->getOutputDeviceCombo(), "system");
    drainMessages();

    // Channels 7 and 8 are not there: the others run.
    ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == "{0,2,3,5}" && activeOutputs() == "{0,1,4,5}"; }))
        << activeInputs() << " " << activeOutputs();
    EXPECT_EQ (layoutText (processor().inputStateVector), inputLayout);
    EXPECT_EQ (layoutText (processor().outputStateVector), outputLayout);
    EXPECT_EQ (panel()->getInputChannelSelector()->getSlotCombo (0)->getText(), unavailableText (7));
    EXPECT_EQ (panel()->getInputChannelSelector()->getSlotCombo (1)->getSelectedId(), 3);

    closeDialog();
    window.reset();
    expectSavedRouting (inputLayout, outputLayout);
}

// With LS on capture_6 and RS on none, the user switches to ALSA, which has no devices here
// (nothing opens, nothing is said), and back to JACK: "system" opens with its routing, and the
// routing and the set-up saved at quit are those of "system".
TEST_F (JackWindowWithDialog, ASwitchToATypeWithoutDevicesAndBackKeepsTheRouting)
{
    const char* inputLayout = "0;1;2;3;5;-1;";
    const char* outputLayout = "0;1;2;3;4;5;";
    hosttest::AlsaConfiguration noAlsaDevices ("");
    hosttest::AlertCapture alerts;

    TARNStandaloneFilterWindow::deviceManagerMaker = []
    {
        auto manager = std::make_unique<juce::AudioDeviceManager>();
        manager->addAudioDeviceType (OstrelJackDeviceType::create());
        manager->addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_ALSA()));
        return manager;
    };

    makeWindow ({ { "audioSetup", jackSetupXml ("111111", "111111") }, { "filterState", layoutState (inputLayout, outputLayout) } });
    ASSERT_TRUE (window->getDeviceOpenError().isEmpty()) << window->getDeviceOpenError();
    ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == "{0,1,2,3,5}" && activeOutputs() == "{0,1,2,3,4,5}"; }))
        << activeInputs() << " " << activeOutputs();

    showAudioSetup (window.get());
    ASSERT_TRUE (pumpUntil ([&] { return panel() != nullptr; }));

    const auto chooseType = [&] (const juce::String& name)
    {
        auto& typeCombo = *dialogContent()->getTypeCombo();

        for (int i = 0; i < typeCombo.getNumItems(); ++i)
            if (typeCombo.getItemText (i) == name)
                typeCombo.setSelectedId (typeCombo.getItemId (i));

        drainMessages();
    };

    chooseType ("ALSA");
    ASSERT_EQ (window->getDeviceManager()->getCurrentAudioDeviceType(), "ALSA");
    ASSERT_TRUE (window->getDeviceManager()->getCurrentDeviceTypeObject()->getDeviceNames (false).isEmpty())
        << "the configuration of the test's own defines no ALSA device";
    EXPECT_EQ (activeInputs(), "no device");
    EXPECT_TRUE (alerts.alerts.empty());
    EXPECT_EQ (layoutText (processor().inputStateVector), inputLayout);
    EXPECT_EQ (panel()->getInputChannelSelector()->getSlotCombo (4)->getText(), unavailableText (5));

    chooseType ("JACK");
    ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == "{0,1,2,3,5}" && activeOutputs() == "{0,1,2,3,4,5}"; }))
        << activeInputs() << " " << activeOutputs();
    EXPECT_EQ (layoutText (processor().inputStateVector), inputLayout);
    EXPECT_EQ (layoutText (processor().outputStateVector), outputLayout);
    EXPECT_EQ (panel()->getInputDeviceCombo()->getText(), "system");
    EXPECT_EQ (panel()->getInputChannelSelector()->getSlotCombo (5)->getText(), "<< none >>");
    EXPECT_TRUE (alerts.alerts.empty());

    // Switched away once more, the meter quits: what it saves is "system" with its routing.
    chooseType ("ALSA");
    closeDialog();
    window.reset();
    expectSavedRouting (inputLayout, outputLayout);
}

//==============================================================================
// A server that hangs or shuts down while the meter measures six tones.

namespace
{
    class JackWindowMeasuring : public JackWindow
    {
    protected:
        /** The window on "system" measuring the probe's six tones (one per input), with the play
            button on, until every reading shows. */
        void measureSixTones()
        {
            makeWindow ({ { "audioSetup", jackSetupXml ("111111", "111111") },
                          { "filterState", layoutState ("0;1;2;3;4;5;", "0;1;2;3;4;5;") } });
            ASSERT_TRUE (window->getDeviceOpenError().isEmpty()) << window->getDeviceOpenError();
            ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == "{0,1,2,3,4,5}"; })) << activeInputs();

            probe = std::make_unique<JackProbe> ("ostrel-probe", true);
            ASSERT_TRUE (probe->isRunning());
            probe->disconnectSystemPorts();

            for (int k = 0; k < 6; ++k)
                ASSERT_TRUE (probe->connect (probe->feed (k), meterPort ("in", k)));

            editor().playStopButton.triggerClick();
            ASSERT_TRUE (windowtest::waitFor ([&] { return editor().shortTermValueLabel.getText() != "-"
                                                           && editor().tpMeters[5].getLevel() > 0.5f; }, 10000))
                << windowtest::liveReadings (editor());
        }

        void TearDown() override
        {
            // A hung server would hang every client that closes (the window's, the probe's).
            server.resume();
            JackWindow::TearDown();
            probe.reset();
        }

        int linesContaining (const juce::String& text) const { return windowtest::linesContaining (log.lines, text); }

        std::unique_ptr<JackProbe> probe;

        static constexpr const char* noAudioLine = "No audio arrives from the audio device \"system\" (JACK)";
        static constexpr const char* againLine = "Audio arrives again from the audio device \"system\" (JACK)";
    };
}

// The server hangs (SIGSTOP) and goes on (SIGCONT) a few seconds later. Meanwhile the live
// readings fall as for silence, the record stands and the log says once that no audio arrives;
// afterwards the meter measures again without the user doing anything, and the log says so once.
TEST_F (JackWindowMeasuring, AServerThatHangsLetsTheLiveReadingsFallAndIsMeasuredAgainWhenItGoesOn)
{
    measureSixTones();

    if (HasFatalFailure())
        return;

    ASSERT_TRUE (server.pause());
    ASSERT_TRUE (windowtest::waitFor ([&] { return linesContaining (noAudioLine) == 1; }, 5000))
        << log.lines.joinIntoString ("\n");
    const auto before = windowtest::shownRecord (editor());
    EXPECT_TRUE (windowtest::waitFor ([&] { return windowtest::liveReadingsFell (editor()); }, 5000))
        << windowtest::liveReadings (editor());
    EXPECT_EQ (windowtest::shownRecord (editor()), before);
    EXPECT_NE (editor().programLoudnessValue.getText(), "-");
    EXPECT_EQ (linesContaining ("has stopped"), 0) << "a hung server is not a stopped one";
    const auto elapsed = editor().elapsedTimeLabel.getText();

    ASSERT_TRUE (server.resume());
    EXPECT_TRUE (windowtest::waitFor ([&] { return linesContaining (againLine) == 1; }, 5000))
        << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (windowtest::waitFor ([&] { return editor().tpMeters[5].getLevel() > 0.5f
                                                   && editor().shortTermValueLabel.getText() != "-"
                                                   && editor().elapsedTimeLabel.getText() != elapsed; }, 5000))
        << windowtest::liveReadings (editor());
    EXPECT_EQ (linesContaining (noAudioLine), 1) << log.lines.joinIntoString ("\n");
    EXPECT_EQ (window->getAudioSettingsDialog(), nullptr);
}

// The server shuts down while the meter measures: the device is let go (logged) and the audio
// settings open; once the dialog is closed, the live readings have fallen as for silence while
// the record stands.
TEST_F (JackWindowMeasuring, AServerThatShutsDownLetsTheLiveReadingsFall)
{
    measureSixTones();

    if (HasFatalFailure())
        return;

    probe.reset();
    server.stop();
    ASSERT_TRUE (windowtest::waitFor ([&] { return window->getAudioSettingsDialog() != nullptr; }, 5000));
    EXPECT_EQ (linesContaining ("The audio device \"system\" (JACK) has stopped by itself"), 1) << log.lines.joinIntoString ("\n");
    const auto before = windowtest::shownRecord (editor());
    window->getAudioSettingsDialog()->closeButtonPressed();

    EXPECT_TRUE (windowtest::waitFor ([&] { return windowtest::liveReadingsFell (editor()); }, 5000))
        << windowtest::liveReadings (editor());
    EXPECT_EQ (windowtest::shownRecord (editor()), before);
    EXPECT_NE (editor().programLoudnessValue.getText(), "-");
    EXPECT_TRUE (windowtest::waitFor ([&] { return linesContaining (noAudioLine) == 1; }, 3000)) << log.lines.joinIntoString ("\n");
}

//==============================================================================
// The loudness thread never ranks above the meter's JACK process thread: at normal scheduling
// on a server without real-time, real-time just below the process thread on a real-time server,
// and following the process thread when the server drops it from real-time for freewheel mode.

namespace
{
    juce::String loudnessThreadScheduling (OstrelAudioProcessor& meter)
    {
        int policy = -1;
        sched_param param {};
        pthread_getschedparam ((pthread_t) meter.loudnessThread.getThreadId(), &policy, &param);
        return JackProbe::schedulingText (policy, param.sched_priority);
    }

    class JackWindowMeasuringOnARealtimeServer : public JackWindowMeasuring
    {
    protected:
        JackWindowMeasuringOnARealtimeServer() { serverRealtimePriority = 40; }
    };
}

TEST_F (JackWindowMeasuring, OnAServerWithoutRealtimeTheLoudnessThreadRunsAtNormalScheduling)
{
    measureSixTones();

    if (HasFatalFailure())
        return;

    EXPECT_EQ (probe->processThreadScheduling(), "SCHED_OTHER 0");
    auto* meter = &processor();
    EXPECT_TRUE (windowtest::waitFor ([&] { return loudnessThreadScheduling (*meter) == "SCHED_OTHER 0"; }, 5000))
        << loudnessThreadScheduling (*meter);
}

TEST_F (JackWindowMeasuringOnARealtimeServer, TheLoudnessThreadRunsJustBelowTheProcessThreadAndFollowsItIntoFreewheel)
{
    measureSixTones();

    if (HasFatalFailure())
        return;

    auto* meter = &processor();
    ASSERT_TRUE (probe->waitForCycles (4));
    const auto process = probe->processThreadScheduling();

    if (! process.startsWith ("SCHED_FIFO") && ! process.startsWith ("SCHED_RR"))
        GTEST_SKIP() << "the server runs its clients without real-time here: " << process;

    const int p = process.fromLastOccurrenceOf (" ", false, false).getIntValue();
    ASSERT_GE (p, 2) << process;
    const auto below = JackProbe::schedulingText (SCHED_RR, p - 1);
    EXPECT_TRUE (windowtest::waitFor ([&] { return loudnessThreadScheduling (*meter) == below; }, 5000))
        << process << ", loudness thread " << loudnessThreadScheduling (*meter);

    // Freewheel: the server drops every client's process thread from real-time.
    ASSERT_TRUE (probe->setFreewheel (true));
    EXPECT_TRUE (windowtest::waitFor ([&] { return probe->processThreadScheduling() == "SCHED_OTHER 0"; }, 5000))
        << probe->processThreadScheduling();
    EXPECT_TRUE (windowtest::waitFor ([&] { return loudnessThreadScheduling (*meter) == "SCHED_OTHER 0"; }, 5000))
        << loudnessThreadScheduling (*meter);

    // And takes them back afterwards.
    ASSERT_TRUE (probe->setFreewheel (false));
    EXPECT_TRUE (windowtest::waitFor ([&] { return probe->processThreadScheduling() == process; }, 5000))
        << probe->processThreadScheduling();
    EXPECT_TRUE (windowtest::waitFor ([&] { return loudnessThreadScheduling (*meter) == below; }, 5000))
        << loudnessThreadScheduling (*meter);
}

namespace
{
    /** The JACK client "ostrel-tone": a stepped 1 kHz tone on its outputs tone_L and tone_R, made
        in its process callback: 20 s at -20 dBFS, then 20 s at -26 dBFS, then silence. It switches
        the meter's measuring on in the cycle in which the tone begins (the meter, downstream of
        it, runs after it in every cycle), so that the meter's windows are those of the tone from
        its first sample; and off in the first cycle after it is asked to, noting how many frames
        the meter measured. */
    class ToneClient
    {
    public:
        static constexpr int64_t programmeLength = 40 * 48000;

        /** Sample n of the programme, in L and R alike. */
        static float programmeSample (int64_t n) noexcept
        {
            if (n < 0 || n >= programmeLength)
                return 0.0f;

            const double amplitude = std::pow (10.0, (n < programmeLength / 2 ? -20.0 : -26.0) / 20.0);
            return (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) (n % 48) / 48000.0));
        }

        explicit ToneClient (std::atomic<int32_t>& meterRuns) : measuring (meterRuns)
        {
            jack_status_t status {};
            client = jack_client_open ("ostrel-tone", (jack_options_t) (JackUseExactName | JackNoStartServer), &status);

            if (client == nullptr)
                return;

            left = jack_port_register (client, "tone_L", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            right = jack_port_register (client, "tone_R", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
            jack_set_process_callback (client, process, this);

            if (jack_activate (client) != 0)
            {
                jack_client_close (client);
                client = nullptr;
            }
        }

        ~ToneClient()
        {
            if (client != nullptr)
            {
                jack_set_freewheel (client, 0);
                jack_deactivate (client);
                jack_client_close (client);
            }
        }

        bool isRunning() const noexcept { return client != nullptr; }
        juce::String port (const char* name) const { return jack_port_name (jack_port_by_name (client, ("ostrel-tone:" + juce::String (name)).toRawUTF8())); }

        /** Through the JACK API, as a workstation exporting a mix faster than real time does. */
        bool setFreewheel (bool on) { return jack_set_freewheel (client, on ? 1 : 0) == 0; }

        void start() noexcept { startRequested = true; }
        void stop() noexcept { stopRequested = true; }

        /** Frames played since the tone began. */
        int64_t played() const noexcept { return playedFrames.load(); }
        bool hasStopped() const noexcept { return stopped.load(); }
        int64_t framesMeasured() const noexcept { return measuredFrames.load(); }

    private:
        static int process (jack_nframes_t numFrames, void* arg)
        {
            auto& self = *static_cast<ToneClient*> (arg);
            auto* l = static_cast<float*> (jack_port_get_buffer (self.left, numFrames));
            auto* r = static_cast<float*> (jack_port_get_buffer (self.right, numFrames));

            if (! self.started && self.startRequested.load())
            {
                self.started = true;
                self.measuring.store (1);
            }

            if (self.started && self.stopRequested.load() && ! self.stopped.load())
            {
                self.measuring.store (0);
                self.measuredFrames.store (self.playedFrames.load());
                self.stopped.store (true);
            }

            const int64_t first = self.playedFrames.load();

            for (jack_nframes_t i = 0; i < numFrames; ++i)
                l[i] = r[i] = self.started ? programmeSample (first + (int64_t) i) : 0.0f;

            if (self.started)
                self.playedFrames.store (first + numFrames);

            return 0;
        }

        std::atomic<int32_t>& measuring;
        jack_client_t* client = nullptr;
        jack_port_t* left = nullptr;
        jack_port_t* right = nullptr;
        bool started = false;
        std::atomic<bool> startRequested { false }, stopRequested { false }, stopped { false };
        std::atomic<int64_t> playedFrames { 0 }, measuredFrames { 0 };
    };
}

// A workstation exports its mix in JACK's freewheel mode, faster than real time, with the meter in
// the graph: a stepped tone from a client of the test, 35 s of its 40 s passed in freewheel. The
// meter measures every sample of it and reads what it reads in real time: the same programme
// measured block by block by a loudness module that measures each block as it is queued.
TEST_F (JackWindow, AProgrammePlayedInFreewheelIsMeasuredInFull)
{
    makeWindow ({ { "audioSetup", jackSetupXml ("11", "11") },
                  { "filterState", layoutState ("0;1;-1;-1;-1;-1;", "0;1;-1;-1;-1;-1;") } });
    ASSERT_TRUE (window->getDeviceOpenError().isEmpty()) << window->getDeviceOpenError();
    ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == "{0,1}"; })) << activeInputs();

    auto& meter = processor();
    meter.publicParameters.values[(size_t) meter.publicParameters.indexOf (MLThresholdName)] = -21.0f;
    meter.publicParameters.values[(size_t) meter.publicParameters.indexOf (STLThresholdName)] = -21.0f;

    JackProbe probe;
    ToneClient tone (meter.manualRun);
    ASSERT_TRUE (probe.isRunning());
    ASSERT_TRUE (tone.isRunning());
    probe.disconnectSystemPorts();
    ASSERT_TRUE (probe.connect (tone.port ("tone_L"), meterPort ("in", 0)));
    ASSERT_TRUE (probe.connect (tone.port ("tone_R"), meterPort ("in", 1)));
    ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == "{0,1}"; })) << activeInputs();
    ASSERT_TRUE (probe.waitForCycles (8));

    tone.start();
    ASSERT_TRUE (windowtest::waitFor ([&] { return tone.played() >= 48000; }, 10000));
    ASSERT_TRUE (tone.setFreewheel (true));
    const bool reachedEnd = windowtest::waitFor ([&] { return tone.played() >= 36 * 48000; }, 60000);
    ASSERT_TRUE (tone.setFreewheel (false));
    ASSERT_TRUE (reachedEnd);
    const auto playedInFreewheel = tone.played();

    // Four seconds of silence after the tone, in real time: every window with some of the tone in
    // it is complete; once the loudness thread has measured every whole window queued, measuring
    // stops.
    const auto& module = meter.loudnessModule;
    ASSERT_TRUE (windowtest::waitFor ([&] { return tone.played() >= ToneClient::programmeLength + 4 * 48000; }, 20000));
    ASSERT_TRUE (windowtest::waitFor ([&] { return module.getMomentaryBuffer()->getNumReady() < module.getMomentaryWindow()
                                                   && module.getShortTermBuffer()->getNumReady() < module.getShortTermWindow(); }, 5000));
    tone.stop();
    ASSERT_TRUE (windowtest::waitFor ([&] { return tone.hasStopped(); }, 5000));
    ASSERT_TRUE (probe.waitForCycles (20));

    // The same audio, measured block by block.
    TARNLoudnessModule reference (false);
    reference.prepareToPlay (48000.0, 512);
    reference.setPlayingState (1);
    juce::AudioBuffer<float> block (6, 512);

    for (int64_t start = 0; start < ToneClient::programmeLength + 4 * 48000; start += 512)
    {
        block.clear();

        for (int i = 0; i < 512; ++i)
        {
            block.setSample (0, i, ToneClient::programmeSample (start + i));
            block.setSample (1, i, ToneClient::programmeSample (start + i));
        }

        reference.putSamples (block, 0);
    }

    LoudnessDescriptors expected;
    reference.getLoudnessDescriptors (expected);
    const TARNDSPfunctions dsp;
    const auto m = meter.copyForDisplay().meterValues;

    EXPECT_GE (playedInFreewheel, 36 * 48000) << "freewheel ran";
    EXPECT_EQ (module.getSamplesNotMeasured(), 0);
    EXPECT_EQ (m.measuredSamples, (double) tone.framesMeasured());
    EXPECT_EQ (m.integratedLoudness, dsp.convertFloatToOneDecimal (expected.integrated.value));
    EXPECT_EQ (m.loudnessRange, dsp.convertFloatToOneDecimal (expected.range.value));
    EXPECT_EQ (m.maxMomentaryLoudness, reference.getMomentaryWindows().highest);
    EXPECT_EQ (m.maxShortTermLoudness, reference.getShortTermWindows().highest);
    EXPECT_EQ (m.momentaryHits, reference.getMomentaryHolder().getCountersOverThreshold (-21.0f));
    EXPECT_EQ (m.shortTermHits, reference.getShortTermHolder().getCountersOverThreshold (-21.0f));
    EXPECT_NEAR (m.integratedLoudness, -22.0f, 0.3f);
    EXPECT_GT (m.loudnessRange, 3.0f);
    EXPECT_EQ (windowtest::linesContaining (log.lines, "fell behind"), 0) << log.lines.joinIntoString ("\n");
}

//==============================================================================
// What the user does in the milliseconds around a server's end: with the audio settings open, the
// user picks another input device, or another device type, or closes the main window, while the
// server is told to go. jack2's notification thread receives the server's notice a few
// milliseconds after the server is told, and the action may come before the notice, just after
// it, or while that thread is still on its way into the client's callbacks. Whatever the moment,
// the program must not crash or hang, the action must not hold up the message thread for more
// than a moment, a choice opens its device or reports why it cannot, and once the server is back
// the meter's client is "Ostrel" again and "system" opens.
//
// Each round takes one moment: a notice held on its way (the notification thread has it and is
// kept from the client's callback until the action has been done: the moment in between, reached
// every time), or the action a given number of milliseconds before or after the server is told to
// go. Freed memory is overwritten, so that a thread that comes into a deleted device crashes at
// once. ServerEnd rounds: OSTREL_SERVER_END_ROUNDS (from scripts/server-end-sweep) runs that many
// rounds through the moments instead of one each.

namespace heldnotice
{
    // A notice the server sends as it goes, held on its way to the callback that the meter's
    // client registered, while the test acts: the notification thread has it, the client has not
    // heard of it. Registrations are kept for the whole run (libjack keeps their addresses).
    struct Registration
    {
        JackInfoShutdownCallback callback = nullptr;
        void* argument = nullptr;
    };

    std::array<Registration, 4096> registrations;
    std::atomic<int> registered { 0 };
    std::atomic<bool> armed { false }, arrived { false }, released { false };

    void holdThenPassOn (jack_status_t code, const char* reason, void* argument)
    {
        if (armed.exchange (false))
        {
            arrived = true;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (3);

            while (! released.load() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        auto* registration = static_cast<Registration*> (argument);
        registration->callback (code, reason, registration->argument);
    }
}

// Every client of this test program registers its shutdown notice through here.
extern "C" void jack_on_info_shutdown (jack_client_t* client, JackInfoShutdownCallback callback, void* argument)
{
    using Register = void (*) (jack_client_t*, JackInfoShutdownCallback, void*);
    static const auto next = reinterpret_cast<Register> (::dlsym (RTLD_NEXT, "jack_on_info_shutdown"));

    const auto index = callback != nullptr ? heldnotice::registered.fetch_add (1) : -1;

    if (index < 0 || index >= (int) heldnotice::registrations.size())
    {
        next (client, callback, argument);
        return;
    }

    auto& registration = heldnotice::registrations[(size_t) index];
    registration.callback = callback;
    registration.argument = argument;
    next (client, heldnotice::holdThenPassOn, &registration);
}

namespace
{
    enum class ActionAtServerEnd { anotherInput, anotherType, quit };

    struct ActionAtServerEndCase
    {
        const char* name;
        ActionAtServerEnd action;
    };

    /** A moment of the action: the notice held on its way, or milliseconds after the server is
        told to go (negative: before). */
    struct Moment
    {
        bool heldNotice;
        int offsetMs;

        juce::String describe() const
        {
            return heldNotice ? juce::String ("while the notice is on its way")
                              : juce::String (offsetMs) + " ms after the server is told to go";
        }
    };

    const Moment moments[] = { { true, 0 }, { false, -8 }, { false, -5 }, { false, -3 }, { false, -1 },
                               { false, 0 }, { false, 2 }, { false, 5 } };

    class JackActionAroundAServerEnd : public JackWindowWithDialog,
                                       public ::testing::WithParamInterface<ActionAtServerEndCase>
    {
    protected:
        void SetUp() override
        {
            JackWindowWithDialog::SetUp();

            if (IsSkipped())
                return;

            // JACK and a test type, so that the dialog offers a type switch.
            TARNStandaloneFilterWindow::deviceManagerMaker = []
            {
                auto manager = std::make_unique<juce::AudioDeviceManager>();
                manager->addAudioDeviceType (OstrelJackDeviceType::create());
                manager->addAudioDeviceType (std::make_unique<SafelyReleasedDeviceType> (std::make_unique<FakeDeviceType> (
                    "Ostrel test", false, std::vector<FakeDeviceSpec> { deviceSpec ("Six channels", 6, 6) })));
                return manager;
            };
        }

        void TearDown() override
        {
            heldnotice::armed = false;
            heldnotice::released = true;
            stopMetronome();
            JackWindowWithDialog::TearDown();
        }

        void stopMetronome()
        {
            if (metronome > 0)
            {
                ::kill (metronome, SIGTERM);
                ::waitpid (metronome, nullptr, 0);
                metronome = -1;
            }
        }

        /** Another program's client with output ports only, listed as an input device. */
        bool startMetronome()
        {
            stopMetronome();

            // (Ended with the test program, whatever way that ends, like the server.)
            const char* args[] = { "setpriv", "--pdeathsig", "TERM", "--", "jack_metro", "-n", "ostrel-metro", "-b", "60", nullptr };

            if (posix_spawnp (&metronome, "setpriv", nullptr, nullptr, const_cast<char**> (args), environ) != 0)
            {
                metronome = -1;
                return false;
            }

            // Looked for through the meter's own type, whose client stays open: a client opened
            // and closed for each look (as the framework's type scans) can be closed just as the
            // metronome's client joins, and jack2 then leaves a lock of its own held for good.
            OstrelJackDeviceType jack;

            for (int attempt = 0; attempt < 50; ++attempt)
            {
                jack.scanForDevices();

                if (jack.getDeviceNames (true).contains ("ostrel-metro"))
                    return true;

                juce::Thread::sleep (100);
            }

            return false;
        }

        /** The window on "system", measuring all six channels, with the audio settings open. */
        void openWindowWithDialog()
        {
            makeWindow ({ { "audioSetup", jackSetupXml ("111111", "111111") },
                          { "filterState", layoutState ("0;1;2;3;4;5;", "0;1;2;3;4;5;") } });
            ASSERT_TRUE (window->getDeviceOpenError().isEmpty()) << window->getDeviceOpenError();
            ASSERT_TRUE (pumpUntil ([&] { return activeInputs() == "{0,1,2,3,4,5}"; })) << activeInputs();

            showAudioSetup (window.get());
            ASSERT_TRUE (pumpUntil ([&] { return panel() != nullptr && panel()->getInputDeviceCombo() != nullptr; }));
            ASSERT_NE (dialogContent()->getTypeCombo(), nullptr);
        }

        /** One round: the action at the moment, then what must follow. */
        void actAt (Moment moment)
        {
            AlertCapture alerts;
            const auto action = GetParam().action;
            std::function<void()> act;

            if (action == ActionAtServerEnd::anotherInput)
            {
                auto& combo = *panel()->getInputDeviceCombo();
                const int id = idOf (combo, "ostrel-metro");
                ASSERT_NE (id, 0) << "the list offers no ostrel-metro";
                act = [&combo, id] { combo.setSelectedId (id, juce::sendNotificationSync); };
            }
            else if (action == ActionAtServerEnd::anotherType)
            {
                auto* combo = dialogContent()->getTypeCombo();
                act = [combo] { combo->setSelectedId (2, juce::sendNotificationSync); };
            }
            else
            {
                act = [this] { window.reset(); };
            }

            drainMessages();
            std::chrono::steady_clock::duration actionTook {};

            auto timedAct = [&]
            {
                const auto start = std::chrono::steady_clock::now();
                act();
                actionTook = std::chrono::steady_clock::now() - start;
            };

            if (moment.heldNotice)
            {
                heldnotice::released = false;
                heldnotice::arrived = false;
                heldnotice::armed = true;
                ASSERT_TRUE (server.terminate());

                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (5);

                while (! heldnotice::arrived.load() && std::chrono::steady_clock::now() < end)
                    std::this_thread::yield();

                heldnotice::armed = false;
                ASSERT_TRUE (heldnotice::arrived.load()) << "the server's notice did not come";
                timedAct();
                heldnotice::released = true;
            }
            else
            {
                const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds (30);
                std::thread teller ([&]
                {
                    std::this_thread::sleep_until (due + std::chrono::milliseconds (moment.offsetMs));
                    server.terminate();
                });

                std::this_thread::sleep_until (due);
                timedAct();
                teller.join();
            }

            lastActionMs = (int) std::chrono::duration_cast<std::chrono::milliseconds> (actionTook).count();
            EXPECT_LT (actionTook, std::chrono::milliseconds (1000))
                << "the message thread was held up for "
                << std::chrono::duration_cast<std::chrono::milliseconds> (actionTook).count() << " ms";

            // The stop is noticed, and whatever the action opened is let go of or reported.
            if (action == ActionAtServerEnd::quit)
            {
                drainMessages();
                return;
            }

            if (action == ActionAtServerEnd::anotherType)
            {
                EXPECT_EQ (window->getDeviceManager()->getCurrentAudioDeviceType(), "Ostrel test");
                ASSERT_NE (device(), nullptr);
                EXPECT_EQ (device()->getName(), "Six channels");
                EXPECT_TRUE (device()->isOpen());
                EXPECT_TRUE (alerts.alerts.empty());
                return;
            }

            // The server is gone: the device chosen either did not open (an alert says why) or
            // opened just before and then stopped with its server; either way none runs soon.
            EXPECT_TRUE (pumpUntil ([&] { return device() == nullptr || ! device()->isOpen(); }));
            drainMessages();
            EXPECT_TRUE (alerts.alerts.size() == 1 || log.lines.joinIntoString ("\n").contains ("has stopped by itself"))
                << log.lines.joinIntoString ("\n");
        }

        pid_t metronome = -1;
        int lastActionMs = 0;
    };

    /** How many rounds a test takes: one at each moment, or as many as the sweep asks for. */
    int roundsToRun()
    {
        const auto asked = juce::SystemStats::getEnvironmentVariable ("OSTREL_SERVER_END_ROUNDS", {}).getIntValue();
        return asked > 0 ? asked : (int) std::size (moments);
    }
}

TEST_P (JackActionAroundAServerEnd, NeitherCrashesNorHangsAndTheMeterComesBackWithTheServer)
{
    // Memory freed from here on is overwritten, so that a thread that still comes into a deleted
    // device crashes at once rather than read what happens to be left there.
    ::mallopt (M_PERTURB, 0x5a);

    const int rounds = roundsToRun();

    for (int round = 0; round < rounds; ++round)
    {
        const auto moment = moments[(size_t) round % std::size (moments)];
        SCOPED_TRACE ("round " + juce::String (round + 1) + ": " + moment.describe());

        ASSERT_TRUE (startMetronome());
        openWindowWithDialog();

        if (HasFatalFailure())
            return;

        actAt (moment);

        if (HasFatalFailure())
            return;

        window.reset();
        drainMessages();
        server.stop();
        juce::String reason;
        ASSERT_TRUE (server.start (reason)) << reason;

        // (For the sweep: a line per round that ended well.)
        if (rounds > (int) std::size (moments) && ! HasFailure())
            std::cout << "[ server end ] round " << (round + 1) << " (" << moment.describe() << "): the action took "
                      << lastActionMs << " ms" << std::endl;
    }

    // The server back: the meter's client is "Ostrel" again, and "system" opens and measures.
    ASSERT_TRUE (startMetronome());
    openWindowWithDialog();

    if (HasFatalFailure())
        return;

    JackProbe look ("ostrel-look");
    EXPECT_TRUE (look.connections().contains ("system:capture_1 -> Ostrel:in_1")) << look.connections();
}

INSTANTIATE_TEST_SUITE_P (ServerEnd, JackActionAroundAServerEnd,
                          ::testing::Values (ActionAtServerEndCase { "AnotherInputDevice", ActionAtServerEnd::anotherInput },
                                             ActionAtServerEndCase { "AnotherDeviceType", ActionAtServerEnd::anotherType },
                                             ActionAtServerEndCase { "MainWindowClosed", ActionAtServerEnd::quit }),
                          [] (const auto& info) { return std::string (info.param.name); });
