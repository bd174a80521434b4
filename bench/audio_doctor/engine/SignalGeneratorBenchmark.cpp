// Generating one minute of each test signal at 48 kHz, analysis included, as the
// generator dialog and batch jobs do it. The composite events evaluate up to 128 sines
// per sample, and the charge-shot-tail event synthesises three parts before its analysis.
#include "audio_doctor/engine/SignalGenerators.h"

#include <benchmark/benchmark.h>

#include <iterator>

namespace
{
constexpr double kSeconds = 60.0;

const char* const kTypes[] = { "impulse", "click", "transient_burst", "sweep", "white_noise", "pink_noise", "sine",
                               "harmonic_series", "band_limited_noise", "charge_riser", "shot_impact", "tail_decay",
                               "cst_event", "harmonic_fusion_test" };

void generateOneMinute (benchmark::State& state)
{
    orbantis::audio_doctor::GeneratedSignalSpec spec;
    spec.type = kTypes[state.range (0)];
    spec.seconds = kSeconds;
    state.SetLabel (spec.type.toStdString());

    for (auto _ : state)
    {
        auto asset = orbantis::audio_doctor::makeGeneratedSignalAsset (spec);
        benchmark::DoNotOptimize (asset.buffer.getReadPointer (0));
    }

    // Seconds of signal generated per second of work.
    state.counters["audioSeconds"] = benchmark::Counter (static_cast<double> (state.iterations()) * kSeconds, benchmark::Counter::kIsRate);
}
} // namespace

// The folder's benchmark executable takes its main() from RefreshAnalysisBenchmark.cpp.
BENCHMARK (generateOneMinute)->DenseRange (0, static_cast<int> (std::size (kTypes)) - 1)->ArgName ("type")->Unit (benchmark::kMillisecond);
