#include "platform/PreviewOutputDevice.h"

#include "platform/JackLibraryMessages.h"

namespace orbantis::platform
{
juce::String PreviewOutputDevice::openDefault (juce::AudioDeviceManager& manager)
{
    JackLibraryMessages::silence();
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.bufferSize = kBlockSamples;
    return manager.initialise (0, 2, nullptr, false, {}, &setup);
}

juce::String PreviewOutputDevice::open (juce::AudioDeviceManager& manager, const juce::String& outputDeviceName)
{
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = outputDeviceName;
    setup.useDefaultOutputChannels = true;
    setup.bufferSize = kBlockSamples;
    return manager.setAudioDeviceSetup (setup, true);
}
} // namespace orbantis::platform
