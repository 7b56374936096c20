#include "PluginProcessor.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

// The processor's three threads at once: the audio thread running processBlock on a steady tone,
// the processor's own loudness thread measuring, and the message thread doing what the display
// does on every refresh (copying the record and the parameters, clearing the change marks) plus
// what a user does (parameter changes, play, reset, alarm clears, new channel layouts) and what
// the device does (restarts with other active channels). Under
// ThreadSanitizer in CI; here every copy the display takes must be a consistent record.

namespace
{
    using namespace std::chrono_literals;

    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    TEST (ProcessorConcurrency, DisplayCopiesStayConsistentAndResetsTakeEffectWhole)
    {
        OstrelAudioProcessor processor;
        processor.setPlayConfigDetails (6, 6, rate, blockSize);
        processor.initDefaultInputChannelsVectors();
        processor.initDefaultOutputChannelsVectors();
        processor.prepareToPlay (rate, blockSize);
        processor.manualRun = 1;

        // A loud programme first (-13 LUFS on L and R), then a quiet one (-23 LUFS).
        const auto loud = testsignals::makeSine (rate, 997.0, 1.0, -13.0, testsignals::stereo);
        const auto quiet = testsignals::makeSine (rate, 997.0, 1.0, -23.0, testsignals::stereo);

        std::atomic<bool> quietStarted { false };
        std::atomic<bool> done { false };
        std::atomic<int> blocks { 0 };

        std::thread audioThread ([&]
        {
            juce::AudioBuffer<float> block (6, blockSize);
            juce::MidiBuffer midi;

            auto play = [&] (const juce::AudioBuffer<float>& second, int seconds)
            {
                for (int s = 0; s < seconds; ++s)
                {
                    for (int start = 0; start + blockSize <= second.getNumSamples(); start += blockSize)
                    {
                        for (int c = 0; c < 6; ++c)
                            block.copyFrom (c, 0, second, c, start, blockSize);

                        processor.processBlock (block, midi);
                        ++blocks;

                        // About three times real time; the loudness thread's queues hold more
                        // than a second of momentary audio.
                        std::this_thread::sleep_for (3ms);
                    }
                }
            };

            play (loud, 2);
            quietStarted = true;
            play (quiet, 6);
            done = true;
        });

        int copies = 0, inconsistent = 0, oldMaximaAfterReset = 0, resetCopiesWrong = 0;
        bool resetDone = false;
        const int inputs[2][6] = { { 0, 1, 2, 3, 4, 5 }, { 1, 0, 2, 3, 4, 5 } };
        int layout = 0;

        while (! done)
        {
            const auto copy = processor.copyForDisplay();
            const auto& m = copy.meterValues;
            PublicParameters parameters (processor.publicParameters);
            processor.publicParameters.ackChanges();
            ++copies;

            // A momentary value is the floor or lies between the two tones' readings (a window
            // over the change from one to the other); a maximum is never below the value.
            const bool plausible = m.momentaryLoudness == -70.0f
                                    || (m.momentaryLoudness >= -23.0f && m.momentaryLoudness <= -13.0f);

            if (! plausible || m.maxMomentaryLoudness < m.momentaryLoudness || m.maxShortTermLoudness < m.shortTermLoudness)
            {
                ++inconsistent;
                ADD_FAILURE() << "momentary " << m.momentaryLoudness << " max " << m.maxMomentaryLoudness
                              << " short-term " << m.shortTermLoudness << " max " << m.maxShortTermLoudness;
            }

            if (resetDone && (m.maxMomentaryLoudness > -23.0f || m.maxShortTermLoudness > -23.0f || m.maxTruePeak > -22.0f))
                ++oldMaximaAfterReset;

            if (quietStarted && ! resetDone && blocks > 300)
            {
                processor.onResetPressed();
                const auto afterReset = processor.copyForDisplay().meterValues;

                if (afterReset.maxMomentaryLoudness != -70.0f || afterReset.measuredSamples != 0.0
                     || afterReset.integratedLoudness != -70.0f || afterReset.maxTruePeak != -70.0f)
                    ++resetCopiesWrong;

                resetDone = true;
            }

            // What a user does meanwhile.
            const int standard = processor.publicParameters.indexOf (measurementStandardName);
            processor.setParameterNotifyingHostNormalised (standard, (copies % 3) * 0.5f);
            processor.resetPeakAlarms();

            if (copies % 20 == 0)
            {
                layout ^= 1;
                processor.saveNewInputStateVector (inputs[layout]);
            }

            // The device restarts with another port connected above the six (as a JACK device
            // does on every connection change): the six keep their places in the block.
            if (copies % 20 == 10)
            {
                juce::BigInteger active;
                active.setRange (0, (copies / 20) % 2 == 0 ? 6 : 7, true);
                processor.setDeviceActiveChannels (active, active);
            }

            std::this_thread::sleep_for (2ms);
        }

        audioThread.join();
        processor.releaseResources();

        EXPECT_GT (copies, 100);
        EXPECT_TRUE (resetDone);
        EXPECT_EQ (inconsistent, 0);
        EXPECT_EQ (resetCopiesWrong, 0);
        EXPECT_EQ (oldMaximaAfterReset, 0);

        const auto final = processor.copyForDisplay().meterValues;
        EXPECT_EQ (final.maxMomentaryLoudness, -23.0f);
        EXPECT_NEAR (final.integratedLoudness, -23.0f, 0.05f);
    }
}

namespace
{
    // The true-peak bars' hand-over: the audio thread raises the held per-channel peak after
    // every block while the display takes it, both without waiting. Every value the display
    // takes must be one a block produced (never a torn or invented one), and the loudest block
    // of each channel must reach the display whatever the interleaving.
    TEST (ProcessorConcurrency, HeldTruePeaksReachTheDisplayWhole)
    {
        constexpr int numBlocks = 600;
        constexpr int loudestBlock = 377;

        // Each block a sine on one channel at its own level; the loudest at 0 dBFS.
        auto renderBlock = [] (juce::AudioBuffer<float>& block, int b)
        {
            block.clear();
            const int channel = b % 6;
            const double level = b == loudestBlock ? 0.0 : -40.0 + (double) ((b * 7) % 37);
            const double amplitude = std::pow (10.0, level / 20.0);

            for (int i = 0; i < blockSize; ++i)
                block.setSample (channel, i, (float) (amplitude * std::sin (0.13 * (double) (b * blockSize + i))));
        };

        auto prepared = [] (OstrelAudioProcessor& p)
        {
            p.setPlayConfigDetails (6, 6, rate, blockSize);
            p.initDefaultInputChannelsVectors();
            p.initDefaultOutputChannelsVectors();
            p.prepareToPlay (rate, blockSize);
        };

        // What every block gives, played alone.
        std::array<std::vector<float>, 6> produced;
        std::array<float, 6> loudest;
        loudest.fill (-std::numeric_limits<float>::infinity());

        {
            OstrelAudioProcessor reference;
            prepared (reference);
            juce::AudioBuffer<float> block (6, blockSize);
            juce::MidiBuffer midi;

            for (int b = 0; b < numBlocks; ++b)
            {
                renderBlock (block, b);
                reference.processBlock (block, midi);
                const auto record = reference.copyForDisplay().meterValues;

                for (int c = 0; c < 6; ++c)
                {
                    produced[(size_t) c].push_back (record.truePeakPositions[c]);
                    loudest[(size_t) c] = std::max (loudest[(size_t) c], record.truePeakPositions[c]);
                }
            }

            reference.releaseResources();
        }

        OstrelAudioProcessor processor;
        prepared (processor);
        std::atomic<bool> done { false };

        std::thread audioThread ([&]
        {
            juce::AudioBuffer<float> block (6, blockSize);
            juce::MidiBuffer midi;

            for (int b = 0; b < numBlocks; ++b)
            {
                renderBlock (block, b);
                processor.processBlock (block, midi);

                if (b % 4 == 0)
                    std::this_thread::sleep_for (1ms);
            }

            done = true;
        });

        constexpr float untouched = 42.0f;
        std::array<float, 6> highestTaken;
        highestTaken.fill (-std::numeric_limits<float>::infinity());
        int takes = 0, foreign = 0;

        auto takeOnce = [&]
        {
            float positions[6];
            std::fill (std::begin (positions), std::end (positions), untouched);
            processor.takeHeldTruePeakPositions (positions);
            ++takes;

            for (int c = 0; c < 6; ++c)
            {
                if (positions[c] == untouched)
                    continue;

                const auto& values = produced[(size_t) c];

                if (std::find (values.begin(), values.end(), positions[c]) == values.end())
                    ++foreign;

                highestTaken[(size_t) c] = std::max (highestTaken[(size_t) c], positions[c]);
            }
        };

        while (! done)
        {
            takeOnce();
            std::this_thread::yield();
        }

        audioThread.join();
        takeOnce();
        processor.releaseResources();

        EXPECT_GT (takes, 10);
        EXPECT_EQ (foreign, 0);

        for (int c = 0; c < 6; ++c)
            EXPECT_EQ (highestTaken[(size_t) c], loudest[(size_t) c]) << "slot " << c;
    }
}
