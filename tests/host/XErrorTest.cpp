// The test programs, like the application, live through the X server's errors: a request about a
// window that has just gone (which happens whenever windows come and go while the framework asks
// about them) must not end the program, as Xlib's default error handler would.

#include <gtest/gtest.h>

#include <X11/Xlib.h>

TEST (XErrors, AboutAWindowThatHasGoneDoNotEndTheProgram)
{
    Display* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        GTEST_SKIP() << "no X display: CTest runs these under Xvfb (tests/host/WithVirtualDisplay.sh)";

    const Window gone = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 10, 10, 0, 0, 0);
    XDestroyWindow (display, gone);

    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int numChildren = 0;

    // BadWindow for X_QueryTree, answered to the handler.
    EXPECT_EQ (XQueryTree (display, gone, &root, &parent, &children, &numChildren), 0);
    XSync (display, False);
    XCloseDisplay (display);
}
