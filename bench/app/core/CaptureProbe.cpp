// The system-audio capture alone, for bench/app/capture-cpu.sh: runs the tap at 48 kHz for the
// given seconds and prints its process's CPU time (user + system, all threads) and the context
// switches its threads made, as one line "cpu_seconds=<s> switches=<n> frames=<n>". With "own"
// a stream of this process plays (zeros, as an open preview device between sounds), announced
// to the tap as the workbench announces its previews.
#include "platform/SystemAudioTap.h"

#include <pulse/simple.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace
{
double cpuSeconds (const rusage& usage)
{
    return (double) usage.ru_utime.tv_sec + (double) usage.ru_utime.tv_usec / 1.0e6 + (double) usage.ru_stime.tv_sec
           + (double) usage.ru_stime.tv_usec / 1.0e6;
}

// A playback stream of this process writing zeros in 10 ms blocks until stopped.
class SilentStream
{
public:
    SilentStream()
    {
        const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, 48000, 2 };
        int error = 0;
        stream = pa_simple_new (nullptr, "ORBANTIS probe", PA_STREAM_PLAYBACK, nullptr, "own stream", &spec, nullptr, nullptr, &error);

        if (stream != nullptr)
            writer = std::thread ([this]
            {
                std::vector<float> block (480 * 2, 0.0f);
                int writeError = 0;

                while (! done.load() && pa_simple_write (stream, block.data(), block.size() * sizeof (float), &writeError) >= 0)
                {
                }
            });
    }

    ~SilentStream()
    {
        done.store (true);

        if (writer.joinable())
            writer.join();

        if (stream != nullptr)
            pa_simple_free (stream);
    }

private:
    pa_simple* stream = nullptr;
    std::atomic<bool> done { false };
    std::thread writer;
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

    std::unique_ptr<orbantis::platform::OwnPlaybackNotice> notice;
    std::unique_ptr<SilentStream> stream;

    if (own)
    {
        notice = std::make_unique<orbantis::platform::OwnPlaybackNotice>();
        stream = std::make_unique<SilentStream>();
    }

    // Settles, then measures.
    std::this_thread::sleep_for (std::chrono::seconds (3));
    rusage before {}, after {};
    getrusage (RUSAGE_SELF, &before);
    const auto framesBefore = frames.load();
    std::this_thread::sleep_for (std::chrono::duration<double> (seconds));
    getrusage (RUSAGE_SELF, &after);
    const auto switches = (after.ru_nvcsw + after.ru_nivcsw) - (before.ru_nvcsw + before.ru_nivcsw);
    std::printf ("cpu_seconds=%.3f switches=%ld frames=%lld monitored=%d\n", cpuSeconds (after) - cpuSeconds (before), switches,
                 frames.load() - framesBefore, tap.getNumMonitoredStreams());
    stream.reset();
    notice.reset();
    tap.stop();
    return 0;
}
