#include "EditorTestFixture.h"
#include "ImageTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

// What a refresh tick does after a parameter change: the controls are set from the processor's
// parameters on every tick, and each changed parameter runs its follow-up (captions and units,
// scale pictures and the histogram's scale, the standard label, the play button, the true-peak
// alarm threshold and the hold times). Parameters are stored as a host stores them; the
// asynchronous write-backs are delivered by running the message loop briefly.

namespace
{
    using namespace editortest;
    using Scale = LoudnessRangesConverter;

    /** A host play head whose answer the test sets. */
    struct MovingPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return position; }

        void advance (bool playing)
        {
            samples += blockSize;
            position.setIsPlaying (playing);
            position.setTimeInSamples (samples);
            position.setTimeInSeconds ((double) samples / rate);
        }

        PositionInfo position;
        int64_t samples = 0;
    };

    class FollowUps : public EditorFixture
    {
    protected:
        FollowUps() { processor.addListener (&host); }
        ~FollowUps() override { processor.removeListener (&host); }

        void silentBlock()
        {
            juce::AudioBuffer<float> block (kNumChannelSlots, blockSize);
            block.clear();
            processor.processBlock (block, midi);
            processor.loudnessModule.useTimeSlice();
        }

        bool marked (const juce::String& name) const { return processor.publicParameters.changed[index (name)]; }

        HostNotifications host;
    };

    /** The position of a true-peak level on the meters' exponential -60 to +5 dBTP scale. */
    double truePeakPosition (double level)
    {
        const double f = (level + 60.0) / 65.0;
        return (std::exp (f) - 1.0) / (std::exp (1.0) - 1.0);
    }

    //==========================================================================
    struct ScaleKeyCase
    {
        const char* name;
        float standard, scale, unit;
        int key;
        juce::Image Editor::* background;
        Scale::StandardsAndScales histogramScale;
    };

    const ScaleKeyCase scaleKeyCases[] = {
        { "ebu9", 0, 0, 0, 10, &Editor::ebu9Background, Scale::ebu9LUFS },
        { "atsc9", 1, 0, 0, 11, &Editor::atsc9Background, Scale::atsc9LUFS },
        { "arib9", 2, 0, 0, 11, &Editor::atsc9Background, Scale::atsc9LUFS },
        { "ebu18", 0, 1, 0, 12, &Editor::ebu18Background, Scale::ebu18LUFS },
        { "atsc18", 1, 1, 0, 13, &Editor::atsc18Background, Scale::atsc18LUFS },
        { "arib18", 2, 1, 0, 13, &Editor::atsc18Background, Scale::atsc18LUFS },
        { "ebu9LU", 0, 0, 1, 18, &Editor::lu9Background, Scale::ebu9LU },
        { "atsc9LU", 1, 0, 1, 19, &Editor::lu9Background, Scale::atsc9LU },
        { "arib9LU", 2, 0, 1, 19, &Editor::lu9Background, Scale::atsc9LU },
        { "ebu18LU", 0, 1, 1, 20, &Editor::lu18Background, Scale::ebu18LU },
        { "atsc18LU", 1, 1, 1, 21, &Editor::lu18Background, Scale::atsc18LU },
        { "arib18LU", 2, 1, 1, 21, &Editor::lu18Background, Scale::atsc18LU },
    };

    class ScaleKeys : public FollowUps, public ::testing::WithParamInterface<ScaleKeyCase>
    {
    protected:
        void apply (const ScaleKeyCase& c)
        {
            setPlain (measurementStandardName, c.standard);
            setPlain (measurementScaleName, c.scale);
            setPlain (measurementUnitName, c.unit);
            tick();
        }

        void expectShown (const ScaleKeyCase& c)
        {
            EXPECT_EQ (editor->shownScaleKey, c.key) << c.name;
            EXPECT_TRUE (editor->mainPanel.getImage() == editor.get()->*c.background) << c.name;
            EXPECT_EQ (editor->histogram.getDisplayedScale(), (int) c.histogramScale) << c.name;
        }
    };

    TEST_P (ScaleKeys, PictureAndHistogramScaleFollowTheKey)
    {
        const auto& c = GetParam();
        apply (c);
        expectShown (c);

        // Away to a scale that shares nothing with this one, and back.
        const auto& other = c.key == 21 ? scaleKeyCases[0] : scaleKeyCases[10];
        apply (other);
        expectShown (other);
        apply (c);
        expectShown (c);
    }

    INSTANTIATE_TEST_SUITE_P (Editor, ScaleKeys, ::testing::ValuesIn (scaleKeyCases),
                              [] (const auto& p) { return std::string (p.param.name); });

    TEST_F (FollowUps, TruePeakReferenceLevelChoosesThePagePicture)
    {
        tick();
        EXPECT_TRUE (editor->tpBackground.getImage() == editor->iec18Background);

        for (float level : { 1.0f, 0.0f, 1.0f })
        {
            setPlain (truePeakRefLevelName, level);
            tick();
            EXPECT_EQ (editor->shownTPRefLevel, level == 0.0f ? 1 : 2);
            EXPECT_TRUE (editor->tpBackground.getImage() == (level == 0.0f ? editor->iec18Background : editor->iec20Background))
                << level;
        }
    }

    //==========================================================================
    struct CaptionCase
    {
        const char* name;
        float standard, unit;
        int state;
        const char* caption;
        int captionX, subscriptX;
        const char* firstItem;
        const char* statisticsUnit;
        const char* standardText;
    };

    const CaptionCase captionCases[] = {
        // The subscript stands one clear pixel column after the ink of "ML" (DejaVu Sans).
        { "ebu", 0, 0, 1, "ML   LUFS", 33, 54, "LUFS", "LUFS", "EBU" },
        { "atsc", 1, 0, 0, "ML   LKFS", 33, 54, "LKFS", "LKFS", "ATSC" },
        { "arib", 2, 0, 0, "ML   LKFS", 33, 54, "LKFS", "LKFS", "ARIB" },
        { "ebuLU", 0, 1, 3, "ML   LU", 41, 62, "LUFS", "LUFS", "EBU" },
        { "atscLU", 1, 1, 2, "ML   LU", 41, 62, "LKFS", "LKFS", "ATSC" },
        { "aribLU", 2, 1, 2, "ML   LU", 41, 62, "LKFS", "LKFS", "ARIB" },
    };

    TEST_F (FollowUps, CaptionsUnitsAndStandardLabelFollowEveryChange)
    {
        // Forwards and backwards through every standard and unit on one editor, so that each
        // state is reached from several others.
        std::vector<CaptionCase> sequence (std::begin (captionCases), std::end (captionCases));
        sequence.insert (sequence.end(), std::rbegin (captionCases), std::rend (captionCases));
        sequence.push_back (captionCases[4]);
        sequence.push_back (captionCases[0]);

        for (const auto& c : sequence)
        {
            setPlain (measurementStandardName, c.standard);
            setPlain (measurementUnitName, c.unit);
            tick();
            deliverAsync();

            EXPECT_EQ (editor->shownUnitCaptionState, c.state) << c.name;
            EXPECT_EQ (editor->unitCaption.getText(), juce::String (c.caption)) << c.name;
            EXPECT_EQ (editor->unitCaption.getBounds(), juce::Rectangle<int> (c.captionX, 406, 84, 22)) << c.name;
            EXPECT_EQ (editor->unitCaptionSubscript.getBounds(), juce::Rectangle<int> (c.subscriptX, 410, 84, 22)) << c.name;
            EXPECT_EQ (editor->unitCombo.getItemText (0), juce::String (c.firstItem)) << c.name;
            EXPECT_EQ (editor->unitCombo.getText(), juce::String (c.unit == 0 ? c.firstItem : "LU")) << c.name;

            // The statistics are absolute whatever the unit.
            for (auto* unit : { &editor->programLoudnessUnit, &editor->maxShortTermUnit, &editor->maxMomentaryUnit })
                EXPECT_EQ (unit->getText(), juce::String (c.statisticsUnit)) << c.name;

            EXPECT_EQ (editor->loudnessRangeUnit.getText(), "LU");
            EXPECT_EQ (editor->standardLabel.getText(), juce::String (c.standardText)) << c.name;
            EXPECT_EQ (stored (measurementUnitName), c.unit) << c.name;
        }
    }

    // The subscript "k" after "ML" and "SL" (histogram panel) and after "ML" in the unit caption
    // (main panel) must leave at least one untouched pixel column between its ink and the
    // caption's, before and after it, in the typeface the labels are drawn in.
    void expectClear (const std::vector<juce::Rectangle<float>>& before, const std::vector<juce::Rectangle<float>>& subscript,
                      const std::vector<juce::Rectangle<float>>& after, const std::string& what)
    {
        ASSERT_EQ (subscript.size(), 1u) << what;
        const auto k = imagetest::inkColumns (subscript[0].getX(), subscript[0].getRight());

        for (const auto& glyph : before)
        {
            const auto columns = imagetest::inkColumns (glyph.getX(), glyph.getRight());
            EXPECT_GE (k.getStart() - columns.getEnd(), 1)
                << what << ": caption ink ends at " << glyph.getRight() << ", the subscript's begins at " << subscript[0].getX();
        }

        for (const auto& glyph : after)
        {
            const auto columns = imagetest::inkColumns (glyph.getX(), glyph.getRight());
            EXPECT_GE (columns.getStart() - k.getEnd(), 1)
                << what << ": the subscript's ink ends at " << subscript[0].getRight() << ", the caption's goes on at " << glyph.getX();
        }
    }

    TEST_F (FollowUps, SubscriptsStandClearOfTheirCaptionsInEveryUnit)
    {
        ASSERT_TRUE (juce::Font (15.0f).getTypefaceName().isNotEmpty());

        expectClear (imagetest::glyphInk (editor->mlLabel), imagetest::glyphInk (editor->mlSubscriptLabel), {}, "ML");
        expectClear (imagetest::glyphInk (editor->slLabel), imagetest::glyphInk (editor->slSubscriptLabel), {}, "SL");

        for (const auto& c : captionCases)
        {
            setPlain (measurementStandardName, c.standard);
            setPlain (measurementUnitName, c.unit);
            tick();
            deliverAsync();

            // "ML", then the subscript, then the unit after the blanks.
            const auto caption = imagetest::glyphInk (editor->unitCaption);
            ASSERT_GE (caption.size(), 4u) << c.name;
            expectClear ({ caption[0], caption[1] }, imagetest::glyphInk (editor->unitCaptionSubscript),
                         { caption.begin() + 2, caption.end() }, c.name);
        }
    }

    struct AttentionCase
    {
        float standard;
        float gatingOff;
        const char* text;
        bool red;
    };

    const AttentionCase attentionCases[] = {
        { 0, 0, "EBU", false }, { 0, 1, "EBU", true },  { 1, 0, "ATSC", false },
        { 1, 1, "ATSC", true }, { 2, 0, "ARIB", false }, { 2, 1, "ARIB", true },
    };

    TEST_F (FollowUps, StandardLabelIsRedWhileGatingIsOff)
    {
        for (const auto& c : attentionCases)
        {
            setPlain (measurementStandardName, c.standard);
            setPlain (measurementTypeName, c.gatingOff);
            tick();
            EXPECT_EQ (editor->gatingOffToggle.getToggleState(), c.gatingOff != 0.0f);
            EXPECT_EQ (editor->standardLabel.getText(), juce::String (c.text));
            EXPECT_EQ (editor->standardLabel.findColour (juce::Label::textColourId),
                       c.red ? editor->redColour : editor->greenColour) << c.text << " gating off " << c.gatingOff;
        }
    }

    //==========================================================================
    struct StandardValueCase
    {
        float value;
        int id;   // the standard shown after starting from ATSC
        const char* label;
    };

    const StandardValueCase standardValueCases[] = {
        { 1.5f, 3, "ARIB" },   // 1.5 rounds to the even 2
        { 0.5f, 1, "EBU" },    // 0.5 rounds to the even 0
        { 2.5f, 3, "ARIB" },
        { 1.49f, 2, "ATSC" },
        { 0.0f, 1, "EBU" },
        { 2.0f, 3, "ARIB" },
        { 3.0f, 2, "ATSC" },   // no such standard: the selection stays
        { -0.6f, 2, "ATSC" },
    };

    class StandardValues : public FollowUps, public ::testing::WithParamInterface<StandardValueCase> {};

    TEST_P (StandardValues, RoundedToTheNearestWithHalvesToEven)
    {
        const auto& c = GetParam();
        setPlain (measurementStandardName, 1.0f);
        tick();
        ASSERT_EQ (editor->standardCombo.getSelectedId(), 2);

        setRaw (measurementStandardName, c.value);
        tick();
        EXPECT_EQ (editor->standardCombo.getSelectedId(), c.id) << c.value;
        EXPECT_EQ (editor->standardLabel.getText(), juce::String (c.label)) << c.value;
    }

    INSTANTIATE_TEST_SUITE_P (Editor, StandardValues, ::testing::ValuesIn (standardValueCases));

    TEST_F (FollowUps, ControlsFollowTheirParametersWhenTheParametersChange)
    {
        tick();

        // Changes the framework has drawn but not yet told the editor of (a pick whose message is
        // still on its way): a tick does not set them back from parameters that did not change.
        editor->standardCombo.setSelectedId (3, juce::dontSendNotification);
        editor->scaleCombo.setSelectedId (2, juce::dontSendNotification);
        editor->unitCombo.setSelectedId (2, juce::dontSendNotification);
        editor->tpRefLevelCombo.setSelectedId (2, juce::dontSendNotification);
        editor->gatingOffToggle.setToggleState (true, juce::dontSendNotification);
        editor->alwaysOnTopToggle.setToggleState (true, juce::dontSendNotification);
        editor->histogramModeToggle.setToggleState (true, juce::dontSendNotification);
        editor->tpMaxLevelSlider.setValue (-6.0, juce::dontSendNotification);
        editor->peakHoldSlider.setValue (8.0, juce::dontSendNotification);
        editor->overloadHoldSlider.setValue (9.0, juce::dontSendNotification);
        editor->mlThresholdSlider.setValue (-20.0, juce::dontSendNotification);
        editor->slThresholdSlider.setValue (-21.0, juce::dontSendNotification);

        tick();

        EXPECT_EQ (editor->standardCombo.getSelectedId(), 3);
        EXPECT_EQ (editor->scaleCombo.getSelectedId(), 2);
        EXPECT_EQ (editor->unitCombo.getSelectedId(), 2);
        EXPECT_EQ (editor->tpRefLevelCombo.getSelectedId(), 2);
        EXPECT_TRUE (editor->gatingOffToggle.getToggleState());
        EXPECT_TRUE (editor->alwaysOnTopToggle.getToggleState());
        EXPECT_TRUE (editor->histogramModeToggle.getToggleState());
        EXPECT_EQ (editor->tpMaxLevelSlider.getValue(), -6.0);
        EXPECT_EQ (editor->peakHoldSlider.getValue(), 8.0);
        EXPECT_EQ (editor->overloadHoldSlider.getValue(), 9.0);
        EXPECT_EQ (editor->mlThresholdSlider.getValue(), -20.0);
        EXPECT_EQ (editor->slThresholdSlider.getValue(), -21.0);

        // Nothing was marked, so no follow-up ran: the hold stays as applied.
        EXPECT_EQ (editor->overloadHoldLimitTicks, 60);

        // A preset, a restored state or a host changes the parameters: every control follows
        // on the next tick, over whatever it showed.
        setPlain (measurementStandardName, 1.0f);
        setPlain (measurementScaleName, 1.0f);
        setPlain (truePeakMaxLevelName, -3.0f);
        setPlain (truePeakHoldTimeName, 5.0f);
        setPlain (truePeakOverTimeName, 6.0f);
        setPlain (MLThresholdName, -25.0f);
        setPlain (STLThresholdName, -26.0f);
        tick();

        EXPECT_EQ (editor->standardCombo.getSelectedId(), 2);
        EXPECT_EQ (editor->scaleCombo.getSelectedId(), 2);
        EXPECT_EQ (editor->tpMaxLevelSlider.getValue(), -3.0);
        EXPECT_EQ (editor->peakHoldSlider.getValue(), 5.0);
        EXPECT_EQ (editor->overloadHoldSlider.getValue(), 6.0);
        EXPECT_EQ (editor->mlThresholdSlider.getValue(), -25.0);
        EXPECT_EQ (editor->slThresholdSlider.getValue(), -26.0);
        EXPECT_EQ (editor->overloadHoldLimitTicks, 120);

        // The switches, on and off again.
        setPlain (measurementUnitName, 1.0f);
        setPlain (truePeakRefLevelName, 1.0f);
        setPlain (measurementTypeName, 1.0f);
        setPlain (alwaysOnTopName, 1.0f);
        setPlain (histogramLName, 1.0f);
        tick();
        setPlain (measurementUnitName, 0.0f);
        setPlain (truePeakRefLevelName, 0.0f);
        setPlain (measurementTypeName, 0.0f);
        setPlain (alwaysOnTopName, 0.0f);
        setPlain (histogramLName, 0.0f);
        tick();

        EXPECT_EQ (editor->unitCombo.getSelectedId(), 1);
        EXPECT_EQ (editor->tpRefLevelCombo.getSelectedId(), 1);
        EXPECT_FALSE (editor->gatingOffToggle.getToggleState());
        EXPECT_FALSE (editor->alwaysOnTopToggle.getToggleState());
        EXPECT_FALSE (editor->histogramModeToggle.getToggleState());
    }

    //==========================================================================
    TEST_F (FollowUps, TruePeakThresholdIsRebuiltOnlyWhenItMoves)
    {
        // A blue dot in a corner of each meter's built picture shows whether it was redrawn.
        auto markPictures = [this]
        {
            for (auto& meter : editor->tpMeters)
            {
                juce::Image picture = *meter.getBuiltForeground();   // shares the pixels
                picture.setPixelAt (0, 0, juce::Colours::blue);
            }
        };

        auto countMarked = [this]
        {
            int n = 0;

            for (auto& meter : editor->tpMeters)
                n += meter.getBuiltForeground()->getPixelAt (0, 0) == juce::Colours::blue ? 1 : 0;

            return n;
        };

        markPictures();
        tick();   // the default -1 dBTP
        EXPECT_EQ (countMarked(), 0);

        const float atMinusOne = editor->tpMeters[0].threshold;
        EXPECT_NEAR (atMinusOne, 0.8605f, 5e-5f);
        EXPECT_NEAR (atMinusOne, truePeakPosition (-1.0), 1e-5);

        for (auto& meter : editor->tpMeters)
        {
            EXPECT_EQ (meter.threshold, atMinusOne);
            const auto& picture = *meter.getBuiltForeground();
            EXPECT_EQ (picture.getPixelAt (picture.getWidth() / 2, picture.getHeight() - 1), editor->greenColour);
            EXPECT_EQ (picture.getPixelAt (picture.getWidth() / 2, 0), editor->redColour);
        }

        markPictures();
        tick();
        EXPECT_EQ (countMarked(), 6) << "redrawn without a change";

        setPlain (truePeakMaxLevelName, -1.0f);   // marked, same value
        tick();
        EXPECT_EQ (countMarked(), 6) << "redrawn for the same threshold";

        for (float level : { -12.0f, 0.0f, -6.0f })
        {
            setPlain (truePeakMaxLevelName, level);
            tick();
            EXPECT_EQ (countMarked(), 0) << level;
            EXPECT_NEAR (editor->tpMeters[5].threshold, truePeakPosition (level), 1e-5) << level;
            markPictures();
        }

        EXPECT_NEAR (truePeakPosition (-12.0), 0.636, 0.001);
        EXPECT_NEAR (truePeakPosition (0.0), 0.883, 0.001);
    }

    //==========================================================================
    struct HoldTimeCase
    {
        float seconds;
        double slider;        // whole seconds: the sliders' step is 1
        bool overloadEnabled;
        int overloadTicks;
        int peakHoldUpdates;  // the true-peak meters' hold, in 50 ms updates
    };

    const HoldTimeCase holdTimeCases[] = {
        { 0.0f, 0.0, false, 0, 0 },
        { 1.0f, 1.0, true, 20, 20 },
        { 3.0f, 3.0, true, 60, 60 },
        { 7.0f, 7.0, true, 140, 140 },
        { 10.0f, 10.0, true, 200, 200 },
        { 2.6f, 3.0, true, 60, 60 },
        { 0.4f, 0.0, false, 0, 0 },
    };

    class HoldTimes : public FollowUps, public ::testing::WithParamInterface<HoldTimeCase> {};

    TEST_P (HoldTimes, AppliedFromTheSlidersInWholeSeconds)
    {
        const auto& c = GetParam();
        const auto momentaryHold = editor->momentaryMeter.getHoldCount();

        // From a different setting, so that the change itself is seen.
        setPlain (truePeakOverTimeName, 5.0f);
        setPlain (truePeakHoldTimeName, 5.0f);
        tick();
        editor->overloadHoldRunning = true;
        editor->overloadHoldCount = 7;

        setPlain (truePeakOverTimeName, c.seconds);
        setPlain (truePeakHoldTimeName, c.seconds);
        tick();

        EXPECT_EQ (editor->overloadHoldSlider.getValue(), c.slider);
        EXPECT_EQ (editor->peakHoldSlider.getValue(), c.slider);
        EXPECT_EQ (editor->overloadHoldEnabled, c.overloadEnabled) << c.seconds;
        EXPECT_FLOAT_EQ (editor->overloadHoldSeconds, (float) c.slider);

        if (c.overloadEnabled)
        {
            EXPECT_EQ (editor->overloadHoldLimitTicks, c.overloadTicks) << c.seconds;
        }

        // A running hold starts over.
        EXPECT_FALSE (editor->overloadHoldRunning);
        EXPECT_EQ (editor->overloadHoldCount, 0);

        for (auto& meter : editor->tpMeters)
            EXPECT_EQ (meter.getHoldCount(), c.peakHoldUpdates) << c.seconds;

        EXPECT_EQ (editor->momentaryMeter.getHoldCount(), momentaryHold);
    }

    INSTANTIATE_TEST_SUITE_P (Editor, HoldTimes, ::testing::ValuesIn (holdTimeCases));

    //==========================================================================
    TEST_F (FollowUps, ThresholdSlidersAreWrittenBackOnceAfterAChange)
    {
        const int ml = index (MLThresholdName);
        const int stl = index (STLThresholdName);

        for (int i = 0; i < 3; ++i)
        {
            tick();
            deliverAsync();
        }

        // The sliders' range already puts them at -10, the default: setting the same value
        // notifies nothing, so nothing is written back.
        EXPECT_TRUE (host.valuesFor (ml).empty());
        EXPECT_TRUE (host.valuesFor (stl).empty());
        EXPECT_EQ (stored (MLThresholdName), -10.0f);
        EXPECT_EQ (editor->histogram.momentaryThreshold, -10.0f);
        EXPECT_EQ (editor->histogram.shortTermThreshold, -10.0f);

        // A restored state: every parameter marked, the threshold follows in the same tick, and
        // the slider's notification writes exactly the restored value back.
        host.calls.clear();
        processor.publicParameters.values[(size_t) ml] = -15.0f;
        processor.publicParameters.changed.markAll();
        tick();
        EXPECT_EQ (editor->mlThresholdSlider.getValue(), -15.0);
        EXPECT_EQ (editor->histogram.momentaryThreshold, -15.0f);
        EXPECT_FALSE (marked (MLThresholdName));

        deliverAsync();
        EXPECT_EQ (host.valuesFor (ml), std::vector<float> { 0.75f });
        EXPECT_TRUE (host.valuesFor (stl).empty());
        EXPECT_EQ (stored (MLThresholdName), -15.0f);
        EXPECT_TRUE (marked (MLThresholdName));

        tick();
        deliverAsync();
        tick();
        deliverAsync();
        EXPECT_EQ (host.valuesFor (ml).size(), 1u);

        // A fractional value is brought to the slider's whole step, and that is what is stored.
        host.calls.clear();
        setRaw (STLThresholdName, -21.4f);
        tick();
        EXPECT_EQ (editor->histogram.shortTermThreshold, -21.0f);
        deliverAsync();
        EXPECT_EQ (host.valuesFor (stl), std::vector<float> { 0.45f });
        EXPECT_FLOAT_EQ (stored (STLThresholdName), -21.0f);
        tick();
        deliverAsync();
        EXPECT_EQ (host.valuesFor (stl).size(), 1u);
    }

    TEST_F (FollowUps, UnitComboReselectionWritesTheUnitBackUnchanged)
    {
        // The re-selection notifies only when the combo's shown text changes, that is when the
        // absolute unit's item turns from "LUFS" to "LKFS" or back while it is selected; what it
        // writes is the unit as stored. Nothing loops: later ticks write nothing more.
        const int unit = index (measurementUnitName);
        tick();
        deliverAsync();
        tick();
        deliverAsync();
        EXPECT_TRUE (host.valuesFor (unit).empty());

        struct Step { float standard, scale, unit; size_t writes; };

        const Step steps[] = {
            { 1, 0, 0, 1 },   // EBU -> ATSC: the shown "LUFS" becomes "LKFS"
            { 2, 0, 0, 0 },   // ATSC -> ARIB: same captions
            { 2, 1, 0, 0 },   // scale only
            { 2, 1, 1, 0 },   // LU shown: the first item's text is not on show
            { 0, 1, 1, 0 },
            { 0, 0, 0, 0 },   // the combo's own selection brings "LUFS" back
            { 1, 0, 0, 1 },
            { 0, 0, 0, 1 },
        };

        for (const auto& s : steps)
        {
            host.calls.clear();
            setPlain (measurementStandardName, s.standard);
            setPlain (measurementScaleName, s.scale);
            setPlain (measurementUnitName, s.unit);

            for (int i = 0; i < 3; ++i)
            {
                tick();
                deliverAsync();
            }

            // setParameter itself tells no listener: only the combo's write-back is counted.
            const auto writes = host.valuesFor (unit);
            EXPECT_EQ (writes.size(), s.writes) << s.standard << " " << s.scale << " " << s.unit;

            for (float w : writes)
                EXPECT_EQ (w, s.unit);

            EXPECT_EQ (stored (measurementUnitName), s.unit);
            EXPECT_EQ (editor->unitCombo.getSelectedId(), s.unit == 0.0f ? 1 : 2);
            EXPECT_EQ (editor->unitCombo.getText(), s.unit != 0.0f ? "LU" : s.standard == 0.0f ? "LUFS" : "LKFS");
        }
    }

    //==========================================================================
    TEST_F (FollowUps, FollowTransportDisablesPlayAndMirrorsMeasuring)
    {
        prepare();
        tick();
        EXPECT_TRUE (editor->playStopButton.isEnabled());

        // The user's play: measuring runs.
        editor->playStopButton.setToggleState (true, juce::sendNotificationSync);
        ASSERT_EQ (processor.manualRun.load(), 1);
        silentBlock();
        ASSERT_EQ (processor.measuring.load(), 1);

        setPlain (followTransportName, 1.0f);
        silentBlock();   // no play head: the transport is not running
        ASSERT_EQ (processor.measuring.load(), 0);

        // The tick that applies the setting still mirrors by the previous one.
        tick();
        EXPECT_TRUE (editor->isFollowingTransport());
        EXPECT_FALSE (editor->playStopButton.isEnabled());
        EXPECT_TRUE (editor->playStopButton.getToggleState());

        tick();
        EXPECT_FALSE (editor->playStopButton.getToggleState());

        MovingPlayHead head;
        processor.setPlayHead (&head);
        head.advance (true);
        silentBlock();
        head.advance (true);
        silentBlock();
        ASSERT_EQ (processor.measuring.load(), 1);
        tick();
        EXPECT_TRUE (editor->playStopButton.getToggleState());

        head.advance (false);
        silentBlock();
        tick();
        EXPECT_FALSE (editor->playStopButton.getToggleState());
        processor.setPlayHead (nullptr);

        // Back to the user's button: enabled again, and its state is the user's.
        setPlain (followTransportName, 0.0f);
        tick();
        EXPECT_FALSE (editor->isFollowingTransport());
        EXPECT_TRUE (editor->playStopButton.isEnabled());
        processor.measuring = 1;
        tick();
        EXPECT_FALSE (editor->playStopButton.getToggleState());
    }

    TEST_F (FollowUps, AlwaysOnTopFollowsItsParameter)
    {
        tick();
        EXPECT_FALSE (editor->isAlwaysOnTop());

        setPlain (alwaysOnTopName, 1.0f);
        tick();
        EXPECT_TRUE (editor->alwaysOnTopToggle.getToggleState());
        EXPECT_TRUE (editor->isAlwaysOnTop());

        setRaw (alwaysOnTopName, 0.4f);   // rounds to 0
        tick();
        EXPECT_FALSE (editor->isAlwaysOnTop());
    }
}
