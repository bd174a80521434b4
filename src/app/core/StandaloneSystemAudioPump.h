#pragma once

#include <juce_core/juce_core.h>

namespace orbantis
{
class ORBANTISAudioProcessor;
class SystemAudioCapture;

// The thread that feeds the processor while it analyses the system's audio: it takes 512-frame
// blocks out of the system-audio capture's queue (the processor's block reads them straight
// from the queue) and runs the processor's block analysis on them. It sleeps until the tap has
// queued a whole block (the queue holds seconds, so nothing is lost), two while the last block
// analysed was silent (the meters show the same on silence, and the thread wakes half as
// often), and idles whenever system audio is off. Once every sample for longer than the
// processor's longest meter window was zero, no meter value changes any more: it then sleeps
// until blocksPerWakeOnLongSilence blocks are queued, and the capture wakes it as soon as a
// sample other than zero arrives, so the first sound is analysed within a block, as before.
// While a spectrogram shows (it scrolls a line per analysed frame) the pacing stays the usual.
// Every block is analysed, in order, whatever the pacing. The application creates it with the
// processor, starts it right after the processor is first prepared and stops it at shut-down.
//
// Each block runs under the processor's callback lock, the lock the framework's player holds
// around every device block, so a device callback and the pump never analyse at once, even
// while the routing control switches between them. The system-audio flag is read again under
// that lock: a thread that clears the flag and then takes the lock once knows that the pump
// analyses nothing more until the flag is set again.
class StandaloneSystemAudioPump final : public juce::Thread
{
public:
    // At most 15 characters: Linux keeps no longer thread names (tools show the process name).
    static constexpr const char* defaultThreadName = "System audio";
    static constexpr int blockFrames = 512;
    static constexpr int maxBlocksPerPass = 8;
    static constexpr int blocksPerWakeOnSilence = 2;
    static constexpr int blocksPerWakeOnLongSilence = 16;
    static constexpr int idleWaitMs = 20;       // system audio off or capture not running
    static constexpr int dataWaitMs = 100;      // longest wait for the tap's next frames
    static constexpr int longSilenceWaitMs = 500;  // the same on long silence (16 blocks take 171 ms at 48 kHz)

    // Zeros for this long, and the meters' windows (short-term loudness, PSR and the true-peak
    // hold, 3 s; momentary loudness, 0.4 s) hold nothing but zeros, the filters have rung out:
    // every published value stays as it is.
    static constexpr double longSilenceSeconds = 3.5;
    static constexpr int stopTimeoutMs = 2000;

    // processor is not owned and must outlive the pump (or the pump be stopped first).
    explicit StandaloneSystemAudioPump (ORBANTISAudioProcessor* processor,
                                        const juce::String& name = defaultThreadName);
    ~StandaloneSystemAudioPump() override;  // stop()

    // Starts the thread at normal priority (nothing when it already runs).
    void start();

    // Asks the thread to finish and waits for it: stopTimeoutMs, then, with a warning line,
    // for as long as it takes. The thread is never killed, so it never dies holding the
    // processor's lock.
    void stop();

    void run() override;

private:
    // The system-audio capture, while the processor analyses it and the capture runs.
    SystemAudioCapture* getActiveCapture() const noexcept;

    ORBANTISAudioProcessor* processor;

    JUCE_DECLARE_NON_COPYABLE (StandaloneSystemAudioPump)
};
} // namespace orbantis
