// The Audio Lab window's two long operations, as the user starts them: importing a 10-minute
// stereo file (decoding, thumbnail, peak envelope, spectrogram data and image) on the message
// thread, and a full run over 60 s of stereo and over 10 minutes at 44.1 kHz (room tone, then
// the real DeepFilterNet3 models on the worker) until its completion is applied, with the memory
// it adds. Also one paint of each view at 680 x 520, which the 50 ms timer repeats while a run
// or the preview goes.
#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_lab/AudioLabContent.h"
#include "ui/OrbantisLookAndFeel.h"

#include "BenchmarkSignals.h"
#include "support/DispatchMessages.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>

#include <malloc.h>

namespace
{
using namespace orbantis;

constexpr double kRate = 48000.0;

// Work files in one temporary folder, deleted at exit.
struct WorkFiles
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("orbantis_audio_lab_bench", "", false);

    WorkFiles() { folder.createDirectory(); }
    ~WorkFiles() { folder.deleteRecursively(); }

    juce::File recording (const juce::String& name, int seconds, double rate = kRate)
    {
        const auto file = folder.getChildFile (name);

        if (! file.existsAsFile())
        {
            juce::String error;

            if (! audio_doctor::writeAudioFile (file, bench::makeNoisyRecording (rate, seconds, 2), rate, error))
                std::fprintf (stderr, "%s\n", error.toRawUTF8());
        }

        return file;
    }
};

WorkFiles& workFiles()
{
    static WorkFiles files;
    return files;
}

// The window as the editor makes it, with the models of the given folder and no audio device.
struct Window
{
    explicit Window (const char* models)
    {
        ::setenv ("ORBANTIS_DFN_MODELS", models, 1);
        content = std::make_unique<AudioLabContent> (workFiles().folder, &devices);
        content->setSize (680, 520);
    }

    // Imports on the window's worker and waits for the import's end.
    void import (const juce::File& file) const
    {
        content->importFile (file);
        test::dispatchMessagesUntil ([this] { return ! content->isImportRunning(); }, 3600000);
    }

    juce::AudioDeviceManager devices;
    std::unique_ptr<AudioLabContent> content;
};

void importTenMinutesStereo (benchmark::State& state)
{
    const auto file = workFiles().recording ("ten_minutes.wav", 600);
    Window window ("");

    for (auto _ : state)
    {
        window.import (file);

        if (window.content->getSpectrogramColumns() != 2048)
            state.SkipWithError ("the file was not imported");
    }

    state.counters["audio_seconds"] = benchmark::Counter (600.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK (importTenMinutesStereo)->Unit (benchmark::kMillisecond)->Iterations (3);

// Arguments: seconds of stereo, sample rate. peak_MB: what the run adds to the resident memory
// at its peak beyond the imported recording (the result, the room tone, the overviews and the
// denoiser's work); process_peak_MB: the program's whole peak, the imported recording and the
// window included; kept_MB: what stays once its completion is applied, the result included;
// cpu_rtf: the CPU time of every thread per second of audio and channel.
void fullRunStereo (benchmark::State& state)
{
    Window window (ORBANTIS_DENOISER_MODELS_DIR);

    if (! window.content->isDenoiserReady())
    {
        state.SkipWithError ("the DeepFilterNet3 models are missing");
        return;
    }

    const auto seconds = static_cast<int> (state.range (0));
    const auto rate = static_cast<double> (state.range (1));
    window.import (workFiles().recording ("stereo_" + juce::String (seconds) + "_" + juce::String (state.range (1)) + ".wav",
                                          seconds, rate));
    ::malloc_trim (0);
    const double before = bench::residentMb ("VmRSS:");
    std::ofstream ("/proc/self/clear_refs") << "5";
    const auto cpuSeconds = []
    {
        timespec t {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double> (t.tv_sec) + 1e-9 * static_cast<double> (t.tv_nsec);
    };
    const double cpuBefore = cpuSeconds();

    for (auto _ : state)
    {
        window.content->processAudio();

        if (! test::dispatchMessagesUntil ([&] { return ! window.content->isJobRunning(); }, 3600000))
            state.SkipWithError ("the run did not end");
    }

    state.counters["cpu_rtf"] = (cpuSeconds() - cpuBefore) / (2.0 * seconds * static_cast<double> (state.iterations()));
    ::malloc_trim (0);
    state.counters["peak_MB"] = bench::residentMb ("VmHWM:") - before;
    state.counters["process_peak_MB"] = bench::residentMb ("VmHWM:");
    state.counters["kept_MB"] = bench::residentMb ("VmRSS:") - before;
    // Seconds of work per second of audio per channel, as the denoiser's own benchmark reports it.
    state.counters["rtf"] = benchmark::Counter (2.0 * seconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK (fullRunStereo)->ArgNames ({ "seconds", "rate" })->Args ({ 60, 48000 })->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();
BENCHMARK (fullRunStereo)->ArgNames ({ "seconds", "rate" })->Args ({ 600, 44100 })->Unit (benchmark::kMillisecond)->Iterations (1)->UseRealTime();

// A full-scale recording (the tallest Holo-PSR bars), processed, with the playhead shown.
void paintView (benchmark::State& state)
{
    OrbantisLookAndFeel lookAndFeel;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    {
        Window window ("");
        auto recording = bench::makeNoisyRecording (kRate, 10, 2);
        recording.applyGain (0.9f / recording.getMagnitude (0, recording.getNumSamples()));
        const auto file = workFiles().folder.getChildFile ("full_scale.wav");
        juce::String error;
        audio_doctor::writeAudioFile (file, recording, kRate, error);
        window.import (file);
        window.content->processAudio();
        test::dispatchMessagesUntil ([&] { return ! window.content->isJobRunning(); }, 60000);
        window.content->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 300.0f, 300.0f },
                                                     juce::ModifierKeys(), 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, window.content.get(),
                                                     window.content.get(), juce::Time(), { 300.0f, 300.0f }, juce::Time(), 1,
                                                     false));
        juce::ToggleButton* toggles[] = { &window.content->waveformToggle, &window.content->holoPsrToggle,
                                          &window.content->spectroToggle };
        toggles[state.range (0)]->setToggleState (true, juce::sendNotificationSync);
        juce::Image image (juce::Image::ARGB, 680, 520, true);

        for (auto _ : state)
        {
            juce::Graphics g (image);
            window.content->paint (g);
            benchmark::DoNotOptimize (image.getPixelData());
        }
    }
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
BENCHMARK (paintView)->Unit (benchmark::kMillisecond)->ArgName ("view")->DenseRange (0, 2);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
