#pragma once

#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace orbantis::audio_doctor
{
// How the layer-fit figure fits its size. Internal to the figure renderer.
//
// The inside of its card is laid out for the default figure's (1656 × 726 of an 1800 × 900
// figure; a figure larger than that both ways is grown as a whole by the renderer). A lower or
// narrower inside is drawn scaled by min (width / 1656, height / 726), but no smaller than
// kLayerFitSmallestScale, which keeps its smallest labels readable (9 pixels): it is laid out
// for the larger area that scale leaves, and where that area is still lower or narrower than
// the default one, the header and the text panel are set compactly: long lines are broken at
// their separators and short ones share a row.
inline constexpr float kLayerFitFullInnerWidth = 1656.0f;
inline constexpr float kLayerFitFullInnerHeight = 726.0f;
inline constexpr float kLayerFitSmallestScale = 0.5f;

// The scale the figure is drawn at for the inside of its card, and whether it is set compactly.
struct LayerFitFigureScale
{
    float scale = 1.0f;
    bool compact = false;

    static LayerFitFigureScale forInnerArea (juce::Rectangle<float> inner) noexcept
    {
        const auto fit = juce::jmin (inner.getWidth() / kLayerFitFullInnerWidth, inner.getHeight() / kLayerFitFullInnerHeight);
        return { juce::jlimit (kLayerFitSmallestScale, 1.0f, fit), fit < kLayerFitSmallestScale };
    }
};

// One line of the text panel, or a piece of one: its text, font and colour, and the colour of
// the swatch before it (transparent for none).
struct LayerFitTextLine
{
    juce::String text;
    float fontHeight = 21.0f;
    bool bold = false;
    juce::Colour colour;
    juce::Colour swatch;
};

// A line placed in the text panel.
struct PlacedLayerFitTextLine
{
    LayerFitTextLine line;
    juce::Rectangle<float> area;
};

// The lines set compactly in a panel `width` wide from (x, y): a line wider than the panel is
// broken after its " | " separators (its pieces as wide as the panel allows), and lines or
// pieces that fit side by side share a row.
std::vector<PlacedLayerFitTextLine> layOutCompactLines (const std::vector<LayerFitTextLine>& lines, float x, float y,
                                                        float width);

// The lower edge of the lowest placed line (y when there is none).
float getBottomOfLines (const std::vector<PlacedLayerFitTextLine>& placed, float y) noexcept;

void drawPlacedLines (juce::Graphics& g, const std::vector<PlacedLayerFitTextLine>& placed);

// Whether the text of an axis label (drawn in bold at labelFontHeight) would stand on the text
// of an entry of a legend row drawn by drawTrackLegendRow (entries entryWidth apart, labels in
// bold at legendFontHeight after a swatch and gap of swatchAndGap): in a narrow plot the
// labels under the floor come down onto the legend along its bottom.
bool labelsMeetLegend (const std::vector<FigureAxisLabel>& labels, float labelFontHeight, juce::Rectangle<float> legendRow,
                       const std::vector<const SpatialHeatmapTrack*>& legend, float entryWidth, float swatchAndGap,
                       float legendFontHeight);

// How far apart the entries of a legend row are drawn: entryWidth where the last entry's
// swatch and label still fit the row after the others, else an equal share of the row each,
// so that no entry is left out of a narrow plot.
float fitLegendEntryWidth (float rowWidth, const std::vector<const SpatialHeatmapTrack*>& legend, float entryWidth,
                           float swatchAndGap, float legendFontHeight);

// The text panel's lines (risk, settings and one per stem) as the compact layout sets them.
std::vector<LayerFitTextLine> makeLayerFitMetricLines (const MaskingFusionAnalysis& analysis, const FigureData& data,
                                                       const std::vector<LayerFitTrack>& tracks, bool dark);
} // namespace orbantis::audio_doctor
