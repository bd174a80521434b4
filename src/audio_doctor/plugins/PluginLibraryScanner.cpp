/*
 * Forwards the status text of the shared plug-in catalogue, keeping no state itself.
 */
#include "audio_doctor/plugins/PluginLibraryScanner.h"

#include "audio_doctor/plugins/Catalog.h"

namespace orbantis::audio_doctor
{
juce::String PluginLibraryScanner::scanSummary()
{
    return kestrin::plugins::Catalog::instance().copyStatus();
}
} // namespace orbantis::audio_doctor
