#pragma once

#include "app/settings/SettingsKeys.h"

namespace orbantis
{
// The audio source and input routing as the settings file holds them, read with the
// file's rules. The routing control restores these when it is given its context; the
// application reads the source flag when it quits.
struct InputRoutingSettings
{
    bool useSystemAudio = true;
    bool useSystemAudioKeyMissing = true; // the reader writes true and saves in that case
    double inputTrimDb = 0.0;
    int leftRouteMask = 1;  // bits 0-7: input channels of the analysis left bus
    int rightRouteMask = 2; // bits 0-7: input channels of the analysis right bus

    static InputRoutingSettings read (const juce::PropertySet& settings);

    // Both masks in the processor's one integer: left in bits 0-7, right in bits 8-15.
    int combinedRouteMask() const noexcept { return (leftRouteMask & 0xff) | ((rightRouteMask & 0xff) << 8); }

    // A stored left mask: negative counts as 0, low 8 bits, and no channel at all means
    // channel 1. A stored right mask: the same, but no channel means the left's channels.
    static int sanitiseLeftRouteMask (int stored) noexcept;
    static int sanitiseRightRouteMask (int stored, int sanitisedLeft) noexcept;
};
} // namespace orbantis
