#pragma once

#include "LatestValueExchange.h"
#include "TARNDSPfunctions.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

//==============================================================================
/** Six-channel audio queued from the audio thread (blocks of any length) to the loudness
    thread (fixed-length windows that overlap). A read returns a whole window but consumes only
    its first part, the hop; the rest stays queued and begins the next window.

    One writer thread (putSamples, markAllForDiscard) and one reader thread (readSamples,
    getNumReady, discardAll, applyPendingDiscard). */
class CircularOverlappedBuffer
{
public:
    CircularOverlappedBuffer (int capacity, float overlap);

    /** Writer: queues every channel of `source` (at most six are taken), as far as there is
        room. The end of a block that does not fit is dropped. */
    void putSamples (const juce::AudioBuffer<float>& source);

    /** Reader: fills `destination` with the oldest `numSamples` queued samples of each of its
        channels (zeros past what is queued) and consumes the hop. */
    void readSamples (juce::AudioBuffer<float>& destination, int numSamples);

    /** Reader: the number of samples per channel waiting. */
    int getNumReady() const noexcept { return fifo.getNumReady(); }

    /** Reader: discards everything queued. */
    void discardAll() noexcept;

    /** Writer: asks the reader to discard everything written so far, before it reads again. */
    void markAllForDiscard() noexcept;

    /** Reader: carries out a discard asked for by the writer. */
    void applyPendingDiscard() noexcept;

    int getCapacity() const noexcept { return fifo.getTotalSize(); }
    float getOverlap() const noexcept { return overlap; }

private:
    void consume (int numSamples) noexcept;

    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> buffer;
    float overlap;

    // Running totals of samples written and consumed, so that a discard asked for by the writer
    // removes exactly what was written before the request and nothing that came after it.
    std::atomic<int64_t> totalWritten { 0 };
    std::atomic<int64_t> discardUpTo { 0 };
    int64_t totalRead = 0;
};

//==============================================================================
/** The loudness values measured since the last reset, kept as a histogram of 701 bins of a
    tenth of a LU from -70.0 to 0.0, with the gated integrated loudness and loudness range that
    follow from it.

    Counts are written by the loudness thread and read by the audio and message threads; each is
    an atomic 32-bit float, so a reader always sees a whole count. */
class LoudnessDataHolder
{
public:
    static constexpr int numBins = 701;

    explicit LoudnessDataHolder (bool gating);

    LoudnessDataHolder (const LoudnessDataHolder&) = delete;
    LoudnessDataHolder& operator= (const LoudnessDataHolder&) = delete;

    void initCorrespondanceMap();

    /** Counts one value, a multiple of 0.1 from -70.0 to 0.0. Values at or below -70 (and values
        that are not numbers) are not counted. */
    void addNewValue (float value);

    /** Integrated loudness of the counted values (relative gate 10 LU below their mean when
        gating is on); -70 when nothing is counted. Not rounded. */
    float getProgramLoudness() const;

    /** Loudness range (LU) and its 10th and 95th percentile levels (relative gate 20 LU below
        the mean when gating is on). */
    void getLoudnessRangeDescriptors (float& range, float& low, float& high) const;

    /** The 701 bin levels and counts, bin 0 (-70.0) first; both vectors are emptied first. */
    void getValuesAndCounters (std::vector<float>& values, std::vector<float>& counters) const;

    /** How many counted values lie at or above `threshold`. */
    int getCountersOverThreshold (float threshold) const;

    void setGatingEnabled (bool shouldGate) noexcept { gatingEnabled.store (shouldGate, std::memory_order_relaxed); }
    bool isGatingEnabled() const noexcept { return gatingEnabled.load (std::memory_order_relaxed); }

    /** Zeroes every count; the bin levels stay. */
    void resetCounters() noexcept;

    float getCounter (int bin) const noexcept { return counters[(size_t) bin].load (std::memory_order_relaxed); }
    float getBinLevel (int bin) const noexcept { return values[(size_t) bin]; }
    size_t getCorrespondanceMapSize() const noexcept { return correspondanceMap.size(); }

    /** The bin of a level rounded to one decimal, or -1 when it has none. Never adds an entry. */
    int findBin (float roundedLevel) const;

private:
    struct EnergyMean
    {
        float sum = 0.0f;
        int count = 0;
        int lowestBin = -1;
        int highestBin = -1;
    };

    EnergyMean energyMeanFrom (int firstBin) const;
    int gateBin (float gateLevel) const;

    std::unique_ptr<std::atomic<float>[]> counters;
    std::unique_ptr<float[]> values;
    std::map<float, int> correspondanceMap;
    std::atomic<bool> gatingEnabled;
};

//==============================================================================
/** One K-weighting biquad: the framework's single-precision transposed direct form II filter,
    with one addition. Both stages of every channel run in a single pass over the block, so that
    the twelve recursions of a block proceed side by side instead of one after the other; each
    sample still meets exactly the arithmetic of the framework's own processSamples, in the same
    order, and the states snap to zero at the end of a block as there.

    Only the audio thread filters and resets these stages; the framework's own per-call locking
    is therefore not needed and not taken. */
class KWeightingStage : public juce::IIRFilter
{
public:
    /** Runs `shelves[c]` and then `highPasses[c]` over channel c of `channels`, for every c below
        numChannels (at most six), in place. Samples that are not finite numbers enter as
        silence; a channel whose output would not be finite (finite input large enough to overflow
        the filters) is set back to silence and its two stages are reset. */
    static void processBothStages (KWeightingStage* shelves, KWeightingStage* highPasses,
                                   float* const* channels, int numChannels, int numSamples) noexcept;

    /** Clears the state without the framework's lock: audio thread only. */
    void resetState() noexcept { v1 = v2 = 0.0f; }
};

//==============================================================================
/** BS.1770 loudness of up to six channels. The audio thread K-weights each block and queues it
    for two overlapped window buffers; the loudness thread (a time slice every 50 ms) measures at
    most one new momentary window (400 ms, 100 ms hop) and one short-term window (3 s, about
    0.6 s hop) per pass, counts them into the two histograms while measuring, and publishes the
    results.

    Threads: putSamples, setPlayingState, enableGating, disableGating, getLoudnessDescriptors and
    the update flags on the audio thread; useTimeSlice on the loudness thread; resetProgLoudAndRange
    and the histograms' bins on the message thread; prepareToPlay and releaseResources from the
    thread that starts and stops the device. The audio thread never waits for another thread: a
    reset that the audio thread asks for (a change of measuring state) is carried out by the next
    pass; a reset from the message thread waits until no pass is running. */
class TARNLoudnessModule : public juce::TimeSliceClient
{
public:
    explicit TARNLoudnessModule (bool useTimeSlice);
    ~TARNLoudnessModule() override;

    void prepareToPlay (double sampleRate, int samplesPerBlock);
    void releaseResources();

    void putSamples (const juce::AudioBuffer<float>& buffer, int timeStamp);

    int useTimeSlice() override;

    /** Audio thread (the one reader of results): the latest published results. */
    void getLoudnessDescriptors (LoudnessDescriptors& out);

    /** Whether the latest pass measured a momentary / short-term window, as of the last
        getLoudnessDescriptors. */
    bool isMomentaryUpdated() const noexcept { return published.current().momentaryUpdated; }
    bool isShortTermUpdated() const noexcept { return published.current().shortTermUpdated; }

    void setPlayingState (int state);
    int getPlayingState() const noexcept { return playingState.load (std::memory_order_relaxed); }

    void enableGating();
    void disableGating();

    void resetProgLoudAndRange();

    LoudnessDataHolder& getMomentaryHolder() noexcept { return momentaryHolder; }
    LoudnessDataHolder& getShortTermHolder() noexcept { return shortTermHolder; }

    double getSampleRate() const noexcept { return sampleRate; }
    int getMomentaryWindow() const noexcept { return momentaryWindow; }
    int getShortTermWindow() const noexcept { return shortTermWindow; }
    const CircularOverlappedBuffer* getMomentaryBuffer() const noexcept { return momentaryBuffer.get(); }
    const CircularOverlappedBuffer* getShortTermBuffer() const noexcept { return shortTermBuffer.get(); }

    /** The K-weighting stages for a sample rate, as (b0, b1, b2, a0, a1, a2) each: the fixed
        table rows for the six standard rates, the bilinear transform of the analogue design for
        any other rate. */
    struct KWeighting
    {
        double stage1[6];
        double stage2[6];
    };
    static KWeighting getKWeighting (double sampleRate);
    static KWeighting designKWeighting (double sampleRate);

    static constexpr float channelWeightsTable[kNumChannelSlots] = { 1.0f, 1.0f, 1.0f, 0.0f, 1.41f, 1.41f };

private:
    struct Results
    {
        LoudnessDescriptors descriptors;
        bool momentaryUpdated = false;
        bool shortTermUpdated = false;
    };

    void initFilters();
    void initBuffers();
    void bufferSamples();
    void process();
    void measure();
    float measureWindow (CircularOverlappedBuffer& source, juce::AudioBuffer<float>& block, int window, int nch);
    void resetBuffersFromReader();
    void resetFilters();
    static LoudnessDescriptors initialDescriptors();

    double sampleRate = 0.0;
    int momentaryWindow = 0;
    int shortTermWindow = 0;
    float channelWeights[kNumChannelSlots];
    std::unique_ptr<CircularOverlappedBuffer> momentaryBuffer;
    std::unique_ptr<CircularOverlappedBuffer> shortTermBuffer;
    LoudnessDataHolder momentaryHolder { true };
    LoudnessDataHolder shortTermHolder { true };
    KWeightingStage preFilters[kNumChannelSlots];
    KWeightingStage rlbFilters[kNumChannelSlots];
    juce::AudioBuffer<float> localBuffer;
    std::unique_ptr<juce::AudioBuffer<float>> momentaryBlock;
    std::unique_ptr<juce::AudioBuffer<float>> shortTermBlock;
    LoudnessDescriptors descriptors;
    std::atomic<int> playingState { 0 };
    std::atomic<int> currentTimeStamp { 0 };
    std::atomic<int> latestNumChannels { 0 };
    std::atomic<bool> filterResetRequested { false };
    bool runsOnTimeSlice;
    bool momentaryUpdated = false;
    bool shortTermUpdated = false;

    // Held by every measuring pass and by everything that must not overlap one: the message
    // thread's reset and the preparation. The audio thread never waits for it.
    std::mutex passLock;
    LatestValueExchange<Results> published;
};
