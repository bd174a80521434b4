// The summary of a transfer group-delay curve and the metrics object that both manifest
// writers embed under "groupDelayMetrics".
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orbantis::audio_doctor
{
namespace
{
// Reduces a group-delay curve to summary figures and wraps them in a JSON-ready object. The
// spectrum, when there is one, first sets a level gate below its own peak. One pass over the curve
// then drops points that are out of range, not finite or too quiet, and gathers sums, extremes and
// three band means from the rest. The metrics writer runs that pass over 20 Hz to 20 kHz and
// copies the result out property by property, so a figure has the same value wherever it is read.
constexpr float kGateBelowPeakDb = 45.0f;
constexpr float kNoGateDb = -120.0f;
constexpr float kGateMinimumPeakDb = -119.0f;
constexpr float kLowBandTopHz = 200.0f;
constexpr float kMidBandTopHz = 2000.0f;
constexpr float kRangeMinHz = 20.0f;
constexpr float kRangeMaxHz = 20000.0f;
constexpr double kDryWetMagnitudeGateDbBelowPeak = -60.0;

// Fixed texts for the manifest; no calculation here reads them.
inline const char* const kGateMethod = "cross_spectrum_magnitude_gate";
inline const char* const kGateNote =
    "Transfer group-delay points are produced only from dry/wet bins above the cross-spectrum magnitude gate; "
    "summary stats also ignore unreliable low-spectrum bins.";

// The spectrum's level at f (within its span), interpolated between its neighbours.
float spectrumLevelAt (const std::vector<PlotPoint>& spectrum, float hz)
{
    // Binary search, so the spectrum has to be sorted by ascending x. The caller rejects
    // frequencies outside the span first, so found is a real element and not end(). With points at
    // 100 Hz / -40 dB and 200 Hz / -60 dB, 150 Hz gives t = 0.5 and a level of -50 dB.
    const auto found = std::lower_bound (spectrum.begin(), spectrum.end(), hz,
                                         [] (const PlotPoint& point, float value) { return point.x < value; });

    // Reached when hz equals the first point's frequency, where there is no left neighbour to
    // read.
    if (found == spectrum.begin())
        return found->y;

    const auto& previous = *(found - 1);

    if (std::abs (found->x - previous.x) <= std::numeric_limits<float>::epsilon())
        return found->y;

    const auto t = juce::jlimit (0.0f, 1.0f, (hz - previous.x) / (found->x - previous.x));
    return previous.y + (found->y - previous.y) * t;
}

// Running mean of one frequency band, summed in double to limit rounding on long curves. A band
// without points reports 0 rather than dividing by zero.
struct BandSum
{
    double sum = 0.0;
    int count = 0;

    void add (float ms) { sum += ms; ++count; }
    float mean() const { return count > 0 ? static_cast<float> (sum / count) : 0.0f; }
};
} // namespace

GroupDelayStats AudioDoctorFigureRenderer::computeGroupDelayStats (const std::vector<PlotPoint>& curve, float minHz,
                                                                   float maxHz, const std::vector<PlotPoint>& spectrum)
{
    GroupDelayStats stats;

    // Stays at the lowest float when no spectrum point lies in the range, which leaves the gate
    // off below.
    auto peakDb = std::numeric_limits<float>::lowest();

    for (const auto& point : spectrum)
        if (point.x >= minHz && point.x <= maxHz)
            peakDb = juce::jmax (peakDb, point.y);

    // Reported even when no point is accepted.
    const bool gated = ! spectrum.empty() && peakDb > kGateMinimumPeakDb;
    // A peak of -20 dB puts the gate at -65 dB. A spectrum peaking at -119 dB or lower counts as
    // silence: the gate reads -120 dB and no curve point is tested against it.
    stats.reliabilityGateDb = gated ? peakDb - kGateBelowPeakDb : kNoGateDb;

    if (curve.empty())
        return stats;

    // Two sums, because delays of opposite sign cancel in the plain mean: -3 ms and +3 ms give
    // meanMs 0 but meanAbsMs 3.
    double sum = 0.0, absoluteSum = 0.0;
    int count = 0;
    // The band edges belong to the upper band: 200 Hz counts as mid and 2000 Hz as high.
    BandSum low, mid, high;

    for (const auto& point : curve)
    {
        const auto hz = point.x;
        const auto ms = point.y;

        // Outside the range (or not a number at all).
        if (! (hz >= minHz && hz <= maxHz) || ! std::isfinite (ms))
            continue;

        // The span test has to come before the level lookup, which relies on it.
        if (gated && (hz < spectrum.front().x || hz > spectrum.back().x || spectrumLevelAt (spectrum, hz) < stats.reliabilityGateDb))
            continue;

        sum += ms;
        absoluteSum += std::abs (ms);

        if (count == 0)
        {
            // The first accepted point seeds every extreme.
            stats.minMs = stats.maxMs = ms;
            stats.reliableMinHz = stats.reliableMaxHz = hz;
        }
        else
        {
            stats.minMs = juce::jmin (stats.minMs, ms);
            stats.maxMs = juce::jmax (stats.maxMs, ms);
            stats.reliableMinHz = juce::jmin (stats.reliableMinHz, hz);
            stats.reliableMaxHz = juce::jmax (stats.reliableMaxHz, hz);
        }

        // Of equal maxima the first one wins; a curve of zeros leaves the peak at 0 Hz.
        if (std::abs (ms) > stats.peakAbsMs)
        {
            stats.peakAbsMs = std::abs (ms);
            stats.peakFreqHz = hz;
        }

        (hz < kLowBandTopHz ? low : (hz < kMidBandTopHz ? mid : high)).add (ms);
        ++count;
    }

    // Only the gate level has been set at this point; dividing by count below needs at least one
    // point.
    if (count == 0)
        return stats;

    stats.valid = true;
    stats.meanMs = static_cast<float> (sum / count);
    stats.meanAbsMs = static_cast<float> (absoluteSum / count);
    stats.lowMeanMs = low.mean();
    stats.midMeanMs = mid.mean();
    stats.highMeanMs = high.mean();
    stats.reliablePoints = count;
    return stats;
}

juce::var AudioDoctorFigureRenderer::writeGroupDelayMetrics (const std::vector<PlotPoint>& groupDelay,
                                                             const std::vector<PlotPoint>* spectrum)
{
    // Without a spectrum an empty one is passed, which turns the gate off and keeps every finite
    // point in the range.
    const auto stats = computeGroupDelayStats (groupDelay, kRangeMinHz, kRangeMaxHz,
                                               spectrum != nullptr ? *spectrum : std::vector<PlotPoint>());
    const auto real = [] (float value) { return juce::var (static_cast<double> (value)); };

    juce::DynamicObject::Ptr gate (new juce::DynamicObject());
    gate->setProperty ("method", kGateMethod);
    gate->setProperty ("dryWetMagnitudeGateDbBelowPeak", kDryWetMagnitudeGateDbBelowPeak);
    gate->setProperty ("summarySpectrumGateDbBelowPeak", real (stats.reliabilityGateDb));
    gate->setProperty ("note", kGateNote);

    juce::DynamicObject::Ptr metrics (new juce::DynamicObject());
    metrics->setProperty ("valid", stats.valid);
    metrics->setProperty ("rangeMinHz", static_cast<double> (kRangeMinHz));
    metrics->setProperty ("rangeMaxHz", static_cast<double> (kRangeMaxHz));
    metrics->setProperty ("reliabilityGateDb", real (stats.reliabilityGateDb));
    // The var holds its own reference to the object, so it outlives the local pointer.
    metrics->setProperty ("groupDelayGate", juce::var (gate.get()));
    metrics->setProperty ("reliablePoints", stats.reliablePoints);
    metrics->setProperty ("reliableMinHz", real (stats.reliableMinHz));
    metrics->setProperty ("reliableMaxHz", real (stats.reliableMaxHz));
    metrics->setProperty ("meanMs", real (stats.meanMs));
    metrics->setProperty ("meanAbsMs", real (stats.meanAbsMs));
    metrics->setProperty ("minMs", real (stats.minMs));
    metrics->setProperty ("maxMs", real (stats.maxMs));
    metrics->setProperty ("peakAbsMs", real (stats.peakAbsMs));
    metrics->setProperty ("peakFreqHz", real (stats.peakFreqHz));
    metrics->setProperty ("lowMeanMs", real (stats.lowMeanMs));
    metrics->setProperty ("midMeanMs", real (stats.midMeanMs));
    metrics->setProperty ("highMeanMs", real (stats.highMeanMs));
    metrics->setProperty ("spanMs", real (stats.maxMs - stats.minMs));
    return juce::var (metrics.get());
}
} // namespace orbantis::audio_doctor
