/*
 * Measures the time between calls and converts it into a share of movement that compounds, so two
 * short ticks move a value as far as one long one.
 */
#include "ui/ElapsedBallistics.h"

#include <algorithm>
#include <cmath>

namespace orbantis
{
double ElapsedBallistics::advanceTo (double nowMilliseconds) noexcept
{
    const auto elapsed = lastMilliseconds >= 0.0 ? std::max (0.0, nowMilliseconds - lastMilliseconds) : 0.0;
    lastMilliseconds = nowMilliseconds;
    return elapsed;
}

float ElapsedBallistics::shareAfter (float rate, double elapsedMilliseconds) noexcept
{
    // A rate of 0.5 over 32 ms leaves 0.5^2 = 0.25 of the way, so the share is 0.75.
    return (float) (1.0 - std::pow (1.0 - (double) rate, elapsedMilliseconds / stepMilliseconds));
}
} // namespace orbantis
