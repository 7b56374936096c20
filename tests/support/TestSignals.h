#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

namespace testsignals
{
    /** One stretch of a stepped tone: its length and its per-channel sine peak level in dBFS
        (amplitude 10^(dBFS/20)); -inf or below -200 means silence. */
    struct ToneSegment
    {
        double seconds;
        double peakDbfs;
    };

    /** Channel gains in slot order L, R, C, LFE, LS, RS: 1 plays the tone at the segment's
        level, 0 leaves the channel silent. */
    using ChannelGains = std::array<double, 6>;

    constexpr ChannelGains stereo { 1, 1, 0, 0, 0, 0 };
    constexpr ChannelGains leftOnly { 1, 0, 0, 0, 0, 0 };

    /** A six-channel sine whose level steps from segment to segment, phase-continuous, with
        each segment a whole number of samples (rounded). */
    juce::AudioBuffer<float> makeSteppedSine (double sampleRate, double frequency,
                                              const std::vector<ToneSegment>& segments,
                                              const ChannelGains& gains, double startPhaseRadians = 0.0);

    /** A six-channel buffer of `seconds` of one sine at `peakDbfs` on the channels in `gains`. */
    juce::AudioBuffer<float> makeSine (double sampleRate, double frequency, double seconds,
                                       double peakDbfs, const ChannelGains& gains);

    /** Calls `onBlock` with consecutive blocks of `blockSize` samples (the last may be shorter)
        that refer to the signal's own memory, together with the index of the block's first
        sample. */
    void forEachBlock (const juce::AudioBuffer<float>& signal, int blockSize,
                       const std::function<void (const juce::AudioBuffer<float>& block, int firstSample)>& onBlock);

    /** Linear amplitude of a level in dBFS. */
    double amplitudeOf (double dbfs);

    /** The same signal as makeSteppedSine, sample for sample, rendered a stretch at a time, so
        that signals of minutes of six-channel audio can be measured without holding them whole. */
    class SteppedSine
    {
    public:
        SteppedSine (double sampleRate, double frequency, std::vector<ToneSegment> segments,
                     const ChannelGains& gains, double startPhaseRadians = 0.0);

        int64_t getLengthInSamples() const noexcept { return length; }

        /** Adds the signal's samples from `firstSample` on into the block's first six channels
            (nothing past the signal's end). Added to a cleared block, the samples are exactly
            those of makeSteppedSine. */
        void addTo (juce::AudioBuffer<float>& block, int64_t firstSample) const;

    private:
        struct Stretch
        {
            int64_t end;
            double amplitude;
        };

        double step;
        double startPhase;
        ChannelGains gains;
        std::vector<Stretch> stretches;
        int64_t length = 0;
    };

    using BlockRenderer = std::function<void (juce::AudioBuffer<float>& block, int64_t firstSample)>;

    /** Calls `onBlock` with consecutive blocks of `numChannels` channels, `blockSize` samples
        each (the last may be shorter), covering `totalSamples`: each block is cleared and then
        filled by `render` with the signal from the block's first sample on. */
    void forEachRenderedBlock (int64_t totalSamples, int numChannels, int blockSize, const BlockRenderer& render,
                               const std::function<void (const juce::AudioBuffer<float>& block, int64_t firstSample)>& onBlock);
}
