#include "ui/PsrMeterComponent.h"

#include "app/core/PluginProcessor.h"
#include "ui/DataColourMaps.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"
#include "ui/ShownOnScreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

PsrMeterComponent::PsrMeterComponent (ORBANTISAudioProcessor& processorToUse) : FrameTimer (this), processor (processorToUse)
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
    floorImage = {};
    rowFont.reset();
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
    updateOpacity();  // the panel colour may have changed its opacity
    repaint();
}

//==============================================================================
void PsrMeterComponent::timerCallback()
{
    static int dragThrottleCounter = 0;

    if (juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown() && dragThrottleCounter++ % 2 == 0)
        return;

    updateOpacity();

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

        // Once the input has been too quiet to measure for a whole window, the readout follows
        // the settled value all the way down (the step above would hold a few tenths for ever).
        state.silentTicks = state.rawDb > 0.0f ? 0 : state.silentTicks + 1;

        if (state.silentTicks >= silentTicksBeforeReset)
            state.shownDb = state.slowDb;

        state.history[(size_t) historyWriteIndex] = state.fastDb;
    }

    traceStale = true;

    recordingHistory[(size_t) historyWriteIndex] = processor.recorder.recording.load (std::memory_order_acquire);
    historyWriteIndex = (historyWriteIndex + 1) % historyLength;

    recordPulsePhase += 0.06f;

    if (recordPulsePhase > pulseWrap)
        recordPulsePhase -= pulseWrap;

    updateHeaderImage();
    updateMovingParts();
}

// Asks for the pixels the traces will change when the frame is next brought up to date (in the
// paint: a tick whose frame the window does not paint draws nothing); while a recording marker or
// a recorded run is in the history, each row repaints whole when a point of its trace moved by a
// pixel. Each readout repaints when its text or its colour changed, the REC lamp with each step of
// its pulse.
void PsrMeterComponent::updateMovingParts()
{
    const auto width = getWidth();
    const auto height = getHeight();

    if (width < 1 || height < minimumHeight)
        return;

    const auto w = (float) width;
    const auto layout = getLayout (height, channelCount);
    const auto amplitude = juce::jmax (layout.rowHeight / 2.0f - 1.0f, 1.0f);
    const auto anyRecorded = isRecordingInHistory();

    repaintTraceChanges (layout);
    const auto& readoutFont = getRowFont (layout);
    size_t part = 0;

    for (int row = 0; row < channelCount; ++row)
    {
        const auto& history = channelStates[(size_t) row].history;
        const auto top = layout.rowTop (row);
        traceState.clear();

        if (anyRecorded)
        {
            for (int k = 0; k < historyLength; ++k)
            {
                const auto slot = (size_t) ((historyWriteIndex + k) % historyLength);
                const auto y = amplitude * juce::jmin (history[slot], traceCapDb) / traceCapDb;
                traceState.push_back (juce::roundToInt (y) * 2 + (recordingHistory[slot] ? 1 : 0));
            }

            movingParts.set (part++, juce::Rectangle<float> (0.0f, top, w, layout.rowHeight).expanded (0.0f, 3.0f).getSmallestIntegerContainer(),
                             traceState);
        }
        else
        {
            movingParts.set (part++, {}, traceState);
        }

        // The readout stands at the row's top right (see paint()).
        const auto shown = channelStates[(size_t) row].shownDb;
        const auto& readout = layOutReadout (row, readoutFont);
        const auto textWidth = juce::jmin (readout.width, w - 8.0f);
        movingParts.set (part++, juce::Rectangle<float> (w - 6.0f - textWidth, top, textWidth + 6.0f, readoutFont.getHeight() + 4.0f).getSmallestIntegerContainer(),
                         { readout.text.hashCode(), shown > 0.1f && shown < dangerThresholdDb ? 1 : 0 });
    }

    const auto recording = processor.recorder.recording.load (std::memory_order_acquire);
    if (recTextWidth < 0.0f)
        recTextWidth = juce::Font (11.0f, juce::Font::bold).getStringWidthFloat ("REC");

    const auto textWidth = recTextWidth;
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
        const juce::Font font (juce::jlimit (8.0f, 12.0f, (float) height * 0.45f), juce::Font::bold);
        const auto channels = juce::String (channelCount) + (channelCount == 1 ? " CHANNEL" : " CHANNELS");
        g.setFont (font);
        g.setColour (withDrawnContrastAgainst (LookAndFeel::textMuted, LookAndFeel::bgPanel, font, "PEAK-TO-SHORT"));
        g.drawText ("PEAK-TO-SHORT", juce::Rectangle<int> (4, 0, truncated ((float) width * 0.62f), height),
                    juce::Justification::centredLeft, false);
        g.setColour (withDrawnContrastAgainst (channelColour (channelCount - 1), LookAndFeel::bgPanel, font, channels));
        g.drawText (channels,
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

const juce::Font& PsrMeterComponent::getRowFont (const Layout& layout)
{
    const auto height = getRowLabelFontHeight (layout);

    if (! rowFont.has_value() || rowFont->getHeight() != height)
        rowFont.emplace (height, juce::Font::bold);

    return *rowFont;
}

const PsrMeterComponent::LaidOutReadout& PsrMeterComponent::layOutReadout (int row, const juce::Font& font)
{
    auto& readout = laidOutReadouts[(size_t) row];
    const auto shown = channelStates[(size_t) row].shownDb;

    if (readout.shownDb != shown || readout.fontHeight != font.getHeight())
    {
        readout.shownDb = shown;
        readout.fontHeight = font.getHeight();
        readout.text = getRowReadout (row);
        readout.width = font.getStringWidthFloat (readout.text);
    }

    return readout;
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
void PsrMeterComponent::updateOpacity()
{
    // The frame fills the whole view once it is tall enough to show anything. Not from resized():
    // a change of opacity gives a view that is on the desktop itself a new window, which must not
    // happen while the old one is telling it about its new size.
    setOpaque (LookAndFeel::bgPanel.isOpaque() && getWidth() > 0 && getHeight() >= minimumHeight);
}

void PsrMeterComponent::drawFloor (juce::Graphics& g, const Layout& layout, int width) const
{
    g.fillAll (LookAndFeel::bgPanel);

    const auto bodyTop = truncated (layout.bodyTop);
    const auto bodyHeight = truncated (layout.bodyHeight);

    if (width <= 1 || bodyHeight <= 1)
        return;

    // The grid stands at the whole pixel above the body's top.
    g.reduceClipRegion (0, bodyTop, width, bodyHeight);
    g.setOrigin (0, bodyTop);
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
            // Bold and at least 9 px: thinner or smaller figures come out too faint to read on
            // the mid-tone panels.
            const juce::Font numberFont (juce::jlimit (9.0f, 11.0f, half * 0.08f), juce::Font::bold);
            g.setFont (numberFont);

            // The row's label stands over the top lines: a number that would run into it is left out.
            const juce::Font labelFont (getRowLabelFontHeight (layout), juce::Font::bold);
            const auto label = juce::Rectangle<float> (4.0f, top + 1.0f, labelFont.getStringWidthFloat (getRowLabel (row)),
                                                       labelFont.getHeight())
                                   .expanded (2.0f);

            for (const auto value : oneRowValues)
            {
                const auto upper = drawLines (value);
                const auto text = juce::String (value);
                const auto box = juce::Rectangle<int> (2, upper - 6, 20, 12);

                if (juce::Rectangle<float> ((float) box.getX(), (float) box.getCentreY() - 0.5f * numberFont.getHeight(),
                                            numberFont.getStringWidthFloat (text), numberFont.getHeight())
                        .intersects (label))
                    continue;

                // A little above the ratio: the plot's faint wash lies under the numbers.
                g.setColour (withDrawnContrastAgainst (LookAndFeel::textMuted, LookAndFeel::bgPanel, numberFont, text,
                                                       kReadableContrastRatio + 0.3f));
                g.drawText (text, box, juce::Justification::centredLeft);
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

    // The danger zones lie under the trace and change only with the threshold.
    drawDangerZones (g, layout, (float) width, (float) bodyTop);
}

bool PsrMeterComponent::isRecordingInHistory() const
{
    return std::find (recordingHistory.begin(), recordingHistory.end(), true) != recordingHistory.end();
}

PsrMeterComponent::FloorKey PsrMeterComponent::getFloorKey() const
{
    return { getWidth(), getHeight(), channelCount, MeterImageCache::getScaleFor (*this) };
}

// Each row's trace lies within its own rows of pixels: from the spacing above it to the spacing
// below (a recorded run's shadow reaches half a pixel below the row).
juce::Range<int> PsrMeterComponent::getRowPixels (int row, const Layout& layout, float scale) const
{
    const auto pictureHeight = frameImage.getHeight();
    const auto rowStart = row == 0 ? 0 : (int) std::floor (scale * (layout.rowTop (row) - 1.0f));
    const auto rowEnd = row == channelCount - 1 ? pictureHeight : (int) std::floor (scale * (layout.rowTop (row + 1) - 1.0f));
    return juce::Range<int> (rowStart, rowEnd).getIntersectionWith ({ 0, pictureHeight });
}

MirroredTraceFill::Trace PsrMeterComponent::getPixelTrace (int row, const Layout& layout, float scale)
{
    const auto& history = channelStates[(size_t) row].history;
    const auto amplitude = juce::jmax (layout.rowHeight / 2.0f - 1.0f, 1.0f);
    traceHeights.resize ((size_t) historyLength);

    // The oldest point is the one at the write index.
    for (int k = 0, slot = historyWriteIndex; k < historyLength; ++k, slot = slot + 1 == historyLength ? 0 : slot + 1)
        traceHeights[(size_t) k] = scale * (amplitude * juce::jmin (history[(size_t) slot], traceCapDb) / traceCapDb);

    const auto colour = channelColour (row);
    MirroredTraceFill::Trace trace;
    trace.heights = traceHeights.data();
    trace.count = historyLength;
    trace.length = scale * (float) getWidth();
    trace.centre = scale * layout.rowCentre (row);
    trace.lineWidth = scale;
    trace.fill = colour.withAlpha ((juce::uint8) 0x40);
    trace.line = colour;
    trace.floor = &floorImage;
    trace.drawn = &drawnTraces[(size_t) row];
    return trace;
}

// A row with a recording in its history is drawn whole over the floor; one without changes only
// the pixels that its outlines cross in the last drawing or now.
void PsrMeterComponent::updateFrame (const Layout& layout)
{
    const auto key = getFloorKey();

    if (! (key == floorKey) || ! floorImage.isValid())
    {
        floorImage = juce::Image (juce::Image::RGB, juce::jmax (1, juce::roundToInt (key.scale * (float) key.width)),
                                  juce::jmax (1, juce::roundToInt (key.scale * (float) key.height)), false, juce::SoftwareImageType());
        {
            CachedPictureGraphics picture (floorImage);
            picture.get().addTransform (juce::AffineTransform::scale (key.scale));
            drawFloor (picture.get(), layout, key.width);
        }

        frameImage = floorImage.createCopy();
        CachedPictureGraphics::pictureCopied (floorImage, frameImage);
        floorKey = key;
        traceRowsKnown.fill (false);
        traceStale = true;
    }

    if (! traceStale)
        return;

    traceStale = false;
    const auto anyRecorded = isRecordingInHistory();

    const juce::Image::BitmapData floorPixels (floorImage, juce::Image::BitmapData::readOnly);
    const auto restore = [&] (juce::Range<int> rows)
    {
        const juce::Image::BitmapData out (frameImage, juce::Image::BitmapData::readWrite);

        for (int y = rows.getStart(); y < rows.getEnd(); ++y)
            std::memcpy (out.getLinePointer (y), floorPixels.getLinePointer (y), (size_t) (out.width * out.pixelStride));
    };

    for (int row = 0; row < channelCount; ++row)
    {
        const auto rowPixels = getRowPixels (row, layout, key.scale);
        auto& drawn = drawnTraces[(size_t) row];

        if (anyRecorded || ! traceRowsKnown[(size_t) row])
        {
            // (After a new floor the whole view repaints; after a recording in the history the
            // row's band does.)
            restore (rowPixels);
            traceRowsKnown[(size_t) row] = ! anyRecorded;
            drawn.heights.clear();
            drawn.forgetPlan();
            drawn.rows.assign ((size_t) frameImage.getWidth(), {});
        }

        if (rowPixels.isEmpty())
            continue;

        if (anyRecorded)
        {
            juce::Graphics g (frameImage);
            g.reduceClipRegion (0, rowPixels.getStart(), frameImage.getWidth(), rowPixels.getLength());
            g.addTransform (juce::AffineTransform::scale (key.scale));
            drawTrace (g, row, (float) key.width, layout);
        }
        else
        {
            MirroredTraceFill::draw (frameImage, rowPixels.getStart(), rowPixels.getEnd(), getPixelTrace (row, layout, key.scale));
        }
    }
}

// The ticks since the last paint leave the frame as it was drawn then; each asks for what a
// drawing of its traces over that frame would write, so that together they ask for at least
// what the paint's drawing of the latest traces writes. A new floor repaints the whole view; a
// row with a recording in its history repaints its band (see updateMovingParts()), as does one
// whose pixels the next drawing restores first.
void PsrMeterComponent::repaintTraceChanges (const Layout& layout)
{
    const auto key = getFloorKey();

    if (! (key == floorKey) || ! floorImage.isValid())
    {
        repaint();
        return;
    }

    if (isRecordingInHistory())
        return;

    for (int row = 0; row < channelCount; ++row)
    {
        const auto rowPixels = getRowPixels (row, layout, key.scale);

        if (rowPixels.isEmpty())
            continue;

        if (! traceRowsKnown[(size_t) row])
        {
            repaint ((juce::Rectangle<float> (0.0f, (float) rowPixels.getStart(), (float) frameImage.getWidth(), (float) rowPixels.getLength())
                      / key.scale)
                         .getSmallestIntegerContainer());
            continue;
        }

        MirroredTraceFill::findRowsToWrite (getPixelTrace (row, layout, key.scale), frameImage.getWidth(), rowPixels.getStart(), rowPixels.getEnd(), rowsToWrite);
        repaintWrittenRows (rowsToWrite, key.scale);
    }
}

// The rows a drawing of a trace writes, column by column, as a few rectangles that hold little
// else: a column joins the rectangle of the columns before it while the pixels that rectangle
// paints needlessly stay fewer than the window's clearing, painting and copying of one more
// rectangle cost besides its pixels. The rectangles of the trace's upper and lower edges join
// on the same terms (they often share all but a row). Pixels the drawing does not write show
// the frame as painted before, so a rectangle may hold any of them.
void PsrMeterComponent::repaintWrittenRows (const std::vector<std::array<int, 4>>& written, float scale)
{
    constexpr int rectangleCostPixels = 4096;
    const auto columns = (int) written.size();
    writtenAreas.clear();

    for (size_t range = 0; range < 4; range += 2)
    {
        // The open rectangle: columns openStart .. x - 1, rows top .. bottom - 1.
        int openStart = -1, top = 0, bottom = 0;
        int writtenPixels = 0;  // of the open rectangle's pixels

        const auto flush = [&] (int end)
        {
            if (openStart >= 0)
                writtenAreas.emplace_back (openStart, top, end - openStart, bottom - top);

            openStart = -1;
            writtenPixels = 0;
        };

        for (int x = 0; x < columns; ++x)
        {
            const auto from = written[(size_t) x][range], to = written[(size_t) x][range + 1];

            if (from >= to)
            {
                flush (x);
                continue;
            }

            if (openStart >= 0)
            {
                const auto unionTop = std::min (top, from), unionBottom = std::max (bottom, to);

                if ((x + 1 - openStart) * (unionBottom - unionTop) - (writtenPixels + to - from) > rectangleCostPixels)
                {
                    flush (x);
                }
                else
                {
                    top = unionTop;
                    bottom = unionBottom;
                    writtenPixels += to - from;
                    continue;
                }
            }

            openStart = x;
            top = from;
            bottom = to;
            writtenPixels = to - from;
        }

        flush (columns);
    }

    joinRepaintAreas (writtenAreas, rectangleCostPixels);

    for (const auto& area : writtenAreas)
        repaint (scale == 1.0f ? area : (area.toFloat() / scale).getSmallestIntegerContainer());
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
    {
        if (isOpaque()) // until the next tick makes the view see-through at this size
            g.fillAll (LookAndFeel::bgPanel);

        return;
    }

    const auto w = (float) width;
    const auto layout = getLayout (height, channelCount);
    const auto half = layout.rowHeight / 2.0f;
    const auto danger = getDangerColour();

    updateFrame (layout);

    if (floorKey.scale == 1.0f)
        drawImageWithinClip (g, frameImage, {});
    else
        g.drawImageTransformed (frameImage, juce::AffineTransform::scale (1.0f / floorKey.scale));

    g.setColour (LookAndFeel::ink.withAlpha ((juce::uint8) 0x38));

    for (int row = 0; row < channelCount; ++row)
        g.fillRect (0, truncated (layout.rowTop (row) + half), width, 1);

    const auto fontHeight = getRowLabelFontHeight (layout);
    g.setFont (getRowFont (layout));

    for (int row = 0; row < channelCount; ++row)
    {
        // Most frames repaint only near the traces' outlines: the texts are laid out only when
        // their line is in the frame.
        if (! g.clipRegionIntersects (juce::Rectangle<float> (0.0f, layout.rowTop (row), w, fontHeight + 4.0f).getSmallestIntegerContainer()))
            continue;

        const auto colour = channelColour (row);
        const juce::Rectangle<float> area (4.0f, layout.rowTop (row) + 1.0f, juce::jmax (w - 8.0f, 0.0f),
                                           juce::jmax (layout.rowHeight - 2.0f, 0.0f));
        g.setColour (withDrawnContrastAgainst (colour, LookAndFeel::bgPanel, g.getCurrentFont(), getRowLabel (row)));
        g.drawText (getRowLabel (row), area, juce::Justification::topLeft);

        const auto shown = channelStates[(size_t) row].shownDb;
        const auto& readout = layOutReadout (row, g.getCurrentFont()).text;
        g.setColour (withDrawnContrastAgainst (shown > 0.1f && shown < dangerThresholdDb ? danger : colour, LookAndFeel::bgPanel,
                                               g.getCurrentFont(), readout));
        g.drawText (readout, area, juce::Justification::topRight);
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
