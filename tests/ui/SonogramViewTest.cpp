// The SPECTROGRAM view through its real data thread: what enters it, when spectra come, how the
// image scrolls, loops and is rebuilt, and how the line ceiling follows the level; and the colour
// of a level against its per-pixel formula.
#include "MeterViewFixtures.h"
#include "support/DirtyRegionPainter.h"
#include "support/DispatchMessages.h"
#include "ui/DataColourMaps.h"
#include "ui/DesktopThemes.h"
#include "ui/SonogramView.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
constexpr double kRate = 48000.0;

class SpectrogramFeed : public test::PaintingTest
{
protected:
    void SetUp() override
    {
        PaintingTest::SetUp();
        view = std::make_unique<SpectrogramComponent> (*harness.processor);
        const auto size = test::defaultContentSize (MeterModule::spectrogram);
        view->setSize (size.x, size.y);
    }

    void TearDown() override
    {
        view.reset();
        PaintingTest::TearDown();
    }

    // Feeds the samples and returns the number of spectra in the history once the data thread
    // has taken every frame (the getter waits for the pass, which holds the lock).
    int feed (std::int64_t samples, const test::ProcessorHarness::Signal& signal)
    {
        harness.feed (samples, signal);
        EXPECT_TRUE (test::waitUntil ([this] { return harness.processor->spectrogramPairRing.getNumReady() == 0; }));
        return view->getHistoryRowCount();
    }

    // Image rows (VERTICAL) that hold anything but the panel colour.
    std::vector<bool> drawnRows() const
    {
        const auto image = view->getImageCopy();
        std::vector<bool> rows ((size_t) image.getHeight(), false);

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth() && ! rows[(size_t) y]; ++x)
                rows[(size_t) y] = image.getPixelAt (x, y) != OrbantisLookAndFeel::bgPanel;

        return rows;
    }

    int countDrawnRows() const
    {
        const auto rows = drawnRows();
        return (int) std::count (rows.begin(), rows.end(), true);
    }

    test::ProcessorHarness harness { kRate };
    std::unique_ptr<SpectrogramComponent> view;
};

const auto loudTone = test::stereoSines (kRate, 1000.0, 1000.0);

TEST_F (SpectrogramFeed, ARightChannelToneLeavesThePanelColour)
{
    EXPECT_GT (feed (16384, test::stereoSines (kRate, 0.0, 1000.0)), 0);
    EXPECT_EQ (countDrawnRows(), 0);

    feed (4096, loudTone);
    EXPECT_GT (countDrawnRows(), 0);
}

TEST_F (SpectrogramFeed, FirstSpectrumAfterOneWindowThenOnePerHop)
{
    view->setFftSize (8192);
    const std::pair<std::int64_t, int> steps[] { { 7680, 0 }, { 512, 1 }, { 512, 1 }, { 512, 2 }, { 4096, 6 } };

    for (const auto& [samples, spectra] : steps)
        EXPECT_EQ (feed (samples, loudTone), spectra) << "after " << harness.position << " samples";
}

// In a card that is not on screen the data thread sleeps; once the view may show again, what
// came meanwhile is dropped and the history goes on from the new audio.
TEST_F (SpectrogramFeed, ItsThreadSleepsInAHiddenCard)
{
    juce::Component card;  // on no window: not shown
    card.addAndMakeVisible (*view);
    juce::Thread::sleep (100);  // a pass that began while the view was still shown ends first
    harness.feed (8192, loudTone);
    juce::Thread::sleep (100);
    EXPECT_EQ (harness.processor->spectrogramPairRing.getNumReady(), 16) << "nothing taken while hidden";

    card.removeChildComponent (view.get());
    EXPECT_TRUE (test::waitUntil ([this] { return harness.processor->spectrogramPairRing.getNumReady() == 0; }));
    EXPECT_EQ (view->getHistoryRowCount(), 0) << "the frames of the hidden time are dropped";
    EXPECT_EQ (feed (4096, loudTone), 9);
}

TEST_F (SpectrogramFeed, SettersApplyTheirRules)
{
    view->setFftSize (3000);
    EXPECT_EQ (view->getFftSize(), 2048);
    view->setOrientation (5);
    EXPECT_EQ (view->getOrientation(), SpectrogramComponent::vertical);
    view->setOrientation (-1);
    EXPECT_EQ (view->getOrientation(), SpectrogramComponent::horizontal);
    view->setSpeed (1.00005f);
    EXPECT_FLOAT_EQ (view->getSpeed(), 1.0f);
    view->setSpeed (0.1f);
    EXPECT_FLOAT_EQ (view->getSpeed(), 0.25f);
    view->setRangeDb (10.0f);
    EXPECT_FLOAT_EQ (view->getRangeDb(), 40.0f);
    view->setFade (3.0f);
    EXPECT_FLOAT_EQ (view->getFade(), 1.0f);
    view->setRenderMode (9);
    EXPECT_EQ (view->getRenderMode(), SpectrogramComponent::classic);
    view->setTiltDbPerOctave (-1.0f);
    EXPECT_FLOAT_EQ (view->getTiltDbPerOctave(), 0.0f);
}

TEST_F (SpectrogramFeed, SpeedSetsLinesPerSpectrum)
{
    // With 2048 points the first spectrum comes at 2048 samples, then one every 256; the ring
    // brings 512 at a time, so an odd number of spectra.
    for (const auto& [speed, spectra, lines] : { std::tuple { 0.5f, 11, 5 }, { 2.0f, 9, 18 }, { 1.0f, 7, 7 } })
    {
        view.reset();  // one reader of the ring at a time
        view = std::make_unique<SpectrogramComponent> (*harness.processor);
        view->setSize (460, 220);
        view->setSpeed (speed);
        ASSERT_EQ (feed (2048 + 256 * (spectra - 1), loudTone), spectra);
        EXPECT_EQ (countDrawnRows(), lines) << "speed " << speed;
        EXPECT_TRUE (drawnRows().back());
    }
}

TEST_F (SpectrogramFeed, LoopBlanksTheImageAndOverwritesInPlace)
{
    feed (8192, loudTone);
    ASSERT_GT (countDrawnRows(), 0);

    view->setHistoryLoopEnabled (true);
    EXPECT_EQ (countDrawnRows(), 0);

    // Ten lines of a low tone fill upward from the bottom; then ten of a high tone follow above
    // them, and the first ten stay where they were.
    feed (2560, test::stereoSines (kRate, 300.0, 300.0));
    const auto lowTone = view->getImageCopy();
    feed (2560, test::stereoSines (kRate, 6000.0, 6000.0));
    const auto image = view->getImageCopy();
    const int height = image.getHeight();
    const auto rows = drawnRows();

    EXPECT_EQ (countDrawnRows(), 20);

    for (int y = height - 20; y < height; ++y)
        EXPECT_TRUE (rows[(size_t) y]) << "row " << y;

    for (int y = height - 10; y < height; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            ASSERT_EQ (image.getPixelAt (x, y), lowTone.getPixelAt (x, y)) << x << ", " << y;
}

TEST_F (SpectrogramFeed, RebuildDrawsOnlyTheNewestLinesThatFit)
{
    view->setSpeed (0.25f);
    ASSERT_EQ (feed (2048 + 256 * 40, loudTone), 41);

    view->setRangeDb (80.0f);  // a rebuild, also with the same value
    EXPECT_EQ (countDrawnRows(), 10);

    const int span = view->getImageCopy().getHeight();

    for (int chunk = 0; chunk < 6; ++chunk)  // in chunks that the ring holds whole
        feed (256 * 200, loudTone);

    view->setRangeDb (80.0f);
    EXPECT_EQ (countDrawnRows(), span);
}

TEST_F (SpectrogramFeed, CeilingRisesAtOnceAndFallsAtMostPointOneTwoDecibelsPerLine)
{
    view->setTiltDbPerOctave (0.0f);
    const juce::ScopedLock lock (view->dataLock);
    SpectrogramComponent::Frame loud {}, quiet {}, silent {};

    for (size_t bin = 0; bin < 1024; ++bin)
        loud[bin] = 20.0f + 900.0f * std::exp (-0.5f * std::pow (((float) bin - 43.0f) / 1.5f, 2.0f));

    const auto drop = std::pow (10.0f, -24.0f / 20.0f);
    std::transform (loud.begin(), loud.end(), quiet.begin(), [drop] (float m) { return m * drop; });
    std::vector<juce::PixelARGB> colours;
    const auto line = [&] (const SpectrogramComponent::Frame& frame) { view->buildStandaloneLineColours (frame, 450, colours); };
    const auto panel = OrbantisLookAndFeel::bgPanel.getPixelARGB().getNativeARGB();

    line (silent);
    EXPECT_FALSE (view->isLineCeilingValid());
    EXPECT_TRUE (std::all_of (colours.begin(), colours.end(), [panel] (juce::PixelARGB c) { return c.getNativeARGB() == panel; }));

    line (loud);
    const auto loudCeiling = view->getLineCeilingDb();

    line (silent);
    line (quiet);  // after silence the first line sets the ceiling, however low
    EXPECT_NEAR (view->getLineCeilingDb(), loudCeiling - 24.0f, 0.01f);

    line (loud);
    EXPECT_NEAR (view->getLineCeilingDb(), loudCeiling, 0.01f);

    for (int lines = 1; lines <= 200; ++lines)
    {
        line (quiet);

        if (lines == 199)
        {
            EXPECT_GT (view->getLineCeilingDb(), loudCeiling - 24.0f + 0.06f);
        }
    }

    EXPECT_NEAR (view->getLineCeilingDb(), loudCeiling - 24.0f, 0.01f);
}

// A square image draws the same lines as rows (VERTICAL, newest at the bottom, low frequencies
// on the left) and as columns (HORIZONTAL, newest on the right, low frequencies at the bottom).
TEST_F (SpectrogramFeed, ColumnsAreTheRowsTurned)
{
    view->setSize (210, 205);  // a 200 x 200 image
    feed (2048 + 256 * 250, test::stereoSines (kRate, 300.0, 300.0));
    feed (256 * 40, loudTone);

    view->setRangeDb (80.0f);  // a rebuild from the history
    const auto rows = view->getImageCopy();
    view->setOrientation (SpectrogramComponent::horizontal);
    const auto columns = view->getImageCopy();
    ASSERT_EQ (rows.getBounds(), juce::Rectangle<int> (200, 200));
    int differing = 0;

    for (int x = 0; x < 200; ++x)
        differing += rows.getPixelAt (x, 199) != rows.getPixelAt (x, 0) ? 1 : 0;

    ASSERT_GT (differing, 0) << "the newest and the oldest line show different tones";

    for (int line = 0; line < 200; ++line)
        for (int i = 0; i < 200; ++i)
            ASSERT_EQ (columns.getPixelAt (199 - line, 199 - i), rows.getPixelAt (i, 199 - line)) << "line " << line << ", pixel " << i;
}

// New lines overwrite the oldest in place; on screen and in copies the lines still show in
// their order, newest at the bottom (VERTICAL) or on the right (HORIZONTAL), and every fade blends
// each row (or column) towards the panel by its own alpha. A low tone fills the image and wraps
// around it, then a high tone follows; the lines are no multiple of four pixels long.
TEST_F (SpectrogramFeed, ScrolledLinesShowInTheirOrderUnderEveryFade)
{
    for (const auto orientation : { SpectrogramComponent::vertical, SpectrogramComponent::horizontal })
    {
        view.reset();  // one reader of the ring at a time
        view = std::make_unique<SpectrogramComponent> (*harness.processor);
        view->setSize (463, 97);  // a 453 x 92 image
        view->setOrientation (orientation);
        const bool alongRows = orientation == SpectrogramComponent::vertical;
        const int span = alongRows ? 92 : 453;
        const int lowLines = span + 17, highLines = 30, mixedLines = 8;  // the FFT's window holds both tones for 8 hops

        for (int fed = 0, total = 2048 + 256 * (lowLines - 1); fed < total; fed += 256 * 200)  // chunks the ring holds
            feed (std::min (256 * 200, total - fed), test::stereoSines (kRate, 300.0, 300.0));

        feed (256 * highLines, test::stereoSines (kRate, 6000.0, 6000.0));

        const auto image = view->getImageCopy();
        const int length = alongRows ? image.getWidth() : image.getHeight();
        const auto panel = OrbantisLookAndFeel::bgPanel;
        const auto pixelOf = [&] (int line, int i) { return alongRows ? image.getPixelAt (i, line) : image.getPixelAt (line, length - 1 - i); };

        // The pixel of a line that stands out most from the panel: the tone's.
        const auto loudestPixel = [&] (int line)
        {
            int loudest = 0, most = -1;

            for (int i = 0; i < length; ++i)
            {
                const auto c = pixelOf (line, i);
                const int distance = std::abs (c.getRed() - panel.getRed()) + std::abs (c.getGreen() - panel.getGreen())
                                     + std::abs (c.getBlue() - panel.getBlue());

                if (distance > most)
                    most = distance, loudest = i;
            }

            return loudest;
        };

        for (int line = 0; line < span; ++line)
        {
            const auto loudest = loudestPixel (line);

            if (line < span - highLines)
            {
                EXPECT_LT (loudest, length / 4) << "orientation " << orientation << ", line " << line << ": the low tone";
            }
            else if (line >= span - highLines + mixedLines)
            {
                EXPECT_GT (loudest, length / 2) << "orientation " << orientation << ", line " << line << ": the high tone";
            }
        }

        for (const auto fade : { 0.0f, 0.5f, 1.0f })
        {
            view->setFade (fade);
            const auto painted = test::paintComponent (*view);
            const auto strongAlpha = (float) juce::roundToInt (255.0f * fade * 0.65f);
            int differing = 0;

            for (int y = 0; y < image.getHeight(); ++y)
            {
                for (int x = 0; x < image.getWidth(); ++x)
                {
                    const auto along = alongRows ? y : x;
                    const auto alpha = juce::roundToInt (strongAlpha * (1.0f - (float) along / (float) span));
                    const auto blend = [alpha] (juce::uint8 value, juce::uint8 towards)
                    { return (juce::uint8) ((value * (255 - alpha) + towards * alpha + 127) / 255); };
                    const auto v = image.getPixelAt (x, y);
                    const auto expected = juce::Colour (blend (v.getRed(), panel.getRed()), blend (v.getGreen(), panel.getGreen()),
                                                        blend (v.getBlue(), panel.getBlue()));
                    differing += painted.getPixelAt (x + 5, y + 5) != expected ? 1 : 0;
                }
            }

            EXPECT_EQ (differing, 0) << "orientation " << orientation << ", fade " << fade;
        }
    }
}

// Once every line of the image is the same (silence, or a tone that repeats every hop of the
// FFT), new lines change nothing and the view asks for no frames; the last one it painted is
// what a whole paint shows.
TEST_F (SpectrogramFeed, SettlesOnceEveryLineIsTheSame)
{
    test::DirtyRegionPainter window (*view);
    const int span = view->getImageCopy().getHeight();
    const auto silence = [] (int, std::int64_t) { return 0.0f; };
    const auto steadyTone = test::stereoSines (kRate, 5 * kRate / 256, 0.0);  // the hop is 256 samples
    const std::tuple<const char*, test::ProcessorHarness::Signal, test::ProcessorHarness::Signal> inputs[] {
        { "silence after a tone", loudTone, silence }, { "a steady tone after silence", silence, steadyTone }
    };

    const auto paintFrame = [this, &window]
    {
        view->timerCallback();  // the frame tick: the repaint the data thread asked for
        return window.paintFrame();
    };

    for (const auto& [name, before, input] : inputs)
    {
        feed (4096, before);
        paintFrame();

        for (int lines = 0; lines <= span + 50; lines += 100)
            feed (256 * 100, input);

        paintFrame();
        feed (256 * 8, input);
        EXPECT_EQ (paintFrame(), 0) << name;

        const auto whole = test::paintComponent (*view);
        int differing = 0;

        for (int y = 0; y < whole.getHeight(); ++y)
            for (int x = 0; x < whole.getWidth(); ++x)
                differing += whole.getPixelAt (x, y) != window.getCanvas().getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (differing, 0) << name;
    }
}

// The colour of a level as the view once worked it out pixel by pixel: the reference its tables
// must meet.
juce::Colour originalGradientAt (float position)
{
    const std::pair<float, juce::uint32> stops[] { { 0.0f, 0xFF34205D }, { 0.25f, 0xFF7040A0 }, { 0.52f, 0xFFD04C86 },
                                                   { 0.78f, 0xFFF07A57 }, { 1.0f, 0xFFF2C45E } };
    size_t k = 0;

    while (k < 3 && position >= stops[k + 1].first)
        ++k;

    const auto [from, fromColour] = stops[k];
    const auto [to, toColour] = stops[k + 1];
    return juce::Colour (fromColour).interpolatedWith (juce::Colour (toColour), juce::jlimit (0.0f, 1.0f, (position - from) / (to - from)));
}

juce::Colour referenceLevelColour (float v, float ceilingDb, float rangeDb, int mapIndex, juce::Colour panel)
{
    if (! std::isfinite (v) || v <= -rangeDb)
        return panel;

    const auto p = std::pow (std::min ((v + rangeDb) / rangeDb, 1.0f), 0.95f);
    const auto rel = juce::jlimit (0.0f, 1.0f, (v - (ceilingDb - 48.0f)) / 48.0f) * 0.82f;
    const auto k = 0.55f + 0.45f * p;
    const auto position = juce::jlimit (0.18f, 1.0f, 0.18f + rel * k);
    const auto colour = mapIndex == kOriginalColourMapIndex ? originalGradientAt (position) : getDataColourAt (mapIndex, 4.0f * position);
    const auto divisor = 1.0f + k * (perceivedBrightness (panel) < 0.35f ? 0.5f : 0.12f);
    const auto lighten = [divisor] (juce::uint8 x) { return (juce::uint8) (255.0f - (255.0f - (float) x) / divisor); };
    const juce::Colour lightened (lighten (colour.getRed()), lighten (colour.getGreen()), lighten (colour.getBlue()), colour.getAlpha());
    return panel.interpolatedWith (lightened, 1.0f - std::pow (1.0f - p, 2.8f));
}

// Every map on a light, a dark and a coloured panel, over the range's levels (and beyond), under
// ceilings below, inside and above them. One table object is prepared for all of them in snake
// order, so that each preparation changes one setting only: a table kept from the setting before
// would show.
TEST (SpectrogramLevelColours, MatchThePerPixelFormulaWithinTwoLevels)
{
    auto colours = std::make_unique<SpectrogramComponent::LevelColours>();
    const float ranges[] { 40.0f, 57.5f, 100.0f };
    const juce::Colour panels[] { getDesktopThemeColours (0).bgPanel, getDesktopThemeColours (4).bgPanel, getDesktopThemeColours (5).bgPanel };
    const float ceilings[] { -75.0f, -42.0f, -3.0f, 12.0f };
    const float specialLevels[] { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(), 1.0e30f };
    constexpr int numRanges = (int) std::size (ranges), numPanels = (int) std::size (panels);
    int worst = 0, checked = 0, offByMoreThanOne = 0;
    juce::String worstCase;

    for (int map = 0; map < kNumDataColourMaps; ++map)
    {
        for (int r = 0; r < numRanges; ++r)
        {
            const auto rangeDb = ranges[map % 2 == 0 ? r : numRanges - 1 - r];

            for (int q = 0; q < numPanels; ++q)
            {
                const auto panel = panels[(map * numRanges + r) % 2 == 0 ? q : numPanels - 1 - q];
                colours->prepare (rangeDb, map, panel);

                const auto check = [&] (float v, float ceilingDb)
                {
                    const auto expected = referenceLevelColour (v, ceilingDb, rangeDb, map, panel).getPixelARGB();
                    const auto actual = colours->colourFor (v, ceilingDb);
                    const int difference = std::max ({ std::abs ((int) actual.getAlpha() - (int) expected.getAlpha()),
                                                       std::abs ((int) actual.getRed() - (int) expected.getRed()),
                                                       std::abs ((int) actual.getGreen() - (int) expected.getGreen()),
                                                       std::abs ((int) actual.getBlue() - (int) expected.getBlue()) });

                    ++checked;
                    offByMoreThanOne += difference > 1 ? 1 : 0;

                    if (difference > worst)
                    {
                        worst = difference;
                        worstCase << "level " << v << " dB, ceiling " << ceilingDb << ", range " << rangeDb << ", map " << map
                                  << ", panel " << panel.toDisplayString (false) << ": " << juce::String::toHexString ((int) actual.getNativeARGB())
                                  << " instead of " << juce::String::toHexString ((int) expected.getNativeARGB()) << "\n";
                    }
                };

                for (const auto ceilingDb : ceilings)
                    for (auto v = -rangeDb - 1.0f; v < 8.0f; v += 0.0625f)
                        check (v, ceilingDb);

                for (const auto v : specialLevels)
                    check (v, -42.0f);
            }
        }
    }

    // Two levels only where rounding steps of the map, the blend and the lightening meet.
    EXPECT_LE (worst, 2) << worstCase;
    EXPECT_LE (offByMoreThanOne, checked / 1000) << "of " << checked;
}

TEST_F (SpectrogramFeed, TinyViewHasAOnePixelImage)
{
    view->setSize (10, 5);
    const auto image = view->getImageCopy();
    EXPECT_EQ (image.getWidth(), 1);
    EXPECT_EQ (image.getHeight(), 1);
    feed (8192, loudTone);

    auto canvas = test::makeCanvas (10, 5);
    juce::Graphics g (canvas);
    view->paint (g);
    test::saveArtefact (canvas, "spectrogram_10x5");
}
} // namespace
} // namespace orbantis
