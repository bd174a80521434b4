// The layer-fit figure's spatial image: the impression grids of several sources on one
// shared L-C-R plane, each in its own colour, later sources painted over earlier ones.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/figures/FigurePainting.h"
#include "audio_doctor/figures/FigureText.h"
#include "audio_doctor/figures/ImpressionPlane.h"
#include "audio_doctor/figures/LayerFitLayout.h"

namespace orbantis::audio_doctor
{
namespace
{
// Ridge lines go on rows 0, 5, 10 and so on. A smaller step gives more lines over the same surface
// and more strokes per source.
constexpr int kRidgeRowStep = 5;
// A row whose peak is at or below this gets no ridge line, so near-silent rows do not cover the
// plane with flat strokes.
constexpr float kRidgeThreshold = 0.018f;
constexpr float kLegendEntryWidth = 220.0f;
// A legend entry's swatch and the gap after it, and the height of its label (drawTrackLegendRow).
constexpr float kLegendSwatchAndGap = 26.0f;
constexpr float kLegendFontHeight = 18.0f;

struct StackColours
{
    // The hex values are ARGB, so the leading byte is the opacity: the plane's fill is translucent
    // and the plot's gradient shows through it.
    juce::Colour cardFill, cardOutline, plotOutline, planeFill, planeLine, planeLabel;

    static StackColours forFigure (bool dark)
    {
        // The light figure returns before the boost flag is read, so the flag changes dark figures
        // only.
        if (! dark)
            return { juce::Colour (0xfff8fafc), juce::Colour (0xffd7dee8), juce::Colour (0xffd7dee8),
                     juce::Colour (0xd6e8edf3), juce::Colour (0x3864748b), juce::Colour (0xeb334155) };

        if (AudioDoctorFigureRenderer::previewBoostFlag())
            return { juce::Colour (0xff070c12), whiteAt (0x47), whiteAt (0x42), juce::Colour (0xb8111820), whiteAt (0x3b),
                     whiteAt (0xf5) };

        return { juce::Colour (0xff070c12), whiteAt (0x2e), whiteAt (0x29), juce::Colour (0x99111820), whiteAt (0x26),
                 whiteAt (0xd6) };
    }
};

// Positional initialisers: a value moved here silently becomes another field. The overlap test and
// the final drawing both use this one layout, which keeps the tested places and the drawn ones
// together.
const ImpressionLabelLayout kStackLabels { 24.0f, { 16.0f, 18.0f, 16.0f }, { 36.0f, 38.0f, 36.0f }, 8.0f, 34.0f, 30.0f,
                                           8.0f, 16.0f, 10.0f, 80.0f, 30.0f };

// The marks ("L", "C", "R") and frequency ticks of the plane, where drawImpressionAxisLabels
// puts them.
std::vector<FigureAxisLabel> makePlaneLabels (juce::Rectangle<float> plane, TerrainCamera camera, float topHz)
{
    using R = AudioDoctorFigureRenderer;
    // The side camera changes two things below: on which side of its point a mark is put, and
    // which edge of the plane carries the ticks.
    const bool side = isSideCamera (camera);
    const auto& layout = kStackLabels;
    std::vector<FigureAxisLabel> labels;
    const std::array<const char*, 3> marks { "L", "C", "R" };

    for (size_t i = 0; i < marks.size(); ++i)
    {
        // Index 0, 1, 2 becomes 0, 0.5, 1 across the plane, so "C" lands in the middle. All three
        // marks lie on the edge where the frequency fraction is 0.
        const auto point = R::projectImpressionPoint (plane, camera, 0.5f * static_cast<float> (i), 0.0f, 0.0f);
        labels.push_back ({ marks[i],
                            { std::trunc (point.x - layout.markLeft[i]),
                              std::trunc (point.y + (side ? -layout.markUpForSide : layout.markDown)), layout.markWidth[i],
                              layout.markHeight },
                            juce::Justification::centred });
    }

    for (const auto hz : kSpatialFrequencyTicksHz)
    {
        // A tick above the top frequency has no place on the plane; one exactly at the top is
        // kept.
        if (hz > topHz)
            continue;

        const auto anchor = R::projectImpressionPoint (plane, camera, side ? 0.0f : 1.0f, logFrequencyFraction (hz, topHz), 0.0f);
        labels.push_back ({ R::formatFrequencyTick (hz),
                            { std::trunc (anchor.x + layout.tickRight),
                              std::trunc (anchor.y + (side ? layout.tickDownForSide : -layout.tickUp)), layout.tickWidth,
                              layout.tickHeight },
                            juce::Justification::centredLeft });
    }

    return labels;
}

// One source whose heat map is valid, with its grid and the grid's time range.
struct GridTrack
{
    // Points into the caller's track list, so a GridTrack must not outlive the call that built it.
    const SpatialHeatmapTrack* track = nullptr;
    std::vector<float> grid;
    SpatialWindowRange range;
};
} // namespace

// Paints from back to front: card, title, plot plate, plane, then per source its relief and
// ridges, and last the texts. The grids are built before any layout, because the legend and the
// paint strengths depend on how many sources turn out to have one.
void AudioDoctorFigureRenderer::drawLayerFitSpatialStack (juce::Graphics& g, juce::Rectangle<float> area,
                                                          const std::vector<SpatialHeatmapTrack>& tracks,
                                                          const FigureData& data, bool dark, SpatialDbScale scale)
{
    if (! hasArea (area))
        return;

    const auto palette = FigurePalette::forFigure (dark);
    const auto noData = "No spatial data for the selected stem.";

    // An empty list gives the message alone, without card or title. A list whose sources all lack
    // a valid heat map gets the same message further down, inside the finished frame.
    if (tracks.empty())
    {
        drawFigureText (g, noData, area, 22.0f, true, palette.secondary, juce::Justification::centred);
        return;
    }

    const auto colours = StackColours::forFigure (dark);
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    fillPlate (g, area, colours.cardFill, colours.cardOutline);

    // The title takes up to 42 and shrinks with a low area. With h = 400 the plot starts 58 below
    // the top and is 326 high, which leaves 16 free at the bottom.
    const auto titleHeight = juce::jmax (juce::jmin (h, 42.0f), 0.0f);
    drawFigureText (g, tracks.size() >= 2 ? juce::String ("Selected Stems / Same L-C-R Space") : tracks.front().label,
                    { x + 16.0f, y, juce::jmax (w - 32.0f, 0.0f), titleHeight }, 24.0f, true, palette.title);

    const juce::Rectangle<float> plot (x + 24.0f, y + titleHeight + 16.0f, juce::jmax (w - 48.0f, 0.0f),
                                       juce::jmax (h - titleHeight - 32.0f, 0.0f));
    fillGradientPlate (g, plot, getTerrainPlateBase (dark), dark ? 0.1f : 0.01f, dark ? 0.1f : 0.03f, colours.plotOutline);

    std::vector<GridTrack> grids;
    // Taken once from the whole list, skipped sources included, and handed to each grid, so that
    // all grids are built on the same timing.
    const auto timing = getSharedSpatialTiming (tracks);

    for (const auto& track : tracks)
    {
        // Past this test a source in grids has an asset, and the code below dereferences it
        // without asking again.
        if (track.asset == nullptr || ! track.asset->spatialHeatmap.metrics.valid)
            continue;

        // The range goes into the call empty; its label is read at the end for the text in the
        // plot's corner.
        GridTrack gridTrack { &track, {}, {} };
        gridTrack.grid = buildSpatialImpressionGrid (track.asset->spatialHeatmap, data.spatialWindow,
                                                     data.spatialTimePositionSeconds, data.windowStartSeconds,
                                                     data.windowEndSeconds, scale, data.bandHighlight,
                                                     kImpressionGridColumns, kImpressionGridRows, gridTrack.range, true,
                                                     &timing);
        grids.push_back (std::move (gridTrack));
    }

    if (grids.empty())
    {
        drawFigureText (g, noData, plot, 22.0f, true, palette.secondary, juce::Justification::centred);
        return;
    }

    if (! hasArea (plot))
        return;

    // Restores the old clip region when the function returns. Everything painted from here on,
    // legend and range label included, is cut at the plot's edge.
    const juce::Graphics::ScopedSaveState clipped (g);
    g.reduceClipRegion (plot.toNearestInt());

    const auto camera = data.terrainCamera;
    const auto X = plot.getX(), Y = plot.getY(), W = plot.getWidth(), H = plot.getHeight();

    // The legend row along the bottom of the plot.
    const auto j = juce::jmax (H - 24.0f, 0.0f);
    // With H = 326, j is 302 and the row is 32 high: it runs from Y + 282 to Y + 314, 12 above the
    // plot's bottom.
    const auto rowHeight = juce::jmin (j, 32.0f);
    const juce::Rectangle<float> legendRow (X + 18.0f, Y + 12.0f + j - rowHeight, juce::jmax (W - 36.0f, 0.0f), rowHeight);
    std::vector<const SpatialHeatmapTrack*> legend;

    // Only sources with a grid are named, in painting order.
    for (const auto& gridTrack : grids)
        legend.push_back (gridTrack.track);

    // Needed before the plane is placed: the overlap test must assume the same entry width that
    // the legend is finally drawn with.
    const auto entryWidth = fitLegendEntryWidth (legendRow.getWidth(), legend, kLegendEntryWidth, kLegendSwatchAndGap,
                                                 kLegendFontHeight);

    // In a narrow plot the plane's labels come down onto the legend's entries: the plane is
    // then lifted above the legend row.
    const auto m = juce::jmax (plot.getHeight() - 56.0f, 0.0f);
    // With a plot height of 326, m is 270 and the plane 240 high, ending at Y + 268. The two
    // minimums keep the height from going negative in a low plot.
    auto plane = juce::Rectangle<float> (plot.getX() + 48.0f, plot.getY() + 28.0f, juce::jmax (plot.getWidth() - 96.0f, 0.0f),
                                         m - juce::jmin (m, 30.0f));

    // The ticks follow the first source of the list, whether or not its grid is drawn.
    const auto* first = tracks.front().asset;
    // The list cannot be empty here, but its first source may lack an asset; default metrics then
    // supply the top frequency.
    const auto topHz = getImpressionTopFrequencyHz (first != nullptr ? first->spatialHeatmap.metrics : SpatialHeatmapMetrics());

    // Tested once, for the plane at its full height. Lifting only shortens the plane from below;
    // its top edge stays.
    if (labelsMeetLegend (makePlaneLabels (plane, camera, topHz), kStackLabels.fontHeight, legendRow, legend, entryWidth,
                          kLegendSwatchAndGap, kLegendFontHeight))
        plane.setHeight (juce::jmax (plane.getHeight() - rowHeight, 0.0f));

    // Counts the grids, not the tracks: a lone valid source among several is painted at full
    // strength. With more than one, lower opacity lets earlier sources show through, and the
    // smaller blend keeps each nearer its own colour.
    const bool single = grids.size() == 1;
    const auto blend = single ? 0.46f : 0.2f;
    const auto baseAlpha = single ? 0.72f : 0.38f;
    const auto ridgeAlphaScale = (single ? 184.0f : 158.0f) / 255.0f;
    const auto lastRow = static_cast<float> (kImpressionGridRows - 1);

    if (hasArea (plane))
    {
        drawImpressionPlane (g, plane, camera, colours.planeFill, colours.planeLine);

        for (const auto& gridTrack : grids)
        {
            const auto& track = *gridTrack.track;
            const ImpressionGrid grid { gridTrack.grid, kImpressionGridColumns, kImpressionGridRows };
            // The source's own top frequency turns its rows into frequencies for the highlight
            // test; the axis ticks use the first source's.
            const auto top = getImpressionTopFrequencyHz (track.asset->spatialHeatmap.metrics);

            paintImpressionRelief (g, plane, camera, grid, [&] (int r, int k, float mean)
            {
                // The half step takes the middle between row r and the next. In a grid of 41 rows,
                // row 20 would give 20.5 / 40 = 0.5125.
                const auto rowFrequency = frequencyAtLogFraction (
                    juce::jlimit (0.0f, 1.0f, (static_cast<float> (r) + 0.5f) / lastRow), top);
                const auto depth = static_cast<float> (r) / lastRow;

                // Outside the highlighted bands the source colour is dropped for a faint grey. A
                // mean of 0 gives opacity 0.1, a mean of 1 gives 0.22, so level stays readable
                // without competing with the active bands.
                if (getHighlightBandState (data.bandHighlight, rowFrequency) == HighlightBandState::outsideActiveBands)
                {
                    auto colour = interpolateColour (juce::Colour (dark ? 0xff080d13 : 0xffe8edf3),
                                                     juce::Colour (dark ? 0xff6f7b87 : 0xff6b7280),
                                                     juce::jlimit (0.0f, 0.34f, 0.08f + 0.22f * mean));
                    colour = blendTowards (colour, juce::Colours::black, (dark ? 0.1f : 0.03f) * depth);
                    return withAlphaFraction (colour, juce::jlimit (0.08f, 0.24f, 0.1f + 0.12f * mean));
                }

                const auto pm = (static_cast<float> (k) + 0.5f) / static_cast<float> (kImpressionGridColumns - 1);
                // The order matters: position across the plane tints the source colour, level then
                // lifts it towards white, and depth darkens the result last, so far rows recede
                // even when loud.
                auto colour = blendTowards (track.colour, widthRampColour (pm), blend);
                colour = blendTowards (colour, juce::Colours::white, (dark ? 0.16f : 0.08f) * mean);
                colour = blendTowards (colour, juce::Colours::black, (dark ? 0.14f : 0.04f) * depth);
                // Several sources at mean 0.5 give 0.38 + 0.1 = 0.48. A single one at mean 1 would
                // reach 0.92 and is held at 0.86.
                return withAlphaFraction (colour, juce::jlimit (0.08f, 0.86f, baseAlpha + 0.2f * mean));
            });

            const auto ridgeColour = blendTowards (track.colour, juce::Colours::white, dark ? 0.44f : 0.2f);

            // Drawn after this source's relief and before the next source's, so ridges lie on
            // their own surface and later surfaces still cover them.
            for (int r = 0; r < kImpressionGridRows; r += kRidgeRowStep)
            {
                float peak = 0.0f;
                const auto ridge = makeImpressionRowRidge (plane, camera, grid, r, peak);

                if (peak > kRidgeThreshold)
                {
                    // At peak 1 the stroke is 1.45 wide, with opacity 1.02 * 184 / 255, about
                    // 0.74, for one source and about 0.63 for several.
                    g.setColour (withAlphaFraction (ridgeColour, (0.4f + 0.62f * peak) * ridgeAlphaScale));
                    strokeMitred (g, ridge, 0.55f + 0.9f * peak);
                }
            }
        }

        // After all surfaces, so none covers a label; plane, top frequency and layout are the ones
        // the overlap test used, apart from the lift.
        drawImpressionAxisLabels (g, plane, camera, topHz, kStackLabels, colours.planeLabel);
    }

    // Outside the plane's test on purpose of layout: the range, taken from the first valid grid,
    // and the legend still appear when the plane has no height left.
    drawFigureText (g, grids.front().range.label,
                    { X + 18.0f, Y + 12.0f, juce::jmax (W - 36.0f, 0.0f), juce::jmin (juce::jmax (H - 24.0f, 0.0f), 38.0f) },
                    24.0f, true, colours.planeLabel, juce::Justification::centredRight);

    drawTrackLegendRow (g, legendRow, entryWidth, legend, palette.title);
}
} // namespace orbantis::audio_doctor
