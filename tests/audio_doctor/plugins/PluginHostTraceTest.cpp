// Render-instance trace snapshots at the builder's four stages, and the MD5 digests.
#include "PluginHostTestSupport.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace orbantis::test
{
namespace
{
using audio_doctor::RenderInstanceTraceObserver;
using audio_doctor::RenderInstanceTraceSnapshot;

// The length comes from strlen, so the terminating zero stays out of the block. With it included,
// "a" would be two bytes and its digest would not match the published one.
juce::MemoryBlock blockOf (const char* text)
{
    return juce::MemoryBlock (text, std::strlen (text));
}

TEST (PluginHostDigests, MemoryBlocksGiveTheRfc1321Digests)
{
    const std::vector<std::pair<const char*, const char*>> vectors {
        { "a", "0cc175b9c0f1b6a831c399e269772661" },
        { "abc", "900150983cd24fb0d6963f7d28e17f72" },
        { "message digest", "f96b697d7cb7938d525a2f31aaf161d0" },
        { "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b" },
        { "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
          "57edf4a22be3c955ac49da2e2107b67a" },
    };

    // The error starts as "stale" in each pass, so the empty check below shows that a successful
    // digest clears an old message instead of leaving it for the caller to misread.
    for (const auto& [text, expected] : vectors)
    {
        juce::String md5, error = "stale";
        EXPECT_TRUE (PluginHost::computeMemoryBlockMd5 (blockOf (text), md5, error));
        EXPECT_EQ (md5, expected);
        EXPECT_TRUE (error.isEmpty());
    }
}

// One md5 string is passed through four failing calls and compared only after the last of them, so
// a failure that cleared or half-wrote it would show. The error text, by contrast, is replaced on
// each failure.
TEST (PluginHostDigests, FailuresLeaveTheDigestAlone)
{
    TemporaryFolder folder;
    const auto emptyFile = folder.getChildFile ("empty.bin");
    ASSERT_TRUE (emptyFile.create());
    const auto abcFile = folder.getChildFile ("abc.bin");
    ASSERT_TRUE (abcFile.replaceWithText ("abc"));

    juce::String md5 = "unchanged", error;
    EXPECT_FALSE (PluginHost::computeMemoryBlockMd5 ({}, md5, error));
    EXPECT_EQ (error, "Cannot hash an empty data block.");

    // A folder exists on disk but is not a file, and it gets the same message as a missing path.
    EXPECT_FALSE (PluginHost::computeFileMd5 (folder.getFolder(), md5, error));
    EXPECT_EQ (error, "File does not exist: " + folder.getFolder().getFullPathName());

    EXPECT_FALSE (PluginHost::computeFileMd5 (folder.getChildFile ("missing.bin"), md5, error));
    EXPECT_EQ (error, "File does not exist: " + folder.getChildFile ("missing.bin").getFullPathName());

    // An existing file of zero bytes ends with the same message as an empty block, not with the
    // "does not exist" one.
    EXPECT_FALSE (PluginHost::computeFileMd5 (emptyFile, md5, error));
    EXPECT_EQ (error, "Cannot hash an empty data block.");
    EXPECT_EQ (md5, "unchanged");

    // The successful call comes last because it overwrites the "unchanged" marker. The file holds
    // the three bytes "abc", so its digest equals the one for "abc" in the block test above.
    EXPECT_TRUE (PluginHost::computeFileMd5 (abcFile, md5, error));
    EXPECT_EQ (md5, "900150983cd24fb0d6963f7d28e17f72");
}

// Collects the snapshots a build emits and can refuse one of them. The callback from observer()
// keeps a pointer to this object, so the recorder must stay at its address and outlive the
// observer.
struct Recorder
{
    std::vector<RenderInstanceTraceSnapshot> snapshots;
    // Counts calls from 1. The default of -1 never equals a size, so nothing is refused.
    int refuseAtCall = -1;

    RenderInstanceTraceObserver observer()
    {
        return { "trace-1", "pluginhost.renderOffline",
                 [this] (const RenderInstanceTraceSnapshot& snapshot, juce::String& error)
                 {
                     // The snapshot is stored before the refusal is decided, so the refused one is
                     // counted too: with refuseAtCall at 2, the vector ends with two entries.
                     snapshots.push_back (snapshot);

                     if ((int) snapshots.size() == refuseAtCall)
                     {
                         error = "observer refused";
                         return false;
                     }

                     return true;
                 } };
    }
};

// Builds an untraced instance and returns the state it reports. Traced builds need such a
// non-empty state to apply, and this one puts parameter 0 at 0.25, as the first traced test
// checks.
juce::MemoryBlock fixtureState()
{
    PluginHost host;
    juce::String error;
    const auto instance = host.createPreparedInstance (describeFixture(), 48000.0, 512, error);
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state;
}

TEST (PluginHostTrace, ATracedBuildReportsFourStagesWithTheirFlags)
{
    PluginHost host;
    Recorder recorder;
    const auto observer = recorder.observer();
    const auto state = fixtureState();
    // The value 0.125 differs from the 0.25 held by the state, so the snapshots before and after
    // the replay can be told apart.
    const std::vector overrides { overrideIndex (0, 0, 0.125) };
    juce::String error;

    // Rate and block size differ from the 48000 and 512 used to capture the state, so the values
    // in the snapshots must come from this call.
    const auto instance = host.createPreparedInstance (describeFixture(), 44100.0, 256, error, &state, true, &observer,
                                                       &overrides);
    ASSERT_NE (instance, nullptr) << error;
    // Asserted, not expected, because the loop and the checks after it index four snapshots
    // directly.
    ASSERT_EQ (recorder.snapshots.size(), 4u);

    const std::vector<const char*> stages { "render_post_create_pre_state", "render_post_state_pre_prepare",
                                            "render_post_parameter_replay_pre_prepare",
                                            "render_post_prepare_pre_first_process" };

    for (size_t i = 0; i < 4; ++i)
    {
        const auto& snapshot = recorder.snapshots[i];
        SCOPED_TRACE (stages[i]);
        EXPECT_EQ (snapshot.stage, stages[i]);
        EXPECT_EQ (snapshot.instanceTraceId, "trace-1");
        EXPECT_EQ (snapshot.hostPath, "pluginhost.renderOffline");
        EXPECT_EQ (snapshot.sampleRate, 44100.0);
        EXPECT_EQ (snapshot.blockSize, 256);
        EXPECT_TRUE (snapshot.nonRealtime);
        EXPECT_EQ (snapshot.processBlockCount, 0);
        EXPECT_EQ (snapshot.parameters.size(), 17u);
        // The state is applied between the first and second snapshot, so both apply flags are
        // false at index 0 and true from index 1 on.
        EXPECT_EQ (snapshot.applyAttempted, i > 0);
        EXPECT_EQ (snapshot.applySucceeded, i > 0);
        // The replay flags and records belong to the third snapshot alone. They are not carried
        // into the fourth, although the replayed value was set before it.
        EXPECT_EQ (snapshot.parameterReplayRequested, i == 2);
        EXPECT_EQ (snapshot.parameterReplaySucceeded, i == 2);
        EXPECT_EQ (snapshot.parameterReplayRecords.size(), i == 2 ? 1u : 0u);

        juce::String md5, digestError;
        // The digest is computed again from the bytes in the snapshot, which ties completeStateMd5
        // to completeState without a fixed digest that would change with the fixture.
        ASSERT_TRUE (PluginHost::computeMemoryBlockMd5 (snapshot.completeState, md5, digestError));
        EXPECT_EQ (snapshot.completeStateMd5, md5);
    }

    EXPECT_TRUE (recorder.snapshots[2].parameterReplayRecords[0].replaySucceeded);
    // Index 1 is after the state and before the replay, index 2 after the replay: parameter 0 goes
    // from 0.25 to 0.125, and the digest of the complete state changes with it.
    EXPECT_FLOAT_EQ (recorder.snapshots[1].parameters[0].normalizedValue, 0.25f);
    EXPECT_FLOAT_EQ (recorder.snapshots[2].parameters[0].normalizedValue, 0.125f);
    EXPECT_NE (recorder.snapshots[1].completeStateMd5, recorder.snapshots[2].completeStateMd5);
    instance->releaseResources();
}

TEST (PluginHostTrace, AnObserverNeedsAStateBeforeAnyReplay)
{
    const juce::MemoryBlock emptyState;

    // The cast gives both list elements the same pointer type, which the braced list needs to be
    // deduced. A null state and an empty one must fail alike.
    for (const auto* state : { (const juce::MemoryBlock*) nullptr, &emptyState })
    {
        PluginHost host;
        Recorder recorder;
        const auto observer = recorder.observer();
        const std::vector overrides { overrideIndex (0, 0, 0.125) };
        juce::String error;

        EXPECT_EQ (host.createPreparedInstance (describeFixture(), 48000.0, 512, error, state, true, &observer, &overrides),
                   nullptr);
        EXPECT_EQ (error, "Render-instance trace requires a non-empty captured state to apply.");
        // The first snapshot is emitted before the state is checked, so one is there. A second
        // would mean the build had gone on to the replay without a state.
        ASSERT_EQ (recorder.snapshots.size(), 1u);
    }
}

TEST (PluginHostTrace, ACallbackThatRefusesStopsTheBuild)
{
    PluginHost host;
    Recorder recorder;
    // The second call is the snapshot taken after the state is applied and before the instance is
    // prepared.
    recorder.refuseAtCall = 2;
    const auto observer = recorder.observer();
    const auto state = fixtureState();
    const std::vector overrides { overrideIndex (0, 0, 0.125) };
    juce::String error;

    EXPECT_EQ (host.createPreparedInstance (describeFixture(), 48000.0, 512, error, &state, true, &observer, &overrides),
               nullptr);
    // The callback's own text reaches the caller unchanged. Just two snapshots show that neither
    // the replay stage nor the prepare stage was reported after the refusal.
    EXPECT_EQ (error, "observer refused");
    ASSERT_EQ (recorder.snapshots.size(), 2u);
    EXPECT_EQ (recorder.snapshots[1].stage, "render_post_state_pre_prepare");
}

TEST (PluginHostTrace, SnapshotsNeedACallbackAndAState)
{
    TestPluginInstance emptyStateInstance (std::vector<TestPluginInstance::ParameterSpec> { { "gain", "Gain" } });
    juce::String error;
    Recorder recorder;
    auto observer = recorder.observer();

    // Without an observer there is nothing to report, so the call succeeds even though this
    // instance has an empty state, which the next call rejects.
    EXPECT_TRUE (PluginHost::emitRenderInstanceTraceSnapshot (emptyStateInstance, nullptr, "stage", 48000.0, 512, true,
                                                              false, false, error));

    EXPECT_FALSE (PluginHost::emitRenderInstanceTraceSnapshot (emptyStateInstance, &observer, "stage", 48000.0, 512,
                                                               true, false, false, error));
    EXPECT_EQ (error, "Plugin returned empty complete state.");
    EXPECT_TRUE (recorder.snapshots.empty());

    // The state is still empty here, yet the message is about the callback: that check comes
    // before the state is looked at.
    observer.callback = nullptr;
    EXPECT_FALSE (PluginHost::emitRenderInstanceTraceSnapshot (emptyStateInstance, &observer, "stage", 48000.0, 512,
                                                               true, false, false, error));
    EXPECT_EQ (error, "Render-instance trace observer has no callback.");
}
} // namespace
} // namespace orbantis::test
