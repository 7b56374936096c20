/*
 * Builds the loudness editor: a histogram panel, a main panel with the loudness meters, and four
 * pages chosen from a tab bar on the right, all placed at fixed pixel positions. A 50 ms timer
 * then copies the processor's meter record and public parameters, sets each control whose
 * parameter moved away from the value recorded in appliedParameterValues, runs the follow-ups the
 * processor marked as changed, and acknowledges the marks. Controls write back through
 * writeParameter, which updates that same record so the next tick leaves them alone. Labels are
 * rewritten through showText only when the key of their value changes. The statistics page saves a
 * text report through the framework's save dialog, which gets a look-and-feel that asks its
 * overwrite question inside the dialog.
 */
#include "PluginEditor.h"

#include "BinaryData.h"
#include "ValueText.h"

#include <cstdio>
#include <cstring>

//==============================================================================
// The look-and-feel of the framework's own save dialog for the report: its "file already exists"
// question is asked inside the dialog, so that no window manager can stack the dialog, or any
// other window, over a question that still takes the keyboard (the framework also pushes a
// second modal window below the first when the user clicks a blocked window). A click elsewhere
// in the dialog while the question is open, to type another name, answers "Cancel" and reaches
// what it was aimed at; saving under the same name asks again.
class TarnjuceLoudnessAudioProcessorEditor::ReportDialogLookAndFeel : public juce::LookAndFeel_V4
{
public:
    // The question is held through a SafePointer, which reads null once the window is gone, so
    // this delete then does nothing.
    ~ReportDialogLookAndFeel() override
    {
        // The editor goes while the question is open: it goes first.
        delete question.getComponent();
    }

    // Builds each alert the framework asks for as a Question. When a dialog is given, the alert is
    // placed inside that dialog rather than on the desktop, and it is remembered in `question` so
    // the destructor can remove it.
    juce::AlertWindow* createAlertWindow (const juce::String& title, const juce::String& message,
                                          const juce::String& button1, const juce::String& button2,
                                          const juce::String& button3, juce::MessageBoxIconType iconType,
                                          int numButtons, juce::Component* associatedComponent) override
    {
        // The returned window belongs to the framework's caller; this look-and-feel keeps only a
        // SafePointer to it.
        auto* alert = new Question (title, message, iconType, associatedComponent);

        // The framework's buttons and keys: the first answer on Return and its initial, "Cancel"
        // on Escape.
        const juce::KeyPress firstInitial ((int) juce::CharacterFunctions::toLowerCase (button1[0]), 0, 0);
        // Lower-case initials become key presses. When both initials are the same letter, the
        // second is cleared so that one key answers only the first button.
        juce::KeyPress secondInitial ((int) juce::CharacterFunctions::toLowerCase (button2[0]), 0, 0);

        if (firstInitial == secondInitial)
            secondInitial = {};

        // One button answers 0 on Escape or Return.
        if (numButtons == 1)
        {
            alert->addButton (button1, 0, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey));
        }
        else if (numButtons == 2)
        {
            // With two buttons, the first answers 1 on Return or its initial, and the second
            // answers 0, the value that Cancel gives, on Escape or its initial.
            alert->addButton (button1, 1, juce::KeyPress (juce::KeyPress::returnKey), firstInitial);
            alert->addButton (button2, 0, juce::KeyPress (juce::KeyPress::escapeKey), secondInitial);
        }
        else
        {
            // With three buttons, the results are 1, 2 and 0. Only the third has Escape, and none
            // has Return.
            alert->addButton (button1, 1, firstInitial);
            alert->addButton (button2, 2, secondInitial);
            alert->addButton (button3, 0, juce::KeyPress (juce::KeyPress::escapeKey));
        }

        // Without a dialog, the alert stays as the framework would show it.
        if (associatedComponent != nullptr)
        {
            associatedComponent->addAndMakeVisible (alert);   // off the desktop, into the dialog

            // Laid out for the screen: a long path can make it larger than the dialog, which
            // then grows round it.
            const auto dialogBounds = associatedComponent->getBounds();
            // The margin is kept round the alert. A 300-pixel-wide dialog and a 320-pixel alert
            // give a dialog 360 pixels wide, grown about its centre; a dialog that is already
            // large enough is left as it is.
            const int margin = 40;

            if (alert->getWidth() + margin > dialogBounds.getWidth() || alert->getHeight() + margin > dialogBounds.getHeight())
                associatedComponent->setBounds (dialogBounds.withSizeKeepingCentre (juce::jmax (dialogBounds.getWidth(), alert->getWidth() + margin),
                                                                                    juce::jmax (dialogBounds.getHeight(), alert->getHeight() + margin)));

            // Centred in the dialog's own coordinates, since the alert is now its child.
            alert->setCentrePosition (associatedComponent->getLocalBounds().getCentre());
        }

        // Remembered only weakly: the window may close and be deleted by the framework at any
        // time.
        question = alert;
        return alert;
    }

private:
    // An alert that gives up its modal state when the user clicks elsewhere in its dialog, so the
    // click can reach the field or button it was aimed at.
    class Question : public juce::AlertWindow
    {
    public:
        Question (const juce::String& title, const juce::String& message, juce::MessageBoxIconType iconType,
                  juce::Component* dialogToUse)
            : juce::AlertWindow (title, message, iconType, dialogToUse), dialog (dialogToUse)
        {
        }

        void inputAttemptWhenModal() override
        {
            // The component under the main mouse at the moment of the blocked click decides what
            // happens.
            auto* target = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();

            // Only a click inside the dialog, but on neither the question nor any of its children,
            // cancels. Clicks outside the dialog, or with nothing under the mouse, take the
            // framework's usual route.
            if (dialog != nullptr && target != nullptr && dialog->isParentOf (target) && target != this && ! isParentOf (target))
            {
                // Result 0 is the value the Escape button above returns. The window is hidden at
                // once so it no longer covers the dialog.
                exitModalState (0);   // "Cancel"; the click then goes through
                setVisible (false);
                return;
            }

            // Any other blocked input gets the framework's usual handling.
            juce::AlertWindow::inputAttemptWhenModal();
        }

    private:
        juce::Component::SafePointer<juce::Component> dialog;
    };

    juce::Component::SafePointer<juce::AlertWindow> question;
};

namespace
{
    // The float's exact bit pattern, copied with memcpy to avoid aliasing rules. Any two values
    // with different bits give different keys.
    uint32_t bitsOf (float value) noexcept
    {
        uint32_t bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return bits;
    }

    // With blanks, "About" becomes no-break space, space, "About", space, no-break space.
    // "Statistics" is padded with the no-break spaces only.
    juce::String paddedTabName (const char* text, bool withBlanks)
    {
        // The tab texts are padded with no-break spaces so that the framework keeps the padding.
        const auto noBreakSpace = juce::String::charToString ((juce::juce_wchar) 0xa0);
        const juce::String blank (withBlanks ? " " : "");
        return noBreakSpace + blank + text + blank + noBreakSpace;
    }

    // With takesClicks false, the label lets mouse clicks through to whatever lies behind it.
    void setUpLabel (juce::Label& label, const juce::String& text, float fontHeight, bool takesClicks = true)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (juce::Font (fontHeight));
        label.setColour (juce::Label::textColourId, juce::Colours::white);

        if (! takesClicks)
            label.setInterceptsMouseClicks (false, false);
    }

    /** The left or right edge of the ink of `text` set in one line from x in `font`. */
    float inkEdge (const juce::Font& font, const juce::String& text, float x, bool rightEdge)
    {
        // The glyphs are laid out with their baseline at y 0, starting at x. Only their horizontal
        // extent is used, so the vertical placement does not matter.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (font, text, x, 0.0f);

        juce::Path ink;

        for (auto& glyph : glyphs)
        {
            juce::Path outline;
            glyph.createPath (outline);
            ink.addPath (outline);
        }

        // The bounds of all glyph outlines together: the ink, not the advance widths, which
        // include side bearings.
        const auto bounds = ink.getBounds();
        return rightEdge ? bounds.getRight() : bounds.getX();
    }

    /** Moves a subscript label to the right, where needed, so that its ink begins at least one
        clear pixel column after the ink of `base`, the start of the caption's text, as the two
        labels draw them (each from its left border, anti-aliased) in the typeface at hand. */
    void keepSubscriptClear (const juce::Label& caption, const juce::String& base, juce::Label& subscript)
    {
        // Each label draws its text from its left border, so the ink is measured from the label's
        // x plus that border.
        const float baseInkRight = inkEdge (caption.getFont(), base, (float) (caption.getX() + caption.getBorderSize().getLeft()), true);
        const float subscriptInkLeft = inkEdge (subscript.getFont(), subscript.getText(),
                                                (float) (subscript.getX() + subscript.getBorderSize().getLeft()), false);

        // Worked example: base ink ending at 27.3 gives 28 as the last touched column, so 29 is
        // the first free one. Subscript ink starting at 28.6 begins in column 28, which gives a
        // shift of 1 pixel. A subscript is never moved left.
        const int firstFreeColumn = (int) std::ceil (baseInkRight) + 1;
        const int shift = firstFreeColumn - (int) std::floor (subscriptInkLeft);

        if (shift > 0)
            subscript.setTopLeftPosition (subscript.getX() + shift, subscript.getY());
    }

    // The outline and the button share one grey, so the button merges with the frame.
    void setUpComboColours (juce::ComboBox& combo, juce::Colour lightGrey, juce::Colour grey)
    {
        combo.setColour (juce::ComboBox::backgroundColourId, lightGrey);
        combo.setColour (juce::ComboBox::outlineColourId, grey);
        combo.setColour (juce::ComboBox::buttonColourId, grey);
        combo.setColour (juce::ComboBox::arrowColourId, juce::Colours::black);
    }

    /** True when each of the pictures an image area may show has exactly the area's size and only
        opaque pixels: the area then paints all of itself, whichever it shows. */
    bool allFillOpaquely (std::initializer_list<const juce::Image*> pictures, juce::Rectangle<int> area)
    {
        // The picture's size must equal the area's size, its position aside. An empty list gives
        // true.
        return std::all_of (pictures.begin(), pictures.end(), [area] (const juce::Image* picture)
        {
            return picture->getBounds() == area.withZeroOrigin()
                && MeterDrawing::coversOpaquely (*picture, area.getWidth(), area.getHeight());
        });
    }

    const char* const contactAddress = "https://www.vexamo.com/contact";
    const char* const supportAddress = "https://www.vexamo.com/support";
}

//==============================================================================
void TARNHistogramContainer::paint (juce::Graphics& g)
{
    // Matches the panel's opacity: every pixel is painted black before the children draw.
    g.fillAll (juce::Colours::black);
}

void TARNHistogramContainer::resized()
{
    // A new size shows the black fill over the whole new area.
    repaint();
}

//==============================================================================
juce::Image TarnjuceLoudnessAudioProcessorEditor::loadPicture (const char* data, int size)
{
    // ImageCache gives back the image it already holds for data it has decoded before, so a
    // picture named twice, such as Logo, is decoded once.
    return juce::ImageCache::getFromMemory (data, size);
}

// Joins a picture's name to the data and size symbols that BinaryData generates for a PNG.
#define OSTREL_PICTURE(name) loadPicture (BinaryData::name##_png, BinaryData::name##_pngSize)

TarnjuceLoudnessAudioProcessorEditor::TarnjuceLoudnessAudioProcessorEditor (OstrelAudioProcessor* processorToShow)
    : juce::AudioProcessorEditor (processorToShow),
      ostrelProcessor (*processorToShow),
      // Every picture is decoded here, before the widgets that take them at construction.
      logoImage (OSTREL_PICTURE (Logo)),
      ebu9Background (OSTREL_PICTURE (Ostrel_EBU_9)),
      ebu18Background (OSTREL_PICTURE (Ostrel_EBU_18)),
      atsc9Background (OSTREL_PICTURE (Ostrel_ATSC_9)),
      atsc18Background (OSTREL_PICTURE (Ostrel_ATSC_18)),
      lu9Background (OSTREL_PICTURE (Ostrel_LU_9)),
      lu18Background (OSTREL_PICTURE (Ostrel_LU_18)),
      vuBlackImage (OSTREL_PICTURE (VUblack)),
      vuImage (OSTREL_PICTURE (VU)),
      arrowBackgroundImage (OSTREL_PICTURE (VST_Target_arrow_bkg)),
      arrowImage (OSTREL_PICTURE (VST_Target_arrow_blue)),
      bandBackgroundImage (OSTREL_PICTURE (VST_Targeting_alb)),
      bandImage (OSTREL_PICTURE (VST_Targeting_blue)),
      ledOffImage (OSTREL_PICTURE (Led_Off)),
      ledOnImage (OSTREL_PICTURE (Led_On)),
      playImage (OSTREL_PICTURE (VST_play)),
      stopImage (OSTREL_PICTURE (VST_stop)),
      playEnabledImage (OSTREL_PICTURE (play_enabled)),
      stopEnabledImage (OSTREL_PICTURE (stop_enabled)),
      resetImage (OSTREL_PICTURE (reset_1)),
      resetDownImage (OSTREL_PICTURE (reset_2)),
      settingsBackgroundImage (OSTREL_PICTURE (i3VST_Settings_BKG)),
      checkOffImage (OSTREL_PICTURE (VST_Settings_Button1)),
      checkOnImage (OSTREL_PICTURE (VST_Settings_Button2)),
      audioSetupImage (OSTREL_PICTURE (but_audioset)),
      audioSetupDownImage (OSTREL_PICTURE (but_audiosetPush)),
      iec18Background (OSTREL_PICTURE (Peak_Meter_IEC_60268_18)),
      iec20Background (OSTREL_PICTURE (Peak_Meter_IEC_60268_20)),
      tpVuBackgroundImage (OSTREL_PICTURE (TP_VU_negru)),
      tpAlertOffImage (OSTREL_PICTURE (TP_ALERT_OFF)),
      tpAlertOnImage (OSTREL_PICTURE (TP_ALERT_ON)),
      statisticsBackgroundImage (OSTREL_PICTURE (imagebackgroundStat)),
      saveReportImage (OSTREL_PICTURE (butSaveLog)),
      saveReportDownImage (OSTREL_PICTURE (but_SaveLogPush)),
      histogramModeOffImage (OSTREL_PICTURE (b2_state1)),
      histogramModeOffOverImage (OSTREL_PICTURE (b2_state1_d)),
      histogramModeOnImage (OSTREL_PICTURE (b2_state2)),
      histogramModeOnOverImage (OSTREL_PICTURE (b2_state2_d)),
      aboutLogoImage (OSTREL_PICTURE (Logo))
{
    // Children without their own look-and-feel inherit this one; the settings sliders are given
    // `lookAndFeel` separately.
    setLookAndFeel (&defaultLookAndFeel);
    setSize (729, 472);

    // The tab bar is built after the pages, so it lies in front of the right edge of the page area
    // it overlaps.
    buildHistogramPanel();
    buildMainPanel();
    buildSettingsPage();
    buildAboutPage();
    buildTruePeakPage();
    buildStatisticsPage();

    // The pages start hidden. updateSize shows the chosen one, and the main panel is always shown.
    addChildComponent (mainPanel);
    addChildComponent (settingsPage);
    addChildComponent (aboutPage);
    addChildComponent (statisticsPage);
    mainPanel.setVisible (true);

    buildTabBar();

    histogramLogo.setImage (logoImage);
    histogramLogo.setBounds (12, 0, 60, 25);
    histogramPanel.addAndMakeVisible (histogramLogo);

    // The true-peak scale is fixed here; only the loudness scale follows the settings combos.
    truePeakScale.setSandardAndScale (LoudnessRangesConverter::truePeak);

    // 50 ms per tick: the overload hold converts seconds to ticks with this same figure.
    startTimer (50);

    // The histogram values last handed over start at -100 and the counters at 0, so on the first
    // tick any bin that the holder reports differently is handed over.
    shownHistogramValues.assign ((size_t) LoudnessDataHolder::numBins, -100.0f);
    shownHistogramCounters.assign ((size_t) LoudnessDataHolder::numBins, 0.0f);

    // The first refresh applies every setting.
    ostrelProcessor.publicParameters.changed.markAll();
    // NaN never equals a value, so on the first tick takeParametersFromEffect sets every control
    // from its parameter.
    appliedParameterValues.assign ((size_t) ostrelProcessor.publicParameters.count, std::numeric_limits<float>::quiet_NaN());

    // The true-peak bars start from the blocks after this: peaks held for an earlier display are old.
    float heldBeforeThisEditor[kNumChannelSlots] = {};
    // The positions taken here are simply discarded.
    ostrelProcessor.takeHeldTruePeakPositions (heldBeforeThisEditor);

    // Comes before the opacity checks below: the main panel's bounds, which those checks compare
    // against, are set in updateSize.
    updateSize();

    // Areas that paint every pixel they own are opaque, so that the framework paints nothing
    // behind them when a widget on them changes: the editor and the histogram panel (black), and
    // the main panel and the true-peak scale, whose pictures fill them exactly.
    setOpaque (true);
    histogramPanel.setOpaque (true);
    // All six backgrounds are checked because any of them may be shown later; one that does not
    // fill the panel leaves it transparent.
    mainPanel.setOpaque (allFillOpaquely ({ &ebu9Background, &ebu18Background, &atsc9Background, &atsc18Background,
                                            &lu9Background, &lu18Background }, mainPanel.getBounds()));
    tpBackground.setOpaque (allFillOpaquely ({ &iec18Background, &iec20Background }, tpBackground.getBounds()));
}

#undef OSTREL_PICTURE

TarnjuceLoudnessAudioProcessorEditor::~TarnjuceLoudnessAudioProcessorEditor()
{
    // Stopped first so that no tick runs while members are being destroyed.
    stopTimer();

    // The sliders point at the `lookAndFeel` member, so they are cleared of it before that member
    // goes.
    for (auto* slider : { &mlThresholdSlider, &slThresholdSlider, &tpMaxLevelSlider, &peakHoldSlider, &overloadHoldSlider })
        slider->setLookAndFeel (nullptr);

    setLookAndFeel (nullptr);
}

//==============================================================================
void TarnjuceLoudnessAudioProcessorEditor::buildHistogramPanel()
{
    // The panel's rows match the main panel: the histogram spans the same 352 rows from y 41 as
    // the meters.
    histogramPanel.setBounds (0, 0, 130, 472);
    addAndMakeVisible (histogramPanel);

    histogramPanel.addAndMakeVisible (histogram);
    histogram.setBounds (10, 41, 110, 352);

    histogramModeOffDrawable.setImage (histogramModeOffImage);
    histogramModeOffOverDrawable.setImage (histogramModeOffOverImage);
    histogramModeOnDrawable.setImage (histogramModeOnImage);
    histogramModeOnOverDrawable.setImage (histogramModeOnOverImage);

    histogramPanel.addAndMakeVisible (histogramModeToggle);
    // Off state: normal and hover pictures; on state: normal-on and hover-on. There are no down or
    // disabled pictures.
    histogramModeToggle.setImages (&histogramModeOffDrawable, &histogramModeOffOverDrawable, nullptr, nullptr,
                                   &histogramModeOnDrawable, &histogramModeOnOverDrawable, nullptr, nullptr);
    // Each click flips the state, and buttonClicked writes it to the histogram parameter.
    histogramModeToggle.setClickingTogglesState (true);
    histogramModeToggle.addListener (this);
    histogramModeToggle.setBounds (49, 405, 32, 13);

    // Holds references, so the loop below sets up the members themselves.
    struct Caption { juce::Label& label; const char* text; float height; juce::Rectangle<int> bounds; };

    for (const auto& c : { Caption { mlLabel, "ML", 15.0f, { 9, 403, 84, 20 } },
                           Caption { mlSubscriptLabel, "k", 12.0f, { 28, 407, 84, 20 } },
                           Caption { slLabel, "SL", 15.0f, { 82, 403, 84, 20 } },
                           Caption { slSubscriptLabel, "k", 12.0f, { 96, 407, 84, 20 } } })
    {
        histogramPanel.addAndMakeVisible (c.label);
        // These captions do not take clicks, so clicks pass through to what lies behind them.
        setUpLabel (c.label, c.text, c.height, false);
        c.label.setBounds (c.bounds);
    }

    // Run after the fonts, texts and bounds are set, since the ink is measured from them.
    keepSubscriptClear (mlLabel, "ML", mlSubscriptLabel);
    keepSubscriptClear (slLabel, "SL", slSubscriptLabel);
}

void TarnjuceLoudnessAudioProcessorEditor::buildMainPanel()
{
    // The first background only; updateScalesAndBackgrounds chooses among the six on the first
    // tick and after any change of settings.
    mainPanel.setImage (ebu9Background);

    mainPanel.addAndMakeVisible (unitCaption);
    setUpLabel (unitCaption, "ML   LUFS", 16.0f, false);
    // An opaque black box over the picture behind it.
    unitCaption.setColour (juce::Label::backgroundColourId, juce::Colours::black);
    unitCaption.setBounds (32, 406, 84, 22);

    mainPanel.addAndMakeVisible (unitCaptionSubscript);
    setUpLabel (unitCaptionSubscript, "k", 12.0f, false);
    unitCaptionSubscript.setBounds (53, 410, 84, 22);
    // The subscript "k" is moved right when needed, so that it clears the ink of "ML".
    keepSubscriptClear (unitCaption, "ML", unitCaptionSubscript);

    mainPanel.addAndMakeVisible (momentaryMeter);
    momentaryMeter.setBounds (58, 41, 25, 352);
    // The momentary bar shows each position as given; the true-peak bars use their own ballistics.
    momentaryMeter.ballisticsEnabled = false;

    mainPanel.addAndMakeVisible (shortTermPointer);
    shortTermPointer.setBounds (126, 41, 16, 352);
    mainPanel.addAndMakeVisible (rangeBand);
    rangeBand.setBounds (110, 41, 16, 352);

    ledOffDrawable.setImage (ledOffImage);
    ledOnDrawable.setImage (ledOnImage);
    // Off picture when normal or disabled, on picture when toggled on while enabled. The LED stays
    // disabled until the timer sees an alarm, and a click on it then resets the alarms.
    peakLed.setImages (&ledOffDrawable, nullptr, nullptr, &ledOffDrawable, &ledOnDrawable, nullptr, nullptr, nullptr);
    peakLed.setClickingTogglesState (true);
    peakLed.setEnabled (false);
    peakLed.setBounds (210, 37, 20, 20);
    peakLed.addListener (this);
    mainPanel.addAndMakeVisible (peakLed);

    mainPanel.addAndMakeVisible (peakCaption);
    setUpLabel (peakCaption, "Peak", 17.0f, false);
    peakCaption.setBounds (167, 17, 90, 60);

    mainPanel.addAndMakeVisible (elapsedTimeLabel);
    setUpLabel (elapsedTimeLabel, "00:00:00:00", 15.0f, false);
    elapsedTimeLabel.setBounds (154, 285, 84, 60);

    mainPanel.addAndMakeVisible (standardLabel);
    standardLabel.setJustificationType (juce::Justification::centred);
    standardLabel.setFont (juce::Font (15.0f));
    standardLabel.setInterceptsMouseClicks (false, false);
    standardLabel.setBounds (154, 248, 84, 60);

    playDrawable.setImage (playImage);
    stopDrawable.setImage (stopImage);
    playEnabledDrawable.setImage (playEnabledImage);
    stopEnabledDrawable.setImage (stopEnabledImage);
    // Enabled pictures while the user controls measuring, dimmer ones while the transport does;
    // the on state shows stop, the off state shows play.
    playStopButton.setImages (&playEnabledDrawable, nullptr, nullptr, &playDrawable,
                              &stopEnabledDrawable, nullptr, nullptr, &stopDrawable);
    playStopButton.setClickingTogglesState (true);
    playStopButton.setBounds (154, 330, 84, 24);
    playStopButton.addListener (this);
    mainPanel.addAndMakeVisible (playStopButton);

    mainPanel.addAndMakeVisible (resetButton);
    resetDrawable.setImage (resetImage);
    resetDownDrawable.setImage (resetDownImage);
    // Normal and pressed pictures only.
    resetButton.setImages (&resetDrawable, nullptr, &resetDownDrawable);
    resetButton.setBounds (154, 369, 84, 24);
    resetButton.addListener (this);

    struct Value { juce::Label& label; const char* text; float height; int y; };

    for (const auto& v : { Value { integratedValueLabel, "", 15.0f, 75 }, Value { integratedCaption, "Integrated", 14.0f, 92 },
                           Value { shortTermValueLabel, "", 15.0f, 135 }, Value { shortTermCaption, "Short Term", 14.0f, 152 },
                           Value { rangeValueLabel, "", 15.0f, 195 }, Value { rangeCaption, "Range", 14.0f, 212 } })
    {
        mainPanel.addAndMakeVisible (v.label);
        // Unlike the other captions, these labels keep taking clicks.
        setUpLabel (v.label, v.text, v.height);
        v.label.setJustificationType (juce::Justification::centred);
        v.label.setBounds (154, v.y, 84, 60);
    }
}

void TarnjuceLoudnessAudioProcessorEditor::buildSettingsPage()
{
    settingsPage.setImage (settingsBackgroundImage);

    settingsPage.addAndMakeVisible (meteringModeCaption);
    setUpLabel (meteringModeCaption, "Loudness Metering Mode", 17.0f, false);
    meteringModeCaption.setBounds (13, 17, 400, 60);

    settingsPage.addAndMakeVisible (standardCaption);
    setUpLabel (standardCaption, "Standard:", 14.0f, false);
    standardCaption.setBounds (13, 61, 60, 30);

    // Item ids start at 1, so comboBoxChanged turns id minus 1 back into the parameter value:
    // "ARIB", id 3, writes 2.
    auto setUpCombo = [this] (juce::ComboBox& combo, juce::Rectangle<int> bounds, juce::StringArray items)
    {
        settingsPage.addAndMakeVisible (combo);
        combo.setBounds (bounds);

        for (int i = 0; i < items.size(); ++i)
            combo.addItem (items[i], i + 1);

        setUpComboColours (combo, lightGreyColour, greyColour);
        combo.addListener (this);
    };

    setUpCombo (standardCombo, { 110, 69, 105, 13 }, { "EBU", "ATSC", "ARIB" });

    checkOffDrawable.setImage (checkOffImage);
    checkOnDrawable.setImage (checkOnImage);

    // Off and on pictures only; each click flips the state and reaches buttonClicked.
    auto setUpCheckBox = [this] (juce::DrawableButton& box, juce::Rectangle<int> bounds)
    {
        settingsPage.addAndMakeVisible (box);
        box.setImages (&checkOffDrawable, nullptr, nullptr, nullptr, &checkOnDrawable);
        box.setClickingTogglesState (true);
        box.setBounds (bounds);
        box.addListener (this);
    };

    setUpCheckBox (gatingOffToggle, { 17, 259, 12, 12 });
    settingsPage.addAndMakeVisible (gatingOffCaption);
    setUpLabel (gatingOffCaption, "Integrated loudness gating off", 14.0f);
    gatingOffCaption.setBounds (35, 235, 180, 60);

    setUpCheckBox (alwaysOnTopToggle, { 17, 179, 12, 12 });
    settingsPage.addAndMakeVisible (alwaysOnTopCaption);
    setUpLabel (alwaysOnTopCaption, "Window is always on top", 14.0f);
    alwaysOnTopCaption.setBounds (35, 155, 180, 60);

    settingsPage.addAndMakeVisible (scaleCaption);
    setUpLabel (scaleCaption, "Scale:", 14.0f, false);
    scaleCaption.setBounds (13, 96, 45, 30);
    setUpCombo (scaleCombo, { 110, 104, 105, 13 }, { "+9", "+18" });

    settingsPage.addAndMakeVisible (unitsCaption);
    setUpLabel (unitsCaption, "Units:", 14.0f, false);
    unitsCaption.setBounds (13, 131, 45, 30);
    setUpCombo (unitCombo, { 110, 137, 105, 13 }, { "LUFS", "LU" });

    // An interval of 1 gives whole-number steps. LinearBar is drawn as the flat bar of
    // `lookAndFeel`, and the text cannot be edited in place.
    auto setUpSlider = [this] (juce::Slider& slider, double min, double max, juce::Rectangle<int> bounds)
    {
        settingsPage.addAndMakeVisible (slider);
        slider.setRange (min, max, 1.0);
        slider.setColour (juce::Slider::backgroundColourId, lightGreyColour);
        slider.setColour (juce::Slider::thumbColourId, blueColour);
        slider.setSliderStyle (juce::Slider::LinearBar);
        slider.setBounds (bounds);
        slider.setTextBoxIsEditable (false);
        slider.addListener (this);
        // Cleared again in the destructor, since `lookAndFeel` must outlive the slider's use of
        // it.
        slider.setLookAndFeel (&lookAndFeel);
    };

    settingsPage.addAndMakeVisible (mlThresholdCaption);
    setUpLabel (mlThresholdCaption, "ML threshold:", 14.0f, false);
    mlThresholdCaption.setBounds (13, 197, 100, 30);
    setUpSlider (mlThresholdSlider, -30.0, -10.0, { 110, 203, 105, 13 });

    settingsPage.addAndMakeVisible (slThresholdCaption);
    setUpLabel (slThresholdCaption, "SL threshold:", 14.0f, false);
    slThresholdCaption.setBounds (13, 227, 100, 30);
    setUpSlider (slThresholdSlider, -30.0, -10.0, { 110, 233, 105, 13 });

    settingsPage.addAndMakeVisible (truePeakMeterCaption);
    setUpLabel (truePeakMeterCaption, "True Peak Meter", 17.0f);
    truePeakMeterCaption.setBounds (12, 300, 160, 60);

    settingsPage.addAndMakeVisible (tpRefLevelCaption);
    setUpLabel (tpRefLevelCaption, "True peak ref. level:", 14.0f);
    tpRefLevelCaption.setBounds (12, 336, 180, 60);
    setUpCombo (tpRefLevelCombo, { 150, 357, 39, 14 }, { "-18", "-20" });

    // Level in whole dBTP from -12 to 0; both hold times in whole seconds from 0 to 10.
    setUpSlider (tpMaxLevelSlider, -12.0, 0.0, { 150, 382, 40, 12 });
    setUpSlider (peakHoldSlider, 0.0, 10.0, { 150, 407, 40, 12 });
    setUpSlider (overloadHoldSlider, 0.0, 10.0, { 150, 432, 40, 12 });

    // These captions lie in front of the left part of the sliders beside them: they let the clicks
    // through, or that part of each slider could not be dragged.
    struct Caption { juce::Label& label; const char* text; juce::Rectangle<int> bounds; };

    for (const auto& c : { Caption { tpMaxLevelCaption, "True peak max. level:", { 12, 374, 150, 30 } },
                           Caption { tpMaxLevelUnit, "dBTP", { 195, 374, 150, 30 } },
                           Caption { peakHoldCaption, "Peak hold:", { 12, 399, 150, 30 } },
                           Caption { peakHoldUnit, "sec", { 195, 399, 150, 30 } },
                           Caption { overloadHoldCaption, "Overload hold:", { 12, 424, 150, 30 } },
                           Caption { overloadHoldUnit, "sec", { 195, 424, 150, 30 } } })
    {
        settingsPage.addAndMakeVisible (c.label);
        setUpLabel (c.label, c.text, 14.0f, false);
        c.label.setBounds (c.bounds);
    }

    // The button does something only once an audio setup callback is set; buttonClicked ignores it
    // otherwise.
    audioSetupDrawable.setImage (audioSetupImage);
    audioSetupDownDrawable.setImage (audioSetupDownImage);
    settingsPage.addAndMakeVisible (audioSettingsButton);
    audioSettingsButton.setImages (&audioSetupDrawable, nullptr, &audioSetupDownDrawable);
    audioSettingsButton.setBounds (17, 281, 96, 22);
    audioSettingsButton.addListener (this);
}

void TarnjuceLoudnessAudioProcessorEditor::buildAboutPage()
{
    aboutPage.addAndMakeVisible (aboutLogo);
    aboutLogo.setImage (aboutLogoImage);

    aboutPage.addAndMakeVisible (nameVersionLabel);
    nameVersionLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    nameVersionLabel.setJustificationType (juce::Justification::centred);
    nameVersionLabel.setFont (juce::Font (14.0f));
    nameVersionLabel.setText (ostrelProcessor.getName() + " Version " + OSTREL_VERSION_STRING + " (" + ")",
                              juce::dontSendNotification);
    nameVersionLabel.setInterceptsMouseClicks (false, false);

    aboutPage.addAndMakeVisible (aboutNoticeLabel);
    aboutNoticeLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    aboutNoticeLabel.setJustificationType (juce::Justification::centred);
    aboutNoticeLabel.setFont (juce::Font (14.0f));
    aboutNoticeLabel.setText ("Copyright Vexamo " + juce::String (juce::Time::getCurrentTime().getYear()),
                              juce::dontSendNotification);

    // Both links get the same centred white text; the targets are set just below.
    for (auto* link : { &contactLink, &userGuideLink })
    {
        link->setFont (juce::Font (14.0f), false, juce::Justification::centred);
        link->setColour (juce::HyperlinkButton::textColourId, juce::Colours::white);
    }

    contactLink.setButtonText ("Contact us");
    contactLink.setURL (juce::URL (contactAddress));
    aboutPage.addAndMakeVisible (contactLink);

    userGuideLink.setButtonText ("User Guide");
    userGuideLink.setURL (juce::URL (supportAddress));
    aboutPage.addAndMakeVisible (userGuideLink);

    // Widths of 320 with centred text keep every line centred on the logo's column.
    aboutLogo.setBounds (78, 120, 194, 60);
    nameVersionLabel.setBounds (0, 200, 320, 20);
    aboutNoticeLabel.setBounds (0, 226, 320, 20);
    contactLink.setBounds (0, 252, 320, 20);
    userGuideLink.setBounds (0, 282, 320, 20);
}

void TarnjuceLoudnessAudioProcessorEditor::buildTruePeakPage()
{
    // Channel order: L, R, C, LFE, LS, RS, matching the index of the meter, label and LED arrays.
    static const char* const labelNames[kNumChannelSlots] = { "TPLeftDisplay", "TPRightDisplay", "TPCenterDisplay",
                                                              "TPLFEDisplay", "TPLeftSDisplay", "TPRightSDisplay" };
    static const int labelX[kNumChannelSlots] = { 66, 96, 125, 154, 183, 210 };
    static const int meterX[kNumChannelSlots] = { 70, 99, 128, 157, 185, 215 };

    // Added straight to the editor, before the tab bar is built, so the tab bar stays in front of
    // it. updateSize decides whether it is shown.
    addAndMakeVisible (tpMeterPage);

    tpMeterPage.addAndMakeVisible (tpBackground);
    tpBackground.setBounds (0, 0, 301, 472);
    // Replaced by the -20 picture when the reference level combo selects it.
    tpBackground.setImage (iec18Background);

    for (int k = 0; k < kNumChannelSlots; ++k)
    {
        auto& label = tpValueLabels[k];
        tpMeterPage.addAndMakeVisible (label);
        label.setName (labelNames[k]);
        label.setJustificationType (juce::Justification::centred);
        label.setColour (juce::Label::textColourId, juce::Colours::white);
        // A 1-pixel border leaves 20 x 17 pixels for the value text.
        label.setBorderSize (juce::BorderSize<int> (1));
        label.setFont (juce::Font (10.0f));
        label.setEditable (false, false, false);
        label.setBounds (labelX[k], 407, 22, 19);
    }

    for (int k = 0; k < kNumChannelSlots; ++k)
    {
        auto& meter = tpMeters[k];
        tpMeterPage.addAndMakeVisible (meter);
        meter.setBounds (meterX[k], 39, 16, 352);
        // The attack and release times are set once here; only the hold time and threshold follow
        // settings later.
        meter.setAttackTime (0.0001f);
        meter.setReleaseTime (0.0002f);
        meter.ballisticsEnabled = true;
    }

    tpAlertOffDrawable.setImage (tpAlertOffImage);
    tpAlertOnDrawable.setImage (tpAlertOnImage);

    for (int k = 0; k < kNumChannelSlots; ++k)
    {
        auto& led = tpAlarmLeds[k];
        tpMeterPage.addAndMakeVisible (led);
        // Normal and disabled show the off picture, on shows the alert picture; the LEDs are
        // enabled only while their channel's alarm is on.
        led.setImages (&tpAlertOffDrawable, nullptr, nullptr, &tpAlertOffDrawable, &tpAlertOnDrawable);
        led.setClickingTogglesState (true);
        led.setEnabled (false);
        // Each LED sits in its meter's column, 3 pixels above the meter's top edge.
        led.setBounds (meterX[k], 28, 17, 8);
        led.addListener (this);
    }
}

void TarnjuceLoudnessAudioProcessorEditor::buildStatisticsPage()
{
    statisticsPage.setImage (statisticsBackgroundImage);

    // Labels added this way have a 13-point default font and do not take clicks.
    auto caption = [this] (juce::Label& label, const char* text, juce::Rectangle<int> bounds, float height = 13.0f)
    {
        statisticsPage.addAndMakeVisible (label);
        setUpLabel (label, text, height, false);
        label.setBounds (bounds);
    };

    // A value stands flush against the left edge of its unit.
    auto valueWithUnit = [this, &caption] (juce::Label& value, juce::Label& unit, const char* unitText, int y)
    {
        statisticsPage.addAndMakeVisible (value);
        value.setColour (juce::Label::textColourId, juce::Colours::white);
        // The value is positioned by the framework to the left of its unit. Because the unit's
        // bounds are set in caption() after this attachment, the value is placed then, and again
        // whenever the unit moves.
        value.attachToComponent (&unit, true);
        value.setFont (juce::Font (13.0f));
        value.setInterceptsMouseClicks (false, false);
        caption (unit, unitText, { 178, y, 130, 60 });
    };

    auto timeLabel = [&caption] (juce::Label& label, int y)
    {
        // Same x and width as the Position heading, so the centred times stand under it.
        caption (label, "", { 213, y, 90, 60 });
        label.setJustificationType (juce::Justification::centred);
    };

    caption (programLoudnessCaption, "Program Loudness:", { 12, 70, 400, 60 });
    valueWithUnit (programLoudnessValue, programLoudnessUnit, "LUFS", 70);
    caption (loudnessRangeCaption, "Loudness Range:", { 12, 100, 130, 60 });
    valueWithUnit (loudnessRangeValue, loudnessRangeUnit, "LU", 100);
    caption (maxShortTermCaption, "Max. S.T. Loudness:", { 12, 130, 220, 60 });
    valueWithUnit (maxShortTermValue, maxShortTermUnit, "LUFS", 130);
    timeLabel (maxShortTermTimeLabel, 130);
    caption (maxMomentaryCaption, "Max. Mom. Loudness:", { 12, 160, 220, 60 });
    valueWithUnit (maxMomentaryValue, maxMomentaryUnit, "LUFS", 160);
    timeLabel (maxMomentaryTimeLabel, 160);
    caption (maxTruePeakCaption, "Max. True Peak:", { 12, 190, 180, 60 });
    valueWithUnit (maxTruePeakValue, maxTruePeakUnit, "dBTP", 190);
    timeLabel (maxTruePeakTimeLabel, 190);
    caption (valuesHeading, "Values", { 155, 60, 100, 20 });
    caption (positionHeading, "Position", { 213, 60, 90, 20 });
    positionHeading.setJustificationType (juce::Justification::centred);
    caption (statisticsTitle, "Statistics", { 13, 17, 90, 60 }, 17.0f);
    caption (hitsCaption, "Number of hits over threshold", { 12, 250, 200, 60 }, 15.0f);
    caption (momentaryHitsCaption, "Mom. Loudness: ", { 12, 280, 200, 60 });
    caption (momentaryHitsValue, "0", { 160, 280, 200, 60 });
    caption (shortTermHitsCaption, "S.T. Loudness: ", { 12, 310, 200, 60 });
    caption (shortTermHitsValue, "0", { 160, 310, 200, 60 });

    saveReportDrawable.setImage (saveReportImage);
    saveReportDownDrawable.setImage (saveReportDownImage);
    statisticsPage.addAndMakeVisible (saveReportButton);
    saveReportButton.setClickingTogglesState (true);
    saveReportButton.setImages (&saveReportDrawable, nullptr, &saveReportDownDrawable);
    saveReportButton.setBounds (17, 365, 80, 20);
    saveReportButton.addListener (this);
}

void TarnjuceLoudnessAudioProcessorEditor::buildTabBar()
{
    addAndMakeVisible (pageTabBar);
    pageTabBar.setOrientation (juce::TabbedButtonBar::TabsAtRight);
    // Tab index 0 is the true-peak page; changeListenerCallback maps indices 0 to 3 to the four
    // pages in this order.
    pageTabBar.addTab (paddedTabName ("TP Meter", true), juce::Colours::black, 0);
    pageTabBar.addTab (paddedTabName ("Statistics", false), lightGreyColour, 1);
    pageTabBar.addTab (paddedTabName ("Settings", true), lightGreyColour, 2);
    pageTabBar.addTab (paddedTabName ("About", true), lightGreyColour, 3);
    // Tab changes arrive through changeListenerCallback.
    pageTabBar.addChangeListener (this);
}

//==============================================================================
void TarnjuceLoudnessAudioProcessorEditor::updateSize()
{
    // The whole layout is fixed pixels and runs on every tab change, not in resized().
    pageTabBar.setVisible (true);
    pageTabBar.setBounds (699, 0, 30, 325);

    histogramPanel.setBounds (0, 0, 130, 472);
    mainPanel.setBounds (130, 0, 249, 472);
    histogramPanel.setVisible (true);

    const std::pair<juce::Component*, bool> pages[] = { { &tpMeterPage, tpMeterPageShown },
                                                        { &statisticsPage, statisticsPageShown },
                                                        { &settingsPage, settingsPageShown },
                                                        { &aboutPage, aboutPageShown } };

    for (const auto& [page, shown] : pages)
    {
        if (shown)
        {
            // The page area is 350 pixels wide from x 379, so the tab bar, 30 pixels wide at x
            // 699, covers its right edge.
            page->setBounds (379, 0, 350, 472);
            page->setVisible (true);
        }
        else
        {
            // A hidden page keeps its old bounds.
            page->setVisible (false);
        }
    }

    if (statisticsPageShown)
        histogramPanel.repaint();
}

void TarnjuceLoudnessAudioProcessorEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Only the tab bar is registered as a broadcaster, so other sources are ignored.
    if (source != &pageTabBar)
        return;

    const int chosen = pageTabBar.getCurrentTabIndex();

    // An index outside 0 to 3, such as -1 when no tab is current, keeps the shown page and its
    // colours but still runs the layout.
    if (juce::isPositiveAndBelow (chosen, 4))
    {
        for (int i = 0; i < 4; ++i)
            pageTabBar.setTabBackgroundColour (i, i == chosen ? juce::Colours::black : lightGreyColour);

        tpMeterPageShown = chosen == 0;
        statisticsPageShown = chosen == 1;
        settingsPageShown = chosen == 2;
        aboutPageShown = chosen == 3;
        // The whole editor is repainted, since the page area changes its contents.
        repaint();
    }

    updateSize();
}

void TarnjuceLoudnessAudioProcessorEditor::paint (juce::Graphics& g)
{
    // Every pixel is painted, as setOpaque (true) in the constructor requires.
    g.fillAll (juce::Colours::black);
}

void TarnjuceLoudnessAudioProcessorEditor::paintOverChildren (juce::Graphics&) {}
// Empty: layout is done in updateSize and the sizes never change.
void TarnjuceLoudnessAudioProcessorEditor::resized() {}

//==============================================================================
// The refresh cycle

int TarnjuceLoudnessAudioProcessorEditor::parameterIndex (const juce::String& name) const
{
    return ostrelProcessor.publicParameters.indexOf (name);
}

void TarnjuceLoudnessAudioProcessorEditor::timerCallback()
{
    auto& parameters = ostrelProcessor.publicParameters;

    // 1-2: the record and the play-head position, one consistent copy.
    const auto copy = ostrelProcessor.copyForDisplay();
    // Kept as a member: setupILandSTLColoursAndValues reads it later in this tick.
    meterValues = copy.meterValues;
    const auto position = copy.lastPositionInfo;

    // The true-peak bars show the highest peak of every block since the previous tick, not just
    // the latest block's, so that a peak shorter than a tick still reaches them; without a block
    // since then they keep the latest block's peak.
    float truePeakBarPositions[kNumChannelSlots];
    // The latest block's positions are copied first, then the held peaks are taken over that
    // array.
    std::copy (std::begin (meterValues.truePeakPositions), std::end (meterValues.truePeakPositions), truePeakBarPositions);
    ostrelProcessor.takeHeldTruePeakPositions (truePeakBarPositions);

    // No audio reaches the meter (its device stopped or hangs): what shows the current level
    // falls as it does for silence, with the meters' own ballistics, while the programme's
    // record (integrated loudness, range, maxima, counts, measured time) keeps its values.
    if (ostrelProcessor.isWithoutAudio())
    {
        // A default-constructed record gives the silence levels for the momentary and short-term
        // loudness.
        const MeterValues silence;
        meterValues.momentaryLoudness = silence.momentaryLoudness;
        // Positions are computed on the scale currently shown, so the silence sits where the
        // background places it.
        meterValues.momentaryPosition = (float) loudnessScale.convertToPosition (silence.momentaryLoudness);
        meterValues.shortTermLoudness = silence.shortTermLoudness;
        meterValues.shortTermPosition = (float) loudnessScale.convertToPosition (silence.shortTermLoudness);

        // The record copy and the bar positions both get the true-peak scale's minimum position.
        for (int k = 0; k < kNumChannelSlots; ++k)
            meterValues.truePeakPositions[k] = truePeakBarPositions[k]
                = (float) truePeakScale.convertToPosition (truePeakScale.minValue);
    }

    // The processor's rate, read atomically; both the time code and the true-peak ballistics use
    // it.
    const double sampleRate = ostrelProcessor.sampleRate.load();
    displayPositionInfo (position, meterValues.measuredSamples, sampleRate);

    // 3: while the transport decides, the play button mirrors the measuring state.
    if (followTransport)
        playStopButton.setToggleState (ostrelProcessor.measuring.load() != 0, juce::dontSendNotification);

    // 4
    for (auto& meter : tpMeters)
        meter.setSamplingRate (sampleRate);

    // 5
    takeParametersFromEffect (parameters);

    // 6: the follow-ups of what changed, read from the processor's own marks.
    auto marked = [&] (const juce::String& name) { return parameters.changed[parameterIndex (name)]; };

    // The follow-ups read the controls, which takeParametersFromEffect set earlier in this tick,
    // so that call must come first.
    if (marked (measurementStandardName) || marked (measurementScaleName) || marked (measurementUnitName)
         || marked (truePeakRefLevelName))
    {
        updateLUFSLabelsCombo();
        updateLUFSStatistics();
        updateScalesAndBackgrounds();
    }

    if (marked (alwaysOnTopName))
    {
        // A value of 0.5 or more rounds to 1 and counts as on.
        const bool onTop = juce::roundToInt ((float) parameters.values[(size_t) parameterIndex (alwaysOnTopName)]) != 0;
        setAlwaysOnTop (onTop);

        // The window the editor sits in is what must stay above other windows. Set on that window
        // itself, not only on its native peer: a peer that cannot change its layer (the Linux one)
        // is then made anew, with the window manager's "above" state.
        if (auto* window = getTopLevelComponent(); window != this)
            window->setAlwaysOnTop (onTop);
    }

    // The label shows the standard's name, and its colour shows whether gating is off.
    if (marked (measurementStandardName) || marked (measurementTypeName))
        updateAttentionLabel();

    if (marked (followTransportName))
        updateFollowTransportSelection();

    if (marked (truePeakMaxLevelName))
        updateTPVUsTreshold();

    if (marked (truePeakOverTimeName))
        updateOverloadSliderValue();

    if (marked (truePeakHoldTimeName))
        updateHoldtimeSliderValue();

    // Read from the toggle, which takeParametersFromEffect has already set from the parameter.
    if (marked (histogramLName))
        histogram.mode = histogramModeToggle.getToggleState() ? 1 : 0;

    if (marked (MLThresholdName))
    {
        histogram.momentaryThreshold = (float) mlThresholdSlider.getValue();
        histogram.repaint();
    }

    if (marked (STLThresholdName))
    {
        histogram.shortTermThreshold = (float) slThresholdSlider.getValue();
        histogram.repaint();
    }

    // Clears the marks, so the next tick runs follow-ups only for new changes.
    parameters.ackChanges();

    // 7: meters. The loudness meters are placed from the record's levels on the scale shown, so
    // they agree with the background at once after a change of scale, whether or not the audio
    // path has measured anything on the new scale yet. The pointer and the band are smoothed
    // here, except in the tick that changes the scale: they jump to their place on it.
    auto onScale = [this] (float level) { return (float) loudnessScale.convertToPosition (level); };
    // Each loudness level is converted on the scale shown, not taken as a position from the
    // record.
    const float shortTermPosition = onScale (meterValues.shortTermLoudness);
    const float rangeLowPosition = onScale (meterValues.rangeLowLoudness);
    const float rangeHighPosition = onScale (meterValues.rangeHighLoudness);

    momentaryMeter.setValue (onScale (meterValues.momentaryLoudness));

    // Set by updateScalesAndBackgrounds earlier in this same tick.
    if (loudnessScaleChanged)
    {
        shortTermPointer.setValue (shortTermPosition);
        rangeBand.setValues (rangeLowPosition, rangeHighPosition);
        loudnessScaleChanged = false;
    }
    else
    {
        // Each tick moves 10 percent of the way. From 0.50 towards 0.60 the pointer shows 0.51,
        // and after 22 ticks (about 1.1 s) less than 10 percent of the gap remains, since 0.9^22
        // is about 0.098.
        shortTermPointer.setValue (0.1f * shortTermPosition + 0.9f * shortTermPointer.getValue());
        rangeBand.setValues (0.1f * rangeLowPosition + 0.9f * rangeBand.getLowValue(),
                             0.1f * rangeHighPosition + 0.9f * rangeBand.getHighValue());
    }

    for (int k = 0; k < kNumChannelSlots; ++k)
        tpMeters[k].setValue (truePeakBarPositions[k]);

    // 8-10: value labels.
    showValue (rangeValueLabel, meterValues.loudnessRange, "LU");
    // Reads the member meterValues, so it runs after the silence substitution above.
    setupILandSTLColoursAndValues();

    // An empty unit shows the bare number.
    for (int k = 0; k < kNumChannelSlots; ++k)
        showValue (tpValueLabels[k], meterValues.maxTruePeaks[k], {});

    // 11: the histogram, handed over only when it changed.
    {
        // Values and counts come from the histogram of the chosen kind, momentary or short-term.
        std::vector<float> values, counts;
        // Parameter value 0 selects the momentary histogram; any other value selects the
        // short-term one.
        const bool momentary = (float) parameters.values[(size_t) parameterIndex (histogramLName)] == 0.0f;
        auto& holder = momentary ? ostrelProcessor.loudnessModule.getMomentaryHolder()
                                 : ostrelProcessor.loudnessModule.getShortTermHolder();
        holder.getValuesAndCounters (values, counts);

        // Feeds whose sizes differ from the numBins vectors set up in the constructor are never
        // handed over.
        if (values.size() == shownHistogramValues.size() && counts.size() == shownHistogramCounters.size()
             && (values != shownHistogramValues || counts != shownHistogramCounters))
        {
            histogram.setDisplayedValues (values, counts);
            // Only the changed part of the histogram is repainted.
            histogram.repaint (histogram.getChangedArea());
            // Moved in only after they have been handed over and compared.
            shownHistogramValues = std::move (values);
            shownHistogramCounters = std::move (counts);
        }
    }

    // 12
    showCount (momentaryHitsValue, meterValues.momentaryHits);
    // A negative count keeps its 32 bits in the key, the same as a positive one.
    showCount (shortTermHitsValue, meterValues.shortTermHits);

    // 13: alarm LEDs.
    if (meterValues.peakAlarm == 1)
    {
        // Enabled so that a click on it can reset the alarms.
        peakLed.setEnabled (true);
        peakLed.setToggleState (true, juce::dontSendNotification);

        for (int k = 0; k < kNumChannelSlots; ++k)
        {
            // A channel LED is only ever switched on here. All of them go off together in
            // resetAllPeakAlarms when the overall alarm ends.
            if (meterValues.channelAlarms[k] == 1)
            {
                tpAlarmLeds[k].setEnabled (true);
                tpAlarmLeds[k].setToggleState (true, juce::dontSendNotification);
            }
        }
    }
    else
    {
        // Without an overall alarm, every LED is switched off and disabled.
        resetAllPeakAlarms();
    }

    // 14-15: statistics.
    showValue (programLoudnessValue, meterValues.integratedLoudness, {});
    showValue (loudnessRangeValue, meterValues.loudnessRange, {});
    showValue (maxShortTermValue, meterValues.maxShortTermLoudness, {});
    showValue (maxMomentaryValue, meterValues.maxMomentaryLoudness, {});
    showValue (maxTruePeakValue, meterValues.maxTruePeak, {});

    // The times follow the host's frame rate, which is part of each time label's key.
    showTime (maxMomentaryTimeLabel, (float) meterValues.maxMomentaryTime, position);
    showTime (maxShortTermTimeLabel, (float) meterValues.maxShortTermTime, position);
    showTime (maxTruePeakTimeLabel, (float) meterValues.maxTruePeakTime, position);

    // 16: the overload hold clears the processor's alarms after the chosen time.
    if (! overloadHoldEnabled)
    {
        // With the hold at 0 seconds, the processor is asked to clear its alarms on every tick.
        ostrelProcessor.resetPeakAlarms();
    }
    else if (meterValues.peakAlarm == 1)
    {
        // With a 2-second hold (40 ticks), the first tick with an alarm starts the count at 0, the
        // next 40 ticks raise it to 40, and the tick after that clears the alarms: 42 ticks with
        // an alarm in all. A tick without an alarm neither advances the count nor ends it.
        if (! overloadHoldRunning)
        {
            overloadHoldRunning = true;
            overloadHoldCount = 0;
        }
        else if (overloadHoldCount < overloadHoldLimitTicks)
        {
            ++overloadHoldCount;
        }
        else
        {
            overloadHoldRunning = false;
            overloadHoldCount = 0;
            ostrelProcessor.resetPeakAlarms();
        }
    }
}

void TarnjuceLoudnessAudioProcessorEditor::displayPositionInfo (const juce::AudioPlayHead::CurrentPositionInfo& position,
                                                                double samplePosition, double sampleRate)
{
    using FrameRateType = juce::AudioPlayHead::FrameRateType;
    const auto type = position.frameRate.getType();
    // 24 and 25 fps are taken as they are; every other type, including 29.97, drop-frame and
    // unknown, counts as 30.
    const double framesPerSecond = type == FrameRateType::fps24 ? 24.0 : type == FrameRateType::fps25 ? 25.0 : 30.0;

    TimeCode timeCode;
    // The conversion fills timeCode in place from the sample count, frame rate and sample rate.
    TARNDSPfunctions().convertSamplePositionToTC (samplePosition, framesPerSecond, sampleRate, timeCode);

    // Each field at least two digits, padded with "0" on the left (written in one go: this runs
    // on every tick).
    char text[64];
    // A negative position gets a leading "-". %02d pads 5 to "05", while values of 100 or more
    // print all their digits.
    std::snprintf (text, sizeof (text), "%s%02d:%02d:%02d:%02d", samplePosition < 0.0 ? "-" : "",
                   (int) timeCode.hours, (int) timeCode.minutes, (int) timeCode.seconds, (int) timeCode.frames);

    elapsedTimeLabel.setText (text, juce::dontSendNotification);
}

template <typename MakeText>
void TarnjuceLoudnessAudioProcessorEditor::showText (juce::Label& label, uint64_t key, const juce::String& unit,
                                                     MakeText&& makeText)
{
    // Most values stay the same from one tick to the next: their texts are made again only when
    // what they are made from changed, or when something else wrote the label meanwhile.
    auto& shown = shownTexts[&label];

    // The entry for a new label starts invalid, so its first call always writes it. A text changed
    // elsewhere no longer matches the one recorded, which forces a rewrite.
    if (shown.valid && shown.key == key && shown.unit == unit && label.getText() == shown.text)
        return;

    shown.key = key;
    shown.unit = unit;
    // makeText runs only here, so an unchanged value costs no formatting.
    shown.text = makeText();
    shown.valid = true;
    label.setText (shown.text, juce::dontSendNotification);
}

void TarnjuceLoudnessAudioProcessorEditor::showValue (juce::Label& label, float value, const juce::String& unit)
{
    // The key is the value's bits: -0.0 and 0.0 are different values here ("-0.0" and "0.0").
    showText (label, bitsOf (value), unit, [&] { return prepareFloatForPrint (value, unit); });
}

void TarnjuceLoudnessAudioProcessorEditor::showTime (juce::Label& label, float seconds,
                                                     const juce::AudioPlayHead::CurrentPositionInfo& position)
{
    // Frame-rate type in the high 32 bits, the seconds' bits in the low 32. A change of frame rate
    // alone rewrites the label.
    const auto frameRate = (uint64_t) (uint32_t) position.frameRate.getType();
    showText (label, (frameRate << 32) | bitsOf (seconds), {},
              [&] { return timeToTimecode (seconds, position); });
}

void TarnjuceLoudnessAudioProcessorEditor::showCount (juce::Label& label, int32_t count)
{
    showText (label, (uint64_t) (uint32_t) count, {}, [count] { return juce::String (count); });
}

juce::String TarnjuceLoudnessAudioProcessorEditor::prepareFloatForPrint (float value, juce::String unit)
{
    // A value of -60 or below prints "-": for example -65, or the -70 that LU mode pins silence
    // to.
    if (value <= -60.0f)
        return "-";

    // Otherwise oneDecimalText formats the number, followed by a space and the unit.
    return oneDecimalText (value) + " " + unit;
}

void TarnjuceLoudnessAudioProcessorEditor::setupILandSTLColoursAndValues()
{
    float il = meterValues.integratedLoudness;
    float st = meterValues.shortTermLoudness;

    // Selection id 1 means EBU; ATSC and ARIB both use the ATSC thresholds and the 24 offset.
    const bool ebu = standardCombo.getSelectedId() == 1;
    const float* t = ebu ? ebuILThresholds : atscILThresholds;
    const float offset = ebu ? 23.0f : 24.0f;

    juce::Colour ilColour;

    // Green between t[2] and t[1] inclusive; yellow in the bands just above, up to t[0], and just
    // below, down to t[3]; red anywhere else, including a NaN.
    if (il >= t[2] && il <= t[1])
        ilColour = greenColour;
    else if ((il > t[1] && il <= t[0]) || (il >= t[3] && il < t[2]))
        ilColour = juce::Colours::yellow;
    else
        ilColour = redColour;

    integratedValueLabel.setColour (juce::Label::textColourId, ilColour);
    // Short-term turns red above the SL threshold slider. The comparison uses the level before any
    // LU conversion below.
    shortTermValueLabel.setColour (juce::Label::textColourId,
                                   (double) st > slThresholdSlider.getValue() ? redColour : greenColour);

    juce::String unit;

    if (unitCombo.getSelectedId() == 2)
    {
        // LU is the level plus the offset: -23 in EBU shows as 0.0 LU, -24 in ATSC as 0.0 LU.
        // Levels at or below -70 stay at -70 and print as "-".
        st = st > -70.0f ? st + offset : -70.0f;
        il = il > -70.0f ? il + offset : -70.0f;
        unit = "LU";
    }
    else
    {
        unit = ebu ? "LUFS" : "LKFS";
    }

    showValue (shortTermValueLabel, st, unit);
    showValue (integratedValueLabel, il, unit);
}

juce::String TarnjuceLoudnessAudioProcessorEditor::timeToTimecode (float seconds, juce::AudioPlayHead::CurrentPositionInfo position)
{
    using FrameRateType = juce::AudioPlayHead::FrameRateType;
    // Fields come from the magnitude, and the sign goes in front. 3725.5 s at 25 fps gives
    // 01:02:05:12, since 3725.5 x 25 = 93137.5, and 93137 mod 25 is 12.
    const double a = std::abs ((double) seconds);

    auto padded = [] (int64_t n, int digits) { return juce::String (n).paddedLeft ('0', digits); };

    juce::String text (seconds < 0.0f ? "-" : "");
    text << padded ((int64_t) (a / 3600.0), 2) << ":"
         << padded (((int64_t) (a / 60.0)) % 60, 2) << ":"
         << padded (((int64_t) a) % 60, 2) << ":";

    int fps = 0;

    switch (position.frameRate.getType())
    {
        case FrameRateType::fps24:       fps = 24; break;
        case FrameRateType::fps25:       fps = 25; break;
        case FrameRateType::fps2997:
        case FrameRateType::fps30:
        case FrameRateType::fps2997drop:
        case FrameRateType::fps30drop:   fps = 30; break;
        default:                         fps = 0; break;
    }

    // Without a known frame rate, the last field is milliseconds in three digits: 3725.5 s gives
    // 01:02:05:500.
    if (fps != 0)
        text << padded (((int64_t) (a * fps)) % fps, 2);
    else
        text << padded (((int64_t) std::llround (a * 1000.0)) % 1000, 3);

    return text;
}

void TarnjuceLoudnessAudioProcessorEditor::resetAllPeakAlarms()
{
    // The toggle is switched off before the LED is disabled, so the disabled state shows the off
    // picture.
    peakLed.setToggleState (false, juce::dontSendNotification);
    peakLed.setEnabled (false);

    for (auto& led : tpAlarmLeds)
    {
        led.setToggleState (false, juce::dontSendNotification);
        led.setEnabled (false);
    }
}

//==============================================================================
// Applying parameter changes

void TarnjuceLoudnessAudioProcessorEditor::takeParametersFromEffect (PublicParameters parameters)
{
    // The parameters arrive by value, so this reads the copy taken at the call.
    auto value = [&] (const juce::String& name) { return (float) parameters.values[(size_t) parameters.indexOf (name)]; };
    auto rounded = [&] (const juce::String& name) { return juce::roundToInt (value (name)); };

    // A control is set from its parameter only when the parameter holds another value than the
    // one the control was last set from or wrote. The framework tells the editor of a pick in a
    // combo box asynchronously: a tick between the pick and that message must leave the pick in
    // place, or the late message would write the old value back. A preset or a restored state
    // changes the values, so the controls still follow them.
    auto changed = [&] (const juce::String& name)
    {
        // A reference into the member record: the comparison and the update act on the same
        // element.
        auto& applied = appliedParameterValues[(size_t) parameters.indexOf (name)];
        const float v = value (name);

        // An exact comparison of floats. The NaN set in the constructor never matches, so the
        // first tick applies every value.
        if (v == applied)
            return false;

        applied = v;
        return true;
    };

    if (changed (measurementStandardName))
    {
        const int standard = rounded (measurementStandardName);

        // Values outside 0 to 2 leave the combo as it is, though the record still takes them.
        if (standard >= 0 && standard <= 2)
            standardCombo.setSelectedId (standard + 1, juce::dontSendNotification);
    }

    // Any nonzero value selects the second item: +18, LU or -20.
    if (changed (measurementScaleName))
        scaleCombo.setSelectedId (rounded (measurementScaleName) != 0 ? 2 : 1, juce::dontSendNotification);

    if (changed (measurementUnitName))
        unitCombo.setSelectedId (rounded (measurementUnitName) != 0 ? 2 : 1, juce::dontSendNotification);

    if (changed (alwaysOnTopName))
        alwaysOnTopToggle.setToggleState (rounded (alwaysOnTopName) != 0, juce::dontSendNotification);

    if (changed (measurementTypeName))
        gatingOffToggle.setToggleState (rounded (measurementTypeName) != 0, juce::dontSendNotification);

    // Read on every tick rather than only on a change, since the tick uses followTransport before
    // the follow-ups run.
    followTransport = rounded (followTransportName) != 0;

    if (changed (truePeakRefLevelName))
        tpRefLevelCombo.setSelectedId (rounded (truePeakRefLevelName) != 0 ? 2 : 1, juce::dontSendNotification);

    if (changed (truePeakMaxLevelName))
        tpMaxLevelSlider.setValue (value (truePeakMaxLevelName), juce::dontSendNotification);

    if (changed (truePeakHoldTimeName))
        peakHoldSlider.setValue (value (truePeakHoldTimeName), juce::dontSendNotification);

    if (changed (truePeakOverTimeName))
        overloadHoldSlider.setValue (value (truePeakOverTimeName), juce::dontSendNotification);

    if (changed (histogramLName))
        histogramModeToggle.setToggleState ((int) value (histogramLName) == 1, juce::dontSendNotification);

    // The threshold sliders notify asynchronously, so sliderValueChanged later writes the same
    // value back through writeParameter.
    if (changed (MLThresholdName))
        mlThresholdSlider.setValue (value (MLThresholdName), juce::sendNotificationAsync);

    if (changed (STLThresholdName))
        slThresholdSlider.setValue (value (STLThresholdName), juce::sendNotificationAsync);
}

void TarnjuceLoudnessAudioProcessorEditor::updateLUFSLabelsCombo()
{
    const bool ebu = standardCombo.getSelectedId() == 1;
    // EBU counts as 1 and LU as 2: EBU in LU gives 3, ATSC in LUFS gives 0. ARIB counts as
    // non-EBU.
    const int state = (ebu ? 1 : 0) + (unitCombo.getSelectedId() == 2 ? 2 : 0);

    if (state == shownUnitCaptionState)
        return;

    const int selected = unitCombo.getSelectedId();
    const bool relative = state >= 2;

    // In LU mode the shorter text moves right by 8 pixels and its subscript by 9, before
    // keepSubscriptClear checks the gap again.
    unitCaption.setBounds (relative ? 41 : 33, 406, 84, 22);
    unitCaption.setText (relative ? "ML   LU" : (ebu ? "ML   LUFS" : "ML   LKFS"), juce::dontSendNotification);
    unitCaptionSubscript.setBounds (relative ? 62 : 53, 410, 84, 22);
    keepSubscriptClear (unitCaption, "ML", unitCaptionSubscript);
    // Item 1 reads LUFS for EBU and LKFS for the other standards.
    unitCombo.changeItemText (1, ebu ? "LUFS" : "LKFS");

    // The selection is set again with an asynchronous notification, so comboBoxChanged later
    // writes the unit parameter from it.
    unitCombo.setSelectedId (selected, juce::sendNotificationAsync);
    shownUnitCaptionState = state;
}

void TarnjuceLoudnessAudioProcessorEditor::updateLUFSStatistics()
{
    const int id = standardCombo.getSelectedId();

    if (id == shownStatisticsStandard)
        return;

    // Only the three absolute-level units follow the standard; the loudness range stays in LU and
    // the true peak in dBTP.
    if (id >= 1 && id <= 3)
        for (auto* unit : { &programLoudnessUnit, &maxShortTermUnit, &maxMomentaryUnit })
            unit->setText (id == 1 ? "LUFS" : "LKFS", juce::dontSendNotification);

    shownStatisticsStandard = id;
}

void TarnjuceLoudnessAudioProcessorEditor::updateScalesAndBackgrounds()
{
    using Scale = LoudnessRangesConverter;
    // Non-EBU adds 1, the scale id is doubled, and the unit id is multiplied by 8. EBU, +9, LUFS
    // gives 0 + 2 + 8 = 10; ATSC or ARIB, +18, LU gives 1 + 4 + 16 = 21.
    const int key = (standardCombo.getSelectedId() != 1 ? 1 : 0) + 2 * scaleCombo.getSelectedId() + 8 * unitCombo.getSelectedId();

    if (key != shownScaleKey)
    {
        // Remembered even when no entry matches, such as a key built from an empty selection;
        // nothing else changes then.
        shownScaleKey = key;

        struct Choice { int key; juce::Image* background; Scale::StandardsAndScales scale; };
        // In LU both standards share one background, while the histogram and the meters get a
        // scale of their own.
        const Choice choices[] = {
            { 10, &ebu9Background, Scale::ebu9LUFS }, { 11, &atsc9Background, Scale::atsc9LUFS },
            { 12, &ebu18Background, Scale::ebu18LUFS }, { 13, &atsc18Background, Scale::atsc18LUFS },
            { 18, &lu9Background, Scale::ebu9LU }, { 19, &lu9Background, Scale::atsc9LU },
            { 20, &lu18Background, Scale::ebu18LU }, { 21, &lu18Background, Scale::atsc18LU },
        };

        for (const auto& choice : choices)
        {
            if (choice.key == key)
            {
                mainPanel.setImage (*choice.background);
                histogram.setStandardAndScale (choice.scale);
                mainPanel.repaint();

                // A change that keeps the same scale, such as a new background only, leaves the
                // pointer smoothing and the histogram feed as they are.
                if (loudnessScale.currentScale != (int32_t) choice.scale)
                {
                    loudnessScale.setSandardAndScale (choice.scale);
                    loudnessScaleChanged = true;

                    // The bars were laid out on the old scale: hand the bins over again in this
                    // tick's histogram feed, even if none changed (measuring may be stopped).
                    std::fill (shownHistogramValues.begin(), shownHistogramValues.end(), -100.0f);
                }
            }
        }
    }

    // Id 1 selects the -18 picture; any other id, including no selection, selects the -20 picture.
    const int refLevel = tpRefLevelCombo.getSelectedId();

    if (refLevel != shownTPRefLevel)
    {
        shownTPRefLevel = refLevel;
        // Done only when the selection changes, so the picture is not set again on every settings
        // change.
        tpBackground.setImage (refLevel == 1 ? iec18Background : iec20Background);
    }
}

void TarnjuceLoudnessAudioProcessorEditor::updateAttentionLabel()
{
    const int id = standardCombo.getSelectedId();

    // With no valid standard selected, the label keeps its previous text and colour.
    if (id < 1 || id > 3)
        return;

    const char* names[] = { "EBU", "ATSC", "ARIB" };
    standardLabel.setText (names[id - 1], juce::dontSendNotification);
    // Red while integrated loudness gating is off, green otherwise.
    standardLabel.setColour (juce::Label::textColourId, gatingOffToggle.getToggleState() ? redColour : greenColour);
}

void TarnjuceLoudnessAudioProcessorEditor::updateFollowTransportSelection()
{
    // While the transport decides, the button is disabled and only mirrors the measuring state in
    // the tick.
    playStopButton.setEnabled (! followTransport);
}

void TarnjuceLoudnessAudioProcessorEditor::updateTPVUsTreshold()
{
    const float level = (float) tpMaxLevelSlider.getValue();
    // The dBTP threshold becomes a position on the fixed true-peak scale, which is what the meters
    // compare against.
    const auto position = (float) truePeakScale.convertToPosition ((double) level);

    for (auto& meter : tpMeters)
    {
        // A meter rebuilds its over picture only when its threshold position really changes.
        if (meter.threshold != position)
        {
            meter.threshold = position;
            meter.buildOverImage();
        }
    }
}

void TarnjuceLoudnessAudioProcessorEditor::updateOverloadSliderValue()
{
    // Any running hold is dropped, so a new time starts a fresh count.
    overloadHoldRunning = false;
    overloadHoldCount = 0;
    overloadHoldSeconds = (float) overloadHoldSlider.getValue();

    if (overloadHoldSeconds == 0.0f)
    {
        overloadHoldEnabled = false;
    }
    else
    {
        // Seconds become 50 ms ticks: 2 s gives 40 ticks, and the slider's whole seconds from 1 to
        // 10 give 20 to 200.
        overloadHoldLimitTicks = (int32_t) (overloadHoldSeconds * 1000.0f / 50.0f);
        overloadHoldEnabled = true;
    }
}

void TarnjuceLoudnessAudioProcessorEditor::updateHoldtimeSliderValue()
{
    // Whole seconds become milliseconds: 3 on the slider gives 3000.
    const auto milliseconds = (int) (float) (peakHoldSlider.getValue() * 1000.0);

    for (auto& meter : tpMeters)
        meter.setNewHoldTime (milliseconds);
}

//==============================================================================
// User actions

void TarnjuceLoudnessAudioProcessorEditor::writeParameter (const juce::String& name, float plainValue)
{
    const int index = parameterIndex (name);
    const auto& limits = ostrelProcessor.publicParameters.limits[(size_t) index];
    // The plain value is converted to the host's 0 to 1 range using the parameter's own limits.
    ostrelProcessor.setParameterNotifyingHostNormalised (index, convertToHost (plainValue, limits.minValue, limits.maxValue));

    // The control shows what it wrote, so the next tick need not set it again; a later control
    // change whose message is still on its way then stays as well. A value the parameter could
    // not take as it stands (clamped, or rounded on its way through the 0..1 value) is set back
    // into the control by the next tick.
    const float stored = ostrelProcessor.publicParameters.values[(size_t) index];

    if (stored == plainValue)
        appliedParameterValues[(size_t) index] = stored;
}

void TarnjuceLoudnessAudioProcessorEditor::buttonClicked (juce::Button* button)
{
    // The toggle state becomes the processor's manual run flag: 1 while the button shows stop.
    if (button == &playStopButton)
        ostrelProcessor.manualRun = playStopButton.getToggleState() ? 1 : 0;
    else if (button == &resetButton)
        ostrelProcessor.onResetPressed();
    else if (button == &peakLed || std::any_of (std::begin (tpAlarmLeds), std::end (tpAlarmLeds),
                                                [button] (auto& led) { return button == &led; }))
        ostrelProcessor.resetPeakAlarms();
    else if (button == &gatingOffToggle)
        writeParameter (measurementTypeName, gatingOffToggle.getToggleState() ? 1.0f : 0.0f);
    else if (button == &alwaysOnTopToggle)
        writeParameter (alwaysOnTopName, alwaysOnTopToggle.getToggleState() ? 1.0f : 0.0f);
    else if (button == &histogramModeToggle)
        writeParameter (histogramLName, histogramModeToggle.getToggleState() ? 1.0f : 0.0f);
    else if (button == &saveReportButton)
        saveStatisticsReportFile();
    else if (button == &audioSettingsButton && audioSetupCallback != nullptr)
        audioSetupCallback (audioSetupCallbackContext);
}

void TarnjuceLoudnessAudioProcessorEditor::comboBoxChanged (juce::ComboBox* combo)
{
    // Item ids start at 1, so the selected id minus 1 is the parameter value.
    const auto plain = (float) (combo->getSelectedId() - 1);

    if (combo == &standardCombo)
        writeParameter (measurementStandardName, plain);
    else if (combo == &scaleCombo)
        writeParameter (measurementScaleName, plain);
    else if (combo == &unitCombo)
        writeParameter (measurementUnitName, plain);
    else if (combo == &tpRefLevelCombo)
        writeParameter (truePeakRefLevelName, plain);
}

void TarnjuceLoudnessAudioProcessorEditor::sliderValueChanged (juce::Slider* slider)
{
    // Each slider writes its own parameter in plain units.
    const auto plain = (float) slider->getValue();

    if (slider == &tpMaxLevelSlider)
        writeParameter (truePeakMaxLevelName, plain);
    else if (slider == &peakHoldSlider)
        writeParameter (truePeakHoldTimeName, plain);
    else if (slider == &overloadHoldSlider)
        writeParameter (truePeakOverTimeName, plain);
    else if (slider == &mlThresholdSlider)
        writeParameter (MLThresholdName, plain);
    else if (slider == &slThresholdSlider)
        writeParameter (STLThresholdName, plain);
}

//==============================================================================
// The statistics report

juce::String TarnjuceLoudnessAudioProcessorEditor::getCurrentDate (const juce::Time& now)
{
    // Day and year are unpadded, with the short month name between them, all joined by slashes.
    return juce::String (now.getDayOfMonth()) + "/" + now.getMonthName (true) + "/" + juce::String (now.getYear());
}

juce::String TarnjuceLoudnessAudioProcessorEditor::getCurrentTime (const juce::Time& now)
{
    // Unpadded fields: a minute value of 5 prints "5", not "05".
    return juce::String (now.getHours()) + ":" + juce::String (now.getMinutes()) + ":" + juce::String (now.getSeconds());
}

juce::String TarnjuceLoudnessAudioProcessorEditor::buildStatisticsReport (const juce::Time& now) const
{
    // Numbers in the shortest general form, up to six significant digits ("-10", "-18").
    auto number = [] (double v)
    {
        char text[32];
        // %g gives -10 as "-10" and -12.5 as "-12.5".
        std::snprintf (text, sizeof (text), "%g", v);
        return juce::String (text);
    };

    auto line = [] (std::initializer_list<juce::String> parts)
    {
        return juce::StringArray (parts).joinIntoString (" ");
    };

    // The report is read from the labels themselves, so it shows what the screen shows, including
    // "-" for values at or below -60. The first line gives the processor's name and the local date
    // and time, and the second is blank.
    const juce::String lines[] = {
        "Loudness report generated by Vexamo - " + ostrelProcessor.getName() + " at " + getCurrentDate (now) + " " + getCurrentTime (now),
        {},
        line ({ programLoudnessCaption.getText(), programLoudnessValue.getText(), programLoudnessUnit.getText() }),
        line ({ loudnessRangeCaption.getText(), loudnessRangeValue.getText(), loudnessRangeUnit.getText() }),
        line ({ maxShortTermCaption.getText(), maxShortTermValue.getText(), maxShortTermUnit.getText(), "at", maxShortTermTimeLabel.getText() }),
        line ({ maxMomentaryCaption.getText(), maxMomentaryValue.getText(), maxMomentaryUnit.getText(), "at", maxMomentaryTimeLabel.getText() }),
        line ({ maxTruePeakCaption.getText(), maxTruePeakValue.getText(), maxTruePeakUnit.getText(), "at", maxTruePeakTimeLabel.getText() }),
        line ({ "Mom. Loudness threshold:", number (mlThresholdSlider.getValue()) }),
        line ({ "Mom. Loudness hits over threshold: ", momentaryHitsValue.getText() }),
        line ({ "S.T. Loudness threshold:", number (slThresholdSlider.getValue()) }),
        line ({ "S.T. Loudness hits over threshold: ", shortTermHitsValue.getText() }),
    };

    juce::String report;

    // Every line ends in CR LF, the last one included.
    for (const auto& l : lines)
        report << l << "\r\n";

    return report;
}

bool TarnjuceLoudnessAudioProcessorEditor::writeStatisticsReport (const juce::File& file, const juce::String& report)
{
    // A folder is never replaced by a report.
    if (file.isDirectory())
        return false;

    // Written beside the target and moved over it only when complete, so a failure never leaves
    // a partial report in place of an older one.
    juce::TemporaryFile temporary (file);

    {
        // The stream is scoped so that it is closed before the temporary file is moved over the
        // target.
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk())
            return false;

        // toStdString gives the report as UTF-8 bytes.
        const auto bytes = report.toStdString();

        if (! out.write (bytes.data(), bytes.size()))
            return false;

        // Flushed before the status check, so errors in buffered writes are caught too.
        out.flush();

        if (out.getStatus().failed())
            return false;
    }

    // On any early return, the TemporaryFile deletes its file when it goes out of scope, and the
    // target keeps its old contents.
    return temporary.overwriteTargetFileWithTemporary();
}

void TarnjuceLoudnessAudioProcessorEditor::reportSaveFailure (const juce::File& file)
{
    // Asynchronous, so the save callback returns without waiting for the user.
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "Save report file",
                                            "The report could not be written to " + file.getFullPathName() + ".");
}

juce::File TarnjuceLoudnessAudioProcessorEditor::proposedReportFile (const juce::Time& now)
{
    auto folder = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory);

    // Falls back to the home folder when there is no documents folder.
    if (! folder.isDirectory())
        folder = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // A file, not the folder: the dialogs start in the file's folder and offer its name, which
    // the user may keep or change ("Loudness report 2026-03-05.txt").
    return folder.getChildFile ("Loudness report " + now.formatted ("%Y-%m-%d") + ".txt");
}

void TarnjuceLoudnessAudioProcessorEditor::saveStatisticsReportFile()
{
    // Kept as a member so that the chooser lives on while its asynchronous dialog is open; a later
    // click replaces it.
    reportChooser = std::make_unique<juce::FileChooser> ("Save report file",
                                                         proposedReportFile (juce::Time::getCurrentTime()),
                                                         "*.txt");

    const int chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                      | juce::FileBrowserComponent::warnAboutOverwriting;

    // The dialog may outlive the editor; the callback checks this pointer before touching the
    // editor.
    juce::Component::SafePointer<TarnjuceLoudnessAudioProcessorEditor> safeThis (this);

    reportChooser->launchAsync (chooserFlags, [safeThis] (const juce::FileChooser& chooser)
    {
        if (safeThis == nullptr)
            return;

        const auto file = chooser.getResult();

        // A default File is what a cancelled dialog gives.
        if (file == juce::File())
            return;   // cancelled: nothing written, nothing shown

        const auto report = safeThis->buildStatisticsReport (juce::Time::getCurrentTime());

        // The write needs no editor; only the failure message goes through the editor.
        if (! writeStatisticsReport (file, report))
            safeThis->reportSaveFailure (file);
    });

    // The framework's own dialog (no native one here) is on the desktop now: it asks its
    // question the way that stays in view.
    if (reportDialogLookAndFeel == nullptr)
        reportDialogLookAndFeel = std::make_unique<ReportDialogLookAndFeel>();

    // The dialog exists only after launchAsync, so it is found among the desktop's windows, and
    // only a modal file chooser dialog gets the look-and-feel. That look-and-feel is created once
    // and kept for the dialogs that use it.
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* dialog = dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i)))
            if (dialog->isCurrentlyModal (false))
                dialog->setLookAndFeel (reportDialogLookAndFeel.get());
}

//==============================================================================
void installOstrelEditorFactory()
{
    // Every call of the factory makes a new editor for the given processor and passes ownership to
    // its caller.
    OstrelAudioProcessor::setEditorFactory ([] (OstrelAudioProcessor& processor) -> juce::AudioProcessorEditor*
    {
        return new TarnjuceLoudnessAudioProcessorEditor (&processor);
    });
}
