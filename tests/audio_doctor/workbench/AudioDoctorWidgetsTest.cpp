// The workbench's widgets: the popup click, text fitting, the insert card's hit zones, the
// buttons' second actions, and each widget's colours in both themes, painted into images.
#include "WorkbenchTestSupport.h"

#include "support/TextRecorder.h"
#include "ui/UiTestSupport.h"

namespace orbantis::test
{
namespace
{
using Card = Content::PluginInsertSlotComponent;

// Adds the reset of the light-theme flag to the painting fixture. The flag is reached through a
// static function and outlives a test, and the colour test ends on its light pass. Without the
// reset, whatever is drawn next would start in the light theme. TearDown also runs after a failed
// assertion.
class AudioDoctorWidgetsTest : public PaintingTest
{
protected:
    void TearDown() override
    {
        Content::figureLightThemeFlag() = false;
        PaintingTest::TearDown();
    }
};

// JUCE itself treats Ctrl with the left button as a popup click only on macOS. These modifiers
// therefore show that the workbench does so by its own rule.
juce::ModifierKeys ctrlLeft()
{
    return juce::ModifierKeys (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier);
}

juce::ModifierKeys plainLeft()
{
    return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
}

// A colour painted over others, as the compositing of the layers leaves it.
juce::Colour layered (std::initializer_list<juce::Colour> layers)
{
    // Starts fully transparent, so the first layer comes through unchanged. The layers are given
    // from the bottom up, and as they are translucent, another order would give another colour.
    juce::Colour result (0x00000000);

    for (const auto layer : layers)
        result = result.overlaidWith (layer);

    return result;
}

juce::Colour alpha (juce::Colour colour, int value)
{
    // Replaces the colour's alpha and does not multiply it. The cast chooses the overload that
    // takes 0 to 255; the float overload takes 0 to 1.
    return colour.withAlpha ((juce::uint8) value);
}

// The most opaque pixel of an image: where a drawing in one colour is fully inked.
juce::Colour mostOpaquePixel (const juce::Image& image)
{
    juce::Colour best (0x00000000);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > best.getAlpha())
                best = image.getPixelAt (x, y);

    return best;
}

// Compares without alpha and allows a difference of 3 in each channel, since a colour read back
// from a translucent pixel is rounded. A red of 0x17 against 0x1a still passes, 0x1b does not.
bool sameRgb (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) <= 3 && std::abs (a.getGreen() - b.getGreen()) <= 3
           && std::abs (a.getBlue() - b.getBlue()) <= 3;
}
} // namespace

TEST_F (AudioDoctorWidgetsTest, APopupClickIsTheRightButtonOrCtrlWithTheLeft)
{
    EXPECT_TRUE (Content::isPopupClick (popupClick()));
    EXPECT_TRUE (Content::isPopupClick (ctrlLeft()));
    EXPECT_FALSE (Content::isPopupClick (plainLeft()));
    // Ctrl without a button is no click at all, so the modifier alone must not be enough.
    EXPECT_FALSE (Content::isPopupClick (juce::ModifierKeys (juce::ModifierKeys::ctrlModifier)));
}

// First checks how the short form is cut, then paints cards and a selector and reads back the
// texts that were drawn, with their font heights and boxes.
TEST_F (AudioDoctorWidgetsTest, LabelsAreMadeSmallerThenShortNeverCut)
{
    EXPECT_EQ (Card::shortFormOf ("Simple Amplifier (LV2)"), "Simple Amplifier");
    // The cut is at the semicolon; the comma before it stays. In the other examples the cut is at
    // the opening bracket, and the space before it goes too.
    EXPECT_EQ (Card::shortFormOf ("HDA Intel PCH, ALC3246 Analog; Front output / input"), "HDA Intel PCH, ALC3246 Analog");
    EXPECT_EQ (Card::shortFormOf ("Default ALSA Output (currently PulseAudio Sound Server)"), "Default ALSA Output");
    // An empty result means that there is no shorter form: "Compressor" has nothing to cut off,
    // and "(LV2)" has nothing in front of its bracket.
    EXPECT_EQ (Card::shortFormOf ("Compressor"), "");
    EXPECT_EQ (Card::shortFormOf ("(LV2)"), "");

    // A card of each width shows the name whole (smaller where it must, not below 8 px), or its
    // short form where even that does not fit; the header, the row and the output selector alike.
    struct Case
    {
        int width;
        const char* header; // in the header's 12 px bold, as large as fits
        const char* row;    // in the row's 10.8 px bold
    };

    // At a width of 112 the header has to use the short form, while the row still takes the whole
    // name because its type may shrink from a smaller size and its space differs. The wider cards
    // show the whole name twice.
    const Case cases[] = { { 260, "Simple Amplifier (LV2)", "Simple Amplifier (LV2)" },
                           { 160, "Simple Amplifier (LV2)", "Simple Amplifier (LV2)" },
                           { 112, "Simple Amplifier", "Simple Amplifier (LV2)" } }; // the narrowest card

    for (const auto& c : cases)
    {
        Card card ("A");
        card.setBounds (0, 0, c.width, 110);
        // The card must hold a plug-in and be expanded, so that the name is drawn twice: once in
        // the header and once in the row.
        card.hasPlugin = card.expanded = true;
        card.pluginName = "Simple Amplifier (LV2)";
        card.rowCount = 1;
        card.rows[0] = { "Simple Amplifier (LV2)", true, false };
        const auto painted = paintRecordingTexts (card);
        EXPECT_TRUE (textsReadable (painted.texts)) << c.width;
        juce::StringArray named;

        for (const auto& text : painted.texts)
        {
            // Skips the card's other texts. The whole name and the short form both begin with
            // "Simple", and so would a name cut off at its end, which would then fail the
            // comparison below.
            if (! text.text.startsWith ("Simple"))
                continue;

            named.add (text.text);
            EXPECT_GE (text.fontHeight, 8.0f) << c.width;
            // The top of the text's box tells header from row: above kHeaderHeight the limit is
            // the header's 12 px, below it the row's 10.8 px.
            EXPECT_LE (text.fontHeight, text.box.getY() < (float) Card::kHeaderHeight ? 12.0f : 10.8f) << c.width;
        }

        // Joining the names checks their number and order along with their wording. For the
        // narrowest card the result must be "Simple Amplifier|Simple Amplifier (LV2)".
        EXPECT_EQ (named.joinIntoString ("|"), juce::String (c.header) + "|" + c.row) << c.width;
    }

    // At 100 px the long device name does not fit even at its smallest size, so the selector must
    // show the part before the bracket. Other texts may be drawn beside it, hence the search
    // through all of them.
    Content::OutputSelectorButton output;
    output.setBounds (0, 0, 100, 36);
    output.outputEnabled = true;
    output.deviceName = "Default ALSA Output (currently PulseAudio Sound Server)";
    const auto painted = paintRecordingTexts (output);
    EXPECT_TRUE (textsReadable (painted.texts));
    EXPECT_TRUE (std::any_of (painted.texts.begin(), painted.texts.end(),
                              [] (const auto& text) { return text.text == "Default ALSA Output"; }))
        << describeTexts (painted.texts);
}

// Clicks at fixed points and notes which callback is called. The empty string stands for "none",
// as for a disabled render square, which takes the click and does not pass it on to the header
// around it.
TEST_F (AudioDoctorWidgetsTest, InsertCardClickZones)
{
    struct Case
    {
        const char* what;
        juce::Point<float> position;
        juce::ModifierKeys mods;
        bool renderEnabled;
        const char* expected;
    };

    // A 160-wide card with three rows: header 0 … 36, rows from 42 in steps of 34.
    const std::vector<Case> cases {
        { "render square", { 140, 18 }, plainLeft(), true, "render" },
        { "disabled render square", { 140, 18 }, plainLeft(), false, "" },
        { "popup on the render square", { 140, 18 }, popupClick(), true, "" },
        { "header", { 40, 18 }, plainLeft(), false, "header" },
        { "popup on the header", { 40, 18 }, popupClick(), true, "" },
        { "Ctrl+left on the header", { 40, 18 }, ctrlLeft(), true, "" },
        { "row 0", { 40, 50 }, plainLeft(), true, "row 0" },
        { "row 2", { 40, 140 }, plainLeft(), true, "row 2" },
        { "right click on row 1", { 40, 80 }, popupClick(), true, "popup 1" },
        { "Ctrl+left on row 2", { 40, 120 }, ctrlLeft(), true, "popup 2" },
        { "the last pixel of row 1", { 40, 109 }, plainLeft(), true, "row 1" },
        { "the gap above row 0", { 40, 38 }, plainLeft(), true, "header" },
        { "popup in the gap", { 40, 38 }, popupClick(), true, "" },
    };

    for (const auto& c : cases)
    {
        // A new card for each case, so that no state of an earlier click can influence the next.
        Card card ("A");
        // The height is just enough for the three rows: 42 + 3 × 34 = 144.
        card.setBounds (0, 0, 160, 144);
        card.expanded = true;
        card.rowCount = 3;
        card.renderEnabled = c.renderEnabled;
        juce::String heard;
        card.onHeaderClick = [&heard] { heard = "header"; };
        card.onRenderClick = [&heard] { heard = "render"; };
        card.onRowClick = [&heard] (int row) { heard = "row " + juce::String (row); };
        card.onRowPopupClick = [&heard] (int row) { heard = "popup " + juce::String (row); };

        // The card acts when the button is released, so mouseUp is called directly. The buttons in
        // the next test act on mouseDown.
        card.mouseUp (mouseEventAt (card, c.position, c.mods));
        EXPECT_EQ (heard, c.expected) << c.what;
    }
}

// Sends popup and plain clicks to the four buttons in turn. The callbacks append to a list or
// count, so a call too many is noticed as well as a missing one.
TEST_F (AudioDoctorWidgetsTest, SecondActionsOfTheButtons)
{
    Content::TimePyramidPlayButton pyramid;
    pyramid.setBounds (0, 0, 34, 34);
    std::vector<bool> plays;
    // The callback is told the direction: true for reverse, after a popup click, and false for a
    // plain one.
    pyramid.onPlay = [&plays] (bool reverse) { plays.push_back (reverse); };

    pyramid.mouseDown (mouseEventAt (pyramid, { 17, 17 }, popupClick()));
    EXPECT_TRUE (pyramid.reversed);
    EXPECT_FLOAT_EQ (pyramid.angleDegrees, 18.0f);
    pyramid.mouseDown (mouseEventAt (pyramid, { 17, 17 }, ctrlLeft()));
    pyramid.mouseDown (mouseEventAt (pyramid, { 17, 17 }, plainLeft()));
    EXPECT_EQ (plays, (std::vector<bool> { true, true, false }));
    EXPECT_FALSE (pyramid.reversed);
    // A press does not add to the angle: after three presses it is 18 degrees as after the first,
    // and not 54. The direction, in contrast, follows the latest click.
    EXPECT_FLOAT_EQ (pyramid.angleDegrees, 18.0f);

    // The speaker and DIM ignore a popup click; the output selector disables the output.
    Content::SpeakerPreviewButton speaker;
    int speakerClicks = 0;
    // Counts the click and answers true in one expression. The button shows itself as playing
    // after a click that was answered with true.
    speaker.onClick = [&speakerClicks] { return ++speakerClicks > 0; };
    speaker.mouseDown (mouseEventAt (speaker, {}, ctrlLeft()));
    EXPECT_EQ (speakerClicks, 0);
    speaker.mouseDown (mouseEventAt (speaker, {}, plainLeft()));
    EXPECT_TRUE (speaker.playing);

    Content::DimToggleButton dim;
    std::vector<bool> toggles;
    dim.onToggle = [&toggles] (bool on) { toggles.push_back (on); };
    dim.mouseDown (mouseEventAt (dim, {}, popupClick()));
    dim.mouseDown (mouseEventAt (dim, {}, plainLeft()));
    // The button starts unlit, so the one plain click reports "on". Had the popup click been taken
    // too, the list would hold two entries.
    EXPECT_EQ (toggles, (std::vector<bool> { true }));

    Content::OutputSelectorButton output;
    juce::String heard;
    output.onClick = [&heard] { heard += "menu "; };
    output.onPopupClick = [&heard] { heard += "disable "; };
    output.mouseDown (mouseEventAt (output, {}, ctrlLeft()));
    output.mouseDown (mouseEventAt (output, {}, plainLeft()));
    // The texts are appended, so this also checks the order: Ctrl with the left button called the
    // popup callback alone, and the plain click then the menu callback alone.
    EXPECT_EQ (heard, "disable menu ");
}

// Paints each widget once per theme and compares single pixels with colours built up from the
// expected layers. The sampling points lie on flat areas, away from text and edges; where a
// drawing has no such area, its most opaque pixel is used. The tolerance of 3 absorbs the rounding
// of blended colours.
TEST_F (AudioDoctorWidgetsTest, EachWidgetDrawsItsThemesColours)
{
    for (const auto light : { false, true })
    {
        const auto theme = juce::String (light ? "light" : "dark");
        // Takes the light colour first and the dark one second, both as ARGB with the alpha in the
        // top byte.
        const auto pick = [light] (juce::uint32 lightColour, juce::uint32 darkColour) { return juce::Colour (light ? lightColour : darkColour); };

        {
            // An expanded card of slot B with a loaded insert: header, tint, render square, row.
            Card card ("B");
            card.setBounds (0, 0, 160, 144);
            card.light = light;
            card.hasPlugin = card.renderEnabled = card.expanded = true;
            card.pluginName = "Fixture";
            card.rowCount = 3;
            card.rows[0] = { "Fixture (VST3)", true, false };
            const auto image = paintComponent (card);
            // The theme is part of the name, so the second pass does not overwrite the picture of
            // the first.
            saveArtefact (image, "insert_card_" + theme, "workbench");

            const auto accent = orbantis::OrbantisLookAndFeel::accentPink;
            // The header's ground, from the bottom up: a base, the card's fill and the tint in the
            // accent colour of slot B. The base still shows through a little, as the fill is not
            // quite opaque.
            const auto body = layered ({ pick (0x269aa5b4, 0x3d000000), light ? alpha (juce::Colours::white, 0xeb) : juce::Colour (0xdb0b1017),
                                         alpha (accent, light ? 0x2b : 0x2e) });
            // This point lies within the render square but off its centre. The square adds one
            // more accent layer to the header's ground, stronger in the dark theme.
            EXPECT_TRUE (coloursMatch (image.getPixelAt (131, 27), body.overlaidWith (alpha (accent, light ? 0x2e : 0x38)), 3)) << theme;
            // The rows drop over other controls: their fill is opaque, so nothing shows through.
            EXPECT_TRUE (coloursMatch (image.getPixelAt (150, 59), pick (0xfff7f8fa, 0xff101318), 3)) << theme;
            // Row 0 runs from 42 to 76, so 59 is its middle. At x 150 the bare fill was checked;
            // here at x 8 the accent mark lies over it.
            EXPECT_TRUE (coloursMatch (image.getPixelAt (8, 59), pick (0xfff7f8fa, 0xff101318).overlaidWith (alpha (accent, 0xeb)), 3)) << theme;
        }
        {
            Content::OutputSelectorButton output;
            output.setBounds (0, 0, 100, 36);
            output.light = light;
            output.outputEnabled = true;
            output.inkColour = pick (0xff17202d, 0xfff3eee4);
            output.deviceName = "default";
            const auto image = paintComponent (output);
            saveArtefact (image, "output_selector_" + theme, "workbench");
            const auto background = light ? alpha (juce::Colours::white, 0xeb) : juce::Colour (0xeb101720);
            // Checks the bare background on the right, then the cyan mark on the left, which is
            // blended over that same background.
            EXPECT_TRUE (coloursMatch (image.getPixelAt (92, 18), background, 3)) << theme;
            EXPECT_TRUE (coloursMatch (image.getPixelAt (13, 18), background.overlaidWith (alpha (orbantis::OrbantisLookAndFeel::accentCyan, 0xe6)), 3)) << theme;
        }
        {
            Content::PreviewSoloButton solo;
            solo.setBounds (0, 0, 16, 16);
            solo.light = light;
            solo.loaded = true;
            solo.accent = pick (0xff006d9c, orbantis::OrbantisLookAndFeel::accentBlue.getARGB());
            // The same pixel is read before and after switching the button on, so that the change
            // of fill is all that can differ. Off, it has a neutral fill; on, its own accent at
            // alpha 0xeb.
            EXPECT_TRUE (coloursMatch (paintComponent (solo).getPixelAt (3, 8), pick (0x9effffff, 0xd1071017), 3)) << theme;
            solo.setToggleState (true, juce::dontSendNotification);
            EXPECT_TRUE (coloursMatch (paintComponent (solo).getPixelAt (3, 8), alpha (solo.accent, 0xeb), 3)) << theme;
        }
        {
            // Without their pictures: the speaker's vector stand-in and the word "DIM".
            Content::SpeakerPreviewButton speaker;
            speaker.setBounds (0, 0, 60, 74);
            speaker.iconColour = pick (0xff17202d, 0xfff3eee4);
            EXPECT_TRUE (coloursMatch (paintComponent (speaker).getPixelAt (10, 37), alpha (speaker.iconColour, 0xb8), 3)) << theme;

            Content::DimToggleButton dim;
            dim.setBounds (0, 0, 36, 36);
            dim.textColour = speaker.iconColour;
            dim.lit = true;
            // Thin letters may have no fully inked pixel at a known place, so the strongest one is
            // searched. Its alpha may not exceed 0xeb, with 1 allowed for rounding.
            const auto ink = mostOpaquePixel (paintComponent (dim));
            EXPECT_TRUE (sameRgb (ink, dim.textColour) && ink.getAlpha() <= 0xeb + 1) << theme << " " << ink.toString();
        }
        {
            Content::TimePyramidPlayButton pyramid;
            pyramid.setBounds (0, 0, 34, 34);
            pyramid.idleColour = pick (0xff2e3744, 0xcceaf0f8);
            // The idle colour of the dark theme is itself translucent (alpha 0xcc). The comparison
            // therefore leaves alpha out and checks the hue alone, first idle and then playing.
            EXPECT_TRUE (sameRgb (mostOpaquePixel (paintComponent (pyramid)), pyramid.idleColour)) << theme;
            pyramid.playing = true;
            EXPECT_TRUE (sameRgb (mostOpaquePixel (paintComponent (pyramid)), orbantis::OrbantisLookAndFeel::accentCyan)) << theme;
        }
        {
            // The popup look reads the workbench theme when it draws.
            Content::figureLightThemeFlag() = light;
            Content::AudioDoctorPopupLookAndFeel look;
            auto menu = makeCanvas (200, 120);
            {
                // The block ends the Graphics object before the image is saved and read, so the
                // drawing is finished by then.
                juce::Graphics g (menu);
                look.drawPopupMenuBackground (g, 200, 120);
                // The flags after the area are separator, active, highlighted, ticked and submenu.
                // So this is a highlighted, ticked item from y 10 to 34, and the next call draws a
                // separator from 40 to 64.
                look.drawPopupMenuItem (g, { 0, 10, 200, 24 }, false, true, true, true, false, "Item", {}, nullptr, nullptr);
                look.drawPopupMenuItem (g, { 0, 40, 200, 24 }, true, true, false, false, false, {}, {}, nullptr, nullptr);
            }
            saveArtefact (menu, "popup_menu_" + theme, "workbench");
            const auto background = layered ({ alpha (juce::Colours::black, light ? 0x17 : 0x38), pick (0xfbf7f8f4, 0xfb10141b) });
            // Read below both items, where there is nothing but the background. The next three
            // points are the highlight beside the text, the tick's mark at the left edge and the
            // separator's line at its middle, y 52.
            EXPECT_TRUE (coloursMatch (menu.getPixelAt (100, 90), background, 3)) << theme;
            EXPECT_TRUE (coloursMatch (menu.getPixelAt (180, 22), background.overlaidWith (pick (0x1217202d, 0x12f6eee3)), 3)) << theme;
            EXPECT_TRUE (coloursMatch (menu.getPixelAt (10, 22), background.overlaidWith (orbantis::OrbantisLookAndFeel::accentBlue), 3)) << theme;
            EXPECT_TRUE (coloursMatch (menu.getPixelAt (100, 52), background.overlaidWith (pick (0x241e2530, 0x21f6eee3)), 3)) << theme;
            EXPECT_EQ (menu.getPixelAt (0, 0).getAlpha(), 0) << theme; // a rounded corner, for a compositor to show through

            // On a desktop without a compositor (the test display) a menu's window is square and
            // opaque: transparent corners would show black there.
            juce::Component window;
            // Besides making the window opaque, this call clears roundedMenuCorners in the look
            // itself, and the next background is drawn accordingly.
            look.preparePopupMenuWindow (window);
            EXPECT_FALSE (look.roundedMenuCorners);
            EXPECT_TRUE (window.isOpaque());
            auto square = makeCanvas (200, 120);
            {
                juce::Graphics g (square);
                look.drawPopupMenuBackground (g, 200, 120);
            }
            // The point (3, 3) lies a little inside the corner, so an arc or a frame that left a
            // gap there would be noticed too.
            for (const auto& corner : { juce::Point<int> (0, 0), { 199, 0 }, { 0, 119 }, { 199, 119 }, { 3, 3 } })
                EXPECT_EQ (square.getPixelAt (corner.x, corner.y).getAlpha(), 255) << theme << " " << corner.toString();

            // The same colour as the rounded menu's fill, with the alpha raised from 0xfb to 0xff.
            // No shade from below can show through it.
            EXPECT_TRUE (coloursMatch (square.getPixelAt (100, 60), pick (0xfff7f8f4, 0xff10141b), 3)) << theme;
            // Set back by hand, because preparePopupMenuWindow() had cleared it and the same look
            // goes on to draw the combo box.
            look.roundedMenuCorners = true;

            juce::ComboBox combo;
            combo.setBounds (0, 0, 150, 30);
            combo.addItem ("Dark", 1);
            combo.setSelectedId (1, juce::dontSendNotification);
            auto box = makeCanvas (150, 30);
            {
                juce::Graphics g (box);
                look.drawComboBox (g, 150, 30, false, 0, 0, 150, 30, combo);
            }
            // The box is nearly opaque white in the light theme (0xeb of 255, about 92 %) but a
            // faint tint in the dark one (0x2e, about 18 %).
            EXPECT_TRUE (coloursMatch (box.getPixelAt (122, 15), light ? alpha (juce::Colours::white, 0xeb) : juce::Colour (0x2e0b1017), 3)) << theme;
        }
        {
            Content::AudioDoctorTimelineSliderLookAndFeel look;
            juce::Slider slider;
            slider.setBounds (0, 0, 200, 28);
            // The look takes its colours from the slider, so the test sets them there and reads
            // them back with findColour() for the expectation.
            slider.setColour (juce::Slider::trackColourId, alpha (orbantis::OrbantisLookAndFeel::accentCyan, light ? 0x9e : 0x6b));
            slider.setColour (juce::Slider::backgroundColourId, pick (0x292e3744, 0x1feaf0f8));
            // The track colours are translucent, so an opaque ground of the theme is painted first
            // to blend them with.
            const auto ground = pick (0xfff1f3f6, 0xff07080b);
            auto image = makeCanvas (200, 28, ground);
            {
                juce::Graphics g (image);
                // The thumb is at x 120. Left of it, at x 60, the filled part lies over the track;
                // right of it, at x 180, the track is bare. Both points are at half the height of
                // 28.
                look.drawLinearSlider (g, 0, 0, 200, 28, 120.0f, 0.0f, 0.0f, juce::Slider::LinearHorizontal, slider);
            }
            const auto track = ground.overlaidWith (slider.findColour (juce::Slider::backgroundColourId));
            EXPECT_TRUE (coloursMatch (image.getPixelAt (180, 14), track, 3)) << theme;
            EXPECT_TRUE (coloursMatch (image.getPixelAt (60, 14), track.overlaidWith (slider.findColour (juce::Slider::trackColourId)), 3)) << theme;
        }
    }
}
} // namespace orbantis::test
