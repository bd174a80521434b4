#include "audio_lab/DeepFilterProcessor.h"

#include "app/core/FftwThreads.h"
#include "audio_doctor/engine/NonFiniteSamples.h"
#include "audio_lab/StreamingModelGraph.h"

#include <onnxruntime_cxx_api.h>

#include <fftw3.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>

namespace orbantis
{
namespace
{
using Complex = std::complex<float>;

// Mean and unit normalisation of the features: an exponential average with a time constant of
// one second at 100 frames per second.
constexpr float kNormAlpha = 0.99005f;
constexpr float kNormWeight = 0.009949982f;
constexpr float kErbFeatureDivisor = 40.0f;
constexpr float kPowerFloor = 1e-10f;
// Starting states: the ERB means from -60 dB (band 0) to -90 dB (band 31), the unit norms from
// 0.001 (bin 0) to 0.0001 (bin 95).
constexpr float kErbStateFirstDb = -60.0f;
constexpr float kErbStateLastDb = -90.0f;
constexpr float kUnitNormFirst = 0.001f;
constexpr float kUnitNormLast = 0.0001f;

// The analysis spectrum is scaled by 1 / frame length; the unnormalised inverse then restores
// unit gain, since the window's squares overlap-add to 1 at this hop.
constexpr float kAnalysisScale = 1.0f / static_cast<float> (DeepFilterProcessor::kFrameLength);
constexpr double kSameRateToleranceHz = 1.0;

constexpr int kCoefficientsPerBin = 2 * DeepFilterProcessor::kDeepFilterTaps;
constexpr int kCoefficientsPerFrame = DeepFilterProcessor::kDeepFilterBins * kCoefficientsPerBin;

// A network's file and the tensor names we run it with, in order.
struct Network
{
    const char* file;
    std::vector<const char*> inputs;
    std::vector<const char*> outputs;
};

const Network kEncoder { "enc.onnx", { "feat_erb", "feat_spec" }, { "e0", "e1", "e2", "e3", "emb", "c0" } };
const Network kErbDecoder { "erb_dec.onnx", { "emb", "e3", "e2", "e1", "e0" }, { "m" } };
const Network kDfDecoder { "df_dec.onnx", { "emb", "c0" }, { "coefs" } };

// Memory for the transforms, aligned as the planner expects of arrays given to a plan later.
struct FftwFree
{
    void operator() (fftwf_complex* p) const noexcept { fftwf_free (p); }
};
using FftwArray = std::unique_ptr<fftwf_complex[], FftwFree>;

FftwArray allocateFftwArray()
{
    auto* p = fftwf_alloc_complex (DeepFilterProcessor::kFrameLength);

    if (p == nullptr)
        throw std::bad_alloc();

    return FftwArray (p);
}

// A one-channel streaming resampler of float samples, of high quality (linear phase, its delay
// taken out).
soxr_t createResampler (double from, double to)
{
    soxr_error_t error = nullptr;
    const auto quality = soxr_quality_spec (SOXR_HQ, 0);
    auto* resampler = soxr_create (from, to, 1, &error, nullptr, &quality, nullptr);

    if (error != nullptr || resampler == nullptr)
    {
        if (resampler != nullptr)
            soxr_delete (resampler);

        throw std::runtime_error (std::string ("could not resample: ") + (error != nullptr ? error : "unknown error"));
    }

    return resampler;
}

// The C++ wrapper's API table is one for the process: the first library opened provides it.
void installApi (const OrtApi* api)
{
    static std::once_flag once;
    std::call_once (once, [api] { Ort::InitApi (api); });
}

// A session's inputs and outputs must include the names we run it with.
juce::String findMissingName (Ort::Session& session, const Network& network)
{
    Ort::AllocatorWithDefaultOptions allocator;

    const auto lacks = [&allocator] (size_t count, auto nameAt, const char* wanted)
    {
        for (size_t i = 0; i < count; ++i)
            if (std::strcmp (nameAt (i, allocator).get(), wanted) == 0)
                return false;

        return true;
    };

    for (const auto* name : network.inputs)
        if (lacks (session.GetInputCount(), [&session] (size_t k, auto& a) { return session.GetInputNameAllocated (k, a); }, name))
            return juce::String (network.file) + " has no input \"" + name + "\"";

    for (const auto* name : network.outputs)
        if (lacks (session.GetOutputCount(), [&session] (size_t k, auto& a) { return session.GetOutputNameAllocated (k, a); }, name))
            return juce::String (network.file) + " has no output \"" + name + "\"";

    return {};
}

bool isFloatTensor (const Ort::Value& value)
{
    return value.IsTensor() && value.GetTensorTypeAndShapeInfo().GetElementType() == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
}

// A loaded network: its session, and what passes from one of its chunks to the next.
struct LoadedNetwork
{
    Ort::Session session { nullptr };
    std::map<std::string, int> historyFrames;     // graph input -> frames fed before the chunk's own
    std::vector<StreamingModelGraph::State> states;  // recurrent states, fed back chunk by chunk

    int history (const char* input) const
    {
        const auto found = historyFrames.find (input);
        return found == historyFrames.end() ? 0 : found->second;
    }
};

// Runs a network on runtime values owned elsewhere (one per input name) and returns its outputs.
// The recurrent states (one buffer per state, zeros before a channel's first chunk) are fed in
// and replaced by the states the run ends in.
std::vector<Ort::Value> runNetwork (const LoadedNetwork& loaded, const Network& network, const std::vector<const OrtValue*>& inputs,
                                    std::vector<std::vector<float>>& states, const Ort::MemoryInfo& memoryInfo)
{
    jassert (inputs.size() == network.inputs.size());
    jassert (states.size() == loaded.states.size());
    auto inputNames = network.inputs;
    auto outputNames = network.outputs;
    auto inputValues = inputs;
    std::vector<Ort::Value> stateValues;

    for (size_t i = 0; i < states.size(); ++i)
    {
        const std::array<int64_t, 3> shape { 1, 1, static_cast<int64_t> (states[i].size()) };
        stateValues.push_back (Ort::Value::CreateTensor<float> (memoryInfo, states[i].data(), states[i].size(), shape.data(), shape.size()));
        inputNames.push_back (loaded.states[i].input.c_str());
        outputNames.push_back (loaded.states[i].output.c_str());
        inputValues.push_back (stateValues.back());
    }

    std::vector<OrtValue*> raw (outputNames.size(), nullptr);
    Ort::ThrowOnError (Ort::GetApi().Run (loaded.session, nullptr, inputNames.data(), inputValues.data(), inputValues.size(),
                                          outputNames.data(), outputNames.size(), raw.data()));

    std::vector<Ort::Value> outputs;
    outputs.reserve (raw.size());

    for (auto* value : raw)
        outputs.emplace_back (value);

    for (size_t i = 0; i < states.size(); ++i)
    {
        const auto& value = outputs[network.outputs.size() + i];

        if (! isFloatTensor (value) || value.GetTensorTypeAndShapeInfo().GetElementCount() != states[i].size())
            throw std::runtime_error (std::string (network.file) + " gives a state of the wrong size");

        std::copy_n (value.GetTensorData<float>(), states[i].size(), states[i].begin());
    }

    outputs.resize (network.outputs.size());
    return outputs;
}

// Copies a float output that must hold exactly `expected` values.
bool copyOutput (const Ort::Value& value, const char* what, size_t expected, std::vector<float>& destination, juce::String& failure)
{
    const size_t count = isFloatTensor (value) ? value.GetTensorTypeAndShapeInfo().GetElementCount() : 0;

    if (! isFloatTensor (value) || count != expected)
    {
        failure = juce::String (what) + " holds " + juce::String (static_cast<juce::int64> (count)) + " float values, expected "
                  + juce::String (static_cast<juce::int64> (expected));
        return false;
    }

    const float* data = value.GetTensorData<float>();
    destination.assign (data, data + count);
    return true;
}
} // namespace

struct DeepFilterProcessor::Runtime
{
    // Destroyed in reverse: memory description, the decoders, the encoder, the environment.
    Ort::Env environment { nullptr };
    LoadedNetwork encoder;
    LoadedNetwork erbDecoder;
    LoadedNetwork dfDecoder;
    Ort::MemoryInfo memoryInfo { nullptr };

    // Frames fed before a chunk's own: to the encoder's two inputs, and of "c0" to the
    // deep-filter decoder.
    int encoderHistory = 0;
    int dfDecoderHistory = 0;
};

// The two 960-point complex transforms, unnormalised: forward e^(-2πi·kn/960), inverse e^(+2πi·kn/960).
struct DeepFilterProcessor::Transforms
{
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;

    ~Transforms()
    {
        if (forward != nullptr)
            fftwf_destroy_plan (forward);

        if (inverse != nullptr)
            fftwf_destroy_plan (inverse);
    }
};

struct DeepFilterProcessor::EncOut
{
    // In the order of the encoder's output names: e0, e1, e2, e3, emb, c0.
    std::vector<Ort::Value> values;

    // Every output is a float tensor whose time axis (the frames, axis 1 of "emb" and axis 2
    // of the others) holds the chunk's frames.
    bool framesAgree (int frames, juce::String& failure) const
    {
        for (size_t i = 0; i < values.size(); ++i)
        {
            const bool isEmbedding = std::strcmp (kEncoder.outputs[i], "emb") == 0;
            const size_t rank = isEmbedding ? 3 : 4;
            const size_t timeAxis = isEmbedding ? 1 : 2;
            const auto shape = isFloatTensor (values[i]) ? values[i].GetTensorTypeAndShapeInfo().GetShape() : std::vector<int64_t> {};

            if (shape.size() != rank || shape[timeAxis] != frames)
            {
                failure = juce::String ("the encoder's output \"") + kEncoder.outputs[i] + "\" does not hold " + juce::String (frames)
                          + " frames";
                return false;
            }
        }

        return true;
    }

    // The output of that name.
    const Ort::Value& operator[] (const char* name) const
    {
        for (size_t i = 0; i < values.size(); ++i)
            if (std::strcmp (kEncoder.outputs[i], name) == 0)
                return values[i];

        throw std::logic_error ("no encoder output of that name");
    }

    // The inputs of a decoder, from the outputs they are named after.
    std::vector<const OrtValue*> inputsOf (const Network& decoder) const
    {
        std::vector<const OrtValue*> inputs;

        for (const auto* name : decoder.inputs)
            inputs.push_back ((*this)[name]);

        return inputs;
    }
};

// The buffers of one process call, sized for a whole chunk and reused for every chunk and channel.
struct DeepFilterProcessor::ChannelWork
{
    // Spectrum rows: the chunk's frames and the deep filter's reach on either side. Feature
    // rows: the frames from the first the encoder's history reads to the look-ahead of the
    // chunk's last (the first chunk's first two frames are computed, but never fed). Input
    // rows: the encoder's, the chunk's positions after the history it is fed.
    ChannelWork (int chunkFrames, const Runtime& runtime)
        : spectrumRows (chunkFrames + 2 * kDeepFilterLookahead),
          featureRows (chunkFrames + runtime.encoderHistory + kDeepFilterLookahead),
          inputRows (chunkFrames + runtime.encoderHistory),
          c0History (static_cast<size_t> (kC0Channels * runtime.dfDecoderHistory * kDeepFilterBins)),
          signal (static_cast<size_t> ((chunkFrames + 2 * kDeepFilterLookahead) * kHop + kFrameLength)),
          overlap (static_cast<size_t> (chunkFrames * kHop + kFrameLength)),
          spectrum (static_cast<size_t> (spectrumRows * kBins)),
          erbFeatures (static_cast<size_t> (featureRows * kErbBands)),
          realFeatures (static_cast<size_t> (featureRows * kDeepFilterBins)),
          imagFeatures (static_cast<size_t> (featureRows * kDeepFilterBins)),
          erbInput (static_cast<size_t> (inputRows * kErbBands)),
          specInput (static_cast<size_t> (2 * inputRows * kDeepFilterBins)),
          c0Input (runtime.dfDecoderHistory > 0 ? static_cast<size_t> (kC0Channels * (chunkFrames + runtime.dfDecoderHistory) * kDeepFilterBins) : 0)
    {
        for (const auto* network : { &runtime.encoder, &runtime.erbDecoder, &runtime.dfDecoder })
        {
            states.emplace_back();

            for (const auto& state : network->states)
                states.back().emplace_back (static_cast<size_t> (state.size));
        }
    }

    // A channel starts from zero states and zero history.
    void startChannel()
    {
        for (auto& network : states)
            for (auto& state : network)
                std::fill (state.begin(), state.end(), 0.0f);

        std::fill (c0History.begin(), c0History.end(), 0.0f);
    }

    static constexpr int kC0Channels = 64;
    const int spectrumRows;
    const int featureRows;
    const int inputRows;
    std::vector<std::vector<std::vector<float>>> states;  // per network (encoder, ERB and deep-filter decoders)
    std::vector<float> c0History;                        // "c0"'s last frames, [64, history, 96]
    std::vector<float> signal;   // the 48 kHz signal under the chunk's frames
    std::vector<float> overlap;  // the chunk's overlap-add, from the first sample not yet written
    std::vector<Complex> spectrum;
    std::vector<float> erbFeatures, realFeatures, imagFeatures;  // per frame, from the first one still needed
    std::vector<float> erbInput, specInput, c0Input;
    std::vector<float> gains;
    DFOut filter;
    std::array<float, kErbBands> erbState {};
    std::array<float, kDeepFilterBins> unitNormState {};
    FftwArray timeFrame = allocateFftwArray();
    FftwArray frequencyFrame = allocateFftwArray();
};

// Stores the progress of a process call, and notes each value in the report.
class DeepFilterProcessor::ProgressWriter
{
public:
    ProgressWriter (std::atomic<float>& progressToUse, ProcessReport* reportToUse, int channelCountToUse)
        : progress (progressToUse), report (reportToUse), channelCount (channelCountToUse)
    {
    }

    void store (float value)
    {
        progress.store (value);

        if (report != nullptr)
            report->progressPoints.push_back (value);
    }

    // A point within the current channel: fraction 0 … 1 of its share.
    void storeChannel (float fraction) { store ((static_cast<float> (channel) + fraction) / static_cast<float> (channelCount)); }

    void noteChunk (int frames)
    {
        if (report != nullptr)
            report->chunkFrames.push_back (frames);
    }

    int channel = 0;

private:
    std::atomic<float>& progress;
    ProcessReport* report;
    const int channelCount;
};

DeepFilterProcessor::DeepFilterProcessor (int intraOpThreadsToUse, juce::File runtimeLibraryToUse, int chunkFramesToUse)
    : intraOpThreads (std::max (1, intraOpThreadsToUse)),
      chunkFrames (std::max (1, chunkFramesToUse)),
      runtimeLibrary (std::move (runtimeLibraryToUse))
{
}

DeepFilterProcessor::~DeepFilterProcessor() = default;

bool DeepFilterProcessor::initialize (const juce::File& modelFolder)
{
    runtime.reset();
    transforms.reset();
    initializeError.clear();

    const auto fail = [this] (const juce::String& reason)
    {
        initializeError = reason;
        return false;
    };

    const OrtApi* api = platform::OnnxRuntimeLibrary::load (runtimeLibrary, initializeError);

    if (api == nullptr)
        return false;

    installApi (api);

    for (const auto* network : { &kEncoder, &kErbDecoder, &kDfDecoder })
        if (const auto file = modelFolder.getChildFile (network->file); ! file.existsAsFile())
            return fail ("Model file missing: " + file.getFullPathName());

    auto loaded = std::make_unique<Runtime>();
    const char* loading = kEncoder.file;

    try
    {
        loaded->environment = Ort::Env (ORT_LOGGING_LEVEL_WARNING, "DeepFilter");
        loaded->memoryInfo = Ort::MemoryInfo::CreateCpu (OrtArenaAllocator, OrtMemTypeDefault);

        Ort::SessionOptions options;
        options.SetIntraOpNumThreads (intraOpThreads);
        // Without the arena the networks' memory goes back when a run ends, instead of staying
        // at its largest chunk's size for as long as the window is open; without the memory
        // pattern a run's tensors are not held in one block for its whole length.
        options.DisableCpuMemArena();
        options.DisableMemPattern();
        // More than one thread: the pool's threads sleep between the short runs of a chunk
        // instead of spinning through them.
        options.AddConfigEntry ("session.intra_op.allow_spinning", "0");
        options.SetGraphOptimizationLevel (GraphOptimizationLevel::ORT_ENABLE_ALL);

        const std::pair<LoadedNetwork*, const Network*> sessions[] = { { &loaded->encoder, &kEncoder },
                                                                      { &loaded->erbDecoder, &kErbDecoder },
                                                                      { &loaded->dfDecoder, &kDfDecoder } };

        for (const auto& [network, description] : sessions)
        {
            loading = description->file;
            juce::MemoryBlock file;

            if (! modelFolder.getChildFile (description->file).loadFileAsData (file))
                return fail (juce::String ("Could not read model ") + loading);

            auto graph = makeStreamingModelGraph ({ static_cast<const char*> (file.getData()), file.getSize() });
            network->session = Ort::Session (loaded->environment, graph.model.data(), graph.model.size(), options);
            network->historyFrames = std::move (graph.historyFrames);
            network->states = std::move (graph.states);

            if (const auto missing = findMissingName (network->session, *description); missing.isNotEmpty())
                return fail ("Model does not fit the denoiser: " + missing);
        }

        // The encoder's two inputs look back equally far; the ERB decoder's look at one frame.
        loaded->encoderHistory = loaded->encoder.history ("feat_erb");
        loaded->dfDecoderHistory = loaded->dfDecoder.history ("c0");

        if (loaded->encoder.history ("feat_spec") != loaded->encoderHistory || ! loaded->erbDecoder.historyFrames.empty()
            || loaded->encoder.historyFrames.size() + loaded->dfDecoder.historyFrames.size()
                   > static_cast<size_t> ((loaded->encoderHistory > 0 ? 2 : 0) + (loaded->dfDecoderHistory > 0 ? 1 : 0)))
            return fail ("Model does not fit the denoiser: its causal convolutions look back on inputs the denoiser does not stream");
    }
    catch (const std::exception& e)
    {
        return fail (juce::String ("Could not load model ") + loading + ": " + e.what());
    }

    for (int i = 0; i < kFrameLength; ++i)
    {
        const double s = std::sin (juce::MathConstants<double>::pi * (i + 0.5) / kFrameLength);
        window[static_cast<size_t> (i)] = static_cast<float> (std::sin (juce::MathConstants<double>::halfPi * s * s));
    }

    erbBandEdges[0] = 0;

    for (size_t b = 0; b < kErbWidths.size(); ++b)
        erbBandEdges[b + 1] = erbBandEdges[b] + kErbWidths[b];

    jassert (erbBandEdges.back() == kBins);

    makeFftwPlannerThreadSafe();
    auto planned = std::make_unique<Transforms>();
    {
        const FftwArray in = allocateFftwArray();
        const FftwArray out = allocateFftwArray();
        planned->forward = fftwf_plan_dft_1d (kFrameLength, in.get(), out.get(), FFTW_FORWARD, FFTW_ESTIMATE);
        planned->inverse = fftwf_plan_dft_1d (kFrameLength, in.get(), out.get(), FFTW_BACKWARD, FFTW_ESTIMATE);
    }

    if (planned->forward == nullptr || planned->inverse == nullptr)
        return fail ("Could not set up the 960-point transforms");

    transforms = std::move (planned);
    runtime = std::move (loaded);
    return true;
}

// The channel at 48 kHz, read in order: the input's samples (resampled when its rate differs),
// each non-finite sample replaced by 0, then zeros.
class DeepFilterProcessor::Reader48k
{
public:
    Reader48k (const float* samplesToUse, int lengthToUse, double sampleRate, bool resample)
        : samples (samplesToUse), length (lengthToUse)
    {
        if (resample)
            resampler = createResampler (sampleRate, kModelSampleRate);
    }

    ~Reader48k()
    {
        if (resampler != nullptr)
            soxr_delete (resampler);
    }

    void read (float* destination, int count)
    {
        if (resampler == nullptr)
        {
            const int n = std::clamp (length - position, 0, count);
            copyFinite (samples + position, n, destination);
            position += n;
            std::fill (destination + n, destination + count, 0.0f);
            return;
        }

        int written = 0;

        while (written < count && ! drained)
        {
            const int fed = std::clamp (length - position, 0, kBlock);
            copyFinite (samples + position, fed, block.data());
            size_t used = 0, made = 0;

            if (const auto error = soxr_process (resampler, fed > 0 ? block.data() : nullptr, static_cast<size_t> (fed), &used,
                                                 destination + written, static_cast<size_t> (count - written), &made))
                throw std::runtime_error (std::string ("resampling failed: ") + error);

            position += static_cast<int> (used);
            written += static_cast<int> (made);
            drained = fed == 0 && made == 0;
        }

        std::fill (destination + written, destination + count, 0.0f);
    }

private:
    static constexpr int kBlock = 4096;

    static void copyFinite (const float* from, int count, float* to)
    {
        for (int i = 0; i < count; ++i)
            to[i] = std::isfinite (from[i]) ? from[i] : 0.0f;
    }

    const float* samples;
    const int length;
    int position = 0;
    bool drained = false;
    soxr_t resampler = nullptr;
    std::array<float, kBlock> block {};
};

// The denoised channel at 48 kHz, written in order into the result at the input's rate
// (resampled when it differs); a tail the resampled signal does not reach stays silent.
class DeepFilterProcessor::Writer48k
{
public:
    Writer48k (float* resultToUse, int lengthToUse, double sampleRate, bool resample) : result (resultToUse), length (lengthToUse)
    {
        std::fill (result, result + length, 0.0f);

        if (resample)
            resampler = createResampler (kModelSampleRate, sampleRate);
    }

    ~Writer48k()
    {
        if (resampler != nullptr)
            soxr_delete (resampler);
    }

    void write (const float* samples, int count)
    {
        if (resampler == nullptr)
        {
            const int n = std::clamp (length - position, 0, count);
            std::copy_n (samples, n, result + position);
            position += n;
            return;
        }

        run (samples, count);
    }

    // Gives the resampler's last samples; the 48 kHz signal has ended.
    void finish()
    {
        if (resampler != nullptr)
            run (nullptr, 0);
    }

private:
    void run (const float* samples, int count)
    {
        int consumed = 0;

        for (;;)
        {
            const int room = length - position;
            size_t used = 0, made = 0;

            if (const auto error = soxr_process (resampler, samples == nullptr ? nullptr : samples + consumed,
                                                 static_cast<size_t> (count - consumed), &used,
                                                 room > 0 ? result + position : overflow.data(),
                                                 static_cast<size_t> (room > 0 ? room : static_cast<int> (overflow.size())), &made))
                throw std::runtime_error (std::string ("resampling failed: ") + error);

            consumed += static_cast<int> (used);

            if (room > 0)
                position += static_cast<int> (made);

            if (made == 0 && (samples == nullptr || consumed >= count))
                return;
        }
    }

    float* result;
    const int length;
    int position = 0;
    soxr_t resampler = nullptr;
    std::array<float, 4096> overflow {};  // samples beyond the result's end, dropped
};

juce::AudioBuffer<float> DeepFilterProcessor::process (const juce::AudioBuffer<float>& input, double sampleRate,
                                                       std::atomic<float>& progressValue, ProcessReport* report,
                                                       const std::atomic<bool>* stopRequest) const
{
    const auto stopped = [stopRequest] { return stopRequest != nullptr && stopRequest->load (std::memory_order_relaxed); };

    if (! isInitialised() || input.getNumSamples() == 0)
        return {};

    const int channels = input.getNumChannels();
    const int length = input.getNumSamples();
    juce::AudioBuffer<float> result (channels, length);
    result.clear();

    ProgressWriter progress (progressValue, report, std::max (channels, 1));
    progress.store (0.01f);

    if (channels == 0)
    {
        progress.store (1.0f);
        return result;
    }

    // The channels' length at the model's rate. A channel shorter than one frame there is passed
    // through without a progress point of its own.
    const bool validRate = sampleRate > 0.0 && std::isfinite (sampleRate);
    const bool resample = validRate && std::abs (sampleRate - kModelSampleRate) > kSameRateToleranceHz;
    const double modelLength = resample ? std::trunc (kModelSampleRate / sampleRate * length) : static_cast<double> (length);
    const bool tooShort = validRate && modelLength < kFrameLength;
    const juce::String unusable = ! validRate ? "invalid sample rate " + juce::String (sampleRate)
                                  : modelLength > std::numeric_limits<int>::max() ? juce::String ("too long to resample to 48 kHz")
                                                                                   : juce::String();
    std::unique_ptr<ChannelWork> work;

    for (int ch = 0; ch < channels; ++ch)
    {
        if (stopped())
            return {};

        progress.channel = ch;
        juce::String failure = tooShort ? "shorter than " + juce::String (kFrameLength) + " samples at 48 kHz" : unusable;
        bool denoised = false;
        const float* samples = input.getReadPointer (ch);
        const auto nonFinite = audio_doctor::countNonFiniteSamples (samples, length);

        if (failure.isEmpty())
        {
            try
            {
                if (work == nullptr)
                    work = std::make_unique<ChannelWork> (chunkFrames, *runtime);

                Reader48k reader (samples, length, sampleRate, resample);
                Writer48k writer (result.getWritePointer (ch), length, sampleRate, resample);
                denoised = denoise48k (reader, static_cast<int> (modelLength), writer, *work, progress, failure, stopRequest);
            }
            catch (const Ort::Exception& e)
            {
                failure = juce::String ("ONNX Runtime: ") + e.what();
            }
            catch (const std::bad_alloc&)
            {
                failure = "not enough memory";
            }
            catch (const std::exception& e)
            {
                failure = e.what();
            }
        }

        if (stopped())
            return {};

        if (report != nullptr)
            report->nonFiniteSamples += static_cast<juce::int64> (nonFinite);

        if (! tooShort)
            progress.storeChannel (1.0f);

        if (! denoised)
        {
            // As it came in, but finite.
            float* passed = result.getWritePointer (ch);

            for (int i = 0; i < length; ++i)
                passed[i] = std::isfinite (samples[i]) ? samples[i] : 0.0f;

            if (report != nullptr)
                report->notDenoised.push_back ({ ch, failure });
        }
    }

    progress.store (1.0f);
    return result;
}

bool DeepFilterProcessor::denoise48k (Reader48k& reader, int n, Writer48k& writer, ChannelWork& work, ProgressWriter& progress,
                                      juce::String& failure, const std::atomic<bool>* stopRequest) const
{
    // Every sample lies under two frames, the last partial hop's too (so its samples are not
    // left under half a window). Frame k spans samples k·480 − 480 … k·480 + 479 of the signal
    // (zeros outside it).
    const int frames = (n + kHop - 1) / kHop + 1;
    const int chunks = (frames + chunkFrames - 1) / chunkFrames;
    const int history = runtime->encoderHistory;
    auto* timeFrame = reinterpret_cast<Complex*> (work.timeFrame.get());
    auto* frequencyFrame = reinterpret_cast<Complex*> (work.frequencyFrame.get());

    for (size_t b = 0; b < work.erbState.size(); ++b)
        work.erbState[b] = kErbStateFirstDb + (kErbStateLastDb - kErbStateFirstDb) * static_cast<float> (b) / (kErbBands - 1);

    for (size_t f = 0; f < work.unitNormState.size(); ++f)
        work.unitNormState[f] = kUnitNormFirst + (kUnitNormLast - kUnitNormFirst) * static_cast<float> (f) / (kDeepFilterBins - 1);

    work.startChannel();

    // The signal window holds samples signalBase … signalEnd − 1; the overlap-add window starts at
    // outputBase, the first sample not yet written. The feature rows hold frames featureBase …
    // featuresDone − 1.
    int signalBase = -kHop, signalEnd = -kHop;
    int outputBase = -kHop;
    int featureBase = 0, featuresDone = 0;
    std::fill (work.overlap.begin(), work.overlap.end(), 0.0f);

    const auto readSignal = [&reader, n] (float* destination, int from, int to)
    {
        // Samples before 0 and from n on are zeros; the others are read in order.
        for (int i = from; i < to;)
        {
            if (i < 0 || i >= n)
            {
                const int stop = i < 0 ? std::min (0, to) : to;
                std::fill (destination + (i - from), destination + (stop - from), 0.0f);
                i = stop;
            }
            else
            {
                const int stop = std::min (n, to);
                reader.read (destination + (i - from), stop - i);
                i = stop;
            }
        }
    };

    for (int q = 0; q < chunks; ++q)
    {
        if (stopRequest != nullptr && stopRequest->load (std::memory_order_relaxed))
        {
            failure = "stopped";
            return false;
        }

        // The chunk's own frames start … end − 1 are network positions; position p is fed the
        // features of frame p + 2, the look-ahead the model was trained with (zeros before
        // position 0 and past the last frame), and its gains and filter apply to frame p. The
        // encoder also reads the `history` positions before the chunk.
        const int start = q * chunkFrames;
        const int end = std::min (start + chunkFrames, frames);
        const int positions = end - start;
        const int spectrumBegin = std::max (0, start - kDeepFilterLookahead);
        const int spectrumEnd = std::min (end + kDeepFilterLookahead, frames);
        const auto spectrumRow = [&work, spectrumBegin] (int frame)
        { return work.spectrum.data() + static_cast<size_t> ((frame - spectrumBegin) * kBins); };

        // 1. The signal under the frames spectrumBegin … spectrumEnd − 1.
        {
            const int newBase = spectrumBegin * kHop - kHop;
            const int newEnd = spectrumEnd * kHop + kHop;
            const int keep = std::max (0, signalEnd - newBase);
            std::memmove (work.signal.data(), work.signal.data() + (signalEnd - signalBase - keep), static_cast<size_t> (keep) * sizeof (float));
            readSignal (work.signal.data() + keep, signalEnd, newEnd);
            signalBase = newBase;
            signalEnd = newEnd;
        }

        for (int k = spectrumBegin; k < spectrumEnd; ++k)
        {
            const float* frameSignal = work.signal.data() + (k * kHop - kHop - signalBase);

            for (int l = 0; l < kFrameLength; ++l)
                timeFrame[l] = { frameSignal[l] * window[static_cast<size_t> (l)], 0.0f };

            fftwf_execute_dft (transforms->forward, work.timeFrame.get(), work.frequencyFrame.get());
            Complex* row = spectrumRow (k);

            for (int bin = 0; bin < kBins; ++bin)
                row[bin] = frequencyFrame[bin] * kAnalysisScale;
        }

        if (q == 0)
            progress.storeChannel (0.06f);

        // 2. Features of the frames the chunk's positions read: those the chunk before computed
        //    are kept, the new ones follow in order (the normalisation runs through every frame).
        {
            const int needed = std::max (0, start - history + kDeepFilterLookahead);
            const int drop = std::clamp (needed - featureBase, 0, featuresDone - featureBase);
            const int kept = featuresDone - featureBase - drop;
            const auto move = [drop, kept] (std::vector<float>& features, int width)
            {
                if (drop > 0 && kept > 0)
                    std::memmove (features.data(), features.data() + drop * width, static_cast<size_t> (kept * width) * sizeof (float));
            };

            move (work.erbFeatures, kErbBands);
            move (work.realFeatures, kDeepFilterBins);
            move (work.imagFeatures, kDeepFilterBins);
            featureBase += drop;
        }

        const int featuresEnd = std::min (end + kDeepFilterLookahead, frames);

        for (int k = featuresDone; k < featuresEnd; ++k)
        {
            const auto r = static_cast<size_t> (k - featureBase);
            float* erb = work.erbFeatures.data() + r * kErbBands;
            float* re = work.realFeatures.data() + r * kDeepFilterBins;
            float* im = work.imagFeatures.data() + r * kDeepFilterBins;
            const Complex* row = spectrumRow (k);

            for (int b = 0; b < kErbBands; ++b)
            {
                const int lo = erbBandEdges[static_cast<size_t> (b)];
                const int hi = erbBandEdges[static_cast<size_t> (b) + 1];
                float power = 0.0f;

                for (int bin = lo; bin < hi; ++bin)
                    power += std::norm (row[bin]);

                const float levelDb = 10.0f * std::log10 (power / static_cast<float> (hi - lo) + kPowerFloor);
                float& state = work.erbState[static_cast<size_t> (b)];
                state = kNormAlpha * state + kNormWeight * levelDb;
                erb[b] = (levelDb - state) / kErbFeatureDivisor;
            }

            for (int f = 0; f < kDeepFilterBins; ++f)
            {
                float& state = work.unitNormState[static_cast<size_t> (f)];
                state = kNormAlpha * state + kNormWeight * std::abs (row[f]);
                const float scale = 1.0f / std::sqrt (state);
                re[f] = row[f].real() * scale;
                im[f] = row[f].imag() * scale;
            }
        }

        featuresDone = std::max (featuresDone, featuresEnd);

        // The encoder's input rows: positions start − history … end − 1.
        {
            const auto rows = static_cast<size_t> (positions + history);
            float* realPlane = work.specInput.data();
            float* imagPlane = work.specInput.data() + rows * kDeepFilterBins;

            for (size_t r = 0; r < rows; ++r)
            {
                const int position = start - history + static_cast<int> (r);
                const int k = position + kDeepFilterLookahead;
                const bool zero = position < 0 || k >= frames;
                const auto from = static_cast<size_t> (k - featureBase);
                const auto fill = [zero, from, r] (const std::vector<float>& features, float* destination, size_t width)
                {
                    if (zero)
                        std::fill_n (destination + r * width, width, 0.0f);
                    else
                        std::copy_n (features.data() + from * width, width, destination + r * width);
                };

                fill (work.erbFeatures, work.erbInput.data(), kErbBands);
                fill (work.realFeatures, realPlane, kDeepFilterBins);
                fill (work.imagFeatures, imagPlane, kDeepFilterBins);
            }
        }

        if (q == 0)
            progress.storeChannel (0.1f);

        // 3. The networks.
        if (! runNetworks (work, positions, failure))
            return false;

        progress.noteChunk (positions);

        // 4. The enhanced spectrum of the chunk's frames, inverse transform and overlap-add.
        for (int k = start; k < end; ++k)
        {
            const int t = k - start;
            const Complex* row = spectrumRow (k);
            const float* gains = work.gains.data() + static_cast<size_t> (t * kErbBands);
            const float* coefficients = work.filter.coefficients.data() + static_cast<size_t> (t * kCoefficientsPerFrame);

            // Bins 0 … 95: the deep filter over the input spectrum, tap i on frame k − 2 + i.
            for (int f = 0; f < kDeepFilterBins; ++f)
            {
                Complex sum {};

                for (int i = 0; i < kDeepFilterTaps; ++i)
                {
                    const int tapFrame = k - kDeepFilterLookahead + i;

                    if (tapFrame >= 0 && tapFrame < frames)
                    {
                        const float* c = coefficients + f * kCoefficientsPerBin + 2 * i;
                        sum += Complex (c[0], c[1]) * spectrumRow (tapFrame)[f];
                    }
                }

                frequencyFrame[f] = sum;
            }

            // Bins 96 … 480: the band gains.
            for (size_t b = 0; b < kErbWidths.size(); ++b)
                for (int bin = std::max (erbBandEdges[b], kDeepFilterBins); bin < erbBandEdges[b + 1]; ++bin)
                    frequencyFrame[bin] = gains[b] * row[bin];

            for (int bin = kBins; bin < kFrameLength; ++bin)
                frequencyFrame[bin] = std::conj (frequencyFrame[kFrameLength - bin]);

            fftwf_execute_dft (transforms->inverse, work.frequencyFrame.get(), work.timeFrame.get());
            float* out = work.overlap.data() + (k * kHop - kHop - outputBase);

            for (int l = 0; l < kFrameLength; ++l)
                out[l] += timeFrame[l].real() * window[static_cast<size_t> (l)];
        }

        // 5. The samples no later frame reaches are finished: write them, keep the rest.
        const int finished = std::min (end == frames ? n : end * kHop - kHop, n);

        if (finished > outputBase)
        {
            const int from = std::max (outputBase, 0);
            writer.write (work.overlap.data() + (from - outputBase), finished - from);
            const int done = finished - outputBase;
            const int pending = end * kHop + kHop - finished;
            std::memmove (work.overlap.data(), work.overlap.data() + done, static_cast<size_t> (std::max (pending, 0)) * sizeof (float));
            std::fill (work.overlap.begin() + std::max (pending, 0), work.overlap.end(), 0.0f);
            outputBase = finished;
        }

        progress.storeChannel (0.1f + 0.8f * static_cast<float> (q + 1) / static_cast<float> (chunks));
    }

    writer.finish();
    return true;
}

bool DeepFilterProcessor::runNetworks (ChannelWork& work, int frames, juce::String& failure) const
{
    // The encoder reads its history rows, then the chunk's: "feat_erb" is [1, 1, rows, 32] and
    // "feat_spec" [1, 2, rows, 96], the real plane, then the imaginary plane.
    const int rows = frames + runtime->encoderHistory;
    const auto planeSize = static_cast<size_t> (rows * kDeepFilterBins);
    const std::array<int64_t, 4> erbShape { 1, 1, rows, kErbBands };
    const std::array<int64_t, 4> specShape { 1, 2, rows, kDeepFilterBins };
    const std::array<Ort::Value, 2> inputs {
        Ort::Value::CreateTensor<float> (runtime->memoryInfo, work.erbInput.data(), static_cast<size_t> (rows * kErbBands), erbShape.data(),
                                         erbShape.size()),
        Ort::Value::CreateTensor<float> (runtime->memoryInfo, work.specInput.data(), 2 * planeSize, specShape.data(), specShape.size())
    };
    EncOut encoded { runNetwork (runtime->encoder, kEncoder, { inputs[0], inputs[1] }, work.states[0], runtime->memoryInfo) };

    if (! encoded.framesAgree (frames, failure))
        return false;

    const auto mask = runNetwork (runtime->erbDecoder, kErbDecoder, encoded.inputsOf (kErbDecoder), work.states[1], runtime->memoryInfo);

    if (! copyOutput (mask[0], "the ERB decoder's \"m\"", static_cast<size_t> (frames * kErbBands), work.gains, failure))
        return false;

    // "c0" of the deep-filter decoder: its history frames (the chunks before), then the chunk's.
    auto dfInputs = encoded.inputsOf (kDfDecoder);
    const int history = runtime->dfDecoderHistory;
    Ort::Value c0 { nullptr };

    if (history > 0)
    {
        constexpr int channels = ChannelWork::kC0Channels;
        const auto& chunkValue = encoded["c0"];

        if (chunkValue.GetTensorTypeAndShapeInfo().GetElementCount() != static_cast<size_t> (channels * frames * kDeepFilterBins))
        {
            failure = "the encoder's output \"c0\" is not of 64 maps of 96 bins";
            return false;
        }

        const float* chunk = chunkValue.GetTensorData<float>();
        const auto historySize = static_cast<size_t> (history * kDeepFilterBins);
        const auto chunkSize = static_cast<size_t> (frames * kDeepFilterBins);

        for (size_t c = 0; c < channels; ++c)
        {
            float* row = work.c0Input.data() + c * (historySize + chunkSize);
            std::copy_n (work.c0History.data() + c * historySize, historySize, row);
            std::copy_n (chunk + c * chunkSize, chunkSize, row + historySize);
            std::copy_n (row + chunkSize, historySize, work.c0History.data() + c * historySize);
        }

        const std::array<int64_t, 4> shape { 1, channels, frames + history, kDeepFilterBins };
        c0 = Ort::Value::CreateTensor<float> (runtime->memoryInfo, work.c0Input.data(), channels * (historySize + chunkSize), shape.data(),
                                              shape.size());

        for (size_t i = 0; i < kDfDecoder.inputs.size(); ++i)
            if (std::strcmp (kDfDecoder.inputs[i], "c0") == 0)
                dfInputs[i] = c0;
    }

    const auto coefficients = runNetwork (runtime->dfDecoder, kDfDecoder, dfInputs, work.states[2], runtime->memoryInfo);
    return copyOutput (coefficients[0], "the deep-filter decoder's \"coefs\"", static_cast<size_t> (frames * kCoefficientsPerFrame),
                       work.filter.coefficients, failure);
}
} // namespace orbantis
