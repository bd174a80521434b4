// The time one figure takes to draw at the job's default size (1800 × 900), for each of the
// figure kinds 0 to 11, dark and light, on a filled record: a 2 s generated event as the dry
// source, two processed copies and three plug-in captions. The PNG encoding is not included.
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

    for (auto _ : state)
        benchmark::DoNotOptimize (AudioDoctorFigureRenderer::renderImage (data, dark, 1800, 900, false, false));
}

BENCHMARK (renderFigure)
    ->ArgNames ({ "kind", "dark" })
    ->ArgsProduct ({ benchmark::CreateDenseRange (0, 11, 1), { 1, 0 } })
    ->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    // The sources are analysed once, before any timing starts.
    orbantis::test::FilledFigureSources::get();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
