#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace orbantis
{
// The compact paper look of the routing control's source box (SYSTEM AUDIO / AUDIO INPUT) and
// its menu: a rounded box with a cyan hover tint and a thin chevron, a menu ruled like squared
// paper, 23-px items with a cyan highlight and a cyan bar on the ticked item. Owned by the
// routing control and set only on that box. Colours are read from the shared palette when drawn.
class MeterStripAudioSourceLookAndFeel : public juce::LookAndFeel_V4
{
public:
    static constexpr int kItemHeight = 23;

    MeterStripAudioSourceLookAndFeel() = default;
    ~MeterStripAudioSourceLookAndFeel() override = default;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    juce::PopupMenu::Options getOptionsForComboBoxPopupMenu (juce::ComboBox&, juce::Label&) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterStripAudioSourceLookAndFeel)
};
} // namespace orbantis
