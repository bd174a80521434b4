/*
 * Holds the colour maps as one flat table and turns a map index and a position into a colour. A
 * lookup first gathers the five stops of one map, then blends the two stops around the position.
 * Views and swatches share the gathering step but treat a bad index differently: views fall back
 * to the "ORIGINAL" map, swatches clamp to the nearest map. The table is constant, so lookups have
 * no order to respect.
 */
#include "ui/DataColourMaps.h"

#include <cmath>

namespace orbantis
{
// Each stop takes two rows of nine, so a map is a column through the blocks: map 5 has its stop 1
// at entry 5 + 18 = 23, 0xFF8C52FF. A new map needs a value in every block.
const std::array<juce::uint32, kNumDataColourMaps * kNumColourMapStops> dataColourMaps {
    // stop 0 of maps 0..17
    0xFF100E12, 0xFF07090D, 0xFF050A10, 0xFF0B0920, 0xFF050607, 0xFF2A2A35, 0xFF07182E, 0xFF06180C, 0xFF071329,
    0xFF080808, 0xFF21070A, 0xFF07162A, 0xFF071B13, 0xFF09172B, 0xFF090B12, 0xFF061710, 0xFF21070D, 0xFF08162C,
    // stop 1
    0xFF4A2731, 0xFF32131F, 0xFF102D3F, 0xFF242B72, 0xFF2B292D, 0xFF8C52FF, 0xFF175C91, 0xFF075F35, 0xFF123A82,
    0xFF3C3432, 0xFF8C101C, 0xFF17427A, 0xFF0B683F, 0xFF244F8F, 0xFF701425, 0xFF08643E, 0xFF771224, 0xFF154A8C,
    // stop 2
    0xFFA34E32, 0xFF8C2331, 0xFF1F6576, 0xFF6C3EA0, 0xFF655D64, 0xFFE6335F, 0xFF69B4DD, 0xFF18A64A, 0xFF2869C7,
    0xFFBF2633, 0xFFD52632, 0xFFDC5A1F, 0xFFB3182B, 0xFFB51F37, 0xFFD62246, 0xFF18A66A, 0xFFC9243D, 0xFFC42D3F,
    // stop 3
    0xFFD9903D, 0xFFD8573C, 0xFF70A9B1, 0xFFD74688, 0xFFB8A7A6, 0xFF00D084, 0xFFD7B443, 0xFFF2D333, 0xFFDB3446,
    0xFFF0B52A, 0xFFF1B52C, 0xFFF28B2E, 0xFFE6B83A, 0xFFBCCBE0, 0xFFF0A8B4, 0xFFC43A43, 0xFF1D8A5A, 0xFFBFD0E4,
    // stop 4
    0xFFF7E2A3, 0xFFF6C47B, 0xFFEEF1DE, 0xFFFFD271, 0xFFFFF2D6, 0xFFFFD166, 0xFFF7FAF5, 0xFFFFF4A0, 0xFFF7F6F2,
    0xFFFFED9B, 0xFFFFE38A, 0xFFFFE2B3, 0xFFFFE9A3, 0xFFF8F8F4, 0xFFFAF8F4, 0xFFF6F1DF, 0xFFF4D99B, 0xFFF8F7F2,
};

const juce::StringArray& getDataColourMapNames()
{
    // Built on the first call and shared afterwards. The order must match the table's columns, and
    // "ORIGINAL" must stay at kOriginalColourMapIndex.
    static const juce::StringArray names { "ARRAKIS", "GOTHAM",      "HORIZON",  "VERSE",   "INFRARED", "ORIGINAL",
                                           "ARGENTINA", "BRAZIL",    "FRANCE",   "GERMANY", "SPAIN",    "NETHERLANDS",
                                           "PORTUGAL", "ENGLAND",    "JAPAN",    "MEXICO",  "MOROCCO",  "CROATIA" };
    return names;
}

namespace
{
// Does no range check of its own: a negative index would wrap to a huge size_t, so both callers
// bring the index into 0..17 first.
std::array<juce::Colour, kNumColourMapStops> storedStops (int mapIndex)
{
    std::array<juce::Colour, kNumColourMapStops> stops;

    for (size_t s = 0; s < stops.size(); ++s)
        stops[s] = juce::Colour (dataColourMaps[static_cast<size_t> (mapIndex) + kNumDataColourMaps * s]);

    return stops;
}
} // namespace

std::array<juce::Colour, kNumColourMapStops> getDataColourMapStops (int mapIndex)
{
    const bool inRange = mapIndex >= 0 && mapIndex < kNumDataColourMaps;
    return storedStops (inRange ? mapIndex : kOriginalColourMapIndex);
}

std::array<juce::Colour, kNumColourMapStops> getDataColourMapSwatchColours (int mapIndex)
{
    // Index 18 gives map 17 here, where getDataColourMapStops would give map 5.
    return storedStops (juce::jlimit (0, kNumDataColourMaps - 1, mapIndex));
}

juce::Colour getColourAtPosition (const std::array<juce::Colour, kNumColourMapStops>& stops, float position)
{
    const auto p = juce::jlimit (0.0f, static_cast<float> (kNumColourMapStops - 1), position);
    // The cap at 3 keeps k + 1 inside the array: position 4 gives k = 3 and fraction 1, which is
    // stop 4 itself.
    const auto k = juce::jmin (static_cast<int> (std::floor (p)), kNumColourMapStops - 2);
    const auto lower = stops[static_cast<size_t> (k)];
    const auto upper = stops[static_cast<size_t> (k + 1)];
    const auto fraction = p - static_cast<float> (k);
    const auto mix = [fraction] (juce::uint8 a, juce::uint8 b)
    {
        const auto from = static_cast<float> (a);
        // The difference may be negative, so it is taken in float. Halfway between stops 0 and 1
        // of map 0, red goes from 16 to 74: 16 + 58 * 0.5 = 45.
        return static_cast<juce::uint8> (juce::roundToInt (from + (static_cast<float> (b) - from) * fraction));
    };

    return juce::Colour (mix (lower.getRed(), upper.getRed()), mix (lower.getGreen(), upper.getGreen()),
                         mix (lower.getBlue(), upper.getBlue()), mix (lower.getAlpha(), upper.getAlpha()));
}

juce::Colour getDataColourAt (int mapIndex, float position)
{
    return getColourAtPosition (getDataColourMapStops (mapIndex), position);
}

juce::Colour getDataColourAt (int mapIndex, float position, juce::Colour original)
{
    // Only the exact index 5 returns the caller's colour; an index out of range, such as 20, gets
    // the stored "ORIGINAL" stops instead.
    return mapIndex == kOriginalColourMapIndex ? original : getDataColourAt (mapIndex, position);
}
} // namespace orbantis
