#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orbantis
{
// Where the one settings file lives and how it is stored. The application object sets
// these options on its settings store; every reader of the settings works on that store.
// On Linux the file is $XDG_CONFIG_HOME/ORBANTIS/ORBANTIS.settings (XDG_CONFIG_HOME
// defaults to ~/.config).
class SettingsFile
{
public:
    static constexpr const char* applicationName = "ORBANTIS";
    static constexpr const char* fileSuffix = ".settings";
    static constexpr int millisecondsBeforeSaving = 3000;

    static juce::PropertiesFile::Options makeOptions();

    // $XDG_CONFIG_HOME/ORBANTIS when the variable holds an absolute path, else
    // ~/.config/ORBANTIS.
    static juce::File getFolder();

    // Makes the settings file safe to read before the settings are first read. The framework's
    // reader has no depth limit, so a file of deeply nested elements would crash every start;
    // and its writer replaces the file with whatever reached the disk, so a save on a full
    // disk can leave a cut-off file. A file that is not a regular file of a settings file's
    // size, nests too deep or is not a complete settings document is moved aside to
    // "<name>.unreadable" (kept for the user) and replaced by the last good copy,
    // "<name>.backup", when there is one; otherwise the application starts with its defaults.
    // A good file becomes the new last good copy (through a temporary file, checked, then
    // renamed). Returns false when the file had to be moved aside.
    static bool prepareForReading();

    static constexpr const char* unreadableSuffix = ".unreadable";
    static constexpr const char* backupSuffix = ".backup";
    static constexpr juce::int64 maxFileBytes = juce::int64 { 16 } << 20;
};
} // namespace orbantis
