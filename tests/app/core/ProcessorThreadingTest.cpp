// The processor under its real threads at once: the audio thread runs processBlock while the
// message thread writes routing, trim and the source, the views drain the rings and read the
// scalars, the capture's callback hands its frames to the recorder and the history and fills the
// system-audio queue, and the recorder drains its queue.
// Run in the ThreadSanitizer build too (build-tsan), where any unordered hand-over fails it.
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orbantis
{
namespace
{
TEST (ProcessorThreading, ReadersWritersAndTheAudioThreadShareOnlyOrderedState)
{
    auto processor = std::make_unique<ORBANTISAudioProcessor>();
    processor->prepareToPlay (48000.0, 512);
    processor->systemAudioCapture->impl->ioActive.store (true, std::memory_order_release);
    processor->systemAudioCapture->impl->state.store (SystemAudioCapture::running, std::memory_order_release);
    processor->recorder.recording.store (true, std::memory_order_release);

    std::atomic<bool> audioDone { false };
    constexpr int blocks = 1500;

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;
        const double step = juce::MathConstants<double>::twoPi * 997.0 / 48000.0;

        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                const auto v = (float) (0.3 * std::sin (step * (b * 512 + i)));
                block.setSample (0, i, v);
                block.setSample (1, i, -0.5f * v);
            }

            // Under the processor's callback lock, as the framework's player and the pump call it.
            const juce::ScopedLock lock (processor->getCallbackLock());
            processor->processBlock (block, midi);
        }

        audioDone.store (true, std::memory_order_release);
    });

    std::thread capture ([&]
    {
        auto& impl = *processor->systemAudioCapture->impl;
        const std::vector<float> frames (256 * 2, 0.1f);

        while (! audioDone.load (std::memory_order_acquire))
        {
            impl.tellListener (frames.data(), 256);
            impl.pushTapFrames (frames.data(), 256, 2);
            std::this_thread::yield();
        }
    });

    std::int64_t recordedValues = 0;
    std::thread recorderThread ([&]
    {
        auto& recorder = processor->recorder;

        // Each reader makes one more pass after the audio thread ends, so on a loaded machine where
        // a reader was not scheduled until then it still sees what was written.
        for (bool last = false; ! last;)
        {
            last = audioDone.load (std::memory_order_acquire);
            const auto scope = recorder.fifo.read (recorder.fifo.getNumReady());
            float checksum = 0.0f;

            for (int i = 0; i < scope.blockSize1; ++i)
                checksum += recorder.fifoData[(size_t) (scope.startIndex1 + i)];

            for (int i = 0; i < scope.blockSize2; ++i)
                checksum += recorder.fifoData[(size_t) (scope.startIndex2 + i)];

            recordedValues += scope.blockSize1 + scope.blockSize2;
            EXPECT_TRUE (std::isfinite (checksum));
            std::this_thread::yield();
        }
    });

    int framesRead = 0;
    std::thread views ([&]
    {
        std::vector<float> frame (2048);

        for (bool last = false; ! last;)
        {
            last = audioDone.load (std::memory_order_acquire);
            framesRead += processor->terrainRing.pop (frame.data(), 2048) ? 1 : 0;
            framesRead += processor->spectrumPairRing.pop (frame.data(), 1024) ? 1 : 0;
            framesRead += processor->spectrogramPairRing.pop (frame.data(), 1024) ? 1 : 0;
            framesRead += processor->spatialRing.pop (frame.data(), 900) ? 1 : 0;
            framesRead += processor->stereoLeftRing.pop (frame.data(), 512) ? 1 : 0;
            framesRead += processor->stereoRightRing.pop (frame.data(), 512) ? 1 : 0;

            const int count = processor->psrChannelCount.load (std::memory_order_acquire);

            for (int slot = 0; slot < count; ++slot)
            {
                EXPECT_GE (processor->psrDb[(size_t) slot].load (std::memory_order_relaxed), 0.0f);
                EXPECT_GE (processor->psrChannelIndex[(size_t) slot].load (std::memory_order_relaxed), -1);
            }

            EXPECT_TRUE (std::isfinite (processor->momentaryLufs.load (std::memory_order_relaxed)));
            EXPECT_GE (processor->loudnessRangeLu.load (std::memory_order_relaxed), 0.0f);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    // The message thread: the routing control's writes. The source is switched as the routing
    // control switches it: with no block under way (the device closed, or the pump waited for),
    // and, when system audio goes off, once no delivery of the capture's thread is under way.
    for (int round = 0; ! audioDone.load (std::memory_order_acquire); ++round)
    {
        processor->routingMasks.store (round % 2 == 0 ? 0x201 : 0x102, std::memory_order_release);
        processor->inputTrimDb.store ((float) (round % 7) - 3.0f, std::memory_order_relaxed);

        if (const bool systemAudio = round % 3 == 0; systemAudio != processor->useSystemAudio.load())
        {
            const juce::ScopedLock noBlock (processor->getCallbackLock());
            processor->useSystemAudio.store (systemAudio);

            if (! systemAudio)
                processor->waitForSystemAudioDeliveries();
        }

        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }

    audio.join();
    capture.join();
    recorderThread.join();
    views.join();

    EXPECT_GT (framesRead, 0);
    EXPECT_GT (recordedValues, 0);
    EXPECT_EQ (processor->framesAnalysed.load(), (std::int64_t) blocks * 512);
    EXPECT_GT (processor->history.getTotalWritten(), 0);

    for (const auto* value : { &processor->peakLeftDb, &processor->rmsLeftDb, &processor->momentaryLufs, &processor->shortTermLufs,
                               &processor->integratedLufs, &processor->correlation, &processor->lowBandDb })
        EXPECT_TRUE (std::isfinite (value->load()));
}
} // namespace
} // namespace orbantis
