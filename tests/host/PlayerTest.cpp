#include "AllocationCounter.h"
#include "HostTestSupport.h"
#include "PluginProcessor.h"
#include "TARNjuce_StandaloneFilterWindow.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

// The main window's player on a test device, without a window: the device starts the player,
// which prepares the meter for the device's block length, and then delivers blocks as a device
// does (runBlock). A JACK server can raise its buffer size while the meter runs, and the device
// then delivers longer blocks than the player and the meter were prepared for: the player plays
// them in pieces of the prepared length, whatever the channel count. The meter's loudness passes
// run under the test's control, at the loudness thread's cadence of one every 50 ms of audio.
//
// The Player cases also run under AddressSanitizer (scripts/test): a piece longer than the
// player's buffers is a write past their end.

namespace
{
    using MeterPlayer = TARNStandaloneFilterWindow::DeviceFollowingPlayer;

    /** A test device playing a meter through the window's player. */
    class PlayedDevice
    {
    public:
        PlayedDevice (int numInputs, int numOutputs, double rate, int preparedLength)
            : type ("Fake", false, { spec (numInputs, numOutputs, rate, preparedLength) })
        {
            device.reset (dynamic_cast<hosttest::FakeDevice*> (type.createDevice ("Device", "Device")));

            processor.initDefaultInputChannelsVectors();
            processor.initDefaultOutputChannelsVectors();
            player.setProcessor (&processor);

            juce::BigInteger ins, outs;
            ins.setRange (0, numInputs, true);
            outs.setRange (0, numOutputs, true);
            openError = device->open (ins, outs, rate, preparedLength);

            // Starting the device prepares the meter; its passes are then the test's.
            device->start (&player);
            processor.loudnessThread.removeTimeSliceClient (&processor.loudnessModule);
            processor.manualRun = 1;
        }

        ~PlayedDevice()
        {
            device->stop();
            player.setProcessor (nullptr);
        }

        /** The passes due before `seconds` of audio time. */
        void runPassesUntil (double seconds)
        {
            for (; (double) passes * 0.05 < seconds; ++passes)
                processor.loudnessModule.useTimeSlice();
        }

        /** The passes after the programme's end, until no whole window waits; then a block of no
            samples takes the last windows into the record. */
        void finish()
        {
            const auto& module = processor.loudnessModule;

            for (int p = 0; p < 1000 && (module.getMomentaryBuffer()->getNumReady() >= module.getMomentaryWindow()
                                         || module.getShortTermBuffer()->getNumReady() >= module.getShortTermWindow()); ++p)
                processor.loudnessModule.useTimeSlice();

            juce::AudioBuffer<float> empty (6, 0);
            juce::MidiBuffer midi;
            processor.processBlock (empty, midi);
        }

        MeterValues record() { return processor.copyForDisplay().meterValues; }

        static hosttest::FakeDeviceSpec spec (int numInputs, int numOutputs, double rate, int preparedLength)
        {
            auto s = hosttest::deviceSpec ("Device", numInputs, numOutputs);
            s.rates = { rate };
            s.sizes = { preparedLength };
            s.defaultRate = rate;
            s.defaultSize = preparedLength;
            return s;
        }

        hosttest::FakeDeviceType type;
        std::unique_ptr<hosttest::FakeDevice> device;
        OstrelAudioProcessor processor;
        MeterPlayer player;
        juce::String openError;
        int64_t passes = 0;
    };

    //==========================================================================
    // Any channel count: the pieces' channel pointers come from arrays sized when the device
    // starts, never from a fixed limit.

    struct ChannelCase
    {
        const char* name;
        int numInputs;
        int numOutputs;
    };

    void PrintTo (const ChannelCase& c, std::ostream* os) { *os << c.name; }

    class Player : public ::testing::TestWithParam<ChannelCase> {};

    TEST_P (Player, ALongerBlockIsPlayedInPiecesWithAnyNumberOfChannels)
    {
        const auto& c = GetParam();
        constexpr int prepared = 512, delivered = 4096;
        PlayedDevice played (c.numInputs, c.numOutputs, 48000.0, prepared);
        ASSERT_TRUE (played.openError.isEmpty()) << played.openError;
        ASSERT_EQ (played.processor.getTotalNumInputChannels(), c.numInputs);
        ASSERT_EQ (played.processor.getTotalNumOutputChannels(), c.numOutputs);

        // Every input carries its own ramp; the meter passes slot k's input k on to output k.
        juce::AudioBuffer<float> inputs (c.numInputs, delivered), outputs (c.numOutputs, delivered);

        for (int ch = 0; ch < c.numInputs; ++ch)
            for (int i = 0; i < delivered; ++i)
                inputs.setSample (ch, i, 0.001f * (float) (ch + 1) + 1.0e-7f * (float) i);

        long allocations = 0;

        for (int b = 0; b < 3; ++b)
        {
            allocationcounter::Scope scope;
            ASSERT_TRUE (played.device->runBlock (inputs, outputs));
            allocations += b > 0 ? scope.finish() : 0;
        }

        const int passedOn = std::min ({ c.numInputs, c.numOutputs, kNumChannelSlots });

        for (int ch = 0; ch < c.numOutputs; ++ch)
        {
            const bool carries = ch < passedOn;

            for (int i = 0; i < delivered; ++i)
                ASSERT_EQ (outputs.getSample (ch, i), carries ? inputs.getSample (ch, i) : 0.0f)
                    << "output " << ch << ", sample " << i;
        }

        // Every sample of the three blocks reached the meter's queues.
        const auto& module = played.processor.loudnessModule;
        EXPECT_EQ (module.getMomentaryBuffer()->getNumReady(), 3 * delivered);
        EXPECT_EQ (module.getSamplesNotMeasured(), 0);
        EXPECT_EQ (played.record().measuredSamples, 3.0 * delivered);

        // The player's pieces allocate nothing of their own. (The framework's player wraps every
        // callback's channels in a buffer that keeps room for 31 channel pointers only: more than
        // that, and each callback allocates the pointer list, split or not.)
        if (std::max (c.numInputs, c.numOutputs) < 32)
        {
            EXPECT_EQ (allocations, 0);
        }
    }

    INSTANTIATE_TEST_SUITE_P (
        Channels, Player,
        ::testing::Values (ChannelCase { "SixEachWay", 6, 6 },
                           ChannelCase { "ThirtyOneInputsSixOutputs", 31, 6 },
                           // More inputs than outputs: the player's own scratch channels, of the
                           // prepared length, hold the inputs beyond the outputs (with no outputs,
                           // the last of them ends the player's allocation).
                           ChannelCase { "ThreeHundredInputsTwoOutputs", 300, 2 },
                           ChannelCase { "ThreeHundredInputsNoOutputs", 300, 0 },
                           ChannelCase { "TwoInputsThreeHundredOutputs", 2, 300 },
                           ChannelCase { "TwoHundredAndFiftySevenEachWay", 257, 257 }),
        [] (const ::testing::TestParamInfo<ChannelCase>& caseInfo) { return std::string (caseInfo.param.name); });

    //==========================================================================
    // Long blocks end to end: every sample measured, as by a meter prepared for the long blocks.
    // The programme is EBU Tech 3341 case 5 (20 s at -26, 20.1 s at -20, 20 s at -26 dBFS, 1 kHz in
    // L and R), which reads -23.0 integrated.

    struct LongBlockCase
    {
        const char* name;
        double rate;
        int preparedLength;    // the block length the device started with...
        int deliveredLength;   // ...and the length of the blocks it then delivers
    };

    void PrintTo (const LongBlockCase& c, std::ostream* os) { *os << c.name; }

    class PlayerLongBlocks : public ::testing::TestWithParam<LongBlockCase> {};

    uint64_t windowsIn (int64_t total, int window, int hop)
    {
        return total < window ? 0u : (uint64_t) ((total - window) / hop + 1);
    }

    TEST_P (PlayerLongBlocks, EverySampleIsMeasuredAndTheProgrammeReadsMinus23)
    {
        const auto& c = GetParam();
        const testsignals::SteppedSine programme (c.rate, 1000.0, { { 20.0, -26.0 }, { 20.1, -20.0 }, { 20.0, -26.0 } },
                                                  testsignals::stereo);
        const int64_t total = programme.getLengthInSamples();

        PlayedDevice played (6, 6, c.rate, c.preparedLength);
        ASSERT_TRUE (played.openError.isEmpty()) << played.openError;

        // The reference: a device that started with the long blocks' length.
        PlayedDevice preparedForTheBlocks (6, 6, c.rate, c.deliveredLength);

        // Blocks of the prepared length for the first 4 s (the first take of each kind of value
        // sets up the scales and the output parameters), then blocks of the new length, as after
        // a change of JACK's buffer size. Allocations are counted from then on.
        const auto countFrom = (int64_t) (4.0 * c.rate);
        const auto lengthAt = [&] (int64_t start)
        {
            return (int) juce::jmin ((int64_t) (start < countFrom ? c.preparedLength : c.deliveredLength), total - start);
        };

        juce::AudioBuffer<float> inputs, outputs, referenceOutputs;
        long allocations = 0;
        bool passedThrough = true;

        // The first block arrives once it is filled; the passes before it find nothing.
        for (auto* p : { &played, &preparedForTheBlocks })
            while ((double) p->passes * 0.05 < (double) lengthAt (0) / c.rate)
                ++p->passes;

        for (int64_t start = 0; start < total; start += lengthAt (start))
        {
            const int length = lengthAt (start);

            if (length != inputs.getNumSamples())
            {
                inputs.setSize (6, length);
                outputs.setSize (6, length);
                referenceOutputs.setSize (6, length);
            }

            inputs.clear();
            programme.addTo (inputs, start);

            // The next block arrives when it is filled in turn.
            const double nextArrival = (double) (start + length + lengthAt (start + length)) / c.rate;

            ASSERT_TRUE (preparedForTheBlocks.device->runBlock (inputs, referenceOutputs));
            preparedForTheBlocks.runPassesUntil (nextArrival);

            {
                allocationcounter::Scope scope;
                ASSERT_TRUE (played.device->runBlock (inputs, outputs));
                const long made = scope.finish();

                if (start >= countFrom)
                    allocations += made;
            }

            played.runPassesUntil (nextArrival);

            // The routed inputs pass through unchanged, every sample of the block.
            for (int ch = 0; ch < 6; ++ch)
                passedThrough = passedThrough
                                && std::equal (inputs.getReadPointer (ch), inputs.getReadPointer (ch) + length, outputs.getReadPointer (ch));
        }

        played.finish();
        preparedForTheBlocks.finish();

        const auto& module = played.processor.loudnessModule;
        const int momentaryHop = (int) std::floor ((1.0f - 0.75f) * (float) module.getMomentaryWindow());
        const int shortTermHop = (int) std::floor ((1.0f - 0.8f) * (float) module.getShortTermWindow());

        EXPECT_EQ (module.getSamplesNotMeasured(), 0);
        EXPECT_EQ (module.getMomentaryWindows().count, windowsIn (total, module.getMomentaryWindow(), momentaryHop));
        EXPECT_EQ (module.getShortTermWindows().count, windowsIn (total, module.getShortTermWindow(), shortTermHop));

        const auto m = played.record();
        const auto expected = preparedForTheBlocks.record();
        EXPECT_EQ (m.integratedLoudness, -23.0f);
        EXPECT_EQ (m.measuredSamples, (double) total);
        EXPECT_TRUE (passedThrough);
        EXPECT_EQ (allocations, 0);

        EXPECT_EQ (m.integratedLoudness, expected.integratedLoudness);
        EXPECT_EQ (m.loudnessRange, expected.loudnessRange);
        EXPECT_EQ (m.momentaryLoudness, expected.momentaryLoudness);
        EXPECT_EQ (m.shortTermLoudness, expected.shortTermLoudness);
        EXPECT_EQ (m.maxMomentaryLoudness, expected.maxMomentaryLoudness);
        EXPECT_EQ (m.maxShortTermLoudness, expected.maxShortTermLoudness);
        EXPECT_EQ (m.momentaryHits, expected.momentaryHits);
        EXPECT_EQ (m.shortTermHits, expected.shortTermHits);

        for (int ch = 0; ch < kNumChannelSlots; ++ch)
            EXPECT_EQ (m.maxTruePeaks[ch], expected.maxTruePeaks[ch]) << "slot " << ch;
    }

    INSTANTIATE_TEST_SUITE_P (
        Devices, PlayerLongBlocks,
        ::testing::Values (LongBlockCase { "Block32768At22050PreparedFor512", 22050.0, 512, 32768 },
                           LongBlockCase { "Block16384At8000PreparedFor256", 8000.0, 256, 16384 },
                           LongBlockCase { "Block8192At48000PreparedFor64", 48000.0, 64, 8192 },
                           LongBlockCase { "Block8192At192000PreparedFor32", 192000.0, 32, 8192 }),
        [] (const ::testing::TestParamInfo<LongBlockCase>& caseInfo) { return std::string (caseInfo.param.name); });
}
