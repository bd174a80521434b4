#include "app/core/TruePeakMeter.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace orbantis
{
namespace
{
constexpr int filterLength = TruePeakMeter::oversampling * TruePeakMeter::tapsPerPhase - 1;  // 191
constexpr int filterCentre = (filterLength - 1) / 2;                                          // 95, on phase 3
constexpr double kaiserBeta = 8.0;  // about 80 dB of stop-band rejection

using FloatX8 = float __attribute__ ((vector_size (32)));
using IntX8 = int __attribute__ ((vector_size (32)));
using FloatX16 = float __attribute__ ((vector_size (64)));
using IntX16 = int __attribute__ ((vector_size (64)));

template <int Lanes>
struct Vectors
{
    using Float = std::conditional_t<Lanes == 8, FloatX8, FloatX16>;
    using Int = std::conditional_t<Lanes == 8, IntX8, IntX16>;
};

// Output n of the block interpolates between the samples 24 and 23 before block sample n. With
// a_k = x[n - k] and b_k = x[n - 47 + k] (k < 24), and u = a + b, v = a - b:
//   phase 1 = sum of phase1[k] u_k,
//   phase 0 + phase 2 = sum of phase0Sum[k] u_k, phase 0 - phase 2 = sum of phase0Difference[k] v_k,
// and the larger of |phase 0| and |phase 2| is (|sum| + |difference|) / 2. x is the sample line,
// whose block starts at x + 47. Two vectors of outputs per step, so that six independent sums
// hide the latency of the multiply-adds.
template <int lanes>
[[gnu::always_inline]] inline float interpolatedPeak (const float* x, int numSamples, const float* phase1,
                                                      const float* phase0Sum, const float* phase0Difference) noexcept
{
    using FloatVector = typename Vectors<lanes>::Float;
    using IntVector = typename Vectors<lanes>::Int;
    constexpr int history = TruePeakMeter::tapsPerPhase - 1;
    constexpr int folded = TruePeakMeter::tapsPerPhase / 2;
    IntVector lane;

    for (int i = 0; i < lanes; ++i)
        lane[i] = i;

    FloatVector peak {};

    for (int n = 0; n < numSamples; n += 2 * lanes)
    {
        FloatVector middle[2] {}, sum[2] {}, difference[2] {};

        for (int k = 0; k < folded; ++k)
        {
            const float c1 = phase1[k], cs = phase0Sum[k], cd = phase0Difference[k];

            for (int group = 0; group < 2; ++group)
            {
                FloatVector a, b;
                std::memcpy (&a, x + history + n + group * lanes - k, sizeof (a));
                std::memcpy (&b, x + n + group * lanes + k, sizeof (b));
                const FloatVector u = a + b;
                middle[group] += c1 * u;
                sum[group] += cs * u;
                difference[group] += cd * (a - b);
            }
        }

        for (int group = 0; group < 2; ++group)
        {
            const auto sumMagnitude = (FloatVector) ((IntVector) sum[group] & 0x7fffffff);
            const auto differenceMagnitude = (FloatVector) ((IntVector) difference[group] & 0x7fffffff);
            const FloatVector outer = 0.5f * (sumMagnitude + differenceMagnitude);
            const FloatVector inner = (FloatVector) ((IntVector) middle[group] & 0x7fffffff);
            FloatVector largest = outer > inner ? outer : inner;
            largest = (FloatVector) ((IntVector) largest & (lane < numSamples - n - group * lanes));  // past the block: 0
            peak = largest > peak ? largest : peak;
        }
    }

    float result = 0.0f;

    for (int i = 0; i < lanes; ++i)
        result = std::max (result, peak[i]);

    return result;
}

using Interpolation = float (*) (const float*, int, const float*, const float*, const float*) noexcept;

float interpolatedPeakBaseline (const float* x, int numSamples, const float* phase1, const float* phase0Sum,
                                const float* phase0Difference) noexcept
{
    return interpolatedPeak<8> (x, numSamples, phase1, phase0Sum, phase0Difference);
}

[[gnu::target ("avx2,fma")]] float interpolatedPeakAvx2 (const float* x, int numSamples, const float* phase1,
                                                           const float* phase0Sum, const float* phase0Difference) noexcept
{
    return interpolatedPeak<8> (x, numSamples, phase1, phase0Sum, phase0Difference);
}

[[gnu::target ("avx512f,fma")]] float interpolatedPeakAvx512 (const float* x, int numSamples, const float* phase1,
                                                               const float* phase0Sum, const float* phase0Difference) noexcept
{
    return interpolatedPeak<16> (x, numSamples, phase1, phase0Sum, phase0Difference);
}

Interpolation getInterpolation (TruePeakMeter::Kernel kernel) noexcept
{
    switch (kernel)
    {
        case TruePeakMeter::Kernel::avx512: return interpolatedPeakAvx512;
        case TruePeakMeter::Kernel::avx2:   return interpolatedPeakAvx2;
        case TruePeakMeter::Kernel::baseline: break;
    }

    return interpolatedPeakBaseline;
}
} // namespace

bool TruePeakMeter::isSupported (Kernel kernel)
{
    switch (kernel)
    {
        case Kernel::avx512: return __builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("fma");
        case Kernel::avx2:   return __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
        case Kernel::baseline: break;
    }

    return true;
}

TruePeakMeter::Kernel TruePeakMeter::getFastestKernel()
{
    for (const auto kernel : { Kernel::avx512, Kernel::avx2 })
        if (isSupported (kernel))
            return kernel;

    return Kernel::baseline;
}

void TruePeakMeter::prepare (double sampleRate, int maximumBlockSize)
{
    oversample = sampleRate < directRateHz;
    kernelInUse = getFastestKernel();
    capacity = std::max (maximumBlockSize, 1);
    line.assign ((size_t) (historyLength + capacity + vectorPadding), 0.0f);

    // Low-pass at the input's Nyquist frequency on the oversampled rate: sinc((j - c) / 4) under
    // a Kaiser window. Its zeros fall on every fourth tap from the centre, so phase 3 is the
    // centre tap alone (1) and passes the samples through.
    std::array<double, filterLength> h {};
    juce::dsp::WindowingFunction<double>::fillWindowingTables (h.data(), (size_t) filterLength,
                                                              juce::dsp::WindowingFunction<double>::kaiser,
                                                              false, kaiserBeta);

    for (int j = 0; j < filterLength; ++j)
    {
        const double x = (j - filterCentre) / (double) oversampling;
        h[(size_t) j] *= x == 0.0 ? 1.0 : std::sin (juce::MathConstants<double>::pi * x) / (juce::MathConstants<double>::pi * x);
    }

    // Each phase is scaled to a gain of exactly 1 at 0 Hz (phases 0 and 2 have the same sum).
    const auto phaseSum = [&h] (int phase)
    {
        double sum = 0.0;

        for (int k = 0; k < tapsPerPhase; ++k)
            sum += h[(size_t) (oversampling * k + phase)];

        return sum;
    };

    const double gain0 = 1.0 / phaseSum (0);
    const double gain1 = 1.0 / phaseSum (1);

    for (int k = 0; k < foldedTaps; ++k)
    {
        const double first = h[(size_t) (oversampling * k)] * gain0;
        const double mirrored = h[(size_t) (oversampling * (tapsPerPhase - 1 - k))] * gain0;
        phase1[(size_t) k] = (float) (h[(size_t) (oversampling * k + 1)] * gain1);
        phase0Sum[(size_t) k] = (float) (first + mirrored);
        phase0Difference[(size_t) k] = (float) (first - mirrored);
    }
}

float TruePeakMeter::process (const float* samples, int numSamples, float samplePeak) noexcept
{
    numSamples = std::min (numSamples, capacity);

    if (! oversample || numSamples < 1)
        return samplePeak;

    std::copy (samples, samples + numSamples, line.data() + historyLength);
    const auto interpolation = getInterpolation (kernelInUse);
    const float peak = std::max (samplePeak, interpolation (line.data(), numSamples, phase1.data(), phase0Sum.data(),
                                                            phase0Difference.data()));
    std::memmove (line.data(), line.data() + numSamples, sizeof (float) * (size_t) historyLength);
    return peak;
}
} // namespace orbantis
