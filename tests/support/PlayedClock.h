#pragma once

#include <cstdint>

/** A steady clock that the test moves by hand, for TARNLoudnessModule::setClock: blocks then
    arrive at the pace the test plays (a real-time device's, with its jitter), however fast the
    test itself runs. */
namespace playedclock
{
    inline double now = 1000.0;

    inline double read() noexcept { return now; }

    /** Moves the clock on by the duration of `numSamples` samples at `sampleRate`. */
    inline void advance (int64_t numSamples, double sampleRate) noexcept { now += (double) numSamples / sampleRate; }
}
