#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace kestrin::plugins
{
// The isolated scanner child's side: this program started as
//   <executable> --kestrin-plugin-scan <bundle> <result.xml>
// inspects the bundle in its own process (a VST3 bundle by loading it through the
// framework's VST3 format, an LV2 bundle from its Turtle metadata, or, when that declares
// nothing usable, through the framework's LV2 format), writes a SCAN_RESULT
// document with one PLUGIN element per plug-in found, and ends with exit code 0; any
// failure ends with a non-zero code. A crash or a hang ends only this process.
//
// It needs the framework initialised on the calling thread but no display, no window and no
// settings. The application answers the switch first thing at start-up; the test programs'
// entry point answers it too, so that their inspections run the real protocol.
class ScanChild
{
public:
    static constexpr const char* commandLineSwitch = "--kestrin-plugin-scan";
    static constexpr int failedExitCode = 1;
    static constexpr int usageExitCode = 2;

    // The exit code when the arguments (without the program name) hold the scan switch;
    // none otherwise.
    static std::optional<int> runIfRequested (const juce::StringArray& arguments);

    // The same for a program's own main (arguments in UTF-8, the program name first).
    static std::optional<int> runIfRequested (int argc, const char* const* argv);

    static int run (const juce::File& bundle, const juce::File& resultFile);
};
} // namespace kestrin::plugins
