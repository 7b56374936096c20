#pragma once

// The look shared by every drawn picture: palette, fonts and small drawing helpers that keep
// lines on whole pixels.

#include <juce_graphics/juce_graphics.h>

namespace PictureStyle
{
    // Palette. The five named colours are the ones the widgets use for combo boxes, sliders and
    // the true-peak bars; everything else is a shade between them and black.
    const juce::Colour lightGrey { 0xffd8d8d8 };
    const juce::Colour grey { 0xff979797 };
    const juce::Colour blue { 0xff3a93dd };
    const juce::Colour green { 0xff81ca2f };
    const juce::Colour red { 0xffd70014 };

    const juce::Colour black { 0xff000000 };
    const juce::Colour panel { 0xff101214 };        // main panel ground
    const juce::Colour track { 0xff07080a };        // inside of the meter tracks
    const juce::Colour trackLine { 0xff1a1d21 };    // faint level lines inside a track
    const juce::Colour frame { 0xff2c3036 };        // outlines of tracks and cells
    const juce::Colour cell { 0xff181b1f };         // value cells
    const juce::Colour cellLine { 0xff262a30 };
    const juce::Colour buttonFace { 0xff24282d };
    const juce::Colour buttonFaceLight { 0xff30353b };
    const juce::Colour buttonDown { 0xff14171a };

    /** DejaVu Sans, as Debian ships it (fonts-dejavu-core). */
    juce::Font font (float height, bool bold = false);

    /** True when the typeface used for every label is installed. */
    bool fontAvailable();

    /** A 1-pixel horizontal line from x0 (included) to x1 (excluded) on row y. */
    void hLine (juce::Graphics& g, int x0, int x1, int y, juce::Colour colour);

    /** A 1-pixel vertical line on column x from y0 (included) to y1 (excluded). */
    void vLine (juce::Graphics& g, int x, int y0, int y1, juce::Colour colour);

    /** A 1-pixel outline just inside the rectangle. */
    void outline (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour colour);

    /** A cell: rounded fill with a 1-pixel outline, on whole pixels. */
    void drawCell (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour fill, juce::Colour line, float corner = 3.0f);

    /** Text in one line. */
    void text (juce::Graphics& g, const juce::String& s, juce::Rectangle<int> r, juce::Justification j,
               juce::Colour colour, const juce::Font& f);

    /** A flat push-button face (fully opaque): rounded body over the given ground colour. */
    void buttonBody (juce::Graphics& g, juce::Rectangle<int> r, juce::Colour ground, bool pressed, bool enabled,
                     juce::Colour accent);
}
