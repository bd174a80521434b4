// The capture beside many short programs, for bench/app/capture-series.sh: records the default
// sink's monitor with the system-audio tap (at the sink's rate) while previews of this process
// play through PreviewPlaybackStream, opened for each preview and closed once it has played out
// (as the workbench's and the Audio Lab's previews do), and while short programs (paplay of the
// given files) start and end around each preview's start and stop: one ending just as the
// preview's stream is made, one starting just before it, one just after, one while it sounds,
// one ending around its stop and one starting after it. Previews take turns: noise, speech (a
// file given) and a sine; every other one is stopped early with a short fade.
//
//   orbantis_capture_series <out folder> <sink rate> <programs folder> <first> <count> <seed>
//                           <speech.f32> [<other sink> <long.wav>]
//
// Programs are <programs folder>/p<NNNN>.wav, first … first + count − 1. With another sink
// named, a long program plays at the end and the default sink is switched to that sink and back.
// Writes into the out folder: capture.f32 (what the tap delivered, interleaved stereo float),
// preview-<k>.f32 (what each preview rendered after the stream's lead-in), events.tsv (what
// happened when: the tap's position, the steady clock in microseconds) and prints a summary.
#include "platform/PreviewOutputDrain.h"
#include "platform/PreviewPlaybackStream.h"
#include "platform/SystemAudioTap.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

long long microsecondsNow()
{
    return std::chrono::duration_cast<std::chrono::microseconds> (Clock::now().time_since_epoch()).count();
}

void sleepUntilMicroseconds (long long when)
{
    const auto now = microsecondsNow();

    if (when > now)
        std::this_thread::sleep_for (std::chrono::microseconds (when - now));
}

// Plays one preview's frames, then silence; a stop asked for fades it out over 10 ms. Keeps
// every frame it renders (room for the longest preview and its play-out).
struct SeriesSource final : juce::AudioIODeviceCallback
{
    SeriesSource() { rendered.reserve (1 << 22); }

    void prepare (const std::vector<float>* signalToPlay, double sampleRate)
    {
        signal = signalToPlay;
        position = 0;
        fadeFrames = (int) (0.01 * sampleRate);
        fadeLeft = -1;
        stopAsked.store (false);
        finished.store (false);
        rendered.clear();
    }

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        const auto frames = signal != nullptr ? (std::int64_t) signal->size() / 2 : 0;

        if (stopAsked.load() && fadeLeft < 0)
            fadeLeft = fadeFrames;

        for (int i = 0; i < numSamples; ++i)
        {
            float gain = 1.0f;

            if (fadeLeft >= 0)
            {
                gain = fadeLeft > 0 ? (float) fadeLeft / (float) fadeFrames : 0.0f;
                fadeLeft = std::max (0, fadeLeft - 1);
            }

            const bool sounding = position < frames && gain > 0.0f;

            for (int channel = 0; channel < numOutputs && channel < 2; ++channel)
                outputs[channel][i] = sounding ? gain * (*signal)[(size_t) (position * 2 + channel)] : 0.0f;

            if (rendered.size() + 2 <= rendered.capacity())
            {
                rendered.push_back (outputs[0][i]);
                rendered.push_back (numOutputs > 1 ? outputs[1][i] : outputs[0][i]);
            }

            if (sounding)
                ++position;
            else
                finished.store (true);
        }
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}

    const std::vector<float>* signal = nullptr;
    std::int64_t position = 0;
    int fadeFrames = 480, fadeLeft = -1;
    std::atomic<bool> stopAsked { false }, finished { false };
    std::vector<float> rendered;
};

// Starts programs (paplay, pactl) without waiting for them; reaps them as they end.
class Programs
{
public:
    ~Programs() { waitAll(); }

    bool spawn (const std::vector<std::string>& arguments)
    {
        std::vector<char*> argv;

        for (const auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));

        argv.push_back (nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const auto result = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy (&actions);

        if (result != 0)
            return false;

        running.push_back (pid);
        return true;
    }

    // Reaps the ones that ended; counts those that failed.
    void reap()
    {
        std::erase_if (running, [this] (pid_t pid)
        {
            int status = 0;

            if (::waitpid (pid, &status, WNOHANG) != pid)
                return false;

            if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
                ++failed;

            return true;
        });
    }

    void waitAll()
    {
        for (auto pid : running)
        {
            int status = 0;

            if (::waitpid (pid, &status, 0) == pid && (! WIFEXITED (status) || WEXITSTATUS (status) != 0))
                ++failed;
        }

        running.clear();
    }

    int failed = 0;

private:
    std::vector<pid_t> running;
};

std::vector<float> readFloats (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::vector<float> values;
    float value = 0.0f;

    while (in.read (reinterpret_cast<char*> (&value), sizeof value))
        values.push_back (value);

    return values;
}

bool writeFloats (const std::string& path, const float* data, std::size_t count)
{
    std::FILE* file = std::fopen (path.c_str(), "wb");

    if (file == nullptr)
        return false;

    const bool whole = std::fwrite (data, sizeof (float), count, file) == count;
    return std::fclose (file) == 0 && whole;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 8)
    {
        std::fprintf (stderr, "usage: %s <out> <sink rate> <programs> <first> <count> <seed> <speech.f32> [<other sink> <long.wav>]\n",
                      argv[0]);
        return 2;
    }

    const std::string out = argv[1];
    const double rate = std::atof (argv[2]);
    const std::string programsFolder = argv[3];
    const int first = std::atoi (argv[4]);
    const int count = std::atoi (argv[5]);
    std::mt19937 random ((unsigned) std::atoi (argv[6]));
    const std::string speechPath = argv[7];
    const std::string otherSink = argc > 9 ? argv[8] : "";
    const std::string longProgram = argc > 9 ? argv[9] : "";

    const auto uniform = [&random] (double low, double high) { return std::uniform_real_distribution<double> (low, high) (random); };

    // The previews' sounds: noise, speech, a sine (1 s each but the speech; 5 ms fades).
    std::vector<std::vector<float>> sounds (3);
    {
        const auto frames = (std::size_t) rate;
        const auto fade = (std::size_t) (0.005 * rate);
        std::normal_distribution<float> gauss (0.0f, 0.08f);
        sounds[0].resize (frames * 2);
        sounds[2].resize (frames * 2);

        for (std::size_t i = 0; i < frames; ++i)
        {
            const float edge = (float) std::min ({ (std::size_t) fade, i, frames - 1 - i }) / (float) fade;
            sounds[0][i * 2] = edge * std::clamp (gauss (random), -0.3f, 0.3f);
            sounds[0][i * 2 + 1] = edge * std::clamp (gauss (random), -0.3f, 0.3f);
            sounds[2][i * 2] = sounds[2][i * 2 + 1] = edge * 0.25f * (float) std::sin (2.0 * M_PI * 440.0 * (double) i / rate);
        }

        sounds[1] = readFloats (speechPath);

        if (sounds[1].size() < 2)
        {
            std::fprintf (stderr, "no speech at %s\n", speechPath.c_str());
            return 2;
        }
    }

    // The tap: every frame it delivers, kept; what it says, with the position it had reached.
    const auto longestSeconds = count / 6.0 * 3.6 + 40.0;
    std::vector<float> captured ((std::size_t) (longestSeconds * rate) * 2);
    std::atomic<std::int64_t> delivered { 0 };
    std::atomic<long long> firstFrameAt { 0 };
    std::mutex saidMutex;
    std::vector<std::string> events;

    const auto note = [&] (const std::string& kind, const std::string& detail)
    {
        const std::lock_guard<std::mutex> lock (saidMutex);
        events.push_back (kind + "\t" + std::to_string (microsecondsNow()) + "\t" + std::to_string (delivered.load()) + "\t" + detail);
    };

    orbantis::platform::SystemAudioTap tap;
    tap.onFrames = [&] (const float* interleaved, int numFrames)
    {
        const auto at = delivered.load();

        if (at == 0)
            firstFrameAt.store (microsecondsNow());

        const auto room = std::max<std::int64_t> (0, (std::int64_t) captured.size() / 2 - at);
        const auto taken = std::min<std::int64_t> (room, numFrames);
        std::copy (interleaved, interleaved + taken * 2, captured.begin() + at * 2);
        delivered.store (at + numFrames);
    };
    tap.onDiagnostic = [&] (bool warning, const juce::String& line) { note (warning ? "warning" : "info", line.toStdString()); };
    tap.onOwnFramesLeftIn = [&] (std::int64_t frames) { note ("may_hold", std::to_string (frames)); };
    tap.onConnectionChanged = [&] (bool connected) { note ("connected", connected ? "1" : "0"); };

    orbantis::platform::SystemAudioTap::StartFailure failure;

    if (! tap.start (rate, failure))
    {
        std::fprintf (stderr, "the capture did not start: %s (%s)\n", failure.step.toRawUTF8(), failure.description.toRawUTF8());
        return 1;
    }

    if (std::lround (tap.getServerInfo().sinkSampleRate) != std::lround (rate))
        std::fprintf (stderr, "the default sink runs at %.0f Hz, not %.0f\n", tap.getServerInfo().sinkSampleRate, rate);

    const auto home = tap.getServerInfo().defaultSink.toStdString();
    Programs programs;
    struct Spawn
    {
        long long at;
        int program;
        std::string role;
    };
    std::vector<Spawn> pending;
    int nextProgram = first;
    const int last = first + count;

    const auto programPath = [&programsFolder] (int index)
    {
        char name[32];
        std::snprintf (name, sizeof name, "/p%04d.wav", index);
        return programsFolder + name;
    };

    const auto plan = [&] (long long at, const std::string& role)
    {
        if (nextProgram < last)
            pending.push_back ({ at, nextProgram++, role });
    };

    // Starts the programs due, until the moment given.
    const auto runUntil = [&] (long long until)
    {
        while (true)
        {
            std::sort (pending.begin(), pending.end(), [] (const Spawn& a, const Spawn& b) { return a.at < b.at; });
            const auto next = pending.empty() ? until : std::min (until, pending.front().at);
            sleepUntilMicroseconds (next);

            if (pending.empty() || pending.front().at > until)
                break;

            const auto spawn = pending.front();
            pending.erase (pending.begin());
            note ("program", std::to_string (spawn.program) + "\t" + spawn.role);

            if (! programs.spawn ({ "paplay", programPath (spawn.program) }))
                note ("program_failed", std::to_string (spawn.program));
        }

        programs.reap();
    };

    // One program alone first: the mark that lines the capture up with the sink's monitor.
    runUntil (microsecondsNow() + 500000);
    plan (microsecondsNow(), "mark");
    runUntil (microsecondsNow() + 1500000);

    SeriesSource source;
    orbantis::platform::PreviewOutputDrain drain (source);
    int previewCount = 0, openFailures = 0, notPlayedOut = 0;

    while (nextProgram < last)
    {
        const int kind = previewCount % 3;
        const bool early = (previewCount / 3) % 2 == 1;
        const auto openAt = microsecondsNow() + 800000;
        const auto length = (double) sounds[(size_t) kind].size() / 2.0 / rate;
        const auto soundAt = openAt + 200000;
        const auto stopAt = soundAt + (long long) (1.0e6 * (early ? uniform (0.25, length * 0.9) : length));

        plan (openAt - 620000 + (long long) (uniform (-0.10, 0.06) * 1.0e6), "ends_at_announce");
        plan (openAt - (long long) (uniform (0.0, 0.12) * 1.0e6), "starts_before");
        plan (openAt + (long long) (uniform (0.0, 0.25) * 1.0e6), "starts_after");
        plan (soundAt + (long long) (uniform (0.1, std::max (0.15, (double) (stopAt - soundAt) / 1.0e6)) * 1.0e6), "during");
        plan (stopAt - 600000 + (long long) (uniform (-0.1, 0.1) * 1.0e6), "ends_at_stop");
        plan (stopAt + (long long) (uniform (0.0, 0.35) * 1.0e6), "after_stop");
        runUntil (openAt);

        auto stream = std::make_unique<orbantis::platform::PreviewPlaybackStream>();
        source.prepare (&sounds[(size_t) kind], rate);
        note ("preview_open", std::to_string (previewCount) + "\t" + std::to_string (kind) + "\t" + (early ? "early" : "whole"));

        if (const auto error = stream->open ({}, 3, 0.0, orbantis::platform::PreviewOutputDevice::kBlockSamples); error.isNotEmpty())
        {
            note ("preview_failed", error.toStdString());
            ++openFailures;
            runUntil (stopAt);
            ++previewCount;
            continue;
        }

        stream->start (&drain);
        note ("preview_started", std::to_string (previewCount) + "\t" + std::to_string (stream->getCurrentSampleRate()));
        runUntil (stopAt);

        if (early)
            source.stopAsked.store (true);

        const auto giveUpAt = microsecondsNow() + 2000000;

        while (! source.finished.load() && microsecondsNow() < giveUpAt)
            runUntil (microsecondsNow() + 5000);

        note ("preview_stop", std::to_string (previewCount));
        const auto playOutEnd = microsecondsNow() + orbantis::platform::PreviewOutputDrain::kLongestPlayOutMs * 1000LL;

        while (! drain.hasPlayedOut() && microsecondsNow() < playOutEnd)
            runUntil (microsecondsNow() + 5000);

        if (! drain.hasPlayedOut())
            ++notPlayedOut;

        stream->stop();
        stream->close();
        stream.reset();
        note ("preview_closed", std::to_string (previewCount) + "\t" + std::to_string (source.rendered.size() / 2));

        if (! writeFloats (out + "/preview-" + std::to_string (previewCount) + ".f32", source.rendered.data(), source.rendered.size()))
            std::fprintf (stderr, "could not write preview %d\n", previewCount);

        ++previewCount;
    }

    runUntil (microsecondsNow() + 1200000);
    programs.waitAll();

    // The default sink switched to the other sink and back while a long program plays.
    if (! otherSink.empty())
    {
        note ("long_program", longProgram);
        programs.spawn ({ "paplay", longProgram });
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        note ("switch", otherSink);
        programs.spawn ({ "pactl", "set-default-sink", otherSink });
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        note ("switch", home);
        programs.spawn ({ "pactl", "set-default-sink", home });
        programs.waitAll();
        std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    }

    // Everything the tap still holds back comes within its longest wait.
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    note ("end", "");
    tap.stop();

    const auto frames = std::min<std::int64_t> (delivered.load(), (std::int64_t) captured.size() / 2);

    if (! writeFloats (out + "/capture.f32", captured.data(), (std::size_t) frames * 2))
    {
        std::fprintf (stderr, "could not write the capture\n");
        return 1;
    }

    {
        std::ofstream log (out + "/events.tsv");
        log << "first_frame\t" << firstFrameAt.load() << "\t0\t\n";

        for (const auto& line : events)
            log << line << "\n";
    }

    std::printf ("programs=%d previews=%d open_failures=%d not_played_out=%d program_failures=%d frames=%lld\n", count, previewCount,
                 openFailures, notPlayedOut, programs.failed, (long long) frames);
    return 0;
}
