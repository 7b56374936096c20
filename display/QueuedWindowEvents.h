#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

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
