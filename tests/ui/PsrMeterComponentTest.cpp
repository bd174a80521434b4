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
            const auto againstWhole = countDifferingPixels (someTicksWindow.getCanvas(), paintComponent (someTicks), 1);
            const auto againstEveryTick = countDifferingPixels (someTicksWindow.getCanvas(), everyTickWindow.getCanvas(), 1);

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
} // namespace
} // namespace orbantis::test
