#pragma once

#include "support/FfmpegTool.h"
#include "support/WavFileContents.h"

#include <juce_core/juce_core.h>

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
    // `name` for 0.6) when fraction is below 1.
    static juce::File encodeVideo (const juce::File& folder, const juce::String& name, const juce::StringArray& options,
                                   double fraction = 1.0)
    {
        const auto file = folder.getChildFile (name);
        juce::StringArray arguments { "-f", "lavfi", "-i", "testsrc=size=64x64:rate=25:duration=6.4",
                                      "-f", "lavfi", "-i", "aevalsrc=0.25*sin(2*PI*1000*t)|0.125*sin(2*PI*700*t):s=48000:d=6.4" };
        arguments.addArray (options);
        arguments.add (file.getFullPathName());
        juce::String output;

        if (! runFfmpeg (arguments, output))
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
