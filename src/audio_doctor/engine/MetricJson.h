#pragma once

#include "audio_doctor/engine/Asset.h"
#include "audio_doctor/engine/AssetRecords.h"
#include "audio_doctor/engine/MaskingFusionSettings.h"
#include "audio_doctor/engine/SpatialHeatmapAnalysis.h"

#include <juce_core/juce_core.h>

#include <array>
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

//==============================================================================
// A source's entry: the members both manifests write the same way.

// name, sourcePath, sourceFileName, sourceType, sourceHash, hashInputVersion, sourceBytes
// and, for a generated source, generatedSignalSpec: a generated source is identified by its
// settings, any other by the bytes of the file at its path (0 bytes when there is none).
void writeSourceIdentityProperties (juce::DynamicObject& entry, const Asset& asset);

// The source's identity: the hash of a generated signal's settings ("generated-fnv1a64:…"), else
// of the bytes of the file at its path ("fnv1a64:…", empty when it cannot be read).
juce::String getAssetSourceHash (const Asset& asset);

// The source's sampleRate, the level metrics' channels and durationSeconds; the analysed
// part of the source (the applied edit's trim, else the whole duration) as selection
// {startSeconds, endSeconds, analysisDurationSeconds, sourceDurationKnown},
// selectionStartSeconds and selectionEndSeconds; analysisDurationSeconds; then peakDb, rmsDb
// and crestDb.
void writeLevelAndSelectionProperties (juce::DynamicObject& entry, const Asset& asset);

// The dynamics block: valid, the RMS figures, the transient / sustain windows and, when there
// is one, the analysis warning last. The workbench's manifest puts the onset time right after
// valid, the job's after transientToSustainDb.
enum class DynamicsOnsetPlace
{
    afterValid,
    afterTransientToSustain
};

juce::var writeDynamicsJson (const DynamicsMetrics& dynamics, DynamicsOnsetPlace onsetPlace);

// valid, then (only for an applied edit) channelName, originalSourcePath, derivedSourcePath,
// trimStartSeconds, trimEndSeconds, fadeInMs, fadeOutMs, snapToZeroCrossing, createdAt.
juce::var writeEditMetadataJson (const EditMetadata& edit);

//==============================================================================
// The spatial and layer-fit figures' settings as manifests report them.

// The window a spatial figure shows around a time position within a duration: 8.5 % of the
// duration, held to 80 … 420 ms, centred on the position and kept inside; the analysis
// reaches one 1024-sample hop (at the analysis rate) further, within the duration. Single
// precision, as the figures compute it.
struct SpatialTimeWindow
{
    float startSeconds = 0.0f;
    float endSeconds = 0.0f;
    float analysisEndSeconds = 0.0f;
};

SpatialTimeWindow computeSpatialTimeWindow (float positionSeconds, float durationSeconds, double analysisSampleRate);

// The span a crystal figure averages around its time position: 1.6 integration times, at
// least 80 ms.
float getCrystalWindowSeconds (const MaskingFusionSettings& settings);

// The note a manifest adds when an automatic bounce sums stems of different rates: the first
// stem (null for none) holding audio sets the rate, a later one more than 0.5 Hz off it
// raises the note; empty otherwise.
juce::String makeAutoBounceNote (const std::array<const Asset*, 3>& stems);

// The layer-fit block's fixed "overlay" object: how the figures draw the selected stems.
juce::var writeLayerFitOverlayJson();

// The bounce members' values: the stems summed automatically, or a source of its own.
inline const char* const kAutoBounceSourceId = "auto_bounce_selected_stems";
inline const char* const kAutoBounceSourceMode = "auto_bounce_linear_sum";
inline const char* const kExternalBounceSourceMode = "external_bounce_source";
inline const char* const kAutoBounceLengthPolicy = "max_selected_stem_length_zero_padded";
inline const char* const kExternalBounceLengthPolicy = "external_bounce_source_duration";
inline const char* const kLayerFitSampleRatePolicy = "analysis_sample_rate_first_valid_stem_resample_linear_if_needed";

// The critical-band grid that a layer-fit analysis at this rate (48000 Hz when not above
// 0) uses: band count, scale, mode, the formula of the bark_24 and erb_like scales, the
// bands, and for dodecahedron figure types the twelve band-pair faces. Callers may add
// members of their own after these.
juce::var makeCriticalBandManifest (double sampleRate, const MaskingFusionSettings& settings);
} // namespace orbantis::audio_doctor
