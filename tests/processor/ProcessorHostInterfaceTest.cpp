/*
 * Tests the processor's host-facing side and the scheduling of its loudness thread. One group
 * starts its own audio thread, gives it a chosen pthread policy and priority, and drives
 * processBlock until the loudness thread reaches the expected scheduling. Each stage reports where
 * that thread ended up. Skipped without permission to run real-time threads. The other groups use
 * a fresh processor and its public parameter table to check host queries, normalised get and set
 * with clamping, change marks, the three presets, the loudness thread's client list through
 * prepare and release, the default play position, and the shared editor factory. The paramtest
 * helpers read values and marks back as plain vectors.
 */
#include "PluginProcessor.h"
#include "ParameterTestHelpers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
    using namespace paramtest;

    // Each test gets a new processor. The parameters reference is declared after the processor, so
    // it binds to a member that is already constructed.
    class ProcessorHostInterface : public ::testing::Test
    {
    protected:
        OstrelAudioProcessor processor;
        PublicParameters& parameters = processor.publicParameters;
    };

    //==========================================================================
    // The loudness thread never ranks above the thread that calls processBlock: real-time just
    // below a real-time audio thread, normal beside a normal one, following that thread when it
    // changes. The audio threads here are threads of the test's own that deliver blocks as a
    // device's do, scheduled as the framework's devices run theirs (ALSA's and a JACK server's
    // without real-time at normal scheduling, JACK's with real-time at SCHED_FIFO 10 and up).

    using Scheduling = LoudnessThreadScheduling::Scheduling;

    std::string describe (Scheduling s)
    {
        // Any other policy maps to one generic word, and the priority is always appended. The
        // tests then compare strings, so a failure prints a readable policy and priority instead
        // of two numbers.
        const char* name = s.policy == SCHED_OTHER ? "SCHED_OTHER" : s.policy == SCHED_FIFO ? "SCHED_FIFO"
                         : s.policy == SCHED_RR ? "SCHED_RR" : s.policy == SCHED_BATCH ? "SCHED_BATCH"
                         : s.policy == SCHED_IDLE ? "SCHED_IDLE" : "another policy";
        return std::string (name) + " " + std::to_string (s.priority);
    }

    // Running as root or with a soft RLIMIT_RTPRIO of at least 20 counts as permission; anything
    // else makes the scheduling fixture skip.
    bool mayRunRealtime()
    {
        rlimit limit {};
        getrlimit (RLIMIT_RTPRIO, &limit);
        return geteuid() == 0 || limit.rlim_cur >= 20;
    }

    class LoudnessThreadPlace : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            if (! mayRunRealtime())
                GTEST_SKIP() << "no permission for real-time threads here";
        }

        // Six inputs and outputs at 48 kHz. prepareToPlay is what puts the loudness module on the
        // loudness thread.
        void prepare (int blockLength = 512)
        {
            processor.setPlayConfigDetails (6, 6, 48000, blockLength);
            processor.prepareToPlay (48000, blockLength);
        }

        /** The loudness thread's scheduling as another thread sees it, through its native handle. */
        Scheduling loudnessThreadScheduling()
        {
            // A failed query returns {−1, −1}, which equals no expected scheduling, so the waiting
            // loops keep going until they time out rather than passing early.
            int policy = -1;
            sched_param param {};

            if (pthread_getschedparam ((pthread_t) processor.loudnessThread.getThreadId(), &policy, &param) != 0)
                return { -1, -1 };

            return { policy, param.sched_priority };
        }

        /** Waits, without blocks, until the loudness thread is scheduled so (its passes go on
            while the module is prepared) or ten seconds have passed; its scheduling then. */
        Scheduling waitForLoudnessThread (Scheduling expected)
        {
            // 1000 tries 10 ms apart give the ten-second limit, and no blocks are delivered while
            // waiting.
            for (int i = 0; i < 1000 && loudnessThreadScheduling() != expected; ++i)
                juce::Thread::sleep (10);

            return loudnessThreadScheduling();
        }

        struct Stage
        {
            // Policy and priority the audio thread sets on itself before delivering blocks.
            Scheduling audioThread;  // how the audio thread runs
            // Scheduling the loudness thread must reach before the stage ends.
            Scheduling expected;     // where the loudness thread is to go
        };

        /** One audio thread of the test's own that goes through the stages in turn: it schedules
            itself as the stage says (as jack2 does with its process thread in freewheel mode),
            then delivers 512-frame blocks, about a millisecond apart, until the loudness thread is
            scheduled as expected (or ten seconds have passed). Per stage, the loudness thread's
            scheduling at the end; empty when the audio thread may not be scheduled so. */
        std::vector<Scheduling> playThrough (const std::vector<Stage>& stages)
        {
            // Written only by the audio thread and read after join(), which orders those writes
            // before the return.
            std::vector<Scheduling> seen;
            bool permitted = true;

            std::thread audioThread ([&]
            {
                juce::AudioBuffer<float> block (6, 512);
                juce::MidiBuffer midi;

                // A 0.25-amplitude sine on all six channels, so each block has signal to measure.
                for (int k = 0; k < 6; ++k)
                    for (int i = 0; i < 512; ++i)
                        block.setSample (k, i, 0.25f * (float) std::sin (0.1 * i));

                for (const auto& stage : stages)
                {
                    sched_param param {};
                    param.sched_priority = stage.audioThread.priority;

                    // If the thread cannot take this scheduling, the whole run is abandoned,
                    // because later stages would start from the wrong place.
                    if (pthread_setschedparam (pthread_self(), stage.audioThread.policy, &param) != 0)
                    {
                        permitted = false;
                        return;
                    }

                    // At least 1 ms per block over 10000 blocks gives roughly ten seconds before a
                    // stage gives up.
                    for (int i = 0; i < 10000 && loudnessThreadScheduling() != stage.expected; ++i)
                    {
                        processor.processBlock (block, midi);
                        std::this_thread::sleep_for (std::chrono::milliseconds (1));
                    }

                    // Recorded even after a timeout, so the assertion shows where the loudness
                    // thread actually is.
                    seen.push_back (loudnessThreadScheduling());
                }
            });

            audioThread.join();
            // An empty result tells the caller the scheduling was refused. Callers assert the size
            // first, so a refusal fails there and never indexes an empty vector.
            return permitted ? seen : std::vector<Scheduling>();
        }

        OstrelAudioProcessor processor;
    };

    // Before any device: no audio thread to rank against; normal scheduling.
    TEST_F (LoudnessThreadPlace, NormalBeforeAnyDevice)
    {
        // The thread must exist before any device is prepared, or the scheduling query would
        // describe nothing.
        ASSERT_TRUE (processor.loudnessThread.isThreadRunning());
        EXPECT_EQ (describe (loudnessThreadScheduling()), describe ({ SCHED_OTHER, 0 }));
    }

    // Each way an audio thread can run, and where the loudness thread goes after its next pass.
    TEST_F (LoudnessThreadPlace, BelowTheAudioThreadWhateverItsScheduling)
    {
        // For a real-time audio thread at priority p the loudness thread goes to SCHED_RR at p −
        // 1, e.g. FIFO 10 gives RR 9. A FIFO 1 audio thread would give 0, which is not a real-time
        // priority, so it falls to SCHED_OTHER. Non-real-time policies are copied as they are.
        const Stage cases[] = {
            { { SCHED_OTHER, 0 }, { SCHED_OTHER, 0 } },  // ALSA's thread; JACK without real-time
            { { SCHED_FIFO, 10 }, { SCHED_RR, 9 } },     // JACK's default
            { { SCHED_FIFO, 70 }, { SCHED_RR, 69 } },
            { { SCHED_RR, 2 }, { SCHED_RR, 1 } },
            // No real-time priority lies below 1: normal scheduling.
            { { SCHED_FIFO, 1 }, { SCHED_OTHER, 0 } },
            { { SCHED_BATCH, 0 }, { SCHED_BATCH, 0 } },
        };

        prepare();

        for (const auto& c : cases)
        {
            SCOPED_TRACE ("audio thread at " + describe (c.audioThread));
            // All cases share one prepared processor, so each case starts from where the previous
            // one left the loudness thread and must move it.
            const auto seen = playThrough ({ c });
            ASSERT_EQ (seen.size(), 1u);
            EXPECT_EQ (describe (seen[0]), describe (c.expected));
        }
    }

    // The audio thread's scheduling changes while the device runs, as jack2 drops its process
    // thread from real-time for freewheel mode and takes it back afterwards: the loudness thread
    // follows each change.
    TEST_F (LoudnessThreadPlace, FollowsTheAudioThreadWhenItsSchedulingChanges)
    {
        prepare();
        // The stages go from real-time to normal and back, then up to a higher priority and back
        // to normal. Each result must follow the latest audio thread, not the first or the highest
        // seen.
        const auto seen = playThrough ({ { { SCHED_FIFO, 10 }, { SCHED_RR, 9 } },
                                         { { SCHED_OTHER, 0 }, { SCHED_OTHER, 0 } },
                                         { { SCHED_FIFO, 10 }, { SCHED_RR, 9 } },
                                         { { SCHED_FIFO, 30 }, { SCHED_RR, 29 } },
                                         { { SCHED_OTHER, 0 }, { SCHED_OTHER, 0 } } });
        ASSERT_EQ (seen.size(), 5u);
        EXPECT_EQ (describe (seen[0]), describe ({ SCHED_RR, 9 }));
        EXPECT_EQ (describe (seen[1]), describe ({ SCHED_OTHER, 0 }));
        EXPECT_EQ (describe (seen[2]), describe ({ SCHED_RR, 9 }));
        EXPECT_EQ (describe (seen[3]), describe ({ SCHED_RR, 29 }));
        EXPECT_EQ (describe (seen[4]), describe ({ SCHED_OTHER, 0 }));
    }

    // A new device (a new preparation, another audio thread): until its audio thread delivers,
    // the loudness thread runs at normal scheduling, and then goes where the new thread says.
    TEST_F (LoudnessThreadPlace, FollowsANewDevice)
    {
        prepare();
        auto seen = playThrough ({ { { SCHED_FIFO, 20 }, { SCHED_RR, 19 } } });
        ASSERT_EQ (seen.size(), 1u);
        ASSERT_EQ (describe (seen[0]), describe ({ SCHED_RR, 19 }));

        // After release and a new prepare, the loudness thread must drop back to normal until the
        // new device's audio thread has delivered a block.
        processor.releaseResources();
        // A different block length makes this a distinct second preparation.
        prepare (256);
        EXPECT_EQ (describe (waitForLoudnessThread ({ SCHED_OTHER, 0 })), describe ({ SCHED_OTHER, 0 }))
            << "not above a device whose audio thread has not run yet";

        seen = playThrough ({ { { SCHED_FIFO, 12 }, { SCHED_RR, 11 } } });
        ASSERT_EQ (seen.size(), 1u);
        EXPECT_EQ (describe (seen[0]), describe ({ SCHED_RR, 11 }));

        processor.releaseResources();
        prepare();
        seen = playThrough ({ { { SCHED_OTHER, 0 }, { SCHED_OTHER, 0 } } });
        ASSERT_EQ (seen.size(), 1u);
        EXPECT_EQ (describe (seen[0]), describe ({ SCHED_OTHER, 0 }));
    }

    // A pass called by another thread (as tests and benchmarks measure by hand) measures only:
    // it leaves that thread's scheduling alone.
    TEST_F (LoudnessThreadPlace, APassOnAnotherThreadLeavesItsSchedulingAlone)
    {
        prepare();
        // With the module off the loudness thread, the only pass that runs is the one this test
        // calls by hand below.
        processor.loudnessThread.removeTimeSliceClient (&processor.loudnessModule);
        Scheduling after { -1, -1 };

        std::thread other ([&]
        {
            sched_param param {};
            param.sched_priority = 15;

            // Without permission for FIFO 15 the thread returns early, leaving after at {−1, −1}
            // so the expectation fails visibly.
            if (pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) != 0)
                return;

            juce::AudioBuffer<float> block (6, 512);
            block.clear();
            juce::MidiBuffer midi;
            processor.processBlock (block, midi);
            // The block gives the pass something to measure, and the pass runs on a FIFO 15 thread
            // that is not the one the processor ranks against.
            processor.loudnessModule.useTimeSlice();

            int policy = -1;
            pthread_getschedparam (pthread_self(), &policy, &param);
            after = { policy, param.sched_priority };
        });

        other.join();
        // The calling thread must keep its own policy and priority after the pass.
        EXPECT_EQ (describe (after), describe ({ SCHED_FIFO, 15 }));
    }

    TEST_F (ProcessorHostInterface, HostQueries)
    {
        EXPECT_EQ (processor.getName(), juce::String ("Ostrel"));

        // Channel names are the one-based slot numbers, so slot 5 is "6". Every slot reports as
        // part of a stereo pair, even beyond the six in use.
        for (int i = 0; i < 8; ++i)
        {
            EXPECT_EQ (processor.getInputChannelName (i), juce::String (std::to_string (i + 1)));
            EXPECT_EQ (processor.getOutputChannelName (i), juce::String (std::to_string (i + 1)));
            EXPECT_TRUE (processor.isInputChannelStereoPair (i));
            EXPECT_TRUE (processor.isOutputChannelStereoPair (i));
        }

        EXPECT_EQ (processor.getInputChannelName (5), juce::String ("6"));
        EXPECT_FALSE (processor.silenceInProducesSilenceOut());
        EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
        EXPECT_FALSE (processor.acceptsMidi());
        EXPECT_FALSE (processor.producesMidi());
        EXPECT_TRUE (processor.hasEditor());
        EXPECT_EQ (processor.getNumParameters(), numParameters);
        EXPECT_EQ (processor.getNumPrograms(), 3);
        EXPECT_EQ (processor.getCurrentProgram(), 0);
    }

    TEST_F (ProcessorHostInterface, ConstructionState)
    {
        // Before any prepare, the sample rate, block size and run flags are all zero.
        EXPECT_EQ (processor.sampleRate.load(), 0.0);
        EXPECT_EQ (processor.blockSize.load(), 0);
        EXPECT_EQ (processor.measuring.load(), 0);
        EXPECT_EQ (processor.manualRun.load(), 0);
        EXPECT_EQ (processor.transportRunning.load(), 0);

        for (int slot = 0; slot < 6; ++slot)
        {
            // −1 in every slot means no channel is routed yet.
            EXPECT_EQ (processor.inputChannelsVector[slot], -1) << "slot " << slot;
            EXPECT_EQ (processor.outputChannelsVector[slot], -1) << "slot " << slot;
            EXPECT_EQ (processor.inputStateVector[slot], -1) << "slot " << slot;
            EXPECT_EQ (processor.outputStateVector[slot], -1) << "slot " << slot;
        }

        // Every parameter is marked as changed from the start, so the first display refresh reads
        // them all.
        EXPECT_EQ (markedIndices (parameters), allIndices());

        for (int i = 0; i < numParameters; ++i)
            EXPECT_EQ ((float) parameters.values[(size_t) i], parameters.defaults[(size_t) i]) << "index " << i;

        // The two display converters start unset. The output-parameter converter is built on
        // atsc18LUFS, −60..−6, at construction.
        EXPECT_EQ (processor.loudnessConverter.currentScale, -1);
        EXPECT_EQ (processor.truePeakConverter.currentScale, -1);
        EXPECT_EQ (processor.outputParamConverter.currentScale, (int32_t) LoudnessRangesConverter::atsc18LUFS);
        EXPECT_EQ (processor.outputParamConverter.minValue, -60.0);
        EXPECT_EQ (processor.outputParamConverter.maxValue, -6.0);
    }

    //==========================================================================
    // What the host reads of each parameter at its default: the 0..1 position, its text with two
    // decimals, and the default as a 0..1 value.
    struct DefaultRow
    {
        int index;
        float position;
        const char* text;
    };

    class ParameterAtDefault : public ::testing::TestWithParam<DefaultRow> {};

    // For each index, the host must read the name, position, text, step count, default and
    // automation flag from the one parameter table.
    TEST_P (ParameterAtDefault, ReadsThroughTheHostInterface)
    {
        const auto& row = GetParam();
        OstrelAudioProcessor processor;
        const auto& p = processor.publicParameters;

        EXPECT_EQ (processor.getParameterName (row.index), p.names[row.index]);
        EXPECT_FLOAT_EQ (processor.getParameter (row.index), row.position);
        EXPECT_EQ (processor.getParameterText (row.index), juce::String (row.text));
        EXPECT_EQ (processor.getParameterNumSteps (row.index), p.steps[(size_t) row.index]);
        EXPECT_FLOAT_EQ (processor.getParameterDefaultValue (row.index), row.position);
        EXPECT_EQ (processor.isParameterAutomatable (row.index), (bool) p.automatable[(size_t) row.index]);
    }

    // Index 8 runs −12..0 with default −1, so its position is (−1 + 12)/12 = 11/12 and its text
    // rounds to "0.92". Index 9 defaults to 3 of 0..10, which gives 0.3.
    INSTANTIATE_TEST_SUITE_P (ProcessorHostInterface, ParameterAtDefault,
                              ::testing::Values (DefaultRow { 0, 0, "0.00" }, DefaultRow { 1, 0, "0.00" },
                                                 DefaultRow { 2, 0, "0.00" }, DefaultRow { 3, 0, "0.00" },
                                                 DefaultRow { 4, 0, "0.00" }, DefaultRow { 5, 0, "0.00" },
                                                 DefaultRow { 6, 0, "0.00" }, DefaultRow { 7, 0, "0.00" },
                                                 DefaultRow { 8, 11.0f / 12.0f, "0.92" },
                                                 DefaultRow { 9, 0.3f, "0.30" }, DefaultRow { 10, 0.3f, "0.30" },
                                                 DefaultRow { 11, 0, "0.00" }, DefaultRow { 12, 1, "1.00" },
                                                 DefaultRow { 13, 1, "1.00" }, DefaultRow { 14, 0, "0.00" },
                                                 DefaultRow { 15, 0, "0.00" }),
                              [] (const ::testing::TestParamInfo<DefaultRow>& testInfo)
                              { return "Index" + std::to_string (testInfo.param.index); });

    TEST_F (ProcessorHostInterface, SpotChecksOfNamesStepsAndAutomation)
    {
        EXPECT_EQ (processor.getParameterName (0), juce::String ("Measurement Standard"));
        EXPECT_EQ (processor.getParameterName (15), juce::String ("Sht. Loudness Param"));
        EXPECT_EQ (processor.getParameterNumSteps (0), 3);
        EXPECT_EQ (processor.getParameterNumSteps (8), std::numeric_limits<int32_t>::max());
        EXPECT_TRUE (processor.isParameterAutomatable (8));
        EXPECT_FALSE (processor.isParameterAutomatable (12));
        EXPECT_TRUE (processor.isParameterAutomatable (14));
    }

    TEST_F (ProcessorHostInterface, GetParameterClampsValuesOutsideTheRange)
    {
        // A stored value beyond the maximum is read back as 1 rather than as a position above the
        // range.
        parameters.values[8] = 5.0f;
        EXPECT_EQ (processor.getParameter (8), 1.0f);
        EXPECT_EQ (processor.getParameterText (8), juce::String ("1.00"));

        parameters.values[8] = -20.0f;
        EXPECT_EQ (processor.getParameter (8), 0.0f);

        // Index 12 runs −30..−10, so −20 sits at (−20 + 30)/20 = 0.5.
        parameters.values[12] = -20.0f;
        EXPECT_FLOAT_EQ (processor.getParameter (12), 0.5f);
        EXPECT_EQ (processor.getParameterText (12), juce::String ("0.50"));
    }

    //==========================================================================
    class OutOfRangeParameter : public ::testing::TestWithParam<int> {};

    // Every query on an index outside the table must return a neutral value, and setParameter must
    // ignore it.
    TEST_P (OutOfRangeParameter, AnswersNeutrallyAndChangesNothing)
    {
        const int index = GetParam();
        OstrelAudioProcessor processor;
        auto& p = processor.publicParameters;
        // Clearing the marks first means any mark that appears must come from the calls under
        // test.
        p.ackChanges();
        const auto before = valuesOf (p);

        EXPECT_EQ (processor.getParameterName (index), juce::String());
        EXPECT_EQ (processor.getParameter (index), 0.0f);
        EXPECT_EQ (processor.getParameterText (index), juce::String ("0.00"));
        EXPECT_EQ (processor.getParameterNumSteps (index), 0);
        EXPECT_EQ (processor.getParameterDefaultValue (index), 0.0f);
        EXPECT_FALSE (processor.isParameterAutomatable (index));

        processor.setParameter (index, 0.5f);
        processor.setParameter (index, 1.0f);

        EXPECT_EQ (valuesOf (p), before);
        EXPECT_TRUE (markedIndices (p).empty());
    }

    // 16 is the first index past the table. The int extremes make sure the bounds check cannot
    // overflow.
    INSTANTIATE_TEST_SUITE_P (ProcessorHostInterface, OutOfRangeParameter,
                              ::testing::Values (16, 17, 31, 32, 100, -1, -16, std::numeric_limits<int>::min(),
                                                 std::numeric_limits<int>::max()));

    //==========================================================================
    struct SetCase
    {
        int index;
        float normalised;
        float stored;
    };

    class SetParameter : public ::testing::TestWithParam<SetCase> {};

    // The stored value is min + clamp(normalised, 0, 1)·(max − min). For index 14, on −60..−6,
    // 0.25 gives −60 + 0.25·54 = −46.5.
    TEST_P (SetParameter, StoresThePlainValueWithinRangeAndMarksOnlyThatIndex)
    {
        const auto& c = GetParam();
        OstrelAudioProcessor processor;
        auto& p = processor.publicParameters;
        p.ackChanges();

        auto expected = valuesOf (p);
        expected[(size_t) c.index] = c.stored;

        processor.setParameter (c.index, c.normalised);

        EXPECT_FLOAT_EQ ((float) p.values[(size_t) c.index], c.stored);
        EXPECT_EQ (markedIndices (p), (std::vector<int> { c.index }));

        for (int i = 0; i < numParameters; ++i)
        {
            if (i != c.index)
            {
                EXPECT_EQ ((float) p.values[(size_t) i], expected[(size_t) i]) << "index " << i;
            }
        }

        // Reading back gives the clamped position, so 1.5 on index 0 reads as 1, not 1.5.
        EXPECT_FLOAT_EQ (processor.getParameter (c.index), juce::jlimit (0.0f, 1.0f, c.normalised));
    }

    // Normalised inputs outside 0..1 are clamped before conversion. Index 12 at −0.2 stores its
    // minimum −30, and index 15 at 2 stores its maximum −6.
    INSTANTIATE_TEST_SUITE_P (ProcessorHostInterface, SetParameter,
                              ::testing::Values (SetCase { 8, 0.5f, -6 }, SetCase { 0, 1.5f, 2 },
                                                 SetCase { 12, -0.2f, -30 }, SetCase { 0, 0.5f, 1 },
                                                 SetCase { 8, 0, -12 }, SetCase { 8, 1, 0 },
                                                 SetCase { 9, 0.25f, 2.5f }, SetCase { 13, 1, -10 },
                                                 SetCase { 14, 0.25f, -46.5f }, SetCase { 15, 2, -6 },
                                                 // Switches are stored unrounded; readers round.
                                                 SetCase { 1, 0.7f, 0.7f }, SetCase { 6, 0.3f, 0.6f },
                                                 SetCase { 4, 1, 1 }));

    // Marks from separate calls add up, and clearing one index leaves the others set.
    TEST_F (ProcessorHostInterface, SetParameterMarksAddUpAndSurviveOtherIndices)
    {
        parameters.ackChanges();
        processor.setParameter (8, 0.5f);
        processor.setParameter (12, 0.5f);
        EXPECT_EQ (markedIndices (parameters), (std::vector<int> { 8, 12 }));

        parameters.changed.clear (12);
        // Index 16 is outside the table, so this call must not mark anything again.
        processor.setParameter (16, 0.5f);
        EXPECT_EQ (markedIndices (parameters), (std::vector<int> { 8 }));
    }

    // The output parameters reach the table through the framework's host-notifying call, which
    // calls our setParameter and tells the listeners.
    struct ParameterListener : juce::AudioProcessorListener
    {
        // Records each notification in order, so the test sees both which index changed and the
        // normalised value the listener got.
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            indices.push_back (index);
            values.push_back (value);
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        std::vector<int> indices;
        std::vector<float> values;
    };

    TEST_F (ProcessorHostInterface, HostNotifyingCallStoresMarksAndTellsListeners)
    {
        ParameterListener listener;
        processor.addListener (&listener);
        parameters.ackChanges();

        // The listener must get the normalised 0.25, while the table stores the plain −46.5.
        processor.setParameterNotifyingHostNormalised (14, 0.25f);

        EXPECT_FLOAT_EQ ((float) parameters.values[14], -46.5f);
        EXPECT_EQ (markedIndices (parameters), (std::vector<int> { 14 }));
        EXPECT_EQ (listener.indices, (std::vector<int> { 14 }));
        EXPECT_EQ (listener.values, (std::vector<float> { 0.25f }));

        processor.removeListener (&listener);
    }

    //==========================================================================
    // Expected values after applying each preset, by parameter index; "Always On Top" (index 4)
    // keeps whatever it held, here 1.
    struct ProgramRow
    {
        // Program number handed to setCurrentProgram, which also indexes the name the host reads
        // back.
        int program;
        const char* name;
        std::vector<float> values;
    };

    // Each row lists all 16 parameters in index order; index 4 holds 1 because the preset leaves
    // it alone and the test set it to 1.
    const ProgramRow programTable[] = {
        { 0, "EBU", { 0, 0, 0, 0, 1, 0, 0, 0, -1, 3, 3, 0, -15, -18, -60, -60 } },
        { 1, "ATSC", { 1, 0, 0, 0, 1, 0, 0, 0, -2, 3, 3, 0, -10, -10, -60, -60 } },
        { 2, "ARIB", { 2, 0, 0, 0, 1, 0, 0, 0, -2, 3, 3, 0, -10, -10, -60, -60 } },
    };

    // Every parameter away from every preset value, "Always On Top" on, and no marks.
    void moveAwayFromThePresets (OstrelAudioProcessor& processor)
    {
        // 0.37 converts to a value that matches no preset entry in any index, which the ASSERT_NE
        // loop in the test checks before applying a program.
        for (int i = 0; i < numParameters; ++i)
            processor.setParameter (i, 0.37f);

        // Set last so it holds 1 whatever the loop stored. The marks are then cleared, so only the
        // program's marks remain.
        processor.setParameter (alwaysOnTopIndex, 1.0f);
        processor.publicParameters.ackChanges();
    }

    class Program : public ::testing::TestWithParam<ProgramRow> {};

    TEST_P (Program, AppliesItsValuesKeepsAlwaysOnTopAndMarksEverything)
    {
        const auto& row = GetParam();
        OstrelAudioProcessor processor;
        moveAwayFromThePresets (processor);

        for (int i = 0; i < numParameters; ++i)
        {
            if (i != alwaysOnTopIndex)
            {
                ASSERT_NE ((float) processor.publicParameters.values[(size_t) i], row.values[(size_t) i]) << "index " << i;
            }
        }

        // Applying a program marks every index, including the one it leaves unchanged, so the
        // display rereads the whole table.
        processor.setCurrentProgram (row.program);

        EXPECT_EQ (valuesOf (processor.publicParameters), row.values);
        EXPECT_EQ (processor.getCurrentProgram(), row.program);
        EXPECT_EQ (markedIndices (processor.publicParameters), allIndices());
        EXPECT_EQ (processor.getProgramName (row.program), juce::String (row.name));
    }

    INSTANTIATE_TEST_SUITE_P (ProcessorHostInterface, Program, ::testing::ValuesIn (programTable),
                              [] (const ::testing::TestParamInfo<ProgramRow>& testInfo)
                              { return std::string (testInfo.param.name); });

    TEST_F (ProcessorHostInterface, AtscProgramSpotValues)
    {
        processor.setParameter (alwaysOnTopIndex, 1.0f);
        parameters.ackChanges();
        processor.setCurrentProgram (1);

        // Looked up by name rather than by number, so this test still holds if the indices move.
        EXPECT_EQ ((float) parameters.values[(size_t) parameters.indexOf (measurementStandardName)], 1.0f);
        EXPECT_EQ ((float) parameters.values[(size_t) parameters.indexOf (truePeakMaxLevelName)], -2.0f);
        EXPECT_EQ ((float) parameters.values[(size_t) parameters.indexOf (MLThresholdName)], -10.0f);
        EXPECT_EQ ((float) parameters.values[(size_t) parameters.indexOf (STLThresholdName)], -10.0f);
        EXPECT_EQ ((float) parameters.values[(size_t) parameters.indexOf (MLUnusedParamName)], -60.0f);
        EXPECT_EQ ((float) parameters.values[(size_t) parameters.indexOf (STLUnusedParamName)], -60.0f);
        EXPECT_EQ ((float) parameters.values[(size_t) parameters.indexOf (alwaysOnTopName)], 1.0f);
        EXPECT_EQ (processor.getCurrentProgram(), 1);
        EXPECT_EQ (markedIndices (parameters), allIndices());
    }

    class OutOfRangeProgram : public ::testing::TestWithParam<int> {};

    TEST_P (OutOfRangeProgram, ChangesNothing)
    {
        OstrelAudioProcessor processor;
        // The current program is set to 2 first, so the test can show that an invalid number does
        // not change it.
        processor.setCurrentProgram (2);
        moveAwayFromThePresets (processor);
        const auto before = valuesOf (processor.publicParameters);

        processor.setCurrentProgram (GetParam());

        EXPECT_EQ (valuesOf (processor.publicParameters), before);
        EXPECT_TRUE (markedIndices (processor.publicParameters).empty());
        EXPECT_EQ (processor.getCurrentProgram(), 2);
        EXPECT_EQ (processor.getProgramName (GetParam()), juce::String());
    }

    // Values run past both ends, down to the int minimum.
    INSTANTIATE_TEST_SUITE_P (ProcessorHostInterface, OutOfRangeProgram,
                              ::testing::Values (3, 4, 100, -1, std::numeric_limits<int>::min()));

    TEST_F (ProcessorHostInterface, ProgramNamesAndRenaming)
    {
        EXPECT_EQ (processor.getProgramName (0), juce::String ("EBU"));
        EXPECT_EQ (processor.getProgramName (1), juce::String ("ATSC"));
        EXPECT_EQ (processor.getProgramName (2), juce::String ("ARIB"));
        EXPECT_EQ (processor.getProgramName (3), juce::String());
        EXPECT_EQ (processor.getProgramName (-1), juce::String());

        // Only an index within the three presets renames; 3 and −1 are ignored, and the count
        // stays at three.
        processor.changeProgramName (2, "Custom");
        processor.changeProgramName (3, "Ignored");
        processor.changeProgramName (-1, "Ignored");

        EXPECT_EQ (processor.getProgramName (2), juce::String ("Custom"));
        EXPECT_EQ (processor.getProgramName (0), juce::String ("EBU"));
        EXPECT_EQ (processor.getProgramName (1), juce::String ("ATSC"));
        EXPECT_EQ (processor.getProgramName (3), juce::String());
        EXPECT_EQ (processor.getNumPrograms(), 3);
        EXPECT_EQ (parameters.presetNames.size(), 3);

        // A renamed program still applies its values.
        processor.setCurrentProgram (2);
        // After renaming, program 2 still applies its own values: a standard of 2 and a true-peak
        // limit of −2.
        EXPECT_EQ ((float) parameters.values[0], 2.0f);
        EXPECT_EQ ((float) parameters.values[8], -2.0f);
    }

    //==========================================================================
    TEST_F (ProcessorHostInterface, LoudnessThreadRunsFromConstructionWithoutClients)
    {
        // The thread runs from construction but has no work until a prepare adds the module.
        EXPECT_EQ (processor.loudnessThread.getThreadName(), juce::String ("Ostrel Loudness Thread"));
        EXPECT_TRUE (processor.loudnessThread.isThreadRunning());
        EXPECT_EQ (processor.loudnessThread.getNumClients(), 0);
    }

    TEST_F (ProcessorHostInterface, PrepareTwiceThenReleaseOnceLeavesTheModuleOffTheThread)
    {
        processor.setPlayConfigDetails (6, 6, 48000, 512);

        // The module becomes the thread's only client.
        processor.prepareToPlay (48000, 512);
        ASSERT_EQ (processor.loudnessThread.getNumClients(), 1);
        EXPECT_EQ (processor.loudnessThread.getClient (0), &processor.loudnessModule);

        // A second prepare must not add the module twice. The new rate and block size replace the
        // old ones.
        processor.prepareToPlay (44100, 256);
        EXPECT_EQ (processor.loudnessThread.getNumClients(), 1);
        EXPECT_EQ (processor.sampleRate.load(), 44100.0);
        EXPECT_EQ (processor.blockSize.load(), 256);

        // Release takes the module off the thread but leaves the thread running for the next
        // device.
        processor.releaseResources();
        EXPECT_EQ (processor.loudnessThread.getNumClients(), 0);
        EXPECT_TRUE (processor.loudnessThread.isThreadRunning());

        // A device that starts again puts it back.
        processor.prepareToPlay (48000, 512);
        EXPECT_EQ (processor.loudnessThread.getNumClients(), 1);
        processor.releaseResources();
        // A second release with nothing on the thread must leave the client list empty and do
        // nothing else.
        processor.releaseResources();
        EXPECT_EQ (processor.loudnessThread.getNumClients(), 0);
    }

    TEST (ProcessorLifetime, DestroyingWithoutReleaseResourcesIsClean)
    {
        // Three rounds of prepare, run and destroy without release; the test passes only if
        // destruction neither hangs nor crashes.
        for (int round = 0; round < 3; ++round)
        {
            auto processor = std::make_unique<OstrelAudioProcessor>();
            processor->setPlayConfigDetails (6, 6, 48000, 512);
            processor->prepareToPlay (48000, 512);
            ASSERT_EQ (processor->loudnessThread.getNumClients(), 1);
            ASSERT_TRUE (processor->loudnessThread.isThreadRunning());

            // Give the thread a slice or two on the prepared module, then go without releasing.
            juce::Thread::sleep (60);
            processor.reset();
        }
    }

    TEST (ProcessorLifetime, CreatePluginFilterGivesAnOwnedOstrelProcessor)
    {
        // The unique_ptr takes ownership and deletes it through the base class.
        std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
        ASSERT_NE (processor, nullptr);
        EXPECT_NE (dynamic_cast<OstrelAudioProcessor*> (processor.get()), nullptr);
        EXPECT_EQ (processor->getName(), juce::String ("Ostrel"));
    }

    //==========================================================================
    TEST_F (ProcessorHostInterface, DefaultPositionIsTheFrameworksDefaultAt24Fps)
    {
        // Before any host position arrives, the processor holds the framework's default: 120 bpm,
        // 4/4, at zero, stopped, at 24 fps.
        const auto& info = processor.lastPositionInfo;

        EXPECT_EQ (info.bpm, 120.0);
        EXPECT_EQ (info.timeSigNumerator, 4);
        EXPECT_EQ (info.timeSigDenominator, 4);
        EXPECT_EQ (info.timeInSamples, 0);
        EXPECT_EQ (info.timeInSeconds, 0.0);
        EXPECT_EQ (info.editOriginTime, 0.0);
        EXPECT_EQ (info.ppqPosition, 0.0);
        EXPECT_EQ (info.ppqPositionOfLastBarStart, 0.0);
        EXPECT_EQ (info.frameRate.getType(), juce::AudioPlayHead::fps24);
        EXPECT_EQ (info.frameRate.getBaseRate(), 24);
        EXPECT_FALSE (info.isPlaying);
        EXPECT_FALSE (info.isRecording);
        EXPECT_FALSE (info.isLooping);
        EXPECT_EQ (info.ppqLoopStart, 0.0);
        EXPECT_EQ (info.ppqLoopEnd, 0.0);

        // The default must equal the static helper and the copy the display takes.
        EXPECT_TRUE (info == OstrelAudioProcessor::defaultPositionInfo());
        EXPECT_TRUE (processor.copyForDisplay().lastPositionInfo == info);
    }

    //==========================================================================
    // The editor factory is shared by every processor; each test puts back "no factory".
    struct EditorFactoryGuard
    {
        // Because the factory is static, every test that installs one must remove it. The
        // destructor does so even when an ASSERT leaves the scope early.
        explicit EditorFactoryGuard (OstrelAudioProcessor::EditorFactory f) { OstrelAudioProcessor::setEditorFactory (f); }
        ~EditorFactoryGuard() { OstrelAudioProcessor::setEditorFactory (nullptr); }
    };

    // Globals because the factory is a plain function pointer and cannot capture anything.
    OstrelAudioProcessor* factoryCalledWith = nullptr;
    int factoryCalls = 0;

    juce::AudioProcessorEditor* recordingFactory (OstrelAudioProcessor& p)
    {
        factoryCalledWith = &p;
        ++factoryCalls;
        return nullptr;
    }

    // Stands in for an editor: never dereferenced, only passed back.
    alignas (std::max_align_t) char dummyEditorStorage[16];

    juce::AudioProcessorEditor* dummyFactory (OstrelAudioProcessor&)
    {
        // Only the address is compared, so this shows createEditor returns whatever the factory
        // returns, unchanged.
        return reinterpret_cast<juce::AudioProcessorEditor*> (dummyEditorStorage);
    }

    TEST_F (ProcessorHostInterface, CreateEditorWithoutFactoryIsNull)
    {
        // hasEditor stays true without a factory, so the host may still ask, and createEditor then
        // returns null.
        OstrelAudioProcessor::setEditorFactory (nullptr);
        EXPECT_EQ (processor.createEditor(), nullptr);
        EXPECT_TRUE (processor.hasEditor());
    }

    TEST_F (ProcessorHostInterface, CreateEditorCallsTheFactoryWithThisProcessor)
    {
        factoryCalledWith = nullptr;
        factoryCalls = 0;

        {
            EditorFactoryGuard guard (recordingFactory);
            EXPECT_EQ (processor.createEditor(), nullptr);
            EXPECT_EQ (factoryCalls, 1);
            EXPECT_EQ (factoryCalledWith, &processor);

            // A second processor goes through the same static factory, which receives that
            // processor and not the first.
            OstrelAudioProcessor other;
            other.createEditor();
            EXPECT_EQ (factoryCalls, 2);
            EXPECT_EQ (factoryCalledWith, &other);
        }

        {
            EditorFactoryGuard guard (dummyFactory);
            EXPECT_EQ (processor.createEditor(), reinterpret_cast<juce::AudioProcessorEditor*> (dummyEditorStorage));
        }

        // Once the guard is gone there is no factory: the call returns null and the recording
        // factory's count stays at 2.
        EXPECT_EQ (processor.createEditor(), nullptr);
        EXPECT_EQ (factoryCalls, 2);
    }
}
