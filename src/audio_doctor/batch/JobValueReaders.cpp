// The job format's one rule for reading values, and the loose names of the six sources.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

namespace orbantis::audio_doctor
{
namespace
{
// The value of the key when the parent is a JSON object that holds it with a value other
// than null (an array has no dynamic object, so it holds no keys).
const juce::var* findValue (const juce::var& parent, const juce::String& key)
{
    auto* object = parent.getDynamicObject();

    if (object == nullptr)
        return nullptr;

    auto* value = object->getProperties().getVarPointer (key);

    // The pointer leads into the parent's own property set, so it holds only while that object
    // lives and its keys stay unchanged.
    if (value == nullptr || value->isVoid() || value->isUndefined())
        return nullptr;

    return value;
}

// A loose name must be written in lower case without blanks, underscores or hyphens, the form
// normaliseSourceId compares; any other spelling would never match.
struct SourceName
{
    const char* loose;
    const char* id;
};

constexpr SourceName kSourceNames[] = {
    { "dry", "dryA" },     { "drya", "dryA" },    { "dryb", "dryB" },    { "dryc", "dryC" },
    { "weta", "wetA" },    { "plugina", "wetA" }, { "wetb", "wetB" },    { "pluginb", "wetB" },
    { "wetc", "wetC" },    { "pluginc", "wetC" },
};

struct SourceLabel
{
    const char* id;
    const char* label;
};

// Doubles as the list of known ids for isKnownSourceId, so a source missing here counts as unknown
// even if kSourceNames maps to it.
constexpr SourceLabel kSourceLabels[] = {
    { "dryA", "DRY A" }, { "dryB", "DRY B" }, { "dryC", "DRY C" },
    { "wetA", "WET A" }, { "wetB", "WET B" }, { "wetC", "WET C" },
};
} // namespace

// The default stands in for a missing or null key only: a text that is no number converts to 0,
// not to the default.
double JobRunner::getDouble (const juce::var& parent, const juce::String& key, double defaultValue)
{
    const auto* value = findValue (parent, key);
    return value != nullptr ? static_cast<double> (*value) : defaultValue;
}

juce::String JobRunner::getString (const juce::var& parent, const juce::String& key, const juce::String& defaultValue)
{
    const auto* value = findValue (parent, key);
    return value != nullptr ? value->toString() : defaultValue;
}

bool JobRunner::getBool (const juce::var& parent, const juce::String& key, bool defaultValue)
{
    const auto* value = findValue (parent, key);
    return value != nullptr ? static_cast<bool> (*value) : defaultValue;
}

// Hands back a value of any type, not just an object; void means missing or null.
juce::var JobRunner::getObject (const juce::var& parent, const juce::String& key)
{
    const auto* value = findValue (parent, key);
    return value != nullptr ? *value : juce::var();
}

// " Plugin_A " becomes "plugina" and gives "wetA". An id passed in again comes out the same.
juce::String JobRunner::normaliseSourceId (const juce::String& text)
{
    const auto stripped = text.trim().removeCharacters (" _-").toLowerCase();

    for (const auto& name : kSourceNames)
        if (stripped == name.loose)
            return name.id;

    // An unknown name comes back stripped and in lower case ("Foo-1" gives "foo1"), not as an
    // empty text.
    return stripped;
}

bool JobRunner::isKnownSourceId (const juce::String& text)
{
    const auto id = normaliseSourceId (text);

    for (const auto& source : kSourceLabels)
        if (id == source.id)
            return true;

    return false;
}

juce::String JobRunner::labelForSourceId (const juce::String& text)
{
    const auto id = normaliseSourceId (text);

    for (const auto& source : kSourceLabels)
        if (id == source.id)
            return source.label;

    // The caller's own spelling, not the stripped id.
    return text;
}

// The slot keeps ownership. Null means either an unknown name or a slot with no asset.
const Asset* JobRunner::getAssetById (const juce::String& id) const
{
    const auto normalised = normaliseSourceId (id);
    const std::pair<const char*, const std::unique_ptr<Asset>*> assets[] = {
        { "dryA", &dryA }, { "dryB", &dryB }, { "dryC", &dryC }, { "wetA", &wetA }, { "wetB", &wetB }, { "wetC", &wetC },
    };

    for (const auto& [slotId, asset] : assets)
        if (normalised == slotId)
            return asset->get();

    return nullptr;
}
} // namespace orbantis::audio_doctor
