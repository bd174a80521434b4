#pragma once

#include "audio_doctor/plugins/AudioDoctorPluginHost.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <vector>

// The audio source of every preview: a stereo copy of an asset, read at its own rate,
// optionally through a live plug-in instance.
// Played on the Audio Doctor workbench's own output device; the content (AudioDoctorContent)
// starts, stops and adjusts it.
class AudioDoctorPreviewSource : public juce::AudioSource
{
public:
    using PluginHost = orbantis::audio_doctor::PluginHost;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo&) override;

    // The live path's scratch space, sized on the message thread when a live plug-in is
    // installed, for the block size it was prepared with: the audio thread hands it pieces
    // of at most that many samples and never allocates.
    void reserveLiveScratch (int channels, int blockSize);
    // Makes the host's editable instance (prepared for blockSize samples) process the
    // preview, at the linear output gain; takes the lock.
    void installLivePlugin (PluginHost& host, float gain, int blockSize);
    // Releases the live plug-in and empties its scratch space; call under lock.
    void releaseLivePlugin();
    // Plays two-channel audio from startSeconds with a fade-in; takes the lock.
    void start (juce::AudioBuffer<float> stereoAudio, double sampleRate, bool shouldLoop, bool playReverse,
                double startSeconds);

    juce::AudioBuffer<float> audio;
    double sourceSampleRate = 48000.0;
    double deviceSampleRate = 48000.0;
    double readPosition = 0.0;
    float fadeGain = 0.0f;
    bool loop = false;
    bool reverse = false;
    bool playing = false;
    bool fadeOutRequested = false;
    PluginHost* livePlugin = nullptr;
    float outputGain = 1.0f;
    float targetDimGain = 1.0f;
    float currentDimGain = 1.0f;
    juce::AudioBuffer<float> liveBuffer;
    juce::MidiBuffer liveMidi;
    std::vector<float> gainRamp;
    int liveBlockSize = 0;
    std::atomic<bool> finished { true };
    juce::SpinLock lock;

private:
    struct BlockConstants;
    bool advanceOneSample (const BlockConstants&, float& edgeGain);
};
