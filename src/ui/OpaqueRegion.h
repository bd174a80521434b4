#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orbantis
{
// The part of a picture that counts as shown where a window is cut to what it draws (no
// compositor blends its half-transparent pixels with the desktop): the pixels that are at least
// half opaque. A fainter pixel would show the window's own background colour through it, a
// light speck around every outline, so it is left to the desktop instead.
inline constexpr juce::uint8 kShownAlphaThreshold = 128;

// The pixels of `image` at least half opaque, as runs of rows, moved by `offset`. A picture
// without an alpha channel counts whole.
juce::RectangleList<int> getOpaqueRegion (const juce::Image& image, juce::Point<int> offset = {});

// Within `area` of `image`, each row from its first to its last pixel at least half opaque (so a
// ring counts with its hole), moved by `offset`: where a shape is pressed anywhere inside its
// outline.
juce::RectangleList<int> getOpaqueRowSpans (const juce::Image& image, juce::Rectangle<int> area, juce::Point<int> offset = {});

// What filling `path` covers at least half of, pixel by pixel, within `clip`.
juce::RectangleList<int> getOpaqueRegion (const juce::Path& path, juce::Rectangle<int> clip);
} // namespace orbantis
