// The speech bubble with the loudness of dropped files: a summary panel for one readable file,
// a scrolling list otherwise. A light box under the character when the component is small, a
// gold box beside it when it is large.
#include "editor/HoloLumoComponent.h"

#include "editor/HoloLumoPaintHelpers.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/TextContrast.h"

#include <algorithm>
#include <cmath>

namespace orbantis
{
using namespace holo_lumo_paint;

namespace
{
// A value at or below this is shown as minus infinity, and a centre loudness at or below it gets
// no cell in the summary panel.
constexpr float kNoValueLimit = -99.0f;
constexpr juce::uint32 kLightBubbleRgb = 0xf5f7fa;
constexpr juce::uint32 kUnreadableRgb = 0xd74d67;
// Deep enough for white text to read on every part of the gradient.
const juce::Colour kGoldTop { 0xffa86400 };
const juce::Colour kGoldBottom { 0xff7c4800 };

// A text colour of the light box, darkened where it would not read on the box (the palette's
// muted and main text follow the desktop theme, the skin colours are bright).
juce::Colour onLightBox (juce::Colour text, float alpha)
{
    // The contrast is worked out against the opaque box colour and the fade is multiplied in
    // afterwards, so a text keeps one hue while the bubble fades in or out.
    return withContrastAgainst (text, juce::Colour (0xff000000 | kLightBubbleRgb)).withMultipliedAlpha (alpha);
}

juce::String utf8 (const char* text)
{
    // juce::String takes a plain char pointer as ASCII, so the Chinese literals must come in
    // through the UTF-8 pointer type.
    return juce::String (juce::CharPointer_UTF8 (text));
}

juce::Font boldFont (float height)
{
    return juce::Font (height, juce::Font::bold);
}

int whole (float value)
{
    // Cuts the fraction off, so 12.7 becomes 12, where toNearestInt would give 13.
    return static_cast<int> (value);
}

// The list's mark of a file that ends early, and the panel's line about it: "文件提前结束：仅
// 2.1 s（应为 5.0 s）" (the file ends early: only 2.1 s of the 5.0 s its header declares).
const char* const kEndsEarlyMark = "\xe6\x8f\x90\xe5\x89\x8d\xe7\xbb\x93\xe6\x9d\x9f";  // 提前结束

juce::String earlyEndLine (const LumoBatchAnalysisItem& item)
{
    auto text = utf8 ("\xe6\x96\x87\xe4\xbb\xb6") + utf8 (kEndsEarlyMark) + utf8 ("\xef\xbc\x9a\xe4\xbb\x85 ")  // 文件…：仅
                + juce::String (item.secondsPresent, 1) + " s";

    // The declared length is -1 when the reader has none to give; the bracket is then left out and
    // the line states only what is present.
    if (item.secondsDeclared > 0.0)
        text << utf8 ("\xef\xbc\x88\xe5\xba\x94\xe4\xb8\xba ") << juce::String (item.secondsDeclared, 1)  // （应为
             << utf8 (" s\xef\xbc\x89");                                                                      //  s）

    return text;
}
} // namespace

// Paints the box and its pointer and returns the box alone, which is the area both content
// painters lay their text out in. The pointer's strip is already taken off it.
juce::Rectangle<float> HoloLumoComponent::drawResultsBubbleBackground (juce::Graphics& g, juce::Rectangle<float> bubble,
                                                                       float cx, float cy, float a)
{
    // Both limits must be met. The two content painters repeat this same test, and all three have
    // to agree: white text is meant for the gold box and darkened text for the light one.
    const bool large = getWidth() >= largeLayoutMinWidth && getHeight() >= largeLayoutMinHeight;
    const float x = bubble.getX(), y = bubble.getY(), w = bubble.getWidth(), h = bubble.getHeight();
    juce::Rectangle<float> box;
    juce::Path pointer;

    if (! large)
    {
        // The top 14 px belong to the pointer, whose tip touches the bubble's top edge at cx. A
        // bubble of 200 x 100 gives a box of 192 x 86; the clamps keep a tiny bubble from giving a
        // negative size.
        box = { x + 4.0f, y + 14.0f, std::max (w - 8.0f, 0.0f), std::max (h - 14.0f, 0.0f) };
        pointer.addTriangle (cx - 12.0f, y + 14.0f, cx + 12.0f, y + 14.0f, cx, y);
        g.setColour (rgbAt (kLightBubbleRgb, a));
        g.fillPath (pointer);
        g.fillRoundedRectangle (box, 8.0f);
        const auto outline = (skin == Pemmo ? pemmoGold : lumoBlue).withAlpha (0.5f * a);
        g.setColour (outline);
        g.drawRoundedRectangle (box, 8.0f, 1.5f);
        strokePath (g, pointer, outline, 1.5f);
        return box;
    }

    // The 16 px for the pointer come off the side that faces the character: the left when the
    // results are on the right, otherwise the right.
    box = { resultsOnRight ? x + 16.0f : x, y + 4.0f, std::max (w - 16.0f, 0.0f), std::max (h - 8.0f, 0.0f) };
    // The pointer follows the character's height but stays 28 px inside the bubble. The box starts
    // 4 px in and half the pointer's base is 14 px, so 10 px remain above the base, enough to
    // clear the 8 px corner radius. In a bubble lower than 56 px the upper limit wins.
    const float e = std::max (y + 28.0f, std::min (cy, y + h - 28.0f));
    const float edge = resultsOnRight ? box.getX() : box.getRight();
    pointer.addTriangle (edge, e - 14.0f, edge, e + 14.0f, resultsOnRight ? x : x + w, e);
    // The pointer has one flat colour, 45 % of the way down the box's gradient, to match the box
    // near its middle, where the pointer usually meets it.
    g.setColour (kGoldTop.interpolatedWith (kGoldBottom, 0.45f).withMultipliedAlpha (a));
    g.fillPath (pointer);
    g.setGradientFill (juce::ColourGradient (kGoldTop.withMultipliedAlpha (a), box.getX(), box.getY(),
                                             kGoldBottom.withAlpha (a), box.getX(), box.getBottom(), false));
    g.fillRoundedRectangle (box, 8.0f);
    const auto outline = juce::Colours::white.withAlpha (0.62f * a);
    g.setColour (outline);
    g.drawRoundedRectangle (box, 8.0f, 1.5f);
    strokePath (g, pointer, outline, 1.5f);
    return box;
}

void HoloLumoComponent::drawResultsBubble (juce::Graphics& g, const Frame& f)
{
    const float a = bubbleAlpha;

    // Returning here also leaves the scroll range untouched, as it is only worked out while the
    // bubble is painted.
    if (a < 0.01f)
        return;

    const auto box = drawResultsBubbleBackground (g, f.bubble, f.cx, f.cy, a);

    if (a <= 0.01f)
        return;  // the box alone at exactly 0.01

    // One unreadable file goes to the list, because only a list row can give the reason. An empty
    // result set goes there too, and the size test keeps front() from being called on it.
    if (results.size() == 1 && results.front().valid)
    {
        // The panel does not scroll, so the offset and range of an earlier list are cleared.
        resultsScroll = resultsMaxScroll = 0.0f;
        drawSummaryPanel (g, box, a);
    }
    else
    {
        drawResultsList (g, box, a);
    }
}

// Lays the values out in a grid of two columns, filled row by row. The numbers come from
// resultSummary; the entry in results is used only for the early end, and there must be at least
// one, since front() is called unchecked.
void HoloLumoComponent::drawSummaryPanel (juce::Graphics& g, juce::Rectangle<float> box, float a) const
{
    const bool large = getWidth() >= largeLayoutMinWidth && getHeight() >= largeLayoutMinHeight;
    const auto skinColour = skin == Pemmo ? pemmoGold : lumoBlue;
    const float px = large ? 20.0f : 10.0f;
    const float py = large ? 16.0f : 6.0f;
    const auto& measured = results.front();

    // A file that ends early says so on a line under the values, which cover what it holds.
    const float noteH = measured.endedEarly ? std::min (large ? 24.0f : 16.0f, std::max (box.getHeight() - 2.0f * py, 0.0f)) : 0.0f;
    // The note's height is taken off before the grid is divided, so the cells shrink to make room.
    // A small box 100 px high has 100 - 12 = 88 px for the grid, or 72 px with a 16 px note.
    const float contentH = std::max (box.getHeight() - 2.0f * py - noteH, 0.0f);

    if (noteH > 0.0f)
    {
        g.setFont (boldFont (large ? 14.0f : 10.5f));
        g.setColour (large ? juce::Colours::white.withAlpha (a) : onLightBox (juce::Colour (0xff000000 | kUnreadableRgb), a));
        // The note begins where the grid ends, and its 3 px inset lines it up with the labels in
        // the left column.
        g.drawFittedText (earlyEndLine (measured),
                          juce::Rectangle<float> (box.getX() + px + 3.0f, box.getY() + py + contentH,
                                                  std::max (box.getWidth() - 2.0f * px - 6.0f, 0.0f), noteH).toNearestInt(),
                          juce::Justification::centredLeft, 1);
    }

    // Mono and stereo files get no badge. Its font is a tenth of the grid height within 9 to 13: a
    // height of 110 gives 11, and 72 gives 9 instead of 7.2.
    if (resultSummary.channels >= 3)
    {
        const juce::String text = juce::String (resultSummary.channels) + "ch";
        const auto font = boldFont (juce::jlimit (9.0f, 13.0f, 0.1f * contentH));
        const float tw = font.getStringWidthFloat (text);
        // The badge is as wide as its text plus 5 px on each side, and hangs 6 px from the right
        // edge and 4 px from the top of the box.
        const juce::Rectangle<float> badge (box.getRight() - (tw + 10.0f) - 6.0f, box.getY() + 4.0f, tw + 10.0f,
                                            font.getHeight() + 4.0f);
        // On the gold box a darker patch, so that the white reads on it.
        const auto k = large ? juce::Colours::white : skinColour;
        const auto fill = large ? juce::Colours::black.withAlpha (0.22f * a) : k.withAlpha (0.2f * a);
        g.setColour (fill);
        g.fillRoundedRectangle (badge, 4.0f);
        // On the light box the text is checked against the patch as it looks at full strength. The
        // patch's alpha is put back to 0.2 for this, so the fade does not change the colour
        // chosen.
        g.setColour (large ? k.withAlpha (a)
                           : withContrastAgainst (k, juce::Colour (0xff000000 | kLightBubbleRgb).overlaidWith (fill.withAlpha (0.2f)))
                                 .withMultipliedAlpha (a));
        g.setFont (font);
        g.drawText (text, badge, juce::Justification::centred, false);
    }

    struct Item
    {
        const char* label;
        float value;
        const char* unit;
    };

    // The order matters: count cuts the array off at the end, so the optional centre value has to
    // stay last.
    const std::array<Item, 5> items { { { "\xe5\xb3\xb0\xe5\x80\xbc", resultSummary.peakDb, "dBFS" },                      // 峰值
                                        { "\xe7\x9e\xac\xe6\x97\xb6\xe6\x9c\x80\xe5\xa4\xa7", resultSummary.maxMomentaryLufs, "LUFS" },  // 瞬时最大
                                        { "\xe7\x9f\xad\xe6\x9c\x9f\xe6\x9c\x80\xe5\xa4\xa7", resultSummary.maxShortTermLufs, "LUFS" },  // 短期最大
                                        { "\xe5\xb9\xb3\xe5\x9d\x87\xe5\x93\x8d\xe5\xba\xa6", resultSummary.integratedLufs, "LUFS" },    // 平均响度
                                        { "\xe4\xb8\xad\xe5\xa3\xb0\xe9\x81\x93", resultSummary.centreLufs, "LUFS" } } };               // 中声道

    // The centre cell needs at least six channels and a measured value. As a fifth cell it opens a
    // third row and stands alone in its left column.
    const int count = resultSummary.channels >= 6 && resultSummary.centreLufs > kNoValueLimit ? 5 : 4;
    const int rows = count == 5 ? 3 : 2;
    const float cellH = contentH / static_cast<float> (rows);
    const float cellW = std::max (box.getWidth() - 2.0f * px, 0.0f) / 2.0f;
    // The font follows the row height within limits. In the small layout a grid of 72 px in two
    // rows has cells of 36 px, and 0.38 x 36 gives 13.7.
    const float fv = large ? juce::jlimit (16.0f, 27.0f, 0.38f * cellH) : juce::jlimit (12.0f, 24.0f, 0.38f * cellH);
    // The 6 px are the 3 px inset of the cell, counted on both sides.
    const float textW = std::max (cellW - 6.0f, 0.0f);
    const auto textH = static_cast<float> (whole (std::max (cellH - 6.0f, 0.0f)));

    for (int k = 0; k < count; ++k)
    {
        // Cell 3, for example, has column 3 % 2 = 1 and row 3 / 2 = 1, the lower right of the
        // first four.
        const auto column = static_cast<float> (k % 2);
        const auto row = static_cast<float> (k / 2);
        const auto originX = static_cast<float> (whole (box.getX() + px + column * cellW + 3.0f));
        const auto originY = static_cast<float> (whole (box.getY() + py + row * cellH + 3.0f));
        // The label takes 42 % of the text width and the value the rest, so a width of 134 splits
        // into about 56 and 78. The centre cell gives its value more room.
        const float labelW = (k == 4 ? 0.35f : 0.42f) * textW;
        const auto& item = items[static_cast<size_t> (k)];

        g.setFont (boldFont (0.8f * fv));
        g.setColour (large ? juce::Colours::white.withAlpha (a) : onLightBox (OrbantisLookAndFeel::textMuted, a));
        g.drawFittedText (utf8 (item.label), juce::Rectangle<float> (originX, originY, labelW, textH).toNearestInt(),
                          juce::Justification::centredLeft, 1);

        // Minus infinity stands without a unit; other values get one decimal place and their unit,
        // such as "-14.3 LUFS".
        const juce::String value = item.value <= kNoValueLimit ? utf8 ("\xe2\x80\x93\xe2\x88\x9e")  // –∞
                                                               : juce::String (item.value, 1) + " " + item.unit;
        g.setFont (boldFont (fv));

        if (large)
            g.setColour (juce::Colours::white.withAlpha (a));
        else
            g.setColour (onLightBox (k == 4 ? magicPink : skinColour, a));

        g.drawFittedText (value, juce::Rectangle<float> (originX + labelW, originY, textW - labelW, textH).toNearestInt(),
                          juce::Justification::centredLeft, 1);
    }
}

// Draws a fixed header and under it the rows that are in view. The scroll range depends on the box
// and the number of files, so it is worked out here on each paint, and the stored offset is
// limited to it before a row is placed.
void HoloLumoComponent::drawResultsList (juce::Graphics& g, juce::Rectangle<float> box, float a)
{
    const bool large = getWidth() >= largeLayoutMinWidth && getHeight() >= largeLayoutMinHeight;
    const auto skinColour = skin == Pemmo ? pemmoGold : lumoBlue;
    const float px = large ? 18.0f : 10.0f;
    const float py = large ? 12.0f : 5.0f;
    const float contentH = std::max (box.getHeight() - 2.0f * py, 0.0f);
    // In a very low box the header takes what height there is, and the row area shrinks to
    // nothing.
    const float headerH = std::min (contentH, large ? 30.0f : 18.0f);
    const auto count = static_cast<int> (results.size());

    const juce::Rectangle<int> header (whole (box.getX() + px), whole (box.getY() + py),
                                       whole (std::max (box.getWidth() - 2.0f * px, 0.0f)), whole (headerH));
    g.setFont (boldFont (large ? 16.0f : 11.0f));
    g.setColour (large ? juce::Colours::white.withAlpha (a) : onLightBox (OrbantisLookAndFeel::textMuted, a));
    g.drawText (juce::String (count) + utf8 (" \xe4\xb8\xaa\xe6\x96\x87\xe4\xbb\xb6"), header,  // " 个文件"
                juce::Justification::centredLeft, true);

    if (large)
    {
        g.setFont (juce::Font (11.5f));
        g.setColour (juce::Colours::white.withAlpha (a));
        // The legend shares the header rectangle with the file count, one at each end. It is
        // needed because the rows give their numbers without units.
        g.drawText (utf8 ("\xe5\xb3\xb0\xe5\x80\xbc dBFS \xc2\xb7 \xe5\x85\xb6\xe4\xbd\x99 LUFS"), header,  // 峰值 dBFS · 其余 LUFS
                    juce::Justification::centredRight, true);
    }

    const float rowH = large ? 70.0f : 50.0f;
    const float x0 = box.getX() + px;
    const float top = box.getY() + py + headerH + 1.0f;
    // The extra 7 px keep the rows clear of the scroll bar, which stands in the right padding.
    const float lw = std::max (box.getWidth() - 2.0f * px - 7.0f, 0.0f);
    const float lh = std::max (contentH - headerH - 1.0f, 0.0f);

    // Ten small rows need 500 px; with 57 px in view the largest offset is 443. When the rows fit,
    // the range is 0 and no bar is drawn.
    resultsMaxScroll = std::max (rowH * static_cast<float> (count) - lh, 0.0f);
    // A list that has become shorter, or a box that has grown, can leave the old offset beyond the
    // end.
    resultsScroll = resultsScroll < 0.0f ? 0.0f : std::min (resultsScroll, resultsMaxScroll);

    {
        juce::Graphics::ScopedSaveState state (g);
        // Cuts half-scrolled rows off at the header and at the bottom. The scope has to close
        // before the scroll bar is drawn, as the bar lies to the right of this clip.
        g.reduceClipRegion (juce::Rectangle<float> (x0, top, lw, lh).toNearestInt());

        const float nameH = large ? 29.0f : 21.0f;
        // What a row has left under its title for the value line: 50 - 21 - 6 = 23 px small, 70 -
        // 29 - 6 = 35 px large.
        const float mh = std::max (rowH - nameH - 6.0f, 0.0f);
        const float cw = std::max (lw - 4.0f, 0.0f) / 4.0f;
        static const std::array<const char*, 4> largeLabels { "\xe5\xb3\xb0\xe5\x80\xbc", "\xe7\x9e\xac\xe6\x97\xb6",  // 峰值 瞬时
                                                              "\xe7\x9f\xad\xe6\x9c\x9f", "\xe5\xb9\xb3\xe5\x9d\x87" }; // 短期 平均
        static const std::array<const char*, 4> smallLabels { "P", "M", "S", "I" };

        for (int i = 0; i < count && lw > 0.0f && lh > 0.0f; ++i)
        {
            const float rowTop = top + static_cast<float> (i) * rowH - resultsScroll;

            // Skips rows that do not overlap the view. With an offset of 120 and rows of 50 px,
            // rows 0 and 1 end above it, while row 2 starts 20 px above the top and is drawn in
            // part.
            if (! (rowTop + rowH > top && rowTop < top + lh))
                continue;

            const auto& item = results[static_cast<size_t> (i)];

            if (i > 0)
            {
                g.setColour (large ? juce::Colours::white.withAlpha (0.18f * a) : skinColour.withAlpha (0.12f * a));
                g.fillRect (juce::Rectangle<float> (x0, static_cast<float> (whole (rowTop)), lw, 1.0f));
            }

            // A file that ends early has a mark at the end of its title line.
            const auto titleFont = boldFont (large ? 15.5f : 11.5f);
            const auto mark = item.endedEarly ? utf8 (kEndsEarlyMark) : juce::String();
            // The mark is measured before the title, because the title gets only the width the
            // mark leaves. The limit keeps a wide mark inside a narrow row.
            const float markW = mark.isEmpty() ? 0.0f : std::min (titleFont.getStringWidthFloat (mark) + 6.0f, std::max (lw - 4.0f, 0.0f));

            if (markW > 0.0f)
            {
                g.setFont (titleFont);
                g.setColour (large ? juce::Colours::white.withAlpha (a) : onLightBox (juce::Colour (0xff000000 | kUnreadableRgb), a));
                g.drawFittedText (mark, whole (x0 + lw - 2.0f - markW), whole (rowTop), whole (markW), large ? 27 : 20,
                                  juce::Justification::centredRight, 1);
            }

            g.setFont (titleFont);
            g.setColour (large ? juce::Colours::white.withAlpha (a) : onLightBox (OrbantisLookAndFeel::textMain, a));
            // Numbers count from 1 and are padded to two digits, so the first row reads "01"; from
            // 100 on they simply grow wider.
            g.drawFittedText (juce::String (i + 1).paddedLeft ('0', 2) + "  " + item.fileName, whole (x0 + 2.0f), whole (rowTop),
                              whole (std::max (lw - 4.0f - markW, 0.0f)), large ? 27 : 20, juce::Justification::centredLeft, 1);

            const int lineTop = whole (rowTop + nameH + 3.0f);

            // An unreadable file has no values to show, so the reason takes their place on the
            // same line and the rest of the row is skipped.
            if (! item.valid)
            {
                g.setFont (boldFont (large ? 14.0f : 11.0f));
                g.setColour (large ? juce::Colours::white.withAlpha (a) : onLightBox (juce::Colour (0xff000000 | kUnreadableRgb), a));
                // "无法读取" (cannot be read), or "文件已截断或损坏" (the file is cut or damaged).
                const auto why = item.cutOrDamaged ? utf8 ("\xe6\x96\x87\xe4\xbb\xb6\xe5\xb7\xb2\xe6\x88\xaa\xe6\x96\xad\xe6\x88\x96\xe6\x8d\x9f\xe5\x9d\x8f")
                                                   : utf8 ("\xe6\x97\xa0\xe6\xb3\x95\xe8\xaf\xbb\xe5\x8f\x96");
                g.drawFittedText (why, whole (x0 + 2.0f), lineTop, whole (std::max (lw - 4.0f, 0.0f)), whole (mh),
                                  juce::Justification::centredLeft, 1);
                continue;
            }

            // This order has to match both label arrays, which are read with the same index.
            const std::array<float, 4> values { item.peakDb, item.maxMomentaryLufs, item.maxShortTermLufs, item.integratedLufs };
            g.setFont (boldFont (large ? 14.5f : 10.5f));
            g.setColour (large ? juce::Colours::white.withAlpha (a) : onLightBox (skinColour, a));

            for (size_t k = 0; k < values.size(); ++k)
            {
                const juce::String value = values[k] <= kNoValueLimit ? utf8 ("\xe2\x88\x92\xe2\x88\x9e")  // −∞
                                                                      : juce::String (values[k], 1);
                g.drawFittedText (utf8 (large ? largeLabels[k] : smallLabels[k]) + " " + value,
                                  whole (x0 + 2.0f + static_cast<float> (k) * cw), lineTop, whole (std::max (cw - 1.0f, 0.0f)),
                                  whole (mh), juce::Justification::centredLeft, 1);
            }
        }
    }

    // This test also protects the division by resultsMaxScroll below.
    if (resultsMaxScroll > 0.0f)
    {
        const juce::Rectangle<float> track (large ? box.getRight() - 8.0f : box.getRight() - 6.0f, top, large ? 4.0f : 2.0f, lh);
        g.setColour (large ? juce::Colours::white.withAlpha (0.18f * a) : OrbantisLookAndFeel::textMuted.withAlpha (0.12f * a));
        g.fillRoundedRectangle (track, 1.0f);

        // The thumb is to the track what the view is to the whole list: 200 px in view of 700 give
        // about 57 px. A long list would shrink it too far, hence the minimum of 14.
        const float th = std::max (lh * lh / (rowH * static_cast<float> (count)), 14.0f);
        // The thumb travels only lh - th, so at the largest offset its lower end meets the end of
        // the track.
        const float thumbY = top + (lh - th) * resultsScroll / resultsMaxScroll;
        g.setColour (large ? juce::Colours::white.withAlpha (0.82f * a) : skinColour.withAlpha (0.55f * a));
        g.fillRoundedRectangle (track.withY (thumbY).withHeight (th), 1.0f);
    }
}
} // namespace orbantis
