// The SPATIAL and TERRAIN views: how their maps and ridges follow the processor's frames, fade
// without them, how the terrain's camera follows a drag, and that they stop drawing once what
// they show stands still.
#include "MeterViewFixtures.h"
#include "support/DirtyRegionPainter.h"
#include "ui/SpatialImpressionComponent.h"
#include "ui/TerrainView.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
constexpr double kRate = 48000.0;

//==============================================================================
using SpatialFeed = test::ShownViewTest<SpatialImpressionComponent, MeterModule::spatial>;

constexpr int kCells = SpatialImpressionComponent::numBands * SpatialImpressionComponent::numPositions;

std::array<float, kCells> makeSpatialFrame (std::initializer_list<std::tuple<int, int, float>> cells)
{
    std::array<float, kCells> frame {};

    for (const auto& [band, position, db] : cells)
        frame[(size_t) (band * SpatialImpressionComponent::numPositions + position)] = std::pow (10.0f, db / 10.0f);

    return frame;
}

TEST_F (SpatialFeed, SteadySignalFillsTheThirtySixDecibelWindow)
{
    const auto frame = makeSpatialFrame ({ { 10, 12, 0.0f }, { 20, 20, -18.0f }, { 5, 5, -36.0f }, { 30, 3, -50.0f } });

    for (int tick = 0; tick < 60; ++tick)
    {
        ASSERT_TRUE (harness.processor->spatialRing.push (frame.data(), kCells));
        view->timerCallback();
    }

    const auto& map = view->getDisplayMap();
    EXPECT_NEAR (view->getReferenceDb(), 0.0f, 1e-4f);
    EXPECT_NEAR (map[10][12], 1.0f, 1e-4f);
    EXPECT_NEAR (map[20][20], 0.5f, 1e-4f);
    EXPECT_NEAR (map[5][5], 0.0f, 1e-4f);
    EXPECT_NEAR (map[30][3], 0.0f, 1e-4f);
    test::saveArtefact (test::paintComponent (*view), "spatial_steady");
}

TEST_F (SpatialFeed, WithoutFramesTheMapSinksAndSilencePaintsOnlyTheFloor)
{
    const auto silentLook = test::paintComponent (*view);
    const auto frame = makeSpatialFrame ({ { 4, 12, 0.0f }, { 18, 2, -6.0f }, { 32, 22, -12.0f } });
    ASSERT_TRUE (harness.processor->spatialRing.push (frame.data(), kCells));
    view->timerCallback();
    const auto before = view->getDisplayMap();
    ASSERT_GT (before[4][12], 0.4f);

    view->timerCallback();
    EXPECT_NEAR (view->getDisplayMap()[4][12], 0.9f * before[4][12], 1e-6f);
    EXPECT_NEAR (view->getDisplayMap()[18][2], 0.9f * before[18][2], 1e-6f);
    EXPECT_GT (test::countInkedPixels (test::paintComponent (*view)), 0);

    for (int tick = 0; tick < 80; ++tick)
        view->timerCallback();

    const auto faded = test::paintComponent (*view);

    for (int y = 0; y < faded.getHeight(); ++y)
        for (int x = 0; x < faded.getWidth(); ++x)
            ASSERT_EQ (faded.getPixelAt (x, y), silentLook.getPixelAt (x, y)) << x << ", " << y;
}

// The L, C and R captions under the floor's front edge stay whole however low the view is (a card
// squeezed above another gives it little height): the floor flattens instead.
TEST_F (SpatialFeed, TheCaptionsStayWholeInALowView)
{
    // The captions' ink: the only dark pixels of a silent view.
    const auto captionInk = [&] (int height, int& inBottomRow)
    {
        view->setSize (328, height);
        const auto picture = test::paintComponent (*view);
        int ink = 0;
        inBottomRow = 0;

        for (int y = 0; y < picture.getHeight(); ++y)
            for (int x = 0; x < picture.getWidth(); ++x)
                if (picture.getPixelAt (x, y).getPerceivedBrightness() < 0.45f)
                {
                    ++ink;
                    inBottomRow += y == picture.getHeight() - 1 ? 1 : 0;
                }

        test::saveArtefact (picture, "spatial_low_" + juce::String (height));
        return ink;
    };

    int bottom = 0;
    const auto whole = captionInk (220, bottom);
    ASSERT_GT (whole, 30);

    for (const int height : { 107, 90, 60, 40 })
    {
        const auto ink = captionInk (height, bottom);
        EXPECT_GE (ink, whole * 9 / 10) << height << " px: the captions cut";
        EXPECT_EQ (bottom, 0) << height << " px: the captions reach the bottom edge";
    }
}

// When only part of the surface moves, only the columns it reaches are drawn again, and the
// picture stays that of a view drawn whole from the same frames but for anti-aliased edges.
TEST_F (SpatialFeed, APartThatMovesRedrawsOnlyItsColumns)
{
    test::ProcessorHarness wholeHarness { 48000.0 };
    SpatialImpressionComponent whole (*wholeHarness.processor);
    whole.stopTimer();
    test::ShownOnDesktop wholeShown (whole, view->getWidth(), view->getHeight());
    test::DirtyRegionPainter window (*view);
    window.invalidateAll();

    // A steady loud cell on the right (it holds the reference) and cells on the left at leftDb.
    const auto tick = [&] (float leftDb)
    {
        const auto frame = makeSpatialFrame ({ { 10, 20, 0.0f }, { 26, 23, -4.0f }, { 6, 1, leftDb }, { 20, 2, leftDb - 3.0f } });
        EXPECT_TRUE (harness.processor->spatialRing.push (frame.data(), kCells));
        EXPECT_TRUE (wholeHarness.processor->spatialRing.push (frame.data(), kCells));
        view->timerCallback();
        whole.timerCallback();
        return window.paintFrame();
    };

    for (int settle = 0; settle < 60; ++settle)
        tick (-2.0f);

    ASSERT_EQ (tick (-2.0f), 0) << "settled";

    for (int falling = 0; falling < 6; ++falling)
    {
        const auto painted = tick (-14.0f);
        EXPECT_GT (painted, 0) << falling;
        EXPECT_LT (painted, view->getWidth() * view->getHeight() / 2) << falling;
    }

    const auto drawnWhole = test::paintComponent (whole);
    EXPECT_LT (test::countDifferingPixels (window.getCanvas(), drawnWhole), view->getWidth() * view->getHeight() / 100);
}

// Silence after a programme, through processBlock at the timer's pace: the reference may fall,
// but never so far that the analysis's silent floor fills the window.
TEST_F (SpatialFeed, AMinuteOfSilenceAfterAProgrammePaintsOnlyTheFloor)
{
    const auto silentLook = test::paintComponent (*view);
    constexpr auto samplesPerTick = (std::int64_t) (kRate * SpatialImpressionComponent::timerIntervalMs / 1000.0);
    const auto programme = [] (int channel, std::int64_t index)
    {
        const auto t = (double) index / kRate;
        return (float) ((channel == 0 ? 0.3 : 0.1) * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t)
                        + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 3100.0 * t));
    };

    for (std::int64_t fed = 0; fed < (std::int64_t) (5 * kRate); fed += samplesPerTick)
    {
        harness.feed (samplesPerTick, programme);
        view->timerCallback();
    }

    ASSERT_GT (test::countInkedPixels (test::paintComponent (*view)), 0);

    for (std::int64_t fed = 0; fed < (std::int64_t) (60 * kRate); fed += samplesPerTick)
    {
        harness.feed (samplesPerTick, test::ProcessorHarness::silence());
        view->timerCallback();
    }

    const auto after = test::paintComponent (*view);

    for (int y = 0; y < after.getHeight(); ++y)
        for (int x = 0; x < after.getWidth(); ++x)
            ASSERT_EQ (after.getPixelAt (x, y), silentLook.getPixelAt (x, y)) << x << ", " << y;
}

TEST_F (SpatialFeed, SettersAndDesktopRendering)
{
    view->setColourMode (5);
    EXPECT_EQ (view->getColourMode(), SpatialImpressionComponent::threeBandColours);
    view->setColourMode (-1);
    EXPECT_EQ (view->getColourMode(), SpatialImpressionComponent::lcrColours);

    // Switching desktop rendering on rebuilds the grid from the map.
    const auto frame = makeSpatialFrame ({ { 0, 0, 0.0f } });
    ASSERT_TRUE (harness.processor->spatialRing.push (frame.data(), kCells));
    view->timerCallback();
    view->setDesktopRendering (true);
    EXPECT_TRUE (view->isDesktopRendering());
    EXPECT_GT (view->getRenderGrid()[0][0], 0.3f);
}

//==============================================================================
using TerrainFeed = test::ShownViewTest<SpectralTerrainComponent, MeterModule::terrain>;

TEST_F (TerrainFeed, SteadyKilohertzSineLiftsBandTwelveAcrossTheTimeAxis)
{
    for (int tick = 0; tick < 200; ++tick)
    {
        harness.feed (1024, test::stereoSines (kRate, 1000.0, 1000.0, 0.5f));
        view->timerCallback();
    }

    test::saveArtefact (test::paintComponent (*view), "terrain_1khz");

    for (const auto& row : view->getHistory())
    {
        EXPECT_NEAR (row[12], 1.0f, 1e-3f);

        for (size_t band = 0; band < row.size(); ++band)
            EXPECT_TRUE (band == 12 || row[band] < 0.9f) << "band " << band << ": " << row[band];
    }
}

TEST_F (TerrainFeed, AHiddenViewRestsAndDropsWhatQueuedWhenItShowsAgain)
{
    view->setVisible (false);
    harness.feed (8192, test::stereoSines (kRate, 1000.0, 1000.0));
    ASSERT_GT (harness.processor->terrainRing.getNumReady(), 0);

    view->timerCallback();
    EXPECT_EQ (harness.processor->terrainRing.getNumReady(), 0);
    EXPECT_EQ (view->getCurrentLevels()[12], 0.0f);
    EXPECT_FALSE (view->isTimerRunning()) << "a hidden view does not tick";

    harness.feed (8192, test::stereoSines (kRate, 1000.0, 1000.0));
    view->setVisible (true);
    view->timerCallback();
    EXPECT_TRUE (view->isTimerRunning());
    EXPECT_EQ (harness.processor->terrainRing.getNumReady(), 0);
    EXPECT_EQ (view->getCurrentLevels()[12], 0.0f) << "the frames of the hidden time are not drawn";
}

TEST_F (TerrainFeed, SilentFrameResetsTheReferenceAndStartsTheFade)
{
    harness.feed (8192, test::stereoSines (kRate, 1000.0, 1000.0));
    view->timerCallback();
    ASSERT_GT (view->getReferenceDb(), -10.0f);
    ASSERT_FALSE (view->isDecaying());

    harness.feed (8192, test::ProcessorHarness::silence());
    view->timerCallback();
    EXPECT_FLOAT_EQ (view->getReferenceDb(), -60.0f);
    EXPECT_TRUE (view->isDecaying());
    EXPECT_EQ (view->getCurrentLevels()[12], 0.0f);
}

// A frame draws again only the columns whose ridges changed since the last one (a new spectrum
// alone moves only the newest points); the picture stays exactly that of a view drawing its
// first frame from the same history, on ticks that scroll the history and ticks that do not.
TEST_F (TerrainFeed, FramesDrawnOverTheLastOneMatchAWholeDrawing)
{
    struct Reference
    {
        test::ProcessorHarness harness { kRate };
        SpectralTerrainComponent view { *harness.processor };
        std::unique_ptr<test::ShownOnDesktop> shown;
    };

    std::array<Reference, 3> references;

    for (auto& reference : references)
    {
        reference.view.stopTimer();
        reference.shown = std::make_unique<test::ShownOnDesktop> (reference.view, view->getWidth(), view->getHeight());
    }

    const int checkpoints[] { 70, 71, 90 };

    for (int tick = 0; tick <= checkpoints[std::size (checkpoints) - 1]; ++tick)
    {
        // A tone gliding up with a second one swelling, so that the newest points move every tick.
        const auto hz = 300.0 * std::pow (2.0, (double) tick / 24.0);
        const auto signal = test::stereoSines (kRate, hz, hz * 1.5, 0.2f + 0.3f * (float) (tick % 7) / 6.0f);
        harness.feed (1024, signal);
        view->timerCallback();
        const auto drawn = test::paintComponent (*view);

        for (size_t i = 0; i < references.size(); ++i)
        {
            references[i].harness.feed (1024, signal);
            references[i].view.timerCallback();

            if (tick == checkpoints[i])
            {
                EXPECT_EQ (test::countDifferingPixels (drawn, test::paintComponent (references[i].view)), 0) << "tick " << tick;
            }
        }
    }
}

TEST_F (TerrainFeed, DragAcrossTheWidthTurnsTheYawByTwoPointTwo)
{
    const auto width = (float) view->getWidth();
    const std::tuple<float, float, float, float> drags[] { { -0.5f, 0.0f, width / 2, 0.6f },
                                                           { 0.0f, width, 0.0f, -1.0f },
                                                           { -1.0f, 0.0f, width, 1.0f },
                                                           { 0.2f, 100.0f, 100.0f + width / 11, 0.4f } };

    for (const auto& [startYaw, from, to, expected] : drags)
    {
        view->setCameraYaw (startYaw);
        view->mouseDown (test::makeMouseEvent (*view, { from, 50.0f }, { from, 50.0f }));
        view->mouseDrag (test::makeMouseEvent (*view, { to, 60.0f }, { from, 50.0f }, true));
        EXPECT_NEAR (view->getCameraYaw(), expected, 1e-5f) << startYaw << " from " << from << " to " << to;
    }

    view->setCameraYaw (3.0f);
    EXPECT_FLOAT_EQ (view->getCameraYaw(), 1.0f);
}

//==============================================================================
// Frames painted as the window paints them: with a steady tone, once the picture has settled,
// and after the tone stops, once everything has sunk, no frame paints anything; what the window
// shows is then what a whole paint shows.
struct SettlingCase
{
    const char* name;
    MeterModule module;
    int samplesPerTick;  // the audio of one tick of the view's timer
    std::function<std::unique_ptr<juce::Component> (ORBANTISAudioProcessor&)> make;
};

void PrintTo (const SettlingCase& settlingCase, std::ostream* stream)
{
    *stream << settlingCase.name;
}

template <typename View>
SettlingCase makeSettlingCase (const char* name, MeterModule module)
{
    return { name, module, (int) (kRate * View::timerIntervalMs / 1000.0),
             [] (ORBANTISAudioProcessor& p) { return std::unique_ptr<juce::Component> (std::make_unique<View> (p)); } };
}

class SettledViews : public test::PaintingTest, public ::testing::WithParamInterface<SettlingCase>
{
};

TEST_P (SettledViews, PaintNothingWhenWhatTheyShowStandsStill)
{
    test::ProcessorHarness harness (kRate);
    auto view = GetParam().make (*harness.processor);
    auto& timer = dynamic_cast<FrameTimer&> (*view);
    timer.stopTimer();
    const auto size = test::defaultContentSize (GetParam().module);
    view->setSize (size.x, size.y);
    view->setVisible (true);
    test::DirtyRegionPainter window (*view);
    window.invalidateAll();

    // Paints `frames` frames of `signal`; returns the pixels painted in the last `counted`.
    const auto run = [&] (int frames, int counted, const test::ProcessorHarness::Signal& signal)
    {
        std::int64_t painted = 0;

        for (int frame = 0; frame < frames; ++frame)
        {
            harness.feed (GetParam().samplesPerTick, signal);
            timer.timerCallback();
            const auto area = window.paintFrame();
            painted += frame >= frames - counted ? area : 0;
        }

        return painted;
    };

    const auto countDiffering = [&]
    {
        return test::countDifferingPixels (test::paintComponent (*view), window.getCanvas());
    };

    EXPECT_GT (run (30, 30, test::stereoSines (kRate, 1000.0, 1000.0, 0.5f)), 0) << "a tone rising";
    EXPECT_EQ (run (400, 60, test::stereoSines (kRate, 1000.0, 1000.0, 0.5f)), 0) << "a steady tone";
    EXPECT_LE (countDiffering(), view->getHeight()) << "a steady tone";
    EXPECT_GT (run (30, 30, test::ProcessorHarness::silence()), 0) << "falling";
    EXPECT_EQ (run (900, 60, test::ProcessorHarness::silence()), 0) << "silence";
    EXPECT_LE (countDiffering(), view->getHeight()) << "silence";
}

INSTANTIATE_TEST_SUITE_P (TerrainAndSpatial, SettledViews,
                          ::testing::Values (makeSettlingCase<SpectralTerrainComponent> ("terrain", MeterModule::terrain),
                                             makeSettlingCase<SpatialImpressionComponent> ("spatial", MeterModule::spatial)),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// The window skips the paint of some frames while the X server is still busy with the last one,
// and the views tick on regardless: a paint after several ticks shows what a window painted
// after every tick shows.
class ViewsWithFramesLeftUnpainted : public SettledViews
{
};

TEST_P (ViewsWithFramesLeftUnpainted, APaintAfterSeveralTicksShowsWhatAPaintAfterEachShows)
{
    struct Window
    {
        test::ProcessorHarness harness { kRate };
        std::unique_ptr<juce::Component> view;
        std::unique_ptr<test::DirtyRegionPainter> painter;
    };

    std::array<Window, 2> windows;  // painted after every tick, after every third

    for (auto& window : windows)
    {
        window.view = GetParam().make (*window.harness.processor);
        dynamic_cast<FrameTimer&> (*window.view).stopTimer();
        const auto size = test::defaultContentSize (GetParam().module);
        window.view->setSize (size.x, size.y);
        window.view->setVisible (true);
        window.painter = std::make_unique<test::DirtyRegionPainter> (*window.view);
        window.painter->invalidateAll();
    }

    auto& everyTick = windows[0];
    auto& everyThird = windows[1];
    // TERRAIN draws again every column whose ridges changed since its last frame, so its pictures
    // agree exactly; SPATIAL keeps the columns whose points moved by less than a pixel since they
    // were drawn, so its pictures may differ at anti-aliased edges.
    const auto allowedDiffering = GetParam().module == MeterModule::terrain ? 0 : everyTick.view->getHeight();

    for (int tick = 1; tick <= 120; ++tick)
    {
        // Two tones wandering apart in pitch, swelling and fading, so that the picture moves in
        // different places from tick to tick.
        const auto signal = test::stereoSines (kRate, 200.0 * std::pow (2.0, (double) (tick % 37) / 6.0), 700.0 * std::pow (2.0, (double) (tick % 23) / 5.0),
                                               0.05f + 0.5f * (float) (tick % 9) / 8.0f);

        for (auto& window : windows)
        {
            window.harness.feed (GetParam().samplesPerTick, signal);
            dynamic_cast<FrameTimer&> (*window.view).timerCallback();
        }

        everyTick.painter->paintFrame();

        if (tick % 3 == 0)
        {
            everyThird.painter->paintFrame();
            EXPECT_LE (test::countDifferingPixels (everyTick.painter->getCanvas(), everyThird.painter->getCanvas()), allowedDiffering) << "tick " << tick;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (TerrainAndSpatial, ViewsWithFramesLeftUnpainted,
                          ::testing::Values (makeSettlingCase<SpectralTerrainComponent> ("terrain", MeterModule::terrain),
                                             makeSettlingCase<SpatialImpressionComponent> ("spatial", MeterModule::spatial)),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
} // namespace orbantis
