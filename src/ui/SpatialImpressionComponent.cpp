#include "ui/SpatialImpressionComponent.h"

#include "ui/DataColourMaps.h"
#include "ui/DesktopThemes.h"
#include "ui/CachedPictureGraphics.h"
#include "ui/MeterImageCache.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"
#include "ui/ShownOnScreen.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <limits>

namespace orbantis
{
namespace
{
constexpr float kDecayPerEmptyTick = 0.9f;
constexpr float kReferenceFallDbPerTick = 0.15f;
// The reference never falls below this: in silence the map holds only the analysis's floor,
// which must stay below the window rather than be stretched over it.
constexpr float kQuietestReferenceDb = -60.0f;
constexpr float kVisibleCellMean = 0.0015f;

// Colour::interpolatedWith as the framework works it out (both colours premultiplied, tweened in
// 8 bits, the result unpremultiplied), inline and on the colours' pixels (unpremultiplied): the
// surface mixes three colours for each cell it shows every frame, and the framework's calls cost
// more than the mixing.
// 2^32 / d rounded up, for d = 1 .. 255: for a numerator n below 2^16, (n * that) >> 32 is n / d
// rounded down exactly (the error, under n / 2^32 < 2^-16, stays below the gap 1 / d between
// n / d and the next whole number), so a pixel is unpremultiplied without a division.
constexpr auto alphaReciprocals = []
{
    std::array<std::uint64_t, 256> reciprocals {};

    for (std::uint64_t d = 1; d < reciprocals.size(); ++d)
        reciprocals[d] = ((std::uint64_t { 1 } << 32) + d - 1) / d;

    return reciprocals;
}();

// PixelARGB::unpremultiply, to the bit.
forcedinline void unpremultiply (juce::PixelARGB& pixel) noexcept
{
    const auto alpha = pixel.getAlpha();

    if (alpha == 0xff)
        return;

    const auto reciprocal = alphaReciprocals[alpha];  // 0 for an alpha of 0, which clears the channels
    const auto channel = [reciprocal] (juce::uint8 value)
    { return (juce::uint8) std::min<std::uint64_t> (0xff, ((std::uint64_t) value * 0xffu * reciprocal) >> 32); };
    pixel.setARGB (alpha, channel (pixel.getRed()), channel (pixel.getGreen()), channel (pixel.getBlue()));
}

forcedinline juce::PixelARGB interpolated (juce::PixelARGB from, juce::PixelARGB to, float proportionOfTo) noexcept
{
    if (proportionOfTo <= 0.0f)
        return from;

    if (proportionOfTo >= 1.0f)
        return to;

    from.premultiply();
    to.premultiply();
    from.tween (to, (juce::uint32) juce::roundToInt (proportionOfTo * 255.0f));
    unpremultiply (from);
    return from;
}

// A colour's pixel (unpremultiplied) with the alpha Colour::withAlpha would give it.
forcedinline juce::PixelARGB withAlpha (juce::PixelARGB pixel, float alpha) noexcept
{
    pixel.setAlpha (alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : (juce::uint8) juce::roundToInt (alpha * 255.0f)));
    return pixel;
}

forcedinline juce::PixelARGB pixelOf (juce::Colour colour) noexcept
{
    return { colour.getAlpha(), colour.getRed(), colour.getGreen(), colour.getBlue() };
}

// Where a point of the floor (lateral x, depth d) at height z lands in the view.
struct FloorProjection
{
    float left, floorWidth, skew, frontY, depthExtent, heightScale;

    // Below the front edge the captions take captionHeight: a view too low for both at their
    // usual proportions (a card squeezed above another) flattens the floor instead of cutting them.
    static constexpr float captionHeight = 14.0f;

    FloorProjection (float width, float height)
    {
        const auto uw = std::max (width - 8.0f, 0.0f);
        auto e = std::max (height - 8.0f, 0.0f);
        e = std::min (e, std::max (height - 4.0f - captionHeight, 0.0f) / 0.9f);
        left = 4.0f + 0.03f * uw;
        floorWidth = 0.8f * uw;
        skew = 0.14f * uw;
        frontY = 4.0f + 0.9f * e;
        depthExtent = 0.66f * e;
        heightScale = 0.24f * e;
    }

    // The points at one depth: what they share is worked out once for all of them.
    struct AtDepth
    {
        float left, xScale, xShift, xOffset, baseY, heightScale;

        juce::Point<float> operator() (float x, float z) const noexcept
        {
            return { left + xScale * x + xShift + xOffset, baseY - z * heightScale };
        }
    };

    AtDepth atDepth (float d) const noexcept
    {
        const auto sd = 1.0f - 0.18f * d;
        return { left, floorWidth * sd, d * skew, floorWidth * (1.0f - sd) / 2.0f, frontY - d * depthExtent, heightScale };
    }

    juce::Point<float> operator() (float x, float d, float z) const noexcept
    {
        return atDepth (d) (x, z);
    }
};
} // namespace

SpatialImpressionComponent::SpatialImpressionComponent (ORBANTISAudioProcessor& p)
    : FrameTimer (this), processor (p)
{
    setOpaque (OrbantisLookAndFeel::bgPanel.isOpaque());  // the picture fills the whole view
    startTimer (timerIntervalMs);
}

SpatialImpressionComponent::~SpatialImpressionComponent()
{
    stopTimer();
}

//==============================================================================
void SpatialImpressionComponent::timerCallback()
{
    if (! isShownOnScreen (*this, *this, timerIntervalMs))
        return;

    if (processor.spatialRing.getNumReady() == 0)
    {
        for (auto& band : displayMap)
            for (auto& cell : band)
                cell *= kDecayPerEmptyTick;
    }
    else
    {
        while (processor.spatialRing.pop (rawMap.data(), (int) rawMap.size()))
        {
        }

        const auto mx = std::max (1e-12f, *std::max_element (rawMap.begin(), rawMap.end()));
        referenceDb = std::max ({ 10.0f * std::log10 (mx), referenceDb - kReferenceFallDbPerTick, kQuietestReferenceDb });
        const auto floorDb = referenceDb - windowDb;

        for (size_t b = 0; b < (size_t) numBands; ++b)
        {
            for (size_t p = 0; p < (size_t) numPositions; ++p)
            {
                const auto raw = rawMap[b * (size_t) numPositions + p];
                const auto v = juce::jlimit (0.0f, 1.0f, (10.0f * std::log10 (raw + 1e-12f) - floorDb) / windowDb);
                displayMap[b][p] = 0.55f * displayMap[b][p] + 0.45f * v;
            }
        }
    }

    rebuildDesktopRenderGrid();
    setOpaque (OrbantisLookAndFeel::bgPanel.isOpaque());  // after a theme change

    // A surface sunk below visibility shows the bare floor, as the last picture may already do.
    auto tallest = 0.0f;

    for (const auto& gridRow : renderGrid)
        tallest = std::max (tallest, *std::max_element (gridRow.begin(), gridRow.end()));

    // A picture is drawn when the surface moved by a pixel or more since the last one (in the
    // columns where it moved), or when it sank out of sight; steady input and silence draw
    // nothing once settled.
    if (tallest <= kVisibleCellMean)
    {
        if (! flatPainted)
        {
            wholeSurfacePending = true;
            repaint();
        }

        return;
    }

    const auto moved = columnsMovedSincePainted();

    if (moved.isEmpty())
        return;

    pendingColumns = pendingColumns.unitedWith (moved);
    const auto left = std::max (0, (int) std::floor (moved.start));
    repaint (left, 0, std::min (getWidth(), (int) std::ceil (moved.end)) - left, getHeight());
}

SpatialImpressionComponent::Columns SpatialImpressionComponent::Columns::unitedWith (Columns other) const noexcept
{
    if (isEmpty())
        return other;

    if (other.isEmpty())
        return *this;

    return { std::min (start, other.start), std::max (end, other.end) };
}

void SpatialImpressionComponent::updatePointReach()
{
    const juce::Point<int> size (getWidth(), getHeight());

    if (pointReachSize == size)
        return;

    pointReachSize = size;
    const FloorProjection at ((float) size.x, (float) size.y);
    // A point's segments start at the pixel edge before them; a column's edges and centre
    // then lie within a pixel of them.
    constexpr float marginPixels = 1.5f;

    for (int k = 0; k < gridRows; ++k)
    {
        for (int l = 0; l < gridColumns; ++l)
        {
            Columns reach { std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest() };

            for (int row = std::max (k - 1, 0); row <= std::min (k + 1, gridRows - 1); ++row)
            {
                const auto d = (float) row / (float) (gridRows - 1);
                reach.start = std::min (reach.start, at ((float) std::max (l - 1, 0) / (float) (gridColumns - 1), d, 0.0f).x);
                reach.end = std::max (reach.end, at ((float) std::min (l + 1, gridColumns - 1) / (float) (gridColumns - 1), d, 0.0f).x);
            }

            pointReach[(size_t) k][(size_t) l] = { reach.start - marginPixels, reach.end + marginPixels };
        }
    }
}

SpatialImpressionComponent::Columns SpatialImpressionComponent::columnsMovedSincePainted() noexcept
{
    if (paintedPixelsPerLevel <= 0.0f || wholeSurfacePending)
        return { 0.0f, (float) getWidth() };

    updatePointReach();
    const auto tolerance = 1.0f / paintedPixelsPerLevel;
    Columns moved;

    for (size_t k = 0; k < (size_t) gridRows; ++k)
        for (size_t l = 0; l < (size_t) gridColumns; ++l)
            if (const auto height = renderGrid[k][l]; std::max (std::abs (height - paintedLow[k][l]), std::abs (height - paintedHigh[k][l])) >= tolerance)
                moved = moved.unitedWith (pointReach[k][l]);

    return moved;
}

void SpatialImpressionComponent::rebuildDesktopRenderGrid()
{
    // The map with its edge cells repeated once around it, so that every cell has eight
    // neighbours (as many as the softening reads).
    std::array<std::array<float, numPositions + 2>, numBands + 2> padded;

    for (size_t b = 0; b < (size_t) numBands + 2; ++b)
    {
        const auto& source = displayMap[(size_t) juce::jlimit (0, numBands - 1, (int) b - 1)];
        auto& target = padded[b];
        target.front() = source.front();
        std::copy (source.begin(), source.end(), target.begin() + 1);
        target.back() = source.back();
    }

    // Each cell softened by its neighbours (weights 1 2 1 / 2 4 2 / 1 2 1 over 16), then
    // interpolated between neighbouring positions at each of the grid's columns; a grid row
    // interpolates between two bands of those.
    std::array<std::array<float, gridColumns>, numBands> acrossPositions;

    struct Step
    {
        size_t lower, upper;
        float fraction;
    };

    // Which two positions each grid column lies between, and how far from the lower one.
    static const auto positionSteps = []
    {
        std::array<Step, gridColumns> steps;

        for (int l = 0; l < gridColumns; ++l)
        {
            const auto v = (float) l * (float) (numPositions - 1) / (float) (gridColumns - 1);
            const int p0 = (int) std::floor (v);
            steps[(size_t) l] = { (size_t) p0, (size_t) std::min (p0 + 1, numPositions - 1), v - (float) p0 };
        }

        return steps;
    }();

    for (size_t b = 0; b < (size_t) numBands; ++b)
    {
        const auto& above = padded[b];
        const auto& centre = padded[b + 1];
        const auto& below = padded[b + 2];
        std::array<float, numPositions> softened;

        for (size_t p = 0; p < (size_t) numPositions; ++p)
        {
            // The same sum in the same order as the weights' rows are read.
            auto neighbourhood = 0.0f;
            neighbourhood += 1.0f * above[p];
            neighbourhood += 2.0f * above[p + 1];
            neighbourhood += 1.0f * above[p + 2];
            neighbourhood += 2.0f * centre[p];
            neighbourhood += 4.0f * centre[p + 1];
            neighbourhood += 2.0f * centre[p + 2];
            neighbourhood += 1.0f * below[p];
            neighbourhood += 2.0f * below[p + 1];
            neighbourhood += 1.0f * below[p + 2];
            softened[p] = 0.72f * centre[p + 1] + 0.28f * neighbourhood / 16.0f;
        }

        for (size_t l = 0; l < (size_t) gridColumns; ++l)
        {
            const auto& [p0, p1, fv] = positionSteps[l];
            acrossPositions[b][l] = softened[p0] + fv * (softened[p1] - softened[p0]);
        }
    }

    for (int k = 0; k < gridRows; ++k)
    {
        const auto u = (float) k * (float) (numBands - 1) / (float) (gridRows - 1);
        const int b0 = (int) std::floor (u);
        const int b1 = std::min (b0 + 1, numBands - 1);
        const auto fu = u - (float) b0;
        const auto& front = acrossPositions[(size_t) b0];
        const auto& back = acrossPositions[(size_t) b1];
        auto& gridRow = renderGrid[(size_t) k];

        for (size_t l = 0; l < (size_t) gridColumns; ++l)
            gridRow[l] = front[l] + fu * (back[l] - front[l]);
    }
}

juce::Colour SpatialImpressionComponent::surfaceColour (float lateral, float depth, float alpha) const
{
    juce::Colour colour;

    if (colourMode == threeBandColours)
    {
        const auto stops = getDataColourMapStops (dataColourMap);
        const auto low = stops[1].interpolatedWith (stops[2], 0.52f);
        const auto mid = stops[2].interpolatedWith (stops[3], 0.32f);
        const auto high = stops[3].interpolatedWith (stops[4], 0.12f);
        const auto d = juce::jlimit (0.0f, 1.0f, depth);
        colour = d < 0.5f ? low.interpolatedWith (mid, 2.0f * d) : mid.interpolatedWith (high, 2.0f * (d - 0.5f));
    }
    else
    {
        colour = lateral < 0.5f ? juce::Colour (0xFF22D3EE).interpolatedWith (juce::Colour (0xFFFFD166), 2.0f * lateral)
                                : juce::Colour (0xFFFFD166).interpolatedWith (juce::Colour (0xFFE6335F), 2.0f * (lateral - 0.5f));
    }

    return colour.withAlpha (juce::jlimit (0.0f, 1.0f, alpha));
}

//==============================================================================
void SpatialImpressionComponent::setColourMode (int mode)
{
    const int value = mode > 0 ? threeBandColours : lcrColours;

    if (value == colourMode)
        return;

    colourMode = value;
    repaint();
}

void SpatialImpressionComponent::setDataColourMap (int index)
{
    if (index == dataColourMap)
        return;

    dataColourMap = index;
    repaint();
}

void SpatialImpressionComponent::setDesktopRendering (bool shouldRenderForDesktop)
{
    desktopRendering = shouldRenderForDesktop;

    if (shouldRenderForDesktop)
        rebuildDesktopRenderGrid();

    wholeSurfacePending = true;
    repaint();
}

//==============================================================================
// The floor layer is drawn once per size and palette; the surface is filled over it, front to
// back straight into the pixels of an opaque picture (each strip between two rows of the grid
// shows only above the strips in front of it): whole when the colours or the layer changed, and
// in the columns where the grid moved otherwise; a paint only blits the result.
void SpatialImpressionComponent::paint (juce::Graphics& g)
{
    const FloorKey floor { getWidth(), getHeight(), MeterImageCache::getScaleFor (*this), OrbantisLookAndFeel::bgPanel,
                           OrbantisLookAndFeel::bgPaper, OrbantisLookAndFeel::ink, OrbantisLookAndFeel::textMain };

    if (floor.width < 1 || floor.height < 1)
        return;

    if (! (floorKey == floor) || ! floorImage.isValid())
    {
        const auto pixels = [&floor] (int logical) { return std::max (1, juce::roundToInt ((float) logical * floor.scale)); };
        floorImage = juce::Image (juce::Image::RGB, pixels (floor.width), pixels (floor.height), false, juce::SoftwareImageType());
        frameImage = juce::Image (juce::Image::RGB, floorImage.getWidth(), floorImage.getHeight(), false, juce::SoftwareImageType());
        {
            CachedPictureGraphics picture (floorImage);
            picture.get().addTransform (juce::AffineTransform::scale (floor.scale));
            drawFloor (picture.get());
        }
        floorKey = floor;
        surfaceKey = {};
    }

    const SurfaceKey surface { floor, colourMode, dataColourMap };

    if (! (surfaceKey == surface) || wholeSurfacePending)
    {
        drawSurface (floor.scale, nullptr);
        surfaceKey = surface;
    }
    else if (! pendingColumns.isEmpty())
    {
        drawSurface (floor.scale, &pendingColumns);
    }

    pendingColumns = {};
    wholeSurfacePending = false;

    if (floor.scale == 1.0f)
        drawImageWithinClip (g, frameImage, {});
    else
        g.drawImageTransformed (frameImage, juce::AffineTransform::scale (1.0f / floor.scale));
}
void SpatialImpressionComponent::drawFloor (juce::Graphics& g) const
{
    const auto bgPanel = OrbantisLookAndFeel::bgPanel;
    const bool dark = perceivedBrightness (bgPanel) < 0.42f;

    g.fillAll (bgPanel);

    const FloorProjection at ((float) getWidth(), (float) getHeight());
    const auto floorColour = bgPanel.interpolatedWith (OrbantisLookAndFeel::bgPaper, dark ? 0.3f : 0.58f);
    const auto gridColour = OrbantisLookAndFeel::ink.withAlpha ((juce::uint8) (dark ? 0x33 : 0x26));

    const auto line = [&g, &at] (float xa, float da, float xb, float db, float thickness)
    {
        g.drawLine (juce::Line<float> (at (xa, da, 0.0f), at (xb, db, 0.0f)), thickness);
    };

    // The floor and its grid.
    juce::Path floorQuad;
    floorQuad.startNewSubPath (at (0, 0, 0));
    floorQuad.lineTo (at (1, 0, 0));
    floorQuad.lineTo (at (1, 1, 0));
    floorQuad.lineTo (at (0, 1, 0));
    floorQuad.closeSubPath();
    g.setColour (floorColour);
    g.fillPath (floorQuad);
    g.setColour (gridColour);
    g.strokePath (floorQuad, juce::PathStrokeType (1.0f));
    line (0, 0, 1, 0, 1.2f);

    for (int i = 1; i <= 5; ++i)
        line (0, (float) i / 6.0f, 1, (float) i / 6.0f, 0.6f);

    line (0, 1, 1, 1, 0.6f);

    for (const auto x : { 0.0f, 0.5f, 1.0f })
        line (x, 0, x, 1, 0.8f);

    // Captions along the front edge: nothing of the surface reaches below the front edge, so
    // they belong to this layer although the surface is drawn after them.
    const juce::Font captionFont (10.5f, juce::Font::bold);
    g.setFont (captionFont);

    for (const auto& [x, text] : { std::pair { 0.0f, "L" }, std::pair { 0.5f, "C" }, std::pair { 1.0f, "R" } })
    {
        const auto point = at (x, 0.0f, 0.0f);
        g.setColour (withDrawnContrastAgainst (OrbantisLookAndFeel::textMain, OrbantisLookAndFeel::bgPanel, captionFont, text));
        g.drawText (text, juce::Rectangle<int> ((int) point.x - 8, (int) at.frontY + 2, 16, (int) FloorProjection::captionHeight - 2),
                    juce::Justification::centred, false);
    }
}

void SpatialImpressionComponent::drawSurface (float scale, const Columns* columns)
{
    const auto bgPanel = OrbantisLookAndFeel::bgPanel;
    const bool dark = perceivedBrightness (bgPanel) < 0.42f;
    const FloorProjection logical ((float) getWidth(), (float) getHeight());
    const auto floorColour = bgPanel.interpolatedWith (OrbantisLookAndFeel::bgPaper, dark ? 0.3f : 0.58f);
    const auto at = [&logical, scale] (float x, float d, float z) { return logical (x, d, z) * scale; };

    // The grid's columns across the floor, 0 .. 1.
    static const auto lateral = []
    {
        std::array<float, gridColumns> positions;

        for (size_t c = 0; c < positions.size(); ++c)
            positions[c] = (float) c / (float) (gridColumns - 1);

        return positions;
    }();

    const auto lastRow = (float) (gridRows - 1);
    const auto lastColumn = (float) (gridColumns - 1);
    const auto toWhite = dark ? 0.18f : 0.08f;
    const auto toBlack = dark ? 0.2f : 0.05f;
    const auto floorPixel = pixelOf (floorColour);
    const juce::PixelARGB white (255, 255, 255, 255), black (255, 0, 0, 0);
    constexpr juce::uint32 none = 0;  // a gap in a strip

    const bool flatBefore = flatPainted;
    flatPainted = true;
    paintedPixelsPerLevel = logical.heightScale * scale;

    // The pixel columns drawn, and what the grid points there show from now on.
    int firstColumn = 0, endColumn = frameImage.getWidth();

    if (columns == nullptr)
    {
        paintedLow = paintedHigh = renderGrid;
    }
    else
    {
        firstColumn = std::max (0, (int) std::floor (columns->start * scale));
        endColumn = std::min (frameImage.getWidth(), (int) std::ceil (columns->end * scale));
        const Columns drawn { (float) firstColumn / scale, (float) endColumn / scale };
        updatePointReach();

        for (size_t k = 0; k < (size_t) gridRows; ++k)
        {
            for (size_t l = 0; l < (size_t) gridColumns; ++l)
            {
                const auto& reach = pointReach[k][l];
                const auto height = renderGrid[k][l];

                if (reach.start >= drawn.start && reach.end <= drawn.end)
                {
                    paintedLow[k][l] = paintedHigh[k][l] = height;
                }
                else if (reach.start < drawn.end && reach.end > drawn.start)
                {
                    paintedLow[k][l] = std::min (paintedLow[k][l], height);
                    paintedHigh[k][l] = std::max (paintedHigh[k][l], height);
                }
            }
        }
    }

    // The layers are worked out for the columns drawn alone.
    surfaceFiller.reset (frameImage.getWidth(), frameImage.getHeight(), { firstColumn, endColumn });

    // Whether a strip's cell k (between points k and k + 1 of its edge) colours any column drawn:
    // each column takes the cell under its centre, the first and last cells also the columns
    // beyond the edge's ends.
    const auto colourDrawn = [&] (const std::array<juce::Point<float>, gridColumns>& edge, size_t k)
    {
        return (k == 0 || edge[k].x <= (float) endColumn + 1.0f) && (k + 2 == (size_t) gridColumns || edge[k + 1].x >= (float) firstColumn - 1.0f);
    };

    std::array<juce::Point<float>, gridColumns> nearEdge, farEdge;
    std::array<juce::uint32, gridColumns - 1> cellColours;  // opaque ARGB

    // The front curtain, in front of everything: from the floor's front edge up to the surface.
    {
        const auto& front = renderGrid[0];
        const auto shade = dark ? juce::Colours::black.withAlpha ((juce::uint8) 0x2E) : juce::Colour (0x2994A3B8);
        bool any = false;

        for (int k = 0; k < gridColumns - 1; ++k)
        {
            const auto g0 = front[(size_t) k];
            const auto g1 = front[(size_t) k + 1];
            auto& cell = cellColours[(size_t) k];
            cell = none;

            if (g0 + g1 <= 2.0f * kVisibleCellMean)
                continue;

            const auto x0 = (float) k / lastColumn;
            const auto x1 = (float) (k + 1) / lastColumn;
            const auto colour = interpolated (pixelOf (surfaceColour ((x0 + x1) * 0.5f, 0.0f, 1.0f)), pixelOf (shade), 0.32f);
            const auto amount = juce::jlimit (0.32f, 0.92f, 0.3f + 0.34f * (g0 + g1));
            cell = withAlpha (interpolated (floorPixel, withAlpha (colour, 1.0f), amount), 1.0f).getInARGBMaskOrder();
            any = true;
            flatPainted = false;
        }

        if (any)
        {
            for (int c = 0; c < gridColumns; ++c)
            {
                const auto x = (float) c / lastColumn;
                farEdge[(size_t) c] = at (x, 0.0f, juce::jlimit (0.0f, 1.0f, front[(size_t) c]));
                nearEdge[(size_t) c] = at (x, 0.0f, 0.0f);
            }

            const auto layer = surfaceFiller.addLayer (nearEdge.front().x, nearEdge.back().x, true);
            surfaceFiller.setTopEdge (layer, farEdge.data(), gridColumns);
            surfaceFiller.setBottomEdge (layer, nearEdge.data(), gridColumns);
            surfaceFiller.setArgbBySegment (layer, nearEdge.data(), gridColumns, cellColours.data());
        }
    }

    // The surface colour depends on the column in LCR mode and on the row in 3-BAND mode.
    std::array<juce::PixelARGB, gridColumns - 1> columnColours;

    if (colourMode != threeBandColours)
        for (size_t k = 0; k < columnColours.size(); ++k)
            columnColours[k] = pixelOf (surfaceColour (((float) k + 0.5f) / lastColumn, 0.0f, 1.0f));

    // The surface's strips, front to back.
    for (int r = 0; r < gridRows - 1; ++r)
    {
        const auto& row = renderGrid[(size_t) r];
        const auto& next = renderGrid[(size_t) r + 1];
        const auto d0 = (float) r / lastRow;
        const auto d1 = (float) (r + 1) / lastRow;
        const auto rowColour = colourMode == threeBandColours ? pixelOf (surfaceColour (0.0f, (d0 + d1) * 0.5f, 1.0f)) : juce::PixelARGB();
        const auto towardsBlack = toBlack * ((float) r / lastRow);
        bool any = false;

        // A strip's near edge is the far edge of the one in front of it.
        if (r == 0)
        {
            const auto atNear = logical.atDepth (d0);

            for (size_t c = 0; c < (size_t) gridColumns; ++c)
                nearEdge[c] = atNear (lateral[c], juce::jlimit (0.0f, 1.0f, row[c])) * scale;
        }
        else
        {
            nearEdge = farEdge;
        }

        const auto atFar = logical.atDepth (d1);

        for (size_t c = 0; c < (size_t) gridColumns; ++c)
            farEdge[c] = atFar (lateral[c], juce::jlimit (0.0f, 1.0f, next[c])) * scale;

        for (size_t k = 0; k < (size_t) gridColumns - 1; ++k)
        {
            const auto avg = (row[k] + row[k + 1] + next[k + 1] + next[k]) * 0.25f;
            auto& cell = cellColours[k];
            cell = none;

            if (avg <= kVisibleCellMean)
                continue;

            any = true;
            flatPainted = false;

            // The colours of cells beside the columns drawn are never read.
            if (! colourDrawn (farEdge, k))
            {
                cell = black.getInARGBMaskOrder();
                continue;
            }

            const auto base = colourMode == threeBandColours ? rowColour : columnColours[k];
            auto shaded = withAlpha (base, juce::jlimit (0.0f, 1.0f, juce::jlimit (0.0f, 0.94f, 0.28f + 0.62f * avg)));
            shaded = interpolated (interpolated (shaded, white, toWhite * avg), black, towardsBlack);
            const auto q = juce::jlimit (0.38f, 0.96f, 0.4f + 0.62f * avg);
            const auto t = juce::jlimit (0.0f, 1.0f, (avg - kVisibleCellMean) / 0.05f);
            cell = withAlpha (interpolated (floorPixel, withAlpha (shaded, 1.0f), q * t * t * (3.0f - 2.0f * t)), 1.0f).getInARGBMaskOrder();
        }

        if (! any)
            continue;

        const auto layer = surfaceFiller.addLayer (std::min (nearEdge.front().x, farEdge.front().x), std::max (nearEdge.back().x, farEdge.back().x), true);
        surfaceFiller.setTopEdge (layer, farEdge.data(), gridColumns);
        surfaceFiller.setBottomEdge (layer, nearEdge.data(), gridColumns);
        surfaceFiller.setArgbBySegment (layer, farEdge.data(), gridColumns, cellColours.data());
    }

    surfaceFiller.render (floorImage, frameImage, firstColumn, endColumn);

    // Columns left as they were keep what they showed of the surface.
    if (columns != nullptr)
        flatPainted = flatPainted && flatBefore;

    // The frame starts as a copy of the floor, captions included.
    CachedPictureGraphics::pictureCopied (floorImage, frameImage);
}
} // namespace orbantis
