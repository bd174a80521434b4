#include "ui/HorizonFiller.h"

#include "ui/EdgeLanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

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

    grow (tops, count * (size_t) (width + 1));
    grow (bottoms, count * (size_t) (width + 1));
    grow (colours, count * (size_t) width);
    grow (topVertices, count * (size_t) width);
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
    int x = first;

    for (; x <= last && (float) x <= points[0].x; ++x)
        out[x] = points[0].y;

    for (int segment = 0; segment < numPoints - 1 && x <= last; ++segment)
    {
        const auto& a = points[segment];
        const auto& b = points[segment + 1];

        if (! (b.x > a.x))
            continue;

        const auto slope = (b.y - a.y) / (b.x - a.x);

        for (; x <= last && (float) x < b.x; ++x)
            out[x] = a.y + slope * ((float) x - a.x);
    }

    for (; x <= last; ++x)
        out[x] = points[numPoints - 1].y;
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
    if (numPoints < 2)
        return;

    auto* out = colours.data() + (size_t) layer * (size_t) width;
    const auto& span = layers[(size_t) layer];
    const auto columns = columnsOf (span, windowStart, windowEnd);
    const int first = columns.getStart(), end = columns.getEnd();
    int segment = 0;
    auto segmentArgb = segmentColours[0].getAlpha() == 0 ? 0u : segmentColours[0].withAlpha (1.0f).getARGB();

    for (int x = first; x < end; ++x)
    {
        const auto centre = (float) x + 0.5f;
        bool moved = false;

        while (segment < numPoints - 2 && points[segment + 1].x <= centre)
        {
            ++segment;
            moved = true;
        }

        if (moved)
            segmentArgb = segmentColours[segment].getAlpha() == 0 ? 0u : segmentColours[segment].withAlpha (1.0f).getARGB();

        out[x] = segmentArgb;
    }
}

void HorizonFiller::fillColumn (int x, juce::uint8* pixels, int lineStride)
{
    // Each row of the column is untouched (the floor is in the target), written for good, or
    // held as a sample that layers behind may still show through.
    std::fill (rowStates.begin(), rowStates.end(), untouched);
    auto* const heldList = heldRows.data();  // the rows made held, in no order
    int numHeld = 0;
    int horizon = height;  // every row from here down is written for good
    const auto left = (float) x;
    const auto right = left + 1.0f;
    const auto stride = (size_t) (width + 1);

    const auto pixelAt = [pixels, lineStride] (int row) { return reinterpret_cast<juce::PixelRGB*> (pixels + row * lineStride); };

    for (size_t index = 0; index < layers.size() && horizon > 0; ++index)
    {
        auto& layer = layers[index];
        const auto fraction = std::min (right, layer.xEnd) - std::max (left, layer.xStart);

        if (fraction <= 1.0e-3f)
            continue;

        const auto frac = std::min (fraction, 1.0f);
        const auto argb = colours[index * (size_t) width + (size_t) x];
        const bool fills = (argb >> 24) != 0;
        const bool lined = layer.lineHalfWidth > 0.0f;

        if (! fills && ! lined)
            continue;

        auto top0 = tops[index * stride + (size_t) x];
        auto top1 = tops[index * stride + (size_t) x + 1];
        auto bottom0 = layer.hasBottom ? bottoms[index * stride + (size_t) x] : (float) height + 2.0f;
        auto bottom1 = layer.hasBottom ? bottoms[index * stride + (size_t) x + 1] : (float) height + 2.0f;
        const auto& vertex = topVertices[index * (size_t) width + (size_t) x];
        const bool turned = top0 + top1 > bottom0 + bottom1;

        if (turned)
        {
            std::swap (top0, bottom0);
            std::swap (top1, bottom1);
        }

        // The top edge across the column: one straight piece, or two where a point of its
        // polyline lies within the column (a peak must not be cut off).
        const bool split = ! turned && vertex.fraction > 0.0f;
        auto highest = std::min (top0, top1), lowest = std::max (top0, top1);

        if (split)
        {
            highest = std::min (highest, vertex.y);
            lowest = std::max (lowest, vertex.y);
        }

        // Hidden behind the layers in front.
        if (highest - layer.lineHalfWidth >= (float) horizon)
            continue;

        // Lanes 0 .. 2: the piece's edge and the upper and lower sides of its line; lane 3 of
        // the first piece: the layer's bottom edge.
        struct Piece
        {
            EdgeLanes lanes;
            float weight, reachTop, reachBottom;
        };

        std::array<Piece, 2> pieces;
        int numPieces = 0;

        const auto addPiece = [&] (float y0, float y1, float weight)
        {
            const auto slope = (y1 - y0) / weight;
            const auto half = lined ? layer.lineHalfWidth * std::sqrt (1.0f + slope * slope) : 0.0f;
            auto& piece = pieces[(size_t) numPieces++];
            piece.lanes.setWithLine (y0, y1, half);
            piece.weight = weight;
            piece.reachTop = std::min (y0, y1) - layer.lineHalfWidth;
            piece.reachBottom = std::max (y0, y1) + layer.lineHalfWidth;
        };

        if (split)
        {
            addPiece (top0, vertex.y, vertex.fraction);
            addPiece (vertex.y, top1, 1.0f - vertex.fraction);
        }
        else
        {
            addPiece (top0, top1, 1.0f);
        }

        // Across a piece the line's band is its width times the slope's secant high, but no
        // higher or lower than the piece's ends reach.
        const auto lineReachTop = highest - layer.lineHalfWidth;
        const auto lowestTop = lined ? lowest + layer.lineHalfWidth : lowest;
        // Truncation and floor differ only below 0, where these rows are raised to 0 or more anyway.
        const int rowStart = std::max (0, (int) (lined ? lineReachTop : highest));
        const int rowEnd = std::min (horizon, ceilToInt (fills ? std::max (bottom0, bottom1) : lowestTop));

        if (rowStart >= rowEnd)
            continue;

        // Neighbouring columns mostly share a fill: its channels are converted once for them.
        if (fills && argb != layer.fillArgb)
        {
            layer.fillArgb = argb;
            layer.fillColour = Float4 { (float) ((argb >> 16) & 0xFF), (float) ((argb >> 8) & 0xFF), (float) (argb & 0xFF), 0.0f };
        }

        const auto lineColour = layer.lineColour;
        const auto fillColour = layer.fillColour;
        const int fullStart = fills ? std::clamp (ceilToInt (lowestTop), rowStart, rowEnd) : rowEnd;
        const int fullEnd = fills ? std::clamp ((int) std::min (bottom0, bottom1), fullStart, rowEnd) : rowEnd;

        if (layer.hasBottom)
            pieces[0].lanes.set (3, bottom0, bottom1);

        // Blends the layer into the rows from .. to that are not yet written for good; the flags
        // are constants, so that each kind of layer gets a loop of its own.
        const auto blendRows = [&] (int from, int to, auto withLine, auto withBottom, auto twoPieces) __attribute__ ((always_inline))
        {
            // The areas at a row's lower boundary are the next row's upper ones.
            const auto& lanes0 = pieces[0].lanes;
            const auto& lanes1 = pieces[1].lanes;
            auto above0 = lanes0.areaBelowAbove ((float) from);
            Float4 above1 {};

            if constexpr (decltype (twoPieces)::value)
                above1 = lanes1.areaBelowAbove ((float) from);

            for (int row = from; row < to; ++row)
            {
                const auto y = (float) row;
                const auto next0 = lanes0.areaBelowAbove (y + 1.0f);
                const auto covered0 = next0 - above0;
                above0 = next0;
                Float4 covered1 {};

                if constexpr (decltype (twoPieces)::value)
                {
                    const auto next1 = lanes1.areaBelowAbove (y + 1.0f);
                    covered1 = next1 - above1;
                    above1 = next1;
                }

                auto& state = rowStates[(size_t) row];

                if (state == written)
                    continue;

                auto& sample = column[(size_t) row];

                if (state == untouched)
                {
                    sample = { 0.0f, 0.0f, 0.0f, 1.0f };
                    state = held;
                    heldList[numHeld++] = row;
                }

                if (sample.transmittance < kCovered)
                    continue;

                auto below = pieces[0].weight * covered0[0];
                auto line = 0.0f;

                if constexpr (decltype (twoPieces)::value)
                    below += pieces[1].weight * covered1[0];

                if constexpr (decltype (withLine)::value)
                {
                    const auto lineOf = [y] (const Piece& piece, Float4 covered) __attribute__ ((always_inline))
                    {
                        return piece.weight
                               * std::max (0.0f, std::min (covered[1] - covered[2],
                                                           std::min (y + 1.0f, piece.reachBottom) - std::max (y, piece.reachTop)));
                    };

                    line = lineOf (pieces[0], covered0);

                    if constexpr (decltype (twoPieces)::value)
                        line += lineOf (pieces[1], covered1);
                }

                auto area = 0.0f;

                if (fills)
                {
                    if constexpr (decltype (withBottom)::value)
                        below -= covered0[3];

                    area = frac * std::clamp (below, 0.0f, 1.0f);
                }

                if constexpr (decltype (withLine)::value)
                    line = frac * layer.lineAlpha * std::min (line, 1.0f);

                static_assert (sizeof (Sample) == sizeof (Float4));
                Float4 values;
                std::memcpy (&values, &sample, sizeof (values));
                const auto weight = values[3];

                if constexpr (decltype (withLine)::value)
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
        };

        const auto blend = [&] (int from, int to)
        {
            using Yes = std::true_type;
            using No = std::false_type;

            if (from >= to)
                return;

            if (lined)
            {
                if (layer.hasBottom)
                    split ? blendRows (from, to, Yes {}, Yes {}, Yes {}) : blendRows (from, to, Yes {}, Yes {}, No {});
                else
                    split ? blendRows (from, to, Yes {}, No {}, Yes {}) : blendRows (from, to, Yes {}, No {}, No {});
            }
            else
            {
                if (layer.hasBottom)
                    split ? blendRows (from, to, No {}, Yes {}, Yes {}) : blendRows (from, to, No {}, Yes {}, No {});
                else
                    split ? blendRows (from, to, No {}, No {}, Yes {}) : blendRows (from, to, No {}, No {}, No {});
            }
        };

        // Without rows covered whole between them, the rows above and below are one run.
        if (frac < 0.999f || fullStart >= fullEnd)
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

    for (int x = firstColumn; x < endColumn; ++x)
        fillColumn (x, out.getPixelPointer (x, 0), out.lineStride);
}
} // namespace orbantis
