// Buttons, indicators and switches. All are fully opaque: a toggled-on drawable button paints
// a tint behind its picture wherever the picture lets it through, so every corner is filled with
// the ground the control sits on.

#include "PictureStyle.h"
#include "Pictures.h"

using namespace PictureStyle;

namespace
{
    /** The visible face of a main-panel button: the widget is 84 x 24 whatever its picture's
        size, and the extra columns or rows of a larger picture are never shown. */
    const juce::Rectangle<int> mainButtonFace { 0, 0, 84, 24 };

    void buttonLabel (juce::Graphics& g, const juce::String& s, juce::Rectangle<int> r, juce::Colour c, bool pressed)
    {
        text (g, s, pressed ? r.translated (0, 1) : r, juce::Justification::centred, c, font (11.0f, true));
    }
}

namespace Pictures
{
    void peakLed (juce::Graphics& g, int width, int height, bool lit)
    {
        // Sits on the cell around the "Peak" caption.
        g.fillAll (cell);

        const auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height);
        const auto bezel = area.reduced (2.0f);
        const auto lens = area.reduced (4.0f);

        g.setColour (juce::Colour (0xff050607));
        g.fillEllipse (bezel);
        g.setColour (frame);
        g.drawEllipse (bezel.reduced (0.5f), 1.0f);

        if (lit)
        {
            juce::ColourGradient glow (red.brighter (0.9f), lens.getCentreX() - 1.5f, lens.getCentreY() - 2.0f,
                                       red.darker (0.1f), lens.getRight(), lens.getBottom(), true);
            g.setGradientFill (glow);
        }
        else
        {
            g.setGradientFill (juce::ColourGradient (juce::Colour (0xff4a1016), lens.getCentreX() - 1.5f, lens.getCentreY() - 2.0f,
                                                     juce::Colour (0xff22070a), lens.getRight(), lens.getBottom(), true));
        }

        g.fillEllipse (lens);

        // A small highlight, brighter when lit.
        g.setColour (juce::Colours::white.withAlpha (lit ? 0.55f : 0.12f));
        g.fillEllipse (lens.getX() + 3.0f, lens.getY() + 2.0f, 4.0f, 3.0f);
    }

    void alarmLed (juce::Graphics& g, int width, int height, bool lit)
    {
        g.fillAll (black);
        const auto r = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height);

        g.setColour (lit ? red : juce::Colour (0xff3a0c10));
        g.fillRoundedRectangle (r.reduced (0.5f), 1.5f);

        if (lit)
        {
            g.setColour (red.brighter (0.8f));
            g.fillRect (3, 2, width - 6, 1);   // a bright streak makes the lit state obvious
        }

        g.setColour (lit ? red.brighter (0.4f) : juce::Colour (0xff5a1a20));
        g.drawRoundedRectangle (r.reduced (0.5f), 1.5f, 1.0f);
    }

    void playButton (juce::Graphics& g, int width, int height, bool enabled)
    {
        g.fillAll (panel);
        buttonBody (g, mainButtonFace, panel, false, enabled, blue);

        const juce::Colour icon = enabled ? green : juce::Colour (0xff4a5058);
        juce::Path triangle;
        triangle.addTriangle (14.0f, 6.5f, 14.0f, 17.5f, 23.0f, 12.0f);
        g.setColour (icon);
        g.fillPath (triangle);

        buttonLabel (g, "PLAY", { 26, 0, 52, 24 }, enabled ? lightGrey : juce::Colour (0xff5a6068), false);
        juce::ignoreUnused (width, height);
    }

    void stopButton (juce::Graphics& g, int width, int height, bool enabled)
    {
        g.fillAll (panel);
        buttonBody (g, mainButtonFace, panel, false, enabled, blue);

        // The running state: a lit stop square and a thin green line under the face's top
        // edge, so a glance tells that measuring is on.
        g.setColour (enabled ? red : juce::Colour (0xff4a5058));
        g.fillRect (14, 7, 10, 10);

        if (enabled)
            hLine (g, 4, 80, 21, green.withAlpha (0.9f));

        buttonLabel (g, "STOP", { 26, 0, 52, 24 }, enabled ? lightGrey : juce::Colour (0xff5a6068), false);
        juce::ignoreUnused (width, height);
    }

    void resetButton (juce::Graphics& g, int width, int height, bool pressed)
    {
        g.fillAll (panel);
        buttonBody (g, mainButtonFace, panel, pressed, true, blue);

        // A circular arrow, open at the top, its head on the left end pointing clockwise.
        const float dy = pressed ? 1.0f : 0.0f;
        const float cx = 18.5f, cy = 12.5f + dy, radius = 5.0f;
        const float start = 0.6f, end = juce::MathConstants<float>::twoPi - 0.7f;
        juce::Path arc;
        arc.addCentredArc (cx, cy, radius, radius, 0.0f, start, end, true);
        const juce::Colour iconColour = pressed ? blue.brighter (0.3f) : lightGrey;
        g.setColour (iconColour);
        g.strokePath (arc, juce::PathStrokeType (1.6f));

        // Angles run clockwise from twelve o'clock; the tangent there points along the arc.
        const juce::Point<float> tip (cx + radius * std::sin (end), cy - radius * std::cos (end));
        const juce::Point<float> along (std::cos (end), std::sin (end));
        const juce::Point<float> across (-along.y, along.x);
        juce::Path head;
        head.addTriangle (tip + along * 3.0f, tip - along * 1.5f + across * 3.0f, tip - along * 1.5f - across * 3.0f);
        g.fillPath (head);

        buttonLabel (g, "RESET", { 26, 0, 52, 24 }, pressed ? blue.brighter (0.3f) : lightGrey, pressed);
        juce::ignoreUnused (width, height);
    }

    void modeSwitch (juce::Graphics& g, int width, int height, bool shortTerm, bool mouseOver)
    {
        // Stretched by the widget to 32 x 13 on the black histogram panel.
        g.fillAll (black);

        const auto r = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (0.5f);
        const float radius = r.getHeight() * 0.5f;

        g.setColour (juce::Colour (0xff1a1d21));
        g.fillRoundedRectangle (r, radius);
        g.setColour (mouseOver ? grey : frame.brighter (0.3f));
        g.drawRoundedRectangle (r, radius, 1.0f);

        const float knobD = r.getHeight() - 4.0f;
        const float knobX = shortTerm ? r.getRight() - 2.0f - knobD : r.getX() + 2.0f;
        const auto knob = juce::Rectangle<float> (knobX, r.getY() + 2.0f, knobD, knobD);

        const juce::Colour knobColour = mouseOver ? blue.brighter (0.35f) : blue;
        g.setGradientFill (juce::ColourGradient (knobColour.brighter (0.3f), 0.0f, knob.getY(), knobColour.darker (0.2f),
                                                 0.0f, knob.getBottom(), false));
        g.fillEllipse (knob);
        g.setColour (mouseOver ? lightGrey : knobColour.brighter (0.5f));
        g.drawEllipse (knob.reduced (0.5f), 1.0f);
    }

    void checkBox (juce::Graphics& g, int width, int height, bool on)
    {
        g.fillAll (black);
        const auto r = juce::Rectangle<float> (0.0f, 0.0f, (float) width, (float) height).reduced (0.5f);

        g.setColour (on ? blue : juce::Colour (0xff1a1d21));
        g.fillRoundedRectangle (r, 2.0f);
        g.setColour (on ? blue.brighter (0.5f) : grey);
        g.drawRoundedRectangle (r, 2.0f, 1.0f);

        if (on)
        {
            juce::Path tick;
            tick.startNewSubPath (2.8f, 6.2f);
            tick.lineTo (5.0f, 8.6f);
            tick.lineTo (9.4f, 3.4f);
            g.setColour (juce::Colours::white);
            g.strokePath (tick, juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        }
    }

    void saveReportButton (juce::Graphics& g, int width, int height, bool pressed)
    {
        const juce::Rectangle<int> r { 0, 0, width, height };
        buttonBody (g, r, black, pressed, true, blue);
        buttonLabel (g, "Save report", r, pressed ? blue.brighter (0.3f) : lightGrey, pressed);
    }

    void audioSettingsButton (juce::Graphics& g, int width, int height, bool pressed)
    {
        const juce::Rectangle<int> r { 0, 0, width, height };
        buttonBody (g, r, black, pressed, true, blue);
        buttonLabel (g, "Audio settings", r, pressed ? blue.brighter (0.3f) : lightGrey, pressed);
    }
}
