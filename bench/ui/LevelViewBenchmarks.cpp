// One 60 fps frame of each level-type view at its card's default size: its 16 ms tick and a
// paint; then one frame of all ten meter views together. A processor prepared at 48 kHz runs a
// moving stereo programme, fed 16 ms per frame outside the measured time. The views sit in a
// window of their own (most work only while showing) that paints the areas they asked to
// repaint; run this under X or xvfb-run. See README, Performance.
#include "app/core/PluginProcessor.h"
#include "support/DirtyRegionPainter.h"
#include "ui/Band3Component.h"
#include "ui/FrequencyAnalyzerView.h"
#include "ui/LevelsMeterComponent.h"
#include "ui/MeterModule.h"
#include "ui/OrbantisLookAndFeel.h"
#include "ui/PhaseCorrelationComponent.h"
#include "ui/PsrMeterComponent.h"
#include "ui/SonogramView.h"
#include "ui/SpatialImpressionComponent.h"
#include "ui/StereoImageComponent.h"
#include "ui/TerrainView.h"
#include "ui/VUMeterComponent.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>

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

    }

    std::unique_ptr<ORBANTISAudioProcessor> processor = std::make_unique<ORBANTISAudioProcessor>();  // large: on the heap

private:
    juce::AudioBuffer<float> audio;
    juce::AudioBuffer<float> block { 2, blockSize };
    juce::MidiBuffer midi;
    int position = 0;
};

struct ViewUnderTest
{
    juce::String title;
    std::unique_ptr<juce::Component> view;
    std::function<void (std::int64_t frame)> tick;
    std::unique_ptr<test::DirtyRegionPainter> painter;
};

// A view the editor's tick feeds, as the editor does, on a clock that moves 16 ms a frame.
template <typename View>
ViewUnderTest makeClockedView (ORBANTISAudioProcessor& processor)
{
    ViewUnderTest v;
    auto view = std::make_unique<View>();
    auto frameNow = std::make_shared<std::int64_t> (0);
    view->clock = [frameNow] { return 16.0 * (double) *frameNow; };
    v.tick = [p = view.get(), &processor, frameNow] (std::int64_t frame)
    {
        *frameNow = frame;
        p->updateFromProcessor (processor);
    };
    v.view = std::move (view);
    return v;
}

// A view that ticks in its own timer, once every `frames` frames.
template <typename View>
ViewUnderTest makeTimerView (ORBANTISAudioProcessor& processor, int frames = 1)
{
    ViewUnderTest v;
    auto view = std::make_unique<View> (processor);
    view->stopTimer();
    v.tick = [p = view.get(), frames] (std::int64_t frame)
    {
        if (frame % frames == 0)
            p->timerCallback();
    };
    v.view = std::move (view);
    return v;
}

ViewUnderTest makeView (MeterModule module, ORBANTISAudioProcessor& processor)
{
    ViewUnderTest v;

    switch (module)
    {
        case MeterModule::levels: v = makeClockedView<LevelsMeterComponent> (processor); break;
        case MeterModule::vuMeter: v = makeClockedView<VUMeterComponent> (processor); break;
        case MeterModule::phase: v = makeClockedView<PhaseCorrelationComponent> (processor); break;
        case MeterModule::threeBand: v = makeTimerView<Band3Component> (processor); break;
        case MeterModule::psr: v = makeTimerView<PsrMeterComponent> (processor); break;
        case MeterModule::spectrum: v = makeTimerView<SpectrumAnalyzerComponent> (processor); break;
        case MeterModule::stereo: v = makeTimerView<StereoImageComponent> (processor); break;
        case MeterModule::terrain: v = makeTimerView<SpectralTerrainComponent> (processor); break;
        case MeterModule::spatial: v = makeTimerView<SpatialImpressionComponent> (processor, 2); break;  // every 33 ms
        case MeterModule::spectrogram:
        {
            // Its data thread's pass runs in the frame; the benchmark holds the data lock
            // throughout, so the thread itself finds no chance to run it.
            auto view = std::make_unique<SpectrogramComponent> (processor);
            v.tick = [p = view.get()] (std::int64_t)
            {
                p->runDataPass();
                p->timerCallback();  // its frame tick: the repaint the pass asked for
            };
            v.view = std::move (view);
            break;
        }
    }

    v.title = getMeterCardStyle (module).title;
    auto& view = *v.view;
    view.setSize (cardContentWidth, getMeterCardStyle (module).defaultContentHeight);
    view.setVisible (true);
    v.painter = std::make_unique<test::DirtyRegionPainter> (view);
    return v;
}

// Times the views' ticks and paints for one frame after another in the thread's CPU time; the
// feeding is not timed. Each view paints what it asked to repaint, as the windowing layer paints
// a window. With several views, each one's mean time per frame is reported as a counter
// (microseconds); `painted_%` is the share of the views' pixels painted per frame.
void runFrames (benchmark::State& state, const std::vector<MeterModule>& modules)
{
    MovingProgramme programme;
    std::vector<ViewUnderTest> views;
    std::unique_ptr<juce::ScopedLock> spectrogramLock;

    for (const auto module : modules)
    {
        views.push_back (makeView (module, *programme.processor));

        if (auto* spectrogram = dynamic_cast<SpectrogramComponent*> (views.back().view.get()))
            spectrogramLock = std::make_unique<juce::ScopedLock> (spectrogram->dataLock);
    }

    std::int64_t frame = 0;

    for (; frame < 120; ++frame)  // let the ballistics and caches settle
    {
        programme.feedFrame();

        for (auto& v : views)
        {
            v.tick (frame);
            v.painter->paintFrame();
        }
    }

    std::vector<double> viewSeconds (views.size());
    std::int64_t paintedPixels = 0, allPixels = 0;

    for (auto& v : views)
        allPixels += (std::int64_t) v.view->getWidth() * v.view->getHeight();

    for (auto _ : state)
    {
        programme.feedFrame();
        const auto start = test::threadCpuSeconds();
        auto viewStart = start;

        for (size_t i = 0; i < views.size(); ++i)
        {
            auto& v = views[i];
            v.tick (frame);
            paintedPixels += v.painter->paintFrame();
            const auto viewEnd = test::threadCpuSeconds();
            viewSeconds[i] += viewEnd - viewStart;
            viewStart = viewEnd;
        }

        state.SetIterationTime (viewStart - start);
        ++frame;
    }

    if (views.size() > 1)
        for (size_t i = 0; i < views.size(); ++i)
            state.counters[views[i].title.toStdString()] = benchmark::Counter (1.0e6 * viewSeconds[i], benchmark::Counter::kAvgIterations);

    state.counters["painted_%"] = benchmark::Counter (100.0 * (double) paintedPixels / (double) allPixels, benchmark::Counter::kAvgIterations);

    spectrogramLock.reset();

    for (auto& v : views)
        v.painter.reset();
}

void levels (benchmark::State& state) { runFrames (state, { MeterModule::levels }); }
void vuMeter (benchmark::State& state) { runFrames (state, { MeterModule::vuMeter }); }
void phase (benchmark::State& state) { runFrames (state, { MeterModule::phase }); }
void threeBand (benchmark::State& state) { runFrames (state, { MeterModule::threeBand }); }
void psr (benchmark::State& state) { runFrames (state, { MeterModule::psr }); }

void allFive (benchmark::State& state)
{
    runFrames (state, { MeterModule::levels, MeterModule::vuMeter, MeterModule::threeBand, MeterModule::phase, MeterModule::psr });
}

void allTen (benchmark::State& state)
{
    std::vector<MeterModule> modules;

    for (int i = 0; i < kNumMeterModules; ++i)
        modules.push_back ((MeterModule) i);

    runFrames (state, modules);
}
} // namespace

BENCHMARK (levels)->Name ("LevelViewFrame/levels")->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (vuMeter)->Name ("LevelViewFrame/vu_meter")->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (phase)->Name ("LevelViewFrame/phase")->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (threeBand)->Name ("LevelViewFrame/three_band")->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (psr)->Name ("LevelViewFrame/psr")->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (allFive)->Name ("LevelViewFrame/all_five")->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (allTen)->Name ("MeterViewFrame/all_ten")->UseManualTime()->Unit (benchmark::kMicrosecond);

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
