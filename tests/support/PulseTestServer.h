#pragma once

#include "support/FfmpegTool.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

namespace orbantis::test
{
// A sine tone file for the PulseAudio test server: frequencyHz at levelDbfs peak, on both
// channels of a 16-bit WAV file made by the ffmpeg tool.
inline juce::File makeToneFile (const juce::File& file, double frequencyHz, double levelDbfs, double seconds,
                                int sampleRate = 48000)
{
    const auto amplitude = std::pow (10.0, levelDbfs / 20.0);
    const auto source = "aevalsrc=" + juce::String (amplitude, 6) + "*sin(2*PI*" + juce::String (frequencyHz)
                        + "*t):s=" + juce::String (sampleRate) + ":d=" + juce::String (seconds) + ":c=stereo";
    juce::String output;

    if (! runFfmpeg ({ "-f", "lavfi", "-i", source, "-c:a", "pcm_s16le", file.getFullPathName() }, output))
        return {};

    return file;
}

// Plays a file into the test server's default sink from another process (paplay) until
// destroyed. The server is the one named by PULSE_SERVER, which ctest sets for these tests.
class TonePlayer
{
public:
    explicit TonePlayer (const juce::File& file)
    {
        started = process.start (juce::StringArray { "paplay", file.getFullPathName() }, 0);
    }

    ~TonePlayer() { process.kill(); }

    bool isPlaying() const { return started && process.isRunning(); }

private:
    juce::ChildProcess process;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE (TonePlayer)
};

// Points PULSE_SERVER at a socket where no server listens, for as long as it lives.
class ScopedAbsentServer
{
public:
    explicit ScopedAbsentServer (const juce::File& folder)
    {
        if (const char* value = std::getenv (kVariable))
            previous = value;

        const auto server = "unix:" + folder.getChildFile ("no-server-here").getFullPathName();
        ::setenv (kVariable, server.toRawUTF8(), 1);
    }

    ~ScopedAbsentServer()
    {
        if (previous.has_value())
            ::setenv (kVariable, previous->c_str(), 1);
        else
            ::unsetenv (kVariable);
    }

private:
    static constexpr const char* kVariable = "PULSE_SERVER";
    std::optional<std::string> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedAbsentServer)
};
} // namespace orbantis::test
