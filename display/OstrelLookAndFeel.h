#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The program's flat variant of LookAndFeel_V2: combo-box buttons and bar-style sliders are
    plain flat colour where V2 draws glass and gradient shading; everything else is V2's.
    Set on individual components only; it must outlive every component that uses it. */
class OstrelLookAndFeel : public juce::LookAndFeel_V2
{
public:
    OstrelLookAndFeel() = default;
    ~OstrelLookAndFeel() override = default;

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                       int buttonX, int buttonY, int buttonW, int buttonH,
                       juce::ComboBox& box) override;

    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;

    void drawLinearSliderBackground (juce::Graphics& g, int x, int y, int width, int height,
                                     float sliderPos, float minSliderPos, float maxSliderPos,
                                     juce::Slider::SliderStyle style, juce::Slider& slider) override;

    void drawLinearSliderThumb (juce::Graphics& g, int x, int y, int width, int height,
                                float sliderPos, float minSliderPos, float maxSliderPos,
                                juce::Slider::SliderStyle style, juce::Slider& slider) override;

    /** A flat rectangle (rounded only where no adjacent side is flat) with a thin half-black
        outline; nothing when narrower or lower than 1.1 stroke widths. Hides V2's shaded one. */
    void drawShinyButtonShape (juce::Graphics& g, float x, float y, float w, float h,
                               float maxCornerSize, const juce::Colour& baseColour, float strokeWidth,
                               bool flatOnLeft, bool flatOnRight, bool flatOnTop, bool flatOnBottom) noexcept;
};

namespace ostrel
{
namespace LookAndFeelHelpers
{
    /** A button's base colour from its state: more saturated with focus, less without, and
        contrasted a little when hovered, a little more when pressed. */
    juce::Colour createBaseColour (juce::Colour colour, bool hasKeyboardFocus,
                                   bool isMouseOver, bool isButtonDown) noexcept;
}
}
