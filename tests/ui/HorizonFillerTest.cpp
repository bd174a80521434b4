// HorizonFiller against the framework's renderer: the same layers drawn back to front with
// Graphics (fills, then the line over each) must give the same picture but for anti-aliased
// edges, whatever the layers' order on screen, their bottoms, gaps and slopes.
#include "ui/HorizonFiller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace orbantis
{
namespace
{
// Hand-made scenes, each a list of layers ordered front to back, are drawn by two routes: one
// paints them in reverse order with Graphics, the other hands them to the filler in the order
// given. Both start from the same floor picture, so the results can be compared pixel by pixel.
// The parameterised test allows tolerances between the routes; the column tests hold the filler's
// output to its own whole renders or to colours worked out in the test, and demand exact equality.
// In each frame the filler is reset, then given layers, edges and fills, and only then rendered.
constexpr int kWidth = 120, kHeight = 90;
const juce::Colour kFloor (0xFFEEEEE4);

// The points of an edge run from left to right. A bottom edge needs as many points as the top,
// since both are indexed together, and the top must not be empty because its first and last points
// give the layer's extent.
struct Layer
{
    std::vector<juce::Point<float>> top, bottom;  // no bottom: down to the picture's bottom
    std::vector<juce::Colour> colours;            // one per segment of the top; transparent: a gap
    juce::Colour line;
    // At zero the layer gets no line, only its fills.
    float lineWidth = 0.0f;
};

// The scene is a function, so each call builds fresh layers that a test may alter without touching
// the next one's.
struct FillerCase
{
    const char* name;
    std::function<std::vector<Layer>()> layersFrontFirst;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo (const FillerCase& fillerCase, std::ostream* stream)
{
    *stream << fillerCase.name;
}

std::vector<juce::Point<float>> polyline (std::initializer_list<juce::Point<float>> points)
{
    return points;
}

// The slanting line makes the floor differ from row to row, so floor pixels copied from the wrong
// place would show up in the comparison.
juce::Image makeFloor()
{
    juce::Image floor (juce::Image::RGB, kWidth, kHeight, false, juce::SoftwareImageType());
    juce::Graphics g (floor);
    g.fillAll (kFloor);
    g.setColour (juce::Colours::darkgrey);
    g.drawLine (0.0f, 70.5f, (float) kWidth, 60.0f, 1.0f);
    return floor;
}

// The reference: each layer's segments as filled quadrilaterals (or areas down to the bottom),
// back to front, each followed by its line.
juce::Image drawWithGraphics (const std::vector<Layer>& layers)
{
    auto image = makeFloor();
    juce::Graphics g (image);

    // The list is front first, so walking it in reverse lets nearer layers paint over farther
    // ones.
    for (auto layer = layers.rbegin(); layer != layers.rend(); ++layer)
    {
        for (size_t k = 0; k + 1 < layer->top.size(); ++k)
        {
            // A gap leaves whatever lies behind it visible; the layer's line still runs across it.
            if (layer->colours[k].isTransparent())
                continue;

            juce::Path segment;
            segment.startNewSubPath (layer->top[k]);
            segment.lineTo (layer->top[k + 1]);

            if (layer->bottom.empty())
            {
                // The closing side lies two pixels below the picture, so no edge of it shows in
                // the last row.
                segment.lineTo (layer->top[k + 1].x, (float) kHeight + 2.0f);
                segment.lineTo (layer->top[k].x, (float) kHeight + 2.0f);
            }
            else
            {
                // The bottom is walked backwards, from k + 1 to k, so that the outline goes round
                // the quadrilateral without crossing itself.
                segment.lineTo (layer->bottom[k + 1]);
                segment.lineTo (layer->bottom[k]);
            }

            segment.closeSubPath();
            g.setColour (layer->colours[k]);
            g.fillPath (segment);
        }

        if (layer->lineWidth > 0.0f)
        {
            // One path for the whole top edge: the line colours are translucent, and separate
            // strokes per segment would blend twice where they overlap at the joints.
            juce::Path line;
            line.startNewSubPath (layer->top.front());

            for (size_t k = 1; k < layer->top.size(); ++k)
                line.lineTo (layer->top[k]);

            g.setColour (layer->line);
            g.strokePath (line, juce::PathStrokeType (layer->lineWidth));
        }
    }

    return image;
}

void addLayers (HorizonFiller& filler, const std::vector<Layer>& layers, juce::Range<int> columns = { 0, kWidth })
{
    // The reset starts a new frame, and must come before the layers; a caller that keeps the same
    // filler can then ask what changed since the frame before.
    filler.reset (kWidth, kHeight, columns);

    for (const auto& layer : layers)
    {
        // The returned index ties the edges and fills below to this layer. The third argument says
        // whether a bottom edge will follow.
        const auto index = filler.addLayer (layer.top.front().x, layer.top.back().x, ! layer.bottom.empty(), layer.line, layer.lineWidth);
        filler.setTopEdge (index, layer.top.data(), (int) layer.top.size());

        if (! layer.bottom.empty())
            filler.setBottomEdge (index, layer.bottom.data(), (int) layer.bottom.size());

        // The count is that of the points; the colours number one fewer, one for each segment
        // between them.
        filler.setColoursBySegment (index, layer.top.data(), (int) layer.top.size(), layer.colours.data());
    }
}

juce::Image drawWithFiller (const std::vector<Layer>& layers)
{
    HorizonFiller filler;
    addLayers (filler, layers);

    const auto floor = makeFloor();
    // The target is created uncleared, so the comparisons rely on render writing every pixel, the
    // floor's included.
    juce::Image image (juce::Image::RGB, kWidth, kHeight, false, juce::SoftwareImageType());
    filler.render (floor, image);
    return image;
}

// The column tests pick scenes 0, 1 and 2 by index and alter given layers and points of scene 0,
// so reordering the scenes or reshaping that one changes what those tests check.
const FillerCase fillerCases[] {
    { "ridgesWithLinesHidingOneAnother",
      []
      {
          // A smaller base puts a ridge higher on screen. The front one peaks at y 50, above the
          // feet of the next at y 66, and so covers part of its fill.
          const auto ridge = [] (float lift, float base, juce::Colour fill, juce::Colour line)
          {
              Layer layer;
              layer.top = polyline ({ { 8.5f + lift, base }, { 30.0f + lift, base - 30.0f }, { 52.0f + lift, base - 4.0f },
                                      { 80.0f + lift, base - 12.0f }, { 104.3f + lift, base - 1.0f } });
              layer.colours.assign (layer.top.size() - 1, fill);
              layer.line = line;
              layer.lineWidth = 1.1f;
              return layer;
          };

          return std::vector<Layer> { ridge (0.0f, 80.0f, juce::Colour (0xFFB8C4D6), juce::Colour (0xC0203040)),
                                      ridge (6.0f, 66.0f, juce::Colour (0xFF9FB2CF), juce::Colour (0x9A203040)),
                                      ridge (12.0f, 52.0f, juce::Colour (0xFF8AA0C4), juce::Colour (0x70203040)) };
      } },
    { "stripsOfASurfaceWithGaps",
      []
      {
          // Rows of a height field in perspective; strip r lies between rows r and r + 1.
          const auto row = [] (int r)
          {
              std::vector<juce::Point<float>> points;

              for (int c = 0; c <= 6; ++c)
                  points.push_back ({ 10.0f + 16.5f * (float) c + 0.6f * (float) r,
                                      78.0f - 4.3f * (float) r - 9.0f * std::sin (0.5f * (float) c + 0.3f * (float) r) });

              return points;
          };

          std::vector<Layer> strips;

          // Twelve strips use thirteen rows, and neighbours share a row as their common edge. From
          // row to row a point rises 4.3 px, give or take at most 2.7 from the sine, so a strip's
          // top stays above its bottom at every point.
          for (int r = 0; r < 12; ++r)
          {
              Layer layer;
              layer.bottom = row (r);
              layer.top = row (r + 1);

              // The gaps run diagonally: strip 0 has them at c = 0 and 5, strip 1 at c = 4, strip
              // 2 at c = 3.
              for (int c = 0; c < 6; ++c)
                  layer.colours.push_back ((c + r) % 5 == 0 ? juce::Colours::transparentBlack
                                                            : juce::Colour::fromHSV ((float) c / 7.0f, 0.5f, 0.9f, 1.0f));

              strips.push_back (std::move (layer));
          }

          return strips;
      } },
    { "aSteepPeakAndABandTurnedOver",
      []
      {
          Layer peak;
          // The peak rises 72 px within 0.9 px of width. Its tip at x 56.1 falls between the pixel
          // centres 55.5 and 56.5, where the edge is only at y 54 and y 38, so heights taken at
          // the centres alone would miss it.
          peak.top = polyline ({ { 20.0f, 80.0f }, { 55.2f, 78.0f }, { 56.1f, 6.0f }, { 57.0f, 78.0f }, { 100.0f, 80.0f } });
          peak.colours.assign (peak.top.size() - 1, juce::Colour (0xFFD0DCEC));
          peak.line = juce::Colour (0xE0306090);
          peak.lineWidth = 1.05f;

          Layer turned;  // its top edge below its bottom edge
          turned.top = polyline ({ { 5.0f, 40.0f }, { 60.0f, 44.5f }, { 115.0f, 40.0f } });
          turned.bottom = polyline ({ { 5.0f, 30.0f }, { 60.0f, 27.5f }, { 115.0f, 30.0f } });
          turned.colours.assign (2, juce::Colour (0xFF7A9A5A));
          return std::vector<Layer> { peak, turned };
      } },
    { "levelEdgesBetweenRows",
      []
      {
          // Edges level across every column, at heights between pixel rows: a band, and a
          // ridge with a line behind it that rises only at its ends.
          Layer band;
          // Rows 50 and 61 are each covered by 0.7 of a pixel along the whole band, so an error in
          // partial coverage would repeat across the width.
          band.top = polyline ({ { 4.0f, 50.3f }, { 116.0f, 50.3f } });
          band.bottom = polyline ({ { 4.0f, 61.7f }, { 116.0f, 61.7f } });
          band.colours.assign (1, juce::Colour (0xFF5A7A9A));

          Layer ridge;
          // The level stretch covers 0.4 of row 30, and the flanks run down behind the band, which
          // has to hide the line there.
          ridge.top = polyline ({ { 10.0f, 70.0f }, { 20.0f, 30.6f }, { 100.0f, 30.6f }, { 110.0f, 70.0f } });
          ridge.colours.assign (3, juce::Colour (0xFFC8D4E4));
          ridge.line = juce::Colour (0xD0304050);
          ridge.lineWidth = 1.1f;
          return std::vector<Layer> { band, ridge };
      } },
};

class HorizonFillerAgainstGraphics : public ::testing::TestWithParam<FillerCase>
{
};

TEST_P (HorizonFillerAgainstGraphics, GivesTheSamePictureButForAntiAliasedEdges)
{
    const auto layers = GetParam().layersFrontFirst();
    const auto expected = drawWithGraphics (layers);
    const auto actual = drawWithFiller (layers);

    int edgePixels = 0, drawn = 0;
    double sum = 0.0;

    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            const auto a = expected.getPixelAt (x, y), b = actual.getPixelAt (x, y);
            // The difference of two pixels is that of their most different channel.
            const auto difference = std::max ({ std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                                                std::abs ((int) a.getBlue() - (int) b.getBlue()) });
            sum += difference;
            edgePixels += difference > 12 ? 1 : 0;
            drawn += a != kFloor ? 1 : 0;
            // No single pixel, even on an edge, may be further off than about half the channel
            // range.
            ASSERT_LE (difference, 128) << x << ", " << y;
        }
    }

    // At least a fifth of the picture must differ from the plain floor, so two nearly empty
    // pictures cannot pass as equal.
    EXPECT_GT (drawn, kWidth * kHeight / 5);
    EXPECT_LT (sum / (kWidth * kHeight), 1.0);
    // Pixels more than 12 levels apart count as edges, and fewer than 324 of the 10800 may be.
    EXPECT_LT (edgePixels, kWidth * kHeight * 3 / 100);
}

// A render of some columns only draws them as a whole render would and leaves the others as the
// target held them, whatever the layers drew there before; so does a frame whose layers were set
// up for those columns alone.
TEST (HorizonFillerColumns, ARenderOfSomeColumnsDrawsThemAsAWholeRender)
{
    bool setUpForTheColumns = false;

    const auto render = [&setUpForTheColumns] (const std::vector<Layer>& layers, juce::Image& target, int firstColumn, int endColumn)
    {
        HorizonFiller filler;
        // With the flag set, the layers are set up only for the columns about to be rendered. A
        // start of -10 is clamped to 0 here and in the render call.
        addLayers (filler, layers, setUpForTheColumns ? juce::Range<int> (std::max (firstColumn, 0), std::max (endColumn, 0)) : juce::Range<int> (0, kWidth));
        filler.render (makeFloor(), target, std::max (firstColumn, 0), endColumn);
    };

    const auto before = fillerCases[0].layersFrontFirst();
    const auto after = fillerCases[1].layersFrontFirst();

    // The spans take in both borders, the middle, an empty span that must change nothing, and one
    // that starts left of the picture.
    for (const auto& [firstColumn, endColumn, setUp] : { std::tuple { 0, kWidth, false }, { 0, 1, false }, { 37, 64, false }, { kWidth - 5, kWidth, false },
                                                         { 50, 50, false }, { -10, 20, false }, { 0, 1, true }, { 37, 64, true }, { kWidth - 5, kWidth, true } })
    {
        setUpForTheColumns = setUp;

        juce::Image expected (juce::Image::RGB, kWidth, kHeight, false, juce::SoftwareImageType());
        render (after, expected, 0, kWidth);
        juce::Image actual (juce::Image::RGB, kWidth, kHeight, false, juce::SoftwareImageType());
        render (before, actual, 0, kWidth);
        // A juce::Image shares its pixels when copied plainly, so only a real copy keeps the
        // earlier picture through the next render.
        const auto earlier = actual.createCopy();
        render (after, actual, firstColumn, endColumn);

        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ (actual.getPixelAt (x, y), (x >= firstColumn && x < endColumn ? expected : earlier).getPixelAt (x, y))
                    << firstColumn << " .. " << endColumn << (setUp ? " (set up there alone)" : "") << " at " << x << ", " << y;
    }
}

// The columns a frame's layers changed since the last frame: rendering only them over the last
// frame's picture gives the new frame's picture exactly, and a change to part of one layer
// leaves the rest of the width out.
TEST (HorizonFillerColumns, OnlyTheColumnsWhereTheLayersChangedNeedRenderingAgain)
{
    struct Change
    {
        const char* name;
        std::function<void (std::vector<Layer>&)> apply;
        int mostColumns;  // how many columns the span may hold at most
    };

    // The limits follow from the points next to the change: moving the last point of the rear
    // ridge affects x 92 to 116.3, about 25 columns, so 30 are allowed. A limit of kWidth leaves
    // the span free.
    const Change changes[] {
        { "nothing", [] (std::vector<Layer>&) {}, 0 },
        { "one point of the ridge behind", [] (std::vector<Layer>& layers) { layers[2].top[4].y -= 6.0f; }, 30 },
        { "one point moved by a hair", [] (std::vector<Layer>& layers) { layers[0].top[1].y += 1.0e-4f; }, 50 },
        { "the fill of one segment", [] (std::vector<Layer>& layers) { layers[1].colours[2] = juce::Colours::orange; }, 30 },
        { "a line's colour", [] (std::vector<Layer>& layers) { layers[1].line = layers[1].line.withAlpha (0.3f); }, kWidth },
        { "a layer added behind", [] (std::vector<Layer>& layers) { layers.push_back (fillerCases[2].layersFrontFirst()[1]); }, kWidth },
        { "the layer behind left out", [] (std::vector<Layer>& layers) { layers.pop_back(); }, kWidth },
        { "strips instead of ridges", [] (std::vector<Layer>& layers) { layers = fillerCases[1].layersFrontFirst(); }, kWidth },
    };

    const auto floor = makeFloor();

    for (const auto& change : changes)
    {
        const auto before = fillerCases[0].layersFrontFirst();
        auto after = before;
        change.apply (after);

        // Both frames go through this one filler, because it compares the new layers with those it
        // held before.
        HorizonFiller filler;
        addLayers (filler, before);
        juce::Image picture (juce::Image::RGB, kWidth, kHeight, false, juce::SoftwareImageType());
        filler.render (floor, picture);

        addLayers (filler, after);
        // Asked once all the new layers are in place, so that the span takes in every one of them.
        const auto changed = filler.getColumnsChangedSinceLastFrame();
        filler.render (floor, picture, changed.getStart(), changed.getEnd());
        const auto expected = drawWithFiller (after);

        // Without this limit, a span that always held the whole width would pass the pixel check
        // too.
        EXPECT_LE (changed.getLength(), change.mostColumns) << change.name;

        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ (picture.getPixelAt (x, y), expected.getPixelAt (x, y)) << change.name << " at " << x << ", " << y;
    }

    // A frame of another size starts over.
    HorizonFiller filler;
    addLayers (filler, fillerCases[0].layersFrontFirst());
    // Only the width grows, by one, and no layer is added; still the whole new width, 0 to 121,
    // must count as changed.
    filler.reset (kWidth + 1, kHeight);
    EXPECT_EQ (filler.getColumnsChangedSinceLastFrame(), juce::Range<int> (0, kWidth + 1));
}

// Each pixel column takes the fill of the segment under its centre, with segment ends on, just
// before and just after the centres, whether the fills come as colours or as ARGB.
TEST (HorizonFillerColumns, EachColumnTakesTheFillOfTheSegmentUnderItsCentre)
{
    // The edge lies above the picture, so fills reach every row and no top edge shows. Column 20
    // has its centre at 20.5, where the segment from 20.5 to 20.51 begins, and must take that
    // sliver's fill.
    const std::vector<juce::Point<float>> top { { 2.0f, -1.0f },  { 10.5f, -1.0f }, { 20.49f, -1.0f }, { 20.5f, -1.0f }, { 20.51f, -1.0f },
                                                { 33.0f, -1.0f }, { 40.5f, -1.0f }, { 40.5f, -1.0f },   { 71.2f, -1.0f }, { 118.0f, -1.0f } };
    std::vector<juce::Colour> colours;

    for (size_t k = 0; k + 1 < top.size(); ++k)
        colours.push_back (k == 6 ? juce::Colours::transparentBlack : juce::Colour::fromHSV ((float) k / 10.0f, 0.8f, 0.9f, 1.0f));

    std::vector<juce::uint32> argb;

    for (const auto& colour : colours)
        argb.push_back (colour.getARGB());

    const auto floor = makeFloor();

    for (const bool asArgb : { false, true })
    {
        HorizonFiller filler;
        filler.reset (kWidth, kHeight);
        const auto layer = filler.addLayer (top.front().x, top.back().x, false);
        filler.setTopEdge (layer, top.data(), (int) top.size());

        if (asArgb)
            filler.setArgbBySegment (layer, top.data(), (int) top.size(), argb.data());
        else
            filler.setColoursBySegment (layer, top.data(), (int) top.size(), colours.data());

        juce::Image picture (juce::Image::RGB, kWidth, kHeight, false, juce::SoftwareImageType());
        filler.render (floor, picture);

        for (int x = 2; x < 118; ++x)
        {
            size_t segment = 0;

            // A segment owns its left end but not its right: at centre 40.5 the search passes both
            // points there and stops at segment 7. The size check keeps it from running past the
            // last segment.
            while (segment + 2 < top.size() && top[segment + 1].x <= (float) x + 0.5f)
                ++segment;

            const auto expected = colours[segment].isTransparent() ? floor.getPixelAt (x, kHeight / 2) : colours[segment];
            ASSERT_EQ (picture.getPixelAt (x, kHeight / 2), expected) << "column " << x << (asArgb ? " (ARGB)" : "");
        }
    }
}

// The case names become part of the test names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P (Layers, HorizonFillerAgainstGraphics, ::testing::ValuesIn (fillerCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
} // namespace orbantis
