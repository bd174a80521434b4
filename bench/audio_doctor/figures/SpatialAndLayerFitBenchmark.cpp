// The time the spatial figures (kinds 12 and 13) and the layer-fit figure (kind 14, in each
// of its five modes) take to draw at the job's default size (1800 × 900) and at twice that
// (3600 × 1800, `scale` 2), dark and light,
// on three generated stems of 6 s. The layer-fit figure runs its analysis, and in the
// spatial-image and time-frequency modes the auto bounce with its heat map, on every draw;
// both are included. The PNG encoding is not.
#include "audio_doctor/engine/SignalGenerators.h"
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace orbantis::audio_doctor;

constexpr double kStemSeconds = 6.0;
const std::array<const char*, 5> kModes { "critical_band_terrain", "terrain", "critical_band_crystal",
                                          "dodecahedron_crystal", "spatial_image" };

struct Stems
{
    std::array<Asset, 3> assets;

    static const Stems& get()
    {
        static const Stems stems = []
        {
            Stems s;
            const std::array<const char*, 3> types { "tail_decay", "charge_riser", "pink_noise" };

            for (size_t i = 0; i < types.size(); ++i)
            {
                GeneratedSignalSpec spec;
                spec.type = types[i];
                spec.seconds = kStemSeconds;
                spec.stereoWidth = 0.7;
                s.assets[i] = makeGeneratedSignalAsset (spec);
            }

            return s;
        }();

        return stems;
    }
};

FigureData makeFigure (int kind, const char* mode)
{
    const auto& stems = Stems::get().assets;
    FigureData data;
    data.kind = kind;
    data.viewToken = mode;
    data.dry = &stems[0];
    data.wetA = &stems[1];
    data.wetB = &stems[2];
    data.layerFitStems = { &stems[0], &stems[1], &stems[2] };
    data.layerFitMode = mode;
    data.bandHighlight = AudioDoctorFigureRenderer::makeDefaultBandHighlightConfig();
    return data;
}

void render (benchmark::State& state, const FigureData& data)
{
    const bool dark = state.range (0) != 0;
    const auto scale = static_cast<int> (state.range (1));

    for (auto _ : state)
        benchmark::DoNotOptimize (AudioDoctorFigureRenderer::renderImage (data, dark, 1800 * scale, 900 * scale, false, false));
}

void spatialEnergyTerrain (benchmark::State& state) { render (state, makeFigure (spatialEnergyTerrainFigure, "SpatialTerrain")); }
void spatialImpression (benchmark::State& state) { render (state, makeFigure (spatialImpressionFigure, "SpatialImage")); }

void layerFit (benchmark::State& state, const char* mode) { render (state, makeFigure (layerFitFusionFigure, mode)); }
} // namespace

BENCHMARK (spatialEnergyTerrain)->ArgNames ({ "dark", "scale" })->ArgsProduct ({ { 1, 0 }, { 1, 2 } })->Unit (benchmark::kMillisecond);
BENCHMARK (spatialImpression)->ArgNames ({ "dark", "scale" })->ArgsProduct ({ { 1, 0 }, { 1, 2 } })->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (layerFit, critical_band_terrain, kModes[0])->ArgNames ({ "dark", "scale" })->ArgsProduct ({ { 1, 0 }, { 1, 2 } })->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (layerFit, time_frequency_terrain, kModes[1])->ArgNames ({ "dark", "scale" })->ArgsProduct ({ { 1, 0 }, { 1, 2 } })->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (layerFit, critical_band_crystal, kModes[2])->ArgNames ({ "dark", "scale" })->ArgsProduct ({ { 1, 0 }, { 1, 2 } })->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (layerFit, dodecahedron_crystal, kModes[3])->ArgNames ({ "dark", "scale" })->ArgsProduct ({ { 1, 0 }, { 1, 2 } })->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (layerFit, spatial_image, kModes[4])->ArgNames ({ "dark", "scale" })->ArgsProduct ({ { 1, 0 }, { 1, 2 } })->Unit (benchmark::kMillisecond);
