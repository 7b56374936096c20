#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "TARNLoudnessDomainConverter.h"

#include <cstdint>
#include <memory>
#include <vector>

/** The distribution of the measured momentary or short-term loudness values over the current
    meter scale: loudness runs up the component on the meters' exponential scale, and the number
    of values counted at each loudness grows leftwards from the right edge. The histogram is one
    outline through the points of all bins; the area below the threshold is filled in the mode's
    colour and the area at or above it in a warning colour, over a pre-drawn grid of the scale's
    ticks.

    Nothing is drawn but the background until a scale has been given: bin positions mean nothing
    before that.

    The histogram is drawn into a picture of the component's size, which every paint shows as it
    is: a repaint of part of it, at any origin, shows the same pixels as a paint of the whole. */
class TARNJuceLoudnessHistogram : public juce::Component
{
public:
    TARNJuceLoudnessHistogram (juce::Colour momentaryColour,
                               juce::Colour shortTermColour,
                               juce::Colour overThresholdColour);
    ~TARNJuceLoudnessHistogram() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Changes the scale and redraws the grid; the same scale again does nothing. The owner
        repaints. */
    void setStandardAndScale (LoudnessRangesConverter::StandardsAndScales scale);

    /** Takes the bins (levels in LUFS, rising, and their counts) and rebuilds the bars. Vectors
        of different lengths are ignored, and so is every call made before a scale is set. The
        owner repaints, the area getChangedArea() gives. */
    void setDisplayedValues (std::vector<float> values, std::vector<float> counters);

    /** The part of the picture that the last setDisplayedValues changed: the rows around the
        bins whose bars changed length, the whole component when the scale, the grid, the mode's
        colour or threshold, or the set of bins changed since the bins before; empty when the
        call changed nothing. */
    juce::Rectangle<int> getChangedArea() const noexcept { return changedArea; }

    /** Redraws the grid image: background, frame, centre line and the scale's ticks. */
    void initBackgroundImage();

    // Read access for the owner and for checks.
    int32_t getDisplayedScale() const noexcept { return displayedScale; }
    const juce::Image* getGridImage() const noexcept { return gridImage.get(); }
    const LoudnessRangesConverter& getConverter() const noexcept { return converter; }
    const std::vector<double>& getKeptCounts() const noexcept { return keptCounts; }
    const std::vector<double>& getKeptValues() const noexcept { return keptValues; }
    const std::vector<int32_t>& getBarY() const noexcept { return barY; }
    const std::vector<int32_t>& getBarLength() const noexcept { return barLength; }
    int32_t getPlotLeft() const noexcept { return plotLeft; }
    int32_t getPlotRight() const noexcept { return plotRight; }
    int32_t getPlotTop() const noexcept { return plotTop; }
    int32_t getPlotBottom() const noexcept { return plotBottom; }
    int32_t getPlotWidth() const noexcept { return plotWidth; }
    int32_t getPlotHeight() const noexcept { return plotHeight; }

private:
    /** True once the converter holds a real scale: every scale has ticks, a new converter none. */
    bool hasScale() const noexcept { return ! converter.tickPositions.empty(); }

    void findChangedArea (const std::vector<double>& valuesBefore, const std::vector<int32_t>& rowsBefore,
                          const std::vector<int32_t>& lengthsBefore);

    juce::Colour modeColour() const noexcept { return mode == 0 ? momentaryColour : shortTermColour; }
    double modeThreshold() const noexcept { return (double) (mode == 0 ? momentaryThreshold : shortTermThreshold); }

    /** The whole histogram, grid and drawing, at the component's own origin: every paint shows
        its pixels 1:1, so that no repaint depends on the origin and clip of the window's repaint
        of an area (the anti-aliased outline, drawn straight into a clipped context, would differ
        by a level or two at the clip's edges). Drawn again when it is outdated: new bins, a new
        grid or size, another mode's colour or threshold. */
    juce::Image picture;
    bool pictureCurrent = false;
    juce::Colour pictureColour;
    double pictureThreshold = 0.0;

    bool pictureIsOutdated() const noexcept;
    void drawPicture();
    /** Grid, outline and areas, as they are now, at the context's origin. */
    void drawHistogram (juce::Graphics& g) const;

    /** What setDisplayedValues compares with to find what it changed. */
    juce::Rectangle<int> changedArea;
    bool wholePictureNew = true;
    juce::Colour dataColour;
    double dataThreshold = 0.0;

    std::unique_ptr<juce::Image> gridImage;
    LoudnessRangesConverter converter;
    int32_t displayedScale = -1;

public:
    /** 0: momentary colour and threshold; any other value: the short-term ones. */
    int32_t mode = 0;

private:
    std::vector<double> keptCounts;
    std::vector<double> keptValues;
    std::vector<int32_t> barY;
    std::vector<int32_t> barLength;

    juce::Colour backgroundColour { juce::Colours::black };
    juce::Colour gridColour { juce::Colours::lightgrey };
    juce::Colour shortTermColour;
    juce::Colour momentaryColour;
    juce::Colour overThresholdColour;

    int32_t width = 0, height = 0;
    int32_t plotWidth = 0, plotHeight = 0;
    int32_t frameThickness = 0;
    int32_t plotLeft = 0, plotRight = 0;
    int32_t plotTop = 0, plotBottom = 0;

public:
    /** Thresholds in LUFS ("ML Threshold", "STL Threshold"); the owner writes them and repaints. */
    float momentaryThreshold = 0.0f;
    float shortTermThreshold = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TARNJuceLoudnessHistogram)
};
