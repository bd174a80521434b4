// The workbench's renders in a supervised child: the same wet as in this process, and a
// plug-in that crashes, hangs or takes memory without end, or a cancel, ends only the child.
#include "support/DispatchMessages.h"
#include "support/ScopedRenderChild.h"
#include "PluginHostTestSupport.h"
#include "audio_doctor/plugins/SupervisedRender.h"
#include "audio_doctor/plugins/TracedEffectParameters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <unistd.h>

namespace orbantis::test
{
namespace
{
using audio_doctor::OfflineRenderResult;
using audio_doctor::SupervisedRender;

// Runs the work on a worker while this (the message) thread dispatches, as the workbench does.
template <typename Work>
auto onWorker (Work work)
{
    // The result is created before the work runs, so the work's return type must be
    // default-constructible and assignable.
    decltype (work()) result {};
    std::atomic<bool> done { false };
    std::thread worker ([&]
                        {
                            // The result is stored before the flag is set, and the caller reads it
                            // only after the join, so it never sees a half-written value.
                            result = work();
                            done = true;
                        });
    // Joining at once would block this thread, and work that waits for the message thread would
    // never finish. The check is an EXPECT so that the join below is reached even after a timeout;
    // destroying a joinable std::thread ends the process.
    EXPECT_TRUE (dispatchMessagesUntil ([&] { return done.load(); }));
    worker.join();
    return result;
}

// The render folders of this process in the temporary folder.
int countRenderFolders()
{
    // The dash after the process id keeps the match exact: with id 12, the prefix ends in "12-"
    // and does not match a folder of process 123. Folders of other test processes running at the
    // same time are not counted.
    const auto prefix = juce::String (SupervisedRender::kFolderPrefix) + juce::String ((int) ::getpid()) + "-";
    return (int) juce::File::getSpecialLocation (juce::File::tempDirectory)
        .findChildFiles (juce::File::findDirectories, false, prefix + "*")
        .size();
}

// The ASSERTs leave only this helper, not the calling test, so a loop over several cases goes on
// with the next one.
void expectSameWet (const OfflineRenderResult& inProcess, const OfflineRenderResult& inChild)
{
    ASSERT_EQ (inProcess.error, "");
    ASSERT_EQ (inChild.error, "");
    EXPECT_EQ (inChild.latencySamples, inProcess.latencySamples);
    EXPECT_EQ (inChild.tailSeconds, inProcess.tailSeconds);
    EXPECT_EQ (inChild.dualMono, inProcess.dualMono);
    EXPECT_EQ (inChild.description.createIdentifierString(), inProcess.description.createIdentifierString());
    EXPECT_EQ (inChild.asset.name, inProcess.asset.name);
    EXPECT_EQ (inChild.asset.sampleRate, inProcess.asset.sampleRate);
    EXPECT_EQ (inChild.asset.renderReferenceLength, inProcess.asset.renderReferenceLength);
    EXPECT_EQ (inChild.asset.spectrum.size(), inProcess.asset.spectrum.size());

    const auto& a = inProcess.asset.buffer;
    const auto& b = inChild.asset.buffer;
    // Channel and sample counts must match before the comparison below, which reads the in-process
    // length from both buffers.
    ASSERT_EQ (b.getNumChannels(), a.getNumChannels());
    ASSERT_EQ (b.getNumSamples(), a.getNumSamples());
    // Two silent buffers would compare equal and prove nothing, so the wet must hold a sound.
    ASSERT_GT (a.getMagnitude (0, a.getNumSamples()), 0.0f);

    // The bytes are compared, not the float values, so even 0.0 against -0.0 counts as a
    // difference.
    for (int channel = 0; channel < a.getNumChannels(); ++channel)
        EXPECT_EQ (std::memcmp (a.getReadPointer (channel), b.getReadPointer (channel),
                                sizeof (float) * (size_t) a.getNumSamples()),
                   0)
            << "channel " << channel;
}
} // namespace

TEST (SupervisedRender, TheChildRendersTheSameWetAsThisProcessBitForBit)
{
    const ScopedRenderChild child;
    // The last three cases load plug-ins installed on the system. If one cannot be loaded, the
    // ASSERT on the load ends the whole test.
    const juce::File lv2 ("/usr/lib/lv2");

    struct Case
    {
        const char* label;
        juce::File bundle;
        juce::String identifier;
        bool setParameters = false; // the fixture's gain and latency, carried by its state
    };

    const std::vector<Case> cases {
        { "fixture VST3 with gain and latency", fixtureVst3Bundle(), {}, true },
        { "fixture LV2", fixtureLv2Bundle(), {}, false },
        { "eg-amp (mono, rendered in dual mono)", lv2.getChildFile ("eg-amp.lv2"), kEgAmpUri, false },
        { "LSP stereo compressor", lv2.getChildFile ("lsp-plugins.lv2"), "http://lsp-plug.in/plugins/lv2/compressor_stereo", false },
        { "SWH Butterworth high-pass", lv2.getChildFile ("butterworth-swh.lv2"), "http://plugin.org.uk/swh-plugins/butthigh_iir", false },
    };

    for (const auto& item : cases)
    {
        SCOPED_TRACE (item.label);
        PluginHost host;
        juce::String error;
        ASSERT_TRUE (host.loadPluginFromFile (item.bundle, error, nullptr, item.identifier)) << error;

        // Set before the state is captured, because both renders receive only that state and not
        // the host's live instance.
        if (item.setParameters)
        {
            const auto& parameters = host.editableInstance->getParameters();
            parameters[audio_doctor::kTracedEffectGainIndex]->setValueNotifyingHost (0.3f);
            parameters[audio_doctor::kTracedEffectLatencyIndex]->setValueNotifyingHost (0.05f);
        }

        juce::MemoryBlock state;
        ASSERT_TRUE (host.captureCurrentState (state, error)) << error;
        auto dry = makeDryAsset (36000, 2, 44100.0);

        // The request points to the dry asset and the state and does not own them. Both live to
        // the end of the loop body, and onWorker joins its thread before it returns.
        SupervisedRender::Request request;
        request.description = host.loadedDescription;
        request.bundlePath = host.loadedBundlePath;
        request.dry = &dry;
        request.state = &state;
        request.tailSeconds = 0.5;
        request.slot = "A";

        // Takes the same description, dry asset, state and tail as the request, so a difference in
        // the wet can only come from where it was rendered.
        const auto inProcess = onWorker ([&] { return PluginHost::renderOfflineWithMessageThreadPreparedDescription (
                                                   request.description, dry, &state, request.tailSeconds); });
        const auto inChild = onWorker ([&] { return SupervisedRender::renderInChild (request); });

        EXPECT_FALSE (inChild.childEnded) << inChild.render.error;
        expectSameWet (inProcess, inChild.render);

        // Equal latencies could both be zero. A latency above zero shows that the parameters in
        // the state took effect in the child.
        if (item.setParameters)
        {
            EXPECT_GT (inChild.render.latencySamples, 0);
        }
    }

    // Counted once after the loop, so a folder left behind by any of the cases fails the test.
    EXPECT_EQ (countRenderFolders(), 0);
}

TEST (SupervisedRender, AFaultEndsOnlyTheChildAndItsStatusNamesThePlugInAndTheCause)
{
    const ScopedRenderChild child;
    const juce::String name (kFixtureEffectName);

    // With nothing added per second of audio, the limits come to 1 s for loading plus 1 s for
    // rendering plus 0 times 3 s of audio, the 2 s named in the expected status.
    SupervisedRender::Limits quick;
    quick.loadingSeconds = 1;
    quick.renderingSeconds = 1;
    quick.renderingSecondsPerAudioSecond = 0;

    SupervisedRender::Limits smallMemory;
    // This is the number that the memory case expects in its status text, so the two must be
    // changed together.
    smallMemory.memoryMegabytes = 256;

    struct Case
    {
        FixtureEffectVariant variant;
        juce::String slot;
        SupervisedRender::Limits limits;
        juce::String status;
    };

    // Each case pairs one faulty variant with its full status text. The slot text differs from
    // case to case and must appear as given, insert included.
    const std::vector<Case> cases {
        { FixtureEffectVariant::crashInRun, "A", {}, name + " in slot A crashed while rendering (signal 11); the project is unchanged." },
        { FixtureEffectVariant::hangInProcess, "B insert C", quick,
          name + " in slot B insert C did not finish rendering within 2 s; the project is unchanged." },
        { FixtureEffectVariant::memoryHungry, "C", smallMemory,
          name + " in slot C used more than 256 MB of memory while rendering; the project is unchanged." },
    };

    // Three seconds of audio: more than the crashing variant renders.
    const auto dry = makeDryAsset (3 * 48000);

    for (const auto& item : cases)
    {
        SCOPED_TRACE (item.status);
        SupervisedRender::Request request;
        request.description = describeFixture (item.variant);
        request.dry = &dry;
        request.slot = item.slot;
        request.limits = item.limits;

        const auto result = onWorker ([&] { return SupervisedRender::render (request); });
        // That these lines run at all shows the fault did not reach the test process. The empty
        // buffer shows that no partly rendered audio is handed back.
        EXPECT_TRUE (result.childEnded);
        EXPECT_EQ (result.render.error, item.status);
        EXPECT_EQ (result.render.asset.buffer.getNumSamples(), 0);
    }

    EXPECT_EQ (countRenderFolders(), 0);
}

TEST (SupervisedRender, ACancelEndsTheChild)
{
    const ScopedRenderChild child;
    const auto dry = makeDryAsset (48000);
    // Shared with the worker through a pointer in the request, so it must be atomic and must
    // outlive the thread.
    std::atomic<bool> cancel { false };

    SupervisedRender::Request request;
    // This variant does not finish by itself, so the render cannot succeed before the cancel
    // arrives. A time limit would end it with another status text.
    request.description = describeFixture (FixtureEffectVariant::hangInProcess);
    request.dry = &dry;
    request.slot = "A";
    request.cancelRequested = &cancel;

    SupervisedRender::Result result;
    std::atomic<bool> done { false };
    // The thread is started by hand and not through onWorker, because this thread has to set the
    // cancel flag while the render is still running.
    std::thread worker ([&]
                        {
                            result = SupervisedRender::render (request);
                            done = true;
                        });

    // Once the render's folder is there, its child runs.
    EXPECT_TRUE (waitUntil ([] { return countRenderFolders() > 0; }));
    cancel = true;
    // An EXPECT here and above, so the flag is set and the worker joined even when a wait times
    // out. The result is read only after the join.
    EXPECT_TRUE (waitUntil ([&] { return done.load(); }));
    worker.join();

    EXPECT_TRUE (result.childEnded);
    EXPECT_EQ (result.render.error, "Render cancelled; the project is unchanged.");
    EXPECT_EQ (countRenderFolders(), 0);
}
} // namespace orbantis::test
