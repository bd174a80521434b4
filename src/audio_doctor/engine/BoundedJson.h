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

// The parsed text, or a void var when it is not valid JSON or nests deeper than
// kMaxJsonNestingDepth. Pure; any thread.
juce::var parseBoundedJson (const juce::String& text);
} // namespace orbantis::audio_doctor
