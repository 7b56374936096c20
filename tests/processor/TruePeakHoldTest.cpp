#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

// What the true-peak bars are given: per channel, the highest true-peak position of every block
// since the display last took them. The display refreshes every 50 ms while a device block lasts
// from about 1 ms to 170 ms, so a peak shorter than a refresh period lies in one block among
// several, and a refresh may also come when no block has run at all.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double pi = juce::MathConstants<double>::pi;
    constexpr float untouched = 42.0f;   // no position is ever this

    using Positions = std::array<float, kNumChannelSlots>;

    class HeldPeaks : public ::testing::Test
    {
    protected:
        HeldPeaks() : block (kNumChannelSlots, blockSize)
        {
            processor.setPlayConfigDetails (kNumChannelSlots, kNumChannelSlots, rate, blockSize);
            processor.initDefaultInputChannelsVectors();
            processor.initDefaultOutputChannelsVectors();
            processor.prepareToPlay (rate, blockSize);
        }

        ~HeldPeaks() override { processor.releaseResources(); }

        /** One block: a 997 Hz sine at `peakDb` on `channel` (none for -1), silence elsewhere.
            Returns the block's positions as the record holds them. */
        Positions playBlock (int channel = -1, double peakDb = 0.0)
        {
            const double amplitude = std::pow (10.0, peakDb / 20.0);

            for (int c = 0; c < kNumChannelSlots; ++c)
                for (int i = 0; i < blockSize; ++i)
                    block.setSample (c, i, c == channel ? (float) (amplitude * std::sin (2.0 * pi * 997.0 * (double) (position + i) / rate))
                                                        : 0.0f);

            processor.processBlock (block, midi);
            position += blockSize;

            const auto record = processor.copyForDisplay().meterValues;
            Positions p;
            std::copy (std::begin (record.truePeakPositions), std::end (record.truePeakPositions), p.begin());
            return p;
        }

        Positions take()
        {
            Positions p;
            p.fill (untouched);
            processor.takeHeldTruePeakPositions (p.data());
            return p;
        }

        OstrelAudioProcessor processor;
        juce::AudioBuffer<float> block;
        juce::MidiBuffer midi;
        int64_t position = 0;
    };

    //==========================================================================
    struct BurstCase
    {
        const char* name;
        int channel;
        double peakDb;
        int blocksBefore;   // silent blocks between the previous take and the burst
        int blocksAfter;    // silent blocks between the burst and the take
    };

    const BurstCase burstCases[] = {
        { "firstOfFive", 0, 0.0, 0, 4 },
        { "middleOfFive", 2, 0.0, 2, 2 },
        { "lastOfFive", 5, 0.0, 4, 0 },
        { "quietLfeAmongEight", 3, -12.0, 3, 4 },
        { "alone", 1, -3.0, 0, 0 },
    };

    class Bursts : public HeldPeaks, public ::testing::WithParamInterface<BurstCase> {};

    TEST_P (Bursts, TheHighestPositionOfEveryBlockSinceTheLastTakeIsHeld)
    {
        const auto& c = GetParam();

        // A steady silent state, and nothing held from it.
        for (int b = 0; b < 4; ++b)
            playBlock();

        take();

        Positions highest;
        highest.fill (-std::numeric_limits<float>::infinity());
        Positions latest {};

        auto playAndNote = [&] (int channel, double peakDb)
        {
            latest = playBlock (channel, peakDb);

            for (int k = 0; k < kNumChannelSlots; ++k)
                highest[(size_t) k] = std::max (highest[(size_t) k], latest[(size_t) k]);
        };

        for (int b = 0; b < c.blocksBefore; ++b)
            playAndNote (-1, 0.0);

        playAndNote (c.channel, c.peakDb);
        const float burstPosition = highest[(size_t) c.channel];

        for (int b = 0; b < c.blocksAfter; ++b)
            playAndNote (-1, 0.0);

        const auto taken = take();

        for (int k = 0; k < kNumChannelSlots; ++k)
            EXPECT_EQ (taken[(size_t) k], highest[(size_t) k]) << "slot " << k;

        // The burst is about its level on the -60 to +5 dBTP scale, far above the silent blocks
        // the record shows by now.
        const double expected = (std::exp ((c.peakDb + 60.0) / 65.0) - 1.0) / (std::exp (1.0) - 1.0);
        EXPECT_NEAR (burstPosition, expected, 0.01);

        if (c.blocksAfter > 0)
        {
            EXPECT_LT (latest[(size_t) c.channel], 0.0f) << "the record itself no longer shows the burst";
        }
    }

    INSTANTIATE_TEST_SUITE_P (Processor, Bursts, ::testing::ValuesIn (burstCases),
                              [] (const auto& p) { return std::string (p.param.name); });

    //==========================================================================
    TEST_F (HeldPeaks, ATakeWithoutABlockSinceLeavesTheEntriesAndEachTakeStartsAfresh)
    {
        // Before any block, and again right after a take: nothing is held.
        auto taken = take();

        for (float p : taken)
            EXPECT_EQ (p, untouched);

        playBlock (0, 0.0);
        const float burst = take()[0];
        EXPECT_GT (burst, 0.85f);   // 0 dBTP sits at about 0.883
        EXPECT_EQ (take()[0], untouched);

        // The burst was taken: the next take holds only the blocks after it (the first of them
        // still carries the tail of the true-peak filter).
        const auto tail = playBlock();
        const auto silent = playBlock();
        taken = take();
        EXPECT_EQ (taken[0], std::max (tail[0], silent[0]));
        EXPECT_LT (taken[0], burst);

        const auto first = playBlock();
        const auto second = playBlock();
        taken = take();
        EXPECT_EQ (taken[0], std::max (first[0], second[0]));
        EXPECT_LT (taken[0], 0.0f);
    }

    TEST_F (HeldPeaks, ADeviceRestartDropsWhatWasHeld)
    {
        playBlock (4, 0.0);
        processor.releaseResources();
        processor.prepareToPlay (rate, blockSize);

        for (float p : take())
            EXPECT_EQ (p, untouched);

        // And holding goes on with the new blocks.
        playBlock (4, -6.0);
        EXPECT_GT (take()[4], 0.7f);   // -6 dBTP sits at about 0.754
    }

    TEST_F (HeldPeaks, AResetOfTheRecordLeavesThePeaksOfTheAudioHeld)
    {
        // The bars show the audio, not the record's statistics: a reset clears the maxima, but a
        // peak that has played since the last refresh still reaches its bar.
        const auto burst = playBlock (1, 0.0);
        processor.onResetPressed();
        EXPECT_EQ (processor.copyForDisplay().meterValues.truePeakPositions[1], 0.0f);
        EXPECT_EQ (take()[1], burst[1]);
    }
}
