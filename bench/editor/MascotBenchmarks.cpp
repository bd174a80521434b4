// The mascot: the loudness analysis of dropped files (10 minutes of 48 kHz stereo as WAV and as
// m4a, as a real-time factor; a 2-hour file, to show that memory stays at the chunk size), and
// its tick and paint per frame at 280 x 360 and at 700 x 360 with the results list, and its
// frames while it dances to a programme beside the cards (only what the ticks ask to repaint).
#include "app/core/PluginProcessor.h"
#include "editor/HoloLumoComponent.h"
#include "editor/LumoBatchAnalysis.h"
#include "support/DirtyRegionPainter.h"
#include "support/FfmpegTool.h"
#include "ui/OrbantisLookAndFeel.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace
{
using namespace orbantis;

// Work files in one temporary folder, made on first use and deleted at exit.
struct WorkFiles
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("orbantis_mascot_bench", "", false);

    WorkFiles() { folder.createDirectory(); }
    ~WorkFiles() { folder.deleteRecursively(); }

    // seconds of a -18 dBFS tone with a slow level change, 16-bit WAV.
    juce::File wav (const juce::String& name, int seconds, double rate, int channels)
    {
        const auto file = folder.getChildFile (name);

        if (file.existsAsFile())
            return file;

        juce::WavAudioFormat format;
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (
            file.createOutputStream().release(), rate, static_cast<unsigned int> (channels), 16, {}, 0));
        const int block = 65536;
        juce::AudioBuffer<float> buffer (channels, block);
        std::int64_t position = 0;
        const auto total = static_cast<std::int64_t> (seconds * rate);

        while (position < total)
        {
            const int n = static_cast<int> (std::min<std::int64_t> (block, total - position));

            for (int i = 0; i < n; ++i)
            {
                const double t = static_cast<double> (position + i) / rate;
                const auto value = static_cast<float> (0.125 * (0.6 + 0.4 * std::sin (0.5 * t)) * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t));

                for (int c = 0; c < channels; ++c)
                    buffer.setSample (c, i, value);
            }

            writer->writeFromAudioSampleBuffer (buffer, 0, n);
            position += n;
        }

        return file;
    }

    juce::File m4a (const juce::File& source)
    {
        const auto file = source.withFileExtension ("m4a");

        if (! file.existsAsFile())
        {
            juce::String output;

            if (! test::runFfmpeg ({ "-i", source.getFullPathName(), "-c:a", "aac", "-b:a", "192k", file.getFullPathName() }, output))
                std::fprintf (stderr, "ffmpeg failed: %s\n", output.toRawUTF8());
        }

        return file;
    }
};

WorkFiles& workFiles()
{
    static WorkFiles files;
    return files;
}

long maxResidentKilobytes()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void analyse (benchmark::State& state, const juce::File& file, double audioSeconds)
{
    const long residentBefore = maxResidentKilobytes();

    for (auto _ : state)
    {
        const auto item = lumo_analysis::measureFile (file, [] { return false; });
        benchmark::DoNotOptimize (item);

        if (! item.has_value() || ! item->valid)
            state.SkipWithError ("the file was not measured");
    }

    state.counters["audio_seconds"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["max_rss_growth_kB"] = static_cast<double> (maxResidentKilobytes() - residentBefore);
}

// Two hours (mono 16 kHz, to keep the file small): only the first 600 s are measured, and the
// resident memory grows by about one chunk. It runs first, so that the process's high-water
// mark of resident memory is still its own.
void analyseTwoHourWav (benchmark::State& state)
{
    analyse (state, workFiles().wav ("two_hours.wav", 7200, 16000.0, 1), 600.0);
}
BENCHMARK (analyseTwoHourWav)->Unit (benchmark::kMillisecond)->Iterations (3);

void analyseTenMinutesWav (benchmark::State& state)
{
    analyse (state, workFiles().wav ("ten_minutes.wav", 600, 48000.0, 2), 600.0);
}
BENCHMARK (analyseTenMinutesWav)->Unit (benchmark::kMillisecond)->Iterations (3);

void analyseTenMinutesM4a (benchmark::State& state)
{
    analyse (state, workFiles().m4a (workFiles().wav ("ten_minutes.wav", 600, 48000.0, 2)), 600.0);
}
BENCHMARK (analyseTenMinutesM4a)->Unit (benchmark::kMillisecond)->Iterations (3);

//==============================================================================
struct MascotFrame
{
    std::unique_ptr<ORBANTISAudioProcessor> processor = std::make_unique<ORBANTISAudioProcessor>();
    OrbantisLookAndFeel lookAndFeel;
    std::unique_ptr<HoloLumoComponent> mascot;
    juce::Image image;

    MascotFrame (int width, int height, int results)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        mascot = std::make_unique<HoloLumoComponent> (*processor);
        mascot->setSize (width, height);

        if (results > 0)
        {
            std::vector<LumoBatchAnalysisItem> items;

            for (int i = 0; i < results; ++i)
            {
                LumoBatchAnalysisItem item;
                item.fileName = "take_" + juce::String (i) + ".wav";
                item.peakDb = -1.5f - static_cast<float> (i);
                item.maxMomentaryLufs = -10.0f;
                item.maxShortTermLufs = -12.0f;
                item.integratedLufs = -14.0f;
                item.numChannels = 2;
                item.valid = true;
                items.push_back (item);
            }

            mascot->receiveBatchResults (mascot->analysisGeneration, items);
            mascot->timerCallback();
            mascot->timerCallback();
        }

        image = juce::Image (juce::Image::ARGB, width, height, true);
    }

    ~MascotFrame()
    {
        mascot.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }
};

void tickAndPaint (benchmark::State& state, int width, int height, int results)
{
    MascotFrame frame (width, height, results);

    for (auto _ : state)
    {
        frame.mascot->timerCallback();
        juce::Graphics g (frame.image);
        g.fillAll (juce::Colours::transparentBlack);
        frame.mascot->paint (g);
        benchmark::DoNotOptimize (frame.image.getPixelData());
    }
}

void tickAndPaintIdle (benchmark::State& state)
{
    tickAndPaint (state, 280, 360, 0);
}
BENCHMARK (tickAndPaintIdle)->Unit (benchmark::kMicrosecond);

void tickAndPaintWithResultsList (benchmark::State& state)
{
    tickAndPaint (state, 700, 360, 12);
}
BENCHMARK (tickAndPaintWithResultsList)->Unit (benchmark::kMicrosecond);
// Each frame: a tick with the level of a loud programme and the paint of the areas it asked to
// repaint, in the thread's CPU time (manual time, microseconds per frame).
void danceFrames (benchmark::State& state)
{
    MascotFrame frame (280, 360, 0);
    double now = 100000.0;
    frame.mascot->clock = [&now] { return now; };
    frame.processor->peakLeftDb.store (-6.0f);
    frame.processor->peakRightDb.store (-9.0f);
    test::DirtyRegionPainter window (*frame.mascot);
    window.invalidateAll();
    window.paintFrame();

    for (auto _ : state)
    {
        const auto start = test::threadCpuSeconds();
        now += 16.0;
        frame.mascot->timerCallback();
        benchmark::DoNotOptimize (window.paintFrame());
        state.SetIterationTime (test::threadCpuSeconds() - start);
    }
}
BENCHMARK (danceFrames)->Unit (benchmark::kMicrosecond)->UseManualTime();
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
