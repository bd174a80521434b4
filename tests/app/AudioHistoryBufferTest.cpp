/*
 * Checks a stereo ring buffer whose length follows from the sample rate given to prepare(), and
 * which push() fills round and round. A second prepare() at the same rate has to empty it and set
 * its counters back. The wrap test pushes a rising ramp, negated on the right, so that each value
 * read back tells which input sample and channel it came from.
 */
#include "app/AudioHistoryBuffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace orbantis
{
namespace
{
TEST (AudioHistoryBuffer, PreparesThreeHundredAndFiveSecondsOfSilence)
{
    AudioHistoryBuffer history;
    EXPECT_EQ (history.getCapacity(), 0);

    history.prepare (48000.0);
    // 305 seconds x 48000 samples a second.
    EXPECT_EQ (history.getCapacity(), 14640000);
    EXPECT_EQ (history.getBuffer().getNumChannels(), 2);
    EXPECT_EQ (history.getBuffer().getNumSamples(), 14640000);
    EXPECT_EQ (history.getSampleRate(), 48000.0);

    const float left[2] = { 0.5f, 0.5f };
    history.push (left, left, 2);
    history.prepare (48000.0);
    EXPECT_EQ (history.getBuffer().getSample (0, 0), 0.0f);
    EXPECT_EQ (history.getWritePosition(), 0);
    EXPECT_EQ (history.getTotalWritten(), 0);
}

TEST (AudioHistoryBuffer, WrapsAtItsCapacity)
{
    AudioHistoryBuffer history;
    history.prepare (10.0);  // 3050 samples
    ASSERT_EQ (history.getCapacity(), 3050);

    std::vector<float> ramp (5000);
    std::iota (ramp.begin(), ramp.end(), 0.0f);
    std::vector<float> negative (ramp.size());
    std::transform (ramp.begin(), ramp.end(), negative.begin(), [] (float v) { return -v; });

    history.push (ramp.data(), negative.data(), 3000);
    // 3000 + 100 passes the end at 3050: the first 50 samples fill places 2999 + 1 to 3049 and the
    // other 50 go to 0 to 49, which leaves the write position at 50.
    history.push (ramp.data() + 3000, negative.data() + 3000, 100);

    EXPECT_EQ (history.getWritePosition(), 50);
    EXPECT_EQ (history.getTotalWritten(), 3100);
    EXPECT_EQ (history.getBuffer().getSample (0, 2999), 2999.0f);
    EXPECT_EQ (history.getBuffer().getSample (0, 3049), 3049.0f);
    EXPECT_EQ (history.getBuffer().getSample (0, 0), 3050.0f);
    EXPECT_EQ (history.getBuffer().getSample (1, 49), -3099.0f);

    // A block longer than the whole history keeps its newest samples.
    history.push (ramp.data(), negative.data(), 5000);
    // The total counts the whole block, 3100 + 5000, although 5000 - 3050 = 1950 of its samples
    // are not kept. The values 1950 to 4999 remain, and the oldest lies where the next write goes.
    EXPECT_EQ (history.getTotalWritten(), 8100);
    const int newest = (history.getWritePosition() + 3050 - 1) % 3050;
    EXPECT_EQ (history.getBuffer().getSample (0, newest), 4999.0f);
    EXPECT_EQ (history.getBuffer().getSample (0, history.getWritePosition()), 1950.0f);  // the oldest kept
}
} // namespace
} // namespace orbantis
