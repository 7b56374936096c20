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

#include "BenchmarkSupport.h"
#include "TARNLoudnessModule.h"
#include "TARNTruePeakModule.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
    using namespace benchsupport;

    constexpr int kRates[] = { 48000, 96000, 192000 };

    //==============================================================================
    /** The engine as the processor drives it: both modules prepared for the rate and 512-frame
        blocks, the loudness module measuring and run on a time slice. The harness stands in
        for the loudness thread, running a pass after every 50 ms of audio queued, which is the
        rate at which the time slice drains the queues in a real session. */
    struct Engine
    {
        explicit Engine (const Programme& programmeToPlay)
            : programme (programmeToPlay),
              passes (programmeToPlay.sampleRate)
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

        /** Timed: the audio thread's work for one block, as the processor does it after each
            block: both modules take it, then both modules' latest results are fetched. Returns
            the seconds taken. */
        double audioThreadWork (const juce::AudioBuffer<float>& block, LoudnessDescriptors& descriptors,
                                TruePeakStampedValues& peaks)
        {
            const auto start = Clock::now();
            loudness.putSamples (block, 0);
            truePeak.putSamples (block, 0);
            loudness.getLoudnessDescriptors (descriptors);
            truePeak.getTruePeaks (peaks);
            const auto end = Clock::now();

            benchmark::DoNotOptimize (descriptors);
            benchmark::DoNotOptimize (peaks);
            return secondsBetween (start, end);
        }

        /** Untimed, after a block: whether a pass is due (see PassSchedule). */
        bool afterBlock() noexcept { return passes.blockDone (loudness); }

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
        PassSchedule passes;
        TARNLoudnessModule loudness { true };
        TARNTruePeakModule truePeak;
        int blockIndex = 0;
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
            state.SetIterationTime (engine.audioThreadWork (engine.nextBlock(), descriptors, peaks));

            if (engine.afterBlock())
                engine.loudness.useTimeSlice();
        }

        engine.passes.reportOverflow (state);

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

        engine.passes.reportOverflow (state);

        const auto seconds = (double) state.iterations();
        state.SetItemsProcessed (state.iterations() * (int64_t) programme.sampleRate);
        state.counters["pass_ms_per_audio_s"] = 1000.0 * totalPassSeconds / seconds;
        state.counters["worst_pass_ms"] = 1000.0 * worstPassSeconds;
        // About 10 and 1.67: the passes measured real windows, not empty queues.
        state.counters["M_windows_per_s"] = (double) momentaryWindows / seconds;
        state.counters["S_windows_per_s"] = (double) shortTermWindows / seconds;
    }

    //==============================================================================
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
            const double ours = engine.audioThreadWork (engine.nextBlock(), descriptors, peaks);
            state.SetIterationTime (ours);
            oursSeconds += ours;

            peerSeconds += peer.processBlock (blockIndex, false);

            if (engine.afterBlock())
                engine.loudness.useTimeSlice();
        }

        engine.passes.reportOverflow (state);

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
    /** The console output, then a summary of the figures at each rate. */
    class SummaryReporter : public FigureReporter
    {
    public:
        explicit SummaryReporter (OutputOptions options) : FigureReporter (options) {}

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
    };
}

int main (int argc, char** argv)
{
    return benchsupport::runBenchmarkProgram<SummaryReporter> (argc, argv, registerBenchmarks);
}
