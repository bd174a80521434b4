#include "audio_doctor/plugins/AudioDoctorPluginHost.h"

#include "audio_doctor/plugins/Catalog.h"
#include "audio_doctor/plugins/Lv2BundleReader.h"
#include "audio_doctor/plugins/PluginHostFormats.h"
#include "platform/StaleProcessFolders.h"

#include <map>

namespace orbantis::audio_doctor
{
namespace
{
const char* const kPackageMissingError = "The plug-in package is missing.";
const char* const kMultipleEffectsError =
    "This package contains multiple effects. Select the specific plug-in in the manufacturer menu.";
const char* const kNoEffectError = "No audio effect found in this package.";
const char* const kIdentityMissingError = "The selected plug-in identity is missing or changed. Rescan the catalogue.";
const char* const kStateEmptyError = "Plugin state is empty.";
const char* const kNoInstanceError = "No plugin instance available.";

// VST3 instances handed to disposeInstance, each destroyed by its own message. It is made
// when the first VST3 instance has been made, so after the framework's VST3 module cache, and
// is therefore deleted at shutdown (with the instances it still holds) before the modules
// are unloaded.
class PendingInstanceDisposals final : public juce::DeletedAtShutdown
{
public:
    ~PendingInstanceDisposals() override { clearSingletonInstance(); }

    int add (std::unique_ptr<juce::AudioPluginInstance> instance)
    {
        const juce::ScopedLock lock (mutex);
        pending.emplace (++lastId, std::move (instance));
        return lastId;
    }

    void destroy (int id)
    {
        std::unique_ptr<juce::AudioPluginInstance> instance;
        {
            const juce::ScopedLock lock (mutex);
            const auto found = pending.find (id);

            if (found == pending.end())
                return;

            instance = std::move (found->second);
            pending.erase (found);
        }
    }

    JUCE_DECLARE_SINGLETON (PendingInstanceDisposals, true)

private:
    juce::CriticalSection mutex;
    std::map<int, std::unique_ptr<juce::AudioPluginInstance>> pending;
    int lastId = 0;
};

JUCE_IMPLEMENT_SINGLETON (PendingInstanceDisposals)

bool isVst3 (const juce::AudioPluginInstance& instance)
{
    return instance.getPluginDescription().pluginFormatName == juce::VST3PluginFormat::getFormatName();
}
} // namespace

void PluginHost::noteInstanceCreated (const juce::AudioPluginInstance& instance)
{
    if (isVst3 (instance))
        PendingInstanceDisposals::getInstance();
}

void PluginHost::disposeInstance (std::unique_ptr<juce::AudioPluginInstance> instance)
{
    if (instance == nullptr || ! isVst3 (*instance))
        return;

    auto* disposals = PendingInstanceDisposals::getInstanceWithoutCreating();

    if (disposals == nullptr || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    const auto id = disposals->add (std::move (instance));
    const auto posted = juce::MessageManager::callAsync ([id]
                                                         {
                                                             if (auto* live = PendingInstanceDisposals::getInstanceWithoutCreating())
                                                                 live->destroy (id);
                                                         });

    if (! posted)
        disposals->destroy (id);
}

PluginHost::Formats::SharedLv2::SharedLv2()
    : linkFolders (juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (orbantis::platform::makeProcessFolderName (PluginHost::kLv2LinkFolderPrefix)))
{
}

PluginHost::Formats::SharedLv2::~SharedLv2()
{
    linkFolders.deleteRecursively();
}

PluginHost::Formats::SharedLv2& PluginHost::Formats::SharedLv2::get()
{
    static SharedLv2 shared;
    return shared;
}

std::vector<juce::PluginDescription> PluginHost::Formats::describeLv2Bundle (const juce::File& bundle,
                                                                             const juce::String& identifier,
                                                                             bool& declaresPlugins)
{
    std::vector<juce::PluginDescription> descriptions;
    auto uris = kestrin::plugins::Lv2BundleReader::declaredPluginUris (bundle);
    declaresPlugins = ! uris.isEmpty();

    if (uris.isEmpty())
        return descriptions;

    makeLv2BundleKnown (bundle);
    const auto shared = uris.size() > 1;

    if (uris.contains (identifier))
        uris = juce::StringArray (identifier);

    for (const auto& uri : uris)
    {
        juce::OwnedArray<juce::PluginDescription> found;
        lv2->format.findAllTypesForFile (found, uri);

        for (auto* description : found)
        {
            description->hasSharedContainer = shared;
            descriptions.push_back (*description);
        }
    }

    return descriptions;
}

void PluginHost::Formats::makeLv2BundleKnown (const juce::File& bundle)
{
    if (! lv2->knownBundles.insert (bundle.getFullPathName()).second)
        return;

    const auto defaults = lv2->format.getDefaultLocationsToSearch();

    for (int i = 0; i < defaults.getNumPaths(); ++i)
        if (bundle.getParentDirectory() == defaults[i])
            return;

    const auto folder = lv2->linkFolders.getChildFile (juce::String ((int) lv2->knownBundles.size()));

    if (folder.createDirectory() && bundle.createSymbolicLink (folder.getChildFile (bundle.getFileName()), true))
        lv2->format.searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false);
}

PluginHost::PluginHost()
    : formats (std::make_unique<Formats>())
{
}

PluginHost::~PluginHost()
{
    clearPlugin();
}

juce::AudioPluginFormat* PluginHost::findFormatFor (const juce::PluginDescription& description) const
{
    for (auto* format : formats->inOrder())
        if (format->getName() == description.pluginFormatName
            && format->fileMightContainThisPluginType (description.fileOrIdentifier))
            return format;

    return nullptr;
}

bool PluginHost::loadPluginFromFile (const juce::File& bundle, juce::String& error,
                                     const HostBusConfiguration* busRequest, const juce::String& identifier)
{
    clearPlugin();

    if (bundle.getFullPathName().isEmpty() || ! bundle.isDirectory())
    {
        error = kPackageMissingError;
        return false;
    }

    std::vector<juce::PluginDescription> descriptions;

    if (! findBundleDescriptions (bundle, identifier, descriptions, error))
        return false;

    error.clear();
    const juce::PluginDescription* candidate = nullptr;

    for (const auto& description : descriptions)
    {
        if (description.isInstrument)
            continue;

        if (identifier.isNotEmpty() && description.createIdentifierString() != identifier
            && description.fileOrIdentifier != identifier)
            continue;

        if (candidate != nullptr)
        {
            error = kMultipleEffectsError;
            return false;
        }

        candidate = &description;
    }

    if (candidate == nullptr)
    {
        error = identifier.isEmpty() ? kNoEffectError : kIdentityMissingError;
        return false;
    }

    // The framework's LV2 format only knows the bundles of the folders it has loaded.
    if (candidate->pluginFormatName == juce::LV2PluginFormat::getFormatName())
        formats->makeLv2BundleKnown (bundle);

    auto instance = createPreparedInstance (*candidate, kEditableSampleRate, kEditableBlockSize, error, nullptr,
                                            false, nullptr, nullptr, busRequest);

    if (instance == nullptr)
    {
        if (error.isEmpty())
            error = kInstanceCreationFailedError;

        return false;
    }

    juce::PluginDescription actual;
    instance->fillInPluginDescription (actual);

    if (actual.uniqueId != candidate->uniqueId || actual.pluginFormatName != candidate->pluginFormatName
        || actual.fileOrIdentifier != candidate->fileOrIdentifier)
    {
        instance->releaseResources();
        disposeInstance (std::move (instance));
        error = "Loaded plug-in identity does not match the selected catalogue entry. Expected "
              + candidate->createIdentifierString() + " [" + candidate->fileOrIdentifier + "]; actual "
              + actual.createIdentifierString() + " [" + actual.fileOrIdentifier + "]";
        return false;
    }

    loadedDescription = actual;
    loadedBundlePath = bundle.getFullPathName();
    parameterUnits = bundle.hasFileExtension ("lv2")
                         ? kestrin::plugins::Lv2BundleReader::readControlPortUnits (bundle, actual.fileOrIdentifier)
                         : std::map<juce::String, juce::String>();
    editableInstance = std::move (instance);
    busConfiguration = busRequest != nullptr ? *busRequest : HostBusConfiguration {};
    savedState.reset();
    refreshChangedParameterSnapshot();
    pluginLoaded = true;
    error.clear();
    return true;
}

bool PluginHost::findBundleDescriptions (const juce::File& bundle, const juce::String& identifier,
                                         std::vector<juce::PluginDescription>& descriptions, juce::String& error)
{
    // A valid cache entry is used as it is, even when it lists nothing.
    bool cacheValid = false;
    descriptions = kestrin::plugins::Catalog::readCache (bundle, &cacheValid);

    if (cacheValid)
        return true;

    // The declared plug-ins' data is read once, here: what fails here would fail the scanner
    // child the same way.
    if (bool declaresPlugins = false; bundle.hasFileExtension ("lv2"))
    {
        descriptions = formats->describeLv2Bundle (bundle, identifier, declaresPlugins);

        if (! descriptions.empty())
            return true;

        if (declaresPlugins)
        {
            error = kestrin::plugins::Catalog::noUsableMetadataError;
            return false;
        }
    }

    // Bundles that declare nothing themselves (generated manifests) and VST3 bundles are read by
    // the scanner child. The loader never cancels: an uncached bundle may block it for the
    // scan's time limit.
    return kestrin::plugins::Catalog::inspectBundle (bundle, descriptions, error, [] { return false; });
}

void PluginHost::clearPlugin()
{
    if (editableInstance != nullptr)
    {
        editableInstance->releaseResources();
        disposeInstance (std::move (editableInstance));
    }

    loadedDescription = juce::PluginDescription();
    loadedBundlePath.clear();
    parameterUnits.clear();
    savedState.reset();
    changedParameterRows.clear();
    busConfiguration = HostBusConfiguration {};
    pluginLoaded = false;
}

juce::String PluginHost::getCurrentPluginName() const
{
    if (! pluginLoaded)
        return "No plugin loaded";

    return loadedDescription.name + " (" + loadedDescription.pluginFormatName + ")";
}

bool PluginHost::ensureEditableInstance (juce::String& error)
{
    if (! pluginLoaded)
    {
        error = kNoPluginLoadedError;
        return false;
    }

    if (editableInstance == nullptr)
    {
        auto instance = createPreparedInstance (loadedDescription, kEditableSampleRate, kEditableBlockSize, error,
                                                savedState.isEmpty() ? nullptr : &savedState, false, nullptr,
                                                nullptr, busConfiguration.requested ? &busConfiguration : nullptr);

        if (instance == nullptr)
        {
            if (error.isEmpty())
                error = kInstanceCreationFailedError;

            return false;
        }

        editableInstance = std::move (instance);
    }

    error.clear();
    return true;
}

bool PluginHost::captureCurrentState (juce::MemoryBlock& out, juce::String& error)
{
    out.reset();

    if (! pluginLoaded)
    {
        error = kNoPluginLoadedError;
        return false;
    }

    if (editableInstance != nullptr)
    {
        // What the editor shows now, its own UI's last writes included.
        savedState.reset();
        commitParameterWrites (*editableInstance);
        refreshChangedParameterSnapshot();
        editableInstance->getStateInformation (savedState);
    }

    out = savedState;
    error.clear();
    return true;
}

bool PluginHost::applyState (const juce::MemoryBlock& state, juce::String& error)
{
    if (state.isEmpty())
    {
        error = kStateEmptyError;
        return false;
    }

    if (! ensureEditableInstance (error))
        return false;

    if (editableInstance == nullptr)
    {
        error = kNoInstanceError;
        return false;
    }

    savedState = state;
    editableInstance->setStateInformation (savedState.getData(), (int) savedState.getSize());
    refreshChangedParameterSnapshot();
    error.clear();
    return true;
}
} // namespace orbantis::audio_doctor
