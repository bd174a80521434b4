/*
 * Turns a snapshot of the catalogue into a tree of menu items, and that tree into a JUCE popup
 * menu. A first pass counts duplicates and entries per manufacturer, a second makes the items and
 * sorts them into manufacturer groups or letter buckets, and groups that are too large are split
 * recursively by the letters of their names. The entries are then grouped again by location. An id
 * is built from the entry's index, so it has a meaning only together with the snapshot the menu
 * was built from.
 */
#include "audio_doctor/workbench/PluginMenuModel.h"

#include <algorithm>
#include <map>

namespace orbantis::audio_doctor
{
namespace
{
// Compared exactly with an entry's location, and listed in this order. An entry with another
// location is missing from the location submenu but still appears under its manufacturer.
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
    // An empty name gives the null character here and so ends up under "#".
    const auto first = juce::CharacterFunctions::toUpperCase (name[0]);
    return first >= 'A' && first <= 'Z' ? juce::String::charToString (first) : juce::String ("#");
}

// A menu item with the name it is grouped by.
struct NamedItem
{
    juce::String name;
    PluginMenuItem item;
};

std::vector<PluginMenuItem> itemsOf (std::vector<NamedItem>& named)
{
    std::vector<PluginMenuItem> items;

    for (auto& n : named)
        items.push_back (std::move (n.item));

    return items;
}

// The items as they are while there are few enough of them for one menu; else in submenus
// by the letters that follow the `known` ones their names share (ignoring letter case),
// titled with those letters as the first name writes them and each split again while it
// is too large. Names that agree as far as they go stay together.
std::vector<PluginMenuItem> splitByNextLetters (std::vector<NamedItem> named, int known)
{
    if ((int) named.size() <= PluginMenuModel::largestMenuBucket)
        return itemsOf (named);

    const auto upperAt = [] (const juce::String& name, int index)
    { return juce::CharacterFunctions::toUpperCase (name[index]); };

    // Moves past all letters that every name shares, so that a split does not yield a lone
    // submenu. If all names begin with "Filter " and differ after it, shared stops at 7 and the
    // groups are formed by the first 8 letters.
    auto shared = known;

    for (;; ++shared)
    {
        const auto& first = named.front().name;

        if (shared >= first.length()
            || ! std::all_of (named.begin(), named.end(), [&] (const NamedItem& n)
                              { return shared < n.name.length() && upperAt (n.name, shared) == upperAt (first, shared); }))
            break;
    }

    std::map<juce::String, std::vector<NamedItem>> groups;

    // A name that ends at the shared length gets a shorter key and so a group of its own, which
    // the map sorts ahead of the longer ones.
    for (auto& n : named)
        groups[n.name.substring (0, shared + 1).toUpperCase()].push_back (std::move (n));

    // One group is left only when all names are equal but for letter case. No further letter can
    // part them, so they stay in one menu even above the limit; recursing here would not end.
    if (groups.size() < 2)
    {
        std::vector<NamedItem> all;

        for (auto& [key, members] : groups)
            for (auto& m : members)
                all.push_back (std::move (m));

        return itemsOf (all);
    }

    std::vector<PluginMenuItem> menu;

    for (auto& [key, members] : groups)
    {
        const auto title = members.front().name.substring (0, shared + 1).trimEnd();
        // Taken before the move: the order in which the arguments below are evaluated is not
        // fixed, so members could already be empty when its size is read there.
        const auto count = members.size();
        menu.push_back (makeSubmenu (countedTitle (title, count), splitByNextLetters (std::move (members), shared + 1)));
    }

    return menu;
}

// The line breaks keep the fields apart, so that "AB" with "C" and "A" with "BC" give different
// keys.
juce::String duplicateKey (const kestrin::plugins::Entry& entry)
{
    return entry.manufacturer + "\n" + entry.name + "\n" + entry.format;
}
} // namespace

std::vector<PluginMenuItem> PluginMenuModel::build (const std::vector<kestrin::plugins::Entry>& snapshot,
                                                    const juce::String& statusText)
{
    // Counted over the whole snapshot first, because the label of an entry and the place of its
    // item depend on entries that may come after it.
    std::map<juce::String, int> duplicates;
    std::map<juce::String, int> manufacturerCounts;

    for (const auto& entry : snapshot)
    {
        ++duplicates[duplicateKey (entry)];
        ++manufacturerCounts[entry.manufacturer];
    }

    // Items per manufacturer, and per letter bucket of the split manufacturers.
    std::map<juce::String, std::vector<PluginMenuItem>> byManufacturer;
    std::map<juce::String, std::map<juce::String, std::vector<NamedItem>>> byBucket;

    for (size_t i = 0; i < snapshot.size(); ++i)
    {
        const auto& entry = snapshot[i];
        auto label = entry.menuLabel();

        if (duplicates[duplicateKey (entry)] >= 2)
            label << "  [" << juce::File (entry.bundlePath).getFileNameWithoutExtension() << " / " << entry.location << "]";

        // Entry ids start above the fixed ids of the other items; the third entry, index 2, gets
        // 1002.
        auto item = makeItem (firstEntryId + (int) i, label);

        // A manufacturer with exactly 30 entries stays one flat list in the snapshot's order; with
        // 31, all of its entries go into letter buckets.
        if (manufacturerCounts[entry.manufacturer] > largestUnsplitManufacturer)
            byBucket[entry.manufacturer][letterBucket (entry.name)].push_back ({ entry.name, std::move (item) });
        else
            byManufacturer[entry.manufacturer].push_back (std::move (item));
    }

    // A single letter bucket (names that all start alike) is not a menu of its own.
    for (auto& [manufacturer, buckets] : byBucket)
    {
        if (buckets.size() == 1)
        {
            byManufacturer[manufacturer] = splitByNextLetters (std::move (buckets.begin()->second), 1);
            continue;
        }

        for (auto& [bucket, items] : buckets)
        {
            const auto title = countedTitle (bucket, items.size());
            byManufacturer[manufacturer].push_back (makeSubmenu (title, splitByNextLetters (std::move (items), 1)));
        }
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
            // A large location lists its items by manufacturer, then by letters.
            std::map<juce::String, std::vector<NamedItem>> itemsByManufacturer;
            size_t count = 0;

            for (size_t i = 0; i < snapshot.size(); ++i)
                if (snapshot[i].location == location)
                {
                    itemsByManufacturer[snapshot[i].manufacturer].push_back ({ snapshot[i].name, makeItem (firstEntryId + (int) i, snapshot[i].menuLabel()) });
                    ++count;
                }

            if (count == 0)
                continue;

            std::vector<PluginMenuItem> items;

            if ((int) count <= largestMenuBucket)
            {
                // Collecting by manufacturer has changed the order of the items. Ids rise with the
                // index, so sorting by id brings back the snapshot's order.
                std::vector<std::pair<int, PluginMenuItem>> inOrder;

                for (auto& [manufacturer, named] : itemsByManufacturer)
                    for (auto& n : named)
                        inOrder.emplace_back (n.item.id, std::move (n.item));

                std::sort (inOrder.begin(), inOrder.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

                for (auto& [id, item] : inOrder)
                    items.push_back (std::move (item));
            }
            else
            {
                // Nothing is known yet about the names within a manufacturer, so the split starts
                // at letter 0; a manufacturer with up to 30 entries here stays a flat submenu.
                for (auto& [manufacturer, named] : itemsByManufacturer)
                {
                    const auto title = countedTitle (manufacturer, named.size());
                    items.push_back (makeSubmenu (title, splitByNextLetters (std::move (named), 0)));
                }
            }

            locations.push_back (makeSubmenu (countedTitle (location, count), std::move (items)));
        }

        menu.push_back (makeSubmenu ("By Format / Location", std::move (locations)));
    }

    // Added for an empty snapshot as well, so that Rescan and Browse can be reached before there
    // are any entries.
    menu.push_back ({ PluginMenuItem::Kind::separator, 0, {}, true, {} });
    menu.push_back (makeHeader (statusText));
    menu.push_back (makeItem (rescanId, "Rescan Plugins"));
    menu.push_back (makeItem (browseId, "Browse..."));
    return menu;
}

// Recursive: a submenu's children are converted before it is added, and the items keep their ids
// at every depth.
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
