#pragma once

#include "LatestValueExchange.h"
#include "ParameterNames.h"
#include "TARNDSPfunctions.h"
#include "TARNLoudnessDomainConverter.h"
#include "TARNLoudnessModule.h"
#include "TARNTruePeakModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <map>
#include <vector>

//==============================================================================
/** The plain range of one parameter. */
struct ParamLimits
{
    float minValue;
    float maxValue;
};

/** A parameter value shared by the message and audio threads: a 32-bit float that is always
    written and read whole. Copies take the value as it stands. */
class ParameterValue
{
public:
    ParameterValue (float v = 0.0f) noexcept : value (v) {}
    ParameterValue (const ParameterValue& other) noexcept : value (other.get()) {}
    ParameterValue& operator= (const ParameterValue& other) noexcept { set (other.get()); return *this; }
    ParameterValue& operator= (float v) noexcept { set (v); return *this; }
    operator float() const noexcept { return get(); }

    float get() const noexcept { return value.load (std::memory_order_relaxed); }
    void set (float v) noexcept { value.store (v, std::memory_order_relaxed); }

private:
    std::atomic<float> value;
};

/** The change marks of all parameters, one bit each in one shared word. The audio thread marks
    the output parameters while the message thread marks the user's changes and clears them:
    every mark is set and cleared atomically on its own bit, so neither thread undoes the other's. */
class ChangeMarks
{
public:
    ChangeMarks() = default;
    ChangeMarks (const ChangeMarks& other) noexcept : bits (other.bits.load()), size (other.size) {}
    ChangeMarks& operator= (const ChangeMarks& other) noexcept { bits.store (other.bits.load()); size = other.size; return *this; }

    void push_back (bool marked) noexcept;
    int getSize() const noexcept { return size; }

    bool operator[] (int index) const noexcept { return (bits.load() & bit (index)) != 0; }
    void mark (int index) noexcept { bits.fetch_or (bit (index)); }
    void clear (int index) noexcept { bits.fetch_and (~bit (index)); }
    void markAll() noexcept;

private:
    static uint32_t bit (int index) noexcept { return (uint32_t) 1 << (uint32_t) index; }

    std::atomic<uint32_t> bits { 0 };
    int size = 0;
};

/** The meter's 16 parameters and 3 presets: the only store of parameter values. Every reader
    finds a parameter by its display name through `indexOfName`. */
class PublicParameters
{
public:
    PublicParameters();

    /** Clears every change mark. */
    void ackChanges();

    /** The index of a display name, or -1 for a name outside the table. */
    int indexOf (const juce::String& displayName) const;

    std::vector<ParameterValue> values;
    std::vector<float> defaults;
    std::vector<ParamLimits> limits;
    std::vector<int32_t> steps;
    juce::StringArray names;
    juce::StringArray pseudoNames;
    std::map<juce::String, int32_t> indexOfName;
    std::vector<bool> automatable;
    ChangeMarks changed;
    int32_t count = 0;
    juce::StringArray presetNames;
    std::vector<std::vector<float>> presetValues;
    int32_t presetCount = 0;
};

/** The 0..1 position of a plain value within a range, clamped. */
float convertToHost (float value, float min, float max);

//==============================================================================
/** The measurement record: written by the audio thread, copied whole by the display. The member
    initialisers are the reset values. */
struct MeterValues
{
    float momentaryLoudness = -70.0f;
    float momentaryPosition = 0.0f;
    float shortTermLoudness = -70.0f;
    float integratedLoudness = -70.0f;
    float loudnessRange = -70.0f;
    float rangeLowPosition = 0.0f;
    float rangeHighPosition = 0.0f;
    float shortTermPosition = 0.0f;
    int32_t peakAlarm = 0;
    float maxTruePeaks[kNumChannelSlots] = { -70.0f, -70.0f, -70.0f, -70.0f, -70.0f, -70.0f };
    float truePeakPositions[kNumChannelSlots] = {};
    int32_t channelAlarms[kNumChannelSlots] = {};
    double measuredSamples = 0.0;
    float maxMomentaryLoudness = -70.0f;
    double maxMomentaryTime = 0.0;
    float maxShortTermLoudness = -70.0f;
    double maxShortTermTime = 0.0;
    float maxTruePeak = -70.0f;
    double maxTruePeakTime = 0.0;
    int32_t momentaryHits = 0;
    int32_t shortTermHits = 0;
};

//==============================================================================
/** The measuring core as an audio processor: routes six chosen device channels into the
    loudness and true-peak engine, keeps the measurement record, and passes the routed inputs
    through to the routed outputs.

    Threads: processBlock on the audio thread; prepareToPlay and releaseResources from the
    thread that starts and stops the device; everything else on the message thread. The audio
    thread never waits for another thread and allocates nothing once prepared: the record reaches
    the message thread through a lock-free exchange, resets and alarm clears are requests that
    the next block carries out (and that the display's copy shows at once), and the channel maps
    reach the audio thread through a lock-free exchange of their own. */
class OstrelAudioProcessor : public juce::AudioProcessor
{
public:
    OstrelAudioProcessor();
    ~OstrelAudioProcessor() override;

    //==========================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;
    using juce::AudioProcessor::processBlock;

    const juce::String getInputChannelName (int channelIndex) const override;
    const juce::String getOutputChannelName (int channelIndex) const override;
    bool isInputChannelStereoPair (int index) const override;
    bool isOutputChannelStereoPair (int index) const override;
    bool isBusesLayoutSupported (const BusesLayout&) const override { return true; }
    bool silenceInProducesSilenceOut() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumParameters() override;
    const juce::String getParameterName (int index) override;
    float getParameter (int index) override;
    const juce::String getParameterText (int index) override;
    int getParameterNumSteps (int index) override;
    float getParameterDefaultValue (int index) override;
    void setParameter (int index, float newValue) override;
    bool isParameterAutomatable (int index) const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    //==========================================================================
    /** Stores a parameter through the framework's host-notifying call, with a 0..1 value. */
    void setParameterNotifyingHostNormalised (int index, float normalisedValue);

    void syncRangeConverters();
    void takeMomLoudness (float value, int timeStamp);
    void takeShTLoudness (float value, int timeStamp);
    void takeLoudnessRangeLimits (float low, float high, int timeStamp);
    void takeTruePeaksPerChannel (float* values, int count);
    void setTruePeakValueForChannel (float value, int channel);
    void setTruePeak (float value);

    /** Message thread: clears the whole record and the engine's results. */
    void onResetPressed();
    /** Message thread: clears the overload alarms. */
    void resetPeakAlarms();

    void saveNewInputStateVector (const int* state);
    void saveNewOutputStateVector (const int* state);
    void initDefaultInputChannelsVectors();
    void initDefaultOutputChannelsVectors();

    /** What the display copies on every refresh: the record (with any reset or alarm clear that
        the audio thread has not reached yet already applied) and the latest play-head position. */
    struct DisplayCopy
    {
        MeterValues meterValues;
        juce::AudioPlayHead::CurrentPositionInfo lastPositionInfo;
    };

    /** Message thread (one reader): the latest published record. */
    DisplayCopy copyForDisplay();

    /** Builds the editor for a processor; the display installs it, so this library needs no
        window code. */
    using EditorFactory = juce::AudioProcessorEditor* (*) (OstrelAudioProcessor&);
    static void setEditorFactory (EditorFactory factory) noexcept;

    /** The framework's default position, at 24 frames a second. */
    static juce::AudioPlayHead::CurrentPositionInfo defaultPositionInfo();

    //==========================================================================
    juce::AudioPlayHead::CurrentPositionInfo lastPositionInfo;
    juce::TimeSliceThread loudnessThread { "Ostrel Loudness Thread" };
    TARNLoudnessModule loudnessModule { true };
    TARNTruePeakModule truePeakModule;
    TARNDSPfunctions dspFunctions;
    LoudnessDescriptors loudnessDescriptors;
    TruePeakStampedValues truePeakValues;
    std::atomic<double> sampleRate { 0.0 };
    std::atomic<int32_t> blockSize { 0 };
    std::atomic<int32_t> measuring { 0 };
    std::atomic<int32_t> manualRun { 0 };
    std::atomic<int32_t> transportRunning { 0 };
    int32_t currentProgram = 0;
    MeterValues meterValues;
    PublicParameters publicParameters;
    LoudnessRangesConverter loudnessConverter;
    LoudnessRangesConverter truePeakConverter;
    LoudnessRangesConverter outputParamConverter;
    juce::AudioBuffer<float> internalBuffer;
    int32_t inputChannelsVector[kNumChannelSlots];
    int32_t outputChannelsVector[kNumChannelSlots];
    int32_t inputStateVector[kNumChannelSlots];
    int32_t outputStateVector[kNumChannelSlots];

private:
    struct ParameterIndices
    {
        int measurementStandard, measurementScale, measurementUnit, measurementType, followTransport,
            truePeakMaxLevel, mlThreshold, stlThreshold, momentaryOutput, shortTermOutput;
    };

    struct Routing
    {
        int32_t input[kNumChannelSlots];
        int32_t output[kNumChannelSlots];
    };

    struct PublishedRecord
    {
        MeterValues meterValues;
        juce::AudioPlayHead::CurrentPositionInfo lastPositionInfo;
        uint32_t resetsDone = 0;
        uint32_t alarmClearsDone = 0;
    };

    static ParameterIndices findParameterIndices (const PublicParameters&);
    static void deriveChannelsVector (const int32_t* state, int32_t* channels);
    float parameterValue (int index) const noexcept { return publicParameters.values[(size_t) index]; }
    void publishRouting();
    void takeLoudness (float value, float& loudness, float& position, float& maximum, double& maximumTime,
                       int outputParameter);
    void readPlayHead();
    void applyPendingRequests();
    void routeInputs (const juce::AudioBuffer<float>& buffer, int numSamples, const Routing& routing);
    void passThrough (juce::AudioBuffer<float>& buffer, int numSamples, const Routing& routing);

    const ParameterIndices parameterIndex;

    // Scratch space for the pass-through, kept between blocks.
    juce::AudioBuffer<float> passThroughBuffer;

    LatestValueExchange<Routing> routingExchange;
    LatestValueExchange<PublishedRecord> recordExchange;
    std::atomic<uint32_t> resetsRequested { 0 };
    std::atomic<uint32_t> alarmClearsRequested { 0 };
    uint32_t resetsDone = 0;
    uint32_t alarmClearsDone = 0;

    static std::atomic<EditorFactory> editorFactory;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelAudioProcessor)
};

/** A new processor, owned by the caller. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
