#pragma once

#include "app/settings/SettingsKeys.h"

#include <array>

namespace orbantis
{
// The minimal strip's layout as the settings file holds it, read with the file's range
// and migration rules: strip mode, size, card width weights, position, visible modules,
// theme and data colour map. The main window's restore reads it once at start-up and
// hands the values to the editor; the two keys a read may have to write back (a
// missing mode key, an old layout version) are written by writeMigrations.
struct StripLayoutSettings
{
    static constexpr int numModules = 10; // the meter modules, in module order

    bool minimalModeEnabled = true;
    bool modeKeyMissing = true;
    int storedLayoutVersion = 0;
    int stripWidth = 0;   // 0 = automatic
    int stripHeight = 220;
    std::array<float, numModules> cardWidthWeights {};
    int stripX = -1;      // negative: centred in its display
    int stripY = -1;      // negative: 8 px from the top
    bool hasSavedStripPosition = false;
    int savedStripScreenX = 0;
    int savedStripScreenY = 0;
    std::array<bool, numModules> moduleVisible {};
    int desktopTheme = 0;
    int dataColourMap = 2;

    static StripLayoutSettings read (const juce::PropertySet& settings);

    // Writes "minimalStripModeEnabled" = true when it was missing and the current layout
    // version when the stored one was older. The caller saves.
    static void writeMigrations (juce::PropertySet& settings, const StripLayoutSettings& read);

    // A weight that is negative, infinite or NaN becomes 1; when the weights sum to 0 or
    // less, all become 1.
    static std::array<float, numModules> sanitiseCardWidthWeights (const std::array<double, numModules>& stored);

    // The visible modules for a stored mask written under the given layout version
    // (older versions did not know the last modules). LEVELS is visible when none is.
    static std::array<bool, numModules> moduleVisibilityFromMask (int storedMask, int storedVersion);
};
} // namespace orbantis
