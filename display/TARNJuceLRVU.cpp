#include "TARNJuceLRVU.h"

namespace
{
    float clampedToUnit (float v) noexcept
    {
        if (v < 0.0f)
            return 0.0f;
        if (v > 1.0f)
            return 1.0f;
        return v;
    }
}

TARNJuceLRVU::TARNJuceLRVU (juce::Image backgroundImage, juce::Image foregroundImage)
    : background (std::move (backgroundImage)),
      foreground (std::move (foregroundImage))
{
    setName ("LRVUMeter");
}

TARNJuceLRVU::~TARNJuceLRVU() = default;

void TARNJuceLRVU::setValues (float low, float high)
{
    const float lo = clampedToUnit (low);
    const float hi = clampedToUnit (high);
    bool changed = false;

    if (lo != lowValue)
    {
        lowValue = lo;
        changed = true;
    }

    if (hi != highValue)
    {
        highValue = hi;
        changed = true;
    }

    if (changed)
        repaint();
}

void TARNJuceLRVU::setBounds (int x, int y, int width, int height)
{
    juce::Component::setBounds (x, y, width, height);
    repaint();
}

void TARNJuceLRVU::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.setOpacity (1.0f);

    if (w <= 0 || h <= 0)
        return;

    g.drawImage (background, 0, 0, w, h, 0, 0, w, h, false);

    const int lo = (int) (lowValue * (float) h);
    const int hi = (int) ((float) h * highValue);

    // An empty or inverted band (high at or below low) shows nothing.
    if (hi <= lo)
        return;

    g.drawImage (foreground, 0, h - hi, w, hi - lo, 0, h - hi, w, hi - lo, false);
}
