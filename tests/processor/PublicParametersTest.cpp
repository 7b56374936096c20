/*
 * Checks the parameter table that PublicParameters builds against the hand-typed rows below:
 * names, XML names, ranges, defaults, step counts, automation flags, lookup by name and the three
 * preset lists. It also checks convertToHost, which maps a value to its clamped position in a
 * range, and the per-parameter change marks. A fresh table has every mark set, and ackChanges
 * clears them all. mark, clear and markAll each touch the bits they name. Copies and assignments
 * carry their own values, preset names and marks, so later changes on one side never reach the
 * other.
 */
#include "PluginProcessor.h"
#include "ParameterTestHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace
{
    using namespace paramtest;

    // Step count expected for parameters that take any value in their range. The rows with 2 or 3
    // steps are the 0..1 and 0..2 choices, one step per whole value.
    constexpr int32_t continuous = std::numeric_limits<int32_t>::max();

    // The meter's parameters as the host, the saved state and the presets see them, typed in
    // here independently of the table's constructor. The header constant of each display name
    // is carried along, since every reader finds its parameter through that constant.
    struct ParameterRow
    {
        int index;
        const char* displayName;
        // This is held as a pointer, so the test reads the header constant itself and can catch it
        // drifting from the display name.
        const juce::String* headerName;
        const char* xmlName;
        float minValue, maxValue, defaultValue;
        int32_t steps;
        bool automatable;
    };

    // Each row's index must match its position and be unique, because the test names below are
    // built from it and gtest rejects duplicate names.
    const ParameterRow parameterTable[] = {
        { 0, "Measurement Standard", &measurementStandardName, "MeasurementStandard", 0, 2, 0, 3, false },
        { 1, "Measurement Scale", &measurementScaleName, "MeasurementScale", 0, 1, 0, 2, false },
        { 2, "Measurement Unit", &measurementUnitName, "MeasurementUnit", 0, 1, 0, 2, false },
        { 3, "Measurement Type", &measurementTypeName, "MeasurementType", 0, 1, 0, 2, false },
        { 4, "Always On Top", &alwaysOnTopName, "AlwaysOnTop", 0, 1, 0, 2, false },
        { 5, "Follow Transport", &followTransportName, "FollowTransport", 0, 1, 0, 2, false },
        { 6, "Surround layout", &surroundLayoutName, "Surroundlayout", 0, 2, 0, 3, false },
        { 7, "TruePeak Ref Level", &truePeakRefLevelName, "TruePeakRefLevel", 0, 1, 0, 2, false },
        { 8, "TruePeak Max Level", &truePeakMaxLevelName, "TruePeakMaxLevel", -12, 0, -1, continuous, true },
        { 9, "TruePeak Hold Time", &truePeakHoldTimeName, "TruePeakHoldTime", 0, 10, 3, continuous, false },
        { 10, "TruePeak Over Time", &truePeakOverTimeName, "TruePeakOverTime", 0, 10, 3, continuous, false },
        { 11, "Histogram Loudness", &histogramLName, "HistogramLoudness", 0, 1, 0, 2, false },
        { 12, "ML Threshold", &MLThresholdName, "MLThreshold", -30, -10, -10, continuous, false },
        { 13, "STL Threshold", &STLThresholdName, "STLThreshold", -30, -10, -10, continuous, false },
        { 14, "Mom. Loudness Param", &MLUnusedParamName, "MomLoudnessParam", -60, -6, -60, continuous, true },
        { 15, "Sht. Loudness Param", &STLUnusedParamName, "ShtLoudnessParam", -60, -6, -60, continuous, true },
    };

    // The preset lists: 15 values, "Always On Top" skipped, so entry k >= 4 belongs to
    // parameter k + 1.
    struct PresetRow
    {
        const char* name;
        std::vector<float> values;
    };

    // Rows must be in the table's preset order, because PresetList looks a row up by the preset
    // number and compares names at that position.
    const PresetRow presetTable[] = {
        { "EBU", { 0, 0, 0, 0, 0, 0, 0, -1, 3, 3, 0, -15, -18, -60, -60 } },
        { "ATSC", { 1, 0, 0, 0, 0, 0, 0, -2, 3, 3, 0, -10, -10, -60, -60 } },
        { "ARIB", { 2, 0, 0, 0, 0, 0, 0, -2, 3, 3, 0, -10, -10, -60, -60 } },
    };

    // Entry 3 maps to parameter 3. Entry 4 skips Always On Top and maps to 5 (Follow Transport).
    // Entry 7 maps to 8 (TruePeak Max Level, -1 for EBU), and entry 14 maps to 15.
    int parameterOfPresetEntry (int entry) { return entry < alwaysOnTopIndex ? entry : entry + 1; }

    //==========================================================================
    class PublicParametersRow : public ::testing::TestWithParam<ParameterRow> {};

    // Runs once per row. It also checks that the header constant equals the display name, since
    // indexOf is reached through that constant.
    TEST_P (PublicParametersRow, MatchesTheParameterTable)
    {
        const auto& row = GetParam();
        const PublicParameters p;
        const auto i = (size_t) row.index;

        EXPECT_EQ (p.names[row.index], juce::String (row.displayName));
        EXPECT_EQ (*row.headerName, juce::String (row.displayName));
        EXPECT_EQ (p.pseudoNames[row.index], juce::String (row.xmlName));
        EXPECT_EQ (p.limits[i].minValue, row.minValue);
        EXPECT_EQ (p.limits[i].maxValue, row.maxValue);
        // Rejects an empty or reversed range for every parameter, independently of the expected
        // values.
        EXPECT_LT (p.limits[i].minValue, p.limits[i].maxValue);
        EXPECT_EQ (p.defaults[i], row.defaultValue);
        // The live values must start at their defaults.
        EXPECT_EQ ((float) p.values[i], row.defaultValue);
        EXPECT_EQ (p.steps[i], row.steps);
        EXPECT_EQ ((bool) p.automatable[i], row.automatable);

        // ASSERT stops the test here, because map::at on a missing name would throw instead of
        // failing cleanly.
        ASSERT_EQ (p.indexOfName.count (juce::String (row.displayName)), 1u);
        EXPECT_EQ (p.indexOfName.at (juce::String (row.displayName)), row.index);
        EXPECT_EQ (p.indexOf (*row.headerName), row.index);
    }

    // Instances are named like AllSixteen/PublicParametersRow.MatchesTheParameterTable/Index8.
    INSTANTIATE_TEST_SUITE_P (AllSixteen, PublicParametersRow, ::testing::ValuesIn (parameterTable),
                              [] (const ::testing::TestParamInfo<ParameterRow>& testInfo)
                              { return "Index" + std::to_string (testInfo.param.index); });

    //==========================================================================
    TEST (PublicParameters, NewTableHasSixteenParametersThreePresetsAndEveryMarkSet)
    {
        const PublicParameters p;

        // Every per-parameter container, including the change-mark set and the name map, must be
        // exactly numParameters long.
        EXPECT_EQ (p.count, numParameters);
        EXPECT_EQ (p.presetCount, 3);

        EXPECT_EQ (p.values.size(), (size_t) numParameters);
        EXPECT_EQ (p.defaults.size(), (size_t) numParameters);
        EXPECT_EQ (p.limits.size(), (size_t) numParameters);
        EXPECT_EQ (p.steps.size(), (size_t) numParameters);
        EXPECT_EQ (p.names.size(), numParameters);
        EXPECT_EQ (p.pseudoNames.size(), numParameters);
        EXPECT_EQ (p.automatable.size(), (size_t) numParameters);
        EXPECT_EQ (p.changed.getSize(), numParameters);
        EXPECT_EQ (p.indexOfName.size(), (size_t) numParameters);

        // A newly built table starts with every mark set, the same state that markAll produces.
        EXPECT_EQ (markedIndices (p), allIndices());
    }

    TEST (PublicParameters, IndexOfNameFindsEveryDisplayNameAndNothingElse)
    {
        const PublicParameters p;

        EXPECT_EQ (p.indexOfName.at ("Measurement Standard"), 0);
        EXPECT_EQ (p.indexOfName.at ("Always On Top"), 4);
        EXPECT_EQ (p.indexOfName.at ("Sht. Loudness Param"), 15);

        // The map and the list of names agree entry by entry.
        for (const auto& [name, index] : p.indexOfName)
            EXPECT_EQ (p.names[index], name);

        // XML names and near misses are not display names.
        EXPECT_EQ (p.indexOfName.count ("MeasurementStandard"), 0u);
        // indexOf gives -1 for anything that is not an exact, case-matching display name, the
        // empty string included.
        EXPECT_EQ (p.indexOf ("MeasurementStandard"), -1);
        EXPECT_EQ (p.indexOf ("measurement standard"), -1);
        EXPECT_EQ (p.indexOf (""), -1);
    }

    //==========================================================================
    struct ConvertCase
    {
        float value, min, max, expected;
    };

    class ConvertToHost : public ::testing::TestWithParam<ConvertCase> {};

    TEST_P (ConvertToHost, GivesTheClampedPositionInTheRange)
    {
        const auto& c = GetParam();
        // The expected value is (value - min) / (max - min), clamped to 0..1. For example, -33 in
        // -60..-6 gives 27/54 = 0.5, and 5 in -12..0 gives 17/12, which clamps to 1.
        // EXPECT_FLOAT_EQ allows a few ULPs, so 0.3f compares cleanly.
        EXPECT_FLOAT_EQ (convertToHost (c.value, c.min, c.max), c.expected)
            << c.value << " in " << c.min << ".." << c.max;
    }

    // The cases cover both ends of a range, interior points, and values below and above it.
    INSTANTIATE_TEST_SUITE_P (PublicParameters, ConvertToHost,
                              ::testing::Values (ConvertCase { -1, -12, 0, 11.0f / 12.0f },
                                                 ConvertCase { -10, -30, -10, 1 },
                                                 ConvertCase { -31, -30, -10, 0 },
                                                 ConvertCase { 1, 0, 2, 0.5f },
                                                 ConvertCase { 12, 0, 10, 1 },
                                                 ConvertCase { 0, 0, 1, 0 },
                                                 ConvertCase { 1, 0, 1, 1 },
                                                 ConvertCase { 3, 0, 10, 0.3f },
                                                 ConvertCase { -33, -60, -6, 0.5f },
                                                 ConvertCase { -60, -60, -6, 0 },
                                                 ConvertCase { -6, -60, -6, 1 },
                                                 ConvertCase { -100, -60, -6, 0 },
                                                 ConvertCase { 5, -12, 0, 1 }));

    //==========================================================================
    TEST (PublicParameters, AckChangesClearsTheTablesMarksButNotACopysMadeBefore)
    {
        PublicParameters p;
        // The copy is taken while every mark is still set.
        const PublicParameters copyBefore (p);

        p.ackChanges();

        // ackChanges on the original must leave the earlier copy's marks intact.
        EXPECT_TRUE (markedIndices (p).empty());
        EXPECT_EQ (markedIndices (copyBefore), allIndices());

        // Nothing but the marks changes.
        for (int i = 0; i < p.count; ++i)
            EXPECT_EQ ((float) p.values[(size_t) i], p.defaults[(size_t) i]) << "index " << i;
    }

    TEST (PublicParameters, CopyKeepsTheMarksItHadWhenMade)
    {
        PublicParameters p;
        p.ackChanges();
        p.changed.mark (8);
        p.changed.mark (14);

        // Copy construction and assignment are both checked, each taken while only marks 8 and 14
        // are set.
        PublicParameters copy (p);
        PublicParameters assigned;
        assigned = p;

        // Marking everything on the original afterwards must not reach either copy.
        p.changed.markAll();

        EXPECT_EQ (markedIndices (copy), (std::vector<int> { 8, 14 }));
        EXPECT_EQ (markedIndices (assigned), (std::vector<int> { 8, 14 }));

        // Acknowledging one copy leaves both the original and the assigned copy as they were.
        copy.ackChanges();
        EXPECT_EQ (markedIndices (p), allIndices());
        EXPECT_EQ (markedIndices (assigned), (std::vector<int> { 8, 14 }));
    }

    TEST (PublicParameters, CopiesAreIndependentInEveryChangingField)
    {
        PublicParameters original;
        // The value is set before copying, to show that the copy takes current values and not
        // defaults.
        original.values[8] = -5.0f;

        PublicParameters copy (original);
        EXPECT_EQ ((float) copy.values[8], -5.0f);

        copy.values[8] = -7.0f;
        copy.values[0] = 2.0f;
        // Changes to the copy must not show in the original, including the preset name list.
        copy.presetNames.set (2, "Custom");

        EXPECT_EQ ((float) original.values[8], -5.0f);
        EXPECT_EQ ((float) original.values[0], 0.0f);
        EXPECT_EQ (original.presetNames[2], juce::String ("ARIB"));

        // This also holds the other way: the copy keeps index 12's default of -10.
        original.values[12] = -20.0f;
        EXPECT_EQ ((float) copy.values[12], -10.0f);

        // Assignment from a modified copy takes its values and preset names, then stays separate
        // from it.
        PublicParameters assigned;
        assigned = copy;
        assigned.values[8] = -11.0f;
        EXPECT_EQ ((float) copy.values[8], -7.0f);
        EXPECT_EQ ((float) assigned.values[0], 2.0f);
        EXPECT_EQ (assigned.presetNames[2], juce::String ("Custom"));

        // The fixed parts come along with the copy.
        EXPECT_EQ (copy.count, numParameters);
        // The fixed parts (name lists, name map, mark-set size) must match the original.
        EXPECT_EQ (copy.names, original.names);
        EXPECT_EQ (copy.indexOfName, original.indexOfName);
        EXPECT_EQ (copy.changed.getSize(), numParameters);
    }

    //==========================================================================
    TEST (PublicParameters, PresetNamesAndListLengths)
    {
        const PublicParameters p;

        ASSERT_EQ (p.presetNames.size(), 3);
        ASSERT_EQ (p.presetValues.size(), 3u);

        for (int preset = 0; preset < 3; ++preset)
        {
            EXPECT_EQ (p.presetNames[preset], juce::String (presetTable[preset].name));
            // Fifteen entries: one for each of the sixteen parameters except Always On Top.
            EXPECT_EQ (p.presetValues[(size_t) preset].size(), 15u) << presetTable[preset].name;
        }
    }

    class PresetList : public ::testing::TestWithParam<int> {};

    TEST_P (PresetList, MatchesEntryByEntryAndStaysInRange)
    {
        const int preset = GetParam();
        const auto& expected = presetTable[preset];
        const PublicParameters p;

        ASSERT_EQ (p.presetValues[(size_t) preset].size(), expected.values.size());

        for (size_t entry = 0; entry < expected.values.size(); ++entry)
        {
            // The limits below are taken from the mapped parameter, so entry 4 is checked against
            // Follow Transport's range and not Always On Top's.
            const int parameter = parameterOfPresetEntry ((int) entry);
            const float value = p.presetValues[(size_t) preset][entry];

            EXPECT_EQ (value, expected.values[entry]) << expected.name << " entry " << entry << " ("
                                                      << p.names[parameter] << ")";

            const auto& limits = p.limits[(size_t) parameter];
            EXPECT_GE (value, limits.minValue) << expected.name << " entry " << entry;
            EXPECT_LE (value, limits.maxValue) << expected.name << " entry " << entry;
        }
    }

    // Instances are named after the presets: EBU, ATSC, ARIB.
    INSTANTIATE_TEST_SUITE_P (PublicParameters, PresetList, ::testing::Values (0, 1, 2),
                              [] (const ::testing::TestParamInfo<int>& testInfo)
                              { return std::string (presetTable[testInfo.param].name); });

    //==========================================================================
    class ChangeMarkBit : public ::testing::TestWithParam<int> {};

    // Runs for each index to show that no bit's mark or clear spills onto another.
    TEST_P (ChangeMarkBit, MarkAndClearActOnTheirOwnBitOnly)
    {
        const int index = GetParam();
        PublicParameters p;

        p.ackChanges();
        p.changed.mark (index);
        EXPECT_EQ (markedIndices (p), (std::vector<int> { index }));

        p.changed.markAll();
        p.changed.clear (index);
        EXPECT_EQ (markedIndices (p), allIndicesBut (index));

        // Marking one bit and clearing a neighbour leave each other alone, in either order.
        const int other = (index + 1) % numParameters;
        // Index 15 wraps around to neighbour 0, so the last bit is paired with the first.
        p.ackChanges();
        p.changed.mark (index);
        p.changed.mark (other);
        p.changed.clear (other);
        EXPECT_EQ (markedIndices (p), (std::vector<int> { index }));

        p.changed.clear (index);
        p.changed.mark (other);
        EXPECT_EQ (markedIndices (p), (std::vector<int> { other }));

        // Marking twice is one mark; clearing an unmarked bit is harmless.
        p.ackChanges();
        p.changed.mark (index);
        // A second mark on an already marked bit must not add an entry or change any other bit.
        p.changed.mark (index);
        p.changed.clear (other);
        EXPECT_EQ (markedIndices (p), (std::vector<int> { index }));
    }

    // The range is half-open, so the indices run from 0 to numParameters - 1.
    INSTANTIATE_TEST_SUITE_P (PublicParameters, ChangeMarkBit, ::testing::Range (0, numParameters));

    TEST (PublicParameters, MarkAllSetsEverySixteenMarks)
    {
        PublicParameters p;
        p.ackChanges();
        // Marking everything on top of a single mark must still set all sixteen, not just toggle
        // or add to the one.
        p.changed.mark (3);
        p.changed.markAll();
        EXPECT_EQ (markedIndices (p), allIndices());
    }
}
