// How the full analysis of one asset grows with the length of its audio. Every analysis
// step is capped or linear, so the time per second of audio should stay about constant.
#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/SpatialHeatmapAnalysis.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr double kRate = 48000.0;

// Stereo: a steady 220 Hz tone under noise bursts that decay every half second.
orbantis::audio_doctor::Asset makeStereoAsset (int seconds)
{
    const int numSamples = seconds * static_cast<int> (kRate);
    orbantis::audio_doctor::Asset asset;
    asset.sampleRate = kRate;
    asset.buffer.setSize (2, numSamples);
    juce::Random random (1234);

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / kRate;
        const double burst = std::exp (-12.0 * std::fmod (t, 0.5));
        const auto tone = static_cast<float> (0.2 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t));
        asset.buffer.setSample (0, i, tone + static_cast<float> (burst) * 0.5f * (2.0f * random.nextFloat() - 1.0f));
        asset.buffer.setSample (1, i, tone + static_cast<float> (burst) * 0.5f * (2.0f * random.nextFloat() - 1.0f));
    }

    return asset;
}

void refreshAnalysisOfStereo48k (benchmark::State& state)
{
    auto asset = makeStereoAsset (static_cast<int> (state.range (0)));

    for (auto _ : state)
    {
        orbantis::audio_doctor::refreshAnalysis (asset);
        benchmark::DoNotOptimize (asset.spectrum.data());
    }

    state.SetComplexityN (state.range (0));
    // Seconds of audio analysed per second of work.
    state.counters["audioSeconds"] = benchmark::Counter (static_cast<double> (state.iterations()) * static_cast<double> (state.range (0)),
                                                         benchmark::Counter::kIsRate);
}

// The first analysis of an asset: no images of an earlier one to write over.
void firstAnalysisOfStereo48k (benchmark::State& state)
{
    const auto asset = makeStereoAsset (static_cast<int> (state.range (0)));

    for (auto _ : state)
    {
        state.PauseTiming();
        auto fresh = asset;
        state.ResumeTiming();
        orbantis::audio_doctor::refreshAnalysis (fresh);
        benchmark::DoNotOptimize (fresh.spectrum.data());
        state.PauseTiming();
        fresh = {};
        state.ResumeTiming();
    }
}

// Its largest step alone: the stereo-width heat map.
void spatialHeatmapOfStereo48k (benchmark::State& state)
{
    const auto asset = makeStereoAsset (static_cast<int> (state.range (0)));

    for (auto _ : state)
    {
        auto heatmap = orbantis::audio_doctor::computeSpatialHeatmapAnalysis (asset.buffer, asset.sampleRate);
        benchmark::DoNotOptimize (heatmap.cells.data());
    }
}
} // namespace

BENCHMARK (refreshAnalysisOfStereo48k)->ArgName ("seconds")->Arg (10)->Arg (60)->Arg (600)->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);
BENCHMARK (firstAnalysisOfStereo48k)->ArgName ("seconds")->Arg (10)->Unit (benchmark::kMillisecond);
BENCHMARK (spatialHeatmapOfStereo48k)->ArgName ("seconds")->Arg (10)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
