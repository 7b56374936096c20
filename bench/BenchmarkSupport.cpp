/*
 * Builds the shared 5.1 test programme and the libebur128 peers that measure it, along with the
 * pass schedule, figure reporter and command-line helpers. programmeAt makes each rate's programme
 * once: tones and noise are synthesised, an integrated libebur128 measurement calibrates them, and
 * the result is split into block views. PeerMeter and LivePeerMeter each warm up on a whole play
 * of the programme in their constructors, then time one kBlockSize block per call from its
 * interleaved copy. FigureReporter stores counters as runs are reported, so a program's
 * printSummary can read them after RunSpecifiedBenchmarks returns.
 */
#include "BenchmarkSupport.h"
#include "TARNLoudnessModule.h"

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

namespace benchsupport
{
    namespace
    {
        /** A deterministic noise source (xorshift32), the same on every machine and library. */
        class Noise
        {
        public:
            // The seed must be nonzero, since the shifts and xors map a zero state to zero
            // forever.
            explicit Noise (uint32_t seed) : state (seed) {}

            /** Uniform in [-1, 1). */
            float next() noexcept
            {
                state ^= state << 13;
                state ^= state >> 17;
                state ^= state << 5;
                // The state is divided by 2^31 in double and shifted down by 1, so a state of
                // 2147483648 gives 0.0 and a state of 1 gives just above -1.
                return (float) ((double) state / 2147483648.0 - 1.0);
            }

        private:
            uint32_t state;
        };

        double integratedLoudnessOf (const std::vector<float>& interleaved, double sampleRate)
        {
            // This measurement uses integrated mode only, and only slot 3 (the LFE) is set by
            // hand, with the other slots keeping the library's defaults.
            ebur128_state* st = ebur128_init (kNumChannels, (unsigned long) sampleRate, EBUR128_MODE_I);
            ebur128_set_channel (st, 3, EBUR128_UNUSED);
            // The frame count is the number of interleaved samples divided by the six channels.
            ebur128_add_frames_float (st, interleaved.data(), interleaved.size() / kNumChannels);
            double loudness = 0.0;
            ebur128_loudness_global (st, &loudness);
            ebur128_destroy (&st);
            return loudness;
        }

        std::unique_ptr<Programme> makeProgramme (double sampleRate)
        {
            auto p = std::make_unique<Programme>();
            p->sampleRate = sampleRate;
            // Only whole blocks are kept: at 48 kHz, 4 s is 192000 frames, or 375 blocks; at 44.1
            // kHz, 176400 / 512 gives 344 blocks (176128 frames), and the remainder is dropped.
            p->numBlocks = (int) (kProgrammeSeconds * sampleRate) / kBlockSize;
            const int numFrames = p->numBlocks * kBlockSize;
            p->planar.setSize (kNumChannels, numFrames);

            const double twoPi = 2.0 * juce::MathConstants<double>::pi;
            Noise noise[kNumChannels] = { Noise (0x9e3779b9u), Noise (0x7f4a7c15u), Noise (0x85ebca6bu),
                                          Noise (0xc2b2ae35u), Noise (0x27d4eb2fu), Noise (0x165667b1u) };
            // noise[3] is not used: the LFE carries its tone alone.

            for (int i = 0; i < numFrames; ++i)
            {
                const double t = (double) i / sampleRate;
                // swell ranges from 0.2 to 1.0 at 0.25 Hz, one cycle per 4 s programme, while
                // syllables ranges from 0.5 to 1.0 and peaks four times a second.
                const double swell = 0.6 + 0.4 * std::sin (twoPi * 0.25 * t);
                const double syllables = 0.5 + 0.5 * std::abs (std::sin (twoPi * 2.0 * t));

                // The noise sources are drawn in channel order on every frame, so the sequence,
                // and therefore the programme, is identical from run to run.
                const double values[kNumChannels] = {
                    0.30 * swell * std::sin (twoPi * 440.0 * t) + 0.10 * noise[0].next(),
                    0.30 * swell * std::sin (twoPi * 554.37 * t) + 0.10 * noise[1].next(),
                    0.40 * syllables * std::sin (twoPi * 220.0 * t) + 0.05 * noise[2].next(),
                    0.50 * std::sin (twoPi * 45.0 * t),
                    0.15 * swell * noise[4].next(),
                    0.15 * swell * noise[5].next(),
                };

                for (int c = 0; c < kNumChannels; ++c)
                    p->planar.setSample (c, i, (float) values[c]);
            }

            auto interleave = [&] {
                p->interleaved.resize ((size_t) numFrames * kNumChannels);

                for (int i = 0; i < numFrames; ++i)
                    for (int c = 0; c < kNumChannels; ++c)
                        p->interleaved[(size_t) i * kNumChannels + (size_t) c] = p->planar.getSample (c, i);
            };

            // The programme is interleaved once to measure it, the planar copy is then scaled so
            // the integrated loudness lands on kTargetLoudness, and it is interleaved again so
            // libebur128's copy matches; for example, a measurement of -17 LUFS gives a gain of
            // 10^(-6/20) ≈ 0.501.
            interleave();
            const double gain = std::pow (10.0, (kTargetLoudness - integratedLoudnessOf (p->interleaved, sampleRate)) / 20.0);
            p->planar.applyGain ((float) gain);
            interleave();

            // Each block is a JUCE AudioBuffer that refers into planar's memory rather than
            // copying it, so the blocks rely on planar never being reallocated after this point.
            for (int b = 0; b < p->numBlocks; ++b)
                p->blocks.emplace_back (p->planar.getArrayOfWritePointers(), kNumChannels, b * kBlockSize, kBlockSize);

            return p;
        }
    }

    const Programme& programmeAt (double sampleRate)
    {
        // The key is the rate truncated to int, so 44100.0 and 44100.7 share one programme; the
        // mutex serialises first-use construction, and the returned reference stays valid because
        // entries are never erased.
        static std::mutex lock;
        static std::map<int, std::unique_ptr<Programme>> programmes;

        const std::lock_guard<std::mutex> guard (lock);
        auto& p = programmes[(int) sampleRate];

        if (p == nullptr)
            p = makeProgramme (sampleRate);

        return *p;
    }

    // The 5.1 slots in our order, the LFE not counted.
    static void setFiveOneChannels (ebur128_state* st)
    {
        ebur128_set_channel (st, 0, EBUR128_LEFT);
        ebur128_set_channel (st, 1, EBUR128_RIGHT);
        ebur128_set_channel (st, 2, EBUR128_CENTER);
        ebur128_set_channel (st, 3, EBUR128_UNUSED);
        ebur128_set_channel (st, 4, EBUR128_LEFT_SURROUND);
        ebur128_set_channel (st, 5, EBUR128_RIGHT_SURROUND);
    }

    //==============================================================================
    PeerMeter::PeerMeter (const Programme& programmeToPlay)
        : programme (programmeToPlay),
          st (ebur128_init (kNumChannels, (unsigned long) programmeToPlay.sampleRate,
                            EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK))
    {
        // The map is set before the warm-up, so even the warm-up frames are measured as 5.1.
        setFiveOneChannels (st);

        // The warm-up adds the whole programme in one untimed call, so the windows are full and
        // the integrated state has seen a full play before the first timed block.
        ebur128_add_frames_float (st, programme.interleaved.data(), (size_t) programme.numBlocks * kBlockSize);
    }

    PeerMeter::~PeerMeter() { ebur128_destroy (&st); }

    double PeerMeter::processBlock (int blockIndex, bool read)
    {
        // Callers keep blockIndex in [0, numBlocks); block 2, for example, starts at float 2 × 512
        // × 6 = 6144.
        return processFrames (programme.interleaved.data() + (size_t) blockIndex * kBlockSize * kNumChannels, read);
    }

    double PeerMeter::processFrames (const float* frames, bool read)
    {
        const auto start = Clock::now();
        ebur128_add_frames_float (st, frames, kBlockSize);

        if (read)
        {
            ebur128_loudness_momentary (st, &momentary);
            ebur128_loudness_shortterm (st, &shortTerm);

            for (unsigned c = 0; c < kNumChannels; ++c)
                ebur128_prev_true_peak (st, c, &peaks[c]);
        }

        const auto end = Clock::now();

        // DoNotOptimize sits outside the timed span and keeps the read results observed, so the
        // reads cannot be discarded.
        benchmark::DoNotOptimize (momentary);
        benchmark::DoNotOptimize (shortTerm);
        benchmark::DoNotOptimize (peaks);
        return secondsBetween (start, end);
    }

    // This read is untimed and also overwrites the cached shortTerm that processFrames fills.
    double PeerMeter::shortTermLoudness()
    {
        ebur128_loudness_shortterm (st, &shortTerm);
        return shortTerm;
    }

    double PeerMeter::integratedLoudness()
    {
        double integrated = 0.0;
        ebur128_loudness_global (st, &integrated);
        return integrated;
    }

    //==============================================================================
    LivePeerMeter::LivePeerMeter (const Programme& programmeToPlay)
        : programme (programmeToPlay),
          st (ebur128_init (kNumChannels, (unsigned long) programmeToPlay.sampleRate,
                            EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA
                                | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM)),
          momentaryInterval ((int) programmeToPlay.sampleRate / 10),
          shortTermInterval ((int) programmeToPlay.sampleRate * 6 / 10)
    {
        setFiveOneChannels (st);

        // The warm-up runs nextBlock over every block with its due reads, so blockIndex wraps back
        // to 0 and the frame counters carry their remainders into timed use; only the read tallies
        // are reset afterwards.
        for (int b = 0; b < programme.numBlocks; ++b)
            nextBlock();

        momentaryReads = shortTermReads = 0;
    }

    LivePeerMeter::~LivePeerMeter() { ebur128_destroy (&st); }

    LivePeerMeter::BlockTimes LivePeerMeter::nextBlock()
    {
        const float* frames = programme.interleaved.data() + (size_t) blockIndex * kBlockSize * kNumChannels;
        // The index advances before the frames are processed and wraps, so the programme loops.
        blockIndex = (blockIndex + 1) % programme.numBlocks;

        framesSinceMomentary += kBlockSize;
        framesSinceShortTerm += kBlockSize;
        // At 48 kHz the intervals are 4800 and 28800 frames; after ten 512-frame blocks,
        // framesSinceMomentary reaches 5120, a read is due, and 320 frames carry over, so reads
        // follow every 100 ms of audio on average rather than every tenth block.
        const bool readMomentary = framesSinceMomentary >= momentaryInterval;
        const bool readShortTerm = framesSinceShortTerm >= shortTermInterval;

        if (readMomentary)
            framesSinceMomentary -= momentaryInterval;

        if (readShortTerm)
            framesSinceShortTerm -= shortTermInterval;

        // The processing span covers only ebur128_add_frames_float, and everything up to the next
        // clock read counts as reading.
        const auto start = Clock::now();
        ebur128_add_frames_float (st, frames, kBlockSize);
        const auto processed = Clock::now();

        // True peaks are read after every block, whether or not a loudness read is due.
        for (unsigned c = 0; c < kNumChannels; ++c)
            ebur128_prev_true_peak (st, c, &peaks[c]);

        if (readMomentary)
        {
            ebur128_loudness_momentary (st, &momentary);
            ebur128_loudness_global (st, &integrated);
        }

        if (readShortTerm)
        {
            ebur128_loudness_shortterm (st, &shortTerm);
            ebur128_loudness_range (st, &range);
        }

        const auto end = Clock::now();

        benchmark::DoNotOptimize (peaks);
        benchmark::DoNotOptimize (momentary);
        benchmark::DoNotOptimize (integrated);
        benchmark::DoNotOptimize (shortTerm);
        benchmark::DoNotOptimize (range);

        momentaryReads += readMomentary ? 1 : 0;
        shortTermReads += readShortTerm ? 1 : 0;
        return { secondsBetween (start, processed), secondsBetween (processed, end) };
    }

    //==============================================================================
    bool PassSchedule::blockDone (const TARNLoudnessModule& loudness) noexcept
    {
        const auto* queue = loudness.getMomentaryBuffer();

        // The fill is checked after the block went in: if the frames waiting plus one more block
        // reach capacity minus one, the flag is set and stays set for the schedule's life; for
        // example, with a capacity of 8192 and 7680 ready, 7680 + 512 = 8192 ≥ 8191.
        if (queue->getNumReady() + kBlockSize >= queue->getCapacity() - 1)
            queueOverflowed = true;

        framesSincePass += kBlockSize;

        if (framesSincePass < passInterval)
            return false;

        // Subtracting rather than zeroing keeps the remainder: at 48 kHz passInterval is 2400, so
        // after five blocks (2560 frames) a pass is due and 160 frames carry over.
        framesSincePass -= passInterval;
        return true;
    }

    void PassSchedule::reportOverflow (benchmark::State& state) const
    {
        // The run is marked as an error, so FigureReporter::ReportRuns skips its counters.
        if (queueOverflowed)
            state.SkipWithError ("the momentary queue filled up: blocks were truncated");
    }

    //==============================================================================
    void FigureReporter::ReportRuns (const std::vector<Run>& runs)
    {
        // The console output is printed first, so gathering the figures does not change what is
        // shown.
        ConsoleReporter::ReportRuns (runs);

        for (const auto& run : runs)
        {
            if (run.error_occurred)
                continue;

            // Aggregates other than the median, such as mean or stddev, are ignored.
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";

            if (run.run_type == Run::RT_Aggregate && ! median)
                continue;

            auto& figures = results[run.run_name.function_name][run.run_name.args];

            // Once a median is stored for these arguments, later single repetitions cannot replace
            // it, while a median arriving after them does; without repetitions, the last run
            // reported wins.
            if (figures.fromMedian && ! median)
                continue;

            figures.fromMedian = median;
            // The counters are cleared so that none from an earlier repetition remain beside the
            // new set.
            figures.counters.clear();

            for (const auto& [name, counter] : run.counters)
                figures.counters[name] = counter.value;
        }
    }

    double FigureReporter::figure (const std::string& benchmarkName, const std::string& args, const std::string& counter) const
    {
        const auto b = results.find (benchmarkName);
        // Returns 0 for an unknown benchmark, argument string or counter alike, so a summary can
        // test for a value <= 0 to spot a run that was filtered out.
        if (b == results.end()) return 0.0;
        const auto r = b->second.find (args);
        if (r == b->second.end()) return 0.0;
        const auto c = r->second.counters.find (counter);
        return c == r->second.counters.end() ? 0.0 : c->second;
    }

    void FigureReporter::printRate (const char* what, double framesPerSecond)
    {
        // Non-positive rates, including figure's 0 for a run that did not happen, print nothing.
        if (framesPerSecond > 0.0)
            std::printf ("    %-36s %8.3f M frames/s\n", what, framesPerSecond / 1.0e6);
    }

    bool asksForOtherFormat (int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i)
            if (std::strncmp (argv[i], "--benchmark_format=", 19) == 0 && std::strcmp (argv[i] + 19, "console") != 0)
                return true;

        return false;
    }

    benchmark::ConsoleReporter::OutputOptions consoleOptions()
    {
        // Colour is used only when stdout is a terminal, so redirected output carries no escape
        // codes.
        const bool terminal = isatty (STDOUT_FILENO) != 0;
        return terminal ? benchmark::ConsoleReporter::OO_ColorTabular : benchmark::ConsoleReporter::OO_Tabular;
    }
}
