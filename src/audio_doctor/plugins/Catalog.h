#pragma once

#include "audio_doctor/plugins/Entry.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <vector>

namespace kestrin::plugins
{
// The process-wide index of the LV2 and VST3 effects installed on this computer, and the
// bundle operations behind it.
//
// The static members find out which effects a bundle holds without loading its code into
// this process: a per-user metadata cache (one XML file per bundle, valid while the
// bundle's change stamp matches), the LV2 bundle's own Turtle metadata, and an isolated
// scanner child (this executable, started with --kestrin-plugin-scan) that is killed when it
// hangs. They touch only files and run on the caller's thread; the plug-in host's loader and
// the project reader call them directly.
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
    static constexpr int cacheSchema = 2;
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

    //==============================================================================
    // Bundle inspection

    // The wall-clock limits of a VST3 bundle's scan. An LV2 bundle's scan only reads its Turtle
    // files: it is given up when it makes no progress (see Lv2ScanWatch).
    static constexpr int scanTimeLimitMilliseconds = 15000;
    static constexpr const char* noUsableMetadataError = "No usable audio effect metadata.";
    static constexpr int shellBundleScanTimeLimitMilliseconds = 120000;
    static constexpr int scanPollMilliseconds = 50;
    static constexpr int killedScannerWaitMilliseconds = 1000;

    // The effects an ".lv2" bundle declares, as inspectBundle finds them: read in the isolated
    // scanner child (a bundle whose metadata crashes or hangs the reader never takes this
    // process down) and cached. The descriptions are those the framework's LV2 format gives
    // for the same URIs; the shared-container flag is set when the bundle holds more than one
    // plug-in; instruments are dropped. Empty for anything else, and for a failed bundle.
    static std::vector<juce::PluginDescription> readLv2Bundle (const juce::File& bundle);

    // Finds the effects of an ".lv2" or ".vst3" bundle in the isolated scanner child and
    // caches the outcome, failures included (but for an LV2 scan ended by a disk that did not
    // answer or by the wall clock's backstop). True when effects were found; otherwise false
    // with the error text. A cache that cannot be written is skipped with a diagnostic line:
    // the effects found are still returned. shouldCancel (may be empty: never) is polled
    // while the child runs; a cancelled inspection kills the child and caches nothing.
    static bool inspectBundle (const juce::File& bundle, std::vector<juce::PluginDescription>& descriptions,
                               juce::String& error, const std::function<bool()>& shouldCancel);

    // The program started as the scanner child: this executable, unless set otherwise
    // (tests point it elsewhere). An empty file restores this executable.
    static void setScannerExecutable (const juce::File& executable);
    static juce::File getScannerExecutable();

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

    // Copies of the sorted entries and of the status text.
    std::vector<Entry> copyEntries() const;
    juce::String copyStatus() const;

    // Replaces one bundle's entries with its effects that have audio in and out (instruments,
    // MIDI filters, triggers and generators dropped: they cannot be inserts).
    void publish (const juce::File& bundle, const std::vector<juce::PluginDescription>& descriptions);

private:
    // The effects among the PLUGIN children of a cache file or a scan result, in order.
    static std::vector<juce::PluginDescription> loadEffects (const juce::XmlElement& document);

    // Writes the bundle's cache file through a temporary file beside it.
    static bool writeCache (const juce::File& bundle, const juce::String& bundleStamp, const juce::String& error,
                            const std::vector<juce::PluginDescription>& descriptions);

    // Runs the scanner child on the bundle; what it found, or the error text. False when the
    // outcome says nothing about the bundle (an LV2 scan ended by a disk that did not answer or
    // by the wall clock's backstop): it is not cached.
    static bool runIsolatedScan (const juce::File& bundle, std::vector<juce::PluginDescription>& descriptions,
                                 juce::String& error, const std::function<bool()>& shouldCancel);

    void run() override;
    void runPass();
    void setStatus (const juce::String& text);

    const juce::Array<juce::File> folders;
    const juce::File home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    juce::CriticalSection lock;
    std::vector<Entry> entries;
    juce::String status { initialStatus };

    std::atomic<bool> started { false };
    std::atomic<bool> forceRescan { false };
    std::atomic<bool> scanRequested { true };

    JUCE_DECLARE_NON_COPYABLE (Catalog)
};
} // namespace kestrin::plugins
