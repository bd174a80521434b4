// One paint of the workbench's figure at its default size (the figure area of a 1080 × 820
// window), per view: the six native views (the goal is 16 ms per paint), views 4 and 5 in
// 2.5D and views 7 and 8, which the renderer draws at twice that size. Then one whole
// "Export figure + data" of the spectrum view: two 2104 × 1052 PNGs, the CSV files of three
// sources and the manifest. The sources are the figure tests' filled record: a 2 s generated
// event and two processed copies, as DRY A, WET A and WET B.
#include "FilledFigureRecord.h"

#include "audio_doctor/plugins/ScanChild.h"
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include <benchmark/benchmark.h>

namespace
{
using orbantis::audio_doctor::Asset;

const juce::Rectangle<float> kFigureArea (62.0f, 180.0f, 956.0f, 534.0f);

std::unique_ptr<AudioDoctorContent> makeWorkbench (const juce::File& exportRoot)
{
    const auto& sources = orbantis::test::FilledFigureSources::get();
    auto content = std::make_unique<AudioDoctorContent> (exportRoot, nullptr);
    content->sourceAssets[AudioDoctorContent::dryA] = std::make_unique<Asset> (sources.dry);
    content->sourceAssets[AudioDoctorContent::wetA] = std::make_unique<Asset> (sources.wetA);
    content->sourceAssets[AudioDoctorContent::wetB] = std::make_unique<Asset> (sources.wetB);
    return content;
}

void drawFigure (benchmark::State& state)
{
    const auto content = makeWorkbench (juce::File::getSpecialLocation (juce::File::tempDirectory));
    content->viewCombo.setSelectedId ((int) state.range (0), juce::dontSendNotification);
    content->terrainProjectionEnabled = state.range (1) != 0;
    content->themeCombo.setSelectedId (state.range (2) != 0 ? 2 : 1, juce::dontSendNotification);
    AudioDoctorContent::figureLightThemeFlag() = state.range (2) != 0;

    juce::Image image (juce::Image::ARGB, content->getWidth(), content->getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        content->drawFigure (g, kFigureArea);
    }
}

// View, 2.5D, light theme.
BENCHMARK (drawFigure)
    ->ArgNames ({ "view", "2.5D", "light" })
    ->ArgsProduct ({ benchmark::CreateDenseRange (1, 6, 1), { 0 }, { 0, 1 } })
    ->Args ({ 4, 1, 0 })
    ->Args ({ 5, 1, 0 })
    ->Args ({ 7, 0, 0 })
    ->Args ({ 8, 0, 0 })
    ->Unit (benchmark::kMillisecond);

void exportFigureAndData (benchmark::State& state)
{
    const auto root = juce::File::createTempFile ("workbench-export");
    root.createDirectory();
    const auto content = makeWorkbench (root);
    content->fileManagerLauncher = "true";

    for (auto _ : state)
        content->exportFigureAndData();

    root.deleteRecursively();
}

BENCHMARK (exportFigureAndData)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI framework;

    // The catalogue starts this program as its scanner child: answer that, never run again.
    if (const auto exitCode = kestrin::plugins::ScanChild::runIfRequested (argc, argv))
        return *exitCode;
    // The sources are analysed once, before any timing starts.
    orbantis::test::FilledFigureSources::get();
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
