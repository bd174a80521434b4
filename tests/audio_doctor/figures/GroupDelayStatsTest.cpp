// The group-delay statistics and the "groupDelayMetrics" object of both manifests.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include <gtest/gtest.h>

#include <limits>

namespace orbantis::audio_doctor
{
namespace
{
using R = AudioDoctorFigureRenderer;

// A flat spectrum at the level across the whole audible range.
std::vector<PlotPoint> flatSpectrum (float db)
{
    // Two points are enough, because levels in between are interpolated.
    return { { 20.0f, db }, { 20000.0f, db } };
}

// Fixes the range to 20 Hz to 20 kHz, so the tests vary only the curve and the spectrum that gates
// it.
GroupDelayStats statsOf (const std::vector<PlotPoint>& curve, const std::vector<PlotPoint>& spectrum)
{
    return R::computeGroupDelayStats (curve, 20.0f, 20000.0f, spectrum);
}

TEST (GroupDelayStatsTest, MetricsObjectHasItsEighteenKeysInOrder)
{
    // The peak is -10 dB, and the gate lies 45 dB under it: the -55 expected below.
    const std::vector<PlotPoint> spectrum { { 20.0f, -30.0f }, { 1000.0f, -10.0f }, { 20000.0f, -40.0f } };
    const auto metrics = R::writeGroupDelayMetrics ({}, &spectrum);
    auto* object = metrics.getDynamicObject();
    ASSERT_NE (object, nullptr);

    // The comparison is of ordered lists, so a key that moves fails as well as one that is missing
    // or renamed.
    const juce::StringArray expectedKeys { "valid", "rangeMinHz", "rangeMaxHz", "reliabilityGateDb", "groupDelayGate",
                                           "reliablePoints", "reliableMinHz", "reliableMaxHz", "meanMs", "meanAbsMs",
                                           "minMs", "maxMs", "peakAbsMs", "peakFreqHz", "lowMeanMs", "midMeanMs",
                                           "highMeanMs", "spanMs" };
    juce::StringArray keys;

    for (const auto& property : object->getProperties())
        keys.add (property.name.toString());

    EXPECT_EQ (keys, expectedKeys);

    // A dry source: no curve, so nothing is valid, but the gate reflects its spectrum.
    EXPECT_FALSE (static_cast<bool> (metrics["valid"]));
    // The types are checked beside the values because a var converts freely: an integer 0 would
    // pass the comparison with 0.0 but be written differently to the manifest.
    EXPECT_TRUE (metrics["valid"].isBool());
    EXPECT_TRUE (metrics["reliablePoints"].isInt());
    EXPECT_EQ (static_cast<int> (metrics["reliablePoints"]), 0);
    EXPECT_TRUE (metrics["rangeMinHz"].isDouble());
    EXPECT_EQ (static_cast<double> (metrics["rangeMinHz"]), 20.0);
    EXPECT_EQ (static_cast<double> (metrics["rangeMaxHz"]), 20000.0);
    EXPECT_EQ (static_cast<double> (metrics["reliabilityGateDb"]), -55.0);

    // With no reliable point every statistic is a plain 0.0, neither left out nor NaN, so a reader
    // has to look at "valid" first.
    for (const auto* key : { "reliableMinHz", "reliableMaxHz", "meanMs", "meanAbsMs", "minMs", "maxMs", "peakAbsMs",
                             "peakFreqHz", "lowMeanMs", "midMeanMs", "highMeanMs", "spanMs" })
    {
        EXPECT_TRUE (metrics[key].isDouble()) << key;
        EXPECT_EQ (static_cast<double> (metrics[key]), 0.0) << key;
    }

    const auto gate = metrics["groupDelayGate"];
    juce::StringArray gateKeys;

    for (const auto& property : gate.getDynamicObject()->getProperties())
        gateKeys.add (property.name.toString());

    EXPECT_EQ (gateKeys, (juce::StringArray { "method", "dryWetMagnitudeGateDbBelowPeak", "summarySpectrumGateDbBelowPeak", "note" }));
    EXPECT_EQ (gate["method"].toString(), "cross_spectrum_magnitude_gate");
    EXPECT_EQ (static_cast<double> (gate["dryWetMagnitudeGateDbBelowPeak"]), -60.0);
    EXPECT_EQ (static_cast<double> (gate["summarySpectrumGateDbBelowPeak"]), -55.0);
    EXPECT_TRUE (gate["note"].toString().startsWith ("Transfer group-delay points are produced only"));

    // No spectrum at all: no gate.
    EXPECT_EQ (static_cast<double> (R::writeGroupDelayMetrics ({}, nullptr)["reliabilityGateDb"]), -120.0);
}

TEST (GroupDelayStatsTest, TheGateAppliesOnlyAboveMinus119Db)
{
    // Points outside the spectrum's span, at both ends of the range.
    const std::vector<PlotPoint> curve { { 20.0f, 1.0f }, { 30.0f, 2.0f }, { 15000.0f, 3.0f }, { 20000.0f, 4.0f } };
    // The peak sits exactly on -119 dB, which is not above the limit, so this spectrum behaves
    // like an empty one: the gate reads -120 and all four points count, even those outside its
    // span.
    const std::vector<PlotPoint> narrow { { 100.0f, -119.0f }, { 10000.0f, -119.0f } };

    for (const auto& spectrum : { std::vector<PlotPoint>(), narrow })
    {
        const auto stats = statsOf (curve, spectrum);
        EXPECT_EQ (stats.reliabilityGateDb, -120.0f);
        EXPECT_EQ (stats.reliablePoints, 4) << "without a gate every point in range counts";
    }

    // Just above -119 dB the gate is in force: points beyond the spectrum's span drop out.
    const std::vector<PlotPoint> gated { { 100.0f, -118.5f }, { 10000.0f, -118.5f } };
    const auto stats = statsOf ({ { 50.0f, 9.0f }, { 1000.0f, 2.0f }, { 15000.0f, 9.0f } }, gated);
    // -118.5 - 45 = -163.5 dB. Only 1000 Hz lies within the spectrum's span; the two 9 ms points
    // beyond it are dropped, and the mean stays 2.0.
    EXPECT_FLOAT_EQ (stats.reliabilityGateDb, -163.5f);
    EXPECT_EQ (stats.reliablePoints, 1);
    EXPECT_EQ (stats.meanMs, 2.0f);

    // A point whose interpolated level lies under the gate is left out.
    const std::vector<PlotPoint> sloped { { 20.0f, 0.0f }, { 1000.0f, 0.0f }, { 2000.0f, -100.0f }, { 20000.0f, -100.0f } };
    const auto slopedStats = statsOf ({ { 1400.0f, 1.0f }, { 1500.0f, 5.0f } }, sloped);
    EXPECT_EQ (slopedStats.reliablePoints, 1) << "1400 Hz reads -40 dB, 1500 Hz -50 dB against a -45 dB gate";
    EXPECT_EQ (slopedStats.peakFreqHz, 1400.0f);
}

TEST (GroupDelayStatsTest, BandsRangeEdgesAndPeaks)
{
    const auto spectrum = flatSpectrum (0.0f);
    // The range includes both ends, so only the two 50 ms points just outside it are left out. Low
    // averages (1 + 1) / 2 = 1, mid (-4 + 2) / 2 = -1 and high (6 - 6) / 2 = 0. The signed sum is
    // 0, while the absolute one is 20 over six points.
    const auto stats = statsOf ({ { 19.99f, 50.0f }, { 20.0f, 1.0f }, { 199.9f, 1.0f }, { 200.0f, -4.0f },
                                  { 1999.0f, 2.0f }, { 2000.0f, 6.0f }, { 20000.0f, -6.0f }, { 20000.5f, 50.0f } },
                                spectrum);
    EXPECT_TRUE (stats.valid);
    EXPECT_EQ (stats.reliablePoints, 6);
    EXPECT_EQ (stats.reliableMinHz, 20.0f);
    EXPECT_EQ (stats.reliableMaxHz, 20000.0f);
    EXPECT_EQ (stats.lowMeanMs, 1.0f);
    EXPECT_EQ (stats.midMeanMs, -1.0f) << "200 Hz is mid";
    EXPECT_EQ (stats.highMeanMs, 0.0f) << "2000 Hz is high";
    EXPECT_EQ (stats.minMs, -6.0f);
    EXPECT_EQ (stats.maxMs, 6.0f);
    EXPECT_EQ (stats.meanMs, 0.0f);
    EXPECT_FLOAT_EQ (stats.meanAbsMs, 20.0f / 6.0f);
    // Of the two 6 ms peaks the first (2000 Hz, positive) wins over the later -6 ms.
    EXPECT_EQ (stats.peakAbsMs, 6.0f);
    EXPECT_EQ (stats.peakFreqHz, 2000.0f);

    const auto noLow = statsOf ({ { 500.0f, 3.0f }, { 5000.0f, 1.0f } }, spectrum);
    // A band without points reports 0 rather than dividing by zero.
    EXPECT_EQ (noLow.lowMeanMs, 0.0f);
    EXPECT_EQ (noLow.midMeanMs, 3.0f);

    // Points without a number for their frequency or delay are not counted.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // The empty spectrum means no gate, so the two incomplete points can only be dropped for their
    // NaN. Counting either would turn a mean or a limit into NaN.
    const auto withGaps = statsOf ({ { nan, 5.0f }, { 300.0f, nan }, { 400.0f, 2.0f } }, {});
    EXPECT_EQ (withGaps.reliablePoints, 1);
    EXPECT_EQ (withGaps.meanMs, 2.0f);

    const auto zeros = statsOf ({ { 100.0f, 0.0f }, { 200.0f, 0.0f } }, spectrum);
    // A delay of zero is a valid measurement. The peak frequency stays 0 all the same, because no
    // point rises above the starting peak of 0.
    EXPECT_TRUE (zeros.valid);
    EXPECT_EQ (zeros.peakAbsMs, 0.0f);
    EXPECT_EQ (zeros.peakFreqHz, 0.0f);
}

TEST (GroupDelayStatsTest, APositiveCurveReportsItsOwnMinimum)
{
    // No value is at or below zero, so a minimum that started from 0 instead of the first point
    // would wrongly report 0.
    const std::vector<PlotPoint> curve { { 100.0f, 2.5f }, { 1000.0f, 1.5f }, { 5000.0f, 4.0f } };
    const auto spectrum = flatSpectrum (-20.0f);
    const auto stats = statsOf (curve, spectrum);
    EXPECT_EQ (stats.minMs, 1.5f);
    EXPECT_EQ (stats.maxMs, 4.0f);

    const auto metrics = R::writeGroupDelayMetrics (curve, &spectrum);
    EXPECT_EQ (static_cast<double> (metrics["minMs"]), 1.5);
    // The span is the largest minus the smallest delay, 4.0 - 1.5; a minimum stuck at 0 would make
    // it 4.0.
    EXPECT_EQ (static_cast<double> (metrics["spanMs"]), 2.5);

    // The mirror case for the maximum, which must be -2 and not 0. The signed mean is -2.5 ms,
    // while the absolute mean and peak come out positive.
    const auto negative = statsOf ({ { 100.0f, -2.0f }, { 1000.0f, -3.0f } }, spectrum);
    EXPECT_EQ (negative.maxMs, -2.0f);
    EXPECT_EQ (negative.minMs, -3.0f);
    EXPECT_EQ (negative.meanMs, -2.5f);
    EXPECT_EQ (negative.meanAbsMs, 2.5f);
    EXPECT_EQ (negative.peakAbsMs, 3.0f);
}
} // namespace
} // namespace orbantis::audio_doctor
