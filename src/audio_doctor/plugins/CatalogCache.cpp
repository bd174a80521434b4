// The catalogue's metadata cache: where it lives, the bundles' change stamps, and reading
// and writing one bundle's cache file.
#include "audio_doctor/plugins/Catalog.h"

#include "audio_doctor/engine/BoundedXml.h"
#include "audio_doctor/engine/CsvWriter.h"

#include <sys/stat.h>

namespace kestrin::plugins
{
namespace
{
constexpr const char* kCacheRootTag = "KESTRIN_PLUGIN_BUNDLE";
constexpr const char* kCacheSubFolder = "KestrinSound/PluginCatalog/v1";

// Size and modification time (milliseconds since 1970, truncated) of a path; zeros when it
// does not exist. The framework's own times have whole seconds only on Linux.
struct FileMetadata
{
    juce::int64 size = 0;
    juce::int64 modifiedMilliseconds = 0;

    explicit FileMetadata (const juce::File& file)
    {
        struct stat info {};

        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return;

        size = (juce::int64) info.st_size;
        modifiedMilliseconds = (juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) info.st_mtim.tv_nsec / 1000000;
    }
};

// The folder whose files (not sub-folders) make the binary part of the stamp: the
// architecture folder of a VST3 bundle, the bundle folder itself for LV2 (its Turtle files
// and its shared objects).
juce::File binaryFolderOf (const juce::File& bundle)
{
    if (bundle.hasFileExtension (".lv2"))
        return bundle;

    return bundle.getChildFile ("Contents/x86_64-linux");
}
} // namespace

juce::File Catalog::cacheDirectory()
{
    const auto configured = juce::SystemStats::getEnvironmentVariable (cacheFolderVariable, {});

    if (configured.startsWithChar ('~') || configured.startsWithChar ('/'))
        return juce::File (configured);

    // The base directory specification only admits absolute paths.
    const auto cacheHome = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    const auto base = cacheHome.startsWithChar ('/') ? juce::File (cacheHome) : juce::File ("~/.cache");
    return base.getChildFile (kCacheSubFolder);
}

juce::File Catalog::cacheFile (const juce::File& bundle)
{
    // The framework's 64-bit string hash (h = h * 101 + code point), as unsigned hex.
    const auto hash = (juce::uint64) bundle.getFullPathName().hashCode64();
    return cacheDirectory().getChildFile (juce::String::toHexString ((juce::int64) hash) + ".xml");
}

juce::String Catalog::stamp (const juce::File& bundle)
{
    juce::StringArray parts;
    const auto addMetadata = [&parts] (const FileMetadata& metadata)
    {
        parts.add (juce::String (metadata.modifiedMilliseconds));
        parts.add (juce::String (metadata.size));
    };

    parts.add (juce::String (FileMetadata (bundle).modifiedMilliseconds));
    addMetadata (FileMetadata (bundle.getChildFile ("Contents/Info.plist")));
    addMetadata (FileMetadata (bundle.getChildFile ("Contents/Resources/moduleinfo.json")));
    addMetadata (FileMetadata (bundle.getChildFile ("Contents/moduleinfo.json")));

    // Every file directly inside, hidden ones included, in listing order.
    const auto files = binaryFolderOf (bundle).findChildFiles (juce::File::findFiles, false, "*",
                                                               juce::File::FollowSymlinks::yes);

    for (const auto& file : files)
    {
        const FileMetadata metadata (file);
        parts.add (file.getFileName());
        parts.add (juce::String (metadata.size));
        parts.add (juce::String (metadata.modifiedMilliseconds));
    }

    return parts.joinIntoString (":");
}

std::unique_ptr<juce::XmlElement> Catalog::readValidCacheDocument (const juce::File& bundle)
{
    // The cache is a file of ours, but anything may have been put in its place.
    auto document = orbantis::audio_doctor::parseBoundedXml (cacheFile (bundle), maxCacheFileBytes);

    const auto isValid = document != nullptr
                      && document->getTagName().equalsIgnoreCase (kCacheRootTag)
                      && document->hasAttribute ("schema")
                      && document->getStringAttribute ("schema").getIntValue() == cacheSchema
                      && document->getStringAttribute ("path") == bundle.getFullPathName()
                      && document->getStringAttribute ("stamp") == stamp (bundle);

    return isValid ? std::move (document) : nullptr;
}

std::vector<juce::PluginDescription> Catalog::readCache (const juce::File& bundle, bool* valid)
{
    const auto document = readValidCacheDocument (bundle);

    if (valid != nullptr)
        *valid = document != nullptr;

    if (document == nullptr)
        return {};

    return loadEffects (*document);
}

juce::String Catalog::readCachedError (const juce::File& bundle)
{
    const auto document = readValidCacheDocument (bundle);
    return document != nullptr ? document->getStringAttribute ("error") : juce::String();
}

std::vector<juce::PluginDescription> Catalog::loadEffects (const juce::XmlElement& document)
{
    std::vector<juce::PluginDescription> effects;

    for (const auto* child : document.getChildIterator())
    {
        juce::PluginDescription description;

        if (description.loadFromXml (*child) && ! description.isInstrument)
            effects.push_back (description);
    }

    return effects;
}

bool Catalog::writeCache (const juce::File& bundle, const juce::String& bundleStamp, const juce::String& error,
                          const std::vector<juce::PluginDescription>& descriptions,
                          const juce::OwnedArray<juce::XmlElement>& extraElements)
{
    juce::XmlElement root (kCacheRootTag);
    root.setAttribute ("schema", cacheSchema);
    root.setAttribute ("path", bundle.getFullPathName());
    root.setAttribute ("stamp", bundleStamp);
    root.setAttribute ("error", error);

    for (const auto& description : descriptions)
        root.addChildElement (description.createXml().release());

    for (const auto* element : extraElements)
        root.addChildElement (new juce::XmlElement (*element));

    return writeCacheDocument (bundle, root);
}

bool Catalog::writeCacheDocument (const juce::File& bundle, const juce::XmlElement& document)
{
    // Through a temporary file that replaces the cache only once complete, so readers see the
    // old file or the new one, never a part (the framework's writer takes a write cut short by
    // a full disk for a complete one).
    return orbantis::audio_doctor::writeTextWithCrlf (cacheFile (bundle), document.toString().toStdString());
}
} // namespace kestrin::plugins
