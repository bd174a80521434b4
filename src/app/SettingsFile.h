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
};
} // namespace orbantis
