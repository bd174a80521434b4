// Without a device manager from the editor, the Audio Lab opens the default output itself: on
// the test machine, ALSA's default device, which reaches the private PulseAudio server ctest
// starts for these tests.
#include "AudioLabTestSignals.h"
#include "AudioLabWindow.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
TEST (AudioLabDevice, WithoutADeviceManagerTheWindowPlaysOnTheDefaultOutput)
{
    test::TemporaryFolder work;
    test::ScopedDenoiserModels models (test::noModels());
    AudioLabContent content (juce::File(), nullptr);

    auto* devices = content.getDeviceManager();
    ASSERT_NE (devices, nullptr);
    auto* device = devices->getCurrentAudioDevice();
    ASSERT_NE (device, nullptr) << "no default output device";
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 0);

    const auto length = static_cast<int> (device->getCurrentSampleRate());
    content.importFile (test::writeRecording (work.getChildFile ("tone.wav"),
                                              test::toBuffer ({ test::makeWhiteNoise (length, -30.0, 1) }), 48000.0));
    content.startPlayback();
    ASSERT_TRUE (content.isPlaybackRunning());

    EXPECT_TRUE (test::dispatchMessagesUntil ([&] { return content.getPreviewSource().position.load() > 4800; }, 10000));
    content.stopPlayback();
    EXPECT_FALSE (content.isPlaybackRunning());
}
} // namespace
} // namespace orbantis
