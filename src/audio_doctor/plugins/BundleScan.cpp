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

#include <chrono>
#include <csignal>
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
constexpr const char* kTrialCrashSuffix = " crashed while loading in a test run; not loaded";
constexpr const char* kTrialEditorAttribute = "editor";
constexpr const char* kTrialEditorBroken = "broken";

std::mutex scannerExecutableMutex;
juce::File scannerExecutableOverride;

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
             0 };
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

// Trial verdicts of this process, by bundle path, its stamp and the plug-in's identity.
struct TrialMemory
{
    std::mutex mutex;
    std::set<juce::String> passed;
    std::set<juce::String> brokenEditors;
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
    juce::OwnedArray<juce::XmlElement> portUnits;
    auto end = ScanEnd::bundleFault;

    // Refused before anything opens it; the refusal is the bundle's and is cached.
    if (error = findSpecialFileError (bundle); error.isEmpty())
        end = runIsolatedScan (bundle, descriptions, portUnits, error, shouldCancel);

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
        portUnits.clear();
        error = "Package changed during scan.";
    }

    if (descriptions.empty() && error.isEmpty())
        error = noUsableMetadataError;

    // The cache only saves the next scan: effects that could not be cached are still used.
    if (! cacheDirectory().createDirectory() || ! writeCache (bundle, stampBefore, error, descriptions, portUnits))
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
                                                                 const std::map<juce::String, juce::String>& units)
{
    auto element = std::make_unique<juce::XmlElement> (kPortUnitsTag);
    element->setAttribute ("plugin", pluginUri);

    for (const auto& [port, unit] : units)
    {
        auto* child = element->createNewChildElement ("PORT");
        child->setAttribute ("name", port);
        child->setAttribute ("unit", unit);
    }

    return element;
}

std::map<juce::String, juce::String> Catalog::readPortUnits (const juce::File& bundle, const juce::String& pluginUri)
{
    std::map<juce::String, juce::String> units;

    if (const auto document = readValidCacheDocument (bundle))
        for (const auto* plugin : document->getChildWithTagNameIterator (kPortUnitsTag))
            if (plugin->getStringAttribute ("plugin") == pluginUri)
                for (const auto* port : plugin->getChildWithTagNameIterator ("PORT"))
                    units[port->getStringAttribute ("name")] = port->getStringAttribute ("unit");

    return units;
}

//==============================================================================
// Test runs

juce::String Catalog::makeTrialCrashError (const juce::String& pluginName)
{
    return pluginName + kTrialCrashSuffix;
}

bool Catalog::isTrialCrashError (const juce::String& error)
{
    return error.endsWith (kTrialCrashSuffix);
}

Catalog::TrialVerdict Catalog::readTrialVerdict (const juce::File& bundle, const juce::String& identity)
{
    {
        auto& memory = trialMemory();
        const std::lock_guard<std::mutex> lock (memory.mutex);

        if (memory.passed.count (trialKey (bundle, identity)) > 0)
            return TrialVerdict::passed;
    }

    if (const auto document = readValidCacheDocument (bundle))
        for (const auto* trial : document->getChildWithTagNameIterator (kTrialTag))
            if (trial->getStringAttribute ("plugin") == identity)
                return trial->getStringAttribute ("verdict") == kTrialPassed ? TrialVerdict::passed : TrialVerdict::crashed;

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

Catalog::TrialVerdict Catalog::runTrial (const juce::File& bundle, const juce::String& identity, juce::String& error)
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

    if (! runChild (child, { getScannerExecutable().getFullPathName(), ScanChild::trialSwitch, bundle.getFullPathName(),
                             identity, resultFile.getFullPathName() },
                    { trialTimeLimitMilliseconds, trialProcessorLimitMilliseconds }, nullptr, {}, killed))
    {
        error = "Could not start the isolated test run of the plug-in.";
        verdict = TrialVerdict::unfinished;
    }
    else if (killed)
    {
        editorBroken = endedInEditorProbe();
        verdict = editorBroken ? TrialVerdict::passed : TrialVerdict::crashed; // it hung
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
        const auto editor = result != nullptr ? result->getStringAttribute (ScanChild::editorAttribute) : juce::String();
        editorBroken = verdict == TrialVerdict::passed && (editor == ScanChild::editorFailed || editor == ScanChild::editorProbing);
    }
    else if (childEnd == ChildEnd::failed && endedInEditorProbe())
    {
        verdict = TrialVerdict::passed;
        editorBroken = true;
    }

    if (resultFile.existsAsFile())
        resultFile.deleteFile();

    if (verdict == TrialVerdict::unfinished || stamp (bundle) != stampBefore)
        return verdict;

    if (verdict == TrialVerdict::passed)
    {
        auto& memory = trialMemory();
        const std::lock_guard<std::mutex> lock (memory.mutex);
        memory.passed.insert (trialKey (bundle, identity));

        if (editorBroken)
            memory.brokenEditors.insert (trialKey (bundle, identity));
        else
            memory.brokenEditors.erase (trialKey (bundle, identity));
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

        if (! writeCacheDocument (bundle, *document))
            orbantis::writeDiagnosticLine ("PluginCatalog: cannot keep the test run of " + identity + " in "
                                           + cacheFile (bundle).getFullPathName());
    }

    return verdict;
}
} // namespace kestrin::plugins
