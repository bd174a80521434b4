// The figure record of one view token of a job: its kind, sources, captions and the job's
// view, band-highlight and layer-fit settings.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTokens.h"

#include <algorithm>
#include <iterator>

namespace orbantis::audio_doctor
{
namespace
{
// Maps a view's name to a figure kind and fills the record that a figure is drawn from. Exact
// tokens are looked up first, then words within the name, and what matches nothing becomes a
// spectrum overlay; isKnownView separates that fallback from a spectrum that was really asked for.
// makeFigureData then gathers sources, captions and settings in a fixed order, since later steps
// read or replace what earlier ones set. The record points to the job's sources without owning
// them, so it must not outlive them.
constexpr const char* kAutoBounceLabel = "Auto Bounce Selected Stems";

// A token must be stored in lowercase with underscores, because figureKindForView compares it with
// a name already brought into that form.
struct TokenKind
{
    const char* token;
    FigureKind kind;
};

// The exact tokens, which the thesis figures use as well.
constexpr TokenKind kExactTokens[] = {
    { "cst_spectrogram", cstSpectrogramFigure },
    { "group_delay_combo", groupDelayComboFigure },
    { "dynamics_apparent_ducking", dynamicsApparentDuckingFigure },
    { "reverb_space_combo", reverbSpaceComboFigure },
    { "harmonic_fusion", harmonicFusionFigure },
    { "layering_spectrum", layeringSpectrumFigure },
    { "spatial_heatmap", spatialEnergyTerrainFigure },
    { "spatial_impression", spatialImpressionFigure },
    { "material_fire", spatialEnergyTerrainFigure },
    { "material_electric", spatialEnergyTerrainFigure },
    { "material_water", spatialEnergyTerrainFigure },
    { "material_signature", spatialEnergyTerrainFigure },
    { "masking_fusion", layerFitFusionFigure },
    { "overlap_fusion", layerFitFusionFigure },
    { "layer_fit_fusion", layerFitFusionFigure },
    { "critical_band_terrain", layerFitFusionFigure },
    { "time_frequency_terrain", layerFitFusionFigure },
    { "layer_fit_spatial_image", layerFitFusionFigure },
    { "critical_band_crystal", layerFitFusionFigure },
    { "dodecahedron_crystal", layerFitFusionFigure },
};

// What a view asks of the layer-fit figure: its trimmed token picks the figure type.
void adjustLayerFitForView (MaskingFusionSettings& settings, const juce::String& view)
{
    const auto token = normaliseSettingToken (view);

    // A view that matches no branch keeps the figure type the job's settings gave. Only the two
    // crystals also ask for a band count; the terrains and the spatial image leave it as it was.
    if (token.contains ("dodecahedron"))
    {
        settings.figureType = "dodecahedron_crystal";
        settings.preferredBandCount = 24;
    }
    else if (token.contains ("critical_band_crystal"))
    {
        settings.figureType = "critical_band_crystal";
        settings.preferredBandCount = 24;
    }
    else if (token.contains ("critical_band_terrain"))
    {
        settings.figureType = "critical_band_terrain";
    }
    else if (token.contains ("time_frequency_terrain") || token == "terrain")
    {
        settings.figureType = "terrain";
    }
    else if (token.contains ("layer_fit_spatial_image"))
    {
        settings.figureType = "spatial_image";
    }
}
} // namespace

// Matches exactly, case included, and does not try the word rules, so a thesis token outside the
// table gives the spectrum overlay.
FigureKind JobRunner::thesisFigureViewForToken (const juce::String& token)
{
    for (const auto& entry : kExactTokens)
        if (token == entry.token)
            return entry.kind;

    return spectrumOverlayFigure;
}

FigureKind JobRunner::figureKindForView (const juce::String& view)
{
    // Not trimmed: a token with a blank in front misses the exact table.
    const auto token = view.toLowerCase().replaceCharacters ("- ", "__");

    // The table must come before the word rules, which would misread some of its tokens:
    // "group_delay_combo" would end as the plain group delay figure because it contains "group".
    for (const auto& entry : kExactTokens)
        if (token == entry.token)
            return entry.kind;

    // From here the first matching rule wins, so the order is part of the result.
    // "overlap_fusion_2" is a layer-fit figure, while "fusion_2" alone matches nothing and ends as
    // a spectrum overlay.
    if (containsAnyOf (token, { "dodecahedron", "critical_band_crystal", "masking", "layer_fit" })
        || (token.contains ("fusion") && containsAnyOf (token, { "overlap", "fit" })))
        return layerFitFusionFigure;
    // Comes after the layer-fit rule, so that "layer_fit_spatial_2" stays a layer-fit figure. Of
    // the spatial names, "spatial_lcr" gives the impression and "spatial_width" the energy
    // terrain.
    if (token.contains ("spatial"))
        return containsAnyOf (token, { "image", "impression", "lcr" }) ? spatialImpressionFigure : spatialEnergyTerrainFigure;
    if (token.contains ("lcr"))
        return spatialImpressionFigure;
    // Stands before the spectrogram rule, so "spectrogram_heatmap" is drawn as an energy terrain.
    if (containsAnyOf (token, { "heatmap", "terrain", "width" }))
        return spatialEnergyTerrainFigure;
    if (containsAnyOf (token, { "spectro", "waterfall" }))
        return spectrogramAbcFigure;
    if (containsAnyOf (token, { "reverb", "space" }))
        return reverbSpaceFigure;
    if (containsAnyOf (token, { "dynamic", "sidechain" }))
        return dynamicsResponseFigure;
    if (token.contains ("group"))
        return groupDelayFigure;
    if (token.contains ("envelope"))
        return transientEnvelopeFigure;

    return spectrumOverlayFigure;
}

namespace
{
// The names of the spectrum overlay, the kind every token that no rule matches falls to.
constexpr const char* kSpectrumViewNames[] = { "spectrum", "spectrum_overlay" };

// One name for each kind the rules reach by words alone.
constexpr const char* kWordViewNames[] = { "envelope", "group_delay", "spectrogram", "reverb_space", "dynamics" };
} // namespace

// The overlay is both a real view and the fallback, so its kind alone proves nothing. "spectrum"
// is known by its name, while "spectrun" reaches the same kind and is refused.
bool JobRunner::isKnownView (const juce::String& view)
{
    if (figureKindForView (view) != spectrumOverlayFigure)
        return true;

    const auto token = normaliseSettingToken (view);
    return std::any_of (std::begin (kSpectrumViewNames), std::end (kSpectrumViewNames),
                        [&token] (const char* name) { return token == name; });
}

// The list is not exhaustive: the word rules also accept names such as "waterfall" that are not in
// it.
const juce::StringArray& JobRunner::knownViewNames()
{
    // Built once on first use and kept for the life of the program, which is why a reference can
    // be returned.
    static const juce::StringArray names = []
    {
        juce::StringArray list;

        for (const auto* name : kSpectrumViewNames)
            list.add (name);
        for (const auto* name : kWordViewNames)
            list.add (name);
        for (const auto& entry : kExactTokens)
            list.add (entry.token);

        return list;
    }();

    return names;
}

FigureData JobRunner::makeFigureData (const juce::String& view) const
{
    FigureData data;
    // Left void on purpose: the getters that take it expect a view's own settings, and a plain
    // view token has none.
    const juce::var noViewSpec;

    setFigureSources (data, displaySlots);
    data.pluginA = makeFigurePluginInfo (0, pluginA, renderInfoA);
    data.pluginB = makeFigurePluginInfo (1, pluginB, renderInfoB);
    data.pluginC = makeFigurePluginInfo (2, pluginC, renderInfoC);

    data.kind = figureKindForView (view);
    data.viewToken = view;
    data.processingNote = getString (job, "processingNote", getString (getObject (job, "export"), "processingNote", {}));

    data.terrainCamera = getJobTerrainCamera();
    data.terrainTimeReversed = getJobTerrainTimeReversed();
    data.crystalYawRadians = getJobCrystalYawRadians();
    data.crystalPitchRadians = getJobCrystalPitchRadians();
    data.spatialWindow = getJobSpatialWindow();
    data.spatialTimePositionSeconds = getJobSpatialTimePositionSeconds();
    data.sharedScale = getJobSharedScale();
    data.bandHighlight = getBandHighlightConfig (noViewSpec);

    data.maskingFusion = getMaskingFusionSettings (noViewSpec);
    // Must run before setLayerFitSources, which copies the figure type into layerFitMode. For the
    // view "critical_band_crystal", the other order would leave the mode at the job's earlier
    // figure type.
    adjustLayerFitForView (data.maskingFusion, view);

    setLayerFitSources (data, noViewSpec);

    // The group-delay figures compare DRY A with every wet source, whatever the display slots.
    if (data.kind == groupDelayFigure || data.kind == groupDelayComboFigure)
        setGroupDelaySources (data);

    return data;
}

// The fields are filled by position, not by the role of the source: whatever the first id names
// goes into dry, even a wet source. The labels follow the ids, so they still name the real source.
void JobRunner::setFigureSources (FigureData& data, const std::array<juce::String, 3>& ids) const
{
    data.dry = getAssetById (ids[0]);
    data.wetA = getAssetById (ids[1]);
    data.wetB = getAssetById (ids[2]);
    // Three slots cannot fill four fields; the fourth source stays null unless
    // setGroupDelaySources sets it later.
    data.wetC = nullptr;
    data.dryLabel = labelForSourceId (ids[0]);
    data.wetALabel = labelForSourceId (ids[1]);
    data.wetBLabel = labelForSourceId (ids[2]);
    data.wetCLabel = "WET C";
}

// Replaces all that setFigureSources wrote, so it has to run after it. A source that is not loaded
// leaves a null pointer beside its label.
void JobRunner::setGroupDelaySources (FigureData& data) const
{
    data.dry = dryA.get();
    data.wetA = wetA.get();
    data.wetB = wetB.get();
    data.wetC = wetC.get();
    data.dryLabel = "DRY A";
    data.wetALabel = "WET A";
    data.wetBLabel = "WET B";
    data.wetCLabel = "WET C";
}

void JobRunner::setLayerFitSources (FigureData& data, const juce::var& viewSpec) const
{
    const auto stems = getMaskingFusionSources (viewSpec);

    for (size_t k = 0; k < stems.size(); ++k)
    {
        data.layerFitStems[k] = getAssetById (stems[k]);
        data.layerFitStemLabels[k] = labelForSourceId (stems[k]);
    }

    const auto bounce = getLayerFitFusionBounceSource (viewSpec);
    data.layerFitBounce = getAssetById (bounce);
    data.layerFitBounceLabel = bounce.isNotEmpty() ? labelForSourceId (bounce) : juce::String (kAutoBounceLabel);
    // An empty id means that no bounce source was chosen. The flag and the label above both derive
    // from it, so they always agree.
    data.layerFitAutoBounce = bounce.isEmpty();
    data.layerFitMode = data.maskingFusion.figureType;
}
} // namespace orbantis::audio_doctor
