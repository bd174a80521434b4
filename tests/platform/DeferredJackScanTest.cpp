// The start hides the JACK server from the framework's first device scan and gives the
// environment back as it found it.
#include "platform/DeferredJackScan.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace orbantis::test
{
TEST (DeferredJackScan, HidesTheServerWhileItLivesAndRestoresTheVariable)
{
    for (const std::optional<juce::String>& before : { std::optional<juce::String>(), std::optional<juce::String> ("studio") })
    {
        SCOPED_TRACE (before.value_or ("(unset)"));
        const ScopedEnvironment environment ("JACK_DEFAULT_SERVER", before);

        {
            const platform::DeferredJackScan::HiddenServer hidden;
            const auto* during = std::getenv ("JACK_DEFAULT_SERVER");
            ASSERT_NE (during, nullptr);
            EXPECT_TRUE (juce::String (during).startsWith ("orbantis-no-server-"));
        }

        const auto* after = std::getenv ("JACK_DEFAULT_SERVER");
        EXPECT_EQ (after != nullptr, before.has_value());

        if (after != nullptr)
        {
            EXPECT_EQ (juce::String (after), *before);
        }
    }

    // The scan the hidden server left undone is done once, on the first manager asked; the
    // device list then has the JACK type's scan, with or without a server.
    juce::AudioDeviceManager manager;
    platform::DeferredJackScan::complete (manager);
    platform::DeferredJackScan::complete (manager);
    EXPECT_FALSE (manager.getAvailableDeviceTypes().isEmpty());
}
} // namespace orbantis::test
