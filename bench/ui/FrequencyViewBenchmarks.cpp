// Tick + paint of the five spectral and spatial meter views at their default card sizes, fed by
// a processor prepared at 48 kHz running a moving programme. The feeding happens outside the
// measured time (the thread's CPU time); the spectrogram's tick is its data thread's pass over
// the same 16 ms of audio.
// The views skip their work unless showing, so each sits on the desktop: run under a display
// (xvfb-run) like the painting tests.
#include "app/core/PluginProcessor.h"
#include "ui/DataColourMaps.h"
#include "ui/FrequencyAnalyzerView.h"
#include "ui/MeterModule.h"
#include "ui/SonogramView.h"
#include "ui/SpatialImpressionComponent.h"
#include "ui/StereoImageComponent.h"
#include "ui/TerrainView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>

#include <X11/Xlib.h>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 256;
constexpr int kContentWidth = 460;
constexpr int kSamplesPerFrame = 768;  // 16 ms at 48 kHz: one 60 fps frame

// A processor fed with a moving programme: three partials gliding over four octaves and back,
// panned by slow LFOs, over quiet noise.
class MovingProgrammeFeed
{
public:
    MovingProgrammeFeed()
    {
        processor->prepareToPlay (kSampleRate, 512);
    }

    void feed (int numSamples)
    {
        while (numSamples > 0)
        {
            const int n = std::min (numSamples, kBlockSize);
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, n);

            for (int i = 0; i < n; ++i, ++position)
            {
                const auto time = (double) position / kSampleRate;
                const auto glide = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * time / 8.0);
                float left = 0.0f, right = 0.0f;

                for (int p = 0; p < 3; ++p)
                {
                    const auto frequency = 110.0 * (p + 1) * std::pow (2.0, 4.0 * glide);
                    phases[(size_t) p] += juce::MathConstants<double>::twoPi * frequency / kSampleRate;
                    const auto pan = 0.5 + 0.45 * std::sin (juce::MathConstants<double>::twoPi * time * (0.3 + 0.2 * p));
                    const auto value = 0.25 * std::sin (phases[(size_t) p]) / (p + 1);
                    left += (float) (value * (1.0 - pan));
                    right += (float) (value * pan);
                }

                const auto noise = 0.03f * (random.nextFloat() * 2.0f - 1.0f);
                view.setSample (0, i, left + noise);
                view.setSample (1, i, right + 0.5f * noise);
            }

            processor->processBlock (view, midi);
            numSamples -= n;
        }
    }

    // Large (its rings hold megabytes), so never on the stack.
    std::unique_ptr<orbantis::ORBANTISAudioProcessor> processor = std::make_unique<orbantis::ORBANTISAudioProcessor>();

private:
    juce::AudioBuffer<float> block { 2, kBlockSize };
    juce::MidiBuffer midi;
    juce::Random random { 7 };
    std::array<double, 3> phases {};
    std::int64_t position = 0;
};

// The view on the desktop at its card's default content size, and an image to paint into.
struct ShownView
{
    ShownView (juce::Component& viewToShow, orbantis::MeterModule module)
        : view (viewToShow),
          image (juce::Image::ARGB, kContentWidth, orbantis::getMeterCardStyle (module).defaultContentHeight, true)
    {
        view.setSize (image.getWidth(), image.getHeight());
        view.addToDesktop (0);
        view.setVisible (true);
    }

    ~ShownView() { view.removeFromDesktop(); }

    void paint()
    {
        juce::Graphics g (image);
        view.paint (g);
    }

    juce::Component& view;
    juce::Image image;
};

// The processor's own threads (the history's page mapping) share the machine with the view, so
// the view's work is measured in its thread's CPU time, not in wall-clock time.
struct Clock
{
    using time_point = double;

    static time_point now()
    {
        timespec time {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &time);
        return (double) time.tv_sec + 1.0e-9 * (double) time.tv_nsec;
    }
};

double secondsSince (Clock::time_point start)
{
    return Clock::now() - start;
}

// Feeds samplesPerTick per iteration (not timed), then times tick + paint.
template <typename View>
void measureTickAndPaint (benchmark::State& state, orbantis::MeterModule module, int samplesPerTick)
{
    MovingProgrammeFeed feed;
    auto view = std::make_unique<View> (*feed.processor);
    ShownView shown (*view, module);
    view->stopTimer();
    feed.feed (8192);

    for (auto _ : state)
    {
        feed.feed (samplesPerTick);
        const auto start = Clock::now();
        view->timerCallback();
        shown.paint();
        state.SetIterationTime (secondsSince (start));
    }
}

void spectrumTickAndPaint (benchmark::State& state)
{
    measureTickAndPaint<orbantis::SpectrumAnalyzerComponent> (state, orbantis::MeterModule::spectrum, kSamplesPerFrame);
}
BENCHMARK (spectrumTickAndPaint)->UseManualTime()->Unit (benchmark::kMicrosecond);

void stereoTickAndPaint (benchmark::State& state)
{
    measureTickAndPaint<orbantis::StereoImageComponent> (state, orbantis::MeterModule::stereo, kSamplesPerFrame);
}
BENCHMARK (stereoTickAndPaint)->UseManualTime()->Unit (benchmark::kMicrosecond);

void terrainTickAndPaint (benchmark::State& state)
{
    measureTickAndPaint<orbantis::SpectralTerrainComponent> (state, orbantis::MeterModule::terrain, kSamplesPerFrame);
}
BENCHMARK (terrainTickAndPaint)->UseManualTime()->Unit (benchmark::kMicrosecond);

// The spatial view ticks every 33 ms, so one of its ticks covers two 60 fps frames.
void spatialTickAndPaint (benchmark::State& state)
{
    measureTickAndPaint<orbantis::SpatialImpressionComponent> (state, orbantis::MeterModule::spatial, 2 * kSamplesPerFrame);
}
BENCHMARK (spatialTickAndPaint)->UseManualTime()->Unit (benchmark::kMicrosecond);

// The data thread's pass runs here under dataLock, so the thread itself finds nothing to do.
void spectrogramPassAndPaint (benchmark::State& state)
{
    MovingProgrammeFeed feed;
    orbantis::SpectrogramComponent view (*feed.processor);
    ShownView shown (view, orbantis::MeterModule::spectrogram);
    feed.feed (8192);
    view.runDataPass();

    for (auto _ : state)
    {
        const juce::ScopedLock lock (view.dataLock);
        feed.feed (kSamplesPerFrame);
        const auto start = Clock::now();
        view.runDataPass();
        shown.paint();
        state.SetIterationTime (secondsSince (start));
    }
}
BENCHMARK (spectrogramPassAndPaint)->UseManualTime()->Unit (benchmark::kMicrosecond);

// Redrawing the whole image from a full history (what a setting, the theme or the colour map
// asks for): one line per image row (argument 1, VERTICAL) or column (0, HORIZONTAL) at the card's
// default size with the default colour map. Divide by the lines drawn for the cost of one line.
void spectrogramRebuildLines (benchmark::State& state)
{
    MovingProgrammeFeed feed;
    orbantis::SpectrogramComponent view (*feed.processor);
    ShownView shown (view, orbantis::MeterModule::spectrogram);
    view.setDataColourMap (orbantis::kDefaultDataColourMapIndex);
    view.setOrientation ((int) state.range (0));

    for (int chunk = 0; chunk < 8; ++chunk)  // 2048 spectra, in chunks the ring holds whole
    {
        feed.feed (65536);
        view.runDataPass();
    }

    const juce::ScopedLock lock (view.dataLock);
    const auto image = view.getImageCopy();
    const int lines = state.range (0) == orbantis::SpectrogramComponent::vertical ? image.getHeight() : image.getWidth();

    for (auto _ : state)
    {
        const auto start = Clock::now();
        view.rebuildSpectrogramImageLocked();
        state.SetIterationTime (secondsSince (start));
    }

    state.counters["lines"] = lines;
}
BENCHMARK (spectrogramRebuildLines)->Arg (orbantis::SpectrogramComponent::vertical)->Arg (orbantis::SpectrogramComponent::horizontal)
    ->UseManualTime()->Unit (benchmark::kMicrosecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    // As in the application: a window-manager property that a bare display lacks is no reason
    // to end the process.
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
