#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace orbantis::audio_doctor
{
class PluginHost;
}

namespace kestrin::plugins
{
// The isolated children's side. This program started as
//   <executable> --kestrin-plugin-scan <bundle> <result.xml>
// inspects the bundle in its own process (a VST3 bundle by loading it through the
// framework's VST3 format, an LV2 bundle from its Turtle metadata, or, when that declares
// nothing usable, through the framework's LV2 format), writes a SCAN_RESULT
// document with one PLUGIN element per plug-in found (and, for LV2, one PORT_UNITS element
// per plug-in), and ends with exit code 0; any failure ends with a non-zero code. Started as
//   <executable> --kestrin-plugin-trial <bundle> <identifier> <result.xml>
// it loads the plug-in of the bundle with that identifier the way the workbench does, renders
// a few blocks through it, releases it, writes a TRIAL_RESULT document (with the load's error
// text, if the load failed in an orderly way) and ends with exit code 0. A crash or a hang
// ends only this process. With a display, a plug-in that passed and has an editor of its own
// then has it opened, its idle loop run for editorProbeMilliseconds and closed: the result's
// editorAttribute says editorOpened or editorFailed, and says editorProbing while that runs,
// so that a result left with it tells of an editor that crashed or froze the child.
//
// A bundle holding a special file (a FIFO, a device) is refused before anything reads it. The
// child's address space is limited, so that metadata that makes the reader allocate without
// bound ends the child rather than exhausting the computer. When the child cannot do its work
// for a reason of the computer's and not of the bundle's (its result or the LV2 core's own
// Turtle files cannot be written: no space, no temporary folder) it ends with
// environmentExitCode, so that the parent does not hold it against the bundle.
//
// It needs the framework initialised on the calling thread but no display, no window and no
// settings. The application answers the switches first thing at start-up; the test programs'
// entry point answers them too, so that their inspections run the real protocol.
class ScanChild
{
public:
    static constexpr const char* commandLineSwitch = "--kestrin-plugin-scan";
    static constexpr const char* trialSwitch = "--kestrin-plugin-trial";
    static constexpr int failedExitCode = 1;
    static constexpr int usageExitCode = 2;
    static constexpr int environmentExitCode = 75; // "temporary failure" in sysexits.h
    static constexpr juce::int64 addressSpaceLimitBytes = juce::int64 { 4 } << 30;
    // How many blocks of the editable block size the trial renders.
    static constexpr int trialBlocks = 8;
    static constexpr int editorProbeMilliseconds = 1000;
    static constexpr const char* editorAttribute = "editor";
    static constexpr const char* editorProbing = "probing";
    static constexpr const char* editorOpened = "opened";
    static constexpr const char* editorFailed = "failed";

    // The exit code when the arguments (without the program name) hold one of the switches;
    // none otherwise.
    static std::optional<int> runIfRequested (const juce::StringArray& arguments);

    // The same for a program's own main (arguments in UTF-8, the program name first).
    static std::optional<int> runIfRequested (int argc, const char* const* argv);

    static int run (const juce::File& bundle, const juce::File& resultFile);

    static int runTrial (const juce::File& bundle, const juce::String& identifier, const juce::File& resultFile);

private:
    static bool hasOwnEditorToProbe (orbantis::audio_doctor::PluginHost& host);
    static bool probeOwnEditor (orbantis::audio_doctor::PluginHost& host);
};
} // namespace kestrin::plugins
