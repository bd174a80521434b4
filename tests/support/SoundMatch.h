#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace orbantis::test
{
// How a known sound (a file another program played) came through in what was heard: the sound
// frame that the heard frames' first sound is, and, from there on, how many of the sound's frames
// differ by more than the tolerance from the heard frame at the same distance (a gap, frames put
// in, another sound on top). Only the sound's frames that the heard frames reach are compared.
// (A sound server may lose the very first milliseconds of a sound from its sink's monitor, when
// the sink rewinds to start it; so the sound is looked for from the first frame heard.)
struct SoundMatch
{
    bool found = false;
    std::int64_t firstFrame = 0;       // the sound's frame heard first
    std::int64_t compared = 0;         // the sound's frames compared, firstFrame onwards
    std::int64_t differing = 0;
    std::int64_t firstDiffering = -1;  // the sound's frame
    std::int64_t longestZeros = 0;     // the longest run where one of the two is exact zeros and the other not
    float largestDifference = 0.0f;

    static SoundMatch find (const float* left, const float* right, std::int64_t heardFrames,
                            const juce::AudioBuffer<float>& sound, float tolerance)
    {
        constexpr std::int64_t kSearchFrames = 256;
        const auto soundFrames = (std::int64_t) sound.getNumSamples();
        const float* soundLeft = sound.getReadPointer (0);
        const float* soundRight = sound.getReadPointer (std::min (1, sound.getNumChannels() - 1));
        SoundMatch match;

        const auto same = [&] (std::int64_t heard, std::int64_t frame)
        {
            return std::abs (left[heard] - soundLeft[frame]) <= tolerance && std::abs (right[heard] - soundRight[frame]) <= tolerance;
        };

        std::int64_t firstHeard = 0;

        while (firstHeard < heardFrames && std::abs (left[firstHeard]) <= tolerance && std::abs (right[firstHeard]) <= tolerance)
            ++firstHeard;

        for (std::int64_t frame = 0; frame + kSearchFrames <= soundFrames && firstHeard + kSearchFrames <= heardFrames && ! match.found; ++frame)
        {
            match.found = true;

            for (std::int64_t i = 0; i < kSearchFrames && match.found; ++i)
                match.found = same (firstHeard + i, frame + i);

            match.firstFrame = frame;
        }

        if (! match.found)
            return match;

        std::int64_t zeros = 0;

        for (auto frame = match.firstFrame; frame < soundFrames && firstHeard + frame - match.firstFrame < heardFrames; ++frame)
        {
            const auto heard = firstHeard + frame - match.firstFrame;
            ++match.compared;
            match.largestDifference = std::max ({ match.largestDifference, std::abs (left[heard] - soundLeft[frame]),
                                                  std::abs (right[heard] - soundRight[frame]) });

            if (! same (heard, frame))
            {
                ++match.differing;
                match.firstDiffering = match.firstDiffering < 0 ? frame : match.firstDiffering;
            }

            const bool heardZero = left[heard] == 0.0f && right[heard] == 0.0f;
            const bool soundZero = soundLeft[frame] == 0.0f && soundRight[frame] == 0.0f;
            const bool zero = heardZero != soundZero;
            zeros = zero ? zeros + 1 : 0;
            match.longestZeros = std::max (match.longestZeros, zeros);
        }

        return match;
    }

    // How far the sound came through in the interleaved stereo frames: the end of the last of its
    // stretches of kSearchFrames frames that is found there whole, looked for from the sound's end
    // back (0 when none is). A sound server may leave out the end of a sound: a sink that plays far
    // ahead drops what it had not played yet when the program's stream ended. Where another sound
    // lies on the sound's end, that end is not found.
    static std::int64_t carriedUpTo (const std::vector<float>& interleaved, const juce::AudioBuffer<float>& sound, float tolerance)
    {
        constexpr std::int64_t kSearchFrames = 256, kStepFrames = 480;
        const auto frames = (std::int64_t) interleaved.size() / 2;
        const auto soundFrames = (std::int64_t) sound.getNumSamples();

        const auto isCarried = [&] (std::int64_t end)
        {
            const auto start = end - kSearchFrames;

            for (std::int64_t at = 0; at + kSearchFrames <= frames; ++at)
            {
                bool same = true;

                for (std::int64_t i = 0; i < kSearchFrames && same; ++i)
                    same = std::abs (interleaved[(size_t) (at + i) * 2] - sound.getSample (0, (int) (start + i))) <= tolerance
                           && std::abs (interleaved[(size_t) (at + i) * 2 + 1] - sound.getSample (1, (int) (start + i))) <= tolerance;

                if (same)
                    return true;
            }

            return false;
        };

        for (auto end = soundFrames; end >= kSearchFrames; end -= kStepFrames)
        {
            if (! isCarried (end))
                continue;

            // The last carried frame lies within the step after it.
            auto carried = end, missing = std::min (end + kStepFrames, soundFrames + 1);

            while (missing - carried > 1)
            {
                const auto middle = (carried + missing) / 2;
                (isCarried (middle) ? carried : missing) = middle;
            }

            return carried;
        }

        return 0;
    }
};
} // namespace orbantis::test
