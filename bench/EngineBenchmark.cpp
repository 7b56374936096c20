// Throughput of the loudness engine on 5.1 audio, and of Debian's libebur128 measuring the same
// programme with the same descriptors, at 48, 96 and 192 kHz in blocks of 512 frames.
//
//   EngineAudioThread/<rate>   the meter's work per block on the audio thread: K-weighting and
//                              queueing (TARNLoudnessModule::putSamples), the true peak of every
//                              channel (TARNTruePeakModule::putSamples) and fetching both modules'
//                              latest results, as the processor does after each block.
//   Libebur128/<rate>/<n>      the peer's work for the same readings: ebur128_add_frames_float per
//                              block with momentary, short-term, integrated, range and true-peak
//                              modes on, and every n frames the momentary and short-term loudness
//                              and every channel's true peak over the latest block, as a meter
//                              reads them: n = 512 after every block, n = rate / 20 every 50 ms,
//                              n = 0 never (its processing alone).
//   SideBySide/<rate>          each block through the engine's audio-thread work and the peer's
//                              processing alone, one after the other: the ratio of the two on the
//                              same machine at the same moment, steady where separate runs drift.
//   EngineMeasuringPass/<rate> the loudness thread's measuring passes (TARNLoudnessModule::useTimeSlice)
//                              that one second of audio costs: one pass per 50 ms of audio, as the
//                              time slice runs. Each iteration is one second of audio.
//
// Only the calls named are timed, each block on its own clock (manual time), so the harness's
// untimed chores (the passes that keep the audio thread's queues drained, feeding audio to the
// passes) never count. The same clock is used for both meters. After the runs a summary gives
// frames per second of both and their ratios at each rate: the engine's audio thread against
// the peer's processing alone (the work that must never miss a block; from SideBySide) and
// against the peer read after every block, and the whole meter, the engine's passes added,
// against the peer read every 50 ms.

#include "TARNLoudnessModule.h"
#include "TARNTruePeakModule.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
    constexpr int kBlockSize = 512;
    constexpr int kNumChannels = 6;
    constexpr double kProgrammeSeconds = 4.0;
    constexpr double kTargetLoudness = -23.0;
    constexpr int kRates[] = { 48000, 96000, 192000 };

    using Clock = std::chrono::steady_clock;

    double secondsBetween (Clock::time_point start, Clock::time_point end)
    {
        return std::chrono::duration<double> (end - start).count();
    }

    //==============================================================================
    /** A deterministic noise source (xorshift32), the same on every machine and library. */
    class Noise
    {
    public:
        explicit Noise (uint32_t seed) : state (seed) {}

        /** Uniform in [-1, 1). */
        float next() noexcept
        {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            return (float) ((double) state / 2147483648.0 - 1.0);
        }

    private:
        uint32_t state;
    };

    /** A few seconds of 5.1 programme at one rate, calibrated to about -23 LUFS integrated:
        tones under a slow swell with noise in the fronts, a syllable-rate modulated tone in the
        centre, a low tone in the LFE and diffuse noise in the surrounds, so that the momentary
        and short-term levels move and every filter sees real signal (never silence, whose
        denormal tails would time something else). Held planar, as whole blocks that refer into
        it, and interleaved for libebur128. */
    struct Programme
    {
        double sampleRate = 0.0;
        int numBlocks = 0;
        juce::AudioBuffer<float> planar;
        std::vector<juce::AudioBuffer<float>> blocks;
        std::vector<float> interleaved;
    };

    double integratedLoudnessOf (const std::vector<float>& interleaved, double sampleRate)
    {
        ebur128_state* st = ebur128_init (kNumChannels, (unsigned long) sampleRate, EBUR128_MODE_I);
        ebur128_set_channel (st, 3, EBUR128_UNUSED);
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
            const double swell = 0.6 + 0.4 * std::sin (twoPi * 0.25 * t);
            const double syllables = 0.5 + 0.5 * std::abs (std::sin (twoPi * 2.0 * t));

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

        interleave();
        const double gain = std::pow (10.0, (kTargetLoudness - integratedLoudnessOf (p->interleaved, sampleRate)) / 20.0);
        p->planar.applyGain ((float) gain);
        interleave();

        for (int b = 0; b < p->numBlocks; ++b)
            p->blocks.emplace_back (p->planar.getArrayOfWritePointers(), kNumChannels, b * kBlockSize, kBlockSize);

        return p;
    }

    /** The programme at a rate, made on first use. */
    const Programme& programmeAt (double sampleRate)
    {
        static std::mutex lock;
        static std::map<int, std::unique_ptr<Programme>> programmes;

        const std::lock_guard<std::mutex> guard (lock);
        auto& p = programmes[(int) sampleRate];

        if (p == nullptr)
            p = makeProgramme (sampleRate);

        return *p;
    }

    //==============================================================================
    /** The engine as the processor drives it: both modules prepared for the rate and 512-frame
        blocks, the loudness module measuring and run on a time slice. The harness stands in
        for the loudness thread, running a pass after every 50 ms of audio queued, which is the
        rate at which the time slice drains the queues in a real session. */
    struct Engine
    {
        explicit Engine (const Programme& programmeToPlay)
            : programme (programmeToPlay),
              passInterval ((int) programmeToPlay.sampleRate / 20)
        {
            loudness.prepareToPlay (programme.sampleRate, kBlockSize);
            truePeak.prepareToPlay (programme.sampleRate, kBlockSize);
            loudness.setPlayingState (1);
        }

        const juce::AudioBuffer<float>& nextBlock() noexcept
        {
            const auto& block = programme.blocks[(size_t) blockIndex];
            blockIndex = (blockIndex + 1) % programme.numBlocks;
            return block;
        }

        /** Untimed, after a block: whether a pass is due, and a check that the momentary queue
            (the one that fills first, at 1.6 s) never came near full. A full queue drops the end
            of a block, which would make the audio thread's work look cheaper than it is. */
        bool afterBlock() noexcept
        {
            const auto* queue = loudness.getMomentaryBuffer();

            if (queue->getNumReady() + kBlockSize >= queue->getCapacity() - 1)
                queueOverflowed = true;

            framesSincePass += kBlockSize;

            if (framesSincePass < passInterval)
                return false;

            framesSincePass -= passInterval;
            return true;
        }

        /** Plays the whole programme once with its passes, so that timing starts with full
            windows, counted histograms and a short-term window already measured. */
        void warmUp()
        {
            for (int b = 0; b < programme.numBlocks; ++b)
            {
                const auto& block = nextBlock();
                loudness.putSamples (block, 0);
                truePeak.putSamples (block, 0);

                if (afterBlock())
                    loudness.useTimeSlice();
            }
        }

        const Programme& programme;
        const int passInterval;
        TARNLoudnessModule loudness { true };
        TARNTruePeakModule truePeak;
        int blockIndex = 0;
        int framesSincePass = 0;
        bool queueOverflowed = false;
    };

    void EngineAudioThread (benchmark::State& state)
    {
        const auto& programme = programmeAt ((double) state.range (0));
        Engine engine (programme);
        engine.warmUp();

        LoudnessDescriptors descriptors;
        TruePeakStampedValues peaks;

        for (auto _ : state)
        {
            const auto& block = engine.nextBlock();

            const auto start = Clock::now();
            engine.loudness.putSamples (block, 0);
            engine.truePeak.putSamples (block, 0);
            engine.loudness.getLoudnessDescriptors (descriptors);
            engine.truePeak.getTruePeaks (peaks);
            const auto end = Clock::now();

            benchmark::DoNotOptimize (descriptors);
            benchmark::DoNotOptimize (peaks);
            state.SetIterationTime (secondsBetween (start, end));

            if (engine.afterBlock())
                engine.loudness.useTimeSlice();
        }

        if (engine.queueOverflowed)
            state.SkipWithError ("the momentary queue filled up: blocks were truncated");

        state.SetItemsProcessed (state.iterations() * kBlockSize);
        // What the engine read at the end, against the programme's -23: it really measured.
        state.counters["short_term_LUFS"] = descriptors.shortTerm.value;
        state.counters["integrated_LUFS"] = descriptors.integrated.value;
    }

    void EngineMeasuringPass (benchmark::State& state)
    {
        const auto& programme = programmeAt ((double) state.range (0));
        Engine engine (programme);
        engine.warmUp();

        double totalPassSeconds = 0.0;
        double worstPassSeconds = 0.0;
        int64_t momentaryWindows = 0;
        int64_t shortTermWindows = 0;
        LoudnessDescriptors descriptors;

        for (auto _ : state)
        {
            // One second of audio: twenty passes, each after 50 ms of blocks.
            double passSeconds = 0.0;

            for (int pass = 0; pass < 20; ++pass)
            {
                for (bool due = false; ! due;)
                {
                    engine.loudness.putSamples (engine.nextBlock(), 0);
                    due = engine.afterBlock();
                }

                const auto start = Clock::now();
                benchmark::DoNotOptimize (engine.loudness.useTimeSlice());
                const auto end = Clock::now();

                const double seconds = secondsBetween (start, end);
                passSeconds += seconds;
                worstPassSeconds = std::max (worstPassSeconds, seconds);

                engine.loudness.getLoudnessDescriptors (descriptors);
                momentaryWindows += engine.loudness.isMomentaryUpdated() ? 1 : 0;
                shortTermWindows += engine.loudness.isShortTermUpdated() ? 1 : 0;
            }

            state.SetIterationTime (passSeconds);
            totalPassSeconds += passSeconds;
        }

        if (engine.queueOverflowed)
            state.SkipWithError ("the momentary queue filled up: blocks were truncated");

        const auto seconds = (double) state.iterations();
        state.SetItemsProcessed (state.iterations() * (int64_t) programme.sampleRate);
        state.counters["pass_ms_per_audio_s"] = 1000.0 * totalPassSeconds / seconds;
        state.counters["worst_pass_ms"] = 1000.0 * worstPassSeconds;
        // About 10 and 1.67: the passes measured real windows, not empty queues.
        state.counters["M_windows_per_s"] = (double) momentaryWindows / seconds;
        state.counters["S_windows_per_s"] = (double) shortTermWindows / seconds;
    }

    //==============================================================================
    /** libebur128 fed the programme block by block, interleaved, with momentary, short-term,
        integrated, range and true-peak modes on and the 5.1 channel map (LFE unused). After a
        block it may be read as a meter reads it: momentary and short-term loudness and every
        channel's true peak over the block. The peer computes a loudness when it is asked,
        summing the window's energy then, where the engine does that in its passes; so the
        reads are part of its cost and are timed with the block they follow. */
    class PeerMeter
    {
    public:
        explicit PeerMeter (const Programme& programmeToPlay)
            : programme (programmeToPlay),
              st (ebur128_init (kNumChannels, (unsigned long) programmeToPlay.sampleRate,
                                EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK))
        {
            ebur128_set_channel (st, 0, EBUR128_LEFT);
            ebur128_set_channel (st, 1, EBUR128_RIGHT);
            ebur128_set_channel (st, 2, EBUR128_CENTER);
            ebur128_set_channel (st, 3, EBUR128_UNUSED);
            ebur128_set_channel (st, 4, EBUR128_LEFT_SURROUND);
            ebur128_set_channel (st, 5, EBUR128_RIGHT_SURROUND);

            // The same warm-up as the engine's: one play of the whole programme.
            ebur128_add_frames_float (st, programme.interleaved.data(), (size_t) programme.numBlocks * kBlockSize);
        }

        ~PeerMeter() { ebur128_destroy (&st); }

        PeerMeter (const PeerMeter&) = delete;
        PeerMeter& operator= (const PeerMeter&) = delete;

        /** Timed: one block, and the reads when `read` is set. */
        double processBlock (int blockIndex, bool read)
        {
            const float* frames = programme.interleaved.data() + (size_t) blockIndex * kBlockSize * kNumChannels;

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

            benchmark::DoNotOptimize (momentary);
            benchmark::DoNotOptimize (shortTerm);
            benchmark::DoNotOptimize (peaks);
            return secondsBetween (start, end);
        }

        double shortTermLoudness()
        {
            ebur128_loudness_shortterm (st, &shortTerm);
            return shortTerm;
        }

        double integratedLoudness()
        {
            double integrated = 0.0;
            ebur128_loudness_global (st, &integrated);
            return integrated;
        }

    private:
        const Programme& programme;
        ebur128_state* st;
        double momentary = 0.0, shortTerm = 0.0, peaks[kNumChannels] = {};
    };

    /** The peer alone. Its second argument is how often it is read: every n frames, n = 512
        after every block, rate / 20 every 50 ms (as often as the engine publishes), 0 never
        (its processing alone). */
    void Libebur128 (benchmark::State& state)
    {
        const auto& programme = programmeAt ((double) state.range (0));
        const int readInterval = (int) state.range (1);
        PeerMeter peer (programme);

        int blockIndex = 0;
        int framesSinceRead = 0;

        for (auto _ : state)
        {
            framesSinceRead += kBlockSize;
            const bool read = readInterval > 0 && framesSinceRead >= readInterval;

            if (read)
                framesSinceRead -= readInterval;

            state.SetIterationTime (peer.processBlock (blockIndex, read));
            blockIndex = (blockIndex + 1) % programme.numBlocks;
        }

        state.SetItemsProcessed (state.iterations() * kBlockSize);
        state.counters["short_term_LUFS"] = peer.shortTermLoudness();
        state.counters["integrated_LUFS"] = peer.integratedLoudness();
    }

    /** The main ratio measured side by side: every block goes through the engine's
        audio-thread work and through the peer processing alone, each on its own clock, so that
        both meet the same machine at the same moment. On a shared machine whose speed drifts
        between runs this gives a steadier ratio than separate runs do. (A peer read after every
        block is left out here: its reads sweep seconds of audio through the caches and would
        slow the engine's next block, which the separate runs avoid.) The reported time is the
        engine's. */
    void SideBySide (benchmark::State& state)
    {
        const auto& programme = programmeAt ((double) state.range (0));
        Engine engine (programme);
        engine.warmUp();
        PeerMeter peer (programme);

        LoudnessDescriptors descriptors;
        TruePeakStampedValues peaks;
        double oursSeconds = 0.0, peerSeconds = 0.0;

        for (auto _ : state)
        {
            const int blockIndex = engine.blockIndex;
            const auto& block = engine.nextBlock();

            const auto start = Clock::now();
            engine.loudness.putSamples (block, 0);
            engine.truePeak.putSamples (block, 0);
            engine.loudness.getLoudnessDescriptors (descriptors);
            engine.truePeak.getTruePeaks (peaks);
            const auto end = Clock::now();

            benchmark::DoNotOptimize (descriptors);
            benchmark::DoNotOptimize (peaks);
            const double ours = secondsBetween (start, end);
            state.SetIterationTime (ours);
            oursSeconds += ours;

            peerSeconds += peer.processBlock (blockIndex, false);

            if (engine.afterBlock())
                engine.loudness.useTimeSlice();
        }

        if (engine.queueOverflowed)
            state.SkipWithError ("the momentary queue filled up: blocks were truncated");

        state.SetItemsProcessed (state.iterations() * kBlockSize);
        state.counters["ratio_vs_processing_alone"] = peerSeconds / oursSeconds;
    }

    void registerBenchmarks()
    {
        for (auto* b : { benchmark::RegisterBenchmark ("EngineAudioThread", EngineAudioThread),
                         benchmark::RegisterBenchmark ("EngineMeasuringPass", EngineMeasuringPass) })
        {
            b->ArgName ("rate")->UseManualTime();

            for (const int rate : kRates)
                b->Arg (rate);
        }

        auto* peer = benchmark::RegisterBenchmark ("Libebur128", Libebur128);
        peer->ArgNames ({ "rate", "read_every" })->UseManualTime();

        for (const int rate : kRates)
            for (const int readInterval : { kBlockSize, rate / 20, 0 })
                peer->Args ({ rate, readInterval });

        auto* sideBySide = benchmark::RegisterBenchmark ("SideBySide", SideBySide);
        sideBySide->ArgName ("rate")->UseManualTime();

        for (const int rate : kRates)
            sideBySide->Arg (rate);
    }

    //==============================================================================
    /** The console output, plus the figures the summary needs: for each benchmark and its
        arguments, the median over repetitions when there are some, else the single run. */
    class SummaryReporter : public benchmark::ConsoleReporter
    {
    public:
        explicit SummaryReporter (OutputOptions options) : ConsoleReporter (options) {}

        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
            {
                if (run.error_occurred)
                    continue;

                const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";

                if (run.run_type == Run::RT_Aggregate && ! median)
                    continue;

                auto& figures = results[run.run_name.function_name][run.run_name.args];

                if (figures.fromMedian && ! median)
                    continue;

                figures.fromMedian = median;
                figures.counters.clear();

                for (const auto& [name, counter] : run.counters)
                    figures.counters[name] = counter.value;
            }
        }

        void printSummary() const
        {
            std::printf ("\nSummary on the same 5.1 programme (medians when repeated)\n");

            for (const int rate : kRates)
            {
                const auto at = "rate:" + std::to_string (rate);
                const double ours = figure ("EngineAudioThread", at, "items_per_second");
                const double passMs = figure ("EngineMeasuringPass", at, "pass_ms_per_audio_s");
                const double peerAlone = figure ("Libebur128", at + "/read_every:0", "items_per_second");
                const double peerEveryBlock = figure ("Libebur128", at + "/read_every:" + std::to_string (kBlockSize), "items_per_second");
                const double peerEvery50ms = figure ("Libebur128", at + "/read_every:" + std::to_string (rate / 20), "items_per_second");
                const double sideAlone = figure ("SideBySide", at, "ratio_vs_processing_alone");

                if (ours + passMs + peerAlone + peerEveryBlock + peerEvery50ms + sideAlone <= 0.0)
                    continue; // filtered out

                std::printf ("  %d Hz, frames per second:\n", rate);
                printRate ("ours, audio thread", ours);
                printRate ("libebur128, processing alone", peerAlone);
                printRate ("libebur128, read after every block", peerEveryBlock);
                printRate ("libebur128, read every 50 ms", peerEvery50ms);

                if (passMs > 0.0)
                    std::printf ("    %-36s %8.3f ms per second of audio\n", "ours, measuring passes", passMs);

                // The main ratio from the side-by-side run, which sees the same machine at the
                // same moment; the separate runs' figures stand in when it was filtered out.
                const double alone = sideAlone > 0.0 ? sideAlone : (ours > 0.0 && peerAlone > 0.0 ? ours / peerAlone : 0.0);

                if (alone > 0.0)
                    std::printf ("ratio at %d Hz: %.1f (audio thread against libebur128 processing alone)\n", rate, alone);

                if (ours > 0.0 && peerEveryBlock > 0.0)
                    std::printf ("ratio at %d Hz, libebur128 read after every block: %.1f\n", rate, ours / peerEveryBlock);

                if (ours > 0.0 && passMs > 0.0 && peerEvery50ms > 0.0)
                {
                    // Seconds of work per second of audio: ours on both its threads, the peer
                    // processing and read as often as the engine publishes.
                    const double oursTotal = (double) rate / ours + passMs / 1000.0;
                    std::printf ("ratio at %d Hz, whole meter (ours with its passes, libebur128 read every 50 ms): %.1f\n",
                                 rate, ((double) rate / peerEvery50ms) / oursTotal);
                }
            }
        }

    private:
        struct Figures
        {
            bool fromMedian = false;
            std::map<std::string, double> counters;
        };

        static void printRate (const char* what, double framesPerSecond)
        {
            if (framesPerSecond > 0.0)
                std::printf ("    %-36s %8.3f M frames/s\n", what, framesPerSecond / 1.0e6);
        }

        double figure (const std::string& benchmarkName, const std::string& args, const std::string& counter) const
        {
            const auto b = results.find (benchmarkName);
            if (b == results.end()) return 0.0;
            const auto r = b->second.find (args);
            if (r == b->second.end()) return 0.0;
            const auto c = r->second.counters.find (counter);
            return c == r->second.counters.end() ? 0.0 : c->second;
        }

        // Benchmark, then its arguments as named ("rate:48000/read_every:0").
        std::map<std::string, std::map<std::string, Figures>> results;
    };

    bool asksForOtherFormat (int argc, char** argv)
    {
        for (int i = 1; i < argc; ++i)
            if (std::strncmp (argv[i], "--benchmark_format=", 19) == 0 && std::strcmp (argv[i] + 19, "console") != 0)
                return true;

        return false;
    }
}

int main (int argc, char** argv)
{
    // Checked before the library takes its own flags out of argv.
    const bool otherFormat = asksForOtherFormat (argc, argv);

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    registerBenchmarks();
    benchmark::AddCustomContext ("programme", "5.1, 4 s, about -23 LUFS, blocks of 512 frames");

    if (otherFormat)
    {
        // JSON or CSV as asked; the summary belongs to the console output only.
        benchmark::RunSpecifiedBenchmarks();
    }
    else
    {
        const bool terminal = isatty (STDOUT_FILENO) != 0;
        SummaryReporter reporter (terminal ? benchmark::ConsoleReporter::OO_ColorTabular
                                           : benchmark::ConsoleReporter::OO_Tabular);
        benchmark::RunSpecifiedBenchmarks (&reporter);
        reporter.printSummary();
    }

    benchmark::Shutdown();
    return 0;
}
