#pragma once

#include "audio_doctor/workbench/AudioDoctorTools.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Preview DIM (-8 dB).
// A widget of the Audio Doctor workbench: its content (AudioDoctorContent) writes the state and
// takes the callbacks.
class DimToggleButton : public AudioDoctorTools::HoverComponent
{
public:
    DimToggleButton();
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    // A copy in which every pixel with alpha >= 9 is kept inside the smallest rectangle
    // that holds them all; an image without such a pixel comes back unchanged.
    static juce::Image trimTransparentPadding (const juce::Image& image);
    // An ARGB copy in which every visible pixel whose red, green and blue are all <= 17
    // becomes fully transparent.
    static juce::Image makeNearBlackTransparent (const juce::Image& image);

    std::function<void (bool)> onToggle;
    juce::Image offImage, onImage;
    juce::Colour textColour { juce::Colours::white };
    bool lit = false;
};
