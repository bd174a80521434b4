#pragma once

#include <juce_core/juce_core.h>

namespace orbantis::platform
{
// Gives an existing file a second name in the same file system, and never replaces a file
// that already holds that name, not even one another process creates at the same moment.
// The render-instance trace publishes its files this way: written and checked under a
// hidden staging name, then linked to the final name.
//
// Linux form: link(2), which fails with EEXIST when the new name is taken.
class HardLink
{
public:
    // False, with the reason, when the new name exists, the folders differ in file system,
    // or the link cannot be made for any other reason; nothing is changed then.
    static bool create (const juce::File& existing, const juce::File& newName, juce::String& error);
};
} // namespace orbantis::platform
