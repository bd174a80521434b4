// The vocabulary of thesis figure templates: the free words of a request become one
// canonical template token, and each canonical token has its figure kind, default title and
// the note its entry carries.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTokens.h"

namespace orbantis::audio_doctor
{
namespace
{
// Serves two rows of the table and also any token that has no row.
constexpr const char* kGenericNote = "Template is rendered from Audio Doctor analysis curves and linked CSV data.";
constexpr const char* kMaterialNote =
    "Material signature uses the 2.5D spectrogram terrain projection to show time-frequency energy texture; it is an "
    "offline visual summary, not a material classifier.";
constexpr const char* kLayerFitNote =
    "Layer Fit/Fusion is an approximate critical-band overlap and bounce-delta proxy. It visualizes stem overlap, "
    "dominance, and fitted bounce behavior; it is not a measured psychoacoustic threshold.";

// One row of the table. The pointers refer to string literals, so rows can be handed out without
// copying. A new row appears in the list of names by itself, but a request reaches it only if the
// word rules yield its token.
struct ThesisTemplate
{
    const char* token;
    const char* title;
    const char* note;
};

// The canonical tokens; their kinds are the exact-token kinds of the view figures.
constexpr ThesisTemplate kTemplates[] = {
    { "cst_spectrogram", "Thesis Figure - CST Spectrogram",
      "Stage markers come from the generated signal spec or imported metadata when available." },
    { "group_delay_combo", "Thesis Figure - Group Delay Combo",
      "Group-delay summary ignores bins more than 45 dB below the selected spectrum peak." },
    { "dynamics_apparent_ducking", "Thesis Figure - Dynamics Apparent Ducking",
      "Apparent attenuation is target RMS minus reference RMS; it is not plugin-internal gain reduction." },
    { "reverb_space_combo", "Thesis Figure - Reverb Space Combo",
      "Direct and early windows are onset-aware; estimated RT60 is derived from RT30 or RT20." },
    { "harmonic_fusion", "Thesis Figure - Harmonic Fusion", kGenericNote },
    { "layering_spectrum", "Thesis Figure - Layering Spectrum", kGenericNote },
    { "spatial_heatmap", "Thesis Figure - Spatial Energy Terrain",
      "Spatial width is derived from local Side/Mid ratio, L/R correlation, and L/R balance; the figure is a 2.5D "
      "terrain projection, not a plugin-internal meter." },
    { "spatial_impression", "Thesis Figure - Spatial Image",
      "Spatial image integrates the selected time window into L-C-R by frequency energy using L/R balance, Side/Mid "
      "ratio, and correlation; it is a stereo-derived impression, not a multichannel bus meter." },
    { "material_fire", "Material Signature - Fire", kMaterialNote },
    { "material_electric", "Material Signature - Electric", kMaterialNote },
    { "material_water", "Material Signature - Water", kMaterialNote },
    { "material_signature", "Material Signature - 2.5D", kMaterialNote },
    { "dodecahedron_crystal", "Thesis Figure - Dodecahedron Crystal",
      "Dodecahedron crystal groups 24 critical bands into 12 pentagonal faces. Each face is split into five triangular "
      "wedges: the stronger band receives three wedges, the weaker band receives two, and wedge height is driven "
      "directly by that band's signal energy. It is a signal-energy proxy, not a measured psychoacoustic threshold." },
    { "masking_fusion", "Thesis Figure - Layer Fit / Fusion", kLayerFitNote },
    { "layer_fit_fusion", "Thesis Figure - Layer Fit / Fusion", kLayerFitNote },
};

// Compares the whole token exactly and returns a pointer into the static table, or null for a
// token that passed through the word rules unmatched.
const ThesisTemplate* findTemplate (const juce::String& token)
{
    for (const auto& entry : kTemplates)
        if (token == entry.token)
            return &entry;

    return nullptr;
}

// The words of a template, in the order their rules are tried; the first rule that matches
// names the template.
juce::String canonicalTemplateForWords (const juce::String& t)
{
    // Holds the text by reference, so it is for use within this call only.
    const auto has = [&t] (std::initializer_list<const char*> words) { return containsAnyOf (t, words); };

    if (has ({ "dodecahedron" }))
        return "dodecahedron_crystal";
    // Has to come before the fusion rule, which would turn "masking_fusion" into
    // "harmonic_fusion".
    if (has ({ "masking", "overlap_fusion" }))
        return "masking_fusion";
    // Every path in this block returns. Electric and water are tried before fire, so "fire_water"
    // becomes "material_water", and "material" with no further word gives the general signature.
    if (has ({ "material", "fire", "flame" }))
    {
        if (has ({ "electric", "electricity", "spark" }))
            return "material_electric";
        if (has ({ "water", "liquid", "splash" }))
            return "material_water";
        if (has ({ "fire", "flame" }))
            return "material_fire";
        return "material_signature";
    }
    // The same words also work without "material" or a fire word beside them.
    if (has ({ "electric", "electricity", "spark" }))
        return "material_electric";
    if (has ({ "water", "liquid", "splash" }))
        return "material_water";
    // Contains both "spatial" and "image", so the next rule would take it if this one came later.
    if (has ({ "layer_fit_spatial_image" }))
        return "layer_fit_fusion";
    // "image" alone is not enough; it needs "spatial" beside it, while "lcr" stands on its own.
    if ((has ({ "spatial" }) && has ({ "image", "impression" })) || has ({ "lcr" }))
        return "spatial_impression";
    // Tried before the tail and reverb rules, so "reverb_tail_terrain" becomes the heat map and
    // not "cst_spectrogram" or "reverb_space_combo".
    if (has ({ "2_5d", "2.5d", "terrain" }) && has ({ "spectro", "reverb", "space" }))
        return "spatial_heatmap";
    // A tail counts here even next to a reverb word: "reverb_tail" gives "cst_spectrogram".
    if (has ({ "cst", "charge", "shot", "tail" }))
        return "cst_spectrogram";
    if (has ({ "group", "delay" }))
        return "group_delay_combo";
    if (has ({ "dynamic", "duck", "attenuation" }))
        return "dynamics_apparent_ducking";
    // These longer names must be caught before the bare "terrain" of the next rule.
    if (has ({ "critical_band_terrain", "time_frequency_terrain" }))
        return "layer_fit_fusion";
    // Takes the spatial words left over from the image rule, and wins over reverb:
    // "spatial_reverb" is a heat map.
    if (has ({ "spatial", "heatmap", "terrain", "width" }))
        return "spatial_heatmap";
    if (has ({ "reverb", "space" }))
        return "reverb_space_combo";
    // Without this rule "layer_fit" would fall to the plain layer rule, and
    // "critical_band_crystal" would match nothing.
    if (has ({ "critical_band_crystal", "layer_fit" }))
        return "layer_fit_fusion";
    if (has ({ "fusion" }))
        return has ({ "fit" }) ? "layer_fit_fusion" : "harmonic_fusion";
    if (has ({ "harmonic" }))
        return "harmonic_fusion";
    // An empty template gets the layering spectrum as its default.
    if (has ({ "layer" }) || t.isEmpty())
        return "layering_spectrum";

    // Unknown words stay as their own token; title and note then use their fallbacks.
    return t;
}
} // namespace

// The result is the key for the figure's kind, title, note and file name, so all of them must use
// this token and not the request's raw words.
juce::String JobRunner::canonicalThesisTemplate (const juce::var& request)
{
    // An object without a template is named by its JSON text, which reads the same in every
    // run (a JSON value's own text form names its address).
    const auto ownText = request.isObject() || request.isArray() ? juce::JSON::toString (request, true)
                                                                 : request.toString();
    // A plain string request serves as its own template. For an object without one, the whole JSON
    // text goes through the word rules, its member names and values included.
    return canonicalTemplateForWords (normaliseSettingToken (getString (request, "template", ownText)));
}

// Built once, on first use, in table order; the returned reference stays valid for the rest of the
// run.
const juce::StringArray& JobRunner::thesisTemplateNames()
{
    static const juce::StringArray names = []
    {
        juce::StringArray list;

        for (const auto& entry : kTemplates)
            list.add (entry.token);

        return list;
    }();

    return names;
}

// A token without a row is shown in its own words: "abc" gives "Thesis Figure - abc".
juce::String JobRunner::thesisTemplateTitle (const juce::String& token)
{
    const auto* entry = findTemplate (token);
    return entry != nullptr ? juce::String (entry->title) : "Thesis Figure - " + token;
}

juce::String JobRunner::thesisTemplateNote (const juce::String& token)
{
    const auto* entry = findTemplate (token);
    return entry != nullptr ? entry->note : kGenericNote;
}
} // namespace orbantis::audio_doctor
