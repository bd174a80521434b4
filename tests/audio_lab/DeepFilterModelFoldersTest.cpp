// The model folder lookup: the environment's folder first, then the folders beside the executable.
#include "audio_lab/DeepFilterModelFolders.h"

#include "audio_lab/DeepFilterProcessor.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace orbantis
{
namespace
{
// Sets ORBANTIS_DFN_MODELS for one test and removes it afterwards.
class ScopedModelFolderVariable
{
public:
    // The last argument, 1, overwrites a value that is already set. The environment belongs to the
    // whole process, so two of these objects must not overlap.
    explicit ScopedModelFolderVariable (const juce::String& value) { ::setenv ("ORBANTIS_DFN_MODELS", value.toRawUTF8(), 1); }
    // The variable is removed, not put back to an earlier value.
    ~ScopedModelFolderVariable() { ::unsetenv ("ORBANTIS_DFN_MODELS"); }
};

const juce::File kIdentityModels = juce::File (ORBANTIS_STUB_MODELS_DIR).getChildFile ("identity");

TEST (DeepFilterModelFoldersTest, CandidatesInOrder)
{
    const auto executableFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    const auto besideExecutable = executableFolder.getChildFile ("Resources/DeepFilterNet3_onnx");
    const auto installed = executableFolder.getParentDirectory().getChildFile ("share/orbantis/DeepFilterNet3_onnx");

    // This expects the variable to be unset when the test starts. Array equality also compares the
    // order. An executable in /a/bin gives /a/bin/Resources/DeepFilterNet3_onnx, then
    // /a/share/orbantis/DeepFilterNet3_onnx.
    EXPECT_EQ (getDeepFilterModelFolderCandidates(), (juce::Array<juce::File> { besideExecutable, installed }));

    // The variable's folder goes in front, and the other two keep their order.
    const ScopedModelFolderVariable variable ("/opt/models");
    EXPECT_EQ (getDeepFilterModelFolderCandidates(), (juce::Array<juce::File> { juce::File ("/opt/models"), besideExecutable, installed }));
}

TEST (DeepFilterModelFoldersTest, TheFirstFolderThatLoadsInitialisesTheDenoiser)
{
    test::TemporaryFolder temp;

    {
        // Each block ends the variable's life before the next block sets its own.
        const ScopedModelFolderVariable variable (kIdentityModels.getFullPathName());
        DeepFilterProcessor denoiser (1);
        juce::String reason;
        EXPECT_TRUE (initializeFromModelFolders (denoiser, reason)) << reason;
        EXPECT_TRUE (denoiser.isInitialised());
        EXPECT_TRUE (reason.isEmpty());
    }

    // No candidate holds "enc.onnx" (none is beside the tests): the reason names where we looked.
    {
        const ScopedModelFolderVariable variable (temp.getFolder().getFullPathName());
        DeepFilterProcessor denoiser (1);
        juce::String reason;
        EXPECT_FALSE (initializeFromModelFolders (denoiser, reason));
        EXPECT_FALSE (denoiser.isInitialised());
        // Only the start is compared, because the folders that follow depend on where the test
        // executable lies. The trailing ", " shows that the list goes on after the variable's
        // folder.
        EXPECT_TRUE (reason.startsWith ("No DeepFilterNet3 models found (looked in " + temp.getFolder().getFullPathName() + ", "))
            << reason;
    }

    // A folder whose "enc.onnx" does not load: its own reason.
    {
        // This folder holds "enc.onnx" alone, which is enough for the lookup to choose it. The
        // reason therefore speaks of a missing model file and not of a search that found nothing.
        const auto broken = temp.getChildFile ("broken");
        ASSERT_TRUE (broken.createDirectory());
        ASSERT_TRUE (broken.getChildFile ("enc.onnx").replaceWithText ("truncated"));
        const ScopedModelFolderVariable variable (broken.getFullPathName());
        DeepFilterProcessor denoiser (1);
        juce::String reason;
        EXPECT_FALSE (initializeFromModelFolders (denoiser, reason));
        EXPECT_TRUE (reason.startsWith ("Model file missing: ")) << reason;
    }
}
} // namespace
} // namespace orbantis
