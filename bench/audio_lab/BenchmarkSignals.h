#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

namespace orbantis::bench
{
// A recording for the Audio Lab's benchmarks: white noise at about -40 dBFS RMS, its own on every
// channel, with a louder voice-like stretch (eight harmonics of 140 Hz gated at 2 Hz) in every
// other four seconds.
inline juce::AudioBuffer<float> makeNoisyRecording (double sampleRate, int seconds, int channels)
{
    const int length = static_cast<int> (sampleRate * seconds);
    juce::AudioBuffer<float> recording (channels, length);

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        double voice = 0.0;

        if (std::fmod (t, 8.0) >= 4.0)
        {
            for (int k = 1; k <= 8; ++k)
                voice += std::sin (juce::MathConstants<double>::twoPi * 140.0 * k * t) / k;

            voice *= std::pow (std::sin (juce::MathConstants<double>::twoPi * t), 2.0);
        }

        for (int ch = 0; ch < channels; ++ch)
            recording.setSample (ch, i, static_cast<float> (0.05 * voice));
    }

    for (int ch = 0; ch < channels; ++ch)
    {
        juce::Random random (100 + ch);
        float* out = recording.getWritePointer (ch);

        for (int i = 0; i < length; ++i)
            out[i] += 0.017f * (2.0f * random.nextFloat() - 1.0f);
    }

    return recording;
}

// Resident memory of this process in MB: now ("VmRSS:") or at the peak since the last reset
// ("VmHWM:", reset by writing 5 to /proc/self/clear_refs).
inline double residentMb (const char* field)
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return std::stod (line.substr (std::strlen (field))) / 1024.0;

    return 0.0;
}
} // namespace orbantis::bench
