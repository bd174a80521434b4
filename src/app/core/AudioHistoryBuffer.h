#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

namespace orbantis
{
// The rewind history: the last 305 seconds of the processor's analysis pair, kept in memory so
// that the editor's rewind action can save what has just been heard. Owned by
// ORBANTISAudioProcessor, which prepares it for the rate in prepareToPlay and pushes every
// analysed block into it from the audio thread. The export copies on the message thread and
// writes a 24-bit stereo WAV file at the history's rate on a thread of its own.
//
// Diagnostics are single lines on stderr starting "AudioHistoryBuffer: " or
// "AudioHistoryBuffer ERROR: ".
class AudioHistoryBuffer
{
public:
    static constexpr int historySeconds = 305;
    static constexpr int exportMarginSeconds = 5;  // the newest storage, never exported

    AudioHistoryBuffer() = default;
    ~AudioHistoryBuffer();  // waits for a running export

    // Message thread, while no block is running: allocates 305 s of stereo storage for the rate
    // (contents zero) and forgets everything written before. The storage comes zeroed from the
    // system and is not touched here: a thread of its own has the system map its pages, from
    // the start on, well ahead of the audio thread's writes.
    void prepare (double newSampleRate);

    // Audio thread: copies numSamples of each channel in at the write position, wrapping at the
    // capacity. A block longer than the whole history keeps only its last `capacity` samples.
    void push (const float* left, const float* right, int numSamples) noexcept;

    // Message thread. Copies the last `seconds` seconds (at most what was written since the
    // preparation, and at most the storage less its newest 5 seconds: 300 s) and writes them
    // to destination on the export thread, after any earlier export has finished. A name that
    // is taken becomes "<name>_2.wav", "<name>_3.wav" …; nothing is overwritten. Does nothing
    // before preparation or before anything was written.
    void exportLastSeconds (int seconds, const juce::File& destination);

    // Message thread: waits until the latest export has finished.
    void waitForExport();

    // Called when an export has finished, on the message thread (on the export thread when
    // there is no message manager): whether the file was written completely, and the file.
    // On failure no file is left under that name. Not called for an export that did nothing.
    std::function<void (bool succeeded, const juce::File& written)> onExportFinished;

    int getCapacity() const noexcept { return capacity; }
    double getSampleRate() const noexcept { return sampleRate; }
    int getWritePosition() const noexcept { return writePosition.load (std::memory_order_acquire); }
    std::int64_t getTotalWritten() const noexcept { return totalWritten.load (std::memory_order_acquire); }
    const juce::AudioBuffer<float>& getBuffer() const noexcept { return buffer; }

    // Raised while an export writes its file (the mascot shows its own rewind-save face instead).
    std::atomic<bool> exporting { false };

private:
    void releaseStorage();

    float* storage = nullptr;  // both channels, each starting on a page of its own
    std::size_t storageBytes = 0;
    std::thread pagingThread;
    std::atomic<bool> stopPaging { false };
    juce::AudioBuffer<float> buffer;  // refers to the storage
    std::atomic<std::int32_t> writePosition { 0 };
    std::int32_t capacity = 0;
    double sampleRate = 0.0;
    std::atomic<std::int64_t> totalWritten { 0 };
    std::thread exportThread;

    JUCE_DECLARE_NON_COPYABLE (AudioHistoryBuffer)
};
} // namespace orbantis
