// A job's signal object as a generated test signal: every key with its alias and default.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTokens.h"
#include "audio_doctor/batch/JobValueConversions.h"
#include "audio_doctor/engine/GeneratedSignalSpec.h"
#include "audio_doctor/figures/FigureText.h"
#include "audio_doctor/engine/SignalGenerators.h"

namespace orbantis::audio_doctor
{
namespace
{
// Used as the length only when the type normalises to sweep and neither params nor the signal
// object gives seconds; a sweep that asks for 2 seconds stays at 2.
constexpr double kSweepDefaultSeconds = 6.0;

// One row ties a job key to the double member it fills, so readGeneratedSignalSpec can read and
// store the whole table in one loop. A new double setting needs just a row here, unless its
// default depends on another key.
struct NumberKey
{
    const char* key;
    const char* alias; // nullptr: none
    // The member pointer accepts double members only, which is why counts, the seed and the flag
    // are read by separate lines in readGeneratedSignalSpec.
    double GeneratedSignalSpec::*field;
};

// In reading order; the defaults are those of default signal settings.
constexpr NumberKey kNumberKeys[] = {
    { "sampleRate", nullptr, &GeneratedSignalSpec::sampleRate },
    { "levelDb", "level", &GeneratedSignalSpec::levelDb },
    { "frequencyHz", "frequency", &GeneratedSignalSpec::frequencyHz },
    { "startHz", "startFrequencyHz", &GeneratedSignalSpec::startHz },
    { "endHz", "endFrequencyHz", &GeneratedSignalSpec::endHz },
    { "phaseDegrees", "phase", &GeneratedSignalSpec::phaseDegrees },
    { "harmonicRolloffDb", "rolloffDb", &GeneratedSignalSpec::harmonicRolloffDb },
    { "noiseAmount", nullptr, &GeneratedSignalSpec::noiseAmount },
    { "modRateHz", nullptr, &GeneratedSignalSpec::modRateHz },
    { "modDepth", nullptr, &GeneratedSignalSpec::modDepth },
    { "curve", nullptr, &GeneratedSignalSpec::curve },
    { "bodyHz", nullptr, &GeneratedSignalSpec::bodyHz },
    { "bodyDecayMs", nullptr, &GeneratedSignalSpec::bodyDecayMs },
    { "crackHz", nullptr, &GeneratedSignalSpec::crackHz },
    { "crackAmount", nullptr, &GeneratedSignalSpec::crackAmount },
    { "noiseBandLowHz", nullptr, &GeneratedSignalSpec::noiseBandLowHz },
    { "noiseBandHighHz", nullptr, &GeneratedSignalSpec::noiseBandHighHz },
    { "transientMs", nullptr, &GeneratedSignalSpec::transientMs },
    { "fundamentalHz", nullptr, &GeneratedSignalSpec::fundamentalHz },
    { "decayMs", nullptr, &GeneratedSignalSpec::decayMs },
    { "tailBandLowHz", nullptr, &GeneratedSignalSpec::tailBandLowHz },
    { "tailBandHighHz", nullptr, &GeneratedSignalSpec::tailBandHighHz },
    { "damping", nullptr, &GeneratedSignalSpec::damping },
    { "earlyReflectionAmount", nullptr, &GeneratedSignalSpec::earlyReflectionAmount },
    { "stereoWidth", nullptr, &GeneratedSignalSpec::stereoWidth },
    { "chargeStartSec", nullptr, &GeneratedSignalSpec::chargeStartSec },
    { "shotTimeSec", nullptr, &GeneratedSignalSpec::shotTimeSec },
    { "tailStartSec", nullptr, &GeneratedSignalSpec::tailStartSec },
    { "stageBalance", nullptr, &GeneratedSignalSpec::stageBalance },
    { "fundamentalAHz", nullptr, &GeneratedSignalSpec::fundamentalAHz },
    { "fundamentalBHz", nullptr, &GeneratedSignalSpec::fundamentalBHz },
    { "detuneCents", nullptr, &GeneratedSignalSpec::detuneCents },
    { "overlapAmount", nullptr, &GeneratedSignalSpec::overlapAmount },
};

// A key of the signal: the value inside params wins over the one on the signal object.
class SignalKeys
{
public:
    explicit SignalKeys (const juce::var& signalObject)
        : signal (signalObject), params (JobRunner::getObject (signalObject, "params"))
    {
        // A params value that is not an object counts as absent (an array holds no keys).
        if (! params.isObject())
            params = juce::var();
    }

    // The lookup is nested: the value found on the signal object, or else the default, becomes the
    // fallback for the lookup in params.
    double number (const char* key, double defaultValue) const
    {
        return JobRunner::getDouble (params, key, JobRunner::getDouble (signal, key, defaultValue));
    }

    // The canonical key wins over its alias, in either place.
    double number (const char* key, const char* alias, double defaultValue) const
    {
        // The alias is resolved through both places first and its result serves as the canonical
        // key's default. With level -6 in params and levelDb -12 on the signal object, the alias
        // gives -6, but the canonical lookup then finds -12 and returns that.
        return number (key, alias != nullptr ? number (alias, defaultValue) : defaultValue);
    }

    juce::String text (const char* key, const juce::String& defaultValue) const
    {
        return JobRunner::getString (params, key, JobRunner::getString (signal, key, defaultValue));
    }

    bool flag (const char* key, bool defaultValue) const
    {
        return JobRunner::getBool (params, key, JobRunner::getBool (signal, key, defaultValue));
    }

private:
    // The constructor replaces params with a void value when it is not an object, so the readers
    // can query both members without testing them again.
    juce::var signal, params;
};
} // namespace

Asset JobRunner::generateSignal (const juce::var& signal)
{
    return makeGeneratedSignalAsset (readGeneratedSignalSpec (signal));
}

// Values are returned as the job gives them, apart from the rounding to int. A caller that wants
// to compare them with what was made has to normalise them first, as generateSourceSignal does.
GeneratedSignalSpec JobRunner::readGeneratedSignalSpec (const juce::var& signal)
{
    const SignalKeys keys (signal);
    GeneratedSignalSpec spec;

    // The type has to be read before the default length is chosen, since that choice depends on
    // it. The text is stored as written; only the sweep test uses the normalised form.
    spec.type = keys.text ("type", spec.type);
    spec.preset = keys.text ("preset", spec.preset);

    // Decided on the type as the engine reads it: " Sweep " is a sweep.
    const auto defaultSeconds = normaliseSettingToken (spec.type) == "sweep" ? kSweepDefaultSeconds : spec.seconds;

    // Each member is both the default passed in and the place the result goes. This works because
    // spec starts default-built and no member appears twice in the table.
    for (const auto& key : kNumberKeys)
        spec.*key.field = keys.number (key.key, key.alias, spec.*key.field);

    // Kept out of the table because its default varies with the type.
    spec.seconds = keys.number ("seconds", defaultSeconds);
    spec.channels = roundHalfAwayFromZeroToInt (keys.number ("channels", spec.channels));
    spec.harmonicCount = roundHalfAwayFromZeroToInt (keys.number ("harmonicCount", "harmonics", spec.harmonicCount));
    spec.seed = roundHalfAwayFromZeroToInt (keys.number ("seed", spec.seed));
    spec.invert = keys.flag ("invert", spec.invert);
    return spec;
}

// Makes the signal, then compares the request with the spec stored on the asset and notes where
// the engine departed from it. The id serves only to label those messages.
Asset JobRunner::generateSourceSignal (const juce::String& id, const juce::var& signal)
{
    auto asset = generateSignal (signal);
    // A reference into asset, so it is valid only while asset lives and is left unchanged.
    const auto& made = asset.generatedSignalSpec;
    // The job object is read a second time because generateSignal does not hand back the request.
    // Normalising it means that changes made by normalisation alone are already in asked and do
    // not count as a difference below.
    const auto asked = normaliseGeneratedSignalSpec (readGeneratedSignalSpec (signal));
    const auto label = labelForSourceId (id) + ": the " + made.type + " signal ";

    // The basic signals are always made in stereo.
    if (asked.channels == 1 && asset.buffer.getNumChannels() == 2)
        noteMessage (label + "is always stereo; channels 1 not used");

    // A charge-shot-tail event is made long enough for its three stages.
    if (made.seconds > asked.seconds)
        noteMessage (label + "lasts " + formatPlain (made.seconds) + " s, not the " + formatPlain (asked.seconds)
                     + " s asked for: its tail starts at " + formatPlain (made.tailStartSec) + " s");

    return asset;
}
} // namespace orbantis::audio_doctor
