/*
 * Judges from successive samples whether a scan may go on, by its processor time, its progress and
 * the wall clock. The processor budget is fixed at construction from the amount of Turtle. Each
 * update goes through judge, which moves the progress marks that later calls measure from, so
 * samples must come in time order, with wall times from one origin.
 */
#include "audio_doctor/plugins/Lv2ScanWatch.h"

namespace kestrin::plugins
{
namespace
{
// A build with a sanitizer reads Turtle many times slower than a plain one (under ThreadSanitizer
// LSP's bundle passed the plain budget): its budget grows alike.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kBuildSlowdown = 10.0;
#else
constexpr double kBuildSlowdown = 1.0;
#endif
} // namespace

Lv2ScanWatch::Lv2ScanWatch (juce::int64 turtleBytes) : budgetMilliseconds (processorBudgetMilliseconds (turtleBytes))
{
}

double Lv2ScanWatch::processorBudgetMilliseconds (juce::int64 turtleBytes)
{
    const auto proportional = (double) turtleBytes * processorMillisecondsPerTurtleMegabyte / (double) (1 << 20);
    // The slowdown multiplies the capped sum, so a sanitizer build's ceiling is ten times the
    // maximum too.
    return kBuildSlowdown * juce::jmin ((double) maxProcessorMilliseconds, baseProcessorMilliseconds + proportional);
}

Lv2ScanWatch::Verdict Lv2ScanWatch::update (double wallMilliseconds,
                                            const std::optional<orbantis::platform::IsolatedChildProcess::Activity>& activity)
{
    lastVerdict = judge (wallMilliseconds, activity);
    return lastVerdict;
}

Lv2ScanWatch::Verdict Lv2ScanWatch::judge (double wallMilliseconds,
                                           const std::optional<orbantis::platform::IsolatedChildProcess::Activity>& activity)
{
    if (activity.has_value())
    {
        if (activity->processorMilliseconds > budgetMilliseconds)
            return Verdict::overBudget;

        if (activity->processorMilliseconds > lastProcessorMilliseconds)
        {
            lastProcessorMilliseconds = activity->processorMilliseconds;
            lastProgressWallMilliseconds = lastProcessorProgressWallMilliseconds = wallMilliseconds;
        }
        else if (activity->waitingOnDisk)
        {
            if (wallMilliseconds - lastProcessorProgressWallMilliseconds >= diskStallMilliseconds)
                return Verdict::stuckOnDisk;

            // Only the general mark moves: the disk wait still counts from the last processor
            // progress, while a stall after the wait counts afresh.
            lastProgressWallMilliseconds = wallMilliseconds;
        }
        else if (wallMilliseconds - lastProgressWallMilliseconds >= stallMilliseconds)
        {
            return Verdict::stalled;
        }
    }

    // Without a sample this limit is the only check, and progress does not extend it.
    return wallMilliseconds >= wallClockLimitMilliseconds ? Verdict::pastWallClockLimit : Verdict::running;
}
} // namespace kestrin::plugins
