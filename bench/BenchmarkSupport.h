#pragma once

// What the benchmark programs share: the deterministic 5.1 programme they all play, the clock
// that times single calls, the harness's schedule of measuring passes, Debian's libebur128 as the
// peer measuring the same programme, a console reporter that keeps the figures a summary needs,
// and the programs' main.

#include <juce_audio_basics/juce_audio_basics.h>

#include <benchmark/benchmark.h>
#include <ebur128.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

class TARNLoudnessModule;

namespace benchsupport
{
    constexpr int kBlockSize = 512;
    constexpr int kNumChannels = 6;
    constexpr double kProgrammeSeconds = 4.0;
    constexpr double kTargetLoudness = -23.0;

    using Clock = std::chrono::steady_clock;

    inline double secondsBetween (Clock::time_point start, Clock::time_point end)
    {
        return std::chrono::duration<double> (end - start).count();
    }

    //==============================================================================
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

    /** The programme at a rate, made on first use and kept for the program's life. */
    const Programme& programmeAt (double sampleRate);

    //==============================================================================
    /** The harness standing in for the loudness thread: a measuring pass is due after every
        50 ms of audio, the rate at which the time slice drains the queues in a session. It also
        watches the momentary queue (the one that fills first, at 1.6 s): a full queue drops the
        end of a block, which would make the audio thread's work look cheaper than it is. */
    class PassSchedule
    {
    public:
        explicit PassSchedule (double sampleRate) noexcept : passInterval ((int) sampleRate / 20) {}

        /** Untimed, after a block of kBlockSize frames went into the module: notes whether its
            momentary queue came near full, and returns whether a pass is due. */
        bool blockDone (const TARNLoudnessModule& loudness) noexcept;

        /** Fails the benchmark's run when a queue filled up during it. */
        void reportOverflow (benchmark::State& state) const;

    private:
        const int passInterval;
        int framesSincePass = 0;
        bool queueOverflowed = false;
    };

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
        /** Ready to measure, after one play of the whole programme (the same warm-up as the
            engine's and the processor's). */
        explicit PeerMeter (const Programme& programmeToPlay);
        ~PeerMeter();

        PeerMeter (const PeerMeter&) = delete;
        PeerMeter& operator= (const PeerMeter&) = delete;

        /** Timed: one block of the programme, and the reads when `read` is set. Returns the
            seconds taken. */
        double processBlock (int blockIndex, bool read);

        /** Timed: one block of interleaved frames from elsewhere (kBlockSize frames of
            kNumChannels), and the reads when `read` is set. Returns the seconds taken. */
        double processFrames (const float* frames, bool read);

        double shortTermLoudness();
        double integratedLoudness();

    private:
        const Programme& programme;
        ebur128_state* st;
        double momentary = 0.0, shortTerm = 0.0, peaks[kNumChannels] = {};
    };

    //==============================================================================
    /** libebur128 as a live meter built on it would use it, giving the readings the engine
        gives at the cadence the engine gives them: momentary, short-term, integrated, range,
        true-peak and histogram modes (the histogram keeps the integrated loudness and the range
        flat in cost over a long programme), the 5.1 channel map with the LFE unused, the
        programme in blocks of kBlockSize frames, and after a block: the true peak of every
        channel over it; the momentary and integrated loudness when another 100 ms of audio has
        arrived; the short-term loudness and the loudness range when another 600 ms has. */
    class LivePeerMeter
    {
    public:
        /** The seconds one block cost, split into the processing and the reads after it. */
        struct BlockTimes
        {
            double processing = 0.0;
            double reading = 0.0;
        };

        /** Ready to measure, after one play of the whole programme with its reads (the same
            warm-up as the engine's). */
        explicit LivePeerMeter (const Programme& programmeToPlay);
        ~LivePeerMeter();

        LivePeerMeter (const LivePeerMeter&) = delete;
        LivePeerMeter& operator= (const LivePeerMeter&) = delete;

        /** Timed: the next block of the programme (it loops) and the reads that are due. */
        BlockTimes nextBlock();

        /** The latest readings, for the benchmarks' counters. */
        double shortTermLoudness() const noexcept { return shortTerm; }
        double integratedLoudness() const noexcept { return integrated; }

        /** How many of each read were made, for the benchmarks' counters. */
        int64_t momentaryReads = 0, shortTermReads = 0;

    private:
        const Programme& programme;
        ebur128_state* st;
        const int momentaryInterval, shortTermInterval;
        int blockIndex = 0;
        int framesSinceMomentary = 0, framesSinceShortTerm = 0;
        double momentary = 0.0, shortTerm = 0.0, integrated = 0.0, range = 0.0, peaks[kNumChannels] = {};
    };

    //==============================================================================
    /** The console output, plus the figures a summary needs: for each benchmark and its
        arguments, the median over repetitions when there are some, else the single run. */
    class FigureReporter : public benchmark::ConsoleReporter
    {
    public:
        explicit FigureReporter (OutputOptions options) : ConsoleReporter (options) {}

        void ReportRuns (const std::vector<Run>& runs) override;

        /** A counter of a benchmark's run ("items_per_second" among them), by the benchmark's
            name and its arguments as named ("rate:48000/read_every:0"); 0 when it did not run. */
        double figure (const std::string& benchmarkName, const std::string& args, const std::string& counter) const;

        /** One line of a summary: a rate in millions of frames per second, if it was measured. */
        static void printRate (const char* what, double framesPerSecond);

    private:
        struct Figures
        {
            bool fromMedian = false;
            std::map<std::string, double> counters;
        };

        // Benchmark, then its arguments as named.
        std::map<std::string, std::map<std::string, Figures>> results;
    };

    /** Whether the command line asks for JSON or CSV output, to which no summary belongs.
        Call it before benchmark::Initialize takes the library's flags out of argv. */
    bool asksForOtherFormat (int argc, char** argv);

    /** The console output as a terminal or a file wants it. */
    benchmark::ConsoleReporter::OutputOptions consoleOptions();

    /** A benchmark program's main: takes the library's flags, registers the program's
        benchmarks, names the programme and the given context lines, and runs. Console output
        ends with the reporter's printSummary(); JSON or CSV output, as asked, gets no summary. */
    template <typename SummaryReporter>
    int runBenchmarkProgram (int argc, char** argv, void (*registerBenchmarks)(),
                             const std::vector<std::pair<std::string, std::string>>& context = {})
    {
        // Checked before the library takes its own flags out of argv.
        const bool otherFormat = asksForOtherFormat (argc, argv);

        benchmark::Initialize (&argc, argv);

        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            return 1;

        registerBenchmarks();
        benchmark::AddCustomContext ("programme", "5.1, 4 s, about -23 LUFS, blocks of 512 frames");

        for (const auto& [key, value] : context)
            benchmark::AddCustomContext (key, value);

        if (otherFormat)
        {
            benchmark::RunSpecifiedBenchmarks();
        }
        else
        {
            SummaryReporter reporter (consoleOptions());
            benchmark::RunSpecifiedBenchmarks (&reporter);
            reporter.printSummary();
        }

        benchmark::Shutdown();
        return 0;
    }
}
