// What a job asks for, checked before any source is loaded or file written: the names of its
// views and thesis templates, the number of figures, and the whole numbers its lenient readers
// would otherwise hold to the int range without a word.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTokens.h"

#include <cmath>
#include <initializer_list>
#include <limits>

namespace orbantis::audio_doctor
{
namespace
{
constexpr std::initializer_list<const char*> kSignalWholeNumberKeys { "channels", "harmonicCount", "harmonics", "seed" };
constexpr std::initializer_list<const char*> kLayerFitWholeNumberKeys { "criticalBandCount", "bandCount",
                                                                         "preferredBandCount" };

// The first key of the object whose number (as the job's readers convert it) lies outside the
// int range, named with its path; empty when there is none.
juce::String findWholeNumberOutOfRange (const juce::var& object, const juce::String& path,
                                        std::initializer_list<const char*> keys)
{
    for (const auto* key : keys)
    {
        const auto value = JobRunner::getDouble (object, key, 0.0);

        // A value that is not a number reads as 0 in every reader of these keys.
        if (! std::isnan (value)
            && (value < (double) std::numeric_limits<int>::min() || value > (double) std::numeric_limits<int>::max()))
            return path + key;
    }

    return {};
}

juce::String wholeNumberRangeError (const juce::String& field)
{
    return field + " must be an integer in [" + juce::String (std::numeric_limits<int>::min()) + ", "
         + juce::String (std::numeric_limits<int>::max()) + "].";
}
} // namespace

bool JobRunner::checkRequests()
{
    const auto views = getViews();

    for (const auto& view : views)
    {
        if (! isKnownView (view))
        {
            setError ("Unknown view " + quotedJobText (view) + ". Known views: " + knownViewNames().joinIntoString (", ") + ".");
            return false;
        }
    }

    const auto requests = getThesisFigureRequests();
    auto figures = (juce::int64) views.size();

    for (int i = 0; i < requests.size(); ++i)
    {
        const auto& request = requests.getReference (i);

        if (const auto token = canonicalThesisTemplate (request); ! thesisTemplateNames().contains (token))
        {
            const auto known = ". Known templates: " + thesisTemplateNames().joinIntoString (", ") + ".";

            // An object without a template is named by its JSON text, which names nothing here.
            if (request.isObject() && getString (request, "template", {}).isEmpty())
                setError ("Thesis figure request " + juce::String (i + 1) + " names no template" + known);
            else
                setError ("Unknown thesis figure template " + quotedJobText (token) + known);

            return false;
        }

        figures += countThesisFigureVariants (request, kMaxFiguresPerJob);
    }

    if (figures > kMaxFiguresPerJob)
    {
        setError ("Too many figures: a job draws at most " + juce::String (kMaxFiguresPerJob)
                  + " (its views and thesis-figure variants together).");
        return false;
    }

    juce::String field = findWholeNumberOutOfRange (job, {}, { "schemaVersion" });

    const auto sources = getObject (job, "sources");
    const std::pair<juce::var, juce::String> signalParents[] = {
        { job, {} },
        { getObject (sources, "dryA"), "sources.dryA." },
        { getObject (sources, "dryB"), "sources.dryB." },
        { getObject (sources, "dryC"), "sources.dryC." },
    };

    for (const auto& [parent, path] : signalParents)
    {
        for (const auto* key : { "generateSignal", "signal" })
        {
            const auto signal = getObject (parent, key);

            if (field.isEmpty())
                field = findWholeNumberOutOfRange (signal, path + key + ".", kSignalWholeNumberKeys);
            if (field.isEmpty())
                field = findWholeNumberOutOfRange (getObject (signal, "params"), path + key + ".params.",
                                                   kSignalWholeNumberKeys);
        }
    }

    for (int i = -1; i < requests.size() && field.isEmpty(); ++i)
    {
        const auto& parent = i < 0 ? job : requests.getReference (i);
        const auto path = i < 0 ? juce::String() : "thesis figure request " + juce::String (i + 1) + ": ";

        for (const auto* key : { "layerFitFusion", "maskingFusion" })
            if (field.isEmpty())
                field = findWholeNumberOutOfRange (getObject (parent, key), path + key + ".", kLayerFitWholeNumberKeys);
    }

    if (field.isNotEmpty())
    {
        setError (wholeNumberRangeError (field));
        return false;
    }

    return true;
}
} // namespace orbantis::audio_doctor
