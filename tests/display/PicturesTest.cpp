// The embedded pictures: every one decodes at the size its widget expects, buttons are opaque,
// the pointer is not, and every scale tick printed on a background lies on the row where the
// meters put that level.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include "BinaryData.h"
#include "ImageTestHelpers.h"
#include "MeterGeometry.h"
#include "TARNJuceArrowVU.h"
#include "TARNJuceLRVU.h"
#include "TARNJuceVU.h"
#include "TARNLoudnessDomainConverter.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
    namespace G = MeterGeometry;
    using Scale = LoudnessRangesConverter::StandardsAndScales;

    enum class Kind
    {
        background,   // page and panel backgrounds, meter tracks and bars, the logo
        button,       // shown by drawable buttons: must be fully opaque
        pointer       // drawn over its track: must be transparent around its shape
    };

    struct PictureCase
    {
        const char* name;
        const char* data;
        int size;
        int width, height;
        Kind kind;
    };

    void PrintTo (const PictureCase& c, std::ostream* os) { *os << c.name; }

#define OSTREL_PICTURE(n, w, h, k) PictureCase { #n, BinaryData::n##_png, BinaryData::n##_pngSize, w, h, Kind::k }

    const PictureCase pictureTable[] = {
        OSTREL_PICTURE (Ostrel_EBU_9, 249, 472, background),
        OSTREL_PICTURE (Ostrel_EBU_18, 249, 472, background),
        OSTREL_PICTURE (Ostrel_ATSC_9, 249, 472, background),
        OSTREL_PICTURE (Ostrel_ATSC_18, 249, 472, background),
        OSTREL_PICTURE (Ostrel_LU_9, 249, 472, background),
        OSTREL_PICTURE (Ostrel_LU_18, 249, 472, background),
        OSTREL_PICTURE (VUblack, 25, 350, background),
        OSTREL_PICTURE (VU, 25, 350, background),
        OSTREL_PICTURE (VST_Target_arrow_bkg, 16, 352, background),
        OSTREL_PICTURE (VST_Target_arrow_blue, 16, 19, pointer),
        OSTREL_PICTURE (VST_Targeting_alb, 16, 352, background),
        OSTREL_PICTURE (VST_Targeting_blue, 16, 352, background),
        OSTREL_PICTURE (Led_Off, 20, 20, button),
        OSTREL_PICTURE (Led_On, 20, 20, button),
        OSTREL_PICTURE (play_enabled, 86, 24, button),
        OSTREL_PICTURE (VST_play, 84, 24, button),
        OSTREL_PICTURE (stop_enabled, 86, 24, button),
        OSTREL_PICTURE (VST_stop, 84, 24, button),
        OSTREL_PICTURE (reset_1, 86, 25, button),
        OSTREL_PICTURE (reset_2, 86, 25, button),
        OSTREL_PICTURE (Logo, 194, 60, background),
        OSTREL_PICTURE (b2_state1, 40, 17, button),
        OSTREL_PICTURE (b2_state1_d, 40, 17, button),
        OSTREL_PICTURE (b2_state2, 40, 17, button),
        OSTREL_PICTURE (b2_state2_d, 40, 17, button),
        OSTREL_PICTURE (TP_VU_negru, 15, 351, background),
        OSTREL_PICTURE (Peak_Meter_IEC_60268_18, 301, 472, background),
        OSTREL_PICTURE (Peak_Meter_IEC_60268_20, 301, 472, background),
        OSTREL_PICTURE (TP_ALERT_OFF, 17, 8, button),
        OSTREL_PICTURE (TP_ALERT_ON, 17, 8, button),
        OSTREL_PICTURE (imagebackgroundStat, 550, 472, background),
        OSTREL_PICTURE (butSaveLog, 80, 20, button),
        OSTREL_PICTURE (but_SaveLogPush, 80, 20, button),
        OSTREL_PICTURE (i3VST_Settings_BKG, 249, 472, background),
        OSTREL_PICTURE (VST_Settings_Button1, 12, 12, button),
        OSTREL_PICTURE (VST_Settings_Button2, 12, 12, button),
        OSTREL_PICTURE (but_audioset, 96, 22, button),
        OSTREL_PICTURE (but_audiosetPush, 96, 22, button),
    };

    juce::Image decode (const char* data, int size)
    {
        return juce::ImageCache::getFromMemory (data, size);
    }

    uint32_t bigEndian32 (const unsigned char* p)
    {
        return ((uint32_t) p[0] << 24) | ((uint32_t) p[1] << 16) | ((uint32_t) p[2] << 8) | (uint32_t) p[3];
    }

    /** Non-premultiplied ARGB of a pixel. */
    uint32_t argbAt (const juce::Image& image, int x, int y)
    {
        return image.getPixelAt (x, y).getARGB();
    }

    bool isTickColour (uint32_t argb)
    {
        return argb == G::TickColours::labelled || argb == G::TickColours::minor || argb == G::TickColours::target
            || argb == G::TickColours::reference;
    }

    /** The first row a bar meter lights for a position, written out as the bar widget
        computes it: (int) (level * height) rows from the bottom, in single precision. */
    int expectedTopRow (double position, int top, int height)
    {
        const float level = (float) position;
        return top + height - (int) (level * (float) height);
    }

    /** Compares, down one column, where the picture has a tick colour with where ticks belong;
        returns a description of every row that differs. */
    std::string tickMismatches (const juce::Image& image, int column, int firstRow, int lastRow, const std::set<int>& rows)
    {
        std::string out;

        for (int y = firstRow; y <= lastRow; ++y)
        {
            const bool tick = isTickColour (argbAt (image, column, y));

            if (tick != (rows.count (y) > 0))
                out += " row " + std::to_string (y) + (tick ? " has a stray tick;" : " lacks its tick;");
        }

        return out;
    }

    std::set<int> tickRows (Scale scale, int top, int height)
    {
        LoudnessRangesConverter converter;
        converter.setSandardAndScale (scale);
        std::set<int> rows;

        for (double p : converter.tickPositions)
            rows.insert (expectedTopRow (p, top, height));

        return rows;
    }
}

//==============================================================================
class EmbeddedPicture : public ::testing::TestWithParam<PictureCase>
{
};

TEST_P (EmbeddedPicture, IsAnEightBitRgbaPngOfItsSizeAndDecodesWithAlpha)
{
    const auto& c = GetParam();
    ASSERT_GT (c.size, 33);

    // The file itself: PNG signature, then the header chunk with size, bit depth 8 and colour
    // type 6 (RGB with alpha).
    const auto* bytes = reinterpret_cast<const unsigned char*> (c.data);
    const unsigned char signature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    ASSERT_EQ (0, std::memcmp (bytes, signature, 8));
    ASSERT_EQ (0, std::memcmp (bytes + 12, "IHDR", 4));
    EXPECT_EQ ((uint32_t) c.width, bigEndian32 (bytes + 16));
    EXPECT_EQ ((uint32_t) c.height, bigEndian32 (bytes + 20));
    EXPECT_EQ (8, bytes[24]) << "bit depth";
    EXPECT_EQ (6, bytes[25]) << "colour type";

    // What the editor gets from it.
    const auto image = decode (c.data, c.size);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (c.width, image.getWidth());
    EXPECT_EQ (c.height, image.getHeight());
    EXPECT_TRUE (image.hasAlphaChannel());
}

TEST_P (EmbeddedPicture, HasTheOpacityItsWidgetNeeds)
{
    const auto& c = GetParam();
    const auto image = decode (c.data, c.size);
    ASSERT_TRUE (image.isValid());

    int transparent = 0, translucent = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto a = image.getPixelAt (x, y).getAlpha();
            transparent += a == 0 ? 1 : 0;
            translucent += a < 255 ? 1 : 0;
        }

    switch (c.kind)
    {
        case Kind::button:
            // A toggled-on drawable button paints a tint wherever its picture lets it through.
            EXPECT_EQ (0, translucent);
            break;

        case Kind::pointer:
        {
            // The pointer slides over its track: the track must show around the shape, at the
            // corners at least, while the middle row, which marks the level, is solid.
            EXPECT_GT (transparent, image.getWidth() * image.getHeight() / 10);
            const int w = image.getWidth(), h = image.getHeight();
            EXPECT_EQ (0, image.getPixelAt (0, 0).getAlpha());
            EXPECT_EQ (0, image.getPixelAt (0, h - 1).getAlpha());

            for (int x = 1; x < w - 1; ++x)
                EXPECT_EQ (255, image.getPixelAt (x, h / 2).getAlpha()) << "column " << x;
            break;
        }

        case Kind::background:
            break;
    }
}

INSTANTIATE_TEST_SUITE_P (AllPictures, EmbeddedPicture, ::testing::ValuesIn (pictureTable),
                          [] (const ::testing::TestParamInfo<PictureCase>& info) { return std::string (info.param.name); });

TEST (EmbeddedPictures, AreExactlyTheThirtyEightOfTheTable)
{
    ASSERT_EQ ((int) std::size (pictureTable), BinaryData::namedResourceListSize);

    std::set<std::string> names;

    for (const auto& c : pictureTable)
        names.insert (std::string (c.name) + "_png");

    for (int i = 0; i < BinaryData::namedResourceListSize; ++i)
        EXPECT_EQ (1u, names.count (BinaryData::namedResourceList[i])) << BinaryData::namedResourceList[i];
}

//==============================================================================
// Main-panel scale backgrounds.

namespace
{
    struct ScaleCase
    {
        const char* name;
        const char* data;
        int size;
        Scale scale;           // the scale whose ticks the picture prints
        double targetLevel;    // absolute level of the loudness target on that scale
    };

    void PrintTo (const ScaleCase& c, std::ostream* os) { *os << c.name; }

#define OSTREL_SCALE(n, s, target) \
    ScaleCase { #n, BinaryData::n##_png, BinaryData::n##_pngSize, LoudnessRangesConverter::s, target }

    // The LU pictures serve both families; the EBU offset is used here, and the ATSC relative
    // scales have the same positions (checked below).
    const ScaleCase scaleTable[] = {
        OSTREL_SCALE (Ostrel_EBU_9, ebu9LUFS, -23.0),   OSTREL_SCALE (Ostrel_EBU_18, ebu18LUFS, -23.0),
        OSTREL_SCALE (Ostrel_ATSC_9, atsc9LUFS, -24.0), OSTREL_SCALE (Ostrel_ATSC_18, atsc18LUFS, -24.0),
        OSTREL_SCALE (Ostrel_LU_9, ebu9LU, -23.0),      OSTREL_SCALE (Ostrel_LU_18, ebu18LU, -23.0),
    };

    constexpr int scaleTop = G::Main::momentaryMeter.y;
    constexpr int scaleHeight = G::Main::momentaryMeter.height;
}

class ScaleBackground : public ::testing::TestWithParam<ScaleCase>
{
};

TEST_P (ScaleBackground, TicksLieExactlyOnTheRowsTheMetersLightForTheirLevels)
{
    const auto& c = GetParam();
    const auto image = decode (c.data, c.size);
    ASSERT_TRUE (image.isValid());

    const auto rows = tickRows (c.scale, scaleTop, scaleHeight);
    ASSERT_GE (rows.size(), 12u);

    for (int column : G::Main::tickProbeColumns)
    {
        SCOPED_TRACE ("column " + std::to_string (column));
        EXPECT_EQ ("", tickMismatches (image, column, scaleTop - 1, scaleTop + scaleHeight + 1, rows));
    }
}

TEST_P (ScaleBackground, MarksTheLoudnessTargetOnRow199)
{
    const auto& c = GetParam();
    const auto image = decode (c.data, c.size);
    ASSERT_TRUE (image.isValid());

    LoudnessRangesConverter converter;
    converter.setSandardAndScale (c.scale);
    ASSERT_EQ (199, expectedTopRow (converter.convertToPosition (c.targetLevel), scaleTop, scaleHeight));

    for (int column : G::Main::tickProbeColumns)
        EXPECT_EQ (G::TickColours::target, argbAt (image, column, 199)) << "column " << column;

    // Only the target is marked so.
    for (int y = scaleTop - 1; y <= scaleTop + scaleHeight + 1; ++y)
    {
        if (y != 199)
        {
            EXPECT_NE (G::TickColours::target, argbAt (image, G::Main::tickProbeColumns[0], y)) << "row " << y;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (SixScales, ScaleBackground, ::testing::ValuesIn (scaleTable),
                          [] (const ::testing::TestParamInfo<ScaleCase>& info) { return std::string (info.param.name); });

TEST (ScaleBackgrounds, KnownLevelsSitOnTheirRows)
{
    // Rows worked out by hand from the exponential scale, (e^f - 1) / (e - 1) with f the
    // fraction of the range, for ticks at the top, the middle and the bottom of each picture.
    struct Case { const char* picture; const char* data; int size; int row; };
    const Case cases[] = {
        { "EBU +9 -14", BinaryData::Ostrel_EBU_9_png, BinaryData::Ostrel_EBU_9_pngSize, 41 },
        { "EBU +9 -30", BinaryData::Ostrel_EBU_9_png, BinaryData::Ostrel_EBU_9_pngSize, 290 },
        { "EBU +9 -41", BinaryData::Ostrel_EBU_9_png, BinaryData::Ostrel_EBU_9_pngSize, 393 },
        { "EBU +18 -6", BinaryData::Ostrel_EBU_18_png, BinaryData::Ostrel_EBU_18_pngSize, 52 },
        { "EBU +18 -50", BinaryData::Ostrel_EBU_18_png, BinaryData::Ostrel_EBU_18_pngSize, 356 },
        { "ATSC +9 -36", BinaryData::Ostrel_ATSC_9_png, BinaryData::Ostrel_ATSC_9_pngSize, 343 },
        { "ATSC +18 -40", BinaryData::Ostrel_ATSC_18_png, BinaryData::Ostrel_ATSC_18_pngSize, 302 },
        { "LU +9 +3", BinaryData::Ostrel_LU_9_png, BinaryData::Ostrel_LU_9_pngSize, 152 },
        { "LU +18 +12", BinaryData::Ostrel_LU_18_png, BinaryData::Ostrel_LU_18_pngSize, 100 },
        { "LU +18 -18", BinaryData::Ostrel_LU_18_png, BinaryData::Ostrel_LU_18_pngSize, 312 },
    };

    for (const auto& c : cases)
    {
        const auto image = decode (c.data, c.size);

        for (int column : G::Main::tickProbeColumns)
            EXPECT_TRUE (isTickColour (argbAt (image, column, c.row))) << c.picture << ", column " << column;
    }
}

TEST (ScaleBackgrounds, RelativePicturesServeBothFamilies)
{
    // One LU picture per range is shown for EBU and ATSC alike: both relative scales must put
    // every tick on the same rows.
    EXPECT_EQ (tickRows (LoudnessRangesConverter::ebu9LU, scaleTop, scaleHeight),
               tickRows (LoudnessRangesConverter::atsc9LU, scaleTop, scaleHeight));
    EXPECT_EQ (tickRows (LoudnessRangesConverter::ebu18LU, scaleTop, scaleHeight),
               tickRows (LoudnessRangesConverter::atsc18LU, scaleTop, scaleHeight));
}

//==============================================================================
// The meters of the main panel, painted over each background as the editor places them.

namespace
{
    /** The main panel's scale picture with the momentary bar, the range band and the
        short-term pointer on it, built from the embedded pictures. */
    struct MainPanel
    {
        explicit MainPanel (const ScaleCase& c)
        {
            panel.setImage (decode (c.data, c.size));
            panel.setBounds (0, 0, G::mainPanel.width, G::mainPanel.height);

            const auto& m = G::Main::momentaryMeter;
            const auto& b = G::Main::rangeBand;
            const auto& p = G::Main::shortTermPointer;
            panel.addAndMakeVisible (bar);
            bar.setBounds (m.x, m.y, m.width, m.height);
            panel.addAndMakeVisible (band);
            band.setBounds (b.x, b.y, b.width, b.height);
            panel.addAndMakeVisible (pointer);
            pointer.setBounds (p.x, p.y, p.width, p.height);
        }

        juce::Image snapshot() { return imagetest::snapshotOf (panel); }

        juce::ImageComponent panel;
        TARNJuceVU bar { decode (BinaryData::VUblack_png, BinaryData::VUblack_pngSize),
                         decode (BinaryData::VU_png, BinaryData::VU_pngSize), 0, 0, 0 };
        TARNJuceLRVU band { decode (BinaryData::VST_Targeting_alb_png, BinaryData::VST_Targeting_alb_pngSize),
                            decode (BinaryData::VST_Targeting_blue_png, BinaryData::VST_Targeting_blue_pngSize) };
        TARNJuceArrowVU pointer { decode (BinaryData::VST_Target_arrow_bkg_png, BinaryData::VST_Target_arrow_bkg_pngSize),
                                  decode (BinaryData::VST_Target_arrow_blue_png, BinaryData::VST_Target_arrow_blue_pngSize) };
    };

    bool isLit (juce::Colour c)
    {
        return std::max ({ c.getRed(), c.getGreen(), c.getBlue() }) > 0x60;
    }

    /** First row from the top of [top, bottom] at which `lit` holds, or -1. */
    template <typename Predicate>
    int firstRow (const juce::Image& image, int column, int top, int bottom, Predicate lit)
    {
        for (int y = top; y <= bottom; ++y)
            if (lit (image.getPixelAt (column, y)))
                return y;

        return -1;
    }
}

TEST_P (ScaleBackground, BarTopPointerMiddleAndBandTopMeetEveryTick)
{
    const auto& c = GetParam();
    const auto background = decode (c.data, c.size);
    MainPanel main (c);

    LoudnessRangesConverter converter;
    converter.setSandardAndScale (c.scale);

    const int barColumn = G::Main::momentaryMeter.x + G::Main::momentaryMeter.width / 2;
    const int bandColumn = G::Main::rangeBand.x + G::Main::rangeBand.width / 2;
    const int pointerColumn = G::Main::shortTermPointer.x + G::Main::shortTermPointer.width / 2;
    const int top = scaleTop, bottom = scaleTop + scaleHeight - 1;

    for (size_t i = 0; i < converter.tickPositions.size(); ++i)
    {
        const auto position = (float) converter.tickPositions[i];
        const int tickRow = expectedTopRow (position, scaleTop, scaleHeight);
        SCOPED_TRACE ("level " + juce::String (converter.tickValues[i]).toStdString());

        if (tickRow > bottom)
            continue;   // the bottom of the scale lights nothing and puts the pointer outside

        // The picture has the tick there.
        ASSERT_TRUE (isTickColour (argbAt (background, G::Main::tickProbeColumns[0], tickRow)));

        main.bar.setValue (position);
        main.band.setValues (0.0f, position);
        main.pointer.setValue (position);
        const auto shot = main.snapshot();

        // The bar's pictures are two rows shorter than the meter, so its lowest two rows stay
        // dark; every tick above them meets the bar's top edge.
        if (tickRow < top + 350)
        {
            EXPECT_EQ (tickRow, firstRow (shot, barColumn, top, bottom, isLit)) << "bar";
        }

        EXPECT_EQ (tickRow, firstRow (shot, bandColumn, top, bottom, isLit)) << "band";
        EXPECT_EQ (tickRow, firstRow (shot, pointerColumn, top, bottom, [] (juce::Colour p) { return p.getARGB() == 0xffffffff; }))
            << "pointer's middle row";
        EXPECT_NE (0xffffffff, shot.getPixelAt (pointerColumn, tickRow + 1).getARGB()) << "pointer's middle row is one row";
    }
}

//==============================================================================
// True-peak page backgrounds.

namespace
{
    struct TruePeakCase
    {
        const char* name;
        const char* data;
        int size;
        double reference;
        double otherReference;
    };

    void PrintTo (const TruePeakCase& c, std::ostream* os) { *os << c.name; }

    const TruePeakCase truePeakTable[] = {
        { "Peak_Meter_IEC_60268_18", BinaryData::Peak_Meter_IEC_60268_18_png, BinaryData::Peak_Meter_IEC_60268_18_pngSize,
          -18.0, -20.0 },
        { "Peak_Meter_IEC_60268_20", BinaryData::Peak_Meter_IEC_60268_20_png, BinaryData::Peak_Meter_IEC_60268_20_pngSize,
          -20.0, -18.0 },
    };

    constexpr int tpTop = G::TruePeak::meterY;
    constexpr int tpHeight = G::TruePeak::meterHeight;
}

class TruePeakBackground : public ::testing::TestWithParam<TruePeakCase>
{
};

TEST_P (TruePeakBackground, TicksLieExactlyOnTheRowsTheTruePeakMetersLight)
{
    const auto& c = GetParam();
    const auto image = decode (c.data, c.size);
    ASSERT_TRUE (image.isValid());

    const auto rows = tickRows (LoudnessRangesConverter::truePeak, tpTop, tpHeight);
    ASSERT_EQ (32u, rows.size());   // every tick on a row of its own

    for (int column : G::TruePeak::tickProbeColumns)
    {
        SCOPED_TRACE ("column " + std::to_string (column));
        EXPECT_EQ ("", tickMismatches (image, column, tpTop - 1, tpTop + tpHeight + 1, rows));
    }

    // Rows worked out by hand: +5 at the top, 0 dBTP, -18, -20 and -60 at the bottom.
    for (int row : { 39, 81, 205, 217, 391 })
        EXPECT_EQ (1u, rows.count (row)) << row;
}

TEST_P (TruePeakBackground, MarksItsOwnReferenceLevelOnly)
{
    const auto& c = GetParam();
    const auto image = decode (c.data, c.size);
    ASSERT_TRUE (image.isValid());

    LoudnessRangesConverter converter;
    converter.setSandardAndScale (LoudnessRangesConverter::truePeak);
    const int row = expectedTopRow (converter.convertToPosition (c.reference), tpTop, tpHeight);
    const int otherRow = expectedTopRow (converter.convertToPosition (c.otherReference), tpTop, tpHeight);

    for (int column : G::TruePeak::tickProbeColumns)
    {
        EXPECT_EQ (G::TickColours::reference, argbAt (image, column, row)) << "column " << column;
        EXPECT_NE (G::TickColours::reference, argbAt (image, column, otherRow)) << "column " << column;
    }

    // The mark runs through the gaps between the meters too.
    for (int k = 0; k + 1 < G::TruePeak::numChannels; ++k)
    {
        const int gapMiddle = (G::TruePeak::meterX[k] + G::TruePeak::meterWidth + G::TruePeak::meterX[k + 1]) / 2;
        bool found = false;

        for (int x = gapMiddle - 1; x <= gapMiddle + 1; ++x)
            found = found || argbAt (image, x, row) == G::TickColours::reference;

        EXPECT_TRUE (found) << "gap after meter " << k;
    }
}

TEST_P (TruePeakBackground, EveryMeterLightsUpToTheTickOfItsLevel)
{
    const auto& c = GetParam();
    const auto background = decode (c.data, c.size);
    const auto track = decode (BinaryData::TP_VU_negru_png, BinaryData::TP_VU_negru_pngSize);

    juce::ImageComponent page;
    page.setImage (background);
    page.setBounds (0, 0, background.getWidth(), background.getHeight());

    std::vector<std::unique_ptr<TARNJuceVU>> meters;

    for (int k = 0; k < G::TruePeak::numChannels; ++k)
    {
        auto m = std::make_unique<TARNJuceVU> (track, juce::Colour (0xff81ca2f), juce::Colour (0xffd70014), 0.5f, 0, 0, 0);
        page.addAndMakeVisible (*m);
        const auto b = G::TruePeak::meter (k);
        m->setBounds (b.x, b.y, b.width, b.height);
        meters.push_back (std::move (m));
    }

    LoudnessRangesConverter converter;
    converter.setSandardAndScale (LoudnessRangesConverter::truePeak);

    for (size_t i = 0; i < converter.tickPositions.size(); ++i)
    {
        const auto position = (float) converter.tickPositions[i];
        const int tickRow = expectedTopRow (position, tpTop, tpHeight);

        if (tickRow >= tpTop + track.getHeight())
            continue;   // below the track picture nothing is lit

        SCOPED_TRACE ("level " + juce::String (converter.tickValues[i]).toStdString());

        for (auto& m : meters)
            m->setValue (position);

        const auto shot = imagetest::snapshotOf (page);

        for (int k = 0; k < G::TruePeak::numChannels; ++k)
        {
            const int column = G::TruePeak::meterX[k] + 7;
            EXPECT_EQ (tickRow, firstRow (shot, column, tpTop, tpTop + tpHeight - 1, isLit)) << "meter " << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BothReferences, TruePeakBackground, ::testing::ValuesIn (truePeakTable),
                          [] (const ::testing::TestParamInfo<TruePeakCase>& info) { return std::string (info.param.name); });
