#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::platform
{
// Decides which LV2 bundles the framework's LV2 host may read in this process.
//
// The framework's LV2 format parses Turtle in the calling process: when it is made it loads
// every bundle of its default folders (~/.lv2, /usr/lib/lv2, /usr/local/lib/lv2), and it loads
// whole folders when asked to search them. One malformed bundle there (Turtle nested deep
// enough to overflow the parser's stack, a manifest that is a FIFO, a port index lilv turns
// into a huge allocation) would crash or freeze whoever makes the format. So every folder
// load of the framework's LV2 worlds is routed here (the linker's --wrap, see
// cmake/OrbantisFramework.cmake) and loads only the bundles that were admitted, each once per
// world; everything else in the folders is never opened. The worlds of this program's own
// LV2 reader are not affected: they load single bundles themselves.
//
// The plug-in host admits a bundle once the catalogue's isolated scan child has read it
// without failing; the scan child admits the one bundle it inspects. Any thread.
class Lv2WorldGate
{
public:
    // Lets the framework's LV2 worlds load the bundle (compared by its resolved location).
    static void admit (const juce::File& bundle);

    static bool isAdmitted (const juce::File& bundle);

    // The framework's LV2 host writes the LV2 specification bundles it carries into a folder
    // of its own in the temporary folder ("temp_" and a random part), which it removes when
    // it ends. So that a process killed before then does not leave it behind, the folder gets
    // a mark beside it while its world lives: an empty file named this prefix, the pid and
    // the folder's name (removeMarkedFoldersOfDeadProcesses removes both at a later start).
    static constexpr const char* kResourceFolderMarkPrefix = "orbantis-lv2-resources-";
};
} // namespace orbantis::platform
