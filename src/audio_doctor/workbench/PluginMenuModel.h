#pragma once

#include "audio_doctor/plugins/Entry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace orbantis::audio_doctor
{
// The workbench's plug-in menu as plain data: every catalogued effect grouped by
// manufacturer (large manufacturers split by first letter, large letters by the next ones)
// and by format and location, the
// catalogue's status, Rescan and Browse. Built apart from juce::PopupMenu so that its ids,
// titles and order can be read; toPopupMenu turns it into the menu the workbench shows.
struct PluginMenuItem
{
    enum class Kind
    {
        header,
        item,
        separator,
        submenu
    };

    Kind kind = Kind::item;
    int id = 0;
    juce::String text;
    bool enabled = true;
    std::vector<PluginMenuItem> children;
};

class PluginMenuModel
{
public:
    static constexpr int browseId = 1;
    static constexpr int rescanId = 2;
    static constexpr int indexingId = 10;
    static constexpr int firstEntryId = 1000;
    // The most entries one menu lists: a manufacturer with more is split into letter
    // submenus, a letter (or a location) with more by the next letters (by manufacturer first).
    static constexpr int largestMenuBucket = 30;
    static constexpr int largestUnsplitManufacturer = largestMenuBucket;

    // The menu over a snapshot of the catalogue's entries; entry i has the id 1000 + i.
    static std::vector<PluginMenuItem> build (const std::vector<kestrin::plugins::Entry>& snapshot,
                                              const juce::String& statusText);

    static juce::PopupMenu toPopupMenu (const std::vector<PluginMenuItem>& items);
};
} // namespace orbantis::audio_doctor
