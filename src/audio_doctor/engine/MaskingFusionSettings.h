#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::audio_doctor
{
// The analysis hop's range in milliseconds; the analysis holds the integration time to it.
inline constexpr float kMinIntegrationTimeMs = 15.0f;
inline constexpr float kMaxIntegrationTimeMs = 200.0f;

// The settings of the layer-fit / masking-fusion analysis. The figure-data record embeds
// one, the workbench builds one from its layer-fit controls and a batch job from its job
// file, each starting from these defaults; the engine reads it for the critical-band grid,
// the analysis and its CSV files, and manifests report it. A plain value record.
struct MaskingFusionSettings
{
    juce::String bandScale { "bark_24" };                  // aliases as in effectiveCriticalBandScale
    juce::String criticalBandMode { "bark_24" };           // reported only
    juce::String figureType { "critical_band_terrain" };   // the engine asks only for "crystal" / "dodecahedron"
    juce::String maskingModel { "cross_band_bark_proxy" }; // cross-band step runs when it contains "cross"
    int preferredBandCount = 0;                            // scales other than bark_24; 0 or less: 40
    float integrationTimeMs = 50.0f;                       // analysis hop, clamped to 15..200 ms
    float dominanceThresholdDb = 9.0f;
    float gateDbBelowPeak = 48.0f;
    bool upwardSpread = true;
    float upwardSpreadWeight = 0.35f;
    float upwardSpreadSlopeDbPerBark = 12.0f;
    float downwardSpreadSlopeDbPerBark = 30.0f;
    float maskingRiskRangeDb = 18.0f;
    float interauralCoherenceWeight = 0.25f;               // carried, not read by the engine
    bool estimatedMaskedThreshold = false;
    bool showPairwiseRisk = true;                          // display flags, not read by the engine
    bool showDominantSource = true;
    bool showFusionTendency = true;
};
} // namespace orbantis::audio_doctor
