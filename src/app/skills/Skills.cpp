/*
 * Maps each SkillID to its catalogue entry and, separately, to its embedded icon, so a new skill
 * needs a case in both switches. Neither switch has a default: a value outside the enum drops to
 * the return below it. Nothing is stored here; entries are built on each call.
 */
#include "app/skills/Skills.h"

#include "ui/OrbantisLookAndFeel.h"

#include <SkillImages.h>

namespace orbantis
{
namespace
{
struct SkillIconData
{
    // Points into the embedded image data, which is not owned; null means no icon.
    const char* data;
    int size;
};

SkillIconData getIconData (SkillID skill)
{
    switch (skill)
    {
        case SkillID::Settings:     return { SkillImages::btn_settings_png, SkillImages::btn_settings_pngSize };
        case SkillID::Record:       return { SkillImages::btn_record_png, SkillImages::btn_record_pngSize };
        case SkillID::Stow:         return { SkillImages::btn_stow_png, SkillImages::btn_stow_pngSize };
        case SkillID::Rewind:       return { SkillImages::rewind_skill_icon_png, SkillImages::rewind_skill_icon_pngSize };
        case SkillID::VideoExtract: return { SkillImages::video_extract_icon_png, SkillImages::video_extract_icon_pngSize };
        case SkillID::AudioLab:     return { SkillImages::anfang_PNG, SkillImages::anfang_PNGSize };
        case SkillID::AudioDoctor:
            return { SkillImages::audio_doctor_skill_seagull_png, SkillImages::audio_doctor_skill_seagull_pngSize };
    }

    // The null pointer is what getSkillIcon tests before it decodes.
    return { nullptr, 0 };
}
} // namespace

SkillInfo getSkillInfo (SkillID skill)
{
    using LookAndFeel = OrbantisLookAndFeel;

    switch (skill)
    {
        case SkillID::Settings:     return { skill, "Settings", "GEAR", LookAndFeel::accentCyan, true };
        case SkillID::Record:       return { skill, "Record", "REC", LookAndFeel::accentPink, false };
        case SkillID::Stow:         return { skill, "Stow", "STOW", LookAndFeel::accentPurple, false };
        case SkillID::Rewind:       return { skill, "Rewind", "REW", juce::Colour (0xFFF9E353), false };
        case SkillID::VideoExtract: return { skill, "Video Extract", "VID", juce::Colour (0xFFD2911E), false };
        case SkillID::AudioLab:     return { skill, "Audio Lab", "LAB", juce::Colour (0xFF7B68EE), false };
        case SkillID::AudioDoctor:  return { skill, "Audio Doctor", "DOC", juce::Colour (0xFF1F8F8A), false };
    }

    // For a value such as 9 the id comes back as Settings, so an unknown skill can't be told by
    // its id.
    return { SkillID::Settings, "Unknown", "???", juce::Colour (0xFF808080), false };
}

juce::Image getSkillIcon (SkillID skill)
{
    const auto icon = getIconData (skill);
    // The cache is keyed by the data's address, and callers share the pixels, so drawing into the
    // returned image would alter it for others.
    return icon.data != nullptr ? juce::ImageCache::getFromMemory (icon.data, icon.size) : juce::Image();
}
} // namespace orbantis
