/*
 * Gives a device manager an extra device type whose single output is a PreviewPlaybackStream, and
 * opens outputs with the long preview blocks. openDefault registers the type, makes it current and
 * then applies a setup, in that order, because a device name is looked up within the current type.
 * open skips the first two steps and works with whatever type is current.
 */
#include "platform/PreviewOutputDevice.h"

#include "platform/JackLibraryMessages.h"
#include "platform/PreviewPlaybackStream.h"

namespace orbantis::platform
{
namespace
{
// The sound server's output as a device type: one device, the default output.
class SoundServerDeviceType final : public juce::AudioIODeviceType
{
public:
    SoundServerDeviceType() : juce::AudioIODeviceType (PreviewPlaybackStream::kTypeName) {}

    void scanForDevices() override {}

    juce::StringArray getDeviceNames (bool wantInputNames) const override
    {
        return wantInputNames ? juce::StringArray() : juce::StringArray (PreviewPlaybackStream::kDeviceName);
    }

    int getDefaultDeviceIndex (bool forInput) const override { return forInput ? -1 : 0; }

    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        return ! asInput && dynamic_cast<PreviewPlaybackStream*> (device) != nullptr ? 0 : -1;
    }

    bool hasSeparateInputsAndOutputs() const override { return true; }

    juce::AudioIODevice* createDevice (const juce::String& outputDeviceName, const juce::String& inputDeviceName) override
    {
        // An empty output name is taken as the default output. Any input name is refused, as the
        // stream only plays; the caller owns the device returned.
        if (inputDeviceName.isNotEmpty() || (outputDeviceName.isNotEmpty() && outputDeviceName != PreviewPlaybackStream::kDeviceName))
            return nullptr;

        return new PreviewPlaybackStream();
    }
};
} // namespace

void PreviewOutputDevice::addSoundServerType (juce::AudioDeviceManager& manager)
{
    JackLibraryMessages::silence();

    // (Asking for the list makes the framework's types first.)
    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == PreviewPlaybackStream::kTypeName)
            return;

    manager.addAudioDeviceType (std::make_unique<SoundServerDeviceType>());
}

juce::String PreviewOutputDevice::openDefault (juce::AudioDeviceManager& manager)
{
    addSoundServerType (manager);

    if (manager.getCurrentAudioDeviceType() != PreviewPlaybackStream::kTypeName)
        manager.setCurrentAudioDeviceType (PreviewPlaybackStream::kTypeName, false);

    // A fresh setup rather than the manager's current one, so no input device or sample rate is
    // carried over from a device used before.
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = PreviewPlaybackStream::kDeviceName;
    setup.useDefaultOutputChannels = true;
    setup.bufferSize = kBlockSamples;
    return manager.setAudioDeviceSetup (setup, true);
}

juce::String PreviewOutputDevice::open (juce::AudioDeviceManager& manager, const juce::String& outputDeviceName)
{
    // Starts from the current setup, so its input device and sample rate stay as they were.
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = outputDeviceName;
    setup.useDefaultOutputChannels = true;
    setup.bufferSize = kBlockSamples;
    return manager.setAudioDeviceSetup (setup, true);
}
} // namespace orbantis::platform
