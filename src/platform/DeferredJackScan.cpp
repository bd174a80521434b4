/*
 * Points JACK's server variable at an absent name while a HiddenServer lives, then rescans once
 * through complete. The constructor sets the shared scanPending flag and complete clears it. Call
 * complete after the HiddenServer is destroyed, or the rescan meets the absent name too.
 */
#include "platform/DeferredJackScan.h"

#include <cstdlib>
#include <unistd.h>

namespace orbantis::platform
{
namespace
{
constexpr const char* kServerVariable = "JACK_DEFAULT_SERVER";

bool scanPending = false;
} // namespace

DeferredJackScan::HiddenServer::HiddenServer()
{
    // Copied, since the later setenv may invalidate getenv's pointer.
    if (const auto* value = std::getenv (kServerVariable))
        previous = value;

    const auto absentServer = "orbantis-no-server-" + std::to_string (getpid());
    setenv (kServerVariable, absentServer.c_str(), 1);
    scanPending = true;
}

DeferredJackScan::HiddenServer::~HiddenServer()
{
    if (previous.has_value())
        setenv (kServerVariable, previous->c_str(), 1);
    else
        unsetenv (kServerVariable);
}

void DeferredJackScan::complete (juce::AudioDeviceManager& manager)
{
    if (! scanPending)
        return;

    scanPending = false;

    for (auto* type : manager.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
            type->scanForDevices();
}
} // namespace orbantis::platform
