// The workbench's own widgets and looks: the plug-in insert cards, the output selector, the
// DIM, speaker, timeline-pyramid and preview-solo buttons, the popup-menu and combo-box look
// and the timeline slider's look, each drawn in the light or dark workbench theme.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "platform/DesktopFeatures.h"
#include "ui/FittedText.h"
#include "ui/TextContrast.h"

#include <cmath>

namespace
{
using orbantis::OrbantisLookAndFeel;

constexpr juce::uint32 kLightInk = 0xff17202d;
constexpr juce::uint32 kDarkInk = 0xfff3eee4;

juce::Colour withAlpha (juce::Colour colour, int alpha)
{
    return colour.withAlpha ((juce::uint8) alpha);
}

juce::Colour pick (bool light, juce::uint32 lightColour, juce::uint32 darkColour)
{
    return juce::Colour (light ? lightColour : darkColour);
}

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

// Draws an image scaled to fit the box (never enlarged), centred in it.
void drawFitted (juce::Graphics& g, const juce::Image& image, juce::Rectangle<float> box, float opacity,
                 juce::Colour tint = juce::Colours::transparentBlack)
{
    if (! image.isValid() || box.isEmpty())
        return;

    const auto scale = juce::jmin (box.getWidth() / (float) image.getWidth(), box.getHeight() / (float) image.getHeight(), 1.0f);
    const auto drawn = juce::Rectangle<float> ((float) image.getWidth() * scale, (float) image.getHeight() * scale)
                           .withCentre (box.getCentre());
    g.setOpacity (opacity);
    g.drawImage (image, drawn);
    g.setOpacity (1.0f);

    // A tint over the picture's shape (a pale picture on a light background).
    if (! tint.isTransparent())
    {
        g.setColour (tint);
        g.drawImage (image, drawn, juce::RectanglePlacement::stretchToFit, true);
    }
}
} // namespace

//==============================================================================
// Insert card

AudioDoctorContent::PluginInsertSlotComponent::PluginInsertSlotComponent (juce::String letter)
    : slotLetter (std::move (letter))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Colour AudioDoctorContent::PluginInsertSlotComponent::accent() const
{
    return slotLetter == "B" ? OrbantisLookAndFeel::accentPink
         : slotLetter == "C" ? OrbantisLookAndFeel::accentBlue
                             : OrbantisLookAndFeel::accentYellow;
}

juce::String AudioDoctorContent::PluginInsertSlotComponent::shortFormOf (const juce::String& name)
{
    auto end = name.length();

    for (const auto* separator : { " (", ";" })
        if (const auto at = name.indexOf (separator); at > 0)
            end = juce::jmin (end, at);

    return end < name.length() ? name.substring (0, end).trimEnd() : juce::String();
}

void AudioDoctorContent::PluginInsertSlotComponent::drawLabel (juce::Graphics& g, const juce::String& text,
                                                                juce::Rectangle<int> box)
{
    orbantis::drawFittingText (g, text, box.toFloat(), juce::Justification::centredLeft, shortFormOf (text));
}

void AudioDoctorContent::PluginInsertSlotComponent::paint (juce::Graphics& g)
{
    const auto width = juce::jmax ((float) getWidth() - 1.0f, 0.0f);
    const auto height = juce::jmin (juce::jmax ((float) getHeight() - 1.0f, 0.0f), (float) kHeaderHeight);
    const auto text = pick (light, kLightInk, kDarkInk);
    const auto muted = pick (light, 0xff596272, 0xadeaf0f8);

    paintHeader (g, width, height, text, muted);

    if (expanded)
        paintRows (g, text, muted);
}

void AudioDoctorContent::PluginInsertSlotComponent::paintHeader (juce::Graphics& g, float width, float height,
                                                                 juce::Colour text, juce::Colour muted)
{
    const auto colour = accent();
    const auto active = hasPlugin || chainMode;
    const auto mixed = chainMode && chainCount > 1;

    g.setColour (light ? juce::Colour (0x269aa5b4) : withAlpha (juce::Colours::black, 0x3d));
    g.fillRoundedRectangle (0.5f, 2.0f, width, height, 10.0f);
    g.setColour (light ? withAlpha (juce::Colours::white, 0xeb) : juce::Colour (0xdb0b1017));
    g.fillRoundedRectangle (0.5f, 0.5f, width, height, 10.0f);

    // The mix pattern: brightest along the card's middle cross, fading towards its corners.
    if (mixed)
    {
        const auto cx = (width - 8.0f) / 2.0f + 4.5f;
        const auto cy = (height - 8.0f) / 2.0f + 4.5f;
        const auto rx = juce::jmax ((width - 8.0f) / 2.0f, 1.0f);
        const auto ry = juce::jmax ((height - 8.0f) / 2.0f, 1.0f);
        const auto strength = light ? 0.11f : 0.16f;

        for (auto x = 9.5f; x < width - 8.0f + 4.5f; x += 5.0f)
        {
            for (auto y = 7.5f; y < height - 8.0f + 4.5f; y += 4.0f)
            {
                const auto nearCross = juce::jmin (std::abs (x - cx) / rx, std::abs (y - cy) / ry);
                const auto alpha = juce::roundToInt (255.0f * (juce::jmax (1.0f - 2.2f * nearCross, 0.0f) * strength + 0.025f));
                g.setColour (withAlpha (colour, alpha));
                g.fillRect (x, y, 1.4f, 1.4f);
            }
        }
    }

    if (active)
    {
        g.setColour (withAlpha (colour, light ? 0x2b : 0x2e));
        g.fillRoundedRectangle (3.5f, 3.5f, juce::jmax (width - 6.0f, 0.0f), juce::jmax (height - 6.0f, 0.0f), 8.0f);
        g.setColour (withAlpha (colour, light ? 0xb8 : 0xeb));
        g.fillRoundedRectangle (0.5f, 0.5f, 5.0f, height, 2.5f);
    }

    g.setColour (light ? juce::Colour (0x3817202d) : withAlpha (juce::Colours::white, 0x21));
    g.drawRoundedRectangle (0.5f, 0.5f, width, height, 10.0f, 1.0f);

    const auto textWidth = juce::jmax (juce::roundToInt (width) - 58, 0);
    const auto textHeight = juce::jmax (juce::roundToInt (height) - 10, 0);
    const auto titleHeight = juce::jmin (textHeight, 18);
    const auto subtitleHeight = juce::jmin (textHeight - titleHeight, 13);

    g.setFont (boldFont (12.0f));
    g.setColour (active ? text : muted);
    const auto title = mixed ? "MIX" + juce::String (chainCount)
                       : hasPlugin ? (pluginName.isEmpty() ? juce::String ("Loaded") : pluginName)
                                   : juce::String ("Load");
    drawLabel (g, title, { 10, 5, textWidth, titleHeight });

    g.setFont (boldFont (10.0f));
    g.setColour (active ? readableAccent (colour, light, 0xf0) : muted);
    drawLabel (g, (mixed ? "CHAIN " : "INSERT ") + slotLetter, { 10, textHeight - subtitleHeight + 5, textWidth, subtitleHeight });

    // The render square, behind a thin divider.
    const auto left = (float) (juce::roundToInt (width) - 34);
    g.setColour (light ? juce::Colour (0x2417202d) : withAlpha (juce::Colours::white, 0x1a));
    g.fillRect (left - 5.0f, 7.0f, 1.0f, 22.0f);

    const juce::Rectangle<float> square (left, 4.0f, 28.0f, 28.0f);
    g.setColour (renderEnabled ? withAlpha (colour, light ? 0x2e : 0x38) : pick (light, 0x8ce9edf3, 0x8c05080d));
    g.fillRoundedRectangle (square, 5.0f);

    // A square that cannot render yet is dimmer, but still seen.
    const auto outline = renderEnabled ? readableAccent (colour, light, 0xdb) : pick (light, 0xff596272, 0xb0eaf0f8);
    g.setColour (outline);
    g.drawRoundedRectangle (square, 5.0f, 0.85f);

    // Its letter reads against the square's own tint over the card, not only the card.
    const auto letterFont = boldFont (12.0f);
    const auto squareFill = renderEnabled ? pick (light, 0xffffffff, 0xff0b1017)
                                                .overlaidWith (withAlpha (colour, light ? 0x2b : 0x2e))
                                                .overlaidWith (withAlpha (colour, light ? 0x2e : 0x38))
                                          : juce::Colour();
    g.setColour (renderEnabled ? orbantis::withDrawnContrastAgainst (outline, squareFill, letterFont, "R") : outline);
    g.setFont (letterFont);
    g.drawText ("R", square, juce::Justification::centred, true);
}

void AudioDoctorContent::PluginInsertSlotComponent::paintRows (juce::Graphics& g, juce::Colour text, juce::Colour muted)
{
    const auto colour = accent();
    const auto rowWidth = juce::jmax ((float) getWidth() - 12.0f, 0.0f);
    auto heightLeft = juce::jmax (getHeight() - kRowTop, 0);
    auto top = kRowTop;

    // The open card drops over the controls below it: an opaque backing under its rows keeps
    // their buttons' labels from showing through between and under the rows.
    if (heightLeft > 0)
    {
        constexpr int kBackingTop = kHeaderHeight + 2; // below the header's shadow
        g.setColour (pick (light, 0xffeef1f5, 0xff0b0e13));
        g.fillRect (0, kBackingTop, getWidth(), getHeight() - kBackingTop);
    }

    for (int row = 0; row < rowCount && row < kInsertCount; ++row)
    {
        const auto rowHeight = juce::jmin (kRowHeight, heightLeft);
        heightLeft -= rowHeight;
        const auto& state = rows[(size_t) row];
        const auto y0 = (float) top;
        top += rowHeight;

        if (rowHeight <= 0)
            continue;

        const juce::Rectangle<float> box (6.0f, y0 + 3.0f, rowWidth, juce::jmax ((float) rowHeight - 6.0f, 0.0f));
        g.setColour (pick (light, 0xfff7f8fa, 0xff101318));
        g.fillRoundedRectangle (box, 5.5f);
        g.setColour (withAlpha (light ? juce::Colour (0xff17202d) : juce::Colours::white,
                                state.loaded ? (state.bypassed ? 0x7a : 0xe0) : 0x8f));
        g.drawRoundedRectangle (box, 5.5f, 0.8f);

        g.setColour (! state.loaded || state.bypassed ? withAlpha (muted, 0x57) : withAlpha (colour, 0xeb));
        g.fillRoundedRectangle (6.0f, y0 + 5.0f, 4.0f, juce::jmax ((float) rowHeight - 10.0f, 0.0f), 2.0f);

        const juce::Rectangle<int> label (16, (int) y0 + 7, juce::jmax (getWidth() - 32, 0), juce::jmax (rowHeight - 14, 0));

        if (state.loaded)
        {
            g.setFont (boldFont (10.8f));
            g.setColour (state.bypassed ? withAlpha (muted, 0x85) : text);
            drawLabel (g, state.name.isEmpty() ? juce::String ("Loaded") : state.name, label);
        }
        else
        {
            g.setFont (boldFont (9.4f));
            g.setColour (withAlpha (muted, 0x94));
            drawLabel (g, "INSERT " + juce::String (row + 1), label);
        }
    }
}

void AudioDoctorContent::PluginInsertSlotComponent::mouseUp (const juce::MouseEvent& event)
{
    const auto x = event.x;
    const auto y = event.y;
    const auto w = getWidth();
    const auto popup = isPopupClick (event.mods);

    // The render square does nothing while rendering is not possible: the click does not
    // fall through to the header.
    if (! popup && x >= w - 34 && x < w - 6 && y >= 4 && y < 32)
    {
        if (renderEnabled && onRenderClick)
            onRenderClick();

        return;
    }

    if (! popup && x >= 0 && x < w && y >= 0 && y < kHeaderHeight)
    {
        if (onHeaderClick)
            onHeaderClick();

        return;
    }

    if (expanded && rowCount > 0 && x >= 0 && x < w)
    {
        for (int row = 0; row < rowCount; ++row)
        {
            if (y >= kRowTop + kRowHeight * row && y < kRowTop + kRowHeight * (row + 1))
            {
                const auto& handler = popup ? onRowPopupClick : onRowClick;

                if (handler)
                    handler (row);

                return;
            }
        }
    }

    if (! popup && onHeaderClick)
        onHeaderClick();
}

//==============================================================================
// Output selector

AudioDoctorContent::OutputSelectorButton::OutputSelectorButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void AudioDoctorContent::OutputSelectorButton::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto accent = outputEnabled ? OrbantisLookAndFeel::accentCyan : inkColour;

    g.setColour (light ? withAlpha (juce::Colours::white, outputEnabled ? 0xeb : 0xa8)
                       : juce::Colour (outputEnabled ? 0xeb101720u : 0xb8101720u));
    g.fillRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 10.0f);
    g.setColour (withAlpha (accent, outputEnabled ? 0xd1 : 0x57));
    g.drawRoundedRectangle (1.0f, 1.0f, juce::jmax (w - 2.0f, 0.0f), juce::jmax (h - 2.0f, 0.0f), 10.0f,
                            outputEnabled ? 1.15f : 0.9f);

    g.setColour (previewSounding ? OrbantisLookAndFeel::accentYellow : withAlpha (accent, outputEnabled ? 0xe6 : 0x73));
    g.fillEllipse (10.5f, h / 2.0f - 3.0f, 6.0f, 6.0f);

    const auto innerHeight = juce::roundToInt (h - 1.0f);
    const auto textWidth = juce::jmax (juce::roundToInt (w - 1.0f) - 44, 0);
    g.setFont (boldFont (12.0f));
    // Off, it is dimmer, but still read.
    g.setColour (withAlpha (inkColour, outputEnabled ? 0xf0 : 0xb0));
    PluginInsertSlotComponent::drawLabel (g, "Output", { 22, 0, textWidth, innerHeight });

    if (deviceName.isEmpty())
        return;

    g.setFont (juce::Font (8.5f));
    g.setColour (withAlpha (inkColour, outputEnabled ? 0x94 : 0x5c));
    const auto lineHeight = innerHeight - 4 <= 16 ? 0 : innerHeight - 20;
    orbantis::drawFittingText (g, deviceName, juce::Rectangle<int> (22, 18, textWidth, lineHeight).toFloat(),
                               juce::Justification::centredLeft,
                               deviceShortName.isNotEmpty() ? deviceShortName
                                                            : PluginInsertSlotComponent::shortFormOf (deviceName));
}

void AudioDoctorContent::OutputSelectorButton::mouseDown (const juce::MouseEvent& event)
{
    const auto& handler = isPopupClick (event.mods) ? onPopupClick : onClick;

    if (handler)
        handler();
}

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

void AudioDoctorTools::HoverComponent::setHover (bool isOver)
{
    if (hover == isOver)
        return;

    hover = isOver;
    repaint();
}

//==============================================================================
// DIM

AudioDoctorContent::DimToggleButton::DimToggleButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void AudioDoctorContent::DimToggleButton::paint (juce::Graphics& g)
{
    const auto& image = lit ? onImage : offImage;

    if (image.isValid())
    {
        const auto inset = lit ? 5.0f : 7.0f;
        const juce::Rectangle<float> box (inset, inset, juce::jmax ((float) getWidth() - 2.0f * inset, 0.0f),
                                          juce::jmax ((float) getHeight() - 2.0f * inset, 0.0f));
        drawFitted (g, image, box, lit ? 1.0f : hover ? 0.92f : 0.76f);
        return;
    }

    g.setColour (withAlpha (textColour, lit ? 0xeb : 0x8f));
    g.setFont (boldFont (10.0f));
    g.drawText ("DIM", getLocalBounds(), juce::Justification::centred, true);
}

void AudioDoctorContent::DimToggleButton::mouseDown (const juce::MouseEvent& event)
{
    if (! isPopupClick (event.mods) && onToggle)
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
// Timeline pyramid

AudioDoctorContent::TimePyramidPlayButton::TimePyramidPlayButton() : playingColour (OrbantisLookAndFeel::accentCyan) {}

void AudioDoctorContent::TimePyramidPlayButton::paint (juce::Graphics& g)
{
    const auto base = playing ? playingColour : idleColour;
    const auto idle = ! playing && ! hover;
    const auto w = juce::jmax ((float) getWidth() - 4.0f, 0.0f);
    const auto h = juce::jmax ((float) getHeight() - 4.0f, 0.0f);
    const auto size = juce::jmin (w, h) * 0.82f;
    const auto ring = 0.22f * size + 2.0f;

    g.setColour (withAlpha (base, idle ? 0x1a : 0x2e));
    g.drawEllipse (ring, ring, juce::jmax (w - 0.44f * size, 0.0f), juce::jmax (h - 0.44f * size, 0.0f), idle ? 2.0f : 4.0f);

    // A tetrahedron standing on its base, seen in perspective and turned by the angle twice:
    // about its vertical axis (φ = angle + 45°) and in the screen plane.
    const auto angle = juce::degreesToRadians (angleDegrees);
    const auto phi = juce::degreesToRadians (angleDegrees + 45.0f);
    const auto c = std::cos (phi), s = std::sin (phi);
    const std::array<std::array<float, 3>, 4> model { { { -0.46f * c - 0.28f * s, 0.28f, 0.46f * s - 0.28f * c },
                                                        { 0.46f * c - 0.28f * s, 0.28f, -0.46f * s - 0.28f * c },
                                                        { 0.52f * s, 0.28f, 0.52f * c },
                                                        { 0.0f, -0.52f, 0.0f } } };
    const juce::Point<float> centre (w / 2.0f + 2.0f, h / 2.0f + 2.0f);
    std::array<juce::Point<float>, 4> screen;

    for (size_t i = 0; i < model.size(); ++i)
    {
        const auto scale = size / (model[i][2] * 0.18f + 1.35f);
        const auto u = scale * model[i][0];
        const auto v = scale * model[i][1];
        screen[i] = { centre.x + u * std::cos (angle) - v * std::sin (angle), centre.y + u * std::sin (angle) + v * std::cos (angle) };
    }

    g.setColour (withAlpha (base, hover ? 0xf5 : playing ? 0xd1 : 0xa3));
    const auto thickness = idle ? 1.45f : 2.0f;

    for (const auto& [from, to] : std::array<std::pair<size_t, size_t>, 6> { { { 0, 1 }, { 1, 2 }, { 2, 0 }, { 3, 0 }, { 3, 1 }, { 3, 2 } } })
        g.drawLine ({ screen[from], screen[to] }, thickness);
}

void AudioDoctorContent::TimePyramidPlayButton::mouseDown (const juce::MouseEvent& event)
{
    const auto reverse = isPopupClick (event.mods);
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
// Speaker

AudioDoctorTools::SpeakerPreviewButton::SpeakerPreviewButton()
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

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

    if (image.isValid())
        drawFitted (g, image, getLocalBounds().toFloat(), 1.0f,
                    lightLook ? iconColour.withAlpha (0.6f) : juce::Colours::transparentBlack);
    else
        paintSpeaker (g);
}

// The picture's stand-in: a speaker with one sound wave, two while it plays.
void AudioDoctorTools::SpeakerPreviewButton::paintSpeaker (juce::Graphics& g)
{
    const auto s = juce::jmax ((float) getHeight() - 14.0f, 0.0f);
    const auto k = juce::jmax ((float) getWidth() - 16.0f, 0.0f) * 0.43f;
    const auto lightLook = iconColour.getPerceivedBrightness() < 0.5f;
    const auto colour = playing && ! lightLook ? juce::Colour (0xffe2d4ac) : withAlpha (iconColour, hover ? 0xf0 : 0xb8);

    juce::Path body;
    body.addRoundedRectangle (8.0f, 0.34f * s + 7.0f, 0.34f * k, 0.32f * s, 2.0f);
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

void AudioDoctorTools::SpeakerPreviewButton::mouseDown (const juce::MouseEvent& event)
{
    if (isPopupClick (event.mods) || ! onClick)
        return;

    setPlaying (onClick());
}

//==============================================================================
// Preview solo

AudioDoctorContent::PreviewSoloButton::PreviewSoloButton() : juce::Button ("previewSolo"), accent (OrbantisLookAndFeel::accentCyan)
{
    setClickingTogglesState (true);
}

void AudioDoctorContent::PreviewSoloButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto on = getToggleState();
    const auto d = juce::jmax ((float) getWidth() - 2.0f, 0.0f);
    const auto e = juce::jmax ((float) getHeight() - 2.0f, 0.0f);

    juce::Colour fill, outline;

    if (on)
    {
        fill = withAlpha (accent, loaded ? 0xeb : 0x3d);
        outline = accent.brighter (light ? 0.1f : 0.28f);
    }
    else
    {
        outline = withAlpha (accent, loaded ? (highlighted ? 0xb8 : 0x6b) : 0x24);
        fill = light ? withAlpha (juce::Colours::white, loaded ? 0x9e : 0x40) : juce::Colour (loaded ? 0xd1071017u : 0x5c071017u);
    }

    // The fill stays in place; a press moves the frame (and its cross) in by a pixel.
    g.setColour (fill);
    g.fillRoundedRectangle (1.0f, 1.0f, d, e, 3.0f);

    const auto frame = down ? juce::Rectangle<float> (2.0f, 2.0f, juce::jmax (d - 2.0f, 0.0f), juce::jmax (e - 2.0f, 0.0f))
                            : juce::Rectangle<float> (1.0f, 1.0f, d, e);

    if (on)
    {
        const auto o = frame.getX();
        const auto fw = frame.getWidth();
        const auto fh = frame.getHeight();
        g.setColour (light ? withAlpha (juce::Colours::white, 0x38) : juce::Colour (0x3802070a));
        g.fillRoundedRectangle (o + 4.0f, o + 4.0f, juce::jmax (fw - 8.0f, 0.0f), juce::jmax (fh - 8.0f, 0.0f), 2.0f);
        g.setColour (light ? juce::Colour (0x6b071017) : withAlpha (juce::Colours::white, 0x6b));
        g.drawLine (o + 4.0f, o + 4.0f, o + fw - 4.0f, o + fh - 4.0f, 1.2f);
        g.drawLine (o + 4.0f, o + fh - 4.0f, o + fw - 4.0f, o + 4.0f, 1.2f);
    }

    g.setColour (outline);
    g.drawRoundedRectangle (frame, 3.0f, on ? 1.6f : 1.1f);
}

//==============================================================================
// Popup menus and combo boxes

AudioDoctorTools::AudioDoctorPopupLookAndFeel::AudioDoctorPopupLookAndFeel()
{
    refreshStandardColours();
    setColour (juce::PopupMenu::backgroundColourId, juce::Colours::transparentBlack);
}

void AudioDoctorTools::AudioDoctorPopupLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto light = figureLightThemeFlag();
    const auto w = (float) width;
    const auto h = (float) height;

    if (! roundedMenuCorners)
    {
        g.fillAll (pick (light, 0xfff7f8f4, 0xff10141b));
        g.setColour (pick (light, 0x291a1a24, 0x33f2eee7));
        g.drawRect (0, 0, width, height, 1);
        return;
    }

    g.setColour (withAlpha (juce::Colours::black, light ? 0x17 : 0x38));
    g.fillRoundedRectangle (0.7f, 1.7f, juce::jmax (w - 1.4f, 0.0f), juce::jmax (h - 1.4f, 0.0f), 12.0f);
    g.setColour (pick (light, 0xfbf7f8f4, 0xfb10141b));
    g.fillRoundedRectangle (0.7f, 0.7f, juce::jmax (w - 1.4f, 0.0f), juce::jmax (h - 1.4f, 0.0f), 12.0f);
    g.setColour (pick (light, 0x291a1a24, 0x33f2eee7));
    g.drawRoundedRectangle (1.2f, 1.2f, juce::jmax (w - 2.4f, 0.0f), juce::jmax (h - 2.4f, 0.0f), 12.0f, 1.0f);
}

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
    g.drawText (text, x + 22, y, juce::jmax (w - 44, 0), h, juce::Justification::centredLeft, true);

    if (hasSubMenu)
        drawSubMenuArrow (g, area, textColour);
}

void AudioDoctorTools::AudioDoctorPopupLookAndFeel::preparePopupMenuWindow (juce::Component& window)
{
    roundedMenuCorners = orbantis::platform::DesktopFeatures::hasCompositor();
    window.setOpaque (! roundedMenuCorners);
}

void AudioDoctorTools::AudioDoctorPopupLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height,
                                                                    bool isButtonDown, int, int, int, int, juce::ComboBox& box)
{
    const auto light = figureLightThemeFlag();
    const auto w = (float) width;
    const auto h = (float) height;
    const juce::Rectangle<float> body (0.5f, 0.5f, w - 1.0f, h - 1.0f);

    g.setColour (light ? withAlpha (juce::Colours::white, isButtonDown ? 0xfa : 0xeb)
                       : juce::Colour (isButtonDown ? 0x520b1017u : 0x2e0b1017u));
    g.fillRoundedRectangle (body, 14.0f);
    g.setColour (pick (light, 0x331e2530, 0x1ff6eee3));
    g.drawRoundedRectangle (body, 14.0f, 0.95f);

    const auto enabled = getEnabledAlpha (box);
    g.setColour (pick (light, 0xff17202d, 0xf5f3eee4).withMultipliedAlpha (enabled));
    g.setFont (boldFont (13.0f));
    orbantis::drawFittingText (g, box.getText(), juce::Rectangle<int> (12, 0, juce::jmax (width - 34, 0), height).toFloat(),
                               juce::Justification::centredLeft);

    juce::Path arrow;
    arrow.startNewSubPath (w - 22.0f, h / 2.0f - 2.0f);
    arrow.lineTo (w - 17.0f, h / 2.0f + 4.0f);
    arrow.lineTo (w - 12.0f, h / 2.0f - 2.0f);
    g.setColour (pick (light, 0xe017202d, 0xe0f3eee4).withMultipliedAlpha (enabled));
    g.strokePath (arrow, juce::PathStrokeType (1.7f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}

//==============================================================================
// Timeline slider

AudioDoctorContent::AudioDoctorTimelineSliderLookAndFeel::AudioDoctorTimelineSliderLookAndFeel()
{
    refreshStandardColours();
}

void AudioDoctorContent::AudioDoctorTimelineSliderLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width,
                                                                                 int height, float sliderPos, float, float,
                                                                                 juce::Slider::SliderStyle,
                                                                                 juce::Slider& slider)
{
    const auto left = (float) x;
    const auto cy = (float) y + (float) height / 2.0f;

    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.fillRoundedRectangle (left, cy - 2.0f, (float) width, 4.0f, 2.0f);

    const auto played = juce::jlimit (left, left + (float) width, sliderPos);
    g.setColour (slider.findColour (juce::Slider::trackColourId));
    g.fillRoundedRectangle (left, cy - 2.0f, played - left, 4.0f, 2.0f);

    // The thumb may overhang either end of the track by a fifth of its size.
    const auto size = juce::jlimit (22.0f, 32.0f, (float) height + 8.0f);
    const auto thumbLeft = juce::jlimit (left - 0.2f * size, left + (float) width - 0.8f * size, sliderPos - size / 2.0f);
    const juce::Rectangle<float> thumb (thumbLeft, cy - size / 2.0f, size, size);

    const auto secondFrame = (juce::Time::getMillisecondCounter() / 140) % 2 == 1;
    bool backwards = reversed;
    bool alternating = playing;

    if (scrubbing)
    {
        backwards = scrubReverse;
        alternating = true;
    }
    else if (hasScrubDirection)
    {
        backwards = lastScrubReverse;
    }

    const auto& frame = thumbImages[(size_t) ((backwards ? 2 : 0) + (alternating && secondFrame ? 1 : 0))];
    const auto over = slider.isMouseOverOrDragging();

    if (frame.isValid())
    {
        drawFitted (g, frame, thumb, ! slider.isEnabled() ? 0.42f : over ? 1.0f : 0.94f);
        return;
    }

    const auto thumbColour = slider.findColour (juce::Slider::thumbColourId);
    g.setColour (over ? thumbColour : withAlpha (thumbColour, 0xd9));
    g.fillRect (sliderPos - 7.0f, cy - 10.0f, 14.0f, 20.0f);
}
