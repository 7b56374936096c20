#pragma once

#include "TARNDSPfunctions.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Per-channel true peak (dBTP) of every block by polyphase interpolation: the four phases of
    the 48-tap 4x interpolator at rates below 88.2 kHz, two of them (2x) below 176.4 kHz, none
    (the sample magnitude) above. Runs entirely on the audio thread. */
class TARNTruePeakModule
{
public:
    static constexpr int numTaps = 12;
    static constexpr int maxPhases = 4;

    static const double FirstFirFilter[numTaps];
    static const double SecondFirFilter[numTaps];
    static const double ThirdFirFilter[numTaps];
    static const double FourthFirFilter[numTaps];

    TARNTruePeakModule();
    ~TARNTruePeakModule();

    void prepareToPlay (double sampleRate, int samplesPerBlock);
    void releaseResources();

    /** Measures one block; only its first six channels are taken. */
    void putSamples (const juce::AudioBuffer<float>& buffer, int timeStamp);

    void getTruePeaks (TruePeakStampedValues& out) const;

    int getFilterMode() const noexcept { return filterMode; }
    int getNumPhases() const noexcept { return numPhases; }
    double getSampleRate() const noexcept { return sampleRate; }

    /** Sample k steps back (k = 0 the newest) in a channel's delay line. */
    double getDelayLineSample (int channel, int k) const noexcept;

private:
    void initBuffers();
    void initResamplingParams();
    float peakOfChannel (int channel, const float* samples, int numSamples);

    double sampleRate = 0.0;

    // The last 12 samples of every channel, newest first, carried from block to block: the
    // interpolation of a block's first samples reaches 11 samples back into the previous one.
    double delayLines[kNumChannelSlots][numTaps] = {};

    double firCoefficients[maxPhases][numTaps] = {};
    int filterMode = 0;
    int numPhases = 0;
    float truePeaks[kNumChannelSlots];
    int timeStamp = 0;

    // One channel's delay line (oldest first) followed by its block, cleaned of the samples it
    // does not measure (measuredSample) and widened to double: the interpolator then runs across
    // the whole block at once.
    std::vector<double> history;

    using Kernel = double (*) (const double* history, int numSamples, const double (*coefficients)[numTaps], int numPhases);
    Kernel kernel;
};
