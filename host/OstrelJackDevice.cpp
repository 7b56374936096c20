#include "OstrelJackDevice.h"

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#ifndef JUCE_JACK_CLIENT_NAME
 #error "the framework's JACK client name (JUCE_JACK_CLIENT_NAME) is set where the framework is built"
#endif

namespace ostreljack
{
    class Device;

    /** What a device's audio needs on the process thread, set on the message thread only while
        the process thread cannot reach it (the device detached from its client). */
    struct DeviceAudio
    {
        juce::AudioIODeviceCallback* callback = nullptr;
        std::vector<jack_port_t*> ins, outs, quietOuts;
        std::vector<float*> inBuffers, outBuffers;

        void run (jack_nframes_t numFrames) noexcept
        {
            for (size_t i = 0; i < ins.size(); ++i)
                inBuffers[i] = static_cast<float*> (jack_port_get_buffer (ins[i], numFrames));

            for (size_t i = 0; i < outs.size(); ++i)
                outBuffers[i] = static_cast<float*> (jack_port_get_buffer (outs[i], numFrames));

            // A port of the meter's that is connected but not yet run (the message thread has not
            // looked at the new connection yet) sends silence, never what its buffer last held.
            for (auto* port : quietOuts)
                if (auto* buffer = static_cast<float*> (jack_port_get_buffer (port, numFrames)))
                    std::memset (buffer, 0, sizeof (float) * numFrames);

            if (callback != nullptr && ! (ins.empty() && outs.empty()))
            {
                callback->audioDeviceIOCallbackWithContext (inBuffers.data(), (int) ins.size(), outBuffers.data(),
                                                            (int) outs.size(), (int) numFrames, {});
                return;
            }

            for (auto* buffer : outBuffers)
                if (buffer != nullptr)
                    std::memset (buffer, 0, sizeof (float) * numFrames);
        }
    };

    /** A JACK client of this process and what its threads share with the message thread. libjack
        has its address as the argument of every callback, so it is never freed. */
    struct ClientLink
    {
        jack_client_t* client = nullptr;

        // Written by libjack's threads, read by the message thread.
        std::atomic<bool> serverGone { false };
        std::atomic<bool> portsChanged { false };
        std::atomic<int> xruns { 0 };

        // The device the process thread runs, and whether the process thread is in it now.
        std::atomic<DeviceAudio*> audio { nullptr };
        std::atomic<int> processEntered { 0 };

        // The thread of calls that wait for the server only: the client's ports, and whether it
        // is active. Once a device has opened on it, the client stays active until the type that
        // uses it lets it go: taking a client out of the graph waits for the server's next cycle,
        // which a server that is going never runs (it then holds the call, and its own end, for
        // seconds).
        std::vector<jack_port_t*> inputPorts, outputPorts;
        bool active = false;

        // Under the lock of the list of clients.
        bool taken = false;

        // Message thread only: the device whose ports the client has.
        Device* owner = nullptr;
    };

    namespace
    {
        // Every client this process opened, kept for the whole run (see takeClient).
        std::mutex clientsLock;

        std::vector<ClientLink*>& allClients()
        {
            static auto* clients = new std::vector<ClientLink*>();
            return *clients;
        }

        /** The calls that wait for the server (opening a client, registering ports, activating,
            connecting, deactivating), made one after another on a thread of their own. A server
            that is going can leave such a call without an answer for seconds; the message thread
            waits for one at most `serverAnswerLimitMs` and then goes on without it. The thread is
            never ended: it may be inside libjack when the program ends. */
        class ServerCalls
        {
        public:
            static ServerCalls& get()
            {
                static auto* calls = new ServerCalls();
                return *calls;
            }

            void post (std::function<void()> call)
            {
                {
                    const std::lock_guard<std::mutex> lock (mutex);
                    calls.push_back (std::move (call));
                }

                wake.notify_one();
            }

            /** Makes the call and waits for it; false when it did not finish in time, and then
                `ifGivenUp` runs after it, on that thread. */
            bool callAndWait (std::function<void()> call, std::function<void()> ifGivenUp = {})
            {
                struct Ticket
                {
                    std::mutex mutex;
                    std::condition_variable finished;
                    bool done = false, givenUp = false;
                };

                auto ticket = std::make_shared<Ticket>();

                post ([ticket, call = std::move (call), ifGivenUp = std::move (ifGivenUp)]
                {
                    call();
                    bool givenUp = false;

                    {
                        const std::lock_guard<std::mutex> lock (ticket->mutex);
                        ticket->done = true;
                        givenUp = ticket->givenUp;
                    }

                    ticket->finished.notify_all();

                    if (givenUp && ifGivenUp)
                        ifGivenUp();
                });

                std::unique_lock<std::mutex> lock (ticket->mutex);

                if (ticket->finished.wait_for (lock, std::chrono::milliseconds (serverAnswerLimitMs), [&] { return ticket->done; }))
                    return true;

                ticket->givenUp = true;
                return false;
            }

        private:
            ServerCalls()
            {
                std::thread ([this] { run(); }).detach();
            }

            void run()
            {
                juce::Thread::setCurrentThreadName ("Ostrel JACK calls");

                for (;;)
                {
                    std::function<void()> call;

                    {
                        std::unique_lock<std::mutex> lock (mutex);
                        wake.wait (lock, [this] { return ! calls.empty(); });
                        call = std::move (calls.front());
                        calls.pop_front();
                    }

                    call();
                }
            }

            std::mutex mutex;
            std::condition_variable wake;
            std::deque<std::function<void()>> calls;
        };

        // The process thread.
        int process (jack_nframes_t numFrames, void* argument) noexcept
        {
            auto& link = *static_cast<ClientLink*> (argument);

            // A client whose server went is woken only to be ended.
            if (link.serverGone.load (std::memory_order_relaxed))
                return 0;

            // Paired with `Device::detach`: either the message thread sees the process thread in
            // here and waits, or the process thread sees no device.
            link.processEntered.store (1);

            if (auto* audio = link.audio.load())
                audio->run (numFrames);

            link.processEntered.store (0, std::memory_order_release);
            return 0;
        }

        // The notification thread (and, for a broken connection, the process thread): flags
        // only. jack2 may cancel this thread at any of its cancellation points, and the message
        // thread may be deleting the device that uses this client at the same moment, so nothing
        // here takes a lock, writes, logs, posts a message or reaches a device.
        void serverShutDown (void* argument) noexcept
        {
            static_cast<ClientLink*> (argument)->serverGone.store (true);
        }

        void serverShutDownWithReason (jack_status_t, const char*, void* argument) noexcept
        {
            serverShutDown (argument);
        }

        void portsConnected (jack_port_id_t, jack_port_id_t, int, void* argument) noexcept
        {
            static_cast<ClientLink*> (argument)->portsChanged.store (true);
        }

        int xrun (void* argument) noexcept
        {
            static_cast<ClientLink*> (argument)->xruns.fetch_add (1, std::memory_order_relaxed);
            return 0;
        }

        void quietJackErrors (const char*) {}

        ClientLink* openClient()
        {
            jack_status_t status {};
            auto* client = jack_client_open (JUCE_JACK_CLIENT_NAME, JackNoStartServer, &status);

            if (client == nullptr)
                return nullptr;

            // As the framework's JACK device: once a server answers, libjack's complaints (a port
            // that does not connect, a server that went) are not printed.
            jack_set_error_function (quietJackErrors);

            auto* link = new ClientLink();
            link->client = client;

            // Set once, while the client is not active, with an argument that stays valid for as
            // long as libjack may call.
            jack_set_process_callback (client, process, link);
            jack_set_port_connect_callback (client, portsConnected, link);
            jack_on_shutdown (client, serverShutDown, link);
            jack_on_info_shutdown (client, serverShutDownWithReason, link);
            jack_set_xrun_callback (client, xrun, link);

            const std::lock_guard<std::mutex> lock (clientsLock);
            allClients().push_back (link);
            return link;
        }

        /** Waits until the process thread has left the client's device (it leaves within a
            block; longer only while audio comes faster than real time and waits for room). */
        void waitForProcessThreadToLeave (ClientLink& link) noexcept
        {
            for (int spins = 0; link.processEntered.load() != 0; ++spins)
            {
                if (spins < 100)
                    std::this_thread::yield();
                else
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        }

        /** Lets the server forget the client's ports (server calls' thread). A device that is
            given along is detached first: until then it wrote silence to them. */
        void unregisterPorts (ClientLink& link, DeviceAudio* attached = nullptr)
        {
            if (attached != nullptr)
            {
                auto* expected = attached;

                if (link.audio.compare_exchange_strong (expected, nullptr))
                    waitForProcessThreadToLeave (link);
            }

            // A client whose server went is not touched again.
            if (link.serverGone.load())
                return;

            for (auto* port : link.inputPorts)  jack_port_unregister (link.client, port);
            for (auto* port : link.outputPorts) jack_port_unregister (link.client, port);
            link.inputPorts.clear();
            link.outputPorts.clear();
        }

        /** Takes the client out of the server's graph (server calls' thread). */
        void deactivate (ClientLink& link)
        {
            if (link.serverGone.load() || ! link.active)
                return;

            if (jack_deactivate (link.client) == 0)
            {
                link.active = false;
                // jack2 has ended the client's process thread.
                link.processEntered.store (0);
            }
        }

        /** The "client:port" names of the ports of one direction, in the server's order. */
        juce::StringArray portNames (jack_client_t* client, bool outputPorts)
        {
            juce::StringArray names;

            if (auto** ports = jack_get_ports (client, nullptr, nullptr, outputPorts ? JackPortIsOutput : JackPortIsInput))
            {
                for (auto** port = ports; *port != nullptr; ++port)
                    names.add (juce::String::fromUTF8 (*port));

                jack_free (ports);
            }

            return names;
        }

        juce::String clientOfPort (const juce::String& portName) { return portName.upToFirstOccurrenceOf (":", false, false); }
        juce::String shortPortName (const juce::String& portName) { return portName.fromFirstOccurrenceOf (":", false, false); }
    }

    //==============================================================================
    ClientLink* takeClient()
    {
        {
            const std::lock_guard<std::mutex> lock (clientsLock);

            for (auto* link : allClients())
            {
                if (! link->taken && ! link->serverGone.load())
                {
                    link->taken = true;
                    return link;
                }
            }
        }

        // A client opened after the caller stopped waiting stays free for the next one; until that
        // open has ended no other is tried (a server slow to answer would otherwise hold up every
        // look for devices, and end up with a client for each).
        static std::atomic<bool> opening { false };

        if (opening.exchange (true))
            return nullptr;

        auto opened = std::make_shared<ClientLink*> (nullptr);

        const bool answered = ServerCalls::get().callAndWait ([opened]
        {
            *opened = openClient();
            opening = false;
        });

        if (! answered)
            return nullptr;

        if (*opened != nullptr)
        {
            const std::lock_guard<std::mutex> lock (clientsLock);
            (*opened)->taken = true;
        }

        return *opened;
    }

    void giveBackClient (ClientLink* link)
    {
        if (link == nullptr)
            return;

        // What the client's devices left to do with the server is done first, and the client
        // leaves the graph (a moment at most), so that a program that ends now leaves the
        // server's cycles alone.
        ServerCalls::get().callAndWait ([link] { deactivate (*link); });

        const std::lock_guard<std::mutex> lock (clientsLock);
        link->taken = false;
    }

    bool isServerGone (const ClientLink* link) noexcept
    {
        return link == nullptr || link->serverGone.load();
    }

    juce::String clientNameOf (const ClientLink* link)
    {
        if (isServerGone (link))
            return {};

        return juce::String::fromUTF8 (jack_get_client_name (link->client));
    }

    juce::StringArray clientsWithPorts (const ClientLink* link, bool withOutputPorts)
    {
        juce::StringArray clients;

        if (isServerGone (link))
            return clients;

        const auto own = clientNameOf (link);

        for (auto& port : portNames (link->client, withOutputPorts))
        {
            const auto client = clientOfPort (port);

            if (client != own && ! clients.contains (client))
                clients.add (client);
        }

        return clients;
    }

    //==============================================================================
    Device::Device (const juce::String& inputClient, const juce::String& outputClient,
                    ClientLink* client, std::function<void()> channelsChanged)
        : juce::AudioIODevice (outputClient.isEmpty() ? inputClient : outputClient, "JACK"),
          inputName (inputClient),
          outputName (outputClient),
          link (client),
          audio (std::make_unique<DeviceAudio>()),
          notifyChannelsChanged (std::move (channelsChanged))
    {
    }

    Device::~Device()
    {
        close();
    }

    bool Device::canUseClient() const noexcept
    {
        return ! isServerGone (link);
    }

    juce::StringArray Device::channelNames (const juce::String& clientName, bool ofOutputPorts) const
    {
        juce::StringArray names;

        if (! canUseClient())
            return names;

        for (auto& port : portNames (link->client, ofOutputPorts))
            if (clientOfPort (port) == clientName)
                names.add (shortPortName (port));

        return names;
    }

    // The input device's channels are its output ports, and the other way round.
    juce::StringArray Device::getInputChannelNames()  { return channelNames (inputName, true); }
    juce::StringArray Device::getOutputChannelNames() { return channelNames (outputName, false); }

    juce::Array<double> Device::getAvailableSampleRates()
    {
        if (! canUseClient())
            return {};

        return { (double) jack_get_sample_rate (link->client) };
    }

    juce::Array<int> Device::getAvailableBufferSizes()
    {
        if (! canUseClient())
            return {};

        return { (int) jack_get_buffer_size (link->client) };
    }

    int Device::getCurrentBufferSizeSamples()
    {
        return canUseClient() ? (int) jack_get_buffer_size (link->client) : 0;
    }

    double Device::getCurrentSampleRate()
    {
        return canUseClient() ? (double) jack_get_sample_rate (link->client) : 0.0;
    }

    int Device::getXRunCount() const noexcept
    {
        return link != nullptr ? link->xruns.load (std::memory_order_relaxed) : 0;
    }

    int Device::latencyOf (const std::vector<_jack_port*>& ports, bool playback)
    {
        int latency = 0;

        if (canUseClient() && link->owner == this)
        {
            for (auto* port : ports)
            {
                jack_latency_range_t range {};
                jack_port_get_latency_range (port, playback ? JackPlaybackLatency : JackCaptureLatency, &range);
                latency = juce::jmax (latency, (int) range.max);
            }
        }

        return latency;
    }

    int Device::getOutputLatencyInSamples() { return latencyOf (outputPorts, true); }
    int Device::getInputLatencyInSamples()  { return latencyOf (inputPorts, false); }

    juce::String Device::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                               double /*sampleRate*/, int /*bufferSizeSamples*/)
    {
        close();
        lastError.clear();

        if (! canUseClient())
        {
            lastError = "No JACK client running";
            return lastError;
        }

        // One device at a time has the client's ports.
        if (link->owner != nullptr && link->owner != this)
            link->owner->close();

        // The chosen channels' ports of the other clients, by name; one port of the meter's own
        // for every channel of each side.
        struct Opening
        {
            juce::StringArray inputSources, outputDestinations;
            int numInputs = 0, numOutputs = 0;
            juce::String error;
            std::vector<jack_port_t*> inputPorts, outputPorts;
        };

        auto opening = std::make_shared<Opening>();
        const auto inputs = getInputChannelNames();
        const auto outputs = getOutputChannelNames();
        opening->numInputs = inputs.size();
        opening->numOutputs = outputs.size();

        for (int i = 0; i < inputs.size(); ++i)
            opening->inputSources.add (inputChannels[i] ? inputName + ":" + inputs[i] : juce::String());

        for (int i = 0; i < outputs.size(); ++i)
            opening->outputDestinations.add (outputChannels[i] ? outputName + ":" + outputs[i] : juce::String());

        auto* client = link;

        const bool answered = ServerCalls::get().callAndWait ([client, opening]
        {
            auto& l = *client;

            // (What an earlier device left, where its server did not answer then.)
            unregisterPorts (l);

            if (l.serverGone.load())
            {
                opening->error = "No JACK client running";
                return;
            }

            auto registerPorts = [&] (int count, const char* prefix, unsigned long flags, std::vector<jack_port_t*>& ports)
            {
                for (int i = 0; i < count; ++i)
                {
                    const auto portName = juce::String (prefix) + juce::String (i + 1);

                    if (auto* port = jack_port_register (l.client, portName.toRawUTF8(), JACK_DEFAULT_AUDIO_TYPE, flags, 0))
                        ports.push_back (port);
                    else
                        return false;
                }

                return true;
            };

            if (! registerPorts (opening->numInputs, "in_", JackPortIsInput, l.inputPorts)
                 || ! registerPorts (opening->numOutputs, "out_", JackPortIsOutput, l.outputPorts))
            {
                opening->error = "The JACK server did not register the meter's ports";
            }
            else if (! l.active && jack_activate (l.client) != 0)
            {
                opening->error = "The JACK server did not activate the meter's client";
            }
            else
            {
                l.active = true;

                // The chosen channels are connected; the device then runs whatever ports are.
                for (size_t i = 0; i < l.inputPorts.size(); ++i)
                    if (opening->inputSources[(int) i].isNotEmpty())
                        jack_connect (l.client, opening->inputSources[(int) i].toRawUTF8(), jack_port_name (l.inputPorts[i]));

                for (size_t i = 0; i < l.outputPorts.size(); ++i)
                    if (opening->outputDestinations[(int) i].isNotEmpty())
                        jack_connect (l.client, jack_port_name (l.outputPorts[i]), opening->outputDestinations[(int) i].toRawUTF8());
            }

            if (opening->error.isNotEmpty())
                unregisterPorts (l);

            opening->inputPorts = l.inputPorts;
            opening->outputPorts = l.outputPorts;
        },
        // Given up on: the device did not open, so the client keeps no ports for it.
        [client] { unregisterPorts (*client); });

        if (! answered)
            lastError = "The JACK server did not answer";
        else
            lastError = opening->error;

        if (lastError.isNotEmpty())
            return lastError;

        link->owner = this;
        inputPorts = opening->inputPorts;
        outputPorts = opening->outputPorts;
        link->xruns.store (0, std::memory_order_relaxed);
        link->portsChanged.store (false);
        deviceIsOpen = true;
        portsApplied = false;

        // From here the device writes silence to its outputs until a callback starts.
        updateActivePorts();
        startTimer (lookIntervalMs);
        return lastError;
    }

    void Device::close()
    {
        stopTimer();
        stop();
        deviceIsOpen = false;

        if (link == nullptr || link->owner != this)
        {
            detach();
            return;
        }

        link->owner = nullptr;
        inputPorts.clear();
        outputPorts.clear();

        // The server forgets the device's ports without the message thread waiting for it. Until
        // then the device's audio state, which the job keeps, writes silence to them.
        std::shared_ptr<DeviceAudio> silence (audio.release());
        audio = std::make_unique<DeviceAudio>();
        const bool wasAttached = attached;
        attached = false;
        auto* client = link;

        ServerCalls::get().post ([client, silence, wasAttached]
        {
            unregisterPorts (*client, wasAttached ? silence.get() : nullptr);
        });
    }

    void Device::start (juce::AudioIODeviceCallback* newCallback)
    {
        if (! deviceIsOpen || newCallback == callback)
            return;

        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart (this);

        // Without a callback the device writes silence.
        auto* oldCallback = callback;
        detach();
        callback = newCallback;
        audio->callback = newCallback;
        attach();

        if (oldCallback != nullptr)
            oldCallback->audioDeviceStopped();
    }

    void Device::stop()
    {
        start (nullptr);
    }

    bool Device::isPlaying()
    {
        return callback != nullptr;
    }

    void Device::attach()
    {
        jassert (link != nullptr && ! attached);
        link->audio.store (audio.get());
        attached = true;
    }

    void Device::detach()
    {
        if (! attached)
            return;

        attached = false;
        link->audio.store (nullptr);

        // The process thread leaves the device within a block (longer only while audio comes
        // faster than real time and waits for room). One that does not leave within seconds is
        // not freed from under it: the device's audio state is left to it.
        const auto since = juce::Time::getMillisecondCounter();

        for (int spins = 0; link->processEntered.load() != 0; ++spins)
        {
            if (juce::Time::getMillisecondCounter() - since > 5000)
            {
                (void) audio.release();
                audio = std::make_unique<DeviceAudio>();
                return;
            }

            if (spins < 100)
                std::this_thread::yield();
            else
                juce::Thread::sleep (1);
        }
    }

    void Device::timerCallback()
    {
        if (! canUseClient())
        {
            if (deviceIsOpen)
                stopByItself();
            else
                stopTimer();

            return;
        }

        if (link->portsChanged.exchange (false))
            updateActivePorts();
    }

    void Device::stopByItself()
    {
        stopTimer();

        auto* oldCallback = callback;
        detach();
        callback = nullptr;
        audio->callback = nullptr;
        deviceIsOpen = false;

        if (oldCallback != nullptr)
            oldCallback->audioDeviceStopped();
    }

    void Device::updateActivePorts()
    {
        if (! deviceIsOpen || ! canUseClient() || link->owner != this)
            return;

        juce::BigInteger newInputs, newOutputs;

        for (size_t i = 0; i < inputPorts.size(); ++i)
            if (jack_port_connected (inputPorts[i]) > 0)
                newInputs.setBit ((int) i);

        for (size_t i = 0; i < outputPorts.size(); ++i)
            if (jack_port_connected (outputPorts[i]) > 0)
                newOutputs.setBit ((int) i);

        if (newInputs == activeInputChannels && newOutputs == activeOutputChannels && portsApplied)
            return;

        // The callback is told that the device stops and starts again with its new channels.
        auto* oldCallback = callback;
        stop();

        detach();
        activeInputChannels = newInputs;
        activeOutputChannels = newOutputs;
        applyActivePorts();
        attach();

        if (oldCallback != nullptr)
            start (oldCallback);

        if (notifyChannelsChanged != nullptr)
            notifyChannelsChanged();
    }

    void Device::applyActivePorts()
    {
        jassert (! attached);
        audio->ins.clear();
        audio->outs.clear();
        audio->quietOuts.clear();

        for (size_t i = 0; i < inputPorts.size(); ++i)
            if (activeInputChannels[(int) i])
                audio->ins.push_back (inputPorts[i]);

        for (size_t i = 0; i < outputPorts.size(); ++i)
            (activeOutputChannels[(int) i] ? audio->outs : audio->quietOuts).push_back (outputPorts[i]);

        audio->inBuffers.assign (audio->ins.size(), nullptr);
        audio->outBuffers.assign (audio->outs.size(), nullptr);
        portsApplied = true;
    }
}
