#pragma once

#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/figures/FigurePainting.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

namespace orbantis::audio_doctor
{
// The tilted L-C-R plane on which the spatial impression panel and the layer-fit spatial
// stack stand their impression grids up as reliefs. Internal to the figure renderer.

// Every impression grid has 80 positions from left to right and 128 frequency rows.
constexpr int kImpressionGridColumns = 80;
constexpr int kImpressionGridRows = 128;

// One impression grid: `rows` frequency rows × `columns` positions, row-major.
struct ImpressionGrid
{
    const std::vector<float>& values;
    int columns = 0;
    int rows = 0;

    float at (int row, int column) const noexcept
    {
        return values[static_cast<size_t> (row * columns + column)];
    }
};

// Cameras 3 and 4 look from the side: frequency runs across and position into the picture.
bool isSideCamera (TerrainCamera camera) noexcept;

// The plane (filled, outlined 1 wide) and its guide lines: the front edge, seven frequency
// lines and the L, C and R lines.
void drawImpressionPlane (juce::Graphics& g, juce::Rectangle<float> plot, TerrainCamera camera, juce::Colour fill,
                          juce::Colour line);

// Paints the relief quads of a grid from the far rows to the near ones; quads whose mean
// is at most 0.006 are skipped. colourOf (row, column, mean) gives each quad's fill.
template <typename ColourOf>
void paintImpressionRelief (juce::Graphics& g, juce::Rectangle<float> plot, TerrainCamera camera,
                            const ImpressionGrid& grid, ColourOf&& colourOf);

// A ridge through one row of the grid, across position.
juce::Path makeImpressionRowRidge (juce::Rectangle<float> plot, TerrainCamera camera, const ImpressionGrid& grid,
                                   int row, float& peak);

// The marks "L", "C" and "R" and the frequency ticks (100 Hz .. 20 kHz up to topHz) of the
// plane, in two sizes: the impression panel's and the layer-fit stack's.
struct ImpressionLabelLayout
{
    float fontHeight;
    std::array<float, 3> markLeft;       // how far each mark's box starts left of its point
    std::array<float, 3> markWidth;
    float markDown, markUpForSide;       // how far below (above, for side cameras) it starts
    float markHeight;
    float tickRight, tickUp, tickDownForSide;
    float tickWidth, tickHeight;
};

void drawImpressionAxisLabels (juce::Graphics& g, juce::Rectangle<float> plot, TerrainCamera camera, float topHz,
                               const ImpressionLabelLayout& layout, juce::Colour colour);

//==============================================================================
template <typename ColourOf>
void paintImpressionRelief (juce::Graphics& g, juce::Rectangle<float> plot, TerrainCamera camera,
                            const ImpressionGrid& grid, ColourOf&& colourOf)
{
    const auto lastColumn = static_cast<float> (grid.columns - 1);
    const auto lastRow = static_cast<float> (grid.rows - 1);
    const auto point = [&] (int row, int column, float value)
    {
        return AudioDoctorFigureRenderer::projectImpressionPoint (plot, camera, static_cast<float> (column) / lastColumn,
                                                                  static_cast<float> (row) / lastRow,
                                                                  juce::jlimit (0.0f, 1.0f, value));
    };

    juce::Path quad;

    for (int r = grid.rows - 2; r >= 0; --r)
    {
        for (int k = 0; k < grid.columns - 1; ++k)
        {
            const auto g00 = grid.at (r, k), g01 = grid.at (r, k + 1);
            const auto g10 = grid.at (r + 1, k), g11 = grid.at (r + 1, k + 1);
            const auto mean = (g00 + g01 + g10 + g11) / 4.0f;

            if (mean <= 0.006f)
                continue;

            quad.clear();
            quad.startNewSubPath (point (r, k, g00));
            quad.lineTo (point (r, k + 1, g01));
            quad.lineTo (point (r + 1, k + 1, g11));
            quad.lineTo (point (r + 1, k, g10));
            quad.closeSubPath();
            g.setColour (colourOf (r, k, mean));
            fillSmallPath (g, quad);
        }
    }
}
} // namespace orbantis::audio_doctor
