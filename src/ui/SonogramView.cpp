#include "ui/SonogramView.h"

#include "app/DiagnosticLine.h"
#include "ui/DataColourMaps.h"
#include "ui/DesktopThemes.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/ShownOnScreen.h"

#include <algorithm>
#include <cmath>

namespace orbantis
{
namespace
{
constexpr double kMelOf30Hz = 47.293438;
constexpr double kMelSpanOfAxis = 3769.62;
constexpr double kLogRatioOfAxis = 666.666687;   // 20 kHz / 30 Hz
constexpr double kLnRatioOfAxis = 6.50229025;
constexpr float kSilentDb = -160.0f;
constexpr float kCeilingFallDbPerLine = 0.12f;
constexpr float kCeilingWindowDb = 48.0f;
constexpr int kImageMargin = 5;

bool isAllowedFftSize (int size)
{
    return size == 1024 || size == 2048 || size == 4096 || size == 8192;
}

// The spectrogram's own gradient, used while the data colour map is "ORIGINAL".
juce::Colour paletteMapColour (float position)
{
    static const std::array<std::pair<float, juce::uint32>, 5> stops { { { 0.0f, 0xFF34205D }, { 0.25f, 0xFF7040A0 },
                                                                         { 0.52f, 0xFFD04C86 }, { 0.78f, 0xFFF07A57 },
                                                                         { 1.0f, 0xFFF2C45E } } };
    size_t k = 0;

    while (k < stops.size() - 2 && position >= stops[k + 1].first)
        ++k;

    const auto [from, fromColour] = stops[k];
    const auto [to, toColour] = stops[k + 1];
    return juce::Colour (fromColour).interpolatedWith (juce::Colour (toColour), juce::jlimit (0.0f, 1.0f, (position - from) / (to - from)));
}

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
        default:                            return { 0.15f, 0.85f, 0.0f, 0.0f, 1.0f, 1.0f, -0.68f };
    }
}
} // namespace

SpectrogramComponent::SpectrogramComponent (ORBANTISAudioProcessor& p)
    : juce::Thread ("Spectrogram"), processor (p),
      panelColour (OrbantisLookAndFeel::bgPanel)
{
    {
        const juce::ScopedLock lock (dataLock);
        prepareStandaloneFftLocked();

        // 32 MB, taken from the system as it is written: the history fills in order before it
        // wraps, so it is appended to until it is full.
        frameHistory.reserve ((size_t) historyCapacity);
    }

    setSize (100, 300);
    processor.scrollingSpectrograms.fetch_add (1);  // wanted until it is found hidden
    startThread (juce::Thread::Priority::high);
    shownWatch.startTimer (ShownWatch::intervalMs);
}

SpectrogramComponent::~SpectrogramComponent()
{
    shownWatch.stopTimer();

    if (dataWanted.load())
        processor.scrollingSpectrograms.fetch_sub (1);

    cancelPendingUpdate();
    signalThreadShouldExit();
    notify();

    // A pass ends after at most 2048 spectra; killing the thread could leave dataLock held.
    if (! waitForThreadToExit (stopTimeoutMs))
    {
        writeDiagnosticLine ("SpectrogramComponent: data thread still busy, waiting for it");
        waitForThreadToExit (-1);
    }

    cancelPendingUpdate();
}

//==============================================================================
void SpectrogramComponent::run()
{
    while (! threadShouldExit())
    {
        if (! dataWanted.load())
        {
            wait (-1);  // until the view shows again or the thread is asked to exit

            // Frames queued while hidden are stale: the history goes on from the newest ones.
            const juce::ScopedLock lock (dataLock);

            while (processor.spectrogramPairRing.pop (pairFrame.data(), (int) pairFrame.size()))
            {
            }

            continue;
        }

        runDataPass();
        wait (passIntervalMs);
    }
}

void SpectrogramComponent::updateDataWanted()
{
    // While hidden, the watch's timer rests until the view shows again.
    const bool wanted = getParentComponent() == nullptr || isShownOnScreen (*this, shownWatch, ShownWatch::intervalMs);

    if (dataWanted.exchange (wanted) != wanted)
    {
        processor.scrollingSpectrograms.fetch_add (wanted ? 1 : -1);

        if (wanted)
            notify();
    }
}

void SpectrogramComponent::visibilityChanged()
{
    updateDataWanted();
}

void SpectrogramComponent::parentHierarchyChanged()
{
    updateDataWanted();
}

void SpectrogramComponent::runDataPass()
{
    {
        const juce::ScopedLock lock (dataLock);
        initialiseImageForCurrentProfileLocked();
        imageChanged = false;
        int framesThisPass = 0;

        const int n = fftSize;
        const int hop = std::max (n / 8, 128);

        while (framesThisPass < historyCapacity && processor.spectrogramPairRing.pop (pairFrame.data(), (int) pairFrame.size()))
        {
            // Only the left sample of each pair enters the spectrogram.
            for (int pair = 0; pair < ORBANTISAudioProcessor::pairFrameSize; ++pair)
            {
                const int w = sampleWriteIndex;
                sampleHistory[(size_t) w] = pairFrame[(size_t) (2 * pair)];
                sampleWriteIndex = (w + 1) % n;

                const bool full = historyFill + 1 >= n;
                historyFill = std::min (historyFill + 1, n);
                ++samplesSinceFrame;

                if (full && samplesSinceFrame >= hop)
                {
                    produceSpectrumLocked();
                    samplesSinceFrame = 0;
                    ++framesThisPass;
                }
            }
        }

        // Asked for while the lock is held: whoever sees this pass's lines also sees its repaint
        // asked for.
        if (imageChanged)
            triggerAsyncUpdate();
    }
}

void SpectrogramComponent::produceSpectrumLocked()
{
    latestFrame.fill (0.0f);
    transform.computeMagnitudes (sampleHistory.data(), sampleWriteIndex, latestFrame.data());
    displayFrame = latestFrame;

    if ((size_t) historyWriteRow < frameHistory.size())
        frameHistory[(size_t) historyWriteRow] = displayFrame;
    else
        frameHistory.push_back (displayFrame);

    historyWriteRow = (historyWriteRow + 1) % historyCapacity;
    historyRowCount = std::min (historyRowCount + 1, historyCapacity);
    advanceStandaloneHistory (displayFrame);
}

void SpectrogramComponent::handleAsyncUpdate()
{
    repaint();
}

//==============================================================================
void SpectrogramComponent::prepareStandaloneFftLocked()
{
    if (! isAllowedFftSize (fftSize))
        fftSize = 2048;

    transform.prepare (fftSize);
    sampleWriteIndex = historyFill = samplesSinceFrame = 0;
    pairFrame.fill (0.0f);
    sampleHistory.fill (0.0f);
}

void SpectrogramComponent::clearStandaloneHistoryLocked()
{
    latestFrame.fill (0.0f);
    displayFrame.fill (0.0f);

    frameHistory.clear();  // keeps its storage

    historyWriteRow = historyRowCount = 0;
    lineCeilingDb = -42.0f;
    lineCeilingValid = false;
    lineDrawn = false;
    smoothedLine.clear();
    speedAccumulator = 0.0f;
    loopPosition = 0;
    initialiseImageForCurrentProfileLocked();
    fillImageLocked();
}

void SpectrogramComponent::initialiseImageForCurrentProfileLocked()
{
    if (spectrogramImage.isValid() && spectrogramImage.getWidth() == imageWidth && spectrogramImage.getHeight() == imageHeight)
        return;

    spectrogramImage = juce::Image (juce::Image::ARGB, imageWidth, imageHeight, true, juce::SoftwareImageType());
    fillImageLocked();
}

void SpectrogramComponent::fillImageLocked()
{
    if (spectrogramImage.isValid())
        spectrogramImage.clear (spectrogramImage.getBounds(), panelColour);

    identicalLines = 0;
}

void SpectrogramComponent::noteLineDrawnLocked()
{
    const auto same = [] (juce::PixelARGB a, juce::PixelARGB b) { return a.getNativeARGB() == b.getNativeARGB(); };

    if (identicalLines > 0 && std::equal (lineColours.begin(), lineColours.end(), previousLineColours.begin(), previousLineColours.end(), same))
    {
        ++identicalLines;
    }
    else
    {
        previousLineColours = lineColours;
        identicalLines = 1;
    }

    // Once every line of the image and the new one are the same, scrolling or overwriting one
    // changes nothing.
    if (identicalLines <= getSpan())
        imageChanged = true;
}

int SpectrogramComponent::getSpan() const noexcept
{
    return orientation == vertical ? spectrogramImage.getHeight() : spectrogramImage.getWidth();
}

//==============================================================================
float SpectrogramComponent::frequencyAt (float t) const noexcept
{
    switch (frequencyScale)
    {
        case logScale:    return (float) (30.0 * std::pow (kLogRatioOfAxis, (double) t));
        case linearScale: return 30.0f + 19970.0f * t;
        default:          return (float) (700.0 * (std::pow (10.0, (kMelOf30Hz + kMelSpanOfAxis * t) / 2595.0) - 1.0));
    }
}

int SpectrogramComponent::pixelOfFrequency (double hz, int lineLength) const noexcept
{
    if (lineLength < 2)
        return 0;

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
    if (newRangeDb == rangeDb && newMapIndex == mapIndex && newPanel == panel)
        return;

    rangeDb = newRangeDb;
    mapIndex = newMapIndex;
    panel = newPanel;
    panelPixel = panel.getPixelARGB();
    levelsPerDb = (float) (levelSteps - 1) / rangeDb;

    // Entry i is the level -rangeDb + i / levelsPerDb; from 0 dB on, p is 1.
    const auto gain = perceivedBrightness (panel) < 0.35f ? 0.5f : 0.12f;

    for (int i = 0; i < levelSteps; ++i)
    {
        const auto p = std::pow ((float) i / (float) (levelSteps - 1), 0.95f);
        const auto k = 0.55f + 0.45f * p;
        const auto blend = 1.0f - std::pow (1.0f - p, 2.8f);

        // As Colour::interpolatedWith: the panel itself, the colour itself, or an 8-bit tween.
        const auto amount = blend <= 0.0f ? 0u : (blend >= 1.0f ? 256u : (juce::uint32) juce::roundToInt (blend * 255.0f));
        levels[(size_t) i] = { k, 1.0f / (1.0f + k * gain), amount };
    }

    for (int i = 0; i < positionSteps; ++i)
    {
        const auto position = (float) i / (float) (positionSteps - 1);
        const auto colour = mapIndex == kOriginalColourMapIndex ? paletteMapColour (position)
                                                                : getDataColourAt (mapIndex, 4.0f * position);
        positions[(size_t) i] = colour.getPixelARGB();
    }
}

juce::PixelARGB SpectrogramComponent::LevelColours::colourFor (float db, float ceilingDb) const noexcept
{
    if (! (db > -rangeDb) || ! std::isfinite (db))
        return panelPixel;

    const auto levelIndex = (int) (std::min ((db + rangeDb) * levelsPerDb, (float) (levelSteps - 1)) + 0.5f);
    const auto& level = levels[(size_t) levelIndex];
    const auto rel = juce::jlimit (0.0f, 1.0f, (db - (ceilingDb - kCeilingWindowDb)) / kCeilingWindowDb) * 0.82f;
    const auto position = juce::jlimit (0.18f, 1.0f, 0.18f + rel * level.k);
    const auto colour = positions[(size_t) (int) (position * (float) (positionSteps - 1) + 0.5f)];

    const auto lighten = [inverse = level.inverseDivisor] (juce::uint8 x)
    {
        return (juce::uint8) (255.0f - (float) (255 - x) * inverse);
    };

    auto pixel = panelPixel;
    pixel.tween (juce::PixelARGB (colour.getAlpha(), lighten (colour.getRed()), lighten (colour.getGreen()), lighten (colour.getBlue())),
                 level.amount);
    return pixel;
}

void SpectrogramComponent::buildStandaloneLineColours (const Frame& m, int count, std::vector<juce::PixelARGB>& out)
{
    const int n = fftSize;
    const int maxBin = n / 2 - 1;
    const auto sampleRate = std::max (processor.getCurrentSampleRate(), 1.0);  // published for this thread
    const auto binsPerHz = (double) n / sampleRate;
    const int lineLength = std::max (count, 1);
    const auto length = (size_t) lineLength;
    const auto mode = getModeWeights (renderMode);

    out.resize (length);
    pixelValues.resize (length);
    peakLine.assign (length, 0.0f);
    emphasis.assign (length, 0.0f);
    line.resize (length);

    // 1. One magnitude per pixel.
    for (int i = 0; i < lineLength; ++i)
    {
        const auto t0 = juce::jlimit (0.0f, 1.0f, (float) i / (float) lineLength);
        const auto t1 = std::min ((float) (i + 1) / (float) lineLength, 1.0f);
        const auto binLo = frequencyAt (t0) * binsPerHz;
        const auto binHi = frequencyAt (t1) * binsPerHz;
        float value = 0.0f;

        if (binHi - binLo < 1.0)
        {
            const auto b = juce::jlimit (0.0, (double) maxBin, frequencyAt (std::min (((float) i + 0.5f) / (float) lineLength, 1.0f)) * binsPerHz);
            const auto j = (int) std::floor (b);
            const auto j2 = std::min (j + 1, maxBin);
            value = m[(size_t) j] + (float) (b - j) * (m[(size_t) j2] - m[(size_t) j]);
        }
        else
        {
            const int first = juce::jlimit (0, maxBin, (int) std::ceil (binLo));
            const int floorHi = (int) std::floor (binHi);
            const int last = first > floorHi ? first : std::min (floorHi, maxBin);
            float peak = 0.0f;
            double sumSquares = 0.0;

            for (int k = first; k <= last; ++k)
            {
                peak = std::max (peak, m[(size_t) k]);
                sumSquares += (double) m[(size_t) k] * m[(size_t) k];
            }

            value = mode.peak * peak + mode.rms * (float) std::sqrt (sumSquares / (last - first + 1));
        }

        pixelValues[(size_t) i] = value;
    }

    // 2. Prominent peaks get their own exact level and emphasise their surroundings.
    if (renderMode != classic)
    {
        const int limit = n / 2 - 9;
        const int lowest = std::min (std::max ((int) std::ceil (30.0 * binsPerHz), 8), limit);
        const int highest = std::max (std::min ((int) std::floor (20000.0 * binsPerHz), limit), lowest);

        for (int k = lowest; k <= highest; ++k)
        {
            const auto centre = m[(size_t) k];

            if (! (centre > 1e-12f && centre >= m[(size_t) k - 1] && centre > m[(size_t) k + 1]))
                continue;

            double floorSum = 0.0;

            for (int j = 3; j <= 8; ++j)
                floorSum += (double) m[(size_t) (k - j)] * m[(size_t) (k - j)] + (double) m[(size_t) (k + j)] * m[(size_t) (k + j)];

            const auto localFloor = std::sqrt (floorSum / 12.0);
            const auto prominence = 20.0 * std::log10 ((centre + 1e-12) / (localFloor + 1e-12));

            if (prominence < mode.threshold)
                continue;

            const auto lnL = std::log (std::max ((double) m[(size_t) k - 1], 1e-12));
            const auto lnC = std::log (std::max ((double) centre, 1e-12));
            const auto lnR = std::log (std::max ((double) m[(size_t) k + 1], 1e-12));
            const auto den = lnL - 2.0 * lnC + lnR;
            const auto offset = std::abs (den) <= 1e-6 ? 0.0 : juce::jlimit (-0.5, 0.5, 0.5 * (lnL - lnR) / den);
            const auto peakBin = k + offset;

            auto& peakValue = peakLine[(size_t) pixelOfFrequency (sampleRate * peakBin / n, lineLength)];
            peakValue = std::max (peakValue, centre);

            const auto strength = (float) juce::jlimit (0.0, 1.0, (prominence - mode.threshold) / (24.0 - mode.threshold));
            const int from = pixelOfFrequency (sampleRate * (peakBin - mode.spread) / n, lineLength);
            const int to = pixelOfFrequency (sampleRate * (peakBin + mode.spread) / n, lineLength);

            for (int px = from; px <= to; ++px)
                emphasis[(size_t) px] = std::max (emphasis[(size_t) px], strength);
        }
    }

    // 3. The dB line with tilt.
    float lineMax = kSilentDb;

    for (int i = 0; i < lineLength; ++i)
    {
        const auto idx = (size_t) i;
        const auto value = pixelValues[idx];
        const auto localMax = std::max (*std::max_element (pixelValues.begin() + std::max (i - 4, 0),
                                                           pixelValues.begin() + std::min (i + 4, lineLength - 1) + 1),
                                        1e-12f);
        const auto r = juce::jlimit (0.0f, 1.0f, value / localMax);
        const auto sharpened = std::max (value * (mode.base + (1.0f - mode.base) * std::pow (r, mode.exponent))
                                             * (1.0f + mode.suppression * emphasis[idx]),
                                         peakLine[idx]);
        const auto a = 4.0f * sharpened / (float) n;
        const auto db = a > 0.0f ? std::max (20.0f * std::log10 (a), kSilentDb) : kSilentDb;
        const auto centreHz = frequencyAt (std::min (((float) i + 0.5f) / (float) lineLength, 1.0f));
        line[idx] = db + tiltDbPerOctave * std::log2 (centreHz / 1000.0f);

        if (std::isfinite (line[idx]))
            lineMax = std::max (lineMax, line[idx]);
    }

    const auto maximum = std::isfinite (lineMax) ? lineMax : 0.0f;

    // 4. A silent line resets the ceiling and the smoothing.
    if (maximum <= -rangeDb)
    {
        std::fill (out.begin(), out.end(), panelColour.getPixelARGB());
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

            if (std::isfinite (previous))
                line[i] = previous + (line[i] - previous) * (line[i] >= previous ? 0.88f : 0.4f);

            smoothedLine[i] = line[i];
        }
    }
    else
    {
        smoothedLine.assign (line.begin(), line.end());
    }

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

    std::copy_n (lineColours.begin(), width, reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (0)));
}

void SpectrogramComponent::drawStandaloneColumnFromFrame (const Frame& frame, int column, int height)
{
    buildStandaloneLineColours (frame, height, lineColours);
    const juce::Image::BitmapData pixels (spectrogramImage, column, 0, 1, height, juce::Image::BitmapData::writeOnly);
    jassert (pixels.pixelFormat == juce::Image::ARGB);

    for (int y = 0; y < height; ++y)
        *reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y)) = lineColours[(size_t) (height - 1 - y)];
}

void SpectrogramComponent::advanceStandaloneHistory (const Frame& frame)
{
    const int span = getSpan();

    if (! spectrogramImage.isValid() || span < 1)
        return;

    speedAccumulator += speed;
    const auto lines = (int) std::floor (speedAccumulator);

    if (lines < 1)
        return;

    speedAccumulator -= (float) lines;
    const int n = std::min (lines, span);
    const int width = spectrogramImage.getWidth();
    const int height = spectrogramImage.getHeight();

    if (historyLoop)
    {
        for (int i = 0; i < n; ++i)
        {
            const int q = loopPosition % span;

            if (orientation == vertical)
                drawRowFromFrame (frame, span - 1 - q, width);
            else
                drawStandaloneColumnFromFrame (frame, q, height);

            noteLineDrawnLocked();
            loopPosition = (loopPosition + 1) % span;
        }

        return;
    }

    if (orientation == vertical)
    {
        if (height > n && width >= 1 && height >= 2)
            spectrogramImage.moveImageSection (0, 0, 0, n, width, height - n);

        for (int row = height - n; row < height; ++row)
        {
            drawRowFromFrame (frame, row, width);
            noteLineDrawnLocked();
        }
    }
    else
    {
        if (width > n && width >= 2 && height >= 1)
            spectrogramImage.moveImageSection (0, 0, n, 0, width - n, height);

        for (int column = width - n; column < width; ++column)
        {
            drawStandaloneColumnFromFrame (frame, column, height);
            noteLineDrawnLocked();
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
    lineCeilingValid = false;
    lineDrawn = false;
    smoothedLine.clear();

    const int span = getSpan();
    const int count = std::min (juce::roundToInt (speed * (float) historyRowCount), span);

    for (int j = count - 1; j >= 0; --j)
    {
        const int k = std::min ((int) ((float) j / speed), historyRowCount - 1);
        const auto& frame = frameHistory[(size_t) ((historyWriteRow - 1 - k + historyCapacity) % historyCapacity)];

        if (orientation == vertical)
            drawRowFromFrame (frame, spectrogramImage.getHeight() - 1 - j, spectrogramImage.getWidth());
        else
            drawStandaloneColumnFromFrame (frame, spectrogramImage.getWidth() - 1 - j, spectrogramImage.getHeight());
    }
}

void SpectrogramComponent::rebuildAndRepaintLocked()
{
    rebuildSpectrogramImageLocked();
    triggerAsyncUpdate();
}

//==============================================================================
void SpectrogramComponent::resized()
{
    const juce::ScopedLock lock (dataLock);
    imageWidth = std::max (getWidth() - 2 * kImageMargin, 1);
    imageHeight = std::max (getHeight() - kImageMargin, 1);
    rebuildSpectrogramImageLocked();
}

void SpectrogramComponent::paint (juce::Graphics& g)
{
    const int width = getWidth();
    const int height = getHeight();

    if (width < 1 || height < 1)
        return;

    const juce::ScopedLock lock (dataLock);

    if (! spectrogramImage.isValid())
        return;

    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    // The margins around the image, in the panel's colour: the view covers its whole bounds.
    g.setColour (panelColour);
    g.fillRect (0, 0, std::min (kImageMargin, width), height);
    g.fillRect (std::max (width - kImageMargin, 0), 0, std::min (kImageMargin, width), height);
    g.fillRect (kImageMargin, 0, std::max (width - 2 * kImageMargin, 0), std::min (kImageMargin, height));

    if (! (fade > 0.0f && width >= 11 && height >= 6 && lineDrawn))
    {
        g.drawImageAt (spectrogramImage, kImageMargin, kImageMargin);
        return;
    }

    const int innerW = width - 2 * kImageMargin;
    const int innerH = height - kImageMargin;

    // The fade towards the panel colour (strongest at the newest line), blended row by row (or
    // column by column) into an opaque copy of the image, which is then copied once.
    if (panelColour.isOpaque() && spectrogramImage.getWidth() == innerW && spectrogramImage.getHeight() == innerH)
    {
        drawFadedImageLocked (g, innerW, innerH);
        return;
    }

    g.drawImageAt (spectrogramImage, kImageMargin, kImageMargin);
    const auto strong = panelColour.withAlpha (fade * 0.65f);
    const auto clear = panelColour.withAlpha (0.0f);
    const auto gradient = orientation == vertical
                              ? juce::ColourGradient (strong, (float) (innerW / 2 + kImageMargin), (float) kImageMargin, clear,
                                                      (float) (innerW / 2 + kImageMargin), (float) height, false)
                              : juce::ColourGradient (strong, (float) kImageMargin, (float) (innerH / 2 + kImageMargin), clear,
                                                      (float) (width - kImageMargin), (float) (innerH / 2 + kImageMargin), false);
    g.setGradientFill (gradient);
    g.fillRect (kImageMargin, kImageMargin, innerW, innerH);
}

void SpectrogramComponent::drawFadedImageLocked (juce::Graphics& g, int innerW, int innerH)
{
    if (! fadedFrame.isValid() || fadedFrame.getWidth() != innerW || fadedFrame.getHeight() != innerH)
        fadedFrame = juce::Image (juce::Image::RGB, innerW, innerH, false, juce::SoftwareImageType());

    // The fade's alpha along its axis: from fade * 0.65 at the image's first row (or column) to
    // nothing at its far edge.
    const bool alongRows = orientation == vertical;
    const int steps = alongRows ? innerH : innerW;
    const int span = steps;
    const float strongAlpha = (float) juce::roundToInt (255.0f * juce::jlimit (0.0f, 1.0f, fade * 0.65f));
    fadeAlphas.resize ((size_t) steps);

    for (int i = 0; i < steps; ++i)
        fadeAlphas[(size_t) i] = (juce::uint32) juce::roundToInt (strongAlpha * (1.0f - (float) i / (float) span));

    const auto panel = panelColour.getPixelARGB();
    const juce::Image::BitmapData source (spectrogramImage, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData target (fadedFrame, juce::Image::BitmapData::writeOnly);

    const auto blend = [] (juce::uint32 value, juce::uint32 towards, juce::uint32 alpha)
    { return (juce::uint8) ((value * (255 - alpha) + towards * alpha + 127) / 255); };

    for (int y = 0; y < innerH; ++y)
    {
        const auto* in = reinterpret_cast<const juce::PixelARGB*> (source.getLinePointer (y));
        auto* out = reinterpret_cast<juce::PixelRGB*> (target.getLinePointer (y));

        for (int x = 0; x < innerW; ++x)
        {
            const auto alpha = fadeAlphas[(size_t) (alongRows ? y : x)];
            out[x].setARGB (255, blend (in[x].getRed(), panel.getRed(), alpha), blend (in[x].getGreen(), panel.getGreen(), alpha),
                            blend (in[x].getBlue(), panel.getBlue(), alpha));
        }
    }

    g.drawImageAt (fadedFrame, kImageMargin, kImageMargin);
}

//==============================================================================
void SpectrogramComponent::setRangeDb (float range)
{
    const juce::ScopedLock lock (dataLock);
    rangeDb = juce::jlimit (40.0f, 100.0f, range);
    rebuildAndRepaintLocked();
}

float SpectrogramComponent::getRangeDb() const
{
    const juce::ScopedLock lock (dataLock);
    return rangeDb;
}

void SpectrogramComponent::setOrientation (int newOrientation)
{
    const juce::ScopedLock lock (dataLock);
    const int value = newOrientation > 0 ? vertical : horizontal;

    if (value == orientation)
        return;

    orientation = value;
    speedAccumulator = 0.0f;
    loopPosition = 0;
    rebuildAndRepaintLocked();
}

int SpectrogramComponent::getOrientation() const
{
    const juce::ScopedLock lock (dataLock);
    return orientation;
}

void SpectrogramComponent::setSpeed (float linesPerSpectrum)
{
    const juce::ScopedLock lock (dataLock);
    const auto value = juce::jlimit (0.25f, 2.0f, linesPerSpectrum);

    if (std::abs (value - speed) < 0.0001f)
        return;

    speed = value;
    speedAccumulator = 0.0f;
    rebuildAndRepaintLocked();
}

float SpectrogramComponent::getSpeed() const
{
    const juce::ScopedLock lock (dataLock);
    return speed;
}

void SpectrogramComponent::setHistoryLoopEnabled (bool shouldLoop)
{
    const juce::ScopedLock lock (dataLock);

    if (shouldLoop == historyLoop)
        return;

    historyLoop = shouldLoop;
    speedAccumulator = 0.0f;
    loopPosition = 0;

    if (shouldLoop)
    {
        // A blank canvas for the loop.
        initialiseImageForCurrentProfileLocked();
        fillImageLocked();
        triggerAsyncUpdate();
    }
    else
    {
        rebuildAndRepaintLocked();
    }
}

bool SpectrogramComponent::isHistoryLoopEnabled() const
{
    const juce::ScopedLock lock (dataLock);
    return historyLoop;
}

void SpectrogramComponent::setFade (float amount)
{
    const juce::ScopedLock lock (dataLock);
    fade = juce::jlimit (0.0f, 1.0f, amount);
    triggerAsyncUpdate();
}

float SpectrogramComponent::getFade() const
{
    const juce::ScopedLock lock (dataLock);
    return fade;
}

void SpectrogramComponent::setFftSize (int size)
{
    const juce::ScopedLock lock (dataLock);
    const int value = isAllowedFftSize (size) ? size : 2048;

    if (value == fftSize)
        return;

    fftSize = value;
    prepareStandaloneFftLocked();
    clearStandaloneHistoryLocked();
    triggerAsyncUpdate();
}

int SpectrogramComponent::getFftSize() const
{
    const juce::ScopedLock lock (dataLock);
    return fftSize;
}

void SpectrogramComponent::setFrequencyScale (int scale)
{
    const juce::ScopedLock lock (dataLock);
    const int value = juce::jlimit (0, 2, scale);

    if (value == frequencyScale)
        return;

    frequencyScale = value;
    rebuildAndRepaintLocked();
}

int SpectrogramComponent::getFrequencyScale() const
{
    const juce::ScopedLock lock (dataLock);
    return frequencyScale;
}

void SpectrogramComponent::setRenderMode (int mode)
{
    const juce::ScopedLock lock (dataLock);
    const int value = juce::jlimit (0, 2, mode);

    if (value == renderMode)
        return;

    renderMode = value;
    rebuildAndRepaintLocked();
}

int SpectrogramComponent::getRenderMode() const
{
    const juce::ScopedLock lock (dataLock);
    return renderMode;
}

void SpectrogramComponent::setTiltDbPerOctave (float tilt)
{
    const juce::ScopedLock lock (dataLock);
    const auto value = juce::jlimit (0.0f, 6.0f, tilt);

    if (std::abs (value - tiltDbPerOctave) < 0.0001f)
        return;

    tiltDbPerOctave = value;
    rebuildAndRepaintLocked();
}

float SpectrogramComponent::getTiltDbPerOctave() const
{
    const juce::ScopedLock lock (dataLock);
    return tiltDbPerOctave;
}

void SpectrogramComponent::setDataColourMap (int index)
{
    const juce::ScopedLock lock (dataLock);
    const int value = juce::jlimit (0, kNumDataColourMaps - 1, index);

    if (value == dataColourMapIndex)
        return;

    dataColourMapIndex = value;
    rebuildAndRepaintLocked();
}

int SpectrogramComponent::getDataColourMap() const
{
    const juce::ScopedLock lock (dataLock);
    return dataColourMapIndex;
}

void SpectrogramComponent::refreshAppearance()
{
    const juce::ScopedLock lock (dataLock);
    rebuildAndRepaintLocked();
}

//==============================================================================
int SpectrogramComponent::getHistoryRowCount() const
{
    const juce::ScopedLock lock (dataLock);
    return historyRowCount;
}

float SpectrogramComponent::getLineCeilingDb() const
{
    const juce::ScopedLock lock (dataLock);
    return lineCeilingDb;
}

bool SpectrogramComponent::isLineCeilingValid() const
{
    const juce::ScopedLock lock (dataLock);
    return lineCeilingValid;
}

juce::Image SpectrogramComponent::getImageCopy() const
{
    const juce::ScopedLock lock (dataLock);
    return spectrogramImage.createCopy();
}
} // namespace orbantis
