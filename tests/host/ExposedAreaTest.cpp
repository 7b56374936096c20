// The editor in a real window on the virtual display (Xvfb with openbox): when one of the
// program's own windows over the meter goes (the report's save dialog, an alert), the window
// system asks for the uncovered area to be drawn, and the screen must then show the meter, not
// the window that has gone. Under X that request could wait unseen in the X library's queue
// until the mouse next moved: the framework's closing of the dialog reads it there while it waits
// for the server. An idle meter repaints nothing of its own, which is when it showed.

#include "EditorTestFixture.h"
#include "ImageTestHelpers.h"
#include "MessageLoopWait.h"
#include "MeterGeometry.h"
#include "TestFiles.h"
#include "X11FrameworkWorkarounds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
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
    };

    std::function<void()> windowOver (juce::Rectangle<int> bounds, bool takesTheKeyboard)
    {
        auto window = std::make_shared<std::unique_ptr<CoveringWindow>> (std::make_unique<CoveringWindow> (bounds, takesTheKeyboard));
        return [window] { window->reset(); };
    }

    void PrintTo (const CoverCase& c, std::ostream* os) { *os << c.name; }

    const CoverCase coverCases[] = {
        // The dialog box's own size and place: centred over the meter, 600 x 500.
        { "ADialogOverTheMeter", [] (juce::Rectangle<int> e) { return windowOver (e.withSizeKeepingCentre (600, 500), true); } },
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
        const auto uncover = c.cover (editor->getScreenBounds());

        const bool covered = waitFor ([&] { return compare (screenOf (window), whole, pictures).farOff > 1000; }, 10000);
        uncover();
        ASSERT_TRUE (covered) << "the other window never showed over the meter";

        // Nothing else happens now: no mouse, no key, no refresh. The uncovered area must be drawn.
        Mismatch mismatch;
        const bool drawn = waitFor ([&] { return (mismatch = compare (screenOf (window), whole, pictures)).none(); }, 15000);

        if (! drawn)
            saveScreen (juce::String ("ostrel-exposed-") + c.name);

        EXPECT_TRUE (drawn) << mismatch.farOff << " pixels still show something else than the meter, and "
                            << mismatch.offInPictures << " in the meters' pictures, within " << mismatch.area.toString();
    }

    INSTANTIATE_TEST_SUITE_P (Covers, ExposedArea, ::testing::ValuesIn (coverCases),
                              [] (const auto& info) { return std::string (info.param.name); });
}
