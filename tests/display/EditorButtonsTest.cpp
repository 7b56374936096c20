#include "PluginEditor.h"

#include <gtest/gtest.h>

// Every picture button of the editor holds the right picture in every slot; empty slots stay
// empty so that the framework's fallback (the normal picture of the toggle state, dimmed while
// disabled) applies.

namespace
{
    using Editor = TarnjuceLoudnessAudioProcessorEditor;

    struct Slots
    {
        const char* name;
        juce::DrawableButton& (*button) (Editor&);
        // normal, over, down, disabled for the off state, then for the on state; null: empty
        juce::Image* (*pictures[8]) (Editor&);
        bool toggles;
    };

    juce::Image pictureIn (const juce::Drawable* d)
    {
        if (auto* image = dynamic_cast<const juce::DrawableImage*> (d))
            return image->getImage();

        return {};
    }

    #define IMG(member) [] (Editor& e) -> juce::Image* { return &e.member; }
    #define NONE nullptr
    #define BUTTON(member) [] (Editor& e) -> juce::DrawableButton& { return e.member; }

    const Slots slotTable[] = {
        { "peakLed", BUTTON (peakLed), { IMG (ledOffImage), NONE, NONE, IMG (ledOffImage), IMG (ledOnImage), NONE, NONE, NONE }, true },
        { "playStop", BUTTON (playStopButton), { IMG (playEnabledImage), NONE, NONE, IMG (playImage),
                                                 IMG (stopEnabledImage), NONE, NONE, IMG (stopImage) }, true },
        { "reset", BUTTON (resetButton), { IMG (resetImage), NONE, IMG (resetDownImage), NONE, NONE, NONE, NONE, NONE }, false },
        { "histogramMode", BUTTON (histogramModeToggle), { IMG (histogramModeOffImage), IMG (histogramModeOffOverImage), NONE, NONE,
                                                          IMG (histogramModeOnImage), IMG (histogramModeOnOverImage), NONE, NONE }, true },
        { "gatingOff", BUTTON (gatingOffToggle), { IMG (checkOffImage), NONE, NONE, NONE, IMG (checkOnImage), NONE, NONE, NONE }, true },
        { "alwaysOnTop", BUTTON (alwaysOnTopToggle), { IMG (checkOffImage), NONE, NONE, NONE, IMG (checkOnImage), NONE, NONE, NONE }, true },
        { "audioSettings", BUTTON (audioSettingsButton), { IMG (audioSetupImage), NONE, IMG (audioSetupDownImage), NONE,
                                                           NONE, NONE, NONE, NONE }, false },
        { "tpAlarmLed0", BUTTON (tpAlarmLeds[0]), { IMG (tpAlertOffImage), NONE, NONE, IMG (tpAlertOffImage),
                                                    IMG (tpAlertOnImage), NONE, NONE, NONE }, true },
        { "tpAlarmLed5", BUTTON (tpAlarmLeds[5]), { IMG (tpAlertOffImage), NONE, NONE, IMG (tpAlertOffImage),
                                                    IMG (tpAlertOnImage), NONE, NONE, NONE }, true },
        { "saveReport", BUTTON (saveReportButton), { IMG (saveReportImage), NONE, IMG (saveReportDownImage), NONE,
                                                     NONE, NONE, NONE, NONE }, true },
    };

    #undef IMG
    #undef NONE
    #undef BUTTON

    void PrintTo (const Slots& s, std::ostream* os) { *os << s.name; }

    class ButtonPictures : public ::testing::TestWithParam<Slots> {};

    TEST_P (ButtonPictures, EverySlotHoldsItsPicture)
    {
        OstrelAudioProcessor processor;
        Editor editor (&processor);
        const auto& s = GetParam();
        auto& button = s.button (editor);

        EXPECT_EQ (button.getClickingTogglesState(), s.toggles);

        for (int on = 0; on < 2; ++on)
        {
            button.setToggleState (on == 1, juce::dontSendNotification);

            // The framework's getters fall back to the normal picture of the toggle state for an
            // empty slot: an empty slot is therefore seen as that fallback.
            const juce::Drawable* slots[] = { button.getNormalImage(), button.getOverImage(),
                                              button.getDownImage() };
            const char* slotNames[] = { "normal", "over", "down", "disabled" };

            for (int slot = 0; slot < 3; ++slot)
            {
                auto* expectedPicture = s.pictures[on * 4 + slot];
                juce::Image expected = expectedPicture != nullptr ? *expectedPicture (editor) : juce::Image();

                // An empty over slot shows the normal picture, an empty down slot the over one.
                if (expectedPicture == nullptr && slot > 0)
                    expected = pictureIn (slot == 1 ? button.getNormalImage() : button.getOverImage());

                if (expectedPicture == nullptr && slot == 0 && on == 1)
                    continue;   // the framework shows the off picture; nothing of ours to check

                EXPECT_TRUE (pictureIn (slots[slot]) == expected) << s.name << (on ? " on " : " off ") << slotNames[slot];
            }

            // Disabled: our picture where one is given, drawn as it is (the framework dims only its
            // fallback). Checked on the drawn pixels, as the framework has no getter for the slot.
            if (auto* expectedPicture = s.pictures[on * 4 + 3])
            {
                const bool wasEnabled = button.isEnabled();
                button.setEnabled (false);
                const auto& picture = *expectedPicture (editor);
                const auto drawn = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
                button.setEnabled (wasEnabled);

                const int x = juce::jmin (picture.getWidth(), drawn.getWidth()) / 2;
                const int y = juce::jmin (picture.getHeight(), drawn.getHeight()) / 2;
                EXPECT_EQ (drawn.getPixelAt (x, y).getARGB(), picture.getPixelAt (x, y).getARGB())
                    << s.name << (on ? " on" : " off") << " disabled";
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (Editor, ButtonPictures, ::testing::ValuesIn (slotTable),
                              [] (const auto& param) { return std::string (param.param.name); });

    TEST (EditorButtons, InitialStates)
    {
        OstrelAudioProcessor processor;
        Editor editor (&processor);

        EXPECT_FALSE (editor.peakLed.isEnabled());
        EXPECT_FALSE (editor.peakLed.getToggleState());
        EXPECT_TRUE (editor.playStopButton.isEnabled());
        EXPECT_FALSE (editor.playStopButton.getToggleState());
        EXPECT_FALSE (editor.histogramModeToggle.getToggleState());

        for (auto& led : editor.tpAlarmLeds)
        {
            EXPECT_FALSE (led.isEnabled());
            EXPECT_FALSE (led.getToggleState());
            EXPECT_EQ (led.getStyle(), juce::DrawableButton::ImageRaw);
        }

        EXPECT_EQ (editor.histogramModeToggle.getStyle(), juce::DrawableButton::ImageStretched);
        EXPECT_EQ (editor.saveReportButton.getStyle(), juce::DrawableButton::ImageStretched);
        EXPECT_EQ (editor.resetButton.getStyle(), juce::DrawableButton::ImageRaw);
    }
}
