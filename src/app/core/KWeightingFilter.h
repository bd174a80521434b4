#pragma once

#include "app/core/BiquadSection.h"

namespace orbantis
{
// The K-weighting of the loudness measurements after ITU-R BS.1770: the pre-filter (a high
// shelf of about +4 dB above 1.7 kHz) followed by the RLB high-pass, two second-order sections in
// series. Both are designed for the rate in use from the analogue prototypes of the standard's
// 48 kHz coefficients, as the reference meters do, so that the weighting is the standard's at
// every rate (at 48 kHz it is the published one to the last digit a float holds). The
// processor's block analysis keeps ten of them (the analysis pair and the eight PSR slots) and
// runs their sections four at a time; processSample is the one-sample form. The dropped-file
// analysis designs the same sections in double precision.
class KWeightingFilter
{
public:
    // The pre-filter's prototype.
    static constexpr double shelfFrequencyHz = 1681.974450955533;
    static constexpr double shelfGainDb = 3.999843853973347;
    static constexpr double shelfQ = 0.7071752369554196;
    // The RLB high-pass's prototype. Its numerator is 1, -2, 1 as in the standard, not scaled
    // to unity gain at the Nyquist rate: the standard's weighting lifts the treble by 0.04 dB
    // more than a normalised high-pass would, and every conforming meter reads with it.
    static constexpr double highPassFrequencyHz = 38.13547087602444;
    static constexpr double highPassQ = 0.5003270373238773;

    // One second-order section's coefficients with a0 = 1.
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    static Section designShelf (double sampleRate) noexcept;
    static Section designHighPass (double sampleRate) noexcept;

    // Designs both sections for the rate and clears their states (also when the rate is unchanged).
    void prepare (double sampleRate);

    // Clears both states; the coefficients stay.
    void reset() noexcept;

    float processSample (float x) noexcept { return secondStage.processSample (firstStage.processSample (x)); }

    BiquadSection firstStage;   // pre-filter (high shelf)
    BiquadSection secondStage;  // RLB high-pass
};
} // namespace orbantis
