#include "audio_doctor/plugins/Lv2ScanWatch.h"

namespace kestrin::plugins
{
Lv2ScanWatch::Lv2ScanWatch (juce::int64 turtleBytes) : budgetMilliseconds (processorBudgetMilliseconds (turtleBytes))
{
}

double Lv2ScanWatch::processorBudgetMilliseconds (juce::int64 turtleBytes)
{
    const auto proportional = (double) turtleBytes * processorMillisecondsPerTurtleMegabyte / (double) (1 << 20);
    return juce::jmin ((double) maxProcessorMilliseconds, baseProcessorMilliseconds + proportional);
}

Lv2ScanWatch::Verdict Lv2ScanWatch::update (double wallMilliseconds,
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

            lastProgressWallMilliseconds = wallMilliseconds;
        }
        else if (wallMilliseconds - lastProgressWallMilliseconds >= stallMilliseconds)
        {
            return Verdict::stalled;
        }
    }

    return wallMilliseconds >= wallClockLimitMilliseconds ? Verdict::pastWallClockLimit : Verdict::running;
}
} // namespace kestrin::plugins
