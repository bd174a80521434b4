/*
 * Turns up to three stems and their mix into a grid of time frames and frequency bands, scores
 * masking and fusion in it, and condenses it into a summary. Signals are folded to mono and
 * brought to one rate, the mix length sets the frame grid, and FramePowerSpectrum with bandPower
 * supplies the powers behind the levels. Scoring takes several passes: the first writes levels and
 * collects each stem's peak, the second needs those peaks as gates, and applyCrossBandMasking
 * comes last because it competes with the risk already stored. Cells stay frame-major throughout,
 * which lets the cross-band pass take each frame as one contiguous block.
 */
#include "audio_doctor/engine/LayerFitFusionAnalysis.h"

#include "audio_doctor/engine/LinearInterpolation.h"
#include "audio_doctor/engine/FrequencyAnalysis.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kStemSlots = 3;
constexpr double kRateTolerance = 0.5;
// Both limits must be powers of two: fftSizeFor halves its way from one to the other, and the FFT
// is built from the base-2 logarithm of the size.
constexpr std::int64_t kMinFftSize = 256;
constexpr std::int64_t kMaxFftSize = 2048;
// Also keeps the hop above zero, since the frame count divides by it.
constexpr std::int64_t kMinHopSamples = 64;
// Starting value for searches of a minimum, chosen above the levels expected there, so that the
// first stem compared replaces it.
constexpr float kQuietestStart = 120.0f;
constexpr float kLowBonusBelowHz = 500.0f;
constexpr float kMidBonusBelowHz = 2000.0f;
constexpr float kLowThresholdSpreadFactor = 12.0f;
constexpr float kMidThresholdSpreadFactor = 5.0f;
constexpr float kMidRiskBonusFactor = 0.45f;
constexpr float kMinThresholdOffsetDb = 6.0f;
constexpr float kMaxThresholdOffsetDb = 24.0f;
// The three risk weights add up to 1.11 and the dominance term has no cap of its own, so the
// weighted sum can pass 1 and is clamped where it is used.
constexpr float kOverlapRiskWeight = 0.25f;
constexpr float kDominanceRiskWeight = 0.68f;
constexpr float kDominanceRiskRangeDb = 18.0f;
constexpr float kBonusRiskWeight = 0.18f;
constexpr float kRiskAreaThreshold = 0.15f;

inline const char* const kStemsResampledWarning = "Layer Fit/Fusion: selected stems were linearly resampled to the analysis sample rate.";
inline const char* const kBounceResampledWarning = "External bounce was linearly resampled to the analysis sample rate.";

// Maps a stem slot to its field in the cell, so loops over slots can read and write the three
// per-stem fields. The order must match the slot order in this table and in kTotalFields.
constexpr float MaskingFusionCell::* kDensityFields[kStemSlots] = { &MaskingFusionCell::energyDensityStem1Db,
                                                                     &MaskingFusionCell::energyDensityStem2Db,
                                                                     &MaskingFusionCell::energyDensityStem3Db };
constexpr float MaskingFusionCell::* kTotalFields[kStemSlots] = { &MaskingFusionCell::totalEnergyStem1Db,
                                                                   &MaskingFusionCell::totalEnergyStem2Db,
                                                                   &MaskingFusionCell::totalEnergyStem3Db };

// Silence gives the floor, -120 + 54 = -66, and an amplitude of 1 gives 54. The negated test also
// sends NaN to the floor instead of into the logarithm.
float levelOfAmplitude (float amplitude)
{
    if (! (amplitude > 0.0f))
        return kLayerFitAbsentDb + kLayerFitLevelOffsetDb;

    return std::max (20.0f * std::log10 (amplitude), kLayerFitAbsentDb) + kLayerFitLevelOffsetDb;
}

// L (p) of a power: the root in double precision, the logarithm in single precision.
float levelOfPower (double power)
{
    return levelOfAmplitude (static_cast<float> (std::sqrt (power)));
}

// The same level for the stems' summed power, which is narrowed before the root.
float levelOfSummedPower (double power)
{
    return levelOfAmplitude (std::sqrt (static_cast<float> (power)));
}

bool isUsable (const Asset* asset)
{
    return asset != nullptr && asset->buffer.getNumChannels() > 0 && asset->buffer.getNumSamples() > 0;
}

bool ratesDiffer (double a, double b)
{
    return std::abs (a - b) > kRateTolerance;
}

// Picks the largest size that fits into the mix: 1500 samples give 1024, and 255 samples give 0,
// which the caller treats as too short to analyse.
std::int64_t fftSizeFor (std::int64_t mixLength)
{
    for (std::int64_t size = kMaxFftSize; size >= kMinFftSize; size /= 2)
        if (mixLength >= size)
            return size;

    return 0;
}

// Converts the integration time to whole samples: 50 ms at 48000 Hz gives 2400. A NaN time falls
// back to the default setting, because std::clamp would let it through and the cast below would
// then be undefined.
std::int64_t hopFor (double analysisRate, float integrationTimeMs, std::int64_t mixLength)
{
    const float ms = std::isnan (integrationTimeMs) ? MaskingFusionSettings().integrationTimeMs
                                                    : std::clamp (integrationTimeMs, kMinIntegrationTimeMs, kMaxIntegrationTimeMs);
    // A hop longer than the mix gives one frame either way; the bound keeps the cast defined.
    const double samples = std::min (std::floor (analysisRate * ms / 1000.0), static_cast<double> (std::max (mixLength, kMinHopSamples)));
    return std::max (kMinHopSamples, static_cast<std::int64_t> (samples));
}

// One windowed transform of a signal's frame into per-bin powers (|X| / N)^2, bins 0..N/2-1.
class FramePowerSpectrum
{
public:
    // The work buffer holds twice the FFT size because JUCE's real-only transform writes
    // interleaved complex output in place. The window is normalised to a mean of 1, so windowing
    // leaves the level of a steady signal about unchanged.
    explicit FramePowerSpectrum (std::int64_t fftSize)
        : size (static_cast<int> (fftSize)),
          fft (juce::roundToInt (std::log2 (static_cast<double> (fftSize)))),
          window (static_cast<size_t> (fftSize)),
          work (static_cast<size_t> (2 * fftSize)),
          power (static_cast<size_t> (fftSize / 2))
    {
        juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), window.size(),
                                                                  juce::dsp::WindowingFunction<float>::hann, true);
    }

    // The returned reference points at a member that the next call overwrites, so a caller that
    // needs two spectra at once must copy the first. A frame that runs past the end of the signal
    // is padded with zeros, and one that starts after the end gives zero power in each bin.
    const std::vector<double>& compute (const juce::AudioBuffer<float>& signal, std::int64_t start)
    {
        // The previous transform left its output in the whole buffer, so it must be cleared before
        // a short frame is copied in.
        std::fill (work.begin(), work.end(), 0.0f);
        // A start beyond the signal makes the difference negative; the clamp turns that into
        // nothing to copy.
        const std::int64_t available = std::clamp<std::int64_t> (signal.getNumSamples() - start, 0, size);

        if (available > 0)
            std::copy_n (signal.getReadPointer (0) + start, available, work.begin());

        juce::FloatVectorOperations::multiply (work.data(), window.data(), size);
        fft.performRealOnlyForwardTransform (work.data(), true);

        // Dividing the squared magnitude by N squared makes levels comparable between FFT sizes. A
        // full-scale sine centred on a bin gives an amplitude of about 0.5, a power of about 0.25
        // and so a level near 48.
        const double scale = 1.0 / (static_cast<double> (size) * size);

        for (size_t k = 0; k < power.size(); ++k)
        {
            const double re = work[2 * k], im = work[2 * k + 1];
            power[k] = (re * re + im * im) * scale;
        }

        return power;
    }

private:
    int size;
    juce::dsp::FFT fft;
    std::vector<float> window;
    std::vector<float> work;
    std::vector<double> power;
};

// Inclusive range of FFT bins. It starts at 1 at the lowest, because bin 0 holds the constant
// offset of the signal and not a tone.
struct BandBins
{
    int lo = 1;
    int hi = 1;
};

// Rounds band edges outwards, so neighbouring bands can share bins at their border. With 2048
// points at 48000 Hz a bin is 23.44 Hz wide: 100 to 200 Hz becomes bins 4 to 9, and 200 to 300 Hz
// becomes bins 8 to 13. The rate must be above 0.
std::vector<BandBins> binsOf (const std::vector<CriticalBandRange>& bands, std::int64_t fftSize, double rate)
{
    const auto n = static_cast<double> (fftSize);
    const int highestBin = static_cast<int> (fftSize / 2 - 1);
    std::vector<BandBins> bins;
    bins.reserve (bands.size());

    for (const auto& band : bands)
    {
        const auto lo = std::clamp (static_cast<int> (std::floor (n * band.lowHz / rate)), 1, highestBin);
        // Using lo as the lower bound keeps at least one bin in a band that is narrower than a bin
        // or lies above the highest one.
        const auto hi = std::clamp (static_cast<int> (std::ceil (n * band.highHz / rate)), lo, highestBin);
        bins.push_back ({ lo, hi });
    }

    return bins;
}

struct BandPower
{
    double sum = 0.0;
    double mean = 0.0;
};

// The mean gives the density level, which does not grow with band width, and the sum gives the
// total level. binsOf guarantees hi >= lo, so the divisor is at least 1.
BandPower bandPower (const std::vector<double>& power, BandBins bins)
{
    double sum = 0.0;

    for (int k = bins.lo; k <= bins.hi; ++k)
        sum += power[static_cast<size_t> (k)];

    return { sum, sum / (bins.hi - bins.lo + 1) };
}

// Fills the cross-band fields of one frame's cells (cells[0..bands)) and lets a cross-band
// risk above the in-band one take over the cell's risk and its dominant / masked texts.
void applyCrossBandMasking (MaskingFusionCell* cells,
                            size_t bandCount,
                            const std::vector<int>& stems,
                            const float* gates,
                            const std::vector<float>& centreBark,
                            const MaskingFusionSettings& settings,
                            const juce::String* stemNames)
{
    // The lower bound of 1 dB keeps a zero or negative setting from breaking the division below.
    const float riskRange = std::max (settings.maskingRiskRangeDb, 1.0f);

    // Only density fields are read across bands, and this function writes none of them, so the
    // order in which bands are handled does not affect the result.
    for (size_t b = 0; b < bandCount; ++b)
    {
        auto& cell = cells[b];
        float winningRisk = 0.0f;
        int target = -1, masker = -1, maskerBand = -1;
        float winningSpread = 0.0f, winningMargin = 0.0f;

        for (const int s : stems)
        {
            const float targetLevel = cell.*kDensityFields[s];

            // A stem below its own gate is too quiet here to count as a target, and the same test
            // below keeps quiet cells from acting as maskers.
            if (targetLevel < gates[s])
                continue;

            // Searches the other stems in all bands of the frame for the one that reaches this
            // band most strongly. The strict comparison keeps the earlier stem and band on a tie.
            float strongest = kLayerFitAbsentDb;
            int candidate = -1, candidateBand = -1;

            for (const int m : stems)
            {
                if (m == s)
                    continue;

                for (size_t j = 0; j < bandCount; ++j)
                {
                    const float maskerLevel = cells[j].*kDensityFields[m];

                    if (maskerLevel < gates[m])
                        continue;

                    // A positive distance means the masker lies below the target, so its level
                    // falls along the upward slope; otherwise the downward slope applies. With a
                    // slope of 10 dB per Bark, a masker at 40 dB two Bark below reaches the target
                    // band at 20 dB.
                    const float d = centreBark[b] - centreBark[j];
                    const float slope = d >= 0.0f ? settings.upwardSpreadSlopeDbPerBark : settings.downwardSpreadSlopeDbPerBark;
                    const float spread = maskerLevel - slope * std::abs (d);

                    if (spread > strongest)
                    {
                        strongest = spread;
                        candidate = m;
                        candidateBand = static_cast<int> (j);
                    }
                }
            }

            if (candidate < 0)
                continue;

            // The margin is negative when the spread level exceeds the target. A target at 14 dB
            // under a spread of 20 dB has a margin of -6, and a risk range of 12 dB makes that a
            // risk of 0.5. A target at or above the spread has no risk.
            const float margin = targetLevel - strongest;
            const float risk = std::clamp (-margin / riskRange, 0.0f, 1.0f);

            if (risk > winningRisk)
            {
                winningRisk = risk;
                target = s;
                masker = candidate;
                maskerBand = candidateBand;
                winningSpread = strongest;
                winningMargin = margin;
            }
        }

        cell.crossBandRiskIndex = winningRisk;

        // No stem had a risk above 0, so the target and masker fields keep their defaults, and the
        // threshold and margin keep what the level pass stored.
        if (target < 0)
            continue;

        cell.targetSource = stemNames[target];
        cell.targetEnergyDb = cell.*kDensityFields[target];
        cell.maskingThresholdProxyDb = winningSpread;
        // Replaces the in-band estimate from the level pass, if there was one, so that the
        // threshold and the margin describe the same target and masker.
        cell.estimatedMaskedThresholdDb = winningSpread;
        cell.maskingMarginDb = winningMargin;
        cell.dominantMasker = stemNames[masker];
        cell.dominantMaskerBandIndex = maskerBand;

        // The dominant and masked texts change only together with the risk, so they explain
        // whichever score the cell ends up with. On a tie the in-band result stays.
        if (winningRisk > cell.maskingRiskIndex)
        {
            cell.maskingRiskIndex = winningRisk;
            cell.dominantSource = stemNames[masker];
            cell.maskedCandidate = stemNames[target];
        }
    }
}
} // namespace

juce::AudioBuffer<float> resampleMonoLinear (const juce::AudioBuffer<float>& buffer, double sourceRate, double targetRate)
{
    const std::int64_t length = buffer.getNumSamples();

    // The negated comparisons also reject NaN rates, which would otherwise reach the length
    // calculation.
    if (buffer.getNumChannels() < 1 || length < 1 || ! (sourceRate > 0.0) || ! (targetRate > 0.0)
        || ! ratesDiffer (sourceRate, targetRate))
        return buffer;

    // Keeps the duration: 96000 samples at 48000 Hz become 88200 at 44100 Hz. Clamping before the
    // cast keeps it defined for extreme rate ratios and yields at least one sample.
    const double wanted = std::round (targetRate * static_cast<double> (length) / sourceRate);
    const auto outputLength = static_cast<int> (std::clamp (wanted, 1.0, static_cast<double> (std::numeric_limits<int>::max())));

    juce::AudioBuffer<float> output (1, outputLength);
    interpolateLinear (buffer.getReadPointer (0), length, output.getWritePointer (0), outputLength, sourceRate / targetRate);
    return output;
}

MaskingFusionAnalysis computeLayerFitFusionAnalysis (const std::array<const Asset*, 3>& stems,
                                                     const Asset* bounce,
                                                     MaskingFusionSettings settings)
{
    // 1. Effective settings.
    if (settings.figureType.trim().toLowerCase().contains ("crystal") && settings.preferredBandCount < 1)
        settings.preferredBandCount = kBark24BandCount;

    // The settings were passed by value, so these changes stay local, and the copy stored in the
    // result shows what the analysis really used. Any further adjustment must come before that
    // copy is made.
    settings.bandScale = effectiveCriticalBandScale (settings.bandScale, settings.figureType);

    if (settings.bandScale == kBark24Scale)
        settings.criticalBandMode = kBark24Scale;

    MaskingFusionAnalysis result;
    result.settings = settings;

    // 2. Stems and the analysis rate.
    double* const stemRates[kStemSlots] = { &result.source1SampleRate, &result.source2SampleRate, &result.source3SampleRate };
    // Holds slot numbers in ascending order without closing gaps: if only the third stem is
    // usable, it is still written to the third stem's fields and named Stem 3.
    std::vector<int> valid;
    double analysisRate = 0.0;
    bool rateMismatch = false;

    for (int k = 0; k < kStemSlots; ++k)
    {
        if (! isUsable (stems[static_cast<size_t> (k)]))
            continue;

        const double rate = stems[static_cast<size_t> (k)]->sampleRate;
        *stemRates[k] = rate;
        valid.push_back (k);

        // The first rate above 0 becomes the reference and later stems are compared with it, so
        // the order of the stems decides the analysis rate.
        if (analysisRate > 0.0)
            rateMismatch = rateMismatch || ratesDiffer (rate, analysisRate);
        else if (rate > 0.0)
            analysisRate = rate;
    }

    if (valid.empty())
        return result;

    // 3. Stem signals at the analysis rate.
    std::array<juce::AudioBuffer<float>, kStemSlots> signals;

    // The fold to mono comes first because resampleMonoLinear reads channel 0 only. The flag is
    // only ever raised, so one flag shared by several stems ends up true if any of them took this
    // path.
    const auto monoAtAnalysisRate = [analysisRate] (const Asset& asset, bool& resampled)
    {
        auto mono = mixToMono (asset.buffer);

        if (analysisRate > 0.0 && ratesDiffer (asset.sampleRate, analysisRate))
        {
            mono = resampleMonoLinear (mono, asset.sampleRate, analysisRate);
            resampled = true;
        }

        return mono;
    };

    for (const int k : valid)
        signals[static_cast<size_t> (k)] = monoAtAnalysisRate (*stems[static_cast<size_t> (k)], result.resampledSources);

    // 4. The mix.
    juce::AudioBuffer<float> mix;
    juce::String bounceSourceMode, bounceLengthPolicy;

    if (isUsable (bounce))
    {
        bounceSourceMode = "external_bounce_source";
        bounceLengthPolicy = "external_bounce_source_duration";
        result.bounceSampleRate = bounce->sampleRate;
        mix = monoAtAnalysisRate (*bounce, result.resampledBounce);
    }
    else
    {
        bounceSourceMode = "auto_bounce_linear_sum";
        bounceLengthPolicy = "max_selected_stem_length_zero_padded";
        int longest = 0;

        for (const int k : valid)
            longest = std::max (longest, signals[static_cast<size_t> (k)].getNumSamples());

        // setSize does not promise zeroed samples, and addFrom adds to what is there, so the clear
        // is required. The sum is not scaled: two stems at 0.8 give 1.6, which float samples hold
        // without clipping.
        mix.setSize (1, longest);
        mix.clear();

        for (const int k : valid)
            mix.addFrom (0, 0, signals[static_cast<size_t> (k)], 0, 0, signals[static_cast<size_t> (k)].getNumSamples());
    }

    // 5. Frame grid.
    const std::int64_t mixLength = mix.getNumSamples();
    // The mix alone sets the grid. Stems that run on past an external bounce are not analysed
    // there, and shorter stems read as silence.
    const std::int64_t fftSize = fftSizeFor (mixLength);

    if (fftSize == 0 || ! (analysisRate > 0.0))
        return result;

    const std::int64_t hop = hopFor (analysisRate, settings.integrationTimeMs, mixLength);
    const auto bands = makeCriticalBandRanges (analysisRate, settings);
    const size_t bandCount = bands.size();
    const auto bins = binsOf (bands, fftSize, analysisRate);
    // Counts only frames that fit completely. 48000 samples with an FFT of 2048 and a hop of 2400
    // give 45952 / 2400 + 1 = 20 frames, the last starting at 45600.
    const std::int64_t frameCount = (mixLength - fftSize) / hop + 1;
    // With 24 bands the limit allows 393216 / 24 = 16384 frames; at least one frame is kept for
    // any band count.
    const std::int64_t framesUsed = std::min (frameCount, std::max<std::int64_t> (1, kMaxLayerFitCells / static_cast<std::int64_t> (bandCount)));

    result.cells.reserve (static_cast<size_t> (framesUsed) * bandCount);

    const juce::String stemNames[kStemSlots] = { "Stem 1", "Stem 2", "Stem 3" };
    const juce::String scaleId = bands.empty() ? juce::String (kBark24Scale) : bands.front().scale;
    const bool severalStems = valid.size() >= 2;

    MaskingFusionCell prototype;
    prototype.bandScale = scaleId;

    // Highest density of each stem over all analysed cells. It is complete only after the whole
    // level pass, which is why gating needs a second pass.
    float peaks[kStemSlots] = { kLayerFitAbsentDb, kLayerFitAbsentDb, kLayerFitAbsentDb };
    FramePowerSpectrum spectrum (fftSize);
    std::array<std::vector<double>, kStemSlots> stemPower;

    // 6. Per-frame levels.
    for (std::int64_t t = 0; t < framesUsed; ++t)
    {
        // Spreads the used frames over the whole mix, multiplying before dividing so the fraction
        // is not lost. For 20000 frames and 16384 used, t = 4 picks frame 4 and t = 5 picks frame
        // 6. If all frames fit, t picks itself.
        const std::int64_t start = (t * frameCount / framesUsed) * hop;
        const auto timeStart = static_cast<float> (static_cast<double> (start) / analysisRate);
        const auto timeEnd = static_cast<float> (static_cast<double> (start + fftSize) / analysisRate);

        // The assignment copies each spectrum out of the shared buffer. The mix comes last and is
        // kept as a reference, so no further compute call may be added before the band loop ends.
        for (const int k : valid)
            stemPower[static_cast<size_t> (k)] = spectrum.compute (signals[static_cast<size_t> (k)], start);

        const auto& mixPower = spectrum.compute (mix, start);

        for (size_t b = 0; b < bandCount; ++b)
        {
            const auto& band = bands[b];
            MaskingFusionCell cell = prototype;
            cell.timeStartSeconds = timeStart;
            cell.timeEndSeconds = timeEnd;
            cell.frequencyLowHz = band.lowHz;
            cell.frequencyHighHz = band.highHz;
            cell.barkLow = band.barkLow;
            cell.barkHigh = band.barkHigh;
            cell.bandIndex = static_cast<int> (b);

            double summedMeanPower = 0.0;
            int loudest = -1, quietest = -1;
            // A present stem reads at least -66, so it replaces the -120 start. Strict comparisons
            // keep the lower slot on a tie.
            float loudestLevel = kLayerFitAbsentDb, quietestLevel = kQuietestStart;

            for (const int k : valid)
            {
                const auto power = bandPower (stemPower[static_cast<size_t> (k)], bins[b]);
                const float density = levelOfPower (power.mean);
                cell.*kDensityFields[k] = density;
                cell.*kTotalFields[k] = levelOfPower (power.sum);
                summedMeanPower += power.mean;
                peaks[k] = std::max (peaks[k], density);

                if (density > loudestLevel)
                {
                    loudestLevel = density;
                    loudest = k;
                }

                if (density < quietestLevel)
                {
                    quietestLevel = density;
                    quietest = k;
                }
            }

            const auto mixBand = bandPower (mixPower, bins[b]);
            cell.mixDensityDb = levelOfPower (mixBand.mean);
            cell.mixTotalDb = levelOfPower (mixBand.sum);

            // The quietest stem marks the level that all stems reach. Stems at 30, 24 and 10 give
            // an overlap of 10 and a dominance of 20.
            cell.overlapDb = severalStems ? quietestLevel : loudestLevel;
            cell.dominanceDb = severalStems ? std::max (loudestLevel - quietestLevel, 0.0f) : 0.0f;

            if (loudest >= 0)
                cell.dominantSource = stemNames[loudest];

            if (severalStems && quietest >= 0)
                cell.maskedCandidate = stemNames[quietest];

            // Two identical stems at 30 summed linearly give a mix near 36, a gain of about 6 and
            // a loss value of about +3 against their power sum. Cancellation between stems pushes
            // both values down, below 0 when it is strong.
            cell.mixGainDb = cell.mixDensityDb - loudestLevel;
            cell.mixLossDb = cell.mixDensityDb - levelOfSummedPower (summedMeanPower);

            // Sets the threshold a bounded offset below the loudest stem. At a centre of 300 Hz, a
            // spread weight of 0.5 and a dominance threshold of 6 give 12 * 0.5 + 6 = 12; a
            // loudest stem at 40 then gives 28, and a quietest at 30 has a margin of +2.
            if (settings.estimatedMaskedThreshold)
            {
                const float centreHz = (band.lowHz + band.highHz) * 0.5f;
                float spread = 0.0f;

                if (settings.upwardSpread && centreHz < kMidBonusBelowHz)
                    spread = (centreHz < kLowBonusBelowHz ? kLowThresholdSpreadFactor : kMidThresholdSpreadFactor) * settings.upwardSpreadWeight;

                spread += settings.dominanceThresholdDb;
                const float offset = std::clamp (spread, kMinThresholdOffsetDb, kMaxThresholdOffsetDb);
                cell.estimatedMaskedThresholdDb = loudestLevel - offset;
                cell.maskingMarginDb = quietestLevel - cell.estimatedMaskedThresholdDb;
            }

            result.cells.push_back (std::move (cell));
        }
    }

    // 7. In-band risk and fusion.
    float gates[kStemSlots] = { 0.0f, 0.0f, 0.0f };
    // Ends as the lowest of the stems' peaks, the reference against which overlap is scaled below.
    float floorDb = kQuietestStart;

    for (const int k : valid)
    {
        gates[k] = peaks[k] - settings.gateDbBelowPeak;
        floorDb = std::min (floorDb, peaks[k]);
    }

    const float gateRange = std::max (settings.gateDbBelowPeak, 1.0f);
    const float dominanceScale = std::max (settings.dominanceThresholdDb, 1.0f);

    for (auto& cell : result.cells)
    {
        int active = 0;

        for (const int k : valid)
            if (cell.*kDensityFields[k] >= gates[k])
                ++active;

        // Masking and fusion need at least two stems above their gates; other cells keep a risk
        // and a fusion tendency of 0.
        if (active < 2)
            continue;

        // Reaches 1 at the weakest stem's peak and 0 one gate depth below it. With a peak of 30, a
        // gate depth of 40 and an overlap level of 10 the result is (10 - 30 + 40) / 40 = 0.5.
        const float overlap = std::clamp ((cell.overlapDb - floorDb + settings.gateDbBelowPeak) / gateRange, 0.0f, 1.0f);
        const float centreHz = (cell.frequencyLowHz + cell.frequencyHighHz) * 0.5f;
        float bonus = 0.0f;

        // The prototype still has the default text, so this asks whether the level pass named a
        // dominant stem.
        if (settings.upwardSpread && cell.dominantSource != prototype.dominantSource)
            bonus = centreHz < kLowBonusBelowHz ? settings.upwardSpreadWeight
                  : centreHz < kMidBonusBelowHz ? kMidRiskBonusFactor * settings.upwardSpreadWeight
                                                : 0.0f;

        const float excessDominance = std::max (cell.dominanceDb - settings.dominanceThresholdDb, 0.0f);
        // An overlap of 0.5, a dominance of 15 over a threshold of 6 and a bonus of 0.5 give 0.125
        // + 0.68 * 9 / 18 + 0.09 = 0.555.
        cell.maskingRiskIndex = std::clamp (kOverlapRiskWeight * overlap + kDominanceRiskWeight * excessDominance / kDominanceRiskRangeDb
                                                + kBonusRiskWeight * bonus,
                                            0.0f, 1.0f);
        // Falls to 0 as dominance nears its threshold, beyond which the dominance part of the risk
        // starts to grow. With an overlap of 0.5, a dominance of 3 and a threshold of 6 it is
        // 0.25.
        cell.fusionTendency = std::clamp (overlap * std::clamp (1.0f - cell.dominanceDb / dominanceScale, 0.0f, 1.0f), 0.0f, 1.0f);
    }

    // 8. Cross-band masking.
    if (severalStems && settings.maskingModel.trim().toLowerCase().contains ("cross") && bandCount > 0 && ! result.cells.empty())
    {
        std::vector<float> centreBark;
        centreBark.reserve (bandCount);

        for (const auto& band : bands)
            centreBark.push_back ((band.barkLow + band.barkHigh) * 0.5f);

        // Steps from frame to frame, which works because the level pass pushed exactly bandCount
        // cells for each one. Removing or reordering cells before this point would mix frames.
        for (size_t frameStart = 0; frameStart < result.cells.size(); frameStart += bandCount)
            applyCrossBandMasking (result.cells.data() + frameStart, bandCount, valid, gates, centreBark, settings, stemNames);
    }

    // 9. Summary.
    const double n = static_cast<double> (std::max<size_t> (result.cells.size(), 1));
    double overlapSum = 0.0, gainSum = 0.0, lossSum = 0.0;
    size_t riskyCells = 0;
    float strongestRisk = 0.0f;

    for (const auto& cell : result.cells)
    {
        if (cell.maskingRiskIndex > kRiskAreaThreshold)
            ++riskyCells;

        // The strict comparison keeps the earliest cell on a tie. If no cell has a risk above 0,
        // the strongest-risk fields keep their defaults.
        if (cell.maskingRiskIndex > strongestRisk)
        {
            strongestRisk = cell.maskingRiskIndex;
            result.strongestRiskFrequencyHz = (cell.frequencyLowHz + cell.frequencyHighHz) * 0.5f;
            result.strongestRiskTimeSeconds = (cell.timeStartSeconds + cell.timeEndSeconds) * 0.5f;
            result.strongestRiskBandIndex = cell.bandIndex;
        }

        // Averages the dB values themselves, not powers, and includes cells where the stems were
        // below their gates.
        overlapSum += cell.overlapDb;
        gainSum += cell.mixGainDb;
        lossSum += cell.mixLossDb;
    }

    result.riskAreaPercent = static_cast<float> (100.0 * static_cast<double> (riskyCells) / n);
    result.meanOverlapDb = static_cast<float> (overlapSum / n);
    result.meanMixGainDb = static_cast<float> (gainSum / n);
    result.meanMixLossDb = static_cast<float> (lossSum / n);
    // The early returns above leave this flag false, so callers can test it alone before they use
    // the cells.
    result.valid = ! result.cells.empty();
    result.bounceSourceMode = bounceSourceMode;
    result.bounceLengthPolicy = bounceLengthPolicy;
    result.sampleRatePolicy = "analysis_sample_rate_first_valid_stem_resample_linear_if_needed";
    result.analysisSampleRate = analysisRate;
    result.maskingModel = settings.maskingModel;
    // Length of the mix actually analysed, so it is also filled when the stems' sum stands in for
    // a bounce.
    result.bounceDurationSeconds = static_cast<float> (static_cast<double> (mixLength) / analysisRate);

    if (result.resampledSources && rateMismatch)
        result.warning = kStemsResampledWarning;

    // Appends to a stem warning if there is one, separated by a space, so both can appear in one
    // text.
    if (result.resampledBounce)
        result.warning += (result.warning.isEmpty() ? "" : " ") + juce::String (kBounceResampledWarning);

    result.sourceCount = static_cast<int> (valid.size());
    return result;
}
} // namespace orbantis::audio_doctor
