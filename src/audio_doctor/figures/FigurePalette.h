#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace orbantis::audio_doctor
{
// The four looks a figure can be drawn in. The academic variant exists only for light
// figures and the boost only for dark ones.
enum class FigurePaletteVariant
{
    dark,
    darkBoost,
    light,
    academicLight
};

// The colours of every drawing operation of the figure renderer, by role, for the figure
// being rendered on the calling thread. Source colours are indexed by slot: 0 dry, 1 wet A,
// 2 wet B, 3 wet C (curves, panel rows and legend swatches of that slot).
struct FigurePalette
{
    FigurePaletteVariant variant = FigurePaletteVariant::dark;
    juce::Colour background, title, secondary, cardFill, cardBorder, plotFill, baseRule, gridRule,
        tickLabel, referenceLine, deltaZeroLine;
    std::array<juce::Colour, 4> sources;

    // The palette for a figure drawn dark or light on this thread: the thread's academic and
    // boost flags (set by renderImage for one render) choose the variant.
    static FigurePalette forFigure (bool dark);

    static FigurePalette forVariant (FigurePaletteVariant variant);
};

// Sets the calling thread's two palette flags for one render and puts the previous values
// back when it goes out of scope, also when a drawing call throws and when a render runs
// inside another one.
class ScopedFigurePaletteFlags
{
public:
    ScopedFigurePaletteFlags (bool academic, bool previewBoost);
    ~ScopedFigurePaletteFlags();

private:
    bool previousAcademic, previousBoost;

    JUCE_DECLARE_NON_COPYABLE (ScopedFigurePaletteFlags)
};

// Colour arithmetic of the figures. Brightening and darkening by a are the framework's
// Colour::brighter (a) and Colour::darker (a): each channel c becomes 255 - (255 - c) / (1 + a)
// or c / (1 + a), truncated, with alpha kept.

// Each of the four channels moved from a to b by t (0..1), rounded to the nearest level.
juce::Colour interpolateColour (juce::Colour a, juce::Colour b, float t) noexcept;

// The width ramp of the spatial figures: ff22d3ee (narrow, 0) through ffffd166 (0.5) to
// ffe6335f (wide, 1), interpolated linearly on either side of 0.5.
juce::Colour widthRampColour (float t) noexcept;
} // namespace orbantis::audio_doctor
