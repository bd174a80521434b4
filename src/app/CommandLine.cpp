/*
 * Turns launch arguments into decisions: which job file to run, which project or path to open, and
 * whether the launch may run beside another instance. Text is split and cleaned into tokens; the
 * path finders strip quotes, join neighbouring tokens with a blank and test the result on disk. No
 * state is kept between calls, so results depend only on the arguments, the base folder and the
 * file system.
 */
#include "app/CommandLine.h"

#include "audio_doctor/workbench/AudioDoctorContent.h"

namespace orbantis
{
namespace
{
bool isQuote (juce::juce_wchar c) noexcept
{
    return c == '"' || c == '\'';
}

juce::String equalsFormOf (const char* switchName)
{
    return juce::String (switchName) + "=";
}

juce::File resolve (const juce::File& baseFolder, const juce::String& path)
{
    // An absolute path replaces the base folder instead of being appended to it.
    return baseFolder.getChildFile (path);
}
} // namespace

juce::StringArray CommandLine::split (const juce::String& commandLineText)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLineText, " \n\r\t", "\"");
    return clean (tokens);
}

juce::StringArray CommandLine::clean (const juce::StringArray& arguments)
{
    juce::StringArray cleaned;

    for (const auto& argument : arguments)
        if (auto trimmed = argument.trim(); trimmed.isNotEmpty())
            cleaned.add (trimmed);

    return cleaned;
}

juce::String CommandLine::stripPathQuotes (const juce::String& text)
{
    auto s = text.trim();

    if (s.isNotEmpty() && isQuote (s[0]))
        s = s.substring (1);

    // Tested for emptiness again because a text of one quote is already empty after the step
    // above.
    if (s.isNotEmpty() && isQuote (s.getLastCharacter()))
        s = s.dropLastCharacters (1);

    return s.trim();
}

bool CommandLine::isAudioDoctorProjectPath (const juce::File& file)
{
    return AudioDoctorContent::isProjectPackagePath (file);
}

std::optional<juce::File> CommandLine::findJobFile (const juce::StringArray& arguments, const juce::File& baseFolder)
{
    juce::String path;
    int next = -1;

    // The form with a separate path wins over the "=" form wherever the two stand; if that switch
    // comes last, the "=" form is not tried.
    auto switchIndex = arguments.indexOf (audioDoctorJobSwitch);

    if (switchIndex < 0)
        switchIndex = arguments.indexOf (doctorJobSwitch);

    if (switchIndex >= 0)
    {
        if (switchIndex == arguments.size() - 1)
            return std::nullopt;

        path = stripPathQuotes (arguments[switchIndex + 1]);
        next = switchIndex + 2;
    }
    else
    {
        for (int i = 0; i < arguments.size() && next < 0; ++i)
        {
            for (const auto* name : { audioDoctorJobSwitch, doctorJobSwitch })
            {
                if (arguments[i].startsWith (equalsFormOf (name)))
                {
                    // Cut at the first "=" only: --doctor-job=a=b.json gives a=b.json.
                    path = stripPathQuotes (arguments[i].fromFirstOccurrenceOf ("=", false, false));
                    next = i + 1;
                    break;
                }
            }
        }

        if (next < 0 || path.isEmpty())
            return std::nullopt;
    }

    // A path with blanks that arrived unquoted was split by the shell: join the pieces
    // until they name an existing file or another switch begins.
    while (! resolve (baseFolder, path).existsAsFile() && next < arguments.size())
    {
        // Only two dashes end the path, so a lone "-" inside a name such as "mix - one.json" is
        // joined.
        if (arguments[next].startsWith ("--"))
            break;

        // For --doctor-job my job.json, path starts as "my" with next at 2; if no such file exists
        // it becomes "my job.json".
        path = stripPathQuotes (path + " " + stripPathQuotes (arguments[next]));
        ++next;
    }

    // Returned even when no such file exists.
    return resolve (baseFolder, path);
}

std::optional<juce::File> CommandLine::findProjectPath (const juce::StringArray& arguments, const juce::File& baseFolder)
{
    const auto isProject = [&baseFolder] (const juce::String& candidate)
    {
        // An empty candidate would resolve to the base folder itself, so it is ruled out first.
        return candidate.isNotEmpty() && isAudioDoctorProjectPath (resolve (baseFolder, candidate));
    };

    for (int j = 0; j < arguments.size(); ++j)
    {
        auto candidate = stripPathQuotes (arguments[j]);

        if (candidate.startsWithChar ('-'))
            continue;

        if (isProject (candidate))
            return resolve (baseFolder, candidate);

        // Runs grow by one argument at a time, so the earliest start wins and then the shortest
        // run: my and song.clz are tested as "my", then "my song.clz".
        for (int k = j + 1; k < arguments.size(); ++k)
        {
            candidate = candidate + " " + stripPathQuotes (arguments[k]);

            if (isProject (candidate))
                return resolve (baseFolder, candidate);
        }
    }

    return std::nullopt;
}

std::optional<juce::File> CommandLine::findNamedPath (const juce::StringArray& arguments, const juce::File& baseFolder)
{
    if (auto project = findProjectPath (arguments, baseFolder))
        return project;

    for (int j = 0; j < arguments.size(); ++j)
    {
        const auto first = stripPathQuotes (arguments[j]);

        if (first.isEmpty() || first.startsWithChar ('-'))
            continue;

        auto candidate = first;

        for (int k = j + 1; k < arguments.size(); ++k)
        {
            candidate = candidate + " " + stripPathQuotes (arguments[k]);

            if (resolve (baseFolder, candidate).exists())
                return resolve (baseFolder, candidate);
        }

        // Reached for the first argument that can begin a path, so later ones are never tried as a
        // start; the path may not exist.
        return resolve (baseFolder, first);
    }

    return std::nullopt;
}

juce::String CommandLine::describeUnopenableProject (const juce::File& path)
{
    // A symbolic link whose target is gone fails exists but is still there, so it goes on to the
    // next test.
    if (! path.exists() && ! path.isSymbolicLink())
        return "Audio Doctor project manifest not found: " + AudioDoctorContent::projectDocumentFor (path).getFullPathName();

    if (! isAudioDoctorProjectPath (path))
        return "This is not an Audio Doctor project: " + path.getFullPathName();

    juce::String error;
    // Called for its error text; the document itself is dropped.
    AudioDoctorContent::readProjectDocument (path, error);
    return error;
}

bool CommandLine::hasJobSwitch (const juce::StringArray& arguments)
{
    // The "=" is part of the prefix, so a longer switch name that merely begins the same does not
    // match.
    for (const auto& argument : arguments)
        if (argument == audioDoctorJobSwitch || argument == doctorJobSwitch
            || argument.startsWith (equalsFormOf (audioDoctorJobSwitch)) || argument.startsWith (equalsFormOf (doctorJobSwitch)))
            return true;

    return false;
}

juce::String CommandLine::describeMissingForLaunchWithoutDisplay (const juce::StringArray& arguments)
{
    if (hasJobSwitch (arguments))
        return juce::String ("no job file: ") + doctorJobSwitch + " needs the path of a job file after it ("
             + doctorJobSwitch + " job.json)";

    return juce::String ("no display: DISPLAY is not set or names no X server the windows can open on; a job runs "
                         "without one: ")
         + doctorJobSwitch + " job.json";
}

bool CommandLine::admitsSecondInstance (const juce::StringArray& processArguments)
{
    if (hasJobSwitch (processArguments))
        return true;

    for (const auto& argument : processArguments)
        if (argument == pluginScanSwitch || argument == pluginTrialSwitch)
            return true;

    return false;
}
} // namespace orbantis
