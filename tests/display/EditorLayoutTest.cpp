/*
 * Checks the editor as its constructor leaves it, with a fresh processor and editor built by the
 * fixture for each test. visiblePage and expectChosenTab compare the shown page, the tab colours
 * and the fixed areas after a tab change has been fed to changeListenerCallback by hand. A macro
 * expands a table of Placement entries into lambdas that reach editor members, and that table
 * drives one parameterised test per widget, checking its parent and bounds. Further tests check
 * texts and the setup of combos and sliders. They also check that the captions over the true-peak
 * sliders let clicks through, that statistics values end where their units begin, and that every
 * line of the logo's text stays at least 7 pixels tall once scaled into the histogram panel.
 */
#include "PluginEditor.h"
#include "ImageTestHelpers.h"

#include <gtest/gtest.h>

// The editor as built: its areas, pages and tab bar, and the widgets of every panel and page with
// their bounds, texts and pictures.

namespace
{
    // The processor is declared before the editor, which takes its address, so it is built first
    // and destroyed last.
    class EditorTest : public ::testing::Test
    {
    protected:
        OstrelAudioProcessor processor;
        std::unique_ptr<TarnjuceLoudnessAudioProcessorEditor> editor { std::make_unique<TarnjuceLoudnessAudioProcessorEditor> (&processor) };

        // Walks the four pages and returns the visible one, or null if none is visible. A second
        // visible page is reported as a failure, but the loop goes on and returns the last visible
        // page.
        juce::Component* visiblePage() const
        {
            juce::Component* shown = nullptr;

            // The casts put four page objects of different types into one initializer_list of
            // Component pointers.
            for (auto* page : { (juce::Component*) &editor->tpMeterPage, (juce::Component*) &editor->statisticsPage,
                                (juce::Component*) &editor->settingsPage, (juce::Component*) &editor->aboutPage })
            {
                if (page->isVisible())
                {
                    EXPECT_EQ (shown, nullptr) << "two pages shown at once";
                    shown = page;
                }
            }

            return shown;
        }

        // The page area starts at x 379, which is the histogram panel's 130 plus the main panel's
        // 249. The chosen tab must be black and every other tab 0xffd8d8d8, and the fixed panels
        // must keep their places after any tab change.
        void expectChosenTab (int chosen, juce::Component* page)
        {
            EXPECT_EQ (visiblePage(), page);
            EXPECT_EQ (page->getBounds(), juce::Rectangle<int> (379, 0, 350, 472));

            for (int i = 0; i < 4; ++i)
                EXPECT_EQ (editor->pageTabBar.getTabBackgroundColour (i),
                           i == chosen ? juce::Colours::black : juce::Colour (0xffd8d8d8)) << "tab " << i;

            // The width is 130 + 249 + 350 = 729. The tab bar at x 699 is 30 wide, so it lies over
            // the rightmost 30 columns of the page area.
            EXPECT_EQ (editor->getWidth(), 729);
            EXPECT_EQ (editor->getHeight(), 472);
            EXPECT_EQ (editor->histogramPanel.getBounds(), juce::Rectangle<int> (0, 0, 130, 472));
            EXPECT_EQ (editor->mainPanel.getBounds(), juce::Rectangle<int> (130, 0, 249, 472));
            EXPECT_EQ (editor->pageTabBar.getBounds(), juce::Rectangle<int> (699, 0, 30, 325));
            EXPECT_TRUE (editor->histogramPanel.isVisible());
            EXPECT_TRUE (editor->mainPanel.isVisible());
        }
    };

    // Child order is also paint and hit-test order, so pageTabBar, which comes last, is in front
    // of the pages it overlaps.
    TEST_F (EditorTest, AreasAndChildOrder)
    {
        const juce::Component* expected[] = { &editor->histogramPanel, &editor->tpMeterPage, &editor->mainPanel,
                                              &editor->settingsPage, &editor->aboutPage, &editor->statisticsPage,
                                              &editor->pageTabBar };
        // This is an ASSERT, so the loop never asks for a child index past the real count.
        ASSERT_EQ (editor->getNumChildComponents(), 7);

        for (int i = 0; i < 7; ++i)
            EXPECT_EQ (editor->getChildComponent (i), expected[i]) << "child " << i;

        EXPECT_EQ (editor->pageTabBar.getOrientation(), juce::TabbedButtonBar::TabsAtRight);
        EXPECT_EQ (editor->pageTabBar.getNumTabs(), 4);
        EXPECT_EQ (editor->pageTabBar.getCurrentTabIndex(), 0);

        // Each tab name is padded on both sides with one U+00A0 no-break space. "Statistics" has
        // no ordinary spaces inside that padding, and the other three names do.
        const auto nbsp = juce::String::charToString ((juce::juce_wchar) 0xa0);
        EXPECT_EQ (editor->pageTabBar.getTabNames()[0], nbsp + " TP Meter " + nbsp);
        EXPECT_EQ (editor->pageTabBar.getTabNames()[1], nbsp + "Statistics" + nbsp);
        EXPECT_EQ (editor->pageTabBar.getTabNames()[2], nbsp + " Settings " + nbsp);
        EXPECT_EQ (editor->pageTabBar.getTabNames()[3], nbsp + " About " + nbsp);

        // Construction installs no audio setup callback; both the function and its context start
        // null.
        EXPECT_EQ (editor->audioSetupCallback, nullptr);
        EXPECT_EQ (editor->audioSetupCallbackContext, nullptr);
        // Only the size and the first entry are checked; the other 700 entries are not inspected.
        EXPECT_EQ (editor->shownHistogramValues.size(), 701u);
        EXPECT_EQ (editor->shownHistogramValues.front(), -100.0f);
    }

    // The order 1, 2, 3, 0, 3, 1 reaches every tab, returns to the first, and revisits tabs out of
    // order. A page left visible by any earlier choice would therefore show up as two pages at
    // once.
    TEST_F (EditorTest, EachTabShowsExactlyItsPage)
    {
        expectChosenTab (0, &editor->tpMeterPage);

        juce::Component* pages[] = { &editor->tpMeterPage, &editor->statisticsPage, &editor->settingsPage, &editor->aboutPage };

        for (int tab : { 1, 2, 3, 0, 3, 1 })
        {
            // Passing false sends no change message. The callback is then called directly, so the
            // test needs no message loop.
            editor->pageTabBar.setCurrentTabIndex (tab, false);
            editor->changeListenerCallback (&editor->pageTabBar);
            expectChosenTab (tab, pages[tab]);
            // The four ...PageShown flags must follow the chosen tab, with exactly one of them
            // true at a time.
            EXPECT_EQ (editor->tpMeterPageShown, tab == 0);
            EXPECT_EQ (editor->statisticsPageShown, tab == 1);
            EXPECT_EQ (editor->settingsPageShown, tab == 2);
            EXPECT_EQ (editor->aboutPageShown, tab == 3);
        }
    }

    // The tab bar moves to tab 2, but the callback is given another broadcaster. The editor must
    // keep page 0 and the tab 0 colours, because only a call whose source is pageTabBar switches
    // pages.
    TEST_F (EditorTest, AChangeFromAnotherBroadcasterIsIgnored)
    {
        juce::ChangeBroadcaster stranger;
        editor->pageTabBar.setCurrentTabIndex (2, false);
        editor->changeListenerCallback (&stranger);
        expectChosenTab (0, &editor->tpMeterPage);
    }

    // The editor built by the fixture must leave the changed flag set for every one of the
    // processor's count parameters.
    TEST_F (EditorTest, ConstructionMarksEveryParameterChanged)
    {
        for (int i = 0; i < processor.publicParameters.count; ++i)
            EXPECT_TRUE (processor.publicParameters.changed[i]) << i;
    }

    //==========================================================================
    struct Placement
    {
        // The name serves both in failure messages and, filtered, as the test's name.
        const char* name;
        // find and parent are captureless lambdas turned into plain function pointers. Given an
        // editor, they return the widget and the component expected to own it.
        juce::Component* (*find) (TarnjuceLoudnessAudioProcessorEditor&);
        juce::Component* (*parent) (TarnjuceLoudnessAudioProcessorEditor&);
        juce::Rectangle<int> bounds;
    };

    // #member stringizes the whole member expression, so tpMeters[0] gives the name "tpMeters[0]";
    // the test-name generator removes the brackets again.
    #define OSTREL_PLACE(member, parentMember, x, y, w, h) \
        Placement { #member, [] (TarnjuceLoudnessAudioProcessorEditor& e) -> juce::Component* { return &e.member; }, \
                    [] (TarnjuceLoudnessAudioProcessorEditor& e) -> juce::Component* { return &e.parentMember; }, { x, y, w, h } }

    // Bounds are in the parent's coordinates, as getBounds reports them.
    const Placement placements[] = {
        OSTREL_PLACE (histogram, histogramPanel, 10, 41, 110, 352),
        OSTREL_PLACE (histogramModeToggle, histogramPanel, 49, 405, 32, 13),
        OSTREL_PLACE (mlLabel, histogramPanel, 9, 403, 84, 20),
        // The subscripts stand one clear pixel column after the ink of "ML" and "SL" (DejaVu Sans).
        OSTREL_PLACE (mlSubscriptLabel, histogramPanel, 29, 407, 84, 20),
        OSTREL_PLACE (slLabel, histogramPanel, 82, 403, 84, 20),
        OSTREL_PLACE (slSubscriptLabel, histogramPanel, 99, 407, 84, 20),
        OSTREL_PLACE (histogramLogo, histogramPanel, 12, 0, 60, 25),
        OSTREL_PLACE (unitCaption, mainPanel, 32, 406, 84, 22),
        OSTREL_PLACE (unitCaptionSubscript, mainPanel, 53, 410, 84, 22),
        OSTREL_PLACE (momentaryMeter, mainPanel, 58, 41, 25, 352),
        OSTREL_PLACE (shortTermPointer, mainPanel, 126, 41, 16, 352),
        OSTREL_PLACE (rangeBand, mainPanel, 110, 41, 16, 352),
        OSTREL_PLACE (peakLed, mainPanel, 210, 37, 20, 20),
        OSTREL_PLACE (peakCaption, mainPanel, 167, 17, 90, 60),
        OSTREL_PLACE (elapsedTimeLabel, mainPanel, 154, 285, 84, 60),
        OSTREL_PLACE (standardLabel, mainPanel, 154, 248, 84, 60),
        OSTREL_PLACE (playStopButton, mainPanel, 154, 330, 84, 24),
        OSTREL_PLACE (resetButton, mainPanel, 154, 369, 84, 24),
        OSTREL_PLACE (integratedValueLabel, mainPanel, 154, 75, 84, 60),
        OSTREL_PLACE (integratedCaption, mainPanel, 154, 92, 84, 60),
        OSTREL_PLACE (shortTermValueLabel, mainPanel, 154, 135, 84, 60),
        OSTREL_PLACE (shortTermCaption, mainPanel, 154, 152, 84, 60),
        OSTREL_PLACE (rangeValueLabel, mainPanel, 154, 195, 84, 60),
        OSTREL_PLACE (rangeCaption, mainPanel, 154, 212, 84, 60),
        OSTREL_PLACE (meteringModeCaption, settingsPage, 13, 17, 400, 60),
        OSTREL_PLACE (standardCaption, settingsPage, 13, 61, 60, 30),
        OSTREL_PLACE (standardCombo, settingsPage, 110, 69, 105, 13),
        OSTREL_PLACE (gatingOffToggle, settingsPage, 17, 259, 12, 12),
        OSTREL_PLACE (gatingOffCaption, settingsPage, 35, 235, 180, 60),
        OSTREL_PLACE (alwaysOnTopToggle, settingsPage, 17, 179, 12, 12),
        OSTREL_PLACE (alwaysOnTopCaption, settingsPage, 35, 155, 180, 60),
        OSTREL_PLACE (scaleCaption, settingsPage, 13, 96, 45, 30),
        OSTREL_PLACE (scaleCombo, settingsPage, 110, 104, 105, 13),
        OSTREL_PLACE (unitsCaption, settingsPage, 13, 131, 45, 30),
        OSTREL_PLACE (unitCombo, settingsPage, 110, 137, 105, 13),
        OSTREL_PLACE (mlThresholdCaption, settingsPage, 13, 197, 100, 30),
        OSTREL_PLACE (mlThresholdSlider, settingsPage, 110, 203, 105, 13),
        OSTREL_PLACE (slThresholdCaption, settingsPage, 13, 227, 100, 30),
        OSTREL_PLACE (slThresholdSlider, settingsPage, 110, 233, 105, 13),
        OSTREL_PLACE (truePeakMeterCaption, settingsPage, 12, 300, 160, 60),
        OSTREL_PLACE (tpRefLevelCaption, settingsPage, 12, 336, 180, 60),
        OSTREL_PLACE (tpRefLevelCombo, settingsPage, 150, 357, 39, 14),
        OSTREL_PLACE (tpMaxLevelSlider, settingsPage, 150, 382, 40, 12),
        OSTREL_PLACE (peakHoldSlider, settingsPage, 150, 407, 40, 12),
        OSTREL_PLACE (overloadHoldSlider, settingsPage, 150, 432, 40, 12),
        OSTREL_PLACE (tpMaxLevelCaption, settingsPage, 12, 374, 150, 30),
        OSTREL_PLACE (tpMaxLevelUnit, settingsPage, 195, 374, 150, 30),
        OSTREL_PLACE (peakHoldCaption, settingsPage, 12, 399, 150, 30),
        OSTREL_PLACE (peakHoldUnit, settingsPage, 195, 399, 150, 30),
        OSTREL_PLACE (overloadHoldCaption, settingsPage, 12, 424, 150, 30),
        OSTREL_PLACE (overloadHoldUnit, settingsPage, 195, 424, 150, 30),
        OSTREL_PLACE (audioSettingsButton, settingsPage, 17, 281, 96, 22),
        OSTREL_PLACE (aboutLogo, aboutPage, 78, 120, 194, 60),
        OSTREL_PLACE (nameVersionLabel, aboutPage, 0, 200, 320, 20),
        OSTREL_PLACE (aboutNoticeLabel, aboutPage, 0, 226, 320, 20),
        OSTREL_PLACE (contactLink, aboutPage, 0, 252, 320, 20),
        OSTREL_PLACE (userGuideLink, aboutPage, 0, 282, 320, 20),
        OSTREL_PLACE (tpBackground, tpMeterPage, 0, 0, 301, 472),
        OSTREL_PLACE (tpValueLabels[0], tpMeterPage, 66, 407, 22, 19),
        OSTREL_PLACE (tpValueLabels[5], tpMeterPage, 210, 407, 22, 19),
        OSTREL_PLACE (tpMeters[0], tpMeterPage, 70, 39, 16, 352),
        OSTREL_PLACE (tpMeters[1], tpMeterPage, 99, 39, 16, 352),
        OSTREL_PLACE (tpMeters[2], tpMeterPage, 128, 39, 16, 352),
        OSTREL_PLACE (tpMeters[3], tpMeterPage, 157, 39, 16, 352),
        OSTREL_PLACE (tpMeters[4], tpMeterPage, 185, 39, 16, 352),
        OSTREL_PLACE (tpMeters[5], tpMeterPage, 215, 39, 16, 352),
        OSTREL_PLACE (tpAlarmLeds[0], tpMeterPage, 70, 28, 17, 8),
        OSTREL_PLACE (tpAlarmLeds[5], tpMeterPage, 215, 28, 17, 8),
        OSTREL_PLACE (programLoudnessCaption, statisticsPage, 12, 70, 400, 60),
        OSTREL_PLACE (programLoudnessUnit, statisticsPage, 178, 70, 130, 60),
        OSTREL_PLACE (maxShortTermTimeLabel, statisticsPage, 213, 130, 90, 60),
        OSTREL_PLACE (maxTruePeakUnit, statisticsPage, 178, 190, 130, 60),
        OSTREL_PLACE (valuesHeading, statisticsPage, 155, 60, 100, 20),
        OSTREL_PLACE (positionHeading, statisticsPage, 213, 60, 90, 20),
        OSTREL_PLACE (statisticsTitle, statisticsPage, 13, 17, 90, 60),
        OSTREL_PLACE (hitsCaption, statisticsPage, 12, 250, 200, 60),
        OSTREL_PLACE (shortTermHitsValue, statisticsPage, 160, 310, 200, 60),
        OSTREL_PLACE (saveReportButton, statisticsPage, 17, 365, 80, 20),
    };

    #undef OSTREL_PLACE

    // Lets GoogleTest print a Placement as its name rather than as raw bytes.
    void PrintTo (const Placement& p, std::ostream* os) { *os << p.name; }

    // Combines the fixture's fresh editor with one Placement per test instance.
    class WidgetPlacement : public EditorTest, public ::testing::WithParamInterface<Placement> {};

    // Both checks are EXPECTs, so a wrong parent still lets the bounds be reported.
    TEST_P (WidgetPlacement, SitsOnItsPanelAtItsBounds)
    {
        const auto& p = GetParam();
        auto* widget = p.find (*editor);
        EXPECT_EQ (widget->getParentComponent(), p.parent (*editor)) << p.name;
        EXPECT_EQ (widget->getBounds(), p.bounds) << p.name;
    }

    // GoogleTest names may hold only letters, digits and underscores, so brackets are dropped. The
    // appended index keeps every name distinct; for example, tpValueLabels[0] at index 58 becomes
    // tpValueLabels058.
    INSTANTIATE_TEST_SUITE_P (Widgets, WidgetPlacement, ::testing::ValuesIn (placements),
                              [] (const auto& param) { return juce::String (param.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789").toStdString() + std::to_string (param.index); });

    //==========================================================================
    TEST_F (EditorTest, TextsAsBuilt)
    {
        EXPECT_EQ (editor->nameVersionLabel.getText(), "Ostrel Version 2.0.1 ()");
        // The notice must end with the current year as a number, so this check follows the clock
        // rather than a fixed text.
        EXPECT_TRUE (editor->aboutNoticeLabel.getText().endsWith (juce::String (juce::Time::getCurrentTime().getYear())));
        EXPECT_EQ (editor->contactLink.getButtonText(), "Contact us");
        EXPECT_EQ (editor->userGuideLink.getButtonText(), "User Guide");
        EXPECT_EQ (editor->unitCaption.getText(), "ML   LUFS");
        EXPECT_EQ (editor->elapsedTimeLabel.getText(), "00:00:00:00");
        EXPECT_EQ (editor->momentaryHitsCaption.getText(), "Mom. Loudness: ");
        EXPECT_EQ (editor->shortTermHitsValue.getText(), "0");
        EXPECT_EQ (editor->tpValueLabels[0].getName(), "TPLeftDisplay");
        EXPECT_EQ (editor->tpValueLabels[3].getName(), "TPLFEDisplay");
        EXPECT_EQ (editor->tpValueLabels[5].getName(), "TPRightSDisplay");

        // Item ids start at 1 here: the third item (index 2) has id 3. Nothing is selected at
        // first, which getSelectedId reports as 0.
        EXPECT_EQ (editor->standardCombo.getNumItems(), 3);
        EXPECT_EQ (editor->standardCombo.getItemText (2), "ARIB");
        EXPECT_EQ (editor->standardCombo.getItemId (2), 3);
        EXPECT_EQ (editor->unitCombo.getItemText (0), "LUFS");
        EXPECT_EQ (editor->tpRefLevelCombo.getItemText (1), "-20");
        EXPECT_EQ (editor->standardCombo.getSelectedId(), 0);

        EXPECT_EQ (editor->mlThresholdSlider.getMinimum(), -30.0);
        EXPECT_EQ (editor->tpMaxLevelSlider.getMinimum(), -12.0);
        EXPECT_EQ (editor->overloadHoldSlider.getMaximum(), 10.0);
        EXPECT_EQ (editor->peakHoldSlider.getInterval(), 1.0);
        EXPECT_EQ (editor->mlThresholdSlider.getSliderStyle(), juce::Slider::LinearBar);
        // The slider must use the editor's own lookAndFeel member, compared by address.
        EXPECT_EQ (&editor->mlThresholdSlider.getLookAndFeel(), (juce::LookAndFeel*) &editor->lookAndFeel);
    }

    // Each caption must not take clicks on itself; whether its children take them is not checked.
    TEST_F (EditorTest, CaptionsInFrontOfTheTruePeakSlidersLetClicksThrough)
    {
        for (auto* caption : { &editor->tpMaxLevelCaption, &editor->peakHoldCaption, &editor->overloadHoldCaption })
        {
            bool clicksSelf = true, clicksChildren = true;
            caption->getInterceptsMouseClicks (clicksSelf, clicksChildren);
            EXPECT_FALSE (clicksSelf) << caption->getText();
        }

        // A click on the left part of the slider reaches the slider.
        editor->pageTabBar.setCurrentTabIndex (2, false);
        // Tab 2 makes the settings page visible. getComponentAt ignores invisible components, so
        // without this step the hit test would find nothing.
        editor->changeListenerCallback (&editor->pageTabBar);
        // In page coordinates, (152, 388) lies inside tpMaxLevelSlider (x 150 to 190, y 382 to
        // 394). It is also inside tpMaxLevelCaption (x 12 to 162, y 374 to 404).
        const auto point = juce::Point<int> (152, 388);   // in the slider, under its caption
        auto* hit = editor->settingsPage.getComponentAt (point);
        // A hit on a child of the slider also counts.
        EXPECT_TRUE (hit == &editor->tpMaxLevelSlider || editor->tpMaxLevelSlider.isParentOf (hit))
            << (hit != nullptr ? hit->getName() : juce::String ("nothing"));
    }

    // Pair holds references, so setText below acts on the editor's own labels.
    TEST_F (EditorTest, StatisticsValuesStandFlushAgainstTheirUnits)
    {
        struct Pair { juce::Label& value; juce::Label& unit; };

        for (const auto& p : { Pair { editor->programLoudnessValue, editor->programLoudnessUnit },
                               Pair { editor->loudnessRangeValue, editor->loudnessRangeUnit },
                               Pair { editor->maxShortTermValue, editor->maxShortTermUnit },
                               Pair { editor->maxMomentaryValue, editor->maxMomentaryUnit },
                               Pair { editor->maxTruePeakValue, editor->maxTruePeakUnit } })
        {
            EXPECT_EQ (p.value.getParentComponent(), &editor->statisticsPage);

            // Three texts of different lengths, the empty one included, must each leave the
            // value's right edge on the unit's left edge, on the same row and at the same height.
            for (const char* text : { "-23.0 ", "-5.2 ", "" })
            {
                p.value.setText (text, juce::dontSendNotification);
                EXPECT_EQ (p.value.getRight(), p.unit.getX()) << text;
                EXPECT_EQ (p.value.getY(), p.unit.getY());
                EXPECT_EQ (p.value.getHeight(), p.unit.getHeight());
            }

            // A 240-character text tests the limits: the value may grow to at most 178 pixels wide
            // and must not move left of the page's x 0.
            p.value.setText (juce::String::repeatedString ("-88.8 ", 40), juce::dontSendNotification);
            EXPECT_LE (p.value.getWidth(), 178);
            EXPECT_GE (p.value.getX(), 0);
        }
    }
}

namespace
{
    // The logo is shown full size on the about page and scaled down, with its proportions kept, into
    // the histogram panel's corner. Every line of text in it must stay legible there: lines are
    // found as the runs of rows, right of the mark (the first group of columns with ink), that hold
    // ink, and each must stand at least 7 pixels tall where it is shown.
    bool hasInk (juce::Colour c) { return c.getAlpha() > 0 && juce::jmax (c.getRed(), c.getGreen(), c.getBlue()) > 0x30; }

    // Finds the text lines in the full-size logo image and scales each line's height by the factor
    // used in the histogram panel.
    TEST_F (EditorTest, EveryLineOfTheLogosTextIsLegibleWhereTheHistogramPanelShowsIt)
    {
        const auto& logo = editor->logoImage;
        ASSERT_EQ (logo.getWidth(), 194);
        ASSERT_EQ (logo.getHeight(), 60);
        EXPECT_TRUE (editor->histogramLogo.getImage() == logo);

        const auto shown = editor->histogramLogo.getBounds().toFloat();
        // The image is fitted inside the shown bounds with its proportions kept and never
        // enlarged. For 60 x 25 bounds, 60 / 194 ≈ 0.309 beats 25 / 60 ≈ 0.417, so a line needs 7
        // / 0.309 ≈ 22.6, that is 23 rows in the image.
        const float scale = juce::jmin (1.0f, shown.getWidth() / (float) logo.getWidth(), shown.getHeight() / (float) logo.getHeight());

        // A column counts as ink if any pixel in it passes hasInk.
        auto columnHasInk = [&] (int x) { for (int y = 0; y < logo.getHeight(); ++y) if (hasInk (logo.getPixelAt (x, y))) return true; return false; };

        // The mark: the first run of columns with ink.
        int x = 0;
        while (x < logo.getWidth() && ! columnHasInk (x)) ++x;
        while (x < logo.getWidth() && columnHasInk (x)) ++x;
        // If no column has ink, or the mark runs to the right edge, x ends at the width and the
        // assert below stops the test.
        const int textLeft = x;
        ASSERT_LT (textLeft, logo.getWidth()) << "no text beside the mark";

        // runsOf takes the row count and a per-row predicate. Each run comes back as first and
        // last rows, both inclusive, hence last - first + 1 below.
        const auto lines = imagetest::runsOf (logo.getHeight(), [&] (int row)
        {
            for (int col = textLeft; col < logo.getWidth(); ++col)
                if (hasInk (logo.getPixelAt (col, row)))
                    return true;
            return false;
        });

        ASSERT_FALSE (lines.empty());

        // Every line is checked on its own, so one short line is reported with its rows even if
        // the others pass.
        for (const auto& [first, last] : lines)
            EXPECT_GE ((float) (last - first + 1) * scale, 7.0f)
                << "the line of text on rows " << first << " to " << last << " is " << (float) (last - first + 1) * scale
                << " pixels tall where the histogram panel shows it";
    }
}
