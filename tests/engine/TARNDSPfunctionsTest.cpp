#include "TARNDSPfunctions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
    const TARNDSPfunctions dsp;

    //==========================================================================
    // getMaxFromBuffer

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

    //==========================================================================
    // convertFloatToOneDecimal: floor (x * 10 + 0.5) / 10 in single precision, halves upwards.

    struct RoundCase
    {
        float input;
        float expected;
    };

    void PrintTo (const RoundCase& c, std::ostream* os) { *os << c.input << " -> " << c.expected; }

    class OneDecimal : public ::testing::TestWithParam<RoundCase> {};

    TEST_P (OneDecimal, RoundsToTheNearestTenthWithHalvesUpwards)
    {
        const auto& c = GetParam();
        EXPECT_EQ (dsp.convertFloatToOneDecimal (c.input), c.expected);
    }

    constexpr float inf = std::numeric_limits<float>::infinity();

    INSTANTIATE_TEST_SUITE_P (Cases, OneDecimal, ::testing::Values (
        RoundCase { -23.04f, -23.0f },
        RoundCase { -23.06f, -23.1f },
        RoundCase { 0.04f, 0.0f },
        RoundCase { 0.25f, 0.3f },      // a half rounds up ...
        RoundCase { -0.25f, -0.2f },    // ... towards +inf, also below zero
        RoundCase { -0.04f, 0.0f },
        RoundCase { -0.06f, -0.1f },
        RoundCase { -70.0f, -70.0f },
        RoundCase { -69.96f, -70.0f },
        RoundCase { 0.0f, 0.0f },
        RoundCase { 12.34f, 12.3f },
        RoundCase { -inf, -inf },
        RoundCase { inf, inf }));

    TEST (OneDecimal, EveryTenthFromMinus70To0IsStable)
    {
        // The histogram looks levels up by their rounded value: rounding an already rounded level
        // must give the very same float, the one nearest the tenth.
        for (int k = -700; k <= 0; ++k)
        {
            const auto tenth = (float) (k / 10.0);
            EXPECT_EQ (dsp.convertFloatToOneDecimal (tenth), tenth) << k << " tenths";
        }
    }

    TEST (OneDecimal, NaNStaysNaN)
    {
        EXPECT_TRUE (std::isnan (dsp.convertFloatToOneDecimal (std::numeric_limits<float>::quiet_NaN())));
    }

    //==========================================================================
    // convertSamplePositionToTC

    struct TcCase
    {
        const char* name;
        double position, fps, rate;
        int32_t frames, seconds, minutes, hours;
    };

    void PrintTo (const TcCase& c, std::ostream* os) { *os << c.name; }

    class TimeCodeConversion : public ::testing::TestWithParam<TcCase> {};

    TEST_P (TimeCodeConversion, SplitsThePosition)
    {
        const auto& c = GetParam();

        // Start from garbage: every field must be written.
        TimeCode tc { 77, 77, 77, 77 };
        dsp.convertSamplePositionToTC (c.position, c.fps, c.rate, tc);

        EXPECT_EQ (tc.frames, c.frames);
        EXPECT_EQ (tc.seconds, c.seconds);
        EXPECT_EQ (tc.minutes, c.minutes);
        EXPECT_EQ (tc.hours, c.hours);
    }

    INSTANTIATE_TEST_SUITE_P (Cases, TimeCodeConversion, ::testing::Values (
        // 1920 samples a frame: 91,537 whole frames -> 12 within the second; 3661 s.
        TcCase { "OneHourOneMinuteOneSecondAt48k25fps", 175752000.0, 25.0, 48000.0, 12, 1, 1, 1 },
        TcCase { "SameAt48k24fps",                      175752000.0, 24.0, 48000.0, 12, 1, 1, 1 },
        TcCase { "Origin",                                      0.0, 25.0, 48000.0, 0, 0, 0, 0 },
        TcCase { "LastFrameOfFirstSecond48k24",             47999.0, 24.0, 48000.0, 23, 0, 0, 0 },

        // A rate below 1 truncates to 0: nothing can be split.
        TcCase { "RateBelowOne",                          123456.0, 25.0, 0.5, 0, 0, 0, 0 },
        TcCase { "RateBelowOneMilliseconds",              123456.0,  0.0, 0.9, 0, 0, 0, 0 },
        TcCase { "RateZero",                                4800.0, 30.0, 0.0, 0, 0, 0, 0 },

        // 44100 Hz at 30 fps: 1470 samples a frame.
        TcCase { "44k1At30fpsEndOfFrame0",                   1469.0, 30.0, 44100.0, 0, 0, 0, 0 },
        TcCase { "44k1At30fpsStartOfFrame1",                 1470.0, 30.0, 44100.0, 1, 0, 0, 0 },
        TcCase { "44k1At30fpsLastSampleOfSecond",           44099.0, 30.0, 44100.0, 29, 0, 0, 0 },
        TcCase { "44k1At30fpsOneSecond",                    44100.0, 30.0, 44100.0, 0, 1, 0, 0 },

        // Frame rate 0: milliseconds within the second.
        TcCase { "MillisecondsAt48k",                       72000.0,  0.0, 48000.0, 500, 1, 0, 0 },
        TcCase { "MillisecondsAt44k1",                      22050.0,  0.0, 44100.0, 500, 0, 0, 0 },
        TcCase { "MillisecondsLastOfSecond",                47999.0,  0.0, 48000.0, 999, 0, 0, 0 },
        TcCase { "MillisecondsAtOneHour",                172800000.0,  0.0, 48000.0, 0, 0, 0, 1 },

        // Hours are not wrapped at 24; the position passes 2^31 samples here.
        TcCase { "TwentyFiveHours48k25",         90000.0 * 48000.0, 25.0, 48000.0, 0, 0, 0, 25 },
        TcCase { "TwentyFiveHours44k1At30",      90000.0 * 44100.0, 30.0, 44100.0, 0, 0, 0, 25 },
        TcCase { "TwentyFiveHoursAndABit", 90000.0 * 48000.0 + 61.5 * 48000.0, 25.0, 48000.0, 12, 1, 1, 25 },

        // A frame rate equal to the sample rate: one sample a frame.
        TcCase { "OneSamplePerFrame",                       48001.0, 48000.0, 48000.0, 1, 1, 0, 0 },

        // 44100 Hz at 24 fps: a frame is 1837.5 samples. The frame is taken from the position
        // within the second, so the last 12 samples of a second are still frame 23 and each
        // second starts at frame 0 with no drift.
        TcCase { "44k1At24fpsStart",                            0.0, 24.0, 44100.0, 0, 0, 0, 0 },
        TcCase { "44k1At24fpsSample1837IsStillFrame0",       1837.0, 24.0, 44100.0, 0, 0, 0, 0 },
        TcCase { "44k1At24fpsSample1838IsFrame1",            1838.0, 24.0, 44100.0, 1, 0, 0, 0 },
        TcCase { "44k1At24fps44087",                        44087.0, 24.0, 44100.0, 23, 0, 0, 0 },
        TcCase { "44k1At24fps44088",                        44088.0, 24.0, 44100.0, 23, 0, 0, 0 },
        TcCase { "44k1At24fps44099",                        44099.0, 24.0, 44100.0, 23, 0, 0, 0 },
        TcCase { "44k1At24fpsOneSecond",                    44100.0, 24.0, 44100.0, 0, 1, 0, 0 },
        TcCase { "44k1At24fpsJustBeforeOneHour",        158759999.0, 24.0, 44100.0, 23, 59, 59, 0 },
        TcCase { "44k1At24fpsExactlyOneHour",           158760000.0, 24.0, 44100.0, 0, 0, 0, 1 },
        TcCase { "44k1At24fpsTwentyFiveHours",   90000.0 * 44100.0, 24.0, 44100.0, 0, 0, 0, 25 }),
        [] (const ::testing::TestParamInfo<TcCase>& p) { return std::string (p.param.name); });

    // Where a frame is not a whole number of samples, frame f of every second runs from
    // ceil (f * 1837.5) to ceil ((f + 1) * 1837.5) - 1 samples into the second, whatever the second.
    TEST (TimeCodeConversion, At44k1And24fpsEverySecondHoldsFrames0To23WithoutDrift)
    {
        const double rate = 44100.0;
        const int64_t starts[] = { 0, 44100 * 59, 158760000 - 44100, 158760000, 3969000000LL - 44100 };

        for (const auto secondStart : starts)
        {
            for (int64_t p = secondStart; p < secondStart + 2 * 44100; ++p)
            {
                TimeCode tc;
                dsp.convertSamplePositionToTC ((double) p, 24.0, rate, tc);

                const int64_t totalSeconds = p / 44100;
                const auto expectedFrame = (int32_t) (((p % 44100) * 24) / 44100);

                ASSERT_EQ (tc.frames, expectedFrame) << "position " << p;
                ASSERT_LT (tc.frames, 24) << "position " << p;
                ASSERT_EQ (tc.seconds, (int32_t) (totalSeconds % 60)) << "position " << p;
                ASSERT_EQ (tc.minutes, (int32_t) ((totalSeconds / 60) % 60)) << "position " << p;
                ASSERT_EQ (tc.hours, (int32_t) (totalSeconds / 3600)) << "position " << p;
            }
        }
    }
}
