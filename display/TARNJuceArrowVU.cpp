#include "TARNJuceArrowVU.h"

using MeterDrawing::clampedToUnit;

TARNJuceArrowVU::TARNJuceArrowVU (juce::Image backgroundImage, juce::Image arrowImage)
    : background (std::move (backgroundImage)),
      arrow (std::move (arrowImage))
{
    setName ("ArrowVUMeter");
}

TARNJuceArrowVU::~TARNJuceArrowVU() = default;

void TARNJuceArrowVU::setValue (float newValue)
{
    const float v = clampedToUnit (newValue);

    if (v != value)
    {
        value = v;
        repaint();
    }
}

void TARNJuceArrowVU::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    if (! MeterDrawing::drawBackground (g, background, w, h))
        return;

    // The pointer's middle row sits on the position: at 0 on the bottom edge, at 1 on the top.
    const int y = h - arrow.getHeight() / 2 - (int) ((float) h * value);
    g.drawImageAt (arrow, 0, y, false);
}
