#pragma once

// What the picture meters (bar, pointer, range band) share: the clamp of their positions, the
// way they draw their pictures, a setBounds that always repaints, and what a change of their
// positions repaints: only the rows whose picture changes, so that a refresh redraws a few rows
// of each meter, not the whole meter, and a meter whose background covers it is opaque.

#include <juce_gui_basics/juce_gui_basics.h>

namespace MeterDrawing
{
    /** The value limited to 0..1 (a NaN stays NaN). */
    inline float clampedToUnit (float value) noexcept
    {
        if (value < 0.0f)
            return 0.0f;
        if (value > 1.0f)
            return 1.0f;
        return value;
    }

    /** Draws rows top..top+numRows-1 of the picture onto the same rows, from the left edge,
        `width` columns: unscaled, in the picture's own pixels (its alpha is not used as a mask
        for the context's brush). Only the part inside the context's clip is drawn: the pixels
        are the same, and a repaint of a few rows costs a few rows. */
    inline void drawRows (juce::Graphics& g, const juce::Image& picture, int top, int width, int numRows)
    {
        const auto area = juce::Rectangle<int> (0, top, width, numRows).getIntersection (g.getClipBounds());

        if (! area.isEmpty())
            g.drawImage (picture, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                         area.getX(), area.getY(), area.getWidth(), area.getHeight(), false);
    }

    /** Starts a meter's paint: full opacity whatever the caller's context holds, then the
        background over the whole w x h area. Returns false, drawing nothing, when the area is
        empty. */
    inline bool drawBackground (juce::Graphics& g, const juce::Image& background, int w, int h)
    {
        g.setOpacity (1.0f);

        if (w <= 0 || h <= 0)
            return false;

        drawRows (g, background, 0, w, h);
        return true;
    }

    /** True when the picture, drawn from its top-left corner, covers the whole w x h area with
        fully opaque pixels: a meter whose background does so paints every pixel it owns, and the
        framework then paints nothing behind it. */
    inline bool coversOpaquely (const juce::Image& picture, int w, int h)
    {
        if (w <= 0 || h <= 0 || ! picture.isValid() || picture.getWidth() < w || picture.getHeight() < h)
            return false;

        if (picture.getFormat() == juce::Image::RGB)
            return true;

        if (picture.getFormat() != juce::Image::ARGB)
            return false;

        auto shared = picture;   // the same pixels: the framework reads them through a non-const image
        const juce::Image::BitmapData pixels (shared, 0, 0, w, h, juce::Image::BitmapData::readOnly);

        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (reinterpret_cast<const juce::PixelARGB*> (pixels.getPixelPointer (x, y))->getAlpha() != 0xff)
                    return false;

        return true;
    }

    /** The smallest run covering both runs; an empty run adds nothing. */
    inline juce::Range<int> spanOf (juce::Range<int> a, juce::Range<int> b)
    {
        if (a.isEmpty())
            return b;

        if (b.isEmpty())
            return a;

        return a.getUnionWith (b);
    }

    /** The rows whose picture changes when a run of rows showing one thing, `before`, becomes
        `after` (either may be empty), where the rows both share stay as they are: the smallest
        run covering every row that lies in one but not the other. */
    inline juce::Range<int> changedRows (juce::Range<int> before, juce::Range<int> after)
    {
        if (before == after || (before.isEmpty() && after.isEmpty()))
            return {};

        if (before.isEmpty())
            return after;

        if (after.isEmpty())
            return before;

        const int top = before.getStart() != after.getStart() ? juce::jmin (before.getStart(), after.getStart())
                                                              : juce::jmin (before.getEnd(), after.getEnd());
        const int bottom = before.getEnd() != after.getEnd() ? juce::jmax (before.getEnd(), after.getEnd())
                                                             : juce::jmax (before.getStart(), after.getStart());
        return { top, bottom };
    }
}

/** A meter component whose setBounds (x, y, width, height) places it and repaints it, whether or
    not the bounds changed; the framework's other setBounds forms stay available. */
class RepaintingMeterComponent : public juce::Component
{
public:
    void setBounds (int x, int y, int width, int height)
    {
        juce::Component::setBounds (x, y, width, height);
        repaint();
    }

    using juce::Component::setBounds;

protected:
    /** One repaint of the full-width rows of the run. An empty run (a change that moves nothing
        by a whole row) asks for a repaint of nothing, which the framework drops. */
    void repaintRows (juce::Range<int> rows)
    {
        repaint (0, rows.getStart(), getWidth(), rows.getLength());
    }

    /** Opaque exactly when the background covers the whole component with opaque pixels. */
    void updateOpacity (const juce::Image& background)
    {
        setOpaque (MeterDrawing::coversOpaquely (background, getWidth(), getHeight()));
    }
};
