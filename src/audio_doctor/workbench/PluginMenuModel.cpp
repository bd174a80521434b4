#include "audio_doctor/workbench/PluginMenuModel.h"

#include <map>

namespace orbantis::audio_doctor
{
namespace
{
const juce::StringArray kLocationGroups { "User VST3", "System VST3", "User LV2", "System LV2" };

PluginMenuItem makeItem (int id, const juce::String& text)
{
    return { PluginMenuItem::Kind::item, id, text, true, {} };
}

PluginMenuItem makeSubmenu (const juce::String& title, std::vector<PluginMenuItem> children)
{
    return { PluginMenuItem::Kind::submenu, 0, title, true, std::move (children) };
}

PluginMenuItem makeHeader (const juce::String& text)
{
    return { PluginMenuItem::Kind::header, 0, text, true, {} };
}

juce::String countedTitle (const juce::String& title, size_t count)
{
    return title + " (" + juce::String ((int) count) + ")";
}

// "A" … "Z" for a name that starts with a Latin letter (upper-cased), "#" otherwise.
juce::String letterBucket (const juce::String& name)
{
    const auto first = juce::CharacterFunctions::toUpperCase (name[0]);
    return first >= 'A' && first <= 'Z' ? juce::String::charToString (first) : juce::String ("#");
}

juce::String duplicateKey (const kestrin::plugins::Entry& entry)
{
    return entry.manufacturer + "\n" + entry.name + "\n" + entry.format;
}
} // namespace

std::vector<PluginMenuItem> PluginMenuModel::build (const std::vector<kestrin::plugins::Entry>& snapshot,
                                                    const juce::String& statusText)
{
    std::map<juce::String, int> duplicates;
    std::map<juce::String, int> manufacturerCounts;

    for (const auto& entry : snapshot)
    {
        ++duplicates[duplicateKey (entry)];
        ++manufacturerCounts[entry.manufacturer];
    }

    // Items per manufacturer, and per letter bucket of the split manufacturers.
    std::map<juce::String, std::vector<PluginMenuItem>> byManufacturer;
    std::map<juce::String, std::map<juce::String, std::vector<PluginMenuItem>>> byBucket;

    for (size_t i = 0; i < snapshot.size(); ++i)
    {
        const auto& entry = snapshot[i];
        auto label = entry.menuLabel();

        if (duplicates[duplicateKey (entry)] >= 2)
            label << "  [" << juce::File (entry.bundlePath).getFileNameWithoutExtension() << " / " << entry.location << "]";

        auto item = makeItem (firstEntryId + (int) i, label);

        if (manufacturerCounts[entry.manufacturer] > largestUnsplitManufacturer)
            byBucket[entry.manufacturer][letterBucket (entry.name)].push_back (std::move (item));
        else
            byManufacturer[entry.manufacturer].push_back (std::move (item));
    }

    for (auto& [manufacturer, buckets] : byBucket)
        for (auto& [bucket, items] : buckets)
        {
            const auto title = countedTitle (bucket, items.size());
            byManufacturer[manufacturer].push_back (makeSubmenu (title, std::move (items)));
        }

    std::vector<PluginMenuItem> menu { makeHeader ("Plug-ins by Manufacturer") };

    for (auto& [manufacturer, items] : byManufacturer)
        menu.push_back (makeSubmenu (countedTitle (manufacturer, (size_t) manufacturerCounts[manufacturer]), std::move (items)));

    if (snapshot.empty())
    {
        menu.push_back ({ PluginMenuItem::Kind::item, indexingId, "Indexing plug-in metadata...", false, {} });
    }
    else
    {
        std::vector<PluginMenuItem> locations;

        for (const auto& location : kLocationGroups)
        {
            std::vector<PluginMenuItem> items;

            for (size_t i = 0; i < snapshot.size(); ++i)
                if (snapshot[i].location == location)
                    items.push_back (makeItem (firstEntryId + (int) i, snapshot[i].menuLabel()));

            if (! items.empty())
            {
                const auto title = countedTitle (location, items.size());
                locations.push_back (makeSubmenu (title, std::move (items)));
            }
        }

        menu.push_back (makeSubmenu ("By Format / Location", std::move (locations)));
    }

    menu.push_back ({ PluginMenuItem::Kind::separator, 0, {}, true, {} });
    menu.push_back (makeHeader (statusText));
    menu.push_back (makeItem (rescanId, "Rescan Plugins"));
    menu.push_back (makeItem (browseId, "Browse..."));
    return menu;
}

juce::PopupMenu PluginMenuModel::toPopupMenu (const std::vector<PluginMenuItem>& items)
{
    juce::PopupMenu menu;

    for (const auto& item : items)
    {
        switch (item.kind)
        {
            case PluginMenuItem::Kind::header:    menu.addSectionHeader (item.text); break;
            case PluginMenuItem::Kind::separator: menu.addSeparator(); break;
            case PluginMenuItem::Kind::item:      menu.addItem (item.id, item.text, item.enabled); break;
            case PluginMenuItem::Kind::submenu:   menu.addSubMenu (item.text, toPopupMenu (item.children), item.enabled); break;
        }
    }

    return menu;
}
} // namespace orbantis::audio_doctor
