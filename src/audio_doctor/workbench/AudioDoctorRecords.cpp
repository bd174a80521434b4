// The records the export manifest and the project file keep of sources and plug-ins: a
// source's entry with its metrics and thinned curves, what rendered a slot's WET, and the
// plug-in of each insert as a project stores it. They write no file.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/engine/MetricJson.h"
#include "audio_doctor/engine/SingleLineJson.h"
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/plugins/PluginStateRecords.h"

namespace
{
using namespace orbantis::audio_doctor;

// The reverberation measurement windows the analysis reports, in milliseconds.
constexpr int kDirectWindowMs = 20;
constexpr int kEarlyWindowMs = 80;

// Targets for the thinning, which makeManifestCurve turns into a whole-number stride. A spectrum
// of 1600 points keeps 800 of them, while one of 1599 still has stride 1 and keeps them all.
constexpr int kSpectrumCurvePoints = 800;
constexpr int kTimeCurvePoints = 600;

juce::var makeReverbSpace (const ReverbMetrics& reverb)
{
    // The var built from this raw pointer at the end takes a counted reference and frees the
    // object with its last copy, so nothing here deletes it.
    auto* block = new juce::DynamicObject();
    block->setProperty ("valid", reverb.valid);
    block->setProperty ("onsetSeconds", (double) reverb.onsetSeconds);
    block->setProperty ("tailEndSeconds", (double) reverb.tailEndSeconds);
    block->setProperty ("directEnergyDb", (double) reverb.directDb);
    block->setProperty ("earlyEnergyDb", (double) reverb.earlyDb);
    block->setProperty ("lateEnergyDb", (double) reverb.lateDb);
    block->setProperty ("drrDb", (double) reverb.drrDb);
    block->setProperty ("earlyLateDb", (double) reverb.earlyLateDb);
    block->setProperty ("rt20Seconds", (double) reverb.rt20Seconds);
    block->setProperty ("rt30Seconds", (double) reverb.rt30Seconds);
    block->setProperty ("rt60Seconds", (double) reverb.rt60Seconds);
    // True whenever a positive RT60 is stored. A value of 0 or below gives false, so a reader can
    // tell a missing estimate from a very short one.
    block->setProperty ("rt60Estimated", reverb.rt60Seconds > 0.0f);
    // RT30 is named ahead of RT20 when both are positive: rt30 0 with rt20 0.4 gives "RT20", and
    // with neither the text is empty. The choice looks at those two fields and not at rt60Seconds.
    block->setProperty ("rt60DerivedFrom", reverb.rt30Seconds > 0.0f ? "RT30" : reverb.rt20Seconds > 0.0f ? "RT20" : "");
    block->setProperty ("directWindowMs", kDirectWindowMs);
    block->setProperty ("earlyWindowMs", kEarlyWindowMs);
    block->setProperty ("stereoCorrelation", (double) reverb.stereoCorrelation);
    block->setProperty ("sideToMidDb", (double) reverb.sideToMidDb);
    return juce::var (block);
}

// The project file's rows: fewer keys than the manifest's.
juce::var makeProjectParameterRow (const PluginParameterInfo& row)
{
    auto* item = new juce::DynamicObject();
    item->setProperty ("index", row.index);
    item->setProperty ("id", row.id);
    item->setProperty ("name", row.name);
    item->setProperty ("label", row.label);
    item->setProperty ("normalizedValue", (double) row.normalizedValue);
    item->setProperty ("displayValue", row.displayValue);
    item->setProperty ("nameUnavailable", row.nameUnavailable);
    return juce::var (item);
}

// Takes its display text from valueText and writes no "label" key; the other keys are the same as
// in the full row, so a reader can share its code for both lists.
juce::var makeProjectChangedParameterRow (const PluginParameterSnapshot& row)
{
    auto* item = new juce::DynamicObject();
    item->setProperty ("index", row.index);
    item->setProperty ("id", row.id);
    item->setProperty ("name", row.name);
    item->setProperty ("normalizedValue", (double) row.normalizedValue);
    item->setProperty ("displayValue", row.valueText);
    item->setProperty ("nameUnavailable", row.nameUnavailable);
    return juce::var (item);
}

// The state members: captured, then either its identity, size and text or the reason.
void writeStateProperties (juce::DynamicObject& entry, PluginHost& host, bool withSource)
{
    // Captured once, so that the flag, hash, size and text below describe one and the same state
    // even if the plug-in changes afterwards.
    const auto capture = capturePluginState (host);
    entry.setProperty ("stateCaptured", capture.captured);

    // After a failed capture the entry has no hash, size or text keys at all. A reader must test
    // stateCaptured before it looks for them. The callers go on to write the parameters either
    // way.
    if (! capture.captured)
    {
        entry.setProperty ("stateCaptureError", capture.error);
        return;
    }

    // Asked for by the manifest entry alone. It marks the state as the one held at export time,
    // which can differ from the one the WET was rendered with if a control was moved since.
    if (withSource)
        entry.setProperty ("stateSource", "uiExportCurrentState");

    entry.setProperty ("stateHash", capture.stateHash);
    entry.setProperty ("stateBytes", capture.stateBytes);
    entry.setProperty ("pluginStateBase64", capture.stateText);
}

// Who the plug-in is and where its code lies, as a project stores it for any insert.
void writeProjectPluginIdentity (juce::DynamicObject& entry, const PluginHost& host)
{
    const auto& description = host.loadedDescription;
    entry.setProperty ("name", description.name);
    entry.setProperty ("manufacturer", description.manufacturerName);
    entry.setProperty ("format", description.pluginFormatName);
    // The same identifier string goes under two keys, here and on the next line; a change to one
    // has to be made to the other.
    entry.setProperty ("identifier", description.createIdentifierString());
    entry.setProperty ("pluginIdentifier", description.createIdentifierString());
    entry.setProperty ("fileOrIdentifier", host.loadedBundlePath);
}

// Its state and its parameters, all of them and the changed ones.
void writeProjectPluginState (juce::DynamicObject& entry, PluginHost& host)
{
    writeStateProperties (entry, host, false);
    // This list is asked of the host now, whereas the changed rows below come from the list the
    // host already keeps.
    entry.setProperty ("parameters", makeJsonArray (listLiveParameters (host), makeProjectParameterRow));
    entry.setProperty ("changedParameters", makeJsonArray (host.changedParameterRows, makeProjectChangedParameterRow));
}

} // namespace

juce::var AudioDoctorContent::makeManifestCurve (const std::vector<PlotPoint>& points, int maxPoints)
{
    juce::Array<juce::var> items;
    const auto count = points.size();
    // The stride is a rounded-down division, held at 1 or more because a stride of 0 would never
    // end the loop. 2000 points with a limit of 800 give stride 2 and 1000 items. A limit of 0 or
    // less skips the division and keeps each point.
    const auto stride = juce::jmax (maxPoints > 0 ? count / (size_t) maxPoints : size_t { 0 }, size_t { 1 });

    // Points are picked and not averaged, so a narrow peak between two picks is left out, and so
    // may be the last point: 2000 points at stride 2 end with index 1998.
    for (size_t index = 0; index < count; index += stride)
    {
        auto* item = new juce::DynamicObject();
        item->setProperty ("x", (double) points[index].x);
        item->setProperty ("y", (double) points[index].y);
        items.add (juce::var (item));
    }

    // The array converts to a var here; a curve without points becomes an empty array and not a
    // void value.
    return items;
}

juce::var AudioDoctorContent::makeManifestAssetEntry (const Asset* asset)
{
    auto* entry = new juce::DynamicObject();
    // The var takes hold of the object before the first return, so each way out hands over or
    // frees it, while entry stays usable for writing.
    const juce::var result (entry);

    // A missing source gives an empty object. The plug-in methods below differ: they return a void
    // var when they have nothing to tell.
    if (asset == nullptr)
        return result;

    const auto& metrics = asset->analysisSummary;

    writeSourceIdentityProperties (*entry, *asset);
    writeLevelAndSelectionProperties (*entry, *asset);
    entry->setProperty ("reverbSpace", makeReverbSpace (asset->reverbSpace));
    entry->setProperty ("dynamics", writeDynamicsJson (asset->dynamics, DynamicsOnsetPlace::afterValid));
    entry->setProperty ("groupDelayMetrics",
                        AudioDoctorFigureRenderer::writeGroupDelayMetrics (asset->groupDelay, &asset->spectrum));
    entry->setProperty ("spatialHeatmap", writeSpatialHeatmapMetricsJson (asset->spatialHeatmap.metrics));

    // The spectrum is thinned towards 800 points and the other four curves towards 600. An
    // envelope of 6000 points gets stride 10 and keeps 600. The metrics written around them come
    // from the asset's stored results and not from these thinned curves.
    auto* curves = new juce::DynamicObject();
    curves->setProperty ("spectrum", makeManifestCurve (asset->spectrum, kSpectrumCurvePoints));
    curves->setProperty ("envelope", makeManifestCurve (asset->envelope, kTimeCurvePoints));
    curves->setProperty ("groupDelay", makeManifestCurve (asset->groupDelay, kTimeCurvePoints));
    curves->setProperty ("energyDecay", makeManifestCurve (asset->energyDecay, kTimeCurvePoints));
    curves->setProperty ("dynamicsRms", makeManifestCurve (asset->dynamicsRms, kTimeCurvePoints));
    entry->setProperty ("curves", juce::var (curves));

    entry->setProperty ("spectrumPeaks", writeSpectrumPeaksJson (asset->spectrumPeaks));
    entry->setProperty ("harmonicPeaks", writeSpectrumPeaksJson (asset->harmonicPeaks));
    entry->setProperty ("stageMarkers", writeStageMarkersJson (asset->stageMarkers));
    entry->setProperty ("analysisSummary", writeAnalysisSummaryJson (metrics));
    entry->setProperty ("editMetadata", writeEditMetadataJson (asset->editMetadata));
    return result;
}

juce::var AudioDoctorContent::makeManifestPluginEntry (PluginSlot slot)
{
    const auto index = (size_t) slot;

    // The condition is a finished render, not a loaded plug-in: a slot whose plug-in has not been
    // rendered yet has no entry in the manifest.
    if (! wetRendered[index])
        return {};

    // Who rendered comes from the render (a chain's own description); state and parameters
    // from the slot's first insert.
    const auto& description = renderedDescriptions[index];
    auto& host = primaryHosts[index];
    auto* entry = new juce::DynamicObject();
    const juce::var result (entry);

    entry->setProperty ("name", description.name);
    entry->setProperty ("inputSource", renderInputLabel (slot));
    entry->setProperty ("manufacturer", description.manufacturerName);
    entry->setProperty ("format", description.pluginFormatName);
    entry->setProperty ("identifier", description.createIdentifierString());
    entry->setProperty ("latencySamples", wetLatencySamples[index]);
    entry->setProperty ("tailSeconds", wetTailSeconds[index]);
    // The slot's setting at the time of export. A render takes its own copy of the gain when it
    // starts.
    entry->setProperty ("outputGainDb", outputGainDb[index]);
    entry->setProperty ("outputGainDisplay", formatOutputGainDb (outputGainDb[index]));
    writeStateProperties (*entry, host, true);
    entry->setProperty ("parameters", writeManifestParameterRows (host));
    entry->setProperty ("changedParameters", writeManifestChangedParameterRows (host));
    return result;
}

juce::var AudioDoctorContent::makeProjectPluginSnapshot (PluginSlot slot)
{
    const auto index = (size_t) slot;
    auto& host = primaryHosts[index];

    // A loaded plug-in is enough here, rendered or not, because a project has to bring back a slot
    // that was set up but not yet rendered.
    if (! host.pluginLoaded)
        return {};

    const auto rendered = wetRendered[index];
    auto* entry = new juce::DynamicObject();
    const juce::var result (entry);

    entry->setProperty ("slot", pluginSlotLetter (slot));
    writeProjectPluginIdentity (*entry, host);
    entry->setProperty ("outputGainDb", outputGainDb[index]);
    entry->setProperty ("outputGainDisplay", formatOutputGainDb (outputGainDb[index]));
    entry->setProperty ("rendered", rendered);
    // The latency and tail arrays are read only while the slot counts as rendered. Otherwise zeros
    // are stored, so that figures left from elsewhere cannot pass for those of a current WET.
    entry->setProperty ("latencySamples", rendered ? wetLatencySamples[index] : 0);
    entry->setProperty ("tailSeconds", rendered ? wetTailSeconds[index] : 0.0);
    writeProjectPluginState (*entry, host);
    return result;
}

juce::var AudioDoctorContent::makeProjectInsertSnapshot (PluginSlot slot, int insertIndex)
{
    auto* host = hostForInsert (slot, insertIndex);

    // Index 0 is refused because makeProjectPluginSnapshot stores the slot's first insert. An
    // insert without a host or a loaded plug-in gives a void var. The check also has to stand
    // before the index is used on insertBypassed below.
    if (insertIndex < 1 || host == nullptr || ! host->pluginLoaded)
        return {};

    auto* entry = new juce::DynamicObject();
    const juce::var result (entry);

    entry->setProperty ("insert", insertLetter (insertIndex));
    writeProjectPluginIdentity (*entry, *host);
    entry->setProperty ("bypassed", insertBypassed[(size_t) slot][(size_t) insertIndex]);
    writeProjectPluginState (*entry, *host);
    return result;
}
