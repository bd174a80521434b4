#pragma once

#include "app/skills/Skills.h"

#include <juce_data_structures/juce_data_structures.h>

namespace orbantis
{
// Where the skill loadout is kept: the key "skillLoadout" of the one settings file, holding the
// five ids in decimal joined by "," without spaces (the default reads "0,1,2,6,4"). The editor
// reads it at construction; the skills dialog stores every change at once.
struct SkillPersistence
{
    // The settings file the loadout lives in: the application's one settings file.
    static juce::File getSettingsFile();

    // The loadout a stored text stands for. Exactly five comma-separated pieces are needed, else
    // the default applies. Piece 1 is not read (slot 0 is always Settings); each other piece is
    // read as atoi reads a number (leading blanks, a sign, digits up to the first other
    // character, 0 when there are none) and kept when it is 0..6, else its slot keeps its default.
    // Duplicates are not corrected.
    static SkillLoadout parseLoadout (const juce::String& stored);

    static juce::String formatLoadout (const SkillLoadout& loadout);

    // The stored loadout, or the default without settings or without the key.
    static SkillLoadout readLoadout (const juce::PropertySet* settings);

    // Writes the key and saves the file at once.
    static void storeLoadout (juce::PropertiesFile& settings, const SkillLoadout& loadout);
};
} // namespace orbantis
