#include "platform/ContainerFileEnd.h"
#include "support/CutAudioFiles.h"
#include "support/FfmpegTool.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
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
// its 188-byte packets inside and after a PES packet; an MPEG programme stream as ffmpeg writes it
// (no end code, its last pack padded) whole, and cut just after a padding packet, as a DVD form
// pads the end of each VOB unit; a Windows Media stream written to a pipe (packets of one size)
// whole, cut between two packets (which only a writer that marks the stream's end, ffmpeg's,
// tells, also without its name; another writer's does not) and inside one; a RealMedia file
// whole, and a live one (written to a pipe: its lengths placeholders) whole and cut; a
// fragmented MP4 or QuickTime movie whole and cut between two fragments, which only a writer
// that closes the file with its fragment index, ffmpeg's, tells (also without its name; another
// writer's does not, nor do segments, each with its index); an MP4 written whole, which is not
// judged.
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

    // The end of the first padding packet past the middle of a programme stream, as a writer
    // pads a pack where one of its streams ends a unit (a DVD's VOB unit).
    const CutAt paddingEnd = [] (const juce::File& file)
    {
        for (const auto& [end, code] : test::CutAudioFiles::programStreamPacketEnds (file))
            if (end >= file.getSize() / 2 && code == 0xBE)
                return end;

        return juce::int64 { -1 };
    };

    // Between two data packets of a Windows Media stream, past its middle.
    const CutAt asfPacketEnd = [] (const juce::File& file) { return test::CutAudioFiles::asfPacketEndAfter (file, 0.5); };
    const CutAt fragmentStart = [] (const juce::File& file) { return test::CutAudioFiles::mp4BoxAfter (file, "moof", 0.5); };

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
        { "whole.mpg", ContainerKind::mpegProgramStream, { "-c:v", "mpeg1video", "-c:a", "mp2", "-f", "mpeg" }, true, false, nullptr,
          whole, false, false, -1.0, -1 },
        { "after_padding.vob", ContainerKind::mpegProgramStream, { "-c:v", "mpeg2video", "-c:a", "ac3", "-f", "dvd" }, true, false,
          nullptr, paddingEnd, false, false, -1.0, -1 },
        { "pipe.wmv", ContainerKind::asf, { "-c:v", "wmv2", "-c:a", "wmav2" }, true, false, "asf", whole, false, false, -1.0, -1 },
        { "packet_end_pipe.wmv", ContainerKind::asf, { "-c:v", "wmv2", "-c:a", "wmav2" }, true, false, "asf",
          asfPacketEnd, true, false, -1.0, -1 },
        { "unnamed_pipe.wmv", ContainerKind::asf, { "-c:v", "wmv2", "-c:a", "wmav2", "-fflags", "+bitexact" }, true, false, "asf",
          whole, false, false, -1.0, -1 },
        { "unnamed_packet_end_pipe.wmv", ContainerKind::asf, { "-c:v", "wmv2", "-c:a", "wmav2", "-fflags", "+bitexact" }, true,
          false, "asf", asfPacketEnd, true, false, -1.0, -1 },
        { "inside_pipe.wmv", ContainerKind::asf, { "-c:v", "wmv2", "-c:a", "wmav2" }, true, false, "asf",
          [asfPacketEnd] (const juce::File& file) { return asfPacketEnd (file) + 1000; }, true, false, -1.0, -1 },
        { "whole.rm", ContainerKind::realMedia, { "-c:v", "rv10", "-c:a", "ac3" }, true, false, nullptr, whole, false, false, -1.0, -1 },
        { "pipe.rm", ContainerKind::realMedia, { "-c:v", "rv10", "-c:a", "ac3" }, true, false, "rm", whole, false, true, -1.0, -1 },
        { "cut_pipe.rm", ContainerKind::realMedia, { "-c:v", "rv10", "-c:a", "ac3" }, true, false, "rm", sixtyPercent, true, true, -1.0, -1 },
        { "fragments.mp4", ContainerKind::isoMedia, { "-c:v", "mpeg4", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov" }, true,
          false, nullptr, whole, false, false, -1.0, -1 },
        { "between_fragments.mp4", ContainerKind::isoMedia, { "-c:v", "mpeg4", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov" },
          true, false, nullptr, fragmentStart, true, false, -1.0, -1 },
        { "unnamed_writer.mp4", ContainerKind::isoMedia,
          { "-c:v", "mpeg4", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov", "-fflags", "+bitexact" }, true, false, nullptr,
          fragmentStart, true, false, -1.0, -1 },
        { "other_writer.mp4", ContainerKind::isoMedia,
          { "-c:v", "mpeg4", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov", "-fflags", "+bitexact", "-metadata:s:a",
            "handler_name=Audio" }, true, false, nullptr, fragmentStart, false, false, -1.0, -1 },
        { "fragments.mov", ContainerKind::isoMedia, { "-c:v", "mpeg4", "-c:a", "aac", "-f", "mov", "-movflags", "frag_keyframe+empty_moov" },
          true, false, nullptr, whole, false, false, -1.0, -1 },
        { "between_fragments.mov", ContainerKind::isoMedia,
          { "-c:v", "mpeg4", "-c:a", "aac", "-f", "mov", "-movflags", "frag_keyframe+empty_moov" }, true, false, nullptr, fragmentStart,
          true, false, -1.0, -1 },
        { "segments.mp4", ContainerKind::isoMedia, { "-c:v", "mpeg4", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov+dash" },
          true, false, nullptr, fragmentStart, false, false, -1.0, -1 },
        { "plain.mp4", ContainerKind::isoMedia, { "-c:v", "mpeg4", "-c:a", "aac", "-movflags", "+faststart" }, true, false, nullptr,
          sixtyPercent, false, false, -1.0, -1 },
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

    // Another writer's Windows Media stream, as ffmpeg's without its name but with a file ID of
    // its own, is not judged between two packets: it may end there.
    const auto unnamed = encoded.find (juce::StringArray (smallPicture).joinIntoString (" ") + " " + tone.joinIntoString (" ")
                                       + " -c:v wmv2 -c:a wmav2 -fflags +bitexact > asf.wmv");
    ASSERT_NE (unnamed, encoded.end());
    juce::MemoryBlock stream;
    ASSERT_TRUE (unnamed->second.loadFileAsData (stream));
    auto* bytes = static_cast<unsigned char*> (stream.getData());
    static constexpr unsigned char fileProperties[] = { 0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11 };
    auto* fileId = std::search (bytes, bytes + 4096, std::begin (fileProperties), std::end (fileProperties)) + 24;
    ASSERT_LT (fileId, bytes + 4096);
    std::fill (fileId, fileId + 16, (unsigned char) 0x5A);
    const auto other = folder.getChildFile ("other_writer.wmv");
    ASSERT_TRUE (other.replaceWithData (stream.getData(), (size_t) test::CutAudioFiles::asfPacketEndAfter (unnamed->second, 0.5)));
    EXPECT_FALSE (endsEarly (other, ContainerKind::asf));
}
// An authored DVD's title is split into VOB files between any two of its 2048-byte packs: a VOB
// whose navigation packs are filled in (as an authoring tool fills them; here a byte of each
// DSI packet) is not judged where it ends after a pack of data, while the same stream as the
// encoder leaves it (its navigation packs zero) is cut there. A fragmented MP4 whose movie
// extends header declares the movie's duration (here one put into ffmpeg's, 6.4 s at its time
// scale of 1000) gives it, whole and cut.
TEST (ContainerFileEnd, AnAuthoredDvdsVobIsNotJudgedBetweenPacksAndAMovieExtendsHeaderDeclaresTheDuration)
{
    test::TemporaryFolder folder;
    const auto dvd = test::CutAudioFiles::encodeVideo (folder.getFolder(), "film.vob", { "-c:v", "mpeg2video", "-c:a", "ac3", "-f", "dvd" });
    ASSERT_TRUE (dvd.existsAsFile());
    juce::int64 dataPacketEnd = -1;

    for (const auto& [end, code] : test::CutAudioFiles::programStreamPacketEnds (dvd))
        if (end >= dvd.getSize() * 6 / 10 && code != 0xBE && code != 0xBA && dataPacketEnd < 0)
            dataPacketEnd = end;

    ASSERT_GT (dataPacketEnd, 0);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (dvd.loadFileAsData (bytes));
    auto* data = static_cast<unsigned char*> (bytes.getData());
    static constexpr unsigned char dsi[] = { 0x00, 0x00, 0x01, 0xBF, 0x03, 0xFA, 0x01 };
    int filled = 0;

    for (auto* found = data; (found = std::search (found, data + bytes.getSize(), std::begin (dsi), std::end (dsi))) != data + bytes.getSize();
         ++found, ++filled)
        found[sizeof (dsi) + 4] = static_cast<unsigned char> (filled + 1);  // the navigation pack's block number

    ASSERT_GT (filled, 2);
    const auto authored = folder.getChildFile ("authored.vob");
    ASSERT_TRUE (authored.replaceWithData (bytes.getData(), (size_t) dataPacketEnd));

    EXPECT_TRUE (endsEarly (test::CutAudioFiles::cutCopy (dvd, "cut.vob", 0.0, dataPacketEnd), ContainerKind::mpegProgramStream));
    EXPECT_FALSE (endsEarly (authored, ContainerKind::mpegProgramStream));
    EXPECT_TRUE (endsEarly (test::CutAudioFiles::cutCopy (authored, "cut_authored.vob", 0.0, dataPacketEnd - 1000),
                            ContainerKind::mpegProgramStream)) << "inside a packet";

    // A movie extends header ('mehd', version 0: its duration) as the first box of 'mvex', whose
    // size and the movie's grow by its 16 bytes; the fragments address their data from their own
    // 'moof'.
    const auto fragments = test::CutAudioFiles::encodeVideo (folder.getFolder(), "fragments.mp4",
                                                             { "-c:v", "mpeg4", "-c:a", "aac", "-movflags",
                                                               "frag_keyframe+empty_moov+default_base_moof" });
    juce::MemoryBlock movie;
    ASSERT_TRUE (fragments.loadFileAsData (movie));
    const auto* start = static_cast<const char*> (movie.getData());
    const auto moov = std::search (start, start + movie.getSize(), "moov", "moov" + 4) - 4;
    const auto mvex = std::search (start, start + movie.getSize(), "mvex", "mvex" + 4) - 4;
    ASSERT_LT (mvex, start + movie.getSize());
    const auto grow = [&movie] (std::ptrdiff_t at)
    {
        auto* size = static_cast<unsigned char*> (movie.getData()) + at;
        const auto grown = juce::ByteOrder::bigEndianInt (size) + 16;

        for (int i = 0; i < 4; ++i)
            size[i] = static_cast<unsigned char> (grown >> (24 - 8 * i));
    };
    grow (moov - start);
    grow (mvex - start);
    const unsigned char mehd[] = { 0, 0, 0, 16, 'm', 'e', 'h', 'd', 0, 0, 0, 0, 0, 0, 0x19, 0x00 };  // 6 400
    movie.insert (mehd, sizeof (mehd), (size_t) (mvex - start) + 8);
    const auto declaring = folder.getChildFile ("declaring.mp4");
    ASSERT_TRUE (declaring.replaceWithData (movie.getData(), movie.getSize()));

    const auto wholeEnd = readContainerFileEnd (declaring, ContainerKind::isoMedia);
    EXPECT_FALSE (wholeEnd.endsEarly);
    EXPECT_TRUE (wholeEnd.fragmented);
    EXPECT_DOUBLE_EQ (wholeEnd.declaredSeconds, 6.4);

    const auto cutEnd = readContainerFileEnd (test::CutAudioFiles::cutCopy (declaring, "cut_declaring.mp4", 0.0,
                                                                            test::CutAudioFiles::mp4BoxAfter (declaring, "moof", 0.5)),
                                              ContainerKind::isoMedia);
    EXPECT_TRUE (cutEnd.endsEarly);
    EXPECT_DOUBLE_EQ (cutEnd.declaredSeconds, 6.4);
}
} // namespace
} // namespace orbantis::platform
