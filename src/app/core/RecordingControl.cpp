/*
 * Starts and stops the processor's recorder and words what the user is told afterwards. Nothing is
 * stored here: recording state, the last file and the lost-frame count are read from the recorder,
 * and the application's own leftover frames from the system-audio capture. Starting empties the
 * capture's count, stopping hands back the file, and the notices then consume both counts.
 */
#include "app/core/RecordingControl.h"

#include "app/core/PluginProcessor.h"
#include "app/core/SystemAudioCapture.h"
#include "platform/DiagnosticLine.h"
#include "platform/FileManager.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace orbantis
{
namespace
{
const juce::String kDiagnosticPrefix = "ORBANTIS: ";
}

juce::String RecordingControl::makeFileName (juce::Time time)
{
    // The fields run from year down to second with fixed widths, so names sort by time; two
    // recordings started within one second get the same name here.
    return "ORBANTIS_" + time.formatted ("%Y%m%d_%H%M%S") + ".wav";
}

bool RecordingControl::isRecording (const ORBANTISAudioProcessor& processor)
{
    return processor.recorder.recording.load (std::memory_order_acquire);
}

bool RecordingControl::start (ORBANTISAudioProcessor& processor, const juce::File& folder, juce::Time now)
{
    // createDirectory returns a juce::Result, whose operator! is true on failure; it is tried only
    // when the folder is not there yet.
    if (! folder.isDirectory() && ! folder.createDirectory())
    {
        writeDiagnosticLine (kDiagnosticPrefix + "cannot create the recording folder " + folder.getFullPathName());
        return false;
    }

    // Stays in force when there is no device manager or the manager has no open device.
    auto sampleRate = sampleRateWithoutDevice;

    if (processor.deviceManager != nullptr)
        if (auto* device = processor.deviceManager->getCurrentAudioDevice())
            sampleRate = device->getCurrentSampleRate();

    // What the system audio held of ours before this recording is not its concern.
    if (processor.systemAudioCapture != nullptr)
        processor.systemAudioCapture->takeOwnFramesLeftIn();

    return processor.recorder.start (folder.getChildFile (makeFileName (now)), sampleRate, 0);
}

std::optional<juce::File> RecordingControl::stop (ORBANTISAudioProcessor& processor)
{
    auto& recorder = processor.recorder;

    // A recording that could not be completed leaves no file; lastRecordedFile then still
    // names an earlier one.
    if (! recorder.stop() || ! recorder.lastRecordedFile.existsAsFile())
        return std::nullopt;

    platform::FileManager().revealOrReport (recorder.lastRecordedFile, kDiagnosticPrefix);
    return recorder.lastRecordedFile;
}

juce::String RecordingControl::takeOwnSoundNotice (ORBANTISAudioProcessor& processor)
{
    auto* capture = processor.systemAudioCapture.get();
    // Without a capture the count is 0, so the return below also guards the later use of the
    // pointer.
    const auto frames = capture != nullptr ? capture->takeOwnFramesLeftIn() : 0;

    if (frames <= 0)
        return {};

    const auto rate = capture->getCaptureSampleRate();
    // For example, 480 frames at 48000 Hz read " (10.0 ms)"; without a positive rate the duration
    // is left out, which also avoids dividing by zero.
    const auto milliseconds = rate > 0.0 ? " (" + juce::String (1000.0 * (double) frames / rate, 1) + " ms)" : juce::String();
    const auto text = "The recording may hold up to " + juce::String (frames) + " frames" + milliseconds
                      + " of this application's own preview: the recording could not find where they played in the"
                        " system's sound to take them out.";
    writeDiagnosticLine (kDiagnosticPrefix + text);
    return text;
}

juce::String RecordingControl::takeNotice (ORBANTISAudioProcessor& processor)
{
    juce::StringArray sentences;
    // Reading and clearing in one step means a second call does not report the same loss again.
    const auto lost = processor.recorder.framesLost.exchange (0, std::memory_order_relaxed);

    if (lost > 0)
    {
        const auto rate = processor.recorder.sampleRate;
        const auto milliseconds = rate > 0.0 ? " (" + juce::String (1000.0 * (double) lost / rate, 1) + " ms)" : juce::String();
        sentences.add ("The recording lacks " + juce::String (lost) + " frames" + milliseconds
                       + " of the sound: the computer was too busy to write them to the file in time.");
    }

    sentences.add (takeOwnSoundNotice (processor));
    // The own-sound notice is empty when there is nothing to report; dropping it keeps a stray
    // space out of the joined text.
    sentences.removeEmptyStrings();
    return sentences.joinIntoString (" ");
}
} // namespace orbantis
