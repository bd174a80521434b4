#pragma once

#include "ui/OrbantisLookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orbantis::test
{
// Keeps the shared palette and the title-bar flags as they were before a test changed them.
class PaletteGuard
{
public:
    PaletteGuard();
    ~PaletteGuard();

private:
    juce::Colour ink, textMain, border, bgPanel, bgMain, bgPaper, textMuted;
    bool holo, spectro, processed;
};

// Base of the tests that paint: an OrbantisLookAndFeel is the default look while the test runs
// (so text falls back to the CJK face), and the palette is restored afterwards.
class PaintingTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    std::unique_ptr<OrbantisLookAndFeel> lookAndFeel;

private:
    PaletteGuard paletteGuard;
};

// A mouse event on `component` at a local position, as the framework would deliver it.
juce::MouseEvent makeMouseEvent (juce::Component& component, juce::Point<float> position,
                                 juce::Point<float> mouseDownPosition = {}, bool wasDragged = false);

// Press, optional drag steps, release: the sequence a click or drag delivers.
void click (juce::Component& component, juce::Point<float> position);

// The component painted into an ARGB image at scale 1 (transparent where it paints nothing).
juce::Image paintComponent (juce::Component& component);

// An image of the given size cleared to a colour, for drawing routines that paint over it.
juce::Image makeCanvas (int width, int height, juce::Colour background = juce::Colours::transparentBlack);

// Writes the image as <build>/test-artefacts/<folderName>/<name>.png for a person to look at.
void saveArtefact (const juce::Image& image, const juce::String& name, const juce::String& folderName = "ui");

// Whether two colours agree channel by channel within a tolerance (rounding of blended pixels).
::testing::AssertionResult coloursMatch (juce::Colour actual, juce::Colour expected, int tolerance = 2);

// While it lives, the texts drawn into the views' cached pictures (scales, readouts, card
// headers, layer backgrounds and their copies, the workbench's rendered figure) are recorded,
// and a TextRecordingContext that blits such a picture records them where they land.
class ScopedCachedPictureTextRecording
{
public:
    ScopedCachedPictureTextRecording();
    ~ScopedCachedPictureTextRecording();
};

// Number of pixels whose alpha is above zero.
int countInkedPixels (const juce::Image& image);

// Pixels of two pictures of one size with a channel apart by more than `tolerance` levels: by
// default more than the anti-aliasing of an edge could (24 of 255); 1 takes a text's glyphs,
// blended under another clip, that may round a level apart.
int countDifferingPixels (const juce::Image& a, const juce::Image& b, int tolerance = 24);
} // namespace orbantis::test
