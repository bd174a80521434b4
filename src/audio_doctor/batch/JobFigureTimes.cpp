// The time windows and time positions a job gives its figures, checked against the sources the
// figures draw once those are loaded and rendered: one past their end is refused naming its key;
// one that leaves a source's panel empty, or that no figure takes, is said in the message.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTokens.h"
#include "audio_doctor/engine/FiniteValues.h"
#include "audio_doctor/engine/MetricJson.h"
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"
#include "audio_doctor/figures/FigureText.h"

#include <algorithm>
#include <set>
#include <utility>
#include <vector>

namespace orbantis::audio_doctor
{
namespace
{
using DrawnSource = std::pair<const Asset*, juce::String>;

// The keys of a window of a thesis figure's window list; the last present one decides.
constexpr std::initializer_list<const char*> kWindowEntryStartKeys { "spatialWindowStartSeconds", "startSeconds", "start" };
constexpr std::initializer_list<const char*> kWindowEntryPositionKeys { "spatialTimePositionSeconds", "timePositionSeconds",
                                                                        "timePosition" };
constexpr std::initializer_list<const char*> kRequestStartKeys { "startSeconds", "windowStartSeconds",
                                                                 "spatialWindowStartSeconds" };

// The sources whose time a figure draws: the panels of a spatial figure (two at most), the
// stems and the bounce of a layer-fit figure, and every source any other figure compares.
std::vector<DrawnSource> sourcesDrawnBy (const FigureData& data)
{
    std::vector<DrawnSource> drawn, compared { { data.dry, data.dryLabel }, { data.wetA, data.wetALabel },
                                               { data.wetB, data.wetBLabel }, { data.wetC, data.wetCLabel } };
    std::vector<DrawnSource> layerFit;

    for (size_t stem = 0; stem < data.layerFitStems.size(); ++stem)
        layerFit.emplace_back (data.layerFitStems[stem], data.layerFitStemLabels[stem]);

    layerFit.emplace_back (data.layerFitBounce, data.layerFitBounceLabel);

    if (data.kind == spatialImpressionFigure || data.kind == spatialEnergyTerrainFigure)
        for (const auto& track : AudioDoctorFigureRenderer::makeSpatialHeatmapTracks (data, true))
            drawn.emplace_back (track.asset, track.label);
    else if (data.kind == layerFitFusionFigure)
        drawn = layerFit;

    // A figure that has nothing of its own to draw is measured against all it compares.
    if (std::none_of (drawn.begin(), drawn.end(), [] (const DrawnSource& source) { return source.first != nullptr; }))
    {
        drawn = compared;
        drawn.insert (drawn.end(), layerFit.begin(), layerFit.end());
    }

    std::erase_if (drawn, [] (const DrawnSource& source) { return source.first == nullptr; });
    return drawn;
}

double longestDuration (const std::vector<DrawnSource>& sources)
{
    double duration = 0.0;

    for (const auto& source : sources)
        duration = juce::jmax (duration, source.first->analysisSummary.durationSeconds);

    return duration;
}

// The key of a chain that decides its value (the last present one); nullptr when none is.
const char* decidingKey (const juce::var& object, std::initializer_list<const char*> keys)
{
    const char* decided = nullptr;

    for (const auto* key : keys)
        if (isPresentValue (JobRunner::getObject (object, key)))
            decided = key;

    return decided;
}

// Whether a figure of its kind shows a moment of its sources: the spatial image, and every
// layer-fit figure (its time cursor, or the moment of a crystal).
bool showsTimePositions (const FigureData& data)
{
    return data.kind == spatialImpressionFigure || data.kind == layerFitFusionFigure;
}

// Whether a figure shows the moment a time position names: one that shows moments, unless it
// is a spatial image with a window range of its own.
bool takesTimePosition (const FigureData& data)
{
    return showsTimePositions (data) && ! (data.kind == spatialImpressionFigure && hasSpatialWindowRange (data));
}

// Whether a figure shows the spatial window a window word names: one that draws a time window
// and has neither a window range nor a time position of its own.
bool takesWindowWord (const FigureData& data)
{
    return JobRunner::drawsSpatialWindows (data) && ! hasSpatialWindowRange (data) && data.spatialTimePositionSeconds < 0.0f;
}

// "the a view", "the a and b views and the c figure": the figures by their tokens.
juce::String listFigures (const juce::StringArray& views, const juce::StringArray& figures)
{
    juce::StringArray parts;

    for (const auto& [tokens, noun] : { std::pair { views, "view" }, { figures, "figure" } })
    {
        if (tokens.isEmpty())
            continue;

        const auto names = tokens.size() == 1 ? tokens[0]
                                              : tokens.joinIntoString (", ", 0, tokens.size() - 1) + " and " + tokens[tokens.size() - 1];
        parts.add ("the " + names + " " + noun + (tokens.size() > 1 ? "s" : ""));
    }

    return parts.joinIntoString (" and ");
}
} // namespace

bool JobRunner::checkWindowStartWithinSources (const FigureData& data, const juce::var& object, const juce::String& path,
                                               std::initializer_list<const char*> startKeys)
{
    const auto* key = decidingKey (object, startKeys);

    if (key == nullptr)
        return true;

    const auto sources = sourcesDrawnBy (data);
    const auto duration = longestDuration (sources);
    const auto start = readDoubleChain (object, startKeys, 0.0);

    // A window that starts at or after the end of the longest source shows nothing at all.
    if (start >= duration)
    {
        setError (path + key + " must be before the end of the figure's sources (" + formatPlain (duration) + " s); it is "
                  + formatPlain (start) + " s.");
        return false;
    }

    // A shorter source has nothing in the window: its panel is drawn empty (a source that is
    // a stem as well is said once).
    std::set<const Asset*> said;

    if (drawsSpatialWindows (data))
        for (const auto& [asset, label] : sources)
            if (start >= asset->analysisSummary.durationSeconds && said.insert (asset).second)
                noteMessage (path + key + " " + formatPlain (start) + " s is at or after the end of " + label + " ("
                             + formatPlain (asset->analysisSummary.durationSeconds) + " s): its panel is empty");

    return true;
}

bool JobRunner::checkTimePositionWithinSources (const FigureData& data, const juce::var& object, const juce::String& path,
                                                std::initializer_list<const char*> positionKeys, const juce::String& figure)
{
    const auto* key = decidingKey (object, positionKeys);
    const auto position = readDoubleChain (object, positionKeys, -1.0);

    if (key == nullptr || position < 0.0 || ! takesTimePosition (data))
        return true;

    const auto sources = sourcesDrawnBy (data);
    const auto duration = longestDuration (sources);

    // The figures hold a later moment to the end, which is not the moment asked for.
    if (position > duration)
    {
        setError (path + key + " must be at or before the end of "
                  + (figure.isEmpty() ? juce::String ("the figure's sources") : "the sources of " + figure) + " ("
                  + formatPlain (duration) + " s); it is " + formatPlain (position) + " s.");
        return false;
    }

    if (! drawsSpatialWindows (data) || sources.empty())
        return true;

    // The window around the moment, on the time line of the longest source: a shorter source
    // that ends before it has an empty panel (in each figure that the job's own key reaches).
    const auto shown = computeSpatialTimeWindow ((float) position, (float) duration, sources.front().first->sampleRate);
    const auto dash = juce::String::fromUTF8 ("\xe2\x80\x93");
    std::set<const Asset*> said;

    for (const auto& [asset, label] : sources)
        if (shown.startSeconds >= asset->analysisSummary.durationSeconds && said.insert (asset).second)
            noteMessage (path + key + " " + formatPlain (position) + " s shows " + formatFixed (shown.startSeconds, 2) + dash
                         + formatFixed (shown.endSeconds, 2) + " s, at or after the end of " + label + " ("
                         + formatPlain (asset->analysisSummary.durationSeconds) + " s): its panel"
                         + (figure.isEmpty() ? juce::String() : " in " + figure) + " is empty");

    return true;
}

bool JobRunner::checkFigureTimesWithinSources()
{
    // The job's own time position: in "export" when given there, else at the root.
    const auto exportObject = getObject (job, "export");
    const auto positionInExport = decidingKey (exportObject, kTimePositionKeys) != nullptr;
    const auto& positionObject = positionInExport ? exportObject : job;
    const juce::String positionPath = positionInExport ? "export." : "";

    // The figures the job's window word and time position reach.
    std::vector<FigureOfTheJob> windowFigures, positionFigures;

    for (const auto& view : getViews())
    {
        const auto data = makeFigureData (view);

        if (! checkTimePositionWithinSources (data, positionObject, positionPath, kTimePositionKeys, "the " + view + " view"))
            return false;

        windowFigures.push_back ({ data, view, true });
        positionFigures.push_back ({ data, view, true });
    }

    const auto requests = getThesisFigureRequests();
    const auto paths = getThesisFigureRequestPaths();

    for (int i = 0; i < requests.size() && i < paths.size(); ++i)
    {
        // A request may be a template name alone, which takes the job's window and time position.
        const auto& request = requests.getReference (i);
        const auto token = canonicalThesisTemplate (request);
        const auto data = makeThesisFigureData (request, token);
        const auto path = paths[i] + ".";

        if (! checkWindowStartWithinSources (data, request, path, kRequestStartKeys))
            return false;

        // A window list replaces the request's window and time position with each of its own.
        bool hasWindowList = false;

        for (const auto* key : { "windows", "spatialWindows" })
        {
            if (const auto* list = getObject (request, key).getArray())
            {
                hasWindowList = thesisVariantListsFor ((FigureKind) data.kind).windows && ! list->isEmpty();

                for (int w = 0; w < list->size(); ++w)
                {
                    const auto& entry = list->getReference (w);

                    if (! entry.isObject())
                        continue;

                    auto variant = data;
                    const auto seconds = [&entry] (std::initializer_list<const char*> entryKeys)
                    { return toFiniteFloat (readDoubleChain (entry, entryKeys, -1.0), -1.0f); };
                    variant.windowStartSeconds = seconds (kWindowEntryStartKeys);
                    variant.windowEndSeconds = seconds ({ "spatialWindowEndSeconds", "endSeconds", "end" });
                    variant.spatialTimePositionSeconds = seconds (kWindowEntryPositionKeys);
                    const auto entryPath = path + key + "[" + juce::String (w) + "].";

                    if (! checkWindowStartWithinSources (variant, entry, entryPath, kWindowEntryStartKeys)
                        || ! checkTimePositionWithinSources (variant, entry, entryPath, kWindowEntryPositionKeys, {}))
                        return false;
                }

                break; // the alias is read only without "windows"
            }
        }

        // Its own time position, else the job's.
        const auto ownPosition = hasWindowList || decidingKey (request, kTimePositionKeys) != nullptr;

        if (! hasWindowList
            && ! (ownPosition ? checkTimePositionWithinSources (data, request, path, kTimePositionKeys, {})
                              : checkTimePositionWithinSources (data, positionObject, positionPath, kTimePositionKeys, paths[i])))
            return false;

        windowFigures.push_back ({ data, token, false, hasWindowList || decidingKey (request, kSpatialWindowKeys) != nullptr });
        positionFigures.push_back ({ data, token, false, ownPosition });

        // A figure that shows the whole length of its sources takes no window or moment of its own.
        std::vector<std::initializer_list<const char*>> unused;

        if (! drawsSpatialWindows (data))
            unused = { kSpatialWindowKeys, kThesisWindowRangeKeys };

        if (! showsTimePositions (data))
            unused.push_back (kTimePositionKeys);

        for (const auto& keys : unused)
            for (const auto* key : keys)
                if (isPresentValue (getObject (request, key)))
                    noteMessage (path + key + " is not used: the " + token + " figure shows the whole length of its sources");
    }

    noteUnusedJobTimeKeys (kSpatialWindowKeys, windowFigures, takesWindowWord, drawsSpatialWindows);
    noteUnusedJobTimeKeys (kTimePositionKeys, positionFigures, takesTimePosition, showsTimePositions);
    return true;
}

void JobRunner::noteUnusedJobTimeKeys (std::initializer_list<const char*> keys, const std::vector<FigureOfTheJob>& figures,
                                       bool (*takes) (const FigureData&), bool (*showsTimes) (const FigureData&))
{
    if (std::any_of (figures.begin(), figures.end(),
                     [takes] (const FigureOfTheJob& figure) { return ! figure.givenItsOwn && takes (figure.data); }))
        return;

    // Why: the job draws none, or all it draws show the whole length of their sources, or those
    // that show a stretch of time are given another.
    juce::StringArray wholeLengthViews, wholeLengthFigures;

    for (const auto& figure : figures)
        if (! showsTimes (figure.data))
            (figure.view ? wholeLengthViews : wholeLengthFigures).addIfNotAlreadyThere (figure.token);

    juce::String reason;

    if (figures.empty())
        reason = "the job draws no figure that takes it";
    else if (std::none_of (figures.begin(), figures.end(), [showsTimes] (const FigureOfTheJob& figure) { return showsTimes (figure.data); }))
        reason = listFigures (wholeLengthViews, wholeLengthFigures)
                 + (wholeLengthViews.size() + wholeLengthFigures.size() == 1 ? " shows the whole length of its sources"
                                                                               : " show the whole length of their sources");
    else
        reason = "no figure drawn takes it (each that shows a stretch of time is given another window or moment)";

    for (const auto& [parent, prefix] : { std::pair { job, juce::String() }, { getObject (job, "export"), juce::String ("export.") } })
        for (const auto* key : keys)
            if (const auto value = getObject (parent, key); isPresentValue (value) && value.toString().trim().isNotEmpty())
                noteMessage (prefix + key + " is not used: " + reason);
}
} // namespace orbantis::audio_doctor
