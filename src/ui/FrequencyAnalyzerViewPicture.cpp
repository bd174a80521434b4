// The SPECTRUM view's picture: the panel, the Bark bars and the anti-aliased traces written
// straight into the pixels of its opaque image, and the rows above the graph that keep the panel
// colour. The view's analysis, ticks, settings and paint live in FrequencyAnalyzerView.cpp.
#include "ui/FrequencyAnalyzerView.h"

#include "ui/EdgeLanes.h"
#include "ui/OrbantisLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
 #include <emmintrin.h>
#endif

namespace orbantis
{
namespace
{
// Half the line width of the peak-hold, left and right traces, in that order.
constexpr std::array<float, 3> kTraceHalfWidths { 0.55f * 0.5f, 1.05f * 0.5f, 0.95f * 0.5f };
constexpr size_t kPeakTrace = 0, kLeftTrace = 1, kRightTrace = 2;
constexpr float kWidestTraceHalfWidth = std::max ({ kTraceHalfWidths[0], kTraceHalfWidths[1], kTraceHalfWidths[2] });

// Mixes `over` into an 8-bit channel with an alpha in 16.16 fixed point (0 .. 65536), rounded.
juce::uint8 mixChannel (int under, int over, int alpha) noexcept
{
    return (juce::uint8) (under + (((over - under) * alpha + 32768) >> 16));
}

void mixPixel (juce::PixelRGB& pixel, int red, int green, int blue, int alpha) noexcept
{
    pixel.setARGB (255, mixChannel (pixel.getRed(), red, alpha), mixChannel (pixel.getGreen(), green, alpha), mixChannel (pixel.getBlue(), blue, alpha));
}

// Lowers nearest[row] for the rows rowFrom .. rowTo - 1 of the pixel column centred at x to each
// pixel centre's squared distance from the segment (sx, sy) + t (dx, dy), 0 <= t <= 1, where that
// is nearer. inverse is 1 / (dx^2 + dy^2). Four rows at a time where the processor can (up to three
// rows past rowTo then, which nearest must have room for); every row gets the same value either way.
void measureSquaredDistances (float sx, float sy, float dx, float dy, float inverse, float x, float* nearest, int rowFrom, int rowTo)
{
    const auto across = (x - sx) * dx;

#if defined(__SSE2__)
    const auto across4 = _mm_set1_ps (across), sx4 = _mm_set1_ps (sx), sy4 = _mm_set1_ps (sy), dx4 = _mm_set1_ps (dx),
               dy4 = _mm_set1_ps (dy), inverse4 = _mm_set1_ps (inverse), x4 = _mm_set1_ps (x), zero = _mm_setzero_ps(),
               one = _mm_set1_ps (1.0f);
    auto y = _mm_add_ps (_mm_cvtepi32_ps (_mm_setr_epi32 (rowFrom, rowFrom + 1, rowFrom + 2, rowFrom + 3)), _mm_set1_ps (0.5f));

    for (int row = rowFrom; row < rowTo; row += 4, y = _mm_add_ps (y, _mm_set1_ps (4.0f)))
    {
        const auto along = _mm_min_ps (_mm_max_ps (_mm_mul_ps (_mm_add_ps (across4, _mm_mul_ps (_mm_sub_ps (y, sy4), dy4)), inverse4), zero), one);
        const auto ex = _mm_sub_ps (_mm_add_ps (sx4, _mm_mul_ps (along, dx4)), x4);
        const auto ey = _mm_sub_ps (_mm_add_ps (sy4, _mm_mul_ps (along, dy4)), y);
        const auto squared = _mm_add_ps (_mm_mul_ps (ex, ex), _mm_mul_ps (ey, ey));
        _mm_storeu_ps (nearest + row, _mm_min_ps (_mm_loadu_ps (nearest + row), squared));
    }
#else
    for (int row = rowFrom; row < rowTo; ++row)
    {
        const auto y = (float) row + 0.5f;
        const auto along = std::min (std::max ((across + (y - sy) * dy) * inverse, 0.0f), 1.0f);
        const auto ex = sx + along * dx - x, ey = sy + along * dy - y;
        nearest[row] = std::min (nearest[row], ex * ex + ey * ey);
    }
#endif
}

// A trace's opacity over the pixels of the rows firstRow .. endRow - 1, from their centres'
// squared distances from its line: alpha times the part of the pixel the line covers, 0 where it
// covers none, in 16.16 fixed point. Four rows at a time where the processor can (both arrays need
// room for three more).
void findTraceCoverage (const float* nearestSquared, int* coverage, int firstRow, int endRow, float halfWidth, float alpha)
{
    const auto outerEdge = halfWidth + 0.5f, width = 2.0f * halfWidth, fixedAlpha = alpha * 65536.0f;

#if defined(__SSE2__)
    const auto outerEdge4 = _mm_set1_ps (outerEdge), width4 = _mm_set1_ps (width), alpha4 = _mm_set1_ps (fixedAlpha),
               zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);

    for (int row = firstRow; row < endRow; row += 4)
    {
        const auto covered = _mm_min_ps (_mm_sub_ps (outerEdge4, _mm_sqrt_ps (_mm_loadu_ps (nearestSquared + row))), width4);
        const auto share = _mm_and_ps (_mm_cmpgt_ps (covered, zero), _mm_mul_ps (alpha4, _mm_min_ps (covered, one)));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (coverage + row), _mm_cvttps_epi32 (share));
    }
#else
    for (int row = firstRow; row < endRow; ++row)
    {
        const auto covered = std::min (outerEdge - std::sqrt (nearestSquared[row]), width);
        coverage[row] = covered > 0.0f ? (int) (fixedAlpha * std::min (covered, 1.0f)) : 0;
    }
#endif
}
} // namespace

// The highest pixel row the graph can touch between fromX and toX (in the view's pixels): a bar's
// top, or a shown trace's highest value with its anti-aliased reach (a row to spare). Above it the
// picture holds only the panel colour there.
int SpectrumAnalyzerComponent::findPictureTopRow (const Graph& graph, float scale, float fromX, float toX) const
{
    auto top = findTraceTop (graph, fromX, toX);

    for (const auto& bar : bars)
        if (bar.area.getRight() > fromX - 1.0f && bar.area.getX() < toX + 1.0f)
            top = std::min (top, bar.area.getY());

    return toPictureTopRow (top, scale);
}

// The highest point (in the view's pixels) a shown trace reaches between fromX and toX.
float SpectrumAnalyzerComponent::findTraceTop (const Graph& graph, float fromX, float toX) const
{
    // The columns whose values reach into the range: the traces' segments from them and their
    // lines' width, with a column to spare on each side.
    const auto last = (float) (graph.columns - 1);
    const auto margin = kWidestTraceHalfWidth + 2.0f * graph.width / last;
    const auto firstColumn = (size_t) juce::jlimit (0.0f, last, std::floor ((fromX - margin - graph.x0) * last / graph.width));
    const auto endColumn = (size_t) juce::jlimit (0.0f, last, std::ceil ((toX + margin - graph.x0) * last / graph.width)) + 1;
    auto highestValue = displayMinDb;
    const auto takeHighest = [&] (bool shown, const std::vector<float>& values)
    {
        if (shown && values.size() >= endColumn)
            highestValue = std::max (highestValue, *std::max_element (values.begin() + (std::ptrdiff_t) firstColumn, values.begin() + (std::ptrdiff_t) endColumn));
    };

    takeHighest (showPeakHold, renderedPeak);
    takeHighest (showLeft && renderStyle != barkStyle, renderedLeft);
    takeHighest (showRight && renderStyle != barkStyle, renderedRight);
    return valueToY (graph, highestValue);
}

// The picture's row above the anti-aliased reach of a line whose top is at `top` (a row to spare).
int SpectrumAnalyzerComponent::toPictureTopRow (float top, float scale) noexcept
{
    const auto reach = kWidestTraceHalfWidth * scale + 0.5f;
    return std::max (0, (int) std::floor (top * scale - reach - 0.5f) - 1);
}

void SpectrumAnalyzerComponent::renderPicture (const Graph& graph, bool drawsGraph, float scale)
{
    const juce::Image::BitmapData pixels (picture, juce::Image::BitmapData::readWrite);
    const auto panel = OrbantisLookAndFeel::bgPanel;
    const float panelRed = panel.getRed(), panelGreen = panel.getGreen(), panelBlue = panel.getBlue();
    const auto rowBytes = (size_t) (pixels.width * pixels.pixelStride);

    if (panelRow.size() != rowBytes || pictureFill != panel)
    {
        panelRow.resize (rowBytes);

        for (int x = 0; x < pixels.width; ++x)
            reinterpret_cast<juce::PixelRGB*> (panelRow.data() + x * pixels.pixelStride)->setARGB (255, panel.getRed(), panel.getGreen(), panel.getBlue());

        pictureFill = panel;
        pictureTopRow = 0;
    }

    // The rows above this picture's graph and the last one's hold the panel colour already.
    const int topRow = drawsGraph ? std::min (findPictureTopRow (graph, scale, graph.x0 - 1.0f, graph.right() + 1.0f), pixels.height) : pixels.height;

    for (int y = std::min (topRow, pictureTopRow); y < pixels.height; ++y)
        std::memcpy (pixels.getLinePointer (y), panelRow.data(), rowBytes);

    pictureTopRow = topRow;

    if (! drawsGraph)
        return;

    struct Trace
    {
        const std::vector<float>* values;
        juce::Colour colour;
        size_t kind;
    };

    std::array<Trace, 3> traces;
    int numTraces = 0;

    if (showPeakHold)
        traces[(size_t) numTraces++] = { &renderedPeak, OrbantisLookAndFeel::ink.withAlpha ((juce::uint8) 0x1F), kPeakTrace };

    if (showLeft && renderStyle != barkStyle)
        traces[(size_t) numTraces++] = { &renderedLeft, getLeftTraceColour(), kLeftTrace };

    if (showRight && renderStyle != barkStyle)
        traces[(size_t) numTraces++] = { &renderedRight, getRightTraceColour().withAlpha ((juce::uint8) 0xE6), kRightTrace };

    // The outline the bars are cut at (in BOTH style): the highest shown trace of each column.
    const bool both = renderStyle == bothStyles;
    const auto last = (float) (graph.columns - 1);
    const auto columnAt = [&graph, last] (float x) { return juce::jlimit (0.0f, last, (x - graph.x0) * last / graph.width); };
    const auto outlineAt = [&] (float column)
    {
        const auto i = std::min ((int) column, graph.columns - 2);
        const auto fraction = column - (float) i;
        const auto topOf = [&] (int c)
        {
            auto top = graph.bottom();

            if (showLeft)
                top = std::min (top, valueToY (graph, renderedLeft[(size_t) c]));

            if (showRight)
                top = std::min (top, valueToY (graph, renderedRight[(size_t) c]));

            if (! showLeft && ! showRight && showPeakHold)
                top = valueToY (graph, renderedPeak[(size_t) c]);

            return top;
        };
        const auto a = topOf (i);
        return a + fraction * (topOf (i + 1) - a);
    };

    const auto blend = [] (juce::PixelRGB& pixel, float red, float green, float blue, float alpha)
    {
        const auto mix = [alpha] (juce::uint8 under, float over) { return (juce::uint8) ((float) under + (over - (float) under) * alpha + 0.5f); };
        pixel.setARGB (255, mix (pixel.getRed(), red), mix (pixel.getGreen(), green), mix (pixel.getBlue(), blue));
    };

    const auto fixed = [] (float value) { return (int) (value * 65536.0f); };
    rampRuns.clear();
    rampFromRow.resize ((size_t) pixels.width);
    rampColours.resize ((size_t) pixels.height);
    size_t barIndex = 0;

    for (int px = 0; px < pixels.width; ++px)
    {
        const auto left = (float) px / scale, right = (float) (px + 1) / scale, centre = 0.5f * (left + right);
        auto* pixelColumn = pixels.getPixelPointer (px, 0);
        const auto pixelAt = [pixelColumn, &pixels] (int row) -> juce::PixelRGB& { return *reinterpret_cast<juce::PixelRGB*> (pixelColumn + row * pixels.lineStride); };

        // The Bark bars over the column (two where one ends within it): each one's alpha falls
        // linearly from its top to its bottom; a highlight lies along its top.
        while (barIndex < bars.size() && bars[barIndex].area.getRight() <= left)
            ++barIndex;

        bool columnHasBar = false;
        // The outline at the column's centre, worked out once for all its bars.
        const auto outline = both && barIndex < bars.size() && bars[barIndex].area.getX() < right ? outlineAt (columnAt (centre)) * scale : 0.0f;

        for (auto index = barIndex; index < bars.size() && bars[index].area.getX() < right; ++index)
        {
            const auto& bar = bars[index];
            const auto coverage = juce::jlimit (0.0f, 1.0f, (std::min (right, bar.area.getRight()) - std::max (left, bar.area.getX())) * scale);

            if (coverage <= 0.0f)
                continue;

            const auto top = bar.area.getY() * scale, bottom = bar.area.getBottom() * scale;
            const auto cut = both ? std::max (top, outline) : top;
            const auto highlightBottom = top + std::min (bar.area.getHeight(), 1.35f) * scale;
            const auto alphaStep = (bar.alphaBottom - bar.alphaTop) / std::max (bottom - top, 1.0e-3f);
            const float red = bar.colour.getRed(), green = bar.colour.getGreen(), blue = bar.colour.getBlue();
            const int firstRow = std::max (0, (int) std::floor (cut));
            const int endRow = std::min (pixels.height, (int) std::ceil (bottom));

            const auto blendRow = [&] (int row)
            {
                const auto y = (float) row;
                const auto rowCoverage = coverage * juce::jlimit (0.0f, 1.0f, std::min (y + 1.0f, bottom) - std::max (y, cut));
                auto& pixel = pixelAt (row);
                blend (pixel, red, green, blue, rowCoverage * (bar.alphaTop + alphaStep * (y + 0.5f - top)));

                if (y < highlightBottom)
                    blend (pixel, red, green, blue,
                           coverage * 0.78f * bar.alphaTop * juce::jlimit (0.0f, 1.0f, std::min (y + 1.0f, highlightBottom) - std::max (y, cut)));
            };

            // Rows the bar covers whole, along the ramp in 16.16 fixed point, a step per row.
            const int wholeFrom = std::clamp ((int) std::ceil (std::max (cut, highlightBottom)), firstRow, endRow);
            const int wholeTo = std::clamp ((int) std::floor (bottom), wholeFrom, endRow);

            for (int row = firstRow; row < wholeFrom; ++row)
                blendRow (row);

            for (int row = wholeTo; row < endRow; ++row)
                blendRow (row);

            const bool overPanel = ! columnHasBar;
            const bool aloneInColumn = overPanel && coverage == 1.0f && (index + 1 == bars.size() || bars[index + 1].area.getX() >= right);
            columnHasBar = true;

            if (aloneInColumn)
            {
                // Its ramp over the panel is written with the run of such columns, below.
                rampFromRow[(size_t) px] = wholeFrom;

                if (! rampRuns.empty() && rampRuns.back().bar == index && rampRuns.back().endColumn == px)
                    ++rampRuns.back().endColumn;
                else
                    rampRuns.push_back ({ index, px, px + 1 });

                continue;
            }

            // Over the panel (the first bar of the column) the colour itself is a ramp; over
            // another bar's pixels each is mixed with the ramp's alpha.
            const auto alpha = coverage * (bar.alphaTop + alphaStep * ((float) wholeFrom + 0.5f - top));
            const auto step = coverage * alphaStep;
            auto* pixel = pixelColumn + wholeFrom * pixels.lineStride;

            if (overPanel)
            {
                int r = fixed (panelRed + (red - panelRed) * alpha + 0.5f), dr = fixed ((red - panelRed) * step);
                int gr = fixed (panelGreen + (green - panelGreen) * alpha + 0.5f), dg = fixed ((green - panelGreen) * step);
                int b = fixed (panelBlue + (blue - panelBlue) * alpha + 0.5f), db = fixed ((blue - panelBlue) * step);

                for (int row = wholeFrom; row < wholeTo; ++row, pixel += pixels.lineStride, r += dr, gr += dg, b += db)
                    reinterpret_cast<juce::PixelRGB*> (pixel)->setARGB (255, (juce::uint8) (r >> 16), (juce::uint8) (gr >> 16), (juce::uint8) (b >> 16));
            }
            else
            {
                const int overRed = bar.colour.getRed(), overGreen = bar.colour.getGreen(), overBlue = bar.colour.getBlue();
                int a = fixed (alpha);
                const int da = fixed (step);

                for (int row = wholeFrom; row < wholeTo; ++row, pixel += pixels.lineStride, a += da)
                    mixPixel (*reinterpret_cast<juce::PixelRGB*> (pixel), overRed, overGreen, overBlue, a);
            }
        }
    }

    // The ramps of columns inside one bar: one colour per row for the whole run, written in each
    // column from where its ramp begins (the outline may cut it lower in some columns).
    for (const auto& run : rampRuns)
    {
        const auto& bar = bars[run.bar];
        const auto top = bar.area.getY() * scale, bottom = bar.area.getBottom() * scale;
        const auto alphaStep = (bar.alphaBottom - bar.alphaTop) / std::max (bottom - top, 1.0e-3f);
        const float red = bar.colour.getRed(), green = bar.colour.getGreen(), blue = bar.colour.getBlue();
        const int endRow = std::min (pixels.height, (int) std::floor (bottom));
        const auto* fromRows = rampFromRow.data();
        const int fromRow = *std::min_element (fromRows + run.firstColumn, fromRows + run.endColumn);

        if (fromRow >= endRow)
            continue;

        const auto alpha = bar.alphaTop + alphaStep * ((float) fromRow + 0.5f - top);
        int r = fixed (panelRed + (red - panelRed) * alpha + 0.5f), dr = fixed ((red - panelRed) * alphaStep);
        int gr = fixed (panelGreen + (green - panelGreen) * alpha + 0.5f), dg = fixed ((green - panelGreen) * alphaStep);
        int b = fixed (panelBlue + (blue - panelBlue) * alpha + 0.5f), db = fixed ((blue - panelBlue) * alphaStep);
        auto* colours = rampColours.data();

        for (int row = fromRow; row < endRow; ++row, r += dr, gr += dg, b += db)
            colours[row].setARGB (255, (juce::uint8) (r >> 16), (juce::uint8) (gr >> 16), (juce::uint8) (b >> 16));

        // Runs are a few columns wide: each column is written down from where its ramp begins.
        for (int px = run.firstColumn; px < run.endColumn; ++px)
        {
            auto* pixel = pixels.getPixelPointer (px, fromRows[px]);

            for (int row = fromRows[px]; row < endRow; ++row, pixel += pixels.lineStride)
                *reinterpret_cast<juce::PixelRGB*> (pixel) = colours[row];
        }
    }

    // The traces, each a line of its width through the columns' values: each pixel by its
    // distance from the trace's nearest segment.
    for (int t = 0; t < numTraces; ++t)
    {
        const auto& values = *traces[(size_t) t].values;
        auto& segments = traceSegments[(size_t) t];
        segments.resize ((size_t) graph.columns - 1);
        juce::Point<float> a { graph.columnX (0) * scale, valueToY (graph, values[0]) * scale };

        for (int i = 0; i + 1 < graph.columns; ++i)
        {
            const juce::Point<float> b { graph.columnX (i + 1) * scale, valueToY (graph, values[(size_t) i + 1]) * scale };
            const auto dx = b.x - a.x, dy = b.y - a.y;
            segments[(size_t) i] = { a.x, a.y, dx, dy, 1.0f / std::max (dx * dx + dy * dy, 1.0e-12f), 1.0f / dx };
            a = b;
        }
    }

    // The segments each pixel column can reach, per kind of trace: they depend on the layout only.
    if (traceReachKey != std::make_tuple (pixels.width, scale, graph.x0, graph.width, graph.columns))
    {
        traceReachKey = std::make_tuple (pixels.width, scale, graph.x0, graph.width, graph.columns);
        traceReach.resize ((size_t) pixels.width);

        for (int px = 0; px < pixels.width; ++px)
        {
            const auto centre = 0.5f * ((float) px / scale + (float) (px + 1) / scale);

            for (size_t kind = 0; kind < kTraceHalfWidths.size(); ++kind)
            {
                const auto reach = kTraceHalfWidths[kind] * scale + 0.5f;
                traceReach[(size_t) px][kind] = { std::max (0, (int) columnAt (centre - reach / scale)),
                                                  std::min (graph.columns - 1, (int) std::ceil (columnAt (centre + reach / scale))) };
            }
        }
    }

    // Four rows to spare: distances are measured four rows at a time.
    nearestSquared.resize ((size_t) pixels.height + 4);
    traceCoverage.resize ((size_t) pixels.height + 4);
    auto* nearest = nearestSquared.data();

    for (int px = 0; px < pixels.width; ++px)
    {
        auto* pixelColumn = pixels.getPixelPointer (px, 0);
        const auto x = (float) px + 0.5f;

        // Each segment near the column is measured only along the rows it can reach there.
        for (int t = 0; t < numTraces; ++t)
        {
            const auto& trace = traces[(size_t) t];
            const auto& segments = traceSegments[(size_t) t];
            const auto halfWidth = kTraceHalfWidths[trace.kind] * scale;
            const auto reach = halfWidth + 0.5f;  // how far from a pixel's centre the line still covers some of it
            const auto [first, end] = traceReach[(size_t) px][trace.kind];
            int firstRow = pixels.height, endRow = 0;

            for (int i = first; i < end; ++i)
            {
                // The part of the segment within reach across, and the rows within reach of it.
                const auto& segment = segments[(size_t) i];
                const auto from = juce::jlimit (0.0f, 1.0f, (x - reach - segment.x) * segment.inverseDx);
                const auto to = juce::jlimit (0.0f, 1.0f, (x + reach - segment.x) * segment.inverseDx);
                const auto y0 = segment.y + from * segment.dy, y1 = segment.y + to * segment.dy;
                const int rowFrom = std::max (0, floorToInt (std::min (y0, y1) - reach - 0.5f));
                const int rowTo = std::min (pixels.height, ceilToInt (std::max (y0, y1) + reach + 0.5f));

                if (from >= to || rowFrom >= rowTo)
                    continue;

                // The rows measured so far grow to take these in; new ones start out of reach.
                const auto startOutOfReach = [nearest, reach] (int fromRow, int toRow) { std::fill (nearest + fromRow, nearest + std::max (fromRow, toRow), reach * reach); };

                if (firstRow >= endRow)
                {
                    startOutOfReach (rowFrom, rowTo);
                    firstRow = rowFrom;
                    endRow = rowTo;
                }
                else
                {
                    startOutOfReach (rowFrom, firstRow);
                    startOutOfReach (endRow, rowTo);
                    firstRow = std::min (firstRow, rowFrom);
                    endRow = std::max (endRow, rowTo);
                }

                // Rows past rowTo that this measures too lie a pixel or more beyond the segment's
                // reach: where they count later, they start out of reach again first.
                measureSquaredDistances (segment.x, segment.y, segment.dx, segment.dy, segment.inverseLengthSquared, x, nearest, rowFrom, rowTo);
            }

            // Each row's share of the trace's colour: its pixel's coverage by the line.
            if (firstRow >= endRow)
                continue;

            findTraceCoverage (nearest, traceCoverage.data(), firstRow, endRow, halfWidth, trace.colour.getFloatAlpha());
            const int red = trace.colour.getRed(), green = trace.colour.getGreen(), blue = trace.colour.getBlue();

            for (int row = firstRow; row < endRow; ++row)
                if (const auto alpha = traceCoverage[(size_t) row]; alpha > 0)
                    mixPixel (*reinterpret_cast<juce::PixelRGB*> (pixelColumn + row * pixels.lineStride), red, green, blue, alpha);
        }
    }
}
} // namespace orbantis
