#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::audio_doctor
{
// The framework's JSON reader descends one call per array or object level, without a limit, so a
// document of a few hundred thousand "[" exhausts the stack. Files from outside (job files,
// build receipts, project packages) are read through parseBoundedJson, which refuses deep
// documents before the reader sees them. Honest documents nest a handful of levels.
constexpr int kMaxJsonNestingDepth = 64;

// True when the text's arrays and objects nest deeper than maxDepth. Brackets inside strings do
// not count; strings are taken as the framework's reader takes them (double or single quotes, a
// backslash escaping the next character), so no nesting the reader would descend into is missed.
bool jsonNestsDeeperThan (const juce::String& text, int maxDepth);

// The framework's reader adds each member of an object after searching the object's members
// so far, and pools each member name in one sorted list, so an object of n members costs n²
// steps and n new names n² moves: 200 000 members take over a minute. Honest documents have a
// few hundred members and names at most; a document beyond these bounds is refused, which keeps
// the reader's work in proportion to the text.
constexpr int kMaxJsonMembersPerObject = 4096;
constexpr int kMaxJsonDistinctNames = 16384;

// True when an object of the text holds more than maxMembersPerObject members, or its member
// names (as written, escapes not resolved) are more than maxDistinctNames different texts.
// Strings are taken as in jsonNestsDeeperThan. Linear in the text.
bool jsonHasTooManyMembers (const juce::String& text, int maxMembersPerObject, int maxDistinctNames);

// True when anything but white space follows the text's first array or object (a second
// object, or trailing text, which the framework's reader passes over). Strings are taken as in
// jsonNestsDeeperThan. Linear in the text.
bool jsonHasTextAfterFirstContainer (const juce::String& text);

// The parsed text, or a void var when it is not valid JSON (text after the first array or
// object too), nests deeper than
// kMaxJsonNestingDepth or holds more members than the bounds above. Integers beyond 64 bits
// keep their magnitude (read as the nearest double, never wrapped), an escaped UTF-16 pair
// reads as its character and an escaped lone surrogate as U+FFFD, so every text read is
// valid Unicode. Pure; any thread.
juce::var parseBoundedJson (const juce::String& text);
} // namespace orbantis::audio_doctor
