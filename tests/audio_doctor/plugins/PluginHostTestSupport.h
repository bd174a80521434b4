#pragma once

#include "FixturePlugins.h"
#include "audio_doctor/engine/TestSignals.h"
#include "audio_doctor/plugins/AudioDoctorPluginHost.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace orbantis::test
{
using audio_doctor::Asset;
using audio_doctor::PluginHost;

// The description the framework's VST3 format gives for a fixture bundle.
inline juce::PluginDescription describeFixture (FixtureEffectVariant variant = FixtureEffectVariant::standard)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fixtureVst3Bundle (variant).getFullPathName());
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

// The description of an installed LV2 plug-in (Debian's sets under /usr/lib/lv2) as a host
// that loaded it gives it. The load makes the bundle known to the process's LV2 world, so
// that a bare description of it renders from then on.
inline juce::PluginDescription describeInstalledLv2 (const juce::File& bundle, const juce::String& uri)
{
    PluginHost host;
    juce::String error;
    return host.loadPluginFromFile (bundle, error, nullptr, uri) ? host.loadedDescription : juce::PluginDescription();
}

inline constexpr const char* kEgAmpUri = "http://lv2plug.in/plugins/eg-amp";
inline constexpr const char* kNoDelayUri = "http://gareus.org/oss/lv2/nodelay";

// A stereo (or mono) dry asset of independent noise, named "dry".
inline Asset makeDryAsset (int samples, int channels = 2, double sampleRate = 48000.0)
{
    Asset asset;
    asset.name = "dry";
    asset.sourcePath = "/sources/dry.wav";
    asset.sampleRate = sampleRate;
    asset.buffer = makeNoise (channels, samples, 0.5f, 17, true);
    return asset;
}

// An override of one parameter by index.
inline audio_doctor::PluginParameterOverride overrideIndex (int arrayOrder, int index, double value)
{
    audio_doctor::PluginParameterOverride request;
    request.arrayOrder = arrayOrder;
    request.hasIndex = true;
    request.index = index;
    request.normalizedValue = value;
    return request;
}

// An override of one parameter by name.
inline audio_doctor::PluginParameterOverride overrideName (int arrayOrder, const juce::String& name, double value)
{
    audio_doctor::PluginParameterOverride request;
    request.arrayOrder = arrayOrder;
    request.hasName = true;
    request.name = name;
    request.normalizedValue = value;
    return request;
}

// A small instance written here for cases no real plug-in shows: parameters with and
// without their own IDs and with empty or clashing names, and a state that may be empty.
class TestPluginInstance final : public juce::AudioPluginInstance
{
public:
    struct ParameterSpec
    {
        juce::String id;   // empty: a hosted parameter without an ID of its own
        juce::String name;
        float defaultValue = 0.0f;
    };

    explicit TestPluginInstance (const std::vector<ParameterSpec>& specs, juce::MemoryBlock stateToReport = {})
        : juce::AudioPluginInstance (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo())
                                                      .withOutput ("Out", juce::AudioChannelSet::stereo())),
          state (std::move (stateToReport))
    {
        for (const auto& spec : specs)
        {
            if (spec.id.isEmpty())
                addHostedParameter (std::make_unique<UnnamedIdParameter> (spec.name, spec.defaultValue));
            else
                static_cast<juce::AudioProcessor&> (*this).addParameter (
                    new juce::AudioParameterFloat (juce::ParameterID { spec.id, 1 }, spec.name,
                                                   juce::NormalisableRange<float> (0.0f, 1.0f), spec.defaultValue));
        }
    }

    void fillInPluginDescription (juce::PluginDescription& description) const override
    {
        description.name = "Test Instance";
        description.pluginFormatName = "Test";
    }

    const juce::String getName() const override { return "Test Instance"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    // Counts the blocks; the audio passes unchanged.
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { ++processedBlocks; }
    using juce::AudioPluginInstance::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destination) override { destination = state; }
    void setStateInformation (const void*, int) override {}

    int processedBlocks = 0;

private:
    struct UnnamedIdParameter final : public juce::AudioPluginInstance::HostedParameter
    {
        UnnamedIdParameter (juce::String nameToUse, float defaultToUse) : name (std::move (nameToUse)), defaultValue (defaultToUse), value (defaultToUse) {}

        juce::String getParameterID() const override { return "sym:" + name; }
        float getValue() const override { return value; }
        void setValue (float newValue) override { value = newValue; }
        float getDefaultValue() const override { return defaultValue; }
        juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
        juce::String getLabel() const override { return {}; }
        juce::String getText (float, int) const override { return {}; } // no value text of its own
        float getValueForText (const juce::String& text) const override { return text.getFloatValue(); }

        juce::String name;
        float defaultValue, value;
    };

    juce::MemoryBlock state;
};
} // namespace orbantis::test

namespace orbantis::test
{
// Makes the host hold the plug-in of the description, as a render's temporary host does.
inline void holdDescription (PluginHost& host, const juce::PluginDescription& description)
{
    host.loadedDescription = description;
    host.pluginLoaded = true;
}

inline bool buffersEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (c, i) != b.getSample (c, i))
                return false;

    return true;
}
} // namespace orbantis::test
