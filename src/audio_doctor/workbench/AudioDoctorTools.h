#pragma once

#include "audio_doctor/engine/Asset.h"
#include "ui/OrbantisLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What the workbench's tool windows (the plug-in editor and load confirmation windows, bus
// routing, audio edit, signal generator) share with the content that owns them: the slot
// vocabulary, the theme helpers and the widgets both draw with. The tool windows include this
// header and never the content's; they hold copies of the state they show and hand every
// change back through their std::function callbacks. The content derives from it, so its
// own code and its tests keep using these names as its own.
class AudioDoctorTools
{
public:
    using Asset = orbantis::audio_doctor::Asset;

    //==============================================================================
    // Slot vocabulary

    enum SourceSlot : int { dryA = 0, dryB, dryC, wetA, wetB, wetC };
    enum PluginSlot : int { pluginA = 0, pluginB, pluginC };

    static constexpr int kSourceSlotCount = 6;
    static constexpr int kPluginSlotCount = 3;
    static constexpr int kInsertCount = 10;  // inserts of one plug-in slot
    static constexpr double kMaxOutputGainDb = 24.0;

    // "DRY A" … "WET C"; any other value reads "DRY A".
    static juce::String sourceSlotLabel (int slot);
    // "A", "B", "C"; any other value reads "A".
    static juce::String pluginSlotLetter (int slot);
    static SourceSlot wetSlotOf (int pluginSlot);

    // True while the content's theme combo selects Light; every workbench drawing reads it.
    static bool& figureLightThemeFlag();

    //==============================================================================
    // Theme helpers. A popup click (the right button, or the left one with Ctrl held) is a
    // widget's second action.

    // An accent as text or an outline: on the light theme the pale accents (the yellow, the
    // cyan) read on the near-white surfaces only darkened and opaque; on the dark theme it is
    // the accent with the alpha. Either is then moved in lightness (readableOnSurface) until it
    // stands out.
    static juce::Colour readableAccent (juce::Colour accent, bool light, int darkAlpha);

    // A text colour as it stands out from every surface of the theme (the window, its plates,
    // cards and plots): the same hue, only its lightness moved where it would not.
    static juce::Colour readableOnSurface (juce::Colour text, bool light);
    static bool isPopupClick (const juce::ModifierKeys& mods);

    //==============================================================================
    // Widgets of the content that the tool windows show too

    // A component that follows whether the mouse is over it.
    class HoverComponent : public juce::Component
    {
    public:
        void mouseMove (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;

        bool hover = false;

    private:
        void setHover (bool isOver);
    };

    // Loop preview of the display mix; also the live-preview button of an editor window.
    class SpeakerPreviewButton : public HoverComponent
    {
    public:
        SpeakerPreviewButton();
        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void setPlaying (bool shouldShowPlaying);

        std::function<bool()> onClick;
        juce::Colour iconColour { juce::Colours::white };
        juce::Image playingImage, idleImage;
        bool playing = false;

    private:
        void paintSpeaker (juce::Graphics&);
    };

    // Popup menus and combo boxes of the workbench, in the workbench theme of the moment.
    class AudioDoctorPopupLookAndFeel : public orbantis::OrbantisLookAndFeel
    {
    public:
        AudioDoctorPopupLookAndFeel();

        void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
        void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                const juce::Colour* textColour) override;
        int getMenuWindowFlags() override { return 0; }
        void preparePopupMenuWindow (juce::Component& window) override;
        int getPopupMenuBorderSize() override { return 0; }
        int getPopupMenuBorderSizeWithOptions (const juce::PopupMenu::Options&) override { return 0; }
        void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                           int buttonW, int buttonH, juce::ComboBox&) override;

        // Rounded menu corners need a compositor to show what lies behind them; without one
        // (decided as each menu window opens) a menu is square and opaque, so no black shows
        // at its corners.
        bool roundedMenuCorners = true;
    };

    //==============================================================================
    // The tool windows (AudioDoctorWindows.h, AudioDoctorBusRouting.h, AudioDoctorAudioEdit.h,
    // AudioDoctorGenerateSignal.h)

    // Where the workbench stands on the screen, for the windows it opens: its window and its
    // toolbar's two rows, and the user area of the display that shows most of it.
    struct WorkbenchPlace
    {
        juce::Rectangle<int> window, toolbar, userArea;
    };

    class ToolWindow;
    class PluginEditorWindow;
    class PluginEditorChromeComponent;
    class PluginLoadConfirmWindow;
    class PluginLoadConfirmComponent;
    class BusRoutingComponent;
    class BusRoutingWindow;
    class AudioEditComponent;
    class AudioEditWindow;
    class GenerateSignalComponent;
    class GenerateSignalWindow;
};
