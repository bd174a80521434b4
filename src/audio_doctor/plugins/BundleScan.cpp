// Finding the effects of one bundle through the isolated scanner child, every outcome but a
// cancellation (and an LV2 scan a silent disk or the wall clock's backstop ended) cached when
// the cache can be written.
#include "audio_doctor/plugins/Catalog.h"

#include "audio_doctor/engine/BoundedXml.h"
#include "audio_doctor/plugins/Lv2ScanWatch.h"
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

juce::int64 turtleBytesIn (const juce::File& bundle)
{
    juce::int64 turtleBytes = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (bundle, true, "*.ttl", juce::File::findFiles))
        turtleBytes += entry.getFileSize();

    return turtleBytes;
}

// Shell bundles hold many plug-ins behind one binary and take longer.
int vst3ScanTimeLimitFor (const juce::File& bundle)
{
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
    const auto outcomeIsTheBundles = runIsolatedScan (bundle, descriptions, error, shouldCancel);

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

    if (! outcomeIsTheBundles)
        return false;

    // The cache only saves the next scan: effects that could not be cached are still used.
    if (! cacheDirectory().createDirectory() || ! writeCache (bundle, stampBefore, error, descriptions))
        orbantis::writeDiagnosticLine ("PluginCatalog: cannot save plug-in metadata cache " + cacheFile (bundle).getFullPathName()
                                       + "; " + bundle.getFullPathName() + " is used without it");

    return error.isEmpty();
}

bool Catalog::runIsolatedScan (const juce::File& bundle, std::vector<juce::PluginDescription>& descriptions,
                               juce::String& error, const std::function<bool()>& shouldCancel)
{
    // The cache folder may be unwritable or full; the result is the child's to hand over either way.
    const auto resultFile = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("orbantis-scan-" + juce::Uuid().toString() + ".xml");
    orbantis::platform::IsolatedChildProcess scanner;
    juce::String startError;
    bool outcomeIsTheBundles = true;

    if (! scanner.start ({ getScannerExecutable().getFullPathName(), ScanChild::commandLineSwitch, bundle.getFullPathName(),
                         resultFile.getFullPathName() },
                       startError))
    {
        error = "Could not start isolated plug-in scanner.";
        orbantis::writeDiagnosticLine ("PluginCatalog: " + startError);
    }
    else
    {
        using Clock = std::chrono::steady_clock;
        const auto started = Clock::now();
        const auto isLv2 = bundle.hasFileExtension (".lv2");
        const auto vst3Deadline = started + std::chrono::milliseconds (vst3ScanTimeLimitFor (bundle));
        Lv2ScanWatch lv2Watch (isLv2 ? turtleBytesIn (bundle) : 0);
        auto lv2Verdict = Lv2ScanWatch::Verdict::running;

        while (scanner.isRunning() && ! cancelled (shouldCancel))
        {
            if (isLv2)
            {
                const auto wallMilliseconds = std::chrono::duration<double, std::milli> (Clock::now() - started).count();

                if ((lv2Verdict = lv2Watch.update (wallMilliseconds, scanner.readActivity())) != Lv2ScanWatch::Verdict::running)
                    break;
            }
            else if (Clock::now() >= vst3Deadline)
            {
                break;
            }

            juce::Thread::sleep (scanPollMilliseconds);
        }

        if (scanner.isRunning())
        {
            scanner.kill();
            scanner.waitForExit (killedScannerWaitMilliseconds);
            error = cancelled (shouldCancel) ? "Scan cancelled." : "Isolated plug-in scan timed out.";
            outcomeIsTheBundles = ! isLv2 || Lv2ScanWatch::isVerdictOnTheBundle (lv2Verdict);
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

    return outcomeIsTheBundles;
}
} // namespace kestrin::plugins
