#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::platform
{
// Shows files and folders to the user in the desktop's file manager: the folder that holds
// a file, or a folder itself. The menu's Reveal items, a finished recording and every other
// place that shows a file to the user go through here.
//
// Linux form: the freedesktop "xdg-open" launcher, started with the folder's absolute path
// as its one argument, never through a shell, so nothing in a path (blanks, quotes, "$(...)")
// can change what runs. It is not waited for; a thread reaps it when it ends. The launcher
// inherits no file descriptor beyond standard input, output and error.
class FileManager
{
public:
    static constexpr const char* defaultLauncher = "xdg-open";

    // launcher: the program to start, looked up on PATH when it holds no slash.
    explicit FileManager (juce::String launcher = defaultLauncher);

    // The folder to show for a target: a folder itself, else the folder that holds it.
    static juce::File getFolderToShow (const juce::File& target);

    // Starts the launcher on getFolderToShow (target). False, with the reason, when the
    // folder does not exist or the launcher could not be started.
    bool reveal (const juce::File& target, juce::String& error) const;

    // reveal, and when that fails one line on standard error: linePrefix + "cannot show " +
    // the target's path + ": " + the reason. For callers that have nothing else to do about it.
    bool revealOrReport (const juce::File& target, const juce::String& linePrefix) const;

private:
    juce::String launcher;
};
} // namespace orbantis::platform
