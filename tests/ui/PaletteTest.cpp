/*
 * Checks the interface's colour rules: how a theme index becomes palette colours, how data colour
 * maps are stored and interpolated, and which text colour goes on a fill, along with the test for
 * English-like text. The palette is static state in the look-and-feel class, so the tests that
 * apply a theme take a PaletteGuard first and then read the colours back from those statics. Bad
 * indices follow two rules: themes and swatches clamp to the nearest valid entry, while map stops
 * fall back to one fixed set of colours.
 */
#include "UiTestSupport.h"

#include "ui/DataColourMaps.h"
#include "ui/DesktopThemes.h"

namespace orbantis::test
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

// Appends one character per number, so non-ASCII test text does not depend on the encoding of the
// source file. The result is a juce::String, which lets a case join it to a plain literal with +.
juce::String codePoints (std::initializer_list<juce::juce_wchar> characters)
{
    juce::String text;

    for (auto c : characters)
        text += juce::String::charToString (c);

    return text;
}

struct EnglishLikeCase
{
    const char* description;
    juce::String text;
    bool expected;
};

TEST (EnglishLikeText, FollowsTheAsciiAndCjkRules)
{
    // The cases fit one rule: at least one ASCII letter or digit, and no CJK ideograph anywhere.
    // Other non-ASCII characters neither qualify a text nor spoil it, so Greek 0x03A9 plus "1"
    // passes while 0x00E9 alone fails. The last two rows pin the boundary: 0x4DFF is still
    // allowed, 0x4E00 is not.
    const EnglishLikeCase cases[] = {
        { "single ASCII letter", "A", true },
        { "number with unit", "-14 LUFS", true },
        { "digits only", "2048", true },
        { "empty", "", false },
        { "lone em dash", codePoints ({ 0x2014 }), false },
        { "lone accented letter", codePoints ({ 0x00E9 }), false },
        { "punctuation only", "-- / --", false },
        { "Chinese then English", codePoints ({ 0x9891, 0x8C31, ' ' }) + "Spectrum", false },
        { "English then Chinese", "Spectrum " + codePoints ({ 0x9891 }), false },
        { "Greek capital and digit", codePoints ({ 0x03A9 }) + "1", true },
        { "last code point before CJK with letter", codePoints ({ 0x4DFF }) + "a", true },
        { "first CJK ideograph with letter", codePoints ({ 0x4E00 }) + "a", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LookAndFeel::isAsciiEnglishLike (c.text), c.expected) << c.description;
}

//==============================================================================
struct ThemeExpectation
{
    // Passed on unchanged, so it may lie outside the valid range; the colours are then those of
    // the theme it clamps to.
    int index;
    juce::uint32 bgPanel, bgMain, bgPaper, ink, textMuted;
};

TEST (DesktopThemes, WriteTheirFiveColoursAndTheInkTrioOnly)
{
    PaletteGuard guard;
    const ThemeExpectation expectations[] = {
        { 0, 0xFFFFFFFF, 0xFFF4F4F6, 0xFFE8E4DD, 0xFF2A2A35, 0xFF8A8A9D },
        { 1, 0xFFD8E8E4, 0xFFBBD4CE, 0xFF98BBB3, 0xFF15383D, 0xFF527A77 },
        { 3, 0xFF1A2235, 0xFF0F1626, 0xFF263450, 0xFFE6ECF5, 0xFF8EA1BF },
        { 8, 0xFF111E43, 0xFF08132F, 0xFF1A2A5A, 0xFFF5E7A1, 0xFFEF3340 },
        { 15, 0xFFE7E4DE, 0xFFC9CBCF, 0xFFF6F4EF, 0xFF111B2E, 0xFFC9A24D },
        { 16, 0xFFE7E4DE, 0xFFC9CBCF, 0xFFF6F4EF, 0xFF111B2E, 0xFFC9A24D },  // clamps to CADILLAC
        { 99, 0xFFE7E4DE, 0xFFC9CBCF, 0xFFF6F4EF, 0xFF111B2E, 0xFFC9A24D },
        { -1, 0xFFFFFFFF, 0xFFF4F4F6, 0xFFE8E4DD, 0xFF2A2A35, 0xFF8A8A9D },  // clamps to PAPER
    };

    for (const auto& e : expectations)
    {
        // Without this reset a call that wrote nothing could pass: rows 15, 16 and 99 expect the
        // same colours, so the values left by one row would satisfy the next.
        applyDesktopThemeToPalette (7); // start from another theme each time
        applyDesktopThemeToPalette (e.index);
        EXPECT_EQ (LookAndFeel::bgPanel, juce::Colour (e.bgPanel)) << e.index;
        EXPECT_EQ (LookAndFeel::bgMain, juce::Colour (e.bgMain)) << e.index;
        EXPECT_EQ (LookAndFeel::bgPaper, juce::Colour (e.bgPaper)) << e.index;
        EXPECT_EQ (LookAndFeel::ink, juce::Colour (e.ink)) << e.index;
        EXPECT_EQ (LookAndFeel::textMuted, juce::Colour (e.textMuted)) << e.index;
    }
}

TEST (DesktopThemes, EveryThemeKeepsInkTrioTogetherAndAccentsFixed)
{
    PaletteGuard guard;
    // Copied by value before any theme is applied, so later writes to the palette cannot change
    // the reference.
    const std::array<juce::Colour, 7> accents { LookAndFeel::accentPink,   LookAndFeel::accentPurple,
                                                LookAndFeel::accentGreen,  LookAndFeel::accentYellow,
                                                LookAndFeel::accentCyan,   LookAndFeel::accentBlue,
                                                LookAndFeel::accentSoftPink };

    for (int t = 0; t < kNumDesktopThemes; ++t)
    {
        applyDesktopThemeToPalette (t);
        const auto expected = getDesktopThemeColours (t);
        const auto swatch = getDesktopThemeSwatchColours (t);

        // Main text and borders have no theme colours of their own; they must follow ink in every
        // theme.
        EXPECT_EQ (LookAndFeel::textMain, LookAndFeel::ink) << t;
        EXPECT_EQ (LookAndFeel::border, LookAndFeel::ink) << t;
        EXPECT_EQ (LookAndFeel::ink, expected.ink) << t;
        // Swatch order is main, paper, panel, muted text, ink, which differs from the field order
        // of ThemeExpectation.
        EXPECT_EQ (swatch[0], LookAndFeel::bgMain) << t;
        EXPECT_EQ (swatch[1], LookAndFeel::bgPaper) << t;
        EXPECT_EQ (swatch[2], LookAndFeel::bgPanel) << t;
        EXPECT_EQ (swatch[3], LookAndFeel::textMuted) << t;
        EXPECT_EQ (swatch[4], LookAndFeel::ink) << t;

        const std::array<juce::Colour, 7> after { LookAndFeel::accentPink,   LookAndFeel::accentPurple,
                                                  LookAndFeel::accentGreen,  LookAndFeel::accentYellow,
                                                  LookAndFeel::accentCyan,   LookAndFeel::accentBlue,
                                                  LookAndFeel::accentSoftPink };
        EXPECT_EQ (after, accents) << t;
    }

    EXPECT_EQ (getDesktopThemeNames().size(), kNumDesktopThemes);
    EXPECT_EQ (getDesktopThemeNames()[15], "CADILLAC");
}

TEST (DesktopThemes, SwatchOfPaperShowsMainPanelAndInk)
{
    // Literal colours pin the swatch order without going through the live palette, so no theme is
    // applied here.
    const auto swatch = getDesktopThemeSwatchColours (0);
    EXPECT_EQ (swatch[0], juce::Colour (0xFFF4F4F6));
    EXPECT_EQ (swatch[2], juce::Colour (0xFFFFFFFF));
    EXPECT_EQ (swatch[4], juce::Colour (0xFF2A2A35));
}

//==============================================================================
TEST (DataColourMaps, StoredStopByStop)
{
    // Entries are grouped by stop, with 18 maps in each group: index = map + 18 * stop. Stop 2 of
    // map 2 is therefore entry 38, and stop 4 of map 17 is entry 89.
    EXPECT_EQ (dataColourMaps[2], 0xFF050A10u);              // HORIZON stop 0
    EXPECT_EQ (dataColourMaps[2 + 18 * 2], 0xFF1F6576u);     // HORIZON stop 2
    EXPECT_EQ (dataColourMaps[17 + 18 * 4], 0xFFF8F7F2u);    // CROATIA stop 4
    EXPECT_EQ (getDataColourMapNames().size(), kNumDataColourMaps);
    EXPECT_EQ (getDataColourMapNames()[kOriginalColourMapIndex], "ORIGINAL");

    const auto horizon = getDataColourMapSwatchColours (2);
    EXPECT_EQ (horizon[0], juce::Colour (0xFF050A10));
    EXPECT_EQ (horizon[2], juce::Colour (0xFF1F6576));
    EXPECT_EQ (horizon[4], juce::Colour (0xFFEEF1DE));
}

TEST (DataColourMaps, OutOfRangeIndicesReadAsOriginalConstantsWhateverTheTheme)
{
    PaletteGuard guard;
    // The first expected stop equals the ink of theme 0, so a map that read the live ink would
    // pass under that theme and fail under this one.
    applyDesktopThemeToPalette (4); // a theme with a different ink must not leak into the map
    const std::array<juce::Colour, 5> original { juce::Colour (0xFF2A2A35), juce::Colour (0xFF8C52FF),
                                                 juce::Colour (0xFFE6335F), juce::Colour (0xFF00D084),
                                                 juce::Colour (0xFFFFD166) };

    // Index 5 is within the 18 maps yet gives the same constants as the invalid ones; 18 is the
    // first index past the end.
    for (int index : { 5, 18, 99, -1 })
        EXPECT_EQ (getDataColourMapStops (index), original) << index;

    // The swatch clamps instead: past the end shows the last map.
    EXPECT_EQ (getDataColourMapSwatchColours (18), getDataColourMapStops (17));
    // Negative indices clamp to map 0 here, whereas getDataColourMapStops (-1) gives the fixed
    // constants.
    EXPECT_EQ (getDataColourMapSwatchColours (-3), getDataColourMapStops (0));
}

struct PositionCase
{
    // May lie outside 0 to 4, the span of the five stops; lowerStop and fraction describe the
    // position after clamping.
    float position;
    int lowerStop;
    float fraction;
};

TEST (DataColourMaps, PositionsInterpolateBetweenNeighbouringStops)
{
    const auto stops = getDataColourMapStops (3); // VERSE: distinct stops
    // The top end counts as stop 3 with fraction 1, not stop 4 with fraction 0, so that lowerStop
    // + 1 stays a valid index. Position 7 clamps to the same place, and -2 clamps to stop 0.
    const PositionCase cases[] = {
        { 0.0f, 0, 0.0f },  { 1.52f, 1, 0.52f }, { 2.5f, 2, 0.5f },   { 3.12f, 3, 0.12f },
        { 3.99f, 3, 0.99f }, { 4.0f, 3, 1.0f },  { -2.0f, 0, 0.0f },  { 7.0f, 3, 1.0f },
    };

    for (const auto& c : cases)
    {
        const auto lower = stops[static_cast<size_t> (c.lowerStop)];
        const auto upper = stops[static_cast<size_t> (c.lowerStop + 1)];
        // Linear blend of one channel, rounded to the nearest integer: from 100 to 200 at fraction
        // 0.52 gives 152.
        const auto expect = [&] (int a, int b) { return juce::roundToInt (a + (b - a) * c.fraction); };
        const juce::Colour expected (static_cast<juce::uint8> (expect (lower.getRed(), upper.getRed())),
                                     static_cast<juce::uint8> (expect (lower.getGreen(), upper.getGreen())),
                                     static_cast<juce::uint8> (expect (lower.getBlue(), upper.getBlue())),
                                     static_cast<juce::uint8> (255));
        // The tolerance of 1 leaves room for a channel that rounds the other way.
        EXPECT_TRUE (coloursMatch (getDataColourAt (3, c.position), expected, 1)) << "p = " << c.position;
    }

    // No tolerance at the top end: the last stop must come back exactly.
    EXPECT_EQ (getDataColourAt (3, 4.0f), stops[4]);
}

//==============================================================================
TEST (ContrastText, DependsOnPerceivedBrightnessOfTheFill)
{
    EXPECT_NEAR (perceivedBrightness (LookAndFeel::accentPink), 0.48f, 0.01f);
    EXPECT_NEAR (perceivedBrightness (LookAndFeel::accentYellow), 0.85f, 0.01f);
    // White goes on the fill of brightness 0.48 and near-black on the one of 0.85, so the switch
    // lies somewhere between; these cases do not fix the exact threshold.
    EXPECT_EQ (contrastTextColourFor (LookAndFeel::accentPink), juce::Colours::white);
    EXPECT_EQ (contrastTextColourFor (LookAndFeel::accentYellow), juce::Colour (0xFF16151A));
    EXPECT_EQ (contrastTextColourFor (juce::Colours::black), juce::Colours::white);
}

} // namespace
} // namespace orbantis::test
