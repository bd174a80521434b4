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
// server named by PULSE_CLIENTCONFIG (the test links libpulse-simple).
class OwnPlayback
{
public:
    OwnPlayback (double frequencyHz, double levelDbfs)
    {
        const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, 48000, 2 };
        int error = 0;
        stream = pa_simple_new (nullptr, "ORBANTIS test", PA_STREAM_PLAYBACK, nullptr, "own preview", &spec, nullptr, nullptr, &error);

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

    ~OwnPlayback()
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
