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
#include <vector>

namespace orbantis::platform
{
namespace
{
// What the tap delivers, from its thread.
struct Delivered
{
    std::mutex mutex;
    std::vector<float> frames;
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

        Delivered delivered;
        std::atomic<std::int64_t> counted { 0 };
        SystemAudioTap tap;
        tap.onFrames = [&delivered] (const float* interleaved, int numFrames)
        {
            const std::lock_guard<std::mutex> lock (delivered.mutex);
            delivered.frames.insert (delivered.frames.end(), interleaved, interleaved + numFrames * SystemAudioTap::kChannels);
        };
        tap.onOwnFramesLeftIn = [&] (std::int64_t frames) { counted += frames; };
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
        EXPECT_EQ (counted.load(), 0);
    }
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
