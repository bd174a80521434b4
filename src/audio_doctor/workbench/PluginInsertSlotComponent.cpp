/*
 * Paints a plug-in slot as a header card with optional rows below, and maps mouse releases back to
 * the header, the render square or a row. Painting and hit testing share the header and row
 * constants, so a change to the layout has to keep both in step. The public fields drive what is
 * drawn and what is clickable; nothing here writes them, and clicks leave only through the
 * callbacks.
 */
#include "audio_doctor/workbench/PluginInsertSlotComponent.h"

#include "audio_doctor/workbench/AudioDoctorWidgetPainting.h"

#include "ui/FittedText.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"

#include <cmath>

using namespace audio_doctor_widget_painting;
using orbantis::OrbantisLookAndFeel;

PluginInsertSlotComponent::PluginInsertSlotComponent (juce::String letter)
    : slotLetter (std::move (letter))
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Colour PluginInsertSlotComponent::accent() const
{
    // Any letter other than B or C takes yellow.
    return slotLetter == "B" ? OrbantisLookAndFeel::accentPink
         : slotLetter == "C" ? OrbantisLookAndFeel::accentBlue
                             : OrbantisLookAndFeel::accentYellow;
}

juce::String PluginInsertSlotComponent::shortFormOf (const juce::String& name)
{
    auto end = name.length();

    // The earliest separator wins. "Compressor Stereo (LV2)" has " (" at index 17 and gives
    // "Compressor Stereo"; a separator at index 0 is ignored, since cutting there would leave no
    // name.
    for (const auto* separator : { " (", ";" })
        if (const auto at = name.indexOf (separator); at > 0)
            end = juce::jmin (end, at);

    return end < name.length() ? name.substring (0, end).trimEnd() : juce::String();
}

void PluginInsertSlotComponent::drawLabel (juce::Graphics& g, const juce::String& text,
                                                                juce::Rectangle<int> box)
{
    // Font and colour are the ones the caller has set on the graphics context beforehand.
    orbantis::drawFittingText (g, text, box.toFloat(), juce::Justification::centredLeft, shortFormOf (text));
}

void PluginInsertSlotComponent::paint (juce::Graphics& g)
{
    const auto width = juce::jmax ((float) getWidth() - 1.0f, 0.0f);
    // The header never grows past its fixed height, so the extra height of an expanded card goes
    // to the rows.
    const auto height = juce::jmin (juce::jmax ((float) getHeight() - 1.0f, 0.0f), (float) kHeaderHeight);
    const auto text = pick (light, kLightInk, kDarkInk);
    const auto muted = pick (light, 0xff596272, 0xadeaf0f8);

    paintHeader (g, width, height, text, muted);

    if (expanded)
        paintRows (g, text, muted);
}

void PluginInsertSlotComponent::paintHeader (juce::Graphics& g, float width, float height,
                                                                 juce::Colour text, juce::Colour muted)
{
    const auto colour = accent();
    const auto active = hasPlugin || chainMode;
    // A chain of one is not a mix: it shows the plug-in's own name and no pattern.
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
                // The distance to the nearer arm of the cross counts, as a share of the half size.
                // In the dark theme alpha is 47 on an arm and falls to 6 from about 0.45 outwards,
                // so the corners keep a faint dot.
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
    // The subtitle gets what the title leaves: a height of 36 gives 26 for text, 18 for the title
    // and 8 for the subtitle, which then starts at y = 23, right under the title.
    const auto subtitleHeight = juce::jmin (textHeight - titleHeight, 13);

    g.setFont (boldFont (12.0f));
    g.setColour (active ? text : muted);
    // The mix count takes precedence over a plug-in name, and a loaded plug-in without a name
    // still reads as loaded.
    const auto title = mixed ? "MIX" + juce::String (chainCount)
                       : hasPlugin ? (pluginName.isEmpty() ? juce::String ("Loaded") : pluginName)
                                   : juce::String ("Load");
    drawLabel (g, title, { 10, 5, textWidth, titleHeight });

    g.setFont (boldFont (10.0f));
    g.setColour (active ? AudioDoctorTools::readableAccent (colour, light, 0xf0) : muted);
    drawLabel (g, (mixed ? "CHAIN " : "INSERT ") + slotLetter, { 10, textHeight - subtitleHeight + 5, textWidth, subtitleHeight });

    // The render square, behind a thin divider.
    const auto left = (float) (juce::roundToInt (width) - 34);
    g.setColour (light ? juce::Colour (0x2417202d) : withAlpha (juce::Colours::white, 0x1a));
    g.fillRect (left - 5.0f, 7.0f, 1.0f, 22.0f);

    const juce::Rectangle<float> square (left, 4.0f, 28.0f, 28.0f);
    g.setColour (renderEnabled ? withAlpha (colour, light ? 0x2e : 0x38) : pick (light, 0x8ce9edf3, 0x8c05080d));
    g.fillRoundedRectangle (square, 5.0f);

    // A square that cannot render yet is dimmer, but still seen.
    const auto outline = renderEnabled ? AudioDoctorTools::readableAccent (colour, light, 0xdb) : pick (light, 0xff596272, 0xb0eaf0f8);
    g.setColour (outline);
    g.drawRoundedRectangle (square, 5.0f, 0.85f);

    // Its letter reads against the square's own tint over the card, not only the card.
    const auto letterFont = boldFont (12.0f);
    // The card's opaque base colour and both tints are stacked in the order they are painted,
    // giving one solid colour to measure contrast against. While rendering is disabled the value
    // goes unused, because the letter then takes the outline's colour.
    const auto squareFill = renderEnabled ? pick (light, 0xffffffff, 0xff0b1017)
                                                .overlaidWith (withAlpha (colour, light ? 0x2b : 0x2e))
                                                .overlaidWith (withAlpha (colour, light ? 0x2e : 0x38))
                                          : juce::Colour();
    g.setColour (renderEnabled ? orbantis::withDrawnContrastAgainst (outline, squareFill, letterFont, "R") : outline);
    g.setFont (letterFont);
    g.drawText ("R", square, juce::Justification::centred, true);
}

void PluginInsertSlotComponent::paintRows (juce::Graphics& g, juce::Colour text, juce::Colour muted)
{
    const auto colour = accent();
    const auto rowWidth = juce::jmax ((float) getWidth() - 12.0f, 0.0f);
    // Rows use up the height that is there, so a card still short of its full size cuts them off:
    // at a height of 100, 58 pixels remain, giving rows of 34, 24 and then 0.
    auto heightLeft = juce::jmax (getHeight() - kRowTop, 0);
    auto top = kRowTop;

    // The open card drops over the controls below it: an opaque backing under its rows keeps
    // their buttons' labels from showing through between and under the rows.
    if (heightLeft > 0)
    {
        // The header's shadow starts at y = 2 and is up to 36 high, so it ends at 38, where the
        // backing begins.
        constexpr int kBackingTop = kHeaderHeight + 2; // below the header's shadow
        g.setColour (pick (light, 0xffeef1f5, 0xff0b0e13));
        g.fillRect (0, kBackingTop, getWidth(), getHeight() - kBackingTop);
    }

    // The second bound keeps the index inside `rows` if `rowCount` is larger than the array.
    for (int row = 0; row < rowCount && row < AudioDoctorTools::kInsertCount; ++row)
    {
        const auto rowHeight = juce::jmin (kRowHeight, heightLeft);
        heightLeft -= rowHeight;
        const auto& state = rows[(size_t) row];
        const auto y0 = (float) top;
        top += rowHeight;

        if (rowHeight <= 0)
            continue;

        // Three pixels off the top and bottom of each row leave a gap of six between neighbouring
        // boxes.
        const juce::Rectangle<float> box (6.0f, y0 + 3.0f, rowWidth, juce::jmax ((float) rowHeight - 6.0f, 0.0f));
        g.setColour (pick (light, 0xfff7f8fa, 0xff101318));
        g.fillRoundedRectangle (box, 5.5f);
        g.setColour (withAlpha (light ? juce::Colour (0xff17202d) : juce::Colours::white,
                                state.loaded ? (state.bypassed ? 0x7a : 0xe0) : 0x8f));
        g.drawRoundedRectangle (box, 5.5f, 0.8f);

        // An empty row and a bypassed one share the muted marker; their outline and label tell
        // them apart.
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
            // Labels count from 1, while the row callbacks pass the index from 0.
            drawLabel (g, "INSERT " + juce::String (row + 1), label);
        }
    }
}

void PluginInsertSlotComponent::mouseUp (const juce::MouseEvent& event)
{
    const auto x = event.x;
    const auto y = event.y;
    const auto w = getWidth();
    const auto popup = AudioDoctorTools::isPopupClick (event.mods);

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

    // Popup clicks skip both tests above and act on rows only; a collapsed card has none to hit,
    // whatever `rowCount` says.
    if (expanded && rowCount > 0 && x >= 0 && x < w)
    {
        for (int row = 0; row < rowCount; ++row)
        {
            // The ranges are half open, so adjoining rows never both match: row 1 takes y from 76
            // to 109. The painted gaps between boxes belong to a row as well.
            if (y >= kRowTop + kRowHeight * row && y < kRowTop + kRowHeight * (row + 1))
            {
                const auto& handler = popup ? onRowPopupClick : onRowClick;

                if (handler)
                    handler (row);

                return;
            }
        }
    }

    // A plain click that met no row, such as one in the strip from y = 36 to 41 above the first
    // row, counts as a header click.
    if (! popup && onHeaderClick)
        onHeaderClick();
}
