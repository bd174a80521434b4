/*
 * Moves blocks of the analysis pair into the lock-free queue in chunks: each chunk is interleaved
 * in a scratch array, then copied to the one or two stretches of storage the queue grants.
 */
#include "app/AudioRecorder.h"

#include <algorithm>

namespace orbantis
{
void AudioRecorder::pushAnalysisPair (const float* left, const float* right, int numFrames) noexcept
{
    const int channels = numChannels >= 2 ? 2 : 1;
    // Stereo gives 4096 frames a chunk, so 10000 frames go as 4096, 4096 and 1808.
    const int framesPerHandOver = interleaveScratchSize / channels;

    for (int start = 0; start < numFrames;)
    {
        const int wanted = std::min (framesPerHandOver, numFrames - start);
        const int frames = std::min (wanted, fifo.getFreeSpace() / channels);

        if (frames <= 0)
            return;

        auto* scratch = interleaveScratch.data();

        if (channels == 2)
        {
            for (int i = 0; i < frames; ++i)
            {
                scratch[2 * i] = left[start + i];
                scratch[2 * i + 1] = right[start + i];
            }
        }
        else
        {
            std::copy (left + start, left + start + frames, scratch);
        }

        const int values = frames * channels;
        // The scope publishes the values when it is destroyed at the end of this pass, after both
        // copies are done.
        const auto scope = fifo.write (values);

        if (scope.blockSize1 > 0)
            std::copy (scratch, scratch + scope.blockSize1, fifoData.data() + scope.startIndex1);

        if (scope.blockSize2 > 0)
            std::copy (scratch + scope.blockSize1, scratch + values, fifoData.data() + scope.startIndex2);

        if (frames < wanted)
            return;

        start += frames;
    }
}
} // namespace orbantis
