// The frame of the two spatial figures (spatial energy terrain, spatial impression): the
// card, the header with the band legend and the left-centre-right colour scale, the
// processing note, the shared dB scale, the split into one or two panels and the heat-map
// metric rows under them.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/figures/FigurePalette.h"
#include "audio_doctor/figures/FigureText.h"

#include <limits>

namespace orbantis::audio_doctor
{
namespace
{
using R = AudioDoctorFigureRenderer;

// At most this much height goes to the processing note; when less remains under the header, the
// note takes only what is left.
constexpr float kNoteMaxHeight = 30.0f;
// Full-size height of the metric block. The three rows below add up to 158, so 16 stay free under
// the last one. The same value is the divisor that turns a smaller block into the scale for rows
// and fonts, so a change to the row heights has to be checked against it.
constexpr float kMetricRowsHeight = 174.0f;
// The most of the height under the header the metric rows take: in a small figure (640 × 420)
// they shrink with their text, so that the panels keep room for what they show.
constexpr float kMetricRowsMaxShare = 0.3f;
constexpr float kMetricRowHeights[] = { 58.0f, 50.0f, 50.0f };
// Used both between the two panels and between the metric columns, which keeps each column under
// its own panel.
constexpr float kPanelGap = 28.0f;
constexpr float kHeaderReservedShare = 0.55f;
constexpr float kColourScaleFullWidth = 600.0f;
// A floor for the time axis, so that the terrain panels get a positive span even when each track
// reports a duration of zero.
constexpr float kMinTimeSpan = 0.001f;
constexpr int kColourScaleSegments = 96;

// The 96-segment L-C-R bar and its three labels, in the region under the legend.
void drawImpressionColourScale (juce::Graphics& g, float x, float width, float top, float height, bool dark)
{
    // The 38 kept back are 8 above the bar, 4 below it and 26 for the labels. A region of 68 gives
    // the full 18; one of 42, the least the caller accepts, gives a bar of 4.
    const auto barHeight = juce::jmin (juce::jmax (height - 38.0f, 0.0f), 18.0f);

    for (int i = 0; i < kColourScaleSegments; ++i)
    {
        const auto t = static_cast<float> (i) / kColourScaleSegments;
        // The cast picks the 0 to 255 overload of withAlpha; the float overload expects 0 to 1.
        g.setColour (widthRampColour (t).withAlpha (static_cast<juce::uint8> (242)));
        // Each segment is one unit wider than its share, so that rounding leaves no seams between
        // neighbours. The last one therefore ends one unit past the right edge.
        g.fillRect (juce::Rectangle<float> (x + width * t, top + 8.0f, width / kColourScaleSegments + 1.0f, barHeight));
    }

    // A narrower scale (in a small figure) writes its labels smaller, so that they keep apart.
    const auto secondary = FigurePalette::forFigure (dark).secondary;
    const auto labelTop = top + 8.0f + barHeight + 4.0f;
    const auto labelHeight = juce::jmax (top + height - labelTop, 0.0f);
    // A width of 240 gives 28 * 0.4 = 11.2. The label boxes take 0.32, 0.36 and 0.32 of the width,
    // so they fill it without overlapping.
    const auto fontHeight = 28.0f * juce::jmin (1.0f, width / kColourScaleFullWidth);
    drawFigureText (g, "left / L", { x, labelTop, 0.32f * width, labelHeight }, fontHeight, true, secondary);
    drawFigureText (g, "center / C", { x + 0.32f * width, labelTop, 0.36f * width, labelHeight }, fontHeight, true,
                    secondary, juce::Justification::centred);
    drawFigureText (g, "right / R", { x + 0.68f * width, labelTop, 0.32f * width, labelHeight }, fontHeight, true,
                    secondary, juce::Justification::centredRight);
}

// The header of a spatial figure in the top of the inner area; returns its height.
float drawSpatialHeader (juce::Graphics& g, juce::Rectangle<float> inner, const FigureData& data, bool dark)
{
    const auto title = FigurePalette::forFigure (dark).title;

    if (data.kind == spatialEnergyTerrainFigure)
    {
        const auto headerHeight = juce::jmin (inner.getHeight(), 42.0f);
        float legendWidth = 0.0f;

        if (data.bandHighlight.enabled)
        {
            // Unlike the impression header, this one gives the title the whole width when the
            // legend is off. With the legend on, an inner width of 1000 leaves the title 480, and
            // one of 520 or less leaves it nothing.
            legendWidth = juce::jmin (inner.getWidth(), 520.0f);
            R::drawBandHighlightLegend (g, { inner.getRight() - legendWidth, inner.getY(), legendWidth, headerHeight },
                                        data.bandHighlight, dark);
        }

        drawFigureText (g, "Spatial Energy Terrain",
                        { inner.getX(), inner.getY(), inner.getWidth() - legendWidth, headerHeight }, 32.0f, true, title);
        return headerHeight;
    }

    // The right part of the header is kept for the legend and the scale whether or not they show;
    // in a narrow figure it leaves the title the rest of the width.
    const auto headerHeight = juce::jmin (inner.getHeight(), 68.0f);
    // The cap of 600 takes over at an inner width of about 1091; at 800 the share gives 440 and
    // the title keeps 360.
    const auto reservedWidth = juce::jmin (inner.getWidth() * kHeaderReservedShare, kColourScaleFullWidth);
    const auto reservedX = inner.getRight() - reservedWidth;
    auto regionTop = inner.getY();
    auto regionHeight = headerHeight;

    if (data.bandHighlight.enabled)
    {
        const auto legendHeight = juce::jmin (headerHeight, 32.0f);
        R::drawBandHighlightLegend (g, { reservedX, inner.getY(), reservedWidth, legendHeight }, data.bandHighlight, dark);
        // In a full header of 68 the legend and its spacing take 36, which leaves a region of 32.
        const auto offset = legendHeight + juce::jmin (headerHeight - legendHeight, 4.0f);
        regionTop += offset;
        regionHeight -= offset;
    }

    // Both limits keep the scale legible. A region of 32 under the legend is below 42, so the
    // scale is drawn only when the legend is off.
    if (reservedWidth >= 240.0f && regionHeight >= 42.0f)
        drawImpressionColourScale (g, reservedX, reservedWidth, regionTop, regionHeight, dark);

    drawFigureText (g, "Spatial Impression L-C-R",
                    { inner.getX(), inner.getY(), inner.getWidth() - reservedWidth, headerHeight }, 32.0f, true, title);
    return headerHeight;
}
} // namespace

// Takes the first two drawable sources in the order dry, wet A, wet B, so wet B appears only when
// one of the others drops out. The tracks hold plain pointers to the assets, which must outlive
// them.
std::vector<SpatialHeatmapTrack> AudioDoctorFigureRenderer::makeSpatialHeatmapTracks (const FigureData& data, bool dark)
{
    const auto palette = FigurePalette::forFigure (dark);
    const std::array<const Asset*, 3> candidates { data.dry, data.wetA, data.wetB };
    const std::array<juce::String, 3> labels { data.dryLabel, data.wetALabel, data.wetBLabel };
    std::vector<SpatialHeatmapTrack> tracks;

    for (size_t i = 0; i < candidates.size() && tracks.size() < 2; ++i)
    {
        const auto* asset = candidates[i];

        // Label and colour are taken by candidate index, not by position in the result, so a
        // source keeps its colour when an earlier one is skipped.
        if (asset != nullptr && asset->spatialHeatmap.metrics.valid && asset->spatialHeatmap.image.isValid())
            tracks.push_back ({ asset, labels[i], palette.sources[i] });
    }

    return tracks;
}

// Finds one dB range covering both tracks, so that equal levels look equal in the two panels.
// Floors of -80 and -72 with ceilings of -6 and 0 give -80 to 0. A single track, or sharing
// switched off, gets the default scale.
SpatialDbScale AudioDoctorFigureRenderer::chooseSpatialDbScale (const std::vector<SpatialHeatmapTrack>& tracks,
                                                                bool sharedScale)
{
    if (! sharedScale || tracks.size() < 2)
        return {};

    // Starting from the extremes lets the first valid track set both ends.
    auto lo = std::numeric_limits<float>::max();
    auto hi = std::numeric_limits<float>::lowest();

    for (const auto& track : tracks)
    {
        if (track.asset == nullptr || ! track.asset->spatialHeatmap.metrics.valid)
            continue;

        lo = juce::jmin (lo, track.asset->spatialHeatmap.metrics.floorDb);
        hi = juce::jmax (hi, track.asset->spatialHeatmap.metrics.ceilingDb);
    }

    // A range of 1 dB or less is refused. The test also fails when no track was valid, since lo
    // then still holds the largest float and hi the lowest.
    if (lo < hi - 1.0f)
        return { true, lo, hi };

    return {};
}

// Works downwards: y and rest track the free space after the header and the note, and what remains
// is split between panels and metric rows. Each step takes no more than is left, so the order of
// the steps decides what shrinks first.
void AudioDoctorFigureRenderer::drawSpatialFigure (juce::Graphics& g, juce::Rectangle<float> area,
                                                   const FigureData& data, bool dark)
{
    const auto palette = FigurePalette::forFigure (dark);
    drawFigureCard (g, area, dark);

    const auto inner = getFrameInnerArea (area);
    const auto headerHeight = drawSpatialHeader (g, inner, data, dark);
    auto y = inner.getY() + headerHeight;
    auto rest = inner.getHeight() - headerHeight;

    if (data.processingNote.isNotEmpty())
    {
        const auto noteHeight = juce::jmin (rest, kNoteMaxHeight);
        drawFigureText (g, data.processingNote, { inner.getX(), y, inner.getWidth(), noteHeight }, 18.0f, false,
                        palette.secondary);
        y += noteHeight;
        rest -= noteHeight;
    }

    const auto tracks = makeSpatialHeatmapTracks (data, dark);
    // With 400 left, the rows get 120, the spacing 12 and the panels 268. From 580 upwards the
    // rows stay at 174 and the panels take the growth.
    const auto metricsHeight = juce::jmin (rest * kMetricRowsMaxShare, kMetricRowsHeight);
    const auto panelsHeight = rest - metricsHeight - juce::jmin (rest - metricsHeight, 12.0f);
    const bool terrain = data.kind == spatialEnergyTerrainFigure;

    if (tracks.empty())
    {
        drawFigureText (g, terrain ? "No spatial terrain data." : "No spatial impression data.",
                        { inner.getX(), y, inner.getWidth(), panelsHeight }, 22.0f, false, palette.title,
                        juce::Justification::centred);
        return;
    }

    const auto scale = chooseSpatialDbScale (tracks, data.sharedScale);
    float timeline = kMinTimeSpan;

    // The longest track sets the time span for both terrain panels, so a shorter one is drawn
    // against the same axis.
    for (const auto& track : tracks)
        timeline = juce::jmax (timeline, static_cast<float> (track.asset->spatialHeatmap.metrics.durationSeconds));

    // Worked out once from all tracks and handed to each impression panel by address, so it has to
    // stay alive until the last panel is drawn.
    const auto timing = getSharedSpatialTiming (tracks);

    const auto drawPanel = [&] (juce::Rectangle<float> panel, const SpatialHeatmapTrack& track)
    {
        if (terrain)
            drawSpatialTerrainPanel (g, panel, track, timeline, dark, data.terrainCamera, data.terrainTimeReversed, scale,
                                     data.bandHighlight);
        else
            drawSpatialImpressionPanel (g, panel, track, dark, data.spatialWindow, data.spatialTimePositionSeconds,
                                        data.windowStartSeconds, data.windowEndSeconds, data.terrainCamera, scale,
                                        data.bandHighlight, &timing);
    };

    const juce::Rectangle<float> panels (inner.getX(), y, inner.getWidth(), panelsHeight);

    if (tracks.size() == 1)
    {
        drawPanel (panels, tracks[0]);
    }
    else
    {
        // An inner width of 1000 gives two panels of 486, the second starting at 514.
        const auto leftWidth = juce::jmin (inner.getWidth(), (inner.getWidth() - kPanelGap) / 2.0f);
        drawPanel (panels.withWidth (leftWidth), tracks[0]);
        drawPanel (panels.withTrimmedLeft (leftWidth + juce::jmin (inner.getWidth() - leftWidth, kPanelGap)), tracks[1]);
    }

    // Placed from the bottom of the remaining area, so the spacing falls between panels and rows.
    drawSpatialHeatmapMetrics (g, { inner.getX(), y + rest - metricsHeight, inner.getWidth(), metricsHeight }, tracks,
                               dark);
}

void AudioDoctorFigureRenderer::drawSpatialHeatmapMetrics (juce::Graphics& g, juce::Rectangle<float> area,
                                                           const std::vector<SpatialHeatmapTrack>& tracks, bool dark)
{
    if (tracks.empty())
        return;

    const auto palette = FigurePalette::forFigure (dark);
    // The same split as for the panels above; with one track the column spans the full width.
    const auto nominalWidth = tracks.size() == 1 ? area.getWidth() : (area.getWidth() - kPanelGap) / 2.0f;
    const auto h = area.getHeight();
    // Rows and fonts shrink by one factor: a height of 87 halves them, giving rows of 29, 25 and
    // 25 and a first-line font of 18.
    const auto rowScale = juce::jmin (1.0f, h / kMetricRowsHeight);
    const auto firstRow = kMetricRowHeights[0] * rowScale;
    const auto secondRow = kMetricRowHeights[1] * rowScale;
    const auto thirdRow = kMetricRowHeights[2] * rowScale;
    auto columnX = area.getX();
    auto remaining = area.getWidth();

    for (const auto& track : tracks)
    {
        const auto columnWidth = juce::jmin (remaining, nominalWidth);
        const auto barWidth = juce::jmin (columnWidth, 24.0f);
        const auto gap = juce::jmin (columnWidth - barWidth, 18.0f);
        const auto textX = columnX + barWidth + gap;
        const auto textWidth = columnWidth - barWidth - gap;

        g.setColour (track.colour);
        g.fillRect (juce::Rectangle<float> (columnX, area.getY() + 6.0f, juce::jmax (barWidth, 0.0f),
                                            juce::jmax (h - 12.0f, 0.0f)));

        // A track without an asset still gets its colour bar and uses up its column, so the next
        // track stays in place.
        if (track.asset != nullptr)
        {
            const auto& m = track.asset->spatialHeatmap.metrics;
            drawFigureText (g,
                            track.label + " | Corr mean " + formatFixed (m.stereoCorrelationMean, 2) + " / low5 "
                                + formatFixed (m.stereoCorrelationMin, 2),
                            { textX, area.getY(), textWidth, firstRow }, 36.0f * rowScale, true, palette.title);
            drawFigureText (g,
                            "S/M mean " + formatFixed (m.sideToMidDbMean, 1) + " dB | tail "
                                + formatFixed (m.sideToMidDbTail, 1) + " dB | L/R diff " + formatFixed (m.lrRmsDiffDb, 1)
                                + " dB",
                            { textX, area.getY() + firstRow, textWidth, secondRow }, 30.0f * rowScale, false,
                            palette.secondary);
            drawFigureText (g,
                            "Tail " + formatFixed (m.tailStartSeconds, 2) + "-" + formatFixed (m.tailEndSeconds, 2)
                                + " s | bins " + juce::String (m.timeBins) + " x " + juce::String (m.frequencyBins)
                                + " | scale " + formatFixed (m.floorDb, 1) + " to " + formatFixed (m.ceilingDb, 1) + " dB",
                            { textX, area.getY() + firstRow + secondRow, textWidth, thirdRow }, 30.0f * rowScale, false,
                            palette.secondary);
        }

        // The gap is limited to the width that is left, so remaining does not drop below zero
        // after the last column.
        const auto step = juce::jmin (remaining - columnWidth, kPanelGap);
        columnX += columnWidth + step;
        remaining -= columnWidth + step;
    }
}
} // namespace orbantis::audio_doctor
