// Every figure kind at the sizes a job may ask for: from 640 × 420 up, the plots keep their
// room and no text runs into another; at a large size the text grows with the figure.
// (The layer-fit figure is tested in LayerFitFigureTest.)
#include "FigureTestSupport.h"
#include "FilledFigureRecord.h"

#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/figures/FigurePalette.h"
#include "audio_doctor/figures/FigureScale.h"
#include "audio_doctor/figures/FigureText.h"
#include "support/TextRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace orbantis::audio_doctor
{
namespace
{
using R = AudioDoctorFigureRenderer;

TEST (FigureScaleTest, LowFiguresShrinkTheLayoutAndLargeOnesGrowIt)
{
    const struct
    {
        int width, height;
        float leastHeight;
        bool grow;
        float expected;
    } cases[] = {
        { 1800, 900, 900.0f, true, 1.0f },     // the default figure: one unit a pixel
        { 1800, 1050, 900.0f, true, 1.0f },    // taller only
        { 6000, 900, 900.0f, true, 1.0f },     // wider only
        { 640, 420, 600.0f, true, 0.7f },      // lower than the layout stands
        { 1800, 420, 900.0f, true, 420.0f / 900.0f },
        { 1800, 600, 600.0f, true, 1.0f },
        { 640, 420, 0.0f, true, 1.0f },        // a layout that stands at any height
        { 50, 40, 600.0f, true, 1.0f },        // lower than a job may ask: what fits
        { 6000, 6000, 900.0f, true, 6000.0f / 1800.0f },
        { 3600, 1800, 600.0f, true, 2.0f },
        { 6000, 6000, 900.0f, false, 1.0f },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (computeFigureScale (c.width, c.height, c.leastHeight, c.grow), c.expected)
            << c.width << " x " << c.height << " from " << c.leastHeight;
}

// A figure twice the default size both ways is the default figure drawn twice as large: every
// text of it twice as high (at 6000 × 6000 the labels stayed 14 to 17 pixels high).
TEST (FigureScaleTest, ALargeFigureGrowsItsTextWithIt)
{
    for (const auto kind : { spectrumOverlayFigure, cstSpectrogramFigure, spatialImpressionFigure })
    {
        SCOPED_TRACE ((int) kind);
        const auto data = test::makeFilledFigureData (kind);
        const auto paint = [&data] (int width, int height)
        {
            return test::drawRecordingTexts (width, height, [&data, width, height] (juce::Graphics& g)
                                             { R::paintFigure (g, data, true, width, height, false, false); });
        };
        const auto heights = [] (const test::RecordedPaint& painted)
        {
            std::map<juce::String, float> byText;

            for (const auto& text : painted.texts)
                if (! text.hidden)
                    byText[text.text] = juce::jmax (byText[text.text], text.box.getHeight());

            return byText;
        };

        const auto defaultSize = heights (paint (1800, 900));
        const auto twice = heights (paint (3600, 1800));
        ASSERT_EQ (defaultSize.size(), twice.size());

        for (const auto& [text, height] : defaultSize)
        {
            ASSERT_EQ (twice.count (text), 1u) << text;
            EXPECT_NEAR (twice.at (text), 2.0f * height, 0.1f * height + 1.0f) << text;
        }
    }
}

//==============================================================================
// The plot areas of a dark figure, from its pixels: runs of rows in which a quarter of the
// width or more is the plot fill (a grid rule or a reference line breaks a run for a few rows).
std::vector<juce::Range<int>> measurePlotRows (const juce::Image& image)
{
    const auto plotFill = FigurePalette::forVariant (FigurePaletteVariant::dark).plotFill;
    constexpr int kLargestBreak = 4;
    std::vector<juce::Range<int>> plots;
    int start = -1, last = -1;

    for (int y = 0; y < image.getHeight(); ++y)
    {
        if (test::countPixels (image, plotFill, { 0, y, image.getWidth(), 1 }) * 4 < image.getWidth())
            continue;

        if (start < 0 || y - last > kLargestBreak)
        {
            if (start >= 0)
                plots.push_back ({ start, last + 1 });

            start = y;
        }

        last = y;
    }

    if (start >= 0)
        plots.push_back ({ start, last + 1 });

    return plots;
}

// The figure over copies of the sources with their curves (or their spectrogram images) left
// out, and the rows in which it differs from the figure itself: where those are drawn.
FigureData withoutSourceData (const FigureData& data, bool curves, test::FilledFigureSources& copies)
{
    const auto& sources = test::FilledFigureSources::get();
    copies.dry = sources.dry;
    copies.wetA = sources.wetA;
    copies.wetB = sources.wetB;

    for (auto* asset : { &copies.dry, &copies.wetA, &copies.wetB })
    {
        if (curves)
        {
            for (auto* curve : { &asset->spectrum, &asset->envelope, &asset->energyDecay, &asset->dynamicsRms,
                                 &asset->groupDelay, &asset->alignedDynamicsRms })
                curve->clear();

            asset->spectrumPeaks.clear();
            asset->harmonicPeaks.clear();
            asset->stageMarkers.clear();
        }
        else
        {
            for (auto* track : { &asset->spectrogramBlue, &asset->spectrogramYellow, &asset->spectrogramPink })
                *track = juce::Image (track->getFormat(), track->getWidth(), track->getHeight(), true);
        }
    }

    auto without = data;
    without.dry = &copies.dry;
    without.wetA = &copies.wetA;
    without.wetB = &copies.wetB;
    return without;
}

int countDifferingRows (const juce::Image& a, const juce::Image& b, juce::Range<int> rows)
{
    int count = 0;

    for (int y = rows.getStart(); y < rows.getEnd(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
            {
                ++count;
                break;
            }

    return count;
}

struct KindCase
{
    FigureKind kind;
    int plots;       // plot cards drawn
    bool tracks;     // spectrogram tracks drawn
};

constexpr KindCase kKindCases[] = {
    { spectrumOverlayFigure, 1, false },   { transientEnvelopeFigure, 1, false },
    { groupDelayFigure, 1, false },        { spectrogramAbcFigure, 0, true },
    { reverbSpaceFigure, 1, false },       { dynamicsResponseFigure, 1, false },
    { layeringSpectrumFigure, 1, false },  { cstSpectrogramFigure, 1, true },
    { harmonicFusionFigure, 1, false },    { groupDelayComboFigure, 2, false },
    { reverbSpaceComboFigure, 1, true },   { dynamicsApparentDuckingFigure, 2, false },
    { spatialEnergyTerrainFigure, 0, false }, { spatialImpressionFigure, 0, false },
};

constexpr juce::Point<int> kSizes[] = { { 640, 420 }, { 1800, 420 }, { 1800, 600 }, { 640, 900 } };

class FigureAtEveryAllowedSizeTest : public ::testing::TestWithParam<std::tuple<KindCase, juce::Point<int>>>
{
};

// The source rows of a figure's metric panel (a title "DRY A | 48000 Hz | …" and the lines of its
// detail under it, in one column) read as rows: the gap between two rows is wider than any gap
// between the lines of one row (at 640 x 900 the dynamics rows stood 1-2 px apart, as close as
// their own lines), and no detail is drawn larger than its title (a DRY row's short detail
// stood larger than its title).
void expectMetricRowsApart (const std::vector<test::DrawnText>& texts)
{
    const auto isTitle = [] (const test::DrawnText& text)
    { return ! text.hidden && (text.text.startsWith ("DRY ") || text.text.startsWith ("WET ")) && text.text.contains (" Hz"); };
    const auto first = std::find_if (texts.begin(), texts.end(), isTitle);

    if (first == texts.end())
        return;

    // The panel's column: the texts that start where the titles start, from the first title down.
    std::vector<const test::DrawnText*> column;

    for (const auto& text : texts)
        if (! text.hidden && std::abs (text.box.getX() - first->box.getX()) < 3.0f && text.box.getY() >= first->box.getY() - 1.0f)
            column.push_back (&text);

    std::sort (column.begin(), column.end(), [] (auto* a, auto* b) { return a->box.getY() < b->box.getY(); });
    float widestInRow = 0.0f, narrowestBetweenRows = std::numeric_limits<float>::max(), titleHeight = 0.0f;

    for (size_t i = 0; i < column.size(); ++i)
    {
        const auto& line = *column[i];

        if (i > 0)
        {
            const auto gap = line.box.getY() - column[i - 1]->box.getBottom();

            if (isTitle (line))
                narrowestBetweenRows = juce::jmin (narrowestBetweenRows, gap);
            else
                widestInRow = juce::jmax (widestInRow, gap);
        }

        if (isTitle (line))
        {
            titleHeight = line.fontHeight;
        }
        else
        {
            EXPECT_LE (line.fontHeight, titleHeight + 0.01f) << line.text;
        }
    }

    if (narrowestBetweenRows < std::numeric_limits<float>::max())
    {
        EXPECT_GT (narrowestBetweenRows, widestInRow) << test::describeTexts (texts);
    }
}

// Each plot keeps an area of an eighteenth of the figure's height or more (at least 24 pixels; at
// 420 high a strip of 2 to 10 pixels was left before) with its curves in it, the spectrogram
// tracks a sixth of it together, and no text is cut or runs into another.
TEST_P (FigureAtEveryAllowedSizeTest, DrawsItsPlotsAndEveryTextApart)
{
    const auto [kindCase, size] = GetParam();
    const auto data = test::makeFilledFigureData (kindCase.kind);
    const auto painted = test::drawRecordingTexts (size.x, size.y, [&data, size = size] (juce::Graphics& g)
                                                   { R::paintFigure (g, data, true, size.x, size.y, false, false); });

    EXPECT_TRUE (test::textsReadable (painted.texts)) << test::describeTexts (painted.texts);
    expectMetricRowsApart (painted.texts);

    // The plot areas are read where no curve covers them.
    test::FilledFigureSources copies;
    const auto withoutCurves = R::renderImage (withoutSourceData (data, true, copies), true, size.x, size.y, false, false);
    const auto plots = measurePlotRows (withoutCurves);
    EXPECT_EQ ((int) plots.size(), kindCase.plots) << [&plots]
    {
        juce::String rows;

        for (const auto& p : plots)
            rows << p.getStart() << "-" << p.getEnd() << " ";

        return rows;
    }();

    for (const auto& rows : plots)
    {
        EXPECT_GE (rows.getLength(), juce::jmax (24, size.y / 18)) << "a plot " << rows.getLength() << " px high";
        EXPECT_GE (countDifferingRows (painted.image, withoutCurves, rows), rows.getLength() / 4) << "curves in the plot";
    }

    if (kindCase.tracks)
    {
        const auto withoutTracks = R::renderImage (withoutSourceData (data, false, copies), true, size.x, size.y, false, false);
        EXPECT_GE (countDifferingRows (painted.image, withoutTracks, { 0, size.y }), size.y / 6) << "spectrogram rows";
    }

    test::keepFigureArtefact (data, true, data.viewToken + "_" + juce::String (size.x) + "x" + juce::String (size.y),
                              size.x, size.y);
}

std::string nameCase (const ::testing::TestParamInfo<std::tuple<KindCase, juce::Point<int>>>& info)
{
    const auto& [kindCase, size] = info.param;
    return "kind" + std::to_string ((int) kindCase.kind) + "_" + std::to_string (size.x) + "x" + std::to_string (size.y);
}

INSTANTIATE_TEST_SUITE_P (KindsAndSizes, FigureAtEveryAllowedSizeTest,
                          ::testing::Combine (::testing::ValuesIn (kKindCases), ::testing::ValuesIn (kSizes)), nameCase);

//==============================================================================
// Every figure kind, the layer-fit figure in each of its modes.
struct TextKindCase
{
    FigureKind kind;
    const char* layerFitMode; // for the layer-fit figure
};

constexpr TextKindCase kTextKindCases[] = {
    { spectrumOverlayFigure, nullptr },       { transientEnvelopeFigure, nullptr },
    { groupDelayFigure, nullptr },            { spectrogramAbcFigure, nullptr },
    { reverbSpaceFigure, nullptr },           { dynamicsResponseFigure, nullptr },
    { layeringSpectrumFigure, nullptr },      { cstSpectrogramFigure, nullptr },
    { harmonicFusionFigure, nullptr },        { groupDelayComboFigure, nullptr },
    { reverbSpaceComboFigure, nullptr },      { dynamicsApparentDuckingFigure, nullptr },
    { spatialEnergyTerrainFigure, nullptr },  { spatialImpressionFigure, nullptr },
    { layerFitFusionFigure, "critical_band_terrain" }, { layerFitFusionFigure, "terrain" },
    { layerFitFusionFigure, "spatial_image" },         { layerFitFusionFigure, "critical_band_crystal" },
    { layerFitFusionFigure, "dodecahedron_crystal" },
};

// Every size a job may ask for: the small ones, a square, the default and the largest.
constexpr juce::Point<int> kTextSizes[] = { { 640, 420 },   { 1800, 420 }, { 1800, 600 }, { 640, 900 },
                                            { 1000, 1000 }, { 1800, 900 }, { 6000, 6000 } };

// A text's font height in the image's pixels: the recorder gives it in the units it was drawn in,
// which a figure drawn smaller or larger than its layout scales.
float pixelHeight (const test::DrawnText& text)
{
    return text.glyphs.empty() ? text.fontHeight
                               : text.fontHeight * std::sqrt (std::abs (text.glyphs.front().toImage.getDeterminant()));
}

class FigureTextAtEveryAllowedSizeTest : public ::testing::TestWithParam<std::tuple<TextKindCase, juce::Point<int>>>
{
};

// Every text of a figure, dark and light, is at least kMinimumFigureTextHeight pixels high and
// as wide as its face: a text that does not fit is broken onto lines or leaves out parts, never
// narrowed or made smaller (the legends' second metric lines stood 8 pixels high and narrowed at
// 640 x 420, the spectrograms' time axis 7 pixels high). None is cut or runs into another.
TEST_P (FigureTextAtEveryAllowedSizeTest, KeepsEveryTextAtTheFloorAndItsFace)
{
    const auto [kindCase, size] = GetParam();
    const auto data = kindCase.layerFitMode != nullptr ? test::makeFilledLayerFitFigureData (kindCase.layerFitMode, 3)
                                                       : test::makeFilledFigureData (kindCase.kind);

    for (const auto dark : { true, false })
    {
        SCOPED_TRACE (dark ? "dark" : "light");
        const auto painted = test::drawRecordingTexts (size.x, size.y, [&data, dark, size = size] (juce::Graphics& g)
                                                       { R::paintFigure (g, data, dark, size.x, size.y, false, false); });
        juce::StringArray faults;

        for (const auto& text : painted.texts)
            if (! text.hidden && (pixelHeight (text) < kMinimumFigureTextHeight - 0.01f || text.horizontalScale < 0.999f))
                faults.add ("\"" + text.text + "\" " + juce::String (pixelHeight (text), 1) + " px high, narrowed to "
                            + juce::String (text.horizontalScale, 2));

        EXPECT_TRUE (faults.isEmpty()) << faults.joinIntoString ("\n");
        EXPECT_TRUE (test::textsReadable (painted.texts)) << test::describeTexts (painted.texts);
    }
}

std::string nameTextCase (const ::testing::TestParamInfo<std::tuple<TextKindCase, juce::Point<int>>>& info)
{
    const auto& [kindCase, size] = info.param;
    return "kind" + std::to_string ((int) kindCase.kind) + (kindCase.layerFitMode != nullptr ? std::string ("_") + kindCase.layerFitMode : "")
           + "_" + std::to_string (size.x) + "x" + std::to_string (size.y);
}

INSTANTIATE_TEST_SUITE_P (KindsAndSizes, FigureTextAtEveryAllowedSizeTest,
                          ::testing::Combine (::testing::ValuesIn (kTextKindCases), ::testing::ValuesIn (kTextSizes)),
                          nameTextCase);
} // namespace
} // namespace orbantis::audio_doctor
