#pragma once

#include "audio_doctor/engine/AudioFileIO.h"
#include "support/ProgramRun.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace orbantis::test
{
// The reference for a render through an LV2 plug-in: Debian's lv2apply (lilv-utils), which
// runs the plug-in at its default control values over a WAV file. The signal goes through a
// 24-bit WAV file first, and both renders take it from there, so they start from the same
// samples.
class Lv2ApplyReference
{
public:
    Lv2ApplyReference (const juce::File& folderToUse, const juce::AudioBuffer<float>& signal, double sampleRateToUse)
        : folder (folderToUse), sampleRate (sampleRateToUse)
    {
        juce::String error;
        audio_doctor::Asset readBack;

        if (audio_doctor::writeAudioFile (input, signal, sampleRate, error) && audio_doctor::readAudioFile (input, readBack, error))
            dry = readBack.buffer;
    }

    // The signal as the WAV file holds it.
    const juce::AudioBuffer<float>& getDry() const noexcept { return dry; }

    // lv2apply's render of the WAV file through the plug-in; empty when it failed. Controls
    // (symbol, value) are set instead of their defaults: lv2apply reads the defaults of ports in
    // fractions of the sample rate (lv2:sampleRate) as plain values.
    juce::AudioBuffer<float> render (const juce::String& pluginUri, const juce::StringPairArray& controls = {}) const
    {
        const auto output = folder.getChildFile ("lv2apply-out.wav");
        output.deleteFile();
        juce::StringArray arguments { "-i", input.getFullPathName(), "-o", output.getFullPathName() };

        for (const auto& symbol : controls.getAllKeys())
            arguments.addArray ({ "-c", symbol, controls[symbol] });

        arguments.add (pluginUri);
        ProgramRun run ("/usr/bin/lv2apply", folder, arguments, {}, false);

        audio_doctor::Asset rendered;
        juce::String error;

        if (run.waitForExit (60000) != 0 || ! audio_doctor::readAudioFile (output, rendered, error))
            return {};

        return rendered.buffer;
    }

private:
    juce::File folder;
    double sampleRate;
    juce::File input = folder.getChildFile ("lv2apply-in.wav");
    juce::AudioBuffer<float> dry;
};
} // namespace orbantis::test
