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
        // Shown on black, full size on the about page and scaled down to a third in the
        // histogram panel's corner: a bold mark and a wordmark that both survive that.
        g.fillAll (black);

        const juce::Rectangle<float> badge (6.0f, 8.0f, 44.0f, 44.0f);
        g.setColour (juce::Colour (0xff15181c));
        g.fillRoundedRectangle (badge, 7.0f);
        g.setColour (frame.brighter (0.2f));
        g.drawRoundedRectangle (badge.reduced (0.5f), 7.0f, 1.0f);

        // Three meter bars of rising height: range, loudness on target, momentary peak.
        struct Bar { float x, top; juce::Colour colour; };
        const Bar bars[] { { 14.0f, 30.0f, blue }, { 24.0f, 20.0f, green }, { 34.0f, 14.0f, lightGrey } };

        for (const auto& b : bars)
        {
            g.setColour (b.colour);
            g.fillRoundedRectangle (b.x, b.top, 8.0f, 44.0f - b.top, 1.5f);
        }

        // The target line across the bars.
        g.setColour (green.brighter (0.3f));
        g.fillRect (11, 24, 34, 1);

        text (g, "Ostrel", { 58, 4, width - 58, 40 }, juce::Justification::centredLeft, lightGrey, font (38.0f, true));
        text (g, "LOUDNESS METER", { 60, 40, width - 60, 14 }, juce::Justification::centredLeft, grey, font (10.5f, true));
        juce::ignoreUnused (height);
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
