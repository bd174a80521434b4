// Dry against wet through real Debian plug-ins (eg-amp, LSP's parametric equaliser, x42's
// nodelay) on generated material: the job's spectra, attenuation CSV and group delay show
// the plug-in's transfer and nothing else, whatever the tail and the latency.
#include "JobTestSupport.h"
#include "audio_doctor/engine/AudioFileIO.h"
#include "audio_doctor/engine/TestSignals.h"

#include <cmath>
#include <vector>

namespace orbantis::test
{
namespace
{
constexpr double kRate = 48000.0;
constexpr int kSeconds = 3;
constexpr int kDrySamples = kSeconds * 48000;

struct Point
{
    double x, y;
};

// The rows of a two-column CSV that the job listed under "data", found by its name's end.
std::vector<Point> readDataCsv (const juce::var& response, const juce::String& nameEnd)
{
    std::vector<Point> points;

    if (const auto* files = response["data"].getArray())
    {
        for (const auto& path : *files)
        {
            const juce::File file (path.toString());

            if (! file.getFileName().endsWith (nameEnd))
                continue;

            juce::StringArray lines;
            lines.addLines (file.loadFileAsString());

            for (int i = 1; i < lines.size(); ++i)
                if (lines[i].isNotEmpty())
                    points.push_back ({ lines[i].upToFirstOccurrenceOf (",", false, false).getDoubleValue(),
                                        lines[i].fromFirstOccurrenceOf (",", false, false).getDoubleValue() });
        }
    }

    return points;
}

// Writes a stereo WAV of the buffer into the folder and returns its path.
juce::String writeDry (const juce::File& folder, const juce::String& name, const juce::AudioBuffer<float>& buffer)
{
    const auto file = folder.getChildFile (name + ".wav");
    juce::String error;
    EXPECT_TRUE (audio_doctor::writeAudioFile (file, buffer, kRate, error)) << error;
    return file.getFullPathName();
}

// The normalised value at which the named parameter of the plug-in shows `text`, from a
// prepared instance of it (the framework's LV2 host maps each port's range its own way).
double normalisedValue (const juce::File& bundle, const juce::String& identifier, const juce::String& name,
                        const juce::String& text)
{
    audio_doctor::PluginHost host;
    juce::String error;
    EXPECT_TRUE (host.loadPluginFromFile (bundle, error, nullptr, identifier)) << error;
    auto instance = host.createPreparedInstance (host.loadedDescription, kRate, 512, error, nullptr);
    double value = -1.0;

    if (instance != nullptr)
        for (auto* parameter : instance->getParameters())
            if (parameter->getName (256) == name)
                value = parameter->getValueForText (text);

    audio_doctor::PluginHost::disposeInstance (std::move (instance));
    EXPECT_GE (value, 0.0) << name;
    return value;
}

// The spectrum difference wet - dry at each point where the dry lies within 60 dB of its
// maximum (its floor below that is the window's leakage and the float noise).
std::vector<Point> spectrumDifference (const juce::var& response)
{
    const auto dry = readDataCsv (response, "dryA_spectrum_hz_db.csv");
    const auto wet = readDataCsv (response, "wetA_spectrum_hz_db.csv");
    EXPECT_EQ (dry.size(), 2200u);
    EXPECT_EQ (wet.size(), dry.size());

    double top = -1000.0;

    for (const auto& point : dry)
        top = std::max (top, point.y);

    std::vector<Point> difference;

    for (size_t i = 0; i < std::min (dry.size(), wet.size()); ++i)
        if (dry[i].y >= top - 60.0)
            difference.push_back ({ dry[i].x, wet[i].y - dry[i].y });

    return difference;
}

double differenceAt (const std::vector<Point>& difference, double hz)
{
    const Point* nearest = nullptr;

    for (const auto& point : difference)
        if (nearest == nullptr || std::abs (std::log (point.x / hz)) < std::abs (std::log (nearest->x / hz)))
            nearest = &point;

    return nearest != nullptr ? nearest->y : 1000.0;
}

TEST_F (JobTest, ALinearGainReadsAsItsGainWhateverTheTail)
{
    const auto pink = writeDry (temp.getFolder(), "pink", makePinkNoise (2, kDrySamples, 0.5f, 41));
    const auto sine = writeDry (temp.getFolder(), "sine", makeSine (2, kDrySamples, 1000.0, kRate, 0.5f));
    const auto gain = juce::String ((-6.0 + 90.0) / 114.0, 17); // eg-amp's gain runs from -90 to 24 dB

    for (const auto& dry : { pink, sine })
    {
        for (const auto* tail : { "0", "0.2", "1", "2" })
        {
            SCOPED_TRACE (juce::File (dry).getFileName() + ", tail " + tail + " s");
            auto& job = runJob (R"({"dry": {"path": ")" + dry + R"("}, "render": {"tailSeconds": )" + tail
                                + R"(}, "pluginA": {"path": "$EGAMP", "params": [{"name": "Gain", "value": )" + gain + "}]}}");
            ASSERT_TRUE (reachedOutputs()) << error();
            EXPECT_EQ (job.wetA->buffer.getNumSamples(), kDrySamples + juce::String (tail).getDoubleValue() * kRate);

            // Peak, RMS and crest over the dry's span: the tail's silence changes none of them.
            const auto& dryLevels = job.dryA->analysisSummary;
            const auto& wetLevels = job.wetA->analysisSummary;
            EXPECT_NEAR (wetLevels.peakDb, dryLevels.peakDb - 6.0, 0.05);
            EXPECT_NEAR (wetLevels.rmsDb, dryLevels.rmsDb - 6.0, 0.05);
            EXPECT_NEAR (wetLevels.crestDb, dryLevels.crestDb, 0.05);

            const auto difference = spectrumDifference (response);
            ASSERT_FALSE (difference.empty());

            for (const auto& point : difference)
                ASSERT_NEAR (point.y, -6.0, 0.05) << "spectrum at " << point.x << " Hz";

            const auto attenuation = readDataCsv (response, "wetA_vs_render_reference_apparent_attenuation_seconds_delta_db.csv");
            ASSERT_GT (attenuation.size(), 1000u);

            for (const auto& point : attenuation)
            {
                ASSERT_LE (point.x, (double) kSeconds);
                ASSERT_NEAR (point.y, -6.0, 0.05) << "attenuation at " << point.x << " s";
            }

            // A single tone carries no group delay: it has no points, rather than zeros.
            const auto groupDelay = readDataCsv (response, "wetA_group_delay_hz_ms.csv");
            EXPECT_EQ (groupDelay.empty(), dry == sine);
            EXPECT_EQ (job.wetA->groupDelayUnmeasurable, dry == sine);

            for (const auto& point : groupDelay)
                ASSERT_NEAR (point.y, 0.0, 0.02) << "group delay at " << point.x << " Hz";
        }
    }
}

TEST_F (JobTest, AParametricBellReadsAsTheBellAndNothingElse)
{
    const juce::File lsp ("/usr/lib/lv2/lsp-plugins.lv2");
    const juce::String uri ("http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo");
    const auto param = [&] (const char* name, const char* text)
    {
        return R"({"name": ")" + juce::String (name) + R"(", "value": )" + juce::String (normalisedValue (lsp, uri, name, text), 17) + "}";
    };
    const auto params = param ("Filter type 0", "Bell") + ", " + param ("Frequency 0", "1000") + ", "
                        + param ("Gain 0", "1.99526") + ", " + param ("Quality factor 0", "1");

    const auto white = writeDry (temp.getFolder(), "white", makeNoise (2, kDrySamples, 0.5f, 42));
    const auto pink = writeDry (temp.getFolder(), "pink", makePinkNoise (2, kDrySamples, 0.5f, 43));

    for (const auto& dry : { white, pink })
    {
        SCOPED_TRACE (juce::File (dry).getFileName());
        runJob (R"({"dry": {"path": ")" + dry + R"("}, "pluginA": {"path": ")" + lsp.getFullPathName()
                + R"(", "pluginIdentifier": ")" + uri + R"(", "params": [)" + params + "]}}");
        ASSERT_TRUE (reachedOutputs()) << error();

        const auto difference = spectrumDifference (response);
        EXPECT_NEAR (differenceAt (difference, 1000.0), 6.0, 0.2);
        EXPECT_NEAR (differenceAt (difference, 50.0), 0.0, 0.2);
        EXPECT_NEAR (differenceAt (difference, 10000.0), 0.0, 0.2);
    }

    // On a tone the wet's tail holds the bell's ringing past the tone's abrupt end; the dry's
    // end shows in the same frames, so far below the tone the two still agree.
    const auto sine = writeDry (temp.getFolder(), "sine", makeSine (2, kDrySamples, 1000.0, kRate, 0.5f));
    auto& job = runJob (R"({"dry": {"path": ")" + sine + R"("}, "render": {"tailSeconds": 2}, "pluginA": {"path": ")"
                        + lsp.getFullPathName() + R"(", "pluginIdentifier": ")" + uri + R"(", "params": [)" + params + "]}}");
    ASSERT_TRUE (reachedOutputs()) << error();
    EXPECT_NEAR (job.wetA->analysisSummary.rmsDb, job.dryA->analysisSummary.rmsDb + 6.0, 0.05);

    const auto dryCurve = readDataCsv (response, "dryA_spectrum_hz_db.csv");
    const auto wetCurve = readDataCsv (response, "wetA_spectrum_hz_db.csv");
    ASSERT_EQ (wetCurve.size(), dryCurve.size());

    for (size_t i = 0; i < dryCurve.size(); ++i)
    {
        if (dryCurve[i].x >= 50.0 && dryCurve[i].x <= 150.0)
        {
            ASSERT_NEAR (wetCurve[i].y - dryCurve[i].y, 0.0, 0.5) << "at " << dryCurve[i].x << " Hz";
        }
    }
}

TEST_F (JobTest, APureDelayReadsAsAConstantDelayAndAReportedOneIsCompensatedWhole)
{
    const auto pinkNoise = makePinkNoise (2, kDrySamples, 0.5f, 44);
    const auto pink = writeDry (temp.getFolder(), "pink", pinkNoise);
    const auto delay = juce::String (480.0 / 192000.0, 17);

    struct Case
    {
        const char* name;
        const char* mode;     // nodelay's operation mode, 0..3
        const char* tail;
        double expectedMs;
    };

    const Case cases[] = {
        { "delay, do not report", "0", "1", 10.0 },
        { "delay and report", "0.33333333333333331", "1", 0.0 },
        { "delay and report, no tail", "0.33333333333333331", "0", 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto& job = runJob (R"({"dry": {"path": ")" + pink + R"("}, "render": {"tailSeconds": )" + c.tail
                            + R"(}, "pluginA": {"path": "$NODELAY", "pluginIdentifier": "$NODELAY_URI", "params": [)"
                            + R"({"name": "Delay Time", "value": )" + delay + R"(}, {"name": "Operation Mode", "value": )"
                            + c.mode + "}]}}");
        ASSERT_TRUE (reachedOutputs()) << error();
        EXPECT_EQ (job.renderInfoA.latencySamples, c.expectedMs == 0.0 ? 480 : 0);

        const auto groupDelay = readDataCsv (response, "wetA_group_delay_hz_ms.csv");
        ASSERT_GT (groupDelay.size(), 500u);

        for (const auto& point : groupDelay)
            ASSERT_NEAR (point.y, c.expectedMs, 0.1) << "group delay at " << point.x << " Hz";

        if (c.expectedMs == 0.0)
        {
            // Aligned, the wet (nodelay is mono) holds every sample of the dry, the last ones too.
            const auto& wet = job.wetA->buffer;
            const auto& dry = job.dryA->buffer;
            ASSERT_GE (wet.getNumSamples(), kDrySamples);
            ASSERT_GE (wet.getNumChannels(), 1);

            for (int channel = 0; channel < wet.getNumChannels(); ++channel)
                for (int i = kDrySamples - 480; i < kDrySamples; ++i)
                    ASSERT_EQ (wet.getSample (channel, i), dry.getSample (channel, i)) << i;
        }
    }
}

TEST_F (JobTest, ADelayThePlugInDoesNotReportIsLinedUpBeforeTheComparison)
{
    const auto delay = juce::String (480.0 / 192000.0, 17);

    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double spectrumToleranceDb;
        bool carriesGroupDelay;
    };

    const Case cases[] = {
        { "pink", makePinkNoise (2, kDrySamples, 0.5f, 45), 0.1, true },
        { "sine", makeSine (2, kDrySamples, 1000.0, kRate, 0.5f), 0.5, false },
        { "speech", makeSpeechLike (2, kDrySamples, 46), 0.1, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto dry = writeDry (temp.getFolder(), c.name, c.audio);
        auto& job = runJob (R"({"dry": {"path": ")" + dry + R"("}, "render": {"tailSeconds": 0.2}, )"
                            + R"("pluginA": {"path": "$NODELAY", "pluginIdentifier": "$NODELAY_URI", "params": [)"
                            + R"({"name": "Delay Time", "value": )" + delay + R"(}, {"name": "Operation Mode", "value": 0}]}})");
        ASSERT_TRUE (reachedOutputs()) << error();
        EXPECT_EQ (job.renderInfoA.latencySamples, 0);

        // nodelay starts without its delay and fades it in; on the tone 10 ms are ten whole
        // periods, so past that fade its wet is the dry itself and no bulk delay shows.
        if (c.carriesGroupDelay)
        {
            EXPECT_EQ (job.wetA->bulkDelaySamples, 480);
        }

        // The levels, the spectrum and the envelope comparison see the same audio in both.
        const auto& dryLevels = job.dryA->analysisSummary;
        const auto& wetLevels = job.wetA->analysisSummary;
        EXPECT_NEAR (wetLevels.rmsDb, dryLevels.rmsDb, 0.05);
        EXPECT_NEAR (wetLevels.crestDb, dryLevels.crestDb, 0.05);

        for (const auto& point : spectrumDifference (response))
            ASSERT_NEAR (point.y, 0.0, c.spectrumToleranceDb) << "spectrum at " << point.x << " Hz";

        // nodelay fades from no delay to its delay over its first 2 ms, which the points of
        // the first 50 ms still hold.
        const auto attenuation = readDataCsv (response, "wetA_vs_render_reference_apparent_attenuation_seconds_delta_db.csv");
        ASSERT_GT (attenuation.size(), 100u);

        for (const auto& point : attenuation)
            ASSERT_NEAR (point.y, 0.0, point.x < 0.05 ? 0.3 : 0.1) << "attenuation at " << point.x << " s";

        // A tone cannot carry a group delay: no points, rather than zeros.
        const auto groupDelay = readDataCsv (response, "wetA_group_delay_hz_ms.csv");
        EXPECT_EQ (job.wetA->groupDelayUnmeasurable, ! c.carriesGroupDelay);
        EXPECT_EQ (groupDelay.empty(), ! c.carriesGroupDelay);

        for (const auto& point : groupDelay)
            ASSERT_NEAR (point.y, 10.0, 0.1) << "group delay at " << point.x << " Hz";
    }
}
} // namespace
} // namespace orbantis::test
