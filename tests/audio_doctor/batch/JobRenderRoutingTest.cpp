// Render routing: which dry sources feed a wet slot, and the plain copy or equal-gain mix
// that a slot renders from.
#include "JobTestSupport.h"
#include "audio_doctor/engine/TestSignals.h"

namespace orbantis::test
{
namespace
{
// Three generated dry sources of different lengths and the job's routing keys.
juce::String routedJob (const juce::String& routingMembers, const juce::String& dryBRate = "48000")
{
    // dryBRate goes in as a bare number, so "48000.5" reaches the job as a fractional rate. At 48
    // kHz the sources have 48000, 24000 and 12000 samples. The comma is added only with routing
    // members, as a stray one would break the JSON.
    return R"({"sources": {"dryA": {"signal": {"type": "sine", "seconds": 1}},
                           "dryB": {"signal": {"type": "white_noise", "seconds": 0.5, "sampleRate": )"
         + dryBRate + R"(}},
                           "dryC": {"signal": {"type": "pink_noise", "seconds": 0.25}}})"
         + (routingMembers.isEmpty() ? "" : ", " + routingMembers) + "}";
}

// Tests stop at the input of a render: they ask the job for routed ids or for the input asset
// itself, so no plug-in is needed except in the last one.
class JobRenderRoutingTest : public JobTest
{
protected:
    JobRunner& loadSources (const juce::String& text)
    {
        auto& job = openJob (text);
        // The input asset is built from the loaded dry buffers, so loading has to come before
        // inputFor.
        EXPECT_TRUE (job.loadDry()) << phaseError();
        return job;
    }

    std::unique_ptr<Asset> inputFor (JobRunner& job, const juce::String& wetId, juce::String& error)
    {
        std::unique_ptr<Asset> input;
        const auto made = job.makeRenderInputAsset (wetId, input, error);
        // A successful call must hand over an asset and a refused one must leave the pointer null,
        // so tests can judge the result by the pointer.
        EXPECT_EQ (made, input != nullptr);
        return input;
    }
};

TEST_F (JobRenderRoutingTest, RoutedIdsFollowTheModeAndIgnoreWhatIsNotADrySource)
{
    struct Case
    {
        const char* routing;
        const char* wetId;
        // The expected ids in routing order, joined with "+".
        const char* ids;
        bool mixing;
    };

    // Without routing a slot falls back to dryA. Ids are matched regardless of case, blanks,
    // hyphens and underscores, and a repeated source counts once: "dryB" and "drY-b" give one
    // dryB. A one-to-one or controlled mode keeps only the first input. A mode inside
    // renderRouting outranks the one beside it, and "input" is appended after "inputs".
    const Case cases[] = {
        { "", "wetB", "dryA", true },
        { R"("renderRouting": {"wetB": {"inputs": ["dryB", "DRY C"]}})", "wetB", "dryB+dryC", true },
        { R"("renderRouting": {"mode": "controlled", "wetB": {"inputs": ["dryB", "dryC"]}})", "wetB", "dryB", false },
        { R"("renderRouting": {"routingMode": " One-To-One ", "wetA": {"inputs": ["dryB", "dryC"]}}, "routingMode": "mix")",
          "wetA", "dryB", false },
        { R"("routingMode": "one_to_one", "renderRouting": {"wetA": {"inputs": ["dryB", "dryC"]}})", "wetA", "dryB", false },
        // Blanks are read as "_"; an empty text names no mode, so the next place decides.
        { R"("renderRouting": {"mode": "One To One", "wetA": {"inputs": ["dryB", "dryC"]}})", "wetA", "dryB", false },
        { R"("renderRouting": {"mode": " ", "routingMode": "Controlled", "wetA": {"inputs": ["dryB", "dryC"]}})", "wetA", "dryB",
          false },
        { R"("renderRouting": {"mode": "", "wetA": {"inputs": ["dryB", "dryC"]}})", "wetA", "dryB+dryC", true },
        { R"("renderRouting": {"wetA": {"inputs": ["dryB", "drY-b"]}})", "wetA", "dryB", true },
        { R"("renderRouting": {"wetA": {"inputs": ["dryA"], "input": "dryC"}})", "wetA", "dryA+dryC", true },
        { R"("renderRouting": {"wetA": {"inputs": ["dry", "", "DRY_C"]}})", "wetA", "dryA+dryC", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.routing);
        // Ids and mode follow from the job's text alone, so no source is loaded here.
        auto& job = openJob (routedJob (c.routing));
        EXPECT_EQ (job.getRenderInputIds (c.wetId).joinIntoString ("+"), c.ids);
        EXPECT_EQ (job.allowsMixedRenderInputs(), c.mixing);
    }
}

TEST_F (JobRenderRoutingTest, OneUsedSourceIsCopiedAndSeveralAreAveraged)
{
    auto& job = loadSources (routedJob (R"("renderRouting": {"wetB": {"inputs": ["dryB", "dryC"]}})"));
    juce::String error;

    // wetA has no routing of its own in this job and so takes dryA. The copy brings the source's
    // name and its spectrum along with the audio.
    const auto copy = inputFor (job, "wetA", error);
    ASSERT_NE (copy, nullptr) << error;
    EXPECT_EQ (copy->name, job.dryA->name);
    EXPECT_EQ (copy->buffer.getNumSamples(), job.dryA->buffer.getNumSamples());
    EXPECT_EQ (copy->spectrum.size(), job.dryA->spectrum.size());

    const auto mix = inputFor (job, "wetB", error);
    ASSERT_NE (mix, nullptr) << error;
    EXPECT_EQ (mix->name, "WET B mixed input dryB+dryC");
    EXPECT_EQ (mix->sourcePath, "mixed:dryB+dryC");
    EXPECT_EQ (mix->sampleRate, 48000.0);
    ASSERT_EQ (mix->buffer.getNumChannels(), 2);
    ASSERT_EQ (mix->buffer.getNumSamples(), 24000); // the longer of the two
    EXPECT_FALSE (mix->spectrum.empty());

    const auto& b = job.dryB->buffer;
    const auto& c = job.dryC->buffer;

    // The indices sit on both sides of the end of dryC: 11999 is its last sample and 12000 the
    // first beyond it. From there on dryB continues at half level, because the gain is fixed by
    // the number of sources and not by how many still sound.
    for (const int i : { 0, 11999, 12000, 23999 })
        for (int channel = 0; channel < 2; ++channel)
            EXPECT_FLOAT_EQ (mix->buffer.getSample (channel, i),
                             0.5f * b.getSample (channel, i) + (i < c.getNumSamples() ? 0.5f * c.getSample (channel, i) : 0.0f))
                << i;
}

TEST_F (JobRenderRoutingTest, MonoSourcesAreDuplicatedAndSilentOnesAddNothing)
{
    auto& job = loadSources (R"({"sources": {"dryA": {"signal": {"seconds": 0.1}}, "dryB": {"signal": {"seconds": 0.05}}},
                                 "renderRouting": {"wetA": {"inputs": ["dryA", "dryB"]}}})");
    // One channel replaces the loaded audio at the same length, 0.1 s at 48 kHz, so that the mix
    // has to fill its second channel from the first.
    job.dryA->buffer = makeSine (1, 4800, 1000.0, 48000.0, 0.5f);
    job.dryB->buffer.clear(); // flagged as silent

    juce::String error;
    const auto mix = inputFor (job, "wetA", error);
    ASSERT_NE (mix, nullptr) << error;
    ASSERT_EQ (mix->buffer.getNumSamples(), 4800);

    // dryB ends at 2400 samples, so 3 and 100 lie within both sources and 4799 only within dryA.
    for (const int i : { 3, 100, 4799 })
    {
        // The silent source still counts in the average: dryA comes through at 0.5, not at full
        // level.
        EXPECT_FLOAT_EQ (mix->buffer.getSample (0, i), 0.5f * job.dryA->buffer.getSample (0, i));
        EXPECT_FLOAT_EQ (mix->buffer.getSample (1, i), mix->buffer.getSample (0, i));
    }
}

TEST_F (JobRenderRoutingTest, MissingSourcesAndMismatchedRatesAreRefused)
{
    juce::String error;

    auto& onlyA = loadSources (R"({"generateSignal": {}, "renderRouting": {"wetB": {"inputs": ["dryB"]},
                                                                            "wetC": {"inputs": ["dryA", "dryB"]}}})");
    // A routed source that does not exist is not replaced by dryA; that fallback is for slots
    // without routing.
    EXPECT_EQ (inputFor (onlyA, "wetB", error), nullptr);
    EXPECT_EQ (error, "No available dry input for WET B");

    // Mixing routed, but only DRY A exists: a plain copy of it.
    const auto copy = inputFor (onlyA, "wetC", error);
    ASSERT_NE (copy, nullptr);
    EXPECT_EQ (copy->name, onlyA.dryA->name);

    auto& mismatched = loadSources (routedJob (R"("renderRouting": {"wetA": {"inputs": ["dryA", "dryB"]}})", "44100"));
    // 44100 against 48000 Hz is refused, not resampled.
    EXPECT_EQ (inputFor (mismatched, "wetA", error), nullptr);
    EXPECT_EQ (error, "Multi-input render currently requires matching sample rates.");

    // A difference of half a hertz is tolerated, and the mix takes the rate of its first source,
    // 48000, not 48000.5.
    auto& close = loadSources (routedJob (R"("renderRouting": {"wetA": {"inputs": ["dryA", "dryB"]}})", "48000.5"));
    const auto mix = inputFor (close, "wetA", error);
    ASSERT_NE (mix, nullptr) << error;
    EXPECT_EQ (mix->sampleRate, 48000.0);
}

TEST_F (JobRenderRoutingTest, MissingInputEndsTheSlotWithItsPrefix)
{
    // The plug-in itself is usable, so the failure comes from the input step, and the slot's
    // prefix goes in front of the text that makeRenderInputAsset gives.
    runJob (R"({"generateSignal": {}, "pluginB": {"path": "$FIXTURE"}, "renderRouting": {"wetB": {"input": "dryC"}}})");
    EXPECT_EQ (error(), "Render pluginB input failed: No available dry input for WET B");
}
} // namespace
} // namespace orbantis::test
