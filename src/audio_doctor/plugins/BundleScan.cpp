// Finding the effects of one bundle through the isolated scanner child, and trying a plug-in
// in the isolated trial child before it loads in this process. Every outcome that says
// something about the bundle is cached when the cache can be written; a cancellation, or a
// child that could not finish for a reason of this computer's, is not.
#include "audio_doctor/plugins/Catalog.h"

#include "audio_doctor/engine/BoundedXml.h"
#include "audio_doctor/plugins/Lv2ScanWatch.h"
#include "audio_doctor/plugins/ScanChild.h"
#include "platform/DiagnosticLine.h"
#include "platform/IsolatedChildProcess.h"
#include "platform/RegularFileRead.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <map>
#include <mutex>
#include <set>

namespace kestrin::plugins
{
namespace
{
constexpr const char* kScanResultTag = "SCAN_RESULT";
constexpr const char* kTrialResultTag = "TRIAL_RESULT";
constexpr const char* kPortUnitsTag = "PORT_UNITS";
constexpr const char* kTrialTag = "TRIAL";
constexpr const char* kTrialPassed = "passed";
constexpr const char* kTrialCrashed = "crashed";
constexpr const char* kTrialLoading = " while loading in a test run";
constexpr const char* kTrialNotLoaded = "; not loaded";
constexpr const char* kTrialCauseAttribute = "cause";
constexpr const char* kTrialEditorAttribute = "editor";
constexpr const char* kTrialEditorBroken = "broken";

std::mutex scannerExecutableMutex;
juce::File scannerExecutableOverride;
std::atomic<int> trialTimeLimitOverride { 0 };

bool isInspectableBundle (const juce::File& bundle)
{
    return bundle.isDirectory() && (bundle.hasFileExtension (".lv2") || bundle.hasFileExtension (".vst3"));
}

// How long a child may run: in time since its start, and (when not 0) in processor time. An
// LV2 bundle's scan is watched by its progress instead (Lv2ScanWatch).
struct ChildLimits
{
    int milliseconds = 0;
    int processorMilliseconds = 0;
    // When given and above 0, replaces both while the child runs.
    const std::atomic<int>* replacement = nullptr;
};

juce::int64 turtleBytesIn (const juce::File& bundle)
{
    juce::int64 turtleBytes = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (bundle, true, "*.ttl", juce::File::findFiles))
        turtleBytes += entry.getFileSize();

    return turtleBytes;
}

// Shell bundles hold many plug-ins behind one binary and take longer.
ChildLimits vst3ScanLimitsFor (const juce::File& bundle)
{
    return { bundle.getFileName().containsIgnoreCase ("WaveShell") ? Catalog::shellBundleScanTimeLimitMilliseconds
                                                                   : Catalog::scanTimeLimitMilliseconds,
             0, nullptr };
}

bool cancelled (const std::function<bool()>& shouldCancel)
{
    return shouldCancel != nullptr && shouldCancel();
}

// A signal that the child's own code raised by faulting, as opposed to one sent to it (the
// out-of-memory killer's SIGKILL, SIGXFSZ at a file-size limit, SIGXCPU, SIGTERM).
bool isFaultSignal (int signal)
{
    return signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE || signal == SIGABRT
        || signal == SIGTRAP || signal == SIGSYS;
}

// How a child that was not killed by its parent ended.
enum class ChildEnd
{
    resultWritten, // exit code 0: its result file is to be read
    failed,        // another exit code of its own, or a fault
    environment    // the environment's exit code, or a signal sent to it
};

ChildEnd classifyEnd (const orbantis::platform::IsolatedChildProcess& child)
{
    if (const auto signal = child.getTerminatingSignal(); signal != 0)
        return isFaultSignal (signal) ? ChildEnd::failed : ChildEnd::environment;

    if (child.getExitCode() == ScanChild::environmentExitCode)
        return ChildEnd::environment;

    return child.getExitCode() == 0 ? ChildEnd::resultWritten : ChildEnd::failed;
}

// A fresh result file for a child in the temporary folder: the cache folder may be
// unwritable or full, and the result is the child's to hand over either way.
juce::File makeResultFile (const char* prefix)
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory)
        .getChildFile (juce::String (prefix) + juce::Uuid().toString() + ".xml");
}

// Runs the child until it ends, is cancelled, or passes its limits: lv2Watch, when given,
// decides for an LV2 scan (and keeps its last verdict), else the limits. False when the child
// could not be started.
bool runChild (orbantis::platform::IsolatedChildProcess& child, const juce::StringArray& arguments, ChildLimits limits,
               Lv2ScanWatch* lv2Watch, const std::function<bool()>& shouldCancel, bool& killed)
{
    juce::String startError;
    killed = false;

    if (! child.start (arguments, startError))
    {
        orbantis::writeDiagnosticLine ("PluginCatalog: " + startError);
        return false;
    }

    using Clock = std::chrono::steady_clock;
    const auto started = Clock::now();
    const auto deadline = started + std::chrono::milliseconds (limits.milliseconds);
    const auto withinLimits = [&]
    {
        if (lv2Watch != nullptr)
        {
            const auto wallMilliseconds = std::chrono::duration<double, std::milli> (Clock::now() - started).count();
            return lv2Watch->update (wallMilliseconds, child.readActivity()) == Lv2ScanWatch::Verdict::running;
        }

        if (const auto replaced = limits.replacement != nullptr ? limits.replacement->load() : 0; replaced > 0)
            return Clock::now() < started + std::chrono::milliseconds (replaced) && child.getProcessorMilliseconds() < replaced;

        return Clock::now() < deadline
               && (limits.processorMilliseconds <= 0 || child.getProcessorMilliseconds() < limits.processorMilliseconds);
    };

    while (child.isRunning() && ! cancelled (shouldCancel) && withinLimits())
        juce::Thread::sleep (Catalog::scanPollMilliseconds);

    if (child.isRunning())
    {
        child.kill();
        child.waitForExit (Catalog::killedScannerWaitMilliseconds);
        killed = true;
    }

    return true;
}

// Trial verdicts of this process, by bundle path, its stamp and the plug-in's identity; a
// crash is kept with its cause, so that it is known also where the cache cannot be written.
struct TrialMemory
{
    std::mutex mutex;
    std::set<juce::String> passed;
    std::set<juce::String> brokenEditors;
    std::map<juce::String, juce::String> crashed;
};

TrialMemory& trialMemory()
{
    static TrialMemory memory;
    return memory;
}

juce::String trialKey (const juce::File& bundle, const juce::String& identity)
{
    return bundle.getFullPathName() + "\n" + Catalog::stamp (bundle) + "\n" + identity;
}

// The cause of a refusal: how the run ended, then what it says.
juce::String makeTrialCause (const juce::String& ending, const juce::String& detail = {})
{
    return ending + kTrialLoading + (detail.isEmpty() ? juce::String() : " (" + detail + ")") + kTrialNotLoaded;
}

// How a test run that the child ended itself, and that did not pass, ended: a crash names its
// signal, any other end its exit code (0 too: a plug-in that ended the process before it
// passed would have ended this one).
juce::String describeTrialEnd (const orbantis::platform::IsolatedChildProcess& child)
{
    if (const auto signal = child.getTerminatingSignal(); signal != 0)
        return makeTrialCause ("crashed", "signal " + juce::String (signal));

    return makeTrialCause ("ended", "exit code " + juce::String (child.getExitCode()));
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

juce::String Catalog::findSpecialFileError (const juce::File& bundle)
{
    const auto special = orbantis::platform::findSpecialFileInside (bundle, bundleDepth);

    if (special == juce::File())
        return {};

    return "The plug-in package holds " + special.getRelativePathFrom (bundle).quoted()
         + ", which is not a regular file (a FIFO, device or link to one); the package is not read.";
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
    juce::OwnedArray<juce::XmlElement> extraElements; // the ports' units, then the kept test runs
    auto end = ScanEnd::bundleFault;

    // Refused before anything opens it; the refusal is the bundle's and is cached.
    if (error = findSpecialFileError (bundle); error.isEmpty())
        end = runIsolatedScan (bundle, descriptions, extraElements, error, shouldCancel);

    if (end == ScanEnd::cancelled || cancelled (shouldCancel))
    {
        descriptions.clear();
        error = "Scan cancelled.";
        return false;
    }

    // Not the bundle's fault: the next scan may well succeed, so nothing is remembered.
    if (end == ScanEnd::environment)
    {
        descriptions.clear();
        return false;
    }

    if (stamp (bundle) != stampBefore)
    {
        descriptions.clear();
        extraElements.clear();
        error = "Package changed during scan.";
    }

    if (descriptions.empty() && error.isEmpty())
        error = noUsableMetadataError;

    // A bundle read again unchanged ("Rescan Plugins", or another instance's scan) keeps what
    // the test runs of its plug-ins found: a passed plug-in is not tried again, a refused one
    // stays refused, here and in every other instance that reads the cache.
    if (const auto earlier = readValidCacheDocument (bundle); earlier != nullptr && earlier->getStringAttribute ("stamp") == stampBefore)
        for (const auto* trial : earlier->getChildWithTagNameIterator (kTrialTag))
            extraElements.add (new juce::XmlElement (*trial));

    // The cache only saves the next scan: effects that could not be cached are still used.
    if (! cacheDirectory().createDirectory() || ! writeCache (bundle, stampBefore, error, descriptions, extraElements))
        orbantis::writeDiagnosticLine ("PluginCatalog: cannot save plug-in metadata cache " + cacheFile (bundle).getFullPathName()
                                       + "; " + bundle.getFullPathName() + " is used without it");

    return error.isEmpty();
}

Catalog::ScanEnd Catalog::runIsolatedScan (const juce::File& bundle, std::vector<juce::PluginDescription>& descriptions,
                                           juce::OwnedArray<juce::XmlElement>& portUnits, juce::String& error,
                                           const std::function<bool()>& shouldCancel)
{
    const auto resultFile = makeResultFile ("orbantis-scan-");
    orbantis::platform::IsolatedChildProcess scanner;
    bool killed = false;
    auto end = ScanEnd::bundleFault;
    const auto isLv2 = bundle.hasFileExtension (".lv2");
    Lv2ScanWatch lv2Watch (isLv2 ? turtleBytesIn (bundle) : 0);

    if (! runChild (scanner, { getScannerExecutable().getFullPathName(), ScanChild::commandLineSwitch,
                               bundle.getFullPathName(), resultFile.getFullPathName() },
                    vst3ScanLimitsFor (bundle), isLv2 ? &lv2Watch : nullptr, shouldCancel, killed))
    {
        // This computer could not start a process: nothing to hold against the bundle.
        error = "Could not start isolated plug-in scanner.";
        end = ScanEnd::environment;
    }
    else if (killed)
    {
        // A hang of the child's own is the bundle's; a disk that did not answer, or the wall
        // clock's backstop, says nothing about it.
        error = cancelled (shouldCancel) ? "Scan cancelled." : "Isolated plug-in scan timed out.";
        end = cancelled (shouldCancel)                                                          ? ScanEnd::cancelled
              : ! isLv2 || Lv2ScanWatch::isVerdictOnTheBundle (lv2Watch.getLastVerdict()) ? ScanEnd::bundleFault
                                                                                              : ScanEnd::environment;
    }
    else if (const auto childEnd = classifyEnd (scanner); childEnd == ChildEnd::environment)
    {
        error = scanEnvironmentError;
        end = ScanEnd::environment;
    }
    else if (childEnd == ChildEnd::failed && scanner.getTerminatingSignal() == 0)
    {
        error = "Isolated plug-in scanner failed.";
    }
    else if (const auto result = childEnd == ChildEnd::resultWritten
                                     ? orbantis::audio_doctor::parseBoundedXml (resultFile, maxCacheFileBytes)
                                     : nullptr;
             result == nullptr || ! result->getTagName().equalsIgnoreCase (kScanResultTag))
    {
        // Also what a child that crashed leaves.
        error = "Isolated scanner returned invalid metadata.";
    }
    else
    {
        descriptions = loadEffects (*result);

        for (const auto* child : result->getChildWithTagNameIterator (kPortUnitsTag))
            portUnits.add (new juce::XmlElement (*child));

        end = ScanEnd::completed;
    }

    if (resultFile.existsAsFile())
        resultFile.deleteFile();

    return end;
}

//==============================================================================
// Port units

std::unique_ptr<juce::XmlElement> Catalog::makePortUnitsElement (const juce::String& pluginUri,
                                                                 const Lv2BundleReader::PortUnits& units)
{
    auto element = std::make_unique<juce::XmlElement> (kPortUnitsTag);
    element->setAttribute ("plugin", pluginUri);

    for (const auto& [port, unit] : units)
    {
        auto* child = element->createNewChildElement ("PORT");
        child->setAttribute ("name", port);
        child->setAttribute ("unit", unit.symbol);

        if (unit.logarithmic)
            child->setAttribute ("scale", "logarithmic");
    }

    return element;
}

Lv2BundleReader::PortUnits Catalog::readPortUnits (const juce::File& bundle, const juce::String& pluginUri)
{
    Lv2BundleReader::PortUnits units;

    if (const auto document = readValidCacheDocument (bundle))
        for (const auto* plugin : document->getChildWithTagNameIterator (kPortUnitsTag))
            if (plugin->getStringAttribute ("plugin") == pluginUri)
                for (const auto* port : plugin->getChildWithTagNameIterator ("PORT"))
                    units[port->getStringAttribute ("name")] = { port->getStringAttribute ("unit"),
                                                                 port->getStringAttribute ("scale") == "logarithmic" };

    return units;
}

//==============================================================================
// Test runs

void Catalog::setTrialTimeLimit (int milliseconds)
{
    trialTimeLimitOverride = juce::jmax (0, milliseconds);
}

juce::String Catalog::makeTrialRefusal (const juce::String& pluginName, const juce::String& cause)
{
    return pluginName + " " + (cause.isNotEmpty() ? cause : makeTrialCause ("crashed"));
}

bool Catalog::isTrialRefusal (const juce::String& error)
{
    return error.endsWith (kTrialNotLoaded) && error.contains (kTrialLoading);
}

Catalog::TrialVerdict Catalog::readTrialVerdict (const juce::File& bundle, const juce::String& identity, juce::String* cause)
{
    if (cause != nullptr)
        cause->clear();

    {
        auto& memory = trialMemory();
        const std::lock_guard<std::mutex> lock (memory.mutex);
        const auto key = trialKey (bundle, identity);

        if (memory.passed.count (key) > 0)
            return TrialVerdict::passed;

        if (const auto crash = memory.crashed.find (key); crash != memory.crashed.end())
        {
            if (cause != nullptr)
                *cause = crash->second;

            return TrialVerdict::crashed;
        }
    }

    if (const auto document = readValidCacheDocument (bundle))
    {
        for (const auto* trial : document->getChildWithTagNameIterator (kTrialTag))
        {
            if (trial->getStringAttribute ("plugin") != identity)
                continue;

            if (trial->getStringAttribute ("verdict") == kTrialPassed)
                return TrialVerdict::passed;

            // Only a cause of the known form is repeated; anything else reads as a crash.
            if (const auto cached = trial->getStringAttribute (kTrialCauseAttribute);
                cause != nullptr && isTrialRefusal (cached) && cached.length() < 200)
                *cause = cached;

            return TrialVerdict::crashed;
        }
    }

    return TrialVerdict::none;
}

bool Catalog::hasBrokenOwnEditor (const juce::File& bundle, const juce::String& identity)
{
    {
        auto& memory = trialMemory();
        const std::lock_guard<std::mutex> lock (memory.mutex);

        if (memory.brokenEditors.count (trialKey (bundle, identity)) > 0)
            return true;
    }

    if (const auto document = readValidCacheDocument (bundle))
        for (const auto* trial : document->getChildWithTagNameIterator (kTrialTag))
            if (trial->getStringAttribute ("plugin") == identity)
                return trial->getStringAttribute (kTrialEditorAttribute) == kTrialEditorBroken;

    return false;
}

Catalog::TrialVerdict Catalog::runTrial (const juce::File& bundle, const juce::String& identity, juce::String& error,
                                         const std::function<bool()>& shouldCancel)
{
    error.clear();
    const auto stampBefore = stamp (bundle);
    const auto resultFile = makeResultFile ("orbantis-trial-");
    orbantis::platform::IsolatedChildProcess child;
    bool killed = false;
    auto verdict = TrialVerdict::crashed;
    bool editorBroken = false;

    // The child's result, when it wrote one; a child that ended or was killed while it tried the
    // plug-in's own editor has passed the rest (ScanChild).
    const auto readResult = [&resultFile]
    {
        return resultFile.existsAsFile() ? orbantis::audio_doctor::parseBoundedXml (resultFile, maxCacheFileBytes)
                                         : std::unique_ptr<juce::XmlElement>();
    };
    const auto endedInEditorProbe = [&readResult]
    {
        const auto result = readResult();
        return result != nullptr && result->getTagName().equalsIgnoreCase (kTrialResultTag)
            && result->getStringAttribute (ScanChild::editorAttribute) == ScanChild::editorProbing;
    };

    const ChildLimits limits { trialTimeLimitMilliseconds, trialProcessorLimitMilliseconds, &trialTimeLimitOverride };
    const auto started = juce::Time::getMillisecondCounterHiRes();

    if (! runChild (child, { getScannerExecutable().getFullPathName(), ScanChild::trialSwitch, bundle.getFullPathName(),
                             identity, resultFile.getFullPathName() },
                    limits, nullptr, shouldCancel, killed))
    {
        error = "Could not start the isolated test run of the plug-in.";
        verdict = TrialVerdict::unfinished;
    }
    else if (killed && cancelled (shouldCancel))
    {
        error = trialCancelledError;
        verdict = TrialVerdict::unfinished;
    }
    else if (killed)
    {
        editorBroken = endedInEditorProbe();
        verdict = editorBroken ? TrialVerdict::passed : TrialVerdict::crashed;

        // It hung: the cause says how long it was waited for.
        if (! editorBroken)
        {
            const auto seconds = juce::roundToInt ((juce::Time::getMillisecondCounterHiRes() - started) / 1000.0);
            error = makeTrialCause ("did not answer within " + juce::String (juce::jmax (1, seconds)) + " s");
        }
    }
    else if (const auto childEnd = classifyEnd (child); childEnd == ChildEnd::environment)
    {
        error = "The isolated test run of the plug-in could not finish on this computer (no space, no temporary folder or a system limit); not loaded.";
        verdict = TrialVerdict::unfinished;
    }
    else if (childEnd == ChildEnd::resultWritten)
    {
        // A plug-in that ends the process itself with code 0 leaves no result: that too would
        // have ended this process.
        const auto result = readResult();
        verdict = result != nullptr && result->getTagName().equalsIgnoreCase (kTrialResultTag) ? TrialVerdict::passed
                                                                                                 : TrialVerdict::crashed;

        if (verdict == TrialVerdict::crashed)
            error = describeTrialEnd (child);

        const auto editor = result != nullptr ? result->getStringAttribute (ScanChild::editorAttribute) : juce::String();
        editorBroken = verdict == TrialVerdict::passed && (editor == ScanChild::editorFailed || editor == ScanChild::editorProbing);
    }
    else if (childEnd == ChildEnd::failed && endedInEditorProbe())
    {
        verdict = TrialVerdict::passed;
        editorBroken = true;
    }
    else
    {
        error = describeTrialEnd (child);
    }

    if (resultFile.existsAsFile())
        resultFile.deleteFile();

    if (verdict == TrialVerdict::unfinished || stamp (bundle) != stampBefore)
        return verdict;

    {
        auto& memory = trialMemory();
        const std::lock_guard<std::mutex> lock (memory.mutex);
        const auto key = trialKey (bundle, identity);

        if (verdict == TrialVerdict::passed)
        {
            memory.passed.insert (key);
            memory.crashed.erase (key);

            if (editorBroken)
                memory.brokenEditors.insert (key);
            else
                memory.brokenEditors.erase (key);
        }
        else
        {
            memory.crashed[key] = error;
        }
    }

    // Kept with the bundle's metadata, which goes when the bundle changes.
    if (auto document = readValidCacheDocument (bundle))
    {
        juce::Array<juce::XmlElement*> earlier;

        for (auto* trial : document->getChildWithTagNameIterator (kTrialTag))
            if (trial->getStringAttribute ("plugin") == identity)
                earlier.add (trial);

        for (auto* trial : earlier)
            document->removeChildElement (trial, true);

        auto* trial = document->createNewChildElement (kTrialTag);
        trial->setAttribute ("plugin", identity);
        trial->setAttribute ("verdict", verdict == TrialVerdict::passed ? kTrialPassed : kTrialCrashed);

        if (editorBroken)
            trial->setAttribute (kTrialEditorAttribute, kTrialEditorBroken);

        if (verdict == TrialVerdict::crashed)
            trial->setAttribute (kTrialCauseAttribute, error);

        if (! writeCacheDocument (bundle, *document))
            orbantis::writeDiagnosticLine ("PluginCatalog: cannot keep the test run of " + identity + " in "
                                           + cacheFile (bundle).getFullPathName());
    }

    return verdict;
}
} // namespace kestrin::plugins
