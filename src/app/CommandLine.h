#pragma once

#include "audio_doctor/plugins/ScanChild.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace orbantis
{
// How the application reads its command line: the batch-job switches with the path
// that follows them (put back together when the shell split it at blanks), Audio
// Doctor project paths, and which launches may run beside a running instance.
// Used by the application object at start-up and for forwarded launches.
class CommandLine
{
public:
    static constexpr const char* audioDoctorJobSwitch = "--audio-doctor-job";
    static constexpr const char* doctorJobSwitch = "--doctor-job";
    static constexpr const char* pluginScanSwitch = kestrin::plugins::ScanChild::commandLineSwitch;
    static constexpr const char* pluginTrialSwitch = kestrin::plugins::ScanChild::trialSwitch;

    // Splits a command-line text at blanks, line feeds, carriage returns and tabs,
    // keeping text between double quotes together (the quotes stay in the token);
    // tokens are trimmed and empty ones dropped.
    static juce::StringArray split (const juce::String& commandLineText);

    // Trims every argument and drops the empty ones.
    static juce::StringArray clean (const juce::StringArray& arguments);

    // Trims, drops one leading and one trailing double quote or apostrophe (they need
    // not match) and trims again.
    static juce::String stripPathQuotes (const juce::String& text);

    // An existing file named "project.json" (any case), or an existing path whose
    // extension is ".clz" or ".orbantisdoctor" (any case).
    static bool isAudioDoctorProjectPath (const juce::File& file);

    // The job file named by a batch switch, with relative paths taken relative to
    // baseFolder; none when there is no switch or no path after it.
    static std::optional<juce::File> findJobFile (const juce::StringArray& arguments, const juce::File& baseFolder);

    // The first Audio Doctor project named among the arguments, if any. An argument
    // that begins with "-" never starts a path but may continue one.
    static std::optional<juce::File> findProjectPath (const juce::StringArray& arguments, const juce::File& baseFolder);

    // The path the arguments name for the desktop to open: the project findProjectPath finds,
    // else the path that begins at the first argument not beginning with "-" (continued by the
    // following arguments as long as that names something that exists, as the shell may have
    // split it at blanks); none when every argument begins with "-".
    static std::optional<juce::File> findNamedPath (const juce::StringArray& arguments, const juce::File& baseFolder);

    // Why a named path cannot open as a project, in the words of the project open: a path
    // where nothing is (the manifest not found), one that is no project path (not an Audio
    // Doctor project), or a project path whose manifest does not read as a project. Empty when
    // the path is a project path whose manifest reads as one.
    static juce::String describeUnopenableProject (const juce::File& path);

    // True when one of the arguments is a batch switch (either form), with or without a path.
    static bool hasJobSwitch (const juce::StringArray& arguments);

    // What a launch that cannot go on is missing, as one line for standard error: the job
    // file's path after a batch switch that has none (with a display or without one), else
    // the display itself.
    static juce::String describeMissingForLaunchWithoutDisplay (const juce::StringArray& arguments);

    // True when one of the process's own arguments is a batch switch (either form) or the
    // switch of a plug-in scanner or trial child: such a launch may run beside a running
    // instance.
    static bool admitsSecondInstance (const juce::StringArray& processArguments);
};
} // namespace orbantis
