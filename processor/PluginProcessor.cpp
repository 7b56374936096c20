#include "PluginProcessor.h"
#include "XmlTextGuard.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

//==============================================================================
// The framework still offers the host parameter calls and the position record this processor is
// built on, marked deprecated; this is the one place that calls them.
namespace legacy
{
   #pragma GCC diagnostic push
   #pragma GCC diagnostic ignored "-Wdeprecated-declarations"

    static void setParameterNotifyingHost (juce::AudioProcessor& processor, int index, float value)
    {
        processor.setParameterNotifyingHost (index, value);
    }

    static bool fillPositionRecord (juce::AudioPlayHead& playHead, juce::AudioPlayHead::CurrentPositionInfo& info)
    {
        return playHead.getCurrentPosition (info);
    }

   #pragma GCC diagnostic pop
}

//==============================================================================
void ChangeMarks::push_back (bool marked) noexcept
{
    jassert (size < 32);
    const int index = size++;

    if (marked)
        mark (index);
    else
        clear (index);
}

void ChangeMarks::markAll() noexcept
{
    bits.fetch_or (size >= 32 ? ~(uint32_t) 0 : bit (size) - 1);
}

//==============================================================================
namespace
{
    struct ParameterDefinition
    {
        const juce::String& name;
        const juce::String& pseudo;
        float minValue, maxValue, defaultValue;
        int32_t steps;
        bool automatable;
    };

    struct PresetDefinition
    {
        const char* name;
        std::vector<float> values;
    };
}

PublicParameters::PublicParameters()
{
    const ParameterDefinition table[] = {
        { measurementStandardName, measurementStandardPseudo, 0, 2, defaultMeasurementStandard, measurementStandardSteps, false },
        { measurementScaleName, measurementScalePseudo, 0, 1, defaultMeasurementScale, measurementScaleSteps, false },
        { measurementUnitName, measurementUnitPseudo, 0, 1, defaultMeasurementUnit, measurementUnitSteps, false },
        { measurementTypeName, measurementTypePseudo, 0, 1, defaultMeasurementType, measurementTypeSteps, false },
        { alwaysOnTopName, alwaysOnTopPseudo, 0, 1, 0.0f, measurementTypeSteps, false },
        { followTransportName, followTransportPseudo, 0, 1, defaultFollowTransport, followTransportSteps, false },
        { surroundLayoutName, surroundLayoutPseudo, 0, 2, defaultSurroundLayout, surroundLayoutSteps, false },
        { truePeakRefLevelName, truePeakRefLevelPseudo, 0, 1, defaultTPRefLevel, truePeakRefLevelSteps, false },
        { truePeakMaxLevelName, truePeakMaxLevelPseudo, -12, 0, defaultTPMaxLevel, truePeakMaxLevelSteps, true },
        { truePeakHoldTimeName, truePeakHoldTimePseudo, 0, 10, defaultTPHoldTime, truePeakHoldTimeSteps, false },
        { truePeakOverTimeName, truePeakOverTimePseudo, 0, 10, defaultTPOverTime, truePeakOverTimeSteps, false },
        { histogramLName, histogramLPseudo, 0, 1, defaultHistogramL, histogramLSteps, false },
        { MLThresholdName, MLThresholdPseudo, -30, -10, defaultMLThreshold, MLThresholdSteps, false },
        { STLThresholdName, STLThresholdPseudo, -30, -10, defaultSTLThreshold, STLThresholdSteps, false },
        { MLUnusedParamName, MLUnusedParamPseudo, -60, -6, defaultMLUnusedParam, MLUnusedParamSteps, true },
        { STLUnusedParamName, STLUnusedParamPseudo, -60, -6, defaultSTLUnusedParam, STLUnusedParamSteps, true },
    };

    for (const auto& p : table)
    {
        names.add (p.name);
        pseudoNames.add (p.pseudo);
        values.emplace_back (p.defaultValue);
        defaults.push_back (p.defaultValue);
        limits.push_back ({ p.minValue, p.maxValue });
        steps.push_back (p.steps);
        indexOfName[p.name] = (int32_t) values.size() - 1;
        changed.push_back (true);
        automatable.push_back (p.automatable);
    }

    count = (int32_t) values.size();

    // Every parameter but "Always On Top", in table order.
    const PresetDefinition presets[] = {
        { "EBU", { ebuPMeasurementStandard, ebuPMeasurementScale, ebuPMeasurementUnit, ebuPMeasurementType,
                   ebuPFollowTransport, ebuPSurroundLayout, ebuPTPRefLevel, ebuPTPMaxLevel, ebuPTPHoldTime,
                   ebuPTPOverTime, ebuPHistogramL, ebuPMLThreshold, ebuPSTLThreshold, ebuPMLUnusedParam,
                   ebuPSTLUnusedParam } },
        { "ATSC", { atscPMeasurementStandard, atscPMeasurementScale, atscPMeasurementUnit, atscPMeasurementType,
                    atscPFollowTransport, atscPSurroundLayout, atscPTPRefLevel, atscPTPMaxLevel, atscPTPHoldTime,
                    atscPTPOverTime, atscPHistogramL, atscPMLThreshold, atscPSTLThreshold, atscPMLUnusedParam,
                    atscPSTLUnusedParam } },
        { "ARIB", { aribPMeasurementStandard, aribPMeasurementScale, aribPMeasurementUnit, aribPMeasurementType,
                    aribPFollowTransport, aribPSurroundLayout, aribPTPRefLevel, aribPTPMaxLevel, aribPTPHoldTime,
                    aribPTPOverTime, aribPHistogramL, aribPMLThreshold, aribPSTLThreshold, aribPMLUnusedParam,
                    aribPSTLUnusedParam } },
    };

    for (const auto& preset : presets)
    {
        presetNames.add (preset.name);
        presetValues.push_back (preset.values);
    }

    presetCount = presetNames.size();
}

void PublicParameters::ackChanges()
{
    for (int i = 0; i < count; ++i)
        changed.clear (i);
}

int PublicParameters::indexOf (const juce::String& displayName) const
{
    const auto found = indexOfName.find (displayName);
    return found != indexOfName.end() ? found->second : -1;
}

float convertToHost (float value, float min, float max)
{
    const float r = (value - min) / (max - min);

    if (r < 0.0f)
        return 0.0f;

    if (r > 1.0f)
        return 1.0f;

    return r;
}

//==============================================================================
LoudnessThreadScheduling::Scheduling LoudnessThreadScheduling::below (Scheduling audioThread) noexcept
{
    switch (audioThread.policy)
    {
        case SCHED_FIFO:
        case SCHED_RR:
            if (audioThread.priority > 1)
                return { SCHED_RR, audioThread.priority - 1 };

            return { SCHED_OTHER, 0 };

        case SCHED_BATCH:
        case SCHED_IDLE:
            return { audioThread.policy, 0 };

        default:
            return { SCHED_OTHER, 0 };
    }
}

void LoudnessThreadScheduling::noteAudioThread() noexcept
{
    // The calling thread's own scheduling, straight from the kernel (the C library's cached
    // copy misses a change made from outside the thread).
    sched_param param {};
    const int policy = sched_getscheduler (0);

    if (policy < 0 || sched_getparam (0, &param) != 0)
        return;

    wanted.store (encode (below ({ policy & ~SCHED_RESET_ON_FORK, param.sched_priority })), std::memory_order_relaxed);
}

void LoudnessThreadScheduling::forgetAudioThread() noexcept
{
    wanted.store (encode ({ SCHED_OTHER, 0 }), std::memory_order_relaxed);
}

void LoudnessThreadScheduling::follow()
{
    const auto now = wanted.load (std::memory_order_relaxed);

    if (now == followed)
        return;

    followed = now;
    const auto target = decode (now);
    const auto self = pthread_self();
    sched_param param {};

    if (target.policy == SCHED_RR)
    {
        param.sched_priority = target.priority;

        if (pthread_setschedparam (self, SCHED_RR, &param) == 0)
            return;

        // A real-time limit below the priority wanted: the highest allowed is below it too.
        rlimit limit {};

        if (getrlimit (RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur >= 1 && limit.rlim_cur < (rlim_t) target.priority)
        {
            param.sched_priority = (int) limit.rlim_cur;

            if (pthread_setschedparam (self, SCHED_RR, &param) == 0)
                return;
        }

        if (! refusalLogged)
        {
            refusalLogged = true;
            juce::Logger::writeToLog ("The loudness thread runs at normal priority: no permission for a real-time thread");
        }

        param.sched_priority = 0;
        pthread_setschedparam (self, SCHED_OTHER, &param);
        return;
    }

    pthread_setschedparam (self, target.policy, &param);
}

int OstrelAudioProcessor::LoudnessModuleBelowAudioThread::useTimeSlice()
{
    if (juce::Thread::getCurrentThreadId() == ownThread.getThreadId())
        threadScheduling.follow();

    return TARNLoudnessModule::useTimeSlice();
}

//==============================================================================
std::atomic<OstrelAudioProcessor::EditorFactory> OstrelAudioProcessor::editorFactory { nullptr };

juce::AudioPlayHead::CurrentPositionInfo OstrelAudioProcessor::defaultPositionInfo()
{
    // 120 bpm, 4/4, time 0, not playing; 24 frames a second, which the elapsed-time display
    // counts in.
    juce::AudioPlayHead::CurrentPositionInfo info;
    info.resetToDefault();
    info.frameRate = juce::AudioPlayHead::FrameRateType::fps24;
    return info;
}

OstrelAudioProcessor::ParameterIndices OstrelAudioProcessor::findParameterIndices (const PublicParameters& p)
{
    return { p.indexOf (measurementStandardName), p.indexOf (measurementScaleName), p.indexOf (measurementUnitName),
             p.indexOf (measurementTypeName), p.indexOf (followTransportName), p.indexOf (truePeakMaxLevelName),
             p.indexOf (MLThresholdName), p.indexOf (STLThresholdName), p.indexOf (MLUnusedParamName),
             p.indexOf (STLUnusedParamName) };
}

OstrelAudioProcessor::OstrelAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::create5point1(), true)
                                .withOutput ("Output", juce::AudioChannelSet::create5point1(), true)),
      lastPositionInfo (defaultPositionInfo()),
      parameterIndex (findParameterIndices (publicParameters))
{
    startLoudnessThread();

    for (int slot = 0; slot < kNumChannelSlots; ++slot)
        inputChannelsVector[slot] = outputChannelsVector[slot] = inputStateVector[slot] = outputStateVector[slot] = -1;

    publishRouting();
    clearHeldTruePeakPositions();
    outputParamConverter.setSandardAndScale (LoudnessRangesConverter::atsc18LUFS);
    recordExchange.publish ({ meterValues, lastPositionInfo, 0, 0 });
}

void OstrelAudioProcessor::startLoudnessThread()
{
    // At normal scheduling: no audio thread runs yet. From its first pass for a device on, the
    // thread takes its place under that device's audio thread (LoudnessThreadScheduling). The
    // framework sets a thread's scheduling only when it starts it (its priorities of a normal
    // thread change nothing on Linux), so nothing undoes what the thread sets itself.
    loudnessThread.startThread();
}

OstrelAudioProcessor::~OstrelAudioProcessor()
{
    loudnessThread.stopThread (1000);
}

//==============================================================================
const juce::String OstrelAudioProcessor::getName() const { return "Ostrel"; }

const juce::String OstrelAudioProcessor::getInputChannelName (int channelIndex) const { return juce::String (channelIndex + 1); }
const juce::String OstrelAudioProcessor::getOutputChannelName (int channelIndex) const { return juce::String (channelIndex + 1); }
bool OstrelAudioProcessor::isInputChannelStereoPair (int) const { return true; }
bool OstrelAudioProcessor::isOutputChannelStereoPair (int) const { return true; }
bool OstrelAudioProcessor::silenceInProducesSilenceOut() const { return false; }
double OstrelAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool OstrelAudioProcessor::acceptsMidi() const { return false; }
bool OstrelAudioProcessor::producesMidi() const { return false; }

void OstrelAudioProcessor::setEditorFactory (EditorFactory factory) noexcept
{
    editorFactory.store (factory);
}

juce::AudioProcessorEditor* OstrelAudioProcessor::createEditor()
{
    if (auto factory = editorFactory.load())
        return factory (*this);

    return nullptr;
}

bool OstrelAudioProcessor::hasEditor() const { return true; }

//==============================================================================
void OstrelAudioProcessor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // Audio is due from now on, unless none has arrived for a while already: then only a block
    // ends the silence, not a preparation after which nothing may come.
    if (! isWithoutAudio())
        audioDueSinceMs.store (millisecondsNow(), std::memory_order_relaxed);

    // The new device's audio thread says how it runs with its first block.
    loudnessThreadScheduling.forgetAudioThread();

    sampleRate.store (newSampleRate);
    blockSize.store (samplesPerBlock);

    // The module keeps the pace of the audio through a preparation at the same rate and block
    // length; for another device it learns it afresh.
    loudnessModule.prepareToPlay (newSampleRate, samplesPerBlock);

    if (startingDevice != preparedDevice)
        loudnessModule.forgetArrivalPace();

    preparedDevice = startingDevice;
    truePeakModule.prepareToPlay (newSampleRate, samplesPerBlock);

    // Room for every block of the announced size, so that the audio thread never allocates; a
    // longer block is taken in pieces of this length.
    const int blockLength = juce::jlimit (0, TARNLoudnessModule::maxBlockLength, samplesPerBlock);
    internalBuffer.setSize (kNumChannelSlots, blockLength, false, true, true);
    passThroughBuffer.setSize (juce::jmax (kNumChannelSlots, getTotalNumInputChannels(), getTotalNumOutputChannels()),
                               blockLength, false, true, true);
    preparedBlockLength.store (blockLength, std::memory_order_relaxed);

    // Peaks held from before the device stopped are not news to the display.
    clearHeldTruePeakPositions();

    if (auto* timer = dynamic_cast<juce::Timer*> (getActiveEditor()))
        timer->startTimer (50);

    loudnessThread.addTimeSliceClient (&loudnessModule);

    // Audio is due from now on.
    preparations.fetch_add (1, std::memory_order_release);
}

void OstrelAudioProcessor::releaseResources()
{
    loudnessModule.releaseResources();
    truePeakModule.releaseResources();

    // The editor's timer goes on: with no device delivering, its live readings fall as for
    // silence (isWithoutAudio) instead of standing where the last block left them.

    loudnessThread.removeTimeSliceClient (&loudnessModule);
}

int64_t OstrelAudioProcessor::millisecondsNow() noexcept
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool OstrelAudioProcessor::isWithoutAudio() const noexcept
{
    // Never prepared: no device ever ran, so no audio is missing.
    if (preparations.load (std::memory_order_acquire) == 0)
        return false;

    const auto lastSign = juce::jmax (lastBlockAtMs.load (std::memory_order_relaxed),
                                      audioDueSinceMs.load (std::memory_order_relaxed));

    // Clearly longer than any block a device delivers: a JACK block can be 8192 frames, a second
    // at a low rate.
    const double rate = sampleRate.load();
    const int longestBlock = juce::jmax (8192, preparedBlockLength.load (std::memory_order_relaxed));
    const double limitMs = rate > 0.0 ? juce::jmax (1000.0, 2000.0 * longestBlock / rate) : 1000.0;

    return (double) (millisecondsNow() - lastSign) > limitMs;
}

void OstrelAudioProcessor::noteBlockArrives (int numSamples) noexcept
{
    const auto now = millisecondsNow();

    if (numSamples > 0)
        lastBlockAtMs.store (now, std::memory_order_relaxed);

    // How this thread runs: on the first block for a new device, and now and then, since a
    // device's thread can change it while it runs (jack2 drops it from real-time in freewheel).
    const auto prepared = preparations.load (std::memory_order_relaxed);

    if (prepared != preparationsSeen || now - schedulingLookedAtMs >= schedulingLookIntervalMs)
    {
        preparationsSeen = prepared;
        schedulingLookedAtMs = now;
        loudnessThreadScheduling.noteAudioThread();
    }
}

//==============================================================================
void OstrelAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const int numSamples = buffer.getNumSamples();
    blockSize.store (numSamples, std::memory_order_relaxed);

    noteBlockArrives (numSamples);

    applyPendingRequests();
    readPlayHead();

    const int newMeasuring = juce::roundToInt (parameterValue (parameterIndex.followTransport)) != 0
                                 ? transportRunning.load (std::memory_order_relaxed)
                                 : manualRun.load (std::memory_order_relaxed);
    measuring.store (newMeasuring, std::memory_order_relaxed);
    loudnessModule.setPlayingState (newMeasuring);

    if (newMeasuring == 1)
        meterValues.measuredSamples += numSamples;

    if (juce::roundToInt (parameterValue (parameterIndex.measurementType)) != 0)
        loudnessModule.disableGating();
    else
        loudnessModule.enableGating();

    syncRangeConverters();

    const auto routing = followDevice (routingExchange.fetch(), deviceChannelsExchange.fetch());

    // The player hands over blocks of at most the prepared length (it splits a device's longer
    // ones). Should a caller hand over a longer block, the loudness module's rule says how much
    // of it is measured (its first prepared length: nothing may grow here) and the rest is
    // counted as not measured (the loudness thread logs it); the whole block is still passed
    // through.
    const int measuredLength = loudnessModule.lengthToMeasure (numSamples);
    internalBuffer.setSize (kNumChannelSlots, measuredLength, false, false, true);
    internalBuffer.clear();
    routeInputs (buffer, measuredLength, routing);

    loudnessModule.putSamples (internalBuffer, 0);
    loudnessModule.countSamplesNotMeasured (numSamples - measuredLength);
    truePeakModule.putSamples (internalBuffer, 0);
    truePeakModule.getTruePeaks (truePeakValues);
    loudnessModule.getLoudnessDescriptors (loudnessDescriptors);

    // The loudness thread measures on its own clock: between two blocks it may have measured no
    // window, one, or many (a block longer than its 50 ms period, a backlog worked off, audio
    // that arrives faster than real time). Every window since the previous block counts towards
    // the maxima; the newest is the one shown.
    if (takeNewWindows (loudnessModule.getMomentaryWindows(), momentaryWindowsTaken,
                        meterValues.maxMomentaryLoudness, meterValues.maxMomentaryTime))
    {
        takeMomLoudness (loudnessDescriptors.momentary.value, loudnessDescriptors.momentary.timeStamp);
        meterValues.integratedLoudness = dspFunctions.convertFloatToOneDecimal (loudnessDescriptors.integrated.value);
        meterValues.momentaryHits = loudnessModule.getMomentaryHolder().getCountersOverThreshold (parameterValue (parameterIndex.mlThreshold));
    }

    if (takeNewWindows (loudnessModule.getShortTermWindows(), shortTermWindowsTaken,
                        meterValues.maxShortTermLoudness, meterValues.maxShortTermTime))
    {
        takeShTLoudness (loudnessDescriptors.shortTerm.value, loudnessDescriptors.shortTerm.timeStamp);
        meterValues.loudnessRange = dspFunctions.convertFloatToOneDecimal (loudnessDescriptors.range.value);
        takeLoudnessRangeLimits (loudnessDescriptors.rangeBounds.lowValue, loudnessDescriptors.rangeBounds.highValue,
                                 loudnessDescriptors.rangeBounds.timeStamp);
        meterValues.shortTermHits = loudnessModule.getShortTermHolder().getCountersOverThreshold (parameterValue (parameterIndex.stlThreshold));
    }

    takeTruePeaksPerChannel (truePeakValues.truePeaks, kNumChannelSlots);
    holdTruePeakPositions();

    // A silent channel's true peak is -infinity: the bottom of the true-peak scale stands in.
    const auto floor = (float) truePeakConverter.minValue;

    for (auto& peak : truePeakValues.truePeaks)
        if (peak < floor)
            peak = floor;

    setTruePeak (dspFunctions.convertFloatToOneDecimal (dspFunctions.getMaxFromBuffer (truePeakValues.truePeaks, kNumChannelSlots)));

    passThrough (buffer, numSamples, routing);

    recordExchange.publish ({ meterValues, lastPositionInfo, resetsDone, alarmClearsDone });
}

bool OstrelAudioProcessor::takeNewWindows (const MeasuredWindows& windows, uint64_t& taken, float& maximum,
                                           double& maximumTime)
{
    const auto first = windows.firstNewAfter (taken);
    taken = windows.count;

    // The highest of every window measured since the engine's last reset, however many passes
    // and windows came between two blocks (after a reset of the record too: the windows the
    // engine still offers came after it); the newest is taken whole by the caller, maximum
    // included: it is the latest descriptor's value, from the same published pass.
    raiseMaximum (windows.highest, maximum, maximumTime);

    // Nothing new, or only windows withdrawn by a reset.
    return first != windows.count;
}

void OstrelAudioProcessor::raiseMaximum (float value, float& maximum, double& maximumTime)
{
    if (value > maximum)
    {
        maximum = value;
        maximumTime = lastPositionInfo.timeInSeconds;
    }
}

void OstrelAudioProcessor::applyPendingRequests()
{
    const auto resets = resetsRequested.load (std::memory_order_acquire);

    if (resets != resetsDone)
    {
        meterValues = MeterValues();
        resetsDone = resets;
    }

    const auto clears = alarmClearsRequested.load (std::memory_order_acquire);

    if (clears != alarmClearsDone)
    {
        meterValues.peakAlarm = 0;

        for (auto& alarm : meterValues.channelAlarms)
            alarm = 0;

        alarmClearsDone = clears;
    }
}

void OstrelAudioProcessor::readPlayHead()
{
    int running = 0;
    bool filled = false;

    if (auto* head = getPlayHead())
    {
        juce::AudioPlayHead::CurrentPositionInfo info;

        if (legacy::fillPositionRecord (*head, info))
        {
            filled = true;

            // A playing transport whose position repeats exactly counts as stopped.
            if (info != lastPositionInfo && info.isPlaying)
                running = 1;

            lastPositionInfo = info;
        }
    }

    if (! filled)
        lastPositionInfo = defaultPositionInfo();

    transportRunning.store (running, std::memory_order_relaxed);
}

int OstrelAudioProcessor::passThroughPieceLength (int numSamples) const noexcept
{
    // The scratch buffer's prepared length; an unprepared processor passes blocks on whole.
    const int prepared = preparedBlockLength.load (std::memory_order_relaxed);
    return prepared > 0 ? juce::jmin (numSamples, prepared) : numSamples;
}

void OstrelAudioProcessor::routeInputs (const juce::AudioBuffer<float>& buffer, int numSamples, const Routing& routing)
{
    const int numInputs = juce::jmin (getTotalNumInputChannels(), buffer.getNumChannels());

    for (int c = 0; c < numInputs; ++c)
    {
        for (int slot = 0; slot < kNumChannelSlots; ++slot)
        {
            if (routing.input[slot] == c)
            {
                internalBuffer.copyFrom (slot, 0, buffer, c, 0, numSamples);
                break;
            }
        }
    }
}

void OstrelAudioProcessor::passThrough (juce::AudioBuffer<float>& buffer, int numSamples, const Routing& routing)
{
    const int numChannels = buffer.getNumChannels();

    if (numSamples <= 0 || numChannels <= 0)
        return;

    // Through the scratch buffer in stretches of its length, should a block be longer than
    // prepared for: each stretch reads and then replaces only its own part of the block.
    const int pieceLength = passThroughPieceLength (numSamples);

    for (int start = 0; start < numSamples; start += pieceLength)
    {
        const int length = juce::jmin (pieceLength, numSamples - start);
        passThroughBuffer.setSize (numChannels, length, false, false, true);
        passThroughBuffer.clear();

        for (int slot = 0; slot < kNumChannelSlots; ++slot)
        {
            const int in = routing.input[slot];
            const int out = routing.output[slot];

            if (in >= 0 && out >= 0 && in < numChannels && out < numChannels)
                passThroughBuffer.copyFrom (out, 0, buffer, in, start, length);
        }

        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom (c, start, passThroughBuffer, c, 0, length);
    }
}

void OstrelAudioProcessor::syncRangeConverters()
{
    truePeakConverter.setSandardAndScale (LoudnessRangesConverter::truePeak);

    const int family = juce::roundToInt (parameterValue (parameterIndex.measurementStandard)) != 0 ? 1 : 0;
    const int scale = juce::roundToInt (parameterValue (parameterIndex.measurementScale));
    const int unit = juce::roundToInt (parameterValue (parameterIndex.measurementUnit));
    loudnessConverter.setSandardAndScale ((LoudnessRangesConverter::StandardsAndScales) (4 * family + 2 * scale + unit));
}

//==============================================================================
void OstrelAudioProcessor::takeLoudness (float value, float& loudness, float& position, float& maximum,
                                         double& maximumTime, int outputParameter)
{
    loudness = value;
    position = (float) loudnessConverter.convertToPosition (value);
    raiseMaximum (value, maximum, maximumTime);

    // The output parameter: the value's place on the fixed -60..-6 scale, within 0..1.
    const float p = juce::jlimit (0.0f, 1.0f, (float) outputParamConverter.convertToPosition (value));
    setParameterNotifyingHostNormalised (outputParameter, p);
}

void OstrelAudioProcessor::takeMomLoudness (float value, int)
{
    takeLoudness (value, meterValues.momentaryLoudness, meterValues.momentaryPosition, meterValues.maxMomentaryLoudness,
                  meterValues.maxMomentaryTime, parameterIndex.momentaryOutput);
}

void OstrelAudioProcessor::takeShTLoudness (float value, int)
{
    takeLoudness (value, meterValues.shortTermLoudness, meterValues.shortTermPosition, meterValues.maxShortTermLoudness,
                  meterValues.maxShortTermTime, parameterIndex.shortTermOutput);
}

void OstrelAudioProcessor::takeLoudnessRangeLimits (float low, float high, int)
{
    meterValues.rangeLowPosition = (float) loudnessConverter.convertToPosition (low);
    meterValues.rangeHighPosition = (float) loudnessConverter.convertToPosition (high);
    meterValues.rangeLowLoudness = low;
    meterValues.rangeHighLoudness = high;
}

void OstrelAudioProcessor::takeTruePeaksPerChannel (float* peaks, int count)
{
    const int n = juce::jlimit (0, kNumChannelSlots, count);

    for (int c = 0; c < n; ++c)
        setTruePeakValueForChannel (dspFunctions.convertFloatToOneDecimal (peaks[c]), c);

    for (int c = n; c < kNumChannelSlots; ++c)
        setTruePeakValueForChannel ((float) truePeakConverter.minValue, c);
}

void OstrelAudioProcessor::setTruePeakValueForChannel (float value, int channel)
{
    if (! juce::isPositiveAndBelow (channel, kNumChannelSlots))
        return;

    if (value > parameterValue (parameterIndex.truePeakMaxLevel))
    {
        meterValues.channelAlarms[channel] = 1;
        meterValues.peakAlarm = 1;
    }

    if (value > meterValues.maxTruePeaks[channel])
        meterValues.maxTruePeaks[channel] = value;

    meterValues.truePeakPositions[channel] = (float) truePeakConverter.convertToPosition (value);
}

void OstrelAudioProcessor::setTruePeak (float value)
{
    if (value > parameterValue (parameterIndex.truePeakMaxLevel))
        meterValues.peakAlarm = 1;

    if (value > meterValues.maxTruePeak && (double) value > truePeakConverter.minValue)
    {
        meterValues.maxTruePeak = value;
        meterValues.maxTruePeakTime = lastPositionInfo.timeInSeconds;
    }
}

void OstrelAudioProcessor::onResetPressed()
{
    // The engine first, so that no block after the request can read results from before it.
    loudnessModule.resetProgLoudAndRange();
    resetsRequested.fetch_add (1, std::memory_order_release);
}

void OstrelAudioProcessor::resetPeakAlarms()
{
    alarmClearsRequested.fetch_add (1, std::memory_order_release);
}

void OstrelAudioProcessor::holdTruePeakPositions() noexcept
{
    // A compare-exchange maximum: the display's take may empty a channel in between, and then
    // this block's position is the first one held. Never waits: a failed exchange only means
    // the held value moved and is looked at again. Not a number is never held.
    for (int c = 0; c < kNumChannelSlots; ++c)
    {
        const float position = meterValues.truePeakPositions[c];
        float held = heldTruePeakPositions[c].load (std::memory_order_relaxed);

        while (position > held
               && ! heldTruePeakPositions[c].compare_exchange_weak (held, position, std::memory_order_relaxed))
        {
        }
    }
}

void OstrelAudioProcessor::clearHeldTruePeakPositions() noexcept
{
    for (auto& held : heldTruePeakPositions)
        held.store (-std::numeric_limits<float>::infinity(), std::memory_order_relaxed);
}

void OstrelAudioProcessor::takeHeldTruePeakPositions (float* positions) noexcept
{
    for (int c = 0; c < kNumChannelSlots; ++c)
    {
        const float held = heldTruePeakPositions[c].exchange (-std::numeric_limits<float>::infinity(),
                                                              std::memory_order_relaxed);

        if (held != -std::numeric_limits<float>::infinity())
            positions[c] = held;
    }
}

OstrelAudioProcessor::DisplayCopy OstrelAudioProcessor::copyForDisplay()
{
    const auto& published = recordExchange.fetch();
    DisplayCopy copy { published.meterValues, published.lastPositionInfo };

    if (published.resetsDone != resetsRequested.load (std::memory_order_acquire))
        copy.meterValues = MeterValues();

    if (published.alarmClearsDone != alarmClearsRequested.load (std::memory_order_acquire))
    {
        copy.meterValues.peakAlarm = 0;

        for (auto& alarm : copy.meterValues.channelAlarms)
            alarm = 0;
    }

    return copy;
}

//==============================================================================
int OstrelAudioProcessor::getNumParameters() { return publicParameters.count; }

const juce::String OstrelAudioProcessor::getParameterName (int index)
{
    return juce::isPositiveAndBelow (index, publicParameters.count) ? publicParameters.names[index] : juce::String();
}

float OstrelAudioProcessor::getParameter (int index)
{
    if (! juce::isPositiveAndBelow (index, publicParameters.count))
        return 0.0f;

    const auto& limits = publicParameters.limits[(size_t) index];
    return convertToHost (publicParameters.values[(size_t) index], limits.minValue, limits.maxValue);
}

const juce::String OstrelAudioProcessor::getParameterText (int index)
{
    return juce::String (getParameter (index), 2);
}

int OstrelAudioProcessor::getParameterNumSteps (int index)
{
    return juce::isPositiveAndBelow (index, publicParameters.count) ? publicParameters.steps[(size_t) index] : 0;
}

float OstrelAudioProcessor::getParameterDefaultValue (int index)
{
    if (! juce::isPositiveAndBelow (index, publicParameters.count))
        return 0.0f;

    // The framework expects the default as a 0..1 value.
    const auto& limits = publicParameters.limits[(size_t) index];
    return convertToHost (publicParameters.defaults[(size_t) index], limits.minValue, limits.maxValue);
}

void OstrelAudioProcessor::setParameter (int index, float newValue)
{
    // A host value that is not a number would pass every range test and reach the scales.
    if (! juce::isPositiveAndBelow (index, publicParameters.count) || ! std::isfinite (newValue))
        return;

    const auto& limits = publicParameters.limits[(size_t) index];
    float v = limits.minValue + (limits.maxValue - limits.minValue) * newValue;

    if (v < limits.minValue)
        v = limits.minValue;

    if (v > limits.maxValue)
        v = limits.maxValue;

    publicParameters.values[(size_t) index] = v;
    publicParameters.changed.mark (index);
}

bool OstrelAudioProcessor::isParameterAutomatable (int index) const
{
    return juce::isPositiveAndBelow (index, publicParameters.count) && publicParameters.automatable[(size_t) index];
}

void OstrelAudioProcessor::setParameterNotifyingHostNormalised (int index, float normalisedValue)
{
    legacy::setParameterNotifyingHost (*this, index, normalisedValue);
}

//==============================================================================
int OstrelAudioProcessor::getNumPrograms() { return publicParameters.presetCount; }
int OstrelAudioProcessor::getCurrentProgram() { return currentProgram; }

void OstrelAudioProcessor::setCurrentProgram (int index)
{
    if (! juce::isPositiveAndBelow (index, publicParameters.presetCount))
        return;

    currentProgram = index;
    const auto& preset = publicParameters.presetValues[(size_t) index];
    const int alwaysOnTop = publicParameters.indexOf (alwaysOnTopName);

    // Every parameter but "Always On Top" has an entry, in table order.
    size_t entry = 0;

    for (int i = 0; i < publicParameters.count; ++i)
        if (i != alwaysOnTop)
            publicParameters.values[(size_t) i] = preset[entry++];

    publicParameters.changed.markAll();
}

const juce::String OstrelAudioProcessor::getProgramName (int index)
{
    return juce::isPositiveAndBelow (index, publicParameters.presetCount) ? publicParameters.presetNames[index] : juce::String();
}

void OstrelAudioProcessor::changeProgramName (int index, const juce::String& newName)
{
    if (juce::isPositiveAndBelow (index, publicParameters.presetCount))
        publicParameters.presetNames.set (index, newName);
}

//==============================================================================
namespace
{
    const char* const stateTag = "MYPLUGINSETTINGS";
    const char* const inputLayoutAttribute = "settingsInputLayout";
    const char* const outputLayoutAttribute = "settingsOutputLayout";

    // A number in its shortest general form with up to 20 significant digits and a point as
    // decimal mark, whatever the locale: "0", "-1", "-29.071710586547851562".
    juce::String formatStateNumber (double value)
    {
        char text[64];
        const auto result = std::to_chars (text, text + sizeof (text), value, std::chars_format::general, 20);
        return juce::String (text, (size_t) (result.ptr - text));
    }

    juce::String layoutText (const int32_t* state)
    {
        juce::String text;

        for (int slot = 0; slot < kNumChannelSlots; ++slot)
            text << juce::String (state[slot]) << ";";

        return text;
    }

    // One field of a stored layout. An empty (missing) field reads as channel 0; a field that is
    // not a whole number from 0 to the largest channel number means no channel.
    int32_t readLayoutField (const juce::String& field)
    {
        const auto text = field.trim();

        if (text.isEmpty())
            return 0;

        // Negative numbers ("-1" is the usual mark for no channel), fractions, other text and
        // numbers beyond any channel number all mean no channel.
        if (! text.containsOnly ("0123456789") || text.length() > 10
             || text.getLargeIntValue() >= OstrelAudioProcessor::channelNumberLimit)
            return -1;

        return (int32_t) text.getLargeIntValue();
    }

    // The text of a binary XML block, taken as the framework's getXmlFromBinary takes it: after
    // its magic number and text length, at most that many bytes; empty when it is no such block.
    juce::String binaryXmlText (const void* data, int sizeInBytes)
    {
        constexpr juce::uint32 magicXmlNumber = 0x21324356;

        if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
            return {};

        const auto length = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));

        if (length <= 0)
            return {};

        return juce::String::fromUTF8 (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, length));
    }

    void readLayout (const juce::String& attribute, int32_t* state)
    {
        auto rest = attribute;

        for (int slot = 0; slot < kNumChannelSlots; ++slot)
        {
            state[slot] = readLayoutField (rest.upToFirstOccurrenceOf (";", false, false));
            rest = rest.containsChar (';') ? rest.fromFirstOccurrenceOf (";", false, false) : juce::String();
        }
    }
}

void OstrelAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    juce::XmlElement xml (stateTag);

    for (int i = 0; i < publicParameters.count; ++i)
        xml.setAttribute (publicParameters.pseudoNames[i], formatStateNumber ((double) publicParameters.values[(size_t) i]));

    xml.setAttribute (inputLayoutAttribute, layoutText (inputStateVector));
    xml.setAttribute (outputLayoutAttribute, layoutText (outputStateVector));

    copyXmlToBinary (xml, destData);
}

void OstrelAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // The state is one element without children. Text that opens any other element (a child, a
    // document type, a comment) is not a state of ours, and it is refused before the framework's
    // recursive parser can descend into it: nested deeply enough, it would overflow the stack.
    if (xmlTextOpensMoreElementsThan (binaryXmlText (data, sizeInBytes), 1))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateTag))
        return;

    for (int i = 0; i < publicParameters.count; ++i)
    {
        const auto& name = publicParameters.pseudoNames[i];
        const auto& limits = publicParameters.limits[(size_t) i];
        float value = publicParameters.defaults[(size_t) i];

        if (xml->hasAttribute (name))
        {
            const auto restored = (float) xml->getDoubleAttribute (name);

            // A stored file can hold anything: a value that is not a number takes the default,
            // and every value is kept within its parameter's range, so that no scale or switch
            // can take a value the meter does not know.
            if (std::isfinite (restored))
                value = juce::jlimit (limits.minValue, limits.maxValue, restored);
        }

        publicParameters.values[(size_t) i] = value;
    }

    publicParameters.changed.markAll();

    int32_t layout[kNumChannelSlots];
    readLayout (xml->getStringAttribute (inputLayoutAttribute), layout);
    saveNewInputStateVector (layout);
    readLayout (xml->getStringAttribute (outputLayoutAttribute), layout);
    saveNewOutputStateVector (layout);
}

//==============================================================================
void OstrelAudioProcessor::deriveChannelsVector (const int32_t* state, int32_t* channels)
{
    // The device exchanges only its active channels, packed in ascending order, so a slot's
    // buffer index is the rank of its channel among the distinct channels named.
    for (int slot = 0; slot < kNumChannelSlots; ++slot)
    {
        if (state[slot] < 0)
        {
            channels[slot] = -1;
            continue;
        }

        // Count the distinct channels named below this one.
        int32_t rank = 0;

        for (int other = 0; other < kNumChannelSlots; ++other)
        {
            if (state[other] < 0 || state[other] >= state[slot])
                continue;

            bool firstOfItsValue = true;

            for (int earlier = 0; earlier < other; ++earlier)
                firstOfItsValue &= state[earlier] != state[other];

            rank += firstOfItsValue ? 1 : 0;
        }

        channels[slot] = rank;
    }
}

void OstrelAudioProcessor::saveNewInputStateVector (const int* state)
{
    for (int slot = 0; slot < kNumChannelSlots; ++slot)
        inputStateVector[slot] = juce::isPositiveAndBelow (state[slot], channelNumberLimit) ? state[slot] : -1;

    deriveChannelsVector (inputStateVector, inputChannelsVector);
    publishRouting();
}

void OstrelAudioProcessor::saveNewOutputStateVector (const int* state)
{
    for (int slot = 0; slot < kNumChannelSlots; ++slot)
        outputStateVector[slot] = juce::isPositiveAndBelow (state[slot], channelNumberLimit) ? state[slot] : -1;

    deriveChannelsVector (outputStateVector, outputChannelsVector);
    publishRouting();
}

void OstrelAudioProcessor::initDefaultInputChannelsVectors()
{
    for (int slot = 0; slot < kNumChannelSlots; ++slot)
        inputStateVector[slot] = inputChannelsVector[slot] = slot;

    publishRouting();
}

void OstrelAudioProcessor::initDefaultOutputChannelsVectors()
{
    for (int slot = 0; slot < kNumChannelSlots; ++slot)
        outputStateVector[slot] = outputChannelsVector[slot] = slot;

    publishRouting();
}

void OstrelAudioProcessor::publishRouting()
{
    Routing routing;

    for (int slot = 0; slot < kNumChannelSlots; ++slot)
    {
        routing.inputChannel[slot] = inputStateVector[slot];
        routing.outputChannel[slot] = outputStateVector[slot];
        routing.input[slot] = inputChannelsVector[slot];
        routing.output[slot] = outputChannelsVector[slot];
    }

    routingExchange.publish (routing);
}

void OstrelAudioProcessor::setDeviceActiveChannels (const juce::BigInteger& inputs, const juce::BigInteger& outputs)
{
    DeviceChannels device;
    device.known = true;
    device.inputs.assign (inputs);
    device.outputs.assign (outputs);
    deviceChannelsExchange.publish (device);
}

void OstrelAudioProcessor::setStartingDevice (const juce::String& typeAndName)
{
    startingDevice = typeAndName;
}

OstrelAudioProcessor::Routing OstrelAudioProcessor::followDevice (const Routing& layout, const DeviceChannels& device) noexcept
{
    if (! device.known)
        return layout;

    // The device delivers and takes exactly its active channels, whichever they are (a JACK
    // device runs every connected port, not only the mapped ones): a slot finds its channel at
    // the channel's rank among them.
    auto routing = layout;

    for (int slot = 0; slot < kNumChannelSlots; ++slot)
    {
        routing.input[slot] = device.inputs.indexOf (layout.inputChannel[slot]);
        routing.output[slot] = device.outputs.indexOf (layout.outputChannel[slot]);
    }

    return routing;
}

void OstrelAudioProcessor::ActiveChannels::assign (const juce::BigInteger& channels) noexcept
{
    for (auto& word : words)
        word = 0;

    for (int c = channels.findNextSetBit (0); c >= 0 && c < maxDeviceChannels; c = channels.findNextSetBit (c + 1))
        words[c / 64] |= (uint64_t) 1 << (c % 64);
}

int32_t OstrelAudioProcessor::ActiveChannels::indexOf (int32_t channel) const noexcept
{
    if (channel < 0 || channel >= maxDeviceChannels)
        return -1;

    const int word = channel / 64;
    const auto below = ((uint64_t) 1 << (channel % 64)) - 1;

    if ((words[word] & (below + 1)) == 0)
        return -1;

    int32_t rank = juce::countNumberOfBits ((juce::uint64) (words[word] & below));

    for (int w = 0; w < word; ++w)
        rank += juce::countNumberOfBits ((juce::uint64) words[w]);

    return rank;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new OstrelAudioProcessor();
}
