#include "TARNLoudnessModule.h"
#include "TARNTruePeakModule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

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

    //==========================================================================
    // The loudness thread's measurement: each window's root-mean-square level is summed in place
    // in the queue, in partial sums and from the kept sums of whole segments. It must give, to
    // the bit, the plain form: the window read into a cleared block and measured there by the
    // framework's getRMSLevel, whose squares are added one after another.

    bool sameFloat (float a, float b)
    {
        return std::memcmp (&a, &b, sizeof (float)) == 0 || (std::isnan (a) && std::isnan (b));
    }

    /** The plain form: the window as readSamples delivers it (a cleared block, the queued
        samples written into it), measured by the framework. */
    float plainLevel (const float* first, int size1, const float* second, int size2, int length)
    {
        juce::AudioBuffer<float> block (1, juce::jmax (1, length));
        block.clear();

        if (size1 > 0)
            juce::FloatVectorOperations::copy (block.getWritePointer (0), first, size1);

        if (size2 > 0)
            juce::FloatVectorOperations::copy (block.getWritePointer (0, size1), second, size2);

        return block.getRMSLevel (0, 0, length);
    }

    /** The bound the fast sum keeps against the in-order sum of n squares, as a fraction of the
        in-order sum: 2 (n - 1) u / (1 - 2 (n - 1) u), u = 2^-53. (Any order of adding n terms
        >= 0 lies within (n - 1) u / (1 - (n - 1) u) of their exact sum.) */
    double sumBound (int64_t n)
    {
        const double k = (double) juce::jmax ((int64_t) 0, n - 1) * 0x1.0p-53;
        return 2.0 * k / (1.0 - 2.0 * k);
    }

    enum class Spread { programme, wideDynamics, tiny, nearOverflow, withNaN, silence };

    struct SpreadCase
    {
        const char* name;
        Spread spread;
    };

    void PrintTo (const SpreadCase& c, std::ostream* os) { *os << c.name; }

    std::vector<float> samplesOf (Spread spread, int n, std::mt19937& random)
    {
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        std::uniform_real_distribution<double> exponent (-20.0, 5.0);
        std::vector<float> out ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            const float u = uniform (random);

            switch (spread)
            {
                case Spread::programme:    out[(size_t) i] = 0.5f * u + 0.2f * std::sin (0.003f * (float) i); break;
                case Spread::wideDynamics: out[(size_t) i] = (u < 0 ? -1.0f : 1.0f) * (float) std::pow (10.0, exponent (random)); break;
                case Spread::tiny:         out[(size_t) i] = 1.0e-22f * u; break;  // squares below the smallest normal float
                case Spread::nearOverflow: out[(size_t) i] = 3.0e19f * u; break;   // some squares overflow to infinity
                case Spread::withNaN:      out[(size_t) i] = 0.5f * u; break;
                case Spread::silence:      out[(size_t) i] = 0.0f; break;
            }
        }

        if (spread == Spread::withNaN && n > 0)
            out[(size_t) (random() % (unsigned) n)] = std::numeric_limits<float>::quiet_NaN();

        return out;
    }

    class WindowLevel : public ::testing::TestWithParam<SpreadCase> {};

    TEST_P (WindowLevel, IsTheFrameworksLevelOfTheWindowToTheBit)
    {
        std::mt19937 random (17u + (unsigned) GetParam().spread);
        const int lengths[] = { 1, 2, 15, 16, 17, 1023, 1024, 1025, 4800, 19200, 144000 };
        int mismatches = 0, outsideTheBound = 0;

        for (int trial = 0; trial < 240; ++trial)
        {
            // A window of `length`, of which `queued` samples came as two stretches (the queue's
            // storage wraps round between them); the rest of the window is zeros.
            const int length = trial < 22 ? lengths[trial % 11] : 1 + (int) (random() % 200000u);
            const int queued = trial % 3 == 0 ? (int) (random() % (unsigned) (length + 1)) : length;
            const int size1 = (int) (random() % (unsigned) (queued + 1));
            const int size2 = queued - size1;
            const auto first = samplesOf (GetParam().spread, size1, random);
            const auto second = samplesOf (GetParam().spread, size2, random);

            const float fast = WindowEnergy::rmsLevel (first.data(), size1, second.data(), size2, length);
            const float plain = plainLevel (first.data(), size1, second.data(), size2, length);
            mismatches += sameFloat (fast, plain) ? 0 : 1;
            EXPECT_TRUE (sameFloat (fast, plain)) << "window " << length << " (" << size1 << " + " << size2
                                                  << "): " << fast << " against " << plain;

            const double inOrder = WindowEnergy::sumOfSquaresInOrder (second.data(), size2,
                                       WindowEnergy::sumOfSquaresInOrder (first.data(), size1));
            const double partial = WindowEnergy::sumOfSquares (first.data(), size1) + WindowEnergy::sumOfSquares (second.data(), size2);

            if (std::isfinite (inOrder))
                outsideTheBound += std::abs (partial - inOrder) <= sumBound (queued) * inOrder ? 0 : 1;
            else
                outsideTheBound += (std::isnan (inOrder) == std::isnan (partial) && ! std::isfinite (partial)) ? 0 : 1;
        }

        EXPECT_EQ (mismatches, 0);
        EXPECT_EQ (outsideTheBound, 0);
    }

    INSTANTIATE_TEST_SUITE_P (Spreads, WindowLevel, ::testing::Values (
        SpreadCase { "Programme", Spread::programme }, SpreadCase { "WideDynamics", Spread::wideDynamics },
        SpreadCase { "Tiny", Spread::tiny }, SpreadCase { "NearOverflow", Spread::nearOverflow },
        SpreadCase { "WithNaN", Spread::withNaN }, SpreadCase { "Silence", Spread::silence }),
        [] (const auto& param) { return std::string (param.param.name); });

    TEST (WindowLevel, AnySumWithinTheBoundGivesTheInOrderLevelEvenAtARoundingOfTheLevel)
    {
        // Windows built so that their level lies as near as a float allows to the midpoint between
        // two floats: a sum off by the most the bound allows would round the level either way,
        // so the level must come from the in-order sum. The last sample tops the sum up to the
        // midpoint's square.
        std::mt19937 random (5u);
        int straddling = 0;
        const int windows = 60;

        for (int w = 0; w < windows; ++w)
        {
            const int length = 10000 + (int) (random() % 590000u);
            auto samples = samplesOf (w % 2 == 0 ? Spread::programme : Spread::wideDynamics, length, random);
            samples.back() = 0.0f;

            const double partialSum = WindowEnergy::sumOfSquaresInOrder (samples.data(), length - 1);
            const float nearest = (float) std::sqrt (partialSum / length);
            const double midpoint = 0.5 * ((double) nearest + (double) std::nextafter (nearest, std::numeric_limits<float>::infinity()));
            samples.back() = (float) std::sqrt (juce::jmax (0.0, midpoint * midpoint * length - partialSum));

            // Split where the queue's storage would wrap.
            const int size1 = (int) (random() % (unsigned) length);
            const float* first = samples.data();
            const float* second = samples.data() + size1;
            const int size2 = length - size1;

            const float plain = plainLevel (first, size1, second, size2, length);
            const double inOrder = WindowEnergy::sumOfSquaresInOrder (samples.data(), length);
            const double bound = sumBound (length);

            const float low = (float) std::sqrt (inOrder * (1.0 - bound) / length);
            const float high = (float) std::sqrt (inOrder * (1.0 + bound) / length);
            straddling += low != high ? 1 : 0;

            for (const double sum : { inOrder * (1.0 - bound), inOrder, inOrder * (1.0 + bound) })
                EXPECT_TRUE (sameFloat (WindowEnergy::levelFromSum (sum, first, size1, second, size2, length), plain))
                    << "window " << w << " of " << length << ", sum " << sum << " against " << inOrder;

            EXPECT_TRUE (sameFloat (WindowEnergy::rmsLevel (first, size1, second, size2, length), plain)) << "window " << w;
        }

        // The windows really lie where the fast sum alone cannot decide.
        EXPECT_GE (straddling, windows * 9 / 10);
    }

    //==========================================================================
    // Two queues fed the same blocks, one read as windows into blocks and measured plainly, the
    // other measured in place: the same levels to the bit and the same samples left queued,
    // through wrap-rounds, short reads, blocks of fewer channels (whose other ring channels keep
    // older samples) and discards from either side.

    struct TwinCase
    {
        int capacity;
        float overlap;
        int window;
        unsigned seed;
    };

    void PrintTo (const TwinCase& c, std::ostream* os) { *os << c.capacity << "/" << c.overlap << "/" << c.window; }

    class QueueLevels : public ::testing::TestWithParam<TwinCase> {};

    TEST_P (QueueLevels, InPlaceLevelsMatchTheWindowReadIntoABlock)
    {
        const auto& c = GetParam();
        CircularOverlappedBuffer plain (c.capacity, c.overlap), fast (c.capacity, c.overlap);
        std::mt19937 random (c.seed);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        juce::AudioBuffer<float> window (kNumChannelSlots, c.capacity + 8);
        int reads = 0, mismatches = 0;

        for (int step = 0; step < 4000; ++step)
        {
            const unsigned action = random() % 100;

            if (action < 70)
            {
                // A block of 0 to 2048 samples, mostly of six channels, at a level that varies.
                const int numChannels = action < 60 ? 6 : (int) (random() % 7u);
                const int length = (int) (random() % 2049u);
                const float gain = std::pow (10.0f, (float) (random() % 120u) / 20.0f - 5.0f);
                juce::AudioBuffer<float> block (numChannels, length);

                for (int ch = 0; ch < numChannels; ++ch)
                    for (int i = 0; i < length; ++i)
                        block.setSample (ch, i, gain * uniform (random));

                plain.putSamples (block);
                fast.putSamples (block);
            }
            else if (action < 97)
            {
                // Mostly whole windows, as the module reads them; sometimes any length.
                const int length = action < 92 ? c.window : (int) (random() % (unsigned) (c.capacity + 8));
                const int numChannels = action < 94 ? 6 : (int) (random() % 7u);

                if (action < 92 && plain.getNumReady() < c.window)
                    continue;

                plain.readSamples (window, length);
                float levels[kNumChannelSlots];
                fast.readRMSLevels (levels, numChannels, length);
                ++reads;

                for (int ch = 0; ch < numChannels; ++ch)
                {
                    const float expected = window.getRMSLevel (ch, 0, length);

                    if (! sameFloat (levels[ch], expected))
                    {
                        ++mismatches;
                        ADD_FAILURE() << "step " << step << ", read of " << length << ", channel " << ch
                                      << ": " << levels[ch] << " against " << expected;
                    }
                }
            }
            else if (action < 98)
            {
                plain.discardAll();
                fast.discardAll();
            }
            else
            {
                plain.markAllForDiscard();
                fast.markAllForDiscard();
                plain.applyPendingDiscard();
                fast.applyPendingDiscard();
            }

            ASSERT_EQ (fast.getNumReady(), plain.getNumReady()) << "step " << step;
        }

        EXPECT_EQ (mismatches, 0);
        EXPECT_GT (reads, 200);
    }

    INSTANTIATE_TEST_SUITE_P (Queues, QueueLevels, ::testing::Values (
        TwinCase { 4 * 19200, 0.75f, 19200, 1u },     // the momentary queue at 48 kHz
        TwinCase { 4 * 3000, 0.8f, 3000, 2u },        // segments that do not fill the ring evenly
        TwinCase { 4096, 0.75f, 1024, 3u },           // windows of exactly one segment
        TwinCase { 5003, 0.8f, 2500, 4u },
        TwinCase { 8, 0.75f, 7, 5u }));               // a ring shorter than a segment

    //==========================================================================
    // The whole module against the plain measurement, block by block: the framework's biquads
    // channel by channel, the windows read into blocks and measured by getRMSLevel, the level
    // formed as the module forms it. Every momentary and short-term reading, the integrated
    // loudness and the range must be the same values, not just the same to one decimal.

    struct PlainMeter
    {
        explicit PlainMeter (double rate)
            : momentaryWindow ((int) std::floor (0.4f * (float) rate)),
              shortTermWindow ((int) std::floor ((float) rate * 3.0f)),
              momentary (4 * momentaryWindow, 0.75f),
              shortTerm (4 * shortTermWindow, 0.8f),
              momentaryBlock (kNumChannelSlots, momentaryWindow),
              shortTermBlock (kNumChannelSlots, shortTermWindow)
        {
            const auto k = TARNLoudnessModule::getKWeighting (rate);
            const juce::IIRCoefficients shelf (k.stage1[0], k.stage1[1], k.stage1[2], k.stage1[3], k.stage1[4], k.stage1[5]);
            const juce::IIRCoefficients highPass (k.stage2[0], k.stage2[1], k.stage2[2], k.stage2[3], k.stage2[4], k.stage2[5]);

            for (int ch = 0; ch < kNumChannelSlots; ++ch)
            {
                shelves[ch].setCoefficients (shelf);
                highPasses[ch].setCoefficients (highPass);
            }
        }

        float level (CircularOverlappedBuffer& queue, juce::AudioBuffer<float>& block, int window)
        {
            queue.readSamples (block, window);
            float sum = 0.0f;

            for (int ch = 0; ch < kNumChannelSlots; ++ch)
            {
                const float rms = block.getRMSLevel (ch, 0, window);
                sum += (rms * rms) * TARNLoudnessModule::channelWeightsTable[ch];
            }

            const float l = 10.0f * std::log10 (sum) - 0.691f;

            if (! std::isfinite (l) || l < -70.0f)
                return -70.0f;

            return l > 0.0f ? 0.0f : std::floor (l * 10.0f + 0.5f) / 10.0f;
        }

        void process (const juce::AudioBuffer<float>& input)
        {
            auto weighted = input;

            for (int ch = 0; ch < kNumChannelSlots; ++ch)
            {
                shelves[ch].processSamples (weighted.getWritePointer (ch), weighted.getNumSamples());
                highPasses[ch].processSamples (weighted.getWritePointer (ch), weighted.getNumSamples());
            }

            momentary.putSamples (weighted);
            shortTerm.putSamples (weighted);
            momentaryUpdated = shortTermUpdated = false;

            if (momentary.getNumReady() >= momentaryWindow)
            {
                momentaryUpdated = true;
                momentaryValue = level (momentary, momentaryBlock, momentaryWindow);
                momentaryHolder.addNewValue (momentaryValue);
                integrated = momentaryHolder.getProgramLoudness();
            }

            if (shortTerm.getNumReady() >= shortTermWindow)
            {
                shortTermUpdated = true;
                shortTermValue = level (shortTerm, shortTermBlock, shortTermWindow);
                shortTermHolder.addNewValue (shortTermValue);
                shortTermHolder.getLoudnessRangeDescriptors (range, low, high);
            }
        }

        const int momentaryWindow, shortTermWindow;
        CircularOverlappedBuffer momentary, shortTerm;
        juce::AudioBuffer<float> momentaryBlock, shortTermBlock;
        juce::IIRFilter shelves[kNumChannelSlots], highPasses[kNumChannelSlots];
        LoudnessDataHolder momentaryHolder { true }, shortTermHolder { true };
        bool momentaryUpdated = false, shortTermUpdated = false;
        float momentaryValue = -70.0f, shortTermValue = -70.0f, integrated = -70.0f, range = -70.0f, low = -70.0f, high = -70.0f;
    };

    struct ModuleCase
    {
        double rate;
        int blockSize;
        double seconds;
    };

    void PrintTo (const ModuleCase& c, std::ostream* os) { *os << c.rate << " Hz, blocks of " << c.blockSize; }

    class ModuleReadings : public ::testing::TestWithParam<ModuleCase> {};

    TEST_P (ModuleReadings, AreThoseOfThePlainMeasurement)
    {
        const auto& c = GetParam();
        TARNLoudnessModule module (false);
        module.prepareToPlay (c.rate, c.blockSize);
        module.setPlayingState (1);
        PlainMeter plain (c.rate);

        // Stretches of 0.7 s of noise and tone at levels from near silence to above full scale,
        // so that readings fall on the floor, the cap and everything between.
        std::mt19937 random (23u);
        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
        const int stretch = (int) (0.7 * c.rate);
        const int total = (int) (c.seconds * c.rate);
        juce::AudioBuffer<float> block (kNumChannelSlots, c.blockSize);
        float gains[kNumChannelSlots] = {};
        int momentaryReadings = 0, shortTermReadings = 0, mismatches = 0;

        for (int start = 0; start < total; start += c.blockSize)
        {
            for (int i = 0; i < c.blockSize; ++i)
            {
                if ((start + i) % stretch == 0)
                    for (auto& gain : gains)
                        gain = (random() % 8u == 0) ? 0.0f : std::pow (10.0f, (float) (random() % 90u) / 20.0f - 4.2f);

                for (int ch = 0; ch < kNumChannelSlots; ++ch)
                    block.setSample (ch, i, gains[ch] * (0.6f * uniform (random) + 0.4f * std::sin (0.05f * (float) ((start + i) * (ch + 1)))));
            }

            module.putSamples (block, 0);
            plain.process (block);

            LoudnessDescriptors d;
            module.getLoudnessDescriptors (d);
            ASSERT_EQ (module.isMomentaryUpdated(), plain.momentaryUpdated) << "block at " << start;
            ASSERT_EQ (module.isShortTermUpdated(), plain.shortTermUpdated) << "block at " << start;
            momentaryReadings += plain.momentaryUpdated ? 1 : 0;
            shortTermReadings += plain.shortTermUpdated ? 1 : 0;

            const bool same = sameFloat (d.momentary.value, plain.momentaryValue) && sameFloat (d.shortTerm.value, plain.shortTermValue)
                           && sameFloat (d.integrated.value, plain.integrated) && sameFloat (d.range.value, plain.range)
                           && sameFloat (d.rangeBounds.lowValue, plain.low) && sameFloat (d.rangeBounds.highValue, plain.high);

            if (! same && mismatches++ < 5)
                ADD_FAILURE() << "block at " << start << ": M " << d.momentary.value << " / " << plain.momentaryValue
                              << ", S " << d.shortTerm.value << " / " << plain.shortTermValue
                              << ", I " << d.integrated.value << " / " << plain.integrated
                              << ", LRA " << d.range.value << " / " << plain.range;
        }

        EXPECT_EQ (mismatches, 0);
        EXPECT_GE (momentaryReadings, (int) (c.seconds * 10) - 5);
        EXPECT_GE (shortTermReadings, (int) ((c.seconds - 3.0) / 0.6) - 1);
    }

    INSTANTIATE_TEST_SUITE_P (Rates, ModuleReadings, ::testing::Values (
        ModuleCase { 44100, 512, 40 }, ModuleCase { 48000, 512, 60 }, ModuleCase { 48000, 480, 20 },
        ModuleCase { 96000, 512, 30 }, ModuleCase { 192000, 512, 30 }, ModuleCase { 32000, 1000, 20 }));

    //==========================================================================
    // The histogram walks take each bin's energy from a table formed once; the plain form takes
    // the power for every counted bin. Same results to the bit, gated and not.

    struct PlainEnergyMean
    {
        float sum = 0.0f;
        int count = 0;
        int lowest = -1, highest = -1;
    };

    PlainEnergyMean plainEnergyMean (const LoudnessDataHolder& holder, int firstBin)
    {
        PlainEnergyMean mean;

        for (int bin = firstBin; bin < LoudnessDataHolder::numBins; ++bin)
        {
            const float count = holder.getCounter (bin);

            if (count == 0.0f)
                continue;

            if (mean.lowest < 0)
                mean.lowest = bin;

            mean.highest = bin;
            const float exponent = holder.getBinLevel (bin) / 10.0f;
            mean.sum = (float) ((double) mean.sum + (double) count * std::pow (10.0, (double) exponent));
            mean.count = (int) ((float) mean.count + count);
        }

        return mean;
    }

    int plainGateBin (const LoudnessDataHolder& holder, float gate)
    {
        const float rounded = std::floor (gate * 10.0f + 0.5f) / 10.0f;
        return rounded < -70.0f ? 0 : juce::jmax (0, holder.findBin (rounded));
    }

    float plainProgramLoudness (const LoudnessDataHolder& holder)
    {
        const auto all = plainEnergyMean (holder, 0);

        if (all.count == 0)
            return -70.0f;

        const float mean = 10.0f * std::log10 (all.sum / (float) all.count);

        if (! holder.isGatingEnabled())
            return mean;

        const auto gated = plainEnergyMean (holder, plainGateBin (holder, mean - 10.0f));
        return gated.count == 0 ? -70.0f : 10.0f * std::log10 (gated.sum / (float) gated.count);
    }

    /** The gated set of the loudness range: its first bin (the gate's) and its count. */
    std::pair<int, int> plainRangeSet (const LoudnessDataHolder& holder)
    {
        const auto all = plainEnergyMean (holder, 0);

        if (all.count == 0 || ! holder.isGatingEnabled())
            return { 0, all.count };

        const float mean = 10.0f * std::log10 (all.sum / (float) all.count);
        const int gateBin = plainGateBin (holder, mean - 20.0f);
        return { gateBin, plainEnergyMean (holder, gateBin).count };
    }

    TEST (HistogramWalks, GiveThePowerPerBinResults)
    {
        std::mt19937 random (31u);
        int compared = 0;

        for (int h = 0; h < 60; ++h)
        {
            LoudnessDataHolder holder (true);
            std::normal_distribution<float> level ((float) (random() % 60u) - 60.0f, 1.0f + (float) (random() % 15u));
            const int values = 1 + (int) (random() % 5000u);

            for (int v = 0; v < values; ++v)
                holder.addNewValue (std::floor (juce::jlimit (-70.0f, 0.0f, level (random)) * 10.0f + 0.5f) / 10.0f);

            for (const bool gating : { true, false })
            {
                holder.setGatingEnabled (gating);
                EXPECT_TRUE (sameFloat (holder.getProgramLoudness(), plainProgramLoudness (holder))) << "histogram " << h;

                // The range's percentiles come from the counts alone; its energy mean decides only
                // the gate, and so which bins form the set: the set's lowest bin must be the
                // plain form's.
                float range, low, high;
                holder.getLoudnessRangeDescriptors (range, low, high);
                const auto [gateBin, count] = plainRangeSet (holder);

                if (count > 0)
                {
                    int lowest = gateBin;

                    while (holder.getCounter (lowest) == 0.0f)
                        ++lowest;

                    const int p10 = (int) std::floor (0.1f * (float) count);
                    int below = 0, lowBin = lowest;

                    for (int bin = lowest; bin < LoudnessDataHolder::numBins; ++bin)
                    {
                        if (holder.getCounter (bin) == 0.0f)
                            continue;

                        if (below <= p10)
                            lowBin = bin;

                        below += (int) holder.getCounter (bin);
                    }

                    EXPECT_EQ (low, holder.getBinLevel (lowBin)) << "histogram " << h;
                    ++compared;
                }
            }
        }

        EXPECT_GT (compared, 100);
    }
}
