// The source and plug-in records that the export manifest and the project file share: a
// source's entry, curve thinning, the state capture and its text form, and the parameter
// rows of each record.
#include "WorkbenchTestSupport.h"

#include "audio_doctor/engine/SignalGenerators.h"
#include "audio_doctor/plugins/PluginHostTestSupport.h"
#include "support/JsonKeys.h"

namespace orbantis::test
{
namespace
{
// Insert A of a slot holding an instance of our own: one parameter moved off its default,
// reporting the given state.
void loadTestInstance (PluginHost& host, juce::MemoryBlock state)
{
    // The host's fields are filled by hand instead of through a load, so no plug-in file is
    // opened. The order of the specs fixes the indexes the tests use: gain is parameter 0, mix is
    // parameter 1.
    host.editableInstance = std::make_unique<TestPluginInstance> (
        std::vector<TestPluginInstance::ParameterSpec> { { "gain", "Gain", 0.5f }, { "mix", "Mix", 1.0f } }, std::move (state));
    // Gain goes from its default of 0.5 to 0.75 while mix stays at 1.0, which is why the records
    // list two parameters but only one changed parameter.
    host.editableInstance->getParameters()[0]->setValueNotifyingHost (0.75f);
    host.pluginLoaded = true;
    // This name must differ from the one a test gives the rendered description, because that
    // difference shows which of the two a record was filled from.
    host.loadedDescription.name = "Test Instance";
    host.loadedDescription.manufacturerName = "Orbantis";
    host.loadedDescription.pluginFormatName = "VST3";
    host.loadedDescription.fileOrIdentifier = "/plugins/test.vst3";
    host.loadedBundlePath = "/plugins/test.vst3";
}

// Keys that go together: a captured state puts all three in both records with equal values, and an
// empty state leaves all three out.
const juce::StringArray kStateKeys { "stateHash", "stateBytes", "pluginStateBase64" };
} // namespace

TEST (AudioDoctorRecords, AssetEntryKeysInOrder)
{
    // A null source gives an object without keys, unlike the plug-in records, which are void when
    // there is nothing to report.
    EXPECT_TRUE (Content::makeManifestAssetEntry (nullptr).isObject());
    EXPECT_TRUE (keysOf (Content::makeManifestAssetEntry (nullptr)).isEmpty());

    // The 0.3 s length matters further down, where a trim start of 0.2 s has to lie inside the
    // source.
    audio_doctor::GeneratedSignalSpec spec;
    spec.type = "sine";
    spec.seconds = 0.3;
    const auto generated = audio_doctor::makeGeneratedSignalAsset (spec);
    const auto entry = Content::makeManifestAssetEntry (&generated);

    // StringArray equality depends on order, so moving a key fails here just as adding or dropping
    // one does.
    EXPECT_EQ (keysOf (entry), juce::StringArray ({ "name", "sourcePath", "sourceFileName", "sourceType", "sourceHash",
                                                    "hashInputVersion", "sourceBytes", "generatedSignalSpec", "sampleRate",
                                                    "channels", "durationSeconds", "selection", "selectionStartSeconds",
                                                    "selectionEndSeconds", "analysisDurationSeconds", "peakDb", "rmsDb",
                                                    "crestDb", "reverbSpace", "dynamics", "groupDelayMetrics",
                                                    "spatialHeatmap", "curves", "spectrumPeaks", "harmonicPeaks",
                                                    "stageMarkers", "analysisSummary", "editMetadata" }));
    EXPECT_EQ (entry["sourceType"].toString(), "generated");
    // A generated source has no file to take a name from, so its own name stands in and its byte
    // count is 0.
    EXPECT_EQ (entry["sourceFileName"].toString(), generated.name);
    EXPECT_EQ ((juce::int64) entry["sourceBytes"], 0);
    EXPECT_EQ (entry["hashInputVersion"].toString(), "generatedSignalSpec.v1.normalizedJson.fnv1a64");
    EXPECT_EQ (keysOf (entry["curves"]), juce::StringArray ({ "spectrum", "envelope", "groupDelay", "energyDecay", "dynamicsRms" }));
    EXPECT_EQ (keysOf (entry["reverbSpace"]),
               juce::StringArray ({ "valid", "onsetSeconds", "tailEndSeconds", "directEnergyDb", "earlyEnergyDb",
                                    "lateEnergyDb", "drrDb", "earlyLateDb", "rt20Seconds", "rt30Seconds", "rt60Seconds",
                                    "rt60Estimated", "rt60DerivedFrom", "directWindowMs", "earlyWindowMs",
                                    "stereoCorrelation", "sideToMidDb" }));
    // Only the second key is checked. An index past the end of a StringArray gives an empty
    // string, so a shorter list fails the comparison without reading out of bounds.
    EXPECT_EQ (keysOf (entry["dynamics"])[1], "onsetSeconds");
    // Metadata that is not valid is reduced to its flag; once the flag is set below, the same
    // object has 10 keys.
    EXPECT_EQ (keysOf (entry["editMetadata"]), juce::StringArray ("valid"));

    // A file that is gone: no bytes, no hash, still a file.
    auto file = generated;
    // The copy keeps the generated audio's analysis, so the entry can still report a duration
    // although the path leads nowhere.
    file.isGenerated = false;
    file.sourcePath = "/gone/take.wav";
    file.editMetadata.valid = true;
    file.editMetadata.trimStartSeconds = 0.2;
    file.editMetadata.trimEndSeconds = 0.1;
    const auto fileEntry = Content::makeManifestAssetEntry (&file);
    // One key fewer than the 28 of the generated entry.
    EXPECT_EQ (keysOf (fileEntry).size(), 27);
    EXPECT_EQ (fileEntry["sourceType"].toString(), "file");
    EXPECT_EQ (fileEntry["sourceFileName"].toString(), "take.wav");
    EXPECT_EQ (fileEntry["sourceHash"].toString(), "");
    // A trim end not after its start selects up to the duration.
    EXPECT_DOUBLE_EQ ((double) fileEntry["selection"]["startSeconds"], 0.2);
    // With start 0.2, end 0.1 and a duration of 0.3, the selection runs from 0.2 to 0.3. The start
    // is read from the nested object and the end from the flat key, so both forms are covered.
    EXPECT_DOUBLE_EQ ((double) fileEntry["selectionEndSeconds"], file.analysisSummary.durationSeconds);
    EXPECT_EQ (keysOf (fileEntry["editMetadata"]).size(), 10);
}

TEST (AudioDoctorRecords, CurvesAreThinnedByAWholeStride)
{
    struct Case
    {
        int points, target, expected;
    };

    // The stride is points / target rounded down, and at least 1: 2200 / 800 gives 2 and so 1100
    // points, while 1199 / 600 gives 1 and keeps all 1199. The target is therefore no upper limit;
    // a curve can come out at nearly twice its size. A target of 0 keeps every point.
    const Case cases[] = { { 1200, 800, 1200 }, { 2200, 800, 1100 }, { 1200, 600, 600 }, { 1199, 600, 1199 },
                           { 0, 600, 0 },       { 5, 0, 5 } };

    for (const auto& c : cases)
    {
        std::vector<audio_doctor::PlotPoint> points;

        // Each x is the point's own index, so an x read from the thinned curve tells which source
        // point was kept.
        for (int i = 0; i < c.points; ++i)
            points.push_back ({ (float) i, -0.5f * (float) i });

        const auto curve = Content::makeManifestCurve (points, c.target);
        // This has to be an ASSERT, since the checks below index the curve by the expected size.
        ASSERT_EQ (curve.size(), c.expected) << c.points << " at " << c.target;

        if (c.expected > 1)
        {
            EXPECT_EQ (keysOf (curve[0]), juce::StringArray ("x", "y"));
            const auto stride = (double) curve[1]["x"];
            // For 2200 points the stride is 2 and the last kept x is 2 * 1099 = 2198; source point
            // 2199 is dropped, not appended as an end point.
            EXPECT_DOUBLE_EQ ((double) curve[c.expected - 1]["x"], stride * (c.expected - 1));
        }
    }
}

TEST (AudioDoctorRecords, PluginEntryAndProjectSnapshotShareTheCapturedState)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    loadTestInstance (content.primaryHosts[Content::pluginA], juce::MemoryBlock ("abc", 3));

    // Not rendered: no manifest entry, but a project snapshot.
    EXPECT_TRUE (content.makeManifestPluginEntry (Content::pluginA).isVoid());
    // Not const, because it is taken again once the slot counts as rendered.
    auto snapshot = content.makeProjectPluginSnapshot (Content::pluginA);
    EXPECT_FALSE ((bool) snapshot["rendered"]);
    EXPECT_EQ ((int) snapshot["latencySamples"], 0);
    EXPECT_DOUBLE_EQ ((double) snapshot["tailSeconds"], 0.0);
    EXPECT_TRUE (content.makeProjectPluginSnapshot (Content::pluginB).isVoid());

    // A chain render: the entry names the chain, its state is insert A's.
    content.wetRendered[Content::pluginA] = true;
    // These are the fields a finished render leaves behind, set directly so that no audio has to
    // be processed.
    content.wetLatencySamples[Content::pluginA] = 64;
    content.wetTailSeconds[Content::pluginA] = 1.5;
    content.renderedDescriptions[Content::pluginA].name = "MIX3";
    content.renderedDescriptions[Content::pluginA].manufacturerName = "ORBANTIS";
    content.renderedDescriptions[Content::pluginA].pluginFormatName = "FX Chain";

    const auto entry = content.makeManifestPluginEntry (Content::pluginA);
    EXPECT_EQ (keysOf (entry), juce::StringArray ({ "name", "inputSource", "manufacturer", "format", "identifier",
                                                    "latencySamples", "tailSeconds", "outputGainDb", "outputGainDisplay",
                                                    "stateCaptured", "stateSource", "stateHash", "stateBytes",
                                                    "pluginStateBase64", "parameters", "changedParameters" }));
    EXPECT_EQ (entry["name"].toString(), "MIX3");
    EXPECT_EQ (entry["inputSource"].toString(), "DRY A");
    EXPECT_EQ (entry["stateSource"].toString(), "uiExportCurrentState");
    // The FNV-1a hash of the three raw state bytes "abc", not of their text form.
    EXPECT_EQ (entry["stateHash"].toString(), "fnv1a64:e71fa2190541574b");
    EXPECT_EQ ((juce::int64) entry["stateBytes"], 3);
    // JUCE's own MemoryBlock encoding: the byte count, a dot, then a alphabet and bit order that
    // differ from standard Base64, which would give "YWJj". It has to be read back with
    // MemoryBlock::fromBase64Encoding.
    EXPECT_EQ (entry["pluginStateBase64"].toString(), "3.gI1X");

    snapshot = content.makeProjectPluginSnapshot (Content::pluginA);
    EXPECT_EQ (keysOf (snapshot), juce::StringArray ({ "slot", "name", "manufacturer", "format", "identifier",
                                                       "pluginIdentifier", "fileOrIdentifier", "outputGainDb",
                                                       "outputGainDisplay", "rendered", "latencySamples", "tailSeconds",
                                                       "stateCaptured", "stateHash", "stateBytes", "pluginStateBase64",
                                                       "parameters", "changedParameters" }));
    // The project names the plug-in loaded in the insert, where the manifest entry names what was
    // rendered, here the chain "MIX3".
    EXPECT_EQ (snapshot["name"].toString(), "Test Instance");
    EXPECT_EQ (snapshot["identifier"].toString(), snapshot["pluginIdentifier"].toString());
    EXPECT_EQ (snapshot["fileOrIdentifier"].toString(), "/plugins/test.vst3");
    EXPECT_EQ ((int) snapshot["latencySamples"], 64);

    for (const auto& key : kStateKeys)
        EXPECT_EQ (snapshot[juce::Identifier (key)], entry[juce::Identifier (key)]) << key;

    // Parameter rows: 10 and 9 keys in the manifest, 7 and 6 in the project.
    ASSERT_EQ (entry["parameters"].size(), 2);
    // The size checks are ASSERTs because the rows are indexed right after them.
    ASSERT_EQ (entry["changedParameters"].size(), 1);
    EXPECT_EQ (keysOf (entry["parameters"][0]),
               juce::StringArray ({ "index", "id", "name", "label", "normalizedValue", "displayValue", "nameUnavailable",
                                    "valueText", "normalisedValue", "defaultValue" }));
    EXPECT_EQ (keysOf (entry["changedParameters"][0]),
               juce::StringArray ({ "index", "id", "name", "label", "normalizedValue", "displayValue", "nameUnavailable",
                                    "valueText", "normalisedValue" }));
    EXPECT_EQ (keysOf (snapshot["parameters"][0]),
               juce::StringArray ({ "index", "id", "name", "label", "normalizedValue", "displayValue", "nameUnavailable" }));
    // Changed rows are not simply a subset of the full rows: in the project they also lack the
    // label.
    EXPECT_EQ (keysOf (snapshot["changedParameters"][0]),
               juce::StringArray ({ "index", "id", "name", "normalizedValue", "displayValue", "nameUnavailable" }));
    // The parameter was declared as "Gain"; the project's changed row carries the name in upper
    // case.
    EXPECT_EQ (snapshot["changedParameters"][0]["name"].toString(), "GAIN");
    // The default of 0.5 is reported, not the current value of 0.75.
    EXPECT_DOUBLE_EQ ((double) entry["parameters"][0]["defaultValue"], 0.5);
}

TEST (AudioDoctorRecords, AnEmptyStateIsReportedInBothRecords)
{
    WorkbenchFixture fixture;
    auto& content = *fixture.content;
    loadTestInstance (content.primaryHosts[Content::pluginB], {});
    // Without this flag the manifest entry would be void and there would be nothing to compare.
    content.wetRendered[Content::pluginB] = true;

    for (const auto& record : { content.makeManifestPluginEntry (Content::pluginB),
                                content.makeProjectPluginSnapshot (Content::pluginB) })
    {
        EXPECT_FALSE ((bool) record["stateCaptured"]);
        EXPECT_EQ (record["stateCaptureError"].toString(), "Plugin returned an empty state.");

        // hasProperty is needed because reading a missing key just gives a void value; the keys
        // must be absent, not present and empty.
        for (const auto& key : kStateKeys)
            EXPECT_FALSE (record.hasProperty (key)) << key;

        // The project snapshot has no such key even when a state is captured, so this check bears
        // on the manifest entry.
        EXPECT_FALSE (record.hasProperty ("stateSource"));
        // The parameter rows come from the live instance and stay complete when its state is
        // empty.
        EXPECT_EQ (record["parameters"].size(), 2);
    }
}
} // namespace orbantis::test
