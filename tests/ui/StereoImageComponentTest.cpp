// The STEREO view: its compact layout, where the goniometer plots mono and one-sided signals,
// and how it takes its paired rings.
#include "MeterViewFixtures.h"
#include "UiTestSupport.h"
#include "support/DirtyRegionPainter.h"
#include "support/TextRecorder.h"
#include "ui/StereoImageComponent.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
// Drives the stereo view by hand: audio goes into a processor harness, or frames straight into its
// left and right rings, then `timerCallback` makes the view take them up, and the test reads its
// trail image, levels or painted pixels. The layout and clamping tests need no audio. Plot tests
// compare lit trail pixels with a diamond worked out from the image size. The last two tests paint
// the whole component, one to compare partial repaints with full ones, the other to measure
// caption sizes.
constexpr double kRate = 48000.0;

TEST (StereoLayout, NarrowOrShortViewsAreCompact)
{
    test::ProcessorHarness harness (kRate);
    auto view = std::make_unique<StereoImageComponent> (*harness.processor);
    // Width alone does not decide: 250 px is wide enough at a height of 140 but compact at 200,
    // while 1000 x 40 keeps its plot although it is very low.
    const std::tuple<int, int, bool> cases[] { { 249, 140, true }, { 250, 140, false }, { 460, 200, false },
                                               { 100, 350, true }, { 250, 200, true },  { 1000, 40, false } };

    for (const auto& [width, height, compact] : cases)
    {
        view->setSize (width, height);
        EXPECT_EQ (view->isCompactLayout(), compact) << width << " x " << height;
        EXPECT_EQ (view->getPlotArea().isEmpty(), compact) << width << " x " << height;
    }
}

TEST (StereoSettings, ResponseIsClamped)
{
    test::ProcessorHarness harness (kRate);
    auto view = std::make_unique<StereoImageComponent> (*harness.processor);
    // Both requests lie outside the accepted range of 0.05 to 0.8, so each must come back as the
    // nearer limit.
    view->setResponse (2.0f);
    EXPECT_FLOAT_EQ (view->getResponse(), 0.8f);
    view->setResponse (0.0f);
    EXPECT_FLOAT_EQ (view->getResponse(), 0.05f);
}

class StereoFeed : public test::ShownViewTest<StereoImageComponent, MeterModule::stereo>
{
protected:
    // The trail's pixels that differ from its base colour (opaque black before any colour map).
    std::vector<juce::Point<int>> litPixels() const
    {
        const auto& image = view->getPersistenceImage();
        std::vector<juce::Point<int>> lit;

        // Rows are scanned from the top, and an image without pixels gives an empty list, so
        // callers assert that it is not empty before they dereference an extreme element.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y) != juce::Colours::black)
                    lit.push_back ({ x, y });

        return lit;
    }

    // The goniometer's centre and radius in the trail image, as the view computes them.
    std::tuple<float, float, float> diamond() const
    {
        const auto& image = view->getPersistenceImage();
        const auto pw = (float) image.getWidth();
        const auto ph = (float) image.getHeight();
        const auto m = std::min (ph * 0.03f, 8.0f);
        // Must stay in step with the view's own geometry, or the plot tests measure against the
        // wrong diamond. For a 200 x 200 image the margin is 6, half the remaining 188 is 94, and
        // the inset of 18.8 leaves a radius of 75.2. The radius never drops below 5.
        const auto r = std::max (std::min (pw - 2 * m, ph - 2 * m) * 0.5f - std::min ((ph - 2 * m) * 0.1f, 20.0f), 5.0f);
        return { pw / 2, ph / 2, r };
    }

    void paintArtefact (const juce::String& name)
    {
        test::saveArtefact (test::paintComponent (*view), name);
    }
};

TEST_F (StereoFeed, FullScaleMonoPlotsOnlyTheVerticalAxis)
{
    // 4096 samples hold about 85 periods of 1 kHz, so the trace swings to both peaks and should
    // touch the diamond's top and bottom corners.
    harness.feed (4096, test::stereoSines (kRate, 1000.0, 1000.0));
    view->timerCallback();
    paintArtefact ("stereo_mono");

    const auto [cx, cy, r] = diamond();
    const auto lit = litPixels();
    ASSERT_FALSE (lit.empty());

    for (const auto& p : lit)
        ASSERT_LE (std::abs ((float) p.x - cx), 1.5f) << p.x << ", " << p.y;

    const auto [top, bottom] = std::minmax_element (lit.begin(), lit.end(), [] (auto a, auto b) { return a.y < b.y; });
    EXPECT_NEAR ((float) top->y, cy - r, 1.5f);
    EXPECT_NEAR ((float) bottom->y, cy + r, 1.5f);
}

TEST_F (StereoFeed, LeftOnlyLeansTowardsTheLeftCaption)
{
    harness.feed (4096, test::stereoSines (kRate, 1000.0, 0.0));
    view->timerCallback();
    paintArtefact ("stereo_left_only");

    const auto [cx, cy, r] = diamond();
    const auto lit = litPixels();
    ASSERT_FALSE (lit.empty());

    // With the right channel silent the trace is the diagonal from upper left to lower right,
    // where the x and y offsets from the centre are equal.
    for (const auto& p : lit)
        ASSERT_LE (std::abs (((float) p.x - cx) - ((float) p.y - cy)), 2.5f) << p.x << ", " << p.y;

    // The positive half-waves reach the middle of the upper-left edge.
    const auto topLeft = *std::min_element (lit.begin(), lit.end(), [] (auto a, auto b) { return a.x + a.y < b.x + b.y; });
    // The diamond's left corner is at cx - r and its top corner at cy - r, so the middle of the
    // edge between them lies r / 2 from the centre on both axes.
    EXPECT_NEAR ((float) topLeft.x, cx - r / 2, 2.0f);
    EXPECT_NEAR ((float) topLeft.y, cy - r / 2, 2.0f);
}

TEST_F (StereoFeed, ALeftFrameWaitsForItsRightFrame)
{
    std::array<float, 512> frame {};
    frame.fill (0.5f);
    auto& left = harness.processor->stereoLeftRing;
    auto& right = harness.processor->stereoRightRing;

    // Only the left ring is filled, so the first tick must leave that frame queued; taking it
    // alone would put the two channels out of step. Once its partner arrives, one tick empties
    // both rings.
    ASSERT_TRUE (left.push (frame.data(), 512));
    view->timerCallback();
    EXPECT_EQ (left.getNumReady(), 1);

    ASSERT_TRUE (right.push (frame.data(), 512));
    view->timerCallback();
    EXPECT_EQ (left.getNumReady(), 0);
    EXPECT_EQ (right.getNumReady(), 0);
}

TEST_F (StereoFeed, HiddenViewDrainsNothing)
{
    view->setVisible (false);
    harness.feed (4096, test::stereoSines (kRate, 1000.0, 1000.0));
    const auto queued = harness.processor->stereoLeftRing.getNumReady();
    // Without a queued frame the comparison after the tick would pass whatever the view did.
    ASSERT_GT (queued, 0);

    view->timerCallback();
    EXPECT_EQ (harness.processor->stereoLeftRing.getNumReady(), queued);
    EXPECT_FALSE (view->getPersistenceImage().isValid());
}

TEST_F (StereoFeed, LevelsFollowTheProcessorWithTheResponse)
{
    harness.feed (4096, test::stereoSines (kRate, 1000.0, 0.0, 0.5f));
    view->setResponse (0.5f);
    view->timerCallback();

    const auto& levels = view->getSmoothedLevelsDb();
    // Levels start at -90 dB and one tick covers the response's share of the distance to the
    // target: with 0.5, a reading of -10 dB gives -50. A second tick would move further, so
    // exactly one is run. The silent right channel stays at -90.
    EXPECT_NEAR (levels[0], -90.0f + 0.5f * (harness.processor->rmsLeftDb.load() + 90.0f), 1e-3f);
    EXPECT_NEAR (levels[1], -90.0f, 1e-3f);
}
// Frames that repaint only the parts asked for show what a whole paint shows, with a programme
// playing and after it stops; once the trail has faded and the capsules are empty, no frame
// paints anything.
TEST (StereoFrames, RepaintWhatChangedShowTheWholePictureAndSettleInSilence)
{
    test::ProcessorHarness harness (kRate);
    StereoImageComponent view (*harness.processor);
    view.stopTimer();
    view.setSize (460, 200);
    view.setVisible (true);
    test::DirtyRegionPainter window (view);
    // The canvas needs one complete paint first, since later frames add only the areas the view
    // asks for.
    window.invalidateAll();

    const auto countDiffering = [&view, &window]
    {
        return test::countDifferingPixels (test::paintComponent (view), window.getCanvas());
    };

    const auto swell = [] (int channel, std::int64_t index)
    {
        const auto t = (double) index / kRate;
        const auto level = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 0.7 * t);
        // Different pitches per channel keep the trace from collapsing into a straight line, and
        // the slow swell keeps the levels moving.
        return (float) (level * std::sin (juce::MathConstants<double>::twoPi * (channel == 0 ? 220.0 : 330.0) * t));
    };

    for (int frame = 0; frame < 60; ++frame)
    {
        harness.feed (768, swell);
        view.timerCallback();
        window.paintFrame();
    }

    // Up to one pixel per row, 200 of 92,000 here, may differ between the partial and the whole
    // picture.
    EXPECT_LE (countDiffering(), view.getHeight()) << "playing";

    std::int64_t paintedAtTheEnd = 0;

    for (int frame = 0; frame < 300; ++frame)
    {
        harness.feed (768, [] (int, std::int64_t) { return 0.0f; });
        view.timerCallback();
        const auto painted = window.paintFrame();

        // Only the last 20 of 300 silent frames count; the 280 before them, about 4.5 seconds of
        // audio at 768 samples each, are left for the fade.
        if (frame >= 280)
            paintedAtTheEnd += painted;
    }

    EXPECT_LE (countDiffering(), view.getHeight()) << "silent";
    EXPECT_EQ (paintedAtTheEnd, 0);
}
// The bars' captions come out at their font's size wherever the view's edges fall: their picture
// is blitted into exactly its own pixels, never shrunk (which blurs small glyphs).
TEST (StereoCaptions, TheBarCaptionsAreDrawnAtTheirOwnSize)
{
    test::PaletteGuard palette;
    const test::ScopedCachedPictureTextRecording cachedPictures;
    test::ProcessorHarness harness (kRate);
    StereoImageComponent view (*harness.processor);
    view.stopTimer();

    for (const auto& [width, height] : { std::pair { 127, 158 }, { 176, 158 }, { 197, 167 }, { 460, 200 } })
    {
        view.setSize (width, height);
        const auto painted = test::paintRecordingTexts (view);
        int captions = 0;

        for (const auto& t : painted.texts)
        {
            if (t.hidden || ! juce::StringArray { "L", "R", "M", "S" }.contains (t.text))
                continue;

            ++captions;
            EXPECT_GE (t.fontHeight, 10.0f - 0.01f) << t.text << " at " << width << " x " << height;
        }

        // Keeps the size check from passing merely because no caption was recorded.
        EXPECT_GE (captions, 4) << width << " x " << height;
    }
}
} // namespace
} // namespace orbantis
