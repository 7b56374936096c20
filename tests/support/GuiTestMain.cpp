#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <X11/Xlib.h>

namespace
{
    // The application ignores the X server's errors: the framework installs a handler that drops
    // them when it runs with an application object. Windows come and go asynchronously, so a
    // request about a window that has just gone (a BadWindow for XQueryTree, say) is an ordinary
    // event; without the handler, Xlib's default one prints the error and ends the program.
    // The test programs have no application object, so they install the same handling here.
    int ignoreXError (Display*, XErrorEvent*) { return 0; }
}

// Components need the framework's GUI side (message manager, desktop, fonts) even when no
// window is shown; the tests paint them into images.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    XSetErrorHandler (ignoreXError);
    return RUN_ALL_TESTS();
}
