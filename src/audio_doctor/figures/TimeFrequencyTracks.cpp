// The spectrogram track stack: one track per source, on one time scale, with a linear
// frequency grid and, where asked, the stage markers of the source.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/engine/FrequencyAnalysis.h"
#include "audio_doctor/figures/AxisTicks.h"
#include "audio_doctor/figures/FigurePainting.h"
#include "audio_doctor/figures/FigurePalette.h"
#include "audio_doctor/figures/FigureText.h"

#include <cmath>
#include <limits>

namespace orbantis::audio_doctor
{
namespace
{
// Gathers the sources that have a valid spectrogram image, settles one time span for them, and
// draws them one above another on it. A strip with the time axis and colour key is first cut from
// the bottom where the height allows, and the rest is shared out among the tracks. Each track
// paints background, image, grid lines, texts and stage markers in that order, later layers
// covering earlier ones. Stored images carry dark-figure colours; for a light figure both they and
// the key's bar are converted by the same brightness mapping. A source's slot decides its image,
// palette and track colour.
constexpr float kTrackGap = 12.0f;
// Seconds. The floor for the shared time span, so that dividing by it stays defined when the
// durations are all zero.
constexpr float kMinTimeSpan = 0.001f;
// Stands in for half the sample rate when that rate is zero or negative. The choice of grid lines
// and their placement both use it, so they agree.
constexpr double kFallbackNyquistHz = 24000.0;
constexpr std::array<float, 7> kGridFrequenciesHz { 100.0f, 500.0f, 1000.0f, 2000.0f, 5000.0f, 10000.0f, 20000.0f };

// The strip under the tracks: the time axis's tick labels, then its title beside the colour key.
constexpr float kTimeAxisHeight = 50.0f;
// With the 50 px strip and 12 px gaps, one track needs an area 106 px high before the strip
// appears, and four need 50 + 36 + 4 * 56 = 310 px.
constexpr float kMinimumTrackHeightWithAxis = 56.0f;
constexpr float kTimeAxisTickLength = 5.0f;
constexpr float kMinimumTimeTickSpacing = 120.0f;
constexpr float kColourKeyWidth = 360.0f;
constexpr float kColourKeyBarHeight = 12.0f;
// Feeds only the text at the left of the key here; changing it does not alter a pixel of the
// images, so it has to follow the range they were made with.
constexpr float kSpectrogramRangeDb = 80.0f; // the images span this far below the loudest bin

// Borrows the asset and its image by pointer, so a track must not outlive the figure data it was
// gathered from. The gathering code fills the fields by position, so their order matters.
struct SpectrogramTrack
{
    size_t slot = 0;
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
        // Brightness below 0.075 counts as silence and 0.935 already as full, so values from 239
        // up share one colour. For v = 128, t is about 0.50 and the blend 0.82 * 0.50^0.72, about
        // 0.50; the exponent below 1 lifts the quiet cells.
        const auto t = juce::jlimit (0.0f, 1.0f, (value - 0.075f) / 0.86f);

        // Near-silent cells, v up to 22, become pure white rather than the grey-blue where the
        // ramp starts.
        if (t < 0.016f)
            return juce::Colours::white;

        auto colour = interpolateColour (juce::Colour (0xffeef2f7), trackColour.darker (0.1f), 0.82f * std::pow (t, 0.72f));

        // The loudest cells, v from 199 up, get a second, slight pull to a darker shade, reaching
        // 0.18 * 0.75 = 0.135 at t = 1.
        if (t > 0.82f)
            colour = interpolateColour (colour, trackColour.darker (0.28f), (t - 0.82f) * 0.75f);

        return colour;
    }

    const juce::Colour paper (0xfffbfcfe);
    const auto t = juce::jlimit (0.0f, 1.0f, (value - 0.095f) / 0.84f);

    // The cut-off falls at v = 28. From 29 up the ramp starts from this same paper colour, so
    // there is no jump in hue as in the academic variant.
    if (t < 0.018f)
        return paper;

    return interpolateColour (paper, trackColour.darker (0.18f), 0.86f * std::pow (t, 0.78f));
}

// A copy of the stored (dark) spectrogram recoloured for a light figure.
juce::Image recolourForLightFigure (const juce::Image& image, juce::Colour trackColour, bool academic)
{
    // Brightness has only 256 values, so the power curve is worked out once for each instead of
    // once per pixel.
    std::array<juce::Colour, 256> colourByValue;

    for (int v = 0; v < 256; ++v)
        colourByValue[static_cast<size_t> (v)] = lightSpectrogramColour (v, trackColour, academic);

    // The new image is not cleared: the loops below write each of its pixels.
    juce::Image recoloured (juce::Image::ARGB, image.getWidth(), image.getHeight(), false, juce::SoftwareImageType());
    const juce::Image::BitmapData source (image, juce::Image::BitmapData::readOnly);
    juce::Image::BitmapData target (recoloured, juce::Image::BitmapData::writeOnly);

    for (int y = 0; y < image.getHeight(); ++y)
    {
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto pixel = source.getPixelColour (x, y);
            // The channels are 8-bit, so v stays within 0..255 and indexes the table without a
            // check.
            const auto v = juce::jmax (pixel.getRed(), pixel.getGreen(), pixel.getBlue());
            target.setPixelColour (x, y, colourByValue[v]);
        }
    }

    return recoloured;
}

// Dry blue, wet A yellow, wet B and wet C pink.
SpectrogramPalette getSlotPalette (size_t slot)
{
    // Must stay in step with getSlotSpectrogram, or the key would show other colours than the
    // track it explains.
    return slot == 0 ? SpectrogramPalette::blue : slot == 1 ? SpectrogramPalette::yellow : SpectrogramPalette::pink;
}

// Returns a reference to the asset's own member, which lets the caller keep its address for as
// long as the asset lives.
const juce::Image& getSlotSpectrogram (const Asset& asset, size_t slot)
{
    if (slot == 0)
        return asset.spectrogramBlue;

    return slot == 1 ? asset.spectrogramYellow : asset.spectrogramPink;
}

} // namespace

// Keeps the lines up to and including half the sample rate: at 16000 Hz those up to 5000 remain.
// The result ascends in frequency, which the label loop of drawSpectrogramTrack relies on. Labels
// from 1000 Hz up drop any fraction, so an added 1500 would read "1k".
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

    // The image takes its share of the common span: 30 s of 60 s on an 800 px track gives 400 px.
    // A duration above the span is held to the full width, and a zero one still gets 1 px.
    const auto imageWidth = juce::jmax (w * juce::jlimit (0.0f, 1.0f, duration / juce::jmax (maxDuration, kMinTimeSpan)), 1.0f);
    const juce::Rectangle<float> imageArea (x, y, imageWidth, h);

    {
        // The pixels the opaque spectrogram covers whole are not filled first.
        const juce::Graphics::ScopedSaveState state (g);

        // Rounding goes inwards, so edge pixels the image covers only in part still get the plot
        // colour beneath them: an image from 10.4 to 200.7 leaves out 11 to 200. The clip must be
        // restored before the image is drawn.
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
        // Images are drawn with the current opacity, so one left over from the caller's last
        // colour would otherwise fade the spectrogram.
        g.setOpacity (1.0f);
        drawStretchedImage (g, dark ? image : recolourForLightFigure (image, colour, academic), imageArea);
    }

    const auto lineColour = dark ? juce::Colour (0x2effffff) : juce::Colour (academic ? 0xffd7dee8 : 0x33334155);
    const auto textColour = dark ? juce::Colour (0xb8ffffff) : juce::Colour (academic ? 0xff1f2937 : 0xff1e293b);
    const auto nyquist = static_cast<float> (sampleRate > 0.0 ? sampleRate / 2.0 : kFallbackNyquistHz);
    const auto lines = getSpectrogramGridLines (sampleRate);
    // Linear from the bottom edge: with a 240 px track and 24000 Hz at the top, 5000 Hz lies 50 px
    // up.
    const auto lineY = [&] (const SpectrogramGridLine& line)
    { return (y + h) - h * juce::jlimit (0.0f, 1.0f, line.frequencyHz / juce::jmax (nyquist, 1.0f)); };

    // The grid lines first, then the texts over them, each on a tag of the plot's colour: a line
    // runs under a number or the track's name, never through it.
    if (w > 0.0f)
    {
        g.setColour (lineColour);

        for (const auto& line : lines)
            g.fillRect (juce::Rectangle<float> (x, std::floor (lineY (line)), w, 1.0f));
    }

    // The lines crowd at the bottom of the linear axis: labels go from the top down, and one
    // that would overprint the label above it, or leave the track, is left out.
    auto lastLabelBottom = -std::numeric_limits<float>::max();

    // On a 240 px track at 48000 Hz, 20k, 10k, 5k and 2k get labels. The 2k box spans 212 to 228,
    // so 1k, starting at 222, is skipped, as is 500; 100 would reach below the track. Only a drawn
    // label moves lastLabelBottom.
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    {
        const juce::Rectangle<float> labelBox (std::floor (x + w - 44.0f), std::floor (lineY (*line) - 8.0f), 38.0f, 16.0f);

        if (labelBox.getY() < lastLabelBottom || ! rect.contains (labelBox))
            continue;

        lastLabelBottom = labelBox.getBottom();

        const auto textWidth = makeFittingFigureFont (line->label, labelBox.getWidth(), 13.0f, false).getStringWidthFloat (line->label);
        g.setColour (palette.plotFill);
        // The tag runs from 8 px left of the right-aligned text to 4 px past its box; the negative
        // trim widens it. A 20 px text gets a 32 px tag, ending 2 px inside the track's right
        // edge.
        g.fillRoundedRectangle (labelBox.withLeft (labelBox.getRight() - textWidth - 8.0f).withTrimmedRight (-4.0f).reduced (0.0f, 2.0f), 3.0f);
        drawFigureText (g, line->label, labelBox, 13.0f, false, textColour, juce::Justification::centredRight);
    }

    // The track's name, on a tag too (the spectrogram's pixels reach up to it in a short track).
    const auto labelColour = dark ? juce::Colour (0xe0ffffff) : colour.darker (0.45f);
    const auto labelArea = juce::Rectangle<float> (x + 10.0f, y + 6.0f, juce::jmax (w - 20.0f, 0.0f), juce::jmax (h - 12.0f, 0.0f));
    const auto labelFont = makeFittingFigureFont (label, labelArea.getWidth(), 18.0f, true);
    g.setColour (palette.plotFill);
    // Cut to the track, so that in a very short or narrow one the tag does not spill over its
    // neighbour.
    g.fillRoundedRectangle (juce::Rectangle<float> (x + 5.0f, y + 4.0f, labelFont.getStringWidthFloat (label) + 10.0f,
                                                    labelFont.getHeight() + 4.0f)
                                .getIntersection (rect),
                            3.0f);
    drawFigureText (g, label, labelArea, 18.0f, true, labelColour, juce::Justification::topLeft);

    // Gets the shared span rather than this track's own duration, the same scale the image was
    // placed on. The asset is null when the stack was asked for no markers.
    drawStageMarkers (g, rect, markersAsset, dark, maxDuration, colour, false);
}

// At scale 1 this equals the height drawSpectrogramTracksOnly cuts off for itself.
float AudioDoctorFigureRenderer::getSpectrogramTimeAxisHeight (float textScale)
{
    return kTimeAxisHeight * textScale;
}

// The strip must have the same left edge and width as the tracks, since ticks are placed as
// fractions of its width. keySlot and keyColour must come from the same track.
void AudioDoctorFigureRenderer::drawSpectrogramTimeAxisAndKey (juce::Graphics& g, juce::Rectangle<float> strip, float longest,
                                                               size_t keySlot, juce::Colour keyColour, bool dark, float textScale)
{
    const auto palette = FigurePalette::forFigure (dark);
    const bool academic = palette.variant == FigurePaletteVariant::academicLight;
    const auto s = textScale;
    const auto x = strip.getX(), w = strip.getWidth();
    const auto tickRow = strip.withHeight (24.0f * s);
    const auto titleRow = strip.withTrimmedTop (tickRow.getHeight());

    // A strip 1000 px wide asks for 8 intervals at scale 1 and 4 at scale 2; a very narrow one
    // still asks for 1.
    const auto intervals = juce::jmax (1, static_cast<int> (w / (kMinimumTimeTickSpacing * s)));

    for (const auto& tick : makeTimeScaleTicks (longest, intervals))
    {
        const auto tickX = std::floor (x + w * tick.fraction);
        g.setColour (palette.baseRule);
        g.fillRect (juce::Rectangle<float> (tickX, strip.getY(), 1.0f, kTimeAxisTickLength * s));

        const auto labelWidth = 70.0f * s;
        const auto box = juce::Rectangle<float> (tickX - labelWidth / 2.0f, strip.getY() + kTimeAxisTickLength * s, labelWidth,
                                                 tickRow.getHeight() - kTimeAxisTickLength * s)
                             .constrainedWithin (tickRow.withTrimmedTop (kTimeAxisTickLength * s));
        // A box pushed inwards at either end is no longer centred on its tick, so its text aligns
        // to that edge instead: the label of a tick at the far left starts at the tick.
        const auto justification = box.getX() <= x ? juce::Justification::centredLeft
                                 : box.getRight() >= x + w ? juce::Justification::centredRight
                                                           : juce::Justification::centred;
        drawFigureText (g, tick.label, box, 15.0f * s, false, palette.tickLabel, justification);
    }

    // The axis title where it fits beside the key (the tick labels carry the unit too).
    const auto keyArea = titleRow.withTrimmedLeft (juce::jmax (0.0f, w - kColourKeyWidth * s));

    // The title is centred in what the key leaves over, not in the whole strip. A strip no wider
    // than the key leaves it no room.
    if (const auto titleArea = titleRow.withTrimmedRight (keyArea.getWidth()); figureTextFits ("seconds", titleArea, 16.0f * s, true))
        drawFigureText (g, "seconds", titleArea, 16.0f * s, true, palette.title, juce::Justification::centred);

    // The key: "-80 dB" [bar] "0 dB (loudest bin)".
    const auto keyLabelWidth = 56.0f * s, topLabelWidth = 136.0f * s;
    const auto barHeight = kColourKeyBarHeight * s;
    const auto bar = juce::Rectangle<float> (keyArea.getX() + keyLabelWidth + 6.0f * s, keyArea.getCentreY() - barHeight / 2.0f,
                                             juce::jmax (0.0f, keyArea.getWidth() - keyLabelWidth - topLabelWidth - 12.0f * s),
                                             barHeight);

    // At scale 1 the full key leaves 360 - 56 - 136 - 12 = 156 px for the bar. In a strip narrower
    // than 214 px too little remains, and the key's texts are dropped with the bar.
    if (bar.getWidth() < 10.0f)
        return;

    const auto stripPalette = getSlotPalette (keySlot);

    for (int i = 0; i < static_cast<int> (bar.getWidth()); ++i)
    {
        // Dividing by the width less one lets the last column reach full level: 155 / 155 for a
        // 156 px bar.
        const auto level = static_cast<float> (i) / juce::jmax (bar.getWidth() - 1.0f, 1.0f);
        auto colour = getSpectrogramColour (stripPalette, level);

        // Takes the same route as recolourForLightFigure, from dark colour to largest channel to
        // light colour, so the bar shows what the first track's pixels became.
        if (! dark)
            colour = lightSpectrogramColour (juce::jmax (colour.getRed(), colour.getGreen(), colour.getBlue()), keyColour, academic);

        g.setColour (colour);
        g.fillRect (juce::Rectangle<float> (bar.getX() + static_cast<float> (i), bar.getY(), 1.0f, bar.getHeight()));
    }

    g.setColour (palette.cardBorder);
    g.drawRect (bar.expanded (1.0f), 1.0f);

    // The minus sign U+2212 as UTF-8 bytes, which keeps it independent of the source file's
    // encoding.
    const auto minus = juce::String::fromUTF8 ("\xe2\x88\x92");
    drawFigureText (g, minus + juce::String (static_cast<int> (kSpectrogramRangeDb)) + " dB",
                    { keyArea.getX(), titleRow.getY(), keyLabelWidth, titleRow.getHeight() }, 15.0f * s, false, palette.tickLabel,
                    juce::Justification::centredRight);
    drawFigureText (g, "0 dB (loudest bin)", { bar.getRight() + 6.0f * s, titleRow.getY(), topLabelWidth, titleRow.getHeight() },
                    15.0f * s, false, palette.tickLabel, juce::Justification::centredLeft);
}

float AudioDoctorFigureRenderer::findLongestSpectrogramDuration (const FigureData& data)
{
    float longest = kMinTimeSpan;

    forEachSource (data, [&] (size_t slot, const Asset& asset, const juce::String&)
    {
        // The same test as in drawSpectrogramTracksOnly: a source without an image gets no track
        // and so must not stretch the time scale.
        if (getSlotSpectrogram (asset, slot).isValid())
            longest = juce::jmax (longest, static_cast<float> (asset.analysisSummary.durationSeconds));
    });

    return longest;
}

void AudioDoctorFigureRenderer::drawSpectrogramTracksOnly (juce::Graphics& g, juce::Rectangle<float> area,
                                                           const FigureData& data, bool dark, bool withStageMarkers,
                                                           float timeSpan)
{
    const auto palette = FigurePalette::forFigure (dark);
    std::vector<SpectrogramTrack> tracks;

    forEachSource (data, [&] (size_t slot, const Asset& asset, const juce::String& label)
    {
        const auto& image = getSlotSpectrogram (asset, slot);

        if (image.isValid())
            tracks.push_back ({ slot, &asset, &image, asset.sampleRate, static_cast<float> (asset.analysisSummary.durationSeconds),
                                label, palette.sources[slot] });
    });

    if (tracks.empty())
    {
        drawFigureText (g, "No spectrogram data.", area, 22.0f, false, palette.title, juce::Justification::centred);
        return;
    }

    // timeSpan can lengthen the scale but not cut it: with a longest source of 42 s, 60 gives 60
    // and 30 gives 42.
    const auto longest = juce::jmax (findLongestSpectrogramDuration (data), timeSpan);

    // The time axis and the colour key, where the tracks keep room enough above them (a stack
    // of four under a plot with its own time axis may have none to spare).
    const auto gaps = tracks.size() > 1 ? kTrackGap * static_cast<float> (tracks.size() - 1) : 0.0f;

    // Must come before the track heights are worked out, as it shrinks the area. In 300 px, three
    // tracks would keep about 75 px each, so the strip is drawn; four would keep 53.5, so it is
    // left out and they get 66 each.
    if ((area.getHeight() - kTimeAxisHeight - gaps) / static_cast<float> (tracks.size()) >= kMinimumTrackHeightWithAxis)
        drawSpectrogramTimeAxisAndKey (g, area.removeFromBottom (kTimeAxisHeight).withTrimmedTop (4.0f), longest,
                                       tracks.front().slot, tracks.front().colour, dark);

    const auto count = static_cast<float> (tracks.size());
    const auto gap = tracks.size() > 1 ? kTrackGap : 0.0f;
    const auto nominalHeight = (area.getHeight() - kTrackGap * (count - 1.0f)) / count;

    for (const auto& track : tracks)
    {
        // The nominal height turns negative when the gaps alone exceed the area; the clamp then
        // gives empty tracks. The gap below is limited to what is left in the same way.
        const auto rect = area.removeFromTop (juce::jlimit (0.0f, area.getHeight(), nominalHeight));
        area.removeFromTop (juce::jmin (gap, area.getHeight()));
        drawSpectrogramTrack (g, rect, *track.image, track.sampleRate, track.duration, longest, track.label, track.colour,
                              dark, withStageMarkers ? track.asset : nullptr);
    }
}
} // namespace orbantis::audio_doctor
