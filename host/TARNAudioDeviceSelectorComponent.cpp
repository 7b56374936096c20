#include "TARNAudioDeviceSelectorComponent.h"

#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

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

    for (auto& combo : slotCombos)
    {
        combo->removeListener (this);
        combo->clear (juce::dontSendNotification);
        combo->addListener (this);
    }

    if (auto* device = manager() != nullptr ? manager()->getCurrentAudioDevice() : nullptr)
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
    }
}

void AudioDeviceSettingsPanel::TARNChannelSelectorDropBox::comboBoxChanged (juce::ComboBox*)
{
    int32_t chosen[numSlots];

    for (int slot = 0; slot < numSlots; ++slot)
    {
        const auto id = slotCombos[slot]->getSelectedId();
        chosen[slot] = id == unavailableItemId ? slotMap[slot] : id == -1 ? -1 : id - 1;
        enableAllOptions (slotCombos[slot].get());
    }

    // The announcements of a rebuild read back the layout it showed; only a choice of the user
    // changes the layout. Showing the layout applies its channels to the running device, as a
    // choice does.
    const bool chosenByUser = ! std::equal (chosen, chosen + numSlots, slotMap);
    std::copy (chosen, chosen + numSlots, slotMap);

    updateCBoxItems();

    if (chosenByUser)
        saveInternalVectorToFilter();

    auto* device = manager() != nullptr ? manager()->getCurrentAudioDevice() : nullptr;

    if (chosenByUser || (device != nullptr && device->isOpen()))
        updateHWlayout();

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
    auto* device = manager() != nullptr ? manager()->getCurrentAudioDevice() : nullptr;

    // Without a device the layout waits for the next one, whose rebuild applies it.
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
    combo->setLookAndFeel (&comboLookAndFeel);
    combo->setColour (juce::ComboBox::backgroundColourId, comboBackgroundColour);
    combo->setColour (juce::ComboBox::outlineColourId, comboOutlineColour);
    combo->setColour (juce::ComboBox::buttonColourId, comboButtonColour);
    combo->setColour (juce::ComboBox::arrowColourId, comboArrowColour);
    addAndMakeVisible (*combo);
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

    auto* device = setup.manager != nullptr ? setup.manager->getCurrentAudioDevice() : nullptr;

    if (device != nullptr)
    {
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
        outputDeviceCombo = createStyledCombo();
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
            inputDeviceCombo = createStyledCombo();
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

    auto* device = setup.manager != nullptr ? setup.manager->getCurrentAudioDevice() : nullptr;
    const auto index = deviceType.getIndexOfDevice (device, isInput);

    // With no open device the index is -1: nothing is selected.
    combo->setSelectedId (index + 1, juce::dontSendNotification);
}

void AudioDeviceSettingsPanel::updateSampleRateComboBox (juce::AudioIODevice* device)
{
    if (sampleRateCombo != nullptr)
    {
        // The asynchronous announcement of the emptied combo arrives after the refill, when the
        // panel listens again, and applies the rate then selected (an unchanged set-up is no change).
        sampleRateCombo->clear (juce::sendNotificationAsync);
        sampleRateCombo->removeListener (this);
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
        bufferSizeCombo->clear (juce::sendNotificationAsync);
        bufferSizeCombo->removeListener (this);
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

        if (! deviceType.hasSeparateInputsAndOutputs())
            config.inputDeviceName = config.outputDeviceName;

        if (box == inputDeviceCombo.get())
            config.useDefaultInputChannels = true;
        else
            config.useDefaultOutputChannels = true;

        error = manager.setAudioDeviceSetup (config, true);

        showCorrectDeviceName (inputDeviceCombo.get(), true);
        showCorrectDeviceName (outputDeviceCombo.get(), false);

        // A new device starts from the identity routing on its side, whether or not it opened;
        // the selectors rebuild from it at the manager's change broadcast.
        if (auto* meter = asMeter (processor))
        {
            if (box == inputDeviceCombo.get())
                meter->initDefaultInputChannelsVectors();
            else
                meter->initDefaultOutputChannelsVectors();
        }

        resized();
    }
    else if (box == sampleRateCombo.get())
    {
        if (sampleRateCombo->getSelectedId() > 0)
        {
            config.sampleRate = sampleRateCombo->getSelectedId();
            error = manager.setAudioDeviceSetup (config, true);
        }
    }
    else if (box == bufferSizeCombo.get())
    {
        if (bufferSizeCombo->getSelectedId() > 0)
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
        deviceManager.setCurrentAudioDeviceType (type->getTypeName(), true);
        updateAllControls();
    }
}

void TARNAudioDeviceSelectorComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateAllControls();
}
