// The figure record of a thesis figure request: its sources, title and view settings read
// from the request alone over the job's, and the template-specific adjustments.
#include "JobTestSupport.h"

namespace orbantis::test
{
namespace
{
using audio_doctor::FigureData;

// A runner over the job text with all six sources present (empty assets).
std::unique_ptr<JobRunner> makeRunnerWithSources (const juce::String& jobText)
{
    auto runner = makeRunnerFor (jobText);

    // Each slot gets an asset of its own so that the tests can tell the sources apart by address;
    // the audio inside is never looked at. With all six loaded, a null in a figure record comes
    // from how the record was built and not from a source that was missing.
    for (auto* slot : { &runner->dryA, &runner->dryB, &runner->dryC, &runner->wetA, &runner->wetB, &runner->wetC })
        *slot = std::make_unique<Asset>();

    return runner;
}

FigureData thesisData (const JobRunner& runner, const juce::String& requestJson, const juce::String& token)
{
    // fromString also takes a bare JSON value, where JSON::parse accepts just objects and arrays,
    // so a request can be a quoted word such as "fire" as well as an object.
    return runner.makeThesisFigureData (juce::JSON::fromString (requestJson), token);
}

TEST (JobThesisFigureData, SourcesComeFromTheRequestsArrayOrObjectOverTheDisplaySlots)
{
    const auto runner = makeRunnerWithSources ("{}");
    // Places that a request leaves open, or fills with an unknown id, fall back to this list place
    // by place.
    runner->displaySlots = { "dryA", "wetA", "dryC" };

    // In the second case "plugin a" is read as wetA, "nosuch" leaves the third place at dryC, and
    // the fourth item dryB does not move up to replace it. Inside an object "source1" beats "a". A
    // "source2" beside the sources object beats the one inside it, yet a sources array beats a
    // "source1" beside it. A sources member that is a text is passed over, and a null one lets
    // "slots" be read.
    const std::pair<const char*, const char*> cases[] = {
        { R"("layering")", "dryA,wetA,dryC" },
        { R"({"sources": ["wetB", "plugin a", "nosuch", "dryB"]})", "wetB,wetA,dryC" },
        { R"({"slots": ["dry b"]})", "dryB,wetA,dryC" },
        { R"({"sources": {"a": "dryB", "source1": "dryC", "c": "wetC"}})", "dryC,wetA,wetC" },
        { R"({"sources": {"source2": "dryB"}, "source2": "wetC"})", "dryA,wetC,dryC" },
        { R"({"sources": ["wetB"], "source1": "dryC"})", "wetB,wetA,dryC" },
        { R"({"sources": "wetB", "source3": "WET-C"})", "dryA,wetA,wetC" },
        { R"({"sources": null, "slots": {"b": "dryB"}})", "dryA,dryB,dryC" },
    };

    for (const auto& [request, ids] : cases)
    {
        SCOPED_TRACE (request);
        const auto expected = juce::StringArray::fromTokens (ids, ",", {});
        const auto parsed = juce::JSON::fromString (request);
        const auto found = runner->getThesisSourceIds (parsed);
        EXPECT_EQ (juce::StringArray (found.data(), 3), expected);

        // The record shows those sources under their labels; slot 4 stays empty.
        const auto data = runner->makeThesisFigureData (parsed, "layering_spectrum");
        EXPECT_EQ (data.dry, runner->getAssetById (expected[0]));
        // The record's fields are named by place, not by source: the third source lands in wetB
        // whatever its id. For "dryC,wetA,wetC" the field wetB therefore points at the runner's
        // wetC.
        EXPECT_EQ (data.wetB, runner->getAssetById (expected[2]));
        EXPECT_EQ (data.wetALabel, JobRunner::labelForSourceId (expected[1]));
        // The runner does have a wetC loaded, so the null shows that this template leaves the
        // fourth place out; its label is filled in all the same.
        EXPECT_EQ (data.wetC, nullptr);
        EXPECT_EQ (data.wetCLabel, "WET C");
    }
}

TEST (JobThesisFigureData, TimeDirectionWordsAndTheJobsValue)
{
    // Each case holds the job, the request and the expected direction. "auto" in any letter case
    // takes the job's value, so it gives true over a job with true and false over an empty job.
    // Words are trimmed (" yes "), the text "2" and an empty object count as true, and "maybe"
    // over an empty job gives false. timeReversed beats reverseTime even when written after it,
    // but a null timeReversed is passed over.
    const std::tuple<const char*, const char*, bool> cases[] = {
        { R"({"terrainTimeReversed": true})", R"({"terrainTimeReversed": "flip"})", true },
        { R"({"terrainTimeReversed": true})", R"({"terrainTimeReversed": "forward"})", false },
        { R"({"terrainTimeReversed": true})", R"({"terrainTimeReversed": "Auto"})", true },
        { R"({})", R"({"terrainTimeReversed": "auto"})", false },
        { R"({})", R"({"terrainTimeReversed": " yes "})", true },
        { R"({})", R"({"terrainTimeReversed": "2"})", true },
        { R"({})", R"({"terrainTimeReversed": "maybe"})", false },
        { R"({})", R"({"terrainTimeReversed": {}})", true },
        { R"({"export": {"reverseTime": true}})", R"({})", true },
        { R"({"export": {"reverseTime": true}})", R"("material_fire")", true },
        { R"({})", R"({"reverseTime": "reversed", "timeReversed": "normal"})", false },
        { R"({})", R"({"timeReversed": null, "reverseTime": "flip_time"})", true },
    };

    for (const auto& [job, request, reversed] : cases)
    {
        SCOPED_TRACE (juce::String (job) + " " + request);
        const auto runner = makeRunnerFor (job);
        EXPECT_EQ (thesisData (*runner, request, "material_fire").terrainTimeReversed, reversed);
    }
}

TEST (JobThesisFigureData, RequestKeysBeatTheJobsAndTheLaterKeyOfAChainWins)
{
    // processingNote stands at the root and in "export" with different texts, so the checks show
    // which one is read.
    const auto runner = makeRunnerWithSources (R"({"processingNote": "job note", "crystalYawRadians": 1.5,
        "export": {"terrainCamera": "front_high", "spatialWindow": "tail", "timePosition": 3, "sharedScale": false,
                   "processingNote": "export note", "bandHighlight": {"activeBands": ["low"]}}})");

    // A text request: the job's settings and the template's own title.
    const auto plain = thesisData (*runner, R"("spatial image")", "spatial_impression");
    EXPECT_EQ (plain.kind, audio_doctor::spatialImpressionFigure);
    EXPECT_EQ (plain.viewToken, "Thesis Figure - Spatial Image");
    EXPECT_EQ (plain.processingNote, "job note");
    EXPECT_EQ (plain.terrainCamera, audio_doctor::frontHighCamera);
    EXPECT_FLOAT_EQ (plain.crystalYawRadians, 1.5f);
    // Neither the job nor this request gives a pitch, so this is the default.
    EXPECT_FLOAT_EQ (plain.crystalPitchRadians, 0.54f);
    EXPECT_EQ (plain.spatialWindow, audio_doctor::tailSpatialWindow);
    EXPECT_FLOAT_EQ (plain.spatialTimePositionSeconds, 3.0f);
    // An edge of the window that nobody gave reads as -1.
    EXPECT_FLOAT_EQ (plain.windowStartSeconds, -1.0f);
    EXPECT_FLOAT_EQ (plain.windowEndSeconds, -1.0f);
    EXPECT_FALSE (plain.sharedScale);
    // A bandHighlight object without an "enabled" member counts as switched on.
    EXPECT_TRUE (plain.bandHighlight.enabled);

    // Several settings are given here under two names with different values, to fix which name
    // wins: crystalYawRadians (-0.2) over cameraYaw (0.3), timeWindow over window, and
    // spatialTimePositionSeconds (0.25) over timePosition (1). The names given alone, such as
    // pitch and startSeconds, must reach the same fields.
    const auto own = thesisData (*runner, R"({"title": "Kick", "processingNote": "mine", "terrainCamera": "side_low",
        "cameraYaw": 0.3, "crystalYawRadians": -0.2, "pitch": 0.1, "timeWindow": "attack", "window": "body",
        "timePosition": 1, "spatialTimePositionSeconds": 0.25, "startSeconds": 0.5, "spatialWindowEndSeconds": 1.25,
        "sharedScale": true, "bandHighlight": {"enabled": false}})", "spatial_impression");
    EXPECT_EQ (own.viewToken, "Kick");
    EXPECT_EQ (own.processingNote, "mine");
    EXPECT_EQ (own.terrainCamera, audio_doctor::sideLowCamera);
    EXPECT_FLOAT_EQ (own.crystalYawRadians, -0.2f);
    EXPECT_FLOAT_EQ (own.crystalPitchRadians, 0.1f);
    EXPECT_EQ (own.spatialWindow, audio_doctor::attackSpatialWindow);
    EXPECT_FLOAT_EQ (own.spatialTimePositionSeconds, 0.25f);
    EXPECT_FLOAT_EQ (own.windowStartSeconds, 0.5f);
    EXPECT_FLOAT_EQ (own.windowEndSeconds, 1.25f);
    EXPECT_TRUE (own.sharedScale);
    EXPECT_FALSE (own.bandHighlight.enabled);

    // The request is read alone: an "export" object inside it means nothing.
    const auto nested = thesisData (*runner, R"({"export": {"terrainCamera": "side_high"}})", "spatial_heatmap");
    // front_high is the job's camera; had the nested object been read, this would be the side_high
    // one.
    EXPECT_EQ (nested.terrainCamera, audio_doctor::frontHighCamera);

    // Without a root note there is none; the export note is not the thesis figures'.
    const auto noRootNote = makeRunnerFor (R"({"export": {"processingNote": "export note"}})");
    EXPECT_EQ (thesisData (*noRootNote, R"("fire")", "material_fire").processingNote, "");
}

TEST (JobThesisFigureData, TemplatesAdjustTheLayerFitAndGroupDelayRecords)
{
    // The job names two stems and a bounce, so a request that brings its own object can be seen to
    // drop the bounce too.
    const auto runner = makeRunnerWithSources (R"({"layerFitFusion": {"sources": ["dryB", "dryC"], "bounce": "wetC"}})");

    // The dodecahedron draws 24 bands; its request's own layer-fit object wins as a whole.
    const auto crystal = thesisData (*runner, R"({"template": "dodecahedron", "maskingFusion": {"sourceA": "wetB"}})",
                                     "dodecahedron_crystal");
    EXPECT_EQ (crystal.kind, audio_doctor::layerFitFusionFigure);
    EXPECT_EQ (crystal.maskingFusion.figureType, "dodecahedron_crystal");
    EXPECT_EQ (crystal.maskingFusion.preferredBandCount, 24);
    EXPECT_EQ (crystal.layerFitMode, "dodecahedron_crystal");
    EXPECT_EQ (crystal.layerFitStems[0], runner->wetB.get());
    EXPECT_EQ (crystal.layerFitStemLabels[0], "WET B");
    // The request's object names no bounce, and the job's wetC is not merged into it, so the
    // bounce has to be made from the stems.
    EXPECT_TRUE (crystal.layerFitAutoBounce);
    EXPECT_EQ (crystal.layerFitBounceLabel, "Auto Bounce Selected Stems");

    const auto layerFit = thesisData (*runner, R"("layer fit")", "layer_fit_fusion");
    EXPECT_EQ (layerFit.maskingFusion.figureType, "critical_band_terrain");
    // Without an object in the request the job's applies: dryB and dryC fill the first two stems
    // and the third stays null.
    EXPECT_EQ (layerFit.layerFitStems[1], runner->dryC.get());
    EXPECT_EQ (layerFit.layerFitStems[2], nullptr);
    EXPECT_EQ (layerFit.layerFitBounce, runner->wetC.get());
    EXPECT_EQ (layerFit.layerFitBounceLabel, "WET C");
    EXPECT_FALSE (layerFit.layerFitAutoBounce);

    // The group-delay combination shows DRY A and every wet source, whatever the request names.
    const auto combo = thesisData (*runner, R"({"sources": ["dryB", "dryC", "wetA"]})", "group_delay_combo");
    EXPECT_EQ (combo.kind, audio_doctor::groupDelayComboFigure);
    // Gathered into arrays so that one comparison covers the four places and a swap of two sources
    // is seen.
    const std::array<const Asset*, 4> shown { combo.dry, combo.wetA, combo.wetB, combo.wetC };
    const std::array<const Asset*, 4> wanted { runner->dryA.get(), runner->wetA.get(), runner->wetB.get(),
                                               runner->wetC.get() };
    EXPECT_EQ (shown, wanted);
    EXPECT_EQ (combo.dryLabel + "," + combo.wetALabel + "," + combo.wetBLabel + "," + combo.wetCLabel,
               "DRY A,WET A,WET B,WET C");

    // A pass-through word draws the spectrum overlay under its own title.
    const auto waveform = thesisData (*runner, R"("waveform")", "waveform");
    EXPECT_EQ (waveform.kind, audio_doctor::spectrumOverlayFigure);
    EXPECT_EQ (waveform.viewToken, "Thesis Figure - waveform");
}
} // namespace
} // namespace orbantis::test
