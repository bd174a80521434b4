#pragma once

#include "audio_doctor/plugins/Catalog.h"
#include "platform/IsolatedChildProcess.h"
#include "support/LinesOf.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace kestrin::plugins::test
{
using orbantis::test::linesOf;
using orbantis::test::ScopedEnvironment;
using orbantis::test::TemporaryFolder;

inline constexpr int kGenerousMilliseconds = 60000;

// The Debian LV2 bundles the tests read (installed by scripts/install-deps.sh).
inline juce::File debianLv2Bundle (const juce::String& name)
{
    return juce::File ("/usr/lib/lv2").getChildFile (name);
}

// Points the catalogue's cache at a private folder for as long as it lives.
class ScopedCacheFolder
{
public:
    explicit ScopedCacheFolder (const juce::File& folder)
        : cache (folder), variable (Catalog::cacheFolderVariable, folder.getFullPathName())
    {
    }

    const juce::File& getFolder() const noexcept { return cache; }

private:
    juce::File cache;
    ScopedEnvironment variable;
};

// A copy of a bundle under another folder (and name, when given).
inline juce::File copyBundle (const juce::File& bundle, const juce::File& intoFolder, const juce::String& name = {})
{
    const auto copy = intoFolder.getChildFile (name.isEmpty() ? bundle.getFileName() : name);
    intoFolder.createDirectory();
    EXPECT_TRUE (bundle.copyDirectoryTo (copy)) << bundle.getFullPathName();
    return copy;
}

// A VST3-shaped folder whose module is a few bytes of nothing: enough for stamps and caches.
inline juce::File makeFakeVst3Bundle (const juce::File& intoFolder, const juce::String& name)
{
    const auto bundle = intoFolder.getChildFile (name);
    const auto module = bundle.getChildFile ("Contents/x86_64-linux").getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    module.getParentDirectory().createDirectory();
    module.replaceWithText ("not a module");
    return bundle;
}

// Runs the real scanner child (this test program) through a small script that first
// notes each start (the bundle's path, one line) in a log, then runs the given shell
// commands ($2 is the bundle) and, when gated, waits until the gate file exists. Installed
// as the catalogue's scanner for as long as it lives.
class ScannerScript
{
public:
    explicit ScannerScript (const juce::File& folder, bool gated = false, const juce::String& commands = {})
        : script (folder.getChildFile ("scanner.sh")), log (folder.getChildFile ("scanner.log")),
          gate (folder.getChildFile ("scanner.gate"))
    {
        const auto quoted = [] (const juce::File& f) { return f.getFullPathName().quoted ('\''); };
        juce::String text;
        text << "#!/bin/sh\n"
             << "echo \"$2\" >> " << quoted (log) << "\n"
             << commands << "\n";

        if (gated)
            text << "while [ ! -e " << quoted (gate) << " ]; do sleep 0.02; done\n";

        text << "exec " << quoted (orbantis::platform::IsolatedChildProcess::getCurrentExecutable()) << " \"$@\"\n";

        folder.createDirectory();
        script.replaceWithText (text, false, false, "\n");
        script.setExecutePermission (true);
        Catalog::setScannerExecutable (script);
    }

    ~ScannerScript() { Catalog::setScannerExecutable ({}); }

    // The bundles the scanner was started for, in order.
    juce::StringArray starts() const
    {
        juce::StringArray lines;
        lines.addLines (log.loadFileAsString());
        lines.removeEmptyStrings();
        return lines;
    }

    void open() const { gate.create(); }

private:
    juce::File script, log, gate;
};

// Shortens the limits of the test runs that start while it lives.
class ScopedTrialTimeLimit
{
public:
    explicit ScopedTrialTimeLimit (int milliseconds) { Catalog::setTrialTimeLimit (milliseconds); }
    ~ScopedTrialTimeLimit() { Catalog::setTrialTimeLimit (0); }
};

// Points the catalogue's scanner at a program that does not exist: any inspection that
// starts a child fails with "Could not start isolated plug-in scanner.".
class ScopedMissingScanner
{
public:
    explicit ScopedMissingScanner (const juce::File& folder)
    {
        Catalog::setScannerExecutable (folder.getChildFile ("no-such-scanner"));
    }

    ~ScopedMissingScanner() { Catalog::setScannerExecutable ({}); }
};

template <typename Condition>
bool waitUntil (Condition condition, int timeoutMilliseconds = kGenerousMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;

    while (! condition() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::Thread::sleep (5);

    return condition();
}
} // namespace kestrin::plugins::test
