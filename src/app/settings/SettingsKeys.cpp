/*
 * Turns each kind of key record into a value within that record's own limits, so callers need no
 * range checks after a read. Nothing is written back: an out-of-range value stays in the settings
 * as it was.
 */
#include "app/settings/SettingsKeys.h"

#include <algorithm>
#include <cmath>

namespace orbantis::settings
{
bool read (const juce::PropertySet& settings, const BoolSetting& key)
{
    return settings.getBoolValue (key.name, key.defaultValue);
}

int read (const juce::PropertySet& settings, const IntSetting& key)
{
    return juce::jlimit (key.minimum, key.maximum, settings.getIntValue (key.name, key.defaultValue));
}

double read (const juce::PropertySet& settings, const DoubleSetting& key)
{
    const auto value = settings.getDoubleValue (key.name, key.defaultValue);

    // This test comes first because NaN compares false with both limits and would pass through
    // jlimit unchanged.
    if (! std::isfinite (value))
        return key.defaultValue;

    return juce::jlimit (key.minimum, key.maximum, value);
}

int read (const juce::PropertySet& settings, const ChoiceSetting& key)
{
    const auto value = settings.getIntValue (key.name, key.defaultValue);
    return std::find (key.allowed.begin(), key.allowed.end(), value) != key.allowed.end() ? value : key.defaultValue;
}

juce::String cardWidthWeightKey (int moduleIndex)
{
    return minimalCardWidthWeightPrefix + juce::String (moduleIndex);
}
} // namespace orbantis::settings
