#include "audio_doctor/engine/FrequencyAnalysis.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kMaxSpectrumFrames = 512;
constexpr int kSmallestLoweredSpectrumOrder = 11;
constexpr int kMaxSpectrumOrderReductions = 3;
constexpr double kSpectrumOffsetDb = 54.0;
constexpr double kSilentSpectrumBinDb = -120.0 + kSpectrumOffsetDb;
constexpr double kLog10Of20Hz = 1.3010300397872925;
constexpr double kLog10StepPerPoint = 0.001364256534428963;
constexpr double kSmoothingBinsPerBin = 0.006;
constexpr double kMaxSmoothingBins = 18.0;
constexpr int kMaxSmoothingReach = 9;

constexpr float kSpectrogramMagnitudeEpsilon = 1.0e-10f;
constexpr float kSpectrogramDecades = 4.0f;

// The loudest bin of a full-scale sine through the normalised 1024-point window reads
// about 512. A spectrogram whose loudest bin lies 150 dB below that is drawn against this
// floor instead of being stretched over its own 80 dB, so digital silence stays dark.
const float kSpectrogramTopFloorLog10 = std::log10 (static_cast<float> (kSpectrogramFftSize / 2)) - 7.5f;

// The samples of the buffer's mono mix: a one-channel buffer is its own mix and is read in
// place; anything else is mixed into `storage`.
const float* monoSamples (const juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& storage)
{
    if (buffer.getNumChannels() == 1 && ! buffer.hasBeenCleared())
        return buffer.getReadPointer (0);

    storage = mixToMono (buffer);
    return storage.getReadPointer (0);
}

struct PaletteStops
{
    juce::uint32 stops[4];
};

constexpr PaletteStops kPalettes[] = {
    { { 0xff0a0a18, 0xff2244aa, 0xff40c8e0, 0xffe8e4f0 } }, // blue
    { { 0xff0a0a04, 0xff8b6600, 0xffffd700, 0xfffff8e8 } }, // yellow
    { { 0xff140812, 0xff9a1e65, 0xffff3e91, 0xffffe8f4 } }, // pink
};

const PaletteStops& stopsFor (SpectrogramPalette palette)
{
    const auto index = static_cast<int> (palette);
    return kPalettes[(index >= 0 && index < 3) ? index : 0];
}

juce::Colour spectrogramColour (const PaletteStops& palette, float h)
{
    const juce::Colour c0 (palette.stops[0]), c1 (palette.stops[1]), c2 (palette.stops[2]), c3 (palette.stops[3]);

    if (h < 0.3f)
        return c0.interpolatedWith (c1, h / 0.3f);

    if (h < 0.6f)
        return c1.interpolatedWith (c2, (h - 0.3f) / 0.3f);

    return c2.interpolatedWith (c3, (h - 0.6f) / 0.4f);
}

// Per-column magnitudes of bins 0..511, column-major, with the loudest of them.
struct SpectrogramMagnitudes
{
    int columns = 0;
    const float* magnitudes = nullptr;
    float largest = kSpectrogramMagnitudeEpsilon;
};

// What one spectrogram needs beside its images, kept by each thread between analyses so that
// a refresh reuses memory that is already mapped (the magnitudes are 4 MB at the largest).
struct SpectrogramScratch
{
    std::vector<float> magnitudes;
    std::vector<float> work;
    std::vector<std::uint16_t> stripLevels;
    juce::dsp::FFT fft { kSpectrogramFftOrder };
    juce::dsp::WindowingFunction<float> window { static_cast<size_t> (kSpectrogramFftSize), juce::dsp::WindowingFunction<float>::hann, true };
};

SpectrogramScratch& threadScratch()
{
    thread_local SpectrogramScratch scratch;
    return scratch;
}

template <typename Element>
Element* atLeast (std::vector<Element>& storage, size_t size)
{
    if (storage.size() < size)
        storage.resize (size);

    return storage.data();
}

SpectrogramMagnitudes computeSpectrogramMagnitudes (const juce::AudioBuffer<float>& buffer, double sampleRate, SpectrogramScratch& scratch)
{
    SpectrogramMagnitudes result;
    const std::int64_t numSamples = buffer.getNumSamples();

    if (! (sampleRate > 0.0) || numSamples < kSpectrogramFftSize)
        return result;

    juce::AudioBuffer<float> mono;
    const float* samples = monoSamples (buffer, mono);

    const auto& fft = scratch.fft;
    const auto& window = scratch.window;

    const std::int64_t frameCount = (numSamples - kSpectrogramFftSize) / kSpectrogramHopSize + 1;
    const auto columns = static_cast<int> (std::min<std::int64_t> (frameCount, kSpectrogramMaxColumns));

    result.columns = columns;
    auto* magnitudes = atLeast (scratch.magnitudes, static_cast<size_t> (columns) * kSpectrogramRows);
    result.magnitudes = magnitudes;

    auto* work = atLeast (scratch.work, 2 * kSpectrogramFftSize);

    for (int column = 0; column < columns; ++column)
    {
        const std::int64_t frame = static_cast<std::int64_t> (column) * frameCount / columns;
        const std::int64_t start = frame * kSpectrogramHopSize;

        std::copy_n (samples + start, kSpectrogramFftSize, work);
        std::fill_n (work + kSpectrogramFftSize, kSpectrogramFftSize, 0.0f);
        window.multiplyWithWindowingTable (work, static_cast<size_t> (kSpectrogramFftSize));
        fft.performRealOnlyForwardTransform (work, true);

        float* out = magnitudes + static_cast<size_t> (column) * kSpectrogramRows;

        for (int bin = 0; bin < kSpectrogramRows; ++bin)
        {
            const float re = work[2 * bin];
            const float im = work[2 * bin + 1];
            out[bin] = std::sqrt (re * re + im * im);
            result.largest = std::max (result.largest, out[bin]);
        }
    }

    return result;
}

// The order an averaged spectrum works at for an input of `length` samples: orders of 12 and
// more are lowered, at most three times and never below 11, to fit a short input.
int spectrumOrderFor (int fftOrder, std::int64_t length)
{
    int order = fftOrder;

    for (int reductions = 0; reductions < kMaxSpectrumOrderReductions && order >= kSmallestLoweredSpectrumOrder + 1
                             && length < (std::int64_t { 1 } << order);
         ++reductions)
        --order;

    return order;
}

// Sums the magnitudes of Hann-windowed frames of a mono signal, bin by bin, and turns the
// sum into the 2200 points of an averaged spectrum.
class SpectrumAccumulator
{
public:
    SpectrumAccumulator (const float* monoSamples, std::int64_t length, int order)
        : n (std::int64_t { 1 } << order), hop (n / 2), samples (monoSamples), numSamples (length), fft (order),
          window (static_cast<size_t> (n), juce::dsp::WindowingFunction<float>::hann, true),
          work (static_cast<size_t> (2 * n)), accumulated (static_cast<size_t> (n / 2), 0.0)
    {
    }

    // Adds the magnitudes of the frame at `start` times `weight`; samples outside the input
    // read as zeros.
    void addFrame (std::int64_t start, double weight)
    {
        std::fill (work.begin(), work.end(), 0.0f);
        const std::int64_t from = std::max<std::int64_t> (start, 0);
        const std::int64_t to = std::min (start + n, numSamples);

        if (to > from)
            std::copy_n (samples + from, to - from, work.begin() + (from - start));

        window.multiplyWithWindowingTable (work.data(), static_cast<size_t> (n));
        fft.performRealOnlyForwardTransform (work.data(), true);

        for (size_t bin = 1; bin < accumulated.size(); ++bin)
        {
            const float re = work[2 * bin];
            const float im = work[2 * bin + 1];
            accumulated[bin] += weight * std::sqrt (re * re + im * im);
        }
    }

    // The share of the window's sum that its first `length` values hold (0 .. 1).
    double windowShareBefore (std::int64_t length)
    {
        if (windowSums.empty())
        {
            std::vector<float> values (static_cast<size_t> (n));
            juce::dsp::WindowingFunction<float>::fillWindowingTables (values.data(), values.size(),
                                                                      juce::dsp::WindowingFunction<float>::hann, false);
            windowSums.resize (values.size() + 1, 0.0);

            for (size_t j = 0; j < values.size(); ++j)
                windowSums[j + 1] = windowSums[j] + values[j];
        }

        const auto end = static_cast<size_t> (std::clamp<std::int64_t> (length, 0, n));
        return windowSums.back() > 0.0 ? windowSums[end] / windowSums.back() : 0.0;
    }

    // The spectrum of the sums divided by `frames`: each bin's level is
    // 20 log10 (sum / frames / n) + 54 dB, read off at 2200 log-spaced points with a smoothing
    // that widens with frequency.
    std::vector<PlotPoint> points (double frames, double sampleRate) const
    {
        const auto halfSize = accumulated.size();
        std::vector<double> levels (halfSize, -120.0);

        for (size_t bin = 1; bin < halfSize; ++bin)
        {
            const double v = (accumulated[bin] / frames) / static_cast<double> (n);
            levels[bin] = v > 0.0 ? std::max (20.0 * std::log10 (v), -120.0) + kSpectrumOffsetDb : kSilentSpectrumBinDb;
        }

        const auto highestBin = static_cast<std::int64_t> (halfSize) - 1;

        const auto readLinear = [&] (double position)
        {
            const double p = std::clamp (position, 1.0, static_cast<double> (highestBin));
            const auto i = std::clamp (static_cast<std::int64_t> (std::floor (p)), std::int64_t { 1 }, highestBin);
            const auto i2 = std::min (i + 1, highestBin);
            return levels[static_cast<size_t> (i)] + (p - static_cast<double> (i)) * (levels[static_cast<size_t> (i2)] - levels[static_cast<size_t> (i)]);
        };

        std::vector<PlotPoint> result;
        result.reserve (kSpectrumPointCount);

        for (int p = 0; p < kSpectrumPointCount; ++p)
        {
            const auto frequency = static_cast<float> (std::pow (10.0, kLog10Of20Hz + p * kLog10StepPerPoint));
            const double fractionalBin = static_cast<double> (n) * frequency / sampleRate;
            const double halfWidth = std::clamp (kSmoothingBinsPerBin * fractionalBin, 0.0, kMaxSmoothingBins);

            double level = 0.0;

            if (halfWidth < 1.0)
            {
                level = readLinear (fractionalBin);
            }
            else
            {
                const int reach = std::min (std::max (static_cast<int> (std::ceil (halfWidth)), 1), kMaxSmoothingReach);
                double weightedSum = 0.0, weightSum = 0.0;

                for (int q = -reach; q <= reach; ++q)
                {
                    const double weight = std::max (1.0 - std::abs (q) / (halfWidth + 0.0001), 0.0);
                    weightedSum += weight * readLinear (fractionalBin + q);
                    weightSum += weight;
                }

                level = weightedSum / std::max (weightSum, 0.0001);
            }

            result.push_back ({ frequency, static_cast<float> (level) });
        }

        return result;
    }

    const std::int64_t n;
    const std::int64_t hop;

private:
    const float* samples;
    std::int64_t numSamples;
    juce::dsp::FFT fft;
    juce::dsp::WindowingFunction<float> window;
    std::vector<float> work;
    std::vector<double> accumulated;
    std::vector<double> windowSums;
};

// The palettes' colours are looked up at 4096 steps of the level (finer than their 8-bit
// channels change).
constexpr int kSpectrogramColourSteps = 4096;

using ColourLookup = std::array<juce::PixelARGB, kSpectrogramColourSteps + 1>;

const ColourLookup& colourLookupFor (SpectrogramPalette palette)
{
    static const auto lookups = []
    {
        std::array<ColourLookup, std::size (kPalettes)> tables {};

        for (size_t p = 0; p < tables.size(); ++p)
            for (int i = 0; i <= kSpectrogramColourSteps; ++i)
                tables[p][static_cast<size_t> (i)] = spectrogramColour (kPalettes[p], static_cast<float> (i) / kSpectrogramColourSteps).getPixelARGB();

        return tables;
    }();

    return lookups[static_cast<size_t> (&stopsFor (palette) - kPalettes)];
}

// The images of the magnitudes in the given palettes, written straight into their pixels
// (every stop is opaque) in strips of 64 columns: a strip's colour steps are computed once
// for all palettes while its magnitudes are in the cache, then copied into each image's rows.
void drawSpectrograms (const SpectrogramMagnitudes& data, const SpectrogramPalette* palettes, juce::Image* images, int count,
                       SpectrogramScratch& scratch)
{
    if (data.columns <= 0)
    {
        for (int i = 0; i < count; ++i)
            images[i] = {};

        return;
    }

    const float top = std::max (std::log10 (data.largest + kSpectrogramMagnitudeEpsilon), kSpectrogramTopFloorLog10);
    const float bottom = top - kSpectrogramDecades;
    constexpr int stripColumns = 64;
    auto* levels = atLeast (scratch.stripLevels, static_cast<size_t> (stripColumns) * kSpectrogramRows);

    std::vector<std::unique_ptr<juce::Image::BitmapData>> pixels;

    for (int i = 0; i < count; ++i)
    {
        images[i] = reusableImage (std::move (images[i]), data.columns, kSpectrogramRows);
        pixels.push_back (std::make_unique<juce::Image::BitmapData> (images[i], juce::Image::BitmapData::writeOnly));
    }

    for (int first = 0; first < data.columns; first += stripColumns)
    {
        const int width = std::min (stripColumns, data.columns - first);

        for (int column = 0; column < width; ++column)
        {
            const float* magnitudes = data.magnitudes + static_cast<size_t> (first + column) * kSpectrogramRows;

            for (int bin = 0; bin < kSpectrogramRows; ++bin)
            {
                const float level = std::log10 (magnitudes[bin] + kSpectrogramMagnitudeEpsilon);
                const float h = std::clamp ((level - bottom) / kSpectrogramDecades, 0.0f, 1.0f);
                levels[(kSpectrogramRows - 1 - bin) * stripColumns + column] = static_cast<std::uint16_t> (juce::roundToInt (h * kSpectrogramColourSteps));
            }
        }

        for (int i = 0; i < count; ++i)
        {
            const auto& lookup = colourLookupFor (palettes[i]);

            for (int y = 0; y < kSpectrogramRows; ++y)
            {
                auto* row = reinterpret_cast<juce::PixelARGB*> (pixels[static_cast<size_t> (i)]->getLinePointer (y)) + first;
                const auto* rowLevels = levels + y * stripColumns;

                for (int x = 0; x < width; ++x)
                    row[x] = lookup[rowLevels[x]];
            }
        }
    }
}
} // namespace

juce::AudioBuffer<float> mixToMono (const juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();

    juce::AudioBuffer<float> mono (1, numSamples);
    mono.clear();

    if (numChannels < 1 || numSamples < 1 || buffer.hasBeenCleared())
        return mono;

    const float gain = 1.0f / static_cast<float> (numChannels);
    float* out = mono.getWritePointer (0);

    for (int channel = 0; channel < numChannels; ++channel)
        juce::FloatVectorOperations::addWithMultiply (out, buffer.getReadPointer (channel), gain, numSamples);

    return mono;
}

std::vector<PlotPoint> computeAverageSpectrum (const juce::AudioBuffer<float>& buffer, double sampleRate, int fftOrder)
{
    const std::int64_t numSamples = buffer.getNumSamples();
    const int order = spectrumOrderFor (fftOrder, numSamples);

    if (order < 1 || order > 30 || ! (sampleRate > 0.0) || numSamples < (std::int64_t { 1 } << order))
        return {};

    juce::AudioBuffer<float> mono;
    SpectrumAccumulator accumulator (monoSamples (buffer, mono), numSamples, order);

    // Frames wholly inside the input, more than 512 of them thinned evenly over it.
    const std::int64_t frameCount = (numSamples - accumulator.n) / accumulator.hop + 1;
    const std::int64_t framesUsed = std::min<std::int64_t> (frameCount, kMaxSpectrumFrames);

    for (std::int64_t i = 0; i < framesUsed; ++i)
        accumulator.addFrame ((i * frameCount / framesUsed) * accumulator.hop, 1.0);

    return accumulator.points (static_cast<double> (framesUsed), sampleRate);
}

std::vector<PlotPoint> computeComparableSpectrum (const juce::AudioBuffer<float>& buffer, double sampleRate, int fftOrder,
                                                  std::int64_t referenceLength, std::int64_t frameOffset)
{
    const std::int64_t numSamples = buffer.getNumSamples();

    // The span whose frames set the average: the dry's length for a wet asset, else its own.
    const std::int64_t spanned = referenceLength > 0 ? referenceLength : numSamples;
    const int order = spectrumOrderFor (fftOrder, spanned);

    if (order < 1 || order > 30)
        return {};

    const std::int64_t n = std::int64_t { 1 } << order;

    // A dry too short for a spectrum of its own gives its wet no span to compare against.
    if (referenceLength > 0 && spanned < n)
        return computeComparableSpectrum (buffer, sampleRate, fftOrder, 0, 0);

    if (! (sampleRate > 0.0) || spanned < n)
        return {};

    juce::AudioBuffer<float> mono;
    SpectrumAccumulator accumulator (monoSamples (buffer, mono), numSamples, order);
    const std::int64_t hop = accumulator.hop;

    // The span's frames: every frame on the hop grid that starts inside it, the last one or two
    // running past its end into zeros (a dry) or into what follows it (a wet), so that a dry and
    // its wet see the same edges, such as the abrupt end of a tone. A wet's grid is moved by
    // its bulk delay, so that each of its frames holds what the dry's frame holds. More than
    // 512 are thinned evenly, each used frame then standing for the ones it skips.
    const std::int64_t offset = referenceLength > 0 ? frameOffset : 0;
    const std::int64_t spanFrames = (spanned + hop - 1) / hop;
    const std::int64_t spanUsed = std::min<std::int64_t> (spanFrames, kMaxSpectrumFrames);
    const double spanWeight = static_cast<double> (spanFrames) / static_cast<double> (spanUsed);

    for (std::int64_t i = 0; i < spanUsed; ++i)
        accumulator.addFrame (offset + (i * spanFrames / spanUsed) * hop, spanWeight);

    // What a wet holds past those frames (its tail) continues the grid; thinned the same way.
    const std::int64_t tailStart = offset + spanFrames * hop;

    if (numSamples > tailStart)
    {
        const std::int64_t tailFrames = (numSamples - tailStart + hop - 1) / hop;
        const std::int64_t tailUsed = std::min<std::int64_t> (tailFrames, kMaxSpectrumFrames);
        const double tailWeight = static_cast<double> (tailFrames) / static_cast<double> (tailUsed);

        for (std::int64_t i = 0; i < tailUsed; ++i)
            accumulator.addFrame (tailStart + (i * tailFrames / tailUsed) * hop, tailWeight);
    }

    // The sum is divided by the span's frames, each counted by the share of its window that
    // lies inside the span: a steady tone reads the same level whatever the length, and a wet's
    // tail adds its energy to that level instead of diluting it, so that a linear plug-in's
    // wet - dry difference is its transfer magnitude whatever the tail.
    double spanCoverage = 0.0;

    for (std::int64_t k = 0; k < spanFrames; ++k)
        spanCoverage += accumulator.windowShareBefore (spanned - k * hop);

    return accumulator.points (spanCoverage, sampleRate);
}

juce::Image reusableImage (juce::Image previous, int width, int height)
{
    if (previous.isValid() && previous.getReferenceCount() == 1 && previous.getFormat() == juce::Image::ARGB
        && previous.getWidth() == width && previous.getHeight() == height
        && dynamic_cast<juce::SoftwareImageType*> (previous.getPixelData()->createType().get()) != nullptr)
        return previous;

    return juce::Image (juce::Image::ARGB, width, height, false, juce::SoftwareImageType());
}

juce::Colour getSpectrogramColour (SpectrogramPalette palette, float level)
{
    return spectrogramColour (stopsFor (palette), juce::jlimit (0.0f, 1.0f, level));
}

juce::Image computeSpectrogramImage (const juce::AudioBuffer<float>& buffer, double sampleRate, SpectrogramPalette palette)
{
    auto& scratch = threadScratch();
    juce::Image image;
    drawSpectrograms (computeSpectrogramMagnitudes (buffer, sampleRate, scratch), &palette, &image, 1, scratch);
    return image;
}

std::array<juce::Image, 3> computeSpectrogramImages (const juce::AudioBuffer<float>& buffer, double sampleRate,
                                                     std::array<juce::Image, 3> previous)
{
    auto& scratch = threadScratch();
    constexpr SpectrogramPalette palettes[] = { SpectrogramPalette::blue, SpectrogramPalette::yellow, SpectrogramPalette::pink };
    drawSpectrograms (computeSpectrogramMagnitudes (buffer, sampleRate, scratch), palettes, previous.data(), 3, scratch);
    return previous;
}
} // namespace orbantis::audio_doctor
