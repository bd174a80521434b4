#pragma once

#include "audio_doctor/plugins/AudioDoctorPluginHost.h"

#include <array>
#include <set>

namespace orbantis::audio_doctor
{
// The plug-in formats of a host, in the order they are tried: LV2, then VST3.
//
// The LV2 format is shared by every host of the process while any host lives. The
// framework's LV2 format knows only the plug-ins of the folders loaded into it (its default
// folders at construction, others through searchPathsForPlugins), and a render from a bare
// description (the workbench path's temporary host) has no bundle to load; with one shared
// format, a bundle that any host loaded stays known to all. Its use is confined to the
// message thread, as every instance is built there (or on the job's thread, which is the
// message thread in batch mode).
struct PluginHost::Formats
{
    struct SharedLv2
    {
        SharedLv2();
        ~SharedLv2();

        juce::LV2PluginFormat format;
        std::set<juce::String> knownBundles;
        juce::File linkFolders; // one sub-folder per loaded bundle, holding a link to it
    };

    juce::SharedResourcePointer<SharedLv2> lv2;
    juce::VST3PluginFormat vst3;

    std::array<juce::AudioPluginFormat*, 2> inOrder() { return { &lv2->format, &vst3 }; }

    // Makes the LV2 plug-ins of the bundle known to the shared format. The format reads its
    // default folders when it is made; any other bundle is loaded through a folder of its
    // own that holds only a link to it, because the framework loads LV2 metadata by folder
    // and the bundle's real folder may hold anything.
    void makeLv2BundleKnown (const juce::File& bundle);
};

// Hands an instance to PluginHost::disposeInstance when the scope ends, unless it was moved
// out (returned) before.
struct ScopedInstanceDisposal
{
    std::unique_ptr<juce::AudioPluginInstance>& instance;

    ~ScopedInstanceDisposal() { PluginHost::disposeInstance (std::move (instance)); }
};
} // namespace orbantis::audio_doctor
