#include "OstrelJackDeviceType.h"

#include "SafeDeviceRelease.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#ifndef JUCE_JACK_CLIENT_NAME
 #error "the framework's JACK client name (JUCE_JACK_CLIENT_NAME) is set where the framework is built"
#endif

namespace
{
    /** The file names of the Unix sockets this process's file descriptors are bound to. */
    juce::StringArray boundSocketNames()
    {
        juce::StringArray names;

        if (auto* fds = ::opendir ("/proc/self/fd"))
        {
            while (auto* entry = ::readdir (fds))
            {
                if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                    continue;

                sockaddr_un address {};
                auto length = (socklen_t) sizeof (address);

                if (::getsockname (std::atoi (entry->d_name), reinterpret_cast<sockaddr*> (&address), &length) != 0
                     || address.sun_family != AF_UNIX || length <= (socklen_t) offsetof (sockaddr_un, sun_path))
                    continue;

                const auto pathLength = ::strnlen (address.sun_path, juce::jmin (sizeof (address.sun_path),
                                                                                  (size_t) length - offsetof (sockaddr_un, sun_path)));

                // (An abstract socket's name starts with a zero byte: it has no path.)
                if (pathLength > 0)
                    names.add (juce::String::fromUTF8 (address.sun_path, (int) pathLength).fromLastOccurrenceOf ("/", false, false));
            }

            ::closedir (fds);
        }

        return names;
    }

    /** The meter's client name or the server's form of it for a further client ("Ostrel-01"
        to "Ostrel-99"). */
    bool isMeterClientName (const juce::String& name)
    {
        const auto base = OstrelJackDeviceType::clientName();

        if (name == base)
            return true;

        const auto suffix = name.fromFirstOccurrenceOf (base + "-", false, false);
        return name.startsWith (base + "-") && suffix.length() == 2 && suffix.containsOnly ("0123456789");
    }

    /** jack2's socket of a client of this user: "jack_<client>_<uid>_<n>". */
    bool isSocketOfClient (const juce::String& socketName, const juce::String& client)
    {
        const auto prefix = "jack_" + client + "_" + juce::String ((juce::int64) ::getuid()) + "_";
        return socketName.startsWith (prefix) && socketName.length() > prefix.length()
                && socketName.substring (prefix.length()).containsOnly ("0123456789");
    }
}

//==============================================================================
std::unique_ptr<juce::AudioIODeviceType> OstrelJackDeviceType::create()
{
    return std::make_unique<OstrelJackDeviceType>();
}

OstrelJackDeviceType::OstrelJackDeviceType()
    : juce::AudioIODeviceType ("JACK")
{
}

OstrelJackDeviceType::~OstrelJackDeviceType()
{
    ostreljack::giveBackClient (client);
}

juce::String OstrelJackDeviceType::clientName()
{
    return JUCE_JACK_CLIENT_NAME;
}

bool OstrelJackDeviceType::isOwnClient (const juce::String& jackClientName)
{
    if (! isMeterClientName (jackClientName))
        return false;

    for (auto& socket : boundSocketNames())
        if (isSocketOfClient (socket, jackClientName))
            return true;

    return false;
}

juce::StringArray OstrelJackDeviceType::withoutOwnClients (const juce::StringArray& names)
{
    juce::StringArray others;

    for (auto& name : names)
        if (! isOwnClient (name))
            others.add (name);

    return others;
}

void OstrelJackDeviceType::scanForDevices()
{
    // A client whose server went stays with the devices made on it; the type takes another.
    if (ostreljack::isServerGone (client))
    {
        ostreljack::giveBackClient (client);
        client = ostreljack::takeClient();
    }

    inputNames = withoutOwnClients (ostreljack::clientsWithPorts (client, true));
    outputNames = withoutOwnClients (ostreljack::clientsWithPorts (client, false));
}

juce::StringArray OstrelJackDeviceType::getDeviceNames (bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int OstrelJackDeviceType::getDefaultDeviceIndex (bool) const
{
    // The first client listed: the server's own ports ("system") where it has them.
    return 0;
}

int OstrelJackDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* jack = dynamic_cast<ostreljack::Device*> (SafelyReleasedDevice::unwrap (device)))
        return asInput ? inputNames.indexOf (jack->inputName) : outputNames.indexOf (jack->outputName);

    return -1;
}

bool OstrelJackDeviceType::hasSeparateInputsAndOutputs() const
{
    return true;
}

juce::AudioIODevice* OstrelJackDeviceType::createDevice (const juce::String& outputDeviceName,
                                                        const juce::String& inputDeviceName)
{
    if (client == nullptr || (! inputNames.contains (inputDeviceName) && ! outputNames.contains (outputDeviceName)))
        return nullptr;

    // Connections made elsewhere change the device's channels: the device manager hears of it as
    // of a change in the lists.
    return new SafelyReleasedDevice (std::make_unique<ostreljack::Device> (inputDeviceName, outputDeviceName, client,
                                                                            [this] { callDeviceChangeListeners(); }));
}

//==============================================================================
void OstrelAudioDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    juce::AudioDeviceManager::createAudioDeviceTypes (types);

    // JACK is the meter's own type, which wraps its devices itself; every other type's devices
    // are wrapped too, so that a device of any type that stops by itself is recognised and let go
    // of safely. (The framework's JACK type is replaced before it has scanned: it never opened a
    // client.)
    for (int i = 0; i < types.size(); ++i)
    {
        if (dynamic_cast<OstrelJackDeviceType*> (types[i]) != nullptr || dynamic_cast<SafelyReleasedDeviceType*> (types[i]) != nullptr)
            continue;

        std::unique_ptr<juce::AudioIODeviceType> type (types.removeAndReturn (i));

        if (type->getTypeName() == "JACK")
            types.insert (i, OstrelJackDeviceType::create().release());
        else
            types.insert (i, new SafelyReleasedDeviceType (std::move (type)));
    }
}
