#include "ui/PsrMeterComponent.h"

#include "app/PluginProcessor.h"
#include "ui/DataColourMaps.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/ShownOnScreen.h"

#include <cmath>

namespace orbantis
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

constexpr float maxPsrDb = 30.0f;
constexpr float traceCapDb = 20.0f;  // half the row height
constexpr float readoutStepDb = 0.3f;
constexpr float pulseWrap = 628.318542f;  // 200 pi

const juce::Colour recordedShadow (0xC71A1A24);
const juce::Colour recordedOutline (0xFF1A1A24);
const juce::Colour recordingMarker (0xD11A1A24);

int truncated (float value)
{
    return (int) value;
}
} // namespace

const juce::Colour PsrMeterComponent::techCyan (0xFF20C997);
const juce::Colour PsrMeterComponent::recRed (0xFFFF7B3A);

PsrMeterComponent::PsrMeterComponent (ORBANTISAudioProcessor& processorToUse) : processor (processorToUse)
{
    sourceChannels.fill (-1);
    setSize (100, 200);
    startTimer (16);
}

PsrMeterComponent::~PsrMeterComponent()
{
    stopTimer();
}

void PsrMeterComponent::releaseCachedImages()
{
    gridImage.release();
    headerImage.release();
    movingParts.forget();
    repaint();
}

void PsrMeterComponent::setDangerThresholdDb (float db)
{
    dangerThresholdDb = juce::jlimit (4.0f, 14.0f, db);
    releaseCachedImages();
    repaint();
}

void PsrMeterComponent::setDataColourMap (int index)
{
    if (index == dataColourMap && colourMapApplied)
        return;

    dataColourMap = index;
    colourMapApplied = true;
    refreshAppearance();
}

void PsrMeterComponent::refreshAppearance()
{
    releaseCachedImages();
    repaint();
}

//==============================================================================
void PsrMeterComponent::timerCallback()
{
    static int dragThrottleCounter = 0;

    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() && dragThrottleCounter++ % 2 == 0)
        return;

    if (! isShownOnScreen (*this, *this, 16))
        return;

    const auto count = juce::jlimit (1, maxChannels, (int) processor.psrChannelCount.load (std::memory_order_acquire));

    if (count != channelCount)
    {
        channelCount = count;
        releaseCachedImages();
    }

    for (int row = 0; row < channelCount; ++row)
    {
        auto& state = channelStates[(size_t) row];
        const auto source = (int) processor.psrChannelIndex[(size_t) row].load (std::memory_order_relaxed);

        if (source != sourceChannels[(size_t) row])
        {
            sourceChannels[(size_t) row] = source;
            state = PsrChannelState();
            releaseCachedImages();
        }

        const auto value = processor.psrDb[(size_t) row].load (std::memory_order_relaxed);
        state.rawDb = juce::jlimit (0.0f, maxPsrDb, std::isfinite (value) ? value : 0.0f);
        state.fastDb += 0.3f * (state.rawDb - state.fastDb);
        state.slowDb += 0.04f * (state.rawDb - state.slowDb);

        if (state.shownDb < 0.0f || std::abs (state.shownDb - state.slowDb) > readoutStepDb)
            state.shownDb = state.slowDb;

        state.history[(size_t) historyWriteIndex] = state.fastDb;
    }

    recordingHistory[(size_t) historyWriteIndex] = processor.recorder.recording.load (std::memory_order_acquire);
    historyWriteIndex = (historyWriteIndex + 1) % historyLength;

    recordPulsePhase += 0.06f;

    if (recordPulsePhase > pulseWrap)
        recordPulsePhase -= pulseWrap;

    updateHeaderImage();
    updateMovingParts();
}

// Each row's trace repaints across the band its old and new polygons cover (the whole row while
// a recording marker or a recorded run is in its history) when a point moved by a pixel; its
// readout when the text or its colour changed; the REC lamp with each step of its pulse.
void PsrMeterComponent::updateMovingParts()
{
    const auto width = getWidth();
    const auto height = getHeight();

    if (width < 1 || height < minimumHeight)
        return;

    const auto w = (float) width;
    const auto layout = getLayout (height, channelCount);
    const auto amplitude = juce::jmax (layout.rowHeight / 2.0f - 1.0f, 1.0f);
    bool anyRecorded = false;

    for (const auto recorded : recordingHistory)
        anyRecorded = anyRecorded || recorded;

    size_t part = 0;

    for (int row = 0; row < channelCount; ++row)
    {
        const auto& history = channelStates[(size_t) row].history;
        const auto top = layout.rowTop (row);
        const auto centre = layout.rowCentre (row);
        traceState.clear();
        float reach = 0.0f;

        for (int k = 0; k < historyLength; ++k)
        {
            const auto slot = (size_t) ((historyWriteIndex + k) % historyLength);
            const auto y = amplitude * juce::jmin (history[slot], traceCapDb) / traceCapDb;
            reach = juce::jmax (reach, y);
            traceState.push_back (juce::roundToInt (y) * 2 + (recordingHistory[slot] ? 1 : 0));
        }

        const auto band = anyRecorded ? juce::Rectangle<float> (0.0f, top, w, layout.rowHeight)
                                      : juce::Rectangle<float> (0.0f, centre - reach, w, 2.0f * reach);
        movingParts.set (part++, band.expanded (0.0f, 3.0f).getSmallestIntegerContainer(), traceState);

        const auto shown = channelStates[(size_t) row].shownDb;
        const auto fontHeight = juce::jlimit (7.0f, 11.0f, layout.rowHeight * 0.18f);
        movingParts.set (part++, juce::Rectangle<float> (0.0f, top, w, fontHeight + 4.0f).getSmallestIntegerContainer(),
                         { getRowReadout (row).hashCode(), shown > 0.1f && shown < dangerThresholdDb ? 1 : 0 });
    }

    const auto recording = processor.recorder.recording.load (std::memory_order_acquire);
    const auto textWidth = juce::Font (11.0f, juce::Font::bold).getStringWidthFloat ("REC");
    movingParts.set (part, juce::Rectangle<float> (w - 19.0f - textWidth, layout.bodyTop + 3.0f, textWidth + 19.0f, 16.0f)
                               .getSmallestIntegerContainer(),
                     { recording ? juce::roundToInt (255.0f * (0.55f + 0.45f * std::sin (recordPulsePhase))) : -1 });
    movingParts.repaintChanged (*this);
}

void PsrMeterComponent::updateHeaderImage()
{
    if (getWidth() < 1 || getHeight() < 1)
        return;

    const auto width = getWidth();
    const auto height = truncated (juce::jlimit (18.0f, 32.0f, (float) getHeight() * 0.12f));

    if (width < 10)
        return;

    // Its text changes only with the channel count, the colour map or the theme, each of which
    // releases the image, so a kept image already shows what a redraw would.
    if (! headerImage.prepare (width, height, MeterImageCache::getScaleFor (*this)))
        return;

    headerImage.redraw ([this, width, height] (juce::Graphics& g)
    {
        g.setFont (juce::Font (juce::jlimit (8.0f, 12.0f, (float) height * 0.45f), juce::Font::bold));
        g.setColour (LookAndFeel::textMuted);
        g.drawText ("PEAK-TO-SHORT", juce::Rectangle<int> (4, 0, truncated ((float) width * 0.62f), height),
                    juce::Justification::centredLeft, false);
        g.setColour (channelColour (channelCount - 1));
        g.drawText (juce::String (channelCount) + (channelCount == 1 ? " CHANNEL" : " CHANNELS"),
                    juce::Rectangle<int> (truncated ((float) width * 0.48f), 0, truncated ((float) width * 0.52f) - 4, height),
                    juce::Justification::centredRight);
    });

    headerImage.trimToContent();
}

//==============================================================================
juce::Colour PsrMeterComponent::channelColour (int channel) const
{
    if (dataColourMap == kOriginalColourMapIndex)
    {
        static const std::array<juce::Colour, maxChannels> legacyChannelColours {
            techCyan, LookAndFeel::accentYellow, LookAndFeel::accentBlue, LookAndFeel::accentPurple,
            LookAndFeel::accentSoftPink, juce::Colour (0xFF7BE0B5), juce::Colour (0xFFFFA75C), juce::Colour (0xFFA7C7FF),
        };

        return legacyChannelColours[(size_t) juce::jlimit (0, maxChannels - 1, channel)];
    }

    const auto stops = getDataColourMapStops (dataColourMap);

    if (channelCount <= 1)
        return getColourAtPosition (stops, 2.56f);

    const auto x = (float) channel * 0.4f / (float) (channelCount - 1) + 0.42f;
    return getColourAtPosition (stops, x < 0.0f ? 0.0f : juce::jmin (x, 1.0f) * 4.0f);
}

juce::Colour PsrMeterComponent::getDangerColour() const
{
    return getDataColourAt (dataColourMap, 3.12f, LookAndFeel::accentPink);
}

juce::String PsrMeterComponent::getRowLabel (int row) const
{
    const auto source = sourceChannels[(size_t) row];

    if (channelCount == 1 && source == 0)
        return "MONO";

    if (channelCount == 2 && sourceChannels[0] == 0 && sourceChannels[1] == 1)
        return row == 0 ? "L" : "R";

    return "CH" + juce::String (juce::jmax (source, 0) + 1);
}

juce::String PsrMeterComponent::getRowReadout (int row) const
{
    const auto shown = channelStates[(size_t) row].shownDb;
    return shown > 0.1f ? juce::String (shown, 1) + " dB" : juce::String ("---");
}

PsrMeterComponent::Layout PsrMeterComponent::getLayout (int height, int count)
{
    const auto h = (float) height;
    Layout layout;
    layout.headerHeight = juce::jmin (juce::jlimit (18.0f, 32.0f, h * 0.12f), h);
    const auto gap = juce::jmin (h - layout.headerHeight, 2.0f);
    layout.bodyTop = layout.headerHeight + gap;
    layout.bodyHeight = h - layout.headerHeight - gap;
    layout.spacing = count > 1 ? 2.0f : 0.0f;
    layout.rowHeight = juce::jmax ((layout.bodyHeight - layout.spacing * (float) (count - 1)) / (float) count, 1.0f);
    return layout;
}

//==============================================================================
void PsrMeterComponent::updateGridImage (int width, const Layout& layout)
{
    const auto bodyHeight = truncated (layout.bodyHeight);

    if (gridImageChannels != channelCount)
        gridImage.release();

    if (! gridImage.prepare (width, bodyHeight, MeterImageCache::getScaleFor (*this)))
        return;

    gridImageChannels = channelCount;
    gridImage.redraw ([this, width, &layout] (juce::Graphics& g)
    {
        const auto half = layout.rowHeight / 2.0f;
        static constexpr int oneRowValues[] = { 3, 6, 9, 12, 15, 18 };
        static constexpr int severalRowValues[] = { 6, 12, 18 };

        for (int row = 0; row < channelCount; ++row)
        {
            const auto top = (float) row * (layout.spacing + layout.rowHeight);
            const auto centre = top + half;
            const auto drawLines = [&] (int value)
            {
                const auto offset = half * (float) value / traceCapDb;
                g.setColour (LookAndFeel::ink.withAlpha ((juce::uint8) 0x1A));
                g.fillRect (0, truncated (centre - offset), width, 1);
                g.fillRect (0, truncated (centre + offset), width, 1);
                return truncated (centre - offset);
            };

            if (channelCount == 1)
            {
                g.setFont (juce::Font (juce::jlimit (7.0f, 10.0f, half * 0.08f)));

                for (const auto value : oneRowValues)
                {
                    const auto upper = drawLines (value);
                    g.setColour (LookAndFeel::textMuted);
                    g.drawText (juce::String (value), juce::Rectangle<int> (2, upper - 6, 20, 12), juce::Justification::centredLeft);
                }
            }
            else
            {
                for (const auto value : severalRowValues)
                    drawLines (value);
            }

            if (row < channelCount - 1)
            {
                g.setColour (LookAndFeel::ink.withAlpha ((juce::uint8) 0x21));
                g.fillRect (0, truncated (top + layout.rowHeight + 1.0f), width, 1);
            }
        }

        // The danger zones lie under the trace and change only with the threshold, so they are
        // drawn here, where the view would draw them (the image stands at the whole pixel
        // above the body's top).
        drawDangerZones (g, layout, (float) width, (float) truncated (layout.bodyTop));
    });
}

void PsrMeterComponent::drawDangerZones (juce::Graphics& g, const Layout& layout, float width, float originY) const
{
    const auto danger = getDangerColour();
    const juce::PathStrokeType pen (1.0f);
    const float dashes[] = { 6.0f, 4.0f };

    for (int row = 0; row < channelCount; ++row)
    {
        const auto centre = layout.rowCentre (row) - originY;
        const auto offset = dangerThresholdDb * layout.rowHeight / 2.0f / traceCapDb;

        for (const auto y : { centre - offset, centre + offset })
        {
            juce::Path line, dashed;
            line.startNewSubPath (0.0f, y);
            line.lineTo (width, y);
            pen.createDashedStroke (dashed, line, dashes, 2);
            g.setColour (danger.withAlpha ((juce::uint8) 0x6B));
            g.strokePath (dashed, pen);
        }

        g.setColour (danger.withAlpha ((juce::uint8) 0x0A));
        g.fillRect (juce::Rectangle<float> (0.0f, centre - offset, width, 2.0f * offset));
    }
}

void PsrMeterComponent::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    if (width < 1 || height < minimumHeight)
        return;

    const auto w = (float) width;
    const auto layout = getLayout (height, channelCount);
    const auto half = layout.rowHeight / 2.0f;

    if (width > 1 && truncated (layout.bodyHeight) > 1)
    {
        updateGridImage (width, layout);
        gridImage.drawInto (g, juce::Rectangle<int> (0, truncated (layout.bodyTop), width, truncated (layout.bodyHeight)).toFloat());
    }

    const auto danger = getDangerColour();

    // A row's trace is stroked only when the frame repaints part of it (its readout alone, or the
    // REC lamp, leaves the other rows' traces out).
    for (int row = 0; row < channelCount; ++row)
        if (g.clipRegionIntersects (juce::Rectangle<float> (0.0f, layout.rowTop (row), w, layout.rowHeight).expanded (0.0f, 3.0f)
                                        .getSmallestIntegerContainer()))
            drawTrace (g, row, w, layout);

    g.setColour (LookAndFeel::ink.withAlpha ((juce::uint8) 0x38));

    for (int row = 0; row < channelCount; ++row)
        g.fillRect (0, truncated (layout.rowTop (row) + half), width, 1);

    g.setFont (juce::Font (juce::jlimit (7.0f, 11.0f, layout.rowHeight * 0.18f), juce::Font::bold));

    for (int row = 0; row < channelCount; ++row)
    {
        const auto colour = channelColour (row);
        const juce::Rectangle<float> area (4.0f, layout.rowTop (row) + 1.0f, juce::jmax (w - 8.0f, 0.0f),
                                           juce::jmax (layout.rowHeight - 2.0f, 0.0f));
        g.setColour (colour);
        g.drawText (getRowLabel (row), area, juce::Justification::topLeft);

        const auto shown = channelStates[(size_t) row].shownDb;
        g.setColour (shown > 0.1f && shown < dangerThresholdDb ? danger : colour);
        g.drawText (getRowReadout (row), area, juce::Justification::topRight);
    }

    if (processor.recorder.recording.load (std::memory_order_acquire))
    {
        const auto alpha = 0.55f + 0.45f * std::sin (recordPulsePhase);
        const juce::Font font (11.0f, juce::Font::bold);
        const auto textWidth = font.getStringWidthFloat ("REC");
        g.setFont (font);
        g.setColour (recRed.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
        g.drawText ("REC", juce::Rectangle<float> (w - 17.0f - textWidth, layout.bodyTop + 5.0f, textWidth, 11.0f),
                    juce::Justification::centredRight, false);
        g.setColour (recRed.withAlpha (juce::jlimit (0.0f, 1.0f, 0.3f * alpha)));
        g.fillEllipse (w - 15.0f, layout.bodyTop + 4.5f, 12.0f, 12.0f);
        g.setColour (recRed.withAlpha (juce::jlimit (0.0f, 1.0f, alpha)));
        g.fillEllipse (w - 13.0f, layout.bodyTop + 6.5f, 8.0f, 8.0f);
    }

    headerImage.drawInto (g, juce::Rectangle<int> (0, 0, width, truncated (layout.headerHeight)).toFloat());
}

// The row's history, oldest on the left, as one mirrored polygon per stretch of equal recording
// state, with a marker where the recorder started or stopped.
void PsrMeterComponent::drawTrace (juce::Graphics& g, int row, float width, const Layout& layout) const
{
    const auto& history = channelStates[(size_t) row].history;
    const auto top = layout.rowTop (row);
    const auto centre = layout.rowCentre (row);
    const auto amplitude = juce::jmax (layout.rowHeight / 2.0f - 1.0f, 1.0f);
    const auto colour = channelColour (row);
    const auto slot = [this] (int k) { return (size_t) ((historyWriteIndex + k) % historyLength); };
    const auto xOf = [width] (int k) { return (float) k * width / (float) (historyLength - 1); };
    const auto yOf = [&] (int k) { return amplitude * juce::jmin (history[slot (k)], traceCapDb) / traceCapDb; };

    for (int start = 0; start < historyLength;)
    {
        const bool recorded = recordingHistory[slot (start)];
        int end = start;

        while (end + 1 < historyLength && recordingHistory[slot (end + 1)] == recorded)
            ++end;

        juce::Path run;
        run.startNewSubPath (xOf (start), centre - yOf (start));

        for (int k = start + 1; k <= end; ++k)
            run.lineTo (xOf (k), centre - yOf (k));

        for (int k = end; k >= start; --k)
            run.lineTo (xOf (k), centre + yOf (k));

        run.closeSubPath();

        if (recorded)
        {
            g.setColour (recordedShadow);
            g.fillPath (run, juce::AffineTransform::translation (1.0f, 1.5f));
            g.setColour (recRed);
            g.fillPath (run);
            g.setColour (recordedOutline);
            g.strokePath (run, juce::PathStrokeType (1.0f));
        }
        else
        {
            g.setColour (colour.withAlpha ((juce::uint8) 0x40));
            g.fillPath (run);
            g.setColour (colour);
            g.strokePath (run, juce::PathStrokeType (1.0f));
        }

        start = end + 1;
    }

    g.setColour (recordingMarker);

    for (int k = 1; k < historyLength; ++k)
        if (recordingHistory[slot (k)] != recordingHistory[slot (k - 1)])
            g.drawLine (xOf (k), top, xOf (k), top + layout.rowHeight, 1.2f);
}
} // namespace orbantis
