#pragma once

#include "platform/SingleInstanceChannel.h"

#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace juce
{
class StandalonePluginHolder;
}

namespace orbantis
{
// The process's application object. It decides at start-up whether this launch is a
// headless batch job or the desktop application, builds the live side in a fixed order,
// answers a second launch of the program, and takes everything down in a fixed order.
// It owns the settings store and the live side's top-level pieces, and is the model of
// the menu bar. The framework's standalone entry creates it.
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
    bool runAudioDoctorJobIfRequested (const juce::String& commandLine, bool quitWhenDone);

    // Opens the Audio Doctor project that the command line names, if any.
    void openAudioDoctorProjectIfRequested (const juce::String& commandLine);

    static bool isAudioDoctorProjectPath (const juce::File& file);
    static juce::String stripPathQuotes (const juce::String& text);

    static constexpr double preparedSampleRate = 48000.0;
    static constexpr int preparedBlockSize = 512;
    static constexpr int pumpStopTimeoutMilliseconds = 2000;
    static constexpr int quitRetryDelayMilliseconds = 100;

private:
    bool handOverToRunningInstance();
    void startLiveSide();
    juce::StandalonePluginHolder* getHolder() const;
    juce::File getBaseFolderForPaths() const;

    juce::ApplicationProperties appProperties;
    // The shared look-and-feel (OrbantisLookAndFeel), the main window (DesktopPetWindow)
    // and the system-audio pump (StandaloneSystemAudioPump) join here as members in this
    // order when they land; see the marked places in the source.
    std::unique_ptr<juce::StandalonePluginHolder> holder; // handed to the main window once it exists
    std::unique_ptr<juce::XmlElement> savedAudioSetup;
    std::unique_ptr<platform::SingleInstanceChannel> instanceChannel;

    bool lookAndFeelInstalled = false;
    juce::File forwardedWorkingFolder; // set while a forwarded launch is handled

    JUCE_DECLARE_NON_COPYABLE (OrbantisStandaloneApp)
};
} // namespace orbantis
