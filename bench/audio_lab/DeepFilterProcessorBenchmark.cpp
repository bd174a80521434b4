// The denoiser with the real DeepFilterNet3 models on 48 kHz audio: its real-time factor (seconds
// of work per second of audio; target 0.1, goal 0.05) on one and on four runtime threads, and the
// peak memory of a call, which should grow no faster than the audio itself.
#include "audio_lab/DeepFilterProcessor.h"

#include "BenchmarkSignals.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <string>

#include <malloc.h>

namespace
{
constexpr double kRate = 48000.0;

// Resident memory in MB: now (VmRSS) or at the peak since the last reset (VmHWM).
double residentMb (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return std::stod (line.substr (std::strlen (field))) / 1024.0;

    return 0.0;
}

// Arguments: seconds of audio, channels, runtime threads.
void denoise48k (benchmark::State& state)
{
    const auto seconds = static_cast<int> (state.range (0));
    const auto channels = static_cast<int> (state.range (1));
    orbantis::DeepFilterProcessor processor (static_cast<int> (state.range (2)));

    if (! processor.initialize (juce::File (ORBANTIS_DENOISER_MODELS_DIR)))
    {
        state.SkipWithError (processor.getInitializeError().toRawUTF8());
        return;
    }

    const auto recording = orbantis::bench::makeNoisyRecording (kRate, seconds, channels);
    std::atomic<float> progress;

    // What the call adds at its peak: the result, the work buffers and the runtime's own.
    ::malloc_trim (0);
    const double before = residentMb ("VmRSS:");
    std::ofstream ("/proc/self/clear_refs") << "5";

    for (auto _ : state)
    {
        auto denoised = processor.process (recording, kRate, progress);
        benchmark::DoNotOptimize (denoised.getReadPointer (0));
    }

    state.counters["rtf"] = benchmark::Counter (seconds * channels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_MB"] = residentMb ("VmHWM:") - before;
    state.counters["audio_MB"] = recording.getNumChannels() * recording.getNumSamples() * sizeof (float) / (1024.0 * 1024.0);
}
} // namespace

BENCHMARK (denoise48k)
    ->ArgNames ({ "seconds", "channels", "threads" })
    ->ArgsProduct ({ { 10, 60 }, { 1, 2 }, { 1, 4 } })
    ->Unit (benchmark::kSecond)
    ->UseRealTime()
    ->Iterations (1);

// Peak memory of a long recording.
BENCHMARK (denoise48k)
    ->ArgNames ({ "seconds", "channels", "threads" })
    ->Args ({ 600, 1, 4 })
    ->Args ({ 600, 2, 4 })
    ->Unit (benchmark::kSecond)
    ->UseRealTime()
    ->Iterations (1);
