// The job's manifest.json: its root in key order, the display-slot items, the preview-solo
// block, the render routing with its route entries, and the layer-fit arguments.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/engine/CsvWriter.h"
#include "audio_doctor/engine/MetricJson.h"
#include "audio_doctor/engine/OutputText.h"
#include "audio_doctor/engine/SingleLineJson.h"
#include "audio_doctor/engine/TransferAnalysis.h"


namespace orbantis::audio_doctor
{
namespace
{
// Collects everything the job knows about itself into one JSON object and writes it as a
// single-line file. writeManifest sets the root's keys in the order they are to appear and asks
// small helpers for the nested blocks. Source ids are resolved to loaded assets by the caller of a
// helper, and an id without an asset still gets an item that says so. The lists of written files
// come in as arguments, so figures, data files and derived audio have to be finished first.
// Plug-in entries come last and take a fresh state capture from each loaded plug-in.
constexpr double kDefaultAnalysisSampleRate = 48000.0;

// Shared by the spatialHeatmap and spatialTerrain keys, so the two cannot drift apart. It is
// descriptive text only: changing a number here changes no analysis.
inline const char* const kSpatialHeatmapMethod =
    "STFT, fftSize=1024, hopSize=256, window=hann, linear FFT-bin image projected as 2.5D energy terrain; widthIndex "
    "is derived from Side/Mid ratio plus L/R correlation and balance, units=seconds/Hz/dB/width";

// The fixed descriptions of the analysis methods, in the manifest's order.
juce::var makeAnalysisSettings()
{
    // A DynamicObject keeps its properties in the order they were first set, so the order of these
    // rows is the order of the keys in the file. A key listed twice would appear once, at its
    // first place with the later text.
    const std::pair<const char*, const char*> methods[] = {
        { "spectrum", "average FFT, fftSize=16384, window=hann, overlap=50%, units=Hz/dB" },
        { "spectrumPeaks",
          "local maxima over average spectrum, annotated against estimated harmonic series, units=Hz/dB/cents" },
        { "envelope", "peak envelope, units=seconds/dBFS" },
        { "groupDelay", "cross-spectrum Wet*conj(Dry), unwrapped phase derivative, units=Hz/ms; summary metrics ignore "
                        "bins more than 45 dB below the selected spectrum peak" },
        { "energyDecay", "Schroeder-style reverse cumulative energy from onset, units=seconds/dB" },
        { "dynamicsRms", "50ms RMS envelope, units=seconds/dBFS" },
        { "apparentAttenuation", kApparentAttenuationMethod },
        { "spectrogram", "STFT, fftSize=1024, hopSize=256, window=hann, linear FFT-bin image, maxWidth=2048, "
                         "units=time/frequency/magnitude" },
        { "spatialHeatmap", kSpatialHeatmapMethod },
        { "spatialTerrain", kSpatialHeatmapMethod },
        { "spatialImpression",
          "Selected time window integrated into L-C-R by frequency energy; x=L/C/R, y=Hz, intensity=energy density, "
          "colour follows L-C-R position (blue/green=left, yellow=center, red/pink=right), while width/spread derives "
          "from L/R balance, Side/Mid ratio, and correlation." },
    };

    // Nothing owns this object until the var in the return statement takes a counted reference, so
    // an early return added in between would leak it.
    auto* settings = new juce::DynamicObject();

    for (const auto& [key, text] : methods)
        settings->setProperty (key, text);

    return juce::var (settings);
}

// What a display-slot item and a resolved preview-solo item have in common.
void writeSourceSlotProperties (juce::DynamicObject& item, const juce::String& sourceId, const Asset* asset)
{
    // The label is looked up from the normalised id, so source and label agree however the id was
    // spelled. The asset is not looked up here: the caller must pass the one that belongs to
    // sourceId.
    const auto id = JobRunner::normaliseSourceId (sourceId);
    item.setProperty ("source", id);
    item.setProperty ("label", JobRunner::labelForSourceId (id));
    item.setProperty ("hasAsset", asset != nullptr);

    // Without an asset these two keys are left out, not written empty; hasAsset tells a reader
    // which form to expect.
    if (asset != nullptr)
    {
        item.setProperty ("assetName", asset->name);
        item.setProperty ("sourcePath", asset->sourcePath);
    }
}
} // namespace

// Returns whether the file was written and sets no error itself: finishOutputs turns false into
// the job's error and ends the phase. It also runs before the job summary is written, so the root
// lists the appendix table but not the summary.
bool JobRunner::writeManifest (const juce::File& manifestFile, const juce::Array<juce::var>& figures,
                               const juce::Array<juce::var>& dataFiles, const juce::Array<juce::var>& thesisFigures,
                               const juce::File& appendixTable, const juce::Array<juce::var>& derivedAudio)
{
    // A counted pointer keeps the root alive through all the steps below; the var made for the
    // final write only adds a second reference.
    juce::DynamicObject::Ptr root (new juce::DynamicObject());
    root->setProperty ("schemaVersion", schemaVersion);
    root->setProperty ("sessionId", sessionId);
    root->setProperty ("tool", "ORBANTIS Audio Doctor Job Runner");
    // This is the moment the manifest is built, near the end of the outputs phase, not the start
    // of the job.
    root->setProperty ("createdAt", makeCreatedAtText (juce::Time::getCurrentTime()));
    root->setProperty ("analysisSettings", makeAnalysisSettings());
    root->setProperty ("exportSettings", writeExportSettings());

    // The job-level settings: no view entry.
    const juce::var noViewSpec;
    writeBandHighlightProperties (*root, getBandHighlightConfig (noViewSpec));

    // Stems and bounce are resolved once and then used for the source ids, the auto-bounce note
    // and the sample rate, so all three describe the same audio.
    const auto stems = getMaskingFusionSources (noViewSpec);
    const auto bounce = getLayerFitFusionBounceSource (noViewSpec);
    writeMaskingFusionProperties (*root, getMaskingFusionSettings (noViewSpec), stems, bounce,
                                  makeAutoBounceNote (stems, bounce), getLayerFitAnalysisSampleRate (stems, bounce),
                                  getJobSpatialTimePositionSeconds(), getJobTerrainCamera(), getJobCrystalYawRadians(),
                                  getJobCrystalPitchRadians());

    root->setProperty ("figures", figures);
    root->setProperty ("thesisFigures", thesisFigures);
    root->setProperty ("appendixTable", appendixTable.getFullPathName());
    root->setProperty ("dataFiles", dataFiles);
    root->setProperty ("derivedAudioFiles", derivedAudio);
    // This list is a member, not an argument. writeOutputs empties it at the start of the phase,
    // so entries from an earlier run do not carry over.
    root->setProperty ("capturedOutputBuses", capturedOutputBusEntries);

    juce::Array<juce::var> slots;

    // Slots count from one in the file: displaySlots[0] becomes slot 1. A slot whose source has no
    // asset is still added, which keeps the positions of the others.
    for (size_t n = 0; n < displaySlots.size(); ++n)
        slots.add (writeDisplaySlotManifest ((int) n + 1, displaySlots[n], getAssetById (displaySlots[n])));

    root->setProperty ("displaySlots", slots);
    root->setProperty ("previewSolo", writePreviewSoloManifest());

    juce::DynamicObject::Ptr routing (new juce::DynamicObject());
    routing->setProperty ("mode", allowsMixedRenderInputs() ? "mix" : "controlled");
    // The id, the wet audio and the render record must belong to the same letter. The id alone
    // selects the job's route settings, the default chain and the render reference inside the
    // call.
    writeOneRenderRoute (*routing, "wetA", wetA.get(), renderInfoA);
    writeOneRenderRoute (*routing, "wetB", wetB.get(), renderInfoB);
    writeOneRenderRoute (*routing, "wetC", wetC.get(), renderInfoC);
    root->setProperty ("renderRouting", juce::var (routing.get()));

    // DRY A is written twice, as "dry" and as "dryA", from one entry.
    const auto dryAEntry = writeAssetManifest (dryA.get());
    root->setProperty ("dry", dryAEntry);
    root->setProperty ("dryA", dryAEntry);

    const std::pair<const char*, const Asset*> assets[] = {
        { "dryB", dryB.get() }, { "dryC", dryC.get() }, { "wetA", wetA.get() }, { "wetB", wetB.get() }, { "wetC", wetC.get() },
    };

    // Each key is set even when its pointer is null, so the set of keys does not depend on which
    // assets are loaded.
    for (const auto& [key, asset] : assets)
        root->setProperty (key, writeAssetManifest (asset));

    // More than a read: each call captures the state of a loaded plug-in, so the hosts must still
    // be alive here.
    root->setProperty ("pluginA", writePluginManifest (pluginA, renderInfoA));
    root->setProperty ("pluginB", writePluginManifest (pluginB, renderInfoB));
    root->setProperty ("pluginC", writePluginManifest (pluginC, renderInfoC));
    // The index picks both the insert list and the slot letter: 0 is A, 1 is B and 2 is C.
    root->setProperty ("pluginChainA", writePluginChainManifest (0));
    root->setProperty ("pluginChainB", writePluginChainManifest (1));
    root->setProperty ("pluginChainC", writePluginChainManifest (2));

    // One line: the text holds no line end, so the file holds none either.
    return writeTextWithCrlf (manifestFile, toSingleLineJson (juce::var (root.get())).toStdString());
}

juce::String JobRunner::makeCreatedAtText (juce::Time time)
{
    return formatLocalTimeIso8601 (time);
}

// Sets what was switched on beside what it resolved to. enabledSlots follows the flags alone,
// while the resolved lists may come from the fallback, so the two can differ.
juce::var JobRunner::writePreviewSoloManifest() const
{
    juce::StringArray enabled;

    for (size_t flag = 0; flag < previewSolo.size(); ++flag)
        if (previewSolo[flag])
            enabled.add (previewSoloSourceId ((int) flag));

    bool fallbackUsed = false;
    juce::StringArray resolvedIds;
    juce::Array<juce::var> resolvedSources;

    // The range expression runs once, before the first pass, and fills fallbackUsed on the way;
    // the flag must not be read before this loop.
    for (const auto& id : getResolvedPreviewSoloSourceIds (&fallbackUsed))
    {
        // The listed id is normalised, but the asset lookup below uses the id as it was returned.
        resolvedIds.add (normaliseSourceId (id));
        resolvedSources.add (writePreviewSoloSourceManifest (id, getAssetById (id)));
    }

    auto* block = new juce::DynamicObject();
    block->setProperty ("enabledSlots", enabled);
    block->setProperty ("resolvedSourceIds", resolvedIds);
    block->setProperty ("resolvedSources", resolvedSources);
    block->setProperty ("fallbackUsed", fallbackUsed);
    // This is the setting, whereas fallbackUsed above reports whether the fallback took effect for
    // this job.
    block->setProperty ("fallbackToDisplaySlotsWhenEmpty", previewSoloFallback);
    block->setProperty ("exportPreviewMix", exportPreviewMix);
    block->setProperty ("mixGainMode", "equal_gain_average");

    // finishOutputs runs the preview-mix step before the manifest, so a path set there is already
    // known. Without a path the key is left out.
    if (previewMixPath.isNotEmpty())
        block->setProperty ("previewMixPath", previewMixPath);

    return juce::var (block);
}

juce::var JobRunner::writeDisplaySlotManifest (int slot, const juce::String& sourceId, const Asset* asset)
{
    auto* item = new juce::DynamicObject();
    item->setProperty ("slot", slot);
    writeSourceSlotProperties (*item, sourceId, asset);
    return juce::var (item);
}

juce::var JobRunner::writePreviewSoloSourceManifest (const juce::String& sourceId, const Asset* asset)
{
    auto* item = new juce::DynamicObject();
    writeSourceSlotProperties (*item, sourceId, asset);

    // The extra keys need a loaded asset; without one the item has the same form as an empty
    // display slot.
    if (asset != nullptr)
    {
        item->setProperty ("sampleRate", asset->sampleRate);
        item->setProperty ("durationSeconds", asset->analysisSummary.durationSeconds);
    }

    return juce::var (item);
}

// The order of the list is the order of preference: the three stems first, the bounce only when no
// stem has a usable rate.
double JobRunner::getLayerFitAnalysisSampleRate (const std::array<juce::String, 3>& stems,
                                                 const juce::String& bounce) const
{
    return getFirstAnalysisSampleRate ({ getAssetById (stems[0]), getAssetById (stems[1]), getAssetById (stems[2]),
                                         getAssetById (bounce) });
}

double JobRunner::getFirstAnalysisSampleRate (std::initializer_list<const Asset*> assets)
{
    // Null assets and rates of zero or less are passed over. With no first stem, a second at 44100
    // and a third at 48000, the result is 44100; the rates are not compared with each other.
    for (const auto* asset : assets)
        if (asset != nullptr && asset->sampleRate > 0.0)
            return asset->sampleRate;

    // Reached when no asset in the list has a usable rate, so the caller gets a positive number
    // even for a job without stems or bounce.
    return kDefaultAnalysisSampleRate;
}

// A note is made only when no bounce source is named; a named bounce gives an empty string,
// whether or not its asset is loaded.
juce::String JobRunner::makeAutoBounceNote (const std::array<juce::String, 3>& stems, const juce::String& bounce) const
{
    if (bounce.isNotEmpty())
        return {};

    // The namespace must be spelled out: inside the class the bare name finds this member, which
    // takes other arguments, and hides the free function.
    return audio_doctor::makeAutoBounceNote ({ getAssetById (stems[0]), getAssetById (stems[1]), getAssetById (stems[2]) });
}

// Adds an entry for the route even when nothing was rendered; rendered is then false and the
// attenuation block is missing.
void JobRunner::writeOneRenderRoute (juce::DynamicObject& routing, const juce::String& routeId, const Asset* wetAsset,
                                     const RenderInfo& renderInfo) const
{
    const auto spec = getObject (getObject (job, "renderRouting"), routeId);
    // Any id other than wetB or wetC falls to chain A, here and in the choice of reference below,
    // so a new route needs a branch in both places.
    const auto defaultChain = routeId == "wetB" ? "pluginChainB" : routeId == "wetC" ? "pluginChainC" : "pluginChainA";
    const auto inputs = getRenderInputIds (routeId);

    auto* entry = new juce::DynamicObject();
    entry->setProperty ("inputs", inputs);
    entry->setProperty ("chain", getString (spec, "chain", defaultChain));
    // Derived from the number of inputs, not read from the job: two inputs give
    // mixed_then_rendered, one gives single_input_rendered.
    entry->setProperty ("mixMode", inputs.size() > 1 ? "mixed_then_rendered" : "single_input_rendered");
    entry->setProperty ("rendered", wetAsset != nullptr);
    entry->setProperty ("latencySamples", renderInfo.latencySamples);
    entry->setProperty ("tailSeconds", renderInfo.tailSeconds);
    entry->setProperty ("chainRender", renderInfo.chainRender);
    entry->setProperty ("chainCount", renderInfo.chainCount);
    entry->setProperty ("activeChainCount", renderInfo.activeChainCount);
    entry->setProperty ("chainLabel", renderInfo.chainLabel);

    // Compared with the audio it was rendered from, else with DRY A.
    const auto* reference = routeId == "wetB"   ? renderReferenceB.get()
                            : routeId == "wetC" ? renderReferenceC.get()
                                                : renderReferenceA.get();

    if (reference == nullptr)
        reference = dryA.get();

    // Computed here from the audio itself, with the reference as the first argument and the wet
    // audio as the second. writeDataFiles picks the same pair, with the same fallback to DRY A,
    // for its wet-versus-reference CSV files; change both together or the manifest and the CSV
    // would describe different comparisons.
    if (wetAsset != nullptr && reference != nullptr)
        entry->setProperty ("apparentAttenuation",
                            writeApparentAttenuationStatsJson (computeApparentAttenuationStats (
                                computeApparentAttenuationCurve (*reference, *wetAsset))));

    routing.setProperty (routeId, juce::var (entry));
}
} // namespace orbantis::audio_doctor
