// The plug-in captions of a job's figures: which plug-in or chain rendered each slot, and
// which of its parameters differ from their defaults.
#include "audio_doctor/batch/AudioDoctorJobRunner.h"

#include "audio_doctor/figures/FigurePluginCaptions.h"

namespace orbantis::audio_doctor
{
namespace
{
// Builds the caption that tells a figure's reader which plug-in, or chain of plug-ins, produced a
// slot's audio. The facts come from the loaded host where there is one, else from what the last
// render recorded, and a chain then has its inserts added on top. Snapshot rows are converted to
// the figures' own parameter type before they are formatted.
FigurePluginParam toFigureParameter (const PluginParameterSnapshot& row)
{
    return { row.name, row.valueText, row.normalizedValue };
}

void copyRenderValues (FigurePluginInfo& caption, const JobRunner::RenderInfo& info)
{
    caption.latencySamples = info.latencySamples;
    caption.tailSeconds = info.tailSeconds;
    caption.isChain = info.chainRender;
    caption.chainInsertCount = info.chainCount;
}
} // namespace

juce::String JobRunner::compactPluginName (const juce::String& name)
{
    return compactFigurePluginName (name);
}

juce::String JobRunner::compactPluginAlias (const juce::String& name)
{
    return compactFigurePluginAlias (name);
}

juce::String JobRunner::formatCompactParameter (const PluginParameterSnapshot& row)
{
    return formatCompactFigureParameter (toFigureParameter (row));
}

// An empty caption, with loaded left as it was constructed, means that there is neither a loaded
// plug-in nor an active render with a named one. Although const, the method refreshes the
// parameter snapshots of the chain's insert hosts.
FigurePluginInfo JobRunner::makeFigurePluginInfo (int slot, const PluginHost& host, const RenderInfo& info) const
{
    FigurePluginInfo caption;

    if (host.pluginLoaded)
    {
        caption.loaded = true;
        caption.name = info.chainLabel.isNotEmpty() ? info.chainLabel : host.loadedDescription.name;
        caption.format = info.description.pluginFormatName.isNotEmpty() ? info.description.pluginFormatName
                                                                         : host.loadedDescription.pluginFormatName;
        copyRenderValues (caption, info);
        // Only a loaded host can supply changed parameters; the branch for a recorded render
        // leaves them empty.
        caption.parameters = makeFigurePluginParameters (host.changedParameterRows);
    }
    else if (info.active && info.description.name.isNotEmpty())
    {
        caption.loaded = true;
        caption.name = info.chainLabel.isNotEmpty() ? info.chainLabel : info.description.name;
        caption.format = info.description.pluginFormatName;
        copyRenderValues (caption, info);
    }
    else
    {
        return caption;
    }

    // Any slot other than 1 or 2 uses the inserts of chain A.
    const auto& inserts = slot == 1 ? chainInsertsB : slot == 2 ? chainInsertsC : chainInsertsA;

    if (inserts.empty() || ! (info.chainRender || info.chainCount >= 2))
        return caption;

    std::vector<FigureChainInsert> chain;

    for (const auto& insert : inserts)
    {
        // Skipped inserts make the collected chain shorter than info.chainCount, so both are
        // handed to applyFigureChainCaption.
        if (insert.host == nullptr || ! insert.host->pluginLoaded)
            continue;

        FigureChainInsert entry { insert.host->loadedDescription.name, {}, insert.bypassed };

        // A bypassed insert is still listed, but without parameters. For the others the refresh
        // must come first, or the caption would show the rows of an earlier snapshot.
        if (! insert.bypassed)
        {
            insert.host->refreshChangedParameterSnapshot();
            entry.changedParameters = makeFigurePluginParameters (insert.host->changedParameterRows);
        }

        chain.push_back (std::move (entry));
    }

    applyFigureChainCaption (caption, chain, info.chainCount, info.chainLabel);
    return caption;
}
} // namespace orbantis::audio_doctor
