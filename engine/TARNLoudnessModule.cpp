#include "TARNLoudnessModule.h"

#include <chrono>
#include <cmath>

namespace
{
    const TARNDSPfunctions dsp;

    struct Biquad
    {
        float c0, c1, c2, c3, c4;
        bool active;
    };

    // Both stages of `numChannels` channels, sample by sample: the per-channel recursions are
    // independent, so the processor overlaps them. Returns, per channel, whether every output
    // was finite.
    template <int numChannels>
    void filterChannels (const Biquad& shelf, const Biquad& highPass, float* const* channels, int numSamples,
                         float (&state)[kNumChannelSlots][4], bool (&finite)[kNumChannelSlots]) noexcept
    {
        float s0[numChannels], s1[numChannels], h0[numChannels], h1[numChannels];
        bool ok[numChannels];

        for (int c = 0; c < numChannels; ++c)
        {
            s0[c] = state[c][0]; s1[c] = state[c][1]; h0[c] = state[c][2]; h1[c] = state[c][3];
            ok[c] = true;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            for (int c = 0; c < numChannels; ++c)
            {
                const float in = measuredSample (channels[c][i]);

                float mid = in;

                if (shelf.active)
                {
                    mid = shelf.c0 * in + s0[c];
                    s0[c] = shelf.c1 * in - shelf.c3 * mid + s1[c];
                    s1[c] = shelf.c2 * in - shelf.c4 * mid;
                }

                float out = mid;

                if (highPass.active)
                {
                    out = highPass.c0 * mid + h0[c];
                    h0[c] = highPass.c1 * mid - highPass.c3 * out + h1[c];
                    h1[c] = highPass.c2 * mid - highPass.c4 * out;
                }

                channels[c][i] = out;
                ok[c] &= (out - out == 0.0f);
            }
        }

        for (int c = 0; c < numChannels; ++c)
        {
            JUCE_SNAP_TO_ZERO (s0[c]);
            JUCE_SNAP_TO_ZERO (s1[c]);
            JUCE_SNAP_TO_ZERO (h0[c]);
            JUCE_SNAP_TO_ZERO (h1[c]);
            state[c][0] = s0[c]; state[c][1] = s1[c]; state[c][2] = h0[c]; state[c][3] = h1[c];
            finite[c] = ok[c];
        }
    }
}

void KWeightingStage::processBothStages (KWeightingStage* shelves, KWeightingStage* highPasses,
                                         float* const* channels, int numChannels, int numSamples) noexcept
{
    numChannels = juce::jlimit (0, kNumChannelSlots, numChannels);

    if (numChannels == 0 || numSamples <= 0)
        return;

    // Every channel's stages share their coefficients (the module gives all six the same).
    const auto& s = shelves[0].coefficients.coefficients;
    const auto& p = highPasses[0].coefficients.coefficients;
    const Biquad shelf { s[0], s[1], s[2], s[3], s[4], shelves[0].active };
    const Biquad highPass { p[0], p[1], p[2], p[3], p[4], highPasses[0].active };

    float state[kNumChannelSlots][4];
    bool finite[kNumChannelSlots];

    for (int c = 0; c < numChannels; ++c)
    {
        state[c][0] = shelves[c].v1;
        state[c][1] = shelves[c].v2;
        state[c][2] = highPasses[c].v1;
        state[c][3] = highPasses[c].v2;
    }

    switch (numChannels)
    {
        case 1: filterChannels<1> (shelf, highPass, channels, numSamples, state, finite); break;
        case 2: filterChannels<2> (shelf, highPass, channels, numSamples, state, finite); break;
        case 3: filterChannels<3> (shelf, highPass, channels, numSamples, state, finite); break;
        case 4: filterChannels<4> (shelf, highPass, channels, numSamples, state, finite); break;
        case 5: filterChannels<5> (shelf, highPass, channels, numSamples, state, finite); break;
        default: filterChannels<6> (shelf, highPass, channels, numSamples, state, finite); break;
    }

    for (int c = 0; c < numChannels; ++c)
    {
        shelves[c].v1 = state[c][0];
        shelves[c].v2 = state[c][1];
        highPasses[c].v1 = state[c][2];
        highPasses[c].v2 = state[c][3];

        if (! finite[c])
        {
            for (int i = 0; i < numSamples; ++i)
                channels[c][i] = 0.0f;

            shelves[c].resetState();
            highPasses[c].resetState();
        }
    }
}

//==============================================================================
void ArrivalPace::startStretch (double now) noexcept
{
    started = true;
    origin = halfStart = now;
    audioSeconds = lowestNow = lowestBefore = 0.0;
}

void ArrivalPace::blockArrived (int numSamples, double sampleRate, double now) noexcept
{
    if (numSamples <= 0 || ! (sampleRate > 0.0))
        return;

    const double blockSeconds = (double) numSamples / sampleRate;

    // A first block, or one after a pause longer than the stretch, starts a new stretch and a
    // new group, in which it counts as neither fast nor slow.
    if (! started || now - lastArrival > stretchSeconds || now < lastArrival)
    {
        startStretch (now);
        lastArrival = now;
        waitedSinceArrival = 0.0;
        groupAudioSeconds = groupCallerSeconds = blockSeconds;
        realTimeSeconds = 0.0;
    }
    else
    {
        // The time the caller took for this block: the module's own wait is not the caller's,
        // and a pause makes up no more than a burst can.
        const double burst = juce::jmax (leastLeadSeconds, blocksOfLead * blockSeconds);
        const double callerSeconds = juce::jlimit (0.0, burst, now - lastArrival - waitedSinceArrival);
        lastArrival = now;
        waitedSinceArrival = 0.0;

        if (callerSeconds >= paceShare * blockSeconds)
        {
            // A new group: the one before it is whole now. Whole groups that kept a real-time
            // pace, one after another, take the device back to real time: its stretch starts
            // afresh here, and only a new lead counts as faster than real time again.
            realTimeSeconds = groupCallerSeconds >= paceShare * groupAudioSeconds ? realTimeSeconds + groupAudioSeconds : 0.0;
            groupAudioSeconds = groupCallerSeconds = 0.0;

            if (realTimeSeconds >= juce::jmax (confirmSeconds, 2.0 * blockSeconds))
            {
                startStretch (now);
                realTimeSeconds = 0.0;
            }
        }

        groupAudioSeconds += blockSeconds;
        groupCallerSeconds += callerSeconds;
    }

    audioSeconds += blockSeconds;

    // How far the audio so far is ahead of the clock since the stretch began; the lead is its
    // rise above its lowest over the last two or three half stretches.
    const double ahead = audioSeconds - (now - origin);

    if (now - halfStart >= 0.5 * stretchSeconds)
    {
        lowestBefore = lowestNow;
        lowestNow = ahead;
        halfStart = now;
    }

    lowestNow = juce::jmin (lowestNow, ahead);
    lead = ahead - juce::jmin (lowestNow, lowestBefore);
}

//==============================================================================
CircularOverlappedBuffer::CircularOverlappedBuffer (int capacity, float overlapFraction)
    : fifo (capacity),
      buffer (kNumChannelSlots, capacity),
      overlap (overlapFraction),
      segments ((size_t) ((juce::jmax (0, capacity) + segmentLength - 1) / segmentLength))
{
    buffer.clear();
}

int CircularOverlappedBuffer::putSamples (const juce::AudioBuffer<float>& source)
{
    int start1, size1, start2, size2;
    fifo.prepareToWrite (source.getNumSamples(), start1, size1, start2, size2);

    const int numChannels = juce::jmin (source.getNumChannels(), kNumChannelSlots);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (size1 > 0)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (ch, start1), source.getReadPointer (ch), size1);

        if (size2 > 0)
            juce::FloatVectorOperations::copy (buffer.getWritePointer (ch, start2), source.getReadPointer (ch, size1), size2);
    }

    fifo.finishedWrite (size1 + size2);
    totalWritten.store (totalWritten.load (std::memory_order_relaxed) + size1 + size2, std::memory_order_release);
    return size1 + size2;
}

void CircularOverlappedBuffer::readSamples (juce::AudioBuffer<float>& destination, int numSamples)
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (numSamples, start1, size1, start2, size2);

    destination.clear();

    const int numChannels = juce::jmin (destination.getNumChannels(), kNumChannelSlots);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // Written through the write pointers, which also mark the destination as no longer
        // clear, so that its level is measured.
        if (size1 > 0)
            juce::FloatVectorOperations::copy (destination.getWritePointer (ch), buffer.getReadPointer (ch, start1), size1);

        if (size2 > 0)
            juce::FloatVectorOperations::copy (destination.getWritePointer (ch, size1), buffer.getReadPointer (ch, start2), size2);
    }

    consumeHopOf (size1 + size2);
}

void CircularOverlappedBuffer::readRMSLevels (float* levels, int numChannels, int numSamples) noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (numSamples, start1, size1, start2, size2);

    numChannels = juce::jlimit (0, kNumChannelSlots, numChannels);
    double sums[kNumChannelSlots] = {};

    // The sample at the read position is the one after all those consumed so far.
    addSumsOfSquares (sums, numChannels, start1, size1, totalRead);
    addSumsOfSquares (sums, numChannels, start2, size2, totalRead + size1);

    for (int ch = 0; ch < numChannels; ++ch)
    {
        // A window of which nothing was queued is a cleared block, whose level is 0.
        levels[ch] = size1 + size2 > 0
                       ? WindowEnergy::levelFromSum (sums[ch], buffer.getReadPointer (ch, start1), size1,
                                                     buffer.getReadPointer (ch, start2), size2, numSamples)
                       : 0.0f;
    }

    consumeHopOf (size1 + size2);
}

void CircularOverlappedBuffer::addSumsOfSquares (double* sums, int numChannels, int start, int size,
                                                 int64_t firstSample) noexcept
{
    const int capacity = fifo.getTotalSize();
    const int end = start + size;

    for (int position = start; position < end;)
    {
        const int segment = position / segmentLength;
        const int segmentStart = segment * segmentLength;
        const int segmentEnd = juce::jmin (capacity, segmentStart + segmentLength);
        const int pieceEnd = juce::jmin (end, segmentEnd);

        if (position == segmentStart && pieceEnd == segmentEnd)
        {
            // A whole segment: its sums hold for as long as the same samples are queued in it,
            // that is while the sample at its start has the same running number.
            auto& cached = segments[(size_t) segment];
            const int64_t number = firstSample + (position - start);
            const int firstToSum = cached.firstSample == number ? cached.numChannels : 0;

            for (int ch = firstToSum; ch < numChannels; ++ch)
                cached.sums[ch] = WindowEnergy::sumOfSquares (buffer.getReadPointer (ch, segmentStart),
                                                              segmentEnd - segmentStart);

            if (firstToSum < numChannels)
            {
                cached.firstSample = number;
                cached.numChannels = numChannels;
            }

            for (int ch = 0; ch < numChannels; ++ch)
                sums[ch] += cached.sums[ch];
        }
        else
        {
            for (int ch = 0; ch < numChannels; ++ch)
                sums[ch] += WindowEnergy::sumOfSquares (buffer.getReadPointer (ch, position), pieceEnd - position);
        }

        position = pieceEnd;
    }
}

void CircularOverlappedBuffer::consumeHopOf (int numRead) noexcept
{
    // Only the hop is consumed; the rest of the window is read again as the start of the next.
    // The fraction is taken in single precision: 1 - 0.8f is a little below 0.2, so the
    // short-term hop is one sample short of a fifth of the window.
    const float hopFraction = 1.0f - overlap;
    const int hop = (int) std::floor (hopFraction * (float) numRead);
    consume (hop);
}

void CircularOverlappedBuffer::consume (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    fifo.finishedRead (numSamples);
    totalRead += numSamples;
}

void CircularOverlappedBuffer::discardAll() noexcept
{
    consume (fifo.getNumReady());
}

void CircularOverlappedBuffer::markAllForDiscard() noexcept
{
    discardUpTo.store (totalWritten.load (std::memory_order_relaxed), std::memory_order_release);
}

void CircularOverlappedBuffer::applyPendingDiscard() noexcept
{
    const auto target = discardUpTo.load (std::memory_order_acquire);

    if (target > totalRead)
        consume ((int) juce::jmin ((int64_t) fifo.getNumReady(), target - totalRead));
}

//==============================================================================
double WindowEnergy::sumOfSquaresInOrder (const float* samples, int numSamples, double sum) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const float sample = samples[i];
        sum += sample * sample;
    }

    return sum;
}

namespace
{
    // Sixteen running sums, sample i going to sum i % 16: independent chains of additions that
    // the compiler turns into vector instructions. Each square is still a single-precision
    // product widened to double, as in the in-order sum. The vector width changes nothing but
    // the speed: every sum gets the same additions in the same order, so the result is the same
    // to the bit with any instruction set.
    inline __attribute__ ((always_inline))
    double sumOfSquaresInLanes (const float* samples, int numSamples) noexcept
    {
        constexpr int lanes = 16;
        double partial[lanes] = {};
        int i = 0;

        for (; i + lanes <= numSamples; i += lanes)
        {
            for (int l = 0; l < lanes; ++l)
            {
                const float sample = samples[i + l];
                partial[l] += (double) (sample * sample);
            }
        }

        for (int l = 0; i < numSamples; ++i, ++l)
        {
            const float sample = samples[i];
            partial[l] += (double) (sample * sample);
        }

        for (int width = lanes / 2; width > 0; width /= 2)
            for (int l = 0; l < width; ++l)
                partial[l] += partial[l + width];

        return partial[0];
    }

    double sumOfSquaresWithSse2 (const float* samples, int numSamples) noexcept
    {
        return sumOfSquaresInLanes (samples, numSamples);
    }

   #if defined (__x86_64__) || defined (__i386__)
    __attribute__ ((target ("avx2")))
    double sumOfSquaresWithAvx2 (const float* samples, int numSamples) noexcept
    {
        return sumOfSquaresInLanes (samples, numSamples);
    }
   #endif

    using SumOfSquares = double (*) (const float*, int) noexcept;

    SumOfSquares chooseSumOfSquares() noexcept
    {
       #if defined (__x86_64__) || defined (__i386__)
        // Wider vectors where the processor has them.
        __builtin_cpu_init();

        if (__builtin_cpu_supports ("avx2"))
            return sumOfSquaresWithAvx2;
       #endif

        return sumOfSquaresWithSse2;
    }
}

double WindowEnergy::sumOfSquares (const float* samples, int numSamples) noexcept
{
    static const SumOfSquares kernel = chooseSumOfSquares();
    return kernel (samples, numSamples);
}

float WindowEnergy::rmsLevel (const float* first, int size1, const float* second, int size2, int length) noexcept
{
    const double sum = sumOfSquares (first, juce::jmax (0, size1)) + sumOfSquares (second, juce::jmax (0, size2));
    return levelFromSum (sum, first, size1, second, size2, length);
}

float WindowEnergy::levelFromSum (double sum, const float* first, int size1, const float* second, int size2,
                                  int length) noexcept
{
    if (length <= 0)
        return 0.0f;

    size1 = juce::jmax (0, size1);
    size2 = juce::jmax (0, size2);

    // The framework's last step, from the in-order sum. The trailing zeros add nothing to it.
    auto levelOf = [length] (double total) { return static_cast<float> (std::sqrt (total / length)); };

    const int64_t n = (int64_t) size1 + size2;

    // Every square is >= 0, so any sum of them, in whatever order, lies within
    // g = (n - 1) u / (1 - (n - 1) u) of their exact sum s (u = 2^-53). So the in-order sum lies
    // within 2 g s of the given sum, and with s <= given / (1 - g) within 2 g / (1 - g) of the
    // given sum: less than 3 n u of it while n < 2^30. The bounds below, the given sum times
    // 1 -/+ 4 (n + 1) u, still enclose that interval after their own rounding (1 -/+ 4 (n + 1) u
    // is exact in a double). The division, the square root and the narrowing to float never
    // decrease with their argument, so the in-order sum's level lies between the levels of the
    // two bounds: when these are the same float, so is it. (A sum that is not finite carries an
    // infinite or not-a-number square, and the in-order sum is then just as infinite or not a
    // number.)
    if (! std::isfinite (sum))
        return levelOf (sum);

    if (n < ((int64_t) 1 << 30))
    {
        const double margin = (double) (n + 1) * 0x1.0p-51;
        const float low = levelOf (sum * (1.0 - margin));
        const float high = levelOf (sum * (1.0 + margin));

        if (low == high)
            return low;
    }

    // The given sum lies too near a rounding of the level: the in-order sum decides.
    return levelOf (sumOfSquaresInOrder (second, size2, sumOfSquaresInOrder (first, size1)));
}

//==============================================================================
LoudnessDataHolder::LoudnessDataHolder (bool gating)
    : gatingEnabled (gating)
{
    initCorrespondanceMap();
    resetCounters();
}

void LoudnessDataHolder::initCorrespondanceMap()
{
    counters = std::make_unique<std::atomic<float>[]> ((size_t) numBins);
    values = std::make_unique<float[]> ((size_t) numBins);
    energies = std::make_unique<double[]> ((size_t) numBins);
    correspondanceMap.clear();

    for (int i = 0; i < numBins; ++i)
    {
        // Every step in single precision, which gives each bin the float nearest its tenth.
        const float level = std::floor (((float) i * 0.1f - 70.0f) * 10.0f + 0.5f) / 10.0f;
        values[(size_t) i] = level;
        correspondanceMap.emplace (level, i);

        // The exponent is divided in single precision, the power taken in double.
        const float exponent = level / 10.0f;
        energies[(size_t) i] = std::pow (10.0, (double) exponent);
    }
}

void LoudnessDataHolder::resetCounters() noexcept
{
    for (int i = 0; i < numBins; ++i)
        counters[(size_t) i].store (0.0f, std::memory_order_relaxed);
}

int LoudnessDataHolder::findBin (float roundedLevel) const
{
    if (std::isnan (roundedLevel))
        return -1;

    const auto found = correspondanceMap.find (roundedLevel);
    return found != correspondanceMap.end() ? found->second : -1;
}

void LoudnessDataHolder::addNewValue (float value)
{
    // The absolute gate: silence, reported as -70, never enters the histogram.
    if (! (value > -70.0f))
        return;

    const int bin = findBin (dsp.convertFloatToOneDecimal (value));

    if (bin < 0)
        return;

    // Only the loudness thread counts, so a load and a store make a whole increment. A float
    // count stops growing at 2^24.
    auto& counter = counters[(size_t) bin];
    counter.store (counter.load (std::memory_order_relaxed) + 1.0f, std::memory_order_relaxed);
}

LoudnessDataHolder::EnergyMean LoudnessDataHolder::energyMeanFrom (int firstBin) const
{
    EnergyMean mean;

    for (int bin = firstBin; bin < numBins; ++bin)
    {
        const float count = counters[(size_t) bin].load (std::memory_order_relaxed);

        if (count == 0.0f)
            continue;

        if (mean.lowestBin < 0)
            mean.lowestBin = bin;

        mean.highestBin = bin;

        // The sum is held in single precision between bins; each term is formed in double.
        const double term = (double) count * energies[(size_t) bin];
        mean.sum = (float) ((double) mean.sum + term);
        mean.count = (int) ((float) mean.count + count);
    }

    return mean;
}

int LoudnessDataHolder::gateBin (float gateLevel) const
{
    // A gate below the lowest bin lets every bin through.
    if (gateLevel < -70.0f)
        return 0;

    const int bin = findBin (gateLevel);
    return bin >= 0 ? bin : 0;
}

float LoudnessDataHolder::getProgramLoudness() const
{
    const auto all = energyMeanFrom (0);

    if (all.count == 0)
        return -70.0f;

    const float mean = 10.0f * std::log10 (all.sum / (float) all.count);

    if (! isGatingEnabled())
        return mean;

    const float gate = dsp.convertFloatToOneDecimal (mean - 10.0f);
    const auto gated = energyMeanFrom (gateBin (gate));

    if (gated.count == 0)
        return -70.0f;

    return 10.0f * std::log10 (gated.sum / (float) gated.count);
}

void LoudnessDataHolder::getLoudnessRangeDescriptors (float& range, float& low, float& high) const
{
    const auto all = energyMeanFrom (0);

    if (all.count == 0)
    {
        low = high = -70.0f;
        range = 0.0f;
        return;
    }

    auto set = all;

    if (isGatingEnabled())
    {
        const float mean = 10.0f * std::log10 (all.sum / (float) all.count);
        const float gate = dsp.convertFloatToOneDecimal (mean - 20.0f);
        set = energyMeanFrom (gateBin (gate));

        if (set.count == 0)
        {
            low = high = -70.0f;
            range = 0.0f;
            return;
        }
    }

    if (set.lowestBin == set.highestBin)
    {
        low = high = values[(size_t) set.lowestBin];
        range = 0.0f;
        return;
    }

    // The bins holding the values of rank p10 and p95 of the set, sorted ascending.
    const int p10 = (int) std::floor (0.1f * (float) set.count);
    const int p95 = (int) std::floor ((float) set.count * 0.95f);

    int cumulative = 0;
    int lowBin = set.lowestBin;
    int highBin = set.lowestBin;

    for (int bin = set.lowestBin; bin <= set.highestBin; ++bin)
    {
        if (cumulative <= p10)
            lowBin = bin;

        if (cumulative <= p95)
            highBin = bin;

        cumulative = (int) ((float) cumulative + counters[(size_t) bin].load (std::memory_order_relaxed));
    }

    low = values[(size_t) lowBin];
    high = values[(size_t) highBin];
    range = high - low;
}

void LoudnessDataHolder::getValuesAndCounters (std::vector<float>& valuesOut, std::vector<float>& countersOut) const
{
    valuesOut.clear();
    countersOut.clear();

    for (int bin = 0; bin < numBins; ++bin)
    {
        valuesOut.push_back (values[(size_t) bin]);
        countersOut.push_back (counters[(size_t) bin].load (std::memory_order_relaxed));
    }
}

int LoudnessDataHolder::getCountersOverThreshold (float threshold) const
{
    float level;

    if (std::isnan (threshold) || threshold < -70.0f)
        level = -70.0f;
    else if (threshold > 0.0f)
        level = 0.0f;
    else
        level = dsp.convertFloatToOneDecimal (threshold);

    const int firstBin = findBin (level);

    if (firstBin < 0)
        return 0;

    int total = 0;

    for (int bin = firstBin; bin < numBins; ++bin)
        total = (int) ((float) total + counters[(size_t) bin].load (std::memory_order_relaxed));

    return total;
}

//==============================================================================
namespace
{
    struct KWeightingRow
    {
        int rate;
        double b0, b1, b2, a1, a2, highPassA1, highPassA2;
    };

    // The design constants for the six standard rates, as published for 48 kHz and derived
    // the same way for the others.
    constexpr KWeightingRow kWeightingTable[] = {
        { 44100,  1.5308412301, -2.6509799952, 1.1690790799, -1.6636551133, 0.7125954281, -1.9891696736, 0.9891990358 },
        { 48000,  1.5351248596, -2.6916961894, 1.1983928109, -1.6906592932, 0.7324807742, -1.9900474548, 0.9900722504 },
        { 88200,  1.5575153756, -2.9056270799, 1.3613339775, -1.830919988,  0.8441422611, -1.9945775155, 0.9945848759 },
        { 96000,  1.559714229,  -2.9267415783, 1.3782612023, -1.8446094699, 0.8558433229, -1.9950175447, 0.995023759 },
        { 176400, 1.5711153177, -3.0365445024, 1.468871612,  -1.9153293168, 0.9187717442, -1.9972869224, 0.997288765 },
        { 192000, 1.5722272151, -3.0472830516, 1.477971341,  -1.9222022306, 0.9251177351, -1.9975072228, 0.9975087784 },
    };
}

TARNLoudnessModule::KWeighting TARNLoudnessModule::designKWeighting (double fs)
{
    // The analogue K-weighting of BS.1770 mapped to the sample rate by the bilinear transform:
    // a high shelf of about +4 dB above 1.7 kHz (the head's acoustic effect) followed by a
    // second-order high-pass near 38 Hz. The high-pass keeps the published (1, -2, 1) numerator.
    KWeighting k {};

    {
        const double f0 = 1681.974450955533;
        const double gainDb = 3.999843853973347;
        const double q = 0.7071752369554196;
        const double kk = std::tan (juce::MathConstants<double>::pi * f0 / fs);
        const double vh = std::pow (10.0, gainDb / 20.0);
        const double vb = std::pow (vh, 0.4996667741545416);
        const double a0 = 1.0 + kk / q + kk * kk;

        k.stage1[0] = (vh + vb * kk / q + kk * kk) / a0;
        k.stage1[1] = 2.0 * (kk * kk - vh) / a0;
        k.stage1[2] = (vh - vb * kk / q + kk * kk) / a0;
        k.stage1[3] = 1.0;
        k.stage1[4] = 2.0 * (kk * kk - 1.0) / a0;
        k.stage1[5] = (1.0 - kk / q + kk * kk) / a0;
    }

    {
        const double f0 = 38.13547087602444;
        const double q = 0.5003270373238773;
        const double kk = std::tan (juce::MathConstants<double>::pi * f0 / fs);
        const double a0 = 1.0 + kk / q + kk * kk;

        k.stage2[0] = 1.0;
        k.stage2[1] = -2.0;
        k.stage2[2] = 1.0;
        k.stage2[3] = 1.0;
        k.stage2[4] = 2.0 * (kk * kk - 1.0) / a0;
        k.stage2[5] = (1.0 - kk / q + kk * kk) / a0;
    }

    return k;
}

TARNLoudnessModule::KWeighting TARNLoudnessModule::getKWeighting (double fs)
{
    const auto rate = (int) fs;

    for (const auto& row : kWeightingTable)
    {
        if (row.rate == rate)
            return { { row.b0, row.b1, row.b2, 1.0, row.a1, row.a2 },
                     { 1.0, -2.0, 1.0, 1.0, row.highPassA1, row.highPassA2 } };
    }

    return designKWeighting (fs);
}

LoudnessDescriptors TARNLoudnessModule::initialDescriptors()
{
    LoudnessDescriptors d;
    d.momentary = { -70.0f, 0 };
    d.shortTerm = { -70.0f, 0 };
    d.integrated = { -70.0f, 0 };
    d.range = { -70.0f, 0 };
    d.rangeBounds = { -70.0f, -70.0f, 0 };
    return d;
}

TARNLoudnessModule::TARNLoudnessModule (bool useTimeSlice)
    : descriptors (initialDescriptors()),
      runsOnTimeSlice (useTimeSlice),
      published (Results { initialDescriptors(), false, false, {}, {} })
{
    for (int c = 0; c < kNumChannelSlots; ++c)
        channelWeights[c] = channelWeightsTable[c];
}

TARNLoudnessModule::~TARNLoudnessModule() = default;

int TARNLoudnessModule::queueCapacity (int window, double rate, int blockLength) noexcept
{
    // A window, a block that arrives at once on top of it, and backlogSeconds of audio besides:
    // a pass works off every whole window queued, so the loudness thread works off a backlog of
    // that length as soon as it runs again. Never less than the four windows the queues have
    // always held.
    const double backlog = rate > 0.0 && rate < 1.0e8 ? std::ceil (backlogSeconds * rate) : 0.0;
    const int room = juce::jmax (4 * window, window + (int) backlog);
    return room + juce::jlimit (0, maxBlockLength, blockLength);
}

void TARNLoudnessModule::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // The window buffers are replaced here, so no measuring pass may run meanwhile.
    const std::lock_guard<std::mutex> lock (passLock);

    const int newBlockLength = juce::jlimit (0, maxBlockLength, samplesPerBlock);
    const bool sameStream = newSampleRate == sampleRate && newBlockLength == preparedBlockLength;
    preparedBlockLength = newBlockLength;

    if (newSampleRate != sampleRate)
    {
        sampleRate = newSampleRate;
        initFilters();
        initBuffers();
    }
    else if (momentaryBuffer != nullptr
             && (momentaryBuffer->getCapacity() < queueCapacity (momentaryWindow, sampleRate, preparedBlockLength)
                 || shortTermBuffer->getCapacity() < queueCapacity (shortTermWindow, sampleRate, preparedBlockLength)))
    {
        // Longer blocks than the queues were made for: larger queues, at the cost of what was
        // queued (as with a new rate). Queues that are larger than needed are kept with their
        // samples.
        initBuffers();
    }

    localBuffer.setSize (kNumChannelSlots, preparedBlockLength);

    // The room a freewheel's queues keep free: twice a burst (a second, or four blocks), never
    // more than half the backlog (see getReserve).
    if (momentaryBuffer != nullptr)
    {
        const double burst = juce::jmax (ArrivalPace::leastLeadSeconds,
                                         ArrivalPace::blocksOfLead * preparedBlockLength / sampleRate);
        reserve = (int) std::ceil (juce::jmin (2.0 * burst, 0.5 * backlogSeconds) * sampleRate);
    }
    else
    {
        reserve = 0;
    }

    // The same device started again at the same rate and block length (a JACK device does on
    // every change of its connections, in freewheel too) goes on at the pace it had: its audio
    // is still queued, and in freewheel it waits for room at once instead of being taken for
    // real time until it has run a second ahead again. A change of rate or block length starts
    // afresh, as does a new device (forgetArrivalPace).
    if (! sameStream)
        forgetArrivalPace();

    gaveUpWaiting = false;
}

void TARNLoudnessModule::forgetArrivalPace() noexcept
{
    arrivalPace.reset();
    fasterThanRealTime.store (false, std::memory_order_relaxed);
}

void TARNLoudnessModule::releaseResources()
{
}

void TARNLoudnessModule::initFilters()
{
    if (! (sampleRate > 0.0 && std::isfinite (sampleRate)))
        return;

    const auto k = getKWeighting (sampleRate);
    const juce::IIRCoefficients shelf (k.stage1[0], k.stage1[1], k.stage1[2], k.stage1[3], k.stage1[4], k.stage1[5]);
    const juce::IIRCoefficients highPass (k.stage2[0], k.stage2[1], k.stage2[2], k.stage2[3], k.stage2[4], k.stage2[5]);

    for (int c = 0; c < kNumChannelSlots; ++c)
    {
        preFilters[c].setCoefficients (shelf);
        rlbFilters[c].setCoefficients (highPass);
    }
}

void TARNLoudnessModule::initBuffers()
{
    momentaryBuffer.reset();
    shortTermBuffer.reset();
    momentaryWindow = shortTermWindow = 0;

    // A rate that gives no whole window (or is not a rate at all) leaves the module unprepared:
    // blocks are then ignored.
    if (! (sampleRate > 0.0 && sampleRate < 1.0e8))
        return;

    const float fs = (float) sampleRate;
    const int newMomentaryWindow = (int) std::floor (0.4f * fs);
    const int newShortTermWindow = (int) std::floor (fs * 3.0f);

    if (newMomentaryWindow < 1)
        return;

    momentaryWindow = newMomentaryWindow;
    shortTermWindow = newShortTermWindow;
    momentaryBuffer = std::make_unique<CircularOverlappedBuffer> (queueCapacity (momentaryWindow, sampleRate, preparedBlockLength), 0.75f);
    shortTermBuffer = std::make_unique<CircularOverlappedBuffer> (queueCapacity (shortTermWindow, sampleRate, preparedBlockLength), 0.8f);
}

int TARNLoudnessModule::lengthToMeasure (int numSamples) const noexcept
{
    // Only the prepared length fits the working copy, which never grows on the audio thread.
    return juce::jlimit (0, preparedBlockLength, numSamples);
}

double TARNLoudnessModule::steadyClockSeconds() noexcept
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

void TARNLoudnessModule::putSamples (const juce::AudioBuffer<float>& buffer, int timeStamp)
{
    if (momentaryBuffer == nullptr)
        return;

    // Only the six slots are measured; further channels of the block are ignored.
    const int numChannels = juce::jmin (buffer.getNumChannels(), kNumChannelSlots);
    const int numSamples = buffer.getNumSamples();

    currentTimeStamp.store (timeStamp, std::memory_order_relaxed);
    latestNumChannels.store (numChannels, std::memory_order_relaxed);

    if (numSamples > 0)
    {
        arrivalPace.blockArrived (numSamples, sampleRate, clock());
        const double blockSeconds = (double) juce::jmax (numSamples, preparedBlockLength) / sampleRate;
        fasterThanRealTime.store (arrivalPace.isFasterThanRealTime (blockSeconds), std::memory_order_relaxed);
    }

    // The rest of a longer block than prepared is counted as not measured.
    const int length = lengthToMeasure (numSamples);

    if (localBuffer.getNumChannels() != numChannels || localBuffer.getNumSamples() != length)
        localBuffer.setSize (numChannels, length, false, false, true);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::copy (localBuffer.getWritePointer (c), buffer.getReadPointer (c), length);

    bufferSamples();
    countSamplesNotMeasured (numSamples - length);

    if (! runsOnTimeSlice)
    {
        // A module built without a time slice measures here, on the caller's thread, unless a
        // reset holds the pass just now: then the windows wait for the next block.
        std::unique_lock<std::mutex> lock (passLock, std::try_to_lock);

        if (lock.owns_lock())
            process();
    }
}

void TARNLoudnessModule::bufferSamples()
{
    // A reset asked for by the message thread takes effect before this block is filtered.
    if (filterResetRequested.exchange (false, std::memory_order_acquire))
        resetFilters();

    KWeightingStage::processBothStages (preFilters, rlbFilters, localBuffer.getArrayOfWritePointers(),
                                        localBuffer.getNumChannels(), localBuffer.getNumSamples());

    // Audio faster than real time has no deadline: it waits for the room the loudness thread
    // makes. Audio in real time never waits: what finds no room (the loudness thread fell behind
    // by more than the backlog the queues hold) is dropped and counted.
    const int numSamples = localBuffer.getNumSamples();

    // It waits until there is room for itself and the reserve, which a block that keeps a
    // real-time pace takes without waiting: it may be the first of real time again, or a late one
    // in a freewheel (ArrivalPace).
    const int roomWanted = numSamples + reserve;

    if (runsOnTimeSlice && numSamples > 0 && roomInQueues() < roomWanted
        && fasterThanRealTime.load (std::memory_order_relaxed) && ! arrivalPace.isAtRealTimePace())
    {
        const double waitStarted = clock();
        waitForRoom (roomWanted);
        arrivalPace.blockWaited (clock() - waitStarted);
    }

    const int queued = juce::jmin (momentaryBuffer->putSamples (localBuffer), shortTermBuffer->putSamples (localBuffer));
    countSamplesNotMeasured (numSamples - queued);
}

int TARNLoudnessModule::roomInQueues() const noexcept
{
    return juce::jmin (momentaryBuffer->getFreeSpace(), shortTermBuffer->getFreeSpace());
}

void TARNLoudnessModule::waitForRoom (int numSamples)
{
    // Audio thread. The loudness thread made no progress since a wait last gave up: it is
    // stalled, and waiting again would only hold up the audio.
    if (gaveUpWaiting && workOffCount.load() == workOffCountAtGiveUp)
        return;

    gaveUpWaiting = false;
    blocksThatWaited.fetch_add (1, std::memory_order_relaxed);

    // The flag is raised before the room is looked at, and the loudness thread looks at the
    // flag after it has made room (both sequentially consistent): either it signals, or the room
    // is seen here. A missed signal would cost one slice of the wait at most.
    audioThreadWaits.store (true);

    auto progress = workOffCount.load();
    auto lastProgressAt = juce::Time::getMillisecondCounterHiRes();

    while (roomInQueues() < numSamples)
    {
        roomAppeared.wait (20.0);

        const auto now = juce::Time::getMillisecondCounterHiRes();
        const auto count = workOffCount.load();

        if (count != progress)
        {
            progress = count;
            lastProgressAt = now;
        }
        else if (now - lastProgressAt >= stallSeconds * 1000.0)
        {
            gaveUpWaiting = true;
            workOffCountAtGiveUp = count;
            break;
        }
    }

    audioThreadWaits.store (false);
}

void TARNLoudnessModule::workedOff() noexcept
{
    // Loudness thread (or a reset's thread, under the pass lock): room was made in a queue.
    workOffCount.fetch_add (1);

    if (audioThreadWaits.load())
        roomAppeared.signal();
}

void TARNLoudnessModule::countSamplesNotMeasured (int numSamples) noexcept
{
    if (numSamples > 0 && momentaryBuffer != nullptr)
        samplesNotMeasured.fetch_add (numSamples, std::memory_order_relaxed);
}

int TARNLoudnessModule::useTimeSlice()
{
    bool windowsWait;

    {
        const std::lock_guard<std::mutex> lock (passLock);
        windowsWait = process();
    }

    reportSamplesNotMeasured();

    // Whole windows that arrived during the pass are measured at once. While audio arrives faster
    // than real time the queues fill within a fraction of the usual period: new windows are
    // looked for every 2 ms, so that an audio thread waiting for room seldom finds the loudness
    // thread asleep.
    if (windowsWait)
        return 0;

    return fasterThanRealTime.load (std::memory_order_relaxed) ? 2 : 50;
}

void TARNLoudnessModule::reportSamplesNotMeasured()
{
    // Loudness thread only. Audio that could not be queued is missing from every value that
    // follows; say so, at most once a second while it goes on.
    const auto notMeasured = samplesNotMeasured.load (std::memory_order_relaxed);
    const auto now = juce::Time::getMillisecondCounter();

    if (notMeasured == samplesNotMeasuredLogged
        || (samplesNotMeasuredLogged != 0 && now - lastGapLoggedAt < 1000))
        return;

    juce::Logger::writeToLog ("Loudness measurement fell behind: " + juce::String (notMeasured - samplesNotMeasuredLogged)
                              + " samples of audio were not measured");
    samplesNotMeasuredLogged = notMeasured;
    lastGapLoggedAt = now;
}

namespace
{
    /** How many whole windows of `window` samples, read one hop apart, `numReady` samples hold. */
    int wholeWindowsIn (int numReady, int window, float overlap) noexcept
    {
        if (window < 1 || numReady < window)
            return 0;

        const int hop = (int) std::floor ((1.0f - overlap) * (float) window);
        return hop > 0 ? (numReady - window) / hop + 1 : 1;
    }
}

bool TARNLoudnessModule::process()
{
    if (momentaryBuffer == nullptr)
        return false;

    // The state is read before the pending discards: a change of state marks the discard first,
    // so a pass that sees the new state also drops everything queued before the change.
    const int state = playingState.load (std::memory_order_acquire);
    const int momentaryBefore = momentaryBuffer->getNumReady();
    const int shortTermBefore = shortTermBuffer->getNumReady();
    momentaryBuffer->applyPendingDiscard();
    shortTermBuffer->applyPendingDiscard();

    if (momentaryBuffer->getNumReady() != momentaryBefore || shortTermBuffer->getNumReady() != shortTermBefore)
        workedOff();

    momentaryUpdated = shortTermUpdated = false;

    const int nch = juce::jmin (kNumChannelSlots, latestNumChannels.load (std::memory_order_relaxed));
    const int stamp = currentTimeStamp.load (std::memory_order_relaxed);

    // Every whole window queued now; what arrives meanwhile is left to the next pass, so that a
    // pass always ends, publishes, and lets a reset in.
    const int momentaryCount = wholeWindowsIn (momentaryBuffer->getNumReady(), momentaryWindow, momentaryBuffer->getOverlap());
    const int shortTermCount = wholeWindowsIn (shortTermBuffer->getNumReady(), shortTermWindow, shortTermBuffer->getOverlap());

    for (int w = 0; w < momentaryCount; ++w)
    {
        momentaryUpdated = true;
        const float level = measureWindow (*momentaryBuffer, momentaryWindow, nch);
        workedOff();
        descriptors.momentary = { level, stamp };
        momentaryWindows.add (level);

        if (state != 0)
            momentaryHolder.addNewValue (level);
    }

    if (momentaryUpdated && state != 0)
        descriptors.integrated = { momentaryHolder.getProgramLoudness(), stamp };

    for (int w = 0; w < shortTermCount; ++w)
    {
        shortTermUpdated = true;
        const float level = measureWindow (*shortTermBuffer, shortTermWindow, nch);
        workedOff();
        descriptors.shortTerm = { level, stamp };
        shortTermWindows.add (level);

        if (state != 0)
            shortTermHolder.addNewValue (level);
    }

    if (shortTermUpdated && state != 0)
    {
        float range, low, high;
        shortTermHolder.getLoudnessRangeDescriptors (range, low, high);
        descriptors.range = { range, stamp };
        descriptors.rangeBounds = { low, high, stamp };
    }

    publish();

    return momentaryBuffer->getNumReady() >= momentaryWindow || shortTermBuffer->getNumReady() >= shortTermWindow;
}

void TARNLoudnessModule::publish()
{
    published.publish (Results { descriptors, momentaryUpdated, shortTermUpdated, momentaryWindows, shortTermWindows });
}

float TARNLoudnessModule::measureWindow (CircularOverlappedBuffer& source, int window, int nch)
{
    // The levels the window would give if it were read into a block and measured there, summed
    // in place in the queue instead.
    float rms[kNumChannelSlots];
    source.readRMSLevels (rms, nch, window);

    float sum = 0.0f;

    for (int c = 0; c < nch; ++c)
        sum += (rms[c] * rms[c]) * channelWeights[c];

    float level = 10.0f * std::log10 (sum) - 0.691f;

    // Silence gives -infinity; a window whose energy overflowed is not a level either.
    if (! std::isfinite (level) || level < -70.0f)
        return -70.0f;

    if (level > 0.0f)
        return 0.0f;

    return dsp.convertFloatToOneDecimal (level);
}

void TARNLoudnessModule::getLoudnessDescriptors (LoudnessDescriptors& out)
{
    out = published.fetch().descriptors;
}

void TARNLoudnessModule::setPlayingState (int state)
{
    if (state == playingState.load (std::memory_order_relaxed))
        return;

    // Called on the audio thread, which writes the queues: the loudness thread drops what was
    // queued so far before its next read.
    if (momentaryBuffer != nullptr)
    {
        momentaryBuffer->markAllForDiscard();
        shortTermBuffer->markAllForDiscard();
    }

    resetFilters();
    playingState.store (state, std::memory_order_release);
}

void TARNLoudnessModule::enableGating()
{
    momentaryHolder.setGatingEnabled (true);
    shortTermHolder.setGatingEnabled (true);
}

void TARNLoudnessModule::disableGating()
{
    momentaryHolder.setGatingEnabled (false);
    shortTermHolder.setGatingEnabled (false);
}

void TARNLoudnessModule::resetFilters()
{
    for (int c = 0; c < kNumChannelSlots; ++c)
    {
        preFilters[c].resetState();
        rlbFilters[c].resetState();
    }
}

void TARNLoudnessModule::resetBuffersFromReader()
{
    if (momentaryBuffer != nullptr)
    {
        momentaryBuffer->discardAll();
        shortTermBuffer->discardAll();
    }
}

void TARNLoudnessModule::resetProgLoudAndRange()
{
    // Waits for a running pass to end, so the queues and histograms are never cleared under it.
    const std::lock_guard<std::mutex> lock (passLock);

    resetBuffersFromReader();
    workedOff();
    filterResetRequested.store (true, std::memory_order_release);
    momentaryHolder.resetCounters();
    shortTermHolder.resetCounters();
    descriptors = initialDescriptors();

    // Windows measured before the reset belong to what was cleared.
    momentaryWindows.withdrawAll();
    shortTermWindows.withdrawAll();
    publish();
}
