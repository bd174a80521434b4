#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <functional>
#include <vector>

namespace orbantis
{
// Makes synthetic room tone: the steady background of a recording, of a chosen length, with the
// spectral colour and level of the recording's quiet parts. It finds the quiet, noise-like
// stretches of the mono mix, averages their magnitude spectrum and resynthesises noise from it
// with random phases. Frames are 4096 samples at any rate. One object serves one pass (it holds
// the transform and the window) on the Audio Lab's worker thread; the same recording and
// settings always give the same room tone.
class RoomToneExtractor
{
public:
    static constexpr int kFftOrder = 12;
    static constexpr int kFrameLength = 1 << kFftOrder;
    static constexpr int kHop = 1024;
    static constexpr int kSpectrumBins = kFrameLength / 2;
    // A frame is quiet below the recording's own noise floor (the 10th percentile of the levels of
    // its noise-like frames) plus this margin.
    static constexpr int kNoiseFloorPercentile = 10;
    static constexpr float kSilenceMarginDb = 6.0f;
    static constexpr float kFlatnessThreshold = 0.2f;
    static constexpr int kMinimumSilentRun = 4;
    static constexpr int kMinimumFallbackFrames = 8;
    static constexpr double kRollOffHz = 80.0;
    static constexpr double kDefaultSeconds = 30.0;

    // A span of the mono mix: samples start … end − 1.
    struct SilentSegment
    {
        int start = 0;
        int end = 0;

        bool operator== (const SilentSegment&) const = default;
    };

    // Told the share (0 … 1) of a step's work that is done, every kProgressFrames frames and at
    // the step's end, on the calling thread.
    using Progress = std::function<void (float done)>;
    static constexpr int kProgressFrames = 64;

    RoomToneExtractor();

    // A flag that, once set (from any thread), makes the steps below stop at their next frame
    // and return what they have, which the caller then drops; null for none.
    void setStopRequest (const std::atomic<bool>* flag) noexcept { stopRequest = flag; }
    bool isStopRequested() const noexcept { return stopRequest != nullptr && stopRequest->load (std::memory_order_relaxed); }

    // One channel of the recording's length: a one-channel recording copied, otherwise the mean
    // of the channels.
    static juce::AudioBuffer<float> mixToMono (const juce::AudioBuffer<float>& recording);

    // The quiet, noise-like stretches of the mono mix, in time order: runs of at least four
    // frames that are spectrally flat and less than 6 dB above the noise floor (the 10th
    // percentile of the flat frames' levels), so that quiet speech over a quieter room is not
    // taken for the room. Without such a run, the quietest
    // min(frames, max(8, frames / 10)) frames each become a segment, quietest first. None when
    // the mix is shorter than one frame.
    std::vector<SilentSegment> detectSilentSegments (const juce::AudioBuffer<float>& mono, const Progress& progress = {});

    // The mean magnitude of bins 0 … 2047 over the segments' frames; a frame with more than
    // three times the running mean energy is left out once four frames are in. All zeros
    // without frames.
    std::vector<float> averageNoiseSpectrum (const juce::AudioBuffer<float>& mono, const std::vector<SilentSegment>& segments,
                                            const Progress& progress = {});

    // The RMS of all samples inside the segments; 0 without any.
    static float measureSegmentLevel (const juce::AudioBuffer<float>& mono, const std::vector<SilentSegment>& segments);

    // Noise of trunc(sampleRate × seconds) samples (30 s when that is below one sample) on
    // max(channelCount, 1) channels, each with its own random phases, shaped by the spectrum
    // rolled off below 80 Hz, at the segments' level in the bands it keeps: segmentRms times the
    // root of the share of the spectrum's energy the roll-off leaves (or a level from the
    // spectrum when segmentRms is 0). Silence when the spectrum is all zeros.
    juce::AudioBuffer<float> synthesise (const std::vector<float>& spectrum, float segmentRms, double sampleRate, double seconds,
                                         int channelCount, const Progress& progress = {});

    // The whole pass in order: mix, segments, spectrum, level, synthesis.
    juce::AudioBuffer<float> extract (const juce::AudioBuffer<float>& recording, double sampleRate, double seconds, int channelCount);

private:
    // Windows one frame and leaves the magnitudes of its bins 0 … 2047 in magnitudes.
    void analyseFrame (const float* frame, std::vector<float>& magnitudes);

    const std::atomic<bool>* stopRequest = nullptr;
    juce::dsp::FFT fft { kFftOrder };
    std::vector<float> window = std::vector<float> (kFrameLength);
    std::vector<float> fftData = std::vector<float> (2 * kFrameLength);
};
} // namespace orbantis
