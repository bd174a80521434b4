#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace orbantis
{
inline constexpr int kNumDataColourMaps = 18;
inline constexpr int kNumColourMapStops = 5;
inline constexpr int kOriginalColourMapIndex = 5;   // "ORIGINAL": views use their built-in colours
inline constexpr int kDefaultDataColourMapIndex = 2; // "HORIZON"

// The 18 five-stop maps, stop by stop: stop s of map m is entry m + 18 * s.
extern const std::array<juce::uint32, kNumDataColourMaps * kNumColourMapStops> dataColourMaps;

// The COLOR MAP grid's texts, in index order.
const juce::StringArray& getDataColourMapNames();

// The stops of map m as a view reads them: an index outside 0..17 gives the "ORIGINAL" stops.
std::array<juce::Colour, kNumColourMapStops> getDataColourMapStops (int mapIndex);

// Swatch colours for the COLOR MAP grid: stops 0..4 of map m clamped to 0..17.
std::array<juce::Colour, kNumColourMapStops> getDataColourMapSwatchColours (int mapIndex);

// The colour at position p (0..4, clamped) of a five-stop map: stop k = min(floor(p), 3)
// interpolated towards stop k + 1 by p - k, so p = 4 is stop 4 exactly.
juce::Colour getColourAtPosition (const std::array<juce::Colour, kNumColourMapStops>& stops, float position);

// The same for map m, read by the view rule above.
juce::Colour getDataColourAt (int mapIndex, float position);

// A view's colour for one role: its own built-in colour under "ORIGINAL", otherwise the map's
// colour at the role's position.
juce::Colour getDataColourAt (int mapIndex, float position, juce::Colour original);
} // namespace orbantis
