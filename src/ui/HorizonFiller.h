#pragma once

#include "ui/EdgeLanes.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace orbantis
{
// Fills the layers of a 2.5-D view (ridges, strips of a surface) front to back into an opaque
// image, one pixel column at a time. Each layer is the band between a top edge and a bottom edge
// (or everything below its top edge), with an optional line along its top edge. A column keeps
// its horizon, the row from which everything down is covered, so a layer behind costs only the
// rows it shows above it; what no layer covers comes from a floor picture. Edges are
// anti-aliased by their exact coverage of each pixel as straight lines across the column, so
// the pixels match the renderer's fills within the anti-aliasing of edges. Coordinates are in
// pixels. The views that draw hundreds of such layers per frame use it in place of a graphics
// context, whose set-up and clipping per shape cost more than the pixels.
class HorizonFiller
{
public:
    // Starts a frame for a target of the given size; the layers of the last one are kept only to
    // be compared with this one's.
    void reset (int width, int height);

    // The same for a frame that renders only the given pixel columns: the layers are worked out
    // there alone, and a render may not reach beyond them.
    void reset (int width, int height, juce::Range<int> columns);

    // Adds a layer behind the ones added before, spanning xStart .. xEnd; returns its index.
    // A line of the given width (and colour, with its alpha) follows the top edge when the width
    // is above zero. The layer's fill must then be set by setFillColour or setColoursBySegment.
    int addLayer (float xStart, float xEnd, bool hasBottom, juce::Colour line = {}, float lineWidth = 0.0f);

    // The edges from polylines whose x grows from point to point: evaluated at every pixel edge
    // within the layer's span (and held at the ends outside it).
    void setTopEdge (int layer, const juce::Point<float>* points, int numPoints);
    void setBottomEdge (int layer, const juce::Point<float>* points, int numPoints);

    // One opaque fill for the whole layer.
    void setFillColour (int layer, juce::Colour colour);

    // A fill per segment of a polyline (the top edge's points): each pixel column takes the
    // colour of the segment under its centre; a transparent colour leaves that part out.
    void setColoursBySegment (int layer, const juce::Point<float>* points, int numPoints, const juce::Colour* segmentColours);

    // The same with each segment's fill as ARGB (an alpha of 0 leaves that part out, any other is
    // taken as opaque), for callers that mix the colours themselves.
    void setArgbBySegment (int layer, const juce::Point<float>* points, int numPoints, const juce::uint32* segmentArgb);

    // Composites the layers over the floor into the target (in the columns the frame was set up
    // for); both RGB images of the frame's size.
    void render (const juce::Image& floor, juce::Image& target);

    // The same for the pixel columns firstColumn .. endColumn - 1 only; the others keep what the
    // target holds. Each column comes out as a whole render would draw it.
    void render (const juce::Image& floor, juce::Image& target, int firstColumn, int endColumn);

    // The span of pixel columns outside which this frame's layers draw what the last frame's drew
    // (the whole width after a change of size or a frame set up for some columns only, empty when
    // nothing changed): a target holding the last frame's render over the same floor needs only
    // these columns rendered again.
    juce::Range<int> getColumnsChangedSinceLastFrame() const;

private:
    struct Layer
    {
        float xStart = 0.0f, xEnd = 0.0f;
        bool hasBottom = false;
        float lineAlpha = 0.0f, lineHalfWidth = 0.0f;
        Float4 lineColour {};          // red, green, blue, 0
        juce::uint32 fillArgb = 0;     // the last fill the columns met, and its channels
        Float4 fillColour {};
    };

    struct Sample
    {
        float red, green, blue, transmittance;
    };

    // A layer's set-up in each pixel column of a short run, worked out for the run before its
    // columns are filled (four columns at once): its top edge across each column as one piece, or
    // two where a point of its polyline lies within the column, and the rows it reaches there.
    // Short enough that the set-ups of a few dozen layers stay in the first-level data cache while
    // each column reads them (twice as long, a ridge view's column missed it several times as
    // often).
    static constexpr int runLength = 8;

    struct LayerRun
    {
        alignas (16) float highest[runLength];   // the highest row reached, less the line's half width; infinite: nothing to draw
        alignas (16) int rowStart[runLength], rowEnd[runLength];
        alignas (16) int fullStart[runLength], fullEnd[runLength];  // the rows a fill covers whole (before the horizon clips them)
        alignas (16) float frac[runLength];      // how much of the column the layer spans
        alignas (16) juce::uint32 argb[runLength];
        // Each piece's edge (EdgeLanes::setWithLine's values) and its weight and reach.
        alignas (16) float first[2][runLength], last[2][runLength], inverse[2][runLength], half[2][runLength];
        alignas (16) float weight[2][runLength], reachTop[2][runLength], reachBottom[2][runLength];
        alignas (16) float bottomUpper[runLength], bottomLower[runLength], bottomInverse[runLength];  // EdgeLanes::set's lane
        bool split[runLength];
    };

    void setEdge (std::vector<float>& edges, int layer, const juce::Point<float>* points, int numPoints) const;
    template <typename ArgbOfSegment>
    void setFillsBySegment (int layer, const juce::Point<float>* points, int numPoints, ArgbOfSegment argbOf);
    // The pixel columns a layer spans within firstColumn .. endColumn - 1.
    static juce::Range<int> columnsOf (const Layer&, int firstColumn, int endColumn) noexcept;
    void setUpRun (int runStart, int runEnd);
    void fillColumn (int at, juce::uint8* pixels, int lineStride);
    template <bool withLine, bool withBottom, bool twoPieces>
    int blendRows (const LayerRun&, int at, const Layer&, int from, int to, int numHeld) noexcept;

    int width = 0, height = 0;
    int windowStart = 0, windowEnd = 0;   // the columns the frame's layers are worked out for
    std::vector<Layer> layers;
    std::vector<float> tops, bottoms;     // (width + 1) per layer
    std::vector<juce::uint32> colours;    // width per layer, ARGB; alpha 0 leaves the column out

    struct Vertex
    {
        float fraction = 0.0f, y = 0.0f;  // where across the column (0: none), and its height
    };

    std::vector<Vertex> topVertices;      // width per layer: the top edge's highest point within each column
    enum RowState : juce::uint8 { untouched, held, written };

    // The last frame's layers and size, as they were set up.
    struct LastFrame
    {
        int width = -1, height = -1;
        bool whole = false;  // its layers were worked out for every column
        std::vector<Layer> layers;
        std::vector<float> tops, bottoms;
        std::vector<juce::uint32> colours;
        std::vector<Vertex> topVertices;
    } lastFrame;

    std::vector<LayerRun> layerRuns;      // per layer, for the run of columns being filled
    std::vector<Sample> column;           // the column being filled, row by row
    std::vector<RowState> rowStates;
    std::vector<int> heldRows;            // the column's rows that became held, each once
};
} // namespace orbantis
