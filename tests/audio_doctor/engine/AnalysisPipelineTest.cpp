/*
 * Feeds synthetic signals with known answers through refreshAnalysis and compares the resulting
 * curves, metrics and images with values worked out by hand. Many tests build their input with
 * makeAsset, which fills in buffer and rate and then analyses. Where other fields must be set
 * first, such as renderReferenceLength, the test fills an Asset itself and calls refreshAnalysis
 * last. Peak picking and the attenuation curve are also called directly on analysed data. The
 * closing tests cover ownership: which fields a refresh leaves alone, what copies share, and that
 * a refresh does not write into images held elsewhere.
 */
#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/TestSignals.h"
#include "audio_doctor/engine/TransferAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <set>
#include <thread>
#include <utility>

namespace orbantis::audio_doctor
{
namespace
{
constexpr double kRate = 48000.0;

// Takes the buffer by value, so a caller can move it in or pass an lvalue and keep its own. Fields
// other than buffer and sampleRate hold their defaults when the analysis runs; setting them on the
// returned asset does not change its results.
Asset makeAsset (juce::AudioBuffer<float> buffer, double sampleRate = kRate)
{
    Asset asset;
    asset.buffer = std::move (buffer);
    asset.sampleRate = sampleRate;
    refreshAnalysis (asset);
    return asset;
}

// Silent until onsetSample, then a decaying tone whose first sample is full scale, so that
// the onset falls exactly on onsetSample; the buffer ends `tailSamples` after it.
juce::AudioBuffer<float> makeBurst (int onsetSample, int tailSamples)
{
    return test::makeBuffer (2, onsetSample + tailSamples, [=] (int, int i)
    {
        if (i < onsetSample)
            return 0.0f;

        // Time runs from the onset, so the cosine starts at 1 and the decay at 1; a sine would
        // start at 0 and blur the onset. The decay is slow enough to leave sound at the cut: 60 ms
        // in, exp(-1.2) is still about 0.30.
        const double t = (i - onsetSample) / kRate;
        return static_cast<float> (std::cos (juce::MathConstants<double>::twoPi * 440.0 * t) * std::exp (-t * 20.0));
    });
}

// RMS of the average of channels 0 and 1 over the half-open range [begin, end). The buffer needs
// two channels, and end must be greater than begin because the sum is divided by their difference.
double rmsOfMono (const juce::AudioBuffer<float>& buffer, int begin, int end)
{
    double sum = 0.0;

    for (int i = begin; i < end; ++i)
    {
        const double m = (buffer.getSample (0, i) + buffer.getSample (1, i)) / 2.0;
        sum += m * m;
    }

    return std::sqrt (sum / (end - begin));
}

// One row of the table below. The input is built by a function, so its analysis runs inside the
// loop under the row's trace name, and checkMore holds the checks that only this row needs.
struct DegenerateCase
{
    const char* name;
    std::function<Asset()> make;
    bool curvesEmpty;
    bool reverbValid;
    bool dynamicsValid;
    bool hasWarning;
    std::function<void (const Asset&)> checkMore;
};

TEST (AnalysisPipeline, DegenerateInputsGiveDefinedResults)
{
    const DegenerateCase cases[] = {
        { "empty buffer", [] { return makeAsset (juce::AudioBuffer<float> (2, 0)); }, true, false, false, false,
          [] (const Asset& a)
          {
              EXPECT_EQ (a.analysisSummary.numSamples, 0);
              EXPECT_TRUE (a.spectrum.empty());
              EXPECT_TRUE (a.spectrogramBlue.isNull());
              EXPECT_FALSE (a.spatialHeatmap.metrics.valid);
          } },
        { "rate 0", [] { return makeAsset (test::makeSine (2, 48000, 1000.0, kRate), 0.0); }, true, false, false, false,
          [] (const Asset& a)
          {
              // A zero rate rules out every time and frequency axis, but the channel and sample
              // counts do not depend on it and are still reported.
              EXPECT_EQ (a.analysisSummary.channels, 2);
              EXPECT_EQ (a.analysisSummary.numSamples, 48000);
              EXPECT_TRUE (a.spectrum.empty());
              EXPECT_TRUE (a.spectrogramPink.isNull());
              EXPECT_FALSE (a.spatialHeatmap.metrics.valid);
          } },
        { "one second of digital silence", [] { return makeAsset (test::makeSilence (2, 48000)); }, false, true, false, false,
          [] (const Asset& a)
          {
              // Silence has a valid rate and length, so the curves exist in full, 40 samples to a
              // point, and rest on their floors: -120 dB for the levels and -100 dB for the energy
              // decay. The reverb result counts as valid with all its times at zero, while the
              // dynamics do not.
              EXPECT_EQ (a.envelope.size(), 1200u);
              EXPECT_EQ (a.dynamicsRms.size(), 1200u);
              for (const auto& p : a.envelope)
                  EXPECT_EQ (p.y, -120.0f);
              for (const auto& p : a.dynamicsRms)
                  EXPECT_EQ (p.y, -120.0f);
              for (const auto& p : a.energyDecay)
                  EXPECT_EQ (p.y, -100.0f);
              EXPECT_EQ (a.reverbSpace.onsetSeconds, 0.0f);
              EXPECT_EQ (a.reverbSpace.tailEndSeconds, 0.0f);
              EXPECT_EQ (a.reverbSpace.rt20Seconds, 0.0f);
              EXPECT_EQ (a.reverbSpace.rt30Seconds, 0.0f);
              EXPECT_EQ (a.reverbSpace.rt60Seconds, 0.0f);
          } },
        { "signal ending 60 ms after its onset", [] { return makeAsset (makeBurst (9600, 2880)); }, false, true, true, true,
          [] (const Asset& a)
          {
              // The onset is 9600 / 48000 = 0.2 s, and the nominal sustain window ends 0.5 s later
              // at 0.7 s. The buffer stops at sample 12480, or 0.26 s, so only 10 ms of that
              // window exist. The nominal end is still reported beside the actual one.
              const auto& d = a.dynamics;
              EXPECT_FLOAT_EQ (d.onsetSeconds, 0.2f);
              EXPECT_FLOAT_EQ (d.sustainWindowEndSeconds, 0.7f);
              EXPECT_NEAR (d.actualSustainWindowEndSeconds - d.actualSustainWindowStartSeconds, 0.010f, 1.0e-6f);

              // The ratio is taken over the 10 ms that exist, not over the nominal 450 ms.
              const double transient = rmsOfMono (a.buffer, 9600, 12000);
              // The transient covers the 50 ms after the onset, samples 9600 to 12000, and the
              // sustain takes the remaining 480 samples. Reading up to the nominal end would run
              // past the buffer.
              const double sustain = rmsOfMono (a.buffer, 12000, 12480);
              EXPECT_NEAR (d.transientToSustainDb, 20.0 * std::log10 ((transient + 1e-12) / (sustain + 1e-12)), 1.0e-3);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto asset = c.make();

        // The three time curves are present or absent together, so one flag covers them. Validity
        // is a separate matter: silence has curves but no valid dynamics.
        EXPECT_EQ (asset.envelope.empty(), c.curvesEmpty);
        EXPECT_EQ (asset.energyDecay.empty(), c.curvesEmpty);
        EXPECT_EQ (asset.dynamicsRms.empty(), c.curvesEmpty);
        EXPECT_EQ (asset.reverbSpace.valid, c.reverbValid);
        EXPECT_EQ (asset.dynamics.valid, c.dynamicsValid);
        EXPECT_EQ (asset.dynamics.warning.isNotEmpty(), c.hasWarning);

        if (c.hasWarning)
        {
            EXPECT_EQ (asset.dynamics.warning, kShortSustainWarning);
        }

        // Crest is a difference of two levels; without a signal it is reported as a plain 0.
        if (c.curvesEmpty || ! c.dynamicsValid)
        {
            EXPECT_EQ (asset.analysisSummary.crestDb, 0.0f);
        }

        if (c.curvesEmpty)
        {
            EXPECT_EQ (asset.analysisSummary.peakDb, -120.0f);
            EXPECT_EQ (asset.analysisSummary.rmsDb, -120.0f);
            // The rate 0 row has 48000 samples, but dividing them by the rate has no meaning, so
            // the duration must be exactly 0.
            EXPECT_EQ (asset.analysisSummary.durationSeconds, 0.0);
        }

        c.checkMore (asset);
    }
}

TEST (AnalysisPipeline, LevelMetricsOfAFullScaleSine)
{
    // At 48 samples per cycle the second holds 1000 whole cycles, so no partial cycle disturbs the
    // RMS.
    const auto asset = makeAsset (test::makeSine (2, 48000, 1000.0, kRate));

    EXPECT_NEAR (asset.analysisSummary.peakDb, 0.0f, 0.01f);
    EXPECT_NEAR (asset.analysisSummary.rmsDb, -3.01f, 0.01f);
    // The RMS of a full-scale sine is 1/√2, or -3.01 dB, and crest is peak minus RMS. Its
    // tolerance is twice that of the others because both of their errors can add up in it.
    EXPECT_NEAR (asset.analysisSummary.crestDb, 3.01f, 0.02f);
    EXPECT_DOUBLE_EQ (asset.analysisSummary.durationSeconds, 1.0);
}

TEST (AnalysisPipeline, ReverbTimesOfAnExponentialDecay)
{
    // Noise whose level falls 60 dB in 0.5 s, the same on both channels.
    constexpr double t60 = 0.5;
    // The fixed seed gives the same noise on each run, which the tight time tolerances rely on.
    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, 96000);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // 6.907755 is ln 1000, and an amplitude ratio of 1000 is 60 dB. At sample 24000, or 0.5 s,
        // the factor is therefore 0.001. The buffer runs on to 2 s, well past that point.
        const auto sample = (2.0f * random.nextFloat() - 1.0f) * static_cast<float> (std::exp (-6.907755 * (i / kRate) / t60));
        buffer.setSample (0, i, sample);
        buffer.setSample (1, i, sample);
    }

    const auto asset = makeAsset (std::move (buffer));

    // The RT20 and RT30 figures are the times of the 20 dB and 30 dB falls themselves, not
    // stretched to 60 dB: a third and a half of 0.5 s, about 0.167 s and 0.25 s. Code that expects
    // extrapolated values would have to scale them.
    EXPECT_NEAR (asset.reverbSpace.rt20Seconds, t60 / 3.0, 0.02);
    EXPECT_NEAR (asset.reverbSpace.rt30Seconds, t60 / 2.0, 0.02);
    EXPECT_NEAR (asset.reverbSpace.rt60Seconds, t60, 0.03);
    EXPECT_NEAR (asset.reverbSpace.tailEndSeconds, t60, 0.03);
    EXPECT_NEAR (asset.reverbSpace.stereoCorrelation, 1.0f, 1.0e-5f);
}

TEST (AnalysisPipeline, StereoFiguresFollowTheChannelRelation)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> buffer;
        float correlation;
        // Chooses the expected sign of the side-to-mid ratio; it is not read for the mono row,
        // which takes its own branch.
        bool sideBelowMid;
    };

    const auto sine = test::makeSine (1, 48000, 500.0, kRate, 0.5f);
    // The array is not const because the loop moves each buffer out of its row.
    Case cases[] = {
        { "identical channels", test::makeBuffer (2, 48000, [&] (int, int i) { return sine.getSample (0, i); }), 1.0f, true },
        { "opposite channels", test::makeBuffer (2, 48000, [&] (int c, int i) { return (c == 0 ? 1.0f : -1.0f) * sine.getSample (0, i); }), -1.0f, false },
        { "mono", test::makeSine (1, 48000, 500.0, kRate, 0.5f), 0.0f, false },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto asset = makeAsset (std::move (c.buffer));
        EXPECT_NEAR (asset.reverbSpace.stereoCorrelation, c.correlation, 1.0e-5f);

        if (asset.analysisSummary.channels < 2)
        {
            // One channel has no side signal, so the ratio is a defined 0 and not a floor value;
            // its correlation is 0 too.
            EXPECT_EQ (asset.reverbSpace.sideToMidDb, 0.0f);
        }
        else if (c.sideBelowMid)
        {
            // Identical channels cancel in the side signal and opposite ones in the mid signal.
            // The ratio then goes to a large finite negative or positive figure, so the test
            // checks a bound and no exact value.
            EXPECT_LT (asset.reverbSpace.sideToMidDb, -100.0f);
        }
        else
        {
            EXPECT_GT (asset.reverbSpace.sideToMidDb, 100.0f);
        }
    }
}

TEST (AnalysisPipeline, HarmonicSeriesFindsItsFundamentalAndOneRowPerHarmonic)
{
    // Eight harmonics of 220 Hz with amplitudes 1/k. The amplitudes add up to about 2.72, so the
    // factor 0.3 keeps the sum below 0.82 and nothing can exceed full scale.
    const auto buffer = test::makeBuffer (2, 96000, [] (int, int i)
    {
        double s = 0.0;
        for (int k = 1; k <= 8; ++k)
            s += std::sin (juce::MathConstants<double>::twoPi * 220.0 * k * i / kRate) / k;
        return static_cast<float> (0.3 * s);
    });

    const auto asset = makeAsset (buffer);
    // Stops the test here if the list is empty, since front() on an empty vector is undefined.
    ASSERT_FALSE (asset.harmonicPeaks.empty());
    EXPECT_EQ (asset.harmonicPeaks.front().harmonicNumber, 1);
    EXPECT_NEAR (asset.harmonicPeaks.front().expectedHz, 220.0f, 220.0f * 0.02f);

    std::set<int> seen;
    int previous = 0;

    for (const auto& row : asset.harmonicPeaks)
    {
        // Rows must come in rising harmonic order, starting from 1 or above, with no harmonic
        // listed twice.
        EXPECT_GT (row.harmonicNumber, previous);
        EXPECT_TRUE (row.nearHarmonic);
        EXPECT_TRUE (seen.insert (row.harmonicNumber).second);
        previous = row.harmonicNumber;
    }

    // Eight harmonics are in the signal, but six rows are enough, which leaves room for a weak
    // upper one to be missed.
    EXPECT_GE (asset.harmonicPeaks.size(), 6u);

    for (size_t i = 1; i < asset.spectrumPeaks.size(); ++i)
        EXPECT_LT (asset.spectrumPeaks[i - 1].frequencyHz, asset.spectrumPeaks[i].frequencyHz);
}

TEST (AnalysisPipeline, PeakListKeepsTheStrongest48WellSeparatedPeaks)
{
    // A spectrum on the analysis axis with spikes every 20 points, each followed two
    // points (about 11 cents) later by a slightly weaker twin that must not be taken.
    const auto plain = makeAsset (test::makeNoise (2, 48000, 0.1f, 3)).spectrum;
    // Only the frequencies of this spectrum are used; its levels are overwritten below. The spike
    // positions assume an axis of 2200 points, so a different length must stop the test.
    ASSERT_EQ (plain.size(), 2200u);
    std::vector<PlotPoint> spectrum = plain;

    for (auto& p : spectrum)
        p.y = -60.0f;

    // Gives 103 spikes, at points 140 to 2180, for 48 places. Levels vary with i % 7 from -30 to
    // -36 dB: point 140 gets -30 and point 160 gets -36. The twin at 142 has -31 dB and beats many
    // real spikes on level, so only the spacing rule can keep it out.
    for (size_t i = 140; i + 2 < spectrum.size(); i += 20)
    {
        spectrum[i].y = -30.0f - static_cast<float> (i % 7);
        spectrum[i + 2].y = spectrum[i].y - 1.0f;
    }

    const auto peaks = computeSpectrumPeaks (spectrum);
    ASSERT_EQ (peaks.size(), 48u);

    float weakestTaken = 0.0f;

    for (size_t i = 0; i < peaks.size(); ++i)
    {
        weakestTaken = std::min (weakestTaken, peaks[i].dB);

        if (i > 0)
        {
            EXPECT_LT (peaks[i - 1].frequencyHz, peaks[i].frequencyHz);
            // 1200 times log2 of the frequency ratio is the distance in cents. Neighbouring
            // spikes, 20 points apart, lie about 110 cents from each other and pass; a twin at
            // about 11 cents would fail.
            EXPECT_GE (1200.0 * std::log2 (peaks[i].frequencyHz / peaks[i - 1].frequencyHz), 32.0);
        }
    }

    // Nothing left out was stronger than what was taken.
    for (size_t i = 140; i + 2 < spectrum.size(); i += 20)
    {
        // The comparison is exact, so a peak must carry the frequency of its spectrum point
        // unchanged. An interpolated frequency would make the strongest spikes look left out and
        // fail the check below.
        const bool taken = std::any_of (peaks.begin(), peaks.end(), [&] (const SpectrumPeak& p) { return p.frequencyHz == spectrum[i].x; });
        if (! taken)
        {
            EXPECT_LE (spectrum[i].y, weakestTaken);
        }
    }
}

TEST (AnalysisPipeline, LongInputCurvesSpanTheWholeBuffer)
{
    // Deliberately not a multiple of 1200. A fixed step of 833 samples would cover only 999600 of
    // them and miss the loud last one.
    constexpr int numSamples = 1000003;
    auto buffer = test::makeSilence (1, numSamples);
    buffer.setSample (0, numSamples - 1, 1.0f);   // only the very last sample is loud

    const auto asset = makeAsset (std::move (buffer));
    ASSERT_EQ (asset.envelope.size(), 1200u);
    ASSERT_EQ (asset.dynamicsRms.size(), 1200u);

    for (const int i : { 0, 1, 599, 1199 })
    {
        // Point i starts at i * numSamples / 1200, rounded down, so the remainder spreads over the
        // curve. Point 1 starts at sample 833 and point 1199 at 999169, which leaves the last
        // point 834 samples, up to and including the final one.
        const auto start = static_cast<double> (static_cast<std::int64_t> (i) * numSamples / 1200);
        EXPECT_FLOAT_EQ (asset.envelope[static_cast<size_t> (i)].x, static_cast<float> (start / kRate));
        EXPECT_FLOAT_EQ (asset.dynamicsRms[static_cast<size_t> (i)].x, static_cast<float> (start / kRate));
    }

    // The envelope holds peaks: one sample of 1.0 among 834 gives a full 0 dB, and the point
    // before it stays on the floor.
    EXPECT_EQ (asset.envelope.back().y, 0.0f);
    EXPECT_EQ (asset.envelope[1198].y, -120.0f);
}

TEST (AnalysisPipeline, AWetIsAnalysedOnItsDrysTimeGridAndDuration)
{
    // 5.3 s: a quiet second (-60 dBFS), then loud noise; a wet is the dry times a gain followed
    // by silence (the plug-in's tail), as a linear plug-in renders it.
    constexpr int drySamples = 254400;
    const auto quiet = test::makeNoise (2, drySamples, 0.001f, 5);
    const auto loud = test::makeNoise (2, drySamples, 0.5f, 6);
    const auto dry = makeAsset (test::makeBuffer (2, drySamples, [&] (int c, int i)
                                                  { return (i < 48000 ? quiet : loud).getSample (c, i); }));

    struct Case
    {
        double tailSeconds;
        float gain;
    };

    // Covers no tail, tails shorter and longer than the dry, and both gains. Unity gain is the
    // strict case, where the curves must agree exactly; the 60 s tail tests the limit on added
    // points.
    const Case cases[] = { { 0.0, 1.0f }, { 2.0, 1.0f }, { 0.2, 0.5f }, { 1.0, 0.5f }, { 60.0, 0.5f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("tail " + juce::String (c.tailSeconds) + " s, gain " + juce::String (c.gain));
        const auto tailSamples = static_cast<int> (c.tailSeconds * kRate);
        Asset wet;
        wet.sampleRate = kRate;
        // Marks where the dry ends and the tail begins. It must be set before refreshAnalysis,
        // which is why makeAsset does not serve here.
        wet.renderReferenceLength = drySamples;
        wet.buffer = test::makeBuffer (2, drySamples + tailSamples, [&] (int ch, int i)
                                       { return i < drySamples ? c.gain * dry.buffer.getSample (ch, i) : 0.0f; });
        refreshAnalysis (wet);

        // A gain of 0.5 is about -6.02 dB, and unity is exactly 0.
        const auto gainDb = 20.0f * std::log10 (c.gain);

        // Equal points at equal times over the dry's span; the tail adds points past its end,
        // at most 1200 of them however long it is.
        ASSERT_GE (wet.dynamicsRms.size(), dry.dynamicsRms.size());
        EXPECT_EQ (wet.envelope.size(), wet.dynamicsRms.size());
        EXPECT_EQ (wet.dynamicsRms.size() > dry.dynamicsRms.size(), tailSamples > 0);
        // The dry has one point per 212 samples. At that step the 60 s tail alone would need over
        // 13000 points, so long tails must use a coarser one.
        EXPECT_LE (wet.dynamicsRms.size(), 2400u);
        // The last point must still lie near the end of the wet: 1200 points over 60 s are 0.05 s
        // apart, inside the 0.1 s allowed.
        EXPECT_GT (wet.dynamicsRms.back().x, static_cast<float> ((drySamples + tailSamples) / kRate - 0.1));

        for (size_t i = 0; i < dry.dynamicsRms.size(); ++i)
        {
            // Times are compared without tolerance, since point i of the wet must stand for the
            // same samples as point i of the dry.
            ASSERT_EQ (wet.dynamicsRms[i].x, dry.dynamicsRms[i].x) << i;
            ASSERT_EQ (wet.envelope[i].x, dry.envelope[i].x) << i;
        }

        // The curve is wet minus dry, so a quieter wet gives negative values. It has the dry's
        // length: points in the tail have no dry to be compared with and are dropped.
        const auto attenuation = computeApparentAttenuationCurve (dry.dynamicsRms, wet.dynamicsRms);
        ASSERT_EQ (attenuation.size(), dry.dynamicsRms.size());

        // Unity gain allows no error at all. The quiet first second counts as much as the loud
        // part, so time grids that slipped apart would show at the step between them.
        for (const auto& point : attenuation)
            ASSERT_NEAR (point.y, gainDb, c.gain == 1.0f ? 0.0f : 0.01f) << "at " << point.x << " s";

        // The spectrum spans the dry's duration: the difference is the gain at every point.
        ASSERT_EQ (wet.spectrum.size(), dry.spectrum.size());

        // Averaging over the whole wet buffer would fail here: with the 60 s tail, 65.3 s in place
        // of 5.3 s would lower the level by about 11 dB.
        for (size_t i = 0; i < dry.spectrum.size(); ++i)
            ASSERT_NEAR (wet.spectrum[i].y - dry.spectrum[i].y, gainDb, 0.01f) << "at " << dry.spectrum[i].x << " Hz";
    }

    // A tail that holds sound adds its energy to the level instead of diluting it.
    Asset reverberant;
    reverberant.sampleRate = kRate;
    reverberant.renderReferenceLength = drySamples;
    // The tail is two more seconds of noise at the dry's loud level. Added to the dry's 4.3 loud
    // seconds, that is 6.3 / 4.3 of the energy, about 1.7 dB more, which the 1 dB margin below
    // allows for.
    reverberant.buffer = test::makeBuffer (2, drySamples + 96000, [&] (int ch, int i)
                                           { return i < drySamples ? dry.buffer.getSample (ch, i) : loud.getSample (ch, i - drySamples); });
    refreshAnalysis (reverberant);

    for (size_t i = 0; i < dry.spectrum.size(); i += 100)
        EXPECT_GT (reverberant.spectrum[i].y, dry.spectrum[i].y + 1.0f) << "at " << dry.spectrum[i].x << " Hz";
}

TEST (AnalysisPipeline, AssetIsAValueAndKeepsWhatTheAnalysisDoesNotOwn)
{
    const Asset fresh;
    EXPECT_EQ (fresh.sampleRate, 48000.0);
    // The asset's own rate has a default, but the summary's stays 0 until an analysis has run; the
    // check after the refresh below sees 48000.
    EXPECT_EQ (fresh.analysisSummary.sampleRate, 0.0);
    EXPECT_EQ (fresh.generatedSignalSpec.type, "impulse");
    EXPECT_FALSE (fresh.spatialHeatmap.metrics.valid);

    Asset asset;
    asset.buffer = test::makeNoise (2, 24000, 0.5f, 11, true);
    // These fields are inputs or come from elsewhere. A refresh must neither clear nor recompute
    // them, or a generated asset would lose its description on re-analysis.
    asset.groupDelay = { { 100.0f, 1.5f } };
    asset.isGenerated = true;
    asset.generatedSignalSpec.type = "white_noise";
    asset.stageMarkers = { { "charge", 0.0, 0.25 } };
    refreshAnalysis (asset);

    ASSERT_EQ (asset.groupDelay.size(), 1u);
    EXPECT_EQ (asset.groupDelay[0].y, 1.5f);
    EXPECT_EQ (asset.generatedSignalSpec.type, "white_noise");
    ASSERT_EQ (asset.stageMarkers.size(), 1u);
    EXPECT_EQ (asset.analysisSummary.sampleRate, 48000.0);

    const Asset copy (asset);
    EXPECT_EQ (copy.spectrum.size(), asset.spectrum.size());
    EXPECT_EQ (copy.analysisSummary.rmsDb, asset.analysisSummary.rmsDb);
    // A copy owns its audio, but juce::Image is reference-counted, so both assets point to the
    // same pixels. Copying is cheap that way, and it means that writing into an image in place
    // would also change the copies.
    EXPECT_NE (copy.buffer.getReadPointer (0), asset.buffer.getReadPointer (0));
    ASSERT_TRUE (copy.spectrogramBlue.isValid());
    EXPECT_EQ (copy.spectrogramBlue.getPixelData(), asset.spectrogramBlue.getPixelData());
    EXPECT_EQ (copy.spatialHeatmap.image.getPixelData(), asset.spatialHeatmap.image.getPixelData());
}
// Both images must be valid, because BitmapData needs pixel data to map. Rows are compared one at
// a time over width times pixel stride, which leaves out any padding at the end of a line.
bool samePixels (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds() || a.getFormat() != b.getFormat())
        return false;

    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);

    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (pa.getLinePointer (y), pb.getLinePointer (y), static_cast<size_t> (a.getWidth() * pa.pixelStride)) != 0)
            return false;

    return true;
}

// A refresh writes over the images of its asset's previous analysis only where nothing else
// holds them, and reuses its working memory: after a longer and a different input on the
// same thread it gives what a first analysis on a thread of its own gives.
TEST (AnalysisPipeline, ARefreshMatchesAFirstAnalysisAndLeavesHeldImagesAlone)
{
    Asset asset;
    // Two seconds of noise, longer than the 40000 samples used in the loop, so the first step
    // meets images and working memory left by a larger input.
    asset.buffer = test::makeNoise (2, 96000, 0.5f, 3, true);
    refreshAnalysis (asset);

    // Shorter (the images cannot be reused), then held, then free to be written over.
    for (const int step : { 0, 1, 2 })
    {
        const bool holdImages = step == 1;
        const auto held = asset.spectrogramPink;
        const auto heldHeatmap = asset.spatialHeatmap.image;
        // The held images share pixels with the asset, so a write through the asset would change
        // them too. Only a deep copy taken beforehand can reveal it.
        const auto snapshot = held.createCopy();
        const auto heatmapSnapshot = heldHeatmap.createCopy();

        // Clearing the members leaves the local handles as sole owners, and the refresh starts
        // without a pink or heatmap image. In step 1 the asset keeps them, so their pixels are
        // shared while it refreshes. The blue image is never held here, so its pixels are free for
        // reuse.
        if (! holdImages)
            asset.spectrogramPink = asset.spatialHeatmap.image = {};

        // The rate is 0.05, 0.06 and 0.07 in turn, so an image left over from the previous step
        // cannot pass as the new result.
        const double rate = 0.05 + 0.01 * step;
        asset.buffer = test::makeBuffer (2, 40000, [rate] (int channel, int i)
        {
            return static_cast<float> (0.3 * std::sin (rate * i * (channel + 1)) * std::exp (-i / 20000.0));
        });

        Asset first;
        // makeAsset receives a copy of the buffer, and the join completes the result before it is
        // read. The new thread matters: on this one, the comparison would reuse the same working
        // memory as the refresh.
        std::thread ([&] { first = makeAsset (asset.buffer); }).join();
        refreshAnalysis (asset);

        // Checked after the refresh, the only step that could have written into the held pixels.
        EXPECT_TRUE (samePixels (held, snapshot));
        EXPECT_TRUE (samePixels (heldHeatmap, heatmapSnapshot));

        for (const auto& [refreshed, fresh] : { std::pair { &asset.spectrogramBlue, &first.spectrogramBlue },
                                                std::pair { &asset.spectrogramPink, &first.spectrogramPink },
                                                std::pair { &asset.spatialHeatmap.image, &first.spatialHeatmap.image } })
        {
            ASSERT_TRUE (refreshed->isValid());
            EXPECT_TRUE (samePixels (*refreshed, *fresh));
        }

        ASSERT_EQ (asset.spatialHeatmap.cells.size(), first.spatialHeatmap.cells.size());
        // Keeps back() below from being called on an empty list.
        ASSERT_FALSE (asset.spatialHeatmap.cells.empty());
        EXPECT_EQ (asset.spatialHeatmap.cells.back().widthIndex, first.spatialHeatmap.cells.back().widthIndex);
        // Exact equality is intended: both analyses run the same steps on the same samples, so a
        // difference points to state carried over from an earlier input.
        EXPECT_EQ (asset.spatialHeatmap.metrics.stereoCorrelationMin, first.spatialHeatmap.metrics.stereoCorrelationMin);
        EXPECT_EQ (asset.spatialHeatmap.metrics.sideToMidDbTail, first.spatialHeatmap.metrics.sideToMidDbTail);
    }
}

} // namespace
} // namespace orbantis::audio_doctor
