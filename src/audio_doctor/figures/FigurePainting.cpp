#include "audio_doctor/figures/FigurePainting.h"

#include "audio_doctor/figures/FigureText.h"

#include <algorithm>
#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
constexpr float kPlateCornerRadius = 8.0f;
constexpr float kPlateOutlineWidth = 1.0f;
constexpr float kLowestAxisFrequencyHz = 100.0f;
} // namespace

bool isHighlighting (const BandHighlightConfig& config) noexcept
{
    return config.enabled
           && std::any_of (config.bands.begin(), config.bands.end(), [] (const auto& band) { return band.active; });
}

const BandHighlightBand* findHighlightBand (const BandHighlightConfig& config, float frequencyHz) noexcept
{
    const auto band = std::find_if (config.bands.begin(), config.bands.end(), [frequencyHz] (const auto& b)
                                    { return b.minHz <= frequencyHz && frequencyHz < b.maxHz; });
    return band != config.bands.end() ? &*band : nullptr;
}

HighlightBandState getHighlightBandState (const BandHighlightConfig& config, float frequencyHz) noexcept
{
    if (! isHighlighting (config))
        return HighlightBandState::notHighlighting;

    const auto* band = findHighlightBand (config, frequencyHz);
    return band != nullptr && band->active ? HighlightBandState::inActiveBand : HighlightBandState::outsideActiveBands;
}

float getHighlightBandFactor (const BandHighlightConfig& config, float frequencyHz, float floor) noexcept
{
    if (getHighlightBandState (config, frequencyHz) != HighlightBandState::outsideActiveBands
        || ! config.dimInactiveBands)
        return 1.0f;

    return juce::jlimit (floor, 1.0f, config.inactiveAlpha);
}

void fillGradientPlate (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour base, float brighten,
                        float darken, juce::Colour outline)
{
    if (! hasArea (area))
        return;

    g.setGradientFill (juce::ColourGradient (base.brighter (brighten), area.getX(), area.getY(), base.darker (darken),
                                             area.getRight(), area.getBottom(), false));
    g.fillRoundedRectangle (area, kPlateCornerRadius);
    g.setColour (outline);
    g.drawRoundedRectangle (area, kPlateCornerRadius, kPlateOutlineWidth);
}

juce::Colour getTerrainPlateBase (bool dark)
{
    if (! dark)
        return juce::Colour (0xfff5f7fa);

    return juce::Colour (AudioDoctorFigureRenderer::previewBoostFlag() ? 0xff0d141c : 0xff0c1118);
}

void drawTerrainPlate (juce::Graphics& g, juce::Rectangle<float> area, bool dark)
{
    const auto outline = ! dark ? juce::Colour (0xffd7dee8)
                                : whiteAt (AudioDoctorFigureRenderer::previewBoostFlag() ? 0x47 : 0x2e);
    fillGradientPlate (g, area, getTerrainPlateBase (dark), dark ? 0.12f : 0.01f, dark ? 0.12f : 0.03f, outline);
}

void fillPlate (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, juce::Colour outline)
{
    if (! hasArea (area))
        return;

    g.setColour (fill);
    g.fillRoundedRectangle (area, kPlateCornerRadius);
    g.setColour (outline);
    g.drawRoundedRectangle (area, kPlateCornerRadius, kPlateOutlineWidth);
}

float logFrequencyFraction (float hz, float topHz) noexcept
{
    if (hz < kLowestAxisFrequencyHz)
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, std::log (juce::jmin (topHz, hz) / kLowestAxisFrequencyHz)
                                         / std::log (topHz / kLowestAxisFrequencyHz));
}

float frequencyAtLogFraction (float fraction, float topHz) noexcept
{
    return kLowestAxisFrequencyHz * std::pow (topHz / kLowestAxisFrequencyHz, fraction);
}

void fillSmallPath (juce::Graphics& g, const juce::Path& path)
{
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (path.getBounds().getSmallestIntegerContainer().expanded (1));
    g.fillPath (path);
}

juce::Path makePolyline (const std::vector<juce::Point<float>>& points)
{
    juce::Path path;

    for (size_t i = 0; i < points.size(); ++i)
    {
        if (i == 0)
            path.startNewSubPath (points[i]);
        else
            path.lineTo (points[i]);
    }

    return path;
}

juce::Path makePolygon (std::initializer_list<juce::Point<float>> points)
{
    juce::Path path;
    bool first = true;

    for (const auto point : points)
    {
        if (first)
            path.startNewSubPath (point);
        else
            path.lineTo (point);

        first = false;
    }

    path.closeSubPath();
    return path;
}

void strokeLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float width)
{
    g.drawLine ({ from, to }, width);
}

void strokeMitred (juce::Graphics& g, const juce::Path& path, float width)
{
    // As Graphics::strokePath makes the outline, filled within its own bounds.
    juce::Path outline;
    juce::PathStrokeType (width, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath (outline, path, {}, g.getInternalContext().getPhysicalPixelScaleFactor());
    fillSmallPath (g, outline);
}

void drawTrackLegendRow (juce::Graphics& g, juce::Rectangle<float> row, float maxEntryWidth,
                         const std::vector<const SpatialHeatmapTrack*>& tracks, juce::Colour textColour)
{
    auto entryX = row.getX();
    auto room = row.getWidth();

    for (const auto* track : tracks)
    {
        const auto entry = juce::jmin (room, maxEntryWidth);
        const auto swatch = juce::jmin (entry, 18.0f);
        const juce::Rectangle<float> swatchArea (entryX, row.getY() + 6.0f, juce::jmax (swatch, 0.0f),
                                                 juce::jmax (row.getHeight() - 12.0f, 0.0f));

        if (hasArea (swatchArea))
        {
            g.setColour (track->colour);
            g.fillRect (swatchArea);
        }

        const auto gap = juce::jmin (entry - swatch, 8.0f);
        drawFigureText (g, track->label, { entryX + swatch + gap, row.getY(), entry - swatch - gap, row.getHeight() },
                        18.0f, true, textColour);
        entryX += entry;
        room -= entry;
    }
}

float layerFitLevelFraction (float db, LayerFitDbRange range) noexcept
{
    const auto q = (db - range.minDb) / juce::jmax (range.maxDb - range.minDb, 1.0f);
    return q < 0.0f ? 0.0f : std::pow (juce::jmin (q, 1.0f), 0.86f);
}

float crystalInteractionLevel (const CrystalBandSnapshot& band) noexcept
{
    return juce::jmax (juce::jlimit (0.0f, 1.0f, band.maskingRisk), juce::jlimit (0.0f, 1.0f, band.fusionTendency),
                       juce::jmax (juce::jlimit (0.0f, 1.0f, band.mixGainDb / 12.0f),
                                   juce::jlimit (0.0f, 1.0f, band.mixLossDb / -18.0f)));
}

LayerFitPanelColours LayerFitPanelColours::forFigure (bool dark)
{
    if (dark)
        return { juce::Colour (0xff070c12), whiteAt (0x2e) };

    return { juce::Colour (0xfff8fafc), juce::Colour (0xffd7dee8) };
}

float drawLayerFitPanelFrame (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title,
                              float titleMaxHeight, float fontHeight, bool dark)
{
    const auto colours = LayerFitPanelColours::forFigure (dark);
    fillPlate (g, area, colours.plate, colours.outline);

    const auto titleHeight = juce::jmin (area.getHeight(), titleMaxHeight);
    drawFigureText (g, title, { area.getX() + 16.0f, area.getY(), juce::jmax (area.getWidth() - 32.0f, 0.0f), titleHeight },
                    fontHeight, true, FigurePalette::forFigure (dark).title);
    return titleHeight;
}

void strokeTerrainFloorOutline (juce::Graphics& g, juce::Rectangle<float> rect, TerrainCamera camera,
                                const std::array<float, 4>& widths)
{
    const auto floor = [&] (float t, float other)
    { return AudioDoctorFigureRenderer::projectTerrainPoint (rect, camera, t, other, 0.0f); };

    strokeLine (g, floor (0.0f, 0.0f), floor (1.0f, 0.0f), widths[0]);
    strokeLine (g, floor (0.0f, 0.0f), floor (0.0f, 1.0f), widths[1]);
    strokeLine (g, floor (0.0f, 1.0f), floor (1.0f, 1.0f), widths[2]);
    strokeLine (g, floor (1.0f, 0.0f), floor (1.0f, 1.0f), widths[3]);
}
} // namespace orbantis::audio_doctor
