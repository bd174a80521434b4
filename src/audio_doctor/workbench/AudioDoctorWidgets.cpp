// The workbench's small widgets and looks: their state, their input and a plain drawing.
// The full drawing of each widget is not built yet; these draw enough to be seen and used.
#include "audio_doctor/workbench/AudioDoctorContent.h"

namespace
{
using orbantis::OrbantisLookAndFeel;

juce::Colour insertCardAccent (const juce::String& letter)
{
    return letter == "B" ? OrbantisLookAndFeel::accentPink
         : letter == "C" ? OrbantisLookAndFeel::accentBlue
                         : OrbantisLookAndFeel::accentYellow;
}

// Draws an image fitted in the box (never enlarged), centred.
void drawFitted (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> box, float opacity)
{
    if (! image.isValid() || box.isEmpty())
        return;

    const auto scale = juce::jmin (box.getWidth() / (float) image.getWidth(), box.getHeight() / (float) image.getHeight(), 1.0f);
    const auto drawn = juce::Rectangle<float> ((float) image.getWidth() * scale, (float) image.getHeight() * scale)
                           .withCentre (box.getCentre());
    g.setOpacity (opacity);
    g.drawImage (image, drawn);
    g.setOpacity (1.0f);
}
} // namespace

//==============================================================================
AudioDoctorContent::PluginInsertSlotComponent::PluginInsertSlotComponent (juce::String letter)
    : slotLetter (std::move (letter))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void AudioDoctorContent::PluginInsertSlotComponent::paint (juce::Graphics& g)
{
    const auto ink = juce::Colour (light ? 0xff17202du : 0xfff3eee4u);
    const auto muted = juce::Colour (light ? 0xff596272u : 0xadeaf0f8u);
    const auto accent = insertCardAccent (slotLetter);
    const auto header = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax ((float) getWidth() - 1.0f, 0.0f),
                                                juce::jmin (juce::jmax ((float) getHeight() - 1.0f, 0.0f), (float) kHeaderHeight));
    const auto active = hasPlugin || chainMode;

    g.setColour (light ? juce::Colours::white.withAlpha ((juce::uint8) 0xeb) : juce::Colour (0xdb0b1017));
    g.fillRoundedRectangle (header, 10.0f);

    if (active)
    {
        g.setColour (accent.withAlpha ((juce::uint8) (light ? 0xb8 : 0xeb)));
        g.fillRoundedRectangle (header.withWidth (5.0f), 2.5f);
    }

    g.setColour (light ? juce::Colour (0x3817202du) : juce::Colours::white.withAlpha ((juce::uint8) 0x21));
    g.drawRoundedRectangle (header, 10.0f, 1.0f);

    const auto textWidth = juce::jmax ((float) getWidth() - 58.0f, 0.0f);
    g.setColour (active ? ink : muted);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    const auto title = chainMode && chainCount > 1 ? "MIX" + juce::String (chainCount)
                     : hasPlugin                   ? pluginName
                                                   : juce::String ("Load");
    g.drawText (title, juce::Rectangle<float> (10.0f, 5.0f, textWidth, 18.0f), juce::Justification::centredLeft, true);
    g.setColour (active ? accent : muted);
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText ((chainMode && chainCount > 1 ? "CHAIN " : "INSERT ") + slotLetter,
                juce::Rectangle<float> (10.0f, 21.0f, textWidth, 13.0f), juce::Justification::centredLeft, true);

    const auto render = juce::Rectangle<float> ((float) getWidth() - 34.0f, 4.0f, 28.0f, 28.0f);
    g.setColour (renderEnabled ? accent.withAlpha ((juce::uint8) 0xdb) : muted.withAlpha ((juce::uint8) 0x4c));
    g.drawRoundedRectangle (render, 5.0f, 0.85f);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("R", render, juce::Justification::centred, false);

    if (! expanded)
        return;

    g.setFont (juce::Font (10.8f, juce::Font::bold));

    for (int row = 0; row < rowCount; ++row)
    {
        const auto top = (float) (kRowTop + kRowHeight * row);
        const auto& state = rows[(size_t) row];
        const juce::Rectangle<float> box (6.0f, top + 3.0f, juce::jmax ((float) getWidth() - 12.0f, 0.0f), (float) kRowHeight - 6.0f);
        g.setColour (light ? juce::Colour (0xf0f7f8fau) : juce::Colour (0xf5101318u));
        g.fillRoundedRectangle (box, 5.5f);
        g.setColour ((state.loaded && ! state.bypassed) ? accent : muted.withAlpha ((juce::uint8) 0x57));
        g.fillRoundedRectangle (6.0f, top + 5.0f, 4.0f, (float) kRowHeight - 10.0f, 2.0f);
        g.setColour (state.loaded ? (state.bypassed ? muted.withAlpha ((juce::uint8) 0x85) : ink) : muted);
        g.drawText (state.loaded ? (state.name.isNotEmpty() ? state.name : juce::String ("Loaded"))
                                 : "INSERT " + juce::String (row + 1),
                    box.withTrimmedLeft (10.0f), juce::Justification::centredLeft, true);
    }
}

void AudioDoctorContent::PluginInsertSlotComponent::mouseUp (const juce::MouseEvent& event)
{
    const auto x = event.x;
    const auto y = event.y;
    const auto w = getWidth();
    const auto popup = event.mods.isPopupMenu();

    if (! popup && x >= w - 34 && x < w - 6 && y >= 4 && y < 32)
    {
        if (renderEnabled && onRenderClick)
            onRenderClick();

        return;
    }

    if (expanded && x >= 0 && x < w)
    {
        for (int row = 0; row < rowCount; ++row)
        {
            if (y >= kRowTop + kRowHeight * row && y < kRowTop + kRowHeight * (row + 1))
            {
                if (popup && onRowPopupClick)
                    onRowPopupClick (row);
                else if (! popup && onRowClick)
                    onRowClick (row);

                return;
            }
        }
    }

    if (! popup && onHeaderClick)
        onHeaderClick();
}

//==============================================================================
AudioDoctorContent::OutputSelectorButton::OutputSelectorButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void AudioDoctorContent::OutputSelectorButton::paint (juce::Graphics& g)
{
    const auto accent = outputEnabled ? OrbantisLookAndFeel::accentCyan : inkColour;
    const auto bounds = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (light ? juce::Colours::white.withAlpha ((juce::uint8) (outputEnabled ? 0xeb : 0xa8))
                       : juce::Colour (outputEnabled ? 0xeb101720u : 0xb8101720u));
    g.fillRoundedRectangle (bounds, 10.0f);
    g.setColour (accent.withAlpha ((juce::uint8) (outputEnabled ? 0xd1 : 0x57)));
    g.drawRoundedRectangle (bounds.reduced (0.5f), 10.0f, outputEnabled ? 1.15f : 0.9f);
    g.setColour (previewSounding ? OrbantisLookAndFeel::accentYellow : accent.withAlpha ((juce::uint8) (outputEnabled ? 0xe6 : 0x73)));
    g.fillEllipse (10.5f, (float) getHeight() * 0.5f - 3.0f, 6.0f, 6.0f);
    g.setColour (inkColour.withAlpha ((juce::uint8) (outputEnabled ? 0xf0 : 0x8a)));
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("Output", juce::Rectangle<int> (22, 0, juce::jmax (getWidth() - 44, 0), getHeight()),
                juce::Justification::centredLeft, true);
}

void AudioDoctorContent::OutputSelectorButton::mouseDown (const juce::MouseEvent& event)
{
    const auto& handler = event.mods.isPopupMenu() ? onPopupClick : onClick;

    if (handler)
        handler();
}

//==============================================================================
AudioDoctorContent::DimToggleButton::DimToggleButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void AudioDoctorContent::DimToggleButton::paint (juce::Graphics& g)
{
    const auto& image = lit ? onImage : offImage;
    const auto inset = lit ? 5.0f : 7.0f;

    if (image.isValid())
    {
        drawFitted (g, image, getLocalBounds().toFloat().reduced (inset), lit ? 1.0f : 0.76f);
        return;
    }

    g.setColour (textColour.withAlpha ((juce::uint8) (lit ? 0xeb : 0x8f)));
    g.setFont (juce::Font (10.0f, juce::Font::bold));
    g.drawText ("DIM", getLocalBounds(), juce::Justification::centred, false);
}

void AudioDoctorContent::DimToggleButton::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu() && onToggle)
        onToggle (! lit);
}

juce::Image AudioDoctorContent::DimToggleButton::trimTransparentPadding (const juce::Image& image)
{
    if (! image.isValid())
        return image;

    const auto argb = image.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData pixels (argb, juce::Image::BitmapData::readOnly);
    const auto width = argb.getWidth();
    const auto height = argb.getHeight();
    int left = width, top = height, right = -1, bottom = -1;

    for (int y = 0; y < height; ++y)
    {
        const auto* row = reinterpret_cast<const juce::PixelARGB*> (pixels.getLinePointer (y));

        for (int x = 0; x < width; ++x)
        {
            if (row[x].getAlpha() >= 9)
            {
                left = juce::jmin (left, x);
                right = juce::jmax (right, x);
                top = juce::jmin (top, y);
                bottom = y;
            }
        }
    }

    if (right < 0)
        return image;

    return image.getClippedImage ({ left, top, right - left + 1, bottom - top + 1 }).createCopy();
}

juce::Image AudioDoctorContent::DimToggleButton::makeNearBlackTransparent (const juce::Image& image)
{
    if (! image.isValid())
        return image;

    auto copy = image.convertedToFormat (juce::Image::ARGB).createCopy();
    const juce::Image::BitmapData pixels (copy, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < copy.getHeight(); ++y)
    {
        auto* row = reinterpret_cast<juce::PixelARGB*> (pixels.getLinePointer (y));

        for (int x = 0; x < copy.getWidth(); ++x)
        {
            auto colour = row[x];
            colour.unpremultiply();

            if (colour.getAlpha() > 0 && colour.getRed() <= 17 && colour.getGreen() <= 17 && colour.getBlue() <= 17)
                row[x].setARGB (0, 0, 0, 0);
        }
    }

    return copy;
}

//==============================================================================
AudioDoctorContent::TimePyramidPlayButton::TimePyramidPlayButton() : playingColour (OrbantisLookAndFeel::accentCyan) {}

void AudioDoctorContent::TimePyramidPlayButton::paint (juce::Graphics& g)
{
    const auto colour = playing ? playingColour : idleColour;
    const auto box = getLocalBounds().toFloat().reduced (4.0f);
    const auto size = juce::jmin (box.getWidth(), box.getHeight()) * 0.82f;

    if (size <= 0.0f)
        return;

    const auto centre = box.getCentre();
    const auto angle = juce::degreesToRadians (angleDegrees);
    juce::Path triangle;
    triangle.addTriangle (0.0f, -0.52f * size, -0.46f * size, 0.28f * size, 0.46f * size, 0.28f * size);
    g.setColour (colour.withAlpha ((juce::uint8) (playing ? 0xd1 : 0xa3)));
    g.strokePath (triangle, juce::PathStrokeType (playing ? 2.0f : 1.45f),
                  juce::AffineTransform::rotation (angle).translated (centre.x, centre.y));
}

void AudioDoctorContent::TimePyramidPlayButton::mouseDown (const juce::MouseEvent& event)
{
    const auto reverse = event.mods.isPopupMenu();
    reversed = reverse;
    angleDegrees += reverse ? 18.0f : -18.0f;

    if (onPlay)
        onPlay (reverse);

    repaint();
}

void AudioDoctorContent::TimePyramidPlayButton::timerCallback()
{
    angleDegrees += reversed ? 5.0f : -5.0f;

    if (std::abs (angleDegrees) >= 360.0f)
        angleDegrees = std::fmod (angleDegrees, 360.0f);

    repaint();
}

//==============================================================================
AudioDoctorContent::SpeakerPreviewButton::SpeakerPreviewButton() : accentColour (OrbantisLookAndFeel::accentCyan)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void AudioDoctorContent::SpeakerPreviewButton::setPlaying (bool shouldShowPlaying)
{
    playing = shouldShowPlaying;
    repaint();
}

void AudioDoctorContent::SpeakerPreviewButton::paint (juce::Graphics& g)
{
    const auto& image = playing ? playingImage : idleImage;

    if (image.isValid())
    {
        drawFitted (g, image, getLocalBounds().toFloat(), 1.0f);
        return;
    }

    g.setColour (playing ? juce::Colour (0xffe2d4ac) : iconColour.withAlpha ((juce::uint8) 0xb8));
    const auto h = (float) getHeight();
    const auto w = (float) getWidth();
    g.fillRect (juce::Rectangle<float> (w * 0.2f, h * 0.38f, w * 0.18f, h * 0.24f));
    juce::Path cone;
    cone.addTriangle (w * 0.38f, h * 0.5f, w * 0.62f, h * 0.18f, w * 0.62f, h * 0.82f);
    g.fillPath (cone);
}

void AudioDoctorContent::SpeakerPreviewButton::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isPopupMenu() || ! onClick)
        return;

    setPlaying (onClick());
}

//==============================================================================
AudioDoctorContent::PreviewSoloButton::PreviewSoloButton() : juce::Button ("previewSolo"), accent (OrbantisLookAndFeel::accentCyan)
{
    setClickingTogglesState (true);
}

void AudioDoctorContent::PreviewSoloButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto on = getToggleState();
    const auto box = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (on ? accent.withAlpha ((juce::uint8) (loaded ? 0xeb : 0x3d))
                    : (light ? juce::Colours::white.withAlpha ((juce::uint8) (loaded ? 0x9e : 0x40))
                             : juce::Colour (loaded ? 0xd1071017u : 0x5c071017u)));
    g.fillRoundedRectangle (box, 3.0f);
    g.setColour (accent.withAlpha ((juce::uint8) (on ? 0xff : loaded ? (highlighted ? 0xb8 : 0x6b) : 0x24)));
    g.drawRoundedRectangle (down ? box.reduced (1.0f) : box, 3.0f, on ? 1.6f : 1.1f);
}

//==============================================================================
AudioDoctorContent::AudioDoctorPopupLookAndFeel::AudioDoctorPopupLookAndFeel()
{
    refreshStandardColours();
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
}

AudioDoctorContent::AudioDoctorTimelineSliderLookAndFeel::AudioDoctorTimelineSliderLookAndFeel()
{
    refreshStandardColours();
}
