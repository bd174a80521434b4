// The spatial impression L-C-R: where a source sits between left and right, per frequency,
// within a stretch of time. The grid gathers the heat map's cells of that time range into
// frequency rows × positions; the panel stands it up as a relief on the tilted plane.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/figures/FigurePainting.h"
#include "audio_doctor/figures/FigureText.h"
#include "audio_doctor/figures/ImpressionPlane.h"

#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
// Turns the cells of a stereo heat map into a relief of position against frequency and paints it
// as a captioned panel. The time range is chosen first, then each cell that overlaps it is spread
// as a bell curve along one frequency row, and the finished grid is scaled to its own peak. The
// panel projects that grid through one camera and paints from back to front: plane, relief, front
// curtain, ridges, labels. Building the grid also fills in the time range, so it has to come
// before the range's caption is drawn.
constexpr float kMinDurationSeconds = 0.001f;
constexpr float kLowestCentreFrequencyHz = 20.0f;
constexpr float kDefaultTopFrequencyHz = 20000.0f;
constexpr float kLowestTopFrequencyHz = 125.0f;
constexpr float kVanishingShareOfPeak = 0.026f;
constexpr int kPositionRidgeStep = 4;
constexpr int kFrequencyRidgeStep = 7;
constexpr float kRidgeThreshold = 0.018f;
// The panel height of the default figure (1800 × 900): a lower panel scales its caption, its
// margins and the window's label down with it, to no less than this share, so that a small
// figure (640 × 420) keeps room for the relief.
constexpr float kFullPanelHeight = 472.0f;
constexpr float kSmallestLayoutScale = 0.45f;

// The time range of an explicit window, a time position or the spatial window, with its caption.
SpatialWindowRange chooseImpressionRange (const SpatialHeatmapMetrics& metrics, SpatialWindow window,
                                          float timePositionSeconds, float windowStartSeconds, float windowEndSeconds)
{
    // Keeps the duration above zero, so that metrics without a length still give the limits below
    // a usable upper end.
    const auto duration = juce::jmax (static_cast<float> (metrics.durationSeconds), kMinDurationSeconds);
    const auto caption = [] (float start, float end) { return formatFixed (start, 2) + "-" + formatFixed (end, 2) + "s"; };

    // An explicit window wins over a time position, and a time position over the named window. A
    // negative start or position counts as not given, and a window whose end is not past its start
    // falls through to the next choice.
    if (windowStartSeconds >= 0.0f && windowEndSeconds > windowStartSeconds)
    {
        const auto start = juce::jmin (windowStartSeconds, duration);
        // A window shorter than a millisecond is stretched to one, otherwise its end is cut at the
        // duration: 1.5 to 3.0 s in a sound of 2 s becomes 1.5 to 2.0 s.
        const auto end = windowEndSeconds < start + kMinDurationSeconds ? start + kMinDurationSeconds
                                                                        : juce::jmin (windowEndSeconds, duration);
        return { start, end, "Window " + caption (start, end) };
    }

    if (timePositionSeconds < 0.0f)
        return AudioDoctorFigureRenderer::getSpatialWindowRange (metrics, window);

    const auto position = juce::jmin (timePositionSeconds, duration);
    // The window around a position is 8.5 % of the duration within fixed limits. At 2 s it is 0.17
    // s wide, so position 1.0 covers 0.915 to 1.085 s; long sounds stop at 0.42 s and short ones
    // at 0.08 s.
    const auto width = juce::jlimit (0.08f, 0.42f, 0.085f * duration);
    // Each end is cut at the sound's edge without moving the other, so a window at the very start
    // keeps just its later half: position 0 in 2 s covers 0 to 0.085 s.
    const auto start = juce::jlimit (0.0f, duration, position - width / 2.0f);
    const auto end = position + width / 2.0f < start + kMinDurationSeconds ? start + kMinDurationSeconds
                                                                            : juce::jmin (position + width / 2.0f, duration);
    return { start, end, "Time " + formatFixed (position, 2) + "s | window " + caption (start, end) };
}

struct ImpressionColours
{
    juce::Colour body, outline, plane, line, label, ridge;

    static ImpressionColours forFigure (bool dark)
    {
        // The light palette returns before the preview boost is asked for, so the boost changes
        // dark figures only.
        if (! dark)
            return { juce::Colour (0xfff5f7fa), juce::Colour (0xffd7dee8), juce::Colour (0xe0e8edf3),
                     juce::Colour (0x3364748b), juce::Colour (0xe6334155), juce::Colour (0x57111827) };

        if (AudioDoctorFigureRenderer::previewBoostFlag())
            return { juce::Colour (0xff0d141c), whiteAt (0x4c), juce::Colour (0xc7111820), whiteAt (0x3d), whiteAt (0xf5),
                     whiteAt (0x94) };

        return { juce::Colour (0xff0c1118), whiteAt (0x2e), juce::Colour (0xa8111820), whiteAt (0x29), whiteAt (0xd1),
                 whiteAt (0x6b) };
    }
};

// The values are matched to the members by position, so their order has to follow the declaration
// of ImpressionLabelLayout. These are the sizes at scale 1.
const ImpressionLabelLayout kPanelLabels { 28.0f, { 18.0f, 20.0f, 18.0f }, { 40.0f, 42.0f, 40.0f }, 10.0f, 36.0f, 32.0f,
                                          10.0f, 18.0f, 12.0f, 96.0f, 36.0f };

// The panel's labels in a lower panel: every length, the font's height among them, times scale.
ImpressionLabelLayout scaledLabels (float scale)
{
    auto layout = kPanelLabels;

    // The pointers lead into the local copy, which leaves kPanelLabels as it is for the next call.
    // A length added to the layout has to be added here too, or it keeps its full size in a small
    // panel.
    for (auto* length : { &layout.fontHeight, &layout.markDown, &layout.markUpForSide, &layout.markHeight,
                          &layout.tickRight, &layout.tickUp, &layout.tickDownForSide, &layout.tickWidth, &layout.tickHeight })
        *length *= scale;

    for (auto* lengths : { &layout.markLeft, &layout.markWidth })
        for (auto& length : *lengths)
            length *= scale;

    return layout;
}
} // namespace

float AudioDoctorFigureRenderer::getImpressionTopFrequencyHz (const SpatialHeatmapMetrics& metrics)
{
    // A maximum of zero or less counts as unknown and gives 20 kHz. The grid's rows, the relief's
    // tints and the axis labels take their top from here, which keeps them on the same frequency
    // scale.
    return juce::jmax (metrics.maxFrequencyHz > 0.0f ? metrics.maxFrequencyHz : kDefaultTopFrequencyHz,
                       kLowestTopFrequencyHz);
}

// Returns rows × columns values from 0 to 1, row after row with the lowest frequencies first. The
// optional timing replaces the metrics for the time range alone; the levels and the top frequency
// still come from the heat map itself.
std::vector<float> AudioDoctorFigureRenderer::buildSpatialImpressionGrid (
    const SpatialHeatmapAnalysis& heatmap, SpatialWindow window, float timePositionSeconds, float windowStartSeconds,
    float windowEndSeconds, SpatialDbScale scale, const BandHighlightConfig& bandHighlight, int columns, int rows,
    SpatialWindowRange& range, bool noHighlight, const SpatialHeatmapMetrics* timing)
{
    // Positions are divided by columns − 1, so a single column would divide zero by zero. The
    // returned grid has the raised counts.
    columns = juce::jmax (columns, 2);
    rows = juce::jmax (rows, 2);
    std::vector<float> grid (static_cast<size_t> (columns * rows), 0.0f);
    const auto& metrics = heatmap.metrics;

    // Without usable cells the grid stays all zero and the caller's range is left untouched.
    if (! metrics.valid || heatmap.cells.empty())
        return grid;

    range = chooseImpressionRange (timing != nullptr ? *timing : metrics, window, timePositionSeconds, windowStartSeconds,
                                   windowEndSeconds);

    const auto floor = scale.shared ? scale.floorDb : metrics.floorDb;
    const auto ceiling = scale.shared ? scale.ceilingDb : metrics.ceilingDb;
    // A span of at least 1 dB keeps the level's division finite when floor and ceiling coincide.
    const auto span = juce::jmax (ceiling - floor, 1.0f);
    const auto top = getImpressionTopFrequencyHz (metrics);
    const auto lastColumn = static_cast<float> (columns - 1);

    for (const auto& cell : heatmap.cells)
    {
        const auto overlap = juce::jmax (juce::jmin (range.endSeconds, cell.timeEndSeconds)
                                             - juce::jmax (range.startSeconds, cell.timeStartSeconds),
                                         0.0f);

        if (overlap <= 0.0f)
            continue;

        const auto cellLength = juce::jmax (cell.timeEndSeconds - cell.timeStartSeconds, kMinDurationSeconds);
        // The middle of the cell's band picks one row on the logarithmic scale. Its lower limit of
        // 20 Hz keeps a band that starts at 0 Hz away from the logarithm of zero.
        const auto centre = juce::jmax ((cell.frequencyLowHz + cell.frequencyHighHz) / 2.0f, kLowestCentreFrequencyHz);
        const auto row = juce::jlimit (0, rows - 1, juce::roundToInt (logFrequencyFraction (centre, top) * static_cast<float> (rows - 1)));

        const auto balance = cell.lrBalanceDb;
        // The balance in dB becomes an offset from the centre that is full at ±30 dB, positive
        // towards the higher columns. At +15 dB the offset is 0.25, the split 0.5 and, with no
        // negative correlation, the spread about 0.617, so the cell is centred near 0.654. At +30
        // dB it reaches 0.95, which leaves room for its curve before the edge.
        const auto pan = juce::jlimit (0.0f, 1.0f, balance / 60.0f + 0.5f) - 0.5f;
        const auto split = juce::jmin (std::abs (balance) / 30.0f, 1.0f);
        const auto spread = juce::jlimit (0.12f, 0.92f, 0.72f * std::pow (split, 0.72f) + 0.18f
                                                            + 0.12f * juce::jlimit (-1.0f, 0.0f, cell.correlation));
        const auto centreX = 0.5f + pan * spread;

        // Correlation 1 gives 0, correlation 0 gives 0.5 and correlation −1 gives 1.
        const auto decorrelation = juce::jlimit (0.0f, 1.0f, (1.0f - cell.correlation) / 2.0f);
        // A negative width index takes the narrowest base, because a negative number raised to a
        // fractional power is not a number.
        const auto widthSigma = cell.widthIndex < 0.0f ? 0.022f : 0.022f + 0.15f * std::pow (juce::jmin (cell.widthIndex, 1.0f), 1.32f);
        // The curve's width is a fraction of the whole left-right axis: it grows with width and
        // decorrelation and shrinks as the balance leaves the centre. Width 1 with correlation 0
        // in the centre gives 0.172 + 0.025 = 0.197. The lower limit also keeps the division by
        // sigma below finite.
        const auto sigma = juce::jlimit (0.018f, 0.235f, widthSigma + 0.05f * decorrelation - 0.022f * split);

        const auto level = (cell.energyDb - floor) / span;
        // Levels under the floor weigh nothing, and the exponent holds quiet cells back a little:
        // a level of 0.5 weighs about 0.44.
        const auto energyWeight = level < 0.0f ? 0.0f : std::pow (juce::jmin (level, 1.0f), 1.18f);
        // A cell counts by the share of its own length inside the range, so 0.05 s of a 0.2 s cell
        // weighs 0.25.
        const auto timeWeight = juce::jmin (overlap / cellLength, 1.0f);
        const auto bandFactor = noHighlight ? 1.0f : getHighlightBandFactor (bandHighlight, centre, 0.04f);
        const auto weight = timeWeight * energyWeight * bandFactor;

        if (weight <= 0.002f)
            continue;

        auto* gridRow = grid.data() + static_cast<size_t> (row * columns);

        for (int k = 0; k < columns; ++k)
        {
            const auto z = (static_cast<float> (k) / lastColumn - centreX) / sigma;
            // The curve is not divided by sigma, so wide and narrow cells of equal weight reach
            // the same height. Cells of one row add up and may pass 1, which is why the grid is
            // scaled afterwards.
            gridRow[k] += weight * std::exp (-z * z / 2.0f);
        }
    }

    const auto peak = *std::max_element (grid.begin(), grid.end());

    // A silent grid stops here, before the division by its peak.
    if (peak <= 0.0f)
        return grid;

    for (auto& value : grid)
    {
        const auto share = juce::jlimit (0.0f, 1.0f, value / peak);
        // Heights are relative to this grid's own peak, even on a shared dB scale. Shares under
        // 2.6 % become flat floor, and the exponent lifts the middle a little: 0.5 becomes about
        // 0.55.
        value = share < kVanishingShareOfPeak ? 0.0f : std::pow (share, 0.86f);
    }

    return grid;
}

void AudioDoctorFigureRenderer::drawSpatialImpressionPanel (juce::Graphics& g, juce::Rectangle<float> area,
                                                            const SpatialHeatmapTrack& track, bool dark,
                                                            SpatialWindow window, float timePositionSeconds,
                                                            float windowStartSeconds, float windowEndSeconds,
                                                            TerrainCamera camera, SpatialDbScale scale,
                                                            const BandHighlightConfig& bandHighlight,
                                                            const SpatialHeatmapMetrics* timing)
{
    if (! hasArea (area) || track.asset == nullptr)
        return;

    const auto colours = ImpressionColours::forFigure (dark);
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // A panel 236 high is laid out at half size; below about 212 the scale stays at 0.45.
    const auto layoutScale = juce::jlimit (kSmallestLayoutScale, 1.0f, h / kFullPanelHeight);
    const auto scaled = [layoutScale] (float length) { return length * layoutScale; };
    const auto captionHeight = juce::jmin (h, scaled (44.0f));
    drawFigureText (g, track.label, { x, y, w, captionHeight }, 32.0f, true, track.colour);

    const juce::Rectangle<float> body (x, y + captionHeight, w, juce::jmax (h - captionHeight - scaled (42.0f), 0.0f));
    fillPlate (g, body, colours.body, colours.outline);

    if (! hasArea (body))
        return;

    const auto& heatmap = track.asset->spatialHeatmap;
    SpatialWindowRange range;
    // This call also sets the range whose label is written at the end of the panel.
    const auto values = buildSpatialImpressionGrid (heatmap, window, timePositionSeconds, windowStartSeconds,
                                                    windowEndSeconds, scale, bandHighlight, kImpressionGridColumns, kImpressionGridRows,
                                                    range, false, timing);
    const ImpressionGrid grid { values, kImpressionGridColumns, kImpressionGridRows };

    const juce::Graphics::ScopedSaveState clipped (g);
    g.reduceClipRegion (body.toNearestInt());

    // Each margin takes no more than is left, so the plot's height cannot go negative. In a panel
    // 472 high the body is 386 high, m is 338 and the plot 316, starting 28 under the body's top.
    const auto m = juce::jmax (body.getHeight() - scaled (48.0f), 0.0f);
    const auto gap = juce::jmin (m, scaled (4.0f));
    const juce::Rectangle<float> plot (x + scaled (48.0f), body.getY() + scaled (24.0f) + gap, juce::jmax (w - scaled (96.0f), 0.0f),
                                       (m - gap) - juce::jmin (m - gap, scaled (18.0f)));
    const auto top = getImpressionTopFrequencyHz (heatmap.metrics);

    if (hasArea (plot))
    {
        drawImpressionPlane (g, plot, camera, colours.plane, colours.line);

        const auto lastRow = static_cast<float> (kImpressionGridRows - 1);
        paintImpressionRelief (g, plot, camera, grid, [&] (int r, int k, float mean)
        {
            // The colour belongs to the middle between two grid columns, hence the half step; the
            // row's frequency is taken the same way.
            const auto pm = (static_cast<float> (k) + 0.5f) / static_cast<float> (kImpressionGridColumns - 1);
            auto colour = withAlphaFraction (widthRampColour (pm), juce::jlimit (0.0f, 0.94f, 0.28f + 0.62f * mean));
            const auto rowFrequency = frequencyAtLogFraction (
                juce::jlimit (0.0f, 1.0f, (static_cast<float> (r) + 0.5f) / lastRow), top);
            colour = applyBandHighlightTint (colour, bandHighlight, rowFrequency, dark, mean);
            colour = blendTowards (colour, juce::Colours::white, (dark ? 0.18f : 0.08f) * mean);
            // Height whitens the colour, then distance darkens it: the front row 0 stays as it is
            // and the darkening grows towards the last row.
            return blendTowards (colour, juce::Colours::black, (dark ? 0.2f : 0.05f) * static_cast<float> (r) / lastRow);
        });

        // The front curtain under the nearest row.
        const auto curtainTarget = juce::Colour (dark ? 0x2e000000 : 0x2994a3b8);

        for (int k = 0; k < kImpressionGridColumns - 1; ++k)
        {
            const auto left = grid.at (0, k), right = grid.at (0, k + 1);

            // Pieces with next to no height are skipped, so the curtain does not draw a line along
            // an empty front edge.
            if (left + right <= 0.012f)
                continue;

            const auto p0 = static_cast<float> (k) / static_cast<float> (kImpressionGridColumns - 1);
            const auto p1 = static_cast<float> (k + 1) / static_cast<float> (kImpressionGridColumns - 1);
            const auto tint = widthRampColour ((p0 + p1) / 2.0f).withAlpha (static_cast<juce::uint8> (0x6b));
            g.setColour (interpolateColour (tint, curtainTarget, 0.32f));
            fillSmallPath (g, makePolygon ({ projectImpressionPoint (plot, camera, p0, 0.0f, 0.0f),
                                             projectImpressionPoint (plot, camera, p1, 0.0f, 0.0f),
                                             projectImpressionPoint (plot, camera, p1, 0.0f, juce::jlimit (0.0f, 1.0f, right)),
                                             projectImpressionPoint (plot, camera, p0, 0.0f, juce::jlimit (0.0f, 1.0f, left)) }));
        }

        // The palette's own alpha is read back as a factor, because the ridge strengths below are
        // meant relative to it. In the light palette it is 87 / 255, so a peak of 0.5 gives 0.73 ·
        // 0.341, about 0.25.
        const auto ridgeAlpha = static_cast<float> (colours.ridge.getAlpha()) / 255.0f;

        for (int r = 0; r < kImpressionGridRows; r += kPositionRidgeStep)
        {
            float peak = 0.0f;
            const auto ridge = makeImpressionRowRidge (plot, camera, grid, r, peak);

            // The peak comes back from makeImpressionRowRidge and decides both whether the ridge
            // is drawn and how strong and thick it gets.
            if (peak > kRidgeThreshold)
            {
                g.setColour (withAlphaFraction (colours.ridge, (0.32f + 0.82f * peak) * ridgeAlpha));
                strokeMitred (g, ridge, 0.55f + 1.05f * peak);
            }
        }

        for (int k = 0; k < kImpressionGridColumns; k += kFrequencyRidgeStep)
        {
            // Here the points run along frequency at one fixed position, and the peak merely
            // decides whether the line is drawn.
            std::vector<juce::Point<float>> points;
            float peak = 0.0f;

            for (int r = 0; r < kImpressionGridRows; ++r)
            {
                peak = juce::jmax (peak, grid.at (r, k));
                points.push_back (projectImpressionPoint (plot, camera, static_cast<float> (k) / static_cast<float> (kImpressionGridColumns - 1),
                                                          static_cast<float> (r) / lastRow,
                                                          juce::jlimit (0.0f, 1.0f, grid.at (r, k))));
            }

            if (peak > kRidgeThreshold)
            {
                g.setColour (withAlphaFraction (colours.ridge, 0.52f * ridgeAlpha));
                strokeMitred (g, makePolyline (points), 0.52f);
            }
        }

        // Drawn after the relief, so that the terrain cannot cover the labels.
        drawImpressionAxisLabels (g, plot, camera, top, scaledLabels (layoutScale), colours.label);
    }

    // Stands outside the plot's check, so a body too small for a relief still gets its caption.
    // The clip to the body still applies.
    drawFigureText (g, range.label,
                    { x + scaled (22.0f), body.getY() + scaled (16.0f), juce::jmax (w - scaled (44.0f), 0.0f),
                      juce::jmin (juce::jmax (body.getHeight() - scaled (32.0f), 0.0f), scaled (46.0f)) },
                    scaled (32.0f), true, colours.label, juce::Justification::centredRight);
}
} // namespace orbantis::audio_doctor
