#include "app/core/StandaloneSystemAudioPump.h"

#include "app/core/PluginProcessor.h"
#include "platform/DiagnosticLine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace orbantis
{
static_assert (StandaloneSystemAudioPump::longSilenceSeconds >= ORBANTISAudioProcessor::shortTermWindowSeconds + 0.25
                   && StandaloneSystemAudioPump::longSilenceSeconds >= PeakHoldWindow::holdSeconds + 0.25,
               "long silence begins once the longest meter window holds only zeros");

StandaloneSystemAudioPump::StandaloneSystemAudioPump (ORBANTISAudioProcessor* processorToFeed, const juce::String& name)
    : juce::Thread (name),
      processor (processorToFeed)
{
}

StandaloneSystemAudioPump::~StandaloneSystemAudioPump()
{
    stop();
}

void StandaloneSystemAudioPump::start()
{
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::normal);
}

void StandaloneSystemAudioPump::stop()
{
    signalThreadShouldExit();
    notify();

    // The thread may sleep on the capture's queue rather than on its own event.
    if (processor != nullptr && processor->systemAudioCapture != nullptr)
        processor->systemAudioCapture->wakeReader();

    if (! waitForThreadToExit (stopTimeoutMs))
    {
        writeDiagnosticLine ("CoreAudioTap WARNING: system audio pump still busy after "
                             + juce::String (stopTimeoutMs) + " ms, waiting for it");
        waitForThreadToExit (-1);
    }
}

SystemAudioCapture* StandaloneSystemAudioPump::getActiveCapture() const noexcept
{
    auto* capture = processor != nullptr ? processor->systemAudioCapture.get() : nullptr;

    if (capture == nullptr || ! processor->useSystemAudio.load (std::memory_order_relaxed)
        || capture->getState() != SystemAudioCapture::running)
        return nullptr;

    return capture;
}

void StandaloneSystemAudioPump::run()
{
    juce::AudioBuffer<float> block (2, blockFrames);
    juce::MidiBuffer midi;

    // Frames analysed since the pump last found system audio in use (the processor's windows
    // hold the device's audio before that).
    std::int64_t framesSinceActive = 0;

    // Whole blocks that were ready when the pump last woke and that it has not analysed yet: a
    // wake takes every one of them, in passes of a few, so that none is left waiting for more
    // frames because a pass stopped short of it.
    int blocksOwed = 0;

    while (! threadShouldExit())
    {
        auto* capture = getActiveCapture();

        if (capture == nullptr)
        {
            framesSinceActive = 0;
            blocksOwed = 0;
            wait (idleWaitMs);
            continue;
        }

        const auto longSilenceFrames = (std::int64_t) std::ceil (longSilenceSeconds * processor->getCurrentSampleRate());
        const bool longSilence = std::min (framesSinceActive, capture->getZeroFramesTaken()) >= longSilenceFrames
                                 && processor->scrollingSpectrograms.load (std::memory_order_relaxed) == 0;
        const bool soundWaits = longSilence && capture->isSoundQueued();
        const bool silent = std::max (processor->peakLeftDb.load (std::memory_order_relaxed),
                                      processor->peakRightDb.load (std::memory_order_relaxed))
                            <= ORBANTISAudioProcessor::silentDb;

        int wantedBlocks = silent ? blocksPerWakeOnSilence : 1;

        if (soundWaits)
            wantedBlocks = 1;
        else if (longSilence)
            wantedBlocks = blocksPerWakeOnLongSilence;

        const int ready = capture->getNumReady();

        if (blocksOwed == 0)
        {
            if (ready < wantedBlocks * blockFrames)
            {
                if (longSilence && ! soundWaits)
                    capture->waitForFrames (wantedBlocks * blockFrames, longSilenceWaitMs, true);
                else
                    capture->waitForFrames (wantedBlocks * blockFrames, dataWaitMs);

                continue;
            }

            blocksOwed = ready / blockFrames;
        }

        const int blocks = std::min ({ blocksOwed, ready / blockFrames, std::max (wantedBlocks, maxBlocksPerPass) });
        blocksOwed = blocks > 0 ? blocksOwed - blocks : 0;

        for (int i = blocks; i > 0 && ! threadShouldExit(); --i)
        {
            block.clear();
            const juce::ScopedLock lock (processor->getCallbackLock());

            // Checked again under the lock: once the routing control has cleared the flag and
            // taken this lock, no further block runs here, and the hardware device may prepare
            // the processor.
            if (! processor->useSystemAudio.load (std::memory_order_relaxed))
            {
                blocksOwed = 0;
                break;
            }

            processor->processBlock (block, midi);
            framesSinceActive += blockFrames;
        }
    }
}
} // namespace orbantis
