/*
 * Finds a free output name by testing numbered candidates against the disk and a process-wide set
 * of held paths, which the destructor releases again.
 */
#include "app/core/ReservedOutputFile.h"

#include <mutex>
#include <set>

namespace orbantis
{
namespace
{
std::mutex& reservationMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::set<juce::String>& reservedPaths()
{
    static std::set<juce::String> paths;
    return paths;
}

juce::File candidate (const juce::File& wanted, int number)
{
    if (number < 2)
        return wanted;

    // For "take.wav", number 2 gives "take_2.wav" in the same folder.
    return wanted.getSiblingFile (wanted.getFileNameWithoutExtension() + "_" + juce::String (number) + wanted.getFileExtension());
}
} // namespace

ReservedOutputFile::ReservedOutputFile (const juce::File& wanted)
{
    // Held across both test and insert, or two threads could find the same name free.
    const std::lock_guard<std::mutex> lock (reservationMutex());
    auto& reserved = reservedPaths();

    for (int number = 1;; ++number)
    {
        const auto next = candidate (wanted, number);

        // exists() is false for a link whose target is gone, so links are tested separately.
        if (! next.exists() && ! next.isSymbolicLink() && reserved.count (next.getFullPathName()) == 0)
        {
            file = next;
            reserved.insert (file.getFullPathName());
            return;
        }
    }
}

ReservedOutputFile::~ReservedOutputFile()
{
    const std::lock_guard<std::mutex> lock (reservationMutex());
    reservedPaths().erase (file.getFullPathName());
}
} // namespace orbantis
