#include "TARNJuceVU.h"

#include <algorithm>
#include <cmath>

namespace
{
    // e as a float, widened: the ballistics' coefficients are powers of this base, so that they
    // come out the same as when computed from the float constant.
    constexpr double floatNearestE = 2.7182817459106445;
}

using MeterDrawing::clampedToUnit;

//==============================================================================
TARNJuceVU::TARNJuceVU (juce::Image backgroundImage, juce::Image foregroundImage,
                        int holdEnabledFlag, int holdTime, int refresh)
    : holdTimeMs (holdTime),
      holdEnabled (holdEnabledFlag),
      background (std::move (backgroundImage)),
      foreground (std::move (foregroundImage))
{
    setName ("VUMeter");
    setUpHold (refresh);
}

TARNJuceVU::TARNJuceVU (juce::Image backgroundImage, juce::Colour below, juce::Colour above,
                        float thresholdPosition, int holdEnabledFlag, int holdTime, int refresh)
    : holdTimeMs (holdTime),
      holdEnabled (holdEnabledFlag),
      belowColour (below),
      aboveColour (above),
      background (std::move (backgroundImage))
{
    setName ("VUMeter");
    setUpHold (refresh);

    // The built image needs no alpha: buildOverImage covers it completely (or leaves it black).
    if (background.isValid())
        builtForeground = std::make_unique<juce::Image> (juce::Image::RGB, background.getWidth(),
                                                         background.getHeight(), false);
    else
        builtForeground = std::make_unique<juce::Image>();

    foreground = *builtForeground;
    threshold = thresholdPosition;
    buildOverImage();
}

TARNJuceVU::~TARNJuceVU()
{
    // The built image goes first; `foreground` only shares its pixels.
    builtForeground.reset();
}

void TARNJuceVU::setUpHold (int refresh)
{
    if (holdEnabled != 0 && refresh != 0)
    {
        refreshMs = refresh;
        holdStarted = false;
        holdCounter = 0;
        holdCount = holdTimeMs / refreshMs;
    }
}

//==============================================================================
bool TARNJuceVU::nearlyEqual (float a, float b) noexcept
{
    const float difference = a - b;
    return std::abs ((double) difference) <= 1.0e-8 * std::abs ((double) a);
}

float TARNJuceVU::coefficientFor (float seconds, double rate) noexcept
{
    if (seconds == 0.0f)
        return 0.0f;

    // A rate of 0 gives minus infinity here, and a coefficient of 0: values pass straight through.
    const auto exponent = (float) (-1.0 / ((double) seconds * rate));
    return (float) std::pow (floatNearestE, (double) exponent);
}

void TARNJuceVU::setAttackTime (float seconds)
{
    attackTime = seconds;
    attackCoefficient = coefficientFor (attackTime, sampleRate);
}

void TARNJuceVU::setReleaseTime (float seconds)
{
    releaseTime = seconds;
    releaseCoefficient = coefficientFor (releaseTime, sampleRate);
}

void TARNJuceVU::setSamplingRate (double rate)
{
    sampleRate = rate;
    attackCoefficient = coefficientFor (attackTime, sampleRate);
    releaseCoefficient = coefficientFor (releaseTime, sampleRate);
}

void TARNJuceVU::setNewHoldTime (int holdTime)
{
    if (refreshMs != 0)
        holdCount = holdTime / refreshMs;
}

//==============================================================================
void TARNJuceVU::setValue (float value)
{
    const float newValue = clampedToUnit (value);
    level = clampedToUnit (level);

    if (! nearlyEqual (level, newValue))
    {
        if (ballisticsEnabled)
        {
            // The envelope jumps up at once and decays by the release factor per update; the
            // shown level follows the envelope through the attack factor.
            envelope = std::max (newValue, (1.0f - releaseCoefficient) * newValue + releaseCoefficient * envelope);
            level = (1.0f - attackCoefficient) * envelope + attackCoefficient * level;
        }
        else
        {
            level = newValue;
        }

        repaint();
    }

    level = clampedToUnit (level);
    holdLevel = clampedToUnit (holdLevel);

    if (holdEnabled == 0 || nearlyEqual (level, holdLevel))
        return;

    if (level > holdLevel)
    {
        // A new peak: the line follows it and the wait starts over.
        holdLevel = level;
        fallStep = 0.005f;
        holdStarted = false;
        holdCounter = 0;
        repaint();
    }
    else if (! holdStarted)
    {
        holdStarted = true;
        holdCounter = 0;
    }
    else if (holdCounter < holdCount)
    {
        ++holdCounter;
    }
    else if (holdLevel != 0.0f && fallStep > 0.0f)
    {
        // May go below 0; the next update or paint clamps it.
        holdLevel -= fallStep;
        fallStep *= 2.0f;
        repaint();
    }
}

//==============================================================================
void TARNJuceVU::buildOverImage()
{
    if (builtForeground == nullptr || ! builtForeground->isValid())
        return;

    auto& image = *builtForeground;
    image.clear (image.getBounds(), juce::Colours::transparentBlack);

    const int h = background.getHeight();
    const int w = background.getWidth();
    const int t = (int) ((float) h * threshold);

    // A threshold at the very top leaves the image black; the meters' thresholds (true-peak
    // positions of -12..0 dBTP) stay well below it.
    if (h - t == 0)
        return;

    juce::Graphics g (image);

    if (t > 0)
    {
        g.setColour (belowColour);
        g.fillRect (0, h - t, w, t);
    }

    if (h - t > 0)
    {
        g.setColour (aboveColour);
        g.fillRect (0, 0, w, h - t);
    }
}

void TARNJuceVU::paint (juce::Graphics& g)
{
    holdLevel = clampedToUnit (holdLevel);
    level = clampedToUnit (level);

    const int w = getWidth();
    const int h = getHeight();

    if (! MeterDrawing::drawBackground (g, background, w, h))
        return;

    const int p = (int) (level * (float) h);

    if (p != 0)
        MeterDrawing::drawRows (g, foreground, h - p, w, p);

    if (holdEnabled != 0)
    {
        // A 2-pixel line whose top edge sits at the hold position, in the foreground's own pixels.
        const int q = (int) ((float) h * holdLevel);

        if (q != 0)
            MeterDrawing::drawRows (g, foreground, h - q, w, 2);
    }
}
