#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>
#include <vector>

struct _jack_port;

namespace ostreljack
{
    /** The longest the message thread waits for a JACK server to answer a call (opening a client,
        a device's ports): a server that is going can leave it without an answer for seconds. */
    constexpr int serverAnswerLimitMs = 500;

    struct ClientLink;
    struct DeviceAudio;

    /** The JACK client a device type works through: one of this process's clients, taken from
        those that no other type uses, opened when none is free. Null when no server answers.

        A client is never closed. libjack's threads reach a client's state through the argument
        of its callbacks, and jack2 closes a client by cancelling its notification thread, which
        may be in the middle of a server's notice at that moment (the server going, another
        client leaving): cancelled there, it leaves libjack's own locks held for good, and the
        next open or close of any client in this process hangs. So a client whose server went is
        left as it is, and a client that a type no longer uses is taken out of the server's graph
        and kept for the next type (the next window, or the same window after a restart, gets
        "Ostrel" back). Its state is never freed. The program's end lets go of the clients (the
        server removes them when their sockets close).

        A client stays in the graph while its type uses it, between devices too: taking it out
        waits for the server's next cycle, which a server that is going never runs (jack2 then
        holds the call, and its own end, for seconds). The calls that wait for the server run in
        order on a thread of their own, and the message thread waits for one at most
        `serverAnswerLimitMs`. Message thread only. */
    ClientLink* takeClient();

    /** Gives the client back: it is kept for the next `takeClient` while its server runs. */
    void giveBackClient (ClientLink*);

    /** True when the client's server has told it that it is going, or its connection broke. */
    bool isServerGone (const ClientLink*) noexcept;

    /** The name the server gave the client, empty when there is none. */
    juce::String clientNameOf (const ClientLink*);

    /** The names of the clients that have ports of this direction (output ports: the clients a
        device takes its input from), in the server's order, without this link's own. */
    juce::StringArray clientsWithPorts (const ClientLink*, bool withOutputPorts);

    //==============================================================================
    /** A JACK device: the meter's client connected to the ports of one client for its inputs
        and one for its outputs. Its channels are the other client's ports; it registers one port
        of its own for each ("in_1", ... and "out_1", ...) when it opens, connects the chosen
        channels, and runs every port of its own that is connected (to anything), following
        connections made elsewhere.

        Deleting it is always safe, whatever the server does at that moment: the process thread
        reaches the device's audio state only while it is attached to the client, and the
        message thread detaches it, waiting for the process thread to leave, before it changes
        it; at a close the state goes to the job that removes the ports, which writes silence
        to them until then and detaches it there. The notification thread never reaches the
        device at all: it only sets flags in the client's state, which is never freed, and the
        device reads them on the message thread. The server hears of the device's ports on the
        thread of calls that wait for the server: opening waits for it a moment at most (and
        reports a server that does not answer), closing not at all. A server that goes stops the
        device by itself: it reads closed and tells its callback that it stopped, on the message
        thread, and no further call for that client goes to libjack. */
    class Device : public juce::AudioIODevice,
                   private juce::Timer
    {
    public:
        Device (const juce::String& inputClient, const juce::String& outputClient,
                ClientLink* client, std::function<void()> channelsChanged);
        ~Device() override;

        juce::StringArray getOutputChannelNames() override;
        juce::StringArray getInputChannelNames() override;
        juce::Array<double> getAvailableSampleRates() override;
        juce::Array<int> getAvailableBufferSizes() override;
        int getDefaultBufferSize() override                     { return getCurrentBufferSizeSamples(); }
        juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                           double sampleRate, int bufferSizeSamples) override;
        void close() override;
        bool isOpen() override                                  { return deviceIsOpen; }
        void start (juce::AudioIODeviceCallback*) override;
        void stop() override;
        bool isPlaying() override;
        juce::String getLastError() override                    { return lastError; }
        int getCurrentBufferSizeSamples() override;
        double getCurrentSampleRate() override;
        int getCurrentBitDepth() override                       { return 32; }
        juce::BigInteger getActiveOutputChannels() const override { return activeOutputChannels; }
        juce::BigInteger getActiveInputChannels() const override  { return activeInputChannels; }
        int getOutputLatencyInSamples() override;
        int getInputLatencyInSamples() override;
        int getXRunCount() const noexcept override;

        const juce::String inputName, outputName;

        /** How often the device looks at what its client's threads have noted (a server that
            goes, connections that changed). */
        static constexpr int lookIntervalMs = 10;

    private:
        void timerCallback() override;
        bool canUseClient() const noexcept;
        void stopByItself();
        void updateActivePorts();
        void applyActivePorts();
        void attach();
        void detach();
        juce::StringArray channelNames (const juce::String& clientName, bool ofOutputPorts) const;
        int latencyOf (const std::vector<_jack_port*>& ports, bool playback);

        ClientLink* const link;
        std::unique_ptr<DeviceAudio> audio;
        // The client's ports while the device has them (read on the message thread).
        std::vector<_jack_port*> inputPorts, outputPorts;
        std::function<void()> notifyChannelsChanged;
        juce::AudioIODeviceCallback* callback = nullptr;
        juce::BigInteger activeInputChannels, activeOutputChannels;
        juce::String lastError;
        bool deviceIsOpen = false;
        bool attached = false;
        bool portsApplied = false;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Device)
    };
}
