#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <optional>

namespace orbantis::audio_doctor
{
// A path given in a job file: "~" at the start is the home folder, and a relative path is
// taken from the process's working folder.
inline juce::File resolveJobPath (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// The member of a JSON object when it has one of that name, null included; nullptr when it
// has not (and for an array, which passes the object test but holds no members). The strict
// requests of a plug-in entry count a member set to null as present.
inline const juce::var* findMember (const juce::var& object, const juce::String& name)
{
    auto* dynamicObject = object.getDynamicObject();
    return dynamicObject != nullptr ? dynamicObject->getProperties().getVarPointer (name) : nullptr;
}

// The first member of a JSON object whose name is not allowed, or an empty text: the strict
// requests refuse such members.
inline juce::String findUnknownMember (const juce::var& object, std::initializer_list<const char*> allowed)
{
    if (auto* members = object.getDynamicObject())
        for (const auto& member : members->getProperties())
            if (std::none_of (allowed.begin(), allowed.end(), [&member] (const char* name) { return member.name.toString() == name; }))
                return member.name.toString();

    return {};
}

// A flag as a job gives it: true or false, or the number 0 or 1; nothing for any other value.
// Every key that takes a flag takes it in either form.
inline std::optional<bool> readJobFlag (const juce::var& value)
{
    if (value.isBool())
        return (bool) value;

    if ((value.isInt() || value.isInt64() || value.isDouble()) && ((double) value == 0.0 || (double) value == 1.0))
        return (double) value == 1.0;

    return std::nullopt;
}

// Whole numbers read from job values that may hold anything a double can: first held
// within the int range (a value that is not a number counts as 0), then truncated or
// rounded, so that no conversion is ever undefined.
inline double clampToIntRange (double value)
{
    if (std::isnan (value))
        return 0.0;

    return juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), value);
}

// Toward zero.
inline int truncateToInt (double value)
{
    return (int) clampToIntRange (value);
}

// To the nearest whole number, halves away from zero (2.5 gives 3, -2.5 gives -3).
inline int roundHalfAwayFromZeroToInt (double value)
{
    return (int) std::round (clampToIntRange (value));
}
// A measurement or parameter value held in single precision, as the manifests write it: the
// double value of that float, not the decimal it was meant to be.
inline juce::var singlePrecisionValue (float value)
{
    return (double) value;
}
} // namespace orbantis::audio_doctor
