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
        juce::LV2PluginFormat format;
        std::set<juce::String> loadedBundles;
    };

    juce::SharedResourcePointer<SharedLv2> lv2;
    juce::VST3PluginFormat vst3;

    std::array<juce::AudioPluginFormat*, 2> inOrder() { return { &lv2->format, &vst3 }; }

    // Makes the LV2 plug-ins of the bundle known to the shared format: the framework loads
    // LV2 metadata by folder, so the bundle's folder is loaded, once per bundle.
    void loadLv2BundleFolder (const juce::File& bundle)
    {
        if (lv2->loadedBundles.insert (bundle.getFullPathName()).second)
            lv2->format.searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false);
    }
};
} // namespace orbantis::audio_doctor
