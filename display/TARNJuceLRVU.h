#pragma once

#include "MeterDrawing.h"

/** A range-band meter: the part of a foreground picture between a low and a high position
    (fractions of the height from the bottom edge) drawn over a background picture. No timer and
    no smoothing: the owner passes positions that are already smoothed. */
class TARNJuceLRVU : public RepaintingMeterComponent
{
public:
    TARNJuceLRVU (juce::Image background, juce::Image foreground);
    ~TARNJuceLRVU() override;

    /** Both edges, each clamped to 0..1; when either changed, repaints once, over the rows that
        enter or leave the band. A low edge above the high one is stored as given and shows no
        band. */
    void setValues (float low, float high);

    void paint (juce::Graphics& g) override;
    void resized() override;

    float getLowValue() const noexcept                { return lowValue; }
    float getHighValue() const noexcept               { return highValue; }
    const juce::Image& getBackground() const noexcept { return background; }
    const juce::Image& getForeground() const noexcept { return foreground; }

private:
    /** The rows the band shows (empty when high is at or below low). */
    juce::Range<int> bandRows() const noexcept;

    float lowValue = 0.0f;
    float highValue = 0.0f;
    juce::Image background;
    juce::Image foreground;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TARNJuceLRVU)
};
