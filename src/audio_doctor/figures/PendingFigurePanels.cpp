// NOT BUILT YET: the spatial terrain and impression panels (inside the frames of kinds 12 and
// 13) and the layer-fit / fusion figure (kind 14). Until they are, these leave their area as
// the frame drew it, and the first render that reaches one says so once on standard error.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include <cstdio>
#include <mutex>

namespace orbantis::audio_doctor
{
namespace
{
void noteNotBuilt()
{
    static std::once_flag noted;
    std::call_once (noted, []
    {
        std::fprintf (stderr, "AudioDoctorFigureRenderer: the spatial panels and the layer-fit figure are not built yet\n");
        std::fflush (stderr);
    });
}
} // namespace

void AudioDoctorFigureRenderer::drawSpatialTerrainPanel (juce::Graphics&, juce::Rectangle<float>,
                                                         const SpatialHeatmapTrack&, float, bool, TerrainCamera, bool,
                                                         SpatialDbScale, const BandHighlightConfig&)
{
    noteNotBuilt();
}

void AudioDoctorFigureRenderer::drawSpatialImpressionPanel (juce::Graphics&, juce::Rectangle<float>,
                                                            const SpatialHeatmapTrack&, bool, SpatialWindow, float, float,
                                                            float, TerrainCamera, SpatialDbScale,
                                                            const BandHighlightConfig&)
{
    noteNotBuilt();
}

void AudioDoctorFigureRenderer::drawMaskingFusionFigure (juce::Graphics&, juce::Rectangle<float>, const FigureData&, bool)
{
    noteNotBuilt();
}
} // namespace orbantis::audio_doctor
