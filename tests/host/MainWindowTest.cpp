// The main window on test devices: what it restores from the settings at construction (processor
// state, device set-up, position), what it writes back at destruction, the settings hook and the
// audio settings dialog, and the order of teardown when the dialog is open or the window is in
// kiosk mode.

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

    // The dialog is built with the processor's channel counts: the running device's, not 6.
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
