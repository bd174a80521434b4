/*
 * Exercises a single-threaded FrameRing at its edges: what push and pop return when it is full or
 * empty, the order frames leave in, and a frame shorter than its slot.
 */
#include "app/core/FrameRing.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
TEST (FrameRing, HoldsSlotsMinusOneFramesAndDropsTheNewest)
{
    auto ring = std::make_unique<FrameRing<4>>();
    float frame[3];

    // Of four slots three can be filled, so the fourth push returns false; reading back 1, 2, 3
    // shows that it overwrote nothing.
    for (int i = 1; i <= 4; ++i)
    {
        frame[0] = (float) i;
        EXPECT_EQ (ring->push (frame, 3), i <= 3) << "frame " << i;
    }

    EXPECT_EQ (ring->getNumReady(), 3);

    for (int expected = 1; expected <= 3; ++expected)
    {
        ASSERT_TRUE (ring->pop (frame, 3));
        EXPECT_EQ (frame[0], (float) expected);
    }

    EXPECT_FALSE (ring->pop (frame, 3));
}

TEST (FrameRing, WrapsAroundAndKeepsTheRestOfAShortFrameSlot)
{
    auto ring = std::make_unique<FrameRing<2>>();
    std::vector<float> full (FrameRing<2>::slotSize, 7.0f);
    std::vector<float> out (FrameRing<2>::slotSize, 0.0f);

    // More rounds than slots force the wrap, with 7.0 as the old content.
    for (int round = 0; round < 5; ++round)
    {
        ASSERT_TRUE (ring->push (full.data(), (int) full.size()));
        ASSERT_TRUE (ring->pop (out.data(), (int) out.size()));
    }

    const float shortFrame[2] = { 1.0f, 2.0f };
    ASSERT_TRUE (ring->push (shortFrame, 2));
    ASSERT_TRUE (ring->pop (out.data(), 4));
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_EQ (out[1], 2.0f);
    EXPECT_EQ (out[2], 7.0f);  // left as it was
    EXPECT_EQ (out[3], 7.0f);
}
} // namespace
} // namespace orbantis
