/*
 * Checks the spectrum, spectrogram and mono mix functions against signals whose right answer can
 * be worked out by hand: a tone on a known bin, silence, steady noise. Each test generates a
 * buffer, passes it to the function and compares point counts, axis, peaks, pixels or samples with
 * that answer. Inputs too short for one transform, and a sample rate of zero, must give an empty
 * result and not a partial one. The tests share only the 48 kHz rate and a peak finder, so they
 * can run in any order.
 */
#include "audio_doctor/engine/FrequencyAnalysis.h"
#include "audio_doctor/engine/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orbantis::audio_doctor
{
namespace
{
constexpr double kRate = 48000.0;

// The reference points into the caller's vector, which must outlive it and hold at least one
// point. On a tie the first point wins.
const PlotPoint& loudestPoint (const std::vector<PlotPoint>& spectrum)
{
    return *std::max_element (spectrum.begin(), spectrum.end(), [] (const PlotPoint& a, const PlotPoint& b) { return a.y < b.y; });
}

TEST (AverageSpectrum, AxisRunsFrom20HzTo20kHzOnALogScale)
{
    const auto spectrum = computeAverageSpectrum (test::makeNoise (2, 48000, 0.5f, 1), kRate, 14);
    ASSERT_EQ (spectrum.size(), 2200u);
    EXPECT_NEAR (spectrum.front().x, 20.0f, 0.001f);
    EXPECT_NEAR (spectrum.back().x, 20000.0f, 1.0f);

    // A log axis keeps a constant ratio between neighbours: 2199 steps cover a factor of 1000, and
    // 1000^(1/2199) is 1.003146. Checking each step catches an uneven axis whose two ends are
    // still right.
    for (size_t i = 1; i < spectrum.size(); ++i)
        EXPECT_NEAR (spectrum[i].x / spectrum[i - 1].x, 1.003146f, 1.0e-4f);
}

TEST (AverageSpectrum, SinePeaksAtItsOwnFrequencyWhateverItsLength)
{
    // Short inputs are analysed with smaller transforms (down to 2048 points); long ones
    // with up to 512 frames thinned over the whole input.
    struct Case { int samples; double frequency; };
    // At 2048 points a bin is 23.4375 Hz wide, so 1031.25 Hz is exactly bin 44, while 440 Hz falls
    // between bins 18 and 19.
    const Case cases[] = { { 5000, 1031.25 }, { 20000, 1031.25 }, { 960000, 1031.25 }, { 5000, 440.0 },
                           { 480000, 440.0 }, { 48000, 7000.0 }, { 480000, 15000.0 }, { 3000000, 97.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.samples) + " samples at " + juce::String (c.frequency) + " Hz");
        const auto spectrum = computeAverageSpectrum (test::makeSine (2, c.samples, c.frequency, kRate), kRate, 14);
        ASSERT_EQ (spectrum.size(), 2200u);
        // One percent is tighter than the bins of the shortest transform: at 440 Hz it allows 4.4
        // Hz, but the nearest bin, 19, lies at 445.3 Hz. The peak has to be placed between bins to
        // pass.
        EXPECT_NEAR (loudestPoint (spectrum).x, c.frequency, c.frequency * 0.01);
    }

    // Unsmoothed, a full-scale sine on a bin centre reads 20 log10 (1/2) + 54 dB.
    const auto shortSpectrum = computeAverageSpectrum (test::makeSine (2, 5000, 1031.25, kRate), kRate, 14);
    EXPECT_NEAR (loudestPoint (shortSpectrum).y, 47.98f, 0.5f);
}

TEST (ComparableSpectrum, ASteadySignalReadsItsLevelWhereverItEnds)
{
    // Its frames run through the input's end, each counted by the share of its window that
    // holds the input: steady noise reads the level of the frames wholly inside it, whether
    // the input ends on a hop boundary, between two, or is long enough to be thinned.
    for (const int samples : { 192000, 192000 + 1234, 196608, 3000000 })
    {
        SCOPED_TRACE (juce::String (samples) + " samples");
        const auto noise = test::makeNoise (2, samples, 0.5f, 9);
        const auto inside = computeAverageSpectrum (noise, kRate, 14);
        const auto comparable = computeComparableSpectrum (noise, kRate, 14);
        ASSERT_EQ (comparable.size(), inside.size());

        // The differences keep their sign, so the random ups and downs of noise cancel in the
        // mean, while a level lost at the input's end would pull the points one way and stay
        // visible.
        double sum = 0.0;

        for (size_t i = 0; i < inside.size(); ++i)
            sum += comparable[i].y - inside[i].y;

        EXPECT_NEAR (sum / static_cast<double> (inside.size()), 0.0, 0.1);
    }

    const auto silence = computeComparableSpectrum (test::makeSilence (2, 48000), kRate, 14);
    ASSERT_EQ (silence.size(), 2200u);

    for (const auto& p : silence)
        EXPECT_FLOAT_EQ (p.y, -66.0f);

    // One sample short of the smallest transform gives no points at all, which callers can tell
    // apart from a silent input reading the floor.
    EXPECT_TRUE (computeComparableSpectrum (test::makeSilence (2, 2047), kRate, 14).empty());
}

TEST (AverageSpectrum, SilenceReadsTheFloorEverywhere)
{
    const auto spectrum = computeAverageSpectrum (test::makeSilence (2, 48000), kRate, 14);
    ASSERT_EQ (spectrum.size(), 2200u);

    for (const auto& p : spectrum)
        EXPECT_FLOAT_EQ (p.y, -66.0f);
}

TEST (AverageSpectrum, ShortInputsLowerTheOrderOrGiveNothing)
{
    // The order is a power of two: 14 asks for 16384 points. The axis has 2200 points at whatever
    // order the work is done, so the size tells only whether there was a result.
    struct Case { int samples; int order; double rate; size_t points; };
    const Case cases[] = {
        { 5000, 14, kRate, 2200 },  // works at order 11
        { 2048, 14, kRate, 2200 },
        { 2047, 14, kRate, 0 },
        { 1000, 10, kRate, 0 },     // order 10 is never lowered
        { 1024, 10, kRate, 2200 },
        { 48000, 14, 0.0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.samples) + " samples, order " + juce::String (c.order));
        EXPECT_EQ (computeAverageSpectrum (test::makeNoise (1, c.samples, 0.5f, 2), c.rate, c.order).size(), c.points);
    }
}

TEST (SpectrogramImage, SizeFollowsTheInputLength)
{
    // A column is one 1024-sample frame, the next starts 256 samples later, and a part frame at
    // the end is dropped: 48000 samples give 46976 / 256 = 183 whole steps after the first frame,
    // so 184 columns.
    struct Case { int samples; double rate; int width; };
    const Case cases[] = {
        { 1023, kRate, 0 },
        { 1024, kRate, 1 },
        { 48000, kRate, (48000 - 1024) / 256 + 1 },
        { 600000, kRate, 2048 },   // 2340 frames thinned to 2048
        { 48000, 0.0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.samples) + " samples");
        const auto image = computeSpectrogramImage (test::makeNoise (2, c.samples, 0.5f, 4), c.rate, SpectrogramPalette::blue);

        if (c.width == 0)
        {
            EXPECT_TRUE (image.isNull());
            continue;
        }

        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), 512);
    }
}

TEST (SpectrogramImage, ToneIsBrightOnItsRowAndSilenceIsDark)
{
    // 3000 Hz at 48 kHz is bin 64 of the 1024-point frame: row 511 - 64.
    const auto tone = computeSpectrogramImage (test::makeSine (1, 48000, 3000.0, kRate), kRate, SpectrogramPalette::blue);
    ASSERT_TRUE (tone.isValid());
    EXPECT_GT (tone.getPixelAt (10, 447).getBrightness(), 0.85f);
    // Row 100 is bin 411, about 19.3 kHz, far from the tone.
    EXPECT_LT (tone.getPixelAt (10, 100).getBrightness(), 0.2f);

    const auto silence = computeSpectrogramImage (test::makeSilence (2, 48000), kRate, SpectrogramPalette::blue);
    ASSERT_TRUE (silence.isValid());

    // With 184 columns, (183, 511) is the last pixel of the bottom row. JUCE returns a transparent
    // colour outside an image, so one drawn too narrow fails here too.
    for (const auto& [x, y] : { std::pair { 0, 0 }, { 50, 256 }, { 183, 511 } })
        EXPECT_EQ (silence.getPixelAt (x, y).getARGB(), 0xff0a0a18u);
}

TEST (SpectrogramImage, UnknownPaletteDrawsBlueAndThePipelineSetMatchesSingleImages)
{
    const auto buffer = test::makeNoise (2, 20000, 0.5f, 5);
    const auto blue = computeSpectrogramImage (buffer, kRate, SpectrogramPalette::blue);
    const auto unknown = computeSpectrogramImage (buffer, kRate, static_cast<SpectrogramPalette> (7));
    const auto set = computeSpectrogramImages (buffer, kRate);
    const auto pink = computeSpectrogramImage (buffer, kRate, SpectrogramPalette::pink);

    // 20000 samples make 75 columns, so x = 74 is the last. The order of the set is part of what
    // is checked: blue at 0, pink at 2, and at 1 a palette that differs from blue at these pixels.
    for (const auto& [x, y] : { std::pair { 0, 0 }, { 20, 300 }, { 74, 511 } })
    {
        EXPECT_EQ (unknown.getPixelAt (x, y), blue.getPixelAt (x, y));
        EXPECT_EQ (set[0].getPixelAt (x, y), blue.getPixelAt (x, y));
        EXPECT_EQ (set[2].getPixelAt (x, y), pink.getPixelAt (x, y));
        EXPECT_NE (set[1].getPixelAt (x, y), blue.getPixelAt (x, y));
    }
}

TEST (MixToMono, AveragesChannelsAndKeepsTheLength)
{
    // No channels still gives one silent channel of the same length, so nothing is divided by a
    // channel count of zero.
    const auto none = mixToMono (juce::AudioBuffer<float> (0, 100));
    ASSERT_EQ (none.getNumChannels(), 1);
    ASSERT_EQ (none.getNumSamples(), 100);
    EXPECT_EQ (none.getMagnitude (0, 0, 100), 0.0f);

    // The right channel runs -1, 0, 1 against a constant 1 on the left: the averages are 0, 0.5
    // and 1, where a plain sum would give 0, 1 and 2.
    const auto stereo = test::makeBuffer (2, 3, [] (int c, int i) { return c == 0 ? 1.0f : static_cast<float> (i) - 1.0f; });
    const auto mono = mixToMono (stereo);
    EXPECT_FLOAT_EQ (mono.getSample (0, 0), 0.0f);
    EXPECT_FLOAT_EQ (mono.getSample (0, 1), 0.5f);
    EXPECT_FLOAT_EQ (mono.getSample (0, 2), 1.0f);
}
} // namespace
} // namespace orbantis::audio_doctor
