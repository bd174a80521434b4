// When a preview's output device has played out its last sound: counted in the frames of the
// blocks the device asks for, on a device that queues three blocks of 256 frames beyond the one
// in hand (what the framework's ALSA devices report as their latency).
#include "platform/PreviewOutputDrain.h"

#include <gtest/gtest.h>

#include <vector>

namespace orbantis::platform
{
namespace
{
constexpr int kBlock = 256;

// What the drain needs of a device: its block, latency and rate.
class QueueingDevice : public juce::AudioIODevice
{
public:
    QueueingDevice() : juce::AudioIODevice ("queueing", "test") {}

    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { kBlock }; }
    int getDefaultBufferSize() override { return kBlock; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return kBlock; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return 3; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 3 * kBlock; }
    int getInputLatencyInSamples() override { return 0; }
};

// Plays what the test sets: a constant on the right channel from a given frame of each block on.
struct Source : juce::AudioIODeviceCallback
{
    int soundFrom = -1;  // -1: silence

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        for (int channel = 0; channel < numOutputs; ++channel)
            for (int i = 0; i < numSamples; ++i)
                outputs[channel][i] = channel == 1 && soundFrom >= 0 && i >= soundFrom ? 0.25f : 0.0f;
    }

    void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
    void audioDeviceStopped() override {}
};
} // namespace

TEST (PreviewOutputDrain, TheDeviceHasPlayedOutOnlyOnceMoreSilenceThanItQueuesFollowsTheLastSound)
{
    QueueingDevice device;
    Source source;
    PreviewOutputDrain drain (source);
    std::vector<float> left (kBlock), right (kBlock);
    float* outputs[] { left.data(), right.data() };

    const auto play = [&] (int soundFrom)
    {
        source.soundFrom = soundFrom;
        drain.audioDeviceIOCallbackWithContext (nullptr, 0, outputs, 2, kBlock, {});
    };

    EXPECT_FALSE (drain.hasPlayedOut()) << "before the device starts";
    drain.audioDeviceAboutToStart (&device);

    // Queued: the latency (three blocks) and three blocks more (see PreviewOutputDrain): played out
    // after more than six blocks of silence.
    play (0);
    play (kBlock - 1);  // a sound up to the block's last frame: no silence yet

    for (int block = 0; block < 6; ++block)
    {
        play (-1);
        EXPECT_FALSE (drain.hasPlayedOut()) << block + 1 << " silent blocks";
    }

    play (-1);
    EXPECT_TRUE (drain.hasPlayedOut());

    // A sound again (from within a block) starts the count afresh.
    play (10);
    EXPECT_FALSE (drain.hasPlayedOut());

    for (int block = 0; block < 7; ++block)
        play (-1);

    EXPECT_TRUE (drain.hasPlayedOut());

    // A stopped device has nothing to play out.
    drain.audioDeviceStopped();
    EXPECT_FALSE (drain.hasPlayedOut());
}
} // namespace orbantis::platform
