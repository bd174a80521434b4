#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace orbantis
{
// The application's one look-and-feel: the program-wide palette that every view paints with,
// the title-bar mode flags the Audio Lab raises, the English-mono text rule, and the flat
// ink-on-paper drawing of widgets, menus, windows and title bars. The application installs one
// instance as the default; the editor, the workbench and its nested looks build more. All
// instances share the static palette, which desktop themes rewrite on the message thread.
class OrbantisLookAndFeel : public juce::LookAndFeel_V4
{
public:
    OrbantisLookAndFeel();
    ~OrbantisLookAndFeel() override = default;

    // Start values of the palette (theme 0, "PAPER", restores them).
    static constexpr juce::uint32 kStartInk = 0xFF2A2A35;
    static constexpr juce::uint32 kStartBgPanel = 0xFFFFFFFF;
    static constexpr juce::uint32 kStartBgMain = 0xFFF4F4F6;
    static constexpr juce::uint32 kStartBgPaper = 0xFFE8E4DD;
    static constexpr juce::uint32 kStartTextMuted = 0xFF8A8A9D;

    // The shared palette. textMain and border always hold the same colour as ink.
    static juce::Colour ink, textMain, border;
    static juce::Colour bgPanel, bgMain, bgPaper, textMuted;
    static juce::Colour accentPink, accentPurple, accentGreen, accentYellow, accentCyan, accentBlue, accentSoftPink;

    // Title-bar looks, written only by the Audio Lab.
    static bool holoTitleBar;     // dark holo look for title bars and popup menus
    static bool spectroTitleBar;  // near-black look with meteors for title bars and popup menus
    static bool spectroProcessed; // the spectro highlight turns from blue to amber

    // Pushes the palette into this instance's standard colour ids. Call again after a theme.
    void refreshStandardColours();

    // English-mono rule: a marked widget draws English-like text in the monospaced face.
    static const juce::Identifier& iosEnglishMonoProperty();
    static void markAsIOSEnglishMono (juce::Component& component);
    static bool shouldUseIOSEnglishMono (const juce::Component& component);
    static bool isAsciiEnglishLike (const juce::String& text);

    // What the texts inside a component stand on: one of the palette's backgrounds, read when a
    // text is drawn so that a theme change is followed at once. The widgets drawn here move their
    // text's lightness (never its hue) until it reads against it; a component without a backdrop
    // looks to its parents, and with none found its texts keep their colours.
    enum class TextBackdrop
    {
        none,
        panel,
        main,
        paper
    };

    static void setTextBackdrop (juce::Component& component, TextBackdrop backdrop);
    // The colour the backdrop stands for now, if the component or a parent has one.
    static std::optional<juce::Colour> findTextBackdrop (const juce::Component& component);
    // `text` as it reads against what `component` stands on.
    static juce::Colour readableOn (const juce::Component& component, juce::Colour text);
    // ... and as its glyphs come out in `font` (a small thin text is drawn fainter than its colour).
    static juce::Colour readableOn (const juce::Component& component, juce::Colour text, const juce::Font& font);
    // ... and as the glyphs of that very string come out in `font`.
    static juce::Colour readableOn (const juce::Component& component, juce::Colour text, const juce::Font& font,
                                    const juce::String& string);

    // Decorations shared by title bars, menus, tab bars and dialogs.
    // How strongly a control is drawn: fully while it is enabled, faded while it (or a
    // component above it) is disabled, so that a control that does nothing looks it.
    static constexpr float kDisabledControlAlpha = 0.4f;
    static float getEnabledAlpha (const juce::Component& control);

    static void drawBlueprintGrid (juce::Graphics& g, juce::Rectangle<float> area);
    // The arrow at the right end of a popup menu item that opens a sub-menu.
    static void drawSubMenuArrow (juce::Graphics& g, const juce::Rectangle<int>& itemArea, juce::Colour colour);
    static void drawMeteorGroup (juce::Graphics& g, float startX, float endX, float height,
                                 juce::Colour colour, bool mirrored);

    // Typefaces: the interface face (Inter) for the default sans-serif font, the framework's
    // faces for the others, each with the CJK and symbol faces behind it for the glyphs it
    // lacks (used while this look-and-feel is the default one).
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    // Widgets
    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isVertical,
                        int thumbStart, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    // The framework's message box with its icon whole inside the box (the framework's hangs over
    // the corner and is cut) and the icon's sign drawn as text, white on the icon.
    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea,
                       juce::TextLayout&) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isHighlighted, bool isDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool isHighlighted, bool isDown) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    juce::Font getLabelFont (juce::Label&) override;
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawCornerResizer (juce::Graphics&, int width, int height, bool isMouseOver, bool isDragging) override;
    void drawGroupComponentOutline (juce::Graphics&, int width, int height, const juce::String& text,
                                    const juce::Justification&, juce::GroupComponent&) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;
    void drawTabbedButtonBarBackground (juce::TabbedButtonBar&, juce::Graphics&) override;

    // Windows
    void fillResizableWindowBackground (juce::Graphics&, int width, int height, const juce::BorderSize<int>&,
                                        juce::ResizableWindow&) override;
    void drawResizableWindowBorder (juce::Graphics&, int width, int height, const juce::BorderSize<int>&,
                                    juce::ResizableWindow&) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int width, int height,
                                     int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                     bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;
    void positionDocumentWindowButtons (juce::DocumentWindow&, int titleBarX, int titleBarY, int titleBarW,
                                        int titleBarH, juce::Button* minimiseButton, juce::Button* maximiseButton,
                                        juce::Button* closeButton, bool positionTitleBarButtonsOnLeft) override;

    static void drawSpectroTitleBar (juce::Graphics&, int width, int height, const juce::String& title);
    static void drawHoloTitleBar (juce::Graphics&, int width, int height, const juce::String& title);

    // The Audio Doctor workbench window: its name, and the property that picks its light look.
    static constexpr const char* kWorkbenchWindowName = "AUDIO DOCTOR";
    static constexpr const char* kWorkbenchLightThemeProperty = "audioDoctorLightTheme";
    static bool isWorkbenchWindow (const juce::Component& window);
    static bool isWorkbenchLightTheme (const juce::Component& window);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OrbantisLookAndFeel)
};
} // namespace orbantis
