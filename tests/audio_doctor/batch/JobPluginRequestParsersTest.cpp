// The strict requests of a plug-in entry (hostBuses, hostEditorActivation, params) with their
// texts and the prefixes the plug-in preparation puts before them.
#include "JobTestSupport.h"
#include "audio_doctor/engine/BoundedJson.h"

#include <limits>

namespace orbantis::test
{
namespace
{
// Whole texts, as the index parser hands them out. Plug-in preparation wraps them: for the second
// entry of a params array the job error reads "Parse pluginA parameter override failed: ", then
// this text, then " Array index 1."
constexpr const char* kNotCanonical = "Parameter override index is not a canonical unsigned integer.";
constexpr const char* kOutOfRange = "Parameter override index is outside the host integer range.";
constexpr const char* kUnsupported = "Parameter override index has an unsupported JSON type.";

// Calls the parser directly, without a job, so the texts come back without a prefix. The type of
// the value helps to pick the refusal: an integer outside 0 to 2147483647 is out of range, a
// double that is not a whole number in that range is not canonical, and text is not canonical
// unless it is plain digits without a leading zero. So 2147483648 is out of range as an integer or
// as text, but not canonical as a double.
TEST (JobPluginRequestParsers, CanonicalIndicesAreUnsignedIntsWrittenOneWay)
{
    struct Case
    {
        juce::var value;
        int index;           // when accepted
        const char* error;   // empty: accepted
    };

    // The casts make the var hold a 64-bit integer instead of an int. Both sides of the limit are
    // covered, 2147483647 accepted and 2147483648 refused, for integers and again for text. Spaces
    // around the digits are ignored, so " 12 " gives 12.
    const Case cases[] = {
        { 0, 0, "" },
        { 7, 7, "" },
        { (juce::int64) std::numeric_limits<int>::max(), std::numeric_limits<int>::max(), "" },
        { (juce::int64) 2147483648LL, 0, kOutOfRange },
        { -1, 0, kOutOfRange },
        { 2.0, 2, "" },
        { 2.5, 0, kNotCanonical },
        { -0.5, 0, kNotCanonical },
        { 2147483648.0, 0, kNotCanonical },
        { std::numeric_limits<double>::infinity(), 0, kNotCanonical },
        { "12", 12, "" },
        { " 12 ", 12, "" },
        { "0", 0, "" },
        { "02", 0, kNotCanonical },
        { "", 0, kNotCanonical },
        { "+1", 0, kNotCanonical },
        { "1.0", 0, kNotCanonical },
        { "2147483647", std::numeric_limits<int>::max(), "" },
        { "2147483648", 0, kOutOfRange },
        { "99999999999999999999999", 0, kOutOfRange },
        { true, 0, kUnsupported },
        { juce::var(), 0, kUnsupported },
        { juce::JSON::parse ("[1]"), 0, kUnsupported },
        { juce::JSON::parse ("{}"), 0, kUnsupported },
        // Literals of a job beyond 64 bits: 2^64 and 2^64 + 7 (the framework's reader alone
        // takes them for 0 and 7), and 2^63 (alone: a negative number).
        { audio_doctor::parseBoundedJson ("[18446744073709551616]")[0], 0, kNotCanonical },
        { audio_doctor::parseBoundedJson ("[18446744073709551623]")[0], 0, kNotCanonical },
        { audio_doctor::parseBoundedJson ("[9223372036854775808]")[0], 0, kNotCanonical },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::JSON::toString (c.value, true));
        // Both outputs start with values that no row expects, so the parser has to write them: an
        // accepted row must set the index and also empty the error text left from an earlier call.
        int index = -1;
        juce::String error = "earlier text";
        const auto accepted = JobRunner::parseCanonicalParameterIndex (c.value, index, error);

        // An empty expected text stands for acceptance, so the return value and the error text
        // have to agree.
        EXPECT_EQ (accepted, juce::String (c.error).isEmpty());
        EXPECT_EQ (error, c.error);

        // After a refusal the index is not looked at; this test promises nothing about its value
        // then.
        if (accepted)
        {
            EXPECT_EQ (index, c.index);
        }
    }
}

// The entries here have no path, so no plug-in is loaded, and their requests are still parsed: a
// malformed one ends the job with its full text, a well-formed one is stored in the slot's render
// info.
TEST_F (JobTest, BusAndEditorRequestsAreCheckedEvenWithoutAPlugin)
{
    // Each pair holds the members put into the pluginA entry and the complete error expected.
    // Output bus indices start at 1, because 0 is refused, and a repeated index is reported by its
    // number: [2, 1, 2] gives "duplicated: 2".
    const std::pair<const char*, const char*> refused[] = {
        { R"("hostBuses": null)", "Parse pluginA hostBuses failed: hostBuses must be an object." },
        { R"("hostBuses": "stereo")", "Parse pluginA hostBuses failed: hostBuses must be an object." },
        // An array passes the framework's object test but holds no members.
        { R"("hostBuses": [])", "Parse pluginA hostBuses failed: hostBuses must be an object." },
        { R"("hostBuses": {"mainInputChannels": "02"})",
          "Parse pluginA hostBuses failed: hostBuses mainInputChannels must be the integer 1 or 2." },
        { R"("hostBuses": {"mainOutputChannels": 2.5})",
          "Parse pluginA hostBuses failed: hostBuses mainOutputChannels must be the integer 1 or 2." },
        { R"("hostBuses": {"mainInputChannels": 3})",
          "Parse pluginA hostBuses failed: hostBuses mainInputChannels must be the integer 1 or 2." },
        // Inside the strict requests null is a value like any other, which no key takes.
        { R"("hostBuses": {"mainInputChannels": null})",
          "Parse pluginA hostBuses failed: hostBuses mainInputChannels must be the integer 1 or 2." },
        { R"("hostBuses": {"preserveNativeLayout": null})",
          "Parse pluginA hostBuses failed: hostBuses preserveNativeLayout must be boolean." },
        { R"("hostBuses": {"enableOutputBusIndices": null})",
          "Parse pluginA hostBuses failed: hostBuses enableOutputBusIndices must be an array." },
        { R"("hostEditorActivation": null)",
          "Parse pluginA hostEditorActivation failed: hostEditorActivation must be an object." },
        { R"("hostEditorActivation": {"settleMilliseconds": null})",
          "Parse pluginA hostEditorActivation failed: hostEditorActivation settleMilliseconds must be an integer in [1, 60000]." },
        { R"("hostBuses": {"preserveNativeLayout": "true"})",
          "Parse pluginA hostBuses failed: hostBuses preserveNativeLayout must be boolean." },
        // A flag is true or false, or 0 or 1 as everywhere in a job; no other number.
        { R"("hostBuses": {"captureOutputBuses": 2})",
          "Parse pluginA hostBuses failed: hostBuses captureOutputBuses must be boolean." },
        { R"("hostEditorActivation": {"visible": 0})",
          "Parse pluginA hostEditorActivation failed: hostEditorActivation visible must be boolean true." },
        { R"("hostBuses": {"enableOutputBusIndices": [2, 1, 2]})",
          "Parse pluginA hostBuses failed: hostBuses output bus index is duplicated: 2" },
        { R"("hostBuses": {"enableOutputBusIndices": [1, 0]})",
          "Parse pluginA hostBuses failed: hostBuses output bus indices must be unique positive integers." },
        { R"("hostBuses": {"enableOutputBusIndices": ["x"]})",
          "Parse pluginA hostBuses failed: hostBuses output bus indices must be unique positive integers." },
        { R"("hostBuses": {"enableOutputBusIndices": 1})",
          "Parse pluginA hostBuses failed: hostBuses enableOutputBusIndices must be an array." },
        { R"("hostBuses": {"mainInputs": 2})", "Parse pluginA hostBuses failed: hostBuses contains an unknown property: mainInputs" },
        { R"("hostEditorActivation": true)",
          "Parse pluginA hostEditorActivation failed: hostEditorActivation must be an object." },
        { R"("hostEditorActivation": [{"visible": true}])",
          "Parse pluginA hostEditorActivation failed: hostEditorActivation must be an object." },
        { R"("hostEditorActivation": {"visible": false})",
          "Parse pluginA hostEditorActivation failed: hostEditorActivation visible must be boolean true." },
        { R"("hostEditorActivation": {"visible": "true"})",
          "Parse pluginA hostEditorActivation failed: hostEditorActivation visible must be boolean true." },
        { R"("hostEditorActivation": {"settleMilliseconds": 60001})",
          "Parse pluginA hostEditorActivation failed: hostEditorActivation settleMilliseconds must be an integer in [1, 60000]." },
        { R"("hostEditorActivation": {"settleMilliseconds": 0})",
          "Parse pluginA hostEditorActivation failed: hostEditorActivation settleMilliseconds must be an integer in [1, 60000]." },
        { R"("hostEditorActivation": {"settle": 5})",
          "Parse pluginA hostEditorActivation failed: hostEditorActivation contains an unknown property: settle" },
    };

    for (const auto& [members, expected] : refused)
    {
        SCOPED_TRACE (members);
        // The opening literal ends inside the pluginA object, so the two closing braces end the
        // entry and then the job: the first row becomes {"generateSignal": {}, "pluginA":
        // {"hostBuses": null}}.
        runJob (R"({"generateSignal": {}, "pluginA": {)" + juce::String (members) + "}}");
        EXPECT_EQ (error(), expected);
    }

    // The other spellings that are taken: the text "2", the whole double 1.0, and 0 or 1 for
    // flags.
    auto& job = runJob (R"({"generateSignal": {}, "pluginB": {"hostBuses": {"mainInputChannels": "2", "mainOutputChannels": 1.0,
                                "preserveNativeLayout": 0, "enableOutputBusIndices": [2, 1], "captureOutputBuses": 1},
                                "hostEditorActivation": {"visible": 1}}})");
    EXPECT_TRUE (reachedOutputs()) << error();
    const auto& buses = job.renderInfoB.hostBuses;
    EXPECT_TRUE (buses.requested);
    EXPECT_EQ (buses.mainInputChannels, 2);
    EXPECT_EQ (buses.mainOutputChannels, 1);
    // The order of the job is kept; the list is not sorted.
    EXPECT_EQ (buses.enableOutputBusIndices, (std::vector<int> { 2, 1 }));
    EXPECT_TRUE (buses.captureOutputBuses);
    EXPECT_TRUE (job.renderInfoB.hostEditorActivation.requested);
    EXPECT_TRUE (job.renderInfoB.hostEditorActivation.visible);
    // The job leaves this key out, so 750 is the default of a requested activation.
    EXPECT_EQ (job.renderInfoB.hostEditorActivation.settleMilliseconds, 750);
    // A stored request does not make the slot active: without a path nothing is rendered, yet the
    // job still reaches its outputs.
    EXPECT_FALSE (job.renderInfoB.active);
    EXPECT_EQ (job.wetB, nullptr);

    // 60000 is the inclusive upper limit, given as text here; 60001 is refused in the table above.
    auto& longest = runJob (R"({"generateSignal": {}, "pluginA": {"hostEditorActivation": {"settleMilliseconds": "60000"}}})");
    EXPECT_EQ (longest.renderInfoA.hostEditorActivation.settleMilliseconds, 60000);
}

// Overrides pass two stages, told apart by the prefix of the error. "Parse" covers what the JSON
// alone can show, such as shape, selector syntax and value range. "Set" needs the loaded plug-in,
// because only its parameter list can tell whether a selector names something.
TEST_F (JobTest, ParameterOverridesAreCheckedThenResolvedOnTheLoadedPlugin)
{
    // A value must be a JSON number from 0 to 1: unlike an index, it is not read from text, so
    // "0.5" is refused. A missing value and a null value have different texts. The inner array in
    // [[]] gets past the object test and fails for lack of a selector, while the number 3 fails
    // that test itself. Array indices in the texts count from 0.
    const std::pair<const char*, const char*> refused[] = {
        { R"([{"name": "Gain", "value": "0.5"}])",
          "Parse pluginA parameter override failed: Parameter override value is not numeric at array index 0." },
        { R"([{"index": 0, "value": true}])",
          "Parse pluginA parameter override failed: Parameter override value is not numeric at array index 0." },
        { R"([{"index": 0, "value": 0.5}, {"index": 2.5, "value": 0.5}])",
          "Parse pluginA parameter override failed: Parameter override index is not a canonical unsigned integer. Array index 1." },
        { R"([{"index": 0, "value": 1.0001}])",
          "Parse pluginA parameter override failed: Parameter override value is non-finite or outside [0, 1] at array index 0." },
        { R"([{"index": 0}])", "Parse pluginA parameter override failed: Parameter override value is missing at array index 0." },
        { R"([{"index": 0, "value": null}])",
          "Parse pluginA parameter override failed: Parameter override value is not numeric at array index 0." },
        { R"([{"value": 0.5}])",
          "Parse pluginA parameter override failed: Parameter override has no id, name, or index selector at array index 0." },
        { R"([[]])",
          "Parse pluginA parameter override failed: Parameter override has no id, name, or index selector at array index 0." },
        { R"([{"id": " ", "value": 0.5}])",
          "Parse pluginA parameter override failed: Parameter override id must be a non-empty string at array index 0." },
        { R"([{"name": 3, "value": 0.5}])",
          "Parse pluginA parameter override failed: Parameter override name must be a non-empty string at array index 0." },
        { R"([3])", "Parse pluginA parameter override failed: Parameter override at array index 0 is not an object." },
    };

    for (const auto& [params, expected] : refused)
    {
        SCOPED_TRACE (params);
        runJob (R"({"generateSignal": {}, "pluginA": {"path": "$EGAMP", "params": )" + juce::String (params) + "}}");
        EXPECT_EQ (error(), expected);
    }

    // Resolution on the plug-in itself: selectors that do not agree, or name nothing.
    runJob (R"({"generateSignal": {}, "pluginA": {"path": "$EGAMP", "params": [{"name": "Volume", "value": 0.5}]}})");
    // Only the prefix is compared, which proves the stage: the override had the right form and
    // failed on the plug-in's own parameters.
    EXPECT_TRUE (error().startsWith ("Set pluginA parameter override failed: ")) << error();

    // One entry may carry several selectors, but a valid name does not make up for an index that
    // does not fit it.
    runJob (R"({"generateSignal": {}, "pluginA": {"path": "$EGAMP", "params": [{"name": "Gain", "index": 7, "value": 0.5}]}})");
    EXPECT_TRUE (error().startsWith ("Set pluginA parameter override failed: ")) << error();

    // params that are not an array are refused before anything is loaded, not taken as none.
    auto& job = runJob (R"({"generateSignal": {}, "pluginA": {"path": "$EGAMP", "params": {"name": "Gain", "value": 2}}})");
    // The value 2 would also be out of range, but the shape of params is refused first, with a
    // text that lacks the "Parse pluginA" prefix.
    EXPECT_EQ (error(), "pluginA.params must be an array of {id | name | index, value} objects; it is an object.");
    EXPECT_EQ (job.wetA, nullptr);
}

// The failing runs use slots C and A, and the prefix follows the slot. An insert of a chain has a
// longer key, which the chain rules check as pluginA.insert3.
TEST_F (JobTest, LoadFailuresCarryTheKeyOfTheSlotOrInsert)
{
    // The key plugin_id_or_path is taken in place of path.
    runJob (R"({"generateSignal": {}, "pluginC": {"plugin_id_or_path": "$TEMP/none.vst3"}})");
    // The expected text goes through expand too, because the message holds the real folder and not
    // the $TEMP of the job.
    EXPECT_EQ (error(), expand ("Load pluginC failed: The plug-in package is missing. $TEMP/none.vst3: no such folder."));

    // The package holds several effects, so a path alone does not select one; loading refuses
    // rather than take the first.
    runJob (R"({"generateSignal": {}, "pluginA": {"path": "$NODELAY"}})");
    // The adjacent literals join into one text. It holds the installed path of the package, so the
    // test depends on nodelay being in /usr/lib/lv2.
    EXPECT_EQ (error(), "Load pluginA failed: This package contains multiple effects. "
                        "Select the specific plug-in in the manufacturer menu. /usr/lib/lv2/nodelay.lv2: the job names "
                        "none of its effects; give pluginIdentifier.");

    // The same package loads once an identifier picks the effect, so the refusal above was about
    // the choice and not about the package.
    runJob (R"({"generateSignal": {}, "pluginB": {"path": "$NODELAY", "pluginIdentifier": "$NODELAY_URI"}})");
    EXPECT_TRUE (reachedOutputs()) << error();
}
} // namespace
} // namespace orbantis::test
