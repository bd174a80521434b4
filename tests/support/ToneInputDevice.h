#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace orbantis::test
{
// An input-only audio device of the tests' own with a chosen number of input channels: once
// started, a thread of its own hands its callback 512-frame blocks of a sine on every active
// channel at about real-time pace, as a sound card's driver thread would. Offered to a real
// AudioDeviceManager through ToneInputDeviceType, so that the manager, the framework's player
// and whatever sits behind them run as they do with hardware.
class ToneInputDevice final : public juce::AudioIODevice
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    ToneInputDevice (const juce::String& deviceName, int numInputs, float levelDbfs)
        : juce::AudioIODevice (deviceName, "Tone Test"), inputCount (numInputs),
          amplitude (std::pow (10.0f, levelDbfs / 20.0f))
    {
    }

    ~ToneInputDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return {}; }

    juce::StringArray getInputChannelNames() override
    {
        juce::StringArray names;

        for (int i = 0; i < inputCount; ++i)
            names.add ("Input " + juce::String (i + 1));

        return names;
    }

    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger&, double, int) override
    {
        close();
        activeInputs = inputChannels;
        activeInputs.setRange (inputCount, juce::jmax (0, activeInputs.getHighestBit() + 1 - inputCount), false);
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
        if (! opened || newCallback == nullptr || running.load())
            return;

        callback = newCallback;
        callback->audioDeviceAboutToStart (this);
        running.store (true);
        thread = std::thread ([this] { run(); });
    }

    void stop() override
    {
        if (! running.exchange (false))
            return;

        thread.join();
        callback->audioDeviceStopped();
        callback = nullptr;
    }

    bool isPlaying() override { return running.load(); }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return {}; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Blocks handed to the callback so far.
    int getBlocksDelivered() const noexcept { return blocksDelivered.load(); }

private:
    void run()
    {
        const int channels = activeInputs.countNumberOfSetBits();
        juce::AudioBuffer<float> block (juce::jmax (channels, 1), blockSize);
        const double step = juce::MathConstants<double>::twoPi * 997.0 / sampleRate;
        const auto blockDuration = std::chrono::microseconds ((int) (1.0e6 * blockSize / sampleRate));
        auto next = std::chrono::steady_clock::now();
        std::int64_t index = 0;

        while (running.load())
        {
            for (int i = 0; i < blockSize; ++i, ++index)
                for (int channel = 0; channel < channels; ++channel)
                    block.setSample (channel, i, amplitude * (float) std::sin (step * (double) index));

            callback->audioDeviceIOCallbackWithContext (block.getArrayOfReadPointers(), channels, nullptr, 0,
                                                        blockSize, {});
            ++blocksDelivered;
            next += blockDuration;
            std::this_thread::sleep_until (next);
        }
    }

    const int inputCount;
    const float amplitude;
    juce::BigInteger activeInputs;
    bool opened = false;
    std::atomic<bool> running { false };
    std::atomic<int> blocksDelivered { 0 };
    juce::AudioIODeviceCallback* callback = nullptr;
    std::thread thread;
};

// The device type that offers one ToneInputDevice ("Tone Input") with the given channel count.
// Added to an AudioDeviceManager before its first initialise, it is the only type there.
class ToneInputDeviceType final : public juce::AudioIODeviceType
{
public:
    static constexpr const char* deviceName = "Tone Input";

    ToneInputDeviceType (int numInputs, float levelDbfs)
        : juce::AudioIODeviceType ("Tone Test"), inputCount (numInputs), level (levelDbfs)
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return { deviceName }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override { return device != nullptr ? 0 : -1; }
    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String&, const juce::String& inputDeviceName) override
    {
        return inputDeviceName == deviceName ? new ToneInputDevice (deviceName, inputCount, level) : nullptr;
    }

private:
    const int inputCount;
    const float level;
};
} // namespace orbantis::test
