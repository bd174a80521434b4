// The outputs phase from the derived audio on: the captured output buses and the preview-solo
// mix, the appendix table, the manifest and the summary, then the response keys that list
// everything the phase wrote.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "platform/SafeFileCreation.h"

#include <algorithm>
#include <cstdio>
#include <tuple>

namespace orbantis::audio_doctor
{
bool JobRunner::finishOutputs (const juce::Array<juce::var>& figures, const juce::Array<juce::var>& thesisFigures,
                               const juce::Array<juce::var>& dataFiles)
{
    const auto derivedFolder = outDir.getChildFile ("derived_audio");
    juce::Array<juce::var> derivedAudio;

    // The edited dry sources were written there first, when they were loaded.
    for (const auto* asset : { dryA.get(), dryB.get(), dryC.get() })
        if (const auto& path = asset != nullptr ? asset->editMetadata.derivedSourcePath : juce::String();
            juce::File::isAbsolutePath (path) && juce::File (path).getParentDirectory() == derivedFolder)
            derivedAudio.add (asset->editMetadata.derivedSourcePath);

    const std::array<std::tuple<const char*, RenderInfo*, std::vector<ChainInsertRuntime>*>, 3> slots { {
        { "pluginA", &renderInfoA, &chainInsertsA },
        { "pluginB", &renderInfoB, &chainInsertsB },
        { "pluginC", &renderInfoC, &chainInsertsC },
    } };

    const auto anyCapturedBus = std::any_of (slots.begin(), slots.end(), [] (const auto& slot)
    {
        const auto& [key, info, inserts] = slot;
        return ! info->capturedOutputBuses.empty()
            || std::any_of (inserts->begin(), inserts->end(),
                            [] (const auto& insert) { return ! insert.info.capturedOutputBuses.empty(); });
    });

    if (anyCapturedBus)
    {
        // A link in the folder's place is refused, never followed.
        if (juce::String failure; ! platform::createFolderInside (derivedFolder, failure))
        {
            std::fprintf (stderr, "JobRunner: %s\n", failure.toRawUTF8());
            setError ("Could not create derived_audio for output buses.");
            return false;
        }

        // The slots' own renders first, then every chain insert, slot by slot.
        for (auto& [key, info, inserts] : slots)
            if (! writeCapturedOutputBusFilesForRenderInfo (key, -1, *info, derivedFolder, derivedAudio))
                return false;

        for (auto& [key, info, inserts] : slots)
            for (auto& insert : *inserts)
                if (! writeCapturedOutputBusFilesForRenderInfo (key, insert.index, insert.info, derivedFolder,
                                                                derivedAudio))
                    return false;
    }

    if (! writePreviewSoloMixIfRequested (derivedFolder, derivedAudio))
        return false;

    // Each text file is complete or absent; the first that cannot be written ends the phase,
    // and what was written before it stays.
    const auto appendixTable = outDir.getChildFile ("appendix_table.csv");
    const auto manifest = outDir.getChildFile ("manifest.json");
    const auto summary = outDir.getChildFile ("job_summary.md");

    const auto failed = [this] (const juce::File& file)
    {
        setError ("Could not write " + file.getFileName() + ": " + file.getFullPathName());
        return false;
    };

    if (! writeAppendixTable (appendixTable, thesisFigures, dataFiles))
        return failed (appendixTable);

    if (! writeManifest (manifest, figures, dataFiles, thesisFigures, appendixTable, derivedAudio))
        return failed (manifest);

    if (! writeJobSummary (summary, figures, thesisFigures, dataFiles, appendixTable))
        return failed (summary);

    response->setProperty ("figures", figures);
    response->setProperty ("thesisFigures", thesisFigures);
    response->setProperty ("data", dataFiles);
    response->setProperty ("derivedAudio", derivedAudio);
    response->setProperty ("capturedOutputBuses", capturedOutputBusEntries);
    response->setProperty ("manifest", manifest.getFullPathName());
    response->setProperty ("appendixTable", appendixTable.getFullPathName());
    response->setProperty ("summary", summary.getFullPathName());
    return true;
}
} // namespace orbantis::audio_doctor
