#include "audio_doctor/plugins/Lv2ScanWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>

namespace kestrin::plugins
{
void PrintTo (Lv2ScanWatch::Verdict verdict, std::ostream* stream)
{
    const char* names[] = { "running", "stalled", "overBudget", "stuckOnDisk", "pastWallClockLimit" };
    *stream << names[(int) verdict];
}
} // namespace kestrin::plugins

namespace kestrin::plugins::test
{
namespace
{
using Verdict = Lv2ScanWatch::Verdict;
using Activity = orbantis::platform::IsolatedChildProcess::Activity;

constexpr juce::int64 kMegabyte = 1 << 20;

TEST (Lv2ScanWatch, TheBudgetGrowsWithTheTurtleUpToItsLimit)
{
    const std::pair<juce::int64, double> rows[] = {
        { 0, 2000.0 }, { kMegabyte / 2, 2500.0 }, { 12 * kMegabyte, 14000.0 }, { 13 * kMegabyte, 15000.0 }, { 100 * kMegabyte, 15000.0 },
    };

    for (const auto& [bytes, milliseconds] : rows)
        EXPECT_DOUBLE_EQ (Lv2ScanWatch::processorBudgetMilliseconds (bytes), milliseconds) << bytes;
}

// A child polled every 50 ms of wall time until it ends, with the processor time and state the
// system would count for it: the first verdict other than running, and when it came.
struct Row
{
    const char* what;
    juce::int64 turtleBytes;
    double endsAtWallMilliseconds;
    std::function<Activity (double wallMilliseconds)> child;
    Verdict verdict;
    double atWallMilliseconds;
};

TEST (Lv2ScanWatch, GivesUpAChildByItsProgressNotByHowBusyTheMachineIs)
{
    const Row rows[] = {
        // 12 MB of Turtle, read in 2.5 s of processor time while the machine gives it a tenth of
        // a core: 25 s on the wall clock, and never given up.
        { "a large healthy scan on a busy machine", 12 * kMegabyte, 25000.0,
          [] (double t) { return Activity { t / 10.0, false }; }, Verdict::running, -1.0 },
        // The same on a machine that gives it a thirtieth of a core, partly waiting on the disk:
        // over a minute on the wall clock.
        { "a large healthy scan on a very busy machine", 12 * kMegabyte, 75000.0,
          [] (double t) { return Activity { t / 30.0, (int) t % 1000 < 500 }; }, Verdict::running, -1.0 },
        { "an endless loop", 0, 1.0e6, [] (double t) { return Activity { t, false }; }, Verdict::overBudget, 2050.0 },
        { "an endless loop on a busy machine", 0, 1.0e6, [] (double t) { return Activity { t / 10.0, false }; },
          Verdict::overBudget, 20050.0 },
        { "blocked on a FIFO after 300 ms of work", 0, 1.0e6, [] (double t) { return Activity { std::min (t, 300.0), false }; },
          Verdict::stalled, 5300.0 },
        { "blocked from the start", 0, 1.0e6, [] (double) { return Activity { 0.0, false }; }, Verdict::stalled, 5000.0 },
        // Between two counts of clock ticks the processor time may stand still for a while.
        { "progress now and then", 0, 50000.0, [] (double t) { return Activity { (double) ((int) t / 4000) * 10.0, false }; },
          Verdict::running, -1.0 },
        { "waiting on a disk that never answers", 0, 1.0e6, [] (double) { return Activity { 40.0, true }; },
          Verdict::stuckOnDisk, 60000.0 },
        { "waiting on a disk that answers too rarely", 0, 1.0e6,
          [] (double t) { return Activity { 40.0 + (t < 20000.0 ? t / 100.0 : 200.0), true }; }, Verdict::stuckOnDisk, 80000.0 },
        { "progress that never ends", 0, 1.0e7, [] (double t) { return Activity { t / 1000.0, false }; },
          Verdict::pastWallClockLimit, 600000.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        Lv2ScanWatch watch (row.turtleBytes);
        auto verdict = Verdict::running;
        double t = 0.0;

        for (; t < row.endsAtWallMilliseconds; t += 50.0)
            if ((verdict = watch.update (t, row.child (t))) != Verdict::running)
                break;

        EXPECT_EQ (verdict, row.verdict);

        if (row.verdict != Verdict::running)
        {
            EXPECT_DOUBLE_EQ (t, row.atWallMilliseconds);
        }
    }
}

TEST (Lv2ScanWatch, OnlyAHangTheChildShowsIsTheBundlesVerdict)
{
    EXPECT_TRUE (Lv2ScanWatch::isVerdictOnTheBundle (Verdict::stalled));
    EXPECT_TRUE (Lv2ScanWatch::isVerdictOnTheBundle (Verdict::overBudget));
    EXPECT_FALSE (Lv2ScanWatch::isVerdictOnTheBundle (Verdict::stuckOnDisk));
    EXPECT_FALSE (Lv2ScanWatch::isVerdictOnTheBundle (Verdict::pastWallClockLimit));
    EXPECT_FALSE (Lv2ScanWatch::isVerdictOnTheBundle (Verdict::running));
}
} // namespace
} // namespace kestrin::plugins::test
