#include "TARNDSPfunctions.h"

#include <cmath>

float TARNDSPfunctions::getMaxFromBuffer (const float* values, int count) const
{
    if (count == 0)
        return 0.0f;

    float maximum = values[0];

    for (int i = 1; i < count; ++i)
        if (values[i] > maximum)
            maximum = values[i];

    return maximum;
}

float TARNDSPfunctions::convertFloatToOneDecimal (float value) const
{
    const float scaled = value * 10.0f;
    const float shifted = scaled + 0.5f;
    return std::floor (shifted) / 10.0f;
}

void TARNDSPfunctions::convertSamplePositionToTC (double samplePosition, double framesPerSecond,
                                                  double sampleRate, TimeCode& timeCode) const
{
    const auto rate = (int32_t) sampleRate;

    if (rate == 0)
    {
        timeCode = TimeCode();
        return;
    }

    // Whole counts are taken in 64 bits: a programme of a few hours at 192 kHz already passes
    // 2^31 samples.
    const auto totalSeconds = (int64_t) (samplePosition / sampleRate);

    if (framesPerSecond != 0.0)
    {
        const auto fps = (int64_t) framesPerSecond;
        const double exactSamplesPerFrame = sampleRate / framesPerSecond;
        const auto samplesPerFrame = (int64_t) exactSamplesPerFrame;

        if (samplesPerFrame <= 0 || fps <= 0)
        {
            timeCode.frames = 0;
        }
        else if ((double) samplesPerFrame == exactSamplesPerFrame)
        {
            timeCode.frames = (int32_t) (((int64_t) (samplePosition / (double) samplesPerFrame)) % fps);
        }
        else
        {
            // A frame is not a whole number of samples (44100 Hz at 24 fps is 1837.5): counting
            // whole truncated frames from the start would drift by a frame every few seconds, so
            // the frame is taken from the position within the current second.
            const double positionInSecond = samplePosition - (double) totalSeconds * sampleRate;
            timeCode.frames = (int32_t) (positionInSecond * framesPerSecond / sampleRate);
        }
    }
    else
    {
        const auto withinSecond = ((int64_t) samplePosition) % (int64_t) rate;
        timeCode.frames = (int32_t) ((double) withinSecond / sampleRate * 1000.0);
    }

    timeCode.hours = (int32_t) (totalSeconds / 3600);
    timeCode.minutes = (int32_t) ((totalSeconds - (int64_t) timeCode.hours * 3600) / 60);
    timeCode.seconds = (int32_t) (totalSeconds % 60);
}
