// How the layer-fit analysis of three stems, and the writing of its four CSV files, grow
// with the length of the stems. Both should stay linear: one set of transforms per frame,
// a cross-band step that is linear in the frame count, and a face table that finds each
// cell's partner beside it.
#include "audio_doctor/engine/LayerFitFusionAnalysis.h"
#include "audio_doctor/engine/LayerFitFusionCsv.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using namespace orbantis::audio_doctor;

constexpr double kRate = 48000.0;

// Mono stems: a low tone, a mid tone with noise, and decaying noise bursts.
std::array<Asset, 3> makeStems (int seconds)
{
    const int numSamples = seconds * static_cast<int> (kRate);
    std::array<Asset, 3> stems;
    juce::Random random (99);

    for (auto& stem : stems)
    {
        stem.sampleRate = kRate;
        stem.buffer.setSize (1, numSamples);
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const double t = i / kRate;
        const auto noise = 2.0f * random.nextFloat() - 1.0f;
        stems[0].buffer.setSample (0, i, static_cast<float> (0.5 * std::sin (juce::MathConstants<double>::twoPi * 80.0 * t)));
        stems[1].buffer.setSample (0, i, static_cast<float> (0.2 * std::sin (juce::MathConstants<double>::twoPi * 900.0 * t)) + 0.05f * noise);
        stems[2].buffer.setSample (0, i, static_cast<float> (std::exp (-10.0 * std::fmod (t, 0.5))) * 0.3f * noise);
    }

    return stems;
}

void layerFitAnalysisOfThreeStems (benchmark::State& state)
{
    const auto stems = makeStems (static_cast<int> (state.range (0)));

    for (auto _ : state)
    {
        auto analysis = computeLayerFitFusionAnalysis ({ &stems[0], &stems[1], &stems[2] }, nullptr, {});
        benchmark::DoNotOptimize (analysis.cells.data());
    }

    state.SetComplexityN (state.range (0));
    state.counters["audioSeconds"] = benchmark::Counter (static_cast<double> (state.iterations()) * static_cast<double> (state.range (0)),
                                                         benchmark::Counter::kIsRate);
}

void layerFitCsvFilesOfThreeStems (benchmark::State& state)
{
    const auto stems = makeStems (static_cast<int> (state.range (0)));
    const juce::TemporaryFile folder;
    folder.getFile().createDirectory();

    MaskingFusionSettings settings;
    settings.figureType = "dodecahedron_crystal";

    for (auto _ : state)
    {
        juce::Array<juce::var> written;
        juce::String error;

        if (! writeLayerFitFusionCsv (folder.getFile(), "bench", { &stems[0], &stems[1], &stems[2] }, nullptr, settings, written, error))
            state.SkipWithError (error.toRawUTF8());
    }

    folder.getFile().deleteRecursively();
    state.SetComplexityN (state.range (0));
}
} // namespace

BENCHMARK (layerFitAnalysisOfThreeStems)->ArgName ("seconds")->Arg (10)->Arg (60)->Arg (600)->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);
BENCHMARK (layerFitCsvFilesOfThreeStems)->ArgName ("seconds")->Arg (10)->Arg (60)->Arg (600)->Unit (benchmark::kMillisecond)->Complexity (benchmark::oN);
