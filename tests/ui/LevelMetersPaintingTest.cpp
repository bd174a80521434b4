// The five level-type views paint at their card's default size and at sizes down to nothing,
// fed by a processor running a moving programme. The default-size pictures go to the test
// artefacts.
#include "LevelMeterTestSupport.h"
#include "UiTestSupport.h"
#include "app/core/ProcessorHarness.h"
#include "support/DirtyRegionPainter.h"

#include "ui/Band3Component.h"
#include "ui/LevelsMeterComponent.h"
#include "ui/MeterModule.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/PhaseCorrelationComponent.h"
#include "ui/PsrMeterComponent.h"
#include "ui/VUMeterComponent.h"

#include <algorithm>
#include <functional>

namespace orbantis::test
{
namespace
{
// One view and the step that feeds it once per 16 ms tick.
struct FedView
{
    const char* name;
    MeterModule module;
    std::unique_ptr<juce::Component> view;
    std::function<void()> tick;
    juce::Point<int> drawsNothingAt;  // just below its drawing threshold
};

class LevelMetersPaintingTest : public PaintingTest
{
protected:
    std::vector<FedView> makeViews()
    {
        auto& processor = *harness.processor;
        std::vector<FedView> views;

        auto levels = std::make_unique<LevelsMeterComponent>();
        auto* levelsView = levels.get();
        levelsView->clock = [this] { return clockMilliseconds; };
        views.push_back ({ "levels", MeterModule::levels, std::move (levels),
                           [levelsView, &processor] { levelsView->updateFromProcessor (processor); }, { 0, 0 } });

        auto vu = std::make_unique<VUMeterComponent>();
        auto* vuView = vu.get();
        vuView->clock = [this] { return clockMilliseconds; };
        views.push_back ({ "vu", MeterModule::vuMeter, std::move (vu), [vuView, &processor] { vuView->updateFromProcessor (processor); },
                           { kDefaultCardContentWidth, VUMeterComponent::minimumHeight - 1 } });

        auto phase = std::make_unique<PhaseCorrelationComponent>();
        auto* phaseView = phase.get();
        phaseView->clock = [this] { return clockMilliseconds; };
        views.push_back ({ "phase", MeterModule::phase, std::move (phase),
                           [phaseView, &processor] { phaseView->updateFromProcessor (processor); },
                           { kDefaultCardContentWidth, PhaseCorrelationComponent::minimumHeight - 1 } });

        auto band3 = std::make_unique<Band3Component> (processor);
        auto* band3View = band3.get();
        views.push_back ({ "three_band", MeterModule::threeBand, std::move (band3), [band3View] { band3View->timerCallback(); },
                           { 63, 200 } });  // an inner width of 55

        auto psr = std::make_unique<PsrMeterComponent> (processor);
        auto* psrView = psr.get();
        views.push_back ({ "psr", MeterModule::psr, std::move (psr), [psrView] { psrView->timerCallback(); },
                           { kDefaultCardContentWidth, PsrMeterComponent::minimumHeight - 1 } });

        return views;
    }

    // Feeds 16 ms of a moving stereo programme and moves the views' clock on as far, then ticks
    // every view as the editor does.
    void run (std::vector<FedView>& views, int ticks)
    {
        for (int i = 0; i < ticks; ++i)
        {
            clockMilliseconds += 16.0;
            harness.feed (768, [] (int channel, std::int64_t index)
            {
                const auto t = (double) index / 48000.0;
                const auto swell = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 0.7 * t);
                return (float) (swell * (0.5 * std::sin (juce::MathConstants<double>::twoPi * (channel == 0 ? 110.0 : 165.0) * t)
                                         + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 3000.0 * t)));
            });

            for (auto& v : views)
                v.tick();
        }
    }

    ProcessorHarness harness { 48000.0, 512 };
    double clockMilliseconds = 0.0;  // what the views' animation clock reads
};

TEST_F (LevelMetersPaintingTest, EachViewPaintsAtItsCardSizeAndDownToNothing)
{
    auto views = makeViews();

    for (auto& v : views)
    {
        v.view->setSize (kDefaultCardContentWidth, getMeterCardStyle (v.module).defaultContentHeight);
        v.view->setVisible (true);
        v.view->addToDesktop (0);
    }

    run (views, 120);

    for (auto& v : views)
    {
        const auto image = paintComponent (*v.view);
        saveArtefact (image, juce::String ("level_meter_") + v.name);
        EXPECT_GT (countInkedPixels (image), image.getWidth() * image.getHeight() / 50) << v.name;
    }

    const juce::Point<int> degenerateSizes[] = { { 0, 0 }, { 1, 1 }, { 10, 10 }, { 29, 19 }, { 200, 12 }, { 12, 300 } };

    for (auto& v : views)
    {
        for (const auto size : degenerateSizes)
        {
            v.view->setSize (size.x, size.y);
            run (views, 2);

            if (size.x > 0 && size.y > 0)
                paintComponent (*v.view);
        }

        if (v.drawsNothingAt != juce::Point<int>())
        {
            v.view->setSize (v.drawsNothingAt.x, v.drawsNothingAt.y);
            run (views, 2);
            EXPECT_EQ (countInkedPixels (paintComponent (*v.view)), 0) << v.name << " at " << v.drawsNothingAt.toString();
        }

        v.view->removeFromDesktop();
    }
}
// Where a view draws it is opaque, so that the window paints nothing under its repaints: it then
// fills its bounds with the card's panel itself and looks as it does see-through over its card.
TEST_F (LevelMetersPaintingTest, OpaqueViewsLookAsTheyDoOverTheirCardsPanel)
{
    auto views = makeViews();

    for (auto& v : views)
    {
        v.view->setSize (kDefaultCardContentWidth, getMeterCardStyle (v.module).defaultContentHeight);
        v.view->setVisible (true);
        v.view->addToDesktop (0);
    }

    run (views, 60);

    for (auto& v : views)
    {
        SCOPED_TRACE (v.name);
        ASSERT_TRUE (v.view->isOpaque());
        const auto own = paintComponent (*v.view);

        v.view->setOpaque (false);
        auto overPanel = makeCanvas (v.view->getWidth(), v.view->getHeight(), OrbantisLookAndFeel::bgPanel);
        {
            juce::Graphics g (overPanel);
            v.view->paintEntireComponent (g, true);
        }

        EXPECT_EQ (countDifferingPixels (own, overPanel), 0);
        v.view->removeFromDesktop();
    }
}

// A window paints only the areas its views asked to repaint on each frame. Whatever a view
// leaves out must look as before: after frames of a moving programme, the window shows what a
// paint of the whole view shows, but for pixels at the edge of something that moved by less
// than a pixel (a bar's end, a needle's side) since it was last repainted.
TEST_F (LevelMetersPaintingTest, FramesThatRepaintWhatMovedShowTheWholePicture)
{
    auto views = makeViews();
    const int compactLevels = LevelsMeterComponent::compactLayoutBelowHeight - 20;

    for (const auto height : { 0, compactLevels })
        for (auto& v : views)
        {
            if (height != 0 && v.module != MeterModule::levels)
                continue;

            SCOPED_TRACE (juce::String (v.name) + " at height " + juce::String (height));
            v.view->setSize (kDefaultCardContentWidth, height != 0 ? height : getMeterCardStyle (v.module).defaultContentHeight);
            v.view->setVisible (true);
            DirtyRegionPainter window (*v.view);
            window.invalidateAll();
            std::int64_t painted = 0;

            for (int frame = 1; frame <= 150; ++frame)
            {
                run (views, 1);
                painted += window.paintFrame();

                if (frame % 50 != 0)
                    continue;

                const auto whole = paintComponent (*v.view);
                const auto& shown = window.getCanvas();
                int differing = 0, readoutsDiffering = 0;

                // The LEVELS readouts stand still between their redraws, so frames that
                // repaint only some of them show the very pixels of a whole paint (right of
                // the compact layout's bars, below the bar layout's scale).
                const auto readouts = v.module != MeterModule::levels ? juce::Rectangle<int>()
                                      : height != 0 ? v.view->getLocalBounds().withTrimmedLeft (200)
                                                    : v.view->getLocalBounds().withTrimmedTop ((int) (v.view->getHeight() * 0.55) + 10);

                for (int y = 0; y < whole.getHeight(); ++y)
                    for (int x = 0; x < whole.getWidth(); ++x)
                    {
                        const auto a = whole.getPixelAt (x, y), b = shown.getPixelAt (x, y);
                        const auto apart = juce::jmax (std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                                       std::abs (a.getBlue() - b.getBlue()), std::abs (a.getAlpha() - b.getAlpha()));

                        if (apart > 24)
                            ++differing;

                        if (apart > 0 && readouts.contains (x, y))
                            ++readoutsDiffering;
                    }

                EXPECT_LE (differing, whole.getHeight()) << "frame " << frame;
                EXPECT_EQ (readoutsDiffering, 0) << "frame " << frame;
            }

            const auto pixels = (std::int64_t) v.view->getWidth() * v.view->getHeight();
            EXPECT_LT (painted, 150 * pixels * 3 / 4) << "a frame leaves what stood still";
        }
}

// A window skips the paints of some ticks. The views that draw their readouts when painted show
// after a frame that follows several ticks what a twin painted after every tick shows.
TEST_F (LevelMetersPaintingTest, AFrameAfterSeveralTicksShowsWhatAFrameAfterEachTickShows)
{
    auto views = makeViews();
    const auto viewsPerSet = views.size();

    for (auto& twin : makeViews())
        views.push_back (std::move (twin));

    const struct { MeterModule module; int height; } cases[] = {
        { MeterModule::levels, getMeterCardStyle (MeterModule::levels).defaultContentHeight },
        { MeterModule::levels, LevelsMeterComponent::compactLayoutBelowHeight - 20 },
        { MeterModule::phase, getMeterCardStyle (MeterModule::phase).defaultContentHeight },
    };

    for (const auto& c : cases)
    {
        const auto index = (size_t) std::distance (views.begin(), std::find_if (views.begin(), views.end(),
                                                                               [&c] (const FedView& v) { return v.module == c.module; }));
        auto& everyTick = *views[index].view;
        auto& everyThirdTick = *views[index + viewsPerSet].view;
        SCOPED_TRACE (juce::String (views[index].name) + " at height " + juce::String (c.height));

        for (auto* view : { &everyTick, &everyThirdTick })
        {
            view->setSize (kDefaultCardContentWidth, c.height);
            view->setVisible (true);
        }

        DirtyRegionPainter eachFrame (everyTick), everyThirdFrame (everyThirdTick);
        eachFrame.invalidateAll();
        everyThirdFrame.invalidateAll();

        for (int frame = 1; frame <= 90; ++frame)
        {
            run (views, 1);
            eachFrame.paintFrame();

            if (frame % 3 != 0)
                continue;

            everyThirdFrame.paintFrame();
            const auto& a = eachFrame.getCanvas();
            const auto& b = everyThirdFrame.getCanvas();
            int textDiffering = 0;

            // The readouts and the value text are drawn from the same values: the same pixels.
            // Elsewhere an edge that moved by less than a pixel may differ a little.
            const auto text = c.module == MeterModule::phase
                                  ? everyTick.getLocalBounds().withTrimmedTop ((int) PhaseCorrelationComponent::getGeometry (kDefaultCardContentWidth, c.height).areaHeight)
                              : c.height < LevelsMeterComponent::compactLayoutBelowHeight ? everyTick.getLocalBounds().withTrimmedLeft (200)
                                                                                         : everyTick.getLocalBounds().withTrimmedTop ((int) (c.height * 0.55) + 10);

            for (int y = text.getY(); y < text.getBottom(); ++y)
                for (int x = text.getX(); x < text.getRight(); ++x)
                    textDiffering += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

            EXPECT_LE (countDifferingPixels (a, b), a.getHeight()) << "frame " << frame;
            EXPECT_EQ (textDiffering, 0) << "frame " << frame;
        }
    }
}
} // namespace
} // namespace orbantis::test
