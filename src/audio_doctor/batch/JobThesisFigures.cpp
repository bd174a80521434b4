// The thesis figure series of a job: its template requests, their camera, time and window
// variants, one numbered PNG per variant and the entry that describes it.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTokens.h"
#include "audio_doctor/engine/FiniteValues.h"
#include "audio_doctor/engine/OutputText.h"
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/figures/FigureText.h"
#include "platform/DiagnosticLine.h"

#include <algorithm>
#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace orbantis::audio_doctor
{
namespace
{
constexpr int kMaximumTitleCharacters = 48;

// A name or word of a variant list: trimmed, lower-cased, blanks as "_".
juce::String variantWord (const juce::String& text)
{
    return text.trim().toLowerCase().replace (" ", "_");
}

// Seconds in a file name: two decimals, "p" for the point (0.5 is "0p50").
juce::String fileNameSeconds (float seconds)
{
    return formatFixed (seconds, 2).replace (".", "p");
}

// A camera of a variant list as the camera's own token, so that any way of writing one
// camera ("Diagonal", "diagonal") draws it once; an empty text names none.
juce::String cameraVariantWord (const juce::var& element)
{
    const auto text = element.toString();

    if (text.trim().isEmpty())
        return {};

    return JobRunner::terrainCameraToken (JobRunner::terrainCameraForToken (text));
}

// The member, or the alias when the member is missing or null.
juce::var memberOrAlias (const juce::var& request, const char* member, const char* alias)
{
    const auto value = JobRunner::getObject (request, member);
    return isPresentValue (value) ? value : JobRunner::getObject (request, alias);
}
} // namespace

juce::Array<juce::var> JobRunner::getThesisFigureRequests() const
{
    juce::var value;

    for (const auto& parent : { job, getObject (job, "export") })
        for (const auto* key : { "thesisFigures", "thesisFigure" })
            if (! isPresentValue (value))
                value = getObject (parent, key);

    if (const auto* list = value.getArray())
        return *list;

    if (value.isString() || value.isObject())
        return { value };

    return {};
}

juce::StringArray JobRunner::getThesisFigureRequestPaths() const
{
    for (const auto& [parent, prefix] : { std::pair { job, juce::String() }, { getObject (job, "export"), juce::String ("export.") } })
    {
        for (const auto* key : { "thesisFigures", "thesisFigure" })
        {
            const auto value = getObject (parent, key);

            if (! isPresentValue (value))
                continue;

            juce::StringArray paths;

            if (const auto* list = value.getArray())
                for (int i = 0; i < list->size(); ++i)
                    paths.add (prefix + key + "[" + juce::String (i) + "]");
            else
                paths.add (prefix + key);

            return paths;
        }
    }

    return {};
}

bool JobRunner::drawsSpatialWindows (const FigureData& data)
{
    return data.kind == spatialImpressionFigure
           || (data.kind == layerFitFusionFigure
               && AudioDoctorFigureRenderer::getLayerFitMode (AudioDoctorFigureRenderer::makeLayerFitSettings (data).figureType)
                      == LayerFitMode::spatialImage);
}

juce::StringArray JobRunner::getThesisCameraVariants (const juce::var& request)
{
    juce::StringArray cameras;
    std::set<juce::String> seen;

    if (const auto* list = memberOrAlias (request, "cameras", "terrainCameras").getArray())
        for (const auto& element : *list)
            if (const auto camera = cameraVariantWord (element); camera.isNotEmpty() && seen.insert (camera).second)
                cameras.add (camera);

    if (cameras.isEmpty())
        cameras.add ({});

    return cameras;
}

std::vector<JobRunner::TimeReverseVariant> JobRunner::getTimeReverseVariants (const juce::var& request)
{
    const std::vector<TimeReverseVariant> both { { true, false }, { true, true } };
    std::vector<TimeReverseVariant> variants;

    if (const auto* list = memberOrAlias (request, "timeReversedVariants", "reverseTimeVariants").getArray())
    {
        for (const auto& element : *list)
        {
            const auto word = element.toString().trim().toLowerCase();

            if (word == "auto")
                variants.insert (variants.end(), both.begin(), both.end());
            else
                variants.push_back ({ true, timeReversedForWord (word).value_or ((bool) element) });
        }
    }

    // A direction asked for twice is drawn once.
    std::vector<TimeReverseVariant> distinct;

    for (const auto& variant : variants)
        if (std::none_of (distinct.begin(), distinct.end(), [&variant] (const TimeReverseVariant& taken)
                          { return taken.overrides == variant.overrides && taken.reversed == variant.reversed; }))
            distinct.push_back (variant);

    if (! distinct.empty())
        return distinct;

    // Without a list, a figure's own direction of "auto" (under any of its names, the last
    // present one winning) asks for both.
    if (const auto own = readValueChain (request, kTimeReversedKeys); own.isString() && own.toString().trim().equalsIgnoreCase ("auto"))
        return both;

    return { TimeReverseVariant {} };
}

std::vector<JobRunner::SpatialWindowVariant> JobRunner::getSpatialWindowVariants (const juce::var& request)
{
    std::vector<SpatialWindowVariant> variants;
    std::set<std::tuple<int, float, float, float>> seen;

    if (const auto* list = memberOrAlias (request, "windows", "spatialWindows").getArray())
    {
        for (const auto& element : *list)
        {
            SpatialWindowVariant variant;
            variant.overrides = true;

            if (element.isObject())
            {
                variant.name = variantWord (
                    getString (element, "name", getString (element, "token", getString (element, "window", "custom"))));
                variant.window = spatialWindowForToken (getString (element, "window", variant.name));
                variant.startSeconds = toFiniteFloat (readDoubleChain (
                    element, { "spatialWindowStartSeconds", "startSeconds", "start" }, -1.0), -1.0f);
                variant.endSeconds =
                    toFiniteFloat (readDoubleChain (element, { "spatialWindowEndSeconds", "endSeconds", "end" }, -1.0), -1.0f);
                variant.timePositionSeconds = toFiniteFloat (readDoubleChain (
                    element, { "spatialTimePositionSeconds", "timePositionSeconds", "timePosition" }, -1.0), -1.0f);
            }
            else
            {
                variant.name = variantWord (element.toString());
                variant.window = spatialWindowForToken (variant.name);
            }

            // A window asked for twice (under any name) is drawn once.
            if (seen.insert ({ (int) variant.window, variant.timePositionSeconds, variant.startSeconds, variant.endSeconds }).second)
                variants.push_back (variant);
        }
    }

    if (variants.empty())
        variants.emplace_back();

    return variants;
}

JobRunner::ThesisVariantLists JobRunner::thesisVariantListsFor (FigureKind kind)
{
    switch (kind)
    {
        case spatialEnergyTerrainFigure: return { true, true, false };
        case spatialImpressionFigure:    return { true, false, true };
        case layerFitFusionFigure:       return { true, true, true };
        default:                         return {};
    }
}

juce::int64 JobRunner::countThesisFigureVariants (const juce::var& request, juce::int64 limit)
{
    const auto lists = thesisVariantListsFor (thesisFigureViewForToken (canonicalThesisTemplate (request)));

    // The cameras as their getter reads them, counted without building the list.
    juce::int64 cameras = 0;
    std::set<juce::String> seen;

    if (const auto* list = lists.cameras ? memberOrAlias (request, "cameras", "terrainCameras").getArray() : nullptr)
        for (const auto& element : *list)
            if (const auto camera = cameraVariantWord (element); camera.isNotEmpty() && seen.insert (camera).second)
                if (++cameras > limit)
                    break;

    // At most three directions; the windows without their repeats.
    const auto times = lists.times ? (juce::int64) getTimeReverseVariants (request).size() : 1;
    const auto windows = lists.windows ? (juce::int64) getSpatialWindowVariants (request).size() : 1;

    // Each factor held to limit + 1 first, so the product cannot overflow.
    const auto bound = limit + 1;
    return juce::jmin (bound, juce::jmax ((juce::int64) 1, juce::jmin (cameras, bound)) * juce::jmin (times, bound)
                                  * juce::jmin (windows, bound));
}

juce::String JobRunner::makeThesisFigureFileToken (int number, const juce::var& request, const juce::String& token,
                                                   const FigureData& data, const juce::String& preset) const
{
    juce::StringArray parts { "thesis", juce::String (number).paddedLeft ('0', 2), token };

    if (data.kind == spatialEnergyTerrainFigure || data.kind == spatialImpressionFigure)
        parts.add (terrainCameraToken (data.terrainCamera));

    if (data.kind == spatialEnergyTerrainFigure)
        parts.add (data.terrainTimeReversed ? "flip_time" : "normal");

    if (data.kind == spatialImpressionFigure)
    {
        if (hasSpatialWindowRange (data))
            parts.add ("window_" + fileNameSeconds (data.windowStartSeconds) + "-"
                       + fileNameSeconds (data.windowEndSeconds));
        else if (data.spatialTimePositionSeconds >= 0.0f)
            parts.add ("time_" + fileNameSeconds (data.spatialTimePositionSeconds));
        else
            parts.add (spatialWindowToken (data.spatialWindow));
    }

    parts.add (preset);

    if (const auto title = getString (request, "title", {}); title.isNotEmpty())
        parts.add (sanitizeFileToken (title).substring (0, kMaximumTitleCharacters));

    // The number and the variant are in the suffix, which a long session id never cuts off.
    return makeOutputFileToken (sessionId, "_" + parts.joinIntoString ("_"));
}

void JobRunner::writeThesisFigures (const juce::File& figuresFolder, const juce::String& preset,
                                    juce::Array<juce::var>& figures, juce::Array<juce::var>& thesisFigures) const
{
    const auto requests = getThesisFigureRequests();

    if (requests.isEmpty())
        return;

    const auto style = getFigureStyle (preset, kThesisFigureMinimumWidth, kThesisFigureMinimumHeight);
    juce::StringArray usedTokens;
    int number = 1;

    for (const auto& request : requests)
    {
        const auto token = canonicalThesisTemplate (request);
        // The request's figure (sources, captions with every insert's parameters) is built once;
        // each variant changes only its camera, time direction or window. A list that does not
        // change the figure draws nothing more.
        const auto requestData = makeThesisFigureData (request, token);
        const auto lists = thesisVariantListsFor ((FigureKind) requestData.kind);
        const auto cameras = lists.cameras ? getThesisCameraVariants (request) : juce::StringArray { juce::String() };
        const auto timeVariants = lists.times ? getTimeReverseVariants (request) : std::vector<TimeReverseVariant> { {} };
        const auto windowVariants = lists.windows ? getSpatialWindowVariants (request)
                                                  : std::vector<SpatialWindowVariant> { {} };

        for (const auto& camera : cameras)
        {
            for (const auto& time : timeVariants)
            {
                for (const auto& window : windowVariants)
                {
                    auto data = requestData;

                    if (camera.isNotEmpty())
                        data.terrainCamera = terrainCameraForToken (camera);

                    if (time.overrides)
                        data.terrainTimeReversed = time.reversed;

                    if (window.overrides)
                    {
                        data.spatialWindow = window.window;
                        data.spatialTimePositionSeconds = window.timePositionSeconds;
                        data.windowStartSeconds = window.startSeconds;
                        data.windowEndSeconds = window.endSeconds;
                    }

                    // A taken name raises the number; a name that stays taken (its number cut
                    // off) skips the figure, whose number is then not used again.
                    const auto firstNumber = number;
                    auto fileToken = makeThesisFigureFileToken (number, request, token, data, preset);

                    while (usedTokens.contains (fileToken) && number - firstNumber + 1 < kThesisFigureNameAttempts)
                        fileToken = makeThesisFigureFileToken (++number, request, token, data, preset);

                    if (usedTokens.contains (fileToken))
                    {
                        writeDiagnosticLine ("JobRunner: thesis figure " + juce::String (firstNumber)
                                             + " not drawn: no free file name; " + fileToken + ".png is taken");
                        number = firstNumber + 1;
                        continue;
                    }

                    usedTokens.add (fileToken);
                    const auto file = fileNamedInFolder (figuresFolder, fileToken + ".png");

                    // Only a complete PNG is listed; a cut-off one is removed.
                    if (AudioDoctorFigureRenderer::writePng (file, data, style.dark, style.width, style.height,
                                                             style.academic))
                    {
                        figures.add (file.getFullPathName());
                        thesisFigures.add (writeThesisFigureEntry (number, token, data, file.getFullPathName(), style,
                                                                   request, window.name));
                    }
                    else
                    {
                        noteOutputFailure ("Could not write thesis figure: " + file.getFullPathName());
                    }

                    ++number;
                }
            }
        }
    }
}
} // namespace orbantis::audio_doctor
