#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>

namespace orbantis
{
// The seven actions the editor offers as buttons. Stored as its integer in the settings
// ("skillLoadout"); a value outside 0..6 reads as an unknown skill.
enum class SkillID : std::int32_t
{
    Settings = 0,
    Record = 1,
    Stow = 2,
    Rewind = 3,
    VideoExtract = 4,
    AudioLab = 5,
    AudioDoctor = 6
};

inline constexpr int kNumSkills = 7;

// A skill's catalogue entry: the label under its icon, the short code drawn when the icon is
// missing, its colour, and whether it is fixed in its slot (only Settings is).
struct SkillInfo
{
    SkillID id;
    juce::String name;
    juce::String shortCode;
    juce::Colour colour;
    bool fixed;
};

// The entry of a skill; any other value gives "Unknown", "???", grey. The palette colours are
// read when the entry is built.
SkillInfo getSkillInfo (SkillID skill);

// The skill's icon, decoded once through the image cache; invalid for an unknown skill.
juce::Image getSkillIcon (SkillID skill);

// The five skills on the editor's buttons; slot 0 always holds Settings.
using SkillLoadout = std::array<SkillID, 5>;

inline constexpr SkillLoadout kDefaultSkillLoadout { SkillID::Settings, SkillID::Record, SkillID::Stow,
                                                     SkillID::AudioDoctor, SkillID::VideoExtract };
} // namespace orbantis
