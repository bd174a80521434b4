#pragma once

#include "app/core/AudioHistoryBuffer.h"
#include "app/core/AudioRecorder.h"
#include "app/core/BiquadSection.h"
#include "app/core/FrameRing.h"
#include "app/core/IntegratedLoudnessGate.h"
#include "app/core/KWeightingFilter.h"
#include "app/core/LoudnessRangeGate.h"
#include "app/core/StereoMagnitudeFft.h"
#include "app/core/SystemAudioCapture.h"
#include "app/core/PeakHoldWindow.h"
#include "app/core/TruePeakMeter.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace juce
{
class AudioDeviceManager;
}

namespace orbantis
{
// The live side's audio processor: one input bus of up to eight channels, no output. It measures
// every block it is given (from the audio device's callback or from the system-audio pump) and
// publishes levels, K-weighted loudness, PSR, correlation, band levels and frames for the meter
// views, the editor and the routing control. It owns the recorder, the rewind history and the
// system-audio capture. The framework's standalone holder creates it through createPluginFilter.
//
// Threads: processBlock runs on one thread at a time (device or pump) and is the only writer of
// the published values and of the rings' write sides. While it analyses system audio, the
// recorder and the rewind history take the capture's frames on the tap's thread instead, before
// the analysis queue (systemAudioArrived), so that they keep every frame however far the
// analysis falls behind. Every published scalar is an atomic read without a lock;
// `psrChannelCount` and `routingMasks` carry release/acquire ordering, the rest is relaxed.
// prepareToPlay runs on the message thread while no block is being processed.
class ORBANTISAudioProcessor final : public juce::AudioProcessor,
                                      private SystemAudioCapture::Listener
{
public:
    static constexpr int maxInputChannels = 8;
    static constexpr int psrSlotCount = 8;
    static constexpr int fftSize = 4096;
    static constexpr int magnitudeBins = 2048;
    static constexpr int hopSamples = 1024;
    static constexpr int pairFrameSize = 512;     // (left, right) pairs per pair-ring frame
    static constexpr int stereoFrameSize = 512;   // decimated samples per stereo-ring frame
    static constexpr int spatialBands = 36;
    static constexpr int spatialPositions = 25;
    static constexpr std::int32_t defaultRoutingMasks = 0x201;  // left = input 1, right = input 2
    static constexpr double momentaryWindowSeconds = 0.4;
    static constexpr double shortTermWindowSeconds = 3.0;
    static constexpr float silentDb = -90.0f;
    static constexpr float silentLufs = -70.0f;

    ORBANTISAudioProcessor();
    ~ORBANTISAudioProcessor() override;

    //==============================================================================
    const juce::String getName() const override { return "ORBANTIS"; }
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }

    // A new StandaloneLumoEditor, made by the maker that the main window installs (the editor's
    // library lies above this one); null while none is installed.
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    using EditorMaker = juce::AudioProcessorEditor* (*) (ORBANTISAudioProcessor&);
    static void setEditorMaker (EditorMaker maker) noexcept;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    bool isBusesLayoutSupported (const BusesLayout& layout) const override;

    //==============================================================================
    // Preparation figures, for the views and for tests. The rate is safe to read on any thread
    // (the spectrogram's data thread reads it while the message thread may prepare).
    double getCurrentSampleRate() const noexcept { return currentSampleRate.load (std::memory_order_acquire); }
    int getChannelWindowSamples() const noexcept { return channelWindowSamples; }
    int getBlockRingLength() const noexcept { return blockRingLength; }
    int getMomentaryWindowSamples() const noexcept { return momentaryWindowSamples; }
    int getShortTermWindowSamples() const noexcept { return shortTermWindowSamples; }
    std::int64_t getGatingBlockCount() const noexcept { return integratedGate.getBlockCount(); }  // above -70 LUFS
    std::int64_t getShortTermValueCount() const noexcept { return loudnessRange.getValueCount(); }  // above -70 LUFS

    //==============================================================================
    // Published meter values (dBFS, LUFS, LU).
    std::atomic<float> peakLeftDb { silentDb };
    std::atomic<float> peakRightDb { silentDb };
    std::atomic<float> truePeakLeftDb { silentDb };   // 4x oversampled block peak, dBTP (floored like the peaks)
    std::atomic<float> truePeakRightDb { silentDb };
    std::atomic<float> truePeakHeldLeftDb { silentDb };  // the largest true peak of the last 3 s of audio, dBTP
    std::atomic<float> truePeakHeldRightDb { silentDb };
    std::atomic<float> rmsLeftDb { silentDb };
    std::atomic<float> rmsRightDb { silentDb };
    std::atomic<float> momentaryLufs { silentLufs };
    std::atomic<float> shortTermLufs { silentLufs };
    std::atomic<float> integratedLufs { silentLufs };
    std::atomic<float> loudnessRangeLu { 0.0f };  // of the whole programme since preparation

    // PSR: load the count (acquire), then read the slots below it.
    std::atomic<std::int32_t> psrChannelCount { 0 };
    std::array<std::atomic<float>, psrSlotCount> psrDb;
    std::array<std::atomic<std::int32_t>, psrSlotCount> psrChannelIndex;

    // Bits 0-7: inputs summed into the analysis left channel; bits 8-15: into the right one.
    // Written with release stores by the routing control, loaded once per block with acquire.
    std::atomic<std::int32_t> routingMasks { defaultRoutingMasks };
    std::atomic<float> inputTrimDb { 0.0f };  // -100 dB or less mutes

    std::atomic<float> correlation { 0.0f };
    std::atomic<float> midDb { silentDb };
    std::atomic<float> sideDb { silentDb };
    std::atomic<float> lowBandDb { silentDb };
    std::atomic<float> midBandDb { silentDb };
    std::atomic<float> highBandDb { silentDb };

    // Frames the block analysis has taken since the last preparation: whatever source they came
    // from, and however the system-audio pump paces its blocks.
    std::atomic<std::int64_t> framesAnalysed { 0 };

    //==============================================================================
    AudioRecorder recorder;
    std::unique_ptr<SystemAudioCapture> systemAudioCapture;
    std::atomic<bool> useSystemAudio { false };  // first two channels come from the capture queue

    // Called after useSystemAudio is cleared: returns once no delivery of the capture's thread
    // that saw the flag still set is under way, so that from then on only the hardware device
    // feeds the recorder and the history, and it may prepare the processor.
    void waitForSystemAudioDeliveries() const noexcept;
    AudioHistoryBuffer history;
    std::int32_t rewindSeconds = 60;             // message thread only
    juce::AudioDeviceManager* deviceManager = nullptr;  // not owned; set by the application

    // The rings to the views; each has exactly one reader.
    FrameRing<256> terrainRing;          // 2048 left-channel magnitudes every 1024 samples
    FrameRing<256> spectrumPairRing;     // 512 interleaved (left, right) pairs every 512 samples
    FrameRing<256> spectrogramPairRing;  // the same pairs, for the spectrogram's data thread

    // Spectrograms on screen: each scrolls a line per analysed frame, so the system-audio feed
    // keeps its pace through long silences while one shows. Written on the message thread.
    std::atomic<int> scrollingSpectrograms { 0 };
    FrameRing<64> spatialRing;           // 36 x 25 spatial map, band-major, every 1024 samples
    FrameRing<256> stereoLeftRing;       // 512 left samples, every second sample of each block
    FrameRing<256> stereoRightRing;      // the matching right samples

private:
    //==============================================================================
    // The capture's tap thread: the frames, trimmed as the analysis pair, into the recorder and
    // the rewind history, only while system audio is in use; it takes no lock.
    void systemAudioArrived (const float* interleaved, int numFrames) noexcept override;
    std::atomic<int> systemAudioDeliveries { 0 };  // systemAudioArrived calls under way

    void replaceWithSystemAudio (juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void selectChannels (int leftSet, int rightSet, int numChannels) noexcept;
    void prepareSlotInputs (const juce::AudioBuffer<float>& buffer, float gain, int numSamples) noexcept;
    void buildAnalysisPair (int leftSet, int rightSet, int numSamples) noexcept;
    void runKWeighting (int numSamples) noexcept;
    void completePsrBlock() noexcept;
    void updateLoudnessWindows (int numSamples) noexcept;
    double collectGatingBlocks (int numSamples) noexcept;
    bool collectShortTermValue (int stepLength) noexcept;
    void runBandFilters (int numSamples) noexcept;
    void feedRawRings (int numSamples) noexcept;
    void makeSpectralFrames() noexcept;
    void makeSpatialMap (const float* rightMagnitudes) noexcept;
    void feedPairFrames (int numSamples) noexcept;
    void feedStereoFrames (int numSamples) noexcept;
    void publishPsr() noexcept;
    void prepareSpatialBins() noexcept;

    //==============================================================================
    // K-weighting: the analysis pair and the input channel of each PSR slot.
    KWeightingFilter kFilterLeft, kFilterRight;
    std::array<KWeightingFilter, psrSlotCount> channelKFilters;

    // Per-slot 3-second loudness from 256-sample block sums with a running window sum.
    static constexpr int psrBlockSamples = 256;
    static constexpr int maxPsrBlocks = 8192;
    std::array<std::array<float, maxPsrBlocks>, psrSlotCount> channelBlockEnergy {};
    std::array<double, psrSlotCount> channelWindowEnergy {};
    std::array<double, psrSlotCount> channelBlockAccumulator {};
    std::int32_t blockRingWrite = 0;
    std::int32_t blockRingFill = 0;
    std::int32_t blockRingLength = 1;
    std::int32_t channelWindowSamples = 1;
    std::int32_t blockSampleCount = 0;
    std::int32_t activeChannelCount = 0;
    std::array<std::int32_t, psrSlotCount> activeChannels {};

    // This block's selection: the input channel and the slot peak of each PSR slot.
    std::array<std::int32_t, psrSlotCount> selectedChannels {};
    std::int32_t selectedCount = 0;
    std::array<float, psrSlotCount> slotPeaks {};

    // The analysis pair (channel 0 left, channel 1 right) and the trimmed, sanitised input of
    // each PSR slot; both sized by prepareToPlay.
    juce::AudioBuffer<float> analysisBuffer;
    juce::AudioBuffer<float> slotInputs;
    std::vector<float> pairInterleaved;  // L0, R0, L1, R1 ... of the block
    std::vector<float> blockEnergy;      // kL^2 + kR^2 per sample of the block
    std::vector<float> silentInput;      // zeros, for unused filter lanes

    TruePeakMeter truePeakMeterLeft, truePeakMeterRight;
    PeakHoldWindow truePeakHoldLeft, truePeakHoldRight;

    // Band filters: low-pass 250 L/R, high-pass 250 L/R, low-pass 2k L/R, high-pass 2k L/R.
    std::array<BiquadSection, 8> bandFilters;
    double lowBandEnergy = 0.0, midBandEnergy = 0.0, highBandEnergy = 0.0;

    // Momentary and short-term loudness: a ring of K-weighted energies sized in prepareToPlay
    // for 3 s at the prepared rate, with running sums over the two windows.
    std::vector<float> energyRing;
    int energyRingMask = 0;
    int energyRingWrite = 0;
    int momentaryWindowSamples = 0;
    int shortTermWindowSamples = 0;
    double momentaryEnergy = 0.0;
    double shortTermEnergy = 0.0;
    int samplesSinceWindowRefresh = 0;

    // Integrated loudness and loudness range, on 100 ms steps of audio: every completed step
    // closes a gating block, the mean square of the momentary window at that moment (the last
    // four steps; the window is split in four, so four steps always make exactly one window), and
    // a short-term value, the mean square of the last thirty steps. The range's programme runs
    // from the first step that sounds (above -70 LUFS) to the last: its values start once the
    // window holds 3 s of it, and those of windows that end in silence wait until the sound
    // comes back (a pause), so that neither the silence before a programme nor the one after it
    // counts.
    static constexpr int gatingStepsPerWindow = 4;
    static constexpr int shortTermSteps = 30;
    IntegratedLoudnessGate integratedGate;
    LoudnessRangeGate loudnessRange;
    std::array<double, shortTermSteps> stepEnergies {};  // the completed steps, a ring
    std::array<int, shortTermSteps> stepLengths {};      // their lengths in samples
    int stepRingWrite = 0;        // where the next completed step goes
    int stepsCompleted = 0;       // since preparation, counted up to thirty
    int programmeSteps = 0;       // since the programme's first sounding step, counted up to thirty
    std::array<double, shortTermSteps> silenceEndedValues {};  // short-term values that wait
    int silenceEndedCount = 0;
    double gatingStepEnergy = 0.0;  // the step being filled
    int gatingStep = 0;           // its place in the momentary window, 0-3
    int gatingStepSamples = 0;    // samples in it so far

    // The pair's last 4096 samples for the FFT and the spatial map; quarter sums of LL, RR, LR.
    std::array<float, fftSize> rawRingLeft {}, rawRingRight {};
    std::int32_t rawRingWrite = 0;
    std::int32_t hopCounter = 0;
    std::array<std::array<double, 3>, fftSize / hopSamples> rawQuarterSums {};
    std::array<float, fftSize * 2> fftBuffer {};  // the windowed left, then right, frame
    StereoMagnitudeFft fft;
    juce::dsp::WindowingFunction<float> fftWindow;
    std::array<float, magnitudeBins> lastLeftMagnitudes {};
    std::array<float, magnitudeBins> lastRightMagnitudes {};
    // Samples of the pair since the last one that was not zero (capped at fftSize): a frame of
    // zeros has zero magnitudes and an empty spatial map, which need no transform.
    std::int32_t rawRingZeroSamples = 0;
    bool lastMagnitudesZero = false;  // the last frames sent were the zero frames

    // systemAudioArrived's left and right, a part of a delivery at a time.
    static constexpr int systemAudioChunkFrames = 1024;
    std::array<float, systemAudioChunkFrames> systemAudioLeft {}, systemAudioRight {};
    std::array<float, spatialBands * spatialPositions> spatialMap {};
    std::array<int, spatialBands> spatialBandFirstBin {}, spatialBandEndBin {};  // bin runs per band

    std::array<float, stereoFrameSize> stereoDecimLeft {}, stereoDecimRight {};
    std::int32_t stereoDecimCount = 0;
    std::array<float, pairFrameSize * 2> pairBuffer {};
    std::int32_t pairCount = 0;

    std::atomic<double> currentSampleRate { 48000.0 };  // published by prepareToPlay

    // Block sums of the pair for levels, correlation and mid/side.
    double sumLeftSquares = 0.0, sumRightSquares = 0.0, sumLeftRight = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ORBANTISAudioProcessor)
};
} // namespace orbantis
