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
TARNJuceVU::ShownRows TARNJuceVU::shownRows() const noexcept
{
    // The same arithmetic as paint(): the rows are truncated from the clamped positions.
    const int h = getHeight();
    ShownRows rows;
    rows.bar = (int) (clampedToUnit (level) * (float) h);

    if (holdEnabled != 0)
        rows.holdLine = (int) ((float) h * clampedToUnit (holdLevel));

    return rows;
}

void TARNJuceVU::repaintChanges (ShownRows before, ShownRows after)
{
    // Every row shows either the background's or the foreground's own pixels of that row: the
    // bar's rows from the bottom, and two rows from the hold line's top. The rows whose choice
    // changes are repainted, in one run from the highest to the lowest (the bar's top and the
    // hold line are near each other: one area draws faster than several).
    const int h = getHeight();
    auto barRows = [h] (int bar) { return juce::Range<int> (h - bar, h); };
    auto lineRows = [h] (int line) { return line != 0 ? juce::Range<int> (h - line, h - line + 2) : juce::Range<int>(); };
    auto showsForeground = [&] (ShownRows shown, int row)
    {
        return barRows (shown.bar).contains (row) || lineRows (shown.holdLine).contains (row);
    };

    // Only rows in these runs can change; of those, the first and the last that do bound the run.
    auto candidates = MeterDrawing::changedRows (barRows (before.bar), barRows (after.bar));

    if (before.holdLine != after.holdLine)
        for (const auto line : { lineRows (before.holdLine), lineRows (after.holdLine) })
            candidates = MeterDrawing::spanOf (candidates, line);

    candidates = candidates.getIntersectionWith ({ 0, h });
    juce::Range<int> rows;

    for (int row = candidates.getStart(); row < candidates.getEnd(); ++row)
        if (showsForeground (before, row) != showsForeground (after, row))
            rows = MeterDrawing::spanOf (rows, { row, row + 1 });

    repaintRows (rows);
}

void TARNJuceVU::setValue (float value)
{
    const auto shownBefore = shownRows();
    const float newValue = clampedToUnit (value);
    level = clampedToUnit (level);
    bool moved = false;

    if (! nearlyEqual (level, newValue))
    {
        moved = true;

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
    }

    level = clampedToUnit (level);
    holdLevel = clampedToUnit (holdLevel);

    // The hold line holds what the meter is given, not the smoothed bar: a peak shorter than the
    // attack is held at its own level. Without ballistics the two are the same.
    if (updateHold (ballisticsEnabled ? newValue : level))
        moved = true;

    // A level or hold line that moved repaints the rows that changed (none when it moved by
    // less than a row); an update that moved neither repaints nothing.
    if (moved)
        repaintChanges (shownBefore, shownRows());
}

bool TARNJuceVU::updateHold (float peak)
{
    if (holdEnabled == 0 || nearlyEqual (peak, holdLevel))
        return false;

    if (peak > holdLevel)
    {
        // A new peak: the line follows it and the wait starts over.
        holdLevel = peak;
        fallStep = 0.005f;
        holdStarted = false;
        holdCounter = 0;
        return true;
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
        return true;
    }

    return false;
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
    if (h - t != 0)
    {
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

    // The bar and the hold line show the new colours at once, wherever they stand.
    repaint();
}

void TARNJuceVU::resized()
{
    updateOpacity (background);
}

void TARNJuceVU::paint (juce::Graphics& g)
{
    holdLevel = clampedToUnit (holdLevel);
    level = clampedToUnit (level);

    const int w = getWidth();
    const int h = getHeight();

    if (! MeterDrawing::drawBackground (g, background, w, h))
        return;

    const auto rows = shownRows();

    if (rows.bar != 0)
        MeterDrawing::drawRows (g, foreground, h - rows.bar, w, rows.bar);

    // A 2-pixel line whose top edge sits at the hold position, in the foreground's own pixels
    // (never without hold: the line is then 0).
    if (rows.holdLine != 0)
        MeterDrawing::drawRows (g, foreground, h - rows.holdLine, w, 2);
}
