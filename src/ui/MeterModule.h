#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orbantis
{
// The fixed order of the ten meter modules: the index of every ten-element array (cards,
// visibility flags, column weights, the settings panel's columns) and the bit number in the
// module visibility mask.
enum class MeterModule : int
{
    levels = 0,
    vuMeter,
    threeBand,
    spectrum,
    phase,
    stereo,
    spectrogram,
    terrain,
    psr,
    spatial
};

inline constexpr int kNumMeterModules = 10;

constexpr int toIndex (MeterModule module) noexcept { return static_cast<int> (module); }

// What the editor gives the card of one module: its title, its accent and the content height
// of the expanded card when the user has not resized it.
struct MeterCardStyle
{
    juce::String title;
    juce::Colour accent;
    int defaultContentHeight = -1;
};

// Read at call time from the shared palette's accents.
MeterCardStyle getMeterCardStyle (MeterModule module);
} // namespace orbantis
