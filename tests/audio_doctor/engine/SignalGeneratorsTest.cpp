/*
 * Checks the buffers, names and source paths that makeGeneratedSignalAsset derives from a signal
 * spec. A test takes a spec from specOf, changes the fields it is about, has the asset made, and
 * then either compares samples exactly or measures level, crossing frequency or spectrum slope
 * with the helpers at the top. The expected numbers rest on what an untouched spec yields: 48000
 * Hz, two channels, -6 dB and an onset at 150 ms, which is sample 7200. A change to one of these
 * breaks several tests at once.
 */
#include "audio_doctor/engine/SignalGenerators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace orbantis::audio_doctor
{
namespace
{
constexpr double kRate = 48000.0;
// 10^(-6/20), the linear peak of a signal at the spec's untouched level of -6 dB.
constexpr float kMinus6DbGain = 0.50118723f;

// Fields other than type and length keep their defaults, and the expected values below count on
// that.
GeneratedSignalSpec specOf (const char* type, double seconds = 1.0)
{
    GeneratedSignalSpec spec;
    spec.type = type;
    spec.seconds = seconds;
    return spec;
}

// Compares bit patterns, with no tolerance, so even 0.0 against -0.0 counts as a difference. The
// sizes must be compared first, because memcmp reads as many samples from b as a holds.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
            return false;

    return true;
}

// Needs a buffer of at least two channels; the caller asserts the count before it gets here.
bool sameChannels (const juce::AudioBuffer<float>& buffer)
{
    return std::memcmp (buffer.getReadPointer (0), buffer.getReadPointer (1), sizeof (float) * static_cast<size_t> (buffer.getNumSamples())) == 0;
}

// Ten times the log of the mean square, so 0 dB is a constant 1.0 and a full-scale sine gives
// about -3.01. The count must be above zero, and silence gives minus infinity.
double rmsDb (const float* samples, int count)
{
    double sum = 0.0;

    for (int i = 0; i < count; ++i)
        sum += static_cast<double> (samples[i]) * samples[i];

    return 10.0 * std::log10 (sum / count);
}

// The times (in samples, interpolated) at which the signal crosses zero upwards.
std::vector<double> upwardCrossings (const float* x, int begin, int end)
{
    std::vector<double> crossings;

    // Starts at 1 at the earliest because the loop looks back one sample. The strict and
    // non-strict comparisons count a sample of exactly zero once. With -0.25 followed by 0.75 the
    // crossing lies a quarter of a sample after the first of the two.
    for (int i = std::max (begin, 1); i < end; ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
            crossings.push_back (i - 1 + x[i - 1] / (x[i - 1] - x[i]));

    return crossings;
}

// The mean frequency of the upward crossings in begin..end.
double measuredFrequency (const float* x, int begin, int end, double sampleRate)
{
    const auto crossings = upwardCrossings (x, begin, end);
    // N crossings enclose N - 1 periods: five crossings spread over 480 samples at 48000 Hz give 4
    // * 48000 / 480 = 400 Hz. With fewer than two there is no period to measure, and the result is
    // 0.
    return crossings.size() < 2 ? 0.0 : (static_cast<double> (crossings.size()) - 1.0) * sampleRate / (crossings.back() - crossings.front());
}

// Least-squares slope of the asset's averaged spectrum in dB per octave between two
// frequencies.
double spectrumSlopeDbPerOctave (const Asset& asset, double lowHz, double highHz)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;

    for (const auto& point : asset.spectrum)
    {
        if (point.x < lowHz || point.x > highHz)
            continue;

        // The base-2 logarithm makes one unit of x an octave, so the fitted slope comes out
        // directly in dB per octave.
        const double x = std::log2 (point.x);
        n += 1;
        sx += x;
        sy += point.y;
        sxx += x * x;
        sxy += x * point.y;
    }

    // Points (10, -20) and (11, -23) give (2 * -453 - 21 * -43) / (2 * 221 - 21 * 21) = -3. The
    // range must hold at least two different frequencies, or the divisor is zero.
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

struct TypeCase
{
    const char* type;
    const char* name;
    // True when another seed must change the samples; false when it must leave them bit for bit
    // the same.
    bool usesSeed;
    bool followsChannels;   // false: always two equal channels
};

TEST (MakeGeneratedSignalAsset, EveryTypeIsReproducibleAndNamed)
{
    const TypeCase cases[] = {
        { "impulse", "impulse thesis_default", false, false },
        { "click", "click thesis_default", false, false },
        { "transient_burst", "transient_burst thesis_default", true, false },
        { "sweep", "sweep 20-20000 Hz", false, false },
        { "white_noise", "white_noise thesis_default", true, false },
        { "pink_noise", "pink_noise thesis_default", true, false },
        { "sine", "sine 1000 Hz", false, false },
        { "harmonic_series", "harmonic_series 1000 Hz", false, false },
        { "band_limited_noise", "band_limited_noise thesis_default", true, true },
        { "charge_riser", "charge_riser thesis_default", true, true },
        { "shot_impact", "shot_impact thesis_default", true, true },
        { "tail_decay", "tail_decay thesis_default", true, true },
        { "cst_event", "cst_event thesis_default", true, true },
        { "harmonic_fusion_test", "harmonic_fusion_test thesis_default", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.type);
        const auto asset = makeGeneratedSignalAsset (specOf (c.type));

        EXPECT_TRUE (asset.isGenerated);
        EXPECT_EQ (asset.name, c.name);
        EXPECT_EQ (asset.sourcePath, juce::String ("generated:") + c.type + ":thesis_default");
        EXPECT_EQ (asset.generatedSignalSpec.type, c.type);
        EXPECT_EQ (asset.sampleRate, kRate);
        EXPECT_EQ (asset.analysisSummary.numSamples, asset.buffer.getNumSamples());
        // The lower bound catches a type that comes out silent, the upper one a peak above full
        // scale.
        EXPECT_GT (asset.analysisSummary.peakDb, -60.0f);
        EXPECT_LE (asset.analysisSummary.peakDb, 0.0f);
        ASSERT_EQ (asset.buffer.getNumChannels(), 2);

        // A second asset from an equal spec must match in every bit, so no random state may carry
        // over from one call to the next.
        EXPECT_TRUE (sameSamples (asset.buffer, makeGeneratedSignalAsset (specOf (c.type)).buffer));

        auto reseeded = specOf (c.type);
        reseeded.seed = 7;
        EXPECT_EQ (sameSamples (asset.buffer, makeGeneratedSignalAsset (reseeded).buffer), ! c.usesSeed);

        auto mono = specOf (c.type);
        mono.channels = 1;
        const auto monoAsset = makeGeneratedSignalAsset (mono);
        EXPECT_EQ (monoAsset.buffer.getNumChannels(), c.followsChannels ? 1 : 2);

        // Types that follow the channel count may differ between left and right, so equality is
        // required only of the others.
        if (! c.followsChannels)
        {
            EXPECT_TRUE (sameChannels (asset.buffer));
        }
    }
}

// The unknown text survives, in lower case, in the type and source path, while the name and the
// samples are those of the impulse.
TEST (MakeGeneratedSignalAsset, UnknownTypeMakesAnImpulseButKeepsItsText)
{
    const auto asset = makeGeneratedSignalAsset (specOf ("Wobble"));
    EXPECT_EQ (asset.name, "impulse thesis_default");
    EXPECT_EQ (asset.sourcePath, "generated:wobble:thesis_default");
    EXPECT_EQ (asset.generatedSignalSpec.type, "wobble");
    EXPECT_TRUE (sameSamples (asset.buffer, makeGeneratedSignalAsset (specOf ("impulse")).buffer));
}

TEST (MakeGeneratedSignalAsset, NamesCarryFrequenciesInShortForm)
{
    auto sine = specOf ("sine");
    sine.frequencyHz = 440.5;
    EXPECT_EQ (makeGeneratedSignalAsset (sine).name, "sine 440.5 Hz");

    auto sweep = specOf ("sweep");
    sweep.startHz = 31.25;
    sweep.endHz = 16000;
    // A blank preset counts as none given, so the source path falls back to thesis_default.
    sweep.preset = "  ";
    const auto asset = makeGeneratedSignalAsset (sweep);
    EXPECT_EQ (asset.name, "sweep 31.25-16000 Hz");
    EXPECT_EQ (asset.sourcePath, "generated:sweep:thesis_default");
}

TEST (ImpulseSignals, ClickDecaysOverSixteenSamplesAt150Ms)
{
    for (const bool invert : { false, true })
    {
        auto spec = specOf ("click", 2.0);
        spec.invert = invert;
        const auto& buffer = makeGeneratedSignalAsset (spec).buffer;
        ASSERT_EQ (buffer.getNumSamples(), 96000);

        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Sample 7200 holds the full level and each later one e^-0.45, about 0.638, of the one
            // before: 0.5012, 0.3196 and so on through 7215. Everything outside those sixteen
            // samples is zero.
            const float expected = i >= 7200 && i < 7216 ? kMinus6DbGain * std::exp (-0.45f * static_cast<float> (i - 7200)) : 0.0f;
            ASSERT_FLOAT_EQ (buffer.getSample (0, i), invert ? -expected : expected) << "index " << i;
        }

        // The sign cancels in the ratio, so one expected value serves both polarities.
        EXPECT_NEAR (buffer.getSample (0, 7201) / buffer.getSample (0, 7200), 0.63762814f, 1.0e-6f);
    }
}

TEST (ImpulseSignals, ImpulseIsOneSampleAndVanishesFromAShortBuffer)
{
    const auto& full = makeGeneratedSignalAsset (specOf ("impulse")).buffer;
    EXPECT_FLOAT_EQ (full.getSample (1, 7200), kMinus6DbGain);
    EXPECT_FLOAT_EQ (full.getMagnitude (0, 0, full.getNumSamples()), kMinus6DbGain);
    EXPECT_EQ (full.getRMSLevel (0, 7201, full.getNumSamples() - 7201), 0.0f);

    // 0.1 s is 4800 samples and ends before the onset at 7200, so the buffer is silent, yet the
    // asset keeps its usual name and path.
    const auto shortAsset = makeGeneratedSignalAsset (specOf ("impulse", 0.1));
    EXPECT_EQ (shortAsset.buffer.getNumSamples(), 4800);
    // Without a channel argument the magnitude covers all channels.
    EXPECT_EQ (shortAsset.buffer.getMagnitude (0, 4800), 0.0f);
    EXPECT_EQ (shortAsset.name, "impulse thesis_default");
    EXPECT_EQ (shortAsset.sourcePath, "generated:impulse:thesis_default");
}

TEST (TransientBurst, IsCutShortByTheEndOfTheBuffer)
{
    // The burst fills samples 7200 to 12959, which is 120 ms. The 9600-sample buffer ends 2400
    // samples into it, and the part that fits must equal the long version exactly, so neither the
    // noise nor its envelope may depend on the buffer length.
    const auto& whole = makeGeneratedSignalAsset (specOf ("transient_burst", 2.0)).buffer;
    const auto& cut = makeGeneratedSignalAsset (specOf ("transient_burst", 0.2)).buffer;
    ASSERT_EQ (cut.getNumSamples(), 9600);

    EXPECT_EQ (whole.getMagnitude (0, 0, 7200), 0.0f);
    EXPECT_GT (whole.getMagnitude (0, 7200, 5760), 0.05f);
    EXPECT_EQ (whole.getMagnitude (0, 7200 + 5760, 96000 - 7200 - 5760), 0.0f);

    for (int i = 0; i < 9600; ++i)
        ASSERT_EQ (cut.getSample (0, i), whole.getSample (0, i)) << "index " << i;
}

TEST (Sweep, GlidesExponentiallyBetweenItsEndsWithFades)
{
    auto spec = specOf ("sweep", 2.0);
    spec.startHz = 100.0;
    spec.endHz = 4000.0;
    const auto& x = makeGeneratedSignalAsset (spec).buffer;
    const int n = x.getNumSamples();
    const float* left = x.getReadPointer (0);

    EXPECT_EQ (left[0], 0.0f);
    // The bound is one step of a linear fade that lasts a twentieth of the buffer: 0.5012 * 20 /
    // 96000, or about 0.0001.
    EXPECT_LE (std::abs (left[n - 1]), kMinus6DbGain * 20.0f / static_cast<float> (n));

    // Instantaneous frequency 100 × 40^t over the buffer, measured over a few periods.
    for (const double t : { 0.1, 0.3, 0.5, 0.7, 0.9 })
    {
        const int centre = static_cast<int> (t * n);
        const double expected = 100.0 * std::pow (40.0, t);
        // Two expected periods on each side of the centre, so the glide's rise and fall around it
        // nearly average out. At t = 0.5 the sweep is at 632.5 Hz and the half span is 151
        // samples.
        const int halfSpan = static_cast<int> (2.0 * kRate / expected);
        EXPECT_NEAR (measuredFrequency (left, centre - halfSpan, centre + halfSpan, kRate), expected, expected * 0.01) << "t " << t;
    }

    // Full level between the fades.
    EXPECT_NEAR (x.getMagnitude (0, n / 10, n * 8 / 10), kMinus6DbGain, 1.0e-3f);
}

TEST (Sine, HasItsLevelFrequencyAndStartPhase)
{
    auto spec = specOf ("sine", 2.0);
    spec.frequencyHz = 440.5;
    const auto& x = makeGeneratedSignalAsset (spec).buffer;

    // A sine's mean square is half its squared peak, hence 3.0103 dB below the level. Two seconds
    // at 440.5 Hz hold 881 whole periods, so no partial one skews the result.
    EXPECT_NEAR (rmsDb (x.getReadPointer (0), x.getNumSamples()), -6.0 - 3.0103, 0.01);
    EXPECT_NEAR (measuredFrequency (x.getReadPointer (0), 0, x.getNumSamples(), kRate), 440.5, 0.01);

    spec.frequencyHz = 1000.0;
    spec.phaseDegrees = 90.0;
    EXPECT_FLOAT_EQ (makeGeneratedSignalAsset (spec).buffer.getSample (0, 0), kMinus6DbGain);
}

TEST (Sine, StaysPreciseOverLongDurations)
{
    // Two million radians in: a sine of the angle in single precision would be noise.
    auto spec = specOf ("sine", 20.0);
    spec.frequencyHz = 19000.0;
    // At 0 dB the gain is 1, and the samples compare directly with the plain sine.
    spec.levelDb = 0.0;
    const auto& x = makeGeneratedSignalAsset (spec).buffer;
    float worst = 0.0f;

    // Only the last second is compared, as the angle is largest there. Near 2.4 million,
    // neighbouring single-precision values lie 0.25 radians apart.
    for (int i = x.getNumSamples() - 48000; i < x.getNumSamples(); ++i)
    {
        const double exact = std::sin (std::fmod (juce::MathConstants<double>::twoPi * 19000.0 * i / kRate, juce::MathConstants<double>::twoPi));
        worst = std::max (worst, std::abs (x.getSample (0, i) - static_cast<float> (exact)));
    }

    EXPECT_LT (worst, 1.0e-5f);
}

TEST (Noise, PinkFallsThreeDbPerOctaveWhereWhiteIsFlat)
{
    auto white = specOf ("white_noise", 10.0);
    auto pink = specOf ("pink_noise", 10.0);
    const auto whiteAsset = makeGeneratedSignalAsset (white);
    const auto pinkAsset = makeGeneratedSignalAsset (pink);

    EXPECT_NEAR (spectrumSlopeDbPerOctave (whiteAsset, 100.0, 10000.0), 0.0, 0.3);
    // Pink noise has power in proportion to 1/f, and halving the power per octave is -3.01 dB.
    EXPECT_NEAR (spectrumSlopeDbPerOctave (pinkAsset, 50.0, 12000.0), -3.0, 0.4);

    // Uniformly distributed noise has an RMS of its peak divided by the square root of 3, which is
    // 4.771 dB lower.
    EXPECT_NEAR (whiteAsset.analysisSummary.rmsDb, -6.0f - 4.771f, 0.05f);
}

TEST (Noise, PeaksAtItsLevelWithNothingClamped)
{
    for (const auto* type : { "white_noise", "pink_noise" })
    {
        for (const auto levelDb : { -6.0, -30.0 })
        {
            for (const auto invert : { false, true })
            {
                SCOPED_TRACE (juce::String (type) + " " + juce::String (levelDb) + (invert ? " inverted" : ""));
                auto spec = specOf (type, 10.0);
                spec.levelDb = levelDb;
                spec.invert = invert;
                const auto asset = makeGeneratedSignalAsset (spec);
                const auto level = (float) std::pow (10.0, levelDb / 20.0);

                EXPECT_NEAR (asset.buffer.getMagnitude (0, 0, asset.buffer.getNumSamples()), level, level * 1.0e-3f);
                EXPECT_NEAR (asset.analysisSummary.peakDb, levelDb, 0.01);

                // Pink noise that clips holds a run of samples at full scale; scaled, one
                // sample reaches the peak.
                int atPeak = 0;

                for (int i = 0; i < asset.buffer.getNumSamples(); ++i)
                    atPeak += std::abs (asset.buffer.getSample (0, i)) >= level * 0.99999f ? 1 : 0;

                // White noise is allowed more hits because uniform values do land near the peak:
                // about 480000 * 0.00001, or 5, are expected within this margin.
                EXPECT_LE (atPeak, juce::String (type) == "pink_noise" ? 2 : 100);
            }
        }
    }
}

TEST (HarmonicSeries, SumsOnlyHarmonicsBelowTheLimit)
{
    auto spec = specOf ("harmonic_series", 0.1);
    // The harmonics fall at 10000, 20000 and 30000 Hz; the third is above half the sample rate,
    // 24000 Hz, and must be left out.
    spec.frequencyHz = 10000.0;
    const auto& x = makeGeneratedSignalAsset (spec).buffer;
    const double second = std::pow (10.0, -6.0 / 20.0);
    // Dividing by the sum of the amplitudes keeps the peak within the level even if all harmonics
    // crest together. At sample 1 this gives (0.9659 + 0.5012 * 0.5) / 1.5012 = 0.8104 before the
    // gain.
    const double norm = 1.0 + second;

    for (const int i : { 1, 7, 100, 4799 })
    {
        const double t = i / kRate;
        const double expected = (std::sin (juce::MathConstants<double>::twoPi * 10000.0 * t) + second * std::sin (juce::MathConstants<double>::twoPi * 20000.0 * t)) / norm;
        EXPECT_NEAR (x.getSample (0, i), kMinus6DbGain * expected, 1.0e-6) << "index " << i;
    }

    // At most 32 harmonics take part.
    auto many = specOf ("harmonic_series", 0.1);
    // Even the 64th harmonic is only at 6400 Hz, so the frequency limit cannot be what makes the
    // two buffers equal. With no rolloff a 33rd harmonic would have full weight and show up
    // clearly.
    many.frequencyHz = 100.0;
    many.harmonicRolloffDb = 0.0;
    many.harmonicCount = 64;
    auto thirtyTwo = many;
    thirtyTwo.harmonicCount = 32;
    EXPECT_TRUE (sameSamples (makeGeneratedSignalAsset (many).buffer, makeGeneratedSignalAsset (thirtyTwo).buffer));
}
} // namespace
} // namespace orbantis::audio_doctor
