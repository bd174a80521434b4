#include "app/skills/SkillPersistence.h"

#include "app/settings/SettingsFile.h"
#include "app/settings/SettingsKeys.h"

#include <array>
#include <optional>

namespace orbantis
{
namespace
{
constexpr int kLoadoutSlots = (int) kDefaultSkillLoadout.size();

// The leading integer of a piece as atoi reads it; none when it lies outside 0..6 (also when it
// has more digits than any int could hold).
std::optional<SkillID> readSkillPiece (juce::String::CharPointerType text)
{
    while (text.isWhitespace())
        ++text;

    bool negative = false;

    if (*text == '+' || *text == '-')
        negative = (text.getAndAdvance() == '-');

    int value = 0;

    // Capped at kNumSkills (out of range) so that no run of digits can overflow.
    while (text.isDigit())
        value = juce::jmin (value * 10 + (int) (text.getAndAdvance() - '0'), kNumSkills);

    if ((negative && value != 0) || value >= kNumSkills)
        return std::nullopt;

    return static_cast<SkillID> (value);
}
} // namespace

juce::File SkillPersistence::getSettingsFile()
{
    return SettingsFile::makeOptions().getDefaultFile();
}

SkillLoadout SkillPersistence::parseLoadout (const juce::String& stored)
{
    auto loadout = kDefaultSkillLoadout;

    if (stored.isEmpty())
        return loadout;

    // One walk along the text finds where each piece starts; a sixth piece ends the walk.
    const auto start = stored.getCharPointer();
    std::array<juce::String::CharPointerType, kLoadoutSlots> pieces { start, start, start, start, start };
    int count = 1;

    for (auto p = start; ! p.isEmpty();)
    {
        if (p.getAndAdvance() != ',')
            continue;

        if (count == kLoadoutSlots)
            return loadout;

        pieces[(size_t) count++] = p;
    }

    if (count != kLoadoutSlots)
        return loadout;

    // A piece is read up to its first character that is no part of a number, so the comma
    // that ends it ends its reading too.
    for (int slot = 1; slot < kLoadoutSlots; ++slot)
        if (const auto skill = readSkillPiece (pieces[(size_t) slot]))
            loadout[(size_t) slot] = *skill;

    return loadout;
}

juce::String SkillPersistence::formatLoadout (const SkillLoadout& loadout)
{
    juce::StringArray ids;

    for (const auto skill : loadout)
        ids.add (juce::String ((int) skill));

    return ids.joinIntoString (",");
}

SkillLoadout SkillPersistence::readLoadout (const juce::PropertySet* settings)
{
    return settings != nullptr ? parseLoadout (settings->getValue (settings::skillLoadout)) : kDefaultSkillLoadout;
}

void SkillPersistence::storeLoadout (juce::PropertiesFile& settings, const SkillLoadout& loadout)
{
    settings.setValue (settings::skillLoadout, formatLoadout (loadout));
    SettingsFile::saveIfNeeded (settings);
}
} // namespace orbantis
