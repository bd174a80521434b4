#pragma once

#include "support/DispatchMessages.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

#include <juce_core/juce_core.h>

namespace orbantis::test
{
// Stands in for the desktop's file manager while it lives: an "xdg-open" first on PATH that
// writes the path it was given into a file, which appears whole once the launch has run.
class FakeFileManager
{
public:
    FakeFileManager()
    {
        bin.createDirectory();
        const auto launcher = bin.getChildFile ("xdg-open");
        const auto part = revealed.getFullPathName() + ".part";
        launcher.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + part + "'\nmv '" + part + "' '"
                                      + revealed.getFullPathName() + "'\n",
                                  false, false, "\n");
        launcher.setExecutePermission (true);
    }

    // The path of the last launch, once there was one (empty when none came in time). Messages
    // are dispatched meanwhile, so a reveal that waits for one can happen.
    juce::String waitForRevealedPath (int timeoutMs = kGenerousWaitMilliseconds) const
    {
        dispatchMessagesUntil ([this] { return revealed.existsAsFile(); }, timeoutMs);
        return revealed.existsAsFile() ? revealed.loadFileAsString().trimEnd() : juce::String();
    }

    bool wasLaunched() const { return revealed.exists(); }

    // Forgets the last launch.
    void forget() const { revealed.deleteFile(); }

private:
    TemporaryFolder folder;
    juce::File bin = folder.getChildFile ("bin"), revealed = folder.getChildFile ("revealed.txt");
    ScopedEnvironment path { "PATH", bin.getFullPathName() + ":" + juce::SystemStats::getEnvironmentVariable ("PATH", {}) };
};
} // namespace orbantis::test
