/*
 * Builds the full set of role colours for a figure and does the colour interpolation its ramps
 * need. A request for a dark or light figure reads one of the two flags held by
 * AudioDoctorFigureRenderer, turns it into a variant and hands that to one of two builders. The
 * flags must therefore be set before a palette is requested, which the scoped setter does for the
 * length of its own life. Each palette is built afresh and returned by value, so one already
 * obtained does not follow a later change of flag.
 */
#include "audio_doctor/figures/FigurePalette.h"

#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
juce::Colour argb (juce::uint32 value) { return juce::Colour (value); }

FigurePalette makeDarkPalette (bool boost)
{
    FigurePalette p;
    p.variant = boost ? FigurePaletteVariant::darkBoost : FigurePaletteVariant::dark;
    p.background = argb (boost ? 0xff0c1118 : 0xff05070b);
    p.title = argb (boost ? 0xffffffff : 0xfff6f8fb);
    p.secondary = argb (boost ? 0xffe6edf6 : 0xffc9d2de);
    p.cardFill = argb (boost ? 0xff101720 : 0xff0a0d13);
    // The top byte is the alpha: 0x33 is 51 of 255, so the border lets 80 % of what lies beneath
    // show through.
    p.cardBorder = argb (0x33f6f8fb);
    p.plotFill = argb (boost ? 0xff111923 : 0xff060a10);
    p.baseRule = argb (0x36f6f8fb);
    p.gridRule = argb (0x40f6f8fb);
    p.tickLabel = argb (0xd1eaf0f8);
    p.referenceLine = argb (boost ? 0x6be6edf6 : 0x6bc9d2de);
    p.deltaZeroLine = argb (0x52ffffff);
    p.sources = { argb (0xff22d3ee), argb (0xffffd166), argb (0xffe6335f), argb (0xffb77dff) };
    return p;
}

FigurePalette makeLightPalette (bool academic)
{
    FigurePalette p;
    p.variant = academic ? FigurePaletteVariant::academicLight : FigurePaletteVariant::light;
    p.background = argb (academic ? 0xfff7f8fa : 0xfff4f7fb);
    p.title = argb (academic ? 0xff111827 : 0xff121722);
    p.secondary = argb (academic ? 0xff374151 : 0xff1e293b);
    p.cardFill = argb (0xffffffff);
    // The academic border is opaque, while the plain light one is black at 34 of 255 and darkens
    // whatever it is drawn over.
    p.cardBorder = argb (academic ? 0xffd7dee8 : 0x22000000);
    p.plotFill = argb (academic ? 0xffeef2f7 : 0xfffbfcfe);
    p.baseRule = argb (0x30000000);
    p.gridRule = argb (academic ? 0xffd7dee8 : 0x35000000);
    p.tickLabel = argb (academic ? 0xdb374151 : 0xff293241);
    p.referenceLine = argb (academic ? 0x5c374151 : 0x5c344256);
    p.deltaZeroLine = argb (0x471f2937);

    if (academic)
        p.sources = { argb (0xff0077a3), argb (0xffe76f00), argb (0xffc2185b), argb (0xff5b4abf) };
    else
        p.sources = { argb (0xff006d9c), argb (0xffc26a00), argb (0xffc2185b), argb (0xff6d4acf) };

    return p;
}

juce::uint8 channelToward (juce::uint8 from, juce::uint8 to, float t) noexcept
{
    // The limit comes before the narrowing cast, so a t outside 0..1 stops at 0 or 255 instead of
    // wrapping round. From 34 to 255 at t = 0.5 the value is 144.5, which rounds to 145.
    const float value = static_cast<float> (from) + (static_cast<float> (to) - static_cast<float> (from)) * t;
    return static_cast<juce::uint8> (juce::jlimit (0, 255, static_cast<int> (std::lround (value))));
}
} // namespace

FigurePalette FigurePalette::forVariant (FigurePaletteVariant variant)
{
    switch (variant)
    {
        case FigurePaletteVariant::darkBoost:     return makeDarkPalette (true);
        case FigurePaletteVariant::light:         return makeLightPalette (false);
        case FigurePaletteVariant::academicLight: return makeLightPalette (true);
        // Leaves the switch for the return below, which also serves a value that matches no
        // enumerator.
        case FigurePaletteVariant::dark:          break;
    }

    return makeDarkPalette (false);
}

FigurePalette FigurePalette::forFigure (bool dark)
{
    if (dark)
        return forVariant (AudioDoctorFigureRenderer::previewBoostFlag() ? FigurePaletteVariant::darkBoost
                                                                          : FigurePaletteVariant::dark);

    return forVariant (AudioDoctorFigureRenderer::academicLightFlag() ? FigurePaletteVariant::academicLight
                                                                       : FigurePaletteVariant::light);
}

ScopedFigurePaletteFlags::ScopedFigurePaletteFlags (bool academic, bool previewBoost)
    : previousAcademic (AudioDoctorFigureRenderer::academicLightFlag()),
      previousBoost (AudioDoctorFigureRenderer::previewBoostFlag())
{
    // The accessors return references, so these assignments change the flags themselves; the
    // initialisers have already saved the old values.
    AudioDoctorFigureRenderer::academicLightFlag() = academic;
    AudioDoctorFigureRenderer::previewBoostFlag() = previewBoost;
}

ScopedFigurePaletteFlags::~ScopedFigurePaletteFlags()
{
    AudioDoctorFigureRenderer::academicLightFlag() = previousAcademic;
    AudioDoctorFigureRenderer::previewBoostFlag() = previousBoost;
}

juce::Colour interpolateColour (juce::Colour a, juce::Colour b, float t) noexcept
{
    return juce::Colour (channelToward (a.getRed(), b.getRed(), t), channelToward (a.getGreen(), b.getGreen(), t),
                         channelToward (a.getBlue(), b.getBlue(), t), channelToward (a.getAlpha(), b.getAlpha(), t));
}

juce::Colour widthRampColour (float t) noexcept
{
    const juce::Colour narrow (0xff22d3ee), medium (0xffffd166), wide (0xffe6335f);
    // Each half is stretched to a full 0..1. At t = 0.25 the first blend runs at 0.5 and gives
    // ff91d2aa; at 0.5 the second starts at 0 and gives exactly the medium colour.
    return t < 0.5f ? interpolateColour (narrow, medium, 2.0f * t) : interpolateColour (medium, wide, 2.0f * (t - 0.5f));
}
} // namespace orbantis::audio_doctor
