#pragma once

#include "OstrelJackDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>

//==============================================================================
/** The meter's JACK device type: devices of its own on libjack (see `ostreljack::Device`), each in
    a `SafelyReleasedDevice` as every other type's, listed as the framework lists them (the clients
    with output ports as input devices, those with input ports as output devices, in the server's
    order) but without the meter's own JACK clients.

    The meter's client is named after the program ("Ostrel"; the server names a second one
    "Ostrel-01", and so on). A client is the meter's own when its name is the meter's client name,
    or that name with the server's suffix, and it belongs to this process: jack2 binds a socket
    for each client at ".../jack_<client>_<uid>_0", so a client of this process is one whose
    socket one of the process's file descriptors is bound to. Clients of other programs, of any
    name, stay in the lists.

    The type works through one client of this process, taken when it first scans and given back
    when it goes (see `ostreljack::takeClient`); once that client's server has gone, the next
    scan takes another. */
class OstrelJackDeviceType : public juce::AudioIODeviceType
{
public:
    /** The type, as the device manager wants it. */
    static std::unique_ptr<juce::AudioIODeviceType> create();

    OstrelJackDeviceType();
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
    static juce::StringArray withoutOwnClients (const juce::StringArray& names);

    ostreljack::ClientLink* client = nullptr;
    juce::StringArray inputNames, outputNames;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelJackDeviceType)
};

//==============================================================================
/** The program's device manager: the framework's device types for this system, its JACK type
    replaced by an `OstrelJackDeviceType` and every other type in a `SafelyReleasedDeviceType`. */
class OstrelAudioDeviceManager : public juce::AudioDeviceManager
{
public:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};
