// The six-slot channel selector on its own: a test device type provides devices of six, two,
// eight and no input channels; each case builds one selector for one side over an open device
// (opened with its default channels), with the meter's stored map (or no meter), optionally
// changes one slot as the user would, and checks what every combo selects and greys out, the map
// the meter holds afterwards, the channels the device runs, and the selector's layout. Only the
// user's choice sets the device up: showing the map leaves the device running as it was.

#include "HostTestSupport.h"
#include "PluginProcessor.h"
#include "TARNAudioDeviceSelectorComponent.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <vector>

using namespace hosttest;
using Selector = AudioDeviceSettingsPanel::TARNChannelSelectorDropBox;
using Map = std::array<int, 6>;

namespace
{
    constexpr int noAction = 0;
    // What a slot selects when its channel is one the device does not have.
    constexpr int unavailable = Selector::unavailableItemId;
    const Map allNone { -1, -1, -1, -1, -1, -1 };
    const Map identity { 0, 1, 2, 3, 4, 5 };
    // What the other side of the meter holds throughout; a selector must never touch it.
    const Map otherSideSentinel { 5, 4, 3, 2, 1, 0 };

    Map vectorOf (const OstrelAudioProcessor& p, Selector::DropType side)
    {
        Map m;
        const auto* v = side == Selector::inputDrop ? p.inputStateVector : p.outputStateVector;
        std::copy (v, v + 6, m.begin());
        return m;
    }

    Map otherVectorOf (const OstrelAudioProcessor& p, Selector::DropType side)
    {
        return vectorOf (p, side == Selector::inputDrop ? Selector::outputDrop : Selector::inputDrop);
    }

    juce::String mapText (const Map& m)
    {
        juce::StringArray parts;
        for (auto v : m)
            parts.add (juce::String (v));
        return "{" + parts.joinIntoString (",") + "}";
    }

    /** A channel taken by one slot is greyed out in the other five; everything else, and the
        none entry, stays enabled. */
    void expectGreyedOutExactlyTheTakenChannels (const Selector& selector, const Map& map, int numChannels)
    {
        for (int slot = 0; slot < 6; ++slot)
        {
            auto& combo = *selector.getSlotCombo (slot);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                bool takenElsewhere = false;
                for (int other = 0; other < 6; ++other)
                    takenElsewhere = takenElsewhere || (other != slot && map[(size_t) other] == channel);

                EXPECT_EQ (combo.isItemEnabled (channel + 1), ! takenElsewhere)
                    << "slot " << slot << ", channel " << channel;
            }

            EXPECT_TRUE (combo.isItemEnabled (-1)) << "none entry of slot " << slot;
        }
    }

    struct SelectorHarness
    {
        SelectorHarness (const juce::String& device, Selector::DropType side, bool withProcessor, const Map& stored)
            : manager (makeManager ([] {
                  std::vector<std::unique_ptr<FakeDeviceType>> types;
                  types.push_back (std::make_unique<FakeDeviceType> ("Fake", true, standardDevices()));
                  return types;
              }())),
              processor (std::make_unique<OstrelAudioProcessor>())
        {
            EXPECT_EQ (openDevices (*manager, device, device), juce::String());

            if (withProcessor)
            {
                if (side == Selector::inputDrop)
                {
                    processor->saveNewInputStateVector (stored.data());
                    processor->saveNewOutputStateVector (otherSideSentinel.data());
                }
                else
                {
                    processor->saveNewOutputStateVector (stored.data());
                    processor->saveNewInputStateVector (otherSideSentinel.data());
                }
            }

            AudioDeviceSetupDetails details;
            details.manager = manager.get();
            details.minInputChannels = details.maxInputChannels = 6;
            details.minOutputChannels = details.maxOutputChannels = 6;

            opensBeforeSelector = fakeType (*manager)->opens.size();
            selector = std::make_unique<Selector> (details, side, withProcessor ? processor.get() : nullptr);
            selector->setBounds (0, 0, 406, 240);
            drainMessages();
        }

        ~SelectorHarness()
        {
            selector.reset();
            drainMessages (2);
            manager.reset();
        }

        juce::BigInteger activeChannels (Selector::DropType side) const
        {
            auto* device = manager->getCurrentAudioDevice();
            if (device == nullptr)
                return {};
            return side == Selector::inputDrop ? device->getActiveInputChannels() : device->getActiveOutputChannels();
        }

        juce::BigInteger setupChannels (Selector::DropType side) const
        {
            auto setup = manager->getAudioDeviceSetup();
            return side == Selector::inputDrop ? setup.inputChannels : setup.outputChannels;
        }

        LogCapture log;
        AlertCapture alerts;
        std::unique_ptr<juce::AudioDeviceManager> manager;
        std::unique_ptr<OstrelAudioProcessor> processor;
        std::unique_ptr<Selector> selector;
        size_t opensBeforeSelector = 0;
    };
}

//==============================================================================
struct SelectorCase
{
    const char* name;
    const char* device;
    Selector::DropType side;
    bool withProcessor;
    Map stored;             // the meter's map of this side before the selector is built
    int actionSlot;         // the slot the user changes, or -1 for none
    int actionId;           // the item chosen there (channel + 1, or -1 for the none entry)
    Map selectedIds;        // what each combo reads back afterwards (0: no selection; `unavailable`:
                            // the slot's channel, which the device lacks)
    Map map;                // the meter's map (or the selector's own, without a meter) afterwards
    std::vector<int> active;// the device's active channels of this side afterwards

    friend void PrintTo (const SelectorCase& c, std::ostream* os) { *os << c.name; }
};

class ChannelSelectorCases : public ::testing::TestWithParam<SelectorCase> {};

TEST_P (ChannelSelectorCases, SelectionsGreyedItemsMapAndActiveChannels)
{
    const auto& c = GetParam();
    SelectorHarness h (c.device, c.side, c.withProcessor, c.withProcessor ? c.stored : allNone);

    if (c.actionSlot >= 0)
    {
        h.selector->getSlotCombo (c.actionSlot)->setSelectedId (c.actionId);
        drainMessages();
    }

    auto* device = h.manager->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    const auto names = c.side == Selector::inputDrop ? device->getInputChannelNames() : device->getOutputChannelNames();

    // Items: the device's channel names with ids 1..n, then the none entry, then, for a slot whose
    // channel the device lacks, that channel, shown but not offered.
    for (int slot = 0; slot < 6; ++slot)
    {
        auto& combo = *h.selector->getSlotCombo (slot);
        // (A slot that left its unavailable channel keeps the item, greyed, until the next rebuild.)
        const bool showsUnavailable = c.selectedIds[(size_t) slot] == unavailable;
        const bool hasUnavailableItem = combo.indexOfItemId (unavailable) >= 0;
        ASSERT_EQ (combo.getNumItems(), names.size() + (hasUnavailableItem ? 2 : 1)) << "slot " << slot;
        EXPECT_TRUE (hasUnavailableItem || ! showsUnavailable) << "slot " << slot;

        for (int k = 0; k < names.size(); ++k)
        {
            EXPECT_EQ (combo.getItemText (k), names[k]);
            EXPECT_EQ (combo.getItemId (k), k + 1);
        }

        EXPECT_EQ (combo.getItemText (names.size()), "<< none >>");
        EXPECT_EQ (combo.getItemId (names.size()), -1);
        EXPECT_EQ (combo.getSelectedId(), c.selectedIds[(size_t) slot]) << "slot " << slot;

        if (showsUnavailable)
        {
            EXPECT_EQ (combo.getText(), "<< channel " + juce::String (c.map[(size_t) slot] + 1) + " unavailable >>")
                << "slot " << slot;
        }

        if (hasUnavailableItem)
        {
            EXPECT_FALSE (combo.isItemEnabled (unavailable)) << "slot " << slot;
        }
    }

    Map selectorMap;
    for (int slot = 0; slot < 6; ++slot)
        selectorMap[(size_t) slot] = h.selector->getSlotChannel (slot);

    EXPECT_EQ (mapText (selectorMap), mapText (c.map));

    if (c.withProcessor)
    {
        EXPECT_EQ (mapText (vectorOf (*h.processor, c.side)), mapText (c.map));
        EXPECT_EQ (mapText (otherVectorOf (*h.processor, c.side)), mapText (otherSideSentinel));
    }
    else
    {
        // The meter that the selector was not given keeps its construction state.
        EXPECT_EQ (mapText (vectorOf (*h.processor, Selector::inputDrop)), mapText (allNone));
        EXPECT_EQ (mapText (vectorOf (*h.processor, Selector::outputDrop)), mapText (allNone));
    }

    expectGreyedOutExactlyTheTakenChannels (*h.selector, c.map, names.size());

    juce::BigInteger expectedActive;
    for (auto ch : c.active)
        expectedActive.setBit (ch);

    EXPECT_EQ (bitsText (h.activeChannels (c.side)), bitsText (expectedActive));
    EXPECT_EQ (bitsText (h.setupChannels (c.side)), bitsText (expectedActive));

    // Building the selector and its asynchronous announcements set nothing up; a choice sets the
    // device up once (when it changes the channels the device runs).
    const auto opens = fakeType (*h.manager)->opens.size() - h.opensBeforeSelector;

    if (c.actionSlot < 0)
    {
        EXPECT_EQ (opens, 0u) << "showing the map reopened the device";
    }
    else
    {
        EXPECT_LE (opens, 1u);
    }
    EXPECT_FALSE (h.log.lines.contains ("Cannot set this channel layout!"));
    EXPECT_TRUE (h.alerts.alerts.empty());

    // Placed in the panel's 406 x 240 selector: slot i at (55, i * 30, 203, 24).
    for (int slot = 0; slot < 6; ++slot)
        EXPECT_EQ (h.selector->getSlotCombo (slot)->getBounds(), juce::Rectangle<int> (55, slot * 30, 203, 24))
            << "slot " << slot;
}

INSTANTIATE_TEST_SUITE_P (
    Table, ChannelSelectorCases,
    ::testing::Values (
        SelectorCase { "IdentityOnSix", "Six", Selector::inputDrop, true, identity, -1, noAction,
                       { 1, 2, 3, 4, 5, 6 }, identity, { 0, 1, 2, 3, 4, 5 } },
        SelectorCase { "SparseMapOnSix", "Six", Selector::inputDrop, true, { 3, 5, -1, 0, -1, -1 }, -1, noAction,
                       { 4, 6, -1, 1, -1, -1 }, { 3, 5, -1, 0, -1, -1 }, { 0, 1, 2, 3, 4, 5 } },
        SelectorCase { "SparseMapOnSixAfterAChoice", "Six", Selector::inputDrop, true, { 3, 5, -1, 0, -1, -1 }, 4, 2,
                       { 4, 6, -1, 1, 2, -1 }, { 3, 5, -1, 0, 1, -1 }, { 0, 1, 3, 5 } },
        // A smaller device never shrinks the layout: the channels it lacks stay, shown as such, and
        // only those it has run.
        SelectorCase { "IdentityOnTwoChannels", "Stereo", Selector::inputDrop, true, identity, -1, noAction,
                       { 1, 2, unavailable, unavailable, unavailable, unavailable }, identity, { 0, 1 } },
        SelectorCase { "StoredChannelPastTheEndIsKept", "Stereo", Selector::inputDrop, true, { 1, -1, 4, -1, -1, 0 }, -1, noAction,
                       { 2, -1, unavailable, -1, -1, 1 }, { 1, -1, 4, -1, -1, 0 }, { 0, 1 } },
        SelectorCase { "DeviceWithoutInputsKeepsTheLayout", "NoInputs", Selector::inputDrop, true, identity, -1, noAction,
                       { unavailable, unavailable, unavailable, unavailable, unavailable, unavailable }, identity, {} },
        // The largest channel number any device could have is kept like any other; a larger one
        // (2147483647 would overflow its item id) names none.
        SelectorCase { "LargestChannelNumberIsKept", "Six", Selector::inputDrop, true, { 65535, 1, -1, -1, -1, -1 }, -1, noAction,
                       { unavailable, 2, -1, -1, -1, -1 }, { 65535, 1, -1, -1, -1, -1 }, { 0, 1, 2, 3, 4, 5 } },
        SelectorCase { "ChannelBeyondAnyDeviceMeansNone", "Six", Selector::inputDrop, true, { 2147483647, 1, -1, -1, -1, -1 }, -1, noAction,
                       { -1, 2, -1, -1, -1, -1 }, { -1, 1, -1, -1, -1, -1 }, { 0, 1, 2, 3, 4, 5 } },
        // The user's choice in one slot keeps the unavailable channels of the others.
        SelectorCase { "ChoiceOnTwoChannelsKeepsTheUnavailableSlots", "Stereo", Selector::inputDrop, true, identity, 1, -1,
                       { 1, -1, unavailable, unavailable, unavailable, unavailable }, { 0, -1, 2, 3, 4, 5 }, { 0 } },
        SelectorCase { "PickingAChannelInAnUnavailableSlot", "Stereo", Selector::inputDrop, true, { -1, 1, 4, -1, -1, -1 }, 2, 1,
                       { -1, 2, 1, -1, -1, -1 }, { -1, 1, 0, -1, -1, -1 }, { 0, 1 } },
        SelectorCase { "SixNonesLeaveTheDeviceAsItRuns", "Six", Selector::inputDrop, true, allNone, -1, noAction,
                       { -1, -1, -1, -1, -1, -1 }, allNone, { 0, 1, 2, 3, 4, 5 } },
        SelectorCase { "TakingTheLastChannelDeactivatesEveryChannel", "Six", Selector::inputDrop, true, { -1, -1, 4, -1, -1, -1 }, 2, -1,
                       { -1, -1, -1, -1, -1, -1 }, allNone, {} },
        SelectorCase { "StoredDuplicateShownUnchanged", "Six", Selector::inputDrop, true, { 2, 2, -1, -1, -1, -1 }, -1, noAction,
                       { 3, 3, -1, -1, -1, -1 }, { 2, 2, -1, -1, -1, -1 }, { 0, 1, 2, 3, 4, 5 } },
        SelectorCase { "StoredDuplicateActivatedOnceAtAChoice", "Six", Selector::inputDrop, true, { 2, 2, -1, -1, -1, -1 }, 2, 5,
                       { 3, 3, 5, -1, -1, -1 }, { 2, 2, 4, -1, -1, -1 }, { 2, 4 } },
        SelectorCase { "ChoosingNoneFreesTheChannel", "Six", Selector::inputDrop, true, identity, 2, -1,
                       { 1, 2, -1, 4, 5, 6 }, { 0, 1, -1, 3, 4, 5 }, { 0, 1, 3, 4, 5 } },
        SelectorCase { "ChoosingAChannelTakesIt", "Six", Selector::inputDrop, true, { 0, 1, -1, -1, -1, -1 }, 3, 6,
                       { 1, 2, -1, 6, -1, -1 }, { 0, 1, -1, 5, -1, -1 }, { 0, 1, 5 } },
        SelectorCase { "MovingAChannelOnEight", "Eight", Selector::inputDrop, true, { 7, 6, -1, -1, -1, -1 }, 0, 1,
                       { 1, 7, -1, -1, -1, -1 }, { 0, 6, -1, -1, -1, -1 }, { 0, 6 } },
        SelectorCase { "OutputIdentityOnSix", "Six", Selector::outputDrop, true, identity, -1, noAction,
                       { 1, 2, 3, 4, 5, 6 }, identity, { 0, 1, 2, 3, 4, 5 } },
        SelectorCase { "OutputReversedOnFourChannels", "NoInputs", Selector::outputDrop, true, { 3, 2, 1, 0, -1, -1 }, -1, noAction,
                       { 4, 3, 2, 1, -1, -1 }, { 3, 2, 1, 0, -1, -1 }, { 0, 1, 2, 3 } },
        SelectorCase { "OutputPastTheEndIsKept", "NoInputs", Selector::outputDrop, true, { 5, 0, -1, -1, -1, 4 }, -1, noAction,
                       { unavailable, 1, -1, -1, -1, unavailable }, { 5, 0, -1, -1, -1, 4 }, { 0, 1, 2, 3 } },
        SelectorCase { "OutputPastTheEndIsKeptAtAChoice", "NoInputs", Selector::outputDrop, true, { 5, 0, -1, -1, -1, 4 }, 2, 3,
                       { unavailable, 1, 3, -1, -1, unavailable }, { 5, 0, 2, -1, -1, 4 }, { 0, 2 } },
        SelectorCase { "OutputChoosingNone", "Six", Selector::outputDrop, true, identity, 0, -1,
                       { -1, 2, 3, 4, 5, 6 }, { -1, 1, 2, 3, 4, 5 }, { 1, 2, 3, 4, 5 } },
        SelectorCase { "NoProcessorStartsFromIdentity", "Six", Selector::inputDrop, false, allNone, -1, noAction,
                       { 1, 2, 3, 4, 5, 6 }, identity, { 0, 1, 2, 3, 4, 5 } },
        SelectorCase { "NoProcessorStillSetsActiveChannels", "Six", Selector::inputDrop, false, allNone, 5, -1,
                       { 1, 2, 3, 4, 5, -1 }, { 0, 1, 2, 3, 4, -1 }, { 0, 1, 2, 3, 4 } },
        SelectorCase { "NoProcessorOnTwoOutputs", "Stereo", Selector::outputDrop, false, allNone, 1, -1,
                       { 1, -1, unavailable, unavailable, unavailable, unavailable }, { 0, -1, 2, 3, 4, 5 }, { 0 } }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (ChannelSelector, RefusedLayoutIsLoggedAndTheMeterKeepsTheNewMap)
{
    SelectorHarness h ("Picky", Selector::inputDrop, true, { 0, 1, -1, -1, -1, -1 });
    ASSERT_EQ (bitsText (h.activeChannels (Selector::inputDrop)), "{0,1,2,3,4,5}");

    // Picky cannot run inputs {0,1,5}.
    h.selector->getSlotCombo (2)->setSelectedId (6);
    drainMessages();

    EXPECT_EQ (h.log.lines.joinIntoString ("|").indexOf ("Cannot set this channel layout!"), 0)
        << h.log.lines.joinIntoString ("|");
    EXPECT_EQ (h.log.lines.size(), 1) << h.log.lines.joinIntoString ("|");
    EXPECT_FALSE (h.log.lines.joinIntoString ("|").contains ("cannot run")) << "the device's error is not logged";
    EXPECT_TRUE (h.alerts.alerts.empty()) << "nothing is shown to the user";
    EXPECT_EQ (mapText (vectorOf (*h.processor, Selector::inputDrop)), "{0,1,5,-1,-1,-1}");
    EXPECT_EQ (h.manager->getCurrentAudioDevice(), nullptr);
}

TEST (ChannelSelector, CaptionsColoursAndLookAndFeel)
{
    SelectorHarness h ("Six", Selector::outputDrop, true, identity);
    const char* captions[] = { "L", "R", "C", "LFE", "LS", "RS" };

    for (int slot = 0; slot < 6; ++slot)
    {
        auto& combo = *h.selector->getSlotCombo (slot);
        auto& label = *h.selector->getSlotLabel (slot);

        EXPECT_EQ (label.getText(), captions[slot]);
        EXPECT_EQ (label.findColour (juce::Label::textColourId), juce::Colours::white);
        EXPECT_EQ (label.getAttachedComponent(), &combo);
        EXPECT_TRUE (label.isAttachedOnLeft());
        EXPECT_EQ (label.getParentComponent(), h.selector.get());
        EXPECT_TRUE (label.isVisible());
        EXPECT_EQ (label.getRight(), combo.getX());
        EXPECT_EQ (label.getY(), combo.getY());
        EXPECT_EQ (label.getHeight(), combo.getHeight());

        EXPECT_NE (dynamic_cast<OstrelLookAndFeel*> (&combo.getLookAndFeel()), nullptr);
        EXPECT_EQ (combo.findColour (juce::ComboBox::backgroundColourId), juce::Colour (0xffd8d8d8));
        EXPECT_EQ (combo.findColour (juce::ComboBox::outlineColourId), juce::Colour (0xff3e454d));
        EXPECT_EQ (combo.findColour (juce::ComboBox::buttonColourId), juce::Colour (0xff3e454d));
        EXPECT_EQ (combo.findColour (juce::ComboBox::arrowColourId), juce::Colour (0xff3a93dd));
        EXPECT_TRUE (combo.isVisible());
        EXPECT_EQ (combo.getName(), juce::String());
    }

    EXPECT_EQ (h.selector->getDropType(), Selector::outputDrop);
    EXPECT_EQ (h.selector->getChannelNames().joinIntoString (","),
               "Six out 1,Six out 2,Six out 3,Six out 4,Six out 5,Six out 6");
}

TEST (ChannelSelector, ARebuildAndItsAnnouncementsLeaveTheDeviceAlone)
{
    // A rebuild announces all six slots, asynchronously; each reads back the map it showed and
    // sets nothing up: the device runs the channels it was opened with (other programs may
    // have connected a JACK device's ports since).
    SelectorHarness h ("Eight", Selector::inputDrop, true, { 6, -1, 2, -1, 7, -1 });
    auto* type = fakeType (*h.manager);
    const auto opensBefore = h.opensBeforeSelector;

    for (int rebuild = 0; rebuild < 3; ++rebuild)
    {
        h.selector->updateComboItems();
        drainMessages();
    }

    EXPECT_EQ (type->opens.size(), opensBefore) << "showing the layout reopens nothing";
    EXPECT_EQ (bitsText (h.activeChannels (Selector::inputDrop)), "{0,1,2,3,4,5}");
    EXPECT_EQ (mapText (vectorOf (*h.processor, Selector::inputDrop)), "{6,-1,2,-1,7,-1}");
    EXPECT_EQ (h.processor->inputChannelsVector[0], 1);
    EXPECT_EQ (h.processor->inputChannelsVector[2], 0);
    EXPECT_EQ (h.processor->inputChannelsVector[4], 2);
}

TEST (ChannelSelector, AChannelNumberBeyondAnyDeviceInTheMetersMapMeansNone)
{
    // However the meter came to hold it: the selector forms no item id from it (2147483647 + 1
    // overflows), shows none, and greys out nothing for it.
    SelectorHarness h ("Six", Selector::outputDrop, true, { 0, 1, 2, 3, 4, 5 });
    h.processor->outputStateVector[2] = 2147483647;
    h.processor->outputStateVector[4] = OstrelAudioProcessor::channelNumberLimit;

    h.selector->updateComboItems();
    drainMessages();

    EXPECT_EQ (h.selector->getSlotCombo (2)->getSelectedId(), -1);
    EXPECT_EQ (h.selector->getSlotCombo (2)->getText(), "<< none >>");
    EXPECT_EQ (h.selector->getSlotCombo (4)->getSelectedId(), -1);
    EXPECT_EQ (h.selector->getSlotChannel (2), -1);
    EXPECT_EQ (h.selector->getSlotChannel (4), -1);
    expectGreyedOutExactlyTheTakenChannels (*h.selector, { 0, 1, -1, 3, -1, 5 }, 6);
    EXPECT_EQ (bitsText (h.activeChannels (Selector::outputDrop)), "{0,1,2,3,4,5}");
}
