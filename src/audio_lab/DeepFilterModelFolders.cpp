/*
 * Builds an ordered list of possible model folders afresh on each call, then tries the denoiser on
 * them in turn; a folder that fails to load does not end the search.
 */
#include "audio_lab/DeepFilterModelFolders.h"

#include "audio_lab/DeepFilterProcessor.h"

namespace orbantis
{
namespace
{
constexpr const char* kModelFolderVariable = "ORBANTIS_DFN_MODELS";
constexpr const char* kModelFolderName = "DeepFilterNet3_onnx";
} // namespace

juce::Array<juce::File> getDeepFilterModelFolderCandidates()
{
    juce::Array<juce::File> candidates;
    const auto named = juce::SystemStats::getEnvironmentVariable (kModelFolderVariable, {});

    // An absolute path replaces the working directory here; a relative one is resolved against it.
    if (named.isNotEmpty())
        candidates.add (juce::File::getCurrentWorkingDirectory().getChildFile (named));

    const auto executableFolder = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
    candidates.add (executableFolder.getChildFile ("Resources").getChildFile (kModelFolderName));
    // An executable in /opt/x/bin gives /opt/x/share/orbantis/DeepFilterNet3_onnx.
    candidates.add (executableFolder.getChildFile ("../share/orbantis").getChildFile (kModelFolderName));
    return candidates;
}

bool initializeFromModelFolders (DeepFilterProcessor& denoiser, juce::String& reason)
{
    juce::StringArray lookedIn;
    reason.clear();

    for (const auto& folder : getDeepFilterModelFolderCandidates())
    {
        if (! folder.getChildFile ("enc.onnx").existsAsFile())
        {
            lookedIn.add (folder.getFullPathName());
            continue;
        }

        if (denoiser.initialize (folder))
        {
            // Drops the error an earlier candidate may have left.
            reason.clear();
            return true;
        }

        // Later folders without "enc.onnx" leave this error standing, so it outranks the list of
        // folders looked in.
        reason = denoiser.getInitializeError();
    }

    if (reason.isEmpty())
        reason = "No DeepFilterNet3 models found (looked in " + lookedIn.joinIntoString (", ") + ")";

    return false;
}
} // namespace orbantis
