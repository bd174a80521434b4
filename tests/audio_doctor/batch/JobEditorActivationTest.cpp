// Editor activation in a job: the plug-in's editor is shown on the test display and the
// message loop runs before the render; without a display the render fails.
#include "JobTestSupport.h"

#include <cstdlib>

namespace orbantis::test
{
namespace
{
// Splits the tests of this file between two environments: the two that show an editor skip when it
// returns false, and the failure test skips when it returns true, so one run can't cover both
// sides.
bool hasDisplay()
{
    // getenv returns null for an unset variable and not for an empty one, so DISPLAY set to an
    // empty string still counts as a display.
    return std::getenv ("DISPLAY") != nullptr;
}

// Slot A gives an empty activation object and slot B's chain insert sets 20 ms, so one job shows
// both the default settle time and an explicit one.
constexpr const char* kActivatedJob = R"({"generateSignal": {"type": "sine", "seconds": 0.25}, "render": {"tailSeconds": 0},
    "pluginA": {"path": "$FIXTURE", "hostEditorActivation": {}},
    "pluginChainB": [{"path": "$FIXTURE", "hostEditorActivation": {"settleMilliseconds": 20}}]})";

TEST_F (JobTest, ActivatedEditorsAreRecordedWithTheirLifecycle)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs the test display";

    auto& job = runJob (kActivatedJob);
    // A fatal check, since the render info read below has no meaning if the job stopped before its
    // outputs.
    ASSERT_TRUE (reachedOutputs()) << error();

    const auto& result = job.renderInfoA.editorActivationResult;
    EXPECT_TRUE (job.renderInfoA.hostEditorActivation.requested);
    EXPECT_TRUE (result.requested);
    EXPECT_TRUE (result.editorCreated);
    EXPECT_TRUE (result.editorVisible);
    EXPECT_TRUE (result.messageLoopPumped);
    // An empty hostEditorActivation object is enough to request activation, and it settles for the
    // default of 750 ms.
    EXPECT_EQ (result.settleMilliseconds, 750);

    const auto& lifecycle = job.renderInfoA.renderInstanceEditorLifecycleObservation;
    // The size is checked fatally because the three entries are then indexed. Their order places
    // the editor after the parameter replay and before prepare.
    ASSERT_EQ (lifecycle.size(), 3u);
    EXPECT_EQ (lifecycle[0].stage, "post_parameter_replay_pre_editor");
    EXPECT_EQ (lifecycle[1].stage, "post_editor_pre_prepare");
    EXPECT_EQ (lifecycle[2].stage, "post_prepare_pre_first_process");

    // A chain insert keeps its activation result but no lifecycle.
    ASSERT_EQ (job.chainInsertsB.size(), 1u);
    const auto& insert = job.chainInsertsB[0].info;
    EXPECT_TRUE (insert.editorActivationResult.messageLoopPumped);
    EXPECT_EQ (insert.editorActivationResult.settleMilliseconds, 20);
    EXPECT_TRUE (insert.renderInstanceEditorLifecycleObservation.empty());
}

TEST_F (JobTest, AnActivatedPluginsManifestEntryHoldsEveryKey)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs the test display";

    // hostBuses is set on slot A but not on the insert of chain B, so the test can check that the
    // key is written when asked for and left out otherwise.
    runJob (R"({"generateSignal": {"type": "sine", "seconds": 0.25}, "render": {"tailSeconds": 0},
                "export": {"width": 640, "height": 420},
                "pluginA": {"path": "$FIXTURE", "hostBuses": {}, "hostEditorActivation": {"settleMilliseconds": 20}},
                "pluginChainB": [{"path": "$FIXTURE", "hostEditorActivation": {"settleMilliseconds": 20}}]})");
    // The manifest is read back from the output folder, so the job has to finish with status ok;
    // reaching the outputs is not enough here.
    ASSERT_EQ (status(), "ok") << error();
    const auto manifest = juce::JSON::parse (outcome.outputFolder.getChildFile ("manifest.json"));

    const auto entry = manifest["pluginA"];
    // Joining the keys into one string pins their order as well as their names, so adding,
    // dropping or moving a manifest key fails here.
    EXPECT_EQ (keysOf (entry).joinIntoString (","),
               "insertIndex,insertNumber,bypassed,chainRender,chainCount,activeChainCount,chainLabel,name,manufacturer,"
               "format,identifier,latencySamples,tailSeconds,dualMono,stateLoaded,stateSource,statePath,stateHash,stateBytes,"
               "stateLabel,hostBuses,hostEditorActivation,renderInstanceEditorLifecycleObservation,stateCaptured,"
               "currentStateHash,currentStateBytes,pluginStateBase64,parameters,changedParameters");
    // The second argument asks for JSON on a single line, which lets one comparison cover keys,
    // order, values and their types.
    EXPECT_EQ (juce::JSON::toString (entry["hostEditorActivation"], true),
               R"({"requested": true, "visible": true, "settleMilliseconds": 20, "editorCreated": true, )"
               R"("editorVisible": true, "messageLoopPumped": true})");

    const auto& lifecycle = *entry["renderInstanceEditorLifecycleObservation"].getArray();
    ASSERT_EQ (lifecycle.size(), 3);
    EXPECT_EQ (keysOf (lifecycle[0]).joinIntoString (","),
               "stage,completeStateMd5,completeStateBytes,parameterCount,parameters");
    EXPECT_EQ (lifecycle[0]["stage"].toString(), "post_parameter_replay_pre_editor");
    // An MD5 in hexadecimal has 32 digits. The length is checked rather than the value, which
    // depends on the plug-in's state.
    EXPECT_EQ (lifecycle[0]["completeStateMd5"].toString().length(), 32);
    EXPECT_EQ ((int) lifecycle[0]["parameterCount"], lifecycle[0]["parameters"].size());
    EXPECT_EQ (keysOf (lifecycle[0]["parameters"][0]).joinIntoString (","),
               "index,id,name,label,displayValue,valueText,normalizedValue,defaultValue,nameUnavailable");

    // A chain insert records its activation but no lifecycle.
    const auto insert = manifest["pluginChainB"][0];
    EXPECT_TRUE ((bool) insert["hostEditorActivation"]["messageLoopPumped"]);
    // A missing key would also have size 0, so the isArray check that follows is what proves an
    // empty array was written.
    EXPECT_EQ (insert["renderInstanceEditorLifecycleObservation"].size(), 0);
    EXPECT_TRUE (insert["renderInstanceEditorLifecycleObservation"].isArray());
    EXPECT_FALSE (insert.hasProperty ("hostBuses"));
}

TEST_F (JobTest, ActivationWithoutADisplayFailsTheRender)
{
    if (hasDisplay())
        GTEST_SKIP() << "runs with DISPLAY unset";

    runJob (kActivatedJob);
    // Slot A asks for an editor as well, yet the reported error is that of slot B's chain. Inserts
    // are numbered from 1 in the message, so insert 1 is the first entry of pluginChainB.
    EXPECT_EQ (error(), "Render pluginB insert 1 failed: Plugin editor could not be made visible for host activation.");
}
} // namespace
} // namespace orbantis::test
