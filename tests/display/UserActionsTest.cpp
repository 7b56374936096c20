/*
 * Drives the meter editor's controls as a user would. It checks each action's effect through the
 * host listener's recorded writes and the processor's stored values and flags, then checks what
 * the next refresh tick shows. UserActions builds on EditorFixture and runs one tick before it
 * listens to the processor, so the recorded writes hold only what a test causes. Tables of cases
 * feed four parameterised suites: settings controls, late asynchronous changes, toggles and alarm
 * LEDs. Each case reaches its control through a function or lambda applied to the live Editor.
 * Tests mostly act, deliver pending messages, check the record, then tick and check the editor
 * kept the change.
 */
#include "EditorTestFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

// What the user's clicks, combo choices and slider moves do: every settings control writes its
// parameter through the host-notifying call with the 0..1 value, and the processor stores the
// plain value; play, reset and the alarm LEDs act on the processor; the audio-settings button
// calls the host window's hook. Clicks go through the framework (the button toggles itself, then
// tells the editor), delivered by running the message loop briefly.

namespace
{
    using namespace editortest;

    // Fixture shared by every test here: an editor already refreshed once, with the host recorder
    // attached to its processor.
    class UserActions : public EditorFixture
    {
    protected:
        UserActions()
        {
            tick();   // the first refresh applies every parameter
            // Drains whatever that first refresh posted before the recorder is attached, so no
            // setup write is counted against a test.
            deliverAsync();
            // Attached last, so host.calls starts empty in every test.
            processor.addListener (&host);
        }

        // host is a member of this class and is destroyed before the base fixture's processor, so
        // it must be detached here or the processor would keep a pointer to a dead listener.
        ~UserActions() override { processor.removeListener (&host); }

        /** A click as the framework delivers it: a toggling button flips itself first. */
        void click (juce::Button& button)
        {
            // triggerClick only posts the click; the toggle flip and the editor's handler run when
            // the message loop delivers it, hence the deliverAsync that follows.
            button.triggerClick();
            deliverAsync();
        }

        // Records each host-notifying write as an (index, normalised value) pair, in call order;
        // tests clear it when earlier writes must not count.
        HostNotifications host;
    };

    //==========================================================================
    struct ControlCase
    {
        const char* name;
        std::function<void (Editor&)> act;
        // A reference into a namespace-scope name constant, used both to find the parameter's
        // index and to read its stored value.
        const juce::String& parameter;
        // The 0..1 value the host must receive. For the standard combo it is (id - 1) / 2, so ATSC
        // (id 2) gives 0.5 and ARIB (id 3) gives 1.0.
        float hostValue;
        // The plain value the processor must hold afterwards. For the standard combo it is id - 1,
        // so ARIB stores 2.
        float storedValue;
    };

    // Synchronous notification runs the editor's listener before returning, so these helpers need
    // no deliverAsync.
    void choose (juce::ComboBox& combo, int id) { combo.setSelectedId (id, juce::sendNotificationSync); }
    void move (juce::Slider& slider, double value) { slider.setValue (value, juce::sendNotificationSync); }

    // Two-step cases first pick another item because re-selecting the current id sends no
    // notification. The thresholds trace a linear mapping: ML -30 gives 0, -18 gives 0.6;
    // true-peak max -6 gives 0.5, 0 gives 1; peak hold 7 gives 0.7.
    const ControlCase controlCases[] = {
        { "standardARIB", [] (Editor& e) { choose (e.standardCombo, 3); }, measurementStandardName, 1.0f, 2.0f },
        { "standardATSC", [] (Editor& e) { choose (e.standardCombo, 2); }, measurementStandardName, 0.5f, 1.0f },
        { "standardEBU", [] (Editor& e) { choose (e.standardCombo, 3); choose (e.standardCombo, 1); }, measurementStandardName, 0.0f, 0.0f },
        { "standardNone", [] (Editor& e) { choose (e.standardCombo, 3); choose (e.standardCombo, 0); }, measurementStandardName, 0.0f, 0.0f },
        { "scale18", [] (Editor& e) { choose (e.scaleCombo, 2); }, measurementScaleName, 1.0f, 1.0f },
        { "scale9", [] (Editor& e) { choose (e.scaleCombo, 2); choose (e.scaleCombo, 1); }, measurementScaleName, 0.0f, 0.0f },
        { "unitLU", [] (Editor& e) { choose (e.unitCombo, 2); }, measurementUnitName, 1.0f, 1.0f },
        { "unitAbsolute", [] (Editor& e) { choose (e.unitCombo, 2); choose (e.unitCombo, 1); }, measurementUnitName, 0.0f, 0.0f },
        { "refLevel20", [] (Editor& e) { choose (e.tpRefLevelCombo, 2); }, truePeakRefLevelName, 1.0f, 1.0f },
        { "refLevel18", [] (Editor& e) { choose (e.tpRefLevelCombo, 2); choose (e.tpRefLevelCombo, 1); }, truePeakRefLevelName, 0.0f, 0.0f },
        { "mlThreshold", [] (Editor& e) { move (e.mlThresholdSlider, -18.0); }, MLThresholdName, 0.6f, -18.0f },
        { "mlThresholdBottom", [] (Editor& e) { move (e.mlThresholdSlider, -30.0); }, MLThresholdName, 0.0f, -30.0f },
        { "slThreshold", [] (Editor& e) { move (e.slThresholdSlider, -25.0); }, STLThresholdName, 0.25f, -25.0f },
        { "tpMaxLevel", [] (Editor& e) { move (e.tpMaxLevelSlider, -6.0); }, truePeakMaxLevelName, 0.5f, -6.0f },
        { "tpMaxLevelTop", [] (Editor& e) { move (e.tpMaxLevelSlider, 0.0); }, truePeakMaxLevelName, 1.0f, 0.0f },
        { "peakHold", [] (Editor& e) { move (e.peakHoldSlider, 7.0); }, truePeakHoldTimeName, 0.7f, 7.0f },
        { "overloadHoldOff", [] (Editor& e) { move (e.overloadHoldSlider, 0.0); }, truePeakOverTimeName, 0.0f, 0.0f },
        { "overloadHold", [] (Editor& e) { move (e.overloadHoldSlider, 10.0); }, truePeakOverTimeName, 1.0f, 10.0f },
    };

    // Same fixture, given one ControlCase per instantiated test.
    class SettingsControls : public UserActions, public ::testing::WithParamInterface<ControlCase> {};

    TEST_P (SettingsControls, WriteTheirParameterThroughTheHost)
    {
        const auto& c = GetParam();
        // Looked up before acting so every write can be compared against it.
        const int i = index (c.parameter);
        c.act (*editor);

        // ASSERT, not EXPECT, so back() below is never called on an empty list.
        ASSERT_FALSE (host.calls.empty()) << c.name;
        // Only the last write is checked for the value, because two-step cases write once per
        // pick.
        EXPECT_EQ (host.calls.back().first, i) << c.name;
        EXPECT_FLOAT_EQ (host.calls.back().second, c.hostValue) << c.name;

        // Even the intermediate pick of a two-step case must not touch another parameter.
        for (const auto& [index, value] : host.calls)
            EXPECT_EQ (index, i) << c.name << ": another parameter was written";

        EXPECT_FLOAT_EQ (stored (c.parameter), c.storedValue) << c.name;
        // The changed flag marks the parameter for the next refresh to apply.
        EXPECT_TRUE (processor.publicParameters.changed[i]) << c.name;

        // The next tick sets the control from the stored value, which the handler made its own.
        tick();
        EXPECT_FLOAT_EQ (stored (c.parameter), c.storedValue) << c.name;
    }

    // Each case's name becomes the test name, so names must stay unique and made of letters and
    // digits.
    INSTANTIATE_TEST_SUITE_P (Editor, SettingsControls, ::testing::ValuesIn (controlCases),
                              [] (const auto& p) { return std::string (p.param.name); });

    TEST_F (UserActions, ChoosingARIBWritesOneAndStoresTwo)
    {
        choose (editor->standardCombo, 3);
        ASSERT_EQ (host.calls.size(), 1u);
        EXPECT_EQ (host.calls[0], std::make_pair (index (measurementStandardName), 1.0f));
        // Exact comparison: the stored value is the plain index 2, not the 0..1 value 1.0 that
        // went to the host.
        EXPECT_EQ (stored (measurementStandardName), 2.0f);

        tick();
        // The tick reads stored 2 back and shows it as id 3, and updates the label and caption
        // that depend on the standard.
        EXPECT_EQ (editor->standardCombo.getSelectedId(), 3);
        EXPECT_EQ (editor->standardLabel.getText(), "ARIB");
        EXPECT_EQ (editor->unitCaption.getText(), "ML   LKFS");
    }

    // The slider writes at once, but the histogram takes the new threshold only from a refresh.
    TEST_F (UserActions, MovingTheMLThresholdReachesTheHistogramOnTheNextTick)
    {
        move (editor->mlThresholdSlider, -18.0);
        ASSERT_EQ (host.calls.size(), 1u);
        EXPECT_FLOAT_EQ (host.calls[0].second, 0.6f);
        EXPECT_EQ (stored (MLThresholdName), -18.0f);
        // Before the tick the histogram still has its earlier threshold.
        EXPECT_EQ (editor->histogram.momentaryThreshold, -10.0f);

        tick();
        EXPECT_EQ (editor->mlThresholdSlider.getValue(), -18.0);
        EXPECT_EQ (editor->histogram.momentaryThreshold, -18.0f);
    }

    //==========================================================================
    // The framework tells the editor of a pick in a combo box (from its popup or its keys) with
    // an asynchronous message, and so does a slider changed through its accessibility interface.
    // A refresh tick can run between the change and that message: the change must survive it.
    struct LateChangeCase
    {
        const char* name;
        void (*change) (Editor&);   // as the framework makes it: the control changes, its message is posted
        // Returns double so combo ids and slider values share one field and one comparison.
        double (*shown) (const Editor&);
        double shownValue;
        const juce::String& parameter;
        float storedValue;
    };

    // Plain functions because the case table holds function pointers; the captureless lambdas in
    // the table convert to the same type.
    double standardShown (const Editor& e) { return e.standardCombo.getSelectedId(); }
    double scaleShown (const Editor& e) { return e.scaleCombo.getSelectedId(); }
    double unitShown (const Editor& e) { return e.unitCombo.getSelectedId(); }
    double refLevelShown (const Editor& e) { return e.tpRefLevelCombo.getSelectedId(); }

    // Each change uses sendNotificationAsync, so the control shows the new value while the editor
    // has not yet heard of it.
    const LateChangeCase lateChangeCases[] = {
        { "standardATSC", [] (Editor& e) { e.standardCombo.setSelectedId (2, juce::sendNotificationAsync); }, standardShown, 2, measurementStandardName, 1.0f },
        { "standardARIB", [] (Editor& e) { e.standardCombo.setSelectedId (3, juce::sendNotificationAsync); }, standardShown, 3, measurementStandardName, 2.0f },
        { "scale18", [] (Editor& e) { e.scaleCombo.setSelectedId (2, juce::sendNotificationAsync); }, scaleShown, 2, measurementScaleName, 1.0f },
        { "unitLU", [] (Editor& e) { e.unitCombo.setSelectedId (2, juce::sendNotificationAsync); }, unitShown, 2, measurementUnitName, 1.0f },
        { "refLevel20", [] (Editor& e) { e.tpRefLevelCombo.setSelectedId (2, juce::sendNotificationAsync); }, refLevelShown, 2, truePeakRefLevelName, 1.0f },
        { "mlThreshold", [] (Editor& e) { e.mlThresholdSlider.setValue (-18.0, juce::sendNotificationAsync); },
          [] (const Editor& e) { return e.mlThresholdSlider.getValue(); }, -18.0, MLThresholdName, -18.0f },
        { "slThreshold", [] (Editor& e) { e.slThresholdSlider.setValue (-25.0, juce::sendNotificationAsync); },
          [] (const Editor& e) { return e.slThresholdSlider.getValue(); }, -25.0, STLThresholdName, -25.0f },
        { "tpMaxLevel", [] (Editor& e) { e.tpMaxLevelSlider.setValue (-6.0, juce::sendNotificationAsync); },
          [] (const Editor& e) { return e.tpMaxLevelSlider.getValue(); }, -6.0, truePeakMaxLevelName, -6.0f },
        { "peakHold", [] (Editor& e) { e.peakHoldSlider.setValue (7.0, juce::sendNotificationAsync); },
          [] (const Editor& e) { return e.peakHoldSlider.getValue(); }, 7.0, truePeakHoldTimeName, 7.0f },
        { "overloadHold", [] (Editor& e) { e.overloadHoldSlider.setValue (0.0, juce::sendNotificationAsync); },
          [] (const Editor& e) { return e.overloadHoldSlider.getValue(); }, 0.0, truePeakOverTimeName, 0.0f },
    };

    class LateChanges : public UserActions, public ::testing::WithParamInterface<LateChangeCase> {};

    TEST_P (LateChanges, SurviveATickBeforeTheirMessageArrives)
    {
        const auto& c = GetParam();
        c.change (*editor);

        tick();   // before the message loop has delivered the change
        // The tick runs while the stored parameter still holds the old value; the control must not
        // be reset from it.
        EXPECT_EQ (c.shown (*editor), c.shownValue) << "the tick undid the change";

        deliverAsync();
        // Only after the posted message arrives is the parameter written.
        EXPECT_FLOAT_EQ (stored (c.parameter), c.storedValue);

        // From here on the control shows its parameter, follow-ups and their own messages included.
        for (int i = 0; i < 3; ++i)
        {
            // Three rounds give any write the editor makes in response, and any message that write
            // posts, a chance to undo the change.
            tick();
            deliverAsync();
        }

        EXPECT_EQ (c.shown (*editor), c.shownValue);
        EXPECT_FLOAT_EQ (stored (c.parameter), c.storedValue);
    }

    INSTANTIATE_TEST_SUITE_P (Editor, LateChanges, ::testing::ValuesIn (lateChangeCases),
                              [] (const auto& p) { return std::string (p.param.name); });

    // Two picks in quick succession: the first is fully delivered, the second is still only
    // posted.
    TEST_F (UserActions, AQuickSecondPickOutlivesTheTickThatAppliesTheFirst)
    {
        // Two picks by the keys, the first one's message delivered, the second one's not yet.
        editor->scaleCombo.setSelectedId (2, juce::sendNotificationAsync);
        deliverAsync();
        ASSERT_EQ (stored (measurementScaleName), 1.0f);
        // Now stored is 1.0 (id 2) while the combo shows id 1 and its message is pending.
        editor->scaleCombo.setSelectedId (1, juce::sendNotificationAsync);

        // This tick would apply stored 1.0 and show id 2; the pending pick must win.
        tick();
        EXPECT_EQ (editor->scaleCombo.getSelectedId(), 1);
        deliverAsync();
        tick();

        EXPECT_EQ (editor->scaleCombo.getSelectedId(), 1);
        EXPECT_EQ (stored (measurementScaleName), 0.0f);
        // The histogram follows the stored 0 as the nine-unit EBU scale.
        EXPECT_EQ (editor->histogram.getDisplayedScale(), (int) LoudnessRangesConverter::ebu9LUFS);
    }

    TEST_F (UserActions, APickThatTheParameterCannotHoldIsSetBackFromIt)
    {
        // No selection writes -1, which the parameter's range makes 0 ("EBU"): the next tick shows
        // what is stored.
        editor->standardCombo.setSelectedId (2, juce::sendNotificationSync);
        // Applies the first pick so the clear that follows is a real change from id 2.
        tick();
        editor->standardCombo.setSelectedId (0, juce::sendNotificationSync);
        EXPECT_EQ (stored (measurementStandardName), 0.0f);

        tick();
        // Stored 0 is shown as id 1, so the empty selection does not stay.
        EXPECT_EQ (editor->standardCombo.getSelectedId(), 1);
    }

    //==========================================================================
    struct ToggleCase
    {
        const char* name;
        // A function rather than a reference because the table is built before any editor exists;
        // it picks the button from each test's editor.
        juce::Button& (*button) (Editor&);
        const juce::String& parameter;
    };

    // Each case pairs a toggle with the parameter it writes; alwaysOnTop is a parameter like the
    // others.
    const ToggleCase toggleCases[] = {
        { "gatingOff", [] (Editor& e) -> juce::Button& { return e.gatingOffToggle; }, measurementTypeName },
        { "alwaysOnTop", [] (Editor& e) -> juce::Button& { return e.alwaysOnTopToggle; }, alwaysOnTopName },
        { "histogramMode", [] (Editor& e) -> juce::Button& { return e.histogramModeToggle; }, histogramLName },
    };

    class ToggleControls : public UserActions, public ::testing::WithParamInterface<ToggleCase> {};

    TEST_P (ToggleControls, OnWritesOneOffWritesZero)
    {
        const auto& c = GetParam();
        auto& button = c.button (*editor);
        const int i = index (c.parameter);

        // Starting from off, the three clicks go on, off, on, so both directions and a repeat are
        // checked.
        for (float expected : { 1.0f, 0.0f, 1.0f })
        {
            // Cleared each round so every click must produce exactly one write.
            host.calls.clear();
            click (button);
            EXPECT_EQ (button.getToggleState(), expected == 1.0f);
            ASSERT_EQ (host.calls.size(), 1u) << c.name;
            EXPECT_EQ (host.calls[0], std::make_pair (i, expected)) << c.name;
            EXPECT_EQ (stored (c.parameter), expected) << c.name;

            tick();
            EXPECT_EQ (button.getToggleState(), expected == 1.0f) << c.name;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Editor, ToggleControls, ::testing::ValuesIn (toggleCases),
                              [] (const auto& p) { return std::string (p.param.name); });

    TEST_F (UserActions, GatingOffAndHistogramModeTakeEffectOnTheNextTick)
    {
        click (editor->gatingOffToggle);
        click (editor->histogramModeToggle);
        click (editor->alwaysOnTopToggle);
        // Clicks write parameters but the histogram keeps its mode until a refresh applies them.
        EXPECT_EQ (editor->histogram.mode, 0);

        tick();
        // Gating off is shown by colouring the standard label red.
        EXPECT_EQ (editor->standardLabel.findColour (juce::Label::textColourId), editor->redColour);
        EXPECT_EQ (editor->histogram.mode, 1);
        EXPECT_TRUE (editor->isAlwaysOnTop());
    }

    //==========================================================================
    TEST_F (UserActions, PlayButtonSetsManualRun)
    {
        // manualRun is processor state written directly, not a parameter, so the play clicks leave
        // no host write.
        EXPECT_EQ (processor.manualRun.load(), 0);
        click (editor->playStopButton);
        EXPECT_TRUE (editor->playStopButton.getToggleState());
        EXPECT_EQ (processor.manualRun.load(), 1);

        tick();
        EXPECT_TRUE (editor->playStopButton.getToggleState()) << "the tick must keep the user's state";

        click (editor->playStopButton);
        EXPECT_EQ (processor.manualRun.load(), 0);

        // While the transport decides the button is disabled and a click changes nothing.
        auto& parameters = processor.publicParameters;
        // Set on the processor directly, as a host would, so the editor learns of it only from the
        // tick.
        processor.setParameter (index (followTransportName), 1.0f);
        tick();
        ASSERT_FALSE (editor->playStopButton.isEnabled());
        click (editor->playStopButton);
        EXPECT_EQ (processor.manualRun.load(), 0);
        // The disabled click wrote nothing to the host.
        EXPECT_TRUE (host.calls.empty());
        // The flag for followTransport stays clear after the disabled click.
        EXPECT_FALSE (parameters.changed[index (followTransportName)]);
    }

    TEST_F (UserActions, PlayingMeasuresAndStoppingKeepsTheElapsedTime)
    {
        prepare();
        // Ten blocks while not running leave the elapsed time at zero.
        play (10, -20.0);
        tick();
        EXPECT_EQ (editor->elapsedTimeLabel.getText(), "00:00:00:00");

        click (editor->playStopButton);
        // 100 blocks make 51,200 samples; at 48,000 samples a second that is 1 s plus 3,200
        // samples, which is one whole frame of 2,000 with 1,200 left over.
        play (100, -20.0);   // 51,200 samples: 1 s and 1 frame at 24 fps (2000 samples a frame)
        tick();
        EXPECT_EQ (editor->elapsedTimeLabel.getText(), "00:00:01:01");

        click (editor->playStopButton);
        play (100, -20.0);
        tick();
        // Blocks played after stopping add nothing; the stopped time stays shown.
        EXPECT_EQ (editor->elapsedTimeLabel.getText(), "00:00:01:01");
    }

    TEST_F (UserActions, ResetReturnsTheRecordAndTheHistogramsToTheirStart)
    {
        prepare();
        click (editor->playStopButton);
        play (320, 0.0);   // loud enough for every alarm, long enough for every value
        tick();

        // A snapshot taken before the reset proves every field had moved from its start.
        auto before = processor.copyForDisplay().meterValues;
        ASSERT_GT (before.integratedLoudness, -60.0f);
        ASSERT_GT (before.shortTermLoudness, -60.0f);
        ASSERT_EQ (before.peakAlarm, 1);
        ASSERT_GT (before.measuredSamples, 0.0);
        ASSERT_GT (before.momentaryHits, 0);
        ASSERT_TRUE (editor->peakLed.getToggleState());

        host.calls.clear();   // the blocks reported the two output parameters
        click (editor->resetButton);

        // At once, before any further block: every field back to its start value.
        const auto after = processor.copyForDisplay().meterValues;
        // A default-constructed MeterValues supplies the start value of each field.
        const MeterValues start;
        EXPECT_EQ (after.momentaryLoudness, start.momentaryLoudness);
        EXPECT_EQ (after.shortTermLoudness, start.shortTermLoudness);
        EXPECT_EQ (after.integratedLoudness, start.integratedLoudness);
        EXPECT_EQ (after.loudnessRange, start.loudnessRange);
        EXPECT_EQ (after.peakAlarm, 0);
        EXPECT_EQ (after.measuredSamples, 0.0);
        EXPECT_EQ (after.maxMomentaryLoudness, start.maxMomentaryLoudness);
        EXPECT_EQ (after.maxShortTermLoudness, start.maxShortTermLoudness);
        EXPECT_EQ (after.maxTruePeak, start.maxTruePeak);
        EXPECT_EQ (after.momentaryHits, 0);
        EXPECT_EQ (after.shortTermHits, 0);

        for (int k = 0; k < kNumChannelSlots; ++k)
        {
            EXPECT_EQ (after.maxTruePeaks[k], start.maxTruePeaks[k]);
            EXPECT_EQ (after.channelAlarms[k], 0);
        }

        std::vector<float> values, counts;
        // The momentary histogram must be emptied too: every counter back to zero.
        processor.loudnessModule.getMomentaryHolder().getValuesAndCounters (values, counts);

        for (float count : counts)
            ASSERT_EQ (count, 0.0f);

        tick();

        // Each of these labels shows "-" when there is no measured value.
        for (auto* label : { &editor->integratedValueLabel, &editor->shortTermValueLabel, &editor->rangeValueLabel,
                             &editor->programLoudnessValue, &editor->maxMomentaryValue, &editor->maxTruePeakValue })
            EXPECT_EQ (label->getText(), "-");

        EXPECT_EQ (editor->momentaryHitsValue.getText(), "0");
        EXPECT_EQ (editor->shortTermHitsValue.getText(), "0");
        EXPECT_EQ (editor->elapsedTimeLabel.getText(), "00:00:00:00");
        EXPECT_EQ (editor->maxMomentaryTimeLabel.getText(), "00:00:00:00");
        EXPECT_FALSE (editor->peakLed.getToggleState());
        EXPECT_TRUE (host.calls.empty()) << "reset writes no parameter";
    }

    //==========================================================================
    struct LedCase
    {
        const char* name;
        // A function for the same reason as in ToggleCase: the LED belongs to each test's editor.
        juce::Button& (*led) (Editor&);
    };

    const LedCase ledCases[] = {
        { "peakLed", [] (Editor& e) -> juce::Button& { return e.peakLed; } },
        { "tpL", [] (Editor& e) -> juce::Button& { return e.tpAlarmLeds[0]; } },
        { "tpR", [] (Editor& e) -> juce::Button& { return e.tpAlarmLeds[1]; } },
        { "tpC", [] (Editor& e) -> juce::Button& { return e.tpAlarmLeds[2]; } },
        { "tpLFE", [] (Editor& e) -> juce::Button& { return e.tpAlarmLeds[3]; } },
        { "tpLS", [] (Editor& e) -> juce::Button& { return e.tpAlarmLeds[4]; } },
        { "tpRS", [] (Editor& e) -> juce::Button& { return e.tpAlarmLeds[5]; } },
    };

    class AlarmLeds : public UserActions, public ::testing::WithParamInterface<LedCase> {};

    TEST_P (AlarmLeds, ClickingALitLedClearsEveryAlarm)
    {
        prepare();
        auto& led = GetParam().led (*editor);

        // One full-scale block is enough to raise the peak alarm in the processor.
        play (1, 0.0);
        ASSERT_EQ (processor.copyForDisplay().meterValues.peakAlarm, 1);

        // Dark and disabled before a tick has shown the alarm: a click does nothing.
        ASSERT_FALSE (led.isEnabled());
        // The click on a disabled LED must not reach the alarm.
        click (led);
        EXPECT_EQ (processor.copyForDisplay().meterValues.peakAlarm, 1);

        tick();
        ASSERT_TRUE (led.isEnabled());
        ASSERT_TRUE (led.getToggleState());

        // Once lit and enabled, clicking any single LED clears all alarms in the record.
        click (led);
        EXPECT_FALSE (led.getToggleState()) << "the clicked LED goes dark at once";

        const auto record = processor.copyForDisplay().meterValues;
        EXPECT_EQ (record.peakAlarm, 0);

        for (int k = 0; k < kNumChannelSlots; ++k)
            EXPECT_EQ (record.channelAlarms[k], 0) << k;

        // The other LEDs on the next tick.
        tick();
        // The peak LED and every true-peak LED go dark and disabled only when the next refresh
        // reads the cleared record.
        EXPECT_FALSE (editor->peakLed.getToggleState());
        EXPECT_FALSE (editor->peakLed.isEnabled());

        for (auto& other : editor->tpAlarmLeds)
        {
            EXPECT_FALSE (other.getToggleState());
            EXPECT_FALSE (other.isEnabled());
        }

        EXPECT_TRUE (host.calls.empty());
    }

    INSTANTIATE_TEST_SUITE_P (Editor, AlarmLeds, ::testing::ValuesIn (ledCases),
                              [] (const auto& p) { return std::string (p.param.name); });

    //==========================================================================
    struct HookCall
    {
        // Counts hook calls and keeps the last context passed, so the test can see both whether
        // and with what the hook ran.
        int calls = 0;
        void* context = nullptr;
    };

    // Namespace-scope because the hook is a plain function pointer and cannot capture; it persists
    // across tests, so each test resets it.
    HookCall hookCall;

    // Matches the hook's signature so it can be assigned to audioSetupCallback.
    void recordHookCall (void* context)
    {
        ++hookCall.calls;
        hookCall.context = context;
    }

    TEST_F (UserActions, AudioSettingsButtonCallsTheHookWithItsContext)
    {
        // Cleared so counts from any earlier test do not leak in.
        hookCall = {};
        int context = 0;

        click (editor->audioSettingsButton);   // no hook yet
        editor->audioSetupCallbackContext = &context;
        click (editor->audioSettingsButton);   // a context, still no hook
        EXPECT_EQ (hookCall.calls, 0);

        editor->audioSetupCallback = recordHookCall;
        click (editor->audioSettingsButton);
        EXPECT_EQ (hookCall.calls, 1);
        EXPECT_EQ (hookCall.context, &context);

        // A null context is still passed on to the hook, not treated as a missing hook.
        editor->audioSetupCallbackContext = nullptr;
        click (editor->audioSettingsButton);
        EXPECT_EQ (hookCall.calls, 2);
        EXPECT_EQ (hookCall.context, nullptr);
        EXPECT_TRUE (host.calls.empty());
    }

    TEST_F (UserActions, ControlsOfNoOneElseDoNothing)
    {
        juce::TextButton strangerButton;
        juce::ComboBox strangerCombo;
        strangerCombo.addItem ("x", 1);
        // dontSendNotification so setting up these controls triggers nothing on its own.
        strangerCombo.setSelectedId (1, juce::dontSendNotification);
        juce::Slider strangerSlider;
        strangerSlider.setValue (-20.0, juce::dontSendNotification);

        // A copy of the values, taken to show afterwards that no parameter moved.
        const auto valuesBefore = processor.publicParameters.values;
        // The listener methods are called directly with controls the editor does not own; each
        // must be ignored.
        editor->buttonClicked (&strangerButton);
        editor->comboBoxChanged (&strangerCombo);
        editor->sliderValueChanged (&strangerSlider);

        EXPECT_TRUE (host.calls.empty());
        EXPECT_EQ (processor.manualRun.load(), 0);

        for (int i = 0; i < processor.publicParameters.count; ++i)
        {
            EXPECT_EQ ((float) processor.publicParameters.values[(size_t) i], (float) valuesBefore[(size_t) i]) << i;
            EXPECT_FALSE (processor.publicParameters.changed[i]) << i;
        }
    }
}
