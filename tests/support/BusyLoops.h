#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace orbantis::test
{
// A loaded machine: count processes that spin without end, as long as this lives. Each is a
// shell loop of the test's own, ended by its pid.
class BusyLoops
{
public:
    explicit BusyLoops (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            auto loop = std::make_unique<juce::ChildProcess>();

            if (loop->start (juce::StringArray { "sh", "-c", "while :; do :; done" }, 0))
                loops.push_back (std::move (loop));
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
