// The framework's window-system declarations come with its X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include "platform/FrameworkEventQueue.h"

namespace orbantis::platform
{
namespace
{
bool handlingPosted = false;

int waitingEventCount (::Display* display)
{
    XLockDisplay (display);
    const auto count = XQLength (display);
    XUnlockDisplay (display);
    return count;
}
} // namespace

bool FrameworkEventQueue::handleWaitingEvents()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;

    if (display == nullptr || waitingEventCount (display) == 0)
        return false;

    if (! handlingPosted)
    {
        handlingPosted = true;
        juce::MessageManager::callAsync ([]
        {
            handlingPosted = false;

            if (auto* system = juce::XWindowSystem::getInstanceWithoutCreating())
                if (auto* connection = system->getDisplay())
                    juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (ConnectionNumber (connection));
        });
    }

    return true;
}
} // namespace orbantis::platform
