#include "TARNAudioDeviceSelectorComponent.h"

#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>
#include <map>

#if JUCE_LINUX && JUCE_ALSA
 #include <alsa/asoundlib.h>
#endif

namespace
{
    // The dialog is handed a framework processor; only the meter's own processor has channel maps.
    OstrelAudioProcessor* asMeter (juce::AudioProcessor* processor) noexcept
    {
        return dynamic_cast<OstrelAudioProcessor*> (processor);
    }

    AudioDeviceSettingsPanel::ErrorAlert& errorAlert()
    {
        static AudioDeviceSettingsPanel::ErrorAlert alert;
        return alert;
    }

    constexpr int comboHeight = 24;
    constexpr int rowStep = 30;

    /** The device the manager runs, or null when none is open (none chosen, none that opened, or
        one that stopped by itself: a JACK device whose server shut down stays the manager's
        current device, closed, until the manager lets it go). */
    juce::AudioIODevice* openDevice (juce::AudioDeviceManager* manager)
    {
        auto* device = manager != nullptr ? manager->getCurrentAudioDevice() : nullptr;
        return device != nullptr && device->isOpen() ? device : nullptr;
    }

    /** The device the saved set-up names for one side, when it is of the given type: the device
        that side's routing was made for. */
    juce::String savedDeviceName (const juce::XmlElement* savedSetup, const juce::String& typeName, bool isInput)
    {
        if (savedSetup == nullptr || savedSetup->getStringAttribute ("deviceType") != typeName)
            return {};

        const auto both = savedSetup->getStringAttribute ("audioDeviceName");
        return both.isNotEmpty() ? both
                                 : savedSetup->getStringAttribute (isInput ? "audioInputDeviceName" : "audioOutputDeviceName");
    }

    /** Routes the devices a set-up names on the sides the user chose a device for: a side keeps
        its routing on the device it was made for (the one the saved set-up names) and any other
        device starts from the identity routing (put back when the choice opens no device:
        LayoutsBeforeChoice). The set-up then asks for the channels the routing names (whatever a
        device had before); a meter that routes nothing, or none given, takes the chosen sides'
        default channels. */
    void routeChosenDevices (juce::AudioDeviceManager::AudioDeviceSetup& config, const juce::XmlElement* savedSetup,
                             const juce::String& typeName, OstrelAudioProcessor* meter, bool inputChosen, bool outputChosen)
    {
        if (meter != nullptr)
        {
            if (inputChosen && (config.inputDeviceName.isEmpty() || config.inputDeviceName != savedDeviceName (savedSetup, typeName, true)))
                meter->initDefaultInputChannelsVectors();

            if (outputChosen && (config.outputDeviceName.isEmpty() || config.outputDeviceName != savedDeviceName (savedSetup, typeName, false)))
                meter->initDefaultOutputChannelsVectors();
        }

        if (! askForRoutedChannels (config, meter, OstrelAudioProcessor::channelNumberLimit, OstrelAudioProcessor::channelNumberLimit))
        {
            config.useDefaultInputChannels = config.useDefaultInputChannels || inputChosen;
            config.useDefaultOutputChannels = config.useDefaultOutputChannels || outputChosen;
        }
    }

    /** The meter's layouts as they were before a choice of devices: put back when the choice opens
        no device, so that the routing stays with the devices the saved set-up still names. */
    struct LayoutsBeforeChoice
    {
        explicit LayoutsBeforeChoice (OstrelAudioProcessor* meterToUse) : meter (meterToUse)
        {
            if (meter != nullptr)
            {
                std::copy (meter->inputStateVector, meter->inputStateVector + kNumChannelSlots, inputs);
                std::copy (meter->outputStateVector, meter->outputStateVector + kNumChannelSlots, outputs);
            }
        }

        void putBack() const
        {
            if (meter != nullptr)
            {
                meter->saveNewInputStateVector (inputs);
                meter->saveNewOutputStateVector (outputs);
            }
        }

        OstrelAudioProcessor* meter;
        int32_t inputs[kNumChannelSlots] = {}, outputs[kNumChannelSlots] = {};
    };

    /** What follows an opening of the devices the user chose (`asked`), with the device manager's
        error text: a device with a chosen side that did not open is closed, and that side is
        reported (and logged) with the system's reason, as is a side the framework could not open
        without saying why. When no device runs afterwards, the routing and the saved set-up stay
        those of the devices before the choice. Returns the error to show, empty when the devices
        run. */
    juce::String finishChoice (juce::AudioDeviceManager& manager, juce::String error, const LayoutsBeforeChoice& layouts,
                               const juce::XmlElement* savedSetup, const juce::String& typeName,
                               const juce::AudioDeviceManager::AudioDeviceSetup& asked)
    {
        auto sideError = error.isEmpty() ? closeDeviceWithASideThatDidNotOpen (manager)
                                         : reasonsSidesDoNotOpen (typeName, asked);

        if (sideError.isNotEmpty())
        {
            error = sideError;
            juce::Logger::writeToLog (AudioDeviceSettingsPanel::deviceErrorTitle + juce::String (" ") + error);
        }

        if (openDevice (&manager) == nullptr)
        {
            layouts.putBack();
            SavedDeviceSetup::keepIfNothingRuns (manager, savedSetup);
        }

        return error;
    }

    /** Makes another device type current with its default devices, routed as devices the user
        chose, opening them once; the device manager's error text, empty on success. (The
        framework's own type switch would open the devices with their default channels first, and
        drop the error.) */
    juce::String switchDeviceType (juce::AudioDeviceManager& manager, juce::AudioIODeviceType& type,
                                   OstrelAudioProcessor* meter, int numInputs, int numOutputs)
    {
        const auto savedSetup = SavedDeviceSetup::of (manager);
        type.scanForDevices();

        // The type's default devices, for the sides the meter has channels on (as the framework
        // picks them).
        const auto defaultDevice = [&] (bool isInput, int numChannels) -> juce::String
        {
            return numChannels > 0 ? type.getDeviceNames (isInput)[type.getDefaultDeviceIndex (isInput)] : juce::String();
        };

        juce::AudioDeviceManager::AudioDeviceSetup config;
        config.outputDeviceName = defaultDevice (false, numOutputs);
        config.inputDeviceName = type.hasSeparateInputsAndOutputs() ? defaultDevice (true, numInputs) : config.outputDeviceName;
        const LayoutsBeforeChoice layouts (meter);
        routeChosenDevices (config, savedSetup.get(), type.getTypeName(), meter, true, true);

        // Opened as a saved set-up is opened at start, which makes its type current; the MIDI
        // inputs in use stay.
        juce::XmlElement setupToOpen ("DEVICESETUP");
        setupToOpen.setAttribute ("deviceType", type.getTypeName());
        setupToOpen.setAttribute ("audioOutputDeviceName", config.outputDeviceName);
        setupToOpen.setAttribute ("audioInputDeviceName", config.inputDeviceName);

        if (! config.useDefaultInputChannels)
            setupToOpen.setAttribute ("audioDeviceInChans", config.inputChannels.toString (2));

        if (! config.useDefaultOutputChannels)
            setupToOpen.setAttribute ("audioDeviceOutChans", config.outputChannels.toString (2));

        if (savedSetup != nullptr)
            for (auto* midiInput : savedSetup->getChildWithTagNameIterator ("MIDIINPUT"))
                setupToOpen.addChildElement (new juce::XmlElement (*midiInput));

        // (The old type's device goes first: a device of the same name is still another device.)
        manager.closeAudioDevice();
        const auto error = manager.initialise (numInputs, numOutputs, &setupToOpen, false);
        return finishChoice (manager, error, layouts, savedSetup.get(), type.getTypeName(), config);
    }

    /** A device chooser that lists the devices as they are when the user opens it: a JACK server
        or a sound card may have come (or gone) since the dialog was built. */
    class DeviceListCombo : public juce::ComboBox
    {
    public:
        std::function<void()> onAboutToShowList;

        void showPopup() override
        {
            if (onAboutToShowList)
                onAboutToShowList();

            juce::ComboBox::showPopup();
        }
    };
}

//==============================================================================
// Saved set-up, routed channels, sides that do not open
//==============================================================================
namespace
{
    /** A set-up kept as the saved one, and the device manager's record that replaced it (both as
        one-line XML text; empty for none). */
    struct KeptSetup
    {
        juce::String kept, replacedBy;
    };

    std::map<const juce::AudioDeviceManager*, KeptSetup>& keptSetups()
    {
        static std::map<const juce::AudioDeviceManager*, KeptSetup> kept;
        return kept;
    }

    juce::String textOf (const juce::XmlElement* xml)
    {
        return xml != nullptr ? xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String();
    }

    juce::String sideName (bool isInput) { return isInput ? "input" : "output"; }

   #if JUCE_LINUX && JUCE_ALSA
    /** The ALSA name of a device of the framework's "ALSA" type (which lists the system's PCM
        devices by their descriptions); empty when none has that name. */
    juce::String alsaPcmName (const juce::String& deviceName)
    {
        if (deviceName == "Default ALSA Output" || deviceName == "Default ALSA Input")
            return "default";

        if (deviceName == "Pulseaudio output" || deviceName == "Pulseaudio input")
            return "pulse";

        juce::String found;
        void** hints = nullptr;

        if (snd_device_name_hint (-1, "pcm", &hints) != 0)
            return {};

        const auto hint = [] (const void* h, const char* field)
        {
            auto* text = snd_device_name_get_hint (h, field);
            auto result = juce::String::fromUTF8 (text);
            ::free (text);
            return result;
        };

        for (auto** h = hints; *h != nullptr && found.isEmpty(); ++h)
        {
            const auto name = hint (*h, "NAME");
            auto description = hint (*h, "DESC").replace ("\n", "; ");

            if ((description.isNotEmpty() ? description : name) == deviceName)
                found = name;
        }

        snd_device_name_free_hint (hints);
        return found;
    }

    /** Why ALSA does not open one side of a device, in its own words; empty when it opens. */
    juce::String alsaReason (const juce::String& typeName, const juce::String& deviceName, bool isInput)
    {
        if (typeName != "ALSA" || deviceName.isEmpty())
            return {};

        const auto pcm = alsaPcmName (deviceName);

        if (pcm.isEmpty())
            return {};

        snd_pcm_t* handle = nullptr;
        const auto result = snd_pcm_open (&handle, pcm.toRawUTF8(), isInput ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                                          SND_PCM_NONBLOCK);

        if (result >= 0)
        {
            snd_pcm_close (handle);
            return {};
        }

        return "Could not open " + sideName (isInput) + " device \"" + deviceName + "\": " + snd_strerror (result);
    }
   #else
    juce::String alsaReason (const juce::String&, const juce::String&, bool) { return {}; }
   #endif
}

std::unique_ptr<juce::XmlElement> SavedDeviceSetup::of (const juce::AudioDeviceManager& manager)
{
    auto record = manager.createStateXml();
    auto& kept = keptSetups();

    if (auto found = kept.find (&manager); found != kept.end())
    {
        if (found->second.replacedBy == textOf (record.get()))
            return found->second.kept.isEmpty() ? nullptr : juce::parseXML (found->second.kept);

        // The record has changed since: a device opened.
        kept.erase (found);
    }

    return record;
}

void SavedDeviceSetup::keepIfNothingRuns (juce::AudioDeviceManager& manager, const juce::XmlElement* before)
{
    if (openDevice (&manager) == nullptr)
        keptSetups()[&manager] = { textOf (before), textOf (manager.createStateXml().get()) };
}

void SavedDeviceSetup::forget (const juce::AudioDeviceManager& manager)
{
    keptSetups().erase (&manager);
}

bool askForRoutedChannels (juce::AudioDeviceManager::AudioDeviceSetup& setup, const OstrelAudioProcessor* meter,
                           int numDeviceInputs, int numDeviceOutputs)
{
    using Selector = AudioDeviceSettingsPanel::TARNChannelSelectorDropBox;

    if (meter == nullptr)
        return false;

    const auto limit = OstrelAudioProcessor::channelNumberLimit;

    if (Selector::deviceChannelsOf (meter->inputStateVector, limit).isZero()
         && Selector::deviceChannelsOf (meter->outputStateVector, limit).isZero())
        return false;

    setup.useDefaultInputChannels = false;
    setup.useDefaultOutputChannels = false;
    setup.inputChannels = Selector::deviceChannelsOf (meter->inputStateVector, numDeviceInputs);
    setup.outputChannels = Selector::deviceChannelsOf (meter->outputStateVector, numDeviceOutputs);
    return true;
}

juce::String reasonsSidesDoNotOpen (const juce::String& typeName, const juce::AudioDeviceManager::AudioDeviceSetup& setup)
{
    juce::StringArray reasons;

    for (const bool isInput : { true, false })
        reasons.add (alsaReason (typeName, isInput ? setup.inputDeviceName : setup.outputDeviceName, isInput));

    reasons.removeEmptyStrings();
    reasons.removeDuplicates (false);
    return reasons.joinIntoString ("\n");
}

juce::String closeDeviceWithASideThatDidNotOpen (juce::AudioDeviceManager& manager)
{
    auto* device = openDevice (&manager);
    auto* type = manager.getCurrentDeviceTypeObject();

    // A type with one device for both directions has no sides to choose: its device runs what it
    // has.
    if (device == nullptr || type == nullptr || ! type->hasSeparateInputsAndOutputs())
        return {};

    const auto setup = manager.getAudioDeviceSetup();
    juce::StringArray reasons;

    for (const bool isInput : { true, false })
    {
        const auto& name = isInput ? setup.inputDeviceName : setup.outputDeviceName;

        if (name.isEmpty() || ! (isInput ? device->getInputChannelNames() : device->getOutputChannelNames()).isEmpty())
            continue;

        const auto reason = alsaReason (type->getTypeName(), name, isInput);
        reasons.add (reason.isNotEmpty() ? reason
                                         : "Could not open " + sideName (isInput) + " device \"" + name + "\": it has no "
                                               + sideName (isInput) + " channels");
    }

    if (reasons.isEmpty())
        return {};

    manager.closeAudioDevice();
    manager.sendChangeMessage();
    return reasons.joinIntoString ("\n");
}

//==============================================================================
// Channel selector
//==============================================================================
AudioDeviceSettingsPanel::TARNChannelSelectorDropBox::TARNChannelSelectorDropBox (const AudioDeviceSetupDetails& setupToUse,
                                                                                  DropType type,
                                                                                  juce::AudioProcessor* processorToUse)
    : setup (setupToUse),
      dropType (type),
      processor (processorToUse)
{
    static const char* const captions[numSlots] = { "L", "R", "C", "LFE", "LS", "RS" };

    for (int slot = 0; slot < numSlots; ++slot)
    {
        slotCombos[slot] = std::make_unique<juce::ComboBox> (juce::String());
        slotCombos[slot]->addListener (this);
        addAndMakeVisible (*slotCombos[slot]);

        slotLabels[slot] = std::make_unique<juce::Label> (juce::String(), captions[slot]);
        slotLabels[slot]->setColour (juce::Label::textColourId, juce::Colours::white);
        slotLabels[slot]->attachToComponent (slotCombos[slot].get(), true);
        slotLabels[slot]->setVisible (true);
    }

    // The two selectors overlap in the panel (each is twice as wide as its column of combos):
    // only the combos and their captions take clicks, so that the one above never hides the
    // other's combos.
    setInterceptsMouseClicks (false, true);

    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto& combo = *slotCombos[slot];
        combo.setLookAndFeel (&comboLookAndFeel);
        combo.setColour (juce::ComboBox::backgroundColourId, comboBackgroundColour);
        combo.setColour (juce::ComboBox::outlineColourId, comboOutlineColour);
        combo.setColour (juce::ComboBox::buttonColourId, comboButtonColour);
        combo.setColour (juce::ComboBox::arrowColourId, comboArrowColour);
        slotMap[slot] = slot;
    }

    updateComboItems();
    ComboResize();
}

AudioDeviceSettingsPanel::TARNChannelSelectorDropBox::~TARNChannelSelectorDropBox()
{
    // Members go in reverse order: labels, names, combos, and the look-and-feel last.
}

juce::ComboBox* AudioDeviceSettingsPanel::TARNChannelSelectorDropBox::getSlotCombo (int slot) const noexcept
{
    return juce::isPositiveAndBelow (slot, numSlots) ? slotCombos[slot].get() : nullptr;
}

juce::Label* AudioDeviceSettingsPanel::TARNChannelSelectorDropBox::getSlotLabel (int slot) const noexcept
{
    return juce::isPositiveAndBelow (slot, numSlots) ? slotLabels[slot].get() : nullptr;
}

int32_t AudioDeviceSettingsPanel::TARNChannelSelectorDropBox::getSlotChannel (int slot) const noexcept
{
    return juce::isPositiveAndBelow (slot, numSlots) ? slotMap[slot] : -1;
}

void AudioDeviceSettingsPanel::TARNChannelSelectorDropBox::updateComboItems()
{
    channelNames.clear();

    // The entries of every slot's list that is open now: a list whose entries change is closed
    // once they have (a pick from it would name entries the slot no longer has).
    juce::StringArray openListEntries[numSlots];

    for (int slot = 0; slot < numSlots; ++slot)
        if (slotCombos[slot]->isPopupActive())
            openListEntries[slot] = entriesOf (*slotCombos[slot]);

    for (auto& combo : slotCombos)
    {
        combo->removeListener (this);
        combo->clear (juce::dontSendNotification);
        combo->addListener (this);
    }

    if (auto* device = openDevice (manager()))
        channelNames = dropType == outputDrop ? device->getOutputChannelNames()
                                              : device->getInputChannelNames();

    if (auto* meter = asMeter (processor))
    {
        const auto* stored = dropType == outputDrop ? meter->outputStateVector : meter->inputStateVector;

        // A number beyond any device's channels names none (nor could its item id, the number
        // plus one, be formed).
        for (int slot = 0; slot < numSlots; ++slot)
            slotMap[slot] = juce::isPositiveAndBelow (stored[slot], OstrelAudioProcessor::channelNumberLimit) ? stored[slot] : -1;
    }

    const auto noneText = "<< " + TRANS ("none") + " >>";

    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto& combo = *slotCombos[slot];
        combo.addItemList (channelNames, 1);
        combo.addItem (noneText, -1);

        const auto channel = slotMap[slot];
        auto id = channel < 0 ? -1 : channel + 1;

        // A channel this device lacks (the layout may come from a larger device, or the device
        // may have lost its channels with its server) stays the slot's channel until the user
        // picks another: it is shown as unavailable and cannot be picked again once left.
        if (channel >= channelNames.size())
        {
            id = unavailableItemId;
            combo.addItem ("<< " + TRANS ("channel") + " " + juce::String ((juce::int64) channel + 1) + " "
                               + TRANS ("unavailable") + " >>",
                           unavailableItemId);
            combo.setItemEnabled (unavailableItemId, false);
        }

        combo.setSelectedId (id, juce::sendNotificationAsync);

        if (combo.isPopupActive() && entriesOf (combo) != openListEntries[slot])
            combo.hidePopup();
    }
}

juce::StringArray AudioDeviceSettingsPanel::TARNChannelSelectorDropBox::entriesOf (const juce::ComboBox& combo)
{
    juce::StringArray entries;

    for (int i = 0; i < combo.getNumItems(); ++i)
        entries.add (juce::String (combo.getItemId (i)) + " " + combo.getItemText (i));

    return entries;
}

int AudioDeviceSettingsPanel::TARNChannelSelectorDropBox::itemIdOf (int32_t channel) const noexcept
{
    return channel < 0 ? -1 : channel >= channelNames.size() ? unavailableItemId : channel + 1;
}

void AudioDeviceSettingsPanel::TARNChannelSelectorDropBox::comboBoxChanged (juce::ComboBox*)
{
    int32_t chosen[numSlots];

    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto& combo = *slotCombos[slot];
        const auto id = combo.getSelectedId();

        // A pick that names no entry of the list (one from a list shown before the slot's entries
        // changed: the framework selects its id all the same) changes nothing, and the slot shows
        // its channel again.
        if (id == 0)
            combo.setSelectedId (itemIdOf (slotMap[slot]), juce::dontSendNotification);

        chosen[slot] = id == unavailableItemId || id == 0 ? slotMap[slot] : id == -1 ? -1 : id - 1;
        enableAllOptions (&combo);
    }

    // The announcements of a rebuild read back the layout it showed; only a choice of the user
    // changes the layout, and only a choice sets the device up anew. Showing the layout leaves the
    // device alone: setting a JACK device up again closes and reopens its client, which drops the
    // connections other programs made to the meter (the meter follows whatever channels the
    // device runs).
    const bool chosenByUser = ! std::equal (chosen, chosen + numSlots, slotMap);
    std::copy (chosen, chosen + numSlots, slotMap);

    updateCBoxItems();

    if (chosenByUser)
    {
        saveInternalVectorToFilter();
        updateHWlayout();
    }

    ComboResize();
}

void AudioDeviceSettingsPanel::TARNChannelSelectorDropBox::enableAllOptions (juce::ComboBox* combo)
{
    if (combo == nullptr)
        return;

    for (int id = 1; id <= combo->getNumItems(); ++id)
    {
        combo->removeListener (this);
        combo->setItemEnabled (id, true);
        combo->addListener (this);
    }
}

void AudioDeviceSettingsPanel::TARNChannelSelectorDropBox::updateCBoxItems()
{
    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto channel = slotMap[slot];

        // Only the listed channels have items (an unavailable one is the slot's own).
        if (channel < 0 || channel >= channelNames.size())
            continue;

        for (int other = 0; other < numSlots; ++other)
            if (other != slot)
                slotCombos[other]->setItemEnabled (channel + 1, false);
    }
}

void AudioDeviceSettingsPanel::TARNChannelSelectorDropBox::saveInternalVectorToFilter()
{
    auto* meter = asMeter (processor);

    if (meter == nullptr)
        return;

    if (dropType == inputDrop)
        meter->saveNewInputStateVector (slotMap);
    else
        meter->saveNewOutputStateVector (slotMap);
}

juce::BigInteger AudioDeviceSettingsPanel::TARNChannelSelectorDropBox::deviceChannelsOf (const int32_t* map,
                                                                                          int numDeviceChannels)
{
    juce::BigInteger channels;

    for (int slot = 0; slot < numSlots; ++slot)
        if (juce::isPositiveAndBelow (map[slot], numDeviceChannels))
            channels.setBit (map[slot]);

    return channels;
}

void AudioDeviceSettingsPanel::TARNChannelSelectorDropBox::updateHWlayout()
{
    auto* device = openDevice (manager());

    // Without a device the layout waits for the next one: choosing a device opens the channels
    // the meter's maps name.
    if (device == nullptr)
        return;

    auto config = manager()->getAudioDeviceSetup();
    auto& channels = dropType == inputDrop ? config.inputChannels : config.outputChannels;

    if (dropType == inputDrop)
        config.useDefaultInputChannels = false;
    else
        config.useDefaultOutputChannels = false;

    // Only channels the device has: a slot naming another stays silent until the device has it.
    channels = deviceChannelsOf (slotMap, dropType == inputDrop ? device->getInputChannelNames().size()
                                                                 : device->getOutputChannelNames().size());

    const auto error = manager()->setAudioDeviceSetup (config, true);

    // The meter keeps the map it was just given; only the refusal is noted.
    if (error.isNotEmpty())
        juce::Logger::writeToLog ("Cannot set this channel layout!");
}

void AudioDeviceSettingsPanel::TARNChannelSelectorDropBox::ComboResize()
{
    const auto x = proportionOfWidth (0.135f);
    const auto step = proportionOfHeight (0.125f);
    const auto w = proportionOfWidth (0.5f);

    for (int slot = 0; slot < numSlots; ++slot)
        slotCombos[slot]->setBounds (x, slot * step, w, comboHeight);
}

//==============================================================================
// Device settings panel
//==============================================================================
const char* const AudioDeviceSettingsPanel::deviceErrorTitle = "Error when trying to open audio device!";

void AudioDeviceSettingsPanel::setErrorAlert (ErrorAlert alert)
{
    errorAlert() = std::move (alert);
}

void AudioDeviceSettingsPanel::showDeviceError (const juce::String& error)
{
    if (auto& alert = errorAlert())
    {
        alert (deviceErrorTitle, error);
        return;
    }

    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon,
                                            deviceErrorTitle, error);
}

juce::String AudioDeviceSettingsPanel::bufferSizeText (int numSamples, double sampleRate)
{
    const auto rate = sampleRate == 0.0 ? 48000.0 : sampleRate;
    const auto ms = numSamples * 1000.0 / rate;

    // One decimal, halves rounded up in magnitude: 0.25 ms reads 0.3.
    const auto tenths = (long long) (std::abs (ms) * 10.0 + 0.5);
    juce::String text;
    text << numSamples << " samples (" << (ms < 0.0 ? "-" : "")
         << (tenths / 10) << "." << (tenths % 10) << " ms)";
    return text;
}

AudioDeviceSettingsPanel::AudioDeviceSettingsPanel (juce::AudioIODeviceType& type,
                                                    AudioDeviceSetupDetails& setupToUse,
                                                    juce::AudioProcessor* processorToUse)
    : deviceType (type),
      setup (setupToUse),
      processor (processorToUse)
{
    deviceType.scanForDevices();

    if (setup.manager != nullptr)
        setup.manager->addChangeListener (this);

    updateAllControls();
}

AudioDeviceSettingsPanel::~AudioDeviceSettingsPanel()
{
    if (setup.manager != nullptr)
        setup.manager->removeChangeListener (this);

    inputChannelSelector.reset();
    outputChannelSelector.reset();
    outputDeviceLabel.reset();
    inputDeviceLabel.reset();
    sampleRateLabel.reset();
    bufferSizeLabel.reset();
    outputDeviceCombo.reset();
    inputDeviceCombo.reset();
    sampleRateCombo.reset();
    bufferSizeCombo.reset();
}

std::unique_ptr<juce::ComboBox> AudioDeviceSettingsPanel::createStyledCombo()
{
    auto combo = std::make_unique<juce::ComboBox> (juce::String());
    styleCombo (*combo);
    return combo;
}

void AudioDeviceSettingsPanel::styleCombo (juce::ComboBox& combo)
{
    combo.setLookAndFeel (&comboLookAndFeel);
    combo.setColour (juce::ComboBox::backgroundColourId, comboBackgroundColour);
    combo.setColour (juce::ComboBox::outlineColourId, comboOutlineColour);
    combo.setColour (juce::ComboBox::buttonColourId, comboButtonColour);
    combo.setColour (juce::ComboBox::arrowColourId, comboArrowColour);
    addAndMakeVisible (combo);
}

std::unique_ptr<juce::ComboBox> AudioDeviceSettingsPanel::createDeviceCombo (bool isInput)
{
    auto combo = std::make_unique<DeviceListCombo>();
    auto* list = combo.get();

    // The list as it is now, with the running device (if any) selected.
    combo->onAboutToShowList = [this, list, isInput]
    {
        deviceType.scanForDevices();
        addNamesToDeviceBox (*list, isInput);
        showCorrectDeviceName (list, isInput);
    };

    styleCombo (*combo);
    return combo;
}

std::unique_ptr<juce::Label> AudioDeviceSettingsPanel::createCaption (const juce::String& text, juce::ComboBox& owner)
{
    auto label = std::make_unique<juce::Label> (juce::String(), text);
    label->setColour (juce::Label::textColourId, juce::Colours::white);
    label->attachToComponent (&owner, true);
    return label;
}

void AudioDeviceSettingsPanel::updateAllControls()
{
    updateOutputsComboBox();
    updateInputsComboBox();

    // Both sets of six slots, whatever runs: without a device they show the meter's routing with
    // every channel unavailable, and a choice there is kept for the next device.
    if (outputChannelSelector == nullptr)
    {
        outputChannelSelector = std::make_unique<TARNChannelSelectorDropBox> (setup, TARNChannelSelectorDropBox::outputDrop, processor);
        addAndMakeVisible (*outputChannelSelector);
    }

    outputChannelSelector->updateComboItems();

    if (inputChannelSelector == nullptr)
    {
        inputChannelSelector = std::make_unique<TARNChannelSelectorDropBox> (setup, TARNChannelSelectorDropBox::inputDrop, processor);
        addAndMakeVisible (*inputChannelSelector);
    }

    inputChannelSelector->updateComboItems();

    if (auto* device = openDevice (setup.manager))
    {
        updateSampleRateComboBox (device);
        updateBufferSizeComboBox (device);
    }
    else
    {
        sampleRateLabel.reset();
        bufferSizeLabel.reset();
        sampleRateCombo.reset();
        bufferSizeCombo.reset();

        if (outputDeviceCombo != nullptr)
            outputDeviceCombo->setSelectedId (-1, juce::dontSendNotification);

        if (inputDeviceCombo != nullptr)
            inputDeviceCombo->setSelectedId (-1, juce::dontSendNotification);
    }

    resized();
    setSize (getWidth(), getLowestY() + 4);
}

void AudioDeviceSettingsPanel::updateOutputsComboBox()
{
    if (outputDeviceCombo == nullptr)
    {
        outputDeviceCombo = createDeviceCombo (false);
        outputDeviceCombo->addListener (this);

        outputDeviceLabel = createCaption (deviceType.hasSeparateInputsAndOutputs() ? TRANS ("Output:")
                                                                                     : TRANS ("Device:"),
                                           *outputDeviceCombo);
        outputDeviceLabel->setFont (juce::Font (14.0f, juce::Font::plain));
    }

    addNamesToDeviceBox (*outputDeviceCombo, false);
    showCorrectDeviceName (outputDeviceCombo.get(), false);
}

void AudioDeviceSettingsPanel::updateInputsComboBox()
{
    if (setup.maxInputChannels > 0 && deviceType.hasSeparateInputsAndOutputs())
    {
        if (inputDeviceCombo == nullptr)
        {
            inputDeviceCombo = createDeviceCombo (true);
            inputDeviceCombo->addListener (this);
            inputDeviceLabel = createCaption (TRANS ("Input:"), *inputDeviceCombo);
        }

        addNamesToDeviceBox (*inputDeviceCombo, true);
    }

    showCorrectDeviceName (inputDeviceCombo.get(), true);
}

void AudioDeviceSettingsPanel::addNamesToDeviceBox (juce::ComboBox& combo, bool isInput)
{
    const auto names = deviceType.getDeviceNames (isInput);

    combo.clear (juce::dontSendNotification);

    for (int i = 0; i < names.size(); ++i)
        combo.addItem (names[i], i + 1);
}

void AudioDeviceSettingsPanel::showCorrectDeviceName (juce::ComboBox* combo, bool isInput)
{
    if (combo == nullptr)
        return;

    // With no open device the index is -1: nothing is selected, so that choosing the device that
    // stopped (a JACK server that went away and came back) is a choice that opens it again.
    const auto index = deviceType.getIndexOfDevice (openDevice (setup.manager), isInput);

    combo->setSelectedId (index + 1, juce::dontSendNotification);
}

void AudioDeviceSettingsPanel::updateSampleRateComboBox (juce::AudioIODevice* device)
{
    if (sampleRateCombo != nullptr)
    {
        // A refill shows what the device runs; it announces nothing, so that only the user's
        // choice sets the device up.
        sampleRateCombo->removeListener (this);
        sampleRateCombo->clear (juce::dontSendNotification);
    }
    else
    {
        sampleRateCombo = createStyledCombo();
        sampleRateLabel = createCaption (TRANS ("Sample rate:"), *sampleRateCombo);
    }

    for (const auto rate : device->getAvailableSampleRates())
    {
        const auto r = juce::roundToInt (rate);
        sampleRateCombo->addItem (juce::String (r) + " Hz", r);
    }

    sampleRateCombo->setSelectedId (juce::roundToInt (device->getCurrentSampleRate()), juce::dontSendNotification);
    sampleRateCombo->addListener (this);
}

void AudioDeviceSettingsPanel::updateBufferSizeComboBox (juce::AudioIODevice* device)
{
    if (bufferSizeCombo != nullptr)
    {
        bufferSizeCombo->removeListener (this);
        bufferSizeCombo->clear (juce::dontSendNotification);
    }
    else
    {
        bufferSizeCombo = createStyledCombo();
        bufferSizeLabel = createCaption (TRANS ("Audio buffer size:"), *bufferSizeCombo);
    }

    const auto rate = device->getCurrentSampleRate();

    for (const auto size : device->getAvailableBufferSizes())
        bufferSizeCombo->addItem (bufferSizeText (size, rate), size);

    bufferSizeCombo->setSelectedId (device->getCurrentBufferSizeSamples(), juce::dontSendNotification);
    bufferSizeCombo->addListener (this);
}

int AudioDeviceSettingsPanel::getLowestY() const
{
    int lowest = 0;

    for (auto* child : getChildren())
        lowest = juce::jmax (lowest, child->getBottom());

    return lowest;
}

void AudioDeviceSettingsPanel::resized()
{
    const auto left = proportionOfWidth (0.17f);
    const auto right = proportionOfWidth (0.6f);
    const auto inLeft = proportionOfWidth (0.08f);
    const auto outLeft = proportionOfWidth (0.51f);
    const auto w = proportionOfWidth (0.33f);
    auto y = 0;

    if (inputDeviceCombo != nullptr)
    {
        inputDeviceCombo->setBounds (left, 0, w, comboHeight);
        y = rowStep;
    }

    if (outputDeviceCombo != nullptr)
        outputDeviceCombo->setBounds (right, 0, w, comboHeight);

    if (sampleRateCombo != nullptr)
    {
        sampleRateCombo->setBounds (left, y, w, comboHeight);
        y += rowStep;
    }

    if (bufferSizeCombo != nullptr)
    {
        bufferSizeCombo->setBounds (left, y, w, comboHeight);
        y += rowStep;
    }

    if (inputChannelSelector != nullptr)
        inputChannelSelector->setBounds (inLeft, y, 2 * w, 240);

    if (outputChannelSelector != nullptr)
        outputChannelSelector->setBounds (outLeft, y, 2 * w, 240);
}

void AudioDeviceSettingsPanel::comboBoxChanged (juce::ComboBox* box)
{
    if (box == nullptr || setup.manager == nullptr)
        return;

    auto& manager = *setup.manager;
    auto config = manager.getAudioDeviceSetup();
    juce::String error;

    if (box == outputDeviceCombo.get() || box == inputDeviceCombo.get())
    {
        if (outputDeviceCombo != nullptr)
            config.outputDeviceName = outputDeviceCombo->getSelectedId() < 0 ? juce::String()
                                                                              : outputDeviceCombo->getText();

        if (inputDeviceCombo != nullptr)
            config.inputDeviceName = inputDeviceCombo->getSelectedId() < 0 ? juce::String()
                                                                            : inputDeviceCombo->getText();

        const bool pickedInput = box == inputDeviceCombo.get();
        const auto savedSetup = SavedDeviceSetup::of (manager);

        // While nothing runs the other side's combo shows no device: the choice brings back the
        // saved set-up's device there too (as a start does), when the type lists it.
        if (openDevice (&manager) == nullptr && deviceType.hasSeparateInputsAndOutputs())
        {
            auto& otherName = pickedInput ? config.outputDeviceName : config.inputDeviceName;
            auto* otherCombo = pickedInput ? outputDeviceCombo.get() : inputDeviceCombo.get();
            const auto saved = savedDeviceName (savedSetup.get(), deviceType.getTypeName(), ! pickedInput);

            if (otherCombo != nullptr && otherName.isEmpty() && saved.isNotEmpty()
                 && deviceType.getDeviceNames (! pickedInput).contains (saved))
                otherName = saved;
        }

        if (! deviceType.hasSeparateInputsAndOutputs())
            config.inputDeviceName = config.outputDeviceName;

        const LayoutsBeforeChoice layouts (asMeter (processor));
        routeChosenDevices (config, savedSetup.get(), deviceType.getTypeName(), asMeter (processor), pickedInput, ! pickedInput);

        // A device that stopped by itself stays the manager's current device, closed, until now:
        // it goes first, so that choosing it again opens a new one rather than the closed one.
        if (auto* current = manager.getCurrentAudioDevice(); current != nullptr && ! current->isOpen())
            manager.closeAudioDevice();

        error = finishChoice (manager, manager.setAudioDeviceSetup (config, true), layouts, savedSetup.get(),
                              deviceType.getTypeName(), config);

        showCorrectDeviceName (inputDeviceCombo.get(), true);
        showCorrectDeviceName (outputDeviceCombo.get(), false);
        resized();
    }
    else if (box == sampleRateCombo.get())
    {
        // (The rate the device runs already needs no new set-up.)
        auto* device = openDevice (&manager);
        const auto id = sampleRateCombo->getSelectedId();

        if (id > 0 && (device == nullptr || id != juce::roundToInt (device->getCurrentSampleRate())))
        {
            config.sampleRate = sampleRateCombo->getSelectedId();
            error = manager.setAudioDeviceSetup (config, true);
        }
    }
    else if (box == bufferSizeCombo.get())
    {
        auto* device = openDevice (&manager);
        const auto id = bufferSizeCombo->getSelectedId();

        if (id > 0 && (device == nullptr || id != device->getCurrentBufferSizeSamples()))
        {
            config.bufferSize = bufferSizeCombo->getSelectedId();
            error = manager.setAudioDeviceSetup (config, true);
        }
    }

    if (error.isNotEmpty())
        showDeviceError (error);
}

void AudioDeviceSettingsPanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateAllControls();
}

//==============================================================================
// Dialog content
//==============================================================================
TARNAudioDeviceSelectorComponent::TARNAudioDeviceSelectorComponent (juce::AudioDeviceManager& manager,
                                                                    int minInputsToUse, int maxInputsToUse,
                                                                    int minOutputsToUse, int maxOutputsToUse,
                                                                    bool stereoPairsToUse, bool hideAdvancedToUse,
                                                                    juce::AudioProcessor* processorToUse)
    : deviceManager (manager),
      minOutputs (minOutputsToUse),
      maxOutputs (maxOutputsToUse),
      minInputs (minInputsToUse),
      maxInputs (maxInputsToUse),
      stereoPairs (stereoPairsToUse),
      hideAdvanced (hideAdvancedToUse),
      processor (processorToUse)
{
    const auto& types = deviceManager.getAvailableDeviceTypes();

    if (types.size() >= 2)
    {
        typeCombo = std::make_unique<juce::ComboBox> (juce::String());

        for (int i = 0; i < types.size(); ++i)
            typeCombo->addItem (types.getUnchecked (i)->getTypeName(), i + 1);

        addAndMakeVisible (*typeCombo);
        typeCombo->addListener (this);

        typeLabel = std::make_unique<juce::Label> (juce::String(), TRANS ("Audio device type:"));
        typeLabel->setFont (labelFont);
        typeLabel->setJustificationType (juce::Justification::centredRight);
        typeLabel->attachToComponent (typeCombo.get(), true);
    }

    deviceManager.addChangeListener (this);
    updateAllControls();
}

TARNAudioDeviceSelectorComponent::~TARNAudioDeviceSelectorComponent()
{
    deviceManager.removeChangeListener (this);
    settingsPanel.reset();
    typeLabel.reset();
    typeCombo.reset();
}

void TARNAudioDeviceSelectorComponent::updateAllControls()
{
    const auto currentTypeName = deviceManager.getCurrentAudioDeviceType();

    if (typeCombo != nullptr)
        typeCombo->setText (currentTypeName, juce::dontSendNotification);

    if (settingsPanel == nullptr || settingsPanelType != currentTypeName)
    {
        settingsPanelType = currentTypeName;
        settingsPanel.reset();

        const auto& types = deviceManager.getAvailableDeviceTypes();
        const auto index = typeCombo != nullptr ? typeCombo->getSelectedId() - 1 : 0;

        if (auto* type = types[index])
        {
            AudioDeviceSetupDetails details;
            details.manager = &deviceManager;
            details.minInputChannels = minInputs;
            details.maxInputChannels = maxInputs;
            details.minOutputChannels = minOutputs;
            details.maxOutputChannels = maxOutputs;
            details.stereoPairs = stereoPairs;

            settingsPanel = std::make_unique<AudioDeviceSettingsPanel> (*type, details, processor);
            addAndMakeVisible (*settingsPanel);
            settingsPanel->resized();
        }
    }

    resized();
}

void TARNAudioDeviceSelectorComponent::resized()
{
    if (typeCombo != nullptr)
        typeCombo->setBounds (proportionOfWidth (0.35f), 15, proportionOfWidth (0.3f), 24);

    if (settingsPanel != nullptr)
        settingsPanel->setBounds (0, typeCombo != nullptr ? 57 : 15, getWidth(), settingsPanel->getHeight());
}

void TARNAudioDeviceSelectorComponent::childBoundsChanged (juce::Component* child)
{
    if (child != nullptr && child == settingsPanel.get())
        resized();
}

void TARNAudioDeviceSelectorComponent::comboBoxChanged (juce::ComboBox* box)
{
    if (box == nullptr || box != typeCombo.get())
        return;

    const auto& types = deviceManager.getAvailableDeviceTypes();

    if (auto* type = types[typeCombo->getSelectedId() - 1])
    {
        settingsPanel.reset();

        // A type switch is a choice of that type's devices, reported as any choice of a device.
        juce::String error;

        if (type->getTypeName() != deviceManager.getCurrentAudioDeviceType())
            error = switchDeviceType (deviceManager, *type, asMeter (processor), maxInputs, maxOutputs);

        updateAllControls();

        if (error.isNotEmpty())
            AudioDeviceSettingsPanel::showDeviceError (error);
    }
}

void TARNAudioDeviceSelectorComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateAllControls();
}
