#pragma once

#include "audio_doctor/plugins/Entry.h"
#include "audio_doctor/plugins/Lv2BundleReader.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace kestrin::plugins
{
// The process-wide index of the LV2 and VST3 effects installed on this computer, and the
// bundle operations behind it.
//
// The static members find out which effects a bundle holds without loading its code or
// parsing its metadata in this process: a per-user metadata cache (one XML file per bundle,
// valid while the bundle's change stamp matches) and an isolated scanner child (this
// executable, started with --kestrin-plugin-scan) that is killed when it hangs; a child that
// fails for a reason of the computer's (no space, no temporary folder, a system limit) leaves
// no verdict in the cache. They also try a plug-in in an isolated trial child before it first
// loads in this process, and remember the verdict with the bundle. They touch only files and
// run on the caller's thread; the plug-in host's loader and the project reader call them
// directly.
//
// The object is a background thread that walks the plug-in folders, publishes what the cache
// knows at once, then inspects the bundles whose cache is missing or stale, publishing each
// result as it arrives. Only one process per user inspects at a time (a lock file in the
// cache folder); the others republish from the shared cache. The workbench's plug-in menus
// read a copy of its sorted entries and its status text.
class Catalog : public juce::Thread
{
public:
    //==============================================================================
    // Metadata cache

    static constexpr const char* cacheFolderVariable = "KESTRIN_PLUGIN_CATALOG_DIR";
    static constexpr int cacheSchema = 3;
    // A cache file or scan result larger than this is not read (a bundle's is kilobytes).
    static constexpr juce::int64 maxCacheFileBytes = juce::int64 { 16 } << 20;

    // $KESTRIN_PLUGIN_CATALOG_DIR when it begins with "~" or "/", else
    // $XDG_CACHE_HOME/KestrinSound/PluginCatalog/v1 ($XDG_CACHE_HOME defaults to ~/.cache).
    // Not created here.
    static juce::File cacheDirectory();

    // The bundle's cache file: the 64-bit hash of its full path in lower-case hex, ".xml".
    static juce::File cacheFile (const juce::File& bundle);

    // The bundle's change stamp, from file metadata only.
    static juce::String stamp (const juce::File& bundle);

    // The cached effects of the bundle (instruments dropped) while its cache file is valid;
    // an empty list otherwise. valid, when given, receives the verdict. A cached failure
    // reads as valid and empty.
    static std::vector<juce::PluginDescription> readCache (const juce::File& bundle, bool* valid = nullptr);

    // The error the bundle's valid cache file records (empty when it records effects, or when
    // it is not valid): why its inspection found nothing.
    static juce::String readCachedError (const juce::File& bundle);

    // The units of the control input ports of the LV2 plug-in with this URI (symbol and scale),
    // by port name, as the scan of its bundle found them; empty while the cache file is not valid.
    static Lv2BundleReader::PortUnits readPortUnits (const juce::File& bundle, const juce::String& pluginUri);

    // The PORT_UNITS element that carries one plug-in's port units in a scan result and a cache file.
    static std::unique_ptr<juce::XmlElement> makePortUnitsElement (const juce::String& pluginUri,
                                                                   const Lv2BundleReader::PortUnits& units);

    //==============================================================================
    // Bundle inspection

    // The wall-clock limits of a VST3 bundle's scan. An LV2 bundle's scan only reads its Turtle
    // files: it is given up when it makes no progress (see Lv2ScanWatch).
    static constexpr int scanTimeLimitMilliseconds = 15000;
    static constexpr const char* noUsableMetadataError = "No usable audio effect metadata.";
    static constexpr int shellBundleScanTimeLimitMilliseconds = 120000;
    static constexpr int scanPollMilliseconds = 50;
    static constexpr int killedScannerWaitMilliseconds = 1000;
    // How deep inside a bundle special files are looked for.
    static constexpr int bundleDepth = 8;

    // Failures that say nothing about the bundle, so nothing is cached: the scanner child
    // could not write what it found (no space, no temporary folder), or something other than
    // the bundle ended it (a limit of the system, the out-of-memory killer).
    static constexpr const char* scanEnvironmentError =
        "The isolated plug-in scanner could not finish on this computer (no space, no temporary folder or a system limit); try again.";

    // The effects an ".lv2" bundle declares, as inspectBundle finds them: read in the isolated
    // scanner child (a bundle whose metadata crashes or hangs the reader never takes this
    // process down) and cached. The descriptions are those the framework's LV2 format gives
    // for the same URIs; the shared-container flag is set when the bundle holds more than one
    // plug-in; instruments are dropped. Empty for anything else, and for a failed bundle.
    static std::vector<juce::PluginDescription> readLv2Bundle (const juce::File& bundle);

    // Finds the effects of an ".lv2" or ".vst3" bundle in the isolated scanner child and
    // caches the outcome, failures of the bundle included (one holding a special file is
    // refused without a child). True when effects were found; otherwise false with the error
    // text. A failure of the computer's (scanEnvironmentError, a child that cannot be started,
    // an LV2 scan ended by a disk that did not answer or by the wall clock's backstop) is not
    // cached. A cache that cannot be written is skipped with a diagnostic line:
    // the effects found are still returned. shouldCancel (may be empty: never) is polled
    // while the child runs; a cancelled inspection kills the child and caches nothing.
    static bool inspectBundle (const juce::File& bundle, std::vector<juce::PluginDescription>& descriptions,
                               juce::String& error, const std::function<bool()>& shouldCancel);

    // The program started as the scanner child: this executable, unless set otherwise
    // (tests point it elsewhere). An empty file restores this executable.
    static void setScannerExecutable (const juce::File& executable);
    static juce::File getScannerExecutable();

    // The error that refuses a bundle holding a file that is neither a regular file nor a
    // folder (a FIFO, a device, a link to one), found without opening anything; empty when it
    // holds none. Such a file would freeze or flood whatever reads it.
    static juce::String findSpecialFileError (const juce::File& bundle);

    //==============================================================================
    // Test runs of plug-ins before they load in this process

    enum class TrialVerdict
    {
        none,      // never tried (or its bundle changed since)
        passed,    // loaded, rendered and released in a child (or in this process)
        crashed,   // its test run crashed, hung or ended the child
        unfinished // the test run could not finish for a reason of this computer's (not cached)
    };

    // A test run is stopped after this much processor time, or after the longer wait limit
    // (a plug-in that waits for good uses none).
    static constexpr int trialProcessorLimitMilliseconds = 20000;
    static constexpr int trialTimeLimitMilliseconds = 60000;

    // Replaces both limits of the test runs, those running included (tests shorten them); 0
    // restores the limits above.
    static void setTrialTimeLimit (int milliseconds);

    // The refusal of a plug-in whose test run did not pass: "<name> " and the cause, which
    // says how the run ended: "crashed while loading in a test run (signal 11); not loaded",
    // "ended while loading in a test run (exit code 3); not loaded" or "did not answer within
    // 20 s while loading in a test run; not loaded" ("crashed while loading in a test run; not
    // loaded" when it is not known). isTrialRefusal tells such a refusal from other errors.
    static juce::String makeTrialRefusal (const juce::String& pluginName, const juce::String& cause = {});
    static bool isTrialRefusal (const juce::String& error);

    // What is known about the test run of the bundle's plug-in with this identity (its
    // identifier string): a verdict of this process, else the one cached with the bundle while
    // its cache file is valid. cause, when given, receives the cause of a crashed verdict (see
    // makeTrialRefusal; empty when not known).
    static TrialVerdict readTrialVerdict (const juce::File& bundle, const juce::String& identity,
                                          juce::String* cause = nullptr);

    // Loads the plug-in, renders a few blocks through it, opens its own editor when there is a
    // display, and releases it in an isolated child
    // (this executable with --kestrin-plugin-trial) that is killed at the limits above, and
    // keeps the verdict: in this process, and with the bundle's
    // cache file when it is valid (a crash stays there until the bundle changes). The caller's
    // thread waits; shouldCancel (may be empty: never) is polled meanwhile, and a cancelled run
    // kills the child, keeps nothing and is unfinished with "Test run cancelled.". error
    // receives the reason of an unfinished run, and the cause of a crashed one.
    static TrialVerdict runTrial (const juce::File& bundle, const juce::String& identity, juce::String& error,
                                  const std::function<bool()>& shouldCancel = {});
    static constexpr const char* trialCancelledError = "Test run cancelled.";

    // Whether the test run of the plug-in found that its own editor does not open, or crashes
    // or freezes as it runs (kept like the verdict): the workbench then shows the generic one.
    static bool hasBrokenOwnEditor (const juce::File& bundle, const juce::String& identity);

    //==============================================================================
    // Plug-in folders

    static constexpr int folderDepth = 3;

    // The framework's default VST3 folders, then its default LV2 folders, user folders
    // before system folders.
    static juce::Array<juce::File> standardFolders();

    // Every bundle in the folders (each walked to folderDepth), in folder order.
    static juce::Array<juce::File> bundles (const juce::Array<juce::File>& folders = standardFolders());

    // Appends the ".lv2" and ".vst3" bundles inside folder, looking depth folders deep.
    // Folders whose names begin with "." are skipped, bundles are never looked into, and a
    // path already listed is not listed again.
    static void visit (const juce::File& folder, int depth, juce::Array<juce::File>& found);

    // The order of a scan pass: LV2 bundles, then VST3 shell bundles, then the other VST3
    // bundles; each group by file name in natural order.
    static void sortIntoScanOrder (juce::Array<juce::File>& bundleList);

    //==============================================================================
    // The catalogue

    static constexpr const char* threadName = "Kestrin Sound plug-in catalogue";
    static constexpr const char* lockName = "KestrinSoundPluginCatalog-v1";
    static constexpr const char* initialStatus = "Plug-in metadata index will update in the background";
    static constexpr int idleWaitMilliseconds = 500;
    static constexpr int sharedScanRetryMilliseconds = 2000;

    // The process's catalogue over the standard folders, created on first use; its thread
    // is not started here.
    static Catalog& instance();

    // A catalogue over the given folders (tests index private folders).
    explicit Catalog (juce::Array<juce::File> foldersToIndex = standardFolders());

    // Asks the thread to stop, wakes it and waits for it.
    ~Catalog() override;

    // Starts the thread once (the first pass begins at once). Never waits for it.
    void ensureStarted();

    // Re-inspects every bundle in the next pass, cached or not ("Rescan Plugins").
    void requestRescan();

    // Waits until the thread has offered what the cache knows (the first part of its first
    // pass: no bundle is inspected before), at most the time given; true when it has.
    bool waitForCachedEntries (int timeoutMilliseconds) const;

    // Copies of the sorted entries and of the status text.
    std::vector<Entry> copyEntries() const;
    juce::String copyStatus() const;

    // Replaces one bundle's entries with its effects that have audio in and out (instruments,
    // MIDI filters, triggers and generators dropped: they cannot be inserts).
    void publish (const juce::File& bundle, const std::vector<juce::PluginDescription>& descriptions);

private:
    // The effects among the PLUGIN children of a cache file or a scan result, in order.
    static std::vector<juce::PluginDescription> loadEffects (const juce::XmlElement& document);

    // Writes the bundle's cache file through a temporary file beside it, with the extra
    // elements (port units) after the effects.
    static bool writeCache (const juce::File& bundle, const juce::String& bundleStamp, const juce::String& error,
                            const std::vector<juce::PluginDescription>& descriptions,
                            const juce::OwnedArray<juce::XmlElement>& extraElements = {});

    // The bundle's cache file when it is valid, else nothing.
    static std::unique_ptr<juce::XmlElement> readValidCacheDocument (const juce::File& bundle);

    // Replaces the bundle's cache file with the document, through a temporary file beside it.
    static bool writeCacheDocument (const juce::File& bundle, const juce::XmlElement& document);

    // How the scanner child ended.
    enum class ScanEnd
    {
        completed,   // its result was read
        bundleFault, // the bundle made it fail, crash or hang: cached
        environment, // nothing to hold against the bundle: not cached
        cancelled
    };

    // Runs the scanner child on the bundle; what it found (and the port units it read), or the
    // error text.
    static ScanEnd runIsolatedScan (const juce::File& bundle, std::vector<juce::PluginDescription>& descriptions,
                                    juce::OwnedArray<juce::XmlElement>& portUnits, juce::String& error,
                                    const std::function<bool()>& shouldCancel);

    // The entries of the bundles' effects that have audio in and out, sorted.
    std::vector<Entry> makeEntries (const juce::File& bundle, const std::vector<juce::PluginDescription>& descriptions) const;

    void run() override;
    void runPass();
    void setStatus (const juce::String& text);

    const juce::Array<juce::File> folders;
    const juce::File home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    juce::CriticalSection lock;
    std::vector<Entry> entries;
    juce::String status { initialStatus };

    juce::WaitableEvent cachedEntriesOffered { true };
    std::atomic<bool> started { false };
    std::atomic<bool> forceRescan { false };
    std::atomic<bool> scanRequested { true };

    JUCE_DECLARE_NON_COPYABLE (Catalog)
};
} // namespace kestrin::plugins
