// The analysis thread: stale deliveries, dismissal, replacement and destruction while a file is
// being read. ./test.sh also runs these under ThreadSanitizer (build-tsan).
#include "MascotTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace orbantis
{
namespace
{
using Mascot = HoloLumoComponent;

// Fails the run only when what it guards hangs: aborts the process after a generous time.
class Watchdog
{
public:
    // The lambda starts waiting as soon as the thread member is constructed. The guarded code then
    // runs in the enclosing scope, and leaving that scope is what calls the timer off.
    explicit Watchdog (const char* what, int seconds = 120)
        : thread ([this, what, seconds]
                  {
                      std::unique_lock<std::mutex> lock (mutex);

                      // The predicate form returns the value of released, so a spurious wake-up
                      // keeps waiting, and a release that comes before the wait begins ends it at
                      // once. Only a full timeout with released still false gets into the branch.
                      if (! condition.wait_for (lock, std::chrono::seconds (seconds), [this] { return released; }))
                      {
                          std::fprintf (stderr, "Watchdog: %s hung\n", what);
                          // The hung call holds the test's own thread, so a normal test failure
                          // could never be reported. Ending the process is the way out.
                          std::abort();
                      }
                  })
    {
    }

    ~Watchdog()
    {
        {
            // Setting the flag under the mutex keeps it from slipping between the waiter's
            // predicate check and its sleep, where the notification would be lost. The inner block
            // unlocks before the notify and the join.
            const std::lock_guard<std::mutex> lock (mutex);
            released = true;
        }

        condition.notify_all();
        // Destroying a std::thread that is still joinable terminates the program, and the lambda
        // uses the members of this object until it returns.
        thread.join();
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool released = false;
    // Must stay the last member: members are initialised in declaration order, and the thread uses
    // the other three immediately.
    std::thread thread;
};

// One 30 s file and 63 links to it: long enough that a stop request finds the thread reading.
juce::Array<juce::File> makeLongWork (const test::TemporaryFolder& folder)
{
    const auto source = folder.getChildFile ("long.wav");
    juce::WavAudioFormat wav;
    EXPECT_TRUE (test::writeAudio (wav, source, test::makeSine (2, 30 * 48000, 440.0, 48000.0, -18.0f), 48000.0, 16));
    juce::Array<juce::File> files { source };

    // Starts at 1 because the source file already fills the first place, so the list ends up
    // exactly maxDroppedFiles long.
    for (int i = 1; i < Mascot::maxDroppedFiles; ++i)
    {
        const auto link = folder.getChildFile ("link" + juce::String (i) + ".wav");
        EXPECT_TRUE (source.createSymbolicLink (link, true));
        files.add (link);
    }

    return files;
}

bool noThreadLeft (const Mascot& mascot)
{
    // Both conditions are needed: with no analysis running, a stopped thread may still be held in
    // finishingAnalysisThreads.
    return ! mascot.isAnalysisRunning() && mascot.finishingAnalysisThreads.empty();
}
} // namespace

TEST (MascotThreading, AStaleDeliveryIsDropped)
{
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    LumoBatchAnalysisItem item;
    item.fileName = "x.wav";
    item.numChannels = 2;
    item.valid = true;

    // One past the current generation never matches, so the item is discarded although it is
    // valid.
    Mascot::AnalysisThread::callbackBatchResults (juce::WeakReference<Mascot> (&mascot), mascot.analysisGeneration + 1, { item });
    EXPECT_FALSE (mascot.hasResults);
    EXPECT_TRUE (mascot.results.empty());
    EXPECT_EQ (mascot.mode, Mascot::modeIdle);

    // A delivery for a mascot that is gone does nothing.
    juce::WeakReference<Mascot> gone (&mascot);
    // This clears the weak reference and also leaves the local reference mascot dangling, so only
    // gone may be used from here on.
    fixture.mascot.reset();
    Mascot::AnalysisThread::callbackBatchResults (gone, 1, { item });

    // The current generation is taken.
    test::MascotFixture other;
    Mascot::AnalysisThread::callbackBatchResults (juce::WeakReference<Mascot> (other.mascot.get()),
                                                  other.mascot->analysisGeneration, { item });
    EXPECT_TRUE (other.mascot->hasResults);
    EXPECT_EQ (other.mascot->pendingMode, Mascot::modeResults);
}

TEST (MascotThreading, DismissingALongAnalysisReturnsAndNothingIsDeliveredAfterIt)
{
    // Declared before the fixture and so destroyed after it: the files outlast the mascot that
    // reads them.
    test::TemporaryFolder folder;
    const auto files = makeLongWork (folder);
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;
    int closed = 0, changed = 0;
    mascot.onResultsBubbleClosed = [&closed] { ++closed; };
    mascot.onVisualStateChanged = [&changed] { ++changed; };

    mascot.startAnalysis (files);
    ASSERT_TRUE (mascot.isAnalysisRunning());
    fixture.paint();  // places the dismiss zones
    ASSERT_FALSE (mascot.dismissZoneA.isEmpty());

    {
        Watchdog watchdog ("dismissal");
        mascot.mouseDown (test::mouseEvent (mascot, mascot.dismissZoneA.getCentre()));
    }

    EXPECT_EQ (closed, 1);
    EXPECT_EQ (changed, 1);
    EXPECT_TRUE (mascot.shockActive);
    EXPECT_EQ (mascot.mode, Mascot::modeFlipping);
    // Dismissal does not jump to idle. It flips first with idle pending, and the last check of
    // this test sees the finished change.
    EXPECT_EQ (mascot.pendingMode, Mascot::modeIdle);
    EXPECT_TRUE (test::dispatchMessagesUntil ([&mascot] { return noThreadLeft (mascot); }, 60000))
        << "the thread ends by itself";

    // Nothing arrives later: the messages run for a while and the mascot stays empty.
    test::dispatchMessagesUntil ([] { return false; }, 300);
    EXPECT_FALSE (mascot.hasResults);
    EXPECT_TRUE (mascot.results.empty());
    EXPECT_EQ (mascot.mode, Mascot::modeIdle);
}

TEST (MascotThreading, ANewDropReplacesARunningAnalysis)
{
    test::TemporaryFolder folder;
    const auto files = makeLongWork (folder);
    test::MascotFixture fixture;
    auto& mascot = *fixture.mascot;

    mascot.startAnalysis (files);
    ASSERT_TRUE (mascot.isAnalysisRunning());
    const auto firstGeneration = mascot.analysisGeneration;

    const auto small = folder.getChildFile ("small.wav");
    // 4800 frames at 48000 Hz is 0.1 s of audio, against 30 s for each file of the first run.
    ASSERT_TRUE (test::writeFloatWav (small, test::makeSine (2, 4800, 1000.0, 48000.0, -9.0f)));

    {
        Watchdog watchdog ("replacement");
        mascot.filesDropped ({ small.getFullPathName() }, 1, 1);
    }

    // The higher generation is what makes a late delivery from the first run stale.
    EXPECT_GT (mascot.analysisGeneration, firstGeneration);
    EXPECT_EQ (mascot.mode, Mascot::modeAnalysing);
    ASSERT_TRUE (fixture.waitForResults());
    // One result, not 64, shows that nothing of the first list got in. It is an ASSERT because
    // front() on an empty container is undefined.
    ASSERT_EQ (mascot.results.size(), 1u);
    EXPECT_EQ (mascot.results.front().fileName, "small.wav");
    EXPECT_TRUE (test::dispatchMessagesUntil ([&mascot] { return noThreadLeft (mascot); }, 60000));
}

TEST (MascotThreading, DestroyingTheMascotMidFileReturns)
{
    test::TemporaryFolder folder;
    const auto files = makeLongWork (folder);
    test::MascotFixture fixture;

    fixture.mascot->startAnalysis (files);
    ASSERT_TRUE (fixture.mascot->isAnalysisRunning());
    // Taken while the mascot is alive, so that it can show afterwards that the object is gone.
    juce::WeakReference<Mascot> weak (fixture.mascot.get());

    {
        Watchdog watchdog ("destruction");
        fixture.mascot.reset();
    }

    EXPECT_EQ (weak.get(), nullptr);
    test::dispatchMessagesUntil ([] { return false; }, 200);  // any late message finds nobody
}
} // namespace orbantis
