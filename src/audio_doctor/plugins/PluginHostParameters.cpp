// Parameters: listings, the changed-parameter rows and the replay of overrides.
#include "audio_doctor/plugins/AudioDoctorPluginHost.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace orbantis::audio_doctor
{
namespace
{
// Limits handed to the plug-in when it is asked for a text. Selectors use a longer one than the
// listings, so a name of 100 characters may be listed shortened to 80 while an override is
// compared with up to 120.
constexpr int kListedNameLength = 80;
constexpr int kChangedRowNameLength = 40;
constexpr int kSelectorNameLength = 120;
constexpr int kValueTextLength = 80;

// A parameter carries an ID only when it is a framework parameter with one; the framework's
// hosted parameters (VST3 numbers, LV2 symbols) are not, so they list under fallback IDs.
juce::String parameterId (const juce::AudioProcessorParameter& parameter, int index)
{
    if (const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter))
        if (withId->getParameterID().isNotEmpty())
            return withId->getParameterID();

    return PluginHost::makeParameterFallbackId (index);
}

// The fallback also covers names made only of blanks. Callers that must tell a real name from a
// substitute set nameUnavailable from their own check.
juce::String trimmedNameOrFallback (const juce::AudioProcessorParameter& parameter, int index, int maximumLength)
{
    const auto name = parameter.getName (maximumLength).trim();
    return name.isNotEmpty() ? name : PluginHost::makeParameterFallbackId (index);
}

// Tries three sources in turn: the text for the current value, the parameter's own current text,
// and finally a percentage of the normalised range, where 0.5 becomes "50.0%". The result is
// therefore not empty even for a parameter without texts.
juce::String valueTextOf (const juce::AudioProcessorParameter& parameter)
{
    const auto value = parameter.getValue();
    auto text = parameter.getText (value, kValueTextLength).trim();

    if (text.isEmpty())
        text = parameter.getCurrentValueAsText().trim();

    if (text.isEmpty())
        text = juce::String (value * 100.0f, 1) + "%";

    return text;
}
// The value with its unit where the plug-in's text is a bare number (the framework's LV2
// parameters): a gain factor ("G") in decibels, as the plug-ins' own interfaces show it, any
// other unit after the number. The plug-in's own texts (switches, choices, VST3) stay as they are.
juce::String valueTextWithUnit (const juce::AudioProcessorParameter& parameter, const juce::String& unit)
{
    auto text = valueTextOf (parameter);

    // A unit is added only to a text made of number characters with at least one digit: "3.5"
    // qualifies, while "3.5 ms" already has its unit and a lone "-" is no number.
    if (unit.isEmpty() || parameter.isDiscrete() || parameter.isBoolean() || ! text.containsOnly ("0123456789.-+eE")
        || ! text.containsAnyOf ("0123456789"))
        return text;

    const auto value = text.getDoubleValue();

    // A factor of 2 becomes 20 * log10(2), shown as "6.0 dB", and 0.001 becomes "-60.0 dB". Zero
    // and negative factors have no logarithm and show as "-inf dB".
    if (unit == "G")
        return value > 0.0 ? juce::String (20.0 * std::log10 (value), 1) + " dB" : juce::String ("-inf dB");

    // The precision follows the size regardless of sign: 0.5 gets two decimals ("0.50") and 12.34
    // gets one ("12.3").
    const auto magnitude = std::abs (value);
    return juce::String (value, magnitude >= 100.0 ? 0 : (magnitude >= 10.0 ? 1 : 2)) + " " + unit;
}

// How far a parameter's value lies from its default, as a share of its range: on the
// framework's normalised scale, and for an LV2 port read on a logarithmic scale also on that
// scale, as the plug-in's own knob moves. The framework spreads every LV2 port linearly over
// its range, so that a gain factor of 0.001 to 1000 (LSP's makeup) moves by 0.0003 for +2 dB,
// which would pass for unchanged. The port's values are those the framework's LV2 parameters
// write as their texts; a scale that starts at 0 is read from a millionth of its top.
float distanceFromDefault (const juce::AudioProcessorParameter& parameter, bool logarithmic)
{
    const auto value = parameter.getValue();
    const auto linear = std::abs (value - parameter.getDefaultValue());

    if (! logarithmic || parameter.isDiscrete())
        return linear;

    // Reads the port's value back from the parameter's text, as only normalised values are
    // available here. A text that is not a plain number gives -1, which the range check below
    // turns into the linear distance.
    const auto portValue = [&parameter] (float normalised)
    {
        const auto text = parameter.getText (normalised, kValueTextLength).trim();
        return text.containsOnly ("0123456789.-+eE") && text.containsAnyOf ("0123456789") ? text.getDoubleValue() : -1.0;
    };

    const auto top = portValue (1.0f);
    const auto lowest = portValue (0.0f);
    const auto bottom = lowest > 0.0 ? lowest : top * 1.0e-6;
    const auto current = portValue (value);
    const auto fallback = portValue (parameter.getDefaultValue());

    // Written as a negated "all hold", so that a comparison with NaN also ends in the linear
    // distance. It keeps the logarithms below away from empty, reversed or negative ranges.
    if (! (bottom > 0.0 && top > bottom && current >= 0.0 && fallback >= 0.0))
        return linear;

    // Maps bottom to 0 and top to 1. For 0.001 to 1000 with default 1, a gain of +2 dB (1.259)
    // lies at 3.1 of 6 decades, or 0.517, against 0.5: a distance of 0.017 where the linear one is
    // 0.0003. Values below bottom, such as 0, are lifted to it.
    const auto position = [bottom, top] (double v) { return std::log (std::max (v, bottom) / bottom) / std::log (top / bottom); };
    return std::max (linear, static_cast<float> (std::abs (position (current) - position (fallback))));
}
} // namespace

// Index 7 gives "param_07" and 123 gives "param_123". The ID names a position, so it identifies
// the same parameter only while the plug-in keeps its order.
juce::String PluginHost::makeParameterFallbackId (int index)
{
    return "param_" + juce::String (index).paddedLeft ('0', 2);
}

// Null entries are skipped, but index stays the position in the plug-in's own list, not in the
// returned rows, so it can be used as the index of an override.
std::vector<PluginParameterInfo> PluginHost::listParametersForInstance (const juce::AudioPluginInstance& instance)
{
    std::vector<PluginParameterInfo> rows;
    const auto& parameters = instance.getParameters();

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto* parameter = parameters[index];

        if (parameter == nullptr)
            continue;

        PluginParameterInfo row;
        row.index = index;
        row.id = parameterId (*parameter, index);
        row.nameUnavailable = parameter->getName (kListedNameLength).trim().isEmpty();
        row.name = trimmedNameOrFallback (*parameter, index, kListedNameLength);
        row.label = parameter->getLabel().trim();
        row.displayValue = valueTextOf (*parameter);
        row.valueText = row.displayValue;
        row.normalizedValue = parameter->getValue();
        row.defaultValue = parameter->getDefaultValue();
        rows.push_back (std::move (row));
    }

    return rows;
}

void PluginHost::refreshChangedParameterSnapshot()
{
    // Returns before the rows are cleared, so without an instance the last snapshot remains
    // available.
    if (editableInstance == nullptr)
        return;

    changedParameterRows.clear();
    const auto& parameters = editableInstance->getParameters();

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto* parameter = parameters[index];

        if (parameter == nullptr)
            continue;

        const auto value = parameter->getValue();
        // Units are looked up by trimmed name, so parameters of the same name share one entry.
        // Without an entry the distance is linear and no unit is added.
        const auto unit = parameterUnits.find (parameter->getName (kSelectorNameLength).trim());

        // A value that does not compare (NaN) counts as changed.
        if (distanceFromDefault (*parameter, unit != parameterUnits.end() && unit->second.logarithmic) < kChangedParameterThreshold)
            continue;

        PluginParameterSnapshot row;
        row.index = index;
        row.id = parameterId (*parameter, index);
        row.nameUnavailable = parameter->getName (kChangedRowNameLength).trim().isEmpty();
        row.name = trimmedNameOrFallback (*parameter, index, kChangedRowNameLength).toUpperCase();
        row.label = parameter->getLabel().trim();
        const auto symbol = unit != parameterUnits.end() ? unit->second.symbol : juce::String();

        // The plug-in's own label takes precedence. "G" is labelled dB because valueTextWithUnit
        // converts such factors to decibels.
        if (row.label.isEmpty())
            row.label = symbol == "G" ? juce::String ("dB") : symbol;

        row.displayValue = valueTextWithUnit (*parameter, symbol);
        row.valueText = row.displayValue;
        row.normalizedValue = value;
        changedParameterRows.push_back (std::move (row));
    }
}

// Finds the one parameter whose ID or name equals the selector, ignoring case and surrounding
// blanks. No match and several matches fail alike, and index is written only on success. Fallback
// IDs take part in both searches, so "param_03" also finds a nameless parameter by name.
bool PluginHost::resolveTextParameterSelector (const juce::AudioPluginInstance& instance, const juce::String& selector,
                                               bool byId, int& index, juce::String& error)
{
    const auto wanted = selector.trim();
    const juce::String kind = byId ? "id" : "name";

    if (wanted.isEmpty())
    {
        error = "Parameter override " + kind + " is empty.";
        return false;
    }

    const auto& parameters = instance.getParameters();
    int matches = 0;
    int lastMatch = -1;

    for (int i = 0; i < parameters.size(); ++i)
    {
        const auto* parameter = parameters[i];

        if (parameter == nullptr)
            continue;

        const auto candidate = byId ? parameterId (*parameter, i).trim()
                                    : trimmedNameOrFallback (*parameter, i, kSelectorNameLength);

        if (candidate.equalsIgnoreCase (wanted))
        {
            ++matches;
            lastMatch = i;
        }
    }

    if (matches != 1)
    {
        error = "Parameter override " + kind + " did not resolve uniquely: " + wanted;
        return false;
    }

    index = lastMatch;
    error.clear();
    return true;
}

// Only reads the instance; writing is left to applyResolvedParameterOverrides. It stops at the
// first bad entry, and records then still holds the entries resolved before it, so the list may be
// used only after a true return.
bool PluginHost::resolveParameterOverrides (juce::AudioPluginInstance& instance,
                                            const std::vector<PluginParameterOverride>& overrides,
                                            std::vector<PluginParameterReplayRecord>& records, juce::String& error)
{
    records.clear();
    records.reserve (overrides.size());
    const auto& parameters = instance.getParameters();
    std::set<int> targets;

    for (size_t position = 0; position < overrides.size(); ++position)
    {
        const auto& request = overrides[position];
        const auto at = juce::String ((int) position) + ".";

        // Each entry carries its own place, so a list that was reordered or lost an entry is
        // refused: the entry at position 2 must have arrayOrder 2. At least one selector is
        // required, which keeps found from being empty below.
        if (request.arrayOrder != (int) position || ! (request.hasId || request.hasName || request.hasIndex))
        {
            error = "Parameter override selector/order is invalid at array index " + at;
            return false;
        }

        if (! std::isfinite (request.normalizedValue) || request.normalizedValue < 0.0 || request.normalizedValue > 1.0)
        {
            error = "Parameter override value is non-finite or outside [0, 1] at array index " + at;
            return false;
        }

        std::vector<int> found;
        int index = -1;

        if (request.hasId)
        {
            if (! resolveTextParameterSelector (instance, request.id, true, index, error))
                return false;

            found.push_back (index);
        }

        if (request.hasName)
        {
            if (! resolveTextParameterSelector (instance, request.name, false, index, error))
                return false;

            found.push_back (index);
        }

        if (request.hasIndex)
        {
            if (request.index < 0 || request.index >= parameters.size() || parameters[request.index] == nullptr)
            {
                error = "Parameter override index is out of range at array index " + at;
                return false;
            }

            found.push_back (request.index);
        }

        // Every selector given must lead to the same parameter. An ID that resolves to 5 together
        // with an index of 4 is a conflict, not a matter of precedence.
        if (std::any_of (found.begin(), found.end(), [&] (int i) { return i != found.front(); }))
        {
            error = "Parameter override selectors conflict at array index " + at;
            return false;
        }

        const auto target = found.front();

        // Two entries for one parameter are refused even if they reach it by different selectors,
        // since the later write would silently replace the earlier one.
        if (! targets.insert (target).second)
        {
            error = "Parameter override resolves to a duplicate target at array index " + at;
            return false;
        }

        const auto& parameter = *parameters[target];
        PluginParameterReplayRecord record;
        // Copies the request into the base part of the record, which keeps what was asked beside
        // what it resolved to.
        static_cast<PluginParameterOverride&> (record) = request;
        record.resolvedIndex = target;
        record.resolvedId = parameterId (parameter, target).trim();
        record.resolvedName = trimmedNameOrFallback (parameter, target, kSelectorNameLength);
        records.push_back (std::move (record));
    }

    error.clear();
    return true;
}

// Expects records that resolveParameterOverrides filled for this same instance: the indices are
// used without a further check for range or null. Writes happen in list order.
void PluginHost::applyResolvedParameterOverrides (juce::AudioPluginInstance& instance,
                                                  std::vector<PluginParameterReplayRecord>& records)
{
    const auto& parameters = instance.getParameters();

    for (auto& record : records)
    {
        auto* parameter = parameters[record.resolvedIndex];
        // The gesture brackets the write as a user's edit would, so listeners see a begin, a
        // change and an end.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost ((float) record.normalizedValue);
        parameter->endChangeGesture();
        // Says that the value was written; it is not read back here.
        record.replaySucceeded = true;
    }
}
} // namespace orbantis::audio_doctor
