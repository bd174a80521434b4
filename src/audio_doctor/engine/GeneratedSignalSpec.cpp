/*
 * Turns the settings of a generated signal into a canonical form and writes that form as one-line
 * text or as a JSON object. Both writers normalise their own copy first, so two specs that differ
 * only in spelling or in out-of-range values give the same output. Normalising replaces non-finite
 * reals, folds the type name, then clamps. One field visitor supplies the names and order to the
 * writers and also pairs each real field with its default. Nothing is shared between calls.
 */
#include "audio_doctor/engine/GeneratedSignalSpec.h"

#include "audio_doctor/engine/SignalSynthesis.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

namespace orbantis::audio_doctor
{
namespace
{
// Floor for both startHz and endHz.
constexpr double kMinStartHz = 1.0;
constexpr double kMaxHarmonicRolloffDb = 48.0;
constexpr double kMinCurve = 0.2;
constexpr double kMaxCurve = 6.0;
// Reals this close to zero are written as zero, so "-0.000000" never appears.
constexpr double kStableZeroMagnitude = 5.0e-7;
constexpr int kStableDecimalPlaces = 6;
// The first seven fields sit at the top of the object form, the rest under "params".
constexpr int kTopLevelFieldCount = 7;

// The lower bound wins over the upper one, as the stored ranges were always applied.
double clampField (double value, double lowest, double highest)
{
    // A NaN fails both comparisons and would come back unchanged, which is why non-finite values
    // are replaced before any clamp runs.
    return value < lowest ? lowest : std::min (value, highest);
}

int clampField (int value, int lowest, int highest)
{
    return value <= lowest ? lowest : std::min (value, highest);
}

// Calls visit (key, value) for every field in the order of the stable text and the
// object form: the one list of field names for both.
template <typename Spec, typename Visitor>
void visitFields (Spec& s, Visitor&& visit)
{
    // The order here is part of the output: moving, renaming or adding a field changes the stable
    // text of every spec, and so whatever is hashed from it. A field type other than string, int,
    // bool or double also needs its own stableValue overload.
    visit ("type", s.type);
    visit ("preset", s.preset);
    visit ("sampleRate", s.sampleRate);
    visit ("channels", s.channels);
    visit ("seconds", s.seconds);
    visit ("levelDb", s.levelDb);
    visit ("seed", s.seed);
    // From here on the fields go under "params". A field inserted above this point would push seed
    // out of the top level unless kTopLevelFieldCount grows with it.
    visit ("frequencyHz", s.frequencyHz);
    visit ("startHz", s.startHz);
    visit ("endHz", s.endHz);
    visit ("phaseDegrees", s.phaseDegrees);
    visit ("harmonicCount", s.harmonicCount);
    visit ("harmonicRolloffDb", s.harmonicRolloffDb);
    visit ("invert", s.invert);
    visit ("noiseAmount", s.noiseAmount);
    visit ("modRateHz", s.modRateHz);
    visit ("modDepth", s.modDepth);
    visit ("curve", s.curve);
    visit ("bodyHz", s.bodyHz);
    visit ("bodyDecayMs", s.bodyDecayMs);
    visit ("crackHz", s.crackHz);
    visit ("crackAmount", s.crackAmount);
    visit ("noiseBandLowHz", s.noiseBandLowHz);
    visit ("noiseBandHighHz", s.noiseBandHighHz);
    visit ("transientMs", s.transientMs);
    visit ("fundamentalHz", s.fundamentalHz);
    visit ("decayMs", s.decayMs);
    visit ("tailBandLowHz", s.tailBandLowHz);
    visit ("tailBandHighHz", s.tailBandHighHz);
    visit ("damping", s.damping);
    visit ("earlyReflectionAmount", s.earlyReflectionAmount);
    visit ("stereoWidth", s.stereoWidth);
    visit ("chargeStartSec", s.chargeStartSec);
    visit ("shotTimeSec", s.shotTimeSec);
    visit ("tailStartSec", s.tailStartSec);
    visit ("stageBalance", s.stageBalance);
    visit ("fundamentalAHz", s.fundamentalAHz);
    visit ("fundamentalBHz", s.fundamentalBHz);
    visit ("detuneCents", s.detuneCents);
    visit ("overlapAmount", s.overlapAmount);
}

// Every real field that is not a finite number takes the default settings' value, so no
// NaN or infinity reaches a clamp, a sample count or a sine.
void replaceNonFiniteByDefaults (GeneratedSignalSpec& spec)
{
    const GeneratedSignalSpec defaults;
    std::vector<double> defaultValues;

    // First pass: collects the defaults of the real fields alone, in visiting order. The
    // compile-time test is needed because the visitor is also instantiated for strings, which
    // cannot go into a vector of doubles.
    visitFields (defaults, [&defaultValues] (const char*, const auto& value)
    {
        if constexpr (std::is_same_v<std::decay_t<decltype (value)>, double>)
            defaultValues.push_back (value);
    });

    size_t index = 0;

    visitFields (spec, [&] (const char*, auto& value)
    {
        if constexpr (std::is_same_v<std::decay_t<decltype (value)>, double>)
        {
            if (! std::isfinite (value))
                value = defaultValues[index];

            // Advances for finite values too, so that the index stays in step with the list of
            // defaults.
            ++index;
        }
    });
}

// Trimming comes before the replacements, so outer spaces vanish while inner ones become
// underscores: " White Noise " gives "white_noise". A name that matches no alias is returned in
// its folded form, not rejected.
juce::String canonicalType (const juce::String& type)
{
    const auto folded = type.trim().toLowerCase().replace ("-", "_").replace (" ", "_");

    if (folded == "harmonic" || folded == "harmonics")
        return "harmonic_series";

    if (folded == "noise")
        return "white_noise";

    if (folded.isEmpty())
        return "impulse";

    return folded;
}

juce::String stableValue (const juce::String& text) { return "\"" + text.replace ("\"", "\\\"") + "\""; }
juce::String stableValue (int value) { return juce::String (value); }
juce::String stableValue (bool value) { return value ? "true" : "false"; }

// Fixed six decimals, so 0.35 is written as 0.350000. A value such as -0.0000003 would round to a
// signed zero and is set to 0 first.
juce::String stableValue (double value)
{
    if (std::abs (value) < kStableZeroMagnitude)
        value = 0.0;

    return juce::String (value, kStableDecimalPlaces);
}
} // namespace

GeneratedSignalSpec normaliseGeneratedSignalSpec (GeneratedSignalSpec spec)
{
    // Must come first, since the limits below are computed from fields that have to be finite.
    replaceNonFiniteByDefaults (spec);

    spec.type = canonicalType (spec.type);
    spec.preset = spec.preset.trim();

    if (spec.preset.isEmpty())
        spec.preset = "thesis_default";

    spec.sampleRate = clampField (spec.sampleRate, kMinSignalSampleRate, kMaxSignalSampleRate);
    // Mono or stereo only: 0 or a negative count becomes 1, and 6 becomes 2.
    spec.channels = spec.channels >= 2 ? 2 : 1;
    spec.seconds = clampField (spec.seconds, kMinSignalSeconds, kMaxSignalSeconds);
    spec.levelDb = clampField (spec.levelDb, kMinSignalLevelDb, kMaxSignalLevelDb);

    // Both frequency limits scale with the sample rate, so it has to be clamped before they are
    // taken.
    const double maxFrequency = kMaxFundamentalOfRate * spec.sampleRate;
    const double maxEndFrequency = kPartialLimitOfRate * spec.sampleRate;
    spec.frequencyHz = clampField (spec.frequencyHz, kMinFundamentalHz, maxFrequency);
    spec.startHz = clampField (spec.startHz, kMinStartHz, maxFrequency);

    // Relies on startHz being clamped already. An end at or below the start is moved to 1 Hz above
    // it, capped at the end limit: start 500 and end 200 give 501. A second pass finds 501 above
    // 500 and keeps it.
    const double end = spec.endHz < kMinStartHz ? kMinStartHz : std::min (spec.endHz, maxEndFrequency);
    spec.endHz = end > spec.startHz ? end : std::min (spec.startHz + 1.0, maxEndFrequency);

    spec.harmonicCount = clampField (spec.harmonicCount, 1, kMaxSignalHarmonics);
    spec.harmonicRolloffDb = clampField (spec.harmonicRolloffDb, 0.0, kMaxHarmonicRolloffDb);
    spec.noiseAmount = clampField (spec.noiseAmount, 0.0, 1.0);
    spec.modDepth = clampField (spec.modDepth, 0.0, 1.0);
    spec.crackAmount = clampField (spec.crackAmount, 0.0, 1.0);
    spec.stereoWidth = clampField (spec.stereoWidth, 0.0, 1.0);
    spec.overlapAmount = clampField (spec.overlapAmount, 0.0, 1.0);
    spec.curve = clampField (spec.curve, kMinCurve, kMaxCurve);

    // The stage times decide the length of a charge-shot-tail event: the tail start is
    // kept where the event still fits the longest signal.
    spec.chargeStartSec = clampField (spec.chargeStartSec, 0.0, kMaxSignalSeconds);
    spec.shotTimeSec = clampField (spec.shotTimeSec, 0.0, kMaxSignalSeconds);
    // The upper bound is 120 - 0.35 = 119.65 s, so a tail start of 130 becomes 119.65.
    spec.tailStartSec = clampField (spec.tailStartSec, 0.0, kMaxSignalSeconds - kEventTailRoomSeconds);
    return spec;
}

juce::String generatedSignalSpecStableJson (GeneratedSignalSpec spec)
{
    spec = normaliseGeneratedSignalSpec (std::move (spec));
    juce::String text ("{");
    bool first = true;

    visitFields (spec, [&] (const char* key, const auto& value)
    {
        if (! first)
            text << ",";

        first = false;
        text << "\"" << key << "\":" << stableValue (value);
    });

    return text + "}";
}

// Unlike the stable text, reals are stored here as doubles without rounding to six decimals.
juce::var writeGeneratedSignalSpecJson (GeneratedSignalSpec spec)
{
    spec = normaliseGeneratedSignalSpec (std::move (spec));
    juce::DynamicObject::Ptr object (new juce::DynamicObject());
    juce::DynamicObject::Ptr params (new juce::DynamicObject());
    int index = 0;

    visitFields (spec, [&] (const char* key, const auto& value)
    {
        // The index is compared before it is incremented, so fields 0 to 6 go to the outer object
        // and field 7, frequencyHz, is the first in params.
        auto& target = index++ < kTopLevelFieldCount ? *object : *params;
        target.setProperty (key, juce::var (value));

        // Runs once, right after seed, which places "params" behind the top-level fields. The
        // object is still empty then; the var shares it by reference count, so fields set later
        // appear in it.
        if (index == kTopLevelFieldCount)
            object->setProperty ("params", juce::var (params.get()));
    });

    // The returned var holds its own reference, which keeps the object alive after the local
    // pointers are gone.
    return juce::var (object.get());
}
} // namespace orbantis::audio_doctor
