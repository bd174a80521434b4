// The PSR view's mirrored trace, drawn column by column into a picture: against the renderer's
// fill and stroke of the same polygon, and the rows a tick asks to repaint against what the next
// drawing changes.
#include "UiTestSupport.h"

#include "ui/MirroredTraceFill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace orbantis::test
{
namespace
{
// The PSR view keeps 400 points of each row's history.
constexpr int historyPoints = 400;

// A trace is filled column by column straight into the picture's pixels; it must look as the
// renderer's fill and 1-px stroke of the same polygon look, but for anti-aliased edges: smooth
// swells, steep jumps and peaks, a trace flat at zero (its outlines meet), more points than
// pixel columns, and a picture at twice the scale.
struct TraceCase
{
    const char* name;
    int width, height;
    float centre, scale;
    std::function<float (int k)> pointHeight;  // of point k, in logical pixels
};

void PrintTo (const TraceCase& traceCase, std::ostream* stream)
{
    *stream << traceCase.name;
}

const TraceCase traceCases[] {
    { "swelling", 460, 160, 90.6f, 1.0f, [] (int k) { return 30.0f + 20.0f * std::sin ((float) k * 0.05f); } },
    { "steepJumpsAndPeaks", 460, 160, 90.6f, 1.0f,
      [] (int k)
      {
          // Jumps approached at 0.3 per tick, as the fast value moves, and single-point spikes.
          const auto target = (k / 40) % 2 == 0 ? 8.0f : 60.0f;
          const auto since = (float) (k % 40);
          const auto from = target == 8.0f ? 60.0f : 8.0f;
          return (k % 57 == 0 ? 25.0f : 0.0f) + target + (from - target) * std::pow (0.7f, since);
      } },
    { "flatAtZeroThenRising", 460, 120, 40.25f, 1.0f, [] (int k) { return k < 200 ? 0.0f : 0.15f * (float) (k - 200); } },
    { "morePointsThanColumns", 150, 90, 45.5f, 1.0f, [] (int k) { return 12.0f + 10.0f * std::sin ((float) k * 0.37f) * std::sin ((float) k * 0.021f); } },
    { "twiceTheScale", 230, 80, 44.0f, 2.0f, [] (int k) { return 18.0f + 14.0f * std::sin ((float) k * 0.09f); } },
};

class MirroredTraceAgainstGraphics : public ::testing::TestWithParam<TraceCase>
{
};

// A panel with faint grid lines, as a row's floor.
juce::Image makeStripedFloor (int width, int height, juce::Colour panel)
{
    juce::Image floor (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    juce::Graphics g (floor);
    g.fillAll (panel);
    g.setColour (juce::Colour (0x1A1A1A24));

    for (int y = 3; y < height; y += 11)
        g.fillRect (0, y, width, 1);

    return floor;
}

// The trace of a case over `floor`, drawn in the case's colours.
MirroredTraceFill::Trace makeTrace (const TraceCase& c, int width, const float* heights, int count, const juce::Image& floor,
                                            MirroredTraceFill::Drawn& drawn)
{
    MirroredTraceFill::Trace trace;
    trace.heights = heights;
    trace.count = count;
    trace.length = (float) width;
    trace.centre = c.centre * c.scale;
    trace.lineWidth = c.scale;
    trace.fill = juce::Colour (0x4020C997);
    trace.line = juce::Colour (0xFF20C997);
    trace.floor = &floor;
    trace.drawn = &drawn;
    return trace;
}

TEST_P (MirroredTraceAgainstGraphics, LooksLikeAFillAndStrokeOfItsPolygon)
{
    const auto& c = GetParam();
    const int width = juce::roundToInt ((float) c.width * c.scale), height = juce::roundToInt ((float) c.height * c.scale);
    const juce::Colour panel (0xFFF4F1EA), colour (0xFF20C997);

    std::vector<float> heights;

    for (int k = 0; k < historyPoints; ++k)
        heights.push_back (c.pointHeight (k) * c.scale);

    const auto makeFloor = [&] { return makeStripedFloor (width, height, panel); };

    auto expected = makeFloor();
    {
        const auto count = (int) heights.size();
        const auto xOf = [&] (int k) { return (float) k * (float) width / (float) (count - 1); };
        const auto centre = c.centre * c.scale;
        juce::Path polygon;
        polygon.startNewSubPath (0.0f, centre - heights[0]);

        for (int k = 1; k < count; ++k)
            polygon.lineTo (xOf (k), centre - heights[(size_t) k]);

        for (int k = count - 1; k >= 0; --k)
            polygon.lineTo (xOf (k), centre + heights[(size_t) k]);

        polygon.closeSubPath();
        juce::Graphics g (expected);
        g.setColour (colour.withAlpha ((juce::uint8) 0x40));
        g.fillPath (polygon);
        g.setColour (colour);
        g.strokePath (polygon, juce::PathStrokeType (c.scale));
    }

    auto actual = makeFloor();
    MirroredTraceFill::Trace trace;
    trace.heights = heights.data();
    trace.count = (int) heights.size();
    trace.length = (float) width;
    trace.centre = c.centre * c.scale;
    trace.lineWidth = c.scale;
    trace.fill = colour.withAlpha ((juce::uint8) 0x40);
    trace.line = colour;
    MirroredTraceFill::draw (actual, 0, height, trace);

    int edgePixels = 0, drawn = 0, worst = 0;
    double sum = 0.0;

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto a = expected.getPixelAt (x, y), b = actual.getPixelAt (x, y);
            const auto difference = std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                                                std::abs ((int) a.getBlue() - (int) b.getBlue()) });
            sum += difference;
            edgePixels += difference > 12 ? 1 : 0;
            drawn += a != panel ? 1 : 0;
            worst = std::max (worst, difference);
        }
    }

    const auto pixels = width * height;
    saveArtefact (expected, juce::String ("psr_trace_") + c.name + "_graphics");
    saveArtefact (actual, juce::String ("psr_trace_") + c.name + "_columns");
    EXPECT_GT (drawn, pixels / 5);
    EXPECT_LT (sum / pixels, 1.0);
    EXPECT_LT (edgePixels, pixels / 50) << "worst " << worst;
    EXPECT_LE (worst, 128);
}

// A tick asks to repaint what the next drawing will write, worked out without drawing: the
// trace scrolls by a point per tick over the picture of the last drawing, and every pixel the
// drawing changes, and every row it says it wrote, lies in the rows asked for (but for columns
// whose points stand still, which ask for nothing).
TEST_P (MirroredTraceAgainstGraphics, RowsToWriteHoldWhatTheNextDrawingChanges)
{
    const auto& c = GetParam();
    const int width = juce::roundToInt ((float) c.width * c.scale), height = juce::roundToInt ((float) c.height * c.scale);
    const auto floor = makeStripedFloor (width, height, juce::Colour (0xFFF4F1EA));
    auto picture = floor.createCopy();
    std::vector<float> heights ((size_t) historyPoints);
    MirroredTraceFill::Drawn drawn;
    const auto trace = makeTrace (c, width, heights.data(), (int) heights.size(), floor, drawn);
    const auto rowStart = 2, rowEnd = height - 1;
    std::vector<std::array<int, 4>> asked;
    int outside = 0, askedPixels = 0, writtenPixels = 0, firstOutside = -1;

    for (int tick = 0; tick < 60; ++tick)
    {
        for (size_t k = 0; k < heights.size(); ++k)
            heights[k] = c.pointHeight ((int) k + tick) * c.scale;

        MirroredTraceFill::findRowsToWrite (trace, width, rowStart, rowEnd, asked);
        const auto before = picture.createCopy();
        MirroredTraceFill::draw (picture, rowStart, rowEnd, trace);
        ASSERT_EQ (asked.size(), drawn.written.size());

        const auto inAsked = [&] (int x, int y)
        {
            const auto& rows = asked[(size_t) x];
            return (y >= rows[0] && y < rows[1]) || (y >= rows[2] && y < rows[3]);
        };

        for (int x = 0; x < width; ++x)
        {
            const auto& rows = drawn.written[(size_t) x];

            for (int y = 0; y < height; ++y)
            {
                const auto written = (y >= rows[0] && y < rows[1]) || (y >= rows[2] && y < rows[3]);
                const auto changed = picture.getPixelAt (x, y) != before.getPixelAt (x, y);
                const auto missed = (written || changed) && ! inAsked (x, y);
                outside += missed ? 1 : 0;
                firstOutside = missed && firstOutside < 0 ? tick : firstOutside;
                askedPixels += inAsked (x, y) ? 1 : 0;
                writtenPixels += written ? 1 : 0;
            }
        }
    }

    EXPECT_EQ (outside, 0) << "first at tick " << firstOutside;
    EXPECT_GT (writtenPixels, 0);
    EXPECT_LE (askedPixels, writtenPixels + writtenPixels / 4) << "asked for much more than was written";
}

// A drawing takes the columns its forecast worked out only for the very points it draws: one
// that follows a forecast of its points, one after a forecast of other points (a tick's, when
// the picture was drawn again since) and one with no forecast leave the same pixels, tick by tick.
TEST_P (MirroredTraceAgainstGraphics, ADrawingTakesOnlyTheColumnsForecastForItsPoints)
{
    const auto& c = GetParam();
    const int width = juce::roundToInt ((float) c.width * c.scale), height = juce::roundToInt ((float) c.height * c.scale);
    const auto floor = makeStripedFloor (width, height, juce::Colour (0xFFF4F1EA));
    const auto pointsAt = [&] (int tick)
    {
        std::vector<float> heights ((size_t) historyPoints);

        for (size_t k = 0; k < heights.size(); ++k)
            heights[k] = c.pointHeight ((int) k + 3 * tick) * c.scale;

        return heights;
    };

    enum Forecast { ofItsPoints, ofOtherPoints, none };
    struct Drawing
    {
        juce::Image picture;
        MirroredTraceFill::Drawn drawn;
    };
    std::array<Drawing, 3> drawings { Drawing { floor.createCopy(), {} }, Drawing { floor.createCopy(), {} }, Drawing { floor.createCopy(), {} } };
    std::vector<std::array<int, 4>> asked;
    int firstDifference = -1;

    for (int tick = 0; tick < 24 && firstDifference < 0; ++tick)
    {
        auto points = pointsAt (tick);
        const auto otherPoints = pointsAt (tick + 1 + tick % 2);

        for (size_t d = 0; d < drawings.size(); ++d)
        {
            auto trace = makeTrace (c, width, points.data(), (int) points.size(), floor, drawings[d].drawn);

            if (d != none)
            {
                trace.heights = d == ofItsPoints ? points.data() : otherPoints.data();
                MirroredTraceFill::findRowsToWrite (trace, width, 0, height, asked);
            }

            trace.heights = points.data();
            MirroredTraceFill::draw (drawings[d].picture, 0, height, trace);
        }

        for (const auto d : { ofItsPoints, ofOtherPoints })
            if (countDifferingPixels (drawings[(size_t) d].picture, drawings[none].picture, 1) != 0 && firstDifference < 0)
                firstDifference = tick;
    }

    EXPECT_EQ (firstDifference, -1);
}

INSTANTIATE_TEST_SUITE_P (Traces, MirroredTraceAgainstGraphics, ::testing::ValuesIn (traceCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
} // namespace orbantis::test
