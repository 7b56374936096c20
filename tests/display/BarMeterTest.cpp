#include "TARNJuceVU.h"
#include "ImageTestHelpers.h"
#include "TARNLoudnessDomainConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

namespace
{
    using namespace imagetest;

    // The true-peak meters' colours below and above the alarm threshold.
    const juce::Colour meterGreen (0xff81ca2f);
    const juce::Colour meterRed (0xffd70014);

    std::vector<float> peakThenLower (float peak, float lower, int numLower)
    {
        std::vector<float> values { peak };
        values.insert (values.end(), (size_t) numLower, lower);
        return values;
    }

// The whole file stays in this namespace: its case records and fixtures cannot clash with
// same-named ones elsewhere in the test program.

//==============================================================================
// Construction: hold set-up from the hold time and refresh period, and every start value.

struct HoldSetUpCase
{
    const char* name;
    int holdEnabled, holdTimeMs, refreshMs;
    int expectedRefreshMs, expectedHoldCount;
};

void PrintTo (const HoldSetUpCase& c, std::ostream* os) { *os << c.name; }

class BarMeterConstruction : public ::testing::TestWithParam<HoldSetUpCase> {};

TEST_P (BarMeterConstruction, BothFormsSetUpHoldAndStartEmpty)
{
    const auto& c = GetParam();
    const auto background = solidImage (15, 351, red);
    const auto foreground = rowCodedImage (15, 351);

    TARNJuceVU pictureMeter (background, foreground, c.holdEnabled, c.holdTimeMs, c.refreshMs);
    TARNJuceVU colourMeter (background, meterGreen, meterRed, 0.5f, c.holdEnabled, c.holdTimeMs, c.refreshMs);

    for (auto* meter : { &pictureMeter, &colourMeter })
    {
        SCOPED_TRACE (meter == &pictureMeter ? "picture form" : "colour form");
        EXPECT_EQ (meter->getName(), "VUMeter");
        EXPECT_EQ (meter->getRefreshMs(), c.expectedRefreshMs);
        EXPECT_EQ (meter->getHoldCount(), c.expectedHoldCount);
        EXPECT_EQ (meter->getHoldTimeMs(), c.holdTimeMs);
        EXPECT_EQ (meter->getHoldEnabled(), c.holdEnabled);
        EXPECT_FALSE (meter->isHoldStarted());
        EXPECT_EQ (meter->getHoldCounter(), 0);
        EXPECT_EQ (meter->getFallStep(), 0.005f);
        EXPECT_EQ (meter->getLevel(), 0.0f);
        EXPECT_EQ (meter->getEnvelope(), 0.0f);
        EXPECT_EQ (meter->getHoldLevel(), 0.0f);
        EXPECT_EQ (meter->getSampleRate(), 0.0);
        EXPECT_EQ (meter->getAttackCoefficient(), 0.0f);
        EXPECT_EQ (meter->getReleaseCoefficient(), 0.0f);
        EXPECT_EQ (meter->getAttackTime(), 0.0f);
        EXPECT_EQ (meter->getReleaseTime(), 0.0f);
        EXPECT_FALSE (meter->ballisticsEnabled);
        EXPECT_EQ (meter->getBackground().getPixelData(), background.getPixelData());
    }

    // The picture form shares the given pictures and has no built image.
    EXPECT_EQ (pictureMeter.getForeground().getPixelData(), foreground.getPixelData());
    EXPECT_EQ (pictureMeter.getBuiltForeground(), nullptr);
    EXPECT_EQ (pictureMeter.threshold, 0.0f);
    EXPECT_EQ (pictureMeter.getBelowColour(), juce::Colour());
    EXPECT_EQ (pictureMeter.getAboveColour(), juce::Colour());

    // The colour form owns an RGB image of the background's size, already built, and its
    // foreground shares that image's pixels.
    const auto* built = colourMeter.getBuiltForeground();
    ASSERT_NE (built, nullptr);
    EXPECT_EQ (built->getFormat(), juce::Image::RGB);
    EXPECT_EQ (built->getBounds(), background.getBounds());
    EXPECT_EQ (colourMeter.getForeground().getPixelData(), built->getPixelData());
    EXPECT_EQ (colourMeter.threshold, 0.5f);
    EXPECT_EQ (colourMeter.getBelowColour(), meterGreen);
    EXPECT_EQ (colourMeter.getAboveColour(), meterRed);
    EXPECT_EQ (built->getPixelAt (0, 350).getARGB(), meterGreen.getARGB());
    EXPECT_EQ (built->getPixelAt (0, 0).getARGB(), meterRed.getARGB());
}

INSTANTIATE_TEST_SUITE_P (HoldSetUps, BarMeterConstruction, ::testing::Values (
    HoldSetUpCase { "TruePeakMeter", 1, 1000, 50, 50, 20 },
    HoldSetUpCase { "CountTruncates", 1, 1049, 50, 50, 20 },
    HoldSetUpCase { "HoldShorterThanRefresh", 1, 30, 50, 50, 0 },
    HoldSetUpCase { "HoldOffKeepsNoPeriod", 0, 1000, 50, 0, 0 },
    HoldSetUpCase { "NoRefreshPeriod", 1, 1000, 0, 0, 0 },
    HoldSetUpCase { "MomentaryBar", 0, 0, 0, 0, 0 }),
    caseName<HoldSetUpCase>);

//==============================================================================
// Near-equality: relative to the first level, so 0 equals only 0.

TEST (BarMeterNearEquality, IsRelativeToTheFirstLevel)
{
    struct Case { float a, b; bool equal; };
    const Case cases[] = {
        { 0.0f, 0.0f, true },
        { 0.0f, 1.0e-30f, false },
        { 1.0e-30f, 0.0f, false },
        { 0.5f, 0.5f, true },
        { 1.0f, std::nextafter (1.0f, 0.0f), false },   // one float step apart is not equal
        { 1.0e-20f, 1.0e-20f, true },
    };

    for (auto& c : cases)
        EXPECT_EQ (TARNJuceVU::nearlyEqual (c.a, c.b), c.equal) << c.a << " vs " << c.b;
}

//==============================================================================
// Ballistics coefficients: e^(-1 / (t * r)) with the float-nearest e as the base.

TEST (BarMeterCoefficients, FollowTimeAndRate)
{
    struct Case { float seconds; double rate; float expected; };
    const Case cases[] = {
        { 0.0f, 48000.0, 0.0f },                        // no time: values pass through
        { 0.0002f, 0.0, 0.0f },                         // no rate yet: minus infinity, 0
        { 0.0002f, 48000.0, 0.9010751247406006f },      // e^(-1/9.6)
        { 0.0001f, 48000.0, 0.8119363188743591f },      // e^(-1/4.8)
        // Exponents of -20 and -10: here a base of the true e would give a different float.
        { 0.001f, 50.0, 2.0611548023907744e-09f },
        { 0.001f, 100.0, 4.539994188235141e-05f },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.seconds << " s at " << c.rate << " Hz");
        EXPECT_EQ (TARNJuceVU::coefficientFor (c.seconds, c.rate), c.expected);

        // Through the meter, with the rate given before and after the times.
        TARNJuceVU rateFirst (solidImage (2, 10, red), solidImage (2, 10, blue), 0, 0, 0);
        rateFirst.setSamplingRate (c.rate);
        rateFirst.setAttackTime (c.seconds);
        rateFirst.setReleaseTime (c.seconds);

        TARNJuceVU timesFirst (solidImage (2, 10, red), solidImage (2, 10, blue), 0, 0, 0);
        timesFirst.setAttackTime (c.seconds);
        timesFirst.setReleaseTime (c.seconds);
        timesFirst.setSamplingRate (c.rate);

        for (auto* meter : { &rateFirst, &timesFirst })
        {
            EXPECT_EQ (meter->getAttackCoefficient(), c.expected);
            EXPECT_EQ (meter->getReleaseCoefficient(), c.expected);
            EXPECT_EQ (meter->getAttackTime(), c.seconds);
            EXPECT_EQ (meter->getReleaseTime(), c.seconds);
            EXPECT_EQ (meter->getSampleRate(), c.rate);
        }
    }
}

//==============================================================================
// Ballistics: envelope and level after each update.

struct BallisticsCase
{
    const char* name;
    bool ballistics;
    double rate;                // 0: the meter is never given a rate
    float attackSeconds, releaseSeconds;
    std::vector<float> inputs;
    std::vector<float> envelopes;
    std::vector<float> levels;
};

void PrintTo (const BallisticsCase& c, std::ostream* os) { *os << c.name; }

class BarMeterBallistics : public ::testing::TestWithParam<BallisticsCase> {};

TEST_P (BarMeterBallistics, EnvelopeAndLevelPerUpdate)
{
    const auto& c = GetParam();
    ASSERT_EQ (c.inputs.size(), c.levels.size());
    ASSERT_EQ (c.inputs.size(), c.envelopes.size());

    for (bool rateFirst : { true, false })
    {
        SCOPED_TRACE (rateFirst ? "rate given first" : "times given first");
        TARNJuceVU meter (solidImage (2, 10, red), solidImage (2, 10, blue), 0, 0, 0);
        meter.ballisticsEnabled = c.ballistics;

        if (rateFirst && c.rate != 0.0)
            meter.setSamplingRate (c.rate);

        meter.setAttackTime (c.attackSeconds);
        meter.setReleaseTime (c.releaseSeconds);

        if (! rateFirst && c.rate != 0.0)
            meter.setSamplingRate (c.rate);

        for (size_t i = 0; i < c.inputs.size(); ++i)
        {
            meter.setValue (c.inputs[i]);
            EXPECT_NEAR (meter.getEnvelope(), c.envelopes[i], 1.0e-6) << "update " << i;
            EXPECT_NEAR (meter.getLevel(), c.levels[i], 1.0e-6) << "update " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Sequences, BarMeterBallistics, ::testing::Values (
    // Release 0.0002 s at 48 kHz: the envelope decays by 0.901 per update after a drop to 0.
    BallisticsCase { "ReleaseAfterDrop", true, 48000.0, 0.0f, 0.0002f,
                     { 1.0f, 0.0f, 0.0f, 0.0f },
                     { 1.0f, 0.90107512f, 0.81193638f, 0.73161566f },
                     { 1.0f, 0.90107512f, 0.81193638f, 0.73161566f } },
    // Attack 0.0001 s at 48 kHz: the envelope jumps to 1, the level follows by 0.188 of the gap.
    BallisticsCase { "AttackAfterJump", true, 48000.0, 0.0001f, 0.0f,
                     { 1.0f, 1.0f, 1.0f },
                     { 1.0f, 1.0f, 1.0f },
                     { 0.18806368f, 0.34075940f, 0.46473861f } },
    // Values outside 0..1 are clamped before they reach the envelope.
    BallisticsCase { "InputsClampedFirst", true, 48000.0, 0.0f, 0.0002f,
                     { 1.5f, -0.5f },
                     { 1.0f, 0.90107512f },
                     { 1.0f, 0.90107512f } },
    BallisticsCase { "NoRateYetPassesValues", true, 0.0, 0.0001f, 0.0002f,
                     { 0.7f, 0.2f, 0.9f, 0.0f },
                     { 0.7f, 0.2f, 0.9f, 0.0f },
                     { 0.7f, 0.2f, 0.9f, 0.0f } },
    BallisticsCase { "ZeroTimesPassValues", true, 48000.0, 0.0f, 0.0f,
                     { 0.7f, 0.2f, 0.9f, 0.0f },
                     { 0.7f, 0.2f, 0.9f, 0.0f },
                     { 0.7f, 0.2f, 0.9f, 0.0f } },
    // Switched off, the coefficients are ignored and the envelope is left alone.
    BallisticsCase { "SwitchedOff", false, 48000.0, 0.0001f, 0.0002f,
                     { 0.7f, 0.2f, 1.0f },
                     { 0.0f, 0.0f, 0.0f },
                     { 0.7f, 0.2f, 1.0f } }),
    caseName<BallisticsCase>);

TEST (BarMeterBallistics, AnEqualValueLeavesTheEnvelopeAlone)
{
    TARNJuceVU meter (solidImage (2, 10, red), solidImage (2, 10, blue), 0, 0, 0);
    meter.ballisticsEnabled = true;
    meter.setSamplingRate (48000.0);
    meter.setReleaseTime (0.0002f);

    meter.setValue (0.6f);   // envelope and level 0.6 (attack 0)
    meter.setValue (0.0f);   // envelope 0.6 * 0.901
    const float envelope = meter.getEnvelope();
    const float level = meter.getLevel();
    ASSERT_NEAR (envelope, 0.6f * 0.90107512f, 1.0e-6);

    // The level is already at the new value: no update, so the envelope does not decay.
    meter.setValue (level);
    EXPECT_EQ (meter.getEnvelope(), envelope);
    EXPECT_EQ (meter.getLevel(), level);
}

//==============================================================================
// Peak hold: a wait of holdCount updates, then falls that double, counted in updates.

class BarMeterHold : public ::testing::Test
{
protected:
    // The true-peak meters' hold: 1000 ms at a 50 ms refresh, 20 updates.
    TARNJuceVU meter { solidImage (4, 100, red), rowCodedImage (4, 100), 1, 1000, 50 };
};

TEST_F (BarMeterHold, KeepsTheLineFor21LowerUpdatesThenFallsWithADoublingStep)
{
    meter.setValue (0.8f);
    EXPECT_EQ (meter.getHoldLevel(), 0.8f);
    EXPECT_FALSE (meter.isHoldStarted());

    for (int i = 1; i <= 21; ++i)
    {
        meter.setValue (0.1f);
        ASSERT_EQ (meter.getHoldLevel(), 0.8f) << "lower update " << i;
        EXPECT_TRUE (meter.isHoldStarted());
        EXPECT_EQ (meter.getHoldCounter(), i - 1) << "lower update " << i;
    }

    // Then one fall per update, the step doubling, until the line passes the level (it may go
    // below 0 on the way; it is clamped on the next update).
    const struct { float line, nextStep; } falls[] = {
        { 0.795f, 0.01f }, { 0.785f, 0.02f }, { 0.765f, 0.04f }, { 0.725f, 0.08f },
        { 0.645f, 0.16f }, { 0.485f, 0.32f }, { 0.165f, 0.64f }, { -0.475f, 1.28f },
    };

    for (auto& fall : falls)
    {
        meter.setValue (0.1f);
        EXPECT_NEAR (meter.getHoldLevel(), fall.line, 1.0e-6);
        EXPECT_EQ (meter.getFallStep(), fall.nextStep);
        EXPECT_EQ (meter.getHoldCounter(), 20);
    }

    // The line passed the level: the next update puts it on the level and resets the fall.
    meter.setValue (0.1f);
    EXPECT_EQ (meter.getHoldLevel(), 0.1f);
    EXPECT_EQ (meter.getFallStep(), 0.005f);
    EXPECT_FALSE (meter.isHoldStarted());
    EXPECT_EQ (meter.getHoldCounter(), 0);

    // Line and level coincide: nothing moves.
    meter.setValue (0.1f);
    EXPECT_EQ (meter.getHoldLevel(), 0.1f);
    EXPECT_FALSE (meter.isHoldStarted());
}

TEST_F (BarMeterHold, ANewPeakRestartsTheWaitAndTheFall)
{
    // During the wait.
    meter.setValue (0.5f);
    for (int i = 0; i < 10; ++i)
        meter.setValue (0.1f);
    ASSERT_EQ (meter.getHoldCounter(), 9);

    meter.setValue (0.7f);
    EXPECT_EQ (meter.getHoldLevel(), 0.7f);
    EXPECT_FALSE (meter.isHoldStarted());
    EXPECT_EQ (meter.getHoldCounter(), 0);

    // During the fall.
    for (int i = 0; i < 24; ++i)
        meter.setValue (0.1f);
    ASSERT_LT (meter.getHoldLevel(), 0.7f);
    ASSERT_EQ (meter.getFallStep(), 0.04f);

    meter.setValue (0.9f);
    EXPECT_EQ (meter.getHoldLevel(), 0.9f);
    EXPECT_EQ (meter.getFallStep(), 0.005f);
    EXPECT_FALSE (meter.isHoldStarted());
    EXPECT_EQ (meter.getHoldCounter(), 0);
}

TEST_F (BarMeterHold, ALevelThatStaysBelowTheLineDoesNotMoveIt)
{
    meter.setValue (0.8f);
    const float lowerLevels[] = { 0.1f, 0.5f, 0.3f, 0.79f, 0.0f };

    for (int i = 0; i < 5; ++i)
    {
        meter.setValue (lowerLevels[i]);
        EXPECT_EQ (meter.getHoldLevel(), 0.8f);
        EXPECT_EQ (meter.getHoldCounter(), i);   // every lower update counts, whatever its level
    }
}

TEST_F (BarMeterHold, AShorterHoldTimeEndsARunningWait)
{
    meter.setValue (0.6f);
    for (int i = 0; i < 11; ++i)
        meter.setValue (0.2f);
    ASSERT_EQ (meter.getHoldCounter(), 10);

    meter.setNewHoldTime (200);   // 4 updates
    EXPECT_EQ (meter.getHoldCount(), 4);
    EXPECT_EQ (meter.getHoldCounter(), 10);
    EXPECT_TRUE (meter.isHoldStarted());

    meter.setValue (0.2f);
    EXPECT_NEAR (meter.getHoldLevel(), 0.595f, 1.0e-6);
}

TEST_F (BarMeterHold, ALongerHoldTimeExtendsARunningWait)
{
    meter.setValue (0.6f);
    for (int i = 0; i < 11; ++i)
        meter.setValue (0.2f);

    meter.setNewHoldTime (2000);   // 40 updates
    EXPECT_EQ (meter.getHoldCount(), 40);

    for (int i = 0; i < 30; ++i)
    {
        meter.setValue (0.2f);
        ASSERT_EQ (meter.getHoldLevel(), 0.6f) << "update " << i;
    }

    meter.setValue (0.2f);
    EXPECT_NEAR (meter.getHoldLevel(), 0.595f, 1.0e-6);
}

TEST_F (BarMeterHold, ALineBelowZeroIsClampedAndStopsFalling)
{
    meter.setBounds (0, 0, 4, 100);
    meter.setNewHoldTime (0);
    meter.setValue (0.003f);
    meter.setValue (0.0f);   // the wait starts
    meter.setValue (0.0f);   // falls by 0.005, below 0
    ASSERT_NEAR (meter.getHoldLevel(), -0.002f, 1.0e-6);

    // Painting clamps it and draws no line.
    const auto snapshot = snapshotOf (meter);
    EXPECT_EQ (meter.getHoldLevel(), 0.0f);
    EXPECT_EQ (rowsOfColour (snapshot, red), (Runs { { 0, 99 } }));

    // A line at 0 over a level of 0 no longer falls.
    for (int i = 0; i < 5; ++i)
        meter.setValue (0.0f);
    EXPECT_EQ (meter.getHoldLevel(), 0.0f);
    EXPECT_EQ (meter.getFallStep(), 0.01f);
}

TEST_F (BarMeterHold, AnUpdateClampsALineBelowZero)
{
    meter.setNewHoldTime (0);
    meter.setValue (0.003f);
    meter.setValue (0.0f);
    meter.setValue (0.0f);
    ASSERT_LT (meter.getHoldLevel(), 0.0f);

    meter.setValue (0.0f);
    EXPECT_EQ (meter.getHoldLevel(), 0.0f);
    EXPECT_EQ (meter.getFallStep(), 0.01f);
}

TEST (BarMeterHoldDisabled, TheLineNeverMoves)
{
    TARNJuceVU meter (solidImage (4, 100, red), rowCodedImage (4, 100), 0, 1000, 50);

    for (float v : { 0.8f, 0.1f, 0.1f, 1.0f, 0.0f })
    {
        meter.setValue (v);
        EXPECT_EQ (meter.getHoldLevel(), 0.0f);
        EXPECT_FALSE (meter.isHoldStarted());
    }

    meter.setNewHoldTime (500);
    EXPECT_EQ (meter.getHoldCount(), 0);
}

// How many lower updates keep the line before its first fall, for various hold times.
struct HoldTimeCase
{
    const char* name;
    int holdTimeMs, refreshMs;
    int newHoldTimeMs;          // -1: setNewHoldTime is not called
    int expectedHoldCount;
    int expectedKeptUpdates;
};

void PrintTo (const HoldTimeCase& c, std::ostream* os) { *os << c.name; }

class BarMeterHoldTime : public ::testing::TestWithParam<HoldTimeCase> {};

TEST_P (BarMeterHoldTime, FirstFallComesAfterTheCount)
{
    const auto& c = GetParam();
    TARNJuceVU meter (solidImage (4, 100, red), rowCodedImage (4, 100), 1, c.holdTimeMs, c.refreshMs);

    if (c.newHoldTimeMs >= 0)
        meter.setNewHoldTime (c.newHoldTimeMs);

    EXPECT_EQ (meter.getHoldCount(), c.expectedHoldCount);

    meter.setValue (0.6f);
    int kept = 0;

    for (; kept < 100; ++kept)
    {
        meter.setValue (0.2f);

        if (meter.getHoldLevel() != 0.6f)
            break;
    }

    EXPECT_EQ (kept, c.expectedKeptUpdates);
    EXPECT_NEAR (meter.getHoldLevel(), 0.595f, 1.0e-6);
}

INSTANTIATE_TEST_SUITE_P (HoldTimes, BarMeterHoldTime, ::testing::Values (
    HoldTimeCase { "TruePeakSecond", 1000, 50, -1, 20, 21 },
    HoldTimeCase { "OneUpdate", 60, 50, -1, 1, 2 },
    HoldTimeCase { "ShorterThanRefresh", 30, 50, -1, 0, 1 },
    HoldTimeCase { "NewHoldTimeZeroFallsOnSecondLowerUpdate", 1000, 50, 0, 0, 1 },
    HoldTimeCase { "NewHoldTimeTruncates", 1000, 50, 149, 2, 3 },
    HoldTimeCase { "NoRefreshPeriod", 1000, 0, -1, 0, 1 },
    HoldTimeCase { "NoRefreshPeriodIgnoresNewHoldTime", 1000, 0, 500, 0, 1 }),
    caseName<HoldTimeCase>);

// The true-peak meters as the editor sets them up: 1000 ms hold at a 50 ms refresh, attack and
// release ballistics at 48 kHz, on the true-peak scale. A burst shorter than a refresh reaches the
// meter as one update of its peak (the editor gives the highest peak since the previous tick),
// then the quiet after it.
struct BurstCase
{
    const char* name;
    double burstDbtp;
    double quietDbtp;
};

void PrintTo (const BurstCase& c, std::ostream* os) { *os << c.name; }

class BarMeterTruePeakBurst : public ::testing::TestWithParam<BurstCase>
{
protected:
    BarMeterTruePeakBurst()
    {
        meter.setAttackTime (0.0001f);
        meter.setReleaseTime (0.0002f);
        meter.ballisticsEnabled = true;
        meter.setSamplingRate (48000.0);
        scale.setSandardAndScale (LoudnessRangesConverter::truePeak);
    }

    float position (double dbtp) const { return (float) scale.convertToPosition (dbtp); }

    TARNJuceVU meter { solidImage (15, 351, black), meterGreen, meterRed, 0.5f, 1, 1000, 50 };
    LoudnessRangesConverter scale;
};

TEST_P (BarMeterTruePeakBurst, IsHeldAtItsOwnLevelForTheHoldTimeThenReleased)
{
    const auto& c = GetParam();
    const float burst = juce::jlimit (0.0f, 1.0f, position (c.burstDbtp));
    const float quiet = juce::jlimit (0.0f, 1.0f, position (c.quietDbtp));

    // The quiet programme first: bar and line settle on it.
    for (int i = 0; i < 100; ++i)
        meter.setValue (quiet);

    meter.setValue (burst);
    EXPECT_EQ (meter.getHoldLevel(), burst) << "the line takes the burst's own level at once";
    EXPECT_LT (meter.getLevel(), burst) << "the bar keeps its ballistics: it rises only part of the way";

    // The hold time: the first quiet update starts the wait, 20 more are counted; the line stays
    // on the burst all that time, while the bar rises and falls below it.
    float highestBar = meter.getLevel();

    for (int i = 0; i < 21; ++i)
    {
        meter.setValue (quiet);
        highestBar = juce::jmax (highestBar, meter.getLevel());
        ASSERT_EQ (meter.getHoldLevel(), burst) << "quiet update " << i + 1;
    }

    EXPECT_LT (highestBar, burst);

    // Released after: falls that double, down to the quiet level, which it then keeps.
    meter.setValue (quiet);
    EXPECT_NEAR (meter.getHoldLevel(), burst - 0.005f, 1.0e-6);
    meter.setValue (quiet);
    EXPECT_NEAR (meter.getHoldLevel(), burst - 0.015f, 1.0e-6);

    for (int i = 0; i < 40; ++i)
        meter.setValue (quiet);

    EXPECT_EQ (meter.getHoldLevel(), quiet);
}

INSTANTIATE_TEST_SUITE_P (Levels, BarMeterTruePeakBurst, ::testing::Values (
    BurstCase { "MinusOneOverSilence", -1.0, -200.0 },
    BurstCase { "MinusOneOverMinus30", -1.0, -30.0 },
    BurstCase { "MinusTwelveOverSilence", -12.0, -200.0 },
    BurstCase { "MinusTwelveOverMinus40", -12.0, -40.0 },
    BurstCase { "PlusTwoOverMinus20", 2.0, -20.0 },
    BurstCase { "AtTheTopOfTheScale", 5.0, -60.0 }),
    caseName<BurstCase>);

// A level that rises and stays: the line sits on the value given at once and the bar climbs to
// it, never above it.
TEST (BarMeterTruePeakSetUp, TheLineSitsOnASteadyLevelWhileTheBarClimbsToIt)
{
    TARNJuceVU meter (solidImage (15, 351, black), meterGreen, meterRed, 0.5f, 1, 1000, 50);
    meter.setAttackTime (0.0001f);
    meter.setReleaseTime (0.0002f);
    meter.ballisticsEnabled = true;
    meter.setSamplingRate (48000.0);

    float previous = 0.0f;

    for (int i = 0; i < 60; ++i)
    {
        meter.setValue (0.7f);
        EXPECT_EQ (meter.getHoldLevel(), 0.7f);
        EXPECT_GE (meter.getLevel(), previous);
        EXPECT_LE (meter.getLevel(), 0.7f);
        previous = meter.getLevel();
    }

    EXPECT_NEAR (meter.getLevel(), 0.7f, 1.0e-3);
}

// Without ballistics the line holds the level, which is the value given: as before.
TEST (BarMeterHoldWithoutBallistics, TheLineHoldsTheLevel)
{
    TARNJuceVU meter (solidImage (15, 351, black), meterGreen, meterRed, 0.5f, 1, 1000, 50);
    meter.setAttackTime (0.0001f);
    meter.setReleaseTime (0.0002f);
    meter.setSamplingRate (48000.0);

    meter.setValue (0.8f);
    EXPECT_EQ (meter.getLevel(), 0.8f);
    EXPECT_EQ (meter.getHoldLevel(), 0.8f);

    for (int i = 0; i < 21; ++i)
        meter.setValue (0.1f);

    EXPECT_EQ (meter.getHoldLevel(), 0.8f);
    meter.setValue (0.1f);
    EXPECT_NEAR (meter.getHoldLevel(), 0.795f, 1.0e-6);
}

//==============================================================================
// Repaints: only when the level or the hold line moves.

struct RepaintCase
{
    const char* name;
    int holdEnabled;
    std::vector<float> before;
    float value;
    bool repaints;
};

void PrintTo (const RepaintCase& c, std::ostream* os) { *os << c.name; }

class BarMeterRepaint : public ::testing::TestWithParam<RepaintCase> {};

TEST_P (BarMeterRepaint, OnlyWhenSomethingShownChanges)
{
    const auto& c = GetParam();
    TARNJuceVU meter (solidImage (4, 100, red), rowCodedImage (4, 100), c.holdEnabled, 1000, 50);
    meter.setBounds (0, 0, 4, 100);

    for (float v : c.before)
        meter.setValue (v);

    int repaints = 0;
    countRepaints (meter, repaints);
    meter.setValue (c.value);

    if (c.repaints)
        EXPECT_GE (repaints, 1);
    else
        EXPECT_EQ (repaints, 0);
}

INSTANTIATE_TEST_SUITE_P (Updates, BarMeterRepaint, ::testing::Values (
    RepaintCase { "NewLevel", 0, {}, 0.5f, true },
    RepaintCase { "SameLevel", 0, { 0.5f }, 0.5f, false },
    RepaintCase { "ZeroAtRest", 0, {}, 0.0f, false },
    RepaintCase { "NegativeClampsToRest", 0, {}, -3.0f, false },
    RepaintCase { "AboveFullClampsToFull", 0, { 1.0f }, 2.0f, false },
    RepaintCase { "LowerLevelUnderLine", 1, { 0.8f }, 0.1f, true },
    RepaintCase { "FirstCountedUpdate", 1, { 0.8f, 0.1f }, 0.1f, false },
    RepaintCase { "LaterCountedUpdate", 1, { 0.8f, 0.1f, 0.1f }, 0.1f, false },
    RepaintCase { "LastUpdateOfTheWait", 1, peakThenLower (0.8f, 0.1f, 20), 0.1f, false },
    RepaintCase { "LineFalls", 1, peakThenLower (0.8f, 0.1f, 21), 0.1f, true },
    RepaintCase { "NewPeak", 1, { 0.8f, 0.1f, 0.1f }, 0.9f, true }),
    caseName<RepaintCase>);

TEST (BarMeterBounds, SetBoundsPlacesAndAlwaysRepaints)
{
    TARNJuceVU meter (solidImage (25, 352, red), rowCodedImage (25, 352), 0, 0, 0);
    expectSetBoundsPlacesAndRepaints (meter, { 58, 41, 25, 352 });
}

//==============================================================================
// Painting: which rows show the foreground, with row-coded pictures.

struct BarPaintCase
{
    const char* name;
    int holdEnabled;
    std::vector<float> values;
    Runs foregroundRows;
    float storedLevel;
};

void PrintTo (const BarPaintCase& c, std::ostream* os) { *os << c.name; }

class BarMeterPaint : public ::testing::TestWithParam<BarPaintCase> {};

TEST_P (BarMeterPaint, ForegroundRowsFollowTheTruncatedHeights)
{
    const auto& c = GetParam();
    const auto foreground = rowCodedImage (25, 352);
    TARNJuceVU meter (solidImage (25, 352, red), foreground, c.holdEnabled, 1000, 50);
    meter.setBounds (0, 0, 25, 352);

    for (float v : c.values)
        meter.setValue (v);

    const auto snapshot = snapshotOf (meter);
    EXPECT_EQ (foregroundRows (snapshot, foreground), c.foregroundRows);
    EXPECT_EQ (rowsOfColour (snapshot, red), complementOf (c.foregroundRows, 352));
    EXPECT_EQ (meter.getLevel(), c.storedLevel);
}

INSTANTIATE_TEST_SUITE_P (Levels, BarMeterPaint, ::testing::Values (
    BarPaintCase { "Empty", 0, { 0.0f }, {}, 0.0f },
    BarPaintCase { "Half", 0, { 0.5f }, { { 176, 351 } }, 0.5f },
    BarPaintCase { "Full", 0, { 1.0f }, { { 0, 351 } }, 1.0f },
    BarPaintCase { "AboveFullShowsFullBar", 0, { 1.5f }, { { 0, 351 } }, 1.0f },
    BarPaintCase { "BelowZeroShowsNothing", 0, { 0.3f, -0.2f }, {}, 0.0f },
    BarPaintCase { "TruncatesToNoRow", 0, { 0.002f }, {}, 0.002f },          // 0.70 rows
    BarPaintCase { "OneRow", 0, { 0.003f }, { { 351, 351 } }, 0.003f },     // 1.06 rows
    BarPaintCase { "JustUnderFull", 0, { 0.9999f }, { { 1, 351 } }, 0.9999f },
    // The hold line: two rows whose top edge is at the hold position.
    BarPaintCase { "LineAboveBar", 1, { 0.5f, 0.25f }, { { 176, 177 }, { 264, 351 } }, 0.25f },
    BarPaintCase { "LineAtTop", 1, { 1.0f, 0.0f }, { { 0, 1 } }, 0.0f },
    BarPaintCase { "LineOnBottomRowIsOneRow", 1, { 0.003f, 0.0f }, { { 351, 351 } }, 0.0f },
    BarPaintCase { "LineTruncatesToNothing", 1, { 0.002f, 0.0f }, {}, 0.0f },
    BarPaintCase { "NoLineWithoutHold", 0, { 0.5f, 0.25f }, { { 264, 351 } }, 0.25f }),
    caseName<BarPaintCase>);

// The momentary bar's pictures are 350 rows high in a 352-row meter: the rows below the pictures
// stay empty and the bar still lines up with the picture rows.
TEST (BarMeterPaintShortPictures, BarLinesUpWithThePictureRows)
{
    const auto foreground = rowCodedImage (25, 350);
    TARNJuceVU meter (solidImage (25, 350, red), foreground, 0, 0, 0);
    meter.setBounds (0, 0, 25, 352);
    meter.setValue (0.5f);

    const auto snapshot = snapshotOf (meter);
    EXPECT_EQ (foregroundRows (snapshot, foreground), (Runs { { 176, 349 } }));
    EXPECT_EQ (rowsOfColour (snapshot, red), (Runs { { 0, 175 } }));
    EXPECT_EQ (rowsOfColour (snapshot, juce::Colours::transparentBlack), (Runs { { 350, 351 } }));
}

// The pictures are drawn in their own colours at full opacity, whatever brush and opacity the
// caller's graphics context holds.
TEST (BarMeterPaintContext, IgnoresTheCallersBrush)
{
    const auto foreground = rowCodedImage (25, 352);
    TARNJuceVU meter (solidImage (25, 352, red), foreground, 1, 1000, 50);
    meter.setBounds (0, 0, 25, 352);
    meter.setValue (0.5f);
    meter.setValue (0.25f);

    const auto target = paintedUnderTransparentBrush (meter);
    EXPECT_EQ (foregroundRows (target, foreground), (Runs { { 176, 177 }, { 264, 351 } }));
    EXPECT_EQ (rowsOfColour (target, red), (Runs { { 0, 175 }, { 178, 263 } }));
}

//==============================================================================
// The two-colour foreground.

struct ThresholdCase
{
    const char* name;
    float threshold;
    Runs belowRows, aboveRows, blackRows;
};

void PrintTo (const ThresholdCase& c, std::ostream* os) { *os << c.name; }

class BarMeterColourSplit : public ::testing::TestWithParam<ThresholdCase> {};

TEST_P (BarMeterColourSplit, RowsTakeTheirColourFromTheThreshold)
{
    const auto& c = GetParam();
    const auto background = solidImage (15, 351, blue);

    // Built at construction, and rebuilt over an earlier split.
    TARNJuceVU built (background, meterGreen, meterRed, c.threshold, 1, 1000, 50);
    TARNJuceVU rebuilt (background, meterGreen, meterRed, 0.5f, 1, 1000, 50);
    rebuilt.threshold = c.threshold;
    rebuilt.buildOverImage();

    for (auto* meter : { &built, &rebuilt })
    {
        SCOPED_TRACE (meter == &built ? "built at construction" : "rebuilt");
        const auto& image = *meter->getBuiltForeground();
        EXPECT_EQ (rowsOfColour (image, meterGreen), c.belowRows);
        EXPECT_EQ (rowsOfColour (image, meterRed), c.aboveRows);
        EXPECT_EQ (rowsOfColour (image, black), c.blackRows);
    }
}

INSTANTIATE_TEST_SUITE_P (Thresholds, BarMeterColourSplit, ::testing::Values (
    ThresholdCase { "StartThreshold", 0.5f, { { 176, 350 } }, { { 0, 175 } }, {} },    // 175 rows below
    ThresholdCase { "Zero", 0.0f, {}, { { 0, 350 } }, {} },
    ThresholdCase { "TruncatesToNoBelowRow", 0.001f, {}, { { 0, 350 } }, {} },
    ThresholdCase { "OneBelowRow", 0.003f, { { 350, 350 } }, { { 0, 349 } }, {} },
    ThresholdCase { "JustUnderTop", 0.999f, { { 1, 350 } }, { { 0, 0 } }, {} },
    ThresholdCase { "TopLeavesItBlack", 1.0f, {}, {}, { { 0, 350 } } }),
    caseName<ThresholdCase>);

TEST (BarMeterColourPaint, ShowsTheRebuiltSplitAndTheHoldLine)
{
    TARNJuceVU meter (solidImage (15, 351, blue), meterGreen, meterRed, 0.5f, 1, 1000, 50);
    meter.setBounds (0, 0, 15, 351);

    meter.setValue (1.0f);
    auto snapshot = snapshotOf (meter);
    EXPECT_EQ (rowsOfColour (snapshot, meterRed), (Runs { { 0, 175 } }));
    EXPECT_EQ (rowsOfColour (snapshot, meterGreen), (Runs { { 176, 350 } }));

    // The owner moves the threshold and rebuilds: the meter shows the new image at once.
    meter.threshold = 0.8f;   // 280 rows below
    meter.buildOverImage();
    meter.setValue (0.25f);   // 87 rows; the hold line stays at the top

    snapshot = snapshotOf (meter);
    EXPECT_EQ (rowsOfColour (snapshot, meterRed), (Runs { { 0, 1 } }));
    EXPECT_EQ (rowsOfColour (snapshot, meterGreen), (Runs { { 264, 350 } }));
    EXPECT_EQ (rowsOfColour (snapshot, blue), (Runs { { 2, 263 } }));
}

} // namespace
