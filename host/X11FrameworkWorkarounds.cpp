// The framework's X declarations (its X window system and its table of the X library's
// functions, which it loads at run time) are only visible with this set before its header.
#if defined (__linux__) || defined (__FreeBSD__) || defined (__OpenBSD__) || defined (__NetBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "X11FrameworkWorkarounds.h"

#include <algorithm>

// The frame callback calls the static check with no reference to this object and drops its true or
// false result, and the attachment follows the component to whichever window it shows in at the
// time.
QueuedWindowEvents::QueuedWindowEvents (juce::Component& shownIn)
    : frames (&shownIn, [] { handOverWaitingEvents(); })
{
}

#if JUCE_GUI_BASICS_INCLUDE_XHEADERS

namespace
{
    ::Display* xDisplay()
    {
        // Only a window system that already exists is used, and this call never creates one, so a
        // program that has opened no window gets nullptr.
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

        // Without a usable X connection, every caller falls back to its neutral answer: 0, false
        // or nothing done.
        if (windowSystem == nullptr || ! windowSystem->isX11Available())
            return nullptr;

        return windowSystem->getDisplay();
    }
}

int QueuedWindowEvents::numberWaiting()
{
    auto* display = xDisplay();

    if (display == nullptr)
        return 0;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAlready counts only the events the X library has already read, without flushing or
    // reading the connection, so this call never waits for the server.
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
}

bool QueuedWindowEvents::handOverWaitingEvents()
{
    auto* display = xDisplay();

    // The wake message needs a window of this program, and the first peer below is taken only when
    // at least one exists.
    if (display == nullptr || juce::ComponentPeer::getNumPeers() == 0)
        return false;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    // With nothing waiting no message is sent, so each frame costs one count of the queue and no
    // traffic to the server.
    if (x->xEventsQueued (display, QueuedAlready) <= 0)
        return false;

    // An empty client message (no message type) to a window of this program: the server sends
    // it to the program that made the window, the framework reads it after the waiting events
    // and, knowing no such message, does nothing with it.
    XEvent wake {};
    wake.xclient.type = ClientMessage;
    wake.xclient.window = (::Window) juce::ComponentPeer::getPeer (0)->getNativeHandle();
    wake.xclient.message_type = None;
    wake.xclient.format = 32;

    x->xSendEvent (display, wake.xclient.window, False, NoEventMask, &wake);
    // The flush sends the message now; left in the output buffer, it would reach the server only
    // with some later request, which is the very wait this class is there to end.
    x->xFlush (display);
    return true;
}

bool WindowManagerMaximisedState::isMaximised (juce::ComponentPeer& peer)
{
    auto* display = xDisplay();

    if (display == nullptr)
        return false;

    juce::XWindowSystemUtilities::ScopedXLock lock;
    const auto window = (::Window) peer.getNativeHandle();
    // getIfExists does not intern atoms: when the server knows none of these, no window can hold
    // that state, so the answer is false and no atoms are created.
    const auto vertical = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_NET_WM_STATE_MAXIMIZED_VERT");
    const auto horizontal = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_NET_WM_STATE_MAXIMIZED_HORZ");
    const auto state = juce::XWindowSystemUtilities::Atoms::getIfExists (display, "_NET_WM_STATE");

    if (window == 0 || vertical == None || horizontal == None || state == None)
        return false;

    // Reads up to 128 32-bit items of _NET_WM_STATE, asks for type ATOM, and leaves the property
    // in place.
    juce::XWindowSystemUtilities::GetXProperty property (display, window, state, 0, 128, false, XA_ATOM);

    // A missing property, or one of another type or format, counts as not maximised.
    if (! (property.success && property.actualFormat == 32 && property.actualType == XA_ATOM))
        return false;

    // The X library hands format-32 data back as an array of long, which is eight bytes each where
    // long is 64 bits, so the items are read as long and not as a 32-bit type.
    const auto* atoms = juce::unalignedPointerCast<const long*> (property.data);
    const auto* end = atoms + property.numItems;
    // Both atoms must be present, so a window maximised only vertically gives false.
    return std::find (atoms, end, (long) vertical) != end && std::find (atoms, end, (long) horizontal) != end;
}

void WindowManagerMaximisedState::maximise (juce::ComponentPeer& peer)
{
    auto* display = xDisplay();

    if (display == nullptr)
        return;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    XEvent message {};
    message.xclient.type = ClientMessage;
    message.xclient.window = (::Window) peer.getNativeHandle();
    // Unlike isMaximised, this interns the atoms, so the request can be built even when no window
    // has used them yet.
    message.xclient.message_type = juce::XWindowSystemUtilities::Atoms::getCreating (display, "_NET_WM_STATE");
    message.xclient.format = 32;
    message.xclient.data.l[0] = 1;   // add
    message.xclient.data.l[1] = (long) juce::XWindowSystemUtilities::Atoms::getCreating (display, "_NET_WM_STATE_MAXIMIZED_VERT");
    message.xclient.data.l[2] = (long) juce::XWindowSystemUtilities::Atoms::getCreating (display, "_NET_WM_STATE_MAXIMIZED_HORZ");
    message.xclient.data.l[3] = 1;   // from an application

    const auto root = x->xRootWindow (display, x->xDefaultScreen (display));
    // The state request goes to the root window with both substructure masks, which is how the
    // window manager, as the holder of the root's redirect, receives it.
    x->xSendEvent (display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    x->xFlush (display);
}

#else

// Without the X headers, every query reports nothing waiting or not maximised, and maximise does
// nothing.
int QueuedWindowEvents::numberWaiting()          { return 0; }
bool QueuedWindowEvents::handOverWaitingEvents() { return false; }
bool WindowManagerMaximisedState::isMaximised (juce::ComponentPeer&) { return false; }
void WindowManagerMaximisedState::maximise (juce::ComponentPeer&) {}

#endif

//==============================================================================
DrawingBufferKeeper::DrawingBufferKeeper()
{
   #if JUCE_LINUX || JUCE_BSD
    // Two seconds stays under the three seconds without a paint after which the framework lets a
    // buffer go. On other systems the timer never starts.
    startTimer (2000);
   #endif
}

DrawingBufferKeeper::~DrawingBufferKeeper()
{
    // Stopping here keeps the callback from running while the object is being torn down.
    stopTimer();
}

void DrawingBufferKeeper::timerCallback()
{
    // Only windows that are showing and have a native peer get the repaint, and the top-left pixel
    // alone is enough to count as a paint.
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        if (auto* window = juce::TopLevelWindow::getTopLevelWindow (i); window->isShowing() && window->getPeer() != nullptr)
            window->repaint (0, 0, 1, 1);
}
