// Published loudness and true-peak reference cases (EBU Tech 3341 and 3342, BS.1770 channel
// calibration), synthesised sample by sample and measured the way the processor measures: one
// six-channel block of 512 samples after another, each followed by a measuring pass.

#include "TARNLoudnessModule.h"
#include "TARNTruePeakModule.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using testsignals::ChannelGains;
    using testsignals::ToneSegment;

    constexpr int blockSize = 512;

    // Displayed values are rounded to 0.1, so a reading of exactly one step off is still within
    // the published ±0.1 LU; the small extra allows for 0.1 not being exact in single precision.
    constexpr double loudnessTolerance = 0.1 + 1.0e-4;
    constexpr double rangeTolerance = 1.0 + 1.0e-4;

    //==========================================================================
    /** One loudness module measuring (playing state 1) with a pass after every block, and every
        value it produced, each with the number of samples fed when it appeared. */
    class MeasuredRun
    {
    public:
        struct Reading
        {
            int64_t samplesFed;
            float value;
        };

        explicit MeasuredRun (double sampleRate) : rate (sampleRate)
        {
            module.prepareToPlay (sampleRate, blockSize);
            module.setPlayingState (1);
        }

        void feed (const testsignals::SteppedSine& signal)
        {
            testsignals::forEachRenderedBlock (
                signal.getLengthInSamples(), 6, blockSize,
                [&] (juce::AudioBuffer<float>& block, int64_t first) { signal.addTo (block, first); },
                [&] (const juce::AudioBuffer<float>& block, int64_t)
                {
                    module.putSamples (block, 0);
                    samplesFed += block.getNumSamples();
                    module.getLoudnessDescriptors (latest);

                    if (module.isMomentaryUpdated())
                        momentary.push_back ({ samplesFed, latest.momentary.value });

                    if (module.isShortTermUpdated())
                        shortTerm.push_back ({ samplesFed, latest.shortTerm.value });
                });
        }

        /** The readings that appeared once at least `seconds` of audio had been fed. */
        std::vector<Reading> after (const std::vector<Reading>& readings, double seconds) const
        {
            std::vector<Reading> out;

            for (const auto& r : readings)
                if ((double) r.samplesFed >= seconds * rate)
                    out.push_back (r);

            return out;
        }

        double rate;
        TARNLoudnessModule module { false };
        LoudnessDescriptors latest;
        int64_t samplesFed = 0;
        std::vector<Reading> momentary, shortTerm;
    };

    void expectAllNear (const std::vector<MeasuredRun::Reading>& readings, double expected, double rate,
                        const char* what)
    {
        ASSERT_FALSE (readings.empty()) << "no " << what << " value was measured";

        for (const auto& r : readings)
            EXPECT_NEAR (r.value, expected, loudnessTolerance)
                << what << " window measured after " << (double) r.samplesFed / rate << " s";
    }

    //==========================================================================
    // Calibration of the channel weights: a full-scale 997 Hz sine has a mean square of 0.5, and
    // the K-weighting's gain near 1 kHz (about +0.69 dB) is what the -0.691 of the loudness formula
    // takes off again, so one front channel reads 10 log10 (0.5) = -3.01, a surround channel
    // (weight 1.41) 1.5 dB more, the LFE nothing, and five channels together +4.6, which the
    // meter caps at 0. At 32 and 64 kHz the filters are designed for the rate and must give the
    // same readings.

    struct ChannelCase
    {
        const char* name;
        ChannelGains gains;
        float expected;
    };

    void PrintTo (const ChannelCase& c, std::ostream* os) { *os << c.name; }

    const ChannelCase channelCases[] = {
        { "LeftOnly",     { 1, 0, 0, 0, 0, 0 }, -3.0f },
        { "LeftSurround", { 0, 0, 0, 0, 1, 0 }, -1.5f },
        { "LfeOnly",      { 0, 0, 0, 1, 0, 0 }, -70.0f },
        { "FiveChannels", { 1, 1, 1, 0, 1, 1 }, 0.0f },
    };

    // The six rates with tabled K-weighting and two whose filters are designed for the rate.
    const double calibrationRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0, 32000.0, 64000.0 };

    class ChannelCalibration : public ::testing::TestWithParam<std::tuple<double, ChannelCase>> {};

    TEST_P (ChannelCalibration, FullScale997HzSineReadsTheWeightedLevel)
    {
        const auto [rate, channelCase] = GetParam();

        // Long enough for two short-term windows.
        const testsignals::SteppedSine sine (rate, 997.0, { { 3.7, 0.0 } }, channelCase.gains);
        MeasuredRun run (rate);
        run.feed (sine);

        // Every window reads the same, the first included: the sine starts at a zero crossing,
        // so the filters settle well within a tenth of a dB.
        ASSERT_GE (run.momentary.size(), 30u);
        ASSERT_EQ (run.shortTerm.size(), 2u);

        for (const auto& r : run.momentary)
            EXPECT_FLOAT_EQ (r.value, channelCase.expected) << "momentary after " << (double) r.samplesFed / rate << " s";

        for (const auto& r : run.shortTerm)
            EXPECT_FLOAT_EQ (r.value, channelCase.expected) << "short-term after " << (double) r.samplesFed / rate << " s";
    }

    INSTANTIATE_TEST_SUITE_P (Rates, ChannelCalibration,
                              ::testing::Combine (::testing::ValuesIn (calibrationRates),
                                                  ::testing::ValuesIn (channelCases)),
                              [] (const auto& paramInfo)
                              {
                                  return std::string (std::get<1> (paramInfo.param).name) + "_"
                                       + std::to_string ((int) std::get<0> (paramInfo.param));
                              });

    //==========================================================================
    // EBU Tech 3341 (loudness) and Tech 3342 (loudness range). A 1 kHz sine on L and R reads its
    // peak level in LUFS (the stereo sum of two mean squares of A^2/2 makes up the -3 dB).

    constexpr double unchecked = std::numeric_limits<double>::quiet_NaN();

    struct EbuCase
    {
        const char* name;
        std::vector<ToneSegment> segments;
        ChannelGains gains;
        double integrated;          // expected integrated loudness, or unchecked
        double steadyLevel;         // the value momentary / short-term readings must hold
        double momentarySteadyFrom; // seconds of audio after which every momentary value reads steadyLevel
        double shortTermSteadyFrom; // the same for short-term values
        double range;               // expected loudness range, or unchecked
        bool repeatForRange;        // the range must not change when the whole signal plays again
    };

    void PrintTo (const EbuCase& c, std::ostream* os) { *os << c.name; }

    std::vector<ToneSegment> repeated (std::vector<ToneSegment> period, int times)
    {
        std::vector<ToneSegment> out;

        for (int i = 0; i < times; ++i)
            out.insert (out.end(), period.begin(), period.end());

        return out;
    }

    // Case 6 plays one tone on five channels at different levels: the gains carry the levels.
    const ChannelGains case6Gains { testsignals::amplitudeOf (-28.0), testsignals::amplitudeOf (-28.0),
                                    testsignals::amplitudeOf (-24.0), 0.0,
                                    testsignals::amplitudeOf (-30.0), testsignals::amplitudeOf (-30.0) };

    const EbuCase ebuCases[] = {
        { "Tech3341Case1", { { 20.0, -23.0 } }, testsignals::stereo, -23.0, -23.0, 0.0, 0.0, unchecked, false },
        { "Tech3341Case2", { { 20.0, -33.0 } }, testsignals::stereo, -33.0, -33.0, 0.0, 0.0, unchecked, false },
        { "Tech3341Case3", { { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 } }, testsignals::stereo,
          -23.0, unchecked, unchecked, unchecked, unchecked, false },
        { "Tech3341Case4", { { 10.0, -72.0 }, { 10.0, -36.0 }, { 60.0, -23.0 }, { 10.0, -36.0 }, { 10.0, -72.0 } },
          testsignals::stereo, -23.0, unchecked, unchecked, unchecked, unchecked, false },
        { "Tech3341Case5", { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } }, testsignals::stereo,
          -23.0, unchecked, unchecked, unchecked, unchecked, false },
        { "Tech3341Case6", { { 20.0, 0.0 } }, case6Gains, -23.0, unchecked, unchecked, unchecked, unchecked, false },
        // Every 3 s window holds one whole period: 1.34 s at -20 and 1.66 s at -30 average to -23.
        { "Tech3341Case9", repeated ({ { 1.34, -20.0 }, { 1.66, -30.0 } }, 5), testsignals::stereo,
          unchecked, -23.0, unchecked, 3.0, unchecked, false },
        // Every 400 ms window holds one whole period: 0.18 s at -20 and 0.22 s at -30.
        { "Tech3341Case12", repeated ({ { 0.18, -20.0 }, { 0.22, -30.0 } }, 25), testsignals::stereo,
          unchecked, -23.0, 1.0, unchecked, unchecked, false },
        { "Tech3342Case1", { { 20.0, -20.0 }, { 20.0, -30.0 } }, testsignals::stereo,
          unchecked, unchecked, unchecked, unchecked, 10.0, true },
        { "Tech3342Case2", { { 20.0, -20.0 }, { 20.0, -15.0 } }, testsignals::stereo,
          unchecked, unchecked, unchecked, unchecked, 5.0, true },
        { "Tech3342Case3", { { 20.0, -40.0 }, { 20.0, -20.0 } }, testsignals::stereo,
          unchecked, unchecked, unchecked, unchecked, 20.0, true },
        { "Tech3342Case4", { { 20.0, -50.0 }, { 20.0, -35.0 }, { 20.0, -20.0 }, { 20.0, -35.0 }, { 20.0, -50.0 } },
          testsignals::stereo, unchecked, unchecked, unchecked, unchecked, 15.0, true },
    };

    const double ebuRates[] = { 44100.0, 48000.0, 96000.0 };

    class EbuLoudnessCase : public ::testing::TestWithParam<std::tuple<EbuCase, double>> {};

    TEST_P (EbuLoudnessCase, ReadsThePublishedValues)
    {
        const auto& [c, rate] = GetParam();

        const testsignals::SteppedSine signal (rate, 1000.0, c.segments, c.gains);
        MeasuredRun run (rate);
        run.feed (signal);

        if (! std::isnan (c.integrated))
        {
            EXPECT_NEAR (run.latest.integrated.value, c.integrated, loudnessTolerance) << "integrated";
        }

        if (! std::isnan (c.momentarySteadyFrom))
            expectAllNear (run.after (run.momentary, c.momentarySteadyFrom), c.steadyLevel, rate, "momentary");

        if (! std::isnan (c.shortTermSteadyFrom))
            expectAllNear (run.after (run.shortTerm, c.shortTermSteadyFrom), c.steadyLevel, rate, "short-term");

        if (! std::isnan (c.range))
        {
            const float once = run.latest.range.value;
            EXPECT_NEAR (once, c.range, rangeTolerance) << "loudness range";

            // The whole signal again, straight after the first: the distribution of short-term
            // values keeps its shape, so the range must not move. A property of the histogram,
            // not of the rate, so it is played twice at one rate only.
            if (c.repeatForRange && rate == 48000.0)
            {
                run.feed (signal);
                EXPECT_NEAR (run.latest.range.value, c.range, rangeTolerance) << "loudness range, signal played twice";
                EXPECT_NEAR (run.latest.range.value, once, 0.1 + 1.0e-4) << "loudness range changed on repetition";
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (Rates, EbuLoudnessCase,
                              ::testing::Combine (::testing::ValuesIn (ebuCases), ::testing::ValuesIn (ebuRates)),
                              [] (const auto& paramInfo)
                              {
                                  return std::string (std::get<0> (paramInfo.param).name) + "_"
                                       + std::to_string ((int) std::get<1> (paramInfo.param));
                              });

    //==========================================================================
    // EBU Tech 3341 true-peak cases: sines at a simple fraction of the rate, phased so that the
    // samples miss the crest by a known angle; only interpolation between samples finds it.
    // The 4x interpolator's phases do not fall on the samples themselves (its first phase lies
    // about a tenth of a sample away), so a crest that is itself a sample, as in case 15, reads
    // about 0.2 dB low: inside the published -0.4 dB.

    struct TruePeakCase
    {
        const char* name;
        double periodInSamples;
        double amplitude;
        double phaseDegrees;
        double expectedDbtp;
    };

    void PrintTo (const TruePeakCase& c, std::ostream* os) { *os << c.name; }

    const TruePeakCase truePeakCases[] = {
        { "Case15_QuarterRate_0deg",    4.0, 0.5,  0.0,  -6.0 },
        { "Case16_QuarterRate_45deg",   4.0, 0.5,  45.0, -6.0 },
        { "Case17_SixthRate_60deg",     6.0, 0.5,  60.0, -6.0 },
        { "Case18_EighthRate_67_5deg",  8.0, 0.5,  67.5, -6.0 },
        { "Case19_QuarterRate_45deg_Over", 4.0, 1.41, 45.0, 3.0 },
    };

    /** One second of the sine on L and R with a linear 10 ms fade in and out. */
    juce::AudioBuffer<float> makeFadedSine (double rate, const TruePeakCase& c)
    {
        const int length = (int) rate;
        const int fade = (int) std::lround (0.01 * rate);
        const double phase = c.phaseDegrees * juce::MathConstants<double>::pi / 180.0;
        const double step = 2.0 * juce::MathConstants<double>::pi / c.periodInSamples;

        juce::AudioBuffer<float> out (6, length);
        out.clear();

        for (int n = 0; n < length; ++n)
        {
            const double ramp = std::min ({ 1.0, (double) n / fade, (double) (length - 1 - n) / fade });
            const auto v = (float) (ramp * c.amplitude * std::sin (phase + step * n));
            out.setSample (0, n, v);
            out.setSample (1, n, v);
        }

        return out;
    }

    class EbuTruePeakCase : public ::testing::TestWithParam<std::tuple<TruePeakCase, double>> {};

    TEST_P (EbuTruePeakCase, MaximumOfBlockPeaksIsWithinTolerance)
    {
        const auto& [c, rate] = GetParam();

        const auto signal = makeFadedSine (rate, c);

        TARNTruePeakModule module;
        module.prepareToPlay (rate, blockSize);

        float maxima[6];
        std::fill (std::begin (maxima), std::end (maxima), -std::numeric_limits<float>::infinity());

        testsignals::forEachBlock (signal, blockSize, [&] (const juce::AudioBuffer<float>& block, int)
        {
            module.putSamples (block, 0);
            TruePeakStampedValues peaks;
            module.getTruePeaks (peaks);

            for (int ch = 0; ch < 6; ++ch)
                maxima[ch] = std::max (maxima[ch], peaks.truePeaks[ch]);
        });

        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_LE (maxima[ch], c.expectedDbtp + 0.2) << "channel " << ch;
            EXPECT_GE (maxima[ch], c.expectedDbtp - 0.4) << "channel " << ch;
        }

        // The silent channels stay silent.
        for (int ch = 2; ch < 6; ++ch)
            EXPECT_EQ (maxima[ch], -std::numeric_limits<float>::infinity()) << "channel " << ch;
    }

    const double truePeakRates[] = { 48000.0, 44100.0, 96000.0 };

    INSTANTIATE_TEST_SUITE_P (Rates, EbuTruePeakCase,
                              ::testing::Combine (::testing::ValuesIn (truePeakCases), ::testing::ValuesIn (truePeakRates)),
                              [] (const auto& paramInfo)
                              {
                                  return std::string (std::get<0> (paramInfo.param).name) + "_"
                                       + std::to_string ((int) std::get<1> (paramInfo.param));
                              });
}
