#pragma once

#include "audio_doctor/engine/LayerFitFusionAnalysis.h"
#include "audio_doctor/figures/FigureData.h"
#include "audio_doctor/figures/LayerFitFigureRecords.h"
#include "audio_doctor/figures/SpatialFigureRecords.h"

#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <vector>

namespace orbantis::audio_doctor
{
// The second line that a metric row of drawFigureMetrics adds under its level metrics.
enum class MetricsKind
{
    None = 0,        // no second line
    GroupDelay = 1,  // group-delay statistics
    Dynamics = 2     // RMS distribution and apparent attenuation
};

// A curve of an Asset, named by the member that holds it (&Asset::spectrum, &Asset::envelope,
// &Asset::energyDecay, &Asset::dynamicsRms, &Asset::groupDelay), so one plot serves them all.
using AssetCurve = std::vector<PlotPoint> Asset::*;

// Summary of one transfer group-delay curve over the points whose frequency carries enough
// energy in the source's own average spectrum.
struct GroupDelayStats
{
    bool valid = false;              // at least one point was accepted
    float meanMs = 0.0f;
    float meanAbsMs = 0.0f;
    float minMs = 0.0f;
    float maxMs = 0.0f;
    float peakAbsMs = 0.0f;
    float peakFreqHz = 0.0f;         // frequency of the first point that reached peakAbsMs
    float lowMeanMs = 0.0f;          // below 200 Hz
    float midMeanMs = 0.0f;          // 200 Hz up to, not including, 2000 Hz
    float highMeanMs = 0.0f;         // 2000 Hz and above
    int reliablePoints = 0;
    float reliableMinHz = 0.0f;
    float reliableMaxHz = 0.0f;
    float reliabilityGateDb = 0.0f;  // the spectrum level a point needed; -120 when no gate applied
};

// One source shown in a spatial panel (the spatial figures and the layer-fit spatial image).
// Does not own the asset.
struct SpatialHeatmapTrack
{
    const Asset* asset = nullptr;
    juce::String label;
    juce::Colour colour;
};

// The common dB range of the spatial panels of one figure. When `shared` is false the
// numbers are -120 and 0 and every panel uses its own heat map's floor and ceiling.
struct SpatialDbScale
{
    bool shared = false;
    float floorDb = -120.0f;
    float ceilingDb = 0.0f;
};

// One horizontal grid line of a spectrogram track: its frequency and label.
struct SpectrogramGridLine
{
    float frequencyHz = 0.0f;
    juce::String label;
};

// The Audio Doctor's figure renderer: draws a FigureData into an ARGB image or a PNG file.
// A class of static operations without shared state; the workbench and the batch job's
// output writer call it on any thread, several threads at once. The only per-render state,
// the two palette flags, belongs to the calling thread and is restored when a render ends.
// Nothing here needs a display.
class AudioDoctorFigureRenderer
{
public:
    AudioDoctorFigureRenderer() = delete;

    //==============================================================================
    // The frame and the PNG output.

    // The figure as a width × height ARGB image: background, title line and the layout of
    // data.kind. `academic` applies only to light figures and `previewBoost` only to dark ones.
    static juce::Image renderImage (const FigureData& data, bool dark, int width, int height, bool academic,
                                    bool previewBoost);

    // What renderImage draws, into a width × height area of a graphics context at its origin.
    static void paintFigure (juce::Graphics& g, const FigureData& data, bool dark, int width, int height,
                             bool academic, bool previewBoost);

    // Renders without preview boost and stores the image as PNG. The image is written to a
    // hidden temporary file beside the target, which replaces the target only once it is
    // complete: false (a folder that is missing or cannot be written, a failed encoding, a
    // full disk) leaves an earlier file of that name as it was and no temporary file behind.
    static bool writePng (const juce::File& file, const FigureData& data, bool dark, int width, int height,
                          bool academic);

    // The calling thread's palette flags; false on every thread until a render sets them.
    static bool& academicLightFlag();
    static bool& previewBoostFlag();

    // The level axis of a spectrum: its values are on the spectrum's own scale, not dBFS, and
    // the label says where a full-scale sine lands at a low frequency (higher up, the
    // smoothing over a share of the frequency spreads a tone's peak: +43.5 at 1 kHz).
    static juce::String getSpectrumLevelAxisLabel();

    // "ORBANTIS Audio Doctor - " and the view token with its known names spelled out.
    static juce::String makeFigureTitle (const juce::String& viewToken);

    // A rounded card (radius 12) in the card fill with a 1.2-wide border.
    static void drawFigureCard (juce::Graphics& g, juce::Rectangle<float> area, bool dark);

    // The inside of a card drawn over a whole content area (the framed and spatial layouts):
    // 44 in from the left and right, 34 from the top and bottom, never negative.
    static juce::Rectangle<float> getFrameInnerArea (juce::Rectangle<float> content);

    //==============================================================================
    // The figure records.

    // The default band highlight: off, dimming inactive bands, alphas 0.22 and 0.55, and the
    // bands "low" 20-200 Hz, "mid" 200-2000 Hz and "high" 2000-20000 Hz, all active.
    static BandHighlightConfig makeDefaultBandHighlightConfig();

    // The four source slots in order (dry, wet A, wet B, wet C), null where empty, and their labels.
    static std::array<const Asset*, 4> getSourceSlots (const FigureData& data);
    static std::array<juce::String, 4> getSourceLabels (const FigureData& data);

    // Calls fn (slot, asset, label) for each slot that holds an asset, in slot order (slot 0 is
    // dry, 3 is wet C): empty slots are skipped everywhere and leave no gap.
    template <typename Function>
    static void forEachSource (const FigureData& data, Function&& fn)
    {
        const auto slots = getSourceSlots (data);
        const auto labels = getSourceLabels (data);

        for (size_t slot = 0; slot < slots.size(); ++slot)
            if (slots[slot] != nullptr)
                fn (slot, *slots[slot], labels[slot]);
    }

    // S: the slots that hold an asset. N: the plug-in infos that are loaded.
    static int countPresentSources (const FigureData& data);
    static int countLoadedPlugins (const FigureData& data);

    //==============================================================================
    // Plot primitives.

    // The curve area of a plot card: 104 left, 56 top, 28 right and 62 bottom are kept free.
    static juce::Rectangle<float> getPlotArea (juce::Rectangle<float> card);

    // The height a metric panel reserves under a plot: min (available,
    // clamp (max (rowHeight·S, 108·N) + 14, lo, hi)).
    static float computeMetricPanelHeight (int presentSources, int loadedPlugins, float rowHeight, float lo, float hi,
                                           float available);

    static void drawPlotBackground (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& title,
                                    const juce::String& xLabel, const juce::String& yLabel, bool dark,
                                    bool frequencyAxis, float xMax, float yMin, float yMax);

    // A curve stroked 4 wide, with points outside the ranges pinned to the plot's edges.
    static void drawPointCurve (juce::Graphics& g, juce::Rectangle<float> plotArea,
                                const std::vector<PlotPoint>& points, juce::Colour colour, bool frequencyAxis,
                                float xMax, float yMin, float yMax);

    // The curve of each slot that holds an asset, in slot order and source colours; only the
    // first slotCount slots (dry, wet A, wet B, wet C) are drawn.
    static void drawSourceCurves (juce::Graphics& g, juce::Rectangle<float> plotArea, const FigureData& data,
                                  AssetCurve curve, bool dark, bool frequencyAxis, float xMax, float yMin, float yMax,
                                  int slotCount = 4);

    // Where drawPointCurve puts one point: frequency axis log 20 Hz..20 kHz (below 20 Hz on
    // the left edge), time axis linear 0..xMax; values clamped to yMin..yMax.
    static juce::Point<float> mapCurvePoint (juce::Rectangle<float> plotArea, PlotPoint point, bool frequencyAxis,
                                             float xMax, float yMin, float yMax);

    // The fraction of a log 20 Hz..20 kHz axis at which a frequency lies (not clamped).
    static float frequencyAxisFraction (float hz);

    // The frequency axis's tick labels: "20", "1k", "1.5k". Value and time scales are
    // labelled at round steps (AxisTicks).
    static juce::String formatFrequencyTick (float hz);

    static void drawStageMarkers (juce::Graphics& g, juce::Rectangle<float> plotArea, const Asset* asset, bool dark,
                                  float xMax, juce::Colour colour, bool showLabels);

    // The scale of a group-delay plot: the four slots' curves over 20 Hz … 20 kHz, never
    // beyond `widest`.
    static juce::Range<float> getGroupDelayScale (const FigureData& data, juce::Range<float> widest);

    // The largest x of a curve over the four slots, at least 0.001.
    static float findLongestCurveX (const FigureData& data, AssetCurve curve);

    //==============================================================================
    // Frequency and time plots (kinds 0, 1, 2, 5 and 8).

    static void drawFrequencyPlot (juce::Graphics& g, juce::Rectangle<float> area, const FigureData& data,
                                   const juce::String& title, const juce::String& xLabel, const juce::String& yLabel,
                                   AssetCurve curve, float yMin, float yMax, bool dark, MetricsKind kind);

    static void drawTimePlot (juce::Graphics& g, juce::Rectangle<float> area, const FigureData& data,
                              const juce::String& title, const juce::String& xLabel, const juce::String& yLabel,
                              AssetCurve curve, bool dark, MetricsKind kind);

    //==============================================================================
    // Composite layouts (kinds 3, 4, 6, 7, 9, 10 and 11) and spatial frames (kinds 12 and 13),
    // drawn into the content area under the title.

    static void drawCompositeFigure (juce::Graphics& g, juce::Rectangle<float> area, const FigureData& data,
                                     bool dark);

    static void drawSpatialFigure (juce::Graphics& g, juce::Rectangle<float> area, const FigureData& data,
                                   bool dark);

    // The shared dB scale of spatial panels: the smallest floor and largest ceiling of the
    // tracks when sharing is asked for, there are two tracks or more and the range spans
    // more than 1 dB; otherwise {false, -120, 0}.
    static SpatialDbScale chooseSpatialDbScale (const std::vector<SpatialHeatmapTrack>& tracks, bool sharedScale);

    // Up to two tracks from dry, wet A and wet B (in that order) whose heat map is valid and
    // has an image; wet C is never shown.
    static std::vector<SpatialHeatmapTrack> makeSpatialHeatmapTracks (const FigureData& data, bool dark);

    // The three rows of heat-map numbers under the spatial panels, one column per track.
    static void drawSpatialHeatmapMetrics (juce::Graphics& g, juce::Rectangle<float> area,
                                           const std::vector<SpatialHeatmapTrack>& tracks, bool dark);

    //==============================================================================
    // The spatial panels: the energy terrain (kind 12), the impression L-C-R (kind 13) and the
    // layer-fit figure's spatial image.

    // A spatial window of a heat map as a time range with its caption ("Attack 0-0.12s").
    static SpatialWindowRange getSpatialWindowRange (const SpatialHeatmapMetrics& metrics, SpatialWindow window);

    // The times that every panel of one figure takes its spatial window from, so that a dry
    // and its wet are compared over the same span: the first track's tail start and the
    // longest track's duration (the defaults when there is no track).
    static SpatialHeatmapMetrics getSharedSpatialTiming (const std::vector<SpatialHeatmapTrack>& tracks);

    // One source as a titled card holding its 2.5D terrain.
    static void drawSpatialTerrainPanel (juce::Graphics& g, juce::Rectangle<float> area,
                                         const SpatialHeatmapTrack& track, float timelineSeconds, bool dark,
                                         TerrainCamera camera, bool timeReversed, SpatialDbScale scale,
                                         const BandHighlightConfig& bandHighlight);

    // The impression grid of a heat map: `rows` frequency rows (log from 100 Hz) × `columns`
    // positions from left to right, row-major, normalised to 0..1. Each cell of the time range
    // adds a Gaussian blob at its balance, as wide as the sound is wide. `range` receives the
    // time range and its caption (it is left as it is when the heat map has no cells).
    // `noHighlight` switches the weighting by the band highlight off. `timing`, when given,
    // sets the times of the window (getSharedSpatialTiming) instead of the heat map's own.
    static std::vector<float> buildSpatialImpressionGrid (const SpatialHeatmapAnalysis& heatmap, SpatialWindow window,
                                                          float timePositionSeconds, float windowStartSeconds,
                                                          float windowEndSeconds, SpatialDbScale scale,
                                                          const BandHighlightConfig& bandHighlight, int columns,
                                                          int rows, SpatialWindowRange& range, bool noHighlight,
                                                          const SpatialHeatmapMetrics* timing = nullptr);

    // Where a point of the tilted L-C-R plane lands in a plot rectangle: position 0 (left) to
    // 1 (right), frequency 0 (100 Hz) to 1 (the top), height 0..1.
    static juce::Point<float> projectImpressionPoint (juce::Rectangle<float> plot, TerrainCamera camera, float position,
                                                      float frequency, float height);

    // The top frequency of the impression rows: maxFrequencyHz when positive, else 20 kHz;
    // at least 125 Hz.
    static float getImpressionTopFrequencyHz (const SpatialHeatmapMetrics& metrics);

    static void drawSpatialImpressionPanel (juce::Graphics& g, juce::Rectangle<float> area,
                                            const SpatialHeatmapTrack& track, bool dark, SpatialWindow window,
                                            float timePositionSeconds, float windowStartSeconds,
                                            float windowEndSeconds, TerrainCamera camera, SpatialDbScale scale,
                                            const BandHighlightConfig& bandHighlight,
                                            const SpatialHeatmapMetrics* timing = nullptr);

    // The impression grids of several sources on one L-C-R plane, each in its own colour.
    static void drawLayerFitSpatialStack (juce::Graphics& g, juce::Rectangle<float> area,
                                          const std::vector<SpatialHeatmapTrack>& tracks, const FigureData& data,
                                          bool dark, SpatialDbScale scale);

    //==============================================================================
    // The 2.5D terrain of a heat map: camera, floor grid and mesh surface.

    // The coefficients of a camera; values outside 0..4 use the diagonal camera's.
    static TerrainCameraCoefficients getTerrainCameraCoefficients (TerrainCamera camera);

    // A floor point at height z in the rectangle. Cameras 0 and 1 lay time along the floor's
    // first axis and the other fraction (frequency, band) into the picture; the others the
    // other way round.
    static juce::Point<float> projectTerrainPoint (juce::Rectangle<float> rect, TerrainCamera camera,
                                                   float timeFraction, float otherFraction, float height);

    // Where a label of the floor axis that runs into the picture goes, at a fraction of its
    // depth: left-aligned right of the floor's right edge, clear of everything that stands on
    // the floor nearer the front (which rises straight up from it), centred on the depth's line.
    static juce::Rectangle<float> getTerrainDepthLabelArea (juce::Rectangle<float> rect, TerrainCamera camera,
                                                            float depthFraction, float width, float height);

    // The top frequency of a terrain floor: maxFrequencyHz when positive, at least 1 kHz;
    // 24 kHz otherwise.
    static float getTerrainTopFrequencyHz (const SpatialHeatmapMetrics& metrics);

    // 48 × 56 without an image; otherwise 48 below 336 image columns, else columns / 7 up to
    // 96, and 56 below 280 image rows, else rows / 5 up to 118.
    static TerrainMeshSize getTerrainMeshSize (const SpatialHeatmapAnalysis& heatmap);

    // The time and frequency labels of a terrain floor, after frequency labels that would
    // crowd the previous one have been left out.
    static std::vector<FigureAxisLabel> makeSpatialTerrainLabels (juce::Rectangle<float> rect,
                                                                  const SpatialHeatmapMetrics& metrics,
                                                                  float timelineSeconds, TerrainCamera camera,
                                                                  bool timeReversed);

    static void drawSpatialTerrainGrid (juce::Graphics& g, juce::Rectangle<float> rect,
                                        const SpatialHeatmapMetrics& metrics, float timelineSeconds, bool dark,
                                        TerrainCamera camera, bool timeReversed, bool allLines, bool labels);

    // The heat map as a lit surface of quads painted back to front, with ridge and cross
    // lines; the overlay colour tints it by overlayAmount and opacity scales its alpha.
    static void drawSpatialTerrainMeshSurface (juce::Graphics& g, juce::Rectangle<float> rect,
                                               const SpatialHeatmapAnalysis& heatmap, float timelineSeconds, bool dark,
                                               TerrainCamera camera, bool timeReversed, SpatialDbScale scale,
                                               const BandHighlightConfig& bandHighlight, juce::Colour overlayColour,
                                               float overlayAmount, float opacity, bool drawGrid,
                                               bool greyInactiveBands);

    //==============================================================================
    // The layer-fit / fusion figure (kind 14).

    // Runs the layer-fit analysis of the figure's stems and draws it in the mode of its token.
    static void drawMaskingFusionFigure (juce::Graphics& g, juce::Rectangle<float> area, const FigureData& data,
                                         bool dark);

    // The figure's layer-fit stems, or its dry, wet A and wet B slots when none is given.
    static LayerFitStems selectLayerFitStems (const FigureData& data);

    // The figure's analysis settings, with the mode token (when not empty) as figureType.
    static MaskingFusionSettings makeLayerFitSettings (const FigureData& data);

    // The mode of a figure type: "dodecahedron", then "crystal", "spatial", "critical" or
    // "band"; anything else is the time-frequency terrain.
    static LayerFitMode getLayerFitMode (const juce::String& figureType);

    // One track per stem that holds a sample, in slot order, coloured by slot.
    static std::vector<LayerFitTrack> makeLayerFitTracks (const std::array<const Asset*, 3>& stems,
                                                          const std::array<juce::String, 3>& labels, bool dark);

    // The stems summed into a new asset of at least two channels, as long as the longest
    // stem (a mono stem feeds every channel), with its level metrics and heat map; null when
    // no stem holds audio at a usable rate.
    static std::unique_ptr<Asset> makeLayerFitAutoBounceAsset (const std::vector<LayerFitTrack>& tracks);

    // The colour of the bounce in every layer-fit panel.
    static juce::Colour getLayerFitBounceColour (bool dark);

    // {top - 72, top + 3}, top being the loudest stem density of the tracks (and mix
    // density, withMix) over all cells, or 0 when nothing rises above -119 dB.
    static LayerFitDbRange computeLayerFitDbRange (const MaskingFusionAnalysis& analysis,
                                                   const std::vector<LayerFitTrack>& tracks, bool withMix);

    static void drawLayerFitTerrainPanel (juce::Graphics& g, juce::Rectangle<float> area,
                                          const MaskingFusionAnalysis& analysis,
                                          const std::vector<LayerFitTrack>& tracks, bool isBounce,
                                          const juce::String& title, bool dark, TerrainCamera camera,
                                          bool timeReversed, const BandHighlightConfig& bandHighlight);

    static void drawLayerFitSurface (juce::Graphics& g, juce::Rectangle<float> plot,
                                     const MaskingFusionAnalysis& analysis, const LayerFitTrack& track, bool isBounce,
                                     bool dark, TerrainCamera camera, bool timeReversed, LayerFitDbRange range,
                                     const BandHighlightConfig& bandHighlight);

    // The band axis of a critical-band terrain: B1 at 0, then every max (bandCount / 5, 1)
    // bands up to the far edge.
    static std::vector<LayerFitBandTick> makeLayerFitBandTicks (int bandCount);

    static void drawLayerFitTimeFrequencyStack (juce::Graphics& g, juce::Rectangle<float> area,
                                                const std::vector<SpatialHeatmapTrack>& tracks, const FigureData& data,
                                                const juce::String& title, bool dark, SpatialDbScale scale,
                                                float maxDuration);

    // The analysis at the figure's time position (or its strongest-risk moment), averaged
    // over a window of max (1.6 × integration time, 80 ms).
    static CrystalSnapshot makeCrystalSnapshot (const MaskingFusionAnalysis& analysis, const FigureData& data);

    // The colour of a band's derived interaction: risk, then fusion, gain, loss, else grey.
    static juce::Colour crystalInteractionColour (const CrystalBandSnapshot& band, bool dark);

    // The critical-band crystal's view of a camera; values outside 0..4 use the diagonal's.
    static CrystalCamera getCrystalCamera (TerrainCamera camera);

    static void drawCriticalBandCrystalPanel (juce::Graphics& g, juce::Rectangle<float> area,
                                              const CrystalSnapshot& snapshot, const std::vector<LayerFitTrack>& tracks,
                                              bool dark, TerrainCamera camera, LayerFitDbRange range, int role,
                                              const juce::String& title);

    // The 12 faces of the unit dodecahedron, from the dual icosahedron.
    static std::vector<DodecahedronFace> makeDodecahedronFaces();

    // The faces drawn for these band levels (bands 2f and 2f + 1 on face f, at most 12 faces)
    // and the sectors each band takes.
    static std::vector<DodecahedronFaceBands> splitDodecahedronFaces (const std::vector<float>& bandLevels);

    static void drawDodecahedronCrystalPanel (juce::Graphics& g, juce::Rectangle<float> area,
                                              const CrystalSnapshot& snapshot, const std::vector<LayerFitTrack>& tracks,
                                              bool dark, float yaw, float pitch, LayerFitDbRange range, int role,
                                              const BandHighlightConfig& bandHighlight, const juce::String& title);

    // The text panel under the layer-fit panels: risk line, settings line, stem rows and, for
    // the crystal modes on wide figures, the derived colour key.
    static void drawLayerFitFusionMetrics (juce::Graphics& g, juce::Rectangle<float> area,
                                           const MaskingFusionAnalysis& analysis, const FigureData& data,
                                           const std::vector<LayerFitTrack>& tracks, bool dark);

    static void drawLayerFitRelationLegend (juce::Graphics& g, juce::Rectangle<float> panel,
                                            const MaskingFusionAnalysis& analysis, const FigureData& data, bool dark);

    // "B01" .. "B24"; "band --" for a negative index.
    static juce::String layerFitBandLabel (int bandIndex);

    // The (up to three) bands where a metric is strongest among the cells the figure shows:
    // metric 0 masking risk, 1 mix gain, 2 fusion tendency. "B--" when none passes.
    static juce::String layerFitMetricBandText (const MaskingFusionAnalysis& analysis, const FigureData& data,
                                                int metric);

    // "Risk area 12.5% | strongest 1.5k Hz - 0.42s | B12", over the cells the figure shows.
    static juce::String makeLayerFitRiskLine (const MaskingFusionAnalysis& analysis, const FigureData& data);

    // "Sources 2 | figure … | mean overlap … | bark_24 / bark_24", with the warning when fewer
    // than two stems were analysed.
    static juce::String makeLayerFitSettingsLine (const MaskingFusionAnalysis& analysis);

    //==============================================================================
    // Metric panels and their texts.

    static void drawFigureMetrics (juce::Graphics& g, juce::Rectangle<float> area, const FigureData& data, bool dark,
                                   MetricsKind kind);
    static void drawReverbMetrics (juce::Graphics& g, juce::Rectangle<float> area, const FigureData& data, bool dark);
    static void drawBandEnergyTable (juce::Graphics& g, juce::Rectangle<float> area, const FigureData& data,
                                     bool dark);

    // "Wet A | 48000 Hz | 2 ch | 3.00 s | peak -0.3 dB | rms -18.2 dB | crest 17.9 dB"; the
    // reverb rows leave out the channel count.
    static juce::String makeMetricTitleLine (const Asset& asset, const juce::String& label, bool withChannelCount);

    // The second line of a metric row for `kind` (empty when there is none to show). The
    // reference is the figure's first slot; the group-delay statistics cover minHz..maxHz.
    static juce::String makeAssetDetailLine (const Asset* asset, const juce::String& label, MetricsKind kind,
                                             const Asset* reference, float minHz = 20.0f, float maxHz = 20000.0f);

    // "apparent attenuation max 3.0 dB at 0.25 s | mean delta -1.3 dB | max lift 0.0 dB": the
    // target's RMS curve against the reference's; empty without a reference or a finite point.
    static juce::String makeApparentAttenuationText (const Asset* reference, const Asset& target);

    // The reverberation line of a reverb row; empty when the reverb values are not valid.
    static juce::String makeReverbDetailLine (const Asset& asset);

    // "<label> | low 20-250 … dB | mid 250-2k … dB | high 2k-20k … dB".
    static juce::String makeBandEnergyRowText (const Asset& asset, const juce::String& label);

    // The RMS level of the average-spectrum points with lowHz <= f < highHz; -120 for none.
    static float computeBandEnergyDb (const std::vector<PlotPoint>& spectrum, float lowHz, float highHz);

    // "999.9 Hz", "2.50 kHz", "12.0 kHz".
    static juce::String formatFeatureFrequency (float hz);

    // "4.50 ms", "-12.3 ms": two decimals below 10 ms in magnitude, else one.
    static juce::String formatDelayMs (float milliseconds);

    //==============================================================================
    // The plug-in parameter panel.

    static void drawPluginParameterPanel (juce::Graphics& g, juce::Rectangle<float> area, const FigureData& data,
                                          bool dark);

    // "Plugin B params", or "Chain B params" for a chain; slotLetter is "A", "B" or "C".
    static juce::String makePluginPanelCaption (const FigurePluginInfo& info, const juce::String& slotLetter);

    // The chain order and its parameters, or the first eight changed parameters.
    static juce::String makePluginPanelDetail (const FigurePluginInfo& info);

    //==============================================================================
    // Spectrogram tracks, band highlight and harmonic overlay.

    // One track per present slot with a valid spectrogram image, stacked with gaps of 12,
    // above their shared time axis (in seconds) and a key of the colours' levels in dB below
    // the loudest bin; "No spectrogram data." when there is none. The time scale spans the
    // longest track, or `timeSpan` seconds where that is longer (a plot above on the same scale).
    static void drawSpectrogramTracksOnly (juce::Graphics& g, juce::Rectangle<float> area, const FigureData& data,
                                           bool dark, bool withStageMarkers, float timeSpan = 0.0f);

    // The duration of the longest track drawSpectrogramTracksOnly draws, at least 0.001.
    static float findLongestSpectrogramDuration (const FigureData& data);

    // The strip under a track stack: tick labels of the shared time scale (`longest` seconds
    // span the strip's width), the axis title "seconds", and at the right the key of slot
    // `keySlot`'s colours (light: recoloured towards `keyColour`) from 80 dB below the loudest
    // bin up to it. `textScale` sizes it: 1 on a figure, less on the workbench's smaller view.
    static void drawSpectrogramTimeAxisAndKey (juce::Graphics& g, juce::Rectangle<float> strip, float longest, size_t keySlot,
                                               juce::Colour keyColour, bool dark, float textScale = 1.0f);

    // The height that strip takes at `textScale`.
    static float getSpectrogramTimeAxisHeight (float textScale = 1.0f);

    static void drawSpectrogramTrack (juce::Graphics& g, juce::Rectangle<float> rect, const juce::Image& image,
                                      double sampleRate, float duration, float maxDuration, const juce::String& label,
                                      juce::Colour colour, bool dark, const Asset* markersAsset);

    // The grid lines of a track at this rate: 100 Hz .. 20 kHz up to the Nyquist frequency
    // (24 kHz when the rate is not positive).
    static std::vector<SpectrogramGridLine> getSpectrogramGridLines (double sampleRate);

    // The colour of one element standing for a frequency, after the band highlight.
    static juce::Colour applyBandHighlightTint (juce::Colour colour, const BandHighlightConfig& config,
                                                float frequencyHz, bool dark, float emphasis);

    static void drawBandHighlightLegend (juce::Graphics& g, juce::Rectangle<float> area,
                                         const BandHighlightConfig& config, bool dark);

    // "Low 20-200", "Mid 200-2k", "High 2000-20k".
    static juce::String makeBandLegendText (const BandHighlightBand& band);

    static void drawHarmonicPeakOverlay (juce::Graphics& g, juce::Rectangle<float> plotArea, const FigureData& data,
                                         bool dark, float minDb, float maxDb);

    //==============================================================================
    // Group-delay statistics.

    // Statistics of the curve (x Hz, y ms) between minHz and maxHz inclusive, counting only
    // points where the spectrum (x Hz ascending, y dB) reaches 45 dB below its peak in that range.
    static GroupDelayStats computeGroupDelayStats (const std::vector<PlotPoint>& curve, float minHz, float maxHz,
                                                   const std::vector<PlotPoint>& spectrum);

    // The statistics between 20 Hz and 20 kHz as the 18-member JSON object that both manifest
    // writers store under "groupDelayMetrics". A null spectrum counts as an empty one.
    static juce::var writeGroupDelayMetrics (const std::vector<PlotPoint>& groupDelay,
                                             const std::vector<PlotPoint>* spectrum);
};
} // namespace orbantis::audio_doctor
