#pragma once

#include "audio_doctor/workbench/AudioDoctorWindows.h"

// The "AUDIO DOCTOR BUS ROUTING" window: the routing mode, the 3 × 3 matrix of which DRY
// sources feed which plug-in slot, and the three displayed sources. It works on copies of
// the content's state taken when it opens and reports every change through its callbacks;
// the content drops the WET results a change affects.
class AudioDoctorTools::BusRoutingComponent : public juce::Component
{
public:
    using Routes = std::array<std::array<bool, 3>, kPluginSlotCount>;
    using DisplaySlots = std::array<SourceSlot, 3>;

    BusRoutingComponent (const DisplaySlots& displaySlots, const Routes& routes, bool mixed,
                         std::function<void (int displayIndex, SourceSlot slot)> onDisplaySlotChanged,
                         std::function<void (PluginSlot slot, int drySource, bool enabled)> onRouteChanged,
                         std::function<void (bool mixed)> onModeChanged, bool lightTheme, juce::LookAndFeel* comboLook);
    ~BusRoutingComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The nine toggles from the matrix copy, without notification.
    void syncRouteButtons();
    // Controlled routing: each row keeps its first routed source in the order A, B, C; a row
    // without one takes DRY A alone.
    static void reduceToControlled (Routes& routes);

    DisplaySlots displaySlots;
    Routes routes;
    bool mixedRouting;
    std::function<void (int, SourceSlot)> onDisplaySlotChanged;
    std::function<void (PluginSlot, int, bool)> onRouteChanged;
    std::function<void (bool)> onModeChanged;
    const bool light;

    juce::ComboBox modeCombo;
    std::array<juce::ComboBox, 3> displayCombos;
    std::array<juce::ToggleButton, 9> routeButtons; // [plug-in slot × 3 + DRY source]

    juce::Rectangle<float> leftPanel, rightPanel, modeCaption;
    std::array<juce::Rectangle<float>, 3> displayLabels, dryIcons, wetBadges, dryHeaders, wetLabels;

private:
    void modeComboChanged();
    void displayComboChanged (int index);
    void routeButtonClicked (int slot, int source);
};

class AudioDoctorTools::BusRoutingWindow : public ToolWindow
{
public:
    using ToolWindow::ToolWindow;

    // The size the window opens at.
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 560;
};
