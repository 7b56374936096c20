#include "TARNLoudnessModule.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// The engine's three threads at once: the audio thread queueing a steady -23 LUFS tone and
// switching the measuring state, the loudness thread measuring, the message thread resetting and
// reading the histograms, with device restarts (release and prepare at another rate) in between.
// Run under ThreadSanitizer in CI; here every momentary value must still be a real reading.

namespace
{
    using namespace std::chrono_literals;

    // A stereo 997 Hz sine at -23 dBFS peak in L and R reads -23.0 LUFS.
    constexpr double toneLevel = -23.0;

    struct Observations
    {
        std::mutex lock;
        std::set<float> momentaryValues;
        std::set<float> shortTermValues;
        int momentaryUpdates = 0;
    };

    class AudioThreadSimulation
    {
    public:
        AudioThreadSimulation (TARNLoudnessModule& m, Observations& o) : module (m), observations (o) {}

        // One block as the processor would run it; returns false once the time is up.
        void runBlock (const juce::AudioBuffer<float>& block, int blockIndex)
        {
            module.setPlayingState ((blockIndex / 150) % 3 == 2 ? 0 : 1);
            (blockIndex % 7 == 0) ? module.disableGating() : module.enableGating();
            module.putSamples (block, blockIndex);

            LoudnessDescriptors d;
            module.getLoudnessDescriptors (d);
            module.getMomentaryHolder().getCountersOverThreshold (-23.0f);
            module.getShortTermHolder().getCountersOverThreshold (-30.0f);

            if (module.isMomentaryUpdated())
            {
                localMomentary.insert (d.momentary.value);
                ++localUpdates;
            }

            if (module.isShortTermUpdated())
                localShortTerm.insert (d.shortTerm.value);
        }

        void publish()
        {
            const std::lock_guard<std::mutex> guard (observations.lock);
            observations.momentaryValues.insert (localMomentary.begin(), localMomentary.end());
            observations.shortTermValues.insert (localShortTerm.begin(), localShortTerm.end());
            observations.momentaryUpdates += localUpdates;
        }

    private:
        TARNLoudnessModule& module;
        Observations& observations;
        std::set<float> localMomentary, localShortTerm;
        int localUpdates = 0;
    };

    juce::AudioBuffer<float> oneSecondOfTone (double rate)
    {
        // A whole number of cycles per second keeps the tone continuous when the second repeats.
        return testsignals::makeSine (rate, 997.0, 1.0, toneLevel, testsignals::stereo);
    }

    TEST (EngineConcurrency, ThreeThreadsWithResetsStateChangesAndRestarts)
    {
        TARNLoudnessModule module (true);
        Observations observations;
        std::atomic<bool> running { true };
        std::atomic<int> passes { 0 };
        std::atomic<int> resets { 0 };

        const double rates[] = { 48000.0, 96000.0, 44100.0 };
        module.prepareToPlay (rates[0], 512);

        std::thread loudnessThread ([&]
        {
            while (running.load())
            {
                module.useTimeSlice();
                ++passes;
                std::this_thread::sleep_for (2ms);
            }
        });

        std::thread messageThread ([&]
        {
            std::vector<float> values, counters;

            while (running.load())
            {
                std::this_thread::sleep_for (40ms);
                module.getMomentaryHolder().getValuesAndCounters (values, counters);
                module.getShortTermHolder().getValuesAndCounters (values, counters);

                if (resets.load() < 12)
                {
                    module.resetProgLoudAndRange();
                    ++resets;
                }
            }
        });

        std::thread audioThread ([&]
        {
            AudioThreadSimulation audio (module, observations);
            int blockIndex = 0;

            for (int restart = 0; restart < 6; ++restart)
            {
                const double rate = rates[restart % 3];

                if (restart > 0)
                {
                    // The device stops and starts again: the player releases and prepares the
                    // processor between two callbacks.
                    module.releaseResources();
                    module.prepareToPlay (rate, 512);
                }

                const auto tone = oneSecondOfTone (rate);

                for (int second = 0; second < 2; ++second)
                {
                    testsignals::forEachBlock (tone, 512, [&] (const juce::AudioBuffer<float>& block, int)
                    {
                        audio.runBlock (block, blockIndex++);

                        // About five times real time: the loudness thread keeps up easily.
                        if (blockIndex % 2 == 0)
                            std::this_thread::sleep_for (1ms);
                    });
                }
            }

            audio.publish();
        });

        audioThread.join();
        running.store (false);
        loudnessThread.join();
        messageThread.join();

        EXPECT_GT (passes.load(), 200);
        EXPECT_GT (resets.load(), 5);
        EXPECT_GT (observations.momentaryUpdates, 50);

        for (float v : observations.momentaryValues)
            EXPECT_TRUE (v == -23.0f || v == -70.0f) << "momentary " << v;

        for (float v : observations.shortTermValues)
            EXPECT_TRUE (v == -23.0f || v == -70.0f) << "short-term " << v;

        EXPECT_EQ (observations.momentaryValues.count (-23.0f), 1u);
    }

    TEST (EngineConcurrency, RealLoudnessThreadAddsAndRemovesTheModule)
    {
        // The processor's way: the module joins the loudness thread after each preparation and
        // leaves it before each release, while blocks arrive in real time.
        TARNLoudnessModule module (true);
        juce::TimeSliceThread loudnessThread ("Test Loudness Thread");
        loudnessThread.startThread();

        Observations observations;
        AudioThreadSimulation audio (module, observations);
        const auto tone = oneSecondOfTone (48000.0);
        int blockIndex = 0;

        for (int cycle = 0; cycle < 2; ++cycle)
        {
            module.prepareToPlay (48000.0, 512);
            loudnessThread.addTimeSliceClient (&module);

            testsignals::forEachBlock (tone, 512, [&] (const juce::AudioBuffer<float>& block, int)
            {
                audio.runBlock (block, blockIndex++);
                std::this_thread::sleep_for (std::chrono::microseconds (512 * 1000000 / 48000));
            });

            module.releaseResources();
            loudnessThread.removeTimeSliceClient (&module);
        }

        loudnessThread.stopThread (1000);
        audio.publish();

        EXPECT_GT (observations.momentaryUpdates, 5);

        for (float v : observations.momentaryValues)
            EXPECT_TRUE (v == -23.0f || v == -70.0f) << "momentary " << v;
    }

    TEST (EngineConcurrency, LongBlocksFasterThanRealTimeWaitForThePassesAndAreNeverMeasuredOnTheAudioThread)
    {
        // Blocks of 8192 frames as fast as the audio thread can make them: audio faster than real
        // time, which waits for the room the loudness thread's passes make instead of being
        // dropped, while the loudness thread measures and the message thread resets and reads
        // the histograms. Only passes measure windows, and every window is a real reading.
        TARNLoudnessModule module (true);
        module.prepareToPlay (48000.0, 8192);

        Observations observations;
        std::atomic<bool> running { true };
        std::atomic<int> passes { 0 };

        std::thread loudnessThread ([&]
        {
            // As the loudness thread runs it: again at once while whole windows wait.
            while (running.load())
            {
                const int interval = module.useTimeSlice();
                ++passes;
                std::this_thread::sleep_for (std::chrono::milliseconds (interval));
            }
        });

        std::thread messageThread ([&]
        {
            std::vector<float> values, counters;

            for (int i = 0; running.load(); ++i)
            {
                std::this_thread::sleep_for (30ms);
                module.getMomentaryHolder().getValuesAndCounters (values, counters);

                if (i % 4 == 3)
                    module.resetProgLoudAndRange();
            }
        });

        std::thread audioThread ([&]
        {
            AudioThreadSimulation audio (module, observations);
            // 5120 whole cycles: the tone repeats without a seam.
            const auto tone = testsignals::makeSine (48000.0, 1000.0, 8192.0 * 30 / 48000.0, toneLevel, testsignals::stereo);
            int blockIndex = 0;

            for (int round = 0; round < 4; ++round)
                testsignals::forEachBlock (tone, 8192, [&] (const juce::AudioBuffer<float>& block, int)
                {
                    audio.runBlock (block, blockIndex);
                    blockIndex += 25;   // measuring state changes now and then
                });

            audio.publish();
        });

        audioThread.join();
        running.store (false);
        loudnessThread.join();
        messageThread.join();

        // The backlog worked off as the loudness thread would. No audio was dropped: the audio
        // thread waited whenever the queues were full.
        while (module.useTimeSlice() == 0)
            ++passes;

        LoudnessDescriptors last;
        module.getLoudnessDescriptors (last);
        const auto& windows = module.getMomentaryWindows();
        EXPECT_EQ (module.getSamplesNotMeasured(), 0);
        EXPECT_GT (passes.load(), 0);

        for (auto w = windows.firstNewAfter (0); w < windows.count; ++w)
            EXPECT_TRUE (windows.valueOf (w) == -23.0f || windows.valueOf (w) == -70.0f)
                << "momentary window " << w << ": " << windows.valueOf (w);

        // Then two seconds more in long blocks with no pass of the loudness thread between them
        // (the test's thread plays the audio thread), after a change of state has dropped what
        // was queued before. Once the passes owed have run, every window of the queued audio
        // has been measured: a count that depends on the audio alone, not on either thread's
        // speed.
        module.setPlayingState (0);
        module.setPlayingState (1);

        // (The count as the latest results published it.)
        auto windowsMeasured = [&]
        {
            LoudnessDescriptors latest;
            module.getLoudnessDescriptors (latest);
            return module.getMomentaryWindows().count;
        };

        auto drain = [&]
        {
            for (auto before = windowsMeasured() + 1; windowsMeasured() != before;)
            {
                before = windowsMeasured();
                module.useTimeSlice();
            }
        };

        module.useTimeSlice();   // (the drop takes effect)
        const auto windowsBefore = windowsMeasured();
        const auto lostBefore = module.getSamplesNotMeasured();
        const auto tail = testsignals::makeSine (48000.0, 1000.0, 8192.0 * 12 / 48000.0, toneLevel, testsignals::stereo);
        testsignals::forEachBlock (tail, 8192, [&] (const juce::AudioBuffer<float>& block, int) { module.putSamples (block, 0); });
        EXPECT_EQ (windowsMeasured(), windowsBefore);
        drain();

        const int window = 19200, hop = 4800;   // 400 ms and 100 ms at 48 kHz
        const auto queued = (int64_t) tail.getNumSamples() - (module.getSamplesNotMeasured() - lostBefore);
        EXPECT_EQ (windowsMeasured() - windowsBefore, (uint64_t) ((queued - window) / hop + 1))
            << queued << " samples queued";

        for (float v : observations.momentaryValues)
            EXPECT_TRUE (v == -23.0f || v == -70.0f) << "momentary " << v;

        for (float v : observations.shortTermValues)
            EXPECT_TRUE (v == -23.0f || v == -70.0f) << "short-term " << v;
    }
}
