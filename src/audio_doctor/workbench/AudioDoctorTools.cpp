// The slot vocabulary and the theme helpers that the content and its tool windows share.
#include "audio_doctor/workbench/AudioDoctorTools.h"

#include "ui/TextContrast.h"

namespace
{
const juce::StringArray kSourceSlotLabels { "DRY A", "DRY B", "DRY C", "WET A", "WET B", "WET C" };
} // namespace

juce::String AudioDoctorTools::sourceSlotLabel (int slot)
{
    return juce::isPositiveAndBelow (slot, kSourceSlotCount) ? kSourceSlotLabels[slot] : kSourceSlotLabels[0];
}

juce::String AudioDoctorTools::pluginSlotLetter (int slot)
{
    return slot == pluginB ? "B" : slot == pluginC ? "C" : "A";
}

AudioDoctorTools::SourceSlot AudioDoctorTools::wetSlotOf (int pluginSlot)
{
    return pluginSlot == pluginB ? wetB : pluginSlot == pluginC ? wetC : wetA;
}

bool& AudioDoctorTools::figureLightThemeFlag()
{
    static bool light = false;
    return light;
}

juce::Colour AudioDoctorTools::readableAccent (juce::Colour accent, bool light, int darkAlpha)
{
    constexpr float kLightBrightness = 0.4f;
    return readableOnSurface (light ? accent.withMultipliedBrightness (kLightBrightness) : accent.withAlpha ((juce::uint8) darkAlpha),
                              light);
}

juce::Colour AudioDoctorTools::readableOnSurface (juce::Colour text, bool light)
{
    // The surface a text is hardest to read on: the darkest of the light theme's near-white
    // ones, the lightest of the dark theme's near-black ones.
    constexpr juce::uint32 kLightSurface = 0xffe8ecf1, kDarkSurface = 0xff151b24;
    return orbantis::withContrastAgainst (text, juce::Colour (light ? kLightSurface : kDarkSurface));
}

bool AudioDoctorTools::isPopupClick (const juce::ModifierKeys& mods)
{
    // The framework counts only the right button on Linux; Ctrl with the left one counts too.
    return mods.isPopupMenu() || (mods.isLeftButtonDown() && mods.isCtrlDown());
}
