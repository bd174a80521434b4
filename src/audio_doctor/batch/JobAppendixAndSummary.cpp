// The two human-readable files of a job: appendix_table.csv, one row per thesis figure with
// every cell quoted, and job_summary.md, the run's settings, counts and sources.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/engine/CsvWriter.h"
#include "audio_doctor/engine/SourceIdentity.h"
#include "audio_doctor/figures/FigureText.h"

#include <algorithm>

namespace orbantis::audio_doctor
{
namespace
{
// The names stand in the order in which writeAppendixTable lists its cells. The two lists, ten
// entries each, are matched by position alone, so a column added, moved or removed here needs the
// same change there, or values land under the wrong heading.
inline const char* const kAppendixHeader =
    "figurePath,template,sourceLabels,assetNames,sourceHashes,pluginChain,dataDirectory,dataFileCount,chapterHint,"
    "boundaryNote";

// Looks the template up in three fixed lists that share no name, so the order of the tests does
// not matter. The match is exact and case-sensitive. A template in none of the lists gives an
// empty text, which becomes an empty quoted cell, so a new template has no hint until its name is
// added here.
juce::String chapterHintFor (const juce::String& templateName)
{
    const juce::StringArray chapter2 { "material_fire",      "material_electric", "material_water",
                                       "material_signature", "masking_fusion",    "overlap_fusion" };
    const juce::StringArray chapter3 { "layering_spectrum", "cst_spectrogram", "harmonic_fusion" };
    const juce::StringArray chapter4 { "group_delay_combo", "reverb_space_combo", "dynamics_apparent_ducking" };

    if (chapter2.contains (templateName))
        return "Chapter 2";
    if (chapter3.contains (templateName))
        return "Chapter 3";
    if (chapter4.contains (templateName))
        return "Chapter 4";
    return {};
}

// Both callers in pluginChainSummary check pluginLoaded before they ask for a caption.
juce::String pluginCaption (const PluginHost& host)
{
    return PluginHost::describe (host.loadedDescription);
}

// One summary item: "- key: `value`".
juce::String item (const juce::String& key, const juce::String& value)
{
    return "- " + key + ": `" + value + "`\n";
}
} // namespace

// Doubles the quotes inside the text before the outer pair goes on, so commas and line breaks stay
// within the cell: 3" cone becomes "3"" cone". It must run once per cell, since a second pass
// would double the outer quotes too.
juce::String JobRunner::csvEscape (const juce::String& text)
{
    return "\"" + text.replace ("\"", "\"\"") + "\"";
}

// Collects one field from each entry of the figure's sources array. Empty texts are left out, so a
// cell can hold fewer texts than the figure has sources, and the second text of two columns need
// not belong to the same source. An entry without a sources array gives an empty text.
juce::String JobRunner::joinThesisSourceField (const juce::var& entry, const juce::String& key)
{
    juce::StringArray texts;

    if (const auto sources = getObject (entry, "sources"); sources.isArray())
        for (const auto& source : *sources.getArray())
            if (const auto text = getString (source, key, {}); text.isNotEmpty())
                texts.add (text);

    return texts.joinIntoString (" | ");
}

// Builds one text for the whole job, such as "A: Insert 1: X -> Insert 2: Y [bypassed] | C: Insert
// 1: Z". The three arrays are indexed by the same slot number, so they must keep the order A, B,
// C.
juce::String JobRunner::pluginChainSummary() const
{
    const std::array<const std::vector<ChainInsertRuntime>*, 3> chains { &chainInsertsA, &chainInsertsB,
                                                                         &chainInsertsC };
    const std::array<const PluginHost*, 3> hosts { &pluginA, &pluginB, &pluginC };
    const char* const letters[] = { "A", "B", "C" };
    // One non-empty chain switches all three slots to chain mode. A plug-in loaded directly in
    // pluginB is then not listed, even when slot B has no chain.
    const auto chainMode = std::any_of (chains.begin(), chains.end(), [] (auto* chain) { return ! chain->empty(); });
    juce::StringArray parts;

    for (size_t slot = 0; slot < chains.size(); ++slot)
    {
        if (chainMode)
        {
            if (chains[slot]->empty())
                continue;

            juce::StringArray inserts;

            // An insert without a host or without a loaded plug-in is passed over, but the others
            // keep their own numbers, because the number comes from the zero-based insert.index
            // and not from a count made here.
            for (const auto& insert : *chains[slot])
                if (insert.host != nullptr && insert.host->pluginLoaded)
                    inserts.add ("Insert " + juce::String (insert.index + 1) + ": " + pluginCaption (*insert.host)
                                 + (insert.bypassed ? " [bypassed]" : ""));

            parts.add (juce::String (letters[slot]) + ": " + inserts.joinIntoString (" -> "));
        }
        else if (hosts[slot]->pluginLoaded)
        {
            parts.add (juce::String (letters[slot]) + ": " + pluginCaption (*hosts[slot]));
        }
    }

    return parts.isEmpty() ? "none" : parts.joinIntoString (" | ");
}

bool JobRunner::writeAppendixTable (const juce::File& file, const juce::Array<juce::var>& thesisFigures,
                                    const juce::Array<juce::var>& dataFiles) const
{
    // The directory is taken from the first data file alone: "out/data/a.csv" gives "out/data".
    // Without data files the cell is empty.
    const auto dataDirectory = dataFiles.isEmpty() ? juce::String()
                                                   : dataFiles.getFirst().toString().upToLastOccurrenceOf ("/", false, false);
    // Kept as text because the braced list of cells below needs elements of one type. The chain,
    // directory and count describe the job, so they are worked out once and repeated in each row.
    const auto dataFileCount = juce::String (dataFiles.size());
    const auto chain = pluginChainSummary();

    CsvWriter table (kAppendixHeader);

    for (const auto& entry : thesisFigures)
    {
        const auto templateName = getString (entry, "template", {});

        // The order here is the column order of kAppendixHeader.
        for (const auto& cell : { getString (entry, "path", {}), templateName, joinThesisSourceField (entry, "label"),
                                  joinThesisSourceField (entry, "assetName"), joinThesisSourceField (entry, "sourceHash"),
                                  chain, dataDirectory, dataFileCount, chapterHintFor (templateName),
                                  getString (entry, "notes", {}) })
            table.addText (csvEscape (cell));

        table.endRow();
    }

    return writeTextWithCrlf (file, table.getText());
}

bool JobRunner::writeJobSummary (const juce::File& file, const juce::Array<juce::var>& figures,
                                 const juce::Array<juce::var>& thesisFigures, const juce::Array<juce::var>& dataFiles,
                                 const juce::File& appendixTable) const
{
    juce::String text ("# ORBANTIS Audio Doctor Job Summary\n\n");
    text << item ("sessionId", sessionId) << item ("schemaVersion", juce::String (schemaVersion))
         << item ("exportPreset", getExportPreset())
         << item ("figureSize", juce::String (getExportWidth()) + "x" + juce::String (getExportHeight()))
         << item ("figures", juce::String (figures.size()))
         << item ("thesisFigures", juce::String (thesisFigures.size()))
         << item ("dataFiles", juce::String (dataFiles.size())) << "\n";

    // The path is given only when there are thesis figures, as the table has one row for each of
    // them.
    if (! thesisFigures.isEmpty())
        text << item ("appendixTable", appendixTable.getFullPathName()) << "\n";

    // The fixed list sets the order of the sections, the dry sources before the wet ones. An id
    // for which the job has no asset gets no section.
    for (const auto* id : { "dryA", "dryB", "dryC", "wetA", "wetB", "wetC" })
    {
        const auto* asset = getAssetById (id);

        if (asset == nullptr)
            continue;

        const auto& metrics = asset->analysisSummary;
        const auto& spec = asset->generatedSignalSpec;

        text << "## " << labelForSourceId (id) << "\n"
             << item ("name", asset->name) << item ("sourceType", asset->isGenerated ? "generated" : "file")
             << item ("sourceHash", getSourceHash (*asset))
             << item ("duration", formatFixed (metrics.durationSeconds, 3) + " s")
             << item ("peak/rms/crest", formatFixed (metrics.peakDb, 1) + " / " + formatFixed (metrics.rmsDb, 1) + " / "
                                            + formatFixed (metrics.crestDb, 1) + " dB");

        // The type is read from the normalised spec, so it can differ from the text stored in the
        // asset.
        if (asset->isGenerated)
            text << item ("generatedType", normaliseGeneratedSignalSpec (spec).type);

        if (! asset->stageMarkers.empty())
        {
            text << "- stageMarkers:";

            // Each marker becomes a code span of its own on the same line, for example `Attack
            // 0.00-0.25s`.
            for (const auto& marker : asset->stageMarkers)
                text << " `" << marker.label << " " << formatFixed (marker.startSec, 2) << "-"
                     << formatFixed (marker.endSec, 2) << "s`";

            text << "\n";
        }

        text << "\n";
    }

    if (! thesisFigures.isEmpty())
    {
        text << "## Thesis Figures\n";

        for (const auto& entry : thesisFigures)
            text << "- `" << getString (entry, "template", {}) << "`: " << getString (entry, "path", {}) << "\n";

        text << "\n";
    }

    return writeTextWithCrlf (file, text.toStdString());
}
} // namespace orbantis::audio_doctor
