// The plug-in captions of a job's figures, read from real hosts: the in-tree test effect
// (VST3) and LSP's stereo compressor (LV2).
#include "JobTestSupport.h"
#include "audio_doctor/plugins/TracedEffectParameters.h"

namespace orbantis::test
{
namespace
{
// The compressor comes from the system's LV2 folder, so these tests need the LSP plug-ins
// installed there. A bundle can hold many plug-ins, which is why the path is joined by the URI of
// the one to load.
constexpr const char* kLspBundle = "/usr/lib/lv2/lsp-plugins.lv2";
constexpr const char* kLspCompressor = "http://lsp-plug.in/plugins/lv2/compressor_stereo";

// Extra members are raw JSON pairs without a leading comma, which is added here when there are
// some.
juce::String lspCompressor (const juce::String& members = {})
{
    return juce::String (R"({"path": ")") + kLspBundle + R"(", "pluginIdentifier": ")" + kLspCompressor + "\""
           + (members.isEmpty() ? "" : ", " + members) + "}";
}

// The test effect's gain at 2× (its default is 1×).
constexpr const char* kFixtureAtDoubleGain = R"({"path": "$FIXTURE", "params": [{"index": 0, "value": 0.5}]})";

// The text passed in must be one or more complete JSON pairs, because this function writes the
// comma before them and the brace that closes the job. Half a second and no tail keep the render
// short.
juce::String shortSineJob (const juce::String& members)
{
    return R"({"generateSignal": {"type": "sine", "seconds": 0.5}, "render": {"tailSeconds": 0}, "views": ["spectrum"], )"
           + members + "}";
}

TEST_F (JobTest, ChainOfTheTestEffectAndTheCompressorIsCaptionedAsAChain)
{
    auto& job = runJob (shortSineJob (juce::String (R"("pluginChainA": [)") + kFixtureAtDoubleGain + ", "
                                      + lspCompressor() + "]"));
    ASSERT_TRUE (reachedOutputs()) << error();

    // The number is the slot, 0 for A, 1 for B and 2 for C, and has to match the plug-in and
    // render info passed with it.
    const auto caption = job.makeFigurePluginInfo (0, job.pluginA, job.renderInfoA);
    EXPECT_TRUE (caption.loaded);
    EXPECT_TRUE (caption.isChain);
    // With two active inserts the caption takes a label for the chain, and the plug-in names move
    // to chainOrder in shortened form.
    EXPECT_EQ (caption.name, "MIX2");
    EXPECT_EQ (caption.format, "FX Chain");
    EXPECT_EQ (caption.chainInsertCount, 2);
    EXPECT_EQ (caption.chainOrder, "Orbantis -> Comp");
    EXPECT_TRUE (caption.chainParameters.startsWith ("Orbantis GAIN ")) << caption.chainParameters;
    // The compressor runs at its defaults and adds nothing, so the text holds the test effect's
    // GAIN and no second part.
    EXPECT_FALSE (caption.chainParameters.contains ("|")) << caption.chainParameters;
    EXPECT_EQ (caption.latencySamples, job.renderInfoA.latencySamples);

    // The figures of the job carry it, and slots without a plug-in carry nothing.
    const auto data = job.makeFigureData ("spectrum");
    EXPECT_EQ (data.pluginA.chainOrder, "Orbantis -> Comp");
    EXPECT_FALSE (data.pluginB.loaded);
    EXPECT_TRUE (data.pluginB.name.isEmpty());
    EXPECT_FALSE (data.pluginC.loaded);
}

TEST_F (JobTest, SinglePluginCaptionKeepsItsFullNameFormatAndChangedParameters)
{
    // The parameter's full range is 16384 samples, so 100 / 16384 = 0.006103515625 asks for 100
    // samples, the latency expected below. Seventeen decimal places keep the value exact through
    // the JSON text.
    const auto latency = juce::String (100.0 / 16384.0, 17);
    auto& job = runJob (shortSineJob (R"("pluginB": {"path": "$FIXTURE", "params": [{"index": 0, "value": 0.5},
                                          {"index": 1, "value": )" + latency + "}]}, \"pluginC\": " + lspCompressor()));
    ASSERT_TRUE (reachedOutputs()) << error();

    const auto caption = job.makeFigurePluginInfo (1, job.pluginB, job.renderInfoB);
    EXPECT_TRUE (caption.loaded);
    EXPECT_FALSE (caption.isChain);
    EXPECT_EQ (caption.name, "Orbantis Fixture Effect");
    EXPECT_EQ (caption.format, "VST3");
    EXPECT_EQ (caption.latencySamples, 100);
    EXPECT_TRUE (caption.chainOrder.isEmpty());
    // Both parameters were moved from their defaults, and both are listed in index order.
    ASSERT_EQ (caption.parameters.size(), 2u);
    EXPECT_EQ (caption.parameters[0].name, "GAIN");
    EXPECT_FLOAT_EQ (caption.parameters[0].normalisedValue, 0.5f);
    EXPECT_EQ (caption.parameters[1].name, "LATENCY");

    const auto compressor = job.makeFigurePluginInfo (2, job.pluginC, job.renderInfoC);
    EXPECT_EQ (compressor.format, "LV2");
    EXPECT_TRUE (compressor.name.containsIgnoreCase ("compressor")) << compressor.name;
    // No parameter is set in the job for the compressor, so none counts as changed and the list is
    // empty.
    EXPECT_TRUE (compressor.parameters.empty());

    // Nothing loaded and nothing rendered: no caption.
    EXPECT_FALSE (job.makeFigurePluginInfo (0, job.pluginA, job.renderInfoA).loaded);
}

TEST_F (JobTest, ChainWithOneActiveInsertIsCaptionedByThatInsert)
{
    // Two inserts, the second bypassed: the render is no chain render, but the count is 2.
    auto& job = runJob (shortSineJob (juce::String (R"("pluginChainA": [)") + kFixtureAtDoubleGain + ", "
                                      + lspCompressor (R"("bypass": true)") + "]"));
    ASSERT_TRUE (reachedOutputs()) << error();
    ASSERT_FALSE (job.renderInfoA.chainRender);
    // chainCount includes the bypassed insert while chainRender depends on the active ones. Both
    // are checked fatally because the caption below is about just this mix.
    ASSERT_EQ (job.renderInfoA.chainCount, 2);

    const auto caption = job.makeFigurePluginInfo (0, job.pluginA, job.renderInfoA);
    EXPECT_TRUE (caption.isChain);
    // The name and order come from the one active insert, but the format and insert count still
    // describe a chain, since two inserts are present.
    EXPECT_EQ (caption.name, "Orbantis Fixture Effect");
    EXPECT_EQ (caption.format, "FX Chain");
    EXPECT_EQ (caption.chainInsertCount, 2);
    EXPECT_EQ (caption.chainOrder, "Orbantis");

    // A chain of one insert is captioned as the plug-in it holds.
    auto& single = runJob (shortSineJob (R"("pluginChainA": [{"path": "$FIXTURE"}])"));
    ASSERT_TRUE (reachedOutputs()) << error();
    const auto one = single.makeFigurePluginInfo (0, single.pluginA, single.renderInfoA);
    EXPECT_TRUE (one.loaded);
    // The count is 1 here, so the format is the plug-in's own and no order is given, unlike the
    // chain above with its bypassed insert.
    EXPECT_FALSE (one.isChain);
    EXPECT_EQ (one.name, "Orbantis Fixture Effect");
    EXPECT_EQ (one.format, "VST3");
    EXPECT_TRUE (one.chainOrder.isEmpty());
}
} // namespace
} // namespace orbantis::test
