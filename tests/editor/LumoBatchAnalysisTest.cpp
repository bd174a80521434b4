// Loudness of dropped files against libebur128, fed the same decoded samples.
#include "MascotTestSupport.h"

#include "editor/LumoBatchAnalysis.h"
#include "editor/StreamingAudioFileReader.h"
#include "support/CutAudioFiles.h"
#include "support/FfmpegTool.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

namespace orbantis
{
namespace
{
using lumo_analysis::measureFile;

// Frame counts are made as seconds times this rate and cast to int, so 12 s is 576000 frames.
constexpr double kRate = 48000.0;

// Stop callback for runs that must finish. With it, an empty result from measureFile counts as a
// failure rather than a stop.
const auto neverStop = [] { return false; };

// The maxima start at minus infinity so that std::max takes the first reading, however quiet it
// is.
struct Reference
{
    double integrated = -HUGE_VAL;
    double maxMomentary = -HUGE_VAL;
    double maxShortTerm = -HUGE_VAL;
};

// libebur128 over the file as our reader decodes it (optionally one channel alone, as mono),
// momentary and short-term read every 100 ms.
Reference measureWithLibebur128 (const juce::File& file, int onlyChannel = -1)
{
    StreamingAudioFileReader reader;
    // EXPECT rather than ASSERT, because the gtest ASSERT macros return without a value and this
    // function returns a Reference.
    EXPECT_TRUE (reader.open (file));
    const int channels = reader.getNumChannels();
    // Channel 0 is a valid choice, so "all channels" is -1 and the test is >= 0. The meter is
    // built for the channels fed to it, not for those in the file.
    const int fed = onlyChannel >= 0 ? 1 : channels;
    const auto rate = static_cast<unsigned long> (reader.getSampleRate());
    // ebur128_destroy takes a pointer to the pointer, hence the lambda that passes the address of
    // its own copy. Each of the three loudness queries below needs its mode flag set here. The
    // channel map stays at the library's default, which for six channels leaves out index 3 and
    // weights 4 and 5 as surrounds.
    std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> meter (
        ebur128_init (static_cast<unsigned int> (fed), rate, EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I),
        [] (ebur128_state* s) { ebur128_destroy (&s); });

    // 100 ms of frames, for example 4800 at 48 kHz. The maxima depend on where the sliding windows
    // end, so the two sides can agree closely only when they read on the same grid.
    const int step = static_cast<int> (reader.getSampleRate() * 0.1);
    juce::AudioBuffer<float> chunk (channels, step);
    std::vector<float> interleaved (static_cast<size_t> (step * fed));
    Reference reference;

    for (;;)
    {
        const int got = reader.read (chunk, step);

        if (got <= 0)
            break;

        // libebur128 wants frames interleaved: with two channels, frame 2 of the right channel
        // goes to index 5. When one channel is chosen, c only takes the value 0 and the source
        // index comes from onlyChannel.
        for (int i = 0; i < got; ++i)
            for (int c = 0; c < fed; ++c)
                interleaved[static_cast<size_t> (i * fed + c)] = chunk.getSample (onlyChannel >= 0 ? onlyChannel : c, i);

        ebur128_add_frames_float (meter.get(), interleaved.data(), static_cast<size_t> (got));

        // A shorter last chunk is still fed to the meter, but its windows would end off the 100 ms
        // grid, so no maximum is taken from it.
        if (got == step)
        {
            double m = 0.0, s = 0.0;
            ebur128_loudness_momentary (meter.get(), &m);
            ebur128_loudness_shortterm (meter.get(), &s);
            reference.maxMomentary = std::max (reference.maxMomentary, m);
            reference.maxShortTerm = std::max (reference.maxShortTerm, s);
        }
    }

    // Asked once after the last chunk, because the relative gate depends on the mean of the whole
    // programme.
    ebur128_loudness_global (meter.get(), &reference.integrated);
    return reference;
}

// Decodes the file a second time for the reference. Use it only on files long enough to have
// loudness: for a shorter one the integrated reference is minus infinity while the item says -100,
// and the comparison fails.
void expectAgreesWithLibebur128 (const juce::File& file, const LumoBatchAnalysisItem& item)
{
    const auto reference = measureWithLibebur128 (file);
    EXPECT_TRUE (item.valid);
    EXPECT_NEAR (item.integratedLufs, reference.integrated, 0.01);
    EXPECT_NEAR (item.maxMomentaryLufs, reference.maxMomentary, 0.01);
    EXPECT_NEAR (item.maxShortTermLufs, reference.maxShortTerm, 0.01);
}

// For files that may be unreadable but are not stopped: an unreadable file still gives an item,
// with valid false. If the optional is empty, the failure is recorded and a default item returned,
// so the caller does not dereference nothing.
LumoBatchAnalysisItem measure (const juce::File& file)
{
    const auto item = measureFile (file, neverStop);
    EXPECT_TRUE (item.has_value());
    return item.value_or (LumoBatchAnalysisItem {});
}

// Pink noise (Paul Kellet's filter over seeded white noise), the same on both channels' shape.
juce::AudioBuffer<float> makePinkNoise (int channels, int frames, unsigned int seed)
{
    juce::AudioBuffer<float> buffer (channels, frames);
    // One generator runs on through all channels, so each channel gets a different stretch of
    // noise, while a fixed seed repeats the same sequence on each run.
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> white (-1.0f, 1.0f);

    for (int c = 0; c < channels; ++c)
    {
        // The filter memory starts from zero for each channel, so nothing carries over from the
        // end of the one before.
        float b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;

        for (int i = 0; i < frames; ++i)
        {
            const float w = white (generator);
            b0 = 0.99886f * b0 + w * 0.0555179f;
            b1 = 0.99332f * b1 + w * 0.0750759f;
            b2 = 0.96900f * b2 + w * 0.1538520f;
            b3 = 0.86650f * b3 + w * 0.3104856f;
            b4 = 0.55000f * b4 + w * 0.5329522f;
            b5 = -0.7616f * b5 - w * 0.0168980f;
            // b6 is used here before it is updated below, so it adds the previous white sample.
            // Moving its update up would change the spectrum. The surround test needs the scaled
            // result to peak under -3 dBFS.
            buffer.setSample (c, i, 0.05f * (b0 + b1 + b2 + b3 + b4 + b5 + b6 + w * 0.5362f));
            b6 = w * 0.115926f;
        }
    }

    return buffer;
}

// The EBU Tech 3341 case 1 signal: 1 kHz stereo sine at -23 dBFS for 20 s.
juce::AudioBuffer<float> makeEbuSine()
{
    return test::makeSine (2, static_cast<int> (20 * kRate), 1000.0, kRate, -23.0f);
}
} // namespace

TEST (LumoBatchAnalysis, EbuSineReadsMinus23Everywhere)
{
    test::TemporaryFolder folder;
    const auto file = folder.getChildFile ("ebu.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (test::writeAudio (wav, file, makeEbuSine(), kRate, 24));

    const auto item = measure (file);
    EXPECT_EQ (item.fileName, "ebu.wav");
    EXPECT_EQ (item.numChannels, 2);
    EXPECT_NEAR (item.integratedLufs, -23.0f, 0.01f);
    EXPECT_NEAR (item.maxMomentaryLufs, -23.0f, 0.01f);
    EXPECT_NEAR (item.maxShortTermLufs, -23.0f, 0.01f);
    EXPECT_NEAR (item.peakDb, -23.0f, 0.01f);
    // -100 is the figure for "no value"; a stereo file has no centre channel to measure.
    EXPECT_FLOAT_EQ (item.centreLufs, -100.0f);
}

TEST (LumoBatchAnalysis, EveryFormatAgreesWithLibebur128OnTheSameDecodedSamples)
{
    test::TemporaryFolder folder;
    const auto sine = makeEbuSine();
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    struct FrameworkCase
    {
        const char* name;
        juce::AudioFormat* format;
        int bits;
        int quality;
    };

    // sine24.wav is also the input of the ffmpeg conversions below, so it has to stay in this
    // list.
    const FrameworkCase frameworkCases[] = { { "sine16.wav", &wav, 16, 0 }, { "sine24.wav", &wav, 24, 0 },
                                             { "sinefloat.wav", &wav, 32, 0 }, { "sine.aiff", &aiff, 24, 0 },
                                             { "sine.flac", &flac, 24, 0 }, { "sine.ogg", &ogg, 16, 8 } };

    for (const auto& c : frameworkCases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (c.name);
        ASSERT_TRUE (test::writeAudio (*c.format, file, sine, kRate, c.bits, c.quality));
        // Both sides read through the same reader, so the loss of a codec such as Ogg Vorbis
        // cancels out and the tight tolerance holds for it too.
        expectAgreesWithLibebur128 (file, measure (file));
    }

    struct FfmpegCase
    {
        const char* name;
        juce::StringArray options;
    };

    const FfmpegCase ffmpegCases[] = { { "sine.mp3", { "-c:a", "libmp3lame", "-b:a", "192k" } },
                                       { "sine.m4a", { "-c:a", "aac", "-b:a", "192k" } },
                                       { "sine.caf", { "-c:a", "pcm_s24le" } } };

    for (const auto& c : ffmpegCases)
    {
        SCOPED_TRACE (c.name);
        const auto file = folder.getChildFile (c.name);
        // ffmpeg applies options to the next file named, so the codec options must come after the
        // input and before the output path.
        juce::StringArray arguments { "-i", folder.getChildFile ("sine24.wav").getFullPathName() };
        arguments.addArray (c.options);
        arguments.add (file.getFullPathName());
        juce::String output;
        ASSERT_TRUE (test::runFfmpeg (arguments, output)) << output;
        const auto item = measure (file);
        expectAgreesWithLibebur128 (file, item);
        // The comparison above cannot notice a decoder that gets the level wrong, since both sides
        // would be wrong together. This check against the known level can.
        EXPECT_NEAR (item.integratedLufs, -23.0f, 0.5f) << "the codec changes the level only a little";
    }

    // Noise spreads its energy over the spectrum, so it tests the weighting filter away from 1
    // kHz, where the sine says nothing.
    const auto pink = folder.getChildFile ("pink.wav");
    ASSERT_TRUE (test::writeFloatWav (pink, makePinkNoise (2, static_cast<int> (15 * kRate), 7)));
    expectAgreesWithLibebur128 (pink, measure (pink));
}

TEST (LumoBatchAnalysis, SurroundIgnoresTheLfeWeighsTheSurroundsAndMeasuresTheCentre)
{
    test::TemporaryFolder folder;
    const int frames = static_cast<int> (12 * kRate);
    juce::AudioBuffer<float> surround (6, frames);
    // AudioBuffer does not zero its memory, and the LFE channel is written for only 2 of its 12 s.
    surround.clear();
    const auto front = test::makeSine (1, frames, 1000.0, kRate, -20.0f);
    const auto centre = test::makeSine (1, frames, 500.0, kRate, -26.0f);
    const auto rear = makePinkNoise (2, frames, 11);
    const auto lfe = test::makeSine (1, frames, 50.0, kRate, -0.2f);
    surround.copyFrom (0, 0, front, 0, 0, frames);
    surround.copyFrom (1, 0, front, 0, 0, frames);
    surround.copyFrom (2, 0, centre, 0, 0, frames);
    surround.copyFrom (3, static_cast<int> (4 * kRate), lfe, 0, 0, static_cast<int> (2 * kRate));  // a loud LFE-only burst
    surround.copyFrom (4, 0, rear, 0, 0, frames);
    surround.copyFrom (5, 0, rear, 1, 0, frames);

    const auto file = folder.getChildFile ("surround.wav");
    ASSERT_TRUE (test::writeFloatWav (file, surround));
    const auto item = measure (file);

    EXPECT_EQ (item.numChannels, 6);
    float peak = 0.0f;

    // Index 3, the LFE, is left out, so this is the peak the measurement should report.
    for (const int channel : { 0, 1, 2, 4, 5 })
        peak = std::max (peak, surround.getMagnitude (channel, 0, frames));

    EXPECT_NEAR (item.peakDb, juce::Decibels::gainToDecibels (peak), 0.01f) << "the LFE burst at -0.2 dBFS is not the peak";
    // Keeps the check above meaningful: if another channel came near -0.2 dBFS, counting the LFE
    // by mistake would hardly show.
    EXPECT_LT (item.peakDb, -3.0f);
    expectAgreesWithLibebur128 (file, item);
    // The reference feeds channel 2 alone as a mono signal, which has a weight of 1, as the centre
    // has.
    EXPECT_NEAR (item.centreLufs, measureWithLibebur128 (file, 2).integrated, 0.1);

    // Weights: a surround channel counts 1.41253754 times, the LFE not at all.
    const auto weights = lumo_analysis::channelWeightsFor (6);
    // 1.41253754 is +1.5 dB as a power ratio, 10 to the power 0.15.
    EXPECT_EQ (weights, (std::vector<double> { 1.0, 1.0, 1.0, 0.0, 1.41253754, 1.41253754 }));
    // Only the six-channel layout is given an LFE and surrounds here; with five channels each one
    // counts fully.
    EXPECT_EQ (lumo_analysis::channelWeightsFor (5), std::vector<double> (5, 1.0));
}

// 0.3 s is three 100 ms blocks, one fewer than the 400 ms momentary window needs. The file is
// still valid, and -100 stands for each missing loudness.
TEST (LumoBatchAnalysis, ShortFilesHaveAPeakButNoLoudness)
{
    test::TemporaryFolder folder;
    const auto file = folder.getChildFile ("short.wav");
    ASSERT_TRUE (test::writeFloatWav (file, test::makeSine (2, static_cast<int> (0.3 * kRate), 1000.0, kRate, -12.0f)));
    const auto item = measure (file);

    EXPECT_TRUE (item.valid);
    EXPECT_NEAR (item.peakDb, -12.0f, 0.01f);
    EXPECT_FLOAT_EQ (item.maxMomentaryLufs, -100.0f);
    EXPECT_FLOAT_EQ (item.maxShortTermLufs, -100.0f);
    EXPECT_FLOAT_EQ (item.integratedLufs, -100.0f);
}

TEST (LumoBatchAnalysis, ACutFileIsReadUpToWhereItEndsAndSaysSo)
{
    test::TemporaryFolder folder;
    using test::CutAudioFiles;

    for (const auto* name : { "sine.wav", "sine.flac", "sine.mp3" })
    {
        SCOPED_TRACE (name);
        const auto whole = CutAudioFiles::encodeSine (folder.getFolder(), name, {});
        const auto cut = CutAudioFiles::cutCopy (whole, juce::String ("cut_") + name, 0.5);
        const auto reference = CutAudioFiles::decodedByFfmpeg (cut);
        // Without a readable reference the comparisons below would mean nothing. ASSERT leaves the
        // whole test, so the remaining formats are not tried either.
        ASSERT_TRUE (reference.readable);

        // Every frame the file holds, each as ffmpeg decodes it, and not one frame of silence more.
        StreamingAudioFileReader reader;
        ASSERT_TRUE (reader.open (cut));
        juce::AudioBuffer<float> chunk (2, 4096);
        int frames = 0;
        float largestDifference = 0.0f;

        // frames grows only after the body has run, so frames + i is the position in the file:
        // sample 10 of the second full chunk is compared with reference sample 4106. The inner
        // bound prevents reading past the reference if the reader gives too much; the frame count
        // below then fails.
        for (int got; (got = reader.read (chunk, 4096)) > 0; frames += got)
            for (int i = 0; i < got && frames + i < reference.samples.getNumSamples(); ++i)
                largestDifference = std::max (largestDifference, std::abs (chunk.getSample (0, i) - reference.samples.getSample (0, frames + i)));

        EXPECT_EQ (frames, reference.samples.getNumSamples());
        EXPECT_LT (largestDifference, 1.0e-4f);
        // Asked after the loop, once read has reached the end of the data.
        EXPECT_TRUE (reader.getEnd().endedEarly);

        // The measurement says how much the file holds of what its header declares (an MP3's
        // counts the encoder's padding: 5.04 s); the whole file says nothing.
        const auto item = measure (cut);
        EXPECT_TRUE (item.valid && item.endedEarly);
        EXPECT_DOUBLE_EQ (item.secondsPresent, frames / CutAudioFiles::kSineRate);
        // The tolerance leaves room for the MP3 padding. The declared length describes the whole
        // sine although only part of it is present.
        EXPECT_NEAR (item.secondsDeclared, CutAudioFiles::kSineSeconds, 0.05);
        EXPECT_FALSE (measure (whole).endedEarly);
    }
}

TEST (LumoBatchAnalysis, BlockLoudnessGatesAndWindows)
{
    using lumo_analysis::loudnessOfBlocks;
    using lumo_analysis::loudnessOfEnergy;

    // Three blocks: nothing. Silence: no integrated loudness.
    EXPECT_FLOAT_EQ (loudnessOfBlocks ({ 1.0, 1.0, 1.0 }).maxMomentaryLufs, -100.0f);
    // Forty blocks are 4 s, long enough for a window, so here it is the absolute gate that leaves
    // nothing to integrate.
    EXPECT_FLOAT_EQ (loudnessOfBlocks (std::vector<double> (40, 0.0)).integratedLufs, -100.0f);

    // A loud second and a quiet rest: the quiet part falls under the relative gate.
    std::vector<double> blocks (100, 1.0e-4);
    // Each value is the energy of a 100 ms block: 1 s at 0.1, then 9 s at 0.0001.
    std::fill (blocks.begin(), blocks.begin() + 10, 0.1);
    const auto loudness = loudnessOfBlocks (blocks);
    EXPECT_NEAR (loudness.maxMomentaryLufs, loudnessOfEnergy (0.1), 1e-4);
    // The loudest 3 s window holds all ten loud blocks and twenty quiet ones, a mean of about
    // 0.0335.
    EXPECT_NEAR (loudness.maxShortTermLufs, loudnessOfEnergy ((10 * 0.1 + 20 * 1.0e-4) / 30), 1e-4);
    // Of the 97 windows of four blocks, 7 are all loud and 3 are mixed. The mean of all is about
    // 0.0089, so the gate 10 dB lower, at 0.00089, drops the quiet ones. The ten left average
    // about 0.085, 0.7 dB under the loud level; without the gate it would be over 10 dB under.
    EXPECT_GT (loudness.integratedLufs, loudnessOfEnergy (0.1) - 1.5f);

    EXPECT_EQ (lumo_analysis::chunkFramesFor (2), 65536);
    EXPECT_EQ (lumo_analysis::chunkFramesFor (8), 65536);
    // More channels mean fewer frames, which bounds the buffer: 64 channels of 4096 frames are
    // 262144 samples, where 65536 frames would make over 4 million.
    EXPECT_EQ (lumo_analysis::chunkFramesFor (16), 8192);
    EXPECT_EQ (lumo_analysis::chunkFramesFor (64), 4096);
}

TEST (LumoBatchAnalysis, UnreadableFilesAndStopRequestsGiveNoValues)
{
    test::TemporaryFolder folder;

    for (const auto* name : { "text.wav", "text.m4a" })
    {
        SCOPED_TRACE (name);
        const auto file = folder.getChildFile (name);
        ASSERT_TRUE (file.replaceWithText ("This is a text file, not audio.\n"));
        const auto item = measure (file);
        EXPECT_FALSE (item.valid);
        EXPECT_EQ (item.numChannels, 0);
        // The name is filled in even when nothing could be read, so a failed file can still be
        // told from the others.
        EXPECT_EQ (item.fileName, name);
        EXPECT_FLOAT_EQ (item.peakDb, -100.0f);
        EXPECT_FLOAT_EQ (item.integratedLufs, -100.0f);
        EXPECT_FALSE (item.cutOrDamaged) << "of no kind a reader knows";
    }

    // An Ogg file cut inside its codec's headers and an M4A copy that stopped before its index
    // are cut or damaged, as the bubble says, not of an unknown kind.
    using test::CutAudioFiles;
    const auto ogg = CutAudioFiles::encodeSine (folder.getFolder(), "sine.ogg", { "-c:a", "libvorbis" });
    const auto m4a = CutAudioFiles::encodeSine (folder.getFolder(), "sine.m4a", { "-c:a", "aac" });

    for (const auto& cut : { CutAudioFiles::cutCopy (ogg, "headers.ogg", 0.0, 1000), CutAudioFiles::cutCopy (m4a, "half.m4a", 0.5) })
    {
        SCOPED_TRACE (cut.getFileName());
        const auto item = measure (cut);
        EXPECT_FALSE (item.valid);
        EXPECT_TRUE (item.cutOrDamaged);
    }

    const auto audio = folder.getChildFile ("audio.wav");
    ASSERT_TRUE (test::writeFloatWav (audio, makeEbuSine()));
    // A stopped run gives no item at all, unlike an unreadable file, which gives an invalid one.
    EXPECT_FALSE (measureFile (audio, [] { return true; }).has_value());

    // A stop request between chunks.
    int asked = 0;
    // The first three questions are answered with false and the fourth with true. The 20 s file
    // spans 15 chunks of 65536 frames, so there is room for a stop midway.
    EXPECT_FALSE (measureFile (audio, [&asked] { return ++asked > 3; }).has_value());
}
} // namespace orbantis
