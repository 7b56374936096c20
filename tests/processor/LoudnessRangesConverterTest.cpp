/*
 * Checks the scale converter against an independent formula. A static table lists the nine scales,
 * each with its limits, offset and absolute tick levels. Parameterised suites pick one table row
 * each, set that scale on a fresh converter (or on one already set to another scale), and compare
 * every field with the row, placing each tick position on the curve (e^f − 1)/(e − 1). Further
 * tests cover the rules for state changes: an unset converter stays usable, repeating the current
 * scale leaves the tick lists alone, out-of-range scale numbers are only recorded, copies own
 * their ticks, and switching scales never allocates. The last test applies the same curve to the
 * plain range converter on arbitrary limits.
 */
#include "TARNLoudnessDomainConverter.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
    using Scale = LoudnessRangesConverter::StandardsAndScales;

    // Every scale bends alike: a level at fraction f of the way up sits at (e^f - 1) / (e - 1).
    // This is the same curve as the converter's exp(level / range) * exp(range) form, written
    // so that it cannot share a slip with it.
    double expectedPosition (double level, double min, double max)
    {
        // f is 0 at min and 1 at max. For ebu9LUFS (−41..−14), −23 gives f = 18/27 = 2/3, and
        // expm1(2/3)/expm1(1) ≈ 0.9477/1.7183 ≈ 0.5516, the value the known-position cases expect.
        const double f = (level - min) / (max - min);
        // expm1 keeps the numerator exact near f = 0, so the bottom of a scale comes out as 0
        // rather than a small rounding residue.
        return std::expm1 (f) / std::expm1 (1.0);
    }

    // The nine scales with their tick levels as absolute levels (table value plus offset), top
    // of the scale first.
    struct ScaleRow
    {
        // The scale enum value handed to setSandardAndScale; expectScale also compares it with
        // currentScale after a cast to int32_t.
        Scale scale;
        const char* name;
        // The offset is zero for every LUFS and true-peak row. It is −23 for the EBU LU rows and
        // −24 for the ATSC LU rows, while their limits stay absolute.
        double minValue, maxValue, offset;
        // Ordered top to bottom, so ticks.front() == maxValue and ticks.back() == minValue; the
        // ordering test relies on this.
        std::vector<double> ticks;
    };

    // Builds the 32 true-peak ticks: 26 at every dB from +5 down to −20, then six sparser ones
    // down to −60.
    std::vector<double> truePeakTicks()
    {
        std::vector<double> ticks;

        for (int level = 5; level >= -20; --level)
            ticks.push_back (level);

        for (double level : { -25, -35, -40, -45, -50, -60 })
            ticks.push_back (level);

        return ticks;
    }

    const std::vector<ScaleRow>& scaleTable()
    {
        // Built once on first call and then shared by every parameterised test, including the name
        // generator that runs at instantiation.
        static const std::vector<ScaleRow> table {
            { LoudnessRangesConverter::ebu9LUFS, "ebu9LUFS", -41, -14, 0,
              { -14, -16, -18, -20, -21, -22, -23, -24, -25, -26, -28, -30, -35, -41 } },
            { LoudnessRangesConverter::ebu9LU, "ebu9LU", -41, -14, -23,
              { -14, -16, -18, -20, -21, -22, -23, -24, -25, -26, -28, -30, -35, -41 } },
            { LoudnessRangesConverter::ebu18LUFS, "ebu18LUFS", -59, -5, 0,
              { -5, -6, -8, -10, -16, -20, -23, -26, -30, -40, -50, -59 } },
            { LoudnessRangesConverter::ebu18LU, "ebu18LU", -59, -5, -23,
              { -5, -6, -8, -11, -17, -20, -23, -26, -29, -41, -51, -59 } },
            { LoudnessRangesConverter::atsc9LUFS, "atsc9LUFS", -42, -15, 0,
              { -15, -17, -19, -21, -22, -23, -24, -25, -26, -27, -29, -31, -36, -42 } },
            { LoudnessRangesConverter::atsc9LU, "atsc9LU", -42, -15, -24,
              { -15, -17, -19, -21, -22, -23, -24, -25, -26, -27, -29, -31, -36, -42 } },
            { LoudnessRangesConverter::atsc18LUFS, "atsc18LUFS", -60, -6, 0,
              { -6, -7, -9, -12, -18, -22, -24, -26, -30, -40, -50, -60 } },
            { LoudnessRangesConverter::atsc18LU, "atsc18LU", -60, -6, -24,
              { -6, -7, -9, -12, -18, -21, -24, -27, -30, -42, -52, -60 } },
            { LoudnessRangesConverter::truePeak, "truePeak", -60, 5, 0, truePeakTicks() },
        };

        return table;
    }

    void expectScale (const LoudnessRangesConverter& c, const ScaleRow& row)
    {
        // The cast makes the check compare currentScale as a plain number, so an invalid-scale
        // test can check the same field against a raw int32_t.
        EXPECT_EQ (c.currentScale, (int32_t) row.scale);
        EXPECT_EQ (c.minValue, row.minValue);
        EXPECT_EQ (c.maxValue, row.maxValue);
        EXPECT_EQ (c.range, row.maxValue - row.minValue);
        EXPECT_EQ (c.offset, row.offset);
        // Tick levels come straight from a table, so they must match exactly; only the computed
        // positions get a tolerance.
        EXPECT_EQ (c.tickValues, row.ticks);
        ASSERT_EQ (c.tickPositions.size(), row.ticks.size());

        for (size_t i = 0; i < row.ticks.size(); ++i)
            EXPECT_NEAR (c.tickPositions[i], expectedPosition (row.ticks[i], row.minValue, row.maxValue), 1e-12)
                << "tick " << i << " at " << row.ticks[i];
    }

    //==========================================================================
    class ScaleTable : public ::testing::TestWithParam<size_t> {};

    // The first call on a fresh converter must build the scale, because a new converter records
    // −1, which equals no valid scale.
    TEST_P (ScaleTable, NewConverterTakesTheScale)
    {
        const auto& row = scaleTable()[GetParam()];
        LoudnessRangesConverter c;
        c.setSandardAndScale (row.scale);
        expectScale (c, row);
    }

    // Positions must fall strictly from tick to tick. Two equal or swapped positions would draw
    // ticks on top of each other or out of order.
    TEST_P (ScaleTable, TicksRunFromTheTopOfTheScaleToItsBottom)
    {
        const auto& row = scaleTable()[GetParam()];
        LoudnessRangesConverter c;
        c.setSandardAndScale (row.scale);

        ASSERT_FALSE (c.tickPositions.empty());
        EXPECT_EQ (c.tickValues.front(), c.maxValue);
        EXPECT_EQ (c.tickValues.back(), c.minValue);
        EXPECT_NEAR (c.tickPositions.front(), 1.0, 1e-12);
        EXPECT_NEAR (c.tickPositions.back(), 0.0, 1e-12);

        for (size_t i = 1; i < c.tickPositions.size(); ++i)
            EXPECT_LT (c.tickPositions[i], c.tickPositions[i - 1]) << "tick " << i;
    }

    // The three exponential constants must follow from the limits alone. For truePeak, range = 65,
    // so expMin = exp(−60/65)·e^65.
    TEST_P (ScaleTable, ExponentialConstantsAgreeWithTheRange)
    {
        const auto& row = scaleTable()[GetParam()];
        LoudnessRangesConverter c;
        c.setSandardAndScale (row.scale);

        const double range = row.maxValue - row.minValue;
        EXPECT_DOUBLE_EQ (c.expMin, std::exp (row.minValue / range) * std::exp (range));
        EXPECT_DOUBLE_EQ (c.expMax, std::exp (row.maxValue / range) * std::exp (range));
        EXPECT_DOUBLE_EQ (c.expSpan, c.expMax - c.expMin);

        // Not clamped either side of the scale.
        EXPECT_NEAR (c.convertToPosition (row.minValue - 10), expectedPosition (row.minValue - 10, row.minValue, row.maxValue), 1e-12);
        // Ten below the minimum, f = −10/range is negative, so the position falls below 0 instead
        // of being held at the bottom.
        EXPECT_LT (c.convertToPosition (row.minValue - 10), 0.0);
        EXPECT_GT (c.convertToPosition (row.maxValue + 3), 1.0);
    }

    // Runs every ordered pair of distinct scales (8 predecessors for each of the 9 targets), so no
    // field can survive from the previous scale.
    TEST_P (ScaleTable, ReachedFromEveryOtherScale)
    {
        const auto& row = scaleTable()[GetParam()];

        for (const auto& previous : scaleTable())
        {
            if (previous.scale == row.scale)
                continue;

            SCOPED_TRACE (std::string ("from ") + previous.name);
            LoudnessRangesConverter c;
            c.setSandardAndScale (previous.scale);
            c.setSandardAndScale (row.scale);
            expectScale (c, row);
        }
    }

    // Range(0, 9) yields the indices 0 to 8, one per table row, and each instance is named after
    // its row so a failure names the scale.
    INSTANTIATE_TEST_SUITE_P (LoudnessRangesConverter, ScaleTable, ::testing::Range ((size_t) 0, (size_t) 9),
                              [] (const ::testing::TestParamInfo<size_t>& testInfo)
                              { return std::string (scaleTable()[testInfo.param].name); });

    //==========================================================================
    struct KnownPosition
    {
        Scale scale;
        double level;
        double expected; // to four decimals
    };

    class KnownPositions : public ::testing::TestWithParam<KnownPosition> {};

    TEST_P (KnownPositions, MatchToFourDecimals)
    {
        const auto& k = GetParam();
        LoudnessRangesConverter c;
        c.setSandardAndScale (k.scale);
        // A tolerance of 0.5e-4 is half a unit in the fourth decimal, which matches expected
        // values rounded to four places.
        EXPECT_NEAR (c.convertToPosition (k.level), k.expected, 0.5e-4) << "scale " << (int) k.scale << ", level " << k.level;
    }

    INSTANTIATE_TEST_SUITE_P (LoudnessRangesConverter, KnownPositions,
                              ::testing::Values (
                                  // Two thirds of the way up, on every loudness family and range.
                                  KnownPosition { LoudnessRangesConverter::ebu9LUFS, -23, 0.5516 },
                                  KnownPosition { LoudnessRangesConverter::ebu9LU, -23, 0.5516 },
                                  KnownPosition { LoudnessRangesConverter::ebu18LUFS, -23, 0.5516 },
                                  KnownPosition { LoudnessRangesConverter::atsc9LUFS, -24, 0.5516 },
                                  KnownPosition { LoudnessRangesConverter::atsc18LUFS, -24, 0.5516 },
                                  KnownPosition { LoudnessRangesConverter::atsc18LU, -24, 0.5516 },
                                  KnownPosition { LoudnessRangesConverter::truePeak, -60, 0.0 },
                                  KnownPosition { LoudnessRangesConverter::truePeak, 5, 1.0 },
                                  KnownPosition { LoudnessRangesConverter::truePeak, -1, 0.8605 },
                                  KnownPosition { LoudnessRangesConverter::truePeak, -12, 0.6359 },
                                  KnownPosition { LoudnessRangesConverter::truePeak, 0, 0.8829 },
                                  KnownPosition { LoudnessRangesConverter::atsc18LUFS, -23, 0.5727 },
                                  KnownPosition { LoudnessRangesConverter::atsc18LUFS, -70, -0.0984 },
                                  KnownPosition { LoudnessRangesConverter::atsc18LUFS, 0, 1.1859 },
                                  KnownPosition { LoudnessRangesConverter::ebu9LUFS, -70, -0.3832 }));

    //==========================================================================
    TEST (LoudnessRangesConverter, Ebu9LUOnANewConverter)
    {
        // Spelt out without the table, so an error copied into both the table and the converter
        // still shows here.
        LoudnessRangesConverter c;
        c.setSandardAndScale (LoudnessRangesConverter::ebu9LU);

        EXPECT_EQ (c.minValue, -41.0);
        EXPECT_EQ (c.maxValue, -14.0);
        EXPECT_EQ (c.range, 27.0);
        EXPECT_EQ (c.offset, -23.0);
        EXPECT_EQ (c.tickValues, (std::vector<double> { -14, -16, -18, -20, -21, -22, -23, -24, -25, -26, -28, -30, -35, -41 }));
        ASSERT_EQ (c.tickPositions.size(), 14u);
        EXPECT_NEAR (c.tickPositions.front(), 1.0, 1e-12);
        EXPECT_NEAR (c.tickPositions.back(), 0.0, 1e-12);
    }

    // Before any scale is set, the limits must still give a non-empty range. Otherwise
    // convertToPosition would divide by zero and the display could draw from an unset converter.
    TEST (LoudnessRangesConverter, NewConverterHasNoScaleButGivesFinitePositions)
    {
        const LoudnessRangesConverter c;

        EXPECT_EQ (c.currentScale, -1);
        EXPECT_TRUE (c.tickValues.empty());
        EXPECT_TRUE (c.tickPositions.empty());
        EXPECT_EQ (c.offset, 0.0);
        EXPECT_LT (c.minValue, c.maxValue);

        for (double level : { -70.0, -60.0, -23.0, -14.0, 0.0, 5.0 })
            EXPECT_TRUE (std::isfinite (c.convertToPosition (level))) << "level " << level;

        // Even without a scale, the mapping must rise with level.
        EXPECT_LT (c.convertToPosition (-30.0), c.convertToPosition (-20.0));

        // A copy taken this early is just as usable.
        const LoudnessRangesConverter copy (c);
        // A copy made before any scale is set keeps the unset state and stays usable.
        EXPECT_TRUE (std::isfinite (copy.convertToPosition (-23.0)));
        EXPECT_EQ (copy.currentScale, -1);
    }

    // Setting the current scale again must be a no-op, because the audio thread repeats it every
    // block.
    TEST (LoudnessRangesConverter, SameScaleAgainLeavesTheTickListsUntouched)
    {
        LoudnessRangesConverter c;
        c.setSandardAndScale (LoudnessRangesConverter::atsc18LU);

        // Marks that only a rebuild would wipe out.
        c.tickValues[0] = 123.0;
        c.tickPositions[0] = 4.5;
        // Keeping the buffer address also shows the vector was neither reassigned nor reallocated.
        const auto* valuesData = c.tickValues.data();

        c.setSandardAndScale (LoudnessRangesConverter::atsc18LU);

        EXPECT_EQ (c.tickValues[0], 123.0);
        EXPECT_EQ (c.tickPositions[0], 4.5);
        EXPECT_EQ (c.tickValues.data(), valuesData);
        // 12 is the tick count of atsc18LU, so the length is also untouched.
        EXPECT_EQ (c.tickValues.size(), 12u);
        EXPECT_EQ (c.currentScale, (int32_t) LoudnessRangesConverter::atsc18LU);
    }

    // Scale numbers outside 0..8 are only recorded; the converter keeps working on its previous
    // scale, and the next valid number that differs from the recorded one rebuilds it.
    class InvalidScaleNumber : public ::testing::TestWithParam<int32_t> {};

    TEST_P (InvalidScaleNumber, IsRecordedAndKeepsThePreviousScale)
    {
        // Parameters run past both ends of 0..8, including the int32_t extremes, so no range check
        // can overflow.
        const int32_t invalid = GetParam();
        // Row 3 is ebu18LU, with limits −59..−5 and offset −23.
        const auto& ebu18LU = scaleTable()[3];

        LoudnessRangesConverter c;
        c.setSandardAndScale (ebu18LU.scale);
        // Forced through a cast because no enumerator has this value; the converter is given
        // exactly what a raw host number would give it.
        c.setSandardAndScale ((Scale) invalid);

        EXPECT_EQ (c.currentScale, invalid);
        EXPECT_EQ (c.minValue, ebu18LU.minValue);
        EXPECT_EQ (c.maxValue, ebu18LU.maxValue);
        EXPECT_EQ (c.offset, ebu18LU.offset);
        EXPECT_EQ (c.tickValues, ebu18LU.ticks);
        // With ebu18LU's limits, −23 lies at f = 36/54 = 2/3, so the position is still about
        // 0.5516.
        EXPECT_NEAR (c.convertToPosition (-23.0), expectedPosition (-23.0, -59.0, -5.0), 1e-12);

        // The same valid scale as before is now a change, so it rebuilds.
        c.tickValues[0] = 123.0;
        // The recorded number is now the invalid one, so this call counts as a change and rebuilds
        // the tick lists, overwriting the 123 mark.
        c.setSandardAndScale (ebu18LU.scale);
        expectScale (c, ebu18LU);
    }

    INSTANTIATE_TEST_SUITE_P (LoudnessRangesConverter, InvalidScaleNumber,
                              ::testing::Values (9, 10, 100, -1, -2, std::numeric_limits<int32_t>::min(),
                                                 std::numeric_limits<int32_t>::max()));

    // −1 equals the value a new converter records, so the call is a repeat and must leave every
    // field as constructed.
    TEST (LoudnessRangesConverter, MinusOneOnANewConverterChangesNothing)
    {
        LoudnessRangesConverter c;
        const LoudnessRangesConverter before (c);

        c.setSandardAndScale ((Scale) -1);

        EXPECT_EQ (c.currentScale, -1);
        EXPECT_TRUE (c.tickValues.empty());
        EXPECT_TRUE (c.tickPositions.empty());
        EXPECT_EQ (c.minValue, before.minValue);
        EXPECT_EQ (c.maxValue, before.maxValue);
        EXPECT_EQ (c.offset, before.offset);
    }

    TEST (LoudnessRangesConverter, NineOnANewConverterLeavesItWithoutTicks)
    {
        LoudnessRangesConverter c;
        // 9 differs from the recorded −1 but is not a valid scale, so only currentScale changes
        // and no ticks appear.
        c.setSandardAndScale ((Scale) 9);

        EXPECT_EQ (c.currentScale, 9);
        EXPECT_TRUE (c.tickValues.empty());
        EXPECT_TRUE (std::isfinite (c.convertToPosition (-23.0)));

        c.setSandardAndScale (LoudnessRangesConverter::ebu9LUFS);
        // Row 0 is ebu9LUFS. Any valid scale after an invalid number must rebuild fully.
        expectScale (c, scaleTable()[0]);
    }

    TEST (LoudnessRangesConverter, CopyKeepsItsTicksWhenTheOriginalIsRebuilt)
    {
        const auto& ebu18LU = scaleTable()[3];
        const auto& truePeak = scaleTable()[8];

        LoudnessRangesConverter original;
        original.setSandardAndScale (ebu18LU.scale);

        // One copy made by the copy constructor and one by assignment, so both paths are checked.
        LoudnessRangesConverter copy (original);
        LoudnessRangesConverter assigned;
        assigned = original;

        // Rebuilding the original must not reach into either copy's tick vectors; each object owns
        // its own.
        original.setSandardAndScale (truePeak.scale);
        expectScale (original, truePeak);

        {
            SCOPED_TRACE ("copy");
            expectScale (copy, ebu18LU);
        }
        {
            SCOPED_TRACE ("assigned");
            expectScale (assigned, ebu18LU);
        }

        // The copy still converts with ebu18LU's limits: −23 sits two thirds of the way up and
        // gives about 0.5516.
        EXPECT_NEAR (copy.convertToPosition (-23.0), 0.5516, 0.5e-4);

        // And the other way round: rebuilding the copy leaves the original alone.
        copy.setSandardAndScale (LoudnessRangesConverter::atsc9LUFS);
        expectScale (original, truePeak);
    }

    TEST (LoudnessRangesConverter, ChangingScaleNeverAllocates)
    {
        LoudnessRangesConverter c;

        // From no scale through the shortest and the longest tick tables and back, with
        // repeats and invalid numbers in between: the audio thread does this every block.
        const int32_t sequence[] = { 9, 0, 0, 8, 2, 8, -1, 3, 1, 4, 5, 6, 7, 8, 0, 9, 9, 8, 7 };

        // Only allocations between this scope's construction and finish() count; building the
        // converter above is outside the scope.
        allocationcounter::Scope scope;

        // The sequence moves between the 12-tick and 32-tick tables, repeats scales, and passes
        // invalid numbers. For the count to stay zero, every rebuild must fit in storage the
        // converter already holds.
        for (int32_t s : sequence)
            c.setSandardAndScale ((Scale) s);

        for (const auto& row : scaleTable())
            c.setSandardAndScale (row.scale);

        const long allocations = scope.finish();

        EXPECT_EQ (allocations, 0);
        // The final pass ends on the last table row, truePeak, so the tick lists must also have
        // come out right.
        expectScale (c, scaleTable()[8]);
    }

    //==========================================================================
    TEST (ExpRangeConverter, AnyRangeMapsItsEndsToZeroAndOne)
    {
        struct Range { double min, max; };

        // The ranges cover negative, positive, unit and wide spans. For each one the curve must
        // depend only on the fraction f, not on the absolute levels.
        for (const auto& r : { Range { -41, -14 }, Range { -100, -40 }, Range { 0, 1 }, Range { -60, 5 }, Range { 3, 30 } })
        {
            SCOPED_TRACE (std::to_string (r.min) + ".." + std::to_string (r.max));
            ExpRangeConverter c;
            c.setRange (r.min, r.max);

            EXPECT_EQ (c.minValue, r.min);
            EXPECT_EQ (c.maxValue, r.max);
            EXPECT_EQ (c.range, r.max - r.min);
            EXPECT_NEAR (c.convertToPosition (r.min), 0.0, 1e-12);
            EXPECT_NEAR (c.convertToPosition (r.max), 1.0, 1e-12);

            // Two thirds of the way up gives about 0.5516 on every range, since f is the same.
            const double twoThirds = r.min + (r.max - r.min) * 2.0 / 3.0;
            EXPECT_NEAR (c.convertToPosition (twoThirds), 0.5516, 0.5e-4);
            // Seven above the maximum tests extrapolation. The looser 1e-9 tolerance allows for
            // the larger exponent at a small range such as 0..1, where f = 8.
            EXPECT_NEAR (c.convertToPosition (r.max + 7), expectedPosition (r.max + 7, r.min, r.max), 1e-9);
        }
    }
}
