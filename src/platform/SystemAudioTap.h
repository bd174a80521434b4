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
// The tap records the monitor of the default sink: every frame the sink plays, from the first
// frame of every stream, with the silences between sounds at their true lengths. Its small
// fragments also keep the sink rendering in small blocks. A monitor that runs late (a busy
// machine, the tap's thread held back) hands over every frame it owes when it can; silence is
// only made where the server has nothing to deliver (no server, a sink changing or suspended),
// and a gap the server itself reports is left out and logged. Where frames of the sink's monitor
// may carry a stream of this process (the application's own previews), the tap hands over
// instead the sum of the other programs' streams, each recorded by a monitor stream of its own
// and laid onto the timeline of the sink's monitor, so that the application's own sound stays
// out of the meters. Those monitors exist only while a stream of this process is on the sink,
// or is announced (OwnPlaybackNotice), and a few seconds after: otherwise the sink's monitor alone
// is recorded. The server hands out a program's monitor before the sink's volume and mute, so
// the mix gets them here and sounds as the sink plays it; a change of them acts from the frame of
// the sink's monitor where the sink made it (between the bounds the server's timing sets, where
// the monitor's frames fit the mix best). Which frames those are follows from
// what the server reports of each stream's creation and removal, and where each program's frame
// goes from the server's timing of the monitors, not from how fast the machine runs or when the
// frames come: delivery there waits for the programs' monitors (at most kMixWaitSeconds), and
// frames that come later still are lost. A program's frames that the sink played while ours
// played and before the program's own monitor began (the start of a sound, or what a program
// playing already played when an unannounced stream of ours began) are missing from the mix
// too. Every such loss is said (onDiagnostic) and counted (onFramesMissing).
//
// When the server goes away the tap says so (onConnectionChanged), delivers silence in real
// time and connects again on its own; when the default sink changes it follows it.
// SystemAudioCapture's start thread starts it; the capture stops and destroys it.
class SystemAudioTap
{
public:
    static constexpr int kChannels = 2;
    static constexpr int kConnectTimeoutMs = 5000;  // for the server to answer each start step
    static constexpr int kReconnectIntervalMs = 200;  // a failed attempt costs next to nothing
    static constexpr double kMixWaitSeconds = 1.0;  // longest wait for another program's frames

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

    // On the tap's thread with the number of another program's frames that the delivered frames
    // lack (see above), once their count is known; frames missing from two programs at the
    // same place count twice. For a program that began while a stream of ours played, the frames
    // from its announcement on: it may have sounded only later.
    std::function<void (std::int64_t frames)> onFramesMissing;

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
    int getNumMonitoredStreams() const;  // other programs' streams monitored one by one (while ours play)
    bool isConnected() const;

private:
    friend class OwnPlaybackNotice;
    struct Session;
    std::unique_ptr<Session> session;

    // The running taps learn of the notices alive (delta: one more or one fewer).
    static void expectOwnPlayback (int delta);
    static bool areProgramMonitorsReady();

    JUCE_DECLARE_NON_COPYABLE (SystemAudioTap)
};

// Tells every tap of this process, for as long as it lives, that a stream of this process is
// about to play or plays: each tap gives the other programs their monitors at once, and the
// notice waits (at most waitMs) until they are placed on the timeline, so that the stream's
// start costs the mix nothing of what the other programs play. Made before the stream is
// opened and destroyed after it is closed, on any thread but a tap's.
class OwnPlaybackNotice
{
public:
    static constexpr int kDefaultWaitMs = 1000;  // as long as the mix waits for a program

    explicit OwnPlaybackNotice (int waitMs = kDefaultWaitMs);
    ~OwnPlaybackNotice();

private:
    JUCE_DECLARE_NON_COPYABLE (OwnPlaybackNotice)
};
} // namespace orbantis::platform
