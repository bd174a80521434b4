// Reading JSON from outside the program: deep documents are refused before the framework's
// recursive reader sees them; numbers beyond 64 bits and escaped surrogates read as what they
// stand for; everything else reads as that reader reads it.
#include "audio_doctor/engine/BoundedJson.h"

#include <gtest/gtest.h>

namespace orbantis::audio_doctor
{
namespace
{
juce::String nestedArrays (int depth, const juce::String& inner = {})
{
    return juce::String::repeatedString ("[", depth) + inner + juce::String::repeatedString ("]", depth);
}

TEST (BoundedJson, NestingIsCountedOutsideStringsOnly)
{
    struct Case
    {
        juce::String text;
        bool deeperThanTwo;
    };

    const Case cases[] {
        { "[[]]", false },
        { "[[[]]]", true },
        { "{\"a\": {\"b\": {}}}", true },
        { "{\"a\": [1, 2], \"b\": [3]}", false },
        { "[\"[[[[\"]", false },
        { "[\"\\\"[[[\"]", false },          // an escaped quote does not end the string
        { "['[[[', \"]]]\"]", false },       // single quotes open strings for the reader too
        { "['\\'[[[']", false },
        { "[\"\\\\\", [[]]]", true },        // an escaped backslash does end the string
        { "]]]][[[", true },                 // closing first does not earn credit for later levels
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (jsonNestsDeeperThan (c.text, 2), c.deeperThanTwo);
    }
}

TEST (BoundedJson, ReadsDocumentsUpToTheLimitAndRefusesDeeperOnes)
{
    const auto atLimit = parseBoundedJson (nestedArrays (kMaxJsonNestingDepth, "7"));
    ASSERT_TRUE (atLimit.isArray());

    auto innermost = atLimit;
    for (int level = 1; level < kMaxJsonNestingDepth; ++level)
        innermost = innermost[0];
    EXPECT_EQ ((int) innermost[0], 7);

    EXPECT_TRUE (parseBoundedJson (nestedArrays (kMaxJsonNestingDepth + 1)).isVoid());

    // Far beyond what the framework's reader survives; refused without reading it.
    EXPECT_TRUE (parseBoundedJson (juce::String::repeatedString ("[", 100000)).isVoid());
    EXPECT_TRUE (parseBoundedJson ("{\"a\": " + juce::String::repeatedString ("{\"a\": ", 100000)).isVoid());
}

TEST (BoundedJson, InvalidTextReadsAsVoidAndValidTextAsTheFrameworkReadsIt)
{
    for (const auto* text : { "", "not json {", "{\"unterminated\": ", "42" })
    {
        SCOPED_TRACE (text);
        EXPECT_TRUE (parseBoundedJson (text).isVoid());
    }

    const juce::String document = "{\"name\": 'single', \"list\": [1, 2.5, \"[x]\"], \"flag\": true}";
    const auto parsed = parseBoundedJson (document);
    EXPECT_EQ (juce::JSON::toString (parsed, true), juce::JSON::toString (juce::JSON::parse (document), true));
}

TEST (BoundedJson, IntegersBeyond64BitsKeepTheirMagnitude)
{
    struct Case
    {
        const char* text;
        double value;
    };

    // The framework's reader alone wraps the first two to 0 and to -9223372036854775808.
    const Case cases[] {
        { "[18446744073709551616]", 18446744073709551616.0 },
        { "[9223372036854775808]", 9223372036854775808.0 },
        { "[-18446744073709551617]", -18446744073709551617.0 },
        { "[ - 99999999999999999999999]", -99999999999999999999999.0 },
        { "{\"a\": 1, \"b\": [0000000000000000000018446744073709551616]}", 18446744073709551616.0 },
        { "[123456789012345678901.5]", 123456789012345678901.5 },
        { "[1e-99999999999999999999]", 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto parsed = parseBoundedJson (c.text);
        ASSERT_TRUE (parsed.isArray() || parsed.isObject()) << juce::JSON::toString (parsed, true);
        const auto& number = parsed.isArray() ? parsed[0] : parsed["b"][0];
        ASSERT_TRUE (number.isDouble()) << juce::JSON::toString (parsed, true);
        EXPECT_EQ ((double) number, c.value);
    }

    // What fits stays an integer; digits in strings stay text.
    EXPECT_TRUE (parseBoundedJson ("[9223372036854775807]")[0].isInt64());
    EXPECT_EQ ((juce::int64) parseBoundedJson ("[-9223372036854775807]")[0], -9223372036854775807LL);
    EXPECT_EQ ((int) parseBoundedJson ("[000000000000000000000001]")[0], 1);
    EXPECT_EQ (parseBoundedJson ("[\"18446744073709551616\", '18446744073709551616']")[1].toString(), "18446744073709551616");
}

TEST (BoundedJson, EscapedSurrogatesReadAsCharacters)
{
    const auto replacement = juce::String::charToString (0xfffd);
    const auto note = juce::String::charToString (0x1f3b5);

    const std::pair<const char*, juce::String> cases[] = {
        { R"(["a\ud83c\udfb5b"])", "a" + note + "b" },
        { R"(['\uD83C\uDFB5'])", note },
        { R"(["\ud800"])", replacement },
        { R"(["x\udfff\ud800y"])", "x" + replacement + replacement + "y" },
        { R"(["\ud83c\u0041"])", replacement + "A" },
        { R"(["\\ud800"])", "\\ud800" },   // an escaped backslash: no escape follows
        { R"(["\u00e9\n"])", juce::String::charToString (0xe9) + "\n" },
    };

    for (const auto& [text, expected] : cases)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (parseBoundedJson (text)[0].toString(), expected);
    }
}
} // namespace
} // namespace orbantis::audio_doctor
