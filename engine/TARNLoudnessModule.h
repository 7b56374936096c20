#pragma once

#include "LatestValueExchange.h"
#include "TARNDSPfunctions.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

//==============================================================================
/** Six-channel audio queued from the audio thread (blocks of any length) to the loudness
    thread (fixed-length windows that overlap). A read returns a whole window but consumes only
    its first part, the hop; the rest stays queued and begins the next window.

    One writer thread (putSamples, markAllForDiscard, getFreeSpace) and one reader at a time
    (readSamples, readRMSLevels, getNumReady, discardAll, applyPendingDiscard): threads that take
    turns at reading hand over under a lock. */
class CircularOverlappedBuffer
{
public:
    CircularOverlappedBuffer (int capacity, float overlap);

    /** Writer: queues every channel of `source` (at most six are taken), as far as there is
        room. The end of a block that does not fit is dropped. Returns how many samples per
        channel were queued. */
    int putSamples (const juce::AudioBuffer<float>& source);

    /** Reader: fills `destination` with the oldest `numSamples` queued samples of each of its
        channels (zeros past what is queued) and consumes the hop. */
    void readSamples (juce::AudioBuffer<float>& destination, int numSamples);

    /** Reader: the root-mean-square level of each of the first `numChannels` channels (at most
        six) over a window of the oldest `numSamples` queued samples (zeros past what is queued),
        then consumes the hop as readSamples does. Each level is, to the bit, what
        juce::AudioBuffer::getRMSLevel gives over the window readSamples would deliver (0 when
        nothing is queued); the squares are summed straight from the ring (see WindowEnergy). */
    void readRMSLevels (float* levels, int numChannels, int numSamples) noexcept;

    /** Reader: the number of samples per channel waiting. */
    int getNumReady() const noexcept { return fifo.getNumReady(); }

    /** Writer: the number of samples per channel a write would take now. */
    int getFreeSpace() const noexcept { return fifo.getFreeSpace(); }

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
    void consumeHopOf (int numRead) noexcept;

    /** Adds to sums[ch] the squares of channel ch over `size` ring samples from `start` (a
        stretch that does not wrap), whose first is sample number `firstSample` of the queue. */
    void addSumsOfSquares (double* sums, int numChannels, int start, int size, int64_t firstSample) noexcept;

    juce::AbstractFifo fifo;
    juce::AudioBuffer<float> buffer;
    float overlap;

    // The ring is cut into segments whose sums of squares are kept once formed: since windows
    // overlap, every queued sample is in four or five windows, and a window made of whole
    // segments sums only those it has not met before. A segment's sums stand for as long as the
    // sample at its start has the same running number (totalRead counts the samples before the
    // read position), which is as long as its samples stay queued and unchanged.
    struct SegmentSums
    {
        int64_t firstSample = -1;
        int numChannels = 0;
        double sums[kNumChannelSlots] = {};
    };

    static constexpr int segmentLength = 1024;
    std::vector<SegmentSums> segments;

    // Running totals of samples written and consumed, so that a discard asked for by the writer
    // removes exactly what was written before the request and nothing that came after it.
    std::atomic<int64_t> totalWritten { 0 };
    std::atomic<int64_t> discardUpTo { 0 };
    int64_t totalRead = 0;
};

//==============================================================================
/** The arithmetic of a window's root-mean-square level: the framework's getRMSLevel squares each
    sample in single precision and adds the squares in double, one after another, then takes
    (float) sqrt (sum / length). Added one after another, every addition waits for the one
    before; the fast sum below adds in independent partial sums instead, which the processor
    runs side by side, and rmsLevel turns it into exactly the framework's result. */
struct WindowEnergy
{
    /** The squares of `numSamples` samples added to `sum` one after another, in the framework's
        order: the plain form. */
    static double sumOfSquaresInOrder (const float* samples, int numSamples, double sum = 0.0) noexcept;

    /** The same squares added in independent partial sums. With u = 2^-53, every way of adding
        n terms >= 0 lies within (n - 1) u / (1 - (n - 1) u) of their exact sum, so for n samples
        this sum differs from the in-order one by at most 2 (n - 1) u / (1 - 2 (n - 1) u) of the
        in-order sum (about 1.3e-10 of it for a 3 s window at 192 kHz). Like the in-order sum, it
        is not a number when a square is not, and otherwise infinite when a square is. */
    static double sumOfSquares (const float* samples, int numSamples) noexcept;

    /** The level of a window of `length` samples whose first `size1` samples are `first`, next
        `size2` samples are `second` and the rest zeros: (float) sqrt (in-order sum / length), to
        the bit, as getRMSLevel gives it (0 for a length of 0 or less). It is taken from the fast
        sum whenever the fast sum's error bound cannot change it, which is the case for all but
        one or two channels' levels in a thousand; for those the in-order sum is formed. */
    static float rmsLevel (const float* first, int size1, const float* second, int size2, int length) noexcept;

    /** The same level from `sum`, the squares of the same samples added in any order (in parts,
        from partial sums, ...); the in-order sum is formed only when the bound above leaves the
        level in doubt. */
    static float levelFromSum (double sum, const float* first, int size1, const float* second, int size2,
                               int length) noexcept;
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
    // The energy of each bin's level, 10^(level / 10) in double, formed once: the walks over the
    // bins would otherwise take a power per counted bin for every new value.
    std::unique_ptr<double[]> energies;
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
        numChannels (at most six), in place. Samples that are not finite numbers, or lie beyond
        kLargestMeasuredSample, enter as silence, so the outputs and their squares stay finite;
        should a channel's output still not be finite, it is set back to silence and its two
        stages are reset. */
    static void processBothStages (KWeightingStage* shelves, KWeightingStage* highPasses,
                                   float* const* channels, int numChannels, int numSamples) noexcept;

    /** Clears the state without the framework's lock: audio thread only. */
    void resetState() noexcept { v1 = v2 = 0.0f; }
};

//==============================================================================
/** The values of the latest windows of one kind (momentary or short-term) that the loudness
    thread measured, with a running count of every window measured so far and the highest value
    among them. A reader that keeps the count it last took finds every window measured since,
    however many passes ran in between (up to `capacity` of them; a reader that falls further
    behind finds the newest `capacity`). The highest value misses none: a pass that works off a
    long backlog measures many more windows than the values hold.

    Windows measured before a reset are no longer offered: `firstOffered` moves to the count and
    the highest value starts again. */
struct MeasuredWindows
{
    static constexpr int capacity = 64;

    uint64_t count = 0;
    uint64_t firstOffered = 0;
    float highest = -std::numeric_limits<float>::infinity();
    float values[capacity] = {};

    void add (float value) noexcept
    {
        values[count % (uint64_t) capacity] = value;
        ++count;

        if (value > highest)
            highest = value;
    }

    void withdrawAll() noexcept
    {
        firstOffered = count;
        highest = -std::numeric_limits<float>::infinity();
    }

    /** The first window a reader that has taken `taken` windows has not seen yet. */
    uint64_t firstNewAfter (uint64_t taken) const noexcept
    {
        uint64_t first = taken > firstOffered ? taken : firstOffered;

        if (count > (uint64_t) capacity && first < count - (uint64_t) capacity)
            first = count - (uint64_t) capacity;

        return first < count ? first : count;
    }

    float valueOf (uint64_t window) const noexcept { return values[window % (uint64_t) capacity]; }
};

//==============================================================================
/** Tells audio that arrives faster than real time (a JACK server in freewheel, a device without
    a clock of its own, a caller that hands over blocks as fast as it can) from the audio of a
    device that runs in real time, from when each block arrives on a steady clock.

    Entering. The lead is how far the audio that arrived over a recent stretch (the last two to
    four seconds) is ahead of the time that stretch took. A real-time device never gets further
    ahead than it fell behind before: a late block is followed by a quick burst of the blocks its
    buffers held meanwhile, which only makes up the time lost. So a device is taken to run
    faster than real time only when its lead exceeds what a burst of that kind can be: a second,
    or four blocks when four blocks are longer. A clock that runs a little fast (a device's
    crystal against the system's clock) adds well under a millisecond over the stretch.

    Real-time pace. What sets the two apart block by block is the time the caller took for each
    block: the time since the previous block arrived, less the module's own wait for room in
    between (blockWaited), and counted as no more than a burst (a second or four blocks) however
    long a pause was. A JACK freewheel runs its cycles back to back, each taking a small part of
    its block's duration (the meter alone measures at hundreds of times real time); a real-time
    device hands over each block about its duration after the one before, or, when it delivers
    in pieces, pairs or bursts, the first block of a group after about the duration of the whole
    group. So the blocks are cut into groups: a block for which the caller took at least three
    quarters of its duration (paceShare) begins a group, and the blocks that follow it sooner
    belong to it. A group keeps a real-time pace while the caller's time for its blocks adds up
    to at least three quarters of their audio.

    - Waiting (isAtRealTimePace). A block whose group keeps a real-time pace is never held up,
      even while the device counts as faster than real time: it may be the first of a device
      that runs in real time again. A freewheel's block that is late for once (its feeder
      preempted for a moment) is such a block too, and so are the few that follow it within
      4/3 of its time; they take the room the module keeps free for them (see
      TARNLoudnessModule::getReserve), and the blocks after them, back to back again, wait.
    - Leaving. The device counts as real-time again as soon as whole groups in a row, covering
      at least two blocks and 50 ms of audio (confirmSeconds), kept a real-time pace: the
      stretch then starts afresh, and only a new lead of a second (or four blocks) counts as
      faster than real time again. A single late block in a freewheel never does this: the
      blocks that follow it back to back make its group far faster than real time. A device in
      real time again does it on its sixth block of 512 frames at 48 kHz, on its third of 8192,
      and, with a period of 2048 frames played in pieces of 512, on the first of its third
      period.

    The lead's stretch, and a pause of more than stretchSeconds, start afresh as before; a pause
    counts as no more than a burst towards the pace. */
class ArrivalPace
{
public:
    static constexpr double stretchSeconds = 4.0;
    static constexpr double leastLeadSeconds = 1.0;
    static constexpr int blocksOfLead = 4;

    /** The share of a block's duration (or a group's audio) that the caller must take for it to
        keep a real-time pace. */
    static constexpr double paceShare = 0.75;

    /** How much audio, in whole groups that kept a real-time pace one after another (and at least
        two blocks of it), takes a device back to real time. */
    static constexpr double confirmSeconds = 0.05;

    /** Forgets every arrival: the next block starts a new stretch. */
    void reset() noexcept { *this = ArrivalPace(); }

    /** A block of `numSamples` samples at `sampleRate` arrived at `now` (seconds on a steady
        clock). */
    void blockArrived (int numSamples, double sampleRate, double now) noexcept;

    /** The module waited `seconds` for room after the latest block arrived: time the caller did
        not take, left out of the pace of the next block. */
    void blockWaited (double seconds) noexcept { waitedSinceArrival += juce::jmax (0.0, seconds); }

    /** Seconds of audio ahead of the clock over the latest stretch, as of the latest block. */
    double getLead() const noexcept { return lead; }

    /** Whether the audio arrives faster than real time, for blocks of `blockSeconds`. */
    bool isFasterThanRealTime (double blockSeconds) const noexcept
    {
        return lead > juce::jmax (leastLeadSeconds, blocksOfLead * blockSeconds);
    }

    /** Whether the latest block's group keeps a real-time pace so far (true before any block):
        such a block is never held up. */
    bool isAtRealTimePace() const noexcept { return groupCallerSeconds >= paceShare * groupAudioSeconds; }

private:
    void startStretch (double now) noexcept;

    bool started = false;
    double origin = 0.0, lastArrival = 0.0, audioSeconds = 0.0;
    // The lowest (audio - clock) of the current half stretch and of the one before it.
    double halfStart = 0.0, lowestNow = 0.0, lowestBefore = 0.0;
    double lead = 0.0;

    // The module's waits since the latest arrival; the audio of the latest group and the
    // caller's time for it; the audio of the whole groups in a row before it that kept a
    // real-time pace.
    double waitedSinceArrival = 0.0;
    double groupAudioSeconds = 0.0, groupCallerSeconds = 0.0;
    double realTimeSeconds = 0.0;
};

//==============================================================================
/** BS.1770 loudness of up to six channels. The audio thread K-weights each block and queues it
    for two overlapped window buffers; the loudness thread (a time slice) works off every whole
    momentary window (400 ms, 100 ms hop) and short-term window (3 s, about 0.6 s hop) queued
    when its pass begins, counts them into the two histograms while measuring, publishes the
    results, and runs again at once while whole windows remain (the framework's thread pauses a
    millisecond between two calls), else after 50 ms, or after 2 ms while audio arrives faster
    than real time.

    Threads: putSamples, setPlayingState, enableGating, disableGating, getLoudnessDescriptors and
    the update flags on the audio thread; useTimeSlice on the loudness thread; resetProgLoudAndRange
    and the histograms' bins on the message thread; prepareToPlay and releaseResources from the
    thread that starts and stops the device. The audio thread never measures: a reset that the
    audio thread asks for (a change of measuring state) is carried out by the next pass; a reset
    from the message thread waits until no pass is running.

    Audio that arrives in real time never waits: what finds no room in a queue (the loudness
    thread stalled for longer than the queues hold) is counted, and the loudness thread logs the
    gap. Audio that arrives faster than real time has no deadline: the audio thread waits for the
    room the passes make, so that all of it is measured (see ArrivalPace and waitForRoom), and it
    keeps some room free (getReserve) for a block that arrives at a real-time pace meanwhile,
    which never waits: the first blocks of a freewheel's end, or one that was late for once. */
class TARNLoudnessModule : public juce::TimeSliceClient
{
public:
    explicit TARNLoudnessModule (bool useTimeSlice);
    ~TARNLoudnessModule() override;

    /** The longest block the module prepares for. */
    static constexpr int maxBlockLength = 1 << 18;

    /** How far, in seconds of audio, the loudness thread may fall behind before audio is lost:
        the room each window queue has beyond one window and one block. */
    static constexpr double backlogSeconds = 8.0;

    /** Prepares for a rate and a block length (at most maxBlockLength is accounted for). Each
        window queue then holds a block on top of a window and backlogSeconds of audio (and never
        less than four windows and a block). A preparation at the same rate and block length (the
        same device started again: a JACK device stops and starts on every change of its
        connections, in freewheel too) keeps the pace at which the audio arrives, as it keeps the
        queued audio; any other learns it afresh. */
    void prepareToPlay (double sampleRate, int samplesPerBlock);
    void releaseResources();

    /** The next block learns the pace of its audio afresh (a new device, which prepareToPlay
        cannot tell from the same one started again). From the thread that prepares, while no
        block runs. */
    void forgetArrivalPace() noexcept;

    /** Audio thread: K-weights and queues one block, and never measures. Of a block longer than
        prepared for, only lengthToMeasure of it is taken (nothing grows here): the rest is counted
        as not measured. Audio in real time that finds no room in a queue is counted too; audio
        that arrives faster than real time waits for room instead (waitForRoom). */
    void putSamples (const juce::AudioBuffer<float>& buffer, int timeStamp);

    /** How much of a block of `numSamples` samples is measured: the prepared block length at
        most (nothing when not prepared for any). The one rule for a block longer than prepared. */
    int lengthToMeasure (int numSamples) const noexcept;

    /** Audio thread: `numSamples` samples per channel of audio that the caller could not hand
        over, counted as not measured (see getSamplesNotMeasured). */
    void countSamplesNotMeasured (int numSamples) noexcept;

    int useTimeSlice() override;

    /** Samples per channel that were not measured since the module was built: the part of a
        block that found no room in a window queue (the loudness thread fell behind by more than
        backlogSeconds while the audio arrived in real time, or it made no progress for
        stallSeconds while the audio thread waited), or that lay beyond the prepared block length.
        The loudness thread writes each new gap to the framework's logger. */
    int64_t getSamplesNotMeasured() const noexcept { return samplesNotMeasured.load (std::memory_order_relaxed); }

    /** How long a wait for room may go on without the loudness thread working off a window
        before the audio thread gives up and counts the rest as not measured. */
    static constexpr double stallSeconds = 1.0;

    /** Blocks that arrived faster than real time and waited for room in a queue (audio thread's
        count). */
    int64_t getBlocksThatWaited() const noexcept { return blocksThatWaited.load (std::memory_order_relaxed); }

    /** Whether the audio counts as arriving faster than real time, as of the latest block. */
    bool isFasterThanRealTime() const noexcept { return fasterThanRealTime.load (std::memory_order_relaxed); }

    /** The room, in samples per channel, that a block arriving faster than real time leaves free
        in each queue (it waits until there is room for itself and this much): room for blocks
        that keep a real-time pace meanwhile (ArrivalPace::isAtRealTimePace), which never wait.
        It is twice a burst (a second, or four blocks), never more than half the backlog: more
        than a late block in a freewheel and the blocks right after it take without waiting
        (about 4/3 of the late block's time, which counts as no more than a burst, and a block),
        and room for two seconds of a device in real time again while its loudness thread is
        held up. 0 when not prepared. */
    int getReserve() const noexcept { return reserve; }

    /** The steady clock, in seconds, against which the pace of arriving audio is told; tests
        give their own to play a device's timing. Set it before audio arrives. */
    using Clock = double (*)() noexcept;
    static double steadyClockSeconds() noexcept;
    void setClock (Clock newClock) noexcept { clock = newClock; }

    /** The capacity of a window queue for a window, a sample rate and a block length. */
    static int queueCapacity (int window, double sampleRate, int blockLength) noexcept;

    /** Audio thread (the one reader of results): the latest published results. */
    void getLoudnessDescriptors (LoudnessDescriptors& out);

    /** Whether the latest pass measured a momentary / short-term window, as of the last
        getLoudnessDescriptors. A block can come after several passes, or after none: the
        windows themselves are counted below. */
    bool isMomentaryUpdated() const noexcept { return published.current().momentaryUpdated; }
    bool isShortTermUpdated() const noexcept { return published.current().shortTermUpdated; }

    /** Every momentary / short-term window measured so far, as of the last
        getLoudnessDescriptors: its reader takes those it has not seen yet. */
    const MeasuredWindows& getMomentaryWindows() const noexcept { return published.current().momentaryWindows; }
    const MeasuredWindows& getShortTermWindows() const noexcept { return published.current().shortTermWindows; }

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
        MeasuredWindows momentaryWindows;
        MeasuredWindows shortTermWindows;
    };

    void publish();

    void initFilters();
    void initBuffers();
    void bufferSamples();
    void waitForRoom (int numSamples);
    int roomInQueues() const noexcept;
    void workedOff() noexcept;
    void reportSamplesNotMeasured();
    bool process();
    float measureWindow (CircularOverlappedBuffer& source, int window, int nch);
    void resetBuffersFromReader();
    void resetFilters();
    static LoudnessDescriptors initialDescriptors();

    double sampleRate = 0.0;
    int momentaryWindow = 0;
    int shortTermWindow = 0;
    int preparedBlockLength = 0;
    int reserve = 0;
    float channelWeights[kNumChannelSlots];
    std::unique_ptr<CircularOverlappedBuffer> momentaryBuffer;
    std::unique_ptr<CircularOverlappedBuffer> shortTermBuffer;
    LoudnessDataHolder momentaryHolder { true };
    LoudnessDataHolder shortTermHolder { true };
    KWeightingStage preFilters[kNumChannelSlots];
    KWeightingStage rlbFilters[kNumChannelSlots];
    juce::AudioBuffer<float> localBuffer;
    LoudnessDescriptors descriptors;
    std::atomic<int> playingState { 0 };
    std::atomic<int> currentTimeStamp { 0 };
    std::atomic<int> latestNumChannels { 0 };
    std::atomic<bool> filterResetRequested { false };
    bool runsOnTimeSlice;
    bool momentaryUpdated = false;
    bool shortTermUpdated = false;
    MeasuredWindows momentaryWindows;
    MeasuredWindows shortTermWindows;

    // Samples not measured (audio thread), and how many of them the loudness thread has written
    // to the log, and when it last did.
    std::atomic<int64_t> samplesNotMeasured { 0 };
    int64_t samplesNotMeasuredLogged = 0;
    uint32_t lastGapLoggedAt = 0;

    // The pace of arriving audio (audio thread), and whether it is faster than real time as of
    // the latest block (read by the loudness thread, which then looks for new windows often).
    Clock clock = steadyClockSeconds;
    ArrivalPace arrivalPace;
    std::atomic<bool> fasterThanRealTime { false };

    // Waiting for room: the loudness thread counts every consumption from a queue and, while the
    // audio thread waits, signals the event after each. A wait that gave up (no progress for
    // stallSeconds) is not tried again until the count has moved.
    std::atomic<uint64_t> workOffCount { 0 };
    std::atomic<bool> audioThreadWaits { false };
    juce::WaitableEvent roomAppeared;
    bool gaveUpWaiting = false;
    uint64_t workOffCountAtGiveUp = 0;
    std::atomic<int64_t> blocksThatWaited { 0 };

    // Held by every measuring pass and by everything that must not overlap one: the message
    // thread's reset and the preparation. The audio thread never waits for it.
    std::mutex passLock;
    LatestValueExchange<Results> published;
};
