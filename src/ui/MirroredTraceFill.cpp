#include "ui/MirroredTraceFill.h"

#include "ui/EdgeLanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace orbantis
{
namespace
{
// The straight pieces of the top outline across a pixel column, from its left side over each
// point within it to its right side, four to a group, one in each lane: each piece's outline
// edge as lane 0 of EdgeLanes::setWithLine() sets it, and its width. A row's coverage below the
// outline is the difference between the parts of the column below the pieces and above its two
// boundaries, so that a run of rows takes one evaluation per row; the bottom outline's coverages
// are those of the top one between the boundaries mirrored about the centre.
class ColumnPieces
{
public:
    void clear() noexcept { count = 0; }
    bool empty() const noexcept { return count == 0; }

    void add (float weight, float y0, float y1)
    {
        const auto group = count / 4, lane = count % 4;

        if (group == groups.size())
            groups.emplace_back();

        EdgeLanes piece;
        piece.setWithLine (y0, y1, 0.0f);
        auto& g = groups[group];
        g.edges.upper[lane] = piece.upper[0];
        g.edges.lower[lane] = piece.lower[0];
        g.edges.halfInverseRise[lane] = piece.halfInverseRise[0];
        g.edges.span[lane] = piece.span[0];
        g.weight[lane] = weight;
        ++count;
    }

    // The part of the column below the outline and above boundary y: the pieces' parts added up
    // one after the other.
    forcedinline float areaBelowAbove (float y) const noexcept
    {
        auto sum = 0.0f;

        for (size_t group = 0, first = 0; first < count; ++group, first += 4)
        {
            const auto& g = groups[group];
            const auto parts = g.weight * g.edges.areaBelowAbove (y);
            sum = first == 0 ? parts[0] : sum + parts[0];

            for (size_t lane = 1; lane < std::min<size_t> (4, count - first); ++lane)
                sum += parts[lane];
        }

        return sum;
    }

private:
    struct Group
    {
        EdgeLanes edges;
        Float4 weight;
    };

    std::vector<Group> groups;
    size_t count = 0;
};

// One segment of the outline: from `start`, `length` long along the unit vector `along`.
struct LineSegment
{
    juce::Point<float> start, along;
    float length = 0.0f;
    float spreadMajor = 1.0f, spreadMinor = 0.0f;  // a pixel's extent across the segment, split in two
    float top = 0.0f, bottom = 0.0f;                // the rows it spans
};

// How much of a pixel a line covers whose band (halfWidth either side of its middle) lies at
// `distance` from the pixel's centre: the band's overlap with the pixel's profile across it,
// which for a line at an angle is the trapezoid of two boxes spreadMajor and spreadMinor wide.
forcedinline float bandCoverage (float distance, float halfWidth, float major, float minor) noexcept
{
    const auto cumulative = [major, minor] (float t) noexcept
    {
        const auto outer = 0.5f * (major + minor), inner = 0.5f * (major - minor);

        if (t <= -outer)
            return 0.0f;

        if (t >= outer)
            return 1.0f;

        if (t < -inner)
            return (t + outer) * (t + outer) / (2.0f * major * minor);

        if (t > inner)
            return 1.0f - (outer - t) * (outer - t) / (2.0f * major * minor);

        return (t + 0.5f * major) / major;
    };

    return cumulative (distance + halfWidth) - cumulative (distance - halfWidth);
}

// The coverage of a pixel (by its centre) by a segment's line: across the segment's length by
// its band, past its ends by the distance from the end (a round join, as near the renderer's
// joins as a pixel shows).
forcedinline float lineCoverage (const LineSegment& segment, juce::Point<float> centre, float halfWidth) noexcept
{
    const auto offset = centre - segment.start;
    const auto along = offset.x * segment.along.x + offset.y * segment.along.y;

    if (along >= 0.0f && along <= segment.length)
    {
        const auto across = std::abs (offset.x * segment.along.y - offset.y * segment.along.x);
        return across >= halfWidth + 0.75f ? 0.0f : bandCoverage (across, halfWidth, segment.spreadMajor, segment.spreadMinor);
    }

    const auto end = along < 0.0f ? segment.start : segment.start + segment.along * segment.length;
    const auto squared = centre.getDistanceSquaredFrom (end);
    return squared >= (halfWidth + 0.5f) * (halfWidth + 0.5f) ? 0.0f : halfWidth + 0.5f - std::sqrt (squared);
}

LineSegment makeSegment (juce::Point<float> from, juce::Point<float> to) noexcept
{
    LineSegment segment;
    segment.start = from;
    segment.length = from.getDistanceFrom (to);
    segment.along = segment.length > 1.0e-6f ? (to - from) / segment.length : juce::Point<float> (1.0f, 0.0f);
    const auto a = std::abs (segment.along.x), b = std::abs (segment.along.y);
    segment.spreadMajor = std::max (a, b);
    segment.spreadMinor = std::min (a, b) < 1.0e-3f ? 1.0e-3f : std::min (a, b);
    segment.top = std::min (from.y, to.y);
    segment.bottom = std::max (from.y, to.y);
    return segment;
}

// What lineCoverage() of a pixel column's pixels takes of a segment, as a field of lanes: the
// segment's own values and those that depend on the column's centre x alone.
enum SegmentField
{
    nearTop, nearBottom,  // the rows within which a pixel's centre counts the segment
    startX, startY, alongX, alongY, length, endX, endY,
    outer, inner, inverseArea, halfMajor, inverseMajor,  // bandCoverage()'s profile
    segmentFieldsInTable,
    offsetAlongX = segmentFieldsInTable, offsetAlongY,   // (x - start x) times along's x and y
    startDistanceX2, endDistanceX2,                      // the squares of x - start x and x - end x
    segmentFieldCount
};

// Four neighbouring segments, lane by lane.
struct SegmentGroup
{
    Float4 fields[segmentFieldCount];

    const Float4& operator[] (SegmentField f) const noexcept { return fields[f]; }
};

// Eight neighbouring segments, lane by lane, for processors with AVX2; the last four of them cover
// nothing where the column's segments end in the first four.
struct SegmentOctet
{
    alignas (32) float fields[segmentFieldCount][8];
};

// The storage a table keeps from one drawing to the next.
struct SegmentStorage
{
    std::vector<float> values;
    std::vector<unsigned char> known;
    std::vector<SegmentGroup> groups;
    std::vector<SegmentOctet> octets;
};

#if defined(__SSE2__)
bool hasAvx2() noexcept
{
    static const bool supported = __builtin_cpu_supports ("avx2");
    return supported;
}

[[gnu::target ("avx2")]] inline __m256 fieldOf (const SegmentOctet& octet, SegmentField f) noexcept
{
    return _mm256_load_ps (octet.fields[f]);
}

// The octets of a column's segments first .. last (in groups of four, as SegmentTable::groupsFor()
// takes them) from the table's fields, `stride` apart, for pixels centred at x.
[[gnu::target ("avx2")]] void gatherOctetsAvx2 (const float* table, size_t stride, int first, int last, float x,
                                                 std::vector<SegmentOctet>& octets)
{
    octets.resize ((size_t) ((last - first) / 8 + 1));
    const auto centre = _mm256_set1_ps (x);
    auto* octet = octets.data();

    for (auto i = (size_t) first; i <= (size_t) last; i += 8, ++octet)
    {
        const auto field = [table, stride, i] (SegmentField f) noexcept { return table + f * stride + i; };

        for (int f = 0; f < segmentFieldsInTable; ++f)
            std::memcpy (octet->fields[f], field ((SegmentField) f), 8 * sizeof (float));

        // (Where only the first four belong to the column, the last four are near no row.)
        if (i + 4 > (size_t) last)
        {
            std::fill_n (&octet->fields[nearTop][4], 4, std::numeric_limits<float>::max());
            std::fill_n (&octet->fields[nearBottom][4], 4, -std::numeric_limits<float>::max());
        }

        const auto offsetX = _mm256_sub_ps (centre, fieldOf (*octet, startX));
        const auto endOffsetX = _mm256_sub_ps (centre, fieldOf (*octet, endX));
        _mm256_store_ps (octet->fields[offsetAlongX], _mm256_mul_ps (offsetX, fieldOf (*octet, alongX)));
        _mm256_store_ps (octet->fields[offsetAlongY], _mm256_mul_ps (offsetX, fieldOf (*octet, alongY)));
        _mm256_store_ps (octet->fields[startDistanceX2], _mm256_mul_ps (offsetX, offsetX));
        _mm256_store_ps (octet->fields[endDistanceX2], _mm256_mul_ps (endOffsetX, endOffsetX));
    }
}

// bandCoverage()'s cumulative profile at t, in eight lanes.
[[gnu::target ("avx2")]] inline __m256 cumulativeAvx2 (__m256 t, const SegmentOctet& g) noexcept
{
    const auto zero = _mm256_setzero_ps(), one = _mm256_set1_ps (1.0f), sign = _mm256_set1_ps (-0.0f);
    const auto outerLanes = fieldOf (g, outer), innerLanes = fieldOf (g, inner), inverse = fieldOf (g, inverseArea);
    const auto risingBase = _mm256_add_ps (t, outerLanes), fallingBase = _mm256_sub_ps (outerLanes, t);
    const auto rising = _mm256_mul_ps (_mm256_mul_ps (risingBase, risingBase), inverse);
    const auto falling = _mm256_sub_ps (one, _mm256_mul_ps (_mm256_mul_ps (fallingBase, fallingBase), inverse));
    const auto middle = _mm256_mul_ps (_mm256_add_ps (t, fieldOf (g, halfMajor)), fieldOf (g, inverseMajor));
    auto c = _mm256_blendv_ps (middle, falling, _mm256_cmp_ps (t, innerLanes, _CMP_GT_OQ));
    c = _mm256_blendv_ps (c, rising, _mm256_cmp_ps (t, _mm256_xor_ps (innerLanes, sign), _CMP_LT_OQ));
    c = _mm256_blendv_ps (c, zero, _mm256_cmp_ps (t, _mm256_xor_ps (outerLanes, sign), _CMP_LE_OQ));
    return _mm256_blendv_ps (c, one, _mm256_cmp_ps (t, outerLanes, _CMP_GE_OQ));
}

// SegmentTable::coverage() of the pixels centred at ys[0] .. ys[pixels - 1] into results, eight
// segments at a time: the same operations lane by lane, so the same coverages.
[[gnu::target ("avx2")]] void coveragesAvx2 (const std::vector<SegmentOctet>& octets, const float* ys, float* results, int pixels,
                                              float half, float radius) noexcept
{
    const auto zero = _mm256_setzero_ps(), sign = _mm256_set1_ps (-0.0f);
    const auto halfWidth = _mm256_set1_ps (half), reach = _mm256_set1_ps (radius);

    for (int i = 0; i < pixels; ++i)
    {
        const auto y = _mm256_set1_ps (ys[i]);
        auto most = zero;

        for (const auto& g : octets)
        {
            const auto near = _mm256_and_ps (_mm256_cmp_ps (y, fieldOf (g, nearTop), _CMP_GT_OQ),
                                             _mm256_cmp_ps (y, fieldOf (g, nearBottom), _CMP_LT_OQ));

            if (_mm256_movemask_ps (near) == 0)
                continue;

            const auto offsetY = _mm256_sub_ps (y, fieldOf (g, startY));
            const auto along = _mm256_add_ps (fieldOf (g, offsetAlongX), _mm256_mul_ps (offsetY, fieldOf (g, alongY)));
            const auto crossed = _mm256_sub_ps (fieldOf (g, offsetAlongY), _mm256_mul_ps (offsetY, fieldOf (g, alongX)));
            const auto across = _mm256_max_ps (crossed, _mm256_xor_ps (crossed, sign));
            const auto band = _mm256_sub_ps (cumulativeAvx2 (_mm256_add_ps (across, halfWidth), g),
                                             cumulativeAvx2 (_mm256_sub_ps (across, halfWidth), g));

            const auto before = _mm256_cmp_ps (along, zero, _CMP_LT_OQ);
            const auto dy = _mm256_sub_ps (y, _mm256_blendv_ps (fieldOf (g, endY), fieldOf (g, startY), before));
            const auto squared = _mm256_add_ps (_mm256_blendv_ps (fieldOf (g, endDistanceX2), fieldOf (g, startDistanceX2), before),
                                                _mm256_mul_ps (dy, dy));
            const auto end = _mm256_max_ps (_mm256_sub_ps (reach, _mm256_sqrt_ps (squared)), zero);

            const auto within = _mm256_and_ps (_mm256_cmp_ps (along, zero, _CMP_GE_OQ), _mm256_cmp_ps (along, fieldOf (g, length), _CMP_LE_OQ));
            most = _mm256_max_ps (most, _mm256_and_ps (_mm256_blendv_ps (end, band, within), near));
        }

        // (Every lane holds zero or more, so the order in which they are compared does not matter.)
        auto m = _mm_max_ps (_mm256_castps256_ps128 (most), _mm256_extractf128_ps (most, 1));
        m = _mm_max_ps (m, _mm_movehl_ps (m, m));
        results[i] = _mm_cvtss_f32 (_mm_max_ss (m, _mm_shuffle_ps (m, m, 1)));
    }
}
#endif

// The top outline's segments, field by field, so that lineCoverage() of four (or eight)
// neighbouring segments runs at once in lanes. Past the last segment the table holds segments
// that cover nothing. Only the columns near steep turns and the closing sides need segments:
// they are worked out when a column first asks for them.
class SegmentTable
{
public:
    SegmentTable (SegmentStorage& storageToUse, int segmentCount, float halfWidth, float nearDistance)
        : storage (storageToUse), count ((size_t) segmentCount), stride (count + 8), radius (halfWidth + 0.5f), half (halfWidth),
          nearRows (nearDistance)
    {
        if (storage.values.size() < segmentFieldsInTable * stride)
            storage.values.resize (segmentFieldsInTable * stride);

        storage.known.assign (stride, 0);
        values = storage.values.data();
    }

    // Makes sure that segments first .. last + 3 are in the table; makeSegmentAt (i) gives segment i.
    template <typename MakeSegment>
    void prepare (int first, int last, MakeSegment&& makeSegmentAt)
    {
        for (auto i = (size_t) first; i <= (size_t) last + 3; ++i)
        {
            if (storage.known[i] != 0)
                continue;

            storage.known[i] = 1;
            const auto real = i < count;
            const auto s = real ? makeSegmentAt ((int) i) : LineSegment();
            const auto major = s.spreadMajor, minor = real ? s.spreadMinor : 1.0f;
            const float fields[segmentFieldsInTable] = { real ? s.top - nearRows : std::numeric_limits<float>::max(),
                                                         real ? s.bottom + nearRows : -std::numeric_limits<float>::max(),
                                                         s.start.x, s.start.y, s.along.x, s.along.y, s.length,
                                                         s.start.x + s.along.x * s.length, s.start.y + s.along.y * s.length,
                                                         0.5f * (major + minor), 0.5f * (major - minor), 1.0f / (2.0f * major * minor),
                                                         0.5f * major, 1.0f / major };

            for (size_t f = 0; f < segmentFieldsInTable; ++f)
                values[f * stride + i] = fields[f];
        }
    }

    // Takes the prepared segments first .. last (and up to three after them, which lie too far
    // from the column to touch it) in groups of four for coverages() of pixels centred at x.
    void takeColumn (int first, int last, float x)
    {
#if defined(__SSE2__)
        if (hasAvx2())
        {
            gatherOctetsAvx2 (values, stride, first, last, x, storage.octets);
            return;
        }
#endif

        auto& groups = storage.groups;
        groups.clear();

        for (auto i = (size_t) first; i <= (size_t) last; i += 4)
        {
            auto& g = groups.emplace_back();

            for (int f = 0; f < segmentFieldsInTable; ++f)
                std::memcpy (&g.fields[f], values + f * stride + i, sizeof (Float4));

            const auto offsetX = x - g[startX], endOffsetX = x - g[endX];
            g.fields[offsetAlongX] = offsetX * g[alongX];
            g.fields[offsetAlongY] = offsetX * g[alongY];
            g.fields[startDistanceX2] = offsetX * offsetX;
            g.fields[endDistanceX2] = endOffsetX * endOffsetX;
        }
    }

    // The largest coverage of each pixel centred at (x, ys[i]) by the line of the column's
    // segments (from takeColumn() at that x), counting only those whose rows lie within
    // `nearRows` of ys[i], into results[i].
    void coverages (const float* ys, float* results, int pixels) const noexcept
    {
#if defined(__SSE2__)
        if (hasAvx2())
        {
            coveragesAvx2 (storage.octets, ys, results, pixels, half, radius);
            return;
        }
#endif

        for (int i = 0; i < pixels; ++i)
            results[i] = coverage (ys[i]);
    }

private:
    SegmentStorage& storage;
    size_t count, stride;
    float* values = nullptr;
    float radius, half, nearRows;

    float coverage (float y) const noexcept
    {
        Float4 most {};
        const Float4 zero {};

        for (const auto& g : storage.groups)
        {
            const auto near = (y > g[nearTop]) & (y < g[nearBottom]);

            if ((near[0] | near[1] | near[2] | near[3]) == 0)
                continue;

            const auto offsetY = y - g[startY];
            const auto along = g[offsetAlongX] + offsetY * g[alongY];
            const auto crossed = g[offsetAlongY] - offsetY * g[alongX];
            const auto across = maxOf (crossed, -crossed);

            // bandCoverage() in lanes.
            const auto cumulative = [&g, zero] (Float4 t) noexcept
            {
                const auto one = zero + 1.0f;
                const auto rising = (t + g[outer]) * (t + g[outer]) * g[inverseArea];
                const auto falling = one - (g[outer] - t) * (g[outer] - t) * g[inverseArea];
                const auto middle = (t + g[halfMajor]) * g[inverseMajor];
                auto c = t < -g[inner] ? rising : (t > g[inner] ? falling : middle);
                c = t <= -g[outer] ? zero : c;
                return t >= g[outer] ? one : c;
            };

            const auto band = cumulative (across + half) - cumulative (across - half);

            // Past an end: by the distance from it.
            const auto before = along < zero;
            const auto dy = y - (before ? g[startY] : g[endY]);
            const auto end = maxOf ((zero + radius) - squareRootOf ((before ? g[startDistanceX2] : g[endDistanceX2]) + dy * dy), zero);

            auto c = (along >= zero) & (along <= g[length]) ? band : end;
            c = near ? c : zero;
            most = maxOf (most, c);
        }

        return std::max (std::max (most[0], most[1]), std::max (most[2], most[3]));
    }
};

// Blends a pixel of an RGB picture from the one behind it with the fill by its coverage by the
// area and then with the line by its coverage by the line.
struct EdgePixelBlender
{
    Float4 fill, line;  // in the order of the pixel's bytes
    float fillOpacity = 1.0f, lineOpacity = 1.0f;

    EdgePixelBlender (juce::Colour fillColour, juce::Colour lineColour) noexcept
        : fillOpacity (fillColour.getFloatAlpha()), lineOpacity (lineColour.getFloatAlpha())
    {
        fill[juce::PixelRGB::indexR] = (float) fillColour.getRed();
        fill[juce::PixelRGB::indexG] = (float) fillColour.getGreen();
        fill[juce::PixelRGB::indexB] = (float) fillColour.getBlue();
        fill[3] = 0.0f;
        line[juce::PixelRGB::indexR] = (float) lineColour.getRed();
        line[juce::PixelRGB::indexG] = (float) lineColour.getGreen();
        line[juce::PixelRGB::indexB] = (float) lineColour.getBlue();
        line[3] = 0.0f;
    }

    forcedinline void blend (juce::uint8* pixel, const juce::uint8* behind, float area, float lineCoverage) const noexcept
    {
        const auto under = fillOpacity * juce::jlimit (0.0f, 1.0f, area);
        const auto over = lineOpacity * juce::jlimit (0.0f, 1.0f, lineCoverage);

        if (under <= 0.0f && over <= 0.0f)
        {
            pixel[0] = behind[0];
            pixel[1] = behind[1];
            pixel[2] = behind[2];
            return;
        }

        const auto back = __builtin_convertvector ((Int4 { behind[0], behind[1], behind[2], 0 }), Float4);
        const auto filled = back + (fill - back) * under;
        // Rounded to the nearest level, within 0 .. 255.
        const auto rounded = minOf (maxOf (filled + (line - filled) * over + 0.5f, Float4 {}), Float4 {} + 255.5f);
        const auto channels = __builtin_convertvector (rounded, Int4);
        pixel[0] = (juce::uint8) channels[0];
        pixel[1] = (juce::uint8) channels[1];
        pixel[2] = (juce::uint8) channels[2];
    }
};

// The top outline across a column that no steep turn is near: at most two straight pieces (the
// trace's points lie more than a pixel apart there), the second of no weight where there is one.
struct TwoPieces
{
    EdgeLanes lanes[2];
    float weight[2] {};

    forcedinline Float4 areaBelowAbove (float y) const noexcept
    {
        return weight[0] * lanes[0].areaBelowAbove (y) + weight[1] * lanes[1].areaBelowAbove (y);
    }
};

// Blends a run of rows at the top edge (`upper`), at the bottom edge, or at both where they meet,
// of a column whose line is the band between the sides of its pieces: each row's coverages are
// the differences between its boundaries' areas. Where the top's and the bottom's lines overlap,
// the renderer adds up their coverage (as it adds up the windings of overlapping outlines at
// their edges). It is inlined, so that the pieces stay in registers while pixels are written.
template <bool upper, bool lower>
forcedinline void blendBandedRows (const TwoPieces& pieces, float width, float mirror, int from, int to, juce::uint8* column, int stride,
                                   const juce::uint8* floorColumn, int floorStride, const EdgePixelBlender& blender) noexcept
{
    if (from >= to)
        return;

    auto* pixel = column + from * stride;
    const auto* behind = floorColumn + from * floorStride;
    auto upperBoundary = upper ? pieces.areaBelowAbove ((float) from) : Float4 {};
    auto mirroredBoundary = lower ? pieces.areaBelowAbove (mirror - (float) from) : Float4 {};

    for (int row = from; row < to; ++row, pixel += stride, behind += floorStride)
    {
        const auto y = (float) row;
        Float4 top {}, bottom {};  // the row's coverages, and the mirrored row's by the top outline

        if constexpr (upper)
        {
            const auto next = pieces.areaBelowAbove (y + 1.0f);
            top = next - upperBoundary;
            upperBoundary = next;
        }

        if constexpr (lower)
        {
            const auto next = pieces.areaBelowAbove (mirror - y - 1.0f);
            bottom = mirroredBoundary - next;
            mirroredBoundary = next;
        }

        // The row lies below the top outline as much as it lies above the bottom one.
        const auto area = upper ? (lower ? top[0] + bottom[0] - width : top[0]) : bottom[0];
        const auto line = (upper ? top[1] - top[2] : 0.0f) + (lower ? bottom[1] - bottom[2] : 0.0f);
        blender.blend (pixel, behind, area, line);
    }
}

// What the drawings of traces and the forecasts of what they write keep from one to the next
// (one of them runs at a time on a thread), so that they allocate nothing once the pictures'
// sizes settle.
struct TraceScratch
{
    std::vector<float> bands;       // TraceOutline's
    std::vector<int> steepBefore;   // TraceOutline's
    SegmentStorage segments;
    ColumnPieces pieces;
    std::vector<std::array<float, 2>> cover;  // an edge run's coverages by the area and the line
    std::vector<float> lineParts;      // an edge run's coverages by the line of each outline, two a row
    std::vector<float> lineCentres;    // the pixels' centres near an outline, and the line's coverages there,
    std::vector<float> lineCoverages;  // each for lineParts[lineSlots[i]]
    std::vector<int> lineSlots;
};

TraceScratch& traceScratch()
{
    thread_local TraceScratch scratch;
    return scratch;
}

// A trace's top outline column by column (the bottom outline mirrors it about the centre), as
// the drawing and the forecast of what a drawing writes both see it: the segments near each
// pixel column, whether a steep one is among them, and the rows the column's edges take.
class TraceOutline
{
public:
    using Trace = MirroredTraceFill::Trace;

    using Column = MirroredTraceFill::OutlineColumn;

    TraceOutline (const Trace& traceToUse, int pictureWidth, int firstRow, int endRow)
        : trace (traceToUse), count (trace.count), step (trace.length / (float) (count - 1)), inverseStep (1.0f / step),
          centre (trace.centre), mirror (2.0f * centre), halfLine (0.5f * trace.lineWidth),
          // How far from a pixel's centre a line may still touch it: half its width and half a
          // pixel's diagonal (the most of the pixel's profile across any line).
          reach (halfLine + 0.71f), columns (juce::jmin (pictureWidth, (int) std::ceil (trace.length))), rowStart (firstRow),
          rowEnd (endRow), bands (traceScratch().bands), steepBefore (traceScratch().steepBefore)
    {
        bands.resize ((size_t) (count - 1));
        steepBefore.resize ((size_t) count);
        steepBefore[0] = 0;

        // Per segment: the half height of its line's band across a column (half the line's width
        // times the secant of its slope), and how many segments before it rise or fall by more than
        // they run (steep ones, whose line reaches into the columns beside them). Where the points
        // lie closer than a pixel, every column counts as steep and takes neither.
        for (int k = 0; k + 1 < count && step >= 1.0f; ++k)
        {
            const auto rise = trace.heights[k + 1] - trace.heights[k];
            const auto slope = rise * inverseStep;
            bands[(size_t) k] = halfLine * std::sqrt (1.0f + slope * slope);
            steepBefore[(size_t) k + 1] = steepBefore[(size_t) k] + (std::abs (rise) > step ? 1 : 0);
        }
    }

    float xOf (int k) const noexcept { return (float) k * trace.length / (float) (count - 1); }

    float heightAt (float x) const noexcept
    {
        const auto u = juce::jlimit (0.0f, (float) (count - 1), x / step);
        const auto k = juce::jmin ((int) u, count - 2);
        return trace.heights[k] + (trace.heights[k + 1] - trace.heights[k]) * (u - (float) k);
    }

    // Calls visit (column) for each column whose nearby points differ from `keptPoints` (those a
    // picture was drawn with; all columns without them). A column's pixels follow from the
    // points of the segments its pixels can touch alone. With `kept` (as many columns as the
    // picture has), the visited columns are built in place in its first ones, as many as returned.
    template <typename Visit>
    forcedinline size_t forEachChangedColumn (const float* keptPoints, Visit&& visit, std::vector<Column>* kept = nullptr) const
    {
        Column local;
        size_t visited = 0;
        // The outline's height at the right side of the column last visited, which is the next one's left.
        auto carriedColumn = -1;
        auto carriedHeight = 0.0f;

        for (int x = 0; x < columns; ++x)
        {
            // (Each visit sets every field the drawing reads for the column's kind.)
            auto& c = kept != nullptr ? (*kept)[visited] : local;
            c.x = x;
            c.left = (float) x;
            c.right = juce::jmin ((float) (x + 1), trace.length);
            c.firstSegment = juce::jlimit (0, count - 2, floorToInt ((c.left + 0.5f - reach) * inverseStep));
            c.lastSegment = juce::jlimit (0, count - 2, floorToInt ((c.left + 0.5f + reach) * inverseStep));

            if (keptPoints != nullptr
                && std::equal (trace.heights + c.firstSegment, trace.heights + c.lastSegment + 2, keptPoints + c.firstSegment))
                continue;

            c.leftHeight = x == carriedColumn ? carriedHeight : heightAt (c.left);
            c.rightHeight = heightAt (c.right);
            carriedHeight = c.rightHeight;
            carriedColumn = x + 1;

            c.nearSides = c.left + 0.5f < reach || c.left + 0.5f > trace.length - reach;
            c.steep = step < 1.0f || steepBefore[(size_t) c.lastSegment + 1] > steepBefore[(size_t) c.firstSegment];

            if (! c.steep && ! c.nearSides)
            {
                // At most one point lies within the column: the outline runs from its left side
                // over that point to its right side, its line the band about it.
                if (c.right - c.left <= 1.0e-4f)
                    continue;

                c.segment = juce::jlimit (0, count - 2, floorToInt (c.left * inverseStep));
                const auto pointX = xOf (c.segment + 1);
                c.pointInside = c.segment + 2 < count && pointX - c.left > 1.0e-4f && c.right - pointX > 1.0e-4f;
                c.topmost = centre - juce::jmax (c.leftHeight, c.rightHeight);
                c.lowest = centre - juce::jmin (c.leftHeight, c.rightHeight);

                if (c.pointInside)
                {
                    const auto pointY = centre - trace.heights[c.segment + 1];
                    const auto band = juce::jmax (bands[(size_t) c.segment], bands[(size_t) c.segment + 1]);
                    c.topmost = juce::jmin (c.topmost, pointY) - band;
                    c.lowest = juce::jmax (c.lowest, pointY) + band;
                }
                else
                {
                    const auto band = bands[(size_t) c.segment];
                    c.topmost -= band;
                    c.lowest += band;
                }

                setRows (c, 0.0f);
            }
            else
            {
                // The rows the segments near the column may touch.
                c.topmost = centre - trace.heights[c.firstSegment];
                c.lowest = c.topmost;

                for (int k = c.firstSegment + 1; k <= c.lastSegment + 1; ++k)
                {
                    c.topmost = std::min (c.topmost, centre - trace.heights[k]);
                    c.lowest = std::max (c.lowest, centre - trace.heights[k]);
                }

                setRows (c, reach);
            }

            visit (c);
            ++visited;
        }

        return visited;
    }

    const Trace& trace;
    const int count;
    const float step, inverseStep, centre, mirror, halfLine, reach;
    const int columns, rowStart, rowEnd;
    std::vector<float>& bands;
    std::vector<int>& steepBefore;

private:
    // The column's rows from those its outline may touch, `extra` beyond topmost .. lowest, all
    // within rowStart .. rowEnd - 1.
    forcedinline void setRows (Column& c, float extra) const noexcept
    {
        const auto upperStart = juce::jmax (rowStart, floorToInt (c.topmost - extra));
        const auto upperEnd = juce::jmin (rowEnd, ceilToInt (c.lowest + extra));
        const auto lowerStart = juce::jmax (rowStart, floorToInt (mirror - c.lowest - extra));
        const auto lowerEnd = juce::jmin (rowEnd, ceilToInt (mirror - c.topmost + extra));
        c.allEdges = upperEnd >= lowerStart || c.nearSides;
        c.rows = { upperStart, c.allEdges ? lowerEnd : upperEnd, c.allEdges ? lowerEnd : lowerStart, lowerEnd };

        for (size_t i = 1; i < c.rows.size(); ++i)
            c.rows[i] = juce::jmax (c.rows[i], c.rows[i - 1]);
    }
};

// The rows a column's drawing over the picture of the last one writes, as two ranges: from where
// its edges begin, before or now, to where they end; all of them where the last drawing drew none.
forcedinline std::array<int, 4> rowsWrittenOver (const std::array<int, 4>& before, const std::array<int, 4>& now, int rowStart, int rowEnd) noexcept
{
    auto written = before[0] < before[3]
                       ? std::array<int, 4> { std::min (before[0], now[0]), std::max (before[1], now[1]), std::min (before[2], now[2]),
                                              std::max (before[3], now[3]) }
                       : std::array<int, 4> { now[0], now[3], now[3], now[3] };

    for (auto& row : written)
        row = juce::jlimit (rowStart, rowEnd, row);

    return written;
}
} // namespace

bool MirroredTraceFill::Drawn::hasPlanFor (const Trace& trace, int pictureWidth, int rowStart, int rowEnd) const noexcept
{
    const std::array<float, 6> geometry { trace.length, trace.centre, trace.lineWidth, (float) pictureWidth, (float) rowStart, (float) rowEnd };
    return ! plannedPoints.empty() && plannedPoints.size() == (size_t) trace.count && geometry == plannedFor
           && std::equal (plannedPoints.begin(), plannedPoints.end(), trace.heights);
}

void MirroredTraceFill::findRowsToWrite (const Trace& trace, int pictureWidth, int rowStart, int rowEnd,
                                         std::vector<std::array<int, 4>>& written)
{
    written.clear();
    auto* const drawn = trace.drawn;

    if (drawn != nullptr)
        drawn->forgetPlan();

    if (trace.count < 2 || trace.length <= 0.0f || rowStart >= rowEnd)
        return;

    const TraceOutline outline (trace, pictureWidth, rowStart, rowEnd);
    written.assign ((size_t) juce::jmax (outline.columns, 0), {});

    // As draw() sets them up: a picture of unknown columns is drawn whole.
    const auto rowsKnown = drawn != nullptr && drawn->rows.size() >= written.size();
    const auto keptPoints = rowsKnown && drawn->heights.size() == (size_t) trace.count ? drawn->heights.data() : nullptr;

    if (! rowsKnown)
    {
        outline.forEachChangedColumn (keptPoints, [&] (const OutlineColumn& c)
        {
            written[(size_t) c.x] = rowsWrittenOver ({}, c.rows, rowStart, rowEnd);
        });

        return;
    }

    // The drawing of these very points over this picture takes the columns from here.
    if (drawn->plannedColumns.size() < written.size())
        drawn->plannedColumns.resize (written.size());

    drawn->written.assign (written.size(), {});
    drawn->plannedCount = outline.forEachChangedColumn (keptPoints, [&] (const OutlineColumn& c)
    {
        written[(size_t) c.x] = drawn->written[(size_t) c.x] = rowsWrittenOver (drawn->rows[(size_t) c.x], c.rows, rowStart, rowEnd);
    }, &drawn->plannedColumns);
    drawn->plannedPoints.assign (trace.heights, trace.heights + trace.count);
    drawn->plannedFor = { trace.length, trace.centre, trace.lineWidth, (float) pictureWidth, (float) rowStart, (float) rowEnd };
}

void MirroredTraceFill::draw (juce::Image& picture, int rowStart, int rowEnd, const Trace& trace)
{
    jassert (picture.getFormat() == juce::Image::RGB);

    if (trace.count < 2 || trace.length <= 0.0f)
        return;

    rowStart = juce::jmax (rowStart, 0);
    rowEnd = juce::jmin (rowEnd, picture.getHeight());

    if (rowStart >= rowEnd)
        return;

    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readWrite);
    std::optional<juce::Image::BitmapData> floor;

    if (trace.floor != nullptr)
        floor.emplace (*trace.floor, juce::Image::BitmapData::readOnly);

    const auto* floorPixels = floor ? &*floor : nullptr;
    const TraceOutline outline (trace, pixels.width, rowStart, rowEnd);
    const auto count = trace.count;
    const auto step = outline.step;
    const auto centre = outline.centre;
    const auto mirror = outline.mirror;
    const auto halfLine = outline.halfLine;
    const auto reach = outline.reach;
    const auto columns = outline.columns;
    const auto& bands = outline.bands;
    const auto xOf = [&outline] (int k) { return outline.xOf (k); };

    // The top outline's segments and the two closing sides.
    auto& scratch = traceScratch();
    SegmentTable segments (scratch.segments, count - 1, halfLine, reach);
    const auto segmentAt = [&] (int k)
    {
        return makeSegment ({ xOf (k), centre - trace.heights[k] }, { xOf (k + 1), centre - trace.heights[k + 1] });
    };
    const LineSegment sides[] = { makeSegment ({ 0.0f, centre - trace.heights[0] }, { 0.0f, centre + trace.heights[0] }),
                                  makeSegment ({ trace.length, centre - trace.heights[count - 1] },
                                               { trace.length, centre + trace.heights[count - 1] }) };

    // The fill as the renderer blends it where it covers a pixel whole (premultiplied, then the
    // pixel times the rest of 256), and as fractions for the pixels at its edges.
    const auto fillAlpha = (int) trace.fill.getAlpha();
    const auto premultiplied = [fillAlpha] (juce::uint8 c) { return (c * fillAlpha + 0x7f) >> 8; };
    std::array<int, 3> insideFill {};
    insideFill[juce::PixelRGB::indexR] = premultiplied (trace.fill.getRed());
    insideFill[juce::PixelRGB::indexG] = premultiplied (trace.fill.getGreen());
    insideFill[juce::PixelRGB::indexB] = premultiplied (trace.fill.getBlue());
    const EdgePixelBlender blender (trace.fill, trace.line);

    auto& pieces = scratch.pieces;
    auto& cover = scratch.cover;

    const auto rows = (size_t) (rowEnd - rowStart);

    if (cover.size() < rows)
    {
        cover.resize (rows);
        scratch.lineParts.resize (2 * rows);
        scratch.lineCentres.resize (2 * rows);
        scratch.lineCoverages.resize (2 * rows);
        scratch.lineSlots.resize (2 * rows);
    }
    auto* const drawn = trace.drawn;
    // The columns a forecast worked out for these very points over this picture (it also noted the
    // rows their drawing writes), or a walk.
    const auto planned = drawn != nullptr && drawn->hasPlanFor (trace, pixels.width, rowStart, rowEnd);

    if (drawn != nullptr && ! planned)
    {
        if (drawn->rows.size() < (size_t) columns)
        {
            drawn->rows.resize ((size_t) columns);
            drawn->heights.clear();
        }

        drawn->written.assign ((size_t) columns, {});
    }

    const auto keptPoints = drawn != nullptr && drawn->heights.size() == (size_t) count ? drawn->heights.data() : nullptr;
    const auto stride = pixels.lineStride;
    const auto floorStride = floorPixels != nullptr ? floorPixels->lineStride : pixels.lineStride;

    const auto drawColumn = [&] (const OutlineColumn& c)
    {
        const auto left = c.left, right = c.right;
        const auto& now = c.rows;
        auto* const column = pixels.getPixelPointer (c.x, 0);
        const auto* const floorColumn = floorPixels != nullptr ? floorPixels->getPixelPointer (c.x, 0) : column;

        if (! c.steep && ! c.nearSides)
        {
            // The area's pieces run from the column's left side over the point inside it to its
            // right side (one piece where there is none), and the line is the band about them. A
            // piece's edges run from y0 to y1.
            TwoPieces across;
            const auto width = right - left;
            const auto setPiece = [&across] (int i, float weight, float y0, float y1, float band)
            {
                across.lanes[i].setWithLine (y0, y1, band);
                across.weight[i] = weight;
            };

            if (c.pointInside)
            {
                const auto pointX = xOf (c.segment + 1);
                const auto pointY = centre - trace.heights[c.segment + 1];
                setPiece (0, pointX - left, centre - c.leftHeight, pointY, bands[(size_t) c.segment]);
                setPiece (1, right - pointX, pointY, centre - c.rightHeight, bands[(size_t) c.segment + 1]);
            }
            else
            {
                const auto band = bands[(size_t) c.segment];
                setPiece (0, width, centre - c.leftHeight, centre - c.rightHeight, band);
                setPiece (1, 0.0f, centre - c.leftHeight, centre - c.rightHeight, band);
            }

            if (c.allEdges)
            {
                blendBandedRows<true, true> (across, width, mirror, now[0], now[1], column, stride, floorColumn, floorStride, blender);
                blendBandedRows<true, true> (across, width, mirror, now[2], now[3], column, stride, floorColumn, floorStride, blender);
            }
            else
            {
                blendBandedRows<true, false> (across, width, mirror, now[0], now[1], column, stride, floorColumn, floorStride, blender);
                blendBandedRows<false, true> (across, width, mirror, now[2], now[3], column, stride, floorColumn, floorStride, blender);
            }
        }
        else
        {
            // The area's pieces across the column: from its left side over each point within
            // it to its right side. The line follows from the segments near the column.
            pieces.clear();
            auto previousX = left, previousHeight = c.leftHeight;
            auto width = 0.0f;

            const auto addPiece = [&] (float toX, float toHeight)
            {
                const auto weight = toX - previousX;

                if (weight > 1.0e-4f)
                {
                    pieces.add (weight, centre - previousHeight, centre - toHeight);
                    width += weight;
                }

                previousX = toX;
                previousHeight = toHeight;
            };

            for (auto k = floorToInt (left / step) + 1; k < count && xOf (k) < right; ++k)
                addPiece (xOf (k), trace.heights[k]);

            addPiece (right, c.rightHeight);

            if (pieces.empty())
                return;

            const auto firstSegment = c.firstSegment, lastSegment = c.lastSegment;
            const auto topmost = c.topmost, lowest = c.lowest;
            segments.prepare (firstSegment, lastSegment, segmentAt);
            segments.takeColumn (firstSegment, lastSegment, left + 0.5f);
            // The coverages of a run of rows at the top edge (`upper`), at the bottom edge, or
            // at both where they meet, into `cover`, as blendBandedRows() finds them but for
            // the line; then the run's pixels.
            const auto blendEdgeRows = [&]<bool upper, bool lower> (int from, int to)
            {
                if (from >= to)
                    return;

                auto upperBoundary = upper ? pieces.areaBelowAbove ((float) from) : 0.0f;
                auto mirroredBoundary = lower ? pieces.areaBelowAbove (mirror - (float) from) : 0.0f;
                auto* out = cover.data();
                const auto middle = left + 0.5f;

                // Within one outline the nearest segment counts (none beyond `reach` of the
                // segments' rows): the pixels' centres by the outlines they lie near, and per row
                // the line's coverage by the top outline and by the bottom one.
                const auto nearOutline = [&] (float centreY) { return centreY > topmost - reach && centreY < lowest + reach; };
                auto* const lineParts = scratch.lineParts.data();
                auto* const centres = scratch.lineCentres.data();
                auto* const slots = scratch.lineSlots.data();
                auto nearCount = 0;

                for (int row = from; row < to; ++row, ++out)
                {
                    const auto y = (float) row;
                    auto top = 0.0f, bottom = 0.0f;

                    if constexpr (upper)
                    {
                        const auto next = pieces.areaBelowAbove (y + 1.0f);
                        top = next - upperBoundary;
                        upperBoundary = next;
                    }

                    if constexpr (lower)
                    {
                        const auto next = pieces.areaBelowAbove (mirror - y - 1.0f);
                        bottom = mirroredBoundary - next;
                        mirroredBoundary = next;
                    }

                    (*out)[0] = upper ? (lower ? top + bottom - width : top) : bottom;

                    const auto part = 2 * (row - from);
                    lineParts[part] = lineParts[part + 1] = 0.0f;

                    if (upper && nearOutline (y + 0.5f))
                    {
                        centres[nearCount] = y + 0.5f;
                        slots[nearCount++] = part;
                    }

                    if (lower && nearOutline (mirror - y - 0.5f))
                    {
                        centres[nearCount] = mirror - y - 0.5f;
                        slots[nearCount++] = part + 1;
                    }
                }

                auto* const nearCoverages = scratch.lineCoverages.data();
                segments.coverages (centres, nearCoverages, nearCount);

                for (int i = 0; i < nearCount; ++i)
                    lineParts[slots[i]] = nearCoverages[i];

                for (int row = from; row < to; ++row)
                {
                    const auto part = 2 * (row - from);
                    auto line = lineParts[part] + lineParts[part + 1];

                    // The closing sides join the outlines at the corners: they cover what the
                    // outlines leave of the pixel as much as the rest of it (a side further
                    // across than the line's reach covers nothing).
                    if (c.nearSides)
                        for (const auto& side : sides)
                            if (std::abs (side.start.x - middle) < halfLine + 0.75f)
                                line += (1.0f - juce::jmin (line, 1.0f)) * lineCoverage (side, { middle, (float) row + 0.5f }, halfLine);

                    cover[(size_t) (row - from)][1] = line;
                }

                auto* pixel = column + from * stride;
                const auto* behind = floorColumn + from * floorStride;

                for (const auto* coverage = cover.data(); coverage < out; ++coverage, pixel += stride, behind += floorStride)
                    blender.blend (pixel, behind, (*coverage)[0], (*coverage)[1]);
            };

            if (c.allEdges)
            {
                blendEdgeRows.template operator()<true, true> (now[0], now[1]);
                blendEdgeRows.template operator()<true, true> (now[2], now[3]);
            }
            else
            {
                blendEdgeRows.template operator()<true, false> (now[0], now[1]);
                blendEdgeRows.template operator()<false, true> (now[2], now[3]);
            }
        }

        // Rows inside the area, blended with the fill alone, and rows given back to the floor;
        // both only within rowStart .. rowEnd - 1.
        const auto blendInsideRows = [&] (int from, int to)
        {
            from = juce::jmax (from, rowStart);
            to = juce::jmin (to, rowEnd);
            const auto rest = 256 - fillAlpha;
            auto* pixel = column + from * stride;
            const auto* behind = floorColumn + from * floorStride;

            for (int row = from; row < to; ++row, pixel += stride, behind += floorStride)
                for (int channel = 0; channel < 3; ++channel)
                    pixel[channel] = (juce::uint8) juce::jmin (255, insideFill[(size_t) channel] + ((behind[channel] * rest) >> 8));
        };

        const auto restoreRows = [&] (int from, int to)
        {
            from = juce::jmax (from, rowStart);
            to = juce::jmin (to, rowEnd);
            auto* pixel = column + from * stride;
            const auto* behind = floorColumn + from * floorStride;

            for (int row = from; row < to; ++row, pixel += stride, behind += floorStride)
                std::memcpy (pixel, behind, 3);
        };

        if (drawn == nullptr)
        {
            blendInsideRows (now[1], now[2]);
            return;
        }

        // Over the last drawing: the rows inside before and now keep their pixels,
        // those outside now that were drawn before go back to the floor.
        auto& before = drawn->rows[(size_t) c.x];
        if (! planned)
            drawn->written[(size_t) c.x] = rowsWrittenOver (before, now, rowStart, rowEnd);

        // (Most ticks move an outline by a row or less: most of these runs are empty.)
        if (before[1] < before[2])
        {
            if (now[1] < before[1])
                blendInsideRows (now[1], juce::jmin (now[2], before[1]));

            if (before[2] < now[2])
                blendInsideRows (juce::jmax (now[1], before[2]), now[2]);
        }
        else if (now[1] < now[2])
        {
            blendInsideRows (now[1], now[2]);
        }

        if (before[0] < now[0])
            restoreRows (before[0], std::min (before[3], now[0]));

        if (now[3] < before[3])
            restoreRows (std::max (before[0], now[3]), before[3]);

        before = now;
    };

    if (planned)
        for (size_t i = 0; i < drawn->plannedCount; ++i)
            drawColumn (drawn->plannedColumns[i]);
    else
        outline.forEachChangedColumn (keptPoints, drawColumn);

    if (drawn != nullptr)
    {
        drawn->heights.assign (trace.heights, trace.heights + count);
        drawn->forgetPlan();
    }
}
} // namespace orbantis
