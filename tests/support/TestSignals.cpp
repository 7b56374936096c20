/*
 * Builds the six-channel sine signals the tests feed the meter. makeSteppedSine computes a whole
 * buffer at once, while SteppedSine computes exactly the same samples one block at a time. Both
 * take the phase from a sample's index counted from the signal's start, so the tone runs on
 * unbroken across level steps and block edges. forEachBlock slices an existing buffer without
 * copying it. forEachRenderedBlock reuses one buffer, clearing it before a renderer such as
 * SteppedSine::addTo fills it.
 */
#include "TestSignals.h"

#include <cmath>

namespace testsignals
{
    double amplitudeOf (double dbfs)
    {
        // Levels below -200 dBFS, -inf among them, give exact silence; -6 dBFS gives 10^(-0.3),
        // about 0.501.
        return dbfs < -200.0 ? 0.0 : std::pow (10.0, dbfs / 20.0);
    }

    juce::AudioBuffer<float> makeSteppedSine (double sampleRate, double frequency,
                                              const std::vector<ToneSegment>& segments,
                                              const ChannelGains& gains, double startPhaseRadians)
    {
        // Each segment is rounded on its own, so the total is the sum of rounded lengths: three
        // segments of 1/3 s at 44100 Hz give 14700 each, 44100 in all.
        int total = 0;

        for (const auto& s : segments)
            total += (int) std::lround (s.seconds * sampleRate);

        juce::AudioBuffer<float> out (6, total);
        out.clear();

        const double step = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
        int position = 0;

        for (const auto& s : segments)
        {
            const int length = (int) std::lround (s.seconds * sampleRate);
            const double amplitude = amplitudeOf (s.peakDbfs);

            for (int i = 0; i < length; ++i)
            {
                // The index counts from the signal's start, not the segment's, which keeps the
                // phase continuous where the level steps.
                const auto n = (double) (position + i);
                const double value = amplitude * std::sin (startPhaseRadians + step * n);

                for (int c = 0; c < 6; ++c)
                    if (gains[(size_t) c] != 0.0)
                        out.setSample (c, position + i, (float) (value * gains[(size_t) c]));
            }

            position += length;
        }

        return out;
    }

    juce::AudioBuffer<float> makeSine (double sampleRate, double frequency, double seconds,
                                       double peakDbfs, const ChannelGains& gains)
    {
        return makeSteppedSine (sampleRate, frequency, { { seconds, peakDbfs } }, gains);
    }

    void forEachBlock (const juce::AudioBuffer<float>& signal, int blockSize,
                       const std::function<void (const juce::AudioBuffer<float>&, int)>& onBlock)
    {
        const int total = signal.getNumSamples();
        std::vector<float*> pointers ((size_t) signal.getNumChannels());

        for (int start = 0; start < total; start += blockSize)
        {
            const int length = juce::jmin (blockSize, total - start);

            for (int c = 0; c < signal.getNumChannels(); ++c)
                pointers[(size_t) c] = const_cast<float*> (signal.getReadPointer (c, start));

            // The block wraps the signal's own samples, so nothing is copied.
            const juce::AudioBuffer<float> block (pointers.data(), signal.getNumChannels(), length);
            onBlock (block, start);
        }
    }

    SteppedSine::SteppedSine (double sampleRate, double frequency, std::vector<ToneSegment> segments,
                              const ChannelGains& channelGains, double startPhaseRadians)
        : step (2.0 * juce::MathConstants<double>::pi * frequency / sampleRate),
          startPhase (startPhaseRadians),
          gains (channelGains)
    {
        for (const auto& s : segments)
        {
            // Stretches keep cumulative ends: segments of 1 s and 2 s at 48000 Hz end at 48000 and
            // 144000.
            length += (int64_t) std::lround (s.seconds * sampleRate);
            stretches.push_back ({ length, amplitudeOf (s.peakDbfs) });
        }
    }

    void SteppedSine::addTo (juce::AudioBuffer<float>& block, int64_t firstSample) const
    {
        const int numChannels = juce::jmin (6, block.getNumChannels());
        // Clipping to the length keeps n below the last stretch's end, so the search below never
        // runs past the last stretch.
        const auto end = juce::jmin (length, firstSample + (int64_t) block.getNumSamples());
        size_t stretch = 0;

        for (auto n = juce::jmax ((int64_t) 0, firstSample); n < end; ++n)
        {
            // The search starts from the first stretch on each call and only moves forward,
            // because n rises.
            while (stretches[stretch].end <= n)
                ++stretch;

            const double amplitude = stretches[stretch].amplitude;

            // A silent stretch leaves the block's existing samples untouched.
            if (amplitude == 0.0)
                continue;

            const double value = amplitude * std::sin (startPhase + step * (double) n);
            const auto i = (int) (n - firstSample);

            for (int c = 0; c < numChannels; ++c)
                if (gains[(size_t) c] != 0.0)
                    block.getWritePointer (c)[i] += (float) (value * gains[(size_t) c]);
        }
    }

    void forEachRenderedBlock (int64_t totalSamples, int numChannels, int blockSize, const BlockRenderer& render,
                               const std::function<void (const juce::AudioBuffer<float>&, int64_t)>& onBlock)
    {
        juce::AudioBuffer<float> block (numChannels, blockSize);

        for (int64_t start = 0; start < totalSamples; start += blockSize)
        {
            const auto length = (int) juce::jmin ((int64_t) blockSize, totalSamples - start);

            // Only the last, shorter block changes the size, so the buffer is not reallocated for
            // each block.
            if (length != block.getNumSamples())
                block.setSize (numChannels, length);

            block.clear();
            render (block, start);
            onBlock (block, start);
        }
    }
}
