// The thesis template vocabulary: the words of a request and their canonical token, and
// each canonical token's kind, title and note.
#include "JobTestSupport.h"

namespace orbantis::test
{
namespace
{
// Expected note of the three rows below that have no wording of their own: harmonic_fusion,
// layering_spectrum and waveform.
constexpr const char* kGenericNote = "Template is rendered from Audio Doctor analysis curves and linked CSV data.";

// Requests overlap in their words, so the table fixes which rule wins as well as which words are
// known. A change to the order of the rules in canonicalThesisTemplate shows up here as a changed
// token.
TEST (JobThesisTemplates, RequestWordsGiveTheirCanonicalToken)
{
    // Each request is JSON text: a bare string, an object with a template member, or a number.
    // Pairs of rows hold the precedence: "spatial" gives the heatmap but "spatial image" the
    // impression, and "fusion" gives harmonic_fusion but "fit fusion" layer_fit_fusion. An empty
    // or blank name falls back to layering_spectrum, while the number 7 is kept as its own text.
    const std::pair<const char*, const char*> cases[] = {
        { R"("fire")", "material_fire" },
        { R"({"template": "Group-Delay"})", "group_delay_combo" },
        { R"({"template": ""})", "layering_spectrum" },
        { R"("  ")", "layering_spectrum" },
        { R"({"template": "spatial image"})", "spatial_impression" },
        { R"({"template": "spatial"})", "spatial_heatmap" },
        { R"({"template": "2.5D reverb"})", "spatial_heatmap" }, // before the reverb rule
        { R"({"template": "reverb"})", "reverb_space_combo" },
        { R"({"template": "layer_fit_spatial_image"})", "layer_fit_fusion" },
        { R"({"template": "fire+water"})", "material_water" },    // electric, then water, then fire
        { R"({"template": "Material Spark"})", "material_electric" },
        { R"({"template": "material"})", "material_signature" },
        { R"({"template": "Dodecahedron-Crystal"})", "dodecahedron_crystal" },
        { R"({"template": "overlap_fusion"})", "masking_fusion" },
        { R"({"template": "LCR"})", "spatial_impression" },
        { R"({"template": "kick tail"})", "cst_spectrogram" },
        { R"({"template": "ducking"})", "dynamics_apparent_ducking" },
        { R"({"template": "time-frequency terrain"})", "layer_fit_fusion" },
        { R"({"template": "stereo width"})", "spatial_heatmap" },
        { R"({"template": "critical band crystal"})", "layer_fit_fusion" },
        { R"({"template": "fit fusion"})", "layer_fit_fusion" },
        { R"({"template": "fusion"})", "harmonic_fusion" },
        { R"({"template": "harmonic"})", "harmonic_fusion" },
        { R"({"template": "Layering"})", "layering_spectrum" },
        { R"({"template": " Waveform "})", "waveform" },
        { R"(7)", "7" },
    };

    // fromString also accepts bare JSON values such as "fire" or 7, which JSON::parse would turn
    // down because it takes objects and arrays.
    for (const auto& [request, token] : cases)
        EXPECT_EQ (JobRunner::canonicalThesisTemplate (juce::JSON::fromString (request)), token) << request;

    // An object without a template is named by its JSON text, the same in every run.
    const auto nameless = juce::JSON::parse (R"({"title": "X"})");
    // The name is the one-line JSON text {"title": "X"} in lower case with its space turned into
    // an underscore; braces, quotes and colon stay. So a template member that is absent does not
    // fall back to layering_spectrum as an empty one does.
    EXPECT_EQ (JobRunner::canonicalThesisTemplate (nameless), "{\"title\":_\"x\"}");
}

// The table is written out by hand and not read from the runner, so a new token is covered once it
// has a row here. Kind, title and note come from three separate lookups, which have to be kept in
// step with each other.
TEST (JobThesisTemplates, EachCanonicalTokenHasItsKindTitleAndNote)
{
    // One note for the four material tokens; their rows differ in token and title alone.
    const auto material = "Material signature uses the 2.5D spectrogram terrain projection to show time-frequency "
                          "energy texture; it is an offline visual summary, not a material classifier.";
    // Shared by masking_fusion and layer_fit_fusion. These two also have the same kind and title,
    // so the token is the one thing that tells them apart.
    const auto layerFit = "Layer Fit/Fusion is an approximate critical-band overlap and bounce-delta proxy. It "
                          "visualizes stem overlap, dominance, and fitted bounce behavior; it is not a measured "
                          "psychoacoustic threshold.";

    struct Case
    {
        const char* token;
        // The number behind the view that thesisFigureViewForToken returns. It is held as a plain
        // number so that renumbering the views fails the test. Several tokens can share one: 12
        // serves the spatial heatmap and the four materials.
        int kind;
        const char* title;
        const char* note;
    };

    const Case cases[] = {
        { "cst_spectrogram", 7, "Thesis Figure - CST Spectrogram",
          "Stage markers come from the generated signal spec or imported metadata when available." },
        { "group_delay_combo", 9, "Thesis Figure - Group Delay Combo",
          "Group-delay summary ignores bins more than 45 dB below the selected spectrum peak." },
        { "dynamics_apparent_ducking", 11, "Thesis Figure - Dynamics Apparent Ducking",
          "Apparent attenuation is target RMS minus reference RMS; it is not plugin-internal gain reduction." },
        { "reverb_space_combo", 10, "Thesis Figure - Reverb Space Combo",
          "Direct and early windows are onset-aware; estimated RT60 is derived from RT30 or RT20." },
        { "harmonic_fusion", 8, "Thesis Figure - Harmonic Fusion", kGenericNote },
        { "layering_spectrum", 6, "Thesis Figure - Layering Spectrum", kGenericNote },
        { "spatial_heatmap", 12, "Thesis Figure - Spatial Energy Terrain",
          "Spatial width is derived from local Side/Mid ratio, L/R correlation, and L/R balance; the figure is a 2.5D "
          "terrain projection, not a plugin-internal meter." },
        { "spatial_impression", 13, "Thesis Figure - Spatial Image",
          "Spatial image integrates the selected time window into L-C-R by frequency energy using L/R balance, "
          "Side/Mid ratio, and correlation; it is a stereo-derived impression, not a multichannel bus meter." },
        { "material_fire", 12, "Material Signature - Fire", material },
        { "material_electric", 12, "Material Signature - Electric", material },
        { "material_water", 12, "Material Signature - Water", material },
        { "material_signature", 12, "Material Signature - 2.5D", material },
        { "dodecahedron_crystal", 14, "Thesis Figure - Dodecahedron Crystal",
          "Dodecahedron crystal groups 24 critical bands into 12 pentagonal faces. Each face is split into five "
          "triangular wedges: the stronger band receives three wedges, the weaker band receives two, and wedge height "
          "is driven directly by that band's signal energy. It is a signal-energy proxy, not a measured "
          "psychoacoustic threshold." },
        { "masking_fusion", 14, "Thesis Figure - Layer Fit / Fusion", layerFit },
        { "layer_fit_fusion", 14, "Thesis Figure - Layer Fit / Fusion", layerFit },
        { "waveform", 0, "Thesis Figure - waveform", kGenericNote },
    };

    // Feeding the token back in guards against the word rules catching it again: layer_fit_fusion
    // and masking_fusion both contain "fusion", yet must not turn into harmonic_fusion.
    for (const auto& c : cases)
    {
        // The checks below do not print the token, so the trace tells which row failed.
        SCOPED_TRACE (c.token);
        // A canonical token names itself.
        EXPECT_EQ (JobRunner::canonicalThesisTemplate (juce::String (c.token)), c.token);
        EXPECT_EQ ((int) JobRunner::thesisFigureViewForToken (c.token), c.kind);
        EXPECT_EQ (JobRunner::thesisTemplateTitle (c.token), c.title);
        EXPECT_EQ (JobRunner::thesisTemplateNote (c.token), c.note);
    }
}
} // namespace
} // namespace orbantis::test
