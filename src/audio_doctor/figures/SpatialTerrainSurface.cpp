// The 2.5D terrain of a stereo-width heat map: the camera table and projection, the floor
// grid with its axis labels, and the mesh surface that the level lifts and the width tints.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/figures/AxisTicks.h"
#include "audio_doctor/figures/FigurePainting.h"
#include "audio_doctor/figures/FigureText.h"

#include <array>
#include <cmath>
#include <memory>
#include <optional>

namespace orbantis::audio_doctor
{
namespace
{
using R = AudioDoctorFigureRenderer;

// Raises a heat-map image into a 2.5D terrain and draws the floor grid and axis labels that belong
// to it. Image alpha becomes a level, optionally moved onto a shared dB scale, then a vertex
// height; red against blue becomes a tint. Grid, labels and mesh go through the same projection,
// which keeps them aligned under each camera. The surface is painted from far to near without a
// depth buffer, so the painting order has to agree with the axis the camera lays into the picture.
constexpr float kFloorBaseline = 0.06f;
constexpr float kLowestTopFrequencyHz = 125.0f;
constexpr float kMinTerrainTopHz = 1000.0f;
constexpr float kDefaultTerrainTopHz = 24000.0f;
constexpr float kMinTimeSpan = 0.001f;
constexpr float kLabelFontHeight = 30.0f;
constexpr float kLabelThinningWidth = 86.0f;
constexpr float kLabelThinningHeight = 42.0f;
constexpr int kTimeTickIntervals = 5;
constexpr float kDepthLabelGap = 10.0f;
constexpr float kDepthLabelWidth = 96.0f;

// The level a pixel alpha carries is 0.96·level^0.64; these undo and redo it.
constexpr float kHeatmapAlphaScale = 0.96f;
constexpr float kHeatmapLevelExponent = 0.64f;
constexpr int kSampleReach = 2;

// The front cameras run time from left to right and frequency into the picture; the others swap
// the two. The projection, the label places, the shading and the painting order depend on this
// answer, so a new camera has to be sorted in here.
bool layTimeAlongFirstAxis (TerrainCamera camera) noexcept
{
    return camera == frontHighCamera || camera == frontLowCamera;
}

struct GridColours
{
    juce::Colour outline, line, label;

    static GridColours forFigure (bool dark)
    {
        if (! dark)
            return { juce::Colour (0x5c64748b), juce::Colour (0x4c94a3b8), juce::Colour (0xe0334155) };

        return R::previewBoostFlag() ? GridColours { whiteAt (0x9e), whiteAt (0x57), whiteAt (0xfa) }
                                     : GridColours { whiteAt (0x6b), whiteAt (0x3d), whiteAt (0xe0) };
    }
};

// The three surface colours are opaque stops from low to high; the cross line is translucent
// because it is drawn over the finished surface.
struct SurfaceColours
{
    juce::Colour low, mid, high, crossLine;

    static SurfaceColours forFigure (bool dark)
    {
        if (! dark)
            return { juce::Colour (0xff6f7a86), juce::Colour (0xff99a4af), juce::Colour (0xffe7ebf0),
                     juce::Colour (0x1a475569) };

        return R::previewBoostFlag()
                   ? SurfaceColours { juce::Colour (0xff0c1117), juce::Colour (0xff6b7a86), juce::Colour (0xfff3f7fb), whiteAt (0x1f) }
                   : SurfaceColours { juce::Colour (0xff0c1117), juce::Colour (0xff4d5a65), juce::Colour (0xffdde6ee), whiteAt (0x17) };
    }
};

// Reads the heat-map image in place: the level a pixel's alpha carries, and its width tint.
class HeatmapPixels
{
public:
    // The conversion to ARGB is what allows alphaAt to read the bytes as PixelARGB. An invalid
    // image leaves the reader empty.
    explicit HeatmapPixels (const juce::Image& heatmapImage)
        : image (heatmapImage.isValid() ? heatmapImage.convertedToFormat (juce::Image::ARGB) : juce::Image())
    {
        if (image.isValid())
            pixels = std::make_unique<juce::Image::BitmapData> (image, juce::Image::BitmapData::readOnly);
    }

    // Has to be checked before sampleLevel or tintAt, which use the pixel data without testing it.
    bool isEmpty() const noexcept { return pixels == nullptr; }

    // The point of the image at time fraction s and frequency fraction n (0 at the bottom row).
    juce::Point<float> pointAt (float s, float n) const noexcept
    {
        const auto w = static_cast<float> (image.getWidth() - 1), h = static_cast<float> (image.getHeight() - 1);
        return { juce::jlimit (0.0f, w, s * w), juce::jlimit (0.0f, h, (1.0f - n) * h) };
    }

    // The level around an image point: a weighted mean of the pixels within 2 of the nearest
    // pixel, leaning towards the strongest of them.
    float sampleLevel (juce::Point<float> p) const noexcept
    {
        const auto cx = juce::roundToInt (p.x), cy = juce::roundToInt (p.y);
        float weighted = 0.0f, weights = 0.0f, strongest = 0.0f;

        // The window is cut at the image's edges. Dividing by the weights actually summed keeps a
        // border pixel from looking quieter for its missing neighbours.
        for (int row = juce::jmax (0, cy - kSampleReach); row <= juce::jmin (image.getHeight() - 1, cy + kSampleReach); ++row)
        {
            for (int column = juce::jmax (0, cx - kSampleReach); column <= juce::jmin (image.getWidth() - 1, cx + kSampleReach); ++column)
            {
                const auto a = alphaAt (column, row);
                const auto dx = (static_cast<float> (column) - p.x) / 2.0f;
                const auto dy = (static_cast<float> (row) - p.y) / 2.0f;
                // A pixel two steps away along one axis weighs 0.64, and one two steps away along
                // both weighs 0.28. Since p may lie half a pixel off the centre, a corner can be
                // 2.5 away on both axes, where the formula turns negative and is held at 0.
                const auto weight = juce::jmax (1.0f - 0.36f * (dx * dx + dy * dy), 0.0f);
                weighted += a * weight;
                weights += weight;
                strongest = juce::jmax (strongest, a);
            }
        }

        const auto mean = weights > 0.0f ? weighted / weights : 0.0f;
        // The share of the strongest pixel keeps thin peaks from being averaged away: a mean of
        // 0.3 with a strongest value of 0.9 gives 0.432.
        return juce::jlimit (0.0f, 1.0f, 0.78f * mean + 0.22f * strongest);
    }

    // 0.5 for a transparent pixel; towards 1 where red outweighs blue (wide), 0 where blue does.
    float tintAt (juce::Point<float> p) const noexcept
    {
        const auto colour = pixels->getPixelColour (juce::roundToInt (p.x), juce::roundToInt (p.y));

        if (colour.getFloatAlpha() <= 0.01f)
            return 0.5f;

        const auto r = colour.getFloatRed(), g = colour.getFloatGreen(), b = colour.getFloatBlue();
        // Green cancels out, so the result is 0.5 + 0.45 · (r − b): pure red gives 0.95 and pure
        // blue 0.05.
        return juce::jlimit (0.0f, 1.0f, 0.5f + 0.45f * ((r + g / 2.0f) - (b + g / 2.0f)));
    }

private:
    // The alpha is the same whether the pixel is stored premultiplied or not.
    float alphaAt (int x, int y) const noexcept
    {
        return static_cast<float> (reinterpret_cast<const juce::PixelARGB*> (pixels->getPixelPointer (x, y))->getAlpha())
               / 255.0f;
    }

    // Declared before the pixel data, which refers to it: members are destroyed in reverse order,
    // so the image outlives its reader.
    const juce::Image image;
    std::unique_ptr<juce::Image::BitmapData> pixels;
};

// A level of one heat map's own scale moved onto the shared scale of the figure.
float moveOntoSharedScale (float v, const SpatialHeatmapMetrics& metrics, SpatialDbScale scale) noexcept
{
    // Undoes the alpha curve, goes through dB and applies the curve again. With an own range of
    // −80 to 0 dB and a shared one of −60 to 0, a value of 0.616 is level 0.5, or −40 dB, which is
    // a third of the shared range and returns about 0.475.
    const auto u = v / kHeatmapAlphaScale;
    const auto level = u < 0.0f ? 0.0f : std::pow (juce::jmin (u, 1.0f), 1.0f / kHeatmapLevelExponent);
    const auto db = level * juce::jmax (metrics.ceilingDb - metrics.floorDb, 1.0f) + metrics.floorDb;
    const auto ratio = (db - scale.floorDb) / juce::jmax (scale.ceilingDb - scale.floorDb, 1.0f);
    // What falls below the shared floor becomes 0, which also keeps a negative base out of the
    // power.
    return ratio < 0.0f ? 0.0f : kHeatmapAlphaScale * std::pow (juce::jmin (ratio, 1.0f), kHeatmapLevelExponent);
}

// The point is already projected with its height, so painting needs no further camera work. The
// neutral tint stays on vertices that read no pixel.
struct MeshVertex
{
    juce::Point<float> point;
    float height = 0.0f;
    float tint = 0.5f;
};
} // namespace

TerrainCameraCoefficients AudioDoctorFigureRenderer::getTerrainCameraCoefficients (TerrainCamera camera)
{
    switch (camera)
    {
        case frontHighCamera: return { 0.072f, 0.84f, 0.095f, 0.70f, 0.33f, 0.22f };
        case frontLowCamera:  return { 0.074f, 0.84f, 0.07f, 0.51f, 0.43f, 0.12f };
        case sideLowCamera:   return { 0.062f, 0.835f, 0.06f, 0.50f, 0.42f, 0.115f };
        case sideHighCamera:  return { 0.06f, 0.83f, 0.12f, 0.70f, 0.33f, 0.23f };
        case diagonalCamera:  break;
    }

    // Serves the diagonal camera, and any value outside the listed ones.
    return { 0.06f, 0.805f, 0.19f, 0.61f, 0.38f, 0.205f };
}

juce::Point<float> AudioDoctorFigureRenderer::projectTerrainPoint (juce::Rectangle<float> rect, TerrainCamera camera,
                                                                   float timeFraction, float otherFraction,
                                                                   float height)
{
    const auto c = getTerrainCameraCoefficients (camera);
    const bool timeFirst = layTimeAlongFirstAxis (camera);
    const auto a = timeFirst ? timeFraction : otherFraction;
    const auto b = timeFirst ? otherFraction : timeFraction;
    const auto w = rect.getWidth(), h = rect.getHeight();
    // In a 1000 × 500 rectangle at the origin, the front high camera puts the floor's middle (0.5,
    // 0.5) at x = 72 + 373.8 + 47.5 = 493.3 and y = 500 − 30 − 175 = 295. A height of 1 lifts it
    // by 165 to y = 130.
    return { rect.getX() + c.inset * w + c.span * w * a * (1.0f - c.taper * b) + c.skew * w * b,
             rect.getY() + h - kFloorBaseline * h - c.depth * h * b - c.height * h * height };
}

// Places a label of the axis that runs into the picture, to the right of the floor's right edge
// and centred on the edge point's height.
juce::Rectangle<float> AudioDoctorFigureRenderer::getTerrainDepthLabelArea (juce::Rectangle<float> rect,
                                                                          TerrainCamera camera, float depthFraction,
                                                                          float width, float height)
{
    const bool timeFirst = layTimeAlongFirstAxis (camera);
    const auto rightEdge = [&] (float depth)
    {
        // The right edge is the end of time for the front cameras and the top frequency for the
        // others.
        return timeFirst ? projectTerrainPoint (rect, camera, 1.0f, depth, 0.0f)
                         : projectTerrainPoint (rect, camera, depth, 1.0f, 0.0f);
    };

    const auto here = rightEdge (depthFraction);
    // Where the right edge leans inwards with depth, as with the front high camera, the labels
    // keep to the front corner's x and stand in one column. Where it leans outwards, as with the
    // diagonal camera, they follow the edge and stay clear of it.
    const auto x = juce::jmax (here.x, rightEdge (0.0f).x) + kDepthLabelGap;
    return { std::trunc (x), std::trunc (here.y - height / 2.0f), width, height };
}

float AudioDoctorFigureRenderer::getTerrainTopFrequencyHz (const SpatialHeatmapMetrics& metrics)
{
    // A maximum of zero or less counts as unknown and gives 24 kHz. A known one is raised to at
    // least 1 kHz.
    return metrics.maxFrequencyHz > 0.0f ? juce::jmax (metrics.maxFrequencyHz, kMinTerrainTopHz) : kDefaultTerrainTopHz;
}

TerrainMeshSize AudioDoctorFigureRenderer::getTerrainMeshSize (const SpatialHeatmapAnalysis& heatmap)
{
    if (! heatmap.image.isValid())
        return { 48, 56 };

    const auto w = heatmap.image.getWidth(), h = heatmap.image.getHeight();
    // One time step per 7 pixels and one frequency step per 5, within limits that bound the
    // painting work: an image of 500 × 400 gives 71 × 80 steps. The lower limits join on without a
    // jump, as 336 / 7 is 48 and 280 / 5 is 56.
    return { w < 336 ? 48 : juce::jmin (w / 7, 96), h < 280 ? 56 : juce::jmin (h / 5, 118) };
}

std::vector<FigureAxisLabel> AudioDoctorFigureRenderer::makeSpatialTerrainLabels (juce::Rectangle<float> rect,
                                                                                  const SpatialHeatmapMetrics& metrics,
                                                                                  float timelineSeconds,
                                                                                  TerrainCamera camera,
                                                                                  bool timeReversed)
{
    const bool timeFirst = layTimeAlongFirstAxis (camera);
    const auto top = getTerrainTopFrequencyHz (metrics);
    std::vector<FigureAxisLabel> labels;

    const auto placed = [] (juce::Point<float> anchor, float dx, float dy, float w, float h)
    { return juce::Rectangle<float> (std::trunc (anchor.x + dx), std::trunc (anchor.y + dy), w, h); };

    // A label that would crowd the previous one of its axis is left out (a small floor).
    std::optional<juce::Point<float>> lastDrawn;
    // Both distances have to be small for a label to be dropped, and they are measured from the
    // last label that was kept, so a dropped one does not push out its successor.
    const auto crowds = [&lastDrawn] (juce::Rectangle<float> area)
    {
        return lastDrawn.has_value() && std::abs (area.getX() - lastDrawn->x) < kLabelThinningWidth
               && std::abs (area.getY() - lastDrawn->y) < kLabelThinningHeight;
    };

    for (const auto& tick : makeTimeScaleTicks (timelineSeconds, kTimeTickIntervals, timeReversed))
    {
        const auto t = tick.fraction;
        const auto anchor = projectTerrainPoint (rect, camera, t, 0.0f, 0.0f);
        // Time labels sit under the front edge when time runs left to right, otherwise beside the
        // right edge.
        const auto area = timeFirst ? placed (anchor, -58.0f, 14.0f, 116.0f, 36.0f)
                                    : getTerrainDepthLabelArea (rect, camera, t, kDepthLabelWidth, 38.0f);

        if (crowds (area))
            continue;

        lastDrawn = area.getPosition();
        labels.push_back ({ tick.label, area, timeFirst ? juce::Justification::centred : juce::Justification::centredLeft });
    }

    // Without this the first frequency label would be tested against the last time label and could
    // vanish.
    lastDrawn.reset();

    for (const auto hz : kSpatialFrequencyTicksHz)
    {
        if (hz > top)
            continue;

        const auto anchor = projectTerrainPoint (rect, camera, 0.0f, logFrequencyFraction (hz, top), 0.0f);

        // Under the front edge, inside the panel's frame; one at the corner ends there, clear of
        // the time label beside the corner.
        const auto corner = projectTerrainPoint (rect, camera, 0.0f, 1.0f, 0.0f);
        // 52 is half the width of a label centred on its anchor, so a label whose right half would
        // reach past the front corner is moved back by 50 and set flush right.
        const auto atCorner = ! timeFirst && corner.x - anchor.x < 52.0f;
        const auto area = timeFirst ? getTerrainDepthLabelArea (rect, camera, logFrequencyFraction (hz, top), kDepthLabelWidth, 38.0f)
                                    : placed (anchor, -52.0f, 4.0f, 104.0f, 30.0f);

        if (crowds (area))
            continue;

        // Keeps the place before the shift at the corner, so the next label is measured against
        // evenly placed neighbours.
        lastDrawn = area.getPosition();
        labels.push_back ({ formatFrequencyTick (hz), atCorner ? area.translated (-50.0f, 0.0f) : area,
                            timeFirst  ? juce::Justification::centredLeft
                            : atCorner ? juce::Justification::centredRight
                                       : juce::Justification::centred });
    }

    return labels;
}

// The mesh surface calls this twice: first with all lines and no labels, so the terrain covers
// them, then with few lines and the labels, so these stay readable on top.
void AudioDoctorFigureRenderer::drawSpatialTerrainGrid (juce::Graphics& g, juce::Rectangle<float> rect,
                                                        const SpatialHeatmapMetrics& metrics, float timelineSeconds,
                                                        bool dark, TerrainCamera camera, bool timeReversed,
                                                        bool allLines, bool labels)
{
    if (! hasArea (rect))
        return;

    const auto colours = GridColours::forFigure (dark);
    const auto floor = [&] (float t, float f) { return projectTerrainPoint (rect, camera, t, f, 0.0f); };

    g.setColour (colours.outline);
    strokeTerrainFloorOutline (g, rect, camera, { 1.35f, 1.2f, 1.05f, 1.05f });

    g.setColour (colours.line);

    // The box's time edges, and a line at each labelled time.
    for (const auto t : { 0.0f, 1.0f })
        strokeLine (g, floor (t, 0.0f), floor (t, 1.0f), 1.0f);

    if (allLines)
        for (const auto& tick : makeTimeScaleTicks (timelineSeconds, kTimeTickIntervals, timeReversed))
            if (tick.fraction > 0.0f && tick.fraction < 1.0f)
                strokeLine (g, floor (tick.fraction, 0.0f), floor (tick.fraction, 1.0f), 0.75f);

    const auto top = getTerrainTopFrequencyHz (metrics);

    for (const auto hz : kSpatialFrequencyTicksHz)
    {
        // In the reduced pass the lines at 100 Hz and 20 kHz remain; frequencies above the top
        // have no place on the floor.
        if (hz > top || ! (allLines || hz == 100.0f || hz == 20000.0f))
            continue;

        const auto f = logFrequencyFraction (hz, top);
        strokeLine (g, floor (0.0f, f), floor (1.0f, f), hz == 1000.0f || hz == 10000.0f ? 1.05f : 0.72f);
    }

    if (labels)
        for (const auto& label : makeSpatialTerrainLabels (rect, metrics, timelineSeconds, camera, timeReversed))
            drawFigureText (g, label.text, label.area, kLabelFontHeight, true, colours.label, label.justification);
}

// Samples the image into a grid of projected vertices, fills the quads between them from far to
// near, then lays the labels and the ridge lines over the result.
void AudioDoctorFigureRenderer::drawSpatialTerrainMeshSurface (juce::Graphics& g, juce::Rectangle<float> rect,
                                                               const SpatialHeatmapAnalysis& heatmap,
                                                               float timelineSeconds, bool dark, TerrainCamera camera,
                                                               bool timeReversed, SpatialDbScale scale,
                                                               const BandHighlightConfig& bandHighlight,
                                                               juce::Colour overlayColour, float overlayAmount,
                                                               float opacity, bool drawGrid, bool greyInactiveBands)
{
    if (! hasArea (rect))
        return;

    const auto& metrics = heatmap.metrics;
    const auto mesh = getTerrainMeshSize (heatmap);
    const auto nT = mesh.timeSteps, nF = mesh.frequencySteps;
    // The share of the timeline this sound fills: 2 s on a timeline of 5 s cover 0.4, and the
    // floor beyond stays empty.
    const auto cover = juce::jlimit (0.0f, 1.0f, static_cast<float> (metrics.durationSeconds)
                                                     / juce::jmax (timelineSeconds, kMinTimeSpan));
    const auto top = getTerrainTopFrequencyHz (metrics);
    const auto meshTop = juce::jmax (top, kLowestTopFrequencyHz);
    const HeatmapPixels pixels (heatmap.image);

    if (drawGrid)
        drawSpatialTerrainGrid (g, rect, metrics, timelineSeconds, dark, camera, timeReversed, true, false);

    // The vertices, row i along time and column k along frequency.
    const auto columns = static_cast<size_t> (nF + 1);
    std::vector<MeshVertex> vertices (static_cast<size_t> (nT + 1) * columns);
    const auto vertexAt = [&] (int i, int k) -> MeshVertex& { return vertices[static_cast<size_t> (i) * columns + static_cast<size_t> (k)]; };
    const bool lowering = ! greyInactiveBands;

    for (int i = 0; i <= nT; ++i)
    {
        const auto t = static_cast<float> (i) / static_cast<float> (juce::jmax (nT, 1));
        // The small tolerance keeps a vertex exactly on the sound's end from being lost to
        // rounding.
        const bool visible = timeReversed ? t >= 1.0f - cover - 0.001f : t <= cover + 0.001f;
        // Maps the timeline back to the image. With a cover of 0.4 and reversed time, t = 0.8
        // reads the image at 0.2 / 0.4 = 0.5. A cover of 0 would divide by zero and reads the
        // start.
        const auto s = cover > 0.0f ? juce::jlimit (0.0f, 1.0f, (timeReversed ? 1.0f - t : t) / cover) : 0.0f;

        for (int k = 0; k <= nF; ++k)
        {
            const auto q = static_cast<float> (k) / static_cast<float> (juce::jmax (nF, 1));
            const auto frequency = frequencyAtLogFraction (juce::jmin (q, 1.0f), meshTop);
            // The floor's frequency axis is logarithmic while the image is read linearly in Hz: 1
            // kHz under a top of 20 kHz lies at 0.05 of the image's height.
            const auto n = juce::jlimit (0.0f, 1.0f, frequency / juce::jmax (top, 1.0f));
            auto& vertex = vertexAt (i, k);
            float hgt = 0.0f;

            // Vertices outside the sound keep height 0 but are still projected below, because the
            // quads and lines at the border use them.
            if (visible && ! pixels.isEmpty())
            {
                const auto point = pixels.pointAt (s, n);
                auto v = pixels.sampleLevel (point);

                if (scale.shared)
                    v = moveOntoSharedScale (v, metrics, scale);

                hgt = juce::jlimit (0.0f, 1.0f, std::pow (v, 0.74f));
                vertex.tint = pixels.tintAt (point);
            }

            // The band highlight works in one of two ways: here it lowers the other bands, or,
            // with greyInactiveBands, the heights stay and paintQuad greys them.
            const auto factor = lowering ? getHighlightBandFactor (bandHighlight, frequency, 0.04f) : 1.0f;
            // Cuts off the lowest 9.5 % and stretches the rest back to 0 to 1, so faint haze lies
            // flat. A lifted level of 0.5 becomes 0.4475 and, after the power, a height of about
            // 0.35.
            const auto z = (hgt * factor - 0.095f) / 0.905f;
            vertex.height = z < 0.0f ? 0.0f : std::pow (juce::jmin (z, 1.0f), 1.32f);
            vertex.point = projectTerrainPoint (rect, camera, t, q, vertex.height);
        }
    }

    const auto surface = SurfaceColours::forFigure (dark);
    const bool boost = dark && previewBoostFlag();
    const bool timeFirst = layTimeAlongFirstAxis (camera);

    const auto paintQuad = [&] (int i, int k)
    {
        const auto& v00 = vertexAt (i, k);
        const auto& v01 = vertexAt (i, k + 1);
        const auto& v11 = vertexAt (i + 1, k + 1);
        const auto& v10 = vertexAt (i + 1, k);
        const auto mean = (v00.height + v01.height + v11.height + v10.height) / 4.0f;
        const auto peak = juce::jmax (v00.height, v01.height, juce::jmax (v11.height, v10.height));

        // Flat quads are left unpainted, which lets the floor grid show through. The peak is
        // tested too, so a quad with a single raised corner survives.
        if (mean < 0.02f && peak < 0.03f)
            return;

        // Adds the height differences along the quad's four edges: one corner raised by 0.5
        // changes two edges and gives 0.6.
        const auto slope = juce::jlimit (0.0f, 1.0f, 0.6f * (std::abs (v01.height - v00.height) + std::abs (v11.height - v10.height)
                                                            + std::abs (v10.height - v00.height) + std::abs (v11.height - v01.height)));
        const auto meanTint = (v00.tint + v01.tint + v11.tint + v10.tint) / 4.0f;
        const auto level = mean < 0.0f ? 0.0f : std::pow (juce::jmin (mean, 1.0f), 0.72f);
        const auto frequency = frequencyAtLogFraction (
            juce::jlimit (0.0f, 1.0f, (static_cast<float> (k) + 0.5f) / static_cast<float> (juce::jmax (nF, 1))), meshTop);
        const bool inBand = ! greyInactiveBands
                            || getHighlightBandState (bandHighlight, frequency) != HighlightBandState::outsideActiveBands;
        const auto iFraction = static_cast<float> (i) / static_cast<float> (juce::jmax (nT, 1));
        juce::Colour colour;
        float alphaFactor;

        if (inBand)
        {
            const auto kFraction = static_cast<float> (k) / static_cast<float> (juce::jmax (nF, 1));
            // The shade falls with depth, so it follows frequency for the front cameras and time
            // for the others.
            const auto shade = timeFirst ? 1.0f - kFraction * (camera == frontHighCamera ? 0.54f : 0.36f)
                                         : 1.0f - iFraction * (camera == sideHighCamera ? 0.55f : 0.36f);
            // Level and slope push the colour from low through mid to high; the width tint is then
            // mixed in faintly, and the highlight and overlay come last so that the ramp does not
            // dilute them.
            colour = surface.low.interpolatedWith (surface.mid, juce::jlimit (0.0f, 1.0f, 0.04f + 0.8f * level + 0.42f * slope + 0.13f * shade));
            colour = colour.interpolatedWith (surface.high, juce::jlimit (0.0f, 1.0f, 0.28f * slope + 0.58f * level));
            colour = colour.interpolatedWith (widthRampColour (meanTint).withAlpha (static_cast<juce::uint8> (209)), dark ? 0.018f : 0.08f);
            colour = applyBandHighlightTint (colour, bandHighlight, frequency, dark, level);

            if (overlayAmount > 0.0f)
                colour = colour.interpolatedWith (overlayColour, juce::jmin (overlayAmount, 1.0f));

            alphaFactor = boost ? 0.86f + 0.12f * level : dark ? 0.82f + 0.14f * level : 0.84f + 0.12f * level;
        }
        else
        {
            // Quads outside the active bands take a plain grey without width tint or overlay, and
            // a low alpha that leaves the floor visible.
            colour = interpolateColour (juce::Colour (dark ? 0xff080d13 : 0xffe8edf3), juce::Colour (dark ? 0xff6f7b87 : 0xff6b7280),
                                        juce::jlimit (0.0f, 0.34f, 0.08f + 0.22f * level));
            colour = interpolateColour (colour, juce::Colours::black, iFraction * (dark ? 0.1f : 0.03f));
            alphaFactor = dark ? 0.15f + 0.12f * level : 0.18f + 0.1f * level;
        }

        g.setColour (withAlphaFraction (colour, alphaFactor * juce::jlimit (0.0f, 1.0f, opacity)));
        fillSmallPath (g, makePolygon ({ v00.point, v01.point, v11.point, v10.point }));
    };

    // Nearer quads have to cover farther ones, so the outer loop runs backwards along the axis
    // that leads into the picture. Swapping the loops or their direction would let distant slopes
    // show over near ones.
    if (timeFirst)
    {
        for (int k = nF - 1; k >= 0; --k)
            for (int i = 0; i < nT; ++i)
                paintQuad (i, k);
    }
    else
    {
        for (int i = nT - 1; i >= 0; --i)
            for (int k = 0; k < nF; ++k)
                paintQuad (i, k);
    }

    if (drawGrid)
        drawSpatialTerrainGrid (g, rect, metrics, timelineSeconds, dark, camera, timeReversed, false, true);

    // Ridges along frequency, every d-th time row from the far end.
    const auto ridgeBase = juce::Colour (dark ? 0xfff6faff : 0xffffffff);

    std::vector<juce::Point<float>> line;

    // Starts at the last time row and takes about a sixth of the mesh per step, but at least 8
    // rows: 48 time steps give a distance of 8 and 96 give 16.
    for (int i = nT, d = juce::jmax (nT / 6, 8); i >= 0; i -= d)
    {
        line.clear();
        float peak = 0.0f;

        for (int k = 0; k <= nF; ++k)
        {
            line.push_back (vertexAt (i, k).point);
            peak = juce::jmax (peak, vertexAt (i, k).height);
        }

        // The line gets brighter and thicker with its highest vertex, so quiet rows stay faint. It
        // is drawn after the quads and is not hidden by nearer slopes.
        g.setColour (withAlphaFraction (ridgeBase, (boost ? 0.16f : 0.12f) + 0.3f * peak));
        strokeMitred (g, makePolyline (line), 0.72f + 0.95f * peak);
    }

    // Cross lines along time.
    g.setColour (surface.crossLine);

    // A quarter of the frequency steps, but at least 18: a mesh of 56 steps gets lines at columns
    // 0, 18, 36 and 54.
    for (int k = 0, e = nF / 4 > 18 ? nF / 4 : 18; k <= nF; k += e)
    {
        line.clear();

        for (int i = 0; i <= nT; ++i)
            line.push_back (vertexAt (i, k).point);

        strokeMitred (g, makePolyline (line), 0.46f);
    }
}
} // namespace orbantis::audio_doctor
