// A whole batch job and each of its phases: three generated 2 s, 48 kHz stereo sources
// (DRY A routed to every slot), the in-tree test effect in slot A and one view per figure
// kind, and the thesis series of the compressor example. Each phase is timed on a fresh runner
// whose earlier phases ran untimed; the parts of the outputs phase are timed again on their own. The program answers the plug-in
// scanner switch itself, as the catalogue's first look at the effect's bundle needs.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"
#include "audio_doctor/plugins/Catalog.h"
#include "audio_doctor/plugins/ScanChild.h"

#include "FixturePlugins.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

namespace juce
{
// The framework's Linux message pump.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
using orbantis::audio_doctor::JobRunner;

// The thesis series of the compressor example: the fire signature, three spatial-image windows
// and a dodecahedron crystal, five figures of at least 1800 x 1050.
constexpr const char* kThesisRequests = R"(["fire",
    {"template": "spatial image", "title": "Compressor windows",
     "windows": [{"name": "Hit", "start": 0.5, "end": 1.25}, {"name": "Tail", "start": 1.25, "end": 2.0}, "body"]},
    {"template": "dodecahedron crystal", "timePosition": 1.0, "cameraYaw": -0.4}])";
constexpr int kThesisFigureCount = 5;

// A fresh folder under the temporary folder holding the job file, its run folders and the
// plug-in catalogue's cache; deleted at the end.
struct JobFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("orbantis_job_bench_" + juce::Uuid().toString());
    juce::File jobFile = folder.getChildFile ("job.json");

    JobFolder()
    {
        folder.createDirectory();
        ::setenv (kestrin::plugins::Catalog::cacheFolderVariable, folder.getChildFile ("cache").getFullPathName().toRawUTF8(), 1);

        const auto signal = [] (const char* type) { return R"({"generateSignal": {"type": ")" + juce::String (type) + R"(", "seconds": 2}})"; };
        jobFile.replaceWithText (R"({"sessionId": "bench", "sources": {"dryA": )" + signal ("sweep") + R"(, "dryB": )"
                                 + signal ("pink_noise") + R"(, "dryC": )" + signal ("harmonic_series")
                                 + R"(}, "pluginA": {"path": )" + juce::JSON::toString (orbantis::test::fixtureVst3Bundle().getFullPathName())
                                 + R"(}, "views": ["spectrum", "transient_envelope", "group_delay", "spectrogram", "reverb_space",
                                 "dynamics", "layering_spectrum", "cst_spectrogram", "harmonic_fusion", "group_delay_combo",
                                 "reverb_space_combo", "dynamics_apparent_ducking", "spatial_heatmap", "spatial_impression",
                                 "layer_fit_fusion"], "previewSolo": {"enabledSlots": ["dryA", "wetA"], "exportPreviewMix": true},
                                 "thesisFigures": )" + kThesisRequests + "}");
    }

    ~JobFolder() { folder.deleteRecursively(); }
};

// Destroys a runner and lets the host delete the plug-in instances it handed to the message
// loop, as the application's loop does after a job, so they do not pile up over iterations.
void release (std::unique_ptr<JobRunner>& runner)
{
    runner = nullptr;

    while (juce::dispatchNextMessageOnSystemQueue (true))
    {
    }
}

enum Phase
{
    sources,
    slots,
    groupDelay,
    viewFigures,
    thesisFigures,
    dataFiles,
    derivedAudio,
    textOutputs,
    outputs
};

bool runPhase (JobRunner& runner, int phase)
{
    switch (phase)
    {
        case sources: return runner.loadDry();
        case slots:
        {
            const auto a = runner.loadPluginChainOrSingleAndMaybeRender ("pluginA", runner.pluginA, runner.wetA, runner.renderInfoA);
            const auto b = runner.loadPluginChainOrSingleAndMaybeRender ("pluginB", runner.pluginB, runner.wetB, runner.renderInfoB);
            const auto c = runner.loadPluginChainOrSingleAndMaybeRender ("pluginC", runner.pluginC, runner.wetC, runner.renderInfoC);
            return a && b && c;
        }
        case groupDelay: runner.computeTransferGroupDelays(); return true;
        case viewFigures:
        {
            juce::Array<juce::var> figures;
            const auto folder = runner.outDir.getChildFile ("figures");
            folder.createDirectory();
            runner.writeViewFigures (folder, runner.getViews(), runner.getExportPreset(), figures);
            return figures.size() == runner.getViews().size();
        }
        case thesisFigures:
        {
            juce::Array<juce::var> figures, entries;
            const auto folder = runner.outDir.getChildFile ("figures");
            folder.createDirectory();
            runner.writeThesisFigures (folder, runner.getExportPreset(), figures, entries);
            return entries.size() == kThesisFigureCount;
        }
        case dataFiles:
        {
            juce::Array<juce::var> files;
            const auto folder = runner.outDir.getChildFile ("data");
            folder.createDirectory();
            runner.writeDataFiles (folder, runner.getViews(), files);
            return ! files.isEmpty();
        }
        case derivedAudio:
        {
            juce::Array<juce::var> files;
            return runner.writePreviewSoloMixIfRequested (runner.outDir.getChildFile ("derived_audio"), files)
                && files.size() == 1;
        }
        case textOutputs:
        {
            // What the earlier parts would have listed does not change the work much: the
            // manifest's entries (sources, routes, plug-ins with their state capture) dominate.
            const juce::Array<juce::var> none;
            const auto appendix = runner.outDir.getChildFile ("appendix_table.csv");
            return runner.writeAppendixTable (appendix, none, none)
                && runner.writeManifest (runner.outDir.getChildFile ("manifest.json"), none, none, none, appendix, none)
                && runner.writeJobSummary (runner.outDir.getChildFile ("job_summary.md"), none, none, none, appendix);
        }
        default: return runner.writeOutputs();
    }
}

void jobPhase (benchmark::State& state)
{
    const JobFolder folder;
    const auto phase = (int) state.range (0);
    std::unique_ptr<JobRunner> runner;

    for (auto _ : state)
    {
        runner = std::make_unique<JobRunner>();
        JobRunner::Outcome outcome;
        bool ready = runner->beginJob (folder.jobFile, outcome);

        // The parts of the outputs phase need only what comes before the outputs.
        for (int earlier = sources; earlier < juce::jmin (phase, (int) viewFigures) && ready; ++earlier)
            ready = runPhase (*runner, earlier);

        if (! ready)
        {
            state.SkipWithError (runner->response->getProperty ("error").toString().toRawUTF8());
            break;
        }

        const auto start = std::chrono::steady_clock::now();
        const auto succeeded = runPhase (*runner, phase);
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());

        if (! succeeded)
        {
            state.SkipWithError (runner->response->getProperty ("error").toString().toRawUTF8());
            break;
        }

        release (runner);
    }

    release (runner);
}

void wholeJob (benchmark::State& state)
{
    const JobFolder folder;

    for (auto _ : state)
    {
        auto runner = std::make_unique<JobRunner>();
        benchmark::DoNotOptimize (runner->run (folder.jobFile));
        release (runner);
    }
}
} // namespace

// Fixed counts: every iteration first runs the earlier phases untimed.
constexpr int kIterations = 10;

BENCHMARK (jobPhase)->Name ("JobPhase/sources")->Arg (sources)->UseManualTime()->Iterations (kIterations)->Unit (benchmark::kMillisecond);
BENCHMARK (jobPhase)->Name ("JobPhase/slots")->Arg (slots)->UseManualTime()->Iterations (kIterations)->Unit (benchmark::kMillisecond);
BENCHMARK (jobPhase)->Name ("JobPhase/group_delay")->Arg (groupDelay)->UseManualTime()->Iterations (kIterations)->Unit (benchmark::kMillisecond);
BENCHMARK (jobPhase)->Name ("JobPhase/view_figures")->Arg (viewFigures)->UseManualTime()->Iterations (kIterations)->Unit (benchmark::kMillisecond);
BENCHMARK (jobPhase)->Name ("JobPhase/thesis_figures")->Arg (thesisFigures)->UseManualTime()->Iterations (kIterations)->Unit (benchmark::kMillisecond);
BENCHMARK (jobPhase)->Name ("JobPhase/data_files")->Arg (dataFiles)->UseManualTime()->Iterations (kIterations)->Unit (benchmark::kMillisecond);
BENCHMARK (jobPhase)->Name ("JobPhase/derived_audio")->Arg (derivedAudio)->UseManualTime()->Iterations (kIterations)->Unit (benchmark::kMillisecond);
BENCHMARK (jobPhase)->Name ("JobPhase/text_outputs")->Arg (textOutputs)->UseManualTime()->Iterations (kIterations)->Unit (benchmark::kMillisecond);
BENCHMARK (jobPhase)->Name ("JobPhase/outputs")->Arg (outputs)->UseManualTime()->Iterations (kIterations)->Unit (benchmark::kMillisecond);
BENCHMARK (wholeJob)->Name ("Job/end_to_end")->UseRealTime()->Iterations (kIterations)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;

    if (const auto exitCode = kestrin::plugins::ScanChild::runIfRequested (argc, argv))
        return *exitCode;

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
