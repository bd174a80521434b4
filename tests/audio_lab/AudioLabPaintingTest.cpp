// The Audio Lab's views painted into images, probed at the colours they are drawn with. Every
// picture is kept in <build>/test-artefacts/audio_lab/.
#include "AudioLabTestSignals.h"
#include "AudioLabWindow.h"

#include "ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orbantis
{
namespace
{
using test::AudioLabWindow;

// A 680 x 520 window: the view spans x 4 … 676 and y 76 … 486; the status line is the bottom 30 rows.
constexpr int kViewLeft = 4;
constexpr int kViewRight = 676;
constexpr int kViewTop = 76;
constexpr int kViewBottom = 486;

const juce::Colour kPaper { 0xFFE8E4DD };
const juce::Colour kHoloBackground { 0xFF1A1A24 };

void save (const juce::Image& image, const juce::String& name)
{
    test::saveArtefact (image, name, "audio_lab");
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area, std::function<bool (juce::Colour)> matches)
{
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (matches (image.getPixelAt (x, y)))
                ++count;

    return count;
}

bool isNear (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

juce::AudioBuffer<float> makeNoise (int channels, int length)
{
    std::vector<std::vector<float>> data;

    for (int ch = 0; ch < channels; ++ch)
        data.push_back (test::makeWhiteNoise (length, -26.0, 7 + ch));

    return test::toBuffer (data);
}

class AudioLabPaintingTest : public test::PaintingTest
{
};

TEST_F (AudioLabPaintingTest, AFreshWindowShowsTheHoloBackgroundAndThePlaceholder)
{
    AudioLabWindow window (test::noModels(), {});
    const auto image = test::paintComponent (*window);
    save (image, "fresh_holo_psr");

    // Odd rows between the grid's columns are the plain background; even rows carry the grid.
    EXPECT_TRUE (test::coloursMatch (image.getPixelAt (301, 301), kHoloBackground));
    EXPECT_TRUE (test::coloursMatch (image.getPixelAt (301, 300), kHoloBackground.overlaidWith (juce::Colour (0x0FD5D3DE))));

    // "Import an audio file to begin" in the middle of the view, "No file loaded" on the status line.
    const auto placeholderPixels = countPixels (image, { 220, 268, 240, 24 }, [] (juce::Colour c) { return c.getRed() > 60; });
    EXPECT_GT (placeholderPixels, 80);
    EXPECT_EQ (countPixels (image, { 60, 150, 560, 80 }, [] (juce::Colour c) { return c.getRed() > 60; }), 0);
    EXPECT_GT (countPixels (image, { 8, 492, 120, 26 }, [] (juce::Colour c) { return c.getRed() > 150; }), 30);
}

TEST_F (AudioLabPaintingTest, TheSpectroViewOfA22kFileHasItsGridUpTo10k)
{
    AudioLabWindow window (test::noModels(), {});
    constexpr double rate = 22050.0;
    juce::AudioBuffer<float> tone (1, static_cast<int> (2 * rate));

    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 3000.0 * i / rate)));

    window.import ("tone.wav", tone, rate);
    window->spectroToggle.setToggleState (true, juce::sendNotificationSync);
    const auto image = test::paintComponent (*window);
    save (image, "spectro_22k");

    // Down one column, away from the tone's rows (near y 374): groups of rows lighter than the
    // dark spectrogram are the grid lines 100, 500, 1k, 2k, 5k and 10k; nothing lies higher.
    std::vector<int> lines;
    bool inLine = false;

    for (int y = kViewTop + 2; y < kViewBottom - 1; ++y)
    {
        const bool lit = (y < 360 || y > 390) && image.getPixelAt (200, y).getRed() > 16;

        if (lit && ! inLine)
            lines.push_back (y);

        inLine = lit;
    }

    ASSERT_EQ (lines.size(), 6u);
    const double expectedTops[] = { 114.1, 300.1, 411.6, 448.8, 467.4, 482.3 };

    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_NEAR (lines[i], expectedTops[i], 1.5);

    // The "10k" label right-aligned at the view's right edge, across its line.
    EXPECT_GT (countPixels (image, { 648, 108, 28, 12 }, [] (juce::Colour c) { return c.getRed() > 80; }), 10);
    EXPECT_TRUE (test::coloursMatch (image.getPixelAt (200, 200), juce::Colour (0xFF0A0A18), 4));
}

TEST_F (AudioLabPaintingTest, StereoLanesHighlightTheSoloedChannel)
{
    AudioLabWindow window (test::noModels(), {});
    window.import ("stereo.wav", makeNoise (2, 48000), 48000.0);
    window->waveformToggle.setToggleState (true, juce::sendNotificationSync);
    window->mouseDown (test::mouseAt (*window, { 300.0f, 400.0f }, test::kRightClick));
    ASSERT_EQ (window->getSoloChannel(), 1);

    const auto image = test::paintComponent (*window);
    save (image, "waveform_ch2_solo");

    const juce::Colour laneColour (0xFF8B2252);
    EXPECT_TRUE (test::coloursMatch (image.getPixelAt (600, 100), kPaper));
    EXPECT_TRUE (test::coloursMatch (image.getPixelAt (600, 300), kPaper.overlaidWith (laneColour.withAlpha ((juce::uint8) 0x1F))));
    EXPECT_GT (countPixels (image, { 10, 283, 80, 16 }, [&] (juce::Colour c) { return isNear (c, laneColour, 40); }), 20)
        << "the \"Ch 2 Solo\" label";

    // Channel 1's lane holds its waveform in its own colour around the lane's middle.
    EXPECT_GT (countPixels (image, { 100, 170, 400, 30 }, [] (juce::Colour c) { return isNear (c, juce::Colour (0xFF1A1A1A).overlaidWith (juce::Colour (0xBF1A1A1A)), 60); }), 100);
}

TEST_F (AudioLabPaintingTest, TheProgressOverlayTintsTheSoloedLaneUpToTheScanEdge)
{
    AudioLabWindow window (test::noModels(), {});
    window.import ("stereo.wav", makeNoise (2, 48000), 48000.0);
    window->waveformToggle.setToggleState (true, juce::sendNotificationSync);
    window->mouseDown (test::mouseAt (*window, { 300.0f, 400.0f }, test::kRightClick));
    window->progress = 0.5f;

    const auto image = test::paintComponent (*window);
    save (image, "progress_half_ch2");

    const auto lane = kPaper.overlaidWith (juce::Colour (0x1F8B2252));
    const auto tinted = lane.overlaidWith (juce::Colour (0x0F4A9EFF));
    EXPECT_TRUE (test::coloursMatch (image.getPixelAt (200, 300), tinted));
    EXPECT_TRUE (test::coloursMatch (image.getPixelAt (500, 300), lane));
    EXPECT_TRUE (test::coloursMatch (image.getPixelAt (200, 100), kPaper)) << "channel 1's lane is not tinted";

    // The scan edge at x = 340: a bright line over the lower lane only, and its glow.
    EXPECT_TRUE (isNear (image.getPixelAt (339, 300), juce::Colour (0xFF4A9EFF), 40));
    EXPECT_TRUE (test::coloursMatch (image.getPixelAt (339, 100), kPaper));
    EXPECT_GT (image.getPixelAt (336, 300).getBlue(), tinted.getBlue());

    // The progress bar on the status line, half full.
    EXPECT_TRUE (isNear (image.getPixelAt (460, 505), juce::Colour (0xFF4A9EFF), 10));
    EXPECT_FALSE (isNear (image.getPixelAt (620, 505), juce::Colour (0xFF4A9EFF), 40));
}

TEST_F (AudioLabPaintingTest, APlayheadNearTheRightEdgeKeepsItsLabelInsideTheView)
{
    AudioLabWindow window (test::noModels(), {});
    window.import ("mono.wav", makeNoise (1, 96000), 48000.0);
    window->mouseDown (test::mouseAt (*window, { 675.0f, 300.0f }, test::kRightClick));   // on a mono file this seeks
    ASSERT_GT (window->getPreviewSource().position.load(), 95800);

    const auto image = test::paintComponent (*window);
    save (image, "playhead_right_edge");

    const juce::Colour orange (0xFFFF8C00);
    const auto isOrange = [&] (juce::Colour c) { return isNear (c, orange, 40); };
    EXPECT_TRUE (isOrange (image.getPixelAt (674, kViewTop + 1)));
    EXPECT_GT (countPixels (image, { 620, kViewTop + 9, 56, 12 }, isOrange), 10) << "the time label";
    EXPECT_EQ (countPixels (image, { kViewRight + 1, kViewTop + 9, 680 - kViewRight - 1, 12 }, isOrange), 0)
        << "nothing of the label beyond the view";
}

TEST_F (AudioLabPaintingTest, AProcessedHoloViewCarriesTheAccent)
{
    AudioLabWindow window (test::noModels(), {});
    window.import ("stereo.wav", makeNoise (2, 48000), 48000.0);
    window->processAudio();
    ASSERT_TRUE (window.waitForJobs());

    const auto image = test::paintComponent (*window);
    save (image, "holo_processed");

    // The caps of the bars in the accent, all the way across, and "Ready to export".
    const auto accentCaps = countPixels (image, { kViewLeft, kViewTop, kViewRight - kViewLeft, kViewBottom - kViewTop },
                                         [] (juce::Colour c) { return c.getBlue() > 200 && c.getRed() < 120; });
    EXPECT_GT (accentCaps, 300);
    EXPECT_GT (countPixels (image, { 560, 492, 112, 26 }, [] (juce::Colour c) { return c.getBlue() > 200 && c.getRed() < 120; }), 20);
}
} // namespace
} // namespace orbantis
