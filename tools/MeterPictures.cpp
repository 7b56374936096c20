// Scale backgrounds of the main panel and the true-peak page, and the meter tracks drawn over them.
// Every tick row comes from the same converter and tables the meters use, through the same
// truncation the bar widget applies, so a printed level and a lit level meet on one row.

#include "MeterGeometry.h"
#include "PictureStyle.h"
#include "Pictures.h"

#include <cmath>

using namespace PictureStyle;

namespace
{
    using Scale = LoudnessRangesConverter::StandardsAndScales;
    namespace G = MeterGeometry;

    /** Label text of a level: whole numbers, with a plus sign above zero where asked for. */
    juce::String levelText (double value, bool signedAboveZero)
    {
        const int v = (int) std::lround (value);
        return (signedAboveZero && v > 0 ? "+" : "") + juce::String (v);
    }

    /** Draws a one-line label whose digits are centred vertically on pixel row `row`. The
        baseline is set from the ink height of the digits rather than the font's box, so the
        figures sit on the tick and not half a line above it. */
    void labelOnRow (juce::Graphics& g, const juce::String& s, const juce::Font& f, int anchorX, int row,
                     juce::Justification horizontal, juce::Colour colour)
    {
        juce::GlyphArrangement digits;
        digits.addLineOfText (f, "0123456789", 0.0f, 0.0f);
        juce::Path ink;
        digits.createPath (ink);
        const auto inkBox = ink.getBounds();   // relative to the baseline at y 0

        const float centre = (float) row + 0.5f;
        const float baseline = std::round (centre - (inkBox.getY() + inkBox.getHeight() * 0.5f));

        g.setColour (colour);
        g.setFont (f);
        g.drawSingleLineText (s, anchorX, (int) baseline, horizontal);
    }

    void dottedLine (juce::Graphics& g, int x0, int x1, int y, juce::Colour colour)
    {
        g.setColour (colour);

        for (int x = x0; x < x1; x += 2)
            g.fillRect (x, y, 1, 1);
    }

    bool isEbuFamily (Scale s)
    {
        return s == LoudnessRangesConverter::ebu9LUFS || s == LoudnessRangesConverter::ebu9LU
            || s == LoudnessRangesConverter::ebu18LUFS || s == LoudnessRangesConverter::ebu18LU;
    }

    bool isNineScale (Scale s)
    {
        return s == LoudnessRangesConverter::ebu9LUFS || s == LoudnessRangesConverter::ebu9LU
            || s == LoudnessRangesConverter::atsc9LUFS || s == LoudnessRangesConverter::atsc9LU;
    }

    /** A meter track with a 1-pixel frame around it: the frame lies just outside the meter. */
    void framedTrack (juce::Graphics& g, G::Bounds m)
    {
        outline (g, { m.x - 1, m.y - 1, m.width + 2, m.height + 2 }, frame);
        g.setColour (track);
        g.fillRect (m.x, m.y, m.width, m.height);
    }

    /** The track colour of the momentary bar, shaded across its width. */
    void shadedColumn (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour c)
    {
        juce::ColourGradient grad (c.darker (0.45f), (float) r.getX(), 0.0f, c.darker (0.45f), (float) r.getRight(), 0.0f,
                                   false);
        grad.addColour (0.35, c.brighter (0.08f));
        grad.addColour (0.65, c.brighter (0.08f));
        g.setGradientFill (grad);
        g.fillRect (r);
    }
}

namespace Pictures
{
    void mainScale (juce::Graphics& g, Scale scale)
    {
        namespace M = G::Main;

        LoudnessRangesConverter converter;
        converter.setSandardAndScale (scale);

        const bool relative = converter.offset != 0.0;
        const bool ebu = isEbuFamily (scale);
        const double target = relative ? converter.offset : (ebu ? -23.0 : -24.0);

        g.fillAll (panel);

        // Heading: which scale this is.
        const juce::String family = relative ? juce::String ("RELATIVE")
                                             : (ebu ? juce::String ("EBU R 128") : juce::String::fromUTF8 ("ATSC A/85 \xc2\xb7 ARIB"));
        const juce::String range = isNineScale (scale) ? "+9" : "+18";
        const auto titleFont = font (12.0f, true);
        text (g, family, { 8, 6, 150, 15 }, juce::Justification::centredLeft, lightGrey, titleFont);
        const int familyWidth = (int) std::ceil (titleFont.getStringWidthFloat (family));
        text (g, range, { 8 + familyWidth + 6, 6, 40, 15 }, juce::Justification::centredLeft, blue, titleFont);

        // Column heads: unit over the labels, then the three meters.
        const juce::String unit = relative ? "LU" : (ebu ? "LUFS" : "LKFS");
        const auto headFont = font (10.0f, true);
        const int headY = 24;
        text (g, unit, { 2, headY, M::labelRight - 2, 12 }, juce::Justification::centredRight, grey, headFont);
        text (g, "M", { M::momentaryMeter.x, headY, M::momentaryMeter.width, 12 }, juce::Justification::centred, grey,
              headFont);
        text (g, "LRA", { M::rangeBand.x - 4, headY, M::rangeBand.width + 6, 12 }, juce::Justification::centred, grey,
              font (9.0f, true));
        text (g, "S", { M::shortTermPointer.x + 2, headY, M::shortTermPointer.width, 12 }, juce::Justification::centred,
              grey, headFont);

        // Tracks. The bar picture is two rows shorter than the meter, so the track shows below it.
        framedTrack (g, M::momentaryMeter);
        framedTrack (g, { M::rangeBand.x, M::rangeBand.y, M::shortTermPointer.right() - M::rangeBand.x, M::rangeBand.height });

        // Ticks and labels.
        const auto labelFont = font (11.0f);
        const auto targetFont = font (11.0f, true);

        for (size_t i = 0; i < converter.tickValues.size(); ++i)
        {
            const double level = converter.tickValues[i];
            const int row = G::levelTopRow (converter.tickPositions[i], M::scaleTop, M::scaleHeight);
            const bool isTarget = std::abs (level - target) < 1e-9;

            const juce::Colour major = isTarget ? green : lightGrey;
            const juce::Colour minor = isTarget ? green : grey;

            hLine (g, M::labelledTicks.x0, M::labelledTicks.x1, row, major);
            hLine (g, M::barRightTicks.x0, M::barRightTicks.x1, row, minor);
            hLine (g, M::bandLeftTicks.x0, M::bandLeftTicks.x1, row, minor);
            hLine (g, M::pointerRightTicks.x0, M::pointerRightTicks.x1, row, minor);

            if (isTarget)
                dottedLine (g, M::barRightTicks.x1 + 1, M::bandLeftTicks.x0 - 1, row, green);

            const double shown = level - converter.offset;
            labelOnRow (g, levelText (shown, relative), isTarget ? targetFont : labelFont, M::labelRight, row,
                        juce::Justification::right, major);
        }

        // The unit caption sits in a black well under the meters.
        const juce::Rectangle<int> well { 28, 402, 120, 30 };
        g.setColour (black);
        g.fillRect (well);
        outline (g, well, frame);

        // Cells behind the value labels and their captions, the standard and the elapsed time,
        // and the peak indicator.
        const int cellX = 150, cellW = 92;
        drawCell (g, { cellX, 32, cellW, 30 }, cell, cellLine);
        drawCell (g, { cellX, 93, cellW, 42 }, cell, cellLine);
        drawCell (g, { cellX, 153, cellW, 42 }, cell, cellLine);
        drawCell (g, { cellX, 213, cellW, 42 }, cell, cellLine);
        drawCell (g, { cellX, 265, cellW, 62 }, cell, cellLine);
        hLine (g, cellX + 8, cellX + cellW - 8, 296, cellLine);
    }

    void truePeakScale (juce::Graphics& g, double referenceLevel)
    {
        namespace T = G::TruePeak;

        LoudnessRangesConverter converter;
        converter.setSandardAndScale (LoudnessRangesConverter::truePeak);

        g.fillAll (black);

        // Levels that carry a label; the others get a short tick only. The top of the scale is
        // dense (a decibel is 8 rows there), so every third decibel is named.
        const auto labelled = [] (double level)
        {
            const int v = (int) std::lround (level);
            return v == 5 || v == 3 || v == 0 || v == -3 || v == -6 || v == -9 || v == -12 || v == -15 || v == -18
                || v == -20 || v == -25 || v == -35 || v == -40 || v == -45 || v == -50 || v == -60;
        };

        // Channel names above the alarm indicators.
        static const char* const names[T::numChannels] { "L", "R", "C", "LFE", "LS", "RS" };
        const auto nameFont = font (10.0f, true);

        for (int k = 0; k < T::numChannels; ++k)
            text (g, names[k], { T::meterX[k] - 6, 14, T::meterWidth + 12, 12 }, juce::Justification::centred, grey,
                  nameFont);

        text (g, "dBTP", { 2, 14, T::leftLabelRight - 2, 12 }, juce::Justification::centredRight, grey, nameFont);

        // Faint level lines across the gaps between the meters, under everything else.
        std::vector<int> rows;

        for (size_t i = 0; i < converter.tickValues.size(); ++i)
            rows.push_back (G::levelTopRow (converter.tickPositions[i], T::meterY, T::meterHeight));

        for (size_t i = 0; i < rows.size(); ++i)
            if (labelled (converter.tickValues[i]))
                for (int k = 0; k + 1 < T::numChannels; ++k)
                    hLine (g, T::meterX[k] + T::meterWidth + 1, T::meterX[k + 1] - 1, rows[i], trackLine);

        // The reference level runs as a dotted line through the gaps.
        const int referenceRow = G::levelTopRow (converter.convertToPosition (referenceLevel), T::meterY, T::meterHeight);
        dottedLine (g, T::meterX[0] - 1, T::meterX[T::numChannels - 1] + T::meterWidth + 1, referenceRow, blue);

        for (int k = 0; k < T::numChannels; ++k)
            framedTrack (g, T::meter (k));

        const auto labelFont = font (10.5f);
        const auto referenceFont = font (10.5f, true);

        for (size_t i = 0; i < rows.size(); ++i)
        {
            const double level = converter.tickValues[i];
            const int row = rows[i];
            const bool isReference = std::abs (level - referenceLevel) < 1e-9;
            const bool named = labelled (level);

            const juce::Colour c = isReference ? blue : (named ? lightGrey : grey);
            const auto& left = named || isReference ? T::leftTicks : T::leftMinorTicks;
            const auto& right = named || isReference ? T::rightTicks : T::rightMinorTicks;
            hLine (g, left.x0, left.x1, row, c);
            hLine (g, right.x0, right.x1, row, c);

            if (named || isReference)
            {
                const auto& f = isReference ? referenceFont : labelFont;
                const auto s = levelText (level, true);
                labelOnRow (g, s, f, T::leftLabelRight, row, juce::Justification::right, c);
                labelOnRow (g, s, f, T::rightLabelLeft, row, juce::Justification::left, c);
            }
        }

        // Cells behind the six maximum readouts.
        for (int k = 0; k < T::numChannels; ++k)
        {
            const auto b = T::valueLabel (k);
            drawCell (g, { b.x, b.y, b.width, b.height }, cell, cellLine, 2.0f);
        }

        // Caption: what the page measures and the reference the dotted line marks.
        const int captionX = T::meterX[0] - 10;
        const int captionW = T::meterX[T::numChannels - 1] + T::meterWidth + 10 - captionX;
        text (g, "TRUE PEAK", { captionX, 436, captionW, 14 }, juce::Justification::centred, lightGrey, font (11.0f, true));
        text (g, "Reference " + levelText (referenceLevel, true) + " dBTP", { captionX, 451, captionW, 13 },
              juce::Justification::centred, blue, font (10.0f));
    }

    void barTrack (juce::Graphics& g, int width, int height)
    {
        g.fillAll (track);

        // Faint edges inside the track so the empty bar still reads as a channel.
        vLine (g, 1, 0, height, trackLine);
        vLine (g, width - 2, 0, height, trackLine);
    }

    void barLit (juce::Graphics& g, int width, int height)
    {
        namespace M = G::Main;
        g.fillAll (track);

        // The bar turns from blue to green where the loudness reaches its target (the same
        // position on all six scales, two thirds of the way up: -23 LUFS, -24 LKFS, 0 LU), and
        // to red in the top ninth of the scale.
        LoudnessRangesConverter converter;
        converter.setSandardAndScale (LoudnessRangesConverter::ebu9LUFS);
        const int targetRow = G::levelTopRow (converter.convertToPosition (-23.0), 0, M::scaleHeight);
        const int redRow = G::levelTopRow (converter.convertToPosition (-17.0), 0, M::scaleHeight);

        const int x0 = 2, w = width - 4;
        shadedColumn (g, { x0, 0, w, redRow }, red);
        shadedColumn (g, { x0, redRow, w, targetRow - redRow }, green);
        shadedColumn (g, { x0, targetRow, w, height - targetRow }, blue);
    }

    void pointerTrack (juce::Graphics& g, int width, int height)
    {
        g.fillAll (track);
        juce::ignoreUnused (width, height);
    }

    void pointer (juce::Graphics& g, int width, int height)
    {
        // A flag pointing left at the scale; its tip and the bright line through it lie on the
        // middle row, which the widget puts on the level. Transparent around the shape.
        const float mid = (float) (height / 2) + 0.5f;
        const float right = (float) width - 0.5f;

        juce::Path flag;
        flag.startNewSubPath (0.5f, mid);
        flag.lineTo (7.5f, mid - 7.0f);
        flag.lineTo (right, mid - 7.0f);
        flag.lineTo (right, mid + 7.0f);
        flag.lineTo (7.5f, mid + 7.0f);
        flag.closeSubPath();

        g.setGradientFill (juce::ColourGradient (blue.brighter (0.25f), 0.0f, mid - 7.0f, blue.darker (0.3f), 0.0f,
                                                 mid + 7.0f, false));
        g.fillPath (flag);
        g.setColour (blue.brighter (0.6f));
        g.strokePath (flag, juce::PathStrokeType (1.0f));

        hLine (g, 1, width - 1, height / 2, juce::Colours::white);
    }

    void bandTrack (juce::Graphics& g, int width, int height)
    {
        g.fillAll (track);
        vLine (g, width - 1, 0, height, frame);   // parts the band from the pointer beside it
    }

    void band (juce::Graphics& g, int width, int height)
    {
        g.fillAll (track);
        shadedColumn (g, { 3, 0, width - 7, height }, blue);
        vLine (g, width - 1, 0, height, frame);
    }

    void truePeakTrack (juce::Graphics& g, int width, int height)
    {
        namespace T = G::TruePeak;
        g.fillAll (track);

        // Faint lines at the scale's ticks, visible where the bar is not lit.
        LoudnessRangesConverter converter;
        converter.setSandardAndScale (LoudnessRangesConverter::truePeak);

        for (double p : converter.tickPositions)
        {
            const int row = G::levelTopRow (p, T::meterY, T::meterHeight) - T::meterY;

            if (row > 0 && row < height)
                hLine (g, 2, width - 2, row, trackLine);
        }
    }
}
