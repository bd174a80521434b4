// The devices a user plays to among ALSA's PCMs, named as the framework's ALSA device type
// names them: a laptop's `aplay -L` list, and duplicate descriptions.
#include "platform/PlaybackDevices.h"

#include <gtest/gtest.h>

namespace orbantis::platform
{
namespace
{
using Pcm = PlaybackDevices::AlsaPcm;

// The two flags stand for capture, then playback: output() below sets only the second and input()
// only the first.
Pcm both (const char* name, const char* description) { return { name, description, true, true }; }
Pcm output (const char* name, const char* description) { return { name, description, false, true }; }
Pcm input (const char* name, const char* description) { return { name, description, true, false }; }

// The devices, each as "name = short name".
juce::String describe (const std::vector<PlaybackDevices::Offer>& offers)
{
    // Joining everything into one string lets a single comparison check names, short names, count
    // and order together. The second test's five offers, for example, become one string with four
    // bars.
    juce::StringArray lines;

    for (const auto& offer : offers)
        lines.add (offer.name + " = " + offer.shortName);

    return lines.joinIntoString ("|");
}

TEST (PlaybackDevicesTest, TheDefaultDeviceTheSoundServerAndTheCardsOwnOutputs)
{
    // The order of the entries matters here: "pulse" stands before "default", yet the expected
    // list has the default device first. Several entries share the description "HDA Intel PCH,
    // ALC3246 Analog" and differ only in their second line and PCM name.
    const std::vector<Pcm> laptop {
        both ("null", "Discard all samples (playback) or generate zero samples (capture)"),
        both ("lavrate", "Rate Converter Plugin Using Libav/FFmpeg Library"),
        both ("samplerate", "Rate Converter Plugin Using Samplerate Library"),
        both ("speexrate", "Rate Converter Plugin Using Speex Resampler"),
        both ("jack", "JACK Audio Connection Kit"),
        both ("oss", "Open Sound System"),
        both ("pulse", "PulseAudio Sound Server"),
        both ("upmix", "Plugin for channel upmix (4,6,8)"),
        both ("vdownmix", "Plugin for channel downmix (stereo) with a simple spacialization"),
        both ("default", "Default ALSA Output (currently PulseAudio Sound Server)"),
        both ("hw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nDirect hardware device without any conversions"),
        both ("plughw:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nHardware device with all software conversions"),
        both ("sysdefault:CARD=PCH", "HDA Intel PCH, ALC3246 Analog\nDefault Audio Device"),
        both ("front:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nFront output / input"),
        output ("surround51:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\n5.1 Surround output to Front, Center, Rear and Subwoofer speakers"),
        both ("dmix:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nDirect sample mixing device"),
        both ("dsnoop:CARD=PCH,DEV=0", "HDA Intel PCH, ALC3246 Analog\nDirect sample snooping device"),
        output ("hdmi:CARD=PCH,DEV=0", "HDA Intel PCH, HDMI 0\nHDMI Audio Output"),
        both ("hw:CARD=PCH,DEV=3", "HDA Intel PCH, HDMI 0\nDirect hardware device without any conversions"),
        both ("usbstream:CARD=PCH", "HDA Intel PCH\nUSB Stream Output"),
        input ("front:CARD=Mic,DEV=0", "USB Microphone\nFront input"),
    };

    // The first two offers match no PCM in the list and are expected whatever it holds. After them
    // comes "default", moved ahead of "pulse", then the card's hw, front and hdmi entries in their
    // input order. A line break in a description becomes "; " in the name, while the short name
    // keeps just the first line, so hw and front of one output share a short name and only the
    // full name tells them apart. Converters, plughw, sysdefault, surround51, dmix, dsnoop and
    // usbstream are left out, and so is the microphone, whose PCM is also a "front" one but cannot
    // play.
    EXPECT_EQ (describe (PlaybackDevices::findUserPlaybackDevices (laptop)),
               juce::StringArray ({ "Default ALSA Output = Default output", "Pulseaudio output = PulseAudio",
                                    "Default ALSA Output (currently PulseAudio Sound Server) = Default output",
                                    "PulseAudio Sound Server = PulseAudio",
                                    "HDA Intel PCH, ALC3246 Analog; Direct hardware device without any conversions = HDA Intel PCH, ALC3246 Analog",
                                    "HDA Intel PCH, ALC3246 Analog; Front output / input = HDA Intel PCH, ALC3246 Analog",
                                    "HDA Intel PCH, HDMI 0; HDMI Audio Output = HDA Intel PCH, HDMI 0",
                                    "HDA Intel PCH, HDMI 0; Direct hardware device without any conversions = HDA Intel PCH, HDMI 0" })
                   .joinIntoString ("|"));

    // Two cards of one model: the framework numbers their equal names, and so does the list.
    const std::vector<Pcm> twins { output ("front:CARD=Device,DEV=0", "USB Audio, USB Audio\nFront output / input"),
                                   output ("front:CARD=Device_1,DEV=0", "USB Audio, USB Audio\nFront output / input"),
                                   output ("pipewire", "PipeWire Sound Server"), output ("speex", "") };
    // The numbers (1) and (2) go on the full names, which must differ for a device to be picked by
    // name; the short names stay equal. The two fixed offers lead here as well, though neither
    // "default" nor "pulse" is in the input. "speex", with an empty description, yields no offer.
    EXPECT_EQ (describe (PlaybackDevices::findUserPlaybackDevices (twins)),
               "Default ALSA Output = Default output|Pulseaudio output = PulseAudio|"
               "USB Audio, USB Audio; Front output / input (1) = USB Audio, USB Audio|"
               "USB Audio, USB Audio; Front output / input (2) = USB Audio, USB Audio|PipeWire Sound Server = PipeWire");
}
} // namespace
} // namespace orbantis::platform
