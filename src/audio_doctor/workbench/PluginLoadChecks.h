#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace orbantis::audio_doctor
{
// Runs what loading plug-ins needs done in isolated children first (their bundles' scans and
// test runs, PluginHost::runIsolatedRunsBeforeLoading) on a worker thread of its own, one plug-in
// after the other, so that the workbench's message thread keeps painting and answering while a
// plug-in that hangs is waited for. A timer on the message thread watches the worker: it reports
// each second and each plug-in it starts (onProgress) and, once all are done, the outcomes
// (onFinished), both on the message thread.
//
// Owned by the workbench while a load or a project open waits for it. Destroying it cancels
// the runs (their children are killed), waits for the worker (which then ends at once) and
// reports nothing more: a result that is no longer wanted is dropped.
class PluginLoadChecks final : private juce::Timer
{
public:
    struct Request
    {
        juce::File bundle;
        juce::String identifier; // as loadPluginFromFile takes it
        juce::String pluginName; // what the status names while it is tried
        juce::String label;      // where it will load ("Plugin A insert C")
    };

    struct Outcome
    {
        bool passed = false;    // it may load now without a child
        bool cancelled = false; // Cancel stopped its runs before they finished
        juce::String error;     // why it may not load (the load's refusal)
    };

    // current: the index of the request being tried; seconds: how long it has been tried.
    using ProgressCallback = std::function<void (int current, int seconds)>;
    using FinishedCallback = std::function<void (const std::vector<Outcome>& outcomes)>;

    // Starts the worker at once.
    PluginLoadChecks (std::vector<Request> requestsToRun, ProgressCallback onProgress, FinishedCallback onFinished);
    ~PluginLoadChecks() override;

    // Stops waiting: the running child is killed, the requests not yet started are not
    // tried, and all of them are reported as cancelled (a plug-in that had finished keeps
    // its outcome). The outcomes still arrive through onFinished.
    void cancel();

    const std::vector<Request>& getRequests() const noexcept { return requests; }
    bool isCancelled() const noexcept { return shared->cancelRequested.load(); }
    int getCurrentIndex() const noexcept { return shared->current.load(); }

    static constexpr int pollMilliseconds = 100;

private:
    struct Shared
    {
        std::atomic<bool> cancelRequested { false };
        std::atomic<int> current { 0 };
        std::atomic<bool> finished { false };
        std::vector<Outcome> outcomes; // written by the worker before finished is set
    };

    void timerCallback() override;

    const std::vector<Request> requests;
    ProgressCallback progressCallback;
    FinishedCallback finishedCallback;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    std::thread worker;
    double startedMilliseconds = 0.0;
    int reportedCurrent = -1;
    int reportedSeconds = -1;

    JUCE_DECLARE_NON_COPYABLE (PluginLoadChecks)
};
} // namespace orbantis::audio_doctor
