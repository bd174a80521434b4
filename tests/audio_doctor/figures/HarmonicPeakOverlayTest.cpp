// The spectrum plots' scale and harmonic labels: a scale that holds the data's peak, and
// harmonic labels only on a clear harmonic series, none over another. Pictures go to
// test-artefacts/figures/.
#include "FigureTestSupport.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/SignalGenerators.h"
#include "audio_doctor/figures/FigurePalette.h"
#include "support/TextRecorder.h"

#include <cmath>

namespace orbantis::test
{
namespace
{
using audio_doctor::Asset;
using R = audio_doctor::AudioDoctorFigureRenderer;

// The plot tests below assume this size: they treat the first 200 columns as the level scale's
// margin and leave the last 100 out of the curve search.
constexpr int kWidth = 1800, kHeight = 900;

float spectrumPeakDb (const Asset& asset)
{
    // The start value lies far below any level used here, so the first point replaces it. An asset
    // with an empty spectrum returns -1000.
    auto peak = -1000.0f;

    for (const auto& point : asset.spectrum)
        peak = juce::jmax (peak, point.y);

    return peak;
}

// A 1 kHz sine whose spectrum peaks at the level.
Asset sineWithSpectrumPeak (float levelDb)
{
    // The sine's own level is not its spectrum peak, so the peak is measured and the difference
    // applied as gain. If it measured -23 dB, a target of 31 dB would need 54 dB of gain.
    auto asset = audio_doctor::makeSineAsset (1000.0, 48000.0, 1.0, -20.0, 0.0, false);
    asset.buffer.applyGain (juce::Decibels::decibelsToGain (levelDb - spectrumPeakDb (asset)));
    // The gain changed only the samples. The stored spectrum still describes the quieter buffer
    // until the analysis runs again.
    audio_doctor::refreshAnalysis (asset);
    return asset;
}

RecordedPaint drawSpectrum (const Asset& dry, const juce::String& artefact)
{
    audio_doctor::FigureData data;
    data.kind = audio_doctor::spectrumOverlayFigure;
    data.viewToken = "Spectrum";
    // The figure data keeps a pointer to the asset, so the asset must outlive the painting on the
    // next line.
    data.dry = &dry;
    auto painted = drawRecordingTexts (kWidth, kHeight, [&data] (juce::Graphics& g) { R::paintFigure (g, data, true, kWidth, kHeight, false, false); });
    const juce::File folder (ORBANTIS_FIGURE_TEST_ARTEFACTS);
    folder.createDirectory();
    juce::FileOutputStream out (folder.getChildFile (artefact + ".png"));
    // JUCE opens an existing file for appending. Going back to the start and truncating makes a
    // second run replace the picture instead of adding to it.
    out.setPosition (0);
    out.truncate();
    juce::PNGImageFormat().writeImageToStream (painted.image, out);
    return painted;
}

bool isHarmonicLabel (const DrawnText& text)
{
    // A digit must follow the H, so "H2 440 Hz" counts while "Hz" or a word with a capital H does
    // not. The character set allows for a frequency in Hz or kHz after the number.
    return text.text.length() > 1 && text.text[0] == 'H' && juce::CharacterFunctions::isDigit (text.text[1])
           && text.text.substring (1).containsOnly ("0123456789 .kHz");
}
} // namespace

TEST (HarmonicPeakOverlay, ASineAt31DbShowsItsPeakInsideThePlot)
{
    const auto sine = sineWithSpectrumPeak (31.0f);
    // Everything below depends on the sine really peaking at 31 dB, so the test stops here if the
    // gain step missed it.
    ASSERT_NEAR (spectrumPeakDb (sine), 31.0f, 0.5f);
    EXPECT_GE (audio_doctor::spectrumPlotTopDb ({ &sine }, 0.0f), 31.0f);

    const auto painted = drawSpectrum (sine, "spectrum_sine_31db");
    EXPECT_TRUE (textsReadable (painted.texts));

    // The level scale reaches above the peak: its labels are the numbers left of the plot.
    auto topLabelValue = -1000.0f, topLabelY = 0.0f;

    for (const auto& text : painted.texts)
    {
        // A scale label consists of nothing but number characters, so text with a unit fails the
        // comparison. An empty string would pass it, hence the last condition.
        if (text.box.getRight() < 200.0f && text.text.retainCharacters ("-0123456789.") == text.text && text.text.isNotEmpty())
        {
            if (text.text.getFloatValue() > topLabelValue)
            {
                topLabelValue = text.text.getFloatValue();
                topLabelY = text.box.getCentreY();
            }
        }
    }

    EXPECT_GE (topLabelValue, 31.0f) << describeTexts (painted.texts);

    // The curve's highest pixel lies below the top of the scale: the peak is drawn, not cut flat.
    const auto curve = audio_doctor::FigurePalette::forVariant (audio_doctor::FigurePaletteVariant::dark).sources[0];
    // The image height stands for "no curve pixel yet". As part of the loop condition it also ends
    // the scan after the first row that holds one.
    int highestCurveRow = kHeight;

    for (int y = 0; y < kHeight && highestCurveRow == kHeight; ++y)
        for (int x = 200; x < kWidth - 100; ++x)
            if (painted.image.getPixelAt (x, y) == curve)
            {
                highestCurveRow = y;
                break;
            }

    // Rows count downwards, so a larger row is lower in the picture. The peak has to stay more
    // than 10 pixels below the centre of the highest scale label.
    EXPECT_GT ((float) highestCurveRow, topLabelY + 10.0f) << "the peak runs into the top of the plot";

    const auto harmonics = std::count_if (painted.texts.begin(), painted.texts.end(), isHarmonicLabel);
    EXPECT_GE (harmonics, 1) << "the sine's fundamental is marked";
}

TEST (HarmonicPeakOverlay, NoiseHasNoHarmonicLabelsAndAHarmonicToneHasThemApart)
{
    struct Case
    {
        const char* name;
        Asset asset;
        bool labelled;
    };

    auto tone = audio_doctor::makeSineAsset (220.0, 48000.0, 1.0, -12.0, 0.0, false);
    for (int harmonic = 2; harmonic <= 12; ++harmonic)
    {
        // Each overtone is 3 dB weaker than the one before it: the second is 440 Hz at -18 dB, the
        // twelfth 2640 Hz at -48 dB.
        const auto overtone = audio_doctor::makeSineAsset (220.0 * harmonic, 48000.0, 1.0, -12.0 - 3.0 * harmonic, 0.0, false);
        // The channel index is held at the overtone's last channel, so a source with fewer
        // channels still feeds each channel of the tone. Both assets are made with the same rate
        // and length, so the sample count fits both.
        for (int channel = 0; channel < tone.buffer.getNumChannels(); ++channel)
            tone.buffer.addFrom (channel, 0, overtone.buffer, juce::jmin (channel, overtone.buffer.getNumChannels() - 1), 0,
                                 tone.buffer.getNumSamples());
    }
    // The overtones were added to the samples alone, so the spectrum must be computed again before
    // it can show the series.
    audio_doctor::refreshAnalysis (tone);

    const Case cases[] = {
        { "pink_noise", audio_doctor::makeNoiseAsset (true, 48000.0, 2.0, -12.0, 7, false), false },
        { "white_noise", audio_doctor::makeNoiseAsset (false, 48000.0, 2.0, -12.0, 7, false), false },
        { "harmonic_tone", tone, true },
    };

    for (const auto& c : cases)
    {
        const auto painted = drawSpectrum (c.asset, juce::String ("spectrum_") + c.name);
        const auto harmonics = std::count_if (painted.texts.begin(), painted.texts.end(), isHarmonicLabel);
        EXPECT_TRUE (textsReadable (painted.texts)) << c.name;

        if (c.labelled)
        {
            // Three is a lower bound for a tone with twelve components, which leaves the renderer
            // room to drop labels. Noise gets no such room: a single label fails it.
            EXPECT_GE (harmonics, 3) << c.name << "\n" << describeTexts (painted.texts);
        }
        else
        {
            EXPECT_EQ (harmonics, 0) << c.name << "\n" << describeTexts (painted.texts);
        }
    }
}
} // namespace orbantis::test
