#pragma once

#include "ui/OrbantisLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The timeline slider: a thin track and a thumb picture that follows the play or drag
// direction, alternating between two frames while it moves.
// A widget of the Audio Doctor workbench: its content (AudioDoctorContent) writes the state and
// takes the callbacks.
class AudioDoctorTimelineSliderLookAndFeel : public orbantis::OrbantisLookAndFeel
{
public:
    AudioDoctorTimelineSliderLookAndFeel();

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;

    std::array<juce::Image, 4> thumbImages; // forward 1, forward 2, reverse 1, reverse 2
    bool playing = false;
    bool reversed = false;
    bool scrubbing = false;
    bool scrubReverse = false;
    bool hasScrubDirection = false;
    bool lastScrubReverse = false;
};
