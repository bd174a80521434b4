/*
 * Builds the data for fully populated test figures from one generated dry signal and two processed
 * copies of it. The copies are filtered, delayed and analysed again before their group delay
 * against the dry is computed. The three assets live in a function-local static, and each
 * FigureData only points to them, so the pointers stay valid while tests run and building another
 * figure costs no new analysis. The layer-fit variant starts from the general figure and replaces
 * what differs.
 */
#include "FilledFigureRecord.h"

#include "audio_doctor/engine/AnalysisPipeline.h"
#include "audio_doctor/engine/SignalGenerators.h"
#include "audio_doctor/engine/TransferAnalysis.h"
#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include <cmath>

namespace orbantis::test
{
namespace
{
using namespace audio_doctor;

// A copy of the dry source run through a one-pole low-pass, a delay and an optional
// feedback echo, re-analysed, with its group delay against the dry source.
Asset makeProcessedCopy (const Asset& dry, const juce::String& name, float lowPassCoefficient, int delaySamples,
                         int echoSamples, float echoGain, float gain)
{
    // Starting from a full copy keeps the channel count, length and markers of the dry source; the
    // loop then overwrites every sample.
    Asset wet = dry;
    wet.name = name;
    const auto numSamples = dry.buffer.getNumSamples();

    for (int channel = 0; channel < wet.buffer.getNumChannels(); ++channel)
    {
        const auto* in = dry.buffer.getReadPointer (channel);
        auto* out = wet.buffer.getWritePointer (channel);
        // Starts at zero for each channel, so the filter carries nothing over from one channel to
        // the next.
        float state = 0.0f;

        for (int i = 0; i < numSamples; ++i)
        {
            const auto delayed = i >= delaySamples ? in[i - delaySamples] : 0.0f;
            // One low-pass step: with 0.35 a jump from 0 to 1 gives 0.35, then 0.5775. A larger
            // coefficient follows the input faster.
            state += lowPassCoefficient * (delayed - state);
            // Reading from the output makes the echo repeat: with a gain of 0.45 the repeats are
            // 0.45, 0.2025 and so on. The index check keeps the read inside the buffer, and zero
            // echo samples switch it off.
            const auto echo = echoSamples > 0 && i >= echoSamples ? echoGain * out[i - echoSamples] : 0.0f;
            out[i] = gain * state + echo;
        }
    }

    // Has to follow the loop, since the copied analysis still describes the dry audio.
    refreshAnalysis (wet);
    wet.groupDelay = computeTransferGroupDelay (dry.buffer, wet.buffer, dry.sampleRate);
    return wet;
}

FigurePluginInfo makePlugin (const juce::String& name, int parameterCount)
{
    FigurePluginInfo info;
    info.loaded = true;
    info.name = name;
    info.format = "VST3";
    info.latencySamples = 64;
    info.tailSeconds = 0.5;

    // Twelve parameters end at "110 %" and 11 / 12, so the number stays below 1 whatever the text
    // says.
    for (int i = 0; i < parameterCount; ++i)
        info.parameters.push_back ({ "Param " + juce::String (i + 1), juce::String (i * 10) + " %", static_cast<float> (i) / 12.0f });

    return info;
}
} // namespace

const FilledFigureSources& FilledFigureSources::get()
{
    // Initialised on the first call, once even if several threads ask together.
    static const FilledFigureSources sources = []
    {
        GeneratedSignalSpec spec;
        spec.type = "cst_event";
        FilledFigureSources s;
        s.dry = makeGeneratedSignalAsset (spec);
        s.wetA = makeProcessedCopy (s.dry, "cst_event -> Tube Saturator", 0.35f, 96, 0, 0.0f, 0.8f);
        s.wetB = makeProcessedCopy (s.dry, "cst_event -> FX Chain", 0.7f, 240, 4800, 0.45f, 0.6f);
        return s;
    }();

    return sources;
}

FigureData makeFilledFigureData (int kind)
{
    const auto& sources = FilledFigureSources::get();
    FigureData data;
    data.kind = kind;
    data.viewToken = "filled_kind_" + juce::String (kind);
    data.dry = &sources.dry;
    data.wetA = &sources.wetA;
    data.wetB = &sources.wetB;
    data.dryLabel = "DRY A";
    data.wetALabel = "WET A";
    data.wetBLabel = "WET B";
    data.processingNote = "Processed offline at 48000 Hz";
    data.bandHighlight = AudioDoctorFigureRenderer::makeDefaultBandHighlightConfig();
    data.bandHighlight.enabled = true;
    // One band is switched off so that the figure has active and inactive bands side by side.
    data.bandHighlight.bands[1].active = false;

    data.pluginA = makePlugin ("Tube Saturator", 3);
    data.pluginB.loaded = true;
    data.pluginB.name = "EQ -> Compressor";
    data.pluginB.format = "FX Chain";
    data.pluginB.isChain = true;
    data.pluginB.chainInsertCount = 2;
    data.pluginB.chainOrder = "EQ -> Compressor";
    data.pluginB.chainParameters = "EQ: Low Gain +3.0 dB; Compressor: Ratio 4.0:1";
    // Twelve parameters are more than the eight a caption spells out, so this panel also shows the
    // counter.
    data.pluginC = makePlugin ("Stereo Widener", 12);
    return data;
}

FigureData makeFilledLayerFitFigureData (const juce::String& mode, int stemCount)
{
    const auto& sources = FilledFigureSources::get();
    auto data = makeFilledFigureData (layerFitFusionFigure);
    data.viewToken = "layer_fit_fusion";
    data.layerFitMode = mode;
    // Unused slots are null, while the labels are always all three. The first stem is always set,
    // so a count below one still gives the dry.
    data.layerFitStems = { &sources.dry, stemCount > 1 ? &sources.wetA : nullptr, stemCount > 2 ? &sources.wetB : nullptr };
    data.layerFitStemLabels = { "Kick", "Sub", "Click" };
    return data;
}
} // namespace orbantis::test
