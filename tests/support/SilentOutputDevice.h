/*
 * Gives tests an audio output that goes through the motions of a real one without producing any
 * timing or sound. The device type hands the device manager a single output name and builds the
 * device for it. The device then moves from closed to open to started, keeping the active channels
 * and the current callback as its state. Starting needs an earlier open, and closing stops a
 * running callback first, so the callback hears of its end before the device counts as closed.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

namespace orbantis::test
{
// A stereo output device of the tests' own that opens and starts but never calls its callback:
// a test then drives the audio source itself, block by block, as the device thread would.
// Offered to a real AudioDeviceManager through SilentOutputDeviceType.
class SilentOutputDevice final : public juce::AudioIODevice
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    explicit SilentOutputDevice (const juce::String& deviceName) : juce::AudioIODevice (deviceName, "Silent Test") {}
    ~SilentOutputDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return { "Left", "Right" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }

    // The requested rate and buffer size are ignored: the device reports its fixed rate and block
    // size whatever was asked for.
    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double, int) override
    {
        activeOutputs = outputChannels;
        // Clears the bits above the second channel. With highest bit 5, four bits from 2 on go (2
        // to 5); with no bit set the highest is -1 and the count is held at 0.
        activeOutputs.setRange (2, juce::jmax (0, activeOutputs.getHighestBit() - 1), false);
        opened = true;
        return {};
    }

    void close() override
    {
        stop();
        opened = false;
    }

    bool isOpen() override { return opened; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        // A second start while a callback is set changes nothing, so audioDeviceAboutToStart and
        // audioDeviceStopped stay paired.
        if (! opened || newCallback == nullptr || callback != nullptr)
            return;

        callback = newCallback;
        callback->audioDeviceAboutToStart (this);
    }

    void stop() override
    {
        if (callback == nullptr)
            return;

        // The callback is told while the pointer is still set, so isPlaying() is true inside
        // audioDeviceStopped.
        callback->audioDeviceStopped();
        callback = nullptr;
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    juce::BigInteger activeOutputs;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

// The device type that offers one SilentOutputDevice ("Silent Output"). Added to an
// AudioDeviceManager before its first initialise, it is the only type there.
class SilentOutputDeviceType final : public juce::AudioIODeviceType
{
public:
    static constexpr const char* deviceName = "Silent Output";

    SilentOutputDeviceType() : juce::AudioIODeviceType ("Silent Test") {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray (deviceName);
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String&) override
    {
        // The caller owns the new device. Another name, an empty one included, gives null.
        return outputDeviceName == deviceName ? new SilentOutputDevice (deviceName) : nullptr;
    }
};
} // namespace orbantis::test
