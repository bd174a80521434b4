// A job's signal object: which of its places and aliases wins, the defaults, and the whole
// numbers read from any number.
#include "JobTestSupport.h"
#include "audio_doctor/engine/GeneratedSignalSpec.h"

#include <limits>

namespace orbantis::test
{
namespace
{
using audio_doctor::GeneratedSignalSpec;

// Goes through the real generator and takes the spec stored with its result, so the tests see
// values after the engine has normalised them, and each call also makes the audio.
GeneratedSignalSpec specOf (const juce::String& signal)
{
    return JobRunner::generateSignal (juce::JSON::parse (signal)).generatedSignalSpec;
}

TEST (JobGeneratedSignals, SweepsLastSixSecondsHoweverTheTypeIsWritten)
{
    // At 48 kHz a sweep without a length has 6 × 48000 = 288000 samples and other types 96000. The
    // type must be trimmed and lower-cased before the length is chosen, or " sweep" would get 2 s.
    // A type in params beats the one beside it, and explicit seconds beat both defaults.
    const std::pair<const char*, int> cases[] = {
        { R"({"type": "sweep"})", 6 * 48000 },
        { R"({"type": "Sweep"})", 6 * 48000 },
        { R"({"params": {"type": "SWEEP"}, "type": "sine"})", 6 * 48000 },
        { R"({"type": "sweep "})", 6 * 48000 },
        { R"({"type": " sweep"})", 6 * 48000 },
        { R"({"params": {"type": " SWEEP "}})", 6 * 48000 },
        { R"({"type": "pink_noise"})", 2 * 48000 },
        { R"({"type": "sweep", "seconds": 1})", 48000 },
        { R"({})", 2 * 48000 },
    };

    for (const auto& [signal, samples] : cases)
    {
        SCOPED_TRACE (signal);
        EXPECT_EQ (JobRunner::generateSignal (juce::JSON::parse (signal)).buffer.getNumSamples(), samples);
    }

    EXPECT_EQ (specOf (R"({"type": "sweep "})").type, "sweep");
}

TEST (JobGeneratedSignals, ParamsWinOverTheSignalAndCanonicalKeysOverAliases)
{
    struct Case
    {
        const char* signal;
        double levelDb;
    };

    // The search order is levelDb in params, levelDb in the signal, level in params, level in the
    // signal. So -10 beats the -20 in params when the latter uses the alias. A number in quotes is
    // read, and null counts as absent and gives the default of -6.
    const Case cases[] = {
        { R"({"levelDb": -12, "params": {"levelDb": -3}})", -3.0 },
        { R"({"level": -20})", -20.0 },
        { R"({"level": -20, "levelDb": -10})", -10.0 },
        { R"({"params": {"level": -20}, "levelDb": -10})", -10.0 },
        { R"({"params": {"level": -20}, "level": -30})", -20.0 },
        { R"({"levelDb": "-7.5"})", -7.5 },
        { R"({"levelDb": null})", -6.0 },
        { R"({"levelDb": -12, "params": [{"levelDb": -3}]})", -12.0 }, // an array of params is ignored
        { R"({"levelDb": -12, "params": "-3"})", -12.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.signal);
        EXPECT_DOUBLE_EQ (specOf (c.signal).levelDb, c.levelDb);
    }
}

TEST (JobGeneratedSignals, EveryAliasSetsItsField)
{
    // The keys are divided between the signal and its params, so the test covers both places.
    // Short names such as frequency, harmonics and level must reach frequencyHz, harmonicCount and
    // levelDb.
    const auto spec = specOf (R"({"type": "sweep", "frequency": 440, "startFrequencyHz": 30, "endFrequencyHz": 9000,
                                  "phase": 90, "rolloffDb": 12, "harmonics": 5, "level": -9,
                                  "params": {"preset": "take 2", "sampleRate": 44100, "invert": true,
                                             "stereoWidth": 0.7, "overlapAmount": 0.25, "decayMs": 300}})");

    EXPECT_EQ (spec.frequencyHz, 440.0);
    EXPECT_EQ (spec.startHz, 30.0);
    EXPECT_EQ (spec.endHz, 9000.0);
    EXPECT_EQ (spec.phaseDegrees, 90.0);
    EXPECT_EQ (spec.harmonicRolloffDb, 12.0);
    EXPECT_EQ (spec.harmonicCount, 5);
    EXPECT_EQ (spec.levelDb, -9.0);
    EXPECT_EQ (spec.preset, "take 2");
    EXPECT_EQ (spec.sampleRate, 44100.0);
    EXPECT_TRUE (spec.invert);
    EXPECT_EQ (spec.stereoWidth, 0.7);
    EXPECT_EQ (spec.overlapAmount, 0.25);
    EXPECT_EQ (spec.decayMs, 300.0);
}

TEST (JobGeneratedSignals, AnEmptySignalIsTheDefaultSpec)
{
    // Comparing the stable JSON checks the fields it writes in one step, with no default values
    // repeated here.
    EXPECT_EQ (audio_doctor::generatedSignalSpecStableJson (specOf ("{}")),
               audio_doctor::generatedSignalSpecStableJson (GeneratedSignalSpec {}));
}

TEST (JobGeneratedSignals, WholeNumbersRoundHalvesAwayFromZeroAfterHoldingThemInTheIntRange)
{
    constexpr auto intMax = std::numeric_limits<int>::max();
    constexpr auto intMin = std::numeric_limits<int>::min();

    struct Case
    {
        const char* signal;
        int channels, harmonicCount, seed; // after the engine's normalisation
    };

    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. 1e12 is held to the int range
    // before the conversion, which would otherwise be undefined; the engine then limits channels
    // to 1 to 2 and harmonics to 1 to 64, while the seed keeps the int limit. In the second case
    // harmonicCount wins over its alias harmonics, and in the last the text "nan" gives seed 0.
    const Case cases[] = {
        { R"({"channels": 1.5, "harmonics": 7.6, "seed": "12"})", 2, 8, 12 },
        { R"({"channels": 1.4, "harmonics": 7.6, "harmonicCount": 3, "seed": 2.5})", 1, 3, 3 },
        { R"({"channels": -1.5, "harmonicCount": 0.5, "seed": -2.5})", 1, 1, -3 },
        { R"({"channels": 1e12, "harmonicCount": 1e12, "seed": 1e12})", 2, 64, intMax },
        { R"({"channels": -1e12, "harmonicCount": -1e300, "seed": -1e12})", 1, 1, intMin },
        { R"({"seed": "nan"})", 2, 6, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.signal);
        const auto spec = specOf (c.signal);
        EXPECT_EQ (spec.channels, c.channels);
        EXPECT_EQ (spec.harmonicCount, c.harmonicCount);
        EXPECT_EQ (spec.seed, c.seed);
    }
}
} // namespace
} // namespace orbantis::test
