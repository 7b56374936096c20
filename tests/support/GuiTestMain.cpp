#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// Components need the framework's GUI side (message manager, desktop, fonts) even when no
// window is shown; the tests paint them into images.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
