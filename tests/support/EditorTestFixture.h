#pragma once

// A live editor on a real processor for the display tests: the editor's timer is stopped so that
// refresh ticks come only from the test, blocks of a 1 kHz sine go through processBlock with one
// measuring pass after each, parameters are stored as a host stores them, and the asynchronous
// messages the editor posts are delivered by running the message loop briefly.

#include "PluginEditor.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace editortest
{
    using Editor = TarnjuceLoudnessAudioProcessorEditor;

    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double pi = juce::MathConstants<double>::pi;

    /** Which of the six input channels carry the sine. */
    using Channels = std::array<bool, kNumChannelSlots>;
    constexpr Channels allChannels { true, true, true, true, true, true };
    constexpr Channels leftOnly { true, false, false, false, false, false };
    constexpr Channels stereo { true, true, false, false, false, false };

    /** Runs the message loop long enough to deliver what the editor or a button posted. */
    inline void deliverAsync() { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }

    /** Every parameter value the processor reports to a host, in order. */
    struct HostNotifications : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
        {
            calls.push_back ({ index, value });
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        std::vector<float> valuesFor (int index) const
        {
            std::vector<float> values;

            for (const auto& [i, v] : calls)
                if (i == index)
                    values.push_back (v);

            return values;
        }

        std::vector<std::pair<int, float>> calls;
    };

    /** The processor and its editor; prepare() before playing audio. */
    class EditorFixture : public ::testing::Test
    {
    protected:
        EditorFixture()
        {
            // Ticks come only from the test.
            editor->stopTimer();
        }

        ~EditorFixture() override
        {
            editor.reset();

            if (prepared)
                processor.releaseResources();
        }

        void prepare()
        {
            processor.setPlayConfigDetails (6, 6, rate, blockSize);
            processor.initDefaultInputChannelsVectors();
            processor.initDefaultOutputChannelsVectors();
            processor.prepareToPlay (rate, blockSize);

            // The passes run in play(), one after every block (removing the client waits for a
            // pass the thread may have started).
            processor.loudnessThread.removeTimeSliceClient (&processor.loudnessModule);
            editor->stopTimer();
            prepared = true;
        }

        /** Blocks of a 1 kHz sine with the given peak level on the chosen channels, silence on
            the others; the phase runs on from the previous call. */
        void play (int numBlocks, double peakDb, const Channels& channels = allChannels, int samplesPerBlock = blockSize)
        {
            const double amplitude = std::pow (10.0, peakDb / 20.0);
            juce::AudioBuffer<float> block (kNumChannelSlots, samplesPerBlock);

            for (int b = 0; b < numBlocks; ++b)
            {
                for (int c = 0; c < kNumChannelSlots; ++c)
                    for (int i = 0; i < samplesPerBlock; ++i)
                        block.setSample (c, i, channels[(size_t) c]
                                                   ? (float) (amplitude * std::sin (2.0 * pi * 1000.0 * (double) (position + i) / rate))
                                                   : 0.0f);

                processor.processBlock (block, midi);
                processor.loudnessModule.useTimeSlice();
                position += samplesPerBlock;
            }
        }

        void tick (int count = 1)
        {
            for (int i = 0; i < count; ++i)
                editor->timerCallback();
        }

        int index (const juce::String& name) const
        {
            const int i = processor.publicParameters.indexOf (name);
            EXPECT_GE (i, 0) << name;
            return i;
        }

        float stored (const juce::String& name) const { return processor.publicParameters.values[(size_t) index (name)]; }

        /** Stores a plain value as a host would, through the 0..1 value (marks the parameter). */
        void setPlain (const juce::String& name, float plain)
        {
            const int i = processor.publicParameters.indexOf (name);
            ASSERT_GE (i, 0) << name;
            const auto& limits = processor.publicParameters.limits[(size_t) i];
            processor.setParameter (i, convertToHost (plain, limits.minValue, limits.maxValue));
        }

        /** Writes a value as it stands (a restored state may hold any float, outside any
            control's steps) and marks it. */
        void setRaw (const juce::String& name, float value)
        {
            const int i = processor.publicParameters.indexOf (name);
            ASSERT_GE (i, 0) << name;
            processor.publicParameters.values[(size_t) i] = value;
            processor.publicParameters.changed.mark (i);
        }

        OstrelAudioProcessor processor;
        std::unique_ptr<Editor> editor { std::make_unique<Editor> (&processor) };
        juce::MidiBuffer midi;
        int64_t position = 0;
        bool prepared = false;
    };
}
