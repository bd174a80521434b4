#pragma once

#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/figures/FigurePalette.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cmath>
#include <initializer_list>
#include <vector>

namespace orbantis::audio_doctor
{
// Small drawing steps the 2.5D panels (spatial terrain and impression, layer-fit terrain,
// crystals) share. Internal to the figure renderer.

// A panel or plot rectangle draws anything only when it has a positive width and height;
// layouts of tiny figures hand on zero or negative sizes, which draw nothing.
inline bool hasArea (juce::Rectangle<float> area) noexcept
{
    return area.getWidth() > 0.0f && area.getHeight() > 0.0f;
}

// A computed alpha as a byte: 0 at or below 0, 255 at or above 1, else round (255 alpha).
inline juce::uint8 alphaToByte (float alpha) noexcept
{
    if (! (alpha > 0.0f))
        return 0;

    if (alpha >= 1.0f)
        return 255;

    return static_cast<juce::uint8> (std::lround (255.0f * alpha));
}

// The colour with an alpha given as 0..1.
inline juce::Colour withAlphaFraction (juce::Colour colour, float alpha) noexcept
{
    return colour.withAlpha (alphaToByte (alpha));
}

// The colour's RGB moved towards the target's by `amount` (0..1), its alpha kept.
inline juce::Colour blendTowards (juce::Colour colour, juce::Colour target, float amount) noexcept
{
    return interpolateColour (colour, target.withAlpha (colour.getAlpha()), amount);
}

// White at an alpha byte, as the palettes write it ("white, alpha 2e").
inline juce::Colour whiteAt (juce::uint8 alpha) noexcept
{
    return juce::Colour (0x00ffffffu).withAlpha (alpha);
}

// Where a frequency stands in a band highlight: the highlight is off (or has no active
// band), the frequency lies in an active band, or in an inactive band or in none. The first
// band in list order whose [minHz, maxHz) holds the frequency decides.
enum class HighlightBandState
{
    notHighlighting,
    inActiveBand,
    outsideActiveBands
};

bool isHighlighting (const BandHighlightConfig& config) noexcept;

// The first band in list order whose [minHz, maxHz) holds the frequency; null for none.
const BandHighlightBand* findHighlightBand (const BandHighlightConfig& config, float frequencyHz) noexcept;

HighlightBandState getHighlightBandState (const BandHighlightConfig& config, float frequencyHz) noexcept;

// The strength left to a frequency outside the active bands: clamp (inactiveAlpha, floor, 1)
// when inactive bands are dimmed, 1 otherwise; 1 inside an active band or without highlight.
float getHighlightBandFactor (const BandHighlightConfig& config, float frequencyHz, float floor) noexcept;

// A rounded plate filled with a diagonal gradient from the base brightened by `brighten` to
// the base darkened by `darken`, outlined 1 wide.
void fillGradientPlate (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour base, float brighten,
                        float darken, juce::Colour outline);

// The base colour of the plates that 2.5D plots stand on (the preview boost lifts it).
juce::Colour getTerrainPlateBase (bool dark);

// The plate of a spatial terrain panel and of the layer-fit time-frequency stack.
void drawTerrainPlate (juce::Graphics& g, juce::Rectangle<float> area, bool dark);

// A rounded plate (corner 8) in one colour, outlined 1 wide.
void fillPlate (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour fill, juce::Colour outline);

// The frequency ticks of the spatial panels' log axes; those above an axis' top are left out.
constexpr std::array<float, 7> kSpatialFrequencyTicksHz { 100.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f };

// Where a frequency lies on a log axis from 100 Hz (0) to topHz (1): 0 below 100 Hz, and
// clamped to 0..1.
float logFrequencyFraction (float hz, float topHz) noexcept;

// The frequency at a fraction of that axis: 100 Hz · (topHz / 100)^fraction.
float frequencyAtLogFraction (float fraction, float topHz) noexcept;

// A closed polygon through the points.
juce::Path makePolygon (std::initializer_list<juce::Point<float>> points);

// Fills a small path. The framework's software renderer builds a path's edge table over the
// whole height of the clip region, so thousands of small fills into a large image spend
// their time on empty rows; clipping to the path's own pixels first gives the same pixels
// in a fraction of the time.
void fillSmallPath (juce::Graphics& g, const juce::Path& path);

// An open path through the points in order.
juce::Path makePolyline (const std::vector<juce::Point<float>>& points);

// A straight line of the given width.
void strokeLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float width);

// An image stretched over `area` as Graphics::drawImage draws it (bilinear from each
// destination pixel's centre, edge pixels covered in part), within 1 of its channel values,
// in a fraction of the time: the framework's transformed image fill dominated the spectrogram
// figures at large sizes. Under a transform other than the figure's own scale
// (ScopedFigureTransform), or for an image that is not ARGB or narrower than 2 pixels, the
// framework draws it.
void drawStretchedImage (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area);

// A path stroked with mitred joints and flat ends, filled within the stroke's own bounds as
// fillSmallPath fills (a long curve's outline crosses a row many times, and the scan
// conversion sizes every row of the clip region for the busiest one).
void strokeMitred (juce::Graphics& g, const juce::Path& path, float width);

// A row of legend entries (a swatch in the track's colour and its label in bold 18) from the
// left of the row, each at most maxEntryWidth wide; entries past the row's end get no width.
void drawTrackLegendRow (juce::Graphics& g, juce::Rectangle<float> row, float maxEntryWidth,
                         const std::vector<const SpatialHeatmapTrack*>& tracks, juce::Colour textColour);

// A level in dB as a height of the layer-fit terrain and crystal panels: 0 below the
// range's minimum, (fraction of the range)^0.86 above it, at most 1.
float layerFitLevelFraction (float db, LayerFitDbRange range) noexcept;

// How strongly a crystal band shows its derived interaction: the strongest of its masking
// risk, fusion tendency, mix gain / 12 dB and mix loss / -18 dB, each limited to 0..1.
float crystalInteractionLevel (const CrystalBandSnapshot& band) noexcept;

// The plate and outline of the panels of the layer-fit figure.
struct LayerFitPanelColours
{
    juce::Colour plate, outline;

    static LayerFitPanelColours forFigure (bool dark);
};

// A layer-fit panel's plate and its title in bold, left-aligned in (x + 16, y, w - 32, t) with
// t = min (h, titleMaxHeight). Returns t.
float drawLayerFitPanelFrame (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title,
                              float titleMaxHeight, float fontHeight, bool dark);

// The outline of a terrain floor at height 0 in the rectangle: the time edge at the near
// side, the edge at time 0, the time edge at the far side and the edge at the far end of
// time, with these widths.
void strokeTerrainFloorOutline (juce::Graphics& g, juce::Rectangle<float> rect, TerrainCamera camera,
                                const std::array<float, 4>& widths);
} // namespace orbantis::audio_doctor
