// The denoiser's loading, shapes, progress and failures, with stand-in networks (see
// make_stub_denoiser_models.py): the identity set gives back its input, the short-mask set gives
// an "m" of one frame.
#include "audio_lab/DeepFilterProcessor.h"

#include "AudioLabTestSignals.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <optional>

namespace orbantis
{
namespace
{
const juce::File kStubModels (ORBANTIS_STUB_MODELS_DIR);
const juce::File kIdentityModels = kStubModels.getChildFile ("identity");

// Copies the three files of a model set, so that a test can damage the copy and leave the shared
// set as it is. The ASSERT macros need a void function and return only from this one: the calling
// test runs on after a failure here.
void copyModels (const juce::File& from, const juce::File& to)
{
    ASSERT_TRUE (to.createDirectory());

    for (const auto* name : { "enc.onnx", "erb_dec.onnx", "df_dec.onnx" })
        ASSERT_TRUE (from.getChildFile (name).copyFileTo (to.getChildFile (name)));
}

// Each channel gets its own seed (seed + ch), so the channels differ and a result with swapped
// channels would not pass for the input.
juce::AudioBuffer<float> makeNoiseBuffer (int channels, int length, int seed)
{
    std::vector<std::vector<float>> noise;

    for (int ch = 0; ch < channels; ++ch)
        noise.push_back (test::makeWhiteNoise (length, -20.0, seed + ch));

    return test::toBuffer (noise);
}

// The largest absolute sample difference in one channel over the first length samples. Both
// buffers must hold that channel and at least that many samples; a length of 0 gives 0.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channel, int length)
{
    float largest = 0.0f;

    for (int i = 0; i < length; ++i)
        largest = std::max (largest, std::abs (a.getSample (channel, i) - b.getSample (channel, i)));

    return largest;
}

TEST (DeepFilterProcessorTest, InitializeFailuresLeaveTheProcessorUnreadyWithAReason)
{
    // Every damaged folder below starts as a full copy of the identity set and is changed in one
    // place, so the reason reported can only come from that change.
    test::TemporaryFolder temp;
    const auto notALibrary = temp.getChildFile ("libonnxruntime.so.1");
    ASSERT_TRUE (notALibrary.replaceWithText ("not a shared library"));

    const auto withoutEncoder = temp.getChildFile ("without_encoder");
    copyModels (kIdentityModels, withoutEncoder);
    ASSERT_TRUE (withoutEncoder.getChildFile ("enc.onnx").deleteFile());

    const auto truncated = temp.getChildFile ("truncated");
    copyModels (kIdentityModels, truncated);
    juce::MemoryBlock encoder;
    ASSERT_TRUE (kIdentityModels.getChildFile ("enc.onnx").loadFileAsData (encoder));
    // Keeps the first third of the real bytes: the file is present and begins like a model, but
    // cannot be loaded.
    ASSERT_TRUE (truncated.getChildFile ("enc.onnx").replaceWithData (encoder.getData(), encoder.getSize() / 3));

    const auto notAModel = temp.getChildFile ("not_a_model");
    copyModels (kIdentityModels, notAModel);
    ASSERT_TRUE (notAModel.getChildFile ("erb_dec.onnx").replaceWithText ("plain text"));

    const auto misnamed = temp.getChildFile ("misnamed");
    copyModels (kIdentityModels, misnamed);
    // The decoder copied here is a valid model under the wrong name. It loads, so only the check
    // of the tensor names can reject it.
    ASSERT_TRUE (kIdentityModels.getChildFile ("df_dec.onnx").copyFileTo (misnamed.getChildFile ("erb_dec.onnx")));

    struct Case
    {
        const char* name;
        std::optional<juce::File> library;  // the one beside the tests when empty
        juce::File models;
        // The start of the expected reason; the text after it may hold paths or the runtime's own
        // words.
        const char* reason;
    };
    const Case cases[] = {
        { "missing library", temp.getChildFile ("nowhere/libonnxruntime.so.1"), kIdentityModels, "ONNX Runtime library not found" },
        { "not a library", notALibrary, kIdentityModels, "ONNX Runtime library could not be loaded" },
        { "older library", juce::File (ORBANTIS_OLD_ONNXRUNTIME), kIdentityModels, "ONNX Runtime library is too old: version 1.10.0" },
        { "folder without enc.onnx", std::nullopt, withoutEncoder, "Model file missing" },
        { "missing folder", std::nullopt, temp.getChildFile ("no_such_folder"), "Model file missing" },
        { "truncated enc.onnx", std::nullopt, truncated, "Could not load model enc.onnx: " },
        { "erb_dec.onnx not a model", std::nullopt, notAModel, "Could not load model erb_dec.onnx: " },
        { "erb_dec.onnx with other tensors", std::nullopt, misnamed, "Model does not fit the denoiser: erb_dec.onnx has no input \"e3\"" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        DeepFilterProcessor processor (1, c.library.value_or (platform::OnnxRuntimeLibrary::getDefaultLocation()));
        // Starts as true so that an exception, which would skip the assignment, also fails the
        // next check.
        bool initialized = true;
        EXPECT_NO_THROW (initialized = processor.initialize (c.models));
        EXPECT_FALSE (initialized);
        EXPECT_FALSE (processor.isInitialised());
        EXPECT_TRUE (processor.getInitializeError().startsWith (c.reason)) << processor.getInitializeError();

        std::atomic<float> progress { 0.5f };
        // Without loaded models, process gives back a buffer with no channels instead of the
        // input, which lets a caller tell this from a channel passed through.
        EXPECT_EQ (processor.process (makeNoiseBuffer (1, 4800, 1), 48000.0, progress).getNumChannels(), 0);
    }

    // The runtime's own text follows the file's name.
    DeepFilterProcessor processor (1);
    // One processor goes through failure, success and failure again, to show that no state of an
    // earlier call survives the next initialize.
    EXPECT_FALSE (processor.initialize (truncated));
    EXPECT_GT (processor.getInitializeError().length(), juce::String ("Could not load model enc.onnx: ").length());

    // A failed initialize replaces a good one.
    ASSERT_TRUE (processor.initialize (kIdentityModels)) << processor.getInitializeError();
    // Success also clears the reason left by the failed call before it.
    EXPECT_TRUE (processor.getInitializeError().isEmpty());
    EXPECT_FALSE (processor.initialize (withoutEncoder));
    EXPECT_FALSE (processor.isInitialised());
}

TEST (DeepFilterProcessorTest, ShapesChunksAndProgress)
{
    // The third argument limits a chunk to 500 frames, so that a ten-second input already needs
    // several chunks.
    DeepFilterProcessor ready (1, platform::OnnxRuntimeLibrary::getDefaultLocation(), 500);
    ASSERT_TRUE (ready.initialize (kIdentityModels)) << ready.getInitializeError();
    DeepFilterProcessor unready (1);

    struct Case
    {
        const char* name;
        const DeepFilterProcessor* processor;
        int channels;
        int length;
        int outChannels;
        int outLength;
        std::vector<int> chunkFrames;
        std::vector<float> progress;  // empty: left unchanged
        std::vector<int> notDenoised;
    };
    // The frame count T is length / 480 + 1: 960 samples give 3, 4800 give 11, and 480000 give
    // 1001 = 500 + 500 + 1. In a mono call the chunks share the span from 0.1 to 0.9, so three
    // chunks step by 0.8 / 3. In stereo each channel has half the range: the mono points 0.06,
    // 0.1, 0.9 and 1.0 become 0.03, 0.05, 0.45 and 0.5, then the same plus 0.5. The last 1.0 marks
    // the end of the call.
    const Case cases[] = {
        { "960 samples: T = 3, one chunk", &ready, 1, 960, 1, 960, { 3 }, { 0.01f, 0.06f, 0.1f, 0.9f, 1.0f, 1.0f }, {} },
        { "959 samples: passed through", &ready, 1, 959, 1, 959, {}, { 0.01f, 1.0f }, { 0 } },
        { "no channels", &ready, 0, 4800, 0, 4800, {}, { 0.01f, 1.0f }, {} },
        { "no samples", &ready, 1, 0, 0, 0, {}, {}, {} },
        { "unready", &unready, 1, 4800, 0, 0, {}, {}, {} },
        { "T = 1001: chunks of 500, 500 and 1", &ready, 1, 1000 * 480, 1, 1000 * 480, { 500, 500, 1 },
          { 0.01f, 0.06f, 0.1f, 0.1f + 0.8f / 3.0f, 0.1f + 1.6f / 3.0f, 0.9f, 1.0f, 1.0f }, {} },
        { "stereo: each channel's share", &ready, 2, 4800, 2, 4800, { 11, 11 },
          { 0.01f, 0.03f, 0.05f, 0.45f, 0.5f, 0.53f, 0.55f, 0.95f, 1.0f, 1.0f }, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> input (c.channels, c.length);
        input.clear();

        // The empty shapes keep the buffer made above. A list of zero channels could not carry the
        // length of 4800 that the "no channels" case expects back.
        if (c.channels > 0 && c.length > 0)
            input = makeNoiseBuffer (c.channels, c.length, 7);

        // 0.25 is in none of the expected progress lists, so finding it afterwards shows that the
        // call never wrote to the progress.
        std::atomic<float> progress { 0.25f };
        DeepFilterProcessor::ProcessReport report;
        const auto output = c.processor->process (input, 48000.0, progress, &report);

        EXPECT_EQ (output.getNumChannels(), c.outChannels);
        EXPECT_EQ (output.getNumSamples(), c.outLength);
        EXPECT_EQ (report.chunkFrames, c.chunkFrames);
        EXPECT_FLOAT_EQ (progress.load(), c.progress.empty() ? 0.25f : 1.0f);
        // Stops the test here when the counts differ, because the loop below indexes both lists
        // with the same i.
        ASSERT_EQ (report.progressPoints.size(), c.progress.size());

        for (size_t i = 0; i < c.progress.size(); ++i)
            EXPECT_NEAR (report.progressPoints[i], c.progress[i], 1e-6f) << "point " << i;

        // Only the channel numbers are compared; the wording of the reasons is left open.
        std::vector<int> notDenoised;

        for (const auto& failure : report.notDenoised)
            notDenoised.push_back (failure.channel);

        EXPECT_EQ (notDenoised, c.notDenoised);

        // Denoised by the identity networks or passed through, every channel keeps its samples.
        for (int ch = 0; ch < output.getNumChannels(); ++ch)
            EXPECT_LT (largestDifference (input, output, ch, c.length), 1e-4f);
    }
}

TEST (DeepFilterProcessorTest, IdentityNetworksGiveBackTheInput)
{
    DeepFilterProcessor processor (1);
    ASSERT_TRUE (processor.initialize (kIdentityModels)) << processor.getInitializeError();
    std::atomic<float> progress;

    // At 48 kHz the transforms, features and filter taps lose nothing, to the last sample.
    const auto input = makeNoiseBuffer (1, 48000 + 123, 3);
    // The input has 48123 samples, which is 100 hops of 480 and 123 more, so the unfinished last
    // hop must come back as well.
    DeepFilterProcessor::ProcessReport report;
    const auto output = processor.process (input, 48000.0, progress, &report);
    ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
    EXPECT_TRUE (report.notDenoised.empty());
    EXPECT_LT (largestDifference (input, output, 0, input.getNumSamples()), 1e-4f);

    // 48000.5 Hz counts as 48 kHz: nothing is resampled, so the result is the same.
    const auto nearly = processor.process (input, 48000.5, progress);
    EXPECT_LT (largestDifference (input, nearly, 0, input.getNumSamples()), 1e-4f);

    // 44.1 kHz goes to 48 kHz and back: the length stays; a slow sine survives both steps.
    const int length = 44100;
    // One second of a 100 Hz sine, far below the band limit of either rate, so the two resampling
    // steps should hardly change it.
    juce::AudioBuffer<float> slow (1, length);

    for (int i = 0; i < length; ++i)
        slow.setSample (0, i, 0.5f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 100.0 * i / 44100.0)));

    const auto resampled = processor.process (slow, 44100.0, progress);
    ASSERT_EQ (resampled.getNumSamples(), length);
    // The limit is ten times wider than at 48 kHz, because resampling there and back is not exact.
    // The last sample is left out.
    EXPECT_LT (largestDifference (slow, resampled, 0, length - 1), 1e-3f);
}

// A stop request ends a call before its next chunk, with an empty result.
TEST (DeepFilterProcessorTest, AStopRequestEndsTheCallBeforeItsNextChunk)
{
    DeepFilterProcessor processor (1);
    ASSERT_TRUE (processor.initialize (kIdentityModels)) << processor.getInitializeError();
    std::atomic<float> progress;
    // The flag is set before the call starts, so not even the first chunk may run.
    const std::atomic<bool> stop { true };
    DeepFilterProcessor::ProcessReport report;

    EXPECT_EQ (processor.process (makeNoiseBuffer (2, 48000, 5), 48000.0, progress, &report, &stop).getNumChannels(), 0);
    EXPECT_TRUE (report.chunkFrames.empty());
    // A stopped call does not list its channels as failed: the empty result alone tells the caller
    // that it ended early.
    EXPECT_TRUE (report.notDenoised.empty());
}

TEST (DeepFilterProcessorTest, AChannelWhoseMaskIsShortComesBackAsItWasAndIsReported)
{
    DeepFilterProcessor processor (1);
    // This set loads without an error, since the number of values in "m" only shows when the
    // network runs. The fault must therefore appear in the report of process.
    ASSERT_TRUE (processor.initialize (kStubModels.getChildFile ("short_mask"))) << processor.getInitializeError();

    const auto input = makeNoiseBuffer (2, 9600, 11);
    std::atomic<float> progress;
    DeepFilterProcessor::ProcessReport report;
    const auto output = processor.process (input, 48000.0, progress, &report);

    // Both channels must be listed: a failure in the first does not keep the second from being
    // tried. The size is asserted because the loop indexes the list.
    ASSERT_EQ (report.notDenoised.size(), 2u);

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ (report.notDenoised[static_cast<size_t> (ch)].channel, ch);
        // 9600 samples give 9600 / 480 + 1 = 21 frames. At 32 values a frame the mask should hold
        // 21 * 32 = 672, but one frame holds just 32.
        EXPECT_TRUE (report.notDenoised[static_cast<size_t> (ch)].reason.contains ("\"m\" holds 32 float values, expected 672"))
            << report.notDenoised[static_cast<size_t> (ch)].reason;
        // Exactly zero, not merely small: the channel is returned untouched and has not gone
        // through the transforms and back.
        EXPECT_EQ (largestDifference (input, output, ch, input.getNumSamples()), 0.0f);
    }

    // Progress still reaches its end when no channel could be denoised, so a progress display does
    // not hang.
    EXPECT_FLOAT_EQ (progress.load(), 1.0f);
}
} // namespace
} // namespace orbantis
