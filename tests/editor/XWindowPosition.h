#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace orbantis::test
{
// The top-left corner of a native X window in root (screen) coordinates, as the server has it;
// nothing when there is no display or no such window.
std::optional<juce::Point<int>> readWindowPositionFromServer (void* nativeHandle);
} // namespace orbantis::test
