#pragma once

// Workarounds for what this version of the framework does under X, which the main window installs.
// Each depends on the framework's X internals (its X window system and its table of the X
// library's functions) and does nothing elsewhere than under X.

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** Makes sure the framework sees every event the window system has sent to this program's
    windows.

    Under X the framework reads events when the connection to the X server has data to read.
    But every call that waits for the server's answer (closing one of the program's windows
    waits for the server to have removed it, for instance) reads whatever events came first into
    the X library's queue, and the connection then has nothing left to read: those events wait,
    unseen, until the server next sends something. When the program's own dialog over the meter
    closes, the request to draw the area it uncovered is such an event: the meter kept showing
    the closed dialog until the mouse moved over it.

    While it exists, this looks at the queue at every frame of the window a component shows in
    (the framework's frame timer, which runs anyway); when events wait there, it sends one empty
    message to one of the program's windows through the server, whose arrival makes the framework
    read the queue, every waiting event in order. Elsewhere than under X it does nothing. */
class QueuedWindowEvents
{
public:
    /** Looks at every frame of the window `shownIn` is on, whichever that is at the time. */
    explicit QueuedWindowEvents (juce::Component& shownIn);

    /** The number of events waiting in the X library's queue (0 without an X display). */
    static int numberWaiting();

    /** When events wait in the queue, has the framework read them now; true if it was asked. */
    static bool handOverWaitingEvents();

private:
    juce::VBlankAttachment frames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QueuedWindowEvents)
};

//==============================================================================
/** Keeps the drawing buffers of the program's windows.

    Under X the framework lets a window's drawing buffer go after three seconds without a paint,
    and the first paint after that places the native window anew. The window manager answers with
    a move notice, and the framework closes every open menu of a window with a title bar at a move
    notice: a combo box clicked on a window that has been still for three seconds (the audio
    settings dialog, the settings page while nothing is measured) closed its list as soon as it
    opened. A one-pixel repaint of each of the program's windows every two seconds keeps their
    buffers. */
class DrawingBufferKeeper : private juce::Timer
{
public:
    /** Starts keeping (under X only). */
    DrawingBufferKeeper();
    ~DrawingBufferKeeper() override;

    void stop() { stopTimer(); }

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DrawingBufferKeeper)
};

//==============================================================================
/** The window manager's maximised state of a native window.

    Under X the framework changes "always on top" by making the native window anew, and knows
    nothing of the window manager's maximised state (a user maximises with the title bar's button):
    the new native window would keep the maximised size without being maximised, and the window
    manager would have forgotten the size to restore. A window that notes its bounds while it is
    not maximised can give the new native window those, then have it maximised again. */
namespace WindowManagerMaximisedState
{
    /** Whether the window manager has the native window maximised both ways
        (_NET_WM_STATE_MAXIMIZED_VERT and _HORZ); false without an X display. */
    bool isMaximised (juce::ComponentPeer& peer);

    /** Asks the window manager to maximise the native window both ways, as a pager or a title
        bar button does. */
    void maximise (juce::ComponentPeer& peer);
}
