/*
 * Checks how the audio source box and its popup menu are measured and drawn. The size tests call
 * the look and feel directly and compare numbers; the drawing tests render into an image and
 * compare single pixels with colours mixed from the palette. The palette is shared state that the
 * last test changes theme by theme, so expected colours are taken from it when they are needed and
 * not written as constants. Some images are also saved as artefacts for viewing.
 */
#include "UiTestSupport.h"

#include "support/TextRecorder.h"
#include "ui/DesktopThemes.h"
#include "ui/MeterStripAudioSourceLookAndFeel.h"

namespace orbantis::test
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

class AudioSourceLookTest : public PaintingTest
{
protected:
    MeterStripAudioSourceLookAndFeel sourceLook;
};

// The standard height of 17 that is passed in has no influence: a separator is 7 px high and an
// item 23 px. Item widths are held between 160 and 260.
TEST_F (AudioSourceLookTest, MenuItemsAreTwentyThreePixelsHighWithinWidthLimits)
{
    int width = 0, height = 0;
    sourceLook.getIdealPopupMenuItemSize ({}, true, 17, width, height);
    EXPECT_EQ (width, 80);
    EXPECT_EQ (height, 7);

    sourceLook.getIdealPopupMenuItemSize ("AUDIO INPUT", false, 17, width, height);
    EXPECT_EQ (width, 160);
    EXPECT_EQ (height, 23);

    // 200 characters ask for far more than the upper limit of 260.
    sourceLook.getIdealPopupMenuItemSize (juce::String::repeatedString ("WIDE ", 40), false, 17, width, height);
    EXPECT_EQ (width, 260);

    juce::ComboBox narrowBox, wideBox;
    narrowBox.setSize (100, 22);
    wideBox.setSize (400, 22);
    juce::Label label;
    // The popup's minimum width is limited as well: a box of 100 px gets 180 and one of 400 px
    // gets 260.
    EXPECT_EQ (sourceLook.getOptionsForComboBoxPopupMenu (narrowBox, label).getMinimumWidth(), 180);
    EXPECT_EQ (sourceLook.getOptionsForComboBoxPopupMenu (wideBox, label).getMinimumWidth(), 260);
    EXPECT_EQ (sourceLook.getOptionsForComboBoxPopupMenu (wideBox, label).getStandardItemHeight(), 23);
    EXPECT_EQ (sourceLook.getOptionsForComboBoxPopupMenu (wideBox, label).getMaximumNumColumns(), 1);
}

TEST_F (AudioSourceLookTest, NarrowBoxGivesItsTextNoWidth)
{
    juce::ComboBox box;
    box.setSize (24, 22);
    juce::Label label;
    sourceLook.positionComboBoxText (box, label);
    // The text starts 8 px in, and the room kept for the chevron uses up the rest of the 24 px.
    // The width must stop at 0 and not go negative; the height is 22 less 1 px above and below.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (8, 1, 0, 20));
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 10.0f);
    EXPECT_TRUE (label.getFont().isBold());
}

// JUCE reports a component inside a disabled parent as disabled, so the box has to fade although
// setEnabled is never called on the box itself.
TEST_F (AudioSourceLookTest, ChevronFadesInsideADisabledParent)
{
    juce::Component parent;
    juce::ComboBox box;
    parent.addAndMakeVisible (box);
    box.setBounds (0, 0, 140, 24);
    const auto background = LookAndFeel::bgPanel;

    // The strongest deviation from the box's face inside the chevron's area.
    const auto chevronStrength = [&]
    {
        auto image = makeCanvas (140, 24, background);
        {
            juce::Graphics g (image);
            sourceLook.drawComboBox (g, 140, 24, false, 0, 0, 0, 0, box);
        }
        saveArtefact (image, parent.isEnabled() ? "source_box" : "source_box_disabled");
        // The middle of the box shows its plain face, because the box's text belongs to a label
        // that is not drawn here.
        const auto face = image.getPixelAt (70, 12);
        int strongest = 0;

        for (int y = 8; y < 17; ++y)
            for (int x = 122; x < 133; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                // The distance is the sum of the three channel differences, so a chevron of any
                // hue counts.
                strongest = juce::jmax (strongest, std::abs (p.getRed() - face.getRed()) + std::abs (p.getGreen() - face.getGreen())
                                                       + std::abs (p.getBlue() - face.getBlue()));
            }

        return strongest;
    };

    const auto enabled = chevronStrength();
    parent.setEnabled (false);
    const auto disabled = chevronStrength();
    // The disabled chevron must be fainter but still there; a strength of 0 would mean that it was
    // not drawn.
    EXPECT_GT (disabled, 0);
    EXPECT_GT (enabled, disabled * 2);
}

TEST_F (AudioSourceLookTest, InactiveItemsStayMutedWhenHighlighted)
{
    const juce::Rectangle<int> area (0, 0, 180, 23);
    const auto background = LookAndFeel::bgPaper;
    const auto drawItem = [&] (bool active, bool highlighted, bool ticked)
    {
        auto image = makeCanvas (180, 23, background);
        juce::Graphics g (image);
        sourceLook.drawPopupMenuItem (g, area, false, active, highlighted, ticked, false, "SYSTEM AUDIO", {}, nullptr,
                                      nullptr);
        return image;
    };

    // The tint expected over the menu's paper: alpha 0x1C is 28 / 255, about 11 %, for a lit row,
    // and 0x0E is half of that for a ticked one.
    const auto cyanTint = [&] (int alpha) { return background.overlaidWith (LookAndFeel::accentCyan.withAlpha ((juce::uint8) alpha)); };

    // The sample lies near the top right corner, clear of the text. Tolerance 0 demands the bare
    // background, so an inactive row may not take even a trace of the highlight.
    EXPECT_TRUE (coloursMatch (drawItem (false, true, false).getPixelAt (170, 3), background, 0));
    EXPECT_TRUE (coloursMatch (drawItem (true, true, false).getPixelAt (170, 3), cyanTint (0x1C)));

    const auto ticked = drawItem (true, false, true);
    saveArtefact (ticked, "source_menu_ticked_item");
    EXPECT_TRUE (coloursMatch (ticked.getPixelAt (170, 3), cyanTint (0x0E)));
    // The mark at the left edge is drawn on top of the row's tint, so the expected colour is
    // blended twice, in the same order.
    EXPECT_TRUE (coloursMatch (ticked.getPixelAt (4, 11), cyanTint (0x0E).overlaidWith (LookAndFeel::accentCyan.withAlpha ((juce::uint8) 0xEB))));
}
// The source menu's rows, plain, lit and ticked, read as drawn in every desktop theme.
TEST_F (AudioSourceLookTest, MenuTextsReadAsDrawnInEveryTheme)
{
    for (int theme = 0; theme < kNumDesktopThemes; ++theme)
    {
        SCOPED_TRACE (getDesktopThemeNames()[theme].toStdString());
        // Has to come before the drawing, which reads its colours from the palette.
        applyDesktopThemeToPalette (theme);
        const auto painted = drawRecordingTexts (200, 3 * MeterStripAudioSourceLookAndFeel::kItemHeight, [this] (juce::Graphics& g)
        {
            constexpr int h = MeterStripAudioSourceLookAndFeel::kItemHeight;
            sourceLook.drawPopupMenuBackground (g, 200, 3 * h);
            sourceLook.drawPopupMenuItem (g, { 0, 0, 200, h }, false, true, false, false, false, "SYSTEM AUDIO", {}, nullptr, nullptr);
            sourceLook.drawPopupMenuItem (g, { 0, h, 200, h }, false, true, true, false, false, "AUDIO INPUT", {}, nullptr, nullptr);
            sourceLook.drawPopupMenuItem (g, { 0, 2 * h, 200, h }, false, true, false, true, false, "SYSTEM AUDIO", {}, nullptr, nullptr);
        });
        saveArtefact (painted.image, "source_menu_" + juce::String (theme));
        // The filter accepts each recorded text, so none of the three rows is left out of the
        // contrast check.
        EXPECT_TRUE (textsContrastAsDrawn (painted, painted.image.getBounds().toFloat(), [] (const DrawnText&) { return true; }));
    }
}
} // namespace
} // namespace orbantis::test
