// The spectrogram track stack: one track per source, on one time scale, with a linear
// frequency grid and, where asked, the stage markers of the source.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/figures/FigurePalette.h"
#include "audio_doctor/figures/FigureText.h"

#include <cmath>
#include <cstring>
#include <vector>
#include <limits>

namespace orbantis::audio_doctor
{
namespace
{
constexpr float kTrackGap = 12.0f;
constexpr float kMinTimeSpan = 0.001f;
constexpr double kFallbackNyquistHz = 24000.0;
constexpr std::array<float, 7> kGridFrequenciesHz { 100.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f };

struct SpectrogramTrack
{
    const Asset* asset = nullptr;
    const juce::Image* image = nullptr;
    double sampleRate = 0.0;
    float duration = 0.0f;
    juce::String label;
    juce::Colour colour;
};

// The colour a stored pixel of brightness v (0..255, the largest of its colour channels)
// takes on a light figure: the paper colour for quiet cells, the track's colour for loud ones.
juce::Colour lightSpectrogramColour (int v, juce::Colour trackColour, bool academic)
{
    const auto value = static_cast<float> (v) / 255.0f;

    if (academic)
    {
        const auto t = juce::jlimit (0.0f, 1.0f, (value - 0.075f) / 0.86f);

        if (t < 0.016f)
            return juce::Colours::white;

        auto colour = interpolateColour (juce::Colour (0xffeef2f7), trackColour.darker (0.1f), 0.82f * std::pow (t, 0.72f));

        if (t > 0.82f)
            colour = interpolateColour (colour, trackColour.darker (0.28f), (t - 0.82f) * 0.75f);

        return colour;
    }

    const juce::Colour paper (0xfffbfcfe);
    const auto t = juce::jlimit (0.0f, 1.0f, (value - 0.095f) / 0.84f);

    if (t < 0.018f)
        return paper;

    return interpolateColour (paper, trackColour.darker (0.18f), 0.86f * std::pow (t, 0.78f));
}

// A copy of the stored (dark) spectrogram recoloured for a light figure.
juce::Image recolourForLightFigure (const juce::Image& image, juce::Colour trackColour, bool academic)
{
    std::array<juce::Colour, 256> colourByValue;

    for (int v = 0; v < 256; ++v)
        colourByValue[static_cast<size_t> (v)] = lightSpectrogramColour (v, trackColour, academic);

    juce::Image recoloured (juce::Image::ARGB, image.getWidth(), image.getHeight(), false, juce::SoftwareImageType());
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (recoloured, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = source.getPixelColour (x, y);
            const auto v = juce::jmax (pixel.getRed(), pixel.getGreen(), pixel.getBlue());
            target.setPixelColour (x, y, colourByValue[v]);
        }
    }

    return recoloured;
}

// The image stretched over `area` as Graphics::drawImage draws it (bilinear, each destination
// pixel's centre mapped into the source, edge pixels covered in part), resampled here: the
// vertical blend of a destination row is made once per source column, then each destination
// pixel blends two of those, with the same integer weights as the framework's 4-pixel average.
// The framework's own fill costs several times as much per pixel, which dominated the
// spectrogram figures at large sizes. Under a scaling transform the framework draws instead.
void drawStretchedImage (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> area)
{
    const auto box = area.getSmallestIntegerContainer().getIntersection (g.getClipBounds());

    if (box.isEmpty() || image.getWidth() < 2 || image.getHeight() < 2 || image.getFormat() != juce::Image::ARGB
        || std::abs (g.getInternalContext().getPhysicalPixelScaleFactor() - 1.0f) > 1.0e-6f)
    {
        g.drawImage (image, area);
        return;
    }

    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    const int sourceWidth = image.getWidth(), sourceHeight = image.getHeight();
    const int maxX = sourceWidth - 1, maxY = sourceHeight - 1;
    const auto scaleX = area.getWidth() / static_cast<float> (sourceWidth);
    const auto scaleY = area.getHeight() / static_cast<float> (sourceHeight);

    // Source positions in 1/256 of a pixel, half a source pixel back, as the framework takes them.
    const auto sourcePosition = [] (int destination, float origin, float scale)
    { return static_cast<int> ((static_cast<float> (destination) + 0.5f - origin) / scale * 256.0f) - 128; };

    // Per destination column: the left source column (clamped at the edges) and its weight.
    std::vector<int> columnOf (static_cast<size_t> (box.getWidth())), weightOf (columnOf.size());

    for (int i = 0; i < box.getWidth(); ++i)
    {
        const int position = sourcePosition (box.getX() + i, area.getX(), scaleX);
        const int column = position >> 8;
        const bool inside = column >= 0 && column < maxX;
        columnOf[static_cast<size_t> (i)] = inside ? column : juce::jlimit (0, maxX, column);
        weightOf[static_cast<size_t> (i)] = inside ? (position & 255) : 0;
    }

    constexpr int stripRows = 32;
    juce::Image strip (juce::Image::ARGB, box.getWidth(), juce::jmin (stripRows, box.getHeight()), false, juce::SoftwareImageType());
    std::vector<juce::uint32> blended (static_cast<size_t> (sourceWidth) * 4);

    const juce::Graphics::ScopedSaveState state (g);
    juce::Path outline;
    outline.addRectangle (area);
    g.reduceClipRegion (outline);

    for (int top = box.getY(); top < box.getBottom(); top += stripRows)
    {
        const int rows = juce::jmin (stripRows, box.getBottom() - top);

        {
            juce::Image::BitmapData target (strip, juce::Image::BitmapData::writeOnly);

            for (int r = 0; r < rows; ++r)
            {
                const int position = sourcePosition (top + r, area.getY(), scaleY);
                const int row = position >> 8;
                const bool inside = row >= 0 && row < maxY;
                const int upper = inside ? row : juce::jlimit (0, maxY, row);
                const auto weight = static_cast<juce::uint32> (inside ? (position & 255) : 0);
                const auto* above = source.getLinePointer (upper);
                const auto* below = source.getLinePointer (juce::jmin (upper + 1, maxY));

                for (int i = 0; i < sourceWidth * 4; ++i)
                    blended[static_cast<size_t> (i)] = (256 - weight) * above[i] + weight * below[i];

                auto* out = target.getLinePointer (r);

                for (int i = 0; i < box.getWidth(); ++i)
                {
                    const auto* left = blended.data() + 4 * columnOf[static_cast<size_t> (i)];
                    const auto* right = left + (columnOf[static_cast<size_t> (i)] < maxX ? 4 : 0);
                    const auto w = static_cast<juce::uint32> (weightOf[static_cast<size_t> (i)]);
                    juce::uint8 pixel[4];

                    for (int c = 0; c < 4; ++c)
                        pixel[c] = static_cast<juce::uint8> (((256 - w) * left[c] + w * right[c] + 256 * 128) >> 16);

                    std::memcpy (out + 4 * i, pixel, 4);
                }
            }
        }

        g.drawImage (strip, box.getX(), top, box.getWidth(), rows, 0, 0, box.getWidth(), rows);
    }
}

const juce::Image& getSlotSpectrogram (const Asset& asset, size_t slot)
{
    // Dry blue, wet A yellow, wet B and wet C pink.
    if (slot == 0)
        return asset.spectrogramBlue;

    return slot == 1 ? asset.spectrogramYellow : asset.spectrogramPink;
}
} // namespace

std::vector<SpectrogramGridLine> AudioDoctorFigureRenderer::getSpectrogramGridLines (double sampleRate)
{
    const auto nyquist = sampleRate > 0.0 ? sampleRate / 2.0 : kFallbackNyquistHz;
    std::vector<SpectrogramGridLine> lines;

    for (const auto hz : kGridFrequenciesHz)
        if (hz <= nyquist)
            lines.push_back ({ hz, hz < 1000.0f ? juce::String (static_cast<int> (hz))
                                                : juce::String (static_cast<int> (hz / 1000.0f)) + "k" });

    return lines;
}

void AudioDoctorFigureRenderer::drawSpectrogramTrack (juce::Graphics& g, juce::Rectangle<float> rect,
                                                      const juce::Image& image, double sampleRate, float duration,
                                                      float maxDuration, const juce::String& label,
                                                      juce::Colour colour, bool dark, const Asset* markersAsset)
{
    const auto palette = FigurePalette::forFigure (dark);
    const bool academic = palette.variant == FigurePaletteVariant::academicLight;
    const auto x = rect.getX(), y = rect.getY(), w = rect.getWidth(), h = rect.getHeight();

    const auto imageWidth = juce::jmax (w * juce::jlimit (0.0f, 1.0f, duration / juce::jmax (maxDuration, kMinTimeSpan)), 1.0f);
    const juce::Rectangle<float> imageArea (x, y, imageWidth, h);

    {
        // The pixels the opaque spectrogram covers whole are not filled first.
        const juce::Graphics::ScopedSaveState state (g);

        if (image.isValid())
            g.excludeClipRegion (juce::Rectangle<int>::leftTopRightBottom (static_cast<int> (std::ceil (imageArea.getX())),
                                                                           static_cast<int> (std::ceil (imageArea.getY())),
                                                                           static_cast<int> (std::floor (imageArea.getRight())),
                                                                           static_cast<int> (std::floor (imageArea.getBottom()))));

        g.setColour (palette.plotFill);
        g.fillRect (rect);
    }

    if (image.isValid())
    {
        g.setOpacity (1.0f);
        drawStretchedImage (g, dark ? image : recolourForLightFigure (image, colour, academic), imageArea);
    }

    const auto labelColour = dark ? juce::Colour (0xe0ffffff) : colour.darker (0.45f);
    drawFigureText (g, label, { x + 10.0f, y + 6.0f, juce::jmax (w - 20.0f, 0.0f), juce::jmax (h - 12.0f, 0.0f) }, 18.0f,
                    true, labelColour, juce::Justification::topLeft);

    const auto lineColour = dark ? juce::Colour (0x2effffff) : juce::Colour (academic ? 0xffd7dee8 : 0x33334155);
    const auto textColour = dark ? juce::Colour (0xb8ffffff) : juce::Colour (academic ? 0xdb374151 : 0xdb334155);
    const auto nyquist = static_cast<float> (sampleRate > 0.0 ? sampleRate / 2.0 : kFallbackNyquistHz);

    // The lines crowd at the bottom of the linear axis: labels go from the top down, and one
    // that would overprint the label above it, or leave the track, is left out.
    const auto lines = getSpectrogramGridLines (sampleRate);
    auto lastLabelBottom = -std::numeric_limits<float>::max();

    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    {
        const auto lineY = (y + h) - h * juce::jlimit (0.0f, 1.0f, line->frequencyHz / juce::jmax (nyquist, 1.0f));

        if (w > 0.0f)
        {
            g.setColour (lineColour);
            g.fillRect (juce::Rectangle<float> (x, std::floor (lineY), w, 1.0f));
        }

        const juce::Rectangle<float> labelBox (std::floor (x + w - 44.0f), std::floor (lineY - 8.0f), 38.0f, 16.0f);

        if (labelBox.getY() < lastLabelBottom || ! rect.contains (labelBox))
            continue;

        lastLabelBottom = labelBox.getBottom();
        drawFigureText (g, line->label, labelBox, 13.0f, false, textColour, juce::Justification::centredRight);
    }

    drawStageMarkers (g, rect, markersAsset, dark, maxDuration, colour, false);
}

void AudioDoctorFigureRenderer::drawSpectrogramTracksOnly (juce::Graphics& g, juce::Rectangle<float> area,
                                                           const FigureData& data, bool dark, bool withStageMarkers)
{
    const auto palette = FigurePalette::forFigure (dark);
    std::vector<SpectrogramTrack> tracks;

    forEachSource (data, [&] (size_t slot, const Asset& asset, const juce::String& label)
    {
        const auto& image = getSlotSpectrogram (asset, slot);

        if (image.isValid())
            tracks.push_back ({ &asset, &image, asset.sampleRate, static_cast<float> (asset.analysisSummary.durationSeconds),
                                label, palette.sources[slot] });
    });

    if (tracks.empty())
    {
        drawFigureText (g, "No spectrogram data.", area, 22.0f, false, palette.title, juce::Justification::centred);
        return;
    }

    float longest = kMinTimeSpan;

    for (const auto& track : tracks)
        longest = juce::jmax (longest, track.duration);

    const auto count = static_cast<float> (tracks.size());
    const auto gap = tracks.size() > 1 ? kTrackGap : 0.0f;
    const auto nominalHeight = (area.getHeight() - kTrackGap * (count - 1.0f)) / count;

    for (const auto& track : tracks)
    {
        const auto rect = area.removeFromTop (juce::jlimit (0.0f, area.getHeight(), nominalHeight));
        area.removeFromTop (juce::jmin (gap, area.getHeight()));
        drawSpectrogramTrack (g, rect, *track.image, track.sampleRate, track.duration, longest, track.label, track.colour,
                              dark, withStageMarkers ? track.asset : nullptr);
    }
}
} // namespace orbantis::audio_doctor
