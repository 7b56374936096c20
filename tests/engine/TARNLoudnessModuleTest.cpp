#include "AllocationCounter.h"
#include "PlayedClock.h"
#include "TARNLoudnessModule.h"
#include "TARNTruePeakModule.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <limits>
#include <string>
#include <vector>

namespace
{
    using testsignals::forEachBlock;
    using testsignals::makeSine;

    //==========================================================================
    // K-weighting coefficients

    struct TableRow
    {
        double rate;
        double b0, b1, b2, a1, a2, highPassA1, highPassA2;
    };

    const TableRow publishedRows[] = {
        { 44100,  1.5308412301, -2.6509799952, 1.1690790799, -1.6636551133, 0.7125954281, -1.9891696736, 0.9891990358 },
        { 48000,  1.5351248596, -2.6916961894, 1.1983928109, -1.6906592932, 0.7324807742, -1.9900474548, 0.9900722504 },
        { 88200,  1.5575153756, -2.9056270799, 1.3613339775, -1.830919988,  0.8441422611, -1.9945775155, 0.9945848759 },
        { 96000,  1.559714229,  -2.9267415783, 1.3782612023, -1.8446094699, 0.8558433229, -1.9950175447, 0.995023759 },
        { 176400, 1.5711153177, -3.0365445024, 1.468871612,  -1.9153293168, 0.9187717442, -1.9972869224, 0.997288765 },
        { 192000, 1.5722272151, -3.0472830516, 1.477971341,  -1.9222022306, 0.9251177351, -1.9975072228, 0.9975087784 },
    };

    void PrintTo (const TableRow& row, std::ostream* os) { *os << row.rate << " Hz"; }

    class KWeightingRows : public ::testing::TestWithParam<TableRow> {};

    TEST_P (KWeightingRows, TableRowIsUsedAsWrittenAndTheDesignReproducesIt)
    {
        const auto& row = GetParam();
        const double expected1[] = { row.b0, row.b1, row.b2, 1.0, row.a1, row.a2 };
        const double expected2[] = { 1.0, -2.0, 1.0, 1.0, row.highPassA1, row.highPassA2 };

        const auto table = TARNLoudnessModule::getKWeighting (row.rate);
        const auto designed = TARNLoudnessModule::designKWeighting (row.rate);

        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ (table.stage1[i], expected1[i]) << "stage 1 coefficient " << i;
            EXPECT_EQ (table.stage2[i], expected2[i]) << "stage 2 coefficient " << i;
            EXPECT_NEAR (designed.stage1[i], expected1[i], 1e-9) << "designed stage 1 coefficient " << i;
            EXPECT_NEAR (designed.stage2[i], expected2[i], 1e-9) << "designed stage 2 coefficient " << i;
        }
    }

    INSTANTIATE_TEST_SUITE_P (PublishedRates, KWeightingRows, ::testing::ValuesIn (publishedRows));

    TEST (KWeighting, RatesOutsideTheTableAreDesignedForTheirOwnRate)
    {
        for (double rate : { 32000.0, 64000.0, 22050.0, 384000.0 })
        {
            const auto k = TARNLoudnessModule::getKWeighting (rate);
            const auto designed = TARNLoudnessModule::designKWeighting (rate);

            for (int i = 0; i < 6; ++i)
            {
                EXPECT_EQ (k.stage1[i], designed.stage1[i]);
                EXPECT_EQ (k.stage2[i], designed.stage2[i]);
            }

            // Not the 48 kHz row: that one would put the shelf and the high-pass at the wrong
            // frequencies.
            EXPECT_GT (std::abs (k.stage1[4] - publishedRows[1].a1), 1e-3) << rate;
        }

        // A rate that truncates to a table rate takes that row.
        EXPECT_EQ (TARNLoudnessModule::getKWeighting (48000.7).stage1[0], publishedRows[1].b0);
    }

    //==========================================================================
    // Windows, hops and the timing of the first values

    struct WindowCase
    {
        double rate;
        int momentaryWindow, momentaryHop, shortTermWindow, shortTermHop;
    };

    void PrintTo (const WindowCase& c, std::ostream* os) { *os << c.rate << " Hz"; }

    class Windows : public ::testing::TestWithParam<WindowCase> {};

    TEST_P (Windows, SizesAndHopsFollowTheRate)
    {
        const auto& c = GetParam();
        TARNLoudnessModule module (true);
        module.prepareToPlay (c.rate, 512);

        EXPECT_EQ (module.getMomentaryWindow(), c.momentaryWindow);
        EXPECT_EQ (module.getShortTermWindow(), c.shortTermWindow);
        ASSERT_NE (module.getMomentaryBuffer(), nullptr);
        // A window, 8 s of backlog and one block, as prepared; never less than four windows and a
        // block (the short-term queue, whose four windows are 12 s).
        EXPECT_EQ (module.getMomentaryBuffer()->getCapacity(), c.momentaryWindow + 8 * (int) c.rate + 512);
        EXPECT_EQ (module.getShortTermBuffer()->getCapacity(), 4 * c.shortTermWindow + 512);

        // Queue one short-term window block by block, the passes working off the momentary queue
        // meanwhile (they measure no short-term window before one is whole). Then one pass
        // consumes one hop of each.
        const auto signal = makeSine (c.rate, 997.0, (double) c.shortTermWindow / c.rate, -20.0, testsignals::stereo);
        ASSERT_EQ (signal.getNumSamples(), c.shortTermWindow);
        const auto* momentary = module.getMomentaryBuffer();
        const auto* shortTerm = module.getShortTermBuffer();

        forEachBlock (signal, 512, [&] (const juce::AudioBuffer<float>& block, int)
        {
            module.putSamples (block, 0);

            while (shortTerm->getNumReady() < c.shortTermWindow && momentary->getNumReady() >= c.momentaryWindow + c.momentaryHop)
                module.useTimeSlice();
        });

        const int momentaryQueued = momentary->getNumReady();
        EXPECT_GE (momentaryQueued, c.momentaryWindow);
        EXPECT_EQ (shortTerm->getNumReady(), c.shortTermWindow);
        EXPECT_EQ (module.getSamplesNotMeasured(), 0);

        module.useTimeSlice();
        EXPECT_EQ (module.getMomentaryBuffer()->getNumReady(), momentaryQueued - c.momentaryHop);
        EXPECT_EQ (module.getShortTermBuffer()->getNumReady(), c.shortTermWindow - c.shortTermHop);
    }

    INSTANTIATE_TEST_SUITE_P (Rates, Windows, ::testing::Values (
        WindowCase { 44100, 17640, 4410, 132300, 26459 },
        WindowCase { 48000, 19200, 4800, 144000, 28799 },
        WindowCase { 88200, 35280, 8820, 264600, 52919 },
        WindowCase { 96000, 38400, 9600, 288000, 57599 },
        WindowCase { 176400, 70560, 17640, 529200, 105839 },
        WindowCase { 192000, 76800, 19200, 576000, 115199 },
        WindowCase { 32000, 12800, 3200, 96000, 19199 }));

    TEST (LoudnessModule, FirstValuesArriveAfterAWholeWindowAndThenEveryHop)
    {
        TARNLoudnessModule module (true);
        module.prepareToPlay (48000.0, 512);
        module.setPlayingState (1);

        const auto block = makeSine (48000.0, 997.0, 512.0 / 48000.0, -20.0, testsignals::stereo);
        LoudnessDescriptors d;
        std::vector<int> momentaryBlocks, shortTermBlocks;

        for (int b = 1; b <= 400; ++b)
        {
            module.putSamples (block, b);
            module.useTimeSlice();
            module.getLoudnessDescriptors (d);

            if (module.isMomentaryUpdated())
                momentaryBlocks.push_back (b);

            if (module.isShortTermUpdated())
                shortTermBlocks.push_back (b);
        }

        // 19,200 samples are 37.5 blocks: the first momentary window is complete after block 38,
        // the next after 4,800 more samples (block 47, at 24,064 queued).
        ASSERT_GE (momentaryBlocks.size(), 3u);
        EXPECT_EQ (momentaryBlocks[0], 38);
        EXPECT_EQ (momentaryBlocks[1], 47);
        EXPECT_EQ (momentaryBlocks[2], 57);

        // 144,000 samples are 281.25 blocks; the next window needs 28,799 more.
        ASSERT_GE (shortTermBlocks.size(), 2u);
        EXPECT_EQ (shortTermBlocks[0], 282);
        EXPECT_EQ (shortTermBlocks[1], 338);

        // Values carry the time stamp of the block before the pass that measured them.
        EXPECT_EQ (d.shortTerm.timeStamp, shortTermBlocks.back());
        EXPECT_EQ (d.momentary.timeStamp, momentaryBlocks.back());
    }

    TEST (LoudnessModule, AllResultsAreMinus70BeforeAnythingIsMeasured)
    {
        TARNLoudnessModule module (false);
        LoudnessDescriptors d;
        d.momentary.value = 5.0f;
        module.getLoudnessDescriptors (d);

        for (auto v : { d.momentary.value, d.shortTerm.value, d.integrated.value, d.range.value,
                        d.rangeBounds.lowValue, d.rangeBounds.highValue })
            EXPECT_EQ (v, -70.0f);

        EXPECT_FALSE (module.isMomentaryUpdated());
        EXPECT_FALSE (module.isShortTermUpdated());

        // Blocks before the first preparation are ignored, not a crash.
        module.putSamples (makeSine (48000.0, 997.0, 0.5, -20.0, testsignals::stereo), 0);
        module.resetProgLoudAndRange();
        module.setPlayingState (1);
        EXPECT_EQ (module.useTimeSlice(), 50);
    }

    //==========================================================================
    // Measuring state, silence and reset

    // Feeds a signal in 512-sample blocks through a module that measures after every block and
    // returns the latest results.
    LoudnessDescriptors feed (TARNLoudnessModule& module, const juce::AudioBuffer<float>& signal)
    {
        forEachBlock (signal, 512, [&] (const juce::AudioBuffer<float>& block, int) { module.putSamples (block, 0); });
        LoudnessDescriptors d;
        module.getLoudnessDescriptors (d);
        return d;
    }

    TEST (LoudnessModule, SilenceCountsNothingButSetsTheRangeToZero)
    {
        TARNLoudnessModule module (false);
        module.prepareToPlay (48000.0, 512);
        module.setPlayingState (1);

        juce::AudioBuffer<float> silence (6, 48000 * 4);
        silence.clear();
        const auto d = feed (module, silence);

        EXPECT_EQ (d.momentary.value, -70.0f);
        EXPECT_EQ (d.shortTerm.value, -70.0f);
        EXPECT_EQ (d.integrated.value, -70.0f);
        EXPECT_EQ (d.range.value, 0.0f);
        EXPECT_EQ (d.rangeBounds.lowValue, -70.0f);
        EXPECT_EQ (d.rangeBounds.highValue, -70.0f);
        EXPECT_EQ (module.getMomentaryHolder().getCountersOverThreshold (-75.0f), 0);
    }

    TEST (LoudnessModule, WhileNotMeasuringValuesMoveButNothingIsCounted)
    {
        TARNLoudnessModule module (false);
        module.prepareToPlay (48000.0, 512);

        const auto d = feed (module, makeSine (48000.0, 997.0, 4.0, -20.0, testsignals::stereo));

        EXPECT_NEAR (d.momentary.value, -20.0f, 0.051f);
        EXPECT_NEAR (d.shortTerm.value, -20.0f, 0.051f);
        EXPECT_EQ (d.integrated.value, -70.0f);
        EXPECT_EQ (d.range.value, -70.0f);
        EXPECT_EQ (module.getMomentaryHolder().getCountersOverThreshold (-75.0f), 0);
        EXPECT_EQ (module.getShortTermHolder().getCountersOverThreshold (-75.0f), 0);
    }

    TEST (LoudnessModule, AChangeOfMeasuringStateStartsTheWindowsAfresh)
    {
        TARNLoudnessModule module (true);
        module.prepareToPlay (48000.0, 512);

        const auto block = makeSine (48000.0, 997.0, 512.0 / 48000.0, -20.0, testsignals::stereo);

        for (int b = 0; b < 30; ++b)
            module.putSamples (block, 0);

        EXPECT_EQ (module.getMomentaryBuffer()->getNumReady(), 30 * 512);

        // The same state again changes nothing.
        module.setPlayingState (0);
        module.useTimeSlice();
        EXPECT_EQ (module.getMomentaryBuffer()->getNumReady(), 30 * 512);

        // A new state drops everything queued before it; blocks after it are kept.
        module.setPlayingState (1);
        module.putSamples (block, 0);
        module.useTimeSlice();
        EXPECT_EQ (module.getMomentaryBuffer()->getNumReady(), 512);
        EXPECT_EQ (module.getShortTermBuffer()->getNumReady(), 512);

        // So the first momentary value while measuring needs 400 ms of new audio.
        LoudnessDescriptors d;
        int blocksUntilValue = 1;

        for (; blocksUntilValue < 100; ++blocksUntilValue)
        {
            module.putSamples (block, 0);
            module.useTimeSlice();
            module.getLoudnessDescriptors (d);

            if (module.isMomentaryUpdated())
                break;
        }

        EXPECT_EQ (blocksUntilValue + 1, 38);
        EXPECT_EQ (module.getMomentaryHolder().getCountersOverThreshold (-75.0f), 1);
    }

    TEST (LoudnessModule, ResetClearsResultsHistogramsAndQueuesButKeepsMeasuring)
    {
        TARNLoudnessModule module (false);
        module.prepareToPlay (48000.0, 512);
        module.setPlayingState (1);

        auto d = feed (module, makeSine (48000.0, 997.0, 5.0, -20.0, testsignals::stereo));
        ASSERT_NEAR (d.integrated.value, -20.0f, 0.1f);
        ASSERT_GT (module.getMomentaryHolder().getCountersOverThreshold (-75.0f), 0);

        module.resetProgLoudAndRange();
        module.getLoudnessDescriptors (d);

        for (auto v : { d.momentary.value, d.shortTerm.value, d.integrated.value, d.range.value,
                        d.rangeBounds.lowValue, d.rangeBounds.highValue })
            EXPECT_EQ (v, -70.0f);

        EXPECT_EQ (module.getMomentaryHolder().getCountersOverThreshold (-75.0f), 0);
        EXPECT_EQ (module.getShortTermHolder().getCountersOverThreshold (-75.0f), 0);
        EXPECT_EQ (module.getMomentaryBuffer()->getNumReady(), 0);
        EXPECT_EQ (module.getPlayingState(), 1);

        // Measuring goes on with fresh windows: a quieter programme now reads as itself alone.
        d = feed (module, makeSine (48000.0, 997.0, 5.0, -30.0, testsignals::stereo));
        EXPECT_NEAR (d.integrated.value, -30.0f, 0.1f);
    }

    TEST (LoudnessModule, EveryWindowOfSeveralPassesIsOfferedToAReaderThatComesLater)
    {
        // A reader that looks only after several passes (a device block longer than the pass
        // period) finds each window those passes measured, in order, and none withdrawn by a reset.
        TARNLoudnessModule module (true);
        module.prepareToPlay (48000.0, 8192);
        module.setPlayingState (1);
        std::vector<float> seen;
        uint64_t taken = 0;
        LoudnessDescriptors results;

        const auto signal = makeSine (48000.0, 997.0, 2.0, -6.0, testsignals::leftOnly);

        forEachBlock (signal, 8192, [&] (const juce::AudioBuffer<float>& block, int)
        {
            module.putSamples (block, 0);

            for (int pass = 0; pass < 4; ++pass)
                module.useTimeSlice();

            module.getLoudnessDescriptors (results);
            const auto& windows = module.getMomentaryWindows();

            for (auto w = windows.firstNewAfter (taken); w < windows.count; ++w)
                seen.push_back (windows.valueOf (w));

            taken = windows.count;
        });

        // 96,000 samples: the first window after 19,200, then one every 4,800.
        ASSERT_EQ (seen.size(), 17u);
        EXPECT_EQ (seen.back(), results.momentary.value);

        for (float value : seen)
            EXPECT_EQ (value, -9.0f);

        module.resetProgLoudAndRange();
        module.getLoudnessDescriptors (results);
        EXPECT_EQ (module.getMomentaryWindows().firstNewAfter (0), module.getMomentaryWindows().count);
    }

    TEST (MeasuredWindows, AReaderFarBehindFindsTheNewestWindowsOnly)
    {
        MeasuredWindows windows;

        for (int w = 0; w < MeasuredWindows::capacity + 10; ++w)
            windows.add ((float) w);

        EXPECT_EQ (windows.firstNewAfter (0), 10u);
        EXPECT_EQ (windows.valueOf (10), 10.0f);
        EXPECT_EQ (windows.firstNewAfter (70), 70u);
        EXPECT_EQ (windows.firstNewAfter (74), 74u);

        windows.withdrawAll();
        EXPECT_EQ (windows.firstNewAfter (3), windows.count);

        windows.add (-23.0f);
        EXPECT_EQ (windows.firstNewAfter (3), windows.count - 1);
        EXPECT_EQ (windows.valueOf (windows.count - 1), -23.0f);
    }

    TEST (LoudnessModule, GatingSwitchAppliesToEverythingCounted)
    {
        TARNLoudnessModule module (false);
        module.prepareToPlay (48000.0, 512);
        module.setPlayingState (1);

        // 10 s at -20 and 10 s at -40: the relative gate removes the quiet half.
        const auto signal = testsignals::makeSteppedSine (48000.0, 997.0, { { 10.0, -20.0 }, { 10.0, -40.0 } }, testsignals::stereo);
        feed (module, signal);

        const float gated = module.getMomentaryHolder().getProgramLoudness();
        module.disableGating();
        const float ungated = module.getMomentaryHolder().getProgramLoudness();
        module.enableGating();

        EXPECT_NEAR (gated, -20.0f, 0.1f);
        EXPECT_NEAR (ungated, -23.0f, 0.2f);   // 10 log10 of the mean power of the two halves
        EXPECT_EQ (module.getMomentaryHolder().getProgramLoudness(), gated);
    }

    //==========================================================================
    // Blocks of unusual shape and samples that are not numbers

    juce::AudioBuffer<float> firstChannels (const juce::AudioBuffer<float>& source, int numChannels)
    {
        juce::AudioBuffer<float> out (numChannels, source.getNumSamples());
        out.clear();

        for (int c = 0; c < juce::jmin (numChannels, source.getNumChannels()); ++c)
            out.copyFrom (c, 0, source, c, 0, source.getNumSamples());

        return out;
    }

    TEST (LoudnessModule, OnlyTheBlocksChannelsUpToSixAreMeasured)
    {
        // -20 dBFS on L, R, C, LS and RS: two front channels alone read -20.0; all five with the
        // surround weights read -20 + 10 log10 (5.82 / 2).
        const auto five = makeSine (48000.0, 997.0, 1.0, -20.0, { 1, 1, 1, 0, 1, 1 });

        struct Case { int channels; float expected; };

        for (const auto& c : { Case { 2, -20.0f }, Case { 6, -15.4f }, Case { 8, -15.4f } })
        {
            auto block = firstChannels (five, c.channels);

            // Loud extra channels beyond the six slots must change nothing.
            for (int extra = 6; extra < c.channels; ++extra)
                for (int i = 0; i < block.getNumSamples(); ++i)
                    block.setSample (extra, i, 1.0f);

            TARNLoudnessModule module (false);
            module.prepareToPlay (48000.0, 512);
            const auto d = feed (module, block);
            EXPECT_FLOAT_EQ (d.momentary.value, c.expected) << c.channels << " channels";
        }
    }

    TEST (LoudnessModule, ABlockOfNoSamplesQueuesNothing)
    {
        TARNLoudnessModule module (true);
        module.prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> empty (6, 0);
        module.putSamples (empty, 0);
        module.useTimeSlice();
        EXPECT_EQ (module.getMomentaryBuffer()->getNumReady(), 0);
        EXPECT_FALSE (module.isMomentaryUpdated());
    }

    struct BadSampleCase
    {
        const char* name;
        float value;
    };

    class NonFiniteSamples : public ::testing::TestWithParam<BadSampleCase> {};

    TEST_P (NonFiniteSamples, CountAsSilenceAndNeverFreezeTheMeter)
    {
        const auto& bad = GetParam();
        TARNLoudnessModule module (false);
        module.prepareToPlay (48000.0, 512);
        module.setPlayingState (1);

        // Two seconds of tone with a burst of bad samples on every channel in the middle of the
        // first second, then three clean seconds.
        auto signal = makeSine (48000.0, 997.0, 5.0, -20.0, testsignals::stereo);

        for (int c = 0; c < 6; ++c)
            for (int i = 24000; i < 24010; ++i)
                signal.setSample (c, i, bad.value);

        LoudnessDescriptors d;
        bool sawNonFinite = false;
        std::vector<float> momentaryWindows, shortTermWindows;

        forEachBlock (signal, 512, [&] (const juce::AudioBuffer<float>& block, int)
        {
            module.putSamples (block, 0);
            module.getLoudnessDescriptors (d);

            for (auto v : { d.momentary.value, d.shortTerm.value, d.integrated.value, d.range.value })
                sawNonFinite |= ! std::isfinite (v);

            if (module.isMomentaryUpdated())
                momentaryWindows.push_back (d.momentary.value);

            if (module.isShortTermUpdated())
                shortTermWindows.push_back (d.shortTerm.value);
        });

        EXPECT_FALSE (sawNonFinite);

        // Ten silent samples change no window's level: the windows holding the bad samples read
        // like their neighbours (neither -70 nor the capped 0.0 of energy run wild).
        ASSERT_EQ (momentaryWindows.size(), 47u);
        ASSERT_EQ (shortTermWindows.size(), 4u);

        for (size_t w = 0; w < momentaryWindows.size(); ++w)
            EXPECT_FLOAT_EQ (momentaryWindows[w], -20.0f) << "momentary window " << w;

        for (size_t w = 0; w < shortTermWindows.size(); ++w)
            EXPECT_FLOAT_EQ (shortTermWindows[w], -20.0f) << "short-term window " << w;

        EXPECT_FLOAT_EQ (d.momentary.value, -20.0f);
        EXPECT_FLOAT_EQ (d.shortTerm.value, -20.0f);
        EXPECT_NEAR (d.integrated.value, -20.0f, 0.1f);

        for (int bin = 0; bin < LoudnessDataHolder::numBins; ++bin)
            EXPECT_TRUE (std::isfinite (module.getMomentaryHolder().getCounter (bin)));
    }

    INSTANTIATE_TEST_SUITE_P (Values, NonFiniteSamples, ::testing::Values (
        BadSampleCase { "NaN", std::numeric_limits<float>::quiet_NaN() },
        BadSampleCase { "PlusInfinity", std::numeric_limits<float>::infinity() },
        BadSampleCase { "MinusInfinity", -std::numeric_limits<float>::infinity() },
        BadSampleCase { "HugeFinite", 3.0e38f },
        // Finite samples whose energy single precision cannot hold once weighted are silence too.
        BadSampleCase { "LargestFloat", std::numeric_limits<float>::max() },
        BadSampleCase { "MinusTenToTheThirty", -1.0e30f },
        BadSampleCase { "TenToTheNineteen", 1.0e19f },
        BadSampleCase { "JustBeyondTheLargestMeasured", std::nextafter (kLargestMeasuredSample, 1.0e30f) }),
        [] (const auto& param) { return std::string (param.param.name); });

    TEST (LoudnessModule, SamplesUpToTheLargestMeasuredReadTheCappedLevelInEveryWindow)
    {
        // All six channels at the largest magnitude measured: alternating (where the K-weighting
        // gains most), then in steps (where its filters overshoot). No window's energy may
        // overflow into a reading of -70; every one is capped at 0.0 and counted.
        TARNLoudnessModule module (false);
        module.prepareToPlay (48000.0, 512);
        module.setPlayingState (1);

        juce::AudioBuffer<float> signal (6, 48000 * 4);

        for (int c = 0; c < 6; ++c)
            for (int i = 0; i < signal.getNumSamples(); ++i)
                signal.setSample (c, i, (i < 96000 ? (i % 2 == 0) : ((i / 4800) % 2 == 0)) ? kLargestMeasuredSample
                                                                                           : -kLargestMeasuredSample);

        LoudnessDescriptors d;
        int momentaryWindows = 0, shortTermWindows = 0;

        forEachBlock (signal, 512, [&] (const juce::AudioBuffer<float>& block, int)
        {
            module.putSamples (block, 0);
            module.getLoudnessDescriptors (d);

            if (module.isMomentaryUpdated())
            {
                ++momentaryWindows;
                EXPECT_EQ (d.momentary.value, 0.0f) << "momentary window " << momentaryWindows;
            }

            if (module.isShortTermUpdated())
            {
                ++shortTermWindows;
                EXPECT_EQ (d.shortTerm.value, 0.0f) << "short-term window " << shortTermWindows;
            }
        });

        EXPECT_EQ (momentaryWindows, 37);
        EXPECT_EQ (shortTermWindows, 2);
        EXPECT_EQ (d.integrated.value, 0.0f);
        EXPECT_EQ (module.getMomentaryHolder().getCountersOverThreshold (0.0f), momentaryWindows);
    }

    //==========================================================================
    // The audio thread's calls allocate nothing once the module is prepared

    TEST (EngineAudioThread, AllocatesNothingAfterWarmUp)
    {
        {
            // The counter itself sees allocations on this thread.
            allocationcounter::Scope scope;
            // (a direct call, which the optimiser may not remove as it may a new-expression)
            void* probe = ::operator new (16);
            ::operator delete (probe);
            void* volatile buffer = std::malloc (16);
            std::free (buffer);
            ASSERT_EQ (scope.finish(), 2);
        }

        TARNLoudnessModule loudness (true);
        TARNTruePeakModule truePeak;
        loudness.prepareToPlay (48000.0, 512);
        truePeak.prepareToPlay (48000.0, 512);

        const auto signal = makeSine (48000.0, 997.0, 4.0, -20.0, { 1, 1, 1, 1, 1, 1 });
        LoudnessDescriptors d;
        TruePeakStampedValues peaks;
        long allocations = 0;
        int blockIndex = 0;

        auto audioThreadWork = [&] (const juce::AudioBuffer<float>& block)
        {
            loudness.setPlayingState (blockIndex / 100 % 2);
            (blockIndex % 3 == 0) ? loudness.disableGating() : loudness.enableGating();
            loudness.putSamples (block, blockIndex);
            loudness.getLoudnessDescriptors (d);

            if (loudness.isMomentaryUpdated())
                loudness.getMomentaryHolder().getCountersOverThreshold (-23.0f);

            if (loudness.isShortTermUpdated())
                loudness.getShortTermHolder().getCountersOverThreshold (-23.0f);

            truePeak.putSamples (block, 0);
            truePeak.getTruePeaks (peaks);
        };

        forEachBlock (signal, 512, [&] (const juce::AudioBuffer<float>& block, int)
        {
            allocationcounter::Scope scope;
            audioThreadWork (block);
            allocations += scope.finish();

            // The measuring pass allocates nothing either.
            allocationcounter::Scope passScope;
            loudness.useTimeSlice();
            allocations += passScope.finish();
            ++blockIndex;
        });

        // Smaller blocks than prepared for (a device may deliver them) reuse the storage.
        forEachBlock (signal, 300, [&] (const juce::AudioBuffer<float>& block, int)
        {
            allocationcounter::Scope scope;
            audioThreadWork (block);
            allocations += scope.finish();
        });

        EXPECT_EQ (allocations, 0);
        EXPECT_GT (d.momentary.value, -70.0f);
    }

    //==========================================================================
    // Long blocks. A block arrives whole, on top of what waits in each window queue between two
    // passes (a window, or nearly a window and a hop when a pass is late): a queue must take it
    // all, or the end of every long block goes unmeasured.

    /** The hop the module consumes per window, in its own single-precision arithmetic. */
    int hopOf (int window, float overlap) { return (int) std::floor ((1.0f - overlap) * (float) window); }

    struct LongBlockCase
    {
        const char* name;
        double rate;
        int blockLength;
    };

    void PrintTo (const LongBlockCase& c, std::ostream* os) { *os << c.name; }

    class LongBlockQueues : public ::testing::TestWithParam<LongBlockCase> {};

    TEST_P (LongBlockQueues, TakeAWholeBlockOnTopOfAWindowAndAHop)
    {
        const auto& c = GetParam();
        TARNLoudnessModule module (true);
        module.prepareToPlay (c.rate, c.blockLength);
        module.setPlayingState (1);

        const int momentaryWindow = module.getMomentaryWindow();
        const int shortTermWindow = module.getShortTermWindow();
        const int momentaryHop = hopOf (momentaryWindow, 0.75f);
        const int shortTermHop = hopOf (shortTermWindow, 0.8f);
        const auto* momentary = module.getMomentaryBuffer();
        const auto* shortTerm = module.getShortTermBuffer();
        ASSERT_NE (momentary, nullptr);

        EXPECT_GE (momentary->getCapacity() - 1, c.blockLength + momentaryWindow + momentaryHop);
        EXPECT_GE (shortTerm->getCapacity() - 1, c.blockLength + shortTermWindow + shortTermHop);

        // Nearly a short-term window queued, the momentary queue worked off as the passes do to
        // less than a window and a hop; then nearly a short-term hop more without a pass: what
        // waits in each queue when a pass is late.
        const auto tone = makeSine (c.rate, 997.0, (double) (shortTermWindow - 1) / c.rate, -20.0, testsignals::stereo);
        forEachBlock (tone, c.blockLength, [&] (const juce::AudioBuffer<float>& block, int)
        {
            module.putSamples (block, 0);

            while (momentary->getNumReady() >= momentaryWindow + momentaryHop)
                module.useTimeSlice();
        });

        module.putSamples (makeSine (c.rate, 997.0, (double) shortTermHop / c.rate, -20.0, testsignals::stereo), 0);

        const int momentaryBefore = momentary->getNumReady();
        const int shortTermBefore = shortTerm->getNumReady();
        ASSERT_EQ (module.getSamplesNotMeasured(), 0);
        ASSERT_GE (momentaryBefore, momentaryWindow + momentaryHop - 1);
        ASSERT_EQ (shortTermBefore, shortTermWindow + shortTermHop - 1);

        const auto block = makeSine (c.rate, 997.0, (double) c.blockLength / c.rate, -20.0, testsignals::stereo);
        ASSERT_EQ (block.getNumSamples(), c.blockLength);
        module.putSamples (block, 0);

        EXPECT_EQ (momentary->getNumReady(), momentaryBefore + c.blockLength);
        EXPECT_EQ (shortTerm->getNumReady(), shortTermBefore + c.blockLength);
        EXPECT_EQ (module.getSamplesNotMeasured(), 0);
    }

    INSTANTIATE_TEST_SUITE_P (Rates, LongBlockQueues, ::testing::Values (
        LongBlockCase { "Block32768At22050", 22050.0, 32768 },
        LongBlockCase { "Block16384At8000", 8000.0, 16384 },
        LongBlockCase { "Block65536At44100", 44100.0, 65536 },
        LongBlockCase { "Block65536At48000", 48000.0, 65536 },
        LongBlockCase { "Block262144At192000", 192000.0, 262144 },
        // 33 s: longer than the four short-term windows (12 s) the queue once held.
        LongBlockCase { "Block262144At8000", 8000.0, 262144 }),
        [] (const ::testing::TestParamInfo<LongBlockCase>& caseInfo) { return std::string (caseInfo.param.name); });

    TEST (LoudnessModule, QueuesGrowWhenPreparedForLongerBlocksAtTheSameRate)
    {
        TARNLoudnessModule module (true);
        module.prepareToPlay (22050.0, 512);
        EXPECT_EQ (module.getMomentaryBuffer()->getCapacity(), 8820 + 8 * 22050 + 512);
        EXPECT_EQ (module.getShortTermBuffer()->getCapacity(), 4 * 66150 + 512);

        module.prepareToPlay (22050.0, 32768);
        EXPECT_EQ (module.getMomentaryBuffer()->getCapacity(), 8820 + 8 * 22050 + 32768);
        EXPECT_EQ (module.getShortTermBuffer()->getCapacity(), 4 * 66150 + 32768);

        // Shorter blocks again: the larger queues stay, with what they hold.
        const auto tone = makeSine (22050.0, 997.0, 0.5, -20.0, testsignals::stereo);
        module.putSamples (tone, 0);
        module.prepareToPlay (22050.0, 512);
        EXPECT_EQ (module.getMomentaryBuffer()->getCapacity(), 8820 + 8 * 22050 + 32768);
        EXPECT_EQ (module.getMomentaryBuffer()->getNumReady(), tone.getNumSamples());

        // A block length beyond any device's is accounted for up to the longest prepared for.
        TARNLoudnessModule huge (true);
        huge.prepareToPlay (48000.0, std::numeric_limits<int>::max());
        EXPECT_EQ (huge.getMomentaryBuffer()->getCapacity(), 19200 + 8 * 48000 + TARNLoudnessModule::maxBlockLength);
    }

    TEST (LoudnessModule, OfABlockLongerThanPreparedOnlyThePreparedLengthIsQueuedAndTheRestCounted)
    {
        // The processor never hands over such a block (the player splits a device's longer
        // ones); should a caller do so, nothing grows on the audio thread and nothing is lost
        // without a word: the rest is counted, and the loudness thread logs it.
        TARNLoudnessModule module (true);
        module.prepareToPlay (48000.0, 512);
        module.setPlayingState (1);

        const auto longBlock = makeSine (48000.0, 997.0, 8192.0 / 48000.0, -20.0, testsignals::stereo);
        long allocations = 0;

        for (int b = 0; b < 3; ++b)
        {
            allocationcounter::Scope scope;
            module.putSamples (longBlock, 0);
            allocations += scope.finish();
        }

        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (module.getMomentaryBuffer()->getNumReady(), 3 * 512);
        EXPECT_EQ (module.getShortTermBuffer()->getNumReady(), 3 * 512);
        EXPECT_EQ (module.getSamplesNotMeasured(), 3 * (8192 - 512));
    }

    /** Keeps every line written to the framework's logger while it lives. */
    struct LogLines : juce::Logger
    {
        LogLines() { juce::Logger::setCurrentLogger (this); }
        ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& message) override { lines.add (message); }
        juce::StringArray lines;
    };

    TEST (LoudnessModule, AStalledLoudnessThreadLosesNoAudio)
    {
        // Five seconds without a pass, within the backlog the queues hold (8 s): the audio
        // thread measures nothing meanwhile and allocates nothing, and once the loudness thread
        // is back every window is measured as it would have been on time.
        TARNLoudnessModule stalled (true), onTime (true);

        for (auto* m : { &stalled, &onTime })
        {
            m->prepareToPlay (48000.0, 512);
            m->setPlayingState (1);
        }

        const testsignals::SteppedSine programme (48000.0, 997.0, { { 2.0, -30.0 }, { 1.0, -12.0 }, { 2.0, -24.0 } },
                                                  testsignals::stereo);
        juce::AudioBuffer<float> block (6, 512);
        long allocations = 0;

        for (int64_t start = 0; start < programme.getLengthInSamples(); start += 512)
        {
            block.clear();
            programme.addTo (block, start);

            {
                allocationcounter::Scope scope;
                stalled.putSamples (block, 0);
                allocations += scope.finish();
            }

            ASSERT_EQ (stalled.getMomentaryWindows().count, 0u);

            onTime.putSamples (block, 0);

            if (start % 2560 == 0)
                onTime.useTimeSlice();
        }

        // The loudness thread comes back and works off what is left.
        for (int p = 0; p < 100; ++p)
        {
            stalled.useTimeSlice();
            onTime.useTimeSlice();
        }

        EXPECT_EQ (allocations, 0);
        EXPECT_EQ (stalled.getSamplesNotMeasured(), 0);

        LoudnessDescriptors x, y;
        stalled.getLoudnessDescriptors (x);
        onTime.getLoudnessDescriptors (y);

        const auto& a = stalled.getMomentaryWindows();
        const auto& b = onTime.getMomentaryWindows();
        ASSERT_EQ (a.count, (uint64_t) ((240000 - 19200) / 4800 + 1));
        ASSERT_EQ (b.count, a.count);

        for (auto w = a.firstNewAfter (0); w < a.count; ++w)
            EXPECT_EQ (a.valueOf (w), b.valueOf (w)) << "momentary window " << w;

        EXPECT_EQ (stalled.getShortTermWindows().count, onTime.getShortTermWindows().count);
        EXPECT_EQ (x.integrated.value, y.integrated.value);
        EXPECT_NE (x.integrated.value, -70.0f);
    }

    struct RealTimeDeviceCase
    {
        const char* name;
        int blockLength;
        // The wall time between the previous block and block b, in block durations.
        double (*gapInBlocks) (int b);
    };

    void PrintTo (const RealTimeDeviceCase& c, std::ostream* os) { *os << c.name; }

    class StalledLoudnessThread : public ::testing::TestWithParam<RealTimeDeviceCase> {};

    TEST_P (StalledLoudnessThread, AudioThatFindsNoRoomIsCountedToTheSampleAndLoggedOnceByTheLoudnessThread)
    {
        // A device in real time whose loudness thread is held for longer than the queues hold:
        // the audio thread neither waits nor makes a pass (no window is measured, the descriptors
        // stay), and the end of every block that no longer fits is counted. The log line comes
        // from the loudness thread when it is back, and its first pass works off every window.
        const auto& c = GetParam();
        TARNLoudnessModule module (true);
        module.setClock (playedclock::read);
        module.prepareToPlay (48000.0, c.blockLength);
        module.setPlayingState (1);

        LogLines log;
        const auto tone = makeSine (48000.0, 997.0, 12.0, -20.0, testsignals::stereo);
        int64_t put = 0;
        int blockIndex = 0;

        forEachBlock (tone, c.blockLength, [&] (const juce::AudioBuffer<float>& block, int)
        {
            playedclock::advance ((int64_t) (c.gapInBlocks (blockIndex++) * c.blockLength), 48000.0);
            module.putSamples (block, 0);
            put += block.getNumSamples();

            LoudnessDescriptors d;
            module.getLoudnessDescriptors (d);
            ASSERT_EQ (module.getMomentaryWindows().count, 0u);
            ASSERT_EQ (d.momentary.value, -70.0f);
        });

        // The momentary queue, the smaller, holds one sample less than its capacity.
        const int64_t held = module.getMomentaryBuffer()->getCapacity() - 1;
        EXPECT_EQ (module.getMomentaryBuffer()->getNumReady(), held);
        EXPECT_EQ (module.getSamplesNotMeasured(), put - held);
        EXPECT_EQ (module.getBlocksThatWaited(), 0);
        EXPECT_TRUE (log.lines.isEmpty());

        LoudnessDescriptors d;
        EXPECT_EQ (module.useTimeSlice(), 50);
        module.getLoudnessDescriptors (d);
        EXPECT_EQ (module.getMomentaryWindows().count, (uint64_t) ((held - 19200) / 4800 + 1));
        EXPECT_EQ (d.momentary.value, -20.0f);
        ASSERT_EQ (log.lines.size(), 1);
        EXPECT_EQ (log.lines[0], "Loudness measurement fell behind: " + juce::String (put - held)
                                     + " samples of audio were not measured");

        // Nothing new lost: nothing more said.
        module.useTimeSlice();
        EXPECT_EQ (log.lines.size(), 1);
    }

    INSTANTIATE_TEST_SUITE_P (LoudnessModule, StalledLoudnessThread, ::testing::Values (
        RealTimeDeviceCase { "SteadyBlocksOf500", 500, [] (int) { return 1.0; } },
        // Every eighth block three blocks late, the three it owes then at once.
        RealTimeDeviceCase { "BlocksOf8192LateAndCaughtUp", 8192,
                             [] (int b) { return b % 8 == 0 ? 4.0 : (b % 8 <= 3 ? 0.0 : 1.0); } }),
        [] (const ::testing::TestParamInfo<RealTimeDeviceCase>& caseInfo) { return std::string (caseInfo.param.name); });

    //==========================================================================
    // Audio that arrives faster than real time: told apart from a real-time device by its pace,
    // and measured in full.

    constexpr int never = -1;

    struct PaceCase
    {
        const char* name;
        double rate;
        int blockLength;
        int numBlocks;
        // The wall time between the previous block and block b, in block durations.
        std::function<double (int b)> gapInBlocks;
        // The audio counts as faster than real time at every block from fastFrom on (never: at
        // no block), until realTimeFrom, from which on it never does (never: to the end).
        int fastFrom;
        int realTimeFrom = never;
    };

    void PrintTo (const PaceCase& c, std::ostream* os) { *os << c.name; }

    class ArrivalPaces : public ::testing::TestWithParam<PaceCase> {};

    TEST_P (ArrivalPaces, TellFasterThanRealTimeFromARealTimeDevice)
    {
        const auto& c = GetParam();
        const double blockSeconds = c.blockLength / c.rate;
        ArrivalPace pace;
        double now = 5000.0;
        int firstWrong = never;
        bool wronglyFaster = false;

        for (int b = 0; b < c.numBlocks; ++b)
        {
            now += c.gapInBlocks (b) * blockSeconds;
            pace.blockArrived (c.blockLength, c.rate, now);
            const bool faster = pace.isFasterThanRealTime (blockSeconds);
            const bool realTime = c.fastFrom == never || (c.realTimeFrom != never && b >= c.realTimeFrom);

            if ((realTime && faster) || (! realTime && b >= c.fastFrom && ! faster))
            {
                firstWrong = b;
                wronglyFaster = faster;
                break;
            }
        }

        EXPECT_EQ (firstWrong, never) << "taken for " << (wronglyFaster ? "faster than real time" : "real time")
                                      << " at block " << firstWrong << ", lead " << pace.getLead();
    }

    // The feeder of a freewheel preempted now and then: a late block every 300, once two in a
    // row, once late by 40 ms.
    double preemptedFreewheel (int b)
    {
        if (b % 300 == 150 || b == 1000 || b == 1001)
            return 3.0;

        return b == 2000 ? 0.04 * 48000.0 / 512.0 : 1.0 / 110.0;
    }

    /** The gap of a device that runs in freewheel up to block `end` (the freewheel's own gaps)
        and in real time after it (the real-time device's gaps, counted from its first block). */
    std::function<double (int)> freewheelThen (int end, std::function<double (int)> freewheel,
                                               std::function<double (int)> realTime)
    {
        return [=] (int b) { return b < end ? freewheel (b) : realTime (b - end); };
    }

    double lateAndCaughtUp (int b) { return b % 20 == 0 ? 4.0 : (b % 20 <= 3 ? 0.0 : 1.0); }

    INSTANTIATE_TEST_SUITE_P (Devices, ArrivalPaces, ::testing::Values (
        PaceCase { "RealTimeIn512", 48000.0, 512, 20000, [] (int) { return 1.0; }, never },
        // Every 20th block three blocks late, the three it owes then at once.
        PaceCase { "RealTimeIn8192WithLateBlocksAndBursts", 48000.0, 8192, 2000, lateAndCaughtUp, never },
        PaceCase { "RealTimeIn8192At8000WithLateBlocksAndBursts", 8000.0, 8192, 500, lateAndCaughtUp, never },
        // 0.9 s without a block, then the 84 blocks it owes in a burst, every 10 s.
        PaceCase { "RealTimeIn512StallingNearlyASecond", 48000.0, 512, 20000,
                   [] (int b) { return b % 1000 == 0 ? 85.0 : (b % 1000 <= 84 ? 0.0 : 1.0); }, never },
        // Small blocks that come in pairs, the second at once.
        PaceCase { "RealTimeIn64InPairs", 48000.0, 64, 200000, [] (int b) { return b % 2 == 0 ? 2.0 : 0.0; }, never },
        // A device's clock 1000 ppm faster than the system's, for two hours.
        PaceCase { "RealTimeOnAFastClock", 48000.0, 512, (int) (7200 * 48000 / 512),
                   [] (int) { return 1.0 - 0.001; }, never },
        // A freewheel counts from early on (within 1.1 s of audio) and to the end, late blocks
        // of a preempted feeder and all.
        PaceCase { "FreewheelAt110Times", 48000.0, 512, 2000, [] (int) { return 1.0 / 110.0; }, 100 },
        PaceCase { "FreewheelIn8192", 48000.0, 8192, 200, [] (int) { return 1.0 / 110.0; }, 6 },
        PaceCase { "TwiceRealTime", 48000.0, 512, 2000, [] (int) { return 0.5; }, 200 },
        PaceCase { "AsFastAsTheCallerCan", 192000.0, 512, 2000, [] (int) { return 0.0; }, 400 },
        PaceCase { "FreewheelWithAPreemptedFeeder", 48000.0, 512, 4000, preemptedFreewheel, 100 },
        PaceCase { "FreewheelIn64WithAPreemptedFeeder", 48000.0, 64, 40000,
                   [] (int b) { return b % 2000 == 1000 ? 7.5 : (b == 5000 || b == 5001 ? 2.0 : 1.0 / 110.0); }, 800 },
        // Freewheel for 45 s of audio, then real time again: taken for real time from the sixth
        // block of real time on (two blocks and 50 ms of it).
        PaceCase { "RealTimeAgainAfterFreewheel", 48000.0, 512, 4687,
                   [] (int b) { return b < 4218 ? 1.0 / 110.0 : 1.0; }, 100, 4218 + 5 },
        PaceCase { "RealTimeAgainAfterAFreewheelWithAPreemptedFeeder", 48000.0, 512, 4500,
                   freewheelThen (4000, preemptedFreewheel, [] (int) { return 1.0; }), 100, 4000 + 5 },
        PaceCase { "RealTimeIn8192AgainAfterFreewheel", 48000.0, 8192, 340,
                   freewheelThen (300, [] (int) { return 1.0 / 110.0; }, [] (int) { return 1.0; }), 6, 300 + 2 },
        PaceCase { "RealTimeAgainAfterTwiceRealTime", 48000.0, 512, 2500,
                   freewheelThen (2000, [] (int) { return 0.5; }, [] (int) { return 1.0; }), 200, 2000 + 5 },
        // After freewheel, a device's period of 2048 frames played in pieces of 512: from its third
        // period on.
        PaceCase { "RealTimeInPiecesAgainAfterFreewheel", 48000.0, 512, 4500,
                   freewheelThen (4000, preemptedFreewheel, [] (int b) { return b % 4 == 0 ? 4.0 : 0.0; }), 100, 4000 + 8 },
        PaceCase { "RealTimeIn64InPairsAgainAfterFreewheel", 48000.0, 64, 42000,
                   freewheelThen (40000, [] (int b) { return b % 2000 == 1000 ? 7.5 : 1.0 / 110.0; },
                                  [] (int b) { return b % 2 == 0 ? 2.0 : 0.0; }), 800, 40000 + 38 },
        PaceCase { "LateBlocksCaughtUpAgainAfterFreewheel", 48000.0, 8192, 400,
                   freewheelThen (300, [] (int) { return 1.0 / 110.0; }, lateAndCaughtUp), 6, 300 + 4 }),
        [] (const ::testing::TestParamInfo<PaceCase>& caseInfo) { return std::string (caseInfo.param.name); });

    /** The programme of the tests below: a 1 kHz tone in L and R, 20 s at -20 dBFS and 20 s at
        -26 dBFS. */
    testsignals::SteppedSine levelChange (double rate)
    {
        return testsignals::SteppedSine (rate, 1000.0, { { 20.0, -20.0 }, { 20.0, -26.0 } }, testsignals::stereo);
    }

    /** What a module reads once every window of the programme is measured. */
    struct Readings
    {
        LoudnessDescriptors descriptors;
        uint64_t momentaryWindows = 0, shortTermWindows = 0;
        float highestMomentary = 0.0f, highestShortTerm = 0.0f;
        int momentaryCounted = 0, shortTermCounted = 0;
        int64_t notMeasured = 0;
    };

    Readings readingsOf (TARNLoudnessModule& module)
    {
        Readings r;
        module.getLoudnessDescriptors (r.descriptors);
        r.momentaryWindows = module.getMomentaryWindows().count;
        r.shortTermWindows = module.getShortTermWindows().count;
        r.highestMomentary = module.getMomentaryWindows().highest;
        r.highestShortTerm = module.getShortTermWindows().highest;
        r.momentaryCounted = module.getMomentaryHolder().getCountersOverThreshold (-75.0f);
        r.shortTermCounted = module.getShortTermHolder().getCountersOverThreshold (-75.0f);
        r.notMeasured = module.getSamplesNotMeasured();
        return r;
    }

    void expectSameReadings (const Readings& expected, const Readings& actual)
    {
        EXPECT_EQ (actual.notMeasured, 0);
        EXPECT_EQ (actual.momentaryWindows, expected.momentaryWindows);
        EXPECT_EQ (actual.shortTermWindows, expected.shortTermWindows);
        EXPECT_EQ (actual.highestMomentary, expected.highestMomentary);
        EXPECT_EQ (actual.highestShortTerm, expected.highestShortTerm);
        EXPECT_EQ (actual.momentaryCounted, expected.momentaryCounted);
        EXPECT_EQ (actual.shortTermCounted, expected.shortTermCounted);
        EXPECT_EQ (actual.descriptors.integrated.value, expected.descriptors.integrated.value);
        EXPECT_EQ (actual.descriptors.range.value, expected.descriptors.range.value);
        EXPECT_EQ (actual.descriptors.rangeBounds.lowValue, expected.descriptors.rangeBounds.lowValue);
        EXPECT_EQ (actual.descriptors.rangeBounds.highValue, expected.descriptors.rangeBounds.highValue);
    }

    /** The programme measured by a module that measures each block as it is queued, on the
        caller's thread: readings that cannot depend on the speed of anything. */
    Readings referenceReadings (const testsignals::SteppedSine& programme, double rate, int blockLength)
    {
        TARNLoudnessModule reference (false);
        reference.prepareToPlay (rate, blockLength);
        reference.setPlayingState (1);
        testsignals::forEachRenderedBlock (programme.getLengthInSamples(), 6, blockLength,
                                           [&] (juce::AudioBuffer<float>& block, int64_t first) { programme.addTo (block, first); },
                                           [&] (const juce::AudioBuffer<float>& block, int64_t) { reference.putSamples (block, 0); });
        return readingsOf (reference);
    }

    TEST (LoudnessModule, AudioFasterThanRealTimeWaitsForRoomAndIsMeasuredInFull)
    {
        // The loudness thread is held until the queues are full: the audio thread, handing over
        // blocks as fast as it can, then waits for room instead of dropping audio. The loudness
        // thread comes back once the audio thread waits, and every window reads as it does when
        // measured block by block.
        const double rate = 48000.0;
        const auto programme = levelChange (rate);
        TARNLoudnessModule module (true);
        module.prepareToPlay (rate, 512);
        module.setPlayingState (1);

        std::atomic<bool> done { false };
        std::thread loudnessThread ([&]
        {
            while (module.getBlocksThatWaited() == 0 && ! done.load())
                std::this_thread::yield();

            while (! done.load())
            {
                const int interval = module.useTimeSlice();
                std::this_thread::sleep_for (std::chrono::milliseconds (interval));
            }
        });

        testsignals::forEachRenderedBlock (programme.getLengthInSamples(), 6, 512,
                                           [&] (juce::AudioBuffer<float>& block, int64_t first) { programme.addTo (block, first); },
                                           [&] (const juce::AudioBuffer<float>& block, int64_t) { module.putSamples (block, 0); });
        done.store (true);
        loudnessThread.join();

        // What the loudness thread had left when it was told to end.
        while (module.useTimeSlice() == 0) {}

        EXPECT_GE (module.getBlocksThatWaited(), 1);
        expectSameReadings (referenceReadings (programme, rate, 512), readingsOf (module));
    }

    TEST (LoudnessModule, AudioFasterThanRealTimeGivesUpWaitingOnAStalledLoudnessThreadOnce)
    {
        // No loudness thread at all: the audio thread waits once, for stallSeconds, then counts
        // what finds no room, and waits no more until the loudness thread has worked off a window.
        TARNLoudnessModule module (true);
        module.prepareToPlay (48000.0, 512);
        module.setPlayingState (1);

        const auto tone = makeSine (48000.0, 997.0, 1.0, -20.0, testsignals::stereo);
        int64_t put = 0;

        for (int second = 0; second < 10; ++second)
            forEachBlock (tone, 512, [&] (const juce::AudioBuffer<float>& block, int)
            {
                module.putSamples (block, 0);
                put += block.getNumSamples();
            });

        const int64_t held = module.getMomentaryBuffer()->getCapacity() - 1;
        EXPECT_EQ (module.getBlocksThatWaited(), 1);
        EXPECT_EQ (module.getSamplesNotMeasured(), put - held);

        // The loudness thread is back: one pass works off every whole window, and the audio that
        // follows finds room again.
        module.useTimeSlice();
        EXPECT_EQ (module.getMomentaryBuffer()->getNumReady(), 19200 - 4800 + held % 4800);
        const auto notMeasured = module.getSamplesNotMeasured();
        forEachBlock (tone, 512, [&] (const juce::AudioBuffer<float>& block, int) { module.putSamples (block, 0); });
        EXPECT_EQ (module.getSamplesNotMeasured(), notMeasured);
    }

    //==========================================================================
    // The end of a freewheel, played: the queues as full as a freewheel leaves them while the
    // loudness thread is held up (the next block of the freewheel would wait), then the device's
    // next blocks with the loudness thread still held up for a while. A block that keeps a
    // real-time pace never waits, and takes the room the freewheel left free.

    struct FreewheelEndCase
    {
        const char* name;
        int blockLength;
        // The gap before block b after the freewheel, in block durations.
        std::function<double (int b)> gapInBlocks;
        // How many of those blocks arrive before the loudness thread is back.
        int blocksHeld;
        bool fasterAtTheEnd;
    };

    void PrintTo (const FreewheelEndCase& c, std::ostream* os) { *os << c.name; }

    /** How many blocks of `blockLength` at 48 kHz a device in real time delivers in `seconds`. */
    int blocksIn (double seconds, int blockLength) { return (int) std::ceil (seconds * 48000.0 / blockLength); }

    class FreewheelEnd : public ::testing::TestWithParam<FreewheelEndCase> {};

    TEST_P (FreewheelEnd, NoBlockAtARealTimePaceWaitsAndNothingIsLostWhileTheLoudnessThreadIsHeldUp)
    {
        const auto& c = GetParam();
        const double rate = 48000.0;
        const auto programme = levelChange (rate);
        TARNLoudnessModule module (true);
        module.setClock (playedclock::read);
        module.prepareToPlay (rate, c.blockLength);
        module.setPlayingState (1);

        const auto room = [&] { return juce::jmin (module.getMomentaryBuffer()->getFreeSpace(), module.getShortTermBuffer()->getFreeSpace()); };
        enum { freewheel, held, back } phase = freewheel;
        int after = 0;

        testsignals::forEachRenderedBlock (programme.getLengthInSamples(), 6, c.blockLength,
                                           [&] (juce::AudioBuffer<float>& block, int64_t first) { programme.addTo (block, first); },
                                           [&] (const juce::AudioBuffer<float>& block, int64_t)
        {
            const int n = block.getNumSamples();

            // The freewheel ends where its next block would wait for the loudness thread.
            if (phase == freewheel && room() < n + module.getReserve())
            {
                ASSERT_TRUE (module.isFasterThanRealTime());
                phase = held;
            }

            if (phase == freewheel)
            {
                playedclock::advance (n / 110, rate);
            }
            else
            {
                playedclock::advance ((int64_t) (c.gapInBlocks (after) * c.blockLength), rate);

                // The loudness thread is back, and keeps up from now on.
                if (after++ == c.blocksHeld)
                    phase = back;

                if (phase == back && room() < n + module.getReserve())
                    module.useTimeSlice();
            }

            module.putSamples (block, 0);
        });

        ASSERT_GT (after, c.blocksHeld);
        EXPECT_EQ (module.getBlocksThatWaited(), 0);
        EXPECT_EQ (module.isFasterThanRealTime(), c.fasterAtTheEnd);

        // Every window of the programme, as measured block by block.
        while (module.useTimeSlice() == 0) {}

        expectSameReadings (referenceReadings (programme, rate, c.blockLength), readingsOf (module));
    }

    // A JACK device's next blocks after freewheel, its loudness thread back 20, 50, 200 and 900 ms
    // later; in blocks of 8192, in pieces of a period of 2048, in pairs of 64 frames, late and
    // caught up. And a freewheel whose feeder is preempted for five blocks' time once: it and the
    // two blocks right after it take the room left free, and the freewheel goes on.
    INSTANTIATE_TEST_SUITE_P (LoudnessModule, FreewheelEnd, ::testing::Values (
        FreewheelEndCase { "RealTimeIn512LoudnessThreadBackAfter20ms", 512, [] (int) { return 1.0; }, blocksIn (0.02, 512), false },
        FreewheelEndCase { "RealTimeIn512LoudnessThreadBackAfter50ms", 512, [] (int) { return 1.0; }, blocksIn (0.05, 512), false },
        FreewheelEndCase { "RealTimeIn512LoudnessThreadBackAfter200ms", 512, [] (int) { return 1.0; }, blocksIn (0.2, 512), false },
        FreewheelEndCase { "RealTimeIn512LoudnessThreadBackAfter900ms", 512, [] (int) { return 1.0; }, blocksIn (0.9, 512), false },
        FreewheelEndCase { "RealTimeIn8192LoudnessThreadBackAfter900ms", 8192, [] (int) { return 1.0; }, blocksIn (0.9, 8192), false },
        FreewheelEndCase { "RealTimeInPiecesLoudnessThreadBackAfter200ms", 512, [] (int b) { return b % 4 == 0 ? 4.0 : 0.0; },
                           blocksIn (0.2, 512), false },
        FreewheelEndCase { "RealTimeIn64InPairsLoudnessThreadBackAfter200ms", 64, [] (int b) { return b % 2 == 0 ? 2.0 : 0.0; },
                           blocksIn (0.2, 64), false },
        FreewheelEndCase { "LateBlocksCaughtUpLoudnessThreadBackAfter900ms", 8192, lateAndCaughtUp, blocksIn (0.9, 8192), false },
        FreewheelEndCase { "FreewheelGoesOnAfterALateBlock", 512, [] (int b) { return b == 0 ? 5.0 : 1.0 / 110.0; }, 3, true }),
        [] (const ::testing::TestParamInfo<FreewheelEndCase>& caseInfo) { return std::string (caseInfo.param.name); });
}
