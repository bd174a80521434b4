#include "ui/LevelsMeterComponent.h"

#include "app/core/PluginProcessor.h"
#include "ui/DataColourMaps.h"
#include "ui/FittedText.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace orbantis
{
namespace
{
using LookAndFeel = OrbantisLookAndFeel;

struct LoudnessTarget
{
    const char* name;
    float lufs;
};

// The items of the target menu: id = index + 1.
constexpr LoudnessTarget loudnessTargets[] = {
    { "Streaming", -14.0f }, { "EBU R128", -23.0f }, { "ATSC A/85", -24.0f }, { "Netflix", -27.0f },
    { "YouTube", -14.0f },   { "Douyin", -14.0f },   { "Bilibili", -16.0f },
};
constexpr int defaultTargetId = 2;

// The short form a readout label takes where even the smallest text of its full form does not
// fit: the loudness names' usual letters, "TP" for true peak.
juce::String abbreviatedReadoutLabel (const juce::String& label)
{
    if (label.startsWith ("True P"))
        return "TP " + label.getLastCharacters (1);

    if (label == "LU Range")
        return "LRA";

    return label.substring (0, 1);
}

// The scale marks, in the order their labels are placed: the ends first, then from the loud
// end down (the labels crowd toward 0 dB, and one that would overprint another is left out).
constexpr int labelOrderDb[] = { 0, -60, -20, -40, -10, -6, -3 };

// Square-root scale positions of -18 and -6 dB (the colour steps of the horizontal bars) and of
// the -40 ... 0 dB grid lines.
constexpr float barStepLow = 0.83666003f;
constexpr float barStepHigh = 0.94868326f;
constexpr float barGridLines[] = { 0.57735026f, 0.8164966f, 0.91287094f, 0.94868326f, 0.9746794f, 1.0f };
constexpr float verticalBarStepLow = 0.7f;
constexpr float verticalBarStepHigh = 0.9f;

constexpr int scaleImageHeight = 14;
constexpr float readoutLabelGapInEms = 0.3f; // between a readout's label and its number
constexpr float readoutMinusInfinityDb = -60.0f;
constexpr float overLampThresholdDb = -1.0f;
constexpr double holdMilliseconds = 1000.0;

// The ballistics move by elapsed time (see ElapsedBallistics): each rate is the share of the way
// to its target that 16 ms cover, and a held peak falls 0.5 dB per 16 ms once its hold is over.
constexpr float barRate = 0.3f;
constexpr float readoutRate = 0.08f;
constexpr float loudnessRangeRate = 0.06f;
constexpr float overLampRate = 0.06f;
constexpr double holdFallDbPerMillisecond = 0.5 / ElapsedBallistics::stepMilliseconds;

// How far a bar's target glow and line reach beyond the line (the glow's largest radius with its edge).
constexpr float targetReach = 12.0f;
// The rounded corners' radius with the border's width: inside it the readout block is flat.
constexpr int blockEdge = 6;

const juce::Colour targetColour (0xFFFF6600);
const juce::Colour unmappedBlockBackground (0xFFEAEAEA);

// A readout's number with one decimal, as juce::String (value, 1) writes it, in a fixed buffer:
// the tick compares it with the shown one without making a String. Empty at or below the floor.
LevelsMeterComponent::ReadoutDigits formatReadoutDigits (float value)
{
    LevelsMeterComponent::ReadoutDigits digits {};

    if (value > readoutMinusInfinityDb)
        std::to_chars (digits.data(), digits.data() + digits.size() - 1, (double) value, std::chars_format::fixed, 1);

    return digits;
}

juce::String formatReadout (float value, const char* unit, bool showUnit)
{
    const auto digits = formatReadoutDigits (value);

    if (digits[0] == 0)
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93\xe2\x88\x9e"));  // "–∞"

    auto text = juce::String (digits.data());
    return showUnit ? text + " " + unit : text;
}

// The filled share of a bar (0..filled of its length) in three colours with hard steps at the
// two step positions, measured from the bar's start. A gradient whose colour changes only at two
// steps looks the same; solid fills cost the software renderer a fraction of gradient ones.
template <typename Span>
void fillSteppedBar (juce::Graphics& g, float filled, float stepLow, float stepHigh, const juce::Colour (&colours)[3], Span&& span)
{
    const float edges[] = { 0.0f, stepLow, stepHigh, 1.0f };

    for (int i = 0; i < 3; ++i)
    {
        const auto to = juce::jmin (filled, edges[i + 1]);

        if (to > edges[i])
        {
            g.setColour (colours[i]);
            g.fillRect (span (edges[i], to));
        }
    }
}

// A line cut into dashes whose outline is stroked again with the same pen.
void strokeDashedLine (juce::Graphics& g, juce::Line<float> line, float thickness, float dash)
{
    juce::Path path;
    path.startNewSubPath (line.getStart());
    path.lineTo (line.getEnd());

    const juce::PathStrokeType stroke (thickness, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    const float dashes[] = { dash, dash };
    juce::Path dashed;
    stroke.createDashedStroke (dashed, path, dashes, 2);
    g.strokePath (dashed, stroke);
}
} // namespace

//==============================================================================
LevelsMeterComponent::LevelsMeterComponent()
    : FrameTimer (this)
{
    setupTargetMenu();
    setSize (100, 200);
}

LevelsMeterComponent::~LevelsMeterComponent()
{
    stopTimer();
}

void LevelsMeterComponent::setupTargetMenu()
{
    for (int i = 0; i < (int) std::size (loudnessTargets); ++i)
        targetMenu.addItem (loudnessTargets[i].name, i + 1);

    targetMenu.setSelectedId (defaultTargetId, juce::dontSendNotification);
    targetMenu.setJustificationType (juce::Justification::centredRight);
    targetMenu.setColour (juce::ComboBox::backgroundColourId, juce::Colours::transparentBlack);
    targetMenu.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    targetMenu.setColour (juce::ComboBox::arrowColourId, juce::Colours::transparentBlack);
    targetMenu.setColour (juce::ComboBox::textColourId, LookAndFeel::textMain);
    LookAndFeel::setTextBackdrop (targetMenu, LookAndFeel::TextBackdrop::paper); // it lies on the readouts' block

    targetMenu.onChange = [this]
    {
        const auto id = targetMenu.getSelectedId();

        if (id >= 1 && id <= (int) std::size (loudnessTargets))
        {
            targetLufs = loudnessTargets[id - 1].lufs;
            targetName = loudnessTargets[id - 1].name;
        }

        repaint();

        if (onTargetChanged)
            onTargetChanged();
    };
}

void LevelsMeterComponent::setTargetId (int id)
{
    targetMenu.setSelectedId (id, juce::sendNotificationSync);
}

int LevelsMeterComponent::getTargetId() const
{
    return targetMenu.getSelectedId();
}

void LevelsMeterComponent::setDataColourMap (int index)
{
    if (index == dataColourMap && colourMapApplied)
        return;

    dataColourMap = index;
    colourMapApplied = true;
    refreshAppearance();
}

void LevelsMeterComponent::refreshAppearance()
{
    lufsTextImage.release();
    scaleImage.release();
    readoutBoxesKey = { -1, -1, -1 };
    movingParts.forget();
    paintedFill = { -1, -1 };
    targetMenu.setColour (juce::ComboBox::textColourId, LookAndFeel::textMain);
    repaint();
}

//==============================================================================
void LevelsMeterComponent::updateFromProcessor (const ORBANTISAudioProcessor& processor)
{
    const auto peakLeftDb = processor.peakLeftDb.load (std::memory_order_relaxed);
    const auto peakRightDb = processor.peakRightDb.load (std::memory_order_relaxed);
    const auto truePeakLeftDb = processor.truePeakHeldLeftDb.load (std::memory_order_relaxed);
    const auto truePeakRightDb = processor.truePeakHeldRightDb.load (std::memory_order_relaxed);

    momentaryRaw = processor.momentaryLufs.load (std::memory_order_relaxed);
    shortTermRaw = processor.shortTermLufs.load (std::memory_order_relaxed);
    integratedRaw = processor.integratedLufs.load (std::memory_order_relaxed);

    // Everything moves by the time since the last tick, so that ticks that come late (a busy
    // machine) show the same values at the same moments, only fewer of them.
    const auto now = clock();
    const auto elapsed = ballistics.advanceTo (now);
    const auto shareAfter = [elapsed] (float rate) { return ElapsedBallistics::shareAfter (rate, elapsed); };

    const auto bar = shareAfter (barRate);
    const auto readout = shareAfter (readoutRate);
    const auto overLamp = shareAfter (overLampRate);

    // The bars follow the sample peaks; the readouts and their over lamps the true peaks, as
    // the processor holds them over the last 3 s of audio.
    peakLeft += bar * (peakLeftDb - peakLeft);
    peakRight += bar * (peakRightDb - peakRight);

    momentaryShown += readout * (momentaryRaw - momentaryShown);
    shortTermShown += readout * (shortTermRaw - shortTermShown);
    integratedShown += readout * (integratedRaw - integratedShown);
    loudnessRangeShown += shareAfter (loudnessRangeRate) * (processor.loudnessRangeLu.load (std::memory_order_relaxed) - loudnessRangeShown);

    peakLeftReadout = truePeakLeftDb;
    peakRightReadout = truePeakRightDb;

    overLampLeft += overLamp * ((truePeakLeftDb > overLampThresholdDb ? 1.0f : 0.0f) - overLampLeft);
    overLampRight += overLamp * ((truePeakRightDb > overLampThresholdDb ? 1.0f : 0.0f) - overLampRight);

    // A held peak stays for a second after its last rise, then falls at a steady pace.
    const auto hold = [now, elapsed] (float level, float& held, double& heldTime)
    {
        if (level > held)
        {
            held = level;
            heldTime = now;
        }
        else
        {
            const auto falling = juce::jmin (elapsed, now - heldTime - holdMilliseconds);

            if (falling > 0.0)
                held -= (float) (falling * holdFallDbPerMillisecond);

            // Having fallen to the level, the mark holds it afresh.
            if (held < level)
            {
                held = level;
                heldTime = now;
            }
        }
    };

    hold (peakLeftDb, peakHoldLeft, peakHoldTimeLeft);
    hold (peakRightDb, peakHoldRight, peakHoldTimeRight);

    const auto width = getWidth();
    const auto height = getHeight();

    // The view covers its card: the window paints nothing under its repaints. Not from
    // resized(), where a view on the desktop would get a new window mid-resize.
    setOpaque (LookAndFeel::bgPanel.isOpaque() && width >= 1 && height >= 1);

    if (width >= 1 && height >= 1)
    {
        const auto picture = getReadoutPictureSize (width, height);
        updateReadouts (picture.x, picture.y);

        if (height >= compactLayoutBelowHeight && width - 40 >= 10)
            updateScaleImage (width - 40);

        updateMovingParts (width, height);
    }
}

// Each bar repaints the stretch between its old and new fill when the fill moved by a pixel, its
// hold mark when that moved, and the glow about its target line while that pulses; each readout
// cell when its text changed (the paint draws it).
void LevelsMeterComponent::updateMovingParts (int width, int height)
{
    const auto compact = height < compactLayoutBelowHeight;
    const auto edge = 2;  // the anti-aliased edge of a fill or mark

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto level = channel == 0 ? peakLeft : peakRight;
        const auto hold = channel == 0 ? peakHoldLeft : peakHoldRight;
        const auto area = compact ? getVerticalBarArea (channel, width, height) : getBarArea (channel, width, height);
        const auto bar = area.getSmallestIntegerContainer();
        const auto length = compact ? area.getHeight() : area.getWidth();
        const auto position = [&] (float db) { return compact ? verticalBarPosition (db) : barPosition (db); };
        const auto fill = juce::roundToInt (position (level) * length);
        auto& paintedAt = paintedFill[(size_t) channel];

        if (paintedAt < 0 || paintedBar[(size_t) channel] != bar)
        {
            repaint (bar);
        }
        else if (fill != paintedAt)
        {
            // Along the bar from the lower of the two fills to the higher, with the edges.
            const auto from = juce::jmin (fill, paintedAt) - edge, to = juce::jmax (fill, paintedAt) + edge;
            repaint (compact ? juce::Rectangle<int> (bar.getX(), juce::roundToInt (area.getBottom()) - to, bar.getWidth(), to - from)
                             : juce::Rectangle<int> (juce::roundToInt (area.getX()) + from, bar.getY(), to - from, bar.getHeight()));
        }

        paintedAt = fill;
        paintedBar[(size_t) channel] = bar;

        const auto along = [&] (float at, float before, float after)
        {
            return compact ? juce::Rectangle<float> (area.getX() - 1.0f, area.getBottom() - at - after, area.getWidth() + 2.0f, before + after)
                           : juce::Rectangle<float> (area.getX() + at - before, area.getY() - 1.0f, before + after, area.getHeight() + 2.0f);
        };

        const auto holdAt = position (hold) * length;
        movingParts.set ((size_t) channel * 2, along (holdAt, 3.0f, 7.0f).getSmallestIntegerContainer(), { juce::roundToInt (holdAt) });

        const auto glow = getTargetGlow (level);
        movingParts.set ((size_t) channel * 2 + 1, along (position (targetLufs) * length, 12.0f, 12.0f).expanded (10.0f).getSmallestIntegerContainer(),
                         { glow > 0.01f ? juce::roundToInt (255.0f * glow) : -1 });
    }

    const auto barsWidth = juce::jmin (juce::jmax (width / 4, 60), width, 160);
    const auto spacing = juce::jmin (juce::jmax ((int) (width * 0.02), 5), width - barsWidth, 12);
    const auto b = juce::jmin (height, (int) (height * 0.55));
    const auto gap = juce::jmin (height - b, 10);
    const auto readouts = compact ? juce::Rectangle<int> (barsWidth + spacing, 0, width - barsWidth - spacing, height)
                                  : juce::Rectangle<int> (0, b + gap, width, height - b - gap);

    // The picture is stretched over the block when their sizes differ by a pixel or two. A
    // cell's number and its label repaint apart: most ticks change a number only.
    const auto pictureWidth = juce::jmax (tickedPictureSize.x, 1), pictureHeight = juce::jmax (tickedPictureSize.y, 1);
    const auto stretch = juce::AffineTransform::scale ((float) readouts.getWidth() / (float) pictureWidth,
                                                       (float) readouts.getHeight() / (float) pictureHeight)
                             .translated (readouts.getPosition().toFloat());
    const auto inView = [&stretch] (juce::Rectangle<int> area)
    { return area.toFloat().transformedBy (stretch).expanded (1.0f).getSmallestIntegerContainer(); };

    for (size_t i = 0; i < lufsCellVersions.size(); ++i)
    {
        const auto& boxes = getReadoutBoxesAt (i, tickedReadouts.tall, pictureWidth, pictureHeight);
        movingParts.set (4 + i, inView (boxes.value), { lufsCellVersions[i] });
        movingParts.set (4 + lufsCellVersions.size() + i, inView (boxes.label), { lufsLabelVersions[i] });
    }

    movingParts.repaintChanged (*this);
}

void LevelsMeterComponent::updateScaleImage (int width)
{
    if (! scaleImage.prepare (width, scaleImageHeight, MeterImageCache::getScaleFor (*this)))
        return;

    scaleImage.redraw ([width] (juce::Graphics& g)
    {
        // Bold: thin 10 px figures come out too faint to read on the mid-tone panels.
        const juce::Font scaleFont (10.0f, juce::Font::bold);
        g.setFont (scaleFont);

        // The marks crowd toward 0 dB: the ends go first, and a mark that would overprint one
        // already placed is left out. The end labels stay inside the scale.
        NonOverlappingLabels labels;

        for (const auto mark : labelOrderDb)
        {
            const auto x = barPosition ((float) mark) * (float) width;
            const auto box = juce::Rectangle<float> (x - 15.0f, 0.0f, 30.0f, 12.0f);
            g.setColour (withDrawnContrastAgainst (LookAndFeel::textMuted, LookAndFeel::bgPanel, scaleFont, juce::String (mark)));
            labels.draw (g, juce::String (mark), box.withX (juce::jlimit (0.0f, juce::jmax ((float) width - 30.0f, 0.0f), box.getX())),
                         x < 15.0f ? juce::Justification::centredLeft
                                   : (x > (float) width - 15.0f ? juce::Justification::centredRight : juce::Justification::centred));
        }
    });

    scaleImage.trimToContent();
}

//==============================================================================
juce::Point<int> LevelsMeterComponent::getReadoutPictureSize (int width, int height)
{
    if (height < compactLayoutBelowHeight)
        return { width - (juce::jlimit (5, 12, (int) (width * 0.02)) + juce::jlimit (60, 160, (int) (width * 0.25))), height };

    return { width, height - (int) (height * 0.55) - 10 };
}

// The readouts are compared by their digits and colours alone, without making Strings: the
// colours change only with a theme or colour map, which repaint the whole view.
LevelsMeterComponent::ShownReadouts LevelsMeterComponent::getShownReadouts (int width, int height) const
{
    const auto tall = isTallBlock (width, height);
    const auto alert = getHighColour();
    const auto values = getReadoutValues();
    ShownReadouts showing { tall, getReadoutCellWidth (width, tall) > 180, {} };

    for (size_t i = 0; i < values.size(); ++i)
        showing.cells[i] = { formatReadoutDigits (values[i].value),
                             LookAndFeel::textMain.interpolatedWith (alert, juce::jlimit (0.0f, 1.0f, values[i].highlight)).getARGB() };

    return showing;
}

// A readout's number repaints when its digits, its colour or its unit changed, and its label
// too when the block changed between tall and wide; all of them for a new picture size or scale.
void LevelsMeterComponent::updateReadouts (int width, int height)
{
    if (width < 30 || height < 20)
        return;

    const auto showing = getShownReadouts (width, height);
    const auto scale = MeterImageCache::getScaleFor (*this);
    const auto newPicture = tickedPictureSize != juce::Point<int> (width, height) || tickedPictureScale != scale;

    for (size_t i = 0; i < showing.cells.size(); ++i)
    {
        if (newPicture || showing.tall != tickedReadouts.tall)
            ++lufsLabelVersions[i];
        else if (showing.showUnit == tickedReadouts.showUnit && showing.cells[i] == tickedReadouts.cells[i])
            continue;

        ++lufsCellVersions[i];
    }

    tickedReadouts = showing;
    tickedPictureSize = { width, height };
    tickedPictureScale = scale;
}

void LevelsMeterComponent::updateReadoutPicture (int width, int height)
{
    if (width < 30 || height < 20)
        return;

    // Drawing the same cells again would give the same pixels: the picture is drawn again only
    // where a cell changed since it was last drawn (the colours change only with a theme or
    // colour map, which release it).
    const auto fresh = lufsTextImage.prepare (width, height, MeterImageCache::getScaleFor (*this));

    if (! fresh && tickedReadouts == pictureReadouts)
        return;

    pictureReadouts = tickedReadouts;
    const auto tall = isTallBlock (width, height);
    const auto cells = getReadoutCells (tall, getReadoutCellWidth (width, tall) > 180);

    if (fresh)
    {
        lufsTextCells = cells;
        lufsTextImage.redraw ([this, width, height] (juce::Graphics& g) { renderLUFSText (g, width, height, lufsTextCells); });
        return;
    }

    // Only the cells whose text or colour changed are drawn again.
    const auto alert = getHighColour();
    const auto valueColour = [&alert] (const ReadoutCell& cell)
    { return LookAndFeel::textMain.interpolatedWith (alert, juce::jlimit (0.0f, 1.0f, cell.highlight)); };
    juce::RectangleList<int> changed;

    for (size_t i = 0; i < cells.size(); ++i)
    {
        const auto& now = cells[i];
        const auto& shown = lufsTextCells[i];

        if (now.label == shown.label && now.column == shown.column && now.row == shown.row)
        {
            // Most changes are a number's only: its label keeps its pixels.
            if (now.valueText != shown.valueText || valueColour (now) != valueColour (shown))
                changed.add (getReadoutBoxesAt (i, tall, width, height).value);
        }
        else
        {
            changed.add (getReadoutCellArea (now, width, height));
            changed.add (getReadoutCellArea (shown, width, height));
        }
    }

    lufsTextCells = cells;

    if (! changed.isEmpty())
        lufsTextImage.redrawWithin (changed, [this, width, height] (juce::Graphics& g) { renderLUFSText (g, width, height, lufsTextCells); });
}

juce::Rectangle<int> LevelsMeterComponent::getReadoutCellArea (const ReadoutCell& cell, int width, int height)
{
    const auto padX = juce::jlimit (4, 16, (int) (width * 0.02));
    const auto padY = juce::jlimit (3, 12, (int) (height * 0.05));
    const auto innerHeight = juce::jmax (height - 2 * padY, 0);
    const bool tall = isTallBlock (width, height);
    const auto cellWidth = getReadoutCellWidth (width, tall);
    const auto cellHeight = innerHeight / (tall ? 3 : 2);
    return { padX + cell.column * cellWidth, padY + cell.row * cellHeight, cellWidth, cellHeight };
}

bool LevelsMeterComponent::isTallBlock (int width, int height)
{
    return width * 0.6 < height;
}

int LevelsMeterComponent::getReadoutCellWidth (int width, bool tall)
{
    return juce::jmax (width - 2 * juce::jlimit (4, 16, (int) (width * 0.02)), 0) / (tall ? 2 : 3);
}

std::array<LevelsMeterComponent::ReadoutValue, 6> LevelsMeterComponent::getReadoutValues() const
{
    const auto above = [this] (float raw) { return raw > targetLufs ? 1.0f : 0.0f; };

    return { {
        { momentaryShown, above (momentaryRaw) },
        { shortTermShown, above (shortTermRaw) },
        { integratedShown, above (integratedRaw) },
        { loudnessRangeShown, 0.0f },
        { peakLeftReadout, overLampLeft },
        { peakRightReadout, overLampRight },
    } };
}

LevelsMeterComponent::ReadoutCell LevelsMeterComponent::getReadoutPlace (size_t index, bool tall)
{
    // Columns and rows of the six readouts, tall then wide.
    constexpr int places[2][6][2] = { { { 0, 0 }, { 1, 0 }, { 0, 1 }, { 1, 1 }, { 0, 2 }, { 1, 2 } },
                                      { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 2, 1 }, { 0, 1 }, { 1, 1 } } };
    static const juce::String labels[2][6] = { { "Momentary", "Short-T", "Integrated", "LU Range", "True Pk L", "True Pk R" },
                                               { "Momentary", "Short-Term", "Integrated", "LU Range", "True Peak L", "True Peak R" } };
    const auto& place = places[tall ? 0 : 1][index];
    ReadoutCell cell;
    cell.label = labels[tall ? 0 : 1][index];
    cell.column = place[0];
    cell.row = place[1];
    return cell;
}

std::array<LevelsMeterComponent::ReadoutCell, 6> LevelsMeterComponent::getReadoutCells (bool tall, bool showUnit) const
{
    const auto v = getReadoutValues();
    const char* const units[] = { "LUFS", "LUFS", "LUFS", "LU", "dBTP", "dBTP" };
    std::array<ReadoutCell, 6> cells;

    for (size_t i = 0; i < cells.size(); ++i)
    {
        cells[i] = getReadoutPlace (i, tall);
        cells[i].valueText = formatReadout (v[i].value, units[i], showUnit);
        cells[i].highlight = v[i].highlight;
    }

    return cells;
}

LevelsMeterComponent::ReadoutBoxes LevelsMeterComponent::getReadoutBoxes (const ReadoutCell& cell, int width, int height)
{
    const auto cellArea = getReadoutCellArea (cell, width, height);
    const auto cellWidth = cellArea.getWidth(), cellHeight = cellArea.getHeight();
    const auto labelShare = cellWidth < 120 ? 0.25f : 0.4f;
    const auto verticalPad = juce::jlimit (1, 6, (int) (cellHeight * 0.06));
    const auto top = cellArea.getY() + verticalPad;
    const auto contentHeight = juce::jmax (cellHeight - 2 * verticalPad, 0);
    auto labelWidth = juce::jmin (cellWidth, (int) (labelShare * (float) cellWidth));

    // The label keeps a narrow space from its number. Where not even its short form fits its
    // share of a narrow cell at the smallest size, it takes the room that form needs from the
    // number's side (at most half the cell), so that it is neither squeezed nor run into it.
    const auto labelFont = getReadoutLabelFont (cellWidth, cellHeight);
    const auto gap = (int) std::ceil (readoutLabelGapInEms * labelFont.getHeight());
    const auto shortForm = abbreviatedReadoutLabel (cell.label);

    if (! fitsWidth (labelFont, cell.label, (float) (labelWidth - gap)) && ! fitsWidth (labelFont, shortForm, (float) (labelWidth - gap)))
    {
        const auto smallest = labelFont.withHeight (juce::jmin (labelFont.getHeight(), kMinimumFittedTextHeight));
        const auto needed = (int) std::ceil (smallest.getStringWidthFloat (shortForm)) + gap;
        labelWidth = juce::jmax (labelWidth, juce::jmin (needed, cellWidth / 2));
    }

    return { { cellArea.getX(), top, juce::jmax (labelWidth - gap, 0), contentHeight },
             { cellArea.getX() + labelWidth, top, cellWidth - labelWidth, contentHeight } };
}

const LevelsMeterComponent::ReadoutBoxes& LevelsMeterComponent::getReadoutBoxesAt (size_t index, bool tall, int width, int height) const
{
    const std::array<int, 3> key { width, height, tall ? 1 : 0 };

    if (key != readoutBoxesKey)
    {
        for (size_t i = 0; i < readoutBoxes.size(); ++i)
            readoutBoxes[i] = getReadoutBoxes (getReadoutPlace (i, tall), width, height);

        readoutBoxesKey = key;
    }

    return readoutBoxes[index];
}

juce::Font LevelsMeterComponent::getReadoutValueFont (int cellWidth, int cellHeight)
{
    return { juce::jlimit (13.0f, 22.0f, juce::jmin ((float) cellWidth * 0.35f, (float) cellHeight * 0.38f)), juce::Font::bold };
}

juce::Font LevelsMeterComponent::getReadoutLabelFont (int cellWidth, int cellHeight)
{
    return { juce::jlimit (8.0f, 13.0f, juce::jmin ((float) cellWidth * 0.14f, (float) cellHeight * 0.22f)), juce::Font::bold };
}

void LevelsMeterComponent::renderLUFSText (juce::Graphics& g, int width, int height,
                                           const std::array<ReadoutCell, 6>& cells) const
{
    const auto padY = juce::jlimit (3, 12, (int) (height * 0.05));
    const auto innerHeight = juce::jmax (height - 2 * padY, 0);
    const bool tall = isTallBlock (width, height);
    const auto cellWidth = getReadoutCellWidth (width, tall);
    const auto cellHeight = innerHeight / (tall ? 3 : 2);

    const auto valueFont = getReadoutValueFont (cellWidth, cellHeight);
    const auto labelFont = getReadoutLabelFont (cellWidth, cellHeight);
    const auto alert = getHighColour();
    const auto background = getBlockBackground();

    for (size_t i = 0; i < cells.size(); ++i)
    {
        const auto& cell = cells[i];
        const auto& [labelBox, valueBox] = getReadoutBoxesAt (i, tall, width, height);

        // Fitted text keeps within its box: a redraw of some cells fits and lays out only theirs.
        if (g.clipRegionIntersects (labelBox))
        {
            // The label, or the short form a narrow box shows, as dark or light as its glyphs
            // need; a small label's glyphs are set where across a pixel they come out sharpest
            // (a lone "I" on one pixel column rather than split between two).
            const auto shortForm = abbreviatedReadoutLabel (cell.label);
            const auto shown = fitsWidth (labelFont, cell.label, (float) labelBox.getWidth()) ? cell.label : shortForm;
            const auto shownFont = fitFontToWidth (labelFont, shown, (float) labelBox.getWidth());
            g.setColour (withDrawnContrastAgainst (LookAndFeel::textMuted, background, shownFont, shown));
            g.setFont (labelFont);
            drawFittingText (g, cell.label, labelBox.toFloat() + juce::Point<float> (getSharpestSubPixelOffset (shownFont, shown), 0.0f),
                             juce::Justification::centredLeft, shortForm);
        }

        if (g.clipRegionIntersects (valueBox))
        {
            g.setColour (withDrawnContrastAgainst (LookAndFeel::textMain.interpolatedWith (alert, juce::jlimit (0.0f, 1.0f, cell.highlight)),
                                                   background, valueFont, cell.valueText));
            g.setFont (valueFont);
            drawFittingText (g, cell.valueText, valueBox.toFloat(), juce::Justification::centredLeft);
        }
    }
}

//==============================================================================
float LevelsMeterComponent::barPosition (float levelDb)
{
    return levelDb < -60.0f ? 0.0f : std::sqrt ((juce::jmin (levelDb, 0.0f) + 60.0f) / 60.0f);
}

float LevelsMeterComponent::verticalBarPosition (float levelDb)
{
    return juce::jlimit (0.0f, 1.0f, (levelDb + 60.0f) / 60.0f);
}

juce::Colour LevelsMeterComponent::getLowColour() const { return getDataColourAt (dataColourMap, 1.52f, LookAndFeel::accentGreen); }
juce::Colour LevelsMeterComponent::getMidColour() const { return getDataColourAt (dataColourMap, 2.32f, LookAndFeel::accentYellow); }
juce::Colour LevelsMeterComponent::getHighColour() const { return getDataColourAt (dataColourMap, 3.12f, LookAndFeel::accentPink); }

juce::Colour LevelsMeterComponent::getBlockBackground() const
{
    return colourMapApplied ? LookAndFeel::bgPaper : unmappedBlockBackground;
}

// A pulse of about 8 Hz that starts at -9 dBFS and reaches at most 0.9.
float LevelsMeterComponent::getTargetGlow (float level) const
{
    const auto now = clock();
    return juce::jlimit (0.0f, 1.0f, (juce::jmin ((level + 60.0f) / 60.0f, 1.0f) - 0.85f) * 6.0f)
           * (0.5f + 0.5f * std::abs (std::sin ((float) (now * 0.025))));
}

juce::Rectangle<float> LevelsMeterComponent::getBarArea (int channel, int width, int height)
{
    const auto b = juce::jmin (height, (int) (height * 0.55));
    const auto f = juce::jmax (width, 40) - 40;
    const auto p = juce::jmax (b, 16) - 16;
    const auto q = juce::jmin ((juce::jmax (b, 16) - 28) / 2, 28);
    const auto e = juce::jmin (p, q);

    if (channel == 0)
        return { 20.0f, 16.0f, (float) f, (float) e };

    const auto gap = juce::jmin (p - e, 12);
    return { 20.0f, (float) (16 + e + gap), (float) f, (float) juce::jmin (p - e - gap, q) };
}

juce::Rectangle<float> LevelsMeterComponent::getVerticalBarArea (int channel, int width, int height)
{
    const auto barsWidth = juce::jmin (juce::jmax (width / 4, 60), width, 160);
    const auto e = juce::jmax (barsWidth - 16, 0);
    const auto f = juce::jmax (height - 20, 0);

    if (e < 10 || f < 20)
        return {};

    const auto barWidth = juce::jmin ((float) (e - 8) * 0.5f, 20.0f);
    const auto gap = juce::jlimit (4.0f, 12.0f, (float) e * 0.08f);
    const auto x = (float) e * 0.5f + 8.0f - (2.0f * barWidth + gap) / 2.0f;
    const auto topMargin = juce::jlimit (10.0f, 16.0f, (float) f * 0.08f);
    const auto barHeight = (float) f - topMargin;
    return { channel == 0 ? x : x + barWidth + gap, 10.0f, barWidth, barHeight };
}

//==============================================================================
void LevelsMeterComponent::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = getHeight();

    // Opaque, the view fills its bounds with the card's panel (see updateFromProcessor).
    if (isOpaque())
        g.fillAll (LookAndFeel::bgPanel);

    if (width < 1 || height < 1)
        return;

    if (height < compactLayoutBelowHeight)
        paintCompactLayout (g, width, height);
    else
        paintBarLayout (g, width, height);
}

void LevelsMeterComponent::paintBarLayout (juce::Graphics& g, int width, int height)
{
    const auto left = getBarArea (0, width, height);
    const auto right = getBarArea (1, width, height);
    drawPeakBar (g, left, peakLeft, peakHoldLeft);
    drawPeakBar (g, right, peakRight, peakHoldRight);

    const auto f = left.getWidth();
    const auto bottom = right.getBottom() + 4.0f;

    if (bottom >= 17.0f)
    {
        g.setColour (LookAndFeel::ink.withAlpha ((juce::uint8) 0x29));
        g.fillRect (juce::Rectangle<float> (20.0f, 16.0f, 1.0f, bottom - 16.0f));

        for (const auto k : barGridLines)
            g.fillRect (juce::Rectangle<float> ((float) (int) (f * k + 20.0f), 16.0f, 1.0f, bottom - 16.0f));
    }

    scaleImage.drawInto (g, { 20.0f, (float) (int) (bottom + 2.0f), f, (float) scaleImageHeight });

    const auto b = juce::jmin (height, (int) (height * 0.55));
    const auto gap = juce::jmin (height - b, 10);
    drawLUFSInfo (g, { 0, b + gap, width, height - b - gap });
}

void LevelsMeterComponent::paintCompactLayout (juce::Graphics& g, int width, int height)
{
    const auto barsWidth = juce::jmin (juce::jmax (width / 4, 60), width, 160);
    const auto spacing = juce::jmin (juce::jmax ((int) (width * 0.02), 5), width - barsWidth, 12);
    const auto left = getVerticalBarArea (0, width, height);
    const auto right = getVerticalBarArea (1, width, height);

    if (! left.isEmpty())
    {
        drawVerticalBar (g, left, peakLeft, peakHoldLeft);
        drawVerticalBar (g, right, peakRight, peakHoldRight);

        const auto topMargin = juce::jlimit (10.0f, 16.0f, (float) juce::jmax (height - 20, 0) * 0.08f);
        const auto barHeight = left.getHeight();
        const auto labelX = (int) (right.getRight() + 2.0f);
        // Bold and at least 9 px: smaller or thinner figures come out too faint to read.
        const juce::Font scaleFont (juce::jlimit (9.0f, 10.0f, topMargin * 0.7f), juce::Font::bold);
        g.setFont (scaleFont);
        NonOverlappingLabels labels;

        for (const auto mark : labelOrderDb)
        {
            const auto y = ((float) mark + 60.0f) / -60.0f * barHeight + barHeight + 10.0f;
            g.setColour (LookAndFeel::ink.withAlpha ((juce::uint8) 0x33));
            g.fillRect (juce::Rectangle<float> (left.getX(), (float) (int) y, right.getRight() - left.getX(), 1.0f));
            g.setColour (withDrawnContrastAgainst (LookAndFeel::textMuted, LookAndFeel::bgPanel, scaleFont, juce::String (mark)));
            labels.draw (g, juce::String (mark), juce::Rectangle<float> ((float) labelX, (float) (int) (y - 5.0f), 30.0f, 10.0f),
                         juce::Justification::centredLeft);
        }
    }

    drawLUFSInfo (g, { barsWidth + spacing, 0, width - barsWidth - spacing, height });
}

bool LevelsMeterComponent::drawBarFrame (juce::Graphics& g, juce::Rectangle<float> area, float outline) const
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return false;

    g.setColour (getBlockBackground());
    g.fillRect (area);
    g.setColour (LookAndFeel::border);
    g.drawRect (area, outline);
    return true;
}

void LevelsMeterComponent::drawPeakBar (juce::Graphics& g, juce::Rectangle<float> area, float level, float hold) const
{
    if (! g.clipRegionIntersects (area.expanded (targetReach).getSmallestIntegerContainer()) || ! drawBarFrame (g, area, 2.0f))
        return;

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    const juce::Colour colours[] = { getLowColour(), getMidColour(), getHighColour() };
    fillSteppedBar (g, barPosition (level), barStepLow, barStepHigh, colours,
                    [x, y, w, h] (float from, float to) { return juce::Rectangle<float> (x + from * w, y, (to - from) * w, h); });

    g.setColour (LookAndFeel::border);
    g.fillRect (juce::Rectangle<float> (x + barPosition (hold) * w, y, 4.0f, h));

    const auto tx = x + barPosition (targetLufs) * w;

    // Most ticks repaint only the fills' ends and the hold marks, away from the target line.
    if (! g.clipRegionIntersects (juce::Rectangle<float> (tx - targetReach, y - targetReach, 2.0f * targetReach, h + 2.0f * targetReach)
                                      .getSmallestIntegerContainer()))
        return;

    const auto glow = getTargetGlow (level);

    if (glow > 0.01f)
    {
        const auto r = glow * 6.0f + 3.0f;
        g.setColour (targetColour.withAlpha (glow * 0.6f));
        g.fillRoundedRectangle (juce::Rectangle<float> (tx - 2.0f - r, y - r, juce::jmax (2.0f * r + 4.0f, 0.0f),
                                                        juce::jmax (2.0f * r + h, 0.0f)), 2.0f);
    }

    g.setColour (targetColour.interpolatedWith (juce::Colours::white, glow * 0.5f));
    strokeDashedLine (g, { tx, y, tx, y + h }, 4.0f, 8.0f);
}

void LevelsMeterComponent::drawVerticalBar (juce::Graphics& g, juce::Rectangle<float> area, float level, float hold) const
{
    if (! g.clipRegionIntersects (area.expanded (targetReach).getSmallestIntegerContainer()) || ! drawBarFrame (g, area, 1.5f))
        return;

    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();

    const juce::Colour colours[] = { getLowColour(), getMidColour(), getHighColour() };
    fillSteppedBar (g, verticalBarPosition (level), verticalBarStepLow, verticalBarStepHigh, colours,
                    [x, y, w, h] (float from, float to) { return juce::Rectangle<float> (x, y + h - to * h, w, (to - from) * h); });

    g.setColour (LookAndFeel::border);
    g.fillRect (juce::Rectangle<float> (x, y + h - verticalBarPosition (hold) * h - 1.5f, w, 3.0f));

    const auto ty = y + h - verticalBarPosition (targetLufs) * h;

    if (! g.clipRegionIntersects (juce::Rectangle<float> (x - targetReach, ty - targetReach, w + 2.0f * targetReach, 2.0f * targetReach)
                                      .getSmallestIntegerContainer()))
        return;

    const auto glow = getTargetGlow (level);

    if (glow > 0.01f)
    {
        const auto r = glow * 6.0f + 3.0f;
        g.setColour (targetColour.withAlpha (glow * 0.6f));
        g.fillRoundedRectangle (juce::Rectangle<float> (x - r, ty - 2.0f - r, juce::jmax (w + 2.0f * r, 0.0f),
                                                        juce::jmax (4.0f + 2.0f * r, 0.0f)), 2.0f);
    }

    g.setColour (targetColour.interpolatedWith (juce::Colours::white, glow * 0.5f));
    strokeDashedLine (g, { x, ty, x + w, ty }, 4.0f, 4.0f);
}

void LevelsMeterComponent::drawLUFSInfo (juce::Graphics& g, juce::Rectangle<int> area)
{
    if (area.getWidth() < 30 || area.getHeight() < 20 || ! g.clipRegionIntersects (area))
        return;

    // The readouts' picture is brought up to date by the paints that show it, not by every tick.
    const auto picture = getReadoutPictureSize (getWidth(), getHeight());
    updateReadoutPicture (picture.x, picture.y);

    // Inside its rounded corners and border the block is one flat colour: the rounded shapes
    // are drawn only where the repaint reaches the block's edge (the target glows reach it on
    // most ticks), each clipped to that part, and the inside is filled as a rectangle.
    const auto block = area.toFloat();
    const auto inside = area.reduced (blockEdge);
    juce::RectangleList<int> edge (area);
    edge.subtract (inside);
    g.setColour (getBlockBackground());

    if (inside.isEmpty())
    {
        g.fillRoundedRectangle (block, 4.0f);
        g.setColour (LookAndFeel::border);
        g.drawRoundedRectangle (block.getX() + 1.0f, block.getY() + 1.0f, juce::jmax (block.getWidth() - 2.0f, 0.0f),
                                juce::jmax (block.getHeight() - 2.0f, 0.0f), 4.0f, 2.0f);
        lufsTextImage.drawInto (g, block);
        return;
    }

    for (const auto& part : edge)
    {
        if (g.clipRegionIntersects (part))
        {
            const juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (part);
            g.fillRoundedRectangle (block, 4.0f);
            g.setColour (LookAndFeel::border);
            g.drawRoundedRectangle (block.getX() + 1.0f, block.getY() + 1.0f, juce::jmax (block.getWidth() - 2.0f, 0.0f),
                                    juce::jmax (block.getHeight() - 2.0f, 0.0f), 4.0f, 2.0f);
        }
    }

    g.fillRect (inside);
    lufsTextImage.drawInto (g, block);
}
} // namespace orbantis
