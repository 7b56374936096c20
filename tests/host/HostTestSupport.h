#pragma once

// Test devices and helpers for the audio settings dialog: a device type whose devices are
// described in a table, a log of every open call, a message-loop drain, and captures of the
// framework's logger and of the dialog's error alert.

#include "SafeDeviceRelease.h"
#include "TARNAudioDeviceSelectorComponent.h"
#include "TestFiles.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace hosttest
{

/** One test device. Channel names are "<prefix> 1", "<prefix> 2", ... */
struct FakeDeviceSpec
{
    juce::String name;
    int numInputs = 6;
    int numOutputs = 6;
    juce::Array<double> rates = juce::Array<double> (44100.0, 48000.0, 96000.0);
    juce::Array<int> sizes = juce::Array<int> (12, 256, 480, 512);
    double defaultRate = 48000.0;
    int defaultSize = 512;
    /** Non-empty: the device cannot be created (another program holds it). */
    juce::String creationError;
    /** Non-null: opening with exactly this set of input channels is refused. */
    std::shared_ptr<juce::BigInteger> refusedInputs;
    /** The device reports a current rate of 0 (some drivers do before they settle). */
    bool reportsZeroRate = false;
};

/** A device with the given channel counts and the default rates and sizes. */
FakeDeviceSpec deviceSpec (const juce::String& name, int numInputs = 6, int numOutputs = 6);

/** What the device manager asked a device for. */
struct OpenCall
{
    juce::String outputDevice, inputDevice;
    juce::BigInteger inputs, outputs;
    double rate = 0.0;
    int size = 0;
};

class FakeDeviceType;

class FakeDevice : public juce::AudioIODevice
{
public:
    FakeDevice (FakeDeviceType& ownerType, const FakeDeviceSpec* outSpec, const FakeDeviceSpec* inSpec,
                const juce::String& outName, const juce::String& inName);
    ~FakeDevice() override;

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override   { return mainSpec().rates; }
    juce::Array<int> getAvailableBufferSizes() override      { return mainSpec().sizes; }
    int getDefaultBufferSize() override                      { return mainSpec().defaultSize; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs,
                       double sampleRate, int bufferSize) override;
    void close() override                                    { stop(); opened = false; }
    bool isOpen() override                                   { return opened; }
    void start (juce::AudioIODeviceCallback* cb) override;
    void stop() override;
    bool isPlaying() override                                { return callback != nullptr; }

    /** Stops by itself on a thread of its own, as a device whose system goes can: the thread
        tells the started callback that the device stopped (the device manager then announces
        it) and marks the device closed; then, after lateCallMs, it comes back into the device
        once more and ends. Like a device whose system went, it does not open again afterwards.
        With
        `holdBeforeClosing` the thread waits between the announcement and the closing until
        finishClosing(). */
    void stopByItself (bool holdBeforeClosing = false);
    void finishClosing();
    /** Whether the thread of stopByItself has marked the device closed. */
    bool hasClosedByItself() const noexcept                  { return closedByItself; }

    static constexpr int lateCallMs = 300;

    /** How many test devices were deleted while their own thread could still come into them. */
    static std::atomic<int> deletedWhileClosing;

    /** Runs one block through the started callback as a device does: of `inputs` (one channel
        per device input) only the active channels go in, packed in ascending order, and the
        callback's packed outputs land on the active channels of `outputs` (one per device
        output; the others are cleared). False when the device is not playing. Once a block of
        the same shape has run, allocates nothing. */
    bool runBlock (const juce::AudioBuffer<float>& inputs, juce::AudioBuffer<float>& outputs);
    juce::String getLastError() override                     { return lastError; }

    int getCurrentBufferSizeSamples() override               { return currentSize; }
    double getCurrentSampleRate() override                   { return mainSpec().reportsZeroRate ? 0.0 : currentRate; }
    int getCurrentBitDepth() override                        { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override  { return activeInputs; }
    int getOutputLatencyInSamples() override                 { return 0; }
    int getInputLatencyInSamples() override                  { return 0; }

    const juce::String outputName, inputName;

private:
    const FakeDeviceSpec& mainSpec() const noexcept { return outSpec != nullptr ? *outSpec : *inSpec; }

    FakeDeviceType& owner;
    FakeDeviceSpec* outSpec = nullptr;
    FakeDeviceSpec* inSpec = nullptr;
    FakeDeviceSpec outCopy, inCopy;
    juce::String lastError;
    // Read by the message thread while the closing thread writes them.
    std::atomic<bool> opened { false };
    std::atomic<juce::AudioIODeviceCallback*> callback { nullptr };
    // Held while a block runs through the callback and while the callback changes, as a device's
    // audio thread and its start and stop do.
    juce::CriticalSection callbackLock;
    std::thread closer;
    juce::WaitableEvent closingMayFinish;
    std::atomic<bool> closing { false }, closedByItself { false };
    double currentRate = 0.0;
    int currentSize = 0;
    juce::BigInteger activeInputs, activeOutputs;
    std::vector<const float*> blockInputs;
    std::vector<float*> blockOutputs;
};

class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    FakeDeviceType (const juce::String& typeName, bool separateInputsAndOutputs,
                    std::vector<FakeDeviceSpec> deviceSpecs);

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool) const override          { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override        { return separate; }
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

    /** The device disappears (unplugged) and the type tells its listeners. */
    void removeDevice (const juce::String& name);

    const FakeDeviceSpec* find (const juce::String& name) const;

    std::vector<OpenCall> opens;

private:
    bool separate;
    std::vector<FakeDeviceSpec> specs;
};

//==============================================================================
/** Runs the message loop until everything posted so far, and everything that posts in turn, has
    been delivered (a fixed number of generations, each marked by a message of its own). */
void drainMessages (int generations = 12);

/** Keeps every line written to the framework's logger while it lives. */
class LogCapture : public juce::Logger
{
public:
    LogCapture()            { juce::Logger::setCurrentLogger (this); }
    ~LogCapture() override  { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }

    /** The lines logged so far. The loudness thread and the devices' threads log too, while a
        test reads them on its own thread: every access takes the lock. */
    class Lines
    {
    public:
        void add (const juce::String& line)                     { const juce::ScopedLock sl (lock); lines.add (line); }
        void clear()                                            { const juce::ScopedLock sl (lock); lines.clear(); }
        int size() const                                        { const juce::ScopedLock sl (lock); return lines.size(); }
        bool isEmpty() const                                    { return size() == 0; }
        bool contains (const juce::String& line) const          { const juce::ScopedLock sl (lock); return lines.contains (line); }
        juce::String operator[] (int index) const               { const juce::ScopedLock sl (lock); return lines[index]; }
        juce::String joinIntoString (const juce::String& separator) const
        {
            const juce::ScopedLock sl (lock);
            return lines.joinIntoString (separator);
        }
        operator juce::StringArray() const                      { const juce::ScopedLock sl (lock); return lines; }

    private:
        juce::CriticalSection lock;
        juce::StringArray lines;
    };

    Lines lines;
};

/** Records the dialog's error alerts instead of opening warning boxes, while it lives. */
struct AlertCapture
{
    struct Alert
    {
        juce::String title, message;
    };

    AlertCapture();
    ~AlertCapture();

    std::vector<Alert> alerts;
};

/** The bits of a set, e.g. "{0,3,5}". */
juce::String bitsText (const juce::BigInteger& bits);
juce::BigInteger bitsOf (std::initializer_list<int> channels);

/** Points ALSA at a configuration of the test's own, in a folder of its own, while it lives (ALSA
    reads the file that ALSA_CONFIG_PATH names instead of the machine's): the devices it defines
    are all the framework's "ALSA" type lists; none without a sound card when it defines none. */
class AlsaConfiguration
{
public:
    explicit AlsaConfiguration (const juce::String& text);
    ~AlsaConfiguration();

private:
    testsupport::TemporaryFolder folder;
    std::optional<std::string> previousPath;
};

/** The test devices of the separate-inputs type "Fake" (the first is the default). */
std::vector<FakeDeviceSpec> standardDevices();

/** A device manager with the given types registered (and no others), initialised with six inputs
    and six outputs on the first type's default device. */
std::unique_ptr<juce::AudioDeviceManager> makeManager (std::vector<std::unique_ptr<FakeDeviceType>> types);

/** Opens the named devices (empty: keep) with their default channels, as the user's choice. */
juce::String openDevices (juce::AudioDeviceManager& manager, const juce::String& input, const juce::String& output);

FakeDeviceType* fakeType (juce::AudioDeviceManager& manager, int index = 0);

/** The test device a device manager holds, in a `SafelyReleasedDevice` or not; null for others. */
FakeDevice* asFakeDevice (juce::AudioIODevice* device);

} // namespace hosttest
