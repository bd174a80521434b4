// One 60 fps frame of each level-type view at its card's default size: its 16 ms tick and a
// paint. A processor prepared at 48 kHz runs a moving stereo programme, fed 16 ms per frame
// outside the measured time. The views sit on the display (Band3 and PSR work only while
// showing), so run this under X or xvfb-run. See README, Performance.
#include "app/PluginProcessor.h"
#include "ui/Band3Component.h"
#include "ui/LevelsMeterComponent.h"
#include "ui/MeterModule.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/PhaseCorrelationComponent.h"
#include "ui/PsrMeterComponent.h"
#include "ui/VUMeterComponent.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

namespace
{
using namespace orbantis;

constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int samplesPerFrame = 768;  // 16 ms
constexpr int programmeSeconds = 10;
constexpr int cardContentWidth = 460;

// A processor fed a swelling two-tone programme with a sweep and noise, 16 ms at a time.
class MovingProgramme
{
public:
    MovingProgramme() : audio (2, (int) sampleRate * programmeSeconds)
    {
        processor->prepareToPlay (sampleRate, blockSize);
        juce::Random random (7);
        double sweep = 0.0;

        for (int i = 0; i < audio.getNumSamples(); ++i)
        {
            const double t = i / sampleRate;
            const double swell = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 0.3 * t);
            sweep += juce::MathConstants<double>::twoPi * (200.0 + 900.0 * t) / sampleRate;

            for (int channel = 0; channel < 2; ++channel)
                audio.setSample (channel, i, (float) (swell * (0.4 * std::sin (juce::MathConstants<double>::twoPi * (channel == 0 ? 110.0 : 147.0) * t)
                                                               + 0.2 * std::sin (sweep))
                                                      + 0.05 * (random.nextFloat() - 0.5f)));
        }
    }

    void feedFrame()
    {
        for (int done = 0; done < samplesPerFrame;)
        {
            const int n = std::min (blockSize, samplesPerFrame - done);

            if (position + n > audio.getNumSamples())
                position = 0;

            block.setSize (2, n, false, false, true);
            block.copyFrom (0, 0, audio, 0, position, n);
            block.copyFrom (1, 0, audio, 1, position, n);
            processor->processBlock (block, midi);
            position += n;
            done += n;
        }

        if (++frames % 6 == 0)
            LevelsMeterComponent::updateLoudnessRange (*processor);
    }

    std::unique_ptr<ORBANTISAudioProcessor> processor = std::make_unique<ORBANTISAudioProcessor>();  // large: on the heap

private:
    juce::AudioBuffer<float> audio;
    juce::AudioBuffer<float> block { 2, blockSize };
    juce::MidiBuffer midi;
    int position = 0;
    std::int64_t frames = 0;
};

struct ViewUnderTest
{
    std::unique_ptr<juce::Component> view;
    std::function<void()> tick;
    juce::Image canvas;
};

ViewUnderTest makeView (int which, ORBANTISAudioProcessor& processor)
{
    ViewUnderTest v;
    MeterModule module {};

    switch (which)
    {
        case 0:
        {
            auto view = std::make_unique<LevelsMeterComponent>();
            v.tick = [p = view.get(), &processor] { p->updateFromProcessor (processor); };
            v.view = std::move (view);
            module = MeterModule::levels;
            break;
        }
        case 1:
        {
            auto view = std::make_unique<VUMeterComponent>();
            v.tick = [p = view.get(), &processor] { p->updateFromProcessor (processor); };
            v.view = std::move (view);
            module = MeterModule::vuMeter;
            break;
        }
        case 2:
        {
            auto view = std::make_unique<PhaseCorrelationComponent>();
            v.tick = [p = view.get(), &processor] { p->updateFromProcessor (processor); };
            v.view = std::move (view);
            module = MeterModule::phase;
            break;
        }
        case 3:
        {
            auto view = std::make_unique<Band3Component> (processor);
            v.tick = [p = view.get()] { p->timerCallback(); };
            v.view = std::move (view);
            module = MeterModule::threeBand;
            break;
        }
        default:
        {
            auto view = std::make_unique<PsrMeterComponent> (processor);
            v.tick = [p = view.get()] { p->timerCallback(); };
            v.view = std::move (view);
            module = MeterModule::psr;
            break;
        }
    }

    auto& view = *v.view;
    view.setSize (cardContentWidth, getMeterCardStyle (module).defaultContentHeight);
    view.setVisible (true);
    view.addToDesktop (0);
    v.canvas = juce::Image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
    return v;
}

// Times the views' ticks and paints for one frame after another; the feeding is not timed.
void runFrames (benchmark::State& state, const std::vector<int>& which)
{
    MovingProgramme programme;
    std::vector<ViewUnderTest> views;

    for (const auto w : which)
        views.push_back (makeView (w, *programme.processor));

    for (int i = 0; i < 120; ++i)  // let the ballistics and caches settle
    {
        programme.feedFrame();

        for (auto& v : views)
            v.tick();
    }

    for (auto _ : state)
    {
        programme.feedFrame();
        const auto start = std::chrono::steady_clock::now();

        for (auto& v : views)
        {
            v.tick();
            juce::Graphics g (v.canvas);
            v.view->paintEntireComponent (g, false);
        }

        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
    }

    for (auto& v : views)
        v.view->removeFromDesktop();
}

void levels (benchmark::State& state) { runFrames (state, { 0 }); }
void vuMeter (benchmark::State& state) { runFrames (state, { 1 }); }
void phase (benchmark::State& state) { runFrames (state, { 2 }); }
void threeBand (benchmark::State& state) { runFrames (state, { 3 }); }
void psr (benchmark::State& state) { runFrames (state, { 4 }); }
void allFive (benchmark::State& state) { runFrames (state, { 0, 1, 2, 3, 4 }); }
} // namespace

BENCHMARK (levels)->Name ("LevelViewFrame/levels")->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (vuMeter)->Name ("LevelViewFrame/vu_meter")->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (phase)->Name ("LevelViewFrame/phase")->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (threeBand)->Name ("LevelViewFrame/three_band")->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (psr)->Name ("LevelViewFrame/psr")->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (allFive)->Name ("LevelViewFrame/all_five")->UseManualTime()->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });  // as the application tolerates them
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
