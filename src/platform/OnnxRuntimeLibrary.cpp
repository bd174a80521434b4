/*
 * Opens the ONNX Runtime shared library at run time and hands back its C function table for the
 * API version this code was compiled against, or null with the reason in error.
 */
#include "platform/OnnxRuntimeLibrary.h"

#include <onnxruntime_c_api.h>

#include <dlfcn.h>

namespace orbantis::platform
{
juce::File OnnxRuntimeLibrary::getDefaultLocation()
{
    // Only builds the path; load checks that the file exists.
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("libonnxruntime.so.1");
}

const OrtApi* OnnxRuntimeLibrary::load (const juce::File& library, juce::String& error)
{
    if (! library.existsAsFile())
    {
        error = "ONNX Runtime library not found: " + library.getFullPathName();
        return nullptr;
    }

    // dlopen and dlerror keep per-thread state, but two threads opening at once must not
    // both report the other's error.
    static std::mutex openLock;
    const std::scoped_lock lock (openLock);

    // RTLD_NOW makes unresolved symbols fail here, with a message, instead of at a later call;
    // RTLD_LOCAL keeps the library's symbols from resolving references in libraries loaded
    // afterwards.
    void* handle = ::dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);

    if (handle == nullptr)
    {
        const char* reason = ::dlerror();
        error = "ONNX Runtime library could not be loaded: " + juce::String (reason != nullptr ? reason : "unknown error");
        return nullptr;
    }

    using GetApiBase = const OrtApiBase* (*) ();
    const auto getApiBase = reinterpret_cast<GetApiBase> (::dlsym (handle, "OrtGetApiBase"));
    const OrtApiBase* base = getApiBase != nullptr ? getApiBase() : nullptr;

    if (base == nullptr)
    {
        ::dlclose (handle);
        error = "ONNX Runtime library has no OrtGetApiBase: " + library.getFullPathName();
        return nullptr;
    }

    // Null when the library is older than the headers: built against API 17, a 1.16 library has no
    // such table.
    const OrtApi* api = base->GetApi (ORT_API_VERSION);

    if (api == nullptr)
    {
        // The version text lives inside the library, so the message must be built before dlclose.
        const char* version = base->GetVersionString != nullptr ? base->GetVersionString() : nullptr;
        error = "ONNX Runtime library is too old: version " + juce::String (version != nullptr ? version : "unknown")
                + " has no API " + juce::String (ORT_API_VERSION) + " (" + library.getFullPathName() + ")";
        ::dlclose (handle);
        return nullptr;
    }

    // The handle stays open on success, because the table points into the loaded library.
    return api;
}
} // namespace orbantis::platform
