#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <memory>
#include <vector>

namespace orbantis::test
{
// Output devices that exist only in the test: they open (or refuse to, with a reason), and
// play nothing by themselves. The test pulls each block by calling pullBlock, on its own
// thread, so a preview runs headless and its output buffers can be read sample by sample.
class TestOutputDevice : public juce::AudioIODevice
{
public:
    TestOutputDevice (const juce::String& deviceName, const juce::String& deviceTypeName, int outputChannels,
                      double rate, int blockSize, juce::String openError)
        : juce::AudioIODevice (deviceName, deviceTypeName), channels (outputChannels), sampleRate (rate), bufferSize (blockSize),
          refusal (std::move (openError))
    {
    }

    ~TestOutputDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override
    {
        juce::StringArray names;

        for (int channel = 0; channel < channels; ++channel)
            names.add ("Out " + juce::String (channel + 1));

        return names;
    }

    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { bufferSize }; }
    int getDefaultBufferSize() override { return bufferSize; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputChannels, double, int) override
    {
        if (refusal.isNotEmpty())
            return refusal;

        activeOutputs = outputChannels;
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
        if (newCallback != nullptr && callback == nullptr)
        {
            newCallback->audioDeviceAboutToStart (this);
            callback = newCallback;
        }
    }

    void stop() override
    {
        if (auto* stopped = std::exchange (callback, nullptr))
            stopped->audioDeviceStopped();
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // One block of the running device: numSamples per output channel, silence when nothing
    // plays. The buffer keeps every channel the device has.
    juce::AudioBuffer<float> pullBlock (int numSamples)
    {
        juce::AudioBuffer<float> block (channels, numSamples);
        block.clear();

        if (callback != nullptr)
            callback->audioDeviceIOCallbackWithContext (nullptr, 0, block.getArrayOfWritePointers(), channels,
                                                        numSamples, {});

        return block;
    }

    const int channels;
    const double sampleRate;
    const int bufferSize;

private:
    juce::String refusal;
    juce::BigInteger activeOutputs;
    bool opened = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

// A device type listing the given output devices; refusing names one device that fails to open.
class TestOutputDeviceType : public juce::AudioIODeviceType
{
public:
    struct Options
    {
        juce::StringArray names;
        int outputChannels = 2;
        double sampleRate = 48000.0;
        int blockSize = 512;
        juce::String refusingName, refusal;
    };

    TestOutputDeviceType (const juce::String& deviceTypeName, Options typeOptions)
        : juce::AudioIODeviceType (deviceTypeName), options (std::move (typeOptions))
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : options.names;
    }
    int getDefaultDeviceIndex (bool) const override { return 0; }

    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return device == nullptr || asInput ? -1 : options.names.indexOf (device->getName());
    }

    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String&) override
    {
        if (! options.names.contains (outputDeviceName))
            return nullptr;

        lastCreated = new TestOutputDevice (outputDeviceName, getTypeName(), options.outputChannels, options.sampleRate,
                                            options.blockSize,
                                            outputDeviceName == options.refusingName ? options.refusal : juce::String());
        return lastCreated;
    }

    const Options options;
    juce::AudioIODevice* lastCreated = nullptr;
};

// A device manager whose device types are the given test types, in order.
class TestDeviceManager : public juce::AudioDeviceManager
{
public:
    explicit TestDeviceManager (std::vector<std::pair<juce::String, TestOutputDeviceType::Options>> typesToOffer)
        : types (std::move (typesToOffer))
    {
    }

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& list) override
    {
        for (const auto& [name, options] : types)
            list.add (new TestOutputDeviceType (name, options));
    }

    // The running test device, or null.
    TestOutputDevice* device() { return dynamic_cast<TestOutputDevice*> (getCurrentAudioDevice()); }

private:
    std::vector<std::pair<juce::String, TestOutputDeviceType::Options>> types;
};
} // namespace orbantis::test
