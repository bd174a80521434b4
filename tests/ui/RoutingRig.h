#pragma once

#include "app/core/PluginProcessor.h"
#include "app/core/StandaloneSystemAudioPump.h"
#include "app/settings/SettingsFile.h"
#include "support/DispatchMessages.h"
#include "support/TemporaryFolder.h"
#include "support/ToneInputDevice.h"
#include "ui/MeterStripAudioRoutingControl.h"

#include <juce_audio_utils/juce_audio_utils.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace orbantis::test
{
// The live side as the desktop window wires it, with the routing control on top.
struct RoutingRig
{
    static constexpr int systemAudioId = 1, audioInputId = 2; // the source box's items

    // With toneInputs > 0 the device manager offers only a ToneInputDevice of that many inputs;
    // otherwise it has the framework's own device types (ALSA first).
    explicit RoutingRig (int toneInputs = 0)
    {
        if (toneInputs > 0)
            deviceManager.addAudioDeviceType (std::make_unique<ToneInputDeviceType> (toneInputs, -6.0f));

        processor.prepareToPlay (48000.0, 512);
        player.setProcessor (&processor);
        deviceManager.addAudioCallback (&player);
        pump.start();
    }

    ~RoutingRig()
    {
        control = nullptr;
        deviceManager.removeAudioCallback (&player);
        deviceManager.closeAudioDevice();
        capture().requestStop();
        waitUntil ([this] { return capture().getState() != SystemAudioCapture::starting; });
        pump.stop();
        player.setProcessor (nullptr);
    }

    SystemAudioCapture& capture() { return *processor.systemAudioCapture; }

    void writeSetting (const juce::String& key, const juce::var& value)
    {
        settings.setValue (key, value);
        SettingsFile::saveIfNeeded (settings);
    }

    // What a fresh reader of the settings file finds on disk.
    juce::String storedValue (const juce::String& key) const
    {
        juce::PropertiesFile reread (settingsFile, SettingsFile::makeOptions());
        return reread.getValue (key, "<missing>");
    }

    // Ticks the control until the status reads `expected`.
    bool statusBecomes (const juce::String& expected, int timeoutMs = test::kGenerousWaitMilliseconds)
    {
        const bool reached = waitUntil ([&]
        {
            control->timerCallback();
            return control->getStatusText() == expected;
        }, timeoutMs);

        if (! reached)
            ADD_FAILURE() << "status " << control->getStatusText() << ", expected " << expected;

        return reached;
    }

    // True once the left peak stays within toleranceDb of targetDb for half a second.
    bool peakSettlesAt (float targetDb, float toleranceDb, int timeoutMs = test::kGenerousWaitMilliseconds)
    {
        int steady = 0;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (juce::Time::getMillisecondCounter() < end)
        {
            steady = std::abs (processor.peakLeftDb.load() - targetDb) <= toleranceDb ? steady + 1 : 0;

            if (steady >= 25)
                return true;

            juce::Thread::sleep (20);
        }

        ADD_FAILURE() << "peak " << processor.peakLeftDb.load() << " dBFS";
        return false;
    }

    // A choice in the source box, as the user makes it.
    void chooseSource (int id) { control->getSourceBox().setSelectedId (id, juce::sendNotificationSync); }

    TemporaryFolder temp;
    juce::File settingsFile = temp.getChildFile ("ORBANTIS.settings");
    juce::PropertiesFile settings { settingsFile, SettingsFile::makeOptions() };
    std::unique_ptr<ORBANTISAudioProcessor> processorOwner = std::make_unique<ORBANTISAudioProcessor>(); // too big for the stack
    ORBANTISAudioProcessor& processor = *processorOwner;
    juce::AudioDeviceManager deviceManager;
    juce::AudioProcessorPlayer player;
    StandaloneSystemAudioPump pump { &processor };
    std::unique_ptr<MeterStripAudioRoutingControl> control = std::make_unique<MeterStripAudioRoutingControl> (processor);
};
} // namespace orbantis::test
