// The time one figure takes to draw at the job's default size (1800 × 900) and at twice that
// (3600 × 1800, `scale` 2), for each of the figure kinds 0 to 11, dark and light, on a filled
// record: a 2 s generated event as the dry source, two processed copies and three plug-in
// captions. The PNG encoding is not included. As in the application, the framework's GUI side
// is initialised (without it, text is drawn through a slower path).
#include "FilledFigureRecord.h"

#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include <benchmark/benchmark.h>

namespace
{
using orbantis::audio_doctor::AudioDoctorFigureRenderer;

void renderFigure (benchmark::State& state)
{
    const auto data = orbantis::test::makeFilledFigureData (static_cast<int> (state.range (0)));
    const bool dark = state.range (1) != 0;
    const auto scale = static_cast<int> (state.range (2));

    for (auto _ : state)
        benchmark::DoNotOptimize (AudioDoctorFigureRenderer::renderImage (data, dark, 1800 * scale, 900 * scale, false, false));
}

BENCHMARK (renderFigure)
    ->ArgNames ({ "kind", "dark", "scale" })
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, 11, 1), { 1, 0 }, { 1, 2 } })
    ->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;

    // The sources are analysed once, before any timing starts.
    orbantis::test::FilledFigureSources::get();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
