// The recorder: what enters its queue on the audio thread, and the files it writes.
#include "app/core/AudioRecorder.h"
#include "ProcessorHarness.h"
#include "support/FolderEntries.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TemporaryFolder.h"
#include "support/WavFileContents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orbantis
{
namespace
{
std::vector<float> readAll (AudioRecorder& recorder)
{
    const auto scope = recorder.fifo.read (recorder.fifo.getNumReady());
    std::vector<float> values (recorder.fifoData.begin() + scope.startIndex1, recorder.fifoData.begin() + scope.startIndex1 + scope.blockSize1);
    values.insert (values.end(), recorder.fifoData.begin() + scope.startIndex2, recorder.fifoData.begin() + scope.startIndex2 + scope.blockSize2);
    return values;
}

TEST (AudioRecorder, AFullQueueTakesWholeFramesOnly)
{
    auto recorder = std::make_unique<AudioRecorder>();
    std::vector<float> left (4096, 0.25f), right (4096, -0.25f);

    // 131070 frames leave room for three values: one frame fits, never a lone left sample.
    for (int i = 0; i < 31; ++i)
        recorder->pushAnalysisPair (left.data(), right.data(), 4096);

    recorder->pushAnalysisPair (left.data(), right.data(), 131070 - 31 * 4096);
    ASSERT_EQ (recorder->fifo.getFreeSpace(), 3);

    const float lastLeft[5] = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f };
    const float lastRight[5] = { -1.0f, -2.0f, -3.0f, -4.0f, -5.0f };
    recorder->pushAnalysisPair (lastLeft, lastRight, 5);
    EXPECT_EQ (recorder->fifo.getFreeSpace(), 1);

    recorder->pushAnalysisPair (lastLeft, lastRight, 5);
    EXPECT_EQ (recorder->fifo.getFreeSpace(), 1);

    const auto values = readAll (*recorder);
    ASSERT_EQ (values.size(), 262142u);

    for (size_t i = 0; i + 2 < values.size(); i += 2)
    {
        ASSERT_EQ (values[i], 0.25f) << i;
        ASSERT_EQ (values[i + 1], -0.25f) << i;
    }

    EXPECT_EQ (values[262140], 1.0f);
    EXPECT_EQ (values[262141], -1.0f);
}

TEST (AudioRecorder, MonoTakesTheLeftChannel)
{
    auto recorder = std::make_unique<AudioRecorder>();
    recorder->numChannels = 1;
    const float left[3] = { 0.1f, 0.2f, 0.3f };
    const float right[3] = { 9.0f, 9.0f, 9.0f };
    recorder->pushAnalysisPair (left, right, 3);
    EXPECT_EQ (readAll (*recorder), (std::vector<float> { 0.1f, 0.2f, 0.3f }));
}

float stereoTestSignal (int channel, std::int64_t index)
{
    const double t = (double) index / 48000.0;
    return channel == 0 ? (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t))
                        : (float) (-0.25 * std::sin (juce::MathConstants<double>::twoPi * 1250.0 * t));
}

TEST (AudioRecorder, RecordsTheAnalysedPairAtTheRateTheProcessorWasPreparedWith)
{
    test::TemporaryFolder folder;
    test::ProcessorHarness harness (48000.0);
    auto& recorder = harness.processor->recorder;
    const auto file = folder.getChildFile ("take.wav");

    // The caller names another rate (a hardware device's, while system audio is analysed at
    // 48 kHz): the file keeps the rate of the samples it holds.
    ASSERT_TRUE (recorder.start (file, 44100.0, 0));
    EXPECT_FALSE (recorder.start (folder.getChildFile ("second.wav"), 48000.0, 0));

    harness.feedSeconds (2.0, stereoTestSignal);
    EXPECT_TRUE (recorder.stop());
    EXPECT_FALSE (recorder.recording.load());
    EXPECT_EQ (recorder.lastRecordedFile, file);
    EXPECT_FALSE (folder.getChildFile ("second.wav").exists());

    const auto wav = test::WavFileContents::read (file);
    ASSERT_TRUE (wav.readable);
    EXPECT_EQ (wav.sampleRate, 48000.0);
    EXPECT_EQ (wav.bitsPerSample, 24);
    ASSERT_EQ (wav.numChannels, 2);
    ASSERT_EQ (wav.samples.getNumSamples(), 96000);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < 96000; ++i)
            ASSERT_NEAR (wav.samples.getSample (channel, i), stereoTestSignal (channel, i), test::kOne24BitStep) << channel << " " << i;
}

TEST (AudioRecorder, NeverOverwritesAnExistingFile)
{
    test::TemporaryFolder folder;
    test::ProcessorHarness harness (48000.0);
    auto& recorder = harness.processor->recorder;
    const auto file = folder.getChildFile ("ORBANTIS_20250101_120000.wav");
    ASSERT_TRUE (file.replaceWithText ("a user's file"));

    EXPECT_FALSE (recorder.stop()) << "nothing to stop";
    EXPECT_EQ (recorder.lastRecordedFile, juce::File());

    // Two takes in the same second ask for the same name: each gets a free one.
    for (int take = 2; take <= 3; ++take)
    {
        ASSERT_TRUE (recorder.start (file, 48000.0, 0));
        harness.feed (4800, stereoTestSignal);
        ASSERT_TRUE (recorder.stop());

        const auto expected = folder.getChildFile ("ORBANTIS_20250101_120000_" + juce::String (take) + ".wav");
        EXPECT_EQ (recorder.lastRecordedFile, expected);
        EXPECT_EQ (test::WavFileContents::read (expected).samples.getNumSamples(), 4800);
    }

    EXPECT_EQ (file.loadFileAsString(), "a user's file");
    EXPECT_EQ (test::countFolderEntries (folder.getFolder()), 3);
}

TEST (AudioRecorder, AFailedWriteIsReportedAndLeavesNoFile)
{
    test::TemporaryFolder folder;
    test::ProcessorHarness harness (48000.0);
    auto& recorder = harness.processor->recorder;
    const auto file = folder.getChildFile ("take.wav");
    ASSERT_TRUE (recorder.start (file, 48000.0, 0));

    bool stopped = true;
    testing::internal::CaptureStderr();
    {
        const test::ScopedFileSizeLimit diskFull (64 * 1024);
        harness.feedSeconds (2.0, stereoTestSignal);
        stopped = recorder.stop();
    }
    const auto diagnostics = testing::internal::GetCapturedStderr();

    EXPECT_FALSE (stopped);
    EXPECT_THAT (diagnostics, testing::HasSubstr ("AudioRecorder ERROR: "));
    EXPECT_THAT (diagnostics, testing::Not (testing::HasSubstr ("recording complete")));
    EXPECT_EQ (test::countFolderEntries (folder.getFolder()), 0) << "neither the file nor its unfinished copy is left";
    EXPECT_EQ (recorder.lastRecordedFile, juce::File());
}
} // namespace
} // namespace orbantis
