#pragma once

#include "audio_doctor/workbench/AudioDoctorTools.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

// One plug-in slot as a card: a header with the slot's plug-in and a render square,
// and, when expanded, one row per insert.
// A widget of the Audio Doctor workbench: its content (AudioDoctorContent) writes the state and
// takes the callbacks.
class PluginInsertSlotComponent : public juce::Component
{
public:
    struct InsertViewState
    {
        juce::String name;
        bool loaded = false;
        bool bypassed = false;
    };

    explicit PluginInsertSlotComponent (juce::String letter);

    void paint (juce::Graphics&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // A name's short form, which a label too narrow for the whole name shows: the name
    // without what follows its first " (" or ";" (a plug-in's format, a device's second
    // line); empty when it has none.
    static juce::String shortFormOf (const juce::String& name);
    // One line of the card's or the output selector's text, fitted into the box: smaller,
    // then its short form, then narrower; never cut.
    static void drawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> box);
    juce::Colour accent() const;

    static constexpr int kHeaderHeight = 36;
    static constexpr int kRowTop = 42;
    static constexpr int kRowHeight = 34;

    std::function<void()> onHeaderClick, onRenderClick;
    std::function<void (int)> onRowClick, onRowPopupClick;
    const juce::String slotLetter;
    juce::String pluginName;
    std::array<InsertViewState, AudioDoctorTools::kInsertCount> rows;
    bool hasPlugin = false;
    bool renderEnabled = false;
    bool light = false;
    bool expanded = false;
    bool chainMode = false;
    int rowCount = 0;
    int chainCount = 0;

private:
    void paintHeader (juce::Graphics&, float width, float height, juce::Colour text, juce::Colour muted);
    void paintRows (juce::Graphics&, juce::Colour text, juce::Colour muted);
};
