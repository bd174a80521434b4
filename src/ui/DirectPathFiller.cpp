/*
 * Rasterises filled shapes into an image's pixels. A shape is broken into edges, and each edge
 * into points that hold a row, a position and a signed winding, packed into one integer. The
 * points are sorted by row and position, then swept from left to right, where the running winding
 * gives the coverage of the pixels between them. A fill call clears the point list, adds its edges
 * and then sorts and sweeps, so shapes don't affect one another's coverage; the vectors are kept
 * only for their memory.
 */
#include "ui/DirectPathFiller.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbantis
{
namespace
{
constexpr int kSubPixels = 256;
// The bias keeps the stored winding positive (1792..2304), so it fits its 12 bits and never
// borrows from the position above it.
constexpr int kWindingBias = 2048;  // windings of one step lie in -256..256

// With the row in the top bits and x below it, comparing two packed values as plain integers
// orders them by row, then by position. This needs row and x to be non-negative, which the
// clipping in addEdge ensures.
std::int64_t packEdgePoint (int row, int x, int winding)
{
    return ((std::int64_t) row << 40) | ((std::int64_t) x << 12) | (std::int64_t) (winding + kWindingBias);
}
} // namespace

// The bitmap access stays open for the filler's whole lifetime, not per shape.
DirectPathFiller::DirectPathFiller (juce::Image& target, float displayScale)
    : pixels (target, juce::Image::BitmapData::readWrite), scale (displayScale)
{
    jassert (target.getFormat() == juce::Image::ARGB || target.getFormat() == juce::Image::RGB);
    edgePoints.reserve (256);
}

// One edge as juce::EdgeTable adds it (same roundings and steps), limited to the image.
void DirectPathFiller::addEdge (float x1, float y1, float x2, float y2)
{
    auto top = juce::roundToInt (y1 * 256.0f);
    auto bottom = juce::roundToInt (y2 * 256.0f);

    // An edge that stays within one 1/256 step vertically crosses no sample line and adds no
    // winding. Leaving here also keeps the slope's division below away from zero.
    if (top == bottom)
        return;

    // Kept from before the swap and the clipping, because x is measured from the edge's first
    // point (x1, y1) whichever way the edge runs.
    const auto startY = top;
    int direction = -1;

    if (top > bottom)
    {
        std::swap (top, bottom);
        direction = 1;
    }

    top = std::max (top, 0);
    bottom = std::min (bottom, pixels.height * kSubPixels);

    if (top >= bottom)
        return;

    const double startX = 256.0f * x1;
    const double multiplier = (x2 - x1) / (y2 - y1);
    // The flatter the edge, the shorter the steps, so that x moves about a pixel at most per step.
    // A slope of 0.5 gives 256, a whole row; a slope of 3 gives 256 / 4 = 64; very flat edges are
    // held at 1.
    const auto stepSize = juce::jlimit (1, 256, 256 / (1 + (int) std::abs (multiplier)));
    const auto rightLimit = pixels.width * kSubPixels;

    do
    {
        // The last term stops the step at the next row boundary, so a point belongs to a single
        // row.
        const auto step = std::min ({ stepSize, bottom - top, 256 - (top & 255) });
        // Sampled at the middle of the step, which stands for the edge's average position over it.
        auto x = juce::roundToInt (startX + multiplier * ((top + (step >> 1)) - startY));
        // Points beyond the sides are moved to the border, not dropped: an edge left of the image
        // must still add its winding, or the inside of the shape to its right would stay unfilled.
        x = juce::jlimit (0, rightLimit - 1, x);
        edgePoints.push_back (packEdgePoint (top / kSubPixels, x, direction * step));
        top += step;
    }
    while (top < bottom);
}

void DirectPathFiller::fillPath (const juce::Path& path, juce::Colour colour)
{
    edgePoints.clear();

    for (juce::PathFlatteningIterator i (path, juce::AffineTransform::scale (scale)); i.next();)
        addEdge (i.x1, i.y1, i.x2, i.y2);

    fillEdges (colour);
}

void DirectPathFiller::fillPolygon (std::initializer_list<juce::Point<float>> points, juce::Colour colour)
{
    fillPolygon (points.begin(), (int) points.size(), colour);
}

void DirectPathFiller::fillPolygon (const juce::Point<float>* points, int numPoints, juce::Colour colour)
{
    edgePoints.clear();

    // The path iterator transforms each point as x * scale + y * 0 + 0 (and leaves them alone
    // for the identity), which is the plain product.
    const auto at = [this, points] (int i) { return scale == 1.0f ? points[i] : points[i] * scale; };

    for (int i = 0; i < numPoints; ++i)
    {
        const auto from = at (i);
        // The modulo joins the last point back to the first, which closes the polygon.
        const auto to = at ((i + 1) % numPoints);
        addEdge (from.x, from.y, to.x, to.y);
    }

    fillEdges (colour);
}

void DirectPathFiller::fillEdges (juce::Colour colour)
{
    // A shape wholly above or below the image leaves no points, and sortEdgePoints needs at least
    // one to find its range of rows.
    if (edgePoints.empty())
        return;

    sortEdgePoints();

    if (pixels.pixelFormat == juce::Image::RGB)
        fillEdgesInto<juce::PixelRGB> (colour.getPixelARGB());
    else
        fillEdgesInto<juce::PixelARGB> (colour.getPixelARGB());
}

// By row (counted, then placed), then by position within each row: rows hold a few points.
void DirectPathFiller::sortEdgePoints()
{
    const auto rowOf = [] (std::int64_t point) { return (int) (point >> 40); };
    int firstRow = std::numeric_limits<int>::max(), lastRow = 0;

    for (const auto point : edgePoints)
    {
        firstRow = std::min (firstRow, rowOf (point));
        lastRow = std::max (lastRow, rowOf (point));
    }

    // One slot per row plus one, with counts stored a slot higher so that the running sum gives
    // each row's start. Points in rows 3, 3 and 5 count as 0, 2, 0, 1 and sum to 0, 2, 2, 3.
    rowStarts.assign ((size_t) (lastRow - firstRow + 2), 0);

    for (const auto point : edgePoints)
        ++rowStarts[(size_t) (rowOf (point) - firstRow + 1)];

    for (size_t r = 1; r < rowStarts.size(); ++r)
        rowStarts[r] += rowStarts[r - 1];

    sorted.resize (edgePoints.size());

    // Placing a point advances its row's start, so afterwards the slot holds that row's end, which
    // is also the start of the next row.
    for (const auto point : edgePoints)
        sorted[(size_t) rowStarts[(size_t) (rowOf (point) - firstRow)]++] = point;

    // rowStarts[r] now holds the end of row r.
    size_t start = 0;

    for (size_t r = 0; r + 1 < rowStarts.size(); ++r)
    {
        const auto end = (size_t) rowStarts[r];

        // Insertion sort is quick for the usual few points but grows with the square of their
        // number, so crowded rows go to std::sort.
        if (end - start > 24)
        {
            std::sort (sorted.begin() + (std::ptrdiff_t) start, sorted.begin() + (std::ptrdiff_t) end);
            start = end;
            continue;
        }

        for (auto i = start + 1; i < end; ++i)
        {
            const auto point = sorted[i];
            auto j = i;

            for (; j > start && sorted[j - 1] > point; --j)
                sorted[j] = sorted[j - 1];

            sorted[j] = point;
        }

        start = end;
    }

    // Swapping hands over the sorted points without copying, and both buffers keep their memory
    // for the next shape.
    edgePoints.swap (sorted);
}

// Per row: the edge points merged by position and turned into coverage levels (non-zero winding,
// as juce::EdgeTable's sanitiseLevels), then walked as juce::EdgeTable::iterate walks them, into
// the renderer's own solid-colour filler.
template <typename PixelType>
void DirectPathFiller::fillEdgesInto (juce::PixelARGB colour)
{
    juce::RenderingHelpers::EdgeTableFillers::SolidColour<PixelType, false> filler (pixels, colour);
    const auto count = edgePoints.size();
    const bool opaque = colour.getAlpha() == 0xff;
    PixelType* line = nullptr;

    // Single pixels and runs, as the renderer's filler takes them. Runs of full coverage in an
    // opaque colour are stored directly (what the filler's replacing loop does, without its
    // per-pixel stride arithmetic).
    const auto pixel = [&] (int x, int level)
    {
        if (level >= 255)
            filler.handleEdgeTablePixelFull (x);
        else
            filler.handleEdgeTablePixel (x, level);
    };

    const auto fullRun = [&] (int x, int width)
    {
        // Plain storing is right only when nothing of the old pixel shows through; a translucent
        // colour has to be blended even at full coverage.
        if (opaque)
        {
            for (auto* p = line + x, *end = line + x + width; p < end; ++p)
                p->set (colour);
        }
        else
        {
            filler.handleEdgeTableLineFull (x, width);
        }
    };

    const auto runOf = [&] (int x, int width, int level)
    {
        if (level >= 255)
            fullRun (x, width);
        else
            filler.handleEdgeTableLine (x, width, level);
    };

    const auto xOf = [this] (std::size_t n) { return (int) ((edgePoints[n] >> 12) & 0xFFFFFFF); };
    const auto windingOf = [this] (std::size_t n) { return (int) (edgePoints[n] & 0xFFF) - kWindingBias; };
    const auto rowOf = [this] (std::size_t n) { return (int) (edgePoints[n] >> 40); };
    std::size_t i = 0;

    while (i < count)
    {
        const auto row = rowOf (i);

        filler.setEdgeTableYPos (row);
        line = reinterpret_cast<PixelType*> (pixels.getLinePointer (row));
        int winding = 0;
        int x = xOf (i);
        int levelAccumulator = 0;

        while (i < count && rowOf (i) == row)
        {
            // This position's windings, merged.
            const auto position = xOf (i);
            // Windings at one position are summed before a level is taken, so edges that meet
            // there with opposite directions cancel.
            winding += windingOf (i++);

            while (i < count && rowOf (i) == row && xOf (i) == position)
                winding += windingOf (i++);

            // Taking the absolute value makes the fill non-zero and independent of direction. An
            // edge through the whole row gives 256, held at 255; one through half of it gives 128;
            // overlapping shapes saturate.
            const auto level = std::abs (winding) >= kSubPixels ? 255 : std::abs (winding);
            const auto endX = (i < count && rowOf (i) == row) ? xOf (i) : position;

            if (endX == position)
                break;  // the last position of the row: its level is zero

            const auto endOfRun = endX / kSubPixels;

            if (endOfRun == x / kSubPixels)
            {
                // The span ends inside the pixel it began in, so its area is only added up; the
                // pixel is drawn once the sweep leaves it.
                levelAccumulator += (endX - x) * level;
            }
            else
            {
                // Finishes the first pixel, fills the whole ones and starts the last. For a
                // full-height span from 1.5 to 3.25, x is 384 and endX 832: pixel 1 gets 128 * 255
                // / 256 = 127, pixel 2 is a full run, and pixel 3 starts with 64 * 255 = 16320.
                levelAccumulator += (0x100 - (x & 0xff)) * level;
                levelAccumulator /= kSubPixels;
                auto pixelX = x / kSubPixels;

                if (levelAccumulator > 0)
                    pixel (pixelX, levelAccumulator);

                if (level > 0)
                {
                    const auto numPixels = endOfRun - ++pixelX;

                    if (numPixels > 0)
                        runOf (pixelX, numPixels, level);
                }

                levelAccumulator = (endX & 0xff) * level;
            }

            x = endX;
        }

        while (i < count && rowOf (i) == row)
            ++i;

        // Draws the pixel in which the row's last span ended; in the example above, 16320 / 256 =
        // 63 for pixel 3.
        levelAccumulator /= kSubPixels;

        if (levelAccumulator > 0)
            pixel (x / kSubPixels, levelAccumulator);
    }
}
} // namespace orbantis
