/*
 * Picks the pixels per layout unit and keeps a per-thread transform from units to image pixels.
 * Scopes extend that record together with the graphics context, and must end in reverse order of
 * opening, since each puts back what it found.
 */
#include "audio_doctor/figures/FigureScale.h"

#include <cmath>

namespace orbantis::audio_doctor
{
namespace
{
juce::AffineTransform& threadFigureTransform() noexcept
{
    thread_local juce::AffineTransform transform;
    return transform;
}
} // namespace

float computeFigureScale (int width, int height, float leastHeight, bool grow) noexcept
{
    const auto h = static_cast<float> (height);

    // Tested before growth: 600 high with leastHeight 800 gives 0.75, however wide the figure is.
    if (h >= kSmallestFigureHeight && h < leastHeight)
        return h / leastHeight;

    const auto widthRatio = static_cast<float> (width) / kDefaultFigureWidth;
    const auto heightRatio = h / kDefaultFigureHeight;

    if (grow && widthRatio > 1.0f && heightRatio > 1.0f)
        return juce::jmin (widthRatio, heightRatio);

    return 1.0f;
}

ScopedFigureTransform::ScopedFigureTransform (juce::Graphics& g, const juce::AffineTransform& transform)
    : savedState (g), previous (threadFigureTransform())
{
    g.addTransform (transform);
    // The new transform applies first, then the outer one, as in the graphics context.
    threadFigureTransform() = transform.followedBy (previous);
}

ScopedFigureTransform::~ScopedFigureTransform()
{
    threadFigureTransform() = previous;
}

const juce::AffineTransform& getFigureTransform() noexcept
{
    return threadFigureTransform();
}

float getFigurePixelsPerUnit() noexcept
{
    // The determinant scales areas, so its root scales lengths; a mirrored transform has a
    // negative one.
    return std::sqrt (std::abs (threadFigureTransform().getDeterminant()));
}
} // namespace orbantis::audio_doctor
