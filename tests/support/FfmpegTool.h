#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::test
{
// Runs the ffmpeg command-line tool (installed by scripts/install-deps.sh) to make media
// fixtures inside a test's temporary folder. Returns false with the tool's output when it
// cannot be started or exits with an error.
inline bool runFfmpeg (const juce::StringArray& arguments, juce::String& output)
{
    juce::StringArray command { "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y" };
    command.addArray (arguments);

    juce::ChildProcess process;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        output = "ffmpeg could not be started";
        return false;
    }

    output = process.readAllProcessOutput();
    return process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}
} // namespace orbantis::test
