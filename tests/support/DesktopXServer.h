#pragma once

#include "support/TwoDisplayXServer.h"

namespace orbantis::test
{
// The private desktop that ctest's fixture desktop_x_server starts
// (tests/support/desktop-x-server.sh): an X server of 1920 x 1080 with openbox and a tint2
// panel at the bottom (its system tray included; the work area ends at y 1050). Tests that carry
// ORBANTIS_DESKTOP_PROPERTIES find its folder in ORBANTIS_DESKTOP_FOLDER.
//
// Moves this process onto that desktop (useFixtureXServer).
inline std::optional<juce::String> useDesktopXServer()
{
    return useFixtureXServer ("ORBANTIS_DESKTOP_FOLDER");
}

// The desktop's log files (openbox.log, tint2.log), empty when not on it.
inline juce::File desktopXServerFile (const juce::String& name)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable ("ORBANTIS_DESKTOP_FOLDER", {});
    return folder.isEmpty() ? juce::File() : juce::File (folder).getChildFile (name);
}
} // namespace orbantis::test
