/*
 * Checks the metrics, image and cells that computeSpatialHeatmapAnalysis returns for a buffer and
 * sample rate. The signals are built so that the answer is known in advance: fixed relations
 * between left and right, steps at a known time, and silence. The expected time grid comes from
 * 1024-sample windows placed 256 samples apart. Unusable or silent input must give an invalid
 * result with default metrics, a null image and no cells.
 */
#include "audio_doctor/engine/SpatialHeatmapAnalysis.h"
#include "audio_doctor/engine/TestSignals.h"

#include <gtest/gtest.h>

#include <set>

namespace orbantis::audio_doctor
{
namespace
{
constexpr double kRate = 48000.0;

// Only channel 0 of the input is read; the right side is the same signal times the gain, so -1
// inverts it and 0.5 lowers it by 6.02 dB.
juce::AudioBuffer<float> withRightChannel (const juce::AudioBuffer<float>& left, float gain)
{
    return test::makeBuffer (2, left.getNumSamples(), [&] (int c, int i) { return (c == 0 ? 1.0f : gain) * left.getSample (0, i); });
}

TEST (SpatialHeatmap, UnusableInputsGiveTheDefaults)
{
    // Each case breaks one condition and keeps the others usable; 1023 samples is one short of a
    // single window.
    struct Case { const char* name; juce::AudioBuffer<float> buffer; double rate; };
    Case cases[] = {
        { "1023 samples", test::makeNoise (2, 1023, 0.5f, 1), kRate },
        { "rate 0", test::makeNoise (2, 48000, 0.5f, 1), 0.0 },
        { "no channels", juce::AudioBuffer<float> (0, 48000), kRate },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = computeSpatialHeatmapAnalysis (c.buffer, c.rate);
        EXPECT_FALSE (result.metrics.valid);
        EXPECT_EQ (result.metrics.floorDb, -90.0f);
        EXPECT_EQ (result.metrics.minFrequencyHz, 20.0f);
        EXPECT_EQ (result.metrics.maxFrequencyHz, 20000.0f);
        EXPECT_EQ (result.metrics.leftRmsDb, -120.0f);
        EXPECT_EQ (result.metrics.timeBins, 0);
        EXPECT_TRUE (result.image.isNull());
        EXPECT_TRUE (result.cells.empty());
    }
}

TEST (SpatialHeatmap, ChannelRelationsGiveTheirWidth)
{
    const auto noise = test::makeNoise (1, 48000, 0.5f, 9);

    {
        SCOPED_TRACE ("R = -L");
        const auto result = computeSpatialHeatmapAnalysis (withRightChannel (noise, -1.0f), kRate);
        ASSERT_TRUE (result.metrics.valid);
        EXPECT_NEAR (result.metrics.stereoCorrelationMean, -1.0f, 1.0e-4f);
        EXPECT_NEAR (result.metrics.stereoCorrelationMin, -1.0f, 1.0e-4f);
        // With R = -L the mid signal cancels and all the energy is in the side, which drives the
        // ratio to an extreme.
        EXPECT_GT (result.metrics.sideToMidDbMean, 100.0f);
        ASSERT_FALSE (result.cells.empty());

        for (const auto& cell : result.cells)
        {
            // Cells more than 42 dB under the ceiling are left out, so the exact values are
            // required only where there is enough energy.
            if (cell.energyDb < result.metrics.ceilingDb - 42.0f)
                continue;

            EXPECT_NEAR (cell.correlation, -1.0f, 1.0e-4f);
            EXPECT_NEAR (cell.widthIndex, 0.92f, 1.0e-4f);
        }
    }

    {
        SCOPED_TRACE ("mono is two identical channels");
        const auto result = computeSpatialHeatmapAnalysis (noise, kRate);
        ASSERT_TRUE (result.metrics.valid);
        EXPECT_NEAR (result.metrics.stereoCorrelationMean, 1.0f, 1.0e-4f);
        EXPECT_LT (result.metrics.sideToMidDbMean, -100.0f);
        EXPECT_EQ (result.metrics.lrRmsDiffDb, 0.0f);
    }

    {
        SCOPED_TRACE ("right channel 6 dB down");
        const auto result = computeSpatialHeatmapAnalysis (withRightChannel (noise, 0.5f), kRate);
        // Right relative to left, so a quieter right channel gives a negative number: 20 *
        // log10(0.5) = -6.02.
        EXPECT_NEAR (result.metrics.lrRmsDiffDb, -6.02f, 0.01f);
        EXPECT_NEAR (result.cells.front().lrBalanceDb, -6.02f, 0.01f);
    }
}

TEST (SpatialHeatmap, ColumnsAreCappedAndCellsSampleEveryStepthColumn)
{
    struct Case { int samples; int timeBins; int step; };
    // The frame count is (samples - 1024) / 256 + 1, rounded down in the division: 1, 184 and
    // 1559. The last exceeds the cap of 1536 columns, and there only every tenth column gives
    // cells.
    const Case cases[] = { { 1024, 1, 1 }, { 48000, 184, 1 }, { 400000, 1536, 10 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.samples) + " samples");
        const auto result = computeSpatialHeatmapAnalysis (test::makeNoise (2, c.samples, 0.5f, 3, true), kRate);
        ASSERT_TRUE (result.metrics.valid);
        EXPECT_EQ (result.metrics.timeBins, c.timeBins);
        EXPECT_EQ (result.image.getWidth(), c.timeBins);
        EXPECT_EQ (result.image.getHeight(), 512);

        // Frame starts of the thinned columns, as the cells report them.
        const std::int64_t frames = (c.samples - 1024) / 256 + 1;
        // The sets compare floats exactly, so the expected starts must go through the same steps:
        // integer division to a frame, then seconds, then float. For 400000 samples, column 10
        // maps to 10 * 1559 / 1536 = frame 10, which starts at 2560 / 48000 s.
        std::set<float> expectedStarts, cellStarts;

        for (int column = 0; column < c.timeBins; column += c.step)
            expectedStarts.insert (static_cast<float> ((column * frames / c.timeBins) * 256 / kRate));

        for (const auto& cell : result.cells)
        {
            cellStarts.insert (cell.timeStartSeconds);
            EXPECT_NEAR (cell.analysisWindowEndSeconds - cell.analysisWindowStartSeconds, 1024 / kRate, 1.0e-6);
        }

        EXPECT_EQ (cellStarts, expectedStarts);
    }
}

TEST (SpatialHeatmap, MaximumFrequencyFollowsTheRate)
{
    // The maximum is the smaller of 20000 Hz and half the rate: 44100 Hz would allow 22050 and
    // stays at 20000, while 32000 Hz stops at 16000.
    for (const auto& [rate, maximum] : { std::pair { 44100.0, 20000.0f }, { 32000.0, 16000.0f }, { 96000.0, 20000.0f } })
    {
        SCOPED_TRACE (rate);
        const auto result = computeSpatialHeatmapAnalysis (test::makeNoise (2, 8192, 0.5f, 4, true), rate);
        EXPECT_EQ (result.metrics.maxFrequencyHz, maximum);
    }
}

TEST (SpatialHeatmap, TailStartsAfterTheOnsetOrHalfwayWhenThatIsPastTheEnd)
{
    // Silent for 0.5 s of a 0.55 s buffer: onset + 80 ms would lie past the end.
    const auto late = test::makeBuffer (2, 26400, [] (int, int i) { return i >= 24000 ? 0.5f : 0.0f; });
    // 0.5 + 0.08 = 0.58 s is past the end at 0.55 s, so the tail starts at half the length, 0.275
    // s.
    EXPECT_NEAR (computeSpatialHeatmapAnalysis (late, kRate).metrics.tailStartSeconds, 0.275, 1.0e-9);

    // The step at sample 4800 is at 0.1 s, and 80 ms later is still inside the buffer.
    const auto early = test::makeBuffer (2, 48000, [] (int, int i) { return i >= 4800 ? 0.5f : 0.0f; });
    EXPECT_NEAR (computeSpatialHeatmapAnalysis (early, kRate).metrics.tailStartSeconds, 0.18, 1.0e-9);
}

TEST (SpatialHeatmap, SilenceIsNeitherDrawnNorMeasured)
{
    const auto silent = computeSpatialHeatmapAnalysis (test::makeSilence (2, 48000), kRate);
    EXPECT_FALSE (silent.metrics.valid);
    EXPECT_TRUE (silent.image.isNull());
    EXPECT_TRUE (silent.cells.empty());
    EXPECT_EQ (silent.metrics.stereoCorrelationMean, 0.0f);
    EXPECT_EQ (silent.metrics.leftRmsDb, -120.0f);

    // A quiet but real signal is still drawn and measured.
    const auto quiet = computeSpatialHeatmapAnalysis (test::makeNoise (2, 48000, 1.0e-5f, 6, true), kRate);
    EXPECT_TRUE (quiet.metrics.valid);
    EXPECT_TRUE (quiet.image.isValid());
    EXPECT_FALSE (quiet.cells.empty());

    // Silent stretches of a signal stay transparent.
    const auto gated = test::makeBuffer (2, 96000, [] (int c, int i) { return i < 48000 ? 0.0f : (c == 0 ? 0.3f : -0.2f) * std::sin (i * 0.05f); });
    const auto result = computeSpatialHeatmapAnalysis (gated, kRate);
    ASSERT_TRUE (result.metrics.valid);

    // Column 0 falls in the silent first second. Every 17th row is enough to sample the full
    // height of the image.
    for (int y = 0; y < 512; y += 17)
        EXPECT_EQ (result.image.getPixelAt (0, y).getAlpha(), 0);
}
} // namespace
} // namespace orbantis::audio_doctor
