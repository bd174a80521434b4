/*
 * Pins down how a generated signal's settings become an identity. A spec is first normalised
 * (aliases folded, numbers clamped, values that are not finite replaced), then written as a flat
 * text with a fixed field order and number format, and that text is hashed. Two specs that
 * normalise alike must therefore share a hash, and a change to the text's format changes the
 * identities made from it. A second writer nests the same normalised fields under "params" with
 * their own JSON types. The tests follow that path in order, each on specs of its own.
 */
#include "audio_doctor/engine/GeneratedSignalSpec.h"
#include "audio_doctor/engine/SourceIdentity.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace orbantis::audio_doctor
{
namespace
{
// NaN compares false with any bound, so a clamp by comparison cannot be relied on to remove it.
// Infinity could be clamped, but the table expects the field's default for it as well: infinite
// seconds become 2, not 120.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// One field set before normalisation and the value read back after it.
struct NormalisationCase
{
    const char* name;
    // Works on a default spec, so a row sets only the fields it is about and its other bounds
    // follow from the defaults.
    std::function<void (GeneratedSignalSpec&)> set;
    std::function<juce::var (const GeneratedSignalSpec&)> get;
    // Its kind picks the comparison: a string is matched exactly, anything else is converted to
    // double, which lets whole-number fields share the numeric check.
    juce::var expected;   // text, or a number compared to 1e-9
};

// The type and preset rows share these two getters; the numeric rows each read their own field.
const auto typeOf = [] (const GeneratedSignalSpec& s) { return juce::var (s.type); };
const auto presetOf = [] (const GeneratedSignalSpec& s) { return juce::var (s.preset); };

TEST (NormaliseGeneratedSignalSpec, FoldsAliasesAndClampsFields)
{
    // Some bounds depend on other fields, so the order of clamping matters. The rate comes first:
    // the frequency and the start stop at 0.45 of it (21600 Hz at 48 kHz), the end at 0.49 (23520
    // Hz), and a rate of 1000 raised to 8000 gives an end of 3920 Hz. The start comes before the
    // end, which stays at least 1 Hz above it: 23000 and 21000 become 21600 and 21601. Type text
    // is trimmed, lower-cased and joined with underscores, and an unknown type is kept; a preset
    // is only trimmed, keeping its case.
    const NormalisationCase cases[] = {
        { "type  Pink-Noise ", [] (auto& s) { s.type = " Pink-Noise "; }, typeOf, "pink_noise" },
        { "type HARMONICS", [] (auto& s) { s.type = "HARMONICS"; }, typeOf, "harmonic_series" },
        { "type harmonic", [] (auto& s) { s.type = "harmonic"; }, typeOf, "harmonic_series" },
        { "type Noise", [] (auto& s) { s.type = "Noise"; }, typeOf, "white_noise" },
        { "type of spaces", [] (auto& s) { s.type = "   "; }, typeOf, "impulse" },
        { "type White Noise", [] (auto& s) { s.type = "White Noise"; }, typeOf, "white_noise" },
        { "type cst-event", [] (auto& s) { s.type = "cst-event"; }, typeOf, "cst_event" },
        { "type wobble", [] (auto& s) { s.type = "wobble"; }, typeOf, "wobble" },
        { "preset padded", [] (auto& s) { s.preset = "  lab run  "; }, presetOf, "lab run" },
        { "preset empty", [] (auto& s) { s.preset = ""; }, presetOf, "thesis_default" },
        { "preset blank", [] (auto& s) { s.preset = " \t"; }, presetOf, "thesis_default" },
        { "preset capitals", [] (auto& s) { s.preset = "Thesis_Default"; }, presetOf, "Thesis_Default" },
        { "sampleRate 0", [] (auto& s) { s.sampleRate = 0; }, [] (auto& s) { return s.sampleRate; }, 8000 },
        { "sampleRate 1e6", [] (auto& s) { s.sampleRate = 1.0e6; }, [] (auto& s) { return s.sampleRate; }, 384000 },
        { "channels 0", [] (auto& s) { s.channels = 0; }, [] (auto& s) { return s.channels; }, 1 },
        { "channels -3", [] (auto& s) { s.channels = -3; }, [] (auto& s) { return s.channels; }, 1 },
        { "channels 7", [] (auto& s) { s.channels = 7; }, [] (auto& s) { return s.channels; }, 2 },
        { "seconds 0", [] (auto& s) { s.seconds = 0; }, [] (auto& s) { return s.seconds; }, 0.02 },
        { "seconds 600", [] (auto& s) { s.seconds = 600; }, [] (auto& s) { return s.seconds; }, 120 },
        { "levelDb 3", [] (auto& s) { s.levelDb = 3; }, [] (auto& s) { return s.levelDb; }, 0 },
        { "levelDb -200", [] (auto& s) { s.levelDb = -200; }, [] (auto& s) { return s.levelDb; }, -90 },
        { "frequencyHz 30000", [] (auto& s) { s.frequencyHz = 30000; }, [] (auto& s) { return s.frequencyHz; }, 21600 },
        { "frequencyHz 2", [] (auto& s) { s.frequencyHz = 2; }, [] (auto& s) { return s.frequencyHz; }, 10 },
        { "endHz 5 after startHz 100", [] (auto& s) { s.startHz = 100; s.endHz = 5; }, [] (auto& s) { return s.endHz; }, 101 },
        { "endHz 30000", [] (auto& s) { s.endHz = 30000; }, [] (auto& s) { return s.endHz; }, 23520 },
        { "startHz 23000", [] (auto& s) { s.startHz = 23000; }, [] (auto& s) { return s.startHz; }, 21600 },
        { "endHz 21000 after startHz 23000", [] (auto& s) { s.startHz = 23000; s.endHz = 21000; }, [] (auto& s) { return s.endHz; }, 21601 },
        { "endHz bound follows clamped rate", [] (auto& s) { s.sampleRate = 1000; s.endHz = 5000; }, [] (auto& s) { return s.endHz; }, 3920 },
        { "harmonicCount 0", [] (auto& s) { s.harmonicCount = 0; }, [] (auto& s) { return s.harmonicCount; }, 1 },
        { "harmonicCount 500", [] (auto& s) { s.harmonicCount = 500; }, [] (auto& s) { return s.harmonicCount; }, 64 },
        { "harmonicRolloffDb 60", [] (auto& s) { s.harmonicRolloffDb = 60; }, [] (auto& s) { return s.harmonicRolloffDb; }, 48 },
        { "curve 0", [] (auto& s) { s.curve = 0; }, [] (auto& s) { return s.curve; }, 0.2 },
        { "curve 9", [] (auto& s) { s.curve = 9; }, [] (auto& s) { return s.curve; }, 6 },
        { "noiseAmount 2", [] (auto& s) { s.noiseAmount = 2; }, [] (auto& s) { return s.noiseAmount; }, 1 },
        { "modDepth -1", [] (auto& s) { s.modDepth = -1; }, [] (auto& s) { return s.modDepth; }, 0 },
        { "crackAmount 5", [] (auto& s) { s.crackAmount = 5; }, [] (auto& s) { return s.crackAmount; }, 1 },
        { "stereoWidth -0.5", [] (auto& s) { s.stereoWidth = -0.5; }, [] (auto& s) { return s.stereoWidth; }, 0 },
        { "overlapAmount 1.5", [] (auto& s) { s.overlapAmount = 1.5; }, [] (auto& s) { return s.overlapAmount; }, 1 },
        { "phaseDegrees untouched", [] (auto& s) { s.phaseDegrees = 720; }, [] (auto& s) { return s.phaseDegrees; }, 720 },
        { "bodyHz untouched", [] (auto& s) { s.bodyHz = -5; }, [] (auto& s) { return s.bodyHz; }, -5 },
        // Stage times decide a buffer's length and are held within the longest signal.
        { "tailStartSec 1e9", [] (auto& s) { s.tailStartSec = 1.0e9; }, [] (auto& s) { return s.tailStartSec; }, 119.65 },
        { "shotTimeSec 1e9", [] (auto& s) { s.shotTimeSec = 1.0e9; }, [] (auto& s) { return s.shotTimeSec; }, 120 },
        { "chargeStartSec -4", [] (auto& s) { s.chargeStartSec = -4; }, [] (auto& s) { return s.chargeStartSec; }, 0 },
        // Numbers that are not finite take the field's default.
        { "sampleRate NaN", [] (auto& s) { s.sampleRate = kNaN; }, [] (auto& s) { return s.sampleRate; }, 48000 },
        { "seconds infinite", [] (auto& s) { s.seconds = kInfinity; }, [] (auto& s) { return s.seconds; }, 2 },
        { "tailStartSec NaN", [] (auto& s) { s.tailStartSec = kNaN; }, [] (auto& s) { return s.tailStartSec; }, 0.92 },
        { "bodyHz -infinite", [] (auto& s) { s.bodyHz = -kInfinity; }, [] (auto& s) { return s.bodyHz; }, 90 },
        { "stageBalance NaN", [] (auto& s) { s.stageBalance = kNaN; }, [] (auto& s) { return s.stageBalance; }, 1 },
    };

    for (const auto& c : cases)
    {
        // A fresh spec for each row keeps one row's settings from moving another's bounds.
        GeneratedSignalSpec spec;
        c.set (spec);
        const auto once = normaliseGeneratedSignalSpec (spec);
        const auto value = c.get (once);

        if (c.expected.isString())
            EXPECT_EQ (value.toString(), c.expected.toString()) << c.name;
        else
            EXPECT_NEAR (static_cast<double> (value), static_cast<double> (c.expected), 1.0e-9) << c.name;

        // A normalised spec must be a fixed point, or its identity would depend on how often it
        // had been normalised. Comparing the whole text also covers the fields the row did not
        // set.
        EXPECT_EQ (generatedSignalSpecStableJson (once), generatedSignalSpecStableJson (normaliseGeneratedSignalSpec (once))) << c.name << ": normalising twice changed it";
    }
}

TEST (GeneratedSignalSpecStableJson, DefaultSpecTextIsByteExact)
{
    // The text is hashed as bytes, so a change of field order, decimals or spacing that leaves the
    // values alone would still change the identities. Doubles carry six decimals, integers none,
    // and flags are written as true or false.
    const auto text = generatedSignalSpecStableJson ({});

    EXPECT_TRUE (text.startsWith (R"({"type":"impulse","preset":"thesis_default","sampleRate":48000.000000,"channels":2,)"
                                  R"("seconds":2.000000,"levelDb":-6.000000,"seed":44304,"frequencyHz":1000.000000,)")) << text;
    EXPECT_TRUE (text.endsWith (R"("detuneCents":0.000000,"overlapAmount":0.550000})")) << text;
    EXPECT_FALSE (text.containsAnyOf (" \n\r"));
    // One colon for each field, as no default value contains one: the 7 general fields and the 33
    // parameters that the nested JSON test counts. A new field changes both numbers.
    EXPECT_EQ (text.retainCharacters (":").length(), 40);
    EXPECT_TRUE (text.contains (R"("harmonicCount":6,"harmonicRolloffDb":6.000000,"invert":false,"noiseAmount":0.350000,)"));
}

TEST (GeneratedSignalSpecStableJson, EscapesOnlyQuotesAndZeroesTinyValues)
{
    // The quote gains a backslash while the backslash already in the preset stays single. Printed
    // plainly to six decimals, -1.0e-7 would read -0.000000, a different text from 0.000000 for
    // what is in effect the same value; the -3.25 shows that a real negative keeps its sign.
    GeneratedSignalSpec spec;
    spec.preset = "a\"b\\c";
    spec.levelDb = -1.0e-7;   // clamps to nothing, is written as zero
    spec.phaseDegrees = -1.0e-7;
    spec.bodyHz = -3.25;
    const auto text = generatedSignalSpecStableJson (spec);

    EXPECT_TRUE (text.contains (R"("preset":"a\"b\c",)")) << text;
    EXPECT_TRUE (text.contains (R"("levelDb":0.000000,)")) << text;
    EXPECT_TRUE (text.contains (R"("phaseDegrees":0.000000,)")) << text;
    EXPECT_TRUE (text.contains (R"("bodyHz":-3.250000,)")) << text;
}

TEST (HashGeneratedSignalSpec, FollowsTheNormalisedSpecOnly)
{
    // The alias is passed in without being normalised first, so the hash has to do that itself for
    // the two to match. The third spec differs from the second in one parameter alone.
    GeneratedSignalSpec noise;
    noise.type = "Noise";
    GeneratedSignalSpec whiteNoise;
    whiteNoise.type = "white_noise";
    GeneratedSignalSpec otherCrack = whiteNoise;
    otherCrack.crackHz = 4300.0;

    const auto identity = hashGeneratedSignalSpec (noise);
    EXPECT_TRUE (identity.startsWith ("generated-fnv1a64:"));
    EXPECT_EQ (identity, hashGeneratedSignalSpec (whiteNoise));
    EXPECT_NE (identity, hashGeneratedSignalSpec (otherCrack));

    const auto stable = generatedSignalSpecStableJson (whiteNoise);
    // Rebuilds the identity from its parts: FNV-1a over the UTF-8 bytes of the stable text,
    // without the terminating zero, as hex behind the prefix. The spec hashed here is the one
    // spelt white_noise, while the identity came from the alias.
    EXPECT_EQ (identity, "generated-fnv1a64:" + fnv1a64Hex (fnv1a64 (stable.toRawUTF8(), stable.getNumBytesAsUTF8())));
}

TEST (WriteGeneratedSignalSpecJson, NestsParametersInFieldOrder)
{
    // The raw spec goes straight to the writer: "Sine" coming out as "sine" and 30000 Hz as 21600
    // shows that it normalises before writing.
    GeneratedSignalSpec spec;
    spec.type = "Sine";
    spec.frequencyHz = 30000.0;
    spec.invert = true;
    const auto json = writeGeneratedSignalSpecJson (spec);

    const auto text = juce::JSON::toString (json, true);
    EXPECT_TRUE (text.startsWith (R"({"type": "sine", "preset": "thesis_default", "sampleRate": 48000.0, "channels": 2, "seconds": 2.0, )"
                                  R"("levelDb": -6.0, "seed": 44304, "params": {"frequencyHz": 21600.0, "startHz": 20.0, )")) << text;

    // A borrowed pointer: the object belongs to the JSON value above, which has to stay alive
    // while its names are read.
    auto* params = json["params"].getDynamicObject();
    ASSERT_NE (params, nullptr);
    const auto& names = params->getProperties();
    ASSERT_EQ (names.size(), 33);
    // The first and last names, together with the count, hold the order at both ends; they are the
    // same fields that open and close the parameters in the stable text.
    EXPECT_EQ (names.getName (0).toString(), "frequencyHz");
    EXPECT_EQ (names.getName (32).toString(), "overlapAmount");
    EXPECT_EQ (static_cast<double> (json["params"]["frequencyHz"]), 21600.0);
    // Flags and counts must keep their own types: a flag stored as a number would be written as 1
    // instead of true, and a count stored as a double would gain a decimal point.
    EXPECT_TRUE (json["params"]["invert"].isBool());
    EXPECT_TRUE (json["params"]["harmonicCount"].isInt());
    EXPECT_TRUE (json["seed"].isInt());
}
} // namespace
} // namespace orbantis::audio_doctor
