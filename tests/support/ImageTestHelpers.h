#pragma once

// Picture and repaint helpers for the display tests: plain and row-coded pictures, the runs of
// rows of a painted image that show a colour or a picture, component snapshots, and a counter of
// a component's repaint requests.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace imagetest
{
    using Runs = std::vector<std::pair<int, int>>;   // first and last row of each run, inclusive

    inline const juce::Colour red (0xffff0000);
    inline const juce::Colour blue (0xff0000ff);
    inline const juce::Colour black (0xff000000);

    inline juce::Image solidImage (int w, int h, juce::Colour colour)
    {
        juce::Image image (juce::Image::ARGB, w, h, false);
        image.clear (image.getBounds(), colour);
        return image;
    }

    /** Every row its own opaque colour (never pure red or black, nor pure blue above row 48895):
        an area taken from the wrong rows, or stretched, shows. */
    inline juce::Colour rowColour (int row)
    {
        return juce::Colour::fromRGB (0, (juce::uint8) (row & 0xff), (juce::uint8) (0x40 | (row >> 8)));
    }

    inline juce::Image rowCodedImage (int w, int h)
    {
        juce::Image image (juce::Image::ARGB, w, h, false);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                image.setPixelAt (x, y, rowColour (y));

        return image;
    }

    /** True when every pixel of the row has exactly the expected colour for its column. */
    inline bool rowMatches (const juce::Image& image, int row, const std::function<juce::Colour (int x)>& expected)
    {
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, row).getARGB() != expected (x).getARGB())
                return false;

        return true;
    }

    /** True when row `row` of `image` shows the picture's own pixels of that row, at the same
        place. */
    inline bool rowShowsPicture (const juce::Image& image, int row, const juce::Image& picture)
    {
        return row < picture.getHeight()
            && rowMatches (image, row, [&] (int x) { return picture.getPixelAt (x, row); });
    }

    /** The runs of consecutive rows, out of 0..numRows-1, for which the predicate holds. */
    inline Runs runsOf (int numRows, const std::function<bool (int row)>& predicate)
    {
        Runs runs;

        for (int row = 0; row < numRows; ++row)
        {
            if (! predicate (row))
                continue;

            if (! runs.empty() && runs.back().second == row - 1)
                runs.back().second = row;
            else
                runs.emplace_back (row, row);
        }

        return runs;
    }

    /** Rows of `image` that show the foreground's own pixels at the same place. */
    inline Runs foregroundRows (const juce::Image& image, const juce::Image& foreground)
    {
        return runsOf (image.getHeight(), [&] (int row) { return rowShowsPicture (image, row, foreground); });
    }

    /** Rows of `image` that are entirely the one colour. */
    inline Runs rowsOfColour (const juce::Image& image, juce::Colour colour)
    {
        return runsOf (image.getHeight(), [&] (int row)
        {
            return rowMatches (image, row, [&] (int) { return colour; });
        });
    }

    /** The rows of 0..numRows-1 outside every run. */
    inline Runs complementOf (const Runs& runs, int numRows)
    {
        return runsOf (numRows, [&] (int row)
        {
            for (auto& run : runs)
                if (row >= run.first && row <= run.second)
                    return false;
            return true;
        });
    }

    inline std::string describe (juce::Colour c)
    {
        return c.toDisplayString (true).toStdString();
    }

    /** The whole component painted, with its children, at scale 1. */
    inline juce::Image snapshotOf (juce::Component& component)
    {
        return component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    }

    /** The component's own paint() into a transparent image of its size, through a context whose
        brush is a fully transparent colour: pictures that are drawn in their own colours at full
        opacity show unchanged. */
    inline juce::Image paintedUnderTransparentBrush (juce::Component& component)
    {
        juce::Image target (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
        {
            juce::Graphics g (target);
            g.setColour (blue.withAlpha (0.0f));
            component.paint (g);
        }
        return target;
    }

    /** Counts the component's repaint requests: with a cached image in place the framework
        reports every repaint() to it, which works without a window or a message loop. */
    struct RepaintCounter : juce::CachedComponentImage
    {
        explicit RepaintCounter (int& counterToUse) : counter (counterToUse) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { ++counter; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++counter; return true; }
        void releaseResources() override {}
        int& counter;
    };

    /** Makes the component visible, counts its repaint requests into `counter` from now on
        (the component owns the counter object) and sets the count to 0. */
    inline void countRepaints (juce::Component& component, int& counter)
    {
        component.setVisible (true);
        component.setCachedComponentImage (new RepaintCounter (counter));
        counter = 0;
    }

    /** Collects the areas a component asks to have repainted, its own and its children's, in its
        own coordinates. Like RepaintCounter it works without a window or a message loop, and it
        leaves the component's own snapshots alone (a cached image is only used when a parent
        paints the component). */
    struct RepaintRecorder : juce::CachedComponentImage
    {
        RepaintRecorder (juce::Component& c, juce::RectangleList<int>& r) : component (c), areas (r) {}
        void paint (juce::Graphics&) override {}
        bool invalidateAll() override { areas.add (component.getLocalBounds()); return true; }
        bool invalidate (const juce::Rectangle<int>& area) override { areas.add (area); return true; }
        void releaseResources() override {}
        juce::Component& component;
        juce::RectangleList<int>& areas;
    };

    /** Makes the component visible and collects its repaint areas into `areas` from now on. */
    inline void recordRepaints (juce::Component& component, juce::RectangleList<int>& areas)
    {
        component.setVisible (true);
        component.setCachedComponentImage (new RepaintRecorder (component, areas));
        areas.clear();
    }

    /** What the screen shows after the framework has repainted only `areas` of a component that
        showed `before`: in a copy of `before`, the areas cleared (as the framework clears them
        before painting; a snapshot has nothing behind the component) and the component painted
        into them. */
    inline juce::Image repaintedOnly (juce::Component& component, const juce::Image& before,
                                      const juce::RectangleList<int>& areas)
    {
        auto after = before.createCopy();

        if (! areas.isEmpty())
        {
            for (const auto& area : areas)
                after.clear (area);

            juce::Graphics g (after);

            if (g.reduceClipRegion (areas))
                component.paintEntireComponent (g, true);
        }

        return after;
    }

    /** The number of pixels in which two images of the same size differ. */
    inline int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        if (a.getBounds() != b.getBounds())
            return a.getWidth() * a.getHeight() + b.getWidth() * b.getHeight();

        int count = 0;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                    ++count;

        return count;
    }

    /** The smallest rectangle holding every pixel in which two images of the same size differ
        (empty when none does). */
    inline juce::Rectangle<int> differingArea (const juce::Image& a, const juce::Image& b)
    {
        juce::Rectangle<int> area;

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y).getARGB() != b.getPixelAt (x, y).getARGB())
                    area = area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : area.getUnion ({ x, y, 1, 1 });

        return area;
    }

    /** A meter's own setBounds (x, y, width, height) places it and repaints it even when the
        bounds do not change; the framework's Rectangle form is still reachable. */
    template <typename Meter>
    void expectSetBoundsPlacesAndRepaints (Meter& meter, juce::Rectangle<int> bounds)
    {
        meter.setBounds (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight());
        EXPECT_EQ (meter.getBounds(), bounds);

        int repaints = 0;
        countRepaints (meter, repaints);
        // Unchanged: the component alone would not repaint.
        meter.setBounds (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight());
        EXPECT_GE (repaints, 1);

        meter.setBounds (juce::Rectangle<int> (1, 2, 3, 4));
        EXPECT_EQ (meter.getBounds(), juce::Rectangle<int> (1, 2, 3, 4));
    }

    /** The ink box of every glyph of a label's text, as its look-and-feel draws it (the text
        fitted into the label's bounds inside its border), in its parent's coordinates. Blanks
        have no ink and no box. */
    inline std::vector<juce::Rectangle<float>> glyphInk (juce::Label& label)
    {
        auto& lookAndFeel = label.getLookAndFeel();
        const auto font = lookAndFeel.getLabelFont (label);
        const auto area = lookAndFeel.getLabelBorderSize (label).subtractedFrom (label.getLocalBounds()).toFloat();

        juce::GlyphArrangement glyphs;
        glyphs.addFittedText (font, label.getText(), area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                              label.getJustificationType(), juce::jmax (1, (int) (area.getHeight() / font.getHeight())),
                              label.getMinimumHorizontalScale());

        std::vector<juce::Rectangle<float>> boxes;

        for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        {
            juce::Path outline;
            glyphs.getGlyph (i).createPath (outline);

            if (! outline.isEmpty())
                boxes.push_back (outline.getBounds() + label.getPosition().toFloat());
        }

        return boxes;
    }

    /** The pixel columns a run of ink from `left` to `right` touches when drawn anti-aliased. */
    inline juce::Range<int> inkColumns (float left, float right)
    {
        return { (int) std::floor (left), (int) std::ceil (right) };
    }

    /** Names a parameterised case after its record's `name`. */
    template <typename Case>
    std::string caseName (const ::testing::TestParamInfo<Case>& info) { return info.param.name; }
}
