// Without a JACK server, a device manager's scan prints nothing of the JACK library's once
// its messages are silenced.
#include "platform/JackLibraryMessages.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

#include <cstdio>
#include <unistd.h>

namespace orbantis::test
{
namespace
{
// Everything written to standard error while the action runs.
template <typename Action>
juce::String captureStandardError (const juce::File& file, Action action)
{
    std::fflush (stderr);
    const auto saved = dup (STDERR_FILENO);
    auto* capture = std::fopen (file.getFullPathName().toRawUTF8(), "w");

    if (saved < 0 || capture == nullptr)
        return "capture failed";

    dup2 (fileno (capture), STDERR_FILENO);
    action();
    std::fflush (stderr);
    dup2 (saved, STDERR_FILENO);
    close (saved);
    std::fclose (capture);
    return file.loadFileAsString();
}
} // namespace

TEST (JackLibraryMessages, AScanWithoutAServerStaysQuiet)
{
    TemporaryFolder folder;
    platform::JackLibraryMessages::silence();

    const auto printed = captureStandardError (folder.getChildFile ("stderr.txt"), []
    {
        juce::AudioDeviceManager manager;

        for (auto* type : manager.getAvailableDeviceTypes())
            type->scanForDevices();
    });

    EXPECT_FALSE (printed.containsIgnoreCase ("jack")) << printed;
    EXPECT_FALSE (printed.contains ("Cannot connect to server")) << printed;
}
} // namespace orbantis::test
