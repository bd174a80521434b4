// The two terrain modes of the layer-fit figure: the critical-band terrain, where every
// analysis cell is a raised tile with ribbons where stems mask or fuse, and the
// time-frequency terrain, where the stems' heat maps are stacked as mesh surfaces.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/figures/AxisTicks.h"
#include "audio_doctor/figures/FigurePainting.h"
#include "audio_doctor/figures/FigureText.h"
#include "audio_doctor/figures/LayerFitLayout.h"

#include <algorithm>
#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
// Lower limit of an analysis's length in seconds, so that dividing by maxTime is defined even
// without cells.
constexpr float kMinTimeSpan = 0.001f;
constexpr int kTimeTickIntervals = 5;
constexpr float kTickFontHeight = 18.0f;
constexpr float kDepthLabelWidth = 64.0f;
constexpr float kLegendEntryWidth = 260.0f;
// A legend entry's swatch and the gap after it, and the height of its label (drawTrackLegendRow);
// the height of the floor's labels (drawSpatialTerrainGrid).
constexpr float kLegendSwatchAndGap = 26.0f;
constexpr float kLegendFontHeight = 18.0f;
constexpr float kTerrainLabelFontHeight = 30.0f;
// Cut from both the top and the bottom of a label's box before the overlap test: a font 18 high
// loses 3.6 at each end. A larger share lets labels sit closer together.
constexpr float kUninkedShareOfLine = 0.2f;
// The walls under a band's tiles, down to the floor.
constexpr float kRidgeWallOpacityDark = 0.16f, kRidgeWallOpacityLight = 0.14f, kMutedRidgeWallOpacity = 0.05f;

struct TerrainPanelColours
{
    // The hex values carry their opacity in the leading byte. The grid lines are translucent, so
    // painting one twice would make it visibly stronger.
    juce::Colour edge, grid, label;

    static TerrainPanelColours forFigure (bool dark)
    {
        const auto secondary = FigurePalette::forFigure (dark).secondary;

        if (! dark)
            return { juce::Colour (0x7564748b), juce::Colour (0x5794a3b8), secondary };

        // Read for dark figures only, the light ones having returned above. It strengthens the
        // edge and the grid lines and leaves the labels as they are.
        const bool boost = AudioDoctorFigureRenderer::previewBoostFlag();
        return { whiteAt (boost ? 0x94 : 0x66), whiteAt (boost ? 0x42 : 0x2e), secondary.withAlpha (static_cast<juce::uint8> (0xeb)) };
    }
};

// The frame both terrain panels share: plate, title and the plot rectangle.
juce::Rectangle<float> drawPanelFrame (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title, bool dark)
{
    // The plot keeps 24 free at the sides, 16 under the title and 16 at the bottom. Its size is
    // held at zero or more, so callers must still test it with hasArea before projecting into it.
    const auto titleHeight = drawLayerFitPanelFrame (g, area, title, 42.0f, 24.0f, dark);
    return { area.getX() + 24.0f, area.getY() + titleHeight + 16.0f, juce::jmax (area.getWidth() - 48.0f, 0.0f),
             juce::jmax (area.getHeight() - titleHeight - 32.0f, 0.0f) };
}

// The axis labels of one panel, none drawn over another: a label whose text would touch the
// text of one drawn before it (in a low panel the ticks crowd) is left out.
class PanelLabels
{
public:
    PanelLabels (juce::Colour colourToUse, float fontHeightToUse) : colour (colourToUse), fontHeight (fontHeightToUse) {}

    // The order of calls is the priority: the first label to claim a place keeps it. A label that
    // is left out is not recorded, so it does not block later ones.
    void draw (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Justification justification)
    {
        if (text.isEmpty() || ! hasArea (area))
            return;

        // The text is measured in a font made to fit the area's width. The box is then placed by
        // the same justification as the drawing, because the test concerns where the letters are,
        // not the whole area.
        const auto font = makeFittingFigureFont (text, area.getWidth(), fontHeight, true);
        // The line's box without the room above the capitals and below the baseline that
        // labels' letters seldom fill.
        const auto inked = justification.appliedToRectangle (
                                            juce::Rectangle<float> (juce::jmin (font.getStringWidthFloat (text), area.getWidth()),
                                                                    juce::jmin (font.getHeight(), area.getHeight())),
                                            area)
                               .reduced (0.0f, kUninkedShareOfLine * font.getHeight());

        for (const auto& other : drawn)
            if (inked.intersects (other))
                return;

        // The trimmed box is stored, so both sides of a later comparison are trimmed alike.
        drawn.push_back (inked);
        drawFigureText (g, text, area, fontHeight, true, colour, justification);
    }

private:
    juce::Colour colour;
    float fontHeight;
    // Grows for the life of the object. One object serves one panel's drawing, so labels from an
    // earlier paint have no influence.
    std::vector<juce::Rectangle<float>> drawn;
};

void drawEmptyPanelText (juce::Graphics& g, juce::Rectangle<float> plot, const juce::String& text, bool dark)
{
    drawFigureText (g, text, plot, 22.0f, true, FigurePalette::forFigure (dark).secondary, juce::Justification::centred);
}

// The time and band extent of an analysis.
struct CellGrid
{
    float maxTime = kMinTimeSpan;
    int bandCount = 1;

    explicit CellGrid (const MaskingFusionAnalysis& analysis)
    {
        // Starting at -1 lets a highest index of 0 count as one band. A highest index of 23 gives
        // 24 bands, and bands without cells below it still take up room.
        int highestBand = -1;

        for (const auto& cell : analysis.cells)
        {
            maxTime = juce::jmax (maxTime, cell.timeEndSeconds);
            highestBand = juce::jmax (highestBand, cell.bandIndex);
        }

        // At least 1, because positions across the bands are divided by this count.
        bandCount = analysis.cells.empty() ? 1 : juce::jmax (highestBand + 1, 1);
    }

    // The cell's normalised time span; at least 0.001 long and inside 0..1.
    std::pair<float, float> timeSpan (const MaskingFusionCell& cell, bool timeReversed) const noexcept
    {
        // Reversing mirrors the span and swaps its ends, so t0 stays the smaller one. With maxTime
        // 10, a cell from 2 to 3 s gives 0.2 to 0.3, or 0.7 to 0.8 reversed.
        auto t0 = timeReversed ? 1.0f - cell.timeEndSeconds / maxTime : cell.timeStartSeconds / maxTime;
        auto t1 = timeReversed ? 1.0f - cell.timeStartSeconds / maxTime : cell.timeEndSeconds / maxTime;
        t0 = juce::jlimit (0.0f, 1.0f, t0);
        // Very short cells are widened to 0.001 so they still have an area to fill. The limit of 1
        // is applied last and wins, so a span that starts at 1 also ends there.
        t1 = juce::jmin (juce::jmax (t1, t0 + 0.001f), 1.0f);
        return { t0, t1 };
    }

    // Also valid for band == bandCount, which gives 1; the surface uses that as the upper edge of
    // the last band.
    float bandStart (int band) const noexcept { return static_cast<float> (band) / static_cast<float> (bandCount); }
};

float centreFrequency (const MaskingFusionCell& cell) noexcept
{
    // The geometric mean, the middle on a logarithmic scale: 100 and 400 Hz give 200 Hz. The
    // product is held at 1 or more, so a band starting at 0 Hz still gives a positive frequency.
    return std::sqrt (juce::jmax (cell.frequencyLowHz * cell.frequencyHighHz, 1.0f));
}

// The coloured ribbons where stems mask or fuse each other, standing in their band's middle.
void drawInteractionRibbons (juce::Graphics& g, juce::Rectangle<float> plot, const MaskingFusionAnalysis& analysis,
                             const CellGrid& grid, bool dark, TerrainCamera camera, bool timeReversed,
                             LayerFitDbRange range, const BandHighlightConfig& bandHighlight)
{
    using R = AudioDoctorFigureRenderer;

    for (const auto& cell : analysis.cells)
    {
        // Either index is enough: a cell with masking 0.1 and fusion 0.3 gets a ribbon. It is
        // skipped only when both are under their limits.
        if (cell.maskingRiskIndex < 0.22f && cell.fusionTendency < 0.28f)
            continue;

        const auto frequency = centreFrequency (cell);

        if (getHighlightBandState (bandHighlight, frequency) == HighlightBandState::outsideActiveBands)
            continue;

        // The loudest of the three stems sets the ribbon's height, so it follows the tallest
        // surface in that cell rather than a mean of them.
        const auto level = juce::jmax (cell.energyDensityStem1Db, cell.energyDensityStem2Db, cell.energyDensityStem3Db);
        const auto q = (level - range.minDb) / juce::jmax (range.maxDb - range.minDb, 1.0f);
        // Negative q is caught before the power, since a negative base with a fractional exponent
        // yields NaN. Below the range the result is 0.04, raised to 0.06; q = 0.5 gives about
        // 0.59; q = 1 gives 1.04, cut to 1.
        const auto height = juce::jlimit (0.06f, 1.0f, q < 0.0f ? 0.04f : std::pow (juce::jmin (q, 1.0f), 0.86f) + 0.04f);
        const auto band = (static_cast<float> (cell.bandIndex) + 0.5f) / static_cast<float> (grid.bandCount);
        const auto [t0, t1] = grid.timeSpan (cell, timeReversed);

        const auto fusion = juce::jlimit (0.0f, 1.0f, cell.fusionTendency);
        // The stronger of the two effects drives opacity, line width and tint. Fusion alone moves
        // the colour, by at most 55 percent from red towards violet.
        const auto strength = juce::jmax (juce::jlimit (0.0f, 1.0f, cell.maskingRiskIndex), fusion);
        const auto colour = R::applyBandHighlightTint (interpolateColour (juce::Colour (0xffff365f), juce::Colour (0xffc77dff),
                                                                          0.55f * fusion),
                                                       bandHighlight, frequency, dark, strength);
        const auto at = [&] (float t, float z) { return R::projectTerrainPoint (plot, camera, t, band, z); };

        g.setColour (withAlphaFraction (colour, juce::jlimit (0.0f, 1.0f, 0.1f + 0.22f * strength)));
        // An upright sheet in the band's middle. Its lower edge goes beneath the floor by 16
        // percent of its height.
        fillSmallPath (g, makePolygon ({ at (t0, height), at (t1, height), at (t1, -0.16f * height), at (t0, -0.16f * height) }));
        g.setColour (withAlphaFraction (colour, juce::jlimit (0.0f, 1.0f, 0.38f + 0.4f * strength)));
        // The top edge is repeated as a stronger line over the sheet: strength 0.5 gives opacity
        // 0.58 and width 1.85.
        strokeLine (g, at (t0, height), at (t1, height), 0.8f + 2.1f * strength);
    }
}
} // namespace

// Places labels by integer steps of a fifth of the bands. With 24 bands the step is 4: B1 at 0,
// then B5, B9, B13, B17 and B21 at their bands' lower edges, and B24 at 1.
std::vector<LayerFitBandTick> AudioDoctorFigureRenderer::makeLayerFitBandTicks (int bandCount)
{
    // Zero or negative counts become one band, so the positions below never divide by zero.
    bandCount = juce::jmax (bandCount, 1);
    const auto step = juce::jmax (bandCount / 5, 1);
    std::vector<LayerFitBandTick> ticks { { 0.0f, "B1", 1.0f } };

    // Tick k stands where band k + 1, counted from one, begins. At the far edge no further band
    // begins, so the label is held at the last one. Inner lines are thinner than the two outer
    // edges.
    for (int k = step; k <= bandCount; k += step)
        ticks.push_back ({ static_cast<float> (k) / static_cast<float> (bandCount),
                           "B" + juce::String (juce::jmin (k + 1, bandCount)), k < bandCount ? 0.68f : 1.0f });

    return ticks;
}

// Lays out the frame, the floor with its labels, then the surfaces, and last the ribbons. The
// order is the painting order, so surfaces cover the floor's lines and ribbons stay visible over
// the surfaces.
void AudioDoctorFigureRenderer::drawLayerFitTerrainPanel (juce::Graphics& g, juce::Rectangle<float> area,
                                                          const MaskingFusionAnalysis& analysis,
                                                          const std::vector<LayerFitTrack>& tracks, bool isBounce,
                                                          const juce::String& title, bool dark, TerrainCamera camera,
                                                          bool timeReversed, const BandHighlightConfig& bandHighlight)
{
    if (! hasArea (area))
        return;

    const auto plot = drawPanelFrame (g, area, title, dark);

    // Holds for the bounce too: it is drawn from the analysis's mix levels, but with no track
    // selected it shows its own message instead.
    if (tracks.empty())
    {
        drawEmptyPanelText (g, plot, isBounce ? "Auto Bounce needs at least one selected stem." : "No selected stem is available.",
                            dark);
        return;
    }

    if (! hasArea (plot))
        return;

    // One dB range for all surfaces and the ribbons, so equal heights mean equal levels whichever
    // stem they belong to.
    const auto range = computeLayerFitDbRange (analysis, tracks, isBounce);
    const CellGrid grid (analysis);
    const auto colours = TerrainPanelColours::forFigure (dark);
    // Height 0 in the terrain's projection. Lines and labels go through the same projection as the
    // tiles, so they follow the camera together.
    const auto floor = [&] (float t, float band) { return projectTerrainPoint (plot, camera, t, band, 0.0f); };

    g.setColour (colours.edge);
    strokeTerrainFloorOutline (g, plot, camera, { 1.35f, 1.15f, 1.0f, 1.0f });
    // With the two front cameras time runs across the picture and the bands go into it; with the
    // others it is the reverse. This decides which axis gets the labels in depth.
    const bool timeAlongFrontEdge = camera == frontHighCamera || camera == frontLowCamera;
    // Shared by both axes. The time labels are drawn first, so where the axes meet a band label
    // gives way.
    PanelLabels labels (colours.label, kTickFontHeight);

    g.setColour (colours.grid);

    // The outer time lines are drawn here at full width, and the tick loop leaves out 0 and 1 so
    // that these translucent lines are not laid down twice.
    for (const auto t : { 0.0f, 1.0f })
        strokeLine (g, floor (t, 0.0f), floor (t, 1.0f), 1.0f);

    for (const auto& tick : makeTimeScaleTicks (grid.maxTime, kTimeTickIntervals, timeReversed))
    {
        const auto t = tick.fraction;
        const auto& text = tick.label;
        // Set again in each pass, because drawing the label of the pass before may have left
        // another colour in the graphics context.
        g.setColour (colours.grid);

        if (t > 0.0f && t < 1.0f)
            strokeLine (g, floor (t, 0.0f), floor (t, 1.0f), 0.68f);

        // Time runs along the front edge (labels under it) or into the picture (labels beside it).
        const auto anchor = floor (t, 0.0f);

        // The box is 88 wide and starts 44 to the left of the anchor, so the text is centred on
        // its line.
        if (timeAlongFrontEdge)
            labels.draw (g, text, { std::trunc (anchor.x - 44.0f), std::trunc (anchor.y + 10.0f), 88.0f, 26.0f },
                         juce::Justification::centred);
        else
            labels.draw (g, text, getTerrainDepthLabelArea (plot, camera, t, kDepthLabelWidth, 26.0f),
                         juce::Justification::centredLeft);
    }

    for (const auto& tick : makeLayerFitBandTicks (grid.bandCount))
    {
        g.setColour (colours.grid);
        strokeLine (g, floor (0.0f, tick.position), floor (1.0f, tick.position), tick.lineWidth);

        // The bands' labels belong to the edge at t = 0. The step of 0.05 to both sides gives that
        // edge's direction on screen; at the ends it is clamped to the floor and taken from one
        // side.
        const auto anchor = floor (0.0f, tick.position);

        // Where the bands run across the picture, the edge they lie on is about level: the labels
        // go under it, not on it.
        const auto along = floor (0.0f, juce::jmin (tick.position + 0.05f, 1.0f)) - floor (0.0f, juce::jmax (tick.position - 0.05f, 0.0f));

        // Three placements: in depth for the front cameras; under the edge where it runs more than
        // twice as far across as down; otherwise to its left. A step of 30 across and 10 down goes
        // under, 30 across and 20 down goes left.
        if (timeAlongFrontEdge)
            labels.draw (g, tick.label, getTerrainDepthLabelArea (plot, camera, tick.position, kDepthLabelWidth, 24.0f),
                         juce::Justification::centredLeft);
        else if (std::abs (along.x) > 2.0f * std::abs (along.y))
            labels.draw (g, tick.label, { std::trunc (anchor.x - 27.0f), std::trunc (anchor.y + 6.0f), 54.0f, 24.0f },
                         juce::Justification::centredTop);
        else
            labels.draw (g, tick.label, { std::trunc (anchor.x - 62.0f), std::trunc (anchor.y - 12.0f), 54.0f, 24.0f },
                         juce::Justification::centredRight);
    }

    // The mix is one surface, so the panel ends here: no stems are drawn and no ribbons, which
    // describe relations between stems.
    if (isBounce)
    {
        drawLayerFitSurface (g, plot, analysis, { nullptr, "Auto Bounce", getLayerFitBounceColour (dark), 0 }, true, dark,
                             camera, timeReversed, range, bandHighlight);
        return;
    }

    // Painted in list order, so a later stem covers an earlier one where they overlap.
    for (const auto& track : tracks)
        drawLayerFitSurface (g, plot, analysis, track, false, dark, camera, timeReversed, range, bandHighlight);

    // Masking and fusion need two sources. The ribbons reuse this panel's cell grid and range and
    // therefore stand in the same cells as the tiles.
    if (analysis.sourceCount >= 2)
        drawInteractionRibbons (g, plot, analysis, grid, dark, camera, timeReversed, range, bandHighlight);
}

// Works in three passes: it turns cells into coloured tiles from the far band to the near one,
// paints a wall under each band, then paints the tiles. Collecting first is what allows all walls
// to go beneath all tiles, whatever their band.
void AudioDoctorFigureRenderer::drawLayerFitSurface (juce::Graphics& g, juce::Rectangle<float> plot,
                                                     const MaskingFusionAnalysis& analysis, const LayerFitTrack& track,
                                                     bool isBounce, bool dark, TerrainCamera camera, bool timeReversed,
                                                     LayerFitDbRange range, const BandHighlightConfig& bandHighlight)
{
    if (analysis.cells.empty() || ! hasArea (plot))
        return;

    // Built from the same analysis as the panel's own grid, so tiles, floor lines and ribbons
    // agree on positions.
    const CellGrid grid (analysis);
    const juce::Colour mutedBase (dark ? 0xff080d13 : 0xffe8edf3), mutedGrey (dark ? 0xff6f7b87 : 0xff6b7280);
    const auto shadeFactor = dark ? 0.1f : 0.03f;
    const auto liftFactor = dark ? 0.32f : 0.18f;
    const auto edge = dark ? whiteAt (previewBoostFlag() ? 0x70 : 0x4c) : juce::Colour (0x42111827);
    // The colour's own opacity is kept as a factor, because the edge is given a new opacity per
    // tile below; without it the boost setting would have no effect there.
    const auto edgeAlpha = static_cast<float> (edge.getAlpha()) / 255.0f;

    // The cells of each band in analysis order, drawn from the far band to the near one.
    std::vector<std::vector<const MaskingFusionCell*>> cellsOfBand (static_cast<size_t> (grid.bandCount));

    for (const auto& cell : analysis.cells)
        if (cell.bandIndex >= 0 && cell.bandIndex < grid.bandCount)
            cellsOfBand[static_cast<size_t> (cell.bandIndex)].push_back (&cell);

    struct Tile
    {
        // Time and band limits as fractions of the floor, and the height as a fraction of the dB
        // range. The initialiser that fills a tile relies on this order.
        float t0, t1, bandStart, bandEnd, level;
        bool inHighlight;
        juce::Colour colour;
    };

    std::vector<Tile> tiles;

    // High bands lie farthest back. Going down from the last one lets near tiles cover far ones,
    // and it also keeps the tiles of one band next to each other, which the walls below depend on.
    for (int band = grid.bandCount - 1; band >= 0; --band)
    {
        const auto bandStart = grid.bandStart (band), bandEnd = grid.bandStart (band + 1);
        const auto bandCentre = (bandStart + bandEnd) / 2.0f;
        // Farther bands are darkened more, the light figure at 18 percent of the dark one's
        // amount: a band centre of 0.5 gives 0.19 and about 0.034.
        const auto shade = dark ? 0.1f + 0.18f * bandCentre : (0.1f + 0.18f * bandCentre) * 0.18f;
        const auto darken = shadeFactor * bandCentre;

        for (const auto* cell : cellsOfBand[static_cast<size_t> (band)])
        {
            const auto frequency = centreFrequency (*cell);
            const bool inHighlight = getHighlightBandState (bandHighlight, frequency) != HighlightBandState::outsideActiveBands;
            auto level = layerFitLevelFraction (isBounce ? cell->mixDensityDb : getStemDensityDb (*cell, track.sourceIndex), range);

            // Bands outside the highlight are lowered as well as greyed. This happens before the
            // cutoff, so a level of 0.02 becomes 0.0124 there and is dropped, while inside the
            // highlight it is kept.
            if (! inHighlight)
                level *= 0.62f;

            if (level < 0.014f)
                continue;

            const auto [t0, t1] = grid.timeSpan (*cell, timeReversed);
            juce::Colour colour;

            // Level brightens the track colour, depth then darkens it, and the highlight's tint
            // comes after both so that neither washes it out. Opacity is set last, after the
            // blends.
            if (inHighlight)
            {
                colour = blendTowards (track.colour, juce::Colours::white, liftFactor * level);
                colour = blendTowards (colour, juce::Colours::black, shade);
                colour = applyBandHighlightTint (colour, bandHighlight, frequency, dark, level);

                // Positive mix gain turns the tile greener: 3 dB blends by about 0.17, and from
                // 5.76 dB on the share stays at 0.32. Negative gain adds nothing.
                if (isBounce)
                    colour = blendTowards (colour, juce::Colour (0xff7ddc8a), juce::jmin (juce::jmax (cell->mixGainDb, 0.0f) / 18.0f, 0.32f));

                colour = withAlphaFraction (colour, dark ? 0.54f + 0.28f * level : 0.5f + 0.24f * level);
            }
            else
            {
                // The track colour is not used here, so muted tiles of different stems look alike
                // apart from their level.
                colour = interpolateColour (mutedBase, mutedGrey, juce::jlimit (0.0f, 0.34f, 0.08f + 0.22f * level));
                colour = withAlphaFraction (blendTowards (colour, juce::Colours::black, darken),
                                            dark ? 0.12f + 0.14f * level : 0.16f + 0.12f * level);
            }

            tiles.push_back ({ t0, t1, bandStart, bandEnd, level, inHighlight, colour });
        }
    }

    // Under the tiles, each band's ridge stands on the floor: a thin wall from its tiles down to
    // the floor along the band's lower edge. Without it a loud low band's tiles, lifted alone,
    // float beside the floor or over another band's place on it.
    const auto point = [&] (float t, float b, float z) { return projectTerrainPoint (plot, camera, t, b, z); };

    // One pass per band, with no increment in the header: first jumps to the end of the run. The
    // run holds at least its own first tile, so the loop moves on every time.
    for (size_t first = 0; first < tiles.size();)
    {
        auto last = first;

        // Exact comparison of floats works here because the tiles of a band carry copies of one
        // computed value.
        while (last < tiles.size() && tiles[last].bandStart == tiles[first].bandStart)
            ++last;

        std::vector<const Tile*> ridge;

        // Pointers into tiles, which must not grow from here on. Sorting pointers leaves the
        // tiles' own painting order untouched.
        for (auto i = first; i < last; ++i)
            ridge.push_back (&tiles[i]);

        // The outline is built from left to right, while the cells come in analysis order, which
        // can run backwards when time is reversed.
        std::sort (ridge.begin(), ridge.end(), [] (const Tile* x, const Tile* y) { return x->t0 < y->t0; });
        const auto edgeOfBand = tiles[first].bandStart;
        juce::Path wall;
        wall.startNewSubPath (point (ridge.front()->t0, edgeOfBand, 0.0f));
        // The latest time the outline has got to. It decides between a gap, an overlap and a plain
        // continuation for the next tile.
        auto reached = ridge.front()->t0;

        for (const auto* tile : ridge)
        {
            // A stretch without tiles lies on the floor.
            if (tile->t0 > reached + 0.001f)
            {
                // Goes down at the end of the last tile and along the floor to the next start:
                // tiles ending at 0.3 and starting at 0.4 leave that stretch open instead of
                // bridged by a slope.
                wall.lineTo (point (reached, edgeOfBand, 0.0f));
                wall.lineTo (point (tile->t0, edgeOfBand, 0.0f));
            }

            // The outline runs forward in time only: a cell that overlaps the one before
            // continues from where that one ended.
            if (tile->t1 <= reached && tile != ridge.front())
                continue;

            // Where cells overlap, the earlier one keeps its stretch: after a tile from 0.2 to
            // 0.5, one from 0.4 to 0.6 enters at 0.5. Without this the outline would turn back and
            // cross itself.
            const auto from = tile == ridge.front() ? tile->t0 : juce::jmax (tile->t0, reached);
            // Two points at the same level make a flat step, and the jump between neighbouring
            // tiles becomes an upright line.
            wall.lineTo (point (from, edgeOfBand, tile->level));
            wall.lineTo (point (tile->t1, edgeOfBand, tile->level));
            reached = tile->t1;
        }

        // Down to the floor at the last end; closing the path then runs back along the floor to
        // the start.
        wall.lineTo (point (reached, edgeOfBand, 0.0f));
        wall.closeSubPath();

        // A single highlighted tile is enough to give the whole wall the track's colour. A fully
        // muted band gets a much fainter grey wall.
        const bool highlighted = std::any_of (ridge.begin(), ridge.end(), [] (const Tile* tile) { return tile->inHighlight; });
        g.setColour (withAlphaFraction (highlighted ? track.colour : mutedGrey,
                                        highlighted ? (dark ? kRidgeWallOpacityDark : kRidgeWallOpacityLight)
                                                    : kMutedRidgeWallOpacity));
        fillSmallPath (g, wall);
        first = last;
    }

    // Same order as collected, far band to near, now over all the walls.
    for (const auto& tile : tiles)
    {
        // All four corners share the tile's level, so its top is flat and parallel to the floor.
        const auto at = [&] (float t, float b) { return point (t, b, tile.level); };
        g.setColour (tile.colour);
        fillSmallPath (g, makePolygon ({ at (tile.t0, tile.bandStart), at (tile.t1, tile.bandStart), at (tile.t1, tile.bandEnd),
                                         at (tile.t0, tile.bandEnd) }));

        // Low tiles get no edge line. The level is the one already reduced outside the highlight,
        // so a muted tile needs an original level above about 0.32.
        if (tile.level > 0.2f)
        {
            g.setColour (withAlphaFraction (edge, (tile.inHighlight ? 0.45f + 0.65f * tile.level : 0.1f + 0.18f * tile.level)
                                                      * edgeAlpha));
            // Only the edge at the band's start is stroked, the one that meets the wall. At level
            // 0.5 the line is 0.975 wide inside the highlight and 0.525 outside.
            strokeLine (g, at (tile.t0, tile.bandStart), at (tile.t1, tile.bandStart),
                        tile.inHighlight ? 0.55f + 0.85f * tile.level : 0.35f + 0.35f * tile.level);
        }
    }
}

// Stacks the sources' meshes on one floor. The legend row is measured first, the floor is
// shortened if its labels would meet the legend, and the same floor rectangle then serves the grid
// and all the meshes.
void AudioDoctorFigureRenderer::drawLayerFitTimeFrequencyStack (juce::Graphics& g, juce::Rectangle<float> area,
                                                                const std::vector<SpatialHeatmapTrack>& tracks,
                                                                const FigureData& data, const juce::String& title,
                                                                bool dark, SpatialDbScale scale, float maxDuration)
{
    if (! hasArea (area))
        return;

    const auto plot = drawPanelFrame (g, area, title, dark);

    if (tracks.empty())
    {
        drawEmptyPanelText (g, plot, "No 2.5D terrain data for the selected source.", dark);
        return;
    }

    if (! hasArea (plot))
        return;

    drawTerrainPlate (g, plot, dark);

    // The tracks must come with their assets. The first one's metrics define the floor's grid and
    // labels for the whole stack.
    const auto& firstMetrics = tracks.front().asset->spatialHeatmap.metrics;
    const auto camera = data.terrainCamera;
    const auto reversed = data.terrainTimeReversed;
    const bool several = tracks.size() > 1;
    std::vector<const SpatialHeatmapTrack*> legend;

    for (const auto& track : tracks)
        legend.push_back (&track);

    const auto below = juce::jmax (plot.getHeight() - 28.0f, 0.0f);
    // With a plot height of 300, below is 272 and the row 34 high, from 252 to 286, which leaves
    // 14 free at the bottom. In a very low plot the row shrinks to nothing.
    const auto legendHeight = juce::jmin (below, 34.0f);
    const juce::Rectangle<float> legendRow (plot.getX() + 18.0f, plot.getY() + 14.0f + below - legendHeight,
                                            juce::jmax (plot.getWidth() - 36.0f, 0.0f), legendHeight);

    const auto entryWidth = fitLegendEntryWidth (legendRow.getWidth(), legend, kLegendEntryWidth, kLegendSwatchAndGap,
                                                 kLegendFontHeight);

    // In a narrow plot the floor's labels come down onto the legend's entries: the floor is then
    // lifted above the legend row.
    auto gridArea = juce::Rectangle<float> (plot.getX() + 12.0f, plot.getY() + 10.0f, juce::jmax (plot.getWidth() - 24.0f, 0.0f),
                                            juce::jmax (plot.getHeight() - 20.0f, 0.0f));

    // The boxes are computed from the same metrics, duration, camera and time direction as the
    // grid below, or the test would judge labels that are not drawn. The floor keeps its top and
    // loses the legend's height from below.
    if (labelsMeetLegend (makeSpatialTerrainLabels (gridArea, firstMetrics, maxDuration, camera, reversed),
                          kTerrainLabelFontHeight, legendRow, legend, entryWidth, kLegendSwatchAndGap, kLegendFontHeight))
        gridArea.setHeight (juce::jmax (gridArea.getHeight() - legendHeight, 0.0f));

    // The grid is drawn in two passes told apart by the last two flags: this one lies beneath the
    // meshes, the one after the loop stays on top of them.
    drawSpatialTerrainGrid (g, gridArea, firstMetrics, maxDuration, dark, camera, reversed, true, false);

    // Painted in list order, later sources over earlier ones. All meshes get the same duration, so
    // a given time falls at the same place on the floor for each; the paired values depend on
    // whether a source is alone.
    for (const auto& track : tracks)
        drawSpatialTerrainMeshSurface (g, gridArea, track.asset->spatialHeatmap, maxDuration, dark, camera, reversed, scale,
                                       data.bandHighlight, track.colour, several ? 0.42f : 0.26f, several ? 0.58f : 0.92f,
                                       false, true);

    drawSpatialTerrainGrid (g, gridArea, firstMetrics, maxDuration, dark, camera, reversed, false, true);
    // Uses the row and entry width from the overlap test, and comes last so that no mesh covers
    // the names.
    drawTrackLegendRow (g, legendRow, entryWidth, legend, FigurePalette::forFigure (dark).title);
}
} // namespace orbantis::audio_doctor
