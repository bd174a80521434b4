// The slot vocabulary and the theme helpers that the content and its tool windows share.
#include "audio_doctor/workbench/AudioDoctorTools.h"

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
    return light ? accent.withMultipliedBrightness (kLightBrightness) : accent.withAlpha ((juce::uint8) darkAlpha);
}

bool AudioDoctorTools::isPopupClick (const juce::ModifierKeys& mods)
{
    // The framework counts only the right button on Linux; Ctrl with the left one counts too.
    return mods.isPopupMenu() || (mods.isLeftButtonDown() && mods.isCtrlDown());
}
