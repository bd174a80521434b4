// The short caption rules of plug-in chains.
#include "audio_doctor/figures/FigurePluginCaptions.h"

namespace orbantis::audio_doctor
{
namespace
{
constexpr const char* kChainFormatCaption = "FX Chain";
constexpr const char* kEmptyCompactName = "Plugin";
// Only the count of hidden parameters reads this; the line itself takes changed[0] and changed[1]
// by hand, so both places must change together.
constexpr size_t kParametersPerLine = 2;

struct KeywordAlias
{
    const char* keyword;
    const char* alias;
    // Differs from the alias only for "transient", which is spelled out in the chain's order.
    const char* orderName;
};

// Tested in this order; the first keyword a name holds decides.
constexpr KeywordAlias kKeywordAliases[] = {
    { "transient", "TS", "Transient" },
    { "distortion", "Dist", "Dist" },
    { "reverb", "Rev", "Rev" },
    { "compressor", "Comp", "Comp" },
};

// Null when no keyword matches, which sends the callers on to the plug-in's own name.
const KeywordAlias* findKeywordAlias (const juce::String& name)
{
    for (const auto& entry : kKeywordAliases)
        if (name.containsIgnoreCase (entry.keyword))
            return &entry;

    return nullptr;
}
} // namespace

juce::String compactFigurePluginName (juce::String name)
{
    // "kHs " goes before "kHs" so that no double space stays inside a name: "My kHs Gate" becomes
    // "My Gate".
    for (const auto* prefix : { "Kilohearts ", "kHs ", "kHs" })
        name = name.replace (prefix, "", true);

    // Trimmed before the test for empty, so a name of nothing but a prefix or spaces also becomes
    // "Plugin".
    name = name.trim();
    return name.isEmpty() ? juce::String (kEmptyCompactName) : name;
}

juce::String compactFigurePluginAlias (const juce::String& name)
{
    if (const auto* entry = findKeywordAlias (name))
        return entry->alias;

    // The compact name is trimmed and never empty, so the alias has at least one character; a name
    // without a space stays whole.
    return compactFigurePluginName (name).upToFirstOccurrenceOf (" ", false, false);
}

juce::String compactFigurePluginOrderName (const juce::String& compactName)
{
    if (const auto* entry = findKeywordAlias (compactName))
        return entry->orderName;

    return compactFigurePluginAlias (compactName);
}

juce::String formatCompactFigureParameter (const FigurePluginParam& parameter)
{
    return parameter.name + " " + parameter.valueText;
}

void applyFigureChainCaption (FigurePluginInfo& info, const std::vector<FigureChainInsert>& inserts, int chainCount,
                              const juce::String& chainLabel)
{
    juce::StringArray tokens, lines;
    size_t hiddenParameters = 0;

    for (const auto& insert : inserts)
    {
        if (insert.bypassed)
            continue;

        const auto compactName = compactFigurePluginName (insert.pluginName);
        // Added before the check for changed parameters, so an insert left at its defaults still
        // shows in the order.
        tokens.add (compactFigurePluginOrderName (compactName));

        const auto& changed = insert.changedParameters;

        if (changed.empty())
            continue;

        auto line = compactFigurePluginAlias (compactName) + " " + formatCompactFigureParameter (changed[0]);

        if (changed.size() >= 2)
            line << ", " << formatCompactFigureParameter (changed[1]);

        lines.add (line);
        // The minimum keeps the unsigned difference from wrapping: one parameter hides 1 - 1 = 0,
        // five hide 5 - 2 = 3.
        hiddenParameters += changed.size() - juce::jmin (changed.size(), kParametersPerLine);
    }

    // Leaves before the first write to info, so a chain with every insert bypassed keeps its old
    // caption.
    if (tokens.isEmpty())
        return;

    info.loaded = true;
    info.isChain = true;
    // A given count may exceed the tokens: 4 with one insert bypassed reads "MIX4" over three
    // names.
    info.chainInsertCount = chainCount > 0 ? chainCount : tokens.size();
    info.name = chainLabel.isNotEmpty() ? chainLabel : "MIX" + juce::String (info.chainInsertCount);
    info.format = kChainFormatCaption;
    info.chainOrder = tokens.joinIntoString (" -> ");
    info.chainParameters = lines.joinIntoString (" | ");

    // A hidden parameter implies a line above, so the suffix never stands alone.
    if (hiddenParameters > 0)
        info.chainParameters << " | +" << static_cast<int> (hiddenParameters);
}
} // namespace orbantis::audio_doctor
