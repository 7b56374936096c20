/*
 * Implements the table-driven fake audio devices and the helpers that host tests build on.
 * FakeDeviceType keeps a list of specs; createDevice looks up the output and input names and
 * copies the specs it finds into a FakeDevice. Each open on that device is logged in the owner's
 * `opens` before anything is checked, and it can fail on a creation error, on a self-closed device
 * or on a refused input set. start, stop and runBlock share `callbackLock`, so a callback is never
 * swapped while a block is running through it. stopByItself starts a closing thread, which the
 * destructor releases and joins.
 */
#include "HostTestSupport.h"

#include <cstdlib>

namespace hosttest
{

namespace
{
    // Numbering starts at one. For example, prefix "Stereo out" with count 2 gives "Stereo out 1"
    // and "Stereo out 2"; a count of zero or less gives an empty list.
    juce::StringArray channelNames (const juce::String& prefix, int count)
    {
        juce::StringArray names;

        for (int i = 1; i <= count; ++i)
            names.add (prefix + " " + juce::String (i));

        return names;
    }

    // Keeps only bits below `count`. For {0,1,7} with count 6, the highest bit is 7, so the range
    // starts at 6 with length 7+1-6=2 and leaves {0,1}. When nothing reaches `count`, or the set
    // is empty (highest bit -1), the length clamps to 0.
    juce::BigInteger limitTo (const juce::BigInteger& bits, int count)
    {
        auto limited = bits;

        if (count <= 0)
            limited.clear();
        else
            limited.setRange (count, juce::jmax (0, limited.getHighestBit() + 1 - count), false);

        return limited;
    }
}

//==============================================================================
FakeDevice::FakeDevice (FakeDeviceType& ownerType, const FakeDeviceSpec* outSpecToUse, const FakeDeviceSpec* inSpecToUse,
                        const juce::String& outName, const juce::String& inName)
    : juce::AudioIODevice (outName.isNotEmpty() ? outName : inName, ownerType.getTypeName()),
      outputName (outName),
      inputName (inName),
      owner (ownerType)
{
    if (outSpecToUse != nullptr)
    {
        // The specs are copied because removeDevice erases entries from the type's vector, and a
        // pointer into that vector would then dangle.
        outCopy = *outSpecToUse;
        outSpec = &outCopy;
    }

    if (inSpecToUse != nullptr)
    {
        inCopy = *inSpecToUse;
        inSpec = &inCopy;
    }

    // The output's creation error wins over the input's. The stored error is returned by every
    // later open.
    if (outSpec != nullptr && outSpec->creationError.isNotEmpty())
        lastError = outSpec->creationError;
    else if (inSpec != nullptr && inSpec->creationError.isNotEmpty())
        lastError = inSpec->creationError;

    // createDevice never passes two null specs, so mainSpec always has one to use, preferring the
    // output's.
    currentRate = mainSpec().defaultRate;
    currentSize = mainSpec().defaultSize;
}

std::atomic<int> FakeDevice::deletedWhileClosing { 0 };

// If the closing thread is still inside its late sleep, the device is being deleted too early and
// is counted. Signalling first lets a held thread go, so join cannot block forever.
FakeDevice::~FakeDevice()
{
    if (closer.joinable())
    {
        if (closing)
            ++deletedWhileClosing;

        closingMayFinish.signal();
        closer.join();
    }
}

void FakeDevice::stopByItself (bool holdBeforeClosing)
{
    // Only one closing thread per device; later calls do nothing.
    if (closer.joinable())
        return;

    // Set before the thread starts, so a destructor running right away still sees the device as
    // closing.
    closing = true;
    closer = std::thread ([this, holdBeforeClosing]
    {
        // stop() runs on this thread, so audioDeviceStopped reaches the callback off the message
        // thread.
        stop();

        if (holdBeforeClosing)
            closingMayFinish.wait();

        closedByItself = true;
        opened = false;

        // As a JACK device's does, the closing thread comes back into the device once more after
        // it reads closed (jack2 calls a client's shutdown handlers a second time when the
        // connection to its server breaks): deleting the device before then would be fatal.
        juce::Thread::sleep (lateCallMs);
        closing = false;
    });
}

void FakeDevice::finishClosing()
{
    closingMayFinish.signal();

    if (closer.joinable())
        closer.join();
}

juce::StringArray FakeDevice::getOutputChannelNames()
{
    return outSpec != nullptr ? channelNames (outSpec->name + " out", outSpec->numOutputs) : juce::StringArray();
}

juce::StringArray FakeDevice::getInputChannelNames()
{
    return inSpec != nullptr ? channelNames (inSpec->name + " in", inSpec->numInputs) : juce::StringArray();
}

juce::String FakeDevice::open (const juce::BigInteger& inputs, const juce::BigInteger& outputs,
                               double sampleRate, int bufferSize)
{
    // Refused and failed opens are logged too.
    owner.opens.push_back ({ outputName, inputName, inputs, outputs, sampleRate, bufferSize });

    if (lastError.isNotEmpty())
        return lastError;

    if (closedByItself)
        return "Fake device " + getName() + " has stopped";

    // The comparison is exact: "Picky" refuses {0,1,5} but accepts {0,1} or {0,1,5,6}.
    if (inSpec != nullptr && inSpec->refusedInputs != nullptr && *inSpec->refusedInputs == inputs)
        return "Fake device " + inSpec->name + " cannot run this channel set";

    // Requested channels beyond the device's count are dropped, and a side without a spec gets no
    // active channels.
    activeInputs = limitTo (inputs, inSpec != nullptr ? inSpec->numInputs : 0);
    activeOutputs = limitTo (outputs, outSpec != nullptr ? outSpec->numOutputs : 0);
    currentRate = sampleRate;
    currentSize = bufferSize;
    opened = true;
    return {};
}

void FakeDevice::start (juce::AudioIODeviceCallback* cb)
{
    // Restarting with the same callback is ignored, so it never gets a second
    // audioDeviceAboutToStart.
    if (! opened || cb == callback)
        return;

    if (cb != nullptr)
        cb->audioDeviceAboutToStart (this);

    // The new callback is prepared outside the lock and the old one is told it stopped after the
    // lock is released; only the swap itself waits for a running block.
    juce::AudioIODeviceCallback* old = nullptr;

    {
        const juce::ScopedLock sl (callbackLock);
        old = callback.exchange (cb);
    }

    if (old != nullptr)
        old->audioDeviceStopped();
}

bool FakeDevice::runBlock (const juce::AudioBuffer<float>& inputs, juce::AudioBuffer<float>& outputs)
{
    // Held through the callback call, so stop() cannot return while a block is still using the old
    // callback.
    const juce::ScopedLock sl (callbackLock);
    auto* cb = callback.load();

    if (cb == nullptr)
        return false;

    // The pointer arrays keep their storage: a block of the same shape allocates nothing.
    auto& ins = blockInputs;
    auto& outs = blockOutputs;
    ins.clear();
    outs.clear();

    // Active channels are packed in order. With active {0,2} and a 4-channel buffer, the callback
    // sees 2 inputs, channels 0 and 2. Active bits beyond the buffer's channel count are skipped.
    for (int c = 0; c < inputs.getNumChannels(); ++c)
        if (activeInputs[c])
            ins.push_back (inputs.getReadPointer (c));

    // Cleared first, so inactive output channels stay silent.
    outputs.clear();

    for (int c = 0; c < outputs.getNumChannels(); ++c)
        if (activeOutputs[c])
            outs.push_back (outputs.getWritePointer (c));

    cb->audioDeviceIOCallbackWithContext (ins.data(), (int) ins.size(), outs.data(), (int) outs.size(),
                                          outputs.getNumSamples(), {});
    return true;
}

void FakeDevice::stop()
{
    juce::AudioIODeviceCallback* old = nullptr;

    {
        const juce::ScopedLock sl (callbackLock);
        old = callback.exchange (nullptr);
    }

    if (old != nullptr)
        old->audioDeviceStopped();
}

//==============================================================================
FakeDeviceType::FakeDeviceType (const juce::String& typeName, bool separateInputsAndOutputs,
                                std::vector<FakeDeviceSpec> deviceSpecs)
    : juce::AudioIODeviceType (typeName),
      separate (separateInputsAndOutputs),
      specs (std::move (deviceSpecs))
{
}

// Inputs and outputs share one list, whatever the flag.
juce::StringArray FakeDeviceType::getDeviceNames (bool) const
{
    juce::StringArray names;

    for (auto& spec : specs)
        names.add (spec.name);

    return names;
}

const FakeDeviceSpec* FakeDeviceType::find (const juce::String& name) const
{
    // The first spec with a matching name wins.
    for (auto& spec : specs)
        if (spec.name == name)
            return &spec;

    return nullptr;
}

int FakeDeviceType::getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const
{
    if (auto* fake = dynamic_cast<FakeDevice*> (device))
        return getDeviceNames (asInput).indexOf (asInput ? fake->inputName : fake->outputName);

    return -1;
}

juce::AudioIODevice* FakeDeviceType::createDevice (const juce::String& outputDeviceName,
                                                   const juce::String& inputDeviceName)
{
    auto* out = find (outputDeviceName);
    auto* in = find (inputDeviceName);

    // One known name is enough; the other half of the device stays empty.
    if (out == nullptr && in == nullptr)
        return nullptr;

    return new FakeDevice (*this, out, in, out != nullptr ? outputDeviceName : juce::String(),
                           in != nullptr ? inputDeviceName : juce::String());
}

void FakeDeviceType::removeDevice (const juce::String& name)
{
    // Removes every spec with that name. Devices that already exist keep their own copies.
    specs.erase (std::remove_if (specs.begin(), specs.end(), [&] (auto& s) { return s.name == name; }),
                 specs.end());
    callDeviceChangeListeners();
}

//==============================================================================
void drainMessages (int generations)
{
    auto* mm = juce::MessageManager::getInstance();

    for (int g = 0; g < generations; ++g)
    {
        // Shared so the flag outlives this call if the guard gives up before the message runs.
        auto delivered = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([delivered] { *delivered = true; });

        // Pumps the loop 1 ms at a time until the marker arrives, capped at 100000 rounds.
        // Messages posted by earlier ones are caught by later generations.
        for (int guard = 0; guard < 100000 && ! *delivered; ++guard)
            mm->runDispatchLoopUntil (1);
    }
}

AlertCapture::AlertCapture()
{
    // Captures `this`, so the destructor must clear the handler before the vector goes away.
    AudioDeviceSettingsPanel::setErrorAlert ([this] (const juce::String& title, const juce::String& message)
    {
        alerts.push_back ({ title, message });
    });
}

AlertCapture::~AlertCapture()
{
    AudioDeviceSettingsPanel::setErrorAlert (nullptr);
}

juce::String bitsText (const juce::BigInteger& bits)
{
    juce::StringArray set;

    // Bits are listed in ascending order; an empty set has highest bit -1 and gives "{}".
    for (int i = 0; i <= bits.getHighestBit(); ++i)
        if (bits[i])
            set.add (juce::String (i));

    return "{" + set.joinIntoString (",") + "}";
}

juce::BigInteger bitsOf (std::initializer_list<int> channels)
{
    juce::BigInteger bits;

    for (auto c : channels)
        bits.setBit (c);

    return bits;
}

FakeDeviceSpec deviceSpec (const juce::String& name, int numInputs, int numOutputs)
{
    FakeDeviceSpec spec;
    spec.name = name;
    spec.numInputs = numInputs;
    spec.numOutputs = numOutputs;
    return spec;
}

std::vector<FakeDeviceSpec> standardDevices()
{
    std::vector<FakeDeviceSpec> devices;

    // First in the list, so getDefaultDeviceIndex's 0 selects this 6-in, 6-out device.
    devices.push_back (deviceSpec ("Six"));

    auto stereo = deviceSpec ("Stereo", 2, 2);
    stereo.rates = juce::Array<double> (44100.0, 48000.0);
    stereo.sizes = juce::Array<int> (256, 512);
    devices.push_back (stereo);

    devices.push_back (deviceSpec ("Eight", 8, 8));
    devices.push_back (deviceSpec ("NoInputs", 0, 4));

    auto busy = deviceSpec ("Busy");
    busy.creationError = "Busy is in use by another program";
    devices.push_back (busy);

    auto picky = deviceSpec ("Picky");
    picky.refusedInputs = std::make_shared<juce::BigInteger> (bitsOf ({ 0, 1, 5 }));
    devices.push_back (picky);

    auto zeroRate = deviceSpec ("ZeroRate");
    zeroRate.rates = juce::Array<double> (44100.0);
    zeroRate.sizes = juce::Array<int> (480, 12);
    zeroRate.defaultSize = 480;
    zeroRate.reportsZeroRate = true;
    devices.push_back (zeroRate);

    return devices;
}

AlsaConfiguration::AlsaConfiguration (const juce::String& text) : folder ("ostrel-alsa")
{
    const auto file = folder.getFile().getChildFile ("asoundrc");
    EXPECT_TRUE (file.replaceWithText (text));

    // The earlier value is saved so the destructor can put it back.
    if (const char* previous = std::getenv ("ALSA_CONFIG_PATH"))
        previousPath = previous;

    ::setenv ("ALSA_CONFIG_PATH", file.getFullPathName().toRawUTF8(), 1);
}

AlsaConfiguration::~AlsaConfiguration()
{
    // Restores the earlier value, or removes the variable when there was none.
    if (previousPath.has_value())
        ::setenv ("ALSA_CONFIG_PATH", previousPath->c_str(), 1);
    else
        ::unsetenv ("ALSA_CONFIG_PATH");
}

std::unique_ptr<juce::AudioDeviceManager> makeManager (std::vector<std::unique_ptr<FakeDeviceType>> types)
{
    auto manager = std::make_unique<juce::AudioDeviceManager>();

    for (auto& type : types)
        manager->addAudioDeviceType (std::move (type));

    // Six inputs and six outputs, no saved state, and no fallback to a default device if opening
    // fails.
    manager->initialise (6, 6, nullptr, false);
    return manager;
}

juce::String openDevices (juce::AudioDeviceManager& manager, const juce::String& input, const juce::String& output)
{
    auto setup = manager.getAudioDeviceSetup();

    if (input.isNotEmpty())
        setup.inputDeviceName = input;

    if (output.isNotEmpty())
        setup.outputDeviceName = output;

    setup.useDefaultInputChannels = true;
    setup.useDefaultOutputChannels = true;
    // Treated as the user's chosen device. Returns the manager's error text, which is empty on
    // success.
    return manager.setAudioDeviceSetup (setup, true);
}

FakeDevice* asFakeDevice (juce::AudioIODevice* device)
{
    // Unwraps first, so both wrapped and bare fake devices are found.
    return dynamic_cast<FakeDevice*> (SafelyReleasedDevice::unwrap (device));
}

FakeDeviceType* fakeType (juce::AudioDeviceManager& manager, int index)
{
    // Returns null for a type that is not fake or for an index out of range.
    return dynamic_cast<FakeDeviceType*> (manager.getAvailableDeviceTypes()[index]);
}

} // namespace hosttest
