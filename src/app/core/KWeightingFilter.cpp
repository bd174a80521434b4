/*
 * Designs the two K-weighting sections in double precision from analogue prototypes and rounds
 * them to float only when prepare installs them. prepare has to come before filtering, since
 * sections without a design pass audio unchanged.
 */
#include "app/core/KWeightingFilter.h"

#include <cmath>

namespace orbantis
{
KWeightingFilter::Section KWeightingFilter::designShelf (double sampleRate) noexcept
{
    // The tangent makes up for the bilinear transform's frequency warping, so the shelf stays at
    // its frequency at any rate; at 48 kHz k is about 0.1105.
    const double k = std::tan (juce::MathConstants<double>::pi * shelfFrequencyHz / sampleRate);
    const double vh = std::pow (10.0, shelfGainDb / 20.0);
    const double vb = std::pow (vh, 0.4996667741545416);
    const double a0 = 1.0 + k / shelfQ + k * k;

    // Gain is 1 at DC and vh, about 1.585, at the Nyquist rate.
    return { (vh + vb * k / shelfQ + k * k) / a0,
             2.0 * (k * k - vh) / a0,
             (vh - vb * k / shelfQ + k * k) / a0,
             2.0 * (k * k - 1.0) / a0,
             (1.0 - k / shelfQ + k * k) / a0 };
}

KWeightingFilter::Section KWeightingFilter::designHighPass (double sampleRate) noexcept
{
    const double k = std::tan (juce::MathConstants<double>::pi * highPassFrequencyHz / sampleRate);
    const double a0 = 1.0 + k / highPassQ + k * k;

    return { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / highPassQ + k * k) / a0 };
}

void KWeightingFilter::prepare (double sampleRate)
{
    const auto install = [] (BiquadSection& stage, const Section& s)
    { stage.setCoefficients ((float) s.b0, (float) s.b1, (float) s.b2, (float) s.a1, (float) s.a2); };

    install (firstStage, designShelf (sampleRate));
    install (secondStage, designHighPass (sampleRate));
    reset();
}

void KWeightingFilter::reset() noexcept
{
    firstStage.reset();
    secondStage.reset();
}
} // namespace orbantis
