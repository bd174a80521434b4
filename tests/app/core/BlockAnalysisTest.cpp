// What one block of processBlock publishes: levels, spectra, frames, routing, trim, the
// system-audio replacement and the hand-over to the recorder and the rewind history.
#include "ProcessorHarness.h"
#include "support/DispatchMessages.h"
#include "support/TemporaryFolder.h"
#include "support/WavFileContents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace orbantis
{
namespace
{
using test::ProcessorHarness;

// Pops one frame of the given length, or gives an empty vector when the pop fails, so callers
// assert the size before they index into the result.
std::vector<float> popFrame (FrameRing<256>& ring, int numValues)
{
    std::vector<float> frame ((size_t) numValues);
    return ring.pop (frame.data(), numValues) ? frame : std::vector<float> {};
}

// Pops until the ring is empty and returns how many frames came out. The values are thrown away,
// so one 2048-value buffer serves rings whose frames are shorter, such as the 900-value spatial
// map and the 1024-value pair frames.
template <int N>
int drain (FrameRing<N>& ring)
{
    std::vector<float> frame (2048);
    int count = 0;

    while (ring.pop (frame.data(), 2048))
        ++count;

    return count;
}

// Puts a ramp straight into the capture's queue, as if the tap had delivered it: frame n, counted
// from 0, holds scale * (n + 1) on the left and its negative on the right. No queued frame is
// zero, so a test can tell queued sound from the silence that fills a gap.
void queueSystemAudio (SystemAudioCapture& capture, int frames, float scale)
{
    auto& impl = *capture.impl;
    // The scope must outlive the loops below: the frames count as ready only once it is destroyed
    // at the end of the function.
    const auto scope = impl.fifo->write (frames);
    int frame = 0;

    // The free space may wrap round the end of the ring and come in two pieces. The frame counter
    // runs on from the first piece into the second, so the ramp has no break.
    for (const auto& [start, size] : { std::pair { scope.startIndex1, scope.blockSize1 }, std::pair { scope.startIndex2, scope.blockSize2 } })
    {
        for (int i = 0; i < size; ++i, ++frame)
        {
            // The fifo counts frames while the data holds interleaved values, hence the factor of
            // two: frame 10 lies at values 20 and 21.
            impl.fifoData[(size_t) (2 * (start + i))] = scale * (float) (frame + 1);
            impl.fifoData[(size_t) (2 * (start + i) + 1)] = -scale * (float) (frame + 1);
        }
    }
}

// 750 Hz at 48 kHz has a period of 64 samples, so eight whole periods fill a 512-sample block and
// the crests fall exactly on samples. That is why the peak reads 0 dB and the RMS -3.01 dB within
// such narrow limits.
TEST (BlockAnalysis, LevelsCorrelationAndMidSideOfSines)
{
    // Equal channels leave all the level in mid, which at half the sum reads the same -3.01 dB as
    // either channel, and nothing in side, which rests on the -90 dB floor. Inverting the right
    // channel swaps the two.
    const struct { const char* name; float rightSign; float correlation, midDb, sideDb; } cases[] = {
        { "in phase", 1.0f, 1.0f, -3.01f, -90.0f },
        { "inverted", -1.0f, -1.0f, -90.0f, -3.01f },
    };

    for (const auto& c : cases)
    {
        ProcessorHarness harness;
        const float rightSign = c.rightSign;
        harness.feed (4096, harness.sine (750.0, 0.0, [rightSign] (int channel) { return channel == 1 ? rightSign : 1.0f; }));
        const auto& p = *harness.processor;

        EXPECT_NEAR (p.peakLeftDb.load(), 0.0f, 0.01f) << c.name;
        EXPECT_NEAR (p.peakRightDb.load(), 0.0f, 0.01f) << c.name;
        EXPECT_NEAR (p.rmsLeftDb.load(), -3.01f, 0.01f) << c.name;
        EXPECT_NEAR (p.rmsRightDb.load(), -3.01f, 0.01f) << c.name;
        EXPECT_NEAR (p.correlation.load(), c.correlation, 1e-5f) << c.name;
        EXPECT_NEAR (p.midDb.load(), c.midDb, 0.01f) << c.name;
        EXPECT_NEAR (p.sideDb.load(), c.sideDb, 0.01f) << c.name;
    }
}

TEST (BlockAnalysis, BandLevelsFollowTheCrossoverFrequencies)
{
    // Whole periods in every 512-sample block, so the block RMS is the tone's RMS.
    const struct { double frequency; int loudestBand; } cases[] = { { 93.75, 0 }, { 750.0, 1 }, { 9375.0, 2 } };

    for (const auto& c : cases)
    {
        ProcessorHarness harness;
        // 93.75, 750 and 9375 Hz give 1, 8 and 100 periods per block. The levels checked are those
        // left by the last block, so half a second of tone gives the crossover filters time to
        // settle first.
        harness.feedSeconds (0.5, harness.sine (c.frequency, -6.0));
        const auto& p = *harness.processor;
        const float bands[3] = { p.lowBandDb.load(), p.midBandDb.load(), p.highBandDb.load() };

        // A tone well inside a band passes nearly unchanged: its RMS is -6 - 3.01 dBFS.
        EXPECT_NEAR (bands[c.loudestBand], -9.03f, 0.3f) << c.frequency << " Hz";

        for (int band = 0; band < 3; ++band)
        {
            // The other two bands need only lie 6 dB lower, because crossover slopes let part of a
            // tone through to the neighbouring band.
            if (band != c.loudestBand)
            {
                EXPECT_LT (bands[band], bands[c.loudestBand] - 6.0f) << c.frequency << " Hz, band " << band;
            }
        }
    }
}

// Bin 100 is 1171.875 Hz, which fits exactly 100 periods into the 4096-sample window, so the
// energy stays in the centre bin and its direct neighbours. 2048 is half the window length: a unit
// sine reads the same as without a window, the window's own loss being made up for.
TEST (BlockAnalysis, UnitSineOnABinGivesMagnitude2048)
{
    constexpr int bin = 100;
    ProcessorHarness harness;
    harness.feed (8192, harness.sine (bin * 48000.0 / 4096.0, 0.0));

    std::vector<float> frame (2048);
    int frames = 0;

    while (harness.processor->terrainRing.pop (frame.data(), 2048))
    {
        // A frame comes every 1024 samples and looks back over 4096, so the fourth, ending at
        // sample 4096, is the first filled by the tone from end to end.
        if (++frames < 4)
            continue;  // the first frames still hold the silence before the tone

        EXPECT_NEAR (frame[bin], 2048.0f, 2048.0f * 0.002f);
        EXPECT_NEAR (frame[bin + 1], 1024.0f, 1024.0f * 0.01f);  // the window's neighbour bin
        EXPECT_LT (frame[bin + 3], 1.0f);
    }

    // 8192 / 1024 = 8. Without this check an empty ring would skip the loop and the test would
    // pass with nothing measured.
    EXPECT_EQ (frames, 8);
}

// Compares running totals after every block, so a frame that comes one block early or late fails
// at once. With blocks of 1000, the first block completes no 1024-sample hop but one 512-sample
// pair frame; after the second, 2000 samples have made one and three. The remainder of a block has
// to carry over into the next.
TEST (BlockAnalysis, RingsReceiveFramesAtTheirCadence)
{
    for (const int blockSize : { 512, 480, 1000, 64 })
    {
        ProcessorHarness harness (48000.0, blockSize);
        auto& p = *harness.processor;
        int blocks = 0;
        std::int64_t total = 0, kept = 0;
        int terrain = 0, spatial = 0, spectrum = 0, spectrogram = 0, stereoLeft = 0, stereoRight = 0;

        while (total < 20000)
        {
            harness.feed (blockSize, harness.sine (440.0, -12.0));
            ++blocks;
            total += blockSize;
            // The stereo rings take every second sample, with the count starting anew in each
            // block, so a block adds half its length rounded up. Blocks of 1000 add 500, and the
            // first stereo frame of 512 is complete in the second block.
            kept += (blockSize + 1) / 2;

            // Emptying the rings after every block keeps them from filling up, since a full ring
            // drops frames and would spoil the count.
            terrain += drain (p.terrainRing);
            spatial += drain (p.spatialRing);
            spectrum += drain (p.spectrumPairRing);
            spectrogram += drain (p.spectrogramPairRing);
            stereoLeft += drain (p.stereoLeftRing);
            stereoRight += drain (p.stereoRightRing);

            ASSERT_EQ (terrain, total / 1024) << blockSize << " after " << blocks;
            ASSERT_EQ (spatial, total / 1024) << blockSize;
            ASSERT_EQ (spectrum, total / 512) << blockSize;
            ASSERT_EQ (spectrogram, total / 512) << blockSize;
            ASSERT_EQ (stereoLeft, kept / 512) << blockSize;
            ASSERT_EQ (stereoRight, kept / 512) << blockSize;
        }
    }
}

// Silence skips the transform: a frame is zero exactly when its whole window is, however the
// last sound falls against blocks and hops (one sample of it is enough to show).
TEST (BlockAnalysis, SpectralFramesAreZeroExactlyWhenTheirWindowHoldsOnlySilence)
{
    constexpr int fftSize = ORBANTISAudioProcessor::fftSize;
    constexpr int hop = ORBANTISAudioProcessor::hopSamples;

    // The clicks sit next to hop boundaries. 20478 has position 4094 in the frame ending at 20480
    // and is heard there; 20479 has position 4095, where the window is zero, and first shows one
    // hop later. 5121 is still heard at position 1 of the frame ending at 9216, while 5119 has
    // already left it.
    for (const int blockSize : { 512, 480, 64 })
    {
        for (const std::int64_t click : { 5121, 5119, 6143, 20478, 20479 })
        {
            SCOPED_TRACE (testing::Message() << blockSize << " " << click);
            ProcessorHarness harness (48000.0, blockSize);
            auto& p = *harness.processor;
            std::vector<float> terrain (2048), spatial (36 * 25);
            std::int64_t frameEnd = 0;

            for (int block = 0; block < 40000 / blockSize; ++block)
            {
                // The index counts samples over all feeds of this harness, not within the block,
                // so the click sounds once in the whole run.
                harness.feed (blockSize, [click] (int, std::int64_t index) { return index == click ? 0.5f : 0.0f; });

                while (p.terrainRing.pop (terrain.data(), 2048))
                {
                    // Both rings get their frame at the same hop, so they are popped in step; a
                    // missing spatial frame would shift all later comparisons. 36 bands times 25
                    // pan positions make 900 values.
                    ASSERT_TRUE (p.spatialRing.pop (spatial.data(), 36 * 25));
                    frameEnd += hop;
                    // The window's two end samples have zero weight.
                    const auto position = click - (frameEnd - fftSize);
                    const bool heard = position >= 1 && position <= fftSize - 2;
                    const auto loudest = *std::max_element (terrain.begin(), terrain.end());
                    ASSERT_EQ (loudest > 0.0f, heard) << "frame ending at " << frameEnd;

                    if (! heard)
                    {
                        EXPECT_TRUE (std::all_of (terrain.begin(), terrain.end(), [] (float m) { return m == 0.0f; }));
                        EXPECT_TRUE (std::all_of (spatial.begin(), spatial.end(), [] (float m) { return m == 0.0f; }));
                    }
                }
            }

            // The last window that can hold a click ends before sample 24576. Getting past 30000
            // proves that the return to silence was checked too.
            EXPECT_GE (frameEnd, 30000);
        }
    }
}

// 300 frames are fed and nothing is popped. The ring keeps one of its 256 slots free, so the first
// 255 stay and the last 45 are dropped.
TEST (BlockAnalysis, PairFramesCarryTheAnalysisPairAndAFullRingDropsTheNewest)
{
    ProcessorHarness harness;
    auto& p = *harness.processor;
    harness.feed (300 * 512, [] (int channel, std::int64_t index) { return (channel == 0 ? 1.0f : -1.0f) * (float) index * 1e-6f; });

    EXPECT_EQ (p.spectrumPairRing.getNumReady(), 255);

    for (int frameIndex = 0; frameIndex < 255; ++frameIndex)
    {
        const auto frame = popFrame (p.spectrumPairRing, 1024);
        ASSERT_EQ (frame.size(), 1024u);
        // Frame n starts at sample 512 * n. Had the ring thrown out its oldest frames instead, the
        // first one popped would start at 45 * 512.
        const float first = (float) (frameIndex * 512) * 1e-6f;
        ASSERT_FLOAT_EQ (frame[0], first) << frameIndex;
        ASSERT_FLOAT_EQ (frame[1], -first) << frameIndex;
        // Values are interleaved, so 1022 is the left value of sample 511, the last of the frame.
        ASSERT_FLOAT_EQ (frame[1022], (float) (frameIndex * 512 + 511) * 1e-6f) << frameIndex;
    }

    EXPECT_TRUE (popFrame (p.spectrumPairRing, 1024).empty());
}

// Inputs hold 0.1, 0.2, 0.3 ... on channels 1, 2, 3 ...; the first pair of the first pair frame
// shows which of them make up L and R.
TEST (BlockAnalysis, RoutingMasksChooseAndFallBack)
{
    // The low byte of the masks picks the inputs for L, the high byte those for R, bit 0 being
    // input 1. A side with several inputs takes their mean: in 0x0805 the low byte 0x05 means
    // inputs 1 and 3, (0.1 + 0.3) / 2 = 0.2, and 0x08 means input 4. The PSR channels are the
    // inputs in use, each once and in ascending order, which is why swapping L and R leaves them
    // at 0, 1.
    const struct { const char* name; int inputs; std::int32_t masks; float left, right; std::vector<int> psrChannels; } cases[] = {
        { "masks 0, four inputs", 4, 0, 0.1f, 0.2f, { 0, 1 } },
        { "one input", 1, 0x201, 0.1f, 0.1f, { 0 } },
        { "only channels above the device", 4, 0x8040, 0.1f, 0.2f, { 0, 1 } },
        { "sum of 1 and 3 against 4", 4, 0x0805, 0.2f, 0.4f, { 0, 2, 3 } },
        { "swapped", 2, 0x0102, 0.2f, 0.1f, { 0, 1 } },
        { "everything on both sides", 8, 0xffff, 0.45f, 0.45f, { 0, 1, 2, 3, 4, 5, 6, 7 } },
    };

    for (const auto& c : cases)
    {
        ProcessorHarness harness (48000.0, 512, c.inputs);
        auto& p = *harness.processor;
        p.routingMasks.store (c.masks, std::memory_order_release);
        harness.feed (512, [] (int channel, std::int64_t) { return 0.1f * (float) (channel + 1); });

        const auto frame = popFrame (p.spectrumPairRing, 1024);
        ASSERT_EQ (frame.size(), 1024u) << c.name;
        EXPECT_NEAR (frame[0], c.left, 1e-6f) << c.name;
        EXPECT_NEAR (frame[1], c.right, 1e-6f) << c.name;

        ASSERT_EQ (p.psrChannelCount.load (std::memory_order_acquire), (int) c.psrChannels.size()) << c.name;

        // Slots beyond the count must read -1, so no channel of an earlier routing lingers in
        // them.
        for (size_t slot = 0; slot < 8; ++slot)
            EXPECT_EQ (p.psrChannelIndex[slot].load(), slot < c.psrChannels.size() ? c.psrChannels[slot] : -1) << c.name << " slot " << slot;
    }
}

TEST (BlockAnalysis, InputTrimScalesEveryAnalysedSample)
{
    // The gain is 10^(dB / 20), so +6 dB gives 10^0.3, about 1.995, and 0.25 becomes 0.499. At
    // -100 dB the formula would still leave 0.0000025, more than the tolerance of 0.000001, so
    // this case demands a true zero.
    const struct { float trimDb; float expected; } cases[] = {
        { 0.0f, 0.25f }, { 6.0f, 0.25f * std::pow (10.0f, 0.3f) }, { -24.0f, 0.25f * std::pow (10.0f, -1.2f) }, { -100.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        ProcessorHarness harness;
        auto& p = *harness.processor;
        p.inputTrimDb.store (c.trimDb);
        harness.feed (512, [] (int, std::int64_t) { return 0.25f; });

        // The very first sample is compared, so the trim has to act in full from the start of the
        // block, with no ramp.
        const auto frame = popFrame (p.spectrumPairRing, 1024);
        ASSERT_EQ (frame.size(), 1024u);
        EXPECT_NEAR (frame[0], c.expected, 1e-6f) << c.trimDb;
        EXPECT_NEAR (frame[1], c.expected, 1e-6f) << c.trimDb;
    }
}

TEST (BlockAnalysis, MutingTrimReadsAsSilence)
{
    ProcessorHarness harness;
    auto& p = *harness.processor;
    p.inputTrimDb.store (-100.0f);
    // A full-scale tone goes in, so any leak through the mute would lift the meters.
    harness.feedSeconds (1.0, harness.sine (1000.0, 0.0));

    // Silence has a different resting value per meter: -90 dB for levels, -70 for loudness, and 0
    // for PSR, where there is nothing to compare.
    EXPECT_EQ (p.peakLeftDb.load(), -90.0f);
    EXPECT_EQ (p.rmsRightDb.load(), -90.0f);
    EXPECT_EQ (p.momentaryLufs.load(), -70.0f);
    EXPECT_EQ (p.shortTermLufs.load(), -70.0f);
    EXPECT_EQ (p.psrDb[0].load(), 0.0f);
    EXPECT_EQ (p.psrDb[1].load(), 0.0f);
}

TEST (BlockAnalysis, PsrComparesEachRoutedChannelsPeakWithItsShortTermLoudness)
{
    ProcessorHarness harness (48000.0, 512, 4);
    auto& p = *harness.processor;
    p.routingMasks.store (0x0c01, std::memory_order_release);  // L = input 1, R = inputs 3 + 4

    const double step = juce::MathConstants<double>::twoPi * 1000.0 / 48000.0;
    const float levels[4] = { 1.0f, 0.5f, 0.1f, 0.0003f };  // 0, -6, -20 and about -70 dBFS
    // 3.5 s fills the 3-second short-term window completely, so the silence before the tone no
    // longer lowers the loudness.
    harness.feedSeconds (3.5, [&] (int channel, std::int64_t index) { return levels[channel] * (float) std::sin (step * (double) index); });

    // Slots are packed: input 2 feeds neither side and gets none, so slot 1 belongs to input 3
    // (index 2) and slot 2 to input 4.
    ASSERT_EQ (p.psrChannelCount.load (std::memory_order_acquire), 3);
    EXPECT_EQ (p.psrChannelIndex[0].load(), 0);
    EXPECT_EQ (p.psrChannelIndex[1].load(), 2);
    EXPECT_EQ (p.psrChannelIndex[2].load(), 3);

    // A sine's peak lies 3.01 dB above its RMS; K-weighting adds 0.69 dB at 1 kHz; -0.691 offset.
    EXPECT_NEAR (p.psrDb[0].load(), 3.01f, 0.05f);
    EXPECT_NEAR (p.psrDb[1].load(), 3.01f, 0.05f);
    EXPECT_EQ (p.psrDb[2].load(), 0.0f);  // too quiet to measure
    EXPECT_EQ (p.psrDb[3].load(), 0.0f);
}

TEST (BlockAnalysis, ChangingTheRoutingRestartsOnlyTheSlotsWhoseChannelChanged)
{
    ProcessorHarness harness (48000.0, 512, 3);
    auto& p = *harness.processor;
    harness.feedSeconds (3.5, harness.sine (1000.0, -20.0));
    // Makes sure that slot 1 has settled before the change; otherwise the high value expected
    // further down would prove nothing.
    ASSERT_NEAR (p.psrDb[1].load(), 3.01f, 0.05f);

    p.routingMasks.store (0x0401, std::memory_order_release);  // R: input 3 instead of input 2
    // Just one block follows the change. Spread over the 144000 samples of 3 s, its 512 samples
    // average about 24.5 dB below a full window, while the peak is there at once, so a restarted
    // slot shows a large PSR.
    harness.feed (512, harness.sine (1000.0, -20.0));

    ASSERT_EQ (p.psrChannelCount.load (std::memory_order_acquire), 2);
    EXPECT_EQ (p.psrChannelIndex[1].load(), 2);
    EXPECT_NEAR (p.psrDb[0].load(), 3.01f, 0.05f);  // input 1 keeps its 3-second window
    EXPECT_GT (p.psrDb[1].load(), 20.0f);           // input 3 starts from an empty window

    // The integrated loudness goes on over the change: its gating blocks are not restarted.
    const auto gatingBlocks = p.getGatingBlockCount();
    // One second is 48000 samples and passes ten multiples of 4800 wherever it begins, so the odd
    // block fed above does not upset the count.
    harness.feedSeconds (1.0, harness.sine (1000.0, -20.0));
    EXPECT_EQ (p.getGatingBlockCount(), gatingBlocks + 10);  // one every 100 ms
    // Each channel's RMS is -23.01 dB, and the sum of two equal channels adds 3.01 dB. The
    // K-weighting gain at 1 kHz and the -0.691 offset cancel, so a stereo sine peaking at -20 dBFS
    // reads -20 LUFS.
    EXPECT_NEAR (p.integratedLufs.load(), -20.0f, 0.05f);
}

// The spatial map places a tone's energy at the pan position of its band: full left near
// position 1, centre at 12, full right near 23 (1 kHz lies in band 15).
TEST (BlockAnalysis, SpatialMapPlacesTheToneAtItsPan)
{
    const struct { const char* name; float left, right; int position; } cases[] = {
        { "left", 1.0f, 0.0f, 1 }, { "centre", 1.0f, 1.0f, 12 }, { "right", 0.0f, 1.0f, 23 },
    };

    for (const auto& c : cases)
    {
        ProcessorHarness harness;
        const auto tone = harness.sine (1000.0, -6.0);
        const float gains[2] = { c.left, c.right };
        harness.feed (8192, [&] (int channel, std::int64_t index) { return gains[channel] * tone (channel, index); });

        std::vector<float> map (900);
        // The first pop must succeed, or the map would keep its initial zeros.
        ASSERT_TRUE (harness.processor->spatialRing.pop (map.data(), 900)) << c.name;

        // Runs on to the newest frame, whose window lies wholly inside the tone, unlike the first
        // ones.
        while (harness.processor->spatialRing.pop (map.data(), 900)) {}

        // The map is stored band by band with 25 positions each, so the centred tone peaks at 15 *
        // 25 + 12 = 387. Division gives back the band, the remainder the position.
        const auto loudest = (int) (std::max_element (map.begin(), map.end()) - map.begin());
        EXPECT_EQ (loudest / 25, 15) << c.name;
        EXPECT_EQ (loudest % 25, c.position) << c.name;
    }
}

// Filters and running sums carry their state from block to block, so one NaN that got into them
// would stay for good. The test feeds bad samples first, then a clean tone, and expects the meters
// to read that tone.
TEST (BlockAnalysis, NonFiniteInputDoesNotFreezeTheMeters)
{
    ProcessorHarness harness;
    auto& p = *harness.processor;
    p.inputTrimDb.store (24.0f);  // also pushes the large finite sample past the float range

    // +24 dB multiplies by about 15.8, which takes 3.0e38 beyond the largest float, about 3.4e38.
    // Input that is finite on arrival can thus still turn infinite at the trim.
    harness.feed (512, [] (int channel, std::int64_t index)
    {
        if (channel == 0 && index == 3) return std::numeric_limits<float>::quiet_NaN();
        if (channel == 0 && index == 10) return std::numeric_limits<float>::infinity();
        if (channel == 0 && index == 20) return 3.0e38f;
        if (channel == 1 && index == 5) return -std::numeric_limits<float>::infinity();
        return 0.01f;
    });

    const auto frame = popFrame (p.spectrumPairRing, 1024);
    ASSERT_EQ (frame.size(), 1024u);

    for (const float value : frame)
        ASSERT_TRUE (std::isfinite (value));

    // Pair values lie at 2 * sample + channel. A bad sample becomes zero in its own channel, here
    // samples 3 and 20 on the left and 5 on the right.
    EXPECT_EQ (frame[2 * 3], 0.0f);
    EXPECT_EQ (frame[2 * 20], 0.0f);
    EXPECT_EQ (frame[2 * 5 + 1], 0.0f);

    p.inputTrimDb.store (0.0f);
    // Longer than the 3-second window, so the samples of the first block have left the short-term
    // loudness and the PSR by the time they are read.
    harness.feedSeconds (3.5, harness.sine (1000.0, -20.0));

    EXPECT_NEAR (p.peakLeftDb.load(), -20.0f, 0.05f);
    EXPECT_NEAR (p.momentaryLufs.load(), -20.0f, 0.05f);
    EXPECT_NEAR (p.shortTermLufs.load(), -20.0f, 0.05f);
    EXPECT_NEAR (p.correlation.load(), 1.0f, 1e-4f);
    EXPECT_NEAR (p.psrDb[0].load(), 3.01f, 0.05f);

    // The integrated loudness covers the whole run, the first block included, so only finiteness
    // is asked of it and of the band levels.
    for (const auto* value : { &p.integratedLufs, &p.lowBandDb, &p.midBandDb, &p.highBandDb })
        EXPECT_TRUE (std::isfinite (value->load()));

    // The assertion guards the loop below: with an empty ring the check would run over the
    // vector's initial zeros and pass.
    std::vector<float> magnitudes (2048);
    ASSERT_TRUE (p.terrainRing.pop (magnitudes.data(), 2048));

    while (p.terrainRing.pop (magnitudes.data(), 2048)) {}

    for (const float m : magnitudes)
        ASSERT_TRUE (std::isfinite (m));
}

TEST (BlockAnalysis, SystemAudioReplacesTheFirstTwoChannels)
{
    // A block takes what is queued, up to its own length: of 700 frames 512 go and 188 stay, while
    // 300 frames are followed by 212 of silence. With the capture not running the queue is left
    // untouched and the pair is silent; the device input does not step in.
    const struct { const char* name; bool running; int queued; int expectedFromQueue; int leftInQueue; } cases[] = {
        { "300 frames for a 512 block", true, 300, 300, 0 },
        { "more than a block", true, 700, 512, 188 },
        { "empty queue", true, 0, 0, 0 },
        { "capture not running", false, 300, 0, 300 },
    };

    for (const auto& c : cases)
    {
        ProcessorHarness harness (48000.0, 512, 4);
        auto& p = *harness.processor;
        p.useSystemAudio.store (true);
        p.routingMasks.store (0x0804, std::memory_order_release);  // ignored in system-audio mode
        // Setting the state directly makes the processor see a running or idle capture without a
        // real one being started.
        p.systemAudioCapture->impl->state.store (c.running ? SystemAudioCapture::running : SystemAudioCapture::idle);
        queueSystemAudio (*p.systemAudioCapture, c.queued, 0.001f);

        // The loud input serves as a marker: any of it reaching the analysis pair or left in the
        // output block fails the checks below.
        harness.feed (512, [] (int, std::int64_t) { return 0.9f; });

        const auto frame = popFrame (p.spectrumPairRing, 1024);
        ASSERT_EQ (frame.size(), 1024u) << c.name;

        for (int i = 0; i < 512; ++i)
        {
            const float expected = i < c.expectedFromQueue ? 0.001f * (float) (i + 1) : 0.0f;
            ASSERT_FLOAT_EQ (frame[(size_t) (2 * i)], expected) << c.name << " frame " << i;
            ASSERT_FLOAT_EQ (frame[(size_t) (2 * i + 1)], -expected) << c.name << " frame " << i;
        }

        EXPECT_EQ (p.systemAudioCapture->getNumReady(), c.leftInQueue) << c.name;
        EXPECT_EQ (p.psrChannelCount.load(), 2) << c.name;

        // All four channels are silenced, not just the two that system audio replaces, and in the
        // idle case as well.
        for (int channel = 0; channel < 4; ++channel)
            EXPECT_EQ (harness.block.getMagnitude (channel, 0, 512), 0.0f) << c.name << ": the block is silenced";
    }
}

TEST (BlockAnalysis, RecorderReceivesTheInterleavedPairWhileRecording)
{
    for (const int blockSize : { 512, 10000 })
    {
        ProcessorHarness harness (48000.0, blockSize);
        auto& p = *harness.processor;
        // This block must not reach the queue, yet it moves the sample index on, so the recorded
        // ramp begins at blockSize and not at zero.
        harness.feed (blockSize, harness.silence());
        EXPECT_EQ (p.recorder.fifo.getNumReady(), 0) << "not recording";

        // Sets the flag without calling start(), so no file is opened. The exact count below
        // relies on nothing draining the queue meanwhile.
        p.recorder.recording.store (true, std::memory_order_release);
        harness.feed (blockSize, [] (int channel, std::int64_t index) { return (channel == 0 ? 1e-5f : -1e-5f) * (float) (index % 50000); });

        // A block longer than the hand-over area arrives whole, in order.
        const int frames = blockSize;
        ASSERT_EQ (p.recorder.fifo.getNumReady(), 2 * frames) << blockSize;
        const auto scope = p.recorder.fifo.read (2 * frames);
        // The queue was empty from the start, so the data cannot wrap and lies in one piece. The
        // loop depends on this, as it indexes from startIndex1 alone.
        ASSERT_EQ (scope.blockSize1, 2 * frames);

        for (int i = 0; i < frames; ++i)
        {
            const float expected = 1e-5f * (float) ((blockSize + i) % 50000);
            ASSERT_FLOAT_EQ (p.recorder.fifoData[(size_t) (scope.startIndex1 + 2 * i)], expected) << i;
            ASSERT_FLOAT_EQ (p.recorder.fifoData[(size_t) (scope.startIndex1 + 2 * i + 1)], -expected) << i;
        }
    }
}

TEST (BlockAnalysis, HistoryKeepsThePairOfEveryBlock)
{
    ProcessorHarness harness;
    auto& p = *harness.processor;
    harness.feed (3 * 512, [] (int channel, std::int64_t index) { return (channel == 0 ? 1e-4f : -2e-4f) * (float) index; });

    EXPECT_EQ (p.history.getCapacity(), 14640000);
    // The position equals the total only until the buffer wraps; three blocks are far from filling
    // it.
    EXPECT_EQ (p.history.getWritePosition(), 1536);
    EXPECT_EQ (p.history.getTotalWritten(), 1536);
    // Sample 1000 belongs to the second block (512 to 1023), so its value shows that blocks are
    // appended in order and not written over each other.
    EXPECT_FLOAT_EQ (p.history.getBuffer().getSample (0, 1000), 0.1f);
    EXPECT_FLOAT_EQ (p.history.getBuffer().getSample (1, 1000), -0.2f);
}

// System audio reaches the recorder and the history as the capture's tap hands it over, before
// the analysis queue: with nothing analysing, the queue drops what it has no room for, and the
// recording and the history still hold every frame, in order, trimmed as the analysis pair is.
// With system audio off they take nothing from the tap.
TEST (BlockAnalysis, SystemAudioReachesTheRecordingAndTheHistoryEvenWhereTheAnalysisQueueIsFull)
{
    test::TemporaryFolder folder;
    ProcessorHarness harness;
    auto& p = *harness.processor;
    auto& impl = *p.systemAudioCapture->impl;
    // Both flags are set by hand so that the capture counts as running; the deliveries come from
    // the lambda below.
    impl.ioActive.store (true);
    impl.state.store (SystemAudioCapture::running);
    p.inputTrimDb.store (-6.0f);
    const auto gain = std::pow (10.0f, -6.0f / 20.0f);
    ASSERT_TRUE (p.recorder.start (folder.getChildFile ("system.wav"), 48000.0, 0));

    const auto deliver = [&] (int first, int frames)
    {
        std::vector<float> fragment ((size_t) frames * 2);

        for (int i = 0; i < frames; ++i)
        {
            // Dividing by a power of two keeps the ramp exact in float. Neighbouring frames differ
            // by 1 / 131072, far more than one 24-bit step even after the trim, so a lost or
            // shifted frame cannot pass as rounding. The largest value, about 0.76, stays clear of
            // full scale.
            fragment[(size_t) i * 2] = (float) ((first + i) % 100000) / 131072.0f;
            fragment[(size_t) i * 2 + 1] = -fragment[(size_t) i * 2];
        }

        // The listener gets the fragment whole, before the push into the analysis queue, which may
        // have to drop part of it.
        impl.tellListener (fragment.data(), frames);
        impl.pushTapFrames (fragment.data(), frames, 2);
    };

    // These frames must be missing from the recording too: its length is compared with total
    // alone, and the next delivery starts the ramp at 0 again.
    deliver (0, 4800);
    EXPECT_EQ (p.history.getTotalWritten(), 0) << "system audio is off";

    p.useSystemAudio.store (true);
    constexpr int total = 48000 * 4;  // more than the analysis queue holds

    for (int first = 0; first < total; first += 4800)
    {
        // The recorder's thread drains its own queue every few milliseconds.
        ASSERT_TRUE (test::waitUntil ([&] { return p.recorder.fifo.getNumReady() < 2 * 48000; }));
        deliver (first, 4800);
    }

    // The fifo keeps one slot free, so full means one less than its size. No processBlock runs in
    // this test, so nothing takes frames out.
    EXPECT_EQ (impl.fifo->getNumReady(), SystemAudioCapture::Impl::queueFrames - 1) << "the analysis queue is full";
    EXPECT_EQ (p.history.getTotalWritten(), total);
    // The recorder has to stop before the file is read, so that the frames still waiting in its
    // queue are written.
    ASSERT_TRUE (p.recorder.stop());

    const auto recording = test::WavFileContents::read (p.recorder.lastRecordedFile);
    ASSERT_EQ (recording.samples.getNumSamples(), total);
    const auto& history = p.history.getBuffer();

    for (int i = 0; i < total; ++i)
    {
        const auto expected = gain * (float) (i % 100000) / 131072.0f;
        ASSERT_NEAR (recording.samples.getSample (0, i), expected, test::kOne24BitStep) << "frame " << i;
        ASSERT_NEAR (recording.samples.getSample (1, i), -expected, test::kOne24BitStep) << "frame " << i;
        // The history began empty and holds far more than total frames, so frame i still lies at
        // index i.
        ASSERT_FLOAT_EQ (history.getSample (0, i), expected) << "frame " << i;
        ASSERT_FLOAT_EQ (history.getSample (1, i), -expected) << "frame " << i;
    }
}

TEST (BlockAnalysis, UnpreparedOrOversizedBlocksAreLeftAlone)
{
    auto processor = std::make_unique<ORBANTISAudioProcessor>();
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    // One sample of 0.5 marks the block. Had it been analysed, the peak would read about -6 dB
    // instead of the initial -90; had the block been silenced, the mark would be gone.
    block.setSample (0, 0, 0.5f);
    juce::MidiBuffer midi;

    processor->processBlock (block, midi);
    EXPECT_EQ (processor->peakLeftDb.load(), -90.0f);
    EXPECT_EQ (block.getSample (0, 0), 0.5f);

    // Prepared for at most 256 samples, the processor now gets a block of 512 and has to leave it
    // alone just as it did before any preparation.
    processor->prepareToPlay (48000.0, 256);
    processor->processBlock (block, midi);
    EXPECT_EQ (processor->peakLeftDb.load(), -90.0f);
    EXPECT_EQ (block.getSample (0, 0), 0.5f);
}
} // namespace
} // namespace orbantis
