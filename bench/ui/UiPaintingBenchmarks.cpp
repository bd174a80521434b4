// Paint costs of the meter card (every animation frame repaints it), of text that falls back to
// the CJK face, of the horizon filler that TERRAIN and SPATIAL draw their frames with, and of the
// PSR view's scrolling trace.
#include "ui/HorizonFiller.h"
#include "ui/MeterCardComponent.h"
#include "ui/MeterModule.h"
#include "ui/MirroredTraceFill.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/PsrMeterComponent.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace
{
class EmptyView : public juce::Component
{
};

std::unique_ptr<orbantis::MeterCardComponent> makeExpandedCard()
{
    const auto style = orbantis::getMeterCardStyle (orbantis::MeterModule::spectrum);
    auto card = std::make_unique<orbantis::MeterCardComponent> (style.title, style.accent);
    card->defaultContentHeight = style.defaultContentHeight;
    card->setContentComponent (std::make_unique<EmptyView>());
    card->setExpanded (true, false);
    return card;
}

// A repaint that reuses the cached header image.
void cardRepaint (benchmark::State& state)
{
    auto card = makeExpandedCard();
    juce::Image image (juce::Image::ARGB, card->getWidth(), card->getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        card->paint (g);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}
BENCHMARK (cardRepaint);

// A repaint that has to draw the header's title and icons again each time.
void cardRepaintWithHeaderRebuild (benchmark::State& state)
{
    auto card = makeExpandedCard();
    juce::Image image (juce::Image::ARGB, card->getWidth(), card->getHeight(), true);

    for (auto _ : state)
    {
        card->stowed = ! card->stowed; // part of the header image's key
        juce::Graphics g (image);
        card->paint (g);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}
BENCHMARK (cardRepaintWithHeaderRebuild);

void bilingualTitle (benchmark::State& state)
{
    orbantis::OrbantisLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    juce::Typeface::clearTypefaceCache();
    const juce::String title (juce::CharPointer_UTF8 ("\xe9\xa2\x91\xe8\xb0\xb1\xe5\xaf\xb9\xe6\xaf\x94 / Spectrum Overlay"));
    juce::Image image (juce::Image::ARGB, 360, 40, true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        g.setFont (juce::Font (20.0f, juce::Font::bold));
        g.drawText (title, image.getBounds(), juce::Justification::centred, false);
    }

    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    juce::Typeface::clearTypefaceCache();
}
BENCHMARK (bilingualTitle);

// Scenes for the horizon filler at a card's default content size, the same every run: ridges
// with lines over one another (as TERRAIN draws them) and the thin strips of a surface between
// shared edges (as SPATIAL does).
constexpr int kFillerWidth = 460, kFillerHeight = 220;

float bumpyLevel (int ridge, int point)
{
    const auto level = 0.5f + 0.3f * std::sin (0.37f * (float) point + 0.9f * (float) ridge) + 0.2f * std::sin (1.7f * (float) point - 0.4f * (float) ridge);
    return std::clamp (level, 0.0f, 1.0f);
}

float gentleLevel (int row, int column)
{
    return std::clamp (0.35f + 0.25f * std::sin (0.2f * (float) column + 0.15f * (float) row) + 0.1f * std::sin (0.5f * (float) column - 0.3f * (float) row), 0.0f, 1.0f);
}

void addRidges (orbantis::HorizonFiller& filler)
{
    constexpr int ridges = 28, points = 56;
    std::array<juce::Point<float>, points> top;

    for (int k = 0; k < ridges; ++k)
    {
        const auto d = (float) k / (float) (ridges - 1);

        for (int j = 0; j < points; ++j)
            top[(size_t) j] = { 10.5f + 430.0f * (float) j / (float) (points - 1) * (1.0f - 0.14f * d) + 44.8f * d,
                                213.7f - 155.5f * d - 47.5f * bumpyLevel (k, j) };

        const auto layer = filler.addLayer (top.front().x, top.back().x, false, juce::Colour (0xB0203040), 1.1f);
        filler.setTopEdge (layer, top.data(), points);
        filler.setFillColour (layer, juce::Colour (0xFFD8DEE8).interpolatedWith (juce::Colour (0xFF3D9BE9), 0.2f + 0.2f * d));
    }
}

void addStrips (orbantis::HorizonFiller& filler)
{
    constexpr int rows = 96, columns = 64;
    std::array<juce::Point<float>, columns> near, far;
    std::array<juce::Colour, columns - 1> colours;

    const auto edge = [] (int row, std::array<juce::Point<float>, columns>& out)
    {
        const auto d = (float) row / (float) (rows - 1);

        for (int c = 0; c < columns; ++c)
        {
            const auto x = (float) c / (float) (columns - 1);
            const auto sd = 1.0f - 0.18f * d;
            out[(size_t) c] = { 15.4f + 361.6f * (sd * x + (1.0f - sd) / 2.0f) + 63.3f * d, 194.8f - 139.9f * d - 50.9f * gentleLevel (row, c) };
        }
    };

    for (int c = 0; c < columns - 1; ++c)
        colours[(size_t) c] = juce::Colour::fromHSV ((float) c / (float) columns, 0.6f, 0.9f, 1.0f);

    edge (0, near);

    for (int r = 0; r < rows - 1; ++r)
    {
        edge (r + 1, far);
        const auto layer = filler.addLayer (std::min (near.front().x, far.front().x), std::max (near.back().x, far.back().x), true);
        filler.setTopEdge (layer, far.data(), columns);
        filler.setBottomEdge (layer, near.data(), columns);
        filler.setColoursBySegment (layer, far.data(), columns, colours.data());
        near = far;
    }
}

// Setting the layers up and rendering them over a floor, as a frame does.
void fillLayers (benchmark::State& state, void (*addLayers) (orbantis::HorizonFiller&))
{
    orbantis::HorizonFiller filler;
    juce::Image floor (juce::Image::RGB, kFillerWidth, kFillerHeight, false, juce::SoftwareImageType());
    juce::Image frame (juce::Image::RGB, kFillerWidth, kFillerHeight, false, juce::SoftwareImageType());
    floor.clear (floor.getBounds(), juce::Colour (0xFFF4F1EA));

    for (auto _ : state)
    {
        filler.reset (kFillerWidth, kFillerHeight);
        addLayers (filler);
        filler.render (floor, frame);
        benchmark::DoNotOptimize (frame.getPixelData());
    }
}

void horizonFillerRidges (benchmark::State& state)
{
    fillLayers (state, addRidges);
}
BENCHMARK (horizonFillerRidges)->Unit (benchmark::kMicrosecond);

void horizonFillerStrips (benchmark::State& state)
{
    fillLayers (state, addStrips);
}
BENCHMARK (horizonFillerStrips)->Unit (benchmark::kMicrosecond);

// One row of the PSR view (460 x 70 pixels, as one of a stereo card's two rows in the strip, or
// 180 x 70, as in a floating card, where the points lie closer than a pixel) drawn tick by tick
// over the last tick's frame, the history one point further on each time, the same every run. Its value follows a slow swell (steady) or also jumps by up to 14 dB every few tenths of
// a second, approached at 0.3 per tick as the view's fast value is (lively). With `forecast`, the
// rows the drawing will write are worked out first, as the view's tick does before its paint.
void psrTraceScrolling (benchmark::State& state)
{
    constexpr int height = 70, points = orbantis::PsrMeterComponent::historyLength;
    constexpr float centre = 35.0f, amplitude = 34.0f, capDb = 20.0f;
    const bool lively = state.range (0) != 0, forecast = state.range (1) != 0;
    const auto width = (int) state.range (2);
    const juce::Colour colour (0xFF20C997);

    juce::Image floor (juce::Image::RGB, width, height, false, juce::SoftwareImageType());
    floor.clear (floor.getBounds(), juce::Colour (0xFFF4F1EA));
    auto frame = floor.createCopy();
    orbantis::MirroredTraceFill::Drawn drawn;
    std::vector<float> history ((size_t) points), heights ((size_t) points);
    int tick = 0;
    float fastDb = 8.0f;

    const auto advance = [&]
    {
        const auto t = (float) tick++;
        auto db = 9.0f + 4.0f * std::sin (0.021f * t);

        if (lively)
            db += 7.0f * std::sin (1.3f * (float) (tick / 23)) + ((tick / 7) % 5 == 0 ? 5.0f : 0.0f);

        fastDb += 0.3f * (std::clamp (db, 0.0f, 30.0f) - fastDb);
        history[(size_t) (tick % points)] = fastDb;
    };

    orbantis::MirroredTraceFill::Trace trace;
    trace.heights = heights.data();
    trace.count = points;
    trace.length = (float) width;
    trace.centre = centre;
    trace.fill = colour.withAlpha ((juce::uint8) 0x40);
    trace.line = colour;
    trace.floor = &floor;
    trace.drawn = &drawn;
    std::vector<std::array<int, 4>> rowsToWrite;

    const auto draw = [&]
    {
        advance();

        for (int k = 0; k < points; ++k)
            heights[(size_t) k] = amplitude * std::min (history[(size_t) ((tick + 1 + k) % points)], capDb) / capDb;

        if (forecast)
            orbantis::MirroredTraceFill::findRowsToWrite (trace, width, 0, height, rowsToWrite);

        orbantis::MirroredTraceFill::draw (frame, 0, height, trace);
    };

    for (int i = 0; i < points; ++i)
        draw();

    for (auto _ : state)
    {
        draw();
        benchmark::DoNotOptimize (frame.getPixelData());
    }
}
BENCHMARK (psrTraceScrolling)
    ->ArgNames ({ "lively", "forecast", "width" })
    ->ArgsProduct ({ { 0, 1 }, { 0, 1 }, { 180, 460 } })
    ->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
