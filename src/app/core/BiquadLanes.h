#pragma once

#include "app/core/BiquadSection.h"

#include <cstring>

namespace orbantis
{
// Four BiquadSections run side by side in one SIMD register: lane i computes exactly what
// section i would compute alone, sample by sample. The block analysis loads the sections at
// the start of a run, feeds four samples per step and stores the states back at the end.
class BiquadLanes
{
public:
    using Float4 = float __attribute__ ((vector_size (16)));

    static Float4 load (const float* fourValues) noexcept
    {
        Float4 v;
        std::memcpy (&v, fourValues, sizeof (v));
        return v;
    }

    static void store (float* fourValues, Float4 v) noexcept { std::memcpy (fourValues, &v, sizeof (v)); }

    // A null pointer leaves its lane as a pass-through whose state is thrown away.
    explicit BiquadLanes (BiquadSection* const* fourSections) noexcept
    {
        float values[7][4];

        for (int lane = 0; lane < 4; ++lane)
        {
            sections[lane] = fourSections[lane];
            const BiquadSection idle;
            const auto& s = sections[lane] != nullptr ? *sections[lane] : idle;
            values[0][lane] = s.b0;
            values[1][lane] = s.b1;
            values[2][lane] = s.b2;
            values[3][lane] = s.a1;
            values[4][lane] = s.a2;
            values[5][lane] = s.s1;
            values[6][lane] = s.s2;
        }

        b0 = load (values[0]);
        b1 = load (values[1]);
        b2 = load (values[2]);
        a1 = load (values[3]);
        a2 = load (values[4]);
        s1 = load (values[5]);
        s2 = load (values[6]);
    }

    // Writes the states back into the sections; a section whose state became non-finite is reset
    // so that one overflow cannot freeze a meter.
    void storeState() noexcept
    {
        float states[2][4];
        store (states[0], s1);
        store (states[1], s2);

        for (int lane = 0; lane < 4; ++lane)
        {
            if (sections[lane] == nullptr)
                continue;

            sections[lane]->s1 = states[0][lane];
            sections[lane]->s2 = states[1][lane];

            if (! sections[lane]->hasFiniteState())
                sections[lane]->reset();
        }
    }

    Float4 processSample (Float4 x) noexcept
    {
        const Float4 y = (b0 * x) + s1;
        s1 = (b1 * x) - (a1 * y) + s2;
        s2 = (b2 * x) - (a2 * y);
        return y;
    }

private:
    BiquadSection* sections[4] {};
    Float4 b0 {}, b1 {}, b2 {}, a1 {}, a2 {}, s1 {}, s2 {};
};
} // namespace orbantis
