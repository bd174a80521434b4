#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::audio_doctor
{
// What the workbench shows of the plug-in catalogue's progress.
class PluginLibraryScanner
{
public:
    // The catalogue's current status text (the catalogue is created when needed, its
    // thread not started).
    static juce::String scanSummary();
};
} // namespace orbantis::audio_doctor
