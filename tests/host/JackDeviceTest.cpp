// The dialog on a real device: a JACK server with its dummy backend (six capture and six playback
// ports at 48 kHz) that the test starts under a server name of its own and stops at the end.
// JUCE lists the server's ports as the JACK device "system"; the dialog's channel selectors must
// decide which of them the meter's client is connected to.

#include "HostTestSupport.h"
#include "PluginProcessor.h"
#include "TARNAudioDeviceSelectorComponent.h"

#include <gtest/gtest.h>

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
