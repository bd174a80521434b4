#include "audio_lab/DeepFilterProcessor.h"

#include "audio_doctor/engine/LinearInterpolation.h"

#include <onnxruntime_cxx_api.h>

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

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
    static constexpr int kMaxFrames = kChunkFrames + kContextFrames + kDeepFilterLookahead;

    std::vector<float> resampled, denoised;           // the channel at 48 kHz, when its rate differs
    std::vector<Complex> spectrum = std::vector<Complex> (static_cast<size_t> (kMaxFrames * kBins));
    std::vector<float> erbFeatures = std::vector<float> (static_cast<size_t> (kMaxFrames * kErbBands));
    std::vector<float> realFeatures = std::vector<float> (static_cast<size_t> (kMaxFrames * kDeepFilterBins));
    std::vector<float> imagFeatures = std::vector<float> (static_cast<size_t> (kMaxFrames * kDeepFilterBins));
    std::vector<float> specFeatures = std::vector<float> (static_cast<size_t> (2 * kMaxFrames * kDeepFilterBins));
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

DeepFilterProcessor::DeepFilterProcessor (int intraOpThreadsToUse, juce::File runtimeLibraryToUse)
    : intraOpThreads (std::max (1, intraOpThreadsToUse)), runtimeLibrary (std::move (runtimeLibraryToUse))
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

        if (failure.isEmpty())
        {
            try
            {
                if (work == nullptr)
                    work = std::make_unique<ChannelWork>();

                const float* samples = input.getReadPointer (ch);
                float* denoisedChannel = result.getWritePointer (ch);
                denoised = resample ? denoiseResampled (samples, length, sampleRate, static_cast<int> (modelLength), denoisedChannel,
                                                        *work, progress, failure)
                                    : denoise48k (samples, length, denoisedChannel, *work, progress, failure);
            }
            catch (const Ort::Exception& e)
            {
                failure = juce::String ("ONNX Runtime: ") + e.what();
            }
            catch (const std::bad_alloc&)
            {
                failure = "not enough memory";
            }
        }

        if (! tooShort)
            progress.storeChannel (1.0f);

        if (! denoised)
        {
            result.copyFrom (ch, 0, input, ch, 0, length);

            if (report != nullptr)
                report->notDenoised.push_back ({ ch, failure });
        }
    }

    progress.store (1.0f);
    return result;
}

bool DeepFilterProcessor::denoiseResampled (const float* samples, int length, double sampleRate, int n, float* result,
                                            ChannelWork& work, ProgressWriter& progress, juce::String& failure) const
{
    work.resampled.resize (static_cast<size_t> (n));
    work.denoised.resize (static_cast<size_t> (n));
    audio_doctor::interpolateLinear (samples, length, work.resampled.data(), n, sampleRate / kModelSampleRate);

    if (! denoise48k (work.resampled.data(), n, work.denoised.data(), work, progress, failure))
        return false;

    // Back at the input's rate; a tail the shorter result does not reach stays silent.
    const auto back = std::min (static_cast<std::int64_t> (length), static_cast<std::int64_t> (sampleRate / kModelSampleRate * n));
    std::fill (result, result + length, 0.0f);
    audio_doctor::interpolateLinear (work.denoised.data(), n, result, back, kModelSampleRate / sampleRate);
    return true;
}

bool DeepFilterProcessor::denoise48k (const float* signal, int n, float* denoised, ChannelWork& work, ProgressWriter& progress,
                                      juce::String& failure) const
{
    // Every sample lies under two frames, the last partial hop's too (so its samples are not
    // left under half a window).
    const int frames = (n + kHop - 1) / kHop + 1;
    const int chunks = (frames + kChunkFrames - 1) / kChunkFrames;
    auto* timeFrame = reinterpret_cast<Complex*> (work.timeFrame.get());
    auto* frequencyFrame = reinterpret_cast<Complex*> (work.frequencyFrame.get());

    for (size_t b = 0; b < work.erbState.size(); ++b)
        work.erbState[b] = kErbStateFirstDb + (kErbStateLastDb - kErbStateFirstDb) * static_cast<float> (b) / (kErbBands - 1);

    for (size_t f = 0; f < work.unitNormState.size(); ++f)
        work.unitNormState[f] = kUnitNormFirst + (kUnitNormLast - kUnitNormFirst) * static_cast<float> (f) / (kDeepFilterBins - 1);

    std::fill (denoised, denoised + n, 0.0f);

    for (int q = 0; q < chunks; ++q)
    {
        // Frame k spans samples k·480 − 480 … k·480 + 479 of the signal (zeros outside it).
        const int start = q * kChunkFrames;
        const int context = std::min (start, kContextFrames);
        const int first = start - context;
        const int end = std::min (start + kChunkFrames, frames);
        const int chunkFrames = end - first;
        const int spectrumEnd = std::min (end + kDeepFilterLookahead, frames);
        const auto spectrumRow = [&work, first] (int frame)
        { return work.spectrum.data() + static_cast<size_t> ((frame - first) * kBins); };

        // 1. Spectra of the chunk's frames and of the frames its last taps reach ahead.
        for (int k = first; k < spectrumEnd; ++k)
        {
            for (int l = 0; l < kFrameLength; ++l)
            {
                const int i = k * kHop + l - kHop;
                timeFrame[l] = { i >= 0 && i < n ? signal[i] * window[static_cast<size_t> (l)] : 0.0f, 0.0f };
            }

            fftwf_execute_dft (transforms->forward, work.timeFrame.get(), work.frequencyFrame.get());
            Complex* row = spectrumRow (k);

            for (int bin = 0; bin < kBins; ++bin)
                row[bin] = frequencyFrame[bin] * kAnalysisScale;
        }

        if (q == 0)
            progress.storeChannel (0.06f);

        // 2. Features of the new frames; the context frames keep those of the chunk before.
        for (int k = start; k < end; ++k)
        {
            const Complex* row = spectrumRow (k);
            float* erb = work.erbFeatures.data() + static_cast<size_t> ((k - first) * kErbBands);
            float* re = work.realFeatures.data() + static_cast<size_t> ((k - first) * kDeepFilterBins);
            float* im = work.imagFeatures.data() + static_cast<size_t> ((k - first) * kDeepFilterBins);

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

        if (q == 0)
            progress.storeChannel (0.1f);

        // 3. The networks.
        if (! runNetworks (work, chunkFrames, failure))
            return false;

        progress.noteChunk (chunkFrames);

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

            for (int l = 0; l < kFrameLength; ++l)
            {
                const int i = k * kHop + l - kHop;

                if (i >= 0 && i < n)
                    denoised[i] += timeFrame[l].real() * window[static_cast<size_t> (l)];
            }
        }

        progress.storeChannel (0.1f + 0.8f * static_cast<float> (q + 1) / static_cast<float> (chunks));

        // The last frames' features become the next chunk's context.
        if (end < frames)
        {
            const auto keep = [chunkFrames] (std::vector<float>& features, int width)
            {
                const auto from = features.begin() + (chunkFrames - kContextFrames) * width;
                std::copy (from, from + kContextFrames * width, features.begin());
            };

            keep (work.erbFeatures, kErbBands);
            keep (work.realFeatures, kDeepFilterBins);
            keep (work.imagFeatures, kDeepFilterBins);
        }
    }

    return true;
}

bool DeepFilterProcessor::runNetworks (ChannelWork& work, int frames, juce::String& failure) const
{
    // "feat_spec" is [1, 2, S, 96]: the real plane, then the imaginary plane.
    const auto planeSize = static_cast<size_t> (frames * kDeepFilterBins);
    std::copy_n (work.realFeatures.begin(), planeSize, work.specFeatures.begin());
    std::copy_n (work.imagFeatures.begin(), planeSize, work.specFeatures.begin() + static_cast<std::ptrdiff_t> (planeSize));

    const std::array<int64_t, 4> erbShape { 1, 1, frames, kErbBands };
    const std::array<int64_t, 4> specShape { 1, 2, frames, kDeepFilterBins };
    const std::array<Ort::Value, 2> inputs {
        Ort::Value::CreateTensor<float> (runtime->memoryInfo, work.erbFeatures.data(), static_cast<size_t> (frames * kErbBands),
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
