#pragma once

#include "audio_doctor/workbench/AudioDoctorTools.h"
#include "platform/EmbeddedViewClip.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

// The windows the workbench owns: a plug-in's editor with its preview bar, the load
// confirmation, and the tool windows (bus routing, audio edit, signal generator, each in its
// own header). Only the content deletes them; their close buttons post the content's close
// handler instead of deleting the window inside its own callback.

// A workbench window with a close button only.
//
// Each is shown where the workbench puts it and put there once more, for the size it has then,
// while the window manager has it framed elsewhere: a manager that takes a new window without the
// place it asked for puts it where it likes, openbox at the screen's top-left corner over the
// workbench's toolbar. Once the window stands framed there, where it goes is the user's and the
// manager's affair.
class AudioDoctorTools::ToolWindow : public juce::DocumentWindow, private juce::Timer
{
public:
    // Where the window goes for a content size: the top-left is where its frame's top-left goes
    // (a window manager puts the frame of a new window that asks for a place there, and the
    // content inside it), the size is the content's.
    using Placement = std::function<juce::Rectangle<int> (juce::Point<int> size)>;

    // What a window manager's frame is taken to add around a window with a title bar before the
    // window is shown and its real frame known (a title bar and thin edges).
    static inline const juce::BorderSize<int> kAssumedFrame { 32, 4, 4, 4 };
    static constexpr int kGapPixels = 8;

    ToolWindow (const juce::String& title, juce::Colour background);
    ~ToolWindow() override;

    // Posts onClose through the message queue.
    void closeButtonPressed() override;
    // Shows the component as owned content with a native title bar at width × height, in
    // front, where showClearOfToolbar puts it. A window that cannot be resized follows its
    // content's size.
    void showCentred (juce::Component* content, int width, int height, bool resizable,
                      std::optional<WorkbenchPlace> workbench);
    // Shows the window, set up, of content width × height, centred on the main display.
    void showCentredOnDisplay (int width, int height);
    // Shows the window, set up, of content `size`, where placeClearOfToolbar puts it by the
    // workbench; centred on the main display when the workbench is not on the screen.
    void showClearOfToolbar (juce::Point<int> size, std::optional<WorkbenchPlace> workbench);
    // Shows the window, set up, where `place` puts it for its content `size`, visible and in
    // front, and there again while the window manager has it framed elsewhere.
    void showPlaced (juce::Point<int> size, Placement place);

    // Whether the window is still being put where it goes (until it stands framed there).
    bool isBeingPlaced() const { return pendingPlacement != nullptr; }

    // The frame taken to lie around this window until its real one is known: none for a window
    // that draws its own title bar (the manager draws no frame around it).
    juce::BorderSize<int> getAssumedFrame() const;

    // The user area (the display without the desktop's panels) of the display that shows most of
    // the area; none when it lies on no display.
    static std::optional<juce::Rectangle<int>> findUserAreaShowing (juce::Rectangle<int> area);

    // Where a new tool window whose content is `size` goes, with `frame` around it: centred in
    // the display's `userArea` where it stays clear of the workbench's toolbar there, else where
    // placeBesideWorkbench puts it.
    static juce::Rectangle<int> placeClearOfToolbar (juce::Point<int> size, juce::Rectangle<int> workbench,
                                                     juce::Rectangle<int> toolbar, juce::Rectangle<int> userArea,
                                                     juce::BorderSize<int> frame = kAssumedFrame);

    // Where a new window whose content is `size` goes, with `frame` around it, inside the
    // display's `userArea`: beside the workbench, on its right, else on its left; else under the
    // workbench's toolbar, else above the workbench, centred on it; else, where the display has
    // no such room, low on the display at its right or left edge, whichever covers less of the
    // toolbar (the right on a tie: the sources, inserts and Export stay in view at the
    // toolbar's left end). It returns the bounds to give the window, as a Placement does.
    static juce::Rectangle<int> placeBesideWorkbench (juce::Point<int> size, juce::Rectangle<int> workbench,
                                                      juce::Rectangle<int> toolbar, juce::Rectangle<int> userArea,
                                                      juce::BorderSize<int> frame = kAssumedFrame);

    std::function<void()> onClose;

protected:
    // The window stands framed where it was put.
    virtual void framedInPlace() {}

private:
    // Looks whether the window manager has framed the window yet, and where.
    void timerCallback() override;

    Placement pendingPlacement; // until the window stands framed where it goes
    int frameChecks = 0;
    int placeAsks = 0;
};

class AudioDoctorTools::PluginEditorWindow : public ToolWindow
{
public:
    using ToolWindow::ToolWindow;

    // Shows the window, of content `size`, where placeBesideWorkbench puts it.
    void showBesideWorkbench (juce::Point<int> size, const WorkbenchPlace& workbench);

private:
    // Fitted to the user area again with the frame the window manager gave it: the window was
    // sized for the frame it was taken to get.
    void framedInPlace() override;
};

// The editor of one insert above a 46-pixel bar with the live-preview speaker and Render. An
// editor that changes its own size (a plug-in UI's own scaling, or an LV2 UI's ui:resize
// request) takes its window with it: the window is made its size with the bar under it, as far
// as the display's user area takes it, and stands at its place as far as it fits there, its
// title bar inside the user area (a window that grows past the area's edge is moved in, and back
// when it shrinks again). An editor larger than its window keeps its size and scrolls above the
// bar (a plug-in's own UI in a native window too, which is drawn only where it shows); one that
// fits fills the window.
class AudioDoctorTools::PluginEditorChromeComponent : public juce::Component, private juce::ComponentListener
{
public:
    static constexpr int kBarHeight = 46;
    static constexpr int kDefaultEditorWidth = 620;
    static constexpr int kDefaultEditorHeight = 360;
    // An editor this small or smaller in either direction has no size of its own (the
    // framework's VST3 host never reports less than 10 x 10 pixels): it gets the default size,
    // its window never shrinks to it, and it is laid out to fill its window again.
    static constexpr int kUnsizedEditorPixels = 10;
    // How often in a row an editor may ask for the size it asked for last (its window could not
    // take it, or was made smaller since) before it is left at that size: a UI that insists on a
    // size its window cannot take would otherwise be laid out and grow again without end.
    static constexpr int kMaxRepeatedSizeRequests = 3;

    PluginEditorChromeComponent (std::unique_ptr<juce::AudioProcessorEditor> editorToShow, bool lightTheme,
                                 double gainDb, bool livePreviewPlaying, std::function<void (double)> onOutputGainChanged,
                                 std::function<bool()> onToggleLivePreview, std::function<void()> onRender);
    ~PluginEditorChromeComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The window's content size for `contentSize` (the editor's with the bar under it) where it
    // can be no larger than `largest`: a direction in which the editor scrolls has room for its
    // scroll bar beside it.
    juce::Point<int> fitContentSize (juce::Point<int> contentSize, juce::Point<int> largest) const;

    // Makes the window, on the desktop, of the editor's size with the bar under it, as far as
    // the user area takes it, at its place as far as it fits there.
    void fitWindowToEditor();

    // Puts the editor into its view again, once the window is on the desktop: the framework's
    // LV2 editor embeds the plug-in's own UI only when its parents change while it is showing.
    void embedEditorAgain();

    // Where the editor scrolls above the bar (its area, the scroll bars and the part of the
    // editor it shows).
    juce::Viewport& getEditorView() noexcept { return editorView; }
    // The area the native windows embedded in the editor are drawn in (in the window's
    // coordinates, as the X server has it); for tests.
    juce::Rectangle<int> getEmbeddedClipArea() const { return embeddedClip.getClipArea(); }

private:
    struct EditorView : public juce::Viewport
    {
        std::function<void()> onVisibleAreaChanged;
        void visibleAreaChanged (const juce::Rectangle<int>&) override;
    };

    // Declared before the editor, so that they go after it: the editor's native windows lie in
    // the clip until they are destroyed with it.
    orbantis::platform::EmbeddedViewClip embeddedClip;
    EditorView editorView;

public:
    // Declared before the buttons, so that the buttons are destroyed before the plug-in's editor.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    SpeakerPreviewButton speakerButton;
    juce::TextButton renderButton;
    bool lightTheme = false;
    double gainDb = 0.0;
    std::function<void (double)> onOutputGainChanged;
    std::function<bool()> onToggleLivePreview;
    std::function<void()> onRender;

private:
    // An editor that changed its own size, or made its parts again.
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentChildrenChanged (juce::Component& component) override;
    // The editor's size in a view of `viewSize`: its own where it is larger (it scrolls), else
    // the view's, less the scroll bars it then needs.
    juce::Point<int> layEditorOut (juce::Point<int> viewSize) const;
    void clipEmbeddedViews();
    void editorAskedForSize (juce::Point<int> asked);
    // Makes the window, on the desktop, of `contentSize` as far as the user area takes it, at
    // its place as far as it fits.
    void fitWindowOnDisplay (juce::ResizableWindow& window, juce::Point<int> contentSize);

    bool layingOut = false; // while resized() sizes the editor itself
    // The size the editor last gave itself: it keeps it (and scrolls) in a window too small for it.
    juce::Point<int> ownEditorSize;
    // Where the window's frame stood before its editor's own sizes moved it, and where they
    // last put it: a window found elsewhere was moved by the user, and stands at its place.
    std::optional<juce::Point<int>> homeFrameTopLeft;
    juce::Point<int> movedFrameTopLeft;
    int repeatedSizeRequests = 0;
};

class AudioDoctorTools::PluginLoadConfirmWindow : public ToolWindow
{
public:
    PluginLoadConfirmWindow();

    // Borderless: the confirmation's content is the whole window.
    juce::BorderSize<int> getBorderThickness() override { return {}; }
};

// Names the insert, the plug-in and the bundle it comes from, and asks before the workbench
// loads it.
class AudioDoctorTools::PluginLoadConfirmComponent : public juce::Component
{
public:
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 360;

    // pluginName: the plug-in that will be loaded ("Compressor Stereo (LV2)"); empty when the
    // bundle's effect is not known before the load, which then names the bundle instead.
    PluginLoadConfirmComponent (juce::String slotLabel, juce::File bundle, juce::String pluginName, juce::Image picture,
                                bool lightTheme, std::function<void (bool)> onDecision);

    // The two lines under the title: what will be loaded, and from where.
    juce::String getPluginLine() const;
    juce::String getSourceLine() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    // The buttons' action: hands the decision to a posted message, once.
    void decide (bool decision);

    const juce::String slotLabel;
    const juce::File bundle;
    const juce::String pluginName;
    const juce::Image picture;
    const bool lightTheme;
    std::function<void (bool)> onDecision;
    juce::TextButton loadButton { "Load" }, cancelButton { "Cancel" };
};
