/*
 * Checks the custom look-and-feel pixel by pixel on snapshots of single widgets. For combo boxes
 * it covers the flat button, frame and arrows, the button's fractional inset in each state, and
 * the focus outline. It also covers the base colour helper, bar sliders (flat fill, outline,
 * nothing drawn near the minimum), the log line written on each thumb paint, and plain sliders
 * matching the framework's V2 drawing. Fixtures set distinct, known colours so that a pixel's
 * channels tell which part drew it, and detach the look-and-feel before teardown. An in-memory
 * peer and window give a component a place on the desktop, so that it can take keyboard focus
 * without a display server.
 */
#include "OstrelLookAndFeel.h"
#include "ImageTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace
{
    using imagetest::describe;

    //==========================================================================
    // A window peer that exists only in memory, so that a component can be "on screen" and take
    // the keyboard focus without a display server.
    class InMemoryPeer : public juce::ComponentPeer
    {
    public:
        // Every request the desktop makes of a native window is either answered from the stored
        // bounds or ignored.
        InMemoryPeer (juce::Component& c, int flags) : juce::ComponentPeer (c, flags) {}

        void* getNativeHandle() const override { return nullptr; }
        void setVisible (bool) override {}
        void setTitle (const juce::String&) override {}
        // Only the bounds are kept, and the position conversions and contains below work from
        // them.
        void setBounds (const juce::Rectangle<int>& b, bool) override { bounds = b; }
        juce::Rectangle<int> getBounds() const override { return bounds; }
        juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
        juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
        void setMinimised (bool) override {}
        bool isMinimised() const override { return false; }
        void setFullScreen (bool) override {}
        bool isFullScreen() const override { return false; }
        void setIcon (const juce::Image&) override {}
        bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
        OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
        juce::BorderSize<int> getFrameSize() const override { return {}; }
        bool setAlwaysOnTop (bool) override { return false; }
        void toFront (bool) override {}
        void toBehind (juce::ComponentPeer*) override {}
        // Always true, so the window counts as focused.
        bool isFocused() const override { return true; }
        void grabFocus() override {}
        void repaint (const juce::Rectangle<int>&) override {}
        void performAnyPendingRepaintsNow() override {}
        void setAlpha (float) override {}
        // The software renderer is the only engine offered.
        juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }
        void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}

    private:
        juce::Rectangle<int> bounds;
    };

    class InMemoryWindow : public juce::Component
    {
    public:
        // A 300 x 100 component that gets an InMemoryPeer instead of a native window when it is
        // put on the desktop.
        InMemoryWindow() { setBounds (0, 0, 300, 100); }
        // Removing the component from the desktop here gets rid of its peer before the component
        // goes away.
        ~InMemoryWindow() override { removeFromDesktop(); }

        // addToDesktop calls this, and the component then holds the peer it returns.
        juce::ComponentPeer* createNewPeer (int styleFlags, void*) override { return new InMemoryPeer (*this, styleFlags); }

        void show()
        {
            setVisible (true);
            // Style flags of 0 go straight to the InMemoryPeer constructor.
            addToDesktop (0);
        }
    };

    //==========================================================================
    const juce::Colour comboBackground { 0xffffffff };
    const juce::Colour comboOutline { 0xff00a000 };
    const juce::Colour comboButton { 0xff3050c0 };
    const juce::Colour comboArrow { 0xffffff00 };
    const juce::Colour comboFocusedOutline { 0xffff00ff }; // the framework's focus colour: unused here

    // With 120 x 24, the label spans x 1 to 100 (width 120 + 3 - 24 = 99), so the button covers
    // columns 100 to 119, which is 20 pixels.
    constexpr int comboWidth = 120;
    constexpr int comboHeight = 24;
    // The framework puts the label at (1, 1, width + 3 - height, height - 2), the button right of it.
    constexpr int buttonX = comboWidth + 3 - comboHeight + 1; // 100
    constexpr int buttonW = comboWidth - buttonX;             // 20

    class ComboFixture : public ::testing::Test
    {
    protected:
        // Five distinct colours let each pixel be traced to one part of the box; the two items
        // give it something to list.
        ComboFixture()
        {
            box.setLookAndFeel (&lookAndFeel);
            box.setColour (juce::ComboBox::backgroundColourId, comboBackground);
            box.setColour (juce::ComboBox::outlineColourId, comboOutline);
            box.setColour (juce::ComboBox::buttonColourId, comboButton);
            box.setColour (juce::ComboBox::arrowColourId, comboArrow);
            box.setColour (juce::ComboBox::focusedOutlineColourId, comboFocusedOutline);
            box.addItem ("one", 1);
            box.addItem ("two", 2);
            box.setBounds (0, 0, comboWidth, comboHeight);
        }

        // Detaches the look-and-feel so that box holds no pointer to lookAndFeel during teardown.
        ~ComboFixture() override { box.setLookAndFeel (nullptr); }

        juce::Image snapshot() { return imagetest::snapshotOf (box); }

        // Share of a pixel covered by the button, from its red channel between background and
        // button colour.
        static double buttonCoverage (juce::Colour px)
        {
            // The result is linear in the red channel. Background red 255 gives 0 and button red
            // 48 gives 1; for example, red 152 gives (255 - 152) / 207 ≈ 0.50.
            return ((double) comboBackground.getRed() - px.getRed())
                   / ((double) comboBackground.getRed() - comboButton.getRed());
        }

        // Builds a left-button press at (110, 12), inside the button, and calls box.mouseDown
        // directly, so the box reaches its pressed state without an event loop.
        void pressButton()
        {
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            const juce::Point<float> pos ((float) buttonX + 10.0f, 12.0f);
            const auto now = juce::Time::getCurrentTime();
            juce::MouseEvent e (source, pos, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                juce::MouseInputSource::defaultTiltY, &box, &box, now, pos, now, 1, false);
            box.mouseDown (e);
        }

        // The rows of the button with no arrow in them (arrows span 25-45 % and 55-75 % of the height).
        static std::vector<int> arrowFreeRows() { return { 1, 2, 3, 4, 5, 11, 12, 19, 20, 21, 22 }; }

        // lookAndFeel is declared before box, so it outlives the box it is set on.
        OstrelLookAndFeel lookAndFeel;
        juce::ComboBox box;
    };
}

//==============================================================================
// Combo box: a flat button, the framework's frame and arrows.

TEST_F (ComboFixture, EnabledButtonIsOneFlatColourWithArrows)
{
    // Uses the fixture colours and bounds, enabled, not focused and not pressed.
    const auto image = snapshot();

    // Inside the button, away from the arrows: exactly the button colour, no glass gradient.
    for (const int y : arrowFreeRows())
        for (int x = buttonX + 1; x < comboWidth - 1; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), comboButton.getARGB())
                << "(" << x << ", " << y << "): " << describe (image.getPixelAt (x, y));

    // The two arrows, centred in the button.
    EXPECT_EQ (image.getPixelAt (buttonX + buttonW / 2, 9).getARGB(), comboArrow.getARGB());
    // x 110 is the button's centre column. Row 9 falls in the upper arrow band (rows 6 to 10.8 of
    // 24) and row 14 in the lower one (13.2 to 18).
    EXPECT_EQ (image.getPixelAt (buttonX + buttonW / 2, 14).getARGB(), comboArrow.getARGB());

    // One-pixel frame in the outline colour; the second row is already background.
    EXPECT_EQ (image.getPixelAt (50, 0).getARGB(), comboOutline.getARGB());
    // The left frame column is checked at mid-height, row 12, clear of any corner.
    EXPECT_EQ (image.getPixelAt (0, 12).getARGB(), comboOutline.getARGB());
    EXPECT_EQ (image.getPixelAt (50, 1).getARGB(), comboBackground.getARGB());
    EXPECT_EQ (image.getPixelAt (1, 12).getARGB(), comboBackground.getARGB());
}

TEST_F (ComboFixture, DisabledButtonHasNoArrowsAndIsStillOpaqueAndFlat)
{
    // When disabled, every row inside the button, the arrow rows included, must be the plain
    // button colour.
    box.setEnabled (false);
    const auto image = snapshot();

    for (int y = 1; y < comboHeight - 1; ++y)
        for (int x = buttonX + 1; x < comboWidth - 1; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), comboButton.getARGB())
                << "(" << x << ", " << y << "): " << describe (image.getPixelAt (x, y));

    // The one-pixel frame stays the same when disabled.
    EXPECT_EQ (image.getPixelAt (50, 0).getARGB(), comboOutline.getARGB());
    EXPECT_EQ (image.getPixelAt (50, 1).getARGB(), comboBackground.getARGB());
}

namespace
{
    // inset is the fractional distance, in pixels, from buttonX to the left edge of the drawn
    // button; the right edge is inset by the same amount.
    struct InsetCase
    {
        const char* name;
        bool enabled;
        bool pressed;
        double inset;
    };

    void PrintTo (const InsetCase& c, std::ostream* os) { *os << c.name; }

    class ComboInset : public ComboFixture, public ::testing::WithParamInterface<InsetCase>
    {
    };
}

TEST_P (ComboInset, ButtonIsInsetByItsStateWithoutOutline)
{
    const auto& c = GetParam();
    box.setEnabled (c.enabled);
    // Only the Pressed case calls pressButton, and it does so after setEnabled.
    if (c.pressed)
        pressButton();

    const auto image = snapshot();

    // The button's left edge lies at buttonX + inset: the pixel columns there are covered by
    // the share of the button that reaches into them, blended straight into the background
    // (an outline would darken them).
    const int row = 12;
    // With inset 0.5 the edge is at 100.5, so columns 99 to 102 expect 0, 0.5, 1 and 1. With 1.2
    // the edge is at 101.2, so columns 100 and 101 expect 0 and 0.8.
    const double edge = buttonX + c.inset;
    for (int x = buttonX - 1; x <= buttonX + 2; ++x)
    {
        const double expected = std::clamp ((double) (x + 1) - edge, 0.0, 1.0);
        // A tolerance of 0.03 in coverage is about 6 levels of red (0.03 × 207).
        EXPECT_NEAR (buttonCoverage (image.getPixelAt (x, row)), expected, 0.03)
            << "column " << x << ": " << describe (image.getPixelAt (x, row));
    }

    // Symmetric on the right: the last column before the frame is covered up to width - inset.
    const double rightEdge = comboWidth - c.inset;
    // Column 118 is the last one before the frame at 119. For inset 0.5 the button reaches 119.5,
    // giving coverage 1; for 1.2 it reaches 118.8, giving 0.8.
    const int x = comboWidth - 2;
    EXPECT_NEAR (buttonCoverage (image.getPixelAt (x, row)), std::clamp (rightEdge - x, 0.0, 1.0), 0.03)
        << describe (image.getPixelAt (x, row));
}

// The three cases differ in inset, 0.3 disabled, 0.5 enabled and 1.2 pressed, so a state drawn
// with the wrong inset fails its columns.
INSTANTIATE_TEST_SUITE_P (States, ComboInset,
                          ::testing::Values (InsetCase { "Disabled", false, false, 0.3 },
                                             InsetCase { "Enabled", true, false, 0.5 },
                                             InsetCase { "Pressed", true, true, 1.2 }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

// Keyboard focus needs a component that is on screen, hence the in-memory window.
TEST_F (ComboFixture, FocusedBoxHasTwoPixelOutlineInButtonColour)
{
    InMemoryWindow window;
    window.addAndMakeVisible (box);
    box.setTopLeftPosition (0, 0);
    window.show();
    box.grabKeyboardFocus();
    // This is an ASSERT, so the pixel checks run only once the box really has focus.
    ASSERT_TRUE (box.hasKeyboardFocus (false));

    const auto image = snapshot();
    for (const int y : { 0, 1 })
        EXPECT_EQ (image.getPixelAt (50, y).getARGB(), comboButton.getARGB())
            << "row " << y << ": " << describe (image.getPixelAt (50, y));
    for (const int x : { 0, 1 })
        EXPECT_EQ (image.getPixelAt (x, 12).getARGB(), comboButton.getARGB())
            << "column " << x << ": " << describe (image.getPixelAt (x, 12));
    // The third row is background, which bounds the outline at exactly two pixels.
    EXPECT_EQ (image.getPixelAt (50, 2).getARGB(), comboBackground.getARGB());

    // Takes the fixture's box out of the local window before the window goes out of scope.
    window.removeChildComponent (&box);
}

//==============================================================================
// Base colour of buttons and bars.

namespace
{
    // saturation is the expected multiplier, and contrast is the amount passed to contrasting.
    struct BaseColourCase
    {
        const char* name;
        bool focus, over, down;
        float saturation;
        float contrast; // 0: none
    };

    void PrintTo (const BaseColourCase& c, std::ostream* os) { *os << c.name; }

    class BaseColour : public ::testing::TestWithParam<BaseColourCase>
    {
    };
}

TEST_P (BaseColour, SaturationFromFocusThenContrastFromPressOrHover)
{
    const auto& c = GetParam();
    const juce::Colour colour (0xff4a90d9);

    // The expected colour is built as the cases encode it. The saturation is 1.3 with focus and
    // 0.9 without; then contrasting by 0.2 is applied when down, and by 0.1 when only hovered.
    auto expected = colour.withMultipliedSaturation (c.saturation);
    if (c.contrast > 0.0f)
        expected = expected.contrasting (c.contrast);

    // The comparison is on exact ARGB values, so any rounding difference fails.
    const auto got = ostrel::LookAndFeelHelpers::createBaseColour (colour, c.focus, c.over, c.down);
    EXPECT_EQ (got.getARGB(), expected.getARGB()) << describe (got) << " vs " << describe (expected);
}

INSTANTIATE_TEST_SUITE_P (
    States, BaseColour,
    ::testing::Values (BaseColourCase { "Plain", false, false, false, 0.9f, 0.0f },
                       BaseColourCase { "Focused", true, false, false, 1.3f, 0.0f },
                       BaseColourCase { "Hover", false, true, false, 0.9f, 0.1f },
                       BaseColourCase { "Down", false, false, true, 0.9f, 0.2f },
                       BaseColourCase { "DownWinsOverHover", false, true, true, 0.9f, 0.2f },
                       BaseColourCase { "FocusedAndDown", true, false, true, 1.3f, 0.2f }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
// Bar sliders: one flat rectangle in the thumb colour with a dark outline.

namespace
{
    const juce::Colour sliderBackground { 0xfff0f0f0 };
    const juce::Colour sliderThumb { 0xffd04020 };

    constexpr int sliderWidth = 200;
    constexpr int sliderHeight = 20;

    // Not a Test itself, so it can be mixed into several parameterised suites.
    class BarSliderFixture
    {
    public:
        BarSliderFixture()
        {
            slider.setLookAndFeel (&lookAndFeel);
            slider.setColour (juce::Slider::backgroundColourId, sliderBackground);
            slider.setColour (juce::Slider::thumbColourId, sliderThumb);
            slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
            slider.setRange (0.0, 100.0);
            slider.setBounds (0, 0, sliderWidth, sliderHeight);
        }

        ~BarSliderFixture() { slider.setLookAndFeel (nullptr); }

        juce::Image snapshot() { return imagetest::snapshotOf (slider); }

        OstrelLookAndFeel lookAndFeel;
        // A LinearBar with no text box, so the bar uses the slider's whole bounds.
        juce::Slider slider { juce::Slider::LinearBar, juce::Slider::NoTextBox };
    };

    struct BarCase
    {
        const char* name;
        bool enabled;
        double value;
    };

    void PrintTo (const BarCase& c, std::ostream* os) { *os << c.name; }

    // The fixture is inherited protected, next to GoogleTest's parameter interface.
    class BarSlider : public ::testing::TestWithParam<BarCase>, protected BarSliderFixture
    {
    };
}

TEST_P (BarSlider, LeftOfTheValueIsOneFlatRectangleWithADarkOutline)
{
    const auto& c = GetParam();
    slider.setEnabled (c.enabled);
    slider.setValue (c.value, juce::dontSendNotification);

    const auto image = snapshot();
    // Uses the slider's own mapping of value to x, so the test does not hard-code the bar's end.
    const float end = slider.getPositionOfValue (c.value);
    // The assert keeps the interior loop from checking too few columns to mean anything.
    ASSERT_GT (end, 10.0f);

    // Not hovered or pressed: the thumb colour (half saturated when disabled) at 0.9 saturation.
    const auto fill = sliderThumb.withMultipliedSaturation (c.enabled ? 1.0f : 0.5f).withMultipliedSaturation (0.9f);

    // The bar starts at x = 1, y = 1; its interior, clear of the outline, is exactly one colour.
    for (int y = 2; y < sliderHeight - 2; ++y)
        for (int x = 2; x < (int) end - 1; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), fill.getARGB())
                << "(" << x << ", " << y << "): " << describe (image.getPixelAt (x, y)) << " vs " << describe (fill);

    // Right of the bar: the slider's background.
    for (int y = 0; y < sliderHeight; ++y)
        for (int x = (int) end + 2; x < sliderWidth; ++x)
            ASSERT_EQ (image.getPixelAt (x, y).getARGB(), sliderBackground.getARGB()) << "(" << x << ", " << y << ")";

    // The outline along the bar's top edge (y = 1) is darker than the fill, and thinner when
    // disabled (0.3 against 0.9 pixels of half-black).
    const auto edge = image.getPixelAt ((int) end / 2, 1);
    // Measured on the red channel: the fill's red minus the red of the outline row at mid-bar.
    const int darkening = (int) fill.getRed() - (int) edge.getRed();
    if (c.enabled)
    {
        EXPECT_GT (darkening, 30) << describe (edge);
    }
    else
    {
        EXPECT_GT (darkening, 5) << describe (edge);
    }
    // Half-black at full coverage would at most halve the red; the 5 allows for rounding.
    EXPECT_LT (darkening, (int) fill.getRed() / 2 + 5) << "at most half-black: " << describe (edge);
}

INSTANTIATE_TEST_SUITE_P (States, BarSlider,
                          ::testing::Values (BarCase { "EnabledHalf", true, 50.0 },
                                             BarCase { "EnabledNearlyFull", true, 95.0 },
                                             BarCase { "DisabledHalf", false, 50.0 }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

namespace
{
    struct MinimumCase
    {
        const char* name;
        double value; // bar width = 198 * value / 100 pixels
        bool expectBar;
    };

    void PrintTo (const MinimumCase& c, std::ostream* os) { *os << c.name; }

    class BarSliderNearMinimum : public ::testing::TestWithParam<MinimumCase>, protected BarSliderFixture
    {
    };
}

// At value 0.45 the bar would be 198 × 0.0045 = 0.891 pixels wide and must leave every pixel
// background. At 1.0 it is 1.98 pixels and must change at least one pixel.
TEST_P (BarSliderNearMinimum, NoBarUpTo1Point1StrokeWidths)
{
    const auto& c = GetParam();
    slider.setValue (c.value, juce::dontSendNotification);
    const auto image = snapshot();

    // Counts every pixel that differs from the background, outline included.
    int notBackground = 0;
    for (int y = 0; y < sliderHeight; ++y)
        for (int x = 0; x < sliderWidth; ++x)
            if (image.getPixelAt (x, y).getARGB() != sliderBackground.getARGB())
                ++notBackground;

    if (c.expectBar)
    {
        EXPECT_GT (notBackground, 0);
    }
    else
    {
        EXPECT_EQ (notBackground, 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, BarSliderNearMinimum,
                          ::testing::Values (MinimumCase { "AtMinimum", 0.0, false },
                                             MinimumCase { "Width0Point89", 0.45, false },
                                             MinimumCase { "Width1Point98", 1.0, true }),
                          [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

//==============================================================================
// The thumb's log line.

namespace
{
    // Installs itself as the current logger for its lifetime and uninstalls itself on destruction,
    // so only one may be live at a time.
    class RecordingLogger : public juce::Logger
    {
    public:
        RecordingLogger() { juce::Logger::setCurrentLogger (this); }
        ~RecordingLogger() override { juce::Logger::setCurrentLogger (nullptr); }

        // Every message is recorded. Only messages that start with "sliderPos:" are kept out of
        // the debug output.
        void logMessage (const juce::String& message) override
        {
            lines.add (message);

            // Anything else (a framework assertion above all) still reaches the usual output.
            if (! message.startsWith ("sliderPos:"))
                juce::Logger::outputDebugString (message);
        }

        juce::StringArray lines;
    };

    struct ThumbCase
    {
        const char* name;
        juce::Slider::SliderStyle style;
        double value, minValue, maxValue;
        const char* expectedLine; // nullptr: no line at all
    };

    void PrintTo (const ThumbCase& c, std::ostream* os) { *os << c.name; }

    class ThumbLog : public ::testing::TestWithParam<ThumbCase>
    {
    };
}

TEST_P (ThumbLog, OneLinePerThumbPaint)
{
    const auto& c = GetParam();

    // A local look-and-feel, detached at the end of the test before it is destroyed.
    OstrelLookAndFeel lookAndFeel;
    juce::Slider slider (c.style, juce::Slider::NoTextBox);
    slider.setLookAndFeel (&lookAndFeel);
    slider.setRange (0.0, 100.0);
    // 200 x 20: a horizontal slider's track runs from x = 9 over 182 pixels.
    slider.setBounds (0, 0, sliderWidth, sliderHeight);

    // Two- and three-value styles get min and max values. TwoValueHorizontal has no main value, so
    // setValue is skipped for it.
    const bool twoValues = c.style == juce::Slider::TwoValueHorizontal || c.style == juce::Slider::ThreeValueHorizontal;
    if (twoValues)
        slider.setMinAndMaxValues (c.minValue, c.maxValue, juce::dontSendNotification);
    if (c.style != juce::Slider::TwoValueHorizontal)
        slider.setValue (c.value, juce::dontSendNotification);

    {
        // The logger lives in this block only, so it is uninstalled before the look-and-feel is
        // detached.
        RecordingLogger logger;
        imagetest::snapshotOf (slider);

        if (c.expectedLine == nullptr)
        {
            EXPECT_EQ (logger.lines.size(), 0) << logger.lines.joinIntoString (" | ");
        }
        else
        {
            ASSERT_EQ (logger.lines.size(), 1) << logger.lines.joinIntoString (" | ");
            EXPECT_EQ (logger.lines[0].toStdString(), std::string (c.expectedLine));

            // The numbers are the positions the slider paints at, written as String (float) does.
            const auto pos = [&] (double v) { return juce::String (slider.getPositionOfValue (v)); };
            // The track starts at 9 and is 182 wide. Value 50 maps to 9 + 91 = 100, 25 to 54.5 and
            // 75 to 145.5, and the unused min and max map from value 0 to 9.
            const auto expected = "sliderPos:" + pos (c.style == juce::Slider::TwoValueHorizontal ? 0.0 : c.value)
                                + "min:" + pos (twoValues ? c.minValue : 0.0)
                                + "max:" + pos (twoValues ? c.maxValue : 0.0);
            // The line must agree both with the literal text and with the positions the slider
            // computes.
            EXPECT_EQ (logger.lines[0], expected);
        }

        // A second paint writes a second line.
        imagetest::snapshotOf (slider);
        // Bar styles must still write nothing after two paints; the other styles must have two
        // lines.
        EXPECT_EQ (logger.lines.size(), c.expectedLine == nullptr ? 0 : 2);
    }

    slider.setLookAndFeel (nullptr);
}

INSTANTIATE_TEST_SUITE_P (
    Styles, ThumbLog,
    ::testing::Values (
        ThumbCase { "Horizontal", juce::Slider::LinearHorizontal, 50.0, 0.0, 0.0, "sliderPos:100min:9max:9" },
        ThumbCase { "HorizontalFractional", juce::Slider::LinearHorizontal, 25.0, 0.0, 0.0, "sliderPos:54.5min:9max:9" },
        ThumbCase { "TwoValue", juce::Slider::TwoValueHorizontal, 0.0, 25.0, 75.0, "sliderPos:9min:54.5max:145.5" },
        ThumbCase { "Bar", juce::Slider::LinearBar, 50.0, 0.0, 0.0, nullptr },
        ThumbCase { "VerticalBar", juce::Slider::LinearBarVertical, 50.0, 0.0, 0.0, nullptr }),
    [] (const auto& paramInfo) { return std::string (paramInfo.param.name); });

// Both slider images come from identical setups; only the look-and-feel differs.
TEST (LookAndFeelDrawing, NonBarSliderBackgroundIsTheFrameworksOwn)
{
    // The track and thumb of other styles are drawn exactly as the framework's V2 draws them.
    OstrelLookAndFeel ours;
    juce::LookAndFeel_V2 framework;

    auto paintWith = [] (juce::LookAndFeel& lf)
    {
        juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
        slider.setLookAndFeel (&lf);
        slider.setRange (0.0, 100.0);
        slider.setValue (30.0, juce::dontSendNotification);
        slider.setBounds (0, 0, sliderWidth, sliderHeight);
        auto image = imagetest::snapshotOf (slider);
        slider.setLookAndFeel (nullptr);
        return image;
    };

    // silence keeps the thumb's line out of the output. It must collect exactly one line over the
    // two paints.
    RecordingLogger silence;
    const auto a = paintWith (ours);
    const auto b = paintWith (framework);

    // Every pixel must match exactly, and the first difference stops the test.
    for (int y = 0; y < sliderHeight; ++y)
        for (int x = 0; x < sliderWidth; ++x)
            ASSERT_EQ (a.getPixelAt (x, y).getARGB(), b.getPixelAt (x, y).getARGB()) << "(" << x << ", " << y << ")";
    EXPECT_EQ (silence.lines.size(), 1);
}
