#include "audio_doctor/engine/TransferAnalysis.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/FrequencyAnalysis.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kGroupDelayFftOrder = 14;
constexpr int kGroupDelayFftSize = 1 << kGroupDelayFftOrder;
constexpr int kGroupDelayHopSize = kGroupDelayFftSize / 2;
constexpr int kGroupDelayMaxFrames = 96;
constexpr int kGroupDelayLastBin = kGroupDelayFftSize / 2 - 1;
constexpr int kGroupDelayPointStride = 9;
constexpr int kGroupDelayPointSteps = 910;
constexpr double kMinimumCrossMagnitude = 1.0e-9;
constexpr double kRelativeMagnitudeGate = 0.001;   // 60 dB below each spectrum's maximum
constexpr float kMinimumDelayMs = -20.0f;
constexpr float kMaximumDelayMs = 80.0f;
constexpr double kMinimumFrequencyHz = 20.0;
constexpr double kMaximumFrequencyHz = 20000.0;

// A source that leaves points in fewer frequency steps than this (a single tone, whose
// phase is flat across its one peak) carries no group delay.
constexpr int kMinimumGroupDelaySteps = 5;

constexpr float kNearSilenceDb = -78.0f;
constexpr float kSameTimeTolerance = 1.1920929e-7f;

// The lag, in samples, at which the phase-weighted cross-correlation of the two signals
// peaks (positive when the target lags), from their cross spectrum over bins 1 .. size/2 - 1;
// 0 for a vanishing cross spectrum.
std::int64_t findCorrelationPeak (const std::vector<std::complex<double>>& cross, juce::dsp::FFT& fft)
{
    std::vector<std::complex<float>> spectrum (kGroupDelayFftSize), correlation (kGroupDelayFftSize);

    for (size_t k = 1; k < cross.size(); ++k)
    {
        const double magnitude = std::abs (cross[k]);

        if (magnitude > 0.0 && std::isfinite (magnitude))
        {
            spectrum[k] = std::complex<float> (cross[k] / magnitude);
            spectrum[kGroupDelayFftSize - k] = std::conj (spectrum[k]);
        }
    }

    fft.perform (spectrum.data(), correlation.data(), true);

    size_t peak = 0;

    for (size_t m = 1; m < correlation.size(); ++m)
        if (correlation[m].real() > correlation[peak].real())
            peak = m;

    const auto lag = static_cast<std::int64_t> (peak);
    return lag < kGroupDelayFftSize / 2 ? lag : lag - kGroupDelayFftSize;
}
} // namespace

TransferMeasurement measureTransfer (const juce::AudioBuffer<float>& reference, const juce::AudioBuffer<float>& target,
                                     double sampleRate)
{
    TransferMeasurement result;

    if (! (sampleRate > 0.0))
        return result;

    const std::int64_t numSamples = std::min (reference.getNumSamples(), target.getNumSamples());

    if (numSamples < kGroupDelayFftSize)
        return result;

    const auto monoReference = mixToMono (reference);
    const auto monoTarget = mixToMono (target);

    // Hann, 0.5 - 0.5 cos (2 pi j / (size - 1)), not normalised.
    std::vector<float> window (kGroupDelayFftSize);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), window.size(), juce::dsp::WindowingFunction<float>::hann, false);

    juce::dsp::FFT fft (kGroupDelayFftOrder);
    std::vector<float> a (2 * kGroupDelayFftSize), b (2 * kGroupDelayFftSize);
    std::vector<std::complex<double>> cross (kGroupDelayLastBin + 1);
    std::vector<double> magnitudeA (kGroupDelayLastBin + 1, 0.0), magnitudeB (kGroupDelayLastBin + 1, 0.0);

    const auto transform = [&] (const float* samples, std::vector<float>& work)
    {
        std::fill (work.begin(), work.end(), 0.0f);
        juce::FloatVectorOperations::multiply (work.data(), samples, window.data(), kGroupDelayFftSize);
        fft.performRealOnlyForwardTransform (work.data(), true);
    };

    // The same for a frame that may reach outside the signal's `length` samples (zeros there).
    const auto transformFrom = [&] (const float* samples, std::int64_t length, std::int64_t start, std::vector<float>& work)
    {
        std::vector<float> frame (kGroupDelayFftSize, 0.0f);
        const std::int64_t from = std::max<std::int64_t> (start, 0);
        const std::int64_t to = std::min<std::int64_t> (start + kGroupDelayFftSize, length);

        if (to > from)
            std::copy_n (samples + from, to - from, frame.begin() + (from - start));

        transform (frame.data(), work);
    };

    // The cross spectrum and the magnitude sums over at most 96 evenly spread frames, each
    // target frame taken `lag` samples after its reference frame. False when no pair fits.
    const auto accumulate = [&] (std::int64_t lag)
    {
        const std::int64_t first = std::max<std::int64_t> (0, -lag);
        const std::int64_t span = std::min<std::int64_t> (reference.getNumSamples(), target.getNumSamples() - lag) - first;

        if (span < kGroupDelayFftSize)
            return false;

        const std::int64_t frameCount = (span - kGroupDelayFftSize) / kGroupDelayHopSize + 1;
        const std::int64_t framesUsed = std::min<std::int64_t> (frameCount, kGroupDelayMaxFrames);
        std::fill (cross.begin(), cross.end(), std::complex<double>());
        std::fill (magnitudeA.begin(), magnitudeA.end(), 0.0);
        std::fill (magnitudeB.begin(), magnitudeB.end(), 0.0);

        for (std::int64_t i = 0; i < framesUsed; ++i)
        {
            const std::int64_t start = first + (i * frameCount / framesUsed) * kGroupDelayHopSize;
            transform (monoReference.getReadPointer (0) + start, a);
            transform (monoTarget.getReadPointer (0) + start + lag, b);

            for (size_t k = 1; k <= kGroupDelayLastBin; ++k)
            {
                const std::complex<double> ak (a[2 * k], a[2 * k + 1]);
                const std::complex<double> bk (b[2 * k], b[2 * k + 1]);
                cross[k] += bk * std::conj (ak);
                magnitudeA[k] += std::abs (ak);
                magnitudeB[k] += std::abs (bk);
            }
        }

        return true;
    };

    accumulate (0);

    // The bulk delay: the peak of the phase-weighted cross-correlation, in whole samples, from
    // those frames and one more across the start of both signals (zeros before it), where a
    // source that starts abruptly shows its start in both: a steady tone's own frames cannot
    // tell a delay from a phase shift, its start can. The frames are then taken again with the
    // target moved by the bulk delay, so that the two frames of a pair hold the same audio
    // instead of differing by the delay at their edges (which scatters the phase); the slopes
    // below then read only what remains, and the bulk delay is added back.
    auto crossWithStart = cross;
    transformFrom (monoReference.getReadPointer (0), reference.getNumSamples(), -kGroupDelayHopSize, a);
    transformFrom (monoTarget.getReadPointer (0), target.getNumSamples(), -kGroupDelayHopSize, b);

    for (size_t k = 1; k <= kGroupDelayLastBin; ++k)
        crossWithStart[k] += std::complex<double> (b[2 * k], b[2 * k + 1]) * std::conj (std::complex<double> (a[2 * k], a[2 * k + 1]));

    std::int64_t lag = findCorrelationPeak (crossWithStart, fft);

    if (lag != 0 && ! accumulate (lag))
    {
        lag = 0;
        accumulate (0);
    }

    const double lagMs = static_cast<double> (lag) / sampleRate * 1000.0;

    const double maximumA = *std::max_element (magnitudeA.begin(), magnitudeA.end());
    const double maximumB = *std::max_element (magnitudeB.begin(), magnitudeB.end());

    // Unwrap the cross-spectrum phase, comparing the raw angles of neighbouring bins.
    std::vector<double> phase (kGroupDelayLastBin + 1, 0.0);
    double offset = 0.0;
    double previousAngle = std::arg (cross[1]);
    phase[1] = previousAngle;

    for (size_t k = 2; k <= kGroupDelayLastBin; ++k)
    {
        const double angle = std::arg (cross[k]);

        if (angle - previousAngle > juce::MathConstants<double>::pi)
            offset -= juce::MathConstants<double>::twoPi;
        else if (angle - previousAngle < -juce::MathConstants<double>::pi)
            offset += juce::MathConstants<double>::twoPi;

        phase[k] = angle + offset;
        previousAngle = angle;
    }

    // A bin is read where the cross spectrum is not vanishing and each spectrum lies within
    // 60 dB of its own maximum.
    const auto passesGates = [&] (size_t bin)
    {
        return std::abs (cross[bin]) >= kMinimumCrossMagnitude && magnitudeA[bin] >= kRelativeMagnitudeGate * maximumA
               && magnitudeB[bin] >= kRelativeMagnitudeGate * maximumB;
    };

    result.bulkDelaySamples = lag;
    auto& points = result.groupDelay;
    points.reserve (kGroupDelayPointSteps);

    for (int step = 0; step < kGroupDelayPointSteps; ++step)
    {
        const auto k = static_cast<size_t> (step * kGroupDelayPointStride);
        const double lowHz = sampleRate * static_cast<double> (k + 1) / kGroupDelayFftSize;
        const double highHz = sampleRate * static_cast<double> (k + 2) / kGroupDelayFftSize;
        const double middleHz = (lowHz + highHz) / 2.0;

        if (middleHz < kMinimumFrequencyHz || middleHz > kMaximumFrequencyHz || ! passesGates (k + 2))
            continue;

        // The phase slope over all bins of the step, k + 1 .. k + 9, fitted by least squares
        // with each bin weighted by the cross spectrum's magnitude; bins that fail the
        // magnitude gates are left out. A pure delay has a straight phase, so every point
        // reads the same delay instead of the noise of two neighbouring bins.
        double weightSum = 0.0, weightedBin = 0.0, weightedPhase = 0.0;

        for (size_t bin = k + 1; bin <= k + kGroupDelayPointStride; ++bin)
        {
            if (! passesGates (bin))
                continue;

            const double weight = std::abs (cross[bin]);
            weightSum += weight;
            weightedBin += weight * static_cast<double> (bin);
            weightedPhase += weight * phase[bin];
        }

        const double meanBin = weightedBin / weightSum;
        const double meanPhase = weightedPhase / weightSum;
        double covariance = 0.0, variance = 0.0;

        for (size_t bin = k + 1; bin <= k + kGroupDelayPointStride; ++bin)
        {
            if (! passesGates (bin))
                continue;

            const double weight = std::abs (cross[bin]);
            const double offsetBin = static_cast<double> (bin) - meanBin;
            covariance += weight * offsetBin * (phase[bin] - meanPhase);
            variance += weight * offsetBin * offsetBin;
        }

        const double radiansPerBin = covariance / variance;
        const double delayMs = lagMs - radiansPerBin / (juce::MathConstants<double>::twoPi * (highHz - lowHz)) * 1000.0;

        if (std::isfinite (delayMs))
            points.push_back ({ static_cast<float> (middleHz),
                                std::clamp (static_cast<float> (delayMs), kMinimumDelayMs, kMaximumDelayMs) });
    }

    // Each step gives at most one point, so the points count the steps that hold one.
    result.groupDelayMeasurable = static_cast<int> (points.size()) >= kMinimumGroupDelaySteps;

    if (! result.groupDelayMeasurable)
        points.clear();

    return result;
}

std::vector<PlotPoint> computeTransferGroupDelay (const juce::AudioBuffer<float>& reference,
                                                  const juce::AudioBuffer<float>& target,
                                                  double sampleRate)
{
    return measureTransfer (reference, target, sampleRate).groupDelay;
}

std::vector<PlotPoint> computeApparentAttenuationCurve (const std::vector<PlotPoint>& reference,
                                                        const std::vector<PlotPoint>& target)
{
    std::vector<PlotPoint> curve;

    if (reference.empty() || target.empty())
        return curve;

    curve.reserve (target.size());

    for (const auto& point : target)
    {
        if (point.x < reference.front().x || point.x > reference.back().x)
            continue;

        const auto found = std::lower_bound (reference.begin(), reference.end(), point.x,
                                             [] (const PlotPoint& p, float x) { return p.x < x; });

        if (found == reference.end())
            continue;

        float referenceLevel = found->y;

        // A point at a reference point's own time takes its level as it is: equal curves on
        // one time grid give exactly 0 dB.
        if (found != reference.begin() && found->x != point.x)
        {
            const auto& previous = *(found - 1);
            const float span = found->x - previous.x;

            if (std::abs (span) > kSameTimeTolerance)
            {
                const float fraction = std::clamp ((point.x - previous.x) / span, 0.0f, 1.0f);
                referenceLevel = previous.y + fraction * (found->y - previous.y);
            }
        }

        if (referenceLevel <= kNearSilenceDb && point.y <= kNearSilenceDb)
            continue;

        curve.push_back ({ point.x, point.y - referenceLevel });
    }

    return curve;
}

void analyseWetTransfer (const Asset& reference, Asset& wet)
{
    const auto rate = reference.sampleRate > 0.0 ? reference.sampleRate : wet.sampleRate;
    auto measurement = measureTransfer (reference.buffer, wet.buffer, rate);

    // An input too short (or a rate unusable) for any curve says nothing about the source.
    const bool curvePossible = rate > 0.0
                               && std::min (reference.buffer.getNumSamples(), wet.buffer.getNumSamples()) >= kGroupDelayFftSize;

    wet.groupDelay = std::move (measurement.groupDelay);
    wet.groupDelayUnmeasurable = curvePossible && ! measurement.groupDelayMeasurable;

    // The wet's levels, spectrum and aligned RMS curve follow its bulk delay.
    if (wet.bulkDelaySamples != measurement.bulkDelaySamples)
    {
        wet.bulkDelaySamples = measurement.bulkDelaySamples;
        refreshAlignedAnalysis (wet);
    }
}

std::int64_t comparisonDelaySamples (const Asset& reference, const Asset& target)
{
    return target.bulkDelaySamples - reference.bulkDelaySamples;
}

std::vector<PlotPoint> computeApparentAttenuationCurve (const Asset& reference, const Asset& target)
{
    // An asset's RMS curve on its dry's timeline.
    const auto linedUp = [] (const Asset& asset) -> const std::vector<PlotPoint>&
    { return asset.alignedDynamicsRms.empty() ? asset.dynamicsRms : asset.alignedDynamicsRms; };

    return computeApparentAttenuationCurve (linedUp (reference), linedUp (target));
}
} // namespace orbantis::audio_doctor
