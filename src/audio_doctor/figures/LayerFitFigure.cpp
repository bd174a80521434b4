// The layer-fit / fusion figure (kind 14): how up to three selected stems fit against their
// bounce. It runs the layer-fit analysis on the spot, picks one of five display modes from
// its mode token and lays out two or three panels over the metrics panel.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/figures/FigurePainting.h"
#include "audio_doctor/figures/FigureScale.h"
#include "audio_doctor/figures/FigureText.h"
#include "audio_doctor/figures/LayerFitLayout.h"

namespace orbantis::audio_doctor
{
namespace
{
using R = AudioDoctorFigureRenderer;

// Builds the whole layer-fit figure from the raw stems on each draw. Stems and settings are picked
// from the figure data, the fusion analysis runs on them, and the stems that hold audio become
// tracks with a colour and a slot number. The mode token then selects crystals, heat maps or
// terrains for the middle, between the header and the metrics. The metrics height is settled
// before the middle is laid out, as the middle gets what is left. Small figures are laid out
// larger and scaled down, and a compact setting rearranges header and metrics.
constexpr float kHeaderHeight = 56.0f;
constexpr float kTitleHeight = 36.0f;
constexpr float kMetricsHeight = 188.0f;
constexpr float kContentGap = 12.0f;
constexpr float kCrystalCaptionHeight = 38.0f;
constexpr float kCrystalCaptionFontHeight = 19.0f;
constexpr float kTitleFontHeight = 34.0f;
constexpr float kTitleCaptionGap = 40.0f;
constexpr float kCrystalColumnGap = 18.0f;
constexpr float kPanelGap = 26.0f;
// Lower limit of the time axis, so that panels without any heat map still get a span above zero.
constexpr float kMinTimeSpan = 0.001f;
constexpr float kAudibleDensityDb = -119.0f;
constexpr float kDbWindowBelowTop = 72.0f;
constexpr float kDbWindowAboveTop = 3.0f;
constexpr float kNoteFontHeight = 19.0f;
// The scale at which the dodecahedron's face labels (14.5 units high) are 9 pixels high.
// The dodecahedron panel writes its face labels 14.5 units high times its own scale, which
// follows its height (432 units at the default size) down to 0.6; they are to stay 9 pixels high.
constexpr float kDodecahedronLabelHeight = 14.5f;
constexpr float kDodecahedronFullPanelHeight = 432.0f;
constexpr float kDodecahedronLeastPanelScale = 0.6f;
constexpr float kLeastLabelPixels = 9.0f;
constexpr float kLargestEnlargement = 4.0f;
// Row height of the note in compact figures; otherwise it gets the 20 units between title and
// header height.
constexpr float kCompactNoteLineHeight = 24.0f;

// The header's note, in two sentences.
const juce::String kNoteFirst ("Selected stems are compared against an auto/manual bounce.");
const juce::String kNoteSecond ("Values are critical-band overlap and fusion proxies, not measured hearing thresholds.");

const std::array<juce::String, 3> kCrystalTitles { juce::String::fromUTF8 ("所选声层 / Selected Stems"),
                                                   juce::String::fromUTF8 ("析出关系 / Derived Interaction"),
                                                   juce::String::fromUTF8 ("合成结果 / Auto Bounce") };

// Accepts null, so callers can test an unfilled slot directly.
bool holdsAudio (const Asset* asset) noexcept
{
    return asset != nullptr && asset->buffer.getNumChannels() > 0 && asset->buffer.getNumSamples() > 0;
}

bool hasHeatmap (const Asset& asset) noexcept
{
    return asset.spatialHeatmap.metrics.valid && asset.spatialHeatmap.image.isValid();
}

// Left and right panel of the two-panel modes.
std::pair<juce::Rectangle<float>, juce::Rectangle<float>> splitTwoPanels (juce::Rectangle<float> content)
{
    const auto w = content.getWidth();
    // A content width of 1000 gives two panels of 487 with 26 between them.
    const auto left = juce::jmin (w, (w - kPanelGap) / 2.0f);
    const auto gap = juce::jmin (w - left, kPanelGap);
    return { { content.getX(), content.getY(), left, content.getHeight() },
             { content.getX() + left + gap, content.getY(), w - left - gap, content.getHeight() } };
}

// The three crystal columns below the caption; in a narrow, tall figure (where a column would
// be narrower than a third of the height) three rows, which give each crystal more room.
std::array<juce::Rectangle<float>, 3> splitThreeColumns (juce::Rectangle<float> content)
{
    // Swaps the axes, splits that into columns and swaps back. A 400 x 900 area would give columns
    // 121 wide against rows 288 high, so it is split as 900 x 400. The swapped area fails this
    // test, so the recursion goes one level deep.
    if ((content.getWidth() - 2.0f * kCrystalColumnGap) / 3.0f < (content.getHeight() - 2.0f * kCrystalColumnGap) / 3.0f)
    {
        const auto transposed = splitThreeColumns ({ content.getY(), content.getX(), content.getHeight(), content.getWidth() });
        std::array<juce::Rectangle<float>, 3> rows;

        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = { transposed[i].getY(), transposed[i].getX(), transposed[i].getHeight(), transposed[i].getWidth() };

        return rows;
    }

    const auto x = content.getX(), y = content.getY(), w = content.getWidth(), h = content.getHeight();
    const auto w1 = juce::jmin (w, (w - 2.0f * kCrystalColumnGap) / 3.0f);
    const auto g1 = juce::jmin (w - w1, kCrystalColumnGap);
    // Each later column is measured from what remains, so the three widths and two gaps add up to
    // the full width. For 1200 units that is 388 + 18 + 388 + 18 + 388.
    const auto rest = w - w1 - g1;
    const auto w2 = juce::jmin (rest, (rest - kCrystalColumnGap) / 2.0f);
    const auto g2 = juce::jmin (rest - w2, kCrystalColumnGap);
    const auto w3 = rest - w2 - g2;
    return { juce::Rectangle<float> { x, y, w1, h },
             juce::Rectangle<float> { x + w1 + g1, y, w2, h },
             juce::Rectangle<float> { x + w1 + g1 + w2 + g2, y, w3, h } };
}

// The line over the crystals: the moment they show and their bands.
juce::String makeCrystalCaption (const CrystalSnapshot& snapshot, bool dodecahedron)
{
    const auto window = "Time " + formatFixed (snapshot.timeSeconds, 2) + "s | window "
                        + formatFixed (snapshot.windowStartSeconds, 2) + "-" + formatFixed (snapshot.windowEndSeconds, 2)
                        + "s | ";
    return window + (dodecahedron ? juce::String ("12 pentagonal faces / 24 bands")
                                  : "Bands: " + juce::String (static_cast<int> (snapshot.bands.size())));
}

void drawCrystalCaption (juce::Graphics& g, const juce::String& caption, juce::Rectangle<float> area, bool dark)
{
    drawFigureText (g, caption, area, kCrystalCaptionFontHeight, true, FigurePalette::forFigure (dark).secondary,
                    juce::Justification::centredRight);
}

// How much larger than the figure a dodecahedron column `height` units high is drawn (at least
// 1) for its face labels to stay kLeastLabelPixels high in a figure drawn at figureScale.
float findDodecahedronEnlargement (float height, float figureScale)
{
    // Height of a face label in final pixels. Enlarging shrinks the height the panel is laid out
    // in, so the panel's own scale drops as enlarge grows until it reaches its lower limit of 0.6.
    const auto labelPixels = [&] (float enlarge)
    {
        const auto panelScale = juce::jlimit (kDodecahedronLeastPanelScale, 1.0f,
                                              height / enlarge / kDodecahedronFullPanelHeight);
        return kDodecahedronLabelHeight * panelScale * figureScale * enlarge;
    };

    auto enlarge = 1.0f;

    // Stepped, because the label does not grow in proportion. At height 432 and figure scale 0.5
    // it stays at 7.25 pixels while the panel scale falls from 1 to 0.6, and only then grows,
    // reaching 9 pixels at about 2.07. The limit of 4 ends the search for very small figures,
    // where the label may remain below 9 pixels.
    while (labelPixels (enlarge) < kLeastLabelPixels && enlarge < kLargestEnlargement)
        enlarge += 0.01f;

    return enlarge;
}

// figureScale: the scale the figure is drawn at. captionDrawn: the caption stands in the
// header already.
void drawCrystalMode (juce::Graphics& g, juce::Rectangle<float> content, const MaskingFusionAnalysis& analysis,
                      const std::vector<LayerFitTrack>& tracks, const FigureData& data, bool dark, bool dodecahedron,
                      float figureScale, bool captionDrawn)
{
    const auto snapshot = R::makeCrystalSnapshot (analysis, data);
    // One range over stems and mix together, so that a level reads the same in all three crystals.
    const auto range = R::computeLayerFitDbRange (analysis, tracks, true);
    // A caption already in the header takes no height here, which leaves its row to the crystals.
    const auto captionHeight = captionDrawn ? 0.0f : juce::jmin (content.getHeight(), kCrystalCaptionHeight);

    if (! captionDrawn)
        drawCrystalCaption (g, makeCrystalCaption (snapshot, dodecahedron), content.withHeight (captionHeight), dark);

    const auto columns = splitThreeColumns (content.withTrimmedTop (captionHeight));

    // The role is the index of both the column and its title, and also tells the panel what to
    // show: stems, interaction or bounce.
    for (int role = 0; role < 3; ++role)
    {
        const auto column = columns[static_cast<size_t> (role)];
        const auto& title = kCrystalTitles[static_cast<size_t> (role)];

        if (dodecahedron)
        {
            // The faces' labels are the figure's smallest text: a figure drawn smaller than they
            // stay readable at draws this panel larger, in fewer units of its own.
            const auto enlarge = findDodecahedronEnlargement (column.getHeight(), figureScale);
            // Scales about the column's top left corner, and the panel's size below is divided by
            // the same factor, so the result fills the column exactly. With enlarge 2 a 400 x 432
            // column is laid out as 200 x 216 and drawn at 400 x 432.
            const ScopedFigureTransform enlarged (g, juce::AffineTransform::scale (enlarge, enlarge, column.getX(),
                                                                                   column.getY()));
            R::drawDodecahedronCrystalPanel (g, column.withSize (column.getWidth() / enlarge, column.getHeight() / enlarge),
                                             snapshot, tracks, dark, data.crystalYawRadians, data.crystalPitchRadians,
                                             range, role, data.bandHighlight, title);
        }
        else
            R::drawCriticalBandCrystalPanel (g, column, snapshot, tracks, dark, data.terrainCamera, range, role, title);
    }
}

juce::String bounceTitle (const FigureData& data, const juce::String& autoTitle)
{
    return data.layerFitAutoBounce ? autoTitle : "Bounce / " + data.layerFitBounceLabel;
}

// The spatial image and the time-frequency terrain: the stems' heat maps on the left, the
// bounce's on the right.
void drawHeatmapMode (juce::Graphics& g, juce::Rectangle<float> content, const std::vector<LayerFitTrack>& tracks,
                      const FigureData& data, bool dark, bool spatialImage)
{
    std::vector<SpatialHeatmapTrack> stems, bounce;

    // Stems without a valid heat map are left out here, so the left panel may show fewer stems
    // than the analysis used.
    for (const auto& track : tracks)
        if (hasHeatmap (*track.asset))
            stems.push_back ({ track.asset, track.label, track.colour });

    // The auto bounce lives until the panels are drawn.
    const auto autoBounce = data.layerFitAutoBounce ? R::makeLayerFitAutoBounceAsset (tracks) : nullptr;
    // A plain pointer into either the bounce built here or the caller's. It is null if no bounce
    // could be built or none was given, and the right panel then gets an empty list.
    const auto* candidate = data.layerFitAutoBounce ? autoBounce.get() : data.layerFitBounce;

    if (candidate != nullptr && hasHeatmap (*candidate))
        bounce.push_back ({ candidate, data.layerFitAutoBounce ? juce::String ("Auto Bounce") : data.layerFitBounceLabel,
                            R::getLayerFitBounceColour (dark) });

    // The scale is chosen over stems and bounce together and handed to both panels, so equal
    // colours mean equal levels left and right.
    auto together = stems;
    together.insert (together.end(), bounce.begin(), bounce.end());
    const auto scale = R::chooseSpatialDbScale (together, data.sharedScale);
    const auto [left, right] = splitTwoPanels (content);

    if (spatialImage)
    {
        R::drawLayerFitSpatialStack (g, left, stems, data, dark, scale);
        R::drawLayerFitSpatialStack (g, right, bounce, data, dark, scale);
        return;
    }

    auto maxDuration = kMinTimeSpan;

    // The longest track sets the time axis of both panels: with stems of 3 s and a bounce of 5 s,
    // both run to 5 s.
    for (const auto& track : together)
        maxDuration = juce::jmax (maxDuration, static_cast<float> (track.asset->spatialHeatmap.metrics.durationSeconds));

    R::drawLayerFitTimeFrequencyStack (g, left, stems, data, "Selected Stems / 2.5D Time-Frequency-Energy", dark, scale,
                                       maxDuration);
    R::drawLayerFitTimeFrequencyStack (g, right, bounce, data, bounceTitle (data, "Auto Bounce / 2.5D Fitted Result"), dark,
                                       scale, maxDuration);
}

// The header, the panels of the figure's mode and the text panel in the inside of the card.
// Compact: the header's note breaks into its two sentences where one line does not fit, and
// the text panel takes the rows its lines need when set compactly.
void drawLayerFitContents (juce::Graphics& g, juce::Rectangle<float> inner, const FigureData& data, bool dark,
                           LayerFitFigureScale fit)
{
    const auto palette = FigurePalette::forFigure (dark);
    const auto X = inner.getX(), Y = inner.getY(), W = inner.getWidth(), H = inner.getHeight();
    const auto noteFont = makeFigureFont (kNoteFontHeight, false);
    const bool compact = fit.compact;
    // Only a compact figure may break the note, and only when the joined text is wider than the
    // inside of the card.
    const auto noteLines = compact && noteFont.getStringWidthFloat (kNoteFirst + " " + kNoteSecond) > W
                               ? juce::StringArray { kNoteFirst, kNoteSecond }
                               : juce::StringArray { kNoteFirst + " " + kNoteSecond };
    // Compact headers are 60 units high with a one-line note and 84 with two lines; the normal
    // header is 56. The limit to H keeps the header within a very low figure.
    const auto headerHeight = juce::jmin (H, kTitleHeight + static_cast<float> (noteLines.size()) * (compact ? kCompactNoteLineHeight
                                                                                                           : kHeaderHeight - kTitleHeight));
    const auto titleHeight = juce::jmin (headerHeight, kTitleHeight);

    const auto title = juce::String::fromUTF8 ("声层贴合 / 融合 / Layer Fit & Fusion");
    drawFigureText (g, title, { X, Y, W, titleHeight }, kTitleFontHeight, true, palette.title);
    const auto noteLineHeight = (headerHeight - titleHeight) / static_cast<float> (noteLines.size());

    for (int i = 0; i < noteLines.size(); ++i)
        drawFigureText (g, noteLines[i], { X, Y + titleHeight + static_cast<float> (i) * noteLineHeight, W, noteLineHeight },
                        kNoteFontHeight, false, palette.secondary);

    const auto rest = H - headerHeight;
    const auto stems = R::selectLayerFitStems (data);
    const auto settings = R::makeLayerFitSettings (data);
    // In auto mode no bounce is passed on, even if the data holds one.
    const auto analysis = computeLayerFitFusionAnalysis (stems.assets,
                                                         data.layerFitAutoBounce ? nullptr : data.layerFitBounce, settings);
    // Made from the same stem array as the analysis, so a track's slot number fits the analysis'
    // sources.
    const auto tracks = R::makeLayerFitTracks (stems.assets, stems.labels, dark);

    std::vector<LayerFitTextLine> metricLines;
    auto metricsHeight = juce::jmin (rest, kMetricsHeight);

    if (compact && analysis.valid)
    {
        metricLines = makeLayerFitMetricLines (analysis, data, tracks, dark);
        // A trial layout at y = 0 just to learn the height. The lines are laid out again at their
        // final place at the end; both passes must use the same lines and the same width, or the
        // reserved height would no longer match.
        metricsHeight = juce::jmin (rest, getBottomOfLines (layOutCompactLines (metricLines, X, 0.0f, W), 0.0f));
    }

    // The limits keep the height from going below zero. With H = 800 in the normal layout, 744
    // remain under the header, 188 go to the metrics and 12 to the gap, which leaves 544 for the
    // panels.
    const juce::Rectangle<float> content (X, Y + headerHeight, W,
                                          (rest - metricsHeight) - juce::jmin (rest - metricsHeight, kContentGap));

    // The header is already drawn; the message takes the place of the panels, and the metrics are
    // left out because there is nothing to report.
    if (! analysis.valid)
    {
        drawFigureText (g, "Layer Fit / Fusion needs at least one selected stem.", content, 24.0f, true, palette.title,
                        juce::Justification::centred);
        return;
    }

    // Read from the settings rather than the data, since the settings already contain the figure's
    // own mode override.
    const auto mode = R::getLayerFitMode (settings.figureType);
    bool captionDrawn = false;

    // A compact figure wide enough writes the crystals' caption beside its title and leaves
    // the crystals its row.
    if (compact && (mode == LayerFitMode::dodecahedronCrystal || mode == LayerFitMode::criticalBandCrystal))
    {
        const auto caption = makeCrystalCaption (R::makeCrystalSnapshot (analysis, data),
                                                 mode == LayerFitMode::dodecahedronCrystal);
        // Title and caption share one row, the caption set to the right, so both widths and a gap
        // of 40 must fit. If they do not, captionDrawn stays false and the crystal mode draws the
        // caption in a row of its own.
        const auto needed = makeFigureFont (kTitleFontHeight, true).getStringWidthFloat (title) + kTitleCaptionGap
                            + makeFigureFont (kCrystalCaptionFontHeight, true).getStringWidthFloat (caption);

        if (needed <= W)
        {
            drawCrystalCaption (g, caption, { X, Y, W, titleHeight }, dark);
            captionDrawn = true;
        }
    }

    switch (mode)
    {
        case LayerFitMode::dodecahedronCrystal:
            drawCrystalMode (g, content, analysis, tracks, data, dark, true, fit.scale, captionDrawn);
            break;

        case LayerFitMode::criticalBandCrystal:
            drawCrystalMode (g, content, analysis, tracks, data, dark, false, fit.scale, captionDrawn);
            break;

        case LayerFitMode::spatialImage:
            drawHeatmapMode (g, content, tracks, data, dark, true);
            break;

        case LayerFitMode::timeFrequencyTerrain:
            drawHeatmapMode (g, content, tracks, data, dark, false);
            break;

        case LayerFitMode::criticalBandTerrain:
        {
            const auto [left, right] = splitTwoPanels (content);
            R::drawLayerFitTerrainPanel (g, left, analysis, tracks, false, "Selected Stems / Critical Band Terrain", dark,
                                         data.terrainCamera, data.terrainTimeReversed, data.bandHighlight);
            R::drawLayerFitTerrainPanel (g, right, analysis, tracks, true, bounceTitle (data, "Auto Bounce / Fitted Result"),
                                         dark, data.terrainCamera, data.terrainTimeReversed, data.bandHighlight);
            break;
        }
    }

    // Anchored to the bottom of the card, so the gap falls between panels and metrics.
    const juce::Rectangle<float> metrics (X, Y + H - metricsHeight, W, metricsHeight);

    if (! compact)
    {
        R::drawLayerFitFusionMetrics (g, metrics, analysis, data, tracks, dark);
        return;
    }

    // The metrics height was cut to the space available, so in a low figure the lines can run past
    // it; the clip cuts them off there. The saved state ends the clip when the function returns.
    const juce::Graphics::ScopedSaveState clipped (g);
    g.reduceClipRegion (metrics.getSmallestIntegerContainer());
    drawPlacedLines (g, layOutCompactLines (metricLines, X, metrics.getY(), W));
}
} // namespace

// Falls back to dry, wet A and wet B only if all three stem slots are empty. A single filled slot
// is enough to use the selection as it is, empty slots included: with just slot 1 set, the result
// is nothing, that stem, nothing. Entries may therefore be null, and makeLayerFitTracks filters
// them.
LayerFitStems AudioDoctorFigureRenderer::selectLayerFitStems (const FigureData& data)
{
    const auto& stems = data.layerFitStems;

    if (stems[0] == nullptr && stems[1] == nullptr && stems[2] == nullptr)
        return { { data.dry, data.wetA, data.wetB }, { data.dryLabel, data.wetALabel, data.wetBLabel } };

    return { stems, data.layerFitStemLabels };
}

// Works on a copy, so the override of the figure type does not reach the caller's settings.
MaskingFusionSettings AudioDoctorFigureRenderer::makeLayerFitSettings (const FigureData& data)
{
    auto settings = data.maskingFusion;

    if (data.layerFitMode.isNotEmpty())
        settings.figureType = data.layerFitMode;

    return settings;
}

// Tests for parts of the token, so the order matters. A token like "critical_band_crystal" also
// contains "critical" and "band" and must meet the crystal test first; likewise "dodecahedron"
// must come before "crystal". Case and outer spaces are ignored, and an empty or unknown token
// gives the time-frequency terrain.
LayerFitMode AudioDoctorFigureRenderer::getLayerFitMode (const juce::String& figureType)
{
    const auto mode = figureType.trim().toLowerCase();

    if (mode.contains ("dodecahedron"))
        return LayerFitMode::dodecahedronCrystal;

    if (mode.contains ("crystal"))
        return LayerFitMode::criticalBandCrystal;

    if (mode.contains ("spatial"))
        return LayerFitMode::spatialImage;

    if (mode.contains ("critical") || mode.contains ("band"))
        return LayerFitMode::criticalBandTerrain;

    return LayerFitMode::timeFrequencyTerrain;
}

// Slots without audio are skipped, but each track keeps its original slot number and that slot's
// colour. With slots 0 and 2 filled, the result is two tracks numbered 0 and 2, so position in the
// vector must not be used as the source index. The assets are borrowed and have to outlive the
// tracks.
std::vector<LayerFitTrack> AudioDoctorFigureRenderer::makeLayerFitTracks (const std::array<const Asset*, 3>& stems,
                                                                          const std::array<juce::String, 3>& labels,
                                                                          bool dark)
{
    const auto palette = FigurePalette::forFigure (dark);
    std::vector<LayerFitTrack> tracks;

    for (size_t i = 0; i < stems.size(); ++i)
        if (holdsAudio (stems[i]))
            tracks.push_back ({ stems[i], labels[i], palette.sources[i], static_cast<int> (i) });

    return tracks;
}

// Sums the stems into a new asset owned by the caller and analyses the result. Returns null when
// no track has both audio and a positive sample rate to take over, so callers must check.
std::unique_ptr<Asset> AudioDoctorFigureRenderer::makeLayerFitAutoBounceAsset (const std::vector<LayerFitTrack>& tracks)
{
    double sampleRate = 0.0;
    int length = 0, channels = 0;

    for (const auto& track : tracks)
    {
        if (! holdsAudio (track.asset))
            continue;

        // The first positive rate among the tracks becomes the bounce's rate.
        if (sampleRate <= 0.0 && track.asset->sampleRate > 0.0)
            sampleRate = track.asset->sampleRate;

        length = juce::jmax (length, track.asset->buffer.getNumSamples());
        channels = juce::jmax (channels, track.asset->buffer.getNumChannels());
    }

    if (sampleRate <= 0.0 || length <= 0)
        return nullptr;

    auto bounce = std::make_unique<Asset>();
    bounce->name = "Auto Bounce Selected Stems";
    bounce->sourcePath = "auto_bounce_selected_stems";
    bounce->sampleRate = sampleRate;
    // At least two channels, and as long as the longest stem, so adding any stem from sample 0
    // stays inside the buffer.
    bounce->buffer.setSize (juce::jmax (channels, 2), length);
    // setSize does not promise zeroed samples, and the stems are added to what is there.
    bounce->buffer.clear();

    // A mono stem feeds every channel; a shorter stem stops at its end; nothing is scaled.
    for (int channel = 0; channel < bounce->buffer.getNumChannels(); ++channel)
    {
        for (const auto& track : tracks)
        {
            if (! holdsAudio (track.asset))
                continue;

            const auto& stem = track.asset->buffer;
            // Channels a stem lacks are fed from its last one: in a four-channel bounce, channels
            // 2 and 3 of a stereo stem take its channel 1.
            bounce->buffer.addFrom (channel, 0, stem, juce::jmin (channel, stem.getNumChannels() - 1), 0,
                                    stem.getNumSamples());
        }
    }

    // Both analyses read the finished mix, so they have to follow the loop. The heat map is what
    // drawHeatmapMode looks for before it shows the bounce.
    bounce->analysisSummary = computeLevelMetrics (bounce->buffer, sampleRate);
    bounce->spatialHeatmap = computeSpatialHeatmapAnalysis (bounce->buffer, sampleRate);
    return bounce;
}

juce::Colour AudioDoctorFigureRenderer::getLayerFitBounceColour (bool dark)
{
    if (dark)
        return juce::Colour (0xffbeea8a);

    return juce::Colour (academicLightFlag() ? 0xff4f7d36 : 0xff5f8e3d);
}

// Finds the loudest density over all cells, with the mix included on request, and places a window
// of constant 75 dB around it: a peak of -18 dB gives -90 to -15 dB. Densities are looked up by
// the track's slot number, not by its place in the list.
LayerFitDbRange AudioDoctorFigureRenderer::computeLayerFitDbRange (const MaskingFusionAnalysis& analysis,
                                                                   const std::vector<LayerFitTrack>& tracks, bool withMix)
{
    auto peak = kLayerFitAbsentDb;

    for (const auto& cell : analysis.cells)
    {
        for (const auto& track : tracks)
            peak = juce::jmax (peak, getStemDensityDb (cell, track.sourceIndex));

        if (withMix)
            peak = juce::jmax (peak, cell.mixDensityDb);
    }

    // With nothing above -119 dB the window is set from 0 dB, giving -72 to +3 dB, instead of
    // following a silent peak downwards.
    const auto top = peak > kAudibleDensityDb ? peak : 0.0f;
    return { top - kDbWindowBelowTop, top + kDbWindowAboveTop };
}

void AudioDoctorFigureRenderer::drawMaskingFusionFigure (juce::Graphics& g, juce::Rectangle<float> area,
                                                         const FigureData& data, bool dark)
{
    drawFigureCard (g, area, dark);

    const auto inner = getFrameInnerArea (area);
    const auto fit = LayerFitFigureScale::forInnerArea (inner);

    // Unscaled figures are drawn directly, without a transform.
    if (fit.scale == 1.0f)
    {
        drawLayerFitContents (g, inner, data, dark, fit);
        return;
    }

    // Laid out for the area the scale leaves and drawn scaled into the card's inside.
    const ScopedFigureTransform scaled (g, juce::AffineTransform::scale (fit.scale, fit.scale, inner.getX(), inner.getY()));
    // Dividing the size by the scale cancels the transform: at scale 0.5 an inside 600 wide is
    // laid out as 1200 and drawn as 600. The scale is passed on as well, because the dodecahedron
    // needs it to find its final label size in pixels.
    drawLayerFitContents (g, inner.withSize (inner.getWidth() / fit.scale, inner.getHeight() / fit.scale), data, dark, fit);
}
} // namespace orbantis::audio_doctor
