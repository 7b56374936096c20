// What a refresh repaints. The widgets repaint only the part of their picture that changed, so
// the screen is right only if every changed pixel lies inside what they asked for: each case
// keeps the picture from before an update, repaints over it only the areas the update asked for
// and compares the result with a fresh paint of the whole thing, both painted as the window
// does it on screen (below). Updates that change nothing shown must ask for nothing, and the
// meters ask for exactly the rows that change.

#include "EditorTestFixture.h"
#include "ImageTestHelpers.h"
#include "PictureArea.h"
#include "TARNJuceArrowVU.h"
#include "TARNJuceLRVU.h"
#include "TARNJuceLoudnessHistogram.h"
#include "TARNJuceVU.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{
    using namespace imagetest;

    /** What the window shows of a component placed at `place` in it after the window system has
        had `areas` (in the component's coordinates) repainted over `before`, done as the
        framework's X11 window does it: the areas' bounding box in the window is painted into a
        scratch image of its own size, through a context whose origin is minus the box's corner
        and whose clip is the areas, and the areas are then copied to the screen. A partial
        repaint is thus drawn at another origin than a paint of the whole window, and whatever
        depends on the origin (anti-aliased edges drawn straight onto the screen) shows. */
    juce::Image repaintedAsTheWindowDoes (juce::Component& component, const juce::Image& before,
                                          const juce::RectangleList<int>& areas, juce::Point<int> place)
    {
        auto after = before.createCopy();

        if (areas.isEmpty())
            return after;

        auto inWindow = areas;
        inWindow.offsetAll (place);
        const auto box = inWindow.getBounds();
        auto inScratch = inWindow;
        inScratch.offsetAll (-box.getX(), -box.getY());

        juce::Image scratch (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
        {
            auto context = component.getLookAndFeel().createGraphicsContext (scratch, -box.getPosition(), inScratch);
            juce::Graphics g (*context);
            g.setOrigin (place);
            component.paintEntireComponent (g, true);
        }

        for (const auto& area : areas)
        {
            after.clear (area);
            juce::Graphics g (after);
            const auto from = area + place - box.getPosition();
            g.drawImage (scratch, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                         from.getX(), from.getY(), area.getWidth(), area.getHeight());
        }

        return after;
    }

    /** The whole component as the window paints it all (an area the window system exposes
        covering it): the same way, with its whole area. */
    juce::Image paintedAsTheWindowDoes (juce::Component& component, juce::Point<int> place)
    {
        const juce::Image blank (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        return repaintedAsTheWindowDoes (component, blank, juce::RectangleList<int> (component.getLocalBounds()), place);
    }

    /** Areas a window system may expose (where another window was), in a component of the
        given size: one to three rectangles anywhere, of any size, from a fixed seed. */
    std::vector<juce::RectangleList<int>> exposedAreas (juce::Rectangle<int> bounds, int count, int seed)
    {
        juce::Random random (seed);
        std::vector<juce::RectangleList<int>> all;

        while ((int) all.size() < count)
        {
            juce::RectangleList<int> areas;

            for (int k = 0, n = 1 + random.nextInt (3); k < n; ++k)
                areas.add (juce::Rectangle<int> (random.nextInt (bounds.getWidth()), random.nextInt (bounds.getHeight()),
                                                 1 + random.nextInt (bounds.getWidth()), 1 + random.nextInt (bounds.getHeight()))
                               .getIntersection (bounds));

            if (! areas.isEmpty())
                all.push_back (areas);
        }

        return all;
    }

    /** The largest difference of two pixels in any channel, in levels of 255. */
    int levelsApart (juce::Colour a, juce::Colour b)
    {
        return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                           std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()) });
    }

    /** How far the framework's anti-aliased shapes and text may be off where an exposed area's
        edge clips them. */
    constexpr int maxLevelsApartAtExposedEdges = 2;

    /** Where the widgets checked on their own sit in the window: the histogram's place (any
        place other than the window's corner would do). */
    constexpr juce::Point<int> widgetPlace { 10, 41 };

    /** The rows a set of areas covers, as one run (empty for no area). */
    juce::Range<int> rowsOf (const juce::RectangleList<int>& areas)
    {
        const auto bounds = areas.getBounds();
        return areas.isEmpty() ? juce::Range<int>() : juce::Range<int> (bounds.getY(), bounds.getBottom());
    }

    juce::Range<int> rowsOf (juce::Rectangle<int> area)
    {
        return area.isEmpty() ? juce::Range<int>() : juce::Range<int> (area.getY(), area.getBottom());
    }

    std::string describe (juce::Range<int> rows)
    {
        return rows.isEmpty() ? std::string ("none") : std::to_string (rows.getStart()) + ".." + std::to_string (rows.getEnd() - 1);
    }

    /** Runs `update` on the component and checks what it asked to repaint: every changed pixel
        inside it, and, when `exactRows`, exactly the rows that changed. Returns the rows asked
        for. */
    juce::Range<int> checkUpdate (juce::Component& component, const std::function<void()>& update, bool exactRows,
                                  const std::string& step)
    {
        SCOPED_TRACE (step);
        juce::RectangleList<int> areas;
        recordRepaints (component, areas);

        const auto before = paintedAsTheWindowDoes (component, widgetPlace);
        update();
        const auto after = paintedAsTheWindowDoes (component, widgetPlace);

        EXPECT_EQ (differingPixels (repaintedAsTheWindowDoes (component, before, areas, widgetPlace), after), 0)
            << "a changed pixel lies outside the repainted areas, or is painted otherwise there";

        const auto changedRows = rowsOf (differingArea (before, after));

        if (exactRows)
        {
            EXPECT_EQ (describe (rowsOf (areas)), describe (changedRows));
        }
        else if (changedRows.isEmpty())
        {
            EXPECT_TRUE (areas.isEmpty()) << "repainted although nothing changed";
        }

        component.setCachedComponentImage (nullptr);
        return rowsOf (areas);
    }

    /** Levels for the meters: big jumps, small steps, repeats, steps within one row and values
        outside 0..1, from a fixed seed. */
    std::vector<float> levelSequence (int count, int seed)
    {
        juce::Random random (seed);
        std::vector<float> values;
        float v = 0.5f;

        for (int i = 0; i < count; ++i)
        {
            switch (random.nextInt (6))
            {
                case 0:  v = random.nextFloat() * 1.4f - 0.2f; break;      // anywhere, clamped at times
                case 1:  break;                                           // the same again
                case 2:  v += 0.0005f; break;                             // within the row
                case 3:  v += (random.nextFloat() - 0.5f) * 0.05f; break; // a few rows
                case 4:  v -= random.nextFloat() * 0.01f; break;          // slowly down
                default: v = v * 0.9f; break;
            }

            values.push_back (v);
        }

        return values;
    }

    /** The levels with, every `every` updates, `stretch` updates of a low level: the hold line
        then waits, falls in doubling steps and is met again by the bar. */
    std::vector<float> withLowStretches (const std::vector<float>& levels, size_t every, size_t stretch, float low)
    {
        std::vector<float> out;

        for (size_t i = 0; i < levels.size(); ++i)
        {
            out.push_back (levels[i]);

            if (i % every == every - 1)
                out.insert (out.end(), stretch, low);
        }

        return out;
    }

    // The main panel's meter sizes; the bars' backgrounds are smaller than the meters, as the
    // real pictures are (25 x 350 in 25 x 352, 15 x 351 in 16 x 352).
    constexpr int barWidth = 25, tpWidth = 16, meterHeight = 352;

// The whole file stays in this namespace: its fixtures cannot clash with same-named ones
// elsewhere in the test program.

//==============================================================================
// The meters, update by update.

TEST (MeterRepaints, BarWithoutHoldRepaintsExactlyTheRowsItsTopCrosses)
{
    TARNJuceVU meter (solidImage (barWidth, 350, red), rowCodedImage (barWidth, meterHeight), 0, 0, 0);
    meter.setBounds (0, 0, barWidth, meterHeight);

    const auto levels = levelSequence (300, 1);

    for (size_t i = 0; i < levels.size(); ++i)
        checkUpdate (meter, [&] { meter.setValue (levels[i]); }, true, "update " + std::to_string (i));
}

TEST (MeterRepaints, TruePeakBarWithHoldAndBallisticsRepaintsExactlyWhatMoves)
{
    TARNJuceVU meter (solidImage (15, 351, red), imagetest::blue, imagetest::black, 0.6f, 1, 1000, 50);
    meter.setBounds (0, 0, tpWidth, meterHeight);
    meter.setAttackTime (0.0001f);
    meter.setReleaseTime (0.0002f);
    meter.setSamplingRate (48000.0);
    meter.ballisticsEnabled = true;

    const auto levels = withLowStretches (levelSequence (400, 2), 37, 25, 0.1f);

    for (size_t i = 0; i < levels.size(); ++i)
        checkUpdate (meter, [&] { meter.setValue (levels[i]); }, false, "update " + std::to_string (i));
}

TEST (MeterRepaints, TruePeakBarRepaintsExactlyTheRowsOfItsTopAndHoldLine)
{
    // Row-coded foreground over a red background: every row that changes, changes colour.
    TARNJuceVU meter (solidImage (tpWidth, meterHeight, red), rowCodedImage (tpWidth, meterHeight), 1, 1000, 50);
    meter.setBounds (0, 0, tpWidth, meterHeight);

    const auto levels = withLowStretches (levelSequence (400, 3), 41, 30, 0.05f);

    for (size_t i = 0; i < levels.size(); ++i)
        checkUpdate (meter, [&] { meter.setValue (levels[i]); }, true, "update " + std::to_string (i));
}

TEST (MeterRepaints, NewAlarmColoursRepaintTheWholeBar)
{
    TARNJuceVU meter (solidImage (15, 351, red), imagetest::blue, imagetest::black, 0.5f, 1, 1000, 50);
    meter.setBounds (0, 0, tpWidth, meterHeight);
    meter.setValue (0.8f);

    for (const float threshold : { 0.3f, 0.9f, 0.0f })
        checkUpdate (meter, [&] { meter.threshold = threshold; meter.buildOverImage(); }, false,
                     "threshold " + std::to_string (threshold));
}

TEST (MeterRepaints, PointerRepaintsExactlyTheRowsItLeavesAndTakes)
{
    auto pointer = rowCodedImage (tpWidth, 19);
    TARNJuceArrowVU meter (solidImage (tpWidth, meterHeight, red), pointer);
    meter.setBounds (0, 0, tpWidth, meterHeight);

    const auto levels = levelSequence (300, 4);

    for (size_t i = 0; i < levels.size(); ++i)
        checkUpdate (meter, [&] { meter.setValue (levels[i]); }, true, "update " + std::to_string (i));
}

TEST (MeterRepaints, BandRepaintsExactlyTheRowsThatEnterOrLeaveIt)
{
    TARNJuceLRVU meter (solidImage (tpWidth, meterHeight, red), rowCodedImage (tpWidth, meterHeight));
    meter.setBounds (0, 0, tpWidth, meterHeight);

    const auto lows = levelSequence (300, 5);
    const auto highs = levelSequence (300, 6);

    for (size_t i = 0; i < lows.size(); ++i)
        checkUpdate (meter, [&] { meter.setValues (lows[i] * 0.6f, highs[i]); }, true, "update " + std::to_string (i));
}

TEST (MeterRepaints, SmoothedPositionsThatStayOnTheirRowsRepaintNothing)
{
    // The editor moves the pointer and the band a tenth of the way on every tick: close to their
    // targets the steps are far smaller than a row.
    TARNJuceArrowVU pointer (solidImage (tpWidth, meterHeight, red), rowCodedImage (tpWidth, 19));
    TARNJuceLRVU band (solidImage (tpWidth, meterHeight, red), rowCodedImage (tpWidth, meterHeight));
    TARNJuceVU bar (solidImage (barWidth, 350, red), rowCodedImage (barWidth, meterHeight), 0, 0, 0);
    pointer.setBounds (0, 0, tpWidth, meterHeight);
    band.setBounds (0, 0, tpWidth, meterHeight);
    bar.setBounds (0, 0, barWidth, meterHeight);
    pointer.setValue (0.5f);
    band.setValues (0.3f, 0.6f);
    bar.setValue (0.5f);

    const auto rows = checkUpdate (pointer, [&] { pointer.setValue (0.5001f); }, true, "pointer");
    EXPECT_TRUE (rows.isEmpty());
    EXPECT_TRUE (checkUpdate (band, [&] { band.setValues (0.3001f, 0.6001f); }, true, "band").isEmpty());
    EXPECT_TRUE (checkUpdate (bar, [&] { bar.setValue (0.5001f); }, true, "bar").isEmpty());
    EXPECT_EQ (pointer.getValue(), 0.5001f);
    EXPECT_EQ (band.getLowValue(), 0.3001f);
    EXPECT_EQ (bar.getLevel(), 0.5001f);
}

TEST (MeterRepaints, OpaqueExactlyWhenTheBackgroundCoversTheMeter)
{
    auto withHole = solidImage (tpWidth, meterHeight, red);
    withHole.setPixelAt (3, 200, red.withAlpha (0.5f));

    struct Case { const char* name; juce::Image background; bool opaque; };
    const Case cases[] = {
        { "covers", solidImage (tpWidth, meterHeight, red), true },
        { "larger", solidImage (tpWidth + 4, meterHeight + 4, red), true },
        { "rgbCovers", juce::Image (juce::Image::RGB, tpWidth, meterHeight, true), true },
        { "oneRowShort", solidImage (tpWidth, meterHeight - 1, red), false },
        { "oneColumnShort", solidImage (tpWidth - 1, meterHeight, red), false },
        { "translucentPixel", withHole, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TARNJuceVU bar (c.background, rowCodedImage (tpWidth, meterHeight), 0, 0, 0);
        TARNJuceArrowVU pointer (c.background, rowCodedImage (tpWidth, 19));
        TARNJuceLRVU band (c.background, rowCodedImage (tpWidth, meterHeight));

        for (juce::Component* meter : std::initializer_list<juce::Component*> { &bar, &pointer, &band })
        {
            meter->setBounds (0, 0, tpWidth, meterHeight);
            EXPECT_EQ (meter->isOpaque(), c.opaque) << meter->getName();
        }
    }
}

//==============================================================================
// The histogram: the owner repaints the area the widget reports after new bins.

class HistogramRepaints : public ::testing::Test
{
protected:
    HistogramRepaints()
    {
        histogram.setBounds (0, 0, 110, 352);
        histogram.setStandardAndScale (LoudnessRangesConverter::ebu9LUFS);
        histogram.momentaryThreshold = -20.0f;
        histogram.shortTermThreshold = -26.0f;

        for (int i = 0; i < 701; ++i)
            values.push_back ((float) (-70.0 + 0.1 * i));

        counts.assign (values.size(), 0.0f);
    }

    /** Hands the bins over as the editor does and checks the picture repainted in the area the
        widget reports. */
    juce::Range<int> handOver (const std::string& step)
    {
        return checkUpdate (histogram, [this]
        {
            histogram.setDisplayedValues (values, counts);
            histogram.repaint (histogram.getChangedArea());
        }, false, step);
    }

    /** Bin index of a loudness. */
    static size_t bin (double lufs) { return (size_t) juce::roundToInt ((lufs + 70.0) * 10.0); }

    TARNJuceLoudnessHistogram histogram { imagetest::blue, juce::Colours::green, red };
    std::vector<float> values, counts;
};

TEST_F (HistogramRepaints, GrowingDistributionsRepaintEveryChangedPixel)
{
    juce::Random random (7);

    for (int step = 0; step < 120; ++step)
    {
        // Values gather round -23 with a wide spread, now and then a lone value far off.
        const int n = 1 + random.nextInt (4);

        for (int k = 0; k < n; ++k)
        {
            const double lufs = random.nextInt (10) == 0 ? -45.0 + random.nextDouble() * 40.0
                                                         : -23.0 + (random.nextDouble() - 0.5) * 8.0;
            counts[bin (lufs)] += 1.0f;
        }

        if (step == 60)
            histogram.mode = 1;   // the short-term colour and threshold from here on

        handOver ("step " + std::to_string (step));
    }
}

TEST_F (HistogramRepaints, ABinBelowTheLargestRepaintsOnlyTheRowsAroundIt)
{
    counts[bin (-23.0)] = 100.0f;
    counts[bin (-30.0)] = 10.0f;
    handOver ("first bins");

    counts[bin (-30.0)] += 1.0f;
    const auto rows = handOver ("one more value at -30");
    EXPECT_FALSE (rows.isEmpty());
    EXPECT_LT (rows.getLength(), 40) << describe (rows);
}

TEST_F (HistogramRepaints, TheSameBinsRepaintNothing)
{
    counts[bin (-23.0)] = 5.0f;
    handOver ("first bins");
    EXPECT_TRUE (handOver ("the same bins").isEmpty());
}

TEST_F (HistogramRepaints, AnotherModeOrScaleRepaintsTheWholeHistogram)
{
    counts[bin (-23.0)] = 5.0f;
    counts[bin (-18.0)] = 2.0f;
    handOver ("first bins");

    counts[bin (-30.0)] = 1.0f;
    histogram.mode = 1;
    EXPECT_EQ (handOver ("other mode").getLength(), 352);

    counts[bin (-31.0)] = 1.0f;
    histogram.setStandardAndScale (LoudnessRangesConverter::ebu18LUFS);
    EXPECT_EQ (handOver ("other scale").getLength(), 352);

    counts[bin (-32.0)] = 1.0f;
    histogram.shortTermThreshold = -40.0f;
    EXPECT_EQ (handOver ("other threshold").getLength(), 352);
}

TEST_F (HistogramRepaints, AnyPartTheWindowRepaintsShowsWhatAWholePaintShows)
{
    // The window system exposes parts of the histogram where other windows were; each part is
    // painted at its own origin and clip, over what was there before (here: magenta), and must
    // show the very pixels of a whole paint.
    juce::Random random (11);
    const auto places = { juce::Point<int> (10, 41), juce::Point<int> (285, 205), juce::Point<int> (0, 0) };

    for (int round = 0; round < 12; ++round)
    {
        for (auto& count : counts)
            count = random.nextInt (3) == 0 ? (float) random.nextInt (500) : 0.0f;

        histogram.mode = round % 2;
        histogram.setDisplayedValues (values, counts);

        for (const auto place : places)
        {
            const auto whole = paintedAsTheWindowDoes (histogram, place);
            const auto stale = solidImage (histogram.getWidth(), histogram.getHeight(), juce::Colours::magenta);

            for (const auto& areas : exposedAreas (histogram.getLocalBounds(), 6, round))
            {
                SCOPED_TRACE ("round " + std::to_string (round) + " at " + place.toString().toStdString()
                              + ", exposed " + areas.getBounds().toString().toStdString());
                auto expected = stale.createCopy();
                {
                    juce::Graphics g (expected);
                    g.reduceClipRegion (areas);
                    g.drawImageAt (whole, 0, 0);
                }

                EXPECT_EQ (differingPixels (repaintedAsTheWindowDoes (histogram, stale, areas, place), expected), 0);
            }
        }
    }
}

//==============================================================================
// The picture areas of the panels.

TEST (PictureAreaPaint, SameAsAWholePaintOfTheFrameworksImageComponentInEveryClip)
{
    // Both paints go over the black the editor fills in first. The framework's image component
    // scales its picture again in every paint, and its pixels then depend, by a unit here and
    // there, on where the clip starts: the whole paint is the reference.
    const auto picture = rowCodedImage (249, 472);
    const auto wide = rowCodedImage (550, 472);

    struct Case { const char* name; juce::Image picture; juce::Rectangle<int> bounds; };
    const Case cases[] = {
        { "exactSize", picture, { 0, 0, 249, 472 } },
        { "centredInAWiderPage", picture, { 0, 0, 350, 472 } },        // half a pixel off the grid
        { "scaledDownIntoThePage", wide, { 0, 0, 350, 472 } },         // 350 x 300.4, 85.8 down
    };

    for (const auto& c : cases)
    {
        PictureArea area;
        juce::ImageComponent plain;

        for (auto* component : std::initializer_list<juce::ImageComponent*> { &area, &plain })
        {
            component->setImage (c.picture);
            component->setBounds (c.bounds);
        }

        auto paintedOverBlack = [&] (juce::Component& component, juce::Rectangle<int> clip)
        {
            juce::Image image (juce::Image::ARGB, c.bounds.getWidth(), c.bounds.getHeight(), false);
            image.clear (image.getBounds(), juce::Colours::black);
            juce::Graphics g (image);
            g.reduceClipRegion (clip);
            component.paintEntireComponent (g, true);
            return image;
        };

        const auto whole = paintedOverBlack (plain, c.bounds);

        for (const auto clip : { c.bounds, juce::Rectangle<int> (58, 100, 25, 7), juce::Rectangle<int> (141, 70, 36, 60),
                                 juce::Rectangle<int> (240, 380, 40, 100), juce::Rectangle<int> (0, 0, 1, 1) })
        {
            SCOPED_TRACE (std::string (c.name) + " clipped to " + clip.toString().toStdString());
            const auto partial = paintedOverBlack (area, clip);
            int differing = 0;

            for (int y = clip.getY(); y < clip.getBottom(); ++y)
                for (int x = clip.getX(); x < clip.getRight(); ++x)
                    if (c.bounds.contains (x, y) && partial.getPixelAt (x, y).getARGB() != whole.getPixelAt (x, y).getARGB())
                        ++differing;

            EXPECT_EQ (differing, 0);
        }
    }
}

TEST (PictureAreaPaint, FollowsANewPictureAndANewSize)
{
    PictureArea area;
    area.setBounds (0, 0, 350, 472);
    area.setImage (solidImage (249, 472, red));
    const auto redOne = snapshotOf (area);

    area.setImage (solidImage (249, 472, imagetest::blue));
    const auto blueOne = snapshotOf (area);
    EXPECT_EQ (blueOne.getPixelAt (175, 236).getARGB(), imagetest::blue.getARGB());
    EXPECT_EQ (redOne.getPixelAt (175, 236).getARGB(), red.getARGB());

    area.setBounds (0, 0, 249, 472);
    EXPECT_EQ (snapshotOf (area).getPixelAt (0, 0).getARGB(), imagetest::blue.getARGB());
}

//==============================================================================
// The whole editor, tick by tick.

class EditorRepaints : public editortest::EditorFixture
{
protected:
    /** Where each visible component inside the editor lies, in the editor's coordinates. */
    std::map<juce::Component*, juce::Rectangle<int>> placesOfShownComponents()
    {
        std::map<juce::Component*, juce::Rectangle<int>> places;
        std::function<void (juce::Component&)> visit = [&] (juce::Component& c)
        {
            for (auto* child : c.getChildren())
            {
                if (child->isVisible())
                {
                    places[child] = editor->getLocalArea (child, child->getLocalBounds());
                    visit (*child);
                }
            }
        };

        visit (*editor);
        return places;
    }

    /** One tick; checks that repainting only what it asked for shows what a full paint shows.
        An editor in a window also repaints where a component moved from and to (the framework
        does that only for components on screen, which these are not): those areas are added. */
    juce::RectangleList<int> checkedTick (const std::string& step)
    {
        SCOPED_TRACE (step);
        juce::RectangleList<int> areas;
        recordRepaints (*editor, areas);

        const auto placesBefore = placesOfShownComponents();
        const auto before = paintedAsTheWindowDoes (*editor, {});
        tick();
        const auto after = paintedAsTheWindowDoes (*editor, {});

        for (const auto& [component, place] : placesOfShownComponents())
        {
            const auto old = placesBefore.find (component);

            if (old != placesBefore.end() && old->second != place)
            {
                areas.add (old->second);
                areas.add (place);
            }
        }

        const auto repainted = repaintedAsTheWindowDoes (*editor, before, areas, {});
        EXPECT_EQ (differingPixels (repainted, after), 0)
            << "changed pixels outside the repainted areas, or painted otherwise there, within "
            << differingArea (repainted, after).toString();
        editor->setCachedComponentImage (nullptr);
        return areas;
    }
};

TEST_F (EditorRepaints, EveryTickRepaintsEveryPixelItChanges)
{
    prepare();
    processor.manualRun = 1;
    checkedTick ("first tick");

    // Loudness that rises, jumps and falls, on changing channels, so that every meter, value,
    // the histogram and the alarms change; ticks with no new block in between.
    const struct { int blocks; double peakDb; editortest::Channels channels; } programme[] = {
        { 8, -30.0, editortest::allChannels }, { 8, -20.0, editortest::allChannels }, { 8, -12.0, editortest::stereo },
        { 4, -2.0, editortest::leftOnly }, { 8, -40.0, editortest::allChannels }, { 0, 0.0, {} },
        { 12, -23.0, editortest::allChannels }, { 8, -18.0, editortest::stereo }, { 0, 0.0, {} },
        { 6, -0.5, editortest::allChannels }, { 20, -26.0, editortest::allChannels }, { 10, -60.0, editortest::leftOnly },
    };

    int step = 0;

    for (int round = 0; round < 3; ++round)
    {
        for (const auto& p : programme)
        {
            if (p.blocks > 0)
                play (p.blocks, p.peakDb, p.channels);

            checkedTick ("tick " + std::to_string (++step));
        }
    }

    // The statistics page, shown: its values change too.
    editor->pageTabBar.setCurrentTabIndex (1);
    editortest::deliverAsync();

    for (const auto& p : programme)
    {
        if (p.blocks > 0)
            play (p.blocks, p.peakDb, p.channels);

        checkedTick ("statistics page, tick " + std::to_string (++step));
    }
}

TEST_F (EditorRepaints, ASteadyRecordRepaintsNothing)
{
    prepare();
    processor.manualRun = 1;
    play (40, -20.0, editortest::allChannels);

    // The pointer and the band glide to their places, the true-peak bars settle and their hold
    // lines fall onto them: then nothing shown changes until a new block comes. (Ticks that go
    // on for longer than a second without a block show silence in the live readings: the test
    // waits for that, so that it does not begin while a check runs.)
    while (! processor.isWithoutAudio())
        juce::Thread::sleep (50);

    tick (300);

    for (int i = 0; i < 20; ++i)
    {
        const auto areas = checkedTick ("steady tick " + std::to_string (i));
        EXPECT_TRUE (areas.isEmpty()) << "repainted " << areas.getBounds().toString();
    }

    // New blocks, more than a frame of the elapsed time (at 24 frames a second): that changes
    // at least, and is repainted.
    play (5, -20.0, editortest::allChannels);
    EXPECT_FALSE (checkedTick ("after a new block").isEmpty());
}

TEST_F (EditorRepaints, AnIdleMeterRepaintsNothing)
{
    // Nothing measured, no audio: after the first ticks set everything up, ticks repaint nothing.
    tick (3);

    for (int i = 0; i < 10; ++i)
    {
        const auto areas = checkedTick ("idle tick " + std::to_string (i));
        EXPECT_TRUE (areas.isEmpty()) << "repainted " << areas.getBounds().toString();
    }
}

TEST_F (EditorRepaints, AnAreaTheWindowSystemExposesShowsWhatAWholePaintShows)
{
    // A dialog or another window over the meter goes: the window system asks for the area it
    // covered. Painted at that area's origin and clip, over the dead window's pixels, it must show
    // exactly what a paint of the whole editor shows, on every page, with every meter moved.
    prepare();
    processor.manualRun = 1;
    play (30, -20.0, editortest::allChannels);
    play (6, -3.0, editortest::stereo);
    tick (5);

    // Everything drawn from pictures (the meters, the histogram) shows exactly the pixels of a
    // whole paint; what the look-and-feel draws anti-aliased (label boxes, buttons, tabs, text)
    // may differ by a level at the exposed area's edges, where the framework clips its shapes.
    for (int page = 0; page < 4; ++page)
    {
        editor->pageTabBar.setCurrentTabIndex (page);
        editortest::deliverAsync();
        tick();

        for (const auto place : { juce::Point<int> (0, 0), juce::Point<int> (275, 164) })   // kiosk mode: centred
        {
            const auto whole = paintedAsTheWindowDoes (*editor, place);
            const auto stale = solidImage (editor->getWidth(), editor->getHeight(), juce::Colours::magenta);
            std::vector<juce::Rectangle<int>> pictures;

            for (juce::Component* c : std::initializer_list<juce::Component*> { &editor->histogram, &editor->momentaryMeter,
                                                                                &editor->rangeBand, &editor->shortTermPointer })
                pictures.push_back (editor->getLocalArea (c, c->getLocalBounds()));

            if (page == 0)
                for (auto& meter : editor->tpMeters)
                    pictures.push_back (editor->getLocalArea (&meter, meter.getLocalBounds()));

            for (const auto& areas : exposedAreas (editor->getLocalBounds(), 8, page))
            {
                SCOPED_TRACE ("page " + std::to_string (page) + " at " + place.toString().toStdString()
                              + ", exposed " + areas.getBounds().toString().toStdString());
                auto expected = stale.createCopy();
                {
                    juce::Graphics g (expected);
                    g.reduceClipRegion (areas);
                    g.drawImageAt (whole, 0, 0);
                }

                const auto shown = repaintedAsTheWindowDoes (*editor, stale, areas, place);
                int largest = 0, inPictures = 0;

                for (int y = 0; y < shown.getHeight(); ++y)
                {
                    for (int x = 0; x < shown.getWidth(); ++x)
                    {
                        const auto difference = levelsApart (shown.getPixelAt (x, y), expected.getPixelAt (x, y));

                        if (difference == 0)
                            continue;

                        largest = std::max (largest, difference);

                        for (const auto& picture : pictures)
                            if (picture.contains (x, y))
                                ++inPictures;
                    }
                }

                EXPECT_EQ (inPictures, 0) << "the meters and the histogram show their pictures' own pixels";
                EXPECT_LE (largest, maxLevelsApartAtExposedEdges);
            }
        }
    }
}

TEST_F (EditorRepaints, AreasThatPaintAllOfThemselvesAreOpaque)
{
    EXPECT_TRUE (editor->isOpaque());
    EXPECT_TRUE (editor->histogramPanel.isOpaque());
    EXPECT_TRUE (editor->histogram.isOpaque());
    EXPECT_TRUE (editor->mainPanel.isOpaque());
    EXPECT_TRUE (editor->tpBackground.isOpaque());
    EXPECT_TRUE (editor->shortTermPointer.isOpaque());
    EXPECT_TRUE (editor->rangeBand.isOpaque());

    // Their pictures are smaller than the meters: the panel shows at the edge.
    EXPECT_FALSE (editor->momentaryMeter.isOpaque());
    EXPECT_FALSE (editor->tpMeters[0].isOpaque());

    // Pages whose pictures do not fill them.
    EXPECT_FALSE (editor->settingsPage.isOpaque());
    EXPECT_FALSE (editor->statisticsPage.isOpaque());
    EXPECT_FALSE (editor->tpMeterPage.isOpaque());
}

} // namespace
