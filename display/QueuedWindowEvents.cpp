// The framework's X declarations (its X window system and its table of the X library's
// functions, which it loads at run time) are only visible with this set before its header.
#if defined (__linux__) || defined (__FreeBSD__) || defined (__OpenBSD__) || defined (__NetBSD__)
 #define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#endif

#include "QueuedWindowEvents.h"

QueuedWindowEvents::QueuedWindowEvents (juce::Component& shownIn)
    : frames (&shownIn, [] { handOverWaitingEvents(); })
{
}

#if JUCE_GUI_BASICS_INCLUDE_XHEADERS

namespace
{
    ::Display* xDisplay()
    {
        auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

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
    return juce::X11Symbols::getInstance()->xEventsQueued (display, QueuedAlready);
}

bool QueuedWindowEvents::handOverWaitingEvents()
{
    auto* display = xDisplay();

    if (display == nullptr || juce::ComponentPeer::getNumPeers() == 0)
        return false;

    auto* x = juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;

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
    x->xFlush (display);
    return true;
}

#else

int QueuedWindowEvents::numberWaiting()          { return 0; }
bool QueuedWindowEvents::handOverWaitingEvents() { return false; }

#endif
