// The spatial panels: window ranges, the impression grid, the terrain camera, mesh and axis
// labels, and renders of the spatial energy terrain (kind 12) and the spatial impression
// (kind 13) with every camera, 0 to 2 tracks and tiny sizes.
#include "FigureTestSupport.h"
#include "FilledFigureRecord.h"

#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/figures/FigurePalette.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orbantis::audio_doctor
{
namespace
{
using R = AudioDoctorFigureRenderer;

constexpr int kColumns = 80;
constexpr int kRows = 128;

SpatialHeatmapMetrics makeMetrics (double durationSeconds, double tailStartSeconds)
{
    SpatialHeatmapMetrics metrics;
    metrics.valid = true;
    metrics.durationSeconds = durationSeconds;
    metrics.tailStartSeconds = tailStartSeconds;
    metrics.floorDb = -72.0f;
    metrics.ceilingDb = 0.0f;
    metrics.maxFrequencyHz = 20000.0f;
    return metrics;
}

// A cell around 1 kHz from start to end seconds, full level unless given.
SpatialHeatmapCell makeCell (float start, float end, float balanceDb, float correlation, float energyDb = 0.0f,
                             float frequencyHz = 1000.0f)
{
    SpatialHeatmapCell cell;
    cell.timeStartSeconds = start;
    cell.timeEndSeconds = end;
    cell.frequencyLowHz = frequencyHz - 10.0f;
    cell.frequencyHighHz = frequencyHz + 10.0f;
    cell.energyDb = energyDb;
    cell.lrBalanceDb = balanceDb;
    cell.correlation = correlation;
    return cell;
}

struct GridResult
{
    std::vector<float> grid;
    SpatialWindowRange range;

    float at (int row, int column) const { return grid[static_cast<size_t> (row * kColumns + column)]; }

    int peakColumn (int row) const
    {
        const auto begin = grid.begin() + row * kColumns;
        return static_cast<int> (std::max_element (begin, begin + kColumns) - begin);
    }
};

GridResult buildGrid (const SpatialHeatmapAnalysis& heatmap, float timePosition = -1.0f, float windowStart = -1.0f,
                      float windowEnd = -1.0f, const BandHighlightConfig& highlight = {}, bool noHighlight = false)
{
    GridResult result;
    result.grid = R::buildSpatialImpressionGrid (heatmap, fullSpatialWindow, timePosition, windowStart, windowEnd, {},
                                                 highlight, kColumns, kRows, result.range, noHighlight);
    return result;
}

int rowOf (float frequencyHz)
{
    return juce::roundToInt (std::log (frequencyHz / 100.0f) / std::log (200.0f) * (kRows - 1));
}

//==============================================================================
TEST (SpatialWindowRangeTest, CaptionsAndClampedTailStart)
{
    const auto empty = makeMetrics (0.0, 0.0);
    const auto full = R::getSpatialWindowRange (empty, fullSpatialWindow);
    const auto attack = R::getSpatialWindowRange (empty, attackSpatialWindow);
    EXPECT_EQ (full.label, "Full 0-0.00s");
    EXPECT_FLOAT_EQ (full.endSeconds, 0.001f);
    EXPECT_EQ (attack.label, "Attack 0-0.00s");
    EXPECT_FLOAT_EQ (attack.endSeconds, 0.001f);
    EXPECT_EQ (R::getSpatialWindowRange (empty, bodySpatialWindow).label, "Body 0.00-0.00s");
    EXPECT_EQ (R::getSpatialWindowRange (empty, tailSpatialWindow).label, "Tail 0.00-0.00s");

    // Body: 42 % of what follows the tail start.
    const auto body = R::getSpatialWindowRange (makeMetrics (2.0, 1.0), bodySpatialWindow);
    EXPECT_EQ (body.label, "Body 1.00-1.42s");

    // The tail start is clamped to the source.
    EXPECT_EQ (R::getSpatialWindowRange (makeMetrics (2.0, -0.5), attackSpatialWindow).label, "Attack 0-0.00s");
    const auto late = R::getSpatialWindowRange (makeMetrics (2.0, 3.0), tailSpatialWindow);
    EXPECT_EQ (late.label, "Tail 2.00-2.00s");
    EXPECT_FLOAT_EQ (late.startSeconds, 2.0f);

    // Any other window value is the full range.
    EXPECT_EQ (R::getSpatialWindowRange (makeMetrics (2.0, 1.0), static_cast<SpatialWindow> (9)).label, "Full 0-2.00s");
}

TEST (SpatialWindowRangeTest, ADryAndItsWetTakeTheirWindowsAtTheSameTimes)
{
    // The dry's onset comes early; the wet (a reverb) reaches its -36 dB onset later and lasts
    // 2 s longer. Both panels take the first track's tail start and the longest duration.
    Asset dry, wet;
    dry.spatialHeatmap.metrics = makeMetrics (1.0, 0.09);
    wet.spatialHeatmap.metrics = makeMetrics (3.0, 0.17);
    dry.spatialHeatmap.cells = { makeCell (0.0f, 0.05f, 0.0f, 1.0f) };
    wet.spatialHeatmap.cells = dry.spatialHeatmap.cells;

    const auto timing = R::getSharedSpatialTiming ({ { &dry, "DRY A", {} }, { &wet, "WET A", {} } });
    EXPECT_DOUBLE_EQ (timing.tailStartSeconds, 0.09);
    EXPECT_DOUBLE_EQ (timing.durationSeconds, 3.0);

    for (const auto window : { attackSpatialWindow, bodySpatialWindow, tailSpatialWindow, fullSpatialWindow })
    {
        SCOPED_TRACE (static_cast<int> (window));
        SpatialWindowRange dryRange, wetRange;
        R::buildSpatialImpressionGrid (dry.spatialHeatmap, window, -1.0f, -1.0f, -1.0f, {}, {}, kColumns, kRows, dryRange,
                                       false, &timing);
        R::buildSpatialImpressionGrid (wet.spatialHeatmap, window, -1.0f, -1.0f, -1.0f, {}, {}, kColumns, kRows, wetRange,
                                       false, &timing);
        EXPECT_EQ (dryRange.startSeconds, wetRange.startSeconds);
        EXPECT_EQ (dryRange.endSeconds, wetRange.endSeconds);
        EXPECT_EQ (dryRange.label, wetRange.label);
    }

    SpatialWindowRange attack;
    R::buildSpatialImpressionGrid (wet.spatialHeatmap, attackSpatialWindow, -1.0f, -1.0f, -1.0f, {}, {}, kColumns, kRows,
                                   attack, false, &timing);
    EXPECT_EQ (attack.label, "Attack 0-0.09s");
}

//==============================================================================
TEST (SpatialImpressionGridTest, AFullyRightCellPeaksAtColumn75)
{
    SpatialHeatmapAnalysis heatmap;
    heatmap.metrics = makeMetrics (10.0, 1.0);
    heatmap.cells = { makeCell (0.0f, 1.0f, 30.0f, 1.0f) };
    const auto result = buildGrid (heatmap);

    const auto row = rowOf (1000.0f);
    EXPECT_EQ (result.peakColumn (row), 75);
    EXPECT_FLOAT_EQ (result.at (row, 75), 1.0f);
    EXPECT_EQ (result.at (row, 40), 0.0f) << "the blob is narrow";
    EXPECT_EQ (result.range.label, "Full 0-10.00s");

    // Every other row stays empty.
    for (int r = 0; r < kRows; ++r)
    {
        if (r != row)
        {
            EXPECT_EQ (*std::max_element (result.grid.begin() + r * kColumns, result.grid.begin() + (r + 1) * kColumns), 0.0f);
        }
    }
}

TEST (SpatialImpressionGridTest, TimeRanges)
{
    SpatialHeatmapAnalysis heatmap;
    heatmap.metrics = makeMetrics (10.0, 1.0);
    heatmap.cells = { makeCell (0.0f, 10.0f, 0.0f, 1.0f) };

    auto result = buildGrid (heatmap, 0.5f);
    EXPECT_EQ (result.range.label, "Time 0.50s | window 0.29-0.71s");
    EXPECT_FLOAT_EQ (result.range.startSeconds, 0.29f);

    // An explicit window wins over the time position; one that ends before it starts is none.
    EXPECT_EQ (buildGrid (heatmap, 0.5f, 2.0f, 3.0f).range.label, "Window 2.00-3.00s");
    EXPECT_EQ (buildGrid (heatmap, -1.0f, 3.0f, 2.0f).range.label, "Full 0-10.00s");
    EXPECT_EQ (buildGrid (heatmap, 0.5f, 3.0f, 2.0f).range.label, "Time 0.50s | window 0.29-0.71s");

    // A window half a millisecond long still ends one millisecond after its start.
    EXPECT_FLOAT_EQ (buildGrid (heatmap, -1.0f, 0.0f, 0.0005f).range.endSeconds, 0.001f);

    heatmap.metrics.durationSeconds = 0.5;
    result = buildGrid (heatmap, 0.02f);
    EXPECT_FLOAT_EQ (result.range.startSeconds, 0.0f);
    EXPECT_FLOAT_EQ (result.range.endSeconds, 0.06f);

    // Without cells the range is left as it was and the grid stays empty.
    SpatialHeatmapAnalysis noCells;
    noCells.metrics = makeMetrics (10.0, 1.0);
    SpatialWindowRange untouched { 1.0f, 2.0f, "kept" };
    const auto grid = R::buildSpatialImpressionGrid (noCells, fullSpatialWindow, 0.5f, -1.0f, -1.0f, {}, {}, kColumns, kRows,
                                                     untouched, false);
    EXPECT_EQ (untouched.label, "kept");
    EXPECT_EQ (*std::max_element (grid.begin(), grid.end()), 0.0f);
}

TEST (SpatialImpressionGridTest, ValuesUnderThePeakShareVanish)
{
    // Three centred cells in their own rows; the lower two only partly overlap the window.
    SpatialHeatmapAnalysis heatmap;
    heatmap.metrics = makeMetrics (10.0, 1.0);
    heatmap.cells = { makeCell (0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1000.0f),
                      makeCell (0.98f, 1.98f, 0.0f, 1.0f, 0.0f, 4000.0f),   // 2 % of it lies in 0..1 s
                      makeCell (0.97f, 1.97f, 0.0f, 1.0f, 0.0f, 8000.0f) }; // 3 %
    const auto result = buildGrid (heatmap, -1.0f, 0.0f, 1.0f);

    EXPECT_FLOAT_EQ (result.at (rowOf (1000.0f), 40), 1.0f);
    EXPECT_EQ (result.at (rowOf (4000.0f), 40), 0.0f);
    EXPECT_GT (result.at (rowOf (8000.0f), 40), 0.04f);
}

TEST (SpatialImpressionGridTest, BandHighlightWeighsOnlyWithAnActiveBand)
{
    SpatialHeatmapAnalysis heatmap;
    heatmap.metrics = makeMetrics (10.0, 1.0);
    heatmap.cells = { makeCell (0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 150.0f), makeCell (0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 1000.0f) };
    const auto plain = buildGrid (heatmap).grid;

    auto highlight = R::makeDefaultBandHighlightConfig();
    highlight.enabled = true;

    for (auto& band : highlight.bands)
        band.active = false;

    EXPECT_EQ (buildGrid (heatmap, -1.0f, -1.0f, -1.0f, highlight).grid, plain) << "no active band changes nothing";

    // Only the low band active: the 1 kHz cell is weighed down to the inactive alpha (0.22).
    highlight.bands[0].active = true;
    const auto weighted = buildGrid (heatmap, -1.0f, -1.0f, -1.0f, highlight);
    EXPECT_FLOAT_EQ (weighted.at (rowOf (150.0f), 40), 1.0f);
    EXPECT_NEAR (weighted.at (rowOf (1000.0f), 40), std::pow (0.22f, 0.86f), 1.0e-4f);
    EXPECT_EQ (buildGrid (heatmap, -1.0f, -1.0f, -1.0f, highlight, true).grid, plain) << "the stack switches weighting off";
}

//==============================================================================
TEST (SpatialTerrainTest, MeshSizeFollowsTheImage)
{
    SpatialHeatmapAnalysis heatmap;
    const auto meshFor = [&] (int width)
    {
        heatmap.image = juce::Image (juce::Image::ARGB, width, 512, true);
        const auto size = R::getTerrainMeshSize (heatmap);
        return std::make_pair (size.timeSteps, size.frequencySteps);
    };

    EXPECT_EQ (meshFor (335), std::make_pair (48, 102));
    EXPECT_EQ (meshFor (336), std::make_pair (48, 102));
    EXPECT_EQ (meshFor (700), std::make_pair (96, 102));
    EXPECT_EQ (meshFor (1536), std::make_pair (96, 102));

    heatmap.image = juce::Image (juce::Image::ARGB, 400, 279, true);
    EXPECT_EQ (R::getTerrainMeshSize (heatmap).frequencySteps, 56);

    heatmap.image = {};
    EXPECT_EQ (R::getTerrainMeshSize (heatmap).timeSteps, 48);
    EXPECT_EQ (R::getTerrainMeshSize (heatmap).frequencySteps, 56);
}

TEST (SpatialTerrainTest, ProjectionAndCameras)
{
    const juce::Rectangle<float> rect (100.0f, 50.0f, 1000.0f, 500.0f);

    // Diagonal: frequency across, time into the picture; the near left corner.
    const auto near = R::projectTerrainPoint (rect, diagonalCamera, 0.0f, 0.0f, 0.0f);
    EXPECT_NEAR (near.x, 160.0f, 1.0e-3f);
    EXPECT_NEAR (near.y, 520.0f, 1.0e-3f);
    // Far right at full height: 100 + 60 + 805 * (1 - 0.205) + 190, 50 + 500 - 30 - 305 - 190.
    const auto far = R::projectTerrainPoint (rect, diagonalCamera, 1.0f, 1.0f, 1.0f);
    EXPECT_NEAR (far.x, 989.975f, 1.0e-3f);
    EXPECT_NEAR (far.y, 25.0f, 1.0e-3f);

    // Front cameras lay time across.
    EXPECT_NEAR (R::projectTerrainPoint (rect, frontHighCamera, 1.0f, 0.0f, 0.0f).x, 100.0f + 72.0f + 840.0f, 1.0e-3f);
    EXPECT_NEAR (R::projectTerrainPoint (rect, sideLowCamera, 1.0f, 0.0f, 0.0f).x, 100.0f + 62.0f + 60.0f, 1.0e-3f);

    // Any camera outside 0..4 is the diagonal one.
    const auto seven = static_cast<TerrainCamera> (7);
    EXPECT_EQ (R::projectTerrainPoint (rect, seven, 0.3f, 0.6f, 0.2f), R::projectTerrainPoint (rect, diagonalCamera, 0.3f, 0.6f, 0.2f));
}

TEST (SpatialTerrainTest, AxisLabels)
{
    const juce::Rectangle<float> rect (0.0f, 0.0f, 1200.0f, 600.0f);
    const auto texts = [&] (const SpatialHeatmapMetrics& metrics, float timeline, TerrainCamera camera, bool reversed)
    {
        juce::StringArray result;

        for (const auto& label : R::makeSpatialTerrainLabels (rect, metrics, timeline, camera, reversed))
            result.add (label.text);

        return result;
    };

    auto metrics = makeMetrics (10.0, 1.0);
    // Time at round steps up to the timeline's length.
    EXPECT_EQ (texts (metrics, 9.99f, diagonalCamera, false).joinIntoString (" "), "0s 2s 4s 6s 8s 100 500 1k 2k 5k 10k 20k");
    EXPECT_EQ (texts (metrics, 10.0f, diagonalCamera, false).joinIntoString (" "),
               "0s 2s 4s 6s 8s 10s 100 500 1k 2k 5k 10k 20k");

    // Reversed time starts at the far end: 10 s stands where 0 s stands in forward time.
    const auto forward = R::makeSpatialTerrainLabels (rect, metrics, 10.0f, frontLowCamera, false);
    const auto reversed = R::makeSpatialTerrainLabels (rect, metrics, 10.0f, frontLowCamera, true);
    ASSERT_EQ (forward[0].text, "0s");
    ASSERT_EQ (reversed[5].text, "10s");
    EXPECT_EQ (reversed[5].area, forward[0].area);

    // A low top is raised to 1 kHz and only the ticks up to it are labelled.
    metrics.maxFrequencyHz = 800.0f;
    EXPECT_EQ (R::getTerrainTopFrequencyHz (metrics), 1000.0f);
    EXPECT_EQ (texts (metrics, 10.0f, diagonalCamera, false).joinIntoString (" "), "0s 2s 4s 6s 8s 10s 100 500 1k");
    metrics.maxFrequencyHz = 0.0f;
    EXPECT_EQ (R::getTerrainTopFrequencyHz (metrics), 24000.0f);

    // In a small floor, frequency labels that would crowd the previous one are left out.
    const auto crowded = R::makeSpatialTerrainLabels ({ 0.0f, 0.0f, 300.0f, 200.0f }, makeMetrics (10.0, 1.0), 10.0f,
                                                      diagonalCamera, false);
    juce::StringArray frequencies;

    for (const auto& label : crowded)
        if (! label.text.endsWith ("s"))
            frequencies.add (label.text);

    EXPECT_EQ (frequencies.joinIntoString (" "), "100 1k 10k");
}

TEST (SpatialTerrainTest, AHeatMapWithoutAnImageIsDrawnFlat)
{
    const juce::Rectangle<float> rect (0.0f, 0.0f, 800.0f, 400.0f);
    // Above the floor's far edge (y = 0.33 h with the diagonal camera) only raised surface can show.
    const juce::Rectangle<int> aboveFloor (0, 0, 800, 120);
    const auto draw = [&] (const SpatialHeatmapAnalysis& heatmap)
    {
        juce::Image image (juce::Image::ARGB, 800, 400, true);
        juce::Graphics g (image);
        R::drawSpatialTerrainMeshSurface (g, rect, heatmap, 2.0f, true, diagonalCamera, false, {}, {},
                                          juce::Colours::transparentBlack, 0.0f, 1.0f, false, false);
        return image;
    };

    auto withoutImage = test::FilledFigureSources::get().dry.spatialHeatmap;
    EXPECT_GT (test::countPixelsOtherThan (draw (withoutImage), juce::Colours::transparentBlack, aboveFloor), 500);

    withoutImage.image = {};
    const auto flat = draw (withoutImage);
    EXPECT_EQ (test::countPixelsOtherThan (flat, juce::Colours::transparentBlack, aboveFloor), 0);
    EXPECT_GT (test::countPixelsOtherThan (flat, juce::Colours::transparentBlack, flat.getBounds()), 0) << "ridge lines";
}

//==============================================================================
FigureData makeSpatialFigure (int kind, int tracks)
{
    auto data = test::makeFilledFigureData (kind);

    if (tracks < 2)
        data.wetA = data.wetB = nullptr;

    if (tracks < 1)
        data.dry = nullptr;

    return data;
}

TEST (SpatialFigureRenderTest, ZeroOneAndTwoTracks)
{
    const auto palette = FigurePalette::forVariant (FigurePaletteVariant::dark);

    for (const int kind : { spatialEnergyTerrainFigure, spatialImpressionFigure })
    {
        for (int tracks = 0; tracks <= 2; ++tracks)
        {
            SCOPED_TRACE ("kind " + std::to_string (kind) + ", tracks " + std::to_string (tracks));
            const auto data = makeSpatialFigure (kind, tracks);
            const auto image = R::renderImage (data, true, 1800, 900, false, false);

            // The panel area under the header: the card fill with only the empty text, or panels.
            const juce::Rectangle<int> panelArea (72, 230, 600, 150);
            const auto drawn = test::countPixelsOtherThan (image, palette.cardFill, panelArea);

            if (tracks == 0)
                EXPECT_EQ (drawn, 0);
            else
                EXPECT_GT (drawn, 10000);

            // The source colours of the tracks shown, and no other, in the metric rows' bars.
            for (int slot = 0; slot < 3; ++slot)
                EXPECT_EQ (image.getPixelAt (80, 800) == palette.sources[static_cast<size_t> (slot)], tracks > 0 && slot == 0);

            test::keepFigureArtefact (data, true, "spatial_kind_" + juce::String (kind) + "_tracks_" + juce::String (tracks));
        }
    }
}

// Both spatial figures stand at every size a job may ask for, down to 640 × 420, where the
// captions and metric rows of the full size left the terrain no height and the impression an
// empty plate: the rows of the figure where its relief shows (those that differ from the same
// figure of a flat heat map) span a tenth of its height or more for the terrain, a twenty-fifth
// for the impression's peaks on their plane (none did at 420 pixels; some 320 and 280 of 900 at
// the full size).
TEST (SpatialFigureRenderTest, BothSpatialFiguresStandAtEveryAllowedSize)
{
    for (const int kind : { spatialEnergyTerrainFigure, spatialImpressionFigure })
    {
        const auto relief = makeSpatialFigure (kind, 1);
        // The terrain stands on the heat map's image, the impression on its cells.
        auto flatAsset = *relief.dry;
        const auto& image = relief.dry->spatialHeatmap.image;

        if (kind == spatialEnergyTerrainFigure)
            flatAsset.spatialHeatmap.image = juce::Image (image.getFormat(), image.getWidth(), image.getHeight(), true);
        else
            flatAsset.spatialHeatmap.cells.clear();

        auto flat = relief;
        flat.dry = &flatAsset;

        for (const auto& size : { juce::Point<int> (640, 420), juce::Point<int> (640, 900), juce::Point<int> (1800, 420),
                                  juce::Point<int> (1800, 900) })
        {
            SCOPED_TRACE ("kind " + juce::String (kind) + " at " + size.toString());
            const auto withRelief = R::renderImage (relief, true, size.x, size.y, false, false);
            const auto withoutRelief = R::renderImage (flat, true, size.x, size.y, false, false);
            int rows = 0;

            for (int y = 0; y < size.y; ++y)
                for (int x = 0; x < size.x; ++x)
                    if (withRelief.getPixelAt (x, y) != withoutRelief.getPixelAt (x, y))
                    {
                        ++rows;
                        break;
                    }

            EXPECT_GE (rows, size.y / (kind == spatialEnergyTerrainFigure ? 10 : 25)) << rows << " rows";
        }
    }
}

TEST (SpatialFigureRenderTest, EveryCameraAndCamera7LikeTheDiagonal)
{
    for (const int kind : { spatialEnergyTerrainFigure, spatialImpressionFigure })
    {
        auto data = test::makeFilledFigureData (kind);

        for (const int camera : { 0, 1, 2, 3, 4 })
        {
            data.terrainCamera = static_cast<TerrainCamera> (camera);

            for (const bool reversed : { false, true })
            {
                if (reversed && kind == spatialImpressionFigure)
                    continue;

                data.terrainTimeReversed = reversed;
                test::keepFigureArtefact (data, camera % 2 == 0, "spatial_kind_" + juce::String (kind) + "_camera_"
                                                                     + juce::String (camera) + (reversed ? "_reversed" : ""));
            }
        }

        data.terrainTimeReversed = false;
        data.terrainCamera = diagonalCamera;
        const auto diagonal = R::renderImage (data, true, 1200, 700, false, false);
        data.terrainCamera = static_cast<TerrainCamera> (7);
        const auto seven = R::renderImage (data, true, 1200, 700, false, false);

        // The terrain treats camera 7 as the diagonal; the impression plane counts it as neither
        // side nor steep.
        EXPECT_EQ (test::imagesEqual (seven, diagonal), kind == spatialEnergyTerrainFigure) << kind;
    }
}

TEST (SpatialFigureRenderTest, TinySizesDrawOnlyWhatFits)
{
    for (const int kind : { spatialEnergyTerrainFigure, spatialImpressionFigure })
    {
        auto data = test::makeFilledFigureData (kind);

        for (const auto& size : { juce::Point<int> (60, 60), juce::Point<int> (130, 110), juce::Point<int> (200, 160),
                                  juce::Point<int> (320, 240), juce::Point<int> (1800, 900) })
        {
            for (const bool dark : { true, false })
            {
                const auto image = R::renderImage (data, dark, size.x, size.y, ! dark, dark);
                ASSERT_EQ (image.getBounds(), juce::Rectangle<int> (0, 0, size.x, size.y));
            }
        }
    }

    // Panels handed a zero or negative size draw nothing.
    SpatialHeatmapTrack track { &test::FilledFigureSources::get().dry, "Dry", juce::Colours::cyan };
    juce::Image image (juce::Image::ARGB, 200, 200, true);

    {
        juce::Graphics g (image);

        for (const auto& area : { juce::Rectangle<float> (10.0f, 10.0f, -13.0f, 150.0f), juce::Rectangle<float> (10.0f, 10.0f, 150.0f, 0.0f) })
        {
            R::drawSpatialTerrainPanel (g, area, track, 2.0f, true, diagonalCamera, false, {}, {});
            R::drawSpatialImpressionPanel (g, area, track, true, fullSpatialWindow, -1.0f, -1.0f, -1.0f, diagonalCamera, {}, {});
            R::drawLayerFitSpatialStack (g, area, { track }, FigureData(), true, {});
            R::drawSpatialTerrainMeshSurface (g, area, track.asset->spatialHeatmap, 2.0f, true, diagonalCamera, false, {}, {},
                                              juce::Colours::transparentBlack, 0.0f, 1.0f, true, false);
        }
    }

    EXPECT_EQ (test::countPixelsOtherThan (image, juce::Colours::transparentBlack, image.getBounds()), 0);
}
} // namespace
} // namespace orbantis::audio_doctor
