#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace orbantis::platform
{
// Listens to what the other programs of this session play, through the PulseAudio server
// (PipeWire serves the same protocol), as interleaved stereo float at the rate asked for,
// handed to onFrames on the tap's own thread in real time.
//
// The tap records the monitor of the default sink as one stream, as parecord does: every frame
// the sink plays, at its volume and mute, from the first frame of every stream, with the
// silences between sounds at their true lengths. When the default sink changes the tap has the
// server move that stream to the new sink's monitor; when the recorded sink goes away the
// server moves it, and the tap moves it on to the default sink's monitor. Its small fragments
// also keep the sink rendering in small blocks. A monitor that runs late (a busy machine, the
// tap's thread held back) hands over every frame it owes when it can; silence is only made
// where the server has nothing to deliver (no server, a sink suspended), and a gap the server
// itself reports is left out and logged.
//
// The application's own previews play through PreviewPlaybackStream, in the sink's own format
// and rate, which keeps every frame it hands the server (OwnPlaybackHistory): the tap takes
// those frames out of the monitor, at the gain the sink gave them (the sink's volume and mute
// times the stream's own; in flat-volume mode the stream's own alone, which is absolute there),
// at the frames where they landed. Where they landed is fitted to the monitor's frames near where
// the server's timing of both streams puts them, and checked piece by piece; a change of the
// sink's volume or mute, or of our stream's own, acts from the monitor's frame where the fit of
// our frames says the sink made it. Nothing of another program is ever taken out: a piece of
// ours that cannot be placed (our stream ran dry and the frames after it could not be found, or
// a stream of this process that is not one of PreviewPlaybackStream's) stays in the delivered
// frames, is said (onDiagnostic) and counted (onOwnFramesLeftIn). Delivery waits for the
// placing at most kPlaceWaitSeconds.
//
// When the server goes away the tap says so (onConnectionChanged), delivers silence in real
// time and connects again on its own.
// SystemAudioCapture's start thread starts it; the capture stops and destroys it.
class SystemAudioTap
{
public:
    static constexpr int kChannels = 2;
    static constexpr int kConnectTimeoutMs = 5000;  // for the server to answer each start step
    static constexpr int kReconnectIntervalMs = 200;  // a failed attempt costs next to nothing
    static constexpr double kPlaceWaitSeconds = 1.0;  // longest wait for placing our own frames
    static constexpr const char* kThreadName = "SystemAudioTap";  // the tap's thread, as tools name it

    // The library step that failed and the server's error code (PA_ERR_*).
    struct StartFailure
    {
        juce::String step;
        int status = 0;
        juce::String description;
    };

    // What the server told the tap, for the diagnostics.
    struct ServerInfo
    {
        juce::String serverName, serverVersion, defaultSink;
        int ownProcessId = 0;
        double sinkSampleRate = 0.0;  // the default sink's own rate
    };

    SystemAudioTap();
    ~SystemAudioTap();  // stops

    // Called on the tap's thread with numFrames stereo frames (L, R, L, R …). It must not
    // block; the tap's thread also serves the server connection.
    std::function<void (const float* interleaved, int numFrames)> onFrames;

    // One line for the diagnostics, on the tap's thread, inside start or inside an
    // OwnPlaybackNotice's making.
    std::function<void (bool warning, const juce::String& line)> onDiagnostic;

    // On the tap's thread with the number of frames of this process's own playback that the
    // delivered frames may hold: ours that could not be placed to be taken out (see above).
    std::function<void (std::int64_t frames)> onOwnFramesLeftIn;

    // On the tap's thread when the connection to the server is lost or made again: made, just
    // before the monitor's first frames (their sound comes with it), or at once when the sink is
    // suspended.
    std::function<void (bool connected)> onConnectionChanged;

    // Connects to the server and starts listening at sampleRate (float32, stereo, small
    // fragments, so that frames arrive every few milliseconds). Blocks until the default
    // sink's monitor is recorded and connected (see onConnectionChanged), waiting at most
    // kConnectTimeoutMs for each answer.
    bool start (double sampleRate, StartFailure& failure);

    // Ends every stream and the connection; nothing is delivered afterwards. Safe to call more
    // than once; never from onFrames.
    void stop();

    // After a successful start. None may be called from the tap's callbacks.
    ServerInfo getServerInfo() const;
    int getNumOwnStreams() const;  // streams of this process on the recorded sink
    bool isConnected() const;

private:
    struct Session;
    std::unique_ptr<Session> session;

    JUCE_DECLARE_NON_COPYABLE (SystemAudioTap)
};
} // namespace orbantis::platform
