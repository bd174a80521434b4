#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::audio_doctor
{
// Texts that the batch job's and the workbench's outputs share: the token that turns any
// text into part of a file name, and the local time stamp their manifests carry. Pure; any
// thread.

// The text trimmed ("Untitled" when nothing is left), with each of \ / : * ? " < > |, each
// blank, tab, CR and LF, and each code point that is no character (a lone UTF-16 surrogate,
// NUL, one past U+10FFFF) as "_", runs of "_" as one, cut to its first maximumCharacters
// characters (code points) and without trailing "_"; "." and ".." become "Untitled", so a
// token never leaves the folder it is put in and is always valid UTF-8. The one sanitiser of
// names made from text that comes from outside (jobs, plug-ins, sources, projects).
juce::String makeFileNameToken (const juce::String& text, int maximumCharacters);

// The token cut to at most maxBytes bytes of UTF-8, never inside a character, without the
// trailing "_" the cut may leave: a name that fits the file system's name limit.
juce::String cutFileNameTokenToBytes (const juce::String& token, int maxBytes);

// The file of that name in the folder. The name is never read as a path: a leading "~" is a
// character (the framework's getChildFile would take "~x" for the home folder of user x).
juce::File fileNamedInFolder (const juce::File& folder, const juce::String& name);

// The local time in ISO 8601 with milliseconds, then "Z" or the UTC offset as "+05:30":
// 2025-03-07T14:05:09.250+01:00. The fields and the offset come from one conversion, so
// they agree even next to a daylight-saving change.
juce::String formatLocalTimeIso8601 (juce::Time time);
} // namespace orbantis::audio_doctor
