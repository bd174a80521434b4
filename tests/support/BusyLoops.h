#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <unistd.h>
#include <vector>

namespace orbantis::test
{
// A loaded machine: count processes that spin without end, as long as this lives. Each is a
// shell loop of the test's own, ended by its pid, and by itself once the test's process has
// gone (a test that crashed leaves no load behind for the tests after it). Each is running its
// shell when the constructor returns: until a forked child has started its program it holds
// every descriptor of the test's process, the single-instance lock of an application the test
// then closes and starts again among them.
class BusyLoops
{
public:
    explicit BusyLoops (int count)
    {
        const auto script = "echo; while kill -0 " + juce::String (::getpid()) + " 2>/dev/null; do :; done";

        for (int i = 0; i < count; ++i)
        {
            auto loop = std::make_unique<juce::ChildProcess>();

            if (loop->start (juce::StringArray { "sh", "-c", script }, juce::ChildProcess::wantStdOut))
            {
                char started = 0;
                loop->readProcessOutput (&started, 1);
                loops.push_back (std::move (loop));
            }
        }
    }

    ~BusyLoops()
    {
        for (auto& loop : loops)
            loop->kill();
    }

    int getNumRunning() const { return (int) loops.size(); }

private:
    std::vector<std::unique_ptr<juce::ChildProcess>> loops;

    JUCE_DECLARE_NON_COPYABLE (BusyLoops)
};
} // namespace orbantis::test
