#pragma once

#include "app/core/PluginProcessor.h"

#include <cmath>
#include <functional>
#include <memory>

namespace orbantis::test
{
// A prepared processor and the blocks to feed it, for the processor's tests.
class ProcessorHarness
{
public:
    // A function of (input channel, sample index since the harness started) giving the sample.
    using Signal = std::function<float (int channel, std::int64_t index)>;

    explicit ProcessorHarness (double sampleRate = 48000.0, int blockSize = 512, int inputChannels = 2)
        : rate (sampleRate), block (inputChannels, blockSize)
    {
        if (inputChannels != ORBANTISAudioProcessor::maxInputChannels)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (juce::AudioChannelSet::discreteChannels (inputChannels));
            processor->setBusesLayout (layout);
        }

        processor->prepareToPlay (sampleRate, blockSize);
    }

    // Feeds numSamples samples of the signal in blocks of the prepared size (the last one shorter).
    void feed (std::int64_t numSamples, const Signal& signal)
    {
        while (numSamples > 0)
        {
            const int n = (int) std::min<std::int64_t> (numSamples, block.getNumSamples());
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), block.getNumChannels(), n);

            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                for (int i = 0; i < n; ++i)
                    view.setSample (channel, i, signal (channel, position + i));

            processor->processBlock (view, midi);
            position += n;
            numSamples -= n;
        }
    }

    // Feeds the same block (all channels, at most the prepared size) the given number of times.
    void feedRepeatedly (const juce::AudioBuffer<float>& source, std::int64_t repeats)
    {
        const int n = source.getNumSamples();
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), block.getNumChannels(), n);

        for (std::int64_t r = 0; r < repeats; ++r)
        {
            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                view.copyFrom (channel, 0, source, channel, 0, n);

            processor->processBlock (view, midi);
            position += n;
        }
    }

    // One block of the signal, starting at sample 0.
    juce::AudioBuffer<float> makeBlock (const Signal& signal) const
    {
        juce::AudioBuffer<float> result (block.getNumChannels(), block.getNumSamples());

        for (int channel = 0; channel < result.getNumChannels(); ++channel)
            for (int i = 0; i < result.getNumSamples(); ++i)
                result.setSample (channel, i, signal (channel, i));

        return result;
    }

    void feedSeconds (double seconds, const Signal& signal) { feed ((std::int64_t) std::llround (seconds * rate), signal); }

    // A sine of the given frequency and peak level on every channel (inverted on channels listed
    // as negative through the sign function).
    Signal sine (double frequencyHz, double levelDbfs, std::function<float (int)> signOfChannel = {}) const
    {
        const double amplitude = std::pow (10.0, levelDbfs / 20.0);
        const double step = juce::MathConstants<double>::twoPi * frequencyHz / rate;
        return [=] (int channel, std::int64_t index)
        {
            const auto value = (float) (amplitude * std::sin (step * (double) index));
            return signOfChannel ? signOfChannel (channel) * value : value;
        };
    }

    static Signal silence()
    {
        return [] (int, std::int64_t) { return 0.0f; };
    }

    double rate;
    std::unique_ptr<ORBANTISAudioProcessor> processor = std::make_unique<ORBANTISAudioProcessor>();
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    std::int64_t position = 0;
};
} // namespace orbantis::test
