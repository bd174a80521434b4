/*
 * Turns ALSA's device hints into the short list of outputs worth offering to a user. The hints are
 * first read into plain records; a second step rebuilds the framework's own list from them, in its
 * order and with its names, and only then filters it by ALSA name. The names must match the
 * framework's exactly, because a device is later opened by that name.
 */
#include "platform/PlaybackDevices.h"

#include <alsa/asoundlib.h>

#include <cstdlib>

namespace orbantis::platform
{
namespace
{
// The names the framework gives the default device and PulseAudio's when it finds them
// without a hint.
constexpr const char* kFrameworkDefaultOutputName = "Default ALSA Output";
constexpr const char* kFrameworkPulseOutputName = "Pulseaudio output";
constexpr const char* kDefaultShortName = "Default output";

// The sound servers' PCMs.
const juce::StringArray& soundServerNames()
{
    static const juce::StringArray names { "pulse", "pipewire" };
    return names;
}

// The kinds of a card's PCMs that are its own outputs ("front:CARD=PCH,DEV=0").
const juce::StringArray& cardOutputKinds()
{
    static const juce::StringArray kinds { "hw", "front", "hdmi", "iec958" };
    return kinds;
}

// ALSA allocates the text, so it is freed here once copied. A field the hint lacks comes back as
// null and becomes an empty string.
juce::String readHint (const void* hint, const char* field)
{
    char* text = snd_device_name_get_hint (hint, field);
    const auto result = juce::String::fromUTF8 (text);
    std::free (text);
    return result;
}
} // namespace

std::vector<PlaybackDevices::AlsaPcm> PlaybackDevices::listAlsaPcms()
{
    std::vector<AlsaPcm> pcms;
    void** hints = nullptr;

    if (snd_device_name_hint (-1, "pcm", &hints) != 0 || hints == nullptr)
        return pcms;

    for (auto** hint = hints; *hint != nullptr; ++hint)
    {
        const auto direction = readHint (*hint, "IOID"); // empty: both
        pcms.push_back ({ readHint (*hint, "NAME"), readHint (*hint, "DESC"), direction != "Output",
                          direction != "Input" });
    }

    snd_device_name_free_hint (hints);
    return pcms;
}

bool PlaybackDevices::isUserPlaybackDevice (const juce::String& alsaName)
{
    if (alsaName == "default" || soundServerNames().contains (alsaName))
        return true;

    // "front:CARD=PCH,DEV=0" gives "front" and is accepted, while "surround51:CARD=PCH,DEV=0" is
    // not. A bare "hw" names no card and fails the first test.
    const auto kind = alsaName.upToFirstOccurrenceOf (":", false, false);
    return alsaName.contains ("CARD=") && cardOutputKinds().contains (kind);
}

std::vector<PlaybackDevices::Offer> PlaybackDevices::findUserPlaybackDevices (const std::vector<AlsaPcm>& pcms)
{
    // The framework's list of output devices: every hinted PCM but the ones it leaves out,
    // named by its description, the default device first and PulseAudio's second.
    juce::StringArray names, alsaNames, firstLines;

    for (const auto& pcm : pcms)
    {
        const auto& id = pcm.name;

        if (id.isEmpty() || id.startsWith ("default:") || id.startsWith ("sysdefault:") || id.startsWith ("plughw:")
            || id == "null" || ! pcm.output || id.startsWith ("dsnoop"))
            continue;

        const auto description = pcm.description.replace ("\n", "; ");
        names.add (description.isNotEmpty() ? description : id);
        alsaNames.add (id);
        firstLines.add (pcm.description.upToFirstOccurrenceOf ("\n", false, false));
    }

    // "default" is moved last so that it ends up in front: lavrate, pulse, default becomes pulse,
    // lavrate, default and then default, pulse, lavrate.
    for (const auto* first : { "pulse", "default" })
    {
        if (const auto index = alsaNames.indexOf (first); index > 0)
        {
            names.move (index, 0);
            alsaNames.move (index, 0);
            firstLines.move (index, 0);
        }
    }

    // Numbered before the filter below, since devices that are not offered also count as
    // duplicates. The first of a set is numbered too, so two devices called "X" become "X (1)" and
    // "X (2)".
    names.appendNumbersToDuplicates (false, true);

    // These two are offered whatever the hints hold, so the result is not empty even without any
    // PCM.
    std::vector<Offer> offers { { kFrameworkDefaultOutputName, kDefaultShortName, true }, { kFrameworkPulseOutputName, "PulseAudio", true } };

    for (int i = 0; i < names.size(); ++i)
    {
        const auto& id = alsaNames[i];

        if (! isUserPlaybackDevice (id))
            continue;

        const auto shortName = id == "default"  ? juce::String (kDefaultShortName)
                             : id == "pulse"    ? juce::String ("PulseAudio")
                             : id == "pipewire" ? juce::String ("PipeWire")
                                                : firstLines[i];
        offers.push_back ({ names[i], shortName, id == "default" || soundServerNames().contains (id) });
    }

    return offers;
}
} // namespace orbantis::platform
