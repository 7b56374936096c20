#include "TARNJuceLRVU.h"

using MeterDrawing::clampedToUnit;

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

void TARNJuceLRVU::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    if (! MeterDrawing::drawBackground (g, background, w, h))
        return;

    const int lo = (int) (lowValue * (float) h);
    const int hi = (int) ((float) h * highValue);

    // An empty or inverted band (high at or below low) shows nothing.
    if (hi <= lo)
        return;

    MeterDrawing::drawRows (g, foreground, h - hi, w, hi - lo);
}
