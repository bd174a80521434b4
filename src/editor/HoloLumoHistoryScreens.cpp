// The scrolling bar screens shown on the mascot's face while the application records, saves a
// rewind or extracts the audio of a video: a 4-pixel grid with columns of lit cells, newest at
// the right, a moving scan line and a blinking activity sign.
#include "editor/HoloLumoComponent.h"

#include "editor/HoloLumoPaintHelpers.h"

#include <algorithm>
#include <cmath>

namespace orbantis
{
using namespace holo_lumo_paint;

namespace
{
// A 3-pixel cell on a 4-pixel pitch leaves a gap of one pixel.
constexpr float kCellPitch = 4.0f;
constexpr float kCellSize = 3.0f;
constexpr float kOutlineWidth = 0.8f;
constexpr float kAltCellChance = 0.12f;
constexpr float kOutlineChance = 0.35f;
constexpr std::uint32_t kCellSeedStride = 7919u;
// Lies between 12 and 13 strides of kCellSeedStride, so the cap does not share its seed with a
// cell of the same column.
constexpr std::uint32_t kCapSeedOffset = 99991u;

// Colours of one screen variant, filled by position, so a field added or moved must be matched in
// the four tables below. Most colours are ARGB with the alpha in the top byte; mainRgb and altRgb
// have none and get theirs from rgbAt() when drawn.
struct ScreenStyle
{
    juce::uint32 grid, base, mainRgb, altRgb;
    float altAlpha;
    juce::uint32 mainCell, altCell, capA, capB;
    // Pixels the scan line moves per unit of clock().
    float speed;
    juce::uint32 scan1, scan2;
    // Radians per unit of clock() for the blinking sign.
    float blink;
};

constexpr ScreenStyle recordingStyle { 0x1ae82030, 0x59e82030, 0xe82030, 0x0a0a14, 0.9f, 0xd9e82030, 0xd90a0a14,
                                       0x4c0a0a14, 0x33e82030, 0.06f, 0x14e82030, 0x0a0a0a14, 0.008f };
constexpr ScreenStyle rewindLumoStyle { 0x0fffffff, 0x4000ffff, 0x00ffff, 0xff2a3a, 0.8f, 0xcc00ffff, 0xbfff2a3a,
                                        0x33ff2a3a, 0x2600ffff, 0.08f, 0x1400ffff, 0x08ff2a3a, 0.012f };
constexpr ScreenStyle rewindPemmoStyle { 0x141a3ae8, 0x4c1a3ae8, 0x1a3ae8, 0x9944ff, 0.8f, 0xd91a3ae8, 0xbf9944ff,
                                         0x339944ff, 0x261a3ae8, 0.08f, 0x1a1a3ae8, 0x0a9944ff, 0.012f };
constexpr ScreenStyle extractStyle { 0x0fffffff, 0x40d2911e, 0xd2911e, 0xff2a3a, 0.8f, 0xccd2911e, 0xbfff2a3a,
                                     0x33ff2a3a, 0x26d2911e, 0.06f, 0x14d2911e, 0x08ff2a3a, 0.01f };

// A square's outline of width 0.8 centred on its edges, as four strips.
void outlineSquare (juce::Graphics& g, float x, float y)
{
    const float half = kOutlineWidth / 2.0f;
    g.fillRect (juce::Rectangle<float> (x - half, y - half, kCellSize + kOutlineWidth, kOutlineWidth));
    g.fillRect (juce::Rectangle<float> (x - half, y + kCellSize - half, kCellSize + kOutlineWidth, kOutlineWidth));
    // The side strips fit between the top and bottom ones. Overlapping corners would look darker,
    // as the colours are translucent.
    g.fillRect (juce::Rectangle<float> (x - half, y + half, kOutlineWidth, kCellSize - kOutlineWidth));
    g.fillRect (juce::Rectangle<float> (x + kCellSize - half, y + half, kOutlineWidth, kCellSize - kOutlineWidth));
}

void drawSquare (juce::Graphics& g, float x, float y, bool outlined)
{
    if (outlined)
        outlineSquare (g, x, y);
    else
        g.fillRect (juce::Rectangle<float> (x, y, kCellSize, kCellSize));
}

// Draws one column upwards from the baseline. The choices are seeded from the bar and the cell
// index and not from the time, so that a column keeps its look as it moves across the screen.
void drawColumn (juce::Graphics& g, const ScreenStyle& style, const HoloLumoComponent::Bar& bar, float x, float base,
                 int cellsMax)
{
    // Rounds down: a height of 0.5 with 17 cells at most gives 8. A bar too low for one cell draws
    // nothing, not even a cap.
    const int cells = static_cast<int> (bar.height * static_cast<float> (cellsMax));

    if (cells < 1)
        return;

    const auto seed = static_cast<std::uint32_t> (bar.seed);

    for (int j = 0; j < cells; ++j)
    {
        // A fresh generator per cell, since only the upper cells draw a third number; with a
        // shared one that would shift the pattern of the cells after them.
        CellRandom random (seed + kCellSeedStride * static_cast<std::uint32_t> (j));
        const float r1 = random.next();
        const float r2 = random.next();
        const float y = base - kCellPitch * static_cast<float> (j + 1);

        // Cells above three quarters of the column are dimmed. Of 8 cells only the last qualifies,
        // as 6 / 8 is not above the limit; columns of four or fewer have none.
        if (static_cast<float> (j) / static_cast<float> (cells) > 0.75f)
        {
            const float r3 = random.next();
            const float k = r3 > 0.5f ? 0.5f : 0.3f;
            g.setColour (r1 < kAltCellChance ? rgbAt (style.altRgb, style.altAlpha * k) : rgbAt (style.mainRgb, k));
            drawSquare (g, x, y, r2 < kOutlineChance);
        }
        else if (r1 < kAltCellChance)
        {
            g.setColour (juce::Colour (style.altCell));
            drawSquare (g, x, y, r2 < kOutlineChance);
        }
        else
        {
            g.setColour (juce::Colour (style.mainCell));
            drawSquare (g, x, y, false);
        }
    }

    // The peak cap, on some columns only.
    CellRandom capRandom (seed + kCapSeedOffset);

    if (capRandom.next() < kAltCellChance)
    {
        const auto s2 = capRandom.step();
        const auto s3 = capRandom.step();
        g.setColour (juce::Colour (CellRandom::numberOf (s3) < 0.25f ? style.capA : style.capB));
        // Two random bits add 0 to 3 rows, which leaves one to four empty rows under the cap. With
        // 10 cells and a draw of 2 it sits at base - 56, while the column ends at base - 40.
        outlineSquare (g, x, base - kCellPitch * static_cast<float> (cells + static_cast<int> ((s2 >> 46) & 3u) + 2));
    }
}
} // namespace

void HoloLumoComponent::drawExtractFace (juce::Graphics& g, float cx, float y, float u, float wf)
{
    // drawHistoryScreen() has no width check of its own.
    if (wf < 0.3f)
        return;

    drawHistoryScreen (g, HistoryScreen::extract, cx, y, u, wf);
}

// Paints from back to front: paper (recording only), grid, baseline, columns, scan line and sign,
// the whole of it clipped to the face. The variant selects the colours, the bar history and the
// clip shape; rewinds also run the scan line upwards and scroll through their history.
void HoloLumoComponent::drawHistoryScreen (juce::Graphics& g, HistoryScreen variant, float cx, float y, float u, float wf) const
{
    const bool rewind = variant == HistoryScreen::rewindLumo || variant == HistoryScreen::rewindPemmo;
    const ScreenStyle& style = variant == HistoryScreen::recording    ? recordingStyle
                               : variant == HistoryScreen::rewindLumo  ? rewindLumoStyle
                               : variant == HistoryScreen::rewindPemmo ? rewindPemmoStyle
                                                                       : extractStyle;
    const std::vector<Bar>& history = variant == HistoryScreen::recording ? activityBars
                                      : rewind                            ? rewindSaveBars
                                                                          : extractBars;

    juce::Rectangle<float> screen;
    juce::Path clip;

    if (variant == HistoryScreen::rewindLumo)
    {
        screen = { cx - 0.85f * u * wf, y - 0.7f * u, 1.7f * u * wf, 1.4f * u };
        clip.addEllipse (screen);
    }
    else
    {
        // The bounding box of buildVisorPath(), with the same factors. For u = 100 and wf = 1 it
        // is 161.88 wide and 98 high, its top 56.18 above y.
        screen = { cx - 0.8094f * u * wf, y - 0.8713f * 0.6448f * u, 1.6188f * u * wf, 0.8713f * (0.6448f + 0.48f) * u };
        clip = buildVisorPath (cx, y, u, wf);
    }

    const float left = screen.getX(), top = screen.getY(), width = screen.getWidth(), height = screen.getHeight();
    const float right = screen.getRight(), bottom = screen.getBottom();
    const auto t = static_cast<float> (clock());

    // Restores the clip region on return; it must exist before the clip is reduced, or later
    // painting would be cut to the screen's shape.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (clip);

    if (variant == HistoryScreen::recording)
    {
        juce::ColourGradient paper (juce::Colour (0xf2f2f2f5), cx, top, juce::Colour (0xf2d5d5dc), cx, bottom, false);
        paper.addColour (0.35, juce::Colour (0xf2e8e8ec));
        g.setGradientFill (paper);
        g.fillRect (screen);
    }

    g.setColour (juce::Colour (style.grid));

    for (float x = left; x <= right; x += kCellPitch)
        g.fillRect (juce::Rectangle<float> (x, top, 0.5f, height));

    for (float row = top; row <= bottom; row += kCellPitch)
        g.fillRect (juce::Rectangle<float> (left, row, width, 0.5f));

    const float base = bottom - 0.08f * height - 12.0f;
    g.setColour (juce::Colour (style.base));
    g.fillRect (juce::Rectangle<float> (left, base - 0.5f, width, 1.0f));

    // One column per 4 pixels of width, and cells for at most 70 percent of the height: 161.88 by
    // 98 gives 40 columns of up to 17 cells.
    const int count = static_cast<int> (0.25f * width);
    const int cellsMax = static_cast<int> (0.7f * 0.25f * height);
    const auto n = static_cast<int> (history.size());

    if (rewind)
    {
        // f is 0 at 90 ticks or more and 1 at 0 ticks; over that range start moves back by three
        // times the length of the history.
        const float f = juce::jlimit (0.0f, 1.0f, 1.0f - static_cast<float> (rewindSaveTicks) / 90.0f);
        const int start = n - static_cast<int> (3.0f * f * static_cast<float> (n));

        for (int i = 0; n > 0 && i < count; ++i)
        {
            // In C++ the remainder of a negative number is not positive, so n is added before the
            // second one. With n = 40 and 45 ticks left, start is -20 and the rightmost column
            // shows bar 19. The history repeats if it is shorter than the screen, and the n > 0
            // test keeps an empty one from dividing by zero.
            const int index = ((start - 1 - i) % n + n) % n;
            drawColumn (g, style, history[static_cast<size_t> (index)], right - kCellPitch * static_cast<float> (i + 1), base, cellsMax);
        }
    }
    else
    {
        // The newest bar stands at the right edge; a short history leaves the left part empty.
        for (int i = 0; i < count && n - 1 - i >= 0; ++i)
            drawColumn (g, style, history[static_cast<size_t> (n - 1 - i)], right - kCellPitch * static_cast<float> (i + 1), base, cellsMax);
    }

    // The extra 8 pixels let the line start 4 pixels outside one edge and leave 4 pixels beyond
    // the other before it begins again.
    const float p = std::fmod (t * style.speed, height + 8.0f);

    if (rewind)
    {
        g.setColour (juce::Colour (style.scan1));
        g.fillRect (juce::Rectangle<float> (left, bottom - p + 4.0f, width, 2.0f));
        g.setColour (juce::Colour (style.scan2));
        g.fillRect (juce::Rectangle<float> (left, bottom - p + 6.0f, width, 1.0f));
    }
    else
    {
        g.setColour (juce::Colour (style.scan1));
        g.fillRect (juce::Rectangle<float> (left, top + p - 4.0f, width, 2.0f));
        g.setColour (juce::Colour (style.scan2));
        g.fillRect (juce::Rectangle<float> (left, top + p - 2.0f, width, 1.0f));
    }

    const float x0 = left + 18.0f;
    const float y0 = top + 12.0f;
    // Shifts the sine into 0..1, so the sign fades in and out smoothly.
    const float b = 0.5f + 0.5f * std::sin (t * style.blink);

    if (variant == HistoryScreen::recording)
    {
        g.setColour (rgbAt (0xff0030, b));
        g.fillEllipse (left + 8.0f, top + 8.0f, 4.0f, 4.0f);
    }
    else if (rewind)
    {
        juce::Path sign;
        // Two triangles with their tips to the left, forming a rewind sign.
        sign.addTriangle (x0 + 4.5f, y0, x0 + 4.5f, y0 + 5.5f, x0, y0 + 2.75f);
        sign.addTriangle (x0 + 9.45f, y0, x0 + 9.45f, y0 + 5.5f, x0 + 4.95f, y0 + 2.75f);
        g.setColour (rgbAt (style.mainRgb, 0.9f * b));
        g.fillPath (sign);
    }
    else
    {
        g.setColour (rgbAt (0xd2911e, 0.9f * b));
        // Three uprights, 2 pixels wide and 2 apart, joined by a bar across their full width of
        // 10.
        g.fillRect (juce::Rectangle<float> (x0, y0, 2.0f, 6.0f));
        g.fillRect (juce::Rectangle<float> (x0 + 4.0f, y0, 2.0f, 6.0f));
        g.fillRect (juce::Rectangle<float> (x0 + 8.0f, y0, 2.0f, 6.0f));
        g.fillRect (juce::Rectangle<float> (x0, y0 + 2.0f, 10.0f, 2.0f));
    }
}
} // namespace orbantis
