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
// Runs ffmpeg with the arguments, writing the container named by `format` to a pipe that a
// shell sends to the file: the form a writer that cannot go back to fill in its header's sizes
// and lengths leaves (a stream, or a recorder killed before it closed its file).
inline bool runFfmpegToPipe (const juce::StringArray& arguments, const juce::String& format, const juce::File& file,
                             juce::String& output)
{
    const auto quoted = [] (const juce::String& word) { return "'" + word.replace ("'", "'\\''") + "'"; };
    juce::String command ("ffmpeg -hide_banner -loglevel error -nostdin -y");

    for (const auto& argument : arguments)
        command << " " << quoted (argument);

    command << " -f " << quoted (format) << " - > " << quoted (file.getFullPathName());
    juce::ChildProcess process;

    if (! process.start (juce::StringArray { "sh", "-c", command }, juce::ChildProcess::wantStdErr))
    {
        output = "ffmpeg could not be started";
        return false;
    }

    output = process.readAllProcessOutput();
    return process.waitForProcessToFinish (60000) && process.getExitCode() == 0;
}
} // namespace orbantis::test
