#pragma once

#include <juce_core/juce_core.h>

struct OrtApi;

namespace orbantis::platform
{
// ONNX Runtime's shared library, opened at run time: the programs do not link it, so a
// machine without it (or with an older one) still starts and only the denoiser is missing.
// The build places the library as "libonnxruntime.so.1" beside each program that uses it.
class OnnxRuntimeLibrary
{
public:
    // "libonnxruntime.so.1" in the running executable's folder.
    static juce::File getDefaultLocation();

    // Opens the library and asks it for the API table of the version our headers describe.
    // Returns nullptr with a one-line reason when the file is missing, is not a loadable
    // library, or is too old for that version. A library once opened stays open for the rest
    // of the process (the runtime does not support being unloaded). Thread-safe.
    static const OrtApi* load (const juce::File& library, juce::String& error);
};
} // namespace orbantis::platform
