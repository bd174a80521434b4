#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

namespace orbantis
{
// Fills shapes straight into the pixels of an ARGB or RGB image with the software renderer's
// own scan conversion (juce::EdgeTable's: 256 steps across each pixel, edges sampled in steps of
// at most one pixel row) and its solid-colour blending, so the pixels are the ones
// Graphics::fillPath gives. What it saves is the renderer's set-up per shape: a heap table sized
// by the whole clip, a path iterator, a sort per row and a clip intersection, which cost more
// than the pixels of a small shape. Views that fill thousands of small shapes per frame draw
// through it. Coordinates are logical; the scale maps them to pixels (the display scale). Keeps
// its scratch memory between shapes, so one filler serves a whole frame. For large shapes (a
// path across the view) it is no faster than the renderer.
class DirectPathFiller
{
public:
    DirectPathFiller (juce::Image& target, float scale);

    // Non-zero winding, like Graphics::fillPath of a path that uses it (strokes do).
    void fillPath (const juce::Path& path, juce::Colour colour);

    // A closed polygon through the points (non-zero winding).
    void fillPolygon (std::initializer_list<juce::Point<float>> points, juce::Colour colour);
    void fillPolygon (const juce::Point<float>* points, int numPoints, juce::Colour colour);

private:
    void addEdge (float x1, float y1, float x2, float y2);
    void fillEdges (juce::Colour colour);

    void sortEdgePoints();

    template <typename PixelType>
    void fillEdgesInto (juce::PixelARGB colour);

    juce::Image::BitmapData pixels;
    float scale;
    std::vector<std::int64_t> edgePoints, sorted;  // (row << 40) | (x in 1/256 pixel << 12) | (winding + 2048)
    std::vector<int> rowStarts;
};
} // namespace orbantis
