#pragma once

#include "audio_doctor/workbench/AudioDoctorTools.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Plays the spatial timeline; a popup click plays it backwards. A wire-frame tetrahedron
// that turns while the timeline plays.
// A widget of the Audio Doctor workbench: its content (AudioDoctorContent) writes the state and
// takes the callbacks.
class TimePyramidPlayButton : public AudioDoctorTools::HoverComponent, private juce::Timer
{
public:
    TimePyramidPlayButton();
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void startSpinning() { startTimer (16); }
    void stopSpinning() { stopTimer(); }

    std::function<void (bool)> onPlay;
    juce::Colour playingColour, idleColour { juce::Colours::white };
    bool playing = false;
    bool reversed = false;
    float angleDegrees = 0.0f;

private:
    void timerCallback() override;
};
