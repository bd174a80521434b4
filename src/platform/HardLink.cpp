/*
 * Makes the link in one system call, with no separate check beforehand.
 */
#include "platform/HardLink.h"

#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace orbantis::platform
{
bool HardLink::create (const juce::File& existing, const juce::File& newName, juce::String& error)
{
    if (::link (existing.getFullPathName().toRawUTF8(), newName.getFullPathName().toRawUTF8()) == 0)
        return true;

    // Saved at once, because building the message could change errno.
    const auto code = errno;
    error = "could not link " + newName.getFullPathName() + ": " + juce::String (std::strerror (code));
    return false;
}
} // namespace orbantis::platform
