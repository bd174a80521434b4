// Plug-in slots and chains with real plug-ins: the in-tree test effect (VST3) and Debian's
// eg-amp and nodelay (LV2). Renders, wet names, render records, chain rules and tails.
#include "JobTestSupport.h"
#include "audio_doctor/plugins/TracedEffectParameters.h"

namespace orbantis::test
{
namespace
{
using audio_doctor::tracedEffectParameters;

// A short generated sine as DRY A, and no tail unless the job asks for one.
juce::String sineJob (const juce::String& members, const juce::String& render = R"({"tailSeconds": 0})")
{
    // Joins the job from the signal, the render object and the caller's members. members is
    // written without outer braces and must not be empty, since a comma always comes before it;
    // render must be a complete JSON value.
    return R"({"generateSignal": {"type": "sine", "seconds": 0.5}, "render": )" + render + ", " + members + "}";
}

// A normalised value of one of the test effect's parameters.
double fixtureValue (int index, double plain)
{
    const auto& parameter = tracedEffectParameters[(size_t) index];
    // Linear from the parameter's range to 0 to 1, the form in which overrides are written: in a
    // range of 0 to 200, a plain 100 would give 0.5. A plain value outside the range falls outside
    // 0 to 1, which the params parser refuses.
    return (plain - parameter.minimum) / (parameter.maximum - parameter.minimum);
}

constexpr const char* kFixtureName = "Orbantis Fixture Effect";
// 0.5 s at 48000 Hz. It has to change together with the length in sineJob, because the expected
// render lengths below start from it.
constexpr int kSineSamples = 24000;

// The plain path through a slot: one entry, no chain. The render leaves a wet source, a reference
// named like the dry and a render record, while slot B stays empty.
TEST_F (JobTest, SinglePluginRendersIntoItsWetSourceAndRecordsTheRender)
{
    const auto latency = juce::String (fixtureValue (audio_doctor::kTracedEffectLatencyIndex, 100));
    const auto tail = juce::String (fixtureValue (audio_doctor::kTracedEffectTailIndex, 0.5));
    // The indices 1 and 2 in the JSON are the positions of the latency and tail parameters and
    // must match the constants used for the values above.
    auto& job = runJob (sineJob (R"("pluginA": {"path": "$FIXTURE", "params": [{"index": 1, "value": )" + latency
                                 + R"(}, {"index": 2, "value": )" + tail + "}]}"));

    ASSERT_TRUE (reachedOutputs()) << error();
    ASSERT_NE (job.wetA, nullptr);
    EXPECT_EQ (job.wetA->name, "WET A " + job.dryA->name + " -> " + kFixtureName);
    // sineJob asks for a tail of 0 s, and the tail reported by the effect counts instead: 24000 +
    // 24000 = 48000 samples.
    EXPECT_EQ (job.wetA->buffer.getNumSamples(), kSineSamples + 24000); // the effect's own 0.5 s tail
    EXPECT_TRUE (job.wetA->groupDelayUnmeasurable) << "measured against its dry; a sine carries no group delay";

    ASSERT_NE (job.renderReferenceA, nullptr);
    EXPECT_EQ (job.renderReferenceA->name, job.dryA->name);
    EXPECT_EQ (job.wetB, nullptr);
    EXPECT_EQ (job.renderReferenceB, nullptr);

    const auto& info = job.renderInfoA;
    EXPECT_TRUE (info.active);
    EXPECT_EQ (info.description.name, kFixtureName);
    EXPECT_EQ (info.description.pluginFormatName, "VST3");
    // The normalised override comes back as 100 samples, and in the next line as 0.5 s: the record
    // holds what the plug-in reports after its overrides are set.
    EXPECT_EQ (info.latencySamples, 100);
    EXPECT_DOUBLE_EQ (info.tailSeconds, 0.5);
    ASSERT_FALSE (info.inputBuses.empty());
    EXPECT_EQ (info.inputBuses[0].channels, 2);
    EXPECT_FALSE (info.editorActivationResult.requested);
    EXPECT_TRUE (info.renderInstanceEditorLifecycleObservation.empty());
    // A count of 0 marks a single plug-in; a chain counts its inserts here, even when only one of
    // them renders.
    EXPECT_EQ (info.chainCount, 0);
    EXPECT_TRUE (job.chainInsertsA.empty());
}

TEST_F (JobTest, BusRequestReachesTheRender)
{
    auto& job = runJob (sineJob (R"("pluginC": {"path": "$FIXTURE",
                                     "hostBuses": {"mainInputChannels": 1, "mainOutputChannels": 1}})"));

    ASSERT_TRUE (reachedOutputs()) << error();
    const auto& info = job.renderInfoC;
    // The stored request says what was asked for; the bus lists below show the layout of the
    // render, mono here where the effect has a stereo input without a request.
    EXPECT_TRUE (info.hostBuses.requested);
    ASSERT_FALSE (info.inputBuses.empty());
    ASSERT_FALSE (info.outputBuses.empty());
    EXPECT_EQ (info.inputBuses[0].channels, 1);
    EXPECT_EQ (info.outputBuses[0].channels, 1);
    ASSERT_NE (job.wetC, nullptr);
    EXPECT_TRUE (job.wetC->name.startsWith ("WET C "));
}

TEST_F (JobTest, Lv2GainOverrideIsRenderedAndHeldByTheCapturedState)
{
    // eg-amp's gain runs from -90 to 24 dB: -6 dB is about half the amplitude.
    const auto value = (-6.0 + 90.0) / 114.0;
    // The value is (-6 + 90) / 114, about 0.7368. The 17 decimals keep the text from rounding it
    // noticeably before the job reads it.
    auto& job = runJob (sineJob (R"("pluginA": {"path": "$EGAMP", "params": [{"name": "Gain", "value": )"
                                 + juce::String (value, 17) + "}]}"));

    ASSERT_TRUE (reachedOutputs()) << error();
    ASSERT_NE (job.wetA, nullptr);
    // Measured against the render reference, so the level of the sine drops out; -6 dB is a factor
    // of about 0.501.
    EXPECT_NEAR (rmsOf (job.wetA->buffer) / rmsOf (job.renderReferenceA->buffer), juce::Decibels::decibelsToGain (-6.0), 1.0e-3);

    // A fresh instance given the state that the preparation captured has the gain written.
    juce::String error;
    const auto& host = job.pluginA;
    // No override is passed for this instance, so the gain can only come from the captured state.
    auto instance = host.createPreparedInstance (host.loadedDescription, 48000.0, 512, error, &host.savedState);
    ASSERT_NE (instance, nullptr) << error;
    // Parameter 0 is the gain. The tolerance of 1.0e-4 in normalised units is about 0.011 dB of
    // the 114 dB range.
    EXPECT_NEAR (instance->getParameters()[0]->getValue(), value, 1.0e-4);
    // The instance is handed over by the move and must not be used afterwards.
    audio_doctor::PluginHost::disposeInstance (std::move (instance));
}

// The slot member of render filters rendering, not preparation: a plug-in that is left out is
// still loaded and has an active record.
TEST_F (JobTest, RenderSlotRendersOnlyTheSlotItNames)
{
    // The second text lists the letters of the slots that render. B has no plug-in in this job, so
    // naming it renders nothing, and "all" is no wildcard but a name that fits no slot. Neither is
    // an error. An empty name stands for no filter.
    const std::pair<const char*, const char*> cases[] = {
        { "B", "" }, { "all", "" }, { "A", "A" }, { "wet_a", "A" }, { "PluginC", "C" }, { "", "AC" },
    };

    for (const auto& [slot, rendered] : cases)
    {
        SCOPED_TRACE (slot);
        auto& job = runJob (sineJob (R"("pluginA": {"path": "$FIXTURE"}, "pluginC": {"path": "$EGAMP"})",
                                     R"({"tailSeconds": 0, "slot": ")" + juce::String (slot) + "\"}"));

        ASSERT_TRUE (reachedOutputs()) << error();
        EXPECT_EQ (job.wetA != nullptr, juce::String (rendered).contains ("A"));
        EXPECT_EQ (job.wetC != nullptr, juce::String (rendered).contains ("C"));
        EXPECT_EQ (job.wetB, nullptr);

        // Prepared either way.
        EXPECT_TRUE (job.pluginA.pluginLoaded);
        EXPECT_TRUE (job.renderInfoA.active);
        EXPECT_EQ (job.renderInfoA.latencySamples, 0);
    }
}

// The rules behind the render object, called directly with parsed JSON and without a job.
TEST (JobPluginSlots, RenderSelectionAndTailRules)
{
    const auto render = [] (const char* text) { return juce::JSON::parse (text); };

    // Case, spaces, underscores and hyphens do not count, and a slot answers to its letter, its
    // plugin key and its wet key: "Plugin-A" and "WET A" both select pluginA.
    for (const auto* slot : { "A", "a", "pluginA", "wetA", "WET A", "wet_a", "Plugin-A" })
    {
        SCOPED_TRACE (slot);
        // The joined string is a temporary that lives until the end of the full expression, so the
        // pointer from toRawUTF8 stays valid while render parses it.
        const auto request = render ((R"({"slot": ")" + juce::String (slot) + "\"}").toRawUTF8());
        EXPECT_TRUE (JobRunner::shouldRenderPluginKey ("pluginA", "wetA", request));
        EXPECT_FALSE (JobRunner::shouldRenderPluginKey ("pluginB", "wetB", request));
    }

    EXPECT_FALSE (JobRunner::shouldRenderPluginKey ("pluginA", "wetA", render (R"({"slot": "all"})")));
    EXPECT_TRUE (JobRunner::shouldRenderPluginKey ("pluginA", "wetA", render (R"({"slot": ""})")));
    // Text that is no object holds no slot to read, so even "B" does not filter pluginA out; a
    // void var behaves the same.
    EXPECT_TRUE (JobRunner::shouldRenderPluginKey ("pluginA", "wetA", render (R"("B")")));
    EXPECT_TRUE (JobRunner::shouldRenderPluginKey ("pluginA", "wetA", juce::var()));

    // The function converts but does not check: a missing or null tail and "AUTO" give 1 s, "abc"
    // gives 0, and -10 or 1e9 pass through as they are. Limits and refusals belong to the job, as
    // the next test shows.
    const std::pair<const char*, double> tails[] = {
        { R"({"tailSeconds": "AUTO"})", 1.0 }, { "{}", 1.0 },          { R"({"tailSeconds": null})", 1.0 },
        { R"({"tailSeconds": "2.5"})", 2.5 },  { R"({"tailSeconds": true})", 1.0 }, { R"({"tailSeconds": -10})", -10.0 },
        { R"({"tailSeconds": 1e9})", 1.0e9 },  { R"({"tailSeconds": "abc"})", 0.0 }, { R"("auto")", 1.0 },
    };

    for (const auto& [text, seconds] : tails)
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (JobRunner::getTailSeconds (render (text)), seconds);
    }
}

TEST_F (JobTest, TailValuesReachTheRenderUnchecked)
{
    struct Case
    {
        const char* render;
        int samples; // 0: the render fails
    };

    // Lengths are the sine plus the tail at 48000 Hz: 1 s adds 48000 samples and 2.5 s adds
    // 120000. A negative tail adds nothing, and the buffer does not get shorter than the input.
    // The last row exceeds the longest render.
    const Case cases[] = {
        { R"({"tailSeconds": "AUTO"})", kSineSamples + 48000 },
        { "{}", kSineSamples + 48000 },
        { R"({"tailSeconds": null})", kSineSamples + 48000 },
        { R"({"tailSeconds": "2.5"})", kSineSamples + 120000 },
        { R"({"tailSeconds": -10})", kSineSamples },
        { R"({"tailSeconds": 1e9})", 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.render);
        // With default parameters the effect adds no tail of its own, so the job's value decides
        // the length.
        auto& job = runJob (sineJob (R"("pluginA": {"path": "$FIXTURE"})", c.render));

        if (c.samples == 0)
        {
            // The whole text is compared, so a change in how the tail (1e+09) or the limit
            // (5592.41) is written shows up here.
            EXPECT_EQ (error(), "Render pluginA failed: Render is too long for this first Audio Doctor pass. The 0.5 s input "
                                "and render.tailSeconds 1e+09 s are longer than the longest render, 5592.41 s at 48000 Hz.");
            EXPECT_EQ (job.wetA, nullptr);
            continue;
        }

        ASSERT_TRUE (reachedOutputs()) << error();
        ASSERT_NE (job.wetA, nullptr);
        EXPECT_EQ (job.wetA->buffer.getNumSamples(), c.samples);
    }

    // Text other than "auto" or a number, and flags, are no tail: refused before anything is loaded.
    for (const auto* render : { R"({"tailSeconds": "long"})", R"({"tailSeconds": true})" })
    {
        SCOPED_TRACE (render);
        // getTailSeconds alone would read true as 1.0, so the refusal has to come from an earlier
        // check on the job.
        auto& job = runJob (sineJob (R"("pluginA": {"path": "$FIXTURE"})", render));
        EXPECT_TRUE (error().startsWith ("render.tailSeconds must be a number or \"auto\"; it is ")) << error();
        // No dry source exists either, so the job stopped before it had its signal.
        EXPECT_EQ (job.dryA, nullptr);
    }
}
// Slot A has both a single entry and a chain, and the chain wins. Three inserts are prepared and
// two rendered; the slot's record then describes the chain as a whole, while each insert keeps its
// own.
TEST_F (JobTest, AChainRendersItsActiveInsertsInOrderUnderOneSummary)
{
    const auto gain = juce::String (fixtureValue (audio_doctor::kTracedEffectGainIndex, 0.5));
    const auto latency = juce::String (fixtureValue (audio_doctor::kTracedEffectLatencyIndex, 64));
    auto& job = runJob (sineJob (R"("pluginA": {"path": "$EGAMP"},
        "pluginChainA": [{"path": "$FIXTURE", "params": [{"index": 0, "value": )" + gain + R"(}, {"index": 1, "value": )"
                                 + latency + R"(}]},
                         {"path": "$EGAMP", "bypassed": true, "params": [{"name": "Gain", "value": 0}]},
                         {"path": "$NODELAY", "pluginIdentifier": "$NODELAY_URI"}])"));

    ASSERT_TRUE (reachedOutputs()) << error();
    ASSERT_NE (job.wetA, nullptr);
    // The label counts the rendered inserts, so three entries with one bypassed give MIX2, not
    // MIX3.
    EXPECT_EQ (job.wetA->name, "WET A MIX2");
    ASSERT_NE (job.renderReferenceA, nullptr);

    // The fixture halves the input; the bypassed amplifier would have silenced it.
    EXPECT_NEAR (rmsOf (job.wetA->buffer) / rmsOf (job.renderReferenceA->buffer), 0.5, 5.0e-3);

    const auto& summary = job.renderInfoA;
    EXPECT_TRUE (summary.active);
    EXPECT_TRUE (summary.chainRender);
    EXPECT_EQ (summary.chainCount, 3);
    EXPECT_EQ (summary.activeChainCount, 2);
    EXPECT_EQ (summary.chainLabel, "MIX2");
    EXPECT_EQ (summary.description.name, "MIX2");
    EXPECT_EQ (summary.description.pluginFormatName, "FX Chain");
    EXPECT_EQ (summary.description.manufacturerName, "ORBANTIS");
    EXPECT_EQ (summary.latencySamples, 64 + job.chainInsertsA[2].info.latencySamples);
    // The summary stands for no single plug-in, so its state flag and bus lists stay unset; the
    // buses are in the records of the rendered inserts.
    EXPECT_FALSE (summary.stateLoaded);
    EXPECT_TRUE (summary.inputBuses.empty());

    ASSERT_EQ (job.chainInsertsA.size(), 3u);
    const bool active[] = { true, false, true };

    for (size_t i = 0; i < 3; ++i)
    {
        const auto& insert = job.chainInsertsA[i];
        SCOPED_TRACE (i);
        // Positions count bypassed inserts too, so the third entry keeps index 2.
        EXPECT_EQ (insert.index, (int) i);
        EXPECT_EQ (insert.info.insertIndex, (int) i);
        EXPECT_EQ (insert.bypassed, ! active[i]);
        EXPECT_EQ (insert.info.bypassed, ! active[i]);
        EXPECT_TRUE (insert.info.active); // prepared; only the rendered ones have buses
        EXPECT_EQ (insert.info.inputBuses.empty(), ! active[i]);
        EXPECT_NE (insert.host, nullptr);
        EXPECT_FALSE (insert.state.isEmpty());
    }

    EXPECT_EQ (job.chainInsertsA[0].info.latencySamples, 64);
    EXPECT_EQ (job.chainInsertsA[0].overrides.size(), 2u);

    // The slot's own host is not used on the chain path.
    EXPECT_FALSE (job.pluginA.pluginLoaded);
}

// Tails of inserts do not add up. The chain takes the longest, once: four inserts at 0.5 s give
// 24000 + 24000 = 48000 samples, where a sum would give 120000.
TEST_F (JobTest, AChainRendersOneTailTheLongestOfItsInserts)
{
    const auto latency = juce::String (fixtureValue (audio_doctor::kTracedEffectLatencyIndex, 64));
    const auto oneSecond = juce::String (fixtureValue (audio_doctor::kTracedEffectTailIndex, 1.0));
    const juce::String plain = R"({"path": "$FIXTURE"})";
    const auto delayed = R"({"path": "$FIXTURE", "params": [{"index": 1, "value": )" + latency + "}]}";
    const auto longTail = R"({"path": "$FIXTURE", "params": [{"index": 2, "value": )" + oneSecond + "}]}";

    struct Case
    {
        const char* name;
        juce::StringArray inserts;
        double tailSeconds; // the chain's
    };

    // The job asks for 0.5 s; an insert that reports a tail of its own renders that instead.
    const Case cases[] = {
        { "four inserts", { plain, plain, plain, plain }, 0.5 },
        { "one of them with latency", { plain, delayed, plain, plain }, 0.5 },
        { "one of them with a longer tail", { plain, longTail, plain, plain }, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& job = runJob (sineJob (R"("pluginChainA": [)" + c.inserts.joinIntoString (", ") + "]", R"({"tailSeconds": 0.5})"));
        ASSERT_TRUE (reachedOutputs()) << error();
        ASSERT_NE (job.wetA, nullptr);
        ASSERT_NE (job.renderReferenceA, nullptr);

        // A tail of 1.0 s gives 24000 + 48000 = 72000 samples; the other rows give 48000.
        EXPECT_EQ (job.wetA->buffer.getNumSamples(), kSineSamples + (int) (c.tailSeconds * 48000));
        EXPECT_DOUBLE_EQ (job.renderInfoA.tailSeconds, c.tailSeconds);

        // At unity gain and aligned for latency, the chain gives back the dry, then silence.
        const auto& dry = job.renderReferenceA->buffer;
        // Collects the largest difference over the whole wet length. Beyond the sine the expected
        // value is 0, which also keeps the dry from being read past its 24000 samples.
        float largest = 0.0f;

        for (int channel = 0; channel < dry.getNumChannels(); ++channel)
            for (int i = 0; i < job.wetA->buffer.getNumSamples(); ++i)
                largest = juce::jmax (largest, std::abs (job.wetA->buffer.getSample (channel, i)
                                                         - (i < kSineSamples ? dry.getSample (channel, i) : 0.0f)));

        // The limit leaves room for little more than float rounding, so the 64 samples of latency
        // in the second row must be taken out exactly.
        EXPECT_LT (largest, 1.0e-6f);
    }
}

// Separate runs, each for one rule; the checks after a run belong to that run.
TEST_F (JobTest, ChainRules)
{
    // Every insert bypassed, by any of the three keys.
    runJob (sineJob (R"("pluginChainA": [{"path": "$EGAMP", "bypass": true}, {"path": "$EGAMP", "disabled": 1},
                                         {"path": "$EGAMP", "bypassed": true}])"));
    // A chain with nothing to render is an error, unlike a chain with an empty list, which further
    // down is treated as absent.
    EXPECT_EQ (error(), "Render pluginA failed: every chain insert is bypassed.");

    // One rendered insert keeps its own description and name; bypass wins over the other two keys.
    auto& single = runJob (sineJob (R"("pluginChainB": {"plugins": [{"path": "$EGAMP", "bypass": true, "disabled": false},
                                                                  {"path": "$FIXTURE", "bypass": false, "bypassed": true}]})"));
    // The first insert is out because bypass is true although disabled is false, and the second is
    // in because bypass is false although bypassed is true. So one of two renders.
    ASSERT_TRUE (reachedOutputs()) << error();
    ASSERT_NE (single.wetB, nullptr);
    EXPECT_EQ (single.wetB->name, juce::String ("WET B ") + kFixtureName);
    EXPECT_EQ (single.renderInfoB.chainLabel, kFixtureName);
    // The flag needs more than one rendered insert; that the entry came from a chain shows only in
    // the counts, 2 and 1.
    EXPECT_FALSE (single.renderInfoB.chainRender);
    EXPECT_EQ (single.renderInfoB.description.pluginFormatName, "VST3");
    EXPECT_EQ (single.renderInfoB.chainCount, 2);
    EXPECT_EQ (single.renderInfoB.activeChainCount, 1);

    // Ten positions at most: a longer chain is refused with its length, not cut.
    juce::StringArray ten;
    // Nine empty entries and a real one at the end: each takes a position, but only the one with a
    // path becomes an insert, at index 9.
    for (int i = 0; i < 10; ++i)
        ten.add (i == 9 ? R"({"path": "$EGAMP"})" : "{}");

    auto& tenth = runJob (sineJob (R"("pluginChainC": [)" + ten.joinIntoString (", ") + "]"));
    ASSERT_TRUE (reachedOutputs()) << error();
    ASSERT_EQ (tenth.chainInsertsC.size(), 1u);
    ASSERT_NE (tenth.wetC, nullptr);
    EXPECT_EQ (tenth.chainInsertsC[0].index, 9);
    EXPECT_EQ (tenth.wetC->name, "WET C Simple Amplifier");

    // Eleven entries are refused although nine of them are empty: the limit applies to the length
    // of the list, not to the inserts with a path.
    auto& eleven = runJob (sineJob (R"("pluginChainC": [)" + ten.joinIntoString (", ") + R"(, {"path": "$FIXTURE"}])"));
    EXPECT_EQ (status(), "error");
    EXPECT_EQ (error(), "pluginC chain has 11 inserts; at most 10 are allowed.");
    EXPECT_TRUE (eleven.chainInsertsC.empty());
    EXPECT_EQ (eleven.wetC, nullptr);

    // An entry without a path still counts as a position: the entry after it is the third insert.
    auto& numbered = runJob (sineJob (R"("pluginChainA": [{"path": "$EGAMP"}, {}, {"path": "$TEMP/missing.lv2"}])"));
    // The key in the error counts from 1, so insert3 is the entry at index 2.
    EXPECT_EQ (error(), expand ("Load pluginA.insert3 failed: The plug-in package is missing. $TEMP/missing.lv2: no such folder."));
    EXPECT_EQ (numbered.chainInsertsA.size(), 1u); // kept from before the failure

    // An empty inserts list wins over a filled plugins list: no chain, so the single entry renders.
    auto& fallback = runJob (sineJob (R"("pluginA": {"path": "$FIXTURE"},
                                         "pluginChainA": {"inserts": [], "plugins": [{"path": "$EGAMP"}]})"));
    ASSERT_TRUE (reachedOutputs()) << error();
    EXPECT_TRUE (fallback.chainInsertsA.empty());
    ASSERT_NE (fallback.wetA, nullptr);
    // The arrow form of the name comes from the single path; a chain would put only its label
    // after "WET A".
    EXPECT_EQ (fallback.wetA->name, "WET A " + fallback.dryA->name + " -> " + kFixtureName);

    // A chain object that is itself one entry.
    auto& oneSpec = runJob (sineJob (R"("pluginChains": {"b": {"plugin_id_or_path": "$EGAMP"}})"));
    // Inside pluginChains a lower-case letter is enough to name the slot, and a lone entry becomes
    // a chain of one.
    ASSERT_TRUE (reachedOutputs()) << error();
    EXPECT_EQ (oneSpec.chainInsertsB.size(), 1u);
}

TEST_F (JobTest, ChainsFromEveryPlaceAddUpInOrder)
{
    // One slot can get inserts from several keys, which add up instead of replacing each other.
    // Inside pluginChains, a, A and pluginChainA all mean slot A. The top-level chain comes first,
    // then these three as listed, and the indices run on from 0 to 3.
    auto& job = runJob (sineJob (R"("pluginChainA": [{"path": "$FIXTURE"}],
        "pluginChains": {"a": [{"path": "$EGAMP", "bypass": true}],
                         "A": {"inserts": [{"path": "$NODELAY", "pluginIdentifier": "$NODELAY_URI", "bypass": true}]},
                         "pluginChainA": [{"path": "$EGAMP"}],
                         "pluginChainB": {"inserts": []}})"));

    ASSERT_TRUE (reachedOutputs()) << error();
    ASSERT_EQ (job.chainInsertsA.size(), 4u);
    const char* names[] = { kFixtureName, "Simple Amplifier", "No Delay Line", "Simple Amplifier" };

    for (size_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ (job.chainInsertsA[i].info.description.name, names[i]) << i;
        EXPECT_EQ (job.chainInsertsA[i].index, (int) i);
    }

    // This insert is bypassed, and its host has the plug-in loaded all the same.
    EXPECT_EQ (job.chainInsertsA[1].host->loadedDescription.name, "Simple Amplifier");
    EXPECT_EQ (job.renderInfoA.chainCount, 4);
    // The fixture and the last amplifier render; the two inserts between them are bypassed.
    EXPECT_EQ (job.renderInfoA.activeChainCount, 2);
    EXPECT_TRUE (job.chainInsertsB.empty());
    EXPECT_EQ (job.wetB, nullptr);
}

// A slot without a path is no error. pluginA is null and counts as absent, without a message; B
// and C are objects without a path, and each adds a note to the response message, where an
// identifier alone does not help.
TEST_F (JobTest, SlotsWithoutASpecOrPathStayEmpty)
{
    auto& job = runJob (sineJob (R"("pluginA": null, "pluginB": {"pluginIdentifier": "x"}, "pluginC": {})"));

    ASSERT_TRUE (reachedOutputs()) << error();
    EXPECT_EQ (response["message"].toString(), "pluginB names no plug-in (no path); nothing rendered for it; "
                                               "pluginC names no plug-in (no path); nothing rendered for it");
    EXPECT_EQ (job.wetA, nullptr);
    EXPECT_EQ (job.wetB, nullptr);
    EXPECT_EQ (job.wetC, nullptr);
    EXPECT_FALSE (job.renderInfoA.active);
    EXPECT_FALSE (job.pluginB.pluginLoaded);
}
} // namespace
} // namespace orbantis::test
