#include "app/OrbantisStandaloneApp.h"

#include "app/CommandLine.h"
#include "app/DesktopPetWindow.h"
#include "app/MenuBarTrayIcon.h"
#include "app/core/PluginProcessor.h"
#include "app/core/RecordingControl.h"
#include "app/core/StandaloneSystemAudioPump.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/SettingsKeys.h"
#include "audio_doctor/batch/AudioDoctorJobRunner.h"
#include "audio_doctor/batch/SupervisedJob.h"
#include "audio_doctor/plugins/AudioDoctorPluginHost.h"
#include "audio_doctor/plugins/Lv2BundleReader.h"
#include "audio_doctor/plugins/ScanChild.h"
#include "audio_doctor/plugins/SupervisedRender.h"
#include "audio_doctor/workbench/AudioDoctorContent.h"
#include "audio_lab/AudioLabContent.h"
#include "editor/AudioDoctorWindow.h"
#include "editor/HoloLumoComponent.h"
#include "editor/StandaloneLumoEditor.h"
#include "platform/DesktopDisplay.h"
#include "platform/FrameworkDisplay.h"
#include "platform/DiagnosticLine.h"
#include "platform/FileChooserDialog.h"
#include "platform/FileManager.h"
#include "platform/FrameworkEventQueue.h"
#include "platform/DeferredJackScan.h"
#include "platform/JackLibraryMessages.h"
#include "platform/Lv2WorldGate.h"
#include "platform/StaleProcessFolders.h"
#include "platform/TerminationSignals.h"
#include "platform/TransientWindow.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <utility>

namespace orbantis
{
namespace
{
constexpr const char* kApplicationVersion = "1.0.2";

const juce::String kDiagnosticPrefix = "ORBANTIS: ";

void printNote (const juce::String& line)
{
    writeDiagnosticLine (kDiagnosticPrefix + line);
}

void printProjectFailure (const juce::String& path, const juce::String& error)
{
    printNote ("Audio Doctor project " + path + " could not be opened: " + error);
}

// The warning that says why a project did not open.
juce::MessageBoxOptions makeProjectWarning (const juce::String& error)
{
    return juce::MessageBoxOptions()
        .withIconType (juce::MessageBoxIconType::WarningIcon)
        .withTitle ("Audio Doctor Project")
        .withMessage (error)
        .withButton ("OK");
}

void printResponse (const juce::String& responseText)
{
    std::fputs (responseText.toRawUTF8(), stdout);
    std::fputc ('\n', stdout);
    std::fflush (stdout);
}
} // namespace

OrbantisStandaloneApp::OrbantisStandaloneApp()
{
    appProperties.setStorageParameters (SettingsFile::makeOptions());
}

OrbantisStandaloneApp::~OrbantisStandaloneApp()
{
    trayIcon = nullptr;
    windowTitles = nullptr;
    instanceChannel = nullptr;
    recentRecordings.clear();
    recordingFolderChooser = nullptr;
    savedAudioSetup = nullptr;
    stopSystemAudioPump(); // in case shutdown did not run
    mainWindow = nullptr;

    if (lookAndFeelInstalled)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

const juce::String OrbantisStandaloneApp::getApplicationName()
{
    return SettingsFile::applicationName;
}

const juce::String OrbantisStandaloneApp::getApplicationVersion()
{
    return kApplicationVersion;
}

bool OrbantisStandaloneApp::moreThanOneInstanceAllowed()
{
    // On Linux the framework's own check is a machine-wide lock that cannot forward a
    // launch, so every launch passes it; the per-user single-instance channel applies
    // the rule (CommandLine::admitsSecondInstance) at the start of initialise.
    return true;
}

void OrbantisStandaloneApp::initialise (const juce::String& commandLine)
{
    // The plug-in catalogue's scanner and trial children: no window, no settings, no
    // single-instance rule.
    if (const auto exitCode = kestrin::plugins::ScanChild::runIfRequested (getCommandLineParameterArray()))
    {
        setApplicationReturnValue (*exitCode);
        quit();
        return;
    }

    // A batch job's supervised child: runs the job and ends, like the scanner child.
    if (const auto exitCode = audio_doctor::SupervisedJob::runChildIfRequested (getCommandLineParameterArray()))
    {
        setApplicationReturnValue (*exitCode);
        quit();
        return;
    }

    // A workbench render's supervised child: renders and ends, like the job child.
    if (const auto exitCode = audio_doctor::SupervisedRender::runChildIfRequested (getCommandLineParameterArray()))
    {
        setApplicationReturnValue (*exitCode);
        quit();
        return;
    }

    // The desktop's stop signals; a batch job named on the command line answers its own.
    if (! CommandLine::findJobFile (CommandLine::clean (getCommandLineParameterArray()), getBaseFolderForPaths()).has_value())
        platform::TerminationSignals::install();

    if (! CommandLine::admitsSecondInstance (getCommandLineParameterArray()) && handOverToRunningInstance())
        return;

    removeLeftoversOfDeadProcesses();

    if (runAudioDoctorJobIfRequested (commandLine, true))
        return;

    // A batch switch without a job file asked for a job, not for the desktop: with a display
    // or without one, the launch says what is missing and ends. The framework's window code
    // cannot run without a display: a launch that has nothing to do without one says so too,
    // instead of waiting for nothing.
    if (CommandLine::hasJobSwitch (CommandLine::clean (getCommandLineParameterArray()))
        || ! platform::DesktopDisplay::isAvailable())
    {
        printNote (CommandLine::describeMissingForLaunchWithoutDisplay (CommandLine::clean (getCommandLineParameterArray())));
        setApplicationReturnValue (1);
        quit();
        return;
    }

    // Before the first window: every window then tells the window manager how it closes and
    // what it is, whichever of the two started first.
    platform::FrameworkDisplay::prepare (kDiagnosticPrefix);
    // The window events a question to the server reads and leaves waiting are handled from the
    // first window on (the warning at start included), whichever window they concern.
    platform::FrameworkEventQueue::keepHandled();

    if (refuseStartWithUnopenableProject (commandLine))
        return;

    // Before anything reads the settings.
    SettingsFile::prepareForReading();
    settingsPrepared = true;
    startLiveSide();
    openAudioDoctorProjectIfRequested (commandLine);
    installMenuBar();
}

void OrbantisStandaloneApp::removeLeftoversOfDeadProcesses()
{
    // A process killed before its end (a job stopped with kill -9, say) cannot remove its
    // temporary folders; each carries its pid, so the next start removes those whose process
    // is gone.
    const auto temporary = juce::File::getSpecialLocation (juce::File::tempDirectory);

    for (const auto* prefix : { kestrin::plugins::Lv2BundleReader::kSpecificationFolderPrefix,
                                audio_doctor::PluginHost::kLv2LinkFolderPrefix,
                                audio_doctor::JobTemporaryFolder::kFolderPrefix,
                                audio_doctor::SupervisedRender::kFolderPrefix })
        platform::removeFoldersOfDeadProcesses (temporary, prefix);

    platform::removeMarkedFoldersOfDeadProcesses (temporary, platform::Lv2WorldGate::kResourceFolderMarkPrefix);
}

void OrbantisStandaloneApp::installMenuBar()
{
    // Linux desktops have no global menu bar: the settings popup always carries the menus, and
    // an icon in the system tray opens them too, docking whenever a tray is (or later comes) up.
    trayIcon = std::make_unique<MenuBarTrayIcon> (*this);
}

bool OrbantisStandaloneApp::handOverToRunningInstance()
{
    instanceChannel = std::make_unique<platform::SingleInstanceChannel> (SettingsFile::applicationName);
    juce::String error;

    if (instanceChannel->startListening (error))
    {
        instanceChannel->onLaunchReceived = [this] (const platform::SingleInstanceChannel::Launch& launch)
        {
            const juce::ScopedValueSetter<juce::File> folder (forwardedWorkingFolder, launch.workingFolder);
            anotherInstanceStarted (launch.commandLine);
        };
        return false;
    }

    if (! platform::SingleInstanceChannel::isHeldByAnotherListener (error))
    {
        printNote ("single-instance channel unavailable, running alone: " + error);
        instanceChannel = nullptr;
        return false;
    }

    const platform::SingleInstanceChannel::Launch launch { getCommandLineParameters(),
                                                            juce::File::getCurrentWorkingDirectory() };

    if (! instanceChannel->forward (launch, error))
        printNote ("another instance is running but did not take this launch: " + error);

    // A path that cannot open as a project is said here too, where the launch was made (the
    // running instance shows it): the launch fails.
    if (const auto path = findNamedPath ({}); path.has_value())
    {
        if (const auto reason = CommandLine::describeUnopenableProject (*path); reason.isNotEmpty())
        {
            printProjectFailure (path->getFullPathName(), reason);
            setApplicationReturnValue (1);
        }
    }

    instanceChannel = nullptr;
    quit();
    return true;
}

bool OrbantisStandaloneApp::refuseStartWithUnopenableProject (const juce::String& commandLine)
{
    const auto path = findNamedPath (commandLine);
    const auto reason = path.has_value() ? CommandLine::describeUnopenableProject (*path) : juce::String();

    if (reason.isEmpty())
        return false;

    // The launch was for that project: it says why it cannot open it, on standard error and in
    // the application's warning, and ends with a failure once the warning is closed. A launch
    // made meanwhile starts on its own.
    printProjectFailure (path->getFullPathName(), reason);
    instanceChannel = nullptr;
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    lookAndFeelInstalled = true;
    juce::AlertWindow::showAsync (makeProjectWarning (reason), [] (int)
                                  {
                                      if (auto* app = juce::JUCEApplicationBase::getInstance())
                                      {
                                          app->setApplicationReturnValue (1);
                                          app->quit();
                                      }
                                  });
    return true;
}

std::optional<juce::File> OrbantisStandaloneApp::findNamedPath (const juce::String& commandLine) const
{
    auto arguments = CommandLine::split (commandLine);

    if (arguments.isEmpty())
        arguments = CommandLine::clean (getCommandLineParameterArray());

    return CommandLine::findNamedPath (arguments, getBaseFolderForPaths());
}

void OrbantisStandaloneApp::startLiveSide()
{
    // The mascot's artwork decodes beside the rest of the start, ready for the first frame.
    HoloLumoComponent::preloadArtwork();

    // Before anything draws text: its typeface fallback draws the Chinese texts.
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    lookAndFeelInstalled = true;

    auto* userSettings = appProperties.getUserSettings();

    if (userSettings != nullptr)
        settingsSave = std::make_unique<SettingsFile::DelayedSave> (*userSettings);

    // Keep the holder, created next, from opening the saved hardware device.
    if (userSettings != nullptr)
    {
        savedAudioSetup = userSettings->getXmlValue (settings::audioSetup);

        const juce::ScopedLock lock (userSettings->getLock());

        if (userSettings->containsKey (settings::audioSetup))
            userSettings->removeValue (settings::audioSetup);
    }

    platform::JackLibraryMessages::silence();
    const juce::Array<juce::StandalonePluginHolder::PluginInOuts> noChannels { { 0, 0 } };
    std::unique_ptr<juce::StandalonePluginHolder> holder;

    {
        // The holder's device scan waits for no JACK server: the JACK devices are scanned once
        // the window has shown (or before a hardware input opens, if that comes first).
        const platform::DeferredJackScan::HiddenServer jackScanLater;
        holder = std::make_unique<juce::StandalonePluginHolder> (userSettings, false, juce::String(), nullptr,
                                                                 noChannels, false);
    }

    if (userSettings != nullptr && savedAudioSetup != nullptr)
        userSettings->setValue (settings::audioSetup, savedAudioSetup.get());

    holder->getMuteInputValue().setValue (false);

    if (auto* processor = dynamic_cast<ORBANTISAudioProcessor*> (holder->processor.get()))
    {
        processor->deviceManager = &holder->deviceManager;
        processor->prepareToPlay (preparedSampleRate, preparedBlockSize);

        systemAudioPump = std::make_unique<StandaloneSystemAudioPump> (processor);
        systemAudioPump->start();
    }

    // From here on the window owns the holder.
    mainWindow = std::make_unique<DesktopPetWindow> (std::move (holder), userSettings);
    windowTitles = std::make_unique<platform::DesktopWindowTitles>();
    windowTitles->update();

    juce::Timer::callAfterDelay (deferredDeviceScanDelayMilliseconds, []
    {
        if (auto* app = dynamic_cast<OrbantisStandaloneApp*> (juce::JUCEApplicationBase::getInstance()))
            if (auto* h = app->getHolder())
                platform::DeferredJackScan::complete (h->deviceManager);
    });
}

void OrbantisStandaloneApp::shutdown()
{
    // A stop signal's watchdog now gives the quit its time.
    platform::TerminationSignals::quitBegan();
    instanceChannel = nullptr;
    trayIcon = nullptr;
    windowTitles = nullptr;

    // Before the window deletes the processor that the pump feeds.
    stopSystemAudioPump();

    if (mainWindow != nullptr)
    {
        if (auto* userSettings = appProperties.getUserSettings())
        {
            const auto usedSystemAudio = settings::read (*userSettings, settings::standaloneUseSystemAudio);

            // The window deletes the editor, then the holder with the processor and the
            // device manager; the holder saves its device state as it goes.
            mainWindow = nullptr;

            // A run that ended on system audio keeps the hardware setup saved at start-up.
            if (usedSystemAudio && savedAudioSetup != nullptr)
                userSettings->setValue (settings::audioSetup, savedAudioSetup.get());
        }
        else
        {
            mainWindow = nullptr;
        }
    }

    savedAudioSetup = nullptr;
    settingsSave = nullptr; // saves what changed since its last save

    // A launch that handed over to the running instance, ran a job or found no display never
    // prepared the settings file, so it neither reads nor saves it.
    if (auto* userSettings = settingsPrepared ? appProperties.getUserSettings() : nullptr)
        SettingsFile::saveIfNeeded (*userSettings);

    if (lookAndFeelInstalled)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeelInstalled = false;
    }
}

void OrbantisStandaloneApp::stopSystemAudioPump()
{
    if (systemAudioPump == nullptr)
        return;

    systemAudioPump->stop();
    systemAudioPump = nullptr;
}

void OrbantisStandaloneApp::systemRequestedQuit()
{
    if (jobInProgress)
    {
        quitRequestedDuringJob = true;
        return;
    }

    if (auto* h = getHolder())
        h->savePluginState();

    if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
    {
        juce::Timer::callAfterDelay (quitRetryDelayMilliseconds, []
        {
            if (auto* app = juce::JUCEApplicationBase::getInstance())
                app->systemRequestedQuit();
        });
        return;
    }

    quit();
}

void OrbantisStandaloneApp::anotherInstanceStarted (const juce::String& commandLine)
{
    if (jobInProgress)
    {
        launchesDuringJob.push_back ({ commandLine, forwardedWorkingFolder });
        return;
    }

    if (runAudioDoctorJobIfRequested (commandLine, false))
        return;

    openAudioDoctorProjectIfRequested (commandLine);

    if (mainWindow != nullptr)
    {
        mainWindow->ensureVisibleOnCurrentDisplays();
        mainWindow->setVisible (true);
        mainWindow->toFront (true);
    }

    // A message box the launch opened (a project that cannot be opened) keeps the focus.
    if (auto* modal = juce::Component::getCurrentlyModalComponent())
        modal->toFront (true);
}

bool OrbantisStandaloneApp::runAudioDoctorJobIfRequested (const juce::String& commandLine, bool quitWhenDone)
{
    // A forwarded launch brings its own arguments; this process's are not its.
    auto arguments = quitWhenDone ? getCommandLineParameterArray() : juce::StringArray();

    if (arguments.isEmpty())
        arguments = CommandLine::split (commandLine);

    const auto jobFile = CommandLine::findJobFile (CommandLine::clean (arguments), getBaseFolderForPaths());

    if (! jobFile.has_value())
        return false;

    audio_doctor::SupervisedJob::Result result;

    {
        // A job runs the message loop only while a plug-in editor settles before a render;
        // a launch handed over or a quit asked for meanwhile waits until the job has ended.
        const juce::ScopedValueSetter<bool> busy (jobInProgress, true);

        // The job runs in a child process, so a plug-in that crashes ends only the child; the
        // runner, and every plug-in it loaded, is gone before anything is printed.
        result = audio_doctor::SupervisedJob::run (*jobFile);
    }

    printResponse (result.responseText);

    // A SIGTERM or SIGINT that stopped the job now does to this process what it does without
    // a job running.
    if (result.stopSignal != 0)
        std::raise (result.stopSignal);

    handleRequestsMadeDuringJob (quitWhenDone);
    return true;
}

void OrbantisStandaloneApp::handleRequestsMadeDuringJob (bool quitWhenDone)
{
    // In arrival order; a job among them hands on what arrives while it runs in turn.
    while (! launchesDuringJob.empty())
    {
        const auto launch = launchesDuringJob.front();
        launchesDuringJob.pop_front();

        const juce::ScopedValueSetter<juce::File> folder (forwardedWorkingFolder, launch.workingFolder);
        anotherInstanceStarted (launch.commandLine);
    }

    const auto quitRequested = std::exchange (quitRequestedDuringJob, false);

    if (quitWhenDone)
        quit();
    else if (quitRequested)
        systemRequestedQuit();
}

void OrbantisStandaloneApp::openAudioDoctorProjectIfRequested (const juce::String& commandLine)
{
    const auto project = findNamedPath (commandLine);

    if (! project.has_value() || mainWindow == nullptr)
        return;

    mainWindow->toFront (true);
    const auto path = project->getFullPathName();
    const auto reportFailure = [this, path] (const juce::String& error)
    {
        printProjectFailure (path, error);
        juce::AlertWindow::showAsync (makeProjectWarning (error), nullptr);

        if (mainWindow != nullptr)
            platform::TransientWindow::keepNewestModalInFrontOf (*mainWindow);
    };

    // A path where nothing is, or that is no project, is said without the workbench.
    if (! CommandLine::isAudioDoctorProjectPath (*project))
    {
        reportFailure (CommandLine::describeUnopenableProject (*project));
        return;
    }

    auto* editor = getEditor();

    if (editor != nullptr)
        editor->openAudioDoctorDialog();

    auto* window = editor != nullptr ? editor->audioDoctorWindow.get() : nullptr;

    if (window == nullptr)
    {
        reportFailure ("Audio Doctor window could not be opened.");
        return;
    }

    window->setVisible (true);
    window->toFront (true);
    auto* content = dynamic_cast<AudioDoctorContent*> (window->getContentComponent());

    if (content == nullptr)
    {
        reportFailure ("Audio Doctor content is not available.");
        return;
    }

    // Failures, also those of an open that asks the user first, come back as an alert.
    content->onProjectOpenFailed = reportFailure;
    content->openProjectPackage (*project);
}

bool OrbantisStandaloneApp::isAudioDoctorProjectPath (const juce::File& file)
{
    return CommandLine::isAudioDoctorProjectPath (file);
}

juce::String OrbantisStandaloneApp::stripPathQuotes (const juce::String& text)
{
    return CommandLine::stripPathQuotes (text);
}

//==============================================================================
// The menu bar

juce::StringArray OrbantisStandaloneApp::getMenuBarNames()
{
    return { "Recording", "Audio Lab", "Layout", "Character" };
}

juce::PopupMenu OrbantisStandaloneApp::getMenuForIndex (int topLevelMenuIndex, const juce::String&)
{
    switch (topLevelMenuIndex)
    {
        case 0: return makeRecordingMenu();
        case 1: return makeAudioLabMenu();
        case 2: return makeLayoutMenu();
        case 3: return makeCharacterMenu();
        default: return {};
    }
}

juce::PopupMenu OrbantisStandaloneApp::makeRecordingMenu()
{
    auto* processor = getProcessor();
    const bool recording = processor != nullptr && processor->recorder.recording.load (std::memory_order_acquire);

    juce::PopupMenu menu;
    menu.addItem (startStopRecordingId, recording ? "Stop Recording" : "Start Recording", true, recording);
    menu.addSeparator();

    juce::PopupMenu recent;

    if (recentRecordings.isEmpty())
        recent.addItem (informationOnlyId, "(Refresh to load recordings)", false, false);

    for (int i = 0; i < recentRecordings.size(); ++i)
        recent.addItem (firstRecentRecordingId + i, recentRecordings.getReference (i).getFileName());

    menu.addSubMenu ("Recent Recordings", recent);
    menu.addItem (refreshRecentRecordingsId, "Refresh Recent Recordings");
    menu.addItem (revealRecordingId, "Reveal in File Manager", getRevealTarget().has_value(), false);
    menu.addSeparator();

    static constexpr std::array<const char*, rewindDurationsSeconds.size()> rewindTexts { "30 s", "1 min", "2 min",
                                                                                           "5 min" };
    const auto rewindSeconds = processor != nullptr ? (int) processor->rewindSeconds : rewindSecondsWithoutProcessor;
    juce::PopupMenu rewind;

    for (size_t i = 0; i < rewindDurationsSeconds.size(); ++i)
        rewind.addItem (firstRewindDurationId + (int) i, rewindTexts[i], true, rewindDurationsSeconds[i] == rewindSeconds);

    menu.addSubMenu (juce::String::fromUTF8 ("\xe2\x8f\xaa Rewind Duration"), rewind);
    menu.addSeparator();
    menu.addItem (setRecordingLocationId, "Set Recording Location...");
    menu.addItem (informationOnlyId, juce::String::fromUTF8 ("\xe2\x86\x92 ") + getRecordingDirectory().getFullPathName(),
                  false, false);
    return menu;
}

juce::PopupMenu OrbantisStandaloneApp::makeAudioLabMenu()
{
    juce::PopupMenu menu;
    menu.addItem (openAudioDoctorId, "Open Audio Doctor");
    menu.addSeparator();
    menu.addItem (exportBothId, "Export Both", true, AudioLabContent::exportMode == AudioLabContent::exportBoth);
    menu.addItem (exportCleanOnlyId, "Export Clean Only", true,
                  AudioLabContent::exportMode == AudioLabContent::exportCleanOnly);
    menu.addItem (exportRoomToneOnlyId, "Export RoomTone Only", true,
                  AudioLabContent::exportMode == AudioLabContent::exportRoomToneOnly);
    return menu;
}

juce::PopupMenu OrbantisStandaloneApp::makeLayoutMenu()
{
    const auto* editor = getEditor();
    const bool hasEditor = editor != nullptr;
    const bool minimalModeEnabled = hasEditor && editor->minimalModeEnabled;
    const bool stripShown = hasEditor && editor->mode == EditorMode::MinimalStrip;

    juce::PopupMenu menu;
    menu.addItem (minimalStripModeId, "Minimal Strip Mode", hasEditor, minimalModeEnabled);
    menu.addSeparator();
    menu.addItem (toggleMeterStripId, stripShown ? "Hide Meter Strip" : "Show Meter Strip", minimalModeEnabled, false);
    return menu;
}

juce::PopupMenu OrbantisStandaloneApp::makeCharacterMenu()
{
    // Without an editor the first skin is ticked.
    const auto* editor = getEditor();
    const int skin = editor != nullptr && editor->mascot != nullptr ? (int) editor->mascot->skin : 0;

    juce::PopupMenu menu;
    menu.addItem (pemmoSkinId, juce::String::fromUTF8 ("\xe4\xbd\xa9\xe8\x8e\xab (Pemmo)"), true, skin == 0);
    menu.addItem (lumoSkinId, "Lumo", true, skin == 1);
    return menu;
}

void OrbantisStandaloneApp::menuItemSelected (int menuItemID, int)
{
    if (menuItemID == startStopRecordingId)
    {
        if (getProcessor() != nullptr)
        {
            startOrStopRecording();
            menuItemsChanged();
        }
    }
    else if (menuItemID >= firstRecentRecordingId && menuItemID < firstRecentRecordingId + maxRecentRecordings)
    {
        if (const auto index = menuItemID - firstRecentRecordingId; index < recentRecordings.size())
            revealInFileManager (recentRecordings.getReference (index));
    }
    else if (menuItemID == refreshRecentRecordingsId)
    {
        refreshRecentRecordings();
        menuItemsChanged();
    }
    else if (menuItemID == revealRecordingId)
    {
        if (const auto target = getRevealTarget())
            revealInFileManager (*target);
    }
    else if (menuItemID >= firstRewindDurationId
             && menuItemID < firstRewindDurationId + (int) rewindDurationsSeconds.size())
    {
        if (auto* processor = getProcessor())
            processor->rewindSeconds = rewindDurationsSeconds[(size_t) (menuItemID - firstRewindDurationId)];

        menuItemsChanged();
    }
    else if (menuItemID == setRecordingLocationId)
    {
        chooseRecordingDirectory();
    }
    else if (menuItemID == exportBothId || menuItemID == exportCleanOnlyId || menuItemID == exportRoomToneOnlyId)
    {
        AudioLabContent::exportMode = menuItemID - exportBothId + AudioLabContent::exportBoth;
        menuItemsChanged();
    }
    else if (menuItemID == openAudioDoctorId)
    {
        if (auto* editor = getEditor())
            editor->openAudioDoctorDialog();
    }
    else if (menuItemID == pemmoSkinId || menuItemID == lumoSkinId)
    {
        setCurrentSkin (menuItemID == lumoSkinId ? HoloLumoComponent::Lumo : HoloLumoComponent::Pemmo);
        menuItemsChanged();
    }
    else if (menuItemID == minimalStripModeId || menuItemID == toggleMeterStripId)
    {
        if (auto* editor = getEditor())
        {
            if (menuItemID == minimalStripModeId)
                editor->setMinimalModeEnabled (! editor->minimalModeEnabled);
            else
                editor->toggleMinimalStrip();
        }

        menuItemsChanged();
    }
}

juce::File OrbantisStandaloneApp::getRecordingDirectory()
{
    if (auto* userSettings = appProperties.getUserSettings())
    {
        const auto path = userSettings->getValue (settings::recordingDirectory);

        if (path.isNotEmpty() && juce::File::isAbsolutePath (path) && juce::File (path).isDirectory())
            return juce::File (path);
    }

    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
}

void OrbantisStandaloneApp::setCurrentSkin (HoloLumoComponent::SkinType skinType)
{
    if (auto* editor = getEditor(); editor != nullptr && editor->mascot != nullptr && editor->mascot->skin != skinType)
        editor->mascot->setSkin (skinType);
}

StandaloneLumoEditor* OrbantisStandaloneApp::getEditor() const
{
    return mainWindow != nullptr ? dynamic_cast<StandaloneLumoEditor*> (mainWindow->getEditor()) : nullptr;
}

std::optional<juce::File> OrbantisStandaloneApp::getRevealTarget() const
{
    if (auto* processor = getProcessor())
    {
        const auto& recorder = processor->recorder;

        // A recording appears under its name only once it is complete; until then the
        // file manager shows the folder it is being written into.
        if (recorder.recording.load (std::memory_order_acquire))
            return recorder.currentFile.getParentDirectory().isDirectory() ? std::optional (recorder.currentFile)
                                                                           : std::nullopt;

        if (recorder.lastRecordedFile.existsAsFile())
            return recorder.lastRecordedFile;
    }

    if (! recentRecordings.isEmpty() && recentRecordings.getFirst().existsAsFile())
        return recentRecordings.getFirst();

    return std::nullopt;
}

void OrbantisStandaloneApp::startOrStopRecording()
{
    auto& processor = *getProcessor();

    if (! RecordingControl::isRecording (processor))
    {
        RecordingControl::start (processor, getRecordingDirectory(), juce::Time::getCurrentTime());
        return;
    }

    if (const auto finished = RecordingControl::stop (processor))
    {
        recentRecordings.removeIf ([&finished] (const juce::File& f)
                                   { return f.getFullPathName().equalsIgnoreCase (finished->getFullPathName()); });
        recentRecordings.insert (0, *finished);
        recentRecordings.removeRange (maxRecentRecordings, recentRecordings.size());
    }

    if (auto* editor = getEditor())
        editor->showRecordingNoticeIfAny();
    else
        RecordingControl::takeNotice (processor);
}

void OrbantisStandaloneApp::refreshRecentRecordings()
{
    juce::Array<juce::File> found;

    for (const auto& entry : juce::RangedDirectoryIterator (getRecordingDirectory(), false, "*",
                                                           juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();
        const auto name = file.getFileName();

        if (name.startsWith ("ORBANTIS_") && name.endsWithIgnoreCase (".wav") && file.existsAsFile())
            found.add (file);
    }

    std::sort (found.begin(), found.end(), [] (const juce::File& a, const juce::File& b)
               { return a.getFullPathName().compareIgnoreCase (b.getFullPathName()) > 0; });
    found.removeRange (maxRecentRecordings, found.size());
    recentRecordings = std::move (found);
}

void OrbantisStandaloneApp::chooseRecordingDirectory()
{
    recordingFolderChooser = platform::FileChooserDialog::open (
        { platform::FileChooserDialog::Mode::chooseFolder, "Choose Recording Location", getRecordingDirectory(), {}, false,
          mainWindow.get() },
        [this] (const juce::Array<juce::File>& chosenFolders)
        {
            const auto chosen = chosenFolders[0];
            auto* userSettings = appProperties.getUserSettings();

            if (userSettings == nullptr || ! chosen.isDirectory())
                return;

            userSettings->setValue (settings::recordingDirectory, chosen.getFullPathName());
            SettingsFile::saveIfNeeded (*userSettings);
            menuItemsChanged();
        });
}

void OrbantisStandaloneApp::revealInFileManager (const juce::File& file)
{
    platform::FileManager().revealOrReport (file, kDiagnosticPrefix);
}

juce::StandalonePluginHolder* OrbantisStandaloneApp::getHolder() const
{
    return mainWindow != nullptr ? mainWindow->getHolder() : nullptr;
}

ORBANTISAudioProcessor* OrbantisStandaloneApp::getProcessor() const
{
    auto* holder = getHolder();
    return holder != nullptr ? dynamic_cast<ORBANTISAudioProcessor*> (holder->processor.get()) : nullptr;
}

juce::File OrbantisStandaloneApp::getBaseFolderForPaths() const
{
    // Relative paths of a forwarded launch are relative to where that launch started.
    if (forwardedWorkingFolder.isDirectory())
        return forwardedWorkingFolder;

    return juce::File::getCurrentWorkingDirectory();
}
} // namespace orbantis
