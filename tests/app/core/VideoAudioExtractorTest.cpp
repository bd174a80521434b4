#include "app/core/VideoAudioExtractor.h"
#include "support/DispatchMessages.h"
#include "support/FfmpegTool.h"
#include "support/FolderEntries.h"
#include "support/TemporaryFolder.h"
#include "support/WavFileContents.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace orbantis
{
namespace
{
// The source: a 1 kHz sine of amplitude 1/8 from phase 0 on every channel.
constexpr double kToneHz = 1000.0;
constexpr double kToneAmplitude = 0.125;
constexpr double kToneSeconds = 3.0;

juce::File makeVideo (const test::TemporaryFolder& folder, const juce::String& name, int sampleRate, int channels,
                      const juce::StringArray& audioArguments)
{
    const auto tone = "aevalsrc=" + juce::String (kToneAmplitude) + "*sin(2*PI*" + juce::String (kToneHz) + "*t):s="
                      + juce::String (sampleRate) + ":d=" + juce::String (kToneSeconds) + ":c=" + (channels == 1 ? "mono" : "stereo");
    juce::StringArray arguments { "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=" + juce::String (kToneSeconds),
                                  "-f", "lavfi", "-i", tone, "-c:v", "mpeg4" };
    arguments.addArray (audioArguments);
    const auto file = folder.getChildFile (name);
    arguments.add (file.getFullPathName());

    juce::String output;
    EXPECT_TRUE (test::runFfmpeg (arguments, output)) << output;
    return file;
}

// Runs an extraction through the message thread, as the editor does; the completion's flag,
// or nothing when it never came.
std::optional<bool> extractAndWait (const juce::File& video, const juce::File& output, juce::File& written)
{
    std::optional<bool> outcome;
    int calls = 0;
    written = VideoAudioExtractor::extractAudio (video, output, [&] (bool succeeded, const juce::String&)
    {
        outcome = succeeded;
        ++calls;
    });

    test::dispatchMessagesUntil ([&] { return calls > 0; }, 30000);
    test::dispatchMessagesUntil ([] { return false; }, 20);
    EXPECT_LE (calls, 1);
    return outcome;
}

struct VideoCase
{
    const char* name;
    int sampleRate;
    juce::StringArray audioArguments;
    int channels;
    int frameTolerance;   // the codec's frame, for codecs that pad
    double errorLimit;    // largest difference from the source's samples after the first 2048
};

class VideoAudioExtraction : public testing::TestWithParam<VideoCase>
{
};

TEST_P (VideoAudioExtraction, WritesTheTrackAt24BitsAndItsOwnFormat)
{
    const auto& example = GetParam();
    test::TemporaryFolder folder;
    const auto video = makeVideo (folder, example.name, example.sampleRate, example.channels, example.audioArguments);
    const auto output = folder.getChildFile ("extracted/Extract_clip.wav");  // the folder does not exist yet

    juce::File written;
    EXPECT_EQ (extractAndWait (video, output, written), std::optional<bool> (true));
    EXPECT_EQ (written, output);

    const auto wav = test::WavFileContents::read (output);
    ASSERT_TRUE (wav.readable);
    EXPECT_EQ (wav.bitsPerSample, 24);
    EXPECT_EQ (wav.sampleRate, (double) example.sampleRate);
    ASSERT_EQ (wav.numChannels, example.channels);

    const int expectedFrames = (int) (kToneSeconds * example.sampleRate);
    EXPECT_NEAR (wav.samples.getNumSamples(), expectedFrames, example.frameTolerance);

    // Encoder priming is dropped: the samples line up with the source's (a shift of one sample
    // would differ by 0.016 or more). The codecs' own start-up is left out of the comparison.
    double largestError = 0.0;
    const int compared = std::min (wav.samples.getNumSamples(), expectedFrames) - example.frameTolerance;

    for (int channel = 0; channel < example.channels; ++channel)
        for (int i = 2048; i < compared; ++i)
        {
            const double source = kToneAmplitude * std::sin (juce::MathConstants<double>::twoPi * kToneHz * i / example.sampleRate);
            largestError = std::max (largestError, std::abs (wav.samples.getSample (channel, i) - source));
        }

    EXPECT_LT (largestError, example.errorLimit);
}

INSTANTIATE_TEST_SUITE_P (Containers, VideoAudioExtraction,
                          testing::Values (VideoCase { "mono.mp4", 44100, { "-c:a", "aac", "-b:a", "192k" }, 1, 1024, 0.004 },
                                           VideoCase { "stereo.mov", 48000, { "-c:a", "pcm_s16le" }, 2, 0, 2.0e-4 },
                                           VideoCase { "stereo.mkv", 48000, { "-c:a", "libopus", "-b:a", "160k" }, 2, 960, 0.006 },
                                           // Flash video and an MPEG program stream (as .mpg files and DVD VOBs hold)
                                           VideoCase { "stereo.flv", 44100, { "-c:v", "flv1", "-c:a", "pcm_s16le" }, 2, 0, 2.0e-4 },
                                           VideoCase { "stereo.mpg", 48000, { "-r", "25", "-c:v", "mpeg2video", "-c:a", "pcm_dvd" }, 2, 0, 2.0e-4 }),
                          [] (const auto& testCase) { return juce::File::createFileWithoutCheckingPath (testCase.param.name).getFileExtension().substring (1).toStdString(); });

TEST (VideoAudioExtractor, AVideoWithoutSoundFailsAndLeavesNoFile)
{
    test::TemporaryFolder folder;
    const auto video = folder.getChildFile ("silent.mp4");
    juce::String output;
    ASSERT_TRUE (test::runFfmpeg ({ "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=1", "-an", "-c:v", "mpeg4",
                                    video.getFullPathName() }, output)) << output;

    const auto outputFolder = folder.getChildFile ("out");
    juce::File written;
    EXPECT_EQ (extractAndWait (video, outputFolder.getChildFile ("Extract_silent.wav"), written), std::optional<bool> (false));
    EXPECT_TRUE (outputFolder.isDirectory());
    EXPECT_EQ (test::countFolderEntries (outputFolder), 0);
}

TEST (VideoAudioExtractor, KeepsAFileThatHasTheName)
{
    test::TemporaryFolder folder;
    const auto video = makeVideo (folder, "clip.mov", 48000, 2, { "-c:a", "pcm_s16le" });
    const auto output = folder.getChildFile ("Extract_clip.wav");
    ASSERT_TRUE (output.replaceWithText ("a user's file"));

    juce::File written;
    EXPECT_EQ (extractAndWait (video, output, written), std::optional<bool> (true));
    EXPECT_EQ (written, folder.getChildFile ("Extract_clip_2.wav"));
    EXPECT_EQ (output.loadFileAsString(), "a user's file");
    EXPECT_EQ (test::WavFileContents::read (written).samples.getNumSamples(), 144000);

    // An extraction that fails into a taken name leaves both files alone.
    juce::String error;
    EXPECT_FALSE (VideoAudioExtractor::extractAudioNow (folder.getChildFile ("missing.mp4"), written, error));
    EXPECT_FALSE (error.isEmpty());
    EXPECT_EQ (test::WavFileContents::read (written).samples.getNumSamples(), 144000);
}
} // namespace
} // namespace orbantis
