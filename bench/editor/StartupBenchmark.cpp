// From the application's start to the editor's first painted frame on the display, in the
// application's order (OrbantisStandaloneApp::startLiveSide) on a fresh settings folder, with
// four phases reported as counters (milliseconds): the holder and processor (look-and-feel,
// settings, the framework's holder with the processor and device manager, prepare, the
// system-audio pump), the editor, the desktop window (settings restored into the editor, the
// routing control's context, the window on the desktop) and the first paint (the message loop
// until the editor's frame has been painted over its children). The first run in a process is
// the cold start (display connection, typefaces, the artwork's decoding, which starts first and
// runs beside the rest); later runs are warm. Needs a display.
#include "app/DesktopPetWindow.h"
#include "app/core/PluginProcessor.h"
#include "app/core/StandaloneSystemAudioPump.h"
#include "app/settings/SettingsFile.h"
#include "editor/HoloLumoComponent.h"
#include "editor/StandaloneLumoEditor.h"
#include "support/DispatchMessages.h"
#include "ui/OrbantisLookAndFeel.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace
{
using namespace orbantis;
using Clock = std::chrono::steady_clock;

// The editor, noting when its first frame has been painted (its children included).
class TimedEditor : public StandaloneLumoEditor
{
public:
    using StandaloneLumoEditor::StandaloneLumoEditor;

    void paintOverChildren (juce::Graphics&) override
    {
        if (! painted.has_value())
            painted = Clock::now();
    }

    std::optional<Clock::time_point> painted;
};

double millisecondsBetween (Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli> (end - start).count();
}

void startToFirstPaint (benchmark::State& state)
{
    const auto settingsFolder = juce::File::createTempFile ("startup");
    ::setenv ("XDG_CONFIG_HOME", settingsFolder.getFullPathName().toRawUTF8(), 1);
    double holderMs = 0, editorMs = 0, windowMs = 0, paintMs = 0;

    for (auto _ : state)
    {
        settingsFolder.deleteRecursively(); // a first start each time

        const auto start = Clock::now();
        HoloLumoComponent::preloadArtwork();
        juce::ApplicationProperties properties;
        properties.setStorageParameters (SettingsFile::makeOptions());
        OrbantisLookAndFeel lookAndFeel;
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        auto* settings = properties.getUserSettings();

        const juce::Array<juce::StandalonePluginHolder::PluginInOuts> noChannels { { 0, 0 } };
        auto holder = std::make_unique<juce::StandalonePluginHolder> (settings, false, juce::String(), nullptr,
                                                                      noChannels, false);
        holder->getMuteInputValue().setValue (false);
        auto* processor = dynamic_cast<ORBANTISAudioProcessor*> (holder->processor.get());
        processor->deviceManager = &holder->deviceManager;
        processor->prepareToPlay (48000.0, 512);
        auto pump = std::make_unique<StandaloneSystemAudioPump> (processor);
        pump->start();
        const auto holderDone = Clock::now();

        // The window adopts the processor's editor if there is one already.
        ORBANTISAudioProcessor::setEditorMaker ([] (ORBANTISAudioProcessor& p) -> juce::AudioProcessorEditor*
        {
            return new TimedEditor (p);
        });
        auto* editor = dynamic_cast<TimedEditor*> (processor->createEditorIfNeeded());
        const auto editorDone = Clock::now();

        auto window = std::make_unique<DesktopPetWindow> (std::move (holder), settings);
        const auto windowDone = Clock::now();

        orbantis::test::dispatchMessagesUntil ([editor] { return editor->painted.has_value(); }, 10000);
        const auto painted = editor->painted.value_or (Clock::now());

        state.SetIterationTime (millisecondsBetween (start, painted) / 1000.0);
        holderMs += millisecondsBetween (start, holderDone);
        editorMs += millisecondsBetween (holderDone, editorDone);
        windowMs += millisecondsBetween (editorDone, windowDone);
        paintMs += millisecondsBetween (windowDone, painted);

        // Shut down in the application's order: the pump goes before the window deletes the
        // processor it feeds (its destructor stops it, and would reach a deleted processor).
        pump = nullptr;
        window = nullptr;
        properties.closeFiles();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    const auto runs = (double) state.iterations();
    state.counters["holder_ms"] = holderMs / runs;
    state.counters["editor_ms"] = editorMs / runs;
    state.counters["window_ms"] = windowMs / runs;
    state.counters["first_paint_ms"] = paintMs / runs;
    settingsFolder.deleteRecursively();
}
} // namespace

// The cold start first: it alone pays for the display connection and the typefaces.
BENCHMARK (startToFirstPaint)->Name ("Startup/cold")->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (startToFirstPaint)->Name ("Startup/warm")->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; }); // as the application tolerates them
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
