#pragma once

// Helpers for the tests of the processor's public parameters: the indices whose change marks are
// set, lists of indices to compare them with, and the values as a plain vector.

#include "PluginProcessor.h"

#include <vector>

namespace paramtest
{
    /** How many public parameters the meter has, counted here rather than taken from the code. */
    constexpr int numParameters = 16;

    /** "Always On Top": a setting of the window, left out of the presets. */
    constexpr int alwaysOnTopIndex = 4;

    /** The indices whose change mark is set, in order. */
    inline std::vector<int> markedIndices (const PublicParameters& p)
    {
        std::vector<int> marked;

        for (int i = 0; i < p.count; ++i)
            if (p.changed[i])
                marked.push_back (i);

        return marked;
    }

    /** Every parameter index but `excluded`, in order. */
    inline std::vector<int> allIndicesBut (int excluded)
    {
        std::vector<int> indices;

        for (int i = 0; i < numParameters; ++i)
            if (i != excluded)
                indices.push_back (i);

        return indices;
    }

    inline std::vector<int> allIndices() { return allIndicesBut (-1); }

    inline std::vector<float> valuesOf (const PublicParameters& p) { return { p.values.begin(), p.values.end() }; }
}
