#pragma once

// What the picture meters (bar, pointer, range band) share: the clamp of their positions, the
// way they draw their pictures, and a setBounds that always repaints.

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
        for the context's brush). */
    inline void drawRows (juce::Graphics& g, const juce::Image& picture, int top, int width, int numRows)
    {
        g.drawImage (picture, 0, top, width, numRows, 0, top, width, numRows, false);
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
};
