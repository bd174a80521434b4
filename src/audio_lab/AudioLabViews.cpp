// The Audio Lab's drawing: the background of each view, the waveform lanes, the Holo-PSR bars,
// the spectrogram with its frequency grid, the progress overlay, the playhead and the status line.
#include "audio_lab/AudioLabContent.h"

#include "audio_lab/AudioLabOverview.h"
#include "audio_lab/PreviewAudioSource.h"
#include "ui/FittedText.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orbantis
{
namespace
{
const juce::Colour kPaper { 0xFFE8E4DD };
const juce::Colour kHoloBackground { 0xFF1A1A24 };
const juce::Colour kSpectroBackground { 0xFF0A0A18 };
const juce::Colour kDarkViewText { 0xFFD5D3DE };
// The top byte of these values is alpha: 0x99 lets about 60% of the colour through, so the grid of
// the view stays visible under the wave.
const juce::Colour kProcessedWave { 0x994A9EFF };
const juce::Colour kProgressWave { 0x804A9EFF };
const juce::Colour kBlueAccent { 0xFF4A9EFF };
const juce::Colour kBarTextOnFill { 0xFF0E1018 };  // the progress text over the bar's blue
const juce::Colour kAmberAccent { 0xFFFFB840 };
const juce::Colour kPlayhead { 0xFFFF8C00 };
// A cell is half a pixel narrower than the pitch of 3, which keeps neighbouring bars apart.
constexpr float kHoloCellWidth = 2.5f;
constexpr int kHoloColumnPitch = 3;

// Colours repeat after six channels, so channel 6 looks like channel 0. The index must not be
// negative: its remainder would become a huge array index.
juce::Colour getChannelColour (int index)
{
    static const std::array<juce::Colour, 6> colours { juce::Colour (0xFF1A1A1A), juce::Colour (0xFF8B2252),
                                                       juce::Colour (0xFF2244AA), juce::Colour (0xFF228B44),
                                                       juce::Colour (0xFFCC6600), juce::Colour (0xFF6633AA) };
    return colours[static_cast<size_t> (index % 6)];
}

// A text colour moved in lightness until it reads on the view's background (the holo view's
// grid lightens its background a little: a margin for it).
juce::Colour viewBackground (int viewMode)
{
    // Mode 0 is the waveform view, 1 the Holo-PSR bars, and any other value the spectrogram, the
    // same split as in paint.
    return viewMode == 0 ? kPaper : viewMode == 1 ? kHoloBackground : kSpectroBackground;
}

juce::Colour readableOnView (juce::Colour text, int viewMode)
{
    return orbantis::withContrastAgainst (text, viewBackground (viewMode), orbantis::kReadableContrastRatio + 0.5f);
}

// The same for a small text, judged by its own glyphs in the font it is drawn in: their thin
// strokes come out fainter than the colour.
juce::Colour readableOnView (juce::Colour text, int viewMode, const juce::Font& font, const juce::String& string)
{
    return orbantis::withDrawnContrastAgainst (text, viewBackground (viewMode), font, string,
                                               orbantis::kReadableContrastRatio + 0.5f);
}

// Takes alpha as 0 to 255 and replaces the colour's own alpha. The cast selects the 8-bit overload
// of JUCE's withAlpha; the float one expects 0 to 1.
juce::Colour withAlpha (juce::Colour colour, int alpha)
{
    return colour.withAlpha (static_cast<juce::uint8> (alpha));
}

// Lane i of n over the view: with whole-pixel borders (integer division), or at its exact
// height with a rounded top.
juce::Rectangle<int> laneBounds (juce::Rectangle<float> view, int i, int n, bool integerBorders)
{
    const int top = static_cast<int> (view.getY());
    const int height = static_cast<int> (view.getHeight());

    if (integerBorders)
    {
        // Each border is computed from the full height, so a lane ends exactly where the next
        // begins and the rounding never adds up. A height of 100 with 3 lanes gives borders at 0,
        // 33, 66 and 100.
        const int y0 = top + i * height / n;
        const int y1 = top + (i + 1) * height / n;
        return { static_cast<int> (view.getX()), y0, static_cast<int> (view.getWidth()), y1 - y0 };
    }

    // Top and height are rounded separately here, so lanes can miss each other by a pixel: 100
    // over 3 gives tops at 0, 33 and 67, each lane 33 high.
    const float laneHeight = view.getHeight() / static_cast<float> (n);
    return { static_cast<int> (view.getX()), juce::roundToInt (view.getY() + static_cast<float> (i) * laneHeight),
             static_cast<int> (view.getWidth()), juce::roundToInt (laneHeight) };
}

// The solo lane in exact fractions, for tints and frames. The channel count must be above zero;
// the callers ensure it by checking the channel against the count first.
juce::Rectangle<float> soloLane (juce::Rectangle<float> view, int channel, int channels)
{
    const float laneHeight = view.getHeight() / static_cast<float> (channels);
    return { view.getX(), view.getY() + static_cast<float> (channel) * laneHeight, view.getWidth(), laneHeight };
}

juce::Font plainFont (float height)
{
    return juce::Font (height);
}

// "m:ss.mmm"
juce::String formatPlayheadTime (double seconds)
{
    // Cuts to whole milliseconds before splitting, so the three parts always agree: 83.4567 s
    // becomes 83456 ms and reads 1:23.456. Minutes run on past 59, as there is no hour part.
    const auto milliseconds = static_cast<juce::int64> (seconds * 1000.0);
    return juce::String (milliseconds / 60000) + ":" + juce::String ((milliseconds / 1000) % 60).paddedLeft ('0', 2) + "."
           + juce::String (milliseconds % 1000).paddedLeft ('0', 3);
}
} // namespace

// Paints from back to front: background, view, progress, playhead, status line. The overlays are
// translucent and rely on the view being drawn already, so the order matters.
void AudioLabContent::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();

    if (viewMode == 0)
    {
        g.fillAll (kPaper);
        g.setColour (juce::Colour (0x0C000000));

        for (int x = 0; x < width; x += 16)
            g.fillRect (x, 0, 1, height);

        for (int y = 0; y < height; y += 16)
            g.fillRect (0, y, width, 1);

        // Every fifth fine line is drawn over again, since 80 is 5 times 16, and the two
        // translucent layers add up to a darker line.
        g.setColour (juce::Colour (0x18000000));

        for (int x = 0; x < width; x += 80)
            g.fillRect (x, 0, 1, height);

        for (int y = 0; y < height; y += 80)
            g.fillRect (0, y, width, 1);

        g.setColour (juce::Colour (0x30000000));
        g.drawRect (getLocalBounds(), 1);
    }
    else if (viewMode == 1)
    {
        g.fillAll (kHoloBackground);
        g.setColour (juce::Colour (0x0FD5D3DE));

        for (int y = 0; y < height; y += 2)
            g.fillRect (0, y, width, 1);

        for (int x = 0; x < width; x += 3)
            g.fillRect (x, 0, 1, height);
    }
    else
    {
        g.fillAll (kSpectroBackground);
    }

    const auto view = getViewArea();

    if (viewMode == 0)
        drawWaveformView (g, view);
    else if (viewMode == 1)
        drawHoloPsrView (g, view);
    else
        drawSpectroView (g, view);

    // A processed recording keeps the overlay whatever progress holds; drawProgressOverlay then
    // covers the full width.
    if (hasRecording() && (progress.load() > 0.0f || isProcessed))
        drawProgressOverlay (g, view);

    if (hasRecording() && (playheadVisible || isPlaying))
        drawPlayhead (g, view);

    drawStatusLine (g);
}

void AudioLabContent::drawPlaceholderText (juce::Graphics& g, juce::Rectangle<float> area) const
{
    g.setColour (readableOnView (viewMode == 0 ? juce::Colour (OrbantisLookAndFeel::kStartTextMuted) : juce::Colour (0x4CD5D3DE), viewMode));
    g.setFont (plainFont (16.0f));
    g.drawText ("Import an audio file to begin", area, juce::Justification::centred, false);
}

void AudioLabContent::drawWaveformView (juce::Graphics& g, juce::Rectangle<float> view)
{
    g.setColour (juce::Colour (0x30000000));
    g.drawRect (view, 1.0f);

    // The count comes from the thumbnail on show, not from fileChannelCount, because it decides
    // how many lanes can be drawn.
    const int channels = shownThumbnail().getNumChannels();

    if (channels == 0)
    {
        drawPlaceholderText (g, view);
        return;
    }

    drawWaveformLanes (g, view, false);

    // An index below zero or past the shown channels counts as no solo, so a lane is never placed
    // outside the view.
    if (soloChannel >= 0 && soloChannel < channels)
    {
        const auto lane = soloLane (view, soloChannel, channels);
        const auto colour = getChannelColour (soloChannel);
        // The tint goes over the finished waveform, so its alpha is low (0x1F of 255) to leave the
        // wave readable.
        g.setColour (withAlpha (colour, 0x1F));
        g.fillRect (lane);
        g.setColour (withAlpha (colour, 0x99));
        g.drawRect (lane, 1.5f);
        g.setColour (colour);
        g.setFont (juce::Font (11.0f, juce::Font::bold));
        g.drawText ("Ch " + juce::String (soloChannel + 1) + " Solo",
                    juce::Rectangle<float> (10.0f, lane.getY() + 2.0f, std::max (view.getWidth() - 12.0f, 0.0f),
                                            std::max (lane.getHeight() - 4.0f, 0.0f)),
                    juce::Justification::topLeft, false);
    }
}

// Draws the lanes either as the base picture or as the blue layer of the progress overlay. The
// overlay pass spans the whole view as well; its caller sets the clip that cuts it at the progress
// edge.
void AudioLabContent::drawWaveformLanes (juce::Graphics& g, juce::Rectangle<float> view, bool progressOverlay)
{
    const int channels = shownThumbnail().getNumChannels();
    const double end = shownThumbnail().getTotalLength();
    const bool soloShown = soloChannel >= 0 && soloChannel < channels;

    if (progressOverlay)
    {
        g.setColour (kProgressWave);

        // The solo lane uses the same rounded bounds as the base picture does under solo, so the
        // blue lands exactly on the wave beneath.
        if (soloShown)
            shownThumbnail().drawChannel (g, laneBounds (view, soloChannel, channels, false), 0.0, end, soloChannel, 1.0f);
        else
            for (int i = 0; i < channels; ++i)
                shownThumbnail().drawChannel (g, laneBounds (view, i, channels, true), 0.0, end, i, 1.0f);

        return;
    }

    // With no solo a processed recording drops the channel colours and shows every lane in the one
    // blue.
    if (isProcessed && ! soloShown)
    {
        g.setColour (kProcessedWave);

        for (int i = 0; i < channels; ++i)
            shownThumbnail().drawChannel (g, laneBounds (view, i, channels, true), 0.0, end, i, 1.0f);

        return;
    }

    for (int i = 0; i < channels; ++i)
    {
        // Reached by an unprocessed recording, or by a processed one with a solo. In the latter
        // only the solo lane turns blue; the others keep their channel colours at about 75% alpha.
        g.setColour (isProcessed && i == soloChannel ? kProcessedWave : withAlpha (getChannelColour (i), 0xBF));
        shownThumbnail().drawChannel (g, laneBounds (view, i, channels, false), 0.0, end, i, 1.0f);
    }
}

// Draws one bar for each 3 pixels of width, its height taken from the peak envelope and mirrored
// about the middle line.
void AudioLabContent::drawHoloPsrView (juce::Graphics& g, juce::Rectangle<float> view) const
{
    // This also protects the index below: with an empty envelope, size - 1 would wrap round to a
    // huge number.
    if (shownPeakEnvelope().empty())
    {
        drawPlaceholderText (g, view);
        return;
    }

    const juce::Graphics::ScopedSaveState state (g);
    // A full-scale peak overshoots the view slightly: 200 pixels of height give 50 cells, and the
    // loop's 51 steps reach 102 pixels from the middle. The clip cuts that off.
    g.reduceClipRegion (view.getSmallestIntegerContainer());

    const float middle = view.getY() + view.getHeight() / 2.0f;
    const int columns = static_cast<int> (view.getWidth() / kHoloColumnPitch);
    const size_t size = shownPeakEnvelope().size();

    for (int i = 0; i < columns; ++i)
    {
        const float x = view.getX() + static_cast<float> (kHoloColumnPitch * i);
        // Picks a single envelope entry for the column, not the maximum of a range. With 1000
        // entries and 33 columns, column 10 reads entry 303; with fewer entries than columns,
        // entries repeat.
        const float peak = shownPeakEnvelope()[std::min (static_cast<size_t> (i) * size / static_cast<size_t> (columns), size - 1)];
        // A cell takes 2 pixels, hence the extra 0.5. For a view 200 high and a peak of 0.5 this
        // gives 100 * 0.5 * 0.5 = 25 cells.
        const int cells = static_cast<int> (view.getHeight() / 2.0f * peak * 0.5f);

        // The bound is inclusive, so a silent column still shows one cell on each side of the
        // middle.
        for (int j = 0; j <= cells; ++j)
        {
            // Alpha falls from 64 at the middle towards half of that at the tip: with 25 cells the
            // last one gets 34. The + 2 keeps the divisor above zero when there are no cells.
            const auto alpha = juce::roundToInt (255.0f * (1.0f - static_cast<float> (j) / static_cast<float> (cells + 2) * 0.5f) * 0.25f);
            g.setColour (juce::Colour (0x00D5D3DE).withAlpha (static_cast<juce::uint8> (alpha)));
            // The upper cell starts one step further out because rectangles grow downwards; that
            // makes the two halves mirror each other. Cells are 1.5 high on a step of 2, which
            // leaves a thin gap.
            g.fillRect (x, middle - 2.0f * static_cast<float> (j + 1), kHoloCellWidth, 1.5f);
            g.fillRect (x, middle + 2.0f * static_cast<float> (j), kHoloCellWidth, 1.5f);
        }

        g.setColour (juce::Colour (0xB2D5D3DE));
        g.fillRect (x, middle - 2.0f * static_cast<float> (cells + 1), kHoloCellWidth, 1.0f);
        g.fillRect (x, middle + 2.0f * static_cast<float> (cells) + 2.0f, kHoloCellWidth, 1.0f);
    }

    g.setColour (juce::Colour (0x4CD5D3DE));
    // Cutting the middle to a whole pixel keeps the one-pixel line sharp when the view's height is
    // odd.
    g.fillRect (view.getX(), std::trunc (middle), view.getWidth(), 1.0f);
}

// Only stretches the ready image over the view and adds the grid. The pixels come from
// renderSpectrogramImage, so new data or colours show up only after that has run again.
void AudioLabContent::drawSpectroView (juce::Graphics& g, juce::Rectangle<float> view) const
{
    if (! spectrogramImage.isValid())
    {
        drawPlaceholderText (g, view);
        return;
    }

    // The scale comes first and the shift second, so the shift is in view pixels and isn't scaled
    // itself.
    g.drawImageTransformed (spectrogramImage,
                            juce::AffineTransform::scale (view.getWidth() / static_cast<float> (spectrogramImage.getWidth()),
                                                          view.getHeight() / static_cast<float> (spectrogramImage.getHeight()))
                                .translated (view.getX(), view.getY()));

    if (fileSampleRate > 0.0)
    {
        const double nyquist = fileSampleRate / 2.0;
        g.setFont (plainFont (10.0f));

        // The axis is linear, with 0 Hz at the bottom and half the sample rate at the top,
        // matching the row order of the image. At 44100 Hz in a view 400 high, 10000 Hz lies about
        // 181 pixels above the bottom.
        const auto lineY = [&view, nyquist] (int frequency)
        { return static_cast<float> (view.getBottom() - frequency / nyquist * view.getHeight()); };
        constexpr std::array<int, 7> frequencies { 20000, 10000, 5000, 2000, 1000, 500, 100 };

        g.setColour (juce::Colour (0x1FD5D3DE));

        // Frequencies above half the sample rate have no place in the image: a 16000 Hz file
        // starts its grid at 5000.
        for (const int frequency : frequencies)
            if (frequency <= nyquist)
                g.fillRect (view.getX(), lineY (frequency), view.getWidth(), 1.0f);

        // From the top down, each label inside the view, on a tag of the background over the
        // spectrogram and the lines; one that would touch a label above it (the low ones crowd
        // together on the linear axis) is left out, its line stays.
        orbantis::NonOverlappingLabels labels;

        for (const int frequency : frequencies)
        {
            if (frequency > nyquist)
                continue;

            // A label is 12 high and centred on its line, then pushed back inside the view. The
            // inner jmax keeps the upper limit from dropping below the lower one when the view is
            // less than 12 high.
            const auto top = juce::jlimit (view.getY(), juce::jmax (view.getY(), view.getBottom() - 12.0f),
                                           std::trunc (lineY (frequency) - 6.0f));
            const auto text = frequency < 1000 ? juce::String (frequency) : juce::String (frequency / 1000) + "k";
            // The contrast is measured with the font currently set, so the 10-point font must be
            // set before this loop.
            g.setColour (readableOnView (juce::Colour (0x80D5D3DE), viewMode, g.getCurrentFont(), text));
            labels.draw (g, text, juce::Rectangle<float> (view.getRight() - 30.0f, top, 28.0f, 12.0f), juce::Justification::centredRight,
                         kSpectroBackground, { 4.0f, 2.0f });
        }
    }

    g.setColour (juce::Colour (0x26D5D3DE));
    g.drawRect (view, 1.0f);
}

// Marks the part already done, from the left edge to x1: a tint in every mode, plus a blue repeat
// of the waveform or of the bar tips. The spectrogram gets only the tint and the scan edge.
void AudioLabContent::drawProgressOverlay (juce::Graphics& g, juce::Rectangle<float> view)
{
    // A processed recording counts as complete whatever progress says; otherwise the value is
    // clamped so that the edge stays within the view.
    const float fraction = isProcessed ? 1.0f : std::clamp (progress.load(), 0.0f, 1.0f);
    const float x1 = view.getX() + view.getWidth() * fraction;
    const auto accent = viewMode == 2 ? kAmberAccent : kBlueAccent;
    // At least 1, because soloLane divides by it.
    const int channels = std::max (fileChannelCount, 1);
    const auto band = viewMode == 0 && soloChannel >= 0 && soloChannel < channels ? soloLane (view, soloChannel, channels)
                                                                                   : view;
    const auto done = band.withRight (x1);

    g.setColour (withAlpha (accent, 0x0F));
    g.fillRect (done);

    if (viewMode == 0 && shownThumbnail().getNumChannels() > 0)
    {
        const juce::Graphics::ScopedSaveState state (g);
        // The lanes are drawn at full width and cut here, not squeezed into the done part, so each
        // peak stays above its counterpart in the base picture.
        g.reduceClipRegion (done.getSmallestIntegerContainer());
        drawWaveformLanes (g, view, true);
    }
    else if (viewMode == 1 && ! shownPeakEnvelope().empty())
    {
        const float middle = view.getY() + view.getHeight() / 2.0f;
        const int allColumns = static_cast<int> (view.getWidth() / kHoloColumnPitch);
        // Counts the columns that fit wholly before the edge: in a view 300 wide, half way gives
        // 150 / 3 = 50 of 100.
        const int columns = std::min (allColumns, static_cast<int> ((x1 - view.getX()) / kHoloColumnPitch));
        const size_t size = shownPeakEnvelope().size();

        for (int i = 0; i < columns; ++i)
        {
            const float x = view.getX() + static_cast<float> (kHoloColumnPitch * i);
            // Divides by allColumns, not by the columns done, so a column reads the same entry as
            // in drawHoloPsrView. Otherwise the whole recording would be packed into the done
            // part.
            const float peak = shownPeakEnvelope()[std::min (static_cast<size_t> (i) * size / static_cast<size_t> (allColumns), size - 1)];
            const int cells = static_cast<int> (view.getHeight() / 2.0f * 0.5f * peak);
            g.setColour (juce::Colour (0xE64A9EFF));
            g.fillRect (x, middle - 2.0f * static_cast<float> (cells + 1), kHoloCellWidth, 2.0f);
            g.fillRect (x, middle + 2.0f * static_cast<float> (cells), kHoloCellWidth, 2.0f);

            // The dimmer cell lies one step inside the tip. With no cells there is no such step,
            // and its offset would cross the middle line.
            if (cells > 0)
            {
                g.setColour (juce::Colour (0x4C4A9EFF));
                g.fillRect (x, middle - 2.0f * static_cast<float> (cells), kHoloCellWidth, 1.5f);
                g.fillRect (x, middle + 2.0f * static_cast<float> (cells - 1), kHoloCellWidth, 1.5f);
            }
        }
    }

    // At full progress there is no edge left to mark, and a finished recording shows just the tint
    // and the blue.
    if (fraction < 1.0f)
    {
        // The scan edge: a glow that fades out to the right, and a bright line.
        g.setGradientFill (juce::ColourGradient (withAlpha (accent, 0x40), x1, 0.0f, juce::Colours::transparentBlack,
                                                 x1 + 12.0f, 0.0f, false));
        // The glow begins 6 pixels before x1, where the gradient still holds its first colour, and
        // stops 6 after it, halfway through the fade.
        g.fillRect (juce::Rectangle<float> (x1 - 6.0f, band.getY(), 12.0f, band.getHeight()));
        g.setColour (withAlpha (accent, 0xE6));
        g.fillRect (juce::Rectangle<float> (x1 - 2.0f, band.getY(), 2.0f, band.getHeight()));
    }
}

void AudioLabContent::drawPlayhead (juce::Graphics& g, juce::Rectangle<float> view) const
{
    // Guards the division that places the playhead.
    if (fileLengthSamples <= 0)
        return;

    // Read once, so that the marker and the time beside it describe the same sample.
    const auto position = previewSource->position.load();
    // The ratio is taken in double: a float holds whole numbers exactly only up to 16777216, which
    // is under six minutes of samples at 48 kHz.
    const float x = view.getX() + view.getWidth() * static_cast<float> (static_cast<double> (position) / static_cast<double> (fileLengthSamples));
    const float top = view.getY();

    juce::Path marker;
    marker.addTriangle (x - 4.0f, top, x + 4.0f, top, x, top + 7.0f);
    g.setColour (kPlayhead);
    g.fillPath (marker);

    g.setColour (withAlpha (kPlayhead, 0xE6));
    g.fillRect (juce::Rectangle<float> (x - 0.5f, top + 7.0f, 1.5f, std::max (view.getBottom() - top - 7.0f, 0.0f)));

    if (fileSampleRate > 0.0)
    {
        const auto time = formatPlayheadTime (static_cast<double> (position) / fileSampleRate);
        g.setFont (plainFont (10.0f));
        g.setColour (readableOnView (kPlayhead, viewMode, g.getCurrentFont(), time));
        // The text follows the playhead 3 pixels to its right until the limit near the view's
        // right edge, then stays put. With a view 600 wide its left side stops at 556.
        g.drawText (time,
                    juce::Rectangle<float> (std::min (view.getWidth() + 4.0f - 48.0f, x + 3.0f), top + 9.0f, 46.0f, 12.0f),
                    juce::Justification::centredLeft, false);
    }
}

// Fills the bottom 30 pixels: the summary takes the left 60%, and the rest goes to either a
// progress bar or a notice.
void AudioLabContent::drawStatusLine (juce::Graphics& g) const
{
    const int height = getHeight();
    const int band = std::min (height, 30);
    const auto y = static_cast<float> (height - band + 2);
    // The max calls here and below keep sizes from going negative when the component is tiny.
    const auto lineHeight = static_cast<float> (std::max (band - 4, 0));
    const auto textWidth = static_cast<float> (std::max (getWidth() - 16, 0));
    const float left = 0.6f * textWidth;
    const auto textColour = viewMode == 0 ? juce::Colour (OrbantisLookAndFeel::kStartInk) : kDarkViewText;

    const auto font = plainFont (12.0f);
    g.setFont (font);
    g.setColour (textColour);
    juce::String summary = "No file loaded";

    if (hasRecording())
    {
        // Part seconds are dropped, so 125.9 s reads 2:05.
        const auto seconds = static_cast<juce::int64> (static_cast<double> (fileLengthSamples) / fileSampleRate);
        summary = sourceFile.getFileName() + " | " + juce::String (static_cast<juce::int64> (fileSampleRate)) + " Hz | "
                  + juce::String (fileChannelCount) + " ch | " + juce::String (seconds / 60) + ":"
                  + juce::String (seconds % 60).paddedLeft ('0', 2);
    }

    g.drawText (summary, juce::Rectangle<float> (8.0f, y, left, lineHeight), juce::Justification::centredLeft, true);

    // A job under way shows its bar from its first moment: the import's, or the run's or
    // export's, with what it is doing and how far it is.
    const bool working = importRunning || processRunning || exportRunning;
    const float shown = progress.load();
    // An import reports through its own status object, and a run or export through runStatus. With
    // no job the bar shows the same value of progress that the test below uses.
    const float now = importRunning ? importStatus->progress.load() : working ? runStatus->progress.load() : shown;

    if (working || (hasRecording() && shown > 0.0f && shown < 1.0f))
    {
        // For a 30-pixel band the bar is 14 high, and its right end lies 10 pixels from the
        // component's edge.
        const juce::Rectangle<float> bar (left + 10.0f, y + 6.0f, std::max (textWidth - left - 4.0f, 0.0f),
                                          std::max (lineHeight - 12.0f, 0.0f));
        g.setColour (withAlpha (textColour, 0x1A));
        g.fillRoundedRectangle (bar, 2.0f);
        g.setColour (kBlueAccent);
        g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * now), 2.0f);
        g.setColour (withAlpha (textColour, 0x4C));
        g.drawRoundedRectangle (bar, 2.0f, 1.0f);

        const auto phaseText = importRunning ? kImportingPrefix + importingFile.getFileName() : getPhaseText();

        // With no phase text the bar stands without a caption. Otherwise 0.425 adds 42.5% after
        // two spaces.
        if (const auto text = phaseText.isEmpty() ? juce::String() : phaseText + "  " + juce::String (std::clamp (now, 0.0f, 1.0f) * 100.0f, 1) + "%";
            text.isNotEmpty())
        {
            // Over the filled part of the bar the text is dark, so that it reads on the blue.
            const auto filled = bar.withWidth (bar.getWidth() * std::clamp (now, 0.0f, 1.0f)).toNearestInt();
            g.setFont (plainFont (10.0f));

            // The same text is laid out twice in the same box, once outside the filled part and
            // once inside it, so a letter on the border changes colour midway.
            for (const bool overFill : { false, true })
            {
                // Restores the clip after each pass. If the first pass's exclusion stayed, nothing
                // of the filled part would be left for the second.
                const juce::Graphics::ScopedSaveState state (g);

                if (overFill)
                    g.reduceClipRegion (filled);
                else
                    g.excludeClipRegion (filled);

                g.setColour (overFill ? kBarTextOnFill : textColour);
                g.drawFittedText (text, bar.toNearestInt(), juce::Justification::centred, 1, 0.8f);
            }
        }

        // The bar and the notice share the same space, so a notice waits until the bar is gone.
        return;
    }

    if (const auto text = getStatusNotice(); text.isNotEmpty())
    {
        // A long notice (a refusal with its reason) takes the room the summary leaves, on up to
        // two lines.
        const float noticeLeft = std::min (left, 8.0f + std::min (font.getStringWidthFloat (summary), left)) + 16.0f;
        // Pink marks text shown while notice is set; any other status text is blue.
        g.setColour (readableOnView (notice.isNotEmpty() ? OrbantisLookAndFeel::accentPink : kBlueAccent, viewMode, font, text));
        // For a component 616 wide, textWidth is 600 and left is 360. A summary 200 wide lets the
        // notice start at 224 with 384 pixels; a summary that fills its share leaves it 232.
        g.drawFittedText (text, juce::Rectangle<float> (noticeLeft, y, std::max (textWidth + 8.0f - noticeLeft, 0.0f), lineHeight).toNearestInt(),
                          juce::Justification::centredRight, 2, 0.8f);
    }
}

// Turns the stored magnitudes into the image that drawSpectroView stretches. The parameter picks
// only the colours; which data is used depends on showsProcessedOverviews.
void AudioLabContent::renderSpectrogramImage (bool processedColours)
{
    const auto& data = showsProcessedOverviews() ? processedSpectrogramData : spectrogramData;

    // The previous image stays in place when there is nothing to render.
    if (data.empty())
        return;

    static const std::array<juce::Colour, 4> unprocessedRamp { juce::Colour (0xFF0A0A18), juce::Colour (0xFF2244AA),
                                                               juce::Colour (0xFF40C8E0), juce::Colour (0xFFE8E4F0) };
    static const std::array<juce::Colour, 4> processedRamp { juce::Colour (0xFF0A0A04), juce::Colour (0xFF8B6600),
                                                             juce::Colour (0xFFFFD700), juce::Colour (0xFFFFF8E8) };
    const auto& ramp = processedColours ? processedRamp : unprocessedRamp;
    // Expects v from 0 to 1. Neighbouring segments share their end colour, so the ramp has no
    // jumps; 0.45 is halfway between the second and third colours.
    const auto colourAt = [&ramp] (float v)
    {
        if (v < 0.3f)
            return ramp[0].interpolatedWith (ramp[1], v / 0.3f);

        if (v < 0.6f)
            return ramp[1].interpolatedWith (ramp[2], (v - 0.3f) / 0.3f);

        return ramp[2].interpolatedWith (ramp[3], (v - 0.6f) / 0.4f);
    };

    constexpr int bins = SpectrogramData::kBins;
    // One pixel for each column and bin. The image isn't cleared first, since the loops below
    // write every pixel. The data must hold spectrogramColumns times bins values.
    juce::Image image (juce::Image::ARGB, spectrogramColumns, bins, false);
    {
        // The inner scope ends this access before the image is handed on, because writes may reach
        // the image only when the BitmapData is destroyed.
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        // The colours span four powers of ten below the maximum; anything weaker gets the darkest
        // colour.
        const float floorLog = spectrogramMaxLog - 4.0f;

        for (int column = 0; column < spectrogramColumns; ++column)
        {
            const float* magnitudes = data.data() + static_cast<size_t> (column) * bins;

            for (int bin = 0; bin < bins; ++bin)
            {
                // The small addend keeps the logarithm finite for a magnitude of zero. With
                // spectrogramMaxLog at 2 the floor is -2, so a magnitude of 1 gives (0 + 2) * 0.25
                // = 0.5.
                const float v = std::clamp ((std::log10 (magnitudes[bin] + 1.0e-10f) - floorLog) * 0.25f, 0.0f, 1.0f);
                // Image rows count downwards, so the bin is flipped to put the lowest frequency at
                // the bottom, as the grid lines expect.
                pixels.setPixelColour (column, bins - 1 - bin, colourAt (v));
            }
        }
    }

    spectrogramImage = image;
}
} // namespace orbantis
