// The frame of the workbench's figure: the choice between a native drawing and the
// renderer's image, the title and header rows, the split into plot and panels, the
// placeholder, and the glass plates the window draws behind its regions.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "ui/CachedPictureGraphics.h"
#include "ui/FittedText.h"

namespace
{
// The title takes up to 28 of the head's height and the caption gets what is left of the 56, so a
// full head splits into two equal rows.
constexpr float kTitleRowMaxHeight = 28.0f;
constexpr float kHeadRowsMaxHeight = 56.0f;
constexpr float kGlassCornerRadius = 18.0f;
// Each side has its own floor, so a small area can give an image of other proportions than the
// area. An area of 400 x 300 doubles to 800 x 600 and is raised to 900 x 600.
constexpr int kMinimumRenderedWidth = 900;
constexpr int kMinimumRenderedHeight = 520;

// Plot insets inside the figure area.
constexpr float kPlotLeftInset = 62.0f, kPlotRightInset = 14.0f, kPlotBottomInset = 30.0f, kPlotTopInset = 4.0f;
// With the insets above, a figure keeps them from 196 x 124 upwards; below either measure,
// getPlotArea uses the plain 8 unit margin.
constexpr float kPlotMinimumWidth = 120.0f, kPlotMinimumHeight = 90.0f, kPlotFallbackInset = 8.0f;

// The height a view's panels ask for; getFigureLayout cuts it down when less is left under the
// head.
float getPanelHeight (int view)
{
    switch (view)
    {
        case 3:
        case 6: return 126.0f;
        case 4: return 72.0f;
        case 5: return 108.0f;
        default: return 104.0f;
    }
}
} // namespace

// Blue leaves the switch and takes the last return, which also serves a value outside the enum, so
// a colour comes back for every role.
juce::Colour AudioDoctorContent::getSourceColour (SourceColour role, bool light)
{
    using LookAndFeel = orbantis::OrbantisLookAndFeel;

    switch (role)
    {
        case SourceColour::yellow: return light ? juce::Colour (0xffc26a00) : LookAndFeel::accentYellow;
        case SourceColour::pink:   return light ? juce::Colour (0xffc2185b) : LookAndFeel::accentPink;
        case SourceColour::green:  return juce::Colour (light ? 0xff4f7d36u : 0xffbeea8au);
        case SourceColour::blue:   break;
    }

    return light ? juce::Colour (0xff006d9c) : LookAndFeel::accentBlue;
}

// Both the index and the stored slot are checked: index 7 reads the third entry, and a stored
// value outside the source slots becomes dryA. Callers can therefore index sourceAssets with the
// result directly.
AudioDoctorContent::SourceSlot AudioDoctorContent::getDisplaySlot (int index) const
{
    const auto slot = (int) displaySlots[(size_t) juce::jlimit (0, 2, index)];
    return juce::isPositiveAndBelow (slot, kSourceSlotCount) ? (SourceSlot) slot : dryA;
}

// Null when the slot is empty. The asset stays owned by sourceAssets, and a new import into that
// slot destroys it, so don't keep the pointer beyond the current use.
const AudioDoctorContent::Asset* AudioDoctorContent::getDisplaySlotAsset (int index) const
{
    return sourceAssets[(size_t) getDisplaySlot (index)].get();
}

juce::String AudioDoctorContent::getDisplaySlotLabel (int index) const
{
    return sourceSlotLabel (getDisplaySlot (index));
}

// The colour follows the position in the figure, not the source: one source shown in the first two
// positions is blue and then yellow.
juce::Colour AudioDoctorContent::getDisplaySlotColour (int index) const
{
    static constexpr SourceColour roles[] = { SourceColour::blue, SourceColour::yellow, SourceColour::pink };
    return getSourceColour (roles[juce::jlimit (0, 2, index)], figureLightThemeFlag());
}

bool AudioDoctorContent::hasAnySourceAsset() const
{
    for (const auto& asset : sourceAssets)
        if (asset != nullptr)
            return true;

    return false;
}

// Views 4 and 5 go to the renderer only while the terrain projection is on, 7 and 8 whenever a
// source exists. Without a source the answer is false for every view, which lets drawFigure reach
// its placeholder.
bool AudioDoctorContent::isFigureRenderedByRenderer() const
{
    const auto view = viewCombo.getSelectedId();
    const auto projected = (view == 4 || view == 5) && terrainProjectionEnabled;
    return hasAnySourceAsset() && (projected || view == 7 || view == 8);
}

// The titles hold Chinese text, so they must pass through fromUTF8; a plain char pointer given to
// juce::String is meant for ASCII only.
juce::String AudioDoctorContent::getFigureTitle (int viewId)
{
    switch (viewId)
    {
        case 2: return juce::String::fromUTF8 ("瞬态包络对比 / Transient Envelope");
        case 3: return juce::String::fromUTF8 ("群延时 / Group Delay");
        case 4: return juce::String::fromUTF8 ("时频谱 A/B/C / Spectrogram A/B/C");
        case 5: return juce::String::fromUTF8 ("混响空间 / Reverb Space");
        case 6: return juce::String::fromUTF8 ("动态响应 / Dynamics Response");
        case 7: return juce::String::fromUTF8 ("空间印象 / Spatial Image");
        default: return juce::String::fromUTF8 ("频谱对比 / Spectrum Overlay");
    }
}

juce::String AudioDoctorContent::makeHeaderText() const
{
    std::vector<std::pair<juce::String, const Asset*>> pairs;

    // View 3 names the fixed dry and wet slots whatever the display slots hold; the other views
    // follow the display slots, so a source chosen twice is listed twice.
    if (viewCombo.getSelectedId() == 3)
        pairs = { { "DRY reference", sourceAssets[dryA].get() },
                  { "WET A", sourceAssets[wetA].get() },
                  { "WET B", sourceAssets[wetB].get() },
                  { "WET C", sourceAssets[wetC].get() } };
    else
        for (int index = 0; index < 3; ++index)
            pairs.emplace_back (getDisplaySlotLabel (index), getDisplaySlotAsset (index));

    juce::String text;
    const auto append = [&text] (const juce::String& label, const Asset* asset)
    {
        if (asset == nullptr)
            return;

        if (text.isNotEmpty())
            text << "    ";

        text << label << ": " << asset->name;
    };

    for (const auto& [label, asset] : pairs)
        append (label, asset);

    // This must come before the plug-in loop: a loaded plug-in would fill the text and hide that
    // no source is there. It also ensures that the loop's leading spaces always follow some text.
    if (text.isEmpty())
        text = "Dry: none";

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
        if (const auto& host = primaryHosts[(size_t) slot]; host.pluginLoaded)
            text << "    Plugin " << pluginSlotLetter (slot) << ": " << host.getCurrentPluginName();

    return text;
}

// A 600 x 300 figure gives a plot of 524 x 266. One 180 wide would keep only 104 after the side
// insets, less than 120, so it falls back to the margin and gets 164.
juce::Rectangle<float> AudioDoctorContent::getPlotArea (juce::Rectangle<float> figureArea)
{
    // Each inset takes at most what is left, in the order left, right, bottom, top.
    auto plot = figureArea;
    plot.removeFromLeft (juce::jmin (kPlotLeftInset, plot.getWidth()));
    plot.removeFromRight (juce::jmin (kPlotRightInset, plot.getWidth()));

    if (plot.getWidth() >= kPlotMinimumWidth)
    {
        plot.removeFromBottom (juce::jmin (kPlotBottomInset, plot.getHeight()));
        plot.removeFromTop (juce::jmin (kPlotTopInset, plot.getHeight()));

        if (plot.getHeight() >= kPlotMinimumHeight)
            return plot;
    }

    const auto inset = figureArea.reduced (kPlotFallbackInset);
    return inset.withSize (juce::jmax (inset.getWidth(), 0.0f), juce::jmax (inset.getHeight(), 0.0f));
}

juce::Font AudioDoctorContent::getFigureFont (float height, bool bold)
{
    // One typeface is kept per weight, plain at 0 and bold at 1. Only the first request for a
    // weight asks the look-and-feel; later ones reuse the face, and the height is set on each
    // returned font.
    auto& face = figureTypefaces[bold ? 1 : 0];

    if (face == nullptr)
        face = popupLookAndFeel.getTypefaceForFont (juce::Font (height, bold ? juce::Font::bold : juce::Font::plain));

    return juce::Font (face).withHeight (height);
}

//==============================================================================
void AudioDoctorContent::drawFigure (juce::Graphics& g, juce::Rectangle<float> area)
{
    // The rendered image fills the whole area, so this returns before the header and panels would
    // be drawn over it.
    if (isFigureRenderedByRenderer())
    {
        drawRenderedFigure (g, area);
        return;
    }

    const auto light = figureLightThemeFlag();
    const auto layout = getFigureLayout (area);

    drawHeader (g, area);

    // The header is already drawn, so an empty workbench still shows its title row above the
    // placeholder, but no metrics or parameters.
    if (! hasAnySourceAsset())
    {
        g.setFont (getFigureFont (18.0f, false));
        g.setColour (juce::Colour (light ? 0xff6a7078u : 0x9ef3eee4u));
        g.drawText ("Audio Doctor", layout.figure, juce::Justification::centred, true);
        return;
    }

    // Views 7 and 8 never get here: with a source the renderer took them, without one the
    // placeholder returned. Views 4 and 5 arrive only with the projection off.
    switch (viewCombo.getSelectedId())
    {
        case 2: drawEnvelopeView (g, layout.plot); break;
        case 3: drawGroupDelayView (g, layout.plot); break;
        case 4: drawWaterfallAB (g, layout.plot); break;
        case 5: drawReverbSpacePlot (g, layout.plot); break;
        case 6: drawDynamicsView (g, layout.plot); break;
        default: drawSpectrumView (g, layout.plot); break;
    }

    drawMetrics (g, layout.panels);
    drawPluginParameterPanel (g, layout.panels);
}

// Height is given out in order: head, panels, then the figure with a gap above and below. At 800 x
// 600 in view 4 the head takes 56, the panels 72 and the gaps 12, leaving 460. At a height of 150
// in view 3 the panels take all 94 that remain and the figure gets 0.
AudioDoctorContent::FigureLayout AudioDoctorContent::getFigureLayout (juce::Rectangle<float> area) const
{
    const auto view = viewCombo.getSelectedId();
    const auto headHeight = juce::jmin (area.getHeight(), kHeadRowsMaxHeight);
    const auto contentTop = area.getY() + headHeight;
    const auto remaining = area.getHeight() - headHeight;
    const auto panelHeight = juce::jmin (remaining, getPanelHeight (view));
    const auto gap = view == 4 || view == 5 ? 6.0f : 12.0f;
    const auto width = juce::jmax (area.getWidth(), 0.0f);
    const juce::Rectangle<float> figure (area.getX(), contentTop + gap, width,
                                         juce::jmax (remaining - panelHeight - 2.0f * gap, 0.0f));

    return { figure, getPlotArea (figure), { area.getX(), contentTop + remaining - panelHeight, width, panelHeight } };
}

void AudioDoctorContent::drawHeader (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto light = figureLightThemeFlag();
    // Must stay the same formula as in getFigureLayout, or the header would run into the figure.
    // In an area 40 high the title keeps 28 and the caption 12.
    const auto headHeight = juce::jmin (area.getHeight(), kHeadRowsMaxHeight);
    const auto titleHeight = juce::jmin (headHeight, kTitleRowMaxHeight);

    g.setFont (getFigureFont (20.0f, true));
    g.setColour (juce::Colour (light ? 0xff161a21u : 0xfff3eee4u));
    orbantis::drawFittingText (g, getFigureTitle (viewCombo.getSelectedId()), area.withHeight (titleHeight),
                               juce::Justification::centredLeft);

    // The caption of the sources and plug-ins: smaller where it is long, never cut.
    g.setFont (getFigureFont (13.0f, false));
    g.setColour (juce::Colour (light ? 0xff4f5865u : 0xd6eaf0f8u));
    orbantis::drawFittingText (g, makeHeaderText(),
                               { area.getX(), area.getY() + titleHeight, area.getWidth(), headHeight - titleHeight },
                               juce::Justification::centredLeft);
}

void AudioDoctorContent::drawRenderedFigure (juce::Graphics& g, juce::Rectangle<float> area)
{
    // The image is built anew on each call, so nothing is rendered when no part of it would show.
    if (g.getClipBounds().isEmpty())
        return;

    const auto light = figureLightThemeFlag();
    const auto width = juce::jmax (juce::roundToInt (2.0f * area.getWidth()), kMinimumRenderedWidth);
    const auto height = juce::jmax (juce::roundToInt (2.0f * area.getHeight()), kMinimumRenderedHeight);

    // Drawn as the exported image is, through the cached pictures' graphics (which a test may
    // watch for the texts it draws).
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    {
        const auto record = makeFigureDataForExport();
        orbantis::CachedPictureGraphics picture (image);
        orbantis::audio_doctor::AudioDoctorFigureRenderer::paintFigure (picture.get(), record, ! light, width, height,
                                                                        false, ! light);
    }

    const juce::Graphics::ScopedSaveState saved (g);
    // Images are drawn with the context's current opacity, which an earlier translucent colour may
    // have lowered; the saved state restores it afterwards.
    g.setOpacity (1.0f);

    if (! image.isValid())
        return;

    // Scaling comes before the move, otherwise the area's offset would be scaled too. A 900 x 600
    // image in a 400 x 300 area shrinks by about 0.44 across and 0.5 down.
    g.drawImageTransformed (image, juce::AffineTransform::scale (area.getWidth() / (float) image.getWidth(),
                                                                 area.getHeight() / (float) image.getHeight())
                                       .translated (area.getX(), area.getY()));
}

// Painted from back to front: a shadow 2 units lower, the plate, then its outline. The opacity
// acts on the dark plate only; the light one has a fixed alpha.
void AudioDoctorContent::drawGlassPlate (juce::Graphics& g, juce::Rectangle<float> area, float opacity) const
{
    const auto light = figureLightThemeFlag();

    g.setColour (juce::Colour (light ? 0x299aa5b4u : 0x29000000u));
    g.fillRoundedRectangle (area.translated (0.0f, 2.0f), kGlassCornerRadius);

    // Clamped before the cast to eight bits, where a value above 255 would wrap round to a faint
    // plate; 0.8 gives 204.
    const auto alpha = opacity <= 0.0f ? 0 : opacity >= 1.0f ? 255 : juce::roundToInt (opacity * 255.0f);
    g.setColour (light ? juce::Colour (0xe0ffffff) : juce::Colour ((juce::uint8) 0x0b, (juce::uint8) 0x10,
                                                                   (juce::uint8) 0x17, (juce::uint8) alpha));
    g.fillRoundedRectangle (area, kGlassCornerRadius);

    g.setColour (juce::Colour (light ? 0x1f1b2430u : 0x1ff6eee3u));
    // The stroke is centred on its path, so moving the path in by half a unit keeps the one unit
    // line inside the area.
    g.drawRoundedRectangle ({ area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (area.getWidth() - 1.0f, 0.0f),
                              juce::jmax (area.getHeight() - 1.0f, 0.0f) },
                            kGlassCornerRadius, 1.0f);
}
