#include "TARNJuceArrowVU.h"

using MeterDrawing::clampedToUnit;

TARNJuceArrowVU::TARNJuceArrowVU (juce::Image backgroundImage, juce::Image arrowImage)
    : background (std::move (backgroundImage)),
      arrow (std::move (arrowImage))
{
    setName ("ArrowVUMeter");
}

TARNJuceArrowVU::~TARNJuceArrowVU() = default;

int TARNJuceArrowVU::pointerTop() const noexcept
{
    // The pointer's middle row sits on the position: at 0 on the bottom edge, at 1 on the top.
    const int h = getHeight();
    return h - arrow.getHeight() / 2 - (int) ((float) h * value);
}

void TARNJuceArrowVU::setValue (float newValue)
{
    const float v = clampedToUnit (newValue);

    if (v != value)
    {
        const int topBefore = pointerTop();
        value = v;
        const int topAfter = pointerTop();

        // The pointer's rows where it was and where it is now (none when it stays on its row).
        if (topAfter != topBefore)
            repaintRows ({ juce::jmin (topBefore, topAfter), juce::jmax (topBefore, topAfter) + arrow.getHeight() });
        else
            repaintRows ({});
    }
}

void TARNJuceArrowVU::resized()
{
    updateOpacity (background);
}

void TARNJuceArrowVU::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();

    if (! MeterDrawing::drawBackground (g, background, w, h))
        return;

    g.drawImageAt (arrow, 0, pointerTop(), false);
}
