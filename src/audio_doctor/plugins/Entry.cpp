/*
 * Builds the menu entries of catalogued effects, merges their manufacturer names and defines their
 * order. makeEntry settles the manufacturer group once, so comesBefore compares merged names and
 * keeps each group together.
 */
#include "audio_doctor/plugins/Entry.h"

namespace kestrin::plugins
{
const juce::String Entry::undeclaredManufacturer = juce::String::fromUTF8 ("\xe6\x9c\xaa\xe5\xa3\xb0\xe6\x98\x8e\xe5\x8e\x82\xe7\x89\x8c");

juce::String Entry::menuLabel() const
{
    return name + "  -  " + format;
}

juce::String Entry::manufacturerGroup (const juce::String& manufacturerName)
{
    const auto trimmed = manufacturerName.trim();

    // Tested after trimming, so a name of spaces alone also counts as undeclared.
    if (trimmed.isEmpty())
        return undeclaredManufacturer;

    if (trimmed.equalsIgnoreCase ("Waves") || trimmed.equalsIgnoreCase ("Waves Audio"))
        return "Waves Audio";

    return trimmed;
}

Entry Entry::makeEntry (const juce::File& bundle, const juce::PluginDescription& description, const juce::File& home)
{
    Entry entry;
    entry.name = description.name;
    // Taken from the bundle's extension, not from the description: anything but .lv2 counts as
    // VST3.
    entry.format = bundle.hasFileExtension (".lv2") ? "LV2" : "VST3";
    entry.location = (bundle.isAChildOf (home) ? "User " : "System ") + entry.format;
    entry.manufacturer = manufacturerGroup (description.manufacturerName);
    entry.bundlePath = bundle.getFullPathName();
    entry.description = description;
    return entry;
}

bool Entry::comesBefore (const Entry& a, const Entry& b)
{
    if (const auto byManufacturer = a.manufacturer.compareIgnoreCase (b.manufacturer); byManufacturer != 0)
        return byManufacturer < 0;

    // Natural order compares runs of digits as numbers: "Delay 2" comes before "Delay 10".
    if (const auto byName = a.name.compareNatural (b.name, false); byName != 0)
        return byName < 0;

    if (const auto byFormat = a.format.compare (b.format); byFormat != 0)
        return byFormat < 0;

    // Decides between copies of one effect in two folders, which tie on everything above.
    return a.bundlePath.compare (b.bundlePath) < 0;
}
} // namespace kestrin::plugins
