#include "TARNLoudnessModule.h"
#include "TARNTruePeakModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

// The audio-thread kernels are written for speed (both K-weighting stages of all channels in one
// pass; the true-peak interpolator across a whole block in vectors). They must give exactly the
// numbers of the plain formulation: the framework's biquad run channel by channel, and the
// interpolator run sample by sample on a delay line.

namespace
{
    juce::AudioBuffer<float> noise (int channels, int samples, unsigned seed, float amplitude)
    {
        std::mt19937 random (seed);
        std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
        juce::AudioBuffer<float> out (channels, samples);

        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
                out.setSample (c, i, uniform (random) + 0.3f * amplitude * std::sin (0.01f * (float) (i * (c + 1))));

        return out;
    }

    struct KernelCase
    {
        double rate;
        int channels;
        int blockSize;
    };

    class KWeightingKernel : public ::testing::TestWithParam<KernelCase> {};

    TEST_P (KWeightingKernel, MatchesTheFrameworkFilterToTheBit)
    {
        const auto& c = GetParam();
        const auto k = TARNLoudnessModule::getKWeighting (c.rate);
        const juce::IIRCoefficients shelf (k.stage1[0], k.stage1[1], k.stage1[2], k.stage1[3], k.stage1[4], k.stage1[5]);
        const juce::IIRCoefficients highPass (k.stage2[0], k.stage2[1], k.stage2[2], k.stage2[3], k.stage2[4], k.stage2[5]);

        KWeightingStage shelves[kNumChannelSlots], highPasses[kNumChannelSlots];
        juce::IIRFilter plainShelves[kNumChannelSlots], plainHighPasses[kNumChannelSlots];

        for (int ch = 0; ch < kNumChannelSlots; ++ch)
        {
            shelves[ch].setCoefficients (shelf);
            highPasses[ch].setCoefficients (highPass);
            plainShelves[ch].setCoefficients (shelf);
            plainHighPasses[ch].setCoefficients (highPass);
        }

        // Long enough for the states to pass through tiny values (snapped to zero at block ends).
        auto fast = noise (c.channels, c.blockSize * 60, 7u, 0.5f);

        for (int i = c.blockSize * 30; i < fast.getNumSamples(); ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                fast.setSample (ch, i, 0.0f);

        auto plain = fast;

        for (int start = 0; start < fast.getNumSamples(); start += c.blockSize)
        {
            float* pointers[kNumChannelSlots];

            for (int ch = 0; ch < c.channels; ++ch)
            {
                pointers[ch] = fast.getWritePointer (ch, start);
                plainShelves[ch].processSamples (plain.getWritePointer (ch, start), c.blockSize);
                plainHighPasses[ch].processSamples (plain.getWritePointer (ch, start), c.blockSize);
            }

            KWeightingStage::processBothStages (shelves, highPasses, pointers, c.channels, c.blockSize);
        }

        for (int ch = 0; ch < c.channels; ++ch)
            EXPECT_EQ (std::memcmp (fast.getReadPointer (ch), plain.getReadPointer (ch),
                                    sizeof (float) * (size_t) fast.getNumSamples()), 0) << "channel " << ch;
    }

    INSTANTIATE_TEST_SUITE_P (Shapes, KWeightingKernel, ::testing::Values (
        KernelCase { 48000, 6, 512 }, KernelCase { 48000, 1, 512 }, KernelCase { 44100, 2, 37 },
        KernelCase { 96000, 5, 1 }, KernelCase { 192000, 3, 4096 }, KernelCase { 32000, 4, 100 }));

    //==========================================================================
    // The interpolator as one would write it from its definition: a 12-sample delay line per
    // channel, newest first, each phase a dot product in double, the peak the largest magnitude.
    class PlainTruePeak
    {
    public:
        explicit PlainTruePeak (int phases) : numPhases (phases)
        {
            const double* tables[] = { TARNTruePeakModule::FirstFirFilter, TARNTruePeakModule::SecondFirFilter,
                                       TARNTruePeakModule::ThirdFirFilter, TARNTruePeakModule::FourthFirFilter };

            if (phases == 4)
                for (int p = 0; p < 4; ++p)
                    std::memcpy (coefficients[p], tables[p], sizeof (coefficients[p]));
            else
            {
                std::memcpy (coefficients[0], tables[1], sizeof (coefficients[0]));
                std::memcpy (coefficients[1], tables[3], sizeof (coefficients[1]));
            }
        }

        float measure (int channel, const float* samples, int n)
        {
            float peak = 0.0f;

            for (int i = 0; i < n; ++i)
            {
                auto& line = lines[channel];

                for (int k = 11; k > 0; --k)
                    line[k] = line[k - 1];

                line[0] = (double) samples[i];

                for (int p = 0; p < numPhases; ++p)
                {
                    double s = 0.0;

                    for (int k = 0; k < 12; ++k)
                        s += line[k] * coefficients[p][k];

                    peak = std::max (peak, (float) std::abs (s));
                }
            }

            return (float) (20.0 * std::log10 ((double) peak));
        }

    private:
        int numPhases;
        double coefficients[4][12] = {};
        double lines[6][12] = {};
    };

    class TruePeakKernel : public ::testing::TestWithParam<KernelCase> {};

    TEST_P (TruePeakKernel, MatchesSampleBySampleInterpolationToTheBit)
    {
        const auto& c = GetParam();
        TARNTruePeakModule module;
        module.prepareToPlay (c.rate, c.blockSize);
        PlainTruePeak plain (module.getNumPhases());
        ASSERT_GT (module.getNumPhases(), 0);

        const auto signal = noise (c.channels, c.blockSize * 40 + 3, 11u, 0.9f);
        int mismatches = 0;

        for (int start = 0; start < signal.getNumSamples(); start += c.blockSize)
        {
            const int n = juce::jmin (c.blockSize, signal.getNumSamples() - start);
            const juce::AudioBuffer<float> block (const_cast<float* const*> (signal.getArrayOfReadPointers()), c.channels, start, n);
            module.putSamples (block, 0);

            TruePeakStampedValues peaks;
            module.getTruePeaks (peaks);

            for (int ch = 0; ch < c.channels; ++ch)
            {
                const float expected = plain.measure (ch, signal.getReadPointer (ch, start), n);
                mismatches += std::memcmp (&expected, &peaks.truePeaks[ch], sizeof (float)) != 0 ? 1 : 0;
            }
        }

        EXPECT_EQ (mismatches, 0);
    }

    INSTANTIATE_TEST_SUITE_P (Shapes, TruePeakKernel, ::testing::Values (
        KernelCase { 48000, 6, 512 }, KernelCase { 44100, 2, 7 }, KernelCase { 48000, 1, 1 },
        KernelCase { 96000, 6, 512 }, KernelCase { 88200, 3, 33 }, KernelCase { 32000, 5, 1024 }));
}
