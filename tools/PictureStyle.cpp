/*
 * Holds the shared look that every picture draws with: one typeface behind all text, plus small
 * helpers that put fills and 1-pixel lines on whole pixels. The picture generator calls
 * fontAvailable before drawing anything, and every other function here sets the colour or font it
 * needs before it draws.
 */
#include "PictureStyle.h"

namespace PictureStyle
{
    namespace
    {
        // The one family name that both font and fontAvailable use, so changing it here changes
        // both what is drawn and what is checked.
        const char* const typefaceName = "DejaVu Sans";
    }

    juce::Font font (float height, bool bold)
    {
        return juce::Font (typefaceName, height, bold ? juce::Font::bold : juce::Font::plain);
    }

    // Checks for both the family and its Bold style, because font (h, true) asks for bold and the
    // logo's name is drawn that way.
    bool fontAvailable()
    {
        return juce::Font::findAllTypefaceNames().contains (typefaceName)
            && juce::Font::findAllTypefaceStyles (typefaceName).contains ("Bold");
    }

    // Covers x1 - x0 pixels, so x0 == x1 draws nothing; integer coordinates keep the line on a
    // single pixel row.
    void hLine (juce::Graphics& g, int x0, int x1, int y, juce::Colour colour)
    {
        g.setColour (colour);
        g.fillRect (x0, y, x1 - x0, 1);
    }

    void vLine (juce::Graphics& g, int x, int y0, int y1, juce::Colour colour)
    {
        g.setColour (colour);
        g.fillRect (x, y0, 1, y1 - y0);
    }

    void outline (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour colour)
    {
        g.setColour (colour);
        g.drawRect (r, 1);
    }

    void drawCell (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour fill, juce::Colour line, float corner)
    {
        // Inset by half a pixel so the 1-pixel stroke, centred on its path, falls inside r on
        // whole pixels rather than blurring across two.
        const auto f = r.toFloat();
        g.setColour (fill);
        g.fillRoundedRectangle (f, corner);
        g.setColour (line);
        g.drawRoundedRectangle (f.reduced (0.5f), corner, 1.0f);
    }

    void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<int> r, juce::Justification j,
               juce::Colour colour, const juce::Font& f)
    {
        g.setColour (colour);
        g.setFont (f);
        g.drawText (s, r, j, false);
    }

    // Pressed overrides the enabled colours for the gradient, and the accent colour outlines the
    // body only while it is pressed.
    void buttonBody (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour ground, bool pressed, bool enabled,
                     juce::Colour accent)
    {
        // Ground first, so the rounded corners are opaque and match what lies behind the button.
        g.setColour (ground);
        g.fillRect (r);

        const auto body = r.toFloat().reduced (0.5f);
        const float corner = 3.0f;

        juce::Colour top = enabled ? buttonFaceLight : buttonFace.darker (0.2f);
        juce::Colour bottom = enabled ? buttonFace : buttonFace.darker (0.35f);

        if (pressed)
        {
            top = buttonDown;
            bottom = buttonDown.brighter (0.15f);
        }

        g.setGradientFill (juce::ColourGradient (top, 0.0f, body.getY(), bottom, 0.0f, body.getBottom(), false));
        g.fillRoundedRectangle (body, corner);

        g.setColour (pressed ? accent : (enabled ? juce::Colour (0xff454b53) : juce::Colour (0xff2a2e33)));
        g.drawRoundedRectangle (body, corner, 1.0f);

        if (! pressed && enabled)
        {
            // A hairline of light along the top edge gives the face a little lift.
            g.setColour (juce::Colours::white.withAlpha (0.08f));
            // Inset 3 pixels at each end so the highlight stays clear of the 3-pixel rounded
            // corners, on the row just below the outline.
            g.fillRect (r.getX() + 3, r.getY() + 1, r.getWidth() - 6, 1);
        }
    }
}
