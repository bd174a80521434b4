// The Audio Lab's threads together: a run, its re-run, an export and an import while the preview
// plays on an audio thread and the message thread moves the slider, and a window closed during
// a run. ./test.sh also runs these under ThreadSanitizer (build-tsan).
#include "AudioLabTestSignals.h"
#include "AudioLabWindow.h"

#include <gtest/gtest.h>

#include <atomic>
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

    window->importFile (test::writeRecording (window.work.getChildFile ("second.wav"), makeNoise (1, 24000, 5), 44100.0));
    const int blocksAfterImport = audio.blocks.load();
    EXPECT_TRUE (test::waitUntil ([&] { return audio.blocks.load() > blocksAfterImport + 10; }));
    window->reset();
    EXPECT_TRUE (test::waitUntil ([&] { return audio.blocks.load() > blocksAfterImport + 20; }));
}

TEST (AudioLabThreading, ClosingDuringARunWaitsForIt)
{
    auto window = std::make_unique<AudioLabWindow> (identityModels(), juce::File());
    window->import ("take.wav", makeNoise (2, 96000, 3), 48000.0);
    (*window)->processAudio();
    ASSERT_TRUE ((*window)->isJobRunning());

    window.reset();
    test::dispatchMessagesUntil ([] { return false; }, 200);
}
} // namespace
} // namespace orbantis
