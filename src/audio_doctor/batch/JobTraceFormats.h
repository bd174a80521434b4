#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdio>

namespace orbantis::audio_doctor
{
// The forms that the render-instance trace's files and records share.

// A double in the C library's hexadecimal floating-point form ("%a": 0.5 is "0x1p-1"), which
// states the value's bits exactly.
inline juce::String formatHexFloat (double value)
{
    std::array<char, 64> text {};
    std::snprintf (text.data(), text.size(), "%a", value);
    return juce::String (text.data());
}

// The bytes of a trace artefact: the framework's single-line JSON text followed by one line
// feed, as UTF-8 without a byte-order mark.
inline juce::MemoryBlock makeTraceJsonBytes (const juce::var& document)
{
    const auto text = juce::JSON::toString (document, true) + "\n";
    return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
}
// One parameter row of a trace event: a request row (the job's value) or a host row (the
// instance's value widened from single precision), always read successfully.
inline juce::var makeTraceParameterRow (int arrayOrder, int index, const juce::String& id, const juce::String& name,
                                        double normalizedValue)
{
    auto* row = new juce::DynamicObject();
    row->setProperty ("arrayOrder", arrayOrder);
    row->setProperty ("index", index);
    row->setProperty ("id", id);
    row->setProperty ("name", name);
    row->setProperty ("normalizedValue", normalizedValue);
    row->setProperty ("normalizedValueHex", formatHexFloat (normalizedValue));
    row->setProperty ("readSucceeded", true);
    return juce::var (row);
}
} // namespace orbantis::audio_doctor
