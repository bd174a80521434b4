// Parameter listings, changed-parameter rows and the resolution of overrides.
#include "PluginHostTestSupport.h"
#include "audio_doctor/plugins/TracedEffectParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orbantis::test
{
namespace
{
using audio_doctor::PluginParameterOverride;
using audio_doctor::PluginParameterReplayRecord;
using Spec = TestPluginInstance::ParameterSpec;

// Two digits are a minimum, not a fixed width: 7 is padded to param_07, while 100 keeps its three
// digits.
TEST (PluginHostParameters, FallbackIdsHaveAtLeastTwoDigits)
{
    const std::vector<std::pair<int, const char*>> cases { { 0, "param_00" }, { 7, "param_07" }, { 12, "param_12" },
                                                           { 100, "param_100" } };

    for (const auto& [index, expected] : cases)
        EXPECT_EQ (PluginHost::makeParameterFallbackId (index), expected);
}

TEST (PluginHostParameters, HostedFixtureParametersListUnderFallbackIdsWithTheirNames)
{
    PluginHost host;
    juce::String error;
    const auto instance = host.createPreparedInstance (describeFixture(), 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    const auto rows = PluginHost::listParametersForInstance (*instance);
    ASSERT_EQ (rows.size(), 17u);

    // Covers the traced parameters at 0 to 15, whose names come from the shared table; the Bypass
    // at 16 is not in this loop and is checked after it.
    for (int i = 0; i < 16; ++i)
    {
        EXPECT_EQ (rows[(size_t) i].index, i);
        EXPECT_EQ (rows[(size_t) i].id, PluginHost::makeParameterFallbackId (i));
        EXPECT_EQ (rows[(size_t) i].name, juce::String (audio_doctor::tracedEffectParameters[(size_t) i].name.data()));
        EXPECT_FALSE (rows[(size_t) i].nameUnavailable);
        EXPECT_TRUE (rows[(size_t) i].displayValue.isNotEmpty());
        EXPECT_EQ (rows[(size_t) i].displayValue, rows[(size_t) i].valueText);
    }

    EXPECT_EQ (rows[16].id, "param_16");
    EXPECT_EQ (rows[16].name, "Bypass");
    EXPECT_FLOAT_EQ (rows[0].normalizedValue, 0.25f); // gain 1 of 0..4
    EXPECT_FLOAT_EQ (rows[0].defaultValue, 0.25f);
}

TEST (PluginHostParameters, OwnIdsAreKeptAndEmptyNamesFallBack)
{
    // The third name is only spaces and has to count as missing, just like the empty one.
    TestPluginInstance instance ({ { "gain", "Gain" }, { "", "" }, { "", "   " } });
    const auto rows = PluginHost::listParametersForInstance (instance);

    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (rows[0].id, "gain");
    EXPECT_EQ (rows[1].id, "param_01");
    EXPECT_EQ (rows[1].name, "param_01");
    EXPECT_TRUE (rows[1].nameUnavailable);
    EXPECT_EQ (rows[2].name, "param_02");
    EXPECT_TRUE (rows[2].nameUnavailable);
    EXPECT_EQ (rows[1].valueText, "0.0%"); // no text of its own: the normalised value as a percentage
}

// Each case sets one parameter's value directly and asks for the snapshot by hand, then looks at
// whether a row was made.
TEST (PluginHostParameters, ChangedRowsStartAtAQuarterPercentFromTheDefault)
{
    struct Case
    {
        float defaultValue;
        float value;
        bool listed;
    };

    // The limit itself is listed: 0.0025 away from 0 gives a row, 0.0024 does not. Around 0.5 the
    // values 0.4976 and 0.4974 are 0.0024 and 0.0026 below the default, so the distance counts in
    // both directions. A NaN is listed although any ordered comparison with it is false, so a
    // plain "distance >= limit" would lose it.
    const std::vector<Case> cases {
        { 0.0f, 0.0024f, false }, { 0.0f, 0.0025f, true }, { 0.5f, 0.4976f, false },
        { 0.5f, 0.4974f, true },  { 0.2f, 0.9f, true },    { 0.0f, std::numeric_limits<float>::quiet_NaN(), true },
    };

    for (const auto& c : cases)
    {
        PluginHost host;
        auto instance = std::make_unique<TestPluginInstance> (std::vector<Spec> { { "", "", c.defaultValue } });
        instance->getParameters()[0]->setValue (c.value);
        // The host takes ownership, and the snapshot reads this editable instance; it has to be in
        // place before the refresh.
        host.editableInstance = std::move (instance);
        host.refreshChangedParameterSnapshot();

        ASSERT_EQ (host.changedParameterRows.size(), c.listed ? 1u : 0u) << c.defaultValue << " -> " << c.value;

        if (c.listed)
        {
            // Changed rows show their names in capitals, the fallback included: param_00 becomes
            // PARAM_00, while the full listing keeps the small letters.
            EXPECT_EQ (host.changedParameterRows[0].name, "PARAM_00");
            EXPECT_TRUE (host.changedParameterRows[0].nameUnavailable);
        }
    }
}

TEST (PluginHostParameters, ChangedRowsKeepTheirOldRowsWithoutAnInstance)
{
    PluginHost host;
    // A blank row as a marker: without an editable instance the refresh has to leave the list
    // alone, not clear it.
    host.changedParameterRows.push_back ({});
    host.refreshChangedParameterSnapshot();
    EXPECT_EQ (host.changedParameterRows.size(), 1u);
}

// Builds an override from plain values: an empty text or a negative index means that selector is
// not given. A text of spaces still counts as given, which is how the "id is empty" case gets past
// the check for a selector. Order and value are passed on unchecked.
PluginParameterOverride makeOverride (int order, const juce::String& id, const juce::String& name, int index, double value)
{
    PluginParameterOverride request;
    request.arrayOrder = order;
    request.hasId = id.isNotEmpty();
    request.id = id;
    request.hasName = name.isNotEmpty();
    request.name = name;
    request.hasIndex = index >= 0;
    request.index = index;
    request.normalizedValue = value;
    return request;
}

// Each case resolves against the same instance, which resolving leaves unchanged for the next one.
TEST (PluginHostParameters, OverridesResolveOrFailWithTheirTexts)
{
    // 0 "gain"/Gain, 1 Mix, 2 mix (same name ignoring case), 3-6 unnamed without IDs.
    TestPluginInstance instance ({ { "gain", "Gain" }, { "", "Mix" }, { "", "mix" }, { "", "" }, { "", "" }, { "", "" }, { "", "" } });
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto infinity = std::numeric_limits<double>::infinity();

    struct Case
    {
        const char* what;
        std::vector<PluginParameterOverride> overrides;
        juce::String error;                  // empty: resolves
        std::vector<int> resolved;
    };

    // IDs and names match without regard to case or outer spaces, so " GAIN " finds "gain", but "
    // MIX " finds both 1 and 2 and is refused. All selectors given must name one parameter: id
    // "gain" is 0, so index 1 beside it conflicts. Two overrides may not share a target, even by
    // different selectors, as with the name Gain and index 0. The seven parameters end at 6, so
    // index 7 is the first out of range. The order must equal the place in the list, so 1 in first
    // place is invalid.
    const std::vector<Case> cases {
        { "id, name and index agree", { makeOverride (0, " GAIN ", "gain", 0, 0.5) }, {}, { 0 } },
        { "fallback id", { makeOverride (0, "param_05", {}, -1, 0.5) }, {}, { 5 } },
        { "values 0 and 1", { makeOverride (0, {}, {}, 3, 0.0), makeOverride (1, {}, {}, 4, 1.0) }, {}, { 3, 4 } },
        { "conflict", { makeOverride (0, "gain", {}, 1, 0.5) }, "Parameter override selectors conflict at array index 0.", {} },
        { "duplicate", { makeOverride (0, {}, "Gain", -1, 0.5), makeOverride (1, {}, {}, 0, 0.5) },
          "Parameter override resolves to a duplicate target at array index 1.", {} },
        { "ambiguous name", { makeOverride (0, {}, " MIX ", -1, 0.5) }, "Parameter override name did not resolve uniquely: MIX", {} },
        { "unknown id", { makeOverride (0, "level", {}, -1, 0.5) }, "Parameter override id did not resolve uniquely: level", {} },
        { "empty id", { makeOverride (0, "  ", {}, -1, 0.5) }, "Parameter override id is empty.", {} },
        { "above 1", { makeOverride (0, {}, {}, 0, 1.0000001) }, "Parameter override value is non-finite or outside [0, 1] at array index 0.", {} },
        { "negative", { makeOverride (0, {}, {}, 0, -0.1) }, "Parameter override value is non-finite or outside [0, 1] at array index 0.", {} },
        { "infinite", { makeOverride (0, {}, {}, 0, infinity) }, "Parameter override value is non-finite or outside [0, 1] at array index 0.", {} },
        { "not a number", { makeOverride (0, {}, {}, 0, nan) }, "Parameter override value is non-finite or outside [0, 1] at array index 0.", {} },
        { "index out of range", { makeOverride (0, {}, {}, 7, 0.5) }, "Parameter override index is out of range at array index 0.", {} },
        { "order", { makeOverride (1, {}, {}, 0, 0.5) }, "Parameter override selector/order is invalid at array index 0.", {} },
        { "no selector", { makeOverride (0, {}, {}, -1, 0.5) }, "Parameter override selector/order is invalid at array index 0.", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Fresh for each case, so neither records nor an error text of the case before can pass
        // for this one's.
        std::vector<PluginParameterReplayRecord> records;
        juce::String error;
        const auto resolved = PluginHost::resolveParameterOverrides (instance, c.overrides, records, error);

        EXPECT_EQ (resolved, c.error.isEmpty());
        EXPECT_EQ (error, c.error);

        // A refused case may leave records behind, so they are compared only where the overrides
        // resolved.
        if (! resolved)
            continue;

        ASSERT_EQ (records.size(), c.resolved.size());

        for (size_t i = 0; i < records.size(); ++i)
        {
            EXPECT_EQ (records[i].resolvedIndex, c.resolved[i]);
            // Resolving only finds the targets; the flag stays false until the records are
            // applied.
            EXPECT_FALSE (records[i].replaySucceeded);
        }
    }
}

TEST (PluginHostParameters, ResolvedRecordsCarryIdsAndNamesAndAreMarkedWhenApplied)
{
    // The spaces around the first name are dropped in the record, and the second parameter has
    // neither ID nor name, so its record carries the fallback for both.
    TestPluginInstance instance ({ { "gain", "  Gain  " }, { "", "" } });
    std::vector<PluginParameterReplayRecord> records;
    juce::String error;

    ASSERT_TRUE (PluginHost::resolveParameterOverrides (
        instance, { makeOverride (0, "gain", {}, -1, 0.75), makeOverride (1, {}, {}, 1, 0.25) }, records, error));
    EXPECT_EQ (records[0].resolvedId, "gain");
    EXPECT_EQ (records[0].resolvedName, "Gain");
    EXPECT_EQ (records[1].resolvedId, "param_01");
    EXPECT_EQ (records[1].resolvedName, "param_01");
    EXPECT_EQ (records[0].id, "gain"); // the request's own fields come along

    // Works on the instance the records were resolved against, as they point to its parameters by
    // index. It sets the values and marks the records in place.
    PluginHost::applyResolvedParameterOverrides (instance, records);
    EXPECT_TRUE (records[0].replaySucceeded && records[1].replaySucceeded);
    EXPECT_FLOAT_EQ (instance.getParameters()[0]->getValue(), 0.75f);
    EXPECT_FLOAT_EQ (instance.getParameters()[1]->getValue(), 0.25f);
}

// The second override aims at index 0 again and fails as a duplicate, after the first has already
// been recorded.
TEST (PluginHostParameters, TheFirstFailureKeepsTheRecordsBeforeIt)
{
    TestPluginInstance instance (std::vector<Spec> { { "gain", "Gain" } });
    std::vector<PluginParameterReplayRecord> records;
    juce::String error;

    EXPECT_FALSE (PluginHost::resolveParameterOverrides (
        instance, { makeOverride (0, {}, {}, 0, 0.5), makeOverride (1, {}, {}, 0, 0.5) }, records, error));
    // A failed call leaves a partial list, so a caller has to look at the returned value before it
    // applies any record.
    EXPECT_EQ (records.size(), 1u);
}
// SWH's Butterworth low-pass gives its cutoff's range in fractions of the sample rate
// (0.0001 .. 0.45, default 0.112575): an instance reads them in Hz at the rate it runs at.
TEST (PluginHostParameters, SampleRateRangesAreReadInHertzAtTheInstancesRate)
{
    const auto description = describeInstalledLv2 (juce::File ("/usr/lib/lv2/butterworth-swh.lv2"),
                                                   "http://plugin.org.uk/swh-plugins/buttlow_iir");
    // Stops here if the description names no file, before any instance is tried with it.
    ASSERT_TRUE (description.fileOrIdentifier.isNotEmpty());

    // Two rates show that the range follows the rate: the upper end is 0.45 * 44100 = 19845 Hz at
    // the first and 0.45 * 96000 = 43200 Hz at the second.
    for (const auto sampleRate : { 44100.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        PluginHost host;
        juce::String error;
        // A new instance for each rate, since the range is read for the rate the instance is
        // created with.
        const auto instance = host.createPreparedInstance (description, sampleRate, 512, error);
        ASSERT_NE (instance, nullptr) << error;

        juce::AudioProcessorParameter* cutoff = nullptr;

        for (auto* parameter : instance->getParameters())
            if (parameter->getName (256).startsWith ("Cutoff"))
                cutoff = parameter;

        ASSERT_NE (cutoff, nullptr);
        // Reads the parameter's own text for a normalised value back as a number; only the leading
        // number is parsed, so a unit after it does no harm.
        const auto hertz = [cutoff] (float normalised) { return cutoff->getText (normalised, 64).getDoubleValue(); };
        // The low end is small, 4.41 Hz at 44100, so it gets a much tighter tolerance than the 1
        // Hz allowed for the others.
        EXPECT_NEAR (hertz (0.0f), 0.0001 * sampleRate, 0.01);
        EXPECT_NEAR (hertz (1.0f), 0.45 * sampleRate, 1.0);
        // At 96000 the default is 0.112575 * 96000 = 10807.2 Hz. The current value is checked as
        // well as the default, because a new instance has to start at the converted default and
        // not merely report it.
        EXPECT_NEAR (hertz (cutoff->getDefaultValue()), 0.112575 * sampleRate, 1.0);
        EXPECT_NEAR (hertz (cutoff->getValue()), 0.112575 * sampleRate, 1.0);
    }

    // The resonance is no fraction of the rate and stays as it is.
    PluginHost host;
    juce::String error;
    const auto instance = host.createPreparedInstance (description, 96000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;

    for (auto* parameter : instance->getParameters())
    {
        if (parameter->getName (256) == "Resonance")
        {
            // The upper end is 1.41 at any rate; multiplied by 96000 like the cutoff it would read
            // 135360.
            EXPECT_NEAR (parameter->getText (1.0f, 64).getDoubleValue(), 1.41, 1.0e-4);
        }
    }
}

} // namespace
} // namespace orbantis::test
