// The audio thread's worst blocks: OstrelAudioProcessor::processBlock timed call by call, in the
// short blocks a low-latency device delivers (32 and 64 frames) at 48 and 192 kHz, with the
// loudness thread on time and stalled. The audio thread never measures, so its work per block
// must be the same either way: what matters is the slowest calls against the device's period.
//
//   ProcessBlockWorst/rate:<r>/frames:<n>/stalled:<0|1>
//       20 s of the 5.1 programme (it loops) after a warm-up of one play of it. On time: a
//       measuring pass after every 50 ms of audio, untimed, as the loudness thread drains the
//       queues in a session. Stalled: no pass at all, as when the loudness thread is held: after
//       about 8 s the momentary queue is full and the end of every block is dropped and counted.
//       Counters, in microseconds: the period (`period_us`), the median, the 99th and 99.9th
//       percentiles and the maximum of processBlock's time per call; `over_period` is how many
//       calls took longer than the period; `lost_samples` what found no room in the queues;
//       `windows` the momentary windows measured meanwhile (0 when stalled: no block measured).
//
//   build/test/bench/audio_thread_benchmark
//
// The blocks arrive at a real-time device's pace as far as the meter can tell: its loudness module
// reads a clock that moves on by each block's duration (a device in real time never waits for
// room, whereas audio faster than real time would wait for the stalled loudness thread).
//
// The timed call is processBlock alone; copying the device's block in is untimed. A machine that
// preempts the benchmark in the middle of a call shows in the maximum, so the 99.9th percentile
// is the steadier figure.

#include "BenchmarkSupport.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
    using namespace benchsupport;

    constexpr int kRates[] = { 48000, 192000 };
    constexpr int kFrames[] = { 32, 64 };
    constexpr double kSeconds = 20.0;

    /** The clock of a device in real time: moved on by every block's duration. */
    double deviceSeconds = 0.0;
    double deviceClock() noexcept { return deviceSeconds; }

    double percentile (std::vector<double>& sorted, double fraction)
    {
        const auto index = (size_t) std::min ((double) sorted.size() - 1.0, fraction * (double) sorted.size());
        return sorted[index];
    }

    void ProcessBlockWorst (benchmark::State& state)
    {
        const double rate = (double) state.range (0);
        const int frames = (int) state.range (1);
        const bool stalled = state.range (2) != 0;
        const auto& programme = programmeAt (rate);
        const int programmeLength = programme.planar.getNumSamples();

        OstrelAudioProcessor processor;
        processor.setPlayConfigDetails (kNumChannels, kNumChannels, rate, frames);
        processor.initDefaultInputChannelsVectors();
        processor.initDefaultOutputChannelsVectors();
        processor.prepareToPlay (rate, frames);
        processor.loudnessThread.removeTimeSliceClient (&processor.loudnessModule);
        processor.loudnessModule.setClock (deviceClock);
        processor.manualRun = 1;

        juce::AudioBuffer<float> io (kNumChannels, frames);
        juce::MidiBuffer midi;
        int position = 0;
        const int passInterval = (int) rate / 20;
        int sincePass = 0;

        const auto load = [&]
        {
            for (int c = 0; c < kNumChannels; ++c)
                for (int i = 0; i < frames; ++i)
                    io.setSample (c, i, programme.planar.getSample (c, (position + i) % programmeLength));

            position = (position + frames) % programmeLength;
            deviceSeconds += frames / rate;
        };

        const auto passIfDue = [&]
        {
            sincePass += frames;

            if (sincePass >= passInterval)
            {
                sincePass -= passInterval;
                processor.loudnessModule.useTimeSlice();
            }
        };

        // Warm-up, on time: one play of the programme.
        for (int n = 0; n < programmeLength; n += frames)
        {
            load();
            processor.processBlock (io, midi);
            passIfDue();
        }

        // (The windows as of the warm-up's last pass.)
        LoudnessDescriptors latest;
        processor.loudnessModule.getLoudnessDescriptors (latest);
        const auto windowsBefore = processor.loudnessModule.getMomentaryWindows().count;
        const auto lostBefore = processor.loudnessModule.getSamplesNotMeasured();
        const int calls = (int) (kSeconds * rate / frames);
        std::vector<double> times ((size_t) calls);

        for (auto _ : state)
        {
            double total = 0.0;

            for (int n = 0; n < calls; ++n)
            {
                load();
                const auto start = Clock::now();
                processor.processBlock (io, midi);
                const auto end = Clock::now();
                times[(size_t) n] = secondsBetween (start, end);
                total += times[(size_t) n];

                if (! stalled)
                    passIfDue();
            }

            state.SetIterationTime (total);
        }

        const double period = frames / rate;
        const auto over = std::count_if (times.begin(), times.end(), [period] (double t) { return t > period; });
        std::sort (times.begin(), times.end());

        state.counters["period_us"] = period * 1.0e6;
        state.counters["median_us"] = percentile (times, 0.5) * 1.0e6;
        state.counters["p99_us"] = percentile (times, 0.99) * 1.0e6;
        state.counters["p99.9_us"] = percentile (times, 0.999) * 1.0e6;
        state.counters["max_us"] = times.back() * 1.0e6;
        state.counters["over_period"] = (double) over;
        state.counters["calls"] = (double) calls;
        state.counters["lost_samples"] = (double) (processor.loudnessModule.getSamplesNotMeasured() - lostBefore);
        state.counters["windows"] = (double) (processor.loudnessModule.getMomentaryWindows().count - windowsBefore);

        processor.releaseResources();
    }

    void registerBenchmarks()
    {
        auto* b = benchmark::RegisterBenchmark ("ProcessBlockWorst", ProcessBlockWorst);
        b->ArgNames ({ "rate", "frames", "stalled" })->UseManualTime()->Iterations (1)->Unit (benchmark::kMillisecond);

        for (const int rate : kRates)
            for (const int frames : kFrames)
                for (const int stalled : { 0, 1 })
                    b->Args ({ rate, frames, stalled });
    }

    /** The console output, then the worst blocks side by side. */
    class SummaryReporter : public FigureReporter
    {
    public:
        explicit SummaryReporter (OutputOptions options) : FigureReporter (options) {}

        void printSummary() const
        {
            std::printf ("\nSummary: processBlock per call, microseconds (loudness thread on time / stalled)\n");
            std::printf ("  %-7s %-6s %-9s %-19s %-19s %-21s %s\n", "rate", "frames", "period", "p99.9", "max",
                         "calls over period", "lost while stalled");

            for (const int rate : kRates)
            {
                for (const int frames : kFrames)
                {
                    const auto at = [&] (int stalled)
                    {
                        return "rate:" + std::to_string (rate) + "/frames:" + std::to_string (frames)
                             + "/stalled:" + std::to_string (stalled);
                    };

                    if (figure ("ProcessBlockWorst", at (0), "calls") <= 0.0)
                        continue; // filtered out

                    const auto pair = [&] (const char* counter)
                    {
                        char text[40];
                        std::snprintf (text, sizeof (text), "%.1f / %.1f", figure ("ProcessBlockWorst", at (0), counter),
                                       figure ("ProcessBlockWorst", at (1), counter));
                        return std::string (text);
                    };

                    std::printf ("  %-7d %-6d %-9.1f %-19s %-19s %-21s %.0f\n", rate, frames,
                                 figure ("ProcessBlockWorst", at (0), "period_us"), pair ("p99.9_us").c_str(),
                                 pair ("max_us").c_str(),
                                 (std::to_string ((long) figure ("ProcessBlockWorst", at (0), "over_period")) + " / "
                                  + std::to_string ((long) figure ("ProcessBlockWorst", at (1), "over_period"))).c_str(),
                                 figure ("ProcessBlockWorst", at (1), "lost_samples"));
                }
            }
        }
    };
}

int main (int argc, char** argv)
{
    return benchsupport::runBenchmarkProgram<SummaryReporter> (
        argc, argv, registerBenchmarks, { { "processor", "6 in, 6 out, default channel maps, manual run" } });
}
