#include "app/OrbantisStandaloneApp.h"

#include "app/CommandLine.h"
#include "app/PluginProcessor.h"
#include "app/SettingsFile.h"
#include "app/SettingsKeys.h"
#include "audio_doctor/batch/JobRunner.h"
#include "platform/DesktopDisplay.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <cstdio>

namespace orbantis
{
namespace
{
constexpr const char* kApplicationVersion = "1.0.2";

void printStartupNote (const juce::String& line)
{
    std::fprintf (stderr, "ORBANTIS: %s\n", line.toRawUTF8());
    std::fflush (stderr);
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
    // Marked place: build the shared look-and-feel (OrbantisLookAndFeel) here once it lands.
    appProperties.setStorageParameters (SettingsFile::makeOptions());
}

OrbantisStandaloneApp::~OrbantisStandaloneApp()
{
    // Marked place: stop the system-audio pump here too (signal, wait up to
    // pumpStopTimeoutMilliseconds, delete) in case shutdown did not run.
    instanceChannel = nullptr;
    savedAudioSetup = nullptr;
    holder = nullptr;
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
    if (! CommandLine::admitsSecondInstance (getCommandLineParameterArray()) && handOverToRunningInstance())
        return;

    if (runAudioDoctorJobIfRequested (commandLine, true))
        return;

    if (CommandLine::isPluginScanChild (getCommandLineParameterArray()))
    {
        // Marked place: the plug-in catalogue's scan child runs here when it lands.
        printStartupNote ("the plug-in scanner is not available in this build");
        quit();
        return;
    }

    // The framework's window code cannot run without a display.
    if (! platform::DesktopDisplay::isAvailable())
        return;

    startLiveSide();
    openAudioDoctorProjectIfRequested (commandLine);

    // Marked place: install the menu bar model (Linux: the tray icon's menu) here.
    printStartupNote ("the menu bar is not available in this build");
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
        printStartupNote ("single-instance channel unavailable, running alone: " + error);
        instanceChannel = nullptr;
        return false;
    }

    const platform::SingleInstanceChannel::Launch launch { getCommandLineParameters(),
                                                            juce::File::getCurrentWorkingDirectory() };

    if (! instanceChannel->forward (launch, error))
        printStartupNote ("another instance is running but did not take this launch: " + error);

    instanceChannel = nullptr;
    quit();
    return true;
}

void OrbantisStandaloneApp::startLiveSide()
{
    // Marked place: make the shared look-and-feel the default here and set
    // lookAndFeelInstalled once OrbantisLookAndFeel lands.
    printStartupNote ("the shared look-and-feel is not available in this build");

    auto* userSettings = appProperties.getUserSettings();

    // Keep the holder, created next, from opening the saved hardware device.
    if (userSettings != nullptr)
    {
        savedAudioSetup = userSettings->getXmlValue (settings::audioSetup);

        const juce::ScopedLock lock (userSettings->getLock());

        if (userSettings->containsKey (settings::audioSetup))
            userSettings->removeValue (settings::audioSetup);
    }

    const juce::Array<juce::StandalonePluginHolder::PluginInOuts> noChannels { { 0, 0 } };
    holder = std::make_unique<juce::StandalonePluginHolder> (userSettings, false, juce::String(), nullptr, noChannels, false);

    if (userSettings != nullptr && savedAudioSetup != nullptr)
        userSettings->setValue (settings::audioSetup, savedAudioSetup.get());

    holder->getMuteInputValue().setValue (false);

    if (auto* processor = dynamic_cast<ORBANTISAudioProcessor*> (holder->processor.get()))
    {
        processor->deviceManager = &holder->deviceManager;
        processor->prepareToPlay (preparedSampleRate, preparedBlockSize);

        // Marked place: create the StandaloneSystemAudioPump for the processor, named
        // "ORBANTIS System Audio Analysis", and start it at normal priority.
        printStartupNote ("the system-audio pump is not available in this build");
    }

    // Marked place: create the main window, DesktopPetWindow (holder, user settings),
    // and hand it the holder; until then the application keeps the holder itself.
    printStartupNote ("the main desktop window is not available in this build");
}

void OrbantisStandaloneApp::shutdown()
{
    instanceChannel = nullptr;

    // Marked place: remove the menu bar model here, then stop the system-audio pump
    // (signal, wait up to pumpStopTimeoutMilliseconds, delete) before the processor goes.

    if (holder != nullptr)
    {
        if (auto* userSettings = appProperties.getUserSettings())
        {
            const auto usedSystemAudio = settings::read (*userSettings, settings::standaloneUseSystemAudio);

            // Marked place: this deletes the main window (which owns the holder) once it exists.
            holder = nullptr;

            // A run that ended on system audio keeps the hardware setup saved at start-up.
            if (usedSystemAudio && savedAudioSetup != nullptr)
                userSettings->setValue (settings::audioSetup, savedAudioSetup.get());
        }
        else
        {
            holder = nullptr;
        }
    }

    savedAudioSetup = nullptr;
    appProperties.saveIfNeeded();

    if (lookAndFeelInstalled)
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void OrbantisStandaloneApp::systemRequestedQuit()
{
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
    if (runAudioDoctorJobIfRequested (commandLine, false))
        return;

    openAudioDoctorProjectIfRequested (commandLine);

    // Marked place: bring the main window back onto the displays
    // (ensureVisibleOnCurrentDisplays), make it visible and bring it to the front.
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

    juce::String responseText;

    {
        // The runner, and every plug-in it loaded, is gone before anything is printed.
        audio_doctor::JobRunner runner;
        responseText = runner.run (*jobFile).responseText;
    }

    printResponse (responseText);

    if (quitWhenDone)
        quit();

    return true;
}

void OrbantisStandaloneApp::openAudioDoctorProjectIfRequested (const juce::String& commandLine)
{
    auto arguments = CommandLine::split (commandLine);

    if (arguments.isEmpty())
        arguments = CommandLine::clean (getCommandLineParameterArray());

    const auto project = CommandLine::findProjectPath (arguments, getBaseFolderForPaths());

    if (! project.has_value())
        return;

    // Marked place: with the main window, bring it to the front, call the editor's
    // openAudioDoctorDialog and the workbench's loadProjectPackage, and report a failure
    // in an asynchronous warning box titled "Audio Doctor Project".
    printStartupNote ("Audio Doctor projects cannot be opened in this build: " + project->getFullPathName());
}

bool OrbantisStandaloneApp::isAudioDoctorProjectPath (const juce::File& file)
{
    return CommandLine::isAudioDoctorProjectPath (file);
}

juce::String OrbantisStandaloneApp::stripPathQuotes (const juce::String& text)
{
    return CommandLine::stripPathQuotes (text);
}

juce::StringArray OrbantisStandaloneApp::getMenuBarNames()
{
    // Marked place: the menus land with the menu bar.
    return {};
}

juce::PopupMenu OrbantisStandaloneApp::getMenuForIndex (int, const juce::String&)
{
    return {};
}

void OrbantisStandaloneApp::menuItemSelected (int, int)
{
}

juce::StandalonePluginHolder* OrbantisStandaloneApp::getHolder() const
{
    // Marked place: the main window's holder once the window owns it.
    return holder.get();
}

juce::File OrbantisStandaloneApp::getBaseFolderForPaths() const
{
    // Relative paths of a forwarded launch are relative to where that launch started.
    if (forwardedWorkingFolder.isDirectory())
        return forwardedWorkingFolder;

    return juce::File::getCurrentWorkingDirectory();
}
} // namespace orbantis
