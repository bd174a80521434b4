// Loading an LV2 plug-in from a large bundle, first and again. The offline render's own cost: the host's block loop with latency alignment, next to a bare
// processBlock loop on the same prepared instance (60 s of 48 kHz stereo in 512-sample
// blocks; also into a fresh output buffer, the floor of any render), for the in-tree fixture (VST3, 64 samples of latency) and Debian's eg-amp (LV2,
// mono). Then renderOffline's phases one by one: building the instance, the block loop, the
// alignment, the wet asset's analysis, and the whole call. Run by hand; see README.
#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/plugins/AudioDoctorPluginHost.h"
#include "audio_doctor/plugins/ScanChild.h"
#include "audio_doctor/plugins/TracedEffectParameters.h"

#include "FixturePlugins.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{
using orbantis::audio_doctor::Asset;
using orbantis::audio_doctor::OfflineRenderResult;
using orbantis::audio_doctor::PluginHost;

constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = PluginHost::kRenderBlockSize;
constexpr int kSeconds = 60;
constexpr int kFrames = (int) kSampleRate * kSeconds;
constexpr int kFixtureLatency = 64;

const Asset& dryAsset()
{
    static const Asset asset = []
    {
        Asset a;
        a.name = "programme";
        a.sampleRate = kSampleRate;
        a.buffer.setSize (2, kFrames);
        juce::Random random (4711);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kFrames; ++i)
                a.buffer.setSample (c, i, 0.25f * (2.0f * random.nextFloat() - 1.0f)
                                              + 0.25f * (float) std::sin (0.01 * i * (c + 1)));

        return a;
    }();
    return asset;
}

juce::PluginDescription describe (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fileOrIdentifier);
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

// The two effects, as descriptions the host can build from.
struct Effects
{
    juce::PluginDescription fixture, egAmp;

    Effects()
    {
        juce::VST3PluginFormat vst3;
        juce::LV2PluginFormat lv2;
        fixture = describe (vst3, orbantis::test::fixtureVst3Bundle().getFullPathName());
        egAmp = describe (lv2, "http://lv2plug.in/plugins/eg-amp");
    }

    const juce::PluginDescription& operator[] (int index) const { return index == 0 ? fixture : egAmp; }
};

const Effects& effects()
{
    static const Effects instance;
    return instance;
}

// The fixture reports (and applies) 64 samples of latency, so the alignment has work to do.
std::vector<orbantis::audio_doctor::PluginParameterOverride> overridesFor (int effect)
{
    if (effect != 0)
        return {};

    orbantis::audio_doctor::PluginParameterOverride latency;
    latency.hasIndex = true;
    latency.index = orbantis::audio_doctor::kTracedEffectLatencyIndex;
    latency.normalizedValue = kFixtureLatency / 16384.0;
    return { latency };
}

std::unique_ptr<juce::AudioPluginInstance> prepare (const PluginHost& host, int effect)
{
    juce::String error;
    const auto overrides = overridesFor (effect);
    return host.createPreparedInstance (effects()[effect], kSampleRate, kBlockSize, error, nullptr, true, nullptr,
                                        overrides.empty() ? nullptr : &overrides);
}

void setLabel (benchmark::State& state)
{
    state.SetLabel (state.range (0) == 0 ? "fixture (VST3)" : "eg-amp (LV2)");
    state.counters["audio_seconds"] = benchmark::Counter ((double) kSeconds * (double) state.iterations(),
                                                          benchmark::Counter::kIsRate);
}

void hostBlockLoopWithAlignment (benchmark::State& state)
{
    PluginHost host;
    auto instance = prepare (host, (int) state.range (0));

    if (instance == nullptr)
        return state.SkipWithError ("the effect could not be built");

    for (auto _ : state)
    {
        juce::AudioBuffer<float> output;
        std::vector<orbantis::audio_doctor::CapturedOutputBus> captured;
        int blocks = 0;
        juce::String error;
        OfflineRenderResult result;
        PluginHost::renderMappedBlocks (*instance, dryAsset(), kBlockSize, kFrames, false, false, output, captured,
                                        blocks, error);
        result.latencySamples = instance->getLatencySamples();
        PluginHost::alignLatencyToInputTimeline (output, result);
        benchmark::DoNotOptimize (output.getReadPointer (0));
    }

    setLabel (state);
    PluginHost::disposeInstance (std::move (instance));
}

// The least a render can do: the effect processes the audio in place, block by block, in a
// buffer that already holds the input (range 1 = 0) or in a fresh 60 s buffer that each block's
// input is copied into first, as any render must produce new audio (range 1 = 1).
void bareProcessBlockLoop (benchmark::State& state)
{
    const auto freshOutput = state.range (1) != 0;
    PluginHost host;
    auto instance = prepare (host, (int) state.range (0));

    if (instance == nullptr)
        return state.SkipWithError ("the effect could not be built");

    const auto channels = juce::jmax (instance->getTotalNumInputChannels(), instance->getTotalNumOutputChannels());
    juce::AudioBuffer<float> audio (channels, kFrames);

    for (int c = 0; c < channels; ++c)
        audio.copyFrom (c, 0, dryAsset().buffer, juce::jmin (c, 1), 0, kFrames);

    juce::MidiBuffer events;
    std::vector<float*> pointers ((size_t) channels);

    for (auto _ : state)
    {
        juce::AudioBuffer<float> fresh (freshOutput ? channels : 0, freshOutput ? kFrames : 0);
        auto& target = freshOutput ? fresh : audio;

        for (int start = 0; start < kFrames; start += kBlockSize)
        {
            const auto length = juce::jmin (kBlockSize, kFrames - start);

            for (int c = 0; c < channels; ++c)
            {
                pointers[(size_t) c] = target.getWritePointer (c, start);

                if (freshOutput)
                    juce::FloatVectorOperations::copy (pointers[(size_t) c], audio.getReadPointer (c, start), length);
            }

            juce::AudioBuffer<float> block (pointers.data(), channels, length);
            instance->processBlock (block, events);
        }

        benchmark::DoNotOptimize (target.getReadPointer (0));
    }

    setLabel (state);
    PluginHost::disposeInstance (std::move (instance));
}

// renderOffline's phases.
void phaseBuildInstance (benchmark::State& state)
{
    PluginHost host;

    for (auto _ : state)
    {
        auto instance = prepare (host, (int) state.range (0));
        benchmark::DoNotOptimize (instance.get());
        instance->releaseResources();
        PluginHost::disposeInstance (std::move (instance));
    }

    state.SetLabel (state.range (0) == 0 ? "fixture (VST3)" : "eg-amp (LV2)");
}

void phaseAlignment (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto audio = dryAsset().buffer;
        OfflineRenderResult result;
        result.latencySamples = kFixtureLatency;
        state.ResumeTiming();
        PluginHost::alignLatencyToInputTimeline (audio, result);
        benchmark::DoNotOptimize (audio.getReadPointer (0));
    }
}

void phaseAnalysis (benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        auto wet = dryAsset();
        state.ResumeTiming();
        orbantis::audio_doctor::refreshAnalysis (wet);
    }
}

// Loading Debian's LSP stereo compressor (one of 135 plug-ins in a bundle of 12 MB of Turtle),
// with no catalogue cache, into a fresh host: the process's first load (range 0 = 0), which
// reads the LV2 folders and the plug-in's own data, and every later one (range 0 = 1), which
// costs only the instantiation. Registered first, so the first load is the process's first.
void lspCompressorLoad (benchmark::State& state)
{
    const juce::File bundle ("/usr/lib/lv2/lsp-plugins.lv2");
    const auto cache = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile ("orbantis_lsp_bench_" + juce::Uuid().toString());
    ::setenv ("KESTRIN_PLUGIN_CATALOG_DIR", cache.getFullPathName().toRawUTF8(), 1);

    for (auto _ : state)
    {
        PluginHost host;
        juce::String error;

        if (! host.loadPluginFromFile (bundle, error, nullptr, "http://lsp-plug.in/plugins/lv2/compressor_stereo"))
        {
            state.SkipWithError (error.toRawUTF8());
            break;
        }
    }

    state.SetLabel (state.range (0) == 0 ? "first load" : "a later load");
    cache.deleteRecursively();
}

void wholeRenderOffline (benchmark::State& state)
{
    PluginHost host;
    host.loadedDescription = effects()[(int) state.range (0)];
    host.pluginLoaded = true;
    const auto overrides = overridesFor ((int) state.range (0));

    for (auto _ : state)
    {
        auto result = host.renderOffline (dryAsset(), nullptr, 0.0, nullptr, overrides.empty() ? nullptr : &overrides);

        if (result.error.isNotEmpty())
        {
            state.SkipWithError (result.error.toRawUTF8());
            break;
        }
    }

    setLabel (state);
}
} // namespace

BENCHMARK (lspCompressorLoad)->Name ("Load/lsp_compressor_stereo")->Arg (0)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (lspCompressorLoad)->Name ("Load/lsp_compressor_stereo")->Arg (1)->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (hostBlockLoopWithAlignment)->Name ("Render/host_block_loop_and_alignment")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->MinTime (3.0);
BENCHMARK (bareProcessBlockLoop)->Name ("Render/bare_processBlock_loop")->ArgNames ({ "effect", "fresh_output" })
    ->ArgsProduct ({ { 0, 1 }, { 0, 1 } })->Unit (benchmark::kMillisecond)->MinTime (3.0);
BENCHMARK (phaseBuildInstance)->Name ("RenderOfflinePhase/build_instance")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (phaseAlignment)->Name ("RenderOfflinePhase/latency_alignment_60s")->Unit (benchmark::kMillisecond);
BENCHMARK (phaseAnalysis)->Name ("RenderOfflinePhase/wet_analysis_60s")->Unit (benchmark::kMillisecond);
BENCHMARK (wholeRenderOffline)->Name ("RenderOffline/whole_60s")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);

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
