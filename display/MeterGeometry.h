#pragma once

// Where the meter display puts things, in pixels. The build-time picture generator draws the
// scale pictures from these numbers and the editor places its widgets with them, so a tick
// printed on a background lines up with the widget drawn over it.

#include <cstdint>

namespace MeterGeometry
{
    /** x, y, width, height of a widget within its parent. */
    struct Bounds
    {
        int x, y, width, height;

        constexpr int right() const noexcept { return x + width; }
        constexpr int bottom() const noexcept { return y + height; }
    };

    /** A run of columns, x0 included, x1 excluded. */
    struct Columns
    {
        int x0, x1;
    };

    /** The first row (from the top of the parent) that a bar meter at meterTop, meterHeight
        pixels high, lights for a display position: the bar widget lights (int) (position x
        height) rows in single precision, the pointer centres its middle row there and the range
        band puts its top edge there. Positions outside 0..1 are clamped as the widgets clamp
        them. A position of 0 gives the row just below the meter (nothing lit). */
    inline int levelTopRow (double position, int meterTop, int meterHeight) noexcept
    {
        float level = (float) position;
        level = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
        return meterTop + meterHeight - (int) (level * (float) meterHeight);
    }

    //==============================================================================
    // The editor: histogram panel, main panel, the page area and the tab bar over its right edge.
    constexpr int editorWidth = 729;
    constexpr int editorHeight = 472;
    constexpr Bounds histogramPanel { 0, 0, 130, 472 };
    constexpr Bounds mainPanel { 130, 0, 249, 472 };
    constexpr Bounds pageArea { 379, 0, 350, 472 };
    constexpr Bounds pageTabBar { 699, 0, 30, 325 };

    //==============================================================================
    // Main panel (coordinates within the panel).
    namespace Main
    {
        constexpr Bounds momentaryMeter { 58, 41, 25, 352 };
        constexpr Bounds rangeBand { 110, 41, 16, 352 };
        constexpr Bounds shortTermPointer { 126, 41, 16, 352 };

        constexpr Bounds unitCaption { 32, 406, 84, 22 };
        constexpr Bounds unitCaptionSubscript { 53, 410, 84, 22 };
        constexpr Bounds peakLed { 210, 37, 20, 20 };
        constexpr Bounds peakCaption { 167, 17, 90, 60 };
        constexpr Bounds elapsedTimeLabel { 154, 285, 84, 60 };
        constexpr Bounds standardLabel { 154, 248, 84, 60 };
        constexpr Bounds playStopButton { 154, 330, 84, 24 };
        constexpr Bounds resetButton { 154, 369, 84, 24 };
        constexpr Bounds integratedValueLabel { 154, 75, 84, 60 };
        constexpr Bounds integratedCaption { 154, 92, 84, 60 };
        constexpr Bounds shortTermValueLabel { 154, 135, 84, 60 };
        constexpr Bounds shortTermCaption { 154, 152, 84, 60 };
        constexpr Bounds rangeValueLabel { 154, 195, 84, 60 };
        constexpr Bounds rangeCaption { 154, 212, 84, 60 };

        /** Every scale level shares the rows of the momentary bar: the top edge of its lit
            part, the pointer's middle row and the band's top edge. */
        constexpr int scaleTop = momentaryMeter.y;
        constexpr int scaleHeight = momentaryMeter.height;

        /** Columns (exclusive end) of the 1-pixel scale ticks on the six scale backgrounds: the
            labelled ticks left of the bar, the short ticks either side of the gap between the
            bar and the band, and those right of the pointer. */
        constexpr Columns labelledTicks { 50, 57 };
        constexpr Columns barRightTicks { 84, 88 };
        constexpr Columns bandLeftTicks { 105, 109 };
        constexpr Columns pointerRightTicks { 143, 147 };

        /** Right edge of the tick labels (right-aligned, left of the labelled ticks). */
        constexpr int labelRight = 46;

        /** One column inside each run of ticks: a tick colour there marks a tick row. */
        constexpr int tickProbeColumns[] { 53, 85, 106, 144 };
    }

    //==============================================================================
    // True-peak page (coordinates within the page), channels L, R, C, LFE, LS, RS.
    namespace TruePeak
    {
        constexpr Bounds background { 0, 0, 301, 472 };
        constexpr int numChannels = 6;
        constexpr int meterX[numChannels] { 70, 99, 128, 157, 185, 215 };
        constexpr int meterY = 39;
        constexpr int meterWidth = 16;
        constexpr int meterHeight = 352;
        constexpr int ledX[numChannels] { 70, 99, 128, 157, 185, 215 };
        constexpr int ledY = 28;
        constexpr int ledWidth = 17;
        constexpr int ledHeight = 8;
        constexpr int valueLabelX[numChannels] { 66, 96, 125, 154, 183, 210 };
        constexpr int valueLabelY = 407;
        constexpr int valueLabelWidth = 22;
        constexpr int valueLabelHeight = 19;

        constexpr Bounds meter (int channel) noexcept { return { meterX[channel], meterY, meterWidth, meterHeight }; }
        constexpr Bounds led (int channel) noexcept { return { ledX[channel], ledY, ledWidth, ledHeight }; }
        constexpr Bounds valueLabel (int channel) noexcept
        {
            return { valueLabelX[channel], valueLabelY, valueLabelWidth, valueLabelHeight };
        }

        /** Tick columns of the scales left of the first meter and right of the last one:
            labelled ticks are long, the others short, both touching the meters' side. */
        constexpr Columns leftTicks { 61, 68 };
        constexpr Columns leftMinorTicks { 64, 68 };
        constexpr Columns rightTicks { 233, 240 };
        constexpr Columns rightMinorTicks { 233, 237 };

        /** One column inside each side's ticks, long and short alike. */
        constexpr int tickProbeColumns[] { 66, 234 };
        constexpr int leftLabelRight = 58;
        constexpr int rightLabelLeft = 243;

        /** The reference levels the two backgrounds mark, in dBTP. */
        constexpr double referenceLevels[2] { -18.0, -20.0 };
    }

    //==============================================================================
    // Histogram panel (coordinates within the panel).
    namespace Histogram
    {
        constexpr Bounds histogram { 10, 41, 110, 352 };
        constexpr Bounds modeToggle { 49, 405, 32, 13 };
        constexpr Bounds logo { 12, 0, 60, 25 };
    }

    //==============================================================================
    // Pages that show a picture through an image component with its default placement
    // (centred, scaled down to fit, proportions kept) in the 350 x 472 page area.
    namespace Settings
    {
        constexpr int pictureWidth = 249;
        constexpr int pictureHeight = 472;
        constexpr float pictureLeft = (pageArea.width - pictureWidth) * 0.5f;   // 50.5
    }

    namespace Statistics
    {
        constexpr int pictureWidth = 550;
        constexpr int pictureHeight = 472;
        constexpr float pictureScale = (float) pageArea.width / (float) pictureWidth;
        constexpr float pictureTop = (pageArea.height - pictureHeight * pictureScale) * 0.5f;   // about 85.8
        constexpr Bounds saveReportButton { 17, 365, 80, 20 };
    }

    namespace About
    {
        constexpr Bounds logo { 78, 120, 194, 60 };
    }

    //==============================================================================
    /** Colours of the scale ticks on the backgrounds (ARGB): plain ticks, the short ticks
        beside the meters, the loudness target (-23 LUFS, -24 LKFS, 0 LU) and the true-peak
        reference level. */
    namespace TickColours
    {
        constexpr uint32_t labelled = 0xffd8d8d8;
        constexpr uint32_t minor = 0xff979797;
        constexpr uint32_t target = 0xff81ca2f;
        constexpr uint32_t reference = 0xff3a93dd;
    }
}
