/*
 * Tests how the processor saves its state into the framework's binary XML block and restores it,
 * using GoogleTest. The areas covered are the exact attributes a new processor writes and how
 * values are formatted, round trips, rejection of data that is not a state, reading of older or
 * out-of-range states, and how a six-slot layout maps to buffer indices. Most tests first call
 * moveAwayFromTheDefaults, so a field that a restore fails to replace, or wrongly replaces, shows
 * a visible difference. A restore that is accepted must mark every parameter index, and one that
 * is ignored must mark none. Marks are cleared with ackChanges beforehand so that only the
 * restore's own marks are counted.
 */
#include "PluginProcessor.h"
#include "ParameterTestHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using namespace paramtest;

    using Layout = std::array<int, 6>;

    // Every slot unrouted. A new processor holds this in all four vectors until a layout is saved,
    // and writes it as six "-1;" fields.
    const Layout none { -1, -1, -1, -1, -1, -1 };
    // Slot i goes to channel i. The initDefault methods set both the state vector and the channels
    // vector of their direction to this.
    const Layout identity { 0, 1, 2, 3, 4, 5 };

    // Holds the attribute names in the order a new processor writes them. The first sixteen share
    // their index with publicParameters.values, so tests use attributeOrder[i] both to look up a
    // value's attribute and to label a failure. The two layout attributes come last.
    const char* const attributeOrder[] = {
        "MeasurementStandard", "MeasurementScale", "MeasurementUnit", "MeasurementType", "AlwaysOnTop",
        "FollowTransport", "Surroundlayout", "TruePeakRefLevel", "TruePeakMaxLevel", "TruePeakHoldTime",
        "TruePeakOverTime", "HistogramLoudness", "MLThreshold", "STLThreshold", "MomLoudnessParam",
        "ShtLoudnessParam", "settingsInputLayout", "settingsOutputLayout",
    };

    // The default for each parameter index, matching what a new processor writes. A restored state
    // that lacks an attribute must yield the value at that attribute's index.
    const float defaultValues[numParameters] = { 0, 0, 0, 0, 0, 0, 0, 0, -1, 3, 3, 0, -10, -10, -60, -60 };

    // Copies the first six ints of a processor vector so that whole layouts can be compared with
    // ==. The pointer must reach at least six elements.
    Layout toLayout (const int32_t* v) { return { v[0], v[1], v[2], v[3], v[4], v[5] }; }

    // The bytes exactly as a host would store them. Tests compare these blocks directly and pass
    // them back to restore.
    juce::MemoryBlock stateBlock (OstrelAudioProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    // Returns null when the block does not parse, which is why every caller checks for null with
    // ASSERT_NE before dereferencing.
    std::unique_ptr<juce::XmlElement> stateXml (OstrelAudioProcessor& processor)
    {
        const auto block = stateBlock (processor);
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    }

    // Wraps any XmlElement in the framework's own header. Tests can then build states with any tag
    // or attributes that still pass the binary framing check.
    juce::MemoryBlock toBlock (const juce::XmlElement& xml)
    {
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    // Passes the block's data and size straight to setStateInformation, as a host would.
    void restore (OstrelAudioProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), (int) block.getSize());
    }

    // A processor that is nowhere near its defaults: values from the "ARIB" preset and beyond,
    // layouts chosen, marks cleared. Anything a restore leaves alone stays visibly so.
    void moveAwayFromTheDefaults (OstrelAudioProcessor& processor)
    {
        auto& p = processor.publicParameters;
        // Every entry differs from defaultValues at the same index. For example, index 8 is -5
        // against -1 and index 10 is 0 against 3, so a value left unrestored or restored wrongly
        // cannot pass for a default.
        const float values[numParameters] = { 2, 1, 1, 1, 1, 1, 2, 1, -5, 7, 0, 1, -22.5f, -27, -33, -44 };

        for (int i = 0; i < numParameters; ++i)
            p.values[(size_t) i] = values[i];

        // The reversed input differs from both identity and none in every slot. The output mixes
        // routed and unrouted slots, and its distinct channels 0 to 3 rank to themselves, so its
        // channels vector equals its state.
        const int input[6] = { 5, 4, 3, 2, 1, 0 };
        const int output[6] = { 1, 0, -1, -1, 3, 2 };
        processor.saveNewInputStateVector (input);
        processor.saveNewOutputStateVector (output);
        // Called after the saves, so marks set while getting here do not count as marks from the
        // restore under test.
        p.ackChanges();
    }

    //==========================================================================
    TEST (SavedState, NewProcessorWritesExactlyTheseAttributesInThisOrder)
    {
        OstrelAudioProcessor processor;
        const auto xml = stateXml (processor);
        ASSERT_NE (xml, nullptr);

        // The state is a single element with no children and no text. Everything is held in
        // attributes.
        EXPECT_EQ (xml->getTagName(), juce::String ("MYPLUGINSETTINGS"));
        EXPECT_EQ (xml->getNumChildElements(), 0);
        EXPECT_EQ (xml->getAllSubText(), juce::String());

        // Values follow the defaults. Each layout is six fields, each ending in ";", including the
        // last.
        const char* const expectedText[] = { "0", "0", "0", "0", "0", "0", "0", "0", "-1", "3", "3", "0", "-10", "-10", "-60", "-60",
                                             "-1;-1;-1;-1;-1;-1;", "-1;-1;-1;-1;-1;-1;" };

        // Sixteen parameters plus two layouts. Any extra or missing attribute fails here before
        // the loop indexes past expectedText.
        ASSERT_EQ (xml->getNumAttributes(), 18);

        for (int i = 0; i < 18; ++i)
        {
            EXPECT_EQ (xml->getAttributeName (i), juce::String (attributeOrder[i])) << "attribute " << i;
            EXPECT_EQ (xml->getAttributeValue (i), juce::String (expectedText[i])) << attributeOrder[i];
        }
    }

    // How a parameter value is written: whole numbers without a point, other values with every
    // digit the double needs (at most 20 significant), so that reading it back is exact.
    struct WrittenValue
    {
        // Index into publicParameters.values and into attributeOrder, which names the attribute to
        // check.
        int index;
        float value;
        // The attribute text expected, compared as a string rather than parsed, so the format
        // itself is pinned.
        const char* text;
    };

    class WrittenValueForm : public ::testing::TestWithParam<WrittenValue> {};

    TEST_P (WrittenValueForm, IsExact)
    {
        const auto& w = GetParam();
        OstrelAudioProcessor processor;
        // Only this one value is changed. All the others stay at their defaults.
        processor.publicParameters.values[(size_t) w.index] = w.value;

        const auto xml = stateXml (processor);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute (attributeOrder[w.index]), juce::String (w.text));
    }

    // 0.1f is not exactly 0.1, so its text is the float's double expansion to 20 significant
    // digits. 2.5 and -46.5 are exact and short. Whole numbers, including 0 and negatives, are
    // written without a point.
    INSTANTIATE_TEST_SUITE_P (SavedState, WrittenValueForm,
                              ::testing::Values (WrittenValue { 12, -29.071710586547851562f, "-29.071710586547851562" },
                                                 WrittenValue { 9, 0.1f, "0.10000000149011611938" },
                                                 WrittenValue { 9, 2.5f, "2.5" },
                                                 WrittenValue { 14, -46.5f, "-46.5" },
                                                 WrittenValue { 0, 2.0f, "2" },
                                                 WrittenValue { 8, -12.0f, "-12" },
                                                 WrittenValue { 8, 0.0f, "0" },
                                                 WrittenValue { 10, 10.0f, "10" }));

    TEST (SavedState, LayoutsAreWrittenSlotBySlot)
    {
        OstrelAudioProcessor processor;
        const int input[6] = { 3, 5, -1, 0, -1, 7 };
        processor.saveNewInputStateVector (input);
        // Sets the output to identity so that its expected text is known alongside the input under
        // test.
        processor.initDefaultOutputChannelsVectors();

        const auto xml = stateXml (processor);
        ASSERT_NE (xml, nullptr);
        // The state text is the saved input as given, channel numbers included. It does not
        // contain the derived buffer indices.
        EXPECT_EQ (xml->getStringAttribute ("settingsInputLayout"), juce::String ("3;5;-1;0;-1;7;"));
        EXPECT_EQ (xml->getStringAttribute ("settingsOutputLayout"), juce::String ("0;1;2;3;4;5;"));
    }

    //==========================================================================
    TEST (SavedState, RoundTripRestoresValuesLayoutsChannelsAndMarksEverything)
    {
        OstrelAudioProcessor source;
        auto& p = source.publicParameters;
        // Every value lies inside the ranges the restore cases enforce, for example 9.99 within
        // [0, 10] for TruePeakOverTime. None is limited, so each must come back bit for bit,
        // including the long fractions at indices 12 to 14.
        const float values[numParameters] = { 1, 1, 1, 1, 1, 1, 2, 1, -3.25f, 0.1f, 9.99f, 1,
                                              -29.071710586547851562f, -10.000001f, -45.123456f, -6 };

        for (int i = 0; i < numParameters; ++i)
            p.values[(size_t) i] = values[i];

        const int input[6] = { 3, 5, -1, 0, -1, 7 };
        const int output[6] = { -1, 2, 0, 9, -1, 1 };
        source.saveNewInputStateVector (input);
        source.saveNewOutputStateVector (output);

        const auto block = stateBlock (source);

        OstrelAudioProcessor target;
        // Clears the target's marks first, so the marks checked below come from the restore alone.
        target.publicParameters.ackChanges();
        restore (target, block);

        for (int i = 0; i < numParameters; ++i)
            EXPECT_EQ ((float) target.publicParameters.values[(size_t) i], values[i]) << attributeOrder[i];

        EXPECT_EQ (toLayout (target.inputStateVector), (Layout { 3, 5, -1, 0, -1, 7 }));
        // Channels are rebuilt from the restored state. The distinct channels 0, 3, 5 and 7 rank 0
        // to 3, so 3 maps to 1, 5 to 2 and 7 to 3.
        EXPECT_EQ (toLayout (target.inputChannelsVector), (Layout { 1, 2, -1, 0, -1, 3 }));
        EXPECT_EQ (toLayout (target.outputStateVector), (Layout { -1, 2, 0, 9, -1, 1 }));
        // 9 is an ordinary channel here. The distinct channels are 0, 1, 2 and 9, so 9 ranks 3.
        EXPECT_EQ (toLayout (target.outputChannelsVector), (Layout { -1, 2, 0, 3, -1, 1 }));
        EXPECT_EQ (markedIndices (target.publicParameters), allIndices());

        // And the restored processor writes the same block again.
        EXPECT_EQ (stateBlock (target), block);
    }

    TEST (SavedState, RoundTripOfTinyAndLargeMagnitudesIsExact)
    {
        // Values that the general notation writes with an exponent still read back exactly.
        const float values[] = { 1.0e-5f, 3.0e-7f, 1.17549435e-38f, 9.87654321f };

        for (float v : values)
        {
            OstrelAudioProcessor source;
            // Index 9 is TruePeakHoldTime. All four values lie within its [0, 10] range, so only
            // the text form is tested. 1.17549435e-38f is the smallest normal float.
            source.publicParameters.values[9] = v;

            OstrelAudioProcessor target;
            restore (target, stateBlock (source));
            // On failure, prints the text the source wrote, showing which notation lost the value.
            EXPECT_EQ ((float) target.publicParameters.values[9], v) << stateXml (source)->getStringAttribute ("TruePeakHoldTime");
        }
    }

    TEST (SavedState, RestoringOntoAChangedProcessorReplacesEverything)
    {
        OstrelAudioProcessor fresh;
        // A fresh processor's state has default values and "-1" in every layout field.
        const auto block = stateBlock (fresh);

        OstrelAudioProcessor processor;
        moveAwayFromTheDefaults (processor);
        restore (processor, block);

        // The restore replaces values, not only those that differ from the defaults, so the
        // changed processor ends fully at its defaults.
        EXPECT_EQ (valuesOf (processor.publicParameters), std::vector<float> (std::begin (defaultValues), std::end (defaultValues)));
        // "-1" fields read back as -1, and the derived channels are all -1 as well.
        EXPECT_EQ (toLayout (processor.inputStateVector), none);
        EXPECT_EQ (toLayout (processor.inputChannelsVector), none);
        EXPECT_EQ (toLayout (processor.outputStateVector), none);
        EXPECT_EQ (toLayout (processor.outputChannelsVector), none);
        // Every index is marked, even though the restore does not depend on which values actually
        // changed.
        EXPECT_EQ (markedIndices (processor.publicParameters), allIndices());
    }

    //==========================================================================
    // Data that is not a state of ours is ignored as a whole: no value, no layout, no mark.
    struct IgnoredCase
    {
        const char* name;
        // A factory rather than stored bytes, so each instance builds its own block, including
        // ones derived from a freshly saved processor.
        std::function<juce::MemoryBlock()> makeData;
    };

    // Copies the bytes as they are, with no header added.
    juce::MemoryBlock rawBytes (const void* data, size_t size) { return juce::MemoryBlock (data, size); }

    // The framework's binary XML header (magic number, text length) followed by the given text.
    juce::MemoryBlock framedText (const std::string& text, int declaredLength)
    {
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        // The declared length is written independently of the text. This lets cases give a length
        // that disagrees with the bytes that follow.
        out.writeInt (0x21324356);
        out.writeInt (declaredLength);
        out.write (text.data(), text.size());
        // A zero byte follows the text and is not counted in the length that the one-argument
        // overload declares.
        out.writeByte (0);
        // Makes the block's size match the bytes written before it is returned.
        out.flush();
        return block;
    }

    juce::MemoryBlock fullState()
    {
        // A genuine state whose MeasurementStandard of 1 differs from the 2 set by
        // moveAwayFromTheDefaults. Corrupting it and having the corruption accepted would
        // therefore show.
        OstrelAudioProcessor processor;
        processor.initDefaultInputChannelsVectors();
        processor.initDefaultOutputChannelsVectors();
        processor.publicParameters.values[0] = 1.0f;
        return stateBlock (processor);
    }

    // Content that would be accepted, with MeasurementStandard 1 and an identity input. The cases
    // wrap it wrongly or surround it with other markup, so any change the test sees comes from a
    // framing or markup fault being let through.
    const std::string validText = "<MYPLUGINSETTINGS MeasurementStandard=\"1\" settingsInputLayout=\"0;1;2;3;4;5;\"/>";

    // A state element (with values that would be taken) around `levels` nested elements.
    std::string nestedText (int levels)
    {
        // Uses the same values as validText, so only the nested elements can be the reason for a
        // refusal.
        std::string text = "<MYPLUGINSETTINGS MeasurementStandard=\"1\" settingsInputLayout=\"0;1;2;3;4;5;\">";

        for (int i = 0; i < levels; ++i)
            text += "<a>";

        for (int i = 0; i < levels; ++i)
            text += "</a>";

        return text + "</MYPLUGINSETTINGS>";
    }

    // The declared length equals the text's length, leaving out the trailing zero byte.
    juce::MemoryBlock framedText (const std::string& text) { return framedText (text, (int) text.size()); }

    std::vector<IgnoredCase> ignoredCases()
    {
        // The early cases break the framing: the data is empty or too short, the header arrives
        // without text, the header is missing, the magic number is wrong, the declared length is
        // zero or negative, or the data is cut in half. The later cases carry a valid frame but
        // unacceptable content: text that is not XML, another tag, the expected tag with a suffix,
        // child elements, a document type, a comment, or random bytes.
        return {
            { "Empty", [] { return juce::MemoryBlock(); } },
            { "FourBytes", [] { const uint8_t d[4] = { 0x56, 0x43, 0x32, 0x21 }; return rawBytes (d, 4); } },
            { "EightBytesOfHeaderOnly", [] { auto b = fullState(); b.setSize (8); return b; } },
            { "PlainXmlTextWithoutTheFrameworksHeader", [] { return rawBytes (validText.data(), validText.size()); } },
            { "WrongMagicNumber", [] { auto b = fullState(); static_cast<uint8_t*> (b.getData())[0] ^= 0xff; return b; } },
            { "ZeroDeclaredLength", [] { return framedText (validText, 0); } },
            { "NegativeDeclaredLength", [] { return framedText (validText, -5); } },
            { "HeaderWithTextThatIsNotXml", [] { return framedText ("this is not xml at all", 22); } },
            { "TruncatedInTheMiddleOfTheElement", [] { auto b = fullState(); b.setSize (b.getSize() / 2); return b; } },
            { "WrongTag", [] {
                  // A correctly framed and well-formed state whose tag is not ours. The attributes
                  // must be ignored even though they are valid.
                  juce::XmlElement xml ("OTHERSETTINGS");
                  xml.setAttribute ("MeasurementStandard", "1");
                  xml.setAttribute ("settingsInputLayout", "0;1;2;3;4;5;");
                  return toBlock (xml); } },
            { "TagWithAPrefix", [] { juce::XmlElement xml ("MYPLUGINSETTINGS2"); xml.setAttribute ("MeasurementStandard", "1"); return toBlock (xml); } },
            // The state element has no children: text that opens any other element is refused
            // before it is parsed, however deep it nests (the parser would overflow the stack).
            { "FiftyThousandNestedElements", [] { return framedText (nestedText (50000)); } },
            { "OneChildElement", [] { return framedText (nestedText (1)); } },
            { "ADocumentTypeWithEntities", [] {
                  // The entity would supply the "1" for MeasurementStandard. The whole block must
                  // be refused rather than expanded.
                  return framedText ("<!DOCTYPE MYPLUGINSETTINGS [<!ENTITY one \"1\">]>"
                                     "<MYPLUGINSETTINGS MeasurementStandard=\"&one;\" settingsInputLayout=\"0;1;2;3;4;5;\"/>"); } },
            { "ACommentBesideTheElement", [] { return framedText ("<!-- saved by hand -->" + validText); } },
            { "RandomBytes", [] {
                  juce::MemoryBlock b (256);
                  // A fixed seed, so the same 256 bytes are produced every run and a failure can
                  // be repeated.
                  juce::Random random (1234);

                  for (size_t i = 0; i < b.getSize(); ++i)
                      static_cast<uint8_t*> (b.getData())[i] = (uint8_t) random.nextInt (256);

                  return b; } },
        };
    }

    class IgnoredState : public ::testing::TestWithParam<IgnoredCase> {};

    TEST_P (IgnoredState, ChangesNothingAndSetsNoMark)
    {
        OstrelAudioProcessor processor;
        moveAwayFromTheDefaults (processor);

        // Snapshots everything a restore could touch, so that each field can be compared after the
        // call.
        const auto values = valuesOf (processor.publicParameters);
        const auto input = toLayout (processor.inputStateVector);
        const auto inputChannels = toLayout (processor.inputChannelsVector);
        const auto output = toLayout (processor.outputStateVector);
        const auto outputChannels = toLayout (processor.outputChannelsVector);

        const auto data = GetParam().makeData();
        // Calls setStateInformation directly, with a block that may be empty or hold arbitrary
        // bytes.
        processor.setStateInformation (data.getData(), (int) data.getSize());

        EXPECT_EQ (valuesOf (processor.publicParameters), values);
        EXPECT_EQ (toLayout (processor.inputStateVector), input);
        EXPECT_EQ (toLayout (processor.inputChannelsVector), inputChannels);
        EXPECT_EQ (toLayout (processor.outputStateVector), output);
        EXPECT_EQ (toLayout (processor.outputChannelsVector), outputChannels);
        // Marks were cleared by moveAwayFromTheDefaults, so any mark here would come from the
        // ignored data.
        EXPECT_TRUE (markedIndices (processor.publicParameters).empty());
    }

    INSTANTIATE_TEST_SUITE_P (SavedState, IgnoredState, ::testing::ValuesIn (ignoredCases()),
                              [] (const ::testing::TestParamInfo<IgnoredCase>& testInfo) { return std::string (testInfo.param.name); });

    TEST (SavedState, NullDataIsIgnored)
    {
        OstrelAudioProcessor processor;
        moveAwayFromTheDefaults (processor);
        const auto values = valuesOf (processor.publicParameters);

        // A null pointer with size zero must be ignored like empty data.
        processor.setStateInformation (nullptr, 0);

        EXPECT_EQ (valuesOf (processor.publicParameters), values);
        EXPECT_TRUE (markedIndices (processor.publicParameters).empty());
    }

    // What the refusal of nested text must let through: the declaration the framework writes, an
    // explicit end tag, escaped angle brackets in a value and blanks around the element.
    TEST (SavedState, OneElementWithItsDeclarationAndEscapedBracketsIsRestored)
    {
        OstrelAudioProcessor processor;
        moveAwayFromTheDefaults (processor);

        // Has a declaration line, a Note attribute the processor does not use, escaped brackets
        // that must not count as an element opening, blanks between the tags and a trailing
        // newline.
        const auto block = framedText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                       "<MYPLUGINSETTINGS Note=\"&lt;a&gt;&lt;/a&gt; &gt;\" MeasurementStandard=\"1\" "
                                       "settingsInputLayout=\"0;1;2;3;4;5;\">  </MYPLUGINSETTINGS>\n");
        restore (processor, block);

        EXPECT_EQ (processor.publicParameters.values[0], 1.0f);
        // Index 8 was -5 after moveAwayFromTheDefaults. Getting -1 shows that a missing attribute
        // is reset to its default rather than kept.
        EXPECT_EQ (processor.publicParameters.values[8], -1.0f) << "a missing value takes its default";
        EXPECT_EQ (toLayout (processor.inputStateVector), identity);
        EXPECT_EQ (markedIndices (processor.publicParameters), allIndices());
    }

    //==========================================================================
    // States that are ours but not as this version writes them. Attributes not named take the
    // parameter's default; a layout attribute not given reads as six zeros.
    struct RestoredCase
    {
        const char* name;
        const char* tag;
        // A std::map iterates in name order, so the attributes reach the XML in a different order
        // from the one a processor writes. A restore must therefore find attributes by name, not
        // by position.
        std::map<std::string, std::string> attributes;
        std::map<int, float> expectedValues; // every other parameter at its default
        // Expected contents of the four processor vectors after the restore.
        Layout input, inputChannels, output, outputChannels;
    };

    // What a missing layout attribute yields. Its channels are zeros too, because the single
    // distinct channel 0 ranks 0.
    const Layout zeros { 0, 0, 0, 0, 0, 0 };

    std::vector<RestoredCase> restoredCases()
    {
        // emplace leaves an existing key alone, so a case that names a layout itself keeps its own
        // text.
        const auto withLayouts = [] (std::map<std::string, std::string> attributes)
        {
            attributes.emplace ("settingsInputLayout", "0;1;2;3;4;5;");
            attributes.emplace ("settingsOutputLayout", "0;1;2;3;4;5;");
            return attributes;
        };

        // Both layouts are identity, so only values vary. These cases pin the limits a restore
        // applies: MeasurementStandard 7 becomes 2, a negative switch becomes 0, MLThreshold -45
        // becomes -30, a threshold of 0 becomes -10, TruePeakMaxLevel is kept within [-12, 0], the
        // hold and over times within [0, 10], and the output parameters within [-60, -6]. NaN,
        // infinities and text beyond float range take the default. Text that is not a number reads
        // as 0 before limiting, so "x" for MLThreshold ends at -10.
        const auto valueCase = [&] (const char* name, std::map<std::string, std::string> attributes, std::map<int, float> expected)
        {
            return RestoredCase { name, "MYPLUGINSETTINGS", withLayouts (std::move (attributes)), std::move (expected),
                                  identity, identity, identity, identity };
        };

        // Only the input text varies, and the output is identity. Fields are split at ";" with
        // blanks around numbers allowed. Empty or missing fields read 0, and fields after the
        // sixth are ignored. Any negative, fraction, trailing text, or number above 65535 reads as
        // -1. For example, "2.5;x;99999999999;0;5abc;1;" gives { -1, -1, -1, 0, -1, 1 }.
        const auto layoutCase = [] (const char* name, const char* inputText, Layout input, Layout inputChannels)
        {
            return RestoredCase { name, "MYPLUGINSETTINGS",
                                  { { "settingsInputLayout", inputText }, { "settingsOutputLayout", "0;1;2;3;4;5;" } },
                                  {}, input, inputChannels, identity, identity };
        };

        // The tag is matched without regard to case. A state with no attributes at all yields
        // zeros for all four vectors. Each direction reads only its own layout attribute, and a
        // missing one reads as zeros.
        return {
            valueCase ("LowerCaseTagIsAccepted", { { "MeasurementStandard", "1" } }, { { 0, 1 } }),
            { "MixedCaseTagIsAccepted", "MyPluginSettings", withLayouts ({ { "TruePeakMaxLevel", "-4" } }), { { 8, -4 } },
              identity, identity, identity, identity },
            { "NoAttributesAtAll", "MYPLUGINSETTINGS", {}, {}, zeros, zeros, zeros, zeros },
            valueCase ("MissingTruePeakMaxLevelTakesItsDefault",
                       { { "MeasurementStandard", "2" }, { "MLThreshold", "-20" }, { "STLThreshold", "-25" } },
                       { { 0, 2 }, { 12, -20 }, { 13, -25 } }),
            valueCase ("StandardSevenIsLimitedToTwo", { { "MeasurementStandard", "7" } }, { { 0, 2 } }),
            valueCase ("NegativeSwitchIsLimitedToZero", { { "MeasurementScale", "-3" }, { "MeasurementStandard", "1" } }, { { 0, 1 } }),
            valueCase ("ThresholdsBelowAndAboveTheirRange", { { "MLThreshold", "-45" }, { "STLThreshold", "0" } }, { { 12, -30 }, { 13, -10 } }),
            valueCase ("TruePeakMaxLevelAboveRange", { { "TruePeakMaxLevel", "3" } }, { { 8, 0 } }),
            valueCase ("TruePeakMaxLevelBelowRange", { { "TruePeakMaxLevel", "-40" } }, { { 8, -12 } }),
            valueCase ("HoldTimesBeyondTen", { { "TruePeakHoldTime", "99" }, { "TruePeakOverTime", "-1" } }, { { 9, 10 }, { 10, 0 } }),
            valueCase ("OutputParametersOutsideTheirScale", { { "MomLoudnessParam", "-70" }, { "ShtLoudnessParam", "0" } },
                       { { 14, -60 }, { 15, -6 } }),
            valueCase ("NanTakesTheDefault", { { "TruePeakMaxLevel", "nan" }, { "MLThreshold", "NaN" }, { "MeasurementStandard", "1" } },
                       { { 0, 1 } }),
            valueCase ("InfinitiesTakeTheDefault", { { "TruePeakMaxLevel", "inf" }, { "STLThreshold", "-inf" }, { "TruePeakHoldTime", "1e999" } }, {}),
            valueCase ("BeyondFloatRangeTakesTheDefault", { { "TruePeakMaxLevel", "1e39" }, { "TruePeakHoldTime", "-1e39" } }, {}),
            valueCase ("TextThatIsNotANumberReadsAsZero", { { "TruePeakHoldTime", "abc" }, { "TruePeakOverTime", "" }, { "MLThreshold", "x" } },
                       { { 9, 0 }, { 10, 0 }, { 12, -10 } }),
            valueCase ("NumberFollowedByTextReadsTheNumber", { { "TruePeakHoldTime", "2.5abc" }, { "MLThreshold", " -20 dB" } },
                       { { 9, 2.5f }, { 12, -20 } }),
            valueCase ("OldStyleWholeNumbersWithAPoint",
                       { { "MeasurementStandard", "1.0" }, { "MeasurementScale", "1.0" }, { "AlwaysOnTop", "1.0" }, { "TruePeakMaxLevel", "-1.0" },
                         { "TruePeakHoldTime", "3.0" }, { "MLThreshold", "-15.0" }, { "STLThreshold", "-18.0" },
                         { "MomLoudnessParam", "-60.0" }, { "HistogramLoudness", "0.0" } },
                       { { 0, 1 }, { 1, 1 }, { 4, 1 }, { 8, -1 }, { 9, 3 }, { 12, -15 }, { 13, -18 }, { 14, -60 }, { 11, 0 } }),
            valueCase ("OldStyleFractions", { { "TruePeakMaxLevel", "-2.5" }, { "MLThreshold", "-23.100000381469727" } },
                       { { 8, -2.5f }, { 12, -23.1f } }),

            layoutCase ("SparseLayout", "2;-1;0;-1;-1;1;", { 2, -1, 0, -1, -1, 1 }, { 2, -1, 0, -1, -1, 1 }),
            layoutCase ("ShortLayoutReadsZerosForMissingFields", "3;4", { 3, 4, 0, 0, 0, 0 }, { 1, 2, 0, 0, 0, 0 }),
            layoutCase ("EmptyLayout", "", zeros, zeros),
            layoutCase ("DuplicatesShareTheirRank", "1;1;2;-1;-1;-1;", { 1, 1, 2, -1, -1, -1 }, { 0, 0, 1, -1, -1, -1 }),
            layoutCase ("AnyNegativeMeansNone", "-5;0;1;-100;2;3;", { -1, 0, 1, -1, 2, 3 }, { -1, 0, 1, -1, 2, 3 }),
            layoutCase ("FractionsTextAndHugeNumbersMeanNone", "2.5;x;99999999999;0;5abc;1;", { -1, -1, -1, 0, -1, 1 },
                        { -1, -1, -1, 0, -1, 1 }),
            layoutCase ("FieldsBeyondTheSixthAreIgnored", "5;4;3;2;1;0;7;8;", { 5, 4, 3, 2, 1, 0 }, { 5, 4, 3, 2, 1, 0 }),
            layoutCase ("BlanksAroundNumbers", " 3 ; 1;2 ;-1;-1;-1;", { 3, 1, 2, -1, -1, -1 }, { 2, 0, 1, -1, -1, -1 }),
            layoutCase ("EmptyFieldsReadAsZero", ";;2;;;;", { 0, 0, 2, 0, 0, 0 }, { 0, 0, 1, 0, 0, 0 }),
            // No device has 65536 channels: larger numbers name none (a selector would overflow
            // on the id of channel 2147483647).
            layoutCase ("LargestChannelNumberIsAChannel", "65535;0;-1;-1;-1;-1;", { 65535, 0, -1, -1, -1, -1 }, { 1, 0, -1, -1, -1, -1 }),
            layoutCase ("BeyondAnyDevicesChannelsMeansNone", "65536;0;-1;-1;-1;-1;", { -1, 0, -1, -1, -1, -1 }, { -1, 0, -1, -1, -1, -1 }),
            layoutCase ("LargestInt32MeansNone", "2147483647;0;-1;-1;-1;-1;", { -1, 0, -1, -1, -1, -1 }, { -1, 0, -1, -1, -1, -1 }),
            layoutCase ("JustBeyondInt32MeansNone", "2147483648;0;-1;-1;-1;-1;", { -1, 0, -1, -1, -1, -1 }, { -1, 0, -1, -1, -1, -1 }),

            { "EachDirectionReadsItsOwnAttribute", "MYPLUGINSETTINGS",
              { { "settingsInputLayout", "4;-1;-1;-1;-1;2;" }, { "settingsOutputLayout", "-1;0;1;-1;-1;-1;" } }, {},
              { 4, -1, -1, -1, -1, 2 }, { 1, -1, -1, -1, -1, 0 }, { -1, 0, 1, -1, -1, -1 }, { -1, 0, 1, -1, -1, -1 } },
            { "OnlyAnOutputLayout", "MYPLUGINSETTINGS", { { "settingsOutputLayout", "1;0;-1;-1;-1;-1;" } }, {},
              zeros, zeros, { 1, 0, -1, -1, -1, -1 }, { 1, 0, -1, -1, -1, -1 } },
        };
    }

    class RestoredState : public ::testing::TestWithParam<RestoredCase> {};

    TEST_P (RestoredState, GivesTheseValuesAndLayoutsAndMarksEverything)
    {
        const auto& c = GetParam();

        // The tag comes from the case, so the case-variant tags travel through the same framing as
        // real states.
        juce::XmlElement xml (c.tag);

        for (const auto& [name, text] : c.attributes)
            xml.setAttribute (juce::String (name), juce::String (text));

        OstrelAudioProcessor processor;
        moveAwayFromTheDefaults (processor);
        // toBlock adds the framework's header, so only the element's content decides what is
        // restored.
        restore (processor, toBlock (xml));

        // Starts from the defaults and overwrites only the indices the case names.
        std::vector<float> expected (std::begin (defaultValues), std::end (defaultValues));

        for (const auto& [index, value] : c.expectedValues)
            expected[(size_t) index] = value;

        const auto values = valuesOf (processor.publicParameters);

        for (int i = 0; i < numParameters; ++i)
            EXPECT_EQ (values[(size_t) i], expected[(size_t) i]) << attributeOrder[i];

        EXPECT_EQ (toLayout (processor.inputStateVector), c.input);
        EXPECT_EQ (toLayout (processor.inputChannelsVector), c.inputChannels);
        EXPECT_EQ (toLayout (processor.outputStateVector), c.output);
        EXPECT_EQ (toLayout (processor.outputChannelsVector), c.outputChannels);
        // A restored state of any version marks every index, not only those its attributes named.
        EXPECT_EQ (markedIndices (processor.publicParameters), allIndices());
    }

    INSTANTIATE_TEST_SUITE_P (SavedState, RestoredState, ::testing::ValuesIn (restoredCases()),
                              [] (const ::testing::TestParamInfo<RestoredCase>& testInfo) { return std::string (testInfo.param.name); });

    //==========================================================================
    // A slot's buffer index is the rank of its device channel among the distinct channels named;
    // both directions derive it alike.
    struct ChannelMapCase
    {
        const char* name;
        // state is what is saved. expectedState is the same with other negatives and numbers above
        // 65535 turned into -1. channels holds each slot's rank.
        Layout state, expectedState, channels;
    };

    // In DuplicatesAboveOthers the distinct channels are 0, 2 and 4, so all three slots holding 4
    // share rank 2, slot 1 gets 0 and slot 3 gets 1. In NumbersBeyondAnyDeviceMeanNone only 65535,
    // 0 and 3 count, ranking 2, 0 and 1.
    const ChannelMapCase channelMapCases[] = {
        { "Example", { 3, 5, -1, 0, -1, 7 }, { 3, 5, -1, 0, -1, 7 }, { 1, 2, -1, 0, -1, 3 } },
        { "Identity", identity, identity, identity },
        { "NoChannels", none, none, none },
        { "Reversed", { 5, 4, 3, 2, 1, 0 }, { 5, 4, 3, 2, 1, 0 }, { 5, 4, 3, 2, 1, 0 } },
        { "WideGaps", { 10, -1, 20, -1, -1, 2 }, { 10, -1, 20, -1, -1, 2 }, { 1, -1, 2, -1, -1, 0 } },
        { "OneChannel", { -1, -1, -1, 31, -1, -1 }, { -1, -1, -1, 31, -1, -1 }, { -1, -1, -1, 0, -1, -1 } },
        { "Duplicates", { 1, 1, 2, -1, -1, -1 }, { 1, 1, 2, -1, -1, -1 }, { 0, 0, 1, -1, -1, -1 } },
        { "DuplicatesAboveOthers", { 4, 0, 4, 2, 4, -1 }, { 4, 0, 4, 2, 4, -1 }, { 2, 0, 2, 1, 2, -1 } },
        { "OtherNegativesMeanNone", { -7, 0, -2, 1, -1, 2 }, { -1, 0, -1, 1, -1, 2 }, { -1, 0, -1, 1, -1, 2 } },
        { "NumbersBeyondAnyDeviceMeanNone", { 65535, 65536, 2147483647, 0, -2147483647 - 1, 3 },
          { 65535, -1, -1, 0, -1, 3 }, { 2, -1, -1, 0, -1, 1 } },
    };

    class ChannelMap : public ::testing::TestWithParam<ChannelMapCase> {};

    TEST_P (ChannelMap, InputDirection)
    {
        const auto& c = GetParam();
        OstrelAudioProcessor processor;
        // Sets the other direction to identity so it can be shown to stay unchanged.
        processor.initDefaultOutputChannelsVectors();

        // The std::array's data() supplies the six ints that saveNewInputStateVector reads.
        processor.saveNewInputStateVector (c.state.data());

        EXPECT_EQ (toLayout (processor.inputStateVector), c.expectedState);
        EXPECT_EQ (toLayout (processor.inputChannelsVector), c.channels);
        EXPECT_EQ (toLayout (processor.outputStateVector), identity);
        EXPECT_EQ (toLayout (processor.outputChannelsVector), identity);
    }

    TEST_P (ChannelMap, OutputDirection)
    {
        const auto& c = GetParam();
        OstrelAudioProcessor processor;
        processor.initDefaultInputChannelsVectors();

        processor.saveNewOutputStateVector (c.state.data());

        EXPECT_EQ (toLayout (processor.outputStateVector), c.expectedState);
        EXPECT_EQ (toLayout (processor.outputChannelsVector), c.channels);
        EXPECT_EQ (toLayout (processor.inputStateVector), identity);
        EXPECT_EQ (toLayout (processor.inputChannelsVector), identity);
    }

    TEST_P (ChannelMap, ReplacesAnEarlierLayoutWhole)
    {
        const auto& c = GetParam();
        OstrelAudioProcessor processor;
        // Six distinct channels that would skew every rank if any of them survived into the new
        // layout.
        const int earlier[6] = { 9, 8, 7, 6, 5, 4 };
        processor.saveNewInputStateVector (earlier);
        processor.saveNewInputStateVector (c.state.data());

        EXPECT_EQ (toLayout (processor.inputStateVector), c.expectedState);
        EXPECT_EQ (toLayout (processor.inputChannelsVector), c.channels);
    }

    INSTANTIATE_TEST_SUITE_P (SavedState, ChannelMap, ::testing::ValuesIn (channelMapCases),
                              [] (const ::testing::TestParamInfo<ChannelMapCase>& testInfo) { return std::string (testInfo.param.name); });

    TEST (SavedState, SavingALayoutTouchesNeitherParametersNorMarks)
    {
        OstrelAudioProcessor processor;
        // Marks are cleared first, so only the layout calls below could set any.
        processor.publicParameters.ackChanges();
        const auto values = valuesOf (processor.publicParameters);

        const int state[6] = { 3, 5, -1, 0, -1, 7 };
        processor.saveNewInputStateVector (state);
        processor.saveNewOutputStateVector (state);
        // The initDefault methods are covered here too: they change neither values nor marks.
        processor.initDefaultInputChannelsVectors();

        EXPECT_EQ (valuesOf (processor.publicParameters), values);
        EXPECT_TRUE (markedIndices (processor.publicParameters).empty());
    }

    TEST (SavedState, InitDefaultOutputTouchesOnlyTheOutputVectors)
    {
        OstrelAudioProcessor processor;
        const int input[6] = { 3, 5, -1, 0, -1, 7 };
        const int output[6] = { -1, -1, 4, 2, -1, -1 };
        processor.saveNewInputStateVector (input);
        processor.saveNewOutputStateVector (output);

        // Resets the output direction only. The input keeps both its state and its derived ranks.
        processor.initDefaultOutputChannelsVectors();

        EXPECT_EQ (toLayout (processor.outputStateVector), identity);
        EXPECT_EQ (toLayout (processor.outputChannelsVector), identity);
        // The input channels are still the ranks of 0, 3, 5 and 7, computed when the input was
        // saved.
        EXPECT_EQ (toLayout (processor.inputStateVector), (Layout { 3, 5, -1, 0, -1, 7 }));
        EXPECT_EQ (toLayout (processor.inputChannelsVector), (Layout { 1, 2, -1, 0, -1, 3 }));
    }

    TEST (SavedState, InitDefaultInputTouchesOnlyTheInputVectors)
    {
        OstrelAudioProcessor processor;
        const int input[6] = { -1, -1, 4, 2, -1, -1 };
        const int output[6] = { 3, 5, -1, 0, -1, 7 };
        processor.saveNewInputStateVector (input);
        processor.saveNewOutputStateVector (output);

        processor.initDefaultInputChannelsVectors();

        EXPECT_EQ (toLayout (processor.inputStateVector), identity);
        EXPECT_EQ (toLayout (processor.inputChannelsVector), identity);
        EXPECT_EQ (toLayout (processor.outputStateVector), (Layout { 3, 5, -1, 0, -1, 7 }));
        // The output's ranks, computed when it was saved, survive the input's reset.
        EXPECT_EQ (toLayout (processor.outputChannelsVector), (Layout { 1, 2, -1, 0, -1, 3 }));
    }

    TEST (SavedState, InitDefaultOnANewProcessorLeavesTheOtherDirectionUnrouted)
    {
        OstrelAudioProcessor processor;
        processor.initDefaultInputChannelsVectors();

        EXPECT_EQ (toLayout (processor.inputStateVector), identity);
        EXPECT_EQ (toLayout (processor.inputChannelsVector), identity);
        // A new processor starts unrouted in both directions, and resetting one direction does not
        // set up the other.
        EXPECT_EQ (toLayout (processor.outputStateVector), none);
        EXPECT_EQ (toLayout (processor.outputChannelsVector), none);
    }
}
