/*
 * Paints a combo box and its popup menu from the shared palette, keeping no state between calls.
 * For the closed box, positionComboBoxText lays out the label and drawComboBox puts the chevron in
 * the strip left free beside it. For the open menu, the options set its width limits and initial
 * item, getIdealPopupMenuItemSize sizes the rows, and the background goes beneath the items.
 * Measuring and drawing share getPopupMenuFont, and the rows and background rules share
 * kItemHeight, so a change to either reaches both sides.
 */
#include "ui/MeterStripAudioSourceLookAndFeel.h"

#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"

namespace orbantis
{
namespace
{
// Replaces the colour's own alpha instead of scaling it. The cast selects the byte overload of
// withAlpha; the float overload expects 0 to 1.
juce::Colour alpha (juce::Colour colour, int alphaByte)
{
    return colour.withAlpha (static_cast<juce::uint8> (alphaByte));
}

constexpr int kMinimumMenuWidth = 180;
constexpr int kMaximumMenuWidth = 260;
} // namespace

juce::Font MeterStripAudioSourceLookAndFeel::getPopupMenuFont()
{
    return juce::Font (10.0f, juce::Font::bold);
}

juce::Font MeterStripAudioSourceLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return juce::Font (10.0f, juce::Font::bold);
}

void MeterStripAudioSourceLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // Leaves 22 px free on the right for the chevron: in a box 120 px wide the label ends at 98
    // and the chevron starts at 103.5. The jmax calls keep a tiny box from giving a negative size.
    label.setBounds (8, 1, juce::jmax (box.getWidth(), 30) - 30, juce::jmax (box.getHeight(), 2) - 2);
    const auto font = getComboBoxFont (box);

    if (label.getFont() != font)
        label.setFont (font);

    label.setJustificationType (juce::Justification::centredLeft);
}

void MeterStripAudioSourceLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown,
                                                     int, int, int, int, juce::ComboBox& box)
{
    // Passing true counts the child components as well, so the box stays lit while the pointer is
    // over its label.
    const bool active = isButtonDown || box.isMouseOver (true);
    // The half-pixel inset centres the 1 px outline on pixel centres, so it stays sharp and inside
    // the bounds.
    const juce::Rectangle<float> r (0.5f, 0.5f, static_cast<float> (juce::jmax (width - 1, 0)),
                                    static_cast<float> (juce::jmax (height - 1, 0)));
    const auto cyan = OrbantisLookAndFeel::accentCyan;

    g.setColour (alpha (OrbantisLookAndFeel::bgPanel, 0xF0));
    g.fillRoundedRectangle (r, 3.0f);

    if (active)
    {
        g.setColour (alpha (cyan, isButtonDown ? 0x24 : 0x14));
        g.fillRoundedRectangle (r, 3.0f);
    }

    g.setColour (active ? alpha (cyan, 0x85) : alpha (OrbantisLookAndFeel::ink, 0x2E));
    g.drawRoundedRectangle (r, 3.0f, 1.0f);

    const auto w = static_cast<float> (width);
    const auto midY = static_cast<float> (height) / 2.0f;
    juce::Path chevron;
    chevron.startNewSubPath (w - 16.5f, midY - 1.5f);
    chevron.lineTo (w - 13.0f, midY + 2.0f);
    chevron.lineTo (w - 9.5f, midY - 1.5f);

    // isEnabled() is false as well when any parent is disabled.
    g.setColour (alpha (active ? cyan : OrbantisLookAndFeel::textMuted, box.isEnabled() ? 0xEB : 0x57));
    g.strokePath (chevron, juce::PathStrokeType (1.25f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

juce::PopupMenu::Options MeterStripAudioSourceLookAndFeel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box,
                                                                                          juce::Label&)
{
    // The box's width is only a starting point for the menu: a 120 px box still gets a 180 px
    // menu, and a 300 px box asks for 260.
    return juce::PopupMenu::Options()
        .withTargetComponent (&box)
        .withItemThatMustBeVisible (box.getSelectedId())
        .withInitiallySelectedItem (box.getSelectedId())
        .withMinimumWidth (juce::jlimit (kMinimumMenuWidth, kMaximumMenuWidth, box.getWidth()))
        .withMaximumNumColumns (1)
        .withStandardItemHeight (kItemHeight);
}

void MeterStripAudioSourceLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                                                  int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        idealWidth = 80;
        idealHeight = 7;
        return;
    }

    idealHeight = kItemHeight;
    // The 34 px cover the 24 px that drawPopupMenuItem takes from a ticked row (3 + 3 inset, 7 + 7
    // text margin, 4 bar) and leave 10 spare. Text 100 px wide gives 134, raised to 160; text 250
    // px wide gives 284, cut to 260, and is then drawn with an ellipsis.
    idealWidth = juce::jlimit (160, kMaximumMenuWidth,
                               juce::roundToInt (getPopupMenuFont().getStringWidthFloat (text) + 34.0f));
}

void MeterStripAudioSourceLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Faint rules between the rows only: lines across them would run through the texts.
    g.fillAll (OrbantisLookAndFeel::bgPaper);
    g.setColour (alpha (OrbantisLookAndFeel::ink, 0x09));

    // Steps by the ordinary item height from the menu's top edge; a separator is 7 px high, so it
    // would shift the rows below it against these rules.
    for (int y = 0; y < height; y += kItemHeight)
        g.fillRect (0, y, width, 1);

    g.setColour (alpha (OrbantisLookAndFeel::ink, 0x38));
    g.drawRect (0, 0, width, height, 1);
}

void MeterStripAudioSourceLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                          bool isSeparator, bool isActive, bool isHighlighted,
                                                          bool isTicked, bool, const juce::String& text,
                                                          const juce::String&, const juce::Drawable*,
                                                          const juce::Colour*)
{
    const auto cyan = OrbantisLookAndFeel::accentCyan;

    if (isSeparator)
    {
        const auto left = area.getX() + 9;
        const auto right = area.getRight() - 9;

        if (left < right)
        {
            g.setColour (alpha (OrbantisLookAndFeel::ink, 0x24));
            g.fillRect (left, area.getY() + area.getHeight() / 2, right - left, 1);
        }

        return;
    }

    const juce::Rectangle<int> r (area.getX() + 3, area.getY() + 1, juce::jmax (area.getWidth() - 6, 0),
                                  juce::jmax (area.getHeight() - 2, 0));
    // An item that cannot be chosen does not light up under the pointer, though it keeps its tick
    // wash and bar.
    const bool lit = isActive && isHighlighted;
    auto textX = r.getX();
    auto textWidth = r.getWidth();

    // What the text stands on: the menu's paper, washed with cyan on the lit or ticked row.
    auto backdrop = OrbantisLookAndFeel::bgPaper;

    if (lit || isTicked)
    {
        g.setColour (alpha (cyan, lit ? 0x1C : 0x0E));
        g.fillRoundedRectangle (r.toFloat(), 2.5f);
        backdrop = backdrop.overlaidWith (alpha (cyan, lit ? 0x1C : 0x0E));
    }

    if (isTicked)
    {
        // In a 23 px row the bar runs from 5 to 18 px below the row's top; rows of 10 px or less
        // get zero height instead of a negative one. The text then moves right by the bar's width,
        // so ticked text starts 4 px further in.
        const auto barWidth = juce::jmin (r.getWidth(), 4);
        g.setColour (alpha (cyan, 0xEB));
        g.fillRoundedRectangle (juce::Rectangle<int> (r.getX(), area.getY() + 5, barWidth,
                                                      juce::jmax (area.getHeight() - 2, 8) - 8)
                                    .toFloat(),
                                1.5f);
        textX += barWidth;
        textWidth -= barWidth;
    }

    // Muted beside the lit row, yet read as its small glyphs come out; an item that cannot be
    // chosen fades.
    const auto font = getPopupMenuFont();
    const auto colour = withDrawnContrastAgainst (lit ? OrbantisLookAndFeel::textMain : OrbantisLookAndFeel::textMuted, backdrop,
                                                  font, text);
    g.setFont (font);
    // The fade comes after the contrast adjustment, so an unavailable item ends up fainter than
    // the contrast that was worked out for it.
    g.setColour (alpha (colour, isActive ? 255 : 89));
    g.drawText (text, juce::Rectangle<int> (textX + 7, r.getY(), juce::jmax (textWidth - 14, 0), r.getHeight()),
                juce::Justification::centredLeft, true);
}
} // namespace orbantis
