#pragma once

#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include <juce_core/juce_core.h>

#include <initializer_list>
#include <optional>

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

// A name from the job as an error quotes it: at most 80 characters of it.
inline juce::String quotedJobText (const juce::String& name)
{
    constexpr int kMaxQuotedCharacters = 80;
    return "\"" + (name.length() > kMaxQuotedCharacters ? name.substring (0, kMaxQuotedCharacters) + "..." : name) + "\"";
}

// A layer fit's bounce named by a word that asks for the linear sum of its stems ("auto",
// "Auto Bounce", "linear-sum"), compared without case, blanks, "_" or "-"; an empty text too.
inline bool isAutoBounceWord (const juce::String& text)
{
    const auto word = text.trim().toLowerCase().removeCharacters (" _-");

    return word.isEmpty() || word == "auto" || word == "autobounce" || word == "autobounceselectedstems"
           || word == "linear" || word == "linearsum";
}

// A source id replaced by a candidate only when the candidate names one of the six sources.
inline void takeKnownSourceId (juce::String& id, const juce::String& candidate)
{
    if (const auto normalised = JobRunner::normaliseSourceId (candidate); JobRunner::isKnownSourceId (normalised))
        id = normalised;
}

// Key chains: the keys are read in order from one object, each present key replacing the
// result so far, so the last present key decides and the default stands when none is.
inline juce::String readStringChain (const juce::var& object, std::initializer_list<const char*> keys,
                                     juce::String value)
{
    for (const auto* key : keys)
        value = JobRunner::getString (object, key, value);

    return value;
}

inline double readDoubleChain (const juce::var& object, std::initializer_list<const char*> keys, double value)
{
    for (const auto* key : keys)
        value = JobRunner::getDouble (object, key, value);

    return value;
}

inline bool readBoolChain (const juce::var& object, std::initializer_list<const char*> keys, bool value)
{
    for (const auto* key : keys)
        value = JobRunner::getBool (object, key, value);

    return value;
}

inline juce::var readValueChain (const juce::var& object, std::initializer_list<const char*> keys)
{
    juce::var value;

    for (const auto* key : keys)
        if (const auto candidate = JobRunner::getObject (object, key); isPresentValue (candidate))
            value = candidate;

    return value;
}

// The keys of the view parameters, lowest precedence first. The job reads them at its root
// and in "export"; a thesis figure request reads them again from the request alone.
inline constexpr std::initializer_list<const char*> kTimePositionKeys { "timePosition", "timePositionSeconds",
                                                                        "spatialTimePosition",
                                                                        "spatialTimePositionSeconds" };
inline constexpr std::initializer_list<const char*> kTerrainCameraKeys { "terrainView", "terrainCamera" };
inline constexpr std::initializer_list<const char*> kCrystalYawKeys { "yaw", "cameraYaw", "crystalYaw",
                                                                      "crystalYawRadians" };
inline constexpr std::initializer_list<const char*> kCrystalPitchKeys { "pitch", "cameraPitch", "crystalPitch",
                                                                        "crystalPitchRadians" };
inline constexpr std::initializer_list<const char*> kTimeReversedKeys { "reverseTime", "timeReversed",
                                                                        "terrainTimeReversed" };
inline constexpr std::initializer_list<const char*> kSpatialWindowKeys { "window", "timeWindow", "spatialWindow" };
// The keys of a thesis figure's own window range.
inline constexpr std::initializer_list<const char*> kThesisWindowRangeKeys { "startSeconds", "endSeconds", "windowStartSeconds",
                                                                             "windowEndSeconds", "spatialWindowStartSeconds",
                                                                             "spatialWindowEndSeconds" };

// A word that sets the time direction of a 2.5D figure: true for the reversing words, false
// for "normal" and "forward", nothing for any other word ("auto" included). The word is
// compared trimmed and lower-cased.
inline std::optional<bool> timeReversedForWord (const juce::String& word)
{
    const auto w = word.trim().toLowerCase();

    if (w == "flip" || w == "flipped" || w == "flip_time" || w == "reversed" || w == "reverse")
        return true;
    if (w == "normal" || w == "forward")
        return false;

    return std::nullopt;
}

// A band colour as a job writes it, "#RRGGBB" or "RRGGBB" (opaque) or "AARRGGBB", as its
// eight hex digits; an empty text when it is none of these.
inline juce::String bandColourHexDigits (juce::String text)
{
    text = text.trim();

    if (text.startsWithChar ('#'))
        text = text.substring (1);

    if (text.length() == 6)
        text = "ff" + text;

    return text.length() == 8 && text.containsOnly ("0123456789abcdefABCDEF") ? text : juce::String();
}

// A figure's own analysis window: a start at 0 or later, before its end.
inline bool hasSpatialWindowRange (const FigureData& data)
{
    return data.windowStartSeconds >= 0.0f && data.windowEndSeconds > data.windowStartSeconds;
}
} // namespace orbantis::audio_doctor
