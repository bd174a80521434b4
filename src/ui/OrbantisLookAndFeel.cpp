/*
 * Paints the application's JUCE widgets, menus and window frames in a small shared palette. The
 * palette colours and the title-bar flags are statics. Some methods read them directly at paint
 * time, while others go through the colour table that refreshStandardColours() copies from them,
 * so that copy has to be made again after a palette change. Text is usually moved in lightness
 * first, against the fill it stands on or against the nearest backdrop marked on a parent, and
 * only then dimmed for a disabled control. The title-bar flags choose between the holo, spectro
 * and plain looks for both title bars and popup menus; windows with the workbench name get a
 * rounded look of their own.
 */
#include "ui/OrbantisLookAndFeel.h"

#include "platform/FallbackTypeface.h"
#include "ui/FittedText.h"
#include "ui/PaperCloseButton.h"
#include "ui/TextContrast.h"

#include <cmath>

namespace orbantis
{
// Shared by every instance. Code that reads these directly sees a new value at its next paint, but
// widgets coloured through findColour() keep the old one until refreshStandardColours() runs.
juce::Colour OrbantisLookAndFeel::ink { OrbantisLookAndFeel::kStartInk };
juce::Colour OrbantisLookAndFeel::textMain { OrbantisLookAndFeel::kStartInk };
juce::Colour OrbantisLookAndFeel::border { OrbantisLookAndFeel::kStartInk };
juce::Colour OrbantisLookAndFeel::bgPanel { OrbantisLookAndFeel::kStartBgPanel };
juce::Colour OrbantisLookAndFeel::bgMain { OrbantisLookAndFeel::kStartBgMain };
juce::Colour OrbantisLookAndFeel::bgPaper { OrbantisLookAndFeel::kStartBgPaper };
juce::Colour OrbantisLookAndFeel::textMuted { OrbantisLookAndFeel::kStartTextMuted };
juce::Colour OrbantisLookAndFeel::accentPink { 0xFFE6335F };
juce::Colour OrbantisLookAndFeel::accentPurple { 0xFF8C52FF };
juce::Colour OrbantisLookAndFeel::accentGreen { 0xFF00D084 };
juce::Colour OrbantisLookAndFeel::accentYellow { 0xFFFFD166 };
juce::Colour OrbantisLookAndFeel::accentCyan { 0xFF06D6A0 };
juce::Colour OrbantisLookAndFeel::accentBlue { 0xFF22D3EE };
juce::Colour OrbantisLookAndFeel::accentSoftPink { 0xFFF0A5C2 };

// The title bar tests the spectro flag first and the menus test the holo flag first, so at most
// one of the two should be set for both to match. The third flag is read only while the spectro
// look is on.
bool OrbantisLookAndFeel::holoTitleBar = false;
bool OrbantisLookAndFeel::spectroTitleBar = false;
bool OrbantisLookAndFeel::spectroProcessed = false;

namespace
{
// Fixed colours of the dark title-bar and menu looks (they do not follow desktop themes).
const juce::Colour kHoloBackground { 0xFF1A1A24 };
const juce::Colour kHoloGrey { 0xFFD5D3DE };
const juce::Colour kSpectroBackground { 0xFF0A0A18 };
const juce::Colour kSpectroBlue { 0xFF4A9EFF };
const juce::Colour kSpectroAmber { 0xFFFFB840 };
const juce::Colour kPaperTitleBar { 0xFFE8E4DD };

struct WorkbenchLook
{
    // Only the surface is opaque. The other three carry alpha and are blended over it, so they
    // have to be drawn after it.
    juce::Colour surface, border, titleRule, title;
};

// The light set puts dark lines and text on a pale surface and the dark set does the reverse. The
// border's alpha of 0x24 in the light set is 36 of 255, about 14 percent.
WorkbenchLook workbenchLook (bool light)
{
    if (light)
        return { juce::Colour (0xFFF2F4F7), juce::Colour (0x241B2430), juce::Colour (0x1A1B2430),
                 juce::Colour (0xEB171D27) };

    return { juce::Colour (0xFF05070B), juce::Colour (0x1FE7EEF7), juce::Colour (0x14E7EEF7),
             juce::Colour (0xF0F6F8FB) };
}

constexpr float kWorkbenchCornerSize = 24.0f;
constexpr float kWorkbenchTitleBarOverhang = 28.0f; // the title bar's path runs this far into the body

// Replaces the colour's alpha instead of scaling it. The cast picks the overload that takes a
// byte, as a plain int would be ambiguous with the one that takes a float from 0 to 1. Values must
// stay within 0 to 255: 256 would wrap to 0 and vanish.
juce::Colour withAlphaByte (juce::Colour colour, int alpha)
{
    return colour.withAlpha (static_cast<juce::uint8> (alpha));
}

juce::Font sansBold (float height)
{
    return juce::Font (height, juce::Font::bold);
}

juce::Font monoBold (float height)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::bold);
}

// Both conditions are needed: the component has been marked, and its present text suits the face.
// A marked button whose label is changed to Chinese therefore goes back to the sans face at its
// next paint.
bool usesEnglishMono (const juce::Component& component, const juce::String& text)
{
    return OrbantisLookAndFeel::shouldUseIOSEnglishMono (component) && OrbantisLookAndFeel::isAsciiEnglishLike (text);
}

// Rows every 2 px and columns every 3 px over (0, 0, width, height): the holo scan-line grid.
void drawScanLineGrid (juce::Graphics& g, float width, float height)
{
    // The grid is drawn in the colour the caller has set. With a translucent colour the crossings
    // of rows and columns are painted twice and come out stronger.
    for (float y = 0.0f; y < height; y += 2.0f)
        g.fillRect (juce::Rectangle<float> (0.0f, y, width, 1.0f));

    for (float x = 0.0f; x < width; x += 3.0f)
        g.fillRect (juce::Rectangle<float> (x, 0.0f, 1.0f, height));
}

// The colours a popup menu item is drawn with in the current look, each text colour moved in
// lightness until it reads against the menu's background (an item also on the highlight).
struct MenuItemColours
{
    // The initialisers below fill these by position, so a change of order here must be made there
    // too. The highlight is translucent and means something only over the background.
    juce::Colour background, base, highlight, inactive, sectionHeader;

    // Returns an adjusted copy. The background and highlight pass through unchanged, since they
    // are what the texts are measured against.
    MenuItemColours readable() const
    {
        // An item is drawn in one colour whether highlighted or not, so it is first adjusted for
        // the bare background and the result is then adjusted for the highlighted one.
        // overlaidWith() gives the blended colour that really lies behind a highlighted item.
        return { background, withContrastAgainst (withContrastAgainst (base, background), background.overlaidWith (highlight)), highlight,
                 withContrastAgainst (inactive, background), withContrastAgainst (sectionHeader, background) };
    }
};

// Built anew on each call, so a changed flag or palette shows at the next paint without any
// refresh. The order of the tests must match drawPopupMenuBackground(), or texts would be judged
// against a background that is not the one drawn.
MenuItemColours menuItemColours()
{
    if (OrbantisLookAndFeel::holoTitleBar)
        return MenuItemColours { kHoloBackground, kHoloGrey, juce::Colour (0x1AD5D3DE), juce::Colour (0xFF8A8A9D),
                                 juce::Colour (0xFF8A8A9D) }.readable();

    if (OrbantisLookAndFeel::spectroTitleBar)
    {
        // The dimmer colours are the same hue at lower alpha: 0x1A is about 10 percent for the
        // highlight, 0x66 is 40 percent for inactive items and 0x80 about 50 percent for section
        // headers.
        const auto base = OrbantisLookAndFeel::spectroProcessed ? kSpectroAmber : kSpectroBlue;
        return MenuItemColours { kSpectroBackground, base, withAlphaByte (base, 0x1A), withAlphaByte (base, 0x66),
                                 withAlphaByte (base, 0x80) }.readable();
    }

    const auto ink = OrbantisLookAndFeel::ink;
    return MenuItemColours { OrbantisLookAndFeel::bgPaper, ink, withAlphaByte (ink, 0x14), OrbantisLookAndFeel::textMuted,
                             OrbantisLookAndFeel::textMuted }.readable();
}

// Leaves 20 px free on each side, the left for the tick dot and the right for the submenu chevron.
// The size is clamped at zero: an area 30 px wide gives a width of 0, not -10.
juce::Rectangle<int> menuTextArea (const juce::Rectangle<int>& area)
{
    return { area.getX() + 20, area.getY(), juce::jmax (area.getWidth() - 40, 0), juce::jmax (area.getHeight(), 0) };
}

// Splits the style at white space and compares whole words without regard to case, so "Bold
// Italic" contains "italic" but a longer word that merely starts with it does not match.
bool styleNamesWord (const juce::String& style, const juce::String& word)
{
    return juce::StringArray::fromTokens (style, false).contains (word, true);
}
} // namespace

OrbantisLookAndFeel::OrbantisLookAndFeel()
{
    // Fills the colour table at once, so that findColour() gives palette values from the first
    // paint.
    refreshStandardColours();
}

// Copies the present palette values into this instance's table. Call it on the instance after
// changing a palette static. Setting table entries repaints nothing by itself, and a colour set on
// a single component still takes precedence over the table.
void OrbantisLookAndFeel::refreshStandardColours()
{
    const auto inkAlpha = [] (int alpha) { return withAlphaByte (ink, alpha); };

    setColour (juce::ResizableWindow::backgroundColourId, bgPanel);
    setColour (juce::TextButton::buttonColourId, bgPanel);
    // The on and off pairs are inverses of each other. drawButtonBackground() fills a pressed
    // button with the off text colour, ink, and drawButtonText() then writes on it in the on text
    // colour, bgPanel, so these two must contrast.
    setColour (juce::TextButton::buttonOnColourId, ink);
    setColour (juce::TextButton::textColourOffId, ink);
    setColour (juce::TextButton::textColourOnId, bgPanel);
    setColour (juce::ComboBox::backgroundColourId, bgPaper);
    setColour (juce::ComboBox::textColourId, ink);
    setColour (juce::ComboBox::outlineColourId, ink);
    setColour (juce::ComboBox::arrowColourId, ink);
    setColour (juce::Label::textColourId, ink);
    // Being transparent, this sends drawLabel() to the backdrop marked on a parent when it judges
    // the text. An opaque colour here would be used as the reference instead.
    setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::TextEditor::backgroundColourId, bgPaper);
    setColour (juce::TextEditor::textColourId, ink);
    setColour (juce::TextEditor::outlineColourId, ink);
    setColour (juce::TextEditor::focusedOutlineColourId, ink);
    // Translucent ink, about 15 percent, so selected text keeps its own colour and stays visible
    // through the highlight.
    setColour (juce::TextEditor::highlightColourId, inkAlpha (0x26));
    setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentBlack);
    setColour (juce::ListBox::textColourId, ink);
    setColour (juce::ListBox::outlineColourId, inkAlpha (0x4C));
    setColour (juce::ToggleButton::textColourId, ink);
    setColour (juce::ToggleButton::tickColourId, ink);
    setColour (juce::ToggleButton::tickDisabledColourId, textMuted);
    setColour (juce::Slider::thumbColourId, ink);
    setColour (juce::Slider::trackColourId, inkAlpha (0x33));
    setColour (juce::Slider::backgroundColourId, bgPanel);
    setColour (juce::ScrollBar::thumbColourId, inkAlpha (0x59));
    setColour (juce::ScrollBar::trackColourId, bgMain);
    setColour (juce::GroupComponent::outlineColourId, ink);
    setColour (juce::GroupComponent::textColourId, ink);
    setColour (juce::AlertWindow::backgroundColourId, bgPanel);
    setColour (juce::AlertWindow::textColourId, ink);
    setColour (juce::AlertWindow::outlineColourId, ink);
    setColour (juce::PopupMenu::backgroundColourId, bgPaper);
    setColour (juce::PopupMenu::textColourId, ink);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, inkAlpha (0x14));
    setColour (juce::PopupMenu::highlightedTextColourId, ink);

    // The framework's file chooser: its rows, the current folder above them and the name box.
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, ink);
    // The same strength as the text editor's selection, over which the row's text stays in ink.
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, inkAlpha (0x26));
    setColour (juce::DirectoryContentsDisplayComponent::highlightedTextColourId, ink);
    setColour (juce::FileBrowserComponent::currentPathBoxBackgroundColourId, bgPaper);
    setColour (juce::FileBrowserComponent::currentPathBoxTextColourId, ink);
    setColour (juce::FileBrowserComponent::currentPathBoxArrowColourId, ink);
    setColour (juce::FileBrowserComponent::filenameBoxBackgroundColourId, bgPaper);
    setColour (juce::FileBrowserComponent::filenameBoxTextColourId, ink);
    setColour (juce::FileChooserDialogBox::titleTextColourId, ink);
}

//==============================================================================
namespace
{
const juce::Identifier kTextBackdropProperty ("orbantis_text_backdrop");
}

// Stores which palette role lies behind the component, not the colour itself, so the answer
// follows a later palette change. The mark also covers child components, until a nearer one
// carries its own.
void OrbantisLookAndFeel::setTextBackdrop (juce::Component& component, TextBackdrop backdrop)
{
    component.getProperties().set (kTextBackdropProperty, static_cast<int> (backdrop));
}

// Walks from the component itself up through its parents, and the nearest mark wins. An unmarked
// component yields an empty value that converts to 0, so 0 has to remain the value of
// TextBackdrop::none for the walk to carry on.
std::optional<juce::Colour> OrbantisLookAndFeel::findTextBackdrop (const juce::Component& component)
{
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        switch (static_cast<TextBackdrop> (static_cast<int> (c->getProperties()[kTextBackdropProperty])))
        {
            case TextBackdrop::panel: return bgPanel;
            case TextBackdrop::main:  return bgMain;
            case TextBackdrop::paper: return bgPaper;
            // Leaves the switch, not the loop, so an explicit none does not end the search: the
            // parent is asked next.
            case TextBackdrop::none:  break;
        }
    }

    // No mark on the whole chain. The readableOn() methods then return the text colour untouched,
    // as there is nothing to judge it against.
    return std::nullopt;
}

// Judges the two colours alone. The overloads below also take the font, and then the string, so
// that thin or small glyphs can be judged as they are drawn.
juce::Colour OrbantisLookAndFeel::readableOn (const juce::Component& component, juce::Colour text)
{
    const auto backdrop = findTextBackdrop (component);
    return backdrop.has_value() ? withContrastAgainst (text, *backdrop) : text;
}

juce::Colour OrbantisLookAndFeel::readableOn (const juce::Component& component, juce::Colour text, const juce::Font& font)
{
    const auto backdrop = findTextBackdrop (component);
    return backdrop.has_value() ? withDrawnContrastAgainst (text, *backdrop, font) : text;
}

// The font passed here should be the one already fitted to the available width, as the drawing
// methods do, because the judgement depends on the size at which the glyphs appear.
juce::Colour OrbantisLookAndFeel::readableOn (const juce::Component& component, juce::Colour text, const juce::Font& font,
                                             const juce::String& string)
{
    const auto backdrop = findTextBackdrop (component);
    return backdrop.has_value() ? withDrawnContrastAgainst (text, *backdrop, font, string) : text;
}

// Created at first use, so it is ready even if it is asked for while other statics are still being
// initialised.
const juce::Identifier& OrbantisLookAndFeel::iosEnglishMonoProperty()
{
    static const juce::Identifier property ("orbantis_ios_english_mono");
    return property;
}

void OrbantisLookAndFeel::markAsIOSEnglishMono (juce::Component& component)
{
    component.getProperties().set (iosEnglishMonoProperty(), true);
}

// Looks at the component alone. Unlike a text backdrop, the mark is not inherited from a parent,
// so each control has to be marked itself. A missing property reads as false.
bool OrbantisLookAndFeel::shouldUseIOSEnglishMono (const juce::Component& component)
{
    return static_cast<bool> (component.getProperties()[iosEnglishMonoProperty()]);
}

// True if the text has at least one ASCII letter or digit and no character above the limit. "OK"
// and "café 2" pass, while an empty string and "..." fail for want of a letter or digit.
bool OrbantisLookAndFeel::isAsciiEnglishLike (const juce::String& text)
{
    // The next block starts at 0x4E00 with the CJK unified ideographs. Everything above the limit
    // is refused, which takes in Hangul syllables, full-width forms and emoji as well.
    constexpr juce::juce_wchar kLastCodePointBeforeCjk = 0x4DFF;
    bool hasAsciiLetterOrDigit = false;

    for (auto cursor = text.getCharPointer(); ! cursor.isEmpty();)
    {
        const auto c = cursor.getAndAdvance();

        // One such character decides for the whole string, even after letters have been seen: "Vol
        // 音" is refused, so a label is not split between two faces.
        if (c > kLastCodePointBeforeCjk)
            return false;

        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))
            hasAsciiLetterOrDigit = true;
    }

    return hasAsciiLetterOrDigit;
}

// Tries the interface face first. If that is not available, or another face was asked for, the
// framework's own choice is taken and wrapped with a CJK fallback, except for the fallback face
// itself.
juce::Typeface::Ptr OrbantisLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // The default sans-serif face is the interface face (Inter, with the CJK and symbol faces
    // behind it).
    if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        if (auto face = FallbackTypeface::getInterfaceTypeface (font.isBold()))
            return face;

    // Calls the base class explicitly, since calling this override again would never end.
    auto face = LookAndFeel_V4::getTypefaceForFont (font);

    // The framework's own fallback face is what a face asks for when it lacks a glyph: wrapping
    // it as well could send the request round in a circle.
    if (font.getTypefaceName().isEmpty() || font.getTypefaceName() == juce::Font::getFallbackFontName())
        return face;

    return FallbackTypeface::withCjkFallback (face, font);
}

//==============================================================================
void OrbantisLookAndFeel::drawBlueprintGrid (juce::Graphics& g, juce::Rectangle<float> area)
{
    // The major step is five minor steps, so each major line falls on a minor one and is painted
    // over it: about 5 percent black, then about 9 percent more. A major step that is no multiple
    // of 16 would add separate lines instead.
    constexpr float kMinorStep = 16.0f;
    constexpr float kMajorStep = 80.0f;
    const auto right = area.getRight();
    const auto bottom = area.getBottom();

    // Positions are cut to whole pixels so that the 1 px lines stay sharp, but the running value
    // keeps its fraction and the spacing does not drift. An area starting at x = 10.5 gets lines
    // at 10, 26 and 42. Lines count from the area's own corner, not the window's.
    const auto drawLines = [&] (float step)
    {
        for (float x = area.getX(); x < right; x += step)
            g.fillRect (juce::Rectangle<float> (std::trunc (x), area.getY(), 1.0f, area.getHeight()));

        for (float y = area.getY(); y < bottom; y += step)
            g.fillRect (juce::Rectangle<float> (area.getX(), std::trunc (y), area.getWidth(), 1.0f));
    };

    g.setColour (juce::Colour (0x0C000000));
    drawLines (kMinorStep);
    g.setColour (juce::Colour (0x18000000));
    drawLines (kMajorStep);
}

// Heads are placed by fractions between startX and endX. Mirroring turns only the direction of the
// trails, not the places of the heads. Trails are up to 30 px long and are not clipped here, so
// they may run past the given range.
void OrbantisLookAndFeel::drawMeteorGroup (juce::Graphics& g, float startX, float endX, float height,
                                           juce::Colour colour, bool mirrored)
{
    struct Meteor
    {
        float xFraction, yFraction, length, angleDegrees, alpha;
    };

    // Lengths are in pixels and do not scale with the bar, whereas the places do. In a range from
    // 8 to 152 the first head lies at 8 + 0.12 * 144 = 25.28.
    static constexpr Meteor meteors[] = { { 0.12f, 0.28f, 24.0f, 8.0f, 0.75f },  { 0.32f, 0.58f, 17.0f, 5.0f, 0.45f },
                                          { 0.52f, 0.20f, 30.0f, 12.0f, 0.65f }, { 0.78f, 0.68f, 19.0f, 7.0f, 0.38f },
                                          { 0.22f, 0.76f, 22.0f, 10.0f, 0.55f }, { 0.68f, 0.40f, 15.0f, 4.0f, 0.30f },
                                          { 0.45f, 0.84f, 26.0f, 9.0f, 0.50f } };
    // One width per trail segment, from the head outwards. It needs at least kTrailSegments
    // entries, because the loop below indexes it by segment.
    static constexpr float trailThickness[] = { 2.1f, 1.8f, 1.5f, 1.2f, 0.9f, 0.6f };
    constexpr int kTrailSegments = 6;

    // Clamps before converting, so the byte cannot wrap round. An alpha of 0.75 becomes 191.
    const auto withAlphaValue = [colour] (float alpha)
    {
        const auto byte = alpha <= 0.0f ? 0 : (alpha >= 1.0f ? 255 : juce::roundToInt (alpha * 255.0f));
        return withAlphaByte (colour, byte);
    };

    for (const auto& meteor : meteors)
    {
        const auto hx = startX + meteor.xFraction * (endX - startX);
        const auto hy = meteor.yFraction * height;
        const auto angle = meteor.angleDegrees * juce::MathConstants<float>::pi / 180.0f;
        const auto dx = mirrored ? -std::cos (angle) : std::cos (angle);
        // The absolute value makes every trail run downwards from its head, whichever way it
        // points sideways.
        const auto dy = std::abs (std::sin (angle));
        const auto q = meteor.length / static_cast<float> (kTrailSegments);

        for (int k = 0; k < kTrailSegments; ++k)
        {
            // Falls from 1 at the head to 1/6 in the last segment and is squared below, so the
            // trail fades quickly at first: a meteor of alpha 0.75 has 0.75 in its first segment
            // and about 0.02 in its last.
            const auto fade = static_cast<float> (kTrailSegments - k) / static_cast<float> (kTrailSegments);
            g.setColour (withAlphaValue (meteor.alpha * fade * fade));
            const auto k0 = static_cast<float> (k) * q;
            const auto k1 = static_cast<float> (k + 1) * q;
            g.drawLine (hx + k0 * dx, hy + k0 * dy, hx + k1 * dx, hy + k1 * dy, trailThickness[k]);
        }

        // The head comes after the trail so that it covers the trail's blunt start. It is a 3 px
        // core slightly stronger than the trail, followed by a 7 px halo at a quarter of the
        // meteor's alpha.
        g.setColour (withAlphaValue (juce::jmin (meteor.alpha + 0.15f, 1.0f)));
        g.fillEllipse (hx - 1.5f, hy - 1.5f, 3.0f, 3.0f);
        g.setColour (withAlphaValue (meteor.alpha * 0.25f));
        g.fillEllipse (hx - 3.5f, hy - 3.5f, 7.0f, 7.0f);
    }
}

//==============================================================================
void OrbantisLookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                         bool isVertical, int thumbStart, int thumbSize, bool isMouseOver, bool)
{
    // Track and thumb take their colours from the shared palette, so scroll bar colours set on a
    // component or in the table have no effect on this drawing.
    g.setColour (bgMain);
    g.fillRect (x, y, width, height);

    if (thumbSize < 1)
        return;

    // The thumb is inset by 1 px across the bar but not along it, where thumbStart and thumbSize
    // are taken as given. With thumbSize below 1, the return above leaves a bare track.
    const auto thumb = isVertical ? juce::Rectangle<int> (x + 1, thumbStart, width - 2, thumbSize)
                                  : juce::Rectangle<int> (thumbStart, y + 1, thumbSize, height - 2);
    g.setColour (withAlphaByte (ink, isMouseOver ? 0x8C : 0x59));
    g.fillRect (thumb);
    g.setColour (withAlphaByte (ink, 0x99));
    g.drawRect (thumb, 1);
}

void OrbantisLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                        juce::TextLayout& textLayout)
{
    // The framework's text place: 80 pixels right of the box's edge for the icon, 30 from its top.
    constexpr int kIconSpace = 80, kTextTop = 30;
    // The icon box ends at x = 66, so the text that starts 80 px after the 1 px frame keeps a gap
    // of 15 px from it.
    constexpr float kCorner = 4.0f;
    const juce::Rectangle<float> iconBox (14.0f, 22.0f, 52.0f, 52.0f);

    // The 2 px stroke is centred on the window's edge, so its outer half is cut off and about 1 px
    // remains. The background is filled afterwards, 1 px further in, to leave that line standing.
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), kCorner, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    // From here on nothing can paint over the frame, however long the text is.
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), kCorner);

    // Stays zero for an alert without an icon, so its text starts at the left edge.
    auto iconSpace = 0;

    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        const bool warning = alert.getAlertType() == juce::MessageBoxIconType::WarningIcon;
        juce::Path icon;
        auto signBox = iconBox;

        if (warning)
        {
            icon.addTriangle (iconBox.getCentreX(), iconBox.getY(), iconBox.getRight(), iconBox.getBottom(), iconBox.getX(),
                              iconBox.getBottom());
            icon = icon.createPathWithRoundedCorners (5.0f);
            // The sign goes into the lower 70 percent of the triangle, where there is room for it.
            // The box shrinks from 52 to 36.4 px, and the sign's font with it, from about 32 to 23
            // px.
            signBox = signBox.withTrimmedTop (0.3f * iconBox.getHeight());
        }
        else
        {
            icon.addEllipse (iconBox);
        }

        // Dark enough under a white sign.
        g.setColour (juce::Colour (warning ? 0xffc2410cu : 0xff00777du));
        g.fillPath (icon);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (0.62f * signBox.getHeight(), juce::Font::bold));
        // Any type other than warning or info gets the question mark.
        g.drawText (warning ? "!" : alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? "i" : "?", signBox,
                    juce::Justification::centred, false);
        iconSpace = kIconSpace;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The layout was broken into lines before this call. The rectangle only places it and does not
    // wrap the text again.
    const juce::Rectangle<int> textBounds (bounds.getX() + iconSpace, kTextTop, bounds.getWidth(),
                                           bounds.getHeight() - getAlertWindowButtonHeight() - 20);
    textLayout.draw (g, textBounds.toFloat());
}

// A factor for colours, to be multiplied in after any contrast adjustment, which would otherwise
// work against the fading. A control also counts as disabled when one of its parents is.
float OrbantisLookAndFeel::getEnabledAlpha (const juce::Component& control)
{
    return control.isEnabled() ? 1.0f : kDisabledControlAlpha;
}

// At rest nothing is painted, so the parent shows through and drawButtonText() has to judge its
// text against the backdrop. The background colour passed in is ignored. Pressed is tested before
// highlighted, as a pressed button is usually both.
void OrbantisLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool isHighlighted, bool isDown)
{
    // Inset by half a pixel so that the stroke's centre line runs through pixel centres: a button
    // 100 px wide gives 0.5 to 99.5. The clamp keeps a button of zero size from giving a negative
    // rectangle.
    const juce::Rectangle<float> r (0.5f, 0.5f, static_cast<float> (juce::jmax (button.getWidth() - 1, 0)),
                                    static_cast<float> (juce::jmax (button.getHeight() - 1, 0)));
    const auto f = button.findColour (juce::TextButton::textColourOffId);

    if (isDown)
    {
        g.setColour (f);
        g.fillRoundedRectangle (r, 2.0f);
    }
    else if (isHighlighted)
    {
        g.setColour (withAlphaByte (f, 0x14));
        g.fillRoundedRectangle (r, 2.0f);
        g.setColour (withAlphaByte (f, 0x99));
        g.drawRoundedRectangle (r, 2.0f, 1.5f);
    }
}

// For marked English buttons the height is 0.48 of the button's, at most 16: 30 px gives 14.4,
// while 40 px would give 19.2 and is held at 16. drawButtonText() chooses its own sizes, so a
// change here does not alter the text painted there.
juce::Font OrbantisLookAndFeel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    if (usesEnglishMono (button, button.getButtonText()))
        return monoBold (juce::jmin (0.48f * static_cast<float> (buttonHeight), 16.0f));

    return LookAndFeel_V4::getTextButtonFont (button, buttonHeight);
}

void OrbantisLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool isDown)
{
    const auto text = button.getButtonText();
    const auto font = usesEnglishMono (button, text) ? monoBold (15.5f) : sansBold (14.0f);
    const auto box = button.getLocalBounds().toFloat();
    // Pressed, the text stands on a fill of its own colour; else on what lies behind the button,
    // judged as its glyphs come out at the size they are fitted to.
    const auto colour = isDown ? button.findColour (juce::TextButton::textColourOnId)
                               : readableOn (button, button.findColour (juce::TextButton::textColourOffId),
                                             fitFontToWidth (font, text, box.getWidth()), text);
    // Dimmed last, so the contrast is worked out for the full colour and a disabled button still
    // looks faded.
    g.setColour (colour.withMultipliedAlpha (getEnabledAlpha (button)));
    g.setFont (font);
    drawFittingText (g, text, box, juce::Justification::centred);
}

void OrbantisLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isHighlighted, bool)
{
    const auto tick = button.findColour (juce::ToggleButton::tickColourId).withMultipliedAlpha (getEnabledAlpha (button));
    // Centres the 16 px box vertically: a button 24 px high puts it at y = 4.
    const auto boxY = static_cast<float> (button.getHeight() - 16) * 0.5f;
    const juce::Rectangle<float> box (4.0f, boxY, 16.0f, 16.0f);

    if (isHighlighted)
    {
        g.setColour (withAlphaByte (tick, 0x0F));
        g.fillRoundedRectangle (box, 1.0f);
        g.setColour (withAlphaByte (tick, 0xB2));
        g.drawRoundedRectangle (box, 1.0f, 2.0f);
    }
    else
    {
        g.setColour (withAlphaByte (tick, 0x66));
        g.drawRoundedRectangle (box, 1.0f, 1.5f);
    }

    if (button.getToggleState())
    {
        g.setColour (tick);
        // A 12 px square leaves 2 px free on each side within the 16 px box, so the outline stays
        // visible when the button is on.
        g.fillRoundedRectangle ({ 6.0f, boxY + 2.0f, 12.0f, 12.0f }, 1.0f);
    }

    const auto text = button.getButtonText();
    const auto font = usesEnglishMono (button, text) ? monoBold (14.0f) : sansBold (13.0f);
    // Text starts 6 px after the box, which ends at x = 20. A button narrower than 26 px gets an
    // empty text box instead of a negative one.
    const auto textBox = juce::Rectangle<int> (26, 0, juce::jmax (button.getWidth() - 26, 0), button.getHeight()).toFloat();
    g.setColour (readableOn (button, button.findColour (juce::ToggleButton::textColourId), fitFontToWidth (font, text, textBox.getWidth()), text)
                     .withMultipliedAlpha (getEnabledAlpha (button)));
    g.setFont (font);
    drawFittingText (g, text, textBox, juce::Justification::centredLeft);
}

void OrbantisLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The argument makes focus in a child component count as well as focus in the editor itself.
    const auto colourId = editor.hasKeyboardFocus (true) ? juce::TextEditor::focusedOutlineColourId
                                                         : juce::TextEditor::outlineColourId;
    g.setColour (editor.findColour (colourId));
    g.drawRoundedRectangle ({ 0.5f, 0.5f, static_cast<float> (juce::jmax (width - 1, 0)),
                              static_cast<float> (juce::jmax (height - 1, 0)) },
                            2.0f, 2.5f);
}

//==============================================================================
void OrbantisLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    juce::Colour borderColour;

    // Each branch fills the background that menuItemColours() assumes for the same flags, so the
    // two must be changed together.
    if (holoTitleBar)
    {
        g.fillAll (kHoloBackground);
        g.setColour (withAlphaByte (kHoloGrey, 0x0F));
        drawScanLineGrid (g, w, h);
        borderColour = withAlphaByte (kHoloGrey, 0x33);
    }
    else if (spectroTitleBar)
    {
        g.fillAll (kSpectroBackground);
        borderColour = juce::Colour (0x26D5D3DE);
    }
    else
    {
        // Plain paper: the blueprint grid would run through the items' texts.
        g.fillAll (bgPaper);
        borderColour = withAlphaByte (ink, 0x33);
    }

    // The frame is drawn last, over the background and the scan lines.
    g.setColour (borderColour);
    g.drawRect (0, 0, width, height, 1);
}

void OrbantisLookAndFeel::drawSubMenuArrow (juce::Graphics& g, const juce::Rectangle<int>& area, juce::Colour colour)
{
    // A chevron in the item's right margin, clear of its text.
    const auto x = static_cast<float> (area.getRight()) - 14.0f;
    // With the area ending at x = 200, the chevron spans 183.5 to 188, while the text area ends at
    // 180.
    const auto y = static_cast<float> (area.getCentreY());
    juce::Path chevron;
    chevron.startNewSubPath (x - 2.5f, y - 4.5f);
    chevron.lineTo (x + 2.0f, y);
    chevron.lineTo (x - 2.5f, y + 4.5f);
    g.setColour (colour);
    g.strokePath (chevron, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The shortcut text, icon and per-item text colour are left unnamed and do not appear. What is
// drawn is the highlight, the text, the chevron and the tick, in that order, so the highlight lies
// beneath the rest.
void OrbantisLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                             bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                             const juce::String& text, const juce::String&, const juce::Drawable*,
                                             const juce::Colour*)
{
    const auto look = menuItemColours();
    const auto x = static_cast<float> (area.getX());
    const auto y = static_cast<float> (area.getY());
    const auto w = static_cast<float> (area.getWidth());
    const auto h = static_cast<float> (area.getHeight());

    // A separator is just a line inset by 12 px on each side. It returns early, so none of the
    // other states apply to it.
    if (isSeparator)
    {
        g.setColour (withAlphaByte (look.base, 0x26));
        g.fillRect (juce::Rectangle<float> (x + 12.0f, y + h / 2.0f, w - 24.0f, 1.0f));
        return;
    }

    // An inactive item gets no highlight, so pointing at it does not suggest that it can be
    // chosen.
    if (isActive && isHighlighted)
    {
        g.setColour (look.highlight);
        // Inset from the item's edges so that the highlights of neighbouring items stay apart. The
        // clamps keep very small items from giving negative sizes.
        g.fillRoundedRectangle ({ x + 5.0f, y + 1.5f, juce::jmax (w - 10.0f, 0.0f), juce::jmax (h - 3.0f, 0.0f) }, 8.0f);
    }

    g.setColour (isActive ? look.base : look.inactive);
    g.setFont (sansBold (13.0f));
    g.drawText (text, menuTextArea (area), juce::Justification::centredLeft, true);

    if (hasSubMenu)
        drawSubMenuArrow (g, area, isActive ? look.base : look.inactive);

    if (isTicked)
    {
        g.setColour (look.base);
        // A 5 px dot in the left margin, from x + 7 to x + 12, which ends before the text begins
        // at x + 20.
        g.fillEllipse (x + 7.0f, y + h / 2.0f - 2.5f, 5.0f, 5.0f);
    }
}

void OrbantisLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                      const juce::String& sectionName)
{
    const auto colour = menuItemColours().sectionHeader;
    g.setColour (colour);
    g.setFont (sansBold (11.0f));
    g.drawText (sectionName.toUpperCase(), menuTextArea (area), juce::Justification::centredLeft, true);
    // The rule reuses the adjusted header colour at about 25 percent and takes the area's last
    // pixel row.
    g.setColour (withAlphaByte (colour, 0x40));
    g.fillRect (area.getX() + 12, area.getBottom() - 1, area.getWidth() - 24, 1);
}

//==============================================================================
void OrbantisLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int,
                                        int, juce::ComboBox& box)
{
    // The button rectangle passed in is ignored; the arrow is placed from the right edge instead.
    // Colours come through findColour(), so a single box can override them.
    const auto textColour = box.findColour (juce::ComboBox::textColourId);
    const auto background = box.findColour (juce::ComboBox::backgroundColourId);
    const juce::Rectangle<float> whole (0.0f, 0.0f, static_cast<float> (width), static_cast<float> (height));
    const auto text = box.getText();
    // Starts 8 px in and ends 20 px before the right edge. In a box narrower than 28 px the width
    // is negative, so the fitting below clamps it and the text is skipped, while the arrow is
    // still drawn.
    const juce::Rectangle<int> textArea (8, 0, width - 28, height);
    const auto font = usesEnglishMono (box, text) ? monoBold (14.5f) : sansBold (13.0f);
    // The text (and the arrow with it) as its glyphs come out at the size they are fitted to.
    const auto drawn = fitFontToWidth (font, text, (float) juce::jmax (textArea.getWidth(), 0));
    // An opaque background colour is itself the reference for contrast. Otherwise the nearest
    // backdrop marked on the box or a parent is used, and without one the colour stays as it is.
    auto foreground = (background.isOpaque() ? withDrawnContrastAgainst (textColour, background, drawn, text)
                                             : readableOn (box, textColour, drawn, text))
                          .withMultipliedAlpha (getEnabledAlpha (box));

    if (isButtonDown)
    {
        g.setColour (textColour);
        g.fillRoundedRectangle (whole, 2.0f);
        // Pressed inverts the box: the fill has taken the text's colour, so the text and arrow
        // must take the background's or they would disappear.
        foreground = background;
    }
    else if (box.isMouseOver (true))
    {
        // A light wash and an outline, both made from the text colour, so they follow whatever
        // colour the box is given.
        g.setColour (withAlphaByte (textColour, 0x0F));
        g.fillRoundedRectangle (whole, 2.0f);
        g.setColour (withAlphaByte (textColour, 0x99));
        g.drawRoundedRectangle ({ 0.5f, 0.5f, static_cast<float> (juce::jmax (width - 1, 0)),
                                  static_cast<float> (juce::jmax (height - 1, 0)) },
                                2.0f, 1.5f);
    }

    // Set once for both the text and the arrow, so the two cannot differ in colour.
    g.setColour (foreground);

    if (! textArea.isEmpty())
    {
        g.setFont (font);
        drawFittingText (g, text, textArea.toFloat(), juce::Justification::centredLeft);
    }

    const auto w = static_cast<float> (width);
    const auto midY = static_cast<float> (height) * 0.5f;
    juce::Path arrow;
    // A downward triangle 10 px wide and 6 px high, centred 16 px from the right edge at
    // mid-height.
    arrow.addTriangle (w - 21.0f, midY - 3.0f, w - 11.0f, midY - 3.0f, w - 16.0f, midY + 3.0f);
    g.fillPath (arrow);
}

juce::Font OrbantisLookAndFeel::getComboBoxFont (juce::ComboBox& box)
{
    if (usesEnglishMono (box, box.getText()))
        return monoBold (13.0f);

    return LookAndFeel_V4::getComboBoxFont (box);
}

// drawComboBox() paints the text itself, so the box's inner label is emptied of size and hidden.
// Left visible, it would draw the same text a second time.
void OrbantisLookAndFeel::positionComboBoxText (juce::ComboBox&, juce::Label& label)
{
    label.setBounds ({});
    label.setVisible (false);
}

void OrbantisLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // The order matches drawComboBox(): an opaque background of the label's own is the reference,
    // otherwise the backdrop marked on it or a parent. A transparent background makes the fill
    // below paint nothing.
    const auto background = label.findColour (juce::Label::backgroundColourId);
    const auto text = label.findColour (juce::Label::textColourId);
    const auto font = getLabelFont (label);
    const auto box = label.getBorderSize().subtractedFrom (label.getLocalBounds()).toFloat();
    // Judged at the size it is fitted to, as its own glyphs come out there.
    const auto drawn = fitFontToWidth (font, label.getText(), box.getWidth());
    g.fillAll (background);
    g.setColour (background.isOpaque() ? withDrawnContrastAgainst (text, background, drawn, label.getText())
                                       : readableOn (label, text, drawn, label.getText()));
    g.setFont (font);
    drawFittingText (g, label.getText(), box, label.getJustificationType());
}

// Labels always come out bold at their own height. Only a marked label with English text loses its
// own typeface, to the monospaced one.
juce::Font OrbantisLookAndFeel::getLabelFont (juce::Label& label)
{
    const auto own = label.getFont();

    if (usesEnglishMono (label, label.getText()))
    {
        const auto style = own.getTypefaceStyle();
        // The slant is looked for in the font's italic state and in the words of its style name,
        // so that an oblique style counts too.
        const bool slanted = own.isItalic() || styleNamesWord (style, "Italic") || styleNamesWord (style, "Oblique");
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), own.getHeight(),
                           juce::Font::bold | (slanted ? juce::Font::italic : 0));
    }

    auto font = own;
    // setStyleFlags() replaces the whole set of flags, so an italic label becomes upright bold
    // here. It acts on a copy, and the label's own font is not altered.
    font.setStyleFlags (juce::Font::bold);
    return font;
}

// sliderPos is read as an x coordinate and the style is not looked at, so this drawing suits
// horizontal sliders with a single value. The minimum and maximum positions are ignored.
void OrbantisLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                            float, float, juce::Slider::SliderStyle, juce::Slider& slider)
{
    const auto s = slider.findColour (juce::Slider::thumbColourId);
    const auto left = static_cast<float> (x);
    const auto cy = static_cast<float> (y) + static_cast<float> (height) / 2.0f;

    g.setColour (withAlphaByte (s, 0x33));
    g.fillRect (juce::Rectangle<float> (left, cy - 2.0f, static_cast<float> (width), 4.0f));
    g.setColour (s);
    // The filled part runs from the left end to the value, over the faint track drawn first. The
    // thumb comes last and covers the join.
    g.fillRect (juce::Rectangle<float> (left, cy - 2.0f, sliderPos - left, 4.0f));
    g.setColour (slider.isMouseOverOrDragging() ? s : withAlphaByte (s, 0xD9));
    // The thumb is 14 by 20 px and centred on the value, so it reaches 7 px past the track at
    // either end when the value is at its limit there.
    g.fillRect (juce::Rectangle<float> (sliderPos - 7.0f, cy - 10.0f, 14.0f, 20.0f));
}

void OrbantisLookAndFeel::drawCornerResizer (juce::Graphics& g, int width, int height, bool isMouseOver,
                                             bool isDragging)
{
    // The same grey in three strengths: about 38 percent at rest, 56 percent under the mouse and
    // 70 percent while dragging. Dragging is tested first, since the mouse is normally over the
    // corner then too.
    g.setColour (juce::Colour (isDragging ? 0xB29AA5B4 : (isMouseOver ? 0x8F9AA5B4 : 0x619AA5B4)));
    const auto cx = static_cast<float> (width) - 2.0f;
    const auto cy = static_cast<float> (height) - 2.0f;
    constexpr float radii[] = { 28.0f, 19.0f, 10.0f };
    constexpr float strokes[] = { 1.9f, 1.65f, 1.4f };
    constexpr auto pi = juce::MathConstants<float>::pi;

    for (size_t i = 0; i < std::size (radii); ++i)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, radii[i], radii[i], 0.0f, pi, 1.5f * pi, true);
        g.strokePath (arc, juce::PathStrokeType (strokes[i], juce::PathStrokeType::curved,
                                                 juce::PathStrokeType::rounded));
    }
}

void OrbantisLookAndFeel::drawGroupComponentOutline (juce::Graphics& g, int width, int height,
                                                     const juce::String& text, const juce::Justification&,
                                                     juce::GroupComponent&)
{
    const auto font = sansBold (13.0f);
    const auto tw = font.getStringWidthFloat (text);
    const auto th = font.getHeight();

    // The frame's top edge runs through the middle of the title's height and its bottom edge ends
    // half a pixel above the component's. It has to be drawn before the strip below, which
    // interrupts it.
    g.setColour (withAlphaByte (ink, 0x40));
    g.drawRoundedRectangle ({ 0.5f, th / 2.0f + 0.5f, static_cast<float> (juce::jmax (width - 1, 0)),
                              juce::jmax (static_cast<float> (height) - th / 2.0f - 1.0f, 0.0f) },
                            2.0f, 1.0f);
    g.setColour (bgPaper);
    // A strip of paper colour hides the frame behind the title with 6 px to spare on each side: a
    // title 60 px wide gives a strip from 8 to 80 and text from 14 to 74.
    g.fillRect (juce::Rectangle<float> (8.0f, 0.0f, tw + 12.0f, th));
    g.setColour (withContrastAgainst (ink, bgPaper));
    g.setFont (font);
    g.drawText (text, juce::Rectangle<float> (14.0f, 0.0f, tw, th), juce::Justification::centredLeft, true);
}

void OrbantisLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver,
                                         bool isMouseDown)
{
    const auto area = button.getActiveArea();

    if (button.isFrontTab())
    {
        g.setColour (bgPaper.brighter (0.05f));
        g.fillRect (area);
        g.setColour (ink);
        g.fillRect (area.getX(), area.getBottom() - 2, area.getWidth(), 2);
        // Both branches end by setting the colour of the text drawn after them, so any further
        // fill belongs before this line. The text is judged against the brightened paper it stands
        // on, not the plain one.
        g.setColour (withContrastAgainst (ink, bgPaper.brighter (0.05f)));
    }
    else
    {
        if (isMouseOver || isMouseDown)
        {
            g.setColour (withAlphaByte (ink, 0x0F));
            g.fillRect (area);
        }

        // Judged against the plain paper that drawTabbedButtonBarBackground() puts behind the
        // tabs. The faint hover wash is not taken into account.
        g.setColour (withContrastAgainst (textMuted, bgPaper));
    }

    g.setFont (sansBold (13.0f));
    drawFittingText (g, button.getButtonText(), area.toFloat(), juce::Justification::centred);
}

void OrbantisLookAndFeel::drawTabbedButtonBarBackground (juce::TabbedButtonBar& bar, juce::Graphics& g)
{
    const auto area = bar.getLocalBounds().toFloat();
    g.setColour (bgPaper);
    g.fillRect (area);
    // The grid counts from the bar's own corner, so it stays in place relative to the tabs.
    drawBlueprintGrid (g, area);
}

//==============================================================================
bool OrbantisLookAndFeel::isWorkbenchWindow (const juce::Component& window)
{
    return window.getName().equalsIgnoreCase (kWorkbenchWindowName);
}

// A window without the property gets the dark theme, as a missing value reads as false.
bool OrbantisLookAndFeel::isWorkbenchLightTheme (const juce::Component& window)
{
    return static_cast<bool> (window.getProperties()[kWorkbenchLightThemeProperty]);
}

void OrbantisLookAndFeel::fillResizableWindowBackground (juce::Graphics& g, int width, int height,
                                                         const juce::BorderSize<int>& windowBorder,
                                                         juce::ResizableWindow& window)
{
    if (! isWorkbenchWindow (window))
    {
        LookAndFeel_V4::fillResizableWindowBackground (g, width, height, windowBorder, window);
        return;
    }

    // The workbench window is not opaque: its corners stay clear around the rounded surface.
    g.setColour (workbenchLook (isWorkbenchLightTheme (window)).surface);
    // drawResizableWindowBorder() strokes this same rectangle with the same corner size, so the
    // border follows the edge of the fill. Change the two together.
    g.fillRoundedRectangle ({ 0.5f, 0.5f, static_cast<float> (width) - 1.0f, static_cast<float> (height) - 1.0f },
                            kWorkbenchCornerSize);
}

void OrbantisLookAndFeel::drawResizableWindowBorder (juce::Graphics& g, int width, int height,
                                                     const juce::BorderSize<int>&, juce::ResizableWindow& window)
{
    if (isWorkbenchWindow (window))
    {
        g.setColour (workbenchLook (isWorkbenchLightTheme (window)).border);
        g.drawRoundedRectangle ({ 0.5f, 0.5f, static_cast<float> (width) - 1.0f, static_cast<float> (height) - 1.0f },
                                kWorkbenchCornerSize, 1.15f);
        return;
    }

    // Other windows get a plain frame 1 px wide, in ink at about 25 percent.
    g.setColour (withAlphaByte (ink, 0x40));
    g.drawRect (0, 0, width, height, 1);
}

void OrbantisLookAndFeel::drawSpectroTitleBar (juce::Graphics& g, int width, int height, const juce::String& title)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    g.setColour (kSpectroBackground);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, h));

    // The meteors keep to one side, which shows the state at a glance: amber on the right when
    // processed, blue on the left otherwise. In a bar 500 px wide the heads lie between 310 and
    // 492 or between 8 and 190, leaving the middle to the title.
    if (spectroProcessed)
        drawMeteorGroup (g, 0.62f * w, w - 8.0f, h, kSpectroAmber, true);
    else
        drawMeteorGroup (g, 8.0f, 0.38f * w, h, kSpectroBlue, false);

    g.setColour (juce::Colours::white);
    g.setFont (sansBold (14.0f));
    g.drawText (title, juce::Rectangle<int> (0, 0, width, height), juce::Justification::centred, true);
}

void OrbantisLookAndFeel::drawHoloTitleBar (juce::Graphics& g, int width, int height, const juce::String& title)
{
    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);
    // The wavy lower edge swings around this line, 6 px above the bottom of the bar.
    const auto baseLine = h - 6.0f;

    g.setColour (kHoloBackground);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, h));
    g.setColour (withAlphaByte (kHoloGrey, 0x0F));
    drawScanLineGrid (g, w, h);

    g.setColour (withAlphaByte (kHoloGrey, 0x40));

    for (float x = 0.0f; x < w; x += 3.0f)
    {
        const auto t = 0.025f * x;
        // Depends on x alone, so the wave is the same at each paint. The sines add up to at most
        // 3.8 px either way. The slowest repeats about every 251 px, but the three together only
        // after some 2,500 px, so the edge looks irregular.
        const auto v = 2.0f * std::sin (t) + 1.2f * std::sin (2.7f * t + 1.3f) + 0.6f * std::sin (5.1f * t + 0.7f);
        // Rounded down to an even number so that each column ends on a whole 2 px step. In a bar
        // 30 px high the base line is 24 and the columns end between 20 and 26.
        const auto bar = std::floor ((baseLine + v) * 0.5f) * 2.0f;

        for (float y = 0.0f; y < bar; y += 2.0f)
            g.fillRect (juce::Rectangle<float> (x, y, 2.5f, 1.5f));
    }

    // The stronger grid stops 4 px above the base line, about as far up as the wave can dip. A bar
    // of 10 px or less leaves no height for it, and it is skipped.
    const auto overlayHeight = baseLine - 4.0f;

    if (overlayHeight > 0.0f)
    {
        g.setColour (withAlphaByte (kHoloGrey, 0x1A));
        drawScanLineGrid (g, w, overlayHeight);
    }

    g.setColour (kHoloGrey);
    g.setFont (sansBold (14.0f));
    // Centred in the part above the wave and not in the whole bar: 22 px of a 30 px bar.
    g.drawText (title, juce::Rectangle<int> (0, 0, width, static_cast<int> (baseLine - 2.0f)),
                juce::Justification::centred, true);
}

void OrbantisLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int width,
                                                      int height, int, int, const juce::Image*, bool)
{
    const auto title = window.getName();

    // The two flags come before the window's name, so they also restyle a workbench window's title
    // bar. The window icon and the button space passed in are not used.
    if (spectroTitleBar)
    {
        drawSpectroTitleBar (g, width, height, title);
        return;
    }

    if (holoTitleBar)
    {
        drawHoloTitleBar (g, width, height, title);
        return;
    }

    const auto w = static_cast<float> (width);
    const auto h = static_cast<float> (height);

    if (isWorkbenchWindow (window))
    {
        // Rounded only at the top so that the bar runs on into the window's rounded body.
        const auto look = workbenchLook (isWorkbenchLightTheme (window));
        juce::Path bar;
        // The four flags stand for top left, top right, bottom left and bottom right. The fill is
        // the surface colour that the window's body uses, so no seam shows between them.
        bar.addRoundedRectangle (0.0f, 0.0f, w, h + kWorkbenchTitleBarOverhang, kWorkbenchCornerSize,
                                 kWorkbenchCornerSize, true, true, false, false);
        g.setColour (look.surface);
        g.fillPath (bar);
        g.setColour (look.titleRule);
        // The rule stops 18 px short of each side, away from the rounded edges, and sits half a
        // pixel up so that it fills exactly the last pixel row.
        g.drawLine (18.0f, h - 0.5f, w - 18.0f, h - 0.5f, 1.0f);
        // As in the other branch, the title's colour must be the last one set, because the shared
        // drawText() at the end uses it.
        g.setColour (look.title);
    }
    else
    {
        g.setColour (kPaperTitleBar);
        g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, w, h));
        g.setColour (juce::Colour (0x0C000000));

        // Columns only, every 16 px like the minor step of the blueprint grid, without its rows.
        for (int x = 0; x < width; x += 16)
            g.fillRect (x, 0, 1, height);

        g.setColour (withAlphaByte (ink, 0x26));
        g.fillRect (0, height - 1, width, 1);
        g.setColour (withContrastAgainst (ink, kPaperTitleBar)); // the paper bar keeps its colour in every theme
    }

    g.setFont (sansBold (14.0f));
    g.drawText (title, juce::Rectangle<int> (0, 0, width, height), juce::Justification::centred, true);
}

// The window that asked for the button takes ownership of it. Only the close button is replaced;
// the other kinds come from the base class and are hidden later by
// positionDocumentWindowButtons().
juce::Button* OrbantisLookAndFeel::createDocumentWindowButton (int buttonType)
{
    if (buttonType == juce::DocumentWindow::closeButton)
        return new PaperCloseButton();

    return LookAndFeel_V4::createDocumentWindowButton (buttonType);
}

void OrbantisLookAndFeel::positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY,
                                                         int titleBarW, int titleBarH, juce::Button* minimiseButton,
                                                         juce::Button* maximiseButton, juce::Button* closeButton,
                                                         bool)
{
    // A square 8 px smaller than the bar's height, 4 px from the top and 6 px from the right. In a
    // bar 400 by 30 px at the origin it is 22 px in size, from x = 372 to 394. The request for
    // buttons on the left is ignored.
    if (closeButton != nullptr)
        closeButton->setBounds (titleBarX + titleBarW - titleBarH + 2, titleBarY + 4, titleBarH - 8, titleBarH - 8);

    // Either pointer is null when the window was created without that button. Hidden buttons keep
    // whatever bounds they had.
    for (auto* hidden : { minimiseButton, maximiseButton })
        if (hidden != nullptr)
            hidden->setVisible (false);
}
} // namespace orbantis
