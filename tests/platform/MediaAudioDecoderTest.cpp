#include "platform/MediaAudioDecoder.h"
#include "support/CutAudioFiles.h"
#include "support/FfmpegTool.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace orbantis::platform
{
namespace
{
juce::File makeMedia (const test::TemporaryFolder& folder, const juce::String& name, const juce::StringArray& arguments)
{
    const auto file = folder.getChildFile (name);
    juce::StringArray command (arguments);
    command.add (file.getFullPathName());
    juce::String output;
    EXPECT_TRUE (test::runFfmpeg (command, output)) << output;
    return file;
}

const juce::StringArray kTwoSecondTone { "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2" };

TEST (MediaAudioDecoder, DecodesTheWholeStreamInChunks)
{
    test::TemporaryFolder folder;
    juce::StringArray arguments (kTwoSecondTone);
    arguments.addArray ({ "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k" });
    const auto file = makeMedia (folder, "tone.mp3", arguments);

    MediaAudioDecoder decoder;
    juce::String error;
    ASSERT_TRUE (decoder.open (file, error)) << error;
    EXPECT_EQ (decoder.getSampleRate(), 48000.0);
    EXPECT_EQ (decoder.getNumChannels(), 2);
    EXPECT_GE (decoder.getDeclaredLengthInFrames(), 96000);   // MP3 declares its padded length

    std::vector<float> chunk;
    std::int64_t frames = 0;
    int chunks = 0;
    float peak = 0.0f;

    while (decoder.readNextChunk (chunk, error) && ! chunk.empty())
    {
        ASSERT_EQ (chunk.size() % 2, 0u);
        frames += static_cast<std::int64_t> (chunk.size() / 2);
        ++chunks;

        for (const float sample : chunk)
            peak = std::max (peak, std::abs (sample));
    }

    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (frames, 96000) << "encoder padding is dropped";
    EXPECT_GT (chunks, 10);
    EXPECT_GT (peak, 0.05f);

    ASSERT_TRUE (decoder.readNextChunk (chunk, error));
    EXPECT_TRUE (chunk.empty()) << "stays finished";
}

TEST (MediaAudioDecoder, TakesTheAudioOfAVideoFile)
{
    test::TemporaryFolder folder;
    const auto withAudio = makeMedia (folder, "clip.mp4", { "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=1",
                                                            "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=44100:duration=1",
                                                            "-ac", "6", "-c:v", "mpeg4", "-c:a", "aac", "-shortest" });
    const auto silentFilm = makeMedia (folder, "silent.mp4", { "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=1",
                                                               "-an", "-c:v", "mpeg4" });

    MediaAudioDecoder decoder;
    juce::String error;
    ASSERT_TRUE (decoder.open (withAudio, error)) << error;
    EXPECT_EQ (decoder.getSampleRate(), 44100.0);
    EXPECT_EQ (decoder.getNumChannels(), 6);

    std::vector<float> chunk;
    ASSERT_TRUE (decoder.readNextChunk (chunk, error)) << error;
    EXPECT_FALSE (chunk.empty());
    EXPECT_EQ (chunk.size() % 6, 0u);

    EXPECT_FALSE (decoder.open (silentFilm, error));
    EXPECT_EQ (error, MediaAudioDecoder::kNoAudioStreamError);
    EXPECT_FALSE (decoder.readNextChunk (chunk, error)) << "a failed open leaves nothing to read";
}

// The video files a chooser offers with getVideoFilePatterns: every one is read, mkv, webm,
// avi, Flash, Windows Media and MPEG program streams among them, and none the decoder refuses.
TEST (MediaAudioDecoder, EveryOfferedVideoFileIsRead)
{
    const auto patterns = juce::StringArray::fromTokens (MediaAudioDecoder::getVideoFilePatterns(), ";", {});

    for (const char* expected : { "*.mp4", "*.mov", "*.m4v", "*.mkv", "*.webm", "*.avi", "*.ts", "*.flv", "*.wmv", "*.asf",
                                  "*.mpg", "*.mpeg", "*.vob" })
        EXPECT_TRUE (patterns.contains (expected)) << expected;

    EXPECT_FALSE (patterns.contains ("*.wav")) << "audio files are no videos";

    test::TemporaryFolder folder;

    for (const auto& pattern : patterns)
    {
        const auto extension = pattern.fromFirstOccurrenceOf ("*.", false, false);
        SCOPED_TRACE (extension.toStdString());
        ASSERT_TRUE (extension.containsOnly ("abcdefghijklmnopqrstuvwxyz0123456789"));

        // Each container with an audio codec it carries; ffmpeg takes the container from the
        // name. MXF and DV hold sound only beside a picture.
        const juce::StringArray mpegNames { "mpg", "mpeg", "mpe", "m2p", "vob" };
        const juce::String codec = extension == "mkv" || extension == "webm"  ? "libopus"
                                   : extension == "ogv"                       ? "libvorbis"
                                   : extension == "avi" || extension == "mxf" || extension == "dv" ? "pcm_s16le"
                                   : extension == "wmv" || extension == "asf" ? "wmav2"
                                   : mpegNames.contains (extension)           ? "mp2"
                                   : extension.startsWith ("rm")              ? "ac3"
                                                                              : "aac";
        juce::StringArray arguments;

        if (extension == "mxf")
            arguments.addArray ({ "-f", "lavfi", "-i", "testsrc=size=64x64:rate=25:duration=2", "-c:v", "mpeg2video" });
        else if (extension == "dv")
            arguments.addArray ({ "-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=2" });

        arguments.addArray (kTwoSecondTone);
        arguments.addArray ({ "-c:a", codec });

        if (extension == "dv")
            arguments.addArray ({ "-c:v", "dvvideo", "-pix_fmt", "yuv420p", "-ac", "2" });
        else if (extension == "m4v")
            arguments.addArray ({ "-f", "mp4" });
        else if (extension == "mpe" || extension == "m2p")
            arguments.addArray ({ "-f", "mpeg" });
        else if (extension == "rmvb")
            arguments.addArray ({ "-f", "rm" });

        const auto file = makeMedia (folder, "clip." + extension, arguments);

        MediaAudioDecoder decoder;
        juce::String error;
        ASSERT_TRUE (decoder.open (file, error)) << error;
        std::vector<float> chunk;
        ASSERT_TRUE (decoder.readNextChunk (chunk, error)) << error;
        EXPECT_FALSE (chunk.empty());
    }
}

// Decodes the whole stream; the frames that came out.
std::int64_t decodeToTheEnd (MediaAudioDecoder& decoder)
{
    std::vector<float> chunk;
    juce::String error;
    std::int64_t frames = 0;

    while (decoder.readNextChunk (chunk, error) && ! chunk.empty())
        frames += static_cast<std::int64_t> (chunk.size()) / decoder.getNumChannels();

    EXPECT_TRUE (error.isEmpty()) << error;
    return frames;
}

// Where the first top-level box of the type begins in an MP4 file, and its size; -1 when none.
std::pair<juce::int64, juce::int64> findMp4Box (const juce::File& file, const char* type)
{
    juce::MemoryBlock data;
    file.loadFileAsData (data);
    const auto* bytes = static_cast<const char*> (data.getData());

    for (juce::int64 at = 0; at + 8 <= (juce::int64) data.getSize();)
    {
        const auto size = (juce::int64) juce::ByteOrder::bigEndianInt (bytes + at);

        if (std::memcmp (bytes + at + 4, type, 4) == 0)
            return { at, size };

        if (size < 8)
            break;

        at += size;
    }

    return { -1, 0 };
}

// A video whose copy stopped before the index at its end, a fragmented MP4 (as a recorder
// writes it) cut before its first audio fragment, after its header or inside the data of its
// first fragment, or an Ogg file cut inside its codec's headers: the file is cut or damaged,
// not of an unknown kind and not without audio.
TEST (MediaAudioDecoder, AFileCutBeforeItsAudioIsSaidToBeCutOrDamaged)
{
    test::TemporaryFolder folder;
    juce::StringArray video { "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=2" };
    video.addArray (kTwoSecondTone);
    video.addArray ({ "-c:v", "mpeg4", "-c:a", "aac" });
    juce::StringArray fragmented (video);
    fragmented.addArray ({ "-movflags", "frag_keyframe+empty_moov" });
    juce::StringArray ogg (kTwoSecondTone);
    ogg.addArray ({ "-c:a", "libvorbis" });

    using test::CutAudioFiles;
    const auto cutVideo = CutAudioFiles::cutCopy (makeMedia (folder, "clip.mp4", video), "half.mp4", 0.5);
    const auto fragments = makeMedia (folder, "fragments.mp4", fragmented);
    const auto [firstFragment, firstFragmentSize] = findMp4Box (fragments, "moof");
    ASSERT_GT (firstFragment, 0);
    const auto afterHeader = CutAudioFiles::cutCopy (fragments, "after_header.mp4", 0.0, firstFragment);
    const auto inFirstData = CutAudioFiles::cutCopy (fragments, "in_first_data.mp4", 0.0, firstFragment + firstFragmentSize + 200);
    const auto cutOgg = CutAudioFiles::cutCopy (makeMedia (folder, "tone.ogg", ogg), "headers.ogg", 0.0, 1000);

    MediaAudioDecoder wholeFragments;
    juce::String wholeError;
    ASSERT_TRUE (wholeFragments.open (fragments, wholeError)) << wholeError;
    EXPECT_GE (decodeToTheEnd (wholeFragments), 96000) << "the whole tone";

    for (const auto& file : { cutVideo, afterHeader, inFirstData, cutOgg })
    {
        SCOPED_TRACE (file.getFileName());
        MediaAudioDecoder decoder;
        juce::String error;
        EXPECT_FALSE (decoder.open (file, error));
        EXPECT_EQ (error, MediaAudioDecoder::kDamagedFileError);
    }
}

// A film whose first audio stream is a quiet mono commentary and whose second, which the file
// marks as default, is the programme: players and ffmpeg take the second, and so does the
// decoder. Without a mark, the first.
TEST (MediaAudioDecoder, TakesTheAudioStreamTheFileMarksAsDefault)
{
    test::TemporaryFolder folder;

    struct Case
    {
        const char* name;
        const char* codec;
        juce::StringArray dispositions;
        int channels, number;
        bool markedDefault;
    };

    const Case cases[] = {
        { "film.mp4", "aac", { "-disposition:a:0", "0", "-disposition:a:1", "default" }, 2, 2, true },
        { "film.mkv", "libopus", { "-disposition:a:0", "0", "-disposition:a:1", "default" }, 2, 2, true },
        { "first.mkv", "libopus", { "-disposition:a:0", "default", "-disposition:a:1", "0" }, 1, 1, true },
        { "unmarked.mkv", "libopus", { "-disposition:a:0", "0", "-disposition:a:1", "0" }, 1, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::StringArray arguments { "-f", "lavfi", "-i", "testsrc=size=64x64:rate=10:duration=1",
                                      "-f", "lavfi", "-i", "sine=frequency=300:sample_rate=48000:duration=1",
                                      "-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=48000:d=1",
                                      "-map", "0:v", "-map", "1:a", "-map", "2:a", "-c:v", "mpeg4", "-c:a", c.codec };
        arguments.addArray (c.dispositions);
        const auto file = makeMedia (folder, c.name, arguments);

        MediaAudioDecoder decoder;
        juce::String error;
        ASSERT_TRUE (decoder.open (file, error)) << error;
        EXPECT_EQ (decoder.getAudioStreamCount(), 2);
        EXPECT_EQ (decoder.getAudioStreamNumber(), c.number);
        EXPECT_EQ (decoder.isAudioStreamMarkedDefault(), c.markedDefault);
        EXPECT_EQ (decoder.getNumChannels(), c.channels);
    }
}

// Every container a video comes in, whole and cut to its first 60 % as an interrupted copy
// leaves it: the cut one is read as far as it goes (what ffmpeg decodes of those bytes) and
// said to end early, with the length its header still promises where it declares one; the
// whole one is not, a Windows Media file whose header's play length runs 90 ms past its
// audio included.
TEST (MediaAudioDecoder, ACutVideoOfEveryContainerEndsEarlyAndAWholeOneDoesNot)
{
    test::TemporaryFolder folder;

    struct Case
    {
        const char* name;
        juce::StringArray codecs;
        bool declaresItsLength;
    };

    const Case cases[] = {
        { "clip.mkv", { "-c:v", "mpeg4", "-c:a", "libopus" }, true },
        { "clip.webm", { "-c:v", "libvpx", "-c:a", "libvorbis" }, true },
        { "clip.mp4", { "-c:v", "mpeg4", "-c:a", "aac", "-movflags", "+faststart" }, true },
        { "clip.avi", { "-c:v", "mpeg4", "-c:a", "libmp3lame" }, true },
        { "clip.flv", { "-c:v", "flv1", "-c:a", "aac" }, true },
        { "clip.wmv", { "-c:v", "wmv2", "-c:a", "wmav2" }, false },
        { "clip.mxf", { "-c:v", "mpeg2video", "-c:a", "pcm_s16le" }, true },
        { "clip.ts", { "-c:v", "mpeg2video", "-c:a", "ac3" }, false },
        { "clip.m2ts", { "-c:v", "mpeg2video", "-c:a", "ac3", "-mpegts_m2ts_mode", "1" }, false },
        { "clip.vob", { "-c:v", "mpeg2video", "-c:a", "ac3", "-f", "vob" }, false },
        { "clip.mpg", { "-c:v", "mpeg2video", "-c:a", "mp2" }, false },
        { "clip.ogv", { "-c:v", "libtheora", "-c:a", "libvorbis" }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto whole = test::CutAudioFiles::encodeVideo (folder.getFolder(), c.name, c.codecs);
        const auto cut = test::CutAudioFiles::cutCopy (whole, juce::String ("cut_") + c.name, 0.6);

        MediaAudioDecoder decoder;
        juce::String error;
        ASSERT_TRUE (decoder.open (whole, error)) << error;
        const auto wholeFrames = decodeToTheEnd (decoder);
        EXPECT_FALSE (decoder.endedEarly());

        ASSERT_TRUE (decoder.open (cut, error)) << error;
        const auto cutFrames = decodeToTheEnd (decoder);
        EXPECT_TRUE (decoder.endedEarly());
        EXPECT_GT (cutFrames, wholeFrames / 3);
        EXPECT_LT (cutFrames, wholeFrames * 4 / 5);
        EXPECT_EQ (cutFrames, test::CutAudioFiles::decodedByFfmpeg (cut).samples.getNumSamples());

        if (c.declaresItsLength)
            EXPECT_GT (decoder.getPromisedLengthInFrames(), wholeFrames * 4 / 5) << decoder.getPromisedLengthInFrames();
        else
            EXPECT_LT (decoder.getPromisedLengthInFrames(), cutFrames + 4096);
    }
}

// Cuts that fall on a boundary the container's structure keeps: a transport stream cut after a
// whole packet, inside the last audio packet (the reader finds that packet cut), a Flash video
// cut between two tags (its tags end long before the duration its metadata declares), a DVD VOB cut
// after a whole 2048-byte pack, inside an AC-3 frame that spans two packs (the codec finds it
// incomplete), and a Windows Media file cut by a byte are still said to end early.
TEST (MediaAudioDecoder, CutsOnAPacketBoundaryEndEarly)
{
    test::TemporaryFolder folder;
    const juce::StringArray picture { "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=6" };
    const juce::StringArray tone { "-f", "lavfi", "-i", "aevalsrc=0.25*sin(2*PI*440*t)|0.2*sin(2*PI*660*t):s=48000:d=6" };
    juce::StringArray ts (tone), vob (picture), wmv (tone);
    ts.addArray ({ "-c:a", "ac3" });
    vob.addArray (tone);
    vob.addArray ({ "-c:v", "mpeg2video", "-c:a", "ac3", "-f", "vob" });
    wmv.addArray ({ "-c:a", "wmav2" });
    const auto tsFile = makeMedia (folder, "tone.ts", ts);
    const auto vobFile = makeMedia (folder, "film.vob", vob);
    const auto wmvFile = makeMedia (folder, "tone.wmv", wmv);
    constexpr juce::int64 packBytes = 2048;

    const auto flvFile = test::CutAudioFiles::encodeVideo (folder.getFolder(), "film.flv", { "-c:v", "flv1", "-c:a", "aac" });

    for (const auto& cut : { test::CutAudioFiles::cutCopy (tsFile, "aligned.ts", 0.0, (tsFile.getSize() / 2 / 188) * 188),
                             test::CutAudioFiles::cutCopy (flvFile, "tag_end.flv", 0.0, test::CutAudioFiles::flashTagEndAfter (flvFile, 0.5)),
                             test::CutAudioFiles::cutCopy (vobFile, "aligned.vob", 0.0, vobFile.getSize() / packBytes * 6 / 10 * packBytes),
                             test::CutAudioFiles::cutCopy (wmvFile, "byte.wmv", 0.0, wmvFile.getSize() - 1) })
    {
        SCOPED_TRACE (cut.getFileName());
        MediaAudioDecoder decoder;
        juce::String error;
        ASSERT_TRUE (decoder.open (cut, error)) << error;
        EXPECT_GT (decodeToTheEnd (decoder), 0);
        EXPECT_TRUE (decoder.endedEarly());
    }
}

// The forms whose whole files end as their cuts on the container's own boundaries may, each
// whole and cut at 30, 60 and 90 % of its bytes (once, where more cuts would add nothing),
// written to a file and to a pipe: an MPEG programme stream as ffmpeg writes it
// (MPEG-1, VOB and the DVD form: no end code, its last pack padded; with AC-3 and with 16- and
// 24-bit LPCM, whose packets are dated up to a packet after their first sample), cut between
// two packets as a copy or a killed recorder leaves it; a Windows Media stream (written to a
// pipe: no sizes, packets of one size) and a live RealMedia stream (its lengths placeholders)
// cut anywhere, and between two packets, also as ffmpeg
// writes it without its name (bit-exact); a fragmented MP4 or QuickTime movie (as a recorder
// writes it, closed with its fragment index; the MP4 also without its writer's name) cut
// between two fragments, inside one and just before its index.
// Each cut is read as far as it goes (what ffmpeg decodes of those bytes), said to end early,
// and promises no length it does not hold, as none of them declares one; each whole one is read
// whole (what ffmpeg decodes of it) and not said.
TEST (MediaAudioDecoder, CutsOnTheContainersOwnBoundariesEndEarlyAndWholeFilesDoNot)
{
    test::TemporaryFolder folder;

    enum class CutAt
    {
        packetEnd,      // of an MPEG programme stream
        fragmentStart,  // of an MP4
        fragmentIndex,  // the start of an MP4's fragment index
        asfPacketEnd,   // of a Windows Media stream
        anyByte
    };

    struct Form
    {
        const char* name;
        juce::StringArray options;  // after the picture and the tone (CutAudioFiles::encodeVideo)
        const char* pipeFormat;     // nullptr: written to the file
        CutAt cutAt;
        std::vector<double> fractions { 0.3, 0.6, 0.9 };
    };

    const juce::StringArray mpeg1 { "-c:v", "mpeg1video", "-c:a", "mp2" };
    const juce::StringArray mpeg2 { "-c:v", "mpeg2video", "-c:a", "ac3" };
    const juce::StringArray lpcm { "-c:v", "mpeg2video", "-c:a", "pcm_dvd" };  // 24-bit unless told 16
    const juce::StringArray fragments { "-c:v", "mpeg4", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov" };
    const juce::StringArray movieFragments { "-c:v", "mpeg4", "-c:a", "aac", "-f", "mov", "-movflags", "frag_keyframe+empty_moov" };
    const juce::StringArray unnamedFragments { "-c:v", "mpeg4", "-c:a", "aac", "-movflags", "frag_keyframe+empty_moov", "-fflags", "+bitexact" };
    const juce::StringArray unnamedWindowsMedia { "-c:v", "wmv2", "-c:a", "wmav2", "-fflags", "+bitexact" };
    const auto with = [] (juce::StringArray options, const juce::StringArray& more) { options.addArray (more); return options; };

    const Form forms[] = {
        { "film.mpg", with (mpeg1, { "-f", "mpeg" }), nullptr, CutAt::packetEnd },
        { "pipe.mpg", mpeg1, "mpeg", CutAt::packetEnd },
        { "film.vob", with (mpeg2, { "-f", "vob" }), nullptr, CutAt::packetEnd },
        { "pipe.vob", mpeg2, "vob", CutAt::packetEnd },
        { "dvd.vob", with (mpeg2, { "-f", "dvd" }), nullptr, CutAt::packetEnd },
        { "pipe_dvd.vob", mpeg2, "dvd", CutAt::packetEnd },
        { "lpcm16_dvd.vob", with (lpcm, { "-sample_fmt", "s16", "-f", "dvd" }), nullptr, CutAt::packetEnd, { 0.6 } },
        { "lpcm24_dvd.vob", with (lpcm, { "-f", "dvd" }), nullptr, CutAt::packetEnd, { 0.6 } },
        { "lpcm.vob", with (lpcm, { "-f", "vob" }), nullptr, CutAt::packetEnd, { 0.6 } },
        { "pipe_lpcm16_dvd.vob", with (lpcm, { "-sample_fmt", "s16" }), "dvd", CutAt::packetEnd, { 0.6 } },
        { "film.mpg", with (mpeg1, { "-f", "mpeg" }), nullptr, CutAt::anyByte },
        { "pipe.wmv", { "-c:v", "wmv2", "-c:a", "wmav2" }, "asf", CutAt::anyByte },
        { "pipe.wma", { "-map", "1:a", "-c:a", "wmav2" }, "asf", CutAt::anyByte },
        { "pipe.rm", { "-c:v", "rv10", "-c:a", "ac3" }, "rm", CutAt::anyByte },
        { "unnamed_pipe.wmv", unnamedWindowsMedia, "asf", CutAt::asfPacketEnd },
        { "fragments.mp4", fragments, nullptr, CutAt::fragmentStart },
        { "pipe_fragments.mp4", fragments, "mp4", CutAt::fragmentStart },
        { "fragments.mp4", fragments, nullptr, CutAt::anyByte },
        { "pipe_fragments.mp4", fragments, "mp4", CutAt::anyByte },
        { "fragments.mp4", fragments, nullptr, CutAt::fragmentIndex, { 0.0 } },
        { "unnamed_fragments.mp4", unnamedFragments, nullptr, CutAt::fragmentStart },
        { "unnamed_fragments.mp4", unnamedFragments, nullptr, CutAt::fragmentIndex, { 0.0 } },
        { "pipe_unnamed_fragments.mp4", unnamedFragments, "mp4", CutAt::fragmentStart },
        { "fragments.mov", movieFragments, nullptr, CutAt::fragmentStart },
        { "pipe_fragments.mov", movieFragments, "mov", CutAt::fragmentStart },
        { "fragments.mov", movieFragments, nullptr, CutAt::anyByte },
        { "fragments.mov", movieFragments, nullptr, CutAt::fragmentIndex, { 0.0 } },
        { "pipe_fragments.mov", movieFragments, "mov", CutAt::fragmentIndex, { 0.0 } },
    };

    const auto decode = [] (const juce::File& file, std::int64_t& frames, std::int64_t& promised)
    {
        MediaAudioDecoder decoder;
        juce::String error;
        EXPECT_TRUE (decoder.open (file, error)) << error;
        frames = decodeToTheEnd (decoder);
        promised = decoder.getPromisedLengthInFrames();
        return decoder.endedEarly();
    };

    for (const auto& form : forms)
    {
        SCOPED_TRACE (form.name);
        auto whole = folder.getChildFile (form.name);

        if (! whole.existsAsFile())
            whole = test::CutAudioFiles::encodeVideo (folder.getFolder(), form.name, form.options, 1.0, form.pipeFormat);

        ASSERT_TRUE (whole.existsAsFile());
        std::int64_t wholeFrames = 0, promised = 0;
        EXPECT_FALSE (decode (whole, wholeFrames, promised));
        EXPECT_EQ (wholeFrames, test::CutAudioFiles::decodedByFfmpeg (whole).samples.getNumSamples());

        for (const double fraction : form.fractions)
        {
            SCOPED_TRACE (fraction);

            const auto bytes = form.cutAt == CutAt::packetEnd       ? test::CutAudioFiles::programStreamPacketEndAfter (whole, fraction)
                               : form.cutAt == CutAt::fragmentStart ? test::CutAudioFiles::mp4BoxAfter (whole, "moof", fraction)
                               : form.cutAt == CutAt::fragmentIndex ? test::CutAudioFiles::mp4BoxAfter (whole, "mfra", fraction)
                               : form.cutAt == CutAt::asfPacketEnd  ? test::CutAudioFiles::asfPacketEndAfter (whole, fraction)
                                                                    : (juce::int64) ((double) whole.getSize() * fraction);
            ASSERT_GT (bytes, 0);
            ASSERT_LT (bytes, whole.getSize());
            const auto cut = test::CutAudioFiles::cutCopy (whole, "cut_" + juce::String (bytes) + "_" + form.name, 0.0, bytes);

            std::int64_t frames = 0;
            EXPECT_TRUE (decode (cut, frames, promised));
            EXPECT_EQ (frames, test::CutAudioFiles::decodedByFfmpeg (cut).samples.getNumSamples());
            EXPECT_GT (frames, 0);

            if (form.cutAt == CutAt::fragmentIndex)
                EXPECT_EQ (frames, wholeFrames) << "all the sound, without the index";
            else
                EXPECT_LT (frames, wholeFrames);

            EXPECT_LE (promised, frames) << "declares no length past what it holds";
        }
    }
}

// A recorder killed before it closed its file leaves its header as it began it: a Windows Media
// file without its sizes, a Matroska segment of unknown size that begins with the room kept for
// its seek head, an AVI with its sizes unwritten and the room kept for its OpenDML index, a
// RealMedia file counting no packets, its duration an hour's placeholder. Each
// is read as far as it goes (what ffmpeg decodes of it) and said to end early, both as the
// recorder left it (after a packet it wrote whole) and cut inside its last packet; the same
// recording closed by its recorder is whole.
TEST (MediaAudioDecoder, ARecorderKilledBeforeItClosedItsFileEndsEarly)
{
    test::TemporaryFolder folder;
    constexpr double toneSeconds = 12.0;        // long enough for a Matroska cluster to be written
    constexpr juce::int64 recordedBytes = 100000;

    struct Recorder
    {
        const char* name;
        juce::StringArray options;
    };

    const Recorder recorders[] = {
        { "killed.wmv", { "-c:a", "wmav2" } },
        { "killed.mkv", { "-c:a", "libopus" } },
        { "killed.avi", { "-c:a", "libmp3lame" } },
        { "killed.rm", { "-c:a", "ac3" } },
    };

    const auto decode = [] (const juce::File& file, std::int64_t& frames)
    {
        MediaAudioDecoder decoder;
        juce::String error;
        EXPECT_TRUE (decoder.open (file, error)) << error;
        frames = decodeToTheEnd (decoder);
        return decoder.endedEarly();
    };

    for (const auto& recorder : recorders)
    {
        SCOPED_TRACE (recorder.name);
        const auto killed = test::CutAudioFiles::recordUntilKilled (folder.getFolder(), recorder.name, recorder.options, toneSeconds, recordedBytes);
        ASSERT_TRUE (killed.existsAsFile());

        for (const auto& file : { killed, test::CutAudioFiles::cutCopy (killed, juce::String ("inside_") + recorder.name, 0.0, killed.getSize() - 100) })
        {
            SCOPED_TRACE (file.getFileName());
            std::int64_t frames = 0;
            EXPECT_TRUE (decode (file, frames));
            EXPECT_GT (frames, 0);
            EXPECT_EQ (frames, test::CutAudioFiles::decodedByFfmpeg (file).samples.getNumSamples());
        }

        juce::StringArray closed { "-f", "lavfi", "-i", "aevalsrc=0.25*sin(2*PI*1000*t)|0.125*sin(2*PI*700*t):s=48000:d=2" };
        closed.addArray (recorder.options);
        const auto whole = makeMedia (folder, juce::String ("closed_") + recorder.name, closed);
        std::int64_t frames = 0;
        EXPECT_FALSE (decode (whole, frames));
        EXPECT_EQ (frames, test::CutAudioFiles::decodedByFfmpeg (whole).samples.getNumSamples());
    }
}

// A DV file ends on a frame's end unless it is cut: one cut inside a frame is read up to its
// last whole frame, without the 1 920 samples the reader makes of the partial one (they are
// the frame before it again, as ffmpeg decodes them), and said to end early; one cut on a
// frame's end cannot be told from a whole file and is read as ffmpeg reads it.
TEST (MediaAudioDecoder, ADvFileCutInsideAFrameEndsEarlyWithoutThatFramesSound)
{
    test::TemporaryFolder folder;
    constexpr juce::int64 frameBytes = 144000;
    constexpr int framesKept = 20;
    constexpr int samplesPerFrame = 1920;  // 48 kHz at 25 frames a second
    const auto whole = test::CutAudioFiles::encodeVideo (folder.getFolder(), "film.dv",
                                                         { "-s", "720x576", "-c:v", "dvvideo", "-pix_fmt", "yuv420p",
                                                           "-c:a", "pcm_s16le", "-t", "2" });
    ASSERT_EQ (whole.getSize() % frameBytes, 0);

    for (const juce::int64 partial : { juce::int64 { 70000 }, juce::int64 { 0 } })
    {
        SCOPED_TRACE (partial);
        const auto cut = test::CutAudioFiles::cutCopy (whole, "cut_" + juce::String (partial) + ".dv", 0.0,
                                                       framesKept * frameBytes + partial);
        const auto reference = test::CutAudioFiles::decodedByFfmpeg (cut);
        ASSERT_EQ (reference.samples.getNumSamples(), (framesKept + (partial > 0 ? 1 : 0)) * samplesPerFrame);

        MediaAudioDecoder decoder;
        juce::String error;
        ASSERT_TRUE (decoder.open (cut, error)) << error;
        std::vector<float> chunk, decoded;

        while (decoder.readNextChunk (chunk, error) && ! chunk.empty())
            decoded.insert (decoded.end(), chunk.begin(), chunk.end());

        ASSERT_TRUE (error.isEmpty()) << error;
        ASSERT_EQ (decoded.size(), (size_t) (framesKept * samplesPerFrame * 2));
        EXPECT_EQ (decoder.endedEarly(), partial > 0);

        for (int i = 0; i < framesKept * samplesPerFrame; i += 97)
            for (int channel = 0; channel < 2; ++channel)
                ASSERT_FLOAT_EQ (decoded[(size_t) (i * 2 + channel)], reference.samples.getSample (channel, i)) << i;
    }
}

TEST (MediaAudioDecoder, OpensOnlyLocalMediaFiles)
{
    test::TemporaryFolder folder;
    juce::StringArray arguments (kTwoSecondTone);
    arguments.addArray ({ "-c:a", "pcm_s16le" });
    makeMedia (folder, "tone.wav", arguments);

    const auto text = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("Nothing to hear here.\n"));

    // A concat list is itself a container that would pull in another file.
    const auto list = folder.getChildFile ("list.ffconcat");
    ASSERT_TRUE (list.replaceWithText ("ffconcat version 1.0\nfile 'tone.wav'\n"));

    for (const auto& file : { text, list, folder.getChildFile ("missing.mp3"), folder.getFolder() })
    {
        SCOPED_TRACE (file.getFileName());
        MediaAudioDecoder decoder;
        juce::String error;
        EXPECT_FALSE (decoder.open (file, error));
        EXPECT_EQ (error, MediaAudioDecoder::kUnreadableFileError);
    }

    MediaAudioDecoder decoder;
    juce::String error;
    EXPECT_TRUE (decoder.open (folder.getChildFile ("tone.wav"), error)) << error;
}
} // namespace
} // namespace orbantis::platform
