#pragma once

#include "app/core/PluginProcessor.h"
#include "ui/FrameTimer.h"
#include "ui/HorizonFiller.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace orbantis
{
// The SPATIAL meter view: the processor's spatial map (36 frequency bands by 25 stereo
// positions) as a lit 2.5-D surface over a floor in perspective, frequency from the front (low)
// to the back (high), stereo position from left to right, height the level within 36 dB of a
// running peak. Colours follow the stereo position (LCR) or the frequency region (3-BAND, from
// the data colour map). The editor hosts it on the SPATIAL card. Message thread only; the
// update step allocates nothing.
class SpatialImpressionComponent : public juce::Component, public FrameTimer
{
public:
    static constexpr int timerIntervalMs = 33;
    static constexpr int numBands = ORBANTISAudioProcessor::spatialBands;
    static constexpr int numPositions = ORBANTISAudioProcessor::spatialPositions;
    static constexpr int gridRows = 96;
    static constexpr int gridColumns = 64;
    static constexpr float windowDb = 36.0f;

    enum ColourMode { lcrColours = 0, threeBandColours = 1 };

    using Map = std::array<std::array<float, numPositions>, numBands>;
    using RenderGrid = std::array<std::array<float, gridColumns>, gridRows>;

    explicit SpatialImpressionComponent (ORBANTISAudioProcessor&);
    ~SpatialImpressionComponent() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    // Softens displayMap and resamples it to the 96 x 64 render grid.
    void rebuildDesktopRenderGrid();

    // The surface colour at a lateral (0 left .. 1 right) and depth (0 front .. 1 back) position.
    juce::Colour surfaceColour (float lateral, float depth, float alpha) const;

    // 0 LCR, any mode above 0 3-BAND; repaints only on a change.
    void setColourMode (int mode);
    int getColourMode() const noexcept { return colourMode; }

    void setDataColourMap (int index);
    int getDataColourMap() const noexcept { return dataColourMap; }

    // The desktop window's rendering: switching it on rebuilds the render grid and repaints.
    void setDesktopRendering (bool shouldRenderForDesktop);
    bool isDesktopRendering() const noexcept { return desktopRendering; }

    // Display state, for tests.
    const Map& getDisplayMap() const noexcept { return displayMap; }
    const RenderGrid& getRenderGrid() const noexcept { return renderGrid; }
    float getReferenceDb() const noexcept { return referenceDb; }

private:
    // What the cached pictures were drawn from: the floor layer (background, floor, grid and
    // captions) depends on the size and the palette; the surface over it on the grid too.
    struct FloorKey
    {
        int width = 0, height = 0;
        float scale = 0.0f;
        juce::Colour bgPanel, bgPaper, ink, textMain;

        bool operator== (const FloorKey&) const = default;
    };

    struct SurfaceKey
    {
        FloorKey floor;
        int colourMode = 0, dataColourMap = 0;

        bool operator== (const SurfaceKey&) const = default;
    };

    // A span of the view's columns, in its own coordinates (empty when start >= end).
    struct Columns
    {
        float start = 0.0f, end = 0.0f;

        bool isEmpty() const noexcept { return start >= end; }
        Columns unitedWith (Columns other) const noexcept;
    };

    void drawFloor (juce::Graphics& g) const;
    // Draws the surface into the columns given (all of them when the span is null) over the floor.
    void drawSurface (float scale, const Columns* columns);
    // The columns holding a grid point that moved by a pixel or more from what they show.
    Columns columnsMovedSincePainted() noexcept;
    void updatePointReach();

    ORBANTISAudioProcessor& processor;
    int colourMode = lcrColours;
    int dataColourMap = 5;
    float referenceDb = -60.0f;
    Map displayMap {};
    std::array<float, numBands * numPositions> rawMap {};
    RenderGrid renderGrid {};
    bool desktopRendering = false;

    juce::Image floorImage, frameImage;  // opaque, at the display scale: the floor layer, and the surface over it
    HorizonFiller surfaceFiller;
    bool flatPainted = false;  // the last picture showed nothing of the surface
    // The lowest and highest height of each grid point that its columns in the picture show
    // (a partly redrawn point shows two).
    RenderGrid paintedLow {}, paintedHigh {};
    // The columns whose pixels each grid point's strips reach (with the neighbouring segments
    // and a pixel of anti-aliasing), for the view's size.
    std::array<std::array<Columns, gridColumns>, gridRows> pointReach {};
    juce::Point<int> pointReachSize;
    Columns pendingColumns;             // moved since the picture was drawn
    bool wholeSurfacePending = true;    // the next paint draws every column
    float paintedPixelsPerLevel = 0.0f;  // how many pixels a height of 1 rose there (0: none drawn)
    FloorKey floorKey;
    SurfaceKey surfaceKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpatialImpressionComponent)
};
} // namespace orbantis
