#include "app/settings/SettingsFile.h"

#include "app/settings/SettingsKeys.h"
#include "audio_doctor/engine/BoundedXml.h"
#include "audio_doctor/engine/CsvWriter.h"
#include "platform/DiagnosticLine.h"
#include "platform/RegularFileRead.h"
#include "platform/StaleProcessFolders.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    // The framework never writes the file itself (see save()).
    options.doNotSave = true;
    options.millisecondsBeforeSaving = -1;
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
// The framework's settings document: its root, one element per key, and the value as an
// attribute or, when it reads as XML, as the element's child.
constexpr const char* kSettingsRootTag = "PROPERTIES";
constexpr const char* kValueTag = "VALUE";
constexpr const char* kNameAttribute = "name";
constexpr const char* kValueAttribute = "val";

// The file's text when it is a complete settings document that the framework's reader can
// take; nothing otherwise.
std::optional<std::string> readCompleteSettings (const juce::File& file, bool& missing)
{
    juce::String text;
    const auto status = platform::readRegularFileAsText (file, SettingsFile::maxFileBytes, text);
    missing = status == platform::RegularFileStatus::missing;

    if (status != platform::RegularFileStatus::regular || audio_doctor::xmlNestsDeeperThan (text, audio_doctor::kMaxXmlNestingDepth)
        || audio_doctor::xmlUsesDeclaredEntities (text))
        return std::nullopt;

    const auto document = juce::parseXML (text);

    if (document == nullptr || ! document->hasTagName (kSettingsRootTag)
        || document->getNumChildElements() > SettingsFile::maxKeys)
        return std::nullopt;

    // Each value as the framework's reader takes it: the element's first child as text, else
    // its value attribute.
    for (const auto* element : document->getChildWithTagNameIterator (kValueTag))
    {
        const auto* child = element->getFirstChildElement();
        const auto value = child != nullptr
                               ? child->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())
                               : element->getStringAttribute (kValueAttribute);

        if ((int) value.getNumBytesAsUTF8() > SettingsFile::maxValueBytes (element->getStringAttribute (kNameAttribute)))
            return std::nullopt;
    }

    return text.toStdString();
}

// The file a settings path names, through any symbolic links (a settings file kept in a
// dotfiles folder and linked in): saving replaces that file and keeps the links. A link
// whose target does not exist yet names the target, which the save creates.
juce::File followSymbolicLinks (juce::File file)
{
    // As many links as the system itself follows in one path.
    constexpr int maxLinks = 40;

    for (int i = 0; i < maxLinks && file.isSymbolicLink(); ++i)
        file = file.getLinkedTarget();

    return file;
}

// Makes room for a new unreadable copy at aside: the copy already there keeps the time it was
// last changed in its name ("<aside>.20261215-080102"), and of those dated copies only the
// newest keep are kept (the older ones are deleted and added to deleted). Returns where the
// earlier copy went, or none when there was none or it could not be moved (it is then
// replaced, as before).
std::optional<juce::File> keepEarlierUnreadableCopy (const juce::File& aside, int keep, juce::Array<juce::File>& deleted)
{
    if (! aside.exists() && ! aside.isSymbolicLink())
        return std::nullopt;

    const auto stem = aside.getFileName() + ".";
    const auto stamp = aside.getLastModificationTime().formatted ("%Y%m%d-%H%M%S");
    auto dated = aside.getSiblingFile (stem + stamp);

    for (int n = 2; dated.exists() || dated.isSymbolicLink(); ++n)
        dated = aside.getSiblingFile (stem + stamp + "-" + juce::String (n));

    if (std::rename (aside.getFullPathName().toRawUTF8(), dated.getFullPathName().toRawUTF8()) != 0)
        return std::nullopt;

    // Dated copies by time, a second copy of the same second after the first; files of other
    // names beside them are not touched.
    constexpr int stampLength = 15; // YYYYMMDD-HHMMSS
    std::vector<std::pair<std::pair<juce::String, int>, juce::File>> copies;

    for (const auto& entry : juce::RangedDirectoryIterator (aside.getParentDirectory(), false, stem + "*",
                                                            juce::File::findFilesAndDirectories))
    {
        const auto suffix = entry.getFile().getFileName().substring (stem.length());
        const auto datePart = suffix.substring (0, stampLength);
        const auto count = suffix.substring (stampLength);

        if (datePart.length() == stampLength && datePart[8] == '-' && datePart.removeCharacters ("-").containsOnly ("0123456789")
            && (count.isEmpty() || (count.startsWithChar ('-') && count.length() > 1 && count.substring (1).containsOnly ("0123456789"))))
            copies.push_back ({ { datePart, count.isEmpty() ? 1 : count.substring (1).getIntValue() }, entry.getFile() });
    }

    std::sort (copies.begin(), copies.end(), [] (const auto& a, const auto& b) { return a.first < b.first; });

    for (size_t i = 0; i + (size_t) keep < copies.size(); ++i)
        if (copies[i].second != dated && copies[i].second.deleteFile())
            deleted.add (copies[i].second);

    return dated;
}

// The older unreadable copies deleted at this start, as standard error names them.
juce::String describeDeletedCopies (const juce::Array<juce::File>& deleted)
{
    if (deleted.isEmpty())
        return {};

    juce::StringArray paths;

    for (const auto& file : deleted)
        paths.add (file.getFullPathName());

    return "; " + juce::String (deleted.size() == 1 ? "the older unreadable copy " : "the older unreadable copies ")
         + paths.joinIntoString (", ") + (deleted.size() == 1 ? " was" : " were") + " deleted (the "
         + juce::String (SettingsFile::keptEarlierUnreadableCopies) + " newest are kept)";
}
} // namespace

int SettingsFile::maxValueBytes (const juce::String& key)
{
    if (key == settings::audioSetup || key == settings::filterState)
        return 64 * 1024;

    if (key == settings::skillLoadout)
        return 256;

    return 4096;
}

bool SettingsFile::save (juce::PropertiesFile& settings)
{
    const juce::ScopedLock lock (settings.getLock());
    const auto file = followSymbolicLinks (settings.getFile());

    if (file == juce::File() || ! file.getParentDirectory().createDirectory())
        return false;

    juce::XmlElement document (kSettingsRootTag);
    const auto& properties = settings.getAllProperties();

    for (int i = 0; i < properties.size(); ++i)
    {
        auto* element = document.createNewChildElement (kValueTag);
        element->setAttribute (kNameAttribute, properties.getAllKeys()[i]);

        if (auto asXml = juce::parseXML (properties.getAllValues()[i]))
            element->addChildElement (asXml.release());
        else
            element->setAttribute (kValueAttribute, properties.getAllValues()[i]);
    }

    if (! audio_doctor::writeTextWithCrlf (file, document.toString().toStdString()))
    {
        writeDiagnosticLine ("ORBANTIS: could not save the settings to " + file.getFullPathName()
                             + "; the file was left as it was");
        return false;
    }

    settings.setNeedsToBeSaved (false);
    return true;
}

bool SettingsFile::saveIfNeeded (juce::PropertiesFile& settings)
{
    const juce::ScopedLock lock (settings.getLock());
    return ! settings.needsToBeSaved() || save (settings);
}

SettingsFile::DelayedSave::DelayedSave (juce::PropertiesFile& settingsToSave)
    : settings (settingsToSave)
{
    settings.addChangeListener (this);
}

SettingsFile::DelayedSave::~DelayedSave()
{
    settings.removeChangeListener (this);
    saveIfNeeded (settings);
}

void SettingsFile::DelayedSave::changeListenerCallback (juce::ChangeBroadcaster*)
{
    startTimer (millisecondsBeforeSaving);
}

void SettingsFile::DelayedSave::timerCallback()
{
    stopTimer();
    saveIfNeeded (settings);
}

bool SettingsFile::prepareForReading()
{
    const auto file = makeOptions().getDefaultFile();
    const auto backup = file.getSiblingFile (file.getFileName() + backupSuffix);
    bool missing = false;

    // What a save cut off by a kill left beside the file, or beside the file it links to.
    platform::removeTemporarySiblingsOfDeadProcesses (file.getParentDirectory());

    if (const auto target = followSymbolicLinks (file); target.getParentDirectory() != file.getParentDirectory())
        platform::removeTemporarySiblingsOfDeadProcesses (target.getParentDirectory());

    if (const auto good = readCompleteSettings (file, missing))
    {
        // The copy is as the file is (line ends included).
        if (! audio_doctor::writeTextWithCrlf (backup, *good))
            writeDiagnosticLine ("ORBANTIS: could not keep a copy of the settings in " + backup.getFullPathName());

        return true;
    }

    if (missing)
        return true;

    // The file set aside may be the user's only copy of their settings, and so may the one set
    // aside at an earlier start: that one moves to a dated name first.
    const auto aside = file.getSiblingFile (file.getFileName() + unreadableSuffix);
    juce::Array<juce::File> deleted;
    const auto earlier = keepEarlierUnreadableCopy (aside, keptEarlierUnreadableCopies, deleted);
    const auto moved = std::rename (file.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0;
    bool backupMissing = false;
    const auto lastGood = moved ? readCompleteSettings (backup, backupMissing) : std::nullopt;
    const auto restored = lastGood.has_value() && audio_doctor::writeTextWithCrlf (file, *lastGood);

    writeDiagnosticLine ("ORBANTIS: the settings file " + file.getFullPathName() + " cannot be read; "
                         + (! moved    ? juce::String ("it could not be moved aside")
                            : restored ? "it was moved to " + aside.getFullPathName() + " and the last good copy restored"
                                       : "it was moved to " + aside.getFullPathName() + " and the defaults are used")
                         + (earlier.has_value() ? "; the unreadable file set aside before is now " + earlier->getFullPathName()
                                                : juce::String())
                         + describeDeletedCopies (deleted));
    return false;
}
} // namespace orbantis
