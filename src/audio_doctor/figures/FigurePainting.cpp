/*
 * Shared drawing helpers for figures: they decide how strongly a frequency is emphasised, paint
 * plates and panel frames, convert between frequency and log-axis position, and fill, stroke or
 * stretch shapes and images. The band queries build on each other, from whether highlighting is
 * on, through the band that holds a frequency, to a strength factor. Line, path and polygon
 * helpers draw with the colour the caller has set, while the plate and legend helpers set their
 * own and leave the context changed. Image stretching also depends on the figure's current
 * transform and pixel scale, which must match the graphics context for the fast route to be taken.
 */
#include "audio_doctor/figures/FigurePainting.h"

#include "audio_doctor/figures/FigureScale.h"
#include "audio_doctor/figures/FigureText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace orbantis::audio_doctor
{
namespace
{
constexpr float kPlateCornerRadius = 8.0f;
constexpr float kPlateOutlineWidth = 1.0f;
// Both log-axis conversions start here, so they stay inverse to each other only while they share
// this value.
constexpr float kLowestAxisFrequencyHz = 100.0f;
} // namespace

// An enabled configuration whose bands are all inactive counts as not highlighting; otherwise
// every frequency would be dimmed with nothing left to emphasise.
bool isHighlighting (const BandHighlightConfig& config) noexcept
{
    return config.enabled
           && std::any_of (config.bands.begin(), config.bands.end(), [] (const auto& band) { return band.active; });
}

const BandHighlightBand* findHighlightBand (const BandHighlightConfig& config, float frequencyHz) noexcept
{
    // The upper edge is exclusive, so with bands 20-250 and 250-2000 a frequency of 250 Hz falls
    // in the second. The returned pointer refers into the configuration's vector and holds only
    // while that vector is unchanged.
    const auto band = std::find_if (config.bands.begin(), config.bands.end(), [frequencyHz] (const auto& b)
                                    { return b.minHz <= frequencyHz && frequencyHz < b.maxHz; });
    return band != config.bands.end() ? &*band : nullptr;
}

HighlightBandState getHighlightBandState (const BandHighlightConfig& config, float frequencyHz) noexcept
{
    if (! isHighlighting (config))
        return HighlightBandState::notHighlighting;

    const auto* band = findHighlightBand (config, frequencyHz);
    // Only the first matching band counts: a frequency covered by an inactive band and by a later
    // active one is still outside. A frequency in no band is treated the same way.
    return band != nullptr && band->active ? HighlightBandState::inActiveBand : HighlightBandState::outsideActiveBands;
}

float getHighlightBandFactor (const BandHighlightConfig& config, float frequencyHz, float floor) noexcept
{
    if (getHighlightBandState (config, frequencyHz) != HighlightBandState::outsideActiveBands
        || ! config.dimInactiveBands)
        return 1.0f;

    // The caller's floor wins over a weaker configured strength: with inactiveAlpha 0.22, a floor
    // of 0.3 gives 0.3 and a floor of 0.1 gives 0.22. The floor must not exceed 1.
    return juce::jlimit (floor, 1.0f, config.inactiveAlpha);
}

void fillGradientPlate (juce::Graphics& g, juce::Rectangle<float> area, juce::Colour base, float brighten,
                        float darken, juce::Colour outline)
{
    if (! hasArea (area))
        return;

    // The gradient runs corner to corner, lighter at the top left and darker at the bottom right.
    // Setting the outline colour afterwards replaces it as the current fill, so the plate has to
    // be filled first.
    g.setGradientFill (juce::ColourGradient (base.brighter (brighten), area.getX(), area.getY(), base.darker (darken),
                                             area.getRight(), area.getBottom(), false));
    g.fillRoundedRectangle (area, kPlateCornerRadius);
    g.setColour (outline);
    g.drawRoundedRectangle (area, kPlateCornerRadius, kPlateOutlineWidth);
}

// The preview boost flag only matters for dark figures, where it picks a slightly lighter base;
// light figures ignore it.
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
    // Returning early also keeps zero and negative frequencies away from the logarithm. With topHz
    // 10000, 1000 Hz gives log 10 / log 100 = 0.5, and anything above topHz gives 1. topHz must
    // lie above 100 Hz, or the divisor is zero or negative.
    if (hz < kLowestAxisFrequencyHz)
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, std::log (juce::jmin (topHz, hz) / kLowestAxisFrequencyHz)
                                         / std::log (topHz / kLowestAxisFrequencyHz));
}

float frequencyAtLogFraction (float fraction, float topHz) noexcept
{
    // Undoes logFrequencyFraction: fraction 0.5 with topHz 10000 gives 100 * sqrt (100) = 1000 Hz.
    // The fraction is not clamped, so values outside 0..1 land beyond the axis ends.
    return kLowestAxisFrequencyHz * std::pow (topHz / kLowestAxisFrequencyHz, fraction);
}

void fillSmallPath (juce::Graphics& g, const juce::Path& path)
{
    const juce::Graphics::ScopedSaveState state (g);
    // The clip is narrowed to the path's whole-pixel bounds, plus one unit so that antialiased
    // edges are not cut off. The saved state restores the caller's clip on return.
    g.reduceClipRegion (path.getBounds().getSmallestIntegerContainer().expanded (1));
    g.fillPath (path);
}

// The line stays open. An empty list gives an empty path, and a single point only starts a
// sub-path without adding a segment.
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

    // Closing adds the edge from the last point back to the first, so callers need not repeat the
    // first point.
    path.closeSubPath();
    return path;
}

void strokeLine (juce::Graphics& g, juce::Point<float> from, juce::Point<float> to, float width)
{
    g.drawLine ({ from, to }, width);
}

// The vertical blend of a destination row is made once per source column, then each
// destination pixel blends two of those, with the same integer weights as the framework's
// 4-pixel average; the rows go out in strips, clipped to the area's outline so that the
// edge pixels are covered in part as the framework covers them.
void drawStretchedImage (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area)
{
    // Under the figure's own scale (an axis-aligned scale and shift) the image is stretched in
    // image pixels and each strip blitted back through the inverse.
    const auto& toPixels = getFigureTransform();
    const bool unscaled = toPixels.isIdentity();
    const bool axisAligned = toPixels.mat01 == 0.0f && toPixels.mat10 == 0.0f && toPixels.mat00 > 0.0f && toPixels.mat11 > 0.0f;
    const auto pixelArea = unscaled ? area : area.transformedBy (toPixels);
    const auto clipBox = g.getClipBounds();
    // Only visible pixels are computed. The clip bounds come in the caller's units, so under a
    // figure scale they are converted to image pixels before being intersected with the area.
    const auto box = pixelArea.getSmallestIntegerContainer().getIntersection (
        unscaled ? clipBox : clipBox.toFloat().transformedBy (toPixels).getSmallestIntegerContainer());

    // The loops below assume four bytes per pixel, at least two source pixels each way and strips
    // that land one to one on physical pixels. Whatever does not meet this, such as a rotated
    // transform or a context with a different scale, goes to the framework's own drawing.
    if (box.isEmpty() || image.getWidth() < 2 || image.getHeight() < 2 || image.getFormat() != juce::Image::ARGB || ! axisAligned
        || std::abs (g.getInternalContext().getPhysicalPixelScaleFactor() - getFigurePixelsPerUnit()) > 1.0e-4f)
    {
        g.drawImage (image, area);
        return;
    }

    // The clip is set in the caller's units, the stretch is worked out in image pixels.
    const auto callerArea = std::exchange (area, pixelArea);

    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    const int sourceWidth = image.getWidth(), sourceHeight = image.getHeight();
    const int maxX = sourceWidth - 1, maxY = sourceHeight - 1;
    const auto scaleX = area.getWidth() / static_cast<float> (sourceWidth);
    const auto scaleY = area.getHeight() / static_cast<float> (sourceHeight);

    // Source positions in 1/256 of a pixel, half a source pixel back, as the framework takes them.
    const auto sourcePosition = [] (int destination, float origin, float scale)
    { return static_cast<int> ((static_cast<float> (destination) + 0.5f - origin) / scale * 256.0f) - 128; };

    // Per destination column: the left source column (clamped at the edges) and its weight.
    std::vector<int> columnOf (static_cast<size_t> (box.getWidth())), weightOf (columnOf.size());

    for (int i = 0; i < box.getWidth(); ++i)
    {
        // At four destination pixels per source pixel and origin 0, destination 2 gives 2.5 / 4 *
        // 256 - 128 = 32: column 0 with weight 32 of 256 for its right neighbour. Destination 0
        // gives -96, which the shift rounds down to column -1; it is then clamped to column 0 with
        // weight 0.
        const int position = sourcePosition (box.getX() + i, area.getX(), scaleX);
        const int column = position >> 8;
        const bool inside = column >= 0 && column < maxX;
        columnOf[static_cast<size_t> (i)] = inside ? column : juce::jlimit (0, maxX, column);
        weightOf[static_cast<size_t> (i)] = inside ? (position & 255) : 0;
    }

    constexpr int stripRows = 32;
    // The strip is reused for each group of rows and starts uncleared, because every row is
    // written in full before it is drawn.
    juce::Image strip (juce::Image::ARGB, box.getWidth(), juce::jmin (stripRows, box.getHeight()), false, juce::SoftwareImageType());
    // One source row after the vertical blend, four channels per pixel, still scaled by 256 so
    // that no precision is lost before the horizontal blend.
    std::vector<juce::uint32> blended (static_cast<size_t> (sourceWidth) * 4);

    const juce::Graphics::ScopedSaveState state (g);
    juce::Path outline;
    outline.addRectangle (callerArea);
    g.reduceClipRegion (outline);

    for (int top = box.getY(); top < box.getBottom(); top += stripRows)
    {
        const int rows = juce::jmin (stripRows, box.getBottom() - top);

        {
            // The inner block ends the write access before the strip is drawn.
            juce::Image::BitmapData target (strip, juce::Image::BitmapData::writeOnly);

            for (int r = 0; r < rows; ++r)
            {
                const int position = sourcePosition (top + r, area.getY(), scaleY);
                const int row = position >> 8;
                const bool inside = row >= 0 && row < maxY;
                const int upper = inside ? row : juce::jlimit (0, maxY, row);
                const auto weight = static_cast<juce::uint32> (inside ? (position & 255) : 0);
                const auto* above = source.getLinePointer (upper);
                // On the last source row both pointers name the same row, so nothing is read past
                // the image.
                const auto* below = source.getLinePointer (juce::jmin (upper + 1, maxY));

                for (int i = 0; i < sourceWidth * 4; ++i)
                    blended[static_cast<size_t> (i)] = (256 - weight) * above[i] + weight * below[i];

                auto* out = target.getLinePointer (r);

                for (int i = 0; i < box.getWidth(); ++i)
                {
                    const auto* left = blended.data() + 4 * columnOf[static_cast<size_t> (i)];
                    // The last source column serves as its own right neighbour, which keeps the
                    // read inside the blended row.
                    const auto* right = left + (columnOf[static_cast<size_t> (i)] < maxX ? 4 : 0);
                    const auto w = static_cast<juce::uint32> (weightOf[static_cast<size_t> (i)]);
                    juce::uint8 pixel[4];

                    // Both weights are in 1/256, so the sum is scaled by 65536; adding half of
                    // that rounds to nearest. The largest sum, 256 * 65280 + 32768, fits 32 bits
                    // and yields 255. The channels are premultiplied, so colour and alpha can be
                    // blended alike.
                    for (int c = 0; c < 4; ++c)
                        pixel[c] = static_cast<juce::uint8> (((256 - w) * left[c] + w * right[c] + 256 * 128) >> 16);

                    std::memcpy (out + 4 * i, pixel, 4);
                }
            }
        }

        // The last strip may be shorter, so only its filled rows are drawn. Under a figure scale
        // the strip is placed in image pixels and passed through the inverse transform, which the
        // context's own scale then cancels.
        if (unscaled)
            g.drawImage (strip, box.getX(), top, box.getWidth(), rows, 0, 0, box.getWidth(), rows);
        else
            g.drawImageTransformed (strip.getClippedImage ({ 0, 0, box.getWidth(), rows }),
                                    juce::AffineTransform::translation ((float) box.getX(), (float) top)
                                        .followedBy (toPixels.inverted()));
    }
}

void strokeMitred (juce::Graphics& g, const juce::Path& path, float width)
{
    // As Graphics::strokePath makes the outline, filled within its own bounds.
    juce::Path outline;
    // The physical scale factor makes the curve flattening fine enough for the output resolution.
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
        // Entries take up to maxEntryWidth until the room runs out: a 250-wide row with a maximum
        // of 100 gives 100, 100 and 50, then zero width. In a 100-wide entry the swatch takes 18,
        // the gap 8 and the label 74.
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
    // The span counts as at least 1 dB, which avoids dividing by zero when the range is flat.
    // Negative results return 0 before the power, which would otherwise be NaN. The exponent lifts
    // middle levels: -30 dB in a -60..0 range gives 0.5, raised to about 0.55.
    const auto q = (db - range.minDb) / juce::jmax (range.maxDb - range.minDb, 1.0f);
    return q < 0.0f ? 0.0f : std::pow (juce::jmin (q, 1.0f), 0.86f);
}

float crystalInteractionLevel (const CrystalBandSnapshot& band) noexcept
{
    // The strongest of the four effects decides; they are not added up. A mix gain reaches full
    // level at 12 dB and a loss at -18 dB, so a gain of 6 or a loss of -9 counts 0.5, and a value
    // of the opposite sign counts 0.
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
    // The height actually used, which is less than titleMaxHeight in a low panel, lets the caller
    // place its content below the title.
    return titleHeight;
}

// The widths belong to fixed edges in floor coordinates, not to screen sides: first the edge at
// other = 0, then t = 0, other = 1 and t = 1. Which of them appears in front depends on the
// camera's projection.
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
