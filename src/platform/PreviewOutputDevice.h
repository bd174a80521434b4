#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace orbantis::platform
{
// The output device a preview plays on: the workbench's and the Audio Lab's own device
// managers. A preview can afford a latency that live metering cannot, so its device runs with
// long blocks: an audio thread held up on a busy machine (a build beside it) then has that much
// longer before the stream runs dry and the listener hears gaps.
//
// Linux form: the default output is a playback stream of our own on the sound server
// (PreviewPlaybackStream, device type "Sound server"), which the system-audio tap can take out
// of what it records; it queues four blocks, so blocks of 2048 samples give about 170 ms at
// 48 kHz. The framework's own device types (ALSA, JACK) may be listed beside it.
class PreviewOutputDevice
{
public:
    static constexpr int kBlockSamples = 2048;
    static constexpr const char* kSoundServerTypeName = "Sound server";
    static constexpr const char* kSoundServerDeviceName = "Default output";

    // Lists the sound server's output in the manager, after the framework's own types (which it
    // makes first, silencing the JACK library's messages). Once per manager; again is harmless.
    static void addSoundServerType (juce::AudioDeviceManager& manager);

    // Opens the default output (the sound server's, two output channels, no input) with
    // preview blocks. The error, or empty.
    static juce::String openDefault (juce::AudioDeviceManager& manager);

    // Opens the named output device of the manager's current type with preview blocks.
    static juce::String open (juce::AudioDeviceManager& manager, const juce::String& outputDeviceName);
};
} // namespace orbantis::platform
