/*
 * Draws combo boxes and bar-style sliders for the flat look-and-feel declared in the header, and
 * hands every other slider style to LookAndFeel_V2. drawLinearSlider picks a state colour through
 * createBaseColour and fills the bar with drawShinyButtonShape, which here is a flat fill with a
 * thin outline. The background and thumb methods end in V2's own drawing.
 */
#include "OstrelLookAndFeel.h"

namespace ostrel
{
namespace LookAndFeelHelpers
{
    // Pressed wins over hovered because it is tested first; with neither, the saturated colour
    // comes back unchanged.
    juce::Colour createBaseColour (juce::Colour colour, bool hasKeyboardFocus,
                                   bool isMouseOver, bool isButtonDown) noexcept
    {
        // Focus raises saturation by 30 percent and no focus lowers it by 10 percent. The only
        // caller in this file passes false, so its bars always take the 0.9 factor.
        const float saturation = hasKeyboardFocus ? 1.3f : 0.9f;
        const juce::Colour base (colour.withMultipliedSaturation (saturation));

        // contrasting shifts the colour away from its own brightness by the amount given: 0.2 for
        // a press here, 0.1 for hover.
        if (isButtonDown)
            return base.contrasting (0.2f);

        if (isMouseOver)
            return base.contrasting (0.1f);

        return base;
    }
}
}

void OstrelLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                      int buttonX, int buttonY, int buttonW, int buttonH,
                                      juce::ComboBox& box)
{
    // The whole box is filled first, so the border and the button below are drawn over the
    // background colour.
    g.fillAll (box.findColour (juce::ComboBox::backgroundColourId));

    // An enabled, focused box gets a 2-pixel border in the button colour; a disabled or unfocused
    // one gets a 1-pixel outline.
    if (box.isEnabled() && box.hasKeyboardFocus (false))
    {
        g.setColour (box.findColour (juce::ComboBox::buttonColourId));
        g.drawRect (0, 0, width, height, 2);
    }
    else
    {
        g.setColour (box.findColour (juce::ComboBox::outlineColourId));
        g.drawRect (0, 0, width, height);
    }

    // The inset still follows the button's state, but the button itself is one flat colour.
    const float inset = box.isEnabled() ? (isButtonDown ? 1.2f : 0.5f) : 0.3f;

    g.setColour (box.findColour (juce::ComboBox::buttonColourId));
    // The button is inset on every side. A 20 x 13 button, pressed (inset 1.2), is filled as 17.6
    // x 10.6 starting 1.2 pixels in.
    g.fillRect (juce::Rectangle<float> ((float) buttonX + inset, (float) buttonY + inset,
                                        (float) buttonW - inset * 2.0f, (float) buttonH - inset * 2.0f));

    // A disabled box shows the flat button without arrows.
    if (box.isEnabled())
    {
        // The two triangles, one pointing up and one pointing down, span 30 to 70 percent of the
        // button's width. Each is 20 percent of its height tall, with a gap between 45 and 55
        // percent.
        const float arrowX = 0.3f;
        const float arrowH = 0.2f;

        const auto bx = (float) buttonX;
        const auto by = (float) buttonY;
        const auto bw = (float) buttonW;
        const auto bh = (float) buttonH;

        juce::Path p;
        // Up arrow: apex at 25 percent of the height, base at 45. For a 13-pixel button that is
        // rows 3.25 and 5.85.
        p.addTriangle (bx + bw * 0.5f,            by + bh * (0.45f - arrowH),
                       bx + bw * (1.0f - arrowX), by + bh * 0.45f,
                       bx + bw * arrowX,          by + bh * 0.45f);

        // The down arrow mirrors it: base at 55 percent, apex at 75, which is rows 7.15 and 9.75
        // for a 13-pixel button.
        p.addTriangle (bx + bw * 0.5f,            by + bh * (0.55f + arrowH),
                       bx + bw * (1.0f - arrowX), by + bh * 0.55f,
                       bx + bw * arrowX,          by + bh * 0.55f);

        g.setColour (box.findColour (juce::ComboBox::arrowColourId));
        g.fillPath (p);
    }
}

void OstrelLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                                          float sliderPos, float minSliderPos, float maxSliderPos,
                                          juce::Slider::SliderStyle style, juce::Slider& slider)
{
    // Filled for every style, so the V2 background and thumb of the other styles draw over it.
    g.fillAll (slider.findColour (juce::Slider::backgroundColourId));

    if (style == juce::Slider::LinearBar || style == juce::Slider::LinearBarVertical)
    {
        // Hover counts only on an enabled slider.
        const bool isMouseOver = slider.isMouseOverOrDragging() && slider.isEnabled();

        // A disabled slider halves the thumb colour's saturation before the state colour is
        // chosen. The pressed flag passed here is also true while the slider is merely hovered, so
        // hover and press both take the 0.2 contrast.
        const juce::Colour baseColour = ostrel::LookAndFeelHelpers::createBaseColour (
            slider.findColour (juce::Slider::thumbColourId)
                .withMultipliedSaturation (slider.isEnabled() ? 1.0f : 0.5f),
            false, isMouseOver, isMouseOver || slider.isMouseButtonDown());

        // A thinner outline marks a disabled bar.
        const float strokeWidth = slider.isEnabled() ? 0.9f : 0.3f;

        // The vertical bar fills from sliderPos down through the rest of the height; the
        // horizontal one fills from x to sliderPos. All four sides are flat, so the corners stay
        // square.
        if (style == juce::Slider::LinearBarVertical)
            drawShinyButtonShape (g, (float) x, sliderPos, (float) width, (float) height - sliderPos,
                                  0.0f, baseColour, strokeWidth, true, true, true, true);
        else
            drawShinyButtonShape (g, (float) x, (float) y, sliderPos - (float) x, (float) height,
                                  0.0f, baseColour, strokeWidth, true, true, true, true);
    }
    else
    {
        drawLinearSliderBackground (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
        drawLinearSliderThumb (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);
    }
}

void OstrelLookAndFeel::drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height,
                                                    float sliderPos, float minSliderPos, float maxSliderPos,
                                                    juce::Slider::SliderStyle style, juce::Slider& slider)
{
    juce::LookAndFeel_V2::drawLinearSliderBackground (g, x, y, width, height,
                                                      sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void OstrelLookAndFeel::drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                               float sliderPos, float minSliderPos, float maxSliderPos,
                                               juce::Slider::SliderStyle style, juce::Slider& slider)
{
    juce::Logger::writeToLog ("sliderPos:" + juce::String (sliderPos)
                              + "min:" + juce::String (minSliderPos)
                              + "max:" + juce::String (maxSliderPos));

    juce::LookAndFeel_V2::drawLinearSliderThumb (g, x, y, width, height,
                                                 sliderPos, minSliderPos, maxSliderPos, style, slider);
}

void OstrelLookAndFeel::drawShinyButtonShape (juce::Graphics& g, float x, float y, float w, float h,
                                              float maxCornerSize, const juce::Colour& baseColour,
                                              float strokeWidth, bool flatOnLeft, bool flatOnRight,
                                              bool flatOnTop, bool flatOnBottom) noexcept
{
    // A shape no wider or taller than 1.1 stroke widths is skipped. With a 0.9 stroke that limit
    // is 0.99 pixels, so a bar at its minimum position shows nothing.
    if (w <= strokeWidth * 1.1f || h <= strokeWidth * 1.1f)
        return;

    // The corner size is capped at half the smaller side; the callers here pass 0, which gives
    // square corners.
    const float cs = juce::jmin (maxCornerSize, w * 0.5f, h * 0.5f);

    juce::Path outline;
    // A corner is rounded only when neither side meeting there is flat.
    outline.addRoundedRectangle (x, y, w, h, cs, cs,
                                 ! (flatOnLeft || flatOnTop),
                                 ! (flatOnRight || flatOnTop),
                                 ! (flatOnLeft || flatOnBottom),
                                 ! (flatOnRight || flatOnBottom));

    g.setColour (baseColour);
    g.fillPath (outline);

    // The outline is half-transparent black, stroked centred on the filled edge.
    g.setColour (juce::Colour (0x80000000));
    g.strokePath (outline, juce::PathStrokeType (strokeWidth));
}
