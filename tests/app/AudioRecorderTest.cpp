// The audio-thread side of the recorder: what enters its queue.
#include "app/AudioRecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace orbantis
{
namespace
{
// Copies out everything that waits in the queue, oldest value first. The waiting values can run
// over the end of fifoData and go on at its start, so they come as two blocks, of which the second
// is empty when nothing wraps. The scope marks them as read when it ends, after the copy.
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

    // The loop pushed 31 x 4096 = 126976 frames, so this block adds 4094. At two values a frame
    // the queue then holds 262140 values.
    recorder->pushAnalysisPair (left.data(), right.data(), 131070 - 31 * 4096);
    ASSERT_EQ (recorder->fifo.getFreeSpace(), 3);

    const float lastLeft[5] = { 1.0f, 2.0f, 3.0f, 4.0f, 5.0f };
    const float lastRight[5] = { -1.0f, -2.0f, -3.0f, -4.0f, -5.0f };
    recorder->pushAnalysisPair (lastLeft, lastRight, 5);
    EXPECT_EQ (recorder->fifo.getFreeSpace(), 1);

    // One free value is too little for a frame, so this push has to leave the queue as it was.
    recorder->pushAnalysisPair (lastLeft, lastRight, 5);
    EXPECT_EQ (recorder->fifo.getFreeSpace(), 1);

    const auto values = readAll (*recorder);
    ASSERT_EQ (values.size(), 262142u);

    // Stops before the last frame, which is the one that came from lastLeft and lastRight.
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
    // With one channel a frame is a single value. The right samples differ widely from the left
    // ones, so a mix of the two would show.
    recorder->numChannels = 1;
    const float left[3] = { 0.1f, 0.2f, 0.3f };
    const float right[3] = { 9.0f, 9.0f, 9.0f };
    recorder->pushAnalysisPair (left, right, 3);
    EXPECT_EQ (readAll (*recorder), (std::vector<float> { 0.1f, 0.2f, 0.3f }));
}
} // namespace
} // namespace orbantis
