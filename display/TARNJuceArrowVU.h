#pragma once

#include "MeterDrawing.h"

/** A pointer meter: a pointer picture that slides along a background picture. The pointer's
    vertical middle marks the position (0 on the bottom edge, 1 on the top edge), so half of it
    lies outside the component at either end. No timer and no smoothing: the owner passes
    positions that are already smoothed. */
class TARNJuceArrowVU : public RepaintingMeterComponent
{
public:
    TARNJuceArrowVU (juce::Image background, juce::Image arrow);
    ~TARNJuceArrowVU() override;

    /** The new position, clamped to 0..1; when it changed, one repaint over the rows the pointer
        leaves and takes (none when it stays on its row). */
    void setValue (float newValue);

    void paint (juce::Graphics& g) override;
    void resized() override;

    float getValue() const noexcept                   { return value; }
    const juce::Image& getBackground() const noexcept { return background; }
    const juce::Image& getArrow() const noexcept      { return arrow; }

private:
    /** The row of the pointer's top edge (may lie above the component). */
    int pointerTop() const noexcept;

    float value = 0.0f;
    juce::Image background;
    juce::Image arrow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TARNJuceArrowVU)
};
