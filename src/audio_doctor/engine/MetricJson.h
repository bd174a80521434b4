#pragma once

#include "audio_doctor/engine/AssetRecords.h"
#include "audio_doctor/engine/MaskingFusionSettings.h"
#include "audio_doctor/engine/SpatialHeatmapAnalysis.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace orbantis::audio_doctor
{
// The metric blocks that the job's and the workbench's manifests embed for each source,
// render and layer-fit figure. Each function returns a juce::var holding a JSON object
// (members in a fixed order) or an array; the manifest writers insert it into their own
// document and serialise it on one line. Pure; nothing is written here.

// How the apparent attenuation is measured, as its statistics and the manifests state it.
inline const char* const kApparentAttenuationMethod =
    "target RMS envelope minus render-reference RMS envelope; negative delta means apparent attenuation, "
    "not plugin-internal gain reduction";

// Summary of one apparent-attenuation curve (target RMS minus reference RMS, in dB).
struct ApparentAttenuationStats
{
    bool valid = false;               // at least one finite point was counted
    int pointCount = 0;
    float meanDeltaDb = 0.0f;
    float meanAbsDeltaDb = 0.0f;
    float maxReductionDb = 0.0f;      // largest attenuation as a positive number, 0 for none
    float maxExpansionDb = 0.0f;
    float peakReductionSeconds = 0.0f;   // time of the first point that reached the maximum
    float peakExpansionSeconds = 0.0f;
};

// sampleRate, channels, durationSeconds, peakDb, rmsDb, crestDb.
juce::var writeAnalysisSummaryJson (const Metrics& metrics);

// One object per peak: frequencyHz, dB, harmonicNumber, expectedHz, deltaCents, nearHarmonic.
juce::var writeSpectrumPeaksJson (const std::vector<SpectrumPeak>& peaks);

// One object per marker: label, startSec, endSec.
juce::var writeStageMarkersJson (const std::vector<StageMarker>& markers);

// The heat map's 25 members: its metrics with the fixed texts that define them.
juce::var writeSpatialHeatmapMetricsJson (const SpatialHeatmapMetrics& metrics);

// Statistics over the curve's finite points (x seconds, y delta dB); ties keep the
// earliest time.
ApparentAttenuationStats computeApparentAttenuationStats (const std::vector<PlotPoint>& curve);

juce::var writeApparentAttenuationStatsJson (const ApparentAttenuationStats& stats);

// The critical-band grid that a layer-fit analysis at this rate (48000 Hz when not above
// 0) uses: band count, scale, mode, the formula of the bark_24 and erb_like scales, the
// bands, and for dodecahedron figure types the twelve band-pair faces. Callers may add
// members of their own after these.
juce::var makeCriticalBandManifest (double sampleRate, const MaskingFusionSettings& settings);
} // namespace orbantis::audio_doctor
