// Room tone: the silence search, its fallback, the level and colour of the synthesised noise.
#include "audio_lab/RoomToneExtractor.h"

#include "AudioLabTestSignals.h"
#include "audio_doctor/engine/SignalGenerators.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace orbantis
{
namespace
{
using Segment = RoomToneExtractor::SilentSegment;
constexpr int kFrame = RoomToneExtractor::kFrameLength;
constexpr int kHop = RoomToneExtractor::kHop;

// A loud steady tone (neither quiet nor flat) with quiet white noise in samples begin … end − 1.
juce::AudioBuffer<float> toneWithQuietNoise (int length, int begin, int end)
{
    auto samples = test::makeWhiteNoise (length, -50.0, 5);

    for (int i = 0; i < length; ++i)
        if (i < begin || i >= end)
            samples[static_cast<size_t> (i)] = 0.5f * static_cast<float> (std::sin (0.05 * i));

    return test::toBuffer ({ samples });
}

// A recording with quiet noise and louder voices, for the level and determinism checks.
juce::AudioBuffer<float> quietNoiseWithVoices (double sampleRate, int seconds, int channels)
{
    const int length = static_cast<int> (sampleRate * seconds);
    const auto voice = test::makeSpeechLike (length, sampleRate, length / 3, 2 * length / 3, -20.0);
    std::vector<std::vector<float>> recording;

    for (int ch = 0; ch < channels; ++ch)
    {
        auto noise = test::makeWhiteNoise (length, -55.0, 40 + ch);

        for (size_t i = 0; i < noise.size(); ++i)
            noise[i] += voice[i];

        recording.push_back (std::move (noise));
    }

    return test::toBuffer (recording);
}

TEST (RoomToneExtractorTest, SilentRunsNeedFourFrames)
{
    RoomToneExtractor extractor;
    const int quietStart = 8 * kHop;

    // Three frames lie wholly in the quiet stretch: no run, so the quietest frames stand in.
    const auto three = extractor.detectSilentSegments (toneWithQuietNoise (40 * kHop, quietStart, quietStart + kFrame + 2 * kHop));
    ASSERT_EQ (three.size(), 8u);
    EXPECT_TRUE (std::all_of (three.begin(), three.end(), [] (const Segment& s) { return s.end - s.start == kFrame; }));

    // Four make one segment of 3 × 1024 + 4096 samples.
    const auto four = extractor.detectSilentSegments (toneWithQuietNoise (40 * kHop, quietStart, quietStart + kFrame + 3 * kHop));
    EXPECT_EQ (four, (std::vector<Segment> { { quietStart, quietStart + 7168 } }));

    // A run that reaches the last frame counts too.
    const auto atEnd = extractor.detectSilentSegments (toneWithQuietNoise (40 * kHop, 30 * kHop, 40 * kHop));
    EXPECT_EQ (atEnd, (std::vector<Segment> { { 30 * kHop, 40 * kHop } }));
}

TEST (RoomToneExtractorTest, FallbackTakesTheQuietestFramesInAStableOrder)
{
    RoomToneExtractor extractor;

    // Digital silence is not flat, so no frame is silent; every frame ties at -120 dBFS.
    struct Case
    {
        int frames;
        size_t taken;
    };

    for (const auto c : { Case { 1, 1 }, Case { 5, 5 }, Case { 8, 8 }, Case { 50, 8 }, Case { 100, 10 }, Case { 250, 25 } })
    {
        SCOPED_TRACE (c.frames);
        juce::AudioBuffer<float> silence (1, kFrame + (c.frames - 1) * kHop);
        silence.clear();
        const auto segments = extractor.detectSilentSegments (silence);
        ASSERT_EQ (segments.size(), c.taken);

        for (size_t i = 0; i < segments.size(); ++i)
            EXPECT_EQ (segments[i], (Segment { static_cast<int> (i) * kHop, static_cast<int> (i) * kHop + kFrame }));
    }

    // A tone that grows louder: the quietest frames first.
    juce::AudioBuffer<float> growing (1, kFrame + 19 * kHop);

    for (int i = 0; i < growing.getNumSamples(); ++i)
        growing.setSample (0, i, static_cast<float> (1e-3 * (1 + i / 256) * std::sin (0.05 * i)));

    const auto segments = extractor.detectSilentSegments (growing);
    ASSERT_EQ (segments.size(), 8u);
    EXPECT_EQ (segments.front().start, 0);
    EXPECT_EQ (segments.back().start, 7 * kHop);

    EXPECT_TRUE (extractor.detectSilentSegments (test::toBuffer ({ std::vector<float> (kFrame - 1, 0.01f) })).empty());
}

// A stop request ends each step at its next frame, with nothing the caller would use.
TEST (RoomToneExtractorTest, AStopRequestEndsEachStepAtItsNextFrame)
{
    const auto recording = quietNoiseWithVoices (44100.0, 6, 2);
    RoomToneExtractor extractor;
    const auto mono = RoomToneExtractor::mixToMono (recording);
    const auto segments = extractor.detectSilentSegments (mono);
    ASSERT_FALSE (segments.empty());
    const auto spectrum = extractor.averageNoiseSpectrum (mono, segments);

    // Asked while the detection tells its first block (of four): it tells no more.
    std::atomic<bool> stop { false };
    extractor.setStopRequest (&stop);
    int told = 0;
    EXPECT_TRUE (extractor.detectSilentSegments (mono, [&] (float) { ++told; stop = true; }).empty());
    EXPECT_EQ (told, 1);

    told = 0;
    const auto count = [&told] (float) { ++told; };
    const auto stoppedSpectrum = extractor.averageNoiseSpectrum (mono, segments, count);
    EXPECT_TRUE (std::all_of (stoppedSpectrum.begin(), stoppedSpectrum.end(), [] (float v) { return v == 0.0f; }));
    const auto roomTone = extractor.synthesise (spectrum, 0.01f, 44100.0, 10.0, 2, count);
    EXPECT_EQ (roomTone.getMagnitude (0, roomTone.getNumSamples()), 0.0f);
    EXPECT_EQ (told, 0);
}

TEST (RoomToneExtractorTest, LengthChannelsLevelAndRepeatability)
{
    const auto recording = quietNoiseWithVoices (44100.0, 6, 2);

    // Each step tells its progress block by block, rising to 1.
    std::vector<float> detection, averaging, synthesis;
    const auto into = [] (std::vector<float>& points) { return [&points] (float done) { points.push_back (done); }; };

    RoomToneExtractor extractor;
    const auto mono = RoomToneExtractor::mixToMono (recording);
    const auto segments = extractor.detectSilentSegments (mono, into (detection));
    ASSERT_FALSE (segments.empty());
    const float segmentRms = RoomToneExtractor::measureSegmentLevel (mono, segments);
    const auto spectrum = extractor.averageNoiseSpectrum (mono, segments, into (averaging));
    const auto roomTone = extractor.synthesise (spectrum, segmentRms, 44100.0, 10.0, 2, into (synthesis));

    // 255 frames of analysis; 2 × 431 frames of synthesis.
    for (const auto* points : { &detection, &averaging, &synthesis })
    {
        ASSERT_FALSE (points->empty());
        EXPECT_TRUE (std::is_sorted (points->begin(), points->end()));
        EXPECT_FLOAT_EQ (points->back(), 1.0f);
    }

    EXPECT_EQ (detection.size(), 4u);
    EXPECT_EQ (synthesis.size(), 14u);

    // 10 s at 44.1 kHz, two channels with their own noise at the segments' RMS (white noise loses
    // next to nothing to the roll-off below 80 Hz).
    ASSERT_EQ (roomTone.getNumChannels(), 2);
    ASSERT_EQ (roomTone.getNumSamples(), 441000);
    const double left = test::rmsOf (roomTone.getReadPointer (0), 0, 441000);
    const double right = test::rmsOf (roomTone.getReadPointer (1), 0, 441000);
    EXPECT_NEAR (left, segmentRms, 0.005 * segmentRms);
    EXPECT_NEAR (right, left, 1e-4 * left);
    EXPECT_NE (std::memcmp (roomTone.getReadPointer (0), roomTone.getReadPointer (1), 441000 * sizeof (float)), 0);

    // The whole pass again, on a fresh extractor, gives the same bytes.
    const auto again = RoomToneExtractor().extract (recording, 44100.0, 10.0, 2);
    ASSERT_EQ (again.getNumSamples(), 441000);

    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (std::memcmp (again.getReadPointer (ch), roomTone.getReadPointer (ch), 441000 * sizeof (float)), 0);

    // A length below one sample means the default 30 s; no channels means one.
    EXPECT_EQ (extractor.synthesise (spectrum, segmentRms, 44100.0, 0.0, 0).getNumSamples(), 30 * 44100);
    EXPECT_EQ (extractor.synthesise (spectrum, segmentRms, 44100.0, 1.0, 0).getNumChannels(), 1);
}

TEST (RoomToneExtractorTest, ShortOrSilentRecordingsGiveSilence)
{
    for (const int length : { 0, 100, kFrame - 1 })
    {
        SCOPED_TRACE (length);
        auto recording = test::toBuffer ({ test::makeWhiteNoise (std::max (length, 1), -40.0, 9) });
        recording.setSize (1, length, true);
        const auto roomTone = RoomToneExtractor().extract (recording, 48000.0, 2.0, 1);
        ASSERT_EQ (roomTone.getNumSamples(), 96000);
        EXPECT_EQ (roomTone.getMagnitude (0, 0, 96000), 0.0f);
    }

    juce::AudioBuffer<float> digitalSilence (2, 48000);
    digitalSilence.clear();
    const auto roomTone = RoomToneExtractor().extract (digitalSilence, 48000.0, 1.0, 2);
    EXPECT_EQ (roomTone.getNumSamples(), 48000);
    EXPECT_EQ (roomTone.getMagnitude (0, 48000), 0.0f);
}

// Power in bands of the averaged spectrum (Hann windows of 16384 samples, half overlap).
class BandPower
{
public:
    BandPower (const float* samples, int length, double rate) : sampleRate (rate), power (kSize / 2 + 1, 0.0)
    {
        juce::dsp::FFT fft (14);
        juce::dsp::WindowingFunction<float> window (kSize, juce::dsp::WindowingFunction<float>::hann, false);
        std::vector<float> data (2 * kSize);

        for (int start = 0; start + kSize <= length; start += kSize / 2)
        {
            std::fill (data.begin(), data.end(), 0.0f);
            std::copy (samples + start, samples + start + kSize, data.begin());
            window.multiplyWithWindowingTable (data.data(), kSize);
            fft.performFrequencyOnlyForwardTransform (data.data(), true);

            for (int k = 0; k <= kSize / 2; ++k)
                power[static_cast<size_t> (k)] += static_cast<double> (data[static_cast<size_t> (k)]) * data[static_cast<size_t> (k)];
        }
    }

    double db (double lowHz, double highHz) const
    {
        double sum = 0.0;

        for (int k = 0; k <= kSize / 2; ++k)
            if (const double f = k * sampleRate / kSize; f >= lowHz && f < highHz)
                sum += power[static_cast<size_t> (k)];

        return 10.0 * std::log10 (sum);
    }

private:
    static constexpr int kSize = 1 << 14;
    double sampleRate;
    std::vector<double> power;
};

TEST (RoomToneExtractorTest, MatchesTheColourOfTheQuietParts)
{
    // Pink noise at -50 dBFS RMS, with a voice at -20 dBFS RMS in three stretches.
    const double rate = 48000.0;
    const int length = static_cast<int> (30 * rate);
    auto pink = audio_doctor::makeNoiseAsset (true, rate, 30.0, -20.0, 77, false).buffer;
    std::vector<float> noise (pink.getReadPointer (0), pink.getReadPointer (0) + length);
    test::setRmsDb (noise, 0, length, -50.0);
    auto recording = noise;

    for (const int second : { 4, 13, 22 })
    {
        const int begin = static_cast<int> (second * rate);
        const auto voice = test::makeSpeechLike (length, rate, begin, begin + static_cast<int> (3 * rate), -20.0);

        for (size_t i = 0; i < recording.size(); ++i)
            recording[i] += voice[i];
    }

    const auto roomTone = RoomToneExtractor().extract (test::toBuffer ({ recording }), rate, 20.0, 1);
    const BandPower made (roomTone.getReadPointer (0), roomTone.getNumSamples(), rate);
    const BandPower quiet (noise.data(), length, rate);

    // Level-matched over 125 Hz … 16 kHz, every octave band within 2 dB.
    const double match = quiet.db (88.0, 22627.0) - made.db (88.0, 22627.0);

    for (double centre = 125.0; centre <= 16000.0; centre *= 2.0)
    {
        SCOPED_TRACE (centre);
        EXPECT_NEAR (made.db (centre / std::sqrt (2.0), centre * std::sqrt (2.0)) + match,
                     quiet.db (centre / std::sqrt (2.0), centre * std::sqrt (2.0)), 2.0);
    }

    // Below 80 Hz the room tone is rolled off: the bins up to 35 Hz lose at least 10 dB.
    EXPECT_LT (made.db (3.0, 35.0) + match, quiet.db (3.0, 35.0) - 10.0);
}

// Spoken sentences over a quieter room, with pauses between them: the room tone has the room's
// level and colour, not the voice's, also when the room rumbles below 80 Hz.
TEST (RoomToneExtractorTest, AQuietVoiceOverAQuieterRoomGivesTheRoomsLevelAndColour)
{
    const double rate = 48000.0;
    const auto& speech = test::spokenSpeech (rate);
    ASSERT_FALSE (speech.empty()) << "espeak-ng did not speak";

    // 1.5 s of room, the speech, 1.5 s of room, the speech, 1.5 s of room.
    const int pause = static_cast<int> (1.5 * rate);
    std::vector<float> voice (static_cast<size_t> (pause), 0.0f);
    voice.insert (voice.end(), speech.begin(), speech.end());
    voice.resize (voice.size() + static_cast<size_t> (pause), 0.0f);
    voice.insert (voice.end(), speech.begin(), speech.end());
    voice.resize (voice.size() + static_cast<size_t> (pause), 0.0f);
    const int length = static_cast<int> (voice.size());

    // Speech at -40 dBFS RMS over its own stretches.
    const auto gain = std::pow (10.0, -40.0 / 20.0) / test::rmsOf (speech.data(), 0, static_cast<int> (speech.size()));

    for (auto& s : voice)
        s = static_cast<float> (s * gain);

    auto pink = audio_doctor::makeNoiseAsset (true, rate, length / rate + 1.0, -20.0, 78, false).buffer;
    std::vector<float> room (pink.getReadPointer (0), pink.getReadPointer (0) + length);
    test::setRmsDb (room, 0, length, -60.0);

    // The rumble: a 30 Hz hum with its second harmonic, 6 dB above the pink noise.
    std::vector<float> rumbling (room);

    for (int i = 0; i < length; ++i)
        rumbling[static_cast<size_t> (i)] += static_cast<float> (
            0.0014 * std::sin (juce::MathConstants<double>::twoPi * 30.0 * i / rate)
            + 0.0007 * std::sin (juce::MathConstants<double>::twoPi * 60.0 * i / rate));

    for (const auto* background : { &room, &rumbling })
    {
        SCOPED_TRACE (background == &room ? "pink noise" : "pink noise with rumble");
        std::vector<float> recording (*background);

        for (size_t i = 0; i < recording.size(); ++i)
            recording[i] += voice[i];

        const auto roomTone = RoomToneExtractor().extract (test::toBuffer ({ recording }), rate, 20.0, 1);
        const BandPower made (roomTone.getReadPointer (0), roomTone.getNumSamples(), rate);
        const BandPower quiet (background->data(), length, rate);
        const double lengthRatio = 10.0 * std::log10 (static_cast<double> (roomTone.getNumSamples()) / length);

        if (background == &room)
        {
            EXPECT_NEAR (test::rmsDb (roomTone.getReadPointer (0), 0, roomTone.getNumSamples()), -60.0, 2.0);
        }

        for (double centre = 125.0; centre <= 8000.0; centre *= 2.0)
        {
            SCOPED_TRACE (centre);
            EXPECT_NEAR (made.db (centre / std::sqrt (2.0), centre * std::sqrt (2.0)) - lengthRatio,
                         quiet.db (centre / std::sqrt (2.0), centre * std::sqrt (2.0)), 3.0);
        }
    }
}
} // namespace
} // namespace orbantis
