/*
 * Turns a juce::var tree into one line of JSON text. toSingleLineJson gives an in-memory stream to
 * write, which picks a branch by the value's type and calls itself for array items and object
 * members. Strings and keys go through writeString, finite doubles through formatJsonDouble. All
 * of them append to the same stream, so the text follows the order of the walk.
 */
#include "audio_doctor/engine/SingleLineJson.h"

#include <array>
#include <charconv>
#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
constexpr double kLargestPlainMagnitude = 1.0e15; // beyond this a whole number is written with an exponent
constexpr double kSmallestPlainMagnitude = 0.1;   // below this a fraction is written with an exponent
constexpr size_t kDoubleTextCapacity = 64;

void writeString (juce::MemoryOutputStream& out, const juce::String& text)
{
    out << '"' << juce::JSON::escapeString (text) << '"';
}

void write (juce::MemoryOutputStream& out, const juce::var& value)
{
    if (value.isString())
    {
        writeString (out, value.toString());
    }
    else if (value.isBool())
    {
        out << ((bool) value ? "true" : "false");
    }
    else if (value.isInt() || value.isInt64())
    {
        out << value.toString();
    }
    else if (value.isDouble())
    {
        const auto number = (double) value;
        // JSON has no notation for infinity or NaN, so these become null.
        out << (std::isfinite (number) ? formatJsonDouble (number) : juce::String ("null"));
    }
    else if (const auto* array = value.getArray())
    {
        out << '[';

        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out << ", ";

            write (out, array->getReference (i));
        }

        out << ']';
    }
    else if (auto* object = value.getDynamicObject())
    {
        out << '{';
        const auto& properties = object->getProperties();

        for (int i = 0; i < properties.size(); ++i)
        {
            if (i > 0)
                out << ", ";

            writeString (out, properties.getName (i).toString());
            out << ": ";
            write (out, properties.getValueAt (i));
        }

        out << '}';
    }
    else
    {
        out << "null";
    }
}
} // namespace

juce::String formatJsonDouble (double value)
{
    std::array<char, kDoubleTextCapacity> text {};
    const auto magnitude = std::abs (value);
    const auto whole = std::floor (value) == value;
    // Zero is whole, so it stays plain: 0.0 gives "0.0" and 3.0 gives "3.0", while 0.05 gives
    // "5e-02" and 1.0e15 gives "1e+15".
    const auto exponentForm = magnitude >= kLargestPlainMagnitude || (! whole && magnitude < kSmallestPlainMagnitude);
    // Without a precision argument to_chars writes the shortest text that reads back exactly,
    // whatever the locale. It adds no terminating null, so the length has to come from result.ptr.
    const auto result = std::to_chars (text.data(), text.data() + text.size(), value,
                                       exponentForm ? std::chars_format::scientific : std::chars_format::fixed);
    const juce::String digits (text.data(), (size_t) (result.ptr - text.data()));

    return whole && ! exponentForm ? digits + ".0" : digits;
}

juce::String toSingleLineJson (const juce::var& value)
{
    juce::MemoryOutputStream out;
    write (out, value);
    return out.toString();
}
} // namespace orbantis::audio_doctor
