#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

/** One meter scale's range and the constants of its exponential mapping: a level at two thirds
    of the range sits at about 0.55, so the top of the scale, where loudness is judged, gets
    more room than the bottom. */
class ExpRangeConverter
{
public:
    void setRange (double min, double max);

    /** 0 at minValue, 1 at maxValue; not clamped. */
    double convertToPosition (double level) const noexcept
    {
        return (std::exp (level / range) * std::exp (range) - expMin) / expSpan;
    }

    double minValue = 0.0;
    double maxValue = 0.0;
    double range = 0.0;
    double expMin = 0.0;
    double expMax = 0.0;
    double expSpan = 0.0;
};

/** The nine meter scales: eight loudness scales (EBU, or ATSC which ARIB shares; +9 or +18
    range; absolute or relative unit) and the true-peak scale, with their tick levels. */
class LoudnessRangesConverter : public ExpRangeConverter
{
public:
    enum StandardsAndScales : int32_t
    {
        ebu9LUFS = 0,
        ebu9LU,
        ebu18LUFS,
        ebu18LU,
        atsc9LUFS,
        atsc9LU,
        atsc18LUFS,
        atsc18LU,
        truePeak
    };

    static constexpr int numScales = 9;
    static constexpr int maxTicks = 32;

    LoudnessRangesConverter();
    LoudnessRangesConverter (const LoudnessRangesConverter&);
    LoudnessRangesConverter& operator= (const LoudnessRangesConverter&) = default;

    /** Makes this converter the given scale; the same scale again does nothing, and a number
        outside 0..8 is only recorded. Never allocates: every converter, copies included, keeps
        room for the longest tick table. */
    void setSandardAndScale (StandardsAndScales scale);

    std::vector<double> tickValues;
    std::vector<double> tickPositions;
    double offset = 0.0;
    int32_t currentScale = -1;
};
