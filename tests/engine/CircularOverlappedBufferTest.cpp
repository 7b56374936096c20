/*
 * Tests a six-channel ring queue, CircularOverlappedBuffer, whose reads copy a window of queued
 * samples and then consume only a hop of floor ((1 - overlap) × samples granted), so consecutive
 * windows overlap. A ring of capacity N queues at most N - 1 samples, and putSamples drops
 * whatever does not fit. A read clears the destination past what was granted. The writer can call
 * markAllForDiscard; the reader then removes the marked samples with applyPendingDiscard, and
 * discardAll empties the queue. Tagged ramps make any sample out of order, lost or stale show, and
 * a random run is checked against a deque model.
 */
#include "TARNLoudnessModule.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

namespace
{
    // Sample i of channel c carries a value that is unique, exact in a float and never 0, so a
    // sample out of place or a cleared one shows.
    float tag (int channel, int64_t index) { return (float) (channel * 1000000 + index + 1); }

    // Consecutive calls with firstIndex advanced by the previous numSamples form one unbroken
    // ramp. For example, rampBlock (6, 7, 4) carries on where rampBlock (6, 0, 7) stopped.
    juce::AudioBuffer<float> rampBlock (int numChannels, int64_t firstIndex, int numSamples)
    {
        juce::AudioBuffer<float> block (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                block.setSample (c, i, tag (c, firstIndex + i));

        return block;
    }

    // Used as a destination prefilled with a non-zero value, so the test can see readSamples
    // clearing the tail. Also used as a block whose value must never come out of the ring.
    juce::AudioBuffer<float> filled (int numChannels, int numSamples, float value)
    {
        juce::AudioBuffer<float> block (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            juce::FloatVectorOperations::fill (block.getWritePointer (c), value, numSamples);

        return block;
    }

    // Expects `block` to hold, from sample 0, the ramp from `firstIndex` for `count` samples on
    // every channel below `numRampChannels`, and zeros everywhere else.
    void expectRamp (const juce::AudioBuffer<float>& block, int64_t firstIndex, int count, int numRampChannels)
    {
        for (int c = 0; c < block.getNumChannels(); ++c)
        {
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                // Channels at or above numRampChannels expect zero over their whole length, and a
                // count of 0 expects an all-zero block.
                const float expected = (c < numRampChannels && i < count) ? tag (c, firstIndex + i) : 0.0f;
                // Exact equality is sound because every tag is an integer held exactly in a float.
                // ASSERT returns from this helper at the first mismatch rather than flooding the
                // log.
                ASSERT_EQ (block.getSample (c, i), expected) << "channel " << c << ", sample " << i;
            }
        }
    }

    //==========================================================================
    TEST (OverlappedBuffer, CapacityEightHoldsSevenAndDropsTheEndOfTheBlock)
    {
        // Capacity 8 keeps one slot free, so only 7 of the 10 samples fit.
        CircularOverlappedBuffer ring (8, 0.75f);
        EXPECT_EQ (ring.putSamples (rampBlock (6, 0, 10)), 7);   // what was queued, for the owner to count the rest
        EXPECT_EQ (ring.getNumReady(), 7);

        juce::AudioBuffer<float> out (6, 10);
        ring.readSamples (out, 10);
        expectRamp (out, 0, 7, 6);              // the first 7 samples, then zeros
        // The hop is floor (0.25 × 7) = floor (1.75) = 1, so one sample goes.
        EXPECT_EQ (ring.getNumReady(), 7 - 1);  // hop: floor (0.25 * 7)
    }

    TEST (OverlappedBuffer, AFullRingWritesNothing)
    {
        CircularOverlappedBuffer ring (8, 0.75f);
        EXPECT_EQ (ring.putSamples (rampBlock (6, 0, 7)), 7);
        // With 7 queued in a ring of 8 there is no room, so the -1 block is not queued at all and
        // never reaches the output.
        EXPECT_EQ (ring.putSamples (filled (6, 5, -1.0f)), 0);
        EXPECT_EQ (ring.getNumReady(), 7);

        juce::AudioBuffer<float> out (6, 7);
        ring.readSamples (out, 7);
        expectRamp (out, 0, 7, 6);
    }

    TEST (OverlappedBuffer, MomentaryWindowsAt192kOverlapByThreeQuarters)
    {
        CircularOverlappedBuffer ring (76800, 0.75f);
        juce::AudioBuffer<float> window (6, 19200);

        ring.putSamples (rampBlock (6, 0, 19200));
        ring.readSamples (window, 19200);
        expectRamp (window, 0, 19200, 6);
        // The hop is floor (0.25 × 19200) = 4800, leaving 19200 - 4800 = 14400.
        EXPECT_EQ (ring.getNumReady(), 14400);

        ring.putSamples (rampBlock (6, 19200, 4800));
        // 14400 left over plus 4800 new makes a whole window again.
        ASSERT_EQ (ring.getNumReady(), 19200);
        ring.readSamples (window, 19200);
        expectRamp (window, 4800, 19200, 6);    // the next window starts one hop later
        EXPECT_EQ (ring.getNumReady(), 14400);
    }

    TEST (OverlappedBuffer, ReadingMoreThanQueuedReturnsWhatIsQueuedAndConsumesItsHop)
    {
        CircularOverlappedBuffer ring (64, 0.75f);
        ring.putSamples (rampBlock (6, 0, 10));

        auto out = filled (6, 16, 5.0f);
        ring.readSamples (out, 16);
        expectRamp (out, 0, 10, 6);             // the rest of the destination is cleared
        EXPECT_EQ (ring.getNumReady(), 8);      // floor (0.25 * 10) = 2 consumed

        ring.readSamples (out, 16);
        // The second read starts at index 2 and grants 8, clearing the other 8 samples. Its hop is
        // floor (0.25 × 8) = 2.
        expectRamp (out, 2, 8, 6);
    }

    TEST (OverlappedBuffer, ReadsAcrossTheEndOfTheRingComeInQueueOrder)
    {
        CircularOverlappedBuffer ring (8, 0.75f);
        juce::AudioBuffer<float> out (6, 7);

        // Move the ring's read position near its end: 7 written, then four reads that each
        // consume a hop of 1.
        ring.putSamples (rampBlock (6, 0, 7));

        // The hops are floor (1.75), floor (1.5), floor (1.25) and floor (1.0), each 1. That
        // consumes samples 0 to 3 and leaves the read position at slot 4.
        for (int n : { 7, 6, 5, 4 })
            ring.readSamples (out, n);

        ASSERT_EQ (ring.getNumReady(), 3);      // samples 4, 5 and 6, at ring slots 4 to 6

        // Four more: slot 7, then 0, 1, 2 - the write wraps.
        ring.putSamples (rampBlock (6, 7, 4));
        // 3 + 4 = 7, so the ring is full again.
        ASSERT_EQ (ring.getNumReady(), 7);

        ring.readSamples (out, 7);              // the read wraps too
        expectRamp (out, 4, 7, 6);
        // The hop is floor (0.25 × 7) = 1.
        EXPECT_EQ (ring.getNumReady(), 6);
    }

    TEST (OverlappedBuffer, ReadingNothingOrFromAnEmptyRingClearsTheDestinationOnly)
    {
        CircularOverlappedBuffer ring (16, 0.75f);
        auto out = filled (6, 8, 3.0f);

        // An empty ring grants 0 samples, so the read clears every sample and its hop is floor (0)
        // = 0.
        ring.readSamples (out, 8);
        expectRamp (out, 0, 0, 6);
        EXPECT_EQ (ring.getNumReady(), 0);

        ring.putSamples (rampBlock (6, 0, 8));
        out = filled (6, 8, 3.0f);
        // A request of 0 still clears the destination but consumes floor (0.25 × 0) = 0.
        ring.readSamples (out, 0);
        expectRamp (out, 0, 0, 6);
        EXPECT_EQ (ring.getNumReady(), 8);      // nothing consumed

        ring.readSamples (out, 8);
        expectRamp (out, 0, 8, 6);
    }

    TEST (OverlappedBuffer, AnEmptyBlockQueuesNothing)
    {
        CircularOverlappedBuffer ring (16, 0.75f);
        // A block with channels but no samples.
        ring.putSamples (juce::AudioBuffer<float> (6, 0));
        // A block with no channels at all.
        ring.putSamples (juce::AudioBuffer<float> (0, 0));
        EXPECT_EQ (ring.getNumReady(), 0);
    }

    //==========================================================================
    // The hop of a whole window at every standard rate. 1 - 0.8f is a little below 0.2, so the
    // short-term hop is one sample short of a fifth.

    struct HopCase
    {
        // Samples per window, which is also what each read asks for.
        int window;
        float overlap;
        // Expected samples consumed by one whole-window read.
        int hop;
    };

    // Gives each parameter a readable name in gtest failure messages.
    void PrintTo (const HopCase& c, std::ostream* os) { *os << c.window << " @ " << c.overlap; }

    class OverlappedBufferHops : public ::testing::TestWithParam<HopCase> {};

    TEST_P (OverlappedBufferHops, AWholeWindowReadConsumesTheHop)
    {
        const auto& c = GetParam();
        // Four windows of capacity, so neither write can overflow.
        CircularOverlappedBuffer ring (4 * c.window, c.overlap);
        ring.putSamples (rampBlock (1, 0, c.window));

        juce::AudioBuffer<float> window (1, c.window);
        ring.readSamples (window, c.window);
        // For instance, 132300 × (1 - 0.8f) comes out just under 26460, which floors to 26459.
        EXPECT_EQ (ring.getNumReady(), c.window - c.hop);

        // The next window begins exactly one hop on.
        ring.putSamples (rampBlock (1, c.window, c.hop));
        ring.readSamples (window, c.window);
        EXPECT_EQ (window.getSample (0, 0), tag (0, c.hop));
        // Checking both ends shows the window neither lost nor gained a sample.
        EXPECT_EQ (window.getSample (0, c.window - 1), tag (0, c.hop + c.window - 1));
    }

    // For the 0.75 rows the hop is exactly a quarter, since 0.25 is exact in a float. For the 0.8
    // rows it is one sample below a fifth.
    INSTANTIATE_TEST_SUITE_P (StandardRates, OverlappedBufferHops, ::testing::Values (
        HopCase { 17640, 0.75f, 4410 },    HopCase { 132300, 0.8f, 26459 },
        HopCase { 19200, 0.75f, 4800 },    HopCase { 144000, 0.8f, 28799 },
        HopCase { 35280, 0.75f, 8820 },    HopCase { 264600, 0.8f, 52919 },
        HopCase { 38400, 0.75f, 9600 },    HopCase { 288000, 0.8f, 57599 },
        HopCase { 70560, 0.75f, 17640 },   HopCase { 529200, 0.8f, 105839 },
        HopCase { 76800, 0.75f, 19200 },   HopCase { 576000, 0.8f, 115199 },
        HopCase { 12800, 0.75f, 3200 },    HopCase { 96000, 0.8f, 19199 }));   // 32 kHz

    //==========================================================================
    // Channel counts

    TEST (OverlappedBuffer, ABlockWithFewerChannelsWritesOnlyThose)
    {
        CircularOverlappedBuffer ring (16, 0.75f);
        ring.putSamples (rampBlock (2, 0, 5));
        EXPECT_EQ (ring.getNumReady(), 5);

        juce::AudioBuffer<float> out (6, 5);
        ring.readSamples (out, 5);
        // Channels the block did not write read back as zero, so ring storage starts cleared.
        expectRamp (out, 0, 5, 2);              // channels 2 to 5 of a fresh ring stay zero
    }

    TEST (OverlappedBuffer, ADestinationWithFewerChannelsGetsTheFirstOnes)
    {
        CircularOverlappedBuffer ring (16, 0.75f);
        ring.putSamples (rampBlock (6, 0, 8));

        juce::AudioBuffer<float> out (2, 8);
        ring.readSamples (out, 8);
        expectRamp (out, 0, 8, 2);
        // The hop is floor (0.25 × 8) = 2, regardless of how many channels were copied out.
        EXPECT_EQ (ring.getNumReady(), 6);
    }

    TEST (OverlappedBuffer, ABlockWithMoreThanSixChannelsWritesTheFirstSix)
    {
        CircularOverlappedBuffer ring (16, 0.75f);
        // Only the first six of the eight channels are stored, but the count still advances by 5.
        ring.putSamples (rampBlock (8, 0, 5));
        EXPECT_EQ (ring.getNumReady(), 5);

        juce::AudioBuffer<float> out (6, 5);
        ring.readSamples (out, 5);
        expectRamp (out, 0, 5, 6);
    }

    //==========================================================================
    // Discarding: the writer marks, the reader carries the mark out before its next read. Exactly
    // what was queued before the mark goes; what the writer queued after it stays.

    TEST (OverlappedBufferDiscard, DropsWhatWasWrittenBeforeTheMarkAndKeepsWhatCameAfter)
    {
        CircularOverlappedBuffer ring (64, 0.75f);
        ring.putSamples (rampBlock (6, 0, 10));
        // The mark covers the 10 samples queued so far.
        ring.markAllForDiscard();
        ring.putSamples (rampBlock (6, 10, 5));

        EXPECT_EQ (ring.getNumReady(), 15);     // nothing happens until the reader applies it
        ring.applyPendingDiscard();
        // 15 - 10 = 5: only the samples queued after the mark remain.
        EXPECT_EQ (ring.getNumReady(), 5);

        juce::AudioBuffer<float> out (6, 5);
        ring.readSamples (out, 5);
        expectRamp (out, 10, 5, 6);
    }

    TEST (OverlappedBufferDiscard, ApplyingTwiceDoesNotEatLaterSamples)
    {
        CircularOverlappedBuffer ring (64, 0.75f);
        ring.putSamples (rampBlock (6, 0, 10));
        ring.markAllForDiscard();
        ring.applyPendingDiscard();
        EXPECT_EQ (ring.getNumReady(), 0);

        ring.putSamples (rampBlock (6, 10, 6));
        // No new mark, so the mark already met does not remove any of the 6 new samples.
        ring.applyPendingDiscard();
        EXPECT_EQ (ring.getNumReady(), 6);

        juce::AudioBuffer<float> out (6, 6);
        ring.readSamples (out, 6);
        expectRamp (out, 10, 6, 6);
    }

    TEST (OverlappedBufferDiscard, ReadsBetweenMarkAndApplyAreAccountedFor)
    {
        CircularOverlappedBuffer ring (64, 0.75f);
        juce::AudioBuffer<float> out (6, 8);

        ring.putSamples (rampBlock (6, 0, 8));
        ring.markAllForDiscard();
        // The hop is floor (0.25 × 8) = 2, so 2 of the 8 marked samples are already gone.
        ring.readSamples (out, 8);              // consumes 2 of the 8 marked samples
        ASSERT_EQ (ring.getNumReady(), 6);

        ring.putSamples (rampBlock (6, 8, 4));
        ring.applyPendingDiscard();             // the other 6 marked samples go
        // The 4 samples written after the mark survive. The reader's 2 consumed samples were
        // subtracted from the mark rather than taken from these.
        EXPECT_EQ (ring.getNumReady(), 4);

        ring.readSamples (out, 4);
        expectRamp (out, 8, 4, 6);
    }

    TEST (OverlappedBufferDiscard, SamplesDroppedByAFullRingDoNotCountAsWritten)
    {
        CircularOverlappedBuffer ring (8, 0.75f);
        // The mark counts the 7 samples queued, not the 10 passed in, so it cannot later eat 3 of
        // the next samples.
        ring.putSamples (rampBlock (6, 0, 10));  // 7 queued, 3 dropped
        ring.markAllForDiscard();
        ring.applyPendingDiscard();
        ASSERT_EQ (ring.getNumReady(), 0);

        ring.putSamples (rampBlock (6, 100, 3));
        ring.applyPendingDiscard();
        EXPECT_EQ (ring.getNumReady(), 3);

        juce::AudioBuffer<float> out (6, 3);
        ring.readSamples (out, 3);
        expectRamp (out, 100, 3, 6);
    }

    TEST (OverlappedBufferDiscard, DiscardAllEmptiesTheQueueAndAnOlderMarkStaysSatisfied)
    {
        CircularOverlappedBuffer ring (16, 0.75f);
        ring.putSamples (rampBlock (6, 0, 5));
        ring.markAllForDiscard();
        // Empties the queue while a mark is still pending.
        ring.discardAll();
        EXPECT_EQ (ring.getNumReady(), 0);

        ring.putSamples (rampBlock (6, 5, 3));
        ring.applyPendingDiscard();             // the mark was already met by discardAll
        EXPECT_EQ (ring.getNumReady(), 3);

        juce::AudioBuffer<float> out (6, 3);
        ring.readSamples (out, 3);
        expectRamp (out, 5, 3, 6);
    }

    TEST (OverlappedBufferDiscard, DiscardAllThenTheRingWorksOnAcrossItsEnd)
    {
        CircularOverlappedBuffer ring (8, 0.75f);
        // After 6 are written and discarded, reading and writing resume at slot 6.
        ring.putSamples (rampBlock (6, 0, 6));
        ring.discardAll();
        // The 7 samples go into slots 6, 7 and 0 to 4.
        ring.putSamples (rampBlock (6, 6, 7));  // wraps round the end
        EXPECT_EQ (ring.getNumReady(), 7);

        juce::AudioBuffer<float> out (6, 7);
        ring.readSamples (out, 7);
        expectRamp (out, 6, 7, 6);
    }

    //==========================================================================
    // Random runs of writes and reads against a plain queue model.

    struct ModelCase
    {
        int capacity;
        float overlap;
        unsigned seed;
    };

    void PrintTo (const ModelCase& c, std::ostream* os) { *os << c.capacity << "/" << c.overlap << "/" << c.seed; }

    class OverlappedBufferModel : public ::testing::TestWithParam<ModelCase> {};

    TEST_P (OverlappedBufferModel, AgreesWithAQueueThatKeepsTheOverlap)
    {
        const auto& c = GetParam();
        CircularOverlappedBuffer ring (c.capacity, c.overlap);
        // The deque holds sample indices, so tag (ch, model[i]) gives each expected value.
        std::deque<int64_t> model;     // indices of queued samples, oldest first
        std::mt19937 random (c.seed);
        // Lengths up to capacity + 2 exercise overflowing writes, over-long reads and zero-length
        // calls.
        std::uniform_int_distribution<int> length (0, c.capacity + 2);
        int64_t nextIndex = 0;

        for (int step = 0; step < 2000; ++step)
        {
            const int n = length (random);

            if (random() % 2 == 0)
            {
                ring.putSamples (rampBlock (3, nextIndex, n));
                // Mirrors the capacity - 1 rule: the model queues only as many samples as there is
                // room for.
                const int room = c.capacity - 1 - (int) model.size();

                for (int i = 0; i < juce::jmin (n, room); ++i)
                    model.push_back (nextIndex + i);

                // Advances even past dropped samples, so a dropped index can never reappear in the
                // output.
                nextIndex += n;
            }
            else
            {
                // A zero-length destination is avoided. With n = 0 its single sample must still
                // come back cleared.
                auto out = filled (3, juce::jmax (n, 1), 9.0f);
                ring.readSamples (out, n);

                // A read grants what was asked for, or what is queued, whichever is smaller.
                const int granted = juce::jmin (n, (int) model.size());

                for (int ch = 0; ch < 3; ++ch)
                    for (int i = 0; i < out.getNumSamples(); ++i)
                        ASSERT_EQ (out.getSample (ch, i), i < granted ? tag (ch, model[(size_t) i]) : 0.0f)
                            << "step " << step << ", channel " << ch << ", sample " << i;

                // Computed as a float product, as for the hop cases, so 0.8 rounds the same way it
                // does in the ring.
                const int hop = (int) std::floor ((1.0f - c.overlap) * (float) granted);

                for (int i = 0; i < hop; ++i)
                    model.pop_front();
            }

            // Checked after every step, so a divergence is reported at the step that caused it.
            ASSERT_EQ (ring.getNumReady(), (int) model.size()) << "step " << step;
        }
    }

    // Capacity 8 makes the ring fill and wrap often. 13 is not a power of two, and 64 lets longer
    // runs queue up.
    INSTANTIATE_TEST_SUITE_P (Runs, OverlappedBufferModel, ::testing::Values (
        ModelCase { 8, 0.75f, 1 }, ModelCase { 8, 0.8f, 2 }, ModelCase { 13, 0.75f, 3 },
        ModelCase { 13, 0.8f, 4 }, ModelCase { 64, 0.75f, 5 }, ModelCase { 64, 0.8f, 6 }));
}
