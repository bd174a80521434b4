/*
 * Checks how a requested scale name, band count and figure type become a grid of frequency bands.
 * The first two tests pin the rules that settle the scale and the count, and the grid builder must
 * follow both. The other two check the grid itself: chosen edges against reference numbers, then
 * order and continuity over many combinations of scale, rate and count.
 */
#include "audio_doctor/engine/CriticalBands.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orbantis::audio_doctor
{
namespace
{
// A count of 0 asks for the scale's own default. The default figure type leaves the requested
// scale in force, whereas a dodecahedron figure would replace it with Bark.
MaskingFusionSettings settingsFor (const char* scale, int preferredBandCount = 0, const char* figureType = "critical_band_terrain")
{
    MaskingFusionSettings settings;
    settings.bandScale = scale;
    settings.preferredBandCount = preferredBandCount;
    settings.figureType = figureType;
    return settings;
}

TEST (CriticalBandScale, ResolvesAliasesAndFigureTypes)
{
    // Matching ignores case and outer spaces, but an unlisted spelling falls back to erb_like:
    // "bark24" without the underscore is not an alias. The last three rows show the figure type
    // winning over a valid request; "critical_band_crystal" does so, "critical_band_terrain" does
    // not.
    const struct
    {
        const char* requested;
        const char* figureType;
        const char* expected;
    } cases[] = {
        { " Critical-Band ", "terrain", "bark_24" },
        { "critical bands", "terrain", "bark_24" },
        { "BARK", "terrain", "bark_24" },
        { "bark_24", "critical_band_terrain", "bark_24" },
        { "critical", "spatial_image", "bark_24" },
        { "LOG", "terrain", "log_like" },
        { "log-like", "terrain", "log_like" },
        { "bark24", "terrain", "erb_like" },
        { "erb", "terrain", "erb_like" },
        { "", "terrain", "erb_like" },
        { "log_like", "Dodecahedron Crystal", "bark_24" },
        { "log", "critical_band_crystal", "bark_24" },
        { "erb_like", "  dodecahedron ", "bark_24" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (effectiveCriticalBandScale (c.requested, c.figureType), juce::String (c.expected))
            << "'" << c.requested << "' / '" << c.figureType << "'";
}

TEST (CriticalBandScale, BandCountRule)
{
    // Bark ignores the preferred count and stays at 24. For the other scales zero or less means
    // 40, and a positive count is clamped to 12..72, so 1 gives 12, 30 stays 30 and 500 gives 72.
    const struct
    {
        const char* scale;
        int preferred;
        int expected;
    } cases[] = {
        { "bark_24", 0, 24 },  { "bark_24", 60, 24 },   { "erb_like", -3, 40 }, { "erb_like", 0, 40 },
        { "erb_like", 1, 12 }, { "log_like", 5, 12 },   { "log_like", 12, 12 }, { "erb_like", 13, 13 },
        { "erb_like", 30, 30 }, { "log_like", 71, 71 }, { "erb_like", 72, 72 }, { "log_like", 500, 72 },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (effectiveCriticalBandCount (c.scale, c.preferred), c.expected) << c.scale << " " << c.preferred;
        EXPECT_EQ (makeCriticalBandRanges (48000.0, settingsFor (c.scale, c.preferred)).size(), static_cast<size_t> (c.expected))
            << c.scale << " " << c.preferred;
    }

    // A dodecahedron figure always gets the 24 Bark bands, whatever was asked for.
    EXPECT_EQ (makeCriticalBandRanges (48000.0, settingsFor ("log_like", 60, "Dodecahedron Crystal")).size(), 24u);
}

TEST (CriticalBandRanges, EdgesAt48kHzAndOtherRates)
{
    // The grid spans 20 Hz to half the rate, at most 20000 Hz. Log edges have a constant ratio: 20
    // x 1000^(1/40) = 23.770 Hz, and edge 20 is 20 x 1000^0.5 = 632.455 Hz. Bark bands have equal
    // Bark width, (24.575 - 0.198) / 24 = 1.0157, so band 12 starts at 0.198 + 12 x 1.0157 =
    // 12.386. Rates of zero or below use a 200 Hz top.
    const struct
    {
        const char* name;
        double sampleRate;
        const char* scale;
        int bandCount;
        size_t index;
        float lowHz, highHz, barkLow, barkHigh;
    } cases[] = {
        { "bark first", 48000.0, "bark_24", 0, 0, 20.000f, 123.069f, 0.198f, 1.213f },
        { "bark second", 48000.0, "bark_24", 0, 1, 123.069f, 227.516f, 1.213f, 2.229f },
        { "bark middle", 48000.0, "bark_24", 0, 12, 1791.990f, 2094.862f, 12.386f, 13.402f },
        { "bark last", 48000.0, "bark_24", 0, 23, 13303.164f, 15428.714f, 23.559f, 24.575f },
        { "erb first", 48000.0, "erb_like", 40, 0, 20.000f, 48.921f, 0.198f, 0.483f },
        { "erb middle", 48000.0, "erb_like", 40, 20, 2014.736f, 2275.493f, 13.151f, 13.926f },
        { "erb last", 48000.0, "erb_like", 40, 39, 17893.715f, 20000.000f, 24.355f, 24.575f },
        { "log first", 48000.0, "log_like", 40, 0, 20.000f, 23.770f, 0.198f, 0.235f },
        { "log middle", 48000.0, "log_like", 40, 20, 632.455f, 751.675f, 5.850f, 6.783f },
        { "log last", 48000.0, "log_like", 40, 39, 16827.891f, 19999.992f, 24.217f, 24.575f },
        { "bark last at 22050 Hz", 22050.0, "bark_24", 0, 23, 9011.146f, 11025.000f, 21.913f, 22.857f },
        { "log last of 72 at 44100 Hz", 44100.0, "log_like", 72, 71, 18170.354f, 19999.992f, 24.388f, 24.575f },
        { "erb last at rate 0", 0.0, "erb_like", 12, 11, 180.984f, 200.000f, 1.779f, 1.963f },
        { "erb last at a negative rate", -44100.0, "erb_like", 12, 11, 180.984f, 200.000f, 1.779f, 1.963f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto grid = makeCriticalBandRanges (c.sampleRate, settingsFor (c.scale, c.bandCount));
        // Must stop the test here, because indexing a shorter grid would be undefined.
        ASSERT_GT (grid.size(), c.index);
        const auto& band = grid[c.index];
        // Three decimals, or single-precision accuracy high up where a float step exceeds them.
        const auto hzTolerance = [] (float hz) { return std::max (0.0015f, hz * 1.0e-6f); };
        // The relative part takes over above 1500 Hz; at 20000 Hz it allows 0.02 Hz, where
        // neighbouring floats are about 0.002 Hz apart.
        EXPECT_NEAR (band.lowHz, c.lowHz, hzTolerance (c.lowHz));
        EXPECT_NEAR (band.highHz, c.highHz, hzTolerance (c.highHz));
        EXPECT_NEAR (band.barkLow, c.barkLow, 0.0006f);
        EXPECT_NEAR (band.barkHigh, c.barkHigh, 0.0006f);
        EXPECT_EQ (band.scale, juce::String (c.scale));
    }
}

TEST (CriticalBandRanges, EveryGridIsAscendingAndGapFreeFrom20Hz)
{
    for (const char* scale : { "bark_24", "erb_like", "log_like" })
        for (const double rate : { 0.0, 8000.0, 44100.0, 48000.0, 96000.0 })
            for (const int count : { 0, 13, 72 })
            {
                SCOPED_TRACE (juce::String (scale) + " at " + juce::String (rate) + " Hz, " + juce::String (count));
                const auto grid = makeCriticalBandRanges (rate, settingsFor (scale, count));
                ASSERT_FALSE (grid.empty());
                EXPECT_FLOAT_EQ (grid.front().lowHz, 20.0f);
                // log_like does not clamp its top edge, which may round a hair above the limit.
                EXPECT_LE (grid.back().highHz, (rate > 400.0 ? std::min (rate / 2.0, 20000.0) : 200.0) * 1.00001);

                for (size_t i = 0; i < grid.size(); ++i)
                {
                    EXPECT_LT (grid[i].lowHz, grid[i].highHz) << i;
                    EXPECT_LT (grid[i].barkLow, grid[i].barkHigh) << i;

                    if (i > 0)
                    {
                        // Exact on purpose: neighbours must share the same float edge, so that no
                        // frequency falls between two bands or into an overlap.
                        EXPECT_EQ (grid[i].lowHz, grid[i - 1].highHz) << i;
                    }
                }
            }
}
} // namespace
} // namespace orbantis::audio_doctor
