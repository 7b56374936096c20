#include "PluginProcessor.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

// The processor's three threads at once: the audio thread running processBlock on a steady tone,
// the processor's own loudness thread measuring, and the message thread doing what the display
// does on every refresh (copying the record and the parameters, clearing the change marks) plus
// what a user does (parameter changes, play, reset, alarm clears, new channel layouts). Under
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
