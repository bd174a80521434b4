#pragma once

#include "support/DelayingSocketProxy.h"
#include "support/FfmpegTool.h"
#include "support/ScopedEnvironment.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <unistd.h>
#include <vector>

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
// Without latencyMs paplay asks for its default latency (two seconds: the sink then renders,
// and its monitor delivers, in bursts that long); with it, for that latency, as desktop players
// ask for tens of milliseconds.
class TonePlayer
{
public:
    explicit TonePlayer (const juce::File& file, int latencyMs = 0)
    {
        juce::StringArray command { "paplay", file.getFullPathName() };

        if (latencyMs > 0)
            command.add ("--latency-msec=" + juce::String (latencyMs));

        started = process.start (command, 0);
    }

    ~TonePlayer() { process.kill(); }

    bool isPlaying() const { return started && process.isRunning(); }

private:
    juce::ChildProcess process;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE (TonePlayer)
};

// Runs pactl with the arguments on the server named by PULSE_CLIENTCONFIG; returns its output
// (trimmed), or nothing when it failed.
inline juce::String pactl (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command { "pactl" };
    command.addArray (arguments);

    if (! process.start (command))
        return {};

    const auto output = process.readAllProcessOutput().trim();
    return process.waitForProcessToFinish (10000) && process.getExitCode() == 0 ? output : juce::String();
}

// A null sink of the given format and rate as the default sink, while it lives; the test
// server's own sink is the default again afterwards.
class ScopedDefaultSink
{
public:
    ScopedDefaultSink (const juce::String& name, const juce::String& format, int rate)
    {
        module = pactl ({ "load-module", "module-null-sink", "sink_name=" + name, "format=" + format,
                          "rate=" + juce::String (rate), "channels=2" });
        pactl ({ "set-default-sink", name });
    }

    ~ScopedDefaultSink()
    {
        pactl ({ "set-default-sink", "orbantis_test_sink" });

        if (module.isNotEmpty())
            pactl ({ "unload-module", module });
    }

    bool isLoaded() const { return module.isNotEmpty(); }

private:
    juce::String module;

    JUCE_DECLARE_NON_COPYABLE (ScopedDefaultSink)
};

// An independent recorder of the default sink's monitor, as any other program records it: parec
// at its default latency, float32 stereo at 48 kHz, into a raw file, until destroyed. Given a
// playback stream's index, it records that stream alone, as the sink mixes it in.
class MonitorRecorder
{
public:
    explicit MonitorRecorder (const juce::File& rawFile, int playbackStream = -1) : file (rawFile)
    {
        const auto source = playbackStream >= 0 ? "--monitor-stream=" + juce::String (playbackStream) : juce::String ("-d @DEFAULT_MONITOR@");
        const auto command = "exec parec " + source + " --format=float32le --rate=48000 --channels=2 > '"
                             + file.getFullPathName() + "'";
        started = process.start (juce::StringArray { "sh", "-c", command }, 0);
    }

    ~MonitorRecorder() { process.kill(); }

    bool isRecording() const { return started && process.isRunning(); }

    // Waits until parec has written its first frames: a sound that starts before parec's stream
    // is connected would reach the file without its start. A fail-safe bound, not a measure.
    bool waitForItsFirstFrames() const
    {
        for (int waited = 0; waited < 20000; waited += 10)
        {
            if (file.getSize() >= (juce::int64) (480 * 2 * sizeof (float)))
                return true;

            if (! isRecording())
                return false;

            juce::Thread::sleep (10);
        }

        return false;
    }

    // The interleaved stereo frames recorded so far.
    std::vector<float> getFrames() const
    {
        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        std::vector<float> frames (bytes.getSize() / (2 * sizeof (float)) * 2);
        std::memcpy (frames.data(), bytes.getData(), frames.size() * sizeof (float));
        return frames;
    }

private:
    juce::File file;
    juce::ChildProcess process;
    bool started = false;

    JUCE_DECLARE_NON_COPYABLE (MonitorRecorder)
};

// A PulseAudio server of this test's own, like the one ctest starts (a float32 48 kHz null sink
// as the default sink), which the test may stop and start again at the same address. While it
// lives, this process and the programs it starts use it. script is pulse-test-server.sh.
class PrivatePulseServer
{
public:
    PrivatePulseServer (const juce::File& script, const juce::File& parent)
        : serverScript (script), folder (parent.getChildFile ("pulse-server")),
          config ("PULSE_CLIENTCONFIG", folder.getChildFile ("client.conf").getFullPathName())
    {
    }

    ~PrivatePulseServer() { stop(); }

    bool start() { return run ("start"); }
    bool stop() { return run ("stop"); }

private:
    bool run (const char* action) const
    {
        juce::ChildProcess process;

        if (! process.start (juce::StringArray { "bash", serverScript.getFullPathName(), action, folder.getFullPathName() }))
            return false;

        process.readAllProcessOutput();
        return process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
    }

    juce::File serverScript, folder;
    ScopedEnvironment config;

    JUCE_DECLARE_NON_COPYABLE (PrivatePulseServer)
};

// The index of the server's playback stream when it has exactly one, or -1.
inline int onlyPlaybackStream()
{
    juce::ChildProcess pactl;

    if (! pactl.start (juce::StringArray { "pactl", "list", "short", "sink-inputs" }))
        return -1;

    const auto lines = juce::StringArray::fromLines (pactl.readAllProcessOutput().trim());
    pactl.waitForProcessToFinish (5000);
    return lines.size() == 1 && lines[0].isNotEmpty() ? lines[0].getIntValue() : -1;
}

// The playback streams of this process on the test server (pactl's sink inputs with its pid), or
// -1 when pactl cannot be asked.
inline int ownPlaybackStreams()
{
    juce::ChildProcess pactl;

    if (! pactl.start (juce::StringArray { "pactl", "list", "sink-inputs" }))
        return -1;

    const auto listing = pactl.readAllProcessOutput();
    pactl.waitForProcessToFinish (5000);
    const auto pid = "application.process.id = \"" + juce::String ((int) ::getpid()) + "\"";
    int count = 0;

    for (const auto& line : juce::StringArray::fromLines (listing))
        count += line.trim() == pid ? 1 : 0;

    return count;
}

// Sets the test server's default sink's volume (pactl's form: "50%") and mute for as long as it
// lives; full and unmuted again afterwards.
class ScopedSinkVolume
{
public:
    ScopedSinkVolume (const char* volume, bool mute)
    {
        run ({ "set-sink-volume", "@DEFAULT_SINK@", volume });
        run ({ "set-sink-mute", "@DEFAULT_SINK@", mute ? "1" : "0" });
    }

    ~ScopedSinkVolume()
    {
        run ({ "set-sink-volume", "@DEFAULT_SINK@", "100%" });
        run ({ "set-sink-mute", "@DEFAULT_SINK@", "0" });
    }

    // One step at a time, as a user takes it.
    static void setVolume (const char* volume) { run ({ "set-sink-volume", "@DEFAULT_SINK@", volume }); }
    static void setMute (bool mute) { run ({ "set-sink-mute", "@DEFAULT_SINK@", mute ? "1" : "0" }); }

private:
    static void run (juce::StringArray arguments)
    {
        arguments.insert (0, "pactl");
        juce::ChildProcess pactl;

        if (pactl.start (arguments))
            pactl.waitForProcessToFinish (10000);
    }

    JUCE_DECLARE_NON_COPYABLE (ScopedSinkVolume)
};

// Points PULSE_SERVER at a socket where no server listens, for as long as it lives.
class ScopedAbsentServer
{
public:
    explicit ScopedAbsentServer (const juce::File& folder)
        : server ("PULSE_SERVER", "unix:" + folder.getChildFile ("no-server-here").getFullPathName())
    {
    }

private:
    ScopedEnvironment server;
};

// The PulseAudio client configuration that ctest points these tests at (PULSE_CLIENTCONFIG).
inline juce::File getTestClientConfig()
{
    return juce::File (juce::SystemStats::getEnvironmentVariable ("PULSE_CLIENTCONFIG", {}));
}

// The socket path of the test server, from its client configuration.
inline juce::String getTestServerSocketPath()
{
    for (const auto& line : juce::StringArray::fromLines (getTestClientConfig().loadFileAsString()))
        if (line.trim().startsWith ("default-server"))
            return line.fromFirstOccurrenceOf ("unix:", false, false).trim();

    return {};
}

// The test server reached through a relay that holds the first connection until release(): a
// server that is slow to answer the first client. While it lives, this process's clients (the
// capture, ALSA's pulse device) use it; they share no memory with the server, since the relay
// passes no descriptors.
class SlowTestServer
{
public:
    explicit SlowTestServer (const juce::File& folder)
        : proxy (folder.getChildFile ("slow-server"), getTestServerSocketPath()),
          config (writeConfig (folder.getChildFile ("slow-client.conf"), proxy.getAddress())),
          configVariable ("PULSE_CLIENTCONFIG", config.getFullPathName())
    {
    }

    void release() { proxy.release(); }
    bool isListening() const { return proxy.isListening(); }
    int getConnectionsAccepted() const { return proxy.getConnectionsAccepted(); }

private:
    static juce::File writeConfig (const juce::File& file, const juce::String& address)
    {
        juce::StringArray lines;

        for (const auto& line : juce::StringArray::fromLines (getTestClientConfig().loadFileAsString()))
            if (line.isNotEmpty() && ! line.trim().startsWith ("default-server"))
                lines.add (line);

        lines.add ("default-server = " + address);
        lines.add ("enable-shm = no");
        file.replaceWithText (lines.joinIntoString ("\n") + "\n");
        return file;
    }

    DelayingSocketProxy proxy;
    juce::File config;
    ScopedEnvironment configVariable;
};
} // namespace orbantis::test
