#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Chooses the preview output device (click) or disables it (popup click).
// A widget of the Audio Doctor workbench: its content (AudioDoctorContent) writes the state and
// takes the callbacks.
class OutputSelectorButton : public juce::Component
{
public:
    OutputSelectorButton();
    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;

    std::function<void()> onClick, onPopupClick;
    bool outputEnabled = false;
    bool previewSounding = false;
    bool light = false;
    juce::String deviceName;
    juce::String deviceShortName; // shown where the whole name does not fit; else its short form
    juce::Colour inkColour { juce::Colours::white };
};
