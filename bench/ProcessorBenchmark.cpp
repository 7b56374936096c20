// Throughput of the whole meter processor on the audio thread, OstrelAudioProcessor::processBlock,
// on 5.1 audio at 48 and 192 kHz in blocks of 512 frames, set against Debian's libebur128
// measuring the same programme with momentary, short-term, integrated, range and true-peak modes
// on; and the heap allocations processBlock makes once warm.
//
//   ProcessBlock/<rate>   a processor as the host drives it: 6 inputs and 6 outputs, the default
//                         channel maps (device channel n to slot n and back), prepared for the
//                         rate and 512-frame blocks, measuring (manual run). Every block goes
//                         through processBlock (routing, K-weighting and queueing, true peaks,
//                         taking the latest results into the measurement record, the output
//                         parameters, pass-through, publishing the record) and then through
//                         libebur128's processing alone (ebur128_add_frames_float), each on its
//                         own clock: both meet the same machine at the same moment, which keeps
//                         the ratio steady on a machine whose speed drifts between runs.
//
// The processor measures on its loudness thread every 50 ms of wall time. Here the loudness
// module is taken off that thread once prepared and the harness runs one measuring pass after
// every 50 ms of audio, untimed: the rate at which the thread drains the queues in a session,
// without a second thread competing for the machine while the audio thread is timed. Handing
// each meter its block (the host's copy into the processor's buffer, the interleaved copy for
// libebur128) is untimed too.
//
// Every timed processBlock call after the warm-up (one play of the whole programme) counts the
// heap allocations it makes. The reported time is processBlock's; after the runs a summary gives
// frames per second of both meters, the ratio at each rate and the allocations.
//
//   FastFeed/<rate>       the same processor with its loudness thread running as in a session,
//                         handed the programme block after block as fast as this thread can (as
//                         a JACK server in freewheel or a device without a clock hands it over),
//                         each play timed from its first block until the loudness thread has
//                         measured every whole window of it; against libebur128 processing the
//                         same programme alone, block by block, in the same run. Every sample
//                         must be measured: a run in which any went unmeasured, or whose windows
//                         fall short of the audio's, fails.

#include "AllocationCount.h"
#include "BenchmarkSupport.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace
{
    using namespace benchsupport;

    constexpr int kRates[] = { 48000, 192000 };

    // What the project asks of processBlock at 48 kHz: at least this many times libebur128's
    // throughput, without allocating.
    constexpr int kTargetRate = 48000;
    constexpr double kTargetRatio = 2.0;

    // Over every timed processBlock call of the program's runs (the library runs a benchmark
    // several times while it settles the number of iterations).
    long totalAllocations = 0;
    int64_t totalCountedCalls = 0;

    //==============================================================================
    /** A processor prepared as the host prepares it, with its measuring passes under the
        harness's control: one pass after every 50 ms of audio. */
    class Meter
    {
    public:
        explicit Meter (const Programme& programmeToPlay)
            : programme (programmeToPlay),
              passes (programmeToPlay.sampleRate)
        {
            processor.setPlayConfigDetails (kNumChannels, kNumChannels, programme.sampleRate, kBlockSize);
            processor.initDefaultInputChannelsVectors();
            processor.initDefaultOutputChannelsVectors();
            processor.prepareToPlay (programme.sampleRate, kBlockSize);

            // Off the loudness thread: the harness runs the passes. Removing the client waits
            // for a pass the thread may have started.
            processor.loudnessThread.removeTimeSliceClient (&processor.loudnessModule);
            processor.manualRun = 1;
        }

        ~Meter() { processor.releaseResources(); }

        Meter (const Meter&) = delete;
        Meter& operator= (const Meter&) = delete;

        /** Untimed: the next block of the programme copied into the processor's buffer, as the
            host fills it from the device. Returns the block's index in the programme. */
        int loadNextBlock() noexcept
        {
            const int index = blockIndex;
            const auto& block = programme.blocks[(size_t) index];

            for (int c = 0; c < kNumChannels; ++c)
                io.copyFrom (c, 0, block, c, 0, kBlockSize);

            blockIndex = (blockIndex + 1) % programme.numBlocks;
            return index;
        }

        /** Untimed, after a block: runs a measuring pass when one is due (see PassSchedule). */
        void afterBlock() noexcept
        {
            if (passes.blockDone (processor.loudnessModule))
                processor.loudnessModule.useTimeSlice();
        }

        /** Plays the whole programme once with its passes, so that timing starts with full
            windows, counted histograms, a short-term window measured and every one-off cost of
            the first blocks behind it. */
        void warmUp()
        {
            for (int b = 0; b < programme.numBlocks; ++b)
            {
                loadNextBlock();
                processor.processBlock (io, midi);
                afterBlock();
            }
        }

        const Programme& programme;
        PassSchedule passes;
        OstrelAudioProcessor processor;
        juce::AudioBuffer<float> io { kNumChannels, kBlockSize };
        juce::MidiBuffer midi;
        int blockIndex = 0;
    };

    void ProcessBlock (benchmark::State& state)
    {
        const auto& programme = programmeAt ((double) state.range (0));
        Meter meter (programme);
        meter.warmUp();
        PeerMeter peer (programme);

        // The block handed to libebur128, interleaved, as its host would deliver it.
        std::vector<float> peerFrames ((size_t) kBlockSize * kNumChannels);
        double oursSeconds = 0.0, peerSeconds = 0.0;
        long allocations = 0;

        for (auto _ : state)
        {
            const int blockIndex = meter.loadNextBlock();

            allocationcount::start();
            const auto start = Clock::now();
            meter.processor.processBlock (meter.io, meter.midi);
            const auto end = Clock::now();
            allocations += allocationcount::stop();

            const double ours = secondsBetween (start, end);
            state.SetIterationTime (ours);
            oursSeconds += ours;

            const auto* frames = programme.interleaved.data() + (size_t) blockIndex * kBlockSize * kNumChannels;
            std::copy (frames, frames + peerFrames.size(), peerFrames.begin());
            peerSeconds += peer.processFrames (peerFrames.data(), false);

            meter.afterBlock();
        }

        totalAllocations += allocations;
        totalCountedCalls += (int64_t) state.iterations();

        meter.passes.reportOverflow (state);

        const auto frames = (double) state.iterations() * kBlockSize;
        state.SetItemsProcessed (state.iterations() * kBlockSize);
        state.counters["libebur128_frames_per_s"] = peerSeconds > 0.0 ? frames / peerSeconds : 0.0;
        state.counters["ratio"] = oursSeconds > 0.0 ? peerSeconds / oursSeconds : 0.0;
        state.counters["allocations"] = (double) allocations;

        // What both meters read at the end, against the programme's -23: they really measured.
        const auto record = meter.processor.copyForDisplay().meterValues;
        state.counters["integrated_LUFS"] = record.integratedLoudness;
        state.counters["peer_integrated_LUFS"] = peer.integratedLoudness();
    }

    /** The number of windows of `window` samples, `hop` apart, in `total` samples. */
    uint64_t windowsIn (int64_t total, int window, int hop)
    {
        return total < window ? 0u : (uint64_t) ((total - window) / hop + 1);
    }

    void FastFeed (benchmark::State& state)
    {
        const auto& programme = programmeAt ((double) state.range (0));

        OstrelAudioProcessor processor;
        processor.setPlayConfigDetails (kNumChannels, kNumChannels, programme.sampleRate, kBlockSize);
        processor.initDefaultInputChannelsVectors();
        processor.initDefaultOutputChannelsVectors();
        processor.prepareToPlay (programme.sampleRate, kBlockSize);
        processor.manualRun = 1;

        auto& module = processor.loudnessModule;
        const auto* momentaryQueue = module.getMomentaryBuffer();
        const auto* shortTermQueue = module.getShortTermBuffer();
        juce::AudioBuffer<float> io (kNumChannels, kBlockSize);
        juce::AudioBuffer<float> empty (kNumChannels, 0);
        juce::MidiBuffer midi;
        int64_t fed = 0;

        // One play of the programme, every block as soon as the one before has been taken; then
        // until the loudness thread has measured every whole window queued.
        auto play = [&]
        {
            for (int b = 0; b < programme.numBlocks; ++b)
            {
                for (int c = 0; c < kNumChannels; ++c)
                    io.copyFrom (c, 0, programme.blocks[(size_t) b], c, 0, kBlockSize);

                processor.processBlock (io, midi);
            }

            fed += (int64_t) programme.numBlocks * kBlockSize;

            while (momentaryQueue->getNumReady() >= module.getMomentaryWindow()
                   || shortTermQueue->getNumReady() >= module.getShortTermWindow())
                std::this_thread::sleep_for (std::chrono::microseconds (100));
        };

        play();   // warm-up
        PeerMeter peer (programme);
        double oursSeconds = 0.0, peerSeconds = 0.0;
        const auto waitedBefore = module.getBlocksThatWaited();

        for (auto _ : state)
        {
            const auto start = Clock::now();
            play();
            const double ours = secondsBetween (start, Clock::now());
            state.SetIterationTime (ours);
            oursSeconds += ours;

            for (int b = 0; b < programme.numBlocks; ++b)
                peerSeconds += peer.processBlock (b, false);
        }

        // The last windows into the record (the loudness thread let go once its pass has ended
        // and published); then the proof that everything was measured.
        processor.loudnessThread.removeTimeSliceClient (&module);
        processor.processBlock (empty, midi);
        const int momentaryHop = (int) std::floor ((1.0f - 0.75f) * (float) module.getMomentaryWindow());
        const int shortTermHop = (int) std::floor ((1.0f - 0.8f) * (float) module.getShortTermWindow());

        if (module.getSamplesNotMeasured() != 0)
            state.SkipWithError ("audio went unmeasured");
        else if (module.getMomentaryWindows().count != windowsIn (fed, module.getMomentaryWindow(), momentaryHop)
                 || module.getShortTermWindows().count != windowsIn (fed, module.getShortTermWindow(), shortTermHop))
            state.SkipWithError ("the loudness thread did not measure every window");

        const auto frames = (double) state.iterations() * programme.numBlocks * kBlockSize;
        state.SetItemsProcessed (state.iterations() * programme.numBlocks * kBlockSize);
        state.counters["libebur128_frames_per_s"] = peerSeconds > 0.0 ? frames / peerSeconds : 0.0;
        state.counters["ratio"] = oursSeconds > 0.0 ? peerSeconds / oursSeconds : 0.0;
        state.counters["x_real_time"] = oursSeconds > 0.0 ? frames / programme.sampleRate / oursSeconds : 0.0;
        state.counters["blocks_that_waited"] = (double) (module.getBlocksThatWaited() - waitedBefore);
        state.counters["not_measured"] = (double) module.getSamplesNotMeasured();

        const auto record = processor.copyForDisplay().meterValues;
        state.counters["integrated_LUFS"] = record.integratedLoudness;
        state.counters["peer_integrated_LUFS"] = peer.integratedLoudness();

        processor.releaseResources();
    }

    void registerBenchmarks()
    {
        auto* b = benchmark::RegisterBenchmark ("ProcessBlock", ProcessBlock);
        b->ArgName ("rate")->UseManualTime();

        for (const int rate : kRates)
            b->Arg (rate);

        auto* fast = benchmark::RegisterBenchmark ("FastFeed", FastFeed);
        fast->ArgName ("rate")->UseManualTime()->Unit (benchmark::kMillisecond);

        for (const int rate : kRates)
            fast->Arg (rate);
    }

    //==============================================================================
    /** The console output, then a summary of the figures at each rate and the allocations. */
    class SummaryReporter : public FigureReporter
    {
    public:
        explicit SummaryReporter (OutputOptions options) : FigureReporter (options) {}

        void printSummary() const
        {
            std::printf ("\nSummary: processBlock against libebur128 processing alone, side by side on the same 5.1 programme"
                         " (medians when repeated)\n");

            double ratioAtTarget = 0.0;

            for (const int rate : kRates)
            {
                const auto at = "rate:" + std::to_string (rate);
                const double ours = figure ("ProcessBlock", at, "items_per_second");
                const double peer = figure ("ProcessBlock", at, "libebur128_frames_per_s");
                const double ratio = figure ("ProcessBlock", at, "ratio");

                if (ours <= 0.0)
                    continue; // filtered out, or failed

                std::printf ("  %d Hz, frames per second:\n", rate);
                printRate ("processBlock", ours);
                printRate ("libebur128, processing alone", peer);
                std::printf ("processBlock ratio at %d Hz: %.1f\n", rate, ratio);

                if (rate == kTargetRate)
                    ratioAtTarget = ratio;
            }

            for (const int rate : kRates)
            {
                const auto at = "rate:" + std::to_string (rate);
                const double ours = figure ("FastFeed", at, "items_per_second");

                if (ours <= 0.0)
                    continue;

                std::printf ("  %d Hz, fed as fast as it can, every window measured, frames per second:\n", rate);
                printRate ("processor (audio and loudness thread)", ours);
                printRate ("libebur128, processing alone", figure ("FastFeed", at, "libebur128_frames_per_s"));
                std::printf ("fed as fast as it can: ratio at %d Hz: %.2f (%.0f times real time)\n", rate,
                             figure ("FastFeed", at, "ratio"), figure ("FastFeed", at, "x_real_time"));
            }

            if (totalCountedCalls == 0)
                return; // nothing ran

            std::printf ("allocations in processBlock after warm-up: %ld\n", totalAllocations);
            std::printf ("  (over %lld timed processBlock calls)\n", (long long) totalCountedCalls);

            if (ratioAtTarget > 0.0)
                std::printf ("target (ratio at least %.1f at %d Hz, no allocations): %s\n", kTargetRatio, kTargetRate,
                             ratioAtTarget >= kTargetRatio && totalAllocations == 0 ? "met" : "NOT met");
        }
    };
}

int main (int argc, char** argv)
{
    return benchsupport::runBenchmarkProgram<SummaryReporter> (
        argc, argv, registerBenchmarks, { { "processor", "6 in, 6 out, default channel maps, manual run" } });
}
