#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbantis::test
{
// A popup menu as text, one line per item: "<id> <text>", with " [disabled]" and " [ticked]"
// where they apply; "---" for a separator; "== <text>" for a section header; a sub-menu as
// "> <name>" followed by its items indented by two.
inline juce::StringArray describeMenu (const juce::PopupMenu& menu, const juce::String& indent = {})
{
    juce::StringArray lines;

    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
    {
        const auto& item = items.getItem();

        if (item.isSeparator)
            lines.add (indent + "---");
        else if (item.isSectionHeader)
            lines.add (indent + "== " + item.text);
        else if (item.subMenu != nullptr)
        {
            lines.add (indent + "> " + item.text);
            lines.addArray (describeMenu (*item.subMenu, indent + "  "));
        }
        else
            lines.add (indent + juce::String (item.itemID) + " " + item.text + (item.isEnabled ? "" : " [disabled]")
                       + (item.isTicked ? " [ticked]" : ""));
    }

    return lines;
}
} // namespace orbantis::test
