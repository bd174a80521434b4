/*
 * Sets up the frame queue and empties it into separate channels for its one consumer.
 */
#include "app/SystemAudioCapture.h"

#include <algorithm>

namespace orbantis
{
SystemAudioCapture::Impl::Impl()
    : fifo (std::make_unique<juce::AbstractFifo> (queueFrames)),
      fifoData ((size_t) queueFrames * 2, 0.0f)
{
}

int SystemAudioCapture::Impl::readFrames (float* left, float* right, int maxFrames) noexcept
{
    const int frames = std::min (fifo->getNumReady(), std::max (0, maxFrames));

    if (frames <= 0)
        return 0;

    const auto scope = fifo->read (frames);
    const float* data = fifoData.data();
    int out = 0;

    // Frame 10 starts at value 20, left before right. The output index carries on from the first
    // run into the second, so frames that wrap round the queue's end come out in order.
    const auto copyRun = [&] (int start, int count)
    {
        const float* frame = data + (size_t) start * 2;

        for (int i = 0; i < count; ++i, ++out, frame += 2)
        {
            left[out] = frame[0];

            if (right != nullptr)
                right[out] = frame[1];
        }
    };

    copyRun (scope.startIndex1, scope.blockSize1);
    copyRun (scope.startIndex2, scope.blockSize2);
    return frames;
}

SystemAudioCapture::SystemAudioCapture()
    : impl (std::make_shared<Impl>())
{
}
} // namespace orbantis
