// Reading JSON from outside the program: deep documents are refused before the framework's
// recursive reader sees them; everything else reads as that reader reads it.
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
} // namespace
} // namespace orbantis::audio_doctor
