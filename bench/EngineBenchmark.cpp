// Cost of the whole loudness engine on 5.1 audio, set against Debian's libebur128 used as a live
// meter for the same readings, at 48, 96 and 192 kHz in blocks of 512 frames.
//
//   SideBySide/<rate>          the comparison. Every block goes through both meters, one after
//                              the other, each on its own clock, so both meet the same machine at
//                              the same moment (steady where separate runs drift):
//                              ours: the audio thread's work (see EngineAudioThread) and, after
//                              every 50 ms of audio, the loudness thread's measuring pass
//                              (TARNLoudnessModule::useTimeSlice), the cadence of its time slice;
//                              libebur128: ebur128_add_frames_float with momentary, short-term,
//                              integrated, range, true-peak and histogram modes on and the LFE
//                              unused, then the readings the engine gives at the engine's cadence:
//                              every channel's true peak after every block, the momentary and
//                              integrated loudness every 100 ms, the short-term loudness and the
//                              loudness range every 600 ms. The ratio is libebur128's time over
//                              ours.
//   EngineAudioThread/<rate>   the meter's work per block on the audio thread alone: K-weighting and
//                              queueing (TARNLoudnessModule::putSamples), the true peak of every
//                              channel (TARNTruePeakModule::putSamples) and fetching both modules'
//                              latest results, as the processor does after each block.
//   EngineMeasuringPass/<rate> the loudness thread's measuring passes alone that one second of
//                              audio costs: one pass per 50 ms of audio, as the time slice runs.
//                              Each iteration is one second of audio.
//   Libebur128/<rate>          the peer alone, as in SideBySide.
//
// Only the calls named are timed, each block on its own clock (manual time), so the harness's
// untimed chores (choosing the block, deciding which reads and passes are due) never count. The
// same clock is used for both meters. After the runs a summary gives, at each rate, one ratio:
// libebur128's time over the whole engine's, from SideBySide, and where that time goes, in
// milliseconds of work per second of audio.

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

    // What the project asks of the whole engine at every rate: at least this many times the
    // time libebur128 takes as a live meter.
    constexpr double kTargetRatio = 3.0;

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

        /** Timed: one measuring pass, as the loudness thread's time slice runs it. Returns the
            seconds taken. */
        double measuringPass()
        {
            const auto start = Clock::now();
            benchmark::DoNotOptimize (loudness.useTimeSlice());
            const auto end = Clock::now();
            return secondsBetween (start, end);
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

                const double seconds = engine.measuringPass();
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
    /** The peer alone, used as a live meter (see LivePeerMeter). */
    void Libebur128 (benchmark::State& state)
    {
        const auto& programme = programmeAt ((double) state.range (0));
        LivePeerMeter peer (programme);

        for (auto _ : state)
        {
            const auto times = peer.nextBlock();
            state.SetIterationTime (times.processing + times.reading);
        }

        state.SetItemsProcessed (state.iterations() * kBlockSize);
        state.counters["short_term_LUFS"] = peer.shortTermLoudness();
        state.counters["integrated_LUFS"] = peer.integratedLoudness();
    }

    /** The comparison, side by side: every block goes through the whole engine (the audio
        thread's work, and a measuring pass when one is due) and through the peer used as a live
        meter (its processing and the reads that are due), each on its own clock, so that both
        meet the same machine at the same moment. On a shared machine whose speed drifts between
        runs this gives a steadier ratio than separate runs do. The reported time is the
        engine's; the counters split both meters' time per second of audio. */
    void SideBySide (benchmark::State& state)
    {
        const auto& programme = programmeAt ((double) state.range (0));
        Engine engine (programme);
        engine.warmUp();
        LivePeerMeter peer (programme);

        LoudnessDescriptors descriptors;
        TruePeakStampedValues peaks;
        double oursAudio = 0.0, oursPasses = 0.0, peerProcessing = 0.0, peerReading = 0.0;
        int64_t passes = 0, momentaryWindows = 0, shortTermWindows = 0;

        for (auto _ : state)
        {
            double ours = engine.audioThreadWork (engine.nextBlock(), descriptors, peaks);
            oursAudio += ours;

            if (engine.afterBlock())
            {
                const double pass = engine.measuringPass();
                oursPasses += pass;
                ours += pass;
                ++passes;

                // Untimed: the pass measured real windows, not empty queues.
                engine.loudness.getLoudnessDescriptors (descriptors);
                momentaryWindows += engine.loudness.isMomentaryUpdated() ? 1 : 0;
                shortTermWindows += engine.loudness.isShortTermUpdated() ? 1 : 0;
            }

            state.SetIterationTime (ours);

            const auto peerTimes = peer.nextBlock();
            peerProcessing += peerTimes.processing;
            peerReading += peerTimes.reading;
        }

        engine.passes.reportOverflow (state);

        // Milliseconds of work per second of audio.
        const double audioSeconds = (double) state.iterations() * kBlockSize / programme.sampleRate;
        auto perAudioSecond = [audioSeconds] (double seconds) { return 1000.0 * seconds / audioSeconds; };

        state.SetItemsProcessed (state.iterations() * kBlockSize);
        state.counters["ratio"] = (peerProcessing + peerReading) / (oursAudio + oursPasses);
        state.counters["ours_audio_ms"] = perAudioSecond (oursAudio);
        state.counters["ours_passes_ms"] = perAudioSecond (oursPasses);
        state.counters["peer_processing_ms"] = perAudioSecond (peerProcessing);
        state.counters["peer_reads_ms"] = perAudioSecond (peerReading);
        // About 10 and 1.67 each: both meters measured as often as a live meter does.
        state.counters["M_windows_per_s"] = (double) momentaryWindows / audioSeconds;
        state.counters["S_windows_per_s"] = (double) shortTermWindows / audioSeconds;
        state.counters["peer_M_reads_per_s"] = (double) peer.momentaryReads / audioSeconds;
        state.counters["peer_S_reads_per_s"] = (double) peer.shortTermReads / audioSeconds;
        state.counters["passes_per_s"] = (double) passes / audioSeconds;
    }

    void registerBenchmarks()
    {
        for (auto* b : { benchmark::RegisterBenchmark ("SideBySide", SideBySide),
                         benchmark::RegisterBenchmark ("EngineAudioThread", EngineAudioThread),
                         benchmark::RegisterBenchmark ("EngineMeasuringPass", EngineMeasuringPass),
                         benchmark::RegisterBenchmark ("Libebur128", Libebur128) })
        {
            b->ArgName ("rate")->UseManualTime();

            for (const int rate : kRates)
                b->Arg (rate);
        }
    }

    //==============================================================================
    /** The console output, then a summary of the figures at each rate. */
    class SummaryReporter : public FigureReporter
    {
    public:
        explicit SummaryReporter (OutputOptions options) : FigureReporter (options) {}

        void printSummary() const
        {
            std::printf ("\nSummary on the same 5.1 programme (medians when repeated): the whole engine against\n"
                         "libebur128 used as a live meter, side by side; work in ms per second of audio\n");

            bool allMeasured = true, allMet = true;

            for (const int rate : kRates)
            {
                const auto at = "rate:" + std::to_string (rate);
                const double ratio = figure ("SideBySide", at, "ratio");

                if (ratio <= 0.0)
                {
                    allMeasured = false;
                    continue; // filtered out
                }

                const double oursAudio = figure ("SideBySide", at, "ours_audio_ms");
                const double oursPasses = figure ("SideBySide", at, "ours_passes_ms");
                const double peerProcessing = figure ("SideBySide", at, "peer_processing_ms");
                const double peerReads = figure ("SideBySide", at, "peer_reads_ms");

                std::printf ("  %6d Hz  ours %7.3f (audio thread %7.3f, measuring passes %7.3f)\n"
                             "             libebur128 %7.3f (processing %7.3f, reads %7.3f)\n",
                             rate, oursAudio + oursPasses, oursAudio, oursPasses,
                             peerProcessing + peerReads, peerProcessing, peerReads);
                std::printf ("ratio at %d Hz: %.2f\n", rate, ratio);
                allMet = allMet && ratio >= kTargetRatio;
            }

            if (allMeasured)
                std::printf ("target (at least %.0fx libebur128 at every rate): %s\n", kTargetRatio, allMet ? "met" : "NOT met");
        }
    };
}

int main (int argc, char** argv)
{
    return benchsupport::runBenchmarkProgram<SummaryReporter> (argc, argv, registerBenchmarks);
}
