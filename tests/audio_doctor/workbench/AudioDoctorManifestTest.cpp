// The export manifest's document: its keys in order for the views that change it, the time
// windows, the layer-fit block with its stems, bounce and crystal blocks, and the routing.
#include "WorkbenchTestSupport.h"

#include "audio_doctor/engine/OutputText.h"
#include "audio_doctor/engine/SingleLineJson.h"
#include "support/JsonKeys.h"

namespace orbantis::test
{
namespace
{
// Turns a JSON array into a list that can be compared with one equality check, order included. A
// value that is no array, such as a missing member, gives an empty list, so the comparison fails
// with a readable message instead of a crash.
juce::StringArray strings (const juce::var& array)
{
    juce::StringArray texts;

    if (const auto* elements = array.getArray())
        for (const auto& element : *elements)
            texts.add (element.toString());

    return texts;
}

// A source whose spatial heat map spans the duration, at the rate given.
std::unique_ptr<Asset> makeSpatialAsset (const juce::String& name, float durationSeconds, double sampleRate,
                                         int samples = 64)
{
    // The samples and the heat map are independent here: 64 samples at 48000 Hz last about 1.3 ms,
    // while the heat map claims the full duration. Passing 0 samples gives a source that has a
    // rate but no audio.
    auto asset = makeConstantAsset (name, samples, 0.1f, sampleRate);
    asset->sourcePath = "/sources/" + name + ".wav";
    asset->spatialHeatmap.metrics.valid = true;
    // This duration is the limit at which the time windows end. With 2.0 a window around 2.0 s
    // stops at 2.0, whatever the number of samples.
    asset->spatialHeatmap.metrics.durationSeconds = durationSeconds;
    return asset;
}

// A workbench with a fixed export clock and with helpers that choose a view and build its
// manifest, so that a test sets state on the content and reads the resulting document straight
// away.
struct ManifestFixture : WorkbenchFixture
{
    // Fixes the export time, as the real clock would give a different exportedAt on each run. JUCE
    // counts months from 0, so the 2 means March: 7 March 2025, 14:05:09.250 local time.
    ManifestFixture() { content->exportClock = [] { return juce::Time (2025, 2, 7, 14, 5, 9, 250, true); }; }

    juce::var manifest() { return content->makeManifest (juce::File ("/exports/a_Dark.png"), juce::File ("/exports/a_Light.png"), { "/exports/a_data/dry_x.csv" }); }

    // Both combos are set without notification, so no change callback runs and the manifest has to
    // follow from the selected ids alone. The figure is a layer-fit choice and matters to the
    // tests only together with view 8.
    void selectView (int view, int figure = 1)
    {
        content->layerFitFigureCombo.setSelectedId (figure, juce::dontSendNotification);
        content->viewCombo.setSelectedId (view, juce::dontSendNotification);
    }
};

// The end of the root object, the same in each key list expected here. String arrays compare in
// order, so moving a member in the manifest fails the tests just as dropping one does.
const juce::StringArray kAssetAndRoutingKeys { "frequencyRange", "dry", "dryA", "dryB", "dryC", "wetA", "wetB", "wetC",
                                               "displaySlots", "pluginA", "pluginB", "pluginC", "renderRouting" };

// Builds the expected root keys: the fixed head up to "view", then the members that the view adds,
// then the shared tail. With an empty list, "frequencyRange" follows "view" directly.
juce::StringArray rootKeys (std::initializer_list<const char*> viewKeys)
{
    juce::StringArray keys { "tool", "exportedAt", "darkFigurePath", "lightFigurePath", "dataFiles", "view" };

    for (const auto* key : viewKeys)
        keys.add (key);

    keys.addArray (kAssetAndRoutingKeys);
    return keys;
}

// The members that the spatial image view adds. The list's backing array lives as long as this
// namespace-scope object, so handing copies of the list to rootKeys is valid. The crystal figures
// spell their keys out, because they put more members after these.
const std::initializer_list<const char*> kTimeKeys { "terrainCamera", "spatialTimePositionSeconds",
                                                     "displayTimeStartSeconds", "displayTimeEndSeconds",
                                                     "analysisWindowStartSeconds", "analysisWindowEndSeconds" };
} // namespace

// Nothing is loaded or rendered, so this pins the defaults: the spectrum view without members of
// its own, the full frequency range, three display slots and controlled routing.
TEST (AudioDoctorManifest, FreshWorkbench)
{
    ManifestFixture fixture;
    const auto root = fixture.manifest();

    EXPECT_EQ (keysOf (root), rootKeys ({}));
    EXPECT_EQ (root["tool"].toString(), "ORBANTIS Audio Doctor");
    // The expected text comes from the same formatter and the same local time, so the test does
    // not depend on the machine's time zone. It checks that the export clock is used, not how the
    // format is spelled.
    EXPECT_EQ (root["exportedAt"].toString(), audio_doctor::formatLocalTimeIso8601 (juce::Time (2025, 2, 7, 14, 5, 9, 250, true)));
    EXPECT_EQ (root["view"].toString(), "spectrum");
    EXPECT_EQ (strings (root["dataFiles"]), juce::StringArray ("/exports/a_data/dry_x.csv"));
    EXPECT_EQ (keysOf (root["frequencyRange"]), juce::StringArray ("label", "minHz", "maxHz"));
    EXPECT_EQ (root["frequencyRange"]["label"].toString(), "20-20k");

    // An empty source slot is written as an object without keys, unlike an empty plug-in slot,
    // which is null. A reader of the manifest can therefore look up members of a source without
    // testing for null first.
    for (const auto* key : { "dry", "dryA", "dryB", "dryC", "wetA", "wetB", "wetC" })
        EXPECT_TRUE (root[key].isObject() && keysOf (root[key]).isEmpty()) << key;

    const std::array<std::pair<const char*, const char*>, 3> shown { { { "dryA", "DRY A" }, { "wetA", "WET A" }, { "wetB", "WET B" } } };

    for (int i = 0; i < 3; ++i)
    {
        const auto& item = root["displaySlots"][i];
        EXPECT_EQ (keysOf (item), juce::StringArray ("slot", "source", "label"));
        // Slots are numbered from 1 in the document but indexed from 0 in the array: element 0
        // says slot 1 and shows dryA.
        EXPECT_EQ ((int) item["slot"], i + 1);
        EXPECT_EQ (item["source"].toString(), shown[(size_t) i].first);
        EXPECT_EQ (item["label"].toString(), shown[(size_t) i].second);
    }

    // A missing member would read as void too. The root key list checked above proves that these
    // keys are present, so void here means a written null.
    for (const auto* key : { "pluginA", "pluginB", "pluginC" })
        EXPECT_TRUE (root[key].isVoid()) << key;

    const auto& routing = root["renderRouting"];
    EXPECT_EQ (keysOf (routing), juce::StringArray ("mode", "wetA", "wetB", "wetC"));
    EXPECT_EQ (routing["mode"].toString(), "controlled");

    // Controlled routing feeds DRY A to all three WETs. The input is named by its slot even though
    // nothing is loaded there, while inputNames holds names of loaded sources and so stays empty.
    for (const auto* key : { "wetA", "wetB", "wetC" })
    {
        const auto& route = routing[key];
        EXPECT_EQ (keysOf (route), juce::StringArray ({ "wet", "input", "rendered", "outputGainDb", "outputGainDisplay",
                                                        "inputs", "inputNames", "mixMode" }));
        EXPECT_EQ (route["input"].toString(), "DRY A");
        EXPECT_FALSE ((bool) route["rendered"]);
        EXPECT_EQ (strings (route["inputs"]), juce::StringArray ("DRY A"));
        EXPECT_EQ (route["inputNames"].size(), 0);
        EXPECT_EQ (route["mixMode"].toString(), "single_input_rendered");
    }

    // Unrendered plug-in slots are written as null.
    const auto text = audio_doctor::toSingleLineJson (root);
    EXPECT_TRUE (text.contains (R"("pluginA": null, "pluginB": null, "pluginC": null)")) << text;
}

// Goes through the views on one workbench and compares the complete key list after each change, so
// a member left over from the view before would show up as an extra key.
TEST (AudioDoctorManifest, ViewMembersFollowTheView)
{
    ManifestFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeSpatialAsset ("dry", 2.0f, 48000.0);

    fixture.selectView (5);
    // View 5 writes its camera and time direction only while the terrain projection is on.
    // Switching it off below brings the root back to the bare list although the view stays the
    // same.
    content.terrainProjectionEnabled = true;
    auto root = fixture.manifest();
    EXPECT_EQ (root["view"].toString(), "reverbSpace2_5D");
    EXPECT_EQ (keysOf (root), rootKeys ({ "terrainCamera", "terrainTimeReversed" }));
    EXPECT_EQ (root["terrainCamera"].toString(), "diagonal");

    content.terrainProjectionEnabled = false;
    EXPECT_EQ (keysOf (fixture.manifest()), rootKeys ({}));

    fixture.selectView (7);
    // Set to something other than the diagonal seen above, to show that the camera's current value
    // is written rather than a fixed name.
    content.terrainCamera = audio_doctor::sideLowCamera;
    root = fixture.manifest();
    EXPECT_EQ (root["view"].toString(), "spatialImage");
    EXPECT_EQ (keysOf (root), rootKeys (kTimeKeys));
    EXPECT_EQ (root["terrainCamera"].toString(), "side_low");

    // Layer fit without a time: no time members, a block without position or crystal.
    fixture.selectView (8, 2);
    root = fixture.manifest();
    EXPECT_EQ (keysOf (root), rootKeys ({ "layerFitFusion" }));
    // The list is exact, so it also proves what is absent: no position, no crystal block and, with
    // a single source loaded, no warning about sample rates.
    EXPECT_EQ (keysOf (root["layerFitFusion"]),
               juce::StringArray ({ "mode", "figureType", "bandScale", "criticalBandScale", "criticalBandMode",
                                    "maskingModel", "terrainCamera", "terrainTimeReversed", "bandMode", "overlay",
                                    "bounceSource", "bounceLabel", "bounceSourceMode", "bounceLengthPolicy",
                                    "sampleRatePolicy", "analysisSampleRate", "sourceCount", "sources", "stemSources",
                                    "boundaryNote" }));

    const auto& block = root["layerFitFusion"];
    EXPECT_EQ (block["figureType"].toString(), "terrain");
    EXPECT_EQ (block["bandScale"].toString(), "bark_24");
    EXPECT_EQ (block["criticalBandMode"].toString(), "bark_24");
    EXPECT_EQ (block["maskingModel"].toString(), "cross_band_bark_proxy");
    EXPECT_EQ (block["bandMode"].toString(), "Bands Off");
    EXPECT_EQ (block["bounceSource"].toString(), "auto_bounce_selected_stems");
    EXPECT_EQ (block["bounceLabel"].toString(), "Auto Bounce Selected Stems");
    EXPECT_EQ (block["bounceSourceMode"].toString(), "auto_bounce_linear_sum");
    EXPECT_EQ (block["bounceLengthPolicy"].toString(), "max_selected_stem_length_zero_padded");
    EXPECT_EQ (keysOf (block["overlay"]), juce::StringArray ({ "selectedStemDisplay", "timeFrequencyTerrain", "spatialImage",
                                                               "criticalBandRiskOverlay", "bandSoloGhostMode" }));
    EXPECT_EQ (block["boundaryNote"].toString(), "Critical-band overlap/fusion proxy; not a measured psychoacoustic threshold.");
}

// Figures 4 and 5 of the layer-fit view depend on a moment in time, so the time members come back
// to the root and the block gains one crystal object, a different one for each figure.
TEST (AudioDoctorManifest, CrystalFiguresAddTimeAndTheirBlock)
{
    ManifestFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeSpatialAsset ("dry", 2.0f, 44100.0);
    // Chosen closer to the start than half the 80 ms crystal window, so that the lower limit takes
    // effect: 0.02 - 0.04 would be -0.02.
    content.spatialTimePositionSeconds = 0.02f;

    fixture.selectView (8, 4);
    auto root = fixture.manifest();
    EXPECT_EQ (keysOf (root), rootKeys ({ "terrainCamera", "spatialTimePositionSeconds", "displayTimeStartSeconds",
                                          "displayTimeEndSeconds", "analysisWindowStartSeconds",
                                          "analysisWindowEndSeconds", "layerFitFusion" }));
    auto block = root["layerFitFusion"];
    // The position is a float in the workbench but a double in the document. Casting it back to
    // float lets it be compared within float precision.
    EXPECT_FLOAT_EQ ((float) (double) block["spatialTimePositionSeconds"], 0.02f);
    ASSERT_TRUE (block.hasProperty ("criticalBandCrystal"));
    auto crystal = block["criticalBandCrystal"];
    // Pins only the keys from timeSeconds onwards. The search is case sensitive, and if the key
    // were missing the result would be an empty string, which fails the comparison.
    EXPECT_EQ (keysOf (crystal).joinIntoString (",").fromFirstOccurrenceOf ("timeSeconds", true, false),
               "timeSeconds,windowStartSeconds,windowEndSeconds,camera");
    EXPECT_EQ (crystal["camera"].toString(), "diagonal");
    // A window of 80 ms about 20 ms, held at 0.
    EXPECT_FLOAT_EQ ((float) (double) crystal["windowStartSeconds"], 0.0f);
    // The end is 0.02 + 0.04. Holding the start at 0 shortens the window to 60 ms and does not
    // move it along.
    EXPECT_FLOAT_EQ ((float) (double) crystal["windowEndSeconds"], 0.06f);

    fixture.selectView (8, 5);
    root = fixture.manifest();
    EXPECT_EQ (keysOf (root), rootKeys ({ "terrainCamera", "spatialTimePositionSeconds", "displayTimeStartSeconds",
                                          "displayTimeEndSeconds", "analysisWindowStartSeconds",
                                          "analysisWindowEndSeconds", "crystalYawRadians", "crystalPitchRadians",
                                          "layerFitFusion" }));
    // The test never sets an angle, so this is the yaw that a new workbench starts with.
    EXPECT_FLOAT_EQ ((float) (double) root["crystalYawRadians"], -0.68f);
    block = root["layerFitFusion"];
    ASSERT_TRUE (block.hasProperty ("dodecahedronCrystal"));
    EXPECT_FALSE (block.hasProperty ("criticalBandCrystal"));
    crystal = block["dodecahedronCrystal"];
    EXPECT_EQ (keysOf (crystal).joinIntoString (",").fromFirstOccurrenceOf ("timeSeconds", true, false),
               "timeSeconds,windowStartSeconds,windowEndSeconds,camera,selectedStems,bounce");
    // Here the camera is an object with angles, whereas in criticalBandCrystal it is a plain name.
    // The key check also matters for the next line, since a missing roll would convert to 0 as
    // well.
    EXPECT_EQ (keysOf (crystal["camera"]), juce::StringArray ("preset", "yaw", "pitch", "roll"));
    EXPECT_EQ ((int) crystal["camera"]["roll"], 0);
    EXPECT_EQ (crystal["bounce"].toString(), "auto_bounce_selected_stems");
    // Only DRY A is loaded, so the other stems have no source and are left out.
    EXPECT_EQ (crystal["selectedStems"].size(), 1);
    EXPECT_EQ ((int) crystal["bandCount"], 24);
}

TEST (AudioDoctorManifest, TimeWindowAroundThePosition)
{
    struct Case
    {
        float position, start, end;
    };

    // The display window reaches 0.085 s to each side of the position and is cut at 0 and at the
    // duration of 2 s. At 1.0 it is whole, at 2.0 the end is held at 2.0, and at 0.0 the start is
    // held at 0.
    const Case cases[] = { { 1.0f, 0.915f, 1.085f }, { 2.0f, 1.915f, 2.0f }, { 0.0f, 0.0f, 0.085f } };

    ManifestFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeSpatialAsset ("dry", 2.0f, 48000.0);
    fixture.selectView (7);

    for (const auto& c : cases)
    {
        content.spatialTimePositionSeconds = c.position;
        const auto root = fixture.manifest();
        EXPECT_FLOAT_EQ ((float) (double) root["spatialTimePositionSeconds"], c.position);
        EXPECT_FLOAT_EQ ((float) (double) root["displayTimeStartSeconds"], c.start);
        EXPECT_FLOAT_EQ ((float) (double) root["analysisWindowStartSeconds"], c.start);
        EXPECT_FLOAT_EQ ((float) (double) root["displayTimeEndSeconds"], c.end);
        // The analysis window starts with the display window but ends 1024 samples later, about
        // 0.0213 s at 48000 Hz, and no later than the duration. For position 1.0 that is 1.085 +
        // 0.0213 = 1.1063; for 2.0 it stays at 2.0.
        EXPECT_FLOAT_EQ ((float) (double) root["analysisWindowEndSeconds"],
                         juce::jmin (c.end + (float) (1024.0 / 48000.0), 2.0f));
    }
}

TEST (AudioDoctorManifest, StemsKeepTheirPositionsAndWarnOfMixedRatesOnlyForAutoBounce)
{
    ManifestFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeSpatialAsset ("first", 1.0f, 44100.0);
    content.sourceAssets[Content::dryB] = makeSpatialAsset ("second", 1.0f, 44100.0);
    // The one source at another rate. It reaches the stems through stem 3, which makes the
    // mixed-rate warning appear.
    content.sourceAssets[Content::wetA] = makeSpatialAsset ("third", 1.0f, 48000.0);
    fixture.selectView (8);

    // Stem 2 off, stem 3 from the third loaded slot.
    content.stemCombos[1].setSelectedId (2, juce::dontSendNotification);
    // The loaded slots in order are dryA, dryB and wetA, so stem 3 takes wetA. Switching stem 2
    // off does not move it up to dryB.
    content.stemCombos[2].setSelectedId (1, juce::dontSendNotification);
    // Copied by value on purpose: manifest() returns a temporary and the subscript gives a
    // reference into it, which would dangle after this statement.
    auto block = fixture.manifest()["layerFitFusion"];
    EXPECT_EQ ((int) block["sourceCount"], 2);
    ASSERT_EQ (block["sources"].size(), 2);
    EXPECT_EQ (keysOf (block["sources"][0]), juce::StringArray ({ "slot", "source", "label", "name", "sourcePath", "sourceSampleRate" }));
    EXPECT_EQ (block["sources"][0]["slot"].toString(), "Stem 1");
    // The second entry keeps the number of its combo, so "Stem 3" follows "Stem 1" and the gap
    // shows that stem 2 is off.
    EXPECT_EQ (block["sources"][1]["slot"].toString(), "Stem 3");
    EXPECT_EQ (block["sources"][1]["source"].toString(), "wetA");
    EXPECT_EQ (block["sources"][1]["label"].toString(), "WET A");
    EXPECT_EQ (block["stemSources"].size(), 2);
    // The rate of the first stem is used, here 44100 from DRY A, and not the highest one.
    EXPECT_DOUBLE_EQ ((double) block["analysisSampleRate"], 44100.0);
    EXPECT_EQ (block["warning"].toString(),
               "Auto Bounce note: selected stems have different sample rates; analysis resamples to the first valid "
               "stem sample rate before summing.");

    // A slot chosen as bounce gives no warning, and its own bounce values.
    content.bounceCombo.setSelectedId (102, juce::dontSendNotification);
    block = fixture.manifest()["layerFitFusion"];
    // The stems still differ in rate, 44100 against 48000, so the warning is gone only because
    // nothing is summed when an external bounce is chosen.
    EXPECT_FALSE (block.hasProperty ("warning"));
    EXPECT_EQ (block["bounceSource"].toString(), "dryB");
    EXPECT_EQ (block["bounceLabel"].toString(), "DRY B");
    EXPECT_EQ (block["bounceSourceMode"].toString(), "external_bounce_source");
    EXPECT_EQ (block["bounceLengthPolicy"].toString(), "external_bounce_source_duration");

    // A stem without samples takes no part in the rate test but is still listed.
    content.bounceCombo.setSelectedId (1, juce::dontSendNotification);
    // The rate stays at 48000 while the samples go. Were the rate alone compared, the warning
    // would return.
    content.sourceAssets[Content::wetA] = makeSpatialAsset ("third", 1.0f, 48000.0, 0);
    block = fixture.manifest()["layerFitFusion"];
    EXPECT_FALSE (block.hasProperty ("warning"));
    EXPECT_EQ ((int) block["sourceCount"], 2);
}

TEST (AudioDoctorManifest, RoutesOfMixAndControlledRouting)
{
    ManifestFixture fixture;
    auto& content = *fixture.content;
    content.sourceAssets[Content::dryA] = makeAsset ("dry a", 0.1);
    content.sourceAssets[Content::dryA]->dynamicsRms = { { 0.0f, -20.0f }, { 1.0f, -20.0f } };
    content.mixedRouting = true;
    // The flags stand for DRY A, DRY B and DRY C, so plug-in A is fed with the sum of the first
    // two.
    content.renderRoutes[Content::pluginA] = { true, true, false };
    // Above what the display allows, so that the two gain members differ: outputGainDb keeps 30.0
    // and the display text stops at +24.0 dB.
    content.outputGainDb[Content::pluginA] = 30.0;

    auto root = fixture.manifest();
    EXPECT_EQ (root["renderRouting"]["mode"].toString(), "mix");
    auto route = root["renderRouting"]["wetA"];
    EXPECT_EQ (route["wet"].toString(), "WET A");
    EXPECT_EQ (route["input"].toString(), "DRY A+DRY B");
    EXPECT_EQ (strings (route["inputs"]), juce::StringArray ("DRY A", "DRY B"));
    // DRY B is routed but empty, so it is listed in inputs and has no name to give here.
    EXPECT_EQ (strings (route["inputNames"]), juce::StringArray ("dry a"));
    EXPECT_EQ (route["mixMode"].toString(), "mixed_then_rendered");
    EXPECT_DOUBLE_EQ ((double) route["outputGainDb"], 30.0);
    EXPECT_EQ (route["outputGainDisplay"].toString(), "+24.0 dB");
    // No WET A exists yet, so there is nothing to compare and the member is left out altogether.
    EXPECT_FALSE (route.hasProperty ("apparentAttenuation"));

    // A WET without a kept render reference is compared with its first routed DRY source.
    content.sourceAssets[Content::wetA] = makeAsset ("wet a", 0.1);
    content.sourceAssets[Content::wetA]->dynamicsRms = { { 0.0f, -23.0f }, { 1.0f, -21.0f } };
    route = fixture.manifest()["renderRouting"]["wetA"];
    ASSERT_TRUE (route.hasProperty ("apparentAttenuation"));
    // Refers into route, so it must not be read once route is assigned again further down.
    const auto& stats = route["apparentAttenuation"];
    EXPECT_TRUE ((bool) stats["valid"]);
    EXPECT_EQ ((int) stats["pointCount"], 2);
    // Against the DRY level of -20 dB the WET points lie at -23 and -21, which gives differences
    // of -3 and -1. The largest reduction is written as a positive 3.0, the mean keeps its sign:
    // -2.0.
    EXPECT_DOUBLE_EQ ((double) stats["maxReductionDb"], 3.0);
    EXPECT_DOUBLE_EQ ((double) stats["meanDeltaDb"], -2.0);

    // A curve without any point: the statistics are written, not valid and all zero.
    content.sourceAssets[Content::wetA]->dynamicsRms.clear();
    route = fixture.manifest()["renderRouting"]["wetA"];
    EXPECT_FALSE ((bool) route["apparentAttenuation"]["valid"]);
    EXPECT_EQ ((int) route["apparentAttenuation"]["pointCount"], 0);
}
} // namespace orbantis::test
