#pragma once

#include <juce_graphics/juce_graphics.h>

namespace orbantis::audio_doctor
{
// How a figure of any size a job may ask for keeps its layout. The layouts are laid out in
// units: their margins, legend rows, text and line widths are constants made for the default
// figure (1800 × 900). A figure lower than its layout needs would leave its plots no room
// between them, and one much larger would print its labels as small as the default figure
// does; such a figure draws its layout at another size (in units) and scales the whole
// drawing to its own pixels, text with it. A figure of the default size is drawn one unit to
// one pixel.

// The default figure size, in pixels.
inline constexpr float kDefaultFigureWidth = 1800.0f;
inline constexpr float kDefaultFigureHeight = 900.0f;

// The lowest figure a job may ask for, in pixels.
inline constexpr float kSmallestFigureHeight = 420.0f;

// Pixels per layout unit for a width × height figure whose layout stands at heights from
// leastHeight units: height / leastHeight below it (but 1 below kSmallestFigureHeight, where a
// figure draws only what fits); where `grow` and the figure is larger than the default both
// ways, the smaller of width / 1800 and height / 900; else 1.
float computeFigureScale (int width, int height, float leastHeight, bool grow) noexcept;

// Draws everything in its lifetime through a further transform of the graphics context, and
// keeps the calling thread's record of the transform from layout units to image pixels (which
// the figure text and drawStretchedImage read). Nested scopes compose; the previous state
// comes back when the scope ends.
class ScopedFigureTransform
{
public:
    ScopedFigureTransform (juce::Graphics& g, const juce::AffineTransform& transform);
    ~ScopedFigureTransform();

private:
    juce::Graphics::ScopedSaveState savedState;
    juce::AffineTransform previous;

    JUCE_DECLARE_NON_COPYABLE (ScopedFigureTransform)
};

// The calling thread's transform from layout units to image pixels: identity outside every
// ScopedFigureTransform.
const juce::AffineTransform& getFigureTransform() noexcept;

// Image pixels per layout unit of that transform (1 outside every scope).
float getFigurePixelsPerUnit() noexcept;
} // namespace orbantis::audio_doctor
