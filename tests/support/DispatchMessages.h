#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's Linux message pump (modal loops are off in this build).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace orbantis::test
{
// Runs the message loop on the calling (message) thread until condition() holds or the time
// is up; returns condition().
template <typename Condition>
bool dispatchMessagesUntil (Condition condition, int timeoutMilliseconds = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    while (! condition() && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);

    return condition();
}

// Waits (without dispatching messages) until condition() holds or the time is up.
template <typename Condition>
bool waitUntil (Condition condition, int timeoutMilliseconds = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    while (! condition() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (2);

    return condition();
}
} // namespace orbantis::test
