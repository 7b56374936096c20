// The audio settings dialog with its device panel, over test device types registered with the
// device manager: layout, captions and looks, the rate and size lists, and a table of device
// choices that checks the meter's two maps afterwards (only the chosen side's device combo resets
// its side, to the identity layout even on a smaller device, and only when a device opens; a type
// change or a vanished device resets nothing), the channels the device runs with, the warning for a
// device that cannot be opened or a chosen side that does not open, and the set-up kept as the
// saved one when nothing opens.

#include "HostTestSupport.h"
#include "PluginProcessor.h"
#include "TARNAudioDeviceSelectorComponent.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <cstdlib>
#include <vector>

using namespace hosttest;
using Selector = AudioDeviceSettingsPanel::TARNChannelSelectorDropBox;
using Map = std::array<int, 6>;
using Rect = juce::Rectangle<int>;

namespace
{
    const Map allNone { -1, -1, -1, -1, -1, -1 };
    const Map identity { 0, 1, 2, 3, 4, 5 };
    const Rect absent {};

    juce::String mapText (const int32_t* v)
    {
        juce::StringArray parts;
        for (int i = 0; i < 6; ++i)
            parts.add (juce::String (v[i]));
        return "{" + parts.joinIntoString (",") + "}";
    }

    juce::String mapText (const Map& m) { return mapText (m.data()); }

    enum class Types
    {
        separate,           // "Fake": separate input and output devices
        twoTypes,           // "Fake" and "Combo"
        combined,           // "Combo" only: one device for both directions
        withFailingTypes,   // "Fake", "Combo", "Held" (whose only device another program holds), "Empty"
                            // (no devices) and "Deaf" (its only device has no inputs)
    };

    std::vector<FakeDeviceSpec> comboDevices()
    {
        std::vector<FakeDeviceSpec> devices;
        devices.push_back (deviceSpec ("Quad", 4, 4));
        devices.push_back (deviceSpec ("Six"));
        return devices;
    }

    std::unique_ptr<juce::AudioDeviceManager> managerFor (Types types)
    {
        std::vector<std::unique_ptr<FakeDeviceType>> list;

        if (types != Types::combined)
            list.push_back (std::make_unique<FakeDeviceType> ("Fake", true, standardDevices()));

        if (types != Types::separate)
            list.push_back (std::make_unique<FakeDeviceType> ("Combo", false, comboDevices()));

        if (types == Types::withFailingTypes)
        {
            auto held = deviceSpec ("Held");
            held.creationError = "Held is in use by another program";
            list.push_back (std::make_unique<FakeDeviceType> ("Held", false, std::vector<FakeDeviceSpec> { held }));
            list.push_back (std::make_unique<FakeDeviceType> ("Empty", true, std::vector<FakeDeviceSpec>()));
            list.push_back (std::make_unique<FakeDeviceType> ("Deaf", true, std::vector<FakeDeviceSpec> { deviceSpec ("Deaf", 0, 6) }));
        }

        return makeManager (std::move (list));
    }

    /** The dialog as the main window builds it: 615 x 610, the meter's channel counts as bounds. */
    struct DialogHarness
    {
        DialogHarness (Types types, bool withProcessor, int maxInputs = 6,
                       const Map& storedIn = allNone, const Map& storedOut = allNone,
                       const juce::String& inDevice = "Six", const juce::String& outDevice = "Six")
            : manager (managerFor (types)),
              processor (std::make_unique<OstrelAudioProcessor>())
        {
            EXPECT_EQ (openDevices (*manager, inDevice, outDevice), juce::String());

            if (withProcessor)
            {
                processor->saveNewInputStateVector (storedIn.data());
                processor->saveNewOutputStateVector (storedOut.data());
            }

            opensBeforeDialog = opens();
            dialog = std::make_unique<TARNAudioDeviceSelectorComponent> (*manager, maxInputs, maxInputs, 6, 6, false, false,
                                                                         withProcessor ? processor.get() : nullptr);
            dialog->setSize (615, 610);
            drainMessages();
        }

        ~DialogHarness()
        {
            dialog.reset();
            drainMessages (2);
            manager.reset();
        }

        AudioDeviceSettingsPanel& panel() const { return *dialog->getSettingsPanel(); }

        /** Picks an item by its text, as the user does in the drop-down list. */
        static void choose (juce::ComboBox& combo, const juce::String& text)
        {
            for (int i = 0; i < combo.getNumItems(); ++i)
                if (combo.getItemText (i) == text)
                {
                    combo.setSelectedId (combo.getItemId (i));
                    return;
                }

            ADD_FAILURE() << "no item " << text;
        }

        juce::String activeInputs() const
        {
            auto* d = manager->getCurrentAudioDevice();
            return d != nullptr ? bitsText (d->getActiveInputChannels()) : "no device";
        }

        juce::String activeOutputs() const
        {
            auto* d = manager->getCurrentAudioDevice();
            return d != nullptr ? bitsText (d->getActiveOutputChannels()) : "no device";
        }

        /** How often the test types' devices were opened so far. */
        size_t opens() const
        {
            size_t n = 0;

            for (int i = 0; fakeType (*manager, i) != nullptr; ++i)
                n += fakeType (*manager, i)->opens.size();

            return n;
        }

        AlertCapture alerts;
        LogCapture log;
        std::unique_ptr<juce::AudioDeviceManager> manager;
        std::unique_ptr<OstrelAudioProcessor> processor;
        std::unique_ptr<TARNAudioDeviceSelectorComponent> dialog;
        size_t opensBeforeDialog = 0;
    };

    /** The device warning shown, with the given message, or none for an empty one. */
    void expectAlert (const DialogHarness& h, const juce::String& message)
    {
        if (message.isEmpty())
        {
            EXPECT_TRUE (h.alerts.alerts.empty()) << h.alerts.alerts.front().message;
            return;
        }

        ASSERT_EQ (h.alerts.alerts.size(), 1u);
        EXPECT_EQ (h.alerts.alerts[0].title, "Error when trying to open audio device!");
        EXPECT_EQ (h.alerts.alerts[0].message, message);
    }

    Rect boundsOf (const juce::Component* c) { return c != nullptr ? c->getBounds() : absent; }

    void expectStyledCombo (const juce::ComboBox& combo)
    {
        EXPECT_NE (dynamic_cast<const OstrelLookAndFeel*> (&combo.getLookAndFeel()), nullptr);
        EXPECT_EQ (combo.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xffd8d8d8));
        EXPECT_EQ (combo.findColour (juce::ComboBox::outlineColourId), juce::Colour (0xff3e454d));
        EXPECT_EQ (combo.findColour (juce::ComboBox::buttonColourId), juce::Colour (0xff3e454d));
        EXPECT_EQ (combo.findColour (juce::ComboBox::arrowColourId), juce::Colour (0xff3a93dd));
        EXPECT_TRUE (combo.isVisible());
    }

    void expectCaption (const juce::Label* label, const juce::ComboBox* combo, const juce::String& text)
    {
        ASSERT_NE (label, nullptr) << text;
        EXPECT_EQ (label->getText(), text);
        EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colours::white) << text;
        EXPECT_EQ (label->getAttachedComponent(), combo) << text;
        EXPECT_TRUE (label->isAttachedOnLeft()) << text;
        EXPECT_EQ (label->getRight(), combo->getX()) << text;
        EXPECT_EQ (label->getY(), combo->getY()) << text;
        EXPECT_EQ (label->getHeight(), combo->getHeight()) << text;
    }
}

//==============================================================================
struct LayoutCase
{
    const char* name;
    Types types;
    int maxInputs;
    bool deviceFailsToOpen;     // the user picks an output device that cannot be opened first
    Rect typeCombo, panel, inputDevice, outputDevice, sampleRate, bufferSize, inputSelector, outputSelector;

    friend void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.name; }
};

class DialogLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P (DialogLayout, BoundsOfEveryControl)
{
    const auto& c = GetParam();
    DialogHarness h (c.types, true, c.maxInputs);

    if (c.deviceFailsToOpen)
    {
        DialogHarness::choose (*h.panel().getOutputDeviceCombo(), "Busy");
        drainMessages();
        ASSERT_EQ (h.manager->getCurrentAudioDevice(), nullptr);
        EXPECT_EQ (h.panel().getOutputDeviceCombo()->getSelectedId(), 0);
        EXPECT_EQ (h.panel().getOutputDeviceCombo()->getText(), juce::String());

        if (auto* in = h.panel().getInputDeviceCombo())
        {
            EXPECT_EQ (in->getSelectedId(), 0);
            EXPECT_EQ (in->getText(), juce::String());
        }
    }

    auto& p = h.panel();
    EXPECT_EQ (boundsOf (h.dialog->getTypeCombo()), c.typeCombo);
    EXPECT_EQ ((h.dialog->getTypeLabel() != nullptr), ! c.typeCombo.isEmpty());
    EXPECT_EQ (p.getBounds(), c.panel);
    EXPECT_EQ (boundsOf (p.getInputDeviceCombo()), c.inputDevice);
    EXPECT_EQ (boundsOf (p.getOutputDeviceCombo()), c.outputDevice);
    EXPECT_EQ (boundsOf (p.getSampleRateCombo()), c.sampleRate);
    EXPECT_EQ (boundsOf (p.getBufferSizeCombo()), c.bufferSize);
    EXPECT_EQ ((p.getSampleRateLabel() != nullptr), ! c.sampleRate.isEmpty());
    EXPECT_EQ ((p.getBufferSizeLabel() != nullptr), ! c.bufferSize.isEmpty());
    EXPECT_EQ (boundsOf (p.getInputChannelSelector()), c.inputSelector);
    EXPECT_EQ (boundsOf (p.getOutputChannelSelector()), c.outputSelector);
    EXPECT_EQ (p.getLowestY() + 4, c.panel.getHeight());

    for (auto* selector : { p.getInputChannelSelector(), p.getOutputChannelSelector() })
    {
        ASSERT_NE (selector, nullptr);
        for (int slot = 0; slot < 6; ++slot)
            EXPECT_EQ (selector->getSlotCombo (slot)->getBounds(), Rect (55, slot * 30, 203, 24)) << "slot " << slot;
    }

    // The output selector was added first, so the input selector lies over it.
    EXPECT_LT (p.getIndexOfChildComponent (p.getOutputChannelSelector()),
               p.getIndexOfChildComponent (p.getInputChannelSelector()));
}

INSTANTIATE_TEST_SUITE_P (
    Table, DialogLayout,
    ::testing::Values (
        LayoutCase { "OneTypeWithInputs", Types::separate, 6, false,
                     absent, { 0, 15, 615, 334 }, { 105, 0, 203, 24 }, { 369, 0, 203, 24 },
                     { 105, 30, 203, 24 }, { 105, 60, 203, 24 }, { 49, 90, 406, 240 }, { 314, 90, 406, 240 } },
        LayoutCase { "TwoTypesShowTheTypeChooser", Types::twoTypes, 6, false,
                     { 215, 15, 184, 24 }, { 0, 57, 615, 334 }, { 105, 0, 203, 24 }, { 369, 0, 203, 24 },
                     { 105, 30, 203, 24 }, { 105, 60, 203, 24 }, { 49, 90, 406, 240 }, { 314, 90, 406, 240 } },
        LayoutCase { "TypeWithoutSeparateInputs", Types::combined, 6, false,
                     absent, { 0, 15, 615, 304 }, absent, { 369, 0, 203, 24 },
                     { 105, 0, 203, 24 }, { 105, 30, 203, 24 }, { 49, 60, 406, 240 }, { 314, 60, 406, 240 } },
        LayoutCase { "MeterWithoutInputsHasNoInputDeviceCombo", Types::separate, 0, false,
                     absent, { 0, 15, 615, 304 }, absent, { 369, 0, 203, 24 },
                     { 105, 0, 203, 24 }, { 105, 30, 203, 24 }, { 49, 60, 406, 240 }, { 314, 60, 406, 240 } },
        LayoutCase { "NoOpenDeviceKeepsTheSelectors", Types::separate, 6, true,
                     absent, { 0, 15, 615, 274 }, { 105, 0, 203, 24 }, { 369, 0, 203, 24 },
                     absent, absent, { 49, 30, 406, 240 }, { 314, 30, 406, 240 } },
        LayoutCase { "NoOpenDeviceNoInputCombo", Types::separate, 0, true,
                     absent, { 0, 15, 615, 244 }, absent, { 369, 0, 203, 24 },
                     absent, absent, { 49, 0, 406, 240 }, { 314, 0, 406, 240 } }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (AudioSettingsDialog, CaptionsFontsColoursAndItems)
{
    DialogHarness h (Types::twoTypes, true, 6, identity, identity, "Eight", "Stereo");
    auto& p = h.panel();

    // The type chooser: the manager's types in order, the current one selected, framework looks.
    auto& typeCombo = *h.dialog->getTypeCombo();
    ASSERT_EQ (typeCombo.getNumItems(), 2);
    EXPECT_EQ (typeCombo.getItemText (0), "Fake");
    EXPECT_EQ (typeCombo.getItemId (0), 1);
    EXPECT_EQ (typeCombo.getItemText (1), "Combo");
    EXPECT_EQ (typeCombo.getItemId (1), 2);
    EXPECT_EQ (typeCombo.getSelectedId(), 1);
    EXPECT_EQ (dynamic_cast<OstrelLookAndFeel*> (&typeCombo.getLookAndFeel()), nullptr);
    EXPECT_FALSE (typeCombo.isColourSpecified (juce::ComboBox::backgroundColourId));

    auto& typeLabel = *h.dialog->getTypeLabel();
    EXPECT_EQ (typeLabel.getText(), "Audio device type:");
    EXPECT_EQ (typeLabel.getJustificationType(), juce::Justification (juce::Justification::centredRight));
    EXPECT_EQ (typeLabel.getAttachedComponent(), &typeCombo);
    EXPECT_FALSE (typeLabel.isColourSpecified (juce::Label::textColourId));
    EXPECT_EQ (typeLabel.getFont(), juce::Font());

    // The panel's four combos and their captions.
    for (auto* combo : { p.getInputDeviceCombo(), p.getOutputDeviceCombo(), p.getSampleRateCombo(), p.getBufferSizeCombo() })
    {
        ASSERT_NE (combo, nullptr);
        expectStyledCombo (*combo);
    }

    expectCaption (p.getOutputDeviceLabel(), p.getOutputDeviceCombo(), "Output:");
    expectCaption (p.getInputDeviceLabel(), p.getInputDeviceCombo(), "Input:");
    expectCaption (p.getSampleRateLabel(), p.getSampleRateCombo(), "Sample rate:");
    expectCaption (p.getBufferSizeLabel(), p.getBufferSizeCombo(), "Audio buffer size:");
    EXPECT_EQ (p.getOutputDeviceLabel()->getFont(), juce::Font (14.0f, juce::Font::plain));
    EXPECT_EQ (p.getInputDeviceLabel()->getFont(), juce::Label().getFont());

    // Device lists in the type's order, ids from 1, no none entry; the open devices selected.
    for (auto* combo : { p.getInputDeviceCombo(), p.getOutputDeviceCombo() })
    {
        ASSERT_EQ (combo->getNumItems(), 7);
        EXPECT_EQ (combo->getItemText (0), "Six");
        EXPECT_EQ (combo->getItemId (0), 1);
        EXPECT_EQ (combo->getItemText (6), "ZeroRate");
        EXPECT_EQ (combo->getItemId (6), 7);
    }

    EXPECT_EQ (p.getInputDeviceCombo()->getText(), "Eight");
    EXPECT_EQ (p.getInputDeviceCombo()->getSelectedId(), 3);
    EXPECT_EQ (p.getOutputDeviceCombo()->getText(), "Stereo");
    EXPECT_EQ (p.getOutputDeviceCombo()->getSelectedId(), 2);

    // Each selector lists its own side of the open device.
    EXPECT_EQ (p.getInputChannelSelector()->getChannelNames().size(), 8);
    EXPECT_EQ (p.getOutputChannelSelector()->getChannelNames().joinIntoString (","), "Stereo out 1,Stereo out 2");
    EXPECT_EQ (p.getInputChannelSelector()->getDropType(), Selector::inputDrop);
    EXPECT_EQ (p.getOutputChannelSelector()->getDropType(), Selector::outputDrop);
}

TEST (AudioSettingsDialog, DeviceCaptionForATypeWithoutSeparateInputs)
{
    DialogHarness h (Types::combined, true);
    expectCaption (h.panel().getOutputDeviceLabel(), h.panel().getOutputDeviceCombo(), "Device:");
    EXPECT_EQ (h.panel().getOutputDeviceLabel()->getFont(), juce::Font (14.0f, juce::Font::plain));
    EXPECT_EQ (h.panel().getInputDeviceCombo(), nullptr);
    EXPECT_EQ (h.panel().getOutputDeviceCombo()->getText(), "Six");
}

//==============================================================================
TEST (AudioSettingsPanel, BufferSizeTexts)
{
    struct Row { int size; double rate; const char* text; };
    const Row rows[] = {
        { 512, 44100.0, "512 samples (11.6 ms)" },
        { 256, 48000.0, "256 samples (5.3 ms)" },
        { 480, 48000.0, "480 samples (10.0 ms)" },
        { 12, 48000.0, "12 samples (0.3 ms)" },        // exactly 0.25 ms: the half goes up
        { 36, 48000.0, "36 samples (0.8 ms)" },        // exactly 0.75 ms
        { 480, 0.0, "480 samples (10.0 ms)" },         // no rate yet: counted at 48000 Hz
        { 1, 96000.0, "1 samples (0.0 ms)" },
        { 4096, 44100.0, "4096 samples (92.9 ms)" },
    };

    for (auto& r : rows)
        EXPECT_EQ (AudioDeviceSettingsPanel::bufferSizeText (r.size, r.rate), r.text) << r.size << " at " << r.rate;
}

struct RateCase
{
    const char* name;
    const char* device;
    int chosenRate;                         // 0: keep the device's rate
    std::vector<const char*> rateTexts;
    int selectedRate;                       // 0: nothing selected
    std::vector<const char*> sizeTexts;
    int selectedSize;

    friend void PrintTo (const RateCase& c, std::ostream* os) { *os << c.name; }
};

class RateAndSizeLists : public ::testing::TestWithParam<RateCase> {};

TEST_P (RateAndSizeLists, ItemsIdsAndSelection)
{
    const auto& c = GetParam();
    DialogHarness h (Types::separate, true, 6, identity, identity, c.device, c.device);

    if (c.chosenRate != 0)
    {
        h.panel().getSampleRateCombo()->setSelectedId (c.chosenRate);
        drainMessages();
    }

    auto& rates = *h.panel().getSampleRateCombo();
    auto& sizes = *h.panel().getBufferSizeCombo();

    ASSERT_EQ (rates.getNumItems(), (int) c.rateTexts.size());
    for (int i = 0; i < rates.getNumItems(); ++i)
    {
        EXPECT_EQ (rates.getItemText (i), c.rateTexts[(size_t) i]);
        EXPECT_EQ (rates.getItemId (i), juce::String (c.rateTexts[(size_t) i]).getIntValue());
    }

    ASSERT_EQ (sizes.getNumItems(), (int) c.sizeTexts.size());
    for (int i = 0; i < sizes.getNumItems(); ++i)
    {
        EXPECT_EQ (sizes.getItemText (i), c.sizeTexts[(size_t) i]);
        EXPECT_EQ (sizes.getItemId (i), juce::String (c.sizeTexts[(size_t) i]).getIntValue());
    }

    EXPECT_EQ (rates.getSelectedId(), c.selectedRate);
    EXPECT_EQ (sizes.getSelectedId(), c.selectedSize);
    EXPECT_TRUE (h.alerts.alerts.empty());
}

INSTANTIATE_TEST_SUITE_P (
    Table, RateAndSizeLists,
    ::testing::Values (
        RateCase { "DefaultRate", "Six", 0,
                   { "44100 Hz", "48000 Hz", "96000 Hz" }, 48000,
                   { "12 samples (0.3 ms)", "256 samples (5.3 ms)", "480 samples (10.0 ms)", "512 samples (10.7 ms)" }, 512 },
        RateCase { "ChosenRateRelabelsTheSizes", "Six", 44100,
                   { "44100 Hz", "48000 Hz", "96000 Hz" }, 44100,
                   { "12 samples (0.3 ms)", "256 samples (5.8 ms)", "480 samples (10.9 ms)", "512 samples (11.6 ms)" }, 512 },
        RateCase { "TwoRatesTwoSizes", "Stereo", 0,
                   { "44100 Hz", "48000 Hz" }, 48000,
                   { "256 samples (5.3 ms)", "512 samples (10.7 ms)" }, 512 },
        RateCase { "ZeroCurrentRateCountsAt48k", "ZeroRate", 0,
                   { "44100 Hz" }, 0,
                   { "480 samples (10.0 ms)", "12 samples (0.3 ms)" }, 480 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
enum class Action
{
    chooseInputDevice,
    chooseOutputDevice,
    chooseRate,
    chooseSize,
    outputDeviceVanishes,
};

struct ActionCase
{
    const char* name;
    Types types;
    bool withProcessor;
    const char* inDevice;
    const char* outDevice;
    Map storedIn, storedOut;
    Action action;
    const char* argument;                   // device name, or rate / size in decimal
    Map in, out;                            // the meter's maps afterwards
    const char* activeIn;                   // the device's active channels afterwards
    const char* activeOut;
    const char* alert;                      // the warning's message, or empty for none
    int rate, size;                         // the device's rate and size afterwards (0: not checked)

    friend void PrintTo (const ActionCase& c, std::ostream* os) { *os << c.name; }
};

class DeviceActions : public ::testing::TestWithParam<ActionCase> {};

TEST_P (DeviceActions, MapsActiveChannelsAndWarning)
{
    const auto& c = GetParam();
    DialogHarness h (c.types, c.withProcessor, 6, c.storedIn, c.storedOut, c.inDevice, c.outDevice);
    juce::Component::SafePointer<AudioDeviceSettingsPanel> panelBefore (h.dialog->getSettingsPanel());
    ASSERT_NE (panelBefore, nullptr);
    ASSERT_TRUE (h.alerts.alerts.empty());

    auto& p = h.panel();

    switch (c.action)
    {
        case Action::chooseInputDevice:   DialogHarness::choose (*p.getInputDeviceCombo(), c.argument); break;
        case Action::chooseOutputDevice:  DialogHarness::choose (*p.getOutputDeviceCombo(), c.argument); break;
        case Action::chooseRate:          p.getSampleRateCombo()->setSelectedId (juce::String (c.argument).getIntValue()); break;
        case Action::chooseSize:          p.getBufferSizeCombo()->setSelectedId (juce::String (c.argument).getIntValue()); break;
        case Action::outputDeviceVanishes: fakeType (*h.manager)->removeDevice (c.argument); break;
    }

    drainMessages();

    EXPECT_EQ (h.dialog->getSettingsPanel(), panelBefore.getComponent()) << "a change within the type keeps the panel";

    if (c.withProcessor)
    {
        EXPECT_EQ (mapText (h.processor->inputStateVector), mapText (c.in));
        EXPECT_EQ (mapText (h.processor->outputStateVector), mapText (c.out));
    }
    else
    {
        EXPECT_EQ (mapText (h.processor->inputStateVector), mapText (allNone));
        EXPECT_EQ (mapText (h.processor->outputStateVector), mapText (allNone));
    }

    EXPECT_EQ (h.activeInputs(), c.activeIn);
    EXPECT_EQ (h.activeOutputs(), c.activeOut);

    expectAlert (h, c.alert);

    // A side that does not open is logged as well.
    if (juce::String (c.alert).startsWith ("Could not open"))
    {
        EXPECT_TRUE (h.log.lines.joinIntoString ("\n").contains (c.alert)) << h.log.lines.joinIntoString ("\n");
    }

    if (auto* device = h.manager->getCurrentAudioDevice())
    {
        if (c.rate != 0)
        {
            EXPECT_EQ (device->getCurrentSampleRate(), c.rate);
        }

        if (c.size != 0)
        {
            EXPECT_EQ (device->getCurrentBufferSizeSamples(), c.size);
        }

        // The device combos name what is open.
        if (auto* fake = dynamic_cast<FakeDevice*> (device))
        {
            if (auto* in = h.panel().getInputDeviceCombo())
            {
                EXPECT_EQ (in->getText(), fake->inputName);
            }

            EXPECT_EQ (h.panel().getOutputDeviceCombo()->getText(), fake->outputName);
        }
    }

    EXPECT_FALSE (h.log.lines.contains ("Cannot set this channel layout!"));
}

namespace
{
    const Map sparseIn { 5, 4, 3, -1, -1, -1 };
    const Map sparseOut { 2, -1, -1, -1, -1, -1 };
}

INSTANTIATE_TEST_SUITE_P (
    Table, DeviceActions,
    ::testing::Values (
        ActionCase { "InputDeviceResetsOnlyTheInputMap", Types::separate, true, "Six", "Six", sparseIn, sparseOut,
                     Action::chooseInputDevice, "Eight", identity, sparseOut, "{0,1,2,3,4,5}", "{2}", "", 0, 0 },
        ActionCase { "OutputDeviceResetsOnlyTheOutputMap", Types::separate, true, "Six", "Six", sparseIn, sparseOut,
                     Action::chooseOutputDevice, "Stereo", sparseIn, identity, "{3,4,5}", "{0,1}", "", 0, 0 },
        ActionCase { "TwoChannelInputDevice", Types::separate, true, "Six", "Six", sparseIn, sparseOut,
                     Action::chooseInputDevice, "Stereo", identity, sparseOut, "{0,1}", "{2}", "", 0, 0 },
        // A device chosen as input that has no inputs: the side did not open. The device (which
        // would run its output alone) is closed, and the routing stays with the device the saved
        // set-up names.
        ActionCase { "AnInputDeviceWithoutInputsIsReported", Types::separate, true, "Six", "Six", sparseIn, sparseOut,
                     Action::chooseInputDevice, "NoInputs", sparseIn, sparseOut, "no device", "no device",
                     "Could not open input device \"NoInputs\": it has no input channels", 0, 0 },
        // A device that does not open leaves the routing to the device the saved set-up names.
        ActionCase { "AFailedOpenKeepsTheRoutingAndWarns", Types::separate, true, "Six", "Six", sparseIn, sparseOut,
                     Action::chooseOutputDevice, "Busy", sparseIn, sparseOut, "no device", "no device",
                     "Busy is in use by another program", 0, 0 },
        // A rate or size keeps the channels the device runs (here those it was opened with).
        ActionCase { "SampleRateResetsNothing", Types::separate, true, "Six", "Six", sparseIn, sparseOut,
                     Action::chooseRate, "96000", sparseIn, sparseOut, "{0,1,2,3,4,5}", "{0,1,2,3,4,5}", "", 96000, 512 },
        ActionCase { "BufferSizeResetsNothing", Types::separate, true, "Six", "Six", sparseIn, sparseOut,
                     Action::chooseSize, "256", sparseIn, sparseOut, "{0,1,2,3,4,5}", "{0,1,2,3,4,5}", "", 48000, 256 },
        // The framework replaces the vanished device by itself; the maps stay and the dialog sets
        // nothing up.
        ActionCase { "VanishedDeviceResetsNothing", Types::separate, true, "Six", "Eight", sparseIn, { 3, -1, -1, -1, -1, -1 },
                     Action::outputDeviceVanishes, "Eight", sparseIn, { 3, -1, -1, -1, -1, -1 }, "{0,1,2,3,4,5}", "{0,1,2,3,4,5}", "", 0, 0 },
        ActionCase { "SingleDeviceTypeResetsOnlyTheOutputMap", Types::combined, true, "Six", "Six", { 3, 1, -1, -1, -1, -1 }, { 5, -1, -1, -1, -1, -1 },
                     Action::chooseOutputDevice, "Quad", { 3, 1, -1, -1, -1, -1 }, identity, "{1,3}", "{0,1,2,3}", "", 0, 0 },
        ActionCase { "NoProcessorDeviceChange", Types::separate, false, "Six", "Six", allNone, allNone,
                     Action::chooseInputDevice, "Eight", allNone, allNone, "{0,1,2,3,4,5}", "{0,1,2,3,4,5}", "", 0, 0 },
        ActionCase { "NoProcessorFailedOpenWarns", Types::separate, false, "Six", "Six", allNone, allNone,
                     Action::chooseOutputDevice, "Busy", allNone, allNone, "no device", "no device",
                     "Busy is in use by another program", 0, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (AudioSettingsDialog, InputAndOutputSelectorsAreIndependent)
{
    DialogHarness h (Types::separate, true, 6, identity, identity);
    auto& in = *h.panel().getInputChannelSelector();
    auto& out = *h.panel().getOutputChannelSelector();

    in.getSlotCombo (0)->setSelectedId (-1);
    drainMessages();

    EXPECT_EQ (mapText (h.processor->inputStateVector), "{-1,1,2,3,4,5}");
    EXPECT_EQ (mapText (h.processor->outputStateVector), "{0,1,2,3,4,5}");
    EXPECT_EQ (h.activeInputs(), "{1,2,3,4,5}");
    EXPECT_EQ (h.activeOutputs(), "{0,1,2,3,4,5}");

    for (int slot = 1; slot < 6; ++slot)
    {
        EXPECT_TRUE (in.getSlotCombo (slot)->isItemEnabled (1)) << "input channel 0 is free again";
        EXPECT_FALSE (out.getSlotCombo (slot)->isItemEnabled (1)) << "output channel 0 is still taken by L";
    }
}

TEST (AudioSettingsDialog, ChoosingATypeBuildsAFreshPanel)
{
    DialogHarness h (Types::twoTypes, true, 6, identity, identity);
    juce::Component::SafePointer<AudioDeviceSettingsPanel> panelBefore (h.dialog->getSettingsPanel());

    h.dialog->getTypeCombo()->setSelectedId (2);
    drainMessages();

    auto* panelAfter = h.dialog->getSettingsPanel();
    ASSERT_NE (panelAfter, nullptr);
    EXPECT_EQ (panelBefore.getComponent(), nullptr) << "the old panel is gone";
    EXPECT_EQ (h.manager->getCurrentAudioDeviceType(), "Combo");
    EXPECT_EQ (h.dialog->getTypeCombo()->getSelectedId(), 2);
    EXPECT_EQ (panelAfter->getOutputDeviceLabel()->getText(), "Device:");
    EXPECT_EQ (panelAfter->getOutputDeviceCombo()->getText(), "Quad");
    EXPECT_EQ (panelAfter->getBounds(), Rect (0, 57, 615, 304));
    EXPECT_EQ (panelAfter->getInputChannelSelector()->getChannelNames().size(), 4);
}

//==============================================================================
// Choosing a device type is choosing its default devices: each side keeps its routing only on the
// device the saved set-up names, and starts from the identity routing on any other; the devices
// open once, with the channels of the routing; a device that fails to open is reported as in the
// panel, with the device manager's error text. A switch that opens no device (one that fails, a
// side that does not open, a type without devices) leaves the routing and the saved set-up to the
// devices before it, so that switching back keeps their routing; only devices that open replace
// them, and switching back then starts from the identity routing.
struct TypeSwitchCase
{
    const char* name;
    bool withProcessor;
    bool switchedElsewhereFirst;    // "Combo" made current by other code, not as the user's choice
    const char* chosenType;
    Map in, out;                    // the meter's maps afterwards
    std::vector<const char*> opens; // the open calls of the chosen type: "inputs outputs"
    const char* activeIn;
    const char* activeOut;
    const char* alert;
    const char* savedType;          // the saved set-up's type afterwards
    bool switchesBack;              // then back to "Fake" (its default device "Six" both ways)
    Map backIn, backOut;            // the meter's maps after that
    const char* backActiveIn;
    const char* backActiveOut;

    friend void PrintTo (const TypeSwitchCase& c, std::ostream* os) { *os << c.name; }
};

class DeviceTypeSwitches : public ::testing::TestWithParam<TypeSwitchCase> {};

TEST_P (DeviceTypeSwitches, RoutingOpensAndWarning)
{
    const auto& c = GetParam();
    const Map storedIn { 5, 4, 3, -1, -1, -1 };
    const Map storedOut { 2, -1, -1, -1, -1, -1 };
    DialogHarness h (Types::withFailingTypes, c.withProcessor, 6, storedIn, storedOut);

    // The saved set-up names "Six" (the default device of "Fake") once the user chose it.
    ASSERT_EQ (openDevices (*h.manager, "Eight", "Eight"), juce::String());
    ASSERT_EQ (openDevices (*h.manager, "Six", "Six"), juce::String());
    drainMessages();

    // (The framework waits 1.5 s after closing the old type's device.)
    if (c.switchedElsewhereFirst)
    {
        h.manager->setCurrentAudioDeviceType ("Combo", false);
        drainMessages();
        ASSERT_EQ (h.manager->getCurrentAudioDeviceType(), "Combo");
        ASSERT_EQ (h.manager->createStateXml()->getStringAttribute ("deviceType"), "Fake");
    }

    auto& typeCombo = *h.dialog->getTypeCombo();
    int typeIndex = 0;

    while (typeIndex < 5 && fakeType (*h.manager, typeIndex)->getTypeName() != c.chosenType)
        ++typeIndex;

    auto* chosenType = fakeType (*h.manager, typeIndex);
    ASSERT_NE (chosenType, nullptr);
    chosenType->opens.clear();

    typeCombo.setSelectedId (typeIndex + 1);
    drainMessages();

    EXPECT_EQ (h.manager->getCurrentAudioDeviceType(), c.chosenType);
    ASSERT_NE (h.dialog->getSettingsPanel(), nullptr);

    if (c.withProcessor)
    {
        EXPECT_EQ (mapText (h.processor->inputStateVector), mapText (c.in));
        EXPECT_EQ (mapText (h.processor->outputStateVector), mapText (c.out));
    }
    else
    {
        EXPECT_EQ (mapText (h.processor->inputStateVector), mapText (allNone));
    }

    juce::StringArray opens;

    for (auto& call : chosenType->opens)
        opens.add (bitsText (call.inputs) + " " + bitsText (call.outputs));

    EXPECT_EQ (opens.joinIntoString (" | "), juce::StringArray (c.opens.data(), (int) c.opens.size()).joinIntoString (" | "));
    EXPECT_EQ (h.activeInputs(), c.activeIn);
    EXPECT_EQ (h.activeOutputs(), c.activeOut);

    expectAlert (h, c.alert);

    EXPECT_FALSE (h.log.lines.contains ("Cannot set this channel layout!"));

    // What the main window would save at quit.
    const auto saved = SavedDeviceSetup::of (*h.manager);
    ASSERT_NE (saved, nullptr);
    EXPECT_EQ (saved->getStringAttribute ("deviceType"), c.savedType);

    if (! c.switchesBack)
        return;

    h.alerts.alerts.clear();
    typeCombo.setSelectedId (1);
    drainMessages();

    ASSERT_EQ (h.manager->getCurrentAudioDeviceType(), "Fake");
    EXPECT_EQ (mapText (h.processor->inputStateVector), mapText (c.backIn));
    EXPECT_EQ (mapText (h.processor->outputStateVector), mapText (c.backOut));
    EXPECT_EQ (h.activeInputs(), c.backActiveIn);
    EXPECT_EQ (h.activeOutputs(), c.backActiveOut);
    expectAlert (h, "");
    EXPECT_EQ (SavedDeviceSetup::of (*h.manager)->getStringAttribute ("audioInputDeviceName"), "Six");
}

INSTANTIATE_TEST_SUITE_P (
    Table, DeviceTypeSwitches,
    ::testing::Values (
        TypeSwitchCase { "AnotherTypesDevicesStartFromTheIdentityRouting", true, false, "Combo", identity, identity,
                         { "{0,1,2,3,4,5} {0,1,2,3,4,5}" }, "{0,1,2,3}", "{0,1,2,3}", "", "Combo",
                         true, identity, identity, "{0,1,2,3,4,5}", "{0,1,2,3,4,5}" },
        TypeSwitchCase { "TheDevicesTheSavedSetUpNamesKeepTheirRouting", true, true, "Fake",
                         { 5, 4, 3, -1, -1, -1 }, { 2, -1, -1, -1, -1, -1 }, { "{3,4,5} {2}" }, "{3,4,5}", "{2}", "", "Fake",
                         false, {}, {}, "", "" },
        TypeSwitchCase { "AFailedOpenIsReportedAndKeepsTheRouting", true, false, "Held",
                         { 5, 4, 3, -1, -1, -1 }, { 2, -1, -1, -1, -1, -1 },
                         {}, "no device", "no device", "Held is in use by another program", "Fake",
                         true, { 5, 4, 3, -1, -1, -1 }, { 2, -1, -1, -1, -1, -1 }, "{3,4,5}", "{2}" },
        TypeSwitchCase { "ATypeWithoutDevicesOpensNothingAndKeepsTheRouting", true, false, "Empty",
                         { 5, 4, 3, -1, -1, -1 }, { 2, -1, -1, -1, -1, -1 },
                         {}, "no device", "no device", "", "Fake",
                         true, { 5, 4, 3, -1, -1, -1 }, { 2, -1, -1, -1, -1, -1 }, "{3,4,5}", "{2}" },
        TypeSwitchCase { "ASideThatDoesNotOpenIsReportedAndKeepsTheRouting", true, false, "Deaf",
                         { 5, 4, 3, -1, -1, -1 }, { 2, -1, -1, -1, -1, -1 },
                         { "{0,1,2,3,4,5} {0,1,2,3,4,5}" }, "no device", "no device",
                         "Could not open input device \"Deaf\": it has no input channels", "Fake",
                         true, { 5, 4, 3, -1, -1, -1 }, { 2, -1, -1, -1, -1, -1 }, "{3,4,5}", "{2}" },
        TypeSwitchCase { "NoMeterOpensTheDefaultChannels", false, false, "Combo", allNone, allNone,
                         { "{0,1,2,3,4,5} {0,1,2,3,4,5}" }, "{0,1,2,3}", "{0,1,2,3}", "", "Combo",
                         false, {}, {}, "", "" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (AudioSettingsDialog, ChoosingTheCurrentTypeAgainReplacesThePanel)
{
    DialogHarness h (Types::twoTypes, true, 6, identity, identity);
    juce::Component::SafePointer<AudioDeviceSettingsPanel> panelBefore (h.dialog->getSettingsPanel());

    h.dialog->comboBoxChanged (h.dialog->getTypeCombo());
    drainMessages();

    ASSERT_NE (h.dialog->getSettingsPanel(), nullptr);
    EXPECT_EQ (panelBefore.getComponent(), nullptr) << "the old panel is gone";
    EXPECT_EQ (h.manager->getCurrentAudioDeviceType(), "Fake");
    EXPECT_EQ (mapText (h.processor->inputStateVector), mapText (identity));
    EXPECT_EQ (h.activeInputs(), "{0,1,2,3,4,5}");
}

TEST (AudioSettingsDialog, NoCurrentTypeMeansNoPanel)
{
    juce::AudioDeviceManager manager;
    manager.addAudioDeviceType (std::make_unique<FakeDeviceType> ("Fake", true, standardDevices()));
    manager.addAudioDeviceType (std::make_unique<FakeDeviceType> ("Combo", false, comboDevices()));

    TARNAudioDeviceSelectorComponent dialog (manager, 6, 6, 6, 6, false, false, nullptr);
    dialog.setSize (615, 610);

    EXPECT_EQ (dialog.getTypeCombo()->getSelectedId(), 0);
    EXPECT_EQ (dialog.getSettingsPanel(), nullptr);
}

TEST (AudioSettingsDialog, PanelHeightFollowsTheDevice)
{
    // The dialog keeps the panel at its own height as that changes with the open device.
    DialogHarness h (Types::separate, true, 6, identity, identity);
    EXPECT_EQ (h.panel().getBounds(), Rect (0, 15, 615, 334));

    DialogHarness::choose (*h.panel().getOutputDeviceCombo(), "Busy");
    drainMessages();
    EXPECT_EQ (h.panel().getBounds(), Rect (0, 15, 615, 274));

    DialogHarness::choose (*h.panel().getOutputDeviceCombo(), "Six");
    drainMessages();
    EXPECT_EQ (h.panel().getBounds(), Rect (0, 15, 615, 334));
    EXPECT_EQ (h.activeOutputs(), "{0,1,2,3,4,5}");
}

//==============================================================================
// Looking sets nothing up: building the dialog, its selectors' asynchronous announcements, the
// rate and size combos refilled at every change broadcast of the device manager, and closing the
// dialog leave the device as it runs (a JACK device would be reopened and lose the connections
// other programs made).
TEST (AudioSettingsDialog, OpeningRefreshingAndClosingSetNothingUp)
{
    DialogHarness h (Types::separate, true, 6, { 5, 4, 3, -1, -1, -1 }, { 2, -1, -1, -1, -1, -1 });
    EXPECT_EQ (h.opens(), h.opensBeforeDialog) << "opening the dialog";

    for (int broadcast = 0; broadcast < 3; ++broadcast)
    {
        h.manager->sendChangeMessage();
        drainMessages();
    }

    EXPECT_EQ (h.opens(), h.opensBeforeDialog) << "change broadcasts and refills";
    EXPECT_EQ (h.panel().getSampleRateCombo()->getText(), "48000 Hz");
    EXPECT_EQ (h.panel().getBufferSizeCombo()->getText(), "512 samples (10.7 ms)");

    h.dialog.reset();
    drainMessages();
    EXPECT_EQ (h.opens(), h.opensBeforeDialog) << "closing the dialog";
    EXPECT_EQ (h.activeInputs(), "{0,1,2,3,4,5}");
    EXPECT_EQ (h.activeOutputs(), "{0,1,2,3,4,5}");
    EXPECT_EQ (mapText (h.processor->inputStateVector), "{5,4,3,-1,-1,-1}");
    EXPECT_EQ (mapText (h.processor->outputStateVector), "{2,-1,-1,-1,-1,-1}");
}

// With no device open both sets of six slots show the meter's routing (every channel unavailable);
// a choice there is kept, and the device chosen next opens with it. Choosing the device the saved
// set-up names keeps that side's routing; another device resets it.
TEST (AudioSettingsDialog, WithoutADeviceTheSlotsShowTheRoutingAndAChoiceThereIsKept)
{
    // (Input "Eight" and output "Six" chosen: the saved set-up names them.)
    DialogHarness h (Types::separate, true, 6, { 5, 1, -1, -1, -1, -1 }, { 3, 0, -1, -1, -1, -1 }, "Eight", "Six");
    ASSERT_NE (h.manager->createStateXml(), nullptr);

    // The input device cannot be opened: nothing runs, and the routing stays that of the devices
    // the saved set-up names.
    DialogHarness::choose (*h.panel().getInputDeviceCombo(), "Busy");
    drainMessages();
    ASSERT_EQ (h.manager->getCurrentAudioDevice(), nullptr);
    ASSERT_EQ (h.alerts.alerts.size(), 1u);
    EXPECT_EQ (mapText (h.processor->inputStateVector), "{5,1,-1,-1,-1,-1}");

    auto* in = h.panel().getInputChannelSelector();
    auto* out = h.panel().getOutputChannelSelector();
    ASSERT_NE (in, nullptr);
    ASSERT_NE (out, nullptr);

    const Map inputs { 5, 1, -1, -1, -1, -1 };
    const Map outputs { 3, 0, -1, -1, -1, -1 };

    for (int slot = 0; slot < 6; ++slot)
    {
        EXPECT_EQ (in->getSlotCombo (slot)->getText(),
                   inputs[(size_t) slot] < 0 ? juce::String ("<< none >>")
                                             : "<< channel " + juce::String (inputs[(size_t) slot] + 1) + " unavailable >>");
        EXPECT_EQ (out->getSlotCombo (slot)->getText(),
                   outputs[(size_t) slot] < 0 ? juce::String ("<< none >>")
                                              : "<< channel " + juce::String (outputs[(size_t) slot] + 1) + " unavailable >>");
        EXPECT_EQ (in->getSlotCombo (slot)->getItemText (0), "<< none >>") << "only none is offered";
    }

    // The user takes R off the input side.
    const auto opensBefore = h.opens();
    in->getSlotCombo (1)->setSelectedId (-1);
    drainMessages();
    EXPECT_EQ (mapText (h.processor->inputStateVector), "{5,-1,-1,-1,-1,-1}");
    EXPECT_EQ (h.opens(), opensBefore);

    // The output device the saved set-up names: its routing stays, and the input device the
    // saved set-up names comes back with it, with the routing chosen while nothing ran.
    DialogHarness::choose (*h.panel().getOutputDeviceCombo(), "Six");
    drainMessages();
    EXPECT_EQ (mapText (h.processor->inputStateVector), "{5,-1,-1,-1,-1,-1}");
    EXPECT_EQ (mapText (h.processor->outputStateVector), "{3,0,-1,-1,-1,-1}");
    EXPECT_EQ (h.activeInputs(), "{5}");
    EXPECT_EQ (h.activeOutputs(), "{0,3}");
    EXPECT_EQ (h.panel().getInputDeviceCombo()->getText(), "Eight");
    EXPECT_EQ (in->getSlotCombo (0)->getText(), "Eight in 6");

    // Another output device starts the output routing anew.
    DialogHarness::choose (*h.panel().getOutputDeviceCombo(), "Eight");
    drainMessages();
    EXPECT_EQ (mapText (h.processor->outputStateVector), mapText (identity));
    EXPECT_EQ (mapText (h.processor->inputStateVector), "{5,-1,-1,-1,-1,-1}");
    EXPECT_EQ (h.activeOutputs(), "{0,1,2,3,4,5}");
}

//==============================================================================
// The real warning box, where a display exists (elsewhere the recorded alert above stands in).
TEST (AudioSettingsDialog, FailedOpenShowsTheWarningBoxAsynchronously)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no X display: the warning box cannot be opened here";

    DialogHarness h (Types::separate, true);
    AudioDeviceSettingsPanel::setErrorAlert (nullptr);

    auto findAlert = []() -> juce::AlertWindow*
    {
        for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
            if (auto* w = dynamic_cast<juce::AlertWindow*> (juce::TopLevelWindow::getTopLevelWindow (i)))
                return w;
        return nullptr;
    };

    // The choice applied directly: the call returns (no modal loop) with the box up and modal,
    // waiting for the user while the message loop goes on.
    auto& outputCombo = *h.panel().getOutputDeviceCombo();
    outputCombo.setSelectedId (5, juce::dontSendNotification);
    ASSERT_EQ (outputCombo.getText(), "Busy");
    h.panel().comboBoxChanged (&outputCombo);

    auto* alert = findAlert();
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Error when trying to open audio device!");
    EXPECT_TRUE (alert->isCurrentlyModal());

    drainMessages();
    ASSERT_EQ (findAlert(), alert) << "the box stays until dismissed";
    alert->exitModalState (0);
    drainMessages();
    EXPECT_EQ (findAlert(), nullptr);
}

//==============================================================================
// Each channel selector is twice as wide as its column of slot boxes, so the input selector (added
// after the output selector, and so above it) lies over the left part of every output box. A
// click anywhere on a box, delivered as the window system delivers it, must open that box's list.
TEST (AudioSettingsDialog, EverySlotBoxTakesClicksOverItsWholeArea)
{
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        GTEST_SKIP() << "no X display: no click can be delivered here";

    DialogHarness h (Types::separate, true, 6, identity, identity);
    h.dialog->addToDesktop (0);
    h.dialog->setVisible (true);
    drainMessages();

    auto* peer = h.dialog->getPeer();
    ASSERT_NE (peer, nullptr);

    auto click = [peer] (juce::Point<int> position)
    {
        const auto now = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position.toFloat(),
                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position.toFloat(), juce::ModifierKeys(),
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now + 1);
    };

    auto& in = *h.panel().getInputChannelSelector();
    auto& out = *h.panel().getOutputChannelSelector();
    ASSERT_TRUE (in.getBounds().intersects (out.getSlotCombo (0)->getBounds() + out.getPosition()))
        << "the selectors overlap as the layout places them";

    for (auto* selector : { &out, &in })
    {
        for (int slot = 0; slot < 6; ++slot)
        {
            auto& combo = *selector->getSlotCombo (slot);

            // From the left edge, through the part under the other selector, to the right edge.
            for (const int x : { 1, 40, 85, 87, 150, combo.getWidth() - 2 })
            {
                const auto where = h.dialog->getLocalPoint (&combo, juce::Point<int> (x, combo.getHeight() / 2));
                click (where);

                EXPECT_TRUE (combo.isPopupActive())
                    << (selector == &out ? "output" : "input") << " slot " << slot << ", " << x << " pixels from its left edge";

                drainMessages();
                combo.hidePopup();
                drainMessages();
            }
        }
    }

    h.dialog->removeFromDesktop();
}

//==============================================================================
// A slot's list is open (the framework's popup menu, opened with a click) when the device stops by
// itself: the panel refills every slot, showing the channels as unavailable. The list, whose
// entries the slot no longer has, closes; and a pick from it that arrives after the refill names
// no entry of the slot and changes nothing. The routing stays, and is what the meter saves.

namespace
{
    class SlotListsWhenTheDeviceStops : public windowtest::WindowTest
    {
    protected:
        void SetUp() override
        {
            WindowTest::SetUp();

            if (! IsSkipped() && ! (windowtest::hasXTool ("xwininfo") && windowtest::hasXTool ("xdotool")))
                GTEST_SKIP() << "xwininfo (x11-utils) or xdotool is not installed";
        }

        static constexpr const char* inputLayout = "1;0;2;3;5;4;";

        /** The main window on "Six channels" with L on input 2 and R on input 1, and its audio
            settings dialog open and placed; the dialog's L input slot. */
        juce::ComboBox& openDialogOnTheLInputSlot()
        {
            auto& w = makeWindow ({ { "audioSetup", windowtest::setupXml ("Six channels") },
                                    { "filterState", windowtest::filterStateText ("<MYPLUGINSETTINGS settingsInputLayout=\""
                                                                                  + juce::String (inputLayout)
                                                                                  + "\" settingsOutputLayout=\"0;1;2;3;4;5;\"/>") } });
            showAsTheApplicationDoes (w);
            w.showAudioSettingsDialog();
            EXPECT_TRUE (windowtest::waitFor ([&] { return panel() != nullptr && w.getAudioSettingsDialog()->isShowing(); }));
            windowtest::settledServerBounds (*w.getAudioSettingsDialog());

            auto& slot = *panel()->getInputChannelSelector()->getSlotCombo (0);
            EXPECT_EQ (slot.getText(), "Six channels in 2");
            return slot;
        }

        AudioDeviceSettingsPanel* panel() const
        {
            auto* dialog = window->getAudioSettingsDialog();
            auto* content = dialog != nullptr ? dynamic_cast<TARNAudioDeviceSelectorComponent*> (dialog->getContentComponent()) : nullptr;
            return content != nullptr ? content->getSettingsPanel() : nullptr;
        }

        /** The popup menu showing on the screen, if any. */
        static juce::Component* shownMenu()
        {
            auto& desktop = juce::Desktop::getInstance();

            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); c->getName() == "menu" && c->isShowing())
                    return c;

            return nullptr;
        }

        /** Opens the slot's list with a click; where on the screen its entry number `index` is. */
        juce::Point<int> openList (juce::ComboBox& slot, int index)
        {
            windowtest::clickOnScreen (windowtest::serverCentreOf (slot, *window->getAudioSettingsDialog()));

            if (! windowtest::waitFor ([&] { return slot.isPopupActive() && shownMenu() != nullptr; }, 3000))
            {
                ADD_FAILURE() << "the list did not open";
                return {};
            }

            hosttest::drainMessages();
            auto* menu = shownMenu();
            EXPECT_EQ (menu->getNumChildComponents(), 7) << "six channels and none";
            auto* entry = menu->getChildComponent (index);
            return entry != nullptr ? entry->getScreenBounds().getCentre() : juce::Point<int>();
        }

        /** Points at an entry of an open list, as a user does before clicking it (the list
            highlights the entry under the pointer), then clicks. */
        static void clickEntry (juce::Point<int> where)
        {
            windowtest::runXTool ({ "xdotool", "mousemove", juce::String (where.x), juce::String (where.y) });
            windowtest::waitFor ([] { return false; }, 400);
            windowtest::runXTool ({ "xdotool", "click", "1" });
        }

        juce::String savedInputLayout()
        {
            window.reset();
            const auto state = windowtest::decodeFilterState (saved->getValue ("filterState"));
            return state != nullptr ? state->getStringAttribute ("settingsInputLayout") : juce::String ("no state");
        }

        juce::String inputLayoutNow()
        {
            juce::String t;
            for (auto channel : processor().inputStateVector)
                t << juce::String (channel) << ";";
            return t;
        }
    };
}

TEST_F (SlotListsWhenTheDeviceStops, AListLeftOpenClosesAndTheRoutingStays)
{
    auto& slot = openDialogOnTheLInputSlot();
    const auto ticked = openList (slot, 1);     // "Six channels in 2", ticked
    ASSERT_FALSE (HasFailure());

    // The device stops by itself (as a JACK device whose server shuts down); the window notices
    // and the panel refills its slots with no device.
    window->getDeviceManager()->getCurrentAudioDevice()->close();
    ASSERT_TRUE (windowtest::waitFor ([&] { return panel() != nullptr && panel()->getSampleRateCombo() == nullptr; }));
    hosttest::drainMessages();

    EXPECT_EQ (slot.getText(), "<< channel 2 unavailable >>");
    EXPECT_FALSE (slot.isPopupActive()) << "the list of the entries before still shows";
    EXPECT_EQ (shownMenu(), nullptr) << "the list of the entries before still shows";

    // A user who clicks what was ticked there picks nothing the slot has.
    if (shownMenu() != nullptr)
    {
        clickEntry (ticked);
        windowtest::waitFor ([&] { return ! slot.isPopupActive(); }, 2000);
        hosttest::drainMessages();
    }

    EXPECT_EQ (inputLayoutNow(), inputLayout);
    EXPECT_EQ (slot.getText(), "<< channel 2 unavailable >>");
    EXPECT_EQ (savedInputLayout(), inputLayout);
}

TEST_F (SlotListsWhenTheDeviceStops, APickDeliveredAfterTheRefillChangesNothing)
{
    auto& slot = openDialogOnTheLInputSlot();
    const auto ticked = openList (slot, 1);
    ASSERT_FALSE (HasFailure());

    // The user clicks the ticked entry; the device stops, and the panel refills the slots, after
    // the click and before the framework delivers the pick to the slot (the callback attached
    // last to the list runs first).
    auto refilled = std::make_shared<bool> (false);
    juce::ModalComponentManager::getInstance()->attachCallback (shownMenu(), juce::ModalCallbackFunction::create (
        [refilled, manager = window->getDeviceManager()] (int result)
        {
            if (result == 0)
                return;

            manager->getCurrentAudioDevice()->close();
            manager->closeAudioDevice();
            manager->sendSynchronousChangeMessage();
            *refilled = true;
        }));

    clickEntry (ticked);
    EXPECT_TRUE (windowtest::waitFor ([&] { return ! slot.isPopupActive(); }, 3000));
    slot.hidePopup();
    hosttest::drainMessages();

    ASSERT_TRUE (*refilled) << "the click picked the entry";
    EXPECT_EQ (window->getDeviceManager()->getCurrentAudioDevice(), nullptr);
    EXPECT_EQ (inputLayoutNow(), inputLayout);
    EXPECT_EQ (slot.getText(), "<< channel 2 unavailable >>");
    EXPECT_FALSE (log.lines.contains ("Cannot set this channel layout!"));
    EXPECT_EQ (savedInputLayout(), inputLayout);
}

//==============================================================================
// ALSA devices from a configuration of the test's own (no sound card needed): "Null six", a null
// device that opens both ways, and "Missing card", a device on a card that does not exist, which
// the system lists but cannot open. The framework opens the other side alone when one side does
// not open, and says only "no channels" when neither does: a side that does not open must be
// reported with the system's reason, logged, and not shown as running.

namespace
{
    const juce::String alsaDevices = "pcm.nullsix {\n"
                                     "    type null\n"
                                     "    hint { show on description \"Null six\" }\n"
                                     "}\n"
                                     "pcm.missingcard {\n"
                                     "    type hw\n"
                                     "    card 29\n"
                                     "    hint { show on description \"Missing card\" }\n"
                                     "}\n";

    std::unique_ptr<juce::AudioDeviceManager> alsaManager()
    {
        auto manager = std::make_unique<juce::AudioDeviceManager>();
        manager->addAudioDeviceType (std::unique_ptr<juce::AudioIODeviceType> (juce::AudioIODeviceType::createAudioIODeviceType_ALSA()));
        return manager;
    }

    const juce::String missingInput = "Could not open input device \"Missing card\": No such file or directory";
    const juce::String missingOutput = "Could not open output device \"Missing card\": No such file or directory";
}

TEST (AlsaSideThatDoesNotOpen, ChosenInTheDialogIsReportedLoggedAndNotShownAsRunning)
{
    AlsaConfiguration config (alsaDevices);
    AlertCapture alerts;
    LogCapture log;
    auto manager = alsaManager();

    // The saved set-up names "Null six" both ways.
    const auto setup = juce::parseXML ("<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Null six\" audioInputDeviceName=\"Null six\"/>");
    ASSERT_EQ (manager->initialise (6, 6, setup.get(), false), juce::String());
    ASSERT_EQ (manager->getCurrentAudioDeviceType(), "ALSA");
    ASSERT_EQ (manager->getCurrentDeviceTypeObject()->getDeviceNames (true), juce::StringArray ("Null six", "Missing card"));

    OstrelAudioProcessor processor;
    const Map routedIn { 5, 4, 3, -1, -1, -1 }, routedOut { 2, -1, -1, -1, -1, -1 };
    processor.saveNewInputStateVector (routedIn.data());
    processor.saveNewOutputStateVector (routedOut.data());

    {
        TARNAudioDeviceSelectorComponent dialog (*manager, 6, 6, 6, 6, false, false, &processor);
        dialog.setSize (615, 610);
        drainMessages();
        auto& panel = *dialog.getSettingsPanel();
        ASSERT_EQ (panel.getInputDeviceCombo()->getText(), "Null six");

        DialogHarness::choose (*panel.getInputDeviceCombo(), "Missing card");
        drainMessages();

        ASSERT_EQ (alerts.alerts.size(), 1u);
        EXPECT_EQ (alerts.alerts[0].title, "Error when trying to open audio device!");
        EXPECT_EQ (alerts.alerts[0].message, missingInput);
        EXPECT_TRUE (log.lines.joinIntoString ("\n").contains (missingInput)) << log.lines.joinIntoString ("\n");

        // Nothing runs (not the output alone), and the panel shows no device as chosen.
        auto* device = manager->getCurrentAudioDevice();
        EXPECT_TRUE (device == nullptr || ! device->isOpen());
        EXPECT_EQ (panel.getInputDeviceCombo()->getSelectedId(), 0);
        EXPECT_EQ (panel.getOutputDeviceCombo()->getSelectedId(), 0);
        EXPECT_EQ (panel.getSampleRateCombo(), nullptr);

        // The routing and the saved set-up stay with the devices before the choice.
        EXPECT_EQ (mapText (processor.inputStateVector), mapText (routedIn));
        EXPECT_EQ (mapText (processor.outputStateVector), mapText (routedOut));
        const auto saved = SavedDeviceSetup::of (*manager);
        ASSERT_NE (saved, nullptr);
        EXPECT_EQ (saved->getStringAttribute ("audioInputDeviceName"), "Null six");
        EXPECT_EQ (saved->getStringAttribute ("audioOutputDeviceName"), "Null six");
    }

    drainMessages (2);
}

struct AlsaStartCase
{
    const char* name;
    const char* input;
    const char* output;
    juce::String error;

    friend void PrintTo (const AlsaStartCase& c, std::ostream* os) { *os << c.name; }
};

class AlsaSideThatDoesNotOpenAtStart : public windowtest::WindowTest, public ::testing::WithParamInterface<AlsaStartCase> {};

TEST_P (AlsaSideThatDoesNotOpenAtStart, IsTheErrorLoggedAndShownAndNothingRuns)
{
    const auto& c = GetParam();
    AlsaConfiguration config (alsaDevices);
    AlertCapture alerts;
    TARNStandaloneFilterWindow::deviceManagerMaker = [] { return alsaManager(); };

    auto& w = makeWindow ({ { "audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"" + juce::String (c.output)
                                                + "\" audioInputDeviceName=\"" + juce::String (c.input) + "\"/>" } });

    EXPECT_EQ (w.getDeviceOpenError(), c.error);
    EXPECT_TRUE (log.lines.contains (c.error)) << log.lines.joinIntoString ("\n");
    auto* device = w.getDeviceManager()->getCurrentAudioDevice();
    EXPECT_TRUE (device == nullptr || ! device->isOpen());
    EXPECT_NE (w.getAudioSettingsDialog(), nullptr);
}

INSTANTIATE_TEST_SUITE_P (Cases, AlsaSideThatDoesNotOpenAtStart,
    ::testing::Values (AlsaStartCase { "InputOnTheMissingCard", "Missing card", "Null six", missingInput },
                       AlsaStartCase { "BothSidesOnTheMissingCard", "Missing card", "Missing card", missingInput + "\n" + missingOutput }),
    [] (const auto& info) { return std::string (info.param.name); });
