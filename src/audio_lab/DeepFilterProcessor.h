#pragma once

#include "platform/OnnxRuntimeLibrary.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace orbantis
{
// Removes noise from a recording with the DeepFilterNet3 model: three ONNX networks (an
// encoder, an ERB decoder that gives a gain per band and frame, and a deep-filter decoder that
// gives complex filter taps for the lowest 96 bins) run through ONNX Runtime, which is opened
// at run time. The Audio Lab holds one processor: it initialises it from a model folder (see
// DeepFilterModelFolders.h) on the message thread and calls process on one worker thread at a
// time. After initialize the processor's state is only read.
//
// Exceptions of the runtime's C++ wrapper never leave this class: initialize reports them as
// its reason, process as a channel that was not denoised.
class DeepFilterProcessor
{
public:
    // One runtime thread: more cost two to three times the CPU for at most 1.3 times the speed.
    static constexpr int kDefaultIntraOpThreads = 1;
    static constexpr double kModelSampleRate = 48000.0;
    static constexpr int kFrameLength = 960;
    static constexpr int kHop = 480;
    static constexpr int kBins = 481;
    static constexpr int kErbBands = 32;
    static constexpr int kDeepFilterBins = 96;
    static constexpr int kDeepFilterTaps = 5;
    static constexpr int kDeepFilterLookahead = 2;
    // Frames of one network run. The networks' recurrent states and the frames their causal
    // convolutions look back on pass from one chunk to the next (see StreamingModelGraph.h), so
    // the chunks together give what one run over the whole recording gives, and the runtime's
    // memory grows with the chunk, not with the recording.
    static constexpr int kChunkFrames = 25;

    // The width in bins of each ERB band: cumulative ERB edges with a minimum of 2 bins, the
    // partition the DeepFilterNet3 model files were trained with (481 bins in all).
    static constexpr std::array<int, kErbBands> kErbWidths { 2, 2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  2,  5,  5,  7,
                                                             7, 8, 10, 12, 13, 15, 18, 20, 24, 28, 31, 37, 42, 50, 56, 67 };

    // A channel that process returned as it came in, and why.
    struct ChannelFailure
    {
        int channel = 0;
        juce::String reason;
    };

    // What a process call did besides its result, for the window and for the tests.
    struct ProcessReport
    {
        std::vector<ChannelFailure> notDenoised;  // in channel order
        std::vector<int> chunkFrames;             // frames S of every inference chunk, in the order run
        std::vector<float> progressPoints;        // every value stored into the progress, in order
        juce::int64 nonFiniteSamples = 0;         // NaN or infinite input samples, denoised as 0
    };

    // intraOpThreads: threads the runtime may use inside one network run. runtimeLibrary: the
    // ONNX Runtime library to open in initialize. chunkFrames: the frames of one network run.
    explicit DeepFilterProcessor (int intraOpThreads = kDefaultIntraOpThreads,
                                  juce::File runtimeLibrary = platform::OnnxRuntimeLibrary::getDefaultLocation(),
                                  int chunkFrames = kChunkFrames);
    ~DeepFilterProcessor();

    // Opens the runtime, loads "enc.onnx", "erb_dec.onnx" and "df_dec.onnx" from the folder and
    // prepares the transforms. Returns false, with getInitializeError() saying why, when the
    // library is missing or too old, a model is missing or the runtime rejects it (its own text
    // follows), or the transforms cannot be set up. Replaces any earlier state, so a failed
    // call leaves the processor unready. Message thread (the transform planner is not
    // thread-safe; it is made so here for the rest of the program too).
    bool initialize (const juce::File& modelFolder);

    bool isInitialised() const noexcept { return runtime != nullptr; }

    // Why the last initialize failed; empty once it succeeded.
    const juce::String& getInitializeError() const noexcept { return initializeError; }

    // Denoises every channel of the input, at any sample rate, into a buffer of the same shape.
    // Other rates are resampled to 48 kHz and back as the channel streams through, so the memory
    // used besides the result grows with the chunk, not with the recording. Non-finite samples
    // are taken as 0 (and counted in the report); the result is always finite.
    // An unready processor or an input without samples gives an empty buffer and leaves the
    // progress alone; otherwise the progress runs from 0.01 to 1.0. A channel shorter than one
    // frame at 48 kHz, or one whose networks fail or give results of the wrong size, comes back
    // as it came in and is listed in the report. One call at a time.
    // stopRequest, when given and set (from any thread), ends the call at its next chunk with an
    // empty buffer.
    juce::AudioBuffer<float> process (const juce::AudioBuffer<float>& input, double sampleRate,
                                      std::atomic<float>& progress, ProcessReport* report = nullptr,
                                      const std::atomic<bool>* stopRequest = nullptr) const;

private:
    // The encoder's outputs of one chunk, handed as they are to the two decoders.
    struct EncOut;
    // The deep-filter decoder's coefficients of one chunk: per frame, bin and tap a complex
    // value (real, imaginary), frame-major.
    struct DFOut
    {
        std::vector<float> coefficients;
    };
    struct Runtime;
    struct Transforms;
    struct ChannelWork;
    class ProgressWriter;
    class Reader48k;
    class Writer48k;

    // Denoises the n samples of one channel at 48 kHz, chunk by chunk, from reader to writer.
    // Returns false when the stop request was set before a chunk.
    bool denoise48k (Reader48k& reader, int n, Writer48k& writer, ChannelWork& work, ProgressWriter& progress,
                     juce::String& failure, const std::atomic<bool>* stopRequest) const;
    bool runNetworks (ChannelWork& work, int frames, juce::String& failure) const;

    const int intraOpThreads;
    const int chunkFrames;
    const juce::File runtimeLibrary;
    juce::String initializeError;

    std::unique_ptr<Runtime> runtime;        // set once initialize succeeded
    std::unique_ptr<Transforms> transforms;
    std::array<float, kFrameLength> window {};
    std::array<int, kErbBands + 1> erbBandEdges {};

    JUCE_DECLARE_NON_COPYABLE (DeepFilterProcessor)
};
} // namespace orbantis
