/*
 * Hands a list of plug-in requests to one worker thread and carries its progress and results back
 * to the message thread by polling. The worker writes the outcomes and the current index into a
 * block that both sides hold by shared pointer, and sets the finished flag last; the timer reads
 * the outcomes after seeing that flag and joining the thread. A cancel raises a flag that the
 * worker polls, so the loop still visits every request and the finish callback still gets a full
 * list.
 */
#include "audio_doctor/workbench/PluginLoadChecks.h"

#include "audio_doctor/plugins/AudioDoctorPluginHost.h"

namespace orbantis::audio_doctor
{
PluginLoadChecks::PluginLoadChecks (std::vector<Request> requestsToRun, ProgressCallback onProgress,
                                    FinishedCallback onFinished)
    : requests (std::move (requestsToRun)),
      progressCallback (std::move (onProgress)),
      finishedCallback (std::move (onFinished))
{
    // Sized before the thread starts, so that the worker writes into existing elements; outcome i
    // belongs to request i.
    shared->outcomes.resize (requests.size());
    startedMilliseconds = juce::Time::getMillisecondCounterHiRes();

    // The worker touches nothing but the requests (a copy) and the shared state.
    worker = std::thread ([state = shared, bundles = requests]
                          {
                              const auto shouldCancel = [&state] { return state->cancelRequested.load(); };

                              for (size_t index = 0; index < bundles.size(); ++index)
                              {
                                  auto& outcome = state->outcomes[index];
                                  state->current = (int) index;

                                  // After a cancel the remaining requests skip their run, keep
                                  // passed at false and are marked as cancelled below.
                                  if (! shouldCancel())
                                      outcome.passed = PluginHost::runIsolatedRunsBeforeLoading (
                                          bundles[index].bundle, bundles[index].identifier, outcome.error, shouldCancel);

                                  // A run that the cancel cut short says nothing about the plug-in.
                                  outcome.cancelled = ! outcome.passed && shouldCancel();
                              }

                              state->finished = true;
                          });

    startTimer (pollMilliseconds);
}

PluginLoadChecks::~PluginLoadChecks()
{
    stopTimer();
    shared->cancelRequested = true;

    if (worker.joinable())
        worker.join();
}

void PluginLoadChecks::cancel()
{
    shared->cancelRequested = true;
}

void PluginLoadChecks::timerCallback()
{
    if (shared->finished.load())
    {
        stopTimer();

        if (worker.joinable())
            worker.join();

        // The callback may delete this object: nothing is touched after it.
        const auto outcomes = shared->outcomes;
        // Moved into a local, so that the function being called outlives the member if it deletes
        // this object.
        const auto callback = std::move (finishedCallback);

        if (callback != nullptr)
            callback (outcomes);

        return;
    }

    const auto current = shared->current.load();

    // reportedCurrent starts at -1 and the index at 0, so the first tick gets here too. Setting
    // reportedSeconds to -1 forces a report for a request that is still in its second 0.
    if (current != reportedCurrent)
    {
        reportedCurrent = current;
        startedMilliseconds = juce::Time::getMillisecondCounterHiRes();
        reportedSeconds = -1;
    }

    const auto seconds = (int) ((juce::Time::getMillisecondCounterHiRes() - startedMilliseconds) / 1000.0);

    if (seconds != reportedSeconds && progressCallback != nullptr)
    {
        reportedSeconds = seconds;
        progressCallback (current, seconds);
    }
}
} // namespace orbantis::audio_doctor
