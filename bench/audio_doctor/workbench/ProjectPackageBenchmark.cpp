// Saving and opening a project package: three sources of 1 s and of 10 s (DRY A, DRY B and WET
// A, analysed stereo noise at 48 kHz) and LSP's stereo compressor in plug-in slot A. The save
// writes three 24-bit WAVs and the document beside the package's place and moves them in; the
// open decodes and analyses the three files, loads the compressor and replays every one of its
// parameter rows (the state is left out, so the full parameter list is replayed).
#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/plugins/Catalog.h"
#include "audio_doctor/plugins/ScanChild.h"
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include <benchmark/benchmark.h>

namespace
{
using orbantis::audio_doctor::Asset;

const juce::File kLspBundle ("/usr/lib/lv2/lsp-plugins.lv2");
constexpr const char* kLspCompressorUri = "http://lsp-plug.in/plugins/lv2/compressor_stereo";

std::unique_ptr<Asset> makeNoiseAsset (const juce::String& name, double seconds, int seed)
{
    auto asset = std::make_unique<Asset>();
    asset->name = name;
    asset->sampleRate = 48000.0;
    asset->buffer.setSize (2, (int) (seconds * asset->sampleRate));
    juce::Random random (seed);

    for (int channel = 0; channel < 2; ++channel)
        for (int index = 0; index < asset->buffer.getNumSamples(); ++index)
            asset->buffer.setSample (channel, index, 0.25f * (random.nextFloat() * 2.0f - 1.0f));

    orbantis::audio_doctor::refreshAnalysis (*asset);
    return asset;
}

// A workbench holding the sources and the compressor, and the folder it saves into.
struct ProjectWorkbench
{
    explicit ProjectWorkbench (double seconds)
    {
        folder.createDirectory();
        content->fileManagerLauncher = "true";
        content->sourceAssets[AudioDoctorContent::dryA] = makeNoiseAsset ("Kick", seconds, 1);
        content->sourceAssets[AudioDoctorContent::dryB] = makeNoiseAsset ("Snare", seconds, 2);
        content->sourceAssets[AudioDoctorContent::wetA] = makeNoiseAsset ("Kick verb", seconds, 3);

        for (const auto& description : kestrin::plugins::Catalog::readLv2Bundle (kLspBundle))
            if (description.fileOrIdentifier == kLspCompressorUri)
                loaded = content->primaryHosts[0].loadPluginFromFile (kLspBundle, error, nullptr,
                                                                      description.createIdentifierString());
    }

    ~ProjectWorkbench() { folder.deleteRecursively(); }

    const juce::File folder = juce::File::createTempFile ("project-benchmark");
    std::unique_ptr<AudioDoctorContent> content = std::make_unique<AudioDoctorContent> (folder, nullptr);
    juce::String error;
    bool loaded = false;
};

void saveProjectPackage (benchmark::State& state)
{
    ProjectWorkbench workbench ((double) state.range (0));

    if (! workbench.loaded)
        return state.SkipWithError ("LSP's stereo compressor is not installed");

    const auto package = workbench.folder.getChildFile ("Session.clz");

    for (auto _ : state)
        if (! workbench.content->writeProjectPackage (package, workbench.error))
            return state.SkipWithError (workbench.error.toRawUTF8());
}

BENCHMARK (saveProjectPackage)->ArgName ("seconds")->Arg (1)->Arg (10)->Unit (benchmark::kMillisecond);

void loadProjectPackage (benchmark::State& state)
{
    ProjectWorkbench workbench ((double) state.range (0));

    if (! workbench.loaded)
        return state.SkipWithError ("LSP's stereo compressor is not installed");

    // The saved document without the compressor's state, so that its parameter rows replay.
    const auto package = workbench.folder.getChildFile ("Session.clz");

    if (! workbench.content->writeProjectPackage (package, workbench.error))
        return state.SkipWithError (workbench.error.toRawUTF8());

    const auto document = package.getChildFile ("project.json");
    auto root = juce::JSON::parse (document);
    root["pluginA"].getDynamicObject()->removeProperty ("pluginStateBase64");
    document.replaceWithText (juce::JSON::toString (root, true));
    state.counters["parameterRows"] = (double) root["pluginA"]["parameters"].size();

    const auto opener = std::make_unique<AudioDoctorContent> (workbench.folder, nullptr);

    for (auto _ : state)
        if (! opener->loadProjectPackage (package, workbench.error))
            return state.SkipWithError (workbench.error.toRawUTF8());
}

BENCHMARK (loadProjectPackage)->ArgName ("seconds")->Arg (1)->Arg (10)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;

    // The catalogue starts this program as its scanner child: answer that, never run again.
    if (const auto exitCode = kestrin::plugins::ScanChild::runIfRequested (argc, argv))
        return *exitCode;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
