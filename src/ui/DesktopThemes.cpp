/*
 * Supplies the colours of a desktop theme and writes them into the static palette of
 * OrbantisLookAndFeel. Swatches and the palette both get their colours from the same clamped
 * lookup, so a preview shows what applying the theme sets. Theme 0 comes from the palette's start
 * values, the others from the table. The brightness functions stand apart from the themes and
 * choose a readable text colour for a given fill.
 */
#include "ui/DesktopThemes.h"

#include "ui/OrbantisLookAndFeel.h"

#include <cmath>

namespace orbantis
{
// Theme 5 ("FERRARI") reads entry 4 of each column, so its bgPanel is 0xFF9F101C.
const DesktopThemeTable desktopThemePalettes {
    // bgPanel
    { 0xFFD8E8E4, 0xFFD45C42, 0xFF1A2235, 0xFF101114, 0xFF9F101C, 0xFFFF8700, 0xFF91D6CC, 0xFF111E43,
      0xFF075C4B, 0xFF0A5ED7, 0xFF16458E, 0xFFE9EAEC, 0xFFB7B7BC, 0xFFF4F5F3, 0xFFE7E4DE },
    // bgMain
    { 0xFFBBD4CE, 0xFFB94736, 0xFF0F1626, 0xFF07080A, 0xFF700D16, 0xFFD96000, 0xFFC5E7E0, 0xFF08132F,
      0xFF034638, 0xFF063B8C, 0xFF0C2B5E, 0xFFD0D2D6, 0xFF8A8B90, 0xFFCDD8EC, 0xFFC9CBCF },
    // bgPaper
    { 0xFF98BBB3, 0xFF91382F, 0xFF263450, 0xFF211A20, 0xFFC91B2A, 0xFFFFB44A, 0xFFEDF7F4, 0xFF1A2A5A,
      0xFF0B715D, 0xFF2D85EF, 0xFF2C64BA, 0xFFF7F7F7, 0xFFDADADD, 0xFFFDFDFB, 0xFFF6F4EF },
    // ink
    { 0xFF15383D, 0xFFFFE0A6, 0xFFE6ECF5, 0xFFF1EBEF, 0xFFF9F3EC, 0xFF20150C, 0xFF122423, 0xFFF5E7A1,
      0xFFF2EEE6, 0xFFF5F7FC, 0xFFF9F2F7, 0xFF161A20, 0xFF111214, 0xFF162A55, 0xFF111B2E },
    // textMuted
    { 0xFF527A77, 0xFFF2AD70, 0xFF8EA1BF, 0xFF9C8E97, 0xFFF4C542, 0xFF344259, 0xFF007A70, 0xFFEF3340,
      0xFFC7D300, 0xFF91BCF4, 0xFFEF87BE, 0xFFB11226, 0xFFD30D24, 0xFF3671C9, 0xFFC9A24D },
};

const juce::StringArray& getDesktopThemeNames()
{
    // Has one entry more than the table's columns, because "PAPER" is named here but not stored
    // there.
    static const juce::StringArray names { "PAPER",    "CALADAN", "ARRAKIS", "ORBIT",        "GOTHAM",   "FERRARI",
                                           "MCLAREN",  "MERCEDES", "RED BULL", "ASTON MARTIN", "WILLIAMS", "ALPINE",
                                           "HAAS",     "AUDI",    "RACING BULLS", "CADILLAC" };
    return names;
}

DesktopThemeColours getDesktopThemeColours (int themeIndex)
{
    const auto t = juce::jlimit (0, kNumDesktopThemes - 1, themeIndex);

    // Applying a theme overwrites the live palette but not these start values, so theme 0 can be
    // restored after any other. Returning here also keeps t - 1 below from going negative.
    if (t == 0)
        return { juce::Colour (OrbantisLookAndFeel::kStartBgPanel), juce::Colour (OrbantisLookAndFeel::kStartBgMain),
                 juce::Colour (OrbantisLookAndFeel::kStartBgPaper), juce::Colour (OrbantisLookAndFeel::kStartInk),
                 juce::Colour (OrbantisLookAndFeel::kStartTextMuted) };

    const auto row = static_cast<size_t> (t - 1);
    const auto& table = desktopThemePalettes;
    return { juce::Colour (table.bgPanel[row]), juce::Colour (table.bgMain[row]), juce::Colour (table.bgPaper[row]),
             juce::Colour (table.ink[row]), juce::Colour (table.textMuted[row]) };
}

std::array<juce::Colour, 5> getDesktopThemeSwatchColours (int themeIndex)
{
    const auto c = getDesktopThemeColours (themeIndex);
    // The order is the one the swatches are shown in, not that of the struct's members.
    return { c.bgMain, c.bgPaper, c.bgPanel, c.textMuted, c.ink };
}

void applyDesktopThemeToPalette (int themeIndex)
{
    const auto c = getDesktopThemeColours (themeIndex);
    OrbantisLookAndFeel::bgPanel = c.bgPanel;
    OrbantisLookAndFeel::bgMain = c.bgMain;
    OrbantisLookAndFeel::bgPaper = c.bgPaper;
    OrbantisLookAndFeel::textMuted = c.textMuted;
    OrbantisLookAndFeel::ink = c.ink;
    // Text and borders have no colours of their own in a theme, so they must follow the ink
    // whenever it changes.
    OrbantisLookAndFeel::textMain = c.ink;
    OrbantisLookAndFeel::border = c.ink;
}

float perceivedBrightness (juce::Colour colour)
{
    const auto r = colour.getFloatRed();
    const auto g = colour.getFloatGreen();
    const auto b = colour.getFloatBlue();
    // The weights add up to 1, so white gives 1 and black 0. Alpha is ignored.
    return std::sqrt (0.241f * r * r + 0.691f * g * g + 0.068f * b * b);
}

juce::Colour contrastTextColourFor (juce::Colour fill)
{
    constexpr float kBrightFillThreshold = 0.58f;
    // Pure green has brightness sqrt(0.691), about 0.83, and gets the dark text; pure red has
    // sqrt(0.241), about 0.49, and gets white.
    return perceivedBrightness (fill) > kBrightFillThreshold ? juce::Colour (0xFF16151A) : juce::Colours::white;
}
} // namespace orbantis
