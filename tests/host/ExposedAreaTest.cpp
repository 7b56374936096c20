// The editor in a real window on the virtual display (Xvfb with openbox): when one of the
// program's own windows over the meter goes (the report's save dialog, an alert), the window
// system asks for the uncovered area to be drawn, and the screen must then show the meter, not
// the window that has gone. Under X that request could wait unseen in the X library's queue
// until the mouse next moved: the framework's closing of the dialog reads it there while it waits
// for the server. An idle meter repaints nothing of its own, which is when it showed.
// Only a window the window manager does not frame (a popup) leaves the request there on every
// close: for a framed window it waits only when the window manager has taken the frame away
// before the framework's wait ends, which varies from close to close (see the dialog's case).

#include "EditorTestFixture.h"
#include "ImageTestHelpers.h"
#include "MessageLoopWait.h"
#include "MeterGeometry.h"
#include "TestFiles.h"
#include "WindowTestSupport.h"
#include "X11FrameworkWorkarounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

namespace
{
    bool hasDisplay() { return ! juce::Desktop::getInstance().getDisplays().displays.isEmpty(); }

    bool hasTool (const char* name) { return juce::File ("/usr/bin").getChildFile (name).existsAsFile(); }

    using testsupport::waitFor;

    /** What the X server shows of a window (ImageMagick's `import`, which reads the screen; the
        message loop runs meanwhile). Invalid when it could not be taken. */
    juce::Image screenOf (juce::Component& window)
    {
        auto* peer = window.getPeer();

        if (peer == nullptr)
            return {};

        const juce::TemporaryFile file (".png");
        juce::ChildProcess import;
        const auto id = "0x" + juce::String::toHexString ((juce::pointer_sized_int) peer->getNativeHandle());

        if (! import.start (juce::StringArray { "import", "-window", id, file.getFile().getFullPathName() }))
            return {};

        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (import.isRunning() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        if (import.isRunning())
        {
            import.kill();
            return {};
        }

        return juce::ImageFileFormat::loadFrom (file.getFile());
    }

    /** A picture of the whole virtual screen, for a human to look at when the test fails. */
    void saveScreen (const juce::String& name)
    {
        juce::ChildProcess import;
        const auto file = testsupport::newArtefactFile (name, ".png");

        if (file != juce::File() && import.start (juce::StringArray { "import", "-window", "root", file.getFullPathName() }))
            import.waitForProcessToFinish (20000);
    }

    /** How far what the screen shows is from a whole paint of the editor: pixels off by more
        than the framework's anti-aliased shapes may be where an exposed area's edge clips them
        (a level or two), and pixels off at all inside the meters and the histogram, which show
        their pictures' own pixels. */
    struct Mismatch
    {
        int farOff = 0;
        int offInPictures = 0;
        juce::Rectangle<int> area;

        bool none() const { return farOff == 0 && offInPictures == 0; }
    };

    Mismatch compare (const juce::Image& screen, const juce::Image& whole, const std::vector<juce::Rectangle<int>>& pictures)
    {
        Mismatch m;

        if (screen.getWidth() < whole.getWidth() || screen.getHeight() < whole.getHeight())
        {
            m.farOff = whole.getWidth() * whole.getHeight();
            return m;
        }

        for (int y = 0; y < whole.getHeight(); ++y)
        {
            for (int x = 0; x < whole.getWidth(); ++x)
            {
                const auto a = screen.getPixelAt (x, y);
                const auto b = whole.getPixelAt (x, y);
                const int apart = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                              std::abs (a.getBlue() - b.getBlue()) });

                if (apart == 0)
                    continue;

                const bool inPicture = std::any_of (pictures.begin(), pictures.end(), [x, y] (auto& r) { return r.contains (x, y); });

                if (apart > 2)
                    ++m.farOff;

                if (inPicture)
                    ++m.offInPictures;

                if (apart > 2 || inPicture)
                    m.area = m.area.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : m.area.getUnion ({ x, y, 1, 1 });
            }
        }

        return m;
    }

    /** The editor's window, as the application's: native frame, resizable without a corner,
        and the main window's workaround for events left unseen in the X library's queue. */
    struct MeterWindow : juce::DocumentWindow
    {
        explicit MeterWindow (juce::Component& content)
            : juce::DocumentWindow ("Ostrel", juce::Colours::black, juce::DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar (true);
            setResizable (true, false);
            setContentNonOwned (&content, true);
            centreWithSize (getWidth(), getHeight());
            setVisible (true);
        }

        void closeButtonPressed() override {}

        QueuedWindowEvents queuedWindowEvents { *this };
    };

    /** A window of the program's own over the meter, such as the report's save dialog. */
    struct CoveringWindow : juce::DocumentWindow
    {
        CoveringWindow (juce::Rectangle<int> bounds, bool takesTheKeyboard)
            : juce::DocumentWindow ("Save report file", juce::Colour (0xff2a3238), juce::DocumentWindow::closeButton)
        {
            setUsingNativeTitleBar (true);
            setBounds (bounds);
            setVisible (true);
            toFront (takesTheKeyboard);
        }

        void closeButtonPressed() override {}
    };

    /** A window the window manager does not handle, like the program's menus and the lists of
        its combo boxes. */
    struct PopupOver : juce::Component
    {
        explicit PopupOver (juce::Rectangle<int> bounds)
        {
            setOpaque (true);
            setBounds (bounds);
            addToDesktop (juce::ComponentPeer::windowIsTemporary);
            setVisible (true);
        }

        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::magenta); }
    };

    struct CoverCase
    {
        const char* name;
        /** Shows the covering window over the editor's place on the screen; returns what takes
            it away again. */
        std::function<std::function<void()> (juce::Rectangle<int> editorOnScreen)> cover;
        /** How many times in a row the window comes and goes. */
        int rounds = 1;
    };

    /** Runs a program, with the message loop running meanwhile; false if it did not run. */
    bool run (const juce::StringArray& command)
    {
        juce::ChildProcess process;

        if (! process.start (command))
            return false;

        const auto end = juce::Time::getMillisecondCounter() + 20000;

        while (process.isRunning() && juce::Time::getMillisecondCounter() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        if (process.isRunning())
            process.kill();

        return true;
    }

    /** The audio settings dialog as the main window opens it: launched asynchronously with the
        system's title bar, 615 x 610 inside, centred on the screen, Escape closing it. */
    juce::DialogWindow* launchSettingsDialog()
    {
        const int width = 615, height = 610;
        auto content = std::make_unique<juce::Component>();
        content->setSize (width, height);

        juce::DialogWindow::LaunchOptions options;
        options.content.setOwned (content.release());
        options.dialogTitle = "Audio Settings";
        options.dialogBackgroundColour = juce::Colours::black;
        options.escapeKeyTriggersCloseButton = true;
        options.useNativeTitleBar = true;
        options.resizable = false;
        options.useBottomRightCornerResizer = false;
        options.componentToCentreAround = nullptr;

        auto* dialog = options.launchAsync();
        dialog->setContentComponentSize (width, height);
        dialog->centreWithSize (dialog->getWidth(), dialog->getHeight());
        return dialog;
    }

    /** A user's click on the close button of the window manager's title bar of `window`, the
        right-most button (openbox's layout), with the real pointer. The window manager asks the
        program to close the window; the framework's dialog hides then, and the framework deletes
        it one message later, waiting for the server to have removed it. Returns where it
        clicked, or nothing when the window or the click was not there. */
    std::optional<juce::Point<int>> clickTheCloseButtonOf (juce::Component* window)
    {
        // A loaded machine can still be framing or placing the dialog: a click aimed at its
        // first place would land elsewhere (on the meter, say).
        if (window == nullptr || ! windowtest::waitUntilPlaced (*window))
            return {};

        auto* peer = window->getPeer();

        if (peer == nullptr)
            return {};

        const auto frameIfKnown = peer->getFrameSizeIfPresent();

        if (! frameIfKnown || frameIfKnown->getTop() <= 0)
            return {};

        const auto frame = *frameIfKnown;
        const auto inside = peer->getBounds();
        const juce::Point<int> at (inside.getRight() + frame.getRight() - 12, inside.getY() - frame.getTop() / 2);

        if ( ! run ({ "xdotool", "mousemove", juce::String (at.x), juce::String (at.y), "click", "1" }))
            return {};

        return at;
    }

    std::function<void()> windowOver (juce::Rectangle<int> bounds, bool takesTheKeyboard)
    {
        auto window = std::make_shared<std::unique_ptr<CoveringWindow>> (std::make_unique<CoveringWindow> (bounds, takesTheKeyboard));
        return [window] { window->reset(); };
    }

    void PrintTo (const CoverCase& c, std::ostream* os) { *os << c.name; }

    /** Where the last close button click was, for the test to check that the pointer rests off
        the meter; `clickMissed` when a window to close by a click could not be clicked. */
    std::optional<juce::Point<int>> lastClick;
    bool clickMissed = false;

    const CoverCase coverCases[] = {
        // The audio settings dialog, closed with its title bar's close button. It is taller than
        // the meter, so the pointer then rests above the meter and nothing follows from it. The
        // request to draw the uncovered area is left waiting in the queue only on the closes
        // where the window manager takes its frame away before the framework's wait for the
        // deleted dialog ends (about half of them on the virtual display): a user opens and
        // closes the dialog five times.
        { "ADialogOverTheMeter", [] (juce::Rectangle<int>)
            {
                juce::Component::SafePointer<juce::DialogWindow> dialog (launchSettingsDialog());
                return std::function<void()> ([dialog]
                {
                    lastClick = clickTheCloseButtonOf (dialog.getComponent());
                    clickMissed = ! lastClick.has_value();

                    if (clickMissed)
                        delete dialog.getComponent();
                });
            }, 5 },
        // A window of the dialog's size deleted at once, not hidden first.
        { "AWindowDeletedOverTheMeter", [] (juce::Rectangle<int> e) { return windowOver (e.withSizeKeepingCentre (600, 500), true); } },
        { "AWindowOverAPartOfTheMeter", [] (juce::Rectangle<int> e) { return windowOver ({ e.getX() + 90, e.getY() + 60, 240, 180 }, true); } },
        // Nothing else comes from the server when it goes: no change of the active window, nothing
        // from the window manager.
        { "APopupOverTheMeter", [] (juce::Rectangle<int> e)
            {
                auto popup = std::make_shared<std::unique_ptr<PopupOver>> (std::make_unique<PopupOver> (e.reduced (60, 40)));
                return std::function<void()> ([popup] { popup->reset(); });
            } },
        // The meter keeps the keyboard.
        { "AWindowThatNeverTookTheKeyboard", [] (juce::Rectangle<int> e) { return windowOver (e.withSizeKeepingCentre (600, 500), false); } },
        { "AnAlertOverTheMeter", [] (juce::Rectangle<int>)
            {
                juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "File already exists",
                                                        "There's already a file called: Loudness report.txt");
                return std::function<void()> ([]
                {
                    if (auto* alert = juce::Component::getCurrentlyModalComponent())
                        alert->exitModalState (0);
                });
            } },
    };

    class ExposedArea : public editortest::EditorFixture, public ::testing::WithParamInterface<CoverCase>
    {
    protected:
        void SetUp() override
        {
            if (! hasDisplay())
                GTEST_SKIP() << "no X display: CTest runs these under Xvfb (tests/host/WithVirtualDisplay.sh)";

            if (! hasTool ("import"))
                GTEST_SKIP() << "ImageMagick's import is not installed";

            if (! hasTool ("xdotool"))
                GTEST_SKIP() << "xdotool is not installed";

            // Something on every meter: levels, a histogram, alarms.
            prepare();
            processor.manualRun = 1;
            play (60, -18.0, editortest::allChannels);
            play (8, -2.0, editortest::stereo);
            tick (5);
        }

        std::vector<juce::Rectangle<int>> pictureAreas()
        {
            std::vector<juce::Rectangle<int>> areas;

            for (juce::Component* c : std::initializer_list<juce::Component*> { &editor->histogram, &editor->momentaryMeter,
                                                                                &editor->rangeBand, &editor->shortTermPointer })
                areas.push_back (editor->getLocalArea (c, c->getLocalBounds()));

            for (auto& meter : editor->tpMeters)
                areas.push_back (editor->getLocalArea (&meter, meter.getLocalBounds()));

            return areas;
        }
    };

    TEST_P (ExposedArea, IsDrawnAgainWhenTheProgramsOwnWindowOverTheMeterGoes)
    {
        const auto whole = imagetest::snapshotOf (*editor);
        const auto pictures = pictureAreas();
        MeterWindow window (*editor);

        // A new window may be given another size soon after it shows (the framework can take a
        // default size the X server reports just after the window is made): it gets the
        // editor's size back, until the screen shows the whole editor.
        const juce::Rectangle<int> editorSize (MeterGeometry::editorWidth, MeterGeometry::editorHeight);
        juce::Image shown;
        Mismatch atStart;

        const bool showing = waitFor ([&]
        {
            if (window.getPeer() == nullptr || ! editor->isShowing())
                return false;

            if (window.getPeer()->getBounds().withZeroOrigin() != editorSize || editor->getLocalBounds() != editorSize)
            {
                editor->setSize (editorSize.getWidth(), editorSize.getHeight());
                window.setContentNonOwned (editor.get(), true);
                return false;
            }

            shown = screenOf (window);
            return (atStart = compare (shown, whole, pictures)).none();
        }, 20000);

        if (! showing)
        {
            saveScreen (juce::String ("ostrel-exposed-start-") + GetParam().name);
            FAIL() << "the window never showed the editor: " << shown.getWidth() << " x " << shown.getHeight() << " shown, "
                   << atStart.farOff << " pixels off within " << atStart.area.toString() << "; window "
                   << window.getPeer()->getBounds().toString() << ", editor " << editor->getScreenBounds().toString();
        }

        const auto& c = GetParam();

        for (int round = 1; round <= c.rounds; ++round)
        {
            lastClick.reset();
            clickMissed = false;
            const auto uncover = c.cover (editor->getScreenBounds());

            const bool covered = waitFor ([&] { return compare (screenOf (window), whole, pictures).farOff > 1000; }, 10000);
            uncover();
            ASSERT_TRUE (covered) << "the other window never showed over the meter (time " << round << ")";

            ASSERT_FALSE (clickMissed) << "the dialog's close button could not be clicked";

            if (lastClick.has_value())
            {
                ASSERT_FALSE (window.getScreenBounds().contains (*lastClick)) << "the pointer rests on the meter";
            }

            // Nothing else happens now: no mouse, no key, no refresh. The uncovered area must be drawn.
            Mismatch mismatch;
            const bool drawn = waitFor ([&] { return (mismatch = compare (screenOf (window), whole, pictures)).none(); }, 15000);

            if (! drawn)
                saveScreen (juce::String ("ostrel-exposed-") + c.name);

            ASSERT_TRUE (drawn) << "time " << round << " of " << c.rounds << ": " << mismatch.farOff
                                << " pixels still show something else than the meter, and " << mismatch.offInPictures
                                << " in the meters' pictures, within " << mismatch.area.toString();
        }
    }

    INSTANTIATE_TEST_SUITE_P (Covers, ExposedArea, ::testing::ValuesIn (coverCases),
                              [] (const auto& info) { return std::string (info.param.name); });
}
