// Finding the effects of one bundle through the isolated scanner child, every outcome but a
// cancellation cached when the cache can be written.
#include "audio_doctor/plugins/Catalog.h"

#include "audio_doctor/engine/BoundedXml.h"
#include "audio_doctor/plugins/ScanChild.h"
#include "platform/DiagnosticLine.h"
#include "platform/IsolatedChildProcess.h"

#include <chrono>
#include <mutex>

namespace kestrin::plugins
{
namespace
{
constexpr const char* kScanResultTag = "SCAN_RESULT";

std::mutex scannerExecutableMutex;
juce::File scannerExecutableOverride;

bool isInspectableBundle (const juce::File& bundle)
{
    return bundle.isDirectory() && (bundle.hasFileExtension (".lv2") || bundle.hasFileExtension (".vst3"));
}

// Shell bundles hold many plug-ins behind one binary and take longer. An LV2 bundle's scan
// reads Turtle only, so one that hangs is given up in about two seconds, a large one in time
// to its size.
int scanTimeLimitFor (const juce::File& bundle)
{
    if (bundle.hasFileExtension (".lv2"))
    {
        juce::int64 turtleBytes = 0;

        for (const auto& entry : juce::RangedDirectoryIterator (bundle, true, "*.ttl", juce::File::findFiles))
            turtleBytes += entry.getFileSize();

        const auto proportional = turtleBytes * Catalog::lv2ScanMillisecondsPerTurtleMegabyte / (1 << 20);
        return (int) juce::jmin ((juce::int64) Catalog::scanTimeLimitMilliseconds,
                                 Catalog::lv2ScanBaseTimeLimitMilliseconds + proportional);
    }

    return bundle.getFileName().containsIgnoreCase ("WaveShell") ? Catalog::shellBundleScanTimeLimitMilliseconds
                                                                 : Catalog::scanTimeLimitMilliseconds;
}

bool cancelled (const std::function<bool()>& shouldCancel)
{
    return shouldCancel != nullptr && shouldCancel();
}
} // namespace

std::vector<juce::PluginDescription> Catalog::readLv2Bundle (const juce::File& bundle)
{
    std::vector<juce::PluginDescription> effects;

    if (! bundle.hasFileExtension (".lv2"))
        return effects;

    // Metadata from anywhere (a bundle in ~/.lv2) is parsed where a crash or a hang cannot
    // take this process down: in the scanner child, whose outcome is cached.
    juce::String error;
    inspectBundle (bundle, effects, error, {});
    return effects;
}

void Catalog::setScannerExecutable (const juce::File& executable)
{
    const std::lock_guard<std::mutex> guard (scannerExecutableMutex);
    scannerExecutableOverride = executable;
}

juce::File Catalog::getScannerExecutable()
{
    {
        const std::lock_guard<std::mutex> guard (scannerExecutableMutex);

        if (scannerExecutableOverride != juce::File())
            return scannerExecutableOverride;
    }

    return orbantis::platform::IsolatedChildProcess::getCurrentExecutable();
}

bool Catalog::inspectBundle (const juce::File& bundle, std::vector<juce::PluginDescription>& descriptions,
                             juce::String& error, const std::function<bool()>& shouldCancel)
{
    descriptions.clear();
    error.clear();

    if (! isInspectableBundle (bundle))
    {
        error = "Unsupported or missing plug-in package.";
        return false;
    }

    const auto stampBefore = stamp (bundle);
    runIsolatedScan (bundle, descriptions, error, shouldCancel);

    if (cancelled (shouldCancel))
    {
        descriptions.clear();
        error = "Scan cancelled.";
        return false;
    }

    if (stamp (bundle) != stampBefore)
    {
        descriptions.clear();
        error = "Package changed during scan.";
    }

    if (descriptions.empty() && error.isEmpty())
        error = noUsableMetadataError;

    // The cache only saves the next scan: effects that could not be cached are still used.
    if (! cacheDirectory().createDirectory() || ! writeCache (bundle, stampBefore, error, descriptions))
        orbantis::writeDiagnosticLine ("PluginCatalog: cannot save plug-in metadata cache " + cacheFile (bundle).getFullPathName()
                                       + "; " + bundle.getFullPathName() + " is used without it");

    return error.isEmpty();
}

void Catalog::runIsolatedScan (const juce::File& bundle, std::vector<juce::PluginDescription>& descriptions,
                               juce::String& error, const std::function<bool()>& shouldCancel)
{
    // The cache folder may be unwritable or full; the result is the child's to hand over either way.
    const auto resultFile = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("orbantis-scan-" + juce::Uuid().toString() + ".xml");
    orbantis::platform::IsolatedChildProcess scanner;
    juce::String startError;

    if (! scanner.start ({ getScannerExecutable().getFullPathName(), ScanChild::commandLineSwitch, bundle.getFullPathName(),
                         resultFile.getFullPathName() },
                       startError))
    {
        error = "Could not start isolated plug-in scanner.";
        orbantis::writeDiagnosticLine ("PluginCatalog: " + startError);
    }
    else
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (scanTimeLimitFor (bundle));

        while (scanner.isRunning() && ! cancelled (shouldCancel) && std::chrono::steady_clock::now() < deadline)
            juce::Thread::sleep (scanPollMilliseconds);

        if (scanner.isRunning())
        {
            scanner.kill();
            scanner.waitForExit (killedScannerWaitMilliseconds);
            error = cancelled (shouldCancel) ? "Scan cancelled." : "Isolated plug-in scan timed out.";
        }
        else if (scanner.getExitCode() != 0)
        {
            error = "Isolated plug-in scanner failed.";
        }
        else if (const auto result = orbantis::audio_doctor::parseBoundedXml (resultFile, maxCacheFileBytes);
                 result == nullptr || ! result->getTagName().equalsIgnoreCase (kScanResultTag))
        {
            // Also what a child that crashed leaves: a signal counts as exit code 0.
            error = "Isolated scanner returned invalid metadata.";
        }
        else
        {
            descriptions = loadEffects (*result);
        }
    }

    if (resultFile.existsAsFile())
        resultFile.deleteFile();
}
} // namespace kestrin::plugins
