#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace kestrin::plugins
{
// One effect published by the plug-in catalogue, as the workbench's plug-in menus show it:
// grouped by manufacturer and by location, labelled with menuLabel(), and loaded from its
// description.
struct Entry
{
    // The manufacturer group of effects that declare none.
    static const juce::String undeclaredManufacturer;

    juce::String name;
    juce::String format;        // "LV2" or "VST3", after the bundle's kind
    juce::String location;      // "User LV2", "System VST3", ...
    juce::String manufacturer;  // trimmed and merged (see makeEntry)
    juce::String bundlePath;    // the bundle's full path
    juce::PluginDescription description;

    // The name, "  -  " and the format.
    juce::String menuLabel() const;

    // The entry of one effect of a bundle. The manufacturer is the description's, trimmed;
    // "Waves" and "Waves Audio" in any letter case become "Waves Audio", and an empty one
    // undeclaredManufacturer. home: the user's home folder, which decides "User"/"System".
    static Entry makeEntry (const juce::File& bundle, const juce::PluginDescription& description,
                            const juce::File& home);

    // The manufacturer group of a declared manufacturer name.
    static juce::String manufacturerGroup (const juce::String& manufacturerName);

    // Entry order: manufacturer ignoring case, then name in natural order ignoring case,
    // then format and bundle path exactly.
    static bool comesBefore (const Entry& a, const Entry& b);
};
} // namespace kestrin::plugins
