// The graph edits that let the denoiser run its networks chunk by chunk: what they find in the
// DeepFilterNet3 files, and models they leave alone. That the chunks then give one whole run's
// result is tested with the denoiser (DeepFilterQualityTest.cpp).
#include "audio_lab/StreamingModelGraph.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <map>

namespace orbantis
{
namespace
{
std::string readModel (const juce::File& file)
{
    juce::MemoryBlock data;
    EXPECT_TRUE (file.loadFileAsData (data)) << file.getFullPathName();
    return { static_cast<const char*> (data.getData()), data.getSize() };
}

TEST (StreamingModelGraphTest, TheRealNetworksGiveTheirStatesAndLookBack)
{
    const juce::File folder (ORBANTIS_DENOISER_MODELS_DIR);
    const struct
    {
        const char* file;
        std::map<std::string, int> historyFrames;
        size_t states;
    } cases[] = {
        { "enc.onnx", { { "feat_erb", 2 }, { "feat_spec", 2 } }, 1 },
        { "erb_dec.onnx", {}, 2 },
        { "df_dec.onnx", { { "c0", 4 } }, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto original = readModel (folder.getChildFile (c.file));
        const auto graph = makeStreamingModelGraph (original);
        EXPECT_EQ (graph.historyFrames, c.historyFrames);
        ASSERT_EQ (graph.states.size(), c.states);

        for (const auto& state : graph.states)
        {
            EXPECT_EQ (state.size, 256);
            EXPECT_FALSE (state.input.empty());
            EXPECT_FALSE (state.output.empty());
        }

        // The weights are all still there: only names and a few small descriptions changed.
        EXPECT_NEAR (static_cast<double> (graph.model.size()), static_cast<double> (original.size()), 1000.0);
        EXPECT_NE (graph.model, original);
    }
}

TEST (StreamingModelGraphTest, ModelsWithNothingToStreamOrThatCannotBeReadComeBackUnchanged)
{
    const auto stub = readModel (juce::File (ORBANTIS_STUB_MODELS_DIR).getChildFile ("identity/enc.onnx"));
    const auto real = readModel (juce::File (ORBANTIS_DENOISER_MODELS_DIR).getChildFile ("enc.onnx"));

    for (const auto& model : { stub, real.substr (0, real.size() / 2), std::string ("\xff\xff\xff", 3), std::string() })
    {
        const auto graph = makeStreamingModelGraph (model);
        EXPECT_EQ (graph.model, model);
        EXPECT_TRUE (graph.historyFrames.empty());
        EXPECT_TRUE (graph.states.empty());
    }
}
} // namespace
} // namespace orbantis
