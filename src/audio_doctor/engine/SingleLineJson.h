#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::audio_doctor
{
// The manifests' JSON text: the framework's single-line form (", " between members, ": "
// after keys, the framework's string escapes, null for a void or non-finite value), except
// that a double is written in the shortest form that reads back as that very double. The
// framework's own writer keeps 15 decimal places, which changes the value of a
// single-precision measurement widened to double (-3.1f would read back as another number).
// Whole doubles keep a ".0"; magnitudes below 0.1 or from 1e15 on take the exponent form,
// which the framework's reader reads back exactly too. Pure; any thread.
juce::String toSingleLineJson (const juce::var& value);

// One double as toSingleLineJson writes it (a finite value).
juce::String formatJsonDouble (double value);

// Builds one JSON object of these documents; members keep the order in which they are set,
// which is their order in the text.
struct JsonObjectBuilder
{
    juce::DynamicObject::Ptr object { new juce::DynamicObject() };

    JsonObjectBuilder& set (const juce::Identifier& key, const juce::var& value)
    {
        object->setProperty (key, value);
        return *this;
    }

    // Typed members, so that a float is written as a double and a list as an array.
    JsonObjectBuilder& real (const juce::Identifier& key, double value) { return set (key, value); }
    JsonObjectBuilder& integer (const juce::Identifier& key, int value) { return set (key, value); }
    JsonObjectBuilder& boolean (const juce::Identifier& key, bool value) { return set (key, value); }
    JsonObjectBuilder& text (const juce::Identifier& key, const juce::String& value) { return set (key, value); }
    JsonObjectBuilder& array (const juce::Identifier& key, const juce::Array<juce::var>& values) { return set (key, values); }

    juce::var toVar() const { return juce::var (object.get()); }
};

// A JSON array with one item per row, in order, each made by makeItem.
template <typename Rows, typename MakeItem>
juce::Array<juce::var> makeJsonArray (const Rows& rows, MakeItem&& makeItem)
{
    juce::Array<juce::var> items;

    for (const auto& row : rows)
        items.add (makeItem (row));

    return items;
}
} // namespace orbantis::audio_doctor
