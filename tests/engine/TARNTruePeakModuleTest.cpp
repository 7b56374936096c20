#include "TARNTruePeakModule.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{
    constexpr float negInf = -std::numeric_limits<float>::infinity();
    constexpr double pi = 3.14159265358979323846;

    // The four phases of the 48-tap 4x interpolator of BS.1770-4 Annex 2, entry k multiplying the
    // sample k steps back. Typed in here independently of the module's own tables.
    const double phase0[12] = { 0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875, 0.1373291015625,
                                0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250, 0.0148925781250, -0.0083007812500 };
    const double phase1[12] = { -0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500, 0.4650878906250,
                                0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625, 0.0330810546875, -0.0189208984375 };
    double phase2 (int k) { return phase1[11 - k]; }
    double phase3 (int k) { return phase0[11 - k]; }

    float dB (double magnitude) { return (float) (20.0 * std::log10 (magnitude)); }

    using SampleFn = std::function<float (int channel, int index)>;

    juce::AudioBuffer<float> makeBlock (int numChannels, int numSamples, const SampleFn& f, int firstIndex = 0)
    {
        juce::AudioBuffer<float> block (numChannels, numSamples);

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < numSamples; ++i)
                block.setSample (c, i, f (c, firstIndex + i));

        return block;
    }

    juce::AudioBuffer<float> constantBlock (int numChannels, int numSamples, float value)
    {
        return makeBlock (numChannels, numSamples, [value] (int, int) { return value; });
    }

    TruePeakStampedValues measure (TARNTruePeakModule& module, const juce::AudioBuffer<float>& block, int timeStamp = 0)
    {
        module.putSamples (block, timeStamp);
        TruePeakStampedValues out;
        module.getTruePeaks (out);
        return out;
    }

    // A sine at a quarter of the sample rate sampled at +-45 degrees: every sample is +-0.7071,
    // while the waveform between the samples reaches 1.0.
    float quarterRateSine (int, int n) { return (float) std::sin (0.5 * pi * n + 0.25 * pi); }

    //==========================================================================
    TEST (TruePeakModule, StartsAtMinus70WithStampZero)
    {
        TARNTruePeakModule module;
        TruePeakStampedValues out;
        std::fill (std::begin (out.truePeaks), std::end (out.truePeaks), 5.0f);
        out.timeStamp = 9;
        module.getTruePeaks (out);

        for (float v : out.truePeaks)
            EXPECT_EQ (v, -70.0f);

        EXPECT_EQ (out.timeStamp, 0);
        EXPECT_EQ (module.getNumPhases(), 0);
        EXPECT_EQ (module.getFilterMode(), 0);
    }

    TEST (TruePeakModule, BeforePreparationItMeasuresTheSamplePeak)
    {
        TARNTruePeakModule module;
        const auto block = makeBlock (6, 5, [] (int c, int i) {
            const float v[] = { 0.1f, -0.5f, 0.3f, 0.25f, -0.2f };
            return c == 3 ? 0.5f * v[i] : v[i];
        });

        const auto out = measure (module, block, 17);

        for (int c = 0; c < 6; ++c)
            EXPECT_EQ (out.truePeaks[c], c == 3 ? dB (0.25) : dB (0.5)) << "channel " << c;

        EXPECT_NEAR (out.truePeaks[0], -6.02, 0.005);
        EXPECT_EQ (out.timeStamp, 17);
    }

    //==========================================================================
    // Oversampling chosen by the rate: four phases below 88.2 kHz, two below 176.4 kHz, none above.

    struct RateCase
    {
        std::vector<double> rates;    // prepared in this order; the last one counts
        int phases;
        int mode;
    };

    void PrintTo (const RateCase& c, std::ostream* os)
    {
        for (auto r : c.rates)
            *os << r << " ";
    }

    class TruePeakRates : public ::testing::TestWithParam<RateCase> {};

    TEST_P (TruePeakRates, ChooseThePhasesAndTheyShowInTheReading)
    {
        const auto& c = GetParam();
        TARNTruePeakModule module;

        for (auto rate : c.rates)
            module.prepareToPlay (rate, 256);

        EXPECT_EQ (module.getNumPhases(), c.phases);
        EXPECT_EQ (module.getFilterMode(), c.mode);

        // The fs/4 sine tells oversampling from the sample peak: about +0.045 dBTP with four or
        // two phases (the half-sample phases catch the crest), -3.01 dB without.
        measure (module, makeBlock (6, 256, quarterRateSine));
        const auto out = measure (module, makeBlock (6, 256, quarterRateSine, 256));

        for (int ch = 0; ch < 6; ++ch)
        {
            if (c.phases == 0)
                EXPECT_NEAR (out.truePeaks[ch], -3.0103, 0.001) << "channel " << ch;
            else
                EXPECT_NEAR (out.truePeaks[ch], 0.0447, 0.002) << "channel " << ch;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Rates, TruePeakRates, ::testing::Values (
        RateCase { { 44100.0 }, 4, 1 },
        RateCase { { 48000.0 }, 4, 1 },
        RateCase { { 88200.0 }, 2, 2 },
        RateCase { { 96000.0 }, 2, 2 },
        RateCase { { 176400.0 }, 0, 4 },
        RateCase { { 192000.0 }, 0, 4 },
        // Rates outside the table choose by the rate alone ...
        RateCase { { 32000.0 }, 4, 1 },
        RateCase { { 22050.0 }, 4, 1 },
        RateCase { { 64000.0 }, 4, 1 },
        RateCase { { 120000.0 }, 2, 2 },
        RateCase { { 384000.0 }, 0, 4 },
        // ... and inherit nothing from the rate before.
        RateCase { { 96000.0, 32000.0 }, 4, 1 },
        RateCase { { 48000.0, 32000.0 }, 4, 1 },
        RateCase { { 192000.0, 64000.0 }, 4, 1 },
        RateCase { { 44100.0, 120000.0 }, 2, 2 },
        RateCase { { 48000.0, 384000.0 }, 0, 4 },
        RateCase { { 48000.0, 96000.0 }, 2, 2 },
        RateCase { { 96000.0, 48000.0 }, 4, 1 },
        RateCase { { 48000.0, 192000.0, 44100.0 }, 4, 1 },
        RateCase { { 96000.0, 96000.0 }, 2, 2 }));

    //==========================================================================
    // An impulse walks through the delay line: fed one sample at a time, the reading k samples
    // after it is the largest magnitude among the phases' coefficient k. With two phases (1 and
    // 3) the table is not symmetric, so a reversed delay line would show.

    struct ImpulseCase
    {
        double rate;
        int phases;
    };

    void PrintTo (const ImpulseCase& c, std::ostream* os) { *os << c.rate; }

    class TruePeakImpulse : public ::testing::TestWithParam<ImpulseCase> {};

    TEST_P (TruePeakImpulse, ReadingsFollowTheInterpolatorCoefficients)
    {
        const auto& c = GetParam();
        TARNTruePeakModule module;
        module.prepareToPlay (c.rate, 1);

        for (int k = 0; k < 14; ++k)
        {
            const auto out = measure (module, constantBlock (6, 1, k == 0 ? 1.0f : 0.0f));

            float expected;

            if (c.phases == 0)
            {
                expected = k == 0 ? 0.0f : negInf;
            }
            else if (k >= 12)
            {
                expected = negInf;    // the impulse has left the 12-sample line
            }
            else
            {
                double m = std::max (std::abs (phase1[k]), std::abs (phase3 (k)));

                if (c.phases == 4)
                    m = std::max ({ m, std::abs (phase0[k]), std::abs (phase2 (k)) });

                expected = dB ((double) (float) m);
            }

            for (int ch = 0; ch < 6; ++ch)
                ASSERT_EQ (out.truePeaks[ch], expected) << "sample " << k << ", channel " << ch;
        }
    }

    INSTANTIATE_TEST_SUITE_P (Rates, TruePeakImpulse, ::testing::Values (
        ImpulseCase { 48000.0, 4 }, ImpulseCase { 96000.0, 2 }, ImpulseCase { 192000.0, 0 }));

    TEST (TruePeakModule, DelayLineHoldsTheLastTwelveSamplesNewestFirst)
    {
        TARNTruePeakModule module;
        module.prepareToPlay (48000.0, 64);
        measure (module, makeBlock (6, 20, [] (int c, int i) { return (float) (c * 100 + i + 1); }));

        for (int c = 0; c < 6; ++c)
            for (int k = 0; k < 12; ++k)
                EXPECT_EQ (module.getDelayLineSample (c, k), (double) (c * 100 + 20 - k)) << c << "/" << k;
    }

    //==========================================================================
    // fs/4 sine at +-45 degrees per rate.

    class TruePeakQuarterRateSine : public ::testing::TestWithParam<double> {};

    TEST_P (TruePeakQuarterRateSine, ReadsTheInterpolatedCrest)
    {
        const double rate = GetParam();
        TARNTruePeakModule module;
        module.prepareToPlay (rate, 480);

        measure (module, makeBlock (6, 480, quarterRateSine));
        const auto out = measure (module, makeBlock (6, 480, quarterRateSine, 480));

        // With the BS.1770 interpolator the crest between two +0.7071 samples comes out at
        // 1.0052 (+0.045 dBTP); without oversampling the reading is the sample peak, -3.01 dB.
        const double expected = rate < 176400.0 ? 0.0447 : 20.0 * std::log10 ((double) (float) std::sqrt (0.5));

        for (int ch = 0; ch < 6; ++ch)
            EXPECT_NEAR (out.truePeaks[ch], expected, 0.001) << "channel " << ch;
    }

    INSTANTIATE_TEST_SUITE_P (Rates, TruePeakQuarterRateSine,
                              ::testing::Values (44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0));

    //==========================================================================
    // Step from silence to a constant 1.0.

    struct StepCase
    {
        double rate;
        float overshootDb;   // the block with the step
        float settledDb;     // blocks whose delay lines hold only the constant
    };

    void PrintTo (const StepCase& c, std::ostream* os) { *os << c.rate; }

    class TruePeakStep : public ::testing::TestWithParam<StepCase> {};

    TEST_P (TruePeakStep, OvershootsAndThenSettlesAtTheFilterGain)
    {
        const auto& c = GetParam();
        TARNTruePeakModule module;
        module.prepareToPlay (c.rate, 64);

        auto out = measure (module, constantBlock (6, 64, 0.0f));

        for (float v : out.truePeaks)
            EXPECT_EQ (v, negInf);

        out = measure (module, constantBlock (6, 64, 1.0f));

        for (float v : out.truePeaks)
            EXPECT_NEAR (v, c.overshootDb, 1e-4);

        for (int block = 0; block < 3; ++block)
        {
            out = measure (module, constantBlock (6, 64, 1.0f));

            for (float v : out.truePeaks)
                EXPECT_NEAR (v, c.settledDb, 1e-5);
        }
    }

    // The largest partial sum of phase 1's coefficients, 1.1158447265625, is the overshoot (+0.952
    // dB); all twelve taps of phases 0 and 3 add up to 1.0015869140625 (+0.0138 dB).
    const float overshoot = dB (1.1158447265625);
    const float settled = dB (1.0015869140625);

    INSTANTIATE_TEST_SUITE_P (Rates, TruePeakStep, ::testing::Values (
        StepCase { 44100.0, overshoot, settled },
        StepCase { 48000.0, overshoot, settled },
        StepCase { 88200.0, overshoot, settled },
        StepCase { 96000.0, overshoot, settled },
        StepCase { 176400.0, 0.0f, 0.0f },
        StepCase { 192000.0, 0.0f, 0.0f }));

    TEST (TruePeakModule, StepValuesAreWhatTheyAreSaidToBe)
    {
        EXPECT_NEAR (overshoot, 0.952, 0.001);
        EXPECT_NEAR (settled, 0.01377, 0.00001);
    }

    //==========================================================================
    // Silence

    TEST (TruePeakModule, SilenceAfterSilenceIsMinusInfinityOnEveryChannel)
    {
        TARNTruePeakModule module;
        module.prepareToPlay (48000.0, 32);

        for (int block = 0; block < 3; ++block)
        {
            const auto out = measure (module, constantBlock (6, 32, 0.0f));

            for (float v : out.truePeaks)
                EXPECT_EQ (v, negInf);
        }
    }

    class TruePeakTail : public ::testing::TestWithParam<double> {};

    TEST_P (TruePeakTail, SilenceRightAfterLoudAudioCarriesTheInterpolationTail)
    {
        const double rate = GetParam();
        TARNTruePeakModule module;
        module.prepareToPlay (rate, 64);

        measure (module, makeBlock (6, 64, [] (int, int i) { return (i % 2 == 0) ? 0.9f : -0.9f; }));

        // The first silent block still interpolates over the loud block's last 11 samples ...
        auto out = measure (module, constantBlock (6, 64, 0.0f));

        for (float v : out.truePeaks)
        {
            EXPECT_TRUE (std::isfinite (v));
            EXPECT_GT (v, -40.0f);
        }

        // ... the next one has nothing left to interpolate.
        out = measure (module, constantBlock (6, 64, 0.0f));

        for (float v : out.truePeaks)
            EXPECT_EQ (v, negInf);
    }

    INSTANTIATE_TEST_SUITE_P (OversampledRates, TruePeakTail, ::testing::Values (44100.0, 48000.0, 88200.0, 96000.0));

    TEST (TruePeakModule, WithoutOversamplingSilenceAfterLoudAudioIsMinusInfinity)
    {
        TARNTruePeakModule module;
        module.prepareToPlay (192000.0, 64);
        measure (module, constantBlock (6, 64, 0.9f));

        const auto out = measure (module, constantBlock (6, 64, 0.0f));

        for (float v : out.truePeaks)
            EXPECT_EQ (v, negInf);
    }

    TEST (TruePeakModule, ABlockOfNoSamplesIsMinusInfinityOnEveryChannel)
    {
        TARNTruePeakModule module;
        module.prepareToPlay (48000.0, 64);
        measure (module, constantBlock (6, 64, 0.5f), 3);

        const auto out = measure (module, juce::AudioBuffer<float> (6, 0), 4);

        for (float v : out.truePeaks)
            EXPECT_EQ (v, negInf);

        EXPECT_EQ (out.timeStamp, 4);

        // The empty block did not disturb the delay lines: the next silent block still sees the
        // tail of the loud one.
        const auto next = measure (module, constantBlock (6, 64, 0.0f));

        for (float v : next.truePeaks)
            EXPECT_TRUE (std::isfinite (v));
    }

    TEST (TruePeakModule, ABlockOfNoChannelsChangesNothing)
    {
        TARNTruePeakModule module;
        module.prepareToPlay (48000.0, 64);
        const auto before = measure (module, makeBlock (6, 64, [] (int c, int i) { return (float) (c + 1) * 0.1f * (float) std::sin (0.3 * i); }), 7);

        const auto after = measure (module, juce::AudioBuffer<float> (0, 64), 99);

        for (int c = 0; c < 6; ++c)
            EXPECT_EQ (after.truePeaks[c], before.truePeaks[c]) << "channel " << c;

        EXPECT_EQ (after.timeStamp, 7);

        const auto afterEmpty = measure (module, juce::AudioBuffer<float> (0, 0), 100);
        EXPECT_EQ (afterEmpty.timeStamp, 7);
    }

    TEST (TruePeakModule, ABlockWithFewerChannelsUpdatesOnlyThose)
    {
        TARNTruePeakModule module;
        module.prepareToPlay (48000.0, 64);
        const auto first = measure (module, constantBlock (6, 64, 0.5f), 1);
        const auto second = measure (module, constantBlock (2, 64, 0.25f), 2);

        // Channels 0 and 1 measure the new block (their lines held 0.5 before the step down).
        for (int c = 0; c < 2; ++c)
            EXPECT_LT (second.truePeaks[c], first.truePeaks[c]) << "channel " << c;

        for (int c = 2; c < 6; ++c)
            EXPECT_EQ (second.truePeaks[c], first.truePeaks[c]) << "channel " << c;

        EXPECT_EQ (second.timeStamp, 2);
    }

    //==========================================================================
    // Splitting the audio into blocks changes nothing: each block reads the largest of the
    // per-sample values that the same audio gives one sample at a time.

    struct SplitCase
    {
        double rate;
        int blockSize;
    };

    void PrintTo (const SplitCase& c, std::ostream* os) { *os << c.rate << " Hz, blocks of " << c.blockSize; }

    class TruePeakBlockSplit : public ::testing::TestWithParam<SplitCase> {};

    juce::AudioBuffer<float> testProgramme (int numSamples)
    {
        std::mt19937 random (1234);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        juce::AudioBuffer<float> signal (6, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            // Different content per channel: noise bursts, a sine near fs/4, a near-Nyquist tone,
            // silence with a click, an offset square, noise throughout.
            const bool burst = (i / 300) % 2 == 0;
            signal.setSample (0, i, burst ? 0.8f * noise (random) : 0.0f);
            signal.setSample (1, i, (float) (0.9 * std::sin (1.49 * i + 0.3)));
            signal.setSample (2, i, (float) (0.5 * std::sin (3.05 * i)));
            signal.setSample (3, i, i == 1000 ? 1.0f : 0.0f);
            signal.setSample (4, i, ((i / 37) % 2 == 0) ? 0.6f : -0.2f);
            signal.setSample (5, i, 0.3f * noise (random));
        }

        return signal;
    }

    TEST_P (TruePeakBlockSplit, EachBlockReadsTheMaximumOfItsSamplesReadings)
    {
        const auto& c = GetParam();
        const int total = 3000;
        const auto signal = testProgramme (total);

        // Per-sample readings, one sample a block.
        std::vector<std::array<float, 6>> perSample ((size_t) total);
        {
            TARNTruePeakModule module;
            module.prepareToPlay (c.rate, 1);

            for (int i = 0; i < total; ++i)
            {
                const auto out = measure (module, makeBlock (6, 1, [&] (int ch, int) { return signal.getSample (ch, i); }));

                for (int ch = 0; ch < 6; ++ch)
                    perSample[(size_t) i][(size_t) ch] = out.truePeaks[ch];
            }
        }

        TARNTruePeakModule module;
        module.prepareToPlay (c.rate, c.blockSize);

        for (int start = 0; start < total; start += c.blockSize)
        {
            const int length = std::min (c.blockSize, total - start);
            const auto out = measure (module, makeBlock (6, length, [&] (int ch, int i) { return signal.getSample (ch, i); }, start));

            for (int ch = 0; ch < 6; ++ch)
            {
                float expected = negInf;

                for (int i = start; i < start + length; ++i)
                    expected = std::max (expected, perSample[(size_t) i][(size_t) ch]);

                ASSERT_EQ (out.truePeaks[ch], expected) << "block at " << start << ", channel " << ch;
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (BlockSizes, TruePeakBlockSplit, ::testing::Values (
        SplitCase { 48000.0, 7 }, SplitCase { 48000.0, 512 }, SplitCase { 48000.0, 3000 },
        SplitCase { 44100.0, 13 }, SplitCase { 96000.0, 7 }, SplitCase { 96000.0, 512 },
        SplitCase { 88200.0, 3000 }, SplitCase { 192000.0, 7 }, SplitCase { 192000.0, 3000 },
        SplitCase { 32000.0, 64 }));

    TEST (TruePeakModule, DelayLinesCarryAcrossARateChange)
    {
        const auto signal = testProgramme (600);
        const auto first = makeBlock (6, 300, [&] (int ch, int i) { return signal.getSample (ch, i); });
        const auto second = makeBlock (6, 300, [&] (int ch, int i) { return signal.getSample (ch, i); }, 300);

        // The same audio, once with a change from 48 to 96 kHz between the blocks ...
        TARNTruePeakModule changed;
        changed.prepareToPlay (48000.0, 300);
        measure (changed, first);
        changed.prepareToPlay (96000.0, 300);
        const auto a = measure (changed, second);

        // ... and once at 96 kHz throughout.
        TARNTruePeakModule steady;
        steady.prepareToPlay (96000.0, 300);
        measure (steady, first);
        const auto b = measure (steady, second);

        for (int ch = 0; ch < 6; ++ch)
            EXPECT_EQ (a.truePeaks[ch], b.truePeaks[ch]) << "channel " << ch;
    }

    TEST (TruePeakModule, WithoutOversamplingTheDelayLinesAreNotFed)
    {
        const auto signal = testProgramme (900);
        auto part = [&] (int first) {
            return makeBlock (6, 300, [&] (int ch, int i) { return signal.getSample (ch, i); }, first);
        };

        // 48 kHz, then a block at 192 kHz (sample peak, no interpolation), then 48 kHz again: the
        // lines still hold the end of the first block.
        TARNTruePeakModule module;
        module.prepareToPlay (48000.0, 300);
        measure (module, part (0));
        module.prepareToPlay (192000.0, 300);
        measure (module, part (300));
        module.prepareToPlay (48000.0, 300);
        const auto a = measure (module, part (600));

        TARNTruePeakModule reference;
        reference.prepareToPlay (48000.0, 300);
        measure (reference, part (0));
        const auto b = measure (reference, part (600));

        for (int ch = 0; ch < 6; ++ch)
            EXPECT_EQ (a.truePeaks[ch], b.truePeaks[ch]) << "channel " << ch;
    }

    //==========================================================================
    // Samples that are not finite numbers count as silence and leave nothing behind.

    struct NonFiniteCase
    {
        double rate;
        float bad;
    };

    void PrintTo (const NonFiniteCase& c, std::ostream* os) { *os << c.rate << " Hz, " << c.bad; }

    class TruePeakNonFinite : public ::testing::TestWithParam<NonFiniteCase> {};

    TEST_P (TruePeakNonFinite, ReadLikeSilenceAndDoNotStick)
    {
        const auto& c = GetParam();
        const auto signal = testProgramme (1200);
        auto isBad = [] (int ch, int i) { return (i % 97 == ch) || (i >= 300 && i < 340) || (ch == 3 && i < 600); };

        TARNTruePeakModule withBad, withZeros;
        withBad.prepareToPlay (c.rate, 200);
        withZeros.prepareToPlay (c.rate, 200);

        for (int start = 0; start < 1200; start += 200)
        {
            const auto bad = makeBlock (6, 200, [&] (int ch, int i) {
                return (start < 600 && isBad (ch, i)) ? c.bad : signal.getSample (ch, i); }, start);
            const auto clean = makeBlock (6, 200, [&] (int ch, int i) {
                return (start < 600 && isBad (ch, i)) ? 0.0f : signal.getSample (ch, i); }, start);

            const auto a = measure (withBad, bad);
            const auto b = measure (withZeros, clean);

            for (int ch = 0; ch < 6; ++ch)
            {
                EXPECT_FALSE (std::isnan (a.truePeaks[ch])) << "block at " << start << ", channel " << ch;
                EXPECT_EQ (a.truePeaks[ch], b.truePeaks[ch]) << "block at " << start << ", channel " << ch;
            }
        }

        // Channel 3 was nothing but non-finite samples for its first 600 samples (then silence
        // with one click at 1000).
        for (int k = 0; k < 12; ++k)
            EXPECT_TRUE (std::isfinite (withBad.getDelayLineSample (3, k)) || c.rate >= 176400.0);
    }

    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float posInf = std::numeric_limits<float>::infinity();

    INSTANTIATE_TEST_SUITE_P (Values, TruePeakNonFinite, ::testing::Values (
        NonFiniteCase { 48000.0, nan }, NonFiniteCase { 48000.0, posInf }, NonFiniteCase { 48000.0, negInf },
        NonFiniteCase { 96000.0, nan }, NonFiniteCase { 96000.0, posInf },
        NonFiniteCase { 192000.0, nan }, NonFiniteCase { 192000.0, negInf },
        // Finite samples too large to measure count as silence as well, as in the loudness.
        NonFiniteCase { 48000.0, std::numeric_limits<float>::max() }, NonFiniteCase { 48000.0, 1.0e19f },
        NonFiniteCase { 96000.0, -1.0e30f }, NonFiniteCase { 192000.0, std::numeric_limits<float>::max() },
        NonFiniteCase { 44100.0, std::nextafter (kLargestMeasuredSample, 1.0e30f) }));

    TEST (TruePeakModule, SamplesUpToTheLargestMeasuredGiveFinitePeaks)
    {
        // Full-scale steps and alternation at the largest magnitude measured, where the
        // interpolator overshoots most: every reading finite, never the infinity that would then
        // stay the maximum until a reset.
        for (double rate : { 48000.0, 96000.0, 192000.0 })
        {
            TARNTruePeakModule module;
            module.prepareToPlay (rate, 64);
            const float top = kLargestMeasuredSample;

            for (int b = 0; b < 8; ++b)
            {
                const auto out = measure (module, makeBlock (6, 64, [&] (int c, int i) {
                    return (b + c) % 2 == 0 ? ((i / (c + 1)) % 2 == 0 ? top : -top) : (i < 32 ? top : -top); }));

                for (int ch = 0; ch < 6; ++ch)
                {
                    EXPECT_TRUE (std::isfinite (out.truePeaks[ch])) << rate << " Hz, block " << b << ", channel " << ch;
                    EXPECT_GT (out.truePeaks[ch], 300.0f) << rate << " Hz, block " << b << ", channel " << ch;
                }
            }
        }
    }

    TEST (TruePeakModule, ABlockOfOnlyNonFiniteSamplesReadsAsSilence)
    {
        TARNTruePeakModule module;
        module.prepareToPlay (48000.0, 64);

        const auto out = measure (module, makeBlock (6, 64, [] (int c, int i) {
            return (c + i) % 3 == 0 ? nan : ((c + i) % 3 == 1 ? posInf : negInf); }));

        for (float v : out.truePeaks)
            EXPECT_EQ (v, negInf);

        // A normal block afterwards reads normally.
        const auto next = measure (module, constantBlock (6, 64, 0.5f));

        for (float v : next.truePeaks)
            EXPECT_NEAR (v, dB (0.5 * 1.1158447265625), 1e-4);
    }

    //==========================================================================
    TEST (TruePeakModule, ABlockWithMoreThanSixChannelsMeasuresTheFirstSix)
    {
        const auto signal = testProgramme (512);

        TARNTruePeakModule wide, six;
        wide.prepareToPlay (48000.0, 256);
        six.prepareToPlay (48000.0, 256);

        for (int start = 0; start < 512; start += 256)
        {
            // Channels 6 and 7 are full scale: they must not leak into any slot.
            const auto eight = makeBlock (8, 256, [&] (int ch, int i) {
                return ch < 6 ? signal.getSample (ch, i) : 1.0f; }, start);
            const auto a = measure (wide, eight, 5);
            const auto b = measure (six, makeBlock (6, 256, [&] (int ch, int i) { return signal.getSample (ch, i); }, start), 5);

            for (int ch = 0; ch < 6; ++ch)
                EXPECT_EQ (a.truePeaks[ch], b.truePeaks[ch]) << "block at " << start << ", channel " << ch;

            EXPECT_EQ (a.timeStamp, 5);
        }
    }

    TEST (TruePeakModule, TheLatestBlockAloneCounts)
    {
        // The module keeps no maximum of its own: a quiet block after a loud one reads quiet.
        TARNTruePeakModule module;
        module.prepareToPlay (192000.0, 64);
        measure (module, constantBlock (6, 64, 1.0f), 1);
        const auto out = measure (module, constantBlock (6, 64, 0.1f), 2);

        for (float v : out.truePeaks)
            EXPECT_EQ (v, dB ((double) 0.1f));

        EXPECT_EQ (out.timeStamp, 2);
    }
}
