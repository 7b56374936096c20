#pragma once

// Drawing functions of the pictures the meter display embeds. Each draws a whole picture into a
// cleared ARGB image of the picture's size.

#include <juce_graphics/juce_graphics.h>

#include "TARNLoudnessDomainConverter.h"

namespace Pictures
{
    // Scales and meter tracks (MeterPictures.cpp).
    void mainScale (juce::Graphics&, LoudnessRangesConverter::StandardsAndScales);
    void truePeakScale (juce::Graphics&, double referenceLevel);
    void barTrack (juce::Graphics&, int width, int height);
    void barLit (juce::Graphics&, int width, int height);
    void pointerTrack (juce::Graphics&, int width, int height);
    void pointer (juce::Graphics&, int width, int height);
    void bandTrack (juce::Graphics&, int width, int height);
    void band (juce::Graphics&, int width, int height);
    void truePeakTrack (juce::Graphics&, int width, int height);

    // Buttons, indicators and switches (ControlPictures.cpp).
    void peakLed (juce::Graphics&, int width, int height, bool lit);
    void alarmLed (juce::Graphics&, int width, int height, bool lit);
    void playButton (juce::Graphics&, int width, int height, bool enabled);
    void stopButton (juce::Graphics&, int width, int height, bool enabled);
    void resetButton (juce::Graphics&, int width, int height, bool pressed);
    void modeSwitch (juce::Graphics&, int width, int height, bool shortTerm, bool mouseOver);
    void checkBox (juce::Graphics&, int width, int height, bool on);
    void saveReportButton (juce::Graphics&, int width, int height, bool pressed);
    void audioSettingsButton (juce::Graphics&, int width, int height, bool pressed);

    // Logo and page backgrounds (PagePictures.cpp).
    void logo (juce::Graphics&, int width, int height);
    void statisticsPage (juce::Graphics&, int width, int height);
    void settingsPage (juce::Graphics&, int width, int height);
}
