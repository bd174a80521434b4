// A dry against its wet as the workbench and the batch job compare them: the wet's level
// readouts, spectrum, envelope comparison and group delay show what the plug-in does and
// nothing else, whatever the source, the tail and a delay the plug-in does not report. The
// plug-ins are built here as the transfers the host renders (an insert chain in a row, a
// reported latency run past the end and cut from the start).
#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/MetricJson.h"
#include "audio_doctor/engine/TestSignals.h"
#include "audio_doctor/engine/TransferAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace orbantis::audio_doctor
{
namespace
{
constexpr double kRate = 48000.0;
constexpr int kDrySamples = 4 * 48000;
constexpr int kDelaySamples = 480; // 10 ms

// A peaking filter of the audio equaliser cookbook: +6 dB at 1 kHz, Q 1.
struct Bell
{
    double b0, b1, b2, a1, a2;

    Bell()
    {
        const double a = std::pow (10.0, 6.0 / 40.0);
        const double w = juce::MathConstants<double>::twoPi * 1000.0 / kRate;
        const double alpha = std::sin (w) / 2.0;
        const double a0 = 1.0 + alpha / a;
        b0 = (1.0 + alpha * a) / a0;
        b1 = -2.0 * std::cos (w) / a0;
        b2 = (1.0 - alpha * a) / a0;
        a1 = b1;
        a2 = (1.0 - alpha / a) / a0;
    }

    void process (std::vector<double>& x) const
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        for (auto& sample : x)
        {
            const double y = b0 * sample + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1, x1 = sample, y2 = y1, y1 = y;
            sample = y;
        }
    }

    double magnitudeDb (double hz) const
    {
        const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * hz / kRate);
        return 20.0 * std::log10 (std::abs ((b0 + b1 * z + b2 * z * z) / (1.0 + a1 * z + a2 * z * z)));
    }
};

// One insert: a gain, the bell or a delay (reported as latency or not).
struct Insert
{
    enum Kind { gain, bell, delay } kind;
    double gainDb = 0.0;
    bool reportsLatency = false;
};

struct Effect
{
    const char* name;
    std::vector<Insert> inserts;

    double flatGainDb() const
    {
        double sum = 0.0;

        for (const auto& insert : inserts)
            sum += insert.kind == Insert::gain ? insert.gainDb : 0.0;

        return sum;
    }

    bool hasBell() const
    {
        return std::any_of (inserts.begin(), inserts.end(), [] (const Insert& i) { return i.kind == Insert::bell; });
    }

    int unreportedDelay() const
    {
        int sum = 0;

        for (const auto& insert : inserts)
            sum += insert.kind == Insert::delay && ! insert.reportsLatency ? kDelaySamples : 0;

        return sum;
    }

    double transferDb (double hz) const { return flatGainDb() + (hasBell() ? Bell().magnitudeDb (hz) : 0.0); }
};

// The wet the host renders: the dry and `tailSamples` of silence through the inserts in a row,
// run on past the end by the reported latency, which is then cut from the start.
Asset render (const Asset& dry, const Effect& effect, int tailSamples)
{
    int latency = 0;

    for (const auto& insert : effect.inserts)
        latency += insert.kind == Insert::delay && insert.reportsLatency ? kDelaySamples : 0;

    const int length = kDrySamples + tailSamples;
    Asset wet;
    wet.sampleRate = kRate;
    wet.renderReferenceLength = kDrySamples;
    wet.buffer.setSize (dry.buffer.getNumChannels(), length);

    for (int channel = 0; channel < dry.buffer.getNumChannels(); ++channel)
    {
        std::vector<double> x (static_cast<size_t> (length + latency), 0.0);

        for (int i = 0; i < kDrySamples; ++i)
            x[static_cast<size_t> (i)] = dry.buffer.getSample (channel, i);

        for (const auto& insert : effect.inserts)
        {
            if (insert.kind == Insert::gain)
            {
                for (auto& sample : x)
                    sample *= std::pow (10.0, insert.gainDb / 20.0);
            }
            else if (insert.kind == Insert::bell)
            {
                Bell().process (x);
            }
            else
            {
                x.insert (x.begin(), static_cast<size_t> (kDelaySamples), 0.0);
                x.resize (x.size() - kDelaySamples);
            }
        }

        for (int i = 0; i < length; ++i)
            wet.buffer.setSample (channel, i, static_cast<float> (x[static_cast<size_t> (i + latency)]));
    }

    refreshAnalysis (wet);
    analyseWetTransfer (dry, wet);
    return wet;
}

// Peak and RMS in dB over all channels of `length` samples from `start`, silence past the end.
std::pair<double, double> levelsOf (const juce::AudioBuffer<float>& buffer, int start, int length)
{
    double peak = 0.0, sum = 0.0;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        for (int i = start; i < std::min (start + length, buffer.getNumSamples()); ++i)
        {
            peak = std::max (peak, (double) std::abs (buffer.getSample (c, i)));
            sum += (double) buffer.getSample (c, i) * buffer.getSample (c, i);
        }
    }

    return { 20.0 * std::log10 (peak), 10.0 * std::log10 (sum / (buffer.getNumChannels() * (double) length)) };
}

struct Material
{
    const char* name;
    juce::AudioBuffer<float> audio;
    double spectrumToleranceDb;
};

TEST (DryWetComparison, AWetShowsThePlugInAndNothingElse)
{
    const Material materials[] = {
        { "pink noise", test::makePinkNoise (2, kDrySamples, 0.5f, 71), 0.1 },
        { "1 kHz sine", test::makeSine (2, kDrySamples, 1000.0, kRate, 0.5f), 0.5 },
        { "speech-like", test::makeSpeechLike (2, kDrySamples, 72), 0.1 },
    };

    const Effect effects[] = {
        { "gain -6 dB", { { Insert::gain, -6.0 } } },
        { "unity", { { Insert::gain, 0.0 } } },
        { "10 ms delay, reported", { { Insert::delay, 0.0, true } } },
        { "10 ms delay, not reported", { { Insert::delay } } },
        { "+6 dB bell", { { Insert::bell } } },
        { "4-insert chain", { { Insert::gain, -6.0 }, { Insert::bell }, { Insert::delay }, { Insert::gain, 0.0 } } },
    };

    for (const auto& material : materials)
    {
        Asset dry;
        dry.sampleRate = kRate;
        dry.buffer = material.audio;
        refreshAnalysis (dry);

        float dryTop = -1000.0f;

        for (const auto& point : dry.spectrum)
            dryTop = std::max (dryTop, point.y);

        for (const auto& effect : effects)
        {
            for (const double tailSeconds : { 0.0, 0.2, 2.0 })
            {
                SCOPED_TRACE (juce::String (material.name) + ", " + effect.name + ", tail " + juce::String (tailSeconds) + " s");
                const auto wet = render (dry, effect, (int) (tailSeconds * kRate));
                const auto& d = dry.analysisSummary;
                const auto& w = wet.analysisSummary;

                // Levels over the dry's span, moved by the delay; the buffer keeps its own length.
                const int tailSamples = (int) (tailSeconds * kRate);
                EXPECT_EQ (w.numSamples, kDrySamples + tailSamples);
                const auto gain = (float) effect.flatGainDb();

                if (! effect.hasBell())
                {
                    EXPECT_NEAR (w.peakDb, d.peakDb + gain, 0.05);
                    EXPECT_NEAR (w.rmsDb, d.rmsDb + gain, 0.05);
                    EXPECT_NEAR (w.crestDb, d.crestDb, 0.05);
                }
                else
                {
                    const auto [peak, rms] = levelsOf (wet.buffer, effect.unreportedDelay(), kDrySamples);
                    EXPECT_NEAR (w.peakDb, peak, 0.001);
                    EXPECT_NEAR (w.rmsDb, rms, 0.001);
                }

                // The spectrum difference is the transfer wherever the dry carries energy. A wet
                // rendered with a tail shorter than its delay has lost the dry's last moments,
                // which the frames at the dry's end then miss.
                const bool lostTheEnd = tailSamples < effect.unreportedDelay();
                const bool tone = juce::String (material.name).contains ("sine");
                float worst = 0.0f, worstHz = 0.0f;

                for (size_t i = 0; i < dry.spectrum.size(); ++i)
                {
                    if (dry.spectrum[i].y < dryTop - 60.0f)
                        continue;

                    const auto error = std::abs (wet.spectrum[i].y - dry.spectrum[i].y - (float) effect.transferDb (dry.spectrum[i].x));

                    if (error > worst)
                        worst = error, worstHz = dry.spectrum[i].x;
                }

                EXPECT_LE (worst, material.spectrumToleranceDb + (lostTheEnd ? 0.15 : 0.0)) << "at " << worstHz << " Hz";

                // Below the tone, where only the edge at its end shows, 75 dB under its peak, the
                // two see that edge alike once the wet holds its tail (cut without one, the
                // wet's edge comes after the plug-in).
                for (size_t i = 0; tone && tailSamples > 0 && i < dry.spectrum.size(); ++i)
                {
                    if (dry.spectrum[i].x >= 50.0f && dry.spectrum[i].x <= 150.0f)
                    {
                        ASSERT_NEAR (wet.spectrum[i].y - dry.spectrum[i].y, effect.transferDb (dry.spectrum[i].x), 0.1)
                            << "at " << dry.spectrum[i].x << " Hz";
                    }
                }

                // The envelope comparison lines up an unreported delay: a delay or a gain reads
                // as nothing but the gain, and every plug-in's mean delta follows its change of level.
                const auto stats = computeApparentAttenuationStats (computeApparentAttenuationCurve (dry, wet));
                ASSERT_TRUE (stats.valid);
                EXPECT_EQ (wet.bulkDelaySamples, effect.unreportedDelay());
                EXPECT_NEAR (stats.meanDeltaDb, w.rmsDb - d.rmsDb, 0.2);

                if (effect.inserts.size() == 1 && effect.inserts[0].kind != Insert::bell)
                {
                    EXPECT_LE (stats.maxReductionDb, -gain + 0.1f);
                    EXPECT_LE (stats.maxExpansionDb, 0.1f);
                    EXPECT_NEAR (stats.meanDeltaDb, gain, 0.05);
                }

                // Group delay where the source carries one; a single tone does not.
                EXPECT_EQ (wet.groupDelayUnmeasurable, tone);
                EXPECT_EQ (wet.groupDelay.empty(), tone);

                if (! effect.hasBell())
                {
                    for (const auto& point : wet.groupDelay)
                        ASSERT_NEAR (point.y, effect.unreportedDelay() / kRate * 1000.0, 0.1) << "at " << point.x << " Hz";
                }
            }
        }
    }
}
} // namespace
} // namespace orbantis::audio_doctor
