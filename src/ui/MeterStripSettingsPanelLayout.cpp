// The settings panel's width arithmetic: the split of the ten columns (shared with the strip's
// cards) and the division of the global band below the columns.
#include "ui/MeterStripSettingsPanel.h"

#include <cmath>

namespace orbantis
{
namespace
{
// The nearest integer to a product taken in single precision, ties to even.
int nearestEven (int value, float factor)
{
    return (int) std::nearbyint ((float) value * factor);
}
} // namespace

MeterStripSettingsPanel::ColumnWidths MeterStripSettingsPanel::calculateMeterColumnWidths (int width,
                                                                                         const ColumnFlags& visible,
                                                                                         const ColumnWeights& weights,
                                                                                         int maxEqualShare)
{
    ColumnWidths widths {};

    if (width < 1)
        return widths;

    // A weight that is not finite counts as 0, as does a negative one.
    const auto usableWeight = [&weights] (int i)
    {
        const auto weight = weights[(size_t) i];
        return std::isfinite (weight) ? juce::jmax (weight, 0.0f) : 0.0f;
    };

    int visibleCount = 0;
    float weightSum = 0.0f;

    for (int i = 0; i < kNumMeterModules; ++i)
    {
        if (visible[(size_t) i])
        {
            ++visibleCount;
            weightSum += usableWeight (i);
        }
    }

    if (visibleCount == 0)
        return widths;

    const int base = juce::jmin (width / visibleCount, maxEqualShare);
    int used = visibleCount * base;
    const auto extra = (float) juce::jmax (width - used, 0);
    std::array<float, kNumMeterModules> remainders {};

    for (int i = 0; i < kNumMeterModules; ++i)
    {
        if (! visible[(size_t) i])
            continue;

        const float share = weightSum <= 0.0f ? extra / (float) visibleCount : usableWeight (i) * extra / weightSum;
        const float whole = std::floor (share);
        widths[(size_t) i] = base + (int) whole;
        remainders[(size_t) i] = share - whole;
        used += (int) whole;
    }

    // The leftover pixels (never more than the visible columns) go one each to the largest
    // remainders; only a strictly larger one wins, so ties go to the lower module.
    for (int left = width - used; left > 0; --left)
    {
        int best = -1;

        for (int i = 0; i < kNumMeterModules; ++i)
            if (visible[(size_t) i] && (best < 0 || remainders[(size_t) i] > remainders[(size_t) best]))
                best = i;

        ++widths[(size_t) best];
        remainders[(size_t) best] = -1.0f;
    }

    return widths;
}

MeterStripSettingsPanel::GlobalBand MeterStripSettingsPanel::calculateGlobalBand (int width)
{
    const int inner = juce::jmax (width - 2 * kGlobalBandMargin, 0);
    const int shareBase = juce::jmax (width - 2 * kGlobalBandMargin, 25) - 3 * kGlobalBandSectionGap;
    int rest = inner;

    // Each section takes its share of what is left, or all of it when that is less.
    const auto take = [&rest] (int wanted)
    {
        const int taken = juce::jmin (rest, wanted);
        rest -= taken;
        return taken;
    };

    GlobalBand band {};
    band.modulesWidth = take (nearestEven (shareBase, 0.18f));
    band.modulesGap = take (kGlobalBandSectionGap);
    band.themeWidth = take (nearestEven (shareBase, 0.22f));
    band.themeGap = take (kGlobalBandSectionGap);
    band.colourMapWidth = take (nearestEven (shareBase, 0.26f));
    band.colourMapGap = take (kGlobalBandSectionGap);
    band.routingWidth = rest;
    return band;
}
} // namespace orbantis
