#include "audio_lab/DeepFilterProcessor.h"

#include <onnxruntime_cxx_api.h>

#include <fftw3.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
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

// Lets every thread of the program plan transforms, ours and the framework's alike.
void makeFftwPlannerThreadSafe()
{
    static std::once_flag once;
    std::call_once (once, [] { fftwf_make_planner_thread_safe(); });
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

// Runs a network on runtime values owned elsewhere (one per input name) and returns its outputs.
std::vector<Ort::Value> runNetwork (Ort::Session& session, const Network& network, const std::vector<const OrtValue*>& inputs)
{
    jassert (inputs.size() == network.inputs.size());
    std::vector<OrtValue*> raw (network.outputs.size(), nullptr);
    Ort::ThrowOnError (Ort::GetApi().Run (session, nullptr, network.inputs.data(), inputs.data(), inputs.size(), network.outputs.data(),
                                          network.outputs.size(), raw.data()));

    std::vector<Ort::Value> outputs;
    outputs.reserve (raw.size());

    for (auto* value : raw)
        outputs.emplace_back (value);

    return outputs;
}

bool isFloatTensor (const Ort::Value& value)
{
    return value.IsTensor() && value.GetTensorTypeAndShapeInfo().GetElementType() == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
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
    Ort::Session encoderSession { nullptr };
    Ort::Session erbDecoderSession { nullptr };
    Ort::Session dfDecoderSession { nullptr };
    Ort::MemoryInfo memoryInfo { nullptr };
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

    // Runs a decoder on the outputs its inputs are named after.
    std::vector<Ort::Value> feed (Ort::Session& session, const Network& decoder) const
    {
        std::vector<const OrtValue*> inputs;

        for (const auto* name : decoder.inputs)
            for (size_t i = 0; i < values.size(); ++i)
                if (std::strcmp (kEncoder.outputs[i], name) == 0)
                    inputs.push_back (values[i]);

        return runNetwork (session, decoder, inputs);
    }
};

// The buffers of one process call, sized for a whole chunk and reused for every chunk and channel.
struct DeepFilterProcessor::ChannelWork
{
    // Rows of the chunk's frames, its context and the look-ahead past its end.
    ChannelWork (int chunkFrames, int contextFrames)
        : rows (chunkFrames + contextFrames + kDeepFilterLookahead),
          signal (static_cast<size_t> ((chunkFrames + 2 * kDeepFilterLookahead) * kHop + kFrameLength)),
          overlap (static_cast<size_t> (chunkFrames * kHop + kFrameLength)),
          spectrum (static_cast<size_t> (rows * kBins)),
          erbFeatures (static_cast<size_t> (rows * kErbBands)),
          realFeatures (static_cast<size_t> (rows * kDeepFilterBins)),
          imagFeatures (static_cast<size_t> (rows * kDeepFilterBins)),
          specFeatures (static_cast<size_t> (2 * rows * kDeepFilterBins))
    {
    }

    const int rows;
    std::vector<float> signal;   // the 48 kHz signal under the chunk's frames
    std::vector<float> overlap;  // the chunk's overlap-add, from the first sample not yet written
    std::vector<Complex> spectrum;
    std::vector<float> erbFeatures, realFeatures, imagFeatures, specFeatures;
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
        options.SetGraphOptimizationLevel (GraphOptimizationLevel::ORT_ENABLE_ALL);

        const std::pair<Ort::Session*, const Network*> sessions[] = { { &loaded->encoderSession, &kEncoder },
                                                                     { &loaded->erbDecoderSession, &kErbDecoder },
                                                                     { &loaded->dfDecoderSession, &kDfDecoder } };

        for (const auto& [session, network] : sessions)
        {
            loading = network->file;
            *session = Ort::Session (loaded->environment, modelFolder.getChildFile (network->file).getFullPathName().toRawUTF8(), options);

            if (const auto missing = findMissingName (*session, *network); missing.isNotEmpty())
                return fail ("Model does not fit the denoiser: " + missing);
        }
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
                                                       std::atomic<float>& progressValue, ProcessReport* report) const
{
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
        progress.channel = ch;
        juce::String failure = tooShort ? "shorter than " + juce::String (kFrameLength) + " samples at 48 kHz" : unusable;
        bool denoised = false;
        const float* samples = input.getReadPointer (ch);
        const auto nonFinite = std::count_if (samples, samples + length, [] (float x) { return ! std::isfinite (x); });

        if (failure.isEmpty())
        {
            try
            {
                if (work == nullptr)
                    work = std::make_unique<ChannelWork> (chunkFrames, contextFrames);

                Reader48k reader (samples, length, sampleRate, resample);
                Writer48k writer (result.getWritePointer (ch), length, sampleRate, resample);
                denoised = denoise48k (reader, static_cast<int> (modelLength), writer, *work, progress, failure);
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
                                      juce::String& failure) const
{
    // Every sample lies under two frames, the last partial hop's too (so its samples are not
    // left under half a window). Frame k spans samples k·480 − 480 … k·480 + 479 of the signal
    // (zeros outside it).
    const int frames = (n + kHop - 1) / kHop + 1;
    const int chunks = (frames + chunkFrames - 1) / chunkFrames;
    auto* timeFrame = reinterpret_cast<Complex*> (work.timeFrame.get());
    auto* frequencyFrame = reinterpret_cast<Complex*> (work.frequencyFrame.get());

    for (size_t b = 0; b < work.erbState.size(); ++b)
        work.erbState[b] = kErbStateFirstDb + (kErbStateLastDb - kErbStateFirstDb) * static_cast<float> (b) / (kErbBands - 1);

    for (size_t f = 0; f < work.unitNormState.size(); ++f)
        work.unitNormState[f] = kUnitNormFirst + (kUnitNormLast - kUnitNormFirst) * static_cast<float> (f) / (kDeepFilterBins - 1);

    // The signal window holds samples signalBase … signalEnd − 1; the overlap-add window starts at
    // outputBase, the first sample not yet written.
    int signalBase = -kHop, signalEnd = -kHop;
    int outputBase = -kHop;
    int previousFirst = 0;
    int featuresDone = 0;  // frames whose features have been computed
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
        // The chunk's own frames start … end − 1, after its context frames first … start − 1.
        // Network position t is frame first + t; it is fed the features of frame first + t + 2,
        // the look-ahead the model was trained with (zeros past the last frame), and its gains
        // and filter apply to frame first + t.
        const int start = q * chunkFrames;
        const int first = std::max (0, start - contextFrames);
        const int end = std::min (start + chunkFrames, frames);
        const int networkFrames = end - first;
        const int spectrumBegin = std::max (0, start - kDeepFilterLookahead);
        const int spectrumEnd = std::min (end + kDeepFilterLookahead, frames);
        const auto spectrumRow = [&work, first] (int frame)
        { return work.spectrum.data() + static_cast<size_t> ((frame - first) * kBins); };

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

        // 2. Features: the context's were computed for the chunk before (moved to their rows
        //    here); the new frames' follow, up to the look-ahead; past the last frame zeros.
        {
            const int shift = first - previousFirst;
            const int kept = featuresDone - first;
            const auto move = [shift, kept] (std::vector<float>& features, int width)
            {
                if (shift > 0 && kept > 0)
                    std::memmove (features.data(), features.data() + shift * width, static_cast<size_t> (kept * width) * sizeof (float));
            };

            move (work.erbFeatures, kErbBands);
            move (work.realFeatures, kDeepFilterBins);
            move (work.imagFeatures, kDeepFilterBins);
            previousFirst = first;
        }

        const int featuresEnd = end + kDeepFilterLookahead;

        for (int k = featuresDone; k < featuresEnd; ++k)
        {
            float* erb = work.erbFeatures.data() + static_cast<size_t> ((k - first) * kErbBands);
            float* re = work.realFeatures.data() + static_cast<size_t> ((k - first) * kDeepFilterBins);
            float* im = work.imagFeatures.data() + static_cast<size_t> ((k - first) * kDeepFilterBins);

            if (k >= frames)
            {
                std::fill (erb, erb + kErbBands, 0.0f);
                std::fill (re, re + kDeepFilterBins, 0.0f);
                std::fill (im, im + kDeepFilterBins, 0.0f);
                continue;
            }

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

        featuresDone = std::min (featuresEnd, frames);

        if (q == 0)
            progress.storeChannel (0.1f);

        // 3. The networks, on the features from row kDeepFilterLookahead on.
        if (! runNetworks (work, networkFrames, failure))
            return false;

        progress.noteChunk (networkFrames);

        // 4. The enhanced spectrum of the chunk's own frames, inverse transform and overlap-add.
        for (int k = start; k < end; ++k)
        {
            const int t = k - first;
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
    // Position t is fed the features of row t + 2 (the look-ahead). "feat_spec" is [1, 2, S, 96]:
    // the real plane, then the imaginary plane.
    const auto planeSize = static_cast<size_t> (frames * kDeepFilterBins);
    const auto ahead = static_cast<std::ptrdiff_t> (kDeepFilterLookahead);
    std::copy_n (work.realFeatures.begin() + ahead * kDeepFilterBins, planeSize, work.specFeatures.begin());
    std::copy_n (work.imagFeatures.begin() + ahead * kDeepFilterBins, planeSize,
                 work.specFeatures.begin() + static_cast<std::ptrdiff_t> (planeSize));

    const std::array<int64_t, 4> erbShape { 1, 1, frames, kErbBands };
    const std::array<int64_t, 4> specShape { 1, 2, frames, kDeepFilterBins };
    const std::array<Ort::Value, 2> inputs {
        Ort::Value::CreateTensor<float> (runtime->memoryInfo, work.erbFeatures.data() + ahead * kErbBands,
                                         static_cast<size_t> (frames * kErbBands),
                                         erbShape.data(), erbShape.size()),
        Ort::Value::CreateTensor<float> (runtime->memoryInfo, work.specFeatures.data(), 2 * planeSize, specShape.data(), specShape.size())
    };
    EncOut encoded { runNetwork (runtime->encoderSession, kEncoder, { inputs[0], inputs[1] }) };

    if (! encoded.framesAgree (frames, failure))
        return false;

    const auto mask = encoded.feed (runtime->erbDecoderSession, kErbDecoder);

    if (! copyOutput (mask[0], "the ERB decoder's \"m\"", static_cast<size_t> (frames * kErbBands), work.gains, failure))
        return false;

    const auto coefficients = encoded.feed (runtime->dfDecoderSession, kDfDecoder);
    return copyOutput (coefficients[0], "the deep-filter decoder's \"coefs\"", static_cast<size_t> (frames * kCoefficientsPerFrame),
                       work.filter.coefficients, failure);
}
} // namespace orbantis
