// The plug-in catalogue's costs: a warm start over 100 cached bundles (the quick publication
// that fills the menus at once, and a whole pass of the thread, which must start no child),
// and cold scans in bundles per second: Debian's LV2 set read from its metadata (a few
// bundles go to the scanner child), and copies of the VST3 fixture, each through the child.
// The program answers the scanner switch itself, so it is "this executable" for its children.
#include "audio_doctor/plugins/Catalog.h"
#include "audio_doctor/plugins/ScanChild.h"

#include "FixturePlugins.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
using kestrin::plugins::Catalog;

constexpr int kWarmBundles = 100;
constexpr int kVst3Copies = 8;

// A fresh folder under the temporary folder, deleted at the end.
struct ScratchFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("orbantis_catalog_bench_" + juce::Uuid().toString());
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }
};

void useCacheFolder (const juce::File& folder)
{
    ::setenv (Catalog::cacheFolderVariable, folder.getFullPathName().toRawUTF8(), 1);
}

// 100 copies of Debian's eg-amp bundle, each inspected once so that its cache is valid.
struct WarmCatalogue
{
    ScratchFolder scratch;
    juce::Array<juce::File> folders { scratch.folder.getChildFile ("lv2") };

    WarmCatalogue()
    {
        useCacheFolder (scratch.folder.getChildFile ("cache"));
        const juce::File amp ("/usr/lib/lv2/eg-amp.lv2");

        for (int i = 0; i < kWarmBundles; ++i)
        {
            const auto copy = folders[0].getChildFile ("Amp " + juce::String (i) + ".lv2");
            folders[0].createDirectory();
            amp.copyDirectoryTo (copy);

            std::vector<juce::PluginDescription> found;
            juce::String error;
            Catalog::inspectBundle (copy, found, error, {});
        }

        // Any child started from here on fails and shows as "unavailable".
        Catalog::setScannerExecutable (scratch.folder.getChildFile ("no-scanner"));
    }

    ~WarmCatalogue() { Catalog::setScannerExecutable ({}); }
};

void warmStartQuickPublication (benchmark::State& state)
{
    const WarmCatalogue warm;

    for (auto _ : state)
    {
        Catalog catalog (warm.folders);
        auto bundles = Catalog::bundles (warm.folders);
        Catalog::sortIntoScanOrder (bundles);

        for (const auto& bundle : bundles)
            catalog.publish (bundle, Catalog::readCache (bundle));

        if (catalog.copyEntries().size() != (size_t) kWarmBundles)
            state.SkipWithError ("the cache did not give every entry");
    }

    state.counters["bundles"] = kWarmBundles;
}

void warmStartThreadPass (benchmark::State& state)
{
    const WarmCatalogue warm;
    const juce::String done ("Indexed " + juce::String (kWarmBundles) + "/" + juce::String (kWarmBundles) + " packages; "
                             + juce::String (kWarmBundles) + " effects");
    double publishedMilliseconds = 0;

    for (auto _ : state)
    {
        Catalog catalog (warm.folders);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        catalog.ensureStarted();
        double published = 0;

        while (catalog.copyStatus() != done)
        {
            if (published == 0 && catalog.copyEntries().size() == (size_t) kWarmBundles)
                published = juce::Time::getMillisecondCounterHiRes() - start;

            if (catalog.copyStatus().contains ("unavailable"))
            {
                state.SkipWithError ("a bundle was inspected again");
                break;
            }

            std::this_thread::yield();
        }

        publishedMilliseconds += published;
    }

    state.counters["quickPublicationMs"] = publishedMilliseconds / (double) state.iterations();
}

// Reading one small LV2 bundle's metadata (Debian's eg-amp: one plug-in).
void readSmallLv2Bundle (benchmark::State& state)
{
    const juce::File amp ("/usr/lib/lv2/eg-amp.lv2");

    for (auto _ : state)
        benchmark::DoNotOptimize (Catalog::readLv2Bundle (amp).size());
}

// Inspects every bundle with an empty cache; reports bundles per second.
void coldScan (benchmark::State& state, const juce::Array<juce::File>& bundles)
{
    const ScratchFolder scratch;
    int unavailable = 0;

    for (auto _ : state)
    {
        state.PauseTiming();
        const auto cache = scratch.folder.getChildFile ("cache-" + juce::String (state.iterations()));
        useCacheFolder (cache);
        unavailable = 0;
        state.ResumeTiming();

        for (const auto& bundle : bundles)
        {
            std::vector<juce::PluginDescription> found;
            juce::String error;
            unavailable += Catalog::inspectBundle (bundle, found, error, {}) ? 0 : 1;
        }
    }

    state.SetItemsProcessed (state.iterations() * bundles.size());
    state.counters["bundles"] = bundles.size();
    state.counters["unavailable"] = unavailable;
}

void coldScanDebianLv2Set (benchmark::State& state)
{
    coldScan (state, Catalog::bundles ({ juce::File ("/usr/lib/lv2") }));
}

void coldScanVst3FixtureCopiesThroughTheChild (benchmark::State& state)
{
    const ScratchFolder copies;
    juce::Array<juce::File> bundles;

    for (int i = 0; i < kVst3Copies; ++i)
    {
        // The module is named after its bundle; an unknown name is the standard variant.
        const auto name = "OrbantisFixtureCopy" + juce::String (i);
        const auto copy = copies.folder.getChildFile (name + ".vst3");
        orbantis::test::fixtureVst3Bundle().copyDirectoryTo (copy);
        const auto module = copy.getChildFile ("Contents/x86_64-linux").findChildFiles (juce::File::findFiles, false, "*.so");
        module.getFirst().moveFileTo (module.getFirst().getSiblingFile (name + ".so"));
        bundles.add (copy);
    }

    coldScan (state, bundles);
}
} // namespace

BENCHMARK (warmStartQuickPublication)->Unit (benchmark::kMillisecond);
BENCHMARK (warmStartThreadPass)->Unit (benchmark::kMillisecond)->Iterations (20)->UseRealTime();
BENCHMARK (readSmallLv2Bundle)->Unit (benchmark::kMillisecond);
BENCHMARK (coldScanDebianLv2Set)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();
BENCHMARK (coldScanVst3FixtureCopiesThroughTheChild)->Unit (benchmark::kMillisecond)->Iterations (3)->UseRealTime();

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
