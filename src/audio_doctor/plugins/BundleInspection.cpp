// Finding the effects of one bundle: LV2 metadata in this process, everything else through
// the isolated scanner child, every outcome but a cancellation cached.
#include "audio_doctor/plugins/Catalog.h"

#include "app/DiagnosticLine.h"
#include "audio_doctor/plugins/Lv2BundleReader.h"
#include "audio_doctor/plugins/ScanChild.h"
#include "platform/IsolatedChildProcess.h"

#include <chrono>
#include <mutex>

namespace kestrin::plugins
{
namespace
{
// A scan starts in inspectBundle, which stamps the bundle, tries the direct LV2 reading and turns
// to runIsolatedScan when that gives no effects. The child gets the path of a fresh XML file to
// fill, and the parent polls it against a deadline before loading that file. Results and scan
// errors alike are then written to the cache under the stamp taken at the start. The scanner
// executable override is the state shared between calls, and a mutex guards it.
constexpr const char* kScanResultTag = "SCAN_RESULT";

std::mutex scannerExecutableMutex;
// A default-constructed File means that no override is set.
juce::File scannerExecutableOverride;

bool isInspectableBundle (const juce::File& bundle)
{
    return bundle.isDirectory() && (bundle.hasFileExtension (".lv2") || bundle.hasFileExtension (".vst3"));
}

// Shell bundles hold many plug-ins behind one binary and take longer.
int scanTimeLimitFor (const juce::File& bundle)
{
    return bundle.getFileName().containsIgnoreCase ("WaveShell") ? Catalog::shellBundleScanTimeLimitMilliseconds
                                                                 : Catalog::scanTimeLimitMilliseconds;
}

// An empty function means the scan cannot be cancelled; calling one would throw
// std::bad_function_call.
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

    // Instruments are dropped here, so a bundle holding nothing else returns an empty list, which
    // makes inspectBundle start the child as well.
    for (auto& description : Lv2BundleReader::describePlugins (bundle, Lv2BundleReader::Manifests::declaredOnly))
        if (! description.isInstrument)
            effects.push_back (std::move (description));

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

    if (! cacheDirectory().createDirectory())
    {
        error = "Cannot create plug-in metadata cache.";
        return false;
    }

    // Taken before anything is read, so that a change made during the reading shows up in the
    // comparison below.
    const auto stampBefore = stamp (bundle);

    if (bundle.hasFileExtension (".lv2"))
        descriptions = readLv2Bundle (bundle);

    if (descriptions.empty())
        runIsolatedScan (bundle, descriptions, error, shouldCancel);

    // Must come before writeCache, or a half-done scan would be remembered as the bundle's result.
    // A cancellation that arrives after the scan has finished discards its effects too.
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

    // A more specific error from the scan is kept; this text covers a scan that ran properly but
    // found no effects.
    if (descriptions.empty() && error.isEmpty())
        error = "No usable audio effect metadata.";

    if (! cacheDirectory().createDirectory() || ! writeCache (bundle, stampBefore, error, descriptions))
    {
        error = "Cannot save plug-in metadata cache.";
        return false;
    }

    return error.isEmpty();
}

// Reports only through descriptions and error, which inspectBundle has cleared beforehand.
void Catalog::runIsolatedScan (const juce::File& bundle, std::vector<juce::PluginDescription>& descriptions,
                               juce::String& error, const std::function<bool()>& shouldCancel)
{
    // The random name keeps scans running at the same time from sharing a result file.
    const auto resultFile = cacheDirectory().getChildFile ("scan-" + juce::Uuid().toString() + ".xml");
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
        // The steady clock keeps a change of the system time from shortening or stretching the
        // limit.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (scanTimeLimitFor (bundle));

        while (scanner.isRunning() && ! cancelled (shouldCancel) && std::chrono::steady_clock::now() < deadline)
            juce::Thread::sleep (scanPollMilliseconds);

        // A child that ended by itself is judged by its result, even if the deadline passed during
        // the last sleep.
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
        else if (const auto result = juce::XmlDocument::parse (resultFile);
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

    // Reached from every branch, so a killed or failed child leaves no partial file in the cache
    // folder.
    if (resultFile.existsAsFile())
        resultFile.deleteFile();
}
} // namespace kestrin::plugins
