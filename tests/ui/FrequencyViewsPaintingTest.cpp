// The five spectral and spatial views painted on the test display, fed by a prepared processor:
// at their cards' default content sizes (the pictures go to the test artefacts) and at
// degenerate sizes, on the start-up palette and on a dark theme with a colour map.
#include "MeterViewFixtures.h"
#include "support/DispatchMessages.h"
#include "support/TextRecorder.h"
#include "ui/DataColourMaps.h"
#include "ui/DesktopThemes.h"
#include "ui/FrequencyAnalyzerView.h"
#include "ui/SonogramView.h"
#include "ui/SpatialImpressionComponent.h"
#include "ui/StereoImageComponent.h"
#include "ui/TerrainView.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
constexpr double kRate = 48000.0;

// A chord that moves between the channels.
float programme (int channel, std::int64_t index)
{
    const auto t = (double) index / kRate;
    const auto pan = 0.5 + 0.4 * std::sin (juce::MathConstants<double>::twoPi * 0.7 * t);
    double value = 0.0;

    for (const double hz : { 110.0, 440.0, 1250.0, 5200.0 })
        value += 0.2 * std::sin (juce::MathConstants<double>::twoPi * hz * t);

    return (float) (value * (channel == 0 ? 1.0 - pan : pan));
}

struct ViewCase
{
    const char* name;
    MeterModule module;
    std::function<std::unique_ptr<juce::Component> (ORBANTISAudioProcessor&)> make;
};

template <typename View>
ViewCase makeCase (const char* name, MeterModule module)
{
    return { name, module, [] (ORBANTISAudioProcessor& p) { return std::unique_ptr<juce::Component> (std::make_unique<View> (p)); } };
}

void PrintTo (const ViewCase& viewCase, std::ostream* stream)
{
    *stream << viewCase.name;
}

const ViewCase viewCases[] { makeCase<SpectrumAnalyzerComponent> ("spectrum", MeterModule::spectrum),
                             makeCase<StereoImageComponent> ("stereo", MeterModule::stereo),
                             makeCase<SpectrogramComponent> ("spectrogram", MeterModule::spectrogram),
                             makeCase<SpectralTerrainComponent> ("terrain", MeterModule::terrain),
                             makeCase<SpatialImpressionComponent> ("spatial", MeterModule::spatial) };

class FedViewsPainting : public test::PaintingTest
{
protected:
    // Feeds half a second of the programme, letting each view take its frames as its timer would.
    void feedAndTick (juce::Component& view, int ticks = 32)
    {
        for (int tick = 0; tick < ticks; ++tick)
        {
            harness.feed (768, programme);

            // The spectrogram's data thread takes the frames; its tick only repaints.
            if (dynamic_cast<SpectrogramComponent*> (&view) != nullptr)
                ASSERT_TRUE (test::waitUntil ([this] { return harness.processor->spectrogramPairRing.getNumReady() == 0; }));
            else if (auto* timer = dynamic_cast<FrameTimer*> (&view))
                timer->timerCallback();
        }

        if (auto* spectrogram = dynamic_cast<SpectrogramComponent*> (&view))
            spectrogram->getHistoryRowCount();  // waits for the pass in progress
    }

    test::ProcessorHarness harness { kRate };
};

class SpectralViewsPainting : public FedViewsPainting, public ::testing::WithParamInterface<ViewCase>
{
};

TEST_P (SpectralViewsPainting, AtTheDefaultCardSizeOnTwoThemes)
{
    const auto& viewCase = GetParam();
    auto view = viewCase.make (*harness.processor);
    const auto size = test::defaultContentSize (viewCase.module);
    test::ShownOnDesktop shown (*view, size.x, size.y);

    feedAndTick (*view);

    if (auto* spectrum = dynamic_cast<SpectrumAnalyzerComponent*> (view.get()))
        spectrum->mouseMove (test::makeMouseEvent (*spectrum, { 200.0f, 100.0f }));  // the hover readout

    const auto light = test::paintComponent (*view);
    test::saveArtefact (light, juce::String ("spectral_views_") + viewCase.name + "_paper");
    EXPECT_GT (test::countInkedPixels (light), size.x * size.y / 8);

    // A dark theme with a colour map, as the editor pushes them.
    applyDesktopThemeToPalette (4);

    if (auto* spectrum = dynamic_cast<SpectrumAnalyzerComponent*> (view.get()))
        spectrum->setDataColourMap (2);
    else if (auto* stereo = dynamic_cast<StereoImageComponent*> (view.get()))
        stereo->setDataColourMap (2), stereo->refreshAppearance();
    else if (auto* spectrogram = dynamic_cast<SpectrogramComponent*> (view.get()))
        spectrogram->setDataColourMap (2), spectrogram->refreshAppearance();
    else if (auto* terrain = dynamic_cast<SpectralTerrainComponent*> (view.get()))
        terrain->setDataColourMap (2);
    else if (auto* spatial = dynamic_cast<SpatialImpressionComponent*> (view.get()))
        spatial->setDataColourMap (2), spatial->setColourMode (1);

    feedAndTick (*view);
    const auto dark = test::paintComponent (*view);
    test::saveArtefact (dark, juce::String ("spectral_views_") + viewCase.name + "_gotham");
    int recoloured = 0;

    for (int y = 0; y < size.y; ++y)
        for (int x = 0; x < size.x; ++x)
            recoloured += dark.getPixelAt (x, y) != light.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (recoloured, size.x * size.y / 8);
}

TEST_P (SpectralViewsPainting, AtDegenerateSizes)
{
    const auto& viewCase = GetParam();
    auto view = viewCase.make (*harness.processor);
    test::ShownOnDesktop shown (*view, 10, 10);

    for (const auto& [width, height] : { std::pair { 0, 0 }, { 10, 10 }, { 1, 1 }, { 10, 5 }, { 3, 400 } })
    {
        view->setSize (width, height);
        feedAndTick (*view, 4);
        auto canvas = test::makeCanvas (std::max (width, 1), std::max (height, 1));
        juce::Graphics g (canvas);
        view->paint (g);

        if (width == 10)
            test::saveArtefact (canvas, juce::String ("spectral_views_") + viewCase.name + "_" + juce::String (width) + "x"
                                            + juce::String (height));
    }
}

// How many pixels of a short stroke in `colour` lie just under a letter's ink (its width and
// a little more to each side, down to 8 px below it).
int strokePixelsUnder (const juce::Image& image, juce::Rectangle<float> ink, juce::Colour colour)
{
    const auto area = juce::Rectangle<int>::leftTopRightBottom ((int) ink.getX() - 3, (int) std::ceil (ink.getBottom()),
                                                                (int) std::ceil (ink.getRight()) + 3,
                                                                (int) std::ceil (ink.getBottom()) + 8)
                          .getIntersection (image.getBounds());
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += test::coloursMatch (image.getPixelAt (x, y), colour, 3) ? 1 : 0;

    return count;
}

// The spectrum's legend names each trace: its letter reads as drawn (4.5:1 from its glyphs'
// pixels), moved in lightness only as far as its small glyphs need, so that in some themes
// little of the trace's hue is left in it (both letters come out black on ARRAKIS' and
// MCLAREN's panels); a stroke in the trace's own colour under each letter, and not under the
// other, still tells which trace is which. On the panel of every theme, and in every colour map
// on a light, a mid-tone and a dark one.
TEST_F (FedViewsPainting, TheSpectrumLegendReadsAsDrawnAndKeysEachLetterToItsTraceInEveryTheme)
{
    SpectrumAnalyzerComponent spectrum (*harness.processor);
    const auto size = test::defaultContentSize (MeterModule::spectrum);
    test::ShownOnDesktop shown (spectrum, size.x, size.y);
    std::vector<std::pair<int, int>> passes; // theme, colour map

    for (int theme = 0; theme < kNumDesktopThemes; ++theme)
        passes.emplace_back (theme, kDefaultDataColourMapIndex);

    for (const auto theme : { 0, 2, 4 })
        for (int map = 0; map < kNumDataColourMaps; ++map)
            passes.emplace_back (theme, map);

    for (const auto& [theme, map] : passes)
    {
        const auto name = getDesktopThemeNames()[theme] + " " + getDataColourMapNames()[map];
        applyDesktopThemeToPalette (theme);
        spectrum.setDataColourMap (map);
        feedAndTick (spectrum, 8);
        const auto painted = test::paintRecordingTexts (spectrum);
        const auto isLegend = [] (const test::DrawnText& t) { return ! t.hidden && (t.text == "L" || t.text == "R"); };
        ASSERT_EQ (std::count_if (painted.texts.begin(), painted.texts.end(), isLegend), 2) << name;
        EXPECT_TRUE (test::textsContrastAsDrawn (painted, painted.image.getBounds().toFloat(), isLegend)) << name;

        if (map == kDefaultDataColourMapIndex && (theme == 0 || theme == 2 || theme == 6)) // PAPER, ARRAKIS, MCLAREN
            test::saveArtefact (painted.image, "spectrum_legend_" + getDesktopThemeNames()[theme].toLowerCase());

        for (const auto& t : painted.texts)
        {
            if (! isLegend (t))
                continue;

            const auto trace = t.text == "L" ? spectrum.getLeftTraceColour() : spectrum.getRightTraceColour();
            const auto otherTrace = t.text == "L" ? spectrum.getRightTraceColour() : spectrum.getLeftTraceColour();
            EXPECT_GE (strokePixelsUnder (painted.image, t.box, trace), 12) << name << " " << t.text << ": its trace's stroke";
            EXPECT_EQ (strokePixelsUnder (painted.image, t.box, otherTrace), 0) << name << " " << t.text << ": the other's";

            if (t.colour.getSaturation() > 0.25f && trace.getSaturation() > 0.25f)
            {
                const auto apart = std::abs (t.colour.getHue() - trace.getHue());
                EXPECT_LT (juce::jmin (apart, 1.0f - apart), 0.03f) << name << " " << t.text; // round the colour wheel
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P (FiveViews, SpectralViewsPainting, ::testing::ValuesIn (viewCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
} // namespace
} // namespace orbantis
