// The entry of a thesis figure: its keys in order for each kind, its source items, the
// shared heat-map scale, the spatial window forms and the layer-fit block with its note.
#include "JobTestSupport.h"

namespace orbantis::test
{
namespace
{
using audio_doctor::FigureData;

// A loaded source of a second of silence at the rate.
std::unique_ptr<Asset> makeSource (const juce::String& name, double sampleRate)
{
    auto asset = std::make_unique<Asset>();
    asset->name = name;
    asset->sourcePath = "generated:" + name;
    asset->sampleRate = sampleRate;
    // The sample count equals the rate, so 44100 Hz gives 44100 samples and sources at different
    // rates still last one second. setSize leaves new memory undefined, which is why the buffer is
    // cleared afterwards.
    asset->buffer.setSize (2, (int) sampleRate);
    asset->buffer.clear();
    return asset;
}

void giveHeatmap (Asset& asset, float floorDb, float ceilingDb)
{
    // The scale counts a heat map by this flag; floor and ceiling set without it are ignored,
    // which the shared scale test relies on for its third source.
    asset.spatialHeatmap.metrics.valid = true;
    asset.spatialHeatmap.metrics.floorDb = floorDb;
    asset.spatialHeatmap.metrics.ceilingDb = ceilingDb;
}

class JobThesisFigureEntries : public ::testing::Test
{
protected:
    // Takes the path from request to entry without drawing a picture: the request becomes a
    // record, applyVariant may then change that record, and the entry is written from the record
    // and the request together. The index 7 and the file path are fixed values that simply have to
    // come out in the entry.
    juce::var entryFor (const juce::String& requestJson, const juce::String& token, const juce::String& windowName = {},
                        std::function<void (FigureData&)> applyVariant = {})
    {
        const auto request = juce::JSON::fromString (requestJson);
        auto data = runner->makeThesisFigureData (request, token);

        if (applyVariant)
            applyVariant (data);

        // The minimum size is passed as the size asked for; the tests in this suite look at the
        // palette but not at width or height.
        const auto style = runner->getFigureStyle ("ui_dark", JobRunner::kThesisFigureMinimumWidth,
                                                   JobRunner::kThesisFigureMinimumHeight);
        return runner->writeThesisFigureEntry (7, token, data, "/run/figures/x.png", style, request, windowName);
    }

    // GoogleTest builds a new fixture for each test, so sources loaded into this runner do not
    // reach the next test.
    std::unique_ptr<JobRunner> runner = makeRunnerFor ("{}");
};

TEST_F (JobThesisFigureEntries, KeysFollowTheKindOfTheFigure)
{
    runner->dryA = makeSource ("a", 48000.0);
    runner->wetA = makeSource ("b", 48000.0);
    // One valid heat map among the sources is enough for the scale keys to appear; the second
    // source is loaded but has none.
    giveHeatmap (*runner->dryA, -80.0f, -10.0f);

    // The joined text fixes the order of the keys as well as their presence. Switching the shared
    // scale off removes both scale keys, and an own note adds processingNote before the notes. A
    // fire entry ignores window and time members, while a spatial impression ignores the time
    // direction and writes its window even when none was asked for. The masking figure carries its
    // block under two names.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        { R"("layering")", "layering_spectrum",
          "index,template,viewToken,path,preset,palette,width,height,sources,sharedScale,scaleMinDb,scaleMaxDb,notes" },
        { R"({"sharedScale": false, "processingNote": "EQ"})", "layering_spectrum",
          "index,template,viewToken,path,preset,palette,width,height,sources,sharedScale,processingNote,notes" },
        { R"({"bandHighlight": {}, "startSeconds": 0.5, "endSeconds": 1.25, "timePosition": 2})", "material_fire",
          "index,template,viewToken,path,preset,palette,width,height,sources,sharedScale,scaleMinDb,scaleMaxDb,"
          "bandHighlight,terrainCamera,terrainTimeReversed,notes" },
        { R"({"terrainTimeReversed": true})", "spatial_impression",
          "index,template,viewToken,path,preset,palette,width,height,sources,sharedScale,scaleMinDb,scaleMaxDb,"
          "terrainCamera,spatialWindow,notes" },
        { R"("masking")", "masking_fusion",
          "index,template,viewToken,path,preset,palette,width,height,sources,sharedScale,scaleMinDb,scaleMaxDb,"
          "layerFitFusion,maskingFusion,notes" },
    };

    for (const auto& [request, token, keys] : cases)
    {
        SCOPED_TRACE (token);
        const auto entry = entryFor (request, token);
        EXPECT_EQ (keysOf (entry).joinIntoString (","), keys);
        EXPECT_EQ ((int) entry["index"], 7);
        EXPECT_EQ (entry["template"].toString(), token);
        // None of these requests has a title, so the template's own is expected.
        EXPECT_EQ (entry["viewToken"].toString(), JobRunner::thesisTemplateTitle (token));
        EXPECT_EQ (entry["palette"].toString(), "ui_dark");
        EXPECT_EQ (entry["notes"].toString(), JobRunner::thesisTemplateNote (token));
    }

    // The camera and direction as the figure was drawn.
    const auto heatmap = entryFor (R"({"terrainCamera": "side high"})", "spatial_heatmap", {},
                                   [] (FigureData& data) { data.terrainTimeReversed = true; });
    EXPECT_EQ (heatmap["terrainCamera"].toString(), "side_high");
    EXPECT_TRUE ((bool) heatmap["terrainTimeReversed"]);
}

TEST_F (JobThesisFigureEntries, SourceItemsCarryTheSourcesAndTheirIdentities)
{
    // A source made by generateSignal carries an identity of its own, which the hash check below
    // needs; makeSource sets no more than a name, a path, a rate and a silent buffer.
    runner->dryA = std::make_unique<Asset> (
        JobRunner::generateSignal (juce::JSON::parse (R"({"type": "sine", "seconds": 0.2})")));
    runner->wetB = makeSource ("wet", 48000.0);

    // Display slots dryA, wetA (not loaded), wetB; no fourth item without WET C.
    const auto entry = entryFor (R"("layering")", "layering_spectrum");
    const auto* sources = entry["sources"].getArray();
    // getArray returns null for anything but an array, so the test has to stop here before the
    // pointer is used. The size check below guards the indexing in the same way.
    ASSERT_NE (sources, nullptr);
    ASSERT_EQ (sources->size(), 3);
    EXPECT_EQ (keysOf ((*sources)[0]).joinIntoString (","),
               "slot,source,label,hasAsset,assetName,sourceType,sourcePath,sourceHash");
    EXPECT_EQ ((*sources)[0]["source"].toString(), "dryA");
    EXPECT_EQ ((*sources)[0]["label"].toString(), "DRY A");
    EXPECT_EQ ((*sources)[0]["sourceType"].toString(), "generated");
    EXPECT_TRUE ((*sources)[0]["sourceHash"].toString().startsWith ("generated-fnv1a64:"));
    // A place without a loaded source keeps its item, cut down to four keys, so the numbering of
    // the places after it does not shift.
    EXPECT_EQ (keysOf ((*sources)[1]).joinIntoString (","), "slot,source,label,hasAsset");
    EXPECT_EQ ((int) (*sources)[1]["slot"], 2);
    EXPECT_FALSE ((bool) (*sources)[1]["hasAsset"]);
    EXPECT_EQ ((*sources)[2]["assetName"].toString(), "wet");

    // The group-delay combination lists WET C as slot 4 once it is loaded.
    runner->wetC = makeSource ("third", 48000.0);
    // The request asks for dryB, yet the combination keeps its fixed sources, so the first item is
    // still dryA.
    const auto combo = entryFor (R"({"sources": ["dryB"]})", "group_delay_combo");
    ASSERT_EQ (combo["sources"].size(), 4);
    const auto fourth = combo["sources"][3];
    EXPECT_EQ ((int) fourth["slot"], 4);
    EXPECT_EQ (fourth["source"].toString(), "wetC");
    EXPECT_EQ (fourth["label"].toString(), "WET C");
    EXPECT_EQ (fourth["assetName"].toString(), "third");
    EXPECT_EQ (combo["sources"][0]["source"].toString(), "dryA");
}

TEST_F (JobThesisFigureEntries, SharedScaleSpansTheHeatMapsOfTheFirstThreeSources)
{
    runner->dryA = makeSource ("a", 48000.0);
    runner->wetA = makeSource ("b", 48000.0);
    runner->wetB = makeSource ("c", 48000.0);
    runner->wetC = makeSource ("d", 48000.0);
    // The lowest floor and the highest ceiling are taken separately: -90 comes from the first
    // source and -3 from the second, giving a span that neither has alone. The -200 would show up
    // if the valid flag were ignored, and -120 or 0 if the fourth source were counted.
    giveHeatmap (*runner->dryA, -90.0f, -6.0f);
    giveHeatmap (*runner->wetA, -84.0f, -3.0f);
    runner->wetB->spatialHeatmap.metrics.floorDb = -200.0f; // not valid: not counted
    giveHeatmap (*runner->wetC, -120.0f, 0.0f);              // slot 4 of the group-delay figure: not counted

    for (const auto* token : { "spatial_heatmap", "group_delay_combo" })
    {
        SCOPED_TRACE (token);
        const auto entry = entryFor ("{}", token);
        const auto keys = keysOf (entry);
        EXPECT_EQ (keys[keys.indexOf ("sharedScale") + 1], "scaleMinDb");
        EXPECT_EQ (keys[keys.indexOf ("sharedScale") + 2], "scaleMaxDb");
        EXPECT_EQ ((double) entry["scaleMinDb"], -90.0);
        EXPECT_EQ ((double) entry["scaleMaxDb"], -3.0);
    }

    // Off, or with no valid heat map, there is no scale.
    EXPECT_FALSE (entryFor (R"({"sharedScale": false})", "spatial_heatmap").hasProperty ("scaleMinDb"));
    // That leaves wetC as the single valid heat map, and it is not among the figure's first three
    // sources. The entry still says that sharing is on, but has no numbers to give.
    runner->dryA->spatialHeatmap.metrics.valid = false;
    runner->wetA->spatialHeatmap.metrics.valid = false;
    const auto unscaled = entryFor ("{}", "spatial_heatmap");
    EXPECT_TRUE ((bool) unscaled["sharedScale"]);
    EXPECT_FALSE (unscaled.hasProperty ("scaleMinDb"));
}

TEST_F (JobThesisFigureEntries, SpatialImpressionCarriesExactlyOneWindowForm)
{
    struct Case
    {
        // The fields are the request, the window name handed to the entry, the expected window
        // keys and the expected spatialWindow text.
        const char* request;
        const char* windowName;
        const char* keys;
        const char* window;
    };

    // A range needs its end after its start. With 0.5 to 1.25 it is written under the given name,
    // or as "custom" without one, and the time position is dropped. With 1.25 to 1.25 there is no
    // range, so the time position is written alone. A plain window word is written in its standard
    // form, "decay" as "tail".
    const Case cases[] = {
        { R"({"startSeconds": 0.5, "endSeconds": 1.25, "timePosition": 2})", "hit",
          "spatialWindow,spatialWindowStartSeconds,spatialWindowEndSeconds", "hit" },
        { R"({"startSeconds": 0.5, "endSeconds": 1.25})", "",
          "spatialWindow,spatialWindowStartSeconds,spatialWindowEndSeconds", "custom" },
        { R"({"startSeconds": 1.25, "endSeconds": 1.25, "timePosition": 2})", "", "spatialTimePositionSeconds", "" },
        { R"({"spatialWindow": "decay"})", "", "spatialWindow", "tail" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request);
        const auto entry = entryFor (c.request, "spatial_impression", c.windowName);
        auto keys = keysOf (entry);
        // Cuts the keys up to and including terrainCamera, which every entry of this kind has
        // before its window; with the notes removed as well, the window keys are all that is left.
        keys.removeRange (0, keys.indexOf ("terrainCamera") + 1);
        keys.removeString ("notes");
        EXPECT_EQ (keys.joinIntoString (","), c.keys);
        // A missing key gives an empty text here, which is what the time position case expects.
        EXPECT_EQ (entry.getProperty ("spatialWindow", {}).toString(), c.window);
    }

    const auto range = entryFor (R"({"startSeconds": 0.5, "endSeconds": 1.25})", "spatial_impression", "hit");
    EXPECT_EQ ((double) range["spatialWindowStartSeconds"], 0.5);
    EXPECT_EQ ((double) range["spatialWindowEndSeconds"], 1.25);
    EXPECT_EQ ((double) entryFor (R"({"timePosition": 2})", "spatial_impression")["spatialTimePositionSeconds"], 2.0);
}

TEST_F (JobThesisFigureEntries, LayerFitBlockNotesAnAutoBounceOfStemsAtDifferentRates)
{
    runner->dryA = makeSource ("a", 48000.0);
    runner->dryB = makeSource ("b", 44100.0);
    runner->dryC = makeSource ("c", 48000.0);

    // Each case holds the request, whether a warning is due and the analysis rate. The first
    // loaded stem sets the rate, so swapping dryA and dryB moves it from 48000 to 44100. Stems at
    // equal rates need no warning, and neither does a figure with a given bounce, although its
    // stems differ.
    const std::tuple<const char*, bool, double> cases[] = {
        { R"({"layerFitFusion": {"sources": ["dryA", "dryB"]}})", true, 48000.0 },
        { R"({"layerFitFusion": {"sources": ["dryB", "dryA"]}})", true, 44100.0 },
        { R"({"layerFitFusion": {"sources": ["dryA", "dryC"]}})", false, 48000.0 },
        { R"({"layerFitFusion": {"sources": ["dryA", "dryB"], "bounce": "dryC"}})", false, 48000.0 },
        // No stem loaded: the rate of the figure's first source.
        { R"({"layerFitFusion": {"sources": ["wetA"]}, "sources": ["dryB"]})", false, 44100.0 },
    };

    for (const auto& [request, noted, rate] : cases)
    {
        SCOPED_TRACE (request);
        const auto entry = entryFor (request, "layer_fit_fusion");
        const auto block = entry["layerFitFusion"];
        EXPECT_EQ (block.hasProperty ("warning"), noted);
        EXPECT_EQ ((double) block["analysisSampleRate"], rate);
        // Compared as JSON text, because two vars that hold objects are equal only when they point
        // at the same object.
        EXPECT_EQ (juce::JSON::toString (entry["maskingFusion"]), juce::JSON::toString (block));
    }

    const auto noted = entryFor (R"({"layerFitFusion": {"sources": ["dryA", "dryB"]}})", "layer_fit_fusion");
    EXPECT_EQ (noted["layerFitFusion"]["warning"].toString(),
               "Auto Bounce note: selected stems have different sample rates; analysis resamples to the first valid "
               "stem sample rate before summing.");

    // The dodecahedron's crystal block follows the figure's camera and time.
    const auto crystal = entryFor (R"({"terrainCamera": "front_low", "timePosition": 2})", "dodecahedron_crystal");
    // The request has no layer-fit block of its own, so the camera and the time can reach this one
    // only from the figure's settings.
    const auto faces = crystal["layerFitFusion"]["dodecahedronCrystal"];
    EXPECT_EQ (faces["camera"]["preset"].toString(), "front_low");
    EXPECT_EQ ((double) faces["timeSeconds"], 2.0);
}
} // namespace
} // namespace orbantis::test
