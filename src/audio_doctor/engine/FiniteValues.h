#pragma once

#include <cmath>

namespace orbantis::audio_doctor
{
// Values read from job and project files as doubles and kept in single precision for drawing
// and geometry. A double beyond the float range (1e39, 1e308) has no float value at all, and an
// infinite angle or time turns every point computed from it into NaN. So every such value is
// made finite and held to a range while still a double.

// Far beyond any honest angle, time, size or level setting, yet small enough that sums and
// products of a few such values stay finite in single precision.
constexpr double kMaxFiniteSetting = 1.0e6;

// NaN and the infinities give the fallback; anything else is held within ±limit.
inline float toFiniteFloat (double value, float fallback, double limit = kMaxFiniteSetting) noexcept
{
    if (! std::isfinite (value))
        return fallback;

    return static_cast<float> (value < -limit ? -limit : (value > limit ? limit : value));
}
} // namespace orbantis::audio_doctor
