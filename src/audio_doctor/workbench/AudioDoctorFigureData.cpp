// The figure record of the current view, which the renderer draws for the on-screen 2.5D,
// spatial and layer-fit views and for both exported PNGs: its sources and labels, figure
// kind, camera, time, band highlight, layer-fit stems and bounce, and the plug-in captions.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/figures/FigurePluginCaptions.h"

#include <cmath>

namespace
{
using namespace orbantis::audio_doctor;

// Band count asked of the fusion for the two crystal figures; the other figures keep the record's
// default.
constexpr int kCrystalBandCount = 24;
// Gains closer to zero than this get no caption row: 0.0005 dB is left out, 0.001 dB is shown.
constexpr double kOutputGainThresholdDb = 0.001;
constexpr const char* kAutoBounceLabel = "Auto Bounce Selected Stems";

// The caption value of the output gain on the 0..1 scale of a parameter (-24 … +24 dB).
float normalisedOutputGain (double gainDb)
{
    // NaN and infinities give the middle of the scale, the value 0 dB has too: (0 + 24) / 48 =
    // 0.5. NaN would pass the comparison below as false, so it is caught first.
    if (! std::isfinite (gainDb))
        return 0.5f;

    if (gainDb < -AudioDoctorContent::kMaxOutputGainDb)
        return 0.0f;

    // The upper limit is clamped here, the lower one above. +6 dB gives (6 + 24) / 48 = 0.625, and
    // +30 dB is held at 24 and gives 1.
    return (float) ((juce::jmin (gainDb, AudioDoctorContent::kMaxOutputGainDb) + AudioDoctorContent::kMaxOutputGainDb)
                    / (2.0 * AudioDoctorContent::kMaxOutputGainDb));
}
} // namespace

int AudioDoctorContent::getFigureKind() const
{
    // Views 4 and 5 both become the energy terrain while the projection is on, so the figure kind
    // alone does not tell which of them is selected. Id 1 and an empty selection (id 0) take the
    // default.
    switch (viewCombo.getSelectedId())
    {
        case 2: return transientEnvelopeFigure;
        case 3: return groupDelayFigure;
        case 4: return terrainProjectionEnabled ? spatialEnergyTerrainFigure : spectrogramAbcFigure;
        case 5: return terrainProjectionEnabled ? spatialEnergyTerrainFigure : reverbSpaceFigure;
        case 6: return dynamicsResponseFigure;
        case 7: return spatialImpressionFigure;
        case 8: return layerFitFusionFigure;
        default: return spectrumOverlayFigure;
    }
}

juce::String AudioDoctorContent::getViewExportName() const
{
    // The name also depends on the terrain switch and the layer-fit figure, so it can change while
    // the view combo stays on the same id.
    return viewExportNameFor (viewCombo.getSelectedId(), terrainProjectionEnabled, layerFitFigureToken());
}

MaskingFusionSettings AudioDoctorContent::makeLayerFitFusionSettings() const
{
    // The defaults of the record are the workbench's settings; only the figure varies.
    MaskingFusionSettings settings;
    settings.figureType = layerFitFigureToken();

    if (settings.figureType == "critical_band_crystal" || settings.figureType == "dodecahedron_crystal")
        settings.preferredBandCount = kCrystalBandCount;

    return settings;
}

juce::String AudioDoctorContent::layerFitLabelForCombo (const juce::ComboBox& combo, int index,
                                                        const juce::String& fallback) const
{
    // Three kinds of id: 2 gives the fallback at once, 101 and up name a source slot directly, and
    // the rest pick a slot automatically by the stem's position.
    const auto id = combo.getSelectedId();
    juce::String label;

    if (id == 2)
        return fallback;

    if (id >= 101)
    {
        // Slot ids are offset by 101, so id 103 names slot 2.
        label = sourceSlotLabel (id - 101);
    }
    else
    {
        const auto slots = availableLayerFitSourceSlots();

        // With fewer available slots than stems, a later stem finds none; its label stays empty
        // and the fallback is returned.
        if (juce::isPositiveAndBelow (index, (int) slots.size()))
            label = sourceSlotLabel (slots[(size_t) index]);
    }

    return label.isNotEmpty() ? label : fallback;
}

std::array<juce::String, 3> AudioDoctorContent::makeLayerFitLabels() const
{
    std::array<juce::String, 3> labels;

    // The fallbacks count from 1, "Stem 1" to "Stem 3". Each label has the index of its combo, as
    // the stem assets in makeFigureDataForExport do, so the two arrays must keep the same order.
    for (int stem = 0; stem < 3; ++stem)
        labels[(size_t) stem] = layerFitLabelForCombo (stemCombos[(size_t) stem], stem, "Stem " + juce::String (stem + 1));

    return labels;
}

void AudioDoctorContent::appendFigureChainSummary (PluginSlot slot, FigurePluginInfo& info)
{
    const auto index = (size_t) slot;

    // A wet that did not come from a chain, or came from fewer than two inserts, keeps the caption
    // already in info.
    if (! wetFromChain[index] || wetChainInsertCount[index] < 2)
        return;

    std::vector<FigureChainInsert> inserts;

    for (int insert = 0; insert < kInsertCount; ++insert)
    {
        auto* host = hostForInsert (slot, insert);

        // Empty, unloaded and bypassed inserts add no entry, so the list can be shorter than
        // kInsertCount.
        if (host == nullptr || ! host->pluginLoaded || insertBypassed[index][(size_t) insert])
            continue;

        host->refreshChangedParameterSnapshot();
        inserts.push_back ({ host->loadedDescription.name, makeFigurePluginParameters (host->changedParameterRows), false });
    }

    // The count handed on is the one stored with the wet, while the list follows the inserts'
    // present load and bypass state.
    applyFigureChainCaption (info, inserts, wetChainInsertCount[index], {});
}

FigurePluginInfo AudioDoctorContent::makeFigurePluginInfo (PluginSlot slot)
{
    const auto index = (size_t) slot;
    auto& host = primaryHosts[index];
    // The snapshot must be refreshed before changedParameterRows is read below, otherwise the
    // caption would be built from the rows of an earlier refresh.
    host.refreshChangedParameterSnapshot();

    FigurePluginInfo info;

    if (host.pluginLoaded)
    {
        info.loaded = true;
        info.name = host.loadedDescription.name;
        info.format = host.loadedDescription.pluginFormatName;

        // Latency and tail are taken over only once this slot has a rendered wet; until then they
        // keep the record's defaults.
        if (wetRendered[index])
        {
            info.latencySamples = wetLatencySamples[index];
            info.tailSeconds = wetTailSeconds[index];
        }

        info.parameters = makeFigurePluginParameters (host.changedParameterRows);

        // The gain row follows the plug-in's own parameters and needs a loaded plug-in. A NaN gain
        // fails the comparison and adds no row.
        if (const auto gain = outputGainDb[index]; std::abs (gain) >= kOutputGainThresholdDb)
            info.parameters.push_back ({ "OUTPUT GAIN", formatOutputGainDb (gain), normalisedOutputGain (gain) });
    }

    // Comes last because it works on the info filled in above.
    appendFigureChainSummary (slot, info);
    return info;
}

FigureData AudioDoctorContent::makeFigureDataForExport()
{
    // The assets go in as plain pointers that the record does not own, so it must not be used
    // after the sources are replaced or released.
    FigureData data;
    const auto view = viewCombo.getSelectedId();

    // Group delay reads the fixed source slots instead of the display slots, because it has a
    // third wet curve. Without a Dry A the first display slot stands in as the reference.
    if (view == 3)
    {
        data.dry = sourceAssets[dryA] != nullptr ? sourceAssets[dryA].get() : getDisplaySlotAsset (0);
        data.wetA = sourceAssets[wetA].get();
        data.wetB = sourceAssets[wetB].get();
        data.wetC = sourceAssets[wetC].get();
        data.dryLabel = "Dry reference";
        data.wetALabel = "WET A";
        data.wetBLabel = "WET B";
        data.wetCLabel = "WET C";
    }
    else
    {
        data.dry = getDisplaySlotAsset (0);
        data.wetA = getDisplaySlotAsset (1);
        data.wetB = getDisplaySlotAsset (2);
        data.dryLabel = getDisplaySlotLabel (0);
        data.wetALabel = getDisplaySlotLabel (1);
        data.wetBLabel = getDisplaySlotLabel (2);
    }

    data.pluginA = makeFigurePluginInfo (pluginA);
    data.pluginB = makeFigurePluginInfo (pluginB);
    data.pluginC = makeFigurePluginInfo (pluginC);

    data.kind = getFigureKind();
    data.viewToken = getViewExportName();
    data.terrainCamera = terrainCamera;
    data.terrainTimeReversed = terrainTimeReversed;
    data.crystalYawRadians = crystalYawRadians;
    data.crystalPitchRadians = crystalPitchRadians;
    data.spatialWindow = spatialWindow;
    // A negative time marks the figures that have no time position.
    data.spatialTimePositionSeconds = view == 7 || isLayerFitTimeIndexedMode() ? spatialTimePositionSeconds : -1.0f;

    data.bandHighlight = AudioDoctorFigureRenderer::makeDefaultBandHighlightConfig();

    // Ids 0 and 1 leave the default highlight untouched. Id 3 enables it with only the "mid" band
    // active, and an id above 4 activates every band.
    if (const auto band = bandCombo.getSelectedId(); band > 1)
    {
        const juce::String token = band == 2 ? "low" : band == 3 ? "mid" : band == 4 ? "high" : "all";
        data.bandHighlight.enabled = true;

        for (auto& entry : data.bandHighlight.bands)
            entry.active = token == "all" || entry.id == token;
    }

    data.maskingFusion = makeLayerFitFusionSettings();

    for (int stem = 0; stem < 3; ++stem)
        data.layerFitStems[(size_t) stem] = layerFitAssetForCombo (stemCombos[(size_t) stem], stem);

    data.layerFitStemLabels = makeLayerFitLabels();

    if (const auto bounce = bounceCombo.getSelectedId(); bounce >= 101)
    {
        // Id 104 selects slot 3; an id past the last slot falls back to Dry A.
        const auto slot = juce::isPositiveAndBelow (bounce - 101, kSourceSlotCount) ? bounce - 101 : (int) dryA;
        data.layerFitBounce = sourceAssets[(size_t) slot].get();
        data.layerFitBounceLabel = sourceSlotLabel (slot);
        // The chosen slot may be empty and give a null bounce, so this flag, not the pointer,
        // tells a manual choice from the automatic one.
        data.layerFitAutoBounce = false;
    }
    else
    {
        data.layerFitBounce = nullptr;
        data.layerFitBounceLabel = kAutoBounceLabel;
        data.layerFitAutoBounce = true;
    }

    data.layerFitMode = layerFitFigureToken();
    return data;
}
