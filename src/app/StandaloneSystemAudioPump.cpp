/*
 * Calls the processor's processBlock from a thread of its own while system audio is selected and
 * its capture is running. The thread itself only looks at how many frames are queued; the blocks
 * it hands over are silent, and the processor takes the frames from the queue. The processor must
 * outlive the thread, as run uses it on every pass.
 */
#include "app/StandaloneSystemAudioPump.h"

#include "app/DiagnosticLine.h"
#include "app/PluginProcessor.h"

#include <algorithm>

namespace orbantis
{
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

    // The time limit only decides when the warning is written. The second wait has no limit,
    // because a thread killed inside processBlock would leave the callback lock held.
    if (! waitForThreadToExit (stopTimeoutMs))
    {
        writeDiagnosticLine ("CoreAudioTap WARNING: system audio pump still busy after "
                             + juce::String (stopTimeoutMs) + " ms, waiting for it");
        waitForThreadToExit (-1);
    }
}

void StandaloneSystemAudioPump::run()
{
    juce::AudioBuffer<float> block (2, blockFrames);
    juce::MidiBuffer midi;

    while (! threadShouldExit())
    {
        auto* capture = processor != nullptr ? processor->systemAudioCapture.get() : nullptr;

        if (capture == nullptr || ! processor->useSystemAudio.load (std::memory_order_relaxed)
            || capture->getState() != SystemAudioCapture::running)
        {
            wait (idleWaitMs);
            continue;
        }

        const int ready = capture->getNumReady();
        // Both channels must be at or below the limit; the thread then waits for
        // blocksPerWakeOnSilence blocks instead of one.
        const bool silent = std::max (processor->peakLeftDb.load (std::memory_order_relaxed),
                                      processor->peakRightDb.load (std::memory_order_relaxed))
                            <= ORBANTISAudioProcessor::silentDb;
        const int wanted = (silent ? blocksPerWakeOnSilence : 1) * blockFrames;

        if (ready < wanted)
        {
            capture->waitForFrames (wanted, dataWaitMs);
            continue;
        }

        // Whole blocks only: with two and a half blocks queued, at most two run and the rest stays
        // for a later pass.
        for (int i = std::min (ready / blockFrames, maxBlocksPerPass); i > 0 && ! threadShouldExit(); --i)
        {
            block.clear();
            const juce::ScopedLock lock (processor->getCallbackLock());

            // Checked again under the lock: once the routing control has cleared the flag and
            // taken this lock, no further block runs here, and the hardware device may prepare
            // the processor.
            if (! processor->useSystemAudio.load (std::memory_order_relaxed))
                break;

            processor->processBlock (block, midi);
        }
    }
}
} // namespace orbantis
