// The settings panel's width arithmetic, shared with the editor's strip cards: the column split
// and the global band's division.
#include "ui/MeterStripSettingsPanel.h"

#include <gtest/gtest.h>

#include <limits>

namespace orbantis
{
namespace
{
using Panel = MeterStripSettingsPanel;

// Full flags for the ten columns, the starting point of most cases below.
Panel::ColumnFlags allVisible()
{
    Panel::ColumnFlags flags;
    flags.fill (true);
    return flags;
}

Panel::ColumnWeights ones()
{
    Panel::ColumnWeights weights;
    weights.fill (1.0f);
    return weights;
}

// Visible columns first share the width equally, up to kMaxEqualColumnShare each; what remains is
// split by weight and odd pixels go to the lowest columns. At 1200 px with two columns, 2 x 96
// leaves 1008, which weights 1 and 3 split into 252 and 756, giving 348 and 852. At 505 px the
// equal shares use up the width, so the weight of 2 changes nothing.
TEST (MeterColumnWidths, SplitTheWidthByEqualSharesThenWeights)
{
    Panel::ColumnFlags levelsAndSpectrum {};
    // The braces set the flags to false first; without them the other eight would be
    // indeterminate.
    levelsAndSpectrum[0] = levelsAndSpectrum[3] = true;
    auto levelsDouble = ones();
    levelsDouble[0] = 2.0f;
    auto spectrumTriple = ones();
    spectrumTriple[3] = 3.0f;

    struct Case
    {
        const char* what;
        int width;
        Panel::ColumnFlags visible;
        Panel::ColumnWeights weights;
        Panel::ColumnWidths expected;
    };

    const Case cases[] = {
        { "960 px, ten columns", 960, allVisible(), ones(), { 96, 96, 96, 96, 96, 96, 96, 96, 96, 96 } },
        { "1000 px, ten columns", 1000, allVisible(), ones(), { 100, 100, 100, 100, 100, 100, 100, 100, 100, 100 } },
        { "1003 px: leftovers to the lowest modules", 1003, allVisible(), ones(),
          { 101, 101, 101, 100, 100, 100, 100, 100, 100, 100 } },
        { "505 px, LEVELS weight 2", 505, allVisible(), levelsDouble, { 51, 51, 51, 51, 51, 50, 50, 50, 50, 50 } },
        { "1200 px, LEVELS 1 and SPECTRUM 3", 1200, levelsAndSpectrum, spectrumTriple, { 348, 0, 0, 852, 0, 0, 0, 0, 0, 0 } },
        { "7 px, ten columns", 7, allVisible(), ones(), { 1, 1, 1, 1, 1, 1, 1, 0, 0, 0 } },
        { "width 0", 0, allVisible(), ones(), {} },
        { "negative width", -40, allVisible(), ones(), {} },
        { "nothing visible", 1000, {}, ones(), {} },
        { "zero weights share equally", 1003, allVisible(), {}, { 101, 101, 101, 100, 100, 100, 100, 100, 100, 100 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Panel::calculateMeterColumnWidths (c.width, c.visible, c.weights, Panel::kMaxEqualColumnShare), c.expected)
            << c.what;
}

TEST (MeterColumnWidths, NonFiniteAndNegativeWeightsCountAsZero)
{
    auto weights = ones();
    weights[1] = std::numeric_limits<float>::quiet_NaN();
    weights[2] = std::numeric_limits<float>::infinity();
    weights[3] = -5.0f;

    const auto widths = Panel::calculateMeterColumnWidths (1200, allVisible(), weights, Panel::kMaxEqualColumnShare);
    int total = 0;

    for (const auto width : widths)
        total += width;

    // The bad weights must not lose pixels: the columns still fill the width exactly.
    EXPECT_EQ (total, 1200);
    EXPECT_EQ (widths[1], 96);
    EXPECT_EQ (widths[2], 96);
    EXPECT_EQ (widths[3], 96);
    // 1200 - 10 x 96 leaves 240 px for the seven columns with a usable weight. Each gets 34, and
    // the 2 px left over go to the lowest of them, so column 0 is 131 px wide.
    EXPECT_EQ (widths[0], 96 + 240 / 7 + 1);
}

// Margins and gaps are 8 px: 8 + 173 + 8 = 189, 189 + 211 + 8 = 408, 408 + 250 + 8 = 666, and 666
// + 326 + 8 = 1000.
TEST (GlobalBand, DividesAThousandPixelPanel)
{
    const auto band = Panel::calculateGlobalBand (1000);
    EXPECT_EQ (band.modulesX(), 8);
    EXPECT_EQ (band.modulesWidth, 173);
    EXPECT_EQ (band.themeX(), 189);
    EXPECT_EQ (band.themeWidth, 211);
    EXPECT_EQ (band.colourMapX(), 408);
    EXPECT_EQ (band.colourMapWidth, 250);
    EXPECT_EQ (band.routingX(), 666);
    EXPECT_EQ (band.routingWidth, 326);

    // Narrow panels hand out what is left, section by section, and never go negative.
    const auto narrow = Panel::calculateGlobalBand (30);
    // The two outer margins take 16 of the 30 px, and the sections with their gaps must add up to
    // the other 14.
    EXPECT_EQ (narrow.modulesWidth + narrow.modulesGap + narrow.themeWidth + narrow.themeGap + narrow.colourMapWidth
                   + narrow.colourMapGap + narrow.routingWidth,
               14);
    EXPECT_GE (narrow.routingWidth, 0);
    // A width of 0 is smaller than the margins alone, and still gives 0 rather than a negative
    // width.
    EXPECT_EQ (Panel::calculateGlobalBand (0).routingWidth, 0);
}
} // namespace
} // namespace orbantis
