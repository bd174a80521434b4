#include "app/skills/SkillPersistence.h"

#include "app/settings/SettingsFile.h"
#include "app/settings/SettingsKeys.h"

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

    juce::StringArray pieces;
    int start = 0;

    for (int comma = stored.indexOfChar (','); comma >= 0; comma = stored.indexOfChar (start, ','))
    {
        pieces.add (stored.substring (start, comma));
        start = comma + 1;
    }

    pieces.add (stored.substring (start));

    if (pieces.size() != kLoadoutSlots)
        return loadout;

    for (int slot = 1; slot < kLoadoutSlots; ++slot)
        if (const auto skill = readSkillPiece (pieces[slot].getCharPointer()))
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
