#include "TARNDSPfunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    const TARNDSPfunctions dsp;

    struct MaxCase
    {
        std::vector<float> values;
        int count;
        float expected;
    };

    class MaxFromBuffer : public ::testing::TestWithParam<MaxCase> {};

    TEST_P (MaxFromBuffer, ReturnsTheLargestOfTheFirstCountValues)
    {
        const auto& c = GetParam();
        EXPECT_EQ (dsp.getMaxFromBuffer (c.values.data(), c.count), c.expected);
    }

    INSTANTIATE_TEST_SUITE_P (Cases, MaxFromBuffer, ::testing::Values (
        MaxCase { { -3.0f, -1.0f, -2.0f }, 3, -1.0f },
        MaxCase { { -3.0f, -1.0f, -2.0f }, 0, 0.0f },     // nothing to compare: 0, though all are negative
        MaxCase { { -3.0f, -1.0f, -2.0f }, 1, -3.0f },
        MaxCase { { -3.0f, -1.0f, -2.0f }, -4, -3.0f },   // a negative count gives the first value
        MaxCase { { -5.0f, -5.0f, -9.0f }, 2, -5.0f },
        MaxCase { { -70.0f, 1.5f, 1.5f, 0.2f, -1.0f, 3.0f }, 6, 3.0f }));
}
