#pragma once

#include "audio_doctor/figures/FigureData.h"

#include <memory>

namespace orbantis::test
{
// The sources of a fully filled figure: a generated cst_event as the dry source and two
// processed copies of it (filtered, delayed, one with a decaying echo) as wet A and wet B,
// each with the stage markers of the event and its transfer group delay against the dry
// source. Built once per process (the analyses take a moment) and shared read-only.
struct FilledFigureSources
{
    audio_doctor::Asset dry, wetA, wetB;

    static const FilledFigureSources& get();
};

// A FigureData of the given kind over those sources, with the default band highlight
// switched on and three plug-in captions: a plug-in with three changed parameters, a chain,
// and a plug-in with twelve.
audio_doctor::FigureData makeFilledFigureData (int kind);

// A layer-fit figure over those sources in the given mode: the first stemCount of them (dry,
// wet A, wet B) as its stems "Kick", "Sub" and "Click".
audio_doctor::FigureData makeFilledLayerFitFigureData (const juce::String& mode, int stemCount);
} // namespace orbantis::test
