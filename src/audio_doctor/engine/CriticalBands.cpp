/*
 * Cuts the audible range, from 20 Hz up to a top edge set by the sample rate, into adjoining bands
 * of equal width on a Bark, ERB or logarithmic scale. makeCriticalBandRanges settles the top edge,
 * then the scale, then the band count, in that order because the count depends on the scale. It
 * then steps evenly along the scale and maps every step back to Hz. Requested words are brought to
 * one spelling before they are compared, so the word tables and the returned ids must keep that
 * spelling. Nothing is stored between calls.
 */
#include "audio_doctor/engine/CriticalBands.h"

#include <algorithm>
#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
constexpr float kLowestTopEdgeHz = 200.0f;
constexpr float kHighestTopEdgeHz = 20000.0f;
// Equals hzToBark (20), so the Bark grid starts at the lowest band edge; it has to change together
// with that edge or the formula.
constexpr double kBarkOf20Hz = 0.19760967316343084;
constexpr double kMaxBarkTarget = 24.0;
// Must lie above the highest Bark target: 24000 Hz reads about 24.9 Bark, so a target of 24 is
// always bracketed.
constexpr double kBisectionHighHz = 24000.0;
// 48 halvings shrink the 24000 Hz bracket to under a billionth of a hertz, far finer than the
// float edges can show.
constexpr int kBisectionSteps = 48;
constexpr double kErbScale = 21.4;
constexpr double kErbFactorPerHz = 0.00437;
constexpr float kLn20Hz = 2.995732307434082f;

juce::String normaliseToken (const juce::String& text)
{
    return text.trim().toLowerCase().replace ("-", "_").replace (" ", "_");
}

// Words are listed as normaliseToken leaves them, lower case with underscores; an entry such as
// "Bark-24" could never match.
constexpr const char* kBarkScaleWords[] = { "bark", "bark_24", "critical_bands", "critical_band", "critical" };
constexpr const char* kLogScaleWords[] = { "log", "log_like" };
constexpr const char* kErbScaleWords[] = { "erb", "erb_like" };

bool isOneOf (const juce::String& token, const auto& words)
{
    return std::any_of (std::begin (words), std::end (words), [&token] (const char* word) { return token == word; });
}

double erbRate (double hz) noexcept
{
    return kErbScale * std::log10 (1.0 + kErbFactorPerHz * std::max (hz, 0.0));
}

// Exact inverse of erbRate for non-negative rates, so this scale needs no search.
double hzForErbRate (double erb) noexcept
{
    return (std::pow (10.0, erb / kErbScale) - 1.0) / kErbFactorPerHz;
}

// The frequency whose Bark value is the target (clamped to 0..24), by bisection.
double hzForBark (double bark) noexcept
{
    // Without the clamp a target above the Bark value of 24000 Hz would drive the search to its
    // upper end.
    const double target = std::clamp (bark, 0.0, kMaxBarkTarget);
    double lo = 0.0, hi = kBisectionHighHz;

    for (int step = 0; step < kBisectionSteps; ++step)
    {
        const double mid = (lo + hi) * 0.5;

        if (hzToBark (mid) < target)
            lo = mid;
        else
            hi = mid;
    }

    return (lo + hi) * 0.5;
}

float topEdgeHz (double sampleRate) noexcept
{
    const auto nyquist = static_cast<float> (sampleRate * 0.5);
    // NaN passes through std::clamp unchanged, so it is caught first. A rate of 44100 gives 20000
    // Hz, 22050 gives 11025 Hz, and 0 gives 200 Hz, which keeps the span above 20 Hz positive.
    return std::isnan (nyquist) ? kLowestTopEdgeHz : std::clamp (nyquist, kLowestTopEdgeHz, kHighestTopEdgeHz);
}
} // namespace

double hzToBark (double hz) noexcept
{
    const double f = std::max (hz, 0.0);
    const double ratio = f / 1000.0 / 7.5;
    return 13.0 * std::atan (0.76 * f / 1000.0) + 3.5 * std::atan (ratio * ratio);
}

juce::String effectiveCriticalBandScale (const juce::String& requestedScale, const juce::String& figureType)
{
    const auto figure = normaliseToken (figureType);

    // The figure type is tested first and overrides whatever scale was requested; a substring is
    // enough to match.
    if (figure.contains ("crystal") || figure.contains ("dodecahedron"))
        return kBark24Scale;

    const auto requested = normaliseToken (requestedScale);

    if (isOneOf (requested, kBarkScaleWords))
        return kBark24Scale;

    if (isOneOf (requested, kLogScaleWords))
        return kLogLikeScale;

    return kErbLikeScale;
}

// Tells a real request for the ERB scale from an unrecognised word, which
// effectiveCriticalBandScale resolves to the same id.
bool isKnownCriticalBandScale (const juce::String& requestedScale)
{
    const auto requested = normaliseToken (requestedScale);
    return isOneOf (requested, kBarkScaleWords) || isOneOf (requested, kLogScaleWords) || isOneOf (requested, kErbScaleWords);
}

// Expects an id returned by effectiveCriticalBandScale: the raw word "bark" would miss the
// comparison and be given a preferred count. For the other scales 0 gives 40, 5 gives 12 and 100
// gives 72.
int effectiveCriticalBandCount (const juce::String& effectiveScale, int preferredBandCount) noexcept
{
    if (effectiveScale == kBark24Scale)
        return kBark24BandCount;

    if (preferredBandCount <= 0)
        return kDefaultPreferredBandCount;

    return std::clamp (preferredBandCount, kMinPreferredBandCount, kMaxPreferredBandCount);
}

std::vector<CriticalBandRange> makeCriticalBandRanges (double sampleRate, const MaskingFusionSettings& settings)
{
    const float maxHz = topEdgeHz (sampleRate);
    const juce::String scale = effectiveCriticalBandScale (settings.bandScale, settings.figureType);
    const int n = effectiveCriticalBandCount (scale, settings.preferredBandCount);

    std::vector<CriticalBandRange> bands;
    bands.reserve (static_cast<size_t> (n));

    const auto topClamped = [maxHz] (float hz) { return hz < maxHz ? hz : maxHz; };

    if (scale == kBark24Scale)
    {
        const double span = hzToBark (maxHz) - kBarkOf20Hz;

        for (int i = 0; i < n; ++i)
        {
            // One band's upper edge and the next one's lower edge come from the same expression,
            // so they agree exactly. At 48 kHz the span is about 24.38 Bark and a step about 1.02;
            // the last band ends at 24.58 Bark, which hzForBark clamps to 24, so its highHz is
            // near 15.4 kHz while barkHigh keeps 24.58.
            const double zLow = span * i / kBark24BandCount + kBarkOf20Hz;
            const double zHigh = span * (i + 1) / kBark24BandCount + kBarkOf20Hz;
            bands.push_back ({ std::max (static_cast<float> (hzForBark (zLow)), kLowestBandEdgeHz),
                               topClamped (static_cast<float> (hzForBark (zHigh))),
                               static_cast<float> (zLow),
                               static_cast<float> (zHigh),
                               scale });
        }
    }
    else if (scale == kErbLikeScale)
    {
        const double erbLow = erbRate (kLowestBandEdgeHz);
        const double span = erbRate (maxHz) - erbLow;

        for (int i = 0; i < n; ++i)
        {
            const auto lo = static_cast<float> (hzForErbRate (span * i / n + erbLow));
            const auto hi = static_cast<float> (hzForErbRate (span * (i + 1) / n + erbLow));
            // Converting to the scale and back can round an edge slightly past the limits, so both
            // ends are held. With a 20000 Hz top and 40 bands a step is about 1.02, and the first
            // band runs from 20 to about 49 Hz.
            const float lowHz = std::max (lo, kLowestBandEdgeHz);
            const float highHz = topClamped (hi);
            bands.push_back ({ lowHz, highHz, static_cast<float> (hzToBark (lowHz)), static_cast<float> (hzToBark (highHz)), scale });
        }
    }
    else
    {
        // The span is taken in single precision; the steps and edges in double precision.
        const double span = std::log (maxHz) - kLn20Hz;

        for (int i = 0; i < n; ++i)
        {
            // Equal steps in the logarithm give a constant ratio between edges: 40 bands from 20
            // to 20000 Hz grow by about 1.19 each.
            const auto lo = static_cast<float> (std::exp (span * i / n + kLn20Hz));
            const auto hi = static_cast<float> (std::exp (span * (i + 1) / n + kLn20Hz));
            bands.push_back ({ lo, hi, static_cast<float> (hzToBark (lo)), static_cast<float> (hzToBark (hi)), scale });
        }
    }

    return bands;
}
} // namespace orbantis::audio_doctor
