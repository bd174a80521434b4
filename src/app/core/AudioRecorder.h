#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace orbantis
{
namespace audio_doctor
{
class WavFileWriter;
}

class ReservedOutputFile;

// Records the processor's analysis pair into a 24-bit WAV file. The audio thread only copies
// whole frames into a lock-free queue (pushAnalysisPair); the recorder's own thread,
// "ORBANTIS-Recorder", drains the queue into the file every 5 ms. The queue holds seconds: the
// system-audio capture hands over up to its whole timeline (under 3 s) at once after holding it
// back, while a busy disk may hold the writer up as long; frames that still find no room are
// counted (framesLost) and said. Owned by
// ORBANTISAudioProcessor; started and stopped by the editor and the application menu, its
// `recording` flag read by the mascot, the PSR meter and the menu.
//
// The file is written beside its final name and appears under it only once complete; a name
// that is taken becomes "<name>_2.wav", "<name>_3.wav" …, so no existing file is overwritten.
// Diagnostics are single lines on stderr starting "AudioRecorder: " or "AudioRecorder ERROR: ".
class AudioRecorder : public juce::Thread
{
public:
    // Values (one slot always stays free): 21.8 s of stereo at 48 kHz, 5.4 s at 192 kHz.
    static constexpr int fifoCapacity = 1 << 21;
    static constexpr int writePieceValues = 65536;     // values handed to the writer at a time
    static constexpr int interleaveScratchSize = 8192; // values per hand-over into the queue
    static constexpr int drainIntervalMs = 5;
    static constexpr int stopTimeoutMs = 5000;
    static constexpr const char* threadName = "ORBANTIS-Recorder";

    AudioRecorder();
    ~AudioRecorder() override;  // stops, finishing the file

    // Message thread, from the processor's preparation: the rate of the analysis pair, which
    // every later recording uses whatever rate its caller names.
    void prepare (double preparedSampleRate) noexcept;

    // Message thread. Starts recording into file (or the next free name beside it, see
    // currentFile) at the prepared rate; before any preparation, at sampleRate. The third
    // argument is not used. False while recording, or when the file cannot be created (one
    // error line).
    bool start (const juce::File& file, double sampleRate, int unused);

    // Message thread. Ends the recording: the thread drains the queue, the file is completed
    // and moved under its name, its folder synchronised to disk, and lastRecordedFile set.
    // True only when a recording was finished and every sample reached its file; a failed
    // write leaves no file and an error line.
    bool stop();

    // Audio thread, only while `recording` is set: interleaves numFrames frames of the pair
    // (left only when numChannels is 1) and queues as many whole frames as fit. A block longer
    // than the scratch area goes in several hand-overs; frames that do not fit are lost, never
    // half a frame, so a full queue cannot swap left and right, and counted in framesLost.
    void pushAnalysisPair (const float* left, const float* right, int numFrames) noexcept;

    // Frames the current (or last) recording lost because the queue was full; set to zero by start.
    std::atomic<std::int64_t> framesLost { 0 };

    void run() override;

    // Recorder thread (and stop, after the thread has ended): moves everything queued into
    // the writer.
    void drainFifo();

    // Writes count interleaved values (whole frames of numChannels).
    void writeInterleavedToWav (const float* samples, int count);

    std::atomic<bool> recording { false };
    std::int32_t numChannels = 2;  // set before `recording` is raised (release), read after it (acquire)
    double sampleRate = 48000.0;
    juce::File currentFile;        // the file being (or last) written, under its final name
    juce::File lastRecordedFile;   // the last recording finished intact

    juce::AbstractFifo fifo { fifoCapacity };
    // (Its pages are touched only as the queue first reaches them.)
    std::unique_ptr<float[]> fifoData = std::make_unique_for_overwrite<float[]> ((size_t) fifoCapacity);
    std::array<float, (size_t) interleaveScratchSize> interleaveScratch {};
    juce::AudioBuffer<float> writeBuffer;
    std::unique_ptr<audio_doctor::WavFileWriter> writer;

private:
    void waitForThread();

    std::atomic<double> preparedRate { 0.0 };
    std::unique_ptr<ReservedOutputFile> reservation;
    std::int64_t framesWritten = 0;
    bool writeFailed = false;  // recorder thread while it runs, then the message thread

    JUCE_DECLARE_NON_COPYABLE (AudioRecorder)
};
} // namespace orbantis
