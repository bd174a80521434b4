// The job format's readers and the loose names of the six sources.
#include "JobTestSupport.h"

namespace orbantis::test
{
namespace
{
// A default replaces only a missing or null property. Any other value is present and goes through
// conversion, even when the conversion finds nothing usable in it.
TEST (JobRunnerValueReaders, MissingOrNullTakesTheDefaultAndPresentValuesAreConverted)
{
    const auto job = juce::JSON::parse (R"({"null": null, "text": "12.5", "word": "abc", "yes": true,
                                            "object": {"a": 1}, "three": 3, "empty": "", "list": [1]})");
    const auto array = juce::JSON::parse (R"([{"text": "12.5"}])");

    EXPECT_EQ (JobRunner::getDouble (job, "missing", 2.0), 2.0);
    EXPECT_EQ (JobRunner::getDouble (job, "null", 2.0), 2.0);
    EXPECT_EQ (JobRunner::getDouble (job, "text", 2.0), 12.5);
    // "abc" holds no number, yet it is present, so the result is the converted 0.0 and not the
    // default 2.0.
    EXPECT_EQ (JobRunner::getDouble (job, "word", 2.0), 0.0);
    EXPECT_EQ (JobRunner::getDouble (job, "yes", 2.0), 1.0);
    EXPECT_EQ (JobRunner::getDouble (job, "object", 2.0), 0.0);
    // Property names are case-sensitive: "Text" does not find "text". A root that is an array or a
    // plain number has no properties, so it gives the default as well.
    EXPECT_EQ (JobRunner::getDouble (job, "Text", 2.0), 2.0);
    EXPECT_EQ (JobRunner::getDouble (array, "text", 2.0), 2.0);
    EXPECT_EQ (JobRunner::getDouble (juce::var (5), "text", 2.0), 2.0);

    EXPECT_TRUE (JobRunner::getBool (job, "three", false));
    EXPECT_TRUE (JobRunner::getBool (job, "yes", false));
    // The empty string counts as present and converts to false, which overrides the default of
    // true; null two lines of data away keeps the default.
    EXPECT_FALSE (JobRunner::getBool (job, "empty", true));
    EXPECT_TRUE (JobRunner::getBool (job, "null", true));
    EXPECT_TRUE (JobRunner::getBool (job, "missing", true));
    EXPECT_FALSE (JobRunner::getBool (array, "text", false));

    EXPECT_EQ (JobRunner::getString (job, "three", "d"), "3");
    EXPECT_EQ (JobRunner::getString (job, "empty", "d"), "");
    EXPECT_EQ (JobRunner::getString (job, "null", "d"), "d");

    EXPECT_TRUE (JobRunner::getObject (job, "object").isObject());
    EXPECT_TRUE (JobRunner::getObject (job, "list").isArray());
    // getObject takes no default, so null and a root without properties both come back as a void
    // var, which callers can test for.
    EXPECT_TRUE (JobRunner::getObject (job, "null").isVoid());
    EXPECT_TRUE (JobRunner::getObject (array, "text").isVoid());
}

TEST (JobRunnerSourceIds, LooseNamesNormaliseToTheSixSlots)
{
    struct Case
    {
        const char* text;
        const char* id;
        bool known;
    };

    // Matching ignores case, spaces, hyphens and underscores, takes "plugin" for "wet", and reads
    // a bare "dry" as slot A. Unknown names still come back lowercased and without spaces, as "Foo
    // Bar" becomes "foobar". A tab is not removed, so "dry\tA" stays unknown.
    const Case cases[] = {
        { "  Dry A ", "dryA", true },  { "PLUGIN-B", "wetB", true },    { "wet_c", "wetC", true },
        { "dry", "dryA", true },       { "DRY C", "dryC", true },       { "plugin a", "wetA", true },
        { "WetA", "wetA", true },      { "dry_b", "dryB", true },       { "Dry 1", "dry1", false },
        { "Foo Bar", "foobar", false }, { "dry\tA", "dry\ta", false }, { "", "", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        EXPECT_EQ (JobRunner::normaliseSourceId (c.text), c.id);
        EXPECT_EQ (JobRunner::isKnownSourceId (c.text), c.known);
    }

    EXPECT_EQ (JobRunner::labelForSourceId ("plugin a"), "WET A");
    EXPECT_EQ (JobRunner::labelForSourceId ("dryC"), "DRY C");
    // Text that names no slot is returned exactly as given, outer spaces included, and not in its
    // normalised form.
    EXPECT_EQ (JobRunner::labelForSourceId ("Foo Bar"), "Foo Bar");
    EXPECT_EQ (JobRunner::labelForSourceId (" x "), " x ");
}

TEST (JobRunnerSourceIds, AssetsAreFoundByAnyNameOfTheirSlot)
{
    JobRunner runner;
    runner.dryB = std::make_unique<Asset>();
    runner.wetB = std::make_unique<Asset>();
    runner.renderReferenceA = std::make_unique<Asset>();

    EXPECT_EQ (runner.getAssetById ("PluginB"), runner.wetB.get());
    EXPECT_EQ (runner.getAssetById ("Dry B"), runner.dryB.get());
    // A known slot without an asset and an unknown name both give null. The render reference is
    // set here, yet its member name is not an id that reaches it.
    EXPECT_EQ (runner.getAssetById ("dryA"), nullptr);
    EXPECT_EQ (runner.getAssetById ("wetA"), nullptr);
    EXPECT_EQ (runner.getAssetById ("renderReferenceA"), nullptr);
    EXPECT_EQ (runner.getAssetById ("foo"), nullptr);
}
} // namespace
} // namespace orbantis::test
