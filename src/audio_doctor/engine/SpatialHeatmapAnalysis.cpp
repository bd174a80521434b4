/*
 * Measures stereo width over time and frequency and draws it as an image.
 * computeSpatialHeatmapAnalysis makes two passes: the first transforms up to 1536 frames of both
 * channels and finds the loudest bin; the second turns the kept spectra into pixels, sampled cells
 * and running sums, from which the closing metrics are formed. The order matters, because opacity
 * and the gates are relative to a ceiling known only after the first pass. Spectra and work
 * buffers live in a record owned by the calling thread, while the colour table is built once and
 * then only read.
 */
#include "audio_doctor/engine/SpatialHeatmapAnalysis.h"

#include "audio_doctor/engine/LevelMath.h"
#include "audio_doctor/engine/FrequencyAnalysis.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kFftOrder = 10;
constexpr int kFftSize = 1 << kFftOrder;
constexpr int kHopSize = 256;
constexpr int kBinCount = kFftSize / 2;   // rows of the image; bin 0 is never drawn
constexpr int kMaxTimeBins = 1536;
constexpr int kTargetCellColumns = 150;
constexpr int kCellBinStep = 6;
constexpr size_t kReservedCells = 12000;
// Added to powers before a logarithm or a division so that zero gives a finite result. Alone it
// reads -180 dB, which lies under the -150 dB absolute floor.
constexpr double kPowerEpsilon = 1.0e-18;
constexpr float kDisplayRangeDb = 72.0f;
constexpr float kReliableRangeDb = 42.0f;
constexpr float kMinimumFrequencyHz = 20.0f;
constexpr float kMaximumFrequencyHz = 20000.0f;
constexpr double kTailOffsetSeconds = 0.08;
// Both thresholds are fractions of the 72 dB display range: 0.01 is 0.72 dB above the display
// floor and 0.025 is 1.8 dB above it.
constexpr float kPixelEnergyThreshold = 0.01f;
constexpr float kCellEnergyThreshold = 0.025f;
constexpr double kCorrelationMinPercentile = 0.05;

const juce::Colour kNarrowColour (0xff22d3ee);
const juce::Colour kMediumColour (0xffffd166);
const juce::Colour kWideColour (0xffe6335f);

double powerToDb (double power) { return 10.0 * std::log10 (power + kPowerEpsilon); }

// 10 log10 (x) of a bin's power or power ratio through the natural logarithm, which costs
// about half as much; the two differ in the last bit of a double at most, far below the
// float the result is stored in.
double binDb (double x)
{
    constexpr double decibelsPerNeper = 4.3429448190325182765; // 10 / ln (10)
    return decibelsPerNeper * std::log (x);
}

// Blends three cues into 0 (narrow) to 1 (wide): the side-to-mid level from -30 to +6 dB, the
// balance to either side up to 18 dB, and the correlation from +1 down to -1. The weights add up
// to 1. For -12 dB, no imbalance and a correlation of 0.5 the result is 0.72 * 0.5 + 0.2 * 0.25 =
// 0.41.
float widthIndexFor (float sideToMidDb, float lrBalanceDb, float correlation)
{
    const float sideTerm = std::clamp ((sideToMidDb + 30.0f) / 36.0f, 0.0f, 1.0f);
    const float balanceTerm = std::min (std::abs (lrBalanceDb) / 18.0f, 1.0f);
    const float decorrelationTerm = std::clamp ((1.0f - correlation) / 2.0f, 0.0f, 1.0f);
    return std::clamp (0.72f * sideTerm + 0.08f * balanceTerm + 0.2f * decorrelationTerm, 0.0f, 1.0f);
}

juce::Colour pixelColourFor (float widthIndex, float normalisedEnergy)
{
    // The two blends meet at the medium colour for 0.5, so the colour runs on without a jump; 0.25
    // lies halfway between narrow and medium.
    const auto colour = widthIndex < 0.5f ? kNarrowColour.interpolatedWith (kMediumColour, 2.0f * widthIndex)
                                          : kMediumColour.interpolatedWith (kWideColour, 2.0f * (widthIndex - 0.5f));
    // An exponent below 1 lifts quiet bins: an energy of 0.25 gets an opacity of about 0.40
    // instead of 0.24.
    const float opacity = std::clamp (0.96f * std::pow (normalisedEnergy, 0.64f), 0.0f, 1.0f);
    return colour.withAlpha (static_cast<juce::uint8> (juce::roundToInt (255.0f * opacity)));
}

// pixelColourFor as premultiplied pixels, from tables of the width's colour and the energy's
// alpha at 4096 steps each (finer than their 8-bit channels change).
class PixelColourTable
{
public:
    PixelColourTable()
    {
        for (int i = 0; i <= steps; ++i)
        {
            const float x = static_cast<float> (i) / steps;
            // The colour depends on the width alone and the alpha on the energy alone, so two
            // one-dimensional tables are enough. The alpha held inside these colours is not used
            // by pixelFor.
            colours[static_cast<size_t> (i)] = pixelColourFor (x, 1.0f);
            alphas[static_cast<size_t> (i)] = pixelColourFor (0.0f, x).getAlpha();
        }
    }

    juce::PixelARGB pixelFor (float widthIndex, float normalisedEnergy) const noexcept
    {
        const auto colour = colours[indexOf (widthIndex)];
        juce::PixelARGB pixel (alphas[indexOf (normalisedEnergy)], colour.getRed(), colour.getGreen(), colour.getBlue());
        // ARGB image memory holds premultiplied pixels, and these are copied into it without any
        // further conversion.
        pixel.premultiply();
        return pixel;
    }

private:
    static constexpr int steps = 4096;

    // Clamping before the scaling keeps the index within 0 .. 4096, which is why the tables have
    // steps + 1 entries.
    static size_t indexOf (float x) noexcept { return static_cast<size_t> (juce::roundToInt (std::clamp (x, 0.0f, 1.0f) * steps)); }

    std::array<juce::Colour, steps + 1> colours {};
    std::array<juce::uint8, steps + 1> alphas {};
};

float channelRmsDb (double sumOfSquares, std::int64_t numSamples)
{
    return amplitudeToDb (std::sqrt (sumOfSquares / static_cast<double> (std::max<std::int64_t> (numSamples, 1))));
}

// What one analysis needs beside its result, kept by each thread between analyses so that a
// refresh of the same length reuses memory that is already mapped (the spectra alone are
// 12 MB at the largest, and touching fresh pages costs as much as filling them).
struct HeatmapScratch
{
    std::vector<std::complex<float>> leftSpectra, rightSpectra;
    std::vector<juce::PixelARGB> stripPixels;
    std::vector<float> reliableCorrelations;
    std::vector<float> window;
    std::vector<float> work;
    std::vector<float> energiesDb;
    juce::dsp::FFT fft { kFftOrder };
};

HeatmapScratch& threadScratch()
{
    // Built on a thread's first analysis and destroyed when that thread ends, so the reference
    // must not be passed to another thread.
    thread_local HeatmapScratch scratch;
    return scratch;
}
} // namespace

SpatialHeatmapAnalysis computeSpatialHeatmapAnalysis (const juce::AudioBuffer<float>& buffer, double sampleRate, std::int64_t onsetIndex,
                                                      juce::Image previousImage)
{
    SpatialHeatmapAnalysis result;
    const std::int64_t numSamples = buffer.getNumSamples();

    // The negated comparison also turns away a NaN rate. Requiring one full frame keeps frameCount
    // at 1 or more, on which the division by timeBins in frameStart relies.
    if (! (sampleRate > 0.0) || numSamples < kFftSize || buffer.getNumChannels() < 1)
        return result;

    const float* left = buffer.getReadPointer (0);
    // A mono buffer is compared with itself: its side signal is zero and its correlation about 1,
    // so it is drawn at the narrow end.
    const float* right = buffer.getReadPointer (buffer.getNumChannels() > 1 ? 1 : 0);

    double leftSquares = 0.0, rightSquares = 0.0;

    for (std::int64_t i = 0; i < numSamples; ++i)
    {
        leftSquares += static_cast<double> (left[i]) * left[i];
        rightSquares += static_cast<double> (right[i]) * right[i];
    }

    auto& scratch = threadScratch();

    // Hann, 0.5 - 0.5 cos (2 pi j / (size - 1)), not normalised.
    auto& window = scratch.window;

    if (window.size() != kFftSize)
    {
        window.resize (kFftSize);
        juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), window.size(), juce::dsp::WindowingFunction<float>::hann, false);
    }

    // Only whole frames count: 48000 samples give (48000 - 1024) / 256 + 1 = 184 frames, and the
    // samples after the last one reach the RMS levels but not the image.
    const std::int64_t frameCount = (numSamples - kFftSize) / kHopSize + 1;
    const auto timeBins = static_cast<int> (std::min<std::int64_t> (frameCount, kMaxTimeBins));
    // Up to 1536 frames, each column is one frame. Beyond that the columns pick evenly spread
    // frames: of 3000 frames, column 1 takes frame 1, column 2 frame 3 and column 1535 frame 2998.
    // The frame number stays below frameCount, so a frame never reads past the buffer.
    const auto frameStart = [&] (int column) { return (static_cast<std::int64_t> (column) * frameCount / timeBins) * kHopSize; };

    // Both channels' spectra (bins 1..511) are kept between the pass that finds the
    // loudest bin and the pass that draws. Every element is written before it is read.
    constexpr int binsPerColumn = kBinCount - 1;
    auto& leftSpectra = scratch.leftSpectra;
    auto& rightSpectra = scratch.rightSpectra;
    const auto spectraSize = static_cast<size_t> (timeBins) * binsPerColumn;

    // Grown only: a shorter analysis leaves the rest mapped for the next longer one.
    if (leftSpectra.size() < spectraSize)
    {
        leftSpectra.resize (spectraSize);
        rightSpectra.resize (spectraSize);
    }

    const auto& fft = scratch.fft;
    auto& work = scratch.work;
    work.resize (2 * kFftSize);

    const auto transform = [&] (const float* samples, std::complex<float>* destination)
    {
        juce::FloatVectorOperations::multiply (work.data(), samples, window.data(), kFftSize);
        std::fill (work.begin() + kFftSize, work.end(), 0.0f);
        // Works in place: the windowed samples are replaced by interleaved real and imaginary
        // parts, bin k at 2k and 2k + 1. That is why work holds twice the frame size. Bin k is
        // stored at k - 1, since bin 0 is left out.
        fft.performRealOnlyForwardTransform (work.data(), true);

        for (int k = 1; k < kBinCount; ++k)
            destination[k - 1] = { work[static_cast<size_t> (2 * k)], work[static_cast<size_t> (2 * k + 1)] };
    };

    // Starting at the epsilon keeps the ceiling finite for silence: it becomes about -177 dB,
    // which the absolute floor check below catches.
    double largestPower = kPowerEpsilon;

    for (int column = 0; column < timeBins; ++column)
    {
        const std::int64_t start = frameStart (column);
        auto* l = leftSpectra.data() + static_cast<size_t> (column) * binsPerColumn;
        auto* r = rightSpectra.data() + static_cast<size_t> (column) * binsPerColumn;
        transform (left + start, l);
        transform (right + start, r);

        // The same mean of both channels' powers as the drawing pass uses, so the loudest bin
        // lands at the top of the scale.
        for (int b = 0; b < binsPerColumn; ++b)
            largestPower = std::max (largestPower, (static_cast<double> (std::norm (l[b])) + std::norm (r[b])) / 2.0);
    }

    auto& metrics = result.metrics;
    const double duration = static_cast<double> (numSamples) / sampleRate;

    metrics.ceilingDb = static_cast<float> (powerToDb (largestPower));
    metrics.floorDb = metrics.ceilingDb - kDisplayRangeDb;
    const float range = std::max (metrics.ceilingDb - metrics.floorDb, 1.0f);
    // A ceiling of 40 dB puts the display floor at -32 dB and this gate at -2 dB. For very quiet
    // input the absolute floor takes over: a ceiling of -120 dB gives a gate of -150, not -162.
    const float reliableGateDb = std::max (metrics.ceilingDb - kReliableRangeDb, kHeatmapAbsoluteFloorDb);

    // An onset the caller already knows spares the mixdown and the search.
    if (onsetIndex < 0)
    {
        const auto mono = mixToMono (buffer);
        onsetIndex = findOnsetIndex (mono.getReadPointer (0), numSamples);
    }

    const double onsetSeconds = static_cast<double> (onsetIndex) / sampleRate;
    const double tailStart = onsetSeconds + kTailOffsetSeconds;

    metrics.durationSeconds = duration;
    // The tail begins 80 ms after the onset. Where that falls at or past the end, the second half
    // of the signal is used instead: an onset at 0.45 s in a 0.5 s buffer gives a tail from 0.25
    // s.
    metrics.tailStartSeconds = tailStart < duration ? tailStart : duration * 0.5;
    metrics.tailEndSeconds = duration;
    metrics.timeBins = timeBins;
    metrics.frequencyBins = kBinCount;
    metrics.fftSize = kFftSize;
    metrics.hopSize = kHopSize;
    metrics.minFrequencyHz = kMinimumFrequencyHz;
    metrics.maxFrequencyHz = static_cast<float> (std::min (sampleRate / 2.0, static_cast<double> (kMaximumFrequencyHz)));
    metrics.leftRmsDb = channelRmsDb (leftSquares, numSamples);
    metrics.rightRmsDb = channelRmsDb (rightSquares, numSamples);
    metrics.lrRmsDiffDb = metrics.rightRmsDb - metrics.leftRmsDb;

    // Digital silence has no width: nothing to draw and nothing to measure.
    if (metrics.ceilingDb < kHeatmapAbsoluteFloorDb)
        return result;

    // The pixels of a strip of columns are written column by column as the spectra come,
    // then copied into the image's rows (writing the image itself a column at a time misses
    // the cache).
    static const PixelColourTable pixelColours;
    constexpr int stripColumns = 64;
    auto& energiesDb = scratch.energiesDb;
    energiesDb.resize (kBinCount);
    auto& stripPixels = scratch.stripPixels;
    stripPixels.resize (static_cast<size_t> (stripColumns) * kBinCount);

    // Moved rather than copied, so that no second handle to the old pixels stays behind in this
    // function.
    result.image = reusableImage (std::move (previousImage), timeBins, kBinCount);
    // Write-only access is enough because the strips together cover all columns and all 512 rows,
    // so nothing of an earlier picture remains.
    const juce::Image::BitmapData pixels (result.image, juce::Image::BitmapData::writeOnly);

    result.cells.reserve (kReservedCells);
    auto& reliableCorrelations = scratch.reliableCorrelations;
    // The vector outlives the analysis, so the values of the thread's previous one have to be
    // dropped; the capacity is kept.
    reliableCorrelations.clear();
    double weightedCorrelation = 0.0, correlationWeight = 0.0;
    double sideSum = 0.0, midSum = 0.0, tailSideSum = 0.0, tailMidSum = 0.0;

    // Aims at about 150 cell columns: 1536 time bins give a step of 10 and 154 cell columns, while
    // fewer than 300 give a step of 1.
    const int cellColumnStep = std::max (timeBins / kTargetCellColumns, 1);
    const double halfBinHz = sampleRate / (2.0 * kFftSize);

    // Bins 1 .. lastReliableBin lie within the reliable frequencies (bin 0 is never drawn).
    int firstReliableBin = kBinCount, lastReliableBin = 0;

    for (int k = 1; k < kBinCount; ++k)
    {
        const double frequency = sampleRate * k / kFftSize;

        if (frequency >= kMinimumFrequencyHz && frequency <= metrics.maxFrequencyHz)
        {
            firstReliableBin = std::min (firstReliableBin, k);
            lastReliableBin = k;
        }
    }

    for (int first = 0; first < timeBins; first += stripColumns)
    {
        const int last = std::min (first + stripColumns, timeBins);
        // Needed for each strip: skipped bins and the row of bin 0 are never written below and
        // would otherwise show the previous strip's pixels.
        std::fill (stripPixels.begin(), stripPixels.end(), juce::PixelARGB (0, 0, 0, 0));

        for (int column = first; column < last; ++column)
        {
            const std::int64_t start = frameStart (column);
            const double t0 = static_cast<double> (start) / sampleRate;
            const double t1 = static_cast<double> (start + kHopSize) / sampleRate;
            const double tw = static_cast<double> (start + kFftSize) / sampleRate;
            // A frame belongs to the tail by its start, so a frame that merely reaches into the
            // tail is not counted.
            const bool inTail = t0 >= metrics.tailStartSeconds;
            const bool cellColumn = column % cellColumnStep == 0;
            const auto* l = leftSpectra.data() + static_cast<size_t> (column) * binsPerColumn;
            const auto* r = rightSpectra.data() + static_cast<size_t> (column) * binsPerColumn;
            auto* columnPixels = stripPixels.data() + static_cast<size_t> (column - first) * kBinCount;

            // The levels of the column's bins in a loop of their own: its logarithms depend on
            // nothing but their own bin and overlap.
            for (int k = 1; k < kBinCount; ++k)
            {
                const std::complex<double> lk (l[k - 1]), rk (r[k - 1]);
                energiesDb[static_cast<size_t> (k)] = static_cast<float> (binDb ((std::norm (lk) + std::norm (rk)) / 2.0 + kPowerEpsilon));
            }

            for (int k = 1; k < kBinCount; ++k)
            {
                const std::complex<double> lk (l[k - 1]), rk (r[k - 1]);
                const double leftPower = std::norm (lk);
                const double rightPower = std::norm (rk);
                const double power = (leftPower + rightPower) / 2.0;
                const auto energyDb = energiesDb[static_cast<size_t> (k)];
                // Places the level between floor (0) and ceiling (1); a bin 36 dB below the
                // ceiling gets 0.5.
                const float energy = std::clamp ((energyDb - metrics.floorDb) / range, 0.0f, 1.0f);

                // Below this a bin is neither drawn, nor reliable (its gate lies 30 dB higher),
                // nor a cell: nothing more to compute.
                if (! (energy > kPixelEnergyThreshold) || energyDb < kHeatmapAbsoluteFloorDb)
                    continue;

                // The transform is linear, so side and mid can be formed from the two spectra
                // without transforming them separately. Their powers add up to the bin's power.
                const double sidePower = std::norm ((lk - rk) / 2.0);
                const double midPower = std::norm ((lk + rk) / 2.0);
                const auto sideToMidDb = static_cast<float> (binDb ((sidePower + kPowerEpsilon) / (midPower + kPowerEpsilon)));
                const auto lrBalanceDb = static_cast<float> (binDb ((rightPower + kPowerEpsilon) / (leftPower + kPowerEpsilon)));
                // The cosine of the phase difference between the channels in this bin: 1 in phase,
                // 0 at 90 degrees, -1 in opposite phase. A level difference alone hardly changes
                // it. Rounding can push the quotient just past 1, hence the clamp.
                const auto correlation = static_cast<float> (std::clamp ((lk.real() * rk.real() + lk.imag() * rk.imag())
                                                                             / std::sqrt ((leftPower + kPowerEpsilon) * (rightPower + kPowerEpsilon)),
                                                                         -1.0, 1.0));
                const float widthIndex = widthIndexFor (sideToMidDb, lrBalanceDb, correlation);

                // Row 0 is the top of the image, so frequency rises upwards: bin 1 goes to row 510
                // and bin 511 to row 0.
                columnPixels[kBinCount - 1 - k] = pixelColours.pixelFor (widthIndex, energy);

                if (k >= firstReliableBin && k <= lastReliableBin && energyDb >= reliableGateDb)
                {
                    reliableCorrelations.push_back (correlation);
                    // Weighted by power so that loud bins decide the mean; the list above keeps
                    // the unweighted values for the low percentile.
                    weightedCorrelation += correlation * power;
                    correlationWeight += power;
                    sideSum += sidePower;
                    midSum += midPower;

                    if (inTail)
                    {
                        tailSideSum += sidePower;
                        tailMidSum += midPower;
                    }
                }

                if (cellColumn && k % kCellBinStep == 0 && energy > kCellEnergyThreshold)
                {
                    const double frequency = sampleRate * k / kFftSize;
                    // The values are matched to SpatialHeatmapCell by position. They are nearly
                    // all floats, so the compiler would not notice if the order there changed and
                    // this list did not. The first two time pairs both span one hop, the third the
                    // whole 1024-sample window.
                    result.cells.push_back ({ static_cast<float> (t0), static_cast<float> (t1),
                                              static_cast<float> (t0), static_cast<float> (t1),
                                              static_cast<float> (t0), static_cast<float> (tw),
                                              static_cast<float> (std::max (frequency - halfBinHz, 0.0)),
                                              static_cast<float> (frequency + halfBinHz),
                                              energyDb, widthIndex, sideToMidDb, lrBalanceDb, correlation });
                }
            }
        }

        for (int y = 0; y < kBinCount; ++y)
        {
            // The cast relies on the image having ARGB pixels that lie side by side in each row.
            auto* row = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));

            for (int column = first; column < last; ++column)
                row[column] = stripPixels[static_cast<size_t> (column - first) * kBinCount + static_cast<size_t> (y)];
        }
    }

    metrics.valid = true;
    // Without any reliable bin the weight is zero, and the mean is reported as 0 instead of
    // dividing by it.
    metrics.stereoCorrelationMean = correlationWeight > kPowerEpsilon ? static_cast<float> (weightedCorrelation / correlationWeight) : 0.0f;

    if (! reliableCorrelations.empty())
    {
        const auto lastIndex = static_cast<double> (reliableCorrelations.size() - 1);
        // The reported minimum is the 5th percentile, so that a few stray bins do not set it: of
        // 1001 values it is the one at index 50 in ascending order. nth_element puts that value in
        // place without a full sort but reorders the rest, so the list no longer follows the
        // frames afterwards.
        const auto index = static_cast<size_t> (std::clamp (std::round (lastIndex * kCorrelationMinPercentile), 0.0, lastIndex));
        std::nth_element (reliableCorrelations.begin(), reliableCorrelations.begin() + static_cast<std::ptrdiff_t> (index), reliableCorrelations.end());
        metrics.stereoCorrelationMin = reliableCorrelations[index];
    }

    // A ratio of summed powers rather than a mean of decibel values, so loud bins count for more.
    // With no reliable bins, or none in the tail, the epsilons cancel and the figure is 0 dB.
    metrics.sideToMidDbMean = static_cast<float> (10.0 * std::log10 ((sideSum + kPowerEpsilon) / (midSum + kPowerEpsilon)));
    metrics.sideToMidDbTail = static_cast<float> (10.0 * std::log10 ((tailSideSum + kPowerEpsilon) / (tailMidSum + kPowerEpsilon)));

    return result;
}
} // namespace orbantis::audio_doctor
