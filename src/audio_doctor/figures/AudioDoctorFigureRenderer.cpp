#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/figures/FigurePalette.h"
#include "audio_doctor/figures/FigureText.h"

namespace orbantis::audio_doctor
{
namespace
{
constexpr float kFrameMargin = 28.0f;
constexpr float kTitleFontHeight = 34.0f;
constexpr float kTitleMaxHeight = 42.0f;
constexpr float kContentBottomGap = 8.0f;
constexpr float kCardCornerRadius = 12.0f;
constexpr float kCardBorderWidth = 1.2f;
constexpr int kPngStreamBufferBytes = 32768;

// The content area of one kind, below the title line.
void drawFigureLayout (juce::Graphics& g, juce::Rectangle<float> content, const FigureData& data, bool dark)
{
    using R = AudioDoctorFigureRenderer;

    switch (data.kind)
    {
        case transientEnvelopeFigure:
            R::drawTimePlot (g, content, data, "Transient Envelope", "seconds", "dBFS", &Asset::envelope, dark,
                             MetricsKind::None);
            return;

        case groupDelayFigure:
            R::drawFrequencyPlot (g, content, data, "Group Delay", "Hz", "ms", &Asset::groupDelay, -20.0f, 80.0f, dark,
                                  MetricsKind::GroupDelay);
            return;

        case spectrogramAbcFigure:
        case reverbSpaceFigure:
        case layeringSpectrumFigure:
        case cstSpectrogramFigure:
        case groupDelayComboFigure:
        case reverbSpaceComboFigure:
        case dynamicsApparentDuckingFigure:
            R::drawCompositeFigure (g, content, data, dark);
            return;

        case dynamicsResponseFigure:
            R::drawTimePlot (g, content, data, "Dynamics Response", "seconds", "dBFS", &Asset::dynamicsRms, dark,
                             MetricsKind::Dynamics);
            return;

        case harmonicFusionFigure:
            R::drawFrequencyPlot (g, content, data, "Harmonic Fusion", "Hz", "dB", &Asset::spectrum, -90.0f, 0.0f, dark,
                                  MetricsKind::None);
            return;

        case spatialEnergyTerrainFigure:
        case spatialImpressionFigure:
            R::drawSpatialFigure (g, content, data, dark);
            return;

        case layerFitFusionFigure:
            R::drawMaskingFusionFigure (g, content, data, dark);
            return;

        default:
            R::drawFrequencyPlot (g, content, data, "Spectrum Overlay", "Hz", "dB", &Asset::spectrum, -90.0f, 0.0f, dark,
                                  MetricsKind::None);
            return;
    }
}
} // namespace

bool& AudioDoctorFigureRenderer::academicLightFlag()
{
    thread_local bool flag = false;
    return flag;
}

bool& AudioDoctorFigureRenderer::previewBoostFlag()
{
    thread_local bool flag = false;
    return flag;
}

juce::Image AudioDoctorFigureRenderer::renderImage (const FigureData& data, bool dark, int width, int height,
                                                    bool academic, bool previewBoost)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), true, juce::SoftwareImageType());
    juce::Graphics g (image);
    paintFigure (g, data, dark, image.getWidth(), image.getHeight(), academic, previewBoost);
    return image;
}

void AudioDoctorFigureRenderer::paintFigure (juce::Graphics& g, const FigureData& data, bool dark, int width,
                                             int height, bool academic, bool previewBoost)
{
    const ScopedFigurePaletteFlags paletteFlags (academic && ! dark, dark && previewBoost);
    const auto palette = FigurePalette::forFigure (dark);
    g.fillAll (palette.background);

    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    const auto innerWidth = juce::jmax (0.0f, w - 2.0f * kFrameMargin);
    const auto titleHeight = juce::jmin (juce::jmax (0.0f, h - 2.0f * kFrameMargin), kTitleMaxHeight);

    drawFigureText (g, makeFigureTitle (data.viewToken), { kFrameMargin, kFrameMargin, innerWidth, titleHeight },
                    kTitleFontHeight, true, palette.title);

    const juce::Rectangle<float> content (kFrameMargin, kFrameMargin + 4.0f + titleHeight, innerWidth,
                                          juce::jmax (0.0f, h - 2.0f * kFrameMargin - titleHeight - kContentBottomGap));
    drawFigureLayout (g, content, data, dark);
}

bool AudioDoctorFigureRenderer::writePng (const juce::File& file, const FigureData& data, bool dark, int width,
                                          int height, bool academic)
{
    const auto image = renderImage (data, dark, width, height, academic, false);

    // The previous figure stays until the new one is complete.
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);
    bool complete = false;

    {
        juce::FileOutputStream out (temporary.getFile(), kPngStreamBufferBytes);

        if (! out.openedOk())
            return false;

        juce::PNGImageFormat png;
        const bool encoded = png.writeImageToStream (image, out);
        out.flush();

        // The encoder does not see the stream's write errors, and a write that the disk cuts
        // short leaves no error on the stream: the file must hold every byte written to it.
        complete = encoded && out.getStatus().wasOk() && temporary.getFile().getSize() == out.getPosition();
    }

    return complete && temporary.overwriteTargetFileWithTemporary();
}

juce::String AudioDoctorFigureRenderer::makeFigureTitle (const juce::String& viewToken)
{
    auto token = viewToken.replace ("SpatialTerrain", "Spatial Terrain")
                     .replace ("SpatialImage", "Spatial Image")
                     .replace ("SpectrogramABC2_5D", "Spectrogram A/B/C 2.5D")
                     .replace ("DodecahedronCrystal", "Dodecahedron Crystal");

    if (token == "dodecahedron_crystal")
        token = "Layer Fit / Fusion - Dodecahedron Crystal";
    else if (token == "critical_band_crystal")
        token = "Layer Fit / Fusion - Critical Band Crystal";
    else if (token == "layer_fit_fusion")
        token = "Layer Fit / Fusion";

    return "ORBANTIS Audio Doctor - " + token;
}

void AudioDoctorFigureRenderer::drawFigureCard (juce::Graphics& g, juce::Rectangle<float> area, bool dark)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    const auto palette = FigurePalette::forFigure (dark);
    g.setColour (palette.cardFill);
    g.fillRoundedRectangle (area, kCardCornerRadius);
    g.setColour (palette.cardBorder);
    g.drawRoundedRectangle (area, kCardCornerRadius, kCardBorderWidth);
}

juce::Rectangle<float> AudioDoctorFigureRenderer::getFrameInnerArea (juce::Rectangle<float> content)
{
    constexpr float kSideInset = 44.0f;
    constexpr float kTopInset = 34.0f;
    return { content.getX() + kSideInset, content.getY() + kTopInset,
             juce::jmax (content.getWidth() - 2.0f * kSideInset, 0.0f),
             juce::jmax (content.getHeight() - 2.0f * kTopInset, 0.0f) };
}

BandHighlightConfig AudioDoctorFigureRenderer::makeDefaultBandHighlightConfig()
{
    BandHighlightConfig config;
    config.bands = { { "low", "Low", 20.0f, 200.0f, juce::Colour (0xff4ea3ff), true },
                     { "mid", "Mid", 200.0f, 2000.0f, juce::Colour (0xfff3c64e), true },
                     { "high", "High", 2000.0f, 20000.0f, juce::Colour (0xfff05a7e), true } };
    return config;
}

std::array<const Asset*, 4> AudioDoctorFigureRenderer::getSourceSlots (const FigureData& data)
{
    return { data.dry, data.wetA, data.wetB, data.wetC };
}

std::array<juce::String, 4> AudioDoctorFigureRenderer::getSourceLabels (const FigureData& data)
{
    return { data.dryLabel, data.wetALabel, data.wetBLabel, data.wetCLabel };
}

int AudioDoctorFigureRenderer::countPresentSources (const FigureData& data)
{
    int count = 0;
    forEachSource (data, [&count] (size_t, const Asset&, const juce::String&) { ++count; });
    return count;
}

int AudioDoctorFigureRenderer::countLoadedPlugins (const FigureData& data)
{
    int count = 0;

    for (const auto* info : { &data.pluginA, &data.pluginB, &data.pluginC })
        count += info->loaded ? 1 : 0;

    return count;
}
} // namespace orbantis::audio_doctor
