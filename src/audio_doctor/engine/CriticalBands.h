#pragma once

#include "audio_doctor/engine/MaskingFusionSettings.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace orbantis::audio_doctor
{
// The critical-band grid of the layer-fit analysis: the choice of the band scale, the
// number of bands and the band edges in Hz and Bark. Pure functions, safe on any thread;
// used by the layer-fit analysis and its CSV files, the critical-band manifest, and the
// job outputs and workbench export when they report the scale.

inline const char* const kBark24Scale = "bark_24";
inline const char* const kErbLikeScale = "erb_like";
inline const char* const kLogLikeScale = "log_like";

constexpr int kBark24BandCount = 24;
constexpr int kDefaultPreferredBandCount = 40;
constexpr int kMinPreferredBandCount = 12;
constexpr int kMaxPreferredBandCount = 72;
constexpr float kLowestBandEdgeHz = 20.0f;

// One band of a grid. Upper edges equal the next band's lower edge.
struct CriticalBandRange
{
    float lowHz = 0.0f;
    float highHz = 0.0f;
    float barkLow = 0.0f;    // for bark_24 the grid value, which may pass 24 at the top
    float barkHigh = 0.0f;
    juce::String scale;      // the effective scale id
};

// The Bark value of a frequency: 13 atan (0.76 f / 1000) + 3.5 atan ((f / 7500)^2), with
// negative frequencies taken as 0.
double hzToBark (double hz) noexcept;

// The scale a request resolves to. Both texts are trimmed, lower-cased and have "-" and
// " " turned into "_". Crystal and dodecahedron figure types always use "bark_24"; else
// "bark", "bark_24", "critical", "critical_band(s)" give "bark_24", "log" and "log_like"
// give "log_like", and anything else (empty text included) gives "erb_like".
juce::String effectiveCriticalBandScale (const juce::String& requestedScale, const juce::String& figureType);

// Whether a requested scale names one of the three scales by one of the words above ("erb"
// and "erb_like" for "erb_like"), compared the same way.
bool isKnownCriticalBandScale (const juce::String& requestedScale);

// The number of bands of an effective scale: 24 for "bark_24"; otherwise 40 for a
// preferred count of 0 or less, else the preferred count clamped to 12..72.
int effectiveCriticalBandCount (const juce::String& effectiveScale, int preferredBandCount) noexcept;

// The band grid for a sample rate, ascending and gap-free from 20 Hz up to at most
// min (rate / 2, 20000 Hz); a rate of 0 or less squeezes the grid into 20..200 Hz.
std::vector<CriticalBandRange> makeCriticalBandRanges (double sampleRate, const MaskingFusionSettings& settings);
} // namespace orbantis::audio_doctor
