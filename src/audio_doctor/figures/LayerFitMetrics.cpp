// The text panel of the layer-fit figure: the risk line, the settings line, one row per stem
// and, for the crystal modes, the derived colour key. Its numbers count only the cells the
// figure shows: those near the time cursor and inside the active highlight bands.
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include "audio_doctor/figures/FigurePainting.h"
#include "audio_doctor/figures/FigureText.h"
#include "audio_doctor/figures/LayerFitLayout.h"

#include <algorithm>
#include <map>

namespace orbantis::audio_doctor
{
namespace
{
// Lower bound for the end of the analysis, so an analysis without cells still gives the cursor
// window a positive end time.
constexpr float kMinTimeSpan = 0.001f;
constexpr float kMinCursorWindowSeconds = 0.08f;
// A cell counts as risky only above this value; a cell at exactly 0.15 does not.
constexpr float kRiskCellThreshold = 0.15f;
// The panel must be wider than this before a crystal mode gives up part of its width to the colour
// key.
constexpr float kKeyMinFigureWidth = 960.0f;
constexpr float kKeyGap = 22.0f;
constexpr float kRowSwatchWidth = 22.0f;
constexpr float kCardGap = 14.0f;
constexpr int kBandsNamed = 3;
constexpr float kRiskFontHeight = 25.0f;
constexpr float kLineFontHeight = 21.0f;
// A compact row is this many times its largest font high; lines sharing a row keep this gap.
constexpr float kCompactRowPerFontHeight = 1.3f;
// Counted when deciding whether a piece still fits its row, so pieces that share a row keep this
// distance in full.
constexpr float kCompactLineGap = 40.0f;
constexpr float kSwatchGap = 10.0f;
constexpr float kCapitalShareOfFont = 0.7f;

// Whether the figure shows a cell: near its time cursor (when it has one) and in an active
// highlight band (when any band is active).
class CellSelection
{
public:
    // Keeps a reference to data.bandHighlight, so the FigureData must outlive the selection. A
    // negative spatialTimePositionSeconds means there is no cursor; the window is still computed
    // then, but contains() does not read it.
    CellSelection (const MaskingFusionAnalysis& analysis, const FigureData& data)
        : bandHighlight (data.bandHighlight), timed (data.spatialTimePositionSeconds >= 0.0f)
    {
        float maxTime = kMinTimeSpan;

        for (const auto& cell : analysis.cells)
            maxTime = juce::jmax (maxTime, cell.timeEndSeconds);

        // The window spans 1.6 integration times. 100 ms gives 0.16 s, while 20 ms gives 0.032 s
        // and is raised to 0.08 s.
        const auto span = juce::jmax (1.6f * analysis.settings.integrationTimeMs / 1000.0f, kMinCursorWindowSeconds);
        // A cursor past the last cell is pulled back to the end of the analysis, so the window
        // still covers the final cells. With cells up to 3 s, a cursor at 5 s and a span of 0.16
        // s, the window is 2.92 to 3 s.
        const auto cursor = juce::jmin (data.spatialTimePositionSeconds, maxTime);
        // At either end of the analysis the window is cut off, not shifted, so a cursor at 0 s
        // keeps just the second half of the span.
        windowStart = juce::jmax (cursor - span / 2.0f, 0.0f);
        windowEnd = juce::jmin (cursor + span / 2.0f, maxTime);
    }

    bool filters() const noexcept { return timed || isHighlighting (bandHighlight); }

    bool contains (const MaskingFusionCell& cell) const noexcept
    {
        if (timed)
        {
            // A cell is judged by its middle, with both window ends included. A long cell that
            // overlaps the window but has its middle outside is left out.
            const auto middle = (cell.timeStartSeconds + cell.timeEndSeconds) / 2.0f;

            if (middle < windowStart || middle > windowEnd)
                return false;
        }

        // The band test also uses one point, the arithmetic mean of the cell's two frequency
        // limits, so a cell that straddles the edge of a highlight band is wholly in or wholly
        // out.
        return getHighlightBandState (bandHighlight, (cell.frequencyLowHz + cell.frequencyHighHz) / 2.0f)
               != HighlightBandState::outsideActiveBands;
    }

private:
    const BandHighlightConfig& bandHighlight;
    bool timed;
    float windowStart = 0.0f, windowEnd = 0.0f;
};

float metricValue (const MaskingFusionCell& cell, int metric) noexcept
{
    // These codes are shared with the metric field of the key cards and the metric argument of
    // layerFitMetricBandText. Any code other than 1 or 2 reads the masking risk, which is how the
    // risk card's 0 works.
    switch (metric)
    {
        case 1:  return cell.mixGainDb;
        case 2:  return cell.fusionTendency;
        default: return cell.maskingRiskIndex;
    }
}

juce::Colour getWarningColour (bool dark)
{
    return juce::Colour (dark ? 0xffffd166 : 0xffb45309);
}

// One card of the colour key: a bar, the two names and the value badge.
struct KeyCard
{
    // An ARGB value, held as a plain integer so that the card table can be constexpr.
    juce::uint32 colour;
    // UTF-8 bytes, which must go through juce::String::fromUTF8 before drawing; the plain char
    // constructor of juce::String is meant for ASCII.
    const char* chineseName;
    const char* englishName;
    int metric;
};

// Splits the card from the bottom up: the badge takes 42% of the height within 38 to 52 pixels, 3
// pixels separate it from the names, and the two names halve the rest. A card 100 high gets a 42
// pixel badge and 55 pixels for the names.
void drawKeyCard (juce::Graphics& g, juce::Rectangle<float> card, const KeyCard& key, const juce::String& value, bool dark)
{
    const auto palette = FigurePalette::forFigure (dark);
    const juce::Colour colour (key.colour);
    const auto cx = card.getX(), cy = card.getY(), cw = card.getWidth(), ch = card.getHeight();
    const auto bar = juce::Rectangle<float> (cx, cy + 3.0f, juce::jmax (juce::jmin (cw, 28.0f), 0.0f), juce::jmax (ch - 6.0f, 0.0f));

    if (hasArea (bar))
    {
        g.setColour (colour);
        g.fillRoundedRectangle (bar, 3.0f);
    }

    const auto barWidth = juce::jmin (cw, 28.0f);
    // The gap shrinks with the card, so the text never starts beyond the card's right edge.
    const auto textX = cx + barWidth + juce::jmin (cw - barWidth, 9.0f);
    const auto textWidth = cw - barWidth - juce::jmin (cw - barWidth, 9.0f);
    // With the 28 pixel bar and 9 pixel gap, this holds for cards less than 207 wide. A 520 wide
    // key has cards of 156 and uses the smaller fonts; a 720 wide key has cards of about 223 and
    // uses the larger ones.
    const bool narrow = textWidth < 170.0f;
    const auto badgeHeight = juce::jlimit (38.0f, 52.0f, 0.42f * ch);
    const auto textBlock = juce::jmin (ch, ch - badgeHeight - 3.0f);
    const auto half = juce::jmin (textBlock, textBlock / 2.0f);

    drawFigureText (g, juce::String::fromUTF8 (key.chineseName), { textX, cy, textWidth, half }, narrow ? 22.0f : 26.0f,
                    true, palette.title);
    // The cast picks the overload of withAlpha that takes 0 to 255; the other one takes a float
    // from 0 to 1.
    drawFigureText (g, key.englishName, { textX, cy + half, textWidth, textBlock - half }, narrow ? 20.0f : 23.0f, true,
                    palette.secondary.withAlpha (static_cast<juce::uint8> (dark ? 0xfa : 0xeb)));

    const auto badgeGap = juce::jmin (ch - textBlock, 3.0f);
    const juce::Rectangle<float> badge (textX, cy + textBlock + badgeGap, textWidth,
                                        juce::jmin (ch - textBlock - badgeGap, badgeHeight));

    if (hasArea (badge))
    {
        g.setColour (colour.withAlpha (static_cast<juce::uint8> (dark ? 0x2e : 0x24)));
        g.fillRoundedRectangle (badge, 6.0f);
    }

    drawFigureText (g, value, badge, narrow ? 23.0f : 27.0f, true, colour, juce::Justification::centred);
}
} // namespace

// Mirrors the rows drawLayerFitFusionMetrics draws in the full layout, in the same order and with
// the same fonts and colours. A change to one usually needs the same change in the other, or the
// two layouts will differ.
std::vector<LayerFitTextLine> makeLayerFitMetricLines (const MaskingFusionAnalysis& analysis, const FigureData& data,
                                                       const std::vector<LayerFitTrack>& tracks, bool dark)
{
    const auto palette = FigurePalette::forFigure (dark);
    const bool tooFewStems = analysis.sourceCount < 2;
    std::vector<LayerFitTextLine> lines {
        { AudioDoctorFigureRenderer::makeLayerFitRiskLine (analysis, data), kRiskFontHeight, true, palette.title, {} },
        { AudioDoctorFigureRenderer::makeLayerFitSettingsLine (analysis), kLineFontHeight, tooFewStems,
          tooFewStems ? getWarningColour (dark) : palette.secondary, {} }
    };

    // A track without an asset gets no line, because the title line is made from the asset itself.
    for (const auto& track : tracks)
        if (track.asset != nullptr)
            lines.push_back ({ AudioDoctorFigureRenderer::makeMetricTitleLine (*track.asset, track.label, true), kLineFontHeight,
                               true, palette.title, track.colour });

    return lines;
}

// Works in two passes: the first turns the lines into pieces, the second fills rows from left to
// right. The order of the lines is kept, so a short piece is not moved up into an earlier row.
std::vector<PlacedLayerFitTextLine> layOutCompactLines (const std::vector<LayerFitTextLine>& lines, float x, float y,
                                                        float width)
{
    const auto widthOf = [] (const LayerFitTextLine& line)
    {
        // Reserves the 22 pixel swatch and 10 pixel gap that drawPlacedLines takes off the left of
        // the area. The two must agree, or the text gets less room than was measured for it.
        const auto swatch = line.swatch.isTransparent() ? 0.0f : kRowSwatchWidth + kSwatchGap;
        return swatch + makeFigureFont (line.fontHeight, line.bold).getStringWidthFloat (line.text);
    };

    // Lines wider than the panel in pieces, each as long as fits (a piece of one part alone is
    // left as it is and fitted when drawn).
    std::vector<LayerFitTextLine> pieces;

    for (const auto& line : lines)
    {
        if (widthOf (line) <= width)
        {
            pieces.push_back (line);
            continue;
        }

        const auto parts = juce::StringArray::fromTokens (line.text, " | ", {});
        auto piece = line;
        piece.text.clear();

        for (const auto& part : parts)
        {
            auto longer = piece;
            longer.text = piece.text.isEmpty() ? part : piece.text + " | " + part;

            // The first condition stops an empty piece from being emitted when the very first part
            // is already too wide.
            if (piece.text.isNotEmpty() && widthOf (longer) > width)
            {
                pieces.push_back (piece);
                // Only the first piece of a line carries the stem's swatch; the later ones begin
                // with text and gain the swatch's width.
                piece.swatch = {};
                piece.text = part;
            }
            else
            {
                piece = longer;
            }
        }

        // The loop emits a piece only when the next part overflows it, so the last one is still
        // pending here.
        pieces.push_back (piece);
    }

    std::vector<PlacedLayerFitTextLine> placed;
    // Index of the first piece in the open row. The row is empty exactly when this equals
    // placed.size(), which is what the tests below rely on.
    size_t rowStart = 0;
    auto rowX = x, rowY = y, rowHeight = 0.0f;

    // Closes the open row. Its height is known only once all its pieces are in, so they are placed
    // with height 0 and receive the common top and height here. Closing an empty row adds nothing
    // to rowY.
    const auto finishRow = [&]
    {
        for (auto i = rowStart; i < placed.size(); ++i)
            placed[i].area = placed[i].area.withY (rowY).withHeight (rowHeight);

        rowY += rowHeight;
        rowStart = placed.size();
        rowX = x;
        rowHeight = 0.0f;
    };

    for (const auto& piece : pieces)
    {
        // A piece wider than the panel is given the panel's width, so its area does not run past
        // the right edge.
        const auto pieceWidth = juce::jmin (widthOf (piece), width);

        // In a panel 800 wide, a piece of 250 joins one of 500, since 500 + 40 + 250 is 790; a
        // piece of 270 would reach 810 and starts a new row. The first piece of a row skips this
        // test, so a full-width piece cannot leave an empty row behind.
        if (rowStart < placed.size() && rowX + kCompactLineGap + pieceWidth > x + width)
            finishRow();

        if (rowStart < placed.size())
            rowX += kCompactLineGap;

        placed.push_back ({ piece, { rowX, rowY, pieceWidth, 0.0f } });
        rowX += pieceWidth;
        // The tallest font sets the row: a row holding the 25 pixel risk line is 33 high, one with
        // only 21 pixel text is 28. Rounding up keeps the row tops on whole pixels when y is
        // whole.
        rowHeight = juce::jmax (rowHeight, std::ceil (kCompactRowPerFontHeight * piece.fontHeight));
    }

    // Without this call the last row would keep the height 0 its pieces were placed with. For an
    // empty list it does nothing.
    finishRow();
    return placed;
}

float getBottomOfLines (const std::vector<PlacedLayerFitTextLine>& placed, float y) noexcept
{
    for (const auto& line : placed)
        y = juce::jmax (y, line.area.getBottom());

    return y;
}

void drawPlacedLines (juce::Graphics& g, const std::vector<PlacedLayerFitTextLine>& placed)
{
    for (const auto& [line, area] : placed)
    {
        // A copy, because removeFromLeft shrinks the rectangle it is called on and the placed area
        // is const.
        auto text = area;

        if (! line.swatch.isTransparent())
        {
            const auto swatch = text.removeFromLeft (juce::jmin (text.getWidth(), kRowSwatchWidth));
            text.removeFromLeft (juce::jmin (text.getWidth(), kSwatchGap));
            g.setColour (line.swatch);
            g.fillRoundedRectangle (swatch.reduced (2.0f, 5.0f), 1.5f);
        }

        drawFigureText (g, line.text, text, line.fontHeight, line.bold, line.colour);
    }
}

// Compares estimated ink, not boxes, so a label whose box overlaps the legend row while its
// letters stay clear does not count. The entry width passed in must be the one the row is drawn
// with, or the compared positions are not those on screen.
bool labelsMeetLegend (const std::vector<FigureAxisLabel>& labels, float labelFontHeight, juce::Rectangle<float> legendRow,
                       const std::vector<const SpatialHeatmapTrack*>& legend, float entryWidth, float swatchAndGap,
                       float legendFontHeight)
{
    // A line's text inks about its capitals' height around the middle of its box.
    const auto inkedLine = [] (const juce::String& text, juce::Rectangle<float> area, float fontHeight,
                               juce::Justification justification)
    {
        const auto font = makeFittingFigureFont (text, area.getWidth(), fontHeight, true);
        // Places a box of the text's size in its area as the justification asks, then narrows it
        // to a strip around its middle. A font 20 high leaves a strip of 14.
        return justification
            .appliedToRectangle (juce::Rectangle<float> (juce::jmin (font.getStringWidthFloat (text), area.getWidth()),
                                                         juce::jmin (font.getHeight(), area.getHeight())),
                                 area)
            .withSizeKeepingCentre (juce::jmin (font.getStringWidthFloat (text), area.getWidth()),
                                    kCapitalShareOfFont * font.getHeight());
    };

    juce::RectangleList<float> entries;
    auto entryX = legendRow.getX();

    for (const auto* track : legend)
    {
        // Follows the row entry by entry: each takes entryWidth until the right edge, where the
        // remainder is used and later entries get no width.
        const auto entry = juce::jmin (entryWidth, legendRow.getRight() - entryX);
        const juce::Rectangle<float> text (entryX + swatchAndGap, legendRow.getY(), juce::jmax (entry - swatchAndGap, 0.0f),
                                           legendRow.getHeight());

        if (hasArea (text))
            entries.add (inkedLine (track->label, text, legendFontHeight, juce::Justification::centredLeft));

        entryX += entry;
    }

    for (const auto& label : labels)
        if (hasArea (label.area) && entries.intersectsRectangle (inkedLine (label.text, label.area, labelFontHeight, label.justification)))
            return true;

    return false;
}

float fitLegendEntryWidth (float rowWidth, const std::vector<const SpatialHeatmapTrack*>& legend, float entryWidth,
                           float swatchAndGap, float legendFontHeight)
{
    // An empty legend has no last entry to measure, and the share at the end would divide by zero.
    if (legend.empty())
        return entryWidth;

    const auto others = static_cast<float> (legend.size() - 1);
    // Only the last entry is measured, since the ones before it occupy entryWidth each whatever
    // their labels are.
    const auto last = swatchAndGap + makeFigureFont (legendFontHeight, true).getStringWidthFloat (legend.back()->label);

    // With three entries 200 apart and a last one needing 90, a row of 500 keeps 200 because 490
    // fits; a row of 480 falls back to 160 each. Capping the last at entryWidth stops one long
    // label from forcing the narrower spacing.
    if (others * entryWidth + juce::jmin (last, entryWidth) <= rowWidth)
        return entryWidth;

    return juce::jmax (rowWidth, 0.0f) / static_cast<float> (legend.size());
}

// Band indices count from 0 and labels from 1, padded to two digits: 0 gives "B01", 11 gives "B12"
// and 99 gives "B100". A negative index stands for no band.
juce::String AudioDoctorFigureRenderer::layerFitBandLabel (int bandIndex)
{
    if (bandIndex < 0)
        return "band --";

    return "B" + juce::String (bandIndex + 1).paddedLeft ('0', 2);
}

// Scores each band by its highest value among the selected cells, then names the top three and
// counts the rest. Five bands above the threshold can read "B03 / B01 / B07 +2".
juce::String AudioDoctorFigureRenderer::layerFitMetricBandText (const MaskingFusionAnalysis& analysis,
                                                                const FigureData& data, int metric)
{
    const CellSelection selection (analysis, data);
    // The mix gain is in dB and has its own, higher threshold. Values must exceed it, so a band
    // exactly at the threshold is not named.
    const auto threshold = metric == 1 ? 0.05f : 0.015f;
    std::map<int, float> scores;

    for (const auto& cell : analysis.cells)
    {
        // Cells without a band cannot be named and are dropped here, although the risk line still
        // counts them.
        if (cell.bandIndex < 0 || ! selection.contains (cell))
            continue;

        const auto value = metricValue (cell, metric);

        if (value <= threshold)
            continue;

        // emplace leaves an existing entry untouched, so the band's earlier score has to be raised
        // by hand below.
        const auto [entry, added] = scores.emplace (cell.bandIndex, value);

        if (! added)
            entry->second = juce::jmax (entry->second, value);
    }

    if (scores.empty())
        return "B--";

    // Highest score first; the map's order (lowest band first) decides between equal scores.
    std::vector<std::pair<int, float>> ranked (scores.begin(), scores.end());
    std::stable_sort (ranked.begin(), ranked.end(), [] (const auto& a, const auto& b) { return a.second > b.second; });

    juce::StringArray labels;

    for (size_t i = 0; i < ranked.size() && i < kBandsNamed; ++i)
        labels.add (layerFitBandLabel (ranked[i].first));

    auto text = labels.joinIntoString (" / ");

    if (ranked.size() > kBandsNamed)
        text << " +" << static_cast<int> (ranked.size() - kBandsNamed);

    return text;
}

// The share is a count of cells, not a sum of their areas: 3 risky cells out of 40 selected read
// "7.5%". With none selected the analysis's own riskAreaPercent is printed, which also avoids
// dividing by zero.
juce::String AudioDoctorFigureRenderer::makeLayerFitRiskLine (const MaskingFusionAnalysis& analysis,
                                                              const FigureData& data)
{
    const CellSelection selection (analysis, data);
    int selected = 0, risky = 0;
    const MaskingFusionCell* strongest = nullptr;
    float strongestRisk = 0.0f;

    for (const auto& cell : analysis.cells)
    {
        if (! selection.contains (cell))
            continue;

        ++selected;
        risky += cell.maskingRiskIndex > kRiskCellThreshold ? 1 : 0;

        // The strict comparison keeps the first of several equal cells and passes over cells with
        // zero risk, so strongest can stay null even when cells were selected.
        if (cell.maskingRiskIndex > strongestRisk)
        {
            strongestRisk = cell.maskingRiskIndex;
            // Points into analysis.cells, which stays unchanged until the text is built below.
            strongest = &cell;
        }
    }

    // An analysis without cells records no strongest cell either, so the text then reads "--".
    const auto share = selected > 0 ? 100.0f * static_cast<float> (risky) / static_cast<float> (selected)
                                    : analysis.riskAreaPercent;
    const auto strongestText =
        strongest == nullptr
            ? juce::String ("-- | band --")
            : formatFrequencyTick ((strongest->frequencyLowHz + strongest->frequencyHighHz) / 2.0f) + " Hz - "
                  + formatFixed ((strongest->timeStartSeconds + strongest->timeEndSeconds) / 2.0f, 2) + "s | "
                  + layerFitBandLabel (strongest->bandIndex);

    return "Risk area " + formatFixed (share, 1) + "% | strongest " + strongestText;
}

// These means come straight from the analysis and do not follow the time cursor or the highlight
// bands, unlike the risk line above them.
juce::String AudioDoctorFigureRenderer::makeLayerFitSettingsLine (const MaskingFusionAnalysis& analysis)
{
    const auto& settings = analysis.settings;
    return "Sources " + juce::String (analysis.sourceCount)
           + (analysis.sourceCount < 2 ? " | masking/fusion needs at least two selected stems" : "") + " | figure "
           + settings.figureType + " | mean overlap " + formatFixed (analysis.meanOverlapDb, 1) + " dB | mix gain "
           + formatFixed (analysis.meanMixGainDb, 1) + " dB | mix loss " + formatFixed (analysis.meanMixLossDb, 1)
           + " dB | " + settings.bandScale + " / " + settings.criticalBandMode;
}

void AudioDoctorFigureRenderer::drawLayerFitFusionMetrics (juce::Graphics& g, juce::Rectangle<float> area,
                                                           const MaskingFusionAnalysis& analysis,
                                                           const FigureData& data,
                                                           const std::vector<LayerFitTrack>& tracks, bool dark)
{
    if (! hasArea (area))
        return;

    const auto palette = FigurePalette::forFigure (dark);
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    auto textWidth = w;
    const auto figureType = analysis.settings.figureType;

    if ((figureType.containsIgnoreCase ("crystal") || figureType.containsIgnoreCase ("dodecahedron"))
        && w > kKeyMinFigureWidth)
    {
        // The key takes 40% of the width, within 520 to 720. A panel 1000 wide gives it 520 and
        // leaves the text 458 after the 22 pixel gap; one 1656 wide gives it about 662.
        const auto keyWidth = juce::jmin (w, juce::jlimit (520.0f, 720.0f, 0.4f * w));
        textWidth = w - keyWidth - juce::jmin (w - keyWidth, kKeyGap);

        // The width is at least 520 by now, so the height decides. At the minimum of 108, the
        // margins, heading and gap leave cards 64 high, enough for a 38 pixel badge, its 3 pixel
        // gap and 23 pixels of names.
        if (keyWidth >= 420.0f && h - 8.0f >= 108.0f)
            drawLayerFitRelationLegend (g, { x + w - keyWidth, y + 4.0f, keyWidth, juce::jmax (h - 8.0f, 0.0f) }, analysis,
                                        data, dark);
    }

    const auto riskHeight = juce::jmin (h, 40.0f);
    drawFigureText (g, makeLayerFitRiskLine (analysis, data), { x, y, textWidth, riskHeight }, 25.0f, true, palette.title);

    const auto settingsHeight = juce::jmin (h - riskHeight, 34.0f);
    const bool tooFewStems = analysis.sourceCount < 2;
    drawFigureText (g, makeLayerFitSettingsLine (analysis), { x, y + riskHeight, textWidth, settingsHeight }, 21.0f,
                    tooFewStems, tooFewStems ? getWarningColour (dark) : palette.secondary);

    const auto gap = juce::jmin (h - riskHeight - settingsHeight, 4.0f);
    auto rowY = y + riskHeight + settingsHeight + gap;
    auto rowsLeft = h - riskHeight - settingsHeight - gap;
    // Three tracks in 122 remaining pixels get about 41 each. Tracks without an asset count in
    // this division though they take no row, and the lower bound of 1 covers an empty list.
    const auto nominalRow = juce::jlimit (34.0f, 44.0f, rowsLeft / static_cast<float> (juce::jmax (static_cast<int> (tracks.size()), 1)));
    const auto swatch = juce::jmin (textWidth, kRowSwatchWidth);
    const auto swatchGap = juce::jmin (textWidth - swatch, 10.0f);

    for (const auto& track : tracks)
    {
        if (track.asset == nullptr)
            continue;

        // The 34 pixel minimum can ask for more than there is: with 72 pixels for three stems, two
        // rows get 34 and the last gets the remaining 4.
        const auto rowHeight = juce::jmin (nominalRow, rowsLeft);
        const juce::Rectangle<float> swatchArea (x + 2.0f, rowY + 5.0f, juce::jmax (swatch - 4.0f, 0.0f),
                                                 juce::jmax (rowHeight - 10.0f, 0.0f));

        if (hasArea (swatchArea))
        {
            g.setColour (track.colour);
            g.fillRoundedRectangle (swatchArea, 1.5f);
        }

        drawFigureText (g, makeMetricTitleLine (*track.asset, track.label, true),
                        { x + swatch + swatchGap, rowY, textWidth - swatch - swatchGap, rowHeight }, 21.0f, true,
                        palette.title);
        rowY += rowHeight;
        rowsLeft -= rowHeight;
    }
}

void AudioDoctorFigureRenderer::drawLayerFitRelationLegend (juce::Graphics& g, juce::Rectangle<float> panel,
                                                            const MaskingFusionAnalysis& analysis,
                                                            const FigureData& data, bool dark)
{
    if (! hasArea (panel))
        return;

    const auto palette = FigurePalette::forFigure (dark);
    g.setColour (juce::Colour (dark ? 0x85070c12 : 0xebf8fafc));
    g.fillRoundedRectangle (panel, 9.0f);
    g.setColour (juce::Colour (dark ? 0x1fffffff : 0xb2cbd5e1));
    // The outline is centred on its path, so moving the path in by half a pixel keeps the whole 1
    // pixel line inside the panel.
    g.drawRoundedRectangle (panel.reduced (0.5f), 9.0f, 1.0f);

    const auto px = panel.getX(), py = panel.getY(), pw = panel.getWidth(), ph = panel.getHeight();
    const auto inner = juce::jmax (ph - 14.0f, 0.0f);
    const auto headingHeight = juce::jmin (inner, 28.0f);
    drawFigureText (g, juce::String::fromUTF8 ("析出关系颜色 / Derived colour key"),
                    { px + 12.0f, py + 7.0f, juce::jmax (pw - 24.0f, 0.0f), headingHeight }, 25.0f, true, palette.title);

    const auto rowGap = juce::jmin (inner - headingHeight, 2.0f);
    const auto cardTop = py + 7.0f + headingHeight + rowGap;
    const auto cardHeight = inner - headingHeight - rowGap;
    const auto width = juce::jmax (pw - 24.0f, 0.0f);
    const auto nominal = (width - 2.0f * kCardGap) / 3.0f;

    // The last number is the code metricValue understands. The cards are not in the order of their
    // codes, so reordering them must move whole entries.
    static constexpr std::array<KeyCard, 3> cards { { { 0xffff2d78, "遮蔽风险", "Masking risk", 0 },
                                                      { 0xff7c5cff, "融合倾向", "Fusion", 2 },
                                                      { 0xffffd166, "合成增益", "Mix gain", 1 } } };
    auto cardX = px + 12.0f;
    auto widthLeft = width;

    for (size_t i = 0; i < cards.size(); ++i)
    {
        // The last card takes whatever width is left, so the row ends exactly at the right margin.
        const auto cardWidth = i + 1 < cards.size() ? juce::jmin (widthLeft, nominal) : widthLeft;
        drawKeyCard (g, { cardX, cardTop, cardWidth, cardHeight }, cards[i],
                     layerFitMetricBandText (analysis, data, cards[i].metric), dark);
        // Limited to the width that remains, so after the last card the gap is 0 and widthLeft
        // ends at 0.
        const auto gap = juce::jmin (kCardGap, widthLeft - cardWidth);
        cardX += cardWidth + gap;
        widthLeft -= cardWidth + gap;
    }
}
} // namespace orbantis::audio_doctor
