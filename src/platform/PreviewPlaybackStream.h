#pragma once

#include "platform/OwnPlaybackHistory.h"
#include "platform/PreviewOutputDevice.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <memory>

namespace orbantis::platform
{
// The output device previews play on: a playback stream of this application's own on the sound
// server (PulseAudio, or PipeWire's server for it), on the default sink, which the server moves
// it with. The stream takes the sink's own sample format and rate (float or 16-bit), so that
// the server mixes what it is handed without converting or resampling it, and every frame it
// hands over is kept (OwnPlaybackHistory) with the server's timing of it: the system-audio tap
// takes exactly those frames out of what it records. When the default sink changes to one of
// another format or rate, the stream is made anew in the new sink's, and what plays on the
// device is told the new rate (as a device stopped and started again). When the server goes
// away the device plays on into nothing and puts its stream on the server again as soon as it
// is back, in the format and rate of the default sink then.
//
// The stream's thread calls the device's callback in blocks of the buffer size; the callback
// and the writing of its frames allocate nothing and take no lock of ours. Made by
// PreviewOutputDevice's device type, which the previews' device managers list.
class PreviewPlaybackStream final : public juce::AudioIODevice
{
public:
    static constexpr const char* kTypeName = PreviewOutputDevice::kSoundServerTypeName;
    static constexpr const char* kDeviceName = PreviewOutputDevice::kSoundServerDeviceName;
    static constexpr int kQueuedBlocks = 4;  // the stream's target length, in blocks
    static constexpr int kReconnectIntervalMs = 200;

    PreviewPlaybackStream();
    ~PreviewPlaybackStream() override;

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override;
    juce::Array<int> getAvailableBufferSizes() override;
    int getDefaultBufferSize() override;

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double sampleRate,
                       int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override;
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override { return blockFrames; }
    double getCurrentSampleRate() override { return sampleRate.load(); }
    int getCurrentBitDepth() override;
    juce::BigInteger getActiveOutputChannels() const override;
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return kQueuedBlocks * blockFrames; }
    int getInputLatencyInSamples() override { return 0; }

    // The frames of the stream now on the server (null while none is).
    std::shared_ptr<OwnPlaybackHistory> getHistory() const;

private:
    struct Connection;
    std::unique_ptr<Connection> connection;
    juce::String lastError;
    std::atomic<double> sampleRate { 0.0 };  // the stream's: the default sink's when it was made
    int blockFrames = 2048;
    bool opened = false;

    JUCE_DECLARE_NON_COPYABLE (PreviewPlaybackStream)
};
} // namespace orbantis::platform
