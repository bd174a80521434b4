// The Audio Lab's preview source, driven as the source player would drive it: channel mapping,
// the blend with the processed recording, the end of the recording and rate conversion.
#include "audio_lab/PreviewAudioSource.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace orbantis
{
namespace
{
using Preview = AudioLabContent::PreviewAudioSource;

// Channel c holds (c + 1) * 0.01 + i * 1e-6 at sample i: every channel and sample tell apart.
juce::AudioBuffer<float> makeRamps (int channels, int length, float offset = 0.0f)
{
    // The step of 0.01 between channels dwarfs the ramp within one: over 2000 samples a channel
    // rises by only 0.002, so channels never overlap in value. `offset` lifts a whole buffer,
    // which keeps a second signal apart from the first.
    juce::AudioBuffer<float> buffer (channels, length);

    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, offset + static_cast<float> (c + 1) * 0.01f + static_cast<float> (i) * 1.0e-6f);

    return buffer;
}

// Takes the buffer by value: a test that passes a named buffer keeps its own copy to compare with,
// while a temporary is moved in without copying its samples.
AudioLabContent::SharedBuffer share (juce::AudioBuffer<float> buffer)
{
    return std::make_shared<const juce::AudioBuffer<float>> (std::move (buffer));
}

// Plays `samples` frames in blocks onto `outputs` channels.
juce::AudioBuffer<float> play (Preview& source, int outputs, int samples, int block = 512)
{
    // Playback goes on from the source's current position, since nothing here rewinds it; two
    // calls in a row play consecutive stretches.
    juce::AudioBuffer<float> output (outputs, samples);
    // JUCE leaves the samples of a new buffer undefined, so any silence found in the result was
    // written by the source.
    juce::AudioBuffer<float> scratch (outputs, block);

    for (int start = 0; start < samples; start += block)
    {
        // The last block may be shorter: 1500 samples in blocks of 512 come as 512, 512 and 476.
        const int n = std::min (block, samples - start);
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (&scratch, 0, n));

        for (int c = 0; c < outputs; ++c)
            output.copyFrom (c, start, scratch, c, 0, n);
    }

    return output;
}

TEST (PreviewAudioSource, MapsTheRecordingsChannelsOntoTheOutputs)
{
    struct Case
    {
        const char* name;
        int channels;
        int solo;
        // The sum is scaled by the number of channels in it, see `scale` below.
        std::vector<std::vector<int>> sources;  // per output: the recording channels summed
    };
    const Case cases[] = {
        { "stereo", 2, -1, { { 0 }, { 1 } } },
        { "six channels onto two", 6, -1, { { 0, 2, 4 }, { 1, 3, 5 } } },
        { "mono on both", 1, -1, { { 0 }, { 0 } } },
        { "channel 2 soloed", 2, 1, { { 1 }, { 1 } } },
        { "a solo beyond the channels plays them all", 2, 5, { { 0 }, { 1 } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Longer than the 1500 samples played, so the end of the recording stays out of this test.
        const auto recording = makeRamps (c.channels, 2000);
        Preview source;
        source.setBuffers (share (recording), nullptr);
        source.setFormat (48000.0, c.solo);
        source.prepareToPlay (512, 48000.0);

        const auto output = play (source, 2, 1500);

        for (int o = 0; o < 2; ++o)
        {
            const auto& summed = c.sources[static_cast<size_t> (o)];
            // Channels that share an output are averaged. For six channels onto two, output 0 at
            // sample 0 is (0.01 + 0.03 + 0.05) / 3 = 0.03 and output 1 is 0.04.
            const float scale = 1.0f / static_cast<float> (summed.size());

            for (int i = 0; i < 1500; i += 137)
            {
                float expected = 0.0f;

                for (const int ch : summed)
                    expected += recording.getSample (ch, i) * scale;

                EXPECT_NEAR (output.getSample (o, i), expected, 1.0e-6f) << "output " << o << " sample " << i;
            }
        }

        // At equal rates the position advances by one recording sample per output frame.
        EXPECT_EQ (source.position.load(), 1500);
    }
}

TEST (PreviewAudioSource, TheMixBlendsTheRecordingWithTheProcessedSignal)
{
    const auto recording = makeRamps (2, 1000);
    // Lifted by 0.5, so the weight of each signal shows clearly in the blend.
    const auto processed = makeRamps (2, 1000, 0.5f);
    Preview source;
    source.setBuffers (share (recording), share (processed));
    source.setFormat (48000.0, -1);
    source.prepareToPlay (256, 48000.0);

    struct Case { float mix; bool useProcessed; float processedWeight; };
    // The last case has the mix fully on the processed signal but `useProcessed` off: the switch
    // wins and the recording plays alone.
    const Case cases[] = { { 0.0f, true, 0.0f }, { 1.0f, true, 1.0f }, { 0.25f, true, 0.25f }, { 1.0f, false, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mix);
        // Each case starts from the same place, as the previous one moved the position on by 256.
        // With a mix of 0.25, output 0 begins at 0.25 * 0.5101 + 0.75 * 0.0101 = 0.1351.
        source.position = 100;
        source.mix = c.mix;
        source.useProcessed = c.useProcessed;
        const auto output = play (source, 2, 256, 256);

        for (int o = 0; o < 2; ++o)
            for (int i = 0; i < 256; i += 17)
            {
                const float expected = processed.getSample (o, 100 + i) * c.processedWeight
                                       + recording.getSample (o, 100 + i) * (1.0f - c.processedWeight);
                EXPECT_FLOAT_EQ (output.getSample (o, i), expected);
            }
    }

    // The ends of the slider are the signals themselves, bit for bit.
    source.position = 0;
    source.mix = 1.0f;
    source.useProcessed = true;
    // Exact comparison on purpose: at either end of the mix, no rounding from the blend may
    // remain.
    EXPECT_EQ (play (source, 2, 64).getSample (1, 63), processed.getSample (1, 63));
    source.position = 0;
    source.mix = 0.0f;
    EXPECT_EQ (play (source, 2, 64).getSample (1, 63), recording.getSample (1, 63));
}

TEST (PreviewAudioSource, TheEndOfTheRecordingFinishesPlaybackWithSilence)
{
    Preview source;
    source.setBuffers (share (makeRamps (1, 700)), nullptr);
    source.prepareToPlay (512, 48000.0);

    // Two blocks of 512: the recording runs out 188 samples into the second, so one block holds
    // both signal and silence.
    const auto output = play (source, 2, 1024);
    EXPECT_TRUE (source.finished.load());
    EXPECT_GT (output.getSample (0, 699), 0.0f);
    EXPECT_EQ (output.getSample (0, 700), 0.0f);
    EXPECT_EQ (output.getMagnitude (700, 324), 0.0f);

    // A new start clears the end flag; a start at the end plays nothing and ends at once.
    source.prepareToPlay (512, 48000.0);
    // Preparing again clears the flag but leaves the position at the end, which is why the next
    // block is silent and sets the flag once more.
    EXPECT_FALSE (source.finished.load());
    EXPECT_EQ (play (source, 2, 512).getMagnitude (0, 512), 0.0f);
    EXPECT_TRUE (source.finished.load());

    // Without a recording there is nothing to play either.
    Preview empty;
    empty.prepareToPlay (512, 48000.0);
    EXPECT_EQ (play (empty, 2, 512).getMagnitude (0, 512), 0.0f);
    EXPECT_TRUE (empty.finished.load());
}

// Positive-going zero crossings of a channel in samples begin … end − 1.
int countRisingZeroCrossings (const juce::AudioBuffer<float>& buffer, int begin, int end)
{
    // Starts at begin + 1 so that both samples of a pair lie in the range. A sample of exactly
    // zero counts as positive, so a crossing that lands on it is counted once.
    int count = 0;

    for (int i = begin + 1; i < end; ++i)
        if (buffer.getSample (0, i - 1) < 0.0f && buffer.getSample (0, i) >= 0.0f)
            ++count;

    return count;
}

TEST (PreviewAudioSource, AFileAtAnotherRateKeepsItsPitch)
{
    constexpr double fileRate = 44100.0;
    constexpr double deviceRate = 48000.0;
    // Three seconds of tone for two seconds of playback, so the end is not reached.
    juce::AudioBuffer<float> tone (1, static_cast<int> (3 * fileRate));

    for (int i = 0; i < tone.getNumSamples(); ++i)
        tone.setSample (0, i, 0.5f * static_cast<float> (std::sin (juce::MathConstants<double>::twoPi * 1000.0 * i / fileRate)));

    Preview source;
    source.setBuffers (share (tone), nullptr);
    source.setFormat (fileRate, -1);
    source.prepareToPlay (480, deviceRate);

    // Two seconds at the device's rate; the second one is counted.
    const auto output = play (source, 2, static_cast<int> (2 * deviceRate), 480);
    // Skipping the first second keeps the start of the conversion out of the count.
    const int crossings = countRisingZeroCrossings (output, static_cast<int> (deviceRate), static_cast<int> (2 * deviceRate));
    // Playing the samples unconverted would give about 1000 * 48000 / 44100 = 1088 crossings. The
    // tolerance of one allows for a crossing at the edge of the range.
    EXPECT_NEAR (crossings, 1000, 1);
    // The position counts samples of the recording, not of the device: about 88200 after 96000
    // output frames, with some slack for the converter.
    EXPECT_NEAR (source.position.load(), 2 * fileRate, 8.0);
    EXPECT_NEAR (output.getMagnitude (0, static_cast<int> (deviceRate), 4800), 0.5f, 0.01f);
}

TEST (PreviewAudioSource, ANonFiniteSampleOfTheRecordingPlaysAsSilence)
{
    // The first rate equals the device's, the second needs conversion, so both paths meet the bad
    // samples.
    for (const double fileRate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (fileRate);
        auto recording = makeRamps (1, 4800);
        recording.setSample (0, 1000, std::numeric_limits<float>::quiet_NaN());
        recording.setSample (0, 2000, std::numeric_limits<float>::infinity());

        Preview source;
        source.setBuffers (share (recording), share (makeRamps (1, 4800)));
        source.setFormat (fileRate, -1);
        // At half mix both signals contribute, and a NaN in one would make the whole sum NaN.
        source.mix = 0.5f;
        source.useProcessed = true;
        source.prepareToPlay (512, 48000.0);
        // At 44100 Hz these 4096 frames use about 3763 recording samples, which still takes
        // playback past both bad ones.
        const auto output = play (source, 2, 4096);

        // Every sample is checked, because a NaN kept in a converter's state could also spoil
        // output after the bad sample.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < output.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (output.getSample (c, i))) << "output " << c << ", sample " << i;
    }
}
} // namespace
} // namespace orbantis
