// The system-audio capture alone, for bench/app/capture-cpu.sh: runs the tap at 48 kHz for the
// given seconds and prints its process's CPU time (user + system, all threads) and the context
// switches its threads made, as one line "cpu_seconds=<s> switches=<n> frames=<n>". With "own"
// a preview stream of this process plays (zeros, as an open preview device between sounds), which
// the tap takes out of what it records.
#include "platform/PreviewPlaybackStream.h"
#include "platform/SystemAudioTap.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>
#include <algorithm>

#include <sys/resource.h>

namespace
{
double cpuSeconds (const rusage& usage)
{
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec / 1.0e6 + (double) usage.ru_stime.tv_sec
           + (double) usage.ru_stime.tv_usec / 1.0e6;
}

// Plays zeros, as an open preview device between sounds.
struct SilentCallback final : juce::AudioIODeviceCallback
{
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int channel = 0; channel < numOutputs; ++channel)
            std::fill (outputs[channel], outputs[channel] + numSamples, 0.0f);
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};
} // namespace

int main (int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof (argv[1]) : 30.0;
    const bool own = argc > 2 && std::strcmp (argv[2], "own") == 0;

    std::atomic<long long> frames { 0 };
    orbantis::platform::SystemAudioTap tap;
    tap.onFrames = [&frames] (const float*, int numFrames) { frames += numFrames; };
    orbantis::platform::SystemAudioTap::StartFailure failure;

    if (! tap.start (48000.0, failure))
    {
        std::fprintf (stderr, "the capture did not start: %s (%s)\n", failure.step.toRawUTF8(), failure.description.toRawUTF8());
        return 1;
    }

    SilentCallback silence;
    std::unique_ptr<orbantis::platform::PreviewPlaybackStream> stream;

    if (own)
    {
        stream = std::make_unique<orbantis::platform::PreviewPlaybackStream>();

        if (const auto error = stream->open ({}, 3, 0.0, 2048); error.isNotEmpty())
        {
            std::fprintf (stderr, "the preview stream did not open: %s\n", error.toRawUTF8());
            return 1;
        }

        stream->start (&silence);
    }

    // Settles, then measures.
    std::this_thread::sleep_for (std::chrono::seconds (3));
    rusage before {}, after {};
    getrusage (RUSAGE_SELF, &before);
    const auto framesBefore = frames.load();
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    getrusage (RUSAGE_SELF, &after);
    const auto switches = (after.ru_nvcsw + after.ru_nivcsw) - (before.ru_nvcsw + before.ru_nivcsw);
    std::printf ("cpu_seconds=%.3f switches=%ld frames=%lld own_streams=%d\n", cpuSeconds (after) - cpuSeconds (before), switches,
                 frames.load() - framesBefore, tap.getNumOwnStreams());
    stream.reset();
    tap.stop();
    return 0;
}
