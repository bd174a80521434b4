// System-audio capture end to end: the private PulseAudio server that ctest starts for these
// tests (tests/support/pulse-test-server.sh), tones played into it, the pump and the processor.
#include "app/PluginProcessor.h"
#include "app/StandaloneSystemAudioPump.h"
#include "platform/SystemAudioTap.h"
#include "ProcessorHarness.h"
#include "support/DispatchMessages.h"
#include "support/PulseTestServer.h"
#include "support/TemporaryFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pulse/simple.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

namespace orbantis
{
namespace
{
// The processor analysing system audio through the pump, as the application runs it.
struct LiveCapture
{
    // Members are initialised before this body runs, so the harness, its processor and the pump
    // already exist. The flag is stored before the pump starts, so the pump never runs with the
    // processor still on its other input.
    LiveCapture()
    {
        harness.processor->useSystemAudio.store (true);
        pump.start();
    }

    ~LiveCapture()
    {
        // The capture has to be idle before the pump stops and the members go. A stop asked for
        // during a start leaves the state at starting for a while, hence the wait; its result is
        // not checked.
        capture.requestStop();
        test::waitUntil ([this] { return capture.getState() == SystemAudioCapture::idle; });
        pump.stop();
    }

    // beginStart only sets the start going, so the state is polled for up to two seconds. A start
    // that ends in failed also returns false, once that time has run out.
    bool startAndWaitUntilRunning()
    {
        capture.beginStart (48000.0);
        return test::waitUntil ([this] { return capture.getState() == SystemAudioCapture::running; }, 2000);
    }

    // True once both block peaks stay within toleranceDb of targetDb for half a second.
    bool peaksSettleAt (float targetDb, float toleranceDb, int timeoutMs = 6000)
    {
        // Counts polls in a row, not in total: 25 polls 20 ms apart make the half second, and a
        // single poll outside the tolerance puts it back to 0.
        int steady = 0;
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (juce::Time::getMillisecondCounter() < end)
        {
            // The limits are inclusive: a target of -6 with a tolerance of 1 accepts -7 to -5
            // dBFS, and both channels must lie inside in the same poll.
            const bool inside = std::abs (processor.peakLeftDb.load() - targetDb) <= toleranceDb
                                && std::abs (processor.peakRightDb.load() - targetDb) <= toleranceDb;
            steady = inside ? steady + 1 : 0;

            if (steady >= 25)
                return true;

            juce::Thread::sleep (20);
        }

        ADD_FAILURE() << "peaks " << processor.peakLeftDb.load() << " / " << processor.peakRightDb.load() << " dBFS";
        return false;
    }

    // The order of these four matters: each later member is built from an earlier one, and
    // destruction runs backwards, so the pump goes before the processor it points to.
    test::ProcessorHarness harness { 48000.0, 512, 2 };
    ORBANTISAudioProcessor& processor = *harness.processor;
    SystemAudioCapture& capture = *processor.systemAudioCapture;
    StandaloneSystemAudioPump pump { &processor };
};

// Plays a sine from this very process, as the application's own previews would.
class OwnPlayback
{
public:
    // When the stream cannot be opened no thread is started, and the destructor then has nothing
    // to join or free.
    OwnPlayback (double frequencyHz, double levelDbfs)
    {
        const pa_sample_spec spec { PA_SAMPLE_FLOAT32NE, 48000, 2 };
        int error = 0;
        // The null server and device names select the defaults, so the tone goes to the same
        // server that the environment gives the capture.
        stream = pa_simple_new (nullptr, "ORBANTIS test", PA_STREAM_PLAYBACK, nullptr, "own preview", &spec, nullptr, nullptr, &error);

        if (stream == nullptr)
            return;

        // The level is that of the sine's peak, not its RMS: -6 dBFS gives 10^(-0.3), about 0.50,
        // and -20 dBFS gives 0.1.
        const auto amplitude = (float) std::pow (10.0, levelDbfs / 20.0);
        player = std::thread ([this, amplitude, frequencyHz]
        {
            // 480 stereo frames, which is 10 ms at 48 kHz.
            std::vector<float> block (480 * 2);
            std::int64_t index = 0;

            while (! done.load())
            {
                // The index advances once per frame and carries on from block to block, so the
                // sine has no phase jump at the block edges to disturb the peaks.
                for (size_t i = 0; i < block.size(); i += 2, ++index)
                    block[i] = block[i + 1] = amplitude * (float) std::sin (juce::MathConstants<double>::twoPi * frequencyHz * (double) index / 48000.0);

                int writeError = 0;

                // The write blocks while the server's buffer is full, which paces the loop without
                // a sleep.
                if (pa_simple_write (stream, block.data(), block.size() * sizeof (float), &writeError) < 0)
                    return;
            }
        });
    }

    ~OwnPlayback()
    {
        // The thread must have ended before the stream is freed, since it may be inside a write.
        // It sees the flag once that write returns.
        done.store (true);

        if (player.joinable())
            player.join();

        if (stream != nullptr)
            pa_simple_free (stream);
    }

    bool isPlaying() const { return stream != nullptr; }

private:
    pa_simple* stream = nullptr;
    std::atomic<bool> done { false };
    std::thread player;
};

int countLines (const std::string& text, const std::string& start)
{
    int count = 0;

    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith (start))
            ++count;

    return count;
}

// The record streams (the capture's monitor streams) the server lists.
int recordStreamsOnTheServer()
{
    juce::ChildProcess pactl;

    // -1 keeps a pactl that cannot start apart from an empty list, so a check for 0 does not pass
    // by mistake.
    if (! pactl.start (juce::StringArray { "pactl", "list", "short", "source-outputs" }))
        return -1;

    const auto output = pactl.readAllProcessOutput().trim();
    pactl.waitForProcessToFinish (5000);
    return output.isEmpty() ? 0 : juce::StringArray::fromLines (output).size();
}

TEST (SystemAudioCapture, AnalysesWhatAnotherProgramPlays)
{
    test::TemporaryFolder folder;
    const auto tone = test::makeToneFile (folder.getChildFile ("tone.wav"), 1000.0, -6.0, 12.0);
    ASSERT_TRUE (tone.existsAsFile());

    LiveCapture live;
    ASSERT_TRUE (live.startAndWaitUntilRunning());
    EXPECT_EQ (live.capture.impl->lastStatus, 0);

    test::TonePlayer player (tone);
    EXPECT_TRUE (live.peaksSettleAt (-6.0f, 1.0f));
    // Still playing after the peaks settled, so the levels were measured during the tone.
    EXPECT_TRUE (player.isPlaying());

    // Only the stop is captured, which lets the text be compared whole.
    testing::internal::CaptureStderr();
    live.capture.requestStop();
    EXPECT_EQ (testing::internal::GetCapturedStderr(), "CoreAudioTap: capture stopped\n");
    // Checked without a wait: from running, requestStop has finished its work when it returns.
    EXPECT_EQ (live.capture.getState(), SystemAudioCapture::idle);
    EXPECT_EQ (live.capture.impl->tap, nullptr);
}

TEST (SystemAudioCapture, LeavesItsOwnPlaybackOut)
{
    test::TemporaryFolder folder;
    const auto tone = test::makeToneFile (folder.getChildFile ("quiet.wav"), 1000.0, -20.0, 12.0);
    ASSERT_TRUE (tone.existsAsFile());

    LiveCapture live;
    ASSERT_TRUE (live.startAndWaitUntilRunning());

    // Louder than the other program's tone: were it captured, the peaks would sit near -6 dBFS.
    OwnPlayback own (440.0, -6.0);
    // Without this check a stream that never opened would pass for one that was left out.
    ASSERT_TRUE (own.isPlaying());
    test::TonePlayer player (tone);

    EXPECT_TRUE (live.peaksSettleAt (-20.0f, 1.0f));
    EXPECT_EQ (live.capture.impl->tap->getNumMonitoredStreams(), 1);
}

TEST (SystemAudioCapture, FailsOnceWithoutAServerAndMayStartAgain)
{
    test::TemporaryFolder folder;
    LiveCapture live;

    testing::internal::CaptureStderr();
    {
        // The server is absent only within this block, and the wait for the failure is inside it
        // too. The start at the end of the test needs the server back.
        const test::ScopedAbsentServer absent (folder.getFolder());
        live.capture.beginStart (48000.0);
        EXPECT_TRUE (test::waitUntil ([&] { return live.capture.getState() == SystemAudioCapture::failed; }, 2000));
    }
    const auto diagnostics = testing::internal::GetCapturedStderr();

    EXPECT_EQ (countLines (diagnostics, "CoreAudioTap ERROR: "), 1) << diagnostics;
    EXPECT_THAT (diagnostics, testing::HasSubstr ("CoreAudioTap ERROR: pa_context_connect failed, status="));
    EXPECT_NE (live.capture.impl->lastStatus, 0);
    EXPECT_EQ (live.capture.impl->tap, nullptr);

    // From the failed state a new start is allowed.
    EXPECT_TRUE (live.startAndWaitUntilRunning());
}

TEST (SystemAudioCapture, AStopWhileStartingUndoesTheStart)
{
    test::TemporaryFolder folder;
    const auto tone = test::makeToneFile (folder.getChildFile ("tone.wav"), 1000.0, -6.0, 12.0);
    ASSERT_TRUE (tone.existsAsFile());
    test::TonePlayer player (tone);  // something the start would monitor

    LiveCapture live;

    // The delays let the stop meet the start at different stages. All rounds share one capture, so
    // each later round also starts from the idle state the previous one left.
    for (int delayMs : { 0, 5, 20 })
    {
        SCOPED_TRACE (delayMs);
        testing::internal::CaptureStderr();
        live.capture.beginStart (48000.0);
        live.capture.beginStart (48000.0);  // a start is in progress: ignored
        juce::Thread::sleep (delayMs);
        live.capture.requestStop();
        // The result is kept and asserted only after the stderr capture has ended: a failed ASSERT
        // returns at once, and GoogleTest allows one stderr capture at a time.
        const bool settled = test::waitUntil ([&] { return live.capture.getState() == SystemAudioCapture::idle; }, 5000);
        const auto diagnostics = testing::internal::GetCapturedStderr();

        ASSERT_TRUE (settled);
        EXPECT_EQ (countLines (diagnostics, "CoreAudioTap: startCaptureAsync called"), 1);
        EXPECT_EQ (live.capture.impl->tap, nullptr);
        EXPECT_TRUE (test::waitUntil ([] { return recordStreamsOnTheServer() == 0; }, 2000)) << "no monitor stream left";
    }
}
TEST (SystemAudioCapture, AStopTakenBackWhileStartingLeavesTheCaptureRunning)
{
    test::TemporaryFolder folder;
    LiveCapture live;

    // A server that takes a second to answer keeps the start in progress meanwhile.
    const test::SlowTestServer slowServer (folder.getFolder(), 1000);
    ASSERT_TRUE (slowServer.isListening());

    live.capture.beginStart (48000.0);
    // Once the slow server has accepted the connection, the start is certain to be under way when
    // the stop arrives.
    ASSERT_TRUE (test::waitUntil ([&] { return slowServer.getConnectionsAccepted() > 0; })) << "the start is connecting";
    live.capture.requestStop();
    // During a start the stop is only noted and the state does not change, which is what makes it
    // possible to take it back.
    ASSERT_EQ (live.capture.getState(), SystemAudioCapture::starting);
    EXPECT_TRUE (live.capture.cancelPendingStop());

    // Waits for any end of the start, not just running, so that the checks below show which state
    // it reached.
    ASSERT_TRUE (test::waitUntil ([&] { return live.capture.getState() != SystemAudioCapture::starting; }, 5000));
    // Gives a stop that was not really taken back time to act before the state is read.
    juce::Thread::sleep (100);
    EXPECT_EQ (live.capture.getState(), SystemAudioCapture::running);
    EXPECT_NE (live.capture.impl->tap, nullptr);

    // Nothing to take back once the capture has stopped: a new start is needed.
    live.capture.requestStop();
    EXPECT_FALSE (live.capture.cancelPendingStop());
    EXPECT_EQ (live.capture.getState(), SystemAudioCapture::idle);
}
} // namespace
} // namespace orbantis
