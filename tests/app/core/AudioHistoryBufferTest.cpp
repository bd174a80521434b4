/*
 * Checks the rolling stereo history and its WAV export, first by pushing known samples and reading
 * the ring back, then by exporting and reading the files. The feeding tests use a signal computed
 * from channel and sample index, so a frame in a file can be traced to the moment it was fed. An
 * export runs apart from its caller: a test starts it, waits for it, and then dispatches messages
 * before looking at what the completion callback recorded. Sample rates are mostly low, which
 * keeps 305 seconds of history small.
 */
#include "app/core/AudioHistoryBuffer.h"
#include "ProcessorHarness.h"
#include "support/DispatchMessages.h"
#include "support/FolderEntries.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/TemporaryFolder.h"
#include "support/WavFileContents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace orbantis
{
namespace
{
TEST (AudioHistoryBuffer, PreparesThreeHundredAndFiveSecondsOfSilence)
{
    AudioHistoryBuffer history;
    EXPECT_EQ (history.getCapacity(), 0);

    // Capacity is 305 seconds times the rate: 305 * 48000 = 14640000 samples per channel.
    history.prepare (48000.0);
    EXPECT_EQ (history.getCapacity(), 14640000);
    EXPECT_EQ (history.getBuffer().getNumChannels(), 2);
    EXPECT_EQ (history.getBuffer().getNumSamples(), 14640000);
    EXPECT_EQ (history.getSampleRate(), 48000.0);

    // Non-zero samples go in before the second prepare, so the zero checks below show that
    // preparing again at an unchanged rate still clears the audio and both counters.
    const float left[2] = { 0.5f, 0.5f };
    history.push (left, left, 2);
    history.prepare (48000.0);
    EXPECT_EQ (history.getBuffer().getSample (0, 0), 0.0f);
    EXPECT_EQ (history.getWritePosition(), 0);
    EXPECT_EQ (history.getTotalWritten(), 0);
}

TEST (AudioHistoryBuffer, WrapsAtItsCapacity)
{
    AudioHistoryBuffer history;
    history.prepare (10.0);  // 3050 samples
    ASSERT_EQ (history.getCapacity(), 3050);

    std::vector<float> ramp (5000);
    std::iota (ramp.begin(), ramp.end(), 0.0f);
    std::vector<float> negative (ramp.size());
    std::transform (ramp.begin(), ramp.end(), negative.begin(), [] (float v) { return -v; });

    // The second push straddles the end. Ramp values 3000 to 3049 fill the last 50 slots, and 3050
    // to 3099 land in slots 0 to 49, leaving the write position at 50. The total keeps counting
    // past the capacity, to 3100.
    history.push (ramp.data(), negative.data(), 3000);
    history.push (ramp.data() + 3000, negative.data() + 3000, 100);

    EXPECT_EQ (history.getWritePosition(), 50);
    EXPECT_EQ (history.getTotalWritten(), 3100);
    EXPECT_EQ (history.getBuffer().getSample (0, 2999), 2999.0f);
    EXPECT_EQ (history.getBuffer().getSample (0, 3049), 3049.0f);
    EXPECT_EQ (history.getBuffer().getSample (0, 0), 3050.0f);
    EXPECT_EQ (history.getBuffer().getSample (1, 49), -3099.0f);

    // A block longer than the whole history keeps its newest samples.
    history.push (ramp.data(), negative.data(), 5000);
    EXPECT_EQ (history.getTotalWritten(), 8100);
    // The newest sample sits just before the write position. Adding the capacity before
    // subtracting 1 keeps the index non-negative when the position is 0. Of 5000 values the last
    // 3050 survive, 1950 to 4999, so the slot at the write position holds 1950.
    const int newest = (history.getWritePosition() + 3050 - 1) % 3050;
    EXPECT_EQ (history.getBuffer().getSample (0, newest), 4999.0f);
    EXPECT_EQ (history.getBuffer().getSample (0, history.getWritePosition()), 1950.0f);  // the oldest kept
}

// Exactly representable in 24 bits, different on each side and at every index.
float historyTestSignal (int channel, std::int64_t index)
{
    // The result is a multiple of 1/4096 from -0.5 up to just below 0.5; index 1 gives (37 - 2048)
    // / 4096. Since 37 is odd, 4096 consecutive indices all give different values before the
    // pattern repeats, so a file shifted by one frame fails the comparison. Halving for the right
    // channel needs just one more bit, which lets the tests compare with exact equality.
    const auto value = (float) ((index * 37) % 4096 - 2048) / 4096.0f;
    return channel == 0 ? value : -0.5f * value;
}

// Pushes the signal from index 0 on every call, in blocks of 512 with a shorter last one: 16000
// samples make 31 full blocks and one of 128.
void feed (AudioHistoryBuffer& history, std::int64_t numSamples)
{
    std::vector<float> left (512), right (512);

    for (std::int64_t position = 0; position < numSamples; position += 512)
    {
        const int n = (int) std::min<std::int64_t> (512, numSamples - position);

        for (int i = 0; i < n; ++i)
        {
            left[(size_t) i] = historyTestSignal (0, position + i);
            right[(size_t) i] = historyTestSignal (1, position + i);
        }

        history.push (left.data(), right.data(), n);
    }
}

// Runs one export to completion and returns what it wrote on stderr.
juce::String exportAndWait (AudioHistoryBuffer& history, int seconds, const juce::File& destination)
{
    // Capture has to begin before the export starts and end only after the wait, or messages
    // written during the export would be missed. Returning from here does not mean
    // onExportFinished has run; tests that need it dispatch messages afterwards.
    testing::internal::CaptureStderr();
    history.exportLastSeconds (seconds, destination);
    history.waitForExport();
    return testing::internal::GetCapturedStderr();
}

// The expected frames are the shortest of the time fed, the time asked for and 300 seconds, times
// 8000. Feeding 400 s and asking for 600 s gives 300 * 8000 = 2400000.
struct ExportCase
{
    double fedSeconds;
    int askedSeconds;
    int expectedFrames;
    const char* expectedSeconds;
};

class AudioHistoryExport : public testing::TestWithParam<ExportCase>
{
};

// The processor is prepared at 8 kHz: the export is written at that rate.
TEST_P (AudioHistoryExport, WritesTheLatestSecondsAtThePreparedRate)
{
    const auto& example = GetParam();
    test::TemporaryFolder folder;
    test::ProcessorHarness harness (8000.0);
    auto& history = harness.processor->history;
    harness.feedSeconds (example.fedSeconds, historyTestSignal);

    const auto file = folder.getChildFile ("Rewind_2025-01-01_120000.wav");
    const auto diagnostics = exportAndWait (history, example.askedSeconds, file).toStdString();
    const std::string seconds = example.expectedSeconds;
    const auto path = file.getFullPathName().toStdString();

    EXPECT_THAT (diagnostics, testing::HasSubstr ("AudioHistoryBuffer: copying " + std::to_string (example.expectedFrames)
                                                  + " samples (" + seconds + "s) to " + path + "\n"));
    EXPECT_THAT (diagnostics, testing::HasSubstr ("AudioHistoryBuffer: export complete — " + seconds + "s written to " + path + "\n"));

    const auto wav = test::WavFileContents::read (file);
    // These assertions stop the test early, because the loops below index the samples by the
    // expected channel and frame counts.
    ASSERT_TRUE (wav.readable);
    EXPECT_EQ (wav.sampleRate, 8000.0);
    EXPECT_EQ (wav.bitsPerSample, 24);
    ASSERT_EQ (wav.numChannels, 2);
    ASSERT_EQ (wav.samples.getNumSamples(), example.expectedFrames);

    // An export ends at the last sample fed, so its first frame lies expectedFrames before the
    // end: 400 s fed is 3200000 samples, and the file starts at index 800000.
    const auto firstIndex = (std::int64_t) std::llround (example.fedSeconds * 8000.0) - example.expectedFrames;

    // A stride of 997 samples the whole length cheaply. It misses the final frame in all three
    // cases, hence the separate check after the loop.
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < example.expectedFrames; i += 997)
            ASSERT_EQ (wav.samples.getSample (channel, i), historyTestSignal (channel, firstIndex + i)) << channel << " " << i;

    EXPECT_EQ (wav.samples.getSample (0, example.expectedFrames - 1), historyTestSignal (0, firstIndex + example.expectedFrames - 1));
}

// The generated names, such as asked60s, must differ between cases, so a new case needs its own
// askedSeconds or a changed name function.
INSTANTIATE_TEST_SUITE_P (Lengths, AudioHistoryExport,
                          testing::Values (ExportCase { 10.0, 60, 80000, "10.0" },       // less fed than asked
                                           ExportCase { 10.0, 3, 24000, "3.0" },         // less asked than fed
                                           ExportCase { 400.0, 600, 2400000, "300.0" }),  // the newest 5 s stay out
                          [] (const auto& testCase) { return "asked" + std::to_string (testCase.param.askedSeconds) + "s"; });

TEST (AudioHistoryBuffer, ExportsNeverReplaceAFileAndWaitForEachOther)
{
    test::TemporaryFolder folder;
    AudioHistoryBuffer history;
    history.prepare (8000.0);
    feed (history, 16000);

    std::vector<std::pair<bool, juce::File>> finished;
    history.onExportFinished = [&] (bool succeeded, const juce::File& written) { finished.emplace_back (succeeded, written); };

    const auto file = folder.getChildFile ("Rewind.wav");
    ASSERT_TRUE (file.replaceWithText ("a user's file"));

    // Two exports in the same second: the second chooses its name once the first is written.
    history.exportLastSeconds (1, file);
    history.exportLastSeconds (2, file);
    history.waitForExport();
    // Waiting for the exports is not enough, as the callbacks arrive through the message loop. The
    // assertion also guards the indexing of finished below.
    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return finished.size() == 2; }));

    EXPECT_EQ (file.loadFileAsString(), "a user's file");
    EXPECT_EQ (finished[0], std::make_pair (true, folder.getChildFile ("Rewind_2.wav")));
    EXPECT_EQ (finished[1], std::make_pair (true, folder.getChildFile ("Rewind_3.wav")));
    // The lengths, 1 s and 2 s at 8000 Hz, show that the exports finished in the order they were
    // requested.
    EXPECT_EQ (test::WavFileContents::read (finished[0].second).samples.getNumSamples(), 8000);
    EXPECT_EQ (test::WavFileContents::read (finished[1].second).samples.getNumSamples(), 16000);
    EXPECT_FALSE (history.exporting.load());
}

TEST (AudioHistoryBuffer, AFailedExportSaysSoAndLeavesNoFile)
{
    test::TemporaryFolder folder;
    AudioHistoryBuffer history;
    history.prepare (8000.0);
    feed (history, 80000);

    std::vector<bool> outcomes;
    history.onExportFinished = [&] (bool succeeded, const juce::File&) { outcomes.push_back (succeeded); };

    // A folder that cannot be created: its parent is a file.
    const auto blocker = folder.getChildFile ("not-a-folder");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    const auto unreachable = blocker.getChildFile ("Rewind.wav");
    const auto refused = exportAndWait (history, 10, unreachable);
    EXPECT_THAT (refused.toStdString(), testing::HasSubstr (("AudioHistoryBuffer ERROR: cannot create " + unreachable.getFullPathName() + "\n").toStdString()));
    EXPECT_THAT (refused.toStdString(), testing::Not (testing::HasSubstr ("export complete")));

    // The disk fills while the file is written.
    const auto file = folder.getChildFile ("Rewind.wav");
    juce::String full;
    {
        // Ten seconds of 24-bit stereo need 80000 * 2 * 3 = 480000 bytes, far above this 64 KiB
        // limit, so writing fails partway. The inner scope lifts the limit before the checks, and
        // the text is declared outside it to outlive it.
        const test::ScopedFileSizeLimit diskFull (64 * 1024);
        full = exportAndWait (history, 10, file);
    }
    EXPECT_THAT (full.toStdString(), testing::HasSubstr (("AudioHistoryBuffer ERROR: writing failed for " + file.getFullPathName() + "\n").toStdString()));
    EXPECT_THAT (full.toStdString(), testing::Not (testing::HasSubstr ("export complete")));
    // A count of 1 means the partly written file was removed.
    EXPECT_EQ (test::countFolderEntries (folder.getFolder()), 1) << "only the blocking file";

    ASSERT_TRUE (test::dispatchMessagesUntil ([&] { return outcomes.size() == 2; }));
    EXPECT_EQ (outcomes, (std::vector<bool> { false, false }));
}

TEST (AudioHistoryBuffer, ExportsNothingBeforeAnythingWasHeard)
{
    test::TemporaryFolder folder;
    AudioHistoryBuffer history;
    const auto file = folder.getChildFile ("Rewind.wav");
    bool called = false;
    history.onExportFinished = [&] (bool, const juce::File&) { called = true; };

    EXPECT_EQ (exportAndWait (history, 60, file), "") << "not prepared";
    history.prepare (8000.0);
    EXPECT_EQ (exportAndWait (history, 60, file), "") << "nothing written";
    feed (history, 8000);
    EXPECT_EQ (exportAndWait (history, 0, file), "") << "nothing asked for";

    // The condition never holds, so this dispatches messages until its limit of 50 runs out,
    // giving an unwanted callback the chance to arrive before called is checked.
    test::dispatchMessagesUntil ([] { return false; }, 50);
    EXPECT_FALSE (called);
    EXPECT_FALSE (file.exists());
}
} // namespace
} // namespace orbantis
