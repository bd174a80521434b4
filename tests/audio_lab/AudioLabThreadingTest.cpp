// The Audio Lab's threads together: a run, its re-run, an export and an import while the preview
// plays on an audio thread and the message thread moves the slider, and runs and imports stopped
// by Reset or by closing the window. ./test.sh also runs these under ThreadSanitizer (build-tsan).
#include "AudioLabTestSignals.h"
#include "AudioLabWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace orbantis
{
namespace
{
using test::AudioLabWindow;

juce::File identityModels()
{
    return juce::File (juce::String (ORBANTIS_STUB_MODELS_DIR) + "/identity");
}

juce::AudioBuffer<float> makeNoise (int channels, int length, int seed)
{
    std::vector<std::vector<float>> data;

    for (int ch = 0; ch < channels; ++ch)
        data.push_back (test::makeWhiteNoise (length, -30.0, seed + ch));

    return test::toBuffer (data);
}

// Plays the preview source as a device's audio thread would, from the start again whenever it
// reaches the end, until destroyed.
class AudioThread
{
public:
    explicit AudioThread (AudioLabContent::PreviewAudioSource& sourceToPlay) : source (sourceToPlay)
    {
        source.prepareToPlay (256, 44100.0);
        thread = std::thread ([this]
        {
            juce::AudioBuffer<float> output (2, 256);

            while (! stop.load())
            {
                source.getNextAudioBlock (juce::AudioSourceChannelInfo (output));
                blocks.fetch_add (1);

                if (source.finished.load())
                {
                    source.position = 0;
                    source.finished = false;
                }

                std::this_thread::yield();
            }
        });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    std::atomic<int> blocks { 0 };

private:
    AudioLabContent::PreviewAudioSource& source;
    std::atomic<bool> stop { false };
    std::thread thread;
};

TEST (AudioLabThreading, RunsExportsAndImportsWhileThePreviewPlays)
{
    AudioLabWindow window (identityModels(), {});
    ASSERT_TRUE (window->isDenoiserReady());
    window.import ("first.wav", makeNoise (2, 48000, 1), 48000.0);
    window->startPlayback();
    AudioThread audio (window->getPreviewSource());

    window->processAudio();

    for (int i = 0; i < 20 && window->isJobRunning(); ++i)
    {
        window->denoiseSlider.setValue (0.05 * i, juce::sendNotificationSync);
        test::dispatchMessagesUntil ([] { return false; }, 5);
    }

    ASSERT_TRUE (window.waitForJobs());
    window->processedToggle.setToggleState (true, juce::sendNotificationSync);

    window->exportThreeTracks();
    window->mouseDown (test::mouseAt (*window, { 300.0f, 400.0f }, test::kLeftClick));
    ASSERT_TRUE (window.waitForJobs());
    EXPECT_EQ (window.revealed.size(), 1);

    // A re-run of channel 2 (picked with the right button) while the preview blends it.
    window->mouseDown (test::mouseAt (*window, { 300.0f, 400.0f }, test::kRightClick));
    ASSERT_EQ (window->getSoloChannel(), 1);
    window->processAudio();
    ASSERT_TRUE (window.waitForJobs());

    window.importFile (test::writeRecording (window.work.getChildFile ("second.wav"), makeNoise (1, 24000, 5), 44100.0));
    const int blocksAfterImport = audio.blocks.load();
    EXPECT_TRUE (test::waitUntil ([&] { return audio.blocks.load() > blocksAfterImport + 10; }));
    window->reset();
    EXPECT_TRUE (test::waitUntil ([&] { return audio.blocks.load() > blocksAfterImport + 20; }));
}

// The threads of this process.
int countThreads()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

// Keeps the Audio Lab's runs waiting in their denoising phase while it lives (it holds the
// denoiser's lock), so that a run cannot end unless it is stopped. Lets go after a minute at the
// latest, so that a window that waited for its run would still come back, and fail the test
// instead of hanging it.
class DenoiserGate
{
public:
    explicit DenoiserGate (std::shared_ptr<std::timed_mutex> lockToHold) : lock (std::move (lockToHold))
    {
        holder = std::thread ([this]
        {
            const std::scoped_lock held (*lock);
            closed.signal();
            open.wait (60000);
        });
        closed.wait();
    }

    ~DenoiserGate()
    {
        open.signal();
        holder.join();
    }

private:
    std::shared_ptr<std::timed_mutex> lock;  // kept, also when the window goes first
    juce::WaitableEvent closed, open;
    std::thread holder;
};

// Reset and closing the window during a run stop it: the message thread goes on at once, while
// the run cannot end on its own (it waits at the gate), and its worker ends anyway.
TEST (AudioLabThreading, ResetAndClosingStopARunThatCannotEndWithoutWaitingForIt)
{
    for (const bool closing : { false, true })
    {
        SCOPED_TRACE (closing ? "closing the window" : "Reset");
        auto window = std::make_unique<AudioLabWindow> (identityModels(), juce::File());
        auto& lab = **window;
        window->import ("take.wav", makeNoise (1, 96000, 3), 48000.0);
        ASSERT_TRUE (test::waitUntil ([&] { return lab.getStoppingWorkerCount() == 0; }));
        const int threadsBefore = countThreads();

        {
            DenoiserGate gate (lab.getDenoiserLock());
            lab.processAudio();
            ASSERT_TRUE (lab.isJobRunning());
            ASSERT_TRUE (test::waitUntil ([&] { return lab.getPhaseText() == "Denoising channel 1 of 1"; }));

            if (closing)
            {
                window.reset();
            }
            else
            {
                lab.reset();

                // The window is empty at once, as Reset leaves it.
                EXPECT_FALSE (lab.isJobRunning());
                EXPECT_EQ (lab.getOriginalBuffer().getNumSamples(), 0);
                EXPECT_FALSE (lab.resetButton.isEnabled());
                EXPECT_TRUE (lab.importButton.isEnabled());
                EXPECT_FALSE (lab.processButton.isEnabled());
            }

            // The stopped worker ends with the gate still closed (its holder is the one thread
            // more than before).
            EXPECT_TRUE (test::waitUntil ([&] { return countThreads() <= threadsBefore + 1; }))
                << countThreads() << " threads, " << threadsBefore << " before";

            if (! closing)
            {
                EXPECT_TRUE (test::waitUntil ([&] { return lab.getStoppingWorkerCount() == 0; }));
            }
        }

        if (! closing)
        {
            // Nothing of the stopped run comes back.
            test::dispatchMessagesUntil ([] { return false; }, 200);
            EXPECT_FALSE (lab.isRecordingProcessed());
            EXPECT_EQ (lab.getRoomToneBuffer().getNumSamples(), 0);
            EXPECT_LE (lab.getJobProgress(), 0.2f);
            EXPECT_TRUE (lab.getLastRunReport().progressPoints.empty());
            window.reset();
        }

        EXPECT_TRUE (test::waitUntil ([&] { return countThreads() <= threadsBefore; }));
    }
}

// A long recording's room tone and import stop at their next block: Reset during the room-tone
// phase and during the import, and closing during the room-tone phase, leave no worker behind
// and nothing of the stopped job in the window.
TEST (AudioLabThreading, ResetAndClosingStopTheRoomToneAndTheImportOfALongRecording)
{
    // Ten minutes: its room tone alone takes the worker seconds.
    test::TemporaryFolder work;
    const auto longFile = test::writeRecording (work.getChildFile ("long.wav"), makeNoise (1, 600 * 48000, 9), 48000.0);

    for (const bool closing : { false, true })
    {
        SCOPED_TRACE (closing ? "closing the window" : "Reset");
        auto window = std::make_unique<AudioLabWindow> (test::noModels(), juce::File());
        auto& lab = **window;

        // Importing shows that it works from its start; Reset stops it.
        lab.importFile (longFile);
        EXPECT_TRUE (lab.isImportRunning());
        EXPECT_EQ (lab.getPhaseText(), "Importing");
        EXPECT_TRUE (lab.resetButton.isEnabled());
        EXPECT_FALSE (lab.processButton.isEnabled());
        lab.reset();
        EXPECT_FALSE (lab.isImportRunning());
        ASSERT_TRUE (test::waitUntil ([&] { return lab.getStoppingWorkerCount() == 0; }));
        test::dispatchMessagesUntil ([] { return false; }, 100);
        EXPECT_EQ (lab.getOriginalBuffer().getNumSamples(), 0);

        ASSERT_TRUE (window->importFile (longFile));
        ASSERT_EQ (lab.getOriginalBuffer().getNumSamples(), 600 * 48000);
        ASSERT_TRUE (test::waitUntil ([&] { return lab.getStoppingWorkerCount() == 0; }));
        const int threadsBefore = countThreads();

        // The run shows its room-tone phase from its start.
        lab.processAudio();
        EXPECT_EQ (lab.getPhaseText(), "Room tone");
        ASSERT_TRUE (test::waitUntil ([&] { return lab.getJobProgress() > 0.0f; }));

        if (closing)
        {
            window.reset();
        }
        else
        {
            lab.reset();
            EXPECT_TRUE (test::waitUntil ([&] { return lab.getStoppingWorkerCount() == 0; }));
            test::dispatchMessagesUntil ([] { return false; }, 100);
            EXPECT_FALSE (lab.isRecordingProcessed());
            EXPECT_EQ (lab.getRoomToneBuffer().getNumSamples(), 0);
            window.reset();
        }

        EXPECT_TRUE (test::waitUntil ([&] { return countThreads() <= threadsBefore; }));
    }
}
} // namespace
} // namespace orbantis
