/*
 * Builds the strip's layout from the stored keys and brings values of older layout versions up to
 * date. read() fetches the version first, since it decides whether the stored size counts and how
 * the module mask is interpreted, and passes raw weights and mask through the two helpers. It
 * changes nothing in the settings; writeMigrations() takes the result of that read and records
 * what was missing or old.
 */
#include "app/settings/StripLayoutSettings.h"

#include <cmath>

namespace orbantis
{
namespace
{
constexpr int kLastLayoutVersionWithoutSpatial = 3;
constexpr int kLastLayoutVersionWithEightModules = 2;
constexpr int kTerrainBit = 0x80;
constexpr int kPsrBit = 0x100;
constexpr int kSpatialBit = 0x200;
constexpr int kEightModuleMask = 0xff;
constexpr int kDefaultStripHeight = 220;
} // namespace

StripLayoutSettings StripLayoutSettings::read (const juce::PropertySet& settings)
{
    StripLayoutSettings s;

    s.modeKeyMissing = ! settings.containsKey (settings::minimalStripModeEnabled.name);
    s.minimalModeEnabled = settings::read (settings, settings::minimalStripModeEnabled);

    s.storedLayoutVersion = settings::read (settings, settings::minimalStripLayoutVersion);

    // A size stored under an older version is ignored, even when it lies within the range; a
    // version above the current one is read like the current one.
    if (s.storedLayoutVersion >= settings::currentStripLayoutVersion)
    {
        s.stripWidth = settings::read (settings, settings::minimalStripWidth);
        s.stripHeight = settings::read (settings, settings::minimalStripHeight);
    }
    else
    {
        s.stripWidth = 0;
        s.stripHeight = kDefaultStripHeight;
    }

    std::array<double, numModules> weights {};

    for (int i = 0; i < numModules; ++i)
        weights[(size_t) i] = settings.getDoubleValue (settings::cardWidthWeightKey (i), settings::defaultCardWidthWeight);

    s.cardWidthWeights = sanitiseCardWidthWeights (weights);

    s.stripX = settings::read (settings, settings::minimalStripX);
    s.stripY = settings::read (settings, settings::minimalStripY);

    const auto screenX = settings.getValue (settings::minimalStripScreenX);
    const auto screenY = settings.getValue (settings::minimalStripScreenY);

    // Presence is judged by the text, because 0 and negative numbers are valid coordinates. Both
    // keys are needed; one alone counts as no position.
    if (screenX.isNotEmpty() && screenY.isNotEmpty())
    {
        s.hasSavedStripPosition = true;
        s.savedStripScreenX = screenX.getIntValue();
        s.savedStripScreenY = screenY.getIntValue();
    }

    // The raw integer is passed on because moduleVisibilityFromMask clamps it itself, after adding
    // the bits an older version lacked.
    s.moduleVisible = moduleVisibilityFromMask (settings.getIntValue (settings::minimalModuleVisibilityMask.name,
                                                                      settings::minimalModuleVisibilityMask.defaultValue),
                                                s.storedLayoutVersion);

    s.desktopTheme = settings::read (settings, settings::minimalDesktopTheme);
    s.dataColourMap = settings::read (settings, settings::minimalDataColourMap);
    return s;
}

// Only the mode key and the version are written. Once the version is raised, the next read takes
// the stored size and mask as they stand, so the migrated ones exist only in the struct until they
// are stored.
void StripLayoutSettings::writeMigrations (juce::PropertySet& settings, const StripLayoutSettings& read)
{
    if (read.modeKeyMissing)
        settings.setValue (settings::minimalStripModeEnabled.name, true);

    if (read.storedLayoutVersion < settings::currentStripLayoutVersion)
        settings.setValue (settings::minimalStripLayoutVersion.name, settings::currentStripLayoutVersion);
}

std::array<float, StripLayoutSettings::numModules>
StripLayoutSettings::sanitiseCardWidthWeights (const std::array<double, numModules>& stored)
{
    std::array<float, numModules> weights {};
    float sum = 0.0f;

    for (size_t i = 0; i < weights.size(); ++i)
    {
        const auto w = (float) stored[i];
        // A weight of 0 is kept here; only when all ten are 0 does the sum test below reset them.
        weights[i] = (std::isfinite (w) && w >= 0.0f) ? w : 1.0f;
        sum += weights[i];
    }

    if (! (sum > 0.0f))
        weights.fill (1.0f);

    return weights;
}

std::array<bool, StripLayoutSettings::numModules>
StripLayoutSettings::moduleVisibilityFromMask (int storedMask, int storedVersion)
{
    auto mask = storedMask;

    // For version 2 and older a mask of 5 becomes 5 | 128 = 133, and the next step adds 512 to
    // give 645: modules 0, 2, 7 and 9. A stored mask of 128 or more also gains bit 8.
    if (storedVersion <= kLastLayoutVersionWithEightModules)
        mask = juce::jlimit (1, kEightModuleMask, mask) | kTerrainBit | (storedMask >= 128 ? kPsrBit : 0);

    if (storedVersion <= kLastLayoutVersionWithoutSpatial)
        mask |= kSpatialBit;

    // The lower limit of 1 keeps at least one of the ten module bits set.
    mask = juce::jlimit (settings::minimalModuleVisibilityMask.minimum, settings::minimalModuleVisibilityMask.maximum, mask);

    std::array<bool, numModules> visible {};
    bool any = false;

    for (size_t i = 0; i < visible.size(); ++i)
        any |= visible[i] = (mask & (1 << i)) != 0;

    if (! any)
        visible[0] = true;

    return visible;
}
} // namespace orbantis
