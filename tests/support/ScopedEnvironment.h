#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>

namespace orbantis::test
{
// Sets (or, given no value, removes) an environment variable, and restores it when it goes
// out of scope. Set it before starting threads that read the variable.
class ScopedEnvironment
{
public:
    ScopedEnvironment (const char* nameToSet, const std::optional<juce::String>& value)
        : name (nameToSet), hadValue (std::getenv (nameToSet) != nullptr),
          previous (juce::SystemStats::getEnvironmentVariable (nameToSet, {}))
    {
        if (value.has_value())
            ::setenv (name, value->toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

    ~ScopedEnvironment()
    {
        if (hadValue)
            ::setenv (name, previous.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }

private:
    const char* name;
    bool hadValue;
    juce::String previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedEnvironment)
};
} // namespace orbantis::test
