/*
 * Drives the settings controls as a user would, through synthetic clicks and mouse moves at pixel
 * positions, and checks which option each hit selects, what the callback reports and what gets
 * painted. Bounds are set first, because cell sizes, and so the item under a point, follow from
 * them. A click that changes something must reach onChange, while a setter called by code must
 * stay silent, so many tests compare the log's size before and after a setter. Painting tests draw
 * over a known opaque colour and compare single pixels with that colour blended with the expected
 * fill. They also save the image as an artefact for viewing by eye.
 */
#include "UiTestSupport.h"

#include "ui/DataColourMaps.h"
#include "ui/DesktopThemes.h"
#include "ui/MeterStripOptionGrid.h"
#include "ui/MeterStripPaletteGrid.h"
#include "ui/MeterStripSegmentedControl.h"
#include "ui/MeterStripSettingSlider.h"
#include "ui/MeterStripToggleGrid.h"

#include <vector>

namespace orbantis::test
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

// Every value a control reported, in order.
struct CallbackLog
{
    std::vector<int> values;

    // The returned function holds a pointer to this log, so the log must neither move nor go away
    // while a control may still call it.
    std::function<void (int)> recorder()
    {
        return [this] (int v) { values.push_back (v); };
    }
};

// Fills the canvas with the background before the component draws on it. Translucent fills then
// blend with a known colour, and a test can work out the expected pixel with overlaidWith.
juce::Image paintOn (juce::Component& component, juce::Colour background)
{
    auto image = makeCanvas (component.getWidth(), component.getHeight(), background);
    juce::Graphics g (image);
    component.paintEntireComponent (g, false);
    return image;
}

// Adds nothing to the base fixture, but gives these tests their own suite name. The lookAndFeel
// used in the slider test comes from the base.
class SettingsControlsTest : public PaintingTest
{
};

//==============================================================================
TEST_F (SettingsControlsTest, SegmentedControlReportsOnlyUserChangesToEnabledSegments)
{
    MeterStripSegmentedControl control ({ "LINE", "FILL", "BARS", "DOTS" });
    // Four segments share 200 px, so each is 50 px wide: x = 125 falls in segment 2, x = 10 in
    // segment 0 and x = 199 in segment 3.
    control.setBounds (0, 0, 200, 24);
    CallbackLog log;
    control.onChange = log.recorder();

    control.setOptionEnabled (2, false);
    control.setOptionEnabled (9, false); // past the options: ignored
    EXPECT_TRUE (control.isOptionEnabled (3));

    click (control, { 125.0f, 12.0f }); // disabled segment
    click (control, { 10.0f, 12.0f });  // already selected
    EXPECT_TRUE (log.values.empty());
    EXPECT_EQ (control.getSelectedIndex(), 0);

    click (control, { 199.0f, 12.0f });
    EXPECT_EQ (log.values, std::vector<int> { 3 });
    EXPECT_EQ (control.getSelectedIndex(), 3);

    // Moving to 1 first makes the next line tell clamping from ignoring: an ignored -4 would leave
    // 1 selected, a clamped one gives 0. In the same way 40 ends at the last index, 3.
    control.setSelectedIndex (1);
    control.setSelectedIndex (-4);
    EXPECT_EQ (control.getSelectedIndex(), 0);
    control.setSelectedIndex (40);
    EXPECT_EQ (control.getSelectedIndex(), 3);
    EXPECT_EQ (log.values.size(), 1u) << "setters called by code never call back";
}

TEST_F (SettingsControlsTest, SegmentedControlWithoutOptionsDrawsAndDoesNothing)
{
    MeterStripSegmentedControl control ({});
    control.setBounds (0, 0, 100, 20);
    CallbackLog log;
    control.onChange = log.recorder();
    // With no options there is no segment width to divide by, so both the click and the move must
    // cope with an empty list. The hover index stays at -1, meaning no segment.
    click (control, { 50.0f, 10.0f });
    control.mouseMove (makeMouseEvent (control, { 50.0f, 10.0f }));

    EXPECT_TRUE (log.values.empty());
    EXPECT_EQ (control.getHoverIndex(), -1);
    EXPECT_EQ (countInkedPixels (paintComponent (control)), 0);
}

TEST_F (SettingsControlsTest, SegmentedControlPaintsSelectionAndDisabledSegments)
{
    MeterStripSegmentedControl control ({ "FAST", "SLOW", "A VERY LONG OPTION NAME" });
    // Three segments of 60 px start at x = 0, 60 and 120. The samples below sit 3 px inside a
    // segment, near its left edge and away from the middle, where a label would cover the fill.
    control.setBounds (0, 0, 180, 22);
    control.setOptionEnabled (1, false);
    const auto panel = LookAndFeel::bgPanel;
    const auto image = paintOn (control, panel);
    saveArtefact (image, "segmented_control");

    EXPECT_TRUE (coloursMatch (image.getPixelAt (3, 11), panel.overlaidWith (LookAndFeel::accentPink.withAlpha ((juce::uint8) 0xEB))));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (63, 11), panel, 0)); // unselected: no fill
    // x = 60 is the boundary between segments 0 and 1, where a faint ink divider is expected
    // (alpha 0x1F, 31 of 255).
    EXPECT_TRUE (coloursMatch (image.getPixelAt (60, 11), panel.overlaidWith (LookAndFeel::ink.withAlpha ((juce::uint8) 0x1F))));

    // Hover fills an enabled segment only.
    control.mouseMove (makeMouseEvent (control, { 150.0f, 5.0f }));
    EXPECT_EQ (control.getHoverIndex(), 2);
    EXPECT_FALSE (coloursMatch (paintOn (control, panel).getPixelAt (123, 3), panel, 0));
    // x = 90 lies in segment 1, which is disabled, so its pixel at x = 63 must still be the bare
    // panel colour.
    control.mouseMove (makeMouseEvent (control, { 90.0f, 5.0f }));
    EXPECT_TRUE (coloursMatch (paintOn (control, panel).getPixelAt (63, 3), panel, 0));
    control.mouseExit (makeMouseEvent (control, { -5.0f, 5.0f }));
    EXPECT_EQ (control.getHoverIndex(), -1);
}

//==============================================================================
TEST_F (SettingsControlsTest, ToggleGridNeverLetsTheLastToggleGoOut)
{
    MeterStripToggleGrid grid ({ "LEVELS", "VU", "3-BAND", "SPECTRUM", "PHASE", "STEREO", "SPECTROGRAM", "TERRAIN",
                                 "PSR", "SPATIAL" });
    grid.setBounds (0, 0, 250, 40); // cells of 50 x 20
    std::vector<MeterStripToggleGrid::ToggleStates> reports;
    grid.onChange = [&reports] (const MeterStripToggleGrid::ToggleStates& states) { reports.push_back (states); };

    // The braces start every toggle as off, so that PHASE is the only one lit.
    MeterStripToggleGrid::ToggleStates onlyPhase {};
    onlyPhase[4] = true;
    grid.setToggleStates (onlyPhase);
    EXPECT_TRUE (reports.empty());

    // Items run row by row, five to a row: x = 225 is column 4 of row 0, item 4. In the second row
    // x = 25 gives 5 + 0 = 5, STEREO.
    click (grid, { 225.0f, 10.0f }); // PHASE, the only lit toggle
    EXPECT_TRUE (reports.empty());
    EXPECT_TRUE (grid.getToggleStates()[4]);

    click (grid, { 25.0f, 30.0f }); // STEREO, second row
    // ASSERT rather than EXPECT, because back() on an empty vector is undefined behaviour and the
    // test must stop here if no report came.
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_TRUE (reports.back()[5]);

    click (grid, { 225.0f, 10.0f }); // PHASE may go out now
    ASSERT_EQ (reports.size(), 2u);
    EXPECT_FALSE (reports.back()[4]);
    EXPECT_TRUE (reports.back()[5]);

    grid.setToggleStates ({});
    EXPECT_TRUE (grid.getToggleStates()[0]) << "all off by code lights the first";
    EXPECT_EQ (reports.size(), 2u);
}

TEST_F (SettingsControlsTest, ToggleGridIgnoresCellsWithoutLabels)
{
    MeterStripToggleGrid grid ({ "A", "B", "C", "D", "E", "F", "G" });
    grid.setBounds (0, 0, 250, 40);
    int calls = 0;
    grid.onChange = [&calls] (const auto&) { ++calls; };

    click (grid, { 175.0f, 30.0f }); // item 8: no label
    EXPECT_EQ (calls, 0);
    EXPECT_EQ (grid.getIndexAt ({ 175.0f, 30.0f }), -1);
    // Column 1 of the second row is 5 + 1 = 6, the last item with a label, so the row is only
    // partly dead.
    EXPECT_EQ (grid.getIndexAt ({ 75.0f, 30.0f }), 6);
}

TEST_F (SettingsControlsTest, ToggleGridPaintsLitTogglesInTheirColours)
{
    MeterStripToggleGrid grid ({ "LEVELS", "VU", "3-BAND", "SPECTRUM", "PHASE", "STEREO", "SPECTROGRAM", "TERRAIN",
                                 "PSR", "SPATIAL" });
    // Cells are 60 x 24 px. The points below lie 6 px right and 5 px down from the corners of
    // items 0, 1 and 9; item 9 is column 4 of row 1, with its corner at (240, 24).
    grid.setBounds (0, 0, 300, 48);
    MeterStripToggleGrid::ToggleStates states;
    // Sets every entry before any is read, as the array is declared without initial values.
    states.fill (true);
    states[1] = false;
    grid.setToggleStates (states);
    const auto panel = LookAndFeel::bgPanel;
    const auto image = paintOn (grid, panel);
    saveArtefact (image, "toggle_grid");

    // Item 0 lit (pink at E6), item 1 off (no fill inside its outline), item 9 lit in its own colour.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (6, 5), panel.overlaidWith (LookAndFeel::accentPink.withAlpha ((juce::uint8) 0xE6))));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (66, 5), panel, 0));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (246, 29), panel.overlaidWith (juce::Colour (0xE67C6EE6))));
}

//==============================================================================
TEST_F (SettingsControlsTest, OptionGridOfSevenInTwoColumnsHasFourRowsAndAnEmptyEighthCell)
{
    MeterStripOptionGrid grid ({ "-14 STREAMING", "-16 PODCAST", "-23 EBU R128", "-24 ATSC", "-18 GAME", "-9 CLUB",
                                 "CUSTOM" },
                               2);
    grid.setBounds (0, 0, 200, 80); // cells of 100 x 20
    CallbackLog log;
    grid.onChange = log.recorder();

    // Seven options in two columns round up to four rows, the last one half empty.
    EXPECT_EQ (grid.getNumRows(), 4);
    // Column 1 of row 3 is 3 * 2 + 1 = 7, one past the last option's index of 6.
    click (grid, { 150.0f, 70.0f }); // the eighth cell
    EXPECT_TRUE (log.values.empty());
    click (grid, { 20.0f, 10.0f }); // the selected one
    EXPECT_TRUE (log.values.empty());

    // y = 50 is in row 2, so the hit is 2 * 2 + 1 = 5, "-9 CLUB".
    click (grid, { 150.0f, 50.0f });
    EXPECT_EQ (log.values, std::vector<int> { 5 });
    EXPECT_EQ (grid.getSelectedIndex(), 5);

    grid.setSelectedIndex (6);
    EXPECT_EQ (log.values.size(), 1u);

    // A column count of zero is raised to one, which leaves one option per row.
    MeterStripOptionGrid noColumns ({ "A", "B" }, 0);
    EXPECT_EQ (noColumns.getNumColumns(), 1);
    EXPECT_EQ (noColumns.getNumRows(), 2);
}

TEST_F (SettingsControlsTest, OptionGridPaintsSelectedAndRestingOptions)
{
    MeterStripOptionGrid grid ({ "-14 STREAMING", "-16 PODCAST", "-23 EBU R128", "-24 ATSC", "-18 GAME",
                                 "-9 CLUB", "A MUCH TOO LONG TARGET NAME" },
                               2);
    grid.setBounds (0, 0, 200, 100);
    grid.setAccentColour (LookAndFeel::accentYellow);
    const auto paper = LookAndFeel::bgPaper;
    const auto image = paintOn (grid, paper);
    saveArtefact (image, "option_grid");

    EXPECT_TRUE (coloursMatch (image.getPixelAt (5, 5), paper.overlaidWith (LookAndFeel::accentYellow.withAlpha ((juce::uint8) 0xEB))));
    // Option 1 is at rest, yet it still has a fill of its own: the panel colour at alpha 0x9E over
    // the paper. The paper background makes that visible, where a panel background would hide it.
    EXPECT_TRUE (coloursMatch (image.getPixelAt (105, 5), paper.overlaidWith (LookAndFeel::bgPanel.withAlpha ((juce::uint8) 0x9E))));
}

//==============================================================================
TEST_F (SettingsControlsTest, PaletteGridShowsNamesWhileHoveredAndReportsClicks)
{
    MeterStripPaletteGrid grid (getDesktopThemeNames(), getDesktopThemeSwatchColours);
    grid.setBounds (0, 0, 320, 30); // cells of 20 px
    CallbackLog log;
    grid.onChange = log.recorder();

    // 65 / 20 puts the pointer in cell 3, so the tooltip is the fourth theme's name.
    grid.mouseMove (makeMouseEvent (grid, { 65.0f, 15.0f }));
    EXPECT_EQ (grid.getTooltip(), "ORBIT");
    grid.mouseExit (makeMouseEvent (grid, { 65.0f, -4.0f }));
    EXPECT_TRUE (grid.getTooltip().isEmpty());

    click (grid, { 5.0f, 15.0f }); // PAPER, already selected
    EXPECT_TRUE (log.values.empty());
    // x = 319 is the last pixel column of the control and must still hit the last entry, 15.
    click (grid, { 319.0f, 15.0f });
    EXPECT_EQ (log.values, std::vector<int> { 15 });

    grid.setSelectedIndex (2);
    EXPECT_EQ (log.values.size(), 1u);
}

TEST_F (SettingsControlsTest, PaletteGridSwatchesStayBetweenThreeAndTwentyEightPixels)
{
    MeterStripPaletteGrid narrow (getDataColourMapNames(), getDataColourMapSwatchColours);
    // 36 px over 18 maps leaves 2 px per cell, less than the minimum, so the swatch is wider than
    // its cell.
    narrow.setBounds (0, 0, 36, 40); // 2 px per entry
    EXPECT_FLOAT_EQ (narrow.getSwatchBounds (0).getWidth(), 3.0f);

    MeterStripPaletteGrid wide (getDataColourMapNames(), getDataColourMapSwatchColours);
    // Here each cell is 100 px wide. The swatch stops at 28 px and stays centred in its cell, at x
    // = 50.
    wide.setBounds (0, 0, 1800, 60);
    EXPECT_FLOAT_EQ (wide.getSwatchBounds (0).getWidth(), 28.0f);
    EXPECT_FLOAT_EQ (wide.getSwatchBounds (0).getCentreX(), 50.0f);
}

TEST_F (SettingsControlsTest, PaletteGridStripesShowColoursZeroTwoAndFour)
{
    MeterStripPaletteGrid grid (getDesktopThemeNames(), getDesktopThemeSwatchColours);
    grid.setBounds (0, 0, 16 * 40, 44);
    // Mid grey differs from all three stripe colours, so a swatch that was not drawn cannot pass.
    const auto background = juce::Colour (0xFF808080);
    const auto image = paintOn (grid, background);
    saveArtefact (image, "palette_grid_themes");

    // PAPER's swatch: 28 px square centred on (20, 22) showing bgMain, bgPanel and ink.
    const auto swatch = grid.getSwatchBounds (0);
    const auto y = juce::roundToInt (swatch.getCentreY());
    const auto third = swatch.getWidth() / 3.0f;
    // Gives the middle of stripe k, clear of the blended edges. With the swatch at x = 6 and
    // stripes of 9.33 px, the samples are at x = 11, 20 and 29.
    const auto xAt = [&] (int k) { return juce::roundToInt (swatch.getX() + third * (static_cast<float> (k) + 0.5f)); };
    EXPECT_TRUE (coloursMatch (image.getPixelAt (xAt (0), y), juce::Colour (0xFFF4F4F6), 0));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (xAt (1), y), juce::Colour (0xFFFFFFFF), 0));
    EXPECT_TRUE (coloursMatch (image.getPixelAt (xAt (2), y), juce::Colour (0xFF2A2A35), 0));

    // The selected swatch sits on an ink halo; the others do not.
    EXPECT_FALSE (coloursMatch (image.getPixelAt (juce::roundToInt (swatch.getX()) - 2, y), background, 0));
    // Entry 5 is not selected, so the pixel 2 px left of its swatch must be untouched background.
    const auto other = grid.getSwatchBounds (5);
    EXPECT_TRUE (coloursMatch (image.getPixelAt (juce::roundToInt (other.getX()) - 2, y), background, 0));
}

//==============================================================================
TEST_F (SettingsControlsTest, SettingSliderFormatsItsValueAndReportsOnlyNotifiedChanges)
{
    MeterStripSettingSlider decibels ("RANGE", -60.0, 0.0, 0.5, " dB", 1);
    MeterStripSettingSlider size ("FFT SIZE", 256.0, 16384.0, 1.0, "", 0);

    EXPECT_EQ (decibels.formatValue (-3.5), "-3.5 dB");
    EXPECT_EQ (decibels.formatValue (-3.0), "-3.0 dB");
    EXPECT_EQ (size.formatValue (2048.0), "2048");
    // With zero decimals the text is not rounded to a whole number: a fraction is kept, and large
    // values are cut to six significant digits, as the next check shows.
    EXPECT_EQ (size.formatValue (0.25), "0.25");
    EXPECT_EQ (size.formatValue (1234567.0), "1.23457e+06");

    std::vector<float> reported;
    decibels.onValueChange = [&reported] (float v) { reported.push_back (v); };
    decibels.slider.setValue (-12.0, juce::dontSendNotification);
    EXPECT_TRUE (reported.empty());
    // The synchronous notification runs the callback before setValue returns, so no message loop
    // is needed. -6.5 lies on the 0.5 step and is exact as a float, so comparing for equality is
    // sound.
    decibels.slider.setValue (-6.5, juce::sendNotificationSync);
    EXPECT_EQ (reported, std::vector<float> { -6.5f });

    EXPECT_TRUE (decibels.slider.isDoubleClickReturnEnabled());
    // -30 is the middle of the range from -60 to 0.
    EXPECT_DOUBLE_EQ (decibels.slider.getDoubleClickReturnValue(), -30.0);

    decibels.setBounds (0, 0, 240, 40);
    EXPECT_EQ (decibels.getNameLabel().getBounds(), juce::Rectangle<int> (0, 0, 240, 13));
    // The name takes the top 13 px and the slider gets the rest, 40 - 13 = 27.
    EXPECT_EQ (decibels.slider.getBounds(), juce::Rectangle<int> (0, 13, 240, 27));

    decibels.setLookAndFeel (lookAndFeel.get());
    decibels.slider.setColour (juce::Slider::textBoxTextColourId, LookAndFeel::ink); // as the panel does
    decibels.slider.setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    saveArtefact (paintOn (decibels, LookAndFeel::bgPanel), "setting_slider");
    // The component does not own the look-and-feel, which belongs to the fixture, so it is
    // detached before the slider goes out of scope.
    decibels.setLookAndFeel (nullptr);
}
} // namespace
} // namespace orbantis::test
