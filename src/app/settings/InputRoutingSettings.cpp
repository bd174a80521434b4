/*
 * Reads the routing settings and repairs the stored channel masks so that neither bus is left
 * without an input channel.
 */
#include "app/settings/InputRoutingSettings.h"

namespace orbantis
{
namespace
{
constexpr int kChannelBits = 0xff;
} // namespace

InputRoutingSettings InputRoutingSettings::read (const juce::PropertySet& settings)
{
    InputRoutingSettings s;
    s.useSystemAudioKeyMissing = ! settings.containsKey (settings::standaloneUseSystemAudio.name);
    s.useSystemAudio = settings::read (settings, settings::standaloneUseSystemAudio);
    s.inputTrimDb = settings::read (settings, settings::standaloneInputTrimDb);
    s.leftRouteMask = sanitiseLeftRouteMask (settings::read (settings, settings::standaloneLeftRouteMask));
    // Needs the left mask already sanitised, since that is the fallback for an empty right mask.
    s.rightRouteMask = sanitiseRightRouteMask (settings::read (settings, settings::standaloneRightRouteMask), s.leftRouteMask);
    return s;
}

int InputRoutingSettings::sanitiseLeftRouteMask (int stored) noexcept
{
    // Clamping comes before masking: -1 & 0xff would otherwise select all eight channels.
    const auto mask = juce::jmax (0, stored) & kChannelBits;
    return mask == 0 ? 1 : mask;
}

int InputRoutingSettings::sanitiseRightRouteMask (int stored, int sanitisedLeft) noexcept
{
    const auto mask = juce::jmax (0, stored) & kChannelBits;
    // A stored 256 has no low bits set, so with a left mask of 1 the right becomes 1 too.
    return mask == 0 ? sanitisedLeft : mask;
}
} // namespace orbantis
