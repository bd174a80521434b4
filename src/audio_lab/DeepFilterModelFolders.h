#pragma once

#include <juce_core/juce_core.h>

namespace orbantis
{
class DeepFilterProcessor;

// Where the DeepFilterNet3 models ("enc.onnx", "erb_dec.onnx", "df_dec.onnx") may lie, in the
// order they are tried:
//   1. the folder named by the environment variable ORBANTIS_DFN_MODELS (tests, unusual installs);
//   2. "Resources/DeepFilterNet3_onnx" beside the executable (where the build puts them);
//   3. "../share/orbantis/DeepFilterNet3_onnx" from the executable's folder (an installed tree).
juce::Array<juce::File> getDeepFilterModelFolderCandidates();

// Initialises the denoiser from the first candidate that holds "enc.onnx" as a file and for
// which initialize succeeds; the Audio Lab calls it on the message thread when its window is
// built, and keeps the result as its denoiser's readiness. On failure the reason names the
// folders looked in, or gives the last candidate's own reason.
bool initializeFromModelFolders (DeepFilterProcessor& denoiser, juce::String& reason);
} // namespace orbantis
