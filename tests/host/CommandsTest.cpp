// The keyboard commands: their table (IDs, texts, category, default keys), what performing them
// does with and without a main window, and key presses on the main window reaching them through
// the shared command manager.

#include "WindowTestSupport.h"

using namespace windowtest;

namespace
{
    using Info = juce::ApplicationCommandTarget::InvocationInfo;

    // True while any component holds the desktop's kiosk mode; the tests use it only to see
    // whether the full-screen command took effect, not which component holds it.
    bool kioskModeOn() { return juce::Desktop::getInstance().getKioskModeComponent() != nullptr; }

    struct CommandCase
    {
        const char* name;
        juce::CommandID id;
        const char* text;
        juce::KeyPress key;
    };

    // The expected table: plain 'r' toggles the repaint display and command+'f' the kiosk mode.
    // The same rows drive both the info test and the check that the shared manager holds each
    // command and its key.
    const CommandCase commandCases[] = {
        { "ToggleRepaintDisplay", 0x200E, "Toggle repaint display", juce::KeyPress ('r', juce::ModifierKeys::noModifiers, 0) },
        { "ShowFullScreenKioskMode", 0x200F, "Show full-screen kiosk mode", juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0) },
    };
}

class CommandInfo : public ::testing::TestWithParam<CommandCase> {};

// getCommandInfo must fill every field for a listed ID: an empty description, the "General"
// category, no flags and exactly one default key.
TEST_P (CommandInfo, FollowsTheCommandTable)
{
    const auto& c = GetParam();
    CommandsListener listener;
    juce::ApplicationCommandInfo info (c.id);
    listener.getCommandInfo (c.id, info);

    EXPECT_EQ (info.commandID, c.id);
    EXPECT_EQ (info.shortName, c.text);
    EXPECT_TRUE (info.description.isEmpty());
    EXPECT_EQ (info.categoryName, "General");
    EXPECT_EQ (info.flags, 0);
    ASSERT_EQ (info.defaultKeypresses.size(), 1);
    EXPECT_EQ (info.defaultKeypresses[0], c.key) << info.defaultKeypresses[0].getTextDescription();
}

// Each instance is named after its row, so a failure reads as, for example,
// Commands/CommandInfo/ToggleRepaintDisplay.
INSTANTIATE_TEST_SUITE_P (Commands, CommandInfo, ::testing::ValuesIn (commandCases),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST (CommandsListenerTable, ListsItsTwoCommandsInOrderAfterThoseGiven)
{
    EXPECT_EQ (CommandsListener::ids[0], 0x200E);
    EXPECT_EQ (CommandsListener::ids[1], 0x200F);

    CommandsListener listener;
    // 0x1001 stands in the array beforehand: getAllCommands must append after it, not clear it,
    // giving { 0x1001, 0x200E, 0x200F }.
    juce::Array<juce::CommandID> commands { 0x1001 };
    listener.getAllCommands (commands);
    EXPECT_EQ (commands, (juce::Array<juce::CommandID> { 0x1001, 0x200E, 0x200F }));
}

TEST (CommandsListenerTable, LeavesTheInfoOfAnotherCommandAsItWas)
{
    CommandsListener listener;
    juce::ApplicationCommandInfo info (0x2010);
    // Every field is set first, so any change getCommandInfo made to an unlisted ID would show.
    // setTicked adds isTicked to isDisabled, hence the combined flags expected below.
    info.setInfo ("Something else", "as given", "Other", juce::ApplicationCommandInfo::isDisabled);
    info.addDefaultKeypress ('x', juce::ModifierKeys::shiftModifier);
    info.setTicked (true);

    listener.getCommandInfo (0x2010, info);

    EXPECT_EQ (info.shortName, "Something else");
    EXPECT_EQ (info.description, "as given");
    EXPECT_EQ (info.categoryName, "Other");
    EXPECT_EQ (info.flags, juce::ApplicationCommandInfo::isDisabled | juce::ApplicationCommandInfo::isTicked);
    ASSERT_EQ (info.defaultKeypresses.size(), 1);
    EXPECT_EQ (info.defaultKeypresses[0], juce::KeyPress ('x', juce::ModifierKeys::shiftModifier, 0));
}

TEST (CommandsListenerTable, HasNoNextTargetOfItsOwn)
{
    CommandsListener listener;
    EXPECT_EQ (listener.getNextCommandTarget(), nullptr);
}

TEST (CommandsWithoutMainWindow, AreReportedHandledAndChangeNothing)
{
    // With no main window, perform returns true for every ID, including the unlisted 0x2010, yet
    // neither the repaint flag nor kiosk mode changes.
    ASSERT_EQ (TARNStandaloneFilterWindow::getMainAppWindow(), nullptr);
    CommandsListener listener;

    for (juce::CommandID id : { 0x200E, 0x200F, 0x2010 })
    {
        EXPECT_TRUE (listener.perform (Info (id))) << id;
        EXPECT_FALSE (juceDemoRepaintDebuggingActive) << id;
        EXPECT_FALSE (kioskModeOn()) << id;
    }
}

//==============================================================================
class Commands : public WindowTest
{
protected:
    void TearDown() override
    {
        WindowTest::TearDown();
        // The repaint flag is global and a toggle leaves it set, so it is cleared after the window
        // goes to keep later tests from seeing it.
        juceDemoRepaintDebuggingActive = false;
    }

    // The tick is read back through the window content's getCommandInfo, the way a menu would
    // learn it.
    bool ticked (juce::CommandID id)
    {
        juce::ApplicationCommandInfo info (id);
        window->getContent()->getCommandInfo (id, info);
        return (info.flags & juce::ApplicationCommandInfo::isTicked) != 0;
    }
};

TEST_F (Commands, ToggleRepaintDisplayFlipsTheFlagAndShowsItTicked)
{
    auto& content = *makeWindow ({}).getContent();

    EXPECT_TRUE (content.perform (Info (CommandsListener::toggleRepaintDisplay)));
    EXPECT_TRUE (juceDemoRepaintDebuggingActive);
    EXPECT_TRUE (ticked (CommandsListener::toggleRepaintDisplay));

    EXPECT_TRUE (content.perform (Info (CommandsListener::toggleRepaintDisplay)));
    EXPECT_FALSE (juceDemoRepaintDebuggingActive);
    EXPECT_FALSE (ticked (CommandsListener::toggleRepaintDisplay));
}

// The saved position places the window at 200,120. The first perform must make it fill the primary
// display's whole area, and the second must restore exactly the bounds it had before.
TEST_F (Commands, KioskModeFillsTheScreenAndTheSecondTimeRestoresTheWindow)
{
    auto& w = makeWindow ({ { "windowX", "200" }, { "windowY", "120" } });
    const auto bounds = w.getBounds();

    EXPECT_TRUE (w.getContent()->perform (Info (CommandsListener::showFullScreenKioskMode)));
    EXPECT_EQ (juce::Desktop::getInstance().getKioskModeComponent(), &w);
    EXPECT_TRUE (ticked (CommandsListener::showFullScreenKioskMode));
    EXPECT_EQ (w.getBounds(), juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea);

    EXPECT_TRUE (w.getContent()->perform (Info (CommandsListener::showFullScreenKioskMode)));
    EXPECT_FALSE (kioskModeOn());
    EXPECT_FALSE (ticked (CommandsListener::showFullScreenKioskMode));
    EXPECT_EQ (w.getBounds(), bounds);
}

TEST_F (Commands, AnotherIdIsNotHandled)
{
    // Unlike the case without a window, an unlisted ID is reported unhandled here.
    EXPECT_FALSE (makeWindow ({}).getContent()->perform (Info (0x2010)));
    EXPECT_FALSE (juceDemoRepaintDebuggingActive);
    EXPECT_FALSE (kioskModeOn());
}

TEST_F (Commands, AreRegisteredWithTheSharedManagerOneTurnAfterConstruction)
{
    makeWindow ({});
    auto* manager = TARNStandaloneFilterWindow::getApplicationCommandManager();
    // Right after construction the shared manager does not know the commands yet; they appear only
    // once pending messages are delivered.
    EXPECT_EQ (manager->getCommandForID (0x200E), nullptr);

    hosttest::drainMessages();

    for (const auto& c : commandCases)
    {
        ASSERT_NE (manager->getCommandForID (c.id), nullptr) << c.name;
        EXPECT_EQ (manager->getCommandForID (c.id)->shortName, c.text);
        EXPECT_EQ (manager->getKeyMappings()->findCommandForKeyPress (c.key), c.id) << c.name;
    }
}

//==============================================================================
struct KeyCase
{
    const char* name;
    juce::KeyPress key;
    bool togglesRepaint;
    bool togglesKiosk;
};

// Built on Commands so the same TearDown resets the repaint flag after each key.
class KeyPresses : public Commands, public ::testing::WithParamInterface<KeyCase> {};

TEST_P (KeyPresses, OnTheMainWindowReachTheirCommand)
{
    const auto& c = GetParam();
    auto& w = makeWindow ({});
    ASSERT_TRUE (showAndActivate (w));

    // A fresh window takes keys without a click: the key arrives as the system delivers it,
    // through the window's peer to whatever has the focus.
    w.getPeer()->handleKeyPress (c.key);
    // Delivers whatever the key press posted, so a command invoked asynchronously has run before
    // the flags are read.
    hosttest::drainMessages();

    EXPECT_EQ (juceDemoRepaintDebuggingActive, c.togglesRepaint);
    EXPECT_EQ (kioskModeOn(), c.togglesKiosk);

    // Kiosk mode left on would carry over to the next case, whose expectations assume it is off.
    if (kioskModeOn())
        juce::Desktop::getInstance().setKioskModeComponent (nullptr, true);
}

// Only the exact default keys act: plain 'r' and command+'f'. Shift+'r', command+'r', plain 'f'
// and alt+'f' must change nothing.
INSTANTIATE_TEST_SUITE_P (Keys, KeyPresses,
    ::testing::Values (KeyCase { "R", juce::KeyPress ('r'), true, false },
                       KeyCase { "ShiftR", juce::KeyPress ('r', juce::ModifierKeys::shiftModifier, 0), false, false },
                       KeyCase { "CommandR", juce::KeyPress ('r', juce::ModifierKeys::commandModifier, 0), false, false },
                       KeyCase { "F", juce::KeyPress ('f'), false, false },
                       KeyCase { "CommandF", juce::KeyPress ('f', juce::ModifierKeys::commandModifier, 0), false, true },
                       KeyCase { "AltF", juce::KeyPress ('f', juce::ModifierKeys::altModifier, 0), false, false }),
    [] (const auto& info) { return std::string (info.param.name); });
