/*
 * Checks how up to three stems and an optional bounce become a grid of time and band cells with
 * levels, masking and fusion values, plus a summary. Each test builds stems from generated signals
 * whose result can be worked out by hand, passes pointers to them into
 * computeLayerFitFusionAnalysis, and reads the returned cells and summary. The resampler that
 * brings the inputs to one rate is also tested directly. Cells lie frame after frame, 24 to a
 * frame in the default Bark grid, so index 24 is the first band of the second frame; many checks
 * rest on that layout.
 */
#include "audio_doctor/engine/LayerFitFusionAnalysis.h"

#include "audio_doctor/engine/TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orbantis::audio_doctor
{
namespace
{
constexpr double kRate = 48000.0;

// The asset takes over the samples, since the buffer comes by value and is moved in. The analysis
// receives stems as pointers, so the tests keep each asset in a named local that outlives the
// call.
Asset makeStem (juce::AudioBuffer<float> buffer, double sampleRate = kRate, const char* name = "stem")
{
    Asset asset;
    asset.name = name;
    asset.buffer = std::move (buffer);
    asset.sampleRate = sampleRate;
    return asset;
}

// Finds the cell of one frame whose band holds hz. Bands are half-open, so a frequency on an edge
// belongs to the upper band. The frame is not range-checked and must exist in the analysis. The
// pointer refers into analysis.cells, and null means that hz lies outside the grid.
const MaskingFusionCell* findCell (const MaskingFusionAnalysis& analysis, int frame, float hz)
{
    // The band count is rebuilt from the rate and settings stored in the result, because it is the
    // row length of the flat list: frame 5 with 24 bands starts at cell 120.
    const auto bands = static_cast<int> (makeCriticalBandRanges (analysis.analysisSampleRate, analysis.settings).size());

    for (int b = 0; b < bands; ++b)
    {
        const auto& cell = analysis.cells[static_cast<size_t> (frame * bands + b)];

        if (cell.frequencyLowHz <= hz && hz < cell.frequencyHighHz)
            return &cell;
    }

    return nullptr;
}

TEST (ResampleMonoLinear, InterpolatesChannelZeroOrCopies)
{
    // Channel 1 is channel 0 plus 100, so output that mixed in the second channel would miss the
    // expected values by a wide margin.
    const auto ramp = test::makeBuffer (2, 8, [] (int c, int i) { return static_cast<float> (i + 100 * c); });

    const struct
    {
        const char* name;
        double from, to;
        int inputLength;
        // Output sample i reads input position i * from / to, and positions past the end hold the
        // last sample. Upsampling twice reads position 3.5 for i = 7 and gives 3.0. Three samples
        // at a ratio of 1.5 make 4.5, rounded to 5, and one sample at 100 / 48000 would round to 0
        // but is kept at 1.
        std::vector<float> expected;
    } cases[] = {
        { "upsampled twice", 1000.0, 2000.0, 4, { 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.0f } },
        { "halved", 2000.0, 1000.0, 8, { 0.0f, 2.0f, 4.0f, 6.0f } },
        { "length rounds half away from zero", 1000.0, 1500.0, 3, { 0.0f, 2.0f / 3.0f, 4.0f / 3.0f, 2.0f, 2.0f } },
        { "never shorter than one sample", 48000.0, 100.0, 1, { 0.0f } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        juce::AudioBuffer<float> input (2, c.inputLength);
        input.copyFrom (0, 0, ramp, 0, 0, c.inputLength);
        input.copyFrom (1, 0, ramp, 1, 0, c.inputLength);

        const auto output = resampleMonoLinear (input, c.from, c.to);
        ASSERT_EQ (output.getNumChannels(), 1);
        // Must be an assertion that stops the test, since the loop below indexes the expected list
        // by the output length.
        ASSERT_EQ (output.getNumSamples(), static_cast<int> (c.expected.size()));

        for (int i = 0; i < output.getNumSamples(); ++i)
            EXPECT_NEAR (output.getSample (0, i), c.expected[static_cast<size_t> (i)], 1.0e-5f) << i;
    }

    // Within 0.5 Hz, with a rate that is not above 0, or empty: an unchanged copy, both channels kept.
    for (const auto& [from, to] : { std::pair { 48000.0, 48000.5 }, std::pair { 0.0, 48000.0 }, std::pair { 44100.0, -1.0 } })
    {
        const auto copy = resampleMonoLinear (ramp, from, to);
        ASSERT_EQ (copy.getNumChannels(), 2);
        ASSERT_EQ (copy.getNumSamples(), 8);
        // The last sample of channel 1 is 7 + 100, which shows that the copy path keeps the second
        // channel instead of reducing to mono.
        EXPECT_EQ (copy.getSample (1, 7), 107.0f);
    }

    EXPECT_EQ (resampleMonoLinear (juce::AudioBuffer<float> (1, 0), 44100.0, 48000.0).getNumSamples(), 0);
}

TEST (LayerFitAnalysis, NoUsableStemOrTooShortMixGivesNoCells)
{
    const auto silent = makeStem (test::makeSilence (2, 0));
    // 255 and 256 samples sit on either side of the shortest length that still gives a frame.
    const auto short255 = makeStem (test::makeNoise (1, 255, 0.5f, 3));
    const auto short256 = makeStem (test::makeNoise (1, 256, 0.5f, 3));

    auto none = computeLayerFitFusionAnalysis ({ nullptr, &silent, nullptr }, nullptr, {});
    EXPECT_FALSE (none.valid);
    EXPECT_EQ (none.sourceCount, 0);
    EXPECT_EQ (none.settings.bandScale, "bark_24");

    const auto tooShort = computeLayerFitFusionAnalysis ({ &short255, nullptr, nullptr }, nullptr, {});
    EXPECT_FALSE (tooShort.valid);
    EXPECT_TRUE (tooShort.cells.empty());
    // A stem that is present has its rate reported even when the mix is too short, while the
    // analysis rate and source count stay at 0.
    EXPECT_EQ (tooShort.source1SampleRate, kRate);
    EXPECT_EQ (tooShort.analysisSampleRate, 0.0);
    EXPECT_EQ (tooShort.sourceCount, 0);
    // The mode reads linear_sum when nothing was analysed and auto_bounce_linear_sum once a mix
    // has been formed, so the two texts tell the cases apart.
    EXPECT_EQ (tooShort.bounceSourceMode, "linear_sum");

    // Enough samples alone do not make a stem usable; its rate must be above 0 as well.
    const auto noRate = makeStem (test::makeNoise (1, 4096, 0.5f, 3), 0.0);
    EXPECT_FALSE (computeLayerFitFusionAnalysis ({ &noRate, nullptr, nullptr }, nullptr, {}).valid);

    const auto oneFrame = computeLayerFitFusionAnalysis ({ &short256, nullptr, nullptr }, nullptr, {});
    ASSERT_TRUE (oneFrame.valid);
    ASSERT_EQ (oneFrame.cells.size(), 24u);
    // The single frame covers all 256 samples and ends at 256 / 48000 s, about 5.3 ms.
    EXPECT_FLOAT_EQ (oneFrame.cells.back().timeEndSeconds, static_cast<float> (256.0 / kRate));
    EXPECT_EQ (oneFrame.bounceSourceMode, "auto_bounce_linear_sum");
    EXPECT_EQ (oneFrame.bounceLengthPolicy, "max_selected_stem_length_zero_padded");
    EXPECT_EQ (oneFrame.sampleRatePolicy, "analysis_sample_rate_first_valid_stem_resample_linear_if_needed");
}

TEST (LayerFitAnalysis, FrameGridFollowsFftSizeHopAndIntegrationTime)
{
    const struct
    {
        const char* name;
        double rate;
        int length;
        float integrationMs;
        int expectedFftSize;
        // The hop is the integration time in samples, with the time held to 15..200 ms and the hop
        // to at least 64. At 48 kHz 50 ms gives 2400, while at 1 kHz 15 ms gives 15 and is raised
        // to 64. The FFT size in these rows is the largest power of two that fits the mix, up to
        // 2048, so 600 samples use 512.
        int expectedHop;
    } cases[] = {
        { "48 kHz, default 50 ms", 48000.0, 48000, 50.0f, 2048, 2400 },
        { "1 kHz, 15 ms: hop floor of 64", 1000.0, 1500, 15.0f, 1024, 64 },
        { "1000 ms behaves as 200", 48000.0, 48000, 1000.0f, 2048, 9600 },
        { "5 ms behaves as 15", 48000.0, 20000, 5.0f, 2048, 720 },
        { "600 samples: FFT of 512", 8000.0, 600, 15.0f, 512, 120 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto stem = makeStem (test::makeNoise (1, c.length, 0.5f, 9), c.rate);
        MaskingFusionSettings settings;
        settings.integrationTimeMs = c.integrationMs;

        const auto analysis = computeLayerFitFusionAnalysis ({ &stem, nullptr, nullptr }, nullptr, settings);
        ASSERT_TRUE (analysis.valid);
        // Integer division drops a last frame that would run past the end: (48000 - 2048) / 2400 +
        // 1 = 20 frames, or 480 cells. The 600-sample row gives 88 / 120 + 1 = 1.
        const size_t frames = static_cast<size_t> ((c.length - c.expectedFftSize) / c.expectedHop + 1);
        ASSERT_EQ (analysis.cells.size(), frames * 24);
        EXPECT_FLOAT_EQ (analysis.cells[0].timeEndSeconds, static_cast<float> (c.expectedFftSize / c.rate));

        // Cell 24 exists only when there is a second frame, which the 600-sample row lacks.
        if (frames > 1)
        {
            EXPECT_FLOAT_EQ (analysis.cells[24].timeStartSeconds, static_cast<float> (c.expectedHop / c.rate));
        }

        EXPECT_EQ (analysis.settings.integrationTimeMs, c.integrationMs) << "the stored setting is not clamped";
        EXPECT_FLOAT_EQ (analysis.bounceDurationSeconds, static_cast<float> (c.length / c.rate));
    }
}

TEST (LayerFitAnalysis, SingleStemHasNoRiskAndNoPartner)
{
    const auto stem = makeStem (test::makeNoise (2, 24000, 0.3f, 4), kRate, "only");
    const auto analysis = computeLayerFitFusionAnalysis ({ &stem, nullptr, nullptr }, nullptr, {});
    ASSERT_TRUE (analysis.valid);
    EXPECT_EQ (analysis.sourceCount, 1);

    for (const auto& cell : analysis.cells)
    {
        // With one stem the overlap is that stem's own level. The empty slots, which read -120 dB,
        // must not pull it down.
        EXPECT_EQ (cell.overlapDb, cell.energyDensityStem1Db);
        EXPECT_EQ (cell.dominanceDb, 0.0f);
        EXPECT_EQ (cell.dominantSource, "Stem 1");
        EXPECT_EQ (cell.maskedCandidate, "None");
        EXPECT_EQ (cell.maskingRiskIndex, 0.0f);
        EXPECT_EQ (cell.crossBandRiskIndex, 0.0f);
        EXPECT_EQ (cell.fusionTendency, 0.0f);
        EXPECT_EQ (cell.targetSource, "None");
        EXPECT_EQ (cell.energyDensityStem2Db, -120.0f);
        EXPECT_EQ (cell.totalEnergyStem3Db, -120.0f);
        EXPECT_NEAR (cell.mixDensityDb, cell.energyDensityStem1Db, 1.0e-4f) << "the automatic bounce of one stem is the stem";
    }

    // No cell carries risk, so the summary has no strongest cell to point at and its fields read
    // zero.
    EXPECT_EQ (analysis.riskAreaPercent, 0.0f);
    EXPECT_EQ (analysis.strongestRiskBandIndex, 0);
    EXPECT_EQ (analysis.strongestRiskFrequencyHz, 0.0f);
}

// Two floors must stay distinct: -120 dB marks a slot without a stem, and -66 dB is what a present
// but silent stem reads. Stem numbers follow the slot, so the stem in the third slot is still
// called Stem 3 when the second is empty.
TEST (LayerFitAnalysis, AbsentMiddleStemKeepsNumberingAndSilenceReadsMinus66)
{
    const auto first = makeStem (test::makeNoise (1, 12000, 0.3f, 4));
    const auto silent = makeStem (test::makeSilence (2, 12000));
    const auto analysis = computeLayerFitFusionAnalysis ({ &first, nullptr, &silent }, nullptr, {});
    ASSERT_TRUE (analysis.valid);
    EXPECT_EQ (analysis.sourceCount, 2);
    EXPECT_EQ (analysis.source2SampleRate, 0.0);
    EXPECT_EQ (analysis.source3SampleRate, kRate);

    for (const auto& cell : analysis.cells)
    {
        EXPECT_EQ (cell.energyDensityStem2Db, -120.0f);
        EXPECT_EQ (cell.energyDensityStem3Db, -66.0f);
        EXPECT_EQ (cell.totalEnergyStem3Db, -66.0f);
        EXPECT_EQ (cell.dominantSource, "Stem 1");
        EXPECT_EQ (cell.maskedCandidate, "Stem 3");
        // The overlap takes in present stems only. If the empty middle slot counted, it would read
        // -120 here.
        EXPECT_EQ (cell.overlapDb, -66.0f);
    }
}

TEST (LayerFitAnalysis, DifferentRatesAreResampledAndReported)
{
    // The first usable stem sets the analysis rate, so this one fixes it at 48 kHz in each case
    // and the other inputs are converted to it.
    const auto at48k = makeStem (test::makeNoise (1, 9600, 0.3f, 1), 48000.0);
    const auto at44k = makeStem (test::makeNoise (1, 8820, 0.3f, 2), 44100.0);
    // Half a hertz away counts as the same rate, so this stem is used as it is and raises neither
    // the flag nor the warning.
    const auto nearly48k = makeStem (test::makeNoise (1, 9600, 0.3f, 2), 48000.5);
    const auto bounce44k = makeStem (test::makeNoise (2, 8820, 0.3f, 3), 44100.0);

    const struct
    {
        const char* name;
        const Asset* second;
        const Asset* bounce;
        bool resampledSources, resampledBounce;
        const char* warning;
    } cases[] = {
        { "44.1 kHz stem", &at44k, nullptr, true, false,
          "Layer Fit/Fusion: selected stems were linearly resampled to the analysis sample rate." },
        { "and a 44.1 kHz bounce", &at44k, &bounce44k, true, true,
          "Layer Fit/Fusion: selected stems were linearly resampled to the analysis sample rate. "
          "External bounce was linearly resampled to the analysis sample rate." },
        { "bounce only", nullptr, &bounce44k, false, true, "External bounce was linearly resampled to the analysis sample rate." },
        { "0.5 Hz apart", &nearly48k, nullptr, false, false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto analysis = computeLayerFitFusionAnalysis ({ &at48k, c.second, nullptr }, c.bounce, {});
        ASSERT_TRUE (analysis.valid);
        EXPECT_EQ (analysis.analysisSampleRate, 48000.0);
        EXPECT_EQ (analysis.resampledSources, c.resampledSources);
        EXPECT_EQ (analysis.resampledBounce, c.resampledBounce);
        EXPECT_EQ (analysis.warning, juce::String (c.warning));
        // The reported bounce rate is that of the file before conversion, and 0 when the bounce
        // was summed from the stems.
        EXPECT_EQ (analysis.bounceSampleRate, c.bounce != nullptr ? 44100.0 : 0.0);
        EXPECT_EQ (analysis.bounceSourceMode, c.bounce != nullptr ? "external_bounce_source" : "auto_bounce_linear_sum");
        // 8820 samples at 44.1 kHz become 9600 at 48 kHz: the mix lasts 0.2 s either way.
        EXPECT_NEAR (analysis.bounceDurationSeconds, 0.2f, 1.0e-6f);
    }
}

TEST (LayerFitAnalysis, AutomaticBounceSumsStemsWithZeroPadding)
{
    const auto longTone = makeStem (test::makeSine (1, 48000, 1000.0, kRate, 0.25f));
    // The short tone lasts 0.25 s and has two channels. Its level must still match the mono tone,
    // or the 6.02 dB below would not come out.
    const auto shortTone = makeStem (test::makeSine (2, 12000, 1000.0, kRate, 0.25f));
    const auto analysis = computeLayerFitFusionAnalysis ({ &shortTone, &longTone, nullptr }, nullptr, {});
    ASSERT_TRUE (analysis.valid);
    EXPECT_FLOAT_EQ (analysis.bounceDurationSeconds, 1.0f);

    // Both tones in phase: the mix is 6 dB above either; once the short one ended, it is the long one.
    const auto* early = findCell (analysis, 0, 1000.0f);
    // Frame 10 starts at sample 10 * 2400 = 24000, well after the short tone ended at 12000.
    const auto* late = findCell (analysis, 10, 1000.0f);
    ASSERT_NE (early, nullptr);
    ASSERT_NE (late, nullptr);
    EXPECT_NEAR (early->mixDensityDb - early->energyDensityStem2Db, 6.02f, 0.01f);
    EXPECT_NEAR (early->mixGainDb, 6.02f, 0.01f);
    // Doubling the amplitude adds 20 log10(2) = 6.02 dB, while adding the two powers gives 10
    // log10(2) = 3.01 dB. The loss is the difference between the two.
    EXPECT_NEAR (early->mixLossDb, 3.01f, 0.01f) << "coherent sum against the summed powers";
    EXPECT_NEAR (late->mixDensityDb, late->energyDensityStem2Db, 1.0e-3f);
    EXPECT_EQ (late->energyDensityStem1Db, -66.0f);
}

TEST (LayerFitAnalysis, IdenticalStemsFuseWhileADominatedStemIsAtRisk)
{
    const auto noise = test::makeNoise (1, 48000, 0.3f, 11);
    // A separate copy is needed because applyGain works in place and the original noise feeds the
    // other two stems.
    juce::AudioBuffer<float> quieter (noise);
    quieter.applyGain (0.01f);   // 40 dB down

    const auto loud = makeStem (noise);
    const auto same = makeStem (noise);
    const auto quiet = makeStem (quieter);

    const auto fused = computeLayerFitFusionAnalysis ({ &loud, &same, nullptr }, nullptr, {});
    const auto masked = computeLayerFitFusionAnalysis ({ &loud, &quiet, nullptr }, nullptr, {});
    ASSERT_TRUE (fused.valid);
    ASSERT_TRUE (masked.valid);

    // One index serves both lists because both analyses share length, rate and settings, so cell i
    // covers the same time and band in each.
    for (size_t i = 0; i < fused.cells.size(); ++i)
    {
        EXPECT_EQ (fused.cells[i].dominanceDb, 0.0f);
        // The bound is 0.25 + 0.18 * 0.35 = 0.313, so equal stems stay well below the risk of 1
        // that the 40 dB gap produces.
        EXPECT_LE (fused.cells[i].maskingRiskIndex, 0.25f + 0.18f * 0.35f);
        EXPECT_NEAR (masked.cells[i].dominanceDb, 40.0f, 0.01f);
        EXPECT_EQ (masked.cells[i].maskedCandidate, "Stem 2");
        EXPECT_EQ (masked.cells[i].fusionTendency, 0.0f);
        EXPECT_EQ (masked.cells[i].maskingRiskIndex, 1.0f);
    }

    // Fusion is judged by its mean over the grid, which lets single cells fall below the limit.
    const auto meanFusion = [] (const MaskingFusionAnalysis& analysis)
    {
        double sum = 0.0;

        for (const auto& cell : analysis.cells)
            sum += cell.fusionTendency;

        return sum / static_cast<double> (analysis.cells.size());
    };

    EXPECT_GT (meanFusion (fused), 0.8);
    EXPECT_EQ (masked.riskAreaPercent, 100.0f);

    // The summary points at the first cell of highest risk.
    const auto strongest = std::max_element (masked.cells.begin(), masked.cells.end(), [] (const auto& a, const auto& b)
                                             { return a.maskingRiskIndex < b.maskingRiskIndex; });
    // std::max_element returns the first of equal cells. Every cell here has risk 1, so the
    // summary must name the very first one, with its time halfway through frame 0: 1024 / 48000 s,
    // about 0.021 s.
    EXPECT_EQ (masked.strongestRiskBandIndex, strongest->bandIndex);
    EXPECT_FLOAT_EQ (masked.strongestRiskTimeSeconds, (strongest->timeStartSeconds + strongest->timeEndSeconds) * 0.5f);
}

TEST (LayerFitAnalysis, CrossBandMaskingFindsAQuietToneBesideALoudOne)
{
    // A loud 150 Hz tone (Bark band 1) spreads about 12 dB per Bark upwards; a tone 60 dB
    // quieter one band higher lies far below that spread, one at 8 kHz far above it.
    const auto loud = makeStem (test::makeSine (1, 48000, 150.0, kRate, 0.5f));
    // 0.0005 against 0.5 is a ratio of 1000, hence 60 dB.
    const auto neighbour = makeStem (test::makeSine (1, 48000, 280.0, kRate, 0.0005f));
    // This tone lies about 19 bands above the loud one. At 12 dB per Bark the spread has dropped
    // by more than 200 dB there, so it cannot reach the tone.
    const auto distant = makeStem (test::makeSine (1, 48000, 8000.0, kRate, 0.0005f));

    const auto near = computeLayerFitFusionAnalysis ({ &loud, &neighbour, nullptr }, nullptr, {});
    const auto far = computeLayerFitFusionAnalysis ({ &loud, &distant, nullptr }, nullptr, {});

    const auto* nearCell = findCell (near, 5, 280.0f);
    const auto* farCell = findCell (far, 5, 8000.0f);
    ASSERT_NE (nearCell, nullptr);
    ASSERT_NE (farCell, nullptr);

    EXPECT_EQ (nearCell->targetSource, "Stem 2");
    EXPECT_EQ (nearCell->dominantMasker, "Stem 1");
    EXPECT_EQ (nearCell->dominantMaskerBandIndex, findCell (near, 5, 150.0f)->bandIndex);
    EXPECT_EQ (nearCell->crossBandRiskIndex, 1.0f);
    EXPECT_EQ (nearCell->maskingRiskIndex, 1.0f);
    // The margin is the target level minus the threshold, so a negative value means that the
    // target lies below what the masker hides.
    EXPECT_LT (nearCell->maskingMarginDb, -18.0f);
    EXPECT_EQ (nearCell->targetEnergyDb, nearCell->energyDensityStem2Db);
    EXPECT_EQ (nearCell->estimatedMaskedThresholdDb, nearCell->maskingThresholdProxyDb);
    EXPECT_EQ (nearCell->dominantSource, "Stem 1");
    EXPECT_EQ (nearCell->maskedCandidate, "Stem 2");

    EXPECT_EQ (farCell->crossBandRiskIndex, 0.0f);
    EXPECT_EQ (farCell->targetSource, "None");
    // Index -1 stands for no masker, because 0 is a real band.
    EXPECT_EQ (farCell->dominantMaskerBandIndex, -1);

    // Without a cross-band model the same pair keeps the start values.
    MaskingFusionSettings noCross;
    noCross.maskingModel = "none";
    const auto plain = computeLayerFitFusionAnalysis ({ &loud, &neighbour, nullptr }, nullptr, noCross);
    EXPECT_EQ (plain.maskingModel, "none");

    for (const auto& cell : plain.cells)
    {
        EXPECT_EQ (cell.crossBandRiskIndex, 0.0f);
        EXPECT_EQ (cell.targetSource, "None");
        EXPECT_EQ (cell.dominantMasker, "None");
        EXPECT_EQ (cell.dominantMaskerBandIndex, -1);
        EXPECT_EQ (cell.estimatedMaskedThresholdDb, -120.0f);
        EXPECT_EQ (cell.maskingMarginDb, 0.0f);
    }
}

TEST (LayerFitAnalysis, EstimatedThresholdSitsBelowTheLoudestStem)
{
    const auto a = makeStem (test::makeNoise (1, 12000, 0.3f, 1));
    const auto b = makeStem (test::makeNoise (1, 12000, 0.1f, 2));
    MaskingFusionSettings settings;
    // With the cross-band model off, the estimated threshold keeps its own value. In the
    // cross-band test the same field equals the masking threshold proxy.
    settings.maskingModel = "none";
    settings.estimatedMaskedThreshold = true;

    const auto analysis = computeLayerFitFusionAnalysis ({ &a, &b, nullptr }, nullptr, settings);
    ASSERT_TRUE (analysis.valid);

    for (const auto& cell : analysis.cells)
    {
        // The arithmetic middle of the band picks the offset tier, unlike the centerHz of the band
        // manifest, which is a geometric mean.
        const float centre = (cell.frequencyLowHz + cell.frequencyHighHz) * 0.5f;
        // Low bands sit further below the loudest stem: 13.2 dB under 500 Hz, 10.75 dB under 2000
        // Hz and 9 dB above. With stems at -20 and -30 dB at 250 Hz, the threshold is -33.2 dB and
        // the margin +3.2 dB.
        const float offset = centre < 500.0f ? 9.0f + 12.0f * 0.35f : centre < 2000.0f ? 9.0f + 5.0f * 0.35f : 9.0f;
        // Louder and quieter are chosen per cell, since random noise need not rank the two stems
        // alike in every band.
        const float loudest = std::max (cell.energyDensityStem1Db, cell.energyDensityStem2Db);
        const float quietest = std::min (cell.energyDensityStem1Db, cell.energyDensityStem2Db);
        EXPECT_NEAR (cell.estimatedMaskedThresholdDb, loudest - offset, 1.0e-4f) << centre;
        EXPECT_NEAR (cell.maskingMarginDb, quietest - cell.estimatedMaskedThresholdDb, 1.0e-4f) << centre;
    }
}

TEST (LayerFitAnalysis, LongMixIsAnalysedOnABoundedGridSpanningItsWholeLength)
{
    // 1200 s at 1 kHz with the 64-sample hop floor: 18719 frames of 24 bands would pass the bound.
    constexpr double rate = 1000.0;
    const auto stem = makeStem (test::makeNoise (1, 1200000, 0.3f, 8), rate);
    MaskingFusionSettings settings;
    settings.integrationTimeMs = 15.0f;

    const auto analysis = computeLayerFitFusionAnalysis ({ &stem, nullptr, nullptr }, nullptr, settings);
    ASSERT_TRUE (analysis.valid);
    // 18719 * 24 = 449256 cells would be needed at the 64-sample hop. The list must fill the bound
    // exactly, which also requires the bound to be a whole number of 24-band frames.
    ASSERT_EQ (analysis.cells.size(), static_cast<size_t> (kMaxLayerFitCells));
    EXPECT_FLOAT_EQ (analysis.bounceDurationSeconds, 1200.0f);

    const auto& last = analysis.cells.back();
    // Cutting the list off at the bound would pass the size check but leave the end of the mix
    // out, so the position of the last frame is checked too.
    EXPECT_GT (last.timeEndSeconds, 1199.0f) << "frames must reach the end of the mix";
    EXPECT_LE (last.timeEndSeconds, 1200.0f);

    // Steps from frame to frame and compares first bands. Stretching the grid must not repeat a
    // frame or put one out of order.
    for (size_t i = 24; i < analysis.cells.size(); i += 24)
        ASSERT_GT (analysis.cells[i].timeStartSeconds, analysis.cells[i - 24].timeStartSeconds) << i;
}
} // namespace
} // namespace orbantis::audio_doctor
