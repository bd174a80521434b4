#include "app/core/VideoAudioExtractor.h"
#include "platform/MediaAudioDecoder.h"
#include "support/CutAudioFiles.h"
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

// Every container against ffmpeg's own decode of the same file (as `ffmpeg -i clip -f f32le -`):
// the same frames, sample for sample up to the 24-bit file's step, and no remark on a whole file.
// An MPEG programme or transport stream declares a length (its timestamps' span) shorter than
// its audio (longer with DVD LPCM), which is all extracted; only an MP4 track ends earlier than
// that decode, where its edit list says the source ended and the encoder's padding begins.
struct ContainerCase
{
    const char* name;
    juce::StringArray arguments;  // picture and sound codecs, and what the container needs
    bool declaresLessThanItHolds; // the clip's programme and transport streams do
    bool endsAtItsEditList;
};

class VideoAudioExtractionAgainstFfmpeg : public testing::TestWithParam<ContainerCase>
{
};

TEST_P (VideoAudioExtractionAgainstFfmpeg, TakesEveryFrameFfmpegDecodes)
{
    const auto& example = GetParam();
    test::TemporaryFolder folder;
    constexpr double seconds = 6.37;  // the MPEG streams of this clip declare up to 64 ms less than they hold
    constexpr int sampleRate = 48000;
    const auto clip = folder.getChildFile (example.name);
    const bool dv = clip.hasFileExtension ("dv");
    juce::StringArray arguments { "-f", "lavfi", "-i", juce::String ("testsrc=size=") + (dv ? "720x576" : "64x64")
                                                           + ":rate=25:duration=" + juce::String (seconds),
                                  "-f", "lavfi", "-i", "aevalsrc=0.25*sin(2*PI*1000*t)|0.125*sin(2*PI*700*t):s="
                                                           + juce::String (sampleRate) + ":d=" + juce::String (seconds) };
    arguments.addArray (example.arguments);
    arguments.add (clip.getFullPathName());
    juce::String output;
    ASSERT_TRUE (test::runFfmpeg (arguments, output)) << output;

    const auto reference = test::CutAudioFiles::decodedByFfmpeg (clip);
    ASSERT_TRUE (reference.readable);
    ASSERT_EQ (reference.numChannels, 2);
    auto expectedFrames = reference.samples.getNumSamples();

    juce::String error;

    if (example.declaresLessThanItHolds)
    {
        platform::MediaAudioDecoder decoder;
        ASSERT_TRUE (decoder.open (clip, error)) << error;
        const auto declared = decoder.getDeclaredLengthInFrames();
        EXPECT_TRUE (declared > 0 && declared < expectedFrames) << declared << " declared, " << expectedFrames << " decoded";
    }

    if (example.endsAtItsEditList)
    {
        const auto sourceFrames = (int) std::lround (seconds * sampleRate);
        ASSERT_GT (expectedFrames, sourceFrames) << "the encoder pads its last frame";
        expectedFrames = sourceFrames;
    }

    const auto extracted = folder.getChildFile ("Extract_clip.wav");
    juce::String remarks;
    ASSERT_TRUE (VideoAudioExtractor::extractAudioNow (clip, extracted, error, &remarks)) << error;
    EXPECT_EQ (remarks, "") << "a whole file of one stream";
    const auto wav = test::WavFileContents::read (extracted);
    ASSERT_TRUE (wav.readable);
    ASSERT_EQ (wav.numChannels, 2);
    EXPECT_EQ (wav.sampleRate, (double) sampleRate);
    ASSERT_EQ (wav.samples.getNumSamples(), expectedFrames);

    float largestDifference = 0.0f;

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < expectedFrames; ++i)
            largestDifference = std::max (largestDifference, std::abs (wav.samples.getSample (channel, i) - reference.samples.getSample (channel, i)));

    EXPECT_LE (largestDifference, test::kOne24BitStep);

    // The last 64 ms are sound, not padding (the tail a programme stream's declared length cut).
    const int tail = sampleRate * 64 / 1000;
    EXPECT_GT (wav.samples.getMagnitude (0, expectedFrames - 2 * tail, tail), 0.1f);
}

INSTANTIATE_TEST_SUITE_P (
    Containers, VideoAudioExtractionAgainstFfmpeg,
    testing::Values (ContainerCase { "dvd.vob", { "-c:v", "mpeg2video", "-c:a", "ac3", "-b:a", "192k", "-f", "vob" }, true, false },
                     ContainerCase { "programme.mpg", { "-c:v", "mpeg2video", "-c:a", "mp2" }, true, false },
                     ContainerCase { "transport.ts", { "-c:v", "mpeg2video", "-c:a", "ac3", "-b:a", "192k" }, true, false },
                     ContainerCase { "movie.mp4", { "-c:v", "mpeg4", "-c:a", "aac" }, false, true },
                     ContainerCase { "movie.mov", { "-c:v", "mpeg4", "-c:a", "pcm_s16le" }, false, false },
                     ContainerCase { "movie.mkv", { "-c:v", "mpeg4", "-c:a", "libopus" }, false, false },
                     ContainerCase { "movie.webm", { "-c:v", "libvpx", "-c:a", "libvorbis" }, false, false },
                     ContainerCase { "movie.avi", { "-c:v", "mpeg4", "-c:a", "libmp3lame" }, false, false },
                     ContainerCase { "movie.flv", { "-c:v", "flv1", "-c:a", "aac" }, false, false },
                     ContainerCase { "movie.ogv", { "-c:v", "libtheora", "-c:a", "libvorbis" }, false, false },
                     ContainerCase { "movie.wmv", { "-c:v", "wmv2", "-c:a", "wmav2" }, false, false },
                     ContainerCase { "movie.mxf", { "-c:v", "mpeg2video", "-c:a", "pcm_s16le" }, false, false },
                     ContainerCase { "movie.rm", { "-c:v", "rv10", "-c:a", "ac3" }, false, false },
                     ContainerCase { "movie.dv", { "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le" }, false, false },
                     // DVD LPCM, whose packets are dated up to a packet after their first sample: the
                     // span of their timestamps runs past the audio, and the whole file is no cut
                     ContainerCase { "lpcm16.vob", { "-c:v", "mpeg2video", "-c:a", "pcm_dvd", "-sample_fmt", "s16", "-f", "dvd" }, false, false },
                     ContainerCase { "lpcm24.vob", { "-c:v", "mpeg2video", "-c:a", "pcm_dvd", "-f", "dvd" }, false, false },
                     ContainerCase { "lpcm.vob", { "-c:v", "mpeg2video", "-c:a", "pcm_dvd", "-f", "vob" }, false, false }),
    [] (const auto& testCase) { return juce::String (testCase.param.name).replaceCharacter ('.', '_').toStdString(); });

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

// What the user reads after an extraction that wrote less than a whole copy of a file's only
// audio track: which of several streams was taken, and that a cut video's audio ends early,
// with its measured and (where the container declares one) its declared length. A whole file
// of one stream, Windows Media included (its header's play length runs past its audio), and
// an AVI or Matroska file written to a pipe (its sizes unknown, an AVI's lengths placeholders)
// say nothing; such a file, a Flash video written live, a Windows Media stream written to a pipe
// or a fragmented MP4 (whose reader gives the length of the fragments it finds, the one a cut
// falls in whole) declares no length, so a cut one says how much it held.
TEST (VideoAudioExtractor, SaysWhichStreamItTookAndThatACutVideoEndsEarly)
{
    test::TemporaryFolder folder;

    struct Row
    {
        const char* name;
        juce::StringArray arguments;  // after the picture and the tone (CutAudioFiles::encodeVideo)
        bool cut;
        juce::String remarks;         // its beginning, for a cut file: the lengths follow
    };

    const juce::String declares = "The file ends early: its header declares ";
    const juce::String cutShort = "The file ends early: it is cut short after ";

    const Row rows[] = {
        { "film.mp4", { "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=6.4", "-map", "0:v", "-map", "2:a",
                        "-map", "1:a", "-c:v", "mpeg4", "-c:a", "aac", "-disposition:a:0", "0", "-disposition:a:1", "default" },
          false, "The file has 2 audio streams: stream 2, the one it marks as default, was read." },
        { "whole.wmv", { "-c:v", "wmv2", "-c:a", "wmav2" }, false, "" },
        { "whole.mkv", { "-c:v", "mpeg4", "-c:a", "libopus" }, false, "" },
        { "pipe.avi", { "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-seekable", "0" }, false, "" },
        { "pipe.mkv", { "-c:v", "mpeg4", "-c:a", "libopus", "-seekable", "0" }, false, "" },
        { "cut.mkv", { "-c:v", "mpeg4", "-c:a", "libopus" }, true, declares + "6.408 s of audio, only " },
        { "cut.mp4", { "-c:v", "mpeg4", "-c:a", "aac", "-movflags", "+faststart" }, true, declares + "6.400 s of audio, only " },
        { "cut.avi", { "-c:v", "mpeg4", "-c:a", "libmp3lame" }, true, declares + "6.432 s of audio, only " },
        { "cut.flv", { "-c:v", "flv1", "-c:a", "aac" }, true, declares + "6.421 s of audio, only " },
        { "cut_live.flv", { "-c:v", "flv1", "-c:a", "aac", "-flvflags", "no_duration_filesize" }, true, cutShort },
        { "cut_pipe.mkv", { "-c:v", "mpeg4", "-c:a", "libopus", "-seekable", "0" }, true, cutShort },
        { "cut_pipe.avi", { "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-seekable", "0" }, true, cutShort },
        { "cut.ts", { "-c:v", "mpeg2video", "-c:a", "ac3" }, true, cutShort },
        { "cut.vob", { "-c:v", "mpeg2video", "-c:a", "ac3", "-f", "vob" }, true, cutShort },
        { "cut.ogv", { "-c:v", "libtheora", "-c:a", "libvorbis" }, true, cutShort },
        { "cut.wmv", { "-c:v", "wmv2", "-c:a", "wmav2" }, true, cutShort },
        { "cut_pipe.wmv", { "-c:v", "wmv2", "-c:a", "wmav2", "-seekable", "0" }, true, cutShort },
        { "cut_fragments.mp4", { "-c:v", "mpeg4", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov" }, true, cutShort },
        { "cut_pipe_fragments.mp4", { "-c:v", "mpeg4", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov", "-seekable", "0" },
          true, cutShort },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto video = test::CutAudioFiles::encodeVideo (folder.getFolder(), row.name, row.arguments, row.cut ? 0.6 : 1.0);
        ASSERT_TRUE (video.existsAsFile());

        const auto extracted = folder.getChildFile (juce::String ("Extract_") + row.name + ".wav");
        juce::String error, remarks;
        ASSERT_TRUE (VideoAudioExtractor::extractAudioNow (video, extracted, error, &remarks)) << error;
        const auto wav = test::WavFileContents::read (extracted);
        ASSERT_TRUE (wav.readable);

        if (! row.cut)
        {
            EXPECT_EQ (remarks, row.remarks);
            continue;
        }

        // As much as ffmpeg decodes of the cut file, and said in seconds to the millisecond.
        EXPECT_EQ (wav.samples.getNumSamples(), test::CutAudioFiles::decodedByFfmpeg (video).samples.getNumSamples());
        const auto seconds = juce::String (wav.samples.getNumSamples() / 48000.0, 3);
        const auto expected = row.remarks.endsWith ("only ") ? row.remarks + seconds + " s could be decoded."
                                                              : row.remarks + seconds + " s of audio.";
        EXPECT_EQ (remarks, expected);
    }

    // The completion hands the remarks on, as the message box shows them.
    juce::String message;
    juce::File written;
    std::optional<bool> outcome;
    written = VideoAudioExtractor::extractAudio (folder.getChildFile ("60_cut.ts"), folder.getChildFile ("out/Extract.wav"),
                                                 [&] (bool succeeded, const juce::String& text)
                                                 {
                                                     outcome = succeeded;
                                                     message = text;
                                                 });
    test::dispatchMessagesUntil ([&] { return outcome.has_value(); }, 30000);
    EXPECT_EQ (outcome, std::optional<bool> (true));
    EXPECT_TRUE (message.startsWith (cutShort)) << message;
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
