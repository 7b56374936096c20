#pragma once

#include <juce_events/juce_events.h>

namespace testsupport
{
    /** Runs the message loop until the condition holds, for up to the time given; whether it
        held. Windows, the window manager and other processes answer in their own time: a test
        waits for what it needs instead of sleeping. */
    template <typename Condition>
    bool waitFor (Condition&& condition, int timeoutMs = 5000)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! condition())
        {
            if (juce::Time::getMillisecondCounter() >= end)
                return false;

            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        return true;
    }
}
