#pragma once

#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace orbantis
{
// One second-order IIR section in the framework's transposed direct form II, single precision,
// with its coefficients (a0 normalised to 1) and its two state values. It computes exactly what
// juce::dsp::IIR::Filter<float> computes for a second-order coefficient set, but keeps its state
// in plain members so that the block analysis can run four sections side by side
// (BiquadLanes). Used by KWeightingFilter and by the processor's band filters.
struct BiquadSection
{
    float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float s1 = 0.0f, s2 = 0.0f;

    // Takes the five normalised coefficients of a second-order framework design; keeps the state.
    void setCoefficients (const juce::dsp::IIR::Coefficients<float>& coefficients) noexcept
    {
        const auto* c = coefficients.getRawCoefficients();
        jassert (coefficients.getFilterOrder() == 2);
        b0 = c[0];
        b1 = c[1];
        b2 = c[2];
        a1 = c[3];
        a2 = c[4];
    }

    // Takes five normalised coefficients; keeps the state.
    void setCoefficients (float newB0, float newB1, float newB2, float newA1, float newA2) noexcept
    {
        b0 = newB0;
        b1 = newB1;
        b2 = newB2;
        a1 = newA1;
        a2 = newA2;
    }

    void reset() noexcept { s1 = s2 = 0.0f; }

    float processSample (float x) noexcept
    {
        const float y = (b0 * x) + s1;
        s1 = (b1 * x) - (a1 * y) + s2;
        s2 = (b2 * x) - (a2 * y);
        return y;
    }

    bool hasFiniteState() const noexcept { return std::isfinite (s1) && std::isfinite (s2); }
};
} // namespace orbantis
