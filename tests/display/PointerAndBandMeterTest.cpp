/*
 * Tests two image meters: a pointer meter that draws a pointer picture over a background at a
 * height set by one value, and a band meter that shows a foreground picture between a low and a
 * high value. Each test builds a meter from generated pictures, sizes it to the 16 by 352 panel
 * and sets values. It then checks the clamped stored values, how many repaints the last setter
 * caused, or which rows of a painted snapshot show the pointer, the foreground or the red
 * background. Expected rows are inclusive runs traced from the meters' truncating position
 * arithmetic.
 */
#include "TARNJuceArrowVU.h"
#include "TARNJuceLRVU.h"
#include "ImageTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <optional>
#include <utility>
#include <vector>

namespace
{
    using namespace imagetest;

    // The main panel's meter size and pointer height.
    constexpr int meterWidth = 16;
    constexpr int meterHeight = 352;
    // With integer division 19 / 2 is 9, so at value 0 the pointer's top is 352 - 9 = 343: its
    // rows 343 to 361 straddle the bottom edge and only 343 to 351 are painted.
    constexpr int pointerHeight = 19;

    // A pointer narrower than the meter, with a transparent last column: it must appear at its
    // own size from the left edge, its transparent pixels showing the background.
    constexpr int pointerWidth = 10;

    juce::Image pointerImage()
    {
        auto image = rowCodedImage (pointerWidth, pointerHeight);

        // Blanking the last column lets pointerRows require background red there, proving
        // transparent pixels are composited rather than copied.
        for (int y = 0; y < pointerHeight; ++y)
            image.setPixelAt (pointerWidth - 1, y, juce::Colours::transparentBlack);

        return image;
    }

    // Rows of a red-backed snapshot that show the pointer's row (row - top) over the background.
    Runs pointerRows (const juce::Image& image, const juce::Image& pointer, int top)
    {
        // A row counts only if it lies inside the pointer's height once shifted by top; rows the
        // pointer does not cover must match no pointer row.
        return runsOf (image.getHeight(), [&] (int row)
        {
            const int pointerRow = row - top;

            if (pointerRow < 0 || pointerRow >= pointer.getHeight())
                return false;

            return rowMatches (image, row, [&] (int x)
            {
                // Columns 0 to 8 must carry the pointer's own pixels; column 9 (transparent) and
                // columns 10 to 15, beyond the pointer's width, must show the red background.
                return x < pointer.getWidth() - 1 ? pointer.getPixelAt (x, pointerRow) : red;
            });
        });
    }

// The whole file stays in this namespace: its case records and fixtures cannot clash with
// same-named ones elsewhere in the test program.

//==============================================================================
// Pointer meter.

TEST (PointerMeter, StartsAtZeroWithSharedPictures)
{
    const auto background = solidImage (meterWidth, meterHeight, red);
    const auto pointer = pointerImage();
    TARNJuceArrowVU meter (background, pointer);

    EXPECT_EQ (meter.getName(), "ArrowVUMeter");
    EXPECT_EQ (meter.getValue(), 0.0f);
    // Equal pixel-data pointers show the meter keeps the caller's image data instead of a copy.
    EXPECT_EQ (meter.getBackground().getPixelData(), background.getPixelData());
    EXPECT_EQ (meter.getArrow().getPixelData(), pointer.getPixelData());
}

// One setValue case: before is applied unobserved, then value is set while repaints are counted;
// stored is the expected clamped value.
struct PointerValueCase
{
    const char* name;
    std::vector<float> before;
    float value;
    float stored;
    bool repaints;
};

// Gives failure output the case's name instead of raw bytes.
void PrintTo (const PointerValueCase& c, std::ostream* os) { *os << c.name; }

class PointerMeterValue : public ::testing::TestWithParam<PointerValueCase> {};

TEST_P (PointerMeterValue, ClampsAndRepaintsOnlyOnAChange)
{
    const auto& c = GetParam();
    TARNJuceArrowVU meter (solidImage (meterWidth, meterHeight, red), pointerImage());
    meter.setBounds (0, 0, meterWidth, meterHeight);

    for (float v : c.before)
        meter.setValue (v);

    int repaints = 0;
    // Attached only after the before values, so just the final setValue is counted.
    countRepaints (meter, repaints);
    meter.setValue (c.value);

    EXPECT_EQ (meter.getValue(), c.stored);
    EXPECT_EQ (repaints, c.repaints ? 1 : 0);
}

// The repaint decision compares clamped values: -1 at rest clamps to the initial 0, and 1.5 after
// 2 clamps to the stored 1, so neither repaints.
INSTANTIATE_TEST_SUITE_P (Values, PointerMeterValue, ::testing::Values (
    PointerValueCase { "NewValue", {}, 0.4f, 0.4f, true },
    PointerValueCase { "SameValue", { 0.4f }, 0.4f, 0.4f, false },
    PointerValueCase { "SmallStep", { 0.4f }, 0.41f, 0.41f, true },
    PointerValueCase { "BelowZeroAtRest", {}, -1.0f, 0.0f, false },
    PointerValueCase { "BelowZeroFromAbove", { 0.5f }, -1.0f, 0.0f, true },
    PointerValueCase { "AboveOne", {}, 2.0f, 1.0f, true },
    PointerValueCase { "AboveOneAtTop", { 2.0f }, 1.5f, 1.0f, false }),
    caseName<PointerValueCase>);

struct PointerPaintCase
{
    const char* name;
    float value;
    int top;   // the pointer's top row: h - 19 / 2 - (int) (h * value)
};

void PrintTo (const PointerPaintCase& c, std::ostream* os) { *os << c.name; }

class PointerMeterPaint : public ::testing::TestWithParam<PointerPaintCase> {};

TEST_P (PointerMeterPaint, PointerMiddleMarksThePosition)
{
    const auto& c = GetParam();
    const auto pointer = pointerImage();
    TARNJuceArrowVU meter (solidImage (meterWidth, meterHeight, red), pointer);
    meter.setBounds (0, 0, meterWidth, meterHeight);
    meter.setValue (c.value);

    const auto snapshot = snapshotOf (meter);
    // The expected run is clipped to the meter: top -9 gives rows 0 to 9, top 343 gives rows 343
    // to 351.
    const Runs shown { { std::max (c.top, 0), std::min (c.top + pointerHeight - 1, meterHeight - 1) } };
    EXPECT_EQ (pointerRows (snapshot, pointer, c.top), shown);
    // Every row outside the pointer's run must be plain background.
    EXPECT_EQ (rowsOfColour (snapshot, red), complementOf (shown, meterHeight));
}

// Middle traces as 352 * 0.5 = 176, so top = 352 - 9 - 176 = 167.
INSTANTIATE_TEST_SUITE_P (Positions, PointerMeterPaint, ::testing::Values (
    PointerPaintCase { "Bottom", 0.0f, 343 },             // half of the pointer below the meter
    PointerPaintCase { "Top", 1.0f, -9 },                 // half of it above
    PointerPaintCase { "Middle", 0.5f, 167 },
    PointerPaintCase { "BelowZeroClamps", -1.0f, 343 },
    PointerPaintCase { "AboveOneClamps", 2.0f, -9 },
    PointerPaintCase { "TruncatesToBottom", 0.0014f, 343 },   // 0.49 px
    PointerPaintCase { "OnePixelUp", 0.003f, 342 }),          // 1.06 px
    caseName<PointerPaintCase>);

// The pictures are drawn in their own colours at full opacity, whatever brush and opacity the
// caller's graphics context holds.
TEST (PointerMeterPaintContext, IgnoresTheCallersBrush)
{
    const auto pointer = pointerImage();
    TARNJuceArrowVU meter (solidImage (meterWidth, meterHeight, red), pointer);
    meter.setBounds (0, 0, meterWidth, meterHeight);
    meter.setValue (0.5f);

    const auto target = paintedUnderTransparentBrush (meter);
    // Value 0.5 puts the pointer at rows 167 to 167 + 18 = 185.
    EXPECT_EQ (pointerRows (target, pointer, 167), (Runs { { 167, 185 } }));
    EXPECT_EQ (rowsOfColour (target, red), (Runs { { 0, 166 }, { 186, 351 } }));
}

//==============================================================================
// Range-band meter.

TEST (BandMeter, StartsEmptyWithSharedPictures)
{
    const auto background = solidImage (meterWidth, meterHeight, red);
    const auto foreground = rowCodedImage (meterWidth, meterHeight);
    TARNJuceLRVU meter (background, foreground);

    EXPECT_EQ (meter.getName(), "LRVUMeter");
    // Both edges start at 0, so nothing of the foreground shows until values are set.
    EXPECT_EQ (meter.getLowValue(), 0.0f);
    EXPECT_EQ (meter.getHighValue(), 0.0f);
    EXPECT_EQ (meter.getBackground().getPixelData(), background.getPixelData());
    EXPECT_EQ (meter.getForeground().getPixelData(), foreground.getPixelData());
}

// before is empty when no earlier setValues call is made; repaints is a count so a double repaint
// on a change of both edges fails.
struct BandValuesCase
{
    const char* name;
    std::optional<std::pair<float, float>> before;
    float low, high;
    float storedLow, storedHigh;
    int repaints;
};

void PrintTo (const BandValuesCase& c, std::ostream* os) { *os << c.name; }

class BandMeterValues : public ::testing::TestWithParam<BandValuesCase> {};

TEST_P (BandMeterValues, ClampsAndRepaintsOnceOnAnyChange)
{
    const auto& c = GetParam();
    TARNJuceLRVU meter (solidImage (meterWidth, meterHeight, red), rowCodedImage (meterWidth, meterHeight));
    meter.setBounds (0, 0, meterWidth, meterHeight);

    if (c.before)
        meter.setValues (c.before->first, c.before->second);

    int repaints = 0;
    countRepaints (meter, repaints);
    meter.setValues (c.low, c.high);

    EXPECT_EQ (meter.getLowValue(), c.storedLow);
    EXPECT_EQ (meter.getHighValue(), c.storedHigh);
    EXPECT_EQ (repaints, c.repaints);
}

// ZerosAtRest and ClampedToTheStoredValues end equal to what is already stored once clamped, so
// they expect no repaint.
INSTANTIATE_TEST_SUITE_P (Values, BandMeterValues, ::testing::Values (
    BandValuesCase { "BothNew", std::nullopt, 0.2f, 0.6f, 0.2f, 0.6f, 1 },
    BandValuesCase { "OnlyLowChanges", std::make_pair (0.2f, 0.6f), 0.3f, 0.6f, 0.3f, 0.6f, 1 },
    BandValuesCase { "OnlyHighChanges", std::make_pair (0.2f, 0.6f), 0.2f, 0.7f, 0.2f, 0.7f, 1 },
    BandValuesCase { "Unchanged", std::make_pair (0.2f, 0.6f), 0.2f, 0.6f, 0.2f, 0.6f, 0 },
    BandValuesCase { "ZerosAtRest", std::nullopt, 0.0f, 0.0f, 0.0f, 0.0f, 0 },
    BandValuesCase { "Clamped", std::nullopt, -0.5f, 1.5f, 0.0f, 1.0f, 1 },
    BandValuesCase { "ClampedToTheStoredValues", std::make_pair (0.0f, 1.0f), -1.0f, 2.0f, 0.0f, 1.0f, 0 },
    // Stored, but no band shows before or after: no row changes, so nothing is repainted.
    BandValuesCase { "InvertedIsStored", std::nullopt, 0.6f, 0.2f, 0.6f, 0.2f, 0 }),
    caseName<BandValuesCase>);

struct BandPaintCase
{
    const char* name;
    float low, high;
    // Inclusive runs of rows expected to show the foreground; empty when no band is drawn.
    Runs bandRows;
};

void PrintTo (const BandPaintCase& c, std::ostream* os) { *os << c.name; }

class BandMeterPaint : public ::testing::TestWithParam<BandPaintCase> {};

TEST_P (BandMeterPaint, BandShowsTheForegroundBetweenTheTruncatedEdges)
{
    const auto& c = GetParam();
    const auto foreground = rowCodedImage (meterWidth, meterHeight);
    TARNJuceLRVU meter (solidImage (meterWidth, meterHeight, red), foreground);
    meter.setBounds (0, 0, meterWidth, meterHeight);
    meter.setValues (c.low, c.high);

    const auto snapshot = snapshotOf (meter);
    EXPECT_EQ (foregroundRows (snapshot, foreground), c.bandRows);
    // All rows outside the band must stay red.
    EXPECT_EQ (rowsOfColour (snapshot, red), complementOf (c.bandRows, meterHeight));
}

// Edges are truncated pixel counts from the bottom, and the band covers rows h - hi to h - lo - 1.
// LoudnessRange: (int) (352 * 0.2) = 70 and (int) (352 * 0.6) = 211 give rows 141 to 281. OneRow:
// 176 and 177 give row 175 alone. HighTruncatesToZero: (int) (352 * 0.002) = 0 equals lo, so no
// row shows.
INSTANTIATE_TEST_SUITE_P (Bands, BandMeterPaint, ::testing::Values (
    BandPaintCase { "LoudnessRange", 0.2f, 0.6f, { { 141, 281 } } },   // lo 70, hi 211
    BandPaintCase { "Full", 0.0f, 1.0f, { { 0, 351 } } },
    BandPaintCase { "ClampedToFull", -1.0f, 2.0f, { { 0, 351 } } },
    BandPaintCase { "OneRow", 0.5f, 0.5029f, { { 175, 175 } } },       // lo 176, hi 177
    BandPaintCase { "EqualEdges", 0.3f, 0.3f, {} },
    BandPaintCase { "EdgesTruncateToTheSameRow", 0.5f, 0.5014f, {} },  // 176 and 176.49
    BandPaintCase { "HighTruncatesToZero", 0.0f, 0.002f, {} },
    BandPaintCase { "Inverted", 0.6f, 0.2f, {} },
    BandPaintCase { "InvertedByOneRow", 0.5029f, 0.5f, {} }),
    caseName<BandPaintCase>);

TEST (BandMeterPaintContext, IgnoresTheCallersBrush)
{
    const auto foreground = rowCodedImage (meterWidth, meterHeight);
    TARNJuceLRVU meter (solidImage (meterWidth, meterHeight, red), foreground);
    meter.setBounds (0, 0, meterWidth, meterHeight);
    meter.setValues (0.2f, 0.6f);

    const auto target = paintedUnderTransparentBrush (meter);
    // Same edges as LoudnessRange: rows 141 to 281 show the foreground, the rest stays red.
    EXPECT_EQ (rowsOfColour (target, red), (Runs { { 0, 140 }, { 282, 351 } }));
    // Checks the band's first and last rows, so a brush that tinted the picture would show at both
    // edges.
    EXPECT_TRUE (rowShowsPicture (target, 141, foreground));
    EXPECT_TRUE (rowShowsPicture (target, 281, foreground));
}

//==============================================================================
// Both meters: their own setBounds places them and always repaints.

TEST (PointerAndBandMeterBounds, SetBoundsPlacesAndAlwaysRepaints)
{
    TARNJuceArrowVU pointer (solidImage (meterWidth, meterHeight, red), pointerImage());
    TARNJuceLRVU band (solidImage (meterWidth, meterHeight, red), rowCodedImage (meterWidth, meterHeight));

    {
        SCOPED_TRACE ("pointer meter");
        // SCOPED_TRACE tags any failure inside the helper with the meter it came from; both meters
        // get the same non-zero origin.
        expectSetBoundsPlacesAndRepaints (pointer, { 110, 41, meterWidth, meterHeight });
    }
    {
        SCOPED_TRACE ("band meter");
        expectSetBoundsPlacesAndRepaints (band, { 110, 41, meterWidth, meterHeight });
    }
}

} // namespace
