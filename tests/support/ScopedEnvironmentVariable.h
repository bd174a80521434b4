#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>

namespace orbantis::test
{
// Sets an environment variable for the lifetime of the object, then restores it (or removes it
// when it was not set).
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* nameToSet, const juce::String& value) : name (nameToSet)
    {
        if (const char* old = std::getenv (name))
            previous = juce::String (old);

        ::setenv (name, value.toRawUTF8(), 1);
    }

    ~ScopedEnvironmentVariable()
    {
        if (previous.has_value())
            ::setenv (name, previous->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    std::optional<juce::String> previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironmentVariable)
};
} // namespace orbantis::test
