// Offline renders through the fixture and Debian's LV2 effects: block loop, tail rule,
// latency alignment, buses, and the workbench path from a worker thread.
#include "support/DispatchMessages.h"
#include "support/Lv2ApplyReference.h"
#include "support/TemporaryFolder.h"
#include "PluginHostTestSupport.h"
#include "audio_doctor/plugins/TracedEffectParameters.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <thread>

namespace orbantis::test
{
namespace
{
using audio_doctor::HostBusConfiguration;
using audio_doctor::kTracedEffectLatencyIndex;
using audio_doctor::kTracedEffectTailIndex;
using audio_doctor::OfflineRenderResult;
using audio_doctor::PluginParameterOverride;

// Overrides carry a normalised value, so a test divides the samples it wants by this span: 100 /
// 16384 = 0.0061035. The span is a power of two, so the division is exact and the tests can
// compare latencies as whole samples.
constexpr double kLatencySpan = 16384.0; // the fixture's latency range
// Also a power of two: a wanted tail of 20 s becomes 20 / 32 = 0.625 with no rounding.
constexpr double kTailSpan = 32.0;       // the fixture's tail range in seconds

// Builds a new host for each call, so no parameter or bus state carries over from one render to
// the next. The host is given the description directly and no state block; a failure comes back in
// the result's error, which callers check before they read the audio. `buses` is borrowed and has
// to live until the call returns.
OfflineRenderResult renderFixture (const Asset& dry, double callerTail, const std::vector<PluginParameterOverride>& overrides = {},
                                   const HostBusConfiguration* buses = nullptr,
                                   FixtureEffectVariant variant = FixtureEffectVariant::standard)
{
    PluginHost host;
    holdDescription (host, describeFixture (variant));
    return host.renderOffline (dry, nullptr, callerTail, nullptr, overrides.empty() ? nullptr : &overrides, buses);
}

// The render works in blocks of 512: 700 samples fill one block and 188 samples of a second, hence
// two calls.
TEST (PluginHostRender, ShortInputTakesTwoBlocksAndComesBackUnchanged)
{
    const auto dry = makeDryAsset (700);
    const auto result = renderFixture (dry, 0.0);

    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_EQ (result.processBlockCount, 2);
    // buffersEqual also compares channel and sample counts, so this shows that the partly filled
    // second block is cut back to 700 samples, not left at 1024.
    EXPECT_TRUE (buffersEqual (result.asset.buffer, dry.buffer));
    EXPECT_EQ (result.timeOrigin, "inputAligned");
    EXPECT_TRUE (result.latencyCompensated);
    EXPECT_EQ (result.latencyCompensationSamples, 0);
    EXPECT_EQ (result.asset.name, "dry -> Orbantis Fixture Effect");
    EXPECT_EQ (result.asset.sourcePath, dry.sourcePath);
    EXPECT_EQ (result.asset.sampleRate, 48000.0);
    EXPECT_EQ (result.description.name, "Orbantis Fixture Effect");
    EXPECT_EQ (result.asset.analysisSummary.numSamples, 700); // analysed
}

// With 1500 dry samples and 2000 of latency, the first dry sample leaves the plug-in only after
// the whole input has gone in. The render must then run for 3500 samples, drop the first 2000 and
// keep the remaining 1500.
TEST (PluginHostRender, LatencyIsRemovedAndItsFlushKeepsEverySample)
{
    // The render runs the reported latency past the dry's end, so that the aligned wet holds
    // every sample with no tail, also when the latency is longer than the dry.
    for (const auto& [drySamples, latency] : { std::pair { 2000, 100 }, std::pair { 1500, 2000 } })
    {
        SCOPED_TRACE (juce::String (latency) + " samples of latency on " + juce::String (drySamples));
        const auto dry = makeDryAsset (drySamples);
        // The latency is an int and the span a double, so this is no integer division: 2000 /
        // 16384 = 0.1220703125.
        const auto result = renderFixture (dry, 0.0, { overrideIndex (0, kTracedEffectLatencyIndex, latency / kLatencySpan) });

        ASSERT_TRUE (result.error.isEmpty()) << result.error;
        EXPECT_EQ (result.latencySamples, latency);
        EXPECT_EQ (result.timeOrigin, "inputAligned");
        EXPECT_TRUE (result.latencyCompensated);
        EXPECT_EQ (result.latencyCompensationSamples, latency);
        // Exact equality covers both ends at once: a shift by one sample fails at the start, and a
        // flush that is too short fails on the length or the last samples.
        EXPECT_TRUE (buffersEqual (result.asset.buffer, dry.buffer));
        EXPECT_EQ (result.asset.analysisSummary.numSamples, drySamples);
    }
}

// The rule the table pins down: a tail reported by the plug-in is used first and limited to 8 s;
// without one, the caller's tail counts, without that limit, and a negative or NaN value counts as
// 0. A total length that is too great is refused with an error, not shortened.
TEST (PluginHostRender, TailFollowsThePluginCappedOrElseTheCaller)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();

    struct Case
    {
        const char* what;
        // In units of kTailSpan; 0.0 makes the plug-in report no tail, which hands the choice to
        // callerTail.
        double pluginTailNormalised;
        double callerTail;
        double tailUsed;
        // Expected samples at 48 kHz, dry plus tail: 1000 + 8 * 48000 = 385000. The refused row is
        // not checked against this or tailUsed.
        int length;
        const char* error;
    };

    const std::vector<Case> cases {
        { "plugin 20 s is capped", 20.0 / kTailSpan, 0.0, 8.0, 1000 + 8 * 48000, "" },
        { "plugin tail wins over the caller", 20.0 / kTailSpan, 30.0, 8.0, 1000 + 8 * 48000, "" },
        { "caller 12 s is not capped", 0.0, 12.0, 12.0, 1000 + 12 * 48000, "" },
        { "negative caller tail", 0.0, -10.0, 0.0, 1000, "" },
        { "caller tail NaN", 0.0, nan, 0.0, 1000, "" },
        { "caller tail 1e9", 0.0, 1e9, 0.0, 0, "Render is too long for this first Audio Doctor pass." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = renderFixture (makeDryAsset (1000), c.callerTail,
                                           { overrideIndex (0, kTracedEffectTailIndex, c.pluginTailNormalised) });
        EXPECT_EQ (result.error, c.error);

        // A refused render must hand back no audio at all. The remaining checks describe a
        // finished render, so this row stops here.
        if (result.error.isNotEmpty())
        {
            EXPECT_EQ (result.asset.buffer.getNumSamples(), 0);
            continue;
        }

        EXPECT_EQ (result.tailSeconds, c.tailUsed);
        EXPECT_EQ (result.asset.buffer.getNumSamples(), c.length);
        // Integer division rounded up: 385000 samples give (385000 + 511) / 512 = 752 blocks, the
        // last one holding 488 samples.
        EXPECT_EQ (result.processBlockCount, (c.length + 511) / 512);
        // Looks at everything after the 1000 dry samples, in all channels. Where the tail is 0 the
        // range is empty and its magnitude is 0, so the check holds for those rows too.
        EXPECT_EQ (result.asset.buffer.getMagnitude (1000, c.length - 1000), 0.0f); // the tail is silence in
    }
}

// The fixture's main bus is stereo, so a mono source has to be copied to both inputs. Comparing
// exact values with dry channel 0 shows that the copy is not scaled and that the second input is
// not left silent.
TEST (PluginHostRender, MonoDryFeedsBothInputChannels)
{
    const auto dry = makeDryAsset (1024, 1);
    const auto result = renderFixture (dry, 0.0);

    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    // An ASSERT, because the loop below reads channel 1.
    ASSERT_EQ (result.asset.buffer.getNumChannels(), 2);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1024; ++i)
            ASSERT_EQ (result.asset.buffer.getSample (c, i), dry.buffer.getSample (0, i));
}

// Goes through the refusals in turn: no plug-in, no samples, no sample rate, and a plug-in whose
// format the host cannot open. Each has to come back as an error text in the result.
TEST (PluginHostRender, RefusesWithoutPluginOrDryAudio)
{
    PluginHost empty;
    EXPECT_EQ (empty.renderOffline (makeDryAsset (100), nullptr, 0.0).error, "No plugin loaded.");

    PluginHost host;
    holdDescription (host, describeFixture());
    EXPECT_EQ (host.renderOffline (Asset {}, nullptr, 0.0).error, "No dry audio available.");
    auto noRate = makeDryAsset (100);
    // The buffer still has 100 samples; a rate of 0 alone is enough for the asset to count as
    // having no audio.
    noRate.sampleRate = 0.0;
    EXPECT_EQ (host.renderOffline (noRate, nullptr, 0.0).error, "No dry audio available.");

    // Everything but the format name is a valid fixture description, so this passes the check for
    // a loaded plug-in and fails later, when a format is looked up to create the instance.
    juce::PluginDescription foreign = describeFixture();
    foreign.pluginFormatName = "AudioUnit";
    // This static entry point has no host whose pluginLoaded flag it could read, so the blank
    // description itself has to lead to the same message.
    EXPECT_EQ (PluginHost::renderOfflineWithMessageThreadPreparedDescription (juce::PluginDescription(), makeDryAsset (100),
                                                                             nullptr, 0.0).error,
               "No plugin loaded.");
    PluginHost foreignHost;
    holdDescription (foreignHost, foreign);
    EXPECT_EQ (foreignHost.renderOffline (makeDryAsset (100), nullptr, 0.0).error,
               "No compatible plug-in format exists for this plug-in");
}

//==============================================================================
// Bus requests on the three-bus variant: main + "Aux 1" + "Aux 2", all stereo.

HostBusConfiguration busRequest (std::vector<int> indices, bool capture = true)
{
    // Indices count output buses with the main bus as 0, so 1 and 2 name the auxiliaries here.
    // Channel counts and preserveNativeLayout keep their defaults unless a test sets them.
    HostBusConfiguration request;
    request.requested = true;
    request.enableOutputBusIndices = std::move (indices);
    request.captureOutputBuses = capture;
    return request;
}

TEST (PluginHostBuses, RequestsAreCheckedAgainstTheBuses)
{
    // Asks to keep the native layout and also for a mono main output. The variant's main bus is
    // stereo, so the two wishes conflict and the request is refused, not adapted.
    auto mono = busRequest ({});
    mono.preserveNativeLayout = true;
    mono.mainOutputChannels = 1;
    auto three = busRequest ({});
    three.mainInputChannels = 3;

    // Index 3 lies past the last bus, and 0 is the main bus, which cannot be requested as an
    // auxiliary. Bus 2 exists, so { 2, 2 } fails for the repetition alone.
    const std::vector<std::pair<HostBusConfiguration, const char*>> cases {
        { busRequest ({ 2, 2 }), "Requested output bus index is duplicated: 2" },
        { busRequest ({ 3 }), "Requested output bus index is unavailable: 3" },
        { busRequest ({ 0 }), "Requested output bus index is unavailable: 0" },
        { mono, "Plugin native main bus layout differs from requested hostBuses." },
        { three, "hostBuses main input/output channels must be 1 or 2." },
    };

    PluginHost host;

    for (const auto& [request, expected] : cases)
    {
        // Declared inside the loop so that a case cannot pass on the message left by the one
        // before it.
        juce::String error;
        EXPECT_EQ (host.createPreparedInstance (describeFixture (FixtureEffectVariant::threeBus), 48000.0, 512, error,
                                                nullptr, true, nullptr, nullptr, &request),
                   nullptr);
        EXPECT_EQ (error, expected);
    }
}

// Captured buses have to get the same latency shift and trimming as the main output. The latency
// of 64 samples makes a bus that was left unshifted fail the comparison of samples.
TEST (PluginHostBuses, RequestedAuxiliaryBusesAreCapturedWithTheirKnownContent)
{
    const auto dry = makeDryAsset (3000);
    const auto request = busRequest ({ 1, 2 });
    const auto result = renderFixture (dry, 0.0, { overrideIndex (0, kTracedEffectLatencyIndex, 64.0 / kLatencySpan) },
                                       &request, FixtureEffectVariant::threeBus);

    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    // The list of output buses includes the main bus, so positions here equal bus indices.
    // capturedOutputBuses leaves the main bus out, so its position 0 holds bus 1.
    ASSERT_EQ (result.outputBuses.size(), 3u);
    EXPECT_EQ (result.outputBuses[1].layout, "Stereo");
    EXPECT_TRUE (result.outputBuses[2].enabled);
    EXPECT_EQ (result.inputBuses.size(), 1u);
    ASSERT_EQ (result.capturedOutputBuses.size(), 2u);

    for (size_t i = 0; i < 2; ++i)
    {
        const auto& bus = result.capturedOutputBuses[i];
        const auto index = (int) i + 1;
        EXPECT_EQ (bus.busIndex, index);
        EXPECT_EQ (bus.asset.name, "Output bus " + juce::String (index) + " Aux " + juce::String (index));
        EXPECT_EQ (bus.asset.sourcePath, "plugin_output_bus:" + juce::String (index));
        EXPECT_EQ (bus.timeOrigin, "inputAligned");
        EXPECT_EQ (bus.latencyCompensationSamples, 64);
        ASSERT_EQ (bus.asset.buffer.getNumSamples(), 3000);

        // The fixture writes the input to each output bus with a factor of its own, so swapped
        // buses fail here as well as shifted ones. The test does the same float multiplication,
        // which is why exact equality can be asked for.
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < 3000; ++s)
                ASSERT_EQ (bus.asset.buffer.getSample (c, s), dry.buffer.getSample (c, s) * kFixtureOutputBusScales[(size_t) index]);
    }

    // Enabling and capturing the auxiliaries must not change the main output, so the same render
    // without a bus request has to match it sample for sample.
    EXPECT_TRUE (buffersEqual (result.asset.buffer, renderFixture (dry, 0.0, { overrideIndex (0, kTracedEffectLatencyIndex, 64.0 / kLatencySpan) },
                                                                   nullptr, FixtureEffectVariant::threeBus).asset.buffer));
}

TEST (PluginHostBuses, CaptureWithoutARequestCapturesNothing)
{
    auto request = busRequest ({ 1, 2 });
    // With `requested` off, the indices and the capture flag in the same struct have no effect.
    request.requested = false;
    const auto unrequested = renderFixture (makeDryAsset (600), 0.0, {}, &request, FixtureEffectVariant::threeBus);
    ASSERT_TRUE (unrequested.error.isEmpty()) << unrequested.error;
    EXPECT_TRUE (unrequested.capturedOutputBuses.empty());
    EXPECT_FALSE (unrequested.outputBuses[1].enabled); // the default set-up disabled them

    // The reverse case: enabling a bus and capturing it are separate choices, so these buses run
    // but hand back no audio.
    const auto notCaptured = busRequest ({ 1, 2 }, false);
    const auto enabledOnly = renderFixture (makeDryAsset (600), 0.0, {}, &notCaptured, FixtureEffectVariant::threeBus);
    ASSERT_TRUE (enabledOnly.error.isEmpty()) << enabledOnly.error;
    EXPECT_TRUE (enabledOnly.capturedOutputBuses.empty());
    EXPECT_TRUE (enabledOnly.outputBuses[1].enabled);
}

// A plug-in reports latency and layout changes to the framework's VST3 host through messages
// that arrive after the render; its host context outlives the instance, so such a message
// must never find the instance already deleted.
TEST (PluginHostBuses, MessagesQueuedByRenderedInstancesArriveSafely)
{
    const auto request = busRequest ({ 1, 2 });

    // Each round sets another latency, 64 to 67 samples, and renders once with the auxiliary buses
    // and once without.
    for (int round = 0; round < 4; ++round)
    {
        // The cast is needed to compile: both entries of the braced list must have one type, and a
        // plain nullptr has its own.
        for (const auto* buses : { &request, (const HostBusConfiguration*) nullptr })
        {
            const auto result = renderFixture (makeDryAsset (2000), 0.0,
                                               { overrideIndex (0, kTracedEffectLatencyIndex, (64.0 + round) / kLatencySpan) },
                                               buses, FixtureEffectVariant::threeBus);
            ASSERT_TRUE (result.error.isEmpty()) << result.error;
        }

        // Blocks of 64 to 575 zeroed bytes are likely to land on the memory of the destroyed
        // instances. A late message that still pointed there would then meet overwritten data and
        // fail visibly, not read stale but plausible contents.
        std::vector<std::unique_ptr<char[]>> churn; // reuse what the instances freed

        for (int i = 0; i < 2000; ++i)
            churn.push_back (std::make_unique<char[]> (64 + (size_t) i % 512));
    }

    // The predicate stays false, so messages are dispatched for the whole time limit. Nothing is
    // checked afterwards: the test passes if the process gets through this.
    dispatchMessagesUntil ([] { return false; }, 500);
}

//==============================================================================
// The workbench path: built and destroyed on the message thread while a worker renders.

OfflineRenderResult renderFromWorker (const juce::PluginDescription& description, const Asset& dry,
                                      const std::atomic<bool>* cancel = nullptr)
{
    // The calling thread must keep dispatching while the worker renders, because the instance is
    // built and destroyed there; joining straight away would leave the worker waiting for a thread
    // that is itself blocked. The lambda captures locals by reference, which holds because the
    // join comes before the return.
    OfflineRenderResult result;
    std::atomic<bool> done { false };
    std::thread worker ([&]
                        {
                            result = PluginHost::renderOfflineWithMessageThreadPreparedDescription (description, dry, nullptr,
                                                                                                   0.25, cancel);
                            // Set last, after the result is written. The caller reads the result
                            // only after the join, so the two threads do not touch it at once.
                            done = true;
                        });
    // A timeout is reported after the join, not before it: a std::thread destroyed while still
    // joinable ends the process.
    const auto finished = dispatchMessagesUntil ([&] { return done.load(); }, 60000);
    worker.join();
    EXPECT_TRUE (finished);
    return result;
}

TEST (PluginHostWorkbenchRender, AWorkerGetsTheSameAudioAsTheJobPath)
{
    const auto dry = makeDryAsset (5000);
    const auto description = describeFixture();
    const auto fromWorker = renderFromWorker (description, dry);

    ASSERT_TRUE (fromWorker.error.isEmpty()) << fromWorker.error;
    // The 0.25 s tail has to match the one fixed in renderFromWorker, or the two buffers would
    // differ in length.
    EXPECT_TRUE (buffersEqual (fromWorker.asset.buffer, renderFixture (dry, 0.25).asset.buffer));
    EXPECT_EQ (fromWorker.asset.name, "dry -> Orbantis Fixture Effect");
    EXPECT_EQ (fromWorker.timeOrigin, "inputAligned");
    EXPECT_TRUE (fromWorker.inputBuses.empty());
}

TEST (PluginHostWorkbenchRender, ARaisedCancelFlagEndsASlowRender)
{
    // 960000 samples are 1875 blocks of 512, so the slow variant takes roughly 10 ms for each.
    // That leaves plenty of render to interrupt after the short start-up wait.
    const auto dry = makeDryAsset (48000 * 20); // about 19 s of the slow variant's blocks
    std::atomic<bool> cancel { false };
    OfflineRenderResult result;
    std::atomic<bool> done { false };
    // Not done through renderFromWorker, which dispatches until the render has finished; here
    // dispatching has to stop halfway.
    std::thread worker ([&]
                        {
                            result = PluginHost::renderOfflineWithMessageThreadPreparedDescription (
                                describeFixture (FixtureEffectVariant::slow), dry, nullptr, 0.0, &cancel);
                            done = true;
                        });

    // Let the render start, then stop dispatching and raise the flag, as a closing window does.
    dispatchMessagesUntil ([] { return false; }, 300);
    cancel = true;
    // The worker has to notice the flag and return without help from the message thread. An
    // EXPECT, so that a timeout still reaches the join below.
    EXPECT_TRUE (waitUntil ([&] { return done.load(); }, 30000));
    worker.join();
    EXPECT_EQ (result.error, "Render cancelled.");

    // The abandoned destroy still runs once the message thread gets to it.
    dispatchMessagesUntil ([] { return false; }, 200);
}

TEST (PluginHostWorkbenchRenderDeathTest, WithTheMessageLoopStoppedNothingIsBuilt)
{
    // Runs the child as a fresh start of the test binary, not as a bare fork, which would copy a
    // process whose other threads are gone.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // Stopping the message loop cannot be undone for later tests, so it happens in the child
    // process. The worker is joined without dispatching: the render has to give up by itself. The
    // child prints the error, and the anchored pattern accepts that line and nothing else on
    // stderr; _Exit skips static destructors, which would otherwise run with the loop stopped.
    EXPECT_EXIT (
        {
            juce::MessageManager::getInstance()->stopDispatchLoop();
            juce::String error;
            std::thread worker ([&]
                                {
                                    error = PluginHost::renderOfflineWithMessageThreadPreparedDescription (
                                                describeFixture(), makeDryAsset (1000), nullptr, 0.0)
                                                .error;
                                });
            worker.join();
            std::fprintf (stderr, "%s\n", error.toRawUTF8());
            std::_Exit (0);
        },
        testing::ExitedWithCode (0), "^Plugin instance creation failed\\.\n$");
}

//==============================================================================
// Debian's LV2 effects: port-based parameters hold through state and render.

TEST (PluginHostLv2, EgAmpGainOverrideReachesEveryChannelOfTheRenderAndTheState)
{
    const auto description = describeInstalledLv2 (juce::File ("/usr/lib/lv2/eg-amp.lv2"), kEgAmpUri);
    // describeInstalledLv2 gives a blank description when the bundle cannot be loaded, so this
    // stops the test before it renders with one.
    ASSERT_EQ (description.name, "Simple Amplifier");

    PluginHost host;
    holdDescription (host, description);
    // (-6.02 + 90) / 114 = 0.73667, and -6.02 dB is a factor of about 0.500035. That is why the
    // samples are compared with half the dry within 1e-4, not exactly.
    const std::vector overrides { overrideName (0, "Gain", (-6.02 + 90.0) / 114.0) }; // -90..24 dB
    const auto dry = makeDryAsset (4096);

    // The mono effect runs once per channel of the stereo source (dual mono), each instance
    // with the override.
    const auto result = host.renderOffline (dry, nullptr, 0.0, nullptr, &overrides);
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_TRUE (result.dualMono);
    ASSERT_EQ (result.asset.buffer.getNumChannels(), 2);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (result.asset.buffer.getSample (channel, i), 0.5f * dry.buffer.getSample (channel, i), 1e-4f)
                << "channel " << channel;

    // The state read right after the writes holds the gain: an instance made from it alone renders it.
    juce::String error;
    // Prepared with the overrides but not rendered, so the state has to hold the gain from the
    // writes alone, before any block has been processed.
    auto instance = host.createPreparedInstance (description, 48000.0, 512, error, nullptr, true, nullptr, &overrides);
    ASSERT_NE (instance, nullptr) << error;
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    instance->releaseResources();

    // No overrides are passed this time; without the gain in the state, the render would come out
    // at another level and differ from the first.
    const auto fromState = host.renderOffline (dry, &state, 0.0);
    ASSERT_TRUE (fromState.error.isEmpty()) << fromState.error;
    EXPECT_TRUE (buffersEqual (fromState.asset.buffer, result.asset.buffer));
}

// The correlation of two equally long channels.
double correlation (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB, int length)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double x = a.getSample (channelA, i), y = b.getSample (channelB, i);
        ab += x * y;
        aa += x * x;
        bb += y * y;
    }

    // A silent channel has no defined correlation; returning 0 avoids dividing by zero and makes
    // the checks for more than 0.99 fail on silence.
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt (aa * bb) : 0.0;
}

TEST (PluginHostLv2, AMonoEffectKeepsEveryChannelOfAStereoSourceWithOrWithoutAOneToOneBusRequest)
{
    const auto bundle = juce::File ("/usr/lib/lv2/eg-amp.lv2");
    // 90 / 114 of the range from -90 to 24 dB is 0 dB, so the effect passes its input at its own
    // level.
    const std::vector unity { overrideName (0, "Gain", 90.0 / 114.0) };
    const auto dry = makeDryAsset (24000);

    audio_doctor::HostBusConfiguration oneToOne;
    oneToOne.requested = true;
    oneToOne.mainInputChannels = oneToOne.mainOutputChannels = 1;

    const std::array<const audio_doctor::HostBusConfiguration*, 2> requests { nullptr, &oneToOne };

    for (const auto* request : requests)
    {
        PluginHost host;
        juce::String error;
        ASSERT_TRUE (host.loadPluginFromFile (bundle, error, request)) << error;

        // The same request goes to the load and the render, so both work with the one-to-one
        // layout, or both without it.
        const auto result = host.renderOffline (dry, nullptr, 0.0, nullptr, &unity, request);
        ASSERT_TRUE (result.error.isEmpty()) << result.error;
        EXPECT_TRUE (result.dualMono);
        ASSERT_EQ (result.asset.buffer.getNumChannels(), 2);
        EXPECT_GT (correlation (result.asset.buffer, 0, dry.buffer, 0, 24000), 0.99);
        EXPECT_GT (correlation (result.asset.buffer, 1, dry.buffer, 1, 24000), 0.99);
        // Shows that channel 1 was not filled from channel 0. The dry channels are independent
        // noise, whose correlation over 24000 samples is around 0.006, far below the limit.
        EXPECT_LT (std::abs (correlation (result.asset.buffer, 1, dry.buffer, 0, 24000)), 0.1);
    }

    // A mono source needs no second instance.
    PluginHost host;
    juce::String error;
    ASSERT_TRUE (host.loadPluginFromFile (bundle, error)) << error;
    const auto mono = host.renderOffline (makeDryAsset (4096, 1), nullptr, 0.0, nullptr, &unity);
    ASSERT_TRUE (mono.error.isEmpty()) << mono.error;
    EXPECT_FALSE (mono.dualMono);
    EXPECT_EQ (mono.asset.buffer.getNumChannels(), 1);
}

TEST (PluginHostLv2, NoDelayReportsItsDelayAndAlignsToTheInput)
{
    const auto description = describeInstalledLv2 (juce::File ("/usr/lib/lv2/nodelay.lv2"), kNoDelayUri);
    ASSERT_EQ (description.name, "No Delay Line");

    PluginHost host;
    holdDescription (host, description);
    // 0.0625 * 192000 = 12000 samples, a quarter of a second at 48 kHz.
    const std::vector overrides { overrideName (0, "Delay Time", 0.0625) }; // 12000 of 0..192000 samples
    const auto dry = makeDryAsset (48000);

    const auto result = host.renderOffline (dry, nullptr, 0.0, nullptr, &overrides);
    ASSERT_TRUE (result.error.isEmpty()) << result.error;
    EXPECT_EQ (result.latencySamples, 12000);
    EXPECT_EQ (result.timeOrigin, "inputAligned");

    // Cross-correlation of the aligned output with the input peaks at lag 0.
    const auto correlationAt = [&] (int lag)
    {
        double sum = 0.0;

        // Stops 12000 samples, the length of the delay, before the end of the 48000, and so reads
        // inside both buffers for every lag tried.
        for (int i = 0; i + lag < 36000; ++i)
            sum += (double) dry.buffer.getSample (0, i) * result.asset.buffer.getSample (0, i + lag);

        return sum;
    };

    int bestLag = 0;

    // Strictly greater, so a tie keeps the smaller lag. A delay left in the output by up to 200
    // samples would move the peak away from 0.
    for (int lag = -0; lag <= 200; ++lag)
        if (correlationAt (lag) > correlationAt (bestLag))
            bestLag = lag;

    EXPECT_EQ (bestLag, 0);
    // Uniform noise between -0.5 and 0.5 has a mean square of 0.25 / 3, so 36000 samples sum to
    // about 3000 and the limit is 2700. This also catches an output that is aligned but too quiet.
    EXPECT_GT (correlationAt (0), 0.9 * 36000 * (0.5 * 0.5 / 3.0)); // close to the input's energy
}

// Debian's SWH delays and filters set themselves up in activate and clean up as if they had
// been activated. The framework's host destroys the instance it made first, never activated,
// in the first prepare: each of them took the whole process down as it was loaded.
TEST (PluginHostLv2, PluginsThatSetUpInActivateLoadRenderAsLv2ApplyAndGo)
{
    struct Case
    {
        const char* bundle;
        const char* uri;
        juce::StringPairArray controls; // for the reference: the defaults the host reads
    };

    // The Butterworth's cutoff defaults to 0.112575 of the sample rate (lv2:sampleRate).
    juce::StringPairArray butterworthCutoff;
    // 0.112575 * 48000 is about 5403.6 Hz. The product is rounded to float first and then written
    // with nine decimals, so that the reference gets the value a float control port would hold.
    butterworthCutoff.set ("cutoff", juce::String ((double) (float) (0.112575f * 48000.0), 9));

    const Case cases[] = {
        { "allpass-swh.lv2", "http://plugin.org.uk/swh-plugins/allpass_c", {} },
        { "comb-swh.lv2", "http://plugin.org.uk/swh-plugins/comb_c", {} },
        { "delay-swh.lv2", "http://plugin.org.uk/swh-plugins/delay_c", {} },
        { "butterworth-swh.lv2", "http://plugin.org.uk/swh-plugins/butthigh_iir", butterworthCutoff },
    };

    TemporaryFolder temp;
    const Lv2ApplyReference reference (temp.getFolder(), makeDryAsset (24000, 1).buffer, 48000.0);
    Asset dry;
    dry.sampleRate = 48000.0;
    // Taken back from the reference, not from makeDryAsset, so that both renders start from
    // exactly the same samples.
    dry.buffer = reference.getDry();
    ASSERT_EQ (dry.buffer.getNumSamples(), 24000);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.uri);
        PluginHost host;
        juce::String error;
        // The URI picks the plug-in to load from the bundle.
        ASSERT_TRUE (host.loadPluginFromFile (juce::File ("/usr/lib/lv2").getChildFile (c.bundle), error, nullptr, c.uri))
            << error;

        // The workbench's render: the instance is built and destroyed on the message thread.
        std::atomic<bool> done { false };
        OfflineRenderResult result;
        // The same pattern as renderFromWorker, written out because this comparison needs a tail
        // of 0. The host outlives the join, so the worker may read its description by reference.
        std::thread worker ([&]
                            {
                                result = PluginHost::renderOfflineWithMessageThreadPreparedDescription (host.loadedDescription,
                                                                                                        dry, nullptr, 0.0);
                                done = true;
                            });
        EXPECT_TRUE (dispatchMessagesUntil ([&] { return done.load(); }, 60000));
        worker.join();
        ASSERT_TRUE (result.error.isEmpty()) << result.error;

        const auto expected = reference.render (c.uri, c.controls);
        ASSERT_EQ (expected.getNumSamples(), dry.buffer.getNumSamples());
        // The host's render may be longer than the reference, so just the reference's length is
        // compared.
        ASSERT_GE (result.asset.buffer.getNumSamples(), expected.getNumSamples());
        float largest = 0.0f, difference = 0.0f;

        for (int i = 0; i < expected.getNumSamples(); ++i)
        {
            largest = juce::jmax (largest, std::abs (expected.getSample (0, i)));
            difference = juce::jmax (difference, std::abs (result.asset.buffer.getSample (0, i) - expected.getSample (0, i)));
        }

        // Two silent buffers would also agree; this makes sure that there was a signal to compare.
        EXPECT_GT (largest, 0.01f);
        EXPECT_LT (difference, 1.0e-4f);

        host.clearPlugin();
        EXPECT_FALSE (host.pluginLoaded);
    }
}
} // namespace
} // namespace orbantis::test
