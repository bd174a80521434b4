#pragma once

#include <juce_events/juce_events.h>

namespace juce
{
// The framework's Linux message pump (modal loops are off in this build).
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace orbantis::test
{
// The upper limit of a wait for something that should happen: generous, since it only costs
// time when something is broken, and a loaded machine may take many times as long as an idle one.
inline constexpr int kGenerousWaitMilliseconds = 60000;

// Runs the message loop on the calling (message) thread until condition() holds or the time
// is up; returns condition().
template <typename Condition>
bool dispatchMessagesUntil (Condition condition, int timeoutMilliseconds = kGenerousWaitMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    // The condition is asked once per pass and its last answer returned: a condition that
    // consumes what it looks at (a window of captured audio) must not be asked twice.
    bool met = false;

    while (! (met = condition()) && juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (5);

    return met;
}

// Waits (without dispatching messages) until condition() holds or the time is up.
template <typename Condition>
bool waitUntil (Condition condition, int timeoutMilliseconds = kGenerousWaitMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMilliseconds;

    bool met = false;

    while (! (met = condition()) && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (2);

    return met;
}
} // namespace orbantis::test
