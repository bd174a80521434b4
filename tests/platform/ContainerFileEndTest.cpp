#include "platform/ContainerFileEnd.h"
#include "support/CutAudioFiles.h"
#include "support/FfmpegTool.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace orbantis::platform
{
namespace
{
bool endsEarly (const juce::File& file, ContainerKind kind)
{
    return readContainerFileEnd (file, kind).endsEarly;
}

// Each container whole, and cut by its last byte (a copy that stopped just short): only the cut
// one ends before its structure. Bytes that are no such container are not judged.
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

        EXPECT_FALSE (endsEarly (whole, c.kind));
        EXPECT_TRUE (endsEarly (test::CutAudioFiles::cutCopy (whole, juce::String ("cut_") + c.name, 0.0, whole.getSize() - 1), c.kind));
        EXPECT_FALSE (endsEarly (text, c.kind));
    }

    // A live Matroska stream (written to a pipe) leaves its segment's size unknown: its
    // clusters, walked to the file's end, tell the cut one.
    const auto live = folder.getChildFile ("live.mkv");
    juce::ChildProcess ffmpeg;
    ASSERT_TRUE (ffmpeg.start ({ "sh", "-c", "ffmpeg -loglevel error -nostdin -f lavfi -i sine=duration=2 -c:a libopus -f matroska - > '"
                                                 + live.getFullPathName() + "'" }));
    ASSERT_TRUE (ffmpeg.waitForProcessToFinish (60000));
    ASSERT_GT (live.getSize(), 1000);
    EXPECT_TRUE (endsEarly (test::CutAudioFiles::cutCopy (live, "cut_live.mkv", 0.5), ContainerKind::matroska));
    EXPECT_FALSE (endsEarly (live, ContainerKind::matroska));
}

// The forms real writers leave, whole and cut where each one's structure can and cannot tell:
// a DV file (frames of 144 000 bytes) cut inside a frame and on a frame's end; Matroska and AVI
// written to a pipe (sizes unknown or unfilled, lengths placeholders), whole and cut; a Flash
// video cut between two tags, with and without the duration its metadata declares (a stream
// writer leaves it 0, a live one leaves it out); an audio transport stream cut between two of
// its 188-byte packets inside and after a PES packet.
TEST (ContainerFileEnd, CutsOfTheFormsWritersLeaveAreToldWhereTheStructureTellsThem)
{
    test::TemporaryFolder folder;
    constexpr juce::int64 dvFrameBytes = 144000;
    constexpr juce::int64 tsPacketBytes = 188;

    // Where a cut falls, given the whole file; -1 for the whole file itself.
    using CutAt = std::function<juce::int64 (const juce::File&)>;
    const CutAt whole = [] (const juce::File&) { return juce::int64 { -1 }; };
    const CutAt sixtyPercent = [] (const juce::File& file) { return file.getSize() * 6 / 10; };
    const CutAt tagEnd = [] (const juce::File& file) { return test::CutAudioFiles::flashTagEndAfter (file, 0.5); };

    // The first packet boundary past the middle of an audio-only stream where a PES packet
    // begins, or the one packetsAfter packets later, inside that PES packet.
    const auto pesStart = [] (const juce::File& file, juce::int64 packetsAfter)
    {
        juce::MemoryBlock data;
        file.loadFileAsData (data);
        const auto* bytes = static_cast<const unsigned char*> (data.getData());

        for (auto at = (juce::int64) data.getSize() / 2 / tsPacketBytes * tsPacketBytes; at + tsPacketBytes <= (juce::int64) data.getSize();
             at += tsPacketBytes)
        {
            const auto* packet = bytes + at;
            const int payload = (packet[3] & 0x20) != 0 ? 5 + packet[4] : 4;

            if ((packet[1] & 0x40) != 0 && payload + 4 <= tsPacketBytes && packet[payload] == 0 && packet[payload + 1] == 0
                && packet[payload + 2] == 1 && packet[payload + 3] >= 0xBD)
                return at + packetsAfter * tsPacketBytes;
        }

        return juce::int64 { -1 };
    };

    const juce::StringArray picture { "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=2" };
    const juce::StringArray smallPicture { "-f", "lavfi", "-i", "testsrc=size=64x64:rate=25:duration=6.4" };
    const juce::StringArray tone { "-f", "lavfi", "-i", "aevalsrc=0.25*sin(2*PI*1000*t)|0.125*sin(2*PI*700*t):s=48000:d=6.4" };

    struct Row
    {
        const char* name;
        ContainerKind kind;
        juce::StringArray options;  // after the inputs
        bool video, pal;            // a picture first: a small one, or a PAL one for DV
        const char* pipeFormat;     // the container, written to a pipe; nullptr: to the file
        CutAt cutAt;
        bool endsEarly, lengthsUnwritten;
        double declaredSeconds;     // -1: none
        juce::int64 wholeFramesEnd;
    };

    const Row rows[] = {
        { "inside.dv", ContainerKind::dv, { "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-t", "2" }, true, true, nullptr,
          [] (const juce::File&) { return 20 * dvFrameBytes + 70000; }, true, false, -1.0, 20 * dvFrameBytes },
        { "on_a_frame.dv", ContainerKind::dv, { "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-t", "2" }, true, true, nullptr,
          [] (const juce::File&) { return 20 * dvFrameBytes; }, false, false, -1.0, -1 },
        { "whole.dv", ContainerKind::dv, { "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-c:a", "pcm_s16le", "-t", "2" }, true, true, nullptr,
          whole, false, false, -1.0, -1 },
        { "pipe.mkv", ContainerKind::matroska, { "-c:v", "mpeg4", "-c:a", "libopus" }, true, false, "matroska",
          whole, false, false, -1.0, -1 },
        { "cut_pipe.mkv", ContainerKind::matroska, { "-c:v", "mpeg4", "-c:a", "libopus" }, true, false, "matroska",
          sixtyPercent, true, false, -1.0, -1 },
        { "pipe.webm", ContainerKind::matroska, { "-c:v", "libvpx", "-c:a", "libvorbis" }, true, false, "webm",
          whole, false, false, -1.0, -1 },
        { "cut_pipe.webm", ContainerKind::matroska, { "-c:v", "libvpx", "-c:a", "libvorbis" }, true, false, "webm",
          sixtyPercent, true, false, -1.0, -1 },
        { "pipe.avi", ContainerKind::avi, { "-c:v", "mpeg4", "-c:a", "pcm_s16le" }, true, false, "avi",
          whole, false, true, -1.0, -1 },
        { "cut_pipe.avi", ContainerKind::avi, { "-c:v", "mpeg4", "-c:a", "pcm_s16le" }, true, false, "avi",
          sixtyPercent, true, true, -1.0, -1 },
        { "whole.flv", ContainerKind::flashVideo, { "-c:v", "flv1", "-c:a", "aac" }, true, false, nullptr, whole, false, false, 6.421, -1 },
        { "tag_end.flv", ContainerKind::flashVideo, { "-c:v", "flv1", "-c:a", "aac" }, true, false, nullptr, tagEnd, true, false, 6.421, -1 },
        { "tone_tag_end.flv", ContainerKind::flashVideo, { "-c:a", "aac" }, false, false, nullptr, tagEnd, true, false, 6.421, -1 },
        { "pipe.flv", ContainerKind::flashVideo, { "-c:v", "flv1", "-c:a", "aac" }, true, false, "flv",
          whole, false, false, -1.0, -1 },
        { "pipe_tag_end.flv", ContainerKind::flashVideo, { "-c:v", "flv1", "-c:a", "aac" }, true, false, "flv",
          tagEnd, false, false, -1.0, -1 },
        { "cut_pipe.flv", ContainerKind::flashVideo, { "-c:v", "flv1", "-c:a", "aac" }, true, false, "flv",
          sixtyPercent, true, false, -1.0, -1 },
        { "undeclared.flv", ContainerKind::flashVideo, { "-c:v", "flv1", "-c:a", "aac", "-flvflags", "no_duration_filesize" }, true,
          false, nullptr, sixtyPercent, true, false, -1.0, -1 },
        { "inside_pes.ts", ContainerKind::mpegTransportStream, { "-c:a", "ac3" }, false, false, nullptr,
          [pesStart] (const juce::File& file) { return pesStart (file, 2); }, true, false, -1.0, -1 },
        { "after_pes.ts", ContainerKind::mpegTransportStream, { "-c:a", "ac3" }, false, false, nullptr,
          [pesStart] (const juce::File& file) { return pesStart (file, 0); }, false, false, -1.0, -1 },
    };

    std::map<juce::String, juce::File> encoded;  // rows of the same inputs and options share their whole file

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        juce::StringArray arguments;

        if (row.video)
            arguments.addArray (row.pal ? picture : smallPicture);

        arguments.addArray (tone);
        arguments.addArray (row.options);
        const auto key = arguments.joinIntoString (" ") + " > " + (row.pipeFormat != nullptr ? row.pipeFormat : "")
                         + juce::String (row.name).fromLastOccurrenceOf (".", true, false);
        auto& file = encoded[key];

        if (file == juce::File())
        {
            file = folder.getChildFile (juce::String ("whole_") + row.name);
            juce::String output;

            if (row.pipeFormat != nullptr)
            {
                ASSERT_TRUE (test::runFfmpegToPipe (arguments, row.pipeFormat, file, output)) << output;
            }
            else
            {
                arguments.add (file.getFullPathName());
                ASSERT_TRUE (test::runFfmpeg (arguments, output)) << output;
            }
        }

        const auto cutAt = row.cutAt (file);
        const auto read = cutAt < 0 ? file : test::CutAudioFiles::cutCopy (file, row.name, 0.0, cutAt);
        ASSERT_TRUE (cutAt < file.getSize()) << cutAt;
        ASSERT_TRUE (read.existsAsFile());

        const auto end = readContainerFileEnd (read, row.kind);
        EXPECT_EQ (end.endsEarly, row.endsEarly);
        EXPECT_EQ (end.lengthsUnwritten, row.lengthsUnwritten);
        EXPECT_NEAR (end.declaredSeconds, row.declaredSeconds, 0.0005);
        EXPECT_EQ (end.wholeFramesEnd, row.wholeFramesEnd);
    }
}
} // namespace
} // namespace orbantis::platform
