#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace orbantis::platform
{
// The output device a preview plays on: the workbench's and the Audio Lab's own device
// managers. A preview can afford a latency that live metering cannot, so its device runs with
// long blocks: an audio thread held up on a busy machine (a build beside it) then has that much
// longer before the stream runs dry and the listener hears gaps.
//
// Linux form: the framework's ALSA devices queue four blocks, so blocks of 2048 samples give
// a buffer of about 170 ms at 48 kHz; through ALSA's PulseAudio plug-in the sound server's
// stream holds as much.
class PreviewOutputDevice
{
public:
    static constexpr int kBlockSamples = 2048;

    // Opens the default output device (two output channels, no input) with preview blocks,
    // first silencing the JACK library's messages. The framework's error, or empty.
    static juce::String openDefault (juce::AudioDeviceManager& manager);

    // Opens the named output device of the manager's current type with preview blocks.
    static juce::String open (juce::AudioDeviceManager& manager, const juce::String& outputDeviceName);
};
} // namespace orbantis::platform
