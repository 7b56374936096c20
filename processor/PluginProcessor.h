#pragma once

#include "LatestValueExchange.h"
#include "ParameterNames.h"
#include "TARNDSPfunctions.h"
#include "TARNLoudnessDomainConverter.h"
#include "TARNLoudnessModule.h"
#include "TARNTruePeakModule.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <limits>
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
    // The bounds of the loudness range in LUFS, from which the display places the range band
    // on whatever scale it shows.
    float rangeLowLoudness = -70.0f;
    float rangeHighLoudness = -70.0f;
};

//==============================================================================
/** Keeps the loudness thread from ever ranking above the audio thread. The audio thread notes how
    it is scheduled itself (`noteAudioThread`: two cheap system calls, one number stored); the
    loudness thread then sets its own scheduling at the start of its next pass (`follow`):
    - under a real-time audio thread (SCHED_FIFO or SCHED_RR at priority p), real-time one
      priority below it (SCHED_RR p - 1), so that it never delays the audio thread yet runs
      above every normal thread and is not starved on a busy machine;
    - under a real-time audio thread at the lowest real-time priority (p = 1), normal scheduling:
      no real-time priority lies below it, and a thread at the same priority would make the
      audio thread wait for the rest of a pass whenever it wakes on a busy processor;
    - under an audio thread at normal scheduling (SCHED_OTHER, and likewise SCHED_BATCH and
      SCHED_IDLE), the same scheduling as the audio thread's;
    - under any other (SCHED_DEADLINE), and while no audio thread has said how it runs, normal
      scheduling (SCHED_OTHER).
    The audio thread never changes another thread's scheduling and never waits. Where real-time
    is wanted but not permitted, the loudness thread takes the highest real-time priority it is
    allowed below that, or else normal scheduling, and logs the refusal once. */
class LoudnessThreadScheduling
{
public:
    /** A thread's scheduling: a policy (SCHED_OTHER, SCHED_FIFO, ...) and its priority. */
    struct Scheduling
    {
        int policy = 0;
        int priority = 0;

        bool operator== (const Scheduling& other) const noexcept { return policy == other.policy && priority == other.priority; }
        bool operator!= (const Scheduling& other) const noexcept { return ! operator== (other); }
    };

    /** The scheduling the loudness thread takes under an audio thread scheduled so. */
    static Scheduling below (Scheduling audioThread) noexcept;

    /** Audio thread: reads its own scheduling (allocates nothing, waits for nothing). */
    void noteAudioThread() noexcept;

    /** Whoever prepares for a new device: until that device's audio thread has noted how it
        runs, the loudness thread goes to normal scheduling. */
    void forgetAudioThread() noexcept;

    /** The loudness thread, at the start of each pass: sets its own scheduling to what the
        audio thread last noted. Any other thread must not call it. */
    void follow();

private:
    static uint32_t encode (Scheduling s) noexcept { return ((uint32_t) s.policy << 16) | (uint32_t) (s.priority & 0xffff); }
    static Scheduling decode (uint32_t v) noexcept { return { (int) (v >> 16), (int) (v & 0xffff) }; }

    // What the loudness thread should take (written by the audio thread and by preparation).
    std::atomic<uint32_t> wanted { 0 };

    // Loudness thread only: what it last acted on, and whether a refusal was logged.
    uint32_t followed = 0;
    bool refusalLogged = false;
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
    and the device's active channels reach the audio thread through lock-free exchanges of their
    own. */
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

    /** Device channels are numbered from 0 to below this, more than any device has: a larger
        number in a layout (a damaged saved state, say) names no channel, like -1. */
    static constexpr int32_t channelNumberLimit = 65536;

    /** Take a new layout for one direction: per slot the device channel, -1 (or any number
        that is no channel number) for none. */
    void saveNewInputStateVector (const int* state);
    void saveNewOutputStateVector (const int* state);
    void initDefaultInputChannelsVectors();
    void initDefaultOutputChannelsVectors();

    /** Channel numbers from this one up never count as active channels of a device. */
    static constexpr int maxDeviceChannels = 4096;

    /** The channels the device now runs (its active input and output channels), which it
        delivers and takes packed in ascending channel order. From the first call on, a slot's
        buffer index is the rank of its device channel among these, and a slot whose channel is
        not among them gets silence (input) or feeds nothing (output); the channels vectors then
        give way to these ranks in the audio path. Called by whatever starts the device,
        whenever it starts or restarts, before the processor is prepared for it; never on the
        audio thread, and never from two threads at once. */
    void setDeviceActiveChannels (const juce::BigInteger& inputs, const juce::BigInteger& outputs);

    /** The device that starts or restarts, by its type and name, told by whatever starts it
        (with setDeviceActiveChannels), before the processor is prepared for it; never on the
        audio thread, and never from two threads at once. A preparation for the device prepared
        before, at the same sample rate and block length, keeps the pace at which its audio
        arrives (a JACK device stops and starts again on every change of its connections, in
        freewheel too: TARNLoudnessModule::prepareToPlay); another device is learnt afresh. A
        caller that names no device counts as one device throughout. */
    void setStartingDevice (const juce::String& typeAndName);

    /** What the display copies on every refresh: the record (with any reset or alarm clear that
        the audio thread has not reached yet already applied) and the latest play-head position. */
    struct DisplayCopy
    {
        MeterValues meterValues;
        juce::AudioPlayHead::CurrentPositionInfo lastPositionInfo;
    };

    /** Message thread (one reader): the latest published record. */
    DisplayCopy copyForDisplay();

    /** Message thread (the display, once per refresh): for each channel, the highest true-peak
        position (`truePeakPositions`) of all blocks since the previous call, so that a peak
        shorter than a refresh period still reaches the bars. A channel's entry is left as it is
        when no block has run since the previous call. */
    void takeHeldTruePeakPositions (float* positions) noexcept;

    /** Any thread (the display on every refresh, the window's device watch): true when the
        meter, prepared for a device since it was built, has had no audio for clearly longer than
        a block, whether the device stopped or hangs. Only a block that arrives ends it: a new
        preparation after which nothing arrives does not, while one that comes while audio
        still arrived gives the new device the same time as a first start. A pure query: asking
        changes nothing that any caller sees. */
    bool isWithoutAudio() const noexcept;

    /** Builds the editor for a processor; the display installs it, so this library needs no
        window code. */
    using EditorFactory = juce::AudioProcessorEditor* (*) (OstrelAudioProcessor&);
    static void setEditorFactory (EditorFactory factory) noexcept;

    /** The framework's default position, at 24 frames a second. */
    static juce::AudioPlayHead::CurrentPositionInfo defaultPositionInfo();

    //==========================================================================
    juce::AudioPlayHead::CurrentPositionInfo lastPositionInfo;
    juce::TimeSliceThread loudnessThread { "Ostrel Loudness Thread" };

    /** The loudness module as its thread runs it: each pass on the loudness thread first brings
        the thread's scheduling in line with the audio thread's; a pass called from any other
        thread (a test's, a benchmark's) measures only. */
    class LoudnessModuleBelowAudioThread : public TARNLoudnessModule
    {
    public:
        LoudnessModuleBelowAudioThread (const juce::Thread& thread, LoudnessThreadScheduling& scheduling)
            : TARNLoudnessModule (true), ownThread (thread), threadScheduling (scheduling) {}

        int useTimeSlice() override;

    private:
        const juce::Thread& ownThread;
        LoudnessThreadScheduling& threadScheduling;
    };

    LoudnessThreadScheduling loudnessThreadScheduling;
    LoudnessModuleBelowAudioThread loudnessModule { loudnessThread, loudnessThreadScheduling };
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
    // Per slot, the buffer index of its channel on a device that runs exactly the named channels:
    // the audio path's indices until a device tells its active channels (setDeviceActiveChannels).
    int32_t inputChannelsVector[kNumChannelSlots];
    int32_t outputChannelsVector[kNumChannelSlots];
    // The layouts: per slot, the device channel it measures and passes on (-1 for none).
    int32_t inputStateVector[kNumChannelSlots];
    int32_t outputStateVector[kNumChannelSlots];

private:
    struct ParameterIndices
    {
        int measurementStandard, measurementScale, measurementUnit, measurementType, followTransport,
            truePeakMaxLevel, mlThreshold, stlThreshold, momentaryOutput, shortTermOutput;
    };

    // Per slot: the device channel the layout names (-1: none), and its index in the device's
    // packed block.
    struct Routing
    {
        int32_t inputChannel[kNumChannelSlots];
        int32_t outputChannel[kNumChannelSlots];
        int32_t input[kNumChannelSlots];
        int32_t output[kNumChannelSlots];
    };

    // One side of a device's active channels, a bit per channel below maxDeviceChannels.
    struct ActiveChannels
    {
        static constexpr int numWords = maxDeviceChannels / 64;
        uint64_t words[numWords] = {};

        void assign (const juce::BigInteger& channels) noexcept;
        /** The channel's index in a block of these channels, or -1 when it is not among them. */
        int32_t indexOf (int32_t channel) const noexcept;
    };

    struct DeviceChannels
    {
        bool known = false;
        ActiveChannels inputs, outputs;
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
    static Routing followDevice (const Routing& layout, const DeviceChannels& device) noexcept;
    float parameterValue (int index) const noexcept { return publicParameters.values[(size_t) index]; }
    void publishRouting();
    void takeLoudness (float value, float& loudness, float& position, float& maximum, double& maximumTime,
                       int outputParameter);
    bool takeNewWindows (const MeasuredWindows& windows, uint64_t& taken, float& maximum, double& maximumTime);
    void raiseMaximum (float value, float& maximum, double& maximumTime);
    void readPlayHead();
    void startLoudnessThread();
    void applyPendingRequests();
    int passThroughPieceLength (int numSamples) const noexcept;
    void routeInputs (const juce::AudioBuffer<float>& buffer, int numSamples, const Routing& routing);
    void holdTruePeakPositions() noexcept;
    void clearHeldTruePeakPositions() noexcept;
    void passThrough (juce::AudioBuffer<float>& buffer, int numSamples, const Routing& routing);

    const ParameterIndices parameterIndex;

    // Scratch space for the pass-through, kept between blocks.
    juce::AudioBuffer<float> passThroughBuffer;

    // The block length internalBuffer and passThroughBuffer were prepared for: a longer block is
    // passed through in pieces of this length (0: not prepared, blocks are passed on whole).
    std::atomic<int> preparedBlockLength { 0 };

    LatestValueExchange<Routing> routingExchange;
    LatestValueExchange<DeviceChannels> deviceChannelsExchange;
    LatestValueExchange<PublishedRecord> recordExchange;
    std::atomic<uint32_t> resetsRequested { 0 };
    std::atomic<uint32_t> alarmClearsRequested { 0 };
    uint32_t resetsDone = 0;
    uint32_t alarmClearsDone = 0;

    // Per channel, the highest true-peak position since the display last took them: raised by
    // the audio thread after every block, taken (and so emptied) by the display. "Nothing since
    // the last take" is minus infinity, below every position.
    static_assert (std::atomic<float>::is_always_lock_free, "the audio thread must never wait");
    std::atomic<float> heldTruePeakPositions[kNumChannelSlots];

    // How many momentary and short-term windows the record has taken (audio thread only).
    uint64_t momentaryWindowsTaken = 0;
    uint64_t shortTermWindowsTaken = 0;

    static std::atomic<EditorFactory> editorFactory;

    // When audio last arrived and since when it is due, in milliseconds of a steady clock: the
    // audio thread stamps every block with samples; a preparation starts the wait for audio
    // unless the meter is already without audio. No block yet: long before any wait.
    static int64_t millisecondsNow() noexcept;
    void noteBlockArrives (int numSamples) noexcept;
    static constexpr int64_t neverMs = std::numeric_limits<int64_t>::min() / 2;
    static_assert (std::atomic<int64_t>::is_always_lock_free, "the audio thread must never wait");
    std::atomic<int64_t> lastBlockAtMs { neverMs };
    std::atomic<int64_t> audioDueSinceMs { neverMs };
    std::atomic<uint32_t> preparations { 0 };

    // The device named to start next, and the one the processor was last prepared for (the
    // thread that starts devices only).
    juce::String startingDevice, preparedDevice;

    // Audio thread only: when it last read its own scheduling, and the preparation it last saw.
    // It reads it on the first block after each preparation and then every
    // schedulingLookIntervalMs, well within a pass of the loudness thread.
    static constexpr int64_t schedulingLookIntervalMs = 20;
    int64_t schedulingLookedAtMs = neverMs;
    uint32_t preparationsSeen = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OstrelAudioProcessor)
};

/** A new processor, owned by the caller. */
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
