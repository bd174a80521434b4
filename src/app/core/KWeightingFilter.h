#pragma once

#include "app/core/BiquadSection.h"

namespace orbantis
{
// The K-weighting of the loudness measurements: a +4 dB high shelf at 1500 Hz followed by a
// 38 Hz high-pass, two second-order sections in series that approximate the weighting of
// ITU-R BS.1770. The processor's block analysis keeps ten of them (the analysis pair and the
// eight PSR slots) and runs their sections four at a time; processSample is the one-sample form.
class KWeightingFilter
{
public:
    static constexpr float shelfFrequencyHz = 1500.0f;
    static constexpr float shelfQ = 0.707f;
    static constexpr float shelfGainDb = 4.0f;
    static constexpr float highPassFrequencyHz = 38.0f;
    static constexpr float highPassQ = 0.5f;

    // Designs both sections for the rate and clears their states (also when the rate is unchanged).
    void prepare (double sampleRate);

    // Clears both states; the coefficients stay.
    void reset() noexcept;

    float processSample (float x) noexcept { return secondStage.processSample (firstStage.processSample (x)); }

    BiquadSection firstStage;   // high shelf
    BiquadSection secondStage;  // high-pass
};
} // namespace orbantis
