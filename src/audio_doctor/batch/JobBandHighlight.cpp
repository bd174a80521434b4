// A job's band highlight: which frequency bands its figures emphasise, and the block that
// manifests write for it.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/batch/JobTokens.h"

#include "audio_doctor/engine/FiniteValues.h"
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include <utility>
#include <vector>

namespace orbantis::audio_doctor
{
namespace
{
// Read as alpha, red, green and blue, so the leading ff makes it opaque.
constexpr juce::uint32 kFallbackBandColour = 0xfff3c64e;
// A band that gives neither edge spans 20 Hz to 20 kHz.
constexpr float kDefaultBandMinHz = 20.0f;
constexpr float kDefaultBandMaxHz = 20000.0f;

// An empty text is the fallback colour; the job refuses any other text that is no colour.
juce::Colour parseBandColour (const juce::String& text)
{
    // The digits are read as AARRGGBB. A value such as ff3366cc does not fit a signed 32-bit
    // integer, so it is read as 64 bits and then narrowed.
    const auto digits = bandColourHexDigits (text);
    return digits.isEmpty() ? juce::Colour (kFallbackBandColour) : juce::Colour ((juce::uint32) digits.getHexValue64());
}

// The id is cleaned first because the label falls back to it: " Low " without a label gives "low"
// for both. Bands without an id all become "band" and are therefore switched on and off together.
// For the colour, "colour" is only the default for "color". The band starts active, and
// getBandHighlightConfig may change that afterwards.
BandHighlightBand readBand (const juce::var& element)
{
    BandHighlightBand band;
    band.id = JobRunner::getString (element, "id", "band").trim().toLowerCase();
    band.label = JobRunner::getString (element, "label", band.id);
    band.minHz = (float) JobRunner::getDouble (element, "minHz", kDefaultBandMinHz);
    band.maxHz = (float) JobRunner::getDouble (element, "maxHz", kDefaultBandMaxHz);
    band.color = parseBandColour (JobRunner::getString (element, "color", JobRunner::getString (element, "colour", {})));
    band.active = true;
    return band;
}

// Ids are trimmed and put in lower case so that they compare equal to the cleaned band ids. An
// array is final even when it is empty; the single-text names are tried only when activeBands is
// not an array. An empty result means that no choice was made.
juce::StringArray readActiveBands (const juce::var& highlight)
{
    juce::StringArray entries;

    if (const auto* list = JobRunner::getObject (highlight, "activeBands").getArray())
    {
        for (const auto& element : *list)
            entries.add (element.toString().trim().toLowerCase());

        return entries;
    }

    // One band id (or "all") as a text, under any of the three names.
    if (const auto single = JobRunner::getString (
            highlight, "activeBands", JobRunner::getString (highlight, "activeBand", JobRunner::getString (highlight, "band", {})));
        single.trim().isNotEmpty())
        entries.add (single.trim().toLowerCase());

    return entries;
}
} // namespace

BandHighlightConfig JobRunner::getBandHighlightConfig (const juce::var& viewSpec) const
{
    auto config = AudioDoctorFigureRenderer::makeDefaultBandHighlightConfig();
    juce::var highlight;

    // The first place that has one gives the whole value; the places are not merged.
    for (const auto& parent : { viewSpec, getObject (job, "export"), job })
    {
        if (const auto value = getObject (parent, "bandHighlight"); isPresentValue (value))
        {
            highlight = value;
            break;
        }
    }

    // Without a highlight the defaults stand unchanged, including their own enabled flag.
    if (! isPresentValue (highlight))
        return config;

    // Giving a highlight is enough to switch it on, since the default here is true and not the
    // value from the default configuration.
    config.enabled = getBool (highlight, "enabled", true);
    config.dimInactiveBands = getBool (highlight, "dimInactiveBands", config.dimInactiveBands);
    // Held to 0 (none) – 1 (full), as the figures draw them and the manifests record them.
    config.inactiveAlpha = juce::jlimit (0.0f, 1.0f, toFiniteFloat (getDouble (highlight, "inactiveAlpha", config.inactiveAlpha),
                                                                    config.inactiveAlpha));
    // The finite check has to come before the clamp, because comparisons with NaN are false and
    // jlimit would let it through. A value of 1.7 becomes 1.0.
    config.overlayAlpha = juce::jlimit (0.0f, 1.0f, toFiniteFloat (getDouble (highlight, "overlayAlpha", config.overlayAlpha),
                                                                   config.overlayAlpha));

    // A list of bands replaces the default bands completely, and an empty list leaves none.
    if (const auto* bands = getObject (highlight, "bands").getArray())
    {
        config.bands.clear();

        for (const auto& element : *bands)
            config.bands.push_back (readBand (element));
    }

    // Runs after the bands are settled, so that it applies to the job's own bands as well as to
    // the defaults. With bands low and mid, ["low"] turns mid off, and "all" anywhere in the list
    // turns on both. An id that matches no band turns nothing on. An empty choice leaves the flags
    // as they are.
    if (const auto active = readActiveBands (highlight); ! active.isEmpty())
        for (auto& band : config.bands)
            band.active = active.contains ("all") || active.contains (band.id.toLowerCase());

    return config;
}

// Looks at every place that can hold a highlight, whereas getBandHighlightConfig stops at the
// first one, so a colour can be noted even in a highlight that another place overrides.
void JobRunner::noteBandColourAlphas()
{
    std::vector<std::pair<juce::var, juce::String>> places { { job, {} }, { getObject (job, "export"), "export." } };
    const auto requests = getThesisFigureRequests();
    const auto paths = getThesisFigureRequestPaths();

    // Requests and paths are paired by index, and the shorter list ends the loop.
    for (int i = 0; i < requests.size() && i < paths.size(); ++i)
        places.emplace_back (requests[i], paths[i] + ".");

    for (const auto& [parent, path] : places)
    {
        const auto* bands = getObject (getObject (parent, "bandHighlight"), "bands").getArray();

        for (int i = 0; bands != nullptr && i < bands->size(); ++i)
        {
            // Both spellings are checked, each under its own key, so the note names the one the
            // job used.
            for (const auto* key : { "colour", "color" })
            {
                const auto digits = bandColourHexDigits (getString (bands->getReference (i), key, {}));

                // The first two digits are the alpha. 80ff0000 is noted with alpha 80, while
                // ffff0000 and a text that yields no digits pass without a note.
                if (digits.isNotEmpty() && ! digits.startsWithIgnoreCase ("ff"))
                    noteMessage (path + "bandHighlight.bands[" + juce::String (i) + "]." + key + " "
                                 + quotedJobText (getString (bands->getReference (i), key, {}))
                                 + ": a band is drawn in its colour at overlayAlpha; the alpha "
                                 + digits.substring (0, 2).toUpperCase() + " is not used");
            }
        }
    }
}

// A disabled highlight leaves no property at all, so a block that is present always says enabled.
void JobRunner::writeBandHighlightProperties (juce::DynamicObject& target, const BandHighlightConfig& config)
{
    if (! config.enabled)
        return;

    juce::Array<juce::var> bands, activeBands;

    for (const auto& band : config.bands)
    {
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", band.id);
        entry->setProperty ("label", band.label);
        entry->setProperty ("minHz", (double) band.minHz);
        entry->setProperty ("maxHz", (double) band.maxHz);
        // The mask drops the alpha, and the padding restores leading zeros: ff00c64e becomes c64e
        // and is written as 00C64E.
        entry->setProperty ("color", juce::String::toHexString ((int) (band.color.getARGB() & 0xffffffu))
                                         .paddedLeft ('0', 6)
                                         .toUpperCase());
        entry->setProperty ("active", band.active);
        bands.add (juce::var (entry));

        // The ids listed here repeat the active flags of the bands, so both must come from the
        // same loop.
        if (band.active)
            activeBands.add (band.id);
    }

    auto* block = new juce::DynamicObject();
    block->setProperty ("enabled", true);
    block->setProperty ("dimInactiveBands", config.dimInactiveBands);
    block->setProperty ("inactiveAlpha", (double) config.inactiveAlpha);
    block->setProperty ("overlayAlpha", (double) config.overlayAlpha);
    block->setProperty ("bands", bands);
    block->setProperty ("activeBands", activeBands);
    target.setProperty ("bandHighlight", juce::var (block));
}
} // namespace orbantis::audio_doctor
