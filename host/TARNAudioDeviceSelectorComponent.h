#pragma once

#include "OstrelLookAndFeel.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>

//==============================================================================
/** What the audio settings dialog hands, by value, to its device panel and channel selectors.
    Only `manager` and `maxInputChannels` are read; the rest travels along unchanged. */
struct AudioDeviceSetupDetails
{
    juce::AudioDeviceManager* manager = nullptr;
    int32_t minInputChannels = 0;
    int32_t maxInputChannels = 0;
    int32_t minOutputChannels = 0;
    int32_t maxOutputChannels = 0;
    bool stereoPairs = false;
};

class OstrelAudioProcessor;

//==============================================================================
/** The device set-up saved as the user's, which the main window stores under "audioSetup" when it
    closes: the framework's "DEVICESETUP" record of the devices last opened as the user's choice,
    naming the devices the meter's routing was made for. The device manager keeps that record
    itself (`createStateXml`), but it also writes into it the devices of a type switch that opened
    nothing (or a type's empty device names), and the devices of a choice closed again because a
    side did not open. The set-up those replaced is then kept here in its place, until the device
    manager's record changes again (a device that opens). Message thread only. */
struct SavedDeviceSetup
{
    /** The saved set-up of a device manager; null when there is none (a default device). */
    static std::unique_ptr<juce::XmlElement> of (const juce::AudioDeviceManager& manager);

    /** After devices were opened as the user's choice: when none runs now, `before` (what `of`
        gave before the choice) stays the saved set-up. */
    static void keepIfNothingRuns (juce::AudioDeviceManager& manager, const juce::XmlElement* before);

    /** Forgets what was kept for a device manager that goes. */
    static void forget (const juce::AudioDeviceManager& manager);
};

/** Makes a set-up ask for the device channels the meter's layouts name, on a device with at most
    the given numbers of input and output channels (a device runs only the channels it has). A
    meter that routes nothing (a first start), or none given, leaves the set-up as it is; false
    then. */
bool askForRoutedChannels (juce::AudioDeviceManager::AudioDeviceSetup& setup, const OstrelAudioProcessor* meter,
                           int numDeviceInputs, int numDeviceOutputs);

/** Checks the device just opened as the user's choice: a side a device was chosen for that has no
    channels there did not open (the framework then runs the other side alone and says nothing; an
    ALSA device that cannot be opened lists no channels). Such a device is closed, and the reason
    is returned, the system's where it gives one; empty when the device runs every chosen side,
    or none runs. */
juce::String closeDeviceWithASideThatDidNotOpen (juce::AudioDeviceManager& manager);

/** The reasons why the named sides of a set-up cannot be opened, as the system gives them, one
    line each; empty when it gives none (or for device types that do not tell). */
juce::String reasonsSidesDoNotOpen (const juce::String& typeName, const juce::AudioDeviceManager::AudioDeviceSetup& setup);

//==============================================================================
/** The body of the audio settings dialog for one device type: output and input device, sample
    rate and buffer size of the open device, and the two six-slot channel selectors that route
    device channels to the meter's slots L, R, C, LFE, LS, RS and back out.

    Every choice goes straight to the device manager; a device that cannot be opened is reported
    in an asynchronous warning box. Only a choice sets the device up: showing, refreshing or
    closing the panel leaves the device as it runs (a JACK device set up again would lose the
    connections other programs made). Choosing an input (output) device other than the one the
    saved set-up names resets the meter's input (output) routing to the identity layout; the
    device opens with the channels the routing names. A choice that opens no device (one that
    fails, or one with a chosen side that does not open, which is reported) leaves the routing and
    the saved set-up to the devices before it. The slots are shown whether or not a device
    runs. The panel sizes its own height to its content after every refresh. Message thread only. */
class AudioDeviceSettingsPanel : public juce::Component,
                                 private juce::ChangeListener,
                                 private juce::ComboBox::Listener
{
public:
    //==========================================================================
    /** Six combo boxes that route the open device's input (or output) channels to the meter's
        six slots. A channel chosen in one slot is greyed out in the other five. Every choice of
        the user writes the whole map to the meter and makes the mapped channels the device has its
        active channels (the meter finds each slot's channel among whatever channels the device
        runs in the end). */
    class TARNChannelSelectorDropBox : public juce::Component,
                                       public juce::ComboBox::Listener
    {
    public:
        enum DropType
        {
            inputDrop = 0,
            outputDrop = 1
        };

        static constexpr int numSlots = 6;

        /** The item id of a slot's channel that the open device does not have (or of any channel
            while the device has none): shown, kept in the layout, but not offered. */
        static constexpr int unavailableItemId = -2;

        /** The device channels a six-slot map names that a device with this many channels has. */
        static juce::BigInteger deviceChannelsOf (const int32_t* map, int numDeviceChannels);

        TARNChannelSelectorDropBox (const AudioDeviceSetupDetails& setup, DropType type,
                                    juce::AudioProcessor* processor);
        ~TARNChannelSelectorDropBox() override;

        /** Refills every slot from the open device's channel names and the meter's map (or the
            selector's own map without a meter), selecting with asynchronous notification; the
            announcements that follow read back the same map and set nothing up. A channel the
            device lacks (every channel, while no device runs) is shown as unavailable and stays
            in the map. A slot's list that is open while its entries change closes. */
        void updateComboItems();

        /** Reads all six slots back and greys out taken channels; when the user changed a slot,
            writes the map to the meter and sets the device's active channels to the mapped ones
            (without a device the map waits for the next device chosen). A pick that names no
            entry of the slot's list changes nothing. */
        void comboBoxChanged (juce::ComboBox* box) override;

        void enableAllOptions (juce::ComboBox* combo);
        void updateCBoxItems();
        void saveInternalVectorToFilter();
        void updateHWlayout();
        void ComboResize();

        //======================================================================
        DropType getDropType() const noexcept                { return dropType; }
        juce::ComboBox* getSlotCombo (int slot) const noexcept;
        juce::Label* getSlotLabel (int slot) const noexcept;
        /** The device channel (from 0) routed to a slot, or -1 for none. */
        int32_t getSlotChannel (int slot) const noexcept;
        const juce::StringArray& getChannelNames() const noexcept { return channelNames; }

    private:
        juce::AudioDeviceManager* manager() const noexcept { return setup.manager; }
        /** Every item of a list, id and text. */
        static juce::StringArray entriesOf (const juce::ComboBox& combo);
        /** The item that shows a device channel (from 0, or -1 for none) in the lists as filled. */
        int itemIdOf (int32_t channel) const noexcept;

        AudioDeviceSetupDetails setup;
        DropType dropType;
        // Declared before the combos so that it outlives them: a look-and-feel must not be
        // destroyed while a component still uses it.
        OstrelLookAndFeel comboLookAndFeel;
        std::unique_ptr<juce::ComboBox> slotCombos[numSlots];
        juce::StringArray channelNames;
        std::unique_ptr<juce::Label> slotLabels[numSlots];
        int32_t slotMap[numSlots] = { 0, 1, 2, 3, 4, 5 };
        juce::AudioProcessor* processor = nullptr;
        juce::Colour comboBackgroundColour { 0xffd8d8d8 };
        juce::Colour comboOutlineColour { 0xff3e454d };
        juce::Colour comboButtonColour { 0xff3e454d };
        juce::Colour comboArrowColour { 0xff3a93dd };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TARNChannelSelectorDropBox)
    };

    //==========================================================================
    AudioDeviceSettingsPanel (juce::AudioIODeviceType& type, AudioDeviceSetupDetails& setup,
                              juce::AudioProcessor* processor);
    ~AudioDeviceSettingsPanel() override;

    void updateAllControls();
    void updateOutputsComboBox();
    void updateInputsComboBox();
    void addNamesToDeviceBox (juce::ComboBox& combo, bool isInput);
    void showCorrectDeviceName (juce::ComboBox* combo, bool isInput);
    void updateSampleRateComboBox (juce::AudioIODevice* device);
    void updateBufferSizeComboBox (juce::AudioIODevice* device);

    /** The largest bottom edge of all children, visible or not; 0 without children. */
    int getLowestY() const;

    void resized() override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==========================================================================
    /** Shows a device error to the user. By default an asynchronous warning box; a replacement
        (for instance one that records the call where no window can be opened) takes the box's
        title and message. An empty function brings the warning box back. */
    using ErrorAlert = std::function<void (const juce::String& title, const juce::String& message)>;
    static void setErrorAlert (ErrorAlert alert);

    /** Reports a device, rate or size that cannot be applied, with the device manager's error
        text (the warning box titled `deviceErrorTitle`, or the replacement alert). */
    static void showDeviceError (const juce::String& error);

    /** The title of the warning box for a device, rate or size that cannot be applied. */
    static const char* const deviceErrorTitle;

    /** The text of a buffer-size item: "512 samples (11.6 ms)". A rate of exactly 0 counts as
        48000 Hz. */
    static juce::String bufferSizeText (int numSamples, double sampleRate);

    //==========================================================================
    juce::ComboBox* getOutputDeviceCombo() const noexcept   { return outputDeviceCombo.get(); }
    juce::ComboBox* getInputDeviceCombo() const noexcept    { return inputDeviceCombo.get(); }
    juce::ComboBox* getSampleRateCombo() const noexcept     { return sampleRateCombo.get(); }
    juce::ComboBox* getBufferSizeCombo() const noexcept     { return bufferSizeCombo.get(); }
    juce::Label* getOutputDeviceLabel() const noexcept      { return outputDeviceLabel.get(); }
    juce::Label* getInputDeviceLabel() const noexcept       { return inputDeviceLabel.get(); }
    juce::Label* getSampleRateLabel() const noexcept        { return sampleRateLabel.get(); }
    juce::Label* getBufferSizeLabel() const noexcept        { return bufferSizeLabel.get(); }
    TARNChannelSelectorDropBox* getInputChannelSelector() const noexcept  { return inputChannelSelector.get(); }
    TARNChannelSelectorDropBox* getOutputChannelSelector() const noexcept { return outputChannelSelector.get(); }

private:
    std::unique_ptr<juce::ComboBox> createStyledCombo();
    /** A device combo whose list is read anew from the device type when the user opens it. */
    std::unique_ptr<juce::ComboBox> createDeviceCombo (bool isInput);
    void styleCombo (juce::ComboBox& combo);
    std::unique_ptr<juce::Label> createCaption (const juce::String& text, juce::ComboBox& owner);

    juce::AudioIODeviceType& deviceType;
    AudioDeviceSetupDetails setup;
    juce::AudioProcessor* processor = nullptr;
    // Declared before every combo so that it outlives them all.
    OstrelLookAndFeel comboLookAndFeel;
    std::unique_ptr<juce::ComboBox> outputDeviceCombo, inputDeviceCombo, sampleRateCombo, bufferSizeCombo;
    std::unique_ptr<juce::Label> outputDeviceLabel, inputDeviceLabel, sampleRateLabel, bufferSizeLabel;
    juce::Colour comboBackgroundColour { 0xffd8d8d8 };
    juce::Colour comboOutlineColour { 0xff3e454d };
    juce::Colour comboButtonColour { 0xff3e454d };
    juce::Colour comboArrowColour { 0xff3a93dd };
    std::unique_ptr<TARNChannelSelectorDropBox> inputChannelSelector;
    std::unique_ptr<TARNChannelSelectorDropBox> outputChannelSelector;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioDeviceSettingsPanel)
};

//==============================================================================
/** The content of the "Audio Settings" dialog: a chooser of the device type (only when the device
    manager offers two or more) and the device panel of the current type. It rebuilds the panel
    when the current type changes and follows the panel's height. It draws nothing itself. */
class TARNAudioDeviceSelectorComponent : public juce::Component,
                                         private juce::ComboBox::Listener,
                                         private juce::ChangeListener
{
public:
    TARNAudioDeviceSelectorComponent (juce::AudioDeviceManager& manager,
                                      int minInputs, int maxInputs,
                                      int minOutputs, int maxOutputs,
                                      bool stereoPairs, bool hideAdvanced,
                                      juce::AudioProcessor* processor);
    ~TARNAudioDeviceSelectorComponent() override;

    void updateAllControls();

    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void comboBoxChanged (juce::ComboBox* box) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==========================================================================
    juce::ComboBox* getTypeCombo() const noexcept                   { return typeCombo.get(); }
    juce::Label* getTypeLabel() const noexcept                      { return typeLabel.get(); }
    AudioDeviceSettingsPanel* getSettingsPanel() const noexcept     { return settingsPanel.get(); }

private:
    juce::AudioDeviceManager& deviceManager;
    std::unique_ptr<juce::ComboBox> typeCombo;
    std::unique_ptr<juce::Label> typeLabel;
    std::unique_ptr<AudioDeviceSettingsPanel> settingsPanel;
    juce::String settingsPanelType;
    int32_t minOutputs, maxOutputs;
    int32_t minInputs, maxInputs;
    bool stereoPairs;
    bool hideAdvanced;
    juce::AudioProcessor* processor = nullptr;
    juce::Font labelFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TARNAudioDeviceSelectorComponent)
};
