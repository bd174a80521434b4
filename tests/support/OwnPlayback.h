#pragma once

#include <juce_core/juce_core.h>

#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace orbantis::test
{
// Plays a sine from this very process, as the application's own previews would, into the
// server named by PULSE_CLIENTCONFIG (the test links libpulse-simple). Without latencyMs the
// stream asks for the server's default latency; with it, for that latency, which a sink playing
// at a longer one follows at once (it rewinds to mix the new stream in). Started not sounding,
// it plays zeros from its first frame on.
class OwnPlayback
{
public:
    OwnPlayback (double frequencyHz, double levelDbfs, int latencyMs = 0, bool startSounding = true)
    {
        sounding.store (startSounding);
        const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, 48000, 2 };
        const auto unset = (std::uint32_t) -1;
        const pa_buffer_attr latency { unset, latencyMs > 0 ? (std::uint32_t) pa_usec_to_bytes ((pa_usec_t) latencyMs * 1000, &spec) : unset,
                                       unset, unset, unset };
        int error = 0;
        stream = pa_simple_new (nullptr, "ORBANTIS test", PA_STREAM_PLAYBACK, nullptr, "own preview", &spec, nullptr,
                                latencyMs > 0 ? &latency : nullptr, &error);

        if (stream == nullptr)
            return;

        const auto amplitude = (float) std::pow (10.0, levelDbfs / 20.0);
        player = std::thread ([this, amplitude, frequencyHz]
        {
            std::vector<float> block (480 * 2);
            std::int64_t index = 0;

            while (! done.load())
            {
                const float gain = sounding.load() ? amplitude : 0.0f;

                for (size_t i = 0; i < block.size(); i += 2, ++index)
                    block[i] = block[i + 1] = gain * (float) std::sin (juce::MathConstants<double>::twoPi * frequencyHz * (double) index / 48000.0);

                int writeError = 0;

                if (pa_simple_write (stream, block.data(), block.size() * sizeof (float), &writeError) < 0)
                    return;
            }
        });
    }

    ~OwnPlayback()
    {
        done.store (true);

        if (player.joinable())
            player.join();

        if (stream != nullptr)
            pa_simple_free (stream);
    }

    bool isPlaying() const { return stream != nullptr; }

    // The stream goes on, with zeros while not sounding, as an open output device plays between
    // previews.
    void setSounding (bool shouldSound) { sounding.store (shouldSound); }

private:
    pa_simple* stream = nullptr;
    std::atomic<bool> done { false }, sounding { true };
    std::thread player;
};
} // namespace orbantis::test
