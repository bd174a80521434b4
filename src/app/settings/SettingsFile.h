#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace orbantis
{
// Where the one settings file lives and how it is stored. The application object sets
// these options on its settings store; every reader of the settings works on that store.
// On Linux the file is $XDG_CONFIG_HOME/ORBANTIS/ORBANTIS.settings (XDG_CONFIG_HOME
// defaults to ~/.config).
//
// The framework's own writer takes a write that a full disk cuts short for a complete one and
// puts the cut-off file in place of the settings, so the options switch it off
// (doNotSave): every save goes through save() / saveIfNeeded() here, and the application's
// store is saved a moment after each change by a DelayedSave.
class SettingsFile
{
public:
    static constexpr const char* applicationName = "ORBANTIS";
    static constexpr const char* fileSuffix = ".settings";
    static constexpr int millisecondsBeforeSaving = 3000;

    static juce::PropertiesFile::Options makeOptions();

    // Writes the settings as the framework's settings document (which its reader takes)
    // through a hidden temporary file that replaces the file only once every byte reached the
    // disk; otherwise the file stays as it was and the settings still need saving. Returns
    // whether the file was written.
    static bool save (juce::PropertiesFile& settings);
    // save() when something changed since the last save; true when nothing needed saving.
    static bool saveIfNeeded (juce::PropertiesFile& settings);

    // Saves a settings object millisecondsBeforeSaving after its last change, and once more
    // when destroyed. Lives on the message thread, no longer than the settings object.
    class DelayedSave : private juce::ChangeListener, private juce::Timer
    {
    public:
        explicit DelayedSave (juce::PropertiesFile& settingsToSave);
        ~DelayedSave() override;

    private:
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        void timerCallback() override;

        juce::PropertiesFile& settings;
    };

    // $XDG_CONFIG_HOME/ORBANTIS when the variable holds an absolute path, else
    // ~/.config/ORBANTIS.
    static juce::File getFolder();

    // Makes the settings file safe to read before the settings are first read. The framework's
    // reader has no depth limit, so a file of deeply nested elements would crash every start;
    // it adds each key after searching the keys so far, so a file of 200 000 keys keeps the
    // start waiting for minutes; and its writer replaces the file with whatever reached the
    // disk, so a save on a full disk can leave a cut-off file. A file that is not a regular
    // file, is larger than any the application writes (maxFileBytes), holds more keys than it
    // writes (maxKeys) or a value longer than its key can need (maxValueBytes), nests too deep
    // or is not a complete settings document is moved aside to "<name>.unreadable" (kept for
    // the user; one set aside at an earlier start moves to "<name>.unreadable.<YYYYMMDD-HHMMSS>",
    // the time it was last changed, and the newest keptEarlierUnreadableCopies of those stay)
    // and replaced by the last good copy, "<name>.backup", when there is one;
    // otherwise the application starts with its defaults. A good file becomes the new last
    // good copy (through a temporary file, checked, then renamed). Returns false when the file
    // had to be moved aside.
    static bool prepareForReading();

    static constexpr const char* unreadableSuffix = ".unreadable";
    static constexpr int keptEarlierUnreadableCopies = 4;
    static constexpr const char* backupSuffix = ".backup";
    // The application writes some 70 keys in a few kilobytes.
    static constexpr juce::int64 maxFileBytes = juce::int64 { 1 } << 20;
    static constexpr int maxKeys = 1024;

    // The longest value a key can need, in bytes of UTF-8: the saved device setup and the
    // processor state 64 kB, the skill loadout (five small numbers) 256, any other key (a
    // folder's path, a number, a flag) 4096.
    static int maxValueBytes (const juce::String& key);
};
} // namespace orbantis
