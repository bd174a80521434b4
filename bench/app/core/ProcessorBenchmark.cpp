// processBlock's cost on 48 kHz stereo in 512-sample blocks, as a real-time factor (seconds of
// audio per second of one core), next to libebur128 measuring momentary, short-term and
// integrated loudness of the same audio. Run by hand; see README, Performance.
#include "app/core/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <ebur128.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int audioSeconds = 20;
// The cast binds to sampleRate before the multiplication, so this is 48000 * 20 = 960000 frames,
// or 1875 blocks of 512.
constexpr int audioFrames = (int) sampleRate * audioSeconds;
constexpr int queryEveryFrames = 4800;  // 100 ms

// Twenty seconds of a stereo programme: tones, a slow sweep and noise, partly correlated.
struct TestProgramme
{
    TestProgramme() : planar (2, audioFrames), interleaved ((size_t) audioFrames * 2)
    {
        // The fixed seed gives the same noise on each run, so timings from separate runs are taken
        // on the same samples.
        juce::Random random (20240611);
        double sweepPhase = 0.0;

        for (int i = 0; i < audioFrames; ++i)
        {
            const double t = i / sampleRate;
            // The phase is summed step by step because the frequency moves: 100 Hz at t = 0,
            // rising with the square of time towards 16100 Hz at 20 s.
            sweepPhase += juce::MathConstants<double>::twoPi * (100.0 + 40.0 * t * t) / sampleRate;
            const double envelope = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 0.25 * t);
            const double common = 0.2 * std::sin (juce::MathConstants<double>::twoPi * 220.0 * t) + 0.1 * std::sin (sweepPhase) * envelope;
            const double noiseL = 0.05 * (random.nextFloat() * 2.0 - 1.0);
            const double noiseR = 0.05 * (random.nextFloat() * 2.0 - 1.0);
            const auto l = (float) (common + noiseL + 0.05 * std::sin (juce::MathConstants<double>::twoPi * 3000.0 * t));
            // The right channel gets 0.8 of the common part, its own noise and no 3 kHz tone,
            // which makes the channels only partly correlated. The left peaks at 0.4 at most (0.3
            // + 0.05 + 0.05), well below full scale.
            const auto r = (float) (0.8 * common + noiseR);
            planar.setSample (0, i, l);
            planar.setSample (1, i, r);
            interleaved[(size_t) (2 * i)] = l;
            interleaved[(size_t) (2 * i + 1)] = r;
        }
    }

    // The same samples in two layouts: planar for the processor and the true-peak meter,
    // interleaved for libebur128. Both must stay equal for the results to be comparable.
    juce::AudioBuffer<float> planar;
    std::vector<float> interleaved;
};

// Built on the first call and shared afterwards. The benchmarks call it before their timed loops,
// so generating the signal is not measured.
const TestProgramme& programme()
{
    static const TestProgramme instance;
    return instance;
}

void reportRealTime (benchmark::State& state, std::int64_t framesProcessed)
{
    // kIsRate divides the seconds of audio by the measured CPU time: 480000 frames are 10 s, and
    // handling them in 0.05 s reports 200.
    state.counters["audio_seconds"] = benchmark::Counter ((double) framesProcessed / sampleRate, benchmark::Counter::kIsRate);
}

void processBlock (benchmark::State& state)
{
    const auto& audio = programme();
    auto processor = std::make_unique<orbantis::ORBANTISAudioProcessor>();
    processor->prepareToPlay (sampleRate, blockSize);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    std::int64_t frames = 0;
    int position = 0;

    for (auto _ : state)
    {
        // The block is refilled on each pass because processBlock works in place on it. The copies
        // fall inside the timed loop and count towards the result.
        block.copyFrom (0, 0, audio.planar, 0, position, blockSize);
        block.copyFrom (1, 0, audio.planar, 1, position, blockSize);
        processor->processBlock (block, midi);
        benchmark::DoNotOptimize (processor->shortTermLufs.load (std::memory_order_relaxed));
        frames += blockSize;
        // The modulus is 959488, which is 1874 whole blocks, so position stays a multiple of 512
        // and the last start is 958976. A read therefore ends within the programme, and no block
        // has to be split at the wrap.
        position = (position + blockSize) % (audioFrames - blockSize);

        // Keep the views' rings drained, as the views would.
        static float frame[2048];
        // Each loop pops until the ring refuses. The data is discarded, but the time spent is part
        // of the measurement.
        while (processor->terrainRing.pop (frame, 2048)) {}
        while (processor->spectrumPairRing.pop (frame, 1024)) {}
        while (processor->spectrogramPairRing.pop (frame, 1024)) {}
        while (processor->spatialRing.pop (frame, 900)) {}
        while (processor->stereoLeftRing.pop (frame, 512)) {}
        while (processor->stereoRightRing.pop (frame, 512)) {}
    }

    reportRealTime (state, frames);
}

// The true-peak meter alone, on both channels of the same blocks.
void truePeak (benchmark::State& state)
{
    const auto& audio = programme();
    orbantis::TruePeakMeter left, right;
    left.prepare (sampleRate, blockSize);
    right.prepare (sampleRate, blockSize);
    std::int64_t frames = 0;
    int position = 0;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (left.process (audio.planar.getReadPointer (0, position), blockSize, 0.0f));
        benchmark::DoNotOptimize (right.process (audio.planar.getReadPointer (1, position), blockSize, 0.0f));
        // Both channels were processed, yet the frames count once, so the factor is for the stereo
        // pair.
        frames += blockSize;
        position = (position + blockSize) % (audioFrames - blockSize);
    }

    reportRealTime (state, frames);
}

// libebur128 fed the same 512-frame blocks; its three values (and, with truePeak, both channels'
// true peaks) are read every queryInterval frames.
void ebur128Loudness (benchmark::State& state, int queryInterval, bool truePeak = false)
{
    const auto& audio = programme();
    // Histogram mode keeps the integrated loudness in fixed bins, so reading it does not get
    // slower as the run grows longer.
    const int mode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM
                     | (truePeak ? EBUR128_MODE_TRUE_PEAK : 0);
    // ebur128_destroy takes a pointer to the state pointer, hence the lambda that passes the
    // address of its own parameter.
    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> meter (
        ebur128_init (2, (unsigned long) sampleRate, mode),
        [] (ebur128_state* s) { ebur128_destroy (&s); });
    std::int64_t frames = 0;
    int position = 0;
    int sinceQuery = 0;
    double m = 0.0, s = 0.0, i = 0.0;

    for (auto _ : state)
    {
        ebur128_add_frames_float (meter.get(), audio.interleaved.data() + (size_t) position * 2, blockSize);
        sinceQuery += blockSize;

        // Checked once per block, so the interval rounds up to whole blocks: 4800 is passed at the
        // tenth block, 5120 frames or about 107 ms. With an interval of 512 it holds on each pass.
        if (sinceQuery >= queryInterval)
        {
            sinceQuery = 0;
            ebur128_loudness_momentary (meter.get(), &m);
            ebur128_loudness_shortterm (meter.get(), &s);
            ebur128_loudness_global (meter.get(), &i);
            benchmark::DoNotOptimize (m + s + i);

            if (truePeak)
            {
                double left = 0.0, right = 0.0;
                // This returns the peak of the latest add_frames call, here one block.
                ebur128_prev_true_peak (meter.get(), 0, &left);
                ebur128_prev_true_peak (meter.get(), 1, &right);
                benchmark::DoNotOptimize (left + right);
            }
        }

        frames += blockSize;
        position = (position + blockSize) % (audioFrames - blockSize);
    }

    reportRealTime (state, frames);
}

// BENCHMARK registers functions that take just the state, so these wrappers fix the other
// arguments.
void ebur128EveryBlock (benchmark::State& state) { ebur128Loudness (state, blockSize); }
void ebur128Every100ms (benchmark::State& state) { ebur128Loudness (state, queryEveryFrames); }
void ebur128TruePeakEvery100ms (benchmark::State& state) { ebur128Loudness (state, queryEveryFrames, true); }
} // namespace

BENCHMARK (processBlock)->Name ("ProcessBlock/48kHz_stereo_512")->MinTime (2.0);
BENCHMARK (truePeak)->Name ("TruePeakMeter/48kHz_stereo_512")->MinTime (2.0);
BENCHMARK (ebur128EveryBlock)->Name ("libebur128_MSI/read_every_block")->MinTime (2.0);
BENCHMARK (ebur128Every100ms)->Name ("libebur128_MSI/read_every_100ms")->MinTime (2.0);
BENCHMARK (ebur128TruePeakEvery100ms)->Name ("libebur128_MSI_true_peak/read_every_100ms")->MinTime (2.0);

int main (int argc, char** argv)
{
    // Declared first so that JUCE outlives the processors the benchmarks create.
    juce::ScopedJuceInitialiser_GUI framework;
    benchmark::Initialize (&argc, argv);

    // Initialize has removed the flags it knows from argv; anything left over ends the run before
    // measuring.
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
