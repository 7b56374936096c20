#include "TARNJuceLoudnessHistogram.h"
#include "TARNLoudnessModule.h"
#include "ImageTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace
{
    using Scale = LoudnessRangesConverter::StandardsAndScales;

    constexpr int histogramWidth = 110;
    constexpr int histogramHeight = 352;
    constexpr int plotBottomRow = histogramHeight - 2; // 350
    constexpr int plotHeightPx = histogramHeight - 2;  // 350

    const juce::Colour momentaryColour { 0xff00ff00 };
    const juce::Colour shortTermColour { 0xff0080ff };
    const juce::Colour overColour { juce::Colours::red };
    const juce::Colour gridColour { juce::Colours::lightgrey };

    // The holder's 701 bin levels, -70.0 to 0.0, as the editor hands them over.
    std::vector<float> holderBinLevels()
    {
        LoudnessDataHolder holder (true);
        std::vector<float> values, counters;
        holder.getValuesAndCounters (values, counters);
        return values;
    }

    int binIndex (double level)
    {
        return (int) std::lround ((level + 70.0) * 10.0);
    }

    // Position on an exponential scale, written from its closed form (e^f - 1) / (e - 1) rather
    // than the converter's constants, so that the widget's use of the converter is checked
    // against an independent figure.
    double scalePosition (double level, double min, double max)
    {
        const double f = (level - min) / (max - min);
        return (std::exp (f) - 1.0) / (std::exp (1.0) - 1.0);
    }

    int binRow (double level, double min, double max)
    {
        return plotBottomRow - (int) std::nearbyint (plotHeightPx * scalePosition (level, min, max));
    }

    int tickRow (double level, double min, double max)
    {
        return plotBottomRow - (int) std::nearbyint ((plotHeightPx - 1) * scalePosition (level, min, max));
    }

    bool near (juce::Colour a, juce::Colour b, int tolerance = 2)
    {
        return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
            && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
            && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance;
    }

    using imagetest::describe;

    juce::Colour opaque (juce::Colour c)
    {
        return c.withAlpha ((juce::uint8) 255);
    }

    // What a fill at 0.25 opacity over the grid gives.
    juce::Colour quarterOver (juce::Colour under, juce::Colour fill)
    {
        return opaque (under).overlaidWith (fill.withAlpha (0.25f));
    }

    const juce::Colour tickPixel = juce::Colours::black.overlaidWith (gridColour.withAlpha (0.15f));
    const juce::Colour framePixel = juce::Colours::black.overlaidWith (gridColour.withAlpha (0.25f));

    bool isBlack (juce::Colour c)
    {
        return c.getRed() == 0 && c.getGreen() == 0 && c.getBlue() == 0;
    }

    struct ScaleCase
    {
        Scale scale;
        const char* name;
        double min, max;
        size_t keptBins;
        std::vector<double> tickLevels; // absolute levels, top of the scale first
    };

    void PrintTo (const ScaleCase& c, std::ostream* os) { *os << c.name; }

    const std::vector<double> ebu9Ticks { -14, -16, -18, -20, -21, -22, -23, -24, -25, -26, -28, -30, -35, -41 };
    const std::vector<double> atsc9Ticks { -15, -17, -19, -21, -22, -23, -24, -25, -26, -27, -29, -31, -36, -42 };

    const ScaleCase scaleCases[] = {
        { LoudnessRangesConverter::ebu9LUFS, "ebu9LUFS", -41, -14, 271, ebu9Ticks },
        { LoudnessRangesConverter::ebu9LU, "ebu9LU", -41, -14, 271, ebu9Ticks },
        { LoudnessRangesConverter::ebu18LUFS, "ebu18LUFS", -59, -5, 541,
          { -5, -6, -8, -10, -16, -20, -23, -26, -30, -40, -50, -59 } },
        { LoudnessRangesConverter::ebu18LU, "ebu18LU", -59, -5, 541,
          { -5, -6, -8, -11, -17, -20, -23, -26, -29, -41, -51, -59 } },
        { LoudnessRangesConverter::atsc9LUFS, "atsc9LUFS", -42, -15, 271, atsc9Ticks },
        { LoudnessRangesConverter::atsc9LU, "atsc9LU", -42, -15, 271, atsc9Ticks },
        { LoudnessRangesConverter::atsc18LUFS, "atsc18LUFS", -60, -6, 541,
          { -6, -7, -9, -12, -18, -22, -24, -26, -30, -40, -50, -60 } },
        { LoudnessRangesConverter::atsc18LU, "atsc18LU", -60, -6, 541,
          { -6, -7, -9, -12, -18, -21, -24, -27, -30, -42, -52, -60 } },
    };

    class HistogramFixture
    {
    public:
        HistogramFixture()
        {
            histogram.setBounds (0, 0, histogramWidth, histogramHeight);
        }

        juce::Image snapshot()
        {
            return imagetest::snapshotOf (histogram);
        }

        // Every bin counted once: each bin's point lies on the left edge, so the fills cover the
        // whole plot and a pixel's colour shows which area it belongs to.
        void showUniform (Scale scale)
        {
            histogram.setStandardAndScale (scale);
            const auto values = holderBinLevels();
            histogram.setDisplayedValues (values, std::vector<float> (values.size(), 1.0f));
        }

        TARNJuceLoudnessHistogram histogram { momentaryColour, shortTermColour, overColour };
    };

    int countRedPixels (const juce::Image& image)
    {
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                if (c.getRed() > c.getGreen() + 20 && c.getRed() > c.getBlue() + 20)
                    ++n;
            }
        return n;
    }
}

//==============================================================================
// Per scale: which bins are kept, where they sit, and the grid's tick rows.

namespace
{
    class HistogramOnScale : public ::testing::TestWithParam<ScaleCase>, protected HistogramFixture
    {
    };
}

TEST_P (HistogramOnScale, KeepsExactlyTheBinsInsideTheScaleAtTheirRows)
{
    const auto& c = GetParam();
    histogram.setStandardAndScale (c.scale);

    const auto values = holderBinLevels();
    ASSERT_EQ (values.size(), 701u);
    histogram.setDisplayedValues (values, std::vector<float> (values.size(), 0.0f));

    const auto& kept = histogram.getKeptValues();
    ASSERT_EQ (kept.size(), c.keptBins);
    ASSERT_EQ (histogram.getKeptCounts().size(), c.keptBins);
    ASSERT_EQ (histogram.getBarY().size(), c.keptBins);
    ASSERT_EQ (histogram.getBarLength().size(), c.keptBins);

    EXPECT_EQ (kept.front(), c.min);
    EXPECT_EQ (kept.back(), c.max);

    // Bottom bin on the plot's bottom row, top bin on row 0 (the frame row: the bins span the
    // full plot height while the ticks span one row less).
    EXPECT_EQ (histogram.getBarY().front(), plotBottomRow);
    EXPECT_EQ (histogram.getBarY().back(), 0);

    for (size_t i = 0; i < kept.size(); ++i)
    {
        ASSERT_EQ (histogram.getBarY()[i], binRow (kept[i], c.min, c.max)) << "bin " << kept[i];
        ASSERT_EQ (histogram.getBarLength()[i], 1) << "a bin with no count reaches one pixel in";
        if (i > 0)
        {
            ASSERT_GE (histogram.getBarY()[i - 1], histogram.getBarY()[i]) << "rows rise with loudness";
        }
    }
}

TEST_P (HistogramOnScale, GridHasFrameCentreLineAndOneRowPerTick)
{
    const auto& c = GetParam();
    histogram.setStandardAndScale (c.scale);

    const auto* grid = histogram.getGridImage();
    ASSERT_NE (grid, nullptr);
    ASSERT_EQ (grid->getWidth(), histogramWidth);
    ASSERT_EQ (grid->getHeight(), histogramHeight);

    std::map<int, int> ticksOnRow;
    for (const double level : c.tickLevels)
        ++ticksOnRow[tickRow (level, c.min, c.max)];

    EXPECT_EQ (ticksOnRow.begin()->first, 1) << "the top tick sits on the first plot row";
    EXPECT_EQ (ticksOnRow.rbegin()->first, plotBottomRow) << "the bottom tick sits on the last plot row";

    // A column away from the frame and the centre line shows exactly the tick rows (and the
    // frame's top and bottom rows).
    const int column = 20;
    for (int y = 0; y < histogramHeight; ++y)
    {
        const auto px = grid->getPixelAt (column, y);

        if (y == 0 || y == histogramHeight - 1)
        {
            EXPECT_TRUE (near (px, framePixel)) << "frame row " << y << ": " << describe (px);
        }
        else if (ticksOnRow.count (y) != 0)
        {
            EXPECT_FALSE (isBlack (px)) << "tick row " << y << " is missing";
        }
        else
        {
            EXPECT_TRUE (isBlack (px)) << "row " << y << " is not a tick row: " << describe (px);
        }

        if (ticksOnRow.count (y) == 1)
        {
            EXPECT_TRUE (near (px, tickPixel)) << "tick row " << y << ": " << describe (px);
        }
    }

    // Ticks run from plotLeft to plotRight inclusive; the frame columns keep the frame colour.
    for (const auto& [row, count] : ticksOnRow)
    {
        if (count != 1)
            continue;
        EXPECT_TRUE (near (grid->getPixelAt (1, row), tickPixel)) << "row " << row;
        EXPECT_TRUE (near (grid->getPixelAt (histogramWidth - 2, row), tickPixel)) << "row " << row;
        EXPECT_TRUE (near (grid->getPixelAt (0, row), framePixel)) << "row " << row;
        EXPECT_TRUE (near (grid->getPixelAt (histogramWidth - 1, row), framePixel)) << "row " << row;
    }

    // The centre line, at width / 2, between two plain columns; the side frame columns.
    for (int y = 2; y < histogramHeight - 2; ++y)
    {
        if (ticksOnRow.count (y) != 0)
            continue;
        EXPECT_TRUE (near (grid->getPixelAt (histogramWidth / 2, y), tickPixel)) << "centre row " << y;
        EXPECT_TRUE (isBlack (grid->getPixelAt (histogramWidth / 2 - 1, y))) << "row " << y;
        EXPECT_TRUE (isBlack (grid->getPixelAt (histogramWidth / 2 + 1, y))) << "row " << y;
        EXPECT_TRUE (near (grid->getPixelAt (0, y), framePixel)) << "left frame row " << y;
        EXPECT_TRUE (near (grid->getPixelAt (histogramWidth - 1, y), framePixel)) << "right frame row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P (EightLoudnessScales, HistogramOnScale, ::testing::ValuesIn (scaleCases),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
// Bars: lengths from the counts, normalised to the largest kept count.

namespace
{
class HistogramBars : public ::testing::Test, protected HistogramFixture
{
protected:
    void SetUp() override { histogram.setStandardAndScale (LoudnessRangesConverter::ebu9LUFS); }

    int lengthAt (double level) const
    {
        const auto& kept = histogram.getKeptValues();
        const auto it = std::find (kept.begin(), kept.end(), level);
        if (it == kept.end())
            return -1;
        return histogram.getBarLength()[(size_t) (it - kept.begin())];
    }
};
}

TEST_F (HistogramBars, LengthsFollowTheCountsOfKeptBinsOnly)
{
    const auto values = holderBinLevels();
    std::vector<float> counts (values.size(), 0.0f);
    counts[(size_t) binIndex (-60.0)] = 1000.0f; // outside the scale: must not set the largest
    counts[(size_t) binIndex (-30.0)] = 4.0f;
    counts[(size_t) binIndex (-20.0)] = 2.0f;
    counts[(size_t) binIndex (-15.0)] = 1.0f;
    counts[(size_t) binIndex (-14.0)] = 3.0f;

    histogram.setDisplayedValues (values, counts);

    struct { double level; int length; double normalised; } expected[] = {
        { -30.0, histogramWidth - 1, 1.0 },   // the largest reaches x = 0
        { -20.0, 55, 0.5 },                   // (int) (1 + 108 * 0.5)
        { -15.0, 28, 0.25 },                  // (int) (1 + 108 * 0.25)
        { -14.0, 82, 0.75 },                  // (int) (1 + 108 * 0.75)
        { -25.0, 1, 0.0 },                    // no count: one pixel
        { -41.0, 1, 0.0 },
    };

    const auto& kept = histogram.getKeptValues();
    for (const auto& e : expected)
    {
        EXPECT_EQ (lengthAt (e.level), e.length) << "level " << e.level;
        const auto i = (size_t) (std::find (kept.begin(), kept.end(), e.level) - kept.begin());
        ASSERT_LT (i, kept.size());
        EXPECT_DOUBLE_EQ (histogram.getKeptCounts()[i], e.normalised) << "level " << e.level;
    }
}

TEST_F (HistogramBars, AllCountsZeroGiveOnePixelBarsWithoutDividingByZero)
{
    const auto values = holderBinLevels();
    histogram.setDisplayedValues (values, std::vector<float> (values.size(), 0.0f));

    for (const double c : histogram.getKeptCounts())
        ASSERT_EQ (c, 0.0);
    for (const int l : histogram.getBarLength())
        ASSERT_EQ (l, 1);
}

TEST_F (HistogramBars, VectorsOfDifferentLengthLeaveThePreviousHistogram)
{
    auto values = holderBinLevels();
    std::vector<float> counts (values.size(), 0.0f);
    counts[(size_t) binIndex (-23.0)] = 5.0f;
    histogram.setDisplayedValues (values, counts);

    const auto keptValues = histogram.getKeptValues();
    const auto keptCounts = histogram.getKeptCounts();
    const auto barY = histogram.getBarY();
    const auto barLength = histogram.getBarLength();

    // One count short, and one count too many.
    std::vector<float> shortCounts (values.size() - 1, 7.0f);
    histogram.setDisplayedValues (values, shortCounts);
    std::vector<float> longCounts (values.size() + 1, 7.0f);
    histogram.setDisplayedValues (values, longCounts);

    EXPECT_EQ (histogram.getKeptValues(), keptValues);
    EXPECT_EQ (histogram.getKeptCounts(), keptCounts);
    EXPECT_EQ (histogram.getBarY(), barY);
    EXPECT_EQ (histogram.getBarLength(), barLength);
}

TEST_F (HistogramBars, FewerBinsThanTheHolderKeepOnlyThoseInside)
{
    // Levels need not be the holder's 701: only the scale decides what is kept.
    const std::vector<float> values { -50.0f, -41.0f, -40.95f, -23.0f, -14.0f, -13.9f, 0.0f };
    const std::vector<float> counts { 9.0f, 1.0f, 2.0f, 4.0f, 0.0f, 9.0f, 9.0f };
    histogram.setDisplayedValues (values, counts);

    const std::vector<double> expected { -41.0, (double) -40.95f, -23.0, -14.0 };
    EXPECT_EQ (histogram.getKeptValues(), expected);
    EXPECT_EQ (histogram.getBarLength(), (std::vector<int32_t> { 28, 55, histogramWidth - 1, 1 }));
}

//==============================================================================
// Scale changes and the state before any scale.

TEST (HistogramScale, SameScaleNeitherRebuildsNorRedrawsTheGrid)
{
    HistogramFixture f;
    f.histogram.setStandardAndScale (LoudnessRangesConverter::ebu9LUFS);
    const auto* grid = f.histogram.getGridImage();
    ASSERT_NE (grid, nullptr);

    f.histogram.setStandardAndScale (LoudnessRangesConverter::ebu9LUFS);
    EXPECT_EQ (f.histogram.getGridImage(), grid) << "the grid was redrawn for the same scale";
    EXPECT_EQ (f.histogram.getDisplayedScale(), (int) LoudnessRangesConverter::ebu9LUFS);

    // A different scale redraws it, with that scale's ticks.
    f.histogram.setStandardAndScale (LoudnessRangesConverter::ebu18LUFS);
    EXPECT_NE (f.histogram.getGridImage(), grid);
    EXPECT_EQ (f.histogram.getDisplayedScale(), (int) LoudnessRangesConverter::ebu18LUFS);
    EXPECT_EQ (f.histogram.getConverter().minValue, -59.0);

    const int row = tickRow (-10.0, -59.0, -5.0); // an EBU +18 tick that EBU +9 lacks
    EXPECT_TRUE (near (f.histogram.getGridImage()->getPixelAt (20, row), tickPixel)) << "row " << row;
}

TEST (HistogramScale, ScaleChangeKeepsTheBarsUntilNewValuesArrive)
{
    HistogramFixture f;
    f.showUniform (LoudnessRangesConverter::ebu9LUFS);
    const auto barY = f.histogram.getBarY();

    f.histogram.setStandardAndScale (LoudnessRangesConverter::ebu18LUFS);
    EXPECT_EQ (f.histogram.getBarY(), barY);
    EXPECT_EQ (f.histogram.getKeptValues().size(), 271u);

    const auto values = holderBinLevels();
    f.histogram.setDisplayedValues (values, std::vector<float> (values.size(), 1.0f));
    EXPECT_EQ (f.histogram.getKeptValues().size(), 541u);
}

TEST (HistogramScale, ScaleBeforeTheFirstResizeDrawsTheGridOnResize)
{
    TARNJuceLoudnessHistogram histogram (momentaryColour, shortTermColour, overColour);
    histogram.setStandardAndScale (LoudnessRangesConverter::ebu9LUFS);
    EXPECT_EQ (histogram.getGridImage(), nullptr) << "no grid without a size";

    histogram.setBounds (0, 0, histogramWidth, histogramHeight);
    ASSERT_NE (histogram.getGridImage(), nullptr);
    EXPECT_EQ (histogram.getPlotLeft(), 1);
    EXPECT_EQ (histogram.getPlotRight(), 108);
    EXPECT_EQ (histogram.getPlotTop(), 1);
    EXPECT_EQ (histogram.getPlotBottom(), 350);
    EXPECT_EQ (histogram.getPlotWidth(), 108);
    EXPECT_EQ (histogram.getPlotHeight(), 350);

    const int row = tickRow (-23.0, -41.0, -14.0);
    EXPECT_TRUE (near (histogram.getGridImage()->getPixelAt (20, row), tickPixel)) << "row " << row;
}

namespace
{
    struct NoScaleCase
    {
        const char* name;
        bool giveOutOfRangeScale;
    };

    void PrintTo (const NoScaleCase& c, std::ostream* os) { *os << c.name; }

    class HistogramWithoutScale : public ::testing::TestWithParam<NoScaleCase>, protected HistogramFixture
    {
    };
}

TEST_P (HistogramWithoutScale, TakesNoValuesAndPaintsOnlyTheBackground)
{
    if (GetParam().giveOutOfRangeScale)
        histogram.setStandardAndScale ((Scale) 9); // recorded, but gives the converter no scale

    histogram.mode = 0;
    histogram.momentaryThreshold = -23.0f;

    const auto values = holderBinLevels();
    histogram.setDisplayedValues (values, std::vector<float> (values.size(), 1.0f));

    EXPECT_TRUE (histogram.getKeptValues().empty());
    EXPECT_TRUE (histogram.getKeptCounts().empty());
    EXPECT_TRUE (histogram.getBarY().empty());
    EXPECT_TRUE (histogram.getBarLength().empty());

    // No frame, no centre line, no ticks, no outline, no fills.
    const auto image = snapshot();
    int notBlack = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (! isBlack (image.getPixelAt (x, y)))
                ++notBlack;
    EXPECT_EQ (notBlack, 0);

    // Once a scale arrives the next values are taken.
    histogram.setStandardAndScale (LoudnessRangesConverter::ebu9LUFS);
    histogram.setDisplayedValues (values, std::vector<float> (values.size(), 1.0f));
    EXPECT_EQ (histogram.getKeptValues().size(), 271u);
}

INSTANTIATE_TEST_SUITE_P (Cases, HistogramWithoutScale,
                          ::testing::Values (NoScaleCase { "NeverSet", false },
                                             NoScaleCase { "OnlyANumberOutside0To8", true }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
// Painting: which area a pixel belongs to, in which colour.

namespace
{
    enum class Area { below, over };

    struct Probe
    {
        double level;
        Area area;
    };

    struct ThresholdCase
    {
        const char* name;
        int mode;
        float momentaryThreshold, shortTermThreshold;
        std::vector<Probe> probes;
        bool expectOverArea;
    };

    void PrintTo (const ThresholdCase& c, std::ostream* os) { *os << c.name; }

    class HistogramThresholdColouring : public ::testing::TestWithParam<ThresholdCase>, protected HistogramFixture
    {
    };
}

TEST_P (HistogramThresholdColouring, PixelsBelowAndOverTheThresholdTakeTheirColours)
{
    const auto& c = GetParam();
    showUniform (LoudnessRangesConverter::ebu9LUFS);
    histogram.mode = c.mode;
    histogram.momentaryThreshold = c.momentaryThreshold;
    histogram.shortTermThreshold = c.shortTermThreshold;

    const auto image = snapshot();
    const auto* grid = histogram.getGridImage();
    ASSERT_NE (grid, nullptr);

    const auto modeColour = c.mode == 0 ? momentaryColour : shortTermColour;

    for (const auto& p : c.probes)
    {
        const int y = binRow (p.level, -41.0, -14.0);
        for (const int x : { 10, 30, 80 })
        {
            const auto under = grid->getPixelAt (x, y);
            const auto expected = quarterOver (under, p.area == Area::below ? modeColour : overColour);
            const auto got = image.getPixelAt (x, y);
            EXPECT_TRUE (near (got, expected))
                << "level " << p.level << " at (" << x << ", " << y << "): expected "
                << describe (expected) << ", got " << describe (got);
        }
    }

    if (c.expectOverArea)
    {
        EXPECT_GT (countRedPixels (image), 1000);
    }
    else
    {
        EXPECT_EQ (countRedPixels (image), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (
    EbuPlus9, HistogramThresholdColouring,
    ::testing::Values (
        ThresholdCase { "MomentaryThresholdMidScale", 0, -23.0f, -40.0f,
                        { { -40.0, Area::below }, { -30.0, Area::below }, { -24.0, Area::below },
                          { -22.0, Area::over }, { -18.0, Area::over }, { -15.0, Area::over } },
                        true },
        ThresholdCase { "ShortTermModeUsesShortTermThresholdAndColour", 1, -23.0f, -30.0f,
                        { { -38.0, Area::below }, { -31.0, Area::below },
                          { -29.0, Area::over }, { -26.0, Area::over }, { -16.0, Area::over } },
                        true },
        ThresholdCase { "MomentaryModeIgnoresShortTermThreshold", 0, -23.0f, -30.0f,
                        { { -29.0, Area::below }, { -26.0, Area::below }, { -20.0, Area::over } },
                        true },
        ThresholdCase { "ThresholdBelowTheScaleMakesEverythingOver", 0, -50.0f, 0.0f,
                        { { -40.0, Area::over }, { -30.0, Area::over }, { -15.0, Area::over } },
                        true },
        ThresholdCase { "ThresholdAboveEveryBinFillsNoOverArea", 0, -10.0f, 0.0f,
                        { { -40.0, Area::below }, { -23.0, Area::below }, { -15.0, Area::below } },
                        false },
        // Only the top bin (on row 0) reaches the threshold: a junction on row 0 counts as none.
        ThresholdCase { "ThresholdOnTheTopBinFillsNoOverArea", 0, -14.0f, 0.0f,
                        { { -40.0, Area::below }, { -20.0, Area::below }, { -15.0, Area::below } },
                        false }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

TEST (HistogramPaint, AllCountsZeroDrawOnlyALineOnTheRightEdge)
{
    HistogramFixture f;
    f.histogram.setStandardAndScale (LoudnessRangesConverter::ebu9LUFS);
    const auto values = holderBinLevels();
    f.histogram.setDisplayedValues (values, std::vector<float> (values.size(), 0.0f));
    f.histogram.momentaryThreshold = -23.0f;

    const auto image = f.snapshot();
    const auto* grid = f.histogram.getGridImage();

    // Left of the right edge nothing but the grid: no fill anywhere (the fills are lines).
    for (int y = 0; y < histogramHeight; ++y)
        for (int x = 0; x < histogramWidth - 4; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), grid->getPixelAt (x, y).getARGB())
                << "(" << x << ", " << y << ")";

    // The outline is stroked along the right edge, in the momentary colour.
    const int y = binRow (-30.0, -41.0, -14.0);
    const auto edge = image.getPixelAt (histogramWidth - 2, y);
    EXPECT_GT ((int) edge.getGreen(), (int) edge.getRed() + 60) << describe (edge);
    EXPECT_EQ (edge.getRed(), edge.getBlue()) << describe (edge);
}

TEST (HistogramPaint, OneCountedBinReachesTheLeftEdgeAtItsRow)
{
    HistogramFixture f;
    f.histogram.setStandardAndScale (LoudnessRangesConverter::ebu9LUFS);
    const auto values = holderBinLevels();
    std::vector<float> counts (values.size(), 0.0f);
    counts[(size_t) binIndex (-30.0)] = 12.0f;
    f.histogram.setDisplayedValues (values, counts);
    f.histogram.momentaryThreshold = 0.0f;

    const auto image = f.snapshot();
    const auto* grid = f.histogram.getGridImage();

    const int peakRow = binRow (-30.0, -41.0, -14.0);
    ASSERT_EQ (f.histogram.getBarLength()[(size_t) (binIndex (-30.0) - binIndex (-41.0))], histogramWidth - 1);

    // The spike's tip touches x = 0 with the outline's colour at half opacity.
    const auto tip = image.getPixelAt (0, peakRow);
    EXPECT_GT (tip.getGreen(), 40) << describe (tip);

    // Well above and below the spike the plot shows only the grid.
    for (const double level : { -38.0, -20.0 })
    {
        const int y = binRow (level, -41.0, -14.0);
        for (const int x : { 0, 10, 50, 90 })
            EXPECT_EQ (image.getPixelAt (x, y).getARGB(), grid->getPixelAt (x, y).getARGB())
                << "level " << level << " x " << x;
    }

    // The spike is as thin as a bin: along its row it is the outline's colour (momentary, as
    // the mode is 0), with no red (every bin is below the threshold of 0 LUFS).
    for (const int x : { 10, 50, 90 })
    {
        const auto px = image.getPixelAt (x, peakRow);
        EXPECT_GT ((int) px.getGreen(), 100) << "x " << x << ": " << describe (px);
        EXPECT_EQ (px.getRed(), px.getBlue()) << "x " << x << ": " << describe (px);
    }
    EXPECT_EQ (countRedPixels (image), 0);
}

TEST (HistogramPaint, OutlineIsHalfOpaqueTwoPixelsWide)
{
    // Uniform counts: the outline runs down the left edge (x = 0). Its 2-pixel stroke, centred
    // on that edge, covers column 0 at half opacity in the mode's colour, and the fill lies over
    // it; column 1 is fill only.
    HistogramFixture f;
    f.showUniform (LoudnessRangesConverter::ebu9LUFS);
    f.histogram.mode = 1;
    f.histogram.shortTermThreshold = 0.0f;

    const auto image = f.snapshot();
    const auto* grid = f.histogram.getGridImage();

    for (const double level : { -38.0, -33.0, -27.0, -19.0 })
    {
        const int y = binRow (level, -41.0, -14.0);

        const auto edgeExpected = opaque (grid->getPixelAt (0, y))
                                      .overlaidWith (shortTermColour.withAlpha (0.5f))
                                      .overlaidWith (shortTermColour.withAlpha (0.25f));
        EXPECT_TRUE (near (image.getPixelAt (0, y), edgeExpected, 3))
            << "level " << level << ": " << describe (image.getPixelAt (0, y)) << " vs " << describe (edgeExpected);

        const auto insideExpected = quarterOver (grid->getPixelAt (1, y), shortTermColour);
        EXPECT_TRUE (near (image.getPixelAt (1, y), insideExpected))
            << "level " << level << ": " << describe (image.getPixelAt (1, y)) << " vs " << describe (insideExpected);
    }
}

TEST (HistogramPaint, ThresholdOnABinPutsThatBinOverAndTheBoundaryOnItsRow)
{
    // -23.0 is a bin: "at or above" puts it in the over area, so the boundary between the two
    // fills runs along its row; the next bin (-22.9) sits two rows higher.
    HistogramFixture f;
    f.showUniform (LoudnessRangesConverter::ebu9LUFS);
    f.histogram.momentaryThreshold = -23.0f;

    const int junction = binRow (-23.0, -41.0, -14.0);
    ASSERT_EQ (junction, 157);
    ASSERT_EQ (binRow (-22.9, -41.0, -14.0), 155);

    const auto image = f.snapshot();
    const auto* grid = f.histogram.getGridImage();

    for (const int x : { 10, 30, 80 })
    {
        const auto above = image.getPixelAt (x, junction - 1);
        EXPECT_TRUE (near (above, quarterOver (grid->getPixelAt (x, junction - 1), overColour)))
            << "row " << junction - 1 << " x " << x << ": " << describe (above);

        const auto below = image.getPixelAt (x, junction);
        EXPECT_TRUE (near (below, quarterOver (grid->getPixelAt (x, junction), momentaryColour)))
            << "row " << junction << " x " << x << ": " << describe (below);
    }
}

TEST (HistogramPaint, ThresholdReachedOnlyOnTheTopRowPaintsAsIfNeverReached)
{
    // Only the top bin (-14.0, on row 0) reaches a threshold of -14: the junction lies on row 0,
    // which counts as no bin reaching the threshold, so no sliver of the over colour is drawn
    // along the top edge. The picture equals the one for a threshold above every bin.
    HistogramFixture f;
    f.showUniform (LoudnessRangesConverter::ebu9LUFS);

    f.histogram.momentaryThreshold = -14.0f;
    const auto onTopBin = f.snapshot();
    f.histogram.momentaryThreshold = 10.0f;
    const auto aboveAll = f.snapshot();

    for (int y = 0; y < histogramHeight; ++y)
        for (int x = 0; x < histogramWidth; ++x)
            ASSERT_EQ (onTopBin.getPixelAt (x, y).getARGB(), aboveAll.getPixelAt (x, y).getARGB())
                << "(" << x << ", " << y << ")";

    // One step lower (-14.1 reaches it too) the over area is drawn: a thin band at the top.
    f.histogram.momentaryThreshold = -14.1f;
    const auto twoBins = f.snapshot();
    bool differs = false;
    for (int x = 0; x < histogramWidth && ! differs; ++x)
        differs = twoBins.getPixelAt (x, 1).getARGB() != aboveAll.getPixelAt (x, 1).getARGB();
    EXPECT_TRUE (differs);
}
