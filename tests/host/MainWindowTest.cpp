// The main window on test devices: what it restores from the settings at construction (processor
// state, device set-up, position), what it writes back at destruction, the settings hook and the
// audio settings dialog, and the order of teardown when the dialog is open or the window is in
// kiosk mode.

#include "ReadOnlyPath.h"
#include "WindowTestSupport.h"

using namespace windowtest;

namespace
{
    int parameterIndex (OstrelAudioProcessor& processor, const juce::String& name)
    {
        return processor.publicParameters.indexOf (name);
    }

    juce::Rectangle<int> userArea()
    {
        return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;
    }

    int countAudioSettingsDialogs()
    {
        int count = 0;

        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (juce::TopLevelWindow::getTopLevelWindow (i)->getName() == "Audio Settings")
                ++count;

        return count;
    }

    const juce::String savedState = "<MYPLUGINSETTINGS MLThreshold=\"-12\" MeasurementStandard=\"1\" "
                                    "settingsInputLayout=\"2;3;0;1;5;4;\" settingsOutputLayout=\"0;1;2;3;4;5;\"/>";
}

//==============================================================================
class MainWindow : public WindowTest {};

TEST_F (MainWindow, WithoutSettingsOpensTheDefaultDeviceAndRunsTheProcessorOnIt)
{
    auto& w = makeWindow (std::unique_ptr<juce::PropertySet>());

    EXPECT_EQ (w.getName(), "Ostrel");
    EXPECT_TRUE (w.getDeviceOpenError().isEmpty()) << w.getDeviceOpenError();
    EXPECT_TRUE (log.lines.contains ({})) << "the (empty) error text is logged all the same";
    ASSERT_NE (w.getDeviceManager()->getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (w.getDeviceManager()->getCurrentAudioDevice()->getName(), "Six channels");
    EXPECT_EQ (w.getAudioSettingsDialog(), nullptr);

    // The player gave the processor the running device's configuration.
    EXPECT_EQ (processor().getTotalNumInputChannels(), 6);
    EXPECT_EQ (processor().getTotalNumOutputChannels(), 6);
    EXPECT_EQ (processor().getSampleRate(), 48000.0);
    EXPECT_EQ (processor().getBlockSize(), 512);

    // The window fits the editor, which is the content's only child, and is centred.
    EXPECT_EQ (w.getContent()->getNumChildComponents(), 1);
    EXPECT_EQ (w.getContent()->getChildComponent (0), &editor());
    EXPECT_EQ (w.getContent()->getLocalBounds(), editor().getBounds());
    EXPECT_EQ (editor().getWidth(), 729);
    EXPECT_EQ (editor().getHeight(), 472);
    EXPECT_LE (std::abs (w.getBounds().getCentreX() - userArea().getCentreX()), 1);
    EXPECT_LE (std::abs (w.getBounds().getCentreY() - userArea().getCentreY()), 1);
}

TEST_F (MainWindow, GivesTheProcessorAPlayHeadThatAnswersNothing)
{
    makeWindow (std::unique_ptr<juce::PropertySet>());

    // Without it the player would install its own and stamp the maxima with device time.
    ASSERT_NE (processor().getPlayHead(), nullptr);
    EXPECT_FALSE (processor().getPlayHead()->getPosition().hasValue());
}

TEST_F (MainWindow, IsTheMainAppWindowWhileItLives)
{
    EXPECT_EQ (TARNStandaloneFilterWindow::getMainAppWindow(), nullptr);
    auto& w = makeWindow ({});
    EXPECT_EQ (TARNStandaloneFilterWindow::getMainAppWindow(), &w);
    window.reset();
    EXPECT_EQ (TARNStandaloneFilterWindow::getMainAppWindow(), nullptr);
}

TEST_F (MainWindow, KeepsTheEditorAtItsSizeInTheMiddleWhenResized)
{
    auto& w = makeWindow ({});
    w.setSize (w.getWidth() + 200, w.getHeight() + 100);

    EXPECT_EQ (editor().getWidth(), 729);
    EXPECT_EQ (editor().getHeight(), 472);
    EXPECT_EQ (editor().getBounds().getCentre(), w.getContent()->getLocalBounds().getCentre());
}

//==============================================================================
struct PositionCase
{
    const char* name;
    const char* windowX;   // null: the key is missing
    const char* windowY;
    bool centred;
    juce::Point<int> expected;
};

class RestoredPosition : public WindowTest, public ::testing::WithParamInterface<PositionCase> {};

TEST_P (RestoredPosition, IsTheSavedOneUnlessAKeyIsMissingOrMinus100)
{
    const auto& c = GetParam();
    auto settings = std::make_unique<juce::PropertySet> (true);

    if (c.windowX != nullptr)
        settings->setValue ("windowX", c.windowX);

    if (c.windowY != nullptr)
        settings->setValue ("windowY", c.windowY);

    auto& w = makeWindow (std::move (settings));

    // Only the position comes back: the size is always the one that fits the editor.
    EXPECT_EQ (w.getContent()->getLocalBounds(), editor().getBounds());

    if (c.centred)
        EXPECT_EQ (w.getBounds().getCentre(), w.getBounds().withCentre (userArea().getCentre()).getCentre());
    else
        EXPECT_EQ (w.getPosition(), c.expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, RestoredPosition,
    ::testing::Values (PositionCase { "Saved", "200", "150", false, { 200, 150 } },
                       PositionCase { "TopLeftCorner", "0", "0", false, { 0, 0 } },
                       PositionCase { "XIsMinus100", "-100", "150", true, {} },
                       PositionCase { "YIsMinus100", "200", "-100", true, {} },
                       PositionCase { "NoKeys", nullptr, nullptr, true, {} },
                       PositionCase { "NoY", "200", nullptr, true, {} },
                       PositionCase { "NotANumber", "left", "top", false, { 0, 0 } }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// A saved position off the screen (a display since unplugged, a lower resolution, an edited file)
// brings the whole window back onto the display, moved no more than that takes.

enum class Lands { asSaved, atStart, atEnd };   // where a coordinate ends up in the display's area

struct OffScreenCase
{
    const char* name;
    int windowX, windowY;
    Lands x, y;
};

class OffScreenPosition : public WindowTest, public ::testing::WithParamInterface<OffScreenCase> {};

TEST_P (OffScreenPosition, PutsTheWholeWindowOnTheDisplay)
{
    const auto& c = GetParam();
    auto& w = makeWindow ({ { "windowX", juce::String (c.windowX) }, { "windowY", juce::String (c.windowY) } });

    const auto area = userArea();
    const auto expected = [] (Lands lands, int saved, int start, int end)
    {
        return lands == Lands::asSaved ? saved : lands == Lands::atStart ? start : end;
    };

    EXPECT_TRUE (area.contains (w.getBounds())) << w.getBounds().toString() << " on " << area.toString();
    EXPECT_EQ (w.getX(), expected (c.x, c.windowX, area.getX(), area.getRight() - w.getWidth()));
    EXPECT_EQ (w.getY(), expected (c.y, c.windowY, area.getY(), area.getBottom() - w.getHeight()));
    EXPECT_EQ (w.getContent()->getLocalBounds(), editor().getBounds()) << "the size stays the editor's";
}

INSTANTIATE_TEST_SUITE_P (Cases, OffScreenPosition,
    ::testing::Values (OffScreenCase { "FarRight", 99999, 150, Lands::atEnd, Lands::asSaved },
                       OffScreenCase { "FarBelow", 200, 99999, Lands::asSaved, Lands::atEnd },
                       OffScreenCase { "FarLeftAndAbove", -5000, -3000, Lands::atStart, Lands::atStart },
                       OffScreenCase { "JustOverTheLeftEdge", -40, 120, Lands::atStart, Lands::asSaved },
                       OffScreenCase { "OverTheBottomRightCorner", 1200, 700, Lands::atEnd, Lands::atEnd },
                       OffScreenCase { "BeyondAnyInteger", 2147483647, -2147483647, Lands::atEnd, Lands::atStart }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (MainWindow, FindsItsKeysWhateverTheirCaseInTheApplicationsSettingsFile)
{
    const juce::TemporaryFile temporary (".prefs");
    temporary.getFile().replaceWithText (
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
        "  <VALUE name=\"WINDOWX\" val=\"220\"/>\n  <VALUE name=\"WindowY\" val=\"140\"/>\n"
        "  <VALUE name=\"FILTERSTATE\" val=\"" + filterStateText (savedState) + "\"/>\n"
        "  <VALUE name=\"AUDIOSETUP\">" + setupXml ("Two channels") + "</VALUE>\n"
        "</PROPERTIES>\n");

    auto& w = makeWindow (std::make_unique<juce::PropertiesFile> (temporary.getFile(), ostrelSettingsOptions()));

    EXPECT_EQ (w.getPosition(), juce::Point<int> (220, 140));
    EXPECT_EQ (w.getDeviceManager()->getCurrentAudioDevice()->getName(), "Two channels");
    EXPECT_EQ ((float) processor().publicParameters.values[(size_t) parameterIndex (processor(), "ML Threshold")], -12.0f);

    // At the end the file holds the four keys, found by their own names.
    w.setTopLeftPosition (260, 180);
    window.reset();

    juce::PropertiesFile reread (temporary.getFile(), ostrelSettingsOptions());
    EXPECT_EQ (reread.getIntValue ("windowX"), 260);
    EXPECT_EQ (reread.getIntValue ("windowY"), 180);
    EXPECT_TRUE (reread.getValue ("audioSetup").contains ("Two channels"));
    EXPECT_NE (decodeFilterState (reread.getValue ("filterState")), nullptr);
}

//==============================================================================
// The application's settings file when it is damaged or cannot be written: nothing is lost
// without a word.

class SettingsFileOfTheWindow : public WindowTest
{
protected:
    testsupport::TemporaryFolder temporary { "ostrel-window-settings" };
    const juce::File root = temporary.getFile();
    const juce::File shared = root.getChildFile ("Vexamo");
    const juce::File file = shared.getChildFile ("Ostrel.prefs");
};

TEST_F (SettingsFileOfTheWindow, ADamagedFileIsKeptAndTheWindowStartsFromTheDefaults)
{
    const juce::String damaged = "<?xml version=\"1.0\"?>\n<PROPERTIES>\n  <VALUE name=\"windowX\" val=\"220\"/>\n  <VALUE name=\"filterSt";
    ASSERT_TRUE (shared.createDirectory());
    ASSERT_TRUE (file.replaceWithText (damaged, false, false, "\n"));

    auto& w = makeWindow (openOstrelSettingsFile (shared, root.getChildFile ("own")));

    const auto kept = shared.findChildFiles (juce::File::findFiles, false, "Ostrel.prefs.damaged-*");
    ASSERT_EQ (kept.size(), 1);
    EXPECT_TRUE (log.lines[0].contains (kept[0].getFullPathName())) << log.lines.joinIntoString ("\n");

    // Defaults: centred, on the default device, the processor as built.
    EXPECT_LE (std::abs (w.getBounds().getCentreX() - userArea().getCentreX()), 1);
    EXPECT_EQ (w.getDeviceManager()->getCurrentAudioDevice()->getName(), "Six channels");
    EXPECT_EQ (std::vector<int32_t> (processor().inputStateVector, processor().inputStateVector + 6), std::vector<int32_t> (6, -1));

    w.setTopLeftPosition (260, 180);
    window.reset();

    // The run's settings are in the file, the damaged one beside it as it was.
    juce::PropertiesFile reread (file, ostrelSettingsOptions());
    EXPECT_EQ (reread.getIntValue ("windowX"), 260);
    EXPECT_NE (decodeFilterState (reread.getValue ("filterState")), nullptr);
    EXPECT_EQ (kept[0].loadFileAsString(), damaged);
}

TEST_F (SettingsFileOfTheWindow, AFileThatCannotBeWrittenWhenTheWindowClosesIsReported)
{
    ASSERT_TRUE (shared.createDirectory());
    auto& w = makeWindow (openOstrelSettingsFile (shared, root.getChildFile ("own")));
    ASSERT_TRUE (file.existsAsFile());
    w.setTopLeftPosition (260, 180);

    // Root included: the folder takes no new file and the file cannot be replaced.
    const hosttest::ReadOnlyPath readOnlyFolder (shared);
    const hosttest::ReadOnlyPath readOnlyFile (file);

    if (! readOnlyFolder.holds())
        GTEST_SKIP() << readOnlyFolder.whyNot();

    log.lines.clear();
    window.reset();

    ASSERT_EQ (log.lines.size(), 1) << log.lines.joinIntoString ("\n");
    EXPECT_TRUE (log.lines[0].contains (file.getFullPathName())) << log.lines[0];
    EXPECT_TRUE (log.lines[0].contains (readOnlyFolder.reason())) << log.lines[0];
    EXPECT_TRUE (file.loadFileAsString().isEmpty()) << "the file is as it was";
}

//==============================================================================
TEST_F (MainWindow, RestoresTheProcessorStateBeforeTheDeviceRuns)
{
    makeWindow ({ { "filterState", filterStateText (savedState) } });

    auto& p = processor();
    EXPECT_EQ ((float) p.publicParameters.values[(size_t) parameterIndex (p, "ML Threshold")], -12.0f);
    EXPECT_EQ ((float) p.publicParameters.values[(size_t) parameterIndex (p, "Measurement Standard")], 1.0f);
    EXPECT_EQ (std::vector<int32_t> (p.inputStateVector, p.inputStateVector + 6), (std::vector<int32_t> { 2, 3, 0, 1, 5, 4 }));
    EXPECT_EQ (std::vector<int32_t> (p.outputStateVector, p.outputStateVector + 6), (std::vector<int32_t> { 0, 1, 2, 3, 4, 5 }));
}

struct UnusableStateCase
{
    const char* name;
    const char* text;
};

class UnusableFilterState : public WindowTest, public ::testing::WithParamInterface<UnusableStateCase> {};

TEST_P (UnusableFilterState, LeavesTheProcessorAtItsDefaults)
{
    makeWindow ({ { "filterState", GetParam().text } });

    auto& p = processor();
    const int threshold = parameterIndex (p, "ML Threshold");
    EXPECT_EQ ((float) p.publicParameters.values[(size_t) threshold], p.publicParameters.defaults[(size_t) threshold]);
    EXPECT_EQ (std::vector<int32_t> (p.inputStateVector, p.inputStateVector + 6), std::vector<int32_t> (6, -1));
}

INSTANTIATE_TEST_SUITE_P (Cases, UnusableFilterState,
    ::testing::Values (UnusableStateCase { "Empty", "" },
                       UnusableStateCase { "NotBase64", "<MYPLUGINSETTINGS MLThreshold=\"-12\"/>" },
                       UnusableStateCase { "EmptyBlock", "0." },
                       UnusableStateCase { "NotAProcessorState", "12.VMjLgjD....PVMjLg3D" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST_F (MainWindow, WritesTheFourKeysWhenItCloses)
{
    auto& w = makeWindow ({ { "audioSetup", setupXml ("Two channels") },
                            { "filterState", filterStateText (savedState) },
                            { "windowX", "300" },
                            { "windowY", "200" } });

    // What the user changed during the run is what is saved.
    processor().publicParameters.values[(size_t) parameterIndex (processor(), "ML Threshold")] = -14.0f;
    w.setTopLeftPosition (310, 210);
    window.reset();

    EXPECT_EQ (saved->getValue ("windowX"), "310");
    EXPECT_EQ (saved->getValue ("windowY"), "210");

    const auto setup = saved->getXmlValue ("audioSetup");
    ASSERT_NE (setup, nullptr);
    EXPECT_EQ (setup->getTagName(), "DEVICESETUP");
    EXPECT_EQ (setup->getStringAttribute ("deviceType"), "Ostrel test");
    EXPECT_EQ (setup->getStringAttribute ("audioOutputDeviceName"), "Two channels");
    EXPECT_EQ (setup->getStringAttribute ("audioInputDeviceName"), "Two channels");

    const auto state = decodeFilterState (saved->getValue ("filterState"));
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getTagName(), "MYPLUGINSETTINGS");
    EXPECT_EQ (state->getDoubleAttribute ("MLThreshold"), -14.0);
    EXPECT_EQ (state->getDoubleAttribute ("MeasurementStandard"), 1.0);
    EXPECT_EQ (state->getStringAttribute ("settingsInputLayout"), "2;3;0;1;5;4;");
}

TEST_F (MainWindow, SavesAnEmptyAudioSetupAfterARunOnTheDefaultDevice)
{
    makeWindow ({});
    ASSERT_EQ (window->getDeviceManager()->getCurrentAudioDevice()->getName(), "Six channels");
    window.reset();

    for (auto* key : { "windowX", "windowY", "audioSetup", "filterState" })
        EXPECT_TRUE (saved->containsKey (key)) << key;

    EXPECT_TRUE (saved->getValue ("audioSetup").isEmpty()) << saved->getValue ("audioSetup");
    EXPECT_EQ (saved->getXmlValue ("audioSetup"), nullptr);
}

TEST_F (MainWindow, OpensTheSavedDeviceAndTheDialogGetsItsChannelCounts)
{
    makeWindow ({ { "audioSetup", setupXml ("Two channels") } });

    EXPECT_TRUE (window->getDeviceOpenError().isEmpty()) << window->getDeviceOpenError();
    EXPECT_EQ (window->getDeviceManager()->getCurrentAudioDevice()->getName(), "Two channels");
    EXPECT_EQ (window->getAudioSettingsDialog(), nullptr);

    // The processor runs the device's channel counts; the dialog offers the six slots each way
    // all the same (see TheDialogOffersBothDevicesAndSixSlotsEachWayWithoutInputs).
    EXPECT_EQ (processor().getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor().getTotalNumOutputChannels(), 2);
}

TEST_F (MainWindow, ASavedDeviceThatIsGoneOpensTheDialogAtStart)
{
    auto& w = makeWindow ({ { "audioSetup", setupXml ("Unplugged device") } });

    EXPECT_FALSE (w.getDeviceOpenError().isEmpty());
    EXPECT_TRUE (log.lines.contains (w.getDeviceOpenError())) << log.lines.joinIntoString ("\n");

    // The saved set-up is not replaced by the default device.
    EXPECT_EQ (w.getDeviceManager()->getCurrentAudioDevice(), nullptr);

    auto* dialog = w.getAudioSettingsDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Audio Settings");
    EXPECT_TRUE (dialog->isCurrentlyModal());
    EXPECT_TRUE (dialog->isUsingNativeTitleBar());
    EXPECT_FALSE (dialog->isResizable());
    ASSERT_NE (dynamic_cast<TARNAudioDeviceSelectorComponent*> (dialog->getContentComponent()), nullptr);
    EXPECT_EQ (dialog->getContentComponent()->getBounds(), juce::Rectangle<int> (615, 610));
    EXPECT_LE (std::abs (dialog->getBounds().getCentreX() - userArea().getCentreX()), 1);
    EXPECT_LE (std::abs (dialog->getBounds().getCentreY() - userArea().getCentreY()), 1);

    // The main window is built all the same.
    EXPECT_EQ (w.getContent()->getChildComponent (0), &editor());
}

//==============================================================================
TEST_F (MainWindow, TheSettingsHookOpensANewDialogOnEveryCall)
{
    auto& w = makeWindow ({});
    auto& e = editor();

    EXPECT_EQ (e.audioSetupCallback, &showAudioSetup);
    EXPECT_EQ (e.audioSetupCallbackContext, &w);

    showAudioSetup (nullptr);
    EXPECT_EQ (countAudioSettingsDialogs(), 0);

    e.audioSetupCallback (e.audioSetupCallbackContext);
    EXPECT_EQ (countAudioSettingsDialogs(), 1);
    EXPECT_NE (w.getAudioSettingsDialog(), nullptr);

    e.audioSetupCallback (e.audioSetupCallbackContext);
    EXPECT_EQ (countAudioSettingsDialogs(), 2);

    window.reset();
    EXPECT_EQ (countAudioSettingsDialogs(), 0) << "the window closes every dialog it opened";
}

//==============================================================================
// Mended faults: the dialog works on the window's device manager, so it must be gone before the
// manager is; and a window in kiosk mode leaves it before it saves its position and goes.

class TeardownOrder : public WindowTest
{
protected:
    void managerDestroyed() override
    {
        dialogAliveWhenManagerWent = dialog != nullptr || other != nullptr;
        managerWent = true;
    }

    juce::Component::SafePointer<juce::DialogWindow> dialog, other;
    bool dialogAliveWhenManagerWent = false;
    bool managerWent = false;
};

TEST_F (TeardownOrder, TheDialogOpenedAtStartIsClosedBeforeTheDeviceManagerGoes)
{
    makeWindow ({ { "audioSetup", setupXml ("Unplugged device") } });
    dialog = window->getAudioSettingsDialog();
    ASSERT_NE (dialog, nullptr);

    window.reset();

    EXPECT_TRUE (managerWent);
    EXPECT_FALSE (dialogAliveWhenManagerWent);
    EXPECT_EQ (dialog, nullptr);
    EXPECT_EQ (countAudioSettingsDialogs(), 0);
}

TEST_F (TeardownOrder, TheDialogOpenedByTheSettingsButtonIsClosedBeforeTheDeviceManagerGoes)
{
    makeWindow ({});
    editor().audioSettingsButton.triggerClick();
    hosttest::drainMessages();
    dialog = window->getAudioSettingsDialog();
    ASSERT_NE (dialog, nullptr);

    window.reset();

    EXPECT_TRUE (managerWent);
    EXPECT_FALSE (dialogAliveWhenManagerWent);
    EXPECT_EQ (countAudioSettingsDialogs(), 0);
}

TEST_F (TeardownOrder, EveryDialogOpenedIsClosedBeforeTheDeviceManagerGoes)
{
    makeWindow ({});
    showAudioSetup (window.get());
    other = window->getAudioSettingsDialog();
    showAudioSetup (window.get());
    dialog = window->getAudioSettingsDialog();
    ASSERT_TRUE (dialog != nullptr && other != nullptr && dialog != other);

    window.reset();

    EXPECT_TRUE (managerWent);
    EXPECT_FALSE (dialogAliveWhenManagerWent);
    EXPECT_EQ (countAudioSettingsDialogs(), 0);
}

TEST_F (TeardownOrder, AWindowInKioskModeLeavesItAndSavesItsOwnPosition)
{
    auto& w = makeWindow ({ { "windowX", "240" }, { "windowY", "160" } });
    ASSERT_EQ (w.getPosition(), juce::Point<int> (240, 160));

    juce::ApplicationCommandTarget::InvocationInfo kiosk (CommandsListener::showFullScreenKioskMode);
    ASSERT_TRUE (w.getContent()->perform (kiosk));
    ASSERT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), &w);
    ASSERT_NE (w.getPosition(), juce::Point<int> (240, 160)) << "kiosk mode fills the screen";

    window.reset();

    EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), nullptr);
    EXPECT_EQ (saved->getValue ("windowX"), "240");
    EXPECT_EQ (saved->getValue ("windowY"), "160");
}

//==============================================================================
// Routing at start: the device runs the channels the restored layouts name, whatever channel set
// the saved device set-up holds (another run's, a smaller device's, none), and every slot measures
// and passes on exactly its own channel. The layouts themselves are never rewritten.

namespace
{
    juce::String levelsText (const juce::AudioBuffer<float>& block)
    {
        juce::StringArray levels;

        for (int c = 0; c < block.getNumChannels(); ++c)
            levels.add (juce::String (block.getSample (c, block.getNumSamples() - 1), 2));

        return "{" + levels.joinIntoString (",") + "}";
    }

    juce::String roundedMaxTruePeaks (OstrelAudioProcessor& processor)
    {
        juce::StringArray peaks;

        for (auto p : processor.copyForDisplay().meterValues.maxTruePeaks)
            peaks.add (juce::String (std::round (p)));

        return "{" + peaks.joinIntoString (",") + "}";
    }
}

struct StartRoutingCase
{
    const char* name;
    const char* audioSetup;                 // null: none saved (the default device)
    const char* inputLayout;
    const char* outputLayout;
    const char* device;
    const char* activeIn;
    const char* activeOut;
    const char* outputs;                    // what each device output carries (input k plays k / 10)
    const char* meters;                     // the slots' true-peak maxima in whole dBTP

    friend void PrintTo (const StartRoutingCase& c, std::ostream* os) { *os << c.name; }
};

class StartRouting : public WindowTest, public ::testing::WithParamInterface<StartRoutingCase> {};

TEST_P (StartRouting, TheDeviceRunsTheLayoutsChannelsAndEverySlotGetsItsOwn)
{
    const auto& c = GetParam();
    const auto state = filterStateText ("<MYPLUGINSETTINGS settingsInputLayout=\"" + juce::String (c.inputLayout)
                                        + "\" settingsOutputLayout=\"" + juce::String (c.outputLayout) + "\"/>");

    if (c.audioSetup != nullptr)
        makeWindow ({ { "audioSetup", c.audioSetup }, { "filterState", state } });
    else
        makeWindow ({ { "filterState", state } });

    ASSERT_TRUE (window->getDeviceOpenError().isEmpty()) << window->getDeviceOpenError();
    auto* device = hosttest::asFakeDevice (window->getDeviceManager()->getCurrentAudioDevice());
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), c.device);
    EXPECT_EQ (hosttest::bitsText (device->getActiveInputChannels()), c.activeIn);
    EXPECT_EQ (hosttest::bitsText (device->getActiveOutputChannels()), c.activeOut);

    // Input k plays a constant k / 10; a few blocks settle the true-peak filters, the meters are
    // cleared, and a few more blocks show what each slot gets.
    juce::AudioBuffer<float> inputs (device->getInputChannelNames().size(), device->getCurrentBufferSizeSamples());
    juce::AudioBuffer<float> outputs (device->getOutputChannelNames().size(), device->getCurrentBufferSizeSamples());

    for (int k = 0; k < inputs.getNumChannels(); ++k)
        juce::FloatVectorOperations::fill (inputs.getWritePointer (k), 0.1f * (float) (k + 1), inputs.getNumSamples());

    for (int pass = 0; pass < 2; ++pass)
    {
        processor().onResetPressed();

        for (int b = 0; b < 4; ++b)
            ASSERT_TRUE (device->runBlock (inputs, outputs));
    }

    EXPECT_EQ (levelsText (outputs), c.outputs);
    EXPECT_EQ (roundedMaxTruePeaks (processor()), c.meters);

    window.reset();

    const auto saved = decodeFilterState (this->saved->getValue ("filterState"));
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("settingsInputLayout"), c.inputLayout);
    EXPECT_EQ (saved->getStringAttribute ("settingsOutputLayout"), c.outputLayout);

    if (c.audioSetup == nullptr)
    {
        EXPECT_TRUE (this->saved->getValue ("audioSetup").isEmpty()) << "the default device stays the default";
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, StartRouting,
    ::testing::Values (
        // L measures input 6 and R input 2, and goes out on output 4 (R on output 1); the saved
        // set-up still holds the two channels of a run on a smaller device.
        StartRoutingCase { "MasksOfAnotherRun", "<DEVICESETUP deviceType=\"Ostrel test\" audioOutputDeviceName=\"Six channels\" "
                                                "audioInputDeviceName=\"Six channels\" audioDeviceInChans=\"11\" audioDeviceOutChans=\"11\"/>",
                           "5;1;-1;-1;-1;-1;", "3;0;-1;-1;-1;-1;", "Six channels", "{1,5}", "{0,3}",
                           "{0.20,0.00,0.00,0.60,0.00,0.00}", "{-4,-14,-70,-70,-70,-70}" },
        StartRoutingCase { "NoSavedSetup", nullptr,
                           "5;1;-1;-1;-1;-1;", "3;0;-1;-1;-1;-1;", "Six channels", "{1,5}", "{0,3}",
                           "{0.20,0.00,0.00,0.60,0.00,0.00}", "{-4,-14,-70,-70,-70,-70}" },
        StartRoutingCase { "SetupWithoutMasks", "<DEVICESETUP deviceType=\"Ostrel test\" audioOutputDeviceName=\"Six channels\" "
                                                "audioInputDeviceName=\"Six channels\"/>",
                           "5;1;-1;-1;-1;-1;", "3;0;-1;-1;-1;-1;", "Six channels", "{1,5}", "{0,3}",
                           "{0.20,0.00,0.00,0.60,0.00,0.00}", "{-4,-14,-70,-70,-70,-70}" },
        StartRoutingCase { "FullLayoutOverTheMasksOfASmallerDevice", "<DEVICESETUP deviceType=\"Ostrel test\" audioOutputDeviceName=\"Six channels\" "
                                                                     "audioInputDeviceName=\"Six channels\" audioDeviceInChans=\"11\" audioDeviceOutChans=\"11\"/>",
                           "0;1;2;3;4;5;", "0;1;2;3;4;5;", "Six channels", "{0,1,2,3,4,5}", "{0,1,2,3,4,5}",
                           "{0.10,0.20,0.30,0.40,0.50,0.60}", "{-20,-14,-10,-8,-6,-4}" },
        // A device smaller than the layouts runs the channels it has; the others stay in the
        // layouts for the device that has them.
        StartRoutingCase { "SmallerDevice", "<DEVICESETUP deviceType=\"Ostrel test\" audioOutputDeviceName=\"Two channels\" "
                                            "audioInputDeviceName=\"Two channels\"/>",
                           "5;1;-1;-1;-1;-1;", "3;0;-1;-1;-1;-1;", "Two channels", "{1}", "{0}",
                           "{0.20,0.00}", "{-70,-14,-70,-70,-70,-70}" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// A run with an output device only (reached with a JACK server that restarted: the user chose the
// output and left the input empty) leaves the meter without inputs. The dialog must still offer
// the input device and six slots each way, or the inputs could never be chosen again.
TEST_F (MainWindow, TheDialogOffersBothDevicesAndSixSlotsEachWayWithoutInputs)
{
    TARNStandaloneFilterWindow::deviceManagerMaker = []
    {
        auto manager = std::make_unique<juce::AudioDeviceManager>();
        manager->addAudioDeviceType (std::make_unique<hosttest::FakeDeviceType> ("Fake", true, hosttest::standardDevices()));
        return manager;
    };

    auto& w = makeWindow ({ { "audioSetup", "<DEVICESETUP deviceType=\"Fake\" audioOutputDeviceName=\"Six\" audioInputDeviceName=\"\"/>" },
                            { "filterState", filterStateText (savedState) } });
    ASSERT_TRUE (w.getDeviceOpenError().isEmpty()) << w.getDeviceOpenError();
    ASSERT_EQ (processor().getTotalNumInputChannels(), 0);

    showAudioSetup (&w);
    hosttest::drainMessages();

    auto* dialog = w.getAudioSettingsDialog();
    ASSERT_NE (dialog, nullptr);
    auto* panel = dynamic_cast<TARNAudioDeviceSelectorComponent*> (dialog->getContentComponent())->getSettingsPanel();
    ASSERT_NE (panel, nullptr);

    ASSERT_NE (panel->getInputDeviceCombo(), nullptr);
    EXPECT_EQ (panel->getInputDeviceLabel()->getText(), "Input:");
    EXPECT_TRUE (panel->getInputDeviceCombo()->isVisible());
    EXPECT_EQ (panel->getOutputDeviceCombo()->getText(), "Six");

    for (auto* selector : { panel->getInputChannelSelector(), panel->getOutputChannelSelector() })
    {
        ASSERT_NE (selector, nullptr);

        for (int slot = 0; slot < 6; ++slot)
            EXPECT_TRUE (selector->getSlotCombo (slot)->isVisible()) << "slot " << slot;
    }

    // The restored input layout is kept while the device has no inputs.
    EXPECT_EQ (std::vector<int32_t> (processor().inputStateVector, processor().inputStateVector + 6), (std::vector<int32_t> { 2, 3, 0, 1, 5, 4 }));

    // The user chooses the input device again: the inputs are back, in the identity layout.
    auto& inputCombo = *panel->getInputDeviceCombo();
    inputCombo.setSelectedId (1);
    ASSERT_EQ (inputCombo.getText(), "Six");
    hosttest::drainMessages();

    EXPECT_EQ (hosttest::bitsText (w.getDeviceManager()->getCurrentAudioDevice()->getActiveInputChannels()), "{0,1,2,3,4,5}");
    EXPECT_EQ (processor().getTotalNumInputChannels(), 6);
    EXPECT_EQ (std::vector<int32_t> (processor().inputStateVector, processor().inputStateVector + 6), (std::vector<int32_t> { 0, 1, 2, 3, 4, 5 }));
}

//==============================================================================
// A device type switch that opens nothing (the type's device is held by another program, or the
// type has no devices) leaves the saved set-up naming the devices the routing was made for: the
// window saves those at quit with the routing, and the next start opens them with it.
struct NothingOpensCase
{
    const char* name;
    const char* type;
    const char* alert;

    friend void PrintTo (const NothingOpensCase& c, std::ostream* os) { *os << c.name; }
};

class TypeSwitchThatOpensNothing : public WindowTest, public ::testing::WithParamInterface<NothingOpensCase> {};

TEST_P (TypeSwitchThatOpensNothing, KeepsTheSavedSetUpAndTheRoutingForTheNextStart)
{
    const auto& c = GetParam();

    TARNStandaloneFilterWindow::deviceManagerMaker = []
    {
        auto manager = std::make_unique<juce::AudioDeviceManager>();
        manager->addAudioDeviceType (std::make_unique<hosttest::FakeDeviceType> ("Fake", true, hosttest::standardDevices()));

        auto held = hosttest::deviceSpec ("Held");
        held.creationError = "Held is in use by another program";
        manager->addAudioDeviceType (std::make_unique<hosttest::FakeDeviceType> ("Held", false, std::vector<hosttest::FakeDeviceSpec> { held }));
        manager->addAudioDeviceType (std::make_unique<hosttest::FakeDeviceType> ("Empty", true, std::vector<hosttest::FakeDeviceSpec>()));
        return manager;
    };

    const juce::String setup = "<DEVICESETUP deviceType=\"Fake\" audioOutputDeviceName=\"Eight\" audioInputDeviceName=\"Eight\"/>";
    const auto state = filterStateText ("<MYPLUGINSETTINGS settingsInputLayout=\"7;1;-1;-1;-1;-1;\" settingsOutputLayout=\"6;-1;-1;-1;-1;-1;\"/>");
    hosttest::AlertCapture alerts;

    auto& w = makeWindow ({ { "audioSetup", setup }, { "filterState", state } });
    ASSERT_TRUE (w.getDeviceOpenError().isEmpty()) << w.getDeviceOpenError();
    ASSERT_EQ (hosttest::bitsText (w.getDeviceManager()->getCurrentAudioDevice()->getActiveInputChannels()), "{1,7}");

    showAudioSetup (&w);
    hosttest::drainMessages();
    auto* dialog = w.getAudioSettingsDialog();
    ASSERT_NE (dialog, nullptr);
    auto* content = dynamic_cast<TARNAudioDeviceSelectorComponent*> (dialog->getContentComponent());
    ASSERT_NE (content, nullptr);
    auto& typeCombo = *content->getTypeCombo();

    for (int i = 0; i < typeCombo.getNumItems(); ++i)
        if (typeCombo.getItemText (i) == c.type)
            typeCombo.setSelectedId (typeCombo.getItemId (i));

    hosttest::drainMessages();

    ASSERT_EQ (w.getDeviceManager()->getCurrentAudioDeviceType(), c.type);
    EXPECT_EQ (w.getDeviceManager()->getCurrentAudioDevice(), nullptr);

    if (juce::String (c.alert).isEmpty())
    {
        EXPECT_TRUE (alerts.alerts.empty());
    }
    else
    {
        ASSERT_EQ (alerts.alerts.size(), 1u);
        EXPECT_EQ (alerts.alerts[0].message, c.alert);
    }

    // The dialog shows the chosen type, with no device running and the routing's slots.
    ASSERT_NE (content->getSettingsPanel(), nullptr);
    EXPECT_EQ (typeCombo.getText(), c.type);
    EXPECT_EQ (content->getSettingsPanel()->getSampleRateCombo(), nullptr);
    EXPECT_EQ (content->getSettingsPanel()->getInputChannelSelector()->getSlotCombo (0)->getText(), "<< channel 8 unavailable >>");

    window.reset();

    const auto savedSetup = saved->getXmlValue ("audioSetup");
    ASSERT_NE (savedSetup, nullptr) << saved->getValue ("audioSetup");
    EXPECT_EQ (savedSetup->getStringAttribute ("deviceType"), "Fake");
    EXPECT_EQ (savedSetup->getStringAttribute ("audioInputDeviceName"), "Eight");
    EXPECT_EQ (savedSetup->getStringAttribute ("audioOutputDeviceName"), "Eight");

    const auto savedState = decodeFilterState (saved->getValue ("filterState"));
    ASSERT_NE (savedState, nullptr);
    EXPECT_EQ (savedState->getStringAttribute ("settingsInputLayout"), "7;1;-1;-1;-1;-1;");
    EXPECT_EQ (savedState->getStringAttribute ("settingsOutputLayout"), "6;-1;-1;-1;-1;-1;");

    // The next start opens the devices the routing was made for, with its channels.
    const auto savedKeys = saved;
    saved = std::make_shared<juce::PropertySet> (true);
    auto& again = makeWindow ({ { "audioSetup", savedKeys->getValue ("audioSetup") }, { "filterState", savedKeys->getValue ("filterState") } });
    ASSERT_TRUE (again.getDeviceOpenError().isEmpty()) << again.getDeviceOpenError();
    auto* device = again.getDeviceManager()->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "Eight");
    EXPECT_EQ (hosttest::bitsText (device->getActiveInputChannels()), "{1,7}");
    EXPECT_EQ (hosttest::bitsText (device->getActiveOutputChannels()), "{6}");
}

INSTANTIATE_TEST_SUITE_P (Cases, TypeSwitchThatOpensNothing,
    ::testing::Values (NothingOpensCase { "DeviceHeldByAnotherProgram", "Held", "Held is in use by another program" },
                       NothingOpensCase { "TypeWithoutDevices", "Empty", "" }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// "Window is always on top" reaches the window manager: the main window carries its "above"
// state (_NET_WM_STATE_ABOVE, read with xprop) while the setting is on, and loses it when off.

namespace
{
    /** The window manager's state atoms of the window's native window, as xprop reads them. */
    juce::String windowManagerState (juce::Component& window)
    {
        auto* peer = window.getPeer();

        if (peer == nullptr)
            return "(no native window)";

        const auto id = "0x" + juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle());
        juce::ChildProcess xprop;

        if (! xprop.start (juce::StringArray { "xprop", "-id", id, "_NET_WM_STATE" }))
            return "(xprop did not start)";

        return xprop.readAllProcessOutput();
    }

    bool isAbove (juce::Component& window) { return windowManagerState (window).contains ("_NET_WM_STATE_ABOVE"); }

    /** Runs the message loop (the editor's refresh ticks among it) until the window's state is
        the one expected, for up to three seconds. */
    bool becomesAbove (juce::Component& window, bool expected)
    {
        for (int i = 0; i < 60; ++i)
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

            if (isAbove (window) == expected)
                return true;
        }

        return false;
    }
}

TEST_F (MainWindow, AlwaysOnTopPutsTheWindowAboveOthersAndTakesItBack)
{
    if (! juce::File ("/usr/bin/xprop").existsAsFile())
        GTEST_SKIP() << "xprop (x11-utils) is not installed";

    auto& w = makeWindow ({});
    ASSERT_TRUE (showAndActivate (w));
    const auto position = w.getScreenPosition();
    ASSERT_TRUE (becomesAbove (w, false)) << windowManagerState (w);

    // As the user ticks the box on the settings page, and later unticks it. (The framework makes
    // the native window anew, which the window manager frames and places.)
    editor().alwaysOnTopToggle.triggerClick();
    EXPECT_TRUE (becomesAbove (w, true)) << windowManagerState (w);
    ASSERT_TRUE (waitUntilPlaced (w));
    EXPECT_TRUE (w.isAlwaysOnTop());
    EXPECT_TRUE (w.isVisible() && w.isOnDesktop());
    EXPECT_EQ (w.getContent()->getChildComponent (0), &editor());
    EXPECT_EQ (w.getScreenPosition(), position) << "the window stays where it was";

    editor().alwaysOnTopToggle.triggerClick();
    EXPECT_TRUE (becomesAbove (w, false)) << windowManagerState (w);
    ASSERT_TRUE (waitUntilPlaced (w));
    EXPECT_FALSE (w.isAlwaysOnTop());
    EXPECT_TRUE (w.isVisible() && w.isOnDesktop());
    EXPECT_EQ (w.getScreenPosition(), position);
}

TEST_F (MainWindow, AWindowRestoredWithAlwaysOnTopIsAboveOthers)
{
    if (! juce::File ("/usr/bin/xprop").existsAsFile())
        GTEST_SKIP() << "xprop (x11-utils) is not installed";

    auto& w = makeWindow ({ { "filterState", filterStateText ("<MYPLUGINSETTINGS AlwaysOnTop=\"1\"/>") } });
    ASSERT_TRUE (showAndActivate (w));

    EXPECT_TRUE (becomesAbove (w, true)) << windowManagerState (w);
    EXPECT_TRUE (w.isAlwaysOnTop());
}


//==============================================================================
// The framework changes "always on top" under X by making the native window anew, which the
// window manager frames where the window asks to be: the window must keep its place and size
// through any number of switches and starts, and kiosk mode must stay kiosk mode. Switched as
// the user does, with a click on the check box of the settings page; places as the X server has
// them once the window manager has settled.

class AlwaysOnTopUnderTheWindowManager : public WindowTest
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();

        if (! IsSkipped() && ! (hasXTool ("xprop") && hasXTool ("xwininfo") && hasXTool ("xdotool")))
            GTEST_SKIP() << "xprop, xwininfo (x11-utils) or xdotool is not installed";
    }

    /** A click on the check box, then the message loop until the window manager has the window
        in the state the box now shows, and has placed the window made anew; whether it came. */
    ::testing::AssertionResult switchAlwaysOnTop (TARNStandaloneFilterWindow& w)
    {
        editor().pageTabBar.setCurrentTabIndex (2);   // the settings page
        hosttest::drainMessages();
        const bool wasOn = editor().alwaysOnTopToggle.getToggleState();

        clickOnScreen (serverCentreOf (editor().alwaysOnTopToggle, w));

        if (! waitFor ([&] { return editor().alwaysOnTopToggle.getToggleState() != wasOn; }))
            return ::testing::AssertionFailure() << "the click did not switch the box";

        if (! becomesAbove (w, ! wasOn))
            return ::testing::AssertionFailure() << "the window manager did not follow";

        return waitUntilPlaced (w);
    }
};

TEST_F (AlwaysOnTopUnderTheWindowManager, FiveSwitchesLeaveTheWindowWhereItWas)
{
    auto& w = makeWindow ({ { "windowX", "200" }, { "windowY", "150" } });
    ASSERT_TRUE (showAsTheApplicationDoes (w));
    const auto before = settledServerBounds (w);
    const auto frameCorner = serverFrameCorner (w);
    ASSERT_EQ (frameCorner, juce::Point<int> (200, 150)) << "the saved place is the frame's corner";

    for (int i = 1; i <= 5; ++i)
    {
        ASSERT_TRUE (switchAlwaysOnTop (w)) << "switch " << i << ": " << windowManagerState (w);
        EXPECT_EQ (settledServerBounds (w), before) << "after switch " << i;
        EXPECT_EQ (serverFrameCorner (w), frameCorner) << "after switch " << i;
        // The framework may hear of the window manager's last move only with the next event
        // from the X server: the user's pointer moves on.
        runXTool ({ "xdotool", "mousemove", "5", "5" });
        runXTool ({ "xdotool", "mousemove", juce::String (before.getCentreX()), juce::String (before.getCentreY()) });
        waitFor ([&] { return w.getScreenBounds() == before; }, 2000);
        EXPECT_EQ (w.getScreenBounds(), before) << "the window knows where it is (it saves that), after switch " << i;
    }

    EXPECT_TRUE (w.isAlwaysOnTop());
    window.reset();
    EXPECT_EQ (saved->getValue ("windowX"), "200");
    EXPECT_EQ (saved->getValue ("windowY"), "150");
}

TEST_F (AlwaysOnTopUnderTheWindowManager, StartsWithTheSettingSavedEndWhereSaved)
{
    juce::String x = "200", y = "150";
    auto state = filterStateText ("<MYPLUGINSETTINGS AlwaysOnTop=\"1\"/>");

    // Each start from what the one before saved.
    for (int start = 1; start <= 3; ++start)
    {
        auto& w = makeWindow ({ { "windowX", x }, { "windowY", y }, { "filterState", state } });
        ASSERT_TRUE (showAsTheApplicationDoes (w));
        ASSERT_TRUE (becomesAbove (w, true)) << windowManagerState (w);
        settledServerBounds (w);

        EXPECT_EQ (serverFrameCorner (w), juce::Point<int> (200, 150)) << "start " << start;
        EXPECT_EQ (serverBounds (w).getWidth(), 729);
        EXPECT_EQ (serverBounds (w).getHeight(), 472);

        window.reset();
        hosttest::drainMessages();
        x = saved->getValue ("windowX");
        y = saved->getValue ("windowY");
        state = saved->getValue ("filterState");
        EXPECT_EQ (x + "," + y, "200,150") << "saved after start " << start;
    }
}

TEST_F (AlwaysOnTopUnderTheWindowManager, ASwitchInKioskModeKeepsKioskMode)
{
    auto& w = makeWindow ({ { "windowX", "200" }, { "windowY", "150" } });
    ASSERT_TRUE (showAsTheApplicationDoes (w));
    const auto before = settledServerBounds (w);
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;

    ASSERT_TRUE (w.getContent()->perform (juce::ApplicationCommandTarget::InvocationInfo (CommandsListener::showFullScreenKioskMode)));
    ASSERT_EQ (settledServerBounds (w), screen) << "kiosk mode fills the screen";

    for (int i = 1; i <= 2; ++i)
    {
        ASSERT_TRUE (switchAlwaysOnTop (w)) << "switch " << i << ": " << windowManagerState (w);
        EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), &w);
        EXPECT_EQ (settledServerBounds (w), screen) << "still filling the screen after switch " << i;
    }

    if (HasFailure())
        saveScreenshot ("ostrel-kiosk-after-always-on-top");

    // Leaving kiosk mode brings the window back to its place.
    ASSERT_TRUE (w.getContent()->perform (juce::ApplicationCommandTarget::InvocationInfo (CommandsListener::showFullScreenKioskMode)));
    EXPECT_EQ (settledServerBounds (w), before);
}

//==============================================================================
// A window the user has maximised (a double click on the window manager's title bar) stays
// maximised through a switch of "always on top", and its restore brings back the size and place
// it had before; a maximised window saves the place it goes back to, since the next start shows
// the window at the editor's size.

namespace
{
    bool isMaximised (juce::Component& window)
    {
        const auto state = windowManagerState (window);
        return state.contains ("_NET_WM_STATE_MAXIMIZED_VERT") && state.contains ("_NET_WM_STATE_MAXIMIZED_HORZ");
    }

    /** A double click in the middle of the window manager's title bar, as a user maximises or
        restores a window; then the message loop until the window manager has it so. */
    bool doubleClickTitleBar (juce::Component& window, bool maximisedAfter)
    {
        const auto id = nativeWindowId (window);
        const auto frame = frameExtents (id);
        const auto inside = serverBounds (id);
        const juce::Point<int> title (inside.getCentreX(), inside.getY() - frame.getTop() / 2);

        runXTool ({ "xdotool", "mousemove", juce::String (title.x), juce::String (title.y), "click", "--repeat", "2", "--delay", "80", "1" });
        return waitFor ([&] { return isMaximised (window) == maximisedAfter; }, 3000);
    }
}

TEST_F (AlwaysOnTopUnderTheWindowManager, AMaximisedWindowStaysMaximisedAndRestoresToItsFormerSize)
{
    auto& w = makeWindow ({ { "windowX", "200" }, { "windowY", "150" } });
    ASSERT_TRUE (showAsTheApplicationDoes (w));
    const auto before = settledServerBounds (w);
    ASSERT_EQ (serverFrameCorner (w), juce::Point<int> (200, 150));

    ASSERT_TRUE (doubleClickTitleBar (w, true)) << windowManagerState (w);
    const auto full = settledServerBounds (w);
    ASSERT_GT (full.getWidth(), before.getWidth());

    // On, then off, each while maximised.
    for (int i = 1; i <= 2; ++i)
    {
        ASSERT_TRUE (switchAlwaysOnTop (w)) << "switch " << i << ": " << windowManagerState (w);
        EXPECT_TRUE (waitFor ([&] { return isMaximised (w); }, 3000)) << "after switch " << i << ": " << windowManagerState (w);
        EXPECT_EQ (settledServerBounds (w), full) << "after switch " << i;

        if (HasFailure())
            saveScreenshot ("ostrel-maximised-after-always-on-top");

        // The title bar's restore brings back the former size and place; maximised again for the
        // next switch.
        ASSERT_TRUE (doubleClickTitleBar (w, false)) << "after switch " << i << ": " << windowManagerState (w);
        EXPECT_EQ (settledServerBounds (w), before) << "restored after switch " << i;
        ASSERT_TRUE (doubleClickTitleBar (w, true)) << windowManagerState (w);
        settledServerBounds (w);
    }

    ASSERT_TRUE (switchAlwaysOnTop (w)) << windowManagerState (w);
    ASSERT_TRUE (waitFor ([&] { return isMaximised (w); }, 3000)) << windowManagerState (w);
    settledServerBounds (w);

    // Quitting while maximised (and above others): the place the window goes back to.
    window.reset();
    EXPECT_EQ (saved->getValue ("windowX") + "," + saved->getValue ("windowY"), "200,150");
}

//==============================================================================
// "Save report" with the name of a report that exists, in the framework's own save dialog (the
// system offers none here), as a user works it with mouse and keys under the window manager: the
// "file already exists" question must stay in view while it is open, and no key may answer it
// unseen. A click back into the save dialog (to type another name), then Enter, must leave the
// old report as it was; a click on the meter's window must not hide the question.

namespace
{
    /** The desktop's windows from bottom to top, as the window manager stacks them. */
    juce::StringArray stackingOrder()
    {
        const auto text = runXTool ({ "xprop", "-root", "_NET_CLIENT_LIST_STACKING" });
        juce::StringArray ids;
        ids.addTokens (text.fromFirstOccurrenceOf ("#", false, false), ",", {});
        ids.trim();
        ids.removeEmptyStrings();

        for (auto& id : ids)
            id = "0x" + juce::String::toHexString (id.getHexValue64());

        return ids;
    }

    /** The topmost window on show, of the given type. */
    template <typename Type>
    Type* findShownWindow()
    {
        for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
            if (auto* window = dynamic_cast<Type*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                if (window->isShowing())
                    return window;

        return nullptr;
    }

    juce::TextEditor* findTextEditor (juce::Component& component)
    {
        if (auto* editor = dynamic_cast<juce::TextEditor*> (&component))
            return editor;

        for (auto* child : component.getChildren())
            if (auto* editor = findTextEditor (*child))
                return editor;

        return nullptr;
    }

    void pressKeys (const char* keys)   { runXTool ({ "xdotool", "key", keys }); }
    void typeText (const juce::String& text) { runXTool ({ "xdotool", "type", "--delay", "20", text }); }

    /** Whether the question is shown where the user sees it: on show, in front of everything in
        its native window, and that window the top of the window manager's stack. */
    bool questionInView (juce::AlertWindow& question)
    {
        auto* peer = question.getPeer();

        if (peer == nullptr || ! question.isShowing())
            return false;

        const auto order = stackingOrder();
        const auto id = nativeWindowId (question);
        const auto centre = peer->getComponent().getLocalPoint (&question, question.getLocalBounds().getCentre());

        return order.size() > 0 && order[order.size() - 1] == id
               && peer->getComponent().getComponentAt (centre) != nullptr
               && (question.isParentOf (peer->getComponent().getComponentAt (centre))
                   || peer->getComponent().getComponentAt (centre) == &question);
    }
}

struct OverwriteCase
{
    const char* name;
    bool alwaysOnTop;
};

class ReportOverwriteQuestion : public WindowTest, public ::testing::WithParamInterface<OverwriteCase>
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();

        if (IsSkipped())
            return;

        if (! (hasXTool ("xprop") && hasXTool ("xwininfo") && hasXTool ("xdotool")))
            GTEST_SKIP() << "xprop, xwininfo (x11-utils) or xdotool is not installed";

        if (juce::FileChooser::isPlatformDialogAvailable())
            GTEST_SKIP() << "the system's own save dialog (zenity or kdialog) asks its own question here";

        // In /tmp whatever TMPDIR says: the question shows the report's whole path, and a short
        // one keeps it narrow enough for the meter to show beside the save dialog.
        // (Its random part is in a proportional font: the shorter the rest, the less it matters.)
        reportsFolder = std::make_unique<testsupport::TemporaryFolder> ("o", juce::File ("/tmp"));
        reportsRoot = reportsFolder->getFile();
        folder = reportsRoot.getChildFile ("a folder with a name long enough to need more than one line in the question");
        ASSERT_TRUE (folder.createDirectory());
        report = folder.getChildFile ("Loudness report.txt");
        ASSERT_TRUE (report.replaceWithText (oldReport));
    }

    void TearDown() override
    {
        // Whatever is still open goes with the window.
        WindowTest::TearDown();
        reportsFolder.reset();
    }

    /** The meter's window as the application shows it, with "always on top" as the case has it. */
    TARNStandaloneFilterWindow& showMeter()
    {
        auto state = filterStateText (GetParam().alwaysOnTop ? "<MYPLUGINSETTINGS AlwaysOnTop=\"1\"/>"
                                                             : "<MYPLUGINSETTINGS AlwaysOnTop=\"0\"/>");
        auto& w = makeWindow ({ { "filterState", state } });
        EXPECT_TRUE (showAsTheApplicationDoes (w));
        EXPECT_TRUE (becomesAbove (w, GetParam().alwaysOnTop)) << windowManagerState (w);
        settledServerBounds (w);
        return w;
    }

    /** Save report, the existing report's path typed into the save dialog, Enter (to its
        folder), Enter (save): the save dialog and its question, or nulls. */
    std::pair<juce::FileChooserDialogBox*, juce::AlertWindow*> askToOverwrite (TARNStandaloneFilterWindow& w)
    {
        editor().pageTabBar.setCurrentTabIndex (1);   // the statistics page
        hosttest::drainMessages();
        clickOnScreen (serverCentreOf (editor().saveReportButton, w));

        if (! waitFor ([] { return findShownWindow<juce::FileChooserDialogBox>() != nullptr; }))
            return {};

        auto* dialog = findShownWindow<juce::FileChooserDialogBox>();
        settledServerBounds (*dialog);
        nameBox = findTextEditor (*dialog);

        if (nameBox == nullptr)
            return {};

        clickOnScreen (serverCentreOf (*nameBox, *dialog));
        pressKeys ("ctrl+a");
        typeText (report.getFullPathName());
        pressKeys ("Return");

        if (! waitFor ([&] { return nameBox->getText() == report.getFileName(); }))
            return {};

        pressKeys ("Return");

        if (! waitFor ([] { return findShownWindow<juce::AlertWindow>() != nullptr; }))
            return { dialog, nullptr };

        // The question can make the dialog grow round it.
        EXPECT_TRUE (waitUntilPlaced (*dialog));
        return { dialog, findShownWindow<juce::AlertWindow>() };
    }

    const juce::String oldReport = "the old report\r\n";
    std::unique_ptr<testsupport::TemporaryFolder> reportsFolder;
    juce::File reportsRoot, folder, report;
    juce::TextEditor* nameBox = nullptr;
};

TEST_P (ReportOverwriteQuestion, AClickBackIntoTheSaveDialogThenEnterOverwritesNothing)
{
    auto& w = showMeter();
    auto [dialog, question] = askToOverwrite (w);
    ASSERT_NE (dialog, nullptr);
    ASSERT_NE (question, nullptr) << "Save with the name of an existing file asks first";
    EXPECT_TRUE (waitFor ([&] { return questionInView (*question); })) << stackingOrder().joinIntoString (" ");

    // Back into the save dialog, to type another name: the click answers the question ("Cancel").
    // Then Enter.
    juce::Component::SafePointer<juce::AlertWindow> firstQuestion (question);
    ASSERT_TRUE (waitUntilPlaced (*dialog));
    clickOnScreen (serverCentreOf (*nameBox, *dialog));
    ASSERT_TRUE (waitFor ([&] { return firstQuestion == nullptr || ! firstQuestion->isShowing(); }))
        << "a click on the name box answers the question: " << stackingOrder().joinIntoString (" ");
    hosttest::drainMessages();
    ASSERT_EQ (findShownWindow<juce::AlertWindow>(), nullptr) << "the click reached the name box (not the Save button)";
    ASSERT_TRUE (nameBox->hasKeyboardFocus (true)) << "the click reached the name box";

    pressKeys ("Return");

    // Enter saves under the same name again, which asks again, in view; nothing is written.
    auto askedAgain = [&]
    {
        auto* shown = findShownWindow<juce::AlertWindow>();
        return shown != nullptr && shown != firstQuestion.getComponent();
    };

    waitFor ([&] { return askedAgain() || report.loadFileAsString() != oldReport; });
    EXPECT_EQ (report.loadFileAsString(), oldReport) << "overwritten without a visible confirmation";
    ASSERT_TRUE (askedAgain());
    auto* again = findShownWindow<juce::AlertWindow>();
    EXPECT_TRUE (waitFor ([&] { return questionInView (*again); })) << stackingOrder().joinIntoString (" ");
    if (HasFailure())
        saveScreenshot ("ostrel-overwrite-question-asked-again");

    // Escape answers "Cancel", and the save dialog's Escape closes it: the old report stays.
    pressKeys ("Escape");
    ASSERT_TRUE (waitFor ([] { return findShownWindow<juce::AlertWindow>() == nullptr; }));
    pressKeys ("Escape");
    EXPECT_TRUE (waitFor ([] { return findShownWindow<juce::FileChooserDialogBox>() == nullptr; }));
    EXPECT_EQ (report.loadFileAsString(), oldReport);
}

TEST_P (ReportOverwriteQuestion, AClickOnTheMeterLeavesTheQuestionInViewAndEnterAnswersItThere)
{
    // A short name, so that the question leaves the save dialog (centred on the meter) at its
    // own size and the meter's edges show beside it.
    report = reportsRoot.getChildFile ("Loudness report.txt");
    ASSERT_TRUE (report.replaceWithText (oldReport));

    auto& w = showMeter();
    auto [dialog, question] = askToOverwrite (w);
    ASSERT_NE (dialog, nullptr);
    ASSERT_NE (question, nullptr);

    // A click on the meter's window beside the save dialog.
    ASSERT_TRUE (waitUntilPlaced (w));
    ASSERT_TRUE (waitUntilPlaced (*dialog));
    // (A point of the meter's left or right edge that the dialog leaves uncovered.)
    const auto meter = serverBounds (w);
    const auto dialogBounds = serverBounds (*dialog);
    juce::Optional<juce::Point<int>> besideTheDialog;

    for (int y = meter.getY() + 100; y < meter.getBottom() - 10 && ! besideTheDialog.hasValue(); y += 20)
        for (const int x : { meter.getX() + 10, meter.getRight() - 10 })
            if (! besideTheDialog.hasValue() && ! dialogBounds.contains (x, y))
                besideTheDialog = juce::Point<int> (x, y);

    ASSERT_TRUE (besideTheDialog.hasValue()) << "the save dialog " << dialogBounds.toString() << " covers the meter "
                                             << meter.toString();
    clickOnScreen (*besideTheDialog);
    juce::Component::SafePointer<juce::AlertWindow> safeQuestion (question);
    ASSERT_TRUE (waitFor ([&] { return safeQuestion != nullptr && questionInView (*safeQuestion); }))
        << stackingOrder().joinIntoString (" ");

    // The question, in view, takes Enter: "Overwrite", and the report is written.
    if (HasFailure())
        saveScreenshot ("ostrel-overwrite-question-after-a-click-on-the-meter");
    pressKeys ("Return");
    EXPECT_TRUE (waitFor ([&] { return report.loadFileAsString().startsWith ("Loudness report generated by Vexamo - Ostrel at "); }))
        << report.loadFileAsString();
    EXPECT_TRUE (waitFor ([] { return findShownWindow<juce::FileChooserDialogBox>() == nullptr; }));
}

TEST_P (ReportOverwriteQuestion, ClosingTheMeterWhileTheQuestionIsOpenWritesNothing)
{
    auto& w = showMeter();
    auto [dialog, question] = askToOverwrite (w);
    ASSERT_NE (question, nullptr);
    juce::Component::SafePointer<juce::AlertWindow> safeQuestion (question);

    window.reset();
    hosttest::drainMessages();

    EXPECT_EQ (safeQuestion, nullptr) << "the question goes with the meter";
    EXPECT_EQ (findShownWindow<juce::FileChooserDialogBox>(), nullptr);
    EXPECT_EQ (report.loadFileAsString(), oldReport);
}

INSTANTIATE_TEST_SUITE_P (Cases, ReportOverwriteQuestion,
    ::testing::Values (OverwriteCase { "AlwaysOnTopOff", false },
                       OverwriteCase { "AlwaysOnTopOn", true }),
    [] (const auto& info) { return std::string (info.param.name); });

// Under X the framework lets a window's drawing buffer go after three seconds without a paint,
// and placed the window anew at its next paint; the window manager's move notice then closed
// any list just opened on a window with a title bar. Lists are opened as the user opens them,
// with a click, on windows that have been still for longer than that: the audio settings dialog
// that opened by itself (the saved device is gone) and the settings page while no device runs.

namespace
{
    /** Tells whether a click reached a combo box, and whether a new window (its list) came on
        the desktop meanwhile, however short a time it stayed: looked at every millisecond, while
        the message loop runs. */
    struct ListWatch : juce::MouseListener, juce::Timer
    {
        explicit ListWatch (juce::ComboBox& c) : combo (c)
        {
            combo.addMouseListener (this, false);
            startTimer (1);
        }

        ~ListWatch() override { combo.removeMouseListener (this); }

        void mouseDown (const juce::MouseEvent&) override { clicked = true; }

        void timerCallback() override
        {
            if (juce::Desktop::getInstance().getNumComponents() > windowsBefore)
                listShown = true;
        }

        juce::ComboBox& combo;
        const int windowsBefore = juce::Desktop::getInstance().getNumComponents();
        bool clicked = false, listShown = false;
    };

    class ListsOnStillWindows : public WindowTest
    {
    protected:
        void SetUp() override
        {
            WindowTest::SetUp();

            if (! IsSkipped() && ! (hasXTool ("xwininfo") && hasXTool ("xdotool")))
                GTEST_SKIP() << "xwininfo (x11-utils) or xdotool is not installed";
        }

        /** Leaves the windows still (nothing repaints) for four seconds, clicks the combo box as
            a user does and tells whether its list opened and stayed open for a second. */
        ::testing::AssertionResult listStaysOpen (juce::ComboBox& combo, juce::Component& window)
        {
            waitFor ([] { return false; }, 4000);
            ListWatch watch (combo);
            clickOnScreen (serverCentreOf (combo, window));

            if (! waitFor ([&] { return watch.listShown; }, 3000))
                return ::testing::AssertionFailure() << (watch.clicked ? "the list did not open (the click reached the box)"
                                                                       : "the list did not open (the click never reached the box)");

            if (! combo.isPopupActive())
            {
                saveScreenshot ("ostrel-list-closed");
                return ::testing::AssertionFailure() << "the list opened and closed at once";
            }

            if (waitFor ([&] { return ! combo.isPopupActive(); }, 1000))
            {
                saveScreenshot ("ostrel-list-closed");
                return ::testing::AssertionFailure() << "the list closed by itself";
            }

            combo.hidePopup();
            hosttest::drainMessages();
            return ::testing::AssertionSuccess();
        }
    };
}

TEST_F (ListsOnStillWindows, OpenWithAClickAndStayOpen)
{
    auto& w = makeWindow ({ { "audioSetup", setupXml ("Unplugged device") } });
    showAsTheApplicationDoes (w);   // (the dialog, modal, keeps the focus)

    auto* dialog = w.getAudioSettingsDialog();
    ASSERT_NE (dialog, nullptr);
    auto* selector = dynamic_cast<TARNAudioDeviceSelectorComponent*> (dialog->getContentComponent());
    ASSERT_NE (selector, nullptr);
    ASSERT_NE (selector->getSettingsPanel(), nullptr);
    auto* inputs = selector->getSettingsPanel()->getInputChannelSelector();
    ASSERT_NE (inputs, nullptr);
    settledServerBounds (*dialog);

    {
        SCOPED_TRACE ("the L slot of the audio settings dialog that opened by itself");
        EXPECT_TRUE (listStaysOpen (*inputs->getSlotCombo (0), *dialog));
    }

    dialog->closeButtonPressed();
    ASSERT_TRUE (waitFor ([&] { return w.getAudioSettingsDialog() == nullptr; }));
    editor().pageTabBar.setCurrentTabIndex (2);   // the settings page

    {
        SCOPED_TRACE ("the standard on the settings page, no device running");
        EXPECT_TRUE (listStaysOpen (editor().standardCombo, w));
    }
}
