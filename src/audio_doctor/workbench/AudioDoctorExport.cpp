// The Export button's menu and "Export figure + data": the figure of the current view as a
// dark and a light PNG, the CSV data of every source and the manifest, named after the first
// shown source, the view and the moment, in a set of files no earlier export holds.
#include "audio_doctor/workbench/AudioDoctorContent.h"

#include "audio_doctor/engine/AssetCsvFiles.h"
#include "audio_doctor/engine/CsvWriter.h"
#include "audio_doctor/engine/LayerFitFusionCsv.h"
#include "audio_doctor/engine/OutputText.h"
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

namespace
{
using namespace orbantis::audio_doctor;

enum ExportMenuItem
{
    exportFigureItem = 1,
    saveProjectItem = 2,
    openProjectItem = 3
};

constexpr int kWindowInsetPixels = 28;

// The four outputs of one export: the figures, the data folder and the manifest.
struct ExportFiles
{
    juce::File dark, light, data, manifest;

    ExportFiles (const juce::File& folder, const juce::String& baseName)
        : dark (folder.getChildFile (baseName + "_Dark.png")),
          light (folder.getChildFile (baseName + "_Light.png")),
          data (folder.getChildFile (baseName + "_data")),
          manifest (folder.getChildFile (baseName + ".json"))
    {
    }

    bool anyExists() const { return dark.exists() || light.exists() || data.exists() || manifest.exists(); }
};
} // namespace

juce::PopupMenu AudioDoctorContent::makeExportMenu()
{
    // Exporting and saving need a source; during a render they take what is rendered so far (the
    // render touches no source until it completes). A project opens any time.
    const auto canExport = hasAnySourceAsset();
    juce::PopupMenu menu;
    menu.setLookAndFeel (&popupLookAndFeel);
    menu.addItem (exportFigureItem, "Export figure + data", canExport);
    menu.addSeparator();
    menu.addItem (saveProjectItem, "Save Audio Doctor project...", canExport);
    // Opening a package: on this computer a package is a folder, which file managers open by
    // going into it, so the workbench offers the open itself.
    menu.addSeparator();
    menu.addItem (openProjectItem, "Open Audio Doctor project...");
    return menu;
}

void AudioDoctorContent::showExportMenu()
{
    makeExportMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&exportButton),
                                    [safe = juce::Component::SafePointer<AudioDoctorContent> (this)] (int itemId)
                                    {
                                        if (safe != nullptr)
                                            safe->handleExportMenuResult (itemId);
                                    });
}

void AudioDoctorContent::handleExportMenuResult (int itemId)
{
    if (itemId == exportFigureItem)
        exportFigureAndData();
    else if (itemId == saveProjectItem)
        saveProjectPackage();
    else if (itemId == openProjectItem)
        showProjectOpenChooser();
}

//==============================================================================
juce::String AudioDoctorContent::sanitizeFileToken (juce::String text)
{
    return makeFileNameToken (text, kFileTokenCharacters);
}

juce::String AudioDoctorContent::makeExportBaseName (const juce::String& suffix) const
{
    const auto* source = getDisplaySlotAsset (0);

    if (source == nullptr)
        source = sourceAssets[dryA].get();

    juce::String sourceName ("NoDry");

    if (source != nullptr)
        // A file's name without its extension; a generated source's whole "generated:type:preset".
        sourceName = source->sourcePath.isNotEmpty()
                         ? source->sourcePath.fromLastOccurrenceOf ("/", false, false).upToLastOccurrenceOf (".", false, false)
                         : source->name;

    return "AUDIODOCTOR_" + sanitizeFileToken (sourceName) + "_" + sanitizeFileToken (getViewExportName()) + "_" + suffix;
}

juce::String AudioDoctorContent::makeFreeExportBaseName (const juce::File& folder, const juce::String& baseName)
{
    auto candidate = baseName;

    for (int number = 2; ExportFiles (folder, candidate).anyExists(); ++number)
        candidate = baseName + "_" + juce::String (number);

    return candidate;
}

//==============================================================================
void AudioDoctorContent::exportFigureAndData()
{
    if (! hasAnySourceAsset())
    {
        setStatus ("Nothing to export yet.");
        return;
    }

    const auto folder = exportRoot.getChildFile (kExportFolderName);

    if (! folder.isDirectory() && ! folder.createDirectory())
    {
        setStatus ("Could not create export folder: " + folder.getFullPathName());
        return;
    }

    const auto baseName = makeFreeExportBaseName (folder, makeExportBaseName (exportClock().formatted ("%Y%m%d_%H%M%S")));
    const ExportFiles files (folder, baseName);
    const auto figure = makeFigureDataForExport();
    const auto width = juce::jmax (2 * juce::jmax (getWidth() - kWindowInsetPixels, 0), kMinimumExportWidth);
    const auto height = juce::jmax (width / 2, kMinimumExportHeight);

    if (! AudioDoctorFigureRenderer::writePng (files.dark, figure, true, width, height, false))
    {
        setStatus ("Dark PNG export failed.");
        return;
    }

    if (! AudioDoctorFigureRenderer::writePng (files.light, figure, false, width, height, false))
    {
        setStatus ("Light PNG export failed.");
        return;
    }

    // From here on a failure does not stop the export: what can be written is, and the status
    // names the first failure.
    CsvWriteStatus outcome;
    juce::Array<juce::var> dataFiles;

    if (files.data.isDirectory() || files.data.createDirectory())
    {
        juce::String error;
        const auto note = [&outcome, &error] (bool written) { outcome.note (written, error); };

        const std::pair<const char*, SourceSlot> sources[] = { { "dry", dryA },  { "dryB", dryB }, { "dryC", dryC },
                                                               { "wetA", wetA }, { "wetB", wetB }, { "wetC", wetC } };

        for (const auto& [prefix, slot] : sources)
            note (writeAssetCurves (files.data, prefix, sourceAssets[slot].get(), dataFiles, error));

        for (int index = 0; index < 3; ++index)
            note (writeAssetCurves (files.data, "display" + juce::String (index + 1), getDisplaySlotAsset (index), dataFiles,
                                    error));

        note (writeApparentAttenuationCsv (files.data, "display2_vs_display1", getDisplaySlotAsset (0),
                                           getDisplaySlotAsset (1), dataFiles, error));
        note (writeApparentAttenuationCsv (files.data, "display3_vs_display1", getDisplaySlotAsset (0),
                                           getDisplaySlotAsset (2), dataFiles, error));

        const std::pair<const char*, PluginSlot> wets[] = { { "wetA_vs_render_reference", pluginA },
                                                            { "wetB_vs_render_reference", pluginB },
                                                            { "wetC_vs_render_reference", pluginC } };

        for (const auto& [prefix, slot] : wets)
            note (writeApparentAttenuationCsv (files.data, prefix, getRenderReferenceAsset (slot),
                                               sourceAssets[wetSlotOf (slot)].get(), dataFiles, error));

        if (viewCombo.getSelectedId() == 8)
            note (writeLayerFitFusionCsv (files.data, "layer_fit_fusion", figure.layerFitStems,
                                          figure.layerFitAutoBounce ? nullptr : figure.layerFitBounce, figure.maskingFusion,
                                          dataFiles, error));
    }
    else
    {
        outcome.note (false, "Could not create data folder: " + files.data.getFullPathName());
    }

    if (! writeManifest (files.manifest, files.dark, files.light, dataFiles))
        outcome.note (false, "Could not write manifest file: " + files.manifest.getFullPathName());

    juce::String firstFailure;
    setStatus (outcome.reportTo (firstFailure) ? "Exported Dark/Light: " + baseName : "Export incomplete: " + firstFailure);

    // The figure is there either way; its folder is shown.
    juce::String revealError;
    orbantis::platform::FileManager (fileManagerLauncher).reveal (files.dark, revealError);
}
