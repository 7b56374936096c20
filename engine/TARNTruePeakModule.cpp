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

TARNTruePeakModule::TARNTruePeakModule()
{
    for (auto& peak : truePeaks)
        peak = -70.0f;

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

    const int blockSize = juce::jmax (0, samplesPerBlock);
    localBuffer.setSize (kNumChannelSlots, blockSize);
    history.assign ((size_t) (numTaps + blockSize), 0.0);
    interpolated.assign ((size_t) blockSize, 0.0);
}

void TARNTruePeakModule::releaseResources()
{
}

void TARNTruePeakModule::putSamples (const juce::AudioBuffer<float>& buffer, int newTimeStamp)
{
    const int numChannels = juce::jmin (buffer.getNumChannels(), kNumChannelSlots);
    const int numSamples = buffer.getNumSamples();

    if (localBuffer.getNumChannels() != numChannels || localBuffer.getNumSamples() != numSamples)
        localBuffer.setSize (numChannels, numSamples, false, false, true);

    for (int c = 0; c < numChannels; ++c)
    {
        auto* samples = localBuffer.getWritePointer (c);
        const auto* source = buffer.getReadPointer (c);

        // A sample that is not a finite number counts as silence; it must not stay in the delay
        // lines or become the peak.
        for (int i = 0; i < numSamples; ++i)
        {
            const float v = source[i];
            samples[i] = (v - v == 0.0f) ? v : 0.0f;
        }
    }

    processLocalBuffer (newTimeStamp);
}

void TARNTruePeakModule::processLocalBuffer (int newTimeStamp)
{
    const int numChannels = localBuffer.getNumChannels();

    if (numChannels == 0)
        return;

    const int numSamples = localBuffer.getNumSamples();

    for (int c = 0; c < numChannels; ++c)
    {
        const float peak = interpolatedPeakOfChannel (c, numSamples);
        truePeaks[c] = (float) (20.0 * std::log10 ((double) peak));
    }

    timeStamp = newTimeStamp;
}

float TARNTruePeakModule::interpolatedPeakOfChannel (int channel, int numSamples)
{
    const float* samples = localBuffer.getReadPointer (channel);

    if (numPhases == 0)
    {
        // No oversampling: the sample peak. The delay lines are not fed.
        float peak = 0.0f;

        for (int i = 0; i < numSamples; ++i)
            peak = std::max (peak, std::abs (samples[i]));

        return peak;
    }

    if (history.size() < (size_t) (numTaps + numSamples))
        history.resize ((size_t) (numTaps + numSamples));

    if (interpolated.size() < (size_t) numSamples)
        interpolated.resize ((size_t) numSamples);

    auto& line = delayLines[channel];
    double* h = history.data();
    double* acc = interpolated.data();

    // h[numTaps + i] is block sample i; h[numTaps + i - k] is the sample k steps before it.
    for (int j = 0; j < numTaps; ++j)
        h[j] = line[numTaps - 1 - j];

    for (int i = 0; i < numSamples; ++i)
        h[numTaps + i] = (double) samples[i];

    double lanes[4] = { 0.0, 0.0, 0.0, 0.0 };

    for (int p = 0; p < numPhases; ++p)
    {
        const double* coefficients = firCoefficients[p];

        for (int i = 0; i < numSamples; ++i)
            acc[i] = 0.0;

        // Tap by tap across the block: every interpolated value is still the sum over k = 0..11
        // in that order, as sample-by-sample filtering would give it.
        for (int k = 0; k < numTaps; ++k)
        {
            const double ck = coefficients[k];
            const double* x = h + numTaps - k;

            for (int i = 0; i < numSamples; ++i)
                acc[i] += ck * x[i];
        }

        int i = 0;

        for (; i + 4 <= numSamples; i += 4)
            for (int l = 0; l < 4; ++l)
                lanes[l] = std::max (lanes[l], std::abs (acc[i + l]));

        for (; i < numSamples; ++i)
            lanes[0] = std::max (lanes[0], std::abs (acc[i]));
    }

    for (int k = 0; k < numTaps; ++k)
        line[k] = h[numTaps + numSamples - 1 - k];

    const double peak = std::max (std::max (lanes[0], lanes[1]), std::max (lanes[2], lanes[3]));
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
