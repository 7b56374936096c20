#include "TARNJuceLoudnessHistogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
    // Nearest whole pixel, halves to the even neighbour (the default rounding mode).
    int32_t nearestPixel (double x) noexcept
    {
        return (int32_t) std::nearbyint (x);
    }

    // How far the drawing of a bin's point reaches beyond the rows of its two neighbours: the
    // outline's mitered joints (at most three stroke widths, 6 pixels), half the stroke and the
    // anti-aliased edge.
    constexpr int32_t rowsBeyondNeighbours = 8;
}

TARNJuceLoudnessHistogram::TARNJuceLoudnessHistogram (juce::Colour momentary,
                                                      juce::Colour shortTerm,
                                                      juce::Colour overThreshold)
    : shortTermColour (shortTerm),
      momentaryColour (momentary),
      overThresholdColour (overThreshold)
{
    // Every paint covers the whole component: the grid image, or the background colour.
    setOpaque (true);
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

    wholePictureNew = true;
    pictureCurrent = false;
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
    changedArea = {};

    if (values.size() != counters.size())
        return;

    // Positions are only defined on a scale; bins given before one is chosen are dropped.
    if (! hasScale())
        return;

    pictureCurrent = false;
    const auto valuesBefore = keptValues;
    const auto rowsBefore = barY;
    const auto lengthsBefore = barLength;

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

    findChangedArea (valuesBefore, rowsBefore, lengthsBefore);
}

void TARNJuceLoudnessHistogram::findChangedArea (const std::vector<double>& valuesBefore,
                                                 const std::vector<int32_t>& rowsBefore,
                                                 const std::vector<int32_t>& lengthsBefore)
{
    const bool sameBins = valuesBefore == keptValues && rowsBefore == barY;

    if (wholePictureNew || ! sameBins || dataColour != modeColour() || dataThreshold != modeThreshold())
    {
        changedArea = getLocalBounds();
    }
    else
    {
        // The same bins on the same rows, some with other lengths. The outline and both areas
        // are drawn through the bins' points in order, so a point that moves changes only the
        // lines to its neighbours (the first bin's neighbour below is the bottom corner, the
        // last bin's above the top corner) and the joints at their ends.
        int32_t top = std::numeric_limits<int32_t>::max();
        int32_t bottom = std::numeric_limits<int32_t>::min();
        const size_t n = barY.size();

        for (size_t i = 0; i < n; ++i)
        {
            if (barLength[i] == lengthsBefore[i])
                continue;

            const int32_t below = i > 0 ? barY[i - 1] : plotBottom;
            const int32_t above = i + 1 < n ? barY[i + 1] : plotTop;
            top = std::min ({ top, below, above, barY[i] });
            bottom = std::max ({ bottom, below, above, barY[i] });
        }

        if (top <= bottom)
            changedArea = juce::Rectangle<int>::leftTopRightBottom (0, top - rowsBeyondNeighbours, width,
                                                                    bottom + 1 + rowsBeyondNeighbours)
                              .getIntersection (getLocalBounds());
    }

    wholePictureNew = false;
    dataColour = modeColour();
    dataThreshold = modeThreshold();
}

void TARNJuceLoudnessHistogram::paint (juce::Graphics& g)
{
    if (width <= 0 || height <= 0)
        return;

    if (pictureIsOutdated())
        drawPicture();

    // The picture's own pixels, 1:1, only where the clip asks: a repaint of any part, at whatever
    // origin and clip the window's repaint uses, shows exactly what a whole paint shows (the
    // anti-aliased outline drawn straight into a clipped context differs at the clip's edges).
    const auto area = getLocalBounds().getIntersection (g.getClipBounds());

    if (! area.isEmpty())
    {
        g.setOpacity (1.0f);
        g.drawImage (picture, area.getX(), area.getY(), area.getWidth(), area.getHeight(),
                     area.getX(), area.getY(), area.getWidth(), area.getHeight(), false);
    }
}

bool TARNJuceLoudnessHistogram::pictureIsOutdated() const noexcept
{
    return ! pictureCurrent || picture.getWidth() != width || picture.getHeight() != height
           || pictureColour != modeColour() || pictureThreshold != modeThreshold();
}

void TARNJuceLoudnessHistogram::drawPicture()
{
    if (picture.getWidth() != width || picture.getHeight() != height)
        picture = juce::Image (juce::Image::ARGB, width, height, true);

    pictureCurrent = true;
    pictureColour = modeColour();
    pictureThreshold = modeThreshold();

    juce::Graphics g (picture);
    drawHistogram (g);
}

void TARNJuceLoudnessHistogram::drawHistogram (juce::Graphics& g) const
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

    const juce::Colour colour = modeColour();
    const double threshold = modeThreshold();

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
