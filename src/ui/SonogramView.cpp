#include "ui/SonogramView.h"

#include "platform/DiagnosticLine.h"
#include "ui/DataColourMaps.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/ShownOnScreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
 #include <immintrin.h>
#endif

namespace orbantis
{
namespace
{
constexpr int kImageMargin = 5;

bool isAllowedFftSize (int size)
{
    return size == 1024 || size == 2048 || size == 4096 || size == 8192;
}

// The fade of one pixel channel towards the panel's with alpha a (0..255) is
// (value * (255 - a) + panel * a + 127) / 255, as 16-bit lanes: value * keep + add, then the
// division by 255 as the high half of t * 0x8081 shifted right by 7, exact for every 16-bit t.
// Four lanes per pixel in the ARGB image's byte order; the fourth (alpha) is dropped.
struct FadeLanes
{
    std::array<juce::uint16, 8> keep, add;  // two pixels' worth
};

FadeLanes makeFadeLanes (juce::PixelARGB panel, juce::uint32 alpha) noexcept
{
    const auto keep = (juce::uint16) (255 - alpha);
    const juce::uint8 channels[4] { panel.getBlue(), panel.getGreen(), panel.getRed(), 0 };
    FadeLanes lanes {};

    for (size_t lane = 0; lane < 8; ++lane)
    {
        lanes.keep[lane] = lane % 4 == 3 ? 0 : keep;
        lanes.add[lane] = lane % 4 == 3 ? 0 : (juce::uint16) (channels[lane % 4] * alpha + 127);
    }

    return lanes;
}

constexpr juce::uint32 kDivisorOf255 = 0x8081;

#if defined(__SSE2__)
bool hasAvx2() noexcept
{
    static const bool supported = __builtin_cpu_supports ("avx2");
    return supported;
}

[[gnu::target ("avx2")]] inline __m256i fadeLanesAvx2 (__m256i value, __m256i keep, __m256i add, __m256i divisor) noexcept
{
    return _mm256_srli_epi16 (_mm256_mulhi_epu16 (_mm256_add_epi16 (_mm256_mullo_epi16 (value, keep), add), divisor), 7);
}

// Eight pixels at a time while two more follow (each half's sixteen-byte store carries four bytes
// that the next pixels overwrite); returns how many pixels it faded.
template <bool perPixel>
[[gnu::target ("avx2")]] int fadePixelsAvx2 (const juce::uint8* in, juce::uint8* out, int count, const juce::uint16* keep,
                                             const juce::uint16* add) noexcept
{
    const auto zero = _mm256_setzero_si256();
    const auto divisor = _mm256_set1_epi16 ((short) kDivisorOf255);
    // In each 128-bit half: the B, G, R bytes of its four pixels first.
    const auto compact = _mm256_setr_epi8 (0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                           0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    auto keepLo = zero, keepHi = zero, addLo = zero, addHi = zero;

    if constexpr (! perPixel)
    {
        keepLo = keepHi = _mm256_broadcastsi128_si256 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (keep)));
        addLo = addHi = _mm256_broadcastsi128_si256 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (add)));
    }

    int i = 0;

    for (; i + 10 <= count; i += 8)
    {
        if constexpr (perPixel)
        {
            // Unpacking works within halves: pixels i, i + 1 and i + 4, i + 5 go low, the others high.
            const auto firstKeep = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (keep + 4 * i));
            const auto secondKeep = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (keep + 4 * i + 16));
            const auto firstAdd = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (add + 4 * i));
            const auto secondAdd = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (add + 4 * i + 16));
            keepLo = _mm256_permute2x128_si256 (firstKeep, secondKeep, 0x20);
            keepHi = _mm256_permute2x128_si256 (firstKeep, secondKeep, 0x31);
            addLo = _mm256_permute2x128_si256 (firstAdd, secondAdd, 0x20);
            addHi = _mm256_permute2x128_si256 (firstAdd, secondAdd, 0x31);
        }

        const auto pixels = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (in + 4 * i));
        const auto faded = _mm256_shuffle_epi8 (_mm256_packus_epi16 (fadeLanesAvx2 (_mm256_unpacklo_epi8 (pixels, zero), keepLo, addLo, divisor),
                                                                     fadeLanesAvx2 (_mm256_unpackhi_epi8 (pixels, zero), keepHi, addHi, divisor)),
                                                compact);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + 3 * i), _mm256_castsi256_si128 (faded));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + 3 * i + 12), _mm256_extracti128_si256 (faded, 1));
    }

    return i;
}
#endif

// Fades count ARGB pixels into count RGB pixels (the image types' byte orders: B, G, R first).
// perPixel: keep and add hold four lanes for every pixel; otherwise two pixels' worth of one.
template <bool perPixel>
void fadePixels (const juce::uint8* in, juce::uint8* out, int count, const juce::uint16* keep, const juce::uint16* add) noexcept
{
    static_assert (juce::PixelARGB::indexB == 0 && juce::PixelARGB::indexG == 1 && juce::PixelARGB::indexR == 2
                   && juce::PixelRGB::indexB == 0 && juce::PixelRGB::indexG == 1 && juce::PixelRGB::indexR == 2);
    int i = 0;

#if defined(__SSE2__)
    if (hasAvx2())
        i = fadePixelsAvx2<perPixel> (in, out, count, keep, add);

    const auto zero = _mm_setzero_si128();
    const auto divisor = _mm_set1_epi16 ((short) kDivisorOf255);
    auto keepLo = zero, keepHi = zero, addLo = zero, addHi = zero;

    if constexpr (! perPixel)
    {
        keepLo = keepHi = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (keep));
        addLo = addHi = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (add));
    }

    const auto fade = [&] (__m128i value, __m128i k, __m128i a)
    { return _mm_srli_epi16 (_mm_mulhi_epu16 (_mm_add_epi16 (_mm_mullo_epi16 (value, k), a), divisor), 7); };

    // Four pixels at a time, each stored as four bytes three apart (the next one overwrites the
    // fourth), so the loop stops before the last pixel and never writes past the span.
    for (; i + 4 < count; i += 4)
    {
        if constexpr (perPixel)
        {
            keepLo = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (keep + 4 * i));
            keepHi = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (keep + 4 * i + 8));
            addLo = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (add + 4 * i));
            addHi = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (add + 4 * i + 8));
        }

        const auto pixels = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (in + 4 * i));
        auto faded = _mm_packus_epi16 (fade (_mm_unpacklo_epi8 (pixels, zero), keepLo, addLo),
                                       fade (_mm_unpackhi_epi8 (pixels, zero), keepHi, addHi));

        for (int p = 0; p < 4; ++p, faded = _mm_srli_si128 (faded, 4))
        {
            const auto word = (juce::uint32) _mm_cvtsi128_si32 (faded);
            std::memcpy (out + 3 * (i + p), &word, 4);
        }
    }
#endif

    for (; i < count; ++i)
    {
        const auto* k = keep + (perPixel ? 4 * i : 0);
        const auto* a = add + (perPixel ? 4 * i : 0);

        for (int c = 0; c < 3; ++c)
            out[3 * i + c] = (juce::uint8) ((((juce::uint32) in[4 * i + c] * k[c] + a[c]) * kDivisorOf255) >> 23);
    }
}
} // namespace

SpectrogramComponent::SpectrogramComponent (ORBANTISAudioProcessor& p)
    : juce::Thread ("Spectrogram"), FrameTimer (this), processor (p),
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
    startTimer (passIntervalMs);
}

SpectrogramComponent::~SpectrogramComponent()
{
    shownWatch.stopTimer();
    stopTimer();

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

        // The frame tick rests with the thread.
        if (wanted)
        {
            startTimer (passIntervalMs);
            notify();
        }
        else
        {
            stopTimer();
        }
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
                sampleHistory[(size_t) sampleWriteIndex] = pairFrame[(size_t) (2 * pair)];

                if (++sampleWriteIndex == n)
                    sampleWriteIndex = 0;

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
            repaintWanted.store (true, std::memory_order_release);
    }
}

void SpectrogramComponent::produceSpectrumLocked()
{
    // Straight into the history's slot. The bins above N/2 stay zero: the history is cleared
    // whenever the FFT size changes, and a new slot starts zeroed (within the reserved storage).
    if ((size_t) historyWriteRow >= frameHistory.size())
        frameHistory.emplace_back();

    auto& frame = frameHistory[(size_t) historyWriteRow];
    transform.computeMagnitudes (sampleHistory.data(), sampleWriteIndex, frame.data());

    historyWriteRow = (historyWriteRow + 1) % historyCapacity;
    historyRowCount = std::min (historyRowCount + 1, historyCapacity);
    advanceStandaloneHistory (frame);
}

void SpectrogramComponent::handleAsyncUpdate()
{
    repaint();
}

void SpectrogramComponent::timerCallback()
{
    if (repaintWanted.exchange (false, std::memory_order_acquire))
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

    ringStart = 0;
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
        drawImageInOrderLocked (g, kImageMargin, kImageMargin);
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

    drawImageInOrderLocked (g, kImageMargin, kImageMargin);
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

    // The fade's alpha along its axis: from fade * 0.65 at the first row (or column) on screen to
    // nothing at its far edge.
    const bool alongRows = orientation == vertical;
    const int steps = alongRows ? innerH : innerW;
    const float strongAlpha = (float) juce::roundToInt (255.0f * juce::jlimit (0.0f, 1.0f, fade * 0.65f));
    fadeAlphas.resize ((size_t) steps);

    for (int i = 0; i < steps; ++i)
        fadeAlphas[(size_t) i] = (juce::uint32) juce::roundToInt (strongAlpha * (1.0f - (float) i / (float) steps));

    const auto panel = panelColour.getPixelARGB();
    const juce::Image::BitmapData source (spectrogramImage, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData target (fadedFrame, juce::Image::BitmapData::writeOnly);

    if (alongRows)
    {
        // One alpha per row: each row on screen is the image row ringStart rows further on.
        for (int y = 0; y < innerH; ++y)
        {
            const auto lanes = makeFadeLanes (panel, fadeAlphas[(size_t) y]);
            fadePixels<false> (source.getLinePointer ((ringStart + y) % innerH), target.getLinePointer (y), innerW,
                               lanes.keep.data(), lanes.add.data());
        }
    }
    else
    {
        // One alpha per column, the same on every row: the lanes of each column once per frame.
        fadeKeepLanes.resize (4 * (size_t) innerW);
        fadeAddLanes.resize (4 * (size_t) innerW);

        for (int x = 0; x < innerW; ++x)
        {
            const auto lanes = makeFadeLanes (panel, fadeAlphas[(size_t) x]);
            std::copy (lanes.keep.begin(), lanes.keep.begin() + 4, fadeKeepLanes.begin() + 4 * x);
            std::copy (lanes.add.begin(), lanes.add.begin() + 4, fadeAddLanes.begin() + 4 * x);
        }

        // Each row on screen: the image columns from the ring's start on, then those before it.
        const int firstCount = innerW - ringStart;

        for (int y = 0; y < innerH; ++y)
        {
            const auto* in = source.getLinePointer (y);
            auto* out = target.getLinePointer (y);
            fadePixels<true> (in + 4 * ringStart, out, firstCount, fadeKeepLanes.data(), fadeAddLanes.data());
            fadePixels<true> (in, out + 3 * firstCount, ringStart, fadeKeepLanes.data() + 4 * firstCount,
                              fadeAddLanes.data() + 4 * firstCount);
        }
    }

    g.drawImageAt (fadedFrame, kImageMargin, kImageMargin);
}

void SpectrogramComponent::drawImageInOrderLocked (juce::Graphics& g, int x, int y) const
{
    const int width = spectrogramImage.getWidth();
    const int height = spectrogramImage.getHeight();

    // The lines from the ring's start on come first, then those before it.
    if (orientation == vertical)
    {
        g.drawImage (spectrogramImage, x, y, width, height - ringStart, 0, ringStart, width, height - ringStart);

        if (ringStart > 0)
            g.drawImage (spectrogramImage, x, y + height - ringStart, width, ringStart, 0, 0, width, ringStart);
    }
    else
    {
        g.drawImage (spectrogramImage, x, y, width - ringStart, height, ringStart, 0, width - ringStart, height);

        if (ringStart > 0)
            g.drawImage (spectrogramImage, x + width - ringStart, y, ringStart, height, 0, 0, ringStart, height);
    }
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

    if (! spectrogramImage.isValid())
        return {};

    const int width = spectrogramImage.getWidth();
    const int height = spectrogramImage.getHeight();
    juce::Image copy (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
    const juce::Image::BitmapData source (spectrogramImage, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData target (copy, juce::Image::BitmapData::writeOnly);
    const auto lineBytes = (size_t) source.pixelStride * (size_t) width;

    for (int y = 0; y < height; ++y)
    {
        if (orientation == vertical)
        {
            std::memcpy (target.getLinePointer (y), source.getLinePointer ((ringStart + y) % height), lineBytes);
        }
        else
        {
            const auto splitBytes = (size_t) source.pixelStride * (size_t) ringStart;
            std::memcpy (target.getLinePointer (y), source.getLinePointer (y) + splitBytes, lineBytes - splitBytes);
            std::memcpy (target.getLinePointer (y) + lineBytes - splitBytes, source.getLinePointer (y), splitBytes);
        }
    }

    return copy;
}
} // namespace orbantis
