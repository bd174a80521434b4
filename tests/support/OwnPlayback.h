#pragma once

#include "platform/PreviewOutputDrain.h"
#include "platform/PreviewPlaybackStream.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace orbantis::test
{
// Plays a sine (or, without a frequency, white noise, as broad as music; or a sound given, over
// and over) from this very process, as the application's own previews play (through
// PreviewPlaybackStream, at the sink's rate), into the server named by PULSE_CLIENTCONFIG.
// Without latencyMs the stream queues the previews' four blocks of 2048 frames; with it, blocks
// a quarter that long. Started not sounding, it plays zeros from its first frame on; left only,
// it plays zeros in its right channel. It ends as a preview's device does: silent, once what it
// queued has played out.
class OwnPlayback final : private juce::AudioIODeviceCallback
{
public:
    OwnPlayback (double frequencyHz, double levelDbfs, int latencyMs = 0, bool startSounding = true, bool leftOnly = false,
                 std::vector<float> soundToRepeat = {})
        : frequency (frequencyHz), amplitude ((float) std::pow (10.0, levelDbfs / 20.0)), soundingChannels (leftOnly ? 1 : 2),
          sound (std::move (soundToRepeat))
    {
        sounding.store (startSounding);
        const auto block = latencyMs > 0 ? juce::jmax (64, latencyMs * 48 / platform::PreviewPlaybackStream::kQueuedBlocks) : 2048;
        opened = device.open ({}, 3, 0.0, block).isEmpty();

        if (opened)
            device.start (&drain);
    }

    // Plays the sound given (mono, on both channels) over and over, at the level it has.
    explicit OwnPlayback (std::vector<float> soundToRepeat)
        : OwnPlayback (0.0, 0.0, 0, true, false, std::move (soundToRepeat))
    {
    }

    // As a preview's device closes: once what it queued has played out.
    ~OwnPlayback() override
    {
        sounding.store (false);
        drain.waitUntilPlayedOut (platform::PreviewOutputDrain::kLongestPlayOutMs);
        device.close();
    }

    bool isPlaying() const { return opened; }

    // The stream goes on, with zeros while not sounding, as an open output device plays between
    // previews.
    void setSounding (bool shouldSound) { sounding.store (shouldSound); }

    platform::PreviewPlaybackStream& getDevice() { return device; }

    // The rate the device last told it it plays at.
    double getRate() const { return rate.load(); }

private:
    void audioDeviceAboutToStart (juce::AudioIODevice* d) override { rate.store (d->getCurrentSampleRate()); }
    void audioDeviceStopped() override {}

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        const float gain = sounding.load() ? amplitude : 0.0f;
        const auto sampleRate = rate.load();

        for (int i = 0; i < numSamples; ++i, ++index)
        {
            const auto value = ! sound.empty()  ? gain * sound[(size_t) (index % (std::int64_t) sound.size())]
                               : frequency > 0.0 ? gain * (float) std::sin (juce::MathConstants<double>::twoPi * frequency * (double) index / sampleRate)
                                                 : gain * (2.0f * noise.nextFloat() - 1.0f);

            for (int channel = 0; channel < numOutputs; ++channel)
                outputs[channel][i] = channel < soundingChannels ? value : 0.0f;
        }
    }

    const double frequency;
    const float amplitude;
    const int soundingChannels;  // the others play zeros
    const std::vector<float> sound;  // repeated where given
    std::atomic<double> rate { 48000.0 };
    std::int64_t index = 0;
    juce::Random noise { 111 };
    std::atomic<bool> sounding { true };
    platform::PreviewOutputDrain drain { *this };
    platform::PreviewPlaybackStream device;
    bool opened = false;
};
// Plays a sine from this process through a stream of libpulse-simple's, not a preview stream:
// the capture cannot take it out.
class SimpleOwnPlayback
{
public:
    SimpleOwnPlayback (double frequencyHz, double levelDbfs)
    {
        const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, 48000, 2 };
        int error = 0;
        stream = pa_simple_new (nullptr, "ORBANTIS test", PA_STREAM_PLAYBACK, nullptr, "own stream", &spec, nullptr, nullptr, &error);

        if (stream == nullptr)
            return;

        const auto amplitude = (float) std::pow (10.0, levelDbfs / 20.0);
        player = std::thread ([this, amplitude, frequencyHz]
        {
            std::vector<float> block (480 * 2);
            std::int64_t index = 0;

            while (! done.load())
            {
                for (size_t i = 0; i < block.size(); i += 2, ++index)
                    block[i] = block[i + 1] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequencyHz * (double) index / 48000.0);

                int writeError = 0;

                if (pa_simple_write (stream, block.data(), block.size() * sizeof (float), &writeError) < 0)
                    return;
            }
        });
    }

    ~SimpleOwnPlayback()
    {
        done.store (true);

        if (player.joinable())
            player.join();

        if (stream != nullptr)
            pa_simple_free (stream);
    }

    bool isPlaying() const { return stream != nullptr; }

private:
    pa_simple* stream = nullptr;
    std::atomic<bool> done { false };
    std::thread player;
};
} // namespace orbantis::test
