#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>

namespace orbantis::audio_doctor
{
// The rules the readers of a job's view and figure settings share.

// A setting or view token compared as a word: trimmed, lower-cased, "-" and " " as "_".
inline juce::String normaliseSettingToken (const juce::String& text)
{
    return text.trim().toLowerCase().replaceCharacters ("- ", "__");
}

inline bool containsAnyOf (const juce::String& text, std::initializer_list<const char*> words)
{
    for (const auto* word : words)
        if (text.contains (word))
            return true;

    return false;
}

// A member that was given: neither missing nor null.
inline bool isPresentValue (const juce::var& value)
{
    return ! value.isVoid() && ! value.isUndefined();
}
} // namespace orbantis::audio_doctor
