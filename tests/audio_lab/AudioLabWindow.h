#pragma once

#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_lab/AudioLabContent.h"
#include "audio_lab/PreviewAudioSource.h"
#include "support/DispatchMessages.h"
#include "support/ScopedEnvironment.h"
#include "support/SilentOutputDevice.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <memory>

namespace orbantis::test
{
// Points ORBANTIS_DFN_MODELS, where the Audio Lab looks for its models first, at a folder while
// it lives.
class ScopedDenoiserModels
{
public:
    explicit ScopedDenoiserModels (const juce::File& folder) : variable ("ORBANTIS_DFN_MODELS", folder.getFullPathName()) {}

private:
    ScopedEnvironment variable;
};

// Writes a 24-bit WAV file for a test to import.
inline juce::File writeRecording (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    juce::String error;
    EXPECT_TRUE (audio_doctor::writeAudioFile (file, audio, sampleRate, error)) << error;
    return file;
}

// Imports a file into the content and runs the message loop until the import has ended (the
// import reads the file on a worker); false when it did not end within the time-out.
inline bool importAndWait (AudioLabContent& content, const juce::File& file, int timeoutMs = 120000)
{
    content.importFile (file);
    return dispatchMessagesUntil ([&content] { return ! content.isImportRunning(); }, timeoutMs);
}

// A device manager whose only device is a SilentOutputDevice, open on both outputs.
struct SilentDevices
{
    SilentDevices()
    {
        manager.addAudioDeviceType (std::make_unique<SilentOutputDeviceType>());
        manager.initialise (0, 2, nullptr, false);
    }

    juce::AudioDeviceManager manager;
};

// The Audio Lab as the editor shows it, 680 x 520, with the models of the given folder (an empty
// folder: no denoiser), an output that the test drives itself (see SilentOutputDevice), and the
// folders of finished exports recorded instead of shown in the file manager.
struct AudioLabWindow
{
    // recordingFolder: where exports go (an empty path: beside the imported file).
    AudioLabWindow (const juce::File& models, const juce::File& recordingFolder)
        : modelFolder (models), content (std::make_unique<AudioLabContent> (recordingFolder, &devices.manager))
    {
        content->setSize (680, 520);
        content->revealFolder = [this] (const juce::File& folder) { revealed.add (folder); };
    }

    AudioLabContent& operator*() const { return *content; }
    AudioLabContent* operator->() const { return content.get(); }

    // Imports a recording written into the work folder under that name, and waits for the
    // import to end.
    juce::File import (const juce::String& name, const juce::AudioBuffer<float>& audio, double sampleRate)
    {
        const auto file = writeRecording (work.getChildFile (name), audio, sampleRate);
        EXPECT_TRUE (importFile (file));
        return file;
    }

    // Imports a file and waits for the import to end.
    bool importFile (const juce::File& file) const { return importAndWait (*content, file); }

    // Runs the message loop until no job or export runs.
    bool waitForJobs (int timeoutMs = 300000) const
    {
        return dispatchMessagesUntil ([this] { return ! content->isJobRunning() && ! content->isExportRunning(); }, timeoutMs);
    }

    TemporaryFolder work;
    ScopedDenoiserModels modelFolder;
    SilentDevices devices;
    std::unique_ptr<AudioLabContent> content;
    juce::Array<juce::File> revealed;
};

// A folder without models: the Audio Lab runs without its denoiser.
inline const juce::File& noModels()
{
    static const TemporaryFolder empty;
    return empty.getFolder();
}

// A mouse event at a position in the component with the given buttons and keys held.
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, 1, false);
}

inline const juce::ModifierKeys kRightClick { juce::ModifierKeys::rightButtonModifier };
inline const juce::ModifierKeys kCtrlClick { juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::leftButtonModifier };
inline const juce::ModifierKeys kLeftClick { juce::ModifierKeys::leftButtonModifier };

inline juce::File realModels()
{
    return juce::File (ORBANTIS_DENOISER_MODELS_DIR);
}
} // namespace orbantis::test
