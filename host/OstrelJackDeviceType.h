#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

//==============================================================================
/** The framework's JACK device type with the meter's own JACK clients left out of its device
    lists. The framework names the meter's client after the program ("Ostrel"; the server names a
    second one "Ostrel-01", and so on) and leaves only that exact name out of its lists, so a
    second meter was offered its own client as a device, and choosing it gave the meter no ports.

    A client is the meter's own when its name is the meter's client name, or that name with the
    server's suffix, and it belongs to this process: jack2 binds a socket for each client at
    ".../jack_<client>_<uid>_0", so a client of this process is one whose socket one of the
    process's file descriptors is bound to. Clients of other programs, of any name, stay in the
    lists. Its devices are the framework's, each in a `SafelyReleasedDevice`, so that a device
    whose server shut down is let go of safely on every path. Everything else (the devices' ports,
    opening, the lists' changes) is the framework's JACK type's. */
class OstrelJackDeviceType : public juce::AudioIODeviceType,
                             private juce::AudioIODeviceType::Listener
{
public:
    /** The framework's JACK type, wrapped; null where the framework has none. */
    static std::unique_ptr<juce::AudioIODeviceType> create();

    explicit OstrelJackDeviceType (std::unique_ptr<juce::AudioIODeviceType> frameworkJackType);
    ~OstrelJackDeviceType() override;

    void scanForDevices() override;
    juce::StringArray getDeviceNames (bool wantInputNames) const override;
    int getDefaultDeviceIndex (bool forInput) const override;
    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override;
    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName,
                                       const juce::String& inputDeviceName) override;

    /** The name the meter's JACK client asks the server for. */
    static juce::String clientName();

    /** True when the JACK client of this name is one of this process's meter clients. */
    static bool isOwnClient (const juce::String& jackClientName);

private:
    void audioDeviceListChanged() override;
    juce::StringArray withoutOwnClients (const juce::StringArray& names) const;

    std::unique_ptr<juce::AudioIODeviceType> framework;
    juce::StringArray inputNames, outputNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelJackDeviceType)
};

//==============================================================================
/** The program's device manager: the framework's device types for this system, with its JACK
    type in an `OstrelJackDeviceType` and every other type in a `SafelyReleasedDeviceType`. */
class OstrelAudioDeviceManager : public juce::AudioDeviceManager
{
public:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};
