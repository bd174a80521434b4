#pragma once

#include "audio_doctor/figures/FigureData.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace orbantis::audio_doctor
{
// The short caption rules of plug-in chains, shared by the batch job's figures and the
// workbench's: plug-in names without vendor prefixes, a short alias per plug-in, and a
// caption of the whole chain for the figure's plug-in parameter panel.

// The name without every "Kilohearts ", then "kHs ", then "kHs" (any letter case, also
// inside words), trimmed; "Plugin" when nothing is left.
juce::String compactFigurePluginName (juce::String name);

// "TS", "Dist", "Rev" or "Comp" for a name that holds "transient", "distortion", "reverb" or
// "compressor" (any case, first match wins); otherwise the compact name up to its first space.
juce::String compactFigurePluginAlias (const juce::String& name);

// A plug-in's token in a chain's order: as the alias, but "Transient" for a transient shaper.
juce::String compactFigurePluginOrderName (const juce::String& compactName);

// "<NAME> <value text>", neither shortened.
juce::String formatCompactFigureParameter (const FigurePluginParam& parameter);

// The caption parameters of a host's changed-parameter rows, in their order. A template so
// that the figures need not know the plug-in host: any row with a name, a value text and a
// normalized value will do.
template <typename ChangedParameterRow>
std::vector<FigurePluginParam> makeFigurePluginParameters (const std::vector<ChangedParameterRow>& rows)
{
    std::vector<FigurePluginParam> parameters;
    parameters.reserve (rows.size());

    for (const auto& row : rows)
        parameters.push_back ({ row.name, row.valueText, row.normalizedValue });

    return parameters;
}

// One insert of a rendered chain as its caption sees it: the plug-in's name, the parameters
// that differ from their defaults (in parameter order) and whether the insert was bypassed.
struct FigureChainInsert
{
    juce::String pluginName;
    std::vector<FigurePluginParam> changedParameters;
    bool bypassed = false;
};

// Turns the caption into a chain's when at least one insert was not bypassed: chain flag,
// format "FX Chain", the insert count (chainCount, or the number of active inserts when
// chainCount is 0 or less), the caption (chainLabel, or "MIX" and the count when it is
// empty), the active inserts' order tokens joined by " -> ", and one line per insert with
// changed parameters (its alias and its first two parameters) joined by " | ", ending in
// " | +n" for the n parameters left out. Latency, tail and the parameter list stay as they
// are. Without an active insert nothing changes.
void applyFigureChainCaption (FigurePluginInfo& info, const std::vector<FigureChainInsert>& inserts, int chainCount,
                              const juce::String& chainLabel);
} // namespace orbantis::audio_doctor
