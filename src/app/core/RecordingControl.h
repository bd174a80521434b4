#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace orbantis
{
class ORBANTISAudioProcessor;

// Starts and stops the processor's recorder. The menu's Start/Stop Recording and the editor's
// Record skill both go through here, so a recording is named, placed and shown the same way
// whichever started it: "ORBANTIS_%Y%m%d_%H%M%S.wav" in the folder the caller names (created
// when missing: Linux desktops often have no Desktop folder), the recorder taking a free name
// beside it and its prepared rate, and the finished file shown in the file manager.
// Message thread only. Diagnostics are single lines on stderr starting "ORBANTIS: ".
class RecordingControl
{
public:
    static constexpr double sampleRateWithoutDevice = 48000.0;

    RecordingControl() = delete;

    // "ORBANTIS_" + the local time formatted "%Y%m%d_%H%M%S" + ".wav".
    static juce::String makeFileName (juce::Time time);

    static bool isRecording (const ORBANTISAudioProcessor& processor);

    // Starts recording into folder, named for `now`, at the rate of the processor's device
    // manager's open device (48000 without one). False when the folder cannot be created
    // (one line on stderr) or the recorder refuses (it reports why).
    static bool start (ORBANTISAudioProcessor& processor, const juce::File& folder, juce::Time now);

    // Stops the recording and shows the finished file in the file manager. The file, or none
    // when no recording was completed.
    static std::optional<juce::File> stop (ORBANTISAudioProcessor& processor);

    // After stop: how much of this application's own previews the recording may hold, at most
    // (frames of them that the capture could not place in the system's sound to take them out),
    // as a sentence for the user; empty when it holds none.
    static juce::String takeOwnSoundNotice (ORBANTISAudioProcessor& processor);

    // After stop: what the user is told of the recording, as sentences for its message box;
    // empty when there is nothing to tell. The frames of sound it lacks (the recorder's queue was
    // full, which the recorder's own line on stderr says too), then takeOwnSoundNotice's sentence.
    static juce::String takeNotice (ORBANTISAudioProcessor& processor);
};
} // namespace orbantis
