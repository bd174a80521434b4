#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace orbantis
{
// Copies the audio track of a video file into a 24-bit PCM WAV file: the audio stream a player
// plays (the first the file marks as default, else its first), decoded to 32-bit float at its
// own rate and channel count (encoder padding trimmed to the stream's length), written in
// chunks of at most 8192 frames so that memory stays flat on long videos. The file is written
// beside its final name and appears under it only when complete, so a failed extraction leaves
// nothing behind; a name that is taken becomes "<name>_2.wav" … The editor's video-extract
// action chooses the video and the name and shows the outcome.
class VideoAudioExtractor
{
public:
    static constexpr int chunkFrames = 8192;

    // Message thread; returns at once with the file that will be written (the output, or the
    // next free name beside it). The work runs on a thread of its own; several extractions
    // may run at once. onComplete is called once on the message thread with the success flag
    // and a text for the user to read: after a failure its cause (extractAudioNow's error
    // text), after a success extractAudioNow's remarks (empty when what was written is a whole
    // copy of the file's only audio track); on the worker thread when there is no message
    // manager.
    static juce::File extractAudio (const juce::File& video, const juce::File& output,
                                    std::function<void (bool succeeded, const juce::String& message)> onComplete);

    // The whole extraction on the calling thread, into output exactly (a file already there is
    // replaced only once the new one is complete). Fails with the decoder's or the writer's
    // error text. remarks, when given, is set after a success to sentences the user must read:
    // which of several audio streams was taken ("The file has 2 audio streams: stream 2, the
    // one it marks as default, was read.") and that the video ends before its audio does ("The
    // file ends early: its header declares 6.408 s of audio, only 3.854 s could be decoded."),
    // what was written being all the file holds; empty otherwise.
    static bool extractAudioNow (const juce::File& video, const juce::File& output, juce::String& error,
                                 juce::String* remarks = nullptr);

    VideoAudioExtractor() = delete;
};
} // namespace orbantis
