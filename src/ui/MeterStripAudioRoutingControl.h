#pragma once

#include "ui/MeterStripAudioSourceLookAndFeel.h"
#include "ui/MeterStripChannelRoutingMatrix.h"
#include "ui/MeterStripSettingSlider.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace orbantis
{
class ORBANTISAudioProcessor;

// Where the meters' audio comes from and how a hardware input reaches the analysis: the source
// box (SYSTEM AUDIO, the capture of this computer's playback, or AUDIO INPUT, the standalone
// holder's device), the input TRIM, the channel routing matrix and a one-line status. It writes
// the processor's routing masks, trim and system-audio flag, starts and stops the capture, and
// keeps its choices under the settings file's standalone* keys. Every 500 ms it follows the
// capture and the device, and falls back from a failed capture to the hardware input.
//
// A member of the meter-strip settings panel; the main window gives it the device manager and
// the settings once the editor exists (setContext). Message thread only.
class MeterStripAudioRoutingControl : public juce::Component, private juce::Timer
{
public:
    static constexpr int kTimerIntervalMilliseconds = 500;
    static constexpr int kMaxInputChannels = MeterStripChannelRoutingMatrix::kColumns;
    static constexpr int kSystemAudioBlockSize = 512;
    static constexpr double kFallbackSampleRate = 48000.0;

    explicit MeterStripAudioRoutingControl (ORBANTISAudioProcessor& processor);
    ~MeterStripAudioRoutingControl() override;

    // Restores the saved trim, masks and source and starts the input: system audio at once, or
    // the hardware input through an asynchronous message. Called once by the main window.
    void setContext (juce::AudioDeviceManager* deviceManager, juce::PropertiesFile* settings);

    // Switches to system audio (starting the capture when it is idle or failed) or away from it
    // (stopping it; the caller opens the hardware input). With persist, the result is saved as
    // "standaloneUseSystemAudio". Returns whether system audio is now the source.
    bool setSystemAudioEnabled (bool enabled, bool persist);

    // Opens the hardware input with up to eight input channels and the saved device setup.
    // Does nothing while system audio is the source.
    void startHardwareAudioInput();

    // Fits the processor's masks to the open device's channels and saves them.
    void sanitiseHardwareRoutes();

    // Writes the trim and both masks to the settings file and saves it.
    void persistSettings();

    // Refreshes the children and the status from the processor, the capture and the device.
    void syncFromProcessor();

    // Refills the source box without notification.
    void rebuildSourceList();

    // Re-applies the palette colours after a desktop theme change, and repaints.
    void refreshAppearance();

    // The 500 ms step: the fallback from a failed capture and the status signature. Public so
    // that tests can tick it by hand.
    void timerCallback() override;

    juce::AudioDeviceManager* getDeviceManager() const noexcept { return deviceManager; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    const juce::String& getLastHardwareError() const noexcept { return lastHardwareError; }
    bool hasSystemAudioFailed() const noexcept { return systemAudioFailed; }

    juce::ComboBox& getSourceBox() noexcept { return sourceBox; }
    MeterStripSettingSlider& getTrimSlider() noexcept { return trimSlider; }
    MeterStripChannelRoutingMatrix& getRoutingMatrix() noexcept { return routingMatrix; }

    void resized() override;

private:
    static constexpr int kSystemAudioId = 1;
    static constexpr int kAudioInputId = 2;

    void setupLabel (juce::Label& label, const juce::String& text);
    void initialiseHardwareAudioInput();
    void sourceChosen();
    void storeRoutingMasks (int leftByte, int rightByte);
    bool isSystemAudioOn() const noexcept;
    int getOpenDeviceInputCount() const; // 1..8, or 2 without an open device
    juce::String makeStatusSignature() const;

    ORBANTISAudioProcessor& processor;
    juce::AudioDeviceManager* deviceManager = nullptr;
    juce::PropertiesFile* settings = nullptr;

    juce::Label sourceLabel, routingLabel, statusLabel;
    MeterStripAudioSourceLookAndFeel sourceLookAndFeel;
    juce::ComboBox sourceBox;
    MeterStripSettingSlider trimSlider { "TRIM", -24.0, 24.0, 0.5, " dB", 1 };
    MeterStripChannelRoutingMatrix routingMatrix;

    double systemAudioSampleRate = kFallbackSampleRate; // the rate of the last capture start
    juce::String lastStatusSignature; // the source, capture and device the status shows
    juce::String lastHardwareError; // empty: the last hardware open had no error
    bool systemAudioFailed = false; // the timer fell back from a failed capture

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MeterStripAudioRoutingControl)
};
} // namespace orbantis
