// The processor's framework face, its initial values and its preparation.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
using test::ProcessorHarness;

TEST (ORBANTISAudioProcessor, StartsSilentWithDefaultRouting)
{
    // Built without the harness, which would call prepareToPlay: the values below must come from
    // construction alone.
    auto processor = std::make_unique<ORBANTISAudioProcessor>();

    for (const auto* value : { &processor->peakLeftDb, &processor->peakRightDb, &processor->rmsLeftDb, &processor->rmsRightDb,
                               &processor->midDb, &processor->sideDb, &processor->lowBandDb, &processor->midBandDb, &processor->highBandDb })
        EXPECT_EQ (value->load(), -90.0f);

    for (const auto* value : { &processor->momentaryLufs, &processor->shortTermLufs, &processor->integratedLufs })
        EXPECT_EQ (value->load(), -70.0f);

    EXPECT_EQ (processor->correlation.load(), 0.0f);
    EXPECT_EQ (processor->psrChannelCount.load(), 0);
    EXPECT_EQ (processor->psrChannelIndex[7].load(), -1);
    EXPECT_EQ (processor->routingMasks.load(), 0x201);
    EXPECT_EQ (processor->rewindSeconds, 60);
    EXPECT_NE (processor->systemAudioCapture, nullptr);
    EXPECT_EQ (processor->getName(), "ORBANTIS");
    EXPECT_EQ (processor->getTotalNumInputChannels(), 8);
    EXPECT_EQ (processor->getTotalNumOutputChannels(), 0);
}

TEST (ORBANTISAudioProcessor, AcceptsOneToEightInputsAndNoOutput)
{
    auto processor = std::make_unique<ORBANTISAudioProcessor>();

    const auto layoutOf = [] (int inputs, int outputs)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (inputs));
        layout.outputBuses.add (juce::AudioChannelSet::discreteChannels (outputs));
        return layout;
    };

    // The rows sit on both sides of each input limit (0 and 1, 8 and 9); the last two pair a valid
    // input count with outputs, so only the outputs can cause the refusal.
    const struct { int inputs, outputs; bool supported; } cases[] = {
        { 0, 0, false }, { 1, 0, true }, { 2, 0, true }, { 8, 0, true }, { 9, 0, false }, { 2, 2, false }, { 1, 1, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (processor->isBusesLayoutSupported (layoutOf (c.inputs, c.outputs)), c.supported)
            << c.inputs << " in, " << c.outputs << " out";
}

TEST (ORBANTISAudioProcessor, SavesNoState)
{
    ProcessorHarness harness;
    juce::MemoryBlock state;
    harness.processor->getStateInformation (state);
    EXPECT_EQ (state.getSize(), 0u);

    const char junk[] = "anything";
    // The size counts the terminating null, so nine bytes go in. They must leave the routing at
    // its initial value.
    harness.processor->setStateInformation (junk, (int) sizeof (junk));
    EXPECT_EQ (harness.processor->routingMasks.load(), 0x201);
    EXPECT_TRUE (harness.processor->hasEditor());
    EXPECT_EQ (harness.processor->createEditor(), nullptr) << "no editor maker installed: the window installs it";
}

TEST (ORBANTISAudioProcessor, PreparationSizesEveryWindowForTheRate)
{
    // The windows follow from the rate: 3 s for the channel and short-term windows, 0.4 s for the
    // momentary one. The block ring covers 6 s of 512-sample blocks, rounded down: 44100 * 6 / 512
    // = 516.8 gives 516.
    const struct { double rate; int channelWindow, blockRing, momentary, shortTerm; } cases[] = {
        { 44100.0, 132300, 516, 17640, 132300 },
        { 48000.0, 144000, 562, 19200, 144000 },
        { 96000.0, 288000, 1125, 38400, 288000 },
        { 192000.0, 576000, 2250, 76800, 576000 },
    };

    // One processor goes through all the rates, so each row also checks that the sizes of the
    // previous preparation were replaced.
    auto processor = std::make_unique<ORBANTISAudioProcessor>();

    for (const auto& c : cases)
    {
        processor->prepareToPlay (c.rate, 512);
        EXPECT_EQ (processor->getChannelWindowSamples(), c.channelWindow) << c.rate;
        EXPECT_EQ (processor->getBlockRingLength(), c.blockRing) << c.rate;
        EXPECT_EQ (processor->getMomentaryWindowSamples(), c.momentary) << c.rate;
        EXPECT_EQ (processor->getShortTermWindowSamples(), c.shortTerm) << c.rate;
        EXPECT_EQ (processor->getSampleRate(), c.rate);  // what the views place their bins with
        EXPECT_EQ (processor->getBlockSize(), 512);
        EXPECT_EQ (processor->history.getCapacity(), (int) (c.rate * 305));
    }
}

TEST (ORBANTISAudioProcessor, SecondPreparationRestartsTheMeasurementsButKeepsPublishedValues)
{
    ProcessorHarness harness;
    auto& processor = *harness.processor;
    // Two levels 10 dB apart give the loudness range something to measure, and 4 s in total is
    // longer than the 3 s short-term window, so short-term values exist.
    harness.feedSeconds (2.0, harness.sine (1000.0, -20.0));
    harness.feedSeconds (2.0, harness.sine (1000.0, -30.0));

    const float integrated = processor.integratedLufs.load();
    const float range = processor.loudnessRangeLu.load();
    // These must hold first: if nothing had been measured, the checks for kept and cleared values
    // below would pass without proving anything.
    ASSERT_GT (integrated, -25.0f);
    ASSERT_GT (range, 1.0f);
    ASSERT_GT (processor.getShortTermValueCount(), 0);
    ASSERT_GT (processor.psrChannelCount.load(), 0);

    // Same rate and block size as before, so the restart may not depend on a changed setting.
    processor.prepareToPlay (48000.0, 512);

    EXPECT_EQ (processor.psrChannelCount.load(), 0);
    EXPECT_EQ (processor.integratedLufs.load(), integrated);
    EXPECT_EQ (processor.loudnessRangeLu.load(), range);
    EXPECT_EQ (processor.getGatingBlockCount(), 0);
    EXPECT_EQ (processor.getShortTermValueCount(), 0);
    EXPECT_EQ (processor.history.getTotalWritten(), 0);

    // The next gating block measures again from scratch: quieter input now gives a lower value.
    harness.feedSeconds (0.5, harness.sine (1000.0, -40.0));
    // 0.5 s is 24000 samples, more than the 19200 of a momentary window, so a new gating block
    // completes. Had the louder blocks been kept, the result would stay far above -40.
    EXPECT_NEAR (processor.integratedLufs.load(), -40.03f, 0.3f);

    // The loudness range too, once a whole short-term window of the new programme has passed.
    harness.feedSeconds (2.4, harness.sine (1000.0, -40.0));
    // 2.9 s since the preparation is 139200 samples, still short of the 144000-sample window, so
    // the old range stays published.
    EXPECT_EQ (processor.loudnessRangeLu.load(), range);
    harness.feedSeconds (0.2, harness.sine (1000.0, -40.0));
    // Now 148800 samples have passed and the window is full. The level has been constant since the
    // preparation, so the range is zero; leftover values from the louder programme would widen it.
    EXPECT_EQ (processor.loudnessRangeLu.load(), 0.0f);
}
} // namespace
} // namespace orbantis
