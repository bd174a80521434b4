// Paint costs of the meter card (every animation frame repaints it) and of text that falls
// back to the CJK face.
#include "ui/MeterCardComponent.h"
#include "ui/MeterModule.h"
#include "ui/OrbantisLookAndFeel.h"

#include <benchmark/benchmark.h>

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
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
