#pragma once

#include "audio_doctor/engine/Asset.h"
#include "audio_doctor/engine/MaskingFusionSettings.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <iterator>
#include <vector>

namespace orbantis::audio_doctor
{
// Which figure a FigureData draws. A plain 32-bit integer: any value outside 1..14 draws
// the spectrum overlay. The workbench maps its views onto 0..5 and 12..14; 6..11 come only
// from batch jobs.
enum FigureKind : std::int32_t
{
    spectrumOverlayFigure = 0,
    transientEnvelopeFigure = 1,
    groupDelayFigure = 2,
    spectrogramAbcFigure = 3,
    reverbSpaceFigure = 4,
    dynamicsResponseFigure = 5,
    layeringSpectrumFigure = 6,
    cstSpectrogramFigure = 7,
    harmonicFusionFigure = 8,
    groupDelayComboFigure = 9,
    reverbSpaceComboFigure = 10,
    dynamicsApparentDuckingFigure = 11,
    spatialEnergyTerrainFigure = 12,
    spatialImpressionFigure = 13,
    layerFitFusionFigure = 14
};

// The camera of the 2.5D views. Projects, manifests and jobs name them "front_high",
// "front_low", "diagonal", "side_low" and "side_high".
enum TerrainCamera : std::int32_t
{
    frontHighCamera = 0,
    frontLowCamera = 1,
    diagonalCamera = 2,
    sideLowCamera = 3,
    sideHighCamera = 4
};

// A camera's name; "diagonal" for a value outside the five cameras.
inline juce::String getTerrainCameraToken (TerrainCamera camera)
{
    static constexpr const char* tokens[] = { "front_high", "front_low", "diagonal", "side_low", "side_high" };
    return juce::isPositiveAndBelow ((int) camera, (int) std::size (tokens)) ? tokens[camera] : tokens[diagonalCamera];
}

// The time window of the spatial figures.
enum SpatialWindow : std::int32_t
{
    fullSpatialWindow = 0,
    attackSpatialWindow = 1,
    bodySpatialWindow = 2,
    tailSpatialWindow = 3
};

// One changed parameter of a plug-in caption, from the host's changed-parameter snapshot.
struct FigurePluginParam
{
    juce::String name;
    juce::String valueText;          // as the plug-in displays it
    float normalisedValue = 0.0f;    // 0..1
};

// The caption of one plug-in slot: which plug-in or chain rendered the slot's wet source
// and which parameters differ from their defaults. A record with `loaded` false is not shown.
struct FigurePluginInfo
{
    bool loaded = false;
    juce::String name;               // the plug-in's name, or the caption of a chain
    juce::String format;             // "VST3", "LV2", or "FX Chain" for a chain
    std::int32_t latencySamples = 0; // 0 when the slot was not rendered
    double tailSeconds = 0.0;        // 0 when the slot was not rendered
    bool isChain = false;
    std::int32_t chainInsertCount = 0;
    juce::String chainOrder;         // the inserts' names in render order
    juce::String chainParameters;    // one summary of changed parameters per insert
    std::vector<FigurePluginParam> parameters;
};

// One band of a band highlight. A frequency f lies in the band when minHz <= f < maxHz.
struct BandHighlightBand
{
    juce::String id;
    juce::String label;
    float minHz = 0.0f;
    float maxHz = 0.0f;
    juce::Colour color;
    bool active = true;
};

// Which frequency bands the spectral and spatial views emphasise. The member names are the
// keys under which manifests write the configuration. Where bands overlap, the first band in
// list order that contains a frequency decides.
struct BandHighlightConfig
{
    bool enabled = false;
    bool dimInactiveBands = true;
    float inactiveAlpha = 0.22f;     // strength left to an inactive band
    float overlayAlpha = 0.55f;      // strength of the highlight overlay
    std::vector<BandHighlightBand> bands;
};

// Everything one figure needs. The workbench fills it from its view and slots, the batch
// job's output writer from the job's view tokens and export settings; the figure renderer
// draws it. The four source slots are positional (slot 1 is the reference the others are
// compared with) and may each be empty. The record does not own the assets it points to:
// the caller keeps them alive and unchanged until the render has returned.
struct FigureData
{
    const Asset* dry = nullptr;
    const Asset* wetA = nullptr;
    const Asset* wetB = nullptr;
    const Asset* wetC = nullptr;

    FigurePluginInfo pluginA;
    FigurePluginInfo pluginB;
    FigurePluginInfo pluginC;

    std::int32_t kind = spectrumOverlayFigure;
    juce::String viewToken { "spectrum" };       // shown in the figure title

    juce::String dryLabel { "Dry" };
    juce::String wetALabel { "Wet A" };
    juce::String wetBLabel { "Wet B" };
    juce::String wetCLabel { "Wet C" };

    juce::String processingNote;                  // one line under the spatial figures' header

    TerrainCamera terrainCamera = diagonalCamera;
    bool terrainTimeReversed = false;
    float crystalYawRadians = -0.68f;
    float crystalPitchRadians = 0.54f;

    SpatialWindow spatialWindow = fullSpatialWindow;
    float spatialTimePositionSeconds = -1.0f;     // below 0: none
    float windowStartSeconds = -1.0f;             // below 0: no explicit analysis window
    float windowEndSeconds = -1.0f;
    bool sharedScale = true;                      // spatial panels share one dB scale

    // The defaults' flags and alphas but no bands; callers start from
    // AudioDoctorFigureRenderer::makeDefaultBandHighlightConfig().
    BandHighlightConfig bandHighlight;
    MaskingFusionSettings maskingFusion;

    std::array<const Asset*, 3> layerFitStems { nullptr, nullptr, nullptr };
    std::array<juce::String, 3> layerFitStemLabels { "Stem 1", "Stem 2", "Stem 3" };
    const Asset* layerFitBounce = nullptr;
    juce::String layerFitBounceLabel { "Auto Bounce Selected Stems" };
    bool layerFitAutoBounce = true;               // sum the stems instead of using layerFitBounce
    juce::String layerFitMode { "critical_band_terrain" };
};
} // namespace orbantis::audio_doctor
