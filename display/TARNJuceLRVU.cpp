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
    const auto rowsBefore = bandRows();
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

    // One repaint over the rows that enter or leave the band (none when both edges stay on
    // their rows); the rows that stay in it, or out of it, show the same pixels.
    if (changed)
        repaintRows (MeterDrawing::changedRows (rowsBefore, bandRows()));
}

juce::Range<int> TARNJuceLRVU::bandRows() const noexcept
{
    const int h = getHeight();
    const int lo = (int) (lowValue * (float) h);
    const int hi = (int) ((float) h * highValue);

    // An empty or inverted band (high at or below low) shows nothing.
    if (hi <= lo)
        return {};

    return { h - hi, h - lo };
}

void TARNJuceLRVU::resized()
{
    updateOpacity (background);
}

void TARNJuceLRVU::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    if (! MeterDrawing::drawBackground (g, background, w, h))
        return;

    const auto rows = bandRows();

    if (! rows.isEmpty())
        MeterDrawing::drawRows (g, foreground, rows.getStart(), w, rows.getLength());
}
