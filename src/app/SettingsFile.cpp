/*
 * Builds the options for the settings store and checks the settings file before that store reads
 * it. prepareForReading gets the path from makeOptions, so the check and the store work on the
 * same file. readCompleteSettings yields the text only when the file passes the size, nesting and
 * root element checks. That text refreshes the backup; when the check fails, the backup has to
 * pass the same checks before it is put back.
 */
#include "app/SettingsFile.h"

#include "app/DiagnosticLine.h"
#include "audio_doctor/engine/BoundedXml.h"
#include "audio_doctor/engine/CsvWriter.h"
#include "platform/RegularFileRead.h"

#include <cstdio>
#include <optional>
#include <string>

namespace orbantis
{
juce::PropertiesFile::Options SettingsFile::makeOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = applicationName;
    options.filenameSuffix = fileSuffix;
    // An absolute path here replaces the framework's own base folder, because getChildFile returns
    // an absolute path unchanged.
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
namespace
{
constexpr const char* kSettingsRootTag = "PROPERTIES";

// The file's text when it is a complete settings document that the framework's reader can
// take; nothing otherwise.
std::optional<std::string> readCompleteSettings (const juce::File& file, bool& missing)
{
    juce::String text;
    const auto status = platform::readRegularFileAsText (file, SettingsFile::maxFileBytes, text);
    missing = status == platform::RegularFileStatus::missing;

    // The nesting is measured on the plain text first, because parseXML goes one call deeper for
    // each nested element.
    if (status != platform::RegularFileStatus::regular || audio_doctor::xmlNestsDeeperThan (text, audio_doctor::kMaxXmlNestingDepth))
        return std::nullopt;

    const auto document = juce::parseXML (text);

    if (document == nullptr || ! document->hasTagName (kSettingsRootTag))
        return std::nullopt;

    return text.toStdString();
}
} // namespace

bool SettingsFile::prepareForReading()
{
    const auto file = makeOptions().getDefaultFile();
    const auto backup = file.getSiblingFile (file.getFileName() + backupSuffix);
    bool missing = false;

    if (const auto good = readCompleteSettings (file, missing))
    {
        // The copy is as the file is (line ends included).
        if (! audio_doctor::writeTextWithCrlf (backup, *good))
            writeDiagnosticLine ("ORBANTIS: could not keep a copy of the settings in " + backup.getFullPathName());

        return true;
    }

    // A first start has no file yet, which is no failure: nothing is moved, and a backup that
    // happens to exist is not restored.
    if (missing)
        return true;

    const auto aside = file.getSiblingFile (file.getFileName() + unreadableSuffix);
    // rename replaces an earlier file of that name, so just the latest unreadable file is kept. If
    // it fails, the backup is not read and the settings file stays as it is.
    const auto moved = std::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;
    bool backupMissing = false;
    const auto lastGood = moved ? readCompleteSettings (backup, backupMissing) : std::nullopt;
    const auto restored = lastGood.has_value() && audio_doctor::writeTextWithCrlf (file, *lastGood);

    writeDiagnosticLine ("ORBANTIS: the settings file " + file.getFullPathName() + " cannot be read; "
                         + (! moved    ? juce::String ("it could not be moved aside")
                            : restored ? "it was moved to " + aside.getFullPathName() + " and the last good copy restored"
                                       : "it was moved to " + aside.getFullPathName() + " and the defaults are used"));
    return false;
}
} // namespace orbantis
