/*
 * Checks how stored settings are located, vetted before reading, saved and turned into usable
 * values. The file tests point XDG_CONFIG_HOME at a temporary folder, so the path from
 * SettingsFile::makeOptions() lands there; SettingsFile::prepareForReading() then judges what is
 * on disk, and SettingsFile::save() or a DelayedSave writes it back. The remaining tests need no
 * file: they put raw values into a juce::PropertySet and compare what the typed readers return,
 * covering defaults, ranges and migration from older layouts. Two small builders produce the
 * settings documents, and a third helper packs module flags into one number for comparison.
 */
#include "app/settings/InputRoutingSettings.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/StripLayoutSettings.h"
#include "support/DispatchMessages.h"
#include "support/ScopedEnvironment.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace orbantis
{
namespace
{
// Packs the flags so that module i becomes bit i, which lets the tests state a whole visibility
// set as one number: modules 0 and 9 alone give 0x201, all ten give 1023.
int maskOf (const std::array<bool, StripLayoutSettings::numModules>& visible)
{
    int mask = 0;

    for (size_t i = 0; i < visible.size(); ++i)
        mask |= visible[i] ? (1 << i) : 0;

    return mask;
}

// A settings document of that many keys, "<name>0", "<name>1" … when there are several, each
// holding the value.
juce::String settingsWith (int keys, const juce::String& name, const juce::String& value)
{
    juce::MemoryOutputStream text;
    text << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PROPERTIES>\r\n";

    // The value goes in unescaped, so a caller can pass "&e;" and have it stand in the document as
    // a reference; a value holding a quote or "<" must be escaped by the caller. A single key
    // keeps its bare name, while several get the suffixes 0 to keys - 1.
    for (int i = 0; i < keys; ++i)
        text << "  <VALUE name=\"" << name << (keys > 1 ? juce::String (i) : juce::String()) << "\" val=\"" << value
             << "\"/>\r\n";

    text << "</PROPERTIES>\r\n";
    return text.toString();
}

// The document with a document type before its root that declares the entity "e" (none
// for an empty text).
juce::String withEntity (const juce::String& entityText, const juce::String& document)
{
    const auto declaration = entityText.isEmpty() ? juce::String ("<!DOCTYPE PROPERTIES>\r\n")
                                                  : "<!DOCTYPE PROPERTIES [<!ENTITY e \"" + entityText + "\">]>\r\n";
    // The document type goes directly before the root because XML requires the <?xml ...?>
    // declaration to stay first. A document without a plain "<PROPERTIES>" tag would come back
    // unchanged.
    return document.replaceFirstOccurrenceOf ("<PROPERTIES>", declaration + "<PROPERTIES>");
}

TEST (SettingsFileLocation, FollowsTheXdgConfigFolder)
{
    test::TemporaryFolder temp;
    const auto home = juce::File ("~").getFullPathName();

    // Each pair holds a value of XDG_CONFIG_HOME and the path expected for it. An absolute folder
    // is used as it is; an empty or relative one falls back to ~/.config, as the XDG rules demand.
    const std::pair<juce::String, juce::String> cases[] = {
        { temp.getFolder().getFullPathName(), temp.getChildFile ("ORBANTIS/ORBANTIS.settings").getFullPathName() },
        { "", home + "/.config/ORBANTIS/ORBANTIS.settings" },
        { "relative/config", home + "/.config/ORBANTIS/ORBANTIS.settings" },
    };

    for (const auto& [configHome, expected] : cases)
    {
        // Lives for one pass of the loop, so the path has to be asked for while it is in scope.
        const test::ScopedEnvironment environment ("XDG_CONFIG_HOME", configHome);
        EXPECT_EQ (SettingsFile::makeOptions().getDefaultFile().getFullPathName(), expected) << configHome;
    }
}

TEST (SettingsFilePreparation, FilesTheReaderCannotTakeAreSetAsideAndTheLastGoodCopyRestored)
{
    test::TemporaryFolder temp;
    const test::ScopedEnvironment environment ("XDG_CONFIG_HOME", temp.getFolder().getFullPathName());
    const auto file = SettingsFile::makeOptions().getDefaultFile();
    const auto backup = file.getSiblingFile (file.getFileName() + SettingsFile::backupSuffix);
    const auto aside = file.getSiblingFile (file.getFileName() + SettingsFile::unreadableSuffix);
    // The test itself writes the first file here, and mkfifo does not create missing folders, so
    // the parent must exist beforehand.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    const juce::String good ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\r\n"
                             "  <VALUE name=\"minimalDesktopTheme\" val=\"3\"/>\r\n</PROPERTIES>\r\n");

    // No file yet: nothing to do. A good file becomes the last good copy.
    EXPECT_TRUE (SettingsFile::prepareForReading());
    // This step has to come before the table: every row below expects to be put back to this exact
    // text, which is available only once an accepted file has been copied to the backup.
    ASSERT_TRUE (file.replaceWithText (good));
    EXPECT_TRUE (SettingsFile::prepareForReading());
    EXPECT_EQ (backup.loadFileAsString(), good);

    struct Row
    {
        // The label names the row in a failure message. The function runs later, inside the loop,
        // and works on the file and good text of this test by reference, so both must outlive the
        // table.
        const char* what;
        std::function<void()> make;
    };

    // Each row replaces the file that the row before it had restored. The cut at 60 characters
    // ends just after "  <V", inside the first VALUE tag. The FIFO row deletes the file first
    // because mkfifo fails on an existing name; a plain blocking open of a FIFO for reading would
    // wait for a writer. The refused loadout of "0," 128 times plus "0" is 257 characters, one
    // more than the longest one accepted further down.
    const Row rows[] = {
        { "100 000 nested elements", [&] { file.replaceWithText ("<PROPERTIES>" + juce::String::repeatedString ("<a>", 100000)); } },
        { "cut off by a full disk", [&] { file.replaceWithText (good.substring (0, 60)); } },
        { "empty", [&] { file.replaceWithText (""); } },
        { "not a settings document", [&] { file.replaceWithText ("<OTHER/>"); } },
        { "a FIFO", [&] { file.deleteFile(); ::mkfifo (file.getFullPathName().toRawUTF8(), 0600); } },
        // The framework's reader takes minutes over these (each key is added after a search of
        // the keys before it); the application writes some 70 keys in a few kilobytes.
        { "200 000 keys in 7.6 MB", [&] { file.replaceWithText (settingsWith (200000, "k", "1")); } },
        { "over 1 MB", [&] { file.replaceWithText (settingsWith (1, "minimalDesktopTheme", "3") + juce::String::repeatedString (" ", 1 << 20)); } },
        { "1 025 keys", [&] { file.replaceWithText (settingsWith (SettingsFile::maxKeys + 1, "k", "1")); } },
        { "an 8 MB loadout", [&] { file.replaceWithText (settingsWith (1, "skillLoadout", juce::String::repeatedString (",", 8 << 20))); } },
        { "a loadout longer than five numbers need",
          [&] { file.replaceWithText (settingsWith (1, "skillLoadout", juce::String::repeatedString ("0,", 128) + "0")); } },
        { "a 65 kB device setup",
          [&] { file.replaceWithText (settingsWith (1, "audioSetup", juce::String::repeatedString ("x", 64 * 1024 + 1))); } },
        { "a number 5 kB long", [&] { file.replaceWithText (settingsWith (1, "minimalDesktopTheme", juce::String::repeatedString ("3", 5000))); } },
        // The framework's reader expands declared entities in time that grows with their size
        // times their uses (minutes for these); the application never writes any.
        { "60 000 references to a declared entity",
          [&] { file.replaceWithText (withEntity ("x", settingsWith (1, "minimalDesktopTheme", juce::String::repeatedString ("&e;", 60000)))); } },
        { "a 100 000-character entity used 200 000 times",
          [&] { file.replaceWithText (withEntity (juce::String::repeatedString ("y", 100000),
                                                  settingsWith (1, "k", juce::String::repeatedString ("&e;", 200000)))); } },
        { "a document type alone", [&] { file.replaceWithText (withEntity ({}, good)); } },
        { "an undeclared entity", [&] { file.replaceWithText (settingsWith (1, "minimalDesktopTheme", "3&nbsp;")); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        row.make();
        // False reports that the file found was refused, even though a good copy has been put in
        // its place by the time the call returns.
        EXPECT_FALSE (SettingsFile::prepareForReading());
        EXPECT_TRUE (aside.exists());
        EXPECT_EQ (file.loadFileAsString(), good);
        // The backup must come through unchanged: if a refused file were copied over it, the next
        // row would have nothing good to restore.
        EXPECT_EQ (backup.loadFileAsString(), good);

        // The framework's reader now reads the restored settings.
        juce::ApplicationProperties properties;
        properties.setStorageParameters (SettingsFile::makeOptions());
        EXPECT_EQ (properties.getUserSettings()->getIntValue ("minimalDesktopTheme"), 3);
        // Clears the way for the next row, so that its check for a file set aside cannot be met by
        // this one and no earlier copy has to be renamed.
        aside.deleteFile();
    }

    // Files at those bounds are taken.
    for (const auto& text : { settingsWith (SettingsFile::maxKeys, "k", "1"),
                              settingsWith (1, "recordingDirectory", "/" + juce::String::repeatedString ("d", 4095)),
                              settingsWith (1, "skillLoadout", juce::String::repeatedString (" ", 247) + "0,1,2,6,4"),
                              settingsWith (1, "recordingDirectory", "/a &amp; b &lt;c&gt; &quot;d&quot; &apos;e&apos;&#10;&#x41;") })
    {
        // The accepted texts are the largest key count, a path of 4096 characters (a slash and
        // 4095 letters) and a loadout of 256 (247 spaces and 9 characters). The last one shows
        // that the five entities predefined by XML and numeric character references pass, although
        // declared and undeclared names are refused above.
        ASSERT_TRUE (file.replaceWithText (text));
        EXPECT_TRUE (SettingsFile::prepareForReading());
        EXPECT_EQ (file.loadFileAsString(), text);
        EXPECT_FALSE (aside.exists());
    }

    // Without a last good copy the defaults stand.
    backup.deleteFile();
    file.replaceWithText ("<PROPERTIES>" + juce::String::repeatedString ("<a>", 100000));
    // The refused file is still moved away, but nothing replaces it, so the settings path is left
    // empty rather than holding a file the reader cannot take.
    EXPECT_FALSE (SettingsFile::prepareForReading());
    EXPECT_FALSE (file.exists());
    EXPECT_TRUE (aside.existsAsFile());
}

TEST (SettingsFilePreparation, UnreadableFilesInARowAreKeptTheNewestFewByTimeAndTheMessageSaysWhere)
{
    test::TemporaryFolder temp;
    const test::ScopedEnvironment environment ("XDG_CONFIG_HOME", temp.getFolder().getFullPathName());
    const auto file = SettingsFile::makeOptions().getDefaultFile();
    const auto aside = file.getSiblingFile (file.getFileName() + SettingsFile::unreadableSuffix);
    // Builds the name an earlier unreadable file gets when a newer one takes its place: the plain
    // name, a dot and the file's modification time as date and time.
    const auto dated = [&aside] (const char* stamp) { return aside.getSiblingFile (aside.getFileName() + "." + stamp); };
    const auto other = aside.getSiblingFile (aside.getFileName() + ".txt");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // This name shares the prefix of the dated copies, so it shows that the clean-up matches the
    // date form and not just anything that starts alike.
    ASSERT_TRUE (other.replaceWithText ("the user's own notes"));

    // Each file set aside is changed at a known time before the next start finds another.
    const auto setAside = [&] (const juce::String& text, int day)
    {
        EXPECT_TRUE (file.replaceWithText ("<OTHER>" + text + "</OTHER>"));
        // The message goes to standard error, so the capture is opened just before the call and
        // closed just after it; the text is returned for the caller to examine.
        testing::internal::CaptureStderr();
        EXPECT_FALSE (SettingsFile::prepareForReading());
        const auto errors = juce::String (testing::internal::GetCapturedStderr());
        EXPECT_EQ (aside.loadFileAsString(), "<OTHER>" + text + "</OTHER>");
        // The time is set after the call because it is the next call that turns it into a name.
        // Months count from 0 in juce::Time, so day 2 is 2 January 2026 and becomes
        // 20260102-030405.
        EXPECT_TRUE (aside.setLastModificationTime (juce::Time (2026, 0, day, 3, 4, 5)));
        return errors;
    };

    // With nothing set aside yet there is no earlier copy to rename, so the message must not
    // mention one.
    EXPECT_FALSE (setAside ("first", 2).contains ("set aside before"));
    const auto second = setAside ("second", 3);
    EXPECT_EQ (dated ("20260102-030405").loadFileAsString(), "<OTHER>first</OTHER>");
    EXPECT_TRUE (second.contains ("it was moved to " + aside.getFullPathName() + " and the defaults are used; the unreadable "
                                  "file set aside before is now " + dated ("20260102-030405").getFullPathName()))
        << second;

    // Of the dated copies the newest few stay, and standard error names each one deleted; other
    // files beside them are left alone.
    for (int day = 4; day <= 8; ++day)
    {
        // Each call dates the file of the call before. After day 6 the dated copies are those of
        // days 2 to 5, which is the limit of four. Day 7 adds the copy of day 6 and pushes out day
        // 2; day 8 adds day 7 and pushes out day 3.
        const auto errors = setAside ("copy " + juce::String (day), day);
        const char* const deleted = day == 7 ? "20260102-030405" : day == 8 ? "20260103-030405" : nullptr;

        if (deleted == nullptr)
        {
            EXPECT_FALSE (errors.contains ("deleted")) << errors;
        }
        else
        {
            EXPECT_TRUE (errors.contains ("; the older unreadable copy " + dated (deleted).getFullPathName()
                                          + " was deleted (the 4 newest are kept)"))
                << errors;
        }
    }

    EXPECT_EQ (aside.loadFileAsString(), "<OTHER>copy 8</OTHER>");
    EXPECT_FALSE (dated ("20260102-030405").exists());
    EXPECT_FALSE (dated ("20260103-030405").exists());
    EXPECT_EQ (dated ("20260104-030405").loadFileAsString(), "<OTHER>copy 4</OTHER>");
    EXPECT_EQ (dated ("20260107-030405").loadFileAsString(), "<OTHER>copy 7</OTHER>");
    // The pattern ".2*" catches names whose stamp starts with the year, which leaves the notes
    // file and the undated newest copy out of the count.
    EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles,
                                                                aside.getFileName() + ".2*"),
               SettingsFile::keptEarlierUnreadableCopies);
    EXPECT_EQ (other.loadFileAsString(), "the user's own notes");

    // Two copies changed in the same second are both kept.
    aside.setLastModificationTime (juce::Time (2026, 0, 7, 3, 4, 5));
    // "copy 8" now carries the stamp of day 7, a name already held by "copy 7". The newcomer gets
    // the ending "-2" instead of overwriting the older file.
    setAside ("same second", 9);
    EXPECT_EQ (dated ("20260107-030405-2").loadFileAsString(), "<OTHER>copy 8</OTHER>");
    EXPECT_EQ (dated ("20260107-030405").loadFileAsString(), "<OTHER>copy 7</OTHER>");
}

TEST (SettingsFileSaving, StoresXmlWithCaseSensitiveKeysAfterTheSaveDelayAndOnlyThroughTheCheckedWriter)
{
    test::TemporaryFolder temp;
    const test::ScopedEnvironment environment ("XDG_CONFIG_HOME", temp.getFolder().getFullPathName());
    const auto options = SettingsFile::makeOptions();
    const auto file = temp.getChildFile ("ORBANTIS/ORBANTIS.settings");

    EXPECT_FALSE (options.commonToAllUsers);
    // Without a process lock, the framework takes no lock between processes when it reads or
    // writes the file.
    EXPECT_EQ (options.processLock, nullptr);

    juce::ApplicationProperties properties;
    properties.setStorageParameters (options);
    auto* settings = properties.getUserSettings();
    // Holds on to the settings object owned by the ApplicationProperties above, so it is declared
    // after it and destroyed before it.
    SettingsFile::DelayedSave delayedSave (*settings);
    const auto start = juce::Time::getMillisecondCounter();  // before the change that starts the wait
    settings->setValue ("minimalDesktopTheme", 3);
    settings->setValue ("audioSetup", "<DEVICESETUP deviceType=\"ALSA\"/>");
    // Would be true if keys were compared without regard to case, since the same name in mixed
    // case was set just above.
    EXPECT_FALSE (settings->containsKey ("minimaldesktoptheme"));

    // The framework's own writer never writes the file.
    settings->saveIfNeeded();
    EXPECT_FALSE (file.exists());

    // The delayed save needs the message loop to run, so the test dispatches messages while it
    // waits; a plain sleep would not let it happen.
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return file.existsAsFile(); }));
    // Allows 100 ms of slack for the timer. The difference is taken in unsigned 32-bit arithmetic,
    // so it stays right even if the counter wraps round during the wait.
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, (juce::uint32) SettingsFile::millisecondsBeforeSaving - 100);
    EXPECT_FALSE (settings->needsToBeSaved());

    const auto xml = juce::parseXML (file);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("PROPERTIES"));
    ASSERT_NE (xml->getChildByAttribute ("name", "minimalDesktopTheme"), nullptr);
    EXPECT_EQ (xml->getChildByAttribute ("name", "minimalDesktopTheme")->getStringAttribute ("val"), "3");

    // The framework's reader takes what was written, values that are XML included.
    juce::PropertiesFile reread (file, options);
    // Comparing all properties covers the escaping too: the audioSetup value contains quotes and
    // angle brackets that must come back unchanged.
    EXPECT_EQ (reread.getAllProperties(), settings->getAllProperties());
}

TEST (SettingsFileSaving, ASaveCutShortByAFullDiskLeavesThePreviousFileAndStillNeedsSaving)
{
    test::TemporaryFolder temp;
    const test::ScopedEnvironment environment ("XDG_CONFIG_HOME", temp.getFolder().getFullPathName());
    const auto file = SettingsFile::makeOptions().getDefaultFile();

    juce::PropertiesFile settings (SettingsFile::makeOptions());

    for (int i = 0; i < 200; ++i)
        settings.setValue ("key" + juce::String (i), juce::String::repeatedString ("x", 40));

    ASSERT_TRUE (SettingsFile::save (settings));
    const auto before = file.loadFileAsString();
    // The document must be well over the 4096 bytes allowed below, or the limited write would fit
    // and the failure under test would not occur.
    ASSERT_GT (before.length(), 8192);

    // Marks the settings as changed again after the successful save; otherwise saveIfNeeded would
    // have nothing to write.
    settings.setValue ("minimalDesktopTheme", 4);

    {
        // Room for one 4 kB block of the new file: the write is cut short without an error.
        const test::ScopedFileSizeLimit nearlyFull (4096);
        EXPECT_FALSE (SettingsFile::saveIfNeeded (settings));
    }

    EXPECT_EQ (file.loadFileAsString(), before);
    // The change has to stay marked as unsaved after the failure, because the retry below goes
    // through saveIfNeeded and would skip settings that look saved.
    EXPECT_TRUE (settings.needsToBeSaved());
    // The one entry is the settings file itself; prepareForReading was not called here, so there
    // is no backup to count.
    EXPECT_EQ (file.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no).size(), 1)
        << "no temporary file is left behind";

    // Once there is room again, the next save writes it.
    EXPECT_TRUE (SettingsFile::saveIfNeeded (settings));
    EXPECT_EQ (juce::PropertiesFile (SettingsFile::makeOptions()).getIntValue ("minimalDesktopTheme"), 4);
}

TEST (SettingsFileSaving, ASettingsFileThatIsALinkIsWrittenThroughTheLink)
{
    test::TemporaryFolder temp;
    const test::ScopedEnvironment environment ("XDG_CONFIG_HOME", temp.getFolder().getFullPathName());
    const auto file = SettingsFile::makeOptions().getDefaultFile();
    const auto dotfiles = temp.getChildFile ("dotfiles");
    ASSERT_TRUE (file.getParentDirectory().createDirectory());

    struct Case
    {
        const char* what;
        const char* linkText;     // what the settings file links to
        const char* targetName;   // the file the links end at, in dotfiles
        bool targetExists;
    };

    const Case cases[] = {
        { "a relative link to a file", "../dotfiles/orbantis.settings", "orbantis.settings", true },
        // The second link is relative to its own folder; the file it names is made by the save.
        { "a link to a link to a file not yet made", "$DOTFILES/link.settings", "new.settings", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto target = dotfiles.getChildFile (c.targetName);
        // Both cases share the same folders, so the target folder and the link are removed and
        // made afresh; symlink fails if the name already exists.
        ASSERT_TRUE (dotfiles.deleteRecursively() && dotfiles.createDirectory().wasOk());
        file.deleteFile();
        // The link text is a bare file name, which resolves inside dotfiles and not in the folder
        // of the settings file. The link is made in both cases, though only the second goes
        // through it.
        ASSERT_EQ (::symlink (c.targetName, dotfiles.getChildFile ("link.settings").getFullPathName().toRawUTF8()), 0);
        // The first link text climbs out of the settings folder with "..", the second becomes an
        // absolute path once $DOTFILES is replaced, so both relative and absolute links are
        // followed.
        ASSERT_EQ (::symlink (juce::String (c.linkText).replace ("$DOTFILES", dotfiles.getFullPathName()).toRawUTF8(),
                              file.getFullPathName().toRawUTF8()),
                   0);

        if (c.targetExists)
        {
            ASSERT_TRUE (target.replaceWithText (settingsWith (1, "minimalDesktopTheme", "1")));
        }

        juce::PropertiesFile settings (SettingsFile::makeOptions());
        settings.setValue ("minimalDesktopTheme", 5);
        ASSERT_TRUE (SettingsFile::save (settings));

        EXPECT_TRUE (file.isSymbolicLink());
        EXPECT_TRUE (target.existsAsFile());
        // A rename over the link in the settings folder, or over the middle link, would leave a
        // regular file there and cut the user's real file off; the write must reach the end of the
        // chain.
        EXPECT_FALSE (target.isSymbolicLink());
        EXPECT_EQ (juce::PropertiesFile (SettingsFile::makeOptions()).getIntValue ("minimalDesktopTheme"), 5);
        EXPECT_EQ (juce::PropertiesFile (target, SettingsFile::makeOptions()).getIntValue ("minimalDesktopTheme"), 5);
        // The temporary file went where the file is, and was renamed over it.
        EXPECT_EQ (file.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
        // The two entries are link.settings and the target, so no temporary file remains beside
        // them.
        EXPECT_EQ (dotfiles.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);

        // The next start reads through the link and keeps its copy beside it; the next save
        // goes through the link again.
        EXPECT_TRUE (SettingsFile::prepareForReading());
        juce::PropertiesFile restarted (SettingsFile::makeOptions());
        EXPECT_EQ (restarted.getIntValue ("minimalDesktopTheme"), 5);
        restarted.setValue ("minimalDesktopTheme", 6);
        ASSERT_TRUE (SettingsFile::save (restarted));

        EXPECT_TRUE (file.isSymbolicLink());
        EXPECT_FALSE (target.isSymbolicLink());
        EXPECT_EQ (juce::PropertiesFile (target, SettingsFile::makeOptions()).getIntValue ("minimalDesktopTheme"), 6);
        // The backup holds 5 and not 6: it was taken when the file was read at the start, and the
        // save that followed did not touch it. It sits beside the link, which is why dotfiles
        // still has two entries.
        EXPECT_EQ (juce::PropertiesFile (file.getSiblingFile (file.getFileName() + SettingsFile::backupSuffix), SettingsFile::makeOptions())
                       .getIntValue ("minimalDesktopTheme"),
                   5);
        EXPECT_EQ (dotfiles.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);
        // Removed so that the next case again finds a single entry in the settings folder after
        // its first save.
        file.getSiblingFile (file.getFileName() + SettingsFile::backupSuffix).deleteFile();
    }
}

TEST (SettingKeys, ReadersApplyDefaultsRangesAndChoices)
{
    juce::PropertySet settings;
    EXPECT_EQ (settings::read (settings, settings::minimalSpectrumFftSize), 4096);
    EXPECT_EQ (settings::read (settings, settings::minimalPsrDangerThreshold), 8.0);

    settings.setValue ("minimalSpectrumFftSize", 3000);
    settings.setValue ("minimalSpectrogramFftSize", 16384); // allowed for the spectrum only
    settings.setValue ("minimalPsrDangerThreshold", 20.0);
    settings.setValue ("minimalVuReferenceDbfs", "nan");
    settings.setValue ("minimalLevelsTarget", 0);

    // An unlisted size such as 3000 gives the default and is not rounded to a neighbour. Ranged
    // numbers behave differently: 20.0 is pulled down to the limit of 14.0, while "nan" has no
    // nearest limit and yields -18.0.
    EXPECT_EQ (settings::read (settings, settings::minimalSpectrumFftSize), 4096);
    EXPECT_EQ (settings::read (settings, settings::minimalSpectrogramFftSize), 2048);
    EXPECT_EQ (settings::read (settings, settings::minimalPsrDangerThreshold), 14.0);
    EXPECT_EQ (settings::read (settings, settings::minimalVuReferenceDbfs), -18.0);
    EXPECT_EQ (settings::read (settings, settings::minimalLevelsTarget), 1);
}

TEST (StripLayoutSettings, FileWithoutStripKeysGivesTheDefaultsAndTheMigrationWrites)
{
    juce::PropertySet settings;
    const auto read = StripLayoutSettings::read (settings);

    EXPECT_TRUE (read.minimalModeEnabled);
    EXPECT_EQ (read.stripWidth, 0);
    EXPECT_EQ (read.stripHeight, 220);
    EXPECT_EQ (read.cardWidthWeights, (std::array<float, 10> { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }));
    EXPECT_EQ (read.stripX, -1);
    EXPECT_EQ (read.stripY, -1);
    EXPECT_FALSE (read.hasSavedStripPosition);
    EXPECT_EQ (maskOf (read.moduleVisible), 1023);
    EXPECT_EQ (read.desktopTheme, 0);
    EXPECT_EQ (read.dataColourMap, 2);

    // Takes the settings as read beforehand, then stores the strip mode along with layout version
    // 4, so a later start sees a current file.
    StripLayoutSettings::writeMigrations (settings, read);
    EXPECT_EQ (settings.getValue ("minimalStripModeEnabled"), "1");
    EXPECT_EQ (settings.getValue ("minimalStripLayoutVersion"), "4");

    // Nothing to migrate once the file is current.
    settings.setValue ("minimalStripModeEnabled", false);
    // Works on a copy so that the key lists before and after can be compared. The mode was
    // switched off by hand, and a second migration must not turn it on again.
    juce::PropertySet copy;
    copy.addAllPropertiesFrom (settings);
    StripLayoutSettings::writeMigrations (copy, StripLayoutSettings::read (settings));
    EXPECT_EQ (copy.getAllProperties().getAllKeys(), settings.getAllProperties().getAllKeys());
    EXPECT_EQ (copy.getValue ("minimalStripModeEnabled"), "0");
}

TEST (StripLayoutSettings, ModuleMaskIsMigratedFromOlderLayoutsAndClamped)
{
    struct Case
    {
        int storedMask, storedVersion, expectedMask;
    };

    // Out-of-range masks are clamped, not cut to ten bits: 5000 gives 0x3ff where masking would
    // give 0x388, and -5 becomes 0 and then 0x001. In the version 2 rows bits 7 and 9 are set in
    // each result, and bit 8 only where bit 7 was stored. Mask 0 from version 2 gives 0x281 and
    // not 0x280, so the empty mask is filled before the new modules are added.
    const Case cases[] = {
        { 0, 4, 0x001 },     // nothing visible shows LEVELS
        { 129, 2, 0x381 },   // PSR joined when TERRAIN was on, SPATIAL added
        { 3, 3, 0x203 },     // SPATIAL added
        { 3, 2, 0x283 },
        { 0, 2, 0x281 },
        { 600, 1, 0x3ff },
        { 5000, 4, 0x3ff },
        { -5, 4, 0x001 },
        { 0x200, 4, 0x200 },
        { 1023, 0, 0x3ff },
    };

    for (const auto& c : cases)
        EXPECT_EQ (maskOf (StripLayoutSettings::moduleVisibilityFromMask (c.storedMask, c.storedVersion)), c.expectedMask)
            << "mask " << c.storedMask << ", version " << c.storedVersion;

    juce::PropertySet settings;
    settings.setValue ("minimalStripLayoutVersion", 2);
    settings.setValue ("minimalModuleVisibilityMask", 129);
    // The same numbers as the second row, now through the whole reader, which shows that it passes
    // the stored version along with the mask.
    EXPECT_EQ (maskOf (StripLayoutSettings::read (settings).moduleVisible), 0x381);
}

TEST (StripLayoutSettings, StripSizeIsReadOnlyFromCurrentLayoutsAndClamped)
{
    struct Case
    {
        int version, storedWidth, storedHeight, expectedWidth, expectedHeight;
    };

    // Height is held between 160 and 900, while width passes through as stored, even 0 or -3.
    // Version 5 counts as current; version 3 gives the defaults 0 and 220 whatever was stored.
    const Case cases[] = {
        { 4, 1500, 100, 1500, 160 },
        { 4, 0, 1000, 0, 900 },
        { 5, -3, 400, -3, 400 },
        { 3, 1500, 400, 0, 220 },
    };

    for (const auto& c : cases)
    {
        juce::PropertySet settings;
        settings.setValue ("minimalStripLayoutVersion", c.version);
        settings.setValue ("minimalStripWidth", c.storedWidth);
        settings.setValue ("minimalStripHeight", c.storedHeight);
        const auto read = StripLayoutSettings::read (settings);

        EXPECT_EQ (read.stripWidth, c.expectedWidth) << "version " << c.version;
        EXPECT_EQ (read.stripHeight, c.expectedHeight) << "version " << c.version;
    }
}

TEST (StripLayoutSettings, CardWeightsReplaceInvalidValuesAndANonPositiveSum)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    // Negative and non-finite weights become 1 one by one, and so does 1e300, which is beyond the
    // range of a float. A zero is kept as long as the sum is positive; the empty braces below make
    // ten zeros, whose sum is not, so all become 1.
    EXPECT_EQ (StripLayoutSettings::sanitiseCardWidthWeights ({ 2, -1, nan, 0, inf, 0.5, 1e300, 3, 1, 1 }),
               (std::array<float, 10> { 2, 1, 1, 0, 1, 0.5f, 1, 3, 1, 1 }));
    EXPECT_EQ (StripLayoutSettings::sanitiseCardWidthWeights ({}), (std::array<float, 10> { 1, 1, 1, 1, 1, 1, 1, 1, 1, 1 }));

    juce::PropertySet settings;
    settings.setValue ("minimalCardWidthWeight0", 2.5);
    settings.setValue ("minimalCardWidthWeight9", "nan");
    const auto weights = StripLayoutSettings::read (settings).cardWidthWeights;
    EXPECT_EQ (weights[0], 2.5f);
    EXPECT_EQ (weights[9], 1.0f);
}

TEST (StripLayoutSettings, SavedScreenPositionNeedsBothCoordinates)
{
    struct Case
    {
        const char* x;
        // A null y means the key is not written at all, as opposed to an empty text.
        const char* y;
        bool expectedSaved;
        int expectedX, expectedY;
    };

    // An empty text counts as missing. Any other text counts as a coordinate and is read up to its
    // first non-digit, so "12abc" gives 12 and "abc" gives 0, still reported as saved.
    const Case cases[] = {
        { "12", nullptr, false, 0, 0 },
        { "", "5", false, 0, 0 },
        { "12abc", "-4", true, 12, -4 },
        { "abc", "7", true, 0, 7 },
    };

    for (const auto& c : cases)
    {
        juce::PropertySet settings;
        settings.setValue ("minimalStripScreenX", c.x);

        if (c.y != nullptr)
            settings.setValue ("minimalStripScreenY", c.y);

        const auto read = StripLayoutSettings::read (settings);
        EXPECT_EQ (read.hasSavedStripPosition, c.expectedSaved) << c.x;

        if (c.expectedSaved)
        {
            EXPECT_EQ (read.savedStripScreenX, c.expectedX);
            EXPECT_EQ (read.savedStripScreenY, c.expectedY);
        }
    }

    juce::PropertySet clamped;
    clamped.setValue ("minimalDesktopTheme", 99);
    clamped.setValue ("minimalDataColourMap", -3);
    // Both choices are clamped to the nearest end of their range, 99 to 15 and -3 to 0, and do not
    // return to the defaults of 0 and 2.
    EXPECT_EQ (StripLayoutSettings::read (clamped).desktopTheme, 15);
    EXPECT_EQ (StripLayoutSettings::read (clamped).dataColourMap, 0);
}

TEST (InputRoutingSettings, MasksKeepEightChannelsAndNeverSelectNone)
{
    struct Case
    {
        int storedLeft, storedRight, expectedLeft, expectedRight;
    };

    // Only the low eight bits count: 0x1f3 becomes 0xf3, and 256 leaves nothing. An empty left
    // mask becomes channel 1, and an empty right mask takes over the left one, so 5 and 0 give 5
    // and 5. Negative masks count as empty; cutting -3 to eight bits would have given 0xfd.
    const Case cases[] = {
        { 1, 2, 1, 2 },
        { 0, 0, 1, 1 },
        { -3, -1, 1, 1 },
        { 256, 512, 1, 1 },
        { 0x1f3, 0x104, 0xf3, 0x04 },
        { 5, 0, 5, 5 },
        { 0xff, 0x80, 0xff, 0x80 },
    };

    for (const auto& c : cases)
    {
        juce::PropertySet settings;
        settings.setValue ("standaloneLeftRouteMask", c.storedLeft);
        settings.setValue ("standaloneRightRouteMask", c.storedRight);
        const auto read = InputRoutingSettings::read (settings);

        EXPECT_EQ (read.leftRouteMask, c.expectedLeft) << c.storedLeft << ", " << c.storedRight;
        EXPECT_EQ (read.rightRouteMask, c.expectedRight) << c.storedLeft << ", " << c.storedRight;
        // The left mask fills the low byte and the right mask the next: 0xf3 and 0x04 combine to
        // 0x4f3.
        EXPECT_EQ (read.combinedRouteMask(), c.expectedLeft | (c.expectedRight << 8));
    }
}

TEST (InputRoutingSettings, SourceDefaultsToSystemAudioAndTrimIsClamped)
{
    juce::PropertySet empty;
    const auto defaults = InputRoutingSettings::read (empty);
    EXPECT_TRUE (defaults.useSystemAudio);
    // Tells a default apart from a stored choice, since useSystemAudio alone is true in both
    // cases.
    EXPECT_TRUE (defaults.useSystemAudioKeyMissing);
    EXPECT_EQ (defaults.inputTrimDb, 0.0);
    // With no keys the masks are 1 and 2. A missing right key therefore differs from a stored 0,
    // which would copy the left mask and give 0x0101.
    EXPECT_EQ (defaults.combinedRouteMask(), 0x0201);

    // Finite values are clamped to 24 dB either way. Infinity is not treated as a very large trim:
    // like "nan" it gives 0.0, so a damaged value cannot turn into full gain.
    const std::pair<const char*, double> trims[] = { { "30", 24.0 }, { "-100", -24.0 }, { "-6.5", -6.5 }, { "nan", 0.0 }, { "inf", 0.0 } };

    for (const auto& [stored, expected] : trims)
    {
        juce::PropertySet settings;
        settings.setValue ("standaloneInputTrimDb", stored);
        settings.setValue ("standaloneUseSystemAudio", false);
        const auto read = InputRoutingSettings::read (settings);
        EXPECT_EQ (read.inputTrimDb, expected) << stored;
        EXPECT_FALSE (read.useSystemAudio);
        EXPECT_FALSE (read.useSystemAudioKeyMissing);
    }
}
} // namespace
} // namespace orbantis
