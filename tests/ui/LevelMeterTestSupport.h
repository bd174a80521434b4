#pragma once

#include "app/core/PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace orbantis::test
{
// The content size of a meter's card at its default size: 460 px wide by the module's default
// content height.
constexpr int kDefaultCardContentWidth = 460;

// A processor prepared as the application prepares it (48 kHz, 512-sample blocks).
inline std::unique_ptr<ORBANTISAudioProcessor> makePreparedProcessor()
{
    auto processor = std::make_unique<ORBANTISAudioProcessor>();
    processor->prepareToPlay (48000.0, 512);
    return processor;
}

// Puts a view on the desktop while it lives, so that it counts as showing (the meters that run
// their own timer skip their work otherwise).
class ScopedShowing
{
public:
    explicit ScopedShowing (juce::Component& viewToShow) : view (viewToShow)
    {
        view.setVisible (true);
        view.addToDesktop (0);
    }

    ~ScopedShowing() { view.removeFromDesktop(); }

private:
    juce::Component& view;
};

// Holds the left mouse button down, as the framework's current modifiers see it.
class ScopedMouseButtonHeld
{
public:
    ScopedMouseButtonHeld() : previous (juce::ModifierKeys::currentModifiers)
    {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    }

    ~ScopedMouseButtonHeld() { juce::ModifierKeys::currentModifiers = previous; }

private:
    juce::ModifierKeys previous;
};
} // namespace orbantis::test
