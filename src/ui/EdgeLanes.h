#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace orbantis
{
// std::floor and std::ceil to whole numbers, for pixel positions well inside the int range
// (without SSE 4.1 the library's are calls).
forcedinline int floorToInt (float value) noexcept
{
    const auto truncated = (int) value;
    return truncated - (value < (float) truncated ? 1 : 0);
}

forcedinline int ceilToInt (float value) noexcept
{
    const auto truncated = (int) value;
    return truncated + ((float) truncated < value ? 1 : 0);
}

// Four lanes of floats or ints, for the views that fill pixel columns themselves.
using Float4 = float __attribute__ ((vector_size (16)));
using Int4 = int __attribute__ ((vector_size (16)));

// Lane by lane a > b ? a : b and a < b ? a : b, as the SSE instructions compute them (a vector
// select would take four instructions without SSE 4.1).
forcedinline Float4 maxOf (Float4 a, Float4 b) noexcept
{
#if defined(__SSE__)
    return __builtin_ia32_maxps (a, b);
#else
    return a > b ? a : b;
#endif
}

forcedinline Float4 minOf (Float4 a, Float4 b) noexcept
{
#if defined(__SSE__)
    return __builtin_ia32_minps (a, b);
#else
    return a < b ? a : b;
#endif
}

// Lane by lane square roots.
forcedinline Float4 squareRootOf (Float4 value) noexcept
{
#if defined(__SSE__)
    return __builtin_ia32_sqrtps (value);
#else
    return Float4 { std::sqrt (value[0]), std::sqrt (value[1]), std::sqrt (value[2]), std::sqrt (value[3]) };
#endif
}

// Four edges across a column at once (the top edge, the two sides of its line, the bottom edge),
// each as the part of the column below it and above a row boundary y: 0 above the edge, growing
// with the square of the distance while y crosses it, then by the column's whole width. A row's
// coverage below an edge is the difference between its two boundaries. An edge (nearly) level
// across the column has upper == lower and halfInverseRise 0.
struct EdgeLanes
{
    // Every lane is set (setWithLine, or lane by lane by the caller) before it is read.
    Float4 upper, lower, halfInverseRise, span;

    // Lanes 0 .. 2: an edge and the same edge shifted up and down by half a line's height;
    // lane 3 empty.
    void setWithLine (float y0, float y1, float half) noexcept
    {
        const auto top = std::min (y0, y1), bottom = std::max (y0, y1);
        const bool level = bottom - top <= 1.0e-3f;
        const auto first = level ? 0.5f * (top + bottom) : top;
        const auto last = level ? first : bottom;
        const auto inverse = level ? 0.0f : 0.5f / (bottom - top);
        upper = Float4 { first, first - half, first + half, 0.0f };
        lower = Float4 { last, last - half, last + half, 0.0f };
        halfInverseRise = Float4 { inverse, inverse, inverse, 0.0f };
        span = lower - upper;
    }

    forcedinline Float4 areaBelowAbove (float y) const noexcept
    {
        const Float4 zero {};
        const auto t = minOf (maxOf (y - upper, zero), span);
        return halfInverseRise * t * t + maxOf (y - lower, zero);
    }
};
} // namespace orbantis
