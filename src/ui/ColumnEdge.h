#pragma once

#include <algorithm>
#include <cmath>

#include <juce_core/juce_core.h>

namespace orbantis
{
// An edge running straight across one pixel column, or a piece of one, from y0 at its left to
// y1 at its right side (in pixels), and how much of each pixel row of the column lies below it,
// averaged across the column. A band between two such edges covers the difference.
struct ColumnEdge
{
    float upper = 0.0f, lower = 0.0f, inverseRise = 0.0f;

    ColumnEdge() = default;

    // inverse: 1 / |y1 - y0|, or 0 for an edge (nearly) level across the column.
    ColumnEdge (float y0, float y1, float inverse) noexcept
        : upper (std::min (y0, y1)), lower (std::max (y0, y1)), inverseRise (inverse)
    {
    }

    ColumnEdge (float y0, float y1) noexcept : ColumnEdge (y0, y1, inverseRiseOf (y0, y1)) {}

    static float inverseRiseOf (float y0, float y1) noexcept
    {
        const auto rise = std::abs (y1 - y0);
        return rise > 1.0e-3f ? 1.0f / rise : 0.0f;
    }

    // The part of pixel row `row` (from row to row + 1) that lies below the edge.
    forcedinline float coverageBelow (float row) const noexcept
    {
        if (row >= lower)
            return 1.0f;

        if (row + 1.0f <= upper)
            return 0.0f;

        if (inverseRise == 0.0f)
            return std::clamp (row + 1.0f - 0.5f * (upper + lower), 0.0f, 1.0f);

        // The integral of clamp (1 - u, 0, 1) from 0 to u: u below 0, u - u * u / 2 up to 1, then 1 / 2.
        const auto integral = [] (float u) noexcept
        {
            const auto c = std::clamp (u, 0.0f, 1.0f);
            return c - 0.5f * c * c + std::min (u, 0.0f);
        };
        return std::clamp ((integral (lower - row) - integral (upper - row)) * inverseRise, 0.0f, 1.0f);
    }
};
} // namespace orbantis
