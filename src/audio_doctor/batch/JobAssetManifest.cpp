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
// These windows are only written into the block and no calculation here uses them, so a change
// alters what the manifest states and not what was measured.
constexpr int kEarlyWindowMs = 80;

juce::var makeReverbSpace (const ReverbMetrics& reverb)
{
    // RT30 takes precedence over RT20. With rt30Seconds 0 and rt20Seconds 1.1 the result is
    // "RT20"; with both above zero it is "RT30"; with neither it is empty.
    const auto derivedFrom = reverb.rt30Seconds > 0.0f ? "RT30" : reverb.rt20Seconds > 0.0f ? "RT20" : "";

    // DynamicObject is reference-counted, and the juce::var returned at the end takes hold of it,
    // so it must not be deleted here.
    auto* block = new juce::DynamicObject();
    block->setProperty ("valid", reverb.valid);
    block->setProperty ("tailEndSeconds", singlePrecisionValue (reverb.tailEndSeconds));
    block->setProperty ("rt20Seconds", singlePrecisionValue (reverb.rt20Seconds));
    block->setProperty ("rt30Seconds", singlePrecisionValue (reverb.rt30Seconds));
    block->setProperty ("rt60Seconds", singlePrecisionValue (reverb.rt60Seconds));
    // This looks at rt60Seconds itself, while rt60DerivedFrom looks only at the RT30 and RT20
    // values.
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


} // namespace

juce::String JobRunner::getSourceHash (const Asset& asset)
{
    return getAssetSourceHash (asset);
}

// Returns an object in every case. A null asset gives one without properties, so a caller can
// store the result without a check of its own.
juce::var JobRunner::writeAssetManifest (const Asset* asset)
{
    auto* entry = new juce::DynamicObject();

    if (asset == nullptr)
        return juce::var (entry);

    const auto& metrics = asset->analysisSummary;

    // These two helpers add their properties straight to the entry, while the blocks below are
    // each nested under a key. A key set again later would replace the earlier value, so new keys
    // must not repeat one that the helpers write.
    writeSourceIdentityProperties (*entry, *asset);
    writeLevelAndSelectionProperties (*entry, *asset);
    entry->setProperty ("reverbSpace", makeReverbSpace (asset->reverbSpace));
    entry->setProperty ("dynamics", writeDynamicsJson (asset->dynamics, DynamicsOnsetPlace::afterTransientToSustain));
    // The spectrum is handed over by address along with the group delay, so both come from the
    // same asset.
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
