#include "audio_doctor/engine/TransferAnalysis.h"

#include "audio_doctor/engine/SpectralAnalysis.h"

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

constexpr float kNearSilenceDb = -78.0f;
constexpr float kSameTimeTolerance = 1.1920929e-7f;
} // namespace

std::vector<PlotPoint> computeTransferGroupDelay (const juce::AudioBuffer<float>& reference,
                                                  const juce::AudioBuffer<float>& target,
                                                  double sampleRate)
{
    if (! (sampleRate > 0.0))
        return {};

    const std::int64_t numSamples = std::min (reference.getNumSamples(), target.getNumSamples());

    if (numSamples < kGroupDelayFftSize)
        return {};

    const auto monoReference = mixToMono (reference);
    const auto monoTarget = mixToMono (target);

    // Hann, 0.5 - 0.5 cos (2 pi j / (size - 1)), not normalised.
    std::vector<float> window (kGroupDelayFftSize);
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), window.size(), juce::dsp::WindowingFunction<float>::hann, false);

    const std::int64_t frameCount = (numSamples - kGroupDelayFftSize) / kGroupDelayHopSize + 1;
    const std::int64_t framesUsed = std::min<std::int64_t> (frameCount, kGroupDelayMaxFrames);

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

    for (std::int64_t i = 0; i < framesUsed; ++i)
    {
        const std::int64_t start = (i * frameCount / framesUsed) * kGroupDelayHopSize;
        transform (monoReference.getReadPointer (0) + start, a);
        transform (monoTarget.getReadPointer (0) + start, b);

        for (size_t k = 1; k <= kGroupDelayLastBin; ++k)
        {
            const std::complex<double> ak (a[2 * k], a[2 * k + 1]);
            const std::complex<double> bk (b[2 * k], b[2 * k + 1]);
            cross[k] += bk * std::conj (ak);
            magnitudeA[k] += std::abs (ak);
            magnitudeB[k] += std::abs (bk);
        }
    }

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

    std::vector<PlotPoint> points;
    points.reserve (kGroupDelayPointSteps);

    for (int step = 0; step < kGroupDelayPointSteps; ++step)
    {
        const auto k = static_cast<size_t> (step * kGroupDelayPointStride);
        const double lowHz = sampleRate * static_cast<double> (k + 1) / kGroupDelayFftSize;
        const double highHz = sampleRate * static_cast<double> (k + 2) / kGroupDelayFftSize;
        const double middleHz = (lowHz + highHz) / 2.0;

        if (middleHz < kMinimumFrequencyHz || middleHz > kMaximumFrequencyHz
            || std::abs (cross[k + 2]) < kMinimumCrossMagnitude
            || magnitudeA[k + 2] < kRelativeMagnitudeGate * maximumA
            || magnitudeB[k + 2] < kRelativeMagnitudeGate * maximumB)
            continue;

        const double delayMs = -(phase[k + 2] - phase[k + 1]) / (juce::MathConstants<double>::twoPi * (highHz - lowHz)) * 1000.0;

        if (std::isfinite (delayMs))
            points.push_back ({ static_cast<float> (middleHz),
                                std::clamp (static_cast<float> (delayMs), kMinimumDelayMs, kMaximumDelayMs) });
    }

    return points;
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

        if (found != reference.begin())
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
} // namespace orbantis::audio_doctor
