#pragma once

#include <algorithm>
#include <cstdint>

namespace orbantis::audio_doctor
{
// Reads destinationLength samples out of source by linear interpolation between neighbours:
// sample i comes from position i × step (step = source rate / destination rate), the
// position's last neighbour repeated at the end. Used wherever a signal changes rate.
inline void interpolateLinear (const float* source, std::int64_t sourceLength, float* destination,
                               std::int64_t destinationLength, double step) noexcept
{
    for (std::int64_t i = 0; i < destinationLength; ++i)
    {
        const double position = static_cast<double> (i) * step;
        const auto index = std::clamp (static_cast<std::int64_t> (position), std::int64_t { 0 }, sourceLength - 1);
        const auto next = std::min (index + 1, sourceLength - 1);
        const auto fraction = static_cast<float> (position - static_cast<double> (index));
        destination[i] = source[index] + (source[next] - source[index]) * fraction;
    }
}
} // namespace orbantis::audio_doctor
