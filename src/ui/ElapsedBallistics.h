#pragma once

namespace orbantis
{
// The one-pole ballistics of the views the editor ticks (LEVELS, VU METER, PHASE) move by the
// time that has passed, not by the number of ticks, so that ticks that come late (a busy
// machine) change how often the values move, not how fast. A rate is the share of the way to
// its target that one 16 ms step covers; `elapsed` milliseconds cover
// 1 - (1 - rate)^(elapsed / 16) of it. Each view holds one, fed by its own clock on every tick.
class ElapsedBallistics
{
public:
    // The step a rate is given for: the editor's regular tick.
    static constexpr double stepMilliseconds = 16.0;

    // Notes the clock's time (ms) and returns the milliseconds since the last call: none on the
    // first call, and none when the clock went back.
    double advanceTo (double nowMilliseconds) noexcept;

    // The share of the way to its target that a value moving at `rate` per 16 ms covers in
    // `elapsedMilliseconds`.
    static float shareAfter (float rate, double elapsedMilliseconds) noexcept;

private:
    double lastMilliseconds = -1.0;  // the time of the last call; -1 before the first
};
} // namespace orbantis
