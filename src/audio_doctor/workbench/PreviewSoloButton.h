#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Solo of one source slot in the preview mix.
// A widget of the Audio Doctor workbench: its content (AudioDoctorContent) writes the state and
// takes the callbacks.
class PreviewSoloButton : public juce::Button
{
public:
    PreviewSoloButton();
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

    juce::Colour accent;
    bool loaded = false;
    bool light = false;
};
