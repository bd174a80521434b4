// System-audio capture end to end: the private PulseAudio server that ctest starts for these
// tests (tests/support/pulse-test-server.sh), tones played into it, the pump and the processor.
#include "app/core/PluginProcessor.h"
#include "app/core/RecordingControl.h"
#include "app/core/StandaloneSystemAudioPump.h"
#include "platform/SystemAudioTap.h"
#include "ProcessorHarness.h"
#include "audio_doctor/engine/TestSignals.h"
#include "support/BusyLoops.h"
#include "support/DispatchMessages.h"
#include "support/OwnPlayback.h"
#include "support/PulseTestServer.h"
#include "support/SoundMatch.h"
#include "support/TemporaryFolder.h"
#include "support/WavFileContents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iostream>

#include <pulse/volume.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace orbantis
{
namespace
{
// The processor analysing system audio through the pump, as the application runs it.
struct LiveCapture
{
    LiveCapture()
    {
        harness.processor->useSystemAudio.store (true);
        pump.start();
    }

    ~LiveCapture()
    {
        capture.requestStop();
        test::waitUntil ([this] { return capture.getState() == SystemAudioCapture::idle; });
        pump.stop();
    }

    bool startAndWaitUntilRunning()
    {
        capture.beginStart (48000.0);
        return test::waitUntil ([this] { return capture.getState() == SystemAudioCapture::running; });
    }

    // True once both block peaks stay within toleranceDb of targetDb for half a second.
    bool peaksSettleAt (float targetDb, float toleranceDb, int timeoutMs = test::kGenerousWaitMilliseconds)
    {
        int steady = 0;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (juce::Time::getMillisecondCounter() < end)
        {
            const bool inside = std::abs (processor.peakLeftDb.load() - targetDb) <= toleranceDb
                                && std::abs (processor.peakRightDb.load() - targetDb) <= toleranceDb;
            steady = inside ? steady + 1 : 0;

            if (steady >= 25)
                return true;

            juce::Thread::sleep (20);
        }

        ADD_FAILURE() << "peaks " << processor.peakLeftDb.load() << " / " << processor.peakRightDb.load() << " dBFS";
        return false;
    }

    test::ProcessorHarness harness { 48000.0, 512, 2 };
    ORBANTISAudioProcessor& processor = *harness.processor;
    SystemAudioCapture& capture = *processor.systemAudioCapture;
    StandaloneSystemAudioPump pump { &processor };
};

int countLines (const std::string& text, const std::string& start)
{
    int count = 0;

    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith (start))
            ++count;

    return count;
}

// The record streams (the capture's monitor streams) the server lists.
int recordStreamsOnTheServer()
{
    juce::ChildProcess pactl;

    if (! pactl.start (juce::StringArray { "pactl", "list", "short", "source-outputs" }))
        return -1;

    const auto output = pactl.readAllProcessOutput().trim();
    pactl.waitForProcessToFinish (5000);
    return output.isEmpty() ? 0 : juce::StringArray::fromLines (output).size();
}

TEST (SystemAudioCapture, AnalysesWhatAnotherProgramPlays)
{
    test::TemporaryFolder folder;
    const auto tone = test::makeToneFile (folder.getChildFile ("tone.wav"), 1000.0, -6.0, 12.0);
    ASSERT_TRUE (tone.existsAsFile());

    LiveCapture live;
    ASSERT_TRUE (live.startAndWaitUntilRunning());
    EXPECT_EQ (live.capture.impl->lastStatus, 0);

    test::TonePlayer player (tone);
    EXPECT_TRUE (live.peaksSettleAt (-6.0f, 1.0f));
    EXPECT_TRUE (player.isPlaying());

    testing::internal::CaptureStderr();
    live.capture.requestStop();
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "CoreAudioTap: capture stopped\n");
    EXPECT_EQ (live.capture.getState(), SystemAudioCapture::idle);
    EXPECT_EQ (live.capture.impl->tap, nullptr);
}

TEST (SystemAudioCapture, LeavesItsOwnPlaybackOut)
{
    test::TemporaryFolder folder;
    const auto tone = test::makeToneFile (folder.getChildFile ("quiet.wav"), 1000.0, -20.0, 12.0);
    ASSERT_TRUE (tone.existsAsFile());

    LiveCapture live;
    ASSERT_TRUE (live.startAndWaitUntilRunning());

    // Louder than the other program's tone: were it captured, the peaks would sit near -6 dBFS.
    test::OwnPlayback own (440.0, -6.0);
    ASSERT_TRUE (own.isPlaying());
    test::TonePlayer player (tone);

    EXPECT_TRUE (live.peaksSettleAt (-20.0f, 1.0f));
    EXPECT_EQ (live.capture.impl->tap->getNumOwnStreams(), 1);
}

// The meters follow the sink's volume and mute as the sink plays, before a stream of ours plays,
// while it plays (a preview stream, which the capture takes out) and after it has stopped.
TEST (SystemAudioCapture, LevelsFollowTheSinksVolumeAndMuteWhetherOrNotAStreamOfOursPlays)
{
    struct Case
    {
        const char* name;
        const char* volume;
        bool mute;
        float peakDb;
    };

    const auto halfDb = (float) (20.0 * std::log10 (pa_sw_volume_to_linear (PA_VOLUME_NORM / 2)));
    test::TemporaryFolder folder;
    const auto tone = test::makeToneFile (folder.getChildFile ("tone.wav"), 1000.0, -6.0, 30.0);
    ASSERT_TRUE (tone.existsAsFile());

    for (const auto& [name, volume, mute, peakDb] : { Case { "50 %", "50%", false, -6.0f + halfDb },
                                                      Case { "muted", "100%", true, ORBANTISAudioProcessor::silentDb } })
    {
        SCOPED_TRACE (name);
        const test::ScopedSinkVolume sinkVolume (volume, mute);
        LiveCapture live;
        ASSERT_TRUE (live.startAndWaitUntilRunning());
        test::TonePlayer player (tone);
        juce::Thread::sleep (500);
        EXPECT_TRUE (live.peaksSettleAt (peakDb, 1.0f)) << "before a stream of ours";

        {
            const test::OwnPlayback own (0.0, -3.0);
            ASSERT_TRUE (own.isPlaying());
            EXPECT_TRUE (live.peaksSettleAt (peakDb, 1.0f)) << "while ours plays";
            EXPECT_EQ (live.capture.impl->tap->getNumOwnStreams(), 1);
        }

        EXPECT_TRUE (live.peaksSettleAt (peakDb, 1.0f)) << "after ours stopped";
        EXPECT_TRUE (player.isPlaying());

        if (mute)
            EXPECT_EQ (live.processor.momentaryLufs.load(), ORBANTISAudioProcessor::silentLufs);
        else
            EXPECT_NEAR (live.processor.momentaryLufs.load(), peakDb, 1.0f);  // a 1 kHz sine on both channels reads its peak
    }
}

// A recording during which the capture counted frames of our own previews it could not take out
// says how many at most when it stops; one made while a preview stream of ours played beside
// another program says nothing.
TEST (SystemAudioCapture, ARecordingSaysWhatOfOurOwnPreviewsItMayHold)
{
    test::TemporaryFolder folder;
    const auto tone = test::makeToneFile (folder.getChildFile ("tone.wav"), 1000.0, -6.0, 30.0);
    ASSERT_TRUE (tone.existsAsFile());
    LiveCapture live;
    ASSERT_TRUE (live.startAndWaitUntilRunning());
    test::TonePlayer player (tone);
    ASSERT_TRUE (live.peaksSettleAt (-6.0f, 1.0f));

    for (const bool preview : { true, false })
    {
        SCOPED_TRACE (preview ? "a preview stream" : "as the tap counts frames of ours left in");
        ASSERT_TRUE (RecordingControl::start (live.processor, folder.getFolder(), juce::Time::getCurrentTime()
                                                                                     + juce::RelativeTime::seconds (preview ? 0 : 1)));

        if (preview)
        {
            const test::OwnPlayback own (440.0, -6.0, 40);
            ASSERT_TRUE (test::waitUntil ([&] { return live.capture.impl->tap->getNumOwnStreams() == 1; }));
            juce::Thread::sleep (500);
        }
        else
        {
            live.capture.impl->tap->onOwnFramesLeftIn (480);
        }

        RecordingControl::stop (live.processor);
        const auto notice = RecordingControl::takeOwnSoundNotice (live.processor);
        EXPECT_EQ (notice, preview ? juce::String()
                                     : juce::String ("The recording may hold up to 480 frames (10.0 ms) of this application's own preview: the "
                                                     "recording could not find where they played in the system's sound to take them out."));
    }
}

//==============================================================================
// Timing against the ground truth: what the server's monitor of the sink carries, recorded by
// parec beside the capture.

// The sounding parts of one channel (every stride-th value): (first frame, length). A part ends
// when the signal stays below the threshold for more than 2 ms.
std::vector<std::pair<std::int64_t, std::int64_t>> soundingParts (const float* samples, std::int64_t frames, int stride)
{
    constexpr float threshold = 0.05f;
    constexpr std::int64_t quietFrames = 96;
    std::vector<std::pair<std::int64_t, std::int64_t>> parts;
    std::int64_t start = -1, lastLoud = -1;

    for (std::int64_t i = 0; i < frames; ++i)
    {
        if (std::abs (samples[i * stride]) < threshold)
            continue;

        if (start < 0 || i - lastLoud > quietFrames)
        {
            if (start >= 0)
                parts.emplace_back (start, lastLoud + 1 - start);

            start = i;
        }

        lastLoud = i;
    }

    if (start >= 0)
        parts.emplace_back (start, lastLoud + 1 - start);

    return parts;
}

// Every part at least 95 % as long as the truth's (and at most 20 ms longer), every gap within
// 20 ms of the truth's.
void expectTheSameTimeline (const std::vector<std::pair<std::int64_t, std::int64_t>>& truth,
                            const std::vector<std::pair<std::int64_t, std::int64_t>>& heard, size_t expectedParts)
{
    constexpr std::int64_t toleranceFrames = 960;  // 20 ms
    // On a loaded machine a player may start so late that two of its sounds run together in
    // the monitor itself; the capture must then hear exactly what the monitor carried.
    ASSERT_GE (truth.size() + 2, expectedParts) << "the players did not keep their sounds apart";
    ASSERT_EQ (heard.size(), truth.size());

    for (size_t i = 0; i < truth.size(); ++i)
    {
        EXPECT_GE ((double) heard[i].second, 0.95 * (double) truth[i].second) << "sound " << i;
        EXPECT_LE (heard[i].second, truth[i].second + toleranceFrames) << "sound " << i;

        if (i > 0)
        {
            const auto truthGap = truth[i].first - (truth[i - 1].first + truth[i - 1].second);
            const auto heardGap = heard[i].first - (heard[i - 1].first + heard[i - 1].second);
            EXPECT_NEAR ((double) heardGap, (double) truthGap, (double) toleranceFrames) << "gap before sound " << i;
        }
    }
}

// Each program plays in a process of its own, one after the other as listed, with the pause
// after it (seconds) before the next starts.
struct Playlist
{
    const char* name;
    std::vector<std::pair<const char*, double>> steps;  // command line (a file name stands for paplay of it), pause
    size_t expectedParts;
};

TEST (SystemAudioCapture, RecordingAndRewindKeepEverySoundAndTheRealTimeline)
{
    test::TemporaryFolder folder;
    ASSERT_TRUE (test::makeToneFile (folder.getChildFile ("beep.wav"), 1000.0, -6.0, 0.4).existsAsFile());
    ASSERT_TRUE (test::makeToneFile (folder.getChildFile ("tone.wav"), 1000.0, -6.0, 3.0).existsAsFile());
    ASSERT_TRUE (test::makeToneFile (folder.getChildFile ("loop.wav"), 1000.0, -6.0, 1.0).existsAsFile());

    Playlist nineBeepsAndATone { "nine beeps, 0.7 s apart, and a 3 s tone", {}, 10 };

    for (int i = 0; i < 9; ++i)
        nineBeepsAndATone.steps.emplace_back ("beep.wav", 1.1);

    nineBeepsAndATone.steps.emplace_back ("tone.wav", 3.5);
    const Playlist loopingPlayer { "a player that starts its file again and again",
                                   { { "for i in 1 2 3 4 5; do paplay loop.wav; done", 6.5 } }, 5 };
    // Silences longer than the meters' windows, which the pump passes through in long strides.
    const Playlist beepsAfterLongSilences { "beeps after long silences",
                                            { { "beep.wav", 5.5 }, { "beep.wav", 5.5 }, { "beep.wav", 1.0 } }, 3 };

    for (const auto& playlist : { nineBeepsAndATone, loopingPlayer, beepsAfterLongSilences })
    {
        SCOPED_TRACE (playlist.name);
        LiveCapture live;
        ASSERT_TRUE (live.startAndWaitUntilRunning());

        const auto truthFile = folder.getChildFile ("truth.raw");
        juce::ChildProcess truth;
        // In short fragments, so that what the monitor carried reaches the file as it comes; it
        // carries frames before the recording starts, and the truth then holds its start.
        ASSERT_TRUE (truth.start (juce::StringArray { "sh", "-c", "exec parec --raw --format=float32le --rate=48000 --channels=2 --latency-msec=20 -d @DEFAULT_MONITOR@ > '"
                                                                      + truthFile.getFullPathName() + "'" }, 0));
        ASSERT_TRUE (test::waitUntil ([&] { return truthFile.getSize() > 0; })) << "parec records nothing";
        ASSERT_TRUE (live.processor.recorder.start (folder.getChildFile ("recording.wav"), 48000.0, 0));
        juce::Thread::sleep (500);

        std::vector<std::unique_ptr<juce::ChildProcess>> players;

        for (const auto& [command, pause] : playlist.steps)
        {
            const juce::String line (command);
            players.push_back (std::make_unique<juce::ChildProcess>());
            const auto arguments = line.endsWith (".wav")
                                       ? juce::StringArray { "paplay", folder.getChildFile (line).getFullPathName() }
                                       : juce::StringArray { "sh", "-c", "cd '" + folder.getFolder().getFullPathName() + "' && " + line };
            players.back()->start (arguments, 0);
            juce::Thread::sleep ((int) (pause * 1000.0));
        }

        for (auto& player : players)
            player->waitForProcessToFinish (10000);

        juce::Thread::sleep (300);
        ASSERT_TRUE (live.processor.recorder.stop());
        live.processor.history.exportLastSeconds (60, folder.getChildFile ("rewind.wav"));
        live.processor.history.waitForExport();
        juce::Thread::sleep (300);
        // The truth reaches past the recording's end (it started before it) before parec ends.
        const auto recordedFrames = test::WavFileContents::read (folder.getChildFile ("recording.wav")).samples.getNumSamples();
        EXPECT_TRUE (test::waitUntil ([&] { return truthFile.getSize() / 8 >= recordedFrames; })) << "the truth stops short";
        truth.kill();

        juce::MemoryBlock raw;
        ASSERT_TRUE (truthFile.loadFileAsData (raw));
        const auto truthParts = soundingParts (static_cast<const float*> (raw.getData()), (std::int64_t) (raw.getSize() / 8), 2);

        for (const auto* name : { "recording.wav", "rewind.wav" })
        {
            SCOPED_TRACE (name);
            const auto heard = test::WavFileContents::read (folder.getChildFile (name));
            ASSERT_TRUE (heard.readable);
            EXPECT_EQ (heard.sampleRate, 48000.0);
            expectTheSameTimeline (truthParts, soundingParts (heard.samples.getReadPointer (0), heard.samples.getNumSamples(), 1),
                                   playlist.expectedParts);
        }

        folder.getChildFile ("recording.wav").deleteFile();
        folder.getChildFile ("rewind.wav").deleteFile();
    }
}

// Stops this whole process (the capture's threads with it) for milliseconds, as a starved
// machine holds them back, from a child process that starts it again.
void holdThisProcess (int milliseconds)
{
    const auto parent = ::getpid();

    if (const auto child = ::fork(); child == 0)
    {
        ::kill (parent, SIGSTOP);
        const timespec pause { milliseconds / 1000, (long) (milliseconds % 1000) * 1000000L };
        ::nanosleep (&pause, nullptr);
        ::kill (parent, SIGCONT);
        ::_exit (0);
    }
    else if (child > 0)
    {
        int status = 0;
        ::waitpid (child, &status, 0);
    }
}

// Compares heard (from its first sound to its last) with the monitor's own frames (interleaved
// stereo), sample for sample within the 24-bit rounding of the files: every frame the monitor
// carried, in order, none left out and none added.
void expectTheMonitorsFrames (const juce::AudioBuffer<float>& heard, const float* truth, std::int64_t truthFrames)
{
    constexpr float loud = 0.01f, step = 1.0f / 4194304.0f;  // two steps of 24 bits
    const auto frames = (std::int64_t) heard.getNumSamples();
    const float* left = heard.getReadPointer (0);
    const float* right = heard.getReadPointer (1);
    std::int64_t first = 0, last = frames - 1;

    while (first < frames && std::abs (left[first]) < loud)
        ++first;

    while (last > first && std::abs (left[last]) < loud)
        --last;

    ASSERT_LT (first + 256, last) << "nothing sounds";

    // Where the first 256 sounding frames stand in the truth.
    std::int64_t offset = 0;
    bool found = false;

    for (std::int64_t t = 0; t + 256 <= truthFrames && ! found; ++t)
    {
        found = true;

        for (std::int64_t i = 0; i < 256 && found; ++i)
            found = std::abs (truth[(t + i) * 2] - left[first + i]) <= step;

        offset = t - first;
    }

    ASSERT_TRUE (found) << "the first sound is not in the monitor's frames";
    ASSERT_LE (last + offset, truthFrames - 1) << "the sound runs past the monitor's frames";

    std::int64_t differing = 0, firstDiffering = -1, zeros = 0, longestZeros = 0;

    for (auto i = first; i <= last; ++i)
    {
        const bool same = std::abs (truth[(i + offset) * 2] - left[i]) <= step && std::abs (truth[(i + offset) * 2 + 1] - right[i]) <= step;
        differing += same ? 0 : 1;
        firstDiffering = same || firstDiffering >= 0 ? firstDiffering : i - first;
        zeros = left[i] == 0.0f && right[i] == 0.0f ? zeros + 1 : 0;
        longestZeros = std::max (longestZeros, zeros);
    }

    // The truth's sound ends where the heard one does.
    auto truthLast = truthFrames - 1;

    while (truthLast > 0 && std::abs (truth[truthLast * 2]) < loud)
        --truthLast;

    EXPECT_EQ (differing, 0) << "from sounding frame " << firstDiffering << " of " << last + 1 - first
                             << "; longest run of exact zeros " << longestZeros << " frames";
    EXPECT_EQ (truthLast, last + offset) << "the monitor's sound ends elsewhere";
}

// The capture's threads are held back three times for 0.4 s while a noise plays (the whole process
// stops): the monitor's frames of that time come late, all at once, and the recording and the
// rewind hold them where they belong, with no silence put in their place.
TEST (SystemAudioCapture, RecordingAndRewindOfAHeldBackCaptureHoldEveryFrameOfTheMonitor)
{
    test::TemporaryFolder folder;
    const auto noise = folder.getChildFile ("noise.wav");
    juce::String output;
    ASSERT_TRUE (test::runFfmpeg ({ "-f", "lavfi", "-i", "anoisesrc=d=5:c=white:a=0.5:r=48000:seed=7", "-ac", "2",
                                    "-c:a", "pcm_s16le", noise.getFullPathName() }, output)) << output;

    LiveCapture live;
    ASSERT_TRUE (live.startAndWaitUntilRunning());

    const auto truthFile = folder.getChildFile ("truth.raw");
    juce::ChildProcess truth;
    ASSERT_TRUE (truth.start (juce::StringArray { "sh", "-c", "exec parec --raw --format=float32le --rate=48000 --channels=2 --latency-msec=20 -d @DEFAULT_MONITOR@ > '"
                                                                  + truthFile.getFullPathName() + "'" }, 0));
    ASSERT_TRUE (test::waitUntil ([&] { return truthFile.getSize() > 0; })) << "parec records nothing";
    ASSERT_TRUE (live.processor.recorder.start (folder.getChildFile ("recording.wav"), 48000.0, 0));
    juce::Thread::sleep (300);

    {
        test::TonePlayer player (noise, 30);
        juce::Thread::sleep (1000);

        for (int hold = 0; hold < 3; ++hold)
        {
            holdThisProcess (400);
            juce::Thread::sleep (700);
        }

        ASSERT_TRUE (test::waitUntil ([&] { return ! player.isPlaying(); }));
    }

    juce::Thread::sleep (500);
    ASSERT_TRUE (live.processor.recorder.stop());
    live.processor.history.exportLastSeconds (60, folder.getChildFile ("rewind.wav"));
    live.processor.history.waitForExport();
    juce::Thread::sleep (300);
    truth.kill();

    juce::MemoryBlock raw;
    ASSERT_TRUE (truthFile.loadFileAsData (raw));

    for (const auto* name : { "recording.wav", "rewind.wav" })
    {
        SCOPED_TRACE (name);
        const auto heard = test::WavFileContents::read (folder.getChildFile (name));
        ASSERT_TRUE (heard.readable);
        ASSERT_EQ (heard.numChannels, 2);
        expectTheMonitorsFrames (heard.samples, static_cast<const float*> (raw.getData()), (std::int64_t) (raw.getSize() / 8));
    }
}

// Another program plays a noise while streams of ours start and stop twenty times, at the
// server's default latency and at a short one, on a busy machine (16 busy loops), with the
// recording running. The truth is what the sink mixed of that program, recorded by parec from
// the program's stream alone (on a busy machine the program itself may run dry for a moment):
// the recording and the rewind hold it frame for frame, with nothing of ours on it (not even 24
// bits deep), no frame left out and none put in; where the machine held our streams so long that
// the sink dropped their frames, a few frames around the gap may differ, and what the capture could
// not place it says.
TEST (SystemAudioCapture, RecordingAndRewindHoldTheOtherProgramsSoundWhileStreamsOfOursStartAndStop)
{
    test::TemporaryFolder folder;
    const auto noiseFile = folder.getChildFile ("noise.wav");
    ASSERT_TRUE (test::writeFloatWavAsIs (noiseFile, test::makeNoise (2, 48000 * 22, 0.25f, 930, true), 48000.0));

    LiveCapture live;
    ASSERT_TRUE (live.startAndWaitUntilRunning());
    ASSERT_TRUE (live.processor.recorder.start (folder.getChildFile ("recording.wav"), 48000.0, 0));
    std::vector<float> truth;

    {
        test::TonePlayer other (noiseFile);  // at its own two-second latency
        int stream = -1;
        ASSERT_TRUE (test::waitUntil ([&] { return (stream = test::onlyPlaybackStream()) >= 0; }));
        test::MonitorRecorder truthRecorder (folder.getChildFile ("truth.raw"), stream);
        const test::BusyLoops busy (16);
        juce::Thread::sleep (1000);

        for (int preview = 0; preview < 20; ++preview)
        {
            {
                const test::OwnPlayback own (0.0, -6.0, preview % 2 == 0 ? 0 : 40);
                ASSERT_TRUE (own.isPlaying());
                juce::Thread::sleep (350 + 11 * (preview % 5));
            }

            juce::Thread::sleep (150);
        }

        ASSERT_TRUE (other.isPlaying()) << "the noise outlasts our streams";
        ASSERT_TRUE (test::waitUntil ([&] { return ! other.isPlaying(); }));
        truth = truthRecorder.getFrames();
    }

    juce::Thread::sleep (500);
    ASSERT_TRUE (live.processor.recorder.stop());
    const auto said = live.capture.takeOwnFramesLeftIn();
    live.processor.history.exportLastSeconds (60, folder.getChildFile ("rewind.wav"));
    live.processor.history.waitForExport();

    std::vector<float> truthLeft, truthRight;

    for (size_t i = 0; i + 1 < truth.size(); i += 2)
    {
        truthLeft.push_back (truth[i]);
        truthRight.push_back (truth[i + 1]);
    }

    for (const auto* name : { "recording.wav", "rewind.wav" })
    {
        SCOPED_TRACE (name);
        const auto heard = test::WavFileContents::read (folder.getChildFile (name));
        ASSERT_TRUE (heard.readable);
        ASSERT_EQ (heard.numChannels, 2);

        // The truth, from its first sounding frame to its end, is in what was heard.
        const auto match = test::SoundMatch::find (truthLeft.data(), truthRight.data(), (std::int64_t) truthLeft.size(),
                                                   heard.samples, 2.0f * test::kOne24BitStep);
        ASSERT_TRUE (match.found) << "the truth's sound is not in it";
        EXPECT_GT (match.compared, 48000 * 14) << "the noise to its end";
        std::cout << name << ": " << match.differing << " of " << match.compared << " frames differ; " << said
                  << " frames of ours said to be left in\n";
        EXPECT_LE (match.differing, said + match.compared / 1000)
            << "from heard frame " << match.firstDiffering << "; largest difference " << match.largestDifference;
        EXPECT_EQ (match.longestZeros, 0) << "nothing of the other program is taken out";
    }
}

TEST (SystemAudioCapture, FailsOnceWithoutAServerAndMayStartAgain)
{
    test::TemporaryFolder folder;
    LiveCapture live;

    testing::internal::CaptureStderr();
    {
        const test::ScopedAbsentServer absent (folder.getFolder());
        live.capture.beginStart (48000.0);
        EXPECT_TRUE (test::waitUntil ([&] { return live.capture.getState() == SystemAudioCapture::failed; }));
    }
    const auto diagnostics = testing::internal::GetCapturedStderr();

    EXPECT_EQ (countLines (diagnostics, "CoreAudioTap ERROR: "), 1) << diagnostics;
    EXPECT_THAT (diagnostics, testing::HasSubstr ("CoreAudioTap ERROR: pa_context_connect failed, status="));
    EXPECT_NE (live.capture.impl->lastStatus, 0);
    EXPECT_EQ (live.capture.impl->tap, nullptr);

    // From the failed state a new start is allowed.
    EXPECT_TRUE (live.startAndWaitUntilRunning());
}

TEST (SystemAudioCapture, AStopWhileStartingUndoesTheStart)
{
    test::TemporaryFolder folder;
    const auto tone = test::makeToneFile (folder.getChildFile ("tone.wav"), 1000.0, -6.0, 12.0);
    ASSERT_TRUE (tone.existsAsFile());
    test::TonePlayer player (tone);  // something the start would monitor

    LiveCapture live;

    for (int delayMs : { 0, 5, 20 })
    {
        SCOPED_TRACE (delayMs);
        testing::internal::CaptureStderr();
        live.capture.beginStart (48000.0);
        live.capture.beginStart (48000.0);  // a start is in progress: ignored
        juce::Thread::sleep (delayMs);
        live.capture.requestStop();
        const bool settled = test::waitUntil ([&] { return live.capture.getState() == SystemAudioCapture::idle; });
        const auto diagnostics = testing::internal::GetCapturedStderr();

        ASSERT_TRUE (settled);
        EXPECT_EQ (countLines (diagnostics, "CoreAudioTap: startCaptureAsync called"), 1);
        EXPECT_EQ (live.capture.impl->tap, nullptr);
        EXPECT_TRUE (test::waitUntil ([] { return recordStreamsOnTheServer() == 0; })) << "no monitor stream left";
    }
}
TEST (SystemAudioCapture, AStopTakenBackWhileStartingLeavesTheCaptureRunning)
{
    test::TemporaryFolder folder;
    LiveCapture live;

    // A server that answers when the test lets it keeps the start in progress meanwhile.
    test::SlowTestServer slowServer (folder.getFolder());
    ASSERT_TRUE (slowServer.isListening());

    live.capture.beginStart (48000.0);
    ASSERT_TRUE (test::waitUntil ([&] { return slowServer.getConnectionsAccepted() > 0; })) << "the start is connecting";
    live.capture.requestStop();
    ASSERT_EQ (live.capture.getState(), SystemAudioCapture::starting);
    EXPECT_TRUE (live.capture.cancelPendingStop());
    slowServer.release();

    ASSERT_TRUE (test::waitUntil ([&] { return live.capture.getState() != SystemAudioCapture::starting; }));
    juce::Thread::sleep (100);
    EXPECT_EQ (live.capture.getState(), SystemAudioCapture::running);
    EXPECT_NE (live.capture.impl->tap, nullptr);

    // Nothing to take back once the capture has stopped: a new start is needed.
    live.capture.requestStop();
    EXPECT_FALSE (live.capture.cancelPendingStop());
    EXPECT_EQ (live.capture.getState(), SystemAudioCapture::idle);
}
} // namespace
} // namespace orbantis
