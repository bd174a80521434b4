// Runs against the private PulseAudio server that ctest starts for these tests
// (tests/support/pulse-test-server.sh), with null sinks of other formats and rates loaded beside
// its own, and against a server of the test's own that it restarts.
#include "platform/PreviewPlaybackStream.h"
#include "platform/SystemAudioTap.h"
#include "support/DispatchMessages.h"
#include "support/OwnPlayback.h"
#include "support/PulseTestServer.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <numeric>
#include <utility>
#include <vector>

namespace orbantis::platform
{
namespace
{
// What the tap delivers, from its thread, and the frames of ours it says it left in.
struct Delivered
{
    void attach (SystemAudioTap& tap)
    {
        tap.onFrames = [this] (const float* interleaved, int numFrames)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            frames.insert (frames.end(), interleaved, interleaved + numFrames * SystemAudioTap::kChannels);
        };
        tap.onOwnFramesLeftIn = [this] (std::int64_t count) { counted += count; };
    }

    std::vector<float> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (frames, {});
    }

    // The largest sample of the last frames delivered.
    float largestOfTheLast (size_t lastFrames)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto from = frames.size() - std::min (frames.size(), lastFrames * SystemAudioTap::kChannels);
        return std::accumulate (frames.begin() + (std::ptrdiff_t) from, frames.end(), 0.0f,
                                [] (float most, float sample) { return std::max (most, std::abs (sample)); });
    }

    std::mutex mutex;
    std::vector<float> frames;
    std::atomic<std::int64_t> counted { 0 };
};
} // namespace

// A preview plays in the default sink's own format and rate, and the tap, recording the sink's
// monitor at that rate, takes it out: what it delivers while noise of ours plays at -6 dBFS peak
// is silence within -90 dBFS (one step of a 16-bit sink).
TEST (PreviewPlaybackStream, PlaysInTheSinksFormatAndRateAndTheTapTakesItOut)
{
    struct Case
    {
        const char* format;
        int rate;
        int bitDepth;
        float largestResidue;
    };

    const auto minus90 = (float) std::pow (10.0, -90.0 / 20.0);

    for (const auto& [format, rate, bitDepth, largestResidue] : { Case { "float32le", 44100, 32, minus90 }, Case { "float32le", 48000, 32, minus90 },
                                                                  Case { "float32le", 96000, 32, minus90 }, Case { "s16le", 48000, 16, 1.0f / 32768.0f },
                                                                  Case { "s16le", 44100, 16, 1.0f / 32768.0f } })
    {
        SCOPED_TRACE (juce::String (format) + " " + juce::String (rate));
        const test::ScopedDefaultSink sink ("orbantis_format_sink", format, rate);
        ASSERT_TRUE (sink.isLoaded());

        Delivered delivered;  // outlives the tap, whose thread calls it until the tap stops
        SystemAudioTap tap;
        delivered.attach (tap);
        SystemAudioTap::StartFailure failure;
        ASSERT_TRUE (tap.start ((double) rate, failure)) << failure.step << " " << failure.description;
        ASSERT_EQ (tap.getServerInfo().defaultSink, "orbantis_format_sink");

        {
            test::OwnPlayback own (0.0, -6.0);  // noise, as broad as music
            ASSERT_TRUE (own.isPlaying());
            EXPECT_EQ (own.getDevice().getCurrentSampleRate(), (double) rate);
            EXPECT_EQ (own.getDevice().getCurrentBitDepth(), bitDepth);
            ASSERT_TRUE (test::waitUntil ([&] { return tap.getNumOwnStreams() == 1; }));
            juce::Thread::sleep (1500);
        }

        ASSERT_TRUE (test::waitUntil ([&] { return tap.getNumOwnStreams() == 0; }));
        juce::Thread::sleep (300);
        tap.stop();

        const auto largest = std::accumulate (delivered.frames.begin(), delivered.frames.end(), 0.0f,
                                              [] (float most, float sample) { return std::max (most, std::abs (sample)); });
        EXPECT_GT (delivered.frames.size(), (size_t) rate * 2 * 2) << "two seconds delivered";
        EXPECT_LE (largest, largestResidue) << "ours left in at " << 20.0 * std::log10 (std::max (largest, 1.0e-12f)) << " dBFS";
        EXPECT_EQ (delivered.counted.load(), 0);
    }
}

// The default sink changes, while a preview plays, to one of another format and rate: the
// preview's stream follows it in its format and rate (what plays on the device is told the new
// rate), so that the tap, recording that sink's monitor at its rate, takes it out again. (Before
// the change the tap records a sink of another rate, resampled by the server: our noise stays in
// and is said, once the tap finds our stream again.)
TEST (PreviewPlaybackStream, FollowsTheDefaultSinkToAnotherFormatAndRate)
{
    const test::ScopedDefaultSink first ("orbantis_first_sink", "s16le", 44100);
    ASSERT_TRUE (first.isLoaded());

    // Ours first: an idle sink may take the rate of the tap's stream.
    test::OwnPlayback own (0.0, -6.0);  // noise, as broad as music
    ASSERT_TRUE (own.isPlaying());
    EXPECT_EQ (own.getDevice().getCurrentSampleRate(), 44100.0);
    EXPECT_EQ (own.getDevice().getCurrentBitDepth(), 16);

    Delivered delivered;  // outlives the tap, whose thread calls it until the tap stops
    SystemAudioTap tap;
    delivered.attach (tap);
    SystemAudioTap::StartFailure failure;
    ASSERT_TRUE (tap.start (48000.0, failure)) << failure.step << " " << failure.description;
    ASSERT_TRUE (test::waitUntil ([&] { return tap.getNumOwnStreams() == 1; }));

    test::pactl ({ "set-default-sink", "orbantis_test_sink" });
    ASSERT_TRUE (test::waitUntil ([&] { return own.getDevice().getCurrentSampleRate() == 48000.0; })) << "the stream follows the sink";
    EXPECT_EQ (own.getDevice().getCurrentBitDepth(), 32);
    EXPECT_EQ (own.getRate(), 48000.0) << "what plays on the device was told";

    // Once the tap has said what it left in and found our new stream (what it delivers falls
    // silent), it stays silent.
    ASSERT_TRUE (test::waitUntil ([&] { return delivered.counted.load() > 0; })) << "ours before the change, resampled, is said to stay in";
    const auto minus90 = (float) std::pow (10.0, -90.0 / 20.0);
    ASSERT_TRUE (test::waitUntil ([&] { return delivered.largestOfTheLast (12000) <= minus90; })) << "ours taken out on the new sink";
    const auto countedBefore = delivered.counted.load();
    delivered.take();
    juce::Thread::sleep (1500);
    const auto frames = delivered.take();
    const auto largest = std::accumulate (frames.begin(), frames.end(), 0.0f, [] (float most, float sample) { return std::max (most, std::abs (sample)); });
    EXPECT_GT (frames.size(), (size_t) 48000 * 2) << "a second delivered";
    EXPECT_LE (largest, minus90) << "ours left in at " << 20.0 * std::log10 (std::max (largest, 1.0e-12f)) << " dBFS";
    EXPECT_EQ (delivered.counted.load(), countedBefore) << "nothing more said";
}

// The sound server goes away while a preview device is open and comes back: the device puts its
// stream on the server again and plays on (parec of the sink's monitor hears it).
TEST (PreviewPlaybackStream, PlaysAgainAfterTheServerRestarts)
{
    test::TemporaryFolder folder;
    test::PrivatePulseServer server (juce::File (ORBANTIS_PULSE_TEST_SERVER_SCRIPT), folder.getFolder());
    ASSERT_TRUE (server.start());
    test::OwnPlayback own (440.0, -6.0);
    ASSERT_TRUE (own.isPlaying());
    ASSERT_TRUE (test::waitUntil ([] { return test::ownPlaybackStreams() == 1; }));

    ASSERT_TRUE (server.stop());
    ASSERT_TRUE (server.start());
    ASSERT_TRUE (test::waitUntil ([] { return test::ownPlaybackStreams() == 1; })) << "our stream is back on the server";

    const auto raw = folder.getChildFile ("monitor.raw");
    const test::MonitorRecorder monitor (raw);
    ASSERT_TRUE (monitor.waitForItsFirstFrames());
    ASSERT_TRUE (test::waitUntil ([&]
    {
        const auto frames = monitor.getFrames();
        return std::any_of (frames.begin(), frames.end(), [] (float sample) { return std::abs (sample) > 0.4f; });
    })) << "the sine is heard again";
}
} // namespace orbantis::platform
