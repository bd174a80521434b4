#include "platform/ContainerFileEnd.h"
#include "support/CutAudioFiles.h"
#include "support/FfmpegTool.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace orbantis::platform
{
namespace
{
// Each container whole, and cut by its last byte (a copy that stopped just short): only the cut
// one ends before its structure. A Matroska file written as a live stream, whose sizes are
// unknown, and bytes that are no such container are not judged.
TEST (ContainerFileEnd, AFileCutByOneByteEndsBeforeItsContainerAndAWholeOneDoesNot)
{
    test::TemporaryFolder folder;

    struct Case
    {
        const char* name;
        ContainerKind kind;
        juce::StringArray codecs;
    };

    const Case cases[] = {
        { "clip.mkv", ContainerKind::matroska, { "-c:v", "mpeg4", "-c:a", "libopus" } },
        { "clip.avi", ContainerKind::avi, { "-c:v", "mpeg4", "-c:a", "libmp3lame" } },
        { "clip.wmv", ContainerKind::asf, { "-c:v", "wmv2", "-c:a", "wmav2" } },
        { "clip.flv", ContainerKind::flashVideo, { "-c:v", "flv1", "-c:a", "aac" } },
        { "clip.ts", ContainerKind::mpegTransportStream, { "-c:v", "mpeg2video", "-c:a", "ac3" } },
        { "clip.m2ts", ContainerKind::mpegTransportStream, { "-c:v", "mpeg2video", "-c:a", "ac3", "-mpegts_m2ts_mode", "1" } },
        { "clip.vob", ContainerKind::mpegProgramStream, { "-c:v", "mpeg2video", "-c:a", "ac3", "-f", "vob" } },
        { "clip.mpg", ContainerKind::mpegProgramStream, { "-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg" } },
    };

    const auto text = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText (juce::String::repeatedString ("Nothing to hear here.\n", 400)));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray arguments { "-f", "lavfi", "-i", "testsrc=size=64x64:rate=25:duration=2",
                                      "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2" };
        arguments.addArray (c.codecs);
        const auto whole = folder.getChildFile (c.name);
        arguments.add (whole.getFullPathName());
        juce::String output;
        ASSERT_TRUE (test::runFfmpeg (arguments, output)) << output;

        EXPECT_FALSE (fileEndsBeforeItsContainer (whole, c.kind));
        EXPECT_TRUE (fileEndsBeforeItsContainer (test::CutAudioFiles::cutCopy (whole, juce::String ("cut_") + c.name, 0.0,
                                                                               whole.getSize() - 1),
                                                 c.kind));
        EXPECT_FALSE (fileEndsBeforeItsContainer (text, c.kind));
    }

    // A live Matroska stream (written to a pipe) leaves its segment's size unknown.
    const auto live = folder.getChildFile ("live.mkv");
    juce::ChildProcess ffmpeg;
    ASSERT_TRUE (ffmpeg.start ({ "sh", "-c", "ffmpeg -loglevel error -nostdin -f lavfi -i sine=duration=2 -c:a libopus -f matroska - > '"
                                                 + live.getFullPathName() + "'" }));
    ASSERT_TRUE (ffmpeg.waitForProcessToFinish (60000));
    ASSERT_GT (live.getSize(), 1000);
    EXPECT_FALSE (fileEndsBeforeItsContainer (test::CutAudioFiles::cutCopy (live, "cut_live.mkv", 0.5), ContainerKind::matroska));
}
} // namespace
} // namespace orbantis::platform
