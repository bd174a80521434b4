#pragma once

#include "audio_doctor/plugins/AudioDoctorPluginHost.h"

#include <array>
#include <set>

namespace orbantis::audio_doctor
{
// The plug-in formats of a host, in the order they are tried: LV2, then VST3.
//
// The LV2 format is made once and shared by every host and every instance of the process
// until it ends. The framework's LV2 format holds one parsed LV2 world: the bundles loaded
// into it and the data of every plug-in it has described or built, each file parsed once. So
// only the first instance of a plug-in pays for reading its metadata, later ones (a render's
// fresh instance, a second load, a dual-mono channel) cost their own instantiation; and a
// bundle that any host loaded stays known to all, which a render from a bare description (the
// workbench path's temporary host) needs. The world is given only bundles that the
// catalogue's isolated scan read without failing (platform::Lv2WorldGate): when the format is
// made it loads none of its default folders. Its use is confined to the message thread, as
// every instance is built there (or on the job's thread, which is the message thread in batch
// mode).
struct PluginHost::Formats
{
    struct SharedLv2
    {
        SharedLv2();
        ~SharedLv2();

        // The process's one shared format, made on first use.
        static SharedLv2& get();

        juce::LV2PluginFormat format;
        std::set<juce::String> knownBundles;
        juce::File linkFolders; // one sub-folder per loaded bundle, holding a link to it
    };

    SharedLv2* const lv2 = &SharedLv2::get();
    juce::VST3PluginFormat vst3;

    std::array<juce::AudioPluginFormat*, 2> inOrder() { return { &lv2->format, &vst3 }; }

    // Makes the LV2 plug-ins of the bundle, which the catalogue's scan read without failing,
    // known to the shared format: the bundle is admitted to the world and loaded through a
    // folder of its own that holds only a link to it (the framework loads LV2 metadata by
    // folder). False, with the reason, when the bundle now holds a special file.
    bool makeLv2BundleKnown (const juce::File& bundle, juce::String& error);
};

// Hands an instance to PluginHost::disposeInstance when the scope ends, unless it was moved
// out (returned) before.
struct ScopedInstanceDisposal
{
    std::unique_ptr<juce::AudioPluginInstance>& instance;

    ~ScopedInstanceDisposal() { PluginHost::disposeInstance (std::move (instance)); }
};
} // namespace orbantis::audio_doctor
