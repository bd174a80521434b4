// The PSR view: what it takes from the processor's PSR slots, its rows and their history, and
// how a recording shows in its trace.
#include "LevelMeterTestSupport.h"
#include "UiTestSupport.h"
#include "support/DirtyRegionPainter.h"

#include "ui/MeterModule.h"
#include "ui/PsrMeterComponent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace orbantis::test
{
namespace
{
class PsrMeterTest : public PaintingTest
{
protected:
    void SetUp() override
    {
        PaintingTest::SetUp();
        view.setSize (kDefaultCardContentWidth, getMeterCardStyle (MeterModule::psr).defaultContentHeight);
    }

    // Publishes rows as the processor does: the slots first, then the count (release).
    void publish (std::vector<std::pair<int, float>> rows)
    {
        for (size_t i = 0; i < rows.size(); ++i)
        {
            processor->psrChannelIndex[i].store (rows[i].first);
            processor->psrDb[i].store (rows[i].second);
        }

        processor->psrChannelCount.store ((std::int32_t) rows.size(), std::memory_order_release);
    }

    void tick (int count)
    {
        for (int i = 0; i < count; ++i)
            view.timerCallback();
    }

    std::unique_ptr<ORBANTISAudioProcessor> processor = makePreparedProcessor();
    PsrMeterComponent view { *processor };
};

TEST_F (PsrMeterTest, ValuesAreSanitisedAndClamped)
{
    const ScopedShowing showing (view);
    const struct { float published, raw; } cases[] = {
        { std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { std::numeric_limits<float>::infinity(), 0.0f },
        { 35.0f, 30.0f },
        { -4.0f, 0.0f },
        { 12.5f, 12.5f },
    };

    for (const auto& c : cases)
    {
        publish ({ { 0, c.published } });
        tick (1);
        EXPECT_EQ (view.getChannelState (0).rawDb, c.raw) << c.published;
    }
}

TEST_F (PsrMeterTest, ReadoutWaitsForTheSlowValueAndMovesInSteps)
{
    const ScopedShowing showing (view);
    publish ({ { 0, 2.0f } });
    tick (1);
    EXPECT_EQ (view.getRowReadout (0), "---") << "slow value 0.08 dB";

    publish ({ { 0, 10.0f } });
    tick (300);
    const auto shown = view.getChannelState (0).shownDb;
    EXPECT_NEAR (shown, 10.0f, 0.3f);
    EXPECT_EQ (view.getRowReadout (0), juce::String (shown, 1) + " dB");

    publish ({ { 0, shown + 0.25f } });
    tick (300);
    EXPECT_EQ (view.getChannelState (0).shownDb, shown) << "a move of 0.3 dB or less is not shown";

    publish ({ { 0, shown + 1.0f } });
    tick (300);
    EXPECT_NEAR (view.getChannelState (0).shownDb, shown + 1.0f, 0.3f);
}

TEST_F (PsrMeterTest, AfterAProgrammeTheReadoutsShowDashesOnceTheInputWasSilentForAWindow)
{
    const ScopedShowing showing (view);
    publish ({ { 0, 8.0f }, { 1, 12.0f } });
    tick (300);

    // Silence: the processor can measure nothing and publishes 0. A pause shorter than the
    // window keeps a value; a whole window of it shows what the rows show before any audio.
    publish ({ { 0, 0.0f }, { 1, 0.0f } });
    tick (50);
    EXPECT_NE (view.getRowReadout (0), "---");
    EXPECT_NE (view.getRowReadout (1), "---");

    tick (PsrMeterComponent::silentTicksBeforeReset - 50);
    EXPECT_EQ (view.getRowReadout (0), "---");
    EXPECT_EQ (view.getRowReadout (1), "---");

    publish ({ { 0, 8.0f }, { 1, 12.0f } });
    tick (100);
    EXPECT_NE (view.getRowReadout (0), "---") << "the next programme shows again";
}

TEST_F (PsrMeterTest, RowsAreLabelledByTheirInputs)
{
    const ScopedShowing showing (view);
    const struct { std::vector<int> sources; std::vector<const char*> labels; } cases[] = {
        { { 0 }, { "MONO" } },
        { { 2 }, { "CH3" } },
        { { 0, 1 }, { "L", "R" } },
        { { 0, 2 }, { "CH1", "CH3" } },
        { { 1, 2, 5 }, { "CH2", "CH3", "CH6" } },
        { {}, { "CH1" } },  // no slot in use still shows one row
    };

    for (const auto& c : cases)
    {
        std::vector<std::pair<int, float>> rows;

        for (const auto source : c.sources)
            rows.emplace_back (source, 6.0f);

        if (rows.empty())
            processor->psrChannelIndex[0].store (-1);

        publish (rows);
        tick (1);
        ASSERT_EQ (view.getChannelCount(), (int) c.labels.size());

        for (size_t row = 0; row < c.labels.size(); ++row)
            EXPECT_EQ (view.getRowLabel ((int) row), c.labels[row]) << row;
    }
}

TEST_F (PsrMeterTest, HistoryBelongsToTheInputOfItsRow)
{
    const ScopedShowing showing (view);
    const auto filledSlots = [this] (int row)
    {
        const auto& history = view.getChannelState (row).history;
        return (int) std::count_if (history.begin(), history.end(), [] (float v) { return v > 0.0f; });
    };

    publish ({ { 0, 10.0f }, { 1, 12.0f } });
    tick (50);
    EXPECT_EQ (filledSlots (0), 50);
    EXPECT_EQ (filledSlots (1), 50);

    // Routing row 1 to another input clears row 1 only.
    publish ({ { 0, 10.0f }, { 3, 12.0f } });
    tick (1);
    EXPECT_EQ (filledSlots (0), 51);
    EXPECT_EQ (filledSlots (1), 1);
    EXPECT_EQ (view.getChannelState (1).shownDb, view.getChannelState (1).slowDb);

    // Shrinking to one row and growing back with the same input brings row 1's history back.
    tick (20);
    publish ({ { 0, 10.0f } });
    tick (30);
    publish ({ { 0, 10.0f }, { 3, 12.0f } });
    tick (1);
    EXPECT_EQ (filledSlots (1), 22);
    EXPECT_EQ (filledSlots (0), 102);
}

TEST_F (PsrMeterTest, HiddenOrDraggingViewsDoLessWork)
{
    publish ({ { 0, 10.0f } });
    tick (4);
    EXPECT_EQ (view.getHistoryWriteIndex(), 0) << "not showing";

    const ScopedShowing showing (view);
    const ScopedMouseButtonHeld held;
    tick (8);
    EXPECT_EQ (view.getHistoryWriteIndex(), 4);
}

TEST_F (PsrMeterTest, ThresholdIsClamped)
{
    view.setDangerThresholdDb (2.0f);
    EXPECT_EQ (view.getDangerThresholdDb(), 4.0f);
    view.setDangerThresholdDb (20.0f);
    EXPECT_EQ (view.getDangerThresholdDb(), 14.0f);
}

TEST_F (PsrMeterTest, RecordingStretchShowsBetweenTwoMarkers)
{
    const ScopedShowing showing (view);
    publish ({ { 0, 10.0f } });
    tick (100);
    processor->recorder.recording.store (true);
    tick (100);
    processor->recorder.recording.store (false);
    tick (100);

    const auto image = paintComponent (view);
    saveArtefact (image, "psr_recording_stretch");

    // Slots 0..299 are written; the oldest shown slot is 300, so the recording spans
    // k = 200 .. 299 of the 400 positions.
    const auto layout = PsrMeterComponent::getLayout (view.getHeight(), 1);
    const auto xOf = [this] (int k) { return (float) k * (float) view.getWidth() / 399.0f; };
    const auto markerY = (int) (layout.rowTop (0) + layout.rowHeight * 0.5f - layout.rowHeight * 0.45f);
    // The view paints over its panel colour (a light paper): a marker's pixels, shared between
    // two columns, show well below its brightness.
    const auto isDark = [] (juce::Colour c) { return c.getAlpha() > 0x80 && c.getBrightness() < 0.6f; };

    for (const auto k : { 200, 300 })
    {
        bool dark = false;

        for (int x = (int) xOf (k) - 1; x <= (int) xOf (k) + 1; ++x)
            dark = dark || isDark (image.getPixelAt (x, markerY));

        EXPECT_TRUE (dark) << "marker at k = " << k;
    }

    EXPECT_FALSE (isDark (image.getPixelAt ((int) xOf (250), markerY))) << "no marker inside the stretch";

    const auto centre = layout.rowCentre (0);
    const auto amplitude = layout.rowHeight / 2.0f - 1.0f;
    const auto insideTrace = (int) (centre - 0.25f * amplitude);
    EXPECT_TRUE (coloursMatch (image.getPixelAt ((int) xOf (250), insideTrace), PsrMeterComponent::recRed, 4)) << "recorded";
    EXPECT_FALSE (coloursMatch (image.getPixelAt ((int) xOf (150), insideTrace), PsrMeterComponent::recRed, 40)) << "not recorded";
}

// Each tick changes only the frame's pixels near the outlines: after many ticks, painted one by
// one, the frame must be the one drawn afresh, for steady, jumping and silent rows.
TEST_F (PsrMeterTest, FramesDrawnTickByTickMatchAFreshFrame)
{
    const ScopedShowing showing (view);

    for (int i = 0; i < 160; ++i)
    {
        const auto t = (float) i;
        publish ({ { 0, 9.0f + 6.0f * std::sin (t * 0.11f) + ((i / 23) % 2 == 0 ? 0.0f : 8.0f) }, { 1, i < 60 ? 0.0f : 14.0f - (float) (i % 31) * 0.4f } });
        tick (1);
        paintComponent (view);
    }

    const auto tickByTick = paintComponent (view);
    view.refreshAppearance();
    const auto fresh = paintComponent (view);
    int differing = 0;

    // The header's picture is made again on the next tick: the rows below it are compared.
    for (int y = (int) PsrMeterComponent::getLayout (view.getHeight(), 2).bodyTop; y < fresh.getHeight(); ++y)
        for (int x = 0; x < fresh.getWidth(); ++x)
            differing += tickByTick.getPixelAt (x, y) != fresh.getPixelAt (x, y) ? 1 : 0;

    EXPECT_EQ (differing, 0);
}

// A window paints only what the view asked to repaint: after each tick that must show what a
// paint of the whole view shows, to the pixel, for jumping, swelling and silent rows; a trace
// that stands still asks for nothing.
TEST_F (PsrMeterTest, FramesRepaintWhatTheTracesChangedAndNothingElse)
{
    view.setVisible (true);
    DirtyRegionPainter window (view);
    window.invalidateAll();

    for (int frame = 1; frame <= 240; ++frame)
    {
        const auto t = (float) frame;
        publish ({ { 0, frame > 180 ? 0.0f : 9.0f + 6.0f * std::sin (t * 0.13f) + ((frame / 17) % 2 == 0 ? 0.0f : 9.0f) },
                   { 1, frame < 40 ? 0.0f : 14.0f - (float) (frame % 29) * 0.45f } });
        tick (1);
        window.paintFrame();

        if (frame % 30 != 0)
            continue;

        const auto whole = paintComponent (view);
        const auto& shown = window.getCanvas();
        int differing = 0;

        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
                differing += whole.getPixelAt (x, y) != shown.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (differing, 0) << "frame " << frame;
    }

    // Held values fill the history: the traces flatten, and then stand still.
    publish ({ { 0, 11.0f }, { 1, 6.0f } });

    for (int frame = 0; frame < PsrMeterComponent::historyLength + 150; ++frame)
    {
        tick (1);
        window.paintFrame();
    }

    std::int64_t painted = 0;

    for (int frame = 0; frame < 10; ++frame)
    {
        tick (1);
        painted += window.paintFrame();
    }

    EXPECT_EQ (painted, 0);
}

// Pixels of two pictures of one size that differ by more than a level in a channel (a text's
// glyphs, blended under another clip, may round a level apart).
int countChangedPixels (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData first (a, juce::Image::BitmapData::readOnly), second (b, juce::Image::BitmapData::readOnly);
    int changed = 0;

    for (int y = 0; y < first.height; ++y)
    {
        if (std::memcmp (first.getLinePointer (y), second.getLinePointer (y), (size_t) (first.width * first.pixelStride)) == 0)
            continue;

        for (int x = 0; x < first.width; ++x)
        {
            const auto p = first.getPixelColour (x, y), q = second.getPixelColour (x, y);
            changed += std::max ({ std::abs (p.getRed() - q.getRed()), std::abs (p.getGreen() - q.getGreen()),
                                   std::abs (p.getBlue() - q.getBlue()) }) > 1 ? 1 : 0;
        }
    }

    return changed;
}

// A window now and then skips a frame's paint (while the X server is still busy with the last
// one), so that a run of ticks comes without a paint between them. The next paint must show the
// latest traces as a view painted after every tick shows them, and the ticks must have asked to
// repaint every pixel it changed: through jumps, silence and a recording that scrolls out of the
// history while paints are skipped; at the card's width and at a narrow one (more points than
// pixel columns).
TEST_F (PsrMeterTest, APaintAfterUnpaintedTicksShowsWhatPaintsAfterEachTickShow)
{
    constexpr int skippedTicks[] = { 0, 1, 3, 0, 2, 4, 1, 0, 0, 2 };  // before each paint, in turn

    for (const auto width : { kDefaultCardContentWidth, 180 })
    {
        PsrMeterComponent everyTick { *processor }, someTicks { *processor };

        for (auto* v : { &everyTick, &someTicks })
        {
            v->setSize (width, view.getHeight());
            v->setVisible (true);
        }

        DirtyRegionPainter everyTickWindow (everyTick), someTicksWindow (someTicks);
        everyTickWindow.invalidateAll();
        someTicksWindow.invalidateAll();
        size_t paints = 0;
        int skipped = 0, worstFrame = 0, worstAgainstWhole = 0, worstAgainstEveryTick = 0;

        for (int frame = 1; frame <= 640; ++frame)
        {
            const auto t = (float) frame;
            publish ({ { 0, frame > 540 ? 0.0f : 9.0f + 6.0f * std::sin (t * 0.13f) + ((frame / 17) % 2 == 0 ? 0.0f : 9.0f) },
                       { 1, frame < 40 ? 0.0f : 14.0f - (float) (frame % 29) * 0.45f } });
            processor->recorder.recording.store (frame >= 60 && frame < 90);
            everyTick.timerCallback();
            someTicks.timerCallback();
            everyTickWindow.paintFrame();

            if (skipped < skippedTicks[paints % std::size (skippedTicks)])
            {
                ++skipped;
                continue;
            }

            skipped = 0;
            ++paints;
            someTicksWindow.paintFrame();
            const auto againstWhole = countChangedPixels (someTicksWindow.getCanvas(), paintComponent (someTicks));
            const auto againstEveryTick = countChangedPixels (someTicksWindow.getCanvas(), everyTickWindow.getCanvas());

            if (againstWhole + againstEveryTick > worstAgainstWhole + worstAgainstEveryTick)
            {
                worstFrame = frame;
                worstAgainstWhole = againstWhole;
                worstAgainstEveryTick = againstEveryTick;
            }
        }

        EXPECT_EQ (worstAgainstWhole, 0) << width << " px wide, frame " << worstFrame << ": pixels not repainted";
        EXPECT_EQ (worstAgainstEveryTick, 0) << width << " px wide, frame " << worstFrame << ": pixels unlike a view painted every tick";
    }
}

// A row's trace is filled column by column straight into the frame's pixels; it must look as the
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
PsrMeterComponent::MirroredTrace makeTrace (const TraceCase& c, int width, const float* heights, int count, const juce::Image& floor,
                                            PsrMeterComponent::DrawnTrace& drawn)
{
    PsrMeterComponent::MirroredTrace trace;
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

    for (int k = 0; k < PsrMeterComponent::historyLength; ++k)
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
    PsrMeterComponent::MirroredTrace trace;
    trace.heights = heights.data();
    trace.count = (int) heights.size();
    trace.length = (float) width;
    trace.centre = c.centre * c.scale;
    trace.lineWidth = c.scale;
    trace.fill = colour.withAlpha ((juce::uint8) 0x40);
    trace.line = colour;
    PsrMeterComponent::fillMirroredTrace (actual, 0, height, trace);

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
    std::vector<float> heights ((size_t) PsrMeterComponent::historyLength);
    PsrMeterComponent::DrawnTrace drawn;
    const auto trace = makeTrace (c, width, heights.data(), (int) heights.size(), floor, drawn);
    const auto rowStart = 2, rowEnd = height - 1;
    std::vector<std::array<int, 4>> asked;
    int outside = 0, askedPixels = 0, writtenPixels = 0, firstOutside = -1;

    for (int tick = 0; tick < 60; ++tick)
    {
        for (size_t k = 0; k < heights.size(); ++k)
            heights[k] = c.pointHeight ((int) k + tick) * c.scale;

        PsrMeterComponent::findRowsToWrite (trace, width, rowStart, rowEnd, asked);
        const auto before = picture.createCopy();
        PsrMeterComponent::fillMirroredTrace (picture, rowStart, rowEnd, trace);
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
        std::vector<float> heights ((size_t) PsrMeterComponent::historyLength);

        for (size_t k = 0; k < heights.size(); ++k)
            heights[k] = c.pointHeight ((int) k + 3 * tick) * c.scale;

        return heights;
    };

    enum Forecast { ofItsPoints, ofOtherPoints, none };
    struct Drawing
    {
        juce::Image picture;
        PsrMeterComponent::DrawnTrace drawn;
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
                PsrMeterComponent::findRowsToWrite (trace, width, 0, height, asked);
            }

            trace.heights = points.data();
            PsrMeterComponent::fillMirroredTrace (drawings[d].picture, 0, height, trace);
        }

        for (const auto d : { ofItsPoints, ofOtherPoints })
            if (countChangedPixels (drawings[(size_t) d].picture, drawings[none].picture) != 0 && firstDifference < 0)
                firstDifference = tick;
    }

    EXPECT_EQ (firstDifference, -1);
}

INSTANTIATE_TEST_SUITE_P (Traces, MirroredTraceAgainstGraphics, ::testing::ValuesIn (traceCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
} // namespace orbantis::test
