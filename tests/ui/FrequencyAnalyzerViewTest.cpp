// The SPECTRUM view: band edges and note names, its setters, a bin-centred sine fed through the
// processor, the ballistics and the Bark bars of the painted image.
#include "MeterViewFixtures.h"
#include "support/DirtyRegionPainter.h"
#include "ui/FrequencyAnalyzerView.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
using Spectrum = SpectrumAnalyzerComponent::Spectrum;

TEST (SpectrumBands, TwentyFiveBarkEdgesFromTwentyHertzToTwentyKilohertz)
{
    const std::array<float, 25> expected { 20.0f,   123.1f,  227.5f,  334.7f,  446.0f,  563.1f,  687.9f,  822.9f,  971.0f,
                                           1136.1f, 1323.1f, 1538.7f, 1792.0f, 2094.9f, 2463.0f, 2915.3f, 3471.6f, 4147.2f,
                                           4950.0f, 5889.1f, 6998.9f, 8377.2f, 10262.9f, 13303.2f, 20000.0f };
    const auto& edges = SpectrumAnalyzerComponent::getCriticalBandEdgesHz();

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (edges[i], expected[i], 0.1f) << "edge " << i;
}

TEST (SpectrumBands, LowestBandCoversBinsOneAndTwoAt48kHzWith1024Points)
{
    test::ProcessorHarness harness (48000.0);
    auto view = std::make_unique<SpectrumAnalyzerComponent> (*harness.processor);
    view->setFftSize (1024);
    constexpr float scale = (4.0f / 1024.0f) * (4.0f / 1024.0f);

    // One unit magnitude at a time: it counts in band 0 only for bins 1 and 2.
    for (const auto& [bin, inLowestBand] : { std::pair { 0, false }, { 1, true }, { 2, true }, { 3, false } })
    {
        auto magnitudes = std::make_unique<Spectrum>();
        magnitudes->fill (0.0f);
        (*magnitudes)[(size_t) bin] = 1.0f;
        SpectrumAnalyzerComponent::BandPowers targets {};
        view->updateCriticalBandPowerTargets (*magnitudes, targets);
        EXPECT_FLOAT_EQ (targets[0], inLowestBand ? scale : 0.0f) << "bin " << bin;
    }
}

TEST (SpectrumNotes, NameOctaveAndCents)
{
    const std::pair<float, const char*> cases[] { { 440.0f, "A4  +0 ct" }, { 27.5f, "A0  +0 ct" }, { 16.0f, "C0  -38 ct" },
                                                  { 15.9f, "" },           { 261.63f, "C4  +0 ct" }, { 450.0f, "A4  +39 ct" } };

    for (const auto& [hz, text] : cases)
        EXPECT_EQ (SpectrumAnalyzerComponent::formatNote (hz), juce::String (text)) << hz << " Hz";
}

TEST (SpectrumSettings, SettersClampAndFallBack)
{
    test::ProcessorHarness harness (48000.0);
    auto view = std::make_unique<SpectrumAnalyzerComponent> (*harness.processor);

    view->setChannelsShown (false, false);
    EXPECT_TRUE (view->isLeftShown());
    EXPECT_FALSE (view->isRightShown());
    view->setChannelsShown (false, true);
    EXPECT_FALSE (view->isLeftShown());
    EXPECT_TRUE (view->isRightShown());

    view->setFftSize (1024);
    view->setFftSize (3000);
    EXPECT_EQ (view->getFftSize(), 4096);

    view->setDisplayRange (200.0f, 10.0f);
    EXPECT_FLOAT_EQ (view->getRangeDb(), 120.0f);
    EXPECT_FLOAT_EQ (view->getCentreDb(), 0.0f);
    view->setPeakHoldSeconds (-1.0f);
    EXPECT_FLOAT_EQ (view->getPeakHoldSeconds(), 0.0f);
    view->setTiltDbPerOctave (9.0f);
    EXPECT_FLOAT_EQ (view->getTiltDbPerOctave(), 6.0f);
    view->setRenderStyle (7);
    EXPECT_EQ (view->getRenderStyle(), 2);
    view->setFrequencyScale (-2);
    EXPECT_EQ (view->getFrequencyScale(), 0);
    view->setDataColourMap (40);
    EXPECT_EQ (view->getDataColourMap(), 17);
    EXPECT_FALSE (view->isUsingProcessorFft());
}

// A shown view fed through the processor.
class SpectrumFeed : public test::ShownViewTest<SpectrumAnalyzerComponent, MeterModule::spectrum>
{
protected:
    void feedAndTick (std::int64_t samples, const test::ProcessorHarness::Signal& signal)
    {
        harness.feed (samples, signal);
        view->timerCallback();
    }
};

TEST_F (SpectrumFeed, BinCentredFullScaleSineReadsSixDecibelsInItsColumn)
{
    constexpr double hz = 85.0 * 48000.0 / 4096.0;  // 996.09 Hz, exactly on bin 85
    view->setTiltDbPerOctave (0.0f);
    view->setDetailMode (SpectrumAnalyzerComponent::fineDetail);
    view->setFrequencyScale (SpectrumAnalyzerComponent::linearScale);
    view->setSmoothing (0.0f);

    feedAndTick (8192, test::stereoSines (48000.0, hz, hz));
    ASSERT_TRUE (view->hasFrameData());

    // With smoothing 0 one tick brings the smoothed spectrum onto the frame.
    for (const bool right : { false, true })
        for (size_t bin = 0; bin < 2048; ++bin)
            ASSERT_NEAR (view->getSmoothedMagnitudes (right)[bin], view->getMagnitudes (right)[bin],
                         1e-6f * std::max (1.0f, view->getMagnitudes (right)[bin]));

    const auto image = test::paintComponent (*view);
    test::saveArtefact (image, "spectrum_bin_centred_sine");

    const auto& rendered = view->getRenderedValues (false);
    const int columns = (int) rendered.size();
    const auto column = (size_t) juce::roundToInt ((hz - 20.0) / 19980.0 * (columns - 1));
    EXPECT_NEAR (rendered[column], 20.0f * std::log10 (2.0f), 0.1f);
    EXPECT_NEAR (*std::max_element (rendered.begin(), rendered.end()), rendered[column], 1e-4f);

    // A paint right after a resize, before the next tick, shows the peak in its new column.
    view->setSize (300, view->getHeight());
    test::paintComponent (*view);
    const auto& resized = view->getRenderedValues (false);
    ASSERT_EQ (resized.size(), (size_t) 292);
    EXPECT_EQ (std::max_element (resized.begin(), resized.end()) - resized.begin(), juce::roundToInt ((hz - 20.0) / 19980.0 * 291));
}

TEST_F (SpectrumFeed, SettingTheCurrentFftSizeKeepsTheHistory)
{
    feedAndTick (8192, test::stereoSines (48000.0, 1000.0, 500.0, 0.5f));
    ASSERT_TRUE (view->hasFrameData());

    view->setFftSize (4096);
    view->setFftSize (3000);  // falls back to 4096, the current size
    EXPECT_TRUE (view->hasFrameData());

    view->setFftSize (2048);
    EXPECT_FALSE (view->hasFrameData());
    EXPECT_EQ (view->getMagnitudes (false)[46], 0.0f);
}

TEST_F (SpectrumFeed, HiddenViewDrainsItsRingWithoutComputing)
{
    view->setVisible (false);
    feedAndTick (8192, test::stereoSines (48000.0, 1000.0, 1000.0));
    EXPECT_EQ (harness.processor->spectrumPairRing.getNumReady(), 0);
    EXPECT_FALSE (view->hasFrameData());
}

// The highest point of the traces' upper envelope over pixel columns x - 1 .. x + 2, from the
// rendered column values (the fill outline runs through one point per column).
float envelopeTop (const SpectrumAnalyzerComponent& view, int x)
{
    const auto& left = view.getRenderedValues (false);
    const auto& right = view.getRenderedValues (true);
    const int columns = (int) left.size();
    const auto gw = (float) view.getWidth() - 8.0f;
    const auto gh = (float) view.getHeight() - 10.0f;
    const auto minDb = view.getCentreDb() - view.getRangeDb() / 2;
    const auto toY = [&] (float db)
    {
        return 5.0f + gh - (juce::jlimit (minDb, minDb + view.getRangeDb(), db) - minDb) / view.getRangeDb() * gh;
    };
    auto top = std::numeric_limits<float>::max();

    for (int c = 0; c < columns; ++c)
    {
        const auto columnX = 4.0f + (float) c * gw / (float) (columns - 1);

        if (columnX >= (float) x - 2.0f && columnX <= (float) x + 3.0f)
            top = std::min (top, toY (std::max (left[(size_t) c], right[(size_t) c])));
    }

    return top;
}

TEST_F (SpectrumFeed, BarkBarsStayBelowTheTracesInBothStyle)
{
    view->setShowPeakHold (false);
    view->setSmoothing (0.0f);
    view->setDataColourMap (2);
    const auto programme = [] (int channel, std::int64_t index)
    {
        const auto t = (double) index / 48000.0;
        double value = 0.0;

        for (const double hz : { 90.0, 440.0, 1300.0, 3100.0, 7000.0 })
            value += 0.15 * std::sin (juce::MathConstants<double>::twoPi * hz * (channel == 0 ? 1.0 : 1.01) * t);

        return (float) value;
    };

    for (int tick = 0; tick < 6; ++tick)
        feedAndTick (1024, programme);

    view->setRenderStyle (SpectrumAnalyzerComponent::fftStyle);
    const auto tracesOnly = test::paintComponent (*view);
    view->setRenderStyle (SpectrumAnalyzerComponent::bothStyles);
    const auto both = test::paintComponent (*view);
    test::saveArtefact (both, "spectrum_both_style");

    int barPixels = 0;

    for (int y = 0; y < both.getHeight(); ++y)
    {
        for (int x = 5; x < both.getWidth() - 40; ++x)  // the channel tags sit at the top right
        {
            if (both.getPixelAt (x, y) == tracesOnly.getPixelAt (x, y))
                continue;

            ++barPixels;
            ASSERT_GE ((float) y + 1.0f, envelopeTop (*view, x)) << "bar pixel at " << x << ", " << y;
        }
    }

    EXPECT_GT (barPixels, 1000);
}

// While a programme moves, a frame repaints only the rows from the highest trace or bar of it or
// the last one down; the window then shows what a whole paint shows.
TEST (SpectrumFrames, PartialFramesOfAMovingProgrammeMatchAWholePaint)
{
    test::ProcessorHarness harness (48000.0);
    SpectrumAnalyzerComponent view (*harness.processor);
    view.stopTimer();
    view.setSize (460, 220);
    view.setVisible (true);
    view.setShowPeakHold (false);  // the top of the graph follows the level at once
    view.setSmoothing (0.0f);
    test::DirtyRegionPainter window (view);
    window.invalidateAll();
    int partialFrames = 0;

    for (int frame = 0; frame < 60; ++frame)
    {
        // Loud then quiet: the top of the graph rises and falls.
        const auto level = frame % 20 < 10 ? 0.5f : 0.02f;
        harness.feed (768, test::stereoSines (48000.0, 300.0 + 90.0 * frame, 5000.0 - 40.0 * frame, level));
        view.timerCallback();
        const auto painted = window.paintFrame();

        if (painted == 0)  // a move by less than a pixel waits for the next frame
            continue;

        partialFrames += painted < 460 * 220 ? 1 : 0;
        ASSERT_EQ (test::countDifferingPixels (window.getCanvas(), test::paintComponent (view)), 0) << "frame " << frame;
    }

    EXPECT_GT (partialFrames, 0);
}

// A loud tone reaches near the top of the graph in a few columns: a frame repaints the strips
// around it from the top and the rest of the width only from the highest row drawn in each strip,
// and the window then shows what a whole paint shows. The tone glides, so its peak and its bars
// cross the strips' edges; with bars alone, they are the highest part of the graph.
TEST (SpectrumFrames, AGlidingToneRepaintsItsOwnColumnsFromTheTop)
{
    for (const auto style : { SpectrumAnalyzerComponent::bothStyles, SpectrumAnalyzerComponent::barkStyle })
    {
        test::ProcessorHarness harness (48000.0);
        SpectrumAnalyzerComponent view (*harness.processor);
        view.stopTimer();
        view.setSize (460, 220);
        view.setVisible (true);
        view.setShowPeakHold (false);
        view.setSmoothing (0.0f);
        view.setRenderStyle (style);
        test::DirtyRegionPainter window (view);
        window.invalidateAll();
        int framesChecked = 0;

        for (int frame = 0; frame < 60; ++frame)
        {
            const auto hz = 500.0 * std::pow (2.0, frame / 20.0);
            harness.feed (768, test::stereoSines (48000.0, hz, hz, frame % 2 == 0 ? 0.5f : 0.3f));
            view.timerCallback();
            const auto painted = window.paintFrame();

            if (frame < 8 || painted == 0)
                continue;

            ++framesChecked;
            // The tone's peak reaches the top rows: the whole width from there would be over 90 %.
            EXPECT_LT (painted, 460 * 220 * 3 / 4) << "style " << style << ", frame " << frame;
            ASSERT_EQ (test::countDifferingPixels (window.getCanvas(), test::paintComponent (view)), 0) << "style " << style << ", frame " << frame;
        }

        EXPECT_GT (framesChecked, 20) << "style " << style;
    }
}

// Frames paint only what the view asked for. Once the input is silent or stands still (tones
// that repeat every hop of the FFT, so each spectrum is the same), the view settles: it asks for
// no more frames, and the last one it painted is what a whole paint shows.
TEST (SpectrumFrames, SettleOnceTheInputStandsStill)
{
    const auto silence = [] (int, std::int64_t) { return 0.0f; };
    const std::pair<const char*, test::ProcessorHarness::Signal> inputs[] {
        { "silence", silence }, { "steady tones", test::stereoSines (48000.0, 21 * 46.875, 42 * 46.875, 0.25f) }
    };

    for (const auto& [name, input] : inputs)
    {
        test::ProcessorHarness harness (48000.0);
        SpectrumAnalyzerComponent view (*harness.processor);
        view.stopTimer();
        view.setSize (460, 220);
        view.setVisible (true);
        // A narrow range without tilt: the peak-hold line reaches the floor within seconds.
        view.setDisplayRange (30.0f, -15.0f);
        view.setTiltDbPerOctave (0.0f);
        view.setPeakHoldSeconds (0.1f);
        test::DirtyRegionPainter window (view);
        window.invalidateAll();

        for (int frame = 0; frame < 40; ++frame)
        {
            harness.feed (768, test::stereoSines (48000.0, 440.0 + 20.0 * frame, 3000.0, 0.5f));
            view.timerCallback();
            window.paintFrame();
        }

        int framesPainted = 0, stillFrames = 0;

        for (int frame = 0; frame < 4000 && stillFrames < 30; ++frame)
        {
            harness.feed (768, input);
            view.timerCallback();
            const bool painted = window.paintFrame() > 0;
            framesPainted += painted ? 1 : 0;
            stillFrames = painted ? 0 : stillFrames + 1;
        }

        EXPECT_EQ (stillFrames, 30) << name;
        EXPECT_GT (framesPainted, 0) << name;
        EXPECT_EQ (test::countDifferingPixels (window.getCanvas(), test::paintComponent (view)), 0) << name;
    }
}
} // namespace
} // namespace orbantis
