/*
 * Loads one effect out of a plug-in bundle, keeps a live instance of it and moves its state in and
 * out. A load runs in a fixed order: get the bundle's descriptions from the cache or a child scan,
 * pick the one matching effect, try it in a child if the host asks for that, register an LV2
 * bundle with the format, build the instance and compare its identity with the chosen entry. The
 * host's members are filled after the last check, so a failed load leaves the host cleared. VST3
 * instances are dropped through a process-wide queue that posted messages empty.
 */
#include "audio_doctor/plugins/AudioDoctorPluginHost.h"

#include "audio_doctor/plugins/Catalog.h"
#include "audio_doctor/plugins/PluginHostFormats.h"
#include "platform/Lv2WorldGate.h"
#include "platform/StaleProcessFolders.h"

#include <map>

namespace orbantis::audio_doctor
{
namespace
{
const char* const kStateEmptyError = "Plugin state is empty.";
const char* const kNoInstanceError = "No plugin instance available.";

// VST3 instances handed to disposeInstance, each destroyed by its own message. It is made
// when the first VST3 instance has been made, so after the framework's VST3 module cache, and
// is therefore deleted at shutdown (with the instances it still holds) before the modules
// are unloaded.
class PendingInstanceDisposals final : public juce::DeletedAtShutdown
{
public:
    // Resets the singleton pointer, so a disposal message that arrives after shutdown deletion
    // finds null instead of a dangling object.
    ~PendingInstanceDisposals() override { clearSingletonInstance(); }

    // Takes ownership and returns the ticket that destroy needs. Ids count up from 1 and the id is
    // read back under the same lock, so two callers cannot receive the same one.
    int add (std::unique_ptr<juce::AudioPluginInstance> instance)
    {
        const juce::ScopedLock lock (mutex);
        pending.emplace (++lastId, std::move (instance));
        return lastId;
    }

    void destroy (int id)
    {
        // Declared outside the locked scope on purpose: the instance is destroyed when the
        // function returns, after the mutex is released, so plug-in teardown code never runs while
        // the lock is held.
        std::unique_ptr<juce::AudioPluginInstance> instance;
        {
            const juce::ScopedLock lock (mutex);
            const auto found = pending.find (id);

            // An id that is no longer in the map has nothing left to destroy, so a repeated call
            // is harmless.
            if (found == pending.end())
                return;

            instance = std::move (found->second);
            pending.erase (found);
        }
    }

    // The true argument forbids recreation: once the queue has been deleted at shutdown,
    // getInstance gives null rather than a new queue that nobody would delete.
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
    // The call is made for its side effect of creating the queue. disposeInstance never creates
    // it, so without this step VST3 instances would be destroyed on the spot.
    if (isVst3 (instance))
        PendingInstanceDisposals::getInstance();
}

void PluginHost::disposeInstance (std::unique_ptr<juce::AudioPluginInstance> instance)
{
    // The parameter owns the instance, so returning here destroys it immediately; the same holds
    // for the next early return.
    if (instance == nullptr || ! isVst3 (*instance))
        return;

    auto* disposals = PendingInstanceDisposals::getInstanceWithoutCreating();

    if (disposals == nullptr || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return;

    // The queue keeps ownership and the message carries just the id. If the message is never
    // delivered, the instance still belongs to the queue, which deletes it at shutdown.
    const auto id = disposals->add (std::move (instance));
    const auto posted = juce::MessageManager::callAsync ([id]
                                                         {
                                                             // Looks the queue up again instead of capturing the
                                                             // pointer, because shutdown may have deleted it
                                                             // between posting and delivery.
                                                             if (auto* live = PendingInstanceDisposals::getInstanceWithoutCreating())
                                                                 live->destroy (id);
                                                         });

    // No message will come for this id, so the instance is destroyed now rather than held until
    // shutdown.
    if (! posted)
        disposals->destroy (id);
}

// This works out the folder's path without creating it; the directory appears on disk when
// makeLv2BundleKnown adds the first bundle.
PluginHost::Formats::SharedLv2::SharedLv2()
    : linkFolders (juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile (orbantis::platform::makeProcessFolderName (PluginHost::kLv2LinkFolderPrefix)))
{
}

PluginHost::Formats::SharedLv2::~SharedLv2()
{
    // Symbolic links are removed as links and not followed, so the plug-in bundles they point to
    // stay untouched.
    linkFolders.deleteRecursively();
}

PluginHost::Formats::SharedLv2& PluginHost::Formats::SharedLv2::get()
{
    // Built on the first call and shared by every caller in the process, so the set of known
    // bundles and the link folder outlive any single host.
    static SharedLv2 shared;
    return shared;
}

bool PluginHost::Formats::makeLv2BundleKnown (const juce::File& bundle, juce::String& error)
{
    // The scan looked at the bundle as it was then; nothing the world opens may be a FIFO or
    // a device now either.
    if (error = kestrin::plugins::Catalog::findSpecialFileError (bundle); error.isNotEmpty())
        return false;

    // The insert doubles as the test: second is false when this path was registered earlier, and
    // then the format is not asked to search again.
    if (! lv2->knownBundles.insert (bundle.getFullPathName()).second)
        return true;

    platform::Lv2WorldGate::admit (bundle);
    // The set has just grown by this bundle, so its size is a number no earlier bundle got: the
    // first uses folder 1, the second folder 2.
    const auto folder = lv2->linkFolders.getChildFile (juce::String ((int) lv2->knownBundles.size()));

    // The search path is the bundle's own sub-folder with a single link in it, so the format looks
    // at this bundle and not at its neighbours in the real plug-in directory.
    if (folder.createDirectory() && bundle.createSymbolicLink (folder.getChildFile (bundle.getFileName()), true))
        lv2->format.searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false);

    return true;
}

PluginHost::PluginHost()
    : formats (std::make_unique<Formats>())
{
}

PluginHost::~PluginHost()
{
    // Sends a live VST3 instance through disposeInstance; leaving it to the member's destructor
    // would delete it at once.
    clearPlugin();
}

juce::AudioPluginFormat* PluginHost::findFormatFor (const juce::PluginDescription& description) const
{
    // Both tests must hold: the format's name must match the description, and the format must
    // accept the file or identifier. Null means that no registered format does both.
    for (auto* format : formats->inOrder())
        if (format->getName() == description.pluginFormatName
            && format->fileMightContainThisPluginType (description.fileOrIdentifier))
            return format;

    return nullptr;
}

bool PluginHost::loadPluginFromFile (const juce::File& bundle, juce::String& error,
                                     const HostBusConfiguration* busRequest, const juce::String& identifier)
{
    // Clearing comes before any check, so every early return below leaves an empty host and not
    // the previous plug-in.
    clearPlugin();

    if (bundle.getFullPathName().isEmpty() || ! bundle.isDirectory())
    {
        error = kPackageMissingError;
        return false;
    }

    std::vector<juce::PluginDescription> descriptions;

    if (! findBundleDescriptions (bundle, descriptions, error, {}))
        return false;

    // The pointer refers to an element of descriptions, so that vector must stay alive and
    // unchanged until the last use of candidate.
    const auto* candidate = pickCandidate (descriptions, identifier, error);

    if (candidate == nullptr)
        return false;

    // A plug-in that has not yet shown that it loads and runs is first tried in a child, where
    // a crash or a hang ends only that child.
    if (trialRunBeforeLoading && ! passesTrialRun (bundle, *candidate, error, {}))
        return false;

    // The framework's LV2 format only knows the bundles it has been given.
    if (candidate->pluginFormatName == juce::LV2PluginFormat::getFormatName()
        && ! formats->makeLv2BundleKnown (bundle, error))
        return false;

    auto instance = createPreparedInstance (*candidate, kEditableSampleRate, kEditableBlockSize, error, nullptr,
                                            false, nullptr, nullptr, busRequest);

    if (instance == nullptr)
    {
        // Keeps a more specific reason from the build and falls back to the general text when
        // there is none.
        if (error.isEmpty())
            error = kInstanceCreationFailedError;

        return false;
    }

    // Asks the built instance what it is. Unique id, format and file must all equal the chosen
    // entry, since a bundle may have changed after its descriptions were cached.
    juce::PluginDescription actual;
    instance->fillInPluginDescription (actual);

    if (actual.uniqueId != candidate->uniqueId || actual.pluginFormatName != candidate->pluginFormatName
        || actual.fileOrIdentifier != candidate->fileOrIdentifier)
    {
        // The instance was already prepared, so its resources are released before it is handed
        // over for disposal.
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
                         ? kestrin::plugins::Catalog::readPortUnits (bundle, actual.fileOrIdentifier)
                         : kestrin::plugins::Lv2BundleReader::PortUnits();
    // Must precede refreshChangedParameterSnapshot, which reads the parameters from the editable
    // instance.
    editableInstance = std::move (instance);
    busConfiguration = busRequest != nullptr ? *busRequest : HostBusConfiguration {};
    savedState.reset();
    refreshChangedParameterSnapshot();
    pluginLoaded = true;
    error.clear();
    return true;
}

// Instruments are skipped before matching, so they never count towards ambiguity. For an
// instrument and effects A and B, an empty identifier fails at B with kMultipleEffectsError, while
// A's identifier returns A. The result points into the caller's vector.
const juce::PluginDescription* PluginHost::pickCandidate (const std::vector<juce::PluginDescription>& descriptions,
                                                          const juce::String& identifier, juce::String& error)
{
    error.clear();
    const juce::PluginDescription* candidate = nullptr;

    for (const auto& description : descriptions)
    {
        if (description.isInstrument)
            continue;

        if (identifier.isNotEmpty() && description.createIdentifierString() != identifier
            && description.fileOrIdentifier != identifier)
            continue;

        // A second match is refused even when an identifier was given, for example when two
        // entries share one fileOrIdentifier.
        if (candidate != nullptr)
        {
            error = kMultipleEffectsError;
            return nullptr;
        }

        candidate = &description;
    }

    if (candidate == nullptr)
        error = identifier.isEmpty() ? kNoEffectError : kIdentityMissingError;

    return candidate;
}

bool PluginHost::needsIsolatedRunsBeforeLoading (const juce::File& bundle, const juce::String& identifier,
                                                 juce::String* pluginName, const juce::String& knownName)
{
    using kestrin::plugins::Catalog;

    // A provisional name, set before the early returns so the caller has something to show; the
    // cached description replaces it once a candidate is found.
    if (pluginName != nullptr)
        *pluginName = knownName.isNotEmpty() ? knownName : bundle.getFileName();

    if (bundle.getFullPathName().isEmpty() || ! bundle.isDirectory())
        return false;

    bool cacheValid = false;
    const auto descriptions = Catalog::readCache (bundle, &cacheValid);

    // Not yet inspected: the scanner child reads it first.
    if (! cacheValid)
        return bundle.hasFileExtension (".lv2") || bundle.hasFileExtension (".vst3");

    // The refusal text is dropped here: a load would stop at the same pick without starting a
    // child, so the answer is false, and the load itself reports the reason.
    juce::String error;
    const auto* candidate = pickCandidate (descriptions, identifier, error);

    if (candidate == nullptr)
        return false;

    if (pluginName != nullptr)
        *pluginName = describe (*candidate);

    // A recorded pass or crash both give false, because either verdict settles the load without
    // another child.
    return Catalog::readTrialVerdict (bundle, candidate->createIdentifierString()) == Catalog::TrialVerdict::none;
}

bool PluginHost::runIsolatedRunsBeforeLoading (const juce::File& bundle, const juce::String& identifier,
                                               juce::String& error, const std::function<bool()>& shouldCancel)
{
    error.clear();

    if (bundle.getFullPathName().isEmpty() || ! bundle.isDirectory())
    {
        error = kPackageMissingError;
        return false;
    }

    std::vector<juce::PluginDescription> descriptions;

    if (! findBundleDescriptions (bundle, descriptions, error, shouldCancel))
        return false;

    // Same selection as in loadPluginFromFile, so the trial covers the effect a later load with
    // this identifier would pick. A failed pick has already set error, and the trial is then
    // skipped.
    const auto* candidate = pickCandidate (descriptions, identifier, error);
    return candidate != nullptr && passesTrialRun (bundle, *candidate, error, shouldCancel);
}

bool PluginHost::findBundleDescriptions (const juce::File& bundle, std::vector<juce::PluginDescription>& descriptions,
                                         juce::String& error, const std::function<bool()>& shouldCancel)
{
    // A valid cache entry is used as it is, even when it lists nothing; when it records why
    // (a crash of the scanner, a special file), that reason is the load's error, so that a
    // bundle the catalogue refused says why at every load.
    using kestrin::plugins::Catalog;
    bool cacheValid = false;
    descriptions = Catalog::readCache (bundle, &cacheValid);

    if (cacheValid)
    {
        // An empty list with the plain noUsableMetadataError is not a failure here: it falls
        // through to true, and pickCandidate then reports that there is no effect or that the
        // identity is missing.
        if (descriptions.empty())
        {
            if (const auto cachedError = Catalog::readCachedError (bundle);
                cachedError.isNotEmpty() && cachedError != Catalog::noUsableMetadataError)
            {
                error = cachedError;
                return false;
            }
        }

        return true;
    }

    // Everything else is read by the scanner child: nothing of a bundle's metadata is parsed
    // in this process before the child has read it without failing. The loader never cancels:
    // an uncached bundle may block it for the scan's time limit.
    return Catalog::inspectBundle (bundle, descriptions, error, shouldCancel != nullptr ? shouldCancel : [] { return false; });
}

// A stored verdict is used first, and a child runs when there is none. A crash, stored or fresh,
// is reworded by makeTrialRefusal with the plug-in's name and cause.
bool PluginHost::passesTrialRun (const juce::File& bundle, const juce::PluginDescription& candidate, juce::String& error,
                                 const std::function<bool()>& shouldCancel)
{
    using kestrin::plugins::Catalog;
    const auto identity = candidate.createIdentifierString();
    juce::String cause;
    auto verdict = Catalog::readTrialVerdict (bundle, identity, &cause);

    if (verdict == Catalog::TrialVerdict::none)
    {
        verdict = Catalog::runTrial (bundle, identity, error, shouldCancel);
        // For a fresh run the cause is what runTrial wrote to error; for a stored verdict it came
        // from readTrialVerdict. Both then share the refusal below.
        cause = error;
    }

    if (verdict == Catalog::TrialVerdict::crashed)
        error = Catalog::makeTrialRefusal (candidate.name, cause);

    // A run that ended without a verdict also gives false, and error keeps runTrial's own text.
    return verdict == Catalog::TrialVerdict::passed;
}

void PluginHost::clearPlugin()
{
    if (editableInstance != nullptr)
    {
        // Resources are released while the host still owns the instance; the move then leaves
        // editableInstance null, so calling clearPlugin twice is harmless.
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

    return describe (loadedDescription);
}

juce::String PluginHost::describe (const juce::PluginDescription& description)
{
    return description.name + " (" + description.pluginFormatName + ")";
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
        // Uses the description, saved state and bus request kept from the load, so the new
        // instance continues where the old one stopped. An empty saved state or an unrequested bus
        // layout is passed as null, which selects the defaults.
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

    // Without a live instance this block is skipped and the caller receives the last saved state,
    // possibly empty.
    if (editableInstance != nullptr)
    {
        // What the editor shows now, its own UI's last writes included.
        savedState.reset();
        // The order matters: pending writes are committed first, so that both the parameter
        // snapshot and the state read after it include them.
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

    // When the instance is absent this rebuilds it with the previous saved state, so the new state
    // is applied on top of that one.
    if (! ensureEditableInstance (error))
        return false;

    if (editableInstance == nullptr)
    {
        error = kNoInstanceError;
        return false;
    }

    // A plug-in says nothing when it cannot read a state. The framework's VST3 host reads only
    // its own wrapping of the component's state; any other state that was taken either changed
    // the plug-in's state or was its state already.
    const auto isVst3 = editableInstance->getPluginDescription().pluginFormatName == "VST3";

    // Checked before the plug-in is touched, so a refused block leaves the instance and savedState
    // as they were.
    if (isVst3 && juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()) == nullptr)
    {
        error = kStateNotTakenError;
        return false;
    }

    // Stays empty for VST3, which the wrapping test above has covered; other formats are judged by
    // comparing their state before and after.
    juce::MemoryBlock before;

    if (! isVst3)
        editableInstance->getStateInformation (before);

    editableInstance->setStateInformation (state.getData(), (int) state.getSize());

    if (! isVst3)
    {
        juce::MemoryBlock after;
        editableInstance->getStateInformation (after);

        // With before A and state B, an after of A means that nothing was taken. If state is A as
        // well, the unchanged result is accepted, and so is any after that differs from before,
        // even if it is not byte for byte B.
        if (after == before && after != state)
        {
            error = kStateNotTakenError;
            return false;
        }
    }

    // Keeps the caller's exact bytes, not the plug-in's re-encoded version; a later rebuild of the
    // editable instance starts from them.
    savedState = state;
    refreshChangedParameterSnapshot();
    error.clear();
    return true;
}
} // namespace orbantis::audio_doctor
