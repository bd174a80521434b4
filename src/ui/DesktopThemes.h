#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace orbantis
{
inline constexpr int kNumDesktopThemes = 16;

// The five palette colours a desktop theme replaces (the ink also goes into textMain and border).
struct DesktopThemeColours
{
    juce::Colour bgPanel, bgMain, bgPaper, ink, textMuted;
};

// The stored themes 1..15, colour by colour: theme t sits at entry t - 1 of each column.
// Theme 0 ("PAPER") is the palette's own start values and is not stored here.
struct DesktopThemeTable
{
    std::array<juce::uint32, kNumDesktopThemes - 1> bgPanel, bgMain, bgPaper, ink, textMuted;
};

extern const DesktopThemeTable desktopThemePalettes;

// The THEME grid's texts, in index order.
const juce::StringArray& getDesktopThemeNames();

// The colours of theme t, t clamped to 0..15.
DesktopThemeColours getDesktopThemeColours (int themeIndex);

// Swatch colours for the THEME grid: bgMain, bgPaper, bgPanel, textMuted, ink (t clamped).
std::array<juce::Colour, 5> getDesktopThemeSwatchColours (int themeIndex);

// Writes theme t (clamped) into the shared palette: bgPanel, bgMain, bgPaper, textMuted and the
// ink trio (ink, textMain, border). The accents are left alone. The caller then refreshes the
// standard colours of its look-and-feel and repaints.
void applyDesktopThemeToPalette (int themeIndex);

// Perceived brightness sqrt(0.241 R^2 + 0.691 G^2 + 0.068 B^2), channels as fractions of 255.
float perceivedBrightness (juce::Colour colour);

// Text colour on a filled accent: FF16151A when the fill's brightness is above 0.58, else white.
juce::Colour contrastTextColourFor (juce::Colour fill);
} // namespace orbantis
