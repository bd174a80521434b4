/*
 * Draws title bars, popup menus, buttons and other widgets into off-screen images through one
 * look-and-feel object and checks the result pixel by pixel, along with the fonts and standard
 * colours it hands out. The palette and the title bar flags are static members of the
 * look-and-feel class, so a test sets them first and paints afterwards; nothing is passed along
 * with the paint call. Expected colours are either literals, for looks with a fixed colour, or
 * read from the palette at the time of the check, for parts that follow the theme. Some pictures
 * are also saved as artefacts for viewing.
 */
#include "UiTestSupport.h"

#include "ui/DesktopThemes.h"
#include "platform/FallbackTypeface.h"
#include "ui/PaperCloseButton.h"

namespace orbantis::test
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

// Replaces the alpha and keeps the colour, so 0x26 gives 38/255, about 15 %. The cast picks JUCE's
// byte overload: a plain int would be ambiguous between that and the float one, which takes 0 to
// 1.
juce::Colour withAlphaByte (juce::Colour colour, int alpha)
{
    return colour.withAlpha (static_cast<juce::uint8> (alpha));
}

class LookAndFeelTest : public PaintingTest
{
};

TEST_F (LookAndFeelTest, StandardColoursFollowTheThemeAfterRefresh)
{
    // The palette has to change before the refresh: JUCE's colour ids hold stored copies of
    // colours, so findColour() sees a new palette only once the ids have been set again.
    applyDesktopThemeToPalette (3); // ORBIT: dark panel, light ink
    lookAndFeel->refreshStandardColours();

    // Written out as literals and not read back from the palette, so a wrong theme value fails
    // here as well as a wrong mapping.
    const auto ink = juce::Colour (0xFFE6ECF5);
    const auto panel = juce::Colour (0xFF1A2235);
    const auto main = juce::Colour (0xFF0F1626);
    const auto paper = juce::Colour (0xFF263450);
    const auto muted = juce::Colour (0xFF8EA1BF);

    // Each id with the palette role it must carry. Tints are the ink at reduced alpha: 0x14 is
    // about 8 %, 0x26 15 %, 0x33 20 %, 0x4C 30 % and 0x59 35 %. Labels and lists have a fully
    // transparent background, so what lies behind them shows through.
    const std::pair<int, juce::Colour> expectations[] = {
        { juce::ResizableWindow::backgroundColourId, panel },
        { juce::TextButton::buttonColourId, panel },
        { juce::TextButton::buttonOnColourId, ink },
        { juce::TextButton::textColourOffId, ink },
        { juce::TextButton::textColourOnId, panel },
        { juce::ComboBox::backgroundColourId, paper },
        { juce::ComboBox::textColourId, ink },
        { juce::ComboBox::outlineColourId, ink },
        { juce::ComboBox::arrowColourId, ink },
        { juce::Label::textColourId, ink },
        { juce::Label::backgroundColourId, juce::Colour (0x00000000) },
        { juce::TextEditor::backgroundColourId, paper },
        { juce::TextEditor::textColourId, ink },
        { juce::TextEditor::outlineColourId, ink },
        { juce::TextEditor::focusedOutlineColourId, ink },
        { juce::TextEditor::highlightColourId, withAlphaByte (ink, 0x26) },
        { juce::ListBox::backgroundColourId, juce::Colour (0x00000000) },
        { juce::ListBox::textColourId, ink },
        { juce::ListBox::outlineColourId, withAlphaByte (ink, 0x4C) },
        { juce::ToggleButton::textColourId, ink },
        { juce::ToggleButton::tickColourId, ink },
        { juce::ToggleButton::tickDisabledColourId, muted },
        { juce::Slider::thumbColourId, ink },
        { juce::Slider::trackColourId, withAlphaByte (ink, 0x33) },
        { juce::Slider::backgroundColourId, panel },
        { juce::ScrollBar::thumbColourId, withAlphaByte (ink, 0x59) },
        { juce::ScrollBar::trackColourId, main },
        { juce::GroupComponent::outlineColourId, ink },
        { juce::GroupComponent::textColourId, ink },
        { juce::AlertWindow::backgroundColourId, panel },
        { juce::AlertWindow::textColourId, ink },
        { juce::AlertWindow::outlineColourId, ink },
        { juce::PopupMenu::backgroundColourId, paper },
        { juce::PopupMenu::textColourId, ink },
        { juce::PopupMenu::highlightedBackgroundColourId, withAlphaByte (ink, 0x14) },
        { juce::PopupMenu::highlightedTextColourId, ink },
        { juce::DirectoryContentsDisplayComponent::textColourId, ink },
        { juce::DirectoryContentsDisplayComponent::highlightColourId, withAlphaByte (ink, 0x26) },
        { juce::DirectoryContentsDisplayComponent::highlightedTextColourId, ink },
        { juce::FileBrowserComponent::currentPathBoxBackgroundColourId, paper },
        { juce::FileBrowserComponent::currentPathBoxTextColourId, ink },
        { juce::FileBrowserComponent::filenameBoxBackgroundColourId, paper },
        { juce::FileBrowserComponent::filenameBoxTextColourId, ink },
        { juce::FileChooserDialogBox::titleTextColourId, ink },
    };

    // EXPECT and not ASSERT, so one run reports each id that is off; the id is printed in hex, the
    // way JUCE's headers define them.
    for (const auto& [id, colour] : expectations)
        EXPECT_EQ (lookAndFeel->findColour (id), colour) << juce::String::toHexString (id);

    // A widget created after the theme paints with it.
    juce::Label label;
    label.setLookAndFeel (lookAndFeel.get());
    EXPECT_EQ (label.findColour (juce::Label::textColourId), ink);
    // Detached while both objects are alive: JUCE expects that no component still uses a
    // look-and-feel when it is deleted.
    label.setLookAndFeel (nullptr);
}

//==============================================================================
TEST_F (LookAndFeelTest, EnglishMonoAppliesToMarkedWidgetsWithEnglishText)
{
    const auto mono = juce::Font::getDefaultMonospacedFontName();
    const auto sans = juce::Font::getDefaultSansSerifFontName();

    juce::Component parent;
    juce::Label marked, unmarkedChild, markedChinese;
    parent.addAndMakeVisible (unmarkedChild);
    // Only the parent carries the mark. The child must still get the sans font below, which shows
    // that the mark is not inherited.
    LookAndFeel::markAsIOSEnglishMono (parent);
    LookAndFeel::markAsIOSEnglishMono (marked);
    LookAndFeel::markAsIOSEnglishMono (markedChinese);

    marked.setText ("48 kHz", juce::dontSendNotification);
    unmarkedChild.setText ("48 kHz", juce::dontSendNotification);
    // One Chinese character in otherwise English text is enough to lose the monospaced font,
    // although the label is marked.
    markedChinese.setText (juce::String::charToString (0x9891) + " kHz", juce::dontSendNotification);

    EXPECT_EQ (lookAndFeel->getLabelFont (marked).getTypefaceName(), mono);
    EXPECT_EQ (lookAndFeel->getLabelFont (unmarkedChild).getTypefaceName(), sans);
    EXPECT_EQ (lookAndFeel->getLabelFont (markedChinese).getTypefaceName(), sans);
    EXPECT_FALSE (LookAndFeel::shouldUseIOSEnglishMono (unmarkedChild));

    juce::TextButton button ("RENDER");
    LookAndFeel::markAsIOSEnglishMono (button);
    const auto buttonFont = lookAndFeel->getTextButtonFont (button, 40);
    EXPECT_EQ (buttonFont.getTypefaceName(), mono);
    EXPECT_FLOAT_EQ (buttonFont.getHeight(), 16.0f); // min(0.48 x 40, 16)
    // 0.48 x 20 = 9.6 stays below the cap of 16, so this case checks the factor, while the 40 px
    // button (19.2) checks the cap.
    EXPECT_FLOAT_EQ (lookAndFeel->getTextButtonFont (button, 20).getHeight(), 9.6f);
}

// Both labels ask for italic and underline but not for bold, so the bold found on each is added by
// getLabelFont(). The unmarked label loses the italic and the underline, while the marked one
// keeps its italic and its height of 12.
TEST_F (LookAndFeelTest, LabelsAreBoldAndKeepItalicOnlyInMono)
{
    juce::Label plain, marked;
    plain.setText ("Gain", juce::dontSendNotification);
    marked.setText ("Gain", juce::dontSendNotification);
    LookAndFeel::markAsIOSEnglishMono (marked);

    for (auto* label : { &plain, &marked })
        label->setFont (juce::Font (12.0f, juce::Font::italic | juce::Font::underlined));

    const auto plainFont = lookAndFeel->getLabelFont (plain);
    EXPECT_TRUE (plainFont.isBold());
    EXPECT_FALSE (plainFont.isItalic());
    EXPECT_FALSE (plainFont.isUnderlined());

    const auto monoFont = lookAndFeel->getLabelFont (marked);
    EXPECT_TRUE (monoFont.isBold());
    EXPECT_TRUE (monoFont.isItalic());
    EXPECT_FLOAT_EQ (monoFont.getHeight(), 12.0f);
}

//==============================================================================
TEST_F (LookAndFeelTest, ChineseTextRendersRealGlyphsNotBoxes)
{
    // Stops the test here, since without a CJK typeface the picture comparisons below would fail
    // for a reason that has nothing to do with the drawing.
    ASSERT_NE (FallbackTypeface::getCjkTypeface (true), nullptr) << "no CJK font installed";

    const auto renderText = [] (const juce::String& text)
    {
        auto image = makeCanvas (120, 60);
        juce::Graphics g (image);
        g.setColour (juce::Colours::black);
        g.setFont (juce::Font (40.0f, juce::Font::bold));
        g.drawText (text, image.getBounds(), juce::Justification::centred, false);
        return image;
    };

    const auto first = renderText (juce::String::charToString (0x9891));      // 频
    const auto second = renderText (juce::String::charToString (0x8C31));     // 谱
    // The code point lies in a private-use plane, where Unicode assigns no character.
    const auto missing = renderText (juce::String::charToString (0x10FFFD));  // the missing-glyph box

    // True at the first pixel that differs. Both images must have the same size, because only the
    // bounds of the first are walked.
    const auto differs = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return true;

        return false;
    };

    EXPECT_GT (countInkedPixels (first), 100);
    // Two missing-glyph boxes would be the same picture, so this rules out that both characters
    // fell back to one; the two comparisons after it rule it out for each character alone.
    EXPECT_TRUE (differs (first, second));
    EXPECT_TRUE (differs (first, missing));
    EXPECT_TRUE (differs (second, missing));

    // A bilingual label through the look-and-feel, for a person to look at.
    juce::Label label;
    // The text holds raw UTF-8 bytes, and juce::String takes a plain char pointer as ASCII, so the
    // pointer type has to name the encoding.
    label.setText (juce::CharPointer_UTF8 ("\xe9\xa2\x91\xe8\xb0\xb1\xe5\xaf\xb9\xe6\xaf\x94 / Spectrum Overlay"),
                   juce::dontSendNotification);
    label.setFont (juce::Font (20.0f));
    label.setColour (juce::Label::backgroundColourId, LookAndFeel::bgPanel);
    label.setSize (360, 40);
    label.setLookAndFeel (lookAndFeel.get());
    const auto image = paintComponent (label);
    label.setLookAndFeel (nullptr);
    saveArtefact (image, "label_bilingual");

    // The Chinese half is inked: its glyphs are not left out.
    int inkedInChinese = 0;

    // Looks only at the first 80 of the 360 columns, where the Chinese half starts; the English
    // half further right cannot make up the count. Antialiased edges count as ink too.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x)
            if (image.getPixelAt (x, y) != LookAndFeel::bgPanel)
                ++inkedInChinese;

    EXPECT_GT (inkedInChinese, 100);
}

//==============================================================================
struct TitleBarFixture
{
    juce::DocumentWindow window;

    explicit TitleBarFixture (const juce::String& name)
        : window (name, juce::Colours::black, juce::DocumentWindow::closeButton, false)
    {
    }

    juce::Image paint (OrbantisLookAndFeel& lookAndFeel, int width = 320, int height = 30)
    {
        auto image = makeCanvas (width, height);
        juce::Graphics g (image);
        // The title may use the full width of the bar, there is no icon, and the title is not
        // forced to the left.
        lookAndFeel.drawDocumentWindowTitleBar (window, g, width, height, 0, width, nullptr, false);
        return image;
    }
};

TEST_F (LookAndFeelTest, PaperTitleBarHasFixedPaperGridRuleAndTitle)
{
    applyDesktopThemeToPalette (4); // the paper bar keeps its own colour; the rule follows ink
    TitleBarFixture fixture ("ORBANTIS SETTINGS");
    const auto image = fixture.paint (*lookAndFeel);
    saveArtefact (image, "titlebar_paper");

    const juce::Colour paper (0xFFE8E4DD);
    // (5, 5) lies between the grid lines and must be the exact paper colour. (16, 5) lies on a
    // vertical line, where black at 12/255 takes red from 232 to about 221. (5, 29) is the last
    // row of the 30 px bar, which carries the rule.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (5, 5), paper, 0));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (16, 5), paper.overlaidWith (juce::Colour (0x0C000000))));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (5, 29), paper.overlaidWith (withAlphaByte (LookAndFeel::ink, 0x26))));
    EXPECT_GT (countInkedPixels (image), 0);
}

TEST_F (LookAndFeelTest, HoloTitleBarDrawsScanLinesEveryTwoRowsAndThreeColumns)
{
    LookAndFeel::holoTitleBar = true;
    TitleBarFixture fixture ("AUDIO LAB");
    const auto image = fixture.paint (*lookAndFeel);
    saveArtefact (image, "titlebar_holo");

    const juce::Colour background (0xFF1A1A24);
    // Bottom rows lie below the dot wave and the overlay: only the scan-line grid is there.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (1, 29), background, 0));
    // Column 3 is a multiple of three on an odd row, and (1, 28) is an even row off the columns,
    // so each set of lines is checked without the other. The line colour at 15/255 lifts red from
    // 26 to about 37; (1, 29) is on neither.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (3, 29), background.overlaidWith (juce::Colour (0x0FD5D3DE))));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (1, 28), background.overlaidWith (juce::Colour (0x0FD5D3DE))));
}

TEST_F (LookAndFeelTest, SpectroTitleBarTakesPrecedenceAndMovesMeteorsWhenProcessed)
{
    // Both flags are on, so the picture shows which look wins when they compete.
    LookAndFeel::holoTitleBar = true;
    LookAndFeel::spectroTitleBar = true;
    TitleBarFixture fixture ("AUDIO LAB");

    // Counts clearly blue or clearly amber pixels in the columns from fromX up to but not
    // including toX. The bar's own background does not count as blue: its blue of 24 is only 14
    // above its red, short of both limits.
    const auto countHue = [] (const juce::Image& image, int fromX, int toX, bool blue)
    {
        int count = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = fromX; x < toX; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                const bool isBlue = p.getBlue() > p.getRed() + 40 && p.getBlue() > 60;
                const bool isAmber = p.getRed() > p.getBlue() + 40 && p.getRed() > 60;
                count += (blue ? isBlue : isAmber) ? 1 : 0;
            }

        return count;
    };

    const auto fresh = fixture.paint (*lookAndFeel);
    saveArtefact (fresh, "titlebar_spectro");
    // This exact background belongs to the spectro look; the holo bar would show 0xFF1A1A24 here.
    EXPECT_TRUE (coloursMatch (fresh.getPixelAt (317, 1), juce::Colour (0xFF0A0A18), 0));
    EXPECT_GT (countHue (fresh, 0, 122, true), 20);
    EXPECT_EQ (countHue (fresh, 200, 320, true), 0);

    // The flag is read at paint time, so the same window painted again changes: coloured trails
    // are on the left and blue before, on the right and amber after. The middle columns are left
    // out of the counts.
    LookAndFeel::spectroProcessed = true;
    const auto processed = fixture.paint (*lookAndFeel);
    saveArtefact (processed, "titlebar_spectro_processed");
    EXPECT_GT (countHue (processed, 198, 320, false), 20);
    EXPECT_EQ (countHue (processed, 0, 120, false), 0);

    // Popup menus give the holo look precedence.
    auto menu = makeCanvas (60, 40);
    {
        juce::Graphics g (menu);
        lookAndFeel->drawPopupMenuBackground (g, 60, 40);
    }
    // Same line pattern as on the holo title bar: (4, 1) is on no line, (3, 1) only on a column
    // and (4, 2) only on a row. The spectro flag is still set, so the menu's order of precedence
    // is the reverse of the title bar's.
    EXPECT_TRUE (coloursMatch (menu.getPixelAt (4, 1), juce::Colour (0xFF1A1A24), 0));
    EXPECT_TRUE (coloursMatch (menu.getPixelAt (3, 1), juce::Colour (0xFF1A1A24).overlaidWith (juce::Colour (0x0FD5D3DE))));
    EXPECT_TRUE (coloursMatch (menu.getPixelAt (4, 2), juce::Colour (0xFF1A1A24).overlaidWith (juce::Colour (0x0FD5D3DE))));
}

TEST_F (LookAndFeelTest, WorkbenchWindowIsRecognisedByItsExactNameInAnyCase)
{
    struct Case
    {
        const char* name;
        bool light;
        juce::uint32 expectedCentre;
    };

    const Case cases[] = {
        { "AUDIO DOCTOR", false, 0xFF05070B },
        { "audio doctor", true, 0xFFF2F4F7 },
        { "AUDIO DOCTOR 2", false, 0xFFE8E4DD }, // further characters: paper look
    };

    for (const auto& c : cases)
    {
        TitleBarFixture fixture (c.name);
        // The property is stored on the window, not on the look-and-feel, so it must be set before
        // the bar is painted.
        fixture.window.getProperties().set (LookAndFeel::kWorkbenchLightThemeProperty, c.light);
        const auto image = fixture.paint (*lookAndFeel);
        EXPECT_TRUE (coloursMatch (image.getPixelAt (100, 5), juce::Colour (c.expectedCentre), 0)) << c.name;

        // Only the names that match in full are 12 characters long ("AUDIO DOCTOR" is 5 + 1 + 6).
        // The longer name gets the paper look, for which the corner is not checked.
        if (juce::String (c.name).length() == 12)
        {
            EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "rounded corner of " << c.name;
        }
    }

    TitleBarFixture light ("AUDIO DOCTOR");
    light.window.getProperties().set (LookAndFeel::kWorkbenchLightThemeProperty, true);
    saveArtefact (light.paint (*lookAndFeel), "titlebar_workbench_light");
}

//==============================================================================
TEST_F (LookAndFeelTest, CloseButtonPlainAndWorkbenchStyles)
{
    PaperCloseButton button;
    button.setSize (22, 22);

    // Calls paintButton() with the states given, so no mouse events are needed. The button is
    // captured by reference, so a later call sees the parent it has been given in the meantime.
    const auto paintState = [&button] (bool highlighted, bool down)
    {
        auto image = makeCanvas (22, 22);
        juce::Graphics g (image);
        button.paintButton (g, highlighted, down);
        return image;
    };

    const auto pressed = paintState (false, true);
    // (2, 18) lies off the cross and shows the button's fill, which is there when pressed and
    // absent at rest. (8, 8) lies on the cross, which turns from translucent ink to white.
    EXPECT_TRUE (coloursMatch (pressed.getPixelAt (2, 18), juce::Colour (0xFFE6335F), 0));
    EXPECT_TRUE (coloursMatch (pressed.getPixelAt (8, 8), juce::Colours::white, 8));

    const auto resting = paintState (false, false);
    EXPECT_EQ (resting.getPixelAt (2, 18).getAlpha(), 0);
    EXPECT_TRUE (coloursMatch (resting.getPixelAt (8, 8), juce::Colour (0x662A2A35), 8));

    // Inside a component named like the workbench window, the round workbench style applies.
    juce::Component workbench ("Audio Doctor");
    // The button finds its style through the parent's name, here in mixed case. The parent does
    // not own it: addAndMakeVisible() takes a reference, and a JUCE component leaves its children
    // undeleted when it goes.
    workbench.addAndMakeVisible (button);
    const auto round = paintState (true, false);
    saveArtefact (round, "close_button_workbench_dark_hover");
    EXPECT_TRUE (coloursMatch (round.getPixelAt (11, 5), juce::Colour (0xD1151B21), 2));
    EXPECT_EQ (round.getPixelAt (1, 1).getAlpha(), 0);
}

TEST_F (LookAndFeelTest, TinyCloseButtonDrawsNothingOfItsCross)
{
    PaperCloseButton button;
    button.setSize (12, 12);
    auto image = makeCanvas (12, 12);
    juce::Graphics g (image);
    // Neither highlighted nor pressed, the state in which the 22 px button shows its cross without
    // a fill. At 12 px nothing at all may be left.
    button.paintButton (g, false, false);
    EXPECT_EQ (countInkedPixels (image), 0);
}

//==============================================================================
TEST_F (LookAndFeelTest, WidgetsDrawFlatInkOnPaper)
{
    juce::ScrollBar scrollBar (true);
    auto track = makeCanvas (12, 80);
    {
        juce::Graphics g (track);
        // The thumb starts at 10 with size 0. The pixel checked, at row 15, is just past that
        // start, so a thumb drawn at some minimum size would be caught.
        lookAndFeel->drawScrollbar (g, scrollBar, 0, 0, 12, 80, true, 10, 0, false, false);
    }
    EXPECT_TRUE (coloursMatch (track.getPixelAt (6, 15), LookAndFeel::bgMain, 0)); // no thumb at size 0

    juce::TextButton button ("OK");
    button.setLookAndFeel (lookAndFeel.get());
    button.setSize (60, 24);
    const auto buttonState = [&] (bool highlighted, bool down)
    {
        // An opaque white canvas makes the hover tint predictable: ink at 20/255 over white. At
        // rest the inside stays untouched, so the white shows through, and a pressed button is
        // solid ink.
        auto image = makeCanvas (60, 24, juce::Colours::white);
        juce::Graphics g (image);
        lookAndFeel->drawButtonBackground (g, button, {}, highlighted, down);
        return image;
    };
    EXPECT_EQ (buttonState (false, false).getPixelAt (1, 1), juce::Colours::white);
    EXPECT_EQ (buttonState (false, false).getPixelAt (10, 10), juce::Colours::white);
    EXPECT_TRUE (coloursMatch (buttonState (true, false).getPixelAt (10, 10),
                               juce::Colours::white.overlaidWith (withAlphaByte (LookAndFeel::ink, 0x14))));
    EXPECT_TRUE (coloursMatch (buttonState (false, true).getPixelAt (10, 10), LookAndFeel::ink, 0));
    button.setLookAndFeel (nullptr);

    auto grid = makeCanvas (40, 40);
    {
        juce::Graphics g (grid);
        // The area starts at x = 3.7, and the first line must fill column 3 and leave column 4
        // empty: the position is rounded down, not to the nearest pixel, and the line is not
        // smeared over two columns.
        LookAndFeel::drawBlueprintGrid (g, { 3.7f, 0.0f, 36.0f, 40.0f });
    }
    EXPECT_GT (grid.getPixelAt (3, 7).getAlpha(), 0);
    EXPECT_EQ (grid.getPixelAt (4, 7).getAlpha(), 0);
}

TEST_F (LookAndFeelTest, MeteorGroupFansOutFromItsHeadsOnOneSide)
{
    // Returns the range of columns with any ink, its end exclusive. An image without ink gives an
    // empty range at 0, which fails the checks on the forward group.
    const auto inkedColumns = [] (bool mirrored)
    {
        auto image = makeCanvas (100, 100);
        {
            juce::Graphics g (image);
            LookAndFeel::drawMeteorGroup (g, 50.0f, 50.0f, 100.0f, juce::Colours::blue, mirrored);
        }
        juce::Range<int> columns;
        bool any = false;

        for (int x = 0; x < 100; ++x)
            for (int y = 0; y < 100; ++y)
                if (image.getPixelAt (x, y).getAlpha() > 0)
                {
                    // The first inked column has to replace the range, not join it: a new Range is
                    // empty at 0, and a union with it would pull the start to 0.
                    columns = any ? columns.getUnionWith (juce::Range<int> (x, x + 1)) : juce::Range<int> (x, x + 1);
                    any = true;
                }

        return columns;
    };

    const auto forward = inkedColumns (false);
    // With the heads at x = 50 the halo begins at 46.5 and the longest trail ends near 80; the
    // limits leave a pixel or two for antialiasing. Mirrored, the same distances give about 53.5
    // on the right and 20 on the left.
    EXPECT_GE (forward.getStart(), 45); // the halo reaches 3.5 px behind the heads
    EXPECT_GE (forward.getEnd(), 78);   // the longest trail runs 30 px on
    const auto mirrored = inkedColumns (true);
    EXPECT_LE (mirrored.getEnd(), 55);
    EXPECT_LE (mirrored.getStart(), 22);
}

// A disabled button, toggle or combo box draws its ink at a fraction of the enabled one's
// strength, so that a control that does nothing looks it.
TEST_F (LookAndFeelTest, DisabledControlsLookDisabled)
{
    juce::TextButton button ("EXPORT");
    juce::ToggleButton toggle ("Dim");
    juce::ComboBox combo;
    combo.addItem ("Default output", 1);
    combo.setSelectedId (1, juce::dontSendNotification);

    // The strongest difference of any pixel from the paper it is drawn on.
    const auto strongestInk = [] (juce::Component& control)
    {
        auto image = makeCanvas (control.getWidth(), control.getHeight(), LookAndFeel::bgPaper);
        {
            juce::Graphics g (image);
            // Passing false keeps the component's own alpha in effect, so a control that is dimmed
            // through it is measured as dimmed too.
            control.paintEntireComponent (g, false);
        }

        int strongest = 0;

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto pixel = image.getPixelAt (x, y);
                strongest = juce::jmax (strongest, std::abs (pixel.getRed() - LookAndFeel::bgPaper.getRed()),
                                        std::abs (pixel.getGreen() - LookAndFeel::bgPaper.getGreen()),
                                        std::abs (pixel.getBlue() - LookAndFeel::bgPaper.getBlue()));
            }

        return strongest;
    };

    for (const auto& [what, control] : { std::pair<const char*, juce::Component*> { "button", &button }, { "toggle", &toggle },
                                          { "combo box", &combo } })
    {
        control->setLookAndFeel (lookAndFeel.get());
        control->setSize (140, 28);
        // The enabled picture is the yardstick and must be taken before setEnabled (false). If it
        // measures 200, the disabled one has to stay below 100.
        const auto enabled = strongestInk (*control);
        control->setEnabled (false);
        const auto disabled = strongestInk (*control);
        EXPECT_GT (enabled, 100) << what;
        EXPECT_LT (disabled, enabled / 2) << what;
        control->setLookAndFeel (nullptr);
    }
}

// A popup menu item that opens a sub-menu shows an arrow in its right margin, and the paper of
// the menu runs plain under the items' texts.
TEST_F (LookAndFeelTest, PopupMenuItemsShowTheirSubMenuArrowOnPlainPaper)
{
    const juce::Rectangle<int> item (0, 0, 200, 24);
    const auto paint = [&] (bool hasSubMenu)
    {
        auto image = makeCanvas (200, 24);
        {
            juce::Graphics g (image);
            // The background goes first because the item is drawn over it. The item is active, not
            // highlighted and not ticked, so the sub-menu flag is the only difference between the
            // two pictures.
            lookAndFeel->drawPopupMenuBackground (g, 200, 24);
            lookAndFeel->drawPopupMenuItem (g, item, false, true, false, false, hasSubMenu, "Recording", {}, nullptr, nullptr);
        }
        return image;
    };

    // Anything but paper in the right margin, where the text never reaches.
    const auto marked = [] (const juce::Image& image)
    {
        // Rows and columns within 2 px of the edge are skipped to leave out the menu's frame. The
        // tolerance of 8 lets slight blending pass as paper.
        int count = 0;

        for (int y = 2; y < 22; ++y)
            for (int x = 180; x < 198; ++x)
                count += coloursMatch (image.getPixelAt (x, y), LookAndFeel::bgPaper, 8) ? 0 : 1;

        return count;
    };

    EXPECT_GT (marked (paint (true)), 6) << "the arrow";
    EXPECT_EQ (marked (paint (false)), 0) << "no arrow, no grid line";

    // Between the frame and the text nothing but paper: no grid line runs under the text.
    const auto plain = paint (false);

    for (int x = 2; x < 18; ++x)
        for (int y = 2; y < 22; ++y)
            EXPECT_TRUE (coloursMatch (plain.getPixelAt (x, y), LookAndFeel::bgPaper, 0)) << x << ", " << y;
}

TEST_F (LookAndFeelTest, WidgetGallery)
{
    juce::Component panel;
    // Set on the panel only: JUCE components without a look-and-feel of their own take their
    // parent's, so the widgets added below follow it.
    panel.setLookAndFeel (lookAndFeel.get());
    panel.setSize (420, 220);

    juce::TextButton button ("RENDER");
    juce::ToggleButton toggle ("Loop");
    juce::ComboBox combo;
    juce::Label label ("", "Peak hold");
    juce::Slider slider (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    juce::GroupComponent group ("", "Output");

    combo.addItem ("48000 Hz", 1);
    combo.setSelectedId (1, juce::dontSendNotification);
    toggle.setToggleState (true, juce::dontSendNotification);
    slider.setValue (0.6);

    // Added first, so it is painted first and lies behind the widgets it surrounds.
    panel.addAndMakeVisible (group);
    for (juce::Component* c : std::initializer_list<juce::Component*> { &button, &toggle, &combo, &label, &slider })
        panel.addAndMakeVisible (c);

    group.setBounds (4, 4, 412, 212);
    button.setBounds (20, 30, 100, 28);
    toggle.setBounds (140, 30, 120, 28);
    combo.setBounds (20, 80, 160, 28);
    label.setBounds (200, 80, 120, 28);
    slider.setBounds (20, 140, 300, 30);

    auto image = makeCanvas (420, 220, LookAndFeel::bgPaper);
    {
        juce::Graphics g (image);
        panel.paintEntireComponent (g, false);
    }
    saveArtefact (image, "widgets_paper");

    // The lit toggle fills its box with ink: (6, boxY + 2, 12, 12) inside the toggle.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (140 + 12, 30 + 6 + 8), LookAndFeel::ink, 0));
    panel.setLookAndFeel (nullptr);
}
} // namespace
} // namespace orbantis::test
