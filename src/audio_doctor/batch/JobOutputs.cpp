// The outputs phase of a job: its folders, one figure per view, the thesis figure series,
// the data files, and the rest of the phase.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTokens.h"
#include "audio_doctor/engine/AssetCsvFiles.h"
#include "audio_doctor/engine/LayerFitFusionCsv.h"
#include "audio_doctor/engine/OutputText.h"
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "platform/DiagnosticLine.h"
#include "platform/SafeFileCreation.h"

#include <optional>

namespace orbantis::audio_doctor
{
namespace
{
// Of a shortened name, at least this much of the session id stays in front.
constexpr int kMinimumSessionCharacters = 8;
// An output's name without its extension, in bytes: a file system's 255 less room for the
// extension and a hidden temporary copy's dot, pid, random part and suffix.
constexpr int kMaximumOutputNameBytes = 255 - 40;
constexpr const char* kLayerFitPrefix = "layer_fit_fusion";

void printDiagnostic (const juce::String& line)
{
    writeDiagnosticLine ("JobRunner: " + line);
}

// The layer-fit CSV set a view token asks for, as a copy of the job's settings; nothing
// when the token is not a layer-fit view. Crystal sets are always cut into the 24 Bark bands.
std::optional<MaskingFusionSettings> layerFitSettingsForView (const juce::String& view, MaskingFusionSettings settings)
{
    const auto token = normaliseSettingToken (view);

    if (! containsAnyOf (token, { "dodecahedron", "critical_band_crystal", "critical_band_terrain", "time_frequency_terrain",
                                "spatial_image", "masking", "layer_fit" })
        && ! (token.contains ("fusion") && token.contains ("fit")))
        return std::nullopt;

    const auto crystal = [&settings] (const char* figureType)
    {
        settings.figureType = figureType;
        settings.preferredBandCount = 24;
        settings.bandScale = "bark_24";
        settings.criticalBandMode = "bark_24";
    };

    if (token.contains ("dodecahedron"))
        crystal ("dodecahedron_crystal");
    else if (token.contains ("critical_band_crystal"))
        crystal ("critical_band_crystal");
    else if (token.contains ("spatial_image"))
        settings.figureType = "spatial_image";
    else if (token.contains ("terrain")) // time_frequency_terrain among them
        settings.figureType = token.contains ("critical_band_terrain") ? "critical_band_terrain" : "terrain";
    else if (settings.figureType.isEmpty())
        settings.figureType = "critical_band_terrain";

    return settings;
}
} // namespace

void JobRunner::noteOutputFailure (const juce::String& failure) const
{
    printDiagnostic (failure);

    if (firstOutputFailure.isEmpty())
        firstOutputFailure = failure;
}

juce::String JobRunner::makeOutputFileToken (const juce::String& sessionIdText, const juce::String& suffix)
{
    const auto whole = sanitizeFileToken (sessionIdText + suffix);

    // The suffix as it stands in the whole token: the sanitizer's rules on a text that
    // cannot be empty, without what was put in front of it.
    const auto suffixToken = sanitizeFileToken ("x" + suffix).substring (1);
    const auto sessionToken = sanitizeFileToken (sessionIdText);

    auto token = whole;

    if (sessionToken.length() + suffixToken.length() > kMaximumFileTokenCharacters
        && suffixToken.length() <= kMaximumFileTokenCharacters - kMinimumSessionCharacters)
        token = sanitizeFileToken (sessionToken.substring (0, kMaximumFileTokenCharacters - suffixToken.length()) + suffixToken);

    // In bytes, the name must also fit the file system with its extension and the writers'
    // temporary prefix and suffix; again the session-id part gives way first.
    if ((int) token.getNumBytesAsUTF8() <= kMaximumOutputNameBytes)
        return token;

    const auto suffixBytes = (int) suffixToken.getNumBytesAsUTF8();

    if (suffixBytes > kMaximumOutputNameBytes - kMinimumSessionCharacters)
        return cutFileNameTokenToBytes (token, kMaximumOutputNameBytes);

    return cutFileNameTokenToBytes (sessionToken, kMaximumOutputNameBytes - suffixBytes) + suffixToken;
}

bool JobRunner::writeOutputs()
{
    const auto dataFolder = outDir.getChildFile ("data");
    const auto figuresFolder = outDir.getChildFile ("figures");
    firstOutputFailure.clear();

    // A folder that cannot be made leaves its files unwritten and unlisted; the job goes on
    // and ends with the failure. A link in a folder's place is never followed.
    const auto makeFolder = [this] (const juce::File& folder)
    {
        juce::String failure;
        const auto made = platform::createFolderInside (folder, failure);

        if (! made)
            noteOutputFailure (failure);

        return made;
    };

    const auto hasDataFolder = makeFolder (dataFolder);
    const auto hasFiguresFolder = makeFolder (figuresFolder);

    capturedOutputBusEntries.clear();

    const auto views = getViews();
    const auto preset = getExportPreset();
    juce::Array<juce::var> figures, thesisFigures, dataFiles;

    if (hasFiguresFolder)
    {
        writeViewFigures (figuresFolder, views, preset, figures);
        writeThesisFigures (figuresFolder, preset, figures, thesisFigures);
    }

    if (hasDataFolder)
        writeDataFiles (dataFolder, views, dataFiles);

    if (! finishOutputs (figures, thesisFigures, dataFiles))
        return false;

    if (firstOutputFailure.isNotEmpty())
    {
        setError (firstOutputFailure);
        return false;
    }

    return true;
}

void JobRunner::writeViewFigures (const juce::File& figuresFolder, const juce::StringArray& views,
                                  const juce::String& preset, juce::Array<juce::var>& figures) const
{
    const auto style = getFigureStyle (preset);

    for (const auto& view : views)
    {
        const auto file = fileNamedInFolder (figuresFolder, makeOutputFileToken (sessionId, "_" + view + "_" + preset) + ".png");

        if (AudioDoctorFigureRenderer::writePng (file, makeFigureData (view), style.dark, style.width, style.height,
                                                 style.academic))
            figures.add (file.getFullPathName());
        else
            noteOutputFailure ("Could not write figure: " + file.getFullPathName());
    }
}

void JobRunner::writeDataFiles (const juce::File& dataFolder, const juce::StringArray& views,
                                juce::Array<juce::var>& dataFiles) const
{
    juce::String error;

    // DRY A's set is written twice, as "dry" and as "dryA".
    const std::pair<const char*, const Asset*> curveSets[] = {
        { "dry", dryA.get() }, { "dryA", dryA.get() }, { "dryB", dryB.get() }, { "dryC", dryC.get() },
        { "wetA", wetA.get() }, { "wetB", wetB.get() }, { "wetC", wetC.get() },
    };

    for (const auto& [prefix, asset] : curveSets)
        if (! writeAssetCurves (dataFolder, prefix, asset, dataFiles, error))
            noteOutputFailure (error);

    for (size_t n = 0; n < displaySlots.size(); ++n)
        if (const auto* asset = getAssetById (displaySlots[n]))
            if (! writeAssetCurves (dataFolder, "display" + juce::String ((int) n + 1), asset, dataFiles, error))
                noteOutputFailure (error);

    const auto* display1 = getAssetById (displaySlots[0]);
    const std::tuple<const char*, const Asset*, const Asset*> attenuationPairs[] = {
        { "display2_vs_display1", display1, getAssetById (displaySlots[1]) },
        { "display3_vs_display1", display1, getAssetById (displaySlots[2]) },
        { "wetA_vs_render_reference", renderReferenceA != nullptr ? renderReferenceA.get() : dryA.get(), wetA.get() },
        { "wetB_vs_render_reference", renderReferenceB != nullptr ? renderReferenceB.get() : dryA.get(), wetB.get() },
        { "wetC_vs_render_reference", renderReferenceC != nullptr ? renderReferenceC.get() : dryA.get(), wetC.get() },
    };

    for (const auto& [prefix, reference, processed] : attenuationPairs)
        if (! writeApparentAttenuationCsv (dataFolder, prefix, reference, processed, dataFiles, error))
            noteOutputFailure (error);

    // The layer-fit sets: the job's own, then one per layer-fit view, each prefix once.
    const juce::var noViewSpec;
    const auto stemIds = getMaskingFusionSources (noViewSpec);
    const std::array<const Asset*, 3> stems { getAssetById (stemIds[0]), getAssetById (stemIds[1]),
                                              getAssetById (stemIds[2]) };
    const auto* bounce = getAssetById (getLayerFitFusionBounceSource (noViewSpec));
    const auto settings = getMaskingFusionSettings (noViewSpec);
    juce::StringArray writtenPrefixes;

    const auto writeSet = [&] (const juce::String& prefix, const MaskingFusionSettings& setSettings)
    {
        const auto token = sanitizeFileToken (prefix);

        if (writtenPrefixes.contains (token))
            return;

        writtenPrefixes.add (token);

        if (! writeLayerFitFusionCsv (dataFolder, token, stems, bounce, setSettings, dataFiles, error))
            noteOutputFailure (error);
    };

    writeSet (kLayerFitPrefix, settings);

    for (const auto& view : views)
        if (const auto viewSettings = layerFitSettingsForView (view, settings))
            writeSet (juce::String (kLayerFitPrefix) + "_" + viewSettings->figureType, *viewSettings);
}
} // namespace orbantis::audio_doctor
