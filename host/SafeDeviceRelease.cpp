/*
 * Wraps an audio device and its type so that a device which stopped by itself is not deleted while
 * a thread of its own still runs. Each call made on the wrapper holds an AskedCall for its
 * duration. The Relay passes the device's notices on to the stored callback. A stop notice that
 * arrives while `askedCalls` is 0 records that the device stopped by itself and on which kernel
 * thread. The destructor then waits a bounded time for that thread to leave /proc/self/task before
 * deleting the device, or leaves it undeleted. The type wrapper wraps each device it creates and
 * unwraps devices handed back to it.
 */
#include "SafeDeviceRelease.h"

#if JUCE_LINUX
 #include <sys/syscall.h>
 #include <unistd.h>
#endif

namespace
{
    // The kernel's id of the calling thread, under which it is listed in /proc/self/task while it
    // runs; 0 where there is none.
    int currentThreadNumber() noexcept
    {
       #if JUCE_LINUX
        // The kernel's thread id, which is the name of this thread's entry in /proc/self/task.
        return (int) ::syscall (SYS_gettid);
       #else
        return 0;
       #endif
    }

    bool threadStillRuns (int number)
    {
        // 0 means no thread was recorded. The calling thread is excluded so that a destructor run
        // on the stopping thread itself does not wait for its own exit.
        return number > 0 && number != currentThreadNumber()
                && juce::File ("/proc/self/task/" + juce::String (number)).isDirectory();
    }
}

//==============================================================================
SafelyReleasedDevice::SafelyReleasedDevice (std::unique_ptr<juce::AudioIODevice> deviceToWrap)
    : juce::AudioIODevice (deviceToWrap->getName(), deviceToWrap->getTypeName()),
      device (std::move (deviceToWrap))
{
}

SafelyReleasedDevice::~SafelyReleasedDevice()
{
    const AskedCall asked (*this);

    // Only a device that stopped by itself has a thread of its own to wait for.
    if (stoppedByItself.load())
    {
        // The thread that stopped the device ends soon after it has closed it (jack2's
        // notification thread within milliseconds of its server's notice).
        const auto thread = stoppingThread.load();
        const auto since = juce::Time::getMillisecondCounter();

        // The unsigned difference of millisecond counters stays correct when the counter wraps
        // around.
        while (threadStillRuns (thread) && juce::Time::getMillisecondCounter() - since < (juce::uint32) maxWaitForStoppingThreadMs)
            juce::Thread::sleep (1);

        if (threadStillRuns (thread))
        {
            juce::Logger::writeToLog ("The audio device \"" + getName() + "\" (" + getTypeName()
                                      + ") is not deleted: a thread of its own still runs");
            (void) device.release();
            return;
        }
    }

    device.reset();
}

juce::AudioIODevice* SafelyReleasedDevice::unwrap (juce::AudioIODevice* d) noexcept
{
    // Anything that is not a wrapper passes through unchanged.
    if (auto* wrapper = dynamic_cast<SafelyReleasedDevice*> (d))
        return wrapper->device.get();

    return d;
}

bool SafelyReleasedDevice::hasStoppedByItself (juce::AudioIODevice* d) noexcept
{
    auto* wrapper = dynamic_cast<SafelyReleasedDevice*> (d);
    return wrapper != nullptr && wrapper->stoppedByItself.load();
}

bool SafelyReleasedDevice::isStillEnteredByItsOwnThread (juce::AudioIODevice* d)
{
    auto* wrapper = dynamic_cast<SafelyReleasedDevice*> (d);
    return wrapper != nullptr && wrapper->stoppedByItself.load() && threadStillRuns (wrapper->stoppingThread.load());
}

juce::String SafelyReleasedDevice::open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                                         double sampleRate, int bufferSizeSamples)
{
    const AskedCall asked (*this);
    return device->open (inputChannels, outputChannels, sampleRate, bufferSizeSamples);
}

void SafelyReleasedDevice::close()
{
    const AskedCall asked (*this);
    device->close();
}

void SafelyReleasedDevice::start (juce::AudioIODeviceCallback* newCallback)
{
    const AskedCall asked (*this);

    // A null callback only stops the device; the stored callback is left as it was.
    if (newCallback == nullptr)
    {
        device->stop();
        return;
    }

    if (device->isPlaying())
    {
        // The same callback while playing needs nothing. A different one stops the device first,
        // so that its start notice reaches the new callback.
        if (newCallback == callback.load())
            return;

        device->stop();
    }

    // Stored before the device starts, so that the Relay's start notice already finds it.
    callback = newCallback;
    device->start (&relay);
}

void SafelyReleasedDevice::stop()
{
    const AskedCall asked (*this);
    device->stop();
}

//==============================================================================
void SafelyReleasedDevice::Relay::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                                    float* const* outputs, int numOutputs, int numSamples,
                                                                    const juce::AudioIODeviceCallbackContext& context)
{
    // A relaxed load, because this runs on the audio thread for every block.
    if (auto* cb = owner.callback.load (std::memory_order_relaxed))
        cb->audioDeviceIOCallbackWithContext (inputs, numInputs, outputs, numOutputs, numSamples, context);
}

void SafelyReleasedDevice::Relay::audioDeviceAboutToStart (juce::AudioIODevice*)
{
    // A fresh start clears the record of an earlier stop that came from the device itself.
    owner.stoppedByItself = false;
    owner.stoppingThread = 0;

    if (auto* cb = owner.callback.load())
        cb->audioDeviceAboutToStart (&owner);
}

void SafelyReleasedDevice::Relay::audioDeviceStopped()
{
    // Not asked for by the device manager: stopped by itself, from a thread of the device's own
    // or (the meter's JACK device, whose server went) on the message thread. (A device that the
    // manager stops may tell so from its own thread; one that restarts itself, for new channels,
    // starts again at once.)
    if (owner.askedCalls.load() == 0)
    {
        // The thread is stored before the flag, so a reader that sees the flag set also sees which
        // thread stopped the device.
        owner.stoppingThread = currentThreadNumber();
        owner.stoppedByItself = true;
    }

    if (auto* cb = owner.callback.load())
        cb->audioDeviceStopped();
}

void SafelyReleasedDevice::Relay::audioDeviceError (const juce::String& message)
{
    if (auto* cb = owner.callback.load())
        cb->audioDeviceError (message);
}

//==============================================================================
SafelyReleasedDeviceType::SafelyReleasedDeviceType (std::unique_ptr<juce::AudioIODeviceType> typeToWrap)
    : juce::AudioIODeviceType (typeToWrap->getTypeName()),
      type (std::move (typeToWrap))
{
    // Registered on the wrapped type, so that its change notices reach this wrapper; the
    // destructor removes the registration.
    type->addListener (this);
}

SafelyReleasedDeviceType::~SafelyReleasedDeviceType()
{
    type->removeListener (this);
}

int SafelyReleasedDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    return type->getIndexOfDevice (SafelyReleasedDevice::unwrap (device), asInput);
}

juce::AudioIODevice* SafelyReleasedDeviceType::createDevice (const juce::String& outputDeviceName,
                                                             const juce::String& inputDeviceName)
{
    std::unique_ptr<juce::AudioIODevice> created (type->createDevice (outputDeviceName, inputDeviceName));
    // A null result from the wrapped type stays null; otherwise the wrapper takes ownership of the
    // created device.
    return created != nullptr ? new SafelyReleasedDevice (std::move (created)) : nullptr;
}
