#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

/** A number with exactly one decimal, an exact half rounded away from zero (-22.25 gives "-22.3",
    0.25 gives "0.3"): the form of every value the meter shows with one decimal. Every float is
    exact in double and ten times it too, so the tie is decided on the true value. */
inline juce::String oneDecimalText (double value)
{
    const double tenths = std::round (value * 10.0);
    return juce::String (tenths / 10.0, 1);
}
