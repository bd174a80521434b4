// A job's layer-fit / masking-fusion settings: stems, bounce, analysis settings and the
// layer-fit block of manifests.
#include "JobTestSupport.h"

namespace orbantis::test
{
namespace
{
using audio_doctor::MaskingFusionSettings;

// Joins the three stem ids with bars, so an empty slot still shows its place: "|wetB|" is a second
// stem with none before or after it. The view spec defaults to a void var, which leaves the job's
// own object in charge.
juce::String stemsOf (const juce::String& jobText, const juce::var& viewSpec = {})
{
    const auto stems = makeRunnerFor (jobText)->getMaskingFusionSources (viewSpec);
    return stems[0] + "|" + stems[1] + "|" + stems[2];
}

// The block as the manifest writes it for a job (48 kHz, no note, no time position).
juce::var blockFor (const juce::String& jobText, float timePosition = -1.0f)
{
    const auto runner = makeRunnerFor (jobText);
    const juce::var noViewSpec;
    auto* target = new juce::DynamicObject();
    // The var takes a counted reference to the raw object and frees it when the last one goes; it
    // also lets the checks below read the properties by name.
    const juce::var targetValue (target);
    target->setProperty ("before", 1);
    JobRunner::writeMaskingFusionProperties (*target, runner->getMaskingFusionSettings (noViewSpec),
                                             runner->getMaskingFusionSources (noViewSpec),
                                             runner->getLayerFitFusionBounceSource (noViewSpec), {}, 48000.0,
                                             timePosition, audio_doctor::frontLowCamera, 0.25f, -0.5f);
    EXPECT_EQ (keysOf (targetValue).joinIntoString (","), "before,layerFitFusion,maskingFusion");
    // Text is compared because two object vars are equal only when they hold the same object; the
    // text also covers the order of the keys.
    EXPECT_EQ (juce::JSON::toString (targetValue["layerFitFusion"]), juce::JSON::toString (targetValue["maskingFusion"]));
    return targetValue["layerFitFusion"];
}

TEST (JobLayerFitSettings, StemsComeFromTheDisplaySlotsUnlessTheObjectNamesThem)
{
    // An empty part means no stem in that slot. sourceA replaces only the first default, while
    // source1 or a sources list drops the other defaults too. List positions are kept, an unknown
    // source gives an empty slot even beside a valid slot name, and a fourth entry is ignored. Of
    // source2, stem2 and b, the last wins; mixSource fills the third slot. An empty stem3 names
    // nothing, and layerFitFusion hides maskingFusion, so the last row gives the defaults.
    const std::pair<const char*, const char*> cases[] = {
        { "{}", "dryA|wetA|wetB" },
        { R"({"layerFitFusion": {"sourceA": "dryB"}})", "dryB|wetA|wetB" },
        { R"({"layerFitFusion": {"source1": "plugina"}})", "wetA||" },
        { R"({"layerFitFusion": {"sources": ["", "wetB"]}})", "|wetB|" },
        { R"({"layerFitFusion": {"sources": "dryA"}})", "||" },
        { R"({"layerFitFusion": {"sources": [{"id": "Dry C"}, {"slot": "wet-c", "source": "nope"}, "dryB", "wetA"]}})",
          "dryC||dryB" },
        { R"({"layerFitFusion": {"sources": ["dryA"], "source2": "dryB", "stem2": "dryC", "b": "wetC"}})", "dryA|wetC|" },
        { R"({"maskingFusion": {"mixSource": "dryA"}})", "dryA|wetA|dryA" },
        { R"({"layerFitFusion": {"stem3": ""}, "maskingFusion": {"source1": "dryC"}})", "dryA|wetA|wetB" },
    };

    for (const auto& [text, stems] : cases)
        EXPECT_EQ (stemsOf (text), stems) << text;

    // A view entry's own object wins as a whole over the job's.
    EXPECT_EQ (stemsOf (R"({"layerFitFusion": {"source1": "dryB"}})",
                        juce::JSON::parse (R"({"maskingFusion": {"source2": "dryC"}})")),
               "|dryC|");
}

TEST (JobLayerFitSettings, BounceIsAutomaticUnlessItNamesASource)
{
    // An empty result stands for the automatic bounce. Automatic words and unknown names both lead
    // there, while case and outer spaces do not matter for a name. bounce beats mixSource and
    // bounceSource beats bounce, so a bounceSource of auto cancels the dryB before it.
    const std::pair<const char*, const char*> cases[] = {
        { "{}", "" },
        { R"({"layerFitFusion": {"bounce": "Linear-Sum"}})", "" },
        { R"({"layerFitFusion": {"bounce": "Auto Bounce"}})", "" },
        { R"({"layerFitFusion": {"bounce": "nosuch"}})", "" },
        { R"({"layerFitFusion": {"bounce": " Plugin C "}})", "wetC" },
        { R"({"layerFitFusion": {"mixSource": "dryA", "bounce": "dryB"}})", "dryB" },
        { R"({"layerFitFusion": {"bounce": "dryB", "bounceSource": "auto"}})", "" },
        { R"({"maskingFusion": {"mixSource": "dryA"}})", "dryA" },
    };

    for (const auto& [text, bounce] : cases)
        EXPECT_EQ (makeRunnerFor (text)->getLayerFitFusionBounceSource ({}), bounce) << text;
}

TEST (JobLayerFitSettings, SettingsReadTheirKeysOrTakeTheCrystalOfTheViews)
{
    const MaskingFusionSettings defaults;
    const auto plain = makeRunnerFor (R"({"views": ["reverb_space"]})")->getMaskingFusionSettings ({});
    EXPECT_EQ (plain.figureType, "critical_band_terrain");
    // 0 means that no count was asked for; the block writer turns it into 24 for the default
    // figure and scale, as BlockOfTheDefaults checks.
    EXPECT_EQ (plain.preferredBandCount, 0);
    EXPECT_EQ (plain.bandScale, "bark_24");

    // Without a layer-fit object the last crystal view decides.
    const auto crystal = makeRunnerFor (R"({"views": ["Dodecahedron-Crystal", "spectrum"], "bandScale": "log"})")
                             ->getMaskingFusionSettings ({});
    EXPECT_EQ (crystal.figureType, "dodecahedron_crystal");
    // The crystal comes with 24 bands and bark_24; the bandScale of log at the job's top level
    // does not change that.
    EXPECT_EQ (crystal.preferredBandCount, 24);
    EXPECT_EQ (crystal.bandScale, "bark_24");
    EXPECT_EQ (crystal.criticalBandMode, "bark_24");
    EXPECT_EQ (makeRunnerFor (R"({"views": ["dodecahedron", "critical band crystal"]})")->getMaskingFusionSettings ({}).figureType,
               "critical_band_crystal");

    // With one, its keys decide (later keys of a row win) and the views are not read.
    const auto read = makeRunnerFor (R"({"views": ["dodecahedron_crystal"], "layerFitFusion": {
        "figureType": "time_frequency_terrain", "criticalBandCount": 30, "preferredBandCount": 50.9,
        "bandScale": "erb", "frequencyScale": "log", "maskingModel": "simple", "integrationTimeMs": 80,
        "upwardSpread": false, "upwardSlopeDbPerBark": 5, "upwardSpreadSlopeDbPerBark": 7,
        "downwardSlopeDbPerBark": 20, "estimatedMaskedThreshold": true, "showPairwiseRisk": false}})")
                          ->getMaskingFusionSettings ({});
    EXPECT_EQ (read.figureType, "time_frequency_terrain");
    // preferredBandCount beats criticalBandCount, and its fraction is cut off, not rounded: 50.9
    // gives 50.
    EXPECT_EQ (read.preferredBandCount, 50);
    // frequencyScale beats bandScale, so log replaces erb, yet the mode below stays at bark_24.
    EXPECT_EQ (read.bandScale, "log");
    EXPECT_EQ (read.criticalBandMode, "bark_24");
    EXPECT_EQ (read.maskingModel, "simple");
    EXPECT_FLOAT_EQ (read.integrationTimeMs, 80.0f);
    EXPECT_FALSE (read.upwardSpread);
    // Both spellings are given and the longer one wins, 7 over 5; the downward slope below is
    // reached through its short key alone.
    EXPECT_FLOAT_EQ (read.upwardSpreadSlopeDbPerBark, 7.0f);
    EXPECT_FLOAT_EQ (read.downwardSpreadSlopeDbPerBark, 20.0f);
    EXPECT_FLOAT_EQ (read.dominanceThresholdDb, defaults.dominanceThresholdDb);
    EXPECT_TRUE (read.estimatedMaskedThreshold);
    EXPECT_FALSE (read.showPairwiseRisk);

    // An empty word names nothing and keeps what the keys before it gave (bark_24 by default),
    // where it gave erb_like before.
    const std::pair<const char*, const char*> emptyWords[] = {
        { R"({"layerFitFusion": {"bandScale": ""}})", "bark_24|critical_band_terrain" },
        { R"({"layerFitFusion": {"criticalBandScale": "log", "frequencyScale": " ", "figureType": ""}})", "log|critical_band_terrain" },
        { R"({"layerFitFusion": {"bandScale": "ERB-Like", "figureType": "Time Frequency Terrain"}})", "ERB-Like|time_frequency_terrain" },
    };

    for (const auto& [job, expected] : emptyWords)
    {
        // The settings keep a scale as it was written, such as ERB-Like, while a figure type is
        // already turned to its underscored form. A blank frequencyScale leaves the log that
        // criticalBandScale gave.
        const auto settings = makeRunnerFor (job)->getMaskingFusionSettings ({});
        EXPECT_EQ (settings.bandScale + "|" + settings.figureType, expected) << job;
    }

    // A band count beyond the int range is held to it before it becomes an int.
    EXPECT_EQ (makeRunnerFor (R"({"layerFitFusion": {"bandCount": 1e400}})")->getMaskingFusionSettings ({}).preferredBandCount,
               std::numeric_limits<int>::max());

    // A present object that is not an object gives the defaults.
    const auto notAnObject = makeRunnerFor (R"({"views": ["dodecahedron"], "maskingFusion": 3})")->getMaskingFusionSettings ({});
    // The 3 is of no use as an object but still counts as present, so the dodecahedron view is not
    // consulted. A null would count as missing, as the crystal test shows.
    EXPECT_EQ (notAnObject.figureType, "critical_band_terrain");
}

TEST (JobLayerFitSettings, BlockOfTheDefaults)
{
    const auto block = blockFor ("{}");

    // The text pins the exact order, so a key added to the writer must be added here at the same
    // place. No warning key appears, since blockFor passes an empty note.
    EXPECT_EQ (keysOf (block).joinIntoString (","),
               "mode,algorithmName,algorithmVersion,psychoacousticMode,sourceCount,sources,stemSources,source1,source2,"
               "source3,bounceSource,bounceSourceMode,bounceLengthPolicy,sampleRatePolicy,analysisSampleRate,figureType,"
               "bandScale,criticalBandScale,criticalBandMode,maskingModel,preferredBandCount,integrationTimeMs,"
               "dominanceThresholdDb,gateDbBelowPeak,upwardSpread,upwardSpreadWeight,upwardSpreadSlopeDbPerBark,"
               "downwardSpreadSlopeDbPerBark,maskingRiskRangeDb,interauralCoherenceWeight,estimatedMaskedThreshold,"
               "showPairwiseRisk,showDominantSource,showFusionTendency,overlay,boundaryNote");
    EXPECT_EQ ((int) block["sourceCount"], 3);
    EXPECT_EQ (block["bounceSource"].toString(), "auto_bounce_selected_stems");
    EXPECT_EQ (block["bounceSourceMode"].toString(), "auto_bounce_linear_sum");
    EXPECT_EQ (block["bounceLengthPolicy"].toString(), "max_selected_stem_length_zero_padded");
    EXPECT_EQ (block["bandScale"].toString(), "bark_24");
    EXPECT_EQ ((int) block["preferredBandCount"], 24);
    // The setting is a float widened to double, so the expected value takes the same path; 0.35f
    // becomes about 0.349999994 and would not equal 0.35.
    EXPECT_EQ ((double) block["upwardSpreadWeight"], (double) 0.35f);
    EXPECT_EQ (keysOf (block["overlay"]).joinIntoString (","),
               "selectedStemDisplay,timeFrequencyTerrain,spatialImage,criticalBandRiskOverlay,bandSoloGhostMode");
    EXPECT_EQ (block["boundaryNote"].toString(),
               "Approximate critical-band layer fit/fusion risk proxy; not a measured psychoacoustic threshold.");

    // A note is written only when there is one.
    juce::DynamicObject target;
    // The target is on the stack here, so it must not be wrapped in a var, which would delete it
    // when its last reference goes. The settings are the defaults, one stem is named, and the
    // bounce is a source of its own.
    JobRunner::writeMaskingFusionProperties (target, {}, { "dryA", "", "" }, "dryB", "rates differ", 44100.0, -1.0f,
                                             audio_doctor::diagonalCamera, 0.0f, 0.0f);
    const auto withNote = target.getProperty ("maskingFusion");
    EXPECT_EQ (withNote["warning"].toString(), "rates differ");
    EXPECT_EQ (keysOf (withNote).indexOf ("warning"), keysOf (withNote).indexOf ("analysisSampleRate") + 1);
    EXPECT_EQ ((double) withNote["analysisSampleRate"], 44100.0);
    EXPECT_EQ (withNote["bounceSourceMode"].toString(), "external_bounce_source");
    EXPECT_EQ (withNote["bounceLengthPolicy"].toString(), "external_bounce_source_duration");
}

TEST (JobLayerFitSettings, BlockStemsAndBandCounts)
{
    const auto single = blockFor (R"({"layerFitFusion": {"source1": "plugina"}})");
    EXPECT_EQ ((int) single["sourceCount"], 1);
    EXPECT_EQ (juce::JSON::toString (single["stemSources"], true), R"([{"slot": "Stem 1", "source": "wetA", "label": "WET A"}])");
    EXPECT_EQ (single["source1"].toString(), "wetA");
    EXPECT_EQ (single["source2"].toString(), "");

    const auto second = blockFor (R"({"layerFitFusion": {"sources": ["", "wetB"]}})");
    // The entry keeps its slot number although it is the only one. The plain sources list below
    // drops the gap, so only stemSources or the numbered keys tell where wetB stood.
    EXPECT_EQ (juce::JSON::toString (second["stemSources"], true), R"([{"slot": "Stem 2", "source": "wetB", "label": "WET B"}])");
    EXPECT_EQ (juce::JSON::toString (second["sources"], true), R"(["wetB"])");

    // A requested count is held to 12 to 72: 5 becomes 12 and 100 becomes 72, as do 1e300 and
    // 1e400, which no int can hold. Without a count, the terrain on a log scale takes 40. A
    // crystal overrides both scale and count, so erb with 50 still gives bark_24 with 24.
    const std::tuple<const char*, const char*, int> counts[] = {
        { R"({"bandScale": "log", "figureType": "time_frequency_terrain"})", "log_like", 40 },
        { R"({"bandScale": "erb", "bandCount": 100})", "erb_like", 72 },
        { R"({"bandScale": "erb", "bandCount": 5})", "erb_like", 12 },
        { R"({"bandScale": "erb", "bandCount": 1e300})", "erb_like", 72 },
        { R"({"bandScale": "erb", "bandCount": 1e400})", "erb_like", 72 },
        { R"({"bandScale": "erb", "figureType": "critical_band_crystal", "bandCount": 50})", "bark_24", 24 },
    };

    for (const auto& [layerFit, scale, bands] : counts)
    {
        SCOPED_TRACE (layerFit);
        const auto block = blockFor (juce::String (R"({"layerFitFusion": )") + layerFit + "}");
        EXPECT_EQ (block["bandScale"].toString(), scale);
        EXPECT_EQ (block["criticalBandScale"].toString(), scale);
        EXPECT_EQ ((int) block["preferredBandCount"], bands);
    }
}

TEST (JobLayerFitSettings, CrystalBlocksCarryTheirWindowAndCamera)
{
    const auto critical = blockFor (R"({"views": ["critical_band_crystal"]})", 2.0f);
    const auto crystal = critical["criticalBandCrystal"];
    ASSERT_TRUE (crystal.isObject());
    EXPECT_EQ ((int) crystal["bandCount"], 24);
    EXPECT_EQ ((double) crystal["timeSeconds"], 2.0);
    // At the default integration time the window reaches 0.04 s to either side of the position.
    EXPECT_NEAR ((double) crystal["windowStartSeconds"], 1.96, 1.0e-6);
    EXPECT_NEAR ((double) crystal["windowEndSeconds"], 2.04, 1.0e-6);
    EXPECT_EQ (crystal["camera"].toString(), "front_low");
    EXPECT_EQ (keysOf (critical).indexOf ("criticalBandCrystal"), keysOf (critical).indexOf ("overlay") + 1);

    // A longer integration widens the window; without a time position there is none.
    const auto slow = blockFor (R"({"layerFitFusion": {"figureType": "critical_band_crystal", "integrationTimeMs": 100}})",
                                0.05f)["criticalBandCrystal"];
    // At 100 ms the reach is 0.08 s: 0.05 - 0.08 would be negative and is held to 0, and 0.05 +
    // 0.08 gives 0.13.
    EXPECT_EQ ((double) slow["windowStartSeconds"], 0.0);
    EXPECT_NEAR ((double) slow["windowEndSeconds"], 0.13, 1.0e-6);
    EXPECT_FALSE (keysOf (blockFor (R"({"views": ["critical_band_crystal"]})")["criticalBandCrystal"]).contains ("windowStartSeconds"));

    // A null object counts as missing, so the view decides, unlike the 3 in the settings test.
    // Copying the inner var keeps its object alive after the temporary block is gone.
    const auto dodecahedron = blockFor (R"({"views": ["Dodecahedron-Crystal"], "layerFitFusion": null})")["dodecahedronCrystal"];
    ASSERT_TRUE (dodecahedron.isObject());
    EXPECT_EQ (dodecahedron["criticalBandGrouping"].toString(), "pairwise_24_to_12");
    EXPECT_EQ ((double) dodecahedron["timeSeconds"], -1.0);
    // This crystal records its camera as an object with the angles, where the critical-band one
    // writes just the preset's name.
    EXPECT_EQ (juce::JSON::toString (dodecahedron["camera"], true),
               R"({"preset": "front_low", "yaw": 0.25, "pitch": -0.5, "roll": 0})");
    EXPECT_EQ ((int) dodecahedron["selectedStems"].getArray()->size(), 3);
    EXPECT_EQ (dodecahedron["bounce"].toString(), "auto_bounce_selected_stems");
}
} // namespace
} // namespace orbantis::test
