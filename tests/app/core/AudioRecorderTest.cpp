// The recorder: what enters its queue on the audio thread, and the files it writes.
#include "app/core/AudioRecorder.h"
#include "app/core/RecordingControl.h"
#include "ProcessorHarness.h"
#include "support/FolderEntries.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TemporaryFolder.h"
#include "support/WavFileContents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace orbantis
{
namespace
{
std::vector<float> readAll (AudioRecorder& recorder)
{
    const auto scope = recorder.fifo.read (recorder.fifo.getNumReady());
    const float* data = recorder.fifoData.get();
    std::vector<float> values (data + scope.startIndex1, data + scope.startIndex1 + scope.blockSize1);
    values.insert (values.end(), data + scope.startIndex2, data + scope.startIndex2 + scope.blockSize2);
    return values;
}

TEST (AudioRecorder, AFullQueueTakesWholeFramesOnlyAndCountsTheRest)
{
    auto recorder = std::make_unique<AudioRecorder>();
    constexpr int kCapacityFrames = AudioRecorder::fifoCapacity / 2;  // one value stays free: one frame less fits
    std::vector<float> left (4096, 0.25f), right (4096, -0.25f);

    // All but one frame and a half: room for three values, so one frame fits, never a lone left sample.
    int queued = 0;

    for (; queued + 4096 <= kCapacityFrames - 2; queued += 4096)
        recorder->pushAnalysisPair (left.data(), right.data(), 4096);

    recorder->pushAnalysisPair (left.data(), right.data(), kCapacityFrames - 2 - queued);
    ASSERT_EQ (recorder->fifo.getFreeSpace(), 3);
    EXPECT_EQ (recorder->framesLost.load(), 0);

    const float lastLeft[5] = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f };
    const float lastRight[5] = { -1.0f, -2.0f, -3.0f, -4.0f, -5.0f };
    recorder->pushAnalysisPair (lastLeft, lastRight, 5);
    EXPECT_EQ (recorder->fifo.getFreeSpace(), 1);
    EXPECT_EQ (recorder->framesLost.load(), 4);

    recorder->pushAnalysisPair (lastLeft, lastRight, 5);
    EXPECT_EQ (recorder->fifo.getFreeSpace(), 1);
    EXPECT_EQ (recorder->framesLost.load(), 9);

    const auto values = readAll (*recorder);
    ASSERT_EQ (values.size(), (size_t) AudioRecorder::fifoCapacity - 2);

    for (size_t i = 0; i + 2 < values.size(); i += 2)
    {
        ASSERT_EQ (values[i], 0.25f) << i;
        ASSERT_EQ (values[i + 1], -0.25f) << i;
    }

    EXPECT_EQ (values[values.size() - 2], 1.0f);
    EXPECT_EQ (values[values.size() - 1], -1.0f);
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

// The system-audio capture may hold its frames back for up to its whole timeline (under 3 s at
// any rate) and then hand them over at once, in deliveries of 4096 frames, while a busy disk may
// hold the writer up for seconds: the queue takes 5 s of stereo at 192 kHz with nothing drained
// (an earlier queue took 2.7 s at 48 kHz and lost the rest unsaid). A recording that does lose
// frames says how many in its notice, once.
TEST (AudioRecorder, TakesSecondsHandedOverAtOnceAndSaysWhatFoundNoRoom)
{
    test::ProcessorHarness harness (192000.0);
    auto& recorder = harness.processor->recorder;
    std::vector<float> left (4096), right (4096);

    for (int i = 0; i < 4096; ++i)
    {
        left[(size_t) i] = stereoTestSignal (0, i);
        right[(size_t) i] = stereoTestSignal (1, i);
    }

    constexpr int kFrames = 5 * 192000;

    for (int done = 0; done < kFrames; done += 4096)
        recorder.pushAnalysisPair (left.data(), right.data(), std::min (4096, kFrames - done));

    EXPECT_EQ (recorder.fifo.getNumReady(), 2 * kFrames);
    EXPECT_EQ (recorder.framesLost.load(), 0);
    EXPECT_EQ (RecordingControl::takeNotice (*harness.processor), juce::String());

    // Frames that find no room: the queue is full while nothing drains it.
    for (int queued = kFrames; queued < AudioRecorder::fifoCapacity / 2 + 4096; queued += 4096)
        recorder.pushAnalysisPair (left.data(), right.data(), 4096);

    const auto lost = recorder.framesLost.load();
    ASSERT_GT (lost, 4096);
    EXPECT_EQ (RecordingControl::takeNotice (*harness.processor),
               "The recording lacks " + juce::String (lost) + " frames (" + juce::String (1000.0 * (double) lost / recorder.sampleRate, 1)
                   + " ms) of the sound: the computer was too busy to write them to the file in time.");
    EXPECT_EQ (RecordingControl::takeNotice (*harness.processor), juce::String()) << "said once";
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
