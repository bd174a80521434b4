// The SPECTROGRAM view's lines: how one spectrum becomes a row (VERTICAL) or column (HORIZONTAL)
// of the image, from the frequency axis, each pixel's bins and the level colours, and how lines
// are drawn into the image's ring, new ones as they come and all of them again from the history.
// The data thread, the paint with its fade and the settings live in SonogramView.cpp.
#include "ui/SonogramView.h"

#include "ui/DataColourMaps.h"
#include "ui/DesktopThemes.h"
#include "ui/OrbantisLookAndFeel.h"

#include <algorithm>
#include <cmath>

namespace orbantis
{
namespace
{
// These two are 2595 log10(1 + f / 700) at 30 Hz and its rise from there to 20 kHz (47.29 +
// 3769.62 = 3816.91). frequencyAt and pixelOfFrequency both use them, so the formula and the
// constants have to change together.
constexpr double kMelOf30Hz = 47.293438;
constexpr double kMelSpanOfAxis = 3769.62;
constexpr double kLogRatioOfAxis = 666.666687;   // 20 kHz / 30 Hz
// The natural logarithm of the ratio above. The two must agree, or peaks land on other pixels than
// the bins around them.
constexpr double kLnRatioOfAxis = 6.50229025;
constexpr float kSilentDb = -160.0f;
// Counted per line drawn, not per second: after a loud line the ceiling needs 100 lines to come
// down 12 dB.
constexpr float kCeilingFallDbPerLine = 0.12f;
constexpr float kCeilingWindowDb = 48.0f;

// The spectrogram's own gradient, used while the data colour map is "ORIGINAL".
juce::Colour paletteMapColour (float position)
{
    static const std::array<std::pair<float, juce::uint32>, 5> stops { { { 0.0f, 0xFF34205D }, { 0.25f, 0xFF7040A0 },
                                                                         { 0.52f, 0xFFD04C86 }, { 0.78f, 0xFFF07A57 },
                                                                         { 1.0f, 0xFFF2C45E } } };
    size_t k = 0;

    // The search ends at the last pair of stops, so k + 1 stays valid even for a position of 1.
    // For 0.6 it stops at k = 2, and the mix is (0.6 - 0.52) / 0.26 = 0.31 of the way to the next
    // stop.
    while (k < stops.size() - 2 && position >= stops[k + 1].first)
        ++k;

    const auto [from, fromColour] = stops[k];
    const auto [to, toColour] = stops[k + 1];
    return juce::Colour (fromColour).interpolatedWith (juce::Colour (toColour), juce::jlimit (0.0f, 1.0f, (position - from) / (to - from)));
}

// peak and rms weigh the bins of a wide pixel and add up to 1 in each mode, so equal bins keep
// their value. threshold is in dB and spread in bins, both for prominent peaks. base and exponent
// shape a pixel against its neighbourhood, and a negative suppression lowers the pixels around a
// peak.
struct ModeWeights
{
    float peak, rms, threshold, spread, base, exponent, suppression;
};

ModeWeights getModeWeights (int renderMode)
{
    switch (renderMode)
    {
        case SpectrogramComponent::sharper: return { 0.42f, 0.58f, 6.0f, 2.0f, 0.78f, 1.1f, -0.68f };
        case SpectrogramComponent::sharp:   return { 0.3f, 0.7f, 8.0f, 3.0f, 0.88f, 1.0f, -0.38f };
        // A base of 1 leaves the shape of the line alone, and classic skips the peak search, so
        // its emphasis stays 0 and the suppression has no effect.
        default:                            return { 0.15f, 0.85f, 0.0f, 0.0f, 1.0f, 1.0f, -0.68f };
    }
}
} // namespace

// Maps 0 .. 1 along the axis to 30 Hz .. 20 kHz. The middle, t = 0.5, is about 775 Hz on the log
// scale, 10015 Hz on the linear one and 3190 Hz on the mel scale.
float SpectrogramComponent::frequencyAt (float t) const noexcept
{
    switch (frequencyScale)
    {
        case logScale:    return (float) (30.0 * std::pow (kLogRatioOfAxis, (double) t));
        case linearScale: return 30.0f + 19970.0f * t;
        default:          return (float) (700.0 * (std::pow (10.0, (kMelOf30Hz + kMelSpanOfAxis * t) / 2595.0) - 1.0));
    }
}

// The opposite direction of frequencyAt, rounded to the nearest pixel, with pixel 0 the lowest
// frequency. A higher frequency never gives a lower pixel, which the emphasis loop relies on for
// its from and to.
int SpectrogramComponent::pixelOfFrequency (double hz, int lineLength) const noexcept
{
    if (lineLength < 2)
        return 0;

    // Frequencies off the axis go to its end pixels: the spread of a peak just under 20 kHz
    // reaches past it.
    const auto g = juce::jlimit (30.0, 20000.0, hz);
    double position = 0.0;

    switch (frequencyScale)
    {
        case logScale:    position = std::log (g / 30.0) / kLnRatioOfAxis; break;
        case linearScale: position = (g - 30.0) / 19970.0; break;
        default:          position = (2595.0 * std::log10 (1.0 + g / 700.0) - kMelOf30Hz) / kMelSpanOfAxis; break;
    }

    return juce::jlimit (0, lineLength - 1, juce::roundToInt (position * (lineLength - 1)));
}

void SpectrogramComponent::LevelColours::prepare (float newRangeDb, int newMapIndex, juce::Colour newPanel) noexcept
{
    // Everything the tables depend on has to be compared here, or a change would leave old colours
    // in them. The initial range of 0 and map index of -1 let the first real call through.
    if (newRangeDb == rangeDb && newMapIndex == mapIndex && newPanel == panel)
        return;

    rangeDb = newRangeDb;
    mapIndex = newMapIndex;
    panel = newPanel;
    panelPixel = panel.getPixelARGB();
    // The range must be above 0. At 80 dB this is 2047 / 80 = 25.6 entries per dB, so neighbouring
    // entries are about 0.04 dB apart.
    levelsPerDb = (float) (levelSteps - 1) / rangeDb;

    // Entry i is the level -rangeDb + i / levelsPerDb; from 0 dB on, p is 1.
    const auto gain = perceivedBrightness (panel) < 0.35f ? 0.5f : 0.12f;

    for (int i = 0; i < levelSteps; ++i)
    {
        const auto p = std::pow ((float) i / (float) (levelSteps - 1), 0.95f);
        const auto k = 0.55f + 0.45f * p;
        // Opacity rises much faster than the level: the middle of the range gives p = 0.52, blend
        // = 0.87 and an amount of 222, so quiet parts already stand out from the panel.
        const auto blend = 1.0f - std::pow (1.0f - p, 2.8f);

        // As Colour::interpolatedWith: the panel itself, the colour itself, or an 8-bit tween.
        const auto amount = blend <= 0.0f ? 0u : (blend >= 1.0f ? 256u : (juce::uint32) juce::roundToInt (blend * 255.0f));
        levels[(size_t) i] = { k, 1.0f / (1.0f + k * gain), amount };
    }

    for (int i = 0; i < positionSteps; ++i)
    {
        const auto position = (float) i / (float) (positionSteps - 1);
        // The data colour maps are read on an axis of 0 .. 4, the view's own gradient on 0 .. 1.
        const auto colour = mapIndex == kOriginalColourMapIndex ? paletteMapColour (position)
                                                                : getDataColourAt (mapIndex, 4.0f * position);
        positions[(size_t) i] = colour.getPixelARGB();
    }
}

juce::PixelARGB SpectrogramComponent::LevelColours::colourFor (float db, float ceilingDb) const noexcept
{
    // Written as a negated comparison so that NaN takes this way out too; infinity is caught by
    // the second test. Neither may reach the conversion to an index below.
    if (! (db > -rangeDb) || ! std::isfinite (db))
        return panelPixel;

    // The tilt can lift a level above 0 dB, so the index is held at the last entry. With a range
    // of 80 dB, -20 dB gives 60 * 25.59 = 1535.
    const auto levelIndex = (int) (std::min ((db + rangeDb) * levelsPerDb, (float) (levelSteps - 1)) + 0.5f);
    const auto& level = levels[(size_t) levelIndex];
    // Two references meet here: the table entry depends on the level within the range, the
    // position on its distance from the ceiling. At -20 dB with a ceiling of -8 dB, rel is 36 / 48
    // * 0.82 = 0.615; with k = 0.892 for that level the position is 0.18 + 0.549 = 0.729.
    const auto rel = juce::jlimit (0.0f, 1.0f, (db - (ceilingDb - kCeilingWindowDb)) / kCeilingWindowDb) * 0.82f;
    const auto position = juce::jlimit (0.18f, 1.0f, 0.18f + rel * level.k);
    const auto colour = positions[(size_t) (int) (position * (float) (positionSteps - 1) + 0.5f)];

    // Moves a channel towards 255 by shrinking its distance from it. At k = 1 on a dark panel the
    // factor is 1 / 1.5, so 100 becomes 151.
    const auto lighten = [inverse = level.inverseDivisor] (juce::uint8 x)
    {
        return (juce::uint8) (255.0f - (float) (255 - x) * inverse);
    };

    auto pixel = panelPixel;
    pixel.tween (juce::PixelARGB (colour.getAlpha(), lighten (colour.getRed()), lighten (colour.getGreen()), lighten (colour.getBlue())),
                 level.amount);
    return pixel;
}

void SpectrogramComponent::prepareLineLayoutLocked (int lineLength, double sampleRate)
{
    auto& layout = lineLayout;

    // All inputs of the loop below are part of this comparison; a new one has to join it, or lines
    // would be drawn with outdated bins.
    if (layout.length == lineLength && layout.fftSize == fftSize && layout.frequencyScale == frequencyScale
        && layout.sampleRate == sampleRate)
        return;

    layout.length = lineLength;
    layout.fftSize = fftSize;
    layout.frequencyScale = frequencyScale;
    layout.sampleRate = sampleRate;
    layout.bins.resize ((size_t) lineLength);
    layout.octavesAbove1kHz.resize ((size_t) lineLength);

    // A spectrum of fftSize points fills only the first half of that many entries in the frame, so
    // 2048 points end at bin 1023.
    const int maxBin = fftSize / 2 - 1;
    const auto binsPerHz = (double) fftSize / sampleRate;

    for (int i = 0; i < lineLength; ++i)
    {
        const auto t0 = juce::jlimit (0.0f, 1.0f, (float) i / (float) lineLength);
        const auto t1 = std::min ((float) (i + 1) / (float) lineLength, 1.0f);
        const auto binLo = frequencyAt (t0) * binsPerHz;
        const auto binHi = frequencyAt (t1) * binsPerHz;
        const auto centreHz = frequencyAt (std::min (((float) i + 0.5f) / (float) lineLength, 1.0f));
        auto& bins = layout.bins[(size_t) i];

        // A pixel narrower than a bin interpolates between the two bins around its centre; a
        // wider one reduces the bins it covers.
        if (binHi - binLo < 1.0)
        {
            // At 48 kHz and 2048 points, 1 kHz is bin 42.67: bins 42 and 43, with a weight of 0.67
            // for the second. A centre beyond the last bin uses that bin twice with a weight of 0.
            const auto b = juce::jlimit (0.0, (double) maxBin, centreHz * binsPerHz);
            const auto j = (int) std::floor (b);
            bins = { j, std::min (j + 1, maxBin), (float) (b - j), true };
        }
        else
        {
            // Takes the whole bins between the edges: 100.3 to 102.8 gives 101 and 102. There is
            // at least one bin in every case, so the mean over them never divides by zero; pixels
            // beyond the last bin show the last bin.
            const int first = juce::jlimit (0, maxBin, (int) std::ceil (binLo));
            const int floorHi = (int) std::floor (binHi);
            bins = { first, first > floorHi ? first : std::min (floorHi, maxBin), 0.0f, false };
        }

        // 500 Hz is -1 and 2 kHz is +1, so a tilt of 4.5 lowers the one and raises the other by
        // 4.5 dB. The axis starts at 30 Hz, which keeps the logarithm finite.
        layout.octavesAbove1kHz[(size_t) i] = std::log2 (centreHz / 1000.0f);
    }
}

// Each call also moves the smoothing and the ceiling on by one line, so the result depends on the
// lines built before it. Callers must go from old to new, and building the same frame twice
// smooths it twice.
void SpectrogramComponent::buildStandaloneLineColours (const Frame& m, int count, std::vector<juce::PixelARGB>& out)
{
    const int n = fftSize;
    const auto sampleRate = std::max (processor.getCurrentSampleRate(), 1.0);  // published for this thread
    const auto binsPerHz = (double) n / sampleRate;
    const int lineLength = std::max (count, 1);
    const auto length = (size_t) lineLength;
    const auto mode = getModeWeights (renderMode);

    prepareLineLayoutLocked (lineLength, sampleRate);
    out.resize (length);
    pixelValues.resize (length);
    // These two collect maxima and must start from 0 on every line; the other buffers are
    // overwritten in full, so resizing them is enough.
    peakLine.assign (length, 0.0f);
    emphasis.assign (length, 0.0f);
    line.resize (length);

    // 1. One magnitude per pixel.
    for (size_t i = 0; i < length; ++i)
    {
        const auto& bins = lineLayout.bins[i];
        float value = 0.0f;

        if (bins.interpolated)
        {
            value = m[(size_t) bins.first] + bins.fraction * (m[(size_t) bins.last] - m[(size_t) bins.first]);
        }
        else
        {
            float peak = 0.0f;
            double sumSquares = 0.0;

            for (int k = bins.first; k <= bins.last; ++k)
            {
                peak = std::max (peak, m[(size_t) k]);
                sumSquares += (double) m[(size_t) k] * m[(size_t) k];
            }

            // Bins of 3 and 4 have a peak of 4 and an RMS of 3.54, which sharper mixes to 0.42 * 4
            // + 0.58 * 3.54 = 3.73.
            value = mode.peak * peak + mode.rms * (float) std::sqrt (sumSquares / (bins.last - bins.first + 1));
        }

        pixelValues[i] = value;
    }

    // 2. Prominent peaks get their own exact level and emphasise their surroundings.
    if (renderMode != classic)
    {
        // The local floor reads eight bins to either side, so k stays between 8 and n / 2 - 9,
        // which keeps k + 8 on the last bin at most.
        const int limit = n / 2 - 9;
        const int lowest = std::min (std::max ((int) std::ceil (30.0 * binsPerHz), 8), limit);
        const int highest = std::max (std::min ((int) std::floor (20000.0 * binsPerHz), limit), lowest);

        // Below this ratio over the local floor a peak is certainly under the threshold, and its
        // logarithm is not needed (the margin leaves the decision at the threshold itself to it).
        const auto leastRatio = std::pow (10.0, mode.threshold / 20.0) * (1.0 - 1.0e-9);
        // The floor is the root of a mean over twelve squares; with the 12 moved here, the early
        // test needs neither the root nor a division per bin.
        const auto leastRatioSquaredOver12 = leastRatio * leastRatio / 12.0;

        for (int k = lowest; k <= highest; ++k)
        {
            const auto centre = m[(size_t) k];

            // The comparison is strict on one side only, so a run of equal bins counts once, at
            // its last bin.
            if (! (centre > 1e-12f && centre >= m[(size_t) k - 1] && centre > m[(size_t) k + 1]))
                continue;

            double floorSum = 0.0;

            // The two bins next to the peak on each side are left out, so that its own slopes do
            // not raise the floor it is measured against.
            for (int j = 3; j <= 8; ++j)
                floorSum += (double) m[(size_t) (k - j)] * m[(size_t) (k - j)] + (double) m[(size_t) (k + j)] * m[(size_t) (k + j)];

            // Most local maxima of noise stand less than the ratio above their floor: without the
            // root, (centre + 1e-12)^2 < leastRatio^2 * floor^2 already says so.
            const auto raised = (double) centre + 1e-12;

            if (raised * raised < leastRatioSquaredOver12 * floorSum)
                continue;

            const auto localFloor = std::sqrt (floorSum / 12.0);
            const auto ratio = (centre + 1e-12) / (localFloor + 1e-12);

            if (ratio < leastRatio)
                continue;

            const auto prominence = 20.0 * std::log10 (ratio);

            if (prominence < mode.threshold)
                continue;

            const auto lnL = std::log (std::max ((double) m[(size_t) k - 1], 1e-12));
            const auto lnC = std::log (std::max ((double) centre, 1e-12));
            const auto lnR = std::log (std::max ((double) m[(size_t) k + 1], 1e-12));
            const auto den = lnL - 2.0 * lnC + lnR;
            // The top of a parabola through the three logarithms, in bins from k. Neighbours of
            // 0.5 and 0.25 around a centre of 1 give -0.17, towards the stronger side. Three
            // nearly equal values have no clear top and keep the bin's centre.
            const auto offset = std::abs (den) <= 1e-6 ? 0.0 : juce::jlimit (-0.5, 0.5, 0.5 * (lnL - lnR) / den);
            const auto peakBin = k + offset;

            auto& peakValue = peakLine[(size_t) pixelOfFrequency (sampleRate * peakBin / n, lineLength)];
            peakValue = std::max (peakValue, centre);

            // Runs from 0 at the threshold to 1 at 24 dB: in sharper, a prominence of 15 dB gives
            // (15 - 6) / 18 = 0.5, which lowers the surroundings by the factor 1 - 0.68 * 0.5 =
            // 0.66.
            const auto strength = (float) juce::jlimit (0.0, 1.0, (prominence - mode.threshold) / (24.0 - mode.threshold));
            // The spread is a width in bins, so on the mel and log scales it covers more pixels at
            // low frequencies than at high ones.
            const int from = pixelOfFrequency (sampleRate * (peakBin - mode.spread) / n, lineLength);
            const int to = pixelOfFrequency (sampleRate * (peakBin + mode.spread) / n, lineLength);

            for (int px = from; px <= to; ++px)
                emphasis[(size_t) px] = std::max (emphasis[(size_t) px], strength);
        }
    }

    // 3. The dB line with tilt. The maximum of the nine pixels around each (fewer at the ends)
    // from the maxima of three around every pixel: those of i - 3, i and i + 3.
    const auto last = lineLength - 1;
    neighbourMaxima.resize (length);

    for (int i = 0; i < lineLength; ++i)
        neighbourMaxima[(size_t) i] = std::max ({ pixelValues[(size_t) std::max (i - 1, 0)], pixelValues[(size_t) i],
                                                  pixelValues[(size_t) std::min (i + 1, last)] });

    float lineMax = kSilentDb;

    for (int i = 0; i < lineLength; ++i)
    {
        const auto idx = (size_t) i;
        const auto value = pixelValues[idx];
        const auto localMax = std::max ({ neighbourMaxima[(size_t) std::max (i - 3, 0)], neighbourMaxima[idx],
                                          neighbourMaxima[(size_t) std::min (i + 3, last)], 1e-12f });
        const auto r = juce::jlimit (0.0f, 1.0f, value / localMax);
        const auto shaped = mode.exponent == 1.0f ? r : std::pow (r, mode.exponent);
        // In sharper, a pixel at half its local maximum is scaled by 0.78 + 0.22 * 0.467 = 0.88,
        // about -1.1 dB. Taking the larger of this and peakLine gives the peak's own pixel its
        // full magnitude back after the suppression around it.
        const auto sharpened = std::max (value * (mode.base + (1.0f - mode.base) * shaped)
                                             * (1.0f + mode.suppression * emphasis[idx]),
                                         peakLine[idx]);
        // A magnitude of n / 4 reads as 0 dB before the tilt, 512 for 2048 points, so the level
        // does not shift with the FFT size.
        const auto a = 4.0f * sharpened / (float) n;
        const auto db = a > 0.0f ? std::max (20.0f * std::log10 (a), kSilentDb) : kSilentDb;
        line[idx] = db + tiltDbPerOctave * lineLayout.octavesAbove1kHz[idx];

        if (std::isfinite (line[idx]))
            lineMax = std::max (lineMax, line[idx]);
    }

    const auto maximum = std::isfinite (lineMax) ? lineMax : 0.0f;

    // 4. A silent line resets the ceiling and the smoothing.
    if (maximum <= -rangeDb)
    {
        std::fill (out.begin(), out.end(), panelColour.getPixelARGB());
        // The next audible line then takes its own maximum as the ceiling and is not blended with
        // what came before the silence.
        lineCeilingValid = false;
        smoothedLine.clear();
        return;
    }

    lineDrawn = true;

    // 5. Temporal smoothing, the tracked ceiling and the colours.
    if (smoothedLine.size() == length)
    {
        for (size_t i = 0; i < length; ++i)
        {
            const auto previous = smoothedLine[i];

            // Rises are followed faster than falls: from -60 to -40 dB the line reaches -42.4 at
            // once, from -40 to -60 only -48. A previous value that is not finite is dropped, or
            // it would stay in the line for good.
            if (std::isfinite (previous))
                line[i] = previous + (line[i] - previous) * (line[i] >= previous ? 0.88f : 0.4f);

            smoothedLine[i] = line[i];
        }
    }
    else
    {
        smoothedLine.assign (line.begin(), line.end());
    }

    // The ceiling jumps up with a louder line but sinks slowly, so colours do not flicker with
    // each change in level: from -20 dB, a line peaking at -50 lowers it to -20.12. The maximum is
    // the one before smoothing.
    if (lineCeilingValid)
        lineCeilingDb = maximum >= lineCeilingDb ? maximum : std::max (maximum, lineCeilingDb - kCeilingFallDbPerLine);
    else
        lineCeilingDb = maximum;

    lineCeilingValid = true;

    levelColours.prepare (rangeDb, dataColourMapIndex, panelColour);

    for (size_t i = 0; i < length; ++i)
        out[i] = levelColours.colourFor (line[i], lineCeilingDb);
}

void SpectrogramComponent::drawRowFromFrame (const Frame& frame, int row, int width)
{
    buildStandaloneLineColours (frame, width, lineColours);
    const juce::Image::BitmapData pixels (spectrogramImage, 0, row, width, 1, juce::Image::BitmapData::writeOnly);
    jassert (pixels.pixelFormat == juce::Image::ARGB);

    // lineColours already holds pixels in the image's own format, so they are copied without
    // conversion; this holds only for an ARGB image.
    std::copy_n (lineColours.begin(), width, reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (0)));
}

void SpectrogramComponent::drawStandaloneColumnFromFrame (const Frame& frame, int column, int height)
{
    buildStandaloneLineColours (frame, height, lineColours);
    const juce::Image::BitmapData pixels (spectrogramImage, column, 0, 1, height, juce::Image::BitmapData::writeOnly);
    jassert (pixels.pixelFormat == juce::Image::ARGB);

    // Line colours start with the low frequencies while image rows start at the top, so the order
    // is reversed to put the low ones at the bottom.
    for (int y = 0; y < height; ++y)
        *reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y)) = lineColours[(size_t) (height - 1 - y)];
}

void SpectrogramComponent::advanceStandaloneHistory (const Frame& frame)
{
    const int span = getSpan();

    if (! spectrogramImage.isValid() || span < 1)
        return;

    // The fraction is carried over: at a speed of 0.4 the third spectrum brings the sum to 1.2,
    // draws one line and leaves 0.2. Spectra that draw nothing do not touch the smoothing or the
    // ceiling either.
    speedAccumulator += speed;
    const auto lines = (int) std::floor (speedAccumulator);

    if (lines < 1)
        return;

    speedAccumulator -= (float) lines;
    // More lines than the image has would only overwrite each other.
    const int n = std::min (lines, span);

    const auto drawLine = [this, &frame] (int imageLine)
    {
        if (orientation == vertical)
            drawRowFromFrame (frame, imageLine, spectrogramImage.getWidth());
        else
            drawStandaloneColumnFromFrame (frame, imageLine, spectrogramImage.getHeight());

        noteLineDrawnLocked();
    };

    for (int i = 0; i < n; ++i)
    {
        if (historyLoop)
        {
            // In place: upward from the bottom (VERTICAL) or rightward from the left (HORIZONTAL).
            const int q = loopPosition % span;
            // Works out the line on screen first and then turns it into an image line by adding
            // the ring's start.
            drawLine ((ringStart + (orientation == vertical ? span - 1 - q : q)) % span);
            loopPosition = (loopPosition + 1) % span;
        }
        else
        {
            // The newest line takes the oldest one's place, and the ring's start moves past it.
            drawLine (ringStart);
            ringStart = (ringStart + 1) % span;
        }
    }
}

void SpectrogramComponent::rebuildSpectrogramImageLocked()
{
    // The one place the data thread's panel colour is taken from the shared palette.
    JUCE_ASSERT_MESSAGE_THREAD
    panelColour = OrbantisLookAndFeel::bgPanel;
    setOpaque (panelColour.isOpaque());

    initialiseImageForCurrentProfileLocked();
    fillImageLocked();
    // The history is replayed from a fresh state, so the ceiling and smoothing of the old image do
    // not colour its first lines.
    lineCeilingValid = false;
    lineDrawn = false;
    smoothedLine.clear();

    const int span = getSpan();
    // At a speed of 0.5, 300 spectra make 150 lines. An empty history gives 0, so the loop never
    // computes an index from it.
    const int count = std::min (juce::roundToInt (speed * (float) historyRowCount), span);

    // j counts back from the newest line, and the oldest is drawn first because smoothing and
    // ceiling carry from line to line. Lines go to their image positions without ringStart, so the
    // ring has to start at 0 here.
    for (int j = count - 1; j >= 0; --j)
    {
        const int k = std::min ((int) ((float) j / speed), historyRowCount - 1);
        // historyWriteRow is the next row to be written, so the newest spectrum lies one before
        // it. Adding the capacity keeps the index from going negative: write row 0 and k = 0 give
        // 2047.
        const auto& frame = frameHistory[(size_t) ((historyWriteRow - 1 - k + historyCapacity) % historyCapacity)];

        if (orientation == vertical)
            drawRowFromFrame (frame, spectrogramImage.getHeight() - 1 - j, spectrogramImage.getWidth());
        else
            drawStandaloneColumnFromFrame (frame, spectrogramImage.getWidth() - 1 - j, spectrogramImage.getHeight());
    }
}
} // namespace orbantis
