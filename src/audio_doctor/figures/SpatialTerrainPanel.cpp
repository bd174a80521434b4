// The spatial energy terrain's panel (one source as a titled card holding its 2.5D terrain)
// and the time ranges of the spatial windows.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/figures/FigurePainting.h"
#include "audio_doctor/figures/FigureText.h"

namespace orbantis::audio_doctor
{
namespace
{
// Splits a sound's duration into the named spatial windows, merges the timing of several tracks
// into one, and lays out a source's terrain card. The windows hang on the tail start, limited to
// the duration, and the impression panel falls back on them when it has neither a window nor a
// position. The card reserves its caption and bottom gap first and hands the rest, less the
// insets, to the mesh surface.
constexpr float kMinDurationSeconds = 0.001f;
constexpr float kBodyShareOfTail = 0.42f;
constexpr float kCaptionFontHeight = 32.0f;
constexpr float kCaptionMaxHeight = 44.0f;
constexpr float kBodyBottomGap = 46.0f;
constexpr float kTerrainInset = 12.0f;
constexpr float kTerrainTopInset = 10.0f;
// The panel height of the default figure (1800 × 900): a lower panel scales its caption, the
// gap for the axis labels under the plate and the insets down with it, to no less than this
// share, so that a small figure (640 × 420) keeps room for its terrain.
constexpr float kFullPanelHeight = 498.0f;
constexpr float kSmallestLayoutScale = 0.45f;
} // namespace

SpatialWindowRange AudioDoctorFigureRenderer::getSpatialWindowRange (const SpatialHeatmapMetrics& metrics,
                                                                     SpatialWindow window)
{
    const auto duration = juce::jmax (static_cast<float> (metrics.durationSeconds), kMinDurationSeconds);
    // A tail start outside the sound is pulled to its nearest end, so the windows below stay
    // within 0 to the duration.
    const auto tail = juce::jlimit (0.0f, duration, static_cast<float> (metrics.tailStartSeconds));

    switch (window)
    {
        case attackSpatialWindow:
            // Keeps the attack a millisecond long when the tail starts at 0.
            return { 0.0f, juce::jmax (tail, kMinDurationSeconds), "Attack 0-" + formatFixed (tail, 2) + "s" };

        case bodySpatialWindow:
        {
            // The body starts where the tail window does and covers 42 % of what follows: a tail
            // start of 0.4 s in 2.4 s ends it at 1.24 s. The two windows therefore overlap.
            const auto bodyEnd = juce::jlimit (tail, duration, tail + kBodyShareOfTail * (duration - tail));
            return { tail, bodyEnd, "Body " + formatFixed (tail, 2) + "-" + formatFixed (bodyEnd, 2) + "s" };
        }

        case tailSpatialWindow:
            return { tail, duration, "Tail " + formatFixed (tail, 2) + "-" + formatFixed (duration, 2) + "s" };

        case fullSpatialWindow:
            break;
    }

    return { 0.0f, duration, "Full 0-" + formatFixed (duration, 2) + "s" };
}

SpatialHeatmapMetrics AudioDoctorFigureRenderer::getSharedSpatialTiming (const std::vector<SpatialHeatmapTrack>& tracks)
{
    SpatialHeatmapMetrics timing;

    for (const auto& track : tracks)
    {
        if (track.asset == nullptr)
            continue;

        const auto& metrics = track.asset->spatialHeatmap.metrics;

        // Until valid metrics have been taken over, each track replaces the base. Afterwards only
        // the duration and the tail's end change, so the tail start stays that of the base.
        if (! timing.valid)
            timing = metrics;

        timing.durationSeconds = juce::jmax (timing.durationSeconds, metrics.durationSeconds);
        timing.tailEndSeconds = timing.durationSeconds;
    }

    return timing;
}

void AudioDoctorFigureRenderer::drawSpatialTerrainPanel (juce::Graphics& g, juce::Rectangle<float> area,
                                                         const SpatialHeatmapTrack& track, float timelineSeconds,
                                                         bool dark, TerrainCamera camera, bool timeReversed,
                                                         SpatialDbScale scale, const BandHighlightConfig& bandHighlight)
{
    if (! hasArea (area) || track.asset == nullptr)
        return;

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    // A panel 249 high is laid out at half size; below about 224 the scale stays at 0.45.
    const auto layoutScale = juce::jlimit (kSmallestLayoutScale, 1.0f, h / kFullPanelHeight);
    const auto captionHeight = juce::jmin (h, kCaptionMaxHeight * layoutScale);
    drawFigureText (g, track.label, { x, y, w, captionHeight }, kCaptionFontHeight, true, track.colour);

    const auto bodyHeight = juce::jmax (h - captionHeight - kBodyBottomGap * layoutScale, 0.0f);
    drawTerrainPlate (g, { x, y + captionHeight, w, bodyHeight }, dark);

    const auto inset = kTerrainInset * layoutScale, topInset = kTerrainTopInset * layoutScale;
    // An overlay amount of 0 leaves the transparent overlay colour unused. The last two flags ask
    // for the floor grid, and for a band highlight that lowers the terrain of the other bands
    // instead of greying it.
    drawSpatialTerrainMeshSurface (g,
                                   { x + inset, y + captionHeight + topInset, juce::jmax (w - 2.0f * inset, 0.0f),
                                     juce::jmax (bodyHeight - 2.0f * topInset, 0.0f) },
                                   track.asset->spatialHeatmap, timelineSeconds, dark, camera, timeReversed, scale,
                                   bandHighlight, juce::Colours::transparentBlack, 0.0f, 1.0f, true, false);
}
} // namespace orbantis::audio_doctor
