#pragma once

#include "MeterDrawing.h"

#include <cstdint>
#include <memory>

/** A vertical bar meter: a background picture with, over it, the bottom part of a foreground
    picture up to the current level (0 at the bottom edge, 1 at the top edge).

    Optionally it keeps a peak-hold line that waits a number of updates and then falls with a
    step that doubles on every update, and it can smooth the level with release and attack
    ballistics. The hold line holds the values given, before ballistics: a peak given for one
    update is held at its own level, while the bar rises towards it. It has no timer: the owner calls setValue() once per refresh period, so every
    hold time is counted in updates.

    The foreground is either a picture or, for the true-peak meters, an image built from two
    colours split at `threshold` (rebuild it with buildOverImage() after writing `threshold`). */
class TARNJuceVU : public RepaintingMeterComponent
{
public:
    /** A meter with a picture foreground. Hold is set up only when holdEnabled is non-zero and
        refreshMs is not 0: the line then waits holdTimeMs / refreshMs updates. */
    TARNJuceVU (juce::Image background, juce::Image foreground,
                int holdEnabled, int holdTimeMs, int refreshMs);

    /** A meter whose foreground is built from two colours, `below` under `threshold` and `above`
        over it, in an image of the background's size. */
    TARNJuceVU (juce::Image background, juce::Colour below, juce::Colour above, float threshold,
                int holdEnabled, int holdTimeMs, int refreshMs);

    ~TARNJuceVU() override;

    /** One update with a new level; values outside 0..1 are clamped. When the level or the
        hold line moves, repaints only the rows whose picture changes: the run from the bar's old
        and new top to the hold line's old and new rows. */
    void setValue (float value);

    /** The line now waits holdTimeMs / refreshMs updates (a running wait ends at the new count);
        does nothing when the meter has no refresh period. */
    void setNewHoldTime (int holdTimeMs);

    void setAttackTime (float seconds);
    void setReleaseTime (float seconds);
    /** The rate the ballistics' coefficients are computed for; both are recomputed. */
    void setSamplingRate (double rate);

    /** Redraws the two-colour foreground from `threshold` and repaints the meter; colour-built
        meters only. */
    void buildOverImage();

    void paint (juce::Graphics& g) override;
    void resized() override;

    //==============================================================================
    // Read-only views of the meter's state.
    float getLevel() const noexcept                 { return level; }
    float getEnvelope() const noexcept              { return envelope; }
    float getHoldLevel() const noexcept             { return holdLevel; }
    bool isHoldStarted() const noexcept             { return holdStarted; }
    int32_t getHoldCount() const noexcept           { return holdCount; }
    int32_t getHoldCounter() const noexcept         { return holdCounter; }
    float getFallStep() const noexcept              { return fallStep; }
    int32_t getRefreshMs() const noexcept           { return refreshMs; }
    int32_t getHoldTimeMs() const noexcept          { return holdTimeMs; }
    int32_t getHoldEnabled() const noexcept         { return holdEnabled; }
    double getSampleRate() const noexcept           { return sampleRate; }
    float getAttackCoefficient() const noexcept     { return attackCoefficient; }
    float getReleaseCoefficient() const noexcept    { return releaseCoefficient; }
    float getAttackTime() const noexcept            { return attackTime; }
    float getReleaseTime() const noexcept           { return releaseTime; }
    juce::Colour getBelowColour() const noexcept    { return belowColour; }
    juce::Colour getAboveColour() const noexcept    { return aboveColour; }
    const juce::Image& getBackground() const noexcept { return background; }
    const juce::Image& getForeground() const noexcept { return foreground; }
    /** The built two-colour image, or null for a picture foreground. */
    const juce::Image* getBuiltForeground() const noexcept { return builtForeground.get(); }

    /** The smoothing factor of a time constant (seconds) at a rate (Hz), as the ballistics use it:
        e^(-1 / (seconds * rate)), 0 for a time of 0 or a rate of 0. */
    static float coefficientFor (float seconds, double rate) noexcept;

    /** True when a and b differ by no more than 1e-8 of |a| (so 0 equals only 0). */
    static bool nearlyEqual (float a, float b) noexcept;

private:
    int32_t refreshMs = 0;
    bool holdStarted = false;
    int32_t holdCount = 0;
    int32_t holdCounter = 0;
    float fallStep = 0.005f;
    int32_t holdTimeMs = 0;
    int32_t holdEnabled = 0;
    float level = 0.0f;
    float envelope = 0.0f;
    float holdLevel = 0.0f;

public:
    /** Colour-built meters: the level where the foreground turns from the below colour to the
        above colour. Call buildOverImage() after writing it. */
    float threshold = 0.0f;

private:
    double sampleRate = 0.0;
    float attackCoefficient = 0.0f;
    float releaseCoefficient = 0.0f;
    float attackTime = 0.0f;
    float releaseTime = 0.0f;

public:
    /** True: setValue() smooths the level with the attack and release ballistics. */
    bool ballisticsEnabled = false;

private:
    juce::Colour belowColour;
    juce::Colour aboveColour;
    juce::Image background;
    juce::Image foreground;
    std::unique_ptr<juce::Image> builtForeground;

    void setUpHold (int refresh);
    /** The hold line's step of one update (after the level's), for the update's peak: the value
        given with ballistics, the level without; true when the line moved. */
    bool updateHold (float peak);

    /** What a paint shows, in whole rows of the component: the bar's height from the bottom
        edge, and the hold line's position from the bottom edge (0: no line). */
    struct ShownRows
    {
        int bar = 0;
        int holdLine = 0;
    };

    ShownRows shownRows() const noexcept;
    void repaintChanges (ShownRows before, ShownRows after);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TARNJuceVU)
};
