// The short caption rules of plug-in chains, on names and parameter rows alone.
#include "audio_doctor/figures/FigurePluginCaptions.h"

#include <gtest/gtest.h>

namespace orbantis::audio_doctor
{
namespace
{
// Each row gives a raw name and its three short forms. Known words such as "Reverb" are looked for
// anywhere in the name and without regard to case; a name with none of them falls back to its
// first word.
TEST (FigurePluginCaptions, CompactNamesAliasesAndOrderNames)
{
    struct Case
    {
        const char* name;
        const char* compact;
        const char* alias;
        const char* orderName;
    };

    const Case cases[] = {
        { "kHs", "Plugin", "Plugin", "Plugin" },
        { "Kilohearts ", "Plugin", "Plugin", "Plugin" },
        { "KHS Gate Test", "Gate Test", "Gate", "Gate" },
        { "Kilohearts Transient Test", "Transient Test", "TS", "Transient" },
        { "Multi Transient Test", "Multi Transient Test", "TS", "Transient" },
        { "kHs Reverb Test", "Reverb Test", "Rev", "Rev" },
        { "Big DISTORTION", "Big DISTORTION", "Dist", "Dist" },
        { "LSP Compressor Stereo", "LSP Compressor Stereo", "Comp", "Comp" },
        { "Tape Saturator Test", "Tape Saturator Test", "Tape", "Tape" },
        { "ThanKHSgiving Delay", "Thangiving Delay", "Thangiving", "Thangiving" }, // also inside words
        { "  Solo  ", "Solo", "Solo", "Solo" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (compactFigurePluginName (c.name), c.compact);
        EXPECT_EQ (compactFigurePluginAlias (c.name), c.alias);
        // The alias takes the raw name, while the order name is built from the name already
        // compacted.
        EXPECT_EQ (compactFigurePluginOrderName (compactFigurePluginName (c.name)), c.orderName);
    }

    EXPECT_EQ (formatCompactFigureParameter ({ "SIZE", "2.4 s", 0.3f }), "SIZE 2.4 s");
}

TEST (FigurePluginCaptions, ChainCaptionOfActiveInserts)
{
    // The second insert is bypassed, so it must show up neither in the order nor in the parameter
    // line.
    const std::vector<FigureChainInsert> chain {
        { "kHs Reverb Test", { { "SIZE", "2.4 s", 0.3f }, { "MIX", "35 %", 0.35f }, { "DAMP", "40 %", 0.4f } }, false },
        { "Kilohearts Distortion Test", { { "DRIVE", "9 dB", 0.5f } }, true },
        { "Tape Saturator Test", {}, false },
    };

    // Filled in beforehand to show what the caption leaves alone: the loaded flag, latency, tail
    // and parameter rows survive, while the name is replaced.
    FigurePluginInfo labelled;
    labelled.loaded = true;
    labelled.latencySamples = 64;
    labelled.tailSeconds = 1.5;
    labelled.parameters = { { "KEEP", "1", 1.0f } };
    applyFigureChainCaption (labelled, chain, 3, "MIX2");

    EXPECT_TRUE (labelled.loaded);
    EXPECT_TRUE (labelled.isChain);
    EXPECT_EQ (labelled.name, "MIX2");
    EXPECT_EQ (labelled.format, "FX Chain");
    // The count passed in wins over the two active inserts.
    EXPECT_EQ (labelled.chainInsertCount, 3);
    EXPECT_EQ (labelled.chainOrder, "Rev -> Tape");
    // Only the first two of the reverb's three parameters are written out; DAMP is left out.
    EXPECT_EQ (labelled.chainParameters, "Rev SIZE 2.4 s, MIX 35 % | +1");
    EXPECT_EQ (labelled.latencySamples, 64);
    EXPECT_DOUBLE_EQ (labelled.tailSeconds, 1.5);
    ASSERT_EQ (labelled.parameters.size(), 1u);

    FigurePluginInfo unlabelled;
    // An empty label is replaced by "MIX" and the insert count.
    applyFigureChainCaption (unlabelled, chain, 3, {});
    EXPECT_EQ (unlabelled.name, "MIX3");

    // Without a chain count the active inserts are counted.
    FigurePluginInfo counted;
    applyFigureChainCaption (counted, chain, 0, {});
    EXPECT_EQ (counted.chainInsertCount, 2);
    EXPECT_EQ (counted.name, "MIX2");

    // A transient shaper is "Transient" in the order but "TS" in its parameter line.
    FigurePluginInfo transient;
    applyFigureChainCaption (transient, { { "Multi Transient Test", { { "ATTACK", "+3 dB", 0.6f } }, false } }, 2, {});
    EXPECT_EQ (transient.chainOrder, "Transient");
    EXPECT_EQ (transient.chainParameters, "TS ATTACK +3 dB");

    // Every insert bypassed: nothing changes.
    FigurePluginInfo untouched;
    // The name set here must survive although a label is passed, since the chain caption needs at
    // least one active insert.
    untouched.name = "Single";
    applyFigureChainCaption (untouched, { { "Reverb", {}, true } }, 2, "MIX0");
    EXPECT_FALSE (untouched.isChain);
    EXPECT_EQ (untouched.name, "Single");
    EXPECT_TRUE (untouched.chainOrder.isEmpty());
}
} // namespace
} // namespace orbantis::audio_doctor
