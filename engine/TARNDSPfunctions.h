#pragma once

#include <cmath>
#include <cstdint>

// Records the engine hands to its callers, copied whole, and the small numeric helpers that
// the processor and the display share. Channel slots are indexed 0..5 as L, R, C, LFE, LS, RS.

static constexpr int kNumChannelSlots = 6;

/** The largest sample magnitude the engine measures, 2^60 (about 1.15e18). A sample beyond it
    (up to float's largest, about 3.4e38) is measured as silence, as a sample that is not a
    finite number is, in loudness and true peak alike: single precision could not hold its energy
    once weighted. Below it nothing overflows: the K-weighting raises a sample's magnitude at most
    3.5 times, so a window's weighted channel sum stays below (2^60 * 3.5)^2 * 5.82 < 2^127. */
static constexpr float kLargestMeasuredSample = 0x1p60f;

/** The sample as the engine measures it: itself, or silence when it is not a finite number or
    lies beyond kLargestMeasuredSample. */
inline float measuredSample (float sample) noexcept
{
    return std::abs (sample) <= kLargestMeasuredSample ? sample : 0.0f;
}

/** One measured value (LUFS for a loudness, LU for a loudness range) with the time stamp
    that came with the most recent block before it was measured. */
struct TimeStampedFloatValue
{
    float value = -70.0f;
    int32_t timeStamp = 0;
};

/** A pair of bounds (LUFS), used for the loudness range's 10th and 95th percentile levels. */
struct TimeStampedBouncedValue
{
    float lowValue = -70.0f;
    float highValue = -70.0f;
    int32_t timeStamp = 0;
};

/** The loudness module's latest results. Every value is -70 before anything is measured. */
struct LoudnessDescriptors
{
    TimeStampedFloatValue momentary;
    TimeStampedFloatValue shortTerm;
    TimeStampedFloatValue integrated;
    TimeStampedFloatValue range;
    TimeStampedBouncedValue rangeBounds;
};

/** The true peak (dBTP) of every channel slot over the latest block; -infinity for a block
    of digital silence. */
struct TruePeakStampedValues
{
    float truePeaks[kNumChannelSlots] = { -70.0f, -70.0f, -70.0f, -70.0f, -70.0f, -70.0f };
    int32_t timeStamp = 0;
};

/** A sample position split for display. `frames` holds the milliseconds within the second
    when the frame rate given was 0. Hours are not wrapped at 24. */
struct TimeCode
{
    int32_t frames = 0;
    int32_t seconds = 0;
    int32_t minutes = 0;
    int32_t hours = 0;
};

class TARNDSPfunctions
{
public:
    /** The largest of the first `count` values: 0 for a count of 0, the first value for a
        count of 1 or a negative count. */
    float getMaxFromBuffer (const float* values, int count) const;

    /** floor (value * 10 + 0.5) / 10, every step in single precision, so halves round up:
        0.25 -> 0.3, -0.25 -> -0.2. */
    float convertFloatToOneDecimal (float value) const;

    /** Splits a position counted in samples into hours, minutes, seconds and frames (or the
        milliseconds within the second when framesPerSecond is 0). */
    void convertSamplePositionToTC (double samplePosition, double framesPerSecond,
                                    double sampleRate, TimeCode& timeCode) const;
};
