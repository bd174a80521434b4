#pragma once

#include "app/settings/SettingsFile.h"
#include "editor/HoloLumoComponent.h"
#include "platform/DesktopWindowTitles.h"
#include "platform/FileChooserDialog.h"
#include "platform/SingleInstanceChannel.h"
#include "ui/OrbantisLookAndFeel.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <deque>
#include <memory>
#include <optional>

namespace juce
{
class StandalonePluginHolder;
}

namespace orbantis
{
class DesktopPetWindow;
class MenuBarTrayIcon;
class ORBANTISAudioProcessor;
class StandaloneLumoEditor;
class StandaloneSystemAudioPump;

// The process's application object. It decides at start-up whether this launch is a
// headless batch job or the desktop application, builds the live side in a fixed order,
// answers a second launch of the program, and takes everything down in a fixed order.
// It owns the settings store, the shared look-and-feel, the main window and the live
// side's other top-level pieces, and is the model of the menu bar, which Linux shows
// from a system-tray icon. The framework's standalone entry creates it.
class OrbantisStandaloneApp : public juce::JUCEApplication,
                              public juce::MenuBarModel
{
public:
    OrbantisStandaloneApp();
    ~OrbantisStandaloneApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int topLevelMenuIndex, const juce::String& menuName) override;
    void menuItemSelected (int menuItemID, int topLevelMenuIndex) override;

    // Runs the batch job that the command line names, if any. True when a job ran,
    // whatever its outcome; when quitWhenDone is set the message loop is then stopped.
    // Launches handed over and quit requests that arrive while the job runs (its plug-in
    // editors may run the message loop) are carried out after it, in their order.
    bool runAudioDoctorJobIfRequested (const juce::String& commandLine, bool quitWhenDone);

    // Opens the Audio Doctor project that the command line names, if any; a path named that
    // cannot open as one is said on standard error and in the warning.
    void openAudioDoctorProjectIfRequested (const juce::String& commandLine);

    static bool isAudioDoctorProjectPath (const juce::File& file);
    static juce::String stripPathQuotes (const juce::String& text);

    // The folder for recordings: "recordingDirectory" when it names an existing folder,
    // else the user's Desktop folder.
    juce::File getRecordingDirectory();

    // Switches the mascot's skin; nothing without the mascot or when it already wears it.
    void setCurrentSkin (HoloLumoComponent::SkinType skinType);

    // The main window's editor; null before initialise has built it and after shutdown.
    StandaloneLumoEditor* getEditor() const;

    // The main window; null before initialise has built it and after shutdown.
    DesktopPetWindow* getMainWindow() const noexcept { return mainWindow.get(); }

    // The tray icon with the menus; null where the desktop has no system tray.
    MenuBarTrayIcon* getTrayIcon() const noexcept { return trayIcon.get(); }

    static constexpr double preparedSampleRate = 48000.0;
    static constexpr int preparedBlockSize = 512;
    static constexpr int quitRetryDelayMilliseconds = 100;
    // How long after the window is made the JACK devices the start left unscanned are scanned.
    static constexpr int deferredDeviceScanDelayMilliseconds = 1000;

    // The menus' item ids.
    static constexpr int startStopRecordingId = 1;
    static constexpr int revealRecordingId = 50;
    static constexpr int setRecordingLocationId = 60;
    static constexpr int refreshRecentRecordingsId = 70;
    static constexpr int firstRecentRecordingId = 100;
    static constexpr int maxRecentRecordings = 10;
    static constexpr int firstRewindDurationId = 610;
    static constexpr std::array<int, 4> rewindDurationsSeconds { 30, 60, 120, 300 };
    static constexpr int rewindSecondsWithoutProcessor = 60;
    static constexpr int exportBothId = 800;
    static constexpr int exportCleanOnlyId = 801;
    static constexpr int exportRoomToneOnlyId = 802;
    static constexpr int openAudioDoctorId = 803;
    static constexpr int pemmoSkinId = 900;
    static constexpr int lumoSkinId = 901;
    static constexpr int minimalStripModeId = 950;
    static constexpr int toggleMeterStripId = 951;
    static constexpr int informationOnlyId = -1;

private:
    bool handOverToRunningInstance();
    // At start, a command line that names a path that cannot open as a project: says why and
    // ends the launch with a failure instead of starting the desktop. False otherwise.
    bool refuseStartWithUnopenableProject (const juce::String& commandLine);
    // The path a command line names (its own arguments when the text has none): a project's,
    // or another that cannot open as one.
    std::optional<juce::File> findNamedPath (const juce::String& commandLine) const;
    static void removeLeftoversOfDeadProcesses();
    void handleRequestsMadeDuringJob (bool quitWhenDone);
    void startLiveSide();
    void installMenuBar();
    void stopSystemAudioPump();
    juce::StandalonePluginHolder* getHolder() const;
    ORBANTISAudioProcessor* getProcessor() const;
    juce::File getBaseFolderForPaths() const;

    juce::PopupMenu makeRecordingMenu();
    juce::PopupMenu makeAudioLabMenu();
    juce::PopupMenu makeLayoutMenu();
    juce::PopupMenu makeCharacterMenu();
    // What "Reveal in File Manager" shows: the recording in progress, else the last one
    // finished, else the newest listed; none when there is nothing to show.
    std::optional<juce::File> getRevealTarget() const;
    void startOrStopRecording();
    void refreshRecentRecordings();
    void chooseRecordingDirectory();
    void revealInFileManager (const juce::File& file);

    juce::ApplicationProperties appProperties;
    std::unique_ptr<SettingsFile::DelayedSave> settingsSave; // of the user settings
    OrbantisLookAndFeel lookAndFeel;
    std::unique_ptr<DesktopPetWindow> mainWindow;
    std::unique_ptr<platform::DesktopWindowTitles> windowTitles;
    std::unique_ptr<StandaloneSystemAudioPump> systemAudioPump;
    std::unique_ptr<juce::XmlElement> savedAudioSetup;
    std::unique_ptr<platform::FileChooserDialog> recordingFolderChooser;
    juce::Array<juce::File> recentRecordings; // newest first, at most maxRecentRecordings
    std::unique_ptr<MenuBarTrayIcon> trayIcon;
    std::unique_ptr<platform::SingleInstanceChannel> instanceChannel;

    bool lookAndFeelInstalled = false;
    bool settingsPrepared = false; // the settings file was made safe to read (initialise)
    juce::File forwardedWorkingFolder; // set while a forwarded launch is handled

    // A launch handed over by another instance: its command line and working folder.
    struct ForwardedLaunch
    {
        juce::String commandLine;
        juce::File workingFolder;
    };

    bool jobInProgress = false;
    bool quitRequestedDuringJob = false;
    std::deque<ForwardedLaunch> launchesDuringJob;

    JUCE_DECLARE_NON_COPYABLE (OrbantisStandaloneApp)
};
} // namespace orbantis
