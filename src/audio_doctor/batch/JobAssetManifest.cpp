// The manifest entry of one analysed source: identity and content hash, selection and level
// metrics, reverberation and dynamics, the engine's summaries and the applied edit.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobValueConversions.h"
#include "audio_doctor/engine/MetricJson.h"
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

namespace orbantis::audio_doctor
{
namespace
{
// The reverberation measurement windows the analysis reports, in milliseconds.
constexpr int kDirectWindowMs = 20;
constexpr int kEarlyWindowMs = 80;

juce::var makeReverbSpace (const ReverbMetrics& reverb)
{
    const auto derivedFrom = reverb.rt30Seconds > 0.0f ? "RT30" : reverb.rt20Seconds > 0.0f ? "RT20" : "";

    auto* block = new juce::DynamicObject();
    block->setProperty ("valid", reverb.valid);
    block->setProperty ("tailEndSeconds", singlePrecisionValue (reverb.tailEndSeconds));
    block->setProperty ("rt20Seconds", singlePrecisionValue (reverb.rt20Seconds));
    block->setProperty ("rt30Seconds", singlePrecisionValue (reverb.rt30Seconds));
    block->setProperty ("rt60Seconds", singlePrecisionValue (reverb.rt60Seconds));
    block->setProperty ("rt60Estimated", reverb.rt60Seconds > 0.0f);
    block->setProperty ("rt60DerivedFrom", derivedFrom);
    block->setProperty ("onsetSeconds", singlePrecisionValue (reverb.onsetSeconds));
    block->setProperty ("directWindowMs", kDirectWindowMs);
    block->setProperty ("earlyWindowMs", kEarlyWindowMs);
    block->setProperty ("drrDb", singlePrecisionValue (reverb.drrDb));
    block->setProperty ("earlyLateDb", singlePrecisionValue (reverb.earlyLateDb));
    block->setProperty ("stereoCorrelation", singlePrecisionValue (reverb.stereoCorrelation));
    block->setProperty ("sideToMidDb", singlePrecisionValue (reverb.sideToMidDb));
    return juce::var (block);
}

juce::var makeDynamics (const DynamicsMetrics& dynamics)
{
    const std::pair<const char*, float> values[] = {
        { "rmsRangeDb", dynamics.rmsRangeDb },
        { "rmsP10Db", dynamics.rmsP10Db },
        { "rmsP50Db", dynamics.rmsP50Db },
        { "rmsP90Db", dynamics.rmsP90Db },
        { "transientToSustainDb", dynamics.transientToSustainDb },
        { "onsetSeconds", dynamics.onsetSeconds },
        { "transientWindowStartSeconds", dynamics.transientWindowStartSeconds },
        { "transientWindowEndSeconds", dynamics.transientWindowEndSeconds },
        { "sustainWindowStartSeconds", dynamics.sustainWindowStartSeconds },
        { "sustainWindowEndSeconds", dynamics.sustainWindowEndSeconds },
        { "actualTransientWindowStartSeconds", dynamics.actualTransientWindowStartSeconds },
        { "actualTransientWindowEndSeconds", dynamics.actualTransientWindowEndSeconds },
        { "actualSustainWindowStartSeconds", dynamics.actualSustainWindowStartSeconds },
        { "actualSustainWindowEndSeconds", dynamics.actualSustainWindowEndSeconds },
    };

    auto* block = new juce::DynamicObject();
    block->setProperty ("valid", dynamics.valid);

    for (const auto& [key, value] : values)
        block->setProperty (key, singlePrecisionValue (value));

    if (dynamics.warning.isNotEmpty())
        block->setProperty ("warning", dynamics.warning);

    return juce::var (block);
}

} // namespace

juce::String JobRunner::getSourceHash (const Asset& asset)
{
    return getAssetSourceHash (asset);
}

juce::var JobRunner::writeAssetManifest (const Asset* asset)
{
    auto* entry = new juce::DynamicObject();

    if (asset == nullptr)
        return juce::var (entry);

    const auto& metrics = asset->analysisSummary;
    const auto selection = getSelectionWindow (*asset);

    writeSourceIdentityProperties (*entry, *asset);
    entry->setProperty ("sampleRate", asset->sampleRate);
    entry->setProperty ("channels", metrics.channels);
    entry->setProperty ("durationSeconds", metrics.durationSeconds);
    entry->setProperty ("selection", writeSelectionJson (*asset));
    entry->setProperty ("selectionStartSeconds", selection.startSeconds);
    entry->setProperty ("selectionEndSeconds", selection.endSeconds);
    entry->setProperty ("analysisDurationSeconds", metrics.durationSeconds);
    entry->setProperty ("peakDb", singlePrecisionValue (metrics.peakDb));
    entry->setProperty ("rmsDb", singlePrecisionValue (metrics.rmsDb));
    entry->setProperty ("crestDb", singlePrecisionValue (metrics.crestDb));
    entry->setProperty ("reverbSpace", makeReverbSpace (asset->reverbSpace));
    entry->setProperty ("dynamics", makeDynamics (asset->dynamics));
    entry->setProperty ("groupDelayMetrics",
                        AudioDoctorFigureRenderer::writeGroupDelayMetrics (asset->groupDelay, &asset->spectrum));
    entry->setProperty ("spectrumPeaks", writeSpectrumPeaksJson (asset->spectrumPeaks));
    entry->setProperty ("harmonicPeaks", writeSpectrumPeaksJson (asset->harmonicPeaks));
    entry->setProperty ("spatialHeatmap", writeSpatialHeatmapMetricsJson (asset->spatialHeatmap.metrics));
    entry->setProperty ("stageMarkers", writeStageMarkersJson (asset->stageMarkers));
    entry->setProperty ("analysisSummary", writeAnalysisSummaryJson (metrics));
    entry->setProperty ("editMetadata", writeEditMetadataJson (asset->editMetadata));
    return juce::var (entry);
}
} // namespace orbantis::audio_doctor
