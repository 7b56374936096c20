#include "EditorTestFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>

// The editor's 50 ms refresh, driven tick by tick: value texts and their colours, elapsed time
// and statistics times, the meters, the histogram hand-over, the alarm LEDs and the overload
// hold. Measured records come from real audio blocks through the processor, each block followed
// by one measuring pass so that which block sees which loudness window is fixed.

namespace
{
    using namespace editortest;
    using FrameRateType = juce::AudioPlayHead::FrameRateType;

    /** A host play head that always answers with the same position. */
    struct FixedPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return position; }
        PositionInfo position;
    };

    /** The text a value label must hold, written independently of the editor: "-" at or below
        -60, else one decimal (halves away from zero), a blank and the unit. */
    std::string shown (float value, const std::string& unit)
    {
        if (value <= -60.0f)
            return "-";

        char text[32];
        std::snprintf (text, sizeof (text), "%.1f", std::round ((double) value * 10.0) / 10.0);
        return std::string (text) + " " + unit;
    }

    class LiveEditor : public EditorFixture
    {
    protected:
        int32_t recordedAlarm() { return processor.copyForDisplay().meterValues.peakAlarm; }
    };

    juce::AudioPlayHead::CurrentPositionInfo positionAt (FrameRateType type)
    {
        auto position = OstrelAudioProcessor::defaultPositionInfo();
        position.frameRate = juce::AudioPlayHead::FrameRate (type);
        return position;
    }

    //==========================================================================
    struct PrintCase
    {
        float value;
        const char* unit;
        const char* text;
    };

    const PrintCase printCases[] = {
        { -70.0f, "LUFS", "-" },
        { -60.0f, "LUFS", "-" },
        { -60.0001f, "LU", "-" },
        { -59.9f, "LUFS", "-59.9 LUFS" },
        // Above -60 by a hair, so shown, and rounded to the sixty itself.
        { -59.95f, "LUFS", "-60.0 LUFS" },
        // Exact binary halves round away from zero.
        { -22.25f, "LUFS", "-22.3 LUFS" },
        { 0.25f, "", "0.3 " },
        { -0.25f, "", "-0.3 " },
        { 22.25f, "LU", "22.3 LU" },
        // 1.05 is stored just below the half.
        { 1.05f, "dBTP", "1.0 dBTP" },
        { 0.0f, "LU", "0.0 LU" },
        { -23.0f, "", "-23.0 " },
        { 5.0f, "dBTP", "5.0 dBTP" },
    };

    class PrintedValues : public ::testing::TestWithParam<PrintCase> {};

    TEST_P (PrintedValues, DashAtOrBelowSixtyElseOneDecimalBlankAndUnit)
    {
        const auto& c = GetParam();
        EXPECT_EQ (Editor::prepareFloatForPrint (c.value, c.unit), juce::String (c.text)) << c.value << " " << c.unit;
    }

    INSTANTIATE_TEST_SUITE_P (Editor, PrintedValues, ::testing::ValuesIn (printCases));

    //==========================================================================
    enum class Shade { green, yellow, red };

    struct IntegratedCase
    {
        int standardId;   // 1 EBU, 2 ATSC, 3 ARIB
        int unitId;       // 1 absolute, 2 LU
        float il;
        const char* text;
        Shade shade;
    };

    const IntegratedCase integratedCases[] = {
        // EBU: green from -24.0 to -22.0, yellow up to -20.6 and down to -28.4, red beyond.
        { 1, 1, -22.0f, "-22.0 LUFS", Shade::green },
        { 1, 1, -23.0f, "-23.0 LUFS", Shade::green },
        { 1, 1, -24.0f, "-24.0 LUFS", Shade::green },
        { 1, 1, -21.9f, "-21.9 LUFS", Shade::yellow },
        { 1, 1, -20.6f, "-20.6 LUFS", Shade::yellow },
        { 1, 1, -20.5f, "-20.5 LUFS", Shade::red },
        { 1, 1, -24.1f, "-24.1 LUFS", Shade::yellow },
        { 1, 1, -28.4f, "-28.4 LUFS", Shade::yellow },
        { 1, 1, -28.5f, "-28.5 LUFS", Shade::red },
        { 1, 1, -59.9f, "-59.9 LUFS", Shade::red },
        { 1, 1, -60.0f, "-", Shade::red },
        { 1, 1, -70.0f, "-", Shade::red },
        { 1, 1, 0.0f, "0.0 LUFS", Shade::red },
        // ATSC: green from -26.0 to -22.0.
        { 2, 1, -22.0f, "-22.0 LKFS", Shade::green },
        { 2, 1, -24.0f, "-24.0 LKFS", Shade::green },
        { 2, 1, -26.0f, "-26.0 LKFS", Shade::green },
        { 2, 1, -21.9f, "-21.9 LKFS", Shade::yellow },
        { 2, 1, -20.6f, "-20.6 LKFS", Shade::yellow },
        { 2, 1, -20.5f, "-20.5 LKFS", Shade::red },
        { 2, 1, -26.1f, "-26.1 LKFS", Shade::yellow },
        { 2, 1, -28.4f, "-28.4 LKFS", Shade::yellow },
        { 2, 1, -28.5f, "-28.5 LKFS", Shade::red },
        // ARIB shares the ATSC bands and unit.
        { 3, 1, -25.0f, "-25.0 LKFS", Shade::green },
        { 3, 1, -26.0f, "-26.0 LKFS", Shade::green },
        { 3, 1, -26.1f, "-26.1 LKFS", Shade::yellow },
        { 3, 1, -22.0f, "-22.0 LKFS", Shade::green },
        { 3, 1, -20.5f, "-20.5 LKFS", Shade::red },
        // Relative unit: +23 under EBU, +24 under ATSC and ARIB, only above -70; the colour
        // still comes from the absolute value.
        { 1, 2, -23.0f, "0.0 LU", Shade::green },
        { 1, 2, -22.0f, "1.0 LU", Shade::green },
        { 1, 2, -24.1f, "-1.1 LU", Shade::yellow },
        { 1, 2, -20.5f, "2.5 LU", Shade::red },
        { 1, 2, -65.0f, "-42.0 LU", Shade::red },
        { 1, 2, -69.9f, "-46.9 LU", Shade::red },
        { 1, 2, -70.0f, "-", Shade::red },
        { 2, 2, -24.0f, "0.0 LU", Shade::green },
        { 2, 2, -26.1f, "-2.1 LU", Shade::yellow },
        { 2, 2, -65.0f, "-41.0 LU", Shade::red },
        { 2, 2, -70.0f, "-", Shade::red },
        { 3, 2, -24.0f, "0.0 LU", Shade::green },
        { 3, 2, -21.9f, "2.1 LU", Shade::yellow },
    };

    class IntegratedLabel : public LiveEditor, public ::testing::WithParamInterface<IntegratedCase> {};

    TEST_P (IntegratedLabel, TextAndColourFollowStandardUnitAndBands)
    {
        const auto& c = GetParam();
        editor->standardCombo.setSelectedId (c.standardId, juce::dontSendNotification);
        editor->unitCombo.setSelectedId (c.unitId, juce::dontSendNotification);
        editor->slThresholdSlider.setValue (-10.0, juce::dontSendNotification);
        editor->meterValues.integratedLoudness = c.il;
        editor->meterValues.shortTermLoudness = -70.0f;

        editor->setupILandSTLColoursAndValues();

        const juce::Colour expected = c.shade == Shade::green ? editor->greenColour
                                    : c.shade == Shade::yellow ? juce::Colours::yellow
                                                               : editor->redColour;
        EXPECT_EQ (editor->integratedValueLabel.getText(), juce::String (c.text));
        EXPECT_EQ (editor->integratedValueLabel.findColour (juce::Label::textColourId), expected)
            << "standard " << c.standardId << " il " << c.il;
        EXPECT_EQ (editor->shortTermValueLabel.getText(), "-");
    }

    INSTANTIATE_TEST_SUITE_P (Editor, IntegratedLabel, ::testing::ValuesIn (integratedCases));

    //==========================================================================
    struct ShortTermCase
    {
        int standardId;
        int unitId;
        double threshold;
        float st;
        const char* text;
        bool red;
    };

    const ShortTermCase shortTermCases[] = {
        { 1, 1, -18.0, -18.0f, "-18.0 LUFS", false },   // at the threshold: still green
        { 1, 1, -18.0, -17.9f, "-17.9 LUFS", true },
        { 1, 1, -18.0, -18.1f, "-18.1 LUFS", false },
        { 1, 1, -10.0, -10.0f, "-10.0 LUFS", false },
        { 1, 1, -10.0, -9.9f, "-9.9 LUFS", true },
        { 1, 1, -30.0, -70.0f, "-", false },
        { 2, 1, -30.0, -29.0f, "-29.0 LKFS", true },
        { 1, 2, -18.0, -23.0f, "0.0 LU", false },
        { 2, 2, -18.0, -17.0f, "7.0 LU", true },
        { 3, 2, -25.0, -70.0f, "-", false },
    };

    class ShortTermLabel : public LiveEditor, public ::testing::WithParamInterface<ShortTermCase> {};

    TEST_P (ShortTermLabel, RedOnlyAboveTheThreshold)
    {
        const auto& c = GetParam();
        editor->standardCombo.setSelectedId (c.standardId, juce::dontSendNotification);
        editor->unitCombo.setSelectedId (c.unitId, juce::dontSendNotification);
        editor->slThresholdSlider.setValue (c.threshold, juce::dontSendNotification);
        editor->meterValues.shortTermLoudness = c.st;
        editor->meterValues.integratedLoudness = -23.0f;

        editor->setupILandSTLColoursAndValues();

        EXPECT_EQ (editor->shortTermValueLabel.getText(), juce::String (c.text));
        EXPECT_EQ (editor->shortTermValueLabel.findColour (juce::Label::textColourId),
                   c.red ? editor->redColour : editor->greenColour) << "st " << c.st << " threshold " << c.threshold;
    }

    INSTANTIATE_TEST_SUITE_P (Editor, ShortTermLabel, ::testing::ValuesIn (shortTermCases));

    //==========================================================================
    struct ElapsedCase
    {
        const char* name;
        FrameRateType frameRate;
        double samples;
        double sampleRate;
        const char* text;
    };

    const ElapsedCase elapsedCases[] = {
        { "fps24", FrameRateType::fps24, 90000.0, 48000.0, "00:00:01:21" },
        { "fps25", FrameRateType::fps25, 90000.0, 48000.0, "00:00:01:21" },
        { "fps30", FrameRateType::fps30, 90000.0, 48000.0, "00:00:01:26" },
        { "fps2997", FrameRateType::fps2997, 90000.0, 48000.0, "00:00:01:26" },
        { "fps30drop", FrameRateType::fps30drop, 90000.0, 48000.0, "00:00:01:26" },
        // An unknown rate counts 30 frames a second.
        { "fpsUnknown", FrameRateType::fpsUnknown, 90000.0, 48000.0, "00:00:01:26" },
        { "start", FrameRateType::fps24, 0.0, 48000.0, "00:00:00:00" },
        { "rateZero", FrameRateType::fps24, 90000.0, 0.0, "00:00:00:00" },
        { "oneHourOneMinute", FrameRateType::fps25, 175752000.0, 48000.0, "01:01:01:12" },
        { "hundredHours", FrameRateType::fps24, 100.0 * 3600.0 * 48000.0, 48000.0, "100:00:00:00" },
        { "at44100fps30", FrameRateType::fps30, 44100.0 + 1470.0, 44100.0, "00:00:01:01" },
        // A position before the start keeps the time code's own signs behind the leading "-".
        { "negative", FrameRateType::fps25, -72000.0, 48000.0, "-00:00:-1:-12" },
    };

    class ElapsedTime : public LiveEditor, public ::testing::WithParamInterface<ElapsedCase> {};

    TEST_P (ElapsedTime, HoursMinutesSecondsFrames)
    {
        const auto& c = GetParam();
        editor->displayPositionInfo (positionAt (c.frameRate), c.samples, c.sampleRate);
        EXPECT_EQ (editor->elapsedTimeLabel.getText(), juce::String (c.text));
    }

    INSTANTIATE_TEST_SUITE_P (Editor, ElapsedTime, ::testing::ValuesIn (elapsedCases),
                              [] (const auto& p) { return std::string (p.param.name); });

    //==========================================================================
    struct TimecodeCase
    {
        const char* name;
        float seconds;
        FrameRateType frameRate;
        const char* text;
    };

    const TimecodeCase timecodeCases[] = {
        { "fps24", 3725.5f, FrameRateType::fps24, "01:02:05:12" },
        { "fps25", 3725.5f, FrameRateType::fps25, "01:02:05:12" },
        { "fps30", 3725.5f, FrameRateType::fps30, "01:02:05:15" },
        { "fps2997", 3725.5f, FrameRateType::fps2997, "01:02:05:15" },
        { "fps2997drop", 3725.5f, FrameRateType::fps2997drop, "01:02:05:15" },
        { "fps30drop", 3725.5f, FrameRateType::fps30drop, "01:02:05:15" },
        { "fpsUnknown", 3725.5f, FrameRateType::fpsUnknown, "01:02:05:500" },
        { "negativeFps25", -1.5f, FrameRateType::fps25, "-00:00:01:12" },
        { "negativeMilliseconds", -1.5f, FrameRateType::fpsUnknown, "-00:00:01:500" },
        { "zeroFrames", 0.0f, FrameRateType::fps24, "00:00:00:00" },
        { "zeroMilliseconds", 0.0f, FrameRateType::fpsUnknown, "00:00:00:000" },
        { "lastFrameOfSecond", 59.99f, FrameRateType::fps25, "00:00:59:24" },
        // The milliseconds are rounded, the seconds cut: 1.9996 s reads second 1, millisecond 0.
        { "millisecondsRoundedSecondsCut", 1.9996f, FrameRateType::fpsUnknown, "00:00:01:000" },
        { "hundredHours", 360000.0f, FrameRateType::fps24, "100:00:00:00" },
    };

    class Timecodes : public ::testing::TestWithParam<TimecodeCase> {};

    TEST_P (Timecodes, FramesOrMillisecondsWithinTheSecond)
    {
        const auto& c = GetParam();
        EXPECT_EQ (Editor::timeToTimecode (c.seconds, positionAt (c.frameRate)), juce::String (c.text));
    }

    INSTANTIATE_TEST_SUITE_P (Editor, Timecodes, ::testing::ValuesIn (timecodeCases),
                              [] (const auto& p) { return std::string (p.param.name); });

    //==========================================================================
    TEST_F (LiveEditor, FirstTickBeforeAnythingIsMeasured)
    {
        tick();

        for (auto* label : { &editor->integratedValueLabel, &editor->shortTermValueLabel, &editor->rangeValueLabel,
                             &editor->programLoudnessValue, &editor->loudnessRangeValue, &editor->maxShortTermValue,
                             &editor->maxMomentaryValue, &editor->maxTruePeakValue })
            EXPECT_EQ (label->getText(), "-") << label->getName();

        for (auto& label : editor->tpValueLabels)
            EXPECT_EQ (label.getText(), "-");

        EXPECT_EQ (editor->momentaryHitsValue.getText(), "0");
        EXPECT_EQ (editor->shortTermHitsValue.getText(), "0");
        EXPECT_EQ (editor->elapsedTimeLabel.getText(), "00:00:00:00");

        for (auto* label : { &editor->maxMomentaryTimeLabel, &editor->maxShortTermTimeLabel, &editor->maxTruePeakTimeLabel })
            EXPECT_EQ (label->getText(), "00:00:00:00");

        // -70 lies below the lowest band; nothing is above the short-term threshold.
        EXPECT_EQ (editor->integratedValueLabel.findColour (juce::Label::textColourId), editor->redColour);
        EXPECT_EQ (editor->shortTermValueLabel.findColour (juce::Label::textColourId), editor->greenColour);
        EXPECT_FALSE (editor->peakLed.getToggleState());
        EXPECT_FALSE (editor->peakLed.isEnabled());

        // The first tick applied every parameter and cleared every mark.
        for (int i = 0; i < processor.publicParameters.count; ++i)
            EXPECT_FALSE (processor.publicParameters.changed[i]) << i;

        EXPECT_TRUE (editor->overloadHoldEnabled);
        EXPECT_EQ (editor->overloadHoldLimitTicks, 60);
    }

    TEST_F (LiveEditor, MeasuredRecordReachesEveryLabelAndMeter)
    {
        prepare();
        processor.manualRun = 1;

        // 175 blocks of 512 and one of 400: 90,000 samples, 1 s and 21 frames at 24 fps.
        play (175, -23.0, stereo);
        play (1, -23.0, stereo, 400);
        tick();
        EXPECT_EQ (editor->elapsedTimeLabel.getText(), "00:00:01:21");

        // On to 3.2 s, past the first short-term window.
        play (125, -23.0, stereo);
        tick();

        const auto record = processor.copyForDisplay().meterValues;
        ASSERT_GT (record.integratedLoudness, -60.0f);
        ASSERT_GT (record.shortTermLoudness, -60.0f);
        EXPECT_NEAR (record.integratedLoudness, -23.0f, 0.15f);
        EXPECT_EQ (editor->meterValues.measuredSamples, record.measuredSamples);

        EXPECT_EQ (editor->integratedValueLabel.getText().toStdString(), shown (record.integratedLoudness, "LUFS"));
        EXPECT_EQ (editor->shortTermValueLabel.getText().toStdString(), shown (record.shortTermLoudness, "LUFS"));
        EXPECT_EQ (editor->rangeValueLabel.getText().toStdString(), shown (record.loudnessRange, "LU"));
        EXPECT_EQ (editor->programLoudnessValue.getText().toStdString(), shown (record.integratedLoudness, ""));
        EXPECT_EQ (editor->loudnessRangeValue.getText().toStdString(), shown (record.loudnessRange, ""));
        EXPECT_EQ (editor->maxShortTermValue.getText().toStdString(), shown (record.maxShortTermLoudness, ""));
        EXPECT_EQ (editor->maxMomentaryValue.getText().toStdString(), shown (record.maxMomentaryLoudness, ""));
        EXPECT_EQ (editor->maxTruePeakValue.getText().toStdString(), shown (record.maxTruePeak, ""));
        EXPECT_EQ (editor->maxTruePeakValue.getText(), "-23.0 ");

        for (int k = 0; k < kNumChannelSlots; ++k)
            EXPECT_EQ (editor->tpValueLabels[k].getText().toStdString(), shown (record.maxTruePeaks[k], "")) << k;

        EXPECT_EQ (editor->momentaryHitsValue.getText(), juce::String (record.momentaryHits));
        EXPECT_EQ (editor->shortTermHitsValue.getText(), juce::String (record.shortTermHits));
        EXPECT_EQ (editor->integratedValueLabel.findColour (juce::Label::textColourId), editor->greenColour);

        // The momentary bar takes the position as it is; the pointer and the band move a tenth
        // of the way towards theirs on every tick.
        EXPECT_FLOAT_EQ (editor->momentaryMeter.getLevel(), juce::jlimit (0.0f, 1.0f, record.momentaryPosition));
        ASSERT_GT (record.shortTermPosition, 0.1f);

        for (int i = 0; i < 3; ++i)
        {
            const float pointer = 0.1f * record.shortTermPosition + 0.9f * editor->shortTermPointer.getValue();
            const float low = 0.1f * record.rangeLowPosition + 0.9f * editor->rangeBand.getLowValue();
            const float high = 0.1f * record.rangeHighPosition + 0.9f * editor->rangeBand.getHighValue();
            tick();
            EXPECT_FLOAT_EQ (editor->shortTermPointer.getValue(), juce::jlimit (0.0f, 1.0f, pointer));
            EXPECT_FLOAT_EQ (editor->rangeBand.getLowValue(), juce::jlimit (0.0f, 1.0f, low));
            EXPECT_FLOAT_EQ (editor->rangeBand.getHighValue(), juce::jlimit (0.0f, 1.0f, high));
        }

        EXPECT_LT (editor->shortTermPointer.getValue(), record.shortTermPosition);
    }

    //==========================================================================
    struct StatisticsTimeCase
    {
        const char* name;
        bool hasFrameRate;
        FrameRateType frameRate;
        double seconds;
        const char* peakTime;       // maximum momentary and true-peak times
        const char* noTime;         // the short-term maximum, not reached yet
        const char* elapsed;        // 60 blocks of 512 at 48 kHz
    };

    const StatisticsTimeCase statisticsTimeCases[] = {
        { "fps24", true, FrameRateType::fps24, 3725.5, "01:02:05:12", "00:00:00:00", "00:00:00:15" },
        { "fps25", true, FrameRateType::fps25, 3725.5, "01:02:05:12", "00:00:00:00", "00:00:00:16" },
        { "fps30", true, FrameRateType::fps30, 3725.5, "01:02:05:15", "00:00:00:00", "00:00:00:19" },
        { "fps2997drop", true, FrameRateType::fps2997drop, 3725.5, "01:02:05:15", "00:00:00:00", "00:00:00:19" },
        { "unknown", false, FrameRateType::fpsUnknown, 3725.5, "01:02:05:500", "00:00:00:000", "00:00:00:19" },
        { "negativeFps25", true, FrameRateType::fps25, -1.5, "-00:00:01:12", "00:00:00:00", "00:00:00:16" },
    };

    class StatisticsTimes : public LiveEditor, public ::testing::WithParamInterface<StatisticsTimeCase> {};

    TEST_P (StatisticsTimes, ShownInTheHostsFrameRate)
    {
        const auto& c = GetParam();
        FixedPlayHead head;
        head.position.setTimeInSeconds (c.seconds);
        head.position.setTimeInSamples ((int64_t) (c.seconds * rate));
        head.position.setIsPlaying (true);

        if (c.hasFrameRate)
            head.position.setFrameRate (juce::AudioPlayHead::FrameRate (c.frameRate));

        prepare();
        processor.setPlayHead (&head);
        processor.manualRun = 1;
        play (60, -20.0, stereo);
        tick();
        processor.setPlayHead (nullptr);

        ASSERT_GT (editor->meterValues.maxMomentaryLoudness, -60.0f);
        EXPECT_EQ (editor->maxMomentaryTimeLabel.getText(), juce::String (c.peakTime));
        EXPECT_EQ (editor->maxTruePeakTimeLabel.getText(), juce::String (c.peakTime));
        EXPECT_EQ (editor->maxShortTermTimeLabel.getText(), juce::String (c.noTime));
        EXPECT_EQ (editor->elapsedTimeLabel.getText(), juce::String (c.elapsed));
    }

    INSTANTIATE_TEST_SUITE_P (Editor, StatisticsTimes, ::testing::ValuesIn (statisticsTimeCases),
                              [] (const auto& p) { return std::string (p.param.name); });

    //==========================================================================
    // The overload hold: the processor's alarms are cleared on the (limit + 1)-th tick after the
    // tick that first saw them; the LEDs go dark on the tick after that.
    struct HoldCase
    {
        const char* name;
        float seconds;
        int ticksAfterFirst;
    };

    const HoldCase holdCases[] = {
        { "zero", 0.0f, 0 },
        { "oneSecond", 1.0f, 21 },
        { "threeSeconds", 3.0f, 61 },
        { "tenSeconds", 10.0f, 201 },
    };

    class OverloadHold : public LiveEditor, public ::testing::WithParamInterface<HoldCase> {};

    TEST_P (OverloadHold, ClearsTheAlarmsAfterTheHoldTime)
    {
        const auto& c = GetParam();
        prepare();
        setPlain (truePeakOverTimeName, c.seconds);
        tick();
        EXPECT_EQ (editor->overloadHoldEnabled, c.seconds != 0.0f);

        play (1, 0.0, leftOnly);
        ASSERT_EQ (recordedAlarm(), 1);

        tick();   // the tick that first sees the alarm
        EXPECT_TRUE (editor->peakLed.getToggleState());
        int ticksAfter = 0;

        while (recordedAlarm() == 1 && ticksAfter < 1000)
        {
            tick();
            ++ticksAfter;
            EXPECT_TRUE (editor->peakLed.getToggleState()) << "tick " << ticksAfter;
        }

        EXPECT_EQ (ticksAfter, c.ticksAfterFirst);
        EXPECT_FALSE (editor->overloadHoldRunning);
        EXPECT_EQ (editor->overloadHoldCount, 0);

        tick();
        EXPECT_FALSE (editor->peakLed.getToggleState());
        EXPECT_FALSE (editor->peakLed.isEnabled());
        EXPECT_FALSE (editor->tpAlarmLeds[0].getToggleState());
    }

    INSTANTIATE_TEST_SUITE_P (Editor, OverloadHold, ::testing::ValuesIn (holdCases),
                              [] (const auto& p) { return std::string (p.param.name); });

    TEST_F (LiveEditor, AUserClearBetweenTicksKeepsTheCountForTheNextAlarm)
    {
        prepare();
        setPlain (truePeakOverTimeName, 1.0f);   // 20 ticks
        tick();

        play (1, 0.0, leftOnly);
        tick(6);   // first sight, then five counted ticks
        EXPECT_TRUE (editor->overloadHoldRunning);
        EXPECT_EQ (editor->overloadHoldCount, 5);

        processor.resetPeakAlarms();   // as an LED click does
        tick(3);
        EXPECT_FALSE (editor->peakLed.getToggleState());
        EXPECT_TRUE (editor->overloadHoldRunning);
        EXPECT_EQ (editor->overloadHoldCount, 5);

        // A new over continues from 5: the alarms go after 15 more counted ticks and one more.
        play (1, 0.0, leftOnly);
        ASSERT_EQ (recordedAlarm(), 1);
        int ticks = 0;

        while (recordedAlarm() == 1 && ticks < 100)
        {
            tick();
            ++ticks;
        }

        EXPECT_EQ (ticks, 20 - 5 + 1);
    }

    TEST_F (LiveEditor, AlarmLedsLightOnlyForAlarmedChannelsAndGoOutTogether)
    {
        prepare();
        tick();

        play (1, 0.0, { true, false, true, false, false, false });
        tick();

        EXPECT_TRUE (editor->peakLed.getToggleState());
        EXPECT_TRUE (editor->peakLed.isEnabled());

        for (int k = 0; k < kNumChannelSlots; ++k)
        {
            const bool alarmed = k == 0 || k == 2;
            EXPECT_EQ (editor->tpAlarmLeds[k].getToggleState(), alarmed) << k;
            EXPECT_EQ (editor->tpAlarmLeds[k].isEnabled(), alarmed) << k;
        }

        // Cleared and raised again on another channel between two ticks: the new channel lights,
        // the LEDs already lit stay as they are while the overall alarm stands.
        // (Two silent blocks first, so that the oversampling filters hold nothing of the old
        // overs; then a second clear.)
        processor.resetPeakAlarms();
        play (2, -200.0, leftOnly);
        processor.resetPeakAlarms();
        play (1, 0.0, { false, false, false, false, false, true });
        const auto record = processor.copyForDisplay().meterValues;
        ASSERT_EQ (record.peakAlarm, 1);

        for (int k = 0; k < kNumChannelSlots; ++k)
            ASSERT_EQ (record.channelAlarms[k], k == 5 ? 1 : 0) << k;

        tick();
        EXPECT_TRUE (editor->peakLed.getToggleState());

        for (int k = 0; k < kNumChannelSlots; ++k)
            EXPECT_EQ (editor->tpAlarmLeds[k].getToggleState(), k == 0 || k == 2 || k == 5) << k;

        processor.resetPeakAlarms();
        tick();
        EXPECT_FALSE (editor->peakLed.getToggleState());
        EXPECT_FALSE (editor->peakLed.isEnabled());

        for (auto& led : editor->tpAlarmLeds)
        {
            EXPECT_FALSE (led.getToggleState());
            EXPECT_FALSE (led.isEnabled());
        }
    }

    //==========================================================================
    // The histogram is handed to the widget only when a bin or a count changed. A hand-over is
    // seen in the widget's kept bins; emptying them by hand shows whether a tick handed over.
    class HistogramFeed : public LiveEditor
    {
    protected:
        void emptyWidget() { editor->histogram.setDisplayedValues ({}, {}); }
        bool widgetHoldsBins() const { return ! editor->histogram.getKeptValues().empty(); }

        float countShownAt (float level)
        {
            const int bin = processor.loudnessModule.getMomentaryHolder().findBin (level);
            return bin >= 0 ? editor->shownHistogramCounters[(size_t) bin] : -1.0f;
        }

        double keptCountAt (float level) const
        {
            const auto& values = editor->histogram.getKeptValues();

            for (size_t i = 0; i < values.size(); ++i)
                if (std::abs (values[i] - (double) level) < 0.01)
                    return editor->histogram.getKeptCounts()[i];

            return -1.0;
        }
    };

    TEST_F (HistogramFeed, HandedOverOnlyWhenSomethingChanged)
    {
        tick();   // the cache starts at -100 everywhere, so the first tick always hands over
        ASSERT_TRUE (widgetHoldsBins());
        EXPECT_EQ (editor->shownHistogramValues.size(), 701u);
        EXPECT_FLOAT_EQ (editor->shownHistogramValues.front(), -70.0f);

        emptyWidget();
        tick(3);
        EXPECT_FALSE (widgetHoldsBins()) << "an unchanged histogram was handed over again";

        processor.loudnessModule.getMomentaryHolder().addNewValue (-23.0f);
        processor.loudnessModule.getMomentaryHolder().addNewValue (-23.0f);
        tick();
        ASSERT_TRUE (widgetHoldsBins());
        EXPECT_GT (keptCountAt (-23.0f), 0.0);   // the widget keeps counts relative to the largest
        EXPECT_EQ (countShownAt (-23.0f), 2.0f);

        emptyWidget();
        tick();
        EXPECT_FALSE (widgetHoldsBins());

        // A value in the short-term holder is not what the momentary histogram shows.
        processor.loudnessModule.getShortTermHolder().addNewValue (-30.0f);
        tick();
        EXPECT_FALSE (widgetHoldsBins());
    }

    TEST_F (HistogramFeed, SwitchingToShortTermChangesDataAndModeInOneTick)
    {
        processor.loudnessModule.getMomentaryHolder().addNewValue (-23.0f);
        processor.loudnessModule.getShortTermHolder().addNewValue (-30.0f);
        tick();
        EXPECT_EQ (editor->histogram.mode, 0);
        EXPECT_EQ (countShownAt (-23.0f), 1.0f);
        EXPECT_EQ (countShownAt (-30.0f), 0.0f);

        setPlain (histogramLName, 1.0f);
        tick();
        EXPECT_TRUE (editor->histogramModeToggle.getToggleState());
        EXPECT_EQ (editor->histogram.mode, 1);
        EXPECT_EQ (countShownAt (-23.0f), 0.0f);
        EXPECT_EQ (countShownAt (-30.0f), 1.0f);
        EXPECT_GT (keptCountAt (-30.0f), 0.0);
        EXPECT_EQ (keptCountAt (-23.0f), 0.0);

        setPlain (histogramLName, 0.0f);
        tick();
        EXPECT_EQ (editor->histogram.mode, 0);
        EXPECT_EQ (countShownAt (-23.0f), 1.0f);
    }

    TEST_F (HistogramFeed, AHalfValueShowsTheShortTermDataWithTheToggleOff)
    {
        processor.loudnessModule.getMomentaryHolder().addNewValue (-23.0f);
        processor.loudnessModule.getShortTermHolder().addNewValue (-30.0f);
        setPlain (histogramLName, 0.5f);
        tick();

        // The toggle and the mode read the value cut to a whole number; the feed tests it
        // against exactly 0.
        EXPECT_FALSE (editor->histogramModeToggle.getToggleState());
        EXPECT_EQ (editor->histogram.mode, 0);
        EXPECT_EQ (countShownAt (-30.0f), 1.0f);
        EXPECT_EQ (countShownAt (-23.0f), 0.0f);
    }

    //==========================================================================
    // A new standard, scale or unit while nothing new is measured (measuring stopped, or no
    // device): the histogram and the loudness meters must show the new scale in the tick that
    // applies it, not the old scale's pictures.
    struct ScaleChangeCase
    {
        const char* name;
        float standard, scale, unit;
        LoudnessRangesConverter::StandardsAndScales shown;
    };

    const ScaleChangeCase scaleChangeCases[] = {
        { "ebu18", 0, 1, 0, LoudnessRangesConverter::ebu18LUFS },
        { "atsc9", 1, 0, 0, LoudnessRangesConverter::atsc9LUFS },
        { "arib18LU", 2, 1, 1, LoudnessRangesConverter::atsc18LU },
        { "ebu9LU", 0, 0, 1, LoudnessRangesConverter::ebu9LU },
    };

    class ScaleChanges : public HistogramFeed, public ::testing::WithParamInterface<ScaleChangeCase>
    {
    protected:
        void apply (const ScaleChangeCase& c)
        {
            setPlain (measurementStandardName, c.standard);
            setPlain (measurementScaleName, c.scale);
            setPlain (measurementUnitName, c.unit);
        }

        static float positionOn (LoudnessRangesConverter::StandardsAndScales scale, float level)
        {
            LoudnessRangesConverter converter;
            converter.setSandardAndScale (scale);
            return juce::jlimit (0.0f, 1.0f, (float) converter.convertToPosition (level));
        }
    };

    TEST_P (ScaleChanges, HistogramBinsAreLaidOutOnTheNewScale)
    {
        const auto& c = GetParam();
        auto& holder = processor.loudnessModule.getMomentaryHolder();

        // Values inside the EBU +9 scale and below it (inside the +18 scales).
        for (float level : { -23.0f, -23.0f, -23.0f, -20.0f, -20.0f, -45.0f, -31.4f })
            holder.addNewValue (level);

        tick();
        ASSERT_EQ (editor->histogram.getDisplayedScale(), (int) LoudnessRangesConverter::ebu9LUFS);

        apply (c);
        tick();
        ASSERT_EQ (editor->histogram.getDisplayedScale(), (int) c.shown);

        // What a widget given the same bins on the new scale shows.
        std::vector<float> values, counts;
        holder.getValuesAndCounters (values, counts);
        TARNJuceLoudnessHistogram expected { juce::Colours::blue, juce::Colours::blue, juce::Colours::red };
        expected.setBounds (editor->histogram.getBounds());
        expected.setStandardAndScale (c.shown);
        expected.setDisplayedValues (values, counts);

        EXPECT_EQ (editor->histogram.getKeptValues(), expected.getKeptValues());
        EXPECT_EQ (editor->histogram.getKeptCounts(), expected.getKeptCounts());
        EXPECT_EQ (editor->histogram.getBarY(), expected.getBarY());
        EXPECT_EQ (editor->histogram.getBarLength(), expected.getBarLength());
    }

    TEST_P (ScaleChanges, LoudnessMetersJumpToTheirPlaceOnTheNewScaleThenGlideAgain)
    {
        const auto& c = GetParam();
        prepare();

        // A quiet and a loud stretch, so that the loudness range has two distinct bounds; then
        // measuring stops while the device runs on.
        processor.manualRun = 1;
        play (300, -28.0, stereo);
        play (300, -16.0, stereo);
        processor.manualRun = 0;
        play (10, -16.0, stereo);
        tick (5);

        const auto record = processor.copyForDisplay().meterValues;
        ASSERT_GT (record.shortTermLoudness, -60.0f);
        ASSERT_GT (record.rangeHighLoudness, record.rangeLowLoudness + 3.0f);

        const float pointerBefore = editor->shortTermPointer.getValue();

        // No block between the change and the tick: the record's own positions are still those
        // of the old scale.
        apply (c);
        tick();

        EXPECT_FLOAT_EQ (editor->shortTermPointer.getValue(), positionOn (c.shown, record.shortTermLoudness));
        EXPECT_FLOAT_EQ (editor->rangeBand.getLowValue(), positionOn (c.shown, record.rangeLowLoudness));
        EXPECT_FLOAT_EQ (editor->rangeBand.getHighValue(), positionOn (c.shown, record.rangeHighLoudness));
        EXPECT_FLOAT_EQ (editor->momentaryMeter.getLevel(), positionOn (c.shown, record.momentaryLoudness));

        // Where the new scale places the value elsewhere, the pointer has moved there at once.
        const float oldPlace = positionOn (LoudnessRangesConverter::ebu9LUFS, record.shortTermLoudness);

        if (std::abs (positionOn (c.shown, record.shortTermLoudness) - oldPlace) > 0.01f)
        {
            EXPECT_GT (std::abs (editor->shortTermPointer.getValue() - pointerBefore), 0.01f);
        }

        // With the scale applied, the pointer and the band glide again: a tenth of the way per
        // tick. (Stopping emptied the windows: the first new short-term value takes 3 s.)
        play (300, -30.0, stereo);
        const auto later = processor.copyForDisplay().meterValues;
        ASSERT_LT (later.shortTermLoudness, record.shortTermLoudness - 1.0f);
        const float pointer = 0.1f * positionOn (c.shown, later.shortTermLoudness) + 0.9f * editor->shortTermPointer.getValue();
        tick();
        EXPECT_FLOAT_EQ (editor->shortTermPointer.getValue(), pointer);
    }

    INSTANTIATE_TEST_SUITE_P (Editor, ScaleChanges, ::testing::ValuesIn (scaleChangeCases),
                              [] (const auto& p) { return std::string (p.param.name); });

    //==========================================================================
    // The true-peak bars get the highest peak of every block since the previous tick: a peak
    // shorter than the 50 ms between ticks reaches them (the bar's own attack, release and hold
    // then show it as specified).
    struct ShortPeakCase
    {
        const char* name;
        int channel;
        int blocksBefore, burstBlocks, blocksAfter;   // blocks of 512 at 48 kHz, 10.7 ms each
    };

    const ShortPeakCase shortPeakCases[] = {
        { "11msFirst", 0, 0, 1, 3 },
        { "11msInTheMiddle", 2, 2, 1, 1 },
        { "32msLast", 5, 1, 3, 0 },
        { "21msOnLfe", 3, 1, 2, 1 },
    };

    class ShortPeaks : public LiveEditor, public ::testing::WithParamInterface<ShortPeakCase> {};

    TEST_P (ShortPeaks, ReachTheTruePeakBars)
    {
        const auto& c = GetParam();
        constexpr Channels silent {};
        Channels burst {};
        burst[(size_t) c.channel] = true;

        prepare();
        play (10, 0.0, silent);
        tick (3);

        auto& bar = editor->tpMeters[c.channel];
        ASSERT_EQ (bar.getEnvelope(), 0.0f);

        float highest = -1.0f;

        auto playNoting = [&] (int blocks, const Channels& channels)
        {
            for (int b = 0; b < blocks; ++b)
            {
                play (1, 0.0, channels);
                highest = std::max (highest, processor.copyForDisplay().meterValues.truePeakPositions[c.channel]);
            }
        };

        playNoting (c.blocksBefore, silent);
        playNoting (c.burstBlocks, burst);
        playNoting (c.blocksAfter, silent);
        ASSERT_GT (highest, 0.85f);   // 0 dBTP sits at about 0.883

        tick();

        // The envelope and the hold line take a new peak at once, the line at the peak's own
        // level; the bar rises by the attack.
        EXPECT_FLOAT_EQ (bar.getEnvelope(), highest);
        EXPECT_FLOAT_EQ (bar.getHoldLevel(), highest);
        EXPECT_GT (bar.getLevel(), 0.15f);
        EXPECT_LT (bar.getLevel(), highest);

        for (int k = 0; k < kNumChannelSlots; ++k)
        {
            if (k != c.channel)
            {
                EXPECT_EQ (editor->tpMeters[k].getEnvelope(), 0.0f) << "slot " << k;
            }
        }

        // Then silence: once the true-peak filter's tail has passed, the bar falls by its release.
        play (4, 0.0, silent);
        tick();
        const float envelope = bar.getEnvelope();
        play (4, 0.0, silent);
        tick();
        EXPECT_FLOAT_EQ (bar.getEnvelope(), envelope * bar.getReleaseCoefficient());

        // The line keeps the burst for the hold time (its count of ticks after the first lower
        // tick, which may be the first whose blocks lie wholly after the burst), then falls.
        // The burst's tail through the true-peak filter may reach into the blocks after it, and
        // may be a little higher.
        const float held = bar.getHoldLevel();
        EXPECT_GE (held, highest);
        tick (bar.getHoldCount() - 1);
        EXPECT_FLOAT_EQ (bar.getHoldLevel(), held);
        tick (3);
        EXPECT_LT (bar.getHoldLevel(), held);
    }

    INSTANTIATE_TEST_SUITE_P (Editor, ShortPeaks, ::testing::ValuesIn (shortPeakCases),
                              [] (const auto& p) { return std::string (p.param.name); });

    TEST_F (LiveEditor, TicksWithoutANewBlockKeepTheLatestBlocksPeak)
    {
        // Blocks longer than a tick: some ticks see no new block, and the bars keep what the
        // latest block held rather than dropping.
        prepare();
        play (1, -6.0, leftOnly);
        tick();
        const float envelope = editor->tpMeters[0].getEnvelope();
        ASSERT_GT (envelope, 0.7f);

        tick (3);
        EXPECT_FLOAT_EQ (editor->tpMeters[0].getEnvelope(), envelope);
    }

    TEST_F (LiveEditor, ANewEditorDoesNotShowPeaksFromBeforeIt)
    {
        prepare();
        play (1, 0.0, leftOnly);
        play (3, 0.0, Channels {});

        editor = std::make_unique<Editor> (&processor);
        editor->stopTimer();
        tick();

        EXPECT_EQ (editor->tpMeters[0].getEnvelope(), 0.0f);
    }
}

namespace
{
    using namespace editortest;

    /** Ticks at the editor's own pace (50 ms of real time apart), with no block in between. */
    class SilentTicks : public EditorFixture
    {
    protected:
        void tickWithoutAudio (int count)
        {
            for (int i = 0; i < count; ++i)
            {
                juce::Thread::sleep (50);
                tick();
            }
        }

        /** The programme's record as shown: integrated loudness, range, maxima, per-channel true
            peak maxima, counts and the measured time. */
        juce::String record() const
        {
            juce::String text;

            for (auto* label : { &editor->programLoudnessValue, &editor->loudnessRangeValue, &editor->rangeValueLabel,
                                 &editor->integratedValueLabel, &editor->maxMomentaryValue, &editor->maxShortTermValue,
                                 &editor->maxTruePeakValue, &editor->momentaryHitsValue, &editor->shortTermHitsValue,
                                 &editor->elapsedTimeLabel })
                text << label->getText() << "|";

            for (auto& label : editor->tpValueLabels)
                text << label.getText() << "|";

            return text + juce::String (editor->rangeBand.getLowValue()) + "-" + juce::String (editor->rangeBand.getHighValue());
        }
    };

    // No block for clearly longer than a block (a device that stopped or hangs): the momentary
    // bar, the short-term pointer and value and the true-peak bars fall as for silence, each at
    // its own pace, while every figure of the programme's record stands; the next block brings
    // the readings back.
    TEST_F (SilentTicks, WithoutAudioTheLiveReadingsFallAndTheRecordStands)
    {
        prepare();
        processor.manualRun = 1;
        play (330, -6.0); // 3.5 s
        tick (20);

        ASSERT_GT (editor->momentaryMeter.getLevel(), 0.5f);
        ASSERT_GT (editor->tpMeters[0].getLevel(), 0.5f);
        ASSERT_NE (editor->shortTermValueLabel.getText(), "-");
        const float pointer = editor->shortTermPointer.getValue();
        const auto before = record();

        // Within the first second the readings stand (a long block may still be on its way).
        tickWithoutAudio (10);
        EXPECT_FLOAT_EQ (editor->shortTermPointer.getValue(), pointer);
        EXPECT_NE (editor->shortTermValueLabel.getText(), "-");

        // Past the limit the momentary bar, which has no ballistics of its own, drops at once;
        // the pointer glides and the true-peak bars fall with their release.
        for (int i = 0; i < 40 && editor->momentaryMeter.getLevel() > 0.0f; ++i)
            tickWithoutAudio (1);

        EXPECT_EQ (editor->momentaryMeter.getLevel(), 0.0f);
        EXPECT_EQ (editor->shortTermValueLabel.getText(), "-");
        EXPECT_GT (editor->shortTermPointer.getValue(), 0.5f * pointer);
        EXPECT_GT (editor->tpMeters[0].getLevel(), 0.3f);

        tickWithoutAudio (60);
        EXPECT_LT (editor->shortTermPointer.getValue(), 0.05f);

        for (auto& bar : editor->tpMeters)
            EXPECT_LT (bar.getLevel(), 0.05f);

        EXPECT_EQ (record(), before);

        play (1, -6.0);
        tick();
        EXPECT_NE (editor->shortTermValueLabel.getText(), "-");
        EXPECT_GT (editor->tpMeters[0].getLevel(), 0.0f);
        EXPECT_GT (editor->momentaryMeter.getLevel(), 0.0f);
    }

    // A device at a low rate with long blocks: 8192 frames at 8 kHz come a second apart, and the
    // readings between two of them stand.
    TEST_F (SilentTicks, LongBlocksAtALowRateAreNoSilence)
    {
        processor.setPlayConfigDetails (6, 6, 8000.0, 8192);
        processor.initDefaultInputChannelsVectors();
        processor.prepareToPlay (8000.0, 8192);
        processor.loudnessThread.removeTimeSliceClient (&processor.loudnessModule);
        editor->stopTimer();
        prepared = true;

        play (1, -6.0, allChannels, 8192);
        tick();
        const float peak = editor->tpMeters[0].getLevel();
        ASSERT_GT (peak, 0.5f);

        tickWithoutAudio (24); // 1.2 s
        EXPECT_GE (editor->tpMeters[0].getLevel(), peak) << "the bar still rises to the block's peak";
    }

    // The device is prepared again (it restarts, or the user changes its block size) and then
    // delivers nothing: audio does not arrive again with the preparation, only with a block.
    TEST_F (SilentTicks, APreparationWithoutBlocksEndsNoSilence)
    {
        prepare();
        processor.manualRun = 1;
        play (20, -6.0);
        tick();
        ASSERT_FALSE (processor.isWithoutAudio());

        for (int i = 0; i < 40 && ! processor.isWithoutAudio(); ++i)
            tickWithoutAudio (1);

        ASSERT_TRUE (processor.isWithoutAudio());
        tick();
        ASSERT_EQ (editor->momentaryMeter.getLevel(), 0.0f);

        prepare();
        EXPECT_TRUE (processor.isWithoutAudio()) << "a preparation is no audio";
        tickWithoutAudio (24); // 1.2 s
        EXPECT_TRUE (processor.isWithoutAudio());
        EXPECT_EQ (editor->momentaryMeter.getLevel(), 0.0f);
        EXPECT_EQ (editor->shortTermValueLabel.getText(), "-");

        play (1, -6.0);
        EXPECT_FALSE (processor.isWithoutAudio()) << "a block is";

        // A momentary window of the new preparation's audio.
        play (40, -6.0);
        tick();
        EXPECT_GT (editor->momentaryMeter.getLevel(), 0.0f);
    }

    // While audio arrives, a new preparation gives the device the time of a first start before
    // its first block counts as missing.
    TEST_F (SilentTicks, APreparationWhileAudioArrivesWaitsForTheFirstBlock)
    {
        prepare();
        play (4, -6.0);
        prepare();
        EXPECT_FALSE (processor.isWithoutAudio());

        for (int i = 0; i < 40 && ! processor.isWithoutAudio(); ++i)
            tickWithoutAudio (1);

        EXPECT_TRUE (processor.isWithoutAudio()) << "the new device never delivers";
    }

    // Asking is no part of the answer: the display and the window's device watch ask on clocks
    // of their own, and each learns how long ago the last block came, however rarely anyone
    // asked in between.
    TEST_F (SilentTicks, TheAnswerDoesNotDependOnWhoAskedWhen)
    {
        prepare();
        play (4, -6.0);
        ASSERT_FALSE (processor.isWithoutAudio());
        play (1, -6.0);

        // Nobody asks for clearly longer than the limit (a second at 48 kHz).
        juce::Thread::sleep (1300);
        EXPECT_TRUE (processor.isWithoutAudio()) << "the first to ask after the last block";
        EXPECT_TRUE (processor.isWithoutAudio());

        play (1, -6.0);
        EXPECT_FALSE (processor.isWithoutAudio());
        EXPECT_FALSE (processor.isWithoutAudio());
    }

    // The refresh goes on when the device stops (the processor is released), so that the live
    // readings can fall; a processor never prepared shows no silence of its own.
    TEST_F (SilentTicks, TheRefreshGoesOnWhenTheDeviceStops)
    {
        tick();
        EXPECT_FALSE (processor.isWithoutAudio());
        tickWithoutAudio (24);
        EXPECT_FALSE (processor.isWithoutAudio()) << "never prepared";

        // The editor the processor knows as its active one, as a window makes it.
        installOstrelEditorFactory();
        editor.reset (dynamic_cast<Editor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);

        prepare();
        editor->startTimer (50);
        processor.releaseResources();
        prepared = false;
        EXPECT_TRUE (editor->isTimerRunning());

        processor.editorBeingDeleted (editor.get());
    }
}
