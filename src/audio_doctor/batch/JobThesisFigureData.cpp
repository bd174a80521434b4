// The figure record of one thesis figure request: the view figure of its template token,
// overridden by the request's own sources, title and view settings, each falling back to
// the job's.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTokens.h"
#include "audio_doctor/engine/FiniteValues.h"

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kCrystalBandCount = 24;
} // namespace

std::array<juce::String, 3> JobRunner::getThesisSourceIds (const juce::var& request) const
{
    auto ids = displaySlots;
    auto sources = getObject (request, "sources");

    if (! isPresentValue (sources))
        sources = getObject (request, "slots");

    // An array names the sources by position and is all there is; otherwise an object's
    // source1 … source3 (or a, b, c), then the request's own source1 … source3.
    if (const auto* list = sources.getArray())
    {
        for (int k = 0; k < juce::jmin ((int) ids.size(), list->size()); ++k)
            takeKnownSourceId (ids[(size_t) k], list->getReference (k).toString());

        return ids;
    }

    const char* const letters[] = { "a", "b", "c" };

    for (size_t k = 0; k < ids.size(); ++k)
    {
        const auto key = "source" + juce::String ((int) k + 1);

        if (sources.isObject())
            takeKnownSourceId (ids[k], getString (sources, key, getString (sources, letters[k], {})));

        takeKnownSourceId (ids[k], getString (request, key, {}));
    }

    return ids;
}

bool JobRunner::getThesisTimeReversed (const juce::var& request) const
{
    const auto value = readValueChain (request, kTimeReversedKeys);

    if (! isPresentValue (value))
        return getJobTerrainTimeReversed();

    const auto word = value.toString().trim().toLowerCase();

    if (word == "auto")
        return getJobTerrainTimeReversed();

    return timeReversedForWord (word).value_or ((bool) value);
}

FigureData JobRunner::makeThesisFigureData (const juce::var& request, const juce::String& token) const
{
    auto data = makeFigureData (token);

    setFigureSources (data, getThesisSourceIds (request));

    data.kind = thesisFigureViewForToken (token);
    // The renderer prints the view token as the figure's title.
    data.viewToken = getString (request, "title", thesisTemplateTitle (token));
    data.processingNote = getString (request, "processingNote", getString (job, "processingNote", {}));

    // The request's own keys, read from the request only, over the job's values.
    data.terrainCamera = terrainCameraForToken (
        readStringChain (request, kTerrainCameraKeys, terrainCameraToken (getJobTerrainCamera())));
    data.terrainTimeReversed = getThesisTimeReversed (request);
    // Read as doubles and held finite before they become floats.
    const auto readFloat = [&request] (std::initializer_list<const char*> keys, float value)
    {
        return toFiniteFloat (readDoubleChain (request, keys, value), value);
    };

    data.crystalYawRadians = readFloat (kCrystalYawKeys, getJobCrystalYawRadians());
    data.crystalPitchRadians = readFloat (kCrystalPitchKeys, getJobCrystalPitchRadians());
    data.spatialWindow = spatialWindowForToken (
        readStringChain (request, kSpatialWindowKeys, spatialWindowToken (getJobSpatialWindow())));
    data.spatialTimePositionSeconds = readFloat (kTimePositionKeys, getJobSpatialTimePositionSeconds());
    data.windowStartSeconds = readFloat ({ "startSeconds", "windowStartSeconds", "spatialWindowStartSeconds" }, -1.0f);
    data.windowEndSeconds = readFloat ({ "endSeconds", "windowEndSeconds", "spatialWindowEndSeconds" }, -1.0f);
    data.sharedScale = getBool (request, "sharedScale", getJobSharedScale());
    data.bandHighlight = getBandHighlightConfig (request);

    data.maskingFusion = getMaskingFusionSettings (request);

    if (normaliseSettingToken (token).contains ("dodecahedron"))
    {
        data.maskingFusion.figureType = "dodecahedron_crystal";
        data.maskingFusion.preferredBandCount = kCrystalBandCount;
    }

    setLayerFitSources (data, request);

    // The group-delay combination compares DRY A with every wet source, whatever the request names.
    if (data.kind == groupDelayComboFigure)
        setGroupDelaySources (data);

    return data;
}
} // namespace orbantis::audio_doctor
