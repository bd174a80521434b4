// The job's "limits" object: what the process that supervises the job allows its process.
// Read strictly: only its own keys, each a number that is a whole number in its range; the
// object or a member set to null counts as missing.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobValueConversions.h"

namespace orbantis::audio_doctor
{
namespace
{
struct LimitKey
{
    const char* name;
    int JobRunner::Limits::*value;
    int minimum, maximum;
};

constexpr LimitKey kLimitKeys[] = {
    { "loadingSeconds", &JobRunner::Limits::loadingSeconds, 1, JobRunner::Limits::kMaxSeconds },
    { "renderingSeconds", &JobRunner::Limits::renderingSeconds, 1, JobRunner::Limits::kMaxSeconds },
    { "renderingSecondsPerAudioSecond", &JobRunner::Limits::renderingSecondsPerAudioSecond, 0,
      JobRunner::Limits::kMaxSecondsPerAudioSecond },
    { "memoryMegabytes", &JobRunner::Limits::memoryMegabytes, JobRunner::Limits::kMinMemoryMegabytes,
      JobRunner::Limits::kMaxMemoryMegabytes },
    { "outputsSeconds", &JobRunner::Limits::outputsSeconds, 1, JobRunner::Limits::kMaxSeconds },
};
} // namespace

bool JobRunner::parseLimits (const juce::var& value, Limits& result, juce::String& error)
{
    result = Limits {};

    if (value.isVoid())
        return true;

    // A JSON array passes the framework's object test but holds no limits.
    if (value.getDynamicObject() == nullptr)
    {
        error = "limits must be an object.";
        return false;
    }

    if (const auto unknown = findUnknownMember (value, { kLimitKeys[0].name, kLimitKeys[1].name, kLimitKeys[2].name,
                                                         kLimitKeys[3].name, kLimitKeys[4].name });
        unknown.isNotEmpty())
    {
        error = "limits contains an unknown property: " + unknown;
        return false;
    }

    for (const auto& key : kLimitKeys)
    {
        const auto* member = findMember (value, key.name);

        if (member == nullptr || member->isVoid())
            continue;

        // A number: text that reads as one is refused, as JSON tells them apart.
        int number = 0;

        if (! (member->isInt() || member->isInt64() || member->isDouble())
            || ! parseCanonicalParameterIndex (*member, number, error) || number < key.minimum || number > key.maximum)
        {
            error = "limits " + juce::String (key.name) + " must be an integer in [" + juce::String (key.minimum) + ", "
                  + juce::String (key.maximum) + "].";
            return false;
        }

        result.*key.value = number;
    }

    error.clear();
    return true;
}

bool JobRunner::loadLimits()
{
    const auto* value = findMember (job, "limits");

    if (value == nullptr)
        return true;

    juce::String error;

    if (! parseLimits (*value, limits, error))
    {
        limits = Limits {};
        setError ("Parse limits failed: " + error);
        return false;
    }

    return true;
}
} // namespace orbantis::audio_doctor
