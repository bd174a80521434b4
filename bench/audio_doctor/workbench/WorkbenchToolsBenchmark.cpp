// The audio editor's paint, which its 33 ms timer repeats while the playhead moves, on DRY
// sources of 10 s, 2 min and 10 min (48 kHz stereo): after the first paint at a size the
// waveform is not scanned again, so a paint costs the same whatever the source's length.
// And one 512-sample block of the preview source's direct path (a 44.1 kHz source on a
// 48 kHz device, DIM moving), against the 10.7 ms a block lasts.
#include "audio_doctor/plugins/ScanChild.h"
#include "audio_doctor/workbench/AudioDoctorAudioEdit.h"
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include <benchmark/benchmark.h>

namespace
{
using orbantis::audio_doctor::Asset;

Asset makeNoiseAsset (double seconds, double rate)
{
    Asset asset;
    asset.name = "noise";
    asset.sampleRate = rate;
    asset.buffer.setSize (2, (int) (seconds * rate));
    juce::Random random (7);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < asset.buffer.getNumSamples(); ++i)
            asset.buffer.setSample (channel, i, 0.5f * (2.0f * random.nextFloat() - 1.0f));

    asset.analysisSummary.durationSeconds = seconds;
    return asset;
}

void paintAudioEditor (benchmark::State& state)
{
    const auto asset = makeNoiseAsset ((double) state.range (0), 48000.0);
    AudioDoctorContent::AudioEditComponent editor (AudioDoctorContent::dryA, asset, nullptr);
    editor.setSize (900, 420);
    editor.playhead = 0.5;
    juce::Image image (juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);

    for (auto _ : state)
    {
        juce::Graphics g (image);
        editor.paint (g);
        editor.playhead += 0.033;
    }
}

// Source length in seconds.
BENCHMARK (paintAudioEditor)->ArgName ("seconds")->Arg (10)->Arg (120)->Arg (600)->Unit (benchmark::kMillisecond);

void previewBlock (benchmark::State& state)
{
    AudioDoctorContent::AudioDoctorPreviewSource source;
    source.prepareToPlay (512, 48000.0);
    source.start (makeNoiseAsset (10.0, 44100.0).buffer, 44100.0, true, false, 0.0);
    juce::AudioBuffer<float> out (2, 512);
    bool dim = false;

    for (auto _ : state)
    {
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
        benchmark::DoNotOptimize (out.getReadPointer (0));

        // DIM switches every block, so its ramp runs all the time.
        const juce::SpinLock::ScopedLockType guard (source.lock);
        source.targetDimGain = (dim = ! dim) ? AudioDoctorContent::kDimLevel : 1.0f;
    }
}

BENCHMARK (previewBlock)->Unit (benchmark::kMicrosecond);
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
