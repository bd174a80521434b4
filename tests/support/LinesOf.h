#pragma once

#include <juce_core/juce_core.h>

#include <initializer_list>

namespace orbantis::test
{
// A list of texts written as one braced list; a braced list that mixes literals and Strings
// would be ambiguous for juce::StringArray's own constructors.
inline juce::StringArray linesOf (std::initializer_list<juce::String> items)
{
    juce::StringArray lines;

    for (const auto& item : items)
        lines.add (item);

    return lines;
}
} // namespace orbantis::test
