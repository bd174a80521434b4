#include "app/core/KWeightingFilter.h"

#include <cmath>

namespace orbantis
{
void KWeightingFilter::prepare (double sampleRate)
{
    using Coefficients = juce::dsp::IIR::Coefficients<float>;

    const auto shelfGainFactor = std::pow (10.0f, shelfGainDb / 20.0f);
    firstStage.setCoefficients (*Coefficients::makeHighShelf (sampleRate, shelfFrequencyHz, shelfQ, shelfGainFactor));
    secondStage.setCoefficients (*Coefficients::makeHighPass (sampleRate, highPassFrequencyHz, highPassQ));
    reset();
}

void KWeightingFilter::reset() noexcept
{
    firstStage.reset();
    secondStage.reset();
}
} // namespace orbantis
