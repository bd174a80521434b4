// The capture's frame queue between the tap's thread and the processor's block; no server.
#include "app/core/SystemAudioCapture.h"
#include "support/DispatchMessages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace orbantis
{
namespace
{
// The time-out of a reader that frames or sound should wake: twice the generous limit its wait
// is checked against, so that a wait the time-out ended cannot pass for one they ended.
constexpr int readerTimeOutMs = 2 * test::kGenerousWaitMilliseconds;

// As a successful start leaves it, without a tap.
void pretendRunning (SystemAudioCapture::Impl& impl)
{
    impl.ioActive.store (true);
    impl.state.store (SystemAudioCapture::running);
}

void queueFrames (SystemAudioCapture::Impl& impl, int numFrames, int numChannels, float firstValue)
{
    std::vector<float> frames ((size_t) (numFrames * numChannels));

    for (size_t i = 0; i < frames.size(); ++i)
        frames[i] = firstValue + (float) i;

    impl.pushTapFrames (frames.data(), numFrames, numChannels);
}

struct ChannelCase
{
    int channels;
    std::vector<float> expectedLeft, expectedRight;
};

class SystemAudioCaptureChannels : public testing::TestWithParam<ChannelCase>
{
};

TEST_P (SystemAudioCaptureChannels, QueuesTheFirstTwoChannelsAndDoublesMono)
{
    SystemAudioCapture capture;
    pretendRunning (*capture.impl);
    queueFrames (*capture.impl, 3, GetParam().channels, 0.0f);

    std::vector<float> left (8, -1.0f), right (8, -1.0f);
    ASSERT_EQ (capture.readFrames (left.data(), right.data(), 8), 3);
    left.resize (3);
    right.resize (3);
    EXPECT_EQ (left, GetParam().expectedLeft);
    EXPECT_EQ (right, GetParam().expectedRight);
}

INSTANTIATE_TEST_SUITE_P (Layouts, SystemAudioCaptureChannels,
                          testing::Values (ChannelCase { 1, { 0, 1, 2 }, { 0, 1, 2 } },
                                           ChannelCase { 2, { 0, 2, 4 }, { 1, 3, 5 } },
                                           ChannelCase { 6, { 0, 6, 12 }, { 1, 7, 13 } }),
                          [] (const auto& testCase) { return std::to_string (testCase.param.channels) + "channels"; });

TEST (SystemAudioCapture, QueuesOnlyWhileTheTapIsActiveAndDropsWhatDoesNotFit)
{
    SystemAudioCapture capture;
    queueFrames (*capture.impl, 100, 2, 0.0f);
    EXPECT_EQ (capture.getNumReady(), 0) << "not active";

    pretendRunning (*capture.impl);
    queueFrames (*capture.impl, SystemAudioCapture::Impl::queueFrames + 10, 2, 0.0f);
    EXPECT_EQ (capture.getNumReady(), SystemAudioCapture::Impl::queueFrames - 1);
}

TEST (SystemAudioCapture, TheReaderSkipsWhatAStoppedCaptureLeftAndKeepsWhatFollows)
{
    SystemAudioCapture capture;
    auto& impl = *capture.impl;
    pretendRunning (impl);
    queueFrames (impl, 100, 2, 1000.0f);

    testing::internal::CaptureStderr();
    capture.requestStop();
    capture.requestStop();  // already idle: nothing more to say
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "CoreAudioTap: capture stopped\n");
    EXPECT_EQ (capture.getState(), SystemAudioCapture::idle);
    EXPECT_FALSE (impl.ioActive.load());
    EXPECT_EQ (capture.getNumReady(), 100) << "the stop leaves the read side to the reader";

    pretendRunning (impl);
    queueFrames (impl, 50, 2, 0.0f);

    std::vector<float> left (512), right (512);
    ASSERT_EQ (capture.readFrames (left.data(), right.data(), 512), 50);
    EXPECT_EQ (left[0], 0.0f);
    EXPECT_EQ (right[49], 99.0f);
    EXPECT_EQ (capture.getNumReady(), 0);
}
// The pump's reader sleeps until the tap has queued a whole block: it sleeps through a smaller
// fragment, wakes when the block is complete, not at its time-out, and returns at once when a
// block is already there.
TEST (SystemAudioCapture, AWaitingReaderWakesWhenTheTapHasQueuedItsBlock)
{
    SystemAudioCapture capture;
    auto& impl = *capture.impl;
    pretendRunning (impl);
    using Clock = std::chrono::steady_clock;

    // Timed from before the tap starts: its block cannot be whole sooner than 100 ms after it,
    // however late this thread gets to wait.
    const auto start = Clock::now();
    std::thread tap ([&]
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        queueFrames (impl, 300, 2, 0.0f);
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        queueFrames (impl, 212, 2, 0.0f);
    });

    capture.waitForFrames (512, readerTimeOutMs);
    const auto waited = Clock::now() - start;
    tap.join();

    EXPECT_EQ (capture.getNumReady(), 512);
    EXPECT_GE (waited, std::chrono::milliseconds (90)) << "slept through the first fragment";
    EXPECT_LT (waited, std::chrono::milliseconds (test::kGenerousWaitMilliseconds)) << "woken by the frames, not by the time-out";

    const auto again = Clock::now();
    capture.waitForFrames (512, readerTimeOutMs);
    EXPECT_LT (Clock::now() - again, std::chrono::milliseconds (test::kGenerousWaitMilliseconds)) << "a whole block was there already";

    const auto empty = Clock::now();
    std::vector<float> left (512), right (512);
    capture.readFrames (left.data(), right.data(), 512);
    capture.waitForFrames (512, 20);
    EXPECT_GE (Clock::now() - empty, std::chrono::milliseconds (15)) << "nothing queued: it waits out its time";
}

// A reader waiting on silence asks to be woken by sound too: it sleeps through fragments of
// zeros, wakes at the first fragment with a sample other than zero long before its block is
// whole, and does not sleep at all while such a fragment waits to be read.
TEST (SystemAudioCapture, AReaderWaitingForSoundSleepsThroughZerosAndWakesAtTheFirstSample)
{
    SystemAudioCapture capture;
    auto& impl = *capture.impl;
    pretendRunning (impl);
    using Clock = std::chrono::steady_clock;
    const std::vector<float> zeros (480 * 2, 0.0f);
    std::vector<float> sound (480 * 2, 0.0f);
    sound[479 * 2 + 1] = 1.0e-9f;

    const auto start = Clock::now();  // before the tap starts (see above)
    std::thread tap ([&]
    {
        for (int fragment = 0; fragment < 2; ++fragment)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            impl.pushTapFrames (zeros.data(), 480, 2);
        }

        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        impl.pushTapFrames (sound.data(), 480, 2);
    });

    capture.waitForFrames (16 * 512, readerTimeOutMs, true);
    const auto waited = Clock::now() - start;
    tap.join();

    EXPECT_EQ (capture.getNumReady(), 3 * 480);
    EXPECT_GE (waited, std::chrono::milliseconds (140)) << "slept through the zeros";
    EXPECT_LT (waited, std::chrono::milliseconds (test::kGenerousWaitMilliseconds)) << "woken by the sound, not by the time-out";
    EXPECT_TRUE (capture.isSoundQueued());

    const auto again = Clock::now();
    capture.waitForFrames (16 * 512, readerTimeOutMs, true);
    EXPECT_LT (Clock::now() - again, std::chrono::milliseconds (test::kGenerousWaitMilliseconds)) << "sound waits to be read";

    std::vector<float> left (2048), right (2048);
    ASSERT_EQ (capture.readFrames (left.data(), right.data(), 960), 960);
    EXPECT_TRUE (capture.isSoundQueued()) << "the fragment with sound is not read yet";
    ASSERT_EQ (capture.readFrames (left.data(), right.data(), 2048), 480);
    EXPECT_FALSE (capture.isSoundQueued());
    EXPECT_EQ (capture.getZeroFramesTaken(), 0);

    impl.pushTapFrames (zeros.data(), 480, 2);
    capture.readFrames (left.data(), right.data(), 300);
    EXPECT_EQ (capture.getZeroFramesTaken(), 300);
}
} // namespace
} // namespace orbantis
