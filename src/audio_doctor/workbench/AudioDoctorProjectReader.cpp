// Opening a project package. A package is outside input: its document is read through the
// bounded JSON reader and checked, and every audio entry, which must lie inside the package,
// is decoded before anything in the workbench changes, on a worker under a progress window so
// that a long file keeps the windows painting. The user is then asked about plug-ins
// that are missing and about plug-in code from outside the plug-in folders; only after the
// answers is the workbench reset and given the project's state, so a failed or cancelled open
// leaves the work that was open exactly as it was.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/engine/BoundedJson.h"
#include "audio_doctor/engine/FiniteValues.h"
#include "audio_doctor/engine/NonFiniteSamples.h"
#include "audio_doctor/engine/MemoryBlockText.h"
#include "audio_doctor/plugins/Catalog.h"
#include "platform/DesktopDisplay.h"
#include "platform/FreedMemory.h"
#include "platform/RegularFileRead.h"
#include "platform/TransientWindow.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace
{
using Content = AudioDoctorContent;

const std::array<juce::Identifier, Content::kPluginSlotCount> kProjectPluginKeys { "pluginA", "pluginB", "pluginC" };
constexpr int kParameterNameLength = 120;
constexpr juce::int64 kMaxProjectManifestBytes = juce::int64 { 64 } << 20;
constexpr int kViewCount = 8;
constexpr int kLayerFitFigureCount = 5;
constexpr const char* kOpenCancelledText = "Open project cancelled.";

using ProjectAssets = std::array<std::unique_ptr<Content::Asset>, Content::kSourceSlotCount>;
using RenderRoutes = std::array<std::array<bool, 3>, Content::kPluginSlotCount>;

// The file with ".", ".." and every symbolic link resolved; the empty file when it does not exist.
juce::File resolvedFile (const juce::File& file)
{
    if (file == juce::File())
        return {};

    char* resolved = ::realpath (file.getFullPathName().toRawUTF8(), nullptr);

    if (resolved == nullptr)
        return {};

    const juce::File result { juce::String (juce::CharPointer_UTF8 (resolved)) };
    std::free (resolved);
    return result;
}

// An existing file whose resolved location lies inside the resolved folder.
bool isFileInsideFolder (const juce::File& file, const juce::File& folder)
{
    const auto resolved = resolvedFile (file);
    const auto resolvedFolder = resolvedFile (folder);
    return resolved.existsAsFile() && resolvedFolder != juce::File() && resolved.isAChildOf (resolvedFolder);
}

// Plug-in code may load without asking only from a bundle of the standard plug-in folders,
// the bundles the catalogue lists; the location is compared resolved.
bool isInsidePluginFolders (const juce::File& resolvedLocation)
{
    for (const auto& bundle : kestrin::plugins::Catalog::bundles())
        if (resolvedFile (bundle) == resolvedLocation)
            return true;

    return false;
}

juce::String pluginSlotsText (int count)
{
    return count == 1 ? "plugin slot" : "plugin slots";
}

// The view id, the layer-fit figure id (0: left as it is) and the 2.5D default of a view
// token, found by asking the export names which state writes it: a figure is set only when
// the token names exactly one, and 2.5D defaults on only when the token needs it.
struct ViewTokenMatch
{
    int viewId = 1;
    int figureId = 0;
    bool projection = false;
};

ViewTokenMatch matchViewToken (const juce::String& view)
{
    const auto token = view.trim().toLowerCase();

    for (int viewId = 2; viewId <= kViewCount; ++viewId)
    {
        juce::Array<int> figures;
        bool matchesFlat = false, matches = false;

        for (int figureId = 1; figureId <= kLayerFitFigureCount; ++figureId)
        {
            for (const auto projection : { false, true })
            {
                const auto name = Content::viewExportNameFor (viewId, projection, Content::layerFitFigureTokenForId (figureId));

                if (name.toLowerCase() != token)
                    continue;

                matches = true;
                matchesFlat = matchesFlat || ! projection;
                figures.addIfNotAlreadyThere (figureId);
            }
        }

        if (matches)
            return { viewId, figures.size() == 1 ? figures.getFirst() : 0, ! matchesFlat };
    }

    return {};
}

// The camera a project's text names: compared as a word with the cameras' own tokens
// ("Side High" and "side-high" name side_high); diagonal for any other text.
Content::TerrainCamera cameraForText (const juce::String& text)
{
    const auto word = text.trim().toLowerCase().replaceCharacters (" -", "__");

    for (int camera = orbantis::audio_doctor::frontHighCamera; camera <= orbantis::audio_doctor::sideHighCamera; ++camera)
        if (word == orbantis::audio_doctor::getTerrainCameraToken ((Content::TerrainCamera) camera))
            return (Content::TerrainCamera) camera;

    return orbantis::audio_doctor::diagonalCamera;
}

juce::var projectValue (const juce::var& object, const juce::Identifier& key)
{
    if (auto* dynamicObject = object.getDynamicObject())
        return dynamicObject->getProperty (key);

    return {};
}

// A JSON object (the framework counts arrays as objects too).
bool isProjectObject (const juce::var& value)
{
    return value.getDynamicObject() != nullptr;
}

bool isAbsent (const juce::var& value)
{
    return value.isVoid() || value.isUndefined();
}

// A path text of a project: absolute when it begins with "~" or "/", else below the folder.
juce::File projectPath (const juce::String& text, const juce::File& folder)
{
    if (text.startsWith ("~") || text.startsWith ("/"))
        return juce::File (text);

    return folder.getChildFile (text);
}

// Each plug-in's dry inputs as a project's routing names them; DRY A for a plug-in whose
// route names none.
RenderRoutes readProjectRoutes (const juce::var& routing)
{
    RenderRoutes routes;

    for (auto& row : routes)
        row = { true, false, false };

    if (const auto* entries = projectValue (routing, "routes").getArray())
    {
        for (const auto& route : *entries)
        {
            const auto letter = Content::projectString (route, "pluginSlot", {}).trim().toUpperCase();
            auto& row = routes[(size_t) (letter == "B"   ? Content::pluginB
                                         : letter == "C" ? Content::pluginC
                                                         : Content::pluginA)];
            row = {};

            if (const auto* inputs = projectValue (route, "inputs").getArray())
            {
                for (const auto& input : *inputs)
                {
                    auto slot = Content::wetA;

                    if (Content::sourceSlotFromId (input.toString(), slot) && slot <= Content::dryC)
                        row[(size_t) slot] = true;
                }
            }

            if (std::none_of (row.begin(), row.end(), [] (bool routed) { return routed; }))
                row[Content::dryA] = true;
        }
    }

    return routes;
}

// The text a worker posts for the progress window, read by the message thread.
class WorkProgress
{
public:
    void setText (const juce::String& newText)
    {
        const std::scoped_lock lock (mutex);
        text = newText;
    }

    juce::String getText() const
    {
        const std::scoped_lock lock (mutex);
        return text;
    }

private:
    mutable std::mutex mutex;
    juce::String text;
};

// Runs work on a worker thread and returns when it is done. With a display, once the work
// has taken longer than a glance, the message thread meanwhile runs a modal loop under a
// window with a busy bar and the worker's latest text: the windows keep painting, and the
// modal window takes all input, so nothing else starts until the work is done. The work
// shares nothing with the message thread but the progress; the worker is always joined, never
// killed (there is no cancel).
void runWithProgressWindow (juce::Component& owner, const juce::String& title,
                            const std::function<void (WorkProgress&)>& work)
{
    WorkProgress progress;

    if (! juce::MessageManager::existsAndIsCurrentThread() || ! orbantis::platform::DesktopDisplay::isAvailable())
    {
        work (progress);
        return;
    }

    constexpr int quietMilliseconds = 150;
    constexpr int dispatchMilliseconds = 20;
    juce::WaitableEvent finished (true);
    std::exception_ptr failure;

    // What the work throws reaches the caller as it would without the worker.
    std::jthread worker ([&work, &progress, &finished, &failure]
                         {
                             try
                             {
                                 work (progress);
                             }
                             catch (...)
                             {
                                 failure = std::current_exception();
                             }

                             finished.signal();
                         });

    if (! finished.wait (quietMilliseconds))
    {
        double busy = -1.0;
        juce::AlertWindow window (title, progress.getText(), juce::MessageBoxIconType::NoIcon, &owner);
        window.addProgressBarComponent (busy);
        window.setEscapeKeyCancels (false);
        window.enterModalState (true);
        orbantis::platform::TransientWindow::keepInFrontOf (window, owner);

        while (! finished.wait (0))
        {
            // A quit stops the dispatching: then only the worker is waited for.
            if (! juce::MessageManager::getInstance()->runDispatchLoopUntil (dispatchMilliseconds))
                finished.wait (-1);
            else
                window.setMessage (progress.getText());
        }

        if (window.isCurrentlyModal (false))
            window.exitModalState (0);
    }

    worker.join();

    if (failure != nullptr)
        std::rethrow_exception (failure);
}

// Reads and analyses every audio entry of a package, which must lie inside it, in the
// entries' order; false with the first failure's text. A file's NaN or infinite samples are
// taken as silence, and notes says so. Touches nothing but its arguments.
bool readProjectAudioEntries (const juce::Array<juce::var>& entries, const juce::File& packageFolder,
                              ProjectAssets& assets, juce::StringArray& notes, juce::String& error, WorkProgress& progress)
{
    for (const auto& entry : entries)
    {
        auto slot = Content::dryA;

        if (! Content::sourceSlotFromId (Content::projectString (entry, "slot", Content::projectString (entry, "label", {})),
                                         slot))
            continue;

        // Audio is read only from inside the package: a path that leaves it counts as missing.
        juce::File file, refused;

        for (const auto& candidate : { Content::projectString (entry, "relativePath", {}),
                                       Content::projectString (entry, "projectAudioPath", {}) })
        {
            if (candidate.isEmpty())
                continue;

            if (isFileInsideFolder (projectPath (candidate, packageFolder), packageFolder))
            {
                file = projectPath (candidate, packageFolder);
                break;
            }

            if (refused == juce::File())
                refused = projectPath (candidate, packageFolder);
        }

        if (file == juce::File())
        {
            error = "Saved project audio file is missing for " + Content::sourceSlotLabel (slot) + ".";

            if (refused != juce::File())
                error << " " << refused.getFullPathName() << ": "
                      << (! refused.exists() && ! refused.isSymbolicLink() ? "no such file."
                          : refused.isDirectory()                         ? "a folder, not an audio file."
                          : refused.isSymbolicLink()                      ? "a link that leads outside the package."
                                                                          : "outside the package.");

            return false;
        }

        progress.setText ("Opening project: reading " + file.getFileName());
        auto asset = std::make_unique<Content::Asset>();
        juce::String readError;
        std::int64_t invalidSamples = 0;
        juce::String earlyEnd;

        if (! orbantis::audio_doctor::readAudioFile (file, *asset, readError, &invalidSamples,
                                                     orbantis::audio_doctor::kMaxDecodedAudioBytes, &earlyEnd))
        {
            error = "Could not load " + Content::sourceSlotLabel (slot) + " from project: "
                  + orbantis::audio_doctor::describeAudioFileReadError (file, readError);
            return false;
        }

        if (earlyEnd.isNotEmpty())
            notes.add (Content::sourceSlotLabel (slot) + ": " + file.getFileName() + " " + earlyEnd);

        if (invalidSamples > 0)
            notes.add (Content::sourceSlotLabel (slot) + ": "
                       + orbantis::audio_doctor::describeInvalidSamplesTakenAsSilence (invalidSamples));

        if (const auto name = Content::projectString (entry, "name", {}); name.isNotEmpty())
            asset->name = name;

        assets[(size_t) slot] = std::move (asset);
    }

    return true;
}

// Analyses each wet read back against the first dry its plug-in's route names, as the
// workbench does for the sources it holds.
void refreshProjectTransferAnalysis (const RenderRoutes& routes, ProjectAssets& assets)
{
    for (int slot = 0; slot < Content::kPluginSlotCount; ++slot)
    {
        const auto& row = routes[(size_t) slot];
        const auto first = std::find (row.begin(), row.end(), true);
        const auto* reference = assets[(size_t) (first == row.end() ? 0 : first - row.begin())].get();

        if (auto* wet = assets[(size_t) Content::wetSlotOf (slot)].get(); wet != nullptr && reference != nullptr)
            Content::refreshTransferAnalysis (*wet, *reference);
    }
}

// Both, on a worker while the workbench's window keeps painting under a progress window.
bool readProjectAudio (juce::Component& owner, const juce::Array<juce::var>& entries, const juce::File& packageFolder,
                       const RenderRoutes& routes, ProjectAssets& assets, juce::StringArray& notes, juce::String& error)
{
    bool read = true;

    runWithProgressWindow (owner, "Opening Audio Doctor Project", [&] (WorkProgress& progress)
                           {
                               read = readProjectAudioEntries (entries, packageFolder, assets, notes, error, progress);

                               if (read)
                                   refreshProjectTransferAnalysis (routes, assets);
                           });
    return read;
}

// Sets the parameters that the rows name, each inside a change gesture. The host's
// changed-parameter list is rebuilt once by the caller, after all rows.
void replayParameterRows (juce::AudioPluginInstance& instance, const juce::var& rows)
{
    const auto* array = rows.getArray();

    if (array == nullptr)
        return;

    const auto& parameters = instance.getParameters();

    // The first parameter of each name and of each id, in parameter order.
    std::map<juce::String, int> byName, byId;

    for (int index = 0; index < parameters.size(); ++index)
    {
        const auto* parameter = parameters[index];

        if (parameter == nullptr)
            continue;

        byName.emplace (parameter->getName (kParameterNameLength).trim().toLowerCase(), index);

        if (const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (parameter))
            if (withId->getParameterID().isNotEmpty())
                byId.emplace (withId->getParameterID().trim().toLowerCase(), index);
    }

    const auto findParameter = [&] (const juce::String& key) -> juce::AudioProcessorParameter*
    {
        if (const auto digits = key.trim(); digits.isNotEmpty() && digits.containsOnly ("0123456789"))
            if (const auto index = digits.getLargeIntValue(); index >= 0 && index < parameters.size())
                return parameters[(int) index];

        const auto lower = key.toLowerCase();
        auto found = -1;

        for (const auto* table : { &byName, &byId })
            if (const auto entry = table->find (lower); entry != table->end() && (found < 0 || entry->second < found))
                found = entry->second;

        return found >= 0 ? parameters[found] : nullptr;
    };

    for (const auto& row : *array)
    {
        if (! isProjectObject (row))
            continue;

        auto value = projectValue (row, "normalizedValue");

        if (isAbsent (value))
            value = projectValue (row, "normalisedValue");

        if (isAbsent (value))
            continue;

        juce::String key;
        const auto id = Content::projectString (row, "id", {});
        const auto name = Content::projectString (row, "name", {});
        const auto index = Content::projectInt (row, "index", -1);

        if (id.isNotEmpty() && ! id.startsWithIgnoreCase ("param_"))
            key = id;
        else if (name.isNotEmpty() && ! Content::projectBool (row, "nameUnavailable", false))
            key = name;
        else if (index >= 0)
            key = juce::String (index);
        else
            continue;

        if (auto* parameter = findParameter (key))
        {
            parameter->beginChangeGesture();
            parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, (float) (double) value));
            parameter->endChangeGesture();
        }
    }
}

// Where a snapshot's plug-in would load from (resolved) and the identifier it asks for, when
// it is to be loaded at all: it names an existing location inside the plug-in folders or one
// the user agreed to.
std::optional<std::pair<juce::File, juce::String>> findLoadableProjectPlugin (const juce::var& snapshot,
                                                                              const juce::Array<juce::File>& confirmedLocations)
{
    if (! isProjectObject (snapshot) || Content::projectString (snapshot, "fileOrIdentifier", {}).isEmpty())
        return std::nullopt;

    const auto location = resolvedFile (Content::projectPluginFile (snapshot));

    if (location == juce::File() || (! confirmedLocations.contains (location) && ! isInsidePluginFolders (location)))
        return std::nullopt;

    return std::make_pair (location, Content::projectString (snapshot, "pluginIdentifier",
                                                             Content::projectString (snapshot, "identifier", {})));
}

// Loads the plug-in a snapshot names into the host and gives it the snapshot's state, or
// failing that its parameter rows; false, with a warning that begins with prefix, when
// nothing was loaded. Code from outside the plug-in folders loads only from a confirmed
// location, and a plug-in whose isolated runs refused it, or did not finish, not at all.
bool restoreProjectPluginHost (const juce::var& snapshot, Content::PluginHost& host, const juce::String& prefix,
                               const Content::ProjectPluginClearance& clearance, juce::StringArray& warnings)
{
    const auto& confirmedLocations = clearance.confirmedLocations;
    const auto fileOrIdentifier = Content::projectString (snapshot, "fileOrIdentifier", {});

    if (! isProjectObject (snapshot) || fileOrIdentifier.isEmpty())
        return false;

    const auto location = resolvedFile (Content::projectPluginFile (snapshot));

    if (location == juce::File())
    {
        warnings.add (prefix + " not found: " + fileOrIdentifier);
        return false;
    }

    if (! confirmedLocations.contains (location) && ! isInsidePluginFolders (location))
    {
        warnings.add (prefix + " not loaded: outside the plugin folders");
        return false;
    }

    const auto identifier = Content::projectString (snapshot, "pluginIdentifier",
                                                    Content::projectString (snapshot, "identifier", {}));

    if (const auto refusal = clearance.refusals.find (Content::ProjectPluginClearance::keyFor (location, identifier));
        refusal != clearance.refusals.end())
    {
        host.clearPlugin();
        warnings.add (prefix + refusal->second);
        return false;
    }

    juce::String error;

    if (! host.loadPluginFromFile (location, error, nullptr, identifier))
    {
        warnings.add (prefix + " could not load: " + error);
        return false;
    }

    auto rows = projectValue (snapshot, "parameters");

    if (const auto stateText = Content::projectString (snapshot, "pluginStateBase64", {}); stateText.isNotEmpty())
    {
        juce::MemoryBlock state;

        if (! orbantis::audio_doctor::decodeStateBase64 (stateText, state))
            warnings.add (prefix + " state is not valid base64.");
        else if (! host.applyState (state, error))
            warnings.add (prefix + " state could not apply: " + error);
        else
            rows = projectValue (snapshot, "changedParameters");
    }

    if (host.editableInstance != nullptr)
        replayParameterRows (*host.editableInstance, rows);

    host.refreshChangedParameterSnapshot();
    return true;
}

// The slot an object's "pluginSlot" letter names; none for any other text.
std::optional<Content::PluginSlot> projectPluginSlot (const juce::var& object)
{
    const auto letter = Content::projectString (object, "pluginSlot", {}).trim().toUpperCase();

    for (int slot = 0; slot < Content::kPluginSlotCount; ++slot)
        if (letter == Content::pluginSlotLetter (slot))
            return (Content::PluginSlot) slot;

    return std::nullopt;
}

// Each insert B … J that a project's chains hold, with its slot and index; entries that name
// no slot or insert are passed over.
void forEachProjectChainInsert (const juce::var& root,
                                const std::function<void (Content::PluginSlot, int, const juce::var&)>& visit)
{
    if (const auto* chains = projectValue (root, "pluginChains").getArray())
    {
        for (const auto& chain : *chains)
        {
            const auto slot = projectPluginSlot (chain);

            if (! slot.has_value())
                continue;

            if (const auto* inserts = projectValue (chain, "inserts").getArray())
            {
                for (const auto& insert : *inserts)
                {
                    const auto text = Content::projectString (insert, "insert", {}).trim().toUpperCase();
                    const auto index = text.length() == 1 ? (int) (text[0] - 'A') : -1;

                    if (index >= 1 && index < Content::kInsertCount && isProjectObject (insert))
                        visit (*slot, index, insert);
                }
            }
        }
    }
}
} // namespace

//==============================================================================
struct AudioDoctorContent::PreparedProjectOpen
{
    // A plug-in whose code would load from outside the plug-in folders.
    struct UntrustedPlugin
    {
        PluginSlot slot = pluginA;
        juce::String name, format;
        juce::File location;   // resolved
    };

    juce::File document, packageFolder;
    juce::var root;
    std::array<std::unique_ptr<Asset>, kSourceSlotCount> assets;
    juce::StringArray audioNotes;  // what reading the audio had to mend
    RenderRoutes routes;
    std::vector<MissingProjectPlugin> missing;
    std::vector<UntrustedPlugin> untrusted;
    ProjectPluginClearance clearance;
    bool missingAnswered = false;
    bool untrustedAnswered = false;
    bool pluginsChecked = false; // the isolated runs of its plug-ins have been done (or were not needed)
};

//==============================================================================
juce::String AudioDoctorContent::projectString (const juce::var& object, const juce::Identifier& key,
                                                const juce::String& fallback)
{
    const auto value = projectValue (object, key);
    return isAbsent (value) ? fallback : value.toString();
}

bool AudioDoctorContent::projectBool (const juce::var& object, const juce::Identifier& key, bool fallback)
{
    const auto value = projectValue (object, key);
    return isAbsent (value) ? fallback : (bool) value;
}

int AudioDoctorContent::projectInt (const juce::var& object, const juce::Identifier& key, int fallback)
{
    const auto value = projectValue (object, key);
    return isAbsent (value) ? fallback : (int) value;
}

double AudioDoctorContent::projectDouble (const juce::var& object, const juce::Identifier& key, double fallback)
{
    const auto value = projectValue (object, key);
    return isAbsent (value) ? fallback : (double) value;
}

bool AudioDoctorContent::sourceSlotFromId (const juce::String& text, SourceSlot& slot)
{
    const auto word = text.trim().removeCharacters (" _-").toLowerCase();

    for (int candidate = 0; candidate < kSourceSlotCount; ++candidate)
    {
        if (word == sourceSlotId (candidate).toLowerCase())
        {
            slot = (SourceSlot) candidate;
            return true;
        }
    }

    return false;
}

void AudioDoctorContent::selectComboByText (juce::ComboBox& combo, const juce::String& text, int fallbackId)
{
    const auto wanted = text.trim().toLowerCase();

    for (int i = 0; i < combo.getNumItems(); ++i)
    {
        if (combo.getItemText (i).trim().toLowerCase() == wanted)
        {
            combo.setSelectedId (combo.getItemId (i), juce::dontSendNotification);
            return;
        }
    }

    combo.setSelectedId (fallbackId, juce::dontSendNotification);
}

juce::File AudioDoctorContent::projectDocumentFor (const juce::File& path)
{
    if (path.isDirectory())
        return path.getChildFile (kProjectDocumentName);

    if (path.existsAsFile() && path.getFileName().equalsIgnoreCase (kProjectDocumentName))
        return path;

    if (path.hasFileExtension (".clz;.orbantisdoctor"))
        return path.getChildFile (kProjectDocumentName);

    return path;
}

bool AudioDoctorContent::isProjectPackagePath (const juce::File& path)
{
    if (path.existsAsFile() && path.getFileName().equalsIgnoreCase (kProjectDocumentName))
        return true;

    return path.hasFileExtension (".clz;.orbantisdoctor") && path.exists();
}

juce::File AudioDoctorContent::projectPluginFile (const juce::var& snapshot)
{
    const auto location = projectString (snapshot, "fileOrIdentifier", {});

    if (location.startsWith ("~") || location.startsWith ("/"))
        return juce::File (location);

    return {};
}

void AudioDoctorContent::appendMissingProjectPlugin (const juce::var& snapshot, PluginSlot slot,
                                                     std::vector<MissingProjectPlugin>& list) const
{
    const auto file = projectString (snapshot, "fileOrIdentifier", {});

    if (! isProjectObject (snapshot) || file.isEmpty())
        return;

    if (const auto location = projectPluginFile (snapshot); location != juce::File() && location.exists())
        return;

    list.push_back ({ slot, projectString (snapshot, "name", file), projectString (snapshot, "format", {}), file });
}

void AudioDoctorContent::loadProjectPlugin (const juce::var& root, PluginSlot slot, const juce::String& key,
                                            const ProjectPluginClearance& clearance, juce::StringArray& warnings)
{
    auto& host = primaryHosts[(size_t) slot];

    if (! restoreProjectPluginHost (projectValue (root, key), host, "Plugin " + pluginSlotLetter (slot), clearance,
                                    warnings))
        return;

    const auto snapshot = projectValue (root, key);
    renderedDescriptions[(size_t) slot] = host.loadedDescription;
    outputGainDb[(size_t) slot] = clampOutputGainDb (projectDouble (snapshot, "outputGainDb", 0.0));
    wetRendered[(size_t) slot] = projectBool (snapshot, "rendered", false);
    wetLatencySamples[(size_t) slot] = projectInt (snapshot, "latencySamples", 0);
    wetTailSeconds[(size_t) slot] = projectDouble (snapshot, "tailSeconds", 0.0);
}

void AudioDoctorContent::loadProjectPluginChains (const juce::var& root, const ProjectPluginClearance& clearance,
                                                  juce::StringArray& warnings)
{
    forEachProjectChainInsert (root, [&] (PluginSlot slot, int insert, const juce::var& snapshot)
                               {
                                   auto* host = getOrCreateHostForInsert (slot, insert);
                                   const auto prefix = "Plugin " + pluginSlotLetter (slot) + " insert " + insertLetter (insert);

                                   if (host != nullptr && restoreProjectPluginHost (snapshot, *host, prefix, clearance, warnings))
                                       insertBypassed[(size_t) slot][(size_t) insert] = projectBool (snapshot, "bypassed", false);
                               });

    if (const auto* chains = projectValue (root, "pluginChains").getArray())
    {
        for (const auto& chain : *chains)
        {
            const auto pluginSlot = projectPluginSlot (chain);

            if (! pluginSlot.has_value())
                continue;

            const auto slot = (size_t) *pluginSlot;
            insertBypassed[slot][0] = isInsertLoaded (*pluginSlot, 0) && projectBool (chain, "insertABypassed", false);

            // The WET a chain rendered keeps its chain's name and description.
            if (const auto count = projectInt (chain, "wetChainInsertCount", 0); wetRendered[slot] && count >= 2)
            {
                wetFromChain[slot] = true;
                wetChainInsertCount[slot] = juce::jmin (kInsertCount, count);
                juce::PluginDescription chainDescription;
                chainDescription.name = "MIX" + juce::String (wetChainInsertCount[slot]);
                chainDescription.pluginFormatName = "FX Chain";
                chainDescription.manufacturerName = "ORBANTIS";
                renderedDescriptions[slot] = chainDescription;
            }
        }
    }
}

//==============================================================================
bool AudioDoctorContent::loadProjectPackage (const juce::File& path, juce::String& error)
{
    if (renderInProgress.load())
    {
        error = "Cannot open a project while a render is running.";
        return false;
    }

    // A load or an earlier open still waiting for test runs is overtaken by this open, and so
    // is a question still waiting for its answer (an earlier open's, say): it closes as its Cancel.
    dropPluginLoadChecks();
    withdrawOpenQuestions();
    const auto opening = ++projectOpensStarted;

    auto open = std::make_shared<PreparedProjectOpen>();

    if (! prepareProjectOpen (path, *open, error))
        return false;

    // The windows kept painting while the audio was read: an open that began meanwhile (a
    // project handed over by a second launch) has overtaken this one.
    if (opening != projectOpensStarted)
    {
        error.clear();
        return false;
    }

    // Whether the open waits is decided once, where the wait starts: the test runs it needs are
    // read from the plug-in cache, where another instance may record a verdict at any moment.
    if (startNextProjectOpenWait (open))
    {
        error.clear();
        return false;
    }

    return finishProjectOpen (*open, error);
}

juce::var AudioDoctorContent::readProjectDocument (const juce::File& path, juce::String& error)
{
    const auto document = projectDocumentFor (path);

    if (! document.existsAsFile())
    {
        error = "Audio Doctor project manifest not found: " + document.getFullPathName();
        return {};
    }

    // A manifest is kilobytes; a FIFO or a device in its place is not read at all.
    juce::String manifestText;
    orbantis::platform::readRegularFileAsText (document, kMaxProjectManifestBytes, manifestText);
    auto root = orbantis::audio_doctor::parseBoundedJson (manifestText);

    if (! isProjectObject (root))
    {
        error = "Audio Doctor project manifest is not valid JSON: " + document.getFullPathName();
        return {};
    }

    if (const auto type = projectString (root, "projectType", {}); type.isNotEmpty() && type != kProjectType)
    {
        error = "This is not an Audio Doctor project: " + document.getFullPathName();
        return {};
    }

    return root;
}

bool AudioDoctorContent::prepareProjectOpen (const juce::File& path, PreparedProjectOpen& open, juce::String& error)
{
    open.document = projectDocumentFor (path);
    open.packageFolder = open.document.getParentDirectory();
    open.root = readProjectDocument (path, error);

    if (! isProjectObject (open.root))
        return false;

    const auto* entries = projectValue (open.root, "audioFiles").getArray();

    if (entries == nullptr)
    {
        error = "Audio Doctor project has no audioFiles array.";
        return false;
    }

    open.routes = readProjectRoutes (projectValue (open.root, "renderRouting"));

    // The audio is decoded and analysed on a worker: a long file keeps the window painting.
    if (! readProjectAudio (*this, *entries, open.packageFolder, open.routes, open.assets, open.audioNotes, error))
        return false;

    if (std::all_of (open.assets.begin(), open.assets.end(), [] (const auto& asset) { return asset == nullptr; }))
    {
        error = "Audio Doctor project did not contain any loadable audio files.";
        return false;
    }

    // Every insert's plug-in, insert A's and those of the chains, is asked about.
    const auto checkPlugin = [this, &open] (PluginSlot pluginSlot, const juce::var& snapshot)
    {
        appendMissingProjectPlugin (snapshot, pluginSlot, open.missing);
        const auto location = resolvedFile (projectPluginFile (snapshot));

        if (isProjectObject (snapshot) && location != juce::File() && ! isInsidePluginFolders (location))
        {
            const auto name = projectString (snapshot, "name", {});
            open.untrusted.push_back ({ pluginSlot, name.isNotEmpty() ? name : location.getFileName(),
                                        projectString (snapshot, "format", {}), location });
        }
    };

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
        checkPlugin ((PluginSlot) slot, projectValue (open.root, kProjectPluginKeys[(size_t) slot]));

    forEachProjectChainInsert (open.root, [&checkPlugin] (PluginSlot slot, int, const juce::var& snapshot)
                               { checkPlugin (slot, snapshot); });

    return true;
}

void AudioDoctorContent::continueProjectOpen (std::shared_ptr<PreparedProjectOpen> open)
{
    if (startNextProjectOpenWait (open))
        return;

    if (juce::String error; ! finishProjectOpen (*open, error))
        reportProjectOpenFailure (error);
}

bool AudioDoctorContent::startNextProjectOpenWait (std::shared_ptr<PreparedProjectOpen> open)
{
    if (! open->missingAnswered && ! open->missing.empty())
    {
        juce::StringArray lines;

        for (const auto& record : open->missing)
            lines.add (describeProjectPluginSlot (record.slot,
                                                  record.name.isNotEmpty() ? record.name
                                                                           : record.file.fromLastOccurrenceOf ("/", false, false),
                                                  record.format));

        const auto count = (int) open->missing.size();
        const auto message = open->packageFolder.getFullPathName() + "\n\nThis project references " + juce::String (count)
                           + " " + pluginSlotsText (count) + " that are not available on this computer:\n\n" + lines.joinIntoString ("\n")
                           + "\n\nOpen the project with " + juce::String (count) + " fewer " + pluginSlotsText (count)
                           + "? DRY and WET audio files are stored inside the project and will not be changed.";

        askAsync (juce::MessageBoxIconType::WarningIcon, "Missing Project Plugins", message, "Open Anyway", "Cancel",
                  [open] (AudioDoctorContent& content, bool openAnyway)
                  {
                      if (! openAnyway)
                      {
                          content.setStatus (kOpenCancelledText);
                          return;
                      }

                      open->missingAnswered = true;
                      content.continueProjectOpen (open);
                  },
                  [] (AudioDoctorContent& content) { content.setStatus (kOpenCancelledText); });
        return true;
    }

    if (! open->untrustedAnswered && ! open->untrusted.empty())
    {
        juce::StringArray lines;

        for (const auto& record : open->untrusted)
            lines.add (describeProjectPluginSlot (record.slot, record.name, record.format) + ": "
                       + record.location.getFullPathName());

        const auto message = open->packageFolder.getFullPathName()
                           + "\n\nThis project asks to load plugin code from outside the plugin folders:\n\n"
                           + lines.joinIntoString ("\n") + "\n\nLoad them only if you trust where this project came from.";

        askAsync (juce::MessageBoxIconType::WarningIcon, "Untrusted Project Plugins", message, "Load Plugins", "Skip Plugins",
                  [open] (AudioDoctorContent& content, bool load)
                  {
                      if (load)
                          for (const auto& record : open->untrusted)
                              open->clearance.confirmedLocations.addIfNotAlreadyThere (record.location);

                      open->untrustedAnswered = true;
                      content.continueProjectOpen (open);
                  },
                  [] (AudioDoctorContent& content) { content.setStatus (kOpenCancelledText); });
        return true;
    }

    // The plug-ins that have not yet shown that they load are tried on a worker, the window
    // answering meanwhile; the workbench changes only once all have been tried.
    if (! open->pluginsChecked)
    {
        open->pluginsChecked = true;

        if (auto requests = makeProjectPluginChecks (*open); ! requests.empty())
        {
            startPluginLoadChecks (requests, [this, open, requests] (const std::vector<PluginLoadChecks::Outcome>& outcomes)
                                   {
                                       for (size_t index = 0; index < requests.size() && index < outcomes.size(); ++index)
                                       {
                                           const auto& outcome = outcomes[index];

                                           if (! outcome.passed)
                                               open->clearance.refusals[ProjectPluginClearance::keyFor (
                                                   requests[index].bundle, requests[index].identifier)] =
                                                   outcome.cancelled ? juce::String (" ") + kPluginLoadTestCancelledText
                                                                     : " could not load: " + outcome.error;
                                       }

                                       continueProjectOpen (open);
                                   });
            return true;
        }
    }

    return false;
}

std::vector<AudioDoctorContent::PluginLoadChecks::Request>
    AudioDoctorContent::makeProjectPluginChecks (const PreparedProjectOpen& open) const
{
    std::vector<PluginLoadChecks::Request> requests;
    const auto opening = "Opening " + open.packageFolder.getFileName() + ", ";

    const auto add = [&] (const juce::var& snapshot, const juce::String& label)
    {
        const auto source = findLoadableProjectPlugin (snapshot, open.clearance.confirmedLocations);

        if (! source.has_value())
            return;

        for (const auto& request : requests)
            if (request.bundle == source->first && request.identifier == source->second)
                return;

        // Before its bundle has been read, the plug-in goes by the name the project gives it.
        const auto saved = projectString (snapshot, "name", {});
        const auto format = projectString (snapshot, "format", {});
        juce::String name;

        if (! PluginHost::needsIsolatedRunsBeforeLoading (source->first, source->second, &name,
                                                          saved.isEmpty() ? saved : saved + (format.isNotEmpty() ? " (" + format + ")" : juce::String())))
            return;

        requests.push_back ({ source->first, source->second, name, opening + label });
    };

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
        add (projectValue (open.root, kProjectPluginKeys[(size_t) slot]), "Plugin " + pluginSlotLetter (slot));

    forEachProjectChainInsert (open.root, [&add] (PluginSlot slot, int insert, const juce::var& snapshot)
                               { add (snapshot, "Plugin " + pluginSlotLetter (slot) + " insert " + insertLetter (insert)); });

    return requests;
}

bool AudioDoctorContent::finishProjectOpen (PreparedProjectOpen& open, juce::String& error)
{
    // The answer to a question may come while a render runs, whose worker uses the hosts.
    if (renderInProgress.load())
    {
        error = "Cannot open a project while a render is running.";
        return false;
    }

    const auto& root = open.root;
    resetAll();

    for (size_t slot = 0; slot < open.assets.size(); ++slot)
        sourceAssets[slot] = std::move (open.assets[slot]);

    if (const auto* positions = projectValue (root, "displaySlots").getArray())
    {
        for (int position = 0; position < juce::jmin (3, positions->size()); ++position)
        {
            const auto& entry = positions->getReference (position);
            auto slot = displaySlots[(size_t) position];

            if (sourceSlotFromId (projectString (entry, "slot", projectString (entry, "source", {})), slot))
                displaySlots[(size_t) position] = slot;
        }
    }
    else
        refillDisplaySlots (dryA);

    previewSolo = {};

    if (const auto* enabled = projectValue (projectValue (root, "previewSolo"), "enabledSlots").getArray())
    {
        for (const auto& element : *enabled)
        {
            SourceSlot slot = dryA;

            if (sourceSlotFromId (element.toString(), slot))
                previewSolo[(size_t) slot] = true;
        }
    }

    refreshPreviewSoloButtons();

    const auto routing = projectValue (root, "renderRouting");
    mixedRouting = projectString (routing, "mode", {}) == "mix";

    renderRoutes = open.routes;

    auto warnings = open.audioNotes;

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
        loadProjectPlugin (root, (PluginSlot) slot, kProjectPluginKeys[(size_t) slot].toString(), open.clearance,
                           warnings);

    loadProjectPluginChains (root, open.clearance, warnings);

    if (const auto layerFit = projectValue (root, "layerFitFusion"); isProjectObject (layerFit))
    {
        selectComboByText (stemCombos[0], projectString (layerFit, "stem1", "Auto"), 1);
        selectComboByText (stemCombos[1], projectString (layerFit, "stem2", "Auto"), 1);
        selectComboByText (stemCombos[2], projectString (layerFit, "stem3", "Off"), 2);
        selectComboByText (bounceCombo, projectString (layerFit, "bounce", "Auto"), 1);
        selectComboByText (layerFitFigureCombo, projectString (layerFit, "figure", "Critical Band Terrain"), 1);
    }

    const auto view = matchViewToken (projectString (root, "view", {}));
    viewCombo.setSelectedId (view.viewId, juce::dontSendNotification);

    if (view.figureId > 0)
        layerFitFigureCombo.setSelectedId (view.figureId, juce::dontSendNotification);

    selectComboByText (themeCombo, projectString (root, "theme", "Dark"), 1);
    selectComboByText (bandCombo, projectString (root, "bandMode", "Bands Off"), 1);

    terrainCamera = cameraForText (projectString (root, "terrainCamera", "diagonal"));
    cameraCombo.setSelectedId ((int) terrainCamera + 1, juce::dontSendNotification);

    terrainTimeReversed = projectBool (root, "terrainTimeReversed", false);
    terrainProjectionEnabled = projectBool (root, "terrainProjectionEnabled", view.projection);
    // Held finite before they become floats: a project may hold any number (1e308 too).
    using orbantis::audio_doctor::toFiniteFloat;
    spatialTimePositionSeconds = toFiniteFloat (projectDouble (root, "spatialTimePositionSeconds", 0.0), 0.0f);
    crystalYawRadians = toFiniteFloat (projectDouble (root, "dodecahedronCrystalYawRadians", crystalYawRadians), crystalYawRadians);
    crystalPitchRadians =
        toFiniteFloat (projectDouble (root, "dodecahedronCrystalPitchRadians", crystalPitchRadians), crystalPitchRadians);

    // The wets' transfer analysis was made with the audio, on the worker.
    importFolder = open.packageFolder.getChildFile (kProjectAudioFolderName);
    refreshPluginSlotLabel();
    updateButtonStates();
    refreshThemeColours();
    updateTerrainCameraControls();
    resized();
    repaint();

    auto status = "Opened Audio Doctor project: " + open.packageFolder.getFileName();

    if (! warnings.isEmpty())
        status << " | " << warnings.joinIntoString (" ; ");

    setStatus (status);
    lastProjectPackage = open.packageFolder;
    projectPluginsReviewed = true;
    // What the workbench held before, and what the open's worker read, were freed into arenas.
    orbantis::platform::FreedMemory::returnToSystem();
    error.clear();
    return true;
}

void AudioDoctorContent::showProjectOpenChooser()
{
    if (renderInProgress.load())
    {
        setStatus ("Cannot open a project while a render is running.");
        return;
    }

    const auto folder = exportRoot.getChildFile (kProjectsFolderName);
    folder.createDirectory();

    // A package is a folder: the folder is chosen, or the project.json inside it.
    projectChooser = orbantis::platform::FileChooserDialog::open (
        { orbantis::platform::FileChooserDialog::Mode::openFile, "Open Audio Doctor Project", folder,
          "*.clz;*.orbantisdoctor;project.json", true, this },
        [safeThis = juce::Component::SafePointer<AudioDoctorContent> (this)] (const juce::Array<juce::File>& chosen)
        {
            if (safeThis != nullptr)
                safeThis->completeProjectOpen (chosen[0]);
        });
}

void AudioDoctorContent::completeProjectOpen (const juce::File& chosen)
{
    if (chosen == juce::File())
        return;

    if (! isProjectPackagePath (chosen))
    {
        setStatus ("Not an Audio Doctor project (a .clz folder or its project.json): " + chosen.getFullPathName());
        return;
    }

    openProjectPackage (chosen);
}

void AudioDoctorContent::openProjectPackage (const juce::File& path)
{
    // A false result without an error text is a cancelled open, or one that waits for an answer.
    if (juce::String error; ! loadProjectPackage (path, error) && error.isNotEmpty())
        reportProjectOpenFailure (error);
}

void AudioDoctorContent::reportProjectOpenFailure (const juce::String& error)
{
    if (onProjectOpenFailed != nullptr)
        onProjectOpenFailed (error);
    else
        setStatus (error);
}
