// processBlock runs on the audio thread: it may not touch the heap.
#include "support/HeapAllocationCounter.h"
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbantis
{
namespace
{
using test::HeapAllocationCounter;
using test::ProcessorHarness;

// Keeps the compiler from dropping or moving an allocation the test makes on purpose.
void keep (const void* pointer)
{
    asm volatile ("" : : "g"(pointer) : "memory");
}

// Control for the next test: a count of zero there means something only if the counter catches the
// routes to the heap tried here.
TEST (ProcessBlockAllocation, CounterSeesAllocations)
{
    if (! HeapAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are counted in the build without sanitizers";

    // Counting starts with this object, so the three containers below account for the whole
    // expected count, one allocation each.
    const HeapAllocationCounter counter;
    std::vector<float> values (1000);           // operator new
    keep (values.data());
    const juce::HeapBlock<float> samples (256);  // malloc
    keep (samples.get());
    juce::AudioBuffer<float> buffer (2, 64);    // calloc
    keep (buffer.getReadPointer (0));
    EXPECT_EQ (counter.getCount(), 3);
}

TEST (ProcessBlockAllocation, ProcessBlockAllocatesNothing)
{
    if (! HeapAllocationCounter::isAvailable())
        GTEST_SKIP() << "allocations are counted in the build without sanitizers";

    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        ProcessorHarness harness (rate, 512);
        juce::Random random (3);
        const auto programme = [&random] (int channel, std::int64_t index)
        {
            return 0.3f * std::sin (0.05f * (float) index * (float) (channel + 1)) + 0.2f * (random.nextFloat() - 0.5f);
        };

        // The programme is built before any counting: 64 blocks of 512 samples, played four times,
        // make 131072 samples, about 2.7 s at 48000 Hz.
        std::vector<juce::AudioBuffer<float>> blocks;

        for (int i = 0; i < 64; ++i)
        {
            auto& block = blocks.emplace_back (2, 512);

            for (int channel = 0; channel < 2; ++channel)
                for (int n = 0; n < 512; ++n)
                    block.setSample (channel, n, programme (channel, i * 512 + n));
        }

        auto& processor = *harness.processor;
        juce::AudioBuffer<float> work (2, 512);
        long allocations = 0;

        for (int round = 0; round < 4; ++round)
        {
            for (const auto& block : blocks)
            {
                // processBlock takes a writable buffer, so it gets a copy and the stored block
                // stays intact for the next round. Copying before the counter exists keeps it out
                // of the count.
                work.makeCopyOf (block, true);
                keep (work.getReadPointer (0));
                const HeapAllocationCounter counter;
                processor.processBlock (work, harness.midi);
                allocations += counter.getCount();
            }
        }

        EXPECT_EQ (allocations, 0) << rate;
        // Rules out an empty pass, since a processBlock that did nothing would allocate nothing
        // too. The sine alone peaks near 0.3, about -10.5 dB.
        EXPECT_GT (processor.peakLeftDb.load(), -20.0f) << rate;
    }
}
} // namespace
} // namespace orbantis
