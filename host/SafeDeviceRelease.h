#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

//==============================================================================
/** An audio device that is let go of safely, however the device manager lets go of it (a device
    choice, a type switch, a change of rate or buffer size, closing, the manager's own end).

    A device can stop by itself, from a thread of its own (an ALSA device whose hardware went, for
    one), and that thread may still come back into the device after it has marked itself closed.
    Deleted while the thread can still come in, it would crash the program on that thread.

    This device wraps the real one, passes everything on, and notes a stop that it was not asked
    for and the thread it came from. When the device manager deletes it (on the message thread),
    a device that stopped by itself is deleted once that thread has ended. The usual case costs
    nothing: by the time the manager lets go of a stopped device the thread has long ended. A
    device that did not stop by itself, or stopped by itself on the message thread (the meter's
    JACK device, whose server went: its own design keeps libjack's threads out of it), is deleted
    at once, as without the wrapper (its own closing ends its threads). */
class SafelyReleasedDevice : public juce::AudioIODevice
{
public:
    explicit SafelyReleasedDevice (std::unique_ptr<juce::AudioIODevice> deviceToWrap);
    /** Lets go of the wrapped device: see the class. */
    ~SafelyReleasedDevice() override;

    /** The device that a `SafelyReleasedDevice` wraps; any other device as it is. */
    static juce::AudioIODevice* unwrap (juce::AudioIODevice* device) noexcept;

    /** Whether the device stopped without being asked and has not been
        started again. Only a `SafelyReleasedDevice` can tell; false for others. */
    static bool hasStoppedByItself (juce::AudioIODevice* device) noexcept;

    /** Whether the thread that stopped the device by itself still runs, so that deleting the
        device now would wait for it. */
    static bool isStillEnteredByItsOwnThread (juce::AudioIODevice* device);

    /** The longest the message thread waits for the thread that stopped a device to end. A thread
        that has not ended by then leaves its device undeleted (its memory stays) rather than
        crash the program. */
    static constexpr int maxWaitForStoppingThreadMs = 2000;

    juce::StringArray getOutputChannelNames() override          { return device->getOutputChannelNames(); }
    juce::StringArray getInputChannelNames() override           { return device->getInputChannelNames(); }
    juce::Array<double> getAvailableSampleRates() override      { return device->getAvailableSampleRates(); }
    juce::Array<int> getAvailableBufferSizes() override         { return device->getAvailableBufferSizes(); }
    int getDefaultBufferSize() override                         { return device->getDefaultBufferSize(); }
    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override                                      { return device->isOpen(); }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override                                   { return device->isPlaying(); }
    juce::String getLastError() override                        { return device->getLastError(); }
    int getCurrentBufferSizeSamples() override                  { return device->getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override                      { return device->getCurrentSampleRate(); }
    int getCurrentBitDepth() override                           { return device->getCurrentBitDepth(); }
    juce::BigInteger getActiveOutputChannels() const override   { return device->getActiveOutputChannels(); }
    juce::BigInteger getActiveInputChannels() const override    { return device->getActiveInputChannels(); }
    int getOutputLatencyInSamples() override                    { return device->getOutputLatencyInSamples(); }
    int getInputLatencyInSamples() override                     { return device->getInputLatencyInSamples(); }
    bool hasControlPanel() const override                       { return device->hasControlPanel(); }
    bool showControlPanel() override                            { return device->showControlPanel(); }
    bool setAudioPreprocessingEnabled (bool shouldBeEnabled) override { return device->setAudioPreprocessingEnabled (shouldBeEnabled); }
    int getXRunCount() const noexcept override                  { return device->getXRunCount(); }

private:
    // Passes the device's calls on to the callback the device manager started it with, and notes
    // a stop that comes from a thread of the device's own while the manager asked for none.
    struct Relay : public juce::AudioIODeviceCallback
    {
        explicit Relay (SafelyReleasedDevice& o) : owner (o) {}
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                               int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceAboutToStart (juce::AudioIODevice*) override;
        void audioDeviceStopped() override;
        void audioDeviceError (const juce::String& message) override;
        SafelyReleasedDevice& owner;
    };

    // Counts the manager's calls into the device that are under way (on the message thread).
    struct AskedCall
    {
        explicit AskedCall (SafelyReleasedDevice& o) : owner (o) { ++owner.askedCalls; }
        ~AskedCall() { --owner.askedCalls; }
        SafelyReleasedDevice& owner;
    };

    std::unique_ptr<juce::AudioIODevice> device;
    Relay relay { *this };
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    std::atomic<int> askedCalls { 0 };
    std::atomic<bool> stoppedByItself { false };
    // The kernel's id of the thread that stopped the device by itself; 0 for none.
    std::atomic<int> stoppingThread { 0 };

    JUCE_DECLARE_NON_COPYABLE (SafelyReleasedDevice)
};

//==============================================================================
/** A device type whose devices are `SafelyReleasedDevice`s around the devices of the type it
    wraps; lists, defaults and list changes are the wrapped type's. */
class SafelyReleasedDeviceType : public juce::AudioIODeviceType,
                                 private juce::AudioIODeviceType::Listener
{
public:
    explicit SafelyReleasedDeviceType (std::unique_ptr<juce::AudioIODeviceType> typeToWrap);
    ~SafelyReleasedDeviceType() override;

    juce::AudioIODeviceType& getWrappedType() const noexcept { return *type; }

    void scanForDevices() override                                       { type->scanForDevices(); }
    juce::StringArray getDeviceNames (bool wantInputNames) const override { return type->getDeviceNames (wantInputNames); }
    int getDefaultDeviceIndex (bool forInput) const override              { return type->getDefaultDeviceIndex (forInput); }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override                     { return type->hasSeparateInputsAndOutputs(); }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

private:
    void audioDeviceListChanged() override { callDeviceChangeListeners(); }

    std::unique_ptr<juce::AudioIODeviceType> type;

    JUCE_DECLARE_NON_COPYABLE (SafelyReleasedDeviceType)
};
