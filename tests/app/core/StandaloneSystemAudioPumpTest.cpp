#include "app/core/StandaloneSystemAudioPump.h"
#include "ProcessorHarness.h"
#include "support/DispatchMessages.h"
#include "support/TemporaryFolder.h"
#include "support/WavFileContents.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace orbantis
{
namespace
{
// A processor whose capture looks as a successful start leaves it (no server involved); the
// test hands over the frames the tap would deliver, as the tap's thread does: to the listener
// (the recorder and the rewind history), then into the analysis queue.
struct PumpFixture
{
    PumpFixture()
    {
        impl.ioActive.store (true);
        impl.state.store (SystemAudioCapture::running);
    }

    void queueFrames (int numFrames, float value)
    {
        const std::vector<float> frames ((size_t) numFrames * 2, value);
        deliver (frames.data(), numFrames);
    }

    void deliver (const float* frames, int numFrames)
    {
        impl.tellListener (frames, numFrames);
        impl.pushTapFrames (frames, numFrames, 2);
    }

    test::ProcessorHarness harness { 48000.0, 512, 2 };
    ORBANTISAudioProcessor& processor = *harness.processor;
    SystemAudioCapture& capture = *processor.systemAudioCapture;
    SystemAudioCapture::Impl& impl = *capture.impl;
};

TEST (StandaloneSystemAudioPump, AnalysesWholeBlocksAndLeavesTheRestQueued)
{
    PumpFixture fixture;
    fixture.processor.useSystemAudio.store (true);
    fixture.queueFrames (1200, 0.5f);

    StandaloneSystemAudioPump pump (&fixture.processor);
    pump.start();

    // The system shows the thread by its whole name (a longer one is refused, and the thread
    // would go by the program's name).
    char shownName[16] {};
    test::waitUntil ([&]
    {
        return pump.getThreadId() != nullptr
               && pthread_getname_np ((pthread_t) pump.getThreadId(), shownName, sizeof (shownName)) == 0
               && juce::String (shownName) == StandaloneSystemAudioPump::defaultThreadName;
    });
    EXPECT_STREQ (shownName, StandaloneSystemAudioPump::defaultThreadName);

    ASSERT_TRUE (test::waitUntil ([&] { return fixture.processor.framesAnalysed.load() == 1024; }));
    juce::Thread::sleep (50);
    pump.stop();

    EXPECT_EQ (fixture.processor.framesAnalysed.load(), 1024) << "two blocks, never a part block";
    EXPECT_EQ (fixture.capture.getNumReady(), 176);
    EXPECT_NEAR (fixture.processor.peakLeftDb.load(), -6.02f, 0.01f);
}

// While the meters read silence the pump wakes for two blocks at a time; once a block carried
// sound, each block is analysed as soon as it is whole.
TEST (StandaloneSystemAudioPump, OnSilenceWaitsForTwoBlocksAndOnSoundForOne)
{
    PumpFixture fixture;
    auto& analysed = fixture.processor.framesAnalysed;
    fixture.processor.useSystemAudio.store (true);
    StandaloneSystemAudioPump pump (&fixture.processor);
    pump.start();

    fixture.queueFrames (512, 0.0f);
    juce::Thread::sleep (150);
    EXPECT_EQ (analysed.load(), 0) << "one silent block waits for the next";

    fixture.queueFrames (512, 0.5f);
    ASSERT_TRUE (test::waitUntil ([&] { return analysed.load() == 1024; }));

    fixture.queueFrames (512, 0.25f);
    EXPECT_TRUE (test::waitUntil ([&] { return analysed.load() == 1536; })) << "after sound, one block goes at once";
    pump.stop();
    EXPECT_NEAR (fixture.processor.peakLeftDb.load(), -12.04f, 0.01f);
}

// A wake takes every whole block that is there, also more than one pass takes: on silence the
// last of nine blocks does not wait for a tenth.
TEST (StandaloneSystemAudioPump, AWakeTakesEveryWholeBlockThatIsThere)
{
    PumpFixture fixture;
    fixture.processor.useSystemAudio.store (true);
    fixture.queueFrames (9 * StandaloneSystemAudioPump::blockFrames + 100, 0.0f);
    StandaloneSystemAudioPump pump (&fixture.processor);
    pump.start();

    EXPECT_TRUE (test::waitUntil ([&] { return fixture.processor.framesAnalysed.load() == 9 * StandaloneSystemAudioPump::blockFrames; }));
    pump.stop();
    EXPECT_EQ (fixture.capture.getNumReady(), 100);
}

// Once every frame for longSilenceSeconds was zero, the pump waits for many blocks at a time;
// a fragment with sound is taken at once with the zeros before it. Every frame is analysed, and
// the history holds every frame, in order, as delivered.
TEST (StandaloneSystemAudioPump, OnLongSilenceWaitsForManyBlocksAndTakesSoundAtOnceKeepingEveryFrame)
{
    PumpFixture fixture;
    auto& history = fixture.processor.history;
    auto& analysed = fixture.processor.framesAnalysed;
    fixture.processor.useSystemAudio.store (true);

    std::vector<float> expectedLeft, expectedRight;
    const auto queue = [&] (int numFrames, bool sound)
    {
        std::vector<float> frames ((size_t) numFrames * 2, 0.0f);

        for (int i = 0; sound && i < numFrames; ++i)
        {
            const auto value = (float) (expectedLeft.size() + (size_t) i + 1) / 1048576.0f;
            frames[(size_t) i * 2] = value;
            frames[(size_t) i * 2 + 1] = -value;
        }

        for (int i = 0; i < numFrames; ++i)
        {
            expectedLeft.push_back (frames[(size_t) i * 2]);
            expectedRight.push_back (frames[(size_t) i * 2 + 1]);
        }

        fixture.deliver (frames.data(), numFrames);
    };

    StandaloneSystemAudioPump pump (&fixture.processor);
    pump.start();

    queue (1000, true);
    const auto longSilenceFrames = (int) std::ceil (StandaloneSystemAudioPump::longSilenceSeconds * 48000.0);
    const int zeros = (longSilenceFrames / 512 + 3) * 512 - 1000;

    for (int queued = 0; queued < zeros;)
    {
        if (fixture.capture.getNumReady() > 60000)
        {
            juce::Thread::sleep (1);
            continue;
        }

        // The odd part first, so that the last fragment is a whole one.
        const int fragment = queued == 0 && zeros % 4800 != 0 ? zeros % 4800 : 4800;
        queue (fragment, false);
        queued += fragment;
    }

    const auto total = (std::int64_t) expectedLeft.size();
    ASSERT_TRUE (test::waitUntil ([&] { return analysed.load() == total; }));

    queue (3 * 512, false);
    juce::Thread::sleep (150);
    EXPECT_EQ (analysed.load(), total) << "three silent blocks wait for more";

    // A spectrogram on screen scrolls a line per analysed frame: it keeps the usual pace.
    fixture.processor.scrollingSpectrograms.store (1);
    EXPECT_TRUE (test::waitUntil ([&] { return analysed.load() == total + 3 * 512; }))
        << "with a spectrogram scrolling, the silent blocks go";
    fixture.processor.scrollingSpectrograms.store (0);
    const auto held = total + 3 * 512;

    queue (3 * 512, false);
    juce::Thread::sleep (150);
    EXPECT_EQ (analysed.load(), held) << "without one, three silent blocks wait again";

    queue (512, true);
    EXPECT_TRUE (test::waitUntil ([&] { return analysed.load() == held + 4 * 512; }))
        << "sound takes the waiting zeros and itself at once";

    queue (512, true);
    EXPECT_TRUE (test::waitUntil ([&] { return analysed.load() == held + 5 * 512; }))
        << "after sound, one block goes at once";
    pump.stop();

    ASSERT_EQ (analysed.load(), (std::int64_t) expectedLeft.size());
    ASSERT_EQ (history.getTotalWritten(), (std::int64_t) expectedLeft.size());
    const auto& buffer = history.getBuffer();
    ASSERT_GE (buffer.getNumSamples(), (int) expectedLeft.size());
    const std::vector<float> left (buffer.getReadPointer (0), buffer.getReadPointer (0) + expectedLeft.size());
    const std::vector<float> right (buffer.getReadPointer (1), buffer.getReadPointer (1) + expectedRight.size());
    EXPECT_TRUE (left == expectedLeft) << "every frame, in order";
    EXPECT_TRUE (right == expectedRight);
}

// The long-silence pacing batches blocks only once no published meter value moves any more:
// after sound with peaks and loudness, longSilenceSeconds of zeros leave every value where
// further zeros leave it.
TEST (StandaloneSystemAudioPump, LongSilenceBeginsOnlyOnceNoMeterValueMoves)
{
    test::ProcessorHarness harness { 48000.0, 512, 2 };
    auto& processor = *harness.processor;
    const auto values = [&]
    {
        std::vector<float> result;

        for (const auto* value : { &processor.peakLeftDb, &processor.peakRightDb, &processor.truePeakLeftDb,
                                   &processor.truePeakRightDb, &processor.truePeakHeldLeftDb, &processor.truePeakHeldRightDb,
                                   &processor.rmsLeftDb, &processor.rmsRightDb, &processor.momentaryLufs,
                                   &processor.shortTermLufs, &processor.integratedLufs, &processor.correlation,
                                   &processor.midDb, &processor.sideDb, &processor.lowBandDb, &processor.midBandDb,
                                   &processor.highBandDb })
            result.push_back (value->load());

        for (int slot = 0; slot < processor.psrChannelCount.load(); ++slot)
            result.push_back (processor.psrDb[(size_t) slot].load());

        return result;
    };

    harness.feedSeconds (2.0, harness.sine (997.0, -3.0));
    harness.feed (512, [] (int channel, std::int64_t) { return channel == 0 ? 0.99f : -0.5f; });
    harness.feedSeconds (StandaloneSystemAudioPump::longSilenceSeconds, test::ProcessorHarness::silence());
    const auto afterLongSilence = values();

    for (int step = 0; step < 8; ++step)
    {
        harness.feedSeconds (0.25, test::ProcessorHarness::silence());
        EXPECT_EQ (values(), afterLongSilence) << "after " << (step + 1) * 0.25 << " s more";
    }
}

struct IdleCase
{
    bool useSystemAudio;
    SystemAudioCapture::State state;
};

class StandaloneSystemAudioPumpIdle : public testing::TestWithParam<IdleCase>
{
};

TEST_P (StandaloneSystemAudioPumpIdle, CallsNothing)
{
    PumpFixture fixture;
    fixture.queueFrames (1200, 0.5f);
    fixture.processor.useSystemAudio.store (GetParam().useSystemAudio);
    fixture.impl.state.store (GetParam().state);

    StandaloneSystemAudioPump pump (&fixture.processor);
    pump.start();
    juce::Thread::sleep (100);
    pump.stop();

    EXPECT_EQ (fixture.capture.getNumReady(), 1200);
    EXPECT_EQ (fixture.processor.framesAnalysed.load(), 0);
}

INSTANTIATE_TEST_SUITE_P (States, StandaloneSystemAudioPumpIdle,
                          testing::Values (IdleCase { false, SystemAudioCapture::running },
                                           IdleCase { true, SystemAudioCapture::starting },
                                           IdleCase { true, SystemAudioCapture::failed },
                                           IdleCase { true, SystemAudioCapture::idle }),
                          [] (const auto& testCase)
                          { return std::string (testCase.param.useSystemAudio ? "on" : "off") + "State" + std::to_string ((int) testCase.param.state); });

// The routing control switches between the hardware input and system audio while the device's
// callback, the pump and the tap's thread (which feeds the recorder and the history) are all
// alive, and stops and restarts the capture meanwhile. The device thread calls the processor the
// way the framework's player does (under the processor's callback lock); the tap's thread takes
// no lock. Run under ThreadSanitizer by ./test.sh.
TEST (SystemAudioSourceSwitch, DeviceAndPumpNeverAnalyseAtOnce)
{
    test::TemporaryFolder folder;
    PumpFixture fixture;
    auto& processor = fixture.processor;
    ASSERT_TRUE (processor.recorder.start (folder.getChildFile ("switch.wav"), 48000.0, 0));

    StandaloneSystemAudioPump pump (&processor);
    pump.start();

    std::atomic<bool> tapDone { false }, deviceDone { false };
    std::atomic<std::int64_t> deviceFrames { 0 };

    std::thread tap ([&]
    {
        std::vector<float> frames (256 * 2);

        for (int n = 0; ! tapDone.load(); ++n)
        {
            for (size_t i = 0; i < frames.size(); ++i)
                frames[i] = 0.25f * (float) std::sin (0.05 * (double) (n * 256 + (int) i / 2));

            fixture.deliver (frames.data(), 256);
            juce::Thread::sleep (1);
        }
    });

    // Under the callback lock nothing else analyses: what the count gains there is the device's.
    std::thread device ([&]
    {
        juce::AudioBuffer<float> block (2, 512);
        juce::MidiBuffer midi;

        while (! deviceDone.load())
        {
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill (block.getWritePointer (channel), 0.125f, 512);

            {
                const juce::ScopedLock lock (processor.getCallbackLock());
                const auto before = processor.framesAnalysed.load();
                processor.processBlock (block, midi);
                deviceFrames += processor.framesAnalysed.load() - before;
            }

            juce::Thread::sleep (1);
        }
    });

    const auto switchTo = [&] (bool systemAudio)
    {
        // Switched as the routing control switches the source: with no block under way (it
        // closes the device or waits for the pump), and, when system audio goes off, once no
        // delivery of the tap's thread is under way.
        const juce::ScopedLock noBlock (processor.getCallbackLock());
        processor.useSystemAudio.store (systemAudio);

        if (! systemAudio)
            processor.waitForSystemAudioDeliveries();
    };

    for (int step = 0; step < 60; ++step)
    {
        switchTo (step % 2 == 0);

        if (step % 10 == 5)
        {
            fixture.capture.requestStop();
            juce::Thread::sleep (2);
            fixture.impl.ioActive.store (true);
            fixture.impl.state.store (SystemAudioCapture::running);
        }

        juce::Thread::sleep (5);
    }

    // However the threads took turns above, the device's callback ends and the pump goes on with
    // system audio on its own.
    deviceDone.store (true);
    device.join();
    switchTo (true);
    EXPECT_TRUE (test::waitUntil ([&] { return processor.framesAnalysed.load() - deviceFrames.load() >= 4 * 512; }))
        << "the pump analyses system audio";

    tapDone.store (true);
    tap.join();
    pump.stop();
    EXPECT_GT (deviceFrames.load(), 0);

    EXPECT_TRUE (processor.recorder.stop());
    const auto wav = test::WavFileContents::read (processor.recorder.lastRecordedFile);
    ASSERT_TRUE (wav.readable);
    EXPECT_EQ (wav.samples.getNumSamples(), processor.history.getTotalWritten()) << "one producer at a time: nothing lost";
}
} // namespace
} // namespace orbantis
