// The manifest written beside an export's figures: what was exported and the workbench state
// that produced it (view, camera and time window, layer-fit settings, frequency range, every
// source, the display slots, what rendered each WET and the render routing), as one line of
// JSON.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/engine/CriticalBands.h"
#include "audio_doctor/engine/CsvWriter.h"
#include "audio_doctor/engine/MetricJson.h"
#include "audio_doctor/engine/OutputText.h"
#include "audio_doctor/engine/SingleLineJson.h"
#include "audio_doctor/engine/TransferAnalysis.h"

namespace
{
using namespace orbantis::audio_doctor;

// Stands in when no layer-fit stem has a positive sample rate, so the time window and crystal
// calculations still get a usable one.
constexpr double kDefaultAnalysisSampleRate = 48000.0;

// A position inside [0, duration]: 0 for a negative one.
float clampToDuration (float seconds, float duration)
{
    // With a duration of 2.0, a position of 2.4 gives 2.0 and one of -0.3 gives 0.
    return seconds < 0.0f ? 0.0f : juce::jmin (seconds, duration);
}
} // namespace

// Names the selected view for readers of the manifest. Views 4 and 5 have two tokens each, chosen
// by whether the terrain projection is on. An id without a case, including 0 when nothing is
// selected, reads as "spectrum".
juce::String AudioDoctorContent::getManifestViewToken() const
{
    switch (viewCombo.getSelectedId())
    {
        case 2: return "envelope";
        case 3: return "groupDelay";
        case 4: return terrainProjectionEnabled ? "spectrogramABC2_5D" : "spectrogramABC";
        case 5: return terrainProjectionEnabled ? "reverbSpace2_5D" : "reverbSpace";
        case 6: return "dynamicsResponse";
        case 7: return "spatialImage";
        case 8: return "layerFitFusion";
        default: return "spectrum";
    }
}

// Describes how one WET is fed and rendered. The "inputs" list holds each routed slot, but
// "inputNames" only those that have an asset: two inputs with one loaded give two labels and one
// name, so the lists cannot be paired by position. "mixMode" likewise counts routed slots, not
// loaded ones.
juce::var AudioDoctorContent::makeManifestRouteEntry (PluginSlot slot) const
{
    const auto index = (size_t) slot;
    const auto inputs = getRenderInputSlots (slot);
    juce::Array<juce::var> labels, names;

    for (const auto input : inputs)
    {
        labels.add (sourceSlotLabel (input));

        if (const auto& asset = sourceAssets[(size_t) input])
            names.add (asset->name);
    }

    JsonObjectBuilder entry;
    entry.set ("wet", sourceSlotLabel (wetSlotOf (slot)))
        .set ("input", renderInputLabel (slot))
        .set ("rendered", wetRendered[index])
        .set ("outputGainDb", outputGainDb[index])
        .set ("outputGainDisplay", formatOutputGainDb (outputGainDb[index]))
        .set ("inputs", labels)
        .set ("inputNames", names)
        .set ("mixMode", inputs.size() > 1 ? "mixed_then_rendered" : "single_input_rendered");

    const auto* target = sourceAssets[wetSlotOf (slot)].get();

    // The attenuation compares the WET with the reference kept from its render, so it needs both.
    // If either is absent, as after invalidateWetForPlugin, the key is left out rather than
    // written empty.
    if (const auto* reference = getRenderReferenceAsset (slot); target != nullptr && reference != nullptr)
        entry.set ("apparentAttenuation", writeApparentAttenuationStatsJson (computeApparentAttenuationStats (
                                              computeApparentAttenuationCurve (*reference, *target))));

    return entry.toVar();
}

// Builds the whole tree from the controls and members as they stand at the call, so it has to run
// before anything changes the state the figures were drawn from. Blocks that do not apply to the
// selected view are left out, while sources, display slots, plug-ins and routing are written for
// every view.
juce::var AudioDoctorContent::makeManifest (const juce::File& darkFigure, const juce::File& lightFigure,
                                            const juce::Array<juce::var>& dataFiles)
{
    const auto view = viewCombo.getSelectedId();
    const auto timeIndexed = isLayerFitTimeIndexedMode();
    const auto figureToken = layerFitFigureToken();
    const auto cameraToken = getTerrainCameraToken (terrainCamera);
    const auto duration = getSpatialImpressionDurationSeconds();
    const auto position = spatialTimePositionSeconds;

    // The layer-fit stems (present or null), their source slots, and the first rates.
    std::array<const Asset*, 3> stems {};
    std::array<int, 3> stemSlots {};
    const auto available = availableLayerFitSourceSlots();
    // Two rates are kept. The first present stem's rate is reported as it is, even if it is 0; the
    // first positive one feeds the calculations. Stems at 0 and 44100 give 0 and 44100.
    double firstStemRate = 0.0, firstPositiveStemRate = 0.0;
    bool anyStem = false;

    for (int stem = 0; stem < 3; ++stem)
    {
        stems[(size_t) stem] = layerFitAssetForCombo (stemCombos[(size_t) stem], stem);
        const auto id = stemCombos[(size_t) stem].getSelectedId();
        // Combo ids above 100 name a source slot directly, so 103 is slot 2. Lower ids mean an
        // automatic choice: the stem takes the available slot at its own position, or 0 if there
        // are too few. This only supplies the id written for the stem, so it has to agree with the
        // choice made by layerFitAssetForCombo. The fallback 0 of a stem without an asset is not
        // written, as the sources loop skips such stems.
        stemSlots[(size_t) stem] = id > 100 ? id - 101 : stem < (int) available.size() ? (int) available[(size_t) stem] : 0;

        if (const auto* asset = stems[(size_t) stem])
        {
            if (! anyStem)
                firstStemRate = asset->sampleRate;

            if (firstPositiveStemRate <= 0.0 && asset->sampleRate > 0.0)
                firstPositiveStemRate = asset->sampleRate;

            anyStem = true;
        }
    }

    const auto analysisRate = firstPositiveStemRate > 0.0 ? firstPositiveStemRate : kDefaultAnalysisSampleRate;

    JsonObjectBuilder root;
    juce::Array<juce::var> files (dataFiles);
    root.set ("tool", "ORBANTIS Audio Doctor")
        .set ("exportedAt", formatLocalTimeIso8601 (exportClock()))
        .set ("darkFigurePath", darkFigure.getFullPathName())
        .set ("lightFigurePath", lightFigure.getFullPathName())
        .set ("dataFiles", files)
        .set ("view", getManifestViewToken());

    // The flat forms of these two views have no camera, so the keys appear only with the
    // projection.
    if ((view == 4 || view == 5) && terrainProjectionEnabled)
        root.set ("terrainCamera", cameraToken).set ("terrainTimeReversed", terrainTimeReversed);

    if (view == 7 || timeIndexed)
    {
        // Display and analysis share a start but have separate ends, which is why both pairs are
        // written.
        const auto window = computeSpatialTimeWindow (position, duration, analysisRate);
        root.set ("terrainCamera", cameraToken)
            .set ("spatialTimePositionSeconds", (double) position)
            .set ("displayTimeStartSeconds", (double) window.startSeconds)
            .set ("displayTimeEndSeconds", (double) window.endSeconds)
            .set ("analysisWindowStartSeconds", (double) window.startSeconds)
            .set ("analysisWindowEndSeconds", (double) window.analysisEndSeconds);

        // The yaw and pitch turn only this figure, so other figures do not carry them.
        if (view == 8 && figureToken == "dodecahedron_crystal")
            root.set ("crystalYawRadians", (double) crystalYawRadians).set ("crystalPitchRadians", (double) crystalPitchRadians);
    }

    if (view == 8)
    {
        const auto settings = makeLayerFitFusionSettings();
        // The scale in effect depends on the figure type as well as on the chosen setting, so the
        // effective one is recorded. It goes under two keys with the same value.
        const auto scale = effectiveCriticalBandScale (settings.bandScale, settings.figureType);
        const auto bounceId = bounceCombo.getSelectedId();
        // Ids from 101 name a source slot as the bounce, so 105 is slot 4; lower ids mean the
        // automatic bounce of the selected stems. An id past the last slot falls back to DRY A.
        // For an automatic bounce bounceSlot also becomes DRY A, but it is then not used.
        const auto slotBounce = bounceId >= 101;
        const auto bounceSlot = juce::isPositiveAndBelow (bounceId - 101, kSourceSlotCount) ? bounceId - 101 : (int) dryA;
        const auto bounceSource = slotBounce ? sourceSlotId (bounceSlot) : juce::String (kAutoBounceSourceId);

        JsonObjectBuilder block;
        block.set ("mode", "layer_fit_fusion")
            .set ("figureType", settings.figureType)
            .set ("bandScale", scale)
            .set ("criticalBandScale", scale)
            .set ("criticalBandMode", settings.criticalBandMode)
            .set ("maskingModel", settings.maskingModel)
            .set ("terrainCamera", cameraToken)
            .set ("terrainTimeReversed", terrainTimeReversed)
            .set ("bandMode", bandCombo.getText());

        // Written only for the time-indexed figures, since the position has no bearing on the
        // others.
        if (timeIndexed)
            block.set ("spatialTimePositionSeconds", (double) position);

        block.set ("overlay", writeLayerFitOverlayJson())
            .set ("bounceSource", bounceSource)
            .set ("bounceLabel", slotBounce ? sourceSlotLabel (bounceSlot) : juce::String ("Auto Bounce Selected Stems"))
            .set ("bounceSourceMode", slotBounce ? kExternalBounceSourceMode : kAutoBounceSourceMode)
            .set ("bounceLengthPolicy", slotBounce ? kExternalBounceLengthPolicy : kAutoBounceLengthPolicy)
            .set ("sampleRatePolicy", kLayerFitSampleRatePolicy);

        // A slot bounce is analysed as it is: only an automatic one sums stems of differing rates.
        if (const auto note = slotBounce ? juce::String() : makeAutoBounceNote (stems); note.isNotEmpty())
            block.set ("warning", note);

        // Left out when no stem is present, so the fallback rate is never reported as one that was
        // measured.
        if (anyStem)
            block.set ("analysisSampleRate", firstStemRate);

        const auto labels = makeLayerFitLabels();
        juce::Array<juce::var> sources;

        for (int stem = 0; stem < 3; ++stem)
        {
            const auto* asset = stems[(size_t) stem];

            if (asset == nullptr)
                continue;

            // The stem number follows the combo, not the place in the list: with the first stem
            // missing, the list begins at "Stem 2". Readers should match by "slot", not by index.
            sources.add (JsonObjectBuilder()
                             .set ("slot", "Stem " + juce::String (stem + 1))
                             .set ("source", sourceSlotId (stemSlots[(size_t) stem]))
                             .set ("label", labels[(size_t) stem])
                             .set ("name", asset->name)
                             .set ("sourcePath", asset->sourcePath)
                             .set ("sourceSampleRate", asset->sampleRate)
                             .toVar());
        }

        // One list under two keys, so the two cannot differ. The count covers the stems present,
        // from 0 to 3.
        block.set ("sourceCount", sources.size()).set ("sources", sources).set ("stemSources", sources);

        // Both crystal figures share the critical-band data and the time window; they differ in
        // the form of the camera and in the key the block is stored under.
        if (figureToken == "critical_band_crystal" || figureToken == "dodecahedron_crystal")
        {
            const auto dodecahedron = figureToken == "dodecahedron_crystal";
            auto crystal = makeCriticalBandManifest (analysisRate, settings);
            const auto width = getCrystalWindowSeconds (settings);

            // The var refers to a shared object, so properties set through this pointer show up in
            // crystal itself. If it holds no object, it is added below as it came.
            if (auto* object = crystal.getDynamicObject())
            {
                object->setProperty ("timeSeconds", (double) position);
                // The window is centred on the position and cut at the ends of the material. With
                // a width of 0.4 at position 0.1 in 2 seconds, the start of -0.1 becomes 0 and the
                // end is 0.3, so the written window can be shorter than the width.
                object->setProperty ("windowStartSeconds", (double) clampToDuration (position - width / 2.0f, duration));
                object->setProperty ("windowEndSeconds", (double) clampToDuration (position + width / 2.0f, duration));

                if (dodecahedron)
                {
                    // Here "camera" is an object with the preset and angles, whereas the other
                    // crystal writes a plain string under the same key. A reader has to look at
                    // the block's name first.
                    object->setProperty ("camera", JsonObjectBuilder()
                                                       .set ("preset", cameraToken)
                                                       .set ("yaw", (double) crystalYawRadians)
                                                       .set ("pitch", (double) crystalPitchRadians)
                                                       .set ("roll", 0)
                                                       .toVar());
                    object->setProperty ("selectedStems", sources);
                    object->setProperty ("bounce", bounceSource);
                }
                else
                {
                    object->setProperty ("camera", cameraToken);
                }
            }

            block.set (dodecahedron ? "dodecahedronCrystal" : "criticalBandCrystal", crystal);
        }

        block.set ("boundaryNote", "Critical-band overlap/fusion proxy; not a measured psychoacoustic threshold.");
        root.set ("layerFitFusion", block.toVar());
    }

    root.set ("frequencyRange", JsonObjectBuilder()
                                    .set ("label", formatFrequencyRange (frequencyRangeHz.min, frequencyRangeHz.max))
                                    .set ("minHz", (double) frequencyRangeHz.min)
                                    .set ("maxHz", (double) frequencyRangeHz.max)
                                    .toVar());

    // DRY A is written twice, as "dry" and as "dryA", from one entry.
    const auto dryEntry = makeManifestAssetEntry (sourceAssets[dryA].get());
    root.set ("dry", dryEntry);

    // Each slot gets its key even when it is empty: the entry is then made from a null asset. The
    // set of source keys therefore stays the same from one export to the next.
    for (int slot = 0; slot < kSourceSlotCount; ++slot)
        root.set (sourceSlotId (slot), slot == dryA ? dryEntry : makeManifestAssetEntry (sourceAssets[(size_t) slot].get()));

    juce::Array<juce::var> shown;

    for (int index = 0; index < 3; ++index)
        shown.add (JsonObjectBuilder()
                       .set ("slot", index + 1)
                       .set ("source", sourceSlotId (getDisplaySlot (index)))
                       .set ("label", getDisplaySlotLabel (index))
                       .toVar());

    // All three plug-ins and routes are written whether or not they are loaded or rendered;
    // "rendered" inside each route tells them apart.
    root.set ("displaySlots", shown)
        .set ("pluginA", makeManifestPluginEntry (pluginA))
        .set ("pluginB", makeManifestPluginEntry (pluginB))
        .set ("pluginC", makeManifestPluginEntry (pluginC))
        .set ("renderRouting", JsonObjectBuilder()
                                   .set ("mode", mixedRouting ? "mix" : "controlled")
                                   .set ("wetA", makeManifestRouteEntry (pluginA))
                                   .set ("wetB", makeManifestRouteEntry (pluginB))
                                   .set ("wetC", makeManifestRouteEntry (pluginC))
                                   .toVar());

    return root.toVar();
}

// Builds the tree, flattens it to one line and writes it as UTF-8. The result is that of the
// write, so false means the manifest cannot be relied on.
bool AudioDoctorContent::writeManifest (const juce::File& manifestFile, const juce::File& darkFigure,
                                        const juce::File& lightFigure, const juce::Array<juce::var>& dataFiles)
{
    // One line: the text holds no line end, so the file holds none either.
    return writeTextWithCrlf (manifestFile, toSingleLineJson (makeManifest (darkFigure, lightFigure, dataFiles)).toStdString());
}
