// The band highlight: the tint of an element by the frequency band it stands for, and the
// legend of the bands.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/figures/FigurePainting.h"
#include "audio_doctor/figures/FigurePalette.h"
#include "audio_doctor/figures/FigureText.h"

#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
constexpr float kMaxOverlayMix = 0.86f;
constexpr float kMinInactiveAlpha = 0.08f;
constexpr float kLegendMinWidth = 220.0f;
constexpr float kLegendMinHeight = 24.0f;
constexpr float kLegendGap = 10.0f;
constexpr float kLegendSwatchWidth = 30.0f;
} // namespace

juce::Colour AudioDoctorFigureRenderer::applyBandHighlightTint (juce::Colour colour, const BandHighlightConfig& config,
                                                                float frequencyHz, bool dark, float emphasis)
{
    if (! isHighlighting (config))
        return colour;

    const auto* band = findHighlightBand (config, frequencyHz);

    // The band's colour without its alpha: the overlay alpha alone sets how strongly it shows.
    if (band != nullptr && band->active)
        return interpolateColour (colour, band->color.withAlpha (static_cast<juce::uint8> (0xff)),
                                  juce::jlimit (0.0f, kMaxOverlayMix, (0.45f + 0.55f * emphasis) * config.overlayAlpha));

    if (! config.dimInactiveBands)
        return colour;

    const auto strength = juce::jlimit (kMinInactiveAlpha, 1.0f, config.inactiveAlpha);
    const auto blended = interpolateColour (colour, juce::Colour (dark ? 0xff101820 : 0xffe7ecf2), 1.0f - strength);
    // Nearest integer with ties to even (the default rounding mode).
    const auto alpha = std::nearbyint (juce::jlimit (0.18f, 1.0f, 1.35f * strength) * static_cast<float> (blended.getAlpha()));
    return blended.withAlpha (static_cast<juce::uint8> (juce::jmin (alpha, 255.0f)));
}

juce::String AudioDoctorFigureRenderer::makeBandLegendText (const BandHighlightBand& band)
{
    // The upper edge uses "k" from 1 kHz up; the lower edge never does.
    const auto upper = band.maxHz >= 1000.0f ? formatPlain (band.maxHz / 1000.0f) + "k"
                                             : juce::String (static_cast<int> (band.maxHz));
    return band.label + " " + juce::String (static_cast<int> (band.minHz)) + "-" + upper;
}

void AudioDoctorFigureRenderer::drawBandHighlightLegend (juce::Graphics& g, juce::Rectangle<float> area,
                                                         const BandHighlightConfig& config, bool dark)
{
    if (! config.enabled || config.bands.empty() || area.getWidth() < kLegendMinWidth
        || area.getHeight() < kLegendMinHeight)
        return;

    const auto palette = FigurePalette::forFigure (dark);
    const bool noneActive = ! isHighlighting (config);
    const auto count = static_cast<float> (config.bands.size());
    const auto span = juce::jmax (area.getWidth() - 8.0f, 0.0f);
    const auto nominalWidth = (span - kLegendGap * (count - 1.0f)) / juce::jmax (count, 1.0f);
    const auto y = area.getY(), h = area.getHeight();
    auto bx = area.getX() + 4.0f;
    auto widthLeft = span;

    for (const auto& band : config.bands)
    {
        const auto bw = juce::jmin (nominalWidth, widthLeft);
        const bool emphasised = band.active || noneActive;
        const auto swatchWidth = juce::jmin (bw, kLegendSwatchWidth);

        g.setColour (band.color.withAlpha (static_cast<juce::uint8> (emphasised ? 0xf2 : 0x38)));
        g.fillRoundedRectangle ({ bx, y + 8.0f, juce::jmax (swatchWidth, 0.0f), juce::jmax (h - 16.0f, 0.0f) }, 2.0f);

        // A band that is not highlighted is quieter, but still read (3:1 for its large bold text):
        // the dark grey on white needs more of its colour than the light one on black.
        const auto textGap = juce::jmin (bw - swatchWidth, 6.0f);
        drawFigureText (g, makeBandLegendText (band),
                        { bx + swatchWidth + textGap, y + 2.0f, bw - swatchWidth - textGap, juce::jmax (h - 4.0f, 0.0f) },
                        20.0f, true,
                        emphasised ? palette.title.withAlpha (static_cast<juce::uint8> (0xff))
                                   : palette.secondary.withAlpha (static_cast<juce::uint8> (dark ? 0x7a : 0xa0)));

        widthLeft -= bw;
        const auto gap = juce::jmin (kLegendGap, widthLeft);
        widthLeft -= gap;
        bx += bw + gap;
    }
}
} // namespace orbantis::audio_doctor
