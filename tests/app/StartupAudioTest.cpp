// The application started as the desktop program starts it, on a settings folder of its own
// and the private PulseAudio server that ctest starts (tests/support/pulse-test-server.sh): the
// input runs from the start. A tone played with paplay reaches the processor through the
// system-audio capture, or through ALSA's pulse device when the hardware input is chosen.
#include "app/DesktopPetWindow.h"
#include "app/OrbantisStandaloneApp.h"
#include "app/core/PluginProcessor.h"
#include "app/settings/SettingsFile.h"
#include "app/settings/SettingsKeys.h"
#include "editor/StandaloneLumoEditor.h"
#include "support/DispatchMessages.h"
#include "support/PulseTestServer.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

#include <juce_audio_plugin_client/juce_audio_plugin_client.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include <gtest/gtest.h>

#include <cmath>
#include <sys/stat.h>

namespace orbantis
{
namespace
{
class StartupAudio : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
            GTEST_SKIP() << "needs a display (ctest runs under xvfb-run)";

        runtime.createDirectory();
        ::chmod (runtime.getFullPathName().toRawUTF8(), 0700);
        tone = test::makeToneFile (temp.getChildFile ("tone.wav"), 1000.0, -6.0, 30.0);
        ASSERT_TRUE (tone.existsAsFile());
    }

    void TearDown() override
    {
        if (app != nullptr)
            app->shutdown();

        app = nullptr;
    }

    void writeSettings (const std::function<void (juce::PropertiesFile&)>& write)
    {
        juce::PropertiesFile file (SettingsFile::makeOptions());
        write (file);
        ASSERT_TRUE (SettingsFile::save (file));
    }

    // What a fresh reader of the settings file finds on disk.
    juce::String storedValue (const juce::String& key) const
    {
        const juce::PropertiesFile file (SettingsFile::makeOptions());
        return file.getValue (key, "<missing>");
    }

    void start()
    {
        app = std::make_unique<OrbantisStandaloneApp>();
        app->initialise ({});
        ASSERT_NE (app->getMainWindow(), nullptr);
        holder = app->getMainWindow()->getHolder();
        processor = dynamic_cast<ORBANTISAudioProcessor*> (holder->processor.get());
        ASSERT_NE (processor, nullptr);
        ASSERT_NE (app->getEditor(), nullptr);
    }

    juce::String statusText() const { return app->getEditor()->settingsPanel->audioRouting.getStatusText(); }

    // True once the processor's left peak stays within a decibel of the tone's for half a second;
    // messages are dispatched meanwhile, as the running program does.
    bool peakSettlesAtTheTone()
    {
        int steady = 0;
        const bool settled = test::dispatchMessagesUntil ([&]
        {
            steady = std::abs (processor->peakLeftDb.load() + 6.0f) <= 1.0f ? steady + 1 : 0;
            juce::Thread::sleep (20);
            return steady >= 25;
        });

        if (! settled)
            ADD_FAILURE() << "peak " << processor->peakLeftDb.load() << " dBFS";

        return settled;
    }

    test::TemporaryFolder temp;
    juce::File runtime = temp.getChildFile ("runtime"), tone;
    test::ScopedEnvironment configHome { "XDG_CONFIG_HOME", temp.getChildFile ("config").getFullPathName() };
    test::ScopedEnvironment runtimeDir { "XDG_RUNTIME_DIR", runtime.getFullPathName() };
    std::unique_ptr<OrbantisStandaloneApp> app;
    juce::StandalonePluginHolder* holder = nullptr;
    ORBANTISAudioProcessor* processor = nullptr;
};

TEST_F (StartupAudio, WithoutASavedSourceTheSystemAudioCaptureStartsAndHearsOtherPrograms)
{
    writeSettings ([] (juce::PropertiesFile& file) { file.setValue (settings::minimalStripModeEnabled.name, false); });
    ASSERT_EQ (storedValue (settings::standaloneUseSystemAudio.name), "<missing>");

    start();

    EXPECT_EQ (storedValue (settings::standaloneUseSystemAudio.name), "1") << "the key is written at once";
    EXPECT_TRUE (processor->useSystemAudio.load());
    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return statusText() == "SYSTEM READY"; })) << statusText();
    EXPECT_EQ (holder->deviceManager.getCurrentAudioDevice(), nullptr) << "no hardware device is open";

    test::TonePlayer player (tone);
    EXPECT_TRUE (peakSettlesAtTheTone());
    EXPECT_TRUE (player.isPlaying());
}

TEST_F (StartupAudio, TheSavedHardwareInputOpensAfterTheStartAndHearsOtherPrograms)
{
    // ALSA's pulse device by the name the framework lists it under.
    juce::String pulseInput;
    {
        juce::AudioDeviceManager lister;
        juce::OwnedArray<juce::AudioIODeviceType> types;
        lister.createAudioDeviceTypes (types);

        for (auto* type : types)
        {
            if (type->getTypeName() != "ALSA")
                continue;

            type->scanForDevices();

            for (const auto& name : type->getDeviceNames (true))
                if (name.containsIgnoreCase ("pulse"))
                    pulseInput = name;
        }
    }
    ASSERT_TRUE (pulseInput.isNotEmpty());

    writeSettings ([&] (juce::PropertiesFile& file)
    {
        file.setValue (settings::minimalStripModeEnabled.name, false);
        file.setValue (settings::standaloneUseSystemAudio.name, false);
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "ALSA");
        setup.setAttribute ("audioOutputDeviceName", "");
        setup.setAttribute ("audioInputDeviceName", pulseInput);
        setup.setAttribute ("audioDeviceRate", 48000);
        file.setValue (settings::audioSetup, &setup);
    });

    start();

    // No input is open yet (the holder opens no saved device, and no channels): the routing
    // control opens the saved device once the message loop runs.
    const auto inputOpen = [this]
    {
        const auto* device = holder->deviceManager.getCurrentAudioDevice();
        return device != nullptr && ! device->getActiveInputChannels().isZero();
    };

    EXPECT_FALSE (inputOpen());
    EXPECT_FALSE (processor->useSystemAudio.load());
    ASSERT_TRUE (test::dispatchMessagesUntil (inputOpen));
    EXPECT_EQ (holder->deviceManager.getCurrentAudioDeviceType(), "ALSA");
    EXPECT_EQ (holder->deviceManager.getAudioDeviceSetup().inputDeviceName, pulseInput);

    test::TonePlayer player (tone);
    EXPECT_TRUE (peakSettlesAtTheTone());
}
} // namespace
} // namespace orbantis
