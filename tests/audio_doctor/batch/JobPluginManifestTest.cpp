// The manifest entries of hosted plug-ins and chain inserts, with real plug-ins: the in-tree
// test effect (VST3), Debian's eg-amp and nodelay, and LSP Compressor Stereo (LV2).
#include "JobTestSupport.h"
#include "audio_doctor/engine/SourceIdentity.h"
#include "audio_doctor/plugins/PluginHostTestSupport.h"

namespace orbantis::test
{
namespace
{
// No render: the entries describe the loaded plug-ins, which is what these tests need.
constexpr const char* kNoRender = R"("render": {"slot": "none"}, "export": {"width": 640, "height": 420})";
// Holds the inside of a JSON object without its braces, so a test can add further keys. The bundle
// contains many plug-ins, so the identifier has to say which one to load.
constexpr const char* kLspCompressor =
    R"("path": "/usr/lib/lv2/lsp-plugins.lv2", "pluginIdentifier": "http://lsp-plug.in/plugins/lv2/compressor_stereo")";

class JobPluginManifestTest : public JobTest
{
protected:
    // Read from disk at each call, so it belongs to the latest run. A missing or broken file gives
    // a void value, and key lookups in it give void values too.
    juce::var manifest() const { return juce::JSON::parse (outcome.outputFolder.getChildFile ("manifest.json")); }

    // Runs a job whose slot A holds the entry, and gives slot A's manifest entry.
    juce::var runSlotA (const juce::String& spec)
    {
        runJob (R"({"generateSignal": {"type": "sine", "seconds": 0.5}, )" + juce::String (kNoRender)
                + R"(, "pluginA": {)" + spec + "}}");
        // A non-fatal check, because gtest's ASSERT macros need a function that returns void.
        // After a failed job the entry is still looked up, so the caller's checks may fail as
        // well.
        EXPECT_EQ (status(), "ok") << error();
        return manifest()["pluginA"];
    }
};

TEST_F (JobPluginManifestTest, TheTestEffectsEntryHoldsItsKeysInOrderWithFloatValuesAsDoubles)
{
    const auto entry = runSlotA (R"("path": "$FIXTURE", "hostBuses": {"captureOutputBuses": true},
                                    "params": [{"index": 0, "value": 0.3}])");

    // The joined list fixes the order as well as the names. The state keys are there though the
    // job gave no state; the checks below find stateLoaded false, the size zero and the hash
    // empty.
    EXPECT_EQ (keysOf (entry).joinIntoString (","),
               "insertIndex,insertNumber,bypassed,chainRender,chainCount,activeChainCount,chainLabel,name,manufacturer,"
               "format,identifier,latencySamples,tailSeconds,dualMono,stateLoaded,stateSource,statePath,stateHash,stateBytes,"
               "stateLabel,hostBuses,stateCaptured,currentStateHash,currentStateBytes,pluginStateBase64,parameters,"
               "changedParameters");
    EXPECT_EQ ((int) entry["insertNumber"], 1);
    EXPECT_EQ (entry["name"].toString(), kFixtureEffectName);
    EXPECT_EQ (entry["format"].toString(), "VST3");
    EXPECT_EQ (entry["identifier"].toString(), runner->pluginA.loadedDescription.createIdentifierString());
    EXPECT_FALSE ((bool) entry["stateLoaded"]);
    EXPECT_EQ ((juce::int64) entry["stateBytes"], 0);
    EXPECT_EQ (entry["stateHash"].toString(), "");

    const auto buses = entry["hostBuses"];
    EXPECT_EQ (keysOf (buses).joinIntoString (","), "requested,preserveNativeLayout,mainInputChannels,mainOutputChannels,"
                                                    "captureOutputBuses,enableOutputBusIndices,inputBuses,outputBuses,"
                                                    "capturedOutputBuses");
    EXPECT_TRUE ((bool) buses["requested"]);
    EXPECT_TRUE ((bool) buses["captureOutputBuses"]);

    // The state as the plug-in holds it now, in the framework's base-64 form.
    EXPECT_TRUE ((bool) entry["stateCaptured"]);
    // The framework's form is the byte count, a dot and then the data, so a 300-byte state begins
    // with "300." and an ordinary base-64 decoder cannot read it. Size and hash are worked out
    // again from the decoded bytes, which shows that the three keys describe the same capture.
    juce::MemoryBlock state;
    ASSERT_TRUE (state.fromBase64Encoding (entry["pluginStateBase64"].toString()));
    EXPECT_EQ ((juce::int64) entry["currentStateBytes"], (juce::int64) state.getSize());
    EXPECT_EQ (entry["currentStateHash"].toString(), audio_doctor::hashBytesFnv1a64 (state));
    EXPECT_TRUE (entry["pluginStateBase64"].toString().startsWith (juce::String ((int) state.getSize()) + "."));

    const auto& parameters = *entry["parameters"].getArray();
    ASSERT_GE (parameters.size(), 16); // the framework's VST3 host may add a bypass parameter
    EXPECT_EQ (keysOf (parameters[0]).joinIntoString (","), "index,id,name,label,normalizedValue,displayValue,"
                                                            "nameUnavailable,valueText,normalisedValue,defaultValue");
    EXPECT_EQ (parameters[0]["name"].toString(), "Gain");
    // 0.3f widened to double is about 0.3000000119, so a comparison with 0.3 would fail. The exact
    // equality also needs the value to come through the JSON text unchanged.
    EXPECT_EQ ((double) parameters[0]["normalizedValue"], (double) 0.3f);
    EXPECT_EQ ((double) parameters[0]["normalisedValue"], (double) 0.3f);

    const auto& changed = *entry["changedParameters"].getArray();
    // One parameter was set, so one is listed. Its entry has no defaultValue, and its name is GAIN
    // here but Gain in the full list.
    ASSERT_EQ (changed.size(), 1);
    EXPECT_EQ (keysOf (changed[0]).joinIntoString (","), "index,id,name,label,normalizedValue,displayValue,"
                                                         "nameUnavailable,valueText,normalisedValue");
    EXPECT_EQ (changed[0]["name"].toString(), "GAIN");
    EXPECT_EQ ((double) changed[0]["normalizedValue"], (double) 0.3f);
    EXPECT_EQ ((double) changed[0]["normalisedValue"], (double) 0.3f);
}

TEST_F (JobPluginManifestTest, ACapturedStateGivenToASecondJobHasTheSameIdentity)
{
    const juce::String plugins[] = {
        R"("path": "$FIXTURE", "params": [{"index": 3, "value": 0.75}])",
        juce::String (kLspCompressor) + R"(, "params": [{"name": "Ratio", "value": 0.5}])",
    };

    for (const auto& plugin : plugins)
    {
        SCOPED_TRACE (plugin);
        const auto first = runSlotA (plugin);
        ASSERT_TRUE ((bool) first["stateCaptured"]);

        // Cutting the spec at its params leaves the path and, for the second plug-in, the
        // identifier. The setting can then reach the second job through the state alone.
        const auto second = runSlotA (plugin.upToFirstOccurrenceOf (R"(, "params")", false, false)
                                      + R"(, "pluginStateBase64": ")" + first["pluginStateBase64"].toString() + "\"");
        EXPECT_TRUE ((bool) second["stateLoaded"]);
        EXPECT_EQ (second["stateSource"].toString(), "pluginStateBase64");
        // Compares what the second job was given with what the first one captured. The second
        // job's own currentStateHash is not compared, since a plug-in may write its state
        // differently after loading it.
        EXPECT_EQ (second["stateHash"].toString(), first["currentStateHash"].toString());
        EXPECT_EQ ((juce::int64) second["stateBytes"], (juce::int64) first["currentStateBytes"]);
    }
}

TEST (JobPluginManifest, APluginWithAnEmptyStateSaysSo)
{
    // The framework wraps the state of every VST3 plug-in (so the test effect's empty-state
    // variant still gives bytes): an instance of our own reports the empty state.
    audio_doctor::PluginHost host;
    // The instance is put into the host by hand, with pluginLoaded set to match, so no plug-in
    // file is involved. Moving the parameter from 0.5 to 0.75 gives the changed list something to
    // hold.
    host.editableInstance = std::make_unique<TestPluginInstance> (
        std::vector<TestPluginInstance::ParameterSpec> { { "gain", "Gain", 0.5f } });
    host.editableInstance->getParameters()[0]->setValueNotifyingHost (0.75f);
    host.pluginLoaded = true;

    const auto entry = JobRunner::writePluginManifest (host, JobRunner::RenderInfo {});
    EXPECT_FALSE ((bool) entry["stateCaptured"]);
    EXPECT_EQ (entry["stateCaptureError"].toString(), "Plugin returned an empty state.");

    // These keys are left out rather than written empty, so a reader of the manifest must test for
    // them.
    for (const auto* key : { "currentStateHash", "currentStateBytes", "pluginStateBase64", "hostBuses",
                             "hostEditorActivation", "renderInstanceEditorLifecycleObservation" })
        EXPECT_FALSE (entry.hasProperty (key)) << key;

    // The capture refreshed the changed parameters.
    EXPECT_EQ (entry["parameters"].size(), 1);
    ASSERT_EQ (entry["changedParameters"].size(), 1);
    EXPECT_EQ (entry["changedParameters"][0]["name"].toString(), "GAIN");
}

TEST_F (JobPluginManifestTest, AChainEndingInAMonoEffectKeepsTheStereoWetAndSaysItRenderedInDualMono)
{
    runJob (R"({"generateSignal": {"type": "pink_noise", "seconds": 0.5},
                "pluginChainA": [{"path": "$FIXTURE"}, {"path": "$EGAMP"}]})");
    ASSERT_EQ (status(), "ok") << error();
    // This job leaves out kNoRender because the wet buffer needs a render. The dualMono flag below
    // belongs to each insert, so the first one stays false although the chain ends in mono.
    ASSERT_NE (runner->wetA, nullptr);
    EXPECT_EQ (runner->wetA->buffer.getNumChannels(), 2);

    const auto chain = manifest()["pluginChainA"];
    ASSERT_EQ (chain.size(), 2);
    EXPECT_FALSE ((bool) chain[0]["dualMono"]);
    EXPECT_TRUE ((bool) chain[1]["dualMono"]);
}

TEST_F (JobPluginManifestTest, ChainInsertsAreListedInOrderEachEndingInItsSlot)
{
    runJob (juce::String (R"({"generateSignal": {"type": "sine", "seconds": 0.5}, )") + kNoRender + R"(,
                             "pluginChainA": [{"path": "$FIXTURE"}, {"path": "$EGAMP", "bypass": true},
                                              {"path": "$NODELAY", "pluginIdentifier": "$NODELAY_URI"}]})");
    ASSERT_EQ (status(), "ok") << error();
    const auto root = manifest();

    // A slot that uses a chain keeps an empty object under pluginA, not a missing key. An unused
    // chain, such as pluginChainB below, is an empty array.
    EXPECT_TRUE (root["pluginA"].isObject() && keysOf (root["pluginA"]).isEmpty());
    const auto& chain = *root["pluginChainA"].getArray();
    ASSERT_EQ (chain.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        const auto keys = keysOf (chain[i]);
        EXPECT_EQ (keys.getReference (0), "insertIndex");
        EXPECT_EQ (keys[keys.size() - 1], "slot");
        EXPECT_EQ (chain[i]["slot"].toString(), "A");
        EXPECT_EQ ((int) chain[i]["insertIndex"], i);
        EXPECT_EQ ((int) chain[i]["insertNumber"], i + 1);
        // The bypassed insert keeps its place in the numbering: for i = 1 the entry has index 1,
        // number 2 and bypassed true.
        EXPECT_EQ ((bool) chain[i]["bypassed"], i == 1);
    }

    EXPECT_EQ (chain[1]["name"].toString(), "Simple Amplifier");
    EXPECT_EQ (chain[1]["format"].toString(), "LV2");
    EXPECT_TRUE (root["pluginChainB"].isArray() && root["pluginChainB"].getArray()->isEmpty());

    // An insert whose host holds nothing keeps only the four chain keys.
    runner->chainInsertsA[2].host->clearPlugin();
    // The argument 0 selects slot A's chain. In the cleared insert's entry slot comes first,
    // whereas the entry of a loaded insert ends in it.
    const auto rewritten = runner->writePluginChainManifest (0);
    EXPECT_EQ (keysOf (rewritten[2]).joinIntoString (","), "slot,insertIndex,insertNumber,bypassed");
    EXPECT_TRUE (keysOf (JobRunner::writePluginManifest (runner->pluginB, runner->renderInfoB)).isEmpty());
}
} // namespace
} // namespace orbantis::test
