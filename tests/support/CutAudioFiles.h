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
