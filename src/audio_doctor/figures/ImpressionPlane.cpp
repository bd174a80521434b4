// The tilted L-C-R plane of the spatial impression and of the layer-fit spatial stack: its
// projection, its guide lines, the ridges and labels drawn on it.
#include "audio_doctor/figures/ImpressionPlane.h"

#include "audio_doctor/figures/FigurePainting.h"
#include "audio_doctor/figures/FigureText.h"

#include <cmath>
#include <optional>

namespace orbantis::audio_doctor
{
namespace
{
// Maps position, frequency and height, each from 0 to 1, onto a tilted plane and draws the plane,
// its ridges and its labels through that one mapping. Because every part calls
// projectImpressionPoint with the same plot and camera, lines, relief and labels stay aligned; a
// change to the projection moves them all together. The camera decides which of position and
// frequency runs across the picture and how steeply the plane is seen.
constexpr float kPlaneBaseline = 0.035f;
constexpr int kFrequencyGuideLines = 8;

bool isSteepCamera (TerrainCamera camera) noexcept
{
    return camera == frontHighCamera || camera == diagonalCamera || camera == sideHighCamera;
}
} // namespace

bool isSideCamera (TerrainCamera camera) noexcept
{
    return camera == sideLowCamera || camera == sideHighCamera;
}

juce::Point<float> AudioDoctorFigureRenderer::projectImpressionPoint (juce::Rectangle<float> plot, TerrainCamera camera,
                                                                      float position, float frequency, float height)
{
    const bool side = isSideCamera (camera), steep = isSteepCamera (camera);
    const auto inset = side ? 0.04f : 0.065f;
    const auto span = side ? 0.82f : 0.72f;
    const auto skew = side ? 0.105f : 0.155f;
    const auto depth = steep ? 0.54f : 0.48f;
    const auto lift = steep ? 0.34f : 0.31f;
    const auto taper = steep ? 0.18f : 0.12f;
    const auto u = side ? frequency : position;
    const auto v = side ? position : frequency;
    const auto w = plot.getWidth(), h = plot.getHeight();
    return { plot.getX() + inset * w + span * w * (u * (1.0f - taper * v) + 0.5f * taper * v) + skew * w * v,
             plot.getY() + h - kPlaneBaseline * h - depth * h * v - lift * h * height };
}

void drawImpressionPlane (juce::Graphics& g, juce::Rectangle<float> plot, TerrainCamera camera, juce::Colour fill,
                          juce::Colour line)
{
    const auto at = [&] (float position, float frequency)
    { return AudioDoctorFigureRenderer::projectImpressionPoint (plot, camera, position, frequency, 0.0f); };

    // The corners go round the outline; listing them row by row would cross the polygon over
    // itself.
    const auto plane = makePolygon ({ at (0.0f, 0.0f), at (1.0f, 0.0f), at (1.0f, 1.0f), at (0.0f, 1.0f) });
    g.setColour (fill);
    g.fillPath (plane);
    g.setColour (line);
    strokeMitred (g, plane, 1.0f);

    strokeLine (g, at (0.0f, 0.0f), at (1.0f, 0.0f), 1.2f);

    // Runs from 1/8 to 7/8, since the lines at 0 and 1 are already part of the outline.
    for (int i = 1; i < kFrequencyGuideLines; ++i)
    {
        const auto f = static_cast<float> (i) / kFrequencyGuideLines;
        strokeLine (g, at (0.0f, f), at (1.0f, f), 0.7f);
    }

    for (const auto position : { 0.0f, 0.5f, 1.0f })
        strokeLine (g, at (position, 0.0f), at (position, 1.0f), 0.8f);
}

// Besides the path it returns the row's largest value through peak, which is overwritten and is at
// least 0. The grid needs two or more rows and columns, because both indices are divided by the
// count less one: column 79 of 80 lands exactly on position 1.
juce::Path makeImpressionRowRidge (juce::Rectangle<float> plot, TerrainCamera camera, const ImpressionGrid& grid,
                                   int row, float& peak)
{
    std::vector<juce::Point<float>> points;
    points.reserve (static_cast<size_t> (grid.columns));
    peak = 0.0f;

    for (int k = 0; k < grid.columns; ++k)
    {
        const auto value = grid.at (row, k);
        // Taken before clamping, so peak may exceed 1 while the drawn height stops at 1.
        peak = juce::jmax (peak, value);
        points.push_back (AudioDoctorFigureRenderer::projectImpressionPoint (
            plot, camera, static_cast<float> (k) / static_cast<float> (grid.columns - 1),
            static_cast<float> (row) / static_cast<float> (grid.rows - 1), juce::jlimit (0.0f, 1.0f, value)));
    }

    return makePolyline (points);
}

void drawImpressionAxisLabels (juce::Graphics& g, juce::Rectangle<float> plot, TerrainCamera camera, float topHz,
                               const ImpressionLabelLayout& layout, juce::Colour colour)
{
    const bool side = isSideCamera (camera);
    const std::array<const char*, 3> marks { "L", "C", "R" };

    for (size_t i = 0; i < marks.size(); ++i)
    {
        // L, C and R stand at positions 0, 0.5 and 1 on the edge where frequency is 0.
        const auto point = AudioDoctorFigureRenderer::projectImpressionPoint (plot, camera, 0.5f * static_cast<float> (i),
                                                                              0.0f, 0.0f);
        const juce::Rectangle<float> box (std::trunc (point.x - layout.markLeft[i]),
                                          std::trunc (point.y + (side ? -layout.markUpForSide : layout.markDown)),
                                          layout.markWidth[i], layout.markHeight);
        drawFigureText (g, marks[i], box, layout.fontHeight, true, colour, juce::Justification::centred);
    }

    // Seen at a slant the frequencies crowd: a number that would sit too close above or below
    // the last one drawn (its lines run together) is left out.
    std::optional<juce::Point<float>> lastDrawn;

    for (const auto hz : kSpatialFrequencyTicksHz)
    {
        if (hz > topHz)
            continue;

        // Numbers stand along the right edge (position 1) for front views and along position 0 for
        // side views.
        const auto anchor = AudioDoctorFigureRenderer::projectImpressionPoint (
            plot, camera, side ? 0.0f : 1.0f, logFrequencyFraction (hz, topHz), 0.0f);
        const juce::Rectangle<float> box (std::trunc (anchor.x + layout.tickRight),
                                          std::trunc (anchor.y + (side ? layout.tickDownForSide : -layout.tickUp)),
                                          layout.tickWidth, layout.tickHeight);

        // Both distances must be small for a number to be dropped. At font height 20, one 15 units
        // below the last is still drawn if it is at least a tick width to the side. A dropped
        // number does not become the new reference, so the next is measured from the last visible
        // one.
        if (lastDrawn.has_value() && std::abs (box.getY() - lastDrawn->y) < 0.85f * layout.fontHeight
            && std::abs (box.getX() - lastDrawn->x) < layout.tickWidth)
            continue;

        lastDrawn = box.getPosition();
        drawFigureText (g, AudioDoctorFigureRenderer::formatFrequencyTick (hz), box, layout.fontHeight, true, colour);
    }
}
} // namespace orbantis::audio_doctor
