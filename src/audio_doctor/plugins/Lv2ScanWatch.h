#pragma once

#include "platform/IsolatedChildProcess.h"

#include <juce_core/juce_core.h>

namespace kestrin::plugins
{
// Decides, from what the system counts for it, when the scanner child of an LV2 bundle is
// given up. That scan only reads Turtle, so a child that makes no progress hangs: one that has
// used no processor time for a while (blocked on a FIFO or a lock; waiting on the disk is
// progress) or one that has used more than its budget, which grows with the Turtle the bundle
// holds (an endless loop). A busy machine slows a healthy scan down without making it use more
// processor time, so a child that keeps making progress within its budget is not given up by
// the wall clock, but for a backstop of ten minutes. Waiting on the disk counts as progress for
// a while only: a disk that does not answer for a minute ends the scan too. Neither of those two
// says anything about the bundle itself.
//
// The catalogue's inspection asks it at every poll of the child, on the inspecting thread.
class Lv2ScanWatch
{
public:
    static constexpr int baseProcessorMilliseconds = 2000;
    static constexpr int processorMillisecondsPerTurtleMegabyte = 1000;
    static constexpr int maxProcessorMilliseconds = 15000;
    static constexpr int stallMilliseconds = 5000;
    static constexpr int diskStallMilliseconds = 60000;
    static constexpr int wallClockLimitMilliseconds = 600000;

    enum class Verdict
    {
        running,
        stalled,            // no processor time used for stallMilliseconds
        overBudget,         // more processor time used than the budget
        stuckOnDisk,        // no processor time used for diskStallMilliseconds, waiting on the disk
        pastWallClockLimit  // still running, and making progress, after the backstop
    };

    explicit Lv2ScanWatch (juce::int64 turtleBytes);

    // The budget of processor time for a bundle of that much Turtle (ten times as much in a
    // build with a sanitizer).
    static double processorBudgetMilliseconds (juce::int64 turtleBytes);

    // The verdict at wallMilliseconds since the child started, with what the system counts for
    // it then (nothing once it has ended: running, for the caller to see it has ended).
    Verdict update (double wallMilliseconds, const std::optional<orbantis::platform::IsolatedChildProcess::Activity>& activity);

    // What the last update decided (running before the first).
    Verdict getLastVerdict() const noexcept { return lastVerdict; }

    // Only a hang found by the child's own activity is a verdict on the bundle.
    static bool isVerdictOnTheBundle (Verdict verdict) noexcept
    {
        return verdict == Verdict::stalled || verdict == Verdict::overBudget;
    }

private:
    Verdict judge (double wallMilliseconds, const std::optional<orbantis::platform::IsolatedChildProcess::Activity>& activity);

    double budgetMilliseconds;
    Verdict lastVerdict = Verdict::running;
    double lastProcessorMilliseconds = -1.0;
    double lastProgressWallMilliseconds = 0.0;          // processor time used, or waiting on the disk
    double lastProcessorProgressWallMilliseconds = 0.0; // processor time used
};
} // namespace kestrin::plugins
