// Runs against the private PulseAudio server that ctest starts for these tests
// (tests/support/pulse-test-server.sh): a float32 48 kHz null sink as the default sink.
#include "platform/SystemAudioTap.h"
#include "support/DispatchMessages.h"
#include "support/PulseTestServer.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <pulse/def.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace orbantis::platform
{
namespace
{
// Collects what the tap delivers, from the tap's thread.
struct Collector
{
    void attach (SystemAudioTap& tap)
    {
        tap.onFrames = [this] (const float* interleaved, int numFrames)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            frames.insert (frames.end(), interleaved, interleaved + numFrames * SystemAudioTap::kChannels);
        };
    }

    std::vector<float> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (frames, {});
    }

    std::mutex mutex;
    std::vector<float> frames;
};

// Peak amplitude of the sine at frequencyHz in one channel of interleaved stereo frames.
double sineAmplitude (const std::vector<float>& frames, int channel, double frequencyHz, double sampleRate)
{
    const auto count = frames.size() / 2;
    double re = 0.0, im = 0.0;

    for (size_t i = 0; i < count; ++i)
    {
        const double phase = juce::MathConstants<double>::twoPi * frequencyHz * (double) i / sampleRate;
        re += frames[i * 2 + (size_t) channel] * std::cos (phase);
        im += frames[i * 2 + (size_t) channel] * std::sin (phase);
    }

    return 2.0 * std::hypot (re, im) / (double) count;
}

double amplitudeDb (double amplitude) { return 20.0 * std::log10 (std::max (amplitude, 1e-9)); }

TEST (SystemAudioTap, SumsThePlaybackOfOtherProgramsAtTheRateAskedFor)
{
    test::TemporaryFolder folder;
    const auto low = test::makeToneFile (folder.getChildFile ("low.wav"), 500.0, -12.0, 8.0);
    const auto high = test::makeToneFile (folder.getChildFile ("high.wav"), 1500.0, -12.0, 8.0);
    ASSERT_TRUE (low.existsAsFile() && high.existsAsFile());

    // The sink runs at 48 kHz; the analysis asks for 44.1 kHz and gets it.
    constexpr double rate = 44100.0;
    SystemAudioTap tap;
    Collector collector;
    collector.attach (tap);
    SystemAudioTap::StartFailure failure;
    ASSERT_TRUE (tap.start (rate, failure)) << failure.step << " " << failure.description;
    EXPECT_EQ (tap.getServerInfo().ownProcessId, (int) ::getpid());

    test::TonePlayer first (low), second (high);
    ASSERT_TRUE (test::waitUntil ([&] { return tap.getNumMonitoredStreams() == 2; }, 3000));

    // A new monitor stream's first frames take a while to come (the test server's null sink
    // starts them late); measure once both tones are in.
    const auto bothTonesIn = [&]
    {
        juce::Thread::sleep (200);
        const auto recent = collector.take();
        return amplitudeDb (sineAmplitude (recent, 0, 500.0, rate)) > -14.0
               && amplitudeDb (sineAmplitude (recent, 0, 1500.0, rate)) > -14.0;
    };
    ASSERT_TRUE (test::waitUntil (bothTonesIn, 6000));
    collector.take();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (1500);
    const auto frames = collector.take();
    const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    ASSERT_TRUE (first.isPlaying() && second.isPlaying());

    // Real-time pace at the asked rate.
    EXPECT_NEAR ((double) frames.size() / 2.0 / elapsedSeconds, rate, rate * 0.1);

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        EXPECT_NEAR (amplitudeDb (sineAmplitude (frames, channel, 500.0, rate)), -12.0, 1.0);
        EXPECT_NEAR (amplitudeDb (sineAmplitude (frames, channel, 1500.0, rate)), -12.0, 1.0);
        EXPECT_LT (amplitudeDb (sineAmplitude (frames, channel, 1000.0, rate)), -40.0);
    }

    tap.stop();
    EXPECT_EQ (tap.getNumMonitoredStreams(), 0);
    collector.take();
    juce::Thread::sleep (100);
    EXPECT_TRUE (collector.take().empty()) << "nothing arrives after stop";
}

TEST (SystemAudioTap, DeliversSilenceInRealTimeWhileNothingPlays)
{
    SystemAudioTap tap;
    Collector collector;
    collector.attach (tap);
    SystemAudioTap::StartFailure failure;
    ASSERT_TRUE (tap.start (48000.0, failure)) << failure.step << " " << failure.description;
    EXPECT_EQ (tap.getNumMonitoredStreams(), 0);

    juce::Thread::sleep (300);
    collector.take();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (1000);
    const auto frames = collector.take();
    const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    EXPECT_NEAR ((double) frames.size() / 2.0 / elapsedSeconds, 48000.0, 4800.0);
    EXPECT_TRUE (std::all_of (frames.begin(), frames.end(), [] (float sample) { return sample == 0.0f; }));
}

// A sound that starts after a few quiet seconds (while the tap's clock ticks slowly) arrives
// whole, in real time.
TEST (SystemAudioTap, ASoundStartingAfterQuietSecondsArrivesWhole)
{
    test::TemporaryFolder folder;
    const auto tone = test::makeToneFile (folder.getChildFile ("tone.wav"), 1000.0, -12.0, 2.0);
    ASSERT_TRUE (tone.existsAsFile());

    SystemAudioTap tap;
    Collector collector;
    collector.attach (tap);
    SystemAudioTap::StartFailure failure;
    ASSERT_TRUE (tap.start (48000.0, failure)) << failure.step << " " << failure.description;

    juce::Thread::sleep (3000);
    collector.take();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    juce::Thread::sleep (1500);
    const auto quiet = collector.take();
    const auto elapsedSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    EXPECT_NEAR ((double) quiet.size() / 2.0 / elapsedSeconds, 48000.0, 4800.0);

    // A two-second tone: 96 000 frames, the first and the last one exactly zero, so its first
    // and last sounding frames lie 95 998 frames apart. (The server's monitor itself drops up
    // to 10 ms where a stream starts, when the sink rewinds to start it.)
    {
        test::TonePlayer player (tone);
        ASSERT_TRUE (test::waitUntil ([&] { return ! player.isPlaying(); }, 6000));
    }

    juce::Thread::sleep (300);
    const auto frames = collector.take();
    const auto sounding = [] (float sample) { return std::abs (sample) > 1.0e-3f; };
    const auto first = std::find_if (frames.begin(), frames.end(), sounding);
    const auto last = std::find_if (frames.rbegin(), frames.rend(), sounding);
    ASSERT_NE (first, frames.end());
    const auto span = ((frames.rend() - last) - 1) / 2 - (first - frames.begin()) / 2;
    EXPECT_NEAR ((double) span, 95998.0, 960.0);
}

// Runs pactl with the arguments; returns its output (trimmed), or nothing when it failed.
juce::String pactl (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command { "pactl" };
    command.addArray (arguments);

    if (! process.start (command))
        return {};

    const auto output = process.readAllProcessOutput().trim();
    return process.waitForProcessToFinish (5000) && process.getExitCode() == 0 ? output : juce::String();
}

// A second sink becomes the default: the tap records its monitor from then on, and goes back
// when the sink goes away.
TEST (SystemAudioTap, FollowsTheDefaultSink)
{
    test::TemporaryFolder folder;
    const auto tone = test::makeToneFile (folder.getChildFile ("tone.wav"), 1000.0, -12.0, 20.0);
    ASSERT_TRUE (tone.existsAsFile());

    const auto original = pactl ({ "get-default-sink" });
    ASSERT_TRUE (original.isNotEmpty());

    SystemAudioTap tap;
    Collector collector;
    collector.attach (tap);
    SystemAudioTap::StartFailure failure;
    ASSERT_TRUE (tap.start (48000.0, failure)) << failure.step << " " << failure.description;
    EXPECT_EQ (tap.getServerInfo().defaultSink, original);
    EXPECT_EQ (tap.getServerInfo().sinkSampleRate, 48000.0);

    const auto module = pactl ({ "load-module", "module-null-sink", "sink_name=orbantis_second_sink", "rate=44100" });
    ASSERT_TRUE (module.isNotEmpty());
    ASSERT_TRUE (pactl ({ "set-default-sink", "orbantis_second_sink" }).isEmpty());
    EXPECT_TRUE (test::waitUntil ([&] { return tap.getServerInfo().defaultSink == "orbantis_second_sink"; }, 2000));
    EXPECT_EQ (tap.getServerInfo().sinkSampleRate, 44100.0);

    const auto toneArrives = [&]
    {
        juce::Thread::sleep (200);
        return amplitudeDb (sineAmplitude (collector.take(), 0, 1000.0, 48000.0)) > -13.0;
    };

    {
        test::TonePlayer player (tone);  // into the new default sink
        EXPECT_TRUE (test::waitUntil (toneArrives, 3000));
    }

    pactl ({ "unload-module", module });
    pactl ({ "set-default-sink", original });
    EXPECT_TRUE (test::waitUntil ([&] { return tap.getServerInfo().defaultSink == original && tap.isConnected(); }, 3000));

    test::TonePlayer player (tone);
    EXPECT_TRUE (test::waitUntil (toneArrives, 3000));
}

TEST (SystemAudioTap, FailsAtConnectingWhenNoServerAnswers)
{
    test::TemporaryFolder folder;
    bool started = false;
    SystemAudioTap::StartFailure failure;
    {
        const test::ScopedAbsentServer absent (folder.getFolder());
        SystemAudioTap tap;
        started = tap.start (48000.0, failure);
    }

    EXPECT_FALSE (started);
    EXPECT_EQ (failure.step, "pa_context_connect");
    EXPECT_NE (failure.status, 0);
    EXPECT_TRUE (failure.description.isNotEmpty());
}

TEST (SystemAudioTap, RefusesARateTheServerCannotTake)
{
    SystemAudioTap tap;
    SystemAudioTap::StartFailure failure;
    EXPECT_FALSE (tap.start (0.0, failure));
    EXPECT_EQ (failure.step, "pa_sample_spec_valid");
    EXPECT_EQ (failure.status, PA_ERR_INVALID);
}
} // namespace
} // namespace orbantis::platform
