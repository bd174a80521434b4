/*
 * Maps a meter module to its card's title, accent and default content height through one switch
 * that keeps no state.
 */
#include "ui/MeterModule.h"

#include "ui/OrbantisLookAndFeel.h"

namespace orbantis
{
MeterCardStyle getMeterCardStyle (MeterModule module)
{
    using LookAndFeel = OrbantisLookAndFeel;

    // Without a default case the compiler can warn about a module left out here.
    switch (module)
    {
        case MeterModule::levels:      return { "LEVELS", LookAndFeel::accentPink, 200 };
        case MeterModule::vuMeter:     return { "VU METER", LookAndFeel::accentYellow, 120 };
        case MeterModule::threeBand:   return { "3-BAND", LookAndFeel::accentPurple, 160 };
        case MeterModule::spectrum:    return { "SPECTRUM", LookAndFeel::accentCyan, 220 };
        case MeterModule::phase:       return { "PHASE", LookAndFeel::accentBlue, 200 };
        case MeterModule::stereo:      return { "STEREO", LookAndFeel::accentSoftPink, 200 };
        case MeterModule::spectrogram: return { "SPECTROGRAM", LookAndFeel::accentYellow, 220 };
        // This accent and the two below are literals, so a palette change leaves them alone.
        case MeterModule::terrain:     return { "TERRAIN", juce::Colour (0xFFFF8A5B), 220 };
        case MeterModule::psr:         return { "PSR", juce::Colour (0xFF20C997), 160 };
        case MeterModule::spatial:     return { "SPATIAL", juce::Colour (0xFF7C6EE6), 220 };
    }

    // Reached only by a value outside the enum: empty title, height -1.
    return {};
}
} // namespace orbantis
