// The three requests of a plug-in entry that are read strictly: hostBuses,
// hostEditorActivation and the params overrides, with the canonical reading of integers
// they share. A member set to null counts as present.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobValueConversions.h"

#include <cmath>
#include <limits>
#include <set>

namespace orbantis::audio_doctor
{
namespace
{
// Reads the strict parts of a plug-in entry into request structs and refuses what it cannot read
// exactly, rather than falling back to a default. parseCanonicalParameterIndex is the shared core:
// channel counts, bus indices, the settle time and parameter indices all pass through it, and
// callers then narrow the range or replace its error text. The parsers work on the given JSON
// value alone and keep no state between calls. After a false result the request may be partly
// filled and must not be used.
constexpr int kMaxCanonicalIndex = std::numeric_limits<int>::max();

const char* const kIndexOutOfRange = "Parameter override index is outside the host integer range.";
const char* const kIndexNotCanonical = "Parameter override index is not a canonical unsigned integer.";
const char* const kIndexUnsupportedType = "Parameter override index has an unsupported JSON type.";

// Accepts plain digits with no sign, point or leading zero, so each index has a single spelling:
// "0" and "12" pass, "007" and "+3" do not. index is written only on success.
bool parseDecimalDigits (const juce::String& text, int& index, juce::String& error)
{
    if (text.isEmpty() || ! text.containsOnly ("0123456789") || (text.length() > 1 && text[0] == '0'))
    {
        error = kIndexNotCanonical;
        return false;
    }

    // More digits than the largest index has can only be out of range.
    if (text.length() > 10 || text.getLargeIntValue() > kMaxCanonicalIndex)
    {
        error = kIndexOutOfRange;
        return false;
    }

    // Cannot overflow here: "2147483647" passes the test above, "2147483648" fails the comparison
    // and eleven digits fail on length before their value is read.
    index = text.getIntValue();
    return true;
}

// An absent member means two channels. A member set to null is present, has no integer type and is
// refused.
bool parseCountOfOneOrTwo (const juce::var& buses, const char* name, int& channels, juce::String& error)
{
    const auto* value = findMember (buses, name);

    if (value == nullptr)
    {
        channels = 2;
        return true;
    }

    int count = 0;

    // The count goes through the index reader, so 1, 1.0 and "1" are all taken as one channel. Its
    // error text speaks of parameter overrides, which is why it is replaced below.
    if (! JobRunner::parseCanonicalParameterIndex (*value, count, error) || (count != 1 && count != 2))
    {
        error = "hostBuses " + juce::String (name) + " must be the integer 1 or 2.";
        return false;
    }

    channels = count;
    return true;
}

// Leaves flag untouched when the member is absent, so the default set in the request struct
// stands. The caller supplies the error text because it names the property.
bool parseBoolean (const juce::var& object, const char* name, bool& flag, const juce::String& errorText,
                   juce::String& error)
{
    const auto* value = findMember (object, name);

    if (value == nullptr)
        return true;

    const auto read = readJobFlag (*value);

    if (! read.has_value())
    {
        error = errorText;
        return false;
    }

    flag = *read;
    return true;
}

// Reads an optional id or name. An absent selector succeeds and leaves has as it was, while a
// blank one such as "  " is an error, so a job cannot pass an empty selector unnoticed.
bool parseSelector (const juce::var& element, const char* name, int arrayIndex, bool& has, juce::String& selector,
                    juce::String& error)
{
    const auto* value = findMember (element, name);

    if (value == nullptr)
        return true;

    if (! value->isString() || value->toString().trim().isEmpty())
    {
        error = "Parameter override " + juce::String (name) + " must be a non-empty string at array index "
              + juce::String (arrayIndex) + ".";
        return false;
    }

    has = true;
    selector = value->toString().trim();
    return true;
}
} // namespace

// Turns a JSON integer, a whole double or a digit string into an index from 0 to 2147483647.
// Booleans, null, arrays and objects are refused. index keeps its old value on failure.
bool JobRunner::parseCanonicalParameterIndex (const juce::var& value, int& index, juce::String& error)
{
    if (value.isInt() || value.isInt64())
    {
        const auto number = (juce::int64) value;

        if (number < 0 || number > kMaxCanonicalIndex)
        {
            error = kIndexOutOfRange;
            return false;
        }

        index = (int) number;
    }
    else if (value.isDouble())
    {
        // Some JSON writers emit whole numbers as doubles, so 3.0 is read as 3. 3.5 is refused,
        // and 3000000000.0 is also reported as not canonical, unlike the same number as an
        // integer, which is out of range.
        const auto number = (double) value;

        // The range is tested before the cast because converting a double that does not fit an int
        // is undefined behaviour in C++.
        if (! std::isfinite (number) || number < 0.0 || number > (double) kMaxCanonicalIndex || std::trunc (number) != number)
        {
            error = kIndexNotCanonical;
            return false;
        }

        index = (int) number;
    }
    else if (value.isString())
    {
        // Spaces around the digits are trimmed, so " 12 " gives 12, but "1 2" is refused.
        if (! parseDecimalDigits (value.toString().trim(), index, error))
            return false;
    }
    else
    {
        error = kIndexUnsupportedType;
        return false;
    }

    error.clear();
    return true;
}

// Fills the bus request from an object in which every member is optional. An empty object is valid
// and still counts as a request, with two main channels each way.
bool JobRunner::parseHostBusConfiguration (const juce::var& value, HostBusConfiguration& request, juce::String& error)
{
    // A JSON array passes the framework's object test but holds no members.
    if (value.getDynamicObject() == nullptr)
    {
        error = "hostBuses must be an object.";
        return false;
    }

    // A misspelt member would otherwise silently leave its default in force. A new property has to
    // be added to this list as well as parsed below.
    if (const auto unknown = findUnknownMember (value, { "preserveNativeLayout", "mainInputChannels", "mainOutputChannels",
                                                         "enableOutputBusIndices", "captureOutputBuses" });
        unknown.isNotEmpty())
    {
        error = "hostBuses contains an unknown property: " + unknown;
        return false;
    }

    request = HostBusConfiguration {};
    request.requested = true;

    if (! parseBoolean (value, "preserveNativeLayout", request.preserveNativeLayout,
                        "hostBuses preserveNativeLayout must be boolean.", error)
        || ! parseCountOfOneOrTwo (value, "mainInputChannels", request.mainInputChannels, error)
        || ! parseCountOfOneOrTwo (value, "mainOutputChannels", request.mainOutputChannels, error)
        || ! parseBoolean (value, "captureOutputBuses", request.captureOutputBuses,
                           "hostBuses captureOutputBuses must be boolean.", error))
        return false;

    if (const auto* indices = findMember (value, "enableOutputBusIndices"))
    {
        if (! indices->isArray())
        {
            error = "hostBuses enableOutputBusIndices must be an array.";
            return false;
        }

        // Holds the parsed numbers, not the JSON values, so [1, "1"] counts as a duplicate. The
        // request keeps the indices in the order the job gave them.
        std::set<int> seen;

        for (const auto& element : *indices->getArray())
        {
            int index = 0;

            // Index 0 is a canonical integer but is refused here, with the same text as a negative
            // or fractional one.
            if (! parseCanonicalParameterIndex (element, index, error) || index <= 0)
            {
                error = "hostBuses output bus indices must be unique positive integers.";
                return false;
            }

            if (! seen.insert (index).second)
            {
                error = "hostBuses output bus index is duplicated: " + juce::String (index);
                return false;
            }

            request.enableOutputBusIndices.push_back (index);
        }
    }

    error.clear();
    return true;
}

// Reads the editor request. Presence of the object is what asks for the editor, so an empty one
// sets requested and leaves the default settle time.
bool JobRunner::parseHostEditorActivationConfiguration (const juce::var& value, HostEditorActivationConfiguration& request,
                                                        juce::String& error)
{
    request = HostEditorActivationConfiguration {};

    if (value.getDynamicObject() == nullptr)
    {
        error = "hostEditorActivation must be an object.";
        return false;
    }

    if (const auto unknown = findUnknownMember (value, { "visible", "settleMilliseconds" }); unknown.isNotEmpty())
    {
        error = "hostEditorActivation contains an unknown property: " + unknown;
        return false;
    }

    request.requested = true;

    // readJobFlag gives an optional, and an empty optional also differs from true, so this one
    // comparison refuses both false and values that are no flag.
    if (const auto* visible = findMember (value, "visible"); visible != nullptr && readJobFlag (*visible) != true)
    {
        error = "hostEditorActivation visible must be boolean true.";
        return false;
    }

    if (const auto* settle = findMember (value, "settleMilliseconds"))
    {
        int milliseconds = 0;

        // The index reader admits 0, so the lower bound of 1 is tested separately.
        if (! parseCanonicalParameterIndex (*settle, milliseconds, error) || milliseconds < 1
            || milliseconds > PluginHost::kMaxSettleMilliseconds)
        {
            error = "hostEditorActivation settleMilliseconds must be an integer in [1, "
                  + juce::String (PluginHost::kMaxSettleMilliseconds) + "].";
            return false;
        }

        request.settleMilliseconds = milliseconds;
    }

    error.clear();
    return true;
}

// Reads one params element: at least one selector out of id, name and index, and a normalized
// value. Several selectors may be given together; all are recorded, and matching them to a
// parameter is left to the host's resolveParameterOverrides.
bool JobRunner::parsePluginParameterOverride (const juce::var& element, int arrayIndex,
                                              PluginParameterOverride& request, juce::String& error)
{
    const auto atIndex = " at array index " + juce::String (arrayIndex) + ".";
    request = PluginParameterOverride {};
    // Keeps the element's place in the job's array with the request.
    request.arrayOrder = arrayIndex;

    if (! element.isObject())
    {
        error = "Parameter override at array index " + juce::String (arrayIndex) + " is not an object.";
        return false;
    }

    if (! parseSelector (element, "id", arrayIndex, request.hasId, request.id, error)
        || ! parseSelector (element, "name", arrayIndex, request.hasName, request.name, error))
        return false;

    if (const auto* index = findMember (element, "index"))
    {
        request.hasIndex = true;

        if (! parseCanonicalParameterIndex (*index, request.index, error))
        {
            // The shared reader knows nothing of the array, so the element's position is added to
            // its text here.
            error << " Array index " << arrayIndex << ".";
            return false;
        }
    }

    if (! request.hasId && ! request.hasName && ! request.hasIndex)
    {
        error = "Parameter override has no id, name, or index selector" + atIndex;
        return false;
    }

    const auto* value = findMember (element, "value");

    if (value == nullptr)
    {
        error = "Parameter override value is missing" + atIndex;
        return false;
    }

    // Unlike an index, a value must be a JSON number: "0.5" and true are refused.
    if (! (value->isInt() || value->isInt64() || value->isDouble()))
    {
        error = "Parameter override value is not numeric" + atIndex;
        return false;
    }

    const auto number = (double) *value;

    // Both ends are allowed, so 0 and 1 pass and 1.01 fails. Values are refused, not clamped.
    if (! std::isfinite (number) || number < 0.0 || number > 1.0)
    {
        error = "Parameter override value is non-finite or outside [0, 1]" + atIndex;
        return false;
    }

    request.normalizedValue = number;
    error.clear();
    return true;
}
} // namespace orbantis::audio_doctor
