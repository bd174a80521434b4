// Saving the workbench as a project package: the review of the plug-in slots, the "Save
// Project" chooser, and the package itself, written whole into a hidden folder beside its
// place and only then moved there, so that a failed save neither leaves half a package nor
// harms the one it was to replace.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/engine/CsvWriter.h"
#include "audio_doctor/engine/GeneratedSignalSpec.h"
#include "audio_doctor/engine/MetricJson.h"
#include "audio_doctor/engine/OutputText.h"
#include "audio_doctor/engine/SingleLineJson.h"
#include "audio_doctor/engine/SourceIdentity.h"
#include "platform/FileManager.h"
#include "platform/IsolatedChildProcess.h"

namespace
{
using Content = AudioDoctorContent;
using orbantis::audio_doctor::JsonObjectBuilder;

// The GLib command-line tool that stores the folder's custom icon; where it cannot be found, the
// package is saved without one.
constexpr const char* kProjectIconTool = "gio";
// Written as "schemaVersion" into each project document. The optional "pluginChains" key is added
// without changing this number.
constexpr int kProjectSchemaVersion = 1;

// A hidden folder beside the package, named after it, that no file holds yet.
juce::File hiddenSibling (const juce::File& package, const juce::String& purpose)
{
    // The new folder shares the package's parent, so moving it into place later is a rename within
    // one directory rather than a copy between disks. For a package named "Demo" and the purpose
    // "saving", the name starts as ".Demo-saving" plus the package extension. If that is taken, a
    // number is added, so a leftover from an interrupted save is neither reused nor overwritten.
    return package.getParentDirectory().getNonexistentChildFile ("." + package.getFileNameWithoutExtension() + "-" + purpose,
                                                                 Content::kProjectPackageExtension, false);
}

// Only a package folder, or a folder with nothing in it, may be replaced by a save.
bool isReplaceableProjectFolder (const juce::File& folder)
{
    // A symbolic link is refused even when it leads to a real package, since the save would move
    // the link and not the folder behind it. The child count includes hidden files, so a folder
    // that looks empty but holds a dot file is not replaceable. What marks a package is the
    // project document inside it; the folder's extension is not checked here.
    return folder.isDirectory() && ! folder.isSymbolicLink()
        && (folder.getChildFile (Content::kProjectDocumentName).existsAsFile()
            || folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0);
}
} // namespace

//==============================================================================
juce::String AudioDoctorContent::describeProjectPluginSlot (PluginSlot slot, const juce::String& name,
                                                            const juce::String& format)
{
    auto line = "Plugin " + pluginSlotLetter (slot) + " - " + name;

    if (format.isNotEmpty())
        line << " (" << format << ")";

    return line;
}

// A different extension is replaced, not appended to, and a name that already has the package
// extension comes back unchanged. Applying this twice gives the same path, which lets
// completeProjectSave and writeProjectPackage each derive the package path from the raw choice and
// agree.
juce::File AudioDoctorContent::withProjectPackageExtension (const juce::File& file)
{
    return file.hasFileExtension (kProjectPackageExtension) ? file : file.withFileExtension (kProjectPackageExtension);
}

//==============================================================================
void AudioDoctorContent::saveProjectPackage (std::function<void (const juce::File& package)> onSaved)
{
    // With no source asset loaded, the save ends here with a status line, and onSaved is not
    // called.
    if (! hasAnySourceAsset())
    {
        setStatus ("Nothing to save yet.");
        return;
    }

    juce::StringArray lines;

    // The plug-in list is gathered for a workbench that has no package yet and whose plug-ins have
    // not been reviewed. Both members are set in completeProjectSave after a successful write, so
    // cancelling the review or the chooser, or a failed write, leaves the question to be asked
    // again next time.
    if (lastProjectPackage == juce::File() && ! projectPluginsReviewed)
    {
        for (int slot = 0; slot < kPluginSlotCount; ++slot)
        {
            const auto& host = primaryHosts[(size_t) slot];

            // The name from the loaded description comes first; the host's current plug-in name
            // stands in when that is empty. An empty format simply leaves out the brackets in the
            // line.
            if (host.pluginLoaded)
                lines.add (describeProjectPluginSlot ((PluginSlot) slot,
                                                      host.loadedDescription.name.isNotEmpty() ? host.loadedDescription.name
                                                                                               : host.getCurrentPluginName(),
                                                      host.loadedDescription.pluginFormatName));
        }
    }

    // No lines means either that the review is not due or that no slot has a plug-in loaded; in
    // both cases the chooser opens directly.
    if (lines.isEmpty())
    {
        showProjectChooser (std::move (onSaved));
        return;
    }

    const auto message = "This project will save these plugin slots:\n\n" + lines.joinIntoString ("\n")
                       + "\n\nReview the list before saving. Plugin state is stored with the project; DRY/WET audio "
                         "files are packaged separately.";

    // The answer arrives later through the callbacks, which get the content passed in instead of
    // capturing this. onSaved travels inside the first one and is handed on when the user
    // continues; on either way of cancelling it is dropped uncalled.
    askAsync (juce::MessageBoxIconType::InfoIcon, "Project Plugins", message, "Continue Save", "Cancel",
              [onSaved = std::move (onSaved)] (AudioDoctorContent& content, bool continueSave)
              {
                  if (continueSave)
                      content.showProjectChooser (onSaved);
                  else
                      content.setStatus ("Save cancelled.");
              },
              [] (AudioDoctorContent& content) { content.setStatus ("Save cancelled."); });
}

void AudioDoctorContent::showProjectChooser (std::function<void (const juce::File& package)> onSaved)
{
    const auto folder = exportRoot.getChildFile (kProjectsFolderName);
    folder.createDirectory();

    const auto suggested = folder.getChildFile (makeExportBaseName (exportClock().formatted ("%Y%m%d_%H%M%S")))
                               .withFileExtension (kProjectPackageExtension);

    // A package is a folder: an earlier one can be chosen to be replaced.
    projectChooser = orbantis::platform::FileChooserDialog::open (
        { orbantis::platform::FileChooserDialog::Mode::saveFile, "Save Project", suggested, "*.clz", true, this },
        [safeThis = juce::Component::SafePointer<AudioDoctorContent> (this),
         onSaved = std::move (onSaved)] (const juce::Array<juce::File>& chosen)
        {
            // The chooser answers asynchronously, so the component may be gone by then; the safe
            // pointer turns null in that case and the answer is dropped. Indexing an empty
            // juce::Array yields a default File, so a cancelled chooser reaches
            // completeProjectSave as juce::File() and needs no check here.
            if (safeThis != nullptr)
                safeThis->completeProjectSave (chosen[0], onSaved);
        });
}

void AudioDoctorContent::completeProjectSave (const juce::File& chosen,
                                              const std::function<void (const juce::File& package)>& onSaved)
{
    if (chosen == juce::File())
        return;

    juce::String error;

    // A failed write returns before any member is changed, so lastProjectPackage keeps naming the
    // last package that was really saved, and onSaved does not run.
    if (! writeProjectPackage (chosen, error))
    {
        setStatus (error);
        return;
    }

    const auto package = withProjectPackageExtension (chosen);
    lastProjectPackage = package;
    projectPluginsReviewed = true;
    setStatus ("Saved Audio Doctor project: " + package.getFileName());

    if (onSaved != nullptr)
        onSaved (package);

    // The folder that holds the package, with the package among its files.
    juce::String revealError;
    // revealError is not shown: the package is already on disk, and a file manager that fails to
    // open does not turn the save into a failure.
    orbantis::platform::FileManager (fileManagerLauncher).reveal (package.getParentDirectory(), revealError);
}

//==============================================================================
bool AudioDoctorContent::writeProjectPackage (const juce::File& target, juce::String& error)
{
    const auto package = withProjectPackageExtension (target);
    const auto path = package.getFullPathName();
    // exists() follows links, so a link whose target is gone would look like a free path; the
    // second test catches it, and isReplaceableProjectFolder then refuses it.
    const auto replacing = package.exists() || package.isSymbolicLink();

    if (replacing && ! isReplaceableProjectFolder (package))
    {
        error = "Refusing to overwrite a non Audio Doctor project path: " + path;
        return false;
    }

    const auto staging = hiddenSibling (package, "saving");
    // Each failure from here on goes through this helper, which removes the staging folder, hands
    // over the message and returns false so the caller can return its result directly. The refusal
    // above returns by itself because nothing has been created yet. Messages name the package
    // path, since the hidden folder means nothing to the user.
    const auto fail = [&staging, &error] (const juce::String& text)
    {
        staging.deleteRecursively();
        error = text;
        return false;
    };

    if (! staging.createDirectory())
        return fail ("Could not create project folder: " + path);

    const auto audioFolder = staging.getChildFile (kProjectAudioFolderName);

    if (! audioFolder.createDirectory())
        return fail ("Could not create project audio folder: " + package.getChildFile (kProjectAudioFolderName).getFullPathName());

    // Filled slot by slot as the audio is written, then embedded in the document, so the audio has
    // to be written first.
    juce::Array<juce::var> audioFiles;

    for (int slot = 0; slot < kSourceSlotCount; ++slot)
        if (juce::String slotError; ! writeProjectAssetAudioFile (package, audioFolder, (SourceSlot) slot, audioFiles, slotError))
            return fail (slotError);

    // The document is stored in the staging folder but is built with the final package path, so
    // the absolute paths inside it are right once the folder has been moved.
    const auto document = orbantis::audio_doctor::toSingleLineJson (makeProjectDocument (package, audioFiles));

    if (! orbantis::audio_doctor::writeTextWithCrlf (staging.getChildFile (kProjectDocumentName), document.toStdString()))
        return fail ("Could not write project manifest: " + package.getChildFile (kProjectDocumentName).getFullPathName());

    // The old package steps aside until the new one is in its place.
    juce::File previous;

    // A folder cannot be renamed onto one that still has contents, so the old package is moved to
    // its own hidden sibling first. If that move fails, the old package is still in its place and
    // just the staging folder is removed.
    if (replacing)
    {
        previous = hiddenSibling (package, "replaced");

        if (! package.moveFileTo (previous))
            return fail ("Could not replace existing project folder: " + path);
    }

    if (! staging.moveFileTo (package))
    {
        // The new package could not take its place, so the old one is moved back before the
        // staging folder is deleted. previous is still the default File when nothing was being
        // replaced.
        if (previous != juce::File())
            previous.moveFileTo (package);

        return fail ((replacing ? "Could not replace existing project folder: " : "Could not create project folder: ") + path);
    }

    // The old package is deleted after the new one has arrived; any earlier and a failed move
    // would have nothing to restore.
    previous.deleteRecursively();
    // Done last because the icon is set on the package's final path. The call returns nothing, so
    // a missing icon does not affect the result.
    applyProjectPackageIcon (package);
    return true;
}

// The two folders play different parts: audioFolder is the staging folder the file is written to
// now, while packageFolder is where the package will end up and supplies the paths put into the
// entry and into error messages.
bool AudioDoctorContent::writeProjectAssetAudioFile (const juce::File& packageFolder, const juce::File& audioFolder,
                                                     SourceSlot slot, juce::Array<juce::var>& audioFiles, juce::String& error)
{
    const auto* asset = sourceAssets[(size_t) slot].get();

    // An empty slot counts as success and adds no entry, so the caller's loop carries on to the
    // next one.
    if (asset == nullptr)
        return true;

    // The slot id in front keeps assets with the same name in different slots from sharing one
    // file.
    const auto file = audioFolder.getChildFile (sourceSlotId (slot).toUpperCase() + "_" + sanitizeFileToken (asset->name))
                          .withFileExtension (".wav");
    const auto placed = packageFolder.getChildFile (kProjectAudioFolderName).getChildFile (file.getFileName());

    if (juce::String writeError; ! orbantis::audio_doctor::writeAudioFile (file, asset->buffer, asset->sampleRate, writeError))
    {
        // The writer names the file where it was written; the user knows it by its place in the package.
        error = "Could not save " + sourceSlotLabel (slot) + " audio: "
              + writeError.replace (file.getFullPathName(), placed.getFullPathName());
        return false;
    }

    const auto& metrics = asset->analysisSummary;
    // "projectAudioPath" is absolute and goes stale when the package is moved or renamed;
    // "relativePath" is counted from the package folder and still holds. "savedAudioHash" is taken
    // through the staging path, because at this point the file exists there and not yet at its
    // final place, so it has to follow the write above.
    JsonObjectBuilder entry;
    entry.set ("slot", sourceSlotId (slot))
        .set ("label", sourceSlotLabel (slot))
        .set ("name", asset->name)
        .set ("projectAudioPath", placed.getFullPathName())
        .set ("relativePath", juce::String (kProjectAudioFolderName) + "/" + file.getFileName())
        .set ("sourcePathAtSaveTime", asset->sourcePath)
        .set ("sourceType", asset->isGenerated ? "generated" : "file_or_rendered")
        .set ("sourceHash", orbantis::audio_doctor::getAssetSourceHash (*asset))
        .set ("savedAudioHash", orbantis::audio_doctor::hashSourceFnv1a64 (file.getFullPathName()))
        .set ("sampleRate", asset->sampleRate)
        .set ("channels", asset->buffer.getNumChannels())
        .set ("samples", asset->buffer.getNumSamples())
        .set ("durationSeconds", metrics.durationSeconds)
        .set ("peakDb", (double) metrics.peakDb)
        .set ("rmsDb", (double) metrics.rmsDb)
        .set ("crestDb", (double) metrics.crestDb);

    if (asset->isGenerated)
        entry.set ("generatedSignalSpec", orbantis::audio_doctor::writeGeneratedSignalSpecJson (asset->generatedSignalSpec));

    audioFiles.add (entry.toVar());
    return true;
}

//==============================================================================
juce::var AudioDoctorContent::makeProjectDocument (const juce::File& package, const juce::Array<juce::var>& audioFiles)
{
    // Display positions are counted from zero in the code but from one in the document: position 0
    // is written with "index" 1.
    juce::Array<juce::var> shown;

    for (int position = 0; position < (int) displaySlots.size(); ++position)
        shown.add (JsonObjectBuilder()
                       .set ("index", position + 1)
                       .set ("slot", sourceSlotId (getDisplaySlot (position)))
                       .set ("label", getDisplaySlotLabel (position))
                       .toVar());

    // Theme and band mode are stored as the text their combo boxes show, so rewording an item
    // changes what is saved. The angles are in radians and the time position is in seconds, as the
    // key names say.
    JsonObjectBuilder root;
    root.set ("schemaVersion", kProjectSchemaVersion)
        .set ("projectType", kProjectType)
        .set ("savedAt", orbantis::audio_doctor::formatLocalTimeIso8601 (exportClock()))
        .set ("projectFolder", package.getFullPathName())
        .set ("view", getViewExportName())
        .set ("theme", themeCombo.getText())
        .set ("bandMode", bandCombo.getText())
        .set ("terrainCamera", orbantis::audio_doctor::getTerrainCameraToken (terrainCamera))
        .set ("terrainTimeReversed", terrainTimeReversed)
        .set ("terrainProjectionEnabled", terrainProjectionEnabled)
        .set ("spatialTimePositionSeconds", (double) spatialTimePositionSeconds)
        .set ("dodecahedronCrystalYawRadians", (double) crystalYawRadians)
        .set ("dodecahedronCrystalPitchRadians", (double) crystalPitchRadians)
        .set ("audioFiles", audioFiles)
        .set ("displaySlots", shown)
        .set ("previewSolo", makeProjectPreviewSoloSnapshot())
        .set ("pluginA", makeProjectPluginSnapshot (pluginA))
        .set ("pluginB", makeProjectPluginSnapshot (pluginB))
        .set ("pluginC", makeProjectPluginSnapshot (pluginC))
        .set ("renderRouting", makeProjectRoutingSnapshot())
        .set ("layerFitFusion", makeProjectLayerFitSnapshot());

    // Only a project with a chain carries the chains' key; older readers pass over it.
    if (const auto chains = makeProjectPluginChainsSnapshot(); ! chains.isVoid())
        root.set ("pluginChains", chains);

    return root.toVar();
}

juce::var AudioDoctorContent::makeProjectPreviewSoloSnapshot() const
{
    juce::Array<juce::var> enabled;

    for (int slot = 0; slot < kSourceSlotCount; ++slot)
    {
        const auto* asset = sourceAssets[(size_t) slot].get();

        // A solo flag can be set on a slot that has nothing to play; such a slot is left out, so
        // the list names just slots whose asset has samples.
        if (previewSolo[(size_t) slot] && asset != nullptr && asset->buffer.getNumSamples() > 0)
            enabled.add (sourceSlotId (slot));
    }

    return JsonObjectBuilder().set ("enabledSlots", enabled).set ("fallbackToDisplaySlotsWhenEmpty", true).toVar();
}

juce::var AudioDoctorContent::makeProjectRoutingSnapshot() const
{
    juce::Array<juce::var> routes;

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
    {
        juce::Array<juce::var> inputs;

        // The loop relies on the dry slots having consecutive values from dryA to dryC, and uses
        // the same value as the column in renderRoutes and as the source slot. With the flags set
        // for dryA and dryC, the inputs are those two ids in that order. A plug-in slot without
        // inputs still gets its route, with an empty list.
        for (int dry = dryA; dry <= dryC; ++dry)
            if (renderRoutes[(size_t) slot][(size_t) dry])
                inputs.add (sourceSlotId (dry));

        routes.add (JsonObjectBuilder()
                        .set ("pluginSlot", pluginSlotLetter (slot))
                        .set ("wetSlot", sourceSlotId (wetSlotOf (slot)))
                        .set ("inputs", inputs)
                        .toVar());
    }

    return JsonObjectBuilder().set ("mode", mixedRouting ? "mix" : "controlled").set ("routes", routes).toVar();
}

juce::var AudioDoctorContent::makeProjectPluginChainsSnapshot()
{
    juce::Array<juce::var> chains;

    for (int slot = 0; slot < kPluginSlotCount; ++slot)
    {
        const auto pluginSlot = (PluginSlot) slot;
        juce::Array<juce::var> inserts;

        // Counting starts at 1: insert 0 is not listed among the inserts, and just its bypass
        // state is recorded, as "insertABypassed". A void snapshot means there is nothing to store
        // for that insert.
        for (int insert = 1; insert < kInsertCount; ++insert)
            if (auto entry = makeProjectInsertSnapshot (pluginSlot, insert); ! entry.isVoid())
                inserts.add (entry);

        // A bypass flag counts while a plug-in is loaded in insert 0; one left set on an empty
        // insert does not create a chain entry.
        const auto insertABypassed = isInsertLoaded (pluginSlot, 0) && insertBypassed[(size_t) slot][0];
        // The stored count is used when the slot's wet audio has been rendered and came from a
        // chain; otherwise 0 is written, whatever the member still holds.
        const auto chainInsertCount = wetRendered[(size_t) slot] && wetFromChain[(size_t) slot]
                                          ? wetChainInsertCount[(size_t) slot]
                                          : 0;

        // One of the three is enough to keep a slot. For example, a loaded, bypassed insert 0 with
        // no further inserts gives an entry with "insertABypassed" true, a count of 0 and an empty
        // list.
        if (inserts.isEmpty() && ! insertABypassed && chainInsertCount == 0)
            continue;

        chains.add (JsonObjectBuilder()
                        .set ("pluginSlot", pluginSlotLetter (slot))
                        .set ("insertABypassed", insertABypassed)
                        .set ("wetChainInsertCount", chainInsertCount)
                        .set ("inserts", inserts)
                        .toVar());
    }

    // Void, not an empty array, is the sign by which makeProjectDocument leaves the key out.
    return chains.isEmpty() ? juce::var() : juce::var (chains);
}

juce::var AudioDoctorContent::makeProjectLayerFitSnapshot() const
{
    // The choices are kept as the combo boxes' visible text, not as item numbers, so they depend
    // on the wording of the items and not on their order.
    return JsonObjectBuilder()
        .set ("stem1", stemCombos[0].getText())
        .set ("stem2", stemCombos[1].getText())
        .set ("stem3", stemCombos[2].getText())
        .set ("bounce", bounceCombo.getText())
        .set ("figure", layerFitFigureCombo.getText())
        .toVar();
}

//==============================================================================
void AudioDoctorContent::applyProjectPackageIcon (const juce::File& package)
{
    using orbantis::platform::IsolatedChildProcess;

    // The icon is looked for in "Resources" beside the running executable first, and then in
    // "Assets" under the current working directory.
    auto icon = IsolatedChildProcess::getCurrentExecutable().getParentDirectory().getChildFile ("Resources").getChildFile (kProjectIconName);

    if (! icon.existsAsFile())
        icon = juce::File::getCurrentWorkingDirectory().getChildFile ("Assets").getChildFile (kProjectIconName);

    const auto tool = IsolatedChildProcess::findProgram (kProjectIconTool);

    if (! icon.existsAsFile() || tool == juce::File())
        return;

    // An argument list, never a shell; a tool still running after the wait is ended with the child.
    IsolatedChildProcess child;
    juce::String error;

    // The tool expects the icon as a URI, so the file is turned into a file URL first. The wait
    // holds up the caller for at most the given time, and neither the start error nor the tool's
    // outcome is reported, as the package is already complete.
    if (child.start ({ tool.getFullPathName(), "set", package.getFullPathName(), "metadata::custom-icon",
                       juce::URL (icon).toString (false) },
                     error))
        child.waitForExit (kProjectIconToolWaitMilliseconds);
}
