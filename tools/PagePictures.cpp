// The logo and the backgrounds of the statistics and settings pages. Both pages show their
// picture through an image component that centres it in the 350 x 472 page (the statistics
// picture scaled down to fit), so they are drawn in page coordinates through the inverse of
// that placement, and their rows line up with the labels the page puts over them.

#include "MeterGeometry.h"
#include "PictureStyle.h"
#include "Pictures.h"

using namespace PictureStyle;

namespace
{
    namespace G = MeterGeometry;

    /** A horizontal rule that fades in from black and out again, for pages whose picture does
        not reach the page's edges. */
    void fadingRule (juce::Graphics& g, float x0, float x1, float y, float thickness, juce::Colour c)
    {
        juce::ColourGradient grad (black, x0, 0.0f, black, x1, 0.0f, false);
        grad.addColour (0.2, c);
        grad.addColour (0.8, c);
        g.setGradientFill (grad);
        g.fillRect (juce::Rectangle<float> (x0, y, x1 - x0, thickness));
    }
}

namespace Pictures
{
    void logo (juce::Graphics& g, int width, int height)
    {
        // Shown on black, full size on the about page and scaled down to less than a third (60 x
        // 19 pixels) in the histogram panel's corner: a bold mark and the name, nothing finer, so
        // that the name still reads there, its letters some 9 pixels tall.
        g.fillAll (black);

        const float size = 50.0f;
        const juce::Rectangle<float> badge (4.0f, 0.5f * ((float) height - size), size, size);
        const float unit = size / 44.0f;   // the mark is drawn on a 44-unit square

        g.setColour (juce::Colour (0xff15181c));
        g.fillRoundedRectangle (badge, 7.0f * unit);
        g.setColour (frame.brighter (0.2f));
        g.drawRoundedRectangle (badge.reduced (0.5f), 7.0f * unit, 1.0f);

        // Three meter bars of rising height: range, loudness on target, momentary peak.
        struct Bar { float x, top; juce::Colour colour; };
        const Bar bars[] { { 8.0f, 22.0f, blue }, { 18.0f, 12.0f, green }, { 28.0f, 6.0f, lightGrey } };

        for (const auto& b : bars)
        {
            g.setColour (b.colour);
            g.fillRoundedRectangle (badge.getX() + b.x * unit, badge.getY() + b.top * unit, 8.0f * unit,
                                    (36.0f - b.top) * unit, 1.5f * unit);
        }

        // The target line across the bars.
        g.setColour (green.brighter (0.3f));
        g.fillRect (juce::Rectangle<float> (badge.getX() + 5.0f * unit, badge.getY() + 16.0f * unit, 34.0f * unit, unit));

        const int textLeft = (int) badge.getRight() + 8;
        text (g, "Ostrel", { textLeft, 0, width - textLeft, height }, juce::Justification::centredLeft, lightGrey,
              font (40.0f, true));
    }

    void statisticsPage (juce::Graphics& g, int width, int height)
    {
        namespace S = G::Statistics;
        g.fillAll (black);

        // Draw in page coordinates.
        g.addTransform (juce::AffineTransform::translation (0.0f, -S::pictureTop).scaled (1.0f / S::pictureScale));

        // The five readouts: rows of 30 pixels centred on the labels (first at y 100).
        const float left = 6.0f, right = 314.0f;

        for (int i = 0; i < 5; ++i)
        {
            const float y = 85.0f + 30.0f * (float) i;
            g.setColour (i % 2 == 0 ? juce::Colour (0xff15181c) : juce::Colour (0xff0e1013));
            g.fillRoundedRectangle (left, y + 1.0f, right - left, 28.0f, 3.0f);
        }

        // Under "Number of hits over threshold": a rule and the two count rows.
        fadingRule (g, left, right, 293.0f, 1.0f, frame.brighter (0.3f));

        for (int i = 0; i < 2; ++i)
        {
            const float y = 295.0f + 30.0f * (float) i;
            g.setColour (i % 2 == 0 ? juce::Colour (0xff15181c) : juce::Colour (0xff0e1013));
            g.fillRoundedRectangle (left, y + 1.0f, right - left, 28.0f, 3.0f);
        }

        // A thin accent down the left of the readouts.
        g.setColour (blue);
        g.fillRect (juce::Rectangle<float> (left, 86.0f, 2.0f, 148.0f));
        g.fillRect (juce::Rectangle<float> (left, 296.0f, 2.0f, 58.0f));
        juce::ignoreUnused (width, height);
    }

    void settingsPage (juce::Graphics& g, int width, int height)
    {
        namespace St = G::Settings;
        g.fillAll (black);

        // Draw in page coordinates; the picture covers page columns 50.5 to 299.5, on the
        // black editor ground, so nothing may end in a hard edge at its sides.
        g.addTransform (juce::AffineTransform::translation (-St::pictureLeft, 0.0f));
        const float x0 = St::pictureLeft, x1 = St::pictureLeft + (float) St::pictureWidth;

        // Section rules under the two headings.
        fadingRule (g, x0, x1, 62.0f, 1.0f, blue);
        fadingRule (g, x0, x1, 346.0f, 1.0f, blue);

        juce::ignoreUnused (width, height);
    }
}
