#pragma once

#include "audio_doctor/figures/AudioDoctorFigureRenderer.h"

#include <gtest/gtest.h>

namespace orbantis::test
{
// Pixel helpers of the figure tests.

// Pixels of exactly this colour inside the area (the whole image when it is empty).
inline int countPixels (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area = {})
{
    if (area.isEmpty())
        area = image.getBounds();

    area = area.getIntersection (image.getBounds());
    int count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y).getARGB() == colour.getARGB() ? 1 : 0;

    return count;
}

// Pixels that differ from the colour inside the area.
inline int countPixelsOtherThan (const juce::Image& image, juce::Colour colour, juce::Rectangle<int> area)
{
    area = area.getIntersection (image.getBounds());
    return area.getWidth() * area.getHeight() - countPixels (image, colour, area);
}

inline ::testing::AssertionResult imagesEqual (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return ::testing::AssertionFailure() << "sizes differ";

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return ::testing::AssertionFailure() << "first difference at (" << x << ", " << y << "): "
                                                     << a.getPixelAt (x, y).toDisplayString (true) << " against "
                                                     << b.getPixelAt (x, y).toDisplayString (true);

    return ::testing::AssertionSuccess();
}

// Writes the figure (1800 × 900 unless told) as <build>/test-artefacts/figures/<name>.png for a
// person to look at.
inline void keepFigureArtefact (const audio_doctor::FigureData& data, bool dark, const juce::String& name,
                                int width = 1800, int height = 900)
{
    const juce::File folder (ORBANTIS_FIGURE_TEST_ARTEFACTS);
    folder.createDirectory(); // fails when a test running beside this one has just made it
    ASSERT_TRUE (folder.isDirectory());
    EXPECT_TRUE (audio_doctor::AudioDoctorFigureRenderer::writePng (folder.getChildFile (name + ".png"), data, dark, width,
                                                                  height, false));
}
} // namespace orbantis::test
