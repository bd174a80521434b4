// The denoiser with the real DeepFilterNet3 models: its real-time factor (seconds of work per
// second of audio and channel; goal 0.05) on one and on four runtime threads, in wall-clock and
// in CPU time, the peak memory a call adds (the result, and beyond it only what one chunk needs)
// and what it leaves behind, for the chunk length the Audio Lab uses and for others.
#include "audio_lab/DeepFilterProcessor.h"

#include "BenchmarkSignals.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <fstream>

#include <malloc.h>

namespace
{
using orbantis::bench::residentMb;

double processCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
}

// Arguments: seconds of audio, channels, runtime threads, sample rate, frames per chunk.
void denoise (benchmark::State& state)
{
    const auto seconds = static_cast<int> (state.range (0));
    const auto channels = static_cast<int> (state.range (1));
    const auto rate = static_cast<double> (state.range (3));
    orbantis::DeepFilterProcessor processor (static_cast<int> (state.range (2)), orbantis::platform::OnnxRuntimeLibrary::getDefaultLocation(),
                                             static_cast<int> (state.range (4)));

    if (! processor.initialize (juce::File (ORBANTIS_DENOISER_MODELS_DIR)))
    {
        state.SkipWithError (processor.getInitializeError().toRawUTF8());
        return;
    }

    const auto recording = orbantis::bench::makeNoisyRecording (rate, seconds, channels);
    std::atomic<float> progress;

    // What the call adds at its peak: the result, the work buffers and the runtime's own.
    ::malloc_trim (0);
    const double before = residentMb ("VmRSS:");
    std::ofstream ("/proc/self/clear_refs") << "5";
    const double cpuBefore = processCpuSeconds();

    for (auto _ : state)
    {
        auto denoised = processor.process (recording, rate, progress);
        benchmark::DoNotOptimize (denoised.getReadPointer (0));
    }

    state.counters["cpu_rtf"] = (processCpuSeconds() - cpuBefore) / static_cast<double> (state.iterations() * seconds * channels);

    ::malloc_trim (0);
    state.counters["kept_MB"] = residentMb ("VmRSS:") - before;

    state.counters["rtf"] = benchmark::Counter (seconds * channels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_MB"] = residentMb ("VmHWM:") - before;
    state.counters["process_peak_MB"] = residentMb ("VmHWM:");
    state.counters["audio_MB"] = recording.getNumChannels() * recording.getNumSamples() * sizeof (float) / (1024.0 * 1024.0);
}
} // namespace

BENCHMARK (denoise)
    ->ArgNames ({ "seconds", "channels", "threads", "rate", "chunk" })
    ->ArgsProduct ({ { 10, 60 }, { 1, 2 }, { 1, 4 }, { 48000 }, { orbantis::DeepFilterProcessor::kChunkFrames } })
    ->Unit (benchmark::kSecond)
    ->UseRealTime()
    ->Iterations (1);

// Peak memory of a long recording, the resampling of another rate, and other chunk lengths.
BENCHMARK (denoise)
    ->ArgNames ({ "seconds", "channels", "threads", "rate", "chunk" })
    ->Args ({ 60, 2, 1, 44100, orbantis::DeepFilterProcessor::kChunkFrames })
    ->Args ({ 600, 1, 1, 48000, orbantis::DeepFilterProcessor::kChunkFrames })
    ->Args ({ 600, 2, 1, 44100, orbantis::DeepFilterProcessor::kChunkFrames })
    ->ArgsProduct ({ { 60 }, { 1 }, { 1 }, { 48000 }, { 25, 50, 100, 200, 500, 1000 } })
    ->Unit (benchmark::kSecond)
    ->UseRealTime()
    ->Iterations (1);
