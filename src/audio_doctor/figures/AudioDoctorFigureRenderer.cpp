#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/figures/FigurePalette.h"
#include "audio_doctor/figures/FigureScale.h"
#include "audio_doctor/figures/FigureText.h"
#include "platform/StaleProcessFolders.h"

#include <png.h>

#include <csetjmp>
#include <optional>
#include <vector>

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
constexpr float kLeastSinglePlotFigureHeight = 600.0f;

// A figure is mostly flat colour: zlib's fast level without row filters keeps its files about
// 15 % larger than the library's defaults and encodes them about five times faster.
constexpr int kPngCompressionLevel = 2;

void writePngBytes (png_structp png, png_bytep bytes, png_size_t size)
{
    // A failed write shows in the stream's status and the file's size, which the caller checks.
    static_cast<juce::OutputStream*> (png_get_io_ptr (png))->write (bytes, size);
}

void flushPngBytes (png_structp) {}

[[noreturn]] void jumpOutOfPng (png_structp png, png_const_charp)
{
    png_longjmp (png, 1);
}

// Writes the rows of a locked ARGB image as 8-bit RGBA with straight alpha. Nothing here owns a
// destructor, so libpng's error jump leaves nothing behind but the structs the caller frees.
bool encodePngRows (png_structp png, png_infop info, const juce::Image::BitmapData& pixels, png_bytep row,
                    juce::OutputStream& out)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return false;

    png_set_write_fn (png, &out, writePngBytes, flushPngBytes);
    png_set_IHDR (png, info, static_cast<png_uint_32> (pixels.width), static_cast<png_uint_32> (pixels.height), 8,
                  PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_set_compression_level (png, kPngCompressionLevel);
    png_set_filter (png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);

    png_color_8 significantBits {};
    significantBits.red = significantBits.green = significantBits.blue = significantBits.alpha = 8;
    png_set_sBIT (png, info, &significantBits);
    png_write_info (png, info);

    for (int y = 0; y < pixels.height; ++y)
    {
        const auto* source = pixels.getLinePointer (y);
        auto* target = row;

        for (int x = 0; x < pixels.width; ++x, source += pixels.pixelStride)
        {
            auto pixel = *reinterpret_cast<const juce::PixelARGB*> (source);
            pixel.unpremultiply();
            *target++ = pixel.getRed();
            *target++ = pixel.getGreen();
            *target++ = pixel.getBlue();
            *target++ = pixel.getAlpha();
        }

        png_write_row (png, row);
    }

    png_write_end (png, info);
    return true;
}

bool encodePng (const juce::Image& image, juce::OutputStream& out)
{
    auto* png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, jumpOutOfPng, nullptr);

    if (png == nullptr)
        return false;

    auto* info = png_create_info_struct (png);
    bool encoded = false;

    if (info != nullptr)
    {
        const auto argb = image.convertedToFormat (juce::Image::ARGB);
        const juce::Image::BitmapData pixels (argb, juce::Image::BitmapData::readOnly);
        std::vector<png_byte> row (static_cast<size_t> (pixels.width) * 4);
        encoded = encodePngRows (png, info, pixels, row.data(), out);
    }

    png_destroy_write_struct (&png, &info);
    return encoded;
}

// Pixels per layout unit of a width × height figure of the kind (computeFigureScale). The
// layer-fit figure only grows here (it fits a lower or narrower figure inside its card itself);
// the single plots stand from 600 high, the spectrograms (whose time axis needs the room), the
// combined layouts and the spatial figures from the default height.
float getFigureScale (int kind, int width, int height)
{
    switch (kind)
    {
        case layerFitFusionFigure:
            return computeFigureScale (width, height, kSmallestFigureHeight, true);

        case spatialEnergyTerrainFigure:
        case spatialImpressionFigure:
        case spectrogramAbcFigure:
        case cstSpectrogramFigure:
        case groupDelayComboFigure:
        case reverbSpaceComboFigure:
        case dynamicsApparentDuckingFigure:
            return computeFigureScale (width, height, kDefaultFigureHeight, true);

        default:
            return computeFigureScale (width, height, kLeastSinglePlotFigureHeight, true);
    }
}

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
            R::drawFrequencyPlot (g, content, data, "Harmonic Fusion", "Hz", R::getSpectrumLevelAxisLabel(), &Asset::spectrum, -90.0f, 0.0f, dark,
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
            R::drawFrequencyPlot (g, content, data, "Spectrum Overlay", "Hz", R::getSpectrumLevelAxisLabel(), &Asset::spectrum, -90.0f, 0.0f, dark,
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
    // Not cleared first: paintFigure begins by filling every pixel with the opaque background.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, width), juce::jmax (1, height), false, juce::SoftwareImageType());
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

    // A figure that its layout cannot hold at one unit a pixel draws the layout at the design
    // height (or, larger both ways, at the design shape) scaled to its pixels.
    const auto scale = getFigureScale (data.kind, width, height);
    std::optional<ScopedFigureTransform> scaled;

    if (scale != 1.0f)
        scaled.emplace (g, juce::AffineTransform::scale (scale));

    const auto w = static_cast<float> (width) / scale;
    const auto h = static_cast<float> (height) / scale;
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
    juce::TemporaryFile temporary (file, platform::makeTemporarySibling (file));
    bool complete = false;

    {
        juce::FileOutputStream out (temporary.getFile(), kPngStreamBufferBytes);

        if (! out.openedOk())
            return false;

        const bool encoded = encodePng (image, out);
        out.flush();

        // The encoder does not see the stream's write errors, and a write that the disk cuts
        // short leaves no error on the stream: the file must hold every byte written to it.
        complete = encoded && out.getStatus().wasOk() && temporary.getFile().getSize() == out.getPosition();
    }

    return complete && temporary.overwriteTargetFileWithTemporary();
}

juce::String AudioDoctorFigureRenderer::getSpectrumLevelAxisLabel()
{
    return juce::String::fromUTF8 ("dB (0 dBFS sine at 100 Hz \xe2\x89\x88 +48)");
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
