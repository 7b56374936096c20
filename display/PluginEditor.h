#pragma once

#include "OstrelLookAndFeel.h"
#include "PictureArea.h"
#include "PluginProcessor.h"
#include "TARNJuceArrowVU.h"
#include "TARNJuceLRVU.h"
#include "TARNJuceLoudnessHistogram.h"
#include "TARNJuceVU.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <vector>

//==============================================================================
/** The left panel: a black ground under the loudness histogram, its mode switch and the logo.
    Its widgets belong to the editor. */
class TARNHistogramContainer : public juce::Component
{
public:
    TARNHistogramContainer() = default;
    ~TARNHistogramContainer() override = default;

    void paint (juce::Graphics& g) override;
    void resized() override;
};

//==============================================================================
/** The meter's whole user interface, 729 x 472: the histogram panel at the left, the main panel
    with the loudness meters in the middle and, at the right, one of four pages (true peak,
    statistics, settings, about) chosen with a vertical tab bar. */
class TarnjuceLoudnessAudioProcessorEditor : public juce::AudioProcessorEditor,
                                             public juce::Button::Listener,
                                             public juce::ChangeListener,
                                             public juce::Timer,
                                             public juce::ComboBox::Listener,
                                             public juce::Slider::Listener
{
public:
    explicit TarnjuceLoudnessAudioProcessorEditor (OstrelAudioProcessor* processorToShow);
    ~TarnjuceLoudnessAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void timerCallback() override;
    void comboBoxChanged (juce::ComboBox* comboBox) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void sliderValueChanged (juce::Slider* slider) override;

    /** Places and shows the areas for the chosen page. */
    void updateSize();

    //==========================================================================
    // The refresh cycle
    void displayPositionInfo (const juce::AudioPlayHead::CurrentPositionInfo& position, double samplePosition, double sampleRate);
    void setupILandSTLColoursAndValues();
    void resetAllPeakAlarms();
    static juce::String timeToTimecode (float seconds, juce::AudioPlayHead::CurrentPositionInfo position);
    static juce::String prepareFloatForPrint (float value, juce::String unit);

    // Applying parameter changes
    void takeParametersFromEffect (PublicParameters parameters);
    void updateLUFSLabelsCombo();
    void updateLUFSStatistics();
    void updateScalesAndBackgrounds();
    void updateAttentionLabel();
    void updateFollowTransportSelection();
    void updateTPVUsTreshold();
    void updateOverloadSliderValue();
    void updateHoldtimeSliderValue();

    // The statistics report
    void saveStatisticsReportFile();
    /** The file the save dialog proposes: "Loudness report" and the date, as a ".txt" file in
        the user's documents folder (the home folder when there is no documents folder). */
    static juce::File proposedReportFile (const juce::Time& now);
    /** The report's text for the page as it stands, dated with `now` (one reading of the clock). */
    juce::String buildStatisticsReport (const juce::Time& now) const;
    /** Writes a report, replacing the file whole; the old file stays as it was if this fails. */
    static bool writeStatisticsReport (const juce::File& file, const juce::String& report);
    static juce::String getCurrentDate (const juce::Time& now);
    static juce::String getCurrentTime (const juce::Time& now);
    juce::String getCurrentDate() const { return getCurrentDate (juce::Time::getCurrentTime()); }
    juce::String getCurrentTime() const { return getCurrentTime (juce::Time::getCurrentTime()); }

    /** Whether "Follow Transport" was on at the last refresh. */
    bool isFollowingTransport() const noexcept { return followTransport; }

    OstrelAudioProcessor& getProcessor() const noexcept { return ostrelProcessor; }

    //==========================================================================
    // Settings hook, written by the main window.
    void* audioSetupCallbackContext = nullptr;
    void (*audioSetupCallback) (void*) = nullptr;

private:
    static juce::Image loadPicture (const char* data, int size);
    int parameterIndex (const juce::String& name) const;
    void writeParameter (const juce::String& name, float plainValue);
    void reportSaveFailure (const juce::File& file);
    void buildHistogramPanel();
    void buildMainPanel();
    void buildSettingsPage();
    void buildAboutPage();
    void buildTruePeakPage();
    void buildStatisticsPage();
    void buildTabBar();

    // Value texts of the refresh, made only when what they show changed.
    template <typename MakeText>
    void showText (juce::Label& label, uint64_t key, const juce::String& unit, MakeText&& makeText);
    void showValue (juce::Label& label, float value, const juce::String& unit);
    void showTime (juce::Label& label, float seconds, const juce::AudioPlayHead::CurrentPositionInfo& position);
    void showCount (juce::Label& label, int32_t count);

    struct ShownText
    {
        uint64_t key = 0;
        juce::String unit;
        juce::String text;
        bool valid = false;
    };

    std::map<const juce::Label*, ShownText> shownTexts;

    OstrelAudioProcessor& ostrelProcessor;

public:
    // The framework's JUCE 4 look for everything the meter leaves to the default style; it and
    // the meter's own look must outlive every component that uses them, so they come first.
    juce::LookAndFeel_V3 defaultLookAndFeel;
    OstrelLookAndFeel lookAndFeel;

    // Overload hold
    bool overloadHoldRunning = false;
    bool overloadHoldEnabled = false;
    int32_t overloadHoldLimitTicks = 0;
    int32_t overloadHoldCount = 0;
    float overloadHoldSeconds = 0.0f;

    // Measurement
    MeterValues meterValues;

    // Colour thresholds of the integrated loudness, t1 > t2 > t3 > t4
    float ebuILThresholds[4] = { -20.6f, -22.0f, -24.0f, -28.4f };
    float atscILThresholds[4] = { -20.6f, -22.0f, -26.0f, -28.4f };

    // Colours
    const juce::Colour lightGreyColour { 0xffd8d8d8 };
    const juce::Colour greyColour { 0xff979797 };
    const juce::Colour blueColour { 0xff3a93dd };
    const juce::Colour greenColour { 0xff81ca2f };
    const juce::Colour redColour { 0xffd70014 };

    //==========================================================================
    // Pictures, loaded once before the widgets that show them are built.
    juce::Image logoImage;
    juce::Image ebu9Background, ebu18Background, atsc9Background, atsc18Background, lu9Background, lu18Background;
    juce::Image vuBlackImage, vuImage, arrowBackgroundImage, arrowImage, bandBackgroundImage, bandImage;
    juce::Image ledOffImage, ledOnImage, playImage, stopImage, playEnabledImage, stopEnabledImage, resetImage, resetDownImage;
    juce::Image settingsBackgroundImage, checkOffImage, checkOnImage, audioSetupImage, audioSetupDownImage;
    juce::Image iec18Background, iec20Background, tpVuBackgroundImage, tpAlertOffImage, tpAlertOnImage;
    juce::Image statisticsBackgroundImage, saveReportImage, saveReportDownImage;
    juce::Image histogramModeOffImage, histogramModeOffOverImage, histogramModeOnImage, histogramModeOnOverImage;
    juce::Image aboutLogoImage;

    juce::DrawableImage ledOffDrawable, ledOnDrawable, playDrawable, stopDrawable, playEnabledDrawable,
        stopEnabledDrawable, resetDrawable, resetDownDrawable;
    juce::DrawableImage checkOffDrawable, checkOnDrawable, audioSetupDrawable, audioSetupDownDrawable;
    juce::DrawableImage tpAlertOffDrawable, tpAlertOnDrawable;
    juce::DrawableImage saveReportDrawable, saveReportDownDrawable;
    juce::DrawableImage histogramModeOffDrawable, histogramModeOffOverDrawable, histogramModeOnDrawable,
        histogramModeOnOverDrawable;

    //==========================================================================
    // Areas
    PictureArea mainPanel;
    PictureArea settingsPage;
    juce::Component tpMeterPage;
    juce::Component aboutPage;
    PictureArea statisticsPage;
    TARNHistogramContainer histogramPanel;
    juce::TabbedButtonBar pageTabBar { juce::TabbedButtonBar::TabsAtRight };
    bool tpMeterPageShown = true;
    bool statisticsPageShown = false;
    bool settingsPageShown = false;
    bool aboutPageShown = false;

    // The editor's own true-peak scale, on which the alarm threshold is placed.
    LoudnessRangesConverter truePeakScale;
    // The loudness scale shown (the background's and the histogram's), on which the momentary
    // bar, the short-term pointer and the range band are placed; set when the settings change it.
    LoudnessRangesConverter loudnessScale;
    bool loudnessScaleChanged = false;
    // Per parameter, the value its control was last set from or wrote (not a number before the
    // first refresh): a control is set again only when its parameter holds another value.
    std::vector<float> appliedParameterValues;
    bool followTransport = false;
    // Where the system offers no save dialog of its own, the framework's dialog asks its "file
    // already exists" question in a window of its own, which the window manager stacks under
    // the dialog (or any other window) at a click there while it keeps the keyboard: Enter then
    // answers a question nobody sees. This look-and-feel, given to that dialog, asks the question
    // inside the dialog instead (declared before the chooser, which goes first).
    class ReportDialogLookAndFeel;
    std::unique_ptr<ReportDialogLookAndFeel> reportDialogLookAndFeel;
    std::unique_ptr<juce::FileChooser> reportChooser;

    // Refresh caches
    std::vector<float> shownHistogramValues;
    std::vector<float> shownHistogramCounters;
    int32_t shownScaleKey = -1;
    int32_t shownTPRefLevel = -1;
    int32_t shownUnitCaptionState = -1;
    int32_t shownStatisticsStandard = -1;

    //==========================================================================
    // Histogram panel
    TARNJuceLoudnessHistogram histogram { blueColour, blueColour, juce::Colours::red };
    juce::DrawableButton histogramModeToggle { "histogramModeToggle", juce::DrawableButton::ImageStretched };
    juce::Label mlLabel, mlSubscriptLabel, slLabel, slSubscriptLabel;
    juce::ImageComponent histogramLogo;

    // Main panel
    juce::Label unitCaption, unitCaptionSubscript;
    TARNJuceVU momentaryMeter { vuBlackImage, vuImage, 0, 0, 0 };
    TARNJuceArrowVU shortTermPointer { arrowBackgroundImage, arrowImage };
    TARNJuceLRVU rangeBand { bandBackgroundImage, bandImage };
    juce::DrawableButton peakLed { "peakLed", juce::DrawableButton::ImageRaw };
    juce::Label peakCaption, elapsedTimeLabel, standardLabel;
    juce::DrawableButton playStopButton { "playStopButton", juce::DrawableButton::ImageRaw };
    juce::DrawableButton resetButton { "resetButton", juce::DrawableButton::ImageRaw };
    juce::Label integratedValueLabel, integratedCaption, shortTermValueLabel, shortTermCaption, rangeValueLabel, rangeCaption;

    // Settings page
    juce::Label meteringModeCaption, standardCaption;
    juce::ComboBox standardCombo;
    juce::DrawableButton gatingOffToggle { "gatingOffToggle", juce::DrawableButton::ImageRaw };
    juce::Label gatingOffCaption;
    juce::DrawableButton alwaysOnTopToggle { "alwaysOnTopToggle", juce::DrawableButton::ImageRaw };
    juce::Label alwaysOnTopCaption, scaleCaption;
    juce::ComboBox scaleCombo;
    juce::Label unitsCaption;
    juce::ComboBox unitCombo;
    juce::Label mlThresholdCaption;
    juce::Slider mlThresholdSlider;
    juce::Label slThresholdCaption;
    juce::Slider slThresholdSlider;
    juce::Label truePeakMeterCaption, tpRefLevelCaption;
    juce::ComboBox tpRefLevelCombo;
    juce::Slider tpMaxLevelSlider, peakHoldSlider, overloadHoldSlider;
    juce::Label tpMaxLevelCaption, tpMaxLevelUnit, peakHoldCaption, peakHoldUnit, overloadHoldCaption, overloadHoldUnit;
    juce::DrawableButton audioSettingsButton { "audioSettingsButton", juce::DrawableButton::ImageRaw };

    // About page
    juce::ImageComponent aboutLogo;
    juce::Label nameVersionLabel, aboutNoticeLabel;
    juce::HyperlinkButton contactLink, userGuideLink;

    // True-peak page
    PictureArea tpBackground;
    juce::Label tpValueLabels[kNumChannelSlots];
    TARNJuceVU tpMeters[kNumChannelSlots] {
        { tpVuBackgroundImage, greenColour, redColour, 0.5f, 1, 1000, 50 },
        { tpVuBackgroundImage, greenColour, redColour, 0.5f, 1, 1000, 50 },
        { tpVuBackgroundImage, greenColour, redColour, 0.5f, 1, 1000, 50 },
        { tpVuBackgroundImage, greenColour, redColour, 0.5f, 1, 1000, 50 },
        { tpVuBackgroundImage, greenColour, redColour, 0.5f, 1, 1000, 50 },
        { tpVuBackgroundImage, greenColour, redColour, 0.5f, 1, 1000, 50 },
    };
    juce::DrawableButton tpAlarmLeds[kNumChannelSlots] {
        { "tpAlarmLed0", juce::DrawableButton::ImageRaw }, { "tpAlarmLed1", juce::DrawableButton::ImageRaw },
        { "tpAlarmLed2", juce::DrawableButton::ImageRaw }, { "tpAlarmLed3", juce::DrawableButton::ImageRaw },
        { "tpAlarmLed4", juce::DrawableButton::ImageRaw }, { "tpAlarmLed5", juce::DrawableButton::ImageRaw },
    };

    // Statistics page
    juce::Label programLoudnessCaption, programLoudnessValue, programLoudnessUnit;
    juce::Label loudnessRangeCaption, loudnessRangeValue, loudnessRangeUnit;
    juce::Label maxShortTermCaption, maxShortTermValue, maxShortTermUnit, maxShortTermTimeLabel;
    juce::Label maxMomentaryCaption, maxMomentaryValue, maxMomentaryUnit, maxMomentaryTimeLabel;
    juce::Label maxTruePeakCaption, maxTruePeakValue, maxTruePeakUnit, maxTruePeakTimeLabel;
    juce::Label valuesHeading, positionHeading, statisticsTitle, hitsCaption;
    juce::Label momentaryHitsCaption, momentaryHitsValue, shortTermHitsCaption, shortTermHitsValue;
    juce::DrawableButton saveReportButton { "saveReportButton", juce::DrawableButton::ImageStretched };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarnjuceLoudnessAudioProcessorEditor)
};

/** Makes OstrelAudioProcessor::createEditor build this editor. */
void installOstrelEditorFactory();
