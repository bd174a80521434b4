// Room tone from 48 kHz recordings of 10, 60 and 600 s: the analysis (silence search, averaged
// spectrum, level) and the synthesis of as many seconds of room tone. Both should grow linearly.
#include "audio_lab/RoomToneExtractor.h"

#include "BenchmarkSignals.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double kRate = 48000.0;

void roomToneAnalysis (benchmark::State& state)
{
    // Built outside the timed loop. The voice sounds only from 4 to 8 s of each 8 s cycle, so the
    // 10 s input has 6 s of plain noise (0-4 and 8-10 s) for the silence search to find.
    const auto recording = orbantis::bench::makeNoisyRecording (kRate, static_cast<int> (state.range (0)), 1);

    for (auto _ : state)
    {
        // A new extractor each pass, so its construction is timed too and no pass inherits state
        // from the last.
        orbantis::RoomToneExtractor extractor;
        // Must come first: the spectrum and the level are both taken over these segments.
        const auto segments = extractor.detectSilentSegments (recording);
        auto spectrum = extractor.averageNoiseSpectrum (recording, segments);
        benchmark::DoNotOptimize (orbantis::RoomToneExtractor::measureSegmentLevel (recording, segments));
        benchmark::DoNotOptimize (spectrum.data());
    }

    // N is in seconds, so the fitted linear coefficient is time per second of audio.
    state.SetComplexityN (state.range (0));
}

void roomToneSynthesis (benchmark::State& state)
{
    const auto seconds = static_cast<double> (state.range (0));
    // A flat spectrum stands in for a measured one, keeping the analysis out of this timing.
    const std::vector<float> spectrum (orbantis::RoomToneExtractor::kSpectrumBins, 1.0f);

    for (auto _ : state)
    {
        auto roomTone = orbantis::RoomToneExtractor().synthesise (spectrum, 0.01f, kRate, seconds, 1);
        benchmark::DoNotOptimize (roomTone.getReadPointer (0));
    }

    state.SetComplexityN (state.range (0));
}
} // namespace

BENCHMARK (roomToneAnalysis)->ArgName ("seconds")->Arg (10)->Arg (60)->Arg (600)->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);
BENCHMARK (roomToneSynthesis)->ArgName ("seconds")->Arg (10)->Arg (60)->Arg (600)->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);

BENCHMARK_MAIN();
