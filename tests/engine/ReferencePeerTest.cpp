// The same synthesised 5.1 programmes measured by our engine and by an independent meter
// (libebur128), block for block. Every window value, the integrated loudness, the loudness range
// and, for tonal programmes, each channel's true peak must agree. All six channels carry audio;
// the LFE, which neither meter may count, is deliberately loud.

#include "TARNLoudnessModule.h"
#include "TARNTruePeakModule.h"
#include "TestSignals.h"

#include <ebur128.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
    using testsignals::ToneSegment;

    constexpr int blockSize = 512;
    constexpr int numChannels = 6;
    constexpr int lfe = 3;
    constexpr double silent = -std::numeric_limits<double>::infinity();

    // Our window values are rounded to 0.1, so half a step of the difference is rounding alone.
    constexpr double windowTolerance = 0.1 + 1.0e-4;
    constexpr double integratedTolerance = 0.1;
    constexpr double rangeTolerance = 1.0;
    constexpr double truePeakTolerance = 0.5;

    //==========================================================================
    // Signal building blocks. A source adds its part of the programme into a block that starts
    // at a given sample; sources are rendered in order, block after block.

    using Source = testsignals::BlockRenderer;

    testsignals::ChannelGains onChannel (int channel)
    {
        testsignals::ChannelGains gains {};
        gains[(size_t) channel] = 1.0;
        return gains;
    }

    Source tone (double rate, int channel, double frequency, std::vector<ToneSegment> levels, double phase = 0.0)
    {
        auto sine = std::make_shared<testsignals::SteppedSine> (rate, frequency, std::move (levels), onChannel (channel), phase);
        return [sine] (juce::AudioBuffer<float>& block, int64_t first) { sine->addTo (block, first); };
    }

    /** `count` bursts of `on` seconds at `level`, each followed by `off` seconds of silence,
        after `leadIn` seconds of silence. */
    std::vector<ToneSegment> bursts (double leadIn, double on, double off, double level, int count)
    {
        std::vector<ToneSegment> out { { leadIn, silent } };

        for (int i = 0; i < count; ++i)
        {
            out.push_back ({ on, level });
            out.push_back ({ off, silent });
        }

        return out;
    }

    /** White noise from a fixed seed through a second-order high-pass and low-pass, scaled per
        stretch by `levels`. A level is relative to uniform noise of peak 1 at 48 kHz; at other
        rates the noise is scaled so that the band keeps its power (white noise spreads the same
        power over a wider band at a higher rate), and a programme reads alike at every rate. */
    class BandLimitedNoise
    {
    public:
        BandLimitedNoise (double rate, int channelIndex, uint64_t seed, double lowHz, double highHz,
                          const std::vector<ToneSegment>& levels)
            : channel (channelIndex), state (seed * 0x9E3779B97F4A7C15ull + 1)
        {
            highPass = Biquad::butterworth (rate, lowHz, true);
            lowPass = Biquad::butterworth (rate, highHz, false);

            int64_t end = 0;

            for (const auto& s : levels)
            {
                end += (int64_t) std::lround (s.seconds * rate);
                stretches.push_back ({ end, testsignals::amplitudeOf (s.peakDbfs) * std::sqrt (rate / 48000.0) });
            }
        }

        void addTo (juce::AudioBuffer<float>& block, int64_t first)
        {
            // The filters carry state, so the blocks must come in order.
            jassert (first == next);

            auto* out = block.getWritePointer (channel);

            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                const int64_t n = first + i;

                while (stretch < stretches.size() && stretches[stretch].end <= n)
                    ++stretch;

                const double gain = stretch < stretches.size() ? stretches[stretch].gain : 0.0;
                const double filtered = lowPass.process (highPass.process (uniform()));
                out[i] += (float) (gain * filtered);
            }

            next = first + block.getNumSamples();
        }

    private:
        struct Biquad
        {
            double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
            double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

            static Biquad butterworth (double rate, double cutoff, bool isHighPass)
            {
                const double w = 2.0 * juce::MathConstants<double>::pi * cutoff / rate;
                const double alpha = std::sin (w) / (2.0 * std::sqrt (0.5));
                const double c = std::cos (w);
                const double a0 = 1.0 + alpha;
                Biquad q;
                q.b1 = (isHighPass ? -(1.0 + c) : (1.0 - c)) / a0;
                q.b0 = q.b2 = (isHighPass ? (1.0 + c) : (1.0 - c)) / 2.0 / a0;
                q.a1 = -2.0 * c / a0;
                q.a2 = (1.0 - alpha) / a0;
                return q;
            }

            double process (double x)
            {
                const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
                x2 = x1; x1 = x;
                y2 = y1; y1 = y;
                return y;
            }
        };

        struct Stretch
        {
            int64_t end;
            double gain;
        };

        double uniform()
        {
            // xorshift64*: the same sequence on every platform and standard library.
            state ^= state >> 12;
            state ^= state << 25;
            state ^= state >> 27;
            const uint64_t r = state * 0x2545F4914F6CDD1Dull;
            return (double) (r >> 11) / 9007199254740992.0 * 2.0 - 1.0;
        }

        int channel;
        uint64_t state;
        Biquad highPass, lowPass;
        std::vector<Stretch> stretches;
        size_t stretch = 0;
        int64_t next = 0;
    };

    Source noise (double rate, int channel, uint64_t seed, double lowHz, double highHz, std::vector<ToneSegment> levels)
    {
        auto generator = std::make_shared<BandLimitedNoise> (rate, channel, seed, lowHz, highHz, levels);
        return [generator] (juce::AudioBuffer<float>& block, int64_t first) { generator->addTo (block, first); };
    }

    //==========================================================================
    // The programmes. Channels: 0 L, 1 R, 2 C, 3 LFE, 4 Ls, 5 Rs.

    struct PeerSignal
    {
        const char* name;
        double seconds;
        bool tonal; // true peaks of sines are compared; those of noise depend on the interpolator
        std::function<std::vector<Source> (double rate)> build;
    };

    void PrintTo (const PeerSignal& s, std::ostream* os) { *os << s.name; }

    const PeerSignal peerSignals[] = {
        { "SteadyTones", 12.0, true, [] (double fs) {
              return std::vector<Source> {
                  tone (fs, 0, 1000.0, { { 12.0, -20.0 } }),
                  tone (fs, 1, 440.0, { { 12.0, -22.0 } }, 0.3),
                  tone (fs, 2, 2500.0, { { 12.0, -24.0 } }, 1.1),
                  tone (fs, lfe, 50.0, { { 12.0, -3.0 } }),
                  tone (fs, 4, 6000.0, { { 12.0, -26.0 } }, 2.0),
                  tone (fs, 5, 300.0, { { 12.0, -28.0 } }, 0.7) };
          } },

        // Levels that step at different moments on different channels: a spread of short-term
        // values for the range, and windows that straddle the steps.
        { "SteppedTones", 40.0, true, [] (double fs) {
              return std::vector<Source> {
                  tone (fs, 0, 1000.0, { { 8.0, -30.0 }, { 8.0, -16.0 }, { 8.0, -24.0 }, { 8.0, -40.0 }, { 8.0, -20.0 } }),
                  tone (fs, 1, 1000.0, { { 8.0, -30.0 }, { 8.0, -16.0 }, { 8.0, -24.0 }, { 8.0, -40.0 }, { 8.0, -20.0 } }),
                  tone (fs, 2, 700.0, { { 10.0, -25.0 }, { 10.0, -35.0 }, { 10.0, -18.0 }, { 10.0, -28.0 } }),
                  tone (fs, lfe, 31.5, { { 40.0, -6.0 } }),
                  tone (fs, 4, 4000.0, { { 20.0, -32.0 }, { 20.0, -22.0 } }, 0.4),
                  tone (fs, 5, 150.0, { { 15.0, -40.0 }, { 25.0, -27.0 } }, 0.9) };
          } },

        // Short bursts with silence between: windows partly silent, gated blocks, and an LFE that
        // plays on through the gaps (counting it would fill them).
        { "ToneBursts", 30.0, true, [] (double fs) {
              return std::vector<Source> {
                  tone (fs, 0, 1000.0, bursts (0.0, 0.3, 0.9, -14.0, 25)),
                  tone (fs, 1, 1000.0, bursts (0.0, 0.3, 0.9, -14.0, 25)),
                  tone (fs, 2, 1500.0, bursts (0.5, 0.7, 1.3, -20.0, 14)),
                  tone (fs, lfe, 45.0, { { 30.0, -10.0 } }),
                  tone (fs, 4, 3000.0, bursts (2.0, 2.0, 4.0, -18.0, 5)),
                  tone (fs, 5, 3000.0, bursts (5.0, 2.0, 4.0, -18.0, 5)) };
          } },

        // A loud passage, a long one far below the relative gate, and a moderate one: the gate
        // must leave the quiet passage out of the integrated loudness.
        { "LoudAndQuietPassages", 40.0, true, [] (double fs) {
              const std::vector<ToneSegment> front { { 15.0, -18.0 }, { 15.0, -45.0 }, { 10.0, -25.0 } };
              const std::vector<ToneSegment> back { { 15.0, -24.0 }, { 15.0, -50.0 }, { 10.0, -30.0 } };
              return std::vector<Source> {
                  tone (fs, 0, 800.0, front),
                  tone (fs, 1, 1200.0, front),
                  tone (fs, 2, 500.0, front),
                  tone (fs, lfe, 60.0, { { 40.0, -6.0 } }),
                  tone (fs, 4, 2000.0, back),
                  tone (fs, 5, 2500.0, back) };
          } },

        // High tones, where the K-weighting shelf adds about 4 dB and the true peak lies well
        // between the samples.
        { "HighFrequencyTones", 10.0, true, [] (double fs) {
              return std::vector<Source> {
                  tone (fs, 0, 9000.0, { { 10.0, -10.0 } }, 0.25),
                  tone (fs, 1, 13000.0, { { 10.0, -8.0 } }, 0.5),
                  tone (fs, 2, 5000.0, { { 10.0, -12.0 } }),
                  tone (fs, lfe, 20.0, { { 10.0, -1.0 } }),
                  tone (fs, 4, 11000.0, { { 10.0, -16.0 } }, 1.0),
                  tone (fs, 5, 7300.0, { { 10.0, -14.0 } }, 1.3) };
          } },

        // Independent band-limited noise on every channel, changing level: a programme-like
        // spread of momentary and short-term values.
        { "BandLimitedNoise", 30.0, false, [] (double fs) {
              return std::vector<Source> {
                  noise (fs, 0, 1, 100.0, 8000.0, { { 10.0, -12.0 }, { 10.0, -24.0 }, { 10.0, -16.0 } }),
                  noise (fs, 1, 2, 100.0, 8000.0, { { 10.0, -14.0 }, { 10.0, -22.0 }, { 10.0, -18.0 } }),
                  noise (fs, 2, 3, 200.0, 4000.0, { { 5.0, -10.0 }, { 20.0, -20.0 }, { 5.0, -12.0 } }),
                  noise (fs, lfe, 4, 20.0, 120.0, { { 30.0, 0.0 } }),
                  noise (fs, 4, 5, 300.0, 12000.0, { { 15.0, -20.0 }, { 15.0, -30.0 } }),
                  noise (fs, 5, 6, 300.0, 12000.0, { { 15.0, -30.0 }, { 15.0, -20.0 } }) };
          } },

        // A quiet programme around the absolute gate: passages at about -57, -72 and -63 LUFS, the
        // middle one below the gate and the transitions through it counted by both meters.
        { "QuietNoiseNearAbsoluteGate", 30.0, false, [] (double fs) {
              const std::vector<ToneSegment> levels { { 10.0, -55.0 }, { 10.0, -70.0 }, { 10.0, -61.0 } };
              return std::vector<Source> {
                  noise (fs, 0, 11, 100.0, 8000.0, levels),
                  noise (fs, 1, 12, 100.0, 8000.0, levels),
                  noise (fs, 2, 13, 100.0, 8000.0, levels),
                  noise (fs, lfe, 14, 20.0, 120.0, { { 30.0, -10.0 } }),
                  noise (fs, 4, 15, 100.0, 8000.0, levels),
                  noise (fs, 5, 16, 100.0, 8000.0, levels) };
          } },
    };

    const double peerRates[] = { 48000.0, 44100.0, 96000.0 };

    //==========================================================================
    struct Ebur128Deleter
    {
        void operator() (ebur128_state* st) const { ebur128_destroy (&st); }
    };

    using Ebur128Ptr = std::unique_ptr<ebur128_state, Ebur128Deleter>;

    Ebur128Ptr makeReference (double rate)
    {
        Ebur128Ptr st (ebur128_init ((unsigned) numChannels, (unsigned long) rate,
                                     EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA
                                         | EBUR128_MODE_TRUE_PEAK));

        if (st != nullptr)
        {
            const int map[numChannels] = { EBUR128_LEFT, EBUR128_RIGHT, EBUR128_CENTER, EBUR128_UNUSED,
                                           EBUR128_LEFT_SURROUND, EBUR128_RIGHT_SURROUND };

            for (unsigned c = 0; c < (unsigned) numChannels; ++c)
                ebur128_set_channel (st.get(), c, map[c]);
        }

        return st;
    }

    /** What a meter shows for a loudness: floored at -70, capped at 0. */
    double asDisplayed (double lufs) { return juce::jlimit (-70.0, 0.0, lufs); }

    /** The largest disagreement over a series of window values, and where it happened. */
    struct WindowComparison
    {
        int count = 0;
        double difference = 0.0;
        double ours = 0.0, theirs = 0.0, seconds = 0.0;

        void compare (float ourValue, double theirValue, double atSeconds)
        {
            ++count;
            const double d = std::abs ((double) ourValue - asDisplayed (theirValue));

            if (d > difference)
            {
                difference = d;
                ours = ourValue;
                theirs = theirValue;
                seconds = atSeconds;
            }
        }

        std::string describe() const
        {
            return "ours " + std::to_string (ours) + ", reference " + std::to_string (theirs)
                 + " for the window ending at " + std::to_string (seconds) + " s";
        }
    };

    class ReferencePeer : public ::testing::TestWithParam<std::tuple<PeerSignal, double>> {};

    TEST_P (ReferencePeer, AgreesWithLibebur128)
    {
        const auto& [signal, rate] = GetParam();

        auto sources = signal.build (rate);
        const auto total = (int64_t) std::lround (signal.seconds * rate);

        TARNLoudnessModule loudness (false);
        loudness.prepareToPlay (rate, blockSize);
        loudness.setPlayingState (1);

        TARNTruePeakModule truePeak;
        truePeak.prepareToPlay (rate, blockSize);

        auto reference = makeReference (rate);
        ASSERT_NE (reference, nullptr);

        float ourPeaks[numChannels];
        std::fill (std::begin (ourPeaks), std::end (ourPeaks), -std::numeric_limits<float>::infinity());

        juce::AudioBuffer<float> block (numChannels, blockSize);
        std::vector<float> interleaved ((size_t) (numChannels * blockSize));

        // Blocks of 512 samples, cut short where one of our windows ends, so that the reference
        // can be asked for the loudness of exactly the same 400 ms or 3 s. After a window is
        // measured, what stays queued is its overlap with the next one, which ends a hop later.
        const int momentaryWindow = loudness.getMomentaryWindow();
        const int shortTermWindow = loudness.getShortTermWindow();
        int64_t nextMomentaryEnd = momentaryWindow;
        int64_t nextShortTermEnd = shortTermWindow;
        WindowComparison worstMomentary, worstShortTerm;

        for (int64_t position = 0; position < total;)
        {
            const auto length = (int) std::min ({ (int64_t) blockSize, total - position,
                                                  nextMomentaryEnd - position, nextShortTermEnd - position });
            block.setSize (numChannels, length, false, false, true);
            block.clear();

            for (auto& source : sources)
                source (block, position);

            loudness.putSamples (block, 0);
            truePeak.putSamples (block, 0);

            for (int i = 0; i < length; ++i)
                for (int c = 0; c < numChannels; ++c)
                    interleaved[(size_t) (i * numChannels + c)] = block.getSample (c, i);

            ASSERT_EQ (ebur128_add_frames_float (reference.get(), interleaved.data(), (size_t) length), EBUR128_SUCCESS);

            position += length;

            TruePeakStampedValues peaks;
            truePeak.getTruePeaks (peaks);

            for (int c = 0; c < numChannels; ++c)
                ourPeaks[c] = std::max (ourPeaks[c], peaks.truePeaks[c]);

            LoudnessDescriptors ours;
            loudness.getLoudnessDescriptors (ours);

            ASSERT_EQ (loudness.isMomentaryUpdated(), position == nextMomentaryEnd) << "at sample " << position;
            ASSERT_EQ (loudness.isShortTermUpdated(), position == nextShortTermEnd) << "at sample " << position;

            if (loudness.isMomentaryUpdated())
            {
                double theirs = 0.0;
                ebur128_loudness_momentary (reference.get(), &theirs);
                worstMomentary.compare (ours.momentary.value, theirs, (double) position / rate);
                nextMomentaryEnd = position + (momentaryWindow - loudness.getMomentaryBuffer()->getNumReady());
            }

            if (loudness.isShortTermUpdated())
            {
                double theirs = 0.0;
                ebur128_loudness_shortterm (reference.get(), &theirs);
                worstShortTerm.compare (ours.shortTerm.value, theirs, (double) position / rate);
                nextShortTermEnd = position + (shortTermWindow - loudness.getShortTermBuffer()->getNumReady());
            }
        }

        // A momentary window every 100 ms and a short-term one about every 0.6 s.
        EXPECT_NEAR (worstMomentary.count, (signal.seconds - 0.4) * 10.0 + 1.0, 1.0);
        EXPECT_NEAR (worstShortTerm.count, (signal.seconds - 3.0) / 0.6 + 1.0, 1.0);

        EXPECT_LE (worstMomentary.difference, windowTolerance) << "momentary: " << worstMomentary.describe();
        EXPECT_LE (worstShortTerm.difference, windowTolerance) << "short-term: " << worstShortTerm.describe();

        LoudnessDescriptors ours;
        loudness.getLoudnessDescriptors (ours);

        double integrated = 0.0, range = 0.0;
        ASSERT_EQ (ebur128_loudness_global (reference.get(), &integrated), EBUR128_SUCCESS);
        ASSERT_EQ (ebur128_loudness_range (reference.get(), &range), EBUR128_SUCCESS);

        EXPECT_NEAR (ours.integrated.value, asDisplayed (integrated), integratedTolerance) << "integrated loudness";
        EXPECT_NEAR (ours.range.value, range, rangeTolerance) << "loudness range";

        if (signal.tonal)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                double theirs = 0.0;
                ASSERT_EQ (ebur128_true_peak (reference.get(), (unsigned) c, &theirs), EBUR128_SUCCESS);

                EXPECT_NEAR (ourPeaks[c], 20.0 * std::log10 (theirs), truePeakTolerance) << "true peak, channel " << c;
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (Programmes, ReferencePeer,
                              ::testing::Combine (::testing::ValuesIn (peerSignals), ::testing::ValuesIn (peerRates)),
                              [] (const auto& paramInfo)
                              {
                                  return std::string (std::get<0> (paramInfo.param).name) + "_"
                                       + std::to_string ((int) std::get<1> (paramInfo.param));
                              });
}
