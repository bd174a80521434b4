/*
 * Copies a video's audio track into a WAV file, either on the calling thread or on a background
 * one. extractAudio settles the output name first, then launches a worker that runs
 * extractAudioNow, logs the outcome and passes it to the callback. extractAudioNow pulls
 * interleaved chunks from the decoder, splits them into per-channel blocks and hands those to the
 * writer until an empty chunk ends the loop. The extraction succeeds only once the writer's commit
 * has.
 */
#include "app/core/VideoAudioExtractor.h"

#include "app/core/ReservedOutputFile.h"
#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/engine/WavFileWriter.h"
#include "platform/DiagnosticLine.h"
#include "platform/MediaAudioDecoder.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace orbantis
{
juce::File VideoAudioExtractor::extractAudio (const juce::File& video, const juce::File& output,
                                              std::function<void (bool, const juce::String&)> onComplete)
{
    output.getParentDirectory().createDirectory();
    auto name = std::make_shared<ReservedOutputFile> (output);
    const auto target = name->getFile();

    // Posts the outcome to the message thread when a message manager exists, otherwise calls back
    // directly on whichever thread is reporting. An empty callback is allowed.
    const auto report = [callback = std::move (onComplete)] (bool succeeded, const juce::String& error)
    {
        if (! callback)
            return;

        if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync ([callback, succeeded, error] { callback (succeeded, error); });
        else
            callback (succeeded, error);
    };

    // The captures are copies because the worker can outlive this call and the caller's
    // references.
    const bool launched = juce::Thread::launch ([video, target, name, report]() mutable
    {
        juce::String error;
        juce::String remarks;
        const bool succeeded = extractAudioNow (video, target, error, &remarks);

        if (succeeded)
            writeDiagnosticLine ("VideoAudioExtractor: audio of " + video.getFullPathName() + " written to " + target.getFullPathName()
                                 + (remarks.isNotEmpty() ? " " + remarks : juce::String()));
        else
            writeDiagnosticLine ("VideoAudioExtractor ERROR: " + video.getFullPathName() + ": " + error);

        name.reset();
        report (succeeded, succeeded ? remarks : error);
    });

    if (! launched)
    {
        writeDiagnosticLine ("VideoAudioExtractor ERROR: no thread for the extraction of " + video.getFullPathName());
        // With a message manager the callback is only posted here; without one it runs before the
        // target is returned.
        report (false, "No thread could be started for the extraction.");
    }

    return target;
}

bool VideoAudioExtractor::extractAudioNow (const juce::File& video, const juce::File& output, juce::String& error,
                                          juce::String* remarks)
{
    platform::MediaAudioDecoder decoder;

    if (! decoder.open (video, error))
        return false;

    const int channels = decoder.getNumChannels();
    audio_doctor::WavFileWriter writer;

    if (! writer.open (output, decoder.getSampleRate(), channels, error))
        return false;

    juce::AudioBuffer<float> chunk (channels, chunkFrames);
    std::vector<float> interleaved;
    std::int64_t written = 0;

    for (;;)
    {
        if (! decoder.readNextChunk (interleaved, error))
            return false;  // the writer drops its unfinished file

        // One frame is one sample per channel, so 20000 interleaved stereo samples make 10000
        // frames.
        const int frames = (int) (interleaved.size() / (size_t) channels);

        if (frames == 0)
            break;

        written += frames;

        // The buffer holds chunkFrames frames, so a longer decoded chunk goes out in slices: 10000
        // frames become 8192 and then 1808.
        for (int start = 0; start < frames; start += chunkFrames)
        {
            const int n = std::min (chunkFrames, frames - start);
            const float* source = interleaved.data() + (size_t) start * (size_t) channels;

            for (int channel = 0; channel < channels; ++channel)
            {
                float* destination = chunk.getWritePointer (channel);

                // Channel c of frame i sits at i * channels + c: in stereo, channel 1 takes source
                // elements 1, 3, 5.
                for (int i = 0; i < n; ++i)
                    destination[i] = source[i * channels + channel];
            }

            if (! writer.write (chunk.getArrayOfReadPointers(), n, error))
                return false;
        }
    }

    if (! writer.commit (error))
        return false;

    // Reached only after the commit, so a failed extraction leaves the caller's remarks untouched.
    if (remarks != nullptr)
    {
        juce::StringArray sentences;

        if (const auto choice = audio_doctor::describeAudioStreamChoice (decoder.getAudioStreamNumber(), decoder.getAudioStreamCount(),
                                                                         decoder.isAudioStreamMarkedDefault());
            choice.isNotEmpty())
            sentences.add ("The file " + choice + ".");

        if (decoder.endedEarly())
            sentences.add ("The file " + audio_doctor::describeEarlyEnd (written, decoder.getSampleRate(),
                                                                         { true, decoder.getPromisedLengthInFrames() }) + ".");

        *remarks = sentences.joinIntoString (" ");
    }

    return true;
}
} // namespace orbantis
