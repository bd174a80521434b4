// A job's band highlight and its manifest block.
#include "JobTestSupport.h"

namespace orbantis::test
{
namespace
{
// The band-highlight block a job's configuration writes, or void when it writes none.
juce::var blockFor (const juce::String& jobText, const juce::var& viewSpec = {})
{
    const auto runner = makeRunnerFor (jobText);
    juce::DynamicObject target;
    target.setProperty ("before", 1);
    JobRunner::writeBandHighlightProperties (target, runner->getBandHighlightConfig (viewSpec));
    // getProperty gives a void var for a name that was not set, so a void result here means the
    // writer added no block.
    return target.getProperty ("bandHighlight");
}

// Joins one field of the bands in their written order. The block must hold a "bands" array, since
// getArray() gives null for anything else; a band without the field adds an empty entry.
juce::String bandField (const juce::var& block, const juce::Identifier& field)
{
    juce::StringArray values;

    for (const auto& band : *block["bands"].getArray())
        values.add (band[field].toString());

    return values.joinIntoString (",");
}

// The whole-number fields of the bands, as written ("20,200,2000").
juce::String bandHertz (const juce::var& block, const juce::Identifier& field)
{
    juce::StringArray values;

    // The cast to int drops the decimals, so a stored 20.0 reads "20" and not "20.0"; a fraction
    // would be cut off unnoticed.
    for (const auto& band : *block["bands"].getArray())
        values.add (juce::String ((int) (double) band[field]));

    return values.joinIntoString (",");
}

juce::String joined (const juce::var& array)
{
    juce::StringArray values;

    for (const auto& value : *array.getArray())
        values.add (value.toString());

    return values.joinIntoString (",");
}

TEST (JobBandHighlight, AnEmptyObjectSwitchesTheDefaultBandsOn)
{
    const auto block = blockFor (R"({"bandHighlight": {}})");

    // Stops the test here if no block was written, because the helpers below dereference its
    // "bands" array.
    ASSERT_TRUE (block.isObject());
    // Comparing the joined keys pins their order as well as their names.
    EXPECT_EQ (keysOf (block).joinIntoString (","), "enabled,dimInactiveBands,inactiveAlpha,overlayAlpha,bands,activeBands");
    EXPECT_TRUE ((bool) block["enabled"]);
    EXPECT_TRUE ((bool) block["dimInactiveBands"]);
    // 0.22f widened to double is about 0.2199999988, so an exact comparison with a plain 0.22
    // would fail.
    EXPECT_EQ ((double) block["inactiveAlpha"], (double) 0.22f);
    EXPECT_EQ ((double) block["overlayAlpha"], (double) 0.55f);
    EXPECT_EQ (bandField (block, "id"), "low,mid,high");
    EXPECT_EQ (bandField (block, "label"), "Low,Mid,High");
    EXPECT_EQ (bandHertz (block, "minHz"), "20,200,2000");
    EXPECT_EQ (bandHertz (block, "maxHz"), "200,2000,20000");
    EXPECT_EQ (bandField (block, "color"), "4EA3FF,F3C64E,F05A7E");
    EXPECT_EQ (keysOf (block["bands"][0]).joinIntoString (","), "id,label,minHz,maxHz,color,active");
    EXPECT_EQ (joined (block["activeBands"]), "low,mid,high");

    // Even a value that is not an object switches it on with every default.
    EXPECT_EQ (joined (blockFor (R"({"bandHighlight": false})")["activeBands"]), "low,mid,high");

    // Without a value anywhere, nothing is written.
    EXPECT_TRUE (blockFor ("{}").isVoid());
    EXPECT_FALSE (makeRunnerFor ("{}")->getBandHighlightConfig ({}).enabled);
}

TEST (JobBandHighlight, TheFirstPlaceWithAValueGivesAllOfIt)
{
    // export beats the root, as a whole: its enabled false is not merged with the root's bands.
    EXPECT_TRUE (blockFor (R"({"bandHighlight": {"enabled": true, "activeBands": ["low"]},
                                "export": {"bandHighlight": {"enabled": false}}})").isVoid());

    const auto fromExport = blockFor (R"({"bandHighlight": {"activeBands": ["low"]},
                                          "export": {"bandHighlight": {"activeBand": "high"}}})");
    // Merging would have kept the root's "low", because activeBands wins over activeBand within
    // one object.
    EXPECT_EQ (joined (fromExport["activeBands"]), "high");

    // A view entry's own value beats the job's.
    const auto fromView = blockFor (R"({"export": {"bandHighlight": {"activeBand": "high"}}})",
                                    juce::JSON::parse (R"({"bandHighlight": {"band": "mid"}})"));
    EXPECT_EQ (joined (fromView["activeBands"]), "mid");
}

TEST (JobBandHighlight, BandsColoursAndActiveBands)
{
    const auto custom = blockFor (R"({"bandHighlight": {"dimInactiveBands": false, "inactiveAlpha": 2, "bands": [
        {"id": " Kick ", "minHz": 40, "maxHz": 90, "color": "#00ff00"},
        {"id": "snare", "label": "Snare!", "colour": "80102030", "color": "#1234567"},
        {"colour": "zz0000"},
        7]}})");

    EXPECT_FALSE ((bool) custom["dimInactiveBands"]);
    EXPECT_EQ ((double) custom["inactiveAlpha"], 1.0) << "held to 0 - 1, as drawn";
    // Ids are trimmed and lower-cased. An entry with no id, or one that is not an object such as
    // 7, still becomes a band called "band", and duplicates are kept.
    EXPECT_EQ (bandField (custom, "id"), "kick,snare,band,band");
    // A missing label falls back to the cleaned id, hence "kick" and not " Kick ".
    EXPECT_EQ (bandField (custom, "label"), "kick,Snare!,band,band");
    EXPECT_EQ (bandHertz (custom, "minHz"), "40,20,20,20");
    EXPECT_EQ (bandHertz (custom, "maxHz"), "90,20000,20000,20000");
    // The snare has a valid "colour", but "color" is read first and its seven digits are rejected,
    // so the band gets the default F3C64E without trying the other spelling. "zz0000" is not hex
    // and ends the same way.
    EXPECT_EQ (bandField (custom, "color"), "00FF00,F3C64E,F3C64E,F3C64E");

    // Eight digits keep their alpha in the configuration; the block writes the colour only.
    const auto config = makeRunnerFor (R"({"bandHighlight": {"bands": [{"color": "80102030"}]}})")->getBandHighlightConfig ({});
    // Guards the bands[0] access below.
    ASSERT_EQ (config.bands.size(), 1u);
    EXPECT_EQ (config.bands[0].color.getARGB(), 0x80102030u);
    EXPECT_EQ (bandField (blockFor (R"({"bandHighlight": {"bands": [{"color": "80102030"}]}})"), "color"), "102030");

    // Each row pairs a bandHighlight object with the active ids it should give. An empty
    // activeBands list means all bands, whereas a list holding just an unknown id leaves none
    // active.
    const std::pair<const char*, const char*> activeCases[] = {
        { R"({"activeBands": ["MID"]})", "mid" },
        { R"({"activeBand": "all"})", "low,mid,high" },
        { R"({"activeBands": ["low", "All"]})", "low,mid,high" },
        { R"({"band": " High "})", "high" },
        { R"({"activeBands": "mid", "activeBand": "low"})", "mid" }, // one id as a text, under the first name
        { R"({"activeBands": " High "})", "high" },
        { R"({"activeBands": "all"})", "low,mid,high" },
        { R"({"activeBands": []})", "low,mid,high" },
        { R"({"activeBands": ["none"]})", "" },
        { R"({"bands": []})", "" },
    };

    for (const auto& [highlight, active] : activeCases)
    {
        // Adds the row's JSON to a failure message, as all rows share one expectation.
        SCOPED_TRACE (highlight);
        EXPECT_EQ (joined (blockFor (juce::String (R"({"bandHighlight": )") + highlight + "}")["activeBands"]), active);
    }

    // An explicit empty list stays empty and is not replaced by the three default bands, which is
    // why its row above has no active ids.
    EXPECT_EQ (blockFor (R"({"bandHighlight": {"bands": []}})")["bands"].getArray()->size(), 0);
}
} // namespace
} // namespace orbantis::test
