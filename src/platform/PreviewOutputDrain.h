#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>

namespace orbantis::platform
{
// Stands between a preview's output device and what plays on it, and tells when the device has
// played its last sound out. A device queues what it is handed (the framework's ALSA devices a
// few blocks, which through ALSA's PulseAudio plug-in sit in the sound server's stream): closing
// it drops what is queued, so a preview that ends keeps its device running, on silence, until
// everything queued since its last sound is silence too, and closes it then. Nothing earlier: the
// end of the sound (a fade, a file's last frames) is heard whole. Nothing later: the device's
// stream leaves the server as soon as the sound has.
//
// The audio thread counts the silent frames since the last frame that was not; it allocates
// nothing and takes no lock.
class PreviewOutputDrain : public juce::AudioIODeviceCallback
{
public:
    explicit PreviewOutputDrain (juce::AudioIODeviceCallback& playing);

    // True once the running device has been handed, since its last frame that was not silent,
    // more silence than it queues: its buffer, the block the framework holds before writing it
    // and one block more for the server's own latency. Any thread.
    bool hasPlayedOut() const noexcept;
    // Waits on the calling thread, at most timeoutMs, until hasPlayedOut(); whether it has.
    bool waitUntilPlayedOut (int timeoutMs) const;

    // The longest a sound server holds a stream's frames: a device that has not played out by
    // then is closed all the same.
    static constexpr int kLongestPlayOutMs = 2500;

    void audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                           float* const* outputChannelData, int numOutputChannels, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;

private:
    juce::AudioIODeviceCallback& source;
    std::atomic<std::int64_t> silentFrames { 0 };
    std::atomic<std::int64_t> queuedFrames { 0 };

    JUCE_DECLARE_NON_COPYABLE (PreviewOutputDrain)
};
} // namespace orbantis::platform
