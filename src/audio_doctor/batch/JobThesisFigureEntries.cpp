// The entry of one thesis figure: which template and variant it shows, where its PNG lies,
// how it was drawn, its sources with their identities, and the view settings of its kind.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTokens.h"

namespace orbantis::audio_doctor
{
namespace
{
// Builds the record of one source slot. The label is first turned into a source id, and the
// written label is made again from that id, so "source" and "label" agree however the caller
// spelled it. A null asset still gives an item with hasAsset false but without the four asset
// properties.
juce::var writeSourceItem (int slot, const juce::String& label, const Asset* asset)
{
    const auto source = JobRunner::normaliseSourceId (label);
    // The object is a bare pointer until the returned var takes a reference to it, so no early
    // return may be put in between.
    auto* item = new juce::DynamicObject();
    item->setProperty ("slot", slot);
    item->setProperty ("source", source);
    item->setProperty ("label", JobRunner::labelForSourceId (source));
    item->setProperty ("hasAsset", asset != nullptr);

    if (asset != nullptr)
    {
        item->setProperty ("assetName", asset->name);
        item->setProperty ("sourceType", asset->isGenerated ? "generated" : "file");
        item->setProperty ("sourcePath", asset->sourcePath);
        item->setProperty ("sourceHash", JobRunner::getSourceHash (*asset));
    }

    return juce::var (item);
}
} // namespace

// Slots 1 to 3 are written even when empty, so a position in the array keeps its meaning. The
// fourth is added only when it has an asset, giving three or four items.
juce::var JobRunner::writeThesisFigureSources (const FigureData& data)
{
    juce::Array<juce::var> sources { writeSourceItem (1, data.dryLabel, data.dry),
                                     writeSourceItem (2, data.wetALabel, data.wetA),
                                     writeSourceItem (3, data.wetBLabel, data.wetB) };

    if (data.wetC != nullptr)
        sources.add (writeSourceItem (4, data.wetCLabel, data.wetC));

    return sources;
}

// Writes the flag in either case, but the two limits only for a shared scale with at least one
// valid heat map. The entry itself holds the running minimum and maximum, so neither limit may be
// set before the call.
void JobRunner::writeSpatialScaleProperties (juce::DynamicObject& entry, const FigureData& data)
{
    entry.setProperty ("sharedScale", data.sharedScale);

    if (! data.sharedScale)
        return;

    // One scale over the heat maps of the first three sources.
    for (const auto* asset : { data.dry, data.wetA, data.wetB })
    {
        // An empty slot or a heat map without valid metrics must not widen the range.
        if (asset == nullptr || ! asset->spatialHeatmap.metrics.valid)
            continue;

        const auto& metrics = asset->spatialHeatmap.metrics;
        // The first valid map sets the limits as they are. A missing property would read as 0,
        // which would hold the ceiling at 0 dB or above. Floors of -72 and -60 with ceilings of -6
        // and -12 give -72 and -6.
        const auto floor = entry.hasProperty ("scaleMinDb")
                               ? juce::jmin ((double) entry.getProperty ("scaleMinDb"), (double) metrics.floorDb)
                               : (double) metrics.floorDb;
        const auto ceiling = entry.hasProperty ("scaleMaxDb")
                                 ? juce::jmax ((double) entry.getProperty ("scaleMaxDb"), (double) metrics.ceilingDb)
                                 : (double) metrics.ceilingDb;
        entry.setProperty ("scaleMinDb", floor);
        entry.setProperty ("scaleMaxDb", ceiling);
    }
}

// Expects the data of the variant as drawn, with its camera, direction and window already applied,
// because these are written back as the entry's settings.
juce::var JobRunner::writeThesisFigureEntry (int number, const juce::String& token, const FigureData& data,
                                             const juce::String& path, const FigureStyle& style,
                                             const juce::var& request, const juce::String& windowName) const
{
    auto* entry = new juce::DynamicObject();
    // Takes ownership at once, so the object lives through the calls below and is released on any
    // way out.
    const juce::var result (entry);

    entry->setProperty ("index", number);
    entry->setProperty ("template", token);
    entry->setProperty ("viewToken", data.viewToken);
    entry->setProperty ("path", path);
    entry->setProperty ("preset", style.preset);
    entry->setProperty ("palette", style.palette);
    entry->setProperty ("width", style.width);
    entry->setProperty ("height", style.height);
    entry->setProperty ("sources", writeThesisFigureSources (data));
    writeSpatialScaleProperties (*entry, data);
    writeBandHighlightProperties (*entry, data.bandHighlight);

    // The source names are read from the request again, while the sample rate comes from the
    // assets already placed in the data.
    if (data.kind == layerFitFusionFigure)
    {
        const auto stems = getMaskingFusionSources (request);
        const auto bounce = getLayerFitFusionBounceSource (request);
        writeMaskingFusionProperties (*entry, data.maskingFusion, stems, bounce, makeAutoBounceNote (stems, bounce),
                                      getFirstAnalysisSampleRate ({ data.layerFitStems[0], data.layerFitStems[1],
                                                                    data.layerFitStems[2], data.dry, data.wetA,
                                                                    data.wetB, data.wetC, data.layerFitBounce }),
                                      data.spatialTimePositionSeconds,
                                      data.terrainCamera, data.crystalYawRadians, data.crystalPitchRadians);
    }

    if (data.kind == spatialEnergyTerrainFigure || data.kind == spatialImpressionFigure)
        entry->setProperty ("terrainCamera", terrainCameraToken (data.terrainCamera));

    if (data.kind == spatialEnergyTerrainFigure)
        entry->setProperty ("terrainTimeReversed", data.terrainTimeReversed);

    // A range wins over a time position, and a position over the named window, in the same order
    // as the file name is built.
    if (data.kind == spatialImpressionFigure)
    {
        // Exactly one of the three forms: a range, a time position, or the window.
        if (hasSpatialWindowRange (data))
        {
            // The name is empty when the request lists no windows, and the range is then called
            // "custom".
            entry->setProperty ("spatialWindow", windowName.isNotEmpty() ? windowName : juce::String ("custom"));
            entry->setProperty ("spatialWindowStartSeconds", (double) data.windowStartSeconds);
            entry->setProperty ("spatialWindowEndSeconds", (double) data.windowEndSeconds);
        }
        else if (data.spatialTimePositionSeconds >= 0.0f)
        {
            // Zero is a real position, the very start; a negative value such as the default -1
            // means none.
            entry->setProperty ("spatialTimePositionSeconds", (double) data.spatialTimePositionSeconds);
        }
        else
        {
            // The token comes from the window value, so a name given in the request's list does
            // not appear here.
            entry->setProperty ("spatialWindow", spatialWindowToken (data.spatialWindow));
        }
    }

    if (data.processingNote.isNotEmpty())
        entry->setProperty ("processingNote", data.processingNote);

    // Chosen by template token, not by figure kind, so templates that share a kind can carry
    // different notes.
    entry->setProperty ("notes", thesisTemplateNote (token));
    return result;
}
} // namespace orbantis::audio_doctor
