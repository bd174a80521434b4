// The widgets and looks that the workbench's content and its tool windows share: the hover
// component, the speaker button and the popup-menu and combo-box look, each drawn in the light
// or dark workbench theme. The content's own widgets have their file pairs beside this one.
#include "audio_doctor/workbench/AudioDoctorTools.h"

#include "audio_doctor/workbench/AudioDoctorWidgetPainting.h"
#include "platform/DesktopFeatures.h"
#include "ui/FittedText.h"

#include <cmath>

using namespace audio_doctor_widget_painting;
using orbantis::OrbantisLookAndFeel;

//==============================================================================
// Hover

void AudioDoctorTools::HoverComponent::mouseMove (const juce::MouseEvent&)
{
    setHover (true);
}

void AudioDoctorTools::HoverComponent::mouseExit (const juce::MouseEvent&)
{
    setHover (false);
}

// mouseMove arrives for each small movement, so returning on an unchanged state keeps the
// component from repainting all the while the mouse travels over it.
void AudioDoctorTools::HoverComponent::setHover (bool isOver)
{
    if (hover == isOver)
        return;

    hover = isOver;
    repaint();
}

//==============================================================================
// Speaker

AudioDoctorTools::SpeakerPreviewButton::SpeakerPreviewButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

// Changes only what the button shows. It does not call onClick, so the owner can use it to report
// a state without starting or stopping anything.
void AudioDoctorTools::SpeakerPreviewButton::setPlaying (bool shouldShowPlaying)
{
    playing = shouldShowPlaying;
    repaint();
}

void AudioDoctorTools::SpeakerPreviewButton::paint (juce::Graphics& g)
{
    const auto& image = playing ? playingImage : idleImage;

    // The pictures are pale, made for the dark look: on the light one they take the ink's shade
    // (idle or playing; the playing one still shows its extra waves).
    const auto lightLook = iconColour.getPerceivedBrightness() < 0.5f;

    // A dark ink implies a light background, so the button needs no theme flag of its own. In the
    // dark look the tint is transparent, which drawFitted skips, leaving the picture in its own
    // colours.
    if (image.isValid())
        drawFitted (g, image, getLocalBounds().toFloat(), 1.0f,
                    lightLook ? iconColour.withAlpha (0.6f) : juce::Colours::transparentBlack);
    else
        paintSpeaker (g);
}

// The picture's stand-in: a speaker with one sound wave, two while it plays.
void AudioDoctorTools::SpeakerPreviewButton::paintSpeaker (juce::Graphics& g)
{
    // Both sizes scale the drawing to the button and stop at zero, so a very small button yields
    // no negative lengths. A button of 44 by 34 gives s = 20 and k = 12.04, which puts the right
    // edge of the body at x = 20.04.
    const auto s = juce::jmax ((float) getHeight() - 14.0f, 0.0f);
    const auto k = juce::jmax ((float) getWidth() - 16.0f, 0.0f) * 0.43f;
    const auto lightLook = iconColour.getPerceivedBrightness() < 0.5f;
    // Hovering raises the ink's opacity from 0xb8 to 0xf0. While playing in the dark look the
    // colour is fixed, so hovering changes nothing there.
    const auto colour = playing && ! lightLook ? juce::Colour (0xffe2d4ac) : withAlpha (iconColour, hover ? 0xf0 : 0xb8);

    juce::Path body;
    body.addRoundedRectangle (8.0f, 0.34f * s + 7.0f, 0.34f * k, 0.32f * s, 2.0f);
    // The cone starts where the rounded box ends, at 0.34 of k, and widens from 0.36 to 0.64 of s
    // towards the right.
    body.startNewSubPath (0.34f * k + 8.0f, 0.32f * s + 7.0f);
    body.lineTo (k + 8.0f, 0.18f * s + 7.0f);
    body.lineTo (k + 8.0f, 0.82f * s + 7.0f);
    body.lineTo (0.34f * k + 8.0f, 0.68f * s + 7.0f);
    body.closeSubPath();
    g.setColour (colour);
    g.fillPath (body);

    juce::Path waves;
    waves.addCentredArc (k + 6.0f + 0.39f * s, 0.5f * s + 7.0f, 0.39f * s, 0.26f * s, 0.0f, -0.78f, 0.78f, true);

    if (playing)
        waves.addCentredArc (k + 11.0f + 0.5f * s, 0.5f * s + 7.0f, 0.5f * s, 0.33f * s, 0.0f, -0.78f, 0.78f, true);

    g.setColour (withAlpha (colour, playing ? 0xdb : 0x75));
    g.strokePath (waves, juce::PathStrokeType (1.55f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// Acts on the press, not the release. The callback's result becomes the shown state, so it must
// return whether a preview is playing after the click, not whether the click succeeded. A popup
// click is ignored here.
void AudioDoctorTools::SpeakerPreviewButton::mouseDown (const juce::MouseEvent& event)
{
    if (isPopupClick (event.mods) || ! onClick)
        return;

    setPlaying (onClick());
}

//==============================================================================
// Popup menus and combo boxes

AudioDoctorTools::AudioDoctorPopupLookAndFeel::AudioDoctorPopupLookAndFeel()
{
    refreshStandardColours();
    // Set after refreshStandardColours() so that call cannot overwrite it. The transparent colour
    // leaves the corners clear; drawPopupMenuBackground paints the menu's body.
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
}

void AudioDoctorTools::AudioDoctorPopupLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto light = figureLightThemeFlag();
    const auto w = (float) width;
    const auto h = (float) height;

    // preparePopupMenuWindow has made the window opaque in this case, so the fill must be opaque
    // and reach every pixel, corners included.
    if (! roundedMenuCorners)
    {
        g.fillAll (pick (light, 0xfff7f8f4, 0xff10141b));
        g.setColour (pick (light, 0x291a1a24, 0x33f2eee7));
        g.drawRect (0, 0, width, height, 1);
        return;
    }

    // The shadow has the same size as the body but lies one pixel lower, so only a thin strip
    // shows beneath it.
    g.setColour (withAlpha (juce::Colours::black, light ? 0x17 : 0x38));
    g.fillRoundedRectangle (0.7f, 1.7f, juce::jmax (w - 1.4f, 0.0f), juce::jmax (h - 1.4f, 0.0f), 12.0f);
    g.setColour (pick (light, 0xfbf7f8f4, 0xfb10141b));
    g.fillRoundedRectangle (0.7f, 0.7f, juce::jmax (w - 1.4f, 0.0f), juce::jmax (h - 1.4f, 0.0f), 12.0f);
    g.setColour (pick (light, 0x291a1a24, 0x33f2eee7));
    g.drawRoundedRectangle (1.2f, 1.2f, juce::jmax (w - 2.4f, 0.0f), juce::jmax (h - 2.4f, 0.0f), 12.0f, 1.0f);
}

// The shortcut text, icon and per-item colour are left unnamed and are not drawn, so setting them
// on a menu item has no effect in this look.
void AudioDoctorTools::AudioDoctorPopupLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area,
                                                                         bool isSeparator, bool isActive, bool isHighlighted,
                                                                         bool isTicked, bool hasSubMenu, const juce::String& text,
                                                                         const juce::String&, const juce::Drawable*,
                                                                         const juce::Colour*)
{
    const auto light = figureLightThemeFlag();
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    if (isSeparator)
    {
        g.setColour (pick (light, 0x241e2530, 0x21f6eee3));
        g.fillRect (x + 10, y + h / 2, w - 20, 1);
        return;
    }

    // An inactive item gets no highlight under the mouse, which keeps it from looking selectable.
    if (isActive && isHighlighted)
    {
        g.setColour (pick (light, 0x1217202d, 0x12f6eee3));
        g.fillRoundedRectangle ((float) x + 5.0f, (float) y + 2.0f, (float) juce::jmax (w - 10, 0), (float) juce::jmax (h - 4, 0), 8.0f);
    }

    if (isTicked)
    {
        g.setColour (OrbantisLookAndFeel::accentBlue);
        g.fillEllipse ((float) x + 8.0f, (float) y + (float) h / 2.0f - 2.5f, 5.0f, 5.0f);
    }

    const auto textColour = isActive ? pick (light, 0xff17202d, 0xf2f3eee4) : pick (light, 0x5c17202d, 0x61f3eee4);
    g.setColour (textColour);
    g.setFont (boldFont (13.0f));
    // The 22 pixels kept free on each side hold the tick dot, which spans 8 to 13, on the left and
    // leave room for the submenu arrow on the right.
    g.drawText (text, x + 22, y, juce::jmax (w - 44, 0), h, juce::Justification::centredLeft, true);

    if (hasSubMenu)
        drawSubMenuArrow (g, area, textColour);
}

void AudioDoctorTools::AudioDoctorPopupLookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    // One answer sets both the corner style and the window's opacity, and the two must agree:
    // rounded corners in an opaque window would leave unpainted pixels.
    roundedMenuCorners = orbantis::platform::DesktopFeatures::hasCompositor();
    window.setOpaque (! roundedMenuCorners);
}

void AudioDoctorTools::AudioDoctorPopupLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height,
                                                                    bool isButtonDown, int, int, int, int, juce::ComboBox& box)
{
    const auto light = figureLightThemeFlag();
    const auto w = (float) width;
    const auto h = (float) height;
    // The half-pixel inset keeps the outline, just under one pixel wide and centred on this edge,
    // inside the component instead of being clipped.
    const juce::Rectangle<float> body (0.5f, 0.5f, w - 1.0f, h - 1.0f);

    g.setColour (light ? withAlpha (juce::Colours::white, isButtonDown ? 0xfa : 0xeb)
                       : juce::Colour (isButtonDown ? 0x520b1017u : 0x2e0b1017u));
    g.fillRoundedRectangle (body, 14.0f);
    g.setColour (pick (light, 0x331e2530, 0x1ff6eee3));
    g.drawRoundedRectangle (body, 14.0f, 0.95f);

    // The factor dims the text and the arrow only; the body and its outline look the same when the
    // box is disabled.
    const auto enabled = getEnabledAlpha (box);
    g.setColour (pick (light, 0xff17202d, 0xf5f3eee4).withMultipliedAlpha (enabled));
    g.setFont (boldFont (13.0f));
    // The text ends where the arrow begins: in a box 120 wide it runs from 12 to 98, and the arrow
    // from 98 to 108.
    orbantis::drawFittingText (g, box.getText(), juce::Rectangle<int> (12, 0, juce::jmax (width - 34, 0), height).toFloat(),
                               juce::Justification::centredLeft);

    juce::Path arrow;
    arrow.startNewSubPath (w - 22.0f, h / 2.0f - 2.0f);
    arrow.lineTo (w - 17.0f, h / 2.0f + 4.0f);
    arrow.lineTo (w - 12.0f, h / 2.0f - 2.0f);
    g.setColour (pick (light, 0xe017202d, 0xe0f3eee4).withMultipliedAlpha (enabled));
    g.strokePath (arrow, juce::PathStrokeType (1.7f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
