#pragma once

#include "support/FfmpegTool.h"
#include "support/WavFileContents.h"

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace orbantis::test
{
// Audio files cut short, made at test time: a 5 s stereo 440 Hz sine of amplitude 0.5 at
// 48 kHz, encoded by ffmpeg with the given options and then cut to the first `fraction` of
// its bytes, as a copy interrupted half-way leaves it. The reference for what such a file
// really holds is ffmpeg's own decode of it (decodedByFfmpeg).
struct CutAudioFiles
{
    static constexpr double kSineSeconds = 5.0;
    static constexpr double kSineRate = 48000.0;
    static constexpr double kSineAmplitude = 0.5;

    // The whole encoded file, named `name` in the folder.
    static juce::File encodeSine (const juce::File& folder, const juce::String& name, const juce::StringArray& options)
    {
        const auto file = folder.getChildFile (name);
        juce::StringArray arguments { "-f", "lavfi", "-i",
                                      "aevalsrc=" + juce::String (kSineAmplitude) + "*sin(2*PI*440*t):s=48000:d=5:c=stereo" };
        arguments.addArray (options);
        arguments.add (file.getFullPathName());
        juce::String output;
        return runFfmpeg (arguments, output) ? file : juce::File();
    }

    // A 6.4 s video, as a film cut short is made of: a 64 × 64 test picture at 25 frames a
    // second (input 0) and a tone of 1 kHz at 1/4 on the left and 700 Hz at 1/8 on the right at
    // 48 kHz (input 1), encoded with the given options (codecs, container, further inputs and
    // maps), named `name` in the folder; cut to its first `fraction` of bytes (named "60_" +
    // `name` for 0.6) when fraction is below 1. With a pipeFormat, the container of that name is
    // written to a pipe that a shell sends to the file, as a stream or a recorder leaves it.
    static juce::File encodeVideo (const juce::File& folder, const juce::String& name, const juce::StringArray& options,
                                   double fraction = 1.0, const juce::String& pipeFormat = {})
    {
        const auto file = folder.getChildFile (name);
        juce::StringArray arguments { "-f", "lavfi", "-i", "testsrc=size=64x64:rate=25:duration=6.4",
                                      "-f", "lavfi", "-i", "aevalsrc=0.25*sin(2*PI*1000*t)|0.125*sin(2*PI*700*t):s=48000:d=6.4" };
        arguments.addArray (options);
        juce::String output;
        juce::StringArray toFile (arguments);
        toFile.add (file.getFullPathName());

        if (pipeFormat.isNotEmpty() ? ! runFfmpegToPipe (arguments, pipeFormat, file, output) : ! runFfmpeg (toFile, output))
            return {};

        return fraction < 1.0 ? cutCopy (file, juce::String (juce::roundToInt (fraction * 100)) + "_" + name, fraction) : file;
    }

    // A copy of the file holding only the first `fraction` of its bytes (or the first `bytes`).
    static juce::File cutCopy (const juce::File& whole, const juce::String& name, double fraction, juce::int64 bytes = -1)
    {
        juce::MemoryBlock data;

        if (! whole.loadFileAsData (data))
            return {};

        const auto kept = bytes >= 0 ? (size_t) bytes : (size_t) ((double) data.getSize() * fraction);
        const auto cut = whole.getSiblingFile (name);
        return cut.replaceWithData (data.getData(), std::min (kept, data.getSize())) ? cut : juce::File();
    }

    // Where a Flash video's tags first end at or after `fraction` of its bytes (after the size
    // that follows a tag), as a copy that stopped between two tags leaves it; -1 when its tags
    // cannot be walked there.
    static juce::int64 flashTagEndAfter (const juce::File& flv, double fraction)
    {
        juce::MemoryBlock data;

        if (! flv.loadFileAsData (data) || data.getSize() < 13)
            return -1;

        const auto* bytes = static_cast<const unsigned char*> (data.getData());
        const auto size = static_cast<juce::int64> (data.getSize());
        auto position = static_cast<juce::int64> (juce::ByteOrder::bigEndianInt (bytes + 5)) + 4;

        while (position + 11 <= size && position < (juce::int64) ((double) size * fraction))
            position += 11 + (juce::int64) (juce::ByteOrder::bigEndianInt (bytes + position) & 0xFFFFFF) + 4;

        return position <= size ? position : -1;
    }

    // The packets of an MPEG programme stream (a pack header counts as one): where each ends,
    // and its start code's last byte (0xBA a pack header, 0xBE padding), up to where they cannot
    // be walked.
    static std::vector<std::pair<juce::int64, int>> programStreamPacketEnds (const juce::File& file)
    {
        juce::MemoryBlock data;
        std::vector<std::pair<juce::int64, int>> ends;

        if (! file.loadFileAsData (data))
            return ends;

        const auto* bytes = static_cast<const unsigned char*> (data.getData());
        const auto size = static_cast<juce::int64> (data.getSize());

        for (juce::int64 position = 0; position + 14 <= size && bytes[position] == 0 && bytes[position + 1] == 0 && bytes[position + 2] == 1;)
        {
            const auto code = bytes[position + 3];

            if (code == 0xBA)
                position += (bytes[position + 4] & 0xC0) == 0x40 ? 14 + (bytes[position + 13] & 0x07) : 12;
            else if (code > 0xBA)
                position += 6 + (bytes[position + 4] << 8 | bytes[position + 5]);
            else
                break;

            if (position <= size)
                ends.emplace_back (position, code);
        }

        return ends;
    }

    // Where an MPEG programme stream's packets first end at or after `fraction` of its bytes, as
    // a copy or a recorder that stopped between two packets leaves it; -1 when its packets
    // cannot be walked there.
    static juce::int64 programStreamPacketEndAfter (const juce::File& file, double fraction)
    {
        const auto from = (juce::int64) ((double) file.getSize() * fraction);

        for (const auto& [end, code] : programStreamPacketEnds (file))
            if (end >= from)
                return end;

        return -1;
    }

    // Where the first top-level box of an MP4 file of the type begins at or after `fraction` of
    // its bytes (for "moof", between two fragments); -1 when there is none.
    static juce::int64 mp4BoxAfter (const juce::File& file, const char* type, double fraction)
    {
        juce::MemoryBlock data;

        if (! file.loadFileAsData (data))
            return -1;

        const auto* bytes = static_cast<const char*> (data.getData());
        const auto size = static_cast<juce::int64> (data.getSize());

        for (juce::int64 at = 0; at + 8 <= size;)
        {
            const auto boxSize = (juce::int64) juce::ByteOrder::bigEndianInt (bytes + at);

            if (at >= (juce::int64) ((double) size * fraction) && std::memcmp (bytes + at + 4, type, 4) == 0)
                return at;

            if (boxSize < 8)
                break;

            at += boxSize;
        }

        return -1;
    }

    // Where a Windows Media stream's data packets first end at or after `fraction` of its bytes,
    // between two of them: its packets (after the header and the data object's 50 bytes) all have
    // the size its file properties give; -1 when the header cannot be read.
    static juce::int64 asfPacketEndAfter (const juce::File& file, double fraction)
    {
        juce::MemoryBlock data;

        if (! file.loadFileAsData (data) || data.getSize() < 30)
            return -1;

        const auto* bytes = static_cast<const unsigned char*> (data.getData());
        const auto size = static_cast<juce::int64> (data.getSize());
        const auto headerSize = (juce::int64) juce::ByteOrder::littleEndianInt64 (bytes + 16);
        static constexpr unsigned char fileProperties[] = { 0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11 };
        const auto* found = std::search (bytes, bytes + std::min (headerSize, size), std::begin (fileProperties), std::end (fileProperties));

        if (headerSize > size || found + 100 > bytes + headerSize)
            return -1;

        const auto packetBytes = (juce::int64) juce::ByteOrder::littleEndianInt (found + 92);
        const auto packetsStart = headerSize + 50;
        const auto from = (juce::int64) ((double) size * fraction);
        return packetBytes > 0 ? packetsStart + std::max<juce::int64> (0, (from - packetsStart + packetBytes - 1) / packetBytes) * packetBytes : -1;
    }

    // A recorder killed before it closed its file: ffmpeg records a tone of `seconds` (the
    // tone of encodeVideo, at 48 kHz) that it reads as it comes from a pipe, with the given
    // options (codec, container), to a file named `name` in the folder, flushing each packet;
    // once the file holds at least `bytes` and the tone is all sent, ffmpeg (still waiting for
    // more) is killed. An invalid file when it could not be made.
    static juce::File recordUntilKilled (const juce::File& folder, const juce::String& name, const juce::StringArray& options,
                                         double seconds, juce::int64 bytes)
    {
        const auto tone = folder.getChildFile (name + ".tone.raw");
        const auto fifo = folder.getChildFile (name + ".fifo");
        const auto file = folder.getChildFile (name);
        juce::String output;

        if (! runFfmpeg ({ "-f", "lavfi", "-i", "aevalsrc=0.25*sin(2*PI*1000*t)|0.125*sin(2*PI*700*t):s=48000:d=" + juce::String (seconds),
                           "-f", "s16le", tone.getFullPathName() }, output)
            || ::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) != 0)
            return {};

        juce::MemoryBlock raw;
        tone.loadFileAsData (raw);
        juce::StringArray command { "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "s16le", "-ar", "48000",
                                    "-ac", "2", "-i", fifo.getFullPathName() };
        command.addArray (options);
        command.addArray ({ "-flush_packets", "1", file.getFullPathName() });
        juce::ChildProcess ffmpeg;

        if (! ffmpeg.start (command, 0))
            return {};

        // The pipe opens for writing once ffmpeg has opened it for reading; the tone is written
        // into it as ffmpeg takes it. Each wait has a generous bound.
        const auto bound = juce::Time::getMillisecondCounter() + 60000;
        const auto waiting = [bound] { return juce::Time::getMillisecondCounter() < bound; };
        int pipe = -1;

        while (pipe < 0 && ffmpeg.isRunning() && waiting())
            if ((pipe = ::open (fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK)) < 0)
                juce::Thread::sleep (10);

        const auto* data = static_cast<const char*> (raw.getData());
        size_t sent = 0;

        while (pipe >= 0 && sent < raw.getSize() && ffmpeg.isRunning() && waiting())
        {
            const auto written = ::write (pipe, data + sent, raw.getSize() - sent);

            if (written > 0)
                sent += (size_t) written;
            else
                juce::Thread::sleep (5);
        }

        while (file.getSize() < bytes && ffmpeg.isRunning() && waiting())
            juce::Thread::sleep (10);

        const bool recorded = sent == raw.getSize() && file.getSize() >= bytes && ffmpeg.isRunning();
        ffmpeg.kill();
        ffmpeg.waitForProcessToFinish (60000);

        if (pipe >= 0)
            ::close (pipe);

        return recorded ? file : juce::File();
    }

    // What ffmpeg decodes of the file, as 32-bit float samples.
    static WavFileContents decodedByFfmpeg (const juce::File& file)
    {
        const auto decoded = file.getSiblingFile (file.getFileName() + ".ffmpeg.wav");
        juce::String output;

        if (! runFfmpeg ({ "-i", file.getFullPathName(), "-c:a", "pcm_f32le", decoded.getFullPathName() }, output))
            return {};

        return WavFileContents::read (decoded);
    }
};
} // namespace orbantis::test
