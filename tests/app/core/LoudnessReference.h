#pragma once

#include "app/core/KWeightingFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orbantis::test
{
// Integrated loudness worked out the plain way of ITU-R BS.1770-4, in double precision, for the
// processor's tests: K-weighting, the energy of every 100 ms step kept, gating blocks of four
// steps (400 ms, 75 % overlap), the absolute gate at -70 LUFS and the relative gate 10 LU under
// the mean of the blocks that passed it, over every block stored; and the loudness range of
// EBU Tech 3342 over the same steps.
class ReferenceLoudness
{
public:
    struct Section
    {
        double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    struct Weighting
    {
        Section shelf, highPass;
    };

    // The standard's pre-filter and RLB high-pass, designed for the rate by the bilinear
    // transform of their analogue prototypes.
    static Weighting standardWeighting (double rate)
    {
        Weighting w;
        {
            const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
            const double k = std::tan (juce::MathConstants<double>::pi * f0 / rate);
            const double vh = std::pow (10.0, gainDb / 20.0);
            const double vb = std::pow (vh, 0.4996667741545416);
            const double a0 = 1.0 + k / q + k * k;
            w.shelf = { (vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
                        2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
        }
        {
            const double f0 = 38.13547087602444, q = 0.5003270373238773;
            const double k = std::tan (juce::MathConstants<double>::pi * f0 / rate);
            const double a0 = 1.0 + k / q + k * k;
            w.highPass = { 1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0 };
        }
        return w;
    }

    // The sections a prepared KWeightingFilter holds, run in double precision: for measuring
    // the gating alone at rates where the meter's weighting and the standard's part.
    static Weighting weightingOf (const KWeightingFilter& filter)
    {
        const auto sectionOf = [] (const BiquadSection& s) { return Section { s.b0, s.b1, s.b2, s.a1, s.a2 }; };
        return { sectionOf (filter.firstStage), sectionOf (filter.secondStage) };
    }

    ReferenceLoudness (double rate, const Weighting& weighting)
        : stepLength ((int) std::lround (rate / 10.0)), channels { Channel { weighting }, Channel { weighting } }
    {
    }

    void add (const float* left, const float* right, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const double l = channels[0].process (left[i]);
            const double r = channels[1].process (right[i]);
            stepEnergy += l * l + r * r;

            if (++stepSamples == stepLength)
            {
                steps.push_back (stepEnergy);
                stepEnergy = 0.0;
                stepSamples = 0;
            }
        }
    }

    // The gated loudness of everything added, or -70 when no block passes the gates.
    double integratedLufs() const
    {
        std::vector<double> blocks;

        for (size_t j = 3; j < steps.size(); ++j)
            blocks.push_back ((steps[j - 3] + steps[j - 2] + steps[j - 1] + steps[j]) / (4.0 * stepLength));

        const auto loudness = [] (double meanSquare) { return -0.691 + 10.0 * std::log10 (meanSquare); };
        const auto gatedMean = [&] (double gateLufs)
        {
            double sum = 0.0;
            std::int64_t count = 0;

            for (const double block : blocks)
                if (block > 0.0 && loudness (block) > -70.0 && loudness (block) > gateLufs)
                {
                    sum += block;
                    ++count;
                }

            return count > 0 ? sum / (double) count : 0.0;
        };

        const double absoluteMean = gatedMean (-70.0);

        if (absoluteMean <= 0.0)
            return -70.0;

        return loudness (gatedMean (loudness (absoluteMean) - 10.0));
    }

    // The loudness range of the programme added, after EBU Tech 3342, the programme running from
    // its first 100 ms step above -70 LUFS to its last (the silence around it is not programme):
    // a short-term value (3 s, thirty steps) at the end of every step from the programme's
    // thirtieth on; of those above -70 LUFS, the ones above the mean power less 20 LU, sorted;
    // the one at round ((n - 1) x 0.95) less the one at round ((n - 1) x 0.1). 0 when none passes.
    double loudnessRangeLu() const
    {
        const auto loudness = [] (double meanSquare) { return -0.691 + 10.0 * std::log10 (meanSquare); };
        std::vector<double> values;  // mean squares

        // The programme runs from its first step above -70 LUFS to its last.
        const auto sounds = [&] (double step) { return step > 0.0 && loudness (step / stepLength) > -70.0; };
        const auto first = (size_t) (std::find_if (steps.begin(), steps.end(), sounds) - steps.begin());
        const auto end = (size_t) (steps.size() - (size_t) (std::find_if (steps.rbegin(), steps.rend(), sounds) - steps.rbegin()));

        for (size_t j = first + 29; j < end; ++j)
        {
            double sum = 0.0;

            for (size_t k = j - 29; k <= j; ++k)
                sum += steps[k];

            if (sum > 0.0 && loudness (sum / (30.0 * stepLength)) > -70.0)
                values.push_back (sum / (30.0 * stepLength));
        }

        if (values.empty())
            return 0.0;

        double powerSum = 0.0;

        for (const double value : values)
            powerSum += value;

        const double gate = loudness (powerSum / (double) values.size()) - 20.0;
        std::vector<double> passing;

        for (const double value : values)
            if (loudness (value) > gate)
                passing.push_back (loudness (value));

        if (passing.empty())
            return 0.0;

        std::sort (passing.begin(), passing.end());
        const auto at = [&passing] (double share) { return passing[(size_t) std::llround ((double) (passing.size() - 1) * share)]; };
        return at (0.95) - at (0.1);
    }

private:
    struct Channel
    {
        Weighting w;
        double z[4] {};

        double process (double x)
        {
            const double y1 = w.shelf.b0 * x + z[0];
            z[0] = w.shelf.b1 * x - w.shelf.a1 * y1 + z[1];
            z[1] = w.shelf.b2 * x - w.shelf.a2 * y1;
            const double y2 = w.highPass.b0 * y1 + z[2];
            z[2] = w.highPass.b1 * y1 - w.highPass.a1 * y2 + z[3];
            z[3] = w.highPass.b2 * y1 - w.highPass.a2 * y2;
            return y2;
        }
    };

    int stepLength;
    Channel channels[2];
    std::vector<double> steps;
    double stepEnergy = 0.0;
    int stepSamples = 0;
};
} // namespace orbantis::test
