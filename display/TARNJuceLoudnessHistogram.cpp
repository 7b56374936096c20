#include "TARNJuceLoudnessHistogram.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Nearest whole pixel, halves to the even neighbour (the default rounding mode).
    int32_t nearestPixel (double x) noexcept
    {
        return (int32_t) std::nearbyint (x);
    }
}

TARNJuceLoudnessHistogram::TARNJuceLoudnessHistogram (juce::Colour momentary,
                                                      juce::Colour shortTerm,
                                                      juce::Colour overThreshold)
    : shortTermColour (shortTerm),
      momentaryColour (momentary),
      overThresholdColour (overThreshold)
{
}

TARNJuceLoudnessHistogram::~TARNJuceLoudnessHistogram() = default;

void TARNJuceLoudnessHistogram::setStandardAndScale (LoudnessRangesConverter::StandardsAndScales scale)
{
    if ((int32_t) scale == displayedScale)
        return;

    converter.setSandardAndScale (scale);
    initBackgroundImage();
    displayedScale = (int32_t) scale;
}

void TARNJuceLoudnessHistogram::resized()
{
    width = getWidth();
    height = getHeight();

    plotWidth = width - 2;
    plotHeight = height - 2;
    frameThickness = 1;
    plotLeft = 1;
    plotRight = width - 2;
    plotTop = 1;
    plotBottom = height - 2;

    initBackgroundImage();
}

void TARNJuceLoudnessHistogram::initBackgroundImage()
{
    // An image of no area cannot exist; until the component has a size there is no grid and a
    // paint fills the (empty) rectangle with the background colour.
    if (width <= 0 || height <= 0)
    {
        gridImage.reset();
        return;
    }

    gridImage = std::make_unique<juce::Image> (juce::Image::RGB, width, height, true);
    juce::Graphics g (*gridImage);

    g.setColour (backgroundColour);
    g.fillAll();

    // Without a scale there is nothing to mark: background only.
    if (! hasScale())
        return;

    g.setColour (gridColour);
    g.setOpacity (0.25f);
    g.drawRect (0, 0, width, height, frameThickness);

    g.setOpacity (0.15f);
    g.drawVerticalLine (width / 2, 0.0f, (float) height);

    // The ticks span plotHeight - 1 pixels, so a tick may sit one row below the bin of the
    // same loudness.
    for (const double p : converter.tickPositions)
    {
        const int y = plotBottom - nearestPixel ((plotHeight - 1) * p);
        g.drawHorizontalLine (y, (float) plotLeft, (float) (plotRight + 1));
    }
}

void TARNJuceLoudnessHistogram::setDisplayedValues (std::vector<float> values, std::vector<float> counters)
{
    if (values.size() != counters.size())
        return;

    // Positions are only defined on a scale; bins given before one is chosen are dropped.
    if (! hasScale())
        return;

    keptValues.clear();
    keptCounts.clear();

    const double lowest = converter.minValue;
    const double highest = std::max (converter.maxValue, converter.minValue);

    for (size_t i = 0; i < values.size(); ++i)
    {
        const double value = (double) values[i];

        if (lowest <= value && value <= highest)
        {
            keptValues.push_back (value);
            keptCounts.push_back ((double) counters[i]);
        }
    }

    double largest = 0.0;
    for (const double c : keptCounts)
        largest = std::max (largest, c);

    if (largest != 0.0)
    {
        const double scaleBy = 1.0 / largest;
        for (double& c : keptCounts)
            c *= scaleBy;
    }

    barY.clear();
    barLength.clear();

    for (size_t i = 0; i < keptValues.size(); ++i)
    {
        const double pos = converter.convertToPosition (keptValues[i]);
        barY.push_back (plotBottom - nearestPixel (plotHeight * pos));
        barLength.push_back ((int32_t) (plotLeft + plotWidth * keptCounts[i]));
    }
}

void TARNJuceLoudnessHistogram::paint (juce::Graphics& g)
{
    if (gridImage != nullptr)
    {
        g.drawImage (*gridImage, 0, 0, width, height, 0, 0, width, height);
    }
    else
    {
        g.setColour (backgroundColour);
        g.fillRect (0, 0, width, height);
    }

    if (! hasScale())
        return;

    const juce::Colour colour = mode == 0 ? momentaryColour : shortTermColour;
    const double threshold = (double) (mode == 0 ? momentaryThreshold : shortTermThreshold);

    const float right = (float) plotRight;
    const float outside = (float) (plotRight + 1);

    juce::Path outline, below, over;
    outline.startNewSubPath (outside, (float) plotBottom);
    below.startNewSubPath (right, (float) plotBottom);

    bool reached = false;
    float junction = 0.0f;

    for (size_t i = 0; i < keptValues.size(); ++i)
    {
        const float x = (float) (plotRight + 1 - barLength[i]);
        const float y = (float) barY[i];

        outline.lineTo (x, y);

        if (keptValues[i] < threshold)
        {
            below.lineTo (x, y);
            continue;
        }

        if (! reached)
        {
            // The first bin at or above the threshold closes the lower area and opens the
            // upper one at the same height, so the two fills meet without a gap.
            reached = true;
            below.lineTo (x, y);
            junction = y;
            over.startNewSubPath (right, y);
        }

        over.lineTo (x, y);
    }

    outline.lineTo (outside, (float) plotTop);
    outline.closeSubPath();

    below.lineTo (right, junction);
    below.closeSubPath();

    g.setColour (colour);
    g.setOpacity (0.5f);
    g.strokePath (outline, juce::PathStrokeType (2.0f));

    // A junction on the top row counts as no bin over the threshold: the over area would only
    // be a sliver along the top edge.
    if (reached && junction != 0.0f)
    {
        over.lineTo (right, (float) plotTop);
        over.closeSubPath();

        g.setColour (overThresholdColour);
        g.setOpacity (0.25f);
        g.fillPath (over);
    }

    g.setColour (colour);
    g.setOpacity (0.25f);
    g.fillPath (below);
}
