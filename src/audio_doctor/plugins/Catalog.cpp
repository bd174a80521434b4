#include "audio_doctor/plugins/Catalog.h"

#include "platform/CrossProcessLock.h"

#include <algorithm>

namespace kestrin::plugins
{
namespace
{
bool isBundle (const juce::File& folder)
{
    return folder.hasFileExtension (".lv2") || folder.hasFileExtension (".vst3");
}

// 0: LV2, 1: VST3 shell bundles, 2: the other VST3 bundles.
int scanGroupOf (const juce::File& bundle)
{
    if (bundle.hasFileExtension (".lv2"))
        return 0;

    return bundle.getFileName().containsIgnoreCase ("WaveShell") ? 1 : 2;
}
} // namespace

//==============================================================================
// Plug-in folders

juce::Array<juce::File> Catalog::standardFolders()
{
    juce::Array<juce::File> folders { juce::File ("~/.vst3"), juce::File ("/usr/lib/vst3"),
                                      juce::File ("/usr/local/lib/vst3"), juce::File ("~/.lv2") };

    // The framework's LV2 host takes the lib64 folders instead where either exists.
    if (juce::File ("/usr/lib64/lv2").exists() || juce::File ("/usr/local/lib64/lv2").exists())
        folders.addArray ({ juce::File ("/usr/lib64/lv2"), juce::File ("/usr/local/lib64/lv2") });
    else
        folders.addArray ({ juce::File ("/usr/lib/lv2"), juce::File ("/usr/local/lib/lv2") });

    return folders;
}

juce::Array<juce::File> Catalog::bundles (const juce::Array<juce::File>& folders)
{
    juce::Array<juce::File> found;

    for (const auto& folder : folders)
        visit (folder, folderDepth, found);

    return found;
}

void Catalog::visit (const juce::File& folder, int depth, juce::Array<juce::File>& found)
{
    if (depth < 0 || ! folder.isDirectory())
        return;

    for (const auto& child : folder.findChildFiles (juce::File::findDirectories, false, "*",
                                                    juce::File::FollowSymlinks::yes))
    {
        if (child.getFileName().startsWithChar ('.'))
            continue;

        if (isBundle (child))
        {
            // Paths are compared exactly: two bundles whose names differ in case are two bundles.
            if (! found.contains (child))
                found.add (child);
        }
        else
        {
            visit (child, depth - 1, found);
        }
    }
}

void Catalog::sortIntoScanOrder (juce::Array<juce::File>& bundleList)
{
    std::stable_sort (bundleList.begin(), bundleList.end(), [] (const juce::File& a, const juce::File& b)
    {
        if (const auto byGroup = scanGroupOf (a) - scanGroupOf (b); byGroup != 0)
            return byGroup < 0;

        return a.getFileName().compareNatural (b.getFileName()) < 0;
    });
}

//==============================================================================
// The catalogue

Catalog& Catalog::instance()
{
    static Catalog catalog;
    return catalog;
}

Catalog::Catalog (juce::Array<juce::File> foldersToIndex)
    : juce::Thread (threadName), folders (std::move (foldersToIndex))
{
}

Catalog::~Catalog()
{
    // Every wait of the thread is woken or cancelled by the exit flag (a scanner child is
    // killed), so it ends soon; its members must outlive it, so there is no time limit.
    signalThreadShouldExit();
    notify();
    waitForThreadToExit (-1);
}

void Catalog::ensureStarted()
{
    if (! started.exchange (true))
        startThread();
}

void Catalog::requestRescan()
{
    forceRescan = true;
    scanRequested = true;
    ensureStarted();
    notify();
}

bool Catalog::waitForCachedEntries (int timeoutMilliseconds) const
{
    return cachedEntriesOffered.wait ((double) timeoutMilliseconds);
}

std::vector<Entry> Catalog::copyEntries() const
{
    const juce::ScopedLock guard (lock);
    return entries;
}

juce::String Catalog::copyStatus() const
{
    const juce::ScopedLock guard (lock);
    return status;
}

void Catalog::setStatus (const juce::String& text)
{
    const juce::ScopedLock guard (lock);
    status = text;
}

std::vector<Entry> Catalog::makeEntries (const juce::File& bundle, const std::vector<juce::PluginDescription>& descriptions) const
{
    // Only effects with audio in and out can be inserts; the others stay in the cache, where a
    // job that names one still finds it (and gets the host's error).
    std::vector<Entry> made;

    for (const auto& description : descriptions)
        if (! description.isInstrument && description.numInputChannels > 0 && description.numOutputChannels > 0)
            made.push_back (Entry::makeEntry (bundle, description, home));

    return made;
}

void Catalog::publish (const juce::File& bundle, const std::vector<juce::PluginDescription>& descriptions)
{
    const auto bundlePath = bundle.getFullPathName();
    auto made = makeEntries (bundle, descriptions);
    const juce::ScopedLock guard (lock);

    // Exact comparison: a bundle whose path differs only in case keeps its entries.
    entries.erase (std::remove_if (entries.begin(), entries.end(),
                                   [&bundlePath] (const Entry& entry) { return entry.bundlePath == bundlePath; }),
                   entries.end());

    entries.insert (entries.end(), std::make_move_iterator (made.begin()), std::make_move_iterator (made.end()));
    std::stable_sort (entries.begin(), entries.end(), Entry::comesBefore);
}

void Catalog::run()
{
    while (! threadShouldExit())
    {
        if (! scanRequested.exchange (false))
        {
            wait (idleWaitMilliseconds);
            continue;
        }

        runPass();
    }
}

void Catalog::runPass()
{
    if (! cacheDirectory().createDirectory())
    {
        setStatus ("Cannot create plug-in metadata cache");
        cachedEntriesOffered.signal();
        return;
    }

    auto bundleList = bundles (folders);
    sortIntoScanOrder (bundleList);

    // What the cache already knows, all at once: the menu never shows a part of it, and the
    // entries of an earlier pass stay until this one is read.
    {
        std::vector<Entry> cached;

        for (const auto& bundle : bundleList)
        {
            auto made = makeEntries (bundle, readCache (bundle));
            cached.insert (cached.end(), std::make_move_iterator (made.begin()), std::make_move_iterator (made.end()));
        }

        std::stable_sort (cached.begin(), cached.end(), Entry::comesBefore);
        const juce::ScopedLock guard (lock);
        entries = std::move (cached);
        status = "Indexing plug-ins...";
    }

    cachedEntriesOffered.signal();

    orbantis::platform::CrossProcessLock scanLock (cacheDirectory().getChildFile (lockName));
    juce::String lockError;

    if (scanLock.tryEnter (lockError) != orbantis::platform::CrossProcessLock::Result::taken)
    {
        // Another process inspects (or the lock cannot be had): keep republishing its results.
        setStatus ("Using shared background scan; reopen menu for updated entries");
        scanRequested = true;
        wait (sharedScanRetryMilliseconds);
        return;
    }

    const auto force = forceRescan.exchange (false);
    int indexed = 0, unavailable = 0;

    for (const auto& bundle : bundleList)
    {
        if (threadShouldExit())
            break;

        bool valid = false;
        auto descriptions = readCache (bundle, &valid);

        if (! valid || force)
        {
            juce::String error;
            inspectBundle (bundle, descriptions, error, [this] { return threadShouldExit(); });
        }

        if (threadShouldExit())
            break;

        publish (bundle, descriptions);

        const juce::ScopedLock guard (lock);
        ++indexed;

        if (descriptions.empty())
            ++unavailable;

        status = "Indexed " + juce::String (indexed) + "/" + juce::String (bundleList.size()) + " packages; "
               + juce::String ((int) entries.size()) + " effects";

        if (unavailable > 0)
            status << "; " << unavailable << " unavailable";
    }
}
} // namespace kestrin::plugins
