#include "TARNTruePeakModule.h"

#include <algorithm>
#include <cmath>

// The four phases of the 48-tap interpolating filter for 4x oversampling of BS.1770-4,
// Annex 2. Entry k multiplies the sample k steps back (entry 0 the newest).
const double TARNTruePeakModule::FirstFirFilter[numTaps] = {
    0.0017089843750, 0.0109863281250, -0.0196533203125, 0.0332031250000, -0.0594482421875, 0.1373291015625,
    0.9721679687500, -0.1022949218750, 0.0476074218750, -0.0266113281250, 0.0148925781250, -0.0083007812500
};

const double TARNTruePeakModule::SecondFirFilter[numTaps] = {
    -0.0291748046875, 0.0292968750000, -0.0517578125000, 0.0891113281250, -0.1665039062500, 0.4650878906250,
    0.7797851562500, -0.2003173828125, 0.1015625000000, -0.0582275390625, 0.0330810546875, -0.0189208984375
};

const double TARNTruePeakModule::ThirdFirFilter[numTaps] = {
    -0.0189208984375, 0.0330810546875, -0.0582275390625, 0.1015625000000, -0.2003173828125, 0.7797851562500,
    0.4650878906250, -0.1665039062500, 0.0891113281250, -0.0517578125000, 0.0292968750000, -0.0291748046875
};

const double TARNTruePeakModule::FourthFirFilter[numTaps] = {
    -0.0083007812500, 0.0148925781250, -0.0266113281250, 0.0476074218750, -0.1022949218750, 0.9721679687500,
    0.1373291015625, -0.0594482421875, 0.0332031250000, -0.0196533203125, 0.0109863281250, 0.0017089843750
};

namespace
{
    constexpr int taps = TARNTruePeakModule::numTaps;

    // The interpolator over a whole block: h[taps + i] is block sample i and h[taps + i - k] the
    // sample k steps before it. Each interpolated value is the sum over k = 0..11 of c[k] times the
    // sample k steps back, formed in that order from 0, exactly as sample-by-sample filtering
    // forms it; the vectors only compute several neighbouring outputs at once. Returns the largest
    // magnitude over all outputs and phases.
    template <typename Vector, int lanes, int unroll, int phases>
    inline __attribute__ ((always_inline))
    double interpolatedPeak (const double* h, int numSamples, const double (*c)[taps])
    {
        Vector peak = {};
        int i = 0;

        for (; i + lanes * unroll <= numSamples; i += lanes * unroll)
        {
            Vector sums[phases][unroll];

            for (int p = 0; p < phases; ++p)
                for (int u = 0; u < unroll; ++u)
                    sums[p][u] = Vector {};

            for (int k = 0; k < taps; ++k)
            {
                // An unaligned vector load of its own: a copy through memory would be split into
                // halves and stall the wide load that reads it back.
                typedef double Unaligned __attribute__ ((vector_size (sizeof (Vector)), aligned (8)));
                Vector x[unroll];

                for (int u = 0; u < unroll; ++u)
                    x[u] = *reinterpret_cast<const Unaligned*> (h + taps + i + u * lanes - k);

                for (int p = 0; p < phases; ++p)
                {
                    const Vector ck = Vector {} + c[p][k];

                    for (int u = 0; u < unroll; ++u)
                        sums[p][u] += ck * x[u];
                }
            }

            for (int p = 0; p < phases; ++p)
            {
                for (int u = 0; u < unroll; ++u)
                {
                    const Vector negated = -sums[p][u];
                    const Vector magnitude = sums[p][u] > negated ? sums[p][u] : negated;
                    peak = peak > magnitude ? peak : magnitude;
                }
            }
        }

        double result = 0.0;

        for (int l = 0; l < lanes; ++l)
            result = std::max (result, peak[l]);

        for (; i < numSamples; ++i)
        {
            for (int p = 0; p < phases; ++p)
            {
                double sum = 0.0;

                for (int k = 0; k < taps; ++k)
                    sum += c[p][k] * h[taps + i - k];

                result = std::max (result, std::abs (sum));
            }
        }

        return result;
    }

    typedef double Double2 __attribute__ ((vector_size (16)));
    typedef double Double4 __attribute__ ((vector_size (32)));

    double peakWithSse2 (const double* h, int numSamples, const double (*c)[taps], int numPhases)
    {
        return numPhases == 4 ? interpolatedPeak<Double2, 2, 2, 4> (h, numSamples, c)
                              : interpolatedPeak<Double2, 2, 4, 2> (h, numSamples, c);
    }

    __attribute__ ((target ("avx2")))
    double peakWithAvx2 (const double* h, int numSamples, const double (*c)[taps], int numPhases)
    {
        return numPhases == 4 ? interpolatedPeak<Double4, 4, 2, 4> (h, numSamples, c)
                              : interpolatedPeak<Double4, 4, 4, 2> (h, numSamples, c);
    }
}

TARNTruePeakModule::TARNTruePeakModule()
{
    for (auto& peak : truePeaks)
        peak = -70.0f;

    // Wider vectors where the processor has them; the results are the same to the bit.
    __builtin_cpu_init();
    kernel = __builtin_cpu_supports ("avx2") ? peakWithAvx2 : peakWithSse2;

    initBuffers();
}

TARNTruePeakModule::~TARNTruePeakModule() = default;

void TARNTruePeakModule::initBuffers()
{
    for (auto& line : delayLines)
        std::fill (std::begin (line), std::end (line), 0.0);
}

void TARNTruePeakModule::initResamplingParams()
{
    if (sampleRate == 44100.0 || sampleRate == 48000.0)
    {
        filterMode = 1;
        numPhases = 4;
    }
    else if (sampleRate == 88200.0 || sampleRate == 96000.0)
    {
        filterMode = 2;
        numPhases = 2;
    }
    else if (sampleRate == 176400.0 || sampleRate == 192000.0)
    {
        filterMode = 4;
        numPhases = 0;
    }
    else if (sampleRate < 88200.0)
    {
        // Rates between the standard ones oversample as the next standard rate above them
        // would: four times up to the 88.2 kHz family, twice up to the 176.4 kHz family.
        filterMode = 1;
        numPhases = 4;
    }
    else if (sampleRate < 176400.0)
    {
        filterMode = 2;
        numPhases = 2;
    }
    else
    {
        filterMode = 4;
        numPhases = 0;
    }
}

void TARNTruePeakModule::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    if (newSampleRate != sampleRate)
    {
        sampleRate = newSampleRate;
        initResamplingParams();

        for (auto& row : firCoefficients)
            std::fill (std::begin (row), std::end (row), 0.0);

        if (filterMode == 1)
        {
            std::copy (std::begin (FirstFirFilter), std::end (FirstFirFilter), firCoefficients[0]);
            std::copy (std::begin (SecondFirFilter), std::end (SecondFirFilter), firCoefficients[1]);
            std::copy (std::begin (ThirdFirFilter), std::end (ThirdFirFilter), firCoefficients[2]);
            std::copy (std::begin (FourthFirFilter), std::end (FourthFirFilter), firCoefficients[3]);
        }
        else if (filterMode == 2)
        {
            // Phases 1 and 3, half a sample apart.
            std::copy (std::begin (SecondFirFilter), std::end (SecondFirFilter), firCoefficients[0]);
            std::copy (std::begin (FourthFirFilter), std::end (FourthFirFilter), firCoefficients[1]);
        }
    }

    history.assign ((size_t) (numTaps + juce::jmax (0, samplesPerBlock)), 0.0);
}

void TARNTruePeakModule::releaseResources()
{
}

void TARNTruePeakModule::putSamples (const juce::AudioBuffer<float>& buffer, int newTimeStamp)
{
    // Only the six slots are measured; a block of no channels changes nothing.
    const int numChannels = juce::jmin (buffer.getNumChannels(), kNumChannelSlots);

    if (numChannels == 0)
        return;

    const int numSamples = buffer.getNumSamples();

    for (int c = 0; c < numChannels; ++c)
    {
        const float peak = peakOfChannel (c, buffer.getReadPointer (c), numSamples);
        truePeaks[c] = (float) (20.0 * std::log10 ((double) peak));
    }

    timeStamp = newTimeStamp;
}

float TARNTruePeakModule::peakOfChannel (int channel, const float* samples, int numSamples)
{
    // A sample that is not a finite number, or too large to measure, counts as silence: it must
    // not become the peak (an infinite one) nor stay in the delay line.
    auto clean = [] (float v) { return measuredSample (v); };

    if (numPhases == 0)
    {
        // No oversampling: the sample peak. The delay lines are not fed.
        float peak = 0.0f;

        for (int i = 0; i < numSamples; ++i)
            peak = std::max (peak, std::abs (clean (samples[i])));

        return peak;
    }

    // Only a block longer than announced makes room here.
    if (history.size() < (size_t) (numTaps + numSamples))
        history.resize ((size_t) (numTaps + numSamples));

    auto& line = delayLines[channel];
    double* h = history.data();

    for (int j = 0; j < numTaps; ++j)
        h[j] = line[numTaps - 1 - j];

    for (int i = 0; i < numSamples; ++i)
        h[numTaps + i] = (double) clean (samples[i]);

    const double peak = kernel (h, numSamples, firCoefficients, numPhases);

    for (int k = 0; k < numTaps; ++k)
        line[k] = h[numTaps + numSamples - 1 - k];

    return (float) peak;
}

void TARNTruePeakModule::getTruePeaks (TruePeakStampedValues& out) const
{
    for (int c = 0; c < kNumChannelSlots; ++c)
        out.truePeaks[c] = truePeaks[c];

    out.timeStamp = timeStamp;
}

double TARNTruePeakModule::getDelayLineSample (int channel, int k) const noexcept
{
    return delayLines[channel][k];
}
