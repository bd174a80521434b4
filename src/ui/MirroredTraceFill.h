#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace orbantis
{
// The PSR view's mirrored trace drawn straight into an RGB picture, one pixel column at a time:
// the area between a centre line and the mirrored heights of a history of points, filled and
// outlined with the renderer's anti-aliasing at a fraction of its cost, and, over a kept floor,
// only the rows that change from one drawing to the next. The view asks for those rows' repaint
// on its tick (findRowsToWrite) and draws them in its paint (fill).
class MirroredTraceFill
{
public:
    // A pixel column of a trace's top outline (the bottom one mirrors it), as a drawing takes it:
    // its sides, the segments near it and the rows its edges take.
    struct OutlineColumn
    {
        int x = 0;
        float left = 0.0f, right = 0.0f;
        float leftHeight = 0.0f, rightHeight = 0.0f;  // the outline's heights at the column's sides
        int firstSegment = 0, lastSegment = 0;        // the segments whose line may reach its pixels
        bool nearSides = false, steep = false;
        int segment = 0;           // unless steep or near the sides: the segment its left side lies on,
        bool pointInside = false;  // and whether the point that ends it lies inside the column
        float topmost = 0.0f, lowest = 0.0f;  // the rows the top outline may touch (a steep column's
                                              // line reaches further by the line's reach)
        std::array<int, 4> rows {};  // where the rows at the top edge, inside and at the bottom edge
                                     // begin, where those at the bottom edge end; none inside where the
                                     // edges meet or a closing side runs down the column
        bool allEdges = false;
    };

    struct Trace;

    // What draw() left in a picture over a floor: the next trace is drawn
    // over it, writing only the columns whose points moved and in them only the rows that change.
    struct Drawn
    {
        std::vector<float> heights;               // the points it was drawn with; none over plain floor
        std::vector<std::array<int, 4>> rows;     // per column: where its top edge, inside and bottom edge
                                                  // began and where its bottom edge ended; all zero for plain floor
        std::vector<std::array<int, 4>> written;  // per column: the rows the last drawing wrote (after a
                                                  // forecast: the next one will write), as two ranges
                                                  // (start, end, start, end)

        // The changed columns that findRowsToWrite() worked out for plannedPoints over this picture
        // (the first plannedCount), with the rows their drawing writes already in `written`: the next
        // drawing of those very points takes them in place of working them out again.
        std::vector<OutlineColumn> plannedColumns;
        size_t plannedCount = 0;
        std::vector<float> plannedPoints;
        std::array<float, 6> plannedFor {};  // length, centre, line width, picture width, row start, row end

        bool hasPlanFor (const Trace& trace, int pictureWidth, int rowStart, int rowEnd) const noexcept;
        void forgetPlan() noexcept { plannedPoints.clear(); plannedCount = 0; }
    };

    // A trace without recorded stretches: the area between centre - heights[k] and
    // centre + heights[k] at x = k * length / (count - 1), filled with `fill` and outlined by a
    // line of `lineWidth` in `line`, all in pixels of an RGB picture.
    struct Trace
    {
        const float* heights = nullptr;
        int count = 0;
        float length = 0.0f, centre = 0.0f, lineWidth = 1.0f;
        juce::Colour fill, line;

        // With a floor (an RGB picture of the same size), the trace is drawn over the floor
        // into a picture that holds what `drawn` says (plain floor for a Drawn of none).
        const juce::Image* floor = nullptr;
        Drawn* drawn = nullptr;
    };

    // Draws the trace over rows rowStart .. rowEnd - 1 of the picture, one pixel column at a time:
    // the rows it covers whole are blended with the fill alone, those at its edges by their
    // coverage by the area and by the line. Matches the renderer's fill and stroke of the
    // closed polygon within the anti-aliasing of its edges, at a fraction of their cost.
    static void draw (juce::Image& picture, int rowStart, int rowEnd, const Trace& trace);

    // The rows that draw() of the trace over rows rowStart .. rowEnd - 1 of a picture
    // `pictureWidth` pixels wide would write (what it leaves in Drawn::written), worked out
    // without drawing: a tick asks for their repaint, the paint draws. The columns it works out
    // are kept in the trace's Drawn for that drawing.
    static void findRowsToWrite (const Trace& trace, int pictureWidth, int rowStart, int rowEnd,
                                 std::vector<std::array<int, 4>>& written);

};
} // namespace orbantis
