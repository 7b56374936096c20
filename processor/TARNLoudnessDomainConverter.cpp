#include "TARNLoudnessDomainConverter.h"

#include <iterator>

namespace
{
    // Tick levels, top of the scale first. The relative scales of both families share the two
    // LU tables; the scale's offset turns them into absolute levels.
    const double ebu9LUFSValues[] = { -14, -16, -18, -20, -21, -22, -23, -24, -25, -26, -28, -30, -35, -41 };
    const double ebu9LUValues[] = { 9, 7, 5, 3, 2, 1, 0, -1, -2, -3, -5, -7, -12, -18 };
    const double ebu18LUFSValues[] = { -5, -6, -8, -10, -16, -20, -23, -26, -30, -40, -50, -59 };
    const double ebu18LUValues[] = { 18, 17, 15, 12, 6, 3, 0, -3, -6, -18, -28, -36 };
    const double atsc9LUFSValues[] = { -15, -17, -19, -21, -22, -23, -24, -25, -26, -27, -29, -31, -36, -42 };
    const double atsc18LUFSValues[] = { -6, -7, -9, -12, -18, -22, -24, -26, -30, -40, -50, -60 };
    const double truePeakValues[] = { 5, 4, 3, 2, 1, 0, -1, -2, -3, -4, -5, -6, -7, -8, -9, -10, -11, -12,
                                      -13, -14, -15, -16, -17, -18, -19, -20, -25, -35, -40, -45, -50, -60 };

    struct ScaleDefinition
    {
        double minValue, maxValue, offset;
        const double* ticks;
        int numTicks;
    };

    template <size_t n>
    constexpr ScaleDefinition scale (double min, double max, double offset, const double (&ticks)[n])
    {
        return { min, max, offset, ticks, (int) n };
    }

    const ScaleDefinition scales[LoudnessRangesConverter::numScales] = {
        scale (-41, -14, 0, ebu9LUFSValues),
        scale (-41, -14, -23, ebu9LUValues),
        scale (-59, -5, 0, ebu18LUFSValues),
        scale (-59, -5, -23, ebu18LUValues),
        scale (-42, -15, 0, atsc9LUFSValues),
        scale (-42, -15, -24, ebu9LUValues),
        scale (-60, -6, 0, atsc18LUFSValues),
        scale (-60, -6, -24, ebu18LUValues),
        scale (-60, 5, 0, truePeakValues),
    };
}

void ExpRangeConverter::setRange (double min, double max)
{
    minValue = min;
    maxValue = max;
    range = max - min;
    expMin = std::exp (min / range) * std::exp (range);
    expMax = std::exp (max / range) * std::exp (range);
    expSpan = expMax - expMin;
}

LoudnessRangesConverter::LoudnessRangesConverter()
{
    // No scale is chosen yet, but the range is a real one from the start, so a position asked
    // for too early is still a number.
    setRange (scales[ebu9LUFS].minValue, scales[ebu9LUFS].maxValue);

    // Room for the longest tick table, so that changing scale on the audio thread never
    // allocates.
    tickValues.reserve (maxTicks);
    tickPositions.reserve (maxTicks);
}

LoudnessRangesConverter::LoudnessRangesConverter (const LoudnessRangesConverter& other)
    : ExpRangeConverter (other), offset (other.offset), currentScale (other.currentScale)
{
    tickValues.reserve (maxTicks);
    tickPositions.reserve (maxTicks);
    tickValues = other.tickValues;
    tickPositions = other.tickPositions;
}

void LoudnessRangesConverter::setSandardAndScale (StandardsAndScales newScale)
{
    if ((int32_t) newScale == currentScale)
        return;

    if ((uint32_t) newScale > (uint32_t) truePeak)
    {
        currentScale = (int32_t) newScale;
        return;
    }

    const auto& definition = scales[(int) newScale];

    tickValues.clear();
    tickPositions.clear();
    offset = definition.offset;
    setRange (definition.minValue, definition.maxValue);

    for (int i = 0; i < definition.numTicks; ++i)
    {
        const double level = definition.ticks[i] + offset;
        tickValues.push_back (level);
        tickPositions.push_back (convertToPosition (level));
    }

    currentScale = (int32_t) newScale;
}
