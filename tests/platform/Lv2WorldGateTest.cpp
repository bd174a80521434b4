// The framework's LV2 format parses Turtle in this process: it may read the bundles admitted
// to it and nothing else, whatever lies in its folders.
#include "platform/Lv2WorldGate.h"
#include "support/Lv2TestBundles.h"
#include "support/ScopedEnvironment.h"
#include "support/TemporaryFolder.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace orbantis::test
{
namespace
{
using platform::Lv2WorldGate;

juce::String nameOf (juce::LV2PluginFormat& format, const juce::String& uri)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, uri);
    return found.isEmpty() ? juce::String ("(unknown)") : found.getFirst()->name;
}

TEST (Lv2WorldGate, TheFrameworksFormatReadsOnlyAdmittedBundles)
{
    // Every malformed bundle in ~/.lv2, one of the format's default folders, beside a good one.
    TemporaryFolder home;
    const ScopedEnvironment homeVariable ("HOME", home.getFolder().getFullPathName());
    const auto folder = home.getChildFile (".lv2");
    const auto malformed = makeMalformedLv2Bundles (folder);
    const auto good = makeLv2Bundle (folder, "good", lv2AudioInputPort ("0"));
    const auto fifo = malformed[1].fifo;
    ASSERT_TRUE (fifo.getFileName() == "manifest.ttl");

    // Made, the format reads none of them (one would crash this process, one block it).
    std::unique_ptr<juce::LV2PluginFormat> format;
    EXPECT_TRUE (finishesWithoutFifoRelease (fifo, [&] { format = std::make_unique<juce::LV2PluginFormat>(); }));
    EXPECT_EQ (nameOf (*format, "urn:orbantis:test:good"), "(unknown)");

    // Admitted, the good one loads when its folder is searched; the others stay unread.
    Lv2WorldGate::admit (good);
    EXPECT_TRUE (finishesWithoutFifoRelease (fifo, [&]
    {
        format->searchPathsForPlugins (juce::FileSearchPath (folder.getFullPathName()), false, false);
    }));
    EXPECT_EQ (nameOf (*format, "urn:orbantis:test:good"), "good");
    EXPECT_TRUE (Lv2WorldGate::isAdmitted (good));

    for (const auto& bundle : malformed)
        EXPECT_FALSE (Lv2WorldGate::isAdmitted (bundle.bundle)) << bundle.what;

    // A bundle is admitted by its resolved location, whatever path leads to it.
    const auto link = home.getChildFile ("elsewhere.lv2");
    ASSERT_TRUE (good.createSymbolicLink (link, true));
    EXPECT_TRUE (Lv2WorldGate::isAdmitted (link));
}
} // namespace
} // namespace orbantis::test
