/*
 * Checks a loudness histogram that counts levels into 701 bins, one per tenth from -70.0 to 0.0.
 * From those counters it derives integrated loudness, a loudness range and counts above a
 * threshold. Helpers feed levels into a holder and compute reference results in double, and
 * parameterized suites compare the holder's single-precision answers with exact or tolerant
 * expectations. Each test builds its own holder with gating on or off, fills it, then reads
 * results. Several tests also check that reading results leaves the level-to-bin map at 701
 * entries, and that switching gating after filling recomputes from the same counters.
 */
#include "TARNLoudnessModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace
{
    // (level, how many times) pairs counted into a holder.
    using Counts = std::vector<std::pair<float, int>>;

    // Adds each level as many times as its count, pair by pair in order; a count of zero or less
    // adds nothing.
    void fill (LoudnessDataHolder& holder, const Counts& counts)
    {
        for (const auto& [level, times] : counts)
            for (int i = 0; i < times; ++i)
                holder.addNewValue (level);
    }

    // Energy mean of a set of levels, in double: the plain definition, to check the histogram's
    // single-precision walk against.
    double energyMean (const Counts& counts)
    {
        // Weights the linear power 10^(L/10) by each count, e.g. ten values at -23 and ten at -40
        // give (10·10^-2.3 + 10·10^-4) / 20, about -25.92 in dB.
        double sum = 0.0;
        int n = 0;

        for (const auto& [level, times] : counts)
        {
            sum += times * std::pow (10.0, level / 10.0);
            n += times;
        }

        // With no values n is zero and the result is not a finite level, so every call site passes
        // at least one value.
        return 10.0 * std::log10 (sum / n);
    }

    struct Range
    {
        float range, low, high;
    };

    Range rangeOf (const LoudnessDataHolder& holder)
    {
        // Starting every field at 99, a value no valid output takes, makes any output the call
        // leaves unwritten show up as 99 rather than as a plausible level.
        Range r { 99.0f, 99.0f, 99.0f };
        holder.getLoudnessRangeDescriptors (r.range, r.low, r.high);
        return r;
    }

    //==========================================================================
    // Bins

    TEST (LoudnessHistogramBins, SevenHundredAndOneTenthsFromMinus70To0)
    {
        // The constructor argument is the gating flag, as the later isGatingEnabled check after
        // resetCounters shows.
        LoudnessDataHolder holder (true);
        EXPECT_EQ (holder.getCorrespondanceMapSize(), 701u);

        for (int i = 0; i < LoudnessDataHolder::numBins; ++i)
        {
            // The expected level is (i - 700) / 10 worked out in double and then rounded to float,
            // e.g. bin 470 is -23.0. Equality is exact, so the holder must produce that same
            // float, and findBin must map it back to i.
            const auto nearestFloat = (float) ((i - 700) / 10.0);
            ASSERT_EQ (holder.getBinLevel (i), nearestFloat) << "bin " << i;
            ASSERT_EQ (holder.findBin (nearestFloat), i) << "bin " << i;

            if (i > 0)
            {
                // Levels must rise strictly with the index, which the percentile and threshold
                // walks rely on.
                ASSERT_LT (holder.getBinLevel (i - 1), holder.getBinLevel (i)) << "bin " << i;
            }
        }

        EXPECT_EQ (holder.getBinLevel (0), -70.0f);
        EXPECT_EQ (holder.getBinLevel (230), -47.0f);
        EXPECT_EQ (holder.getBinLevel (700), 0.0f);
    }

    TEST (LoudnessHistogramBins, LevelsWithoutABinAreNotFoundAndAddNothing)
    {
        LoudnessDataHolder holder (true);

        // findBin accepts only exact grid values: -23.05 lies between two bins and finds nothing,
        // although addNewValue rounds such a value into a bin. Values outside -70.0 .. 0.0, NaN
        // and infinity have no bin.
        for (float level : { -70.1f, 0.1f, -23.05f, 5.0f, std::numeric_limits<float>::quiet_NaN(),
                             std::numeric_limits<float>::infinity() })
            EXPECT_EQ (holder.findBin (level), -1) << level;

        // Failed lookups must not add entries to the level-to-bin map.
        EXPECT_EQ (holder.getCorrespondanceMapSize(), 701u);
    }

    //==========================================================================
    // Which values are counted, and in which bin

    struct AddCase
    {
        float value;
        int bin;   // -1: not counted
    };

    // Lets gtest print a failing case by its value rather than as raw bytes.
    void PrintTo (const AddCase& c, std::ostream* os) { *os << c.value; }

    class LoudnessHistogramAdd : public ::testing::TestWithParam<AddCase> {};

    TEST_P (LoudnessHistogramAdd, CountsOnlyLevelsAboveMinus70InTheirRoundedBin)
    {
        const auto& c = GetParam();
        LoudnessDataHolder holder (true);
        // After one add, exactly one bin holds 1, or none does when the value is rejected.
        holder.addNewValue (c.value);

        std::vector<float> levels, counts;
        holder.getValuesAndCounters (levels, counts);

        for (int i = 0; i < LoudnessDataHolder::numBins; ++i)
            ASSERT_EQ (counts[(size_t) i], i == c.bin ? 1.0f : 0.0f) << "bin " << i;

        // A threshold of -80, below the scale, counts every counted value, so it reports 1 or 0.
        EXPECT_EQ (holder.getCountersOverThreshold (-80.0f), c.bin < 0 ? 0 : 1);
        EXPECT_EQ (holder.getCorrespondanceMapSize(), 701u);
    }

    constexpr float inf = std::numeric_limits<float>::infinity();

    // The gate compares the raw value before rounding: -70.0 itself is rejected, while -69.96
    // passes it and then rounds into the -70.0 bin, bin 0.
    INSTANTIATE_TEST_SUITE_P (Values, LoudnessHistogramAdd, ::testing::Values (
        AddCase { -23.0f, 470 },
        AddCase { -47.0f, 230 },
        AddCase { 0.0f, 700 },
        AddCase { -69.9f, 1 },
        AddCase { -70.0f, -1 },        // the absolute gate: silence is never counted
        AddCase { -80.0f, -1 },
        AddCase { -inf, -1 },
        AddCase { inf, -1 },
        AddCase { std::numeric_limits<float>::quiet_NaN(), -1 },
        AddCase { 0.5f, -1 },          // above the top bin
        AddCase { 12.0f, -1 },
        AddCase { -23.04f, 470 },      // off-grid values go to the bin of their rounded level
        AddCase { -23.25f, 468 },      // a half goes up, to -23.2
        AddCase { -69.96f, 0 }));      // above -70, but rounds into the -70.0 bin

    //==========================================================================
    // Nothing counted

    TEST (LoudnessHistogram, EmptyHistogramReadsMinus70AndNoRange)
    {
        // An empty histogram must read the same with gating on and off.
        for (bool gating : { true, false })
        {
            LoudnessDataHolder holder (gating);
            EXPECT_EQ (holder.getProgramLoudness(), -70.0f);

            const auto r = rangeOf (holder);
            EXPECT_EQ (r.range, 0.0f);
            EXPECT_EQ (r.low, -70.0f);
            EXPECT_EQ (r.high, -70.0f);
            EXPECT_EQ (holder.getCountersOverThreshold (-23.0f), 0);
        }
    }

    TEST (LoudnessHistogram, SilentValuesLeaveItEmpty)
    {
        LoudnessDataHolder holder (true);
        fill (holder, { { -70.0f, 10 } });
        EXPECT_EQ (holder.getProgramLoudness(), -70.0f);

        // Outputs start with wrong sizes and contents; the call must resize both to 701 and
        // overwrite them.
        std::vector<float> levels { 1.0f, 2.0f, 3.0f }, counts { 4.0f };
        holder.getValuesAndCounters (levels, counts);
        ASSERT_EQ (levels.size(), 701u);
        ASSERT_EQ (counts.size(), 701u);

        for (int i = 0; i < LoudnessDataHolder::numBins; ++i)
        {
            EXPECT_EQ (counts[(size_t) i], 0.0f) << "bin " << i;
            EXPECT_EQ (levels[(size_t) i], holder.getBinLevel (i)) << "bin " << i;
        }
    }

    //==========================================================================
    // Integrated loudness

    struct ProgramCase
    {
        const char* name;
        Counts counts;
        bool gating;
        // The expected result is computed in double; the tolerance absorbs the holder's
        // single-precision sums.
        double expected;
        double tolerance;
    };

    void PrintTo (const ProgramCase& c, std::ostream* os) { *os << c.name; }

    class ProgramLoudness : public ::testing::TestWithParam<ProgramCase> {};

    TEST_P (ProgramLoudness, IsTheEnergyMeanAboveTheRelativeGate)
    {
        const auto& c = GetParam();
        LoudnessDataHolder holder (c.gating);
        fill (holder, c.counts);
        EXPECT_NEAR (holder.getProgramLoudness(), c.expected, c.tolerance);
    }

    // One value at each tenth from -30.0 to -20.1, 100 in all. Each level is k / 10.0 in double
    // cast to float, matching the bin levels exactly.
    const Counts hundredTenths = [] {
        Counts counts;

        for (int k = -300; k < -200; ++k)
            counts.push_back ({ (float) (k / 10.0), 1 });

        return counts;
    }();

    // The integrated gate sits 10 below the ungated energy mean, and a bin counts when its level
    // is at or above the gate rounded to a tenth.
    INSTANTIATE_TEST_SUITE_P (Cases, ProgramLoudness, ::testing::Values (
        ProgramCase { "OneValue", { { -23.0f, 1 } }, true, -23.0, 1e-4 },
        ProgramCase { "OneValueUngated", { { -23.0f, 1 } }, false, -23.0, 1e-4 },
        ProgramCase { "TwoLevelsUngated", { { -23.0f, 10 }, { -40.0f, 10 } }, false,
                      10.0 * std::log10 ((10.0 * std::pow (10.0, -2.3) + 10.0 * 1e-4) / 20.0), 1e-3 },
        // The mean is about -25.9, so the gate sits at -35.9 and the -40 values drop out.
        ProgramCase { "TwoLevelsGated", { { -23.0f, 10 }, { -40.0f, 10 } }, true, -23.0, 1e-4 },
        // The gate, -75, lies below the lowest bin: every bin counts.
        ProgramCase { "GateBelowTheLowestBin", { { -65.0f, 10 } }, true, -65.0, 1e-4 },
        ProgramCase { "LowLevelsSpread", { { -69.9f, 3 }, { -60.0f, 1 } }, true,
                      energyMean ({ { -69.9f, 3 }, { -60.0f, 1 } }), 1e-3 },
        ProgramCase { "HundredTenthsGated", hundredTenths, true, energyMean (hundredTenths), 1e-3 },
        ProgramCase { "HundredTenthsUngated", hundredTenths, false, energyMean (hundredTenths), 1e-3 },
        // Mean about -19.977: the gate rounds to -30.0 and takes the -30.0 bin in ...
        ProgramCase { "GateBinIsIncluded", { { -19.9f, 50 }, { -30.0f, 1 } }, true,
                      energyMean ({ { -19.9f, 50 }, { -30.0f, 1 } }), 1e-3 },
        // ... while a value one tenth lower stays out.
        ProgramCase { "BelowTheGateBinIsExcluded", { { -19.9f, 50 }, { -30.1f, 1 } }, true, -19.9, 1e-4 },
        ProgramCase { "TopBin", { { 0.0f, 5 } }, true, 0.0, 1e-4 },
        // Mean about -25.9: the -38 values lie below the integrated gate (-35.9) ...
        ProgramCase { "FifteenApartGated", { { -23.0f, 10 }, { -38.0f, 10 } }, true, -23.0, 1e-4 }),
        [] (const ::testing::TestParamInfo<ProgramCase>& p) { return std::string (p.param.name); });

    TEST (ProgramLoudness, GatingSwitchRecomputesFromTheSameHistogram)
    {
        LoudnessDataHolder holder (true);
        fill (holder, { { -23.0f, 10 }, { -40.0f, 10 } });

        // Hand-computed ungated mean of the two levels, about -25.92, which also fixes the gate at
        // about -35.92.
        const double ungated = 10.0 * std::log10 ((10.0 * std::pow (10.0, -2.3) + 10.0 * 1e-4) / 20.0);
        EXPECT_NEAR (ungated, -25.92, 0.005);

        EXPECT_NEAR (holder.getProgramLoudness(), -23.0, 1e-4);
        holder.setGatingEnabled (false);
        // Turning gating off lets the -40 values back in without refilling.
        EXPECT_NEAR (holder.getProgramLoudness(), ungated, 1e-3);
        holder.setGatingEnabled (true);
        EXPECT_NEAR (holder.getProgramLoudness(), -23.0, 1e-4);
    }

    TEST (ProgramLoudness, GateBelowTheLowestBinKeepsTheMapIntact)
    {
        LoudnessDataHolder holder (true);
        fill (holder, { { -65.0f, 10 } });
        // Even when the gate falls below -70, computing the result must not insert the
        // out-of-scale gate level into the map.
        EXPECT_NEAR (holder.getProgramLoudness(), -65.0, 1e-4);
        EXPECT_EQ (holder.getCorrespondanceMapSize(), 701u);
    }

    //==========================================================================
    // Loudness range: 10th to 95th percentile of the values above the relative gate.

    struct RangeCase
    {
        const char* name;
        Counts counts;
        bool gating;
        // low and high are expected bin levels; range is their difference.
        float low, high, range;
    };

    void PrintTo (const RangeCase& c, std::ostream* os) { *os << c.name; }

    class LoudnessRange : public ::testing::TestWithParam<RangeCase> {};

    TEST_P (LoudnessRange, TakesTheTenthAndNinetyFifthPercentiles)
    {
        const auto& c = GetParam();
        LoudnessDataHolder holder (c.gating);
        fill (holder, c.counts);

        const auto r = rangeOf (holder);
        // Low and high must be exact bin levels. The range is high minus low in float and may
        // differ by a few ulps from the literal, e.g. -20.5 minus -29.0, so it is compared with
        // EXPECT_FLOAT_EQ.
        EXPECT_EQ (r.low, c.low);
        EXPECT_EQ (r.high, c.high);
        EXPECT_FLOAT_EQ (r.range, c.range);
    }

    // Ranks are zero-based in ascending order over the gated values, at floor(0.10·n) and
    // floor(0.95·n). For ten values these are floor(1.0) = 1 and floor(9.5) = 9.
    INSTANTIATE_TEST_SUITE_P (Cases, LoudnessRange, ::testing::Values (
        RangeCase { "OneValue", { { -23.0f, 1 } }, true, -23.0f, -23.0f, 0.0f },
        RangeCase { "OneLevelMany", { { -31.4f, 7 } }, false, -31.4f, -31.4f, 0.0f },
        // One value in each bin from -30.0 to -20.1: ranks 10 and 95 are -29.0 and -20.5.
        RangeCase { "HundredTenthsGated", hundredTenths, true, -29.0f, -20.5f, 8.5f },
        RangeCase { "HundredTenthsUngated", hundredTenths, false, -29.0f, -20.5f, 8.5f },
        // Rank 10 already falls in the top bin.
        RangeCase { "OneLowNinetyNineHighGated", { { -30.0f, 1 }, { -20.0f, 99 } }, true, -20.0f, -20.0f, 0.0f },
        RangeCase { "OneLowNinetyNineHighUngated", { { -30.0f, 1 }, { -20.0f, 99 } }, false, -20.0f, -20.0f, 0.0f },
        RangeCase { "HalfAndHalfGated", { { -28.0f, 50 }, { -23.0f, 50 } }, true, -28.0f, -23.0f, 5.0f },
        RangeCase { "HalfAndHalfUngated", { { -28.0f, 50 }, { -23.0f, 50 } }, false, -28.0f, -23.0f, 5.0f },
        // Mean about -26.0, gate -46.0: the -50 values drop out and one bin remains.
        RangeCase { "FarApartGated", { { -23.0f, 50 }, { -50.0f, 50 } }, true, -23.0f, -23.0f, 0.0f },
        RangeCase { "FarApartUngated", { { -23.0f, 50 }, { -50.0f, 50 } }, false, -50.0f, -23.0f, 27.0f },
        // ... but above the range gate, 20 LU below the mean (-45.9).
        RangeCase { "FifteenApartGated", { { -23.0f, 10 }, { -38.0f, 10 } }, true, -38.0f, -23.0f, 15.0f },
        // n = 30: the 95th percentile rank is floor (28.5) = 28, the last of the -30.0 values.
        RangeCase { "NinetyFifthRankIsFloored", { { -30.0f, 29 }, { -20.0f, 1 } }, true, -30.0f, -30.0f, 0.0f },
        // n = 15: the 10th percentile rank is floor (1.5) = 1, the -35.0 value.
        RangeCase { "TenthRankIsFloored", { { -40.0f, 1 }, { -35.0f, 1 }, { -30.0f, 13 } }, true, -35.0f, -30.0f, 5.0f },
        // Gate below the lowest bin: everything counts.
        RangeCase { "GateBelowTheLowestBin", { { -65.0f, 10 }, { -60.0f, 10 } }, true, -65.0f, -60.0f, 5.0f },
        // Ten values 0.0 .. -0.9 : ranks 1 and 9.
        RangeCase { "TenTopValues", { { -0.9f, 1 }, { -0.8f, 1 }, { -0.7f, 1 }, { -0.6f, 1 }, { -0.5f, 1 },
                                      { -0.4f, 1 }, { -0.3f, 1 }, { -0.2f, 1 }, { -0.1f, 1 }, { 0.0f, 1 } },
                    true, -0.8f, 0.0f, 0.8f }),
        [] (const ::testing::TestParamInfo<RangeCase>& p) { return std::string (p.param.name); });

    // With gating on, the -50 values fall below the range gate and the range collapses to the
    // -23.0 bin. Switching gating off brings them back.
    TEST (LoudnessRange, GatingSwitchRecomputesFromTheSameHistogram)
    {
        LoudnessDataHolder holder (true);
        fill (holder, { { -23.0f, 50 }, { -50.0f, 50 } });

        auto r = rangeOf (holder);
        EXPECT_EQ (r.low, -23.0f);
        EXPECT_EQ (r.range, 0.0f);

        holder.setGatingEnabled (false);
        r = rangeOf (holder);
        EXPECT_EQ (r.low, -50.0f);
        EXPECT_EQ (r.high, -23.0f);
        EXPECT_FLOAT_EQ (r.range, 27.0f);

        holder.setGatingEnabled (true);
        EXPECT_EQ (rangeOf (holder).low, -23.0f);
    }

    //==========================================================================
    // Values at or above a threshold

    struct ThresholdCase
    {
        float threshold;
        int expected;
    };

    void PrintTo (const ThresholdCase& c, std::ostream* os) { *os << c.threshold; }

    class CountersOverThreshold : public ::testing::TestWithParam<ThresholdCase>
    {
    protected:
        // The three -70.0 values test that the gate also holds here: they are added but never
        // counted.
        void SetUp() override
        {
            // Ten values are counted; the -70.0 ones are not.
            fill (holder, { { -70.0f, 3 }, { -69.9f, 1 }, { -50.0f, 1 }, { -23.3f, 1 }, { -23.2f, 1 }, { -23.1f, 1 },
                            { -23.0f, 1 }, { -22.9f, 1 }, { -0.1f, 1 }, { 0.0f, 2 } });
        }

        // Built before SetUp runs, with gating on; gating does not affect these counts.
        LoudnessDataHolder holder { true };
    };

    TEST_P (CountersOverThreshold, CountsFromTheThresholdsRoundedBinUp)
    {
        EXPECT_EQ (holder.getCountersOverThreshold (GetParam().threshold), GetParam().expected);
        EXPECT_EQ (holder.getCorrespondanceMapSize(), 701u);
    }

    // The threshold is rounded to a tenth and clamped to the scale, and counting runs from that
    // bin upward. For example, -23.04 rounds to -23.0 and counts -23.0, -22.9, -0.1 and the two
    // 0.0 values, 5 in all. -69.8 leaves out only the -69.9 value, giving 9.
    INSTANTIATE_TEST_SUITE_P (Thresholds, CountersOverThreshold, ::testing::Values (
        ThresholdCase { -23.04f, 5 },   // from -23.0 up
        ThresholdCase { -23.06f, 6 },   // from -23.1 up
        ThresholdCase { -23.0f, 5 },
        ThresholdCase { -23.25f, 7 },   // a half rounds up: from -23.2
        ThresholdCase { -75.0f, 10 },   // below the scale: every counted value
        ThresholdCase { -70.0f, 10 },
        ThresholdCase { -69.96f, 10 },
        ThresholdCase { -69.9f, 10 },
        ThresholdCase { -69.8f, 9 },
        ThresholdCase { -inf, 10 },
        ThresholdCase { 5.0f, 2 },      // above the scale: the 0.0 bin only
        ThresholdCase { inf, 2 },
        ThresholdCase { 0.0f, 2 },
        ThresholdCase { -0.04f, 2 },
        ThresholdCase { -0.06f, 3 }));

    //==========================================================================
    // Reset

    TEST (LoudnessHistogram, ResetCountersEmptiesEveryBinAndKeepsLevelsAndGating)
    {
        // Gating starts off here, so the test can check that resetCounters leaves it off.
        LoudnessDataHolder holder (false);
        fill (holder, { { -23.0f, 10 }, { -40.0f, 3 }, { 0.0f, 1 } });
        // All 14 added values lie above -70 and are counted.
        ASSERT_EQ (holder.getCountersOverThreshold (-70.0f), 14);

        holder.resetCounters();

        std::vector<float> levels, counts;
        holder.getValuesAndCounters (levels, counts);
        ASSERT_EQ (counts.size(), 701u);

        for (int i = 0; i < LoudnessDataHolder::numBins; ++i)
        {
            EXPECT_EQ (counts[(size_t) i], 0.0f) << "bin " << i;
            EXPECT_EQ (levels[(size_t) i], (float) ((i - 700) / 10.0)) << "bin " << i;
        }

        // After a reset every result reads as for a new, empty holder.
        EXPECT_EQ (holder.getProgramLoudness(), -70.0f);
        EXPECT_EQ (rangeOf (holder).low, -70.0f);
        EXPECT_EQ (holder.getCountersOverThreshold (-70.0f), 0);
        EXPECT_FALSE (holder.isGatingEnabled());
        EXPECT_EQ (holder.getCorrespondanceMapSize(), 701u);

        // Counting starts afresh.
        holder.addNewValue (-18.0f);
        // A single value after the reset gives its own level, showing no old counts remain.
        EXPECT_NEAR (holder.getProgramLoudness(), -18.0, 1e-4);
    }

    TEST (LoudnessHistogram, ValuesAndCountersReportEveryBinInOrder)
    {
        LoudnessDataHolder holder (true);
        fill (holder, { { -70.0f, 2 }, { -69.9f, 4 }, { -47.0f, 3 }, { 0.0f, 1 } });

        // Both outputs start with wrong sizes filled with 1.0, so a bin left unwritten would show
        // up.
        std::vector<float> levels (5, 1.0f), counts (900, 1.0f);
        holder.getValuesAndCounters (levels, counts);
        ASSERT_EQ (levels.size(), 701u);
        ASSERT_EQ (counts.size(), 701u);

        EXPECT_EQ (levels.front(), -70.0f);
        EXPECT_EQ (levels.back(), 0.0f);
        // The two -70.0 values are rejected, so bin 0 stays empty even though -70.0 is its level.
        EXPECT_EQ (counts[0], 0.0f);
        EXPECT_EQ (counts[1], 4.0f);
        EXPECT_EQ (counts[230], 3.0f);
        EXPECT_EQ (counts[700], 1.0f);

        float total = 0.0f;

        for (auto c : counts)
            total += c;

        // Only 4 + 3 + 1 = 8 of the 10 added values are counted.
        EXPECT_EQ (total, 8.0f);
    }
}
