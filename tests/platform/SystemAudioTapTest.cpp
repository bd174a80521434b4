// Runs against the private PulseAudio server that ctest starts for these tests
// (tests/support/pulse-test-server.sh): a float32 48 kHz null sink as the default sink.
#include "platform/SystemAudioTap.h"
#include "audio_doctor/engine/TestSignals.h"
#include "support/BusyLoops.h"
#include "support/DispatchMessages.h"
#include "support/OwnPlayback.h"
#include "support/PulseTestServer.h"
#include "support/ScopedEnvironment.h"
#include "support/SoundMatch.h"
#include "support/TemporaryFolder.h"
#include "support/WavFileContents.h"

#include <gtest/gtest.h>

#include <pulse/def.h>
#include <pulse/volume.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <mutex>
#include <numeric>
#include <vector>

namespace orbantis::platform
{
namespace
{
// Collects what the tap delivers, from the tap's thread, and when each delivery came.
struct Collector
{
    struct Delivery
    {
        double milliseconds;   // juce::Time::getMillisecondCounterHiRes() when it came
        std::int64_t endFrame;  // frames delivered since the start, this delivery included
    };

    void attach (SystemAudioTap& tap)
    {
        tap.onFrames = [this] (const float* interleaved, int numFrames)
        {
            const std::lock_guard<std::mutex> lock (mutex);
            frames.insert (frames.end(), interleaved, interleaved + numFrames * SystemAudioTap::kChannels);
            deliveredFrames += numFrames;
            deliveries.push_back ({ juce::Time::getMillisecondCounterHiRes(), deliveredFrames });
        };
    }

    std::vector<float> take()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (frames, {});
    }

    std::vector<float> copy()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return frames;
    }

    std::int64_t framesDelivered()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return deliveredFrames;
    }

    std::vector<Delivery> takeDeliveries()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return std::exchange (deliveries, {});
    }

    std::mutex mutex;
    std::vector<float> frames;
    std::int64_t deliveredFrames = 0;
    std::vector<Delivery> deliveries;
};

// Another program's sound in 16-bit steps, as an s16 sink holds it too, written as its player
// reads it.
bool writeInSixteenBitSteps (juce::AudioBuffer<float>& sound, const juce::File& file, int rate)
{
    for (int channel = 0; channel < sound.getNumChannels(); ++channel)
        for (int i = 0; i < sound.getNumSamples(); ++i)
            sound.setSample (channel, i, std::round (sound.getSample (channel, i) * 32768.0f) / 32768.0f);

    return test::writeFloatWavAsIs (file, sound, (double) rate);
}

// A tap whose frames a Collector gathers and whose words are kept: the frames of ours it says it
// may hold, and its diagnostic lines.
struct ListenedTap
{
    ListenedTap()
    {
        tap.onOwnFramesLeftIn = [this] (std::int64_t frames) { counted += frames; };
        tap.onDiagnostic = [this] (bool, const juce::String& line)
        {
            const std::lock_guard<std::mutex> lock (saidMutex);
            said << line << "\n";
        };
        collector.attach (tap);
    }

    testing::AssertionResult start (double rate)
    {
        SystemAudioTap::StartFailure failure;

        if (tap.start (rate, failure))
            return testing::AssertionSuccess();

        return testing::AssertionFailure() << failure.step << " " << failure.description;
    }

    juce::String getSaid()
    {
        const std::lock_guard<std::mutex> lock (saidMutex);
        return said;
    }

    Collector collector;  // outlives the tap, whose thread calls it until the tap stops
    std::atomic<std::int64_t> counted { 0 };
    std::mutex saidMutex;
    juce::String said;
    SystemAudioTap tap;
};

// The pace of the deliveries in frames per second: the slope of the frames delivered over the
// times they came, fitted through all of them, so that a late delivery on a busy machine moves it
// little.
double paceOf (const std::vector<Collector::Delivery>& deliveries)
{
    const auto n = (double) deliveries.size();
    double meanT = 0.0, meanF = 0.0;

    for (const auto& d : deliveries)
    {
        meanT += d.milliseconds / n;
        meanF += (double) d.endFrame / n;
    }

    double covariance = 0.0, variance = 0.0;

    for (const auto& d : deliveries)
    {
        covariance += (d.milliseconds - meanT) * ((double) d.endFrame - meanF);
        variance += (d.milliseconds - meanT) * (d.milliseconds - meanT);
    }

    return variance > 0.0 ? 1000.0 * covariance / variance : 0.0;
}

// Waits until the collector holds, after frame from, a sound and a tenth of a second of silence
// after its end: the whole sound has been delivered.
bool waitForTheSoundsEnd (Collector& collector, std::int64_t from)
{
    return test::waitUntil ([&]
    {
        const std::lock_guard<std::mutex> lock (collector.mutex);
        const auto count = (std::int64_t) collector.frames.size() / 2;
        auto last = count - 1;

        while (last >= from && std::abs (collector.frames[(size_t) last * 2]) <= 1.0e-3f)
            --last;

        return last >= from && count - 1 - last >= 4800;
    });
}

// Starts the tap at 48 kHz, handing its frames to the collector.
testing::AssertionResult startCollecting (SystemAudioTap& tap, Collector& collector)
{
    collector.attach (tap);
    SystemAudioTap::StartFailure failure;

    if (tap.start (48000.0, failure))
        return testing::AssertionSuccess();

    return testing::AssertionFailure() << failure.step << " " << failure.description;
}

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
    Collector collector;  // outlives the tap, whose thread calls it until the tap stops
    SystemAudioTap tap;
    collector.attach (tap);
    SystemAudioTap::StartFailure failure;
    ASSERT_TRUE (tap.start (rate, failure)) << failure.step << " " << failure.description;
    EXPECT_EQ (tap.getServerInfo().ownProcessId, (int) ::getpid());

    test::TonePlayer first (low), second (high);

    // A new monitor stream's first frames take a while to come (the test server's null sink
    // starts them late); measure once both tones are in.
    const auto bothTonesIn = [&]
    {
        juce::Thread::sleep (200);
        const auto recent = collector.take();
        return amplitudeDb (sineAmplitude (recent, 0, 500.0, rate)) > -14.0
               && amplitudeDb (sineAmplitude (recent, 0, 1500.0, rate)) > -14.0;
    };
    ASSERT_TRUE (test::waitUntil (bothTonesIn));
    collector.take();
    collector.takeDeliveries();
    juce::Thread::sleep (1500);
    const auto frames = collector.take();
    const auto deliveries = collector.takeDeliveries();
    ASSERT_TRUE (first.isPlaying() && second.isPlaying());

    // Real-time pace at the asked rate; with no stream of ours the sink's monitor alone.
    EXPECT_NEAR (paceOf (deliveries), rate, rate * 0.1);
    EXPECT_EQ (tap.getNumOwnStreams(), 0);

    for (int channel = 0; channel < 2; ++channel)
    {
        SCOPED_TRACE (channel);
        EXPECT_NEAR (amplitudeDb (sineAmplitude (frames, channel, 500.0, rate)), -12.0, 1.0);
        EXPECT_NEAR (amplitudeDb (sineAmplitude (frames, channel, 1500.0, rate)), -12.0, 1.0);
        EXPECT_LT (amplitudeDb (sineAmplitude (frames, channel, 1000.0, rate)), -40.0);
    }

    tap.stop();
    EXPECT_EQ (tap.getNumOwnStreams(), 0);
    collector.take();
    juce::Thread::sleep (100);
    EXPECT_TRUE (collector.take().empty()) << "nothing arrives after stop";
}

TEST (SystemAudioTap, DeliversSilenceInRealTimeWhileNothingPlays)
{
    Collector collector;  // outlives the tap, whose thread calls it until the tap stops
    SystemAudioTap tap;
    collector.attach (tap);
    SystemAudioTap::StartFailure failure;
    ASSERT_TRUE (tap.start (48000.0, failure)) << failure.step << " " << failure.description;
    EXPECT_EQ (tap.getNumOwnStreams(), 0);

    // (Over three seconds: a machine busy with other tests may hold the tap's thread for a
    // while, and it then delivers what it missed at once.)
    juce::Thread::sleep (300);
    collector.take();
    collector.takeDeliveries();
    juce::Thread::sleep (3000);
    const auto frames = collector.take();

    EXPECT_NEAR (paceOf (collector.takeDeliveries()), 48000.0, 4800.0);
    EXPECT_TRUE (std::all_of (frames.begin(), frames.end(), [] (float sample) { return sample == 0.0f; }));
}

// A sound that starts after a few quiet seconds (while the tap's clock ticks slowly) arrives
// whole, in real time.
TEST (SystemAudioTap, ASoundStartingAfterQuietSecondsArrivesWhole)
{
    test::TemporaryFolder folder;
    const auto tone = test::makeToneFile (folder.getChildFile ("tone.wav"), 1000.0, -12.0, 2.0);
    ASSERT_TRUE (tone.existsAsFile());

    Collector collector;  // outlives the tap, whose thread calls it until the tap stops
    SystemAudioTap tap;
    collector.attach (tap);
    SystemAudioTap::StartFailure failure;
    ASSERT_TRUE (tap.start (48000.0, failure)) << failure.step << " " << failure.description;

    juce::Thread::sleep (3000);
    collector.take();
    collector.takeDeliveries();
    juce::Thread::sleep (1500);
    collector.take();
    EXPECT_NEAR (paceOf (collector.takeDeliveries()), 48000.0, 4800.0);

    // A two-second tone: 96 000 frames, the first and the last one exactly zero, so its first
    // and last sounding frames lie 95 998 frames apart. (The server's monitor itself drops up
    // to 10 ms where a stream starts, when the sink rewinds to start it.)
    {
        test::TonePlayer player (tone);
        ASSERT_TRUE (test::waitUntil ([&] { return ! player.isPlaying(); }));
    }

    ASSERT_TRUE (waitForTheSoundsEnd (collector, 0));
    const auto frames = collector.take();
    const auto sounding = [] (float sample) { return std::abs (sample) > 1.0e-3f; };
    const auto first = std::find_if (frames.begin(), frames.end(), sounding);
    const auto last = std::find_if (frames.rbegin(), frames.rend(), sounding);
    ASSERT_NE (first, frames.end());
    const auto span = ((frames.rend() - last) - 1) / 2 - (first - frames.begin()) / 2;
    EXPECT_NEAR ((double) span, 95998.0, 960.0);
}

using test::pactl;

// A second sink becomes the default: the tap records its monitor from then on, and goes back
// when the sink goes away.
TEST (SystemAudioTap, FollowsTheDefaultSink)
{
    test::TemporaryFolder folder;
    const auto tone = test::makeToneFile (folder.getChildFile ("tone.wav"), 1000.0, -12.0, 20.0);
    ASSERT_TRUE (tone.existsAsFile());

    const auto original = pactl ({ "get-default-sink" });
    ASSERT_TRUE (original.isNotEmpty());

    Collector collector;  // outlives the tap, whose thread calls it until the tap stops
    SystemAudioTap tap;
    collector.attach (tap);
    SystemAudioTap::StartFailure failure;
    ASSERT_TRUE (tap.start (48000.0, failure)) << failure.step << " " << failure.description;
    EXPECT_EQ (tap.getServerInfo().defaultSink, original);
    EXPECT_EQ (tap.getServerInfo().sinkSampleRate, 48000.0);

    const auto module = pactl ({ "load-module", "module-null-sink", "sink_name=orbantis_second_sink", "rate=44100" });
    ASSERT_TRUE (module.isNotEmpty());
    ASSERT_TRUE (pactl ({ "set-default-sink", "orbantis_second_sink" }).isEmpty());
    EXPECT_TRUE (test::waitUntil ([&] { return tap.getServerInfo().defaultSink == "orbantis_second_sink"; }));
    // (An idle sink may take the rate of the stream moved onto it.)
    EXPECT_TRUE (tap.getServerInfo().sinkSampleRate == 44100.0 || tap.getServerInfo().sinkSampleRate == 48000.0)
        << tap.getServerInfo().sinkSampleRate;

    const auto toneArrives = [&]
    {
        juce::Thread::sleep (200);
        return amplitudeDb (sineAmplitude (collector.take(), 0, 1000.0, 48000.0)) > -13.0;
    };

    {
        test::TonePlayer player (tone);  // into the new default sink
        EXPECT_TRUE (test::waitUntil (toneArrives));
    }

    pactl ({ "unload-module", module });
    pactl ({ "set-default-sink", original });
    EXPECT_TRUE (test::waitUntil ([&] { return tap.getServerInfo().defaultSink == original && tap.isConnected(); }));

    test::TonePlayer player (tone);
    EXPECT_TRUE (test::waitUntil (toneArrives));
}

// The longest run of digital silence in interleaved stereo frames, between their first and last
// sounding frame.
std::int64_t longestSilenceWithin (const std::vector<float>& frames)
{
    const auto count = (std::int64_t) frames.size() / 2;
    const auto silent = [&frames] (std::int64_t i) { return frames[(size_t) i * 2] == 0.0f && frames[(size_t) i * 2 + 1] == 0.0f; };
    std::int64_t first = 0, last = count - 1, longest = 0, run = 0;

    while (first < count && silent (first))
        ++first;

    while (last > first && silent (last))
        --last;

    for (auto i = first; i <= last; ++i)
    {
        run = silent (i) ? run + 1 : 0;
        longest = std::max (longest, run);
    }

    return longest;
}

// The default sink changes twice while another program plays noise, which the server moves with
// it: the tap follows as parec with no device named does (the server moves both), with no longer
// a silence than parec's.
TEST (SystemAudioTap, FollowsTwoChangesOfTheDefaultSinkWithNoLongerGapThanParec)
{
    test::TemporaryFolder folder;
    const auto noise = test::makeNoise (2, 48000 * 8, 0.25f, 111, true);
    const auto noiseFile = folder.getChildFile ("noise.wav");
    ASSERT_TRUE (test::writeFloatWavAsIs (noiseFile, noise, 48000.0));
    const auto original = pactl ({ "get-default-sink" });
    const auto module = pactl ({ "load-module", "module-null-sink", "sink_name=orbantis_other_sink", "format=float32le", "rate=48000" });
    ASSERT_TRUE (module.isNotEmpty());

    Collector collector;  // outlives the tap, whose thread calls it until the tap stops
    SystemAudioTap tap;
    ASSERT_TRUE (startCollecting (tap, collector));
    const auto parecFile = folder.getChildFile ("parec.raw");
    juce::ChildProcess parec;
    ASSERT_TRUE (parec.start (juce::StringArray { "sh", "-c", "exec parec --format=float32le --rate=48000 --channels=2 > '"
                                                                  + parecFile.getFullPathName() + "'" }, 0));
    ASSERT_TRUE (test::waitUntil ([&] { return parecFile.getSize() > 48000; }));

    {
        const test::TonePlayer other (noiseFile, 40);
        juce::Thread::sleep (2000);
        pactl ({ "set-default-sink", "orbantis_other_sink" });
        EXPECT_TRUE (test::waitUntil ([&] { return tap.getServerInfo().defaultSink == "orbantis_other_sink"; }));
        juce::Thread::sleep (2000);
        pactl ({ "set-default-sink", original });
        EXPECT_TRUE (test::waitUntil ([&] { return tap.getServerInfo().defaultSink == original; }));
        ASSERT_TRUE (test::waitUntil ([&] { return ! other.isPlaying(); }));
        ASSERT_TRUE (waitForTheSoundsEnd (collector, 0));
    }

    juce::Thread::sleep (300);
    parec.kill();
    tap.stop();
    pactl ({ "unload-module", module });

    juce::MemoryBlock bytes;
    parecFile.loadFileAsData (bytes);
    std::vector<float> byParec (bytes.getSize() / (2 * sizeof (float)) * 2);
    std::memcpy (byParec.data(), bytes.getData(), byParec.size() * sizeof (float));
    const auto tapGap = longestSilenceWithin (collector.copy()), parecGap = longestSilenceWithin (byParec);
    std::cout << "longest silence: the tap " << tapGap << " frames, parec " << parecGap << " frames\n";
    EXPECT_LE (tapGap, parecGap + 480) << "parec's " << parecGap;
}

// A half-second chirp from 200 Hz up, starting at its full level of 0.9: the sample at
// frame i of the file (before its 16-bit rounding).
float chirpSample (std::int64_t frame)
{
    const double t = (double) frame / 48000.0;
    return (float) (0.9 * std::cos (juce::MathConstants<double>::twoPi * (200.0 * t + 2000.0 * t * t)));
}

constexpr std::int64_t kChirpFrames = 24000;

// The chirp as a 16-bit WAV file.
juce::File makeChirpFile (const juce::File& file)
{
    juce::String output;
    const bool made = test::runFfmpeg ({ "-f", "lavfi", "-i", "aevalsrc=0.9*cos(2*PI*(200*t+2000*t*t)):s=48000:d=0.5:c=stereo",
                                         "-c:a", "pcm_s16le", file.getFullPathName() },
                                       output);
    EXPECT_TRUE (made) << output;
    return made ? file : juce::File();
}

// Where the chirp starts in frames (the first sounding frame from position from on), checked
// against the file: whole from at most 10 ms after its start (the server's monitor itself drops
// up to that much where a stream starts), without a gap to its end.
std::int64_t expectTheChirpAfter (const std::vector<float>& frames, std::int64_t from)
{
    const auto count = (std::int64_t) frames.size() / 2;
    auto onset = from;

    while (onset < count && std::abs (frames[(size_t) onset * 2]) < 1.0e-3f)
        ++onset;

    // The chirp's frame that came first.
    const auto mismatch = [&] (std::int64_t start)
    {
        float sum = 0.0f;

        for (std::int64_t i = 0; i < 64 && onset + i < count; ++i)
            sum += std::abs (frames[(size_t) (onset + i) * 2] - chirpSample (start + i));

        return sum;
    };
    std::int64_t first = 0;

    for (std::int64_t start = 1; start <= 960; ++start)
        if (mismatch (start) < mismatch (first))
            first = start;

    EXPECT_LE (first, 480) << "the sound lost its first " << first << " frames";

    if (onset + kChirpFrames - first > count)
    {
        ADD_FAILURE() << "the sound did not arrive whole";
        return onset;
    }

    float worst = 0.0f;

    for (std::int64_t i = 0; i < (kChirpFrames - first) * 2; ++i)
        worst = std::max (worst, std::abs (frames[(size_t) (onset * 2 + i)] - chirpSample (first + i / 2)));

    EXPECT_LT (worst, 1.0e-3f) << "the sound differs from the file";
    return onset - first;
}

// How far the tap's timeline is behind the wall clock (ms) while the chirp that starts at frame
// start is delivered: the least lag of its deliveries. A delivery's lag only grows by the time
// the tap's thread and this one waited for a core, which on a busy machine changes from one
// sound to the next; the least lag of a sound is the timeline's own.
double lagWhileDelivering (const std::vector<Collector::Delivery>& deliveries, std::int64_t start)
{
    double least = std::numeric_limits<double>::max();

    for (const auto& delivery : deliveries)
        if (delivery.endFrame > start && delivery.endFrame <= start + kChirpFrames)
            least = std::min (least, delivery.milliseconds - (double) delivery.endFrame / 48.0);

    return least == std::numeric_limits<double>::max() ? 0.0 : least;
}

// Plays the chirp twice through a tap of the default sink, each time after pause(sound) has
// made the sink stop delivering, and checks that each arrives whole and that the timeline stays
// as far behind the clock on the wall after the second pause as after the first.
void expectTheChirpsOnTheRealTimeline (const std::function<void (int sound)>& pause, const char* lostOrGained)
{
    test::TemporaryFolder folder;
    const auto chirp = makeChirpFile (folder.getChildFile ("chirp.wav"));
    ASSERT_TRUE (chirp.existsAsFile());

    Collector collector;  // outlives the tap, whose thread calls it until the tap stops
    SystemAudioTap tap;
    collector.attach (tap);
    SystemAudioTap::StartFailure failure;
    ASSERT_TRUE (tap.start (48000.0, failure)) << failure.step << " " << failure.description;

    std::vector<std::int64_t> starts;

    for (int sound = 0; sound < 2; ++sound)
    {
        SCOPED_TRACE (sound);
        pause (sound);

        if (::testing::Test::HasFatalFailure())
            return;

        const auto before = collector.framesDelivered();
        {
            test::TonePlayer player (chirp);
            ASSERT_TRUE (test::waitUntil ([&] { return ! player.isPlaying(); }));
        }

        ASSERT_TRUE (waitForTheSoundsEnd (collector, before));
        const std::lock_guard<std::mutex> lock (collector.mutex);
        starts.push_back (expectTheChirpAfter (collector.frames, before));
    }

    tap.stop();
    const auto deliveries = collector.takeDeliveries();
    EXPECT_NEAR (lagWhileDelivering (deliveries, starts[1]), lagWhileDelivering (deliveries, starts[0]), 40.0)
        << lostOrGained;
}

// While the sink is suspended its monitor delivers nothing: the tap makes silence of the pause's
// real length (on a slower clock once the pause is long), so the timeline stays as far behind
// the clock on the wall after the pause as before it.
TEST (SystemAudioTap, TheSilenceOfASuspendedSinkKeepsItsRealLength)
{
    const auto sink = pactl ({ "get-default-sink" });
    ASSERT_TRUE (sink.isNotEmpty());

    expectTheChirpsOnTheRealTimeline ([&sink] (int sound)
    {
        if (sound == 1)
        {
            pactl ({ "suspend-sink", sink, "1" });
            juce::Thread::sleep (2000);
            pactl ({ "suspend-sink", sink, "0" });
        }

        juce::Thread::sleep (500);
    }, "the pause lost or gained time");
}

// The state of the default sink ("RUNNING", "IDLE", "SUSPENDED"), from pactl.
juce::String defaultSinkState()
{
    const auto sink = pactl ({ "get-default-sink" });

    for (const auto& line : juce::StringArray::fromLines (pactl ({ "list", "sinks", "short" })))
        if (const auto fields = juce::StringArray::fromTokens (line, "\t", {}); fields.size() >= 5 && fields[1] == sink)
            return fields[fields.size() - 1].trim();

    return {};
}

// Lets the test server suspend a sink that has been idle for a second, as desktops do, for as
// long as it lives (a server started with ORBANTIS_PULSE_SUSPEND_AFTER_SECONDS keeps its own).
class ScopedSuspendOnIdle
{
public:
    ScopedSuspendOnIdle() : module (pactl ({ "load-module", "module-suspend-on-idle", "timeout=1" })) {}

    ~ScopedSuspendOnIdle()
    {
        if (module.isNotEmpty())
            pactl ({ "unload-module", module });
    }

    bool isLoaded() const { return module.isNotEmpty() || pactl ({ "list", "modules", "short" }).contains ("module-suspend-on-idle"); }

private:
    juce::String module;
};

// The tap leaves an idle sink free to suspend. A sound that wakes it arrives as whole as one
// that starts on a sink awake, and the timeline keeps the real length of the sleep.
TEST (SystemAudioTap, ASoundThatWakesASuspendedSinkArrivesOnTheRealTimeline)
{
    const ScopedSuspendOnIdle suspendOnIdle;
    ASSERT_TRUE (suspendOnIdle.isLoaded());

    const auto suspended = [] { return juce::Thread::sleep (50), defaultSinkState() == "SUSPENDED"; };

    expectTheChirpsOnTheRealTimeline ([&suspended] (int)
    {
        ASSERT_TRUE (test::waitUntil (suspended)) << "the sink stays " << defaultSinkState();
        juce::Thread::sleep (700);  // no frames for long: the tap's clock is slow
    }, "the sleep lost or gained time");
}

// The sound server stops and a new one starts at the same address: the tap connects to it on its
// own, the sound played there comes with the connection, and the timeline keeps the real length
// of the time without a server, in silence.
TEST (SystemAudioTap, AfterTheServerRestartsTheSoundComesBackWithTheConnection)
{
    test::TemporaryFolder folder;
    test::PrivatePulseServer server (juce::File (ORBANTIS_PULSE_TEST_SERVER_SCRIPT), folder.getFolder());
    ASSERT_TRUE (server.start());
    const auto chirp = makeChirpFile (folder.getChildFile ("chirp.wav"));
    // A noise, so that each stretch of it stands in one place only.
    const auto noise = folder.getChildFile ("noise.wav");
    juce::String output;
    ASSERT_TRUE (test::runFfmpeg ({ "-f", "lavfi", "-i", "anoisesrc=d=30:c=white:a=0.5:r=48000:seed=3", "-ac", "2",
                                    "-c:a", "pcm_s16le", noise.getFullPathName() }, output)) << output;
    ASSERT_TRUE (chirp.existsAsFile());

    Collector collector;  // outlives the tap, whose thread calls it until the tap stops
    SystemAudioTap tap;
    collector.attach (tap);
    std::atomic<double> connectedAt { 0.0 };
    tap.onConnectionChanged = [&connectedAt] (bool connected)
    {
        if (connected)
            connectedAt = juce::Time::getMillisecondCounterHiRes();
    };
    SystemAudioTap::StartFailure failure;
    ASSERT_TRUE (tap.start (48000.0, failure)) << failure.step << " " << failure.description;

    const auto playTheChirp = [&]
    {
        const auto before = collector.framesDelivered();
        {
            test::TonePlayer player (chirp);
            EXPECT_TRUE (test::waitUntil ([&] { return ! player.isPlaying(); }));
        }

        EXPECT_TRUE (waitForTheSoundsEnd (collector, before));
        const std::lock_guard<std::mutex> lock (collector.mutex);
        return expectTheChirpAfter (collector.frames, before);
    };

    std::vector<std::int64_t> starts { playTheChirp() };

    ASSERT_TRUE (server.stop());
    ASSERT_TRUE (test::waitUntil ([&] { return ! tap.isConnected(); }));
    juce::Thread::sleep (1000);
    connectedAt = 0.0;
    ASSERT_TRUE (server.start());
    const auto serverUp = juce::Time::getMillisecondCounterHiRes();
    const auto silentUpTo = collector.framesDelivered();
    double soundAt = 0.0, monitorAt = 0.0;
    std::vector<float> truth;
    {
        // A player as desktop players are, asking for a low latency: its sound flows at once. An
        // independent recorder of the monitor beside it shows when the server first has frames
        // for the monitor's programs (a null sink that has just started has rendered seconds of
        // silence ahead for no one, and renders the first sound only after it).
        // Both recorders listen before the player starts (the tap's own monitor stream is named
        // "ORBANTIS system audio" on the server).
        test::MonitorRecorder recorder (folder.getChildFile ("monitor.raw"));
        ASSERT_TRUE (test::waitUntil ([&]
        {
            const auto outputs = pactl ({ "list", "source-outputs" });
            return outputs.contains ("\"parec\"") && outputs.contains ("ORBANTIS system audio");
        })) << pactl ({ "list", "source-outputs" });
        test::TonePlayer player (noise, 30);
        ASSERT_TRUE (test::waitUntil ([&]
        {
            if (monitorAt == 0.0 && folder.getChildFile ("monitor.raw").getSize() > 0)
                monitorAt = juce::Time::getMillisecondCounterHiRes();

            const std::lock_guard<std::mutex> lock (collector.mutex);
            return std::any_of (collector.frames.begin() + silentUpTo * 2, collector.frames.end(),
                                [] (float sample) { return std::abs (sample) > 0.1f; });
        }));
        soundAt = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (player.isPlaying());
        ASSERT_TRUE (test::waitUntil ([&] { return (truth = recorder.getFrames()).size() >= 96000 * 2; }));
    }

    ASSERT_GT (connectedAt.load(), 0.0);
    EXPECT_LE (connectedAt.load(), soundAt) << "the sound came before the connection was reported";
    std::cout << "after the new server answered: connected in " << connectedAt.load() - serverUp << " ms, sound in "
              << soundAt - serverUp << " ms; the server's first monitor frames reached another recorder in "
              << (monitorAt > 0.0 ? monitorAt - serverUp : -1.0) << " ms\n";

    // The sound comes back from the first frames of it the server gave the monitor: 20 ms into
    // the tap's first sound (room for either recorder's start to be trimmed a little where the
    // stream started), the tap holds the other recorder's frames from the same place on, and a
    // tenth of a second of them, frame for frame.
    {
        constexpr std::ptrdiff_t into = 960 * 2, window = 256 * 2, compared = 4800 * 2;
        const auto loud = [] (float sample) { return std::abs (sample) > 0.1f; };
        const auto truthSound = std::find_if (truth.begin(), truth.end(), loud) - truth.begin();
        auto frames = collector.copy();
        const auto tapSound = std::find_if (frames.begin() + silentUpTo * 2, frames.end(), loud) - frames.begin();
        ASSERT_TRUE (test::waitUntil ([&] { return collector.framesDelivered() * 2 > tapSound + into + compared; }));
        frames = collector.copy();
        const auto from = frames.begin() + tapSound + into;
        const auto found = std::search (truth.begin(), truth.end(), from, from + window);
        ASSERT_NE (found, truth.end()) << "the tap's sound is not the monitor's";
        EXPECT_NEAR ((double) (found - truth.begin() - truthSound), (double) into, 960.0 * 2)
            << "the tap's sound starts elsewhere in the monitor's frames than the other recorder's";
        ASSERT_LT (found - truth.begin() + compared, (std::ptrdiff_t) truth.size());
        const auto differing = std::mismatch (from, from + compared, found);
        EXPECT_EQ (differing.first, from + compared) << "the tap's sound differs from the monitor's "
                                                     << (differing.first - from) / 2 << " frames in";
    }

    juce::Thread::sleep (1000);
    starts.push_back (playTheChirp());
    tap.stop();

    const auto deliveries = collector.takeDeliveries();
    EXPECT_NEAR (lagWhileDelivering (deliveries, starts[1]), lagWhileDelivering (deliveries, starts[0]), 40.0)
        << "the time without a server lost or gained time";
}

// A program plays at the server's default latency (two seconds) when the tap connects: the sink
// has rendered up to that far ahead, and its new monitor delivers nothing until the sink has
// played it. The connection is reported with the monitor's first frames, and the sound comes with
// it: no more than a moment of silence is handed on between the two.
TEST (SystemAudioTap, TheConnectionIsReportedWithTheSoundOfWhatPlays)
{
    test::TemporaryFolder folder;
    const auto tone = test::makeToneFile (folder.getChildFile ("tone.wav"), 1000.0, -12.0, 30.0);
    ASSERT_TRUE (tone.existsAsFile());

    test::TonePlayer player (tone);
    test::MonitorRecorder recorder (folder.getChildFile ("monitor.raw"));
    ASSERT_TRUE (test::waitUntil ([&]
    {
        juce::Thread::sleep (50);
        const auto frames = recorder.getFrames();
        return std::any_of (frames.begin(), frames.end(), [] (float sample) { return std::abs (sample) > 0.1f; });
    })) << "the tone plays";

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        SCOPED_TRACE (attempt);
        Collector collector;  // outlives the tap, whose thread calls it until the tap stops
        SystemAudioTap tap;
        collector.attach (tap);
        std::atomic<std::int64_t> framesAtConnection { -1 };
        tap.onConnectionChanged = [&] (bool connected)
        {
            if (connected && framesAtConnection.load() < 0)
                framesAtConnection = collector.framesDelivered();
        };
        SystemAudioTap::StartFailure failure;
        ASSERT_TRUE (tap.start (48000.0, failure)) << failure.step << " " << failure.description;
        ASSERT_TRUE (test::waitUntil ([&]
        {
            const std::lock_guard<std::mutex> lock (collector.mutex);
            return std::any_of (collector.frames.begin(), collector.frames.end(), [] (float sample) { return std::abs (sample) > 0.1f; });
        }));
        ASSERT_TRUE (player.isPlaying());

        const auto frames = collector.copy();
        const auto firstSound = (std::int64_t) (std::find_if (frames.begin(), frames.end(), [] (float sample) { return std::abs (sample) > 0.1f; })
                                                - frames.begin()) / 2;
        ASSERT_GE (framesAtConnection.load(), 0);
        std::cout << "silence handed on between the connection and the sound: " << firstSound - framesAtConnection.load() << " frames\n";
        EXPECT_LE (firstSound - framesAtConnection.load(), 14400) << "frames of silence between the connection and the sound";
    }
}

// While a stream of this process plays, the tap hands over the other programs' sound alone: from
// the moment it starts, without a gap in what the other program plays and without a frame of
// our own sound, and back to the sink's monitor when it ends. Several starts and ends, since a
// start can fall anywhere in the sink's rendering.
// What parec heard of the sink, once the sink's sound has ended in its file: parec writes what it
// has heard a fragment at a time, so half a second of silence must follow the sound there.
std::vector<float> sinkFramesAfterItsSound (const test::MonitorRecorder& sink)
{
    std::vector<float> frames;
    test::waitUntil ([&]
    {
        juce::Thread::sleep (200);
        frames = sink.getFrames();
        auto last = (std::int64_t) frames.size() / 2 - 1;

        while (last >= 0 && frames[(size_t) last * 2] == 0.0f)
            --last;

        return last >= 0 && (std::int64_t) frames.size() / 2 - last > 24000;
    });
    return frames;
}

// The first frames of a sound (as far as the sink played it).
juce::AudioBuffer<float> firstFrames (const juce::AudioBuffer<float>& sound, std::int64_t frames)
{
    juce::AudioBuffer<float> first (sound.getNumChannels(), (int) frames);

    for (int channel = 0; channel < sound.getNumChannels(); ++channel)
        first.copyFrom (channel, 0, sound, channel, 0, (int) frames);

    return first;
}

// The left and the right channel of interleaved stereo frames.
std::pair<std::vector<float>, std::vector<float>> splitChannels (const std::vector<float>& frames)
{
    std::vector<float> left, right;

    for (size_t i = 0; i + 1 < frames.size(); i += 2)
    {
        left.push_back (frames[i]);
        right.push_back (frames[i + 1]);
    }

    return { left, right };
}

// Preview streams of ours start and end beside another program's noise on a busy machine (16 busy
// loops), and one of ours that goes on starts and stops its sound, at the previews' latency and at
// a short one (the sink then rewinds and plays at that latency): what the tap delivers is the
// other program's noise, no frame of it left out and none put in, as far as the sink played it
// (parec of the sink's monitor says how far: a sink at a long latency drops the end it had not
// played yet when the program's stream ends), with our sound taken out of it. Where the machine
// held our streams so long that the sink dropped their frames, a few frames around the gap may
// differ; what the tap could not place it says.
TEST (SystemAudioTap, StreamsOfOursLeaveTheOtherProgramsSoundFrameForFrame)
{
    struct Case
    {
        const char* name;
        int ownLatencyMs;
    };

    for (const auto& [name, ownLatencyMs] : { Case { "default latency", 0 }, Case { "40 ms", 40 } })
    {
        SCOPED_TRACE (name);
        test::TemporaryFolder folder;
        const auto noise = test::makeNoise (2, 48000 * 16, 0.25f, 93, true);
        const auto noiseFile = folder.getChildFile ("noise.wav");
        ASSERT_TRUE (test::writeFloatWavAsIs (noiseFile, noise, 48000.0));

        Collector collector;  // outlives the tap, whose thread calls it until the tap stops
        std::atomic<std::int64_t> counted { 0 };
        SystemAudioTap tap;
        tap.onOwnFramesLeftIn = [&] (std::int64_t frames) { counted += frames; };
        ASSERT_TRUE (startCollecting (tap, collector));

        std::vector<float> sinkFrames;

        {
            const test::MonitorRecorder sink (folder.getChildFile ("sink.raw"));
            test::TonePlayer other (noiseFile);  // at its own two-second latency: it never runs dry
            const test::BusyLoops busy (16);
            juce::Thread::sleep (1000);

            for (int preview = 0; preview < 6; ++preview)
            {
                const test::OwnPlayback own (0.0, -6.0, ownLatencyMs);
                ASSERT_TRUE (own.isPlaying());
                juce::Thread::sleep (300 + 37 * preview);
            }

            test::OwnPlayback own (0.0, -6.0, ownLatencyMs);

            for (int preview = 0; preview < 6; ++preview)
            {
                own.setSounding (preview % 2 == 0);
                juce::Thread::sleep (300 + 37 * preview);
            }

            ASSERT_TRUE (other.isPlaying()) << "the noise outlasts our streams";
            ASSERT_TRUE (test::waitUntil ([&] { return ! other.isPlaying(); }));
            ASSERT_TRUE (waitForTheSoundsEnd (collector, 0));
            sinkFrames = sinkFramesAfterItsSound (sink);
        }

        tap.stop();
        const auto [left, right] = splitChannels (collector.frames);

        const auto played = test::SoundMatch::carriedUpTo (sinkFrames, noise, 1.0e-6f);
        std::cout << name << ": the sink played " << played << " of the noise's " << noise.getNumSamples() << " frames\n";
        ASSERT_GT (played, noise.getNumSamples() / 2) << "the sink played the noise";
        const auto noisePlayed = firstFrames (noise, played);

        const auto match = test::SoundMatch::find (left.data(), right.data(), (std::int64_t) left.size(), noisePlayed, 1.0e-6f);
        ASSERT_TRUE (match.found) << "the noise did not arrive";
        EXPECT_LT (match.firstFrame, 4800) << "the noise's start";
        EXPECT_EQ (match.firstFrame + match.compared, played) << "the noise arrived as far as the sink played it";
        std::cout << name << ": " << match.differing << " frames differ from the noise, " << counted.load()
                  << " frames of ours said to be left in\n";
        EXPECT_LE (match.differing, std::max<std::int64_t> (counted.load(), 0) + played / 1000)
            << "from frame " << match.firstDiffering << "; largest difference " << match.largestDifference
            << ", longest run of zeros " << match.longestZeros;
        EXPECT_EQ (match.longestZeros, 0) << "nothing of the noise is taken out";
    }
}

// A preview of ours, a steady sine (from a low to a high one) or noise, at the rates and in the
// formats a sink may run at, beside another program's noise: the tap takes it out from the tone's
// first frame to its last, but for what it says it leaves in, and leaves the other program's noise
// as the sink played it. (The noise is made of 16-bit steps, so that an s16 sink mixes both
// without rounding: what is left of ours is then within one step there, below -90 dBFS on a float
// sink.) A steady tone fits as well a period from where it landed, apart from its start: the tap
// places it by its start. (The noise is 20 dB below ours: a high tone's start is a period, a few
// frames, that louder noise may hide, and the tap then says what it leaves in rather than place it.)
TEST (SystemAudioTap, APreviewOfOursIsTakenOutWhateverItPlays)
{
    struct Case
    {
        const char* format;
        int rate;
        double frequencyHz;  // 0: noise
    };

    const auto minus90 = (float) std::pow (10.0, -90.0 / 20.0);

    for (const auto& [format, rate, frequencyHz] : { Case { "float32le", 48000, 1000.0 }, Case { "float32le", 48000, 12000.0 },
                                                      Case { "float32le", 44100, 100.0 }, Case { "float32le", 44100, 5000.0 },
                                                      Case { "float32le", 96000, 1000.0 }, Case { "float32le", 96000, 12000.0 },
                                                      Case { "s16le", 48000, 5000.0 }, Case { "s16le", 44100, 1000.0 },
                                                      Case { "s16le", 44100, 12000.0 }, Case { "s16le", 48000, 0.0 } })
    {
        SCOPED_TRACE (juce::String (format) + " " + juce::String (rate) + " Hz, ours " + (frequencyHz > 0.0 ? juce::String (frequencyHz) + " Hz" : "noise"));
        const test::ScopedDefaultSink sink ("orbantis_preview_sink", format, rate);
        ASSERT_TRUE (sink.isLoaded());

        test::TemporaryFolder folder;
        auto noise = test::makeNoise (2, rate * 8, 0.1f, 97, true);
        const auto noiseFile = folder.getChildFile ("noise.wav");
        ASSERT_TRUE (writeInSixteenBitSteps (noise, noiseFile, rate));

        ListenedTap listened;
        ASSERT_TRUE (listened.start ((double) rate));
        auto& collector = listened.collector;
        auto& counted = listened.counted;
        auto& tap = listened.tap;
        ASSERT_EQ (tap.getServerInfo().defaultSink, "orbantis_preview_sink");

        {
            test::TonePlayer other (noiseFile);  // at its own two-second latency: it never runs dry
            ASSERT_TRUE (test::waitUntil ([&]
            {
                const auto frames = collector.copy();
                return std::any_of (frames.begin(), frames.end(), [] (float sample) { return sample != 0.0f; });
            })) << "the noise arrives";

            {
                const test::OwnPlayback own (frequencyHz, -6.0);
                ASSERT_TRUE (own.isPlaying());
                ASSERT_TRUE (test::waitUntil ([&] { return tap.getNumOwnStreams() == 1; }));
                juce::Thread::sleep (1000);
            }

            // A second more once ours has gone; the tap stops while the noise still plays, so that
            // all it delivered is to be the noise.
            ASSERT_TRUE (test::waitUntil ([&] { return tap.getNumOwnStreams() == 0; }));
            const auto ended = collector.framesDelivered();
            ASSERT_TRUE (test::waitUntil ([&] { return collector.framesDelivered() > ended + rate; }));
            EXPECT_TRUE (other.isPlaying()) << "the noise outlasts our preview";
            tap.stop();
        }

        const auto [left, right] = splitChannels (collector.frames);
        const auto tolerance = juce::String (format) == "s16le" ? 1.0f / 32768.0f : minus90;
        const auto match = test::SoundMatch::find (left.data(), right.data(), (std::int64_t) left.size(), noise, tolerance);
        ASSERT_TRUE (match.found) << "the noise did not arrive";
        std::cout << format << " " << rate << " Hz, ours " << frequencyHz << " Hz: " << match.differing << " frames differ from the noise (largest by "
                  << amplitudeDb (match.largestDifference) << " dB), " << counted.load() << " frames said to be left in\n";
        EXPECT_GT (match.compared, (std::int64_t) rate) << "the noise, our preview beside it included";
        // (A stream of ours that ran dry, on a busy machine, lands elsewhere from there: what the
        // tap cannot place then it says.)
        EXPECT_LE (match.differing, counted.load()) << "from frame " << match.firstDiffering << "; largest difference "
                                                    << match.largestDifference << "\nthe tap said:\n" << listened.getSaid();
        EXPECT_LT (counted.load(), rate / 4) << "our preview is taken out\n" << listened.getSaid();
        EXPECT_EQ (match.longestZeros, 0) << "nothing of the noise is taken out";
    }
}

// A voice of ours (espeak-ng's, at the sink's rate) beside another program's noise and tone in
// the voice's band: a voice is smooth, so that it fits nearly as well a frame or two from where it
// landed, and a tone of the other program tips that fit one piece at a time. Our stream's frames
// land at one place all along: the voice is taken out there, every frame, or what is not is said,
// and nothing of the other program is lost.
struct OtherProgramBesideOurVoice
{
    int rate;
    float noiseLevel;  // the other program's noise, at most
    float toneLevel;  // each of its tones' peaks
    std::vector<double> tones;  // Hz
    const char* name;
};

class VoiceOfOursBesideATone : public testing::TestWithParam<OtherProgramBesideOurVoice> {};

TEST_P (VoiceOfOursBesideATone, IsTakenOutWhereItLanded)
{
    const auto& row = GetParam();
    const int rate = row.rate;
    const test::ScopedDefaultSink sink ("orbantis_preview_sink", "float32le", rate);
    ASSERT_TRUE (sink.isLoaded());

    test::TemporaryFolder folder;
    const auto spoken = folder.getChildFile ("voice.wav");
    juce::ChildProcess espeak;
    ASSERT_TRUE (espeak.start (juce::StringArray { "espeak-ng", "-s", "150", "-w", spoken.getFullPathName(),
                                                   "Our own preview, taken out. The quick brown fox jumps over the lazy dog." })
                 && espeak.waitForProcessToFinish (30000));
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (spoken.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr) << "espeak-ng did not speak";
    juce::AudioBuffer<float> said22k (1, (int) reader->lengthInSamples);
    reader->read (&said22k, 0, said22k.getNumSamples(), 0, true, false);
    std::vector<float> voice ((size_t) ((double) said22k.getNumSamples() * rate / reader->sampleRate));
    juce::LagrangeInterpolator interpolator;
    interpolator.process (reader->sampleRate / rate, said22k.getReadPointer (0), voice.data(), (int) voice.size());
    const auto voicePeak = std::accumulate (voice.begin(), voice.end(), 0.0f, [] (float m, float v) { return std::max (m, std::abs (v)); });
    ASSERT_GT (voicePeak, 0.0f);

    for (auto& sample : voice)
        sample *= 0.5f / voicePeak;

    // The other program: noise and tones in the voice's band, in 16-bit steps.
    auto other = test::makeNoise (2, rate * 12, row.noiseLevel, 93, true);

    for (const auto tone : row.tones)
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < other.getNumSamples(); ++i)
                other.addSample (channel, i, row.toneLevel * (float) std::sin (juce::MathConstants<double>::twoPi * tone * i / rate));

    const auto otherFile = folder.getChildFile ("other.wav");
    ASSERT_TRUE (writeInSixteenBitSteps (other, otherFile, rate));

    ListenedTap listened;
    ASSERT_TRUE (listened.start ((double) rate));
    auto& collector = listened.collector;
    auto& counted = listened.counted;
    auto& tap = listened.tap;

    {
        test::TonePlayer player (otherFile);
        ASSERT_TRUE (test::waitUntil ([&]
        {
            const auto frames = collector.copy();
            return std::any_of (frames.begin(), frames.end(), [] (float sample) { return sample != 0.0f; });
        })) << "the other program arrives";

        {
            const test::OwnPlayback own (voice);
            ASSERT_TRUE (own.isPlaying());
            ASSERT_TRUE (test::waitUntil ([&] { return tap.getNumOwnStreams() == 1; }));
            const auto from = collector.framesDelivered();
            ASSERT_TRUE (test::waitUntil ([&] { return collector.framesDelivered() > from + (std::int64_t) voice.size() + rate / 2; }, 30000))
                << "our voice, and the start of it again";
        }

        ASSERT_TRUE (test::waitUntil ([&] { return tap.getNumOwnStreams() == 0; }));
        const auto ended = collector.framesDelivered();
        ASSERT_TRUE (test::waitUntil ([&] { return collector.framesDelivered() > ended + rate; }));
        EXPECT_TRUE (player.isPlaying()) << "the other program outlasts our voice";
        tap.stop();
    }

    const auto [left, right] = splitChannels (collector.frames);
    const auto match = test::SoundMatch::find (left.data(), right.data(), (std::int64_t) left.size(), other,
                                               (float) std::pow (10.0, -90.0 / 20.0));
    ASSERT_TRUE (match.found) << "the other program did not arrive";
    EXPECT_GT (match.compared, (std::int64_t) voice.size()) << "the other program, our voice beside it included";
    EXPECT_LE (match.differing, counted.load()) << "from frame " << match.firstDiffering << "; largest difference "
                                                << match.largestDifference << "\nthe tap said:\n" << listened.getSaid();
    EXPECT_EQ (match.longestZeros, 0) << "nothing of the other program is taken out";
}

// (At 96 kHz the voice is smoother still and each of the tap's pieces half as long: a quiet
// stretch of it beside the tone misfits where it landed, piece after piece, for as long as the
// two run against each other. Beside four tones louder than the voice the pieces favour a frame
// either way for stretches, and the place moves: what was taken out where the voice did not land
// is said.)
INSTANTIATE_TEST_SUITE_P (SystemAudioTap, VoiceOfOursBesideATone,
                          testing::Values (OtherProgramBesideOurVoice { 44100, 0.05f, 0.1f, { 440.0 }, "At44100Hz" },
                                           OtherProgramBesideOurVoice { 96000, 0.05f, 0.1f, { 440.0 }, "At96000Hz" },
                                           OtherProgramBesideOurVoice { 96000, 0.1f, 0.15f, { 157.0, 800.0, 1500.0, 2950.0 }, "At96000HzBesideLouderTones" }),
                          [] (const testing::TestParamInfo<OtherProgramBesideOurVoice>& param) { return std::string (param.param.name); });

// Another program starts while a preview stream of ours plays on (silent, as an open preview
// device between previews): the tap delivers it from its first frame, as parec of the sink's
// monitor has it, and says nothing.
TEST (SystemAudioTap, AProgramStartingWhileOursPlaysArrivesWhole)
{
    test::TemporaryFolder folder;
    const auto noise = test::makeNoise (2, 48000 * 2, 0.25f, 95, true);
    const auto noiseFile = folder.getChildFile ("noise.wav");
    ASSERT_TRUE (test::writeFloatWavAsIs (noiseFile, noise, 48000.0));

    Collector collector;  // outlives the tap, whose thread calls it until the tap stops
    std::atomic<std::int64_t> counted { 0 };
    SystemAudioTap tap;
    tap.onOwnFramesLeftIn = [&] (std::int64_t frames) { counted += frames; };
    ASSERT_TRUE (startCollecting (tap, collector));
    std::vector<float> sinkFrames;

    {
        const test::MonitorRecorder sink (folder.getChildFile ("sink.raw"));
        ASSERT_TRUE (sink.waitForItsFirstFrames());
        const test::OwnPlayback own (330.0, -6.0, 40, false);
        ASSERT_TRUE (test::waitUntil ([&] { return tap.getNumOwnStreams() == 1; }));
        const test::TonePlayer other (noiseFile);  // at its own two-second latency: it never runs dry
        ASSERT_TRUE (test::waitUntil ([&] { return ! other.isPlaying(); }));
        ASSERT_TRUE (waitForTheSoundsEnd (collector, 0));
        sinkFrames = sinkFramesAfterItsSound (sink);
    }

    tap.stop();
    const auto [left, right] = splitChannels (collector.frames);
    const auto [sinkLeft, sinkRight] = splitChannels (sinkFrames);
    const auto heard = test::SoundMatch::find (left.data(), right.data(), (std::int64_t) left.size(), noise, 1.0e-6f);
    const auto played = test::SoundMatch::find (sinkLeft.data(), sinkRight.data(), (std::int64_t) sinkLeft.size(), noise, 1.0e-6f);
    ASSERT_TRUE (heard.found) << "the noise did not arrive";
    ASSERT_TRUE (played.found) << "the sink did not play the noise";
    EXPECT_EQ (heard.differing, played.differing) << "from frame " << heard.firstDiffering;
    EXPECT_EQ (heard.compared, played.compared) << "the noise from its first frame as the sink's monitor has it";
    EXPECT_EQ (counted.load(), 0);
}

// Our noise beside another program's louder tone: for moments the tone opposes our frames, and
// the sink's monitor there holds less energy than our frames bring. Our frames are taken out
// where the sink played them all the same; what of them the tap leaves in, it says. (On a machine
// that hands the server our frames in time, it leaves nothing in.)
TEST (SystemAudioTap, OurNoiseBesideAnotherProgramsToneIsTakenOutOrSaid)
{
    test::TemporaryFolder folder;
    const auto tone = test::makeSine (2, 48000 * 4, 441.0, 48000.0, 0.25f);
    const auto toneFile = folder.getChildFile ("tone.wav");
    ASSERT_TRUE (test::writeFloatWavAsIs (toneFile, tone, 48000.0));

    Collector collector;  // outlives the tap, whose thread calls it until the tap stops
    std::atomic<std::int64_t> counted { 0 };
    SystemAudioTap tap;
    tap.onOwnFramesLeftIn = [&] (std::int64_t frames) { counted += frames; };
    ASSERT_TRUE (startCollecting (tap, collector));

    {
        const test::TonePlayer other (toneFile);  // at its own two-second latency: it never runs dry
        juce::Thread::sleep (500);

        {
            const test::OwnPlayback own (0.0, -20.0);
            ASSERT_TRUE (own.isPlaying());
            juce::Thread::sleep (2000);
        }

        ASSERT_TRUE (other.isPlaying()) << "the tone outlasts our noise";
        ASSERT_TRUE (test::waitUntil ([&] { return ! other.isPlaying(); }));
        ASSERT_TRUE (waitForTheSoundsEnd (collector, 0));
    }

    tap.stop();
    const auto [left, right] = splitChannels (collector.frames);
    const auto match = test::SoundMatch::find (left.data(), right.data(), (std::int64_t) left.size(), tone, 1.0e-6f);
    ASSERT_TRUE (match.found) << "the tone did not arrive";
    std::cout << match.differing << " frames differ from the tone, " << counted.load() << " frames of ours said to be left in\n";
    EXPECT_GT (match.compared, 48000 * 3) << "the tone as far as the sink played it";
    EXPECT_LE (match.differing, counted.load()) << "from frame " << match.firstDiffering << "; largest difference "
                                                << match.largestDifference;
}

// What the tap hands over follows the sink's volume and mute, as the sink plays: before a stream
// of ours has played, while it plays (the programs' own monitors, which the server hands out
// before the sink's volume and mute, are then the sound) and after it has stopped. Another
// program's noise plays across all three; the tap delivers it frame for frame as parec of the
// sink's monitor hears it where nothing of ours plays, and nothing else. The programs' own
// monitors exist only while ours plays.
TEST (SystemAudioTap, FollowsTheSinksVolumeAndMuteBeforeWhileAndAfterAStreamOfOurs)
{
    struct Case
    {
        const char* name;
        const char* volume;
        bool mute;
        float gain;  // of the noise as the sink plays it
    };

    const auto half = (float) pa_sw_volume_to_linear (PA_VOLUME_NORM / 2);

    for (const auto& [name, volume, mute, gain] : { Case { "50 %", "50%", false, half }, Case { "muted", "100%", true, 0.0f } })
    {
        SCOPED_TRACE (name);
        test::TemporaryFolder folder;
        const auto noise = test::makeNoise (2, 48000 * 6, 0.25f, 97, true);
        const auto noiseFile = folder.getChildFile ("noise.wav");
        ASSERT_TRUE (test::writeFloatWavAsIs (noiseFile, noise, 48000.0));
        juce::AudioBuffer<float> asPlayed (noise);
        asPlayed.applyGain (gain);

        const test::ScopedSinkVolume sinkVolume (volume, mute);
        ListenedTap listened;
        ASSERT_TRUE (listened.start (48000.0));
        auto& collector = listened.collector;
        auto& tap = listened.tap;
        std::vector<float> sinkFrames;
        int monitoredBefore = -1, monitoredWhile = -1;

        {
            const test::MonitorRecorder sink (folder.getChildFile ("sink.raw"));
            ASSERT_TRUE (sink.waitForItsFirstFrames());
            test::TonePlayer other (noiseFile);  // at its own two-second latency: it never runs dry
            juce::Thread::sleep (1500);
            monitoredBefore = tap.getNumOwnStreams();

            {
                const test::OwnPlayback own (0.0, -6.0);
                ASSERT_TRUE (own.isPlaying());
                juce::Thread::sleep (1500);
                monitoredWhile = tap.getNumOwnStreams();
            }

            ASSERT_TRUE (other.isPlaying()) << "the noise outlasts our stream";
            EXPECT_TRUE (test::waitUntil ([&] { return tap.getNumOwnStreams() == 0; })) << "our stream left";
            ASSERT_TRUE (test::waitUntil ([&] { return ! other.isPlaying(); }));
            juce::Thread::sleep (1000);

            if (gain > 0.0f)
            {
                ASSERT_TRUE (waitForTheSoundsEnd (collector, 0));
            }

            sinkFrames = gain > 0.0f ? sinkFramesAfterItsSound (sink) : sink.getFrames();
        }

        tap.stop();
        EXPECT_EQ (monitoredBefore, 0) << "nothing of ours before ours plays";
        EXPECT_EQ (monitoredWhile, 1);

        if (gain == 0.0f)
        {
            EXPECT_TRUE (std::all_of (sinkFrames.begin(), sinkFrames.end(), [] (float sample) { return sample == 0.0f; }))
                << "parec of the muted sink";
            EXPECT_GT (collector.frames.size(), (size_t) 48000 * 2 * 4);
            EXPECT_TRUE (std::all_of (collector.frames.begin(), collector.frames.end(), [] (float sample) { return sample == 0.0f; }))
                << "the tap of the muted sink";
            continue;
        }

        const auto played = test::SoundMatch::carriedUpTo (sinkFrames, asPlayed, 1.0e-6f);
        ASSERT_GT (played, noise.getNumSamples() / 2) << "the sink played the noise at its volume";
        const auto noisePlayed = firstFrames (asPlayed, played);

        const auto [left, right] = splitChannels (collector.frames);
        const auto [sinkLeft, sinkRight] = splitChannels (sinkFrames);
        const auto heard = test::SoundMatch::find (left.data(), right.data(), (std::int64_t) left.size(), noisePlayed, 1.0e-6f);
        const auto byParec = test::SoundMatch::find (sinkLeft.data(), sinkRight.data(), (std::int64_t) sinkLeft.size(), noisePlayed, 1.0e-6f);
        ASSERT_TRUE (heard.found) << "the noise did not arrive at the sink's volume";
        ASSERT_TRUE (byParec.found);
        EXPECT_EQ (heard.firstFrame, byParec.firstFrame) << "the noise's start";
        EXPECT_EQ (heard.firstFrame + heard.compared, played) << "the noise arrived as far as the sink played it";
        EXPECT_EQ (heard.differing, 0) << "from frame " << heard.firstDiffering << "; largest difference " << heard.largestDifference
                                       << ", longest run of zeros " << heard.longestZeros << "; the tap said it may hold "
                                       << listened.counted.load() << " frames of ours:\n" << listened.getSaid();
    }
}

// The sink's volume stepped from 50 to 25 %, muted and unmuted, and our preview stream's own volume
// stepped and muted as a mixer steps it, while our preview plays beside another program's noise:
// each step acts in what the tap delivers at the frame where the sink made it, our sound taken
// out at the gain the sink gave it there (the news of a change comes a moment after it). The
// other program plays the same noise in both channels and ours sounds in the left alone, so that
// the right channel of parec of the sink's monitor is, frame by frame, what the tap delivers in
// both: the other program's noise at the sink's gain, and nothing of ours.
// ORBANTIS_SOAK_ROUNDS raises the rounds of steps for a run by hand.
void expectStepsWhereTheSinkMadeThem (const char* format, double ourFrequencyHz, int ourLatencyMs, bool ourSounding, float tolerance,
                                      std::int64_t longestRun)
{
    test::TemporaryFolder folder;
    const auto rounds = std::max (1, juce::SystemStats::getEnvironmentVariable ("ORBANTIS_SOAK_ROUNDS", "2").getIntValue());
    const auto noise = test::makeNoise (2, 48000 * (5 + 5 * rounds), 0.25f, 96);
    const auto noiseFile = folder.getChildFile ("noise.wav");
    ASSERT_TRUE (test::writeFloatWavAsIs (noiseFile, noise, 48000.0));

    const test::ScopedDefaultSink steppedSink ("orbantis_stepped_sink", format, 48000);
    ASSERT_TRUE (steppedSink.isLoaded());
    const test::ScopedSinkVolume startVolume ("50%", false);
    Collector collector;  // outlives the tap, whose thread calls it until the tap stops
    std::atomic<std::int64_t> counted { 0 };
    SystemAudioTap tap;
    tap.onOwnFramesLeftIn = [&] (std::int64_t frames) { counted += frames; };  // (said, beside busy loops: a tone that lost its place)
    ASSERT_TRUE (startCollecting (tap, collector));
    std::vector<float> sinkFrames;
    std::int64_t stepsHeardUntil = 0;  // the tap's frames, the last step's half a second included

    {
        const test::MonitorRecorder sink (folder.getChildFile ("sink.raw"));
        ASSERT_TRUE (sink.waitForItsFirstFrames());
        test::TonePlayer other (noiseFile, 40);
        // Ours only once the tap hears the noise: a program that starts after ours may lack its
        // first frames in the mix (the tap says how many), which is not what is looked at here.
        ASSERT_TRUE (test::waitUntil ([&]
        {
            const auto frames = collector.copy();
            return std::any_of (frames.begin(), frames.end(), [] (float sample) { return sample != 0.0f; });
        }));
        test::OwnPlayback own (ourFrequencyHz, -6.0, ourLatencyMs, ourSounding, true);
        ASSERT_TRUE (own.isPlaying());
        ASSERT_TRUE (test::waitUntil ([&] { return tap.getNumOwnStreams() == 1; }));
        const auto ours = juce::String ((int) own.getDevice().getHistory()->getServerIndex());

        // Each step once the tap has delivered half a second after the one before.
        const auto halfASecondMore = [&collector]
        {
            const auto from = collector.framesDelivered();
            return test::waitUntil ([&] { return collector.framesDelivered() > from + 24000; });
        };

        for (int round = 0; round < rounds; ++round)
        {
            for (const auto& step : { juce::StringArray { "set-sink-volume", "@DEFAULT_SINK@", "25%" },
                                      juce::StringArray { "set-sink-mute", "@DEFAULT_SINK@", "1" },
                                      juce::StringArray { "set-sink-mute", "@DEFAULT_SINK@", "0" },
                                      juce::StringArray { "set-sink-volume", "@DEFAULT_SINK@", "50%" },
                                      juce::StringArray { "set-sink-input-mute", ours, "1" },
                                      juce::StringArray { "set-sink-input-mute", ours, "0" },
                                      juce::StringArray { "set-sink-input-volume", ours, "25%" },
                                      juce::StringArray { "set-sink-input-volume", ours, "100%" } })
            {
                ASSERT_TRUE (halfASecondMore());
                test::pactl (step);
            }
        }

        ASSERT_TRUE (halfASecondMore());
        stepsHeardUntil = collector.framesDelivered();
        ASSERT_TRUE (other.isPlaying()) << "the noise outlasts the steps";
        ASSERT_TRUE (test::waitUntil ([&] { return ! other.isPlaying(); }));
        own.setSounding (false);
        ASSERT_TRUE (waitForTheSoundsEnd (collector, 0));
        sinkFrames = sinkFramesAfterItsSound (sink);
    }

    tap.stop();
    // Where the noise's frame 0 at 50 % is in each, found in the right channel (its first frames may
    // be missing from either: the sink rewinds to start a stream, and its monitor may lack a few
    // milliseconds of it).
    auto atHalf = firstFrames (noise, 24000);
    atHalf.applyGain ((float) pa_sw_volume_to_linear (PA_VOLUME_NORM / 2));
    const auto noiseStart = [&atHalf] (const std::vector<float>& frames)
    {
        const auto right = splitChannels (frames).second;
        const auto match = test::SoundMatch::find (right.data(), right.data(), (std::int64_t) right.size(), atHalf, 1.0e-4f);
        const auto firstHeard = std::find_if (right.begin(), right.end(), [] (float sample) { return std::abs (sample) > 1.0e-4f; }) - right.begin();
        return std::pair { match.found, (std::int64_t) firstHeard - match.firstFrame };
    };
    const auto [heardFound, heardStart] = noiseStart (collector.frames);
    const auto [playedFound, playedStart] = noiseStart (sinkFrames);
    ASSERT_TRUE (heardFound && playedFound) << "the noise's start in both";
    const auto skip = std::max<std::int64_t> ({ 0, -heardStart, -playedStart }) + 4800;
    const auto heardFrom = heardStart + skip, playedFrom = playedStart + skip;
    // (The noise's end, when its program leaves, is not looked at here.)
    const auto frames = std::min (stepsHeardUntil - heardFrom, (std::int64_t) sinkFrames.size() / 2 - playedFrom);
    ASSERT_GT (frames, (std::int64_t) 24000 * 8 * rounds) << "the steps in both";

    // Frames that differ, in runs: a step that acted late or early leaves one run.
    struct Run
    {
        std::int64_t from, length;
        float firstOff;  // in the left channel
    };

    std::vector<Run> runs;
    std::int64_t muted = 0;

    for (std::int64_t i = 0; i < frames; ++i)
    {
        const auto* heard = collector.frames.data() + (heardFrom + i) * 2;
        const auto other = sinkFrames[(size_t) (playedFrom + i) * 2 + 1];
        muted += other == 0.0f ? 1 : 0;
        const auto off = heard[0] - other;

        if (std::max (std::abs (off), std::abs (heard[1] - other)) <= tolerance)
            continue;

        if (! runs.empty() && runs.back().from + runs.back().length + 48 >= i)
            runs.back().length = i + 1 - runs.back().from;
        else
            runs.push_back ({ i, 1, off });
    }

    juce::String said;
    std::int64_t longest = 0, differing = 0;

    for (const auto& run : runs)
    {
        said << "frames " << run.from << " to " << run.from + run.length - 1 << ", the first off by " << run.firstOff << "\n";
        longest = std::max (longest, run.length);
        differing += run.length;
    }

    std::cout << format << ", ours " << (ourSounding ? ourFrequencyHz > 0.0 ? "a sine" : "noise" : "silent") << ": " << rounds * 8
              << " steps, " << runs.size() << " runs of frames differ, at most " << longest << " frames; " << counted.load()
              << " frames of ours said to be left in\n" << said;
    EXPECT_GE (muted, 24000 * rounds) << "the sink was muted for half a second each round";

    // A place of ours lost on a machine busy with more than this test (seen once among the
    // parallel tests) leaves stretches of ours in besides the steps: the tap says them, and
    // every frame that differs beyond the steps' few must be among those it said.
    if (counted.load() > 0)
    {
        EXPECT_LE (differing, (std::int64_t) rounds * 8 * longestRun + counted.load())
            << "what differs beyond the steps, the tap said:\n" << said;
        return;
    }

    EXPECT_LE ((int) runs.size(), rounds * 8) << "only at the steps:\n" << said;
    EXPECT_LE (longest, longestRun) << "each at the sink's frame, or a few frames from it:\n" << said;
}

TEST (SystemAudioTap, VolumeStepsAndMutesWhileOursPlaysActWhereTheSinkMadeThem)
{
    struct Case
    {
        const char* format;
        bool ourSounding;  // noise of ours, at the previews' latency
        float tolerance;  // a frame differs by more than this
        std::int64_t longestRun;  // frames that differ around a step
    };

    // Where ours sounds as loud as the other program, what the other adds to the fit of a step may
    // move it by a few frames (our sound at the step's difference of gains stays there). (A sine of
    // ours is not among them: a steady tone is placed by its start, and one that lost its place on
    // a busy machine is not found again.)
    const auto oneStep = 1.0f / 32768.0f;

    for (const auto& [format, ourSounding, tolerance, longestRun] :
         { Case { "float32le", false, 1.0e-6f, 2 }, Case { "float32le", true, 1.0e-6f, 128 }, Case { "s16le", true, 3.0f * oneStep, 128 } })
    {
        SCOPED_TRACE (juce::String (format) + (ourSounding ? ", noise of ours" : ", ours silent"));
        expectStepsWhereTheSinkMadeThem (format, 0.0, 0, ourSounding, tolerance, longestRun);
    }
}

// The same steps on a server with flat volumes: the volumes of the sink's streams are then
// absolute (ours among them), and a step of the sink's volume sets them all.
TEST (SystemAudioTap, VolumeStepsWithFlatVolumesActWhereTheSinkMadeThem)
{
    test::TemporaryFolder folder;
    const test::ScopedEnvironment flatVolumes ("ORBANTIS_PULSE_FLAT_VOLUMES", juce::String ("yes"));
    test::PrivatePulseServer server (juce::File (ORBANTIS_PULSE_TEST_SERVER_SCRIPT), folder.getFolder());
    ASSERT_TRUE (server.start());

    {
        const test::ScopedSinkVolume half ("50%", false);
        const test::OwnPlayback probe (440.0, -60.0);
        ASSERT_TRUE (test::waitUntil ([] { return test::ownPlaybackStreams() == 1; }));
        ASSERT_TRUE (pactl ({ "list", "sink-inputs" }).contains ("/  50% /")) << "a stream's volume is absolute, the sink's at 50 %";
    }

    expectStepsWhereTheSinkMadeThem ("float32le", 0.0, 0, true, 1.0e-6f, 128);
}

// Short programs, one after another, with preview streams of ours opening as they end, beside
// busy loops, on a server of the test's own that logs at info level: the server never aborts and
// never passes the capture blocks it took in from a program's shared memory.
// ORBANTIS_SOAK_PROGRAMS raises the number of programs for a soak run by hand (300).
TEST (SystemAudioTap, ShortProgramsWhileOursPlaysReachTheCaptureAsCopies)
{
    test::TemporaryFolder folder;
    const test::ScopedEnvironment logLevel ("ORBANTIS_PULSE_LOG_LEVEL", juce::String ("info"));
    test::PrivatePulseServer server (juce::File (ORBANTIS_PULSE_TEST_SERVER_SCRIPT), folder.getFolder());
    ASSERT_TRUE (server.start());
    const auto programs = std::max (1, juce::SystemStats::getEnvironmentVariable ("ORBANTIS_SOAK_PROGRAMS", "8").getIntValue());
    const auto noise = test::makeNoise (2, 48000 * 6 / 10, 0.25f, 101, true);
    const auto noiseFile = folder.getChildFile ("short.wav");
    ASSERT_TRUE (test::writeFloatWavAsIs (noiseFile, noise, 48000.0));

    Collector collector;  // outlives the tap, whose thread calls it until the tap stops
    std::atomic<std::int64_t> counted { 0 };
    SystemAudioTap tap;
    collector.attach (tap);
    tap.onOwnFramesLeftIn = [&] (std::int64_t frames) { counted += frames; };
    SystemAudioTap::StartFailure failure;
    ASSERT_TRUE (tap.start (48000.0, failure)) << failure.step << " " << failure.description;

    {
        const test::BusyLoops busy (4);

        // Every second program ends while a preview stream of ours opens (the moment at which the
        // per-program monitors of earlier builds made the server abort); every fourth preview
        // sounds.
        for (int program = 0; program < programs; ++program)
        {
            const test::TonePlayer player (noiseFile, 20 + 20 * (program % 3));

            if (program % 2 == 0)
            {
                juce::Thread::sleep (500 + 10 * (program % 10));
                const test::OwnPlayback own (440.0, -12.0, 40, program % 8 == 0);
                ASSERT_TRUE (own.isPlaying());
                ASSERT_TRUE (test::waitUntil ([&] { return ! player.isPlaying(); }));
            }
            else
            {
                ASSERT_TRUE (test::waitUntil ([&] { return ! player.isPlaying(); }));
            }
        }

        ASSERT_TRUE (waitForTheSoundsEnd (collector, 0));
    }

    tap.stop();
    const auto log = folder.getChildFile ("pulse-server/server.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("context.force.disable.shm")) << "the server logs at info level, and names the capture's connection";
    EXPECT_FALSE (log.contains ("Cannot send block reference"));
    EXPECT_FALSE (log.contains ("Assertion")) << log.fromFirstOccurrenceOf ("Assertion", true, false).substring (0, 300);

    // The programs reached the tap (how exactly, the tests above say).
    const auto sounding = std::count_if (collector.frames.begin(), collector.frames.end(), [] (float sample) { return sample != 0.0f; });
    EXPECT_GT (sounding, 0);
    std::cout << programs << " programs: the tap said " << counted.load() << " frames of ours may be left in\n";
}

// A stream of this process that is not a preview stream (here one of libpulse-simple, as a
// framework device through ALSA's sound-server plug-in plays) cannot be taken out: the tap says
// how many frames may hold it, and leaves the other program's noise as the sink played it (with
// our sound on it). A program that starts after our stream has gone arrives whole from its first
// frame, as parec hears it.
TEST (SystemAudioTap, SaysWhatAStreamOfOursItCannotTakeOutMayLeaveIn)
{
    test::TemporaryFolder folder;
    const auto later = test::makeNoise (2, 48000 * 1, 0.25f, 99, true);
    const auto laterFile = folder.getChildFile ("later.wav");
    ASSERT_TRUE (test::writeFloatWavAsIs (laterFile, later, 48000.0));

    Collector collector;  // outlives the tap, whose thread calls it until the tap stops
    std::atomic<std::int64_t> counted { 0 };
    SystemAudioTap tap;
    tap.onOwnFramesLeftIn = [&] (std::int64_t frames) { counted += frames; };
    ASSERT_TRUE (startCollecting (tap, collector));
    std::vector<float> laterSinkFrames;
    std::int64_t laterFrom = 0;

    {
        const test::SimpleOwnPlayback foreign (330.0, -6.0);
        ASSERT_TRUE (foreign.isPlaying());
        ASSERT_TRUE (test::waitUntil ([&] { return tap.getNumOwnStreams() == 1; }));
        juce::Thread::sleep (1500);
    }

    ASSERT_TRUE (test::waitUntil ([&] { return counted.load() > 0; })) << "the tap said nothing of a stream it could not take out";
    ASSERT_TRUE (test::waitUntil ([&] { return tap.getNumOwnStreams() == 0; }));
    laterFrom = collector.framesDelivered();

    {
        const test::MonitorRecorder sink (folder.getChildFile ("later.raw"));
        ASSERT_TRUE (sink.waitForItsFirstFrames());

        {
            const test::TonePlayer third (laterFile);
            ASSERT_TRUE (test::waitUntil ([&] { return ! third.isPlaying(); }));
        }

        ASSERT_TRUE (waitForTheSoundsEnd (collector, laterFrom));
        laterSinkFrames = sinkFramesAfterItsSound (sink);
    }

    tap.stop();
    EXPECT_GE (counted.load(), 48000) << "a second and a half of ours, said as at least a second";
    const auto [left, right] = splitChannels (collector.frames);
    const auto [sinkLeft, sinkRight] = splitChannels (laterSinkFrames);
    const auto laterHeard = test::SoundMatch::find (left.data() + laterFrom, right.data() + laterFrom,
                                                    (std::int64_t) left.size() - laterFrom, later, 1.0e-6f);
    const auto laterPlayed = test::SoundMatch::find (sinkLeft.data(), sinkRight.data(), (std::int64_t) sinkLeft.size(), later, 1.0e-6f);
    ASSERT_TRUE (laterHeard.found && laterPlayed.found);
    EXPECT_EQ (laterHeard.differing, laterPlayed.differing);
    EXPECT_EQ (laterHeard.compared, laterPlayed.compared);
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
