#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <optional>
#include <string>

namespace orbantis::platform
{
// The framework's device manager scans JACK's devices by opening a client of the JACK server,
// twice per scan, and its first scan comes with the application's audio set-up, before the
// first window: with a server running that is most of a start's wait. The set-up itself needs
// no JACK device (system audio is the default input; a hardware input opens its device later),
// so the start hides the server from that scan and the scan is done again afterwards.
//
// Linux form: while a HiddenServer lives, JACK_DEFAULT_SERVER names a server that does not
// exist, so a client's connection fails at once, as without a server; the variable's earlier
// value (or its absence) comes back after. Message thread only.
class DeferredJackScan
{
public:
    class HiddenServer
    {
    public:
        HiddenServer();
        ~HiddenServer();

    private:
        std::optional<std::string> previous;

        JUCE_DECLARE_NON_COPYABLE (HiddenServer)
    };

    // Scans the manager's JACK devices again when a scan ran while the server was hidden and has
    // not been done again since; does nothing otherwise. Call it before the device list is used.
    static void complete (juce::AudioDeviceManager& manager);
};
} // namespace orbantis::platform
