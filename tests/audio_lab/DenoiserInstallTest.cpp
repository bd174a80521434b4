// What the build puts beside the application for the denoiser: the runtime library, which the
// application opens at run time and does not link, and the checked models.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace orbantis
{
namespace
{
juce::String dynamicSection (const juce::File& file)
{
    juce::ChildProcess readelf;

    if (! readelf.start (juce::StringArray { "readelf", "-d", file.getFullPathName() }))
        return {};

    const auto output = readelf.readAllProcessOutput();
    readelf.waitForProcessToFinish (60000);
    return output;
}

TEST (DenoiserInstallTest, TheApplicationOpensTheRuntimeFromBesideItself)
{
    const juce::File application (ORBANTIS_EXECUTABLE);
    const auto needed = dynamicSection (application);
    ASSERT_TRUE (needed.contains ("(NEEDED)") && needed.contains ("libc.so")) << needed;
    EXPECT_FALSE (needed.contains ("libonnxruntime")) << needed;

    const auto runtime = application.getSiblingFile ("libonnxruntime.so.1");
    ASSERT_TRUE (runtime.existsAsFile());
    EXPECT_TRUE (dynamicSection (runtime).contains ("Library soname: [libonnxruntime.so.1]"));
}

TEST (DenoiserInstallTest, TheModelsLieInTheApplicationsResources)
{
    const auto resources = juce::File (ORBANTIS_EXECUTABLE).getSiblingFile ("Resources").getChildFile ("DeepFilterNet3_onnx");

    for (const auto* name : { "enc.onnx", "erb_dec.onnx", "df_dec.onnx" })
    {
        SCOPED_TRACE (name);
        const auto copy = resources.getChildFile (name);
        ASSERT_TRUE (copy.existsAsFile());
        EXPECT_TRUE (copy.hasIdenticalContentTo (juce::File (ORBANTIS_DENOISER_MODELS_DIR).getChildFile (name)));
    }
}
} // namespace
} // namespace orbantis
