#include "AllocationCounter.h"
#include "ParameterNames.h"
#include "PlayedClock.h"
#include "PluginProcessor.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

// The audio path end to end: blocks go through OstrelAudioProcessor::processBlock as the device
// delivers them, and the results are read the way the display reads them (copyForDisplay).
//
// The processor normally measures on its own loudness thread every 50 ms. Here the loudness module
// is taken off that thread right after prepareToPlay and every block is followed by exactly one
// measuring pass, so that which block sees which window is fixed: the pass after block k publishes
// what block k + 1 takes into the record.

namespace
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double pi = juce::MathConstants<double>::pi;

    using Layout = std::array<int, kNumChannelSlots>;
    constexpr Layout identity { 0, 1, 2, 3, 4, 5 };
    constexpr Layout unrouted { -1, -1, -1, -1, -1, -1 };

    // At 48 kHz the first momentary window (19,200 samples) is complete after 38 blocks of 512 and
    // the first short-term window (144,000 samples) after 282; 300 blocks give both.
    constexpr int blocksForShortTerm = 300;

    /** A sample of a test signal, from the device channel and the sample's index in the signal.
        Frequencies are given for 48 kHz; the true-peak tests at 192 kHz only use the levels. */
    using Signal = std::function<float (int channel, int64_t sample)>;

    Signal sine (int channel, double amplitude, double frequency = 997.0)
    {
        return [=] (int c, int64_t n)
        {
            return c == channel ? (float) (amplitude * std::sin (2.0 * pi * frequency * (double) n / rate)) : 0.0f;
        };
    }

    Signal constant (int channel, float value)
    {
        return [=] (int c, int64_t) { return c == channel ? value : 0.0f; };
    }

    const Signal silence = [] (int, int64_t) { return 0.0f; };

    template <typename Case>
    std::string caseName (const ::testing::TestParamInfo<Case>& caseInfo) { return caseInfo.param.name; }

    float amplitudeOfDb (double db) { return (float) std::pow (10.0, db / 20.0); }

    /** The position of a level on an exponential meter scale running from `min` to `max`: 0 at the
        bottom, 1 at the top, two thirds of the way up at about 0.5516. */
    double scalePosition (double level, double min, double max)
    {
        const double f = (level - min) / (max - min);
        return (std::exp (f) - 1.0) / (std::exp (1.0) - 1.0);
    }

    /** A host play head whose answer the test sets before each block. */
    struct TestPlayHead : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return position; }

        void set (bool playing, int64_t timeInSamples, double timeInSeconds)
        {
            PositionInfo info;
            info.setIsPlaying (playing);
            info.setTimeInSamples (timeInSamples);
            info.setTimeInSeconds (timeInSeconds);
            info.setBpm (120.0);
            position = info;
        }

        juce::Optional<PositionInfo> position;
    };

    /** Prepares the processor with its loudness passes taken off the loudness thread (removing
        the client waits for a pass the thread may have started) and 1:1 routing. */
    void prepareWithPassesOffThread (OstrelAudioProcessor& processor, int numInputs, int numOutputs,
                                     double sampleRate, int blockLength)
    {
        processor.setPlayConfigDetails (numInputs, numOutputs, sampleRate, blockLength);
        processor.prepareToPlay (sampleRate, blockLength);
        processor.loudnessThread.removeTimeSliceClient (&processor.loudnessModule);
        processor.initDefaultInputChannelsVectors();
        processor.initDefaultOutputChannelsVectors();
    }

    /** A prepared processor with its loudness passes under the test's control. */
    class Meter
    {
    public:
        explicit Meter (int numInputs = 6, int numOutputs = 6, double sampleRate = rate)
            : block (juce::jmax (numInputs, numOutputs), blockSize)
        {
            // The passes run in play(), one after every block.
            prepareWithPassesOffThread (processor, numInputs, numOutputs, sampleRate, blockSize);
        }

        ~Meter() { processor.releaseResources(); }

        int index (const juce::String& name) const
        {
            const int i = processor.publicParameters.indexOf (name);
            EXPECT_GE (i, 0) << name;
            return i;
        }

        void set (const juce::String& name, float value) { processor.publicParameters.values[(size_t) index (name)] = value; }
        float get (const juce::String& name) const { return processor.publicParameters.values[(size_t) index (name)]; }
        bool marked (const juce::String& name) const { return processor.publicParameters.changed[index (name)]; }

        void render (juce::AudioBuffer<float>& buffer, const Signal& signal) const
        {
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample (c, i, signal (c, position + i));
        }

        /** Renders the next block of the signal, processes it and runs one measuring pass.
            `afterBlock` sees the processor right after each block, before the pass. */
        void play (const Signal& signal, int numBlocks = 1, const std::function<void (int)>& afterBlock = {})
        {
            for (int b = 0; b < numBlocks; ++b)
            {
                render (block, signal);
                processor.processBlock (block, midi);

                if (afterBlock)
                    afterBlock (b);

                processor.loudnessModule.useTimeSlice();
                position += blockSize;
            }
        }

        MeterValues record() { return processor.copyForDisplay().meterValues; }

        OstrelAudioProcessor processor;
        juce::AudioBuffer<float> block;
        juce::MidiBuffer midi;
        int64_t position = 0;
    };

    /** Every field of the record with its name, as a double, so that records can be checked
        field by field. */
    std::vector<std::pair<std::string, double>> fieldsOf (const MeterValues& m)
    {
        std::vector<std::pair<std::string, double>> fields {
            { "momentaryLoudness", m.momentaryLoudness },   { "momentaryPosition", m.momentaryPosition },
            { "shortTermLoudness", m.shortTermLoudness },   { "integratedLoudness", m.integratedLoudness },
            { "loudnessRange", m.loudnessRange },           { "rangeLowPosition", m.rangeLowPosition },
            { "rangeHighPosition", m.rangeHighPosition },   { "shortTermPosition", m.shortTermPosition },
            { "peakAlarm", m.peakAlarm },                   { "measuredSamples", m.measuredSamples },
            { "maxMomentaryLoudness", m.maxMomentaryLoudness }, { "maxMomentaryTime", m.maxMomentaryTime },
            { "maxShortTermLoudness", m.maxShortTermLoudness }, { "maxShortTermTime", m.maxShortTermTime },
            { "maxTruePeak", m.maxTruePeak },               { "maxTruePeakTime", m.maxTruePeakTime },
            { "momentaryHits", m.momentaryHits },           { "shortTermHits", m.shortTermHits },
            { "rangeLowLoudness", m.rangeLowLoudness },     { "rangeHighLoudness", m.rangeHighLoudness },
        };

        for (int c = 0; c < kNumChannelSlots; ++c)
        {
            const auto slot = "[" + std::to_string (c) + "]";
            fields.push_back ({ "maxTruePeaks" + slot, m.maxTruePeaks[c] });
            fields.push_back ({ "truePeakPositions" + slot, m.truePeakPositions[c] });
            fields.push_back ({ "channelAlarms" + slot, m.channelAlarms[c] });
        }

        return fields;
    }

    void expectSameRecord (const MeterValues& expected, const MeterValues& actual)
    {
        const auto e = fieldsOf (expected);
        const auto a = fieldsOf (actual);

        for (size_t i = 0; i < e.size(); ++i)
            EXPECT_EQ (e[i].second, a[i].second) << e[i].first;
    }

    //==========================================================================
    // Routing and pass-through. Every device channel carries its own marker, so each meter slot
    // and each output channel shows which input it got.

    float marker (int channel, int sample) { return 0.1f * (float) (channel + 1) + 1.0e-4f * (float) sample; }

    /** Checks that each meter slot and each of the block's first `numChannels` channels carries the
        marker of the device channel expected there (-1: silence). */
    template <typename SlotSources, typename OutputSources>
    void expectMarkers (const juce::AudioBuffer<float>& slots, const juce::AudioBuffer<float>& block, int numChannels,
                        const SlotSources& slotSources, const OutputSources& outputSources)
    {
        for (int slot = 0; slot < kNumChannelSlots; ++slot)
        {
            const int source = slotSources[(size_t) slot];

            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (slots.getSample (slot, i), source < 0 ? 0.0f : marker (source, i))
                    << "meter slot " << slot << ", sample " << i;
        }

        for (int c = 0; c < numChannels; ++c)
        {
            const int source = outputSources[(size_t) c];

            for (int i = 0; i < blockSize; ++i)
                ASSERT_EQ (block.getSample (c, i), source < 0 ? 0.0f : marker (source, i))
                    << "output channel " << c << ", sample " << i;
        }
    }

    struct RoutingCase
    {
        const char* name;
        int numInputs, numOutputs;      // the play configuration; the block has the larger count
        Layout inputState, outputState; // device channel per slot, as the channel selectors write them
        Layout expectedSlotSource;      // block channel each meter slot receives, -1 for silence
        std::vector<int> expectedOutputSource; // per block channel: the input it carries, -1 for silence
    };

    class Routing : public ::testing::TestWithParam<RoutingCase> {};

    TEST_P (Routing, MeterSlotsAndOutputsCarryTheChosenInputs)
    {
        const auto& p = GetParam();
        Meter meter (p.numInputs, p.numOutputs);
        const int numChannels = meter.block.getNumChannels();
        ASSERT_EQ ((size_t) numChannels, p.expectedOutputSource.size());

        const Signal markers = [] (int c, int64_t n) { return marker (c, (int) (n % blockSize)); };

        // One block with the identity layout first: a new layout must reach the very next block.
        meter.play (markers);
        meter.processor.saveNewInputStateVector (p.inputState.data());
        meter.processor.saveNewOutputStateVector (p.outputState.data());

        meter.render (meter.block, markers);
        meter.processor.processBlock (meter.block, meter.midi);

        const auto& routed = meter.processor.internalBuffer;
        ASSERT_EQ (routed.getNumChannels(), kNumChannelSlots);
        ASSERT_EQ (routed.getNumSamples(), blockSize);

        expectMarkers (routed, meter.block, numChannels, p.expectedSlotSource, p.expectedOutputSource);
    }

    INSTANTIATE_TEST_SUITE_P (
        AudioPath, Routing,
        ::testing::Values (
            RoutingCase { "Identity", 6, 6, identity, identity, identity, { 0, 1, 2, 3, 4, 5 } },
            RoutingCase { "SwappedPairOnTwoChannels", 2, 2, { 1, 0, -1, -1, -1, -1 }, identity,
                          { 1, 0, -1, -1, -1, -1 }, { 1, 0 } },
            // The meter takes a channel once (first slot), the pass-through once per slot.
            RoutingCase { "OneChannelNamedTwice", 2, 2, { 0, 0, -1, -1, -1, -1 }, identity,
                          { 0, -1, -1, -1, -1, -1 }, { 0, 0 } },
            // Device outputs 2, 3, 0, 1 give buffer indices 2, 3, 0, 1; slots 2 and 3 have no input.
            RoutingCase { "OutputsTwoAndThreeOnFourChannels", 4, 4, { 0, 1, -1, -1, -1, -1 }, { 2, 3, 0, 1, -1, -1 },
                          { 0, 1, -1, -1, -1, -1 }, { -1, -1, 0, 1 } },
            // Device outputs 2 and 3 alone are the device's only active outputs: buffer 0 and 1.
            RoutingCase { "OutputsTwoAndThreePacked", 2, 2, { 0, 1, -1, -1, -1, -1 }, { 2, 3, -1, -1, -1, -1 },
                          { 0, 1, -1, -1, -1, -1 }, { 0, 1 } },
            RoutingCase { "UnmappedOutputsSilent", 6, 6, identity, { 0, -1, -1, -1, -1, -1 },
                          identity, { 0, -1, -1, -1, -1, -1 } },
            RoutingCase { "NothingRouted", 6, 6, unrouted, unrouted, unrouted, { -1, -1, -1, -1, -1, -1 } },
            RoutingCase { "SlotsBeyondTheBlockStaySilent", 2, 2, identity, identity,
                          { 0, 1, -1, -1, -1, -1 }, { 0, 1 } },
            // Buffer channels 2 and 3 are outputs only: the meter reads no more channels than the
            // processor has inputs, while the pass-through works on the whole block.
            RoutingCase { "FewerInputsThanBlockChannels", 2, 4, identity, identity,
                          { 0, 1, -1, -1, -1, -1 }, { 0, 1, 2, 3 } },
            RoutingCase { "EightChannelBlock", 8, 8, identity, identity,
                          identity, { 0, 1, 2, 3, 4, 5, -1, -1 } },
            // Device inputs 7 and 6 are the packed buffer channels 1 and 0.
            RoutingCase { "HighDeviceChannelsPacked", 8, 8, { 7, 6, -1, -1, -1, -1 }, identity,
                          { 1, 0, -1, -1, -1, -1 }, { 1, 0, -1, -1, -1, -1, -1, -1 } }),
        caseName<RoutingCase>);

    //==========================================================================
    // Routing by the device's active channels. The device delivers and takes exactly the channels
    // it runs, which need not be the mapped ones (a JACK device runs every connected port): every
    // slot must find its own channel among them, and a channel the device does not run gives
    // silence and feeds nothing. The block's channel c carries the marker of the c-th active
    // device input, so each slot and each output shows which device input it got.

    struct DeviceRoutingCase
    {
        const char* name;
        std::vector<int> activeInputs, activeOutputs;   // ascending device channel numbers
        Layout inputState, outputState;
        Layout expectedSlotSource;                      // device input each slot receives, -1 for silence
        std::vector<int> expectedOutputSource;          // per block channel: the device input it carries
    };

    class DeviceRouting : public ::testing::TestWithParam<DeviceRoutingCase> {};

    TEST_P (DeviceRouting, EverySlotFindsItsOwnChannelAmongTheActiveOnes)
    {
        const auto& p = GetParam();
        const int numInputs = (int) p.activeInputs.size();
        Meter meter (numInputs, (int) p.activeOutputs.size());
        const int numChannels = meter.block.getNumChannels();
        ASSERT_EQ ((size_t) numChannels, p.expectedOutputSource.size());

        juce::BigInteger ins, outs;
        for (auto c : p.activeInputs)
            ins.setBit (c);
        for (auto c : p.activeOutputs)
            outs.setBit (c);

        // Block channels past the inputs are the device's outputs only: their markers must never
        // reach a slot.
        const Signal markers = [&] (int c, int64_t n)
        {
            return marker (c < numInputs ? p.activeInputs[(size_t) c] : 1000 + c, (int) (n % blockSize));
        };

        // A block before the device tells its channels, then the very next block follows them.
        meter.processor.saveNewInputStateVector (p.inputState.data());
        meter.processor.saveNewOutputStateVector (p.outputState.data());
        meter.play (markers);
        meter.processor.setDeviceActiveChannels (ins, outs);

        meter.render (meter.block, markers);
        meter.processor.processBlock (meter.block, meter.midi);

        const auto& routed = meter.processor.internalBuffer;

        expectMarkers (routed, meter.block, numChannels, p.expectedSlotSource, p.expectedOutputSource);

        // The layouts themselves are untouched.
        EXPECT_TRUE (std::equal (p.inputState.begin(), p.inputState.end(), meter.processor.inputStateVector));
        EXPECT_TRUE (std::equal (p.outputState.begin(), p.outputState.end(), meter.processor.outputStateVector));
    }

    INSTANTIATE_TEST_SUITE_P (
        AudioPath, DeviceRouting,
        ::testing::Values (
            // L from input 6 and R from input 2, out on outputs 4 and 1; an extra port connected to
            // the unmapped input 1 comes first in the block.
            DeviceRoutingCase { "ExtraInputBelowTheMappedOnes", { 0, 1, 5 }, { 0, 3 },
                                { 5, 1, -1, -1, -1, -1 }, { 3, 0, -1, -1, -1, -1 },
                                { 5, 1, -1, -1, -1, -1 }, { 1, 5, -1 } },
            DeviceRoutingCase { "EveryChannelRunning", { 0, 1, 2, 3, 4, 5 }, { 0, 1, 2, 3, 4, 5 },
                                { 5, 1, -1, -1, -1, -1 }, { 3, 0, -1, -1, -1, -1 },
                                { 5, 1, -1, -1, -1, -1 }, { 1, -1, -1, 5, -1, -1 } },
            DeviceRoutingCase { "ExactlyTheMappedChannels", { 1, 5 }, { 0, 3 },
                                { 5, 1, -1, -1, -1, -1 }, { 3, 0, -1, -1, -1, -1 },
                                { 5, 1, -1, -1, -1, -1 }, { 1, 5 } },
            DeviceRoutingCase { "MappedInputNotRunningIsSilent", { 1 }, { 0, 3 },
                                { 5, 1, -1, -1, -1, -1 }, { 3, 0, -1, -1, -1, -1 },
                                { -1, 1, -1, -1, -1, -1 }, { 1, -1 } },
            DeviceRoutingCase { "MappedOutputNotRunningGetsNothing", { 1, 5 }, { 0 },
                                { 5, 1, -1, -1, -1, -1 }, { 3, 0, -1, -1, -1, -1 },
                                { 5, 1, -1, -1, -1, -1 }, { 1, -1 } },
            // Channels on both sides of 64-channel word boundaries.
            DeviceRoutingCase { "SparseHighChannels", { 2, 40, 63, 64, 700 }, { 63, 64, 128 },
                                { 700, 2, 64, 63, -1, 40 }, { 128, 63, -1, -1, -1, 64 },
                                { 700, 2, 64, 63, -1, 40 }, { 2, 40, 700, -1, -1 } },
            // The identity on a device running exactly the six mapped channels, as every other test.
            DeviceRoutingCase { "Identity", { 0, 1, 2, 3, 4, 5 }, { 0, 1, 2, 3, 4, 5 }, identity, identity,
                                identity, { 0, 1, 2, 3, 4, 5 } },
            // Channel numbers no device runs are silent, up to the largest a layout can name.
            DeviceRoutingCase { "ChannelNumbersNoDeviceRuns", { 0, 1 }, { 0, 1 },
                                { OstrelAudioProcessor::maxDeviceChannels, 1, OstrelAudioProcessor::channelNumberLimit - 1, 0, -1, -1 }, identity,
                                { -1, 1, -1, 0, -1, -1 }, { -1, 1 } }),
        caseName<DeviceRoutingCase>);

    TEST (AudioPath, EveryRestartOfTheDeviceReroutesTheNextBlock)
    {
        // A JACK device restarts with more ports and then with fewer: L (input 3) moves from block
        // channel 0 to 2 and back.
        Meter meter (3, 3);
        const Layout lOnly { 3, -1, -1, -1, -1, -1 };
        meter.processor.saveNewInputStateVector (lOnly.data());

        struct Restart
        {
            std::vector<int> active;
            int blockChannelOfL;
        };

        for (const auto& restart : { Restart { { 3 }, 0 }, Restart { { 0, 1, 3 }, 2 }, Restart { { 1, 3 }, 1 }, Restart { { 3 }, 0 } })
        {
            juce::BigInteger ins;
            for (auto c : restart.active)
                ins.setBit (c);

            meter.processor.setDeviceActiveChannels (ins, ins);
            meter.play ([&] (int c, int64_t) { return c == restart.blockChannelOfL ? 0.5f : 0.25f; });

            EXPECT_EQ (meter.processor.internalBuffer.getSample (0, 0), 0.5f) << "active " << restart.active.size();
        }
    }

    TEST (AudioPath, EightChannelBlockMetersOnlyTheSixSlots)
    {
        // Full-scale constants on the two channels beyond the slots, silence on the slots' channels.
        Meter meter (8, 8, 192000.0);
        meter.play ([] (int c, int64_t) { return c >= 6 ? 1.0f : 0.0f; }, 4);

        const auto m = meter.record();
        EXPECT_EQ (m.peakAlarm, 0);

        for (int c = 0; c < kNumChannelSlots; ++c)
            EXPECT_EQ (m.maxTruePeaks[c], -70.0f) << "slot " << c;

        // And the two extra channels are not passed through: no slot feeds them.
        for (int c = 6; c < 8; ++c)
            EXPECT_EQ (meter.block.getMagnitude (c, 0, blockSize), 0.0f) << "output " << c;
    }

    TEST (AudioPath, ZeroSampleBlockIsLeftUnchangedAndCountsNothing)
    {
        Meter meter;
        meter.processor.manualRun = 1;
        meter.play (sine (0, 0.5), 10);
        const auto before = meter.record();

        // Six channels of zero samples over memory that must not be written.
        std::array<std::array<float, 4>, 6> guard {};

        for (auto& channel : guard)
            channel.fill (0.25f);

        float* pointers[6];

        for (int c = 0; c < 6; ++c)
            pointers[c] = guard[(size_t) c].data();

        juce::AudioBuffer<float> empty (pointers, 6, 0);
        meter.processor.processBlock (empty, meter.midi);

        for (const auto& channel : guard)
            for (float v : channel)
                EXPECT_EQ (v, 0.25f);

        const auto after = meter.record();
        EXPECT_EQ (meter.processor.blockSize.load(), 0);
        EXPECT_EQ (after.measuredSamples, before.measuredSamples);
        EXPECT_EQ (after.maxTruePeak, before.maxTruePeak);

        for (int c = 0; c < kNumChannelSlots; ++c)
        {
            EXPECT_EQ (after.maxTruePeaks[c], before.maxTruePeaks[c]) << "slot " << c;
            // No samples: the true peak of every slot is the bottom of the scale or below it.
            EXPECT_LE (after.truePeakPositions[c], 0.0f) << "slot " << c;
        }

        // The next ordinary block goes through as before.
        meter.play (sine (0, 0.5));
        EXPECT_EQ (meter.processor.blockSize.load(), blockSize);
        EXPECT_EQ (meter.record().measuredSamples, before.measuredSamples + blockSize);

        for (int i = 0; i < blockSize; ++i)
            ASSERT_EQ (meter.block.getSample (0, i), sine (0, 0.5) (0, meter.position - blockSize + i));
    }

    TEST (AudioPath, NonFiniteInputPassesThroughWhileTheRecordStaysFinite)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();

        // A -20 dBFS sine on L with NaNs, infinities and finite samples too large to measure
        // scattered through it; R all NaN.
        const auto base = sine (0, 0.1);
        const Signal faulty = [&] (int c, int64_t n) -> float
        {
            if (c == 1)
                return nan;

            if (c == 0 && n % 97 == 5)  return nan;
            if (c == 0 && n % 89 == 7)  return inf;
            if (c == 0 && n % 83 == 11) return -inf;
            if (c == 0 && n % 79 == 13) return n % 2 == 0 ? 1.0e19f : -std::numeric_limits<float>::max();

            return base (c, n);
        };

        Meter meter;
        meter.processor.manualRun = 1;
        meter.set (MLThresholdName, -30.0f);
        meter.set (STLThresholdName, -30.0f);

        meter.play (faulty, blocksForShortTerm, [&] (int)
        {
            for (int c = 0; c < 2; ++c)
            {
                for (int i = 0; i < blockSize; ++i)
                {
                    const float in = faulty (c, meter.position + i);
                    const float out = meter.block.getSample (c, i);

                    if (std::isnan (in))
                    {
                        ASSERT_TRUE (std::isnan (out)) << "channel " << c << ", sample " << i;
                    }
                    else
                    {
                        ASSERT_EQ (out, in) << "channel " << c << ", sample " << i;
                    }
                }
            }
        });

        const auto m = meter.record();

        for (const auto& [name, value] : fieldsOf (m))
            EXPECT_TRUE (std::isfinite (value)) << name << " = " << value;

        // The faulty samples count as silence: the sine still reads about -23 LUFS, no alarm.
        EXPECT_NEAR (m.momentaryLoudness, -23.0f, 0.3f);
        EXPECT_NEAR (m.shortTermLoudness, -23.0f, 0.3f);
        EXPECT_NEAR (m.integratedLoudness, -23.0f, 0.3f);
        EXPECT_GT (m.momentaryHits, 0);
        EXPECT_GT (m.shortTermHits, 0);
        EXPECT_EQ (m.peakAlarm, 0);
        EXPECT_LT (m.maxTruePeaks[0], -15.0f);
        EXPECT_EQ (m.maxTruePeaks[1], -70.0f);
        EXPECT_TRUE (std::isfinite (meter.get (MLUnusedParamName)));
        EXPECT_TRUE (std::isfinite (meter.get (STLUnusedParamName)));
    }

    //==========================================================================
    // Loudness through the whole path.

    struct LevelCase
    {
        const char* name;
        Layout inputState;
        int deviceChannel;
        float amplitude;
        float expectedLoudness; // momentary, short-term and integrated
    };

    class Level : public ::testing::TestWithParam<LevelCase> {};

    TEST_P (Level, SineReadsItsLoudnessThroughTheRoutedSlot)
    {
        const auto& p = GetParam();
        Meter meter;
        meter.processor.saveNewInputStateVector (p.inputState.data());
        meter.processor.manualRun = 1;

        meter.play (sine (p.deviceChannel, p.amplitude), blocksForShortTerm);
        const auto m = meter.record();

        EXPECT_EQ (m.momentaryLoudness, p.expectedLoudness);
        EXPECT_EQ (m.shortTermLoudness, p.expectedLoudness);
        EXPECT_EQ (m.integratedLoudness, p.expectedLoudness);
        EXPECT_EQ (m.maxMomentaryLoudness, p.expectedLoudness);
        EXPECT_EQ (m.maxShortTermLoudness, p.expectedLoudness);
        EXPECT_EQ (m.measuredSamples, blocksForShortTerm * blockSize);
        // Both output parameters store the level's place on -60..-6, clamped to the scale.
        const double outputPosition = juce::jlimit (0.0, 1.0, scalePosition (p.expectedLoudness, -60.0, -6.0));
        EXPECT_NEAR (meter.get (MLUnusedParamName), -60.0 + 54.0 * outputPosition, 1.0e-4);
        EXPECT_NEAR (meter.get (STLUnusedParamName), -60.0 + 54.0 * outputPosition, 1.0e-4);

        // The default scale, EBU +9 absolute: -41 to -14.
        const double position = scalePosition (p.expectedLoudness, -41.0, -14.0);
        EXPECT_NEAR (m.momentaryPosition, position, 1.0e-5);
        EXPECT_NEAR (m.shortTermPosition, position, 1.0e-5);

        // One short-term value so far: no range, both bounds at that value (-70 for silence).
        EXPECT_EQ (m.loudnessRange, 0.0f);
        EXPECT_NEAR (m.rangeLowPosition, position, 1.0e-5);
        EXPECT_NEAR (m.rangeHighPosition, position, 1.0e-5);
    }

    // A 997 Hz sine at full scale in L reads -3.0 LUFS; 0.1 is 20 dB lower. LS weighs 1.41
    // (+1.5 dB); LFE does not count.
    INSTANTIATE_TEST_SUITE_P (
        AudioPath, Level,
        ::testing::Values (
            LevelCase { "FullScaleLeft", identity, 0, 1.0f, -3.0f },
            LevelCase { "MinusTwentyLeft", identity, 0, 0.1f, -23.0f },
            LevelCase { "DeviceChannelThreeAsLeft", { 3, 0, 1, 2, 4, 5 }, 3, 0.1f, -23.0f },
            LevelCase { "DeviceChannelZeroAsLs", { 1, 2, 3, 4, 0, 5 }, 0, 0.1f, -21.5f },
            LevelCase { "DeviceChannelZeroAsLfe", { 1, 2, 3, 0, 4, 5 }, 0, 0.1f, -70.0f },
            LevelCase { "UnroutedChannel", { 0, 1, -1, -1, -1, -1 }, 3, 0.1f, -70.0f }),
        caseName<LevelCase>);

    TEST (AudioPath, MomentaryMinusTwentyThreeOnTheDefaultScaleAndTheOutputParameter)
    {
        Meter meter;
        meter.processor.manualRun = 1;
        meter.play (sine (0, 0.1), 60);

        const auto m = meter.record();
        ASSERT_EQ (m.momentaryLoudness, -23.0f);
        EXPECT_NEAR (m.momentaryPosition, 0.5516f, 1.0e-4f);

        // -23 on the fixed -60..-6 scale of the output parameter: p about 0.5727, stored about -29.07.
        const int index = meter.index (MLUnusedParamName);
        EXPECT_NEAR (meter.processor.getParameter (index), 0.5727f, 1.0e-4f);
        EXPECT_NEAR (meter.get (MLUnusedParamName), -29.07f, 0.005f);
        EXPECT_EQ (meter.processor.getParameterText (index), "0.57");
    }

    TEST (AudioPath, OutputParametersAreMarkedOnlyInBlocksThatTakeANewValue)
    {
        Meter meter;
        meter.processor.manualRun = 1;
        int momentaryBlocks = 0, shortTermBlocks = 0;

        for (int b = 0; b < blocksForShortTerm + 60; ++b)
        {
            meter.processor.publicParameters.ackChanges();
            meter.play (sine (0, 0.1));

            const bool momentary = meter.processor.loudnessModule.isMomentaryUpdated();
            const bool shortTerm = meter.processor.loudnessModule.isShortTermUpdated();
            momentaryBlocks += momentary ? 1 : 0;
            shortTermBlocks += shortTerm ? 1 : 0;

            ASSERT_EQ (meter.marked (MLUnusedParamName), momentary) << "block " << b;
            ASSERT_EQ (meter.marked (STLUnusedParamName), shortTerm) << "block " << b;

            // Nothing else is marked by the audio path.
            for (int i = 0; i < meter.processor.publicParameters.count; ++i)
            {
                const bool output = i == meter.index (MLUnusedParamName) || i == meter.index (STLUnusedParamName);
                ASSERT_TRUE (output || ! meter.processor.publicParameters.changed[i]) << "parameter " << i << ", block " << b;
            }
        }

        // Momentary windows every 4,800 samples from 19,200 on; short-term every 28,799 from 144,000.
        EXPECT_EQ (momentaryBlocks, (int) ((blocksForShortTerm + 59) * blockSize - 19200) / 4800 + 1);
        EXPECT_EQ (shortTermBlocks, (int) ((blocksForShortTerm + 59) * blockSize - 144000) / 28799 + 1);
    }

    TEST (AudioPath, IntegratedLoudnessMovesOnlyWhileMeasuring)
    {
        Meter meter;

        // Not measuring: momentary values come, nothing is counted.
        meter.play (sine (0, 0.1), 100);
        auto m = meter.record();
        EXPECT_EQ (m.momentaryLoudness, -23.0f);
        EXPECT_EQ (m.integratedLoudness, -70.0f);
        EXPECT_EQ (m.measuredSamples, 0.0);
        EXPECT_EQ (meter.processor.measuring.load(), 0);

        // Measuring: the first value after the change needs 400 ms of new audio.
        meter.processor.manualRun = 1;
        meter.play (sine (0, 0.1), 100);
        m = meter.record();
        EXPECT_EQ (meter.processor.measuring.load(), 1);
        EXPECT_EQ (m.integratedLoudness, -23.0f);
        EXPECT_EQ (m.measuredSamples, 100.0 * blockSize);

        // Stopped again, 10 dB louder: the momentary value follows, the integrated value stands.
        meter.processor.manualRun = 0;
        meter.play (sine (0, 0.316227766), 100);
        m = meter.record();
        EXPECT_EQ (m.momentaryLoudness, -13.0f);
        EXPECT_EQ (m.integratedLoudness, -23.0f);
        EXPECT_EQ (m.measuredSamples, 100.0 * blockSize);
    }

    struct GatingCase
    {
        const char* name;
        float measurementType; // read rounded: not 0 turns the gates off
        float low, high;       // where the integrated loudness must lie
    };

    class Gating : public ::testing::TestWithParam<GatingCase> {};

    TEST_P (Gating, FollowsMeasurementType)
    {
        // 5 s at -23 LUFS, then 5 s at -43 LUFS. With the relative gate (10 LU below the mean of
        // about -26) the quiet part drops out and the integrated value stays near -23; without
        // gates it is the energy mean of both, about -26.
        const auto& p = GetParam();
        Meter meter;
        meter.processor.manualRun = 1;
        meter.set (measurementTypeName, p.measurementType);

        constexpr int halfBlocks = (int) (5.0 * rate) / blockSize;
        const auto loud = sine (0, 0.1);
        const auto quiet = sine (0, 0.01);
        meter.play ([&] (int c, int64_t n) { return n < halfBlocks * blockSize ? loud (c, n) : quiet (c, n); },
                    2 * halfBlocks);

        const auto m = meter.record();
        EXPECT_GE (m.integratedLoudness, p.low);
        EXPECT_LE (m.integratedLoudness, p.high);
        EXPECT_EQ (m.momentaryLoudness, -43.0f);
    }

    INSTANTIATE_TEST_SUITE_P (
        AudioPath, Gating,
        ::testing::Values (GatingCase { "Gated", 0.0f, -23.6f, -22.9f },
                           GatingCase { "OneHalfIsGated", 0.5f, -23.6f, -22.9f },
                           GatingCase { "JustOverOneHalfIsUngated", 0.6f, -26.6f, -25.4f },
                           GatingCase { "Ungated", 1.0f, -26.6f, -25.4f }),
        caseName<GatingCase>);

    TEST (AudioPath, MeasuredSamplesGrowByTheBlockLength)
    {
        Meter meter;
        meter.processor.manualRun = 1;
        meter.play (silence, 10);
        EXPECT_EQ (meter.record().measuredSamples, 5120.0);

        // Blocks of other lengths count what they hold.
        juce::AudioBuffer<float> shortBlock (6, 100);
        shortBlock.clear();
        meter.processor.processBlock (shortBlock, meter.midi);
        EXPECT_EQ (meter.record().measuredSamples, 5220.0);
    }

    struct HitCase
    {
        const char* name;
        float threshold;
        bool countsEveryValue; // the -23.0 values lie at or above the threshold
    };

    class Hits : public ::testing::TestWithParam<HitCase> {};

    TEST_P (Hits, CountValuesAtOrAboveTheThreshold)
    {
        const auto& p = GetParam();
        Meter meter;
        meter.processor.manualRun = 1;
        meter.set (MLThresholdName, p.threshold);
        meter.set (STLThresholdName, p.threshold);

        int momentaryValues = 0, shortTermValues = 0;
        meter.play (sine (0, 0.1), blocksForShortTerm + 60, [&] (int)
        {
            momentaryValues += meter.processor.loudnessModule.isMomentaryUpdated() ? 1 : 0;
            shortTermValues += meter.processor.loudnessModule.isShortTermUpdated() ? 1 : 0;
        });

        const auto m = meter.record();
        ASSERT_EQ (m.momentaryLoudness, -23.0f);
        ASSERT_GT (shortTermValues, 1);
        EXPECT_EQ (m.momentaryHits, p.countsEveryValue ? momentaryValues : 0);
        EXPECT_EQ (m.shortTermHits, p.countsEveryValue ? shortTermValues : 0);
    }

    INSTANTIATE_TEST_SUITE_P (
        AudioPath, Hits,
        ::testing::Values (HitCase { "DefaultMinusTen", -10.0f, false },
                           HitCase { "JustAbove", -22.9f, false },
                           HitCase { "Equal", -23.0f, true },
                           HitCase { "Below", -25.0f, true },
                           HitCase { "Bottom", -30.0f, true }),
        caseName<HitCase>);

    TEST (AudioPath, HitCountsFollowAThresholdChangeWhileNotMeasuring)
    {
        Meter meter;
        meter.processor.manualRun = 1;
        meter.play (sine (0, 0.1), blocksForShortTerm);
        meter.processor.manualRun = 0;
        meter.play (sine (0, 0.1), 60);

        auto m = meter.record();
        EXPECT_EQ (m.momentaryHits, 0);
        EXPECT_EQ (m.shortTermHits, 0);

        // The histograms hold the values counted while measuring; a lower threshold finds them.
        const int counted = meter.processor.loudnessModule.getMomentaryHolder().getCountersOverThreshold (-70.0f);
        const int countedShortTerm = meter.processor.loudnessModule.getShortTermHolder().getCountersOverThreshold (-70.0f);
        ASSERT_GT (counted, 0);
        ASSERT_GT (countedShortTerm, 0);

        // The counts are taken again with the next new values: a short-term value needs 3 s of
        // audio after the change of measuring state.
        meter.set (MLThresholdName, -30.0f);
        meter.set (STLThresholdName, -30.0f);
        meter.play (sine (0, 0.1), blocksForShortTerm);

        m = meter.record();
        EXPECT_EQ (m.momentaryHits, counted);
        EXPECT_EQ (m.shortTermHits, countedShortTerm);
    }

    //==========================================================================
    // Scale selection from standard, scale and unit, read rounded to the nearest integer.

    struct ScaleCase
    {
        const char* name;
        float standard, scale, unit;
        int expectedScale;
        double min, max;
    };

    class ScaleSelection : public ::testing::TestWithParam<ScaleCase> {};

    TEST_P (ScaleSelection, LoudnessPositionsUseTheChosenScale)
    {
        const auto& p = GetParam();
        Meter meter;
        meter.set (measurementStandardName, p.standard);
        meter.set (measurementScaleName, p.scale);
        meter.set (measurementUnitName, p.unit);
        meter.play (sine (0, 0.1), 60);

        EXPECT_EQ (meter.processor.loudnessConverter.currentScale, p.expectedScale);
        EXPECT_EQ (meter.processor.truePeakConverter.currentScale, (int) LoudnessRangesConverter::truePeak);

        const auto m = meter.record();
        ASSERT_EQ (m.momentaryLoudness, -23.0f);
        EXPECT_NEAR (m.momentaryPosition, scalePosition (-23.0, p.min, p.max), 1.0e-5);

        // The output parameter's scale never changes.
        EXPECT_NEAR (meter.get (MLUnusedParamName), -29.07f, 0.005f);
    }

    // juce::roundToInt takes a value exactly halfway to the even integer: 0.5 -> 0, 1.5 -> 2.
    INSTANTIATE_TEST_SUITE_P (
        AudioPath, ScaleSelection,
        ::testing::Values (ScaleCase { "EbuDefaults", 0, 0, 0, 0, -41, -14 },
                           ScaleCase { "EbuRelative", 0, 0, 1, 1, -41, -14 },
                           ScaleCase { "Ebu18", 0, 1, 0, 2, -59, -5 },
                           ScaleCase { "Ebu18Relative", 0, 1, 1, 3, -59, -5 },
                           ScaleCase { "Atsc", 1, 0, 0, 4, -42, -15 },
                           ScaleCase { "AtscRelative", 1, 0, 1, 5, -42, -15 },
                           ScaleCase { "Arib18", 2, 1, 0, 6, -60, -6 },
                           ScaleCase { "Arib18Relative", 2, 1, 1, 7, -60, -6 },
                           ScaleCase { "StandardOneAndAHalfIsArib", 1.5f, 0, 0, 4, -42, -15 },
                           ScaleCase { "StandardOneHalfIsEbu", 0.5f, 0, 0, 0, -41, -14 },
                           ScaleCase { "StandardJustOverOneHalf", 0.51f, 0, 0, 4, -42, -15 },
                           ScaleCase { "ScaleAndUnitOneHalfRoundDown", 0, 0.5f, 0.5f, 0, -41, -14 },
                           ScaleCase { "ScaleAndUnitJustOverOneHalf", 1, 0.6f, 0.6f, 7, -60, -6 }),
        caseName<ScaleCase>);

    TEST (AudioPath, ScaleChangeBetweenBlocksMovesTheNextPositions)
    {
        Meter meter;
        meter.play (sine (0, 0.1), 60);
        ASSERT_NEAR (meter.record().momentaryPosition, scalePosition (-23.0, -41, -14), 1.0e-5);

        meter.set (measurementStandardName, 1.0f);
        meter.set (measurementScaleName, 1.0f);
        meter.play (sine (0, 0.1), 12);

        EXPECT_EQ (meter.processor.loudnessConverter.currentScale, (int) LoudnessRangesConverter::atsc18LUFS);
        EXPECT_NEAR (meter.record().momentaryPosition, scalePosition (-23.0, -60, -6), 1.0e-5);
    }

    //==========================================================================
    // True peak. At 192 kHz the true peak is the sample peak itself, so a constant block reads
    // exactly its own level.

    constexpr double peakRate = 192000.0;

    struct AlarmCase
    {
        const char* name;
        float maxLevel;   // "TruePeak Max Level"
        int channel;
        double levelDb;   // the constant's level
        float expectedPeak; // rounded to one decimal
        bool alarm;
    };

    class Alarm : public ::testing::TestWithParam<AlarmCase> {};

    TEST_P (Alarm, RaisedOnlyAboveTheMaximumLevelAfterRounding)
    {
        const auto& p = GetParam();
        Meter meter (6, 6, peakRate);
        meter.set (truePeakMaxLevelName, p.maxLevel);
        meter.play (constant (p.channel, amplitudeOfDb (p.levelDb)), 3);

        const auto m = meter.record();
        EXPECT_EQ (m.maxTruePeaks[p.channel], p.expectedPeak);
        EXPECT_EQ (m.maxTruePeak, p.expectedPeak);
        EXPECT_EQ (m.peakAlarm, p.alarm ? 1 : 0);
        EXPECT_NEAR (m.truePeakPositions[p.channel], scalePosition (p.expectedPeak, -60.0, 5.0), 1.0e-5);

        for (int c = 0; c < kNumChannelSlots; ++c)
        {
            EXPECT_EQ (m.channelAlarms[c], (p.alarm && c == p.channel) ? 1 : 0) << "slot " << c;

            if (c != p.channel)
            {
                EXPECT_EQ (m.maxTruePeaks[c], -70.0f) << "slot " << c;
                EXPECT_LT (m.truePeakPositions[c], 0.0f) << "slot " << c;
            }
        }
    }

    INSTANTIATE_TEST_SUITE_P (
        AudioPath, Alarm,
        ::testing::Values (AlarmCase { "RoundsToTheMaximum", -1.0f, 0, -0.96, -1.0f, false },
                           AlarmCase { "RoundsAboveTheMaximum", -1.0f, 0, -0.94, -0.9f, true },
                           AlarmCase { "JustBelowRoundsToTheMaximum", -1.0f, 5, -1.04, -1.0f, false },
                           AlarmCase { "LfeCounts", -1.0f, 3, -0.94, -0.9f, true },
                           AlarmCase { "LowerMaximum", -6.0f, 2, -5.94, -5.9f, true },
                           AlarmCase { "LowerMaximumNotReached", -6.0f, 4, -6.04, -6.0f, false },
                           AlarmCase { "FullScale", 0.0f, 1, 0.0, 0.0f, false },
                           AlarmCase { "OverFullScale", 0.0f, 1, 0.06, 0.1f, true }),
        caseName<AlarmCase>);

    TEST (AudioPath, SilentBlockKeepsTheMaximaAndFloorsTheTruePeaks)
    {
        Meter meter (6, 6, peakRate);
        meter.play (constant (2, 0.5f), 2);
        const auto before = meter.record();
        ASSERT_EQ (before.maxTruePeaks[2], -6.0f);
        ASSERT_EQ (before.maxTruePeak, -6.0f);

        meter.play (silence);
        const auto m = meter.record();

        for (int c = 0; c < kNumChannelSlots; ++c)
        {
            EXPECT_EQ (m.maxTruePeaks[c], before.maxTruePeaks[c]) << "slot " << c;
            EXPECT_LT (m.truePeakPositions[c], 0.0f) << "slot " << c;
            EXPECT_EQ (meter.processor.truePeakValues.truePeaks[c], -60.0f) << "slot " << c;
        }

        EXPECT_EQ (m.maxTruePeak, -6.0f);
    }

    struct FloorCase
    {
        const char* name;
        double levelDb;
        float expectedChannelMax;
        float expectedMaxTruePeak;
    };

    class TruePeakFloor : public ::testing::TestWithParam<FloorCase> {};

    TEST_P (TruePeakFloor, OverallMaximumStaysUntilAboveMinusSixty)
    {
        const auto& p = GetParam();
        Meter meter (6, 6, peakRate);
        meter.play (constant (0, amplitudeOfDb (p.levelDb)), 2);

        const auto m = meter.record();
        EXPECT_EQ (m.maxTruePeaks[0], p.expectedChannelMax);
        EXPECT_EQ (m.maxTruePeak, p.expectedMaxTruePeak);
    }

    INSTANTIATE_TEST_SUITE_P (
        AudioPath, TruePeakFloor,
        ::testing::Values (FloorCase { "WellBelow", -65.0, -65.0f, -70.0f },
                           FloorCase { "RoundsToMinusSixtyFromBelow", -60.04, -60.0f, -70.0f },
                           FloorCase { "RoundsToMinusSixtyFromAbove", -59.96, -60.0f, -70.0f },
                           FloorCase { "JustAbove", -59.94, -59.9f, -59.9f }),
        caseName<FloorCase>);

    TEST (AudioPath, ResetPeakAlarmsClearsOnlyTheAlarms)
    {
        Meter meter (6, 6, peakRate);
        meter.processor.manualRun = 1;
        meter.play (constant (1, 0.99f), 2);
        meter.play (sine (0, 0.1), 60);
        const auto before = meter.record();
        ASSERT_EQ (before.peakAlarm, 1);
        ASSERT_EQ (before.channelAlarms[1], 1);

        meter.processor.resetPeakAlarms();

        // At once, before the audio thread has seen the request...
        auto expected = before;
        expected.peakAlarm = 0;
        expected.channelAlarms[1] = 0;
        expectSameRecord (expected, meter.record());

        // ...and after the next block, which carries it out (the quiet sine raises nothing new).
        meter.play (sine (0, 0.1));
        const auto after = meter.record();
        EXPECT_EQ (after.peakAlarm, 0);

        for (int c = 0; c < kNumChannelSlots; ++c)
        {
            EXPECT_EQ (after.channelAlarms[c], 0) << "slot " << c;
            EXPECT_EQ (after.maxTruePeaks[c], before.maxTruePeaks[c]) << "slot " << c;
        }

        EXPECT_EQ (after.maxTruePeak, before.maxTruePeak);
        EXPECT_EQ (after.maxMomentaryLoudness, before.maxMomentaryLoudness);
        EXPECT_EQ (after.measuredSamples, before.measuredSamples + blockSize);

        // Alarms latch again on the next overload.
        meter.play (constant (4, 0.99f));
        EXPECT_EQ (meter.record().peakAlarm, 1);
        EXPECT_EQ (meter.record().channelAlarms[4], 1);
        EXPECT_EQ (meter.record().channelAlarms[1], 0);
    }

    //==========================================================================
    // Transport following.

    enum class Head
    {
        none,             // no play head at all
        answersNothing,   // a play head without a position
        playingAdvancing, // playing, the position moves on every block
        playingRepeating, // playing, the same position every block
        playingSecondsOnly, // playing, only the time in seconds moves (not part of the comparison)
        stoppedAdvancing  // stopped, the position moves on
    };

    struct TransportCase
    {
        const char* name;
        float followTransport;
        int manualRun;
        Head head;
        int firstBlockMeasuring, laterBlocksMeasuring;
    };

    class Transport : public ::testing::TestWithParam<TransportCase> {};

    TEST_P (Transport, DecidesWhichBlocksAreMeasured)
    {
        const auto& p = GetParam();
        Meter meter;
        TestPlayHead head;

        if (p.head != Head::none)
            meter.processor.setPlayHead (&head);

        meter.set (followTransportName, p.followTransport);
        meter.processor.manualRun = p.manualRun;

        constexpr int numBlocks = 10;
        int expectedSamples = 0;

        for (int b = 0; b < numBlocks; ++b)
        {
            const auto samples = (int64_t) b * blockSize;

            switch (p.head)
            {
                case Head::none:
                case Head::answersNothing:     head.position = {}; break;
                case Head::playingAdvancing:   head.set (true, samples, (double) samples / rate); break;
                case Head::playingRepeating:   head.set (true, 0, 0.0); break;
                case Head::playingSecondsOnly: head.set (true, 0, (double) samples / rate); break;
                case Head::stoppedAdvancing:   head.set (false, samples, (double) samples / rate); break;
            }

            meter.play (sine (0, 0.1));

            const int expected = b == 0 ? p.firstBlockMeasuring : p.laterBlocksMeasuring;
            expectedSamples += expected * blockSize;
            ASSERT_EQ (meter.processor.measuring.load(), expected) << "block " << b;
            ASSERT_EQ (meter.processor.loudnessModule.getPlayingState(), expected) << "block " << b;
        }

        const auto copy = meter.processor.copyForDisplay();
        EXPECT_EQ (copy.meterValues.measuredSamples, (double) expectedSamples);

        if (p.head == Head::none || p.head == Head::answersNothing)
        {
            EXPECT_EQ (meter.processor.transportRunning.load(), 0);
            EXPECT_TRUE (meter.processor.lastPositionInfo == OstrelAudioProcessor::defaultPositionInfo());
            EXPECT_TRUE (copy.lastPositionInfo == OstrelAudioProcessor::defaultPositionInfo());
            EXPECT_EQ (copy.lastPositionInfo.frameRate.getType(), juce::AudioPlayHead::fps24);
            EXPECT_EQ (copy.lastPositionInfo.bpm, 120.0);
            EXPECT_FALSE (copy.lastPositionInfo.isPlaying);
        }
        else
        {
            EXPECT_EQ (copy.lastPositionInfo.timeInSamples, *head.position->getTimeInSamples());
            EXPECT_EQ (copy.lastPositionInfo.timeInSeconds, *head.position->getTimeInSeconds());
            EXPECT_EQ (copy.lastPositionInfo.isPlaying, head.position->getIsPlaying());
        }

        meter.processor.setPlayHead (nullptr);
    }

    INSTANTIATE_TEST_SUITE_P (
        AudioPath, Transport,
        ::testing::Values (
            TransportCase { "ManualStopped", 0, 0, Head::none, 0, 0 },
            TransportCase { "ManualRunning", 0, 1, Head::none, 1, 1 },
            TransportCase { "ManualIgnoresAPlayingTransport", 0, 0, Head::playingAdvancing, 0, 0 },
            TransportCase { "ManualRunsWithAStoppedTransport", 0, 1, Head::stoppedAdvancing, 1, 1 },
            TransportCase { "FollowWithoutPlayHead", 1, 0, Head::none, 0, 0 },
            TransportCase { "FollowWithoutPlayHeadIgnoresManualRun", 1, 1, Head::none, 0, 0 },
            TransportCase { "FollowPlayHeadWithoutPosition", 1, 1, Head::answersNothing, 0, 0 },
            TransportCase { "FollowPlaying", 1, 0, Head::playingAdvancing, 1, 1 },
            TransportCase { "FollowStopped", 1, 1, Head::stoppedAdvancing, 0, 0 },
            TransportCase { "FollowRepeatedPositionCountsAsStopped", 1, 0, Head::playingRepeating, 1, 0 },
            TransportCase { "FollowSecondsAloneAreNoProgress", 1, 0, Head::playingSecondsOnly, 1, 0 },
            // "Follow Transport" is read rounded: 0.5 goes to 0, 0.6 to 1.
            TransportCase { "FollowOneHalfIsOff", 0.5f, 1, Head::none, 1, 1 },
            TransportCase { "FollowJustOverOneHalfIsOn", 0.6f, 1, Head::none, 0, 0 }),
        caseName<TransportCase>);

    TEST (AudioPath, MaximaAreStampedWithThePlayHeadTime)
    {
        Meter meter;
        TestPlayHead head;
        meter.processor.setPlayHead (&head);
        meter.set (followTransportName, 1.0f);

        // -43 LUFS for 100 blocks, then -23 LUFS: every maximum rises after the step.
        const auto quiet = sine (0, 0.01);
        const auto loud = sine (0, 0.1);
        const Signal stepped = [&] (int c, int64_t n) { return n < 100 * blockSize ? quiet (c, n) : loud (c, n); };

        double momentaryRise = -1.0, shortTermRise = -1.0, truePeakRise = -1.0;
        auto last = meter.record();

        for (int b = 0; b < blocksForShortTerm + 120; ++b)
        {
            const auto samples = (int64_t) b * blockSize;
            const double seconds = 3600.0 + (double) samples / rate;
            head.set (true, samples, seconds);
            meter.play (stepped);

            const auto m = meter.record();

            if (m.maxMomentaryLoudness > last.maxMomentaryLoudness) momentaryRise = seconds;
            if (m.maxShortTermLoudness > last.maxShortTermLoudness) shortTermRise = seconds;
            if (m.maxTruePeak > last.maxTruePeak) truePeakRise = seconds;

            last = m;
        }

        const double stepTime = 3600.0 + 100.0 * blockSize / rate;
        EXPECT_EQ (last.maxMomentaryLoudness, -23.0f);
        EXPECT_GE (momentaryRise, stepTime);
        EXPECT_EQ (last.maxMomentaryTime, momentaryRise);
        EXPECT_GE (shortTermRise, stepTime);
        EXPECT_EQ (last.maxShortTermTime, shortTermRise);
        EXPECT_GE (truePeakRise, stepTime);
        EXPECT_EQ (last.maxTruePeakTime, truePeakRise);

        meter.processor.setPlayHead (nullptr);
    }

    TEST (AudioPath, WithoutPlayHeadMaximaTimesAreZero)
    {
        Meter meter;
        meter.processor.manualRun = 1;
        meter.play (sine (0, 0.1), blocksForShortTerm);

        const auto m = meter.record();
        ASSERT_EQ (m.maxMomentaryLoudness, -23.0f);
        ASSERT_EQ (m.maxShortTermLoudness, -23.0f);
        ASSERT_GT (m.maxTruePeak, -21.0f);
        EXPECT_EQ (m.maxMomentaryTime, 0.0);
        EXPECT_EQ (m.maxShortTermTime, 0.0);
        EXPECT_EQ (m.maxTruePeakTime, 0.0);
    }

    //==========================================================================
    // Reset.

    TEST (AudioPath, ResetShowsEveryResetValueAtOnceAndNoOldMaximumReturns)
    {
        Meter meter;
        TestPlayHead head;
        meter.processor.setPlayHead (&head);
        meter.processor.manualRun = 1;
        meter.set (MLThresholdName, -30.0f);
        meter.set (STLThresholdName, -30.0f);

        // A loud, overloading programme with a play head at one hour: every field moves.
        int64_t samples = 0;
        const auto advance = [&] { head.set (true, samples, 3600.0 + (double) samples / rate); samples += blockSize; };

        for (int b = 0; b < blocksForShortTerm; ++b)
        {
            advance();
            meter.play (sine (0, 0.99));
        }

        // A silent block last, so that the true-peak interpolation, which reaches 11 samples
        // back, has nothing loud left to carry over the reset.
        advance();
        meter.play (silence);

        const auto before = meter.record();
        const MeterValues resetValues;

        // Every field has left its reset value, but those of the silent slots R to RS.
        const auto moved = fieldsOf (before);
        const auto reset = fieldsOf (resetValues);

        for (size_t i = 0; i < moved.size(); ++i)
        {
            const auto& name = moved[i].first;
            const bool silentSlot = name.back() == ']' && name[name.size() - 2] != '0'
                                    && (name.rfind ("maxTruePeaks", 0) == 0 || name.rfind ("channelAlarms", 0) == 0);

            if (! silentSlot)
            {
                ASSERT_NE (moved[i].second, reset[i].second) << name;
            }
        }

        meter.processor.onResetPressed();
        expectSameRecord (resetValues, meter.record());

        // A quiet programme afterwards: only its own values may appear.
        meter.set (MLThresholdName, -70.0f + 0.1f);
        int quietBlocks = 0;

        for (; quietBlocks < blocksForShortTerm; ++quietBlocks)
        {
            advance();
            meter.play (sine (0, 0.01));

            const auto m = meter.record();
            ASSERT_LE (m.maxMomentaryLoudness, -42.5f) << "block " << quietBlocks;
            ASSERT_LE (m.maxShortTermLoudness, -42.5f) << "block " << quietBlocks;
            ASSERT_LE (m.maxTruePeak, -39.0f) << "block " << quietBlocks;
            ASSERT_EQ (m.peakAlarm, 0) << "block " << quietBlocks;
            ASSERT_LE (m.integratedLoudness, -42.5f) << "block " << quietBlocks;

            for (int c = 0; c < kNumChannelSlots; ++c)
                ASSERT_LE (m.maxTruePeaks[c], -39.0f) << "slot " << c << ", block " << quietBlocks;
        }

        const auto after = meter.record();
        EXPECT_EQ (after.measuredSamples, (double) quietBlocks * blockSize);
        EXPECT_EQ (after.maxMomentaryLoudness, -43.0f);
        EXPECT_EQ (after.integratedLoudness, -43.0f);
        EXPECT_GT (after.maxMomentaryTime, before.maxMomentaryTime);
        EXPECT_GT (after.momentaryHits, 0);
        EXPECT_LT (after.momentaryHits, before.momentaryHits);

        meter.processor.setPlayHead (nullptr);
    }

    TEST (AudioPath, ResetDuringAnOverloadKeepsLaterAlarmsAndMaxima)
    {
        // A reset clears; it does not mute the next overload.
        Meter meter (6, 6, peakRate);
        meter.play (constant (0, 0.99f), 2);
        meter.processor.onResetPressed();
        EXPECT_EQ (meter.record().peakAlarm, 0);

        meter.play (constant (0, 0.99f));
        const auto m = meter.record();
        EXPECT_EQ (m.peakAlarm, 1);
        EXPECT_EQ (m.channelAlarms[0], 1);
        EXPECT_EQ (m.maxTruePeaks[0], -0.1f);
        EXPECT_EQ (m.maxTruePeak, -0.1f);
    }

    //==========================================================================
    // Windows between blocks. The loudness thread measures every 50 ms whatever the device's
    // block length: a block of 8192 frames at 48 kHz (171 ms) comes after three or four passes,
    // a block of 64 frames after none. The record must take every window all the same: the
    // newest is shown and every one counts towards the maxima.

    struct PassScheduleCase
    {
        const char* name;
        int blockLength;
        int passesPerBlock;     // passes after each block...
        int blocksPerPass;      // ...or one pass after this many blocks
    };

    class PassSchedule : public ::testing::TestWithParam<PassScheduleCase> {};

    /** A 997 Hz sine in L at -29 LUFS with a burst 20 dB louder, 150 ms long, every 1.7 s: the
        loudest momentary window is seldom the newest of its pass. */
    float burstyProgramme (int64_t n)
    {
        const auto inPeriod = n % (int64_t) (1.7 * rate);
        const double amplitude = inPeriod < (int64_t) (0.15 * rate) ? 0.5 : 0.05;
        return (float) (amplitude * std::sin (2.0 * pi * 997.0 * (double) n / rate));
    }

    TEST_P (PassSchedule, EveryMeasuredWindowReachesTheRecord)
    {
        const auto& schedule = GetParam();
        const int length = schedule.blockLength;

        OstrelAudioProcessor processor;
        prepareWithPassesOffThread (processor, 6, 6, rate, length);
        processor.manualRun = 1;

        // The reference: the same programme measured in 10 ms pieces with a pass after each, so
        // that it never falls behind; it keeps every window it measures.
        TARNLoudnessModule reference (true);
        reference.prepareToPlay (rate, 480);
        reference.setPlayingState (1);
        std::vector<float> momentary, shortTerm;
        LoudnessDescriptors referenceResults;

        juce::AudioBuffer<float> block (6, length), piece (6, 480);
        juce::MidiBuffer midi;
        int64_t fedToReference = 0;
        const int64_t total = (int64_t) (12.0 * rate);
        int blocks = 0;

        const auto check = [&] (const char* when)
        {
            const auto m = processor.copyForDisplay().meterValues;
            const auto taken = (size_t) processor.loudnessModule.getMomentaryWindows().count;
            const auto takenShortTerm = (size_t) processor.loudnessModule.getShortTermWindows().count;
            ASSERT_LE (taken, momentary.size()) << when;
            ASSERT_LE (takenShortTerm, shortTerm.size()) << when;

            if (taken > 0)
            {
                ASSERT_EQ (m.momentaryLoudness, momentary[taken - 1]) << when << ", window " << taken;
                ASSERT_EQ (m.maxMomentaryLoudness, *std::max_element (momentary.begin(), momentary.begin() + (long) taken))
                    << when << ", window " << taken;
            }

            if (takenShortTerm > 0)
            {
                ASSERT_EQ (m.shortTermLoudness, shortTerm[takenShortTerm - 1]) << when;
                ASSERT_EQ (m.maxShortTermLoudness, *std::max_element (shortTerm.begin(), shortTerm.begin() + (long) takenShortTerm))
                    << when;
            }
        };

        for (int64_t position = 0; position < total; position += length, ++blocks)
        {
            for (int i = 0; i < length; ++i)
            {
                const float x = burstyProgramme (position + i);
                block.setSample (0, i, x);

                for (int c = 1; c < 6; ++c)
                    block.setSample (c, i, 0.0f);
            }

            // The reference measures up to the end of this block.
            for (; fedToReference < position + length; fedToReference += 480)
            {
                piece.clear();

                for (int i = 0; i < 480; ++i)
                    piece.setSample (0, i, burstyProgramme (fedToReference + i));

                reference.putSamples (piece, 0);
                reference.useTimeSlice();
                reference.getLoudnessDescriptors (referenceResults);

                if (reference.isMomentaryUpdated())
                    momentary.push_back (referenceResults.momentary.value);

                if (reference.isShortTermUpdated())
                    shortTerm.push_back (referenceResults.shortTerm.value);
            }

            processor.processBlock (block, midi);
            check ("after a block");

            if (schedule.blocksPerPass > 0 && blocks % schedule.blocksPerPass == schedule.blocksPerPass - 1)
                processor.loudnessModule.useTimeSlice();

            for (int p = 0; p < schedule.passesPerBlock; ++p)
                processor.loudnessModule.useTimeSlice();
        }

        // The backlog worked off, and an empty block takes the last windows.
        for (int p = 0; p < 100; ++p)
            processor.loudnessModule.useTimeSlice();

        juce::AudioBuffer<float> empty (6, 0);
        processor.processBlock (empty, midi);
        check ("at the end");

        const auto m = processor.copyForDisplay().meterValues;
        EXPECT_GE (momentary.size(), 110u);
        EXPECT_GE (shortTerm.size(), 15u);
        EXPECT_EQ (processor.loudnessModule.getMomentaryWindows().count, momentary.size() + 0u);
        EXPECT_EQ (processor.loudnessModule.getShortTermWindows().count, shortTerm.size() + 0u);
        EXPECT_GT (m.maxMomentaryLoudness, -20.0f);
        EXPECT_EQ (m.integratedLoudness, TARNDSPfunctions().convertFloatToOneDecimal (referenceResults.integrated.value));
        EXPECT_EQ (m.loudnessRange, TARNDSPfunctions().convertFloatToOneDecimal (referenceResults.range.value));
        EXPECT_EQ (m.momentaryHits, processor.loudnessModule.getMomentaryHolder().getCountersOverThreshold (-10.0f));
        EXPECT_NE (m.integratedLoudness, -70.0f);

        processor.releaseResources();
    }

    INSTANTIATE_TEST_SUITE_P (
        AudioPath, PassSchedule,
        ::testing::Values (PassScheduleCase { "OnePassPerBlock", 512, 1, 0 },
                           PassScheduleCase { "FourPassesPerLongBlock", 8192, 4, 0 },
                           PassScheduleCase { "TenPassesPerLongBlock", 8192, 10, 0 },
                           PassScheduleCase { "NoPassBetweenMostShortBlocks", 64, 0, 20 },
                           PassScheduleCase { "ThreePassesPerBlockOfOddLength", 4410, 3, 0 }),
        caseName<PassScheduleCase>);

    TEST (AudioPath, WindowsMeasuredBeforeAResetAreNotTakenAfterIt)
    {
        Meter meter;
        meter.processor.manualRun = 1;

        // A loud programme until the windows are queued and measured but not yet taken...
        meter.play (sine (0, 0.9), 60);
        meter.processor.loudnessModule.useTimeSlice();
        meter.processor.onResetPressed();

        // ...then silence: nothing loud may appear in the record.
        meter.play (silence, 60);
        const auto m = meter.record();
        EXPECT_EQ (m.maxMomentaryLoudness, -70.0f);
        EXPECT_EQ (m.momentaryLoudness, -70.0f);
        EXPECT_EQ (m.integratedLoudness, -70.0f);
    }

    //==========================================================================
    // Long blocks. A device's block arrives whole, on top of the window or so that waits in the
    // loudness module's queues between passes: however long it is, every sample must be measured.
    // (A device's blocks longer than prepared for are split by the main window's player: see the
    // player's tests.)
    // The loudness thread runs at its real cadence here, a pass every 50 ms: the passes it makes
    // between two blocks run after each block. The programme is EBU Tech 3341 case 5 (20 s at
    // -26, 20.1 s at -20, 20 s at -26 dBFS, 1 kHz in L and R), which reads -23.0 integrated.

    struct LongBlockCase
    {
        const char* name;
        double rate;
        int preparedLength;    // the block length the processor is prepared for...
        int deliveredLength;   // ...and the length of the blocks the device then delivers
    };

    class LongBlocks : public ::testing::TestWithParam<LongBlockCase> {};

    /** A processor measuring at its own rate, its loudness passes at the loudness thread's real
        cadence: a pass every 50 ms of audio time, from when the device starts. */
    class CadencedMeter
    {
    public:
        CadencedMeter (double sampleRate, int preparedLength) : rate (sampleRate)
        {
            prepareWithPassesOffThread (processor, 6, 6, rate, preparedLength);
            processor.manualRun = 1;
        }

        ~CadencedMeter() { processor.releaseResources(); }

        /** The passes due before `seconds` of audio time. */
        void runPassesUntil (double seconds)
        {
            for (; (double) passes * 0.05 < seconds; ++passes)
                processor.loudnessModule.useTimeSlice();
        }

        /** The passes that follow once the programme has ended, until no whole window waits;
            then a block of no samples takes the last windows into the record. */
        void finish()
        {
            const auto& module = processor.loudnessModule;

            for (int p = 0; p < 1000 && (module.getMomentaryBuffer()->getNumReady() >= module.getMomentaryWindow()
                                         || module.getShortTermBuffer()->getNumReady() >= module.getShortTermWindow()); ++p)
                processor.loudnessModule.useTimeSlice();

            juce::AudioBuffer<float> empty (6, 0);
            processor.processBlock (empty, midi);
        }

        MeterValues record() { return processor.copyForDisplay().meterValues; }

        double rate;
        OstrelAudioProcessor processor;
        juce::MidiBuffer midi;
        int64_t passes = 0;
    };

    /** The number of windows of `window` samples, `hop` apart, in `total` samples. */
    uint64_t windowsIn (int64_t total, int window, int hop)
    {
        return total < window ? 0u : (uint64_t) ((total - window) / hop + 1);
    }

    TEST_P (LongBlocks, EverySampleIsMeasuredAndTheProgrammeReadsMinus23)
    {
        const auto& c = GetParam();
        const testsignals::SteppedSine programme (c.rate, 1000.0, { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } },
                                                  testsignals::stereo);
        const int64_t total = programme.getLengthInSamples();

        CadencedMeter meter (c.rate, c.preparedLength);

        // The device delivers blocks of its length from the start; allocations are counted after
        // the first 4 s (the first take of each kind of value sets up the scales and the output
        // parameters).
        const auto countFrom = (int64_t) (4.0 * c.rate);
        const auto lengthAt = [&] (int64_t start)
        {
            return (int) juce::jmin ((int64_t) (start < countFrom ? c.preparedLength : c.deliveredLength), total - start);
        };

        juce::AudioBuffer<float> block (6, c.deliveredLength), input;
        long allocations = 0;
        bool passedThrough = true;

        // The first block arrives once it is filled; the passes before it find nothing.
        while ((double) meter.passes * 0.05 < (double) lengthAt (0) / c.rate)
            ++meter.passes;

        for (int64_t start = 0; start < total; start += lengthAt (start))
        {
            const int length = lengthAt (start);

            if (length != block.getNumSamples())
                block.setSize (6, length);

            block.clear();
            programme.addTo (block, start);
            input.makeCopyOf (block);

            // The next block arrives when it is filled in turn.
            const double nextArrival = (double) (start + length + lengthAt (start + length)) / c.rate;

            {
                allocationcounter::Scope scope;
                meter.processor.processBlock (block, meter.midi);
                const long made = scope.finish();

                if (start >= countFrom)
                    allocations += made;
            }

            meter.runPassesUntil (nextArrival);

            // The routed inputs pass through unchanged, every sample of the block.
            for (int ch = 0; ch < 6; ++ch)
                passedThrough = passedThrough
                                && std::equal (input.getReadPointer (ch), input.getReadPointer (ch) + length, block.getReadPointer (ch));
        }

        meter.finish();

        const auto& module = meter.processor.loudnessModule;
        const int momentaryHop = (int) std::floor ((1.0f - 0.75f) * (float) module.getMomentaryWindow());
        const int shortTermHop = (int) std::floor ((1.0f - 0.8f) * (float) module.getShortTermWindow());

        EXPECT_EQ (module.getSamplesNotMeasured(), 0);
        EXPECT_EQ (module.getMomentaryWindows().count, windowsIn (total, module.getMomentaryWindow(), momentaryHop));
        EXPECT_EQ (module.getShortTermWindows().count, windowsIn (total, module.getShortTermWindow(), shortTermHop));
        EXPECT_EQ (meter.record().integratedLoudness, -23.0f);
        EXPECT_EQ (meter.record().measuredSamples, (double) total);
        EXPECT_TRUE (passedThrough);
        EXPECT_EQ (allocations, 0);
    }

    INSTANTIATE_TEST_SUITE_P (
        AudioPath, LongBlocks,
        ::testing::Values (LongBlockCase { "Block32768At22050", 22050.0, 32768, 32768 },
                           LongBlockCase { "Block16384At8000", 8000.0, 16384, 16384 },
                           LongBlockCase { "Block65536At44100", 44100.0, 65536, 65536 },
                           LongBlockCase { "Block65536At48000", 48000.0, 65536, 65536 },
                           LongBlockCase { "Block131072At88200", 88200.0, 131072, 131072 },
                           LongBlockCase { "Block131072At96000", 96000.0, 131072, 131072 },
                           LongBlockCase { "Block262144At176400", 176400.0, 262144, 262144 },
                           LongBlockCase { "Block262144At192000", 192000.0, 262144, 262144 }),
        caseName<LongBlockCase>);

    //==========================================================================
    // The audio thread never measures: its work per block is the same whether or not the
    // loudness thread keeps up.

    /** Keeps every line written to the framework's logger while it lives. */
    struct LogLines : juce::Logger
    {
        LogLines() { juce::Logger::setCurrentLogger (this); }
        ~LogLines() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& message) override { lines.add (message); }
        juce::StringArray lines;
    };

    TEST (AudioPath, AStalledLoudnessThreadCostsTheAudioThreadNoPassAndTheGapIsCounted)
    {
        // Twelve seconds of a loud tone from a device in real time with the loudness thread
        // held: more than the momentary queue holds (a window, 8 s and a block). No block
        // measures a window or waits, nothing in the record moves, nothing allocates; what found
        // no room is counted to the sample.
        Meter meter;
        meter.processor.loudnessModule.setClock (playedclock::read);
        meter.processor.manualRun = 1;
        const auto& module = meter.processor.loudnessModule;
        const int blocks = 12 * 48000 / blockSize;
        long allocations = 0;

        for (int b = 0; b < blocks; ++b)
        {
            meter.render (meter.block, sine (0, 0.5));
            meter.position += blockSize;
            playedclock::advance (blockSize, rate);

            allocationcounter::Scope scope;
            meter.processor.processBlock (meter.block, meter.midi);
            allocations += scope.finish();

            ASSERT_EQ (module.getMomentaryWindows().count, 0u) << "block " << b;
            ASSERT_EQ (module.getShortTermWindows().count, 0u) << "block " << b;
        }

        const auto m = meter.record();
        EXPECT_EQ (m.momentaryLoudness, -70.0f);
        EXPECT_EQ (m.shortTermLoudness, -70.0f);
        EXPECT_EQ (m.maxMomentaryLoudness, -70.0f);
        EXPECT_EQ (allocations, 0);

        // The momentary queue is the smaller: it holds one sample less than its capacity, and the
        // rest of the audio is counted.
        const int64_t held = module.getMomentaryBuffer()->getCapacity() - 1;
        ASSERT_LT (held, (int64_t) blocks * blockSize);
        EXPECT_EQ (module.getMomentaryBuffer()->getNumReady(), held);
        EXPECT_EQ (module.getSamplesNotMeasured(), (int64_t) blocks * blockSize - held);
        EXPECT_EQ (module.getBlocksThatWaited(), 0);

        // The loudness thread comes back: one pass works off every whole window of each kind,
        // and one log line tells the gap; the next pass has nothing new to say.
        LogLines log;
        LoudnessDescriptors d;
        const int shortTermHeld = module.getShortTermBuffer()->getNumReady();
        meter.processor.loudnessModule.useTimeSlice();
        meter.processor.loudnessModule.getLoudnessDescriptors (d);
        EXPECT_EQ (module.getMomentaryWindows().count, windowsIn (held, 19200, 4800));
        EXPECT_EQ (module.getShortTermWindows().count, windowsIn (shortTermHeld, 144000, 28799));
        ASSERT_EQ (log.lines.size(), 1);
        EXPECT_EQ (log.lines[0], "Loudness measurement fell behind: " + juce::String (module.getSamplesNotMeasured())
                                     + " samples of audio were not measured");

        meter.processor.loudnessModule.useTimeSlice();
        EXPECT_EQ (log.lines.size(), 1);
    }

    TEST (AudioPath, ABlockLongerThanPreparedIsPassedOnWholeAndWhatIsNotMeasuredIsCounted)
    {
        // The player never hands over such a block; another caller that does gets its first
        // prepared length measured and the whole block passed on, without anything growing.
        Meter meter;
        meter.processor.manualRun = 1;
        const auto& module = meter.processor.loudnessModule;

        juce::AudioBuffer<float> longBlock (6, 8 * blockSize), input;

        for (int ch = 0; ch < 6; ++ch)
            for (int i = 0; i < longBlock.getNumSamples(); ++i)
                longBlock.setSample (ch, i, marker (ch, i));

        input.makeCopyOf (longBlock);

        long allocations = 0;

        for (int b = 0; b < 2; ++b)
        {
            longBlock.makeCopyOf (input, true);
            allocationcounter::Scope scope;
            meter.processor.processBlock (longBlock, meter.midi);
            allocations += b > 0 ? scope.finish() : 0;
        }

        for (int ch = 0; ch < 6; ++ch)
            EXPECT_TRUE (std::equal (input.getReadPointer (ch), input.getReadPointer (ch) + input.getNumSamples(),
                                     longBlock.getReadPointer (ch))) << "channel " << ch;

        EXPECT_EQ (module.getMomentaryBuffer()->getNumReady(), 2 * blockSize);
        EXPECT_EQ (module.getSamplesNotMeasured(), 2 * 7 * blockSize);
        EXPECT_EQ (allocations, 0);
    }

    //==========================================================================
    // Audio that arrives faster than real time (a caller that feeds the processor as fast as it
    // can, as a JACK server in freewheel or a device without a clock of its own does): measured in
    // full, with the readings of a run in real time.

    struct FastFeedCase
    {
        const char* name;
        double rate;
        int blockLength;
        // When not 0: the device's pace is played (over a hundred times real time), and after this
        // long the device is started again as the player starts it, with the queues full: the
        // same device, at the same rate and block length, its first block 50 ms later.
        double restartAfterSeconds = 0.0;
    };

    class FastFeed : public ::testing::TestWithParam<FastFeedCase> {};

    /** What the record must read once the programme is measured: the programme measured by a
        loudness module that measures every block as it is queued, on the caller's thread, which
        cannot depend on the speed of anything. */
    struct ExpectedReadings
    {
        float integrated, range, maxMomentary, maxShortTerm;
        int momentaryHits, shortTermHits;
        uint64_t momentaryWindows, shortTermWindows;
    };

    ExpectedReadings referenceReadings (const testsignals::SteppedSine& programme, double sampleRate, int blockLength,
                                        float momentaryThreshold, float shortTermThreshold)
    {
        TARNLoudnessModule reference (false);
        reference.prepareToPlay (sampleRate, blockLength);
        reference.setPlayingState (1);
        testsignals::forEachRenderedBlock (programme.getLengthInSamples(), 6, blockLength,
                                           [&] (juce::AudioBuffer<float>& block, int64_t first) { programme.addTo (block, first); },
                                           [&] (const juce::AudioBuffer<float>& block, int64_t) { reference.putSamples (block, 0); });

        LoudnessDescriptors d;
        reference.getLoudnessDescriptors (d);
        const TARNDSPfunctions dsp;
        return { dsp.convertFloatToOneDecimal (d.integrated.value), dsp.convertFloatToOneDecimal (d.range.value),
                 reference.getMomentaryWindows().highest, reference.getShortTermWindows().highest,
                 reference.getMomentaryHolder().getCountersOverThreshold (momentaryThreshold),
                 reference.getShortTermHolder().getCountersOverThreshold (shortTermThreshold),
                 reference.getMomentaryWindows().count, reference.getShortTermWindows().count };
    }

    TEST_P (FastFeed, EverySampleIsMeasuredAndTheReadingsAreThoseOfARealTimeRun)
    {
        // A 1 kHz tone in L and R, 20 s at -20 dBFS and 20 s at -26 dBFS, handed to a processor
        // prepared as the player prepares it, with its loudness thread running, block after
        // block as fast as this thread can.
        const auto& c = GetParam();
        const testsignals::SteppedSine programme (c.rate, 1000.0, { { 20.0, -20.0 }, { 20.0, -26.0 } }, testsignals::stereo);
        const int64_t total = programme.getLengthInSamples();

        OstrelAudioProcessor processor;
        processor.setPlayConfigDetails (6, 6, c.rate, c.blockLength);
        processor.initDefaultInputChannelsVectors();
        processor.initDefaultOutputChannelsVectors();
        processor.publicParameters.values[(size_t) processor.publicParameters.indexOf (MLThresholdName)] = -21.0f;
        processor.publicParameters.values[(size_t) processor.publicParameters.indexOf (STLThresholdName)] = -21.0f;
        const bool restarts = c.restartAfterSeconds > 0.0;

        if (restarts)
        {
            processor.loudnessModule.setClock (playedclock::read);
            processor.setStartingDevice ("JACK: system");
        }

        processor.prepareToPlay (c.rate, c.blockLength);
        processor.manualRun = 1;

        // Allocations are counted after the first 4 s (the first take of each kind of value sets
        // up the scales and the output parameters), waits for room included.
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> io (6, c.blockLength);
        long allocations = 0;
        bool restartDue = restarts, loudnessThreadHeld = false, fasterOnTheFirstBlockAfter = false;
        const int64_t restartFrom = (int64_t) (c.restartAfterSeconds * c.rate);
        const auto& measured = processor.loudnessModule;
        const auto room = [&] { return juce::jmin (measured.getMomentaryBuffer()->getFreeSpace(), measured.getShortTermBuffer()->getFreeSpace()); };

        testsignals::forEachRenderedBlock (total, 6, c.blockLength,
                                           [&] (juce::AudioBuffer<float>& block, int64_t first) { programme.addTo (block, first); },
                                           [&] (const juce::AudioBuffer<float>& block, int64_t first)
                                           {
                                               const int n = block.getNumSamples();
                                               io.setSize (6, n, false, false, true);

                                               for (int ch = 0; ch < 6; ++ch)
                                                   io.copyFrom (ch, 0, block, ch, 0, n);

                                               bool firstAfterRestart = false;

                                               if (restartDue && first >= restartFrom)
                                               {
                                                   // The loudness thread is held up until the queues are
                                                   // as full as a freewheel leaves them (the next block
                                                   // would wait); then the device restarts (a JACK device
                                                   // does on a change of its connections): released and
                                                   // prepared by the player, which brings the loudness
                                                   // thread back. Its next block comes 50 ms later.
                                                   if (! loudnessThreadHeld)
                                                       processor.loudnessThread.removeTimeSliceClient (&processor.loudnessModule);

                                                   loudnessThreadHeld = true;

                                                   if (room() < n + measured.getReserve())
                                                   {
                                                       processor.releaseResources();
                                                       processor.setStartingDevice ("JACK: system");
                                                       processor.setPlayConfigDetails (6, 6, c.rate, c.blockLength);
                                                       processor.prepareToPlay (c.rate, c.blockLength);
                                                       restartDue = false;
                                                       firstAfterRestart = true;
                                                   }
                                               }

                                               if (restarts)
                                                   playedclock::advance (firstAfterRestart ? (int64_t) (0.05 * c.rate) : n / 110, c.rate);

                                               allocationcounter::Scope scope;
                                               processor.processBlock (io, midi);
                                               const long made = scope.finish();
                                               allocations += first >= (int64_t) (4.0 * c.rate) ? made : 0;

                                               if (firstAfterRestart)
                                                   fasterOnTheFirstBlockAfter = measured.isFasterThanRealTime();
                                           });

        if (restarts)
        {
            EXPECT_FALSE (restartDue);
            EXPECT_TRUE (fasterOnTheFirstBlockAfter);
        }

        // The programme has ended: the loudness thread is let go once it ends its pass, and what
        // it had left is worked off here, as its next passes would; then a block of no samples
        // takes the last windows into the record.
        auto& module = processor.loudnessModule;
        processor.loudnessThread.removeTimeSliceClient (&module);

        while (module.useTimeSlice() == 0) {}

        juce::AudioBuffer<float> empty (6, 0);
        processor.processBlock (empty, midi);

        const auto expected = referenceReadings (programme, c.rate, c.blockLength, -21.0f, -21.0f);
        const auto m = processor.copyForDisplay().meterValues;

        EXPECT_EQ (module.getSamplesNotMeasured(), 0);
        EXPECT_EQ (module.getMomentaryWindows().count, expected.momentaryWindows);
        EXPECT_EQ (module.getShortTermWindows().count, expected.shortTermWindows);
        EXPECT_EQ (m.integratedLoudness, expected.integrated);
        EXPECT_EQ (m.loudnessRange, expected.range);
        EXPECT_EQ (m.maxMomentaryLoudness, expected.maxMomentary);
        EXPECT_EQ (m.maxShortTermLoudness, expected.maxShortTerm);
        EXPECT_EQ (m.momentaryHits, expected.momentaryHits);
        EXPECT_EQ (m.shortTermHits, expected.shortTermHits);
        EXPECT_EQ (m.measuredSamples, (double) total);
        EXPECT_EQ (allocations, 0);

        // A programme whose readings say something: about -22 integrated, a range of several LU,
        // hits in the louder half only.
        EXPECT_NEAR (m.integratedLoudness, -22.0f, 0.3f);
        EXPECT_GT (m.loudnessRange, 3.0f);
        EXPECT_GT (m.momentaryHits, 100);
        EXPECT_LT (m.momentaryHits, (int) expected.momentaryWindows);

        processor.releaseResources();
    }

    INSTANTIATE_TEST_SUITE_P (
        AudioPath, FastFeed,
        ::testing::Values (FastFeedCase { "Blocks512At48000", 48000.0, 512 },
                           FastFeedCase { "Blocks8192At48000", 48000.0, 8192 },
                           FastFeedCase { "Blocks64At44100", 44100.0, 64 },
                           FastFeedCase { "Blocks1024At192000", 192000.0, 1024 },
                           FastFeedCase { "Blocks512At48000RestartedMidway", 48000.0, 512, 20.0 }),
        caseName<FastFeedCase>);

    // A device started again while it runs in freewheel, as the player starts it (released, then
    // prepared), its first block 50 ms later: the same device at the same rate and block length
    // (a JACK device restarts on every change of its connections) goes on at its pace, faster
    // than real time from that first block on, and its queued audio with it; another device, or
    // another rate or block length, is learnt afresh.
    struct DeviceRestartCase
    {
        const char* name;
        const char* device;
        double rate;
        int blockLength;
        bool fasterOnItsFirstBlock;
    };

    class DeviceRestart : public ::testing::TestWithParam<DeviceRestartCase> {};

    TEST_P (DeviceRestart, InFreewheelKeepsThePaceOfTheSameDeviceOnly)
    {
        const auto& c = GetParam();
        OstrelAudioProcessor processor;
        processor.loudnessModule.setClock (playedclock::read);
        processor.setStartingDevice ("JACK: system");
        prepareWithPassesOffThread (processor, 6, 6, rate, blockSize);
        processor.manualRun = 1;

        // Two seconds in freewheel, which the queues hold without a pass.
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block (6, blockSize);

        for (int b = 0; b < 2 * 48000 / blockSize; ++b)
        {
            block.clear();
            playedclock::advance (blockSize / 110, rate);
            processor.processBlock (block, midi);
        }

        ASSERT_TRUE (processor.loudnessModule.isFasterThanRealTime());

        processor.releaseResources();
        processor.setStartingDevice (c.device);
        prepareWithPassesOffThread (processor, 6, 6, c.rate, c.blockLength);
        playedclock::advance ((int64_t) (0.05 * c.rate), c.rate);

        juce::AudioBuffer<float> next (6, c.blockLength);
        next.clear();
        processor.processBlock (next, midi);
        EXPECT_EQ (processor.loudnessModule.isFasterThanRealTime(), c.fasterOnItsFirstBlock);
        processor.releaseResources();
    }

    INSTANTIATE_TEST_SUITE_P (
        AudioPath, DeviceRestart,
        ::testing::Values (DeviceRestartCase { "SameDevice", "JACK: system", 48000.0, 512, true },
                           DeviceRestartCase { "AnotherDevice", "ALSA: hw:1", 48000.0, 512, false },
                           DeviceRestartCase { "SameDeviceAtAnotherRate", "JACK: system", 44100.0, 512, false },
                           DeviceRestartCase { "SameDeviceWithLongerBlocks", "JACK: system", 48000.0, 1024, false }),
        caseName<DeviceRestartCase>);

    TEST (AudioPath, TheLoudestWindowOfALongBacklogReachesTheMaxima)
    {
        // Eight seconds queued while the loudness thread is away, a loud second near the start:
        // the pass that comes back works off some 77 momentary windows and 10 short-term windows
        // at once, and the block after it takes the loudest of them into the maxima, not only
        // the newest.
        // (A device in real time: audio faster than real time would wait for room before the
        // queues are full.)
        Meter meter;
        meter.processor.loudnessModule.setClock (playedclock::read);
        meter.processor.manualRun = 1;
        const auto programme = [] (int c, int64_t n)
        {
            const double amplitude = n >= 24000 && n < 72000 ? 0.9 : 0.05;
            return c < 2 ? (float) (amplitude * std::sin (2.0 * pi * 997.0 * (double) n / rate)) : 0.0f;
        };

        TARNLoudnessModule reference (false);
        reference.prepareToPlay (rate, blockSize);
        reference.setPlayingState (1);

        for (int b = 0; b < 8 * 48000 / blockSize; ++b)
        {
            meter.render (meter.block, programme);
            playedclock::advance (blockSize, rate);
            meter.processor.processBlock (meter.block, meter.midi);
            reference.putSamples (meter.block, 0);
            meter.position += blockSize;
        }

        meter.processor.loudnessModule.useTimeSlice();
        juce::AudioBuffer<float> empty (6, 0);
        meter.processor.processBlock (empty, meter.midi);

        LoudnessDescriptors d;
        reference.getLoudnessDescriptors (d);
        const auto m = meter.record();
        ASSERT_GT (reference.getMomentaryWindows().count, (uint64_t) MeasuredWindows::capacity);
        EXPECT_EQ (meter.processor.loudnessModule.getMomentaryWindows().count, reference.getMomentaryWindows().count);
        EXPECT_EQ (m.maxMomentaryLoudness, reference.getMomentaryWindows().highest);
        EXPECT_EQ (m.maxShortTermLoudness, reference.getShortTermWindows().highest);
        EXPECT_EQ (m.momentaryLoudness, d.momentary.value);
        EXPECT_GT (m.maxMomentaryLoudness, m.momentaryLoudness + 20.0f);
    }

    TEST (AudioPath, OfABlockToAProcessorPreparedForNoSamplesNothingIsMeasuredAndAllIsCounted)
    {
        // The one rule for a block longer than prepared, at a prepared length of 0: loudness and
        // true peak measure the same nothing, the whole block is counted as not measured, and it
        // is still passed through.
        OstrelAudioProcessor processor;
        prepareWithPassesOffThread (processor, 6, 6, rate, 0);
        processor.manualRun = 1;

        juce::AudioBuffer<float> block (6, blockSize), input;

        for (int i = 0; i < blockSize; ++i)
            block.setSample (0, i, (float) (0.9 * std::sin (2.0 * pi * 997.0 * i / rate)));

        input.makeCopyOf (block);
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);

        const auto m = processor.copyForDisplay().meterValues;
        EXPECT_EQ (processor.loudnessModule.getSamplesNotMeasured(), blockSize);
        EXPECT_EQ (processor.loudnessModule.getMomentaryBuffer()->getNumReady(), 0);
        EXPECT_EQ (m.maxTruePeak, -70.0f);
        EXPECT_EQ (m.maxTruePeaks[0], -70.0f);
        EXPECT_TRUE (std::equal (input.getReadPointer (0), input.getReadPointer (0) + blockSize, block.getReadPointer (0)));
        processor.releaseResources();
    }

    //==========================================================================
    // Allocation.

    TEST (AudioPath, ProcessBlockAllocatesNothingOnceWarm)
    {
        Meter meter;
        meter.processor.manualRun = 1;
        meter.set (MLThresholdName, -30.0f);
        meter.set (STLThresholdName, -30.0f);

        // Warm-up: both kinds of value have arrived once.
        meter.play (sine (0, 0.1), blocksForShortTerm);

        juce::AudioBuffer<float> shortBlock (6, 200);
        juce::AudioBuffer<float> emptyBlock (6, 0);
        shortBlock.clear();

        int momentaryBlocks = 0, shortTermBlocks = 0;
        long allocations = 0;

        for (int b = 0; b < 150; ++b)
        {
            // What the user does between blocks: another scale, a reset, an alarm clear.
            if (b == 40)
            {
                meter.set (measurementStandardName, 2.0f);
                meter.set (measurementUnitName, 1.0f);
            }

            if (b == 60)
                meter.processor.resetPeakAlarms();

            if (b == 70)
                meter.processor.onResetPressed();

            // The device restarts with all six channels active, routing by them from now on.
            if (b == 80)
            {
                juce::BigInteger six;
                six.setRange (0, 6, true);
                meter.processor.setDeviceActiveChannels (six, six);
            }

            meter.render (meter.block, sine (0, b < 100 ? 0.1 : 0.99));

            {
                allocationcounter::Scope scope;
                meter.processor.processBlock (meter.block, meter.midi);

                // Shorter blocks than announced, and an empty one, now and then.
                if (b % 25 == 3)
                {
                    meter.processor.processBlock (shortBlock, meter.midi);
                    meter.processor.processBlock (emptyBlock, meter.midi);
                }

                allocations += scope.finish();
            }

            momentaryBlocks += meter.processor.loudnessModule.isMomentaryUpdated() ? 1 : 0;
            shortTermBlocks += meter.processor.loudnessModule.isShortTermUpdated() ? 1 : 0;

            meter.processor.loudnessModule.useTimeSlice();
            meter.position += blockSize;
        }

        EXPECT_EQ (allocations, 0);

        // The counted blocks took new values and wrote the output parameters.
        EXPECT_GE (momentaryBlocks, 10);
        EXPECT_GE (shortTermBlocks, 1);
        EXPECT_EQ (meter.processor.loudnessConverter.currentScale, (int) LoudnessRangesConverter::atsc9LU);
        EXPECT_EQ (meter.record().peakAlarm, 1);
    }
}
