#include "TARNJuceArrowVU.h"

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

void TARNJuceArrowVU::setBounds (int x, int y, int width, int height)
{
    juce::Component::setBounds (x, y, width, height);
    repaint();
}

void TARNJuceArrowVU::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const int h = getHeight();
    g.setOpacity (1.0f);

    if (w <= 0 || h <= 0)
        return;

    g.drawImage (background, 0, 0, w, h, 0, 0, w, h, false);

    // The pointer's middle row sits on the position: at 0 on the bottom edge, at 1 on the top.
    const int y = h - arrow.getHeight() / 2 - (int) ((float) h * value);
    g.drawImageAt (arrow, 0, y, false);
}
