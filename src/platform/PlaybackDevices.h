#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace orbantis::platform
{
// Which of ALSA's PCM devices a user plays to: the default device, the sound server
// (PulseAudio or PipeWire) and the sound cards' own outputs (analog front, HDMI, S/PDIF, the
// raw hardware device). ALSA's internal plug-ins (rate converters, channel up- and down-mixers,
// the OSS and JACK bridges, the null device, per-card mixing and surround layouts) are not.
// The framework's ALSA device type lists every PCM device by its description; the workbench's
// output menu asks this class which of those names to offer.
//
// Linux form: ALSA's device name hints ("aplay -L"), named as the framework names them.
class PlaybackDevices
{
public:
    // One PCM device as ALSA hints it.
    struct AlsaPcm
    {
        juce::String name;        // "default", "pulse", "front:CARD=PCH,DEV=0", "lavrate"
        juce::String description; // its lines, as ALSA gives them
        bool input = true, output = true;
    };

    // ALSA's PCM devices, in ALSA's order.
    static std::vector<AlsaPcm> listAlsaPcms();

    // Whether a user plays to the device of this ALSA name.
    static bool isUserPlaybackDevice (const juce::String& alsaName);

    // A playback device as the framework's ALSA device type names it (a description's lines
    // joined by "; ", duplicates numbered), with a short name for a narrow label: "Default
    // output", "PulseAudio", "PipeWire", or a card device's first line ("HDA Intel PCH, ALC3246
    // Analog").
    struct Offer
    {
        juce::String name, shortName;
        bool throughSoundServer = false;  // the default device, PulseAudio's or PipeWire's PCM
    };

    // The user's playback devices among these PCMs, and the names the framework gives the
    // default device and PulseAudio's when ALSA's hints leave them out.
    static std::vector<Offer> findUserPlaybackDevices (const std::vector<AlsaPcm>& pcms);
};
} // namespace orbantis::platform
