// Without a device manager from the editor, or with one that has no output open, the Audio Lab
// opens the default output itself, and closes it once a playback has ended and been played out: on the test machine, ALSA's default device, which reaches the
// private PulseAudio server ctest starts for these tests. What it plays is recorded from the
// server's sink and measured.
#include "AudioLabTestSignals.h"
#include "AudioLabWindow.h"

#include "support/PulseTestServer.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
TEST (AudioLabDevice, WithoutADeviceManagerTheWindowPlaysOnTheDefaultOutput)
{
    test::TemporaryFolder work;
    test::ScopedDenoiserModels models (test::noModels());
    AudioLabContent content (juce::File(), nullptr);

    auto* devices = content.getDeviceManager();
    ASSERT_NE (devices, nullptr);
    auto* device = devices->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "no default output device";
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 0);

    const auto length = static_cast<int> (device->getCurrentSampleRate());
    test::importAndWait (content, test::writeRecording (work.getChildFile ("tone.wav"),
                                              test::toBuffer ({ test::makeWhiteNoise (length, -30.0, 1) }), 48000.0));
    content.startPlayback();
    ASSERT_TRUE (content.isPlaybackRunning());

    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return content.getPreviewSource().position.load() > 4800; }));
    content.stopPlayback();
    EXPECT_FALSE (content.isPlaybackRunning());

    // The device plays out what it queued, then closes: no stream of ours stays on the server
    // while nothing plays (the time that takes is reported, not judged). Play opens it again.
    const auto stopped = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return devices->getCurrentAudioDevice() == nullptr; }));
    EXPECT_TRUE (test::dispatchMessagesUntil ([] { return test::ownPlaybackStreams() == 0; }));
    std::printf ("our stream left the server %.0f ms after the stop\n", juce::Time::getMillisecondCounterHiRes() - stopped);

    content.getPreviewSource().position = 0;
    content.startPlayback();
    ASSERT_TRUE (content.isPlaybackRunning()) << content.getStatusNotice();
    EXPECT_NE (devices->getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return content.getPreviewSource().position.load() > 4800; }));
}

// Records the test server's sink (its monitor) until it has the samples wanted, or a generous
// time has passed: mono float samples at 48 kHz.
std::vector<float> recordTheSink (size_t wanted)
{
    juce::ChildProcess parecord;

    if (! parecord.start (juce::StringArray { "parecord", "--raw", "--device=orbantis_test_sink.monitor", "--format=float32le",
                                              "--channels=1", "--rate=48000", "--latency-msec=20" }))
        return {};

    juce::MemoryOutputStream received;
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) test::kGenerousWaitMilliseconds;
    char block[4096];

    while (received.getDataSize() < wanted * sizeof (float) && juce::Time::getMillisecondCounter() < until)
        if (const int n = parecord.readProcessOutput (block, sizeof (block)); n > 0)
            received.write (block, static_cast<size_t> (n));

    parecord.kill();
    const auto* samples = static_cast<const float*> (received.getData());
    return { samples, samples + received.getDataSize() / sizeof (float) };
}

TEST (AudioLabDevice, WithADeviceManagerThatHasNoOutputThePreviewIsHeardOnTheDefaultOutput)
{
    test::TemporaryFolder work;
    test::ScopedDenoiserModels models (test::noModels());
    juce::AudioDeviceManager closed;  // as the editor's is while the system's audio is listened to
    AudioLabContent content (juce::File(), &closed);

    // Ten seconds of a 1 kHz tone at -20 dBFS peak (-23 dBFS RMS).
    std::vector<float> tone (static_cast<size_t> (10 * 48000));

    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.1f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 1000.0 * static_cast<double> (i) / 48000.0));

    test::importAndWait (content, test::writeRecording (work.getChildFile ("tone.wav"), test::toBuffer ({ tone }), 48000.0));
    content.startPlayback();
    ASSERT_TRUE (content.isPlaybackRunning()) << content.getStatusNotice();
    EXPECT_EQ (closed.getCurrentAudioDevice(), nullptr) << "the editor's device manager is left alone";

    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return content.getPreviewSource().position.load() > 9600; }));
    const auto heard = recordTheSink (48000);
    EXPECT_TRUE (content.isPlaybackRunning());
    content.stopPlayback();

    // The tone, at its level, in most 10 ms stretches of the second recorded (a loaded machine
    // may leave a gap or two).
    ASSERT_GE (heard.size(), 48000u);
    std::vector<double> levels;

    for (int start = 0; start + 480 <= 48000; start += 480)
        levels.push_back (test::rmsDb (heard.data(), start, start + 480));

    const auto atLevel = std::count_if (levels.begin(), levels.end(), [] (double level) { return std::abs (level + 23.0) < 1.0; });
    EXPECT_GE (atLevel, 50) << "of 100 stretches";
    EXPECT_TRUE (std::none_of (levels.begin(), levels.end(), [] (double level) { return level > -22.0; }));
}

TEST (AudioLabDevice, AnOutputThatCannotOpenIsSaidInTheWindow)
{
    test::TemporaryFolder work;
    test::ScopedDenoiserModels models (test::noModels());
    const test::ScopedAbsentServer noServer (work.getFolder());
    const test::ScopedEnvironment noAlsaDevices ("ALSA_CONFIG_PATH", work.getChildFile ("empty.conf").getFullPathName());
    ASSERT_TRUE (work.getChildFile ("empty.conf").replaceWithText (""));
    juce::AudioDeviceManager closed;
    AudioLabContent content (juce::File(), &closed);

    test::importAndWait (content, test::writeRecording (work.getChildFile ("take.wav"), test::toBuffer ({ test::makeWhiteNoise (4800, -30.0, 1) }),
                                              48000.0));
    content.startPlayback();
    EXPECT_FALSE (content.isPlaybackRunning());
    EXPECT_EQ (content.playButton.getButtonText(), "Play");
    EXPECT_TRUE (content.getStatusNotice().startsWith (AudioLabContent::kNoOutputPrefix)) << content.getStatusNotice();
}
} // namespace
} // namespace orbantis
