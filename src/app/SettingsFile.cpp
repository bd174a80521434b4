#include "app/SettingsFile.h"

namespace orbantis
{
juce::PropertiesFile::Options SettingsFile::makeOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = fileSuffix;
    options.folderName = getFolder().getFullPathName();
    options.osxLibrarySubFolder = "Application Support";
    options.commonToAllUsers = false;
    options.ignoreCaseOfKeyNames = false;
    options.doNotSave = false;
    options.millisecondsBeforeSaving = millisecondsBeforeSaving;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.processLock = nullptr;
    return options;
}

juce::File SettingsFile::getFolder()
{
    // The base directory specification only admits absolute paths here.
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto base = configHome.startsWithChar ('/') ? juce::File (configHome)
                                                      : juce::File ("~/.config");
    return base.getChildFile (applicationName);
}
} // namespace orbantis
