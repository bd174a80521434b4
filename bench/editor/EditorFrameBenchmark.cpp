// One 60 fps frame of the main editor with its ten meter cards expanded at their default sizes
// (500 px cards, each view at its card's content height), and one frame of the minimal strip
// with its ten columns in a 1728 x 220 window (the strip on a 1920 x 1080 display), each fed by
// the processor at 48 kHz with a moving programme: the editor's tick (loudness range, LEVELS,
// VU METER, PHASE), the other views' own ticks (each as often as its timer runs: SPATIAL every
// 33 ms, so about every second frame), and the paint of the whole editor or strip
// window (the areas asked to repaint, as the windowing layer paints them). Feeding the processor
// is not timed; the spectrogram's data thread runs on its own, as in the application. Needs a
// display.
#include "app/core/PluginProcessor.h"
#include "editor/StandaloneLumoEditor.h"
#include "support/DirtyRegionPainter.h"
#include "ui/FrameTimer.h"
#include "ui/OrbantisLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
using namespace orbantis;

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kSamplesPerFrame = 768; // 16 ms
constexpr double kFrameMs = 1000.0 * kSamplesPerFrame / kRate;

// A mixed programme: two tones, a sweep and a little noise, with a slow level change.
struct Programme
{
    ORBANTISAudioProcessor& processor;
    juce::AudioBuffer<float> block { 2, kBlock };
    juce::MidiBuffer midi;
    juce::Random random { 7 };
    std::int64_t position = 0;
    int pending = 0;

    void feedFrame()
    {
        pending += kSamplesPerFrame;

        while (pending >= kBlock)
        {
            for (int i = 0; i < kBlock; ++i)
            {
                const double t = (double) (position + i) / kRate;
                const double level = 0.25 * (0.7 + 0.3 * std::sin (0.7 * t));
                const double sweep = std::sin (juce::MathConstants<double>::twoPi * (200.0 + 3000.0 * std::fmod (t, 4.0)) * t);
                const auto left = (float) (level * (std::sin (juce::MathConstants<double>::twoPi * 220.0 * t) + 0.5 * sweep))
                                  + 0.02f * (random.nextFloat() - 0.5f);
                const auto right = (float) (level * (std::sin (juce::MathConstants<double>::twoPi * 330.0 * t) + 0.4 * sweep))
                                   + 0.02f * (random.nextFloat() - 0.5f);
                block.setSample (0, i, left);
                block.setSample (1, i, right);
            }

            processor.processBlock (block, midi);
            position += kBlock;
            pending -= kBlock;
        }
    }
};

// Times the frames of `editor` with `shown` (the window on the desktop) painted as the windowing
// layer paints it: only the areas asked to repaint since the last frame. Each frame is timed in
// the thread's CPU time. Counters: each card's share of a frame (its view's tick and the card's
// paint with its view, microseconds), the editor's own tick (which ticks LEVELS, VU METER and
// PHASE), the rest of the paint, and the share of the window's pixels painted.
void runFrames (benchmark::State& state, Programme& programme, StandaloneLumoEditor& editor, juce::Component& shown)
{
    test::DirtyRegionPainter painter (shown);

    struct Card
    {
        juce::String title;
        FrameTimer* timer = nullptr;  // the view's own frame tick, stopped and ticked here
        double intervalMs = 0.0;       // ... as often as it runs in the application
        double untilTickMs = 0.0;
        juce::AsyncUpdater* update = nullptr;  // a view's repaint asked for by its data thread
        size_t paintIndex = 0;
        double tickSeconds = 0.0;
    };

    std::vector<Card> cards;

    for (auto& card : editor.cards)
    {
        Card c;
        c.title = card->getTitle();
        c.paintIndex = painter.timeChild (*card);

        if ((c.timer = dynamic_cast<FrameTimer*> (card->getContentComponent())) != nullptr)
        {
            c.intervalMs = c.timer->getTimerInterval();
            c.timer->stopTimer();
        }

        c.update = dynamic_cast<juce::AsyncUpdater*> (card->getContentComponent());
        cards.push_back (c);
    }

    double editorTickSeconds = 0.0, paintSeconds = 0.0;
    std::int64_t paintedPixels = 0;

    const auto frame = [&]
    {
        auto t = test::threadCpuSeconds();
        editor.timerCallback();
        auto now = test::threadCpuSeconds();
        editorTickSeconds += now - t;

        for (auto& c : cards)
        {
            t = now;

            c.untilTickMs -= kFrameMs;

            if (c.timer != nullptr && c.untilTickMs <= 0.0)
            {
                c.timer->timerCallback();
                c.untilTickMs += c.intervalMs;
            }

            if (c.update != nullptr) // as the message loop delivers it
                c.update->handleUpdateNowIfNeeded();

            now = test::threadCpuSeconds();
            c.tickSeconds += now - t;
        }

        t = now;
        paintedPixels += painter.paintFrame();
        paintSeconds += test::threadCpuSeconds() - t;
    };

    painter.invalidateAll();

    for (int i = 0; i < 120; ++i) // let the ballistics and caches settle
    {
        programme.feedFrame();
        frame();
    }

    editorTickSeconds = paintSeconds = 0.0;
    paintedPixels = 0;
    std::vector<double> paintAtStart;

    for (auto& c : cards)
    {
        c.tickSeconds = 0.0;
        paintAtStart.push_back (painter.getChildSeconds (c.paintIndex));
    }

    for (auto _ : state)
    {
        programme.feedFrame();
        const auto start = test::threadCpuSeconds();
        frame();
        state.SetIterationTime (test::threadCpuSeconds() - start);
    }

    const auto perFrameMicroseconds = [&] (double seconds) { return benchmark::Counter (1.0e6 * seconds, benchmark::Counter::kAvgIterations); };
    double cardsPaintSeconds = 0.0;

    for (size_t i = 0; i < cards.size(); ++i)
    {
        const auto cardPaint = painter.getChildSeconds (cards[i].paintIndex) - paintAtStart[i];
        cardsPaintSeconds += cardPaint;
        state.counters[cards[i].title.toStdString()] = perFrameMicroseconds (cards[i].tickSeconds + cardPaint);
    }

    state.counters["editor_tick"] = perFrameMicroseconds (editorTickSeconds);
    state.counters["other_paint"] = perFrameMicroseconds (paintSeconds - cardsPaintSeconds);
    state.counters["painted_%"] = benchmark::Counter (100.0 * (double) paintedPixels / ((double) shown.getWidth() * shown.getHeight()),
                                                      benchmark::Counter::kAvgIterations);
}

void editorFrame (benchmark::State& state)
{
    auto processor = std::make_unique<ORBANTISAudioProcessor>();
    processor->prepareToPlay (kRate, kBlock);
    Programme programme { *processor };

    auto editor = std::make_unique<StandaloneLumoEditor> (*processor);
    editor->stopTimer();

    // Floating cards keep the places and sizes they are given; in the docked column the layout
    // would make them small collapsed cards again.
    editor->mode = EditorMode::Floating;
    editor->setBounds (0, 0, 520, 100);

    int y = 0;

    for (size_t i = 0; i < editor->cards.size(); ++i)
    {
        auto& card = editor->cards[i];
        editor->cardFloating[i] = true;
        card->setVisible (true);
        card->setExpanded (true, false);
        card->setTopLeftPosition (0, y);
        card->setCardSize (500, card->getExpandedHeight());
        y += card->getHeight();
    }

    editor->setSize (520, y);

    for (auto& card : editor->cards)
        if (card->getWidth() != 500 || card->getHeight() != card->getExpandedHeight() || card->isAnimating())
        {
            state.SkipWithError ("a card is not expanded at 500 px");
            return;
        }

    editor->mascot->setVisible (false);
    editor->setVisible (true);

    runFrames (state, programme, *editor, *editor);
}

void stripFrame (benchmark::State& state)
{
    auto processor = std::make_unique<ORBANTISAudioProcessor>();
    processor->prepareToPlay (kRate, kBlock);
    Programme programme { *processor };

    auto editor = std::make_unique<StandaloneLumoEditor> (*processor);
    editor->stopTimer();
    editor->displaySource = []
    {
        juce::Displays::Display display;
        display.totalArea = display.userArea = { 0, 0, 1920, 1080 };
        display.isMain = true;
        display.scale = 1.0;
        return juce::Array<juce::Displays::Display> { display };
    };
    editor->enterMinimalStrip();
    editor->applyMinimalDataColourMap (editor->dataColourMapIndex);

    auto& strip = *editor->minimalStripWindow;
    strip.stopTimer();

    if (strip.getWidth() != 1728 || strip.getHeight() != 220)
    {
        state.SkipWithError ("the strip did not open at 1728 x 220");
        return;
    }

    runFrames (state, programme, *editor, strip);
}
} // namespace

BENCHMARK (editorFrame)->Name ("EditorFrame/ten_cards_expanded")->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (stripFrame)->Name ("EditorFrame/strip_ten_columns_1728x220")->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; }); // as the application tolerates them
    orbantis::OrbantisLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    return 0;
}
