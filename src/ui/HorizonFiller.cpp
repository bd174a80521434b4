#include "ui/HorizonFiller.h"

#include "ui/EdgeLanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace orbantis
{
namespace
{
// A sample counts as covered once less than this of what lies behind it would show.
constexpr float kCovered = 1.0f / 512.0f;

// A sample's sum (lanes 0 .. 2) over the colour behind it, as much of it as shows through
// (lane 3), rounded and held within a byte, three channels at once. (Held within 0 .. 255 before
// the conversion, which truncates: the same bytes as holding the converted integers.)
forcedinline void setPixelOver (juce::PixelRGB& pixel, Float4 sample, Float4 behind) noexcept
{
    const Float4 none {}, full = none + 255.0f;
    const auto channels = __builtin_convertvector (minOf (maxOf (sample + sample[3] * behind + 0.5f, none), full), Int4);
    pixel.setARGB (255, (juce::uint8) channels[0], (juce::uint8) channels[1], (juce::uint8) channels[2]);
}

// Whether any lane of a comparison's mask is set.
forcedinline bool anyLane (Int4 mask) noexcept
{
#if defined(__SSE__)
    return __builtin_ia32_movmskps ((Float4) mask) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}
} // namespace

void HorizonFiller::reset (int newWidth, int newHeight)
{
    reset (newWidth, newHeight, { 0, newWidth });
}

void HorizonFiller::reset (int newWidth, int newHeight, juce::Range<int> columns)
{
    // The arrays are swapped, not copied; the new frame's layers overwrite what they read.
    lastFrame.width = width;
    lastFrame.height = height;
    lastFrame.whole = windowStart == 0 && windowEnd == width;
    std::swap (lastFrame.layers, layers);
    std::swap (lastFrame.tops, tops);
    std::swap (lastFrame.bottoms, bottoms);
    std::swap (lastFrame.colours, colours);
    std::swap (lastFrame.topVertices, topVertices);

    width = std::max (newWidth, 0);
    height = std::max (newHeight, 0);
    windowStart = juce::jlimit (0, width, columns.getStart());
    windowEnd = juce::jlimit (windowStart, width, columns.getEnd());
    layers.clear();
    column.resize ((size_t) height);
}

int HorizonFiller::addLayer (float xStart, float xEnd, bool hasBottom, juce::Colour line, float lineWidth)
{
    Layer layer;
    layer.xStart = xStart;
    layer.xEnd = xEnd;
    layer.hasBottom = hasBottom;

    if (lineWidth > 0.0f && line.getAlpha() > 0)
    {
        layer.lineColour = Float4 { (float) line.getRed(), (float) line.getGreen(), (float) line.getBlue(), 0.0f };
        layer.lineAlpha = line.getFloatAlpha();
        layer.lineHalfWidth = 0.5f * lineWidth;
    }

    layers.push_back (layer);
    const auto count = layers.size();

    // Grown, never shrunk: a frame's layers overwrite what the last frame's left.
    const auto grow = [] (auto& values, size_t size)
    {
        if (values.size() < size)
            values.resize (size);
    };

    // Four columns are set up at once, so a run may read a few values past the last layer's.
    constexpr size_t overrun = 8;
    grow (tops, count * (size_t) (width + 1) + overrun);
    grow (bottoms, count * (size_t) (width + 1) + overrun);
    grow (colours, count * (size_t) width + overrun);
    grow (topVertices, count * (size_t) width + overrun);
    return (int) count - 1;
}

void HorizonFiller::setEdge (std::vector<float>& edges, int layer, const juce::Point<float>* points, int numPoints) const
{
    if (numPoints < 1)
        return;

    // Only the pixel edges of the columns the layer spans are ever read.
    auto* out = edges.data() + (size_t) layer * (size_t) (width + 1);
    const auto& span = layers[(size_t) layer];
    const auto columns = columnsOf (span, windowStart, windowEnd);
    const int first = columns.getStart(), last = columns.getEnd();
    // Held at the first point's height up to it, then segment by segment, then held at the last.
    // Each stretch's end is worked out first (the pixel edges before a point's x, or up to it),
    // so that its values are a loop the compiler can vectorise.
    // (Positions are held within the columns' reach first; one that is not a number ends nothing.)
    const auto within = [first, last] (float position) { return std::max ((float) (first - 1), std::min (position, (float) (last + 1))); };
    int x = first;
    auto end = std::max (x, std::min (floorToInt (within (points[0].x)) + 1, last + 1));
    std::fill (out + x, out + end, points[0].y);
    x = end;

    for (int segment = 0; segment < numPoints - 1 && x <= last; ++segment)
    {
        const auto& a = points[segment];
        const auto& b = points[segment + 1];

        if (! (b.x > a.x))
            continue;

        const auto slope = (b.y - a.y) / (b.x - a.x);
        const auto ax = a.x, ay = a.y;
        end = std::max (x, ceilToInt (within (b.x)));

        for (; x < end; ++x)
            out[x] = ay + slope * ((float) x - ax);
    }

    if (x <= last)
        std::fill (out + x, out + last + 1, points[numPoints - 1].y);
}

void HorizonFiller::setTopEdge (int layer, const juce::Point<float>* points, int numPoints)
{
    setEdge (tops, layer, points, numPoints);

    // The highest point of the polyline strictly within each column the layer spans.
    auto* out = topVertices.data() + (size_t) layer * (size_t) width;
    const auto& span = layers[(size_t) layer];
    const auto columns = columnsOf (span, windowStart, windowEnd);
    const int first = columns.getStart(), end = columns.getEnd();
    std::fill (out + first, out + end, Vertex {});

    for (int i = 0; i < numPoints; ++i)
    {
        const auto& point = points[i];
        const auto at = floorToInt (point.x);
        const auto fraction = point.x - (float) at;

        if (at < first || at >= end || fraction <= 1.0e-3f || fraction >= 1.0f - 1.0e-3f)
            continue;

        auto& vertex = out[at];

        if (vertex.fraction <= 0.0f || point.y < vertex.y)
            vertex = { fraction, point.y };
    }
}

void HorizonFiller::setBottomEdge (int layer, const juce::Point<float>* points, int numPoints)
{
    setEdge (bottoms, layer, points, numPoints);
}

void HorizonFiller::setFillColour (int layer, juce::Colour colour)
{
    const auto& span = layers[(size_t) layer];
    const auto columns = columnsOf (span, windowStart, windowEnd);
    const int first = columns.getStart(), end = columns.getEnd();
    std::fill (colours.begin() + (std::ptrdiff_t) ((size_t) layer * (size_t) width + (size_t) first),
               colours.begin() + (std::ptrdiff_t) ((size_t) layer * (size_t) width + (size_t) end), colour.withAlpha (1.0f).getARGB());
}

void HorizonFiller::setColoursBySegment (int layer, const juce::Point<float>* points, int numPoints, const juce::Colour* segmentColours)
{
    setFillsBySegment (layer, points, numPoints,
                       [segmentColours] (int index) { return segmentColours[index].getAlpha() == 0 ? 0u : segmentColours[index].withAlpha (1.0f).getARGB(); });
}

void HorizonFiller::setArgbBySegment (int layer, const juce::Point<float>* points, int numPoints, const juce::uint32* segmentArgb)
{
    setFillsBySegment (layer, points, numPoints,
                       [segmentArgb] (int index) { return (segmentArgb[index] >> 24) == 0 ? 0u : (segmentArgb[index] | 0xFF000000u); });
}

template <typename ArgbOfSegment>
void HorizonFiller::setFillsBySegment (int layer, const juce::Point<float>* points, int numPoints, ArgbOfSegment argbOf)
{
    if (numPoints < 2)
        return;

    auto* out = colours.data() + (size_t) layer * (size_t) width;
    const auto& span = layers[(size_t) layer];
    const auto columns = columnsOf (span, windowStart, windowEnd);
    const int first = columns.getStart(), end = columns.getEnd();
    int segment = 0;
    // Whether the column's centre lies at or past the end of the segment (so the next one colours it).
    const auto pastEnd = [points] (int x, int index) { return points[index + 1].x <= (float) x + 0.5f; };
    auto segmentArgb = argbOf (0);

    for (int x = first; x < end;)
    {
        bool moved = false;

        while (segment < numPoints - 2 && pastEnd (x, segment))
        {
            ++segment;
            moved = true;
        }

        if (moved)
            segmentArgb = argbOf (segment);

        // The columns this segment colours from here: up to the first whose centre lies past its end.
        auto runEnd = end;

        if (segment < numPoints - 2)
        {
            const auto boundary = points[segment + 1].x;
            runEnd = boundary > (float) end ? end : std::max (x + 1, ceilToInt (std::max (boundary, (float) x) - 0.5f));

            while (runEnd > x + 1 && pastEnd (runEnd - 1, segment))
                --runEnd;

            while (runEnd < end && ! pastEnd (runEnd, segment))
                ++runEnd;
        }

        std::fill (out + x, out + runEnd, segmentArgb);
        x = runEnd;
    }
}

void HorizonFiller::setUpRun (int runStart, int runEnd)
{
    if (layerRuns.size() < layers.size())
        layerRuns.resize (layers.size());

    const auto stride = (size_t) (width + 1);
    const Float4 zero {}, one = zero + 1.0f, infinite = zero + std::numeric_limits<float>::infinity();
    const Int4 none {}, all = none - 1, unlimited = none + std::numeric_limits<int>::max();
    const auto store = [] (auto* out, auto lanes) { std::memcpy (out, &lanes, sizeof (lanes)); };
    const auto pick = [] (Int4 mask, Float4 a, Float4 b) { return (Float4) (((Int4) a & mask) | ((Int4) b & ~mask)); };
    const auto pickInt = [] (Int4 mask, Int4 a, Int4 b) { return (a & mask) | (b & ~mask); };

    const auto ceilOf = [] (Float4 value)
    {
        const auto truncated = __builtin_convertvector (value, Int4);
        return truncated - (__builtin_convertvector (truncated, Float4) < value);
    };

    for (size_t index = 0; index < layers.size(); ++index)
    {
        const auto& layer = layers[index];
        auto& run = layerRuns[index];
        const auto columns = columnsOf (layer, runStart, runEnd);

        if (columns.isEmpty())
        {
            std::fill (std::begin (run.highest), std::end (run.highest), std::numeric_limits<float>::infinity());
            continue;
        }

        const bool lined = layer.lineHalfWidth > 0.0f;
        const auto lineHalfWidth = zero + layer.lineHalfWidth;
        const auto* const top = tops.data() + index * stride;
        const auto* const bottom = bottoms.data() + index * stride;
        const auto* const colour = colours.data() + index * (size_t) width;
        const auto* const vertex = topVertices.data() + index * (size_t) width;

        // A piece of the top edge from y0 to y1 across the given part of the column, as
        // EdgeLanes::setWithLine and the line's band take it.
        const auto setPiece = [&] (int piece, int at, Float4 y0, Float4 y1, Float4 weight)
        {
            const auto slope = (y1 - y0) / weight;
            const auto half = lined ? lineHalfWidth * squareRootOf (1.0f + slope * slope) : zero;
            const auto upper = minOf (y1, y0), lower = maxOf (y1, y0);
            const auto level = lower - upper <= 1.0e-3f;
            const auto first = pick (level, 0.5f * (upper + lower), upper);
            store (run.first[piece] + at, first);
            store (run.last[piece] + at, pick (level, first, lower));
            store (run.inverse[piece] + at, pick (level, zero, 0.5f / (lower - upper)));
            store (run.half[piece] + at, half);
            store (run.weight[piece] + at, weight);
            store (run.reachTop[piece] + at, upper - lineHalfWidth);
            store (run.reachBottom[piece] + at, lower + lineHalfWidth);
        };

        // Four columns at a time, lane by lane what a column alone would work out: std::min (a, b)
        // is minOf (b, a) and std::max (a, b) maxOf (b, a), to the bit.
        for (int at = 0; at < runEnd - runStart; at += 4)
        {
            const auto x = runStart + at;
            const Int4 xs { x, x + 1, x + 2, x + 3 };
            const auto left = __builtin_convertvector (xs, Float4);
            const auto fraction = minOf (zero + layer.xEnd, left + 1.0f) - maxOf (zero + layer.xStart, left);
            const auto frac = minOf (one, fraction);
            Int4 argb;
            std::memcpy (&argb, colour + x, sizeof (argb));
            const auto fills = (argb & (none + (int) 0xFF000000)) != none;
            const auto draws = (xs >= columns.getStart()) & (xs < columns.getEnd()) & (fraction > 1.0e-3f) & (lined ? all : fills);

            // Where the layer draws nothing (as in the gaps of a surface), nothing else is read.
            if (! anyLane (draws))
            {
                store (run.highest + at, infinite);
                std::fill (run.split + at, run.split + at + 4, false);
                continue;
            }

            Float4 top0, top1, bottom0 = zero + ((float) height + 2.0f), bottom1 = bottom0;
            std::memcpy (&top0, top + x, sizeof (top0));
            std::memcpy (&top1, top + x + 1, sizeof (top1));

            if (layer.hasBottom)
            {
                std::memcpy (&bottom0, bottom + x, sizeof (bottom0));
                std::memcpy (&bottom1, bottom + x + 1, sizeof (bottom1));
            }

            // A layer whose top edge lies below its bottom edge is filled between them all the same.
            const auto turned = top0 + top1 > bottom0 + bottom1;
            const auto swapped0 = pick (turned, bottom0, top0), swapped1 = pick (turned, bottom1, top1);
            bottom0 = pick (turned, top0, bottom0);
            bottom1 = pick (turned, top1, bottom1);
            top0 = swapped0;
            top1 = swapped1;

            // The top edge across the column: one straight piece, or two where a point of its
            // polyline lies within the column (a peak must not be cut off).
            static_assert (sizeof (Vertex) == 2 * sizeof (float));
            Float4 vertices01, vertices23;
            std::memcpy (&vertices01, vertex + x, sizeof (vertices01));
            std::memcpy (&vertices23, vertex + x + 2, sizeof (vertices23));
            const auto vertexFraction = __builtin_shufflevector (vertices01, vertices23, 0, 2, 4, 6);
            const auto vertexY = __builtin_shufflevector (vertices01, vertices23, 1, 3, 5, 7);
            const auto split = draws & ~turned & (vertexFraction > 0.0f);
            const bool anySplit = anyLane (split);
            auto highest = minOf (top1, top0), lowest = maxOf (top1, top0);

            if (anySplit)
            {
                highest = pick (split, minOf (vertexY, highest), highest);
                lowest = pick (split, maxOf (vertexY, lowest), lowest);
                setPiece (0, at, top0, pick (split, vertexY, top1), pick (split, vertexFraction, one));
                setPiece (1, at, vertexY, top1, one - vertexFraction);
            }
            else
            {
                setPiece (0, at, top0, top1, one);
            }

            for (int lane = 0; lane < 4; ++lane)
                run.split[at + lane] = split[lane] != 0;

            Float4 bottomUpper = zero, bottomLower = zero, bottomInverse = zero;

            if (layer.hasBottom)
            {
                const auto upper = minOf (bottom1, bottom0), lower = maxOf (bottom1, bottom0);
                const auto rises = lower - upper > 1.0e-3f;
                const auto centre = 0.5f * (upper + lower);
                bottomUpper = pick (rises, upper, centre);
                bottomLower = pick (rises, lower, centre);
                bottomInverse = pick (rises, 0.5f / (lower - upper), zero);
            }

            store (run.bottomUpper + at, bottomUpper);
            store (run.bottomLower + at, bottomLower);
            store (run.bottomInverse + at, bottomInverse);

            // Truncation and floor differ only below 0, where the first row is raised to 0 anyway.
            const auto reach = highest - lineHalfWidth;
            const auto lowestTop = lined ? lowest + lineHalfWidth : lowest;
            const auto rowStart = __builtin_convertvector (reach, Int4);
            // The rows a fill covers whole; none where the layer spans only part of the column.
            const auto full = fills & (frac >= 0.999f);
            store (run.highest + at, pick (draws, reach, infinite));
            store (run.rowStart + at, pickInt (rowStart > 0, rowStart, none));
            store (run.rowEnd + at, ceilOf (pick (fills, maxOf (bottom1, bottom0), lowestTop)));
            store (run.fullStart + at, pickInt (full, ceilOf (lowestTop), unlimited));
            store (run.fullEnd + at, pickInt (full, __builtin_convertvector (minOf (bottom1, bottom0), Int4), unlimited));
            store (run.frac + at, frac);
            store (run.argb + at, argb);
        }
    }
}

template <bool withLine, bool withBottom, bool twoPieces>
int HorizonFiller::blendRows (const LayerRun& run, int at, const Layer& layer, int from, int to, int numHeld) noexcept
{
    // Locals the compiler may keep in registers: the stores to the rows' states are bytes, which
    // may alias anything in memory. Lanes 0 .. 2 are the piece's edge and the upper and lower
    // sides of its line; lane 3 of the first is the layer's bottom edge.
    const auto lanesOf = [&run, at] (int piece, float upper3, float lower3, float inverse3)
    {
        const auto first = run.first[piece][at], last = run.last[piece][at], half = run.half[piece][at], inverse = run.inverse[piece][at];
        EdgeLanes lanes;
        lanes.upper = Float4 { first, first - half, first + half, upper3 };
        lanes.lower = Float4 { last, last - half, last + half, lower3 };
        lanes.halfInverseRise = Float4 { inverse, inverse, inverse, inverse3 };
        lanes.span = lanes.lower - lanes.upper;
        return lanes;
    };

    const auto lanes0 = lanesOf (0, run.bottomUpper[at], run.bottomLower[at], run.bottomInverse[at]);
    EdgeLanes lanes1 {};

    if constexpr (twoPieces)
        lanes1 = lanesOf (1, 0.0f, 0.0f, 0.0f);

    const auto weight0 = run.weight[0][at], weight1 = run.weight[1][at];
    const auto reachTop0 = run.reachTop[0][at], reachTop1 = run.reachTop[1][at];
    const auto reachBottom0 = run.reachBottom[0][at], reachBottom1 = run.reachBottom[1][at];
    const auto frac = run.frac[at];
    const bool fills = (run.argb[at] >> 24) != 0;
    const auto lineAlpha = layer.lineAlpha;
    const auto lineColour = layer.lineColour;
    const auto fillColour = layer.fillColour;
    auto* const states = rowStates.data();
    auto* const samples = column.data();
    auto* const heldList = heldRows.data();

    // The areas at a row's lower boundary are the next row's upper ones.
    auto above0 = lanes0.areaBelowAbove ((float) from);
    Float4 above1 {};

    if constexpr (twoPieces)
        above1 = lanes1.areaBelowAbove ((float) from);

    for (int row = from; row < to; ++row)
    {
        const auto y = (float) row;
        const auto next0 = lanes0.areaBelowAbove (y + 1.0f);
        const auto covered0 = next0 - above0;
        above0 = next0;
        Float4 covered1 {};

        if constexpr (twoPieces)
        {
            const auto next1 = lanes1.areaBelowAbove (y + 1.0f);
            covered1 = next1 - above1;
            above1 = next1;
        }

        auto& state = states[(size_t) row];

        if (state == written)
            continue;

        auto& sample = samples[(size_t) row];

        if (state == untouched)
        {
            sample = { 0.0f, 0.0f, 0.0f, 1.0f };
            state = held;
            heldList[numHeld++] = row;
        }

        if (sample.transmittance < kCovered)
            continue;

        auto below = weight0 * covered0[0];
        auto line = 0.0f;

        if constexpr (twoPieces)
            below += weight1 * covered1[0];

        if constexpr (withLine)
        {
            const auto lineOf = [y] (float weight, float reachTop, float reachBottom, Float4 covered) __attribute__ ((always_inline))
            {
                return weight * std::max (0.0f, std::min (covered[1] - covered[2], std::min (y + 1.0f, reachBottom) - std::max (y, reachTop)));
            };

            line = lineOf (weight0, reachTop0, reachBottom0, covered0);

            if constexpr (twoPieces)
                line += lineOf (weight1, reachTop1, reachBottom1, covered1);
        }

        auto area = 0.0f;

        if (fills)
        {
            if constexpr (withBottom)
                below -= covered0[3];

            area = frac * std::clamp (below, 0.0f, 1.0f);
        }

        if constexpr (withLine)
            line = frac * lineAlpha * std::min (line, 1.0f);

        static_assert (sizeof (Sample) == sizeof (Float4));
        Float4 values;
        std::memcpy (&values, &sample, sizeof (values));
        const auto weight = values[3];

        if constexpr (withLine)
        {
            const auto under = (1.0f - line) * area;
            values += weight * (line * lineColour + under * fillColour);
            values[3] = weight * (1.0f - (line + under));
        }
        else
        {
            values += weight * (area * fillColour);
            values[3] = weight * (1.0f - area);
        }

        std::memcpy (&sample, &values, sizeof (values));
    }

    return numHeld;
}

void HorizonFiller::fillColumn (int at, juce::uint8* pixels, int lineStride)
{
    // Each row of the column is untouched (the floor is in the target), written for good, or
    // held as a sample that layers behind may still show through.
    std::fill (rowStates.begin(), rowStates.end(), untouched);
    int numHeld = 0;
    int horizon = height;  // every row from here down is written for good
    const auto numLayers = layers.size();

    const auto pixelAt = [pixels, lineStride] (int row) { return reinterpret_cast<juce::PixelRGB*> (pixels + row * lineStride); };

    for (size_t index = 0; index < numLayers && horizon > 0; ++index)
    {
        const auto& run = layerRuns[index];

        // Hidden behind the layers in front (or nothing to draw here).
        if (run.highest[at] >= (float) horizon)
            continue;

        const int rowStart = run.rowStart[at];
        const int rowEnd = std::min (horizon, run.rowEnd[at]);

        if (rowStart >= rowEnd)
            continue;

        auto& layer = layers[index];
        const auto argb = run.argb[at];
        const bool split = run.split[at];

        // Neighbouring columns mostly share a fill: its channels are converted once for them.
        if ((argb >> 24) != 0 && argb != layer.fillArgb)
        {
            layer.fillArgb = argb;
            layer.fillColour = Float4 { (float) ((argb >> 16) & 0xFF), (float) ((argb >> 8) & 0xFF), (float) (argb & 0xFF), 0.0f };
        }

        const int fullStart = std::clamp (run.fullStart[at], rowStart, rowEnd);
        const int fullEnd = std::clamp (run.fullEnd[at], fullStart, rowEnd);

        // Blends the layer into the rows from .. to that are not yet written for good; each kind
        // of layer has a loop of its own.
        const auto blend = [&] (int from, int to)
        {
            if (from >= to)
                return;

            if (layer.lineHalfWidth > 0.0f)
            {
                if (layer.hasBottom)
                    numHeld = split ? blendRows<true, true, true> (run, at, layer, from, to, numHeld) : blendRows<true, true, false> (run, at, layer, from, to, numHeld);
                else
                    numHeld = split ? blendRows<true, false, true> (run, at, layer, from, to, numHeld) : blendRows<true, false, false> (run, at, layer, from, to, numHeld);
            }
            else
            {
                if (layer.hasBottom)
                    numHeld = split ? blendRows<false, true, true> (run, at, layer, from, to, numHeld) : blendRows<false, true, false> (run, at, layer, from, to, numHeld);
                else
                    numHeld = split ? blendRows<false, false, true> (run, at, layer, from, to, numHeld) : blendRows<false, false, false> (run, at, layer, from, to, numHeld);
            }
        };

        // Without rows covered whole between them, the rows above and below are one run.
        if (fullStart >= fullEnd)
        {
            blend (rowStart, rowEnd);
            continue;
        }

        blend (rowStart, fullStart);

        {
            // Rows the layer covers whole: what they show is known now. When they reach the
            // horizon, it rises over them and no layer looks at their states again.
            const auto red = (juce::uint8) (argb >> 16), green = (juce::uint8) (argb >> 8), blue = (juce::uint8) argb;
            const bool raisesHorizon = fullEnd >= horizon;
            const auto fillColour = layer.fillColour;
            auto* pixel = pixels + fullStart * lineStride;

            for (int row = fullStart; row < fullEnd; ++row, pixel += lineStride)
            {
                auto& state = rowStates[(size_t) row];

                if (state == untouched)
                {
                    reinterpret_cast<juce::PixelRGB*> (pixel)->setARGB (255, red, green, blue);

                    if (! raisesHorizon)
                        state = written;
                }
                else if (state == held)
                {
                    Float4 values;
                    std::memcpy (&values, &column[(size_t) row], sizeof (values));
                    setPixelOver (*reinterpret_cast<juce::PixelRGB*> (pixel), values, fillColour);
                    state = written;
                }
            }

            blend (fullEnd, rowEnd);

            if (raisesHorizon)
                horizon = fullStart;
        }
    }

    // The held rows over what lies behind them all: the floor.
    const auto* const heldList = heldRows.data();

    for (int i = 0; i < numHeld; ++i)
    {
        const auto row = heldList[i];

        if (rowStates[(size_t) row] != held)
            continue;

        Float4 values;
        std::memcpy (&values, &column[(size_t) row], sizeof (values));
        auto* pixel = pixelAt (row);
        setPixelOver (*pixel, values, Float4 { (float) pixel->getRed(), (float) pixel->getGreen(), (float) pixel->getBlue(), 0.0f });
    }
}

juce::Range<int> HorizonFiller::columnsOf (const Layer& layer, int firstColumn, int endColumn) noexcept
{
    const int first = juce::jlimit (firstColumn, endColumn, floorToInt (layer.xStart));
    return { first, juce::jlimit (first, endColumn, ceilToInt (layer.xEnd)) };
}

juce::Range<int> HorizonFiller::getColumnsChangedSinceLastFrame() const
{
    if (width != lastFrame.width || height != lastFrame.height || ! lastFrame.whole || windowStart != 0 || windowEnd != width)
        return { 0, width };

    int firstChanged = width, endChanged = 0;

    const auto include = [&] (juce::Range<int> columns)
    {
        if (! columns.isEmpty())
        {
            firstChanged = std::min (firstChanged, columns.getStart());
            endChanged = std::max (endChanged, columns.getEnd());
        }
    };

    const auto numLayers = std::max (layers.size(), lastFrame.layers.size());
    const auto stride = (size_t) (width + 1);

    for (size_t index = 0; index < numLayers; ++index)
    {
        if (index >= layers.size() || index >= lastFrame.layers.size())
        {
            include (columnsOf (index < layers.size() ? layers[index] : lastFrame.layers[index], 0, width));
            continue;
        }

        const auto& layer = layers[index];
        const auto& lastLayer = lastFrame.layers[index];
        const auto columns = columnsOf (layer, 0, width);

        const auto lanesDiffer = [] (Float4 a, Float4 b)
        {
            return a[0] != b[0] || a[1] != b[1] || a[2] != b[2] || a[3] != b[3];
        };

        if (layer.xStart != lastLayer.xStart || layer.xEnd != lastLayer.xEnd || layer.hasBottom != lastLayer.hasBottom
            || layer.lineAlpha != lastLayer.lineAlpha || layer.lineHalfWidth != lastLayer.lineHalfWidth
            || lanesDiffer (layer.lineColour, lastLayer.lineColour))
        {
            include (columns);
            include (columnsOf (lastLayer, 0, width));
            continue;
        }

        // A column reads its two pixel edges of the top (and bottom), its fill and its vertex.
        const auto* top = tops.data() + index * stride;
        const auto* lastTop = lastFrame.tops.data() + index * stride;
        const auto* bottom = bottoms.data() + index * stride;
        const auto* lastBottom = lastFrame.bottoms.data() + index * stride;
        const auto* colour = colours.data() + index * (size_t) width;
        const auto* lastColour = lastFrame.colours.data() + index * (size_t) width;
        const auto* vertex = topVertices.data() + index * (size_t) width;
        const auto* lastVertex = lastFrame.topVertices.data() + index * (size_t) width;

        const auto differs = [&] (int x)
        {
            return top[x] != lastTop[x] || top[x + 1] != lastTop[x + 1] || colour[x] != lastColour[x]
                   || vertex[x].fraction != lastVertex[x].fraction || vertex[x].y != lastVertex[x].y
                   || (layer.hasBottom && (bottom[x] != lastBottom[x] || bottom[x + 1] != lastBottom[x + 1]));
        };

        int first = columns.getStart(), end = columns.getEnd();

        while (first < end && ! differs (first))
            ++first;

        while (end > first && ! differs (end - 1))
            --end;

        include ({ first, end });
    }

    return firstChanged < endChanged ? juce::Range<int> { firstChanged, endChanged } : juce::Range<int> {};
}

void HorizonFiller::render (const juce::Image& floor, juce::Image& target)
{
    render (floor, target, windowStart, windowEnd);
}

void HorizonFiller::render (const juce::Image& floor, juce::Image& target, int firstColumn, int endColumn)
{
    jassert (floor.getFormat() == juce::Image::RGB && target.getFormat() == juce::Image::RGB);
    jassert (floor.getWidth() == width && floor.getHeight() == height && target.getBounds() == floor.getBounds());

    firstColumn = juce::jlimit (windowStart, windowEnd, firstColumn);
    endColumn = juce::jlimit (firstColumn, windowEnd, endColumn);

    if (firstColumn == endColumn)
        return;

    const juce::Image::BitmapData under (floor, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData out (target, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < height; ++y)
        std::memcpy (out.getPixelPointer (firstColumn, y), under.getPixelPointer (firstColumn, y),
                     (size_t) ((endColumn - firstColumn) * out.pixelStride));

    rowStates.resize ((size_t) height);
    heldRows.resize ((size_t) height);

    // The layers are set up for a short run of columns at a time, which stays in the cache
    // while the run is filled.
    for (int runStart = firstColumn; runStart < endColumn; runStart += runLength)
    {
        const auto runEnd = std::min (runStart + runLength, endColumn);
        setUpRun (runStart, runEnd);

        for (int x = runStart; x < runEnd; ++x)
            fillColumn (x - runStart, out.getPixelPointer (x, 0), out.lineStride);
    }
}
} // namespace orbantis
