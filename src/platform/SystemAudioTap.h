#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace orbantis::platform
{
// Listens to what the other programs of this session play, through the PulseAudio server
// (PipeWire serves the same protocol). Every playback stream of another process gets a
// monitor stream of its own; their frames are summed into interleaved stereo float at the
// rate asked for and handed to onFrames on the tap's own thread. Streams of this process
// are left out, so the application's own previews never reach the meters. While nothing
// plays the tap delivers silence in real time, so meters fall as they do on a hardware input.
// SystemAudioCapture's start thread starts it; the capture stops and destroys it.
class SystemAudioTap
{
public:
    static constexpr int kChannels = 2;
    static constexpr int kConnectTimeoutMs = 5000;  // for the server to answer each start step

    // The library step that failed and the server's error code (PA_ERR_*).
    struct StartFailure
    {
        juce::String step;
        int status = 0;
        juce::String description;
    };

    // What the server told the tap at start, for the diagnostics.
    struct ServerInfo
    {
        juce::String serverName, serverVersion, defaultSink;
        int ownProcessId = 0;
    };

    SystemAudioTap();
    ~SystemAudioTap();  // stops

    // Called on the tap's thread with numFrames stereo frames (L, R, L, R …). It must not
    // block; the tap's thread also serves the server connection.
    std::function<void (const float* interleaved, int numFrames)> onFrames;

    // One line for the diagnostics (a monitor stream added or ended; a stream that could not
    // be monitored is a warning), on the tap's thread or inside start.
    std::function<void (bool warning, const juce::String& line)> onDiagnostic;

    // Connects to the server and starts listening at sampleRate (float32, stereo, small
    // fragments, so that frames arrive every few milliseconds). Blocks until the current
    // playback streams are monitored, waiting at most kConnectTimeoutMs for each answer.
    bool start (double sampleRate, StartFailure& failure);

    // Ends every monitor stream and the connection; nothing is delivered afterwards. Safe to
    // call more than once; never from onFrames.
    void stop();

    // After a successful start. Neither may be called from onFrames or onDiagnostic.
    ServerInfo getServerInfo() const;
    int getNumMonitoredStreams() const;

private:
    struct Session;
    std::unique_ptr<Session> session;

    JUCE_DECLARE_NON_COPYABLE (SystemAudioTap)
};
} // namespace orbantis::platform
