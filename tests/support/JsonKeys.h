#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::test
{
// The member names of a JSON object, in order (none for anything else).
inline juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;

    if (auto* dynamicObject = object.getDynamicObject())
        for (const auto& property : dynamicObject->getProperties())
            keys.add (property.name.toString());

    return keys;
}
} // namespace orbantis::test
