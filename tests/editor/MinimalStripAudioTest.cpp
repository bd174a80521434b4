// Opening the minimal strip brings the audio input back, with the private PulseAudio server
// (ctest fixture pulse_test_server) behind the system-audio capture.
#include "EditorTestSupport.h"
#include "support/DispatchMessages.h"

#include <gtest/gtest.h>

namespace orbantis
{
namespace
{
class MinimalStripAudioTest : public test::EditorTest
{
protected:
    void TearDown() override
    {
        editor.reset();
        capture().requestStop();
        test::waitUntil ([this] { return capture().getState() != SystemAudioCapture::starting; });
        EditorTest::TearDown();
    }

    SystemAudioCapture& capture() { return *harness.processor->systemAudioCapture; }

    bool captureRuns()
    {
        return test::waitUntil ([this] { return capture().getState() == SystemAudioCapture::running; });
    }
};

TEST_F (MinimalStripAudioTest, EnteringWithSystemAudioSelectedStartsAStoppedCaptureAgain)
{
    auto& e = makeEditor();
    harness.processor->useSystemAudio = true;
    ASSERT_EQ (capture().getState(), SystemAudioCapture::idle);

    e.enterMinimalStrip();
    EXPECT_TRUE (captureRuns()) << "state " << capture().getState();
    EXPECT_TRUE (harness.processor->useSystemAudio.load());

    // Stopped while the strip was away: the next entry starts it again.
    e.exitMinimalStrip();
    capture().requestStop();
    ASSERT_TRUE (test::waitUntil ([this] { return capture().getState() == SystemAudioCapture::idle; }));

    e.enterMinimalStrip();
    EXPECT_TRUE (captureRuns()) << "state " << capture().getState();

    // A running capture is left running.
    e.exitMinimalStrip();
    e.enterMinimalStrip();
    EXPECT_EQ (capture().getState(), SystemAudioCapture::running);
}

TEST_F (MinimalStripAudioTest, EnteringWithTheHardwareInputSelectedLeavesTheCaptureAlone)
{
    auto& e = makeEditor();
    harness.processor->useSystemAudio = false;

    e.enterMinimalStrip();

    EXPECT_EQ (capture().getState(), SystemAudioCapture::idle);
    EXPECT_FALSE (harness.processor->useSystemAudio.load());
    EXPECT_FALSE (e.settingsPanel->audioRouting.getLastHardwareError().isEmpty())
        << "the hardware input was asked to open (the editor has no device manager here)";
}
} // namespace
} // namespace orbantis
